#pragma once
// The result table of the book searches, tmp_book_find_list: one row per record found, per
// library and workstation. Every search screen fills it through one statement and then counts
// it; the result list (TfBookFindList) reads it. A workstation's rows stay until its next
// search. Each connection keeps them in a table of its own under the same name (made by its
// first search, gone with the connection), which every later statement of the connection
// reads; two workstations never share or wait for each other's rows.
//
// The fill statement, the same for every search but for the condition at its end:
//
//   insert into tmp_book_find_list
//   select distinct :lib_id, :client_key, book.book_id, 0, book.title1, book.publica,
//          book.pubyear, book.class_mark, book.auth_mark, book.vol_mark, null,
//          book.sub_title, book.writerlist
//     from book
//          inner join book_local local on local.lib_id = :lib_id and local.book_id = book.book_id
//    where <the copy may be found> <TBookFindCond::sql>
//
// A copy may be found when the record and the copy are valid, the copy is open to search
// (open_flg 0), has no home place (or one without an m_possess row) or a searchable one
// (search_flg 1), is not withdrawn (no loss_id; an empty one is none) and, when it has
// borrowed-book rows (ill_borrow_book by accn), one of them belongs to a borrowing that is
// missing or running (ill_borrow.brw_status 1) with brw_read null, 1, 2 or 3 and ret_read
// neither 1 nor 2 (the copy is still here). Only book and local may be named by a condition.
//
// The condition begins with " and " and may name the aliases book and local. It holds only
// the program's own column names and named parameters; every word or number a user typed
// or scanned is a bound value of params, never text of the statement:
//
//   TBookFindCond c;
//   const QString n = c.bind(number);                           // one value, used twice
//   c.sql += " and (book.isbn = " + n + " or book.isbn13 = " + n + ")";
//   c.addWordRow("book.sk_title", cfSplitFindWords(typed), 2);  // every word, AND
//   for (const QString& w : cfSplitFindWords(typed))            // per word OR, words AND
//       c.sql += " and (" + c.likeTerm("book.sk_keyword", w, 2) + " or " +
//                c.likeTerm("book.sk_studylist", w, 2) + ")";
//   if (fFindBookAndInsertTmpTable(this, c)) { const int n = fCheckTmpBookFindListCount(this); ... }
//
// or, with the list opened as the search screens do, cpRunBookFind(this, c) (BookFindList.h).
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <exception>

#include "foundation/Func2.h"

class QWidget;

namespace bokla {

struct TBookFindCond {
    QString sql;         // " and ...", empty for no further condition
    QVariantMap params;  // the values of the named parameters of sql (":c1", ":c2" ...)
    // Short words also looked up in the short-piece indexes; off, the condition is the LIKEs
    // alone (the same rows).
    bool pieceKeys = true;

    // A new parameter holding the value; returns its placeholder.
    QString bind(const QVariant& value);
    // "<column> like :cN", the pattern of cfMkLikePattern(word, kind) bound (kind 1 an item
    // begins with the word, 2 contains it, 3 ends with it, 4 equals it). A word of one or two
    // characters is looked up in the column's short-piece index beside the LIKE (see
    // shell/ShortPieces.h) unless the index's statistics show its pieces too common; then,
    // inside an item, it is tested on the rows, not looked up in the trigram index.
    QString likeTerm(const QString& column, const QString& word, int kind);
    // One item row of a search: " and (" + a term per word joined by " and " + " ) ".
    // Nothing for no words.
    void addWordRow(const QString& column, const QStringList& words, int kind);
};

// The words of a search field, each normalised by cfMkStr: blanks of either width separate
// them, control characters before a word are skipped, empty words are dropped.
QStringList cfSplitFindWords(const QString& text);

// The whole fill statement for a condition: the rows of the shape above; a condition that
// names no column of local has each record's copies looked up by the record's id.
QString cfBookFindFillSql(const QString& condition);
// Its "from ... where ..." part alone: the copies a condition lets be found.
QString cfBookFindFromWhere(const QString& condition);

// Replaces the rows of the current library and the workstation with the records found, in
// one unit of work (a transaction of its own unless the caller holds one), in the session's
// table on pconMain. Throws on failure; the previous rows are then kept.
void cpFillBookFindList(const TBookFindCond& cond, const QString& clientKey = cfGetClientKey());
// The number of rows of the current library and the workstation; throws on failure.
int cfCountBookFindList(const QString& clientKey = cfGetClientKey());

// The failure box of the search screens: "E" "00001" with the failure's text above form;
// the failure is written to the error log first.
void cpShowSearchFailure(QWidget* form, const std::exception& error);

// As the search screens call them: a failure shows "E" "00001" with its text above form,
// is logged, and gives false, or -1 for the count.
bool fFindBookAndInsertTmpTable(QWidget* form, const TBookFindCond& cond);
int fCheckTmpBookFindListCount(QWidget* form);

}  // namespace bokla
