/*
 * Finds and merges book records and looks after the rows that hang on them. Unless a connection is
 * passed in, the work runs on pconMain, mostly for the library in pstrLibCode, so both must be set
 * before a call. The merge decision only fills its out parameters; carrying out the inserts,
 * updates and deletions is left to the caller. Numbering, purging and record deletion each put
 * their writes in a TWorkUnit and commit at the end, so an exception on the way leaves before the
 * commit.
 */
#include "foundation/FuncBook.h"

#include "foundation/Func2.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// The default connection is looked up at each call, so a later change of pconMain is followed.
QueryPtr bookQuery(const QString& sql, db::Connection& conn = *pconMain) {
    auto q = std::make_unique<db::Query>(conn);
    q->setSql(sql);
    return q;
}

}  // namespace

// The outs stay as they were when no book matches, so test the return value before reading them.
bool cfGetBookByJpno(const QString& jpno, int& bookId, int& editKind) {
    auto q = bookQuery(
        QStringLiteral("select book_id, edit_kind\r\n  from book \r\n where jpno = :jpno\r\n order by edit_kind "));
    q->bind(QStringLiteral("jpno"), jpno);
    q->open();
    if (q->eof()) return false;
    bookId = q->i32(QStringLiteral("book_id"));
    editKind = q->i32(QStringLiteral("edit_kind"));
    return true;
}

// Looks the book up, then takes the outcome from the table by incoming and found edit kind. An
// incoming 1 on a found 0 gives Update (book action 2), an incoming 2 on a found 1 gives NewBook
// (1). An editKind outside 0 to 2 returns with both delete flags false and the other outs
// untouched.
void cpGetMarcUpdKind(const QString& jpno, bool otherHoldings, bool replacing, int& editKind, bool& deleteOldBook,
                      bool& deleteOldHolding, int& bookId, int& bookAction, int& holdingAction) {
    deleteOldBook = false;
    deleteOldHolding = false;
    if (editKind < 0 || editKind > 2) return;
    enum Outcome { Unchanged, Update, NewBook };
    // Rows: incoming edit kind; columns: the found book's edit kind 0, 1, 2, none.
    static const Outcome kTable[3][4] = {
        {Unchanged, Unchanged, NewBook, NewBook},
        {Update, Update, NewBook, NewBook},
        {NewBook, NewBook, Update, NewBook},
    };
    int foundKind = -1;
    const bool found = cfGetBookByJpno(jpno, bookId, foundKind);
    // Column 3 means no book; a stored kind outside 0 to 2 is treated the same way, which keeps
    // the index inside the table.
    const int column = found && foundKind >= 0 && foundKind <= 2 ? foundKind : 3;
    switch (kTable[editKind][column]) {
    case Unchanged:
        bookAction = 0;
        holdingAction = replacing ? 2 : 1;
        // The book that is kept has kind 1, so the caller gets that kind back in place of its own
        // 0.
        if (editKind == 0 && column == 1) editKind = 1;
        break;
    case Update:
        bookAction = 2;
        holdingAction = replacing ? 2 : 1;
        break;
    case NewBook:
        bookAction = 1;
        holdingAction = 1;
        // The old book may go only when no other holdings hang on it; otherwise just the old
        // holding is given up. bookId still names the found book, if there was one, not the new
        // one.
        if (replacing) {
            deleteOldHolding = true;
            deleteOldBook = !otherHoldings;
        }
        break;
    }
}

// Keeps one row per book: the insert becomes an update when book_id is already there, which needs
// a unique key on that column. instime is renewed as well, so it tells when the text was last
// stored.
void cpSetBookMarc(int bookId, const QString& jpno, const QString& marc, const QString& marcKind) {
    auto q = bookQuery(QStringLiteral(
        "insert into book_marc (book_id, marc_kind, jpno, marc, instime) values (:id, :kind, :jpno, :marc, now())"
        "\r\n on conflict (book_id) do update set marc_kind = excluded.marc_kind, jpno = excluded.jpno,"
        " marc = excluded.marc, instime = excluded.instime"));
    q->bind(QStringLiteral("id"), bookId);
    q->bind(QStringLiteral("kind"), marcKind);
    q->bind(QStringLiteral("jpno"), jpno);
    q->bind(QStringLiteral("marc"), marc);
    q->exec();
}

QString cfGetNewJpno(const QString& prefix) { return cfGetNewJpnoOn(*pconMain, prefix); }

// Takes the larger of two candidates: one above the highest number among the books, and one above
// the prefix's counter row. With prefix "001" the head is "ZZ001" and w is 15; if the books reach
// 41 and the counter 45, the insert offers 42 and greatest(46, 42) hands out 46.
QString cfGetNewJpnoOn(db::Connection& conn, const QString& prefix) {
    const QString head = QStringLiteral("ZZ") + prefix;
    const int w = 20 - int(head.size());
    TWorkUnit unit(conn);
    // The greatest text is also the highest serial, because serials under one head are zero-filled
    // to the same width.
    auto maxq = bookQuery(QStringLiteral("select max(jpno) as maxjpno\r\n  from book \r\n where jpno like :pat"), conn);
    maxq->bind(QStringLiteral("pat"), cfLikePattern(head, 1));
    maxq->open();
    const QString maxJpno = maxq->str(QStringLiteral("maxjpno")).trimmed();
    qlonglong fromBooks = 1;
    if (!maxJpno.isEmpty()) {
        bool ok = false;
        fromBooks = maxJpno.right(w).toLongLong(&ok) + 1;
        if (!ok)
            throw TUserError(QStringLiteral("E"), QStringLiteral("00092"),
                             "local MARC number without a numeric serial: " + maxJpno.toStdString(), maxJpno);
    }
    // The counter row is locked until the caller's transaction ends, so a second workstation
    // waits and then takes the next serial, even before the first number reaches a book.
    auto take =
        bookQuery(QStringLiteral("insert into local_jpno_serial (prefix, last_serial) values (:prefix, :serial)"
                                 "\r\n on conflict (prefix) do update"
                                 " set last_serial = greatest(local_jpno_serial.last_serial + 1, excluded.last_serial)"
                                 "\r\n returning last_serial"),
                  conn);
    take->bind(QStringLiteral("prefix"), head);
    take->bind(QStringLiteral("serial"), fromBooks);
    take->open();
    const qlonglong serial = take->value(0).toLongLong();
    unit.commit();
    // Zeros go in front and the last w characters are kept: 46 with w 15 becomes thirteen zeros
    // and 46.
    return head + (QString(w, QLatin1Char('0')) + QString::number(serial)).right(w);
}

QString cfGetWriterDivName(int id) {
    auto q = bookQuery(
        QStringLiteral("select kind_name \r\n  from m_writerdiv \r\n where lib_id = :lib\r\n   and id = :id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), id);
    q->open();
    return q->eof() ? QString() : q->str(QStringLiteral("kind_name"));
}

// Blankness is judged on the trimmed name, but the search and the insert use the name as given.
QString cfGetWriterDiv(const QString& name) {
    if (name.trimmed().isEmpty()) return QStringLiteral("0");
    auto q =
        bookQuery(QStringLiteral("select *\r\n  from m_writerdiv\r\n where lib_id = :lib\r\n   and kind_name = :name"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("name"), name);
    q->open();
    if (!q->eof()) return q->str(QStringLiteral("id"));
    // On an empty table max(id) is null, and coalesce makes the first id 1.
    auto ins = bookQuery(QStringLiteral(
        "insert into m_writerdiv (lib_id, id, kind_name, instime, updtime)"
        "\r\n select :lib, coalesce(max(id), 0) + 1, :name, now(), now() from m_writerdiv\r\n returning id"));
    ins->bind(QStringLiteral("lib"), pstrLibCode);
    ins->bind(QStringLiteral("name"), name);
    ins->open();
    return ins->str(QStringLiteral("id"));
}

// Flags one copy, the library's first by accn, and does nothing when the library has no copy of
// the book.
void cpSetSyncFlgBookLocal(int bookId) {
    auto q =
        bookQuery(QStringLiteral("select accn \r\n  from book_local \r\n where lib_id = :lib\r\n   and book_id = :id"
                                 "\r\n order by accn "));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), bookId);
    q->open();
    if (q->eof()) return;
    auto u = bookQuery(QStringLiteral("update book_local \r\n   set sync_flg = 1 \r\n     , updtime = now()"
                                      "\r\n where lib_id = :lib\r\n   and accn = :accn"));
    u->bind(QStringLiteral("lib"), pstrLibCode);
    u->bind(QStringLiteral("accn"), q->str(QStringLiteral("accn")));
    u->exec();
}

void cpPurgeHistory() {
    // The fallback stays in the global after the call, so later code sees it too.
    if (pstrLibCode.isEmpty()) pstrLibCode = QStringLiteral("001");
    auto lv = bookQuery(QStringLiteral("select smallint_3  from m_library_yobi where id = :lib"));
    lv->bind(QStringLiteral("lib"), pstrLibCode);
    lv->open();
    // Without a row the level is 0 and nothing is removed. Levels 3 and 4 clear only the status
    // log; level 5 also removes the returned loans and the unknown_user_id marks.
    const int level = lv->eof() ? 0 : lv->i32(QStringLiteral("smallint_3"));
    TWorkUnit unit(*pconMain);
    auto run = [](const QString& sql) {
        auto q = bookQuery(sql);
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->exec();
    };
    if (level == 5) {
        run(QStringLiteral("delete from rental \r\n where lib_id = :lib\r\n   and return_date is not null"));
        // The online catalogue shows the copy, so a copy losing its user is sent again.
        run(QStringLiteral("update book_local \r\n   set unknown_user_id = null\r\n     , updtime = current_timestamp"
                           "\r\n     , sync_flg = 1\r\n where lib_id = :lib\r\n   and unknown_user_id is not null"));
    }
    if (level >= 3 && level <= 5) run(QStringLiteral("delete from book_local_statuschange_log  where lib_id = :lib"));
    unit.commit();
}

bool cpDeleteBookData(int targetBookId, int deletedBookId) {
    TWorkUnit unit(*pconMain);
    auto run = [deletedBookId](const QString& sql, int target = 0) {
        auto q = bookQuery(sql);
        q->bind(QStringLiteral("book"), deletedBookId);
        // The statements name different parameters, so lib and target are bound only where the
        // text has them.
        if (q->hasParameter(QStringLiteral("lib"))) q->bind(QStringLiteral("lib"), pstrLibCode);
        if (q->hasParameter(QStringLiteral("target"))) q->bind(QStringLiteral("target"), target);
        return q->exec();
    };
    // The copies move first; otherwise this library's own rows would be found by the check below
    // and the record would never be deleted.
    run(QStringLiteral("update book_local \r\n   set book_id = :target\r\n     , sync_flg = 1 "
                       "\r\n where lib_id = :lib\r\n   and book_id = :book"),
        targetBookId);
    run(QStringLiteral("delete from book_review where lib_id = :lib and book_id = :book"));
    // The record is shared by the libraries of the database: it stays while another still holds copies.
    auto others = bookQuery(QStringLiteral("select 1 from book_local where book_id = :book limit 1"));
    others->bind(QStringLiteral("book"), deletedBookId);
    others->open();
    const bool deleted = others->eof();
    if (deleted) {
        static const char* const tables[] = {"book",         "book_aboutwriter", "book_contents",  "book_item",
                                             "book_keyword", "book_marc",        "book_studylist", "book_writer"};
        for (const char* t : tables) run(QStringLiteral("delete from %1 where book_id = :book").arg(QLatin1String(t)));
    }
    unit.commit();
    return deleted;
}

// Page 120 and size 22 give "ページ:120  大きさ:22". A null part drops its label too, so a size alone
// starts with the two blanks.
QString cfDetailPageText(const QVariant& page, const QVariant& size) {
    QString s;
    if (!page.isNull()) s = QStringLiteral("ページ:") + page.toString();
    if (!size.isNull()) s += QStringLiteral("  大きさ:") + size.toString();
    return s;
}

// Built like the extent text: two nulls give an empty text, and an ISBN-13 alone keeps its leading
// blanks.
QString cfDetailIsbnText(const QVariant& isbn, const QVariant& isbn13) {
    QString s;
    if (!isbn.isNull()) s = QStringLiteral("ISBN10桁:") + isbn.toString();
    if (!isbn13.isNull()) s += QStringLiteral("  ISBN13桁:") + isbn13.toString();
    return s;
}

}  // namespace bokla
