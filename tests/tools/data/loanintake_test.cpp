/*
 * Follows loans from a text file to the rental table. Lines are read and split into records sorted
 * in loan order, the records are checked and stored in tmp_rental_import under a client key, and
 * the import turns the accepted rows into loans while rejected ones stay behind. The window tests
 * drive the same path through button clicks, and one test starts the installed program on a
 * database named tosho. The database tests work on library '001', so they clear its loans first
 * and put its accession-number length back afterwards.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QProcess>
#include <QRadioButton>
#include <QStringEncoder>
#include <QBrush>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/Queries.h"
#include "platform/archive/Limits.h"
#include "tests/fakes/ZipBomb.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "tools/data/BoklaLoanIntake/LoanIntake.h"
#include "tools/data/BoklaLoanIntake/Main.h"

using namespace bokla;
using namespace bokla::loanintake;

namespace {
QString q(const char* s) { return QString::fromUtf8(s); }
// As wide as a normalised date: "2020/04/01 00:00:00" has 19 characters. Blanks also sort before
// digits, which puts rows without a usable loan date first.
const QString kBlank = QString(19, QLatin1Char(' '));

QByteArray cp932(const QString& s) {
    QStringEncoder enc("windows-31j");
    // The encoder returns a deferred result; the return type turns it into bytes while enc still
    // exists.
    return enc.encode(s);
}

// The library's accession-number length for one test.
struct AccnSize {
    // The old length is read in the initialiser, before the update in the body overwrites it. The
    // destructor writes it back, also when an ASSERT leaves the test early.
    explicit AccnSize(int n)
        : old(test::scalar(QStringLiteral("select accnsize from m_library where id = '001'")).toInt()) {
        test::exec(QStringLiteral("update m_library set accnsize = %1 where id = '001'").arg(n));
    }
    ~AccnSize() { test::exec(QStringLiteral("update m_library set accnsize = %1 where id = '001'").arg(old)); }
    int old;
};

// One work row as text, apart from the status: 0 for an accepted line, 1 for one with an error.
struct Stored {
    int status;
    QString accn, loan, term, ret;
};

// Reads the rows by number from 1 to the row count, so the values are right only while the numbers
// have no gaps. After an import has taken rows out, only the size of the result is meaningful.
QVector<Stored> storedRows(const QString& ck) {
    QVector<Stored> out;
    const int n =
        test::scalar(QStringLiteral("select count(*) from tmp_rental_import where client_key = ") + cfAddQuote(ck))
            .toInt();
    for (int seq = 1; seq <= n; ++seq) {
        const QString w =
            QStringLiteral(" from tmp_rental_import where client_key = %1 and seq = %2").arg(cfAddQuote(ck)).arg(seq);
        // A status still null in the table counts as 0.
        out.push_back({test::scalar(QStringLiteral("select coalesce(status, 0)") + w).toInt(),
                       test::scalar(QStringLiteral("select in_accn") + w).toString(),
                       test::scalar(QStringLiteral("select in_rentaldatetime") + w).toString(),
                       test::scalar(QStringLiteral("select in_termdate") + w).toString(),
                       test::scalar(QStringLiteral("select in_returndatetime") + w).toString()});
    }
    return out;
}

// A fixed key of its own keeps these rows apart from the window's, which are stored under
// cfGetClientKey().
const QString kCk = QStringLiteral("loanintake-test");

// Prepares a borrower and two copies for library '001'. The order matters: the work table must
// exist before its rows can be cleared, and the group before the user who belongs to it.
struct Fixture {
    Fixture() {
        cpEnsureWorkTable();
        cpClearWorkRows(kCk);
        // Several tests count the library's loans, so loans of an earlier test would spoil the
        // numbers.
        test::exec(QStringLiteral("delete from rental where lib_id = '001'"));
        group = rows.addGroup(q("取込組"), true);
        test::UserRow u;
        u.group = group;
        user = rows.addUser(u);
        accn = rows.addCopy();
        accn2 = rows.addCopy();
    }
    ~Fixture() { cpClearWorkRows(kCk); }
    // Takes the lines through the same parsing and sorting as a file and returns the number of
    // lines with an error.
    int store(const QStringList& lines, bool checkDigit = false) {
        return cfStoreRows(cfParseLines(lines), checkDigit, kCk);
    }
    test::TestRows rows;
    QString group, user, accn, accn2;
};
}  // namespace

TEST(LoanIntakeRead, DatesAreNormalisedOrBlank) {
    // A null out stands for the blank result. Refused are days and hours that do not exist
    // (2020/02/30, 25:00), a time without a date and a date without separators; a missing time
    // becomes 00:00:00 and missing seconds become 00.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"2020-04-01", "2020/04/01 00:00:00"},
        {"2020/04/01 00:00:00", "2020/04/01 00:00:00"},
        {"2020/04/01 9:05", "2020/04/01 09:05:00"},
        {"2020/4/1 12:30:15", "2020/04/01 12:30:15"},
        {"2020/02/30", nullptr},
        {"9:05", nullptr},
        {"", nullptr},
        {"2020/04/01 25:00", nullptr},
        {"20200401", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cfNormalizeDateTime(q(c.in)), c.out ? q(c.out) : kBlank);
    }
}

TEST(LoanIntakeRead, LinesSplitAtTabsElseCommasAndSortIntoLoanOrder) {
    // One tab in the line makes tabs the separator, so the comma in "A,B" is part of the field.
    EXPECT_EQ(cfSplitLine(q("1\tA,B\t3")), (QStringList{q("1"), q("A,B"), q("3")}));
    // A trailing separator yields an empty last field. The store check depends on this, because it
    // treats an empty fifth field differently from a missing one.
    EXPECT_EQ(cfSplitLine(q("1,2,")), (QStringList{q("1"), q("2"), QString()}));
    EXPECT_TRUE(cfSplitLine(QString()).isEmpty());
    // On the same date 9 comes before 10, so the numbers are not compared as text; the two lines
    // numbered 9 keep their file order, b before d.
    const auto recs = cfParseLines(
        {q("10,u,a,2020/04/01"), q("9,u,b,2020/04/01"), q("3,u,c,2020/03/31 10:00"), q("9,u,d,2020/04/01")});
    ASSERT_EQ(recs.size(), 4);
    QStringList order;
    for (const auto& r : recs) order << r.strInAccn;
    EXPECT_EQ(order, (QStringList{q("c"), q("b"), q("d"), q("a")}));
}

TEST(LoanIntakeRead, AccessionNumbersWithAndWithoutCheckDigit) {
    // With a length of 6 and a check digit, the seven characters lose their last one: 0012345
    // becomes 001234.
    EXPECT_EQ(cfNormalizeAccn(q("0012345"), true, 6), q("001234"));
    // Five characters are too short to hold a check digit after a full number, so nothing is
    // dropped and a zero is put in front.
    EXPECT_EQ(cfNormalizeAccn(q("12345"), true, 6), q("012345"));
    // Without a check digit the surplus is cut at the front, leaving the last six characters.
    EXPECT_EQ(cfNormalizeAccn(q("0012345"), false, 6), q("012345"));
}

TEST(LoanIntakeRead, Cp932AndUtf8FilesAreDecodedStrictlyWithinTheCap) {
    QTemporaryDir dir;
    const QString line = q("1,利用者,0001,2020/04/01");
    // The two files differ in encoding, line end and byte order mark, yet both must give the same
    // single line.
    const QString sjis = test::writeFile(dir.filePath(QStringLiteral("s.txt")), cp932(line) + "\r\n");
    const QString utf8 = test::writeFile(dir.filePath(QStringLiteral("u.txt")), "\xEF\xBB\xBF" + line.toUtf8() + "\n");
    QFile big(dir.filePath(QStringLiteral("big.txt")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the cap: 16777217. Resizing extends the file without 16 MiB being built in
    // memory here.
    big.resize((16LL << 20) + 1);
    big.close();
    struct Case {
        const char* name;
        QString path;
        bool utf8;
        const char* code;
        const char* p1;
    } cases[] = {{"cp932 as cp932", sjis, false, "", ""},
                 {"utf-8 with mark as utf-8", utf8, true, "", ""},
                 {"cp932 as utf-8", sjis, true, "00615", "UTF-8"},
                 {"larger than the cap", big.fileName(), false, "00613", "16"},
                 {"missing", dir.filePath(QStringLiteral("none.txt")), false, "00033", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        QString why, code, p1;
        // An empty expected code stands for success. The code and p1 are the message number and
        // its parameter, for example 00613 with the limit 16.
        EXPECT_EQ(cfReadLoanFile(c.path, c.utf8, lines, why, code, p1), !*c.code) << why.toStdString();
        EXPECT_EQ(code, q(c.code));
        EXPECT_EQ(p1, q(c.p1));
        if (!*c.code) EXPECT_EQ(lines, QStringList{line});
    }
}

TEST(LoanIntakeStore, EachLineIsCheckedAgainstTheLibrary) {
    Fixture f;
    AccnSize size(8);
    // The fifth field is the due date and the sixth the return date. A due date that is present
    // but empty is an error, a missing one is not, and an empty return date is accepted.
    struct Case {
        const char* name;
        QString line;
        int status;
    } cases[] = {
        {"a good line", q("1,%1,%2,2020/04/01 9:05").arg(f.user, f.accn), 0},
        {"a header line", q("貸出ID,利用者ID,蔵書番号,貸出日"), 1},
        {"a bad date", q("2,%1,%2,9:05").arg(f.user, f.accn), 1},
        {"an unknown user", q("3,NOSUCHUSER,%1,2020/04/01").arg(f.accn), 1},
        {"an unknown copy", q("4,%1,99999999,2020/04/01").arg(f.user), 1},
        {"five fields, the fifth empty", q("5,%1,%2,2020/04/01,").arg(f.user, f.accn), 1},
        {"six fields, the sixth empty", q("6,%1,%2,2020/04/01,2020/04/08,").arg(f.user, f.accn), 0},
        {"a bad return date", q("7,%1,%2,2020/04/01,2020/04/08,2020/13/01").arg(f.user, f.accn), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the row of the previous case would still be there, and the size check below
        // would see more than one row.
        cpClearWorkRows(kCk);
        // One line is stored at a time, so the returned error count and the status of the row are
        // the same number.
        EXPECT_EQ(f.store({c.line}), c.status);
        const auto rows = storedRows(kCk);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].status, c.status);
    }
}

TEST(LoanIntakeImport, LoansWithDueDatesSupersededLoansClosedAndFilesWritten) {
    Fixture f;
    AccnSize size(8);
    // The copy is on loan already, from before the file's loans.
    test::LoanRow before;
    before.accn = f.accn2;
    before.userId = f.user;
    before.rentalDate = QDate(2020, 3, 1);
    f.rows.addLoan(before);
    // The loans of f.accn stand in reverse order, 10 April before 1 April. Sorting must put them
    // right, or the wrong loan would be closed by the other.
    const QStringList lines = {
        q("貸出ID,利用者ID,蔵書番号,貸出日"),
        q("2,%1,%2,2020/04/10").arg(f.user, f.accn),
        q("1,%1,%2,2020-04-01 9:05").arg(f.user, f.accn),
        q("3,%1,%2,2020/04/02,2020/04/20").arg(f.user, f.accn2),
    };
    EXPECT_EQ(f.store(lines), 1);
    // With false the loans already in the library are kept; true deletes them first.
    const TImportResult res = cfImportRows(kCk, false);
    EXPECT_EQ(res.written, 3);
    EXPECT_EQ(res.errors, 1);
    EXPECT_EQ(res.returns, 2);  // the earlier loan of each copy ended by the later one
    // Finds a loan by copy and loan date, a pair that occurs once in this test. The cast to text
    // lets one helper read dates and times, and a null column stays null.
    auto loan = [&](const QString& accn, const char* date, const char* col) {
        return test::scalar(
            QStringLiteral("select %1::text from rental where lib_id = '001' and accn = %2 and rental_date = date '%3'")
                .arg(QString::fromLatin1(col), cfAddQuote(accn), QString::fromLatin1(date)));
    };
    EXPECT_EQ(loan(f.accn, "2020-04-01", "rental_time").toString(), q("09:05"));
    // The loan of 1 April has no return date in the file; it ends on the day the same copy went
    // out again.
    EXPECT_EQ(loan(f.accn, "2020-04-01", "return_date").toString(), q("2020-04-10"));
    EXPECT_TRUE(loan(f.accn, "2020-04-10", "return_date").isNull());
    EXPECT_EQ(loan(f.accn, "2020-04-10", "term_date").toString(), q("2020-04-17"));  // the group's 7 days
    EXPECT_EQ(loan(f.accn2, "2020-03-01", "return_date").toString(), q("2020-04-02"));
    // A due date given in the file wins over the group's period, which would have given 9 April.
    EXPECT_EQ(loan(f.accn2, "2020-04-02", "term_date").toString(), q("2020-04-20"));
    // Only the header line stays for another look.
    EXPECT_EQ(storedRows(kCk).size(), 1);
    const QString reject = QString::fromUtf8(test::readFile(res.rejectPath));
    // Decoding may swallow the byte order mark, so the raw bytes are looked at as well.
    EXPECT_TRUE(reject.startsWith(QChar(0xFEFF)) || test::readFile(res.rejectPath).startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(reject.contains(lines[0]));
    EXPECT_TRUE(
        QString::fromUtf8(test::readFile(res.logPath)).contains(q(" 貸出取込レコード数 = 3, 貸出数 = 3, 返却数 = 2")));
}

TEST(LoanIntakeImport, ACopyNowOnLoanLosesItsSetAside) {
    Fixture f;
    AccnSize size(8);
    // A reservation is made for a title, so the book id behind the copy is needed before one can
    // be added.
    const int bookId = test::scalar(QStringLiteral("select book_id from book_local where lib_id = '001' and accn = ") +
                                    cfAddQuote(f.accn))
                           .toInt();
    const QString other = f.rows.addUser();
    // Another user's reservation has this very copy set aside; lending the copy to f.user must
    // empty put_accn.
    const int reserve = f.rows.addReservation(bookId, other, f.accn);
    f.store({q("1,%1,%2,2020/04/01").arg(f.user, f.accn)});
    cfImportRows(kCk, false);
    EXPECT_TRUE(
        test::scalar(QStringLiteral("select put_accn from reserve where lib_id = '001' and id = %1").arg(reserve))
            .isNull());
}

TEST(LoanIntakeImport, DeletingAllLoansIsUndoneWhenTheImportFails) {
    Fixture f;
    AccnSize size(8);
    test::LoanRow old;
    // This loan is closed and belongs to the other copy, so the new loan has no cause to touch it;
    // only the deletion of all loans can remove it.
    old.accn = f.accn2;
    old.userId = f.user;
    old.open = false;
    f.rows.addLoan(old);
    const int bookId = test::scalar(QStringLiteral("select book_id from book_local where lib_id = '001' and accn = ") +
                                    cfAddQuote(f.accn))
                           .toInt();
    // Gives the import a set-aside to release, which is the update that fires the trigger below.
    f.rows.addReservation(bookId, f.rows.addUser(), f.accn);
    f.store({q("1,%1,%2,2020/04/01").arg(f.user, f.accn)});
    // A set-aside that cannot be released fails the run after the loans were written.
    test::exec(QStringLiteral(
        "create function refuse_for_test() returns trigger language plpgsql as $$ begin raise exception 'refused'; end $$"));
    test::exec(QStringLiteral(
        "create trigger refuse_reserve before update on reserve for each row execute function refuse_for_test()"));
    // The trigger goes before the function, since PostgreSQL refuses to drop a function that a
    // trigger still uses. As a destructor this also runs when the test ends by an exception, so
    // later tests can update reserve again.
    struct Drop {
        ~Drop() {
            test::exec(QStringLiteral("drop trigger refuse_reserve on reserve"));
            test::exec(QStringLiteral("drop function refuse_for_test()"));
        }
    } drop;
    EXPECT_ANY_THROW(cfImportRows(kCk, true));
    // One loan, and that of f.accn2: the deletion is undone and the new loan is gone too, so both
    // belong to one transaction.
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from rental where lib_id = '001'")).toInt(), 1);
    EXPECT_EQ(test::scalar(QStringLiteral("select accn from rental where lib_id = '001'")).toString(), f.accn2);
    // The work row survives the failure, so the import can be run again without reading the file
    // anew.
    EXPECT_EQ(storedRows(kCk).size(), 1);
}

TEST(LoanIntakeForm, AFileIsShownWithErrorsInRedAndImported) {
    Fixture f;
    AccnSize size(8);
    QTemporaryDir dir;
    // The first line has "x" as its loan number and is the one in error; the second differs only
    // in that field.
    const QString path = test::writeFile(dir.filePath(QStringLiteral("loans.txt")),
                                         cp932(q("x,%1,%2,2020/04/01\r\n1,%1,%2,2020/04/01\r\n").arg(f.user, f.accn)));
    // Takes the place of the file dialog. The hook is static and outlives the form, so it is reset
    // at the end of the test.
    TfLoanIntake::gPickFile = [path](QWidget*) { return path; };
    test::MsgRecorder msgs;
    TfLoanIntake form;
    form.show();
    // If opening fails, the last message box tells why in the test output.
    ASSERT_TRUE(form.isVisible()) << (msgs.calls.empty() ? std::string() : msgs.calls.back().text.toStdString());
    EXPECT_FALSE(form.btnTorikomiAll->isEnabled());
    QTest::mouseClick(form.btFilePath, Qt::LeftButton);
    const auto cell = [&form](int r, int c) { return form.dgRentalImport->model()->index(r, c); };
    const auto red = [&cell](int r) {
        return cell(r, 2).data(Qt::BackgroundRole).value<QBrush>().color() == QColor(255, 0, 0);
    };
    ASSERT_EQ(form.dgRentalImport->model()->rowCount(), 2);
    EXPECT_EQ(form.lblImportErrorCnt->text(), q("1件"));
    EXPECT_FALSE(form.btFilePath->isEnabled());
    // Which of the two rows comes first is left open; exactly one must be red, and the other is
    // used as the good one.
    EXPECT_EQ(int(red(0)) + int(red(1)), 1);
    const int good = red(0) ? 1 : 0;
    EXPECT_EQ(cell(good, 5).data().toString(), q("テストの本"));
    // The grid shows the stored date without its seconds.
    EXPECT_EQ(cell(good, 6).data().toString(), q("2020/04/01 00:00"));
    ASSERT_TRUE(form.btnTorikomiAll->isEnabled());
    QTest::mouseClick(form.btnTorikomiAll, Qt::LeftButton);
    // The imported row leaves the grid and the rejected one moves up to row 0, still in red.
    ASSERT_EQ(form.dgRentalImport->model()->rowCount(), 1);
    EXPECT_TRUE(red(0));
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from rental where lib_id = '001' and accn = ") +
                           cfAddQuote(f.accn))
                  .toInt(),
              1);
    ASSERT_FALSE(msgs.calls.empty());
    EXPECT_TRUE(msgs.calls.back().text.startsWith(q("貸出データ取込が完了しました。\r\nエラー件数=1件")));
    ASSERT_NE(qobject_cast<TPictureButton*>(form.btnBack), nullptr);
    QTest::mouseClick(form.btnBack, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    TfLoanIntake::gPickFile = nullptr;
}

// Deleting a row leaves a gap in the numbers: the rows after it still show their own values.
TEST(LoanIntakeForm, ARowDeletedLeavesTheOthersInPlace) {
    Fixture f;
    AccnSize size(8);
    QTemporaryDir dir;
    const QString path = test::writeFile(
        dir.filePath(QStringLiteral("loans.txt")),
        q("1,%1,%2,2020/04/01\n2,%1,%2,2020/04/02\n3,%1,%2,2020/04/03\nx\n").arg(f.user, f.accn).toUtf8());
    TfLoanIntake::gPickFile = [path](QWidget*) { return path; };
    test::MsgRecorder msgs;  // answers Yes
    TfLoanIntake form;
    form.show();
    QTest::mouseClick(form.btFilePath, Qt::LeftButton);
    ASSERT_EQ(form.gridRows(), 4);
    EXPECT_EQ(form.pintError, 1);
    // The error row (no loan date: blanks first) is first, the loans follow in loan order.
    form.dgRentalImportCellClick(2, 0);
    // Row 2 was the loan of 2 April, row 0 is the error row. Deleting the latter must also take
    // pintError from 1 to 0, and numbers 1 and 3 remain with a gap between them.
    form.dgRentalImportCellClick(0, 0);
    ASSERT_EQ(form.gridRows(), 2);
    EXPECT_EQ(form.pintError, 0);
    // Number and loan date are compared as a pair, so a row that shows a neighbour's values after
    // the deletion is noticed.
    QStringList shown;
    for (int r = 0; r < 2; ++r)
        shown << form.dgRentalImport->model()->index(r, 1).data().toString() + QLatin1Char('/') +
                     form.dgRentalImport->model()->index(r, 6).data().toString();
    EXPECT_EQ(shown, (QStringList{q("1/2020/04/01 00:00"), q("3/2020/04/03 00:00")}));
    TfLoanIntake::gPickFile = nullptr;
}

// The program opens the installation's database "tosho", made here from the same template.
TEST(LoanIntakeProgram, TheInstalledProgramStartsOnTheDatabase) {
    const auto exists = [] {
        return test::scalar(QStringLiteral("select count(*) from pg_database where datname = 'tosho'")).toInt() == 1;
    };
    // Must come before Drop is set up, since its destructor would otherwise delete a database this
    // test did not make.
    if (exists()) GTEST_SKIP() << "a database tosho of someone else is on this server";
    test::superExec(QStringLiteral("create database tosho owner boklauser template bokla_test_template"));
    // Declared before the connection, so it is destroyed after it. With force the server also ends
    // sessions that remain, such as that of the killed program.
    struct Drop {
        ~Drop() { test::superExec(QStringLiteral("drop database if exists tosho with (force)")); }
    } drop;
    db::Connection tosho;
    tosho.open(cfDbConnecString(QString(), QStringLiteral("tosho")));
    db::Query look(tosho);
    // A counter operator of the library, logged in by the settings' automatic login (the
    // program touches nothing before a login).
    look.execSql(QStringLiteral("insert into m_authoperate (id, lib_id, passwd, auth_name, kind, popup_time)"
                                " values (100, '001', null, 'カウンター係', 0, 0)"));
    test::writeIni(QStringLiteral("[Login]\nisLogin=1\ndefaultUser=100\n"));
    QFile::setPermissions(GetPath() + QStringLiteral("BOKLALogin.ini"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The file switches on automatic login; left behind, it would affect whatever reads these
    // settings next.
    struct Forget {
        ~Forget() { QFile::remove(GetPath() + QStringLiteral("BOKLALogin.ini")); }
    } forget;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform lets the program open its window on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/BoklaLoanIntake"), {});
    ASSERT_TRUE(p.waitForStarted());
    bool made = false;
    // Looks for the work table up to 300 times, about 30 seconds in all. Waiting for the process
    // to finish serves as the pause, so an early end of the program is noticed at once.
    for (int i = 0; i < 300 && !made && p.state() == QProcess::Running; ++i) {
        // The table appearing shows that the program has got past the login and is working on the
        // database.
        look.openSql(QStringLiteral("select 1 from pg_tables where tablename = 'tmp_rental_import'"));
        made = !look.eof();
        look.close();
        if (!made) p.waitForFinished(100);
    }
    EXPECT_TRUE(made) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.state(), QProcess::Running);  // its window waits for the librarian
    p.kill();
    p.waitForFinished();
    tosho.close();
}

TEST(LoanIntakeStore, CancelWhileReadingStoresNothingWhileStoringKeepsWhatIsStored) {
    Fixture f;
    const QStringList lines = {q("1,a,b,2020/04/01"), q("2,a,b,2020/04/02"), q("3,a,b,2020/04/03")};
    // The callback gets the number of lines done and returns true to cancel. Cancelled at 2,
    // parsing gives back no records rather than the first two.
    EXPECT_TRUE(cfParseLines(lines, [](int done) { return done == 2; }).isEmpty());
    const auto recs = cfParseLines(lines);
    // Cancelled at the same count, storing keeps the two rows already written and leaves out the
    // third.
    cfStoreRows(recs, false, kCk, [](int done) { return done == 2; });
    EXPECT_EQ(storedRows(kCk).size(), 2);
}

TEST(LoanIntakeStore, ACheckDigitIsDroppedBeforeTheCopyIsLookedUp) {
    Fixture f;
    AccnSize size(6);
    test::CopyRow c;
    c.accn = QStringLiteral("912345");
    f.rows.addCopy(c);
    // With the check digit 9123457 loses its last character and becomes 912345, the copy added
    // above.
    EXPECT_EQ(f.store({q("1,%1,9123457,2020/04/01").arg(f.user)}, true), 0);
    cpClearWorkRows(kCk);
    EXPECT_EQ(f.store({q("1,%1,9123457,2020/04/01").arg(f.user)}, false), 1);  // read as 123457
    EXPECT_EQ(storedRows(kCk).at(0).accn, q("123457"));
}

// The copy went out later than the file's loan (at the counter meanwhile): the file's loan
// ends when that one began, and the later loan stays open.
TEST(LoanIntakeImport, AnOlderLoanOfACopyOnLoanIsWrittenReturned) {
    Fixture f;
    AccnSize size(8);
    test::LoanRow later;
    later.accn = f.accn;
    later.userId = f.user;
    // A month after the file's loan and still open. The import may not leave both open, so the
    // older loan is written with 1 May as its return date.
    later.rentalDate = QDate(2020, 5, 1);
    const int laterId = f.rows.addLoan(later);
    f.store({q("1,%1,%2,2020/04/01").arg(f.user, f.accn)});
    const TImportResult res = cfImportRows(kCk, false);
    EXPECT_EQ(res.written, 1);
    // The loan written as already returned counts as a return, although no loan that was there
    // before has been closed.
    EXPECT_EQ(res.returns, 1);
    EXPECT_EQ(test::scalar(QStringLiteral("select return_date::text from rental where lib_id = '001' and accn = %1"
                                          " and rental_date = date '2020-04-01'")
                               .arg(cfAddQuote(f.accn)))
                  .toString(),
              q("2020-05-01"));
    EXPECT_TRUE(
        test::scalar(QStringLiteral("select return_date from rental where lib_id = '001' and id = %1").arg(laterId))
            .isNull());
}

// A counter lends and takes back the same copies while the import runs: every row ends written or
// rejected, and no copy is ever on loan twice.
TEST(LoanIntakeImport, ACounterAtWorkMeanwhileNeverLeavesACopyOnLoanTwice) {
    Fixture f;
    AccnSize size(8);
    // The outcome depends on how the two threads interleave, so one round alone would prove
    // little.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // The previous round leaves open loans behind, and its work rows would add to the 20
        // expected below.
        test::exec(QStringLiteral("delete from rental where lib_id = '001'"));
        cpClearWorkRows(kCk);
        QStringList lines;
        // Odd lines lend f.accn and even ones f.accn2, from 1 to 20 April, so each copy goes out
        // ten times in the file. The last arg pads the day: 7 becomes 07.
        for (int i = 1; i <= 20; ++i)
            lines << q("%1,%2,%3,2020/04/%4")
                         .arg(i)
                         .arg(f.user, i % 2 ? f.accn : f.accn2)
                         .arg(i, 2, 10, QLatin1Char('0'));
        f.store(lines);
        std::atomic<bool> stop{false};
        std::thread counter([&] {
            // The thread has a connection of its own, so its loans are separate transactions that
            // really compete with the import on pconMain.
            db::Connection other;
            other.open(pconMain->connectionString());
            db::Query w(other);
            // Ends at the stop flag, or after 200 loans if the import takes longer.
            for (int n = 0; !stop && n < 200; ++n) {
                try {
                    w.setSql(QStringLiteral(
                        "insert into rental (lib_id, id, accn, user_id, rental_date, rental_time, term_date, valid_flg, sync_flg)"
                        " select '001', coalesce(max(id), 0) + 1000, :accn, :user, date '2020-06-01', '10:00', date '2020-06-08', 1, 1"
                        " from rental where lib_id = '001'"));
                    w.bind(QStringLiteral("accn"), n % 2 ? f.accn : f.accn2);
                    w.bind(QStringLiteral("user"), f.user);
                    w.exec();
                    // Limited to the loan date the counter itself uses, so it does not close loans
                    // that the import wrote.
                    w.execSql(QStringLiteral("update rental set return_date = date '2020-06-02' where lib_id = '001'"
                                             " and rental_date = date '2020-06-01' and return_date is null"));
                } catch (const std::exception&) {
                    // the copy was on loan already, or the id was taken: the counter refuses it
                }
            }
        });
        const TImportResult res = cfImportRows(kCk, false);
        stop = true;
        // After the join no loan of the counter is still under way, so the count below sees a
        // settled table, and the thread no longer uses this round's variables.
        counter.join();
        // How many rows are written and how many rejected varies with the timing; only the sum is
        // fixed.
        EXPECT_EQ(res.written + res.errors, 20);
        EXPECT_EQ(
            test::scalar(QStringLiteral("select count(*) from (select accn from rental where lib_id = '001' and"
                                        " valid_flg = 1 and return_date is null group by accn having count(*) > 1) t"))
                .toInt(),
            0);
    }
}

// A file at the text cap in its worst shapes: the reader holds one batch of lines, not the file's
// lines many times over, and is done in seconds; "クリア" leaves nothing behind.
TEST(LoanIntakeSize, AFileAtTheCapInAnyShapeIsReadInLittleMemory) {
    Fixture f;
    AccnSize size(8);
    // Taken from the program's own limit, so the files below stay at the cap if it changes.
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    const QByteArray good = q("1,%1,%2,2020/04/01 9:05\r\n").arg(f.user, f.accn).toUtf8();
    // The file is filled with copies of unit. Blank lines give no rows, a long line without line
    // ends gives one row in error, and two bytes a line give far more than the 500000 rows
    // allowed.
    struct Case {
        const char* name;
        QByteArray unit;
        qint64 rows, errors;  // rows -1: refused
    } cases[] = {
        {"newlines only", "\n", 0, 0},
        {"CR LF only", "\r\n", 0, 0},
        {"one long line", "a", 1, 1},
        {"separators only", ",", 1, 1},
        {"many good lines", good, cap / good.size(), 0},
        {"more lines than a loan history has", "1\n", -1, 0},
    };
    QTemporaryDir dir;
    test::MsgRecorder msgs;
    TfLoanIntake form;
    form.show();
    ASSERT_TRUE(form.isVisible());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("big.txt"));
        {
            // The inner block closes the file, and so writes out its buffer, before the form opens
            // it.
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // A block of whole units of about 1 MiB; the loops then fill up with blocks and single
            // units without passing the cap or cutting a unit in two.
            const QByteArray block = c.unit.repeated(int((1 << 20) / c.unit.size()));
            while (out.size() + block.size() <= cap) out.write(block);
            while (out.size() + c.unit.size() <= cap) out.write(c.unit);
        }
        TfLoanIntake::gPickFile = [path](QWidget*) { return path; };
        // Starts the peak afresh for this case, so the growth below is not hidden by a larger case
        // before it.
        fakes::resetPeakRss();
        const qint64 before = fakes::peakRssKb();
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(form.btFilePath, Qt::LeftButton);
        const qint64 seconds = took.elapsed() / 1000;
        const qint64 grown = fakes::peakRssKb() - before;
        if (c.rows < 0) {
            ASSERT_FALSE(msgs.calls.empty());
            EXPECT_EQ(msgs.lastCode(), q("I91500"));
            EXPECT_EQ(msgs.calls.back().text, q("ファイルの行数が多すぎるため読み込めません（500000行まで）。"));
        }
        // A refused file leaves the grid empty, so -1 is compared as 0.
        EXPECT_EQ(form.gridRows(), std::max<qint64>(c.rows, 0));
        EXPECT_EQ(form.pintError, c.errors);
        // The values are in KiB, so the limit is 256 MiB.
        EXPECT_LT(grown, 256 * 1024) << "KiB";
        EXPECT_LT(seconds, 30);
        // Reads the last row to show that the rows are there to the end: the good lines have loan
        // number 1, the error rows show an empty number.
        if (c.rows > 0) {
            const QModelIndex last = form.dgRentalImport->model()->index(int(c.rows - 1), 1);
            EXPECT_EQ(last.data().toString(), c.errors ? QString() : q("1"));
        }
        // Also makes the form ready for the next case, since the file button is disabled while
        // rows are shown.
        QTest::mouseClick(form.btnClear, Qt::LeftButton);
        EXPECT_EQ(form.gridRows(), 0);
        // The form stores its rows under cfGetClientKey(), so that key is counted here, not kCk.
        EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from tmp_rental_import where client_key = ") +
                               cfAddQuote(cfGetClientKey()))
                      .toInt(),
                  0);
    }
    TfLoanIntake::gPickFile = nullptr;
}
