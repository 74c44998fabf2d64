#pragma once
// The copy conditions of the bulk update and the withdrawal screen: the frequent conditions and the seven
// detailed slots, turned into one WHERE tail over book_local and book with every typed value bound.
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <array>
#include <initializer_list>

#include "foundation/Queries.h"
#include "holdings/OtherCond.h"

class QLineEdit;

namespace bokla {

// The frequent conditions of the list page; empty texts set nothing.
struct TCopyCond {
    QString accnFrom, accnTo;
    QString title;
    int titleMode = 1;  // 1 begins with, 2 contains
    QString receFrom, receTo, insFrom, insTo, updFrom, updTo;
    QString classMark;
    int renItem = 0;  // 0 any, 1 none ("空 白"), 2 and on: renId
    QString renId;
    bool unknown = true;                // missing copies included
    bool lost = true;                   // lost copies included
    std::array<TOtherCondIO, 7> conds;  // the detailed slots, all combined with AND
};

// Which copies the withdrawal state lets through.
enum TWithdrawnRule { wrAll, wrNotWithdrawn, wrWithdrawnOnly };

// A copy is withdrawn when its loss_id is neither null nor empty; table names the book_local row.
QString cfCopyWithdrawnSql(const QString& table = QStringLiteral("book_local"));

// The joins every slot fragment may name (book, places, writers, keywords), after "select …"; the rows
// repeat per writer and keyword, so a caller groups by the copy. Ends with the current library's condition.
extern const char* const kCopyCondFrom;

// A typed date as a bound value: a null date for an empty field, the empty mask or no date.
QVariant cfCopyCondDate(const QString& date);

// The record of a slot's dialog applied to slot n: a set condition takes the slot, a deleted one
// empties it and the slots below move up to close the gap; nothing else changes.
void cpApplyOtherCond(std::array<TOtherCondIO, 7>& conds, int n, const TOtherCondIO& r);
// Empties slot intTag, marked as deleted.
inline void pClearOtherCond(std::array<TOtherCondIO, 7>& conds, int intTag) {
    conds[intTag] = cfClearedOtherCond(true);
}
// A statement over a workstation's own list table: :lib and :ck are bound when the text names them.
QueryPtr cfCopyListSql(const QString& text);
// "(:a0, :a1 …)" for the numbers, each bound into p.
QString cfAccnInList(const QStringList& accns, QVariantMap& p);
// The accn column of the statement's rows, in their order.
QStringList cfOpenAccns(db::Query& q);
// The listed copy bl's title and shelf place: book b, m_possess ps and m_putplace pp, left joined.
extern const char* const kCopyPlaceJoins;
// The grid's place: "possession:place", empty when the copy has neither.
QString cfCopyBasho(const QString& possess, const QString& putplace);
// The first of the date fields that holds a text that is no date (the empty mask passes), or null.
QLineEdit* cfFirstBadDate(std::initializer_list<QLineEdit*> fields);

// True when no condition is given at all.
bool cfCopyCondDefault(const TCopyCond& c);
// The WHERE tail (each piece " and …\r\n") with its values bound by name.
QString cfCopyCondSQLWhere(const TCopyCond& c, TWithdrawnRule withdrawn, QVariantMap& binds);

}  // namespace bokla
