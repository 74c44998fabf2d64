#pragma once
// The pupils who leave at promotion (graduates and pupils who moved away): the leavers list,
// their open loans and set-aside copies, taking them out with their loans settled and their
// reservations ended, the staff's dated files, and the first-years registered in advance.
// Everything works on pconMain and pstrLibCode; "today" is passed in.
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>
#include <QVector>
#include <functional>

namespace bokla {

struct TLeaver {
    QString id;
    QString userName;
    QString gradeId;
    QString gradeName;
    QString className;
    QString attendNo;
    QString kindName;
    QString sex;  // 男, 女 or －
    bool graduate = false;
};

// The largest valid grade id of a pupil grade (imp_id above 0), else the largest valid one.
QString cfSinkyuLastGradeId();
// The leavers, ordered by grade, class and attendance number (qryKakunin).
QVector<TLeaver> pKakuninOpenList(const QDate& today);

struct TLeaverLoan {
    QString userId, userName, accn, title;
    int rentalId = 0;
    QDate rentalDate;
};
struct TLeaverHold {
    QString userId, userName, accn, title;
    int reserveId = 0;
    QDateTime reserveDate;
};
// The open loans and set-aside copies of one leaver, or of every leaver for an empty id.
QVector<TLeaverLoan> cfLeaverLoans(const QString& userId, const QDate& today);
QVector<TLeaverHold> cfLeaverHolds(const QString& userId, const QDate& today);
// Whether the books dialog is needed.
bool cfLeaverHasBooks(const QString& userId, const QDate& today);

// How unreturned books are settled (pCheckNo of the books dialog).
enum TLeaverChoice : int { lcNone = -1, lcLost = 0, lcMissing = 1, lcForcedReturn = 2 };

struct TKakuninRun {
    QDate today = QDate::currentDate();
    QTime start = QTime::currentTime();
    int choice = lcNone;
    // Called before each leaver (n from 1); it may throw to stop the run there.
    std::function<void(int n, int total)> progress;
};
struct TKakuninResult {
    QStringList leaverLines, loanLines, holdLines;
    int leavers = 0;
};
// Takes one leaver (or all for an empty id) out: loans settled by the choice (deleted at
// protection level 5), set-aside copies listed and passed on, reservations ended, the user
// made invalid. One transaction per leaver: a failure keeps the leavers done before it and
// leaves the failing one as it was; the lines of the leavers done are in the result. Throws
// on failure after the files have been written.
void pKakuninExecute(const QString& userId, const TKakuninRun& run, TKakuninResult& result);
// The staff's files in the data folder, appended, readable by the owner only; returns the
// paths written.
QStringList cpKakuninWriteFiles(const TKakuninResult& result, const TKakuninRun& run);

// First-years registered in advance (new_student_flg 1, up_date at most the new-year date).
int pNewStdRegisterPreRegistered(const QDate& today);
int pNewStdDeletePreRegistered(const QDate& today);

}  // namespace bokla
