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

#include "foundation/Func2.h"
#include "holdings/BookTextInArchive.h"
#include "holdings/Holdings.h"
#include "shell/Main.h"
#include "shell/Navigation.h"
#include "tests/admin/BackupSupport.h"
#include "tests/holdings/TextInTest.h"

using namespace bokla;

namespace {

const QByteArray kTrailer = "\n--\n-- PostgreSQL database dump complete\n--\n";
const QStringList kAccns{QStringLiteral("P0000001"), QStringLiteral("P0000002"), QStringLiteral("P0000003"),
                         QStringLiteral("P0000004"), QStringLiteral("N0000002")};

QString peerDb;

// What a refused archive must leave as it was: every table but the logs.
QString mainState() {
    QString s;
    const QMap<QString, QString> sums = test::tableSums(test::dbName());
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        if (!it.key().endsWith(QLatin1String("_log"))) s += it.key() + QLatin1Char('=') + it.value() + QLatin1Char(';');
    return s;
}

int count(const QString& sql) { return test::scalar(sql).toInt(); }

class ArchiveImport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The second installation of the same school: two records, four copies, its masters.
        peerDb = test::makeDatabase(QStringLiteral("_peer"));
        test::execIn(peerDb, QStringLiteral(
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
            "('001', 'P0000001', 1, 1100, '2024-04-01', '913', 'ハ', '01', '07', null), "
            "('001', 'P0000002', 1, 1100, null, '913', 'ハ', '01', null, null), "
            "('001', 'P0000003', 2, 800, null, '913', 'ナ', null, null, '09'), "
            "('001', 'P0000004', 99, 500, null, '490', null, null, null, null)"));
    }
    static void TearDownTestSuite() {
        test::dropDatabase(peerDb);
        const QString work = test::dbName() + QStringLiteral("tmp");
        if (test::scalarIn(QStringLiteral("postgres"),
                           QStringLiteral("select count(*) from pg_database where datname = '") + work + QLatin1Char('\''))
                .toInt() > 0)
            test::dropDatabase(work);
    }
    void SetUp() override {
        test::writeIni(QStringLiteral("[Archive]\nPassword=") + cfGetBackupPasswordStored() + QLatin1Char('\n'));
        test::linkTool(QStringLiteral("BoklaUnpack"));
        test::exec(QStringLiteral("update m_library set license_key = 'BK0001' where id = '001'"));
        maxBook = count(QStringLiteral("select coalesce(max(book_id), 0) from book"));
        QDir().mkpath(folder());
    }
    void TearDown() override {
        test::exec(QStringLiteral("delete from book_writer where book_id > %1; delete from book_keyword where book_id > %1; "
                                  "delete from book where book_id > %1; delete from book_local where accn in "
                                  "('P0000001','P0000002','P0000003','P0000004','N0000002','N0000009'); "
                                  "delete from m_estimate where kind_name like '書誌取込%'; "
                                  "delete from m_possess where kind_name like '書誌取込%'; "
                                  "update m_library set license_key = '' where id = '001'")
                       .arg(maxBook));
        cpDeleteTmp(QStringLiteral("tmp_book_tablein"));
    }
    static QString folder() { return test::homeDir() + QStringLiteral("book-tables"); }

    // The peer's archive as its export writes it: its tables copied to the "_io" names.
    static QString peerArchive(const QString& licenseKey, const QString& name) {
        QString sql;
        for (const char* t : {"book", "book_aboutwriter", "book_contents", "book_item", "book_keyword", "book_local",
                              "book_studylist", "book_writer", "m_library", "m_estimate", "m_recept", "m_present",
                              "m_possess"})
            sql += QStringLiteral("drop table if exists %1_io; create table %1_io as select * from %1; ").arg(QLatin1String(t));
        sql += QStringLiteral("update m_library_io set license_key = '%1'").arg(licenseKey);
        test::execIn(peerDb, sql);
        const QString kzp = test::backupOf(peerDb, folder(), name);
        const QString bzp = QDir(folder()).filePath(name + QStringLiteral(".bzp7"));
        QFile::remove(bzp);
        QFile::rename(kzp, bzp);
        return bzp;
    }
    static QString handArchive(const QString& name, const QByteArray& dump) {
        return test::makeArchive(QDir(folder()).filePath(name + QStringLiteral(".bzp7")), name, dump, test::installationKey());
    }

    int maxBook = 0;
    test::RestoreGlobals globals;
};

}  // namespace

TEST_F(ArchiveImport, SameLibraryListedRegisteredAndReadAgain) {
    // The archive's code differs from ours in letter case only.
    const QString archive = peerArchive(QStringLiteral("bk0001"), QStringLiteral("same"));
    ASSERT_TRUE(QFileInfo::exists(archive));
    test::MsgRecorder rec;
    TBookTableImport imp;
    ASSERT_TRUE(imp.fReadBookTable(archive));
    EXPECT_TRUE(rec.calls.empty()) << rec.lastCode().toStdString();
    const QString ck = cfGetClientKey();
    auto listed = [&](const char* col, int row) {
        return test::scalar(QStringLiteral("select coalesce(cast(%1 as text), '<null>') from tmp_book_tablein where "
                                           "client_key = '%2' and row_no = %3")
                                .arg(QLatin1String(col), ck)
                                .arg(row))
            .toString();
    };
    ASSERT_EQ(count(QStringLiteral("select count(*) from tmp_book_tablein where client_key = '") + ck + QLatin1Char('\'')), 4);
    struct Row {
        int row;
        const char* col;
        QString value;
    } rows[] = {
        {1, "accn", QStringLiteral("P0000001")},
        {1, "book_kind", QStringLiteral("マーク")},
        {1, "title", QStringLiteral("はらぺこあおむし　　")},
        {1, "price", QStringLiteral("1200")},  // the record's list price, not the copy's
        {1, "estimate_name", QStringLiteral("書誌取込PTA予算")},
        {1, "hon_possess_name", QStringLiteral("書誌取込第二図書室")},
        {1, "rece_date", QStringLiteral("2024-04-01")},
        {3, "book_kind", QStringLiteral("修正")},
        {3, "title", QStringLiteral("ぐりとぐら　おきゃくさま　")},
        {3, "present_name", QStringLiteral("<null>")},  // an id the archive's master lacks
        {4, "book_kind", QStringLiteral("<null>")},      // no record row: the copy's fields only
        {4, "price", QStringLiteral("500")},
        {4, "title", QStringLiteral("<null>")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.col) + " of row " + std::to_string(r.row));
        EXPECT_EQ(listed(r.col, r.row), r.value);
    }
    // A changed accession number: registered under the new one, found by the old one.
    test::exec(QStringLiteral("update tmp_book_tablein set accn = 'N0000002' where old_accn = 'P0000002'"));
    EXPECT_EQ(imp.fRegisterAll(), 4);
    EXPECT_TRUE(rec.calls.empty()) << rec.lastCode().toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from tmp_book_tablein where client_key = '") + ck + QLatin1Char('\'')), 0);
    const int first = count(QStringLiteral("select book_id from book_local where accn = 'P0000001'"));
    EXPECT_GT(first, maxBook);
    // Two copies of one record share one new record with its child rows, once.
    EXPECT_EQ(count(QStringLiteral("select book_id from book_local where accn = 'N0000002'")), first);
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_local where accn = 'P0000002'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_writer where book_id = %1").arg(first)), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_keyword where book_id = %1").arg(first)), 1);
    EXPECT_EQ(test::scalar(QStringLiteral("select title1 from book where book_id = %1").arg(first)).toString(),
              QStringLiteral("はらぺこあおむし"));
    // The copy without its record still takes an id of its own.
    EXPECT_EQ(count(QStringLiteral("select count(distinct book_id) from book where book_id > %1").arg(maxBook)), 3);
    EXPECT_EQ(count(QStringLiteral("select count(distinct book_id) from book_local where accn in ('P0000001', 'P0000003', "
                                   "'P0000004')")),
              3);
    // Masters found or made by name in this library; a name the archive lacks sets no id.
    const QString estimate =
        test::scalar(QStringLiteral("select id from m_estimate where lib_id = '001' and kind_name = '書誌取込PTA予算'")).toString();
    ASSERT_FALSE(estimate.isEmpty());
    EXPECT_EQ(test::scalar(QStringLiteral("select estimate_id from book_local where accn = 'P0000001'")).toString(), estimate);
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_local where accn = 'P0000003' and present_id is null")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_local where accn = 'P0000001' and valid_flg = 1 and lib_id = '001'")),
              1);

    // The same archive again: the copies already here are errors, the renamed one's old number is free.
    ASSERT_TRUE(imp.fReadBookTable(archive));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tmp_book_tablein where client_key = '") + ck +
                    QStringLiteral("' and error_count > 0")),
              2);
    // The copy without a record was not checked by the read; the run checks it first.
    EXPECT_EQ(imp.fRegisterAll(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_local where accn = 'P0000002'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from m_estimate where kind_name = '書誌取込PTA予算'")), 1);
}

TEST_F(ArchiveImport, CopiesRegisteredOneByOneEachMakeTheirOwnRecord) {
    const QString archive = peerArchive(QStringLiteral("BK0001"), QStringLiteral("single"));
    test::MsgRecorder rec;
    TBookTableImport imp;
    ASSERT_TRUE(imp.fReadBookTable(archive));
    int a = -1, b = -1;
    {
        db::Transaction tr(*pconMain);
        ASSERT_TRUE(imp.fRegisterListedRow(1, a, -1));
        ASSERT_TRUE(imp.fRegisterListedRow(2, b, -1));
        tr.commit();
    }
    EXPECT_NE(a, b);
    for (int id : {a, b}) EXPECT_EQ(count(QStringLiteral("select count(*) from book_writer where book_id = %1").arg(id)), 2);
    // Two rows given one free number: the second fails, the whole run rolls back and says so.
    test::exec(QStringLiteral("update tmp_book_tablein set accn = 'N0000009'"));
    const QString before = mainState();
    EXPECT_EQ(imp.fRegisterAll(), -1);
    EXPECT_EQ(rec.lastCode(), QStringLiteral("E00001"));
    EXPECT_EQ(mainState(), before);
}

TEST_F(ArchiveImport, RefusedArchivesLeaveTheMainDatabaseAsItWas) {
    const QString marker = test::homeDir() + QStringLiteral("escaped");
    const QByteArray table = "CREATE TABLE public.book_io (book_id integer);\nCREATE TABLE public.m_library_io (license_key text);\n"
                             "COPY public.m_library_io (license_key) FROM stdin;\nBK0001\n\\.\n";
    struct Case {
        const char* name;
        QString archive;
        QString text;
    } cases[] = {
        {"another library's code", peerArchive(QStringLiteral("OTHER1"), QStringLiteral("other")),
         QStringLiteral("図書館コードが一致しないため、取り込めません。")},
        {"a shell escape", handArchive(QStringLiteral("shell"), table + "\\! touch " + marker.toUtf8() + "\n" + kTrailer),
         QStringLiteral("リストア処理が失敗しました。")},
        {"a switch to the main database",
         handArchive(QStringLiteral("connect"), table + "\\connect " + test::dbName().toUtf8() +
                                                    "\nDELETE FROM public.book_local;\n" + kTrailer),
         QStringLiteral("リストア処理が失敗しました。")},
        {"a statement on a main table",
         handArchive(QStringLiteral("delete"), table + "DELETE FROM public.m_library;\nDROP TABLE public.book_local;\n" + kTrailer),
         QStringLiteral("リストア処理が失敗しました。")},
        {"a copy to a program",
         handArchive(QStringLiteral("program"), table + "COPY public.book_io TO PROGRAM 'touch " + marker.toUtf8() + "';\n" + kTrailer),
         QStringLiteral("リストア処理が失敗しました。")},
        {"no library table", handArchive(QStringLiteral("nolib"), "CREATE TABLE public.book_io (book_id integer);\n" + kTrailer),
         QStringLiteral("書誌テーブル取込処理が失敗しました。")},
        {"a missing file", QDir(folder()).filePath(QStringLiteral("none.bzp7")), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = mainState();
        test::MsgRecorder rec;
        TBookTableImport imp;
        EXPECT_FALSE(imp.fReadBookTable(c.archive));
        ASSERT_EQ(rec.calls.size(), 1u);
        if (c.text.isEmpty())
            EXPECT_EQ(rec.lastCode(), QStringLiteral("I00033"));
        else
            EXPECT_EQ(rec.calls.front().text, c.text);
        EXPECT_EQ(mainState(), before);
        EXPECT_FALSE(QFileInfo::exists(marker));
        EXPECT_FALSE(pconMain->inTransaction());
    }
}

TEST_F(ArchiveImport, TheTabReadsListsAndRegistersAsTheLibrarianClicks) {
    const QString archive = peerArchive(QStringLiteral("BK0001"), QStringLiteral("screen"));
    registerHoldingsScreens();
    const int oldMenu = pintDispMenu;
    pintDispMenu = 3;
    test::MsgRecorder rec;
    rec.answer = [](const MsgBoxCall&) { return mrYes; };
    std::unique_ptr<QDialog> screen(cfCreateScreen(302, nullptr, QString()));
    ASSERT_NE(screen, nullptr);
    test::whenModal<QDialog>(
        [&](QDialog* s) {
            QApplication::setActiveWindow(s);
            s->findChild<QTabWidget*>(QStringLiteral("pctMain"))->setCurrentIndex(2);
            test::whenModal<QFileDialog>(
                [&](QFileDialog* d) {
                    d->selectFile(archive);
                    static_cast<QDialog*>(d)->accept();
                },
                "file dialog");
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("btFilePathBookTbl")), Qt::LeftButton);
            EXPECT_EQ(s->findChild<QLineEdit*>(QStringLiteral("edtFilePathBookTbl"))->text(), archive);
            EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("lblAllCount"))->text(), QStringLiteral("4"));
            auto* fix = s->findChild<QTableWidget*>(QStringLiteral("DBFix2"));
            ASSERT_EQ(fix->rowCount(), 4);
            EXPECT_EQ(fix->item(0, 1)->text(), QStringLiteral("取込"));
            EXPECT_EQ(fix->item(0, 3)->text(), QStringLiteral("P0000001"));
            // The 取込 cell of the first row, answered Yes.
            QTest::mouseClick(fix->viewport(), Qt::LeftButton, {}, fix->visualItemRect(fix->item(0, 1)).center());
            EXPECT_EQ(fix->rowCount(), 3);
            EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("lblAllCount"))->text(), QStringLiteral("3"));
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("btnTorikomiAll")), Qt::LeftButton);
            EXPECT_EQ(fix->rowCount(), 0);
            if (s->isVisible()) test::pressKey(s, Qt::Key_F12);
        },
        "screen");
    screen->exec();
    pintDispMenu = oldMenu;
    cpUnregisterScreen(302);
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_local where accn in ('P0000001', 'P0000002', 'P0000003', "
                                   "'P0000004')")),
              4);
    // The first copy went alone; the second of its record got a record of the run.
    EXPECT_NE(count(QStringLiteral("select book_id from book_local where accn = 'P0000001'")),
              count(QStringLiteral("select book_id from book_local where accn = 'P0000002'")));
}
