/*
 * Rebuilds the inter-library-loan tables of the school from the history kept at the server. The
 * history arrives in pages; TIllRestoreRun turns its lines into lendings, borrowings, books and
 * log rows in the tmp_ill_* work tables, under this workstation's client key. When the number of
 * lines agrees with the server's count, illRebuild matches the work rows against the copies in
 * book_local and then replaces the shared ill_* tables with them. Download, matching and
 * replacement share one transaction on pconMain, so a failure at any point before the commit
 * leaves the shared tables as they were. The restore can be started with a backup first, or after
 * a database restore, where the school's registration at the server is checked instead.
 */
#include "ill/IllDataRestore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QThread>
#include <stdexcept>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "foundation/FuncBook.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "ill/FuncIll.h"
#include "ill/IllBook.h"
#include "shell/StartUpFunc.h"

namespace bokla {

// Milliseconds illRestorePause sleeps before the work goes on. Zero or a negative value skips the
// sleep, but pending window events are still processed.
int pintIllRestorePauseMs = 500;

namespace {

const QString kIllFetching = QStringLiteral("相互貸借履歴データ取得中");
const QString kIllCountMismatch = QStringLiteral("相互貸借サーバーリストア件数とダウンロード件数が合いません。");
const QString kIllAddFailed = QStringLiteral("相互貸借資料の追加に失敗しました。");
const QString kIllRestoreError = QStringLiteral("相互貸借リストアでエラーが発生しました。");
const QString kIllBackupFailed = QStringLiteral("バックアップファイルが作成できません。");
// Emptied before a run starts. The names are the shared table names with "tmp_" in front, which
// illCopyWorkRows relies on when it builds its statements.
const QStringList kIllWorkTables = {QStringLiteral("tmp_ill_lend"), QStringLiteral("tmp_ill_lend_book"),
                                    QStringLiteral("tmp_ill_borrow"), QStringLiteral("tmp_ill_borrow_book"),
                                    QStringLiteral("tmp_ill_borrow_book_log")};

// A row of the history the restore cannot read; its text is shown to the librarian.
struct TIllRowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A failure the restore reports only through its result.
struct TIllSilentFail {};

void illRestoreError(QWidget* form, const QString& text) {
    cfMsgBox(form, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), text);
}

void illRestorePause() {
    if (pintIllRestorePauseMs > 0) QThread::msleep(pintIllRestorePauseMs);
    QCoreApplication::processEvents();
}

void illRestoreText(TfWaitMes* wait, const QString& text) { cfWaitMesProgress(wait, text); }

// "yyyy/mm/dd" of the history; an empty text is a step not yet taken.
QDate illRowDate(const QString& text, const QString& illCode, bool required) {
    // Only an empty text counts as an absent date. An optional date that is filled in but
    // malformed, or a day that does not exist such as 2023/02/30, throws like a compulsory one and
    // ends the whole restore.
    if (text.isEmpty() && !required) return QDate();
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy/MM/dd"));
    if (!d.isValid())
        throw TIllRowError(
            ("相互貸借履歴データの日付が正しくありません。（" + illCode + "：" + text + "）").toStdString());
    return d;
}

// An invalid QDate stands for "no date" throughout the restore, so it has to reach the database as
// a typed null and not as a value.
void illBindDate(db::Query& q, const QString& name, const QDate& d) {
    if (d.isValid())
        q.bind(name, d);
    else
        q.bindNull(name, QMetaType::QDate);
}

// What later lines of the same lending need from its first line: the work id, the status that
// decides ret_read, and the last detail number given out.
struct TIllWorkLend {
    int id = 0;
    int lenStatus = 1;
    int lastDetail = 0;
};

// One run: the counters and the work rows already written, by ILL code.
class TIllRestoreRun {
public:
    TIllRestoreRun(int accnsize) : mAccnsize(accnsize), mClientKey(cfGetClientKey()) {}
    void row(const QString& line);
    // Last log number used. It runs on across all borrowings of the run and is advanced by
    // cfAddIllRestoreBorrowLog through a reference.
    int logId = 0;

private:
    void lendRow(const QString& line, const QString& code);
    void borrowRow(const QString& line, const QString& code);
    int mAccnsize;
    QString mClientKey;
    // Lendings and borrowings are numbered separately from 1 in the order their codes first
    // appear. illCopyWorkRows copies these numbers unchanged, so they become the ids of the shared
    // tables and replace whatever ids were there before.
    int mNextLend = 0, mNextBorrow = 0;
    QHash<QString, TIllWorkLend> mLends;
    QHash<QString, std::pair<TIllWorkBorrow, int>> mBorrows;  // with its last detail number
};

// Gathers 23 values: fields 3 to 8 at indexes 0 to 5, fields 10 to 26 at indexes 6 to 22. Field 9
// is left out because cfMakeIllBookDetail puts a length it computes itself in that place; the two
// functions must be changed together.
QStringList illBookFields(const QString& line) {
    QStringList f;
    for (int n = 3; n <= 8; ++n) f << cfIllGetField(line, n);
    for (int n = 10; n <= 26; ++n) f << cfIllGetField(line, n);
    return f;
}

void TIllRestoreRun::row(const QString& line) {
    const QString code = cfIllGetField(line, 2);
    // The comparison is exact: any first field other than a capital "L" is taken as a borrowing.
    if (cfIllGetField(line, 1) == QLatin1String("L"))
        lendRow(line, code);
    else
        borrowRow(line, code);
}

// The history has one line per book, with the lending's own data repeated on it. The first line of
// a code writes the lending and remembers it in mLends; later lines with that code add just a
// book, and their dates are not looked at.
void TIllRestoreRun::lendRow(const QString& line, const QString& code) {
    auto it = mLends.find(code);
    if (it == mLends.end()) {
        TIllWorkLend l;
        l.id = ++mNextLend;
        const QDate rental = illRowDate(cfIllGetField(line, 27), code, true);
        const QDate term = illRowDate(cfIllGetField(line, 28), code, true);
        const QDate ret = illRowDate(cfIllGetField(line, 29), code, false);
        const QDate inspect = illRowDate(cfIllGetField(line, 30), code, false);
        // The inspection date is tested last and wins. With neither date the status stays 1, with
        // a return date alone it is 2, and with an inspection date it is 3 whether or not a return
        // date is there.
        if (ret.isValid()) l.lenStatus = 2;
        if (inspect.isValid()) l.lenStatus = 3;
        auto q = cfMkQuery();
        q->setSql(QStringLiteral(
            "insert into tmp_ill_lend (client_key, id, ill_code, brw_lib_id, brw_lib_name, ins_date, rental_date,"
            " term_date, return_date, inspect_date, len_status, valid_flg)"
            " values (:ck, :id, :code, :brw, :brwname, :rental, :rental, :term, :ret, :inspect, :st, 1)"));
        q->bind(QStringLiteral("ck"), mClientKey);
        q->bind(QStringLiteral("id"), l.id);
        q->bind(QStringLiteral("code"), code);
        q->bind(QStringLiteral("brw"), cfIllGetField(line, 5));
        q->bind(QStringLiteral("brwname"), cfIllGetField(line, 6));
        illBindDate(*q, QStringLiteral("rental"), rental);
        illBindDate(*q, QStringLiteral("term"), term);
        illBindDate(*q, QStringLiteral("ret"), ret);
        illBindDate(*q, QStringLiteral("inspect"), inspect);
        q->bind(QStringLiteral("st"), l.lenStatus);
        q->exec();
        it = mLends.insert(code, l);
    }
    // Increments the count held in the map, not a copy, so three lines of one code give books 1, 2
    // and 3.
    const int detail = ++it->lastDetail;
    const bool missing = !cfIllGetField(line, 26).isEmpty();
    // A filled field 26 marks the book as missing. While the lending is at status 1 ret_read stays
    // 0; at status 2 it is 2 for a missing book and otherwise 0; at status 3 it is 3 for a missing
    // book and otherwise 1.
    int retRead = 0;
    if (it->lenStatus == 2)
        retRead = missing ? 2 : 0;
    else if (it->lenStatus == 3)
        retRead = missing ? 3 : 1;
    auto q = cfMkQuery();
    q->setSql(
        QStringLiteral("insert into tmp_ill_lend_book (client_key, id, detailno, accn, barcode, book_detail, ret_read)"
                       " values (:ck, :id, :no, :accn, :bar, :detail, :ret)"));
    q->bind(QStringLiteral("ck"), mClientKey);
    q->bind(QStringLiteral("id"), it->id);
    q->bind(QStringLiteral("no"), detail);
    q->bind(QStringLiteral("accn"), cfIllGetField(line, 7));
    q->bind(QStringLiteral("bar"), cfIllGetField(line, 8));
    q->bind(QStringLiteral("detail"), cfMakeIllBookDetail(detail, code, illBookFields(line)));
    q->bind(QStringLiteral("ret"), retRead);
    q->exec();
}

// Works like lendRow, with a head row for the first line of a code and a book for each line, and
// also writes a log row per book. Field 30, the inspection date of a lending, is read here as the
// date the books were accepted.
void TIllRestoreRun::borrowRow(const QString& line, const QString& code) {
    auto it = mBorrows.find(code);
    if (it == mBorrows.end()) {
        TIllWorkBorrow b;
        b.id = ++mNextBorrow;
        b.illCode = code;
        const QDate rental = illRowDate(cfIllGetField(line, 27), code, true);
        const QDate term = illRowDate(cfIllGetField(line, 28), code, true);
        b.returnDate = illRowDate(cfIllGetField(line, 29), code, false);
        b.borrowDate = illRowDate(cfIllGetField(line, 30), code, false);
        if (b.borrowDate.isValid()) b.brwStatus = 1;
        // Tested after the borrowing date so that a return outranks it: a line with both dates, or
        // with a return date alone, gives status 2.
        if (b.returnDate.isValid()) b.brwStatus = 2;
        auto q = cfMkQuery();
        q->setSql(QStringLiteral(
            "insert into tmp_ill_borrow (client_key, id, ill_code, len_lib_id, len_lib_name, rental_date, term_date,"
            " borrow_date, return_date, brw_status, valid_flg)"
            " values (:ck, :id, :code, :len, :lenname, :rental, :term, :brw, :ret, :st, 1)"));
        q->bind(QStringLiteral("ck"), mClientKey);
        q->bind(QStringLiteral("id"), b.id);
        q->bind(QStringLiteral("code"), code);
        q->bind(QStringLiteral("len"), cfIllGetField(line, 3));
        q->bind(QStringLiteral("lenname"), cfIllGetField(line, 4));
        illBindDate(*q, QStringLiteral("rental"), rental);
        illBindDate(*q, QStringLiteral("term"), term);
        illBindDate(*q, QStringLiteral("brw"), b.borrowDate);
        illBindDate(*q, QStringLiteral("ret"), b.returnDate);
        q->bind(QStringLiteral("st"), b.brwStatus);
        q->exec();
        it = mBorrows.insert(code, {b, 0});
    }
    // A reference into mBorrows, valid as long as nothing is inserted into the map below this
    // point.
    const TIllWorkBorrow& b = it->first;
    TIllWorkBorrowBook book;
    book.detailNo = ++it->second;
    const QString accn = cfIllGetField(line, 7);
    // A number whose length differs from the library's accession-number length gets 3. With a
    // length of 8, "00012345" gives 1 and "12345" gives 3. kIllBorrowedRows later selects 1 or
    // null, so books marked 3 are never matched with the catalogue or re-created.
    const int fit = accn.size() != mAccnsize ? 3 : 1;
    if (b.brwStatus == 1) {
        book.brwRead = fit;
    } else if (b.brwStatus == 2) {
        book.brwRead = fit;
        book.retRead = cfIllGetField(line, 26).isEmpty() ? 1 : 2;
    }
    book.bookDetail = cfMakeIllBookDetail(book.detailNo, code, illBookFields(line));
    auto q = cfMkQuery();
    q->setSql(QStringLiteral(
        "insert into tmp_ill_borrow_book (client_key, id, detailno, accn, barcode, title, seikyu, book_detail, brw_read,"
        " ret_read) values (:ck, :id, :no, :accn, :bar, :title, :seikyu, :detail, :brw, :ret)"));
    q->bind(QStringLiteral("ck"), mClientKey);
    q->bind(QStringLiteral("id"), b.id);
    q->bind(QStringLiteral("no"), book.detailNo);
    q->bind(QStringLiteral("accn"), accn);
    q->bind(QStringLiteral("bar"), cfIllGetField(line, 8));
    // The title is cut to 50 characters and seikyu to 8 for these two columns; the uncut texts
    // remain in book_detail, which holds fields 12 and 25 whole.
    q->bind(QStringLiteral("title"), cfIllGetField(line, 12).left(50));
    q->bind(QStringLiteral("seikyu"), cfIllGetField(line, 25).left(8));
    q->bind(QStringLiteral("detail"), book.bookDetail);
    q->bind(QStringLiteral("brw"), book.brwRead);
    q->bind(QStringLiteral("ret"), book.retRead);
    q->exec();
    // The cause is already logged where it happened. TIllSilentFail is not a std::exception, so it
    // passes the general handler in cfIllDataRestore and reaches its own, which rolls back without
    // a message.
    if (!cfAddIllRestoreBorrowLog(b, book, logId)) throw TIllSilentFail();
}

// The safety backup before a restore from the inter-library-loan screen; false when it
// was not made (said, except when the work folder or the server drop failed).
bool illSafetyBackup(QWidget* form, TfWaitMes* wait) {
    const QString work = cfGetTmpDbDataIoDir();
    if (!QDir(work).exists()) return false;
    // Removes the work folder on every way out of the function, early returns and exceptions
    // included. It is created after the existence check, so a missing folder is not touched.
    struct TIllWorkGone {
        QString path;
        ~TIllWorkGone() { cpDeleteDirectory(path); }
    } gone{work};
    illRestoreText(wait, QStringLiteral("バックアップ処理中"));
    // The time makes the name sortable: a backup begun on 1 May 2024 at 09:30:05 is called
    // BoklaV7R1_20240501093005.
    const QString name =
        QStringLiteral("BoklaV7R1_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    try {
        // CASCADE also drops the foreign tables and user mappings that hang on this server entry.
        // If the drop fails, the backup is not attempted.
        cpExecuteSQL(QStringLiteral("DROP SERVER IF EXISTS sv_toshotmp CASCADE;"));
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return false;
    }
    cpPurgeHistory();
    QString error;
    // A result of 1 is the one success. 0 is told as information, and anything else as an error,
    // with the text the backup supplied or, when that is empty, a general one.
    switch (cfDataBaseBackup(form, cfGetUserDataPath() + QStringLiteral("ILLResBackup/"), name, false, wait, error)) {
    case 1:
        return true;
    case 0:
        cfMsgBox(form, QStringLiteral("I"), QStringLiteral("00146"), mtInformation, mbOK, QString());
        return false;
    default:
        illRestoreError(form, error.isEmpty() ? kIllBackupFailed : error);
        return false;
    }
}

// Callable from any failure path, even before the transaction has begun or after it was already
// rolled back. Its own failure is logged and swallowed, so the caller can still show its message
// and return false.
void illRollback() {
    try {
        if (pconMain->inTransaction()) pconMain->rollback();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
}

// A book of a work lending or borrowing with what its copy is matched against.
struct TIllBookRow {
    int id = 0, detailNo = 0;
    QString accn, barcode, detail, partner;
    QDate term, ret;
};

// Reads the whole result into memory before the caller acts on it, since the callers' loops update
// tables the select reads. The sql must bind :ck and return every column named below, partner
// included; a null date comes back as an invalid QDate.
std::vector<TIllBookRow> illBookRows(const QString& ck, const QString& sql) {
    std::vector<TIllBookRow> out;
    auto r = cfMkQuery();
    r->setSql(sql);
    r->bind(QStringLiteral("ck"), ck);
    for (r->open(); !r->eof(); r->next())
        out.push_back({r->i32(QStringLiteral("id")), r->i32(QStringLiteral("detailno")), r->str(QStringLiteral("accn")),
                       r->str(QStringLiteral("barcode")), r->str(QStringLiteral("book_detail")),
                       r->str(QStringLiteral("partner")), r->value(QStringLiteral("term_date")).toDate(),
                       r->value(QStringLiteral("return_date")).toDate()});
    return out;
}

// The library's copy of a book's number, locked: what every writer of its marks holds first.
struct TIllLocal {
    bool found = false;
    QVariant illFlg;
    QString libId, barcode;
    // The copy borrowed from this borrowing's lender under the book's barcode.
    bool borrowedAs(const TIllBookRow& b) const {
        // All conditions must hold together. A copy with the same number but no mark, another
        // flag, another lender or another barcode is a different book and must not be altered on
        // behalf of this borrowing.
        return found && !illFlg.isNull() && illFlg.toInt() == 2 && libId == b.partner && barcode == b.barcode;
    }
};

// Needs an open transaction, because the row lock lasts until that ends. When there is no such
// copy, found stays false and nothing is locked.
TIllLocal illLocalCopy(const QString& accn) {
    TIllLocal l;
    auto r = cfMkQuery();
    r->setSql(
        QStringLiteral("select ill_flg, ill_lib_id, ill_barcode from book_local where lib_id = :lib and accn = :accn"
                       " for update"));
    r->bind(QStringLiteral("lib"), pstrLibCode);
    r->bind(QStringLiteral("accn"), accn);
    r->open();
    if (r->eof()) return l;
    l.found = true;
    l.illFlg = r->value(QStringLiteral("ill_flg"));
    l.libId = r->str(QStringLiteral("ill_lib_id"));
    l.barcode = r->str(QStringLiteral("ill_barcode"));
    return l;
}

// A copy that should be here re-created; false (rolled back, told) when it could not be.
bool illRecreateCopy(QWidget* form, int kind, const QString& olcode, const TIllBookRow& b) {
    // kind is 1 for a lent copy and 2 for a borrowed one. An exception is logged and handled like
    // a plain false. The rollback undoes the whole restore, not just this copy, so a caller must
    // stop at once and write nothing more.
    bool ok = false;
    try {
        ok = cfIllRestoreBook(kind, olcode, b.detail, b.term);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
    if (!ok) {
        illRollback();
        illRestoreError(form, kIllAddFailed);
    }
    return ok;
}

// Dates a copy as sent back; an invalid date clears the column, which is how a copy that is still
// here is recorded.
void illSetReturnDate(const QString& accn, const QDate& d) {
    auto u = cfMkQuery();
    u->setSql(QStringLiteral(
        "update book_local set ill_return_date = :d, updtime = now() where lib_id = :lib and accn = :accn"));
    illBindDate(*u, QStringLiteral("d"), d);
    u->bind(QStringLiteral("lib"), pstrLibCode);
    u->bind(QStringLiteral("accn"), accn);
    u->exec();
}

// Changes the work row, not the catalogue. The 2 reaches ill_borrow_book when step 7 copies the
// work tables.
void illMarkNotMatched(const QString& ck, const TIllBookRow& b) {
    auto u = cfMkQuery();
    u->setSql(QStringLiteral(
        "update tmp_ill_borrow_book set brw_read = 2 where client_key = :ck and id = :id and detailno = :no"));
    u->bind(QStringLiteral("ck"), ck);
    u->bind(QStringLiteral("id"), b.id);
    u->bind(QStringLiteral("no"), b.detailNo);
    u->exec();
}

// Steps 1 and 2: every lent mark cleared; lendings and borrowings taken off the list here stay off.
void illClearMarksKeepRemovals(const QString& ck) {
    // Must come before step 3, which marks copies whose ill_flg is null: a copy still carrying its
    // old 1 would be passed over and keep its former borrower and term.
    auto q = cfMkQuery();
    q->execSql(QStringLiteral("update book_local set ill_flg = null, ill_lib_id = null, ill_lib_name = null,"
                              " ill_term_date = null, ill_barcode = null, ill_return_date = null, updtime = now()"
                              " where ill_flg = 1"));
    // Reads valid_flg from the present shared tables, matched by ILL code because the ids are new.
    // It therefore has to run before step 7 empties them.
    for (const char* t : {"lend", "borrow"}) {
        q->setSql(QStringLiteral("update tmp_ill_%1 w set valid_flg = 0 where w.client_key = :ck and exists"
                                 " (select 1 from ill_%1 l where l.valid_flg = 0 and l.ill_code = w.ill_code)")
                      .arg(QLatin1String(t)));
        q->bind(QStringLiteral("ck"), ck);
        q->exec();
    }
}

// Step 3: lent copies get their mark back, or are re-created.
bool illRestoreLentCopies(QWidget* form, const QString& olcode, const QString& ck) {
    // Covers lendings still out or returned but not inspected. The highest work id comes first,
    // and a copy already marked is left alone, so the latest lending wins: if lendings 4 and 9
    // both hold a copy, 9 marks it and 4 then finds ill_flg set.
    for (
        const TIllBookRow& b : illBookRows(
            ck,
            QStringLiteral(
                "select l.id, b.detailno, b.accn, b.barcode, b.book_detail, '' as partner, l.term_date, l.return_date"
                " from tmp_ill_lend l join tmp_ill_lend_book b on b.client_key = l.client_key and b.id = l.id"
                " where l.client_key = :ck and l.len_status in (1, 2) and l.valid_flg = 1 order by l.id desc, b.detailno"))) {
        const TIllLocal l = illLocalCopy(b.accn);
        if (!l.found) {
            if (!illRecreateCopy(form, 1, olcode, b)) return false;
        } else if (l.illFlg.isNull()) {
            auto u = cfMkQuery();
            u->setSql(
                QStringLiteral("update book_local set ill_flg = 1, ill_lib_id = :id, ill_lib_name = :name,"
                               " ill_term_date = :term, ill_barcode = :bar, ill_return_date = null, updtime = :now"
                               " where lib_id = :lib and accn = :accn"));
            u->bind(QStringLiteral("id"), cfIllGetField(b.detail, 4));
            u->bind(QStringLiteral("name"), cfIllGetField(b.detail, 5));
            illBindDate(*u, QStringLiteral("term"), b.term);
            u->bind(QStringLiteral("bar"), cfIllGetField(b.detail, 7));
            u->bind(QStringLiteral("now"), QDateTime::currentDateTime());
            u->bind(QStringLiteral("lib"), pstrLibCode);
            u->bind(QStringLiteral("accn"), b.accn);
            u->exec();
        }
    }
    return true;
}

// %1 takes the condition on the borrowing's status. Books whose number had the wrong length
// (brw_read 3) are left out here.
const QString kIllBorrowedRows = QStringLiteral(
    "select w.id, b.detailno, b.accn, b.barcode, b.book_detail, w.len_lib_id as partner, w.term_date, w.return_date"
    " from tmp_ill_borrow w join tmp_ill_borrow_book b on b.client_key = w.client_key and b.id = w.id"
    " where w.client_key = :ck and %1 and (b.brw_read = 1 or b.brw_read is null) order by w.id, b.detailno");

// Steps 5 and 6: copies of borrowings sent back dated back; copies of borrowings here
// re-created or kept; a book whose copy is another's marked as not matched.
bool illRestoreBorrowedCopies(QWidget* form, const QString& olcode, const QString& ck) {
    // Returned borrowings go first. If the same book came twice from one lender, once returned and
    // once still here, this loop dates the copy and the next one clears the date again; in the
    // opposite order it would end up as returned. A copy that no longer exists is not re-created
    // here, and its book is marked instead.
    for (const TIllBookRow& b : illBookRows(ck, kIllBorrowedRows.arg(QStringLiteral("w.brw_status = 2")))) {
        if (illLocalCopy(b.accn).borrowedAs(b))
            illSetReturnDate(b.accn, b.ret);
        else
            illMarkNotMatched(ck, b);
    }
    for (const TIllBookRow& b :
         illBookRows(ck, kIllBorrowedRows.arg(QStringLiteral("w.brw_status = 1 and w.valid_flg = 1")))) {
        // Three outcomes: no copy of that number, so one is made; the copy of this very borrowing,
        // so it stays and loses any return date; or a copy that belongs to something else, which
        // is left untouched while the work row is marked 2.
        const TIllLocal l = illLocalCopy(b.accn);
        if (!l.found) {
            if (!illRecreateCopy(form, 2, olcode, b)) return false;
        } else if (l.borrowedAs(b)) {
            illSetReturnDate(b.accn, QDate());
        } else {
            illMarkNotMatched(ck, b);
        }
    }
    return true;
}

// Step 7: the shared tables emptied and filled with this workstation's work rows.
void illCopyWorkRows(const QString& ck) {
    auto q = cfMkQuery();
    // TRUNCATE is transactional in PostgreSQL, so a later rollback brings the old rows back. It
    // also locks the tables against other users until the transaction ends.
    q->execSql(
        QStringLiteral("truncate table ill_lend, ill_lend_book, ill_borrow, ill_borrow_book, ill_borrow_book_log"));
    // One column list serves both the insert and the select, so a column to be carried over must
    // exist under the same name in both tables and be added here. client_key is not carried over,
    // nor is the log's updtime.
    const struct {
        const char* table;
        const char* columns;
    } copies[] = {
        {"ill_lend",
         "id, ill_code, brw_lib_id, brw_lib_name, ins_date, rental_date, term_date, return_date, inspect_date,"
         " len_status, valid_flg"},
        {"ill_lend_book", "id, detailno, accn, barcode, book_detail, ret_read"},
        {"ill_borrow", "id, ill_code, len_lib_id, len_lib_name, rental_date, term_date, borrow_date, return_date,"
                       " brw_status, valid_flg"},
        {"ill_borrow_book", "id, detailno, accn, barcode, title, seikyu, book_detail, brw_read, ret_read"},
        {"ill_borrow_book_log", "id, ill_code, detailno, book_detail, inp_kbn, ret_kbn, inspect_time, accept_time,"
                                " inspect_ret_time, return_time"},
    };
    for (const auto& c : copies) {
        q->setSql(QStringLiteral("insert into %1 (%2) select %2 from tmp_%1 where client_key = :ck")
                      .arg(QLatin1String(c.table), QLatin1String(c.columns)));
        q->bind(QStringLiteral("ck"), ck);
        q->exec();
    }
}

// Steps 1 to 7 of the rebuild; false after the message of a copy that could not be made.
bool illRebuild(QWidget* form, const QString& olcode) {
    // Expects the caller's transaction to be open and the work tables complete. The order is
    // fixed: marks are cleared before they are set again, and the shared tables are emptied last
    // because step 2 still reads them. On false the rollback has already been done.
    const QString ck = cfGetClientKey();
    illClearMarksKeepRemovals(ck);
    if (!illRestoreLentCopies(form, olcode, ck)) return false;
    if (!illRestoreBorrowedCopies(form, olcode, ck)) return false;
    illCopyWorkRows(ck);
    return true;
}

}  // namespace

// Joins 26 parts with tabs: number and code, six row fields, the length of the sixth, then the
// other seventeen. A sixth field "4901234" is followed by 7. value() gives an empty text for an
// index past the end, so a short list still yields 26 parts.
QString cfMakeIllBookDetail(int detailNo, const QString& illCode, const QStringList& rowFields) {
    QStringList out = {QString::number(detailNo), illCode};
    for (int i = 0; i < 6; ++i) out << rowFields.value(i);
    out << QString::number(rowFields.value(5).size());
    for (int i = 6; i < 23; ++i) out << rowFields.value(i);
    return out.join(QLatin1Char('\t'));
}

// Writes the log a borrowing would have gathered by its present status. Status 1 with a borrowing
// date of 2024/04/10 gives that day's start as both inspect_time and accept_time and leaves the
// return columns null; status 2 fills those too. It returns false instead of throwing, and the
// caller must then roll back, as PostgreSQL refuses further statements in a transaction after an
// error.
bool cfAddIllRestoreBorrowLog(const TIllWorkBorrow& borrow, const TIllWorkBorrowBook& book, int& logId) {
    try {
        auto q = cfMkQuery();
        q->setSql(QStringLiteral(
            "insert into tmp_ill_borrow_book_log (client_key, id, ill_code, detailno, book_detail, inp_kbn, ret_kbn,"
            " inspect_time, accept_time, inspect_ret_time, return_time, updtime)"
            " values (:ck, :id, :code, :no, :detail, :inp, :ret, :acc, :acc, :back, :back, now())"));
        q->bind(QStringLiteral("ck"), cfGetClientKey());
        q->bind(QStringLiteral("id"), logId + 1);
        q->bind(QStringLiteral("code"), borrow.illCode);
        q->bind(QStringLiteral("no"), book.detailNo);
        q->bind(QStringLiteral("detail"), book.bookDetail);
        if (borrow.brwStatus > 0 && borrow.borrowDate.isValid()) {
            q->bind(QStringLiteral("acc"), borrow.borrowDate.startOfDay());
        } else {
            q->bindNull(QStringLiteral("acc"), QMetaType::QDateTime);
        }
        // Tested apart from the date: a borrowing that has a return date but no borrowing date has
        // null times here and still keeps its inp_kbn.
        if (borrow.brwStatus > 0)
            q->bind(QStringLiteral("inp"), book.brwRead);
        else
            q->bindNull(QStringLiteral("inp"), QMetaType::Int);
        if (borrow.brwStatus > 1 && borrow.returnDate.isValid()) {
            q->bind(QStringLiteral("back"), borrow.returnDate.startOfDay());
        } else {
            q->bindNull(QStringLiteral("back"), QMetaType::QDateTime);
        }
        if (borrow.brwStatus > 1)
            q->bind(QStringLiteral("ret"), book.retRead);
        else
            q->bindNull(QStringLiteral("ret"), QMetaType::Int);
        q->exec();
        // Advanced after the insert has succeeded, so a failed row uses up no number.
        ++logId;
        return true;
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return false;
    }
}

// Lendings, borrowings or lent marks that a rebuild from nothing would lose.
static bool illLocalDataExists() {
    // Asked when the server reports no history on the first page. One lending, one borrowing or
    // one marked copy of this library is enough to make the restore refuse.
    auto q = cfMkQuery();
    q->setSql(
        QStringLiteral("select exists (select 1 from ill_lend) or exists (select 1 from ill_borrow)"
                       " or exists (select 1 from book_local where lib_id = :lib and ill_flg in (1, 2, 3)) as found"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    return q->value(QStringLiteral("found")).toBool();
}

bool cfIllDataRestore(QWidget* form, TfWaitMes* wait, const TIllSettings& s, int accnsize, const QString& libId,
                      bool backupFirst) {
    Q_UNUSED(libId);
    if (backupFirst && !illSafetyBackup(form, wait)) return false;
    illRestoreText(wait, kIllFetching);
    illRestorePause();
    try {
        // An exception from here arrives at the handlers below with no transaction begun, a case
        // illRollback checks for.
        for (const QString& t : kIllWorkTables) cpDeleteTmp(t);
        pconMain->beginTransaction();
        // One rebuild of the shared tables at a time, whichever workstation starts it.
        cpExecuteSQL(QStringLiteral("select pg_advisory_xact_lock(13103)"));
        // Lives across all pages, so a lending whose books are split between two pages keeps its
        // id and its detail numbering.
        TIllRestoreRun run(accnsize);
        int start = 0, total = 0, processed = 0;
        bool firstPage = true;
        for (;;) {
            TIllRetRestoreData page;
            bool nothingMore = false, ok = false;
            for (int attempt = 0; attempt < 3 && !ok && !nothingMore; ++attempt) {
                cfIllRestoreData(s, start, page);
                ok = cfIllStatusOk(page.strRetStatus);
                // These two codes are treated as the end of the history and not as a failure, so
                // they are not tried again. On a later page they just end the loop, and the count
                // check below decides whether the download was complete.
                nothingMore = page.strRetStatus.compare(QLatin1String("e12"), Qt::CaseInsensitive) == 0 ||
                              page.strRetStatus.compare(QLatin1String("e14"), Qt::CaseInsensitive) == 0;
            }
            if (nothingMore) {
                // A server that lost the history must not wipe what this school still has.
                if (firstPage && illLocalDataExists()) {
                    cpSetSysErrLog2(nullptr, QStringLiteral("ill restore: no history at the server (") +
                                                 page.strRetStatus + QStringLiteral(") while local data exists"));
                    illRollback();
                    illRestoreError(form, cfGetMsg(QStringLiteral("I"), QStringLiteral("00682")));
                    return false;
                }
                // With no history and nothing held locally, total and processed are both 0, so the
                // check below passes and the rebuild runs on empty work tables.
                break;
            }
            if (!ok) {
                // Rolled back before the message is shown, so the locks are not held while the
                // dialog waits for an answer.
                illRollback();
                illRestoreError(form, cfIllErrMessage(page.strRetStatus, page.strRetMessage));
                return false;
            }
            // The count of the first page stands for the whole history: a total of 250 may arrive
            // as pages of 100, 100 and 50 lines.
            if (firstPage) total = page.intCount;
            firstPage = false;
            for (qsizetype i = 0; i < page.sltData.size(); ++i) {
                run.row(page.sltData.at(i));
                ++processed;
                if (wait) wait->pSetCount(start + int(i), total, kIllFetching);
            }
            if (page.strRetNextNo.compare(QLatin1String("end"), Qt::CaseInsensitive) == 0) break;
            bool isNumber = false;
            // After a page asked for with start 200, "300" goes on from 300, while "200", "0" or a
            // text that is not a number ends the restore. toInt gives 0 for such a text.
            const int next = page.strRetNextNo.trimmed().toInt(&isNumber, 10);
            // A page must move on: the same start again would never end.
            if (!isNumber || next <= 0 || next <= start) {
                cpSetSysErrLog2(nullptr,
                                QStringLiteral("ill restore: next page number not usable: ") + page.strRetNextNo);
                illRollback();
                return false;
            }
            start = next;
        }
        // Compared before illRebuild, so an incomplete download never reaches book_local or the
        // shared tables.
        if (total != processed) {
            illRollback();
            illRestoreError(form, kIllCountMismatch);
            return false;
        }
        // The rollback and the message were already done where the copy failed.
        if (!illRebuild(form, s.pstrLicenseKey)) return false;
        pconMain->commit();
        return true;
    } catch (const TIllRowError& e) {
        // This handler has to stand before the one for std::exception, from which TIllRowError
        // derives; otherwise the text naming the code and the bad date would not be shown.
        cpSetSysErrLog(nullptr, e);
        illRollback();
        illRestoreError(form, kIllRestoreError + QLatin1Char('\n') + QString::fromStdString(e.what()));
        return false;
    } catch (const TIllSilentFail&) {
        // The work log row could not be written (logged where it failed).
        illRollback();
        return false;
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        illRollback();
        illRestoreError(form, kIllRestoreError);
        return false;
    }
}

// Goes on only when the server's school list contains this school's key. Three unanswered searches
// count as not registered, and in that case the function returns false without a message. The
// restore is then run without a backup of its own.
bool cfIllRestoreAfterDbRestore(QWidget* owner, TfWaitMes* wait, const QString& libId) {
    const TIllSettings s = cfGetIllSettings();
    db::Table& lib = cfGetM_Library(true);
    const int accnsize = lib.eof() ? 0 : lib.i32(QStringLiteral("accnsize"));
    bool registered = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        TIllRetSchool schools;
        cfIllSchoolSearch(s, QString(), schools);
        if (!cfIllStatusOk(schools.strRetStatus)) continue;
        registered = schools.sltSCode.contains(s.pstrLicenseKey);
        break;
    }
    // The key is tested for being empty as well, so an empty entry in the school list cannot pass
    // for a registration.
    if (!registered || s.pstrLicenseKey.isEmpty()) return false;
    illRestoreText(wait, QStringLiteral("相互貸借データリストア実行中"));
    illRestorePause();
    return cfIllDataRestore(owner, wait, s, accnsize, libId, false);
}

}  // namespace bokla
