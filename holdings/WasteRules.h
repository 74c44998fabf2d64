#pragma once
// The withdrawal list of a workstation (tmp_waste) and what may be done with it: the list state, the rules
// that keep the list all withdrawn or all not withdrawn, the selection by conditions, and the withdrawal, its
// undo and the date change, each run in one transaction. A copy is withdrawn when its loss_id is neither null
// nor empty; every rule here uses that.
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <optional>
#include "holdings/CopyCond.h"
#include "holdings/OtherCond.h"

namespace bokla {

// 0 empty, 1 no listed copy withdrawn, 2 every listed copy withdrawn, 3 mixed.
int chk_list_st();

enum TWasteAddKind { waAccept, waRefuse, waAsk };
struct TWasteAddDecision {
    TWasteAddKind kind = waAccept;
    QString text;                  // the refusal or the question (Yes/Cancel, Cancel focused)
    bool removeWithdrawn = false;  // on Yes: the withdrawn listed copies go, else the others
};
// One scanned copy against the list state.
TWasteAddDecision fChkListCtlScan(int listState, bool copyWithdrawn, bool illBorrowed);
// An add by conditions; selectsWithdrawn: a condition selects withdrawn copies.
TWasteAddDecision fChkListCtlCond(int listState, bool selectsWithdrawn);

// A valid copy of the current library, as the list sees it.
struct TWasteCopy {
    bool found = false;
    bool withdrawn = false;
    bool illBorrowed = false;  // a copy borrowed from another library
};
TWasteCopy cfWasteCopy(const QString& accn);
bool cfWasteListed(const QString& accn);

// List changes of this library and workstation, each one transaction. Numbers already listed are skipped; new
// rows take the next row_no in the given order.
int cpWasteAdd(const QStringList& accns);
void cpWasteRemove(const QStringList& accns);
// Removes the listed copies that are withdrawn (or those that are not).
void cpWasteRemoveByState(bool withdrawn);
void cpWasteClear();

// The screen's conditions: withdrawn copies only, or only copies that are not withdrawn.
struct TWasteCond : TCopyCond {
    bool withdrawn = false;  // withdrawn copies only (else copies not withdrawn)
};
// Does a slot pick withdrawn copies (by withdrawal reason or date)?
bool cfWasteCondsWithdrawn(const std::array<TOtherCondIO, 7>& conds);
bool fCheckDefault(const TWasteCond& c);
// The WHERE tail of the selection, as the bulk update builds it, ending with the withdrawal state.
QString fGetAccnSQLWhere(const TWasteCond& c, QVariantMap& binds);
// The valid copies of the library that match, borrowed inter-library copies never, in accession order.
QStringList cfWasteSelect(const TWasteCond& c);
// The screen's name for the selection of matching copies.
inline QStringList fGetGridDataSQL(const TWasteCond& c) { return cfWasteSelect(c); }

// One grid row of the list, newest first: basho and jyotai are the grid's DispBasho and
// DispJyotai; its first cell (DispExtend) is the screen's "除外".
struct TWasteRow {
    QString accn, title1, receDate, rentalDate, returnDate, basho, jyotai;
    int rowNo = 0;
};
QVector<TWasteRow> cfWasteRows();

enum TWasteMode { wmWithdraw, wmUndo, wmChangeDate };
// A refusal before the run: a coded message (kind "I") or a literal text.
struct TWasteRefusal {
    QString code;
    QString text;
    bool focusDate = false;
    bool refused() const { return !code.isEmpty() || !text.isEmpty(); }
};
// date: "yyyy/mm/dd" or empty. reasonId: the chosen reason (empty when none is defined).
TWasteRefusal fChkWasteExec(TWasteMode mode, int listState, const QString& reasonId, const QString& date);
// While the library restricts future dates: is the date after the server's today?
bool cfWasteFutureDate(const QString& date);

// A copy not withdrawn yet that a withdrawal takes from a reader: on loan, or on the hold shelf.
struct TWasteBusyCopy {
    QString accn;
    bool onLoan = false;
    bool held = false;
};
// The listed copies (grid order) a withdrawal would change that are on loan or held.
QVector<TWasteBusyCopy> cfWasteListBusy();
// The same for one copy of the library; nothing when it is withdrawn already or neither on loan nor held.
std::optional<TWasteBusyCopy> cfWasteCopyBusy(const QString& accn);
// The state words of the question: "貸出中", "取置中" or both.
QString cfWasteBusyText(const TWasteBusyCopy& c);
// The question before withdrawing such copies: the message code and its inserts.
struct TWasteBusyQuestion {
    QString code;
    QString p1, p2;
};
TWasteBusyQuestion cfWasteBusyQuestion(const QVector<TWasteBusyCopy>& busy);

// Runs the change over every listed copy in batches of at most 100 numbers, all in one transaction: on any
// error nothing is changed (the error is thrown). A withdrawal takes the copies off the hold shelf as a
// cancelled hold is taken off (the reservations wait again); their loans stay. Returns the batches.
int cpWasteExecute(TWasteMode mode, int listState, const QString& reasonId, const QString& date);

// What the loan history shows of the borrowers: the user columns only at privacy level 0, the name only to an
// operator with priv_chk not 0. An unknown value hides (fails closed).
struct TLoanHistoryView {
    bool userColumns = false;
    bool name = false;
};
TLoanHistoryView cfLoanHistoryView(std::optional<int> privLevel, std::optional<int> privChk);

struct TLocalWasteHeader {
    bool found = false;
    QString accn, jpno, receDate, title1;
    int bookId = 0;
};
TLocalWasteHeader cfLocalWasteHeader(const QString& accn);

struct TLoanRow {
    QString rentalDate, returnDate, days, userId, userName, gradeName, className, sexStr, kindName;
};
// The loans of the copy (or of every copy of its title), newest first.
QVector<TLoanRow> cfLocalWasteLoans(int bookId, const QString& accn, bool duplicates);
// Single-copy withdrawal checks: coded refusals ("00029", "00013") or the future-date text.
TWasteRefusal fChkItemLoss(int duplicateTotal, bool duplicatesShown, const QString& reasonId, const QString& date);
// Withdraws the copy and takes it off the hold shelf, in one transaction.
void cpItemLoss(const QString& accn, const QString& reasonId, const QString& date);

}  // namespace bokla
