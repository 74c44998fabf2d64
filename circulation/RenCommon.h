#pragma once
// What the circulation screens share besides the loan rules: mode barcodes, the counter
// sounds, free set-aside reservations, and the flags the counter pop-up shares with them.
#include <QString>
#include <QVariantList>
#include <QVector>

class QWidget;

namespace bokla::db {
class Table;
}

namespace bokla {

extern QString pstrMsgBoxBarCode;  // scanned into the last pop-up, waiting for the next scan
extern bool pblnMsgBoxShow;        // a counter pop-up or question box is open
extern int pintMsgBoxNoCarry;      // 1: what is scanned into a pop-up is not carried over

// One statement whose values are bound as :p1, :p2 ... in order.
struct TSqlStep {
    QString sql;
    QVariantList params;
};
using TSqlSteps = QVector<TSqlStep>;
// Runs the steps in order on the main connection; the caller holds the transaction.
void cpRunSteps(const TSqlSteps& steps);
// The steps as one unit of work.
void cpRunStepsInTransaction(const TSqlSteps& steps);
// The undo of a loan or a return (the loan's id) as one unit of work: the loan's row is held,
// then the library's reservation lock, the order in which the counter's writes take them, so
// the reservations it restores are never dealt or consumed meanwhile at another workstation.
void cpRunUndoSteps(int loanId, const TSqlSteps& steps);

// result: "0100", "0001", "0010", "1000" for a mode code, empty for a voice code (handled
// here), else the scanned text unchanged. The screen argument is not used.
void cpChkModeBarcode(QWidget* screen, const QString& text, QString& result);

// A file name taken from data or settings, joined to a program folder: only a bare name
// passes; separators and ".." give an empty result.
QString cfDataFileName(const QString& name);
// The sound file configured under a "Login" key, or empty when none is to play.
QString cfSoundFile(const QString& key);
void cpPlaySound(const QString& key);

// A reservation without a user that holds the copy at the end of its book's queue, and the
// statement that removes it again. Neither is executed here.
void cpMkFreePutSql(const QString& accn, TSqlStep& insertSql, TSqlStep& deleteSql);

// The copy's open loans (:lib, :accn) as "a" with the copy "b", its book "c", the borrower
// "d" and the borrower's grade "e" and class "f": the from and where clauses.
QString cfOpenLoanFrom();

// An integer setting of the first row of a cached settings table; 0 when missing.
int cfCounterSetting(db::Table& t, const char* field);

struct TUseLimitRec;
// The special-period caption of the counter screens (today as "yyyy/mm/dd"); empty outside the period.
QString cfSpKikanText(const TUseLimitRec& limit, const QString& today);

}  // namespace bokla
