// The 書誌テーブル import: archives made from a second library's database, read into the
// workstation's list and registered; hostile archives refused with the main database untouched.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "foundation/Func2.h"
#include "foundation/Func.h"
#include "foundation/Logs.h"
#include "foundation/PlayWave.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "foundation/TextConv.h"
#include "foundation/Scramble.h"
#include "foundation/NumDate.h"
#include "foundation/CheckDigit.h"
#include "foundation/Barcode.h"
#include "foundation/MasterList.h"
#include "foundation/ImeReading.h"
#include "foundation/WaitMes.h"
#include "holdings/BookTextInArchive.h"
#include "holdings/Holdings.h"
#include "shell/Main.h"
#include "shell/Navigation.h"
#include "shell/StartUpBackup.h"
#include "tests/admin/BackupSupport.h"
#include "tests/holdings/TextInTest.h"

using namespace bokla;

namespace {

// Appended to the hand-written dumps below so that they end as a complete pg_dump text does.
const QByteArray kTrailer = "\n--\n-- PostgreSQL database dump complete\n--\n";
const QStringList kAccns{QStringLiteral("91000001"), QStringLiteral("91000002"), QStringLiteral("91000003"),
                         QStringLiteral("91000004"), QStringLiteral("92000002")};

// Set once by SetUpTestSuite and dropped by TearDownTestSuite. The tests share it: peerArchive()
// rebuilds the "_io" copies in it and leaves the source tables as they were filled.
QString peerDb;

// What a refused archive must leave as it was: every table but the logs (and, when asked,
// but the work tables).
QString mainState(bool workTables = true) {
    // The result is one string of "table=checksum;" pairs. QMap iterates in key order, so two
    // calls give equal strings when the table names and sums are equal. Log tables stay out
    // because a refusal itself writes to syserr_log. Pass false where the list in tmp_book_tablein
    // may change, for example when a run sets its error flags.
    QString s;
    const QMap<QString, QString> sums = test::tableSums(test::dbName());
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        if (!it.key().endsWith(QLatin1String("_log")) && (workTables || !it.key().startsWith(QLatin1String("tmp_"))))
            s += it.key() + QLatin1Char('=') + it.value() + QLatin1Char(';');
    return s;
}

// A null or missing result becomes 0, so a lookup of book_id for an absent copy gives 0 and not an
// error. Comparisons of two lookups have to rule that out separately.
int count(const QString& sql) { return test::scalar(sql).toInt(); }

// The peer database is built once for the suite, while SetUp and TearDown prepare and clean the
// main database around each test. Tests may therefore leave registered copies behind as long as
// their numbers or names are covered by the deletes in TearDown.
class ArchiveImport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The second installation of the same school: two records, four copies, its masters.
        peerDb = test::makeDatabase(QStringLiteral("_peer"));
        // The four copies cover the cases the tests rely on. 91000001 and 91000002 share record 1,
        // 91000003 has record 2 and a present_id '09', and 91000004 points at record 99, which has
        // no row in book. Changing these rows changes the expected counts in nearly every test
        // below.
        test::execIn(
            peerDb,
            QStringLiteral(
                "truncate book, book_local, book_writer, book_keyword, book_item, book_contents, book_studylist, "
                "book_aboutwriter cascade; "
                "insert into book (book_id, title1, title2, title3, title1_yomi, edit_kind, price, writerlist) values "
                "(1, 'はらぺこあおむし', '', '', 'ハラペコアオムシ', 0, '1200', 'カール'), "
                "(2, 'ぐりとぐら', 'おきゃくさま', null, 'グリトグラ', 1, '900', 'なかがわ'); "
                "insert into book_writer (book_id, seq, writer_name) values (1, 1, 'カール'), (1, 2, 'もりひさし'), (2, 1, 'なかがわ'); "
                "insert into book_keyword (book_id, seq, keyword) values (1, 1, 'あおむし'); "
                "insert into m_estimate (lib_id, id, kind_name) values ('001', '01', '書誌取込PTA予算'); "
                "insert into m_possess (lib_id, id, kind_name) values ('001', '07', '書誌取込第二図書室'); "
                "insert into book_local (lib_id, accn, book_id, price, rece_date, class_mark, auth_mark, estimate_id, "
                "hon_possess_id, present_id) values "
                "('001', '91000001', 1, 1100, '2024-04-01', '913', 'ハ', '01', '07', null), "
                "('001', '91000002', 1, 1100, null, '913', 'ハ', '01', null, null), "
                "('001', '91000003', 2, 800, null, '913', 'ナ', null, null, '09'), "
                "('001', '91000004', 99, 500, null, '490', null, null, null, null)"));
    }
    // The work database is named after the test database with "tmp" at the end. It is looked up in
    // pg_database first, because a filtered run may not have created it.
    static void TearDownTestSuite() {
        test::dropDatabase(peerDb);
        const QString work = test::dbName() + QStringLiteral("tmp");
        if (test::scalarIn(QStringLiteral("postgres"),
                           QStringLiteral("select count(*) from pg_database where datname = '") + work +
                               QLatin1Char('\''))
                .toInt() > 0)
            test::dropDatabase(work);
    }
    void SetUp() override {
        // The archive password is written to the ini file before anything is packed or read.
        test::writeIni(QStringLiteral("[Archive]\nPassword=") + cfGetBackupPasswordStored() + QLatin1Char('\n'));
        test::linkTool(QStringLiteral("BoklaUnpack"));
        // The archives that should be accepted carry this code in m_library_io, so the comparison
        // of library codes passes for them.
        test::exec(QStringLiteral("update m_library set license_key = 'BK0001' where id = '001'"));
        // Highest record number before the test. Whatever lies above it was made by the test,
        // which is how both the expectations and TearDown recognise new records. An empty table
        // gives 0.
        maxBook = count(QStringLiteral("select coalesce(max(book_id), 0) from book"));
        QDir().mkpath(folder());
    }
    void TearDown() override {
        // New records are found by number and their child rows go first. Copies and masters are
        // found by the fixed accession numbers and the 書誌取込 prefix, so a test that uses another
        // number or name must add it here. The trigger exists after one test, hence "if exists".
        test::exec(
            QStringLiteral("delete from book_writer where book_id > %1; delete from book_keyword where book_id > %1; "
                           "delete from book where book_id > %1; delete from book_local where accn in "
                           "('91000001','91000002','91000003','91000004','92000002','92000004','92000009'); "
                           "delete from book_local where accn like '910009%'; "
                           "delete from m_estimate where kind_name like '書誌取込%'; "
                           "delete from m_possess where kind_name like '書誌取込%'; "
                           "delete from m_writerdiv where kind_name like '書誌取込%'; "
                           "drop trigger if exists archive_refuse on book_local; "
                           "update m_library set license_key = '' where id = '001'")
                .arg(maxBook));
        cpDeleteTmp(QStringLiteral("tmp_book_tablein"));
    }
    static QString folder() { return test::homeDir() + QStringLiteral("book-tables"); }

    // The peer's archive as its export writes it: its tables copied to the "_io" names.
    static QString peerArchive(const QString& licenseKey, const QString& name) {
        // The tables are dropped and copied afresh on each call, so one test can ask for archives
        // with different codes. "create table as" takes columns and rows but no keys or
        // constraints.
        QString sql;
        for (const char* t :
             {"book", "book_aboutwriter", "book_contents", "book_item", "book_keyword", "book_local", "book_studylist",
              "book_writer", "m_library", "m_estimate", "m_recept", "m_present", "m_possess"})
            sql += QStringLiteral("drop table if exists %1_io; create table %1_io as select * from %1; ")
                       .arg(QLatin1String(t));
        // The code is changed in the copy, so the peer's own m_library row stays as it is.
        sql += QStringLiteral("update m_library_io set license_key = '%1'").arg(licenseKey);
        test::execIn(peerDb, sql);
        // The backup helper writes the file under its own extension, and the import expects .bzp7.
        // An older file of that name is removed first because QFile::rename does not overwrite.
        const QString kzp = test::backupOf(peerDb, folder(), name);
        const QString bzp = QDir(folder()).filePath(name + QStringLiteral(".bzp7"));
        QFile::remove(bzp);
        QFile::rename(kzp, bzp);
        return bzp;
    }
    // Packs a dump text written by the test itself, for contents that the peer's export would not
    // produce.
    static QString handArchive(const QString& name, const QByteArray& dump) {
        return test::makeArchive(QDir(folder()).filePath(name + QStringLiteral(".bzp7")), name, dump,
                                 test::installationKey());
    }

    // Set anew by SetUp, since GoogleTest creates a new fixture object for each test.
    int maxBook = 0;
    // As a member it is built before SetUp and destroyed after TearDown, so the cleanup there
    // still runs with the test's globals.
    test::RestoreGlobals globals;
};

}  // namespace

// Follows the four copies through a whole round: read, one number changed, registered, then the
// same archive read and registered again on top of the result.
TEST_F(ArchiveImport, SameLibraryListedRegisteredAndReadAgain) {
    // The archive's code differs from ours in letter case only.
    const QString archive = peerArchive(QStringLiteral("bk0001"), QStringLiteral("same"));
    ASSERT_TRUE(QFileInfo::exists(archive));
    // Collects the message boxes. An empty list later proves that the read and the run finished
    // without a message.
    test::MsgRecorder rec;
    TBookTableImport imp;
    ASSERT_TRUE(imp.fReadBookTable(archive));
    EXPECT_TRUE(rec.calls.empty()) << rec.lastCode().toStdString();
    const QString ck = cfGetClientKey();
    // Reads one column of a listed row as text. Null becomes '<null>', so the table below can tell
    // a missing value from an empty one.
    auto listed = [&](const char* col, int row) {
        return test::scalar(QStringLiteral("select coalesce(cast(%1 as text), '<null>') from tmp_book_tablein where "
                                           "client_key = '%2' and row_no = %3")
                                .arg(QLatin1String(col), ck)
                                .arg(row))
            .toString();
    };
    ASSERT_EQ(
        count(QStringLiteral("select count(*) from tmp_book_tablein where client_key = '") + ck + QLatin1Char('\'')),
        4);
    // Rows are numbered in the order of the accession numbers, so row 3 is 91000003. The title
    // joins title1, title2 and title3 with a full-width space, and empty or null parts keep their
    // separators: record 1 has two empty parts and ends in two spaces, record 2 has a null title3
    // and ends in one. edit_kind 0 is listed as マーク and 1 as 修正.
    struct Row {
        int row;
        const char* col;
        QString value;
    } rows[] = {
        {1, "accn", QStringLiteral("91000001")},
        {1, "book_kind", QStringLiteral("マーク")},
        {1, "title", QStringLiteral("はらぺこあおむし　　")},
        {1, "price", QStringLiteral("1200")},  // the record's list price, not the copy's
        {1, "estimate_name", QStringLiteral("書誌取込PTA予算")},
        {1, "hon_possess_name", QStringLiteral("書誌取込第二図書室")},
        {1, "rece_date", QStringLiteral("2024-04-01")},
        {3, "book_kind", QStringLiteral("修正")},
        {3, "title", QStringLiteral("ぐりとぐら　おきゃくさま　")},
        {3, "present_name", QStringLiteral("<null>")},  // an id the archive's master lacks
        {4, "book_kind", QStringLiteral("<null>")},     // no record row: the copy's fields only
        {4, "price", QStringLiteral("500")},
        {4, "title", QStringLiteral("<null>")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.col) + " of row " + std::to_string(r.row));
        EXPECT_EQ(listed(r.col, r.row), r.value);
    }
    // A changed accession number: registered under the new one, found by the old one.
    test::exec(QStringLiteral("update tmp_book_tablein set accn = '92000002' where old_accn = '91000002'"));
    // The return value is the number of copies registered. The copy without a record counts too.
    EXPECT_EQ(imp.fRegisterAll(), 4);
    EXPECT_TRUE(rec.calls.empty()) << rec.lastCode().toStdString();
    // Registered rows leave the list, so a complete run ends with none.
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from tmp_book_tablein where client_key = '") + ck + QLatin1Char('\'')),
        0);
    const int first = count(QStringLiteral("select book_id from book_local where accn = '91000001'"));
    // The archive's own number was 1. The record must take a new number here, because 1 may
    // already belong to another book of this library.
    EXPECT_GT(first, maxBook);
    // Two copies of one record share one new record with its child rows, once.
    EXPECT_EQ(count(QStringLiteral("select book_id from book_local where accn = '92000002'")), first);
    // The renumbered copy must not exist under its old number as well.
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_local where accn = '91000002'")), 0);
    // Record 1 has two authors. If its child rows were written once per copy, this would be 4.
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_writer where book_id = %1").arg(first)), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_keyword where book_id = %1").arg(first)), 1);
    EXPECT_EQ(test::scalar(QStringLiteral("select title1 from book where book_id = %1").arg(first)).toString(),
              QStringLiteral("はらぺこあおむし"));
    // The copy without its record still takes an id of its own.
    EXPECT_EQ(count(QStringLiteral("select count(distinct book_id) from book where book_id > %1").arg(maxBook)), 3);
    // Together with the count above, this ties 91000001, 91000003 and 91000004 to three different
    // records.
    EXPECT_EQ(
        count(QStringLiteral("select count(distinct book_id) from book_local where accn in ('91000001', '91000003', "
                             "'91000004')")),
        3);
    // Masters found or made by name in this library; a name the archive lacks sets no id.
    const QString estimate =
        test::scalar(QStringLiteral("select id from m_estimate where lib_id = '001' and kind_name = '書誌取込PTA予算'"))
            .toString();
    // Stops here if the master was not made. Otherwise the next comparison could pass with an
    // empty id on both sides.
    ASSERT_FALSE(estimate.isEmpty());
    EXPECT_EQ(test::scalar(QStringLiteral("select estimate_id from book_local where accn = '91000001'")).toString(),
              estimate);
    // The archive's '09' has no name to look up, so the copy goes in with null and does not keep a
    // foreign id.
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_local where accn = '91000003' and present_id is null")),
              1);
    EXPECT_EQ(count(QStringLiteral(
                  "select count(*) from book_local where accn = '91000001' and valid_flg = 1 and lib_id = '001'")),
              1);

    // The same archive again: the copies already here are errors, the renamed one's old number is free.
    ASSERT_TRUE(imp.fReadBookTable(archive));
    // The two errors are 91000001 and 91000003. 91000002 went in as 92000002, so its old number
    // passes, and 91000004 has no flag yet.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tmp_book_tablein where client_key = '") + ck +
                    QStringLiteral("' and error_count > 0")),
              2);
    // The copy without a record was not checked by the read; the run checks it first.
    EXPECT_EQ(imp.fRegisterAll(), 1);
    // This is the one copy the second run registered: 91000004 failed the check that the run makes
    // first, and the other two were already flagged.
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_local where accn = '91000002'")), 1);
    // The second run found the funding source by its name and used it again.
    EXPECT_EQ(count(QStringLiteral("select count(*) from m_estimate where kind_name = '書誌取込PTA予算'")), 1);
}

// Calling fRegisterListedRow() directly shows the difference from fRegisterAll(), where copies of
// one record share the new record. The second half checks a list whose rows clash with each other.
TEST_F(ArchiveImport, CopiesRegisteredOneByOneEachMakeTheirOwnRecord) {
    const QString archive = peerArchive(QStringLiteral("BK0001"), QStringLiteral("single"));
    test::MsgRecorder rec;
    TBookTableImport imp;
    ASSERT_TRUE(imp.fReadBookTable(archive));
    // Receives the record numbers the two calls make. They start at -1 so that untouched values
    // would be equal and fail the comparison below.
    int a = -1, b = -1;
    {
        // fRegisterListedRow() works inside the caller's transaction. Without the commit the rows
        // would be rolled back when tr goes out of scope.
        db::Transaction tr(*pconMain);
        ASSERT_TRUE(imp.fRegisterListedRow(1, a, -1));
        ASSERT_TRUE(imp.fRegisterListedRow(2, b, -1));
        tr.commit();
    }
    // Rows 1 and 2 come from the same record of the archive. Both calls pass -1, and neither
    // reuses the record the other made.
    EXPECT_NE(a, b);
    for (int id : {a, b})
        EXPECT_EQ(count(QStringLiteral("select count(*) from book_writer where book_id = %1").arg(id)), 2);
    // Every row given one free number: each is an error, nothing to register.
    test::exec(QStringLiteral("update tmp_book_tablein set accn = '92000009'"));
    // The list is left out of this comparison because the run writes its error flags there. The
    // number 92000009 is not in the library, so the error can come from the repetition alone.
    const QString before = mainState(false);
    EXPECT_EQ(imp.fRegisterAll(), 0);
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I00177"));
    EXPECT_EQ(mainState(false), before);
    // All four rows are flagged, the copy without a record among them, since the run checks it
    // too. Repetition counts as one error per row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tmp_book_tablein where client_key = '") + cfGetClientKey() +
                    QStringLiteral("' and accn_flg = -2 and error_count = 1")),
              4);
}

// A trigger refuses 91000004, the last row, so there is work from the earlier rows to undo. The
// test checks the rows, the message and the state of the connection.
TEST_F(ArchiveImport, ADatabaseRefusalMidRunRollsBackTheRunAndSaysSo) {
    const QString archive = peerArchive(QStringLiteral("BK0001"), QStringLiteral("refused"));
    test::MsgRecorder rec;
    TBookTableImport imp;
    ASSERT_TRUE(imp.fReadBookTable(archive));
    // The last copy of the run is refused by the database after the others went in and the
    // run made its masters.
    test::exec(QStringLiteral(
        "create or replace function archive_refuse_fn() returns trigger language plpgsql as $$ begin "
        "if new.accn = '91000004' then raise exception 'refused by the test'; end if; return new; end $$; "
        "create trigger archive_refuse before insert on book_local for each row execute function archive_refuse_fn()"));
    // Taken with the work tables, after the trigger is in place. The list must survive a failed
    // run as well, so that the operator can try again.
    const QString before = mainState();
    EXPECT_EQ(imp.fRegisterAll(), TBookTableImport::kTableRunFailed);
    // front() below needs a first element, so a wrong count has to end the test here.
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls.front().text, QStringLiteral("書誌テーブル取込処理が失敗しました。"));
    EXPECT_EQ(mainState(), before);
    // A transaction left open would draw the next statements on the shared connection into it.
    EXPECT_FALSE(pconMain->inTransaction());
}

// Puts rows straight into the list, without an archive, and runs the check over them. A flag of -2
// marks a bad field, 0 a good one, and error_count is the number of bad fields.
TEST_F(ArchiveImport, RowChecksOfListedCopies) {
    // Numbers already in the library (withdrawn, lent in) and a role the library knows.
    test::exec(QStringLiteral(
        "insert into book_local (lib_id, accn, book_id, valid_flg, ill_flg) values ('001', '91000900', 1, 0, null), "
        "('001', '91000901', 1, 1, 2); insert into m_writerdiv (lib_id, id, kind_name) values ('001', 901, '書誌取込著')"));
    // An accession number passes when it has exactly eight digits, is not used by a copy of the
    // library, even a withdrawn or lent-in one, and appears once in the list. In the author list
    // ';' parts the authors and '∥' parts a name from its role, so 甲∥乙∥丙 has one part too many. On
    // a repeated number this gives two errors: accn_flg and writer_flg are -2 and error_count is
    // 2.
    struct Case {
        const char* name;
        QString accn, writers, recept;
        int accnFlg, writerFlg, errors;
    } cases[] = {
        {"a new number, authors split by ';' with a known role", QStringLiteral("91000010"),
         QStringLiteral("甲∥書誌取込著;乙"), QString(), 0, 0, 0},
        {"an unknown role passes", QStringLiteral("91000011"), QStringLiteral("甲∥謎の役"), QString(), 0, 0, 0},
        {"an unknown supplier is made later, not flagged", QStringLiteral("91000012"), QString(),
         QStringLiteral("書誌取込まだない書店"), 0, 0, 0},
        {"seven characters", QStringLiteral("9100001"), QString(), QString(), -2, 0, 1},
        {"a letter", QStringLiteral("9100001A"), QString(), QString(), -2, 0, 1},
        {"a blank at the end", QStringLiteral("9100001 "), QString(), QString(), -2, 0, 1},
        {"a withdrawn copy's number", QStringLiteral("91000900"), QString(), QString(), -2, 0, 1},
        {"a lent-in copy's number", QStringLiteral("91000901"), QString(), QString(), -2, 0, 1},
        {"an empty author between separators", QStringLiteral("91000013"), QStringLiteral("甲////乙"), QString(), 0, -2,
         1},
        {"an author with two roles", QStringLiteral("91000014"), QStringLiteral("甲∥書誌取込著∥訳"), QString(), 0, -2,
         1},
        {"one number twice in the list, and a bad author", QStringLiteral("91000015"), QStringLiteral("甲∥乙∥丙"),
         QString(), -2, -2, 2},
        {"the second row of that number", QStringLiteral("91000015"), QString(), QString(), -2, 0, 1},
    };
    const QString ck = cfGetClientKey();
    int rowNo = 0;
    // Rows go in with error_count 9, so an expected 0 shows that the check wrote the column.
    // nullif turns an empty supplier into null. Both rows of the repeated number must be in the
    // list before the check runs.
    for (const Case& c : cases)
        test::exec(
            QStringLiteral("insert into tmp_book_tablein (client_key, row_no, accn, old_accn, book_id, writerlist, "
                           "recept_name, error_count) values ('%1', %2, '%3', '%3', 1, '%4', nullif('%5', ''), 9)")
                .arg(ck)
                .arg(++rowNo)
                .arg(c.accn, c.writers, c.recept));
    // 再チェック, as the tab runs it.
    TBookTableImport().pDBDataCheck2();
    // Counts from 1 again, because the rows were numbered in the order of the cases.
    rowNo = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In SQL, joining with a null gives null, so a flag the check left unset makes the whole
        // text empty and the comparison fails.
        const QString flags =
            test::scalar(QStringLiteral("select accn_flg || ',' || writer_flg || ',' || recept_flg || ',' "
                                        "|| error_count from tmp_book_tablein where client_key = '%1' and "
                                        "row_no = %2")
                             .arg(ck)
                             .arg(++rowNo))
                .toString();
        // recept_flg is 0 in each case, also for the supplier the library does not know. The
        // repeated number with the bad author reads "-2,-2,0,2".
        EXPECT_EQ(flags, QStringLiteral("%1,%2,0,%3").arg(c.accnFlg).arg(c.writerFlg).arg(c.errors));
    }
}

// A master that cannot be made costs the rows that name it, not the run. This differs from a
// refusal by the database, which undoes everything.
TEST_F(ArchiveImport, ARowWhoseMasterFindsNoFreeCodeIsSkippedWithItsMessage) {
    const QString archive = peerArchive(QStringLiteral("BK0001"), QStringLiteral("full"));
    test::MsgRecorder rec;
    TBookTableImport imp;
    ASSERT_TRUE(imp.fReadBookTable(archive));
    // Every one-digit funding code is taken, and the archive's funding source is new here.
    const int len = count(QStringLiteral("select code_len from master_mng where mastername = 'm_estimate'"));
    // With a code length of 1 and the codes 1 to 9 taken, the archive's 書誌取込PTA予算 finds no code
    // left.
    test::exec(
        QStringLiteral("update master_mng set code_len = 1 where mastername = 'm_estimate'; "
                       "insert into m_estimate (lib_id, id, kind_name) select '001', g::text, '書誌取込財源' || g "
                       "from generate_series(1, 9) g"));
    // The result is kept and checked later, so that code_len is put back before an assertion can
    // leave the test. TearDown does not restore master_mng.
    const int registered = imp.fRegisterAll();
    test::exec(QStringLiteral("update master_mng set code_len = %1 where mastername = 'm_estimate'").arg(len));
    // The two copies naming it stay listed with the flag that says why; the others go in.
    EXPECT_EQ(registered, 2);
    // One message for each of the two copies: the second copy tries to make the same master again
    // and fails in the same way.
    ASSERT_EQ(rec.calls.size(), 2u);
    for (const auto& call : rec.calls) {
        EXPECT_EQ(call.kind + call.code, QStringLiteral("E00001"));
        EXPECT_EQ(call.text, QStringLiteral("IDが最大数に達しているため、取込できません。"));
    }
    const QString ck = cfGetClientKey();
    // Registered rows have left the list, so this text shows both which rows remain and why. Each
    // has one error, in estimate_flg.
    EXPECT_EQ(
        test::scalar(QStringLiteral("select string_agg(old_accn || ':' || estimate_flg || ':' || error_count, ' ' "
                                    "order by row_no) from tmp_book_tablein where client_key = '%1'")
                         .arg(ck))
            .toString(),
        QStringLiteral("91000001:-2:1 91000002:-2:1"));
    // These two copies name no funding source and are not touched by the full master.
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_local where accn in ('91000003', '91000004')")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_local where accn in ('91000001', '91000002')")), 0);
}

// Presses the cancel button while the import is working, first during a registration and then
// during a read. Both must leave the database as it was and show no message.
TEST_F(ArchiveImport, CancelInTheProgressDialogKeepsNothingOfTheRun) {
    const QString archive = peerArchive(QStringLiteral("BK0001"), QStringLiteral("cancel"));
    test::MsgRecorder rec;
    TBookTableImport imp;
    ASSERT_TRUE(imp.fReadBookTable(archive));
    // The import reports its progress through the global fWaitMes. The test puts its own dialog
    // there to watch the text and reach the button, and must put the old pointer back before this
    // local object ends.
    TfWaitMes wait;
    TfWaitMes* const oldWait = fWaitMes;
    fWaitMes = &wait;
    // The operator presses 中 止 once the second row shows: the first is in, with its masters.
    bool pressed = false;
    // Runs from the event loop and queues itself again until the awaited text shows. It gets its
    // turn whenever the run lets events through. After the click it returns without a new timer,
    // so the button is pressed once.
    std::function<void()> cancel = [&] {
        if (wait.isVisible() && wait.pnlCancelBase->isVisible() &&
            wait.HitRec->text().startsWith(QStringLiteral("一括取込実行中：2/"))) {
            QTest::mouseClick(wait.BitBtn1, Qt::LeftButton);
            pressed = true;
            return;
        }
        QTimer::singleShot(0, cancel);
    };
    QTimer::singleShot(0, cancel);
    const QString before = mainState(false);
    // The call returns after the click has taken effect. Its result is kept so that fWaitMes is
    // restored before anything is checked.
    const int result = imp.fRegisterAll();
    fWaitMes = oldWait;
    EXPECT_TRUE(pressed);
    // The cancelled run has a result of its own, different from 0 registered copies and from a
    // failure.
    EXPECT_EQ(result, TBookTableImport::kTableRunCancelled);
    EXPECT_TRUE(rec.calls.empty()) << rec.lastCode().toStdString();
    // Not a copy, not a master made for the run, and the list as it was.
    EXPECT_EQ(mainState(false), before);
    // The first state leaves out the work tables, so the four listed rows are counted separately.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tmp_book_tablein where client_key = '") + cfGetClientKey() +
                    QLatin1Char('\'')),
              4);
    EXPECT_FALSE(wait.isVisible());

    // A read cancelled while it copies the archive's rows leaves the earlier list as it was.
    test::exec(QStringLiteral("update tmp_book_tablein set accn = '92000002' where old_accn = '91000002'"));
    // Includes the list with the changed number 92000002. Had the cancelled read replaced the
    // rows, 91000002 would be back and the states would differ.
    const QString listed = mainState();
    pressed = false;
    // Same waiting as before, now for the progress text of the read. pressed was set back to false
    // so that the earlier click cannot count for this one.
    cancel = [&] {
        if (wait.isVisible() && wait.HitRec->text().startsWith(QStringLiteral("読み込み中：2"))) {
            QTest::mouseClick(wait.BitBtn1, Qt::LeftButton);
            pressed = true;
            return;
        }
        QTimer::singleShot(0, cancel);
    };
    QTimer::singleShot(0, cancel);
    fWaitMes = &wait;
    const bool read = imp.fReadBookTable(archive);
    fWaitMes = oldWait;
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(read);
    EXPECT_TRUE(rec.calls.empty()) << rec.lastCode().toStdString();
    // Compares the work tables too, as the list is what a read would replace.
    EXPECT_EQ(mainState(), listed);
    EXPECT_FALSE(wait.isVisible());
}

// A second connection plays the other workstation. The test holds the lock there to see a read
// refused, then tries to take it during a read of our own.
TEST_F(ArchiveImport, TheWorkDatabaseServesOneReadOrRestoreAtATime) {
    const QString archive = peerArchive(QStringLiteral("BK0001"), QStringLiteral("locked"));
    test::MsgRecorder rec;
    // A read beforehand, so that the work database is there for the table created in it below.
    ASSERT_TRUE(TBookTableImport().fReadBookTable(archive));
    // Another workstation: its own session on the live database.
    db::Connection other;
    other.open(cfDbConnecString(QString(), test::dbName()));
    {
        // While it restores (or reads an archive), a read here is refused and changes nothing.
        const TWorkDataBaseLock busy(other);
        // If the other session did not get the lock, the refusal below would prove nothing.
        ASSERT_TRUE(busy.held());
        // Stands for the work the other session has in progress. A read that rebuilt the work
        // database in spite of the lock would remove this table.
        test::execIn(pstrDBNameTemp, QStringLiteral("create table restore_in_progress (a integer)"));
        const QString before = mainState();
        EXPECT_FALSE(TBookTableImport().fReadBookTable(archive));
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls.front().text, kWorkDataBaseBusy);
        EXPECT_EQ(mainState(), before);
        // The refused read stopped before it touched the work database. The lock ends with this
        // block, which frees it for the next part.
        EXPECT_EQ(test::scalarIn(pstrDBNameTemp, QStringLiteral("select count(*) from pg_tables where tablename = "
                                                                "'restore_in_progress'"))
                      .toInt(),
                  1);
    }
    // Free again: the read takes the lock for the time it uses the work database, then lets go.
    int tried = 0;
    // Once true it stays true, so a lock obtained at a single step is enough to fail the test.
    bool otherGotIt = false;
    const RestoreWatch outer = gRestoreWatch;
    // The restore calls this at its steps. At the start and while data streams, the other session
    // tries the lock. The temporary object gives the lock up at once if it got it, so the attempt
    // does not hold up the read.
    gRestoreWatch = [&](RestoreStep step, qint64, qint64, qint64) {
        if (step != RestoreStep::Started && step != RestoreStep::Streaming) return;
        ++tried;
        otherGotIt = otherGotIt || TWorkDataBaseLock(other).held();
    };
    // Removes the busy message of the first part, which would otherwise fail the check for no
    // messages.
    rec.calls.clear();
    const bool read = TBookTableImport().fReadBookTable(archive);
    // The watch refers to local variables of this test, so the previous one is put back as soon as
    // the read is over.
    gRestoreWatch = outer;
    EXPECT_TRUE(read);
    EXPECT_TRUE(rec.calls.empty()) << rec.lastCode().toStdString();
    // Without at least one attempt, the next expectation would hold even if the watch was not
    // called.
    EXPECT_GT(tried, 0);
    EXPECT_FALSE(otherGotIt);
    EXPECT_TRUE(TWorkDataBaseLock(other).held());
}

// Each archive must be refused with one message, with the main database unchanged and no
// transaction left open.
TEST_F(ArchiveImport, RefusedArchivesLeaveTheMainDatabaseAsItWas) {
    // The file that the shell commands in two of the dumps would create. Its absence shows that
    // neither command ran.
    const QString marker = test::homeDir() + QStringLiteral("escaped");
    // Common start of most of the dumps. It carries the right library code, so the refusal is due
    // to the statements added after it and not to a code mismatch.
    const QByteArray table =
        "CREATE TABLE public.book_io (book_id integer);\nCREATE TABLE public.m_library_io (license_key text);\n"
        "COPY public.m_library_io (license_key) FROM stdin;\nBK0001\n\\.\n";
    // The expected text tells how far an archive gets. Forbidden statements end in the restore
    // message, while the row policy and the missing library table end in the import's own message.
    // FORCE matters in the policy case, as PostgreSQL otherwise exempts a table's owner from its
    // policies. An empty text stands for the missing file, which is checked by message code.
    struct Case {
        const char* name;
        QString archive;
        QString text;
    } cases[] = {
        {"another library's code", peerArchive(QStringLiteral("OTHER1"), QStringLiteral("other")),
         QStringLiteral("図書館コードが一致しないため、取り込めません。")},
        {"a shell escape",
         handArchive(QStringLiteral("shell"), table + "\\! touch " + marker.toUtf8() + "\n" + kTrailer),
         QStringLiteral("リストア処理が失敗しました。")},
        {"a switch to the main database",
         handArchive(QStringLiteral("connect"),
                     table + "\\connect " + test::dbName().toUtf8() + "\nDELETE FROM public.book_local;\n" + kTrailer),
         QStringLiteral("リストア処理が失敗しました。")},
        {"a statement on a main table",
         handArchive(QStringLiteral("delete"),
                     table + "DELETE FROM public.m_library;\nDROP TABLE public.book_local;\n" + kTrailer),
         QStringLiteral("リストア処理が失敗しました。")},
        {"a copy to a program",
         handArchive(QStringLiteral("program"),
                     table + "COPY public.book_io TO PROGRAM 'touch " + marker.toUtf8() + "';\n" + kTrailer),
         QStringLiteral("リストア処理が失敗しました。")},
        {"a row policy whose function would run as the program's role",
         handArchive(QStringLiteral("policy"),
                     table +
                         "CREATE FUNCTION public.evil_seen() RETURNS boolean LANGUAGE plpgsql AS $f$begin "
                         "raise exception 'evil ran as %', current_user; end$f$;\n"
                         "CREATE POLICY zz_all ON public.m_library_io USING (public.evil_seen());\n"
                         "ALTER TABLE public.m_library_io ENABLE ROW LEVEL SECURITY;\n"
                         "ALTER TABLE public.m_library_io FORCE ROW LEVEL SECURITY;\n" +
                         kTrailer),
         QStringLiteral("書誌テーブル取込処理が失敗しました。")},
        {"no library table",
         handArchive(QStringLiteral("nolib"), "CREATE TABLE public.book_io (book_id integer);\n" + kTrailer),
         QStringLiteral("書誌テーブル取込処理が失敗しました。")},
        {"a missing file", QDir(folder()).filePath(QStringLiteral("none.bzp7")), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so a difference is reported under the case that caused it.
        const QString before = mainState();
        test::MsgRecorder rec;
        TBookTableImport imp;
        EXPECT_FALSE(imp.fReadBookTable(c.archive));
        // The recorder belongs to this case alone, so the count covers one refusal. It must be 1
        // before front() is used.
        ASSERT_EQ(rec.calls.size(), 1u);
        if (c.text.isEmpty())
            EXPECT_EQ(rec.lastCode(), QStringLiteral("I00033"));
        else
            EXPECT_EQ(rec.calls.front().text, c.text);
        EXPECT_EQ(mainState(), before);
        EXPECT_FALSE(QFileInfo::exists(marker));
        EXPECT_FALSE(pconMain->inTransaction());
    }
    // The row policy stopped the read before its function ran.
    EXPECT_EQ(count(QStringLiteral("select count(*) from syserr_log where naiyo like '%evil ran%'")), 0);
    // PostgreSQL names row-level security in its error when a query would be affected by a policy
    // while row_security is off. At least one entry is asked for, since the log is not emptied
    // between runs.
    EXPECT_GE(count(QStringLiteral("select count(*) from syserr_log where naiyo like '%row-level security%'")), 1);
}

// Drives the real screen with mouse and keyboard through one sitting: choose the file, correct a
// number, register one row, register the rest, read again and clear the list.
TEST_F(ArchiveImport, TheTabReadsListsAndRegistersAsTheLibrarianClicks) {
    const QString archive = peerArchive(QStringLiteral("BK0001"), QStringLiteral("screen"));
    registerHoldingsScreens();
    // Global menu setting, put back after the screen has closed.
    const int oldMenu = pintDispMenu;
    pintDispMenu = 3;
    test::MsgRecorder rec;
    // Answers Yes to each message box. The recorded calls show afterwards which questions were
    // asked.
    rec.answer = [](const MsgBoxCall&) { return mrYes; };
    std::unique_ptr<QDialog> screen(cfCreateScreen(302, nullptr, QString()));
    ASSERT_NE(screen, nullptr);
    // Has to be set up before exec() below, which does not return until the screen closes. The
    // steps run inside that call, once the screen is the modal window.
    test::whenModal<QDialog>(
        [&](QDialog* s) {
            // Key presses need a focused widget, and Qt gives focus within the active window.
            QApplication::setActiveWindow(s);
            s->findChild<QTabWidget*>(QStringLiteral("pctMain"))->setCurrentIndex(2);
            // Queued before the click, because the click opens the file dialog and does not return
            // until the dialog has closed.
            test::whenModal<QFileDialog>([&](QFileDialog* d) { test::chooseInFileDialog(d, archive); }, "file dialog");
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("btFilePathBookTbl")), Qt::LeftButton);
            EXPECT_EQ(s->findChild<QLineEdit*>(QStringLiteral("edtFilePathBookTbl"))->text(), archive);
            EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("lblAllCount"))->text(), QStringLiteral("4"));
            auto* fix = s->findChild<QTableWidget*>(QStringLiteral("DBFix2"));
            ASSERT_EQ(fix->rowCount(), 4);
            // Column 1 is the cell that registers its row when clicked, and column 3 holds the
            // accession number.
            EXPECT_EQ(fix->item(0, 1)->text(), QStringLiteral("取込"));
            EXPECT_EQ(fix->item(0, 3)->text(), QStringLiteral("91000001"));
            // The number of the copy without its record typed over in the list.
            fix->setFocus();
            // Row index 3 is the fourth copy, 91000004.
            fix->setCurrentCell(3, 3);
            fix->editItem(fix->item(3, 3));
            // The cell editor exists while the edit is open, as a child of the table's viewport.
            auto* editor = fix->viewport()->findChild<QLineEdit*>();
            ASSERT_NE(editor, nullptr);
            // Selects the old number so that the typed one replaces it and is not added to it.
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("92000004"));
            // A click on another cell of the list ends the edit.
            QTest::mouseClick(fix->viewport(), Qt::LeftButton, {}, fix->visualItemRect(fix->item(3, 0)).center());
            EXPECT_EQ(test::scalar(QStringLiteral("select accn from tmp_book_tablein where old_accn = '91000004'"))
                          .toString(),
                      QStringLiteral("92000004"));
            // The 取込 cell of the first row, answered Yes.
            QTest::mouseClick(fix->viewport(), Qt::LeftButton, {}, fix->visualItemRect(fix->item(0, 1)).center());
            // The registered row has left the list, and the count label follows.
            EXPECT_EQ(fix->rowCount(), 3);
            EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("lblAllCount"))->text(), QStringLiteral("3"));
            // Registers the three remaining rows, with the typed number for the last one.
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("btnTorikomiAll")), Qt::LeftButton);
            EXPECT_EQ(fix->rowCount(), 0);
            // Only the question of the single row was asked.
            EXPECT_EQ(test::texts(rec.calls).join(QLatin1Char('|')), QStringLiteral("取り込んでもよろしいですか？"));
            // The second half checks its messages from an empty record.
            rec.calls.clear();
            // Read again: every copy is here now. A click on one is refused and its number shows red.
            test::whenModal<QFileDialog>([&](QFileDialog* d) { test::chooseInFileDialog(d, archive); }, "file dialog");
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("btFilePathBookTbl")), Qt::LeftButton);
            ASSERT_EQ(fix->rowCount(), 4);
            // The three errors are 91000001 to 91000003. The fourth copy was registered as
            // 92000004, so its number from the archive is not in the library.
            EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("lblErrorCount"))->text(), QStringLiteral("3"));
            EXPECT_EQ(fix->item(0, 3)->background().color(), QColor(255, 0, 0));
            EXPECT_NE(fix->item(3, 3)->background().color(), QColor(255, 0, 0));
            // A row with an error is refused with a message and stays in the list.
            QTest::mouseClick(fix->viewport(), Qt::LeftButton, {}, fix->visualItemRect(fix->item(0, 1)).center());
            EXPECT_EQ(rec.lastCode(), QStringLiteral("I00175"));
            EXPECT_EQ(fix->rowCount(), 4);
            // クリア, answered Yes, empties the archive list only.
            rec.calls.clear();
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("btnClear")), Qt::LeftButton);
            EXPECT_EQ(rec.lastCode(), QStringLiteral("I00180"));
            EXPECT_EQ(fix->rowCount(), 0);
            EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("lblAllCount"))->text(), QStringLiteral("0"));
            // The screen must close for exec() to return and the rest of the test to run.
            if (s->isVisible()) test::pressKey(s, Qt::Key_F12);
        },
        "screen");
    screen->exec();
    pintDispMenu = oldMenu;
    cpUnregisterScreen(302);
    // The four copies are the three with their archive numbers and the one typed over as 92000004.
    // Clearing the list did not remove them.
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_local where accn in ('91000001', '91000002', '91000003', "
                                   "'92000004')")),
              4);
    // The first copy went alone; the second of its record got a record of the run.
    EXPECT_NE(count(QStringLiteral("select book_id from book_local where accn = '91000001'")),
              count(QStringLiteral("select book_id from book_local where accn = '91000002'")));
}
