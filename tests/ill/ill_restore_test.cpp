/*
 * Rebuilds a school's lending and borrowing tables from history lines that a fake server delivers
 * page by page, and checks the result in the database. A test typically sets up a library, gives
 * the server its lines, runs the restore and then compares the tables, the recorded message boxes
 * and the requests the server saw. A good run groups lines of one code into one lending or
 * borrowing, and marks or re-creates copies that are still out. A failed run must leave the tables
 * as they were and no transaction open.
 */
#include <gtest/gtest.h>

#include "foundation/MsgBox.h"
#include "ill/FuncIll.h"
#include "ill/IllDataRestore.h"
#include "tests/admin/BackupSupport.h"
#include "tests/ill/IllTest.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using test::HistRow;
using test::scalar;

namespace {

using Fake = fakes::IllServerFake;

// One text with the checksum of each inter-library table and of the two book tables. Equal texts
// before and after a run show that the run changed none of them.
QString illState() {
    const QMap<QString, QString> sums = test::tableSums(test::dbName());
    QString s;
    for (const QString& t : test::kIllTables + QStringList{QStringLiteral("book_local"), QStringLiteral("book")})
        s += t + QLatin1Char('=') + sums.value(t) + QLatin1Char(';');
    return s;
}

// The book lines as number:accession:ret_read in list order, such as 2:ZI000001:0. No lines at all
// give an empty text.
QString lendBooks() {
    return scalar(
               QStringLiteral("select string_agg(detailno || ':' || accn || ':' || ret_read, ',' order by id, detailno)"
                              " from ill_lend_book"))
        .toString();
}

}  // namespace

// Covers the three states a lent copy can be found in: present without its mark, present with it,
// and gone. All three lines share one code and must end up in one lending.
TEST(IllRestore, OneLendingWithThreeBooksMarksTheCopiesOrRecreatesThem) {
    test::IllLibrary lib;
    test::TestRows rows;
    const QString here = rows.addCopy();                 // still here, its mark lost
    const QString marked = rows.addCopy({.illFlg = 1});  // still marked
    Fake server("S001", "pw");
    // The number passed to line() comes back as the book's detailno, so the order here decides the
    // expected text below.
    server.addHistory(HistRow{.code = "S001-1", .accn = here.toUtf8()}.line(1));
    server.addHistory(HistRow{.code = "S001-1", .accn = "ZI000001", .barcode = "BZ1"}.line(2));
    server.addHistory(HistRow{.code = "S001-1", .accn = marked.toUtf8()}.line(3));
    test::MsgRecorder rec;
    ASSERT_TRUE(test::runIllRestore(server)) << rec.lastCode().toStdString();
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(scalar(QStringLiteral(
                         "select count(*) || ':' || max(len_status) || ':' || max(ill_code) || ':' || max(brw_lib_id)"
                         " from ill_lend"))
                  .toString(),
              QStringLiteral("1:1:S001-1:S002"));
    EXPECT_EQ(lendBooks(), QStringLiteral("1:%1:0,2:ZI000001:0,3:%2:0").arg(here, marked));
    // The book line of the lend-line form: field 6 the accession number, 8 the barcode length.
    const QString detail =
        scalar(QStringLiteral("select book_detail from ill_lend_book where detailno = 2")).toString();
    EXPECT_EQ(cfIllGetField(detail, 0), QStringLiteral("2"));
    EXPECT_EQ(cfIllGetField(detail, 1), QStringLiteral("S001-1"));
    EXPECT_EQ(cfIllGetField(detail, 6), QStringLiteral("ZI000001"));
    EXPECT_EQ(cfIllGetField(detail, 7), QStringLiteral("BZ1"));
    // BZ1 has three characters. The barcode differs from the accession number here, so a mix-up of
    // fields 6 and 7 would show.
    EXPECT_EQ(cfIllGetField(detail, 8), QStringLiteral("3"));
    EXPECT_EQ(cfIllGetField(detail, 11), QStringLiteral("相互貸借の本"));
    // Both copies must end up alike, whether the mark was lost or still there: flag 1 with the
    // partner's id, name and due date.
    for (const QString& accn : {here, marked}) {
        SCOPED_TRACE(accn.toStdString());
        EXPECT_EQ(
            scalar(QStringLiteral("select ill_flg || ':' || ill_lib_id || ':' || ill_lib_name || ':' || ill_term_date"
                                  " from book_local where lib_id = '001' and accn = '%1'")
                       .arg(accn))
                .toString(),
            QStringLiteral("1:S002:となり小学校:2026-04-30"));
    }
    // The missing copy: hidden, for loan, lent, with its book and authors.
    EXPECT_EQ(scalar(QStringLiteral(
                         "select ill_flg || ':' || open_flg || ':' || ren_id || ':' || ill_lib_id || ':' || ill_barcode"
                         " from book_local where accn = 'ZI000001'"))
                  .toString(),
              QStringLiteral("1:1:0:S002:BZ1"));
    // The copy had no book record either, so one is made from the history line and linked through
    // book_id.
    EXPECT_EQ(
        scalar(QStringLiteral("select b.title1 || ':' || b.edit_kind || ':' || b.isbn13 from book b join book_local l"
                              " on l.book_id = b.book_id where l.accn = 'ZI000001'"))
            .toString(),
        QStringLiteral("相互貸借の本:2:9784000000001"));
    // The authors become separate rows in their order. The second has a role, the first none,
    // which the query shows as a dash.
    EXPECT_EQ(
        scalar(QStringLiteral("select string_agg(seq || ':' || writer_name || ':' || coalesce(writerdiv_name, '-'), ','"
                              " order by seq) from book_writer w join book_local l on l.book_id = w.book_id"
                              " where l.accn = 'ZI000001'"))
            .toString(),
        QStringLiteral("1:山田太郎:-,2:佐藤花子:絵"));
    EXPECT_FALSE(pconMain->inTransaction());
}

// An empty history could mean a wrong account or lost server data, so the restore stops if
// anything local says otherwise. A single trace is enough: an open lending, a borrowing, or just a
// marked copy.
TEST(IllRestore, NoHistoryAtTheServerNeverWipesWhatTheSchoolStillHas) {
    struct Case {
        const char* name;
        QByteArray status;
        bool lending, borrowing, lentMark;
    } cases[] = {
        {"e14, an open lending and its mark", "e14", true, false, true},
        {"E12, a borrowing only", "E12", false, true, false},
        {"e14, a lent mark only", "e14", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::IllLibrary lib;
        test::TestRows rows;
        // In the third case this mark is the only trace, with both list tables empty, so looking
        // at the lists alone would not be enough.
        const QString lent = c.lentMark ? rows.addCopy({.illFlg = 1}) : rows.addCopy({});
        if (c.lending)
            test::exec(
                QStringLiteral("insert into ill_lend (id, ill_code, len_status, valid_flg) values (1, 'X', 1, 1);"
                               "insert into ill_lend_book (id, detailno, accn, ret_read) values (1, 1, '%1', 0)")
                    .arg(lent));
        if (c.borrowing)
            test::exec(
                QStringLiteral("insert into ill_borrow (id, ill_code, brw_status, valid_flg) values (1, 'Y', 1, 1);"
                               "insert into ill_borrow_book (id, detailno, brw_read, ret_read) values (1, 1, 1, 0);"
                               "insert into ill_borrow_book_log (id, ill_code, detailno) values (1, 'Y', 1)"));
        Fake server("S001", "pw");
        // The code counts as "no history" in either letter case: e14 and E12 lead to the same
        // message.
        server.setNoHistoryStatus(c.status);
        // Taken after the rows are in and before the run; earlier, it would differ through the
        // test's own inserts.
        const QString before = illState();
        test::MsgRecorder rec;
        EXPECT_FALSE(test::runIllRestore(server));
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls.front().kind + rec.calls.front().code, QStringLiteral("E00001"));
        EXPECT_EQ(rec.calls.front().text,
                  QStringLiteral("相互貸借サーバーに履歴データがありません。"
                                 "この学校の相互貸借データが残っているため、リストアを中止しました。"));
        EXPECT_EQ(illState(), before);
        EXPECT_FALSE(pconMain->inTransaction());
        // One request only: the status is an answer, not a failed connection, so it is not tried
        // again.
        EXPECT_EQ(server.count("restore.php"), 1);
    }
    // A school that never lent or borrowed anything: no history is simply nothing to rebuild.
    test::IllLibrary lib;
    Fake server("S001", "pw");
    server.setNoHistoryStatus("e14");
    test::MsgRecorder rec;
    EXPECT_TRUE(test::runIllRestore(server));
    EXPECT_TRUE(rec.calls.empty());
}

// Each case breaks the fetch or its data in another way and expects one message, the old lending
// untouched and no open transaction.
TEST(IllRestore, AFailedFetchChangesNothingAndSaysWhy) {
    struct Case {
        const char* name;
        int announced;  // -1: the real number
        int rows, pageSize;
        int failures;  // HTTP errors before the pages
        QByteArray badDue;
        QString text;  // empty: no message
    } cases[] = {
        {"ten announced, nine delivered in two pages", 10, 9, 5, 0, QByteArray(),
         QStringLiteral("相互貸借サーバーリストア件数とダウンロード件数が合いません。")},
        {"three failed tries", -1, 2, 5, 3, QByteArray(),
         QStringLiteral("正常に通信ができませんでした。インターネットに接続されているか確認してください。")},
        {"a row without a due date", -1, 2, 5, 0, QByteArray(""),
         QStringLiteral(
             "相互貸借リストアでエラーが発生しました。\n相互貸借履歴データの日付が正しくありません。（S001-9：）")},
        {"a row with a date that is none", -1, 2, 5, 0, QByteArray("2026/02/30"),
         QStringLiteral(
             "相互貸借リストアでエラーが発生しました。\n相互貸借履歴データの日付が正しくありません。（S001-9：2026/02/30）")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::IllLibrary lib;
        test::TestRows rows;
        const QString lent = rows.addCopy({.illFlg = 1});
        // The old lending and the marked copy are what a restore that clears the tables too early
        // would lose.
        test::exec(QStringLiteral("insert into ill_lend (id, ill_code, len_status, valid_flg) values (1, 'OLD', 1, 1);"
                                  "insert into ill_lend_book (id, detailno, accn, ret_read) values (1, 1, '%1', 0)")
                       .arg(lent));
        Fake server("S001", "pw");
        for (int i = 0; i < c.rows; ++i) {
            // The first line gets code S001-1 and later ones S001-9, so the messages that name
            // S001-9 prove that the faulty line itself is reported.
            HistRow r{.code = "S001-" + QByteArray::number(i < 1 ? 1 : 9), .accn = "ZI00010" + QByteArray::number(i)};
            // The null array in the first two cases keeps the row's normal due date, while the
            // empty but not null one replaces it with nothing. That is why the test asks isNull
            // and not isEmpty.
            if (i == c.rows - 1 && !c.badDue.isNull()) r.due = c.badDue;
            server.addHistory(r.line(i + 1));
        }
        // With 10 announced, 9 rows and pages of 5, the server sends 5 and 4 and then ends
        // properly. Only comparing the totals can reveal the missing row.
        server.setAnnouncedTotal(c.announced);
        server.setPageSize(c.pageSize);
        // Three errors use up all tries, so no page arrives at all.
        if (c.failures) server.queue(Fake::TMode::HttpError, c.failures);
        const QString before = illState();
        test::MsgRecorder rec;
        EXPECT_FALSE(test::runIllRestore(server));
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls.front().kind + rec.calls.front().code, QStringLiteral("E00001"));
        EXPECT_EQ(rec.calls.front().text, c.text);
        EXPECT_EQ(illState(), before);
        EXPECT_FALSE(pconMain->inTransaction());
    }
}

// Five lines in pages of two take three requests. The end word must be recognised in any letter
// case, or the last page would be taken to announce another one.
TEST(IllRestore, PagesFollowNextUntilEndInAnyLetterCase) {
    for (const QByteArray end : {QByteArray("END"), QByteArray("end"), QByteArray("End")}) {
        SCOPED_TRACE(end.toStdString());
        test::IllLibrary lib;
        Fake server("S001", "pw");
        // i / 2 + 1 gives the codes 1, 1, 2, 2, 3, so lending 2 falls wholly on the second page
        // and three lendings come out of five lines. Returned and inspected makes each of them
        // status 3.
        for (int i = 0; i < 5; ++i)
            server.addHistory(HistRow{.code = "S001-" + QByteArray::number(i / 2 + 1),
                                      .accn = "ZI00020" + QByteArray::number(i),
                                      .returned = "2026/04/20",
                                      .inspected = "2026/04/21"}
                                  .line(i + 1));
        server.setPageSize(2);
        server.setEndWord(end);
        test::MsgRecorder rec;
        ASSERT_TRUE(test::runIllRestore(server));
        EXPECT_EQ(server.count("restore.php"), 3);
        const auto seen = server.seen();
        // The first request carries no start; the later ones pass on the position the server
        // named, 2 and then 4.
        EXPECT_FALSE(seen[0].has("start"));
        EXPECT_EQ(seen[1].field("start"), QByteArray("2"));
        EXPECT_EQ(seen[2].field("start"), QByteArray("4"));
        EXPECT_EQ(scalar(QStringLiteral("select string_agg(id || ':' || ill_code || ':' || len_status, ',' order by id)"
                                        " from ill_lend"))
                      .toString(),
                  QStringLiteral("1:S001-1:3,2:S001-2:3,3:S001-3:3"));
        // Completed lendings re-create nothing.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local where accn like 'ZI0002%'")).toInt(), 0);
    }
}

// Guards against a fetch that runs in circles. The restore gives up without a box and writes
// nothing, not even the lines that had arrived.
TEST(IllRestore, ANextNumberThatDoesNotMoveOnEndsTheRestoreSilently) {
    test::IllLibrary lib;
    Fake server("S001", "pw");
    server.addHistory(HistRow{.code = "S001-1", .accn = "ZI000301"}.line());
    server.addHistory(HistRow{.code = "S001-1", .accn = "ZI000302"}.line());
    server.setPageSize(1);
    // In place of the end word the last page names 0 as the next position, which lies behind what
    // has already been read.
    server.setEndWord("0");
    test::MsgRecorder rec;
    EXPECT_FALSE(test::runIllRestore(server));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ill_lend")).toInt(), 0);
}

// Sees the school from the other side: it is the borrower, S009 the lender. A book gets a hidden
// local copy only if the borrowing is still open and its number fits and is free.
TEST(IllRestore, BorrowedBooksAreMatchedRecreatedOrMarkedAsNotFit) {
    test::IllLibrary lib;
    test::TestRows rows;
    const QString ownSameNumber = rows.addCopy();  // an own copy under a borrowed book's number
    Fake server("S001", "pw");
    // A line of kind B with the two schools the other way round from the lending tests. For a
    // borrowing the inspected date is the day of acceptance, not of a return.
    auto borrowed = [](const QByteArray& code, const QByteArray& accn) {
        HistRow r{.kind = "B",
                  .code = code,
                  .accn = accn,
                  .lender = "S009",
                  .lenderName = "むこう小学校",
                  .borrower = "S001",
                  .borrowerName = "ボクラ小学校"};
        r.inspected = "2026/04/02";  // accepted here
        return r;
    };
    server.addHistory(borrowed("S009-1", "ZI000401").line(1));              // fits: re-created
    server.addHistory(borrowed("S009-1", "ZI41").line(2));                  // wrong length
    server.addHistory(borrowed("S009-1", ownSameNumber.toUtf8()).line(3));  // not ours to match
    HistRow back = borrowed("S009-2", "ZI000402");
    // This borrowing has gone back, and its book was reported missing: the list gets status 2 and
    // the book ret_read 2.
    back.returned = "2026/04/25";
    back.missing = "不明";
    server.addHistory(back.line(4));
    test::MsgRecorder rec;
    ASSERT_TRUE(test::runIllRestore(server)) << rec.lastCode().toStdString();
    EXPECT_EQ(
        scalar(QStringLiteral("select string_agg(id || ':' || ill_code || ':' || brw_status || ':' || len_lib_id, ','"
                              " order by id) from ill_borrow"))
            .toString(),
        QStringLiteral("1:S009-1:1:S009,2:S009-2:2:S009"));
    // brw_read tells how a number was matched: 1 has its borrowed copy, 3 has the wrong length
    // (four characters against eight), 2 has no borrowed copy. The last covers both the number
    // held by an own copy and the returned book, for which none is made. The log further down
    // keeps only 1 and 3, so those with 2 appear there as 1.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(id || '.' || detailno || ':' || brw_read || ':' || ret_read, ','"
                                    " order by id, detailno) from ill_borrow_book"))
                  .toString(),
              QStringLiteral("1.1:1:0,1.2:3:0,1.3:2:0,2.1:2:2"));
    EXPECT_EQ(scalar(QStringLiteral("select ill_flg || ':' || ill_lib_id || ':' || ill_barcode || ':' || open_flg"
                                    " from book_local where accn = 'ZI000401'"))
                  .toString(),
              QStringLiteral("2:S009:ZI000401:1"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local where accn in ('ZI41', 'ZI000402')")).toInt(), 0);
    // The own copy keeps a null flag. Marking it by its number alone would turn the school's own
    // book into a borrowed one.
    EXPECT_TRUE(scalar(QStringLiteral("select ill_flg from book_local where accn = '%1'").arg(ownSameNumber)).isNull());
    // One log row per book, stamped with the steps the borrowing has taken.
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "select string_agg(id || ':' || ill_code || '.' || detailno || ':' || coalesce(inp_kbn::text, '-')"
                   " || ':' || coalesce(ret_kbn::text, '-') || ':' || coalesce(accept_time::date::text, '-')"
                   " || ':' || coalesce(return_time::date::text, '-'), ',' order by id) from ill_borrow_book_log"))
            .toString(),
        QStringLiteral("1:S009-1.1:1:-:2026-04-02:-,2:S009-1.2:3:-:2026-04-02:-,3:S009-1.3:1:-:2026-04-02:-,"
                       "4:S009-2.1:1:2:2026-04-02:2026-04-25"));
}

// The server knows nothing of valid_flg, so lists a user took off must be recognised by their code
// before the tables are rebuilt.
TEST(IllRestore, ListsTakenOffLocallyStayOff) {
    test::IllLibrary lib;
    test::exec(
        QStringLiteral("insert into ill_lend (id, ill_code, len_status, valid_flg) values (7, 'S001-5', 3, 0);"
                       "insert into ill_borrow (id, ill_code, brw_status, valid_flg) values (4, 'S009-5', 2, 0)"));
    Fake server("S001", "pw");
    server.addHistory(
        HistRow{.code = "S001-5", .accn = "ZI000501", .returned = "2026/04/20", .inspected = "2026/04/21"}.line(1));
    // A code the school did not have before, to show that such a list comes in as valid.
    server.addHistory(
        HistRow{.code = "S001-6", .accn = "ZI000502", .returned = "2026/04/20", .inspected = "2026/04/21"}.line(2));
    // Accepted on the 10th and returned on the 20th: for a borrowing the inspected date comes
    // before the return.
    server.addHistory(HistRow{.kind = "B",
                              .code = "S009-5",
                              .accn = "ZI000503",
                              .lender = "S009",
                              .returned = "2026/04/20",
                              .inspected = "2026/04/10"}
                          .line(3));
    test::MsgRecorder rec;
    ASSERT_TRUE(test::runIllRestore(server));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(ill_code || ':' || valid_flg, ',' order by id) from ill_lend"))
                  .toString(),
              QStringLiteral("S001-5:0,S001-6:1"));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(ill_code || ':' || valid_flg, ',' order by id) from ill_borrow"))
                  .toString(),
              QStringLiteral("S009-5:0"));
}

// The mark has three states in two columns: 1 with a date is running, 1 without a date is due,
// both null is idle.
TEST(IllRestore, TheMarkGoesRunningDueAndIdle) {
    test::IllLibrary lib;
    auto mark = [] {
        return scalar(QStringLiteral("select coalesce(smallint_5::text, '-') || ':' || (date_4 is null)"
                                     " from m_library_yobi where id = '001'"))
            .toString();
    };
    test::exec(QStringLiteral("update m_library_yobi set date_3 = now() where id = '001'"));
    cfSetIllRestoreLock(QStringLiteral("001"));
    EXPECT_EQ(mark(), QStringLiteral("1:false"));
    // False stands for a restore that did not succeed: the date goes, the 1 stays, and the restore
    // remains due. True below clears both.
    cfResetIllRestoreLock(QStringLiteral("001"), false);
    EXPECT_EQ(mark(), QStringLiteral("1:true"));
    cfResetIllRestoreLock(QStringLiteral("001"), true);
    EXPECT_EQ(mark(), QStringLiteral("-:true"));
}

// Calls the restore with its last argument true, which makes a backup before anything is changed.
TEST(IllRestore, TheScreensRestoreBacksTheDatabaseUpFirst) {
    test::IllLibrary lib;
    const QString folder = cfGetUserDataPath() + QStringLiteral("ILLResBackup");
    // Archives from earlier runs would spoil the count of exactly one below.
    QDir(folder).removeRecursively();
    Fake server("S001", "pw");
    server.addHistory(HistRow{.code = "S001-1", .accn = "ZI000601"}.line());
    test::MsgRecorder rec;
    ASSERT_TRUE(cfIllDataRestore(nullptr, nullptr,
                                 test::illAccountAt(server.url(), QStringLiteral("S001"), QStringLiteral("pw")), 8,
                                 QStringLiteral("001"), true))
        << test::texts(rec.calls).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("BoklaV7R1_*.kzp7")}, QDir::Files).size(), 1);
    // The working folder of the backup must be gone once the archive is written.
    EXPECT_FALSE(QDir(cfGetAppPath() + QStringLiteral("/tmpdbdataio")).exists());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ill_lend")).toInt(), 1);
}

// Drives the restore into an error on purpose, because the error log is where request data could
// end up.
TEST(IllRestore, ThePasswordStaysOutOfEveryLog) {
    test::IllLibrary lib;
    // Holds & and =, which would cut a form field short if they were sent unencoded. The fake
    // accepts the requests only if the whole text arrives.
    const QString secret = QStringLiteral("Sekret&pw=1");
    Fake server("S001", secret.toUtf8());
    server.addHistory(HistRow{.code = "S001-1", .accn = "ZI000701"}.line());
    // Month 13 does not exist, so the run fails. With one line per page this shows up on the
    // second page, after two requests that carried the password.
    server.addHistory(HistRow{.code = "S001-2", .accn = "ZI000702", .due = "2026/13/01"}.line());
    server.setPageSize(1);
    test::MsgRecorder rec;
    EXPECT_FALSE(cfIllDataRestore(nullptr, nullptr, test::illAccountAt(server.url(), QStringLiteral("S001"), secret), 8,
                                  QStringLiteral("001"), false));
    EXPECT_EQ(server.count("restore.php"), 2) << "the password went through whole";
    // There must be an entry at all, or the search for the password in the next check would pass
    // on an empty log.
    EXPECT_GT(scalar(QStringLiteral("select count(*) from syserr_log")).toInt(), 0);
    // Searches for the leading letters only: they look the same plain or URL-encoded, so both
    // forms would be found.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from syserr_log where strpos(naiyo, 'Sekret') > 0")).toInt(), 0);
    EXPECT_FALSE(test::readFile(cfLocalLogPath()).contains("Sekret"));
}
