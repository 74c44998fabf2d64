/*
 * Turns a TAB-form lend line into catalogue rows, takes a returned copy out again, and keeps the
 * log row of a borrowed book. Entering a borrowed copy and restoring one both run through
 * illBookEnter: it clears a replaceable old copy, writes book, book_local and book_writer, and
 * ends with the search keys. Entering opens no transaction of its own, so a caller that gets an
 * exception must roll back or half an entry could stay. Ids for the loan tables come from
 * cfIllNewId, which insists on an open transaction.
 */
#include "ill/IllBook.h"

#include <cmath>
#include <stdexcept>

#include "catalogue/WorkRecord.h"
#include "foundation/CallNumber.h"
#include "foundation/Func.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/FuncBook.h"
#include "foundation/FuncMark.h"
#include "foundation/NumDate.h"
#include "foundation/SearchKey.h"
#include "foundation/TextConv.h"
#include "ill/FuncIll.h"

namespace bokla {

namespace {

// One author out of the lists separated by //; role is the text between 【 and 】 in the name, empty
// when there is none.
struct TIllBookWriter {
    QString name, reading, role;
};

// Empty text is stored as NULL, so queries on these columns must test for NULL and not for an
// empty string.
void illBookBindText(db::Query& q, const QString& name, const QString& value) {
    if (value.isEmpty())
        q.bindNull(name);
    else
        q.bind(name, value);
}

// An invalid date becomes a NULL typed as a date, which is how a copy without a term date is
// stored.
void illBookBindDate(db::Query& q, const QString& name, const QDate& d) {
    if (d.isValid())
        q.bind(name, d);
    else
        q.bindNull(name, QMetaType::QDate);
}

// Six digits when the volume mark is a plain (half-width) number.
QString illBookVolSort(const QString& vol) {
    // An empty result ends up as NULL through illBookBindText. Nine digits are the limit because
    // 999999999 still fits an int. For example 12 becomes 000012, while 1-2 gives an empty string.
    if (vol.isEmpty() || vol.size() > 9) return QString();
    for (const QChar c : vol)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QString();
    return QStringLiteral("%1").arg(vol.toInt(), 6, 10, QLatin1Char('0'));
}

// Names and readings are paired by position and the longer list sets the count, because value(i)
// returns an empty string past the end. Names A【著】//B with the single reading a give A with role 著
// and reading a, then B with neither.
std::vector<TIllBookWriter> illBookWriters(const QString& names, const QString& readings) {
    // Splitting an empty string returns one empty element, which would create a writer without a
    // name, so that case is handled apart.
    const QStringList n = names.isEmpty() ? QStringList() : names.split(QStringLiteral("//"));
    const QStringList y = readings.isEmpty() ? QStringList() : readings.split(QStringLiteral("//"));
    std::vector<TIllBookWriter> out;
    for (qsizetype i = 0; i < qMax(n.size(), y.size()); ++i) {
        TIllBookWriter w;
        w.name = n.value(i);
        const qsizetype open = w.name.indexOf(QStringLiteral("【"));
        const qsizetype close = w.name.indexOf(QStringLiteral("】"));
        // The brackets count only when the closing one follows the opening one; otherwise the name
        // stays whole. Text behind the closing bracket is dropped, since the name is cut at the
        // opening one.
        if (open >= 0 && close > open) {
            w.role = w.name.mid(open + 1, close - open - 1);
            w.name = w.name.left(open);
        }
        w.reading = y.value(i);
        out.push_back(w);
    }
    return out;
}

// A copy of that number that may give way to the new one: only a borrowed copy of the
// same lender. Its book and child rows go; its book id is handed back.
int illBookReplaceable(db::Connection& conn, const QString& accn, const QString& lender) {
    db::Query q(conn);
    // The row lock holds until the caller's transaction ends, so a second workstation entering the
    // same number waits here. valid_flg is not looked at, so a copy that cfIllDelBorrowBook made
    // invalid is found as well.
    q.setSql(QStringLiteral("select book_id, ill_flg, ill_lib_id from book_local where lib_id = :lib and accn = :accn"
                            " for update"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("accn"), accn);
    q.open();
    // 0 means that the number is free; illBookEnter then asks for a new book id.
    if (q.eof()) return 0;
    // The exception leaves before the first delete, so a copy that may not give way keeps its
    // rows.
    if (q.value(QStringLiteral("ill_flg")).toInt() != 2 || q.str(QStringLiteral("ill_lib_id")) != lender)
        throw std::runtime_error("a copy of that accession number is already in the catalogue");
    const int bookId = q.i32(QStringLiteral("book_id"));
    q.close();
    // Child rows and the copy go before the book row, an order that also holds if foreign keys
    // point at book. The table names come from fixed lists, since a name cannot be a bound
    // parameter.
    for (const char* t : {"book_aboutwriter", "book_contents", "book_item", "book_keyword", "book_marc",
                          "book_studylist", "book_writer"}) {
        q.setSql(QStringLiteral("delete from %1 where book_id = :id").arg(QLatin1String(t)));
        q.bind(QStringLiteral("id"), bookId);
        q.exec();
    }
    q.setSql(QStringLiteral("delete from book_review where book_id = :id and lib_id = :lib"));
    q.bind(QStringLiteral("id"), bookId);
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.exec();
    for (const char* t : {"book_local_yobi", "book_local"}) {
        q.setSql(QStringLiteral("delete from %1 where lib_id = :lib and accn = :accn").arg(QLatin1String(t)));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("accn"), accn);
        q.exec();
    }
    q.setSql(QStringLiteral("delete from book where book_id = :id"));
    q.bind(QStringLiteral("id"), bookId);
    q.exec();
    return bookId;
}

// illFlg is stored as ill_flg and picks the partner: fields 4 and 5 for 1, otherwise the lender in
// fields 2 and 3. A failure leaves as an exception with the earlier statements already run, so the
// caller's transaction has to undo them.
void illBookEnter(int illFlg, const QString& ownCode, const QString& line, const QString& renId, const QDate& termDate,
                  int openFlg, const QString& possessId, const QString& putplaceId) {
    db::Connection& conn = *pconMain;
    auto f = [&](int n) { return cfIllGetField(line, n); };
    const QString lenCode = f(2), lenName = f(3), accn = f(6), barcode = f(7);
    const QString partnerCode = illFlg == 1 ? f(4) : lenCode;
    const QString partnerName = illFlg == 1 ? f(5) : lenName;
    const QString volMark = f(13), authors = f(16), readings = f(17), pubyear = f(20), classMark = cfNormStr(f(21));
    const QString pages = f(22);
    const std::vector<TIllBookWriter> writers = illBookWriters(authors, readings);
    // The book row holds the authors as one comma-separated text with the role brackets still in
    // it; book_writer gets them split up.
    const QString writerList = QString(authors).replace(QStringLiteral("//"), QStringLiteral(","));
    const QString readingList = QString(readings).replace(QStringLiteral("//"), QStringLiteral(","));
    const QString authMark = cfConvAuthMarc(readingList);
    QString priceText = f(23);
    double price = 0, priceBeforeTax = 0;
    cpConvPrice(priceText, price, priceBeforeTax);

    db::Query q(conn);
    // The date comes from the database server, so input_date and rece_date do not depend on the
    // workstation's clock.
    q.openSql(QStringLiteral("select current_date as d"));
    const QDate today = q.value(QStringLiteral("d")).toDate();
    q.close();
    const QString pubyearSort = cfGetPubyearSort(q, pubyear);
    q.close();

    // Must come before the inserts: it frees the accession number and yields the old book id,
    // which the new record takes over.
    int bookId = illBookReplaceable(conn, accn, lenCode);
    // A function of the id, because the id comes in two ways: freed by the call above, or supplied
    // by cfInsertNewBook.
    auto insertBook = [&](int id) {
        db::Query b(conn);
        b.setSql(QStringLiteral(
            "insert into book (book_id, input_date, title1, title1_yomi, serise, serise_yomi, vol_sort, writerlist,"
            " writerlist_yomi, publica, publica_yomi, pubyear, pubyear_sort, page, real_page, price, class_mark,"
            " vol_mark, jpno, edit_kind, isbn, isbn13)"
            " values (:id, :today, :t, :ty, :s, :sy, :vs, :w, :wy, :p, :py, :year, :ysort, :page, :rpage, :price,"
            " :cls, :vol, :jpno, 2, :isbn, :isbn13)"));
        b.bind(QStringLiteral("id"), id);
        b.bind(QStringLiteral("today"), today);
        illBookBindText(b, QStringLiteral("t"), f(11));
        illBookBindText(b, QStringLiteral("ty"), f(12));
        illBookBindText(b, QStringLiteral("s"), f(14));
        illBookBindText(b, QStringLiteral("sy"), f(15));
        illBookBindText(b, QStringLiteral("vs"), illBookVolSort(volMark));
        illBookBindText(b, QStringLiteral("w"), writerList);
        illBookBindText(b, QStringLiteral("wy"), readingList);
        illBookBindText(b, QStringLiteral("p"), f(18));
        illBookBindText(b, QStringLiteral("py"), f(19));
        illBookBindText(b, QStringLiteral("year"), pubyear);
        illBookBindText(b, QStringLiteral("ysort"), pubyearSort);
        illBookBindText(b, QStringLiteral("page"), pages);
        b.bind(QStringLiteral("rpage"), cfGetRealPage(pages));
        illBookBindText(b, QStringLiteral("price"), priceText);
        illBookBindText(b, QStringLiteral("cls"), classMark);
        illBookBindText(b, QStringLiteral("vol"), volMark);
        b.bind(QStringLiteral("jpno"), cfGetNewJpno(ownCode));
        illBookBindText(b, QStringLiteral("isbn"), f(10));
        illBookBindText(b, QStringLiteral("isbn13"), f(9));
        b.exec();
    };
    if (bookId > 0)
        insertBook(bookId);
    else
        bookId = cfInsertNewBook(conn, insertBook);

    // The converted mark goes to the copy and its label texts, while the book row keeps volMark as
    // it came in the line.
    const QString zenVol = cfHankToZen(volMark);
    const QString received = cfDateStr(today);
    db::Query l(conn);
    l.setSql(QStringLiteral(
        "insert into book_local (lib_id, accn, book_id, hon_possess_id, hon_putplace_id, class_mark, auth_mark, vol_mark,"
        " rece_date, price, zeinuki_price, ren_id, open_flg, unknown_flg, lost_id, input_date, valid_flg, ill_flg,"
        " ill_lib_id, ill_lib_name, ill_term_date, ill_barcode, label_str, askmarc_str)"
        " values (:lib, :accn, :book, :possess, :putplace, :cls, :auth, :vol, :today, :price, :zeinuki, :ren, :open, 0,"
        " 0, :today, 1, :ill, :pcode, :pname, :term, :bar, :label, :ask)"));
    l.bind(QStringLiteral("lib"), pstrLibCode);
    l.bind(QStringLiteral("accn"), accn);
    l.bind(QStringLiteral("book"), bookId);
    illBookBindText(l, QStringLiteral("possess"), possessId);
    illBookBindText(l, QStringLiteral("putplace"), putplaceId);
    illBookBindText(l, QStringLiteral("cls"), classMark);
    illBookBindText(l, QStringLiteral("auth"), authMark);
    illBookBindText(l, QStringLiteral("vol"), zenVol);
    l.bind(QStringLiteral("today"), today);
    // llround rounds halves away from zero, so 1234.5 is stored as 1235.
    l.bind(QStringLiteral("price"), qlonglong(std::llround(price)));
    l.bind(QStringLiteral("zeinuki"), qlonglong(std::llround(priceBeforeTax)));
    l.bind(QStringLiteral("ren"), renId);
    l.bind(QStringLiteral("open"), openFlg);
    l.bind(QStringLiteral("ill"), illFlg);
    illBookBindText(l, QStringLiteral("pcode"), partnerCode);
    illBookBindText(l, QStringLiteral("pname"), partnerName);
    illBookBindDate(l, QStringLiteral("term"), termDate);
    illBookBindText(l, QStringLiteral("bar"), barcode);
    illBookBindText(l, QStringLiteral("label"), cfMakeLabelMarc(classMark, authMark, zenVol, received));
    illBookBindText(l, QStringLiteral("ask"), cfMakeAskMarc(classMark, authMark, zenVol, received));
    l.exec();

    db::Query w(conn);
    w.setSql(QStringLiteral("insert into book_writer (book_id, seq, writer_name, writer_name_key, writer_namey,"
                            " writer_namey_key, writerdiv_id, writerdiv_name, valid_flg)"
                            " values (:book, :seq, :n, :nk, :y, :yk, :div, :divname, 1)"));
    int seq = 0;
    // One statement serves the whole list, so a pass binds all parameters anew, NULLs included,
    // and nothing of the writer before carries over. seq starts at 1.
    for (const TIllBookWriter& x : writers) {
        w.bind(QStringLiteral("book"), bookId);
        w.bind(QStringLiteral("seq"), ++seq);
        illBookBindText(w, QStringLiteral("n"), x.name);
        illBookBindText(w, QStringLiteral("nk"), x.name.isEmpty() ? QString() : cfMkStr(x.name));
        illBookBindText(w, QStringLiteral("y"), x.reading);
        illBookBindText(w, QStringLiteral("yk"), x.reading.isEmpty() ? QString() : cfMkStr(x.reading));
        // Without a role both columns are NULL. With one, its text is kept beside the id; toInt
        // gives 0 when cfGetWriterDiv returns no number.
        if (x.role.isEmpty()) {
            w.bindNull(QStringLiteral("div"), QMetaType::Int);
            w.bindNull(QStringLiteral("divname"));
        } else {
            w.bind(QStringLiteral("div"), cfGetWriterDiv(x.role).toInt());
            w.bind(QStringLiteral("divname"), x.role);
        }
        w.exec();
    }
    // Runs last, when the book, copy and writer rows of this id are in place.
    cpUpdSearchKeyWord(bookId);
}

}  // namespace

// Returns true or throws, never false: errors from illBookEnter pass through, and
// cfIllAcceptBorrow catches them.
bool cfIllAddBorrowBook(const QString& ownCode, const QString& bookLine, const QString& renId, const QDate& termDate,
                        int openFlg, const QString& possessId, const QString& putplaceId) {
    illBookEnter(2, ownCode, bookLine, renId, termDate, openFlg, possessId, putplaceId);
    return true;
}

// The restore has no choices from a user, so fixed values are used: ren_id 0, open_flg 1 and NULL
// for both places.
bool cfIllRestoreBook(int kind, const QString& ownCode, const QString& bookLine, const QDate& termDate) {
    illBookEnter(kind, ownCode, bookLine, QStringLiteral("0"), termDate, 1, QString(), QString());
    return true;
}

// Both early exits return true, as leaving the copy alone is a normal result. After a database
// error PostgreSQL accepts no more work in an open transaction, so on false the caller can only
// roll back.
bool cfIllDelBorrowBook(int borrowId, const QString& accn, const QString& lenCode, const QString& lenBarcode) {
    try {
        auto q = cfMkQuery();
        q->setSql(QStringLiteral("select 1 from ill_borrow_book where id <> :id and accn = :accn limit 1"));
        q->bind(QStringLiteral("id"), borrowId);
        q->bind(QStringLiteral("accn"), accn);
        q->open();
        if (!q->eof()) return true;
        q->close();
        // ill_return_date is stamped by cfIllReturnBorrow, so that must have run first; without
        // the date no row is found and the copy stays.
        q->setSql(QStringLiteral("select book_id from book_local where lib_id = :lib and accn = :accn and valid_flg = 1"
                                 " and ill_flg = 2 and ill_lib_id = :len and ill_barcode = :bar"
                                 " and ill_return_date is not null for update"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("accn"), accn);
        q->bind(QStringLiteral("len"), lenCode);
        q->bind(QStringLiteral("bar"), lenBarcode);
        q->open();
        if (q->eof()) return true;
        const int bookId = q->i32(QStringLiteral("book_id"));
        q->close();
        q->setSql(QStringLiteral(
            "update book_local set valid_flg = 0, updtime = now() where lib_id = :lib and accn = :accn"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("accn"), accn);
        q->exec();
        // The record and those of its child tables that carry a validity.
        q->setSql(
            QStringLiteral("select table_name from information_schema.columns where table_schema = current_schema()"
                           " and column_name = 'valid_flg' and table_name in ('book', 'book_aboutwriter',"
                           " 'book_contents', 'book_item', 'book_keyword', 'book_review', 'book_studylist',"
                           " 'book_writer') order by table_name"));
        // The schema tells which of these tables have valid_flg, because an update on one without
        // it would fail. The names are gathered first, since the same query object then runs the
        // updates.
        q->open();
        QStringList tables;
        for (; !q->eof(); q->next()) tables << q->str(QStringLiteral("table_name"));
        q->close();
        for (const QString& t : tables) {
            q->setSql(QStringLiteral("update %1 set valid_flg = 0 where book_id = :id").arg(t));
            q->bind(QStringLiteral("id"), bookId);
            q->exec();
        }
        return true;
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return false;
    }
}

// Takes the highest id plus one: an empty table gives 1, a highest id of 41 gives 42. The caller
// must insert the row in the same transaction, or the next caller gets the same number.
int cfIllNewId(db::Connection& conn, const QString& table) {
    static const QStringList tables = {QStringLiteral("ill_lend"), QStringLiteral("ill_borrow"),
                                       QStringLiteral("ill_borrow_book_log")};
    // The position plus one is the lock key: ill_lend 1, ill_borrow 2, ill_borrow_book_log 3.
    // Workstations must agree on the order of this list, or they would lock different keys for one
    // table.
    const qsizetype key = tables.indexOf(table);
    if (key < 0) throw std::invalid_argument("no inter-library-loan id for that table");
    // Outside a transaction the lock would end with its own statement, and two callers could read
    // the same maximum.
    if (!conn.inTransaction()) throw std::logic_error("an inter-library-loan id needs the caller's transaction");
    db::Query q(conn);
    q.setSql(QStringLiteral("select pg_advisory_xact_lock(13102, :key)"));
    q.bind(QStringLiteral("key"), int(key) + 1);
    q.open();
    q.close();
    // A statement of its own after the lock, so it sees what the previous holder committed.
    q.openSql(QStringLiteral("select coalesce(max(id), 0) + 1 as id from %1").arg(table));
    return q.i32(QStringLiteral("id"));
}

bool cfIllAddBorrowLog(const QString& illCode, int detailNo, const QString& bookLine) {
    // Inside a caller's transaction the row is left for the caller to commit or undo; only a
    // transaction begun here is ended here.
    const bool own = !pconMain->inTransaction();
    try {
        if (own) pconMain->beginTransaction();
        const int id = cfIllNewId(*pconMain, QStringLiteral("ill_borrow_book_log"));
        auto q = cfMkQuery();
        q->setSql(QStringLiteral("insert into ill_borrow_book_log (id, ill_code, detailno, book_detail)"
                                 " values (:id, :code, :no, :detail)"));
        q->bind(QStringLiteral("id"), id);
        q->bind(QStringLiteral("code"), illCode);
        q->bind(QStringLiteral("no"), detailNo);
        q->bind(QStringLiteral("detail"), bookLine);
        q->exec();
        if (own) pconMain->commit();
        return true;
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        if (own && pconMain->inTransaction()) pconMain->rollback();
        return false;
    }
}

// Steps 1 and 3 stamp a time; 2 and 4 also store value, in inp_kbn and ret_kbn. The scans use 1
// and 3, acceptance 2 and the return 4.
bool cfIllUpdBorrowLog(const QString& illCode, int detailNo, int step, int value) {
    static const char* const sets[] = {"inspect_time = now()", "inp_kbn = :v, accept_time = now()",
                                       "inspect_ret_time = now()", "ret_kbn = :v, return_time = now()"};
    // Guards the index into sets, which has four entries.
    if (step < 1 || step > 4) return false;
    try {
        auto q = cfMkQuery();
        q->setSql(QStringLiteral("update ill_borrow_book_log set %1, updtime = now() where ill_code = :code"
                                 " and detailno = :no")
                      .arg(QLatin1String(sets[step - 1])));
        q->bind(QStringLiteral("code"), illCode);
        q->bind(QStringLiteral("no"), detailNo);
        // Only these two texts contain :v; for the other steps value is ignored.
        if (step == 2 || step == 4) q->bind(QStringLiteral("v"), value);
        const qint64 n = q->exec();
        return n > 0;
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return false;
    }
}

}  // namespace bokla
