#pragma once
// What the promotion's small dialogs read: the highest user ids, the pupils a roster row
// may be linked to, the choice written back into the list, and the first-years
// registered in advance class by class.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include "users/SinkyuData.h"

namespace bokla {

// The highest user id of the library (of the grade when given), compared as text and padded
// on the left with "0" to length; empty when there is none.
QString fGetMaxUserId(const QString& gradeId, int length);
// Any user of the library (valid or not) has the id.
bool cfSinkyuIdInUse(const QString& id);

struct TSinkyuCandidate {
    QString id, userName, userNameYomi, gradeName, className, attendNo, sex, kindName;
    bool placed = false;  // placed this year, or already taken by another row
};
// Valid promoted pupils whose id contains the word, else whose name key, else whose reading
// key contains its search key.
QVector<TSinkyuCandidate> fGetUserData(const QString& word, const QStringList& takenIds, const QDate& today);

// The result of the choice dialog (TUserInfo).
struct TUserInfo {
    QString UserId;
    bool SinkyuFlg = false;
    bool TennyuFlg = false;
};
// Writes the choice into the row: 7 for a new pupil, 6 for a user already placed, else 5.
// An empty choice changes nothing.
void cpSinkyuApplyChoice(TSinkyuList& list, int record, const TUserInfo& info);

struct TPreRegisteredClass {
    QString id;  // empty: 該当なし
    QString name;
};
// The classes of the first-years registered in advance, then 該当なし.
QVector<TPreRegisteredClass> cfPreRegisteredClasses(const QDate& today);
struct TPreRegistered {
    QString validName, userId, attendNo, sex, userName, userNameYomi, kindName;
};
QVector<TPreRegistered> cfPreRegisteredUsers(const QString& classId, const QDate& today);

}  // namespace bokla
