#pragma once
// The bibliographic work record of one workstation (tmp_book and its children, slot
// book_id 1, and the copy row tmp_book_local) with its reset and load, and the allocation of
// new record numbers. The allocation screen's data sets tblTmpBook and tblTmpBookLocal are
// these rows.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace bokla {

namespace db {
class Connection;
class Query;
}

// The work title row and the work copy row of the current library, for :ck and :lib.
inline const QString kWorkBookWhere = QStringLiteral("client_key = :ck and book_id = 1");
inline const QString kWorkLocalWhere = QStringLiteral("client_key = :ck and lib_id = :lib");

// A statement text that depends only on the database's columns and on key, made once per
// database by make; make sets keep false when a table it names is not there yet.
QString cfWorkStatementText(const QString& key, const std::function<QString(bool& keep)>& make);

// The work record's workstation: cfGetClientKey unless a test runs two side by side.
QString cfWorkClientKey();
using TClientKeyHook = std::function<QString()>;
void setWorkClientKeyHook(TClientKeyHook hook);

// Prices, author marks and role names as the mappers and the load need them: the
// foundation's routines unless a test pins them.
struct TRecordHooks {
    std::function<void(QString& text, double& price, double& priceBeforeTax)> convPrice;
    std::function<QString(const QString& reading)> convAuthMarc;
    std::function<QString(int roleId)> writerDivName;
};
TRecordHooks& recordHooks();

// A statement on the main connection with :ck (cfWorkClientKey) and :lib (the current
// library) bound where it has them, and the params it has.
std::unique_ptr<db::Query> cfWorkQuery(const QString& sql, const QVariantMap& params = {});

// Resets the work record; freshDefaults false keeps the copy's seven acceptance values.
// One statement.
void pClearWorkRecord(bool freshDefaults);
// The same with the acceptance values named (columns of tmp_book_local) emptied instead.
void cpClearWorkRecordExcept(bool freshDefaults, const QStringList& emptied);
// Loads a stored record with its child rows into the work record and derives the copy's marks.
void pSetTmpBookFromBook(int bookId);
// The record columns the copy's marks derive from.
inline const QString kMarkSources = QStringLiteral("writerlist_yomi, vol_mark, price, class_mark");
// The reset of cpClearWorkRecordExcept(false, emptied) and select (its :names from params, :ck
// and :lib as in cfWorkQuery) in one statement, opened; select reads the database as it was
// before the reset.
std::unique_ptr<db::Query> cfClearWorkRecordThen(const QString& select, const QVariantMap& params = {},
                                                 const QStringList& emptied = {});
// Loads a stored record into the work record just reset, in one statement; record holds the
// record's kMarkSources, which the copy's marks derive from.
void cpLoadBookIntoClearWork(int bookId, const db::Query& record);

// Writes columns of the work title row / of the work copy row of the current library.
// Column names are the program's own; values are bound.
void cpSetWorkBook(const QVariantMap& values);
void cpSetWorkLocal(const QVariantMap& values);
// Appends a row to a child work table (client_key and book_id 1 added).
void cpAppendWorkRow(const QString& table, const QVariantMap& values);
// One column of the work title row / work copy row.
QVariant cfWorkBookValue(const QString& column);
QVariant cfWorkLocalValue(const QString& column);

// The columns a stored table shares by name with its work table ("tmp_" + name), in the
// stored table's order, without the ones named.
QStringList cfWorkSharedColumns(const QString& stored, const QStringList& without);

// The ISBN columns a MARC ISBN gives: its digits and capital X; ten go to isbn with the
// ISBN-13 form, thirteen to isbn13 with the ISBN-10 form, any other length to neither.
QVariantMap cfIsbnColumns(const QString& raw);

// Updates columns of the rows of table that where selects (its :names from params, :ck and
// :lib bound as in cfWorkQuery): each value cast to its column's type, an empty text NULL
// for a column that is not text. Column names are checked against the table.
void cpUpdateColumns(const QString& table, const QString& where, const QVariantMap& values,
                     const QVariantMap& params = {});

// The next record number: the highest book_id plus 1, 1 for an empty table.
int cfGetNewBookId(db::Connection& conn);
// Inside the caller's transaction: gives insert the next record number; when another
// workstation took that number first (duplicate key), takes the next one and tries again.
int cfInsertNewBook(db::Connection& conn, const std::function<void(int bookId)>& insert);

}  // namespace bokla
