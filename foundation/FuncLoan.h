#pragma once
// The loan row and the small questions every scan asks: users, copies, their states,
// the loan limits of a group, user-id letter case, operators' spare settings.
// Everything works on pconMain and, except the counts, on pstrLibCode.
#include <QString>
#include <QVector>
#include <exception>
#include <functional>

namespace bokla {

namespace db {
class Query;
}

// Loan values a screen wants written; an empty field leaves its column at the default.
struct TRentalInfo {
    QString rentaldate;  // "yyyy/mm/dd"
    QString rentaltime;  // "hh:nn"
    QString termdate;
    QString returndate;
    QString editdate;
    QString rental_cond;
    QString return_cond;
    QString extendcnt;
    QString ren_possess_id;
    QString ret_possess_id;
    QString returntime;
    QString rental_flg;
};

// Writes one loan with copies of the borrower's and the copy's columns; returns its id.
// A duplicate id is retried with the next one, at most 10 times. Inside a caller's
// transaction each attempt is guarded by a savepoint, so a retry does not abort it.
// A second open loan of the copy is refused by the database (the one-open-loan index): that
// DbError is thrown at once, not retried.
int cfInsertRental(const QString& accn, const QString& userId, const TRentalInfo& info);
// The same write with reads of the caller in the same statement, after the insert:
// "with ins as (insert ... returning *)<ctes> select ins.id<columns> from ins". The reads
// see the table as it was before the row (ins holds the row); bind binds their values,
// take reads them from the statement's row once the loan is written.
struct TRentalInsertRead {
    QString ctes;     // ", name as (...)" each, or empty
    QString columns;  // ", expression as name" each
    std::function<void(db::Query&)> bind;
    std::function<void(const db::Query&)> take;
    // The statement itself holds the borrower's row (FOR KEY SHARE) until it commits, so a
    // change of the user's number waits for the loan; with the user gone (renumbered or
    // deleted meanwhile) nothing is written and 0 is returned.
    bool holdUser = false;
    // A condition the insert is written under: when it is false nothing is written, 0 is
    // returned and guardFailed set.
    QString guard;
    bool* guardFailed = nullptr;
};
int cfInsertRental(const QString& accn, const QString& userId, const TRentalInfo& info, const TRentalInsertRead& read);
// Whether the error is the database refusing a second open loan of one copy.
bool cfIsOpenLoanClash(const std::exception& e);

bool cfChkUserId(const QString& userId, QString& storedId);
bool cfGetUserIdNoCase(const QString& userId, QString& storedId);
// mode 0: the copy exists; mode 1: it exists and may be lent (no closed borrowing).
bool cfChkAccn(const QString& accn, int mode);
// cfChkAccn's mode 1 as a condition over :lib and :accn, for a statement that reads the copy
// anyway (the counter's scan): true where cfChkAccn(accn, 1) is.
QString cfLendableCopySql();
// 1 copy, 2 user card (userId is the stored id), 0 neither.
int cfChkBarcodeKind(const QString& code, QString& userId);

// Counts for the master screens; column names are fixed names of the caller.
int cfCntBookLocal(const QString& libId, const QString& column, const QString& value);
int cfCntBookLocal2(const QString& libId, const QString& column, const QString& value, const QString& column2,
                    const QString& value2);
int cfCntBookLocalLoss(const QString& libId, const QString& column, const QString& value);
int cfCntBookLocalLoss2(const QString& libId, const QString& column, const QString& value, const QString& column2,
                        const QString& value2);
int cfCntUser(const QString& libId, const QString& column, const QString& value);
int cfCntUserInvalid(const QString& libId, const QString& column, const QString& value);
int cfCntPutplace(const QString& libId, const QString& possessId);

// One copy of a title with its state code (flg).
struct TAccnListInfo {
    QString accn;
    int flg = -1;
    int unknown_flg = 0;
    int lost_id = 0;
    QString loss_id;
    QString ren_id;
};
using typAccnListInfo = QVector<TAccnListInfo>;

enum : int {
    accnOnShelf = -1,
    accnMissing = 2,
    accnLent = 3,
    accnLentRestricted = 4,
    accnSetAside = 5,
    accnIllLent1 = 10,
    accnIllLent3 = 11,
};

void cpGetAccnList(int bookId, typAccnListInfo& list, bool includeWithdrawn);
// 2 set aside for a reservation, 1 lent, 0 neither.
int cfGetAccnStatus(const QString& accn);
// Whether a valid reservation holds the copy on the hold shelf.
bool cfIsSetAside(const QString& accn);
// The copy's mark of a lending to another school (1 lent, 3 to be lent) while that lending
// is open, else NULL: one subquery binding :accn, shared by the counter and the lending.
QString cfIllLentSql();
int cfGetIllLendStatus(const QString& accn);
bool cfChkIllBorrow(const QString& accn);
void cpSetStatusChangeLog(const QString& accn, const QString& userId, int renId, int retId, int beState, int naiyoId);
// Clears the lost and whereabouts-unknown marks; a changed copy is flagged for the sync.
void cpClearLostFlg(const QString& accn);

// Loan limits of one group; the last three are "yyyy/mm/dd" or empty.
struct TUseLimitRec {
    int rental_date = 0;
    int rental_cnt = 0;
    int extend_cnt = 0;
    int extend_date = 0;
    int reserve_cnt = 0;
    int rental_date2 = 0;
    int rental_cnt2 = 0;
    int extend_cnt2 = 0;
    int extend_date2 = 0;
    int reserve_cnt2 = 0;
    QString sp_start_date;
    QString sp_end_date;
    QString sp_term_date;
};

// Empty group id: the library's first group. today: "yyyy/mm/dd", empty for the date now.
void cpGetUseLimit(const QString& groupId, TUseLimitRec& rec, const QString& today = QString());
// The same row as a scalar subquery giving its JSON text, for a statement that reads more
// at once (groupExpr: the group's SQL expression; binds :lib), and its reading.
QString cfUseLimitRowSql(const QString& groupExpr);
void cpUseLimitFromJson(const QString& json, TUseLimitRec& rec, const QString& today = QString());
// Whether the special period is in force on today (texts "yyyy/mm/dd").
bool cfSpecialPeriodActive(const QString& start, const QString& end, const QString& term, const QString& today);

QString cfGetUserIdOtherCase(const QString& userId);
int cfUpdUserIdUpper(const QString& userId);
// -1 every operator; 9999 (maintenance) uses operator 1's row.
void cpInitAuthoperateYobi(int operatorId);

}  // namespace bokla
