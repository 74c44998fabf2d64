#pragma once
// The loan rules of every lending counter: the overdue state, due dates over the library
// calendar, the ordered loan decision with its reservation dealing, the loan write and its
// undo, and the counts, hold-shelf titles and awards shown for a user. The decision only
// reads and returns what the screen shows; the write does no checks and is one transaction.
#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "circulation/RenCommon.h"
#include "foundation/FuncLoan.h"

namespace bokla {

// One open ordinary loan of the loaded user (newest first in the list).
struct TRentalData {
    int nowflg = 0;  // 1: lent or extended on this screen since the user was loaded
    QString id;
    QString accn;
    QString rentaldate;
    QString rentaltime;
    QString termdate;
    QString extendcnt;
    QString title1;
    QString title1_yomi;  // the title's stored reading, spoken by the speech-guided screens
    // The undo of what this screen did, as bound statements rather than one SQL text.
    TSqlSteps cancelsql;
    bool returnflg = false;  // the loan followed the taking back of another loan of the copy
};
using TRentalDataList = QVector<TRentalData>;

// The logged-in operator's circulation settings, read at the moment of use.
struct TRentalSettings {
    int valid_search_user = 0;
    int valid_return = 0;
    int valid_lost = 0;
    int cancel_rental = 0;
    int loose_rental = 0;
    int priv_chk = 0;
    int popup_time = 0;
    int renret_dsp_no = 0;
    int msgtype_loss = 0;
    int msgtype_lost = 0;
    int msgtype_unknown = 0;
    int msgtype_kintai = 0;
    int msgtype_ren_rese = 0;
    int msgtype_me_ren = 0;
    int msgtype_other_ren = 0;
    int msgtype_loose = 0;
    int msgtype_rese_wait = 0;
    int completion_time = 0;  // m_authoperate_yobi.smallint_1, tenths of a second
    int award_time = 0;       // smallint_3
    int ichiji_mode = 0;      // smallint_4: the temporary loan is used when not 0
};
// requery: the cached operator rows are read from the database first.
TRentalSettings cfReadRentalSettings(bool requery = false);
// Which read of the cached operator rows the settings come from (the same read through the
// same filter gives the same settings). Only for a screen's own settings, while it is open:
// the key names the cache's objects, which live as long as the program.
struct TRentalSettingsKey {
    struct Row {
        const void* table = nullptr;
        qint64 reads = -1;
        QString filter;
        bool filtered = false;
        int rows = -1;
        bool operator==(const Row&) const = default;
    } op, yobi;
    bool operator==(const TRentalSettingsKey&) const = default;
};
TRentalSettingsKey cfRentalSettingsKey();
// The library's privacy level (m_library_yobi.smallint_3, re-read).
int cfGetPrivLevel();

// The user's open loans of one kind (1 ordinary, 2 temporary), newest first.
TRentalDataList pGetRentalData(const QString& userId, int kind = 1);
// One loan by id with the list's columns; false when it is gone.
bool cfGetRentalById(const QString& id, TRentalData& out);

// 0 not overdue, 1 overdue and may borrow, 2 overdue and may not (loose_rental 0).
int fChkLoose(const TRentalDataList& list, int looseRental, const QString& today);
// The first open day at or after base + days, by m_calen, else Saturdays and Sundays closed.
QDate fGetOpenDate(int days, const QDate& base);
QString cfNewLoanDueDate(const TUseLimitRec& limits, const QString& renId, const QString& loanDate);
QString cfExtensionDueDate(const TUseLimitRec& limits, const QString& renId, const QString& currentDue,
                           const QString& today);
// A temporary loan is due on its loan date, in mode 1 after the group's loan period; the
// special period never applies.
QString cfIchijiDueDate(const TUseLimitRec& limits, const QString& renId, const QString& loanDate, int ichijiMode);

// Reservations of the scanned copy's book and what a loan does to them.
enum class TReserveOutcome { None, Free, Own, Conflict, AnonymousHold };
struct TReservePlan {
    TReserveOutcome outcome = TReserveOutcome::None;
    TSqlSteps ok;      // executed with a new loan
    TSqlSteps cancel;  // the undo of ok
    QString read;      // the reservations the decision planned from, as it read them
};
TReservePlan cfPlanReserve(const QString& userId, const QString& accn, const QString& loanDate);
// What a temporary loan does: it fulfils no reservation; when the copy is on the hold shelf
// the set-aside copies of its book move one place up the queue (a free hold is dropped).
TReservePlan cfPlanReserveShift(const QString& accn);

// What the screen shows, in order. Refuse: the refusal sound and an auto-close pop-up for
// the completion time. RefuseNotice: the refusal sound and a notice. RefuseAuto: the
// refusal sound and an auto-close pop-up for the pop-up time.
enum class TPopKind { AutoClose, Question, Notice, Refuse, RefuseNotice, RefuseAuto };
struct TRentalPop {
    TPopKind kind;
    QString code;
    bool operator==(const TRentalPop& o) const { return kind == o.kind && code == o.code; }
};

struct TRentalScan {
    QString userId;
    QString accn;
    QString date;  // "yyyy/mm/dd": the loan date, also today
    QString time;  // "hh:nn"
    const TRentalDataList* list = nullptr;
    TUseLimitRec limits;
    int privLevel = 0;
    int kind = 1;        // the loan written: 1 ordinary, 2 temporary
    int ichijiMode = 0;  // the operator's temporary-loan mode (due date, restricted copies)
    // The code is not classified yet (cfChkBarcodeKind): the copy's read says whether it is a
    // lendable copy, and a code that is not one, or a scan the overdue state would stop
    // before the code is classified, ends the decision with unclassified set.
    bool classify = false;
};

struct TRentalDecision {
    enum Result { Lend, Refused, Ask } result = Refused;
    QVector<TRentalPop> pops;  // ends with the question when result is Ask
    bool toUserField = false;  // refused because the user is overdue: the cursor goes back
    QString successCode = QStringLiteral("00112");
    bool extension = false;
    int listIndex = -1;  // the extended element
    QString renId;
    int beState = -1;           // -1 none or withdrawn, 1 unknown, 2 lost
    int takeBackId = 0;         // the open loan of the copy to close with the write
    bool illLent = false;       // refused because the copy is lent to another school
    bool unclassified = false;  // scan.classify: classify the code, then decide again without it
    TReservePlan reserve;
    // The library calendar's days read with the copy, for the due date of a new loan: one
    // byte a day from calendarFrom on, 0 not in the calendar, 1 closed, 2 open.
    QByteArray calendar;
    QDate calendarFrom, calendarTo;
    QString title1;       // the copy's title and its stored reading, for the list element
    QString title1_yomi;  // of a new loan
};
// Answers to questions already asked, by message code.
using TRentalAnswers = QMap<QString, bool>;

// The book scan's checks in order; stops at the first refusal or at an unanswered question.
TRentalDecision fChkRental(const TRentalScan& scan, const TRentalSettings& s, const TRentalAnswers& answers = {});
// The temporary loan's checks: no limit, count or overdue test and no extension; a copy the
// user has open already is refused.
TRentalDecision fChkIchijiRental(const TRentalScan& scan, const TRentalSettings& s, const TRentalAnswers& answers = {});
// Writes what the decision allows, in one transaction, and updates the list (a new loan
// first). Returns the loan id. The copy's open loan, the loan extended or taken back and
// the reservations planned are read again under their locks first: when another
// workstation changed them since the decision, nothing is written, the list is read again
// and 0 comes back, so the caller decides once more on what is there now.
int pSetRental(const TRentalScan& scan, const TRentalDecision& d, TRentalDataList& list);
// The user's open loans read again, keeping what this screen did to those still open.
void cpReloadRentalData(const QString& userId, int kind, TRentalDataList& list);
// Runs an element's undo in one transaction.
void cpCancelRental(const TRentalData& e);
// Closes a loan from the list (force return), or also marks the copy lost.
void cpForceReturn(const TRentalData& e, const QString& userId, bool lost, int privLevel, const QString& date,
                   const QString& time);

// The base label once the limit is reached; the counter screens' prompts test for it.
inline const QString kLendLimitReachedLabel = QStringLiteral("図書はこれ以上借りられません");
struct TRentalCount {
    QString lendSum;  // "貸出中 n点  ..."
    QString baseLabel;
    QString baseCnt;
    bool baseCntVisible = true;
    int openOrdinary = 0;  // the user's open ordinary loans of ordinary copies
};
TRentalCount pShowRentalCount(const QString& userId, const TRentalDataList& list, const TUseLimitRec& limits,
                              int looseState, int privLevel, bool sumFlg, const QDate& today);
// What the count line is made of: this month's loans, the cumulative basis's loans, the
// open ordinary loans of ordinary copies.
struct TRentalCounts {
    int month = 0;
    int cumulative = 0;
    int openOrdinary = 0;
};
TRentalCounts cfReadRentalCounts(const QString& userId, const QDate& today);
// The count line from counts read already.
TRentalCount cfRentalCountText(const TRentalCounts& counts, const TRentalDataList& list, const TUseLimitRec& limits,
                               int looseState, int privLevel, bool sumFlg);
// Whether the group's loans are tallied (m_kind_user1.sum_flg 1).
bool cfGroupSumFlg(const QString& groupId);

struct TCommendHit {
    int id = 0;
    int commend_flg = 0;  // 0 monthly, 1 yearly, 2 between two dates
    QString image;        // full path, empty when the name is not a bare file name
    QString msg1, msg2, msg3;
};
// The awards whose loan count the user reaches exactly today.
QVector<TCommendHit> pChkCommend(const QString& userId, const QDate& today);

// Titles of the user's reservations with a copy set aside, in reservation order.
// readings: the titles' stored readings, in the same order.
QStringList pGetToriokiTitles(const QString& userId, QStringList* readings = nullptr);

// A user scan's reads in one statement: the user row matched as upper(id) = upper(userId) (a
// valid user), its hold-shelf titles, its open loans of the kind, its group's tally flag and
// limits (on today) and its counts. card: userId is a scanned card, found only when a valid
// user has exactly that id (as cfChkUserId); else an id not found reads the rest as it is.
struct TLendUserRead {
    bool found = false;
    QString id, name, nameYomi, group, gradeName, className;
    QStringList toriokiTitles, toriokiReadings;
    TRentalDataList list;
    bool sumFlg = false;
    TUseLimitRec limits;
    TRentalCounts counts;
};
TLendUserRead cfReadLendUser(const QString& userId, int kind, const QDate& today, bool card = false);
// What the screen shows after a loan, in one statement: the hold-shelf titles, the counts
// and, when awards, the awards reached today.
struct TAfterLoanRead {
    QStringList toriokiTitles, toriokiReadings;
    TRentalCounts counts;
    QVector<TCommendHit> awards;
};
TAfterLoanRead cfReadAfterLoan(const QString& userId, const QDate& today, bool awards);
// pSetRental, then, when it wrote the loan, what cfReadAfterLoan reads on the scan's date
// into after: a plain new loan reads it in the statement that writes the loan.
int pSetRental(const TRentalScan& scan, const TRentalDecision& d, TRentalDataList& list, TAfterLoanRead& after,
               bool awards);

}  // namespace bokla
