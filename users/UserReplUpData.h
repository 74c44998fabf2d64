#pragma once
// The bulk change: this workstation's list of users (tmp_user_replup) and the change of
// every listed user. On pconMain and pstrLibCode; every step is one transaction.
#include <QDate>
#include <QString>
#include <QStringList>

#include "foundation/Queries.h"
#include "users/UserData.h"

namespace bokla {

// A statement with :lib and :ck already bound to the current library and this workstation.
QueryPtr cfWorkQuery(const QString& sql);

// Search fields; "" is no condition, kBlankId the empty column. Dates are "yyyy/mm/dd".
struct TReplUpCond {
    QString idFrom, idTo;
    QString group, grade, classId, spclass;
    QString attendNo;
    QString insFrom, insTo, updFrom, updTo;
    QString note;
    QString yomiFrom, yomiTo;
    QString valid;  // "1", "0" or kBlankId
    QString sex;    // "0", "1", "2"
};

// Drops listed users that are gone and refreshes the others from m_user.
void cpRefreshReplUpList();
// I/00026 (no such user), I/00027 (already listed) or done.
TUserResult cfAddReplUpUser(const QString& id);
// Returns the rows added or removed.
int cfAddReplUpByCond(const TReplUpCond& c);
int cfRemoveReplUpByCond(const TReplUpCond& c);
void cpRemoveReplUpUser(const QString& id);
void cpClearReplUpList();
int cfReplUpCount();

// The new values; "" leaves a column as it is, kBlankId makes it NULL.
enum TNoteMode : int { nmNothing, nmReplace, nmBefore, nmReplaceText, nmAfter };
struct TReplUpChange {
    QString group, grade, classId, spclass;
    QString sex;    // "0", "1", "2"
    QString valid;  // "1", "0"
    int noteMode = nmNothing;
    QString note;
    QString noteFrom;  // the text replaced by nmReplaceText
    QDate loansFrom;   // null: every loan takes the new grade, class and sex
};
bool cfReplUpChangesSomething(const TReplUpChange& c);
// Users, the list, reservations of users made invalid and the loan snapshots, all or nothing.
TUserResult cfExecuteReplUp(const TReplUpChange& c);
// The school year K of today and the loan choices "実績への適用は…以後に適用" for K-1, K, K+1.
QStringList cfReplUpLoanChoices(const QDate& today = QDate::currentDate());

}  // namespace bokla
