// The stock inventory: scans and their marks, the scope, file intake, counts, the missing
// processing and the screen under its navigation code, against the real database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QComboBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QProcess>
#include <functional>

#include "foundation/Barcode.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "holdings/BookCheck_Cond.h"
#include "holdings/HandyTusin.h"
#include "holdings/Holdings.h"
#include "holdings/TenChk.h"
#include "holdings/TenFileIn.h"
#include "holdings/TenFlgSet.h"
#include "holdings/TenkenList.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/handheld/HandyTerminal.h"
#include "tests/fakes/handheld/HandyFake.h"
#include "platform/xlsreport/XlsReport.h"
#include "shell/Navigation.h"
#include "tests/circulation/CircTest.h"
#include "tests/support/Voice.h"
#include "tests/catalogue/AllocTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A library of its own (no other copies count), two places, the first with two shelves.
class Inventory : public ::testing::Test {
protected:
    // Each test gets a library row of its own, so its copy numbers can start at 1 again and its
    // counts see no other test's copies. The library comes first because the scope, the cleanup
    // and the rows for places and shelves below take its id.
    void SetUp() override {
        lib = rows.addLibrary();
        scope = std::make_unique<LibraryScope>(lib);
        // The id is captured by value: lib is destroyed before rows, so a cleanup that runs as
        // late as the destruction of rows could no longer read the member. Shelves are deleted
        // before the places they belong to.
        rows.onCleanup([l = lib] {
            for (const char* t : {"tenken_ob", "tenken_humei", "m_putplace", "m_possess"})
                exec(QStringLiteral("delete from %1 where lib_id = '%2'").arg(QLatin1String(t), l));
        });
        // One arg call fills both rows, since QString::arg replaces each occurrence of the lowest
        // numbered marker. P1 and P2 are the ids the tests pass as places; 本館 and 分館 are what
        // captions show for them.
        exec(QStringLiteral(
                 "insert into m_possess (lib_id, id, kind_name) values ('%1', 'P1', '本館'), ('%1', 'P2', '分館')")
                 .arg(lib));
        exec(QStringLiteral("insert into m_putplace (lib_id, possess_id, id, kind_name) values"
                            " ('%1', 'P1', 'S1', '棚一'), ('%1', 'P1', 'S2', '棚二')")
                 .arg(lib));
        bookId = rows.addBook(QStringLiteral("点検の本"));
        // Questions are answered Yes when the box offers it and OK otherwise, so a test that sets
        // no answer of its own goes down the agreeing path.
        recorder.answer = [](const MsgBoxCall& c) { return c.buttons & mbYes ? mrYes : mrOk; };
    }
    // count copies numbered first, first+1 ... (8 digits) in a place and shelf.
    void copies(int first, int count, const QString& place = QStringLiteral("P1"),
                const QString& shelf = QStringLiteral("S1")) {
        // generate_series includes both ends, hence first + count - 1: copies(50, 1) makes the
        // single number 00000050. An empty place or shelf is written as SQL null, not as an empty
        // string, which is what the tests of the blank place and blank shelf rely on. check_flg is
        // not set here, so a test that reads it before a scan has to allow for null.
        exec(
            QStringLiteral("insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, hon_putplace_id,"
                           " ren_id, unknown_flg, lost_id) select '%1', lpad(n::text, 8, '0'), %2, 1, %3, %4, '0', 0, 0"
                           " from generate_series(%5, %6) n")
                .arg(lib, QString::number(bookId), place.isEmpty() ? QStringLiteral("null") : "'" + place + "'",
                     shelf.isEmpty() ? QStringLiteral("null") : "'" + shelf + "'", QString::number(first),
                     QString::number(first + count - 1)));
    }
    // Pads to eight digits with zeros, as copies() does with lpad, so no(7) is 00000007. The fixed
    // width also lets SQL compare numbers as text in ranges.
    static QString no(int n) { return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')); }
    // col is put into the statement as SQL text, so a caller can pass an expression as well as a
    // column name, for example "coalesce(check_flg, 0)" or "unknown_date::text". It must be a
    // literal of the test, since nothing is quoted.
    QVariant copyCol(const QString& accn, const char* col) {
        return scalar(QStringLiteral("select %1 from book_local where lib_id = '%2' and accn = '%3'")
                          .arg(QLatin1String(col), lib, accn));
    }
    QVariant scanCol(const QString& accn, const char* col) {
        return scalar(QStringLiteral("select %1 from tenken where lib_id = '%2' and accn = '%3'")
                          .arg(QLatin1String(col), lib, accn));
    }
    int scanCount() {
        return scalar(QStringLiteral("select count(*) from tenken where lib_id = '%1'").arg(lib)).toInt();
    }
    // The path is the same on each call, so a test that needs several files at once writes them
    // under names of its own, as UnreadableFileRecordsNothing does.
    QString file(const QByteArray& data) { return writeFile(dir.filePath(QStringLiteral("tenken.txt")), data); }

    // Declared first and therefore destroyed last, after the library scope and the temporary
    // folder are gone. Moving it below them would reverse that order.
    TestRows rows;
    MsgRecorder recorder;
    QString lib;
    int bookId = 0;
    // Held by pointer because its constructor needs the library id, which does not exist until
    // SetUp has added the library.
    std::unique_ptr<LibraryScope> scope;
    QTemporaryDir dir;
};

}  // namespace

// Every way a scan meets the copy and an earlier scan, in one table.
TEST_F(Inventory, ScanRecordsAndMarks) {
    // Copies 1 to 6 lie in P1 and serve one case each, so a mark left by one case cannot decide
    // another. Copy 50 lies in P2 and is used twice, with and without the scope.
    copies(1, 6);
    copies(50, 1, QStringLiteral("P2"), QString());
    exec(QStringLiteral("update book_local set loss_id = '09' where lib_id = '%1' and accn = '%2'").arg(lib, no(2)));
    exec(QStringLiteral("update book_local set ill_flg = 2 where lib_id = '%1' and accn = '%2'").arg(lib, no(3)));
    struct Case {
        const char* name;
        const char* before;  // SQL run first (%1 library, %2 number)
        QString accn;
        // True moves a number scanned before to the top of the list, as a scan by hand does. The
        // cases that begin with a row in tenken pass false, as the file intake does, and show that
        // flag and mark are put right even when the row keeps its place.
        bool renumber;
        bool scoped;  // scope: place P1 only
        // -1 is the answer to a copy outside the scope. An error row and a blank number both
        // return 0, so the caller cannot tell them from a good scan by this value.
        int result;
        // 0 marks a row that found a usable copy, 1 an error row: a number with no copy, a
        // borrowed copy or one that is no longer valid.
        int flag;   // ten_accn_flg afterwards (-1: no row)
        // 1 is a checked copy and 0 an unchecked one, with null read as 0; -1 means that the
        // library has no copy of that number.
        int check;  // check_flg afterwards
    };
    // The cases share one database and run in this order. Copy 50 must be refused under the scope
    // before it is accepted without one; the other way round its row and mark would already exist
    // and the expected -1 and 0 would fail.
    const Case cases[] = {
        {"a copy in scope", "", no(1), true, true, 0, 0, 1},
        {"a withdrawn copy in scope counts", "", no(2), true, true, 0, 0, 1},
        {"a borrowed copy is an error row", "", no(3), true, true, 0, 1, 0},
        {"an unregistered number whatever the scope", "", QStringLiteral("99999999"), true, true, 0, 1, -1},
        {"a copy outside the scope is refused", "", no(50), true, true, -1, -1, 0},
        {"the same copy without a scope", "", no(50), true, false, 0, 0, 1},
        {"a scan whose copy was registered later",
         "insert into tenken (lib_id, input_cnt, row_id, accn, ten_accn_flg)"
         " values ('%1', 0, 100, '%2', 1)",
         no(4), false, true, 0, 0, 1},
        {"a scan whose mark was lost",
         "insert into tenken (lib_id, input_cnt, row_id, accn, ten_accn_flg)"
         " values ('%1', 0, 101, '%2', 0)",
         no(5), false, true, 0, 0, 1},
        {"a scan whose copy became invalid",
         "insert into tenken (lib_id, input_cnt, row_id, accn, ten_accn_flg)"
         " values ('%1', 0, 102, '%2', 0); update book_local set valid_flg = 0, check_flg = 1 where lib_id = '%1'"
         " and accn = '%2'",
         no(6), false, true, 0, 1, 0},
        {"blank records nothing", "", QStringLiteral("   "), true, true, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values go in with a single arg call, so the repeated %1 and %2 of a text with two
        // statements are all filled. An empty text is skipped, since there is no statement to run.
        if (*c.before) exec(QString::fromUtf8(c.before).arg(lib, c.accn));
        // The scope is written anew for each case, because the previous one may have left the
        // other scope stored. It has to happen before cfReadTenkenScope below, which reads the
        // stored scope back.
        cpTenChkWrite(c.scoped ? QStringLiteral("P1") : QString(), {}, true);
        QueryPtr q = cfMkQuery(false);
        EXPECT_EQ(cfSetTenken(*q, c.accn, c.renumber, cfReadTenkenScope()), c.result);
        EXPECT_EQ(
            scalar(QStringLiteral(
                       "select coalesce((select ten_accn_flg from tenken where lib_id = '%1' and accn = '%2'), -1)")
                       .arg(lib, c.accn))
                .toInt(),
            c.flag);
        // Two levels of coalesce keep two states apart: the inner one turns a null mark of an
        // existing copy into 0, the outer one turns the absence of the copy into -1.
        EXPECT_EQ(
            scalar(QStringLiteral("select coalesce((select coalesce(check_flg, 0) from book_local where lib_id = '%1'"
                                  " and accn = '%2'), -1)")
                       .arg(lib, c.accn))
                .toInt(),
            c.check);
    }
}

// The rows get 1, 2 and 3; scanning copy 1 again with renumbering gives it the next number, 3 + 1
// = 4, without a second row. Copy 2 read from a file keeps its 2, and the count stays at 3 through
// both.
TEST_F(Inventory, RescanMovesToTopFileKeepsPlace) {
    copies(1, 3);
    QueryPtr q = cfMkQuery(false);
    for (int n : {1, 2, 3}) cfSetTenken(*q, no(n), true);
    cfSetTenken(*q, no(1), true);
    EXPECT_EQ(scanCol(no(1), "row_id").toInt(), 4);
    ASSERT_TRUE(Exec_Tenken(nullptr, file(no(2).toLatin1() + "\r\n")));
    EXPECT_EQ(scanCol(no(2), "row_id").toInt(), 2);
    EXPECT_EQ(scanCount(), 3);
}

// 997 numbers in scope and 3 outside make a file of 1,000 numbers. Reading it must tolerate mixed
// line breaks and decoration while counting the refusals exactly.
TEST_F(Inventory, ThousandLineFileWithThreeOutOfScope) {
    copies(1, 997);
    copies(2001, 3, QStringLiteral("P2"), QString());
    cpTenChkWrite(QStringLiteral("P1"), {}, true);
    QByteArray data;
    for (int n = 1; n <= 997; ++n) {
        // NW-7 start and stop letters on some lines, blanks around others, an empty line now and then
        const QByteArray num = no(n).toLatin1();
        // The remainder by 3 picks the dress of the number: copy 3 becomes A00000003B, copy 4 has
        // a blank on either side, and copy 5 becomes c00000005d. Upper and lower case letters must
        // both come off.
        data += n % 3 == 0 ? "A" + num + "B" : n % 3 == 1 ? " " + num + " " : "c" + num + "d";
        // Every hundredth number is followed by an empty line, which must add neither a row nor a
        // refusal.
        data += n % 100 == 0 ? "\r\n\r\n" : "\n";
    }
    for (int n = 2001; n <= 2003; ++n) data += no(n).toLatin1() + "\r\n";
    int refused = -1;
    ASSERT_TRUE(Exec_Tenken(nullptr, file(data), &refused));
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(scanCount(), 997);
    // Flag 0 on all 997 rows shows that letters and blanks were taken off: a number still wearing
    // them would match no copy and be recorded as an error row.
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from tenken where lib_id = '%1' and ten_accn_flg = 0").arg(lib)).toInt(),
        997);
    ASSERT_FALSE(recorder.calls.empty());
    // The refusals are told together in one sentence with their number, and that box is the last
    // one shown.
    EXPECT_EQ(recorder.calls.back().text, QStringLiteral("3件の蔵書番号が点検対象外のため破棄されました。"));
    // Nothing in scope is left over. The three copies in P2 were never marked, but they lie
    // outside the scope and do not raise this count.
    EXPECT_EQ(fTenAllData(2), 0);
}

// The numbers of a file: split at CR LF, LF and a lone CR, trimmed of every kind of blank
// (the ideographic space of code page 932 too), blank lines dropped, the last line kept.
TEST(TenkenLines, EveryLineBreakAndBlank) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    };
    // 81 40 is the ideographic space in code page 932. The literal before the 2 is closed and
    // reopened because a hex escape takes all hex digits that follow, so \x402 would be read as
    // one escape. The expected lines also show where this step ends: a blank inside a line and
    // full-width digits are left as they are.
    const Case cases[] = {
        {"CR LF", "00000001\r\n00000002\r\n", {"00000001", "00000002"}},
        {"LF and a lone CR", "1\n2\r3", {"1", "2", "3"}},
        {"CR CR LF and leading breaks", "\r\n\n1\r\r\n2\r", {"1", "2"}},
        {"spaces and tabs around", " \t1 \r\n\t2\t", {"1", "2"}},
        {"a line of ideographic spaces",
         "1\r\n\x81\x40\x81\x40\r\n\x81\x40"
         "2\x81\x40",
         {"1", "2"}},
        {"a blank inside stays", "A 1B\r\n", {"A 1B"}},
        {"double-byte digits", "\x82\x50\x82\x51\r\n", {QStringLiteral("１２")}},
        {"nothing but breaks", "\r\n\n\r \r\n", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The splitter works on bytes alone, which is why this test needs neither the fixture nor
        // a library. Order counts in the comparison, since rows are later numbered in the order of
        // the lines.
        EXPECT_EQ(cfReadTenkenLines(c.bytes), c.lines);
    }
}

TEST_F(Inventory, FileDialogChecksThePath) {
    copies(1, 2);
    struct Case {
        const char* name;
        QString path;
        QString code;
        int scans;
    };
    // The good file stands last because nothing is deleted between cases: its two scans would
    // otherwise be counted against the cases that expect 0. Its second number has no line break
    // after it and must still be read.
    const Case cases[] = {
        {"no path", QString(), QStringLiteral("I00032"), 0},
        {"no such file", dir.filePath(QStringLiteral("none.txt")), QStringLiteral("I00033"), 0},
        {"a file", file(no(1).toLatin1() + "\r\n" + no(2).toLatin1()), QString(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the code read below comes from this dialog. For the good
        // file an empty code is expected, that is, no message at all.
        recorder.calls.clear();
        TfTenFileIn dlg;
        dlg.edtFileName->setText(c.path);
        dlg.SpeedButton1Click();
        EXPECT_EQ(recorder.lastCode(), c.code);
        EXPECT_EQ(scanCount(), c.scans);
    }
}

// A file that is no inventory is refused with a Japanese box without its path; the error log names the path.
TEST_F(Inventory, UnreadableFileRecordsNothing) {
    copies(1, 2);
    // The cap is lowered to one megabyte so that a file just over it is quick to write.
    writeIni(QStringLiteral("[Archive]\nMaxTextFileMB=1\n"));
    // Puts the settings back when the test is left, also by way of the ASSERT_EQ in the loop,
    // which returns at once. Without it the low cap would stay in force for the tests that follow.
    struct IniBack {
        ~IniBack() { writeIni(QString()); }
    } iniBack;
    // Each line has ten bytes, eight digits and CR LF, and lines are added until the size passes
    // 1,048,576. The result is 1,048,580 bytes, so the file is refused for four bytes too many
    // while its content is good.
    QByteArray big;
    while (big.size() <= (1 << 20)) big += no(1).toLatin1() + "\r\n";
    struct Case {
        const char* name;
        QString path;
        QString code;
    };
    // The PNG header is given with its length of 16 because it holds zero bytes, at which a plain
    // literal would end. In the code page 932 case 81 opens a double-byte character but 20 cannot
    // close one, so the whole file is refused although its first line is a good number.
    const Case cases[] = {
        {"no such file", dir.filePath(QStringLiteral("missing.txt")), QStringLiteral("I00033")},
        {"empty", writeFile(dir.filePath(QStringLiteral("empty.txt")), QByteArray()), QStringLiteral("I00616")},
        {"over the cap of the settings", writeFile(dir.filePath(QStringLiteral("big.txt")), big),
         QStringLiteral("I00613")},
        {"binary", writeFile(dir.filePath(QStringLiteral("scan.png")), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
         QStringLiteral("I00615")},
        {"not code page 932",
         writeFile(dir.filePath(QStringLiteral("bad.txt")), no(1).toLatin1() + "\r\n\x81\x20\xFF\r\n"),
         QStringLiteral("I00615")},
        {"a directory", dir.path(), QStringLiteral("I00033")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        EXPECT_FALSE(Exec_Tenken(nullptr, c.path));
        ASSERT_EQ(recorder.lastCode(), c.code);
        // Taken after the ASSERT_EQ on the code, so that there is a box to read.
        const QString box = recorder.calls.back().text;
        EXPECT_FALSE(box.isEmpty());
        // The temporary folder's path contains slashes, so a box without any slash cannot be
        // showing it.
        EXPECT_FALSE(box.contains(QLatin1Char('/'))) << box.toStdString();
        // arg replaces the %1 that stands between two percent signs, which gives a LIKE pattern
        // matching the path anywhere in the log text.
        EXPECT_GT(scalar(QStringLiteral("select count(*) from syserr_log where naiyo like '%%1%'").arg(c.path)).toInt(),
                  0);
        EXPECT_EQ(scanCount(), 0);
    }
}

// A file records what its numbers scanned one at a time record: the rows, their order and flags, the
// copies' marks and the refusals, with numbers scanned before, repeated (within a slice of the file and
// across two), unregistered, outside the scope, lent to another library or made invalid.
TEST_F(Inventory, AFileRecordsWhatItsNumbersScannedOneByOneRecord) {
    copies(1, 5010);
    copies(6001, 3, QStringLiteral("P2"), QString());
    cpTenChkWrite(QStringLiteral("P1"), {}, true);
    exec(QStringLiteral("update book_local set ill_flg = 2 where lib_id = '%1' and accn = '%2'").arg(lib, no(4)));
    // Both ways of recording write rows and marks, so each has to start from the same state. The
    // lending mark of copy 4 is set outside, because neither run changes it.
    auto reset = [&] {
        exec(QStringLiteral("delete from tenken where lib_id = '%1'").arg(lib));
        // The five earlier rows each set up a different meeting: copy 6 is recorded and marked,
        // copy 7 has an error row although it is registered, copy 8 has a row but no mark,
        // 88888888 has no copy, and copy 5 has a good row while its copy is made invalid below.
        exec(QStringLiteral(
                 "insert into tenken (lib_id, input_cnt, row_id, accn, ten_accn_flg) values"
                 " ('%1', 0, 1, '%2', 0), ('%1', 0, 2, '%3', 1), ('%1', 0, 3, '%4', 0), ('%1', 0, 4, '88888888', 1),"
                 " ('%1', 0, 5, '%5', 0)")
                 .arg(lib, no(6), no(7), no(8), no(5)));
        exec(QStringLiteral("update book_local set valid_flg = case when accn = '%2' then 0 else 1 end,"
                            " check_flg = case when accn in ('%2', '%3') then 1 else 0 end where lib_id = '%1'")
                 .arg(lib, no(5), no(6)));
    };
    // These come first so that a refusal, an unregistered number and the earlier rows are met
    // before the long run, and again when the loop below reaches copies 4 to 8.
    QStringList numbers = {no(6001), QStringLiteral("77777777"), no(4), no(5), no(6), no(7),
                           no(8),    QStringLiteral("88888888")};
    for (int n = 1; n <= 5010; ++n) {
        numbers << no(n);
        // Directly after copy 10 come a repeat of it, copy 11 in start and stop letters ahead of
        // its plain form, and a line of blanks. The first two must lead to one row each and the
        // blanks to none.
        if (n == 10) numbers << no(10) << QStringLiteral("A%1B").arg(no(11)) << QStringLiteral("  ");
    }
    // The repeats at the end lie thousands of lines from their first appearance. With 6001 at both
    // ends and 6002 here there are three refusals: each refused line counts, not each different
    // number.
    numbers << no(6002) << QStringLiteral("77777777") << no(1) << no(6001);
    // Puts the rows and the copies' marks into one string, so that a single comparison covers
    // order, flags and marks. The COALESCE matters because string_agg leaves out nulls: a copy
    // with a null mark would vanish from the text instead of showing as different.
    auto state = [&] {
        return scalar(QStringLiteral(
                          "select string_agg(input_cnt || ':' || row_id || ':' || accn || ':' || ten_accn_flg, ','"
                          " order by input_cnt, row_id) from tenken where lib_id = '%1'")
                          .arg(lib))
                   .toString() +
               QStringLiteral(" / ") +
               scalar(QStringLiteral("select string_agg(accn || ':' || COALESCE(check_flg, -1), ',' order by accn)"
                                     " from book_local where lib_id = '%1'")
                          .arg(lib))
                   .toString();
    };
    reset();
    int oneByOne = 0;
    {
        QueryPtr q = cfMkQuery(false);
        // The reference run cleans each number with cfMkAccn2 before recording it and passes false
        // for renumbering, so that numbers scanned earlier keep their place as they do in a file.
        for (const QString& n : numbers)
            if (cfSetTenken(*q, cfMkAccn2(n, 0, true), false, cfReadTenkenScope()) == -1) ++oneByOne;
    }
    const QString expected = state();
    EXPECT_EQ(oneByOne, 3);
    // Without this second reset the file would only find what the first run had recorded, and the
    // states would agree whatever the intake did.
    reset();
    int refused = -1;
    ASSERT_TRUE(Exec_Tenken(nullptr, file(numbers.join(QStringLiteral("\r\n")).toLatin1() + "\r\n"), &refused));
    EXPECT_EQ(refused, oneByOne);
    EXPECT_EQ(state(), expected);
    EXPECT_EQ(scanCount(), 5 + 5010 - 4 + 1);  // the earlier five, the copies not among them, one unregistered
}

// A large file with nothing refused and no number scanned before numbers its rows straight after
// the last one, in the order of the numbers' first lines (here against the copies' order).
TEST_F(Inventory, AFileWithNothingLeftOutRowsInFirstLineOrder) {
    copies(1, 3000);
    const auto reset = [&] {
        // The two error rows hold 1 and 2, so the first new row must get 3. No scope is written in
        // this test, so every place counts and nothing can be refused.
        exec(QStringLiteral(
                 "delete from tenken where lib_id = '%1'; update book_local set check_flg = 0 where lib_id = '%1';"
                 " insert into tenken (lib_id, input_cnt, row_id, accn, ten_accn_flg) values"
                 " ('%1', 0, 1, '99999991', 1), ('%1', 0, 2, '99999992', 1)")
                 .arg(lib));
    };
    QStringList numbers;
    // Counting down makes the order of the file the reverse of the copies' own order. Rows
    // numbered in the order in which the database returns the copies would be caught by this.
    for (int n = 3000; n >= 1; --n) numbers << no(n);
    // The repeats of 3000 and 1500 must not take a row number. They stand at the end, where a
    // second row for either would raise the count past 3,003.
    numbers << QStringLiteral("77777777") << no(3000) << no(1500);
    const auto rowsNow = [&] {
        return scalar(
                   QStringLiteral("select string_agg(row_id || ':' || accn || ':' || ten_accn_flg, ',' order by row_id)"
                                  " || ' / ' || (select count(*) from book_local where lib_id = '%1' and check_flg = 1)"
                                  " from tenken where lib_id = '%1'")
                       .arg(lib))
            .toString();
    };
    reset();
    {
        QueryPtr q = cfMkQuery(false);
        for (const QString& n : numbers) cfSetTenken(*q, n, false, cfReadTenkenScope());
    }
    const QString oneByOne = rowsNow();
    reset();
    int refused = -1;
    ASSERT_TRUE(Exec_Tenken(nullptr, file(numbers.join(QStringLiteral("\r\n")).toLatin1()), &refused));
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(rowsNow(), oneByOne);
    // The numbering follows the two earlier rows: copy 3000 gets 2 + 1 = 3, copy 1 gets 2 + 3,000
    // = 3,002 and the unregistered number the next, 3,003. With no gaps and no second rows the
    // highest number is also the count.
    EXPECT_EQ(scanCol(no(3000), "row_id").toInt(), 3);
    EXPECT_EQ(scanCol(no(1), "row_id").toInt(), 3002);
    EXPECT_EQ(scanCol(QStringLiteral("77777777"), "row_id").toInt(), 3003);
    EXPECT_EQ(scanCol(QStringLiteral("77777777"), "ten_accn_flg").toInt(), 1);
    EXPECT_EQ(scanCount(), 3003);
}

// The database refusing the 150th number stops the intake: the 149 before it stay recorded and are told.
TEST_F(Inventory, ADatabaseErrorPartWayKeepsTheNumbersRecorded) {
    copies(1, 300);
    exec(QStringLiteral("create function tenken_refuse() returns trigger language plpgsql as"
                        " $$ begin raise exception 'refused by the test'; end $$"));
    // The WHEN clause limits the refusal to one number, so the inserts of its neighbours go
    // through and the error falls in the middle of the file.
    exec(QStringLiteral("create trigger tenken_refuse before insert on tenken for each row when (new.accn = '%1')"
                        " execute function tenken_refuse()")
             .arg(no(150)));
    // Function and trigger belong to the whole database, so they must go even when an assertion
    // ends the test early. The trigger depends on the function and is dropped first; "if exists"
    // is needed because the test itself drops the trigger further down.
    rows.onCleanup([] {
        exec(QStringLiteral("drop trigger if exists tenken_refuse on tenken"));
        exec(QStringLiteral("drop function if exists tenken_refuse()"));
    });
    QByteArray data;
    for (int n = 1; n <= 300; ++n) data += no(n).toLatin1() + "\r\n";
    EXPECT_FALSE(Exec_Tenken(nullptr, file(data)));
    // 149 rules out both other outcomes: a rollback of the whole file would leave 0, and skipping
    // the refused number would leave 299.
    EXPECT_EQ(scanCount(), 149);
    auto scanned = [&](int n) {
        return scalar(QStringLiteral("select count(*) from tenken where lib_id = '%1' and accn = '%2'").arg(lib, no(n)))
            .toInt();
    };
    EXPECT_EQ(scanned(149), 1);
    EXPECT_EQ(scanned(150), 0);
    EXPECT_EQ(scanned(151), 0);
    ASSERT_EQ(recorder.lastCode(), QStringLiteral("I00617"));
    // The message must let the user find the place in the file and know what was kept, hence both
    // the 150 and the 149件.
    EXPECT_TRUE(recorder.calls.back().text.contains(QStringLiteral("150")));
    EXPECT_TRUE(recorder.calls.back().text.contains(QStringLiteral("149件")));
    // A transaction left open after the error would draw the statements that follow into it,
    // including the queries of this test.
    EXPECT_FALSE(pconMain->inTransaction());
    // The same file again once the database takes it: every number is there.
    exec(QStringLiteral("drop trigger tenken_refuse on tenken"));
    // The second run meets 149 numbers that are already recorded. They are not doubled, so simply
    // repeating the file is a valid way to recover.
    EXPECT_TRUE(Exec_Tenken(nullptr, file(data)));
    EXPECT_EQ(scanCount(), 300);
}

// A file of over a megabyte is read a part at a time: a number across a part's edge, a line break split
// there, bare CR and LF breaks and blank lines (full-width spaces too) read as in a small file.
TEST_F(Inventory, ALargeFileIsReadWholeAcrossItsParts) {
    copies(1, 300);
    const qsizetype mb = 1 << 20;
    const QByteArray breaks[] = {"\r\n", "\n", "\r"};
    QByteArray data;
    // Adds blank lines while there is room and then single blanks up to the exact size. The last
    // blanks stand in front of the next number on its own line, so trimming has to remove them. If
    // the data is already past the size nothing is added and the layout checks below fail.
    auto padTo = [&](qsizetype size) {
        while (data.size() + 6 <= size) data += "   \r\n";
        while (data.size() < size) data += ' ';
    };
    for (int n = 1; n <= 300; ++n) {
        // The number takes the eight bytes from mb - 9 to mb - 2, its CR is byte mb - 1, the last
        // of the first megabyte, and its LF is byte mb. Taken as two breaks or as one, the pair
        // must not produce an extra number.
        if (n == 150) padTo(mb - no(n).size() - 1);  // its CR ends the first megabyte, its LF begins the second
        // The number starts three bytes before the edge, so 000 lies in the second megabyte and
        // 00280 in the third. Read separately they would be two wrong numbers.
        if (n == 280) padTo(2 * mb - 3);             // 00000280 runs over the second megabyte
        // The remainder by 3 goes through the three kinds of break in turn; 150 is given CR LF
        // explicitly, because its place at the edge depends on it.
        data += no(n).toLatin1() + (n == 150 ? QByteArray("\r\n") : breaks[n % 3]);
        if (n % 7 == 0) data += "\x81\x40\r\n";
        // The filler brings the file over two megabytes with just 300 numbers: 300 times 6,001
        // bytes is about 1.8 million, and the padding supplies the rest.
        data += QByteArray(6000, ' ') + "\n";
    }
    ASSERT_GT(data.size(), 2 * mb);
    // Check the layout itself. If the lengths above were changed and the edges no longer fell
    // inside a break and a number, the test would still pass but prove nothing.
    ASSERT_EQ(data.mid(mb - 1, 2), QByteArray("\r\n"));
    ASSERT_EQ(data.mid(2 * mb - 3, 8), no(280).toLatin1());
    EXPECT_TRUE(Exec_Tenken(nullptr, file(data)));
    EXPECT_TRUE(recorder.calls.empty()) << qPrintable(recorder.lastCode());
    EXPECT_EQ(scanCount(), 300);
    // Together with the total of 300 this shows that the rows are exactly the numbers 1 to 300,
    // with no fragment of a split number in place of one of them.
    EXPECT_EQ(scalar(QStringLiteral(
                         "select count(distinct accn) from tenken where lib_id = '%1' and accn between '%2' and '%3'")
                         .arg(lib, no(1), no(300)))
                  .toInt(),
              300);
}

TEST_F(Inventory, ScopeShapesAndCaption) {
    struct Case {
        const char* name;
        QString place;
        QStringList shelves;
        bool all;
        // Rows stored in tenken_ob: none stands for every place, one for a whole place, and
        // otherwise there is one for each shelf chosen.
        int rows;
        QString caption;
    };
    // The text NULL stands for the blank place or the blank shelf, while an empty place means
    // every place. With the flag for all shelves set, three listed shelves shrink to one row and
    // the caption names the place alone.
    const Case cases[] = {
        {"every place", QString(), {}, false, 0, QStringLiteral("場所：全て")},
        {"one whole place", QStringLiteral("P2"), {}, false, 1, QStringLiteral("場所：分館")},
        {"every shelf ticked is the whole place",
         QStringLiteral("P1"),
         {QStringLiteral("NULL"), QStringLiteral("S1"), QStringLiteral("S2")},
         true,
         1,
         QStringLiteral("場所：本館")},
        {"two shelves",
         QStringLiteral("P1"),
         {QStringLiteral("S1"), QStringLiteral("S2")},
         false,
         2,
         QStringLiteral("場所：本館／排架場所：棚一，棚二")},
        {"the blank place and blank shelf",
         QStringLiteral("NULL"),
         {QStringLiteral("NULL")},
         false,
         1,
         QStringLiteral("場所：空白／排架場所：空白")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpTenChkWrite(c.place, c.shelves, c.all);
        // The exact count also shows that writing a scope replaces the previous one; rows left
        // from the case before would be added to it.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from tenken_ob where lib_id = '%1'").arg(lib)).toInt(),
                  c.rows);
        EXPECT_EQ(fTenPlaceCaption(), c.caption);
    }
}

TEST_F(Inventory, ScopeCountsPlacesShelvesAndBlanks) {
    copies(1, 4);  // P1 / S1
    copies(11, 2, QStringLiteral("P1"), QStringLiteral("S2"));
    copies(21, 3, QStringLiteral("P1"), QString());  // P1 without shelf
    copies(31, 5, QString(), QString());             // no place
    struct Case {
        const char* name;
        QString place;
        QStringList shelves;
        int inScope;
    };
    // The groups hold 4, 2, 3 and 5 copies. Everything is 14, P1 with its shelfless copies 4 + 2 +
    // 3 = 9, shelf S2 with the blank shelf 2 + 3 = 5, and the copies without a place 5. The blank
    // shelf within P1 does not take in the copies that have no place.
    const Case cases[] = {
        {"every place", QString(), {}, 14},
        {"the whole of P1, shelfless copies too", QStringLiteral("P1"), {}, 9},
        {"shelf S2 and the blank shelf", QStringLiteral("P1"), {QStringLiteral("S2"), QStringLiteral("NULL")}, 5},
        {"the blank place", QStringLiteral("NULL"), {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpTenChkWrite(c.place, c.shelves, false);
        EXPECT_EQ(fTenAllData(0), c.inScope);
    }
}

TEST_F(Inventory, NineCounts) {
    copies(1, 10);
    copies(100, 2, QStringLiteral("P2"), QString());
    // One received copy lies in P1 and one in P2, both inside the period, so the count of received
    // copies shows whether the scope is applied.
    exec(QStringLiteral("update book_local set rece_date = '2026-04-10' where lib_id = '%1' and accn in ('%2', '%3')")
             .arg(lib, no(1), no(100)));
    exec(QStringLiteral("update book_local set unknown_flg = 2 where lib_id = '%1' and accn = '%2'").arg(lib, no(3)));
    const QString user = rows.addUser();
    rows.addLoan({.accn = no(4), .userId = user});
    cpTenChkWrite(QStringLiteral("P1"), {}, true);
    QueryPtr q = cfMkQuery(false);
    for (int n : {1, 2, 3}) cfSetTenken(*q, no(n), true, cfReadTenkenScope());
    // Called without a scope, and unregistered: it adds an error row, which raises the record
    // count but not the checked one.
    cfSetTenken(*q, QStringLiteral("77777777"), true);
    const TTenkenCounts c = cfTenkenCounts(QStringLiteral("2026/04/01"), QStringLiteral("2026/04/30"));
    // The holdings count takes all 10 + 2 copies whatever the scope, while the copies to be
    // checked are the 10 in P1. Three of them are scanned, which leaves 7, and the record count is
    // 3 good rows and 1 error row.
    EXPECT_EQ(c.zousyo, 12);
    EXPECT_EQ(c.taisyo, 10);
    EXPECT_EQ(c.tenChk, 3);
    EXPECT_EQ(c.tenNot, 7);
    EXPECT_EQ(c.ren, 1);
    EXPECT_EQ(c.err, 1);
    EXPECT_EQ(c.rece, 1);  // the P2 copy lies outside the scope
    EXPECT_EQ(c.unknown, 1);
    EXPECT_EQ(c.record, 4);
}

// The counts on 5,000 copies, some received in the period and since withdrawn, made invalid, lent to or borrowed
// from another library; the received count takes every copy received in the period but the borrowed ones.
TEST_F(Inventory, CountsOfFiveThousandCopies) {
    copies(1, 4000);                                      // in scope
    copies(4001, 1000, QStringLiteral("P2"), QString());  // outside the scope
    cpTenChkWrite(QStringLiteral("P1"), {}, true);
    // Applies SQL assignments to a run of copies. BETWEEN compares text here, which works because
    // the numbers all have eight digits.
    auto set = [&](int from, int to, const QString& assignments) {
        exec(QStringLiteral("update book_local set %1 where lib_id = '%2' and accn between '%3' and '%4'")
                 .arg(assignments, lib, no(from), no(to)));
    };
    set(1, 1000, QStringLiteral("rece_date = '2026-04-10'"));
    set(1001, 1100, QStringLiteral("rece_date = '2026-03-15'"));
    set(4001, 4100, QStringLiteral("rece_date = '2026-04-10'"));
    set(1, 10, QStringLiteral("loss_id = '001', loss_date = '2026-04-20'"));  // withdrawn since
    set(11, 15, QStringLiteral("valid_flg = 0"));                             // made invalid
    set(16, 17, QStringLiteral("ill_flg = 2"));                               // borrowed from another library
    set(18, 20, QStringLiteral("ill_flg = 1"));                               // lent to another library
    set(21, 25, QStringLiteral("unknown_flg = 2"));
    const QString user = rows.addUser();
    for (int n : {30, 31, 32}) rows.addLoan({.accn = no(n), .userId = user});
    // The numbers 21 to 3000 are 2,980 copies, none of them withdrawn, invalid or borrowed. The
    // last line has no copy and becomes the one error row.
    QByteArray data;
    for (int n = 21; n <= 3000; ++n) data += no(n).toLatin1() + "\r\n";
    data += "99999999\r\n";
    ASSERT_TRUE(Exec_Tenken(nullptr, file(data)));
    struct Case {
        const char* name;
        QString st, ed;
        int rece;
    };
    // Of the 1,000 copies in P1 received in April two are borrowed, which leaves 998; the
    // withdrawn and invalid ones still count. An open start adds the 100 from March, giving 1,098.
    // With no period the date is not looked at, so copies without one count too: 4,000 - 2 =
    // 3,998.
    const Case cases[] = {
        {"the period", QStringLiteral("2026/04/01"), QStringLiteral("2026/04/30"), 998},
        {"from a start only", QStringLiteral("2026/04/01"), QString(), 998},
        {"up to an end only", QString(), QStringLiteral("2026/04/30"), 1098},
        {"no period", QString(), QString(), 3998},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TTenkenCounts n = cfTenkenCounts(c.st, c.ed);
        EXPECT_EQ(n.zousyo, 5000 - 10 - 5 - 2);  // valid, not withdrawn, not borrowed; the scope does not apply
        // The 17 are the ten withdrawn, five invalid and two borrowed copies, all in P1. The three
        // lent to other libraries are not taken off, since they are still the library's own.
        EXPECT_EQ(n.taisyo, 4000 - 17);
        EXPECT_EQ(n.tenChk, 2980);
        EXPECT_EQ(n.tenNot, 4000 - 17 - 2980);
        // Copies 30 to 32 are counted as on loan although the file has also checked them: being
        // scanned does not take a copy out of this count.
        EXPECT_EQ(n.ren, 3 + 3);  // three loans, three lent to other libraries
        EXPECT_EQ(n.err, 1);
        EXPECT_EQ(n.rece, c.rece);
        // The same holds for copies 21 to 25, which are in the file and still count as missing
        // until the missing processing has run.
        EXPECT_EQ(n.unknown, 5);
        EXPECT_EQ(n.record, 2981);
    }
}

TEST_F(Inventory, AutomaticChecksAndRepair) {
    copies(1, 4);
    const QString user = rows.addUser();
    rows.addLoan({.accn = no(1), .userId = user});
    exec(QStringLiteral("update book_local set rece_date = '2026-05-01' where lib_id = '%1' and accn = '%2'")
             .arg(lib, no(2)));
    // With an end and no start, copy 2 received on 1 May is marked, and copy 1 is marked for being
    // on loan. Copy 3 meets neither condition and stays unmarked.
    pAutoCheckSet({.rece = true, .renC = true, .end = QStringLiteral("2026/05/31")});
    EXPECT_EQ(copyCol(no(1), "check_flg").toInt(), 1);
    EXPECT_EQ(copyCol(no(2), "check_flg").toInt(), 1);
    EXPECT_EQ(copyCol(no(3), "coalesce(check_flg, 0)").toInt(), 0);
    // Setting the options replaces the earlier automatic marks: with both off, the copy on loan
    // loses its mark, as it was never scanned.
    pAutoCheckSet({});
    EXPECT_EQ(copyCol(no(1), "check_flg").toInt(), 0);
    // a scan row whose mark went missing, and one made before the copy was registered
    exec(QStringLiteral(
             "insert into tenken (lib_id, input_cnt, row_id, accn, ten_accn_flg) values ('%1', 0, 1, '%2', 0),"
             " ('%1', 0, 2, '%3', 1)")
             .arg(lib, no(3), no(4)));
    // The repair works from the scan rows in both directions: copy 3 gets its lost mark back, and
    // copy 4, registered after its scan, gets a mark while its row changes from error to good.
    pCheckFlgRepair();
    EXPECT_EQ(copyCol(no(3), "check_flg").toInt(), 1);
    EXPECT_EQ(copyCol(no(4), "check_flg").toInt(), 1);
    EXPECT_EQ(scanCol(no(4), "ten_accn_flg").toInt(), 0);
}

TEST_F(Inventory, MissingProcessing) {
    copies(1, 5);
    copies(60, 1, QStringLiteral("P2"), QString());
    // Copy 2 is missing from an earlier time with flag 1, not the 2 that the processing sets, and
    // with an old date. Both values are distinct so that overwriting them would show.
    exec(QStringLiteral(
             "update book_local set unknown_flg = 1, unknown_date = '2025-01-01' where lib_id = '%1' and accn = '%2'")
             .arg(lib, no(2)));
    // Copy 3 is given everything a recovered copy has to lose: a lost state with its date, a
    // missing flag and a count of 2.
    exec(QStringLiteral("update book_local set lost_id = 3, lost_date = '2025-02-02', unknown_flg = 2, loss_cnt = 2"
                        " where lib_id = '%1' and accn = '%2'")
             .arg(lib, no(3)));
    exec(QStringLiteral("update book_local set loss_id = '09' where lib_id = '%1' and accn = '%2'").arg(lib, no(5)));
    cpTenChkWrite(QStringLiteral("P1"), {}, true);
    QueryPtr q = cfMkQuery(false);
    cfSetTenken(*q, no(3), true, cfReadTenkenScope());
    cfSetTenken(*q, no(4), true, cfReadTenkenScope());
    ASSERT_TRUE(cfTenkenHumei(nullptr));
    // The second run must change nothing. If it counted each run and not each inventory, copy 1
    // would come out with 2 here.
    ASSERT_TRUE(cfTenkenHumei(nullptr));  // run again in the same inventory
    struct Case {
        const char* name;
        QString accn;
        int unknown;
        QVariant lossCnt;
        int lost;
    };
    // Copies 1 and 2 were not scanned, so both end with a count of 1, but copy 2 keeps its flag. A
    // null count means that it was cleared or never set: copy 3 loses its 2, while copies 4, 5 and
    // 60 never had one.
    const Case cases[] = {
        {"unchecked becomes missing, counted once", no(1), 2, 1, 0},
        {"already missing keeps its mark", no(2), 1, 1, 0},
        {"found lost and missing goes back", no(3), 0, QVariant(), 0},
        {"found and fine", no(4), 0, QVariant(), 0},
        {"withdrawn untouched", no(5), 0, QVariant(), 0},
        {"outside the scope untouched", no(60), 0, QVariant(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(copyCol(c.accn, "unknown_flg").toInt(), c.unknown);
        EXPECT_EQ(copyCol(c.accn, "loss_cnt"), c.lossCnt);
        EXPECT_EQ(copyCol(c.accn, "lost_id").toInt(), c.lost);
    }
    EXPECT_EQ(copyCol(no(2), "unknown_date::text").toString(), QStringLiteral("2025-01-01"));
    EXPECT_TRUE(copyCol(no(3), "lost_date").isNull());
    // Copy 3 was changed by the processing and is flagged for it.
    EXPECT_EQ(copyCol(no(3), "sync_flg").toInt(), 1);
    // cond_date tells a copy the processing passed over from one it handled: the withdrawn copy
    // has none, while copy 4 has a date although its flags did not need changing.
    EXPECT_TRUE(copyCol(no(5), "cond_date").isNull());
    EXPECT_FALSE(copyCol(no(4), "cond_date").isNull());
    // a new inventory counts again
    cpTenkenClear();
    ASSERT_TRUE(cfTenkenHumei(nullptr));
    EXPECT_EQ(copyCol(no(1), "loss_cnt").toInt(), 2);
}

TEST_F(Inventory, MissingConfirmation) {
    struct Case {
        const char* name;
        int fumei;
        int answer;
        bool asked;
        bool result;
    };
    // The limit is inclusive: 1,000 passes without a question and 1,001 is the first number that
    // asks. The answer given for 1,000 is never used.
    const Case cases[] = {
        {"a thousand without a question", 1000, mrYes, false, true},
        {"more asks, yes", 1001, mrYes, true, true},
        {"more asks, no", 1001, mrNo, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        recorder.answer = [&c](const MsgBoxCall&) { return c.answer; };
        TfTenFlgSet dlg;
        // The number is set directly on the dialog, so the limit can be tested without a thousand
        // copies in the database.
        dlg.pintFumei = c.fumei;
        dlg.btTenSetClick();
        EXPECT_EQ(!recorder.calls.empty(), c.asked);
        if (c.asked)
            EXPECT_EQ(recorder.calls.back().text,
                      QStringLiteral("1,001冊が不明本になります。\r\n本当によろしいですか？"));
        EXPECT_EQ(dlg.fResult(), c.result);
    }
}

TEST_F(Inventory, KeptFilesNeverOverwritten) {
    const QString keep = dir.filePath(QStringLiteral("TENKEN_HANDY_BK"));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // Numbering goes on from the highest of the same day, so after 007 comes 008 although 001 to
    // 006 do not exist. The 900 in the file below belongs to another day and must not lift the
    // number to 901.
    writeFile(keep + QStringLiteral("/TENKEN_HANDY_") + today + QStringLiteral("_007.txt"), "old");
    writeFile(keep + QStringLiteral("/TENKEN_HANDY_20000101_900.txt"), "older day");
    const QString fetched = writeFile(dir.filePath(QStringLiteral("TENKEN_HANDY.TXT")), "80000001\r\n");
    const QString moved = Tenken_Move(fetched, keep);
    EXPECT_EQ(QFileInfo(moved).fileName(), QStringLiteral("TENKEN_HANDY_") + today + QStringLiteral("_008.txt"));
    // The fetched file is moved, not copied; left where it was, it would be taken for data that
    // had not been read in.
    EXPECT_FALSE(QFile::exists(fetched));
    EXPECT_EQ(readFile(keep + QStringLiteral("/TENKEN_HANDY_") + today + QStringLiteral("_007.txt")),
              QByteArray("old"));
}

// ---- the screen, opened as the menu does ----

namespace {

std::unique_ptr<QDialog> openInventory() {
    // Registration is done by the first test that opens the screen and skipped by the rest, so the
    // tests can run singly or in any order.
    if (!cfScreenRegistered(401)) registerHoldingsScreens();
    std::unique_ptr<QDialog> f(cfCreateScreen(401, nullptr, QString()));
    f->show();
    // Lets the events queued by showing the window run, so that callers find buttons and labels in
    // their final state. The caller owns the dialog, which is destroyed at the end of its block.
    QApplication::processEvents();
    return f;
}

// The index counts from 0: 0 is the opening page with the scope and options, 1 the scanning page,
// and 4 the last page, where the inventory is finished.
int page(QDialog* f) { return f->findChild<QStackedWidget*>()->currentIndex(); }
QString count(QDialog* f, const char* name) { return f->findChild<QLabel*>(QLatin1String(name))->text(); }

}  // namespace

TEST_F(Inventory, ScreenScansResumesStartsOverFinishes) {
    copies(1, 5);
    const QString user = rows.addUser();
    rows.addLoan({.accn = no(5), .userId = user});
    cfIni_WR(QStringLiteral("BookCheck_Cond"), QString(), QString(), 4);
    {
        auto f = openInventory();
        // With nothing scanned there is only the plain way forward. Once scans exist this button
        // gives way to NextImage0, which resumes, and StartImage, which starts over.
        EXPECT_TRUE(child<QPushButton>(f.get(), "NextImage1")->isVisible());
        EXPECT_FALSE(child<QPushButton>(f.get(), "StartImage")->isVisible());
        child<QCheckBox>(f.get(), "chkRenC")->setChecked(true);
        child<QLineEdit>(f.get(), "edtSt")->setText(QStringLiteral("2026/04/01"));
        child<QPushButton>(f.get(), "NextImage1")->click();
        ASSERT_EQ(page(f.get()), 1);
        auto* scan = child<QLineEdit>(f.get(), "edtAccn");
        // Four scans give three rows, since copy 1 appears twice, first with letters around it.
        // The newest stands on top, so the order is copy 1, the unregistered number, copy 2.
        for (const QString& code :
             {QStringLiteral("A") + no(1) + QStringLiteral("A"), no(2), QStringLiteral("12121212"), no(1)})
            scanInto(scan, code);
        auto* grid = child<QTableWidget>(f.get(), "dgTenList");
        ASSERT_EQ(grid->rowCount(), 3);
        EXPECT_EQ(grid->item(0, 1)->text(), no(1));  // scanned again: on top
        EXPECT_EQ(grid->item(1, 7)->text(), QStringLiteral("エラー"));
        recorder.calls.clear();
        scanInto(scan, no(5));
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.back().text,
                  QStringLiteral("貸出中本です。返却処理を行った後もう一度点検してください。"));
        // Copies 1, 2 and 5 are checked: the warning about the loan does not undo the scan. With
        // the unregistered number that makes four records.
        EXPECT_EQ(count(f.get(), "lblTenChk"), QStringLiteral("3件"));
        EXPECT_EQ(count(f.get(), "lblErrCnt"), QStringLiteral("1件"));
        EXPECT_EQ(count(f.get(), "lblRecordCount"), QStringLiteral("4件"));
        // cancel the copy on loan: the on-loan option marks it again
        recorder.answer = [](const MsgBoxCall&) { return mrYes; };
        // Makes sure the click below really cancels the copy on loan. The signal is emitted by
        // hand for column 0, so no mouse position has to be worked out.
        ASSERT_EQ(grid->item(0, 1)->text(), no(5));
        emit grid->cellClicked(0, 0);
        EXPECT_EQ(grid->rowCount(), 3);
        EXPECT_EQ(copyCol(no(5), "check_flg").toInt(), 1);
        f->close();
    }
    {
        // A second screen object shares nothing with the first, so what it shows has come from the
        // database and the saved settings.
        auto f = openInventory();  // resume after closing
        EXPECT_FALSE(child<QPushButton>(f.get(), "NextImage1")->isVisible());
        EXPECT_TRUE(child<QPushButton>(f.get(), "NextImage0")->isVisible());
        EXPECT_TRUE(child<QCheckBox>(f.get(), "chkRenC")->isChecked());
        EXPECT_EQ(cfDateFieldText(child<QLineEdit>(f.get(), "edtSt")), QStringLiteral("2026/04/01"));
        EXPECT_EQ(cfDateFieldText(child<QLineEdit>(f.get(), "edtEd")), QString());
        child<QPushButton>(f.get(), "NextImage0")->click();
        ASSERT_EQ(page(f.get()), 1);
        EXPECT_EQ(child<QTableWidget>(f.get(), "dgTenList")->rowCount(), 3);
        child<QPushButton>(f.get(), "PrevImage2")->click();
        // Starting over deletes the scans, so it asks first. No must leave both the page and the
        // three rows as they are; Yes moves on to page 1 with an empty list.
        recorder.answer = [](const MsgBoxCall&) { return mrNo; };
        child<QPushButton>(f.get(), "StartImage")->click();
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00212"));
        EXPECT_EQ(page(f.get()), 0);
        EXPECT_EQ(scanCount(), 3);
        recorder.answer = [](const MsgBoxCall&) { return mrYes; };
        child<QPushButton>(f.get(), "StartImage")->click();
        EXPECT_EQ(page(f.get()), 1);
        EXPECT_EQ(scanCount(), 0);
        scanInto(child<QLineEdit>(f.get(), "edtAccn"), no(3));
        for (const char* next : {"NextImage2", "NextImage3", "NextImage4"}) child<QPushButton>(f.get(), next)->click();
        ASSERT_EQ(page(f.get()), 4);
        // Finishing closes the screen by itself and clears the inventory: the checks after the
        // block find no scan, no marked copy and the saved loan option back at 0.
        child<QPushButton>(f.get(), "EndImage")->click();
        EXPECT_FALSE(f->isVisible());
    }
    EXPECT_EQ(scanCount(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local where lib_id = '%1' and check_flg = 1").arg(lib))
                  .toInt(),
              0);
    EXPECT_EQ(cfIni_WR(QStringLiteral("BookCheck_Cond"), QStringLiteral("chkRenC"), QStringLiteral("0"), 1),
              QStringLiteral("0"));
}

TEST_F(Inventory, BackupOfferedFirst) {
    auto f = openInventory();
    auto* folder = child<QLineEdit>(f.get(), "edtBackupFolder");
    EXPECT_EQ(folder->text(), cfGetUserDataPath() + QStringLiteral("tenkenBackup"));
    // The default folder is only looked at and then replaced, so the archive is written into the
    // temporary folder and goes away with it.
    folder->setText(dir.filePath(QStringLiteral("backup")));
    QDir().mkpath(folder->text());
    recorder.calls.clear();
    child<QPushButton>(f.get(), "btBackup")->click();
    const QStringList archives = QDir(folder->text()).entryList({QStringLiteral("BoklaV7R1_*.kzp7")}, QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    // Guards the reading of the last call below. Either message may be right, since the size of
    // the archive depends on what the test database holds.
    ASSERT_FALSE(recorder.calls.empty());
    // An archive of 50,000 bytes or less is reported as a possible failure.
    if (QFileInfo(QDir(folder->text()).filePath(archives[0])).size() <= 50000)
        EXPECT_TRUE(recorder.calls.back().text.startsWith(QStringLiteral("バックアップが失敗した可能性があります。")));
    else
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00019"));
    // The archive is made before this step, so the second click can differ only through the empty
    // folder, which is refused with a message of its own.
    folder->clear();
    child<QPushButton>(f.get(), "btBackup")->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00057"));
    f->close();
}

// What a scan at the field tells about a copy that is out: on loan, or lent to another school.
TEST_F(Inventory, ScanWarnsOfCopiesOut) {
    copies(1, 7);
    const QString user = rows.addUser();
    rows.addLoan({.accn = no(2), .userId = user});
    rows.addLoan({.accn = no(7), .userId = user});
    // lendings to other schools: (copy, ill_flg, len_status)
    const QString other = rows.addLibrary();
    // Another library has a copy with the same number 6, and that one is lent. The lending rows
    // name just the number, so the test shows that the library's own copy is not mistaken for it.
    exec(QStringLiteral("insert into book_local (lib_id, accn, valid_flg, ill_flg) values ('%1', '%2', 1, 1)")
             .arg(other, no(6)));
    rows.onCleanup([other] { exec(QStringLiteral("delete from book_local where lib_id = '%1'").arg(other)); });
    // The warning needs both values: a lending mark of 1 or 3 on the library's own copy and a
    // lending that is still open. Copy 5 has the mark but its lending has status 3, and copy 6 has
    // an open lending but no mark.
    const struct {
        QString accn;
        int ill, status;
    } lendings[] = {{no(3), 1, 0}, {no(4), 3, 2}, {no(5), 1, 3}, {no(6), 0, 1}, {no(7), 1, 1}};
    for (const auto& l : lendings) {
        // The id is one above the highest present, or 1 in an empty table. Each lending is
        // inserted before the next id is asked for, so the five do not collide.
        const int id = scalar(QStringLiteral("select coalesce(max(id), 0) + 1 from ill_lend")).toInt();
        exec(QStringLiteral("insert into ill_lend (id, len_status) values (%1, %2)").arg(id).arg(l.status));
        exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, ret_read) values (%1, 1, '%2', 0)")
                 .arg(id)
                 .arg(l.accn));
        exec(QStringLiteral("update book_local set ill_flg = %1 where lib_id = '%2' and accn = '%3'")
                 .arg(l.ill)
                 .arg(lib, l.accn));
        // The id is captured by value, as the variable ends with each turn of the loop. The detail
        // row is deleted before the lending it belongs to.
        rows.onCleanup([id] {
            exec(QStringLiteral("delete from ill_lend_book where id = %1").arg(id));
            exec(QStringLiteral("delete from ill_lend where id = %1").arg(id));
        });
    }
    const QString onLoan = QStringLiteral("貸出中本です。返却処理を行った後もう一度点検してください。");
    const QString lentOut =
        QStringLiteral("他館へ貸出中の本です。相互貸借の返却処理を行った後もう一度点検してください。");
    struct Case {
        const char* name;
        QString accn;
        QString warning;  // empty: no box
    };
    const Case cases[] = {
        {"on the shelf", no(1), QString()},
        {"on loan", no(2), onLoan},
        {"lent to another school", no(3), lentOut},
        {"lent, the other mark, lending being returned", no(4), lentOut},
        {"the lending is closed", no(5), QString()},
        {"only another library's copy of that number is lent", no(6), QString()},
        {"on loan and lent: the loan is told", no(7), onLoan},
    };
    auto f = openInventory();
    child<QPushButton>(f.get(), "NextImage1")->click();
    auto* scan = child<QLineEdit>(f.get(), "edtAccn");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        scanInto(scan, c.accn);
        if (c.warning.isEmpty()) {
            // gtest evaluates the streamed text just when the check fails, and then there is a
            // call to read, so front() is never used on an empty list.
            EXPECT_TRUE(recorder.calls.empty()) << recorder.calls.front().text.toStdString();
        } else {
            // Exactly one box: copy 7 is both on loan and lent, and two warnings for one scan
            // would stop the user twice.
            ASSERT_EQ(recorder.calls.size(), 1u);
            EXPECT_EQ(recorder.calls[0].text, c.warning);
            EXPECT_EQ(recorder.calls[0].kind + recorder.calls[0].code, QStringLiteral("E00001"));
        }
        // the scan stays recorded and the copy checked
        EXPECT_EQ(scanCol(c.accn, "ten_accn_flg").toInt(), 0);
        EXPECT_EQ(copyCol(c.accn, "check_flg").toInt(), 1);
        // The field is emptied after a warning too, so the next barcode does not run on behind
        // this one.
        EXPECT_TRUE(scan->text().isEmpty());
    }
    EXPECT_TRUE(cfTenkenIllLent(no(3)));
    EXPECT_FALSE(cfTenkenIllLent(no(6)));
    f->close();
}

// The screen names itself when it opens and the menu when it closes, each after cancelling.
TEST_F(Inventory, ScreenSpeaksItsNameAndTheMenus) {
    // Has to be in place before the screen opens, or the opening words would be missed.
    VoiceGuard voice(true);
    auto f = openInventory();
    f->activateWindow();
    QApplication::setActiveWindow(f.get());
    // The name is spoken when the window becomes active, which may take several rounds of events.
    // The limit of 20 turns a screen that stays silent into a failed check, not an endless loop.
    for (int i = 0; i < 20 && voice.log.spoken().empty(); ++i) QApplication::processEvents();
    ASSERT_EQ(voice.log.spoken(), std::vector<QString>{QStringLiteral("蔵書点検です　")});
    f->activateWindow();  // a later activation says nothing
    QApplication::processEvents();
    f->close();
    const std::vector<QString> spoken = voice.log.spoken();
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[1], QStringLiteral("蔵書管理メニューです　"));
    // Looks at the raw calls in order: each piece of speech must follow directly on a cancel, so
    // that it does not wait behind the previous one. The check on i comes first because i - 1
    // would wrap around at 0.
    for (size_t i = 0; i < voice.log.calls.size(); ++i)
        if (voice.log.calls[i].startsWith(QLatin1String("Go:"))) {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(voice.log.calls[i - 1], QStringLiteral("Cancel")) << voice.log.calls[i].toStdString();
        }
}

namespace {

// The colour of the bold run that holds phrase in a guidance text (invalid when not bold).
QColor boldColour(QTextEdit* t, const QString& phrase) {
    const QTextCursor found = t->document()->find(phrase);
    if (found.isNull()) return QColor();
    QTextCursor c(t->document());
    // charFormat() describes the character before the cursor. At the start of the phrase that
    // would still be the text in front of it, so the cursor goes one character in.
    c.setPosition(found.selectionStart() + 1);
    const QTextCharFormat f = c.charFormat();
    return f.fontWeight() == QFont::Bold ? f.foreground().color() : QColor();
}

}  // namespace

// The step bar, the page titles, the guidance of each page and the scope caption's length.
TEST_F(Inventory, ScreenShowsStepsTitlesAndGuidance) {
    // a scope of many long shelf names does not fit the label
    QStringList shelves;
    // Twelve long names make a caption much wider than the label. The ids L01 to L12 have a fixed
    // width, so they also sort in this order.
    for (int i = 1; i <= 12; ++i) {
        const QString id = QStringLiteral("L%1").arg(i, 2, 10, QLatin1Char('0'));
        exec(
            QStringLiteral("insert into m_putplace (lib_id, possess_id, id, kind_name) values ('%1', 'P1', '%2', '%3')")
                .arg(lib, id, QStringLiteral("とても長い名前の排架場所その%1").arg(i)));
        shelves << id;
    }
    cpTenChkWrite(QStringLiteral("P1"), shelves, false);
    auto f = openInventory();
    auto* title = child<QLabel>(f.get(), "lblTitle");
    // A step counts as lit when its label has the highlight colour and its image is visible; if
    // one of the two fails to follow the page, the step reads as off. The temporary name lives
    // until the end of the full expression, long enough for the lookup.
    auto stepOn = [&](int i) {
        auto* l = child<QLabel>(f.get(), QStringLiteral("lblStep%1").arg(i).toLatin1().constData());
        return l->palette().color(QPalette::Window) == QColor(0x44, 0x77, 0x9C) &&
               child<QLabel>(f.get(), QStringLiteral("imgStep%1").arg(i).toLatin1().constData())->isVisible();
    };
    auto* caption = child<QLabel>(f.get(), "lblTaisyou");
    EXPECT_TRUE(caption->text().startsWith(QStringLiteral("場所：本館／排架場所：とても長い名前の排架場所その1，")));
    EXPECT_TRUE(caption->text().endsWith(QStringLiteral("・・・")));
    // Measured with the label's own font, so the check holds with whatever font is installed: the
    // shortened text must fit including the dots.
    EXPECT_LE(QFontMetrics(caption->font()).horizontalAdvance(caption->text()), caption->width());
    EXPECT_EQ(title->text(), QStringLiteral("蔵書点検"));
    EXPECT_TRUE(stepOn(1));
    EXPECT_FALSE(stepOn(2));
    EXPECT_TRUE(child<QTextEdit>(f.get(), "redInfoStart")->isVisible());
    EXPECT_FALSE(child<QTextEdit>(f.get(), "redInfoResume")->isVisible());
    EXPECT_EQ(boldColour(child<QTextEdit>(f.get(), "redInfo1"), QStringLiteral("点検場所の設定")), QColor(Qt::blue));
    const char* titles[] = {"蔵書点検（蔵書読取）", "蔵書点検（出力処理）", "蔵書点検（不明処理）",
                            "蔵書点検（点検終了）"};
    // Index i leads to page i + 1, whose step is numbered i + 2 as the steps count from 1. After
    // the first click step 2 is lit and step 1 is off.
    const char* nexts[] = {"NextImage1", "NextImage2", "NextImage3", "NextImage4"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(titles[i]);
        child<QPushButton>(f.get(), nexts[i])->click();
        EXPECT_EQ(title->text(), QString::fromUtf8(titles[i]));
        EXPECT_TRUE(stepOn(i + 2));
        EXPECT_FALSE(stepOn(i + 1));
    }
    auto* reading = child<QTextEdit>(f.get(), "redInfo2");
    EXPECT_EQ(boldColour(reading, QStringLiteral("消えません")), QColor(Qt::red));
    EXPECT_EQ(boldColour(reading, QStringLiteral("ハンディから取込]")), QColor(Qt::blue));
    // Plain text inside the same guidance gives an invalid colour, which shows that the bold runs
    // end where they should and do not cover the whole text.
    EXPECT_FALSE(boldColour(reading, QStringLiteral("ファイル取込または")).isValid());
    f->close();
}

// The scan field is light pink while it has the focus.
TEST_F(Inventory, ScanFieldPinkWhileFocused) {
    auto f = openInventory();
    // A widget can have the focus only in the active window, so without this line the ASSERT_TRUE
    // on hasFocus() could fail.
    QApplication::setActiveWindow(f.get());
    child<QPushButton>(f.get(), "NextImage1")->click();
    auto* scan = child<QLineEdit>(f.get(), "edtAccn");
    scan->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(scan->hasFocus());
    EXPECT_EQ(scan->palette().color(QPalette::Base), QColor(255, 182, 193));
    // The focus is moved to another widget of the same page, as the colour has to go back to white
    // when the field loses it.
    child<QTableWidget>(f.get(), "dgTenList")->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(scan->palette().color(QPalette::Base), QColor(Qt::white));
    f->close();
}

TEST_F(Inventory, PlaceDialogWritesTheScope) {
    TfTenChk dlg;
    auto* combo = child<QComboBox>(&dlg, "cboPossess");
    combo->setCurrentIndex(combo->findData(QStringLiteral("P1")));
    auto* list = child<QListWidget>(&dlg, "clsPutplace");
    ASSERT_EQ(list->count(), 3);  // 空 白, 棚一, 棚二
    // Starts from no ticks, so that the one set on the next line is the whole choice. Item 0 is
    // the blank shelf, which makes item 2 shelf S2.
    child<QPushButton>(&dlg, "btnOffPutPlace")->click();
    list->item(2)->setCheckState(Qt::Checked);
    child<QPushButton>(&dlg, "btSet")->click();
    EXPECT_EQ(dlg.TenChk_flg, 1);
    EXPECT_EQ(fTenPlaceCaption(), QStringLiteral("場所：本館／排架場所：棚二"));
    // a deleted shelf leaves the scope before the dialog shows it
    exec(QStringLiteral("delete from m_putplace where lib_id = '%1' and id = 'S2'").arg(lib));
    // Constructing the dialog is enough to tidy the scope. S2 was its only shelf, so nothing
    // remains of it and the caption goes back to every place.
    TfTenChk again;
    EXPECT_EQ(fTenPlaceCaption(), QStringLiteral("場所：全て"));
}

// The place and missing dialogs write their opening and closing to the operation log.
TEST_F(Inventory, DialogsLogOpeningAndClosing) {
    auto logged = [](const QString& text) {
        return scalar(QStringLiteral("select count(*) from operation_log where naiyo = '%1'").arg(text)).toInt();
    };
    struct Case {
        const char* name;
        QString caption;
        std::function<void()> run;
    };
    // One dialog is left by its button, one is merely destroyed and one closes after its work.
    // Each way must log exactly one opening and one closing, so closing by the button must not be
    // logged again on destruction.
    const Case cases[] = {
        {"place dialog, cancelled", QStringLiteral("点検場所の設定"),
         [] {
             TfTenChk dlg;
             dlg.findChild<QPushButton*>(QStringLiteral("btCancel"))->click();
         }},
        {"place dialog, freed without a button", QStringLiteral("点検場所の設定"), [] { TfTenChk dlg; }},
        {"missing dialog, run", QStringLiteral("不明処理"),
         [] {
             TfTenFlgSet dlg;
             dlg.btTenSetClick();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log may hold entries of earlier tests, so the counts are taken before the run and
        // compared by difference.
        const int opened = logged(c.caption + QStringLiteral("を表示しました。"));
        const int closed = logged(c.caption + QStringLiteral("を終了しました。"));
        c.run();
        EXPECT_EQ(logged(c.caption + QStringLiteral("を表示しました。")), opened + 1);
        EXPECT_EQ(logged(c.caption + QStringLiteral("を終了しました。")), closed + 1);
    }
}

// A whole inventory: 5,000 copies, 4,990 found by file, 10 missing, finished.
TEST_F(Inventory, WholeInventoryOfFiveThousand) {
    copies(1, 5000);
    QByteArray data;
    for (int n = 1; n <= 4990; ++n) data += no(n).toLatin1() + "\r\n";
    ASSERT_TRUE(Exec_Tenken(nullptr, file(data)));
    // No scope was written, so all 5,000 copies are to be checked; 4,990 are read and 10 remain.
    TTenkenCounts c = cfTenkenCounts();
    EXPECT_EQ(c.taisyo, 5000);
    EXPECT_EQ(c.tenChk, 4990);
    EXPECT_EQ(c.tenNot, 10);
    EXPECT_EQ(c.record, 4990);
    {
        // A screen opened after an intake by file offers to resume just as after scans by hand,
        // since both leave the same rows.
        auto f = openInventory();  // reopened mid-way it resumes
        EXPECT_TRUE(child<QPushButton>(f.get(), "NextImage0")->isVisible());
        f->close();
    }
    ASSERT_TRUE(cfTenkenHumei(nullptr));
    EXPECT_EQ(scalar(QStringLiteral(
                         "select count(*) from book_local where lib_id = '%1' and unknown_flg = 2 and loss_cnt = 1")
                         .arg(lib))
                  .toInt(),
              10);
    // Clearing removes the scans but not the result: the ten copies stay marked as missing after
    // the inventory is over.
    cpTenkenClear();
    EXPECT_EQ(scanCount(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local where lib_id = '%1' and unknown_flg = 2").arg(lib))
                  .toInt(),
              10);
}

// ---- the lists ----

namespace {

// The templates in the program folder for one scope.
struct ListTemplates {
    ListTemplates() {
        QDir().mkpath(cfGetXlsPath());
        for (TTenkenList l : {TTenkenList::Checked, TTenkenList::Errors, TTenkenList::Missing}) {
            const QString name = cfTenkenListTemplate(l);
            // QFile::copy does not overwrite, so a template left by an earlier run has to be
            // removed first. EXPECT is used and not ASSERT because a constructor cannot return
            // from a fatal check.
            QFile::remove(cfGetXlsPath() + name);
            EXPECT_TRUE(QFile::copy(sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name))
                << name.toStdString();
        }
    }
    ~ListTemplates() {
        for (TTenkenList l : {TTenkenList::Checked, TTenkenList::Errors, TTenkenList::Missing})
            QFile::remove(cfGetXlsPath() + cfTenkenListTemplate(l));
    }
};

struct Filled {
    int pages = 0;  // of the PDF
    QString pdfText;
    xls::Sheet sheet;
    // The value dy rows below the marker, in page block `block` of `rows` rows.
    QString at(const char* marker, int block, int rows, int dy = 0) const {
        // The marker is looked up within the first block, and the value is then read in the same
        // column, block * rows + dy rows further down. With 66 rows to a block, block 1 and dy 0
        // give the row 66 below the marker.
        const QString name = QString::fromUtf8(marker);
        for (int r = 0; r < rows && r < sheet.rowCount(); ++r)
            for (int c = 0; c < int(sheet.rows[size_t(r)].cells.size()); ++c)
                if (sheet.rows[size_t(r)].cells[size_t(c)].marker == name) {
                    const xls::Cell* v = sheet.cellAt(r + block * rows + dy, c);
                    return v ? v->value.toString() : QString();
                }
        // An empty text is also what an empty cell gives, so a marker that is not in the template
        // has to be reported as a failure of its own.
        ADD_FAILURE() << "no marker " << marker;
        return QString();
    }
};

Filled fill(TTenkenList list, const QString& pdf) {
    Filled f;
    const int id = cfTenkenListFill(nullptr, list);
    // With id 0 no report was made, so nothing is written or released. The caller gets 0 pages and
    // an empty sheet.
    if (id == 0) return f;
    const xls::Workbook* wb = XlsReportWorkbook(id);
    // The sheet is copied because the report is released a few lines below, while the tests go on
    // reading cells afterwards.
    if (wb && !wb->sheets.empty()) f.sheet = wb->sheets[0];
    EXPECT_TRUE(XlsReportOutFile(id, pdf));
    XlsReportRelease(id);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    f.pdfText = QString::fromUtf8(p.readAllStandardOutput());
    // pdftotext ends each page with a form feed, so counting them gives the pages. If the program
    // cannot be run the text is empty, and the page count of 0 fails the test.
    f.pages = int(f.pdfText.count(QLatin1Char('\f')));
    return f;
}

}  // namespace

TEST_F(Inventory, ListsBreakPages) {
    ListTemplates templates;
    copies(1, 31);
    copies(101, 11, QStringLiteral("P2"), QString());
    exec(
        QStringLiteral("update book_local set unknown_flg = 2 where lib_id = '%1' and accn >= '%2'").arg(lib, no(101)));
    QueryPtr q = cfMkQuery(false);
    for (int n = 1; n <= 31; ++n) cfSetTenken(*q, no(n), true);
    // Makes the unregistered numbers 90000000 to 90000060, one more than the 60 rows that fit on a
    // page of the error list.
    for (int n = 0; n < 61; ++n) cfSetTenken(*q, QStringLiteral("9%1").arg(n, 7, 10, QLatin1Char('0')), true);
    struct Case {
        const char* name;
        TTenkenList list;
        int pages;
        int blockRows;
        int perPage;
        int rowsPer;
        QString lastOfFirst;    // the last number on page 1
        QString firstOfSecond;  // the first number on page 2
    };
    // Each list has one record more than a page holds. The error list runs from the newest down,
    // so page 1 goes from 90000060 to 90000001 and the oldest is left for page 2; the other two
    // run upwards by number.
    const Case cases[] = {
        {"31 checked copies", TTenkenList::Checked, 2, 66, 30, 2, no(30), no(31)},
        {"61 error rows, newest first", TTenkenList::Errors, 2, 65, 60, 1, QStringLiteral("90000001"),
         QStringLiteral("90000000")},
        {"11 missing copies", TTenkenList::Missing, 2, 26, 10, 2, no(110), no(111)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Filled f = fill(c.list, dir.filePath(QStringLiteral("list.pdf")));
        EXPECT_EQ(f.pages, c.pages);
        // The last record of a page lies (perPage - 1) * rowsPer rows below the first: 29 * 2 = 58
        // for the checked copies, 59 for the errors and 9 * 2 = 18 for the missing ones.
        EXPECT_EQ(f.at("蔵書番号", 0, c.blockRows, (c.perPage - 1) * c.rowsPer), c.lastOfFirst);
        EXPECT_EQ(f.at("蔵書番号", 1, c.blockRows), c.firstOfSecond);
        EXPECT_TRUE(f.pdfText.contains(c.firstOfSecond));
    }
    const Filled reg = fill(TTenkenList::Missing, dir.filePath(QStringLiteral("reg.pdf")));
    EXPECT_TRUE(reg.at("印刷日", 0, 26).endsWith(QStringLiteral("(1/2)")));
    EXPECT_EQ(reg.at("価格", 0, 26), QStringLiteral("0"));
    const Filled checked = fill(TTenkenList::Checked, dir.filePath(QStringLiteral("chk.pdf")));
    // Read from block 1, so the title must be repeated on the second page and not stand on the
    // first alone.
    EXPECT_EQ(checked.at("タイトル", 1, 66), QStringLiteral("点検済図書一覧"));
}

// The not-checked and error lists draw every record in the cells of the first one, and start at the top of the page.
TEST_F(Inventory, ListsDrawEveryRowInTheSameCells) {
    ListTemplates templates;
    copies(1, 5);
    QueryPtr q = cfMkQuery(false);
    for (int n = 0; n < 3; ++n) cfSetTenken(*q, QStringLiteral("9%1").arg(n, 7, 10, QLatin1Char('0')), true);
    struct Case {
        const char* name;
        TTenkenList list;
        const char* marker;
        int records, rowsPer;
    };
    const Case cases[] = {
        {"not checked", TTenkenList::NotChecked, "受入日付", 5, 2},
        {"errors", TTenkenList::Errors, "点検日時", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Filled f = fill(c.list, dir.filePath(QStringLiteral("cells.pdf")));
        ASSERT_EQ(f.pages, 1);
        EXPECT_FALSE(f.sheet.page.centerV);
        EXPECT_TRUE(f.sheet.page.centerH);
        // Finds the row of the first record by its marker; the condition on first stops the search
        // at the first row that has it.
        int first = -1;
        for (int r = 0; r < f.sheet.rowCount() && first < 0; ++r)
            for (const xls::Cell& cell : f.sheet.rows[size_t(r)].cells)
                if (cell.marker == QString::fromUtf8(c.marker)) first = r;
        ASSERT_GE(first, 0);
        ASSERT_NE(f.sheet.cellAt(first, 1), nullptr);
        // The comparison below takes a missing cell for style 0. Without a real style in the first
        // record, a sheet with no formatting at all would pass it.
        ASSERT_NE(f.sheet.cellAt(first, 1)->style, 0);
        // Starts at 1, since record 0 is the pattern. A record may span two rows, so each of its
        // rows is compared with the row at the same offset in the first.
        for (int k = 1; k < c.records; ++k)
            for (int dy = 0; dy < c.rowsPer; ++dy)
                for (int col = 0; col < 7; ++col) {
                    SCOPED_TRACE(testing::Message() << "record " << k << " row " << dy << " column " << col);
                    auto styleAt = [&](int r) {
                        const xls::Cell* cell = f.sheet.cellAt(r, col);
                        return cell ? cell->style : 0;
                    };
                    EXPECT_EQ(styleAt(first + k * c.rowsPer + dy), styleAt(first + dy));
                    EXPECT_EQ(f.sheet.rowHeight(first + k * c.rowsPer + dy), f.sheet.rowHeight(first + dy));
                }
        // The last record is the fifth copy, (5 - 1) * 2 = 8 rows down, or the third error, 2 rows
        // down. Errors run from the newest, so the last one is the number scanned first, 90000000.
        EXPECT_EQ(f.at("蔵書番号", 0, 66, (c.records - 1) * c.rowsPer),
                  c.list == TTenkenList::Errors ? QStringLiteral("90000000") : no(c.records));
    }
}

TEST_F(Inventory, ListStatesAndEmptyList) {
    ListTemplates templates;
    copies(1, 3);
    const QString user = rows.addUser();
    rows.addLoan({.accn = no(1), .userId = user});
    exec(QStringLiteral("update book_local set loss_id = '09', lost_id = 2 where lib_id = '%1' and accn = '%2'")
             .arg(lib, no(2)));
    // Nothing is scanned yet, so the list is empty: the fill answers 0 with a message and makes no
    // report.
    EXPECT_EQ(cfTenkenListFill(nullptr, TTenkenList::Checked), 0);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00089"));
    QueryPtr q = cfMkQuery(false);
    for (const QString& n : {no(1), no(2), no(3), QStringLiteral("55555555")}) cfSetTenken(*q, n, true);
    // another library's scan never shows
    exec(QStringLiteral(
        "insert into tenken (lib_id, input_cnt, row_id, accn, ten_accn_flg) values ('001', 0, 30000, 'ZZ', 1)"));
    rows.onCleanup([] { exec(QStringLiteral("delete from tenken where lib_id = '001' and accn = 'ZZ'")); });
    const Filled f = fill(TTenkenList::Errors, dir.filePath(QStringLiteral("err.pdf")));
    // The newest scan comes first. Copy 3 is in order and does not appear, copy 2 is told as 除籍
    // although it also has a lost state, and the fourth row is empty, which rules out copy 3 and
    // the other library's scan alike.
    EXPECT_EQ(f.at("蔵書番号", 0, 65, 0), QStringLiteral("55555555"));
    EXPECT_EQ(f.at("状態", 0, 65, 0), QStringLiteral("エラー"));
    EXPECT_EQ(f.at("状態", 0, 65, 1), QStringLiteral("除籍"));
    EXPECT_EQ(f.at("状態", 0, 65, 2), QStringLiteral("貸出中"));
    EXPECT_EQ(f.at("蔵書番号", 0, 65, 3), QString());
    // There are records to print this time, so the 0 below comes from the missing template and has
    // a different message.
    QFile::remove(cfGetXlsPath() + cfTenkenListTemplate(TTenkenList::Errors));
    EXPECT_EQ(cfTenkenListFill(nullptr, TTenkenList::Errors), 0);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("E00013"));
}

// ---- the handheld terminal ----

TEST_F(Inventory, TerminalExchanges) {
    struct Case {
        const char* name;
        HandyFakeState state;
        THandyOption option;
        bool ok;
        QString error;
        // Counts the attempts to get the file, not the successes: a failed transfer counts 1,
        // while a missing terminal or identifier 0 stops the exchange before it asks.
        int fetches;
    };
    const QByteArray data = "80000001\r\n";
    const Case cases[] = {
        {"one terminal, fetched", {.files = {{kHandyRemoteFile, data}}}, THandyOption::Fetch, true, QString(), 1},
        {"none in the cradle",
         {.terminals = 0},
         THandyOption::Fetch,
         false,
         QStringLiteral("端末を通信ユニットにセットしてください"),
         0},
        {"found on the repeated search",
         {.retryWhenNone = true, .appearOnSearch = 2, .files = {{kHandyRemoteFile, data}}},
         THandyOption::Fetch,
         true,
         QString(),
         1},
        {"two terminals",
         {.terminals = 2},
         THandyOption::Fetch,
         false,
         QStringLiteral("複数台のハンディターミナルが接続されています。\r\n1台だけ接続してください。"),
         0},
        {"no link", {.connectFails = true}, THandyOption::Fetch, false, QStringLiteral("接続ができませんでした。"), 0},
        {"identifier 0: no file asked",
         {.id = 0},
         THandyOption::Fetch,
         false,
         QStringLiteral("端末IDが取得できませんでした。"),
         0},
        {"transfer error",
         {.transferFails = true, .files = {{kHandyRemoteFile, data}}},
         THandyOption::Fetch,
         false,
         QStringLiteral("通信エラーが発生しました。"),
         1},
        {"removed on the terminal", {.files = {{kHandyRemoteFile, data}}}, THandyOption::Remove, true, QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake keeps its counters in the state it is given, so each case works on a copy, and
        // the copy has to outlive the fake.
        HandyFakeState s = c.state;
        HandyFake fake(s);
        QTemporaryDir folder;
        const THandyExchange x = cfHandyExchange(fake, c.option, folder.path());
        EXPECT_EQ(x.ok, c.ok);
        EXPECT_EQ(x.error, c.error);
        EXPECT_EQ(s.fetches, c.fetches);
        EXPECT_EQ(x.fileFetched, c.ok && c.option == THandyOption::Fetch);
        // The file on disk must agree with the flag, so a failed transfer may not leave a partial
        // file behind.
        EXPECT_EQ(QFile::exists(folder.filePath(kHandyLocalFile)), x.fileFetched);
        // A link that was opened has to be closed on the error paths too, such as identifier 0 or
        // a failed transfer.
        if (s.connects > 0) EXPECT_GE(s.disconnects, 1);
        if (c.option == THandyOption::Remove && c.ok) EXPECT_TRUE(s.files.isEmpty());
    }
}

TEST_F(Inventory, TerminalImportKeepsAndOffersLeftovers) {
    copies(1, 5);
    HandyFakeState s;
    // Three ways a line can look: with start and stop letters, plain, and last in the file without
    // a line break.
    s.files[kHandyRemoteFile] = "A00000001A\r\n00000002\r\n00000003";
    // The backend works on s, which is changed throughout the test to play the terminal. It is
    // taken out again at the end, before s goes out of scope.
    cpSetHandyBackend(std::make_unique<HandyFake>(s));
    const QString folder = dir.path();
    const QString keep = dir.filePath(kHandyKeepFolder);
    // Answers boxes by the beginning of their text and falls back to OK, or Yes where there is no
    // OK. The map is copied into the lambda, because the recorder uses it after this helper has
    // returned.
    auto answers = [this](std::map<QString, int> byText) {
        recorder.answer = [byText](const MsgBoxCall& c) {
            for (const auto& [start, a] : byText)
                if (c.text.startsWith(start)) return a;
            return c.buttons & mbOK ? mrOk : mrYes;
        };
    };
    // a transfer error: nothing recorded, the terminal keeps its file
    s.transferFails = true;
    EXPECT_FALSE(fHandyImport(nullptr, folder));
    EXPECT_EQ(scanCount(), 0);
    EXPECT_TRUE(s.files.contains(kHandyRemoteFile));
    // the import, kept, and deleted on the terminal on request, each through the 通信中 dialog
    s.transferFails = false;
    QStringList dialogs;
    s.onCall = [&dialogs](const QString& call) {
        // The cast gives null when no communication dialog is the active modal window; the entry
        // then reads "none" and the comparison below fails.
        auto* d = qobject_cast<TfHandyTusin*>(QApplication::activeModalWidget());
        if (call == QLatin1String("get") || call == QLatin1String("remove"))
            dialogs << call + QLatin1Char(' ') + (d ? QString::number(d->m_intOption) : QStringLiteral("none"));
    };
    answers({{QStringLiteral("点検データの取込処理が正常に完了しました。"), mrYes}});
    ASSERT_TRUE(fHandyImport(nullptr, folder));
    // Fetching and deleting run in separate modes of the dialog, 0 and then 1, so the terminal's
    // file is deleted after it has been fetched and not along with it.
    EXPECT_EQ(dialogs, QStringList({QStringLiteral("get 0"), QStringLiteral("remove 1")}));
    s.onCall = nullptr;
    EXPECT_EQ(scanCount(), 3);
    EXPECT_EQ(scanCol(no(1), "ten_accn_flg").toInt(), 0);
    // The local file has gone to the keep folder. If it stayed here the next import would offer it
    // as a leftover.
    EXPECT_FALSE(QFile::exists(dir.filePath(kHandyLocalFile)));
    EXPECT_EQ(QDir(keep).entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(s.files.contains(kHandyRemoteFile));
    // a leftover answered Cancel stays and is offered again; Yes takes it in, unkept
    writeFile(dir.filePath(kHandyLocalFile), "00000004\r\n");
    answers({{QStringLiteral("前回取り込めなかった"), mrCancel},
             {QStringLiteral("ハンディターミナルの点検データを取込"), mrCancel}});
    EXPECT_FALSE(fHandyImport(nullptr, folder));
    EXPECT_TRUE(QFile::exists(dir.filePath(kHandyLocalFile)));
    s.files[kHandyRemoteFile] = "00000005\r\n";
    // The leftover is put off and the import goes on to the terminal, so copy 5 is fetched while
    // 00000004 still waits in the usual local file. The count goes from 3 to 4.
    answers({{QStringLiteral("前回取り込めなかった"), mrCancel},
             {QStringLiteral("点検データの取込処理が正常に完了しました。"), mrNo}});
    ASSERT_TRUE(fHandyImport(nullptr, folder));
    EXPECT_EQ(readFile(dir.filePath(kHandyLocalFile)), QByteArray("00000004\r\n"));  // not overwritten by the fetch
    EXPECT_EQ(scanCount(), 4);
    answers({{QStringLiteral("前回取り込めなかった"), mrYes},
             {QStringLiteral("ハンディターミナルの点検データを取込"), mrCancel}});
    EXPECT_FALSE(fHandyImport(nullptr, folder));
    EXPECT_EQ(scanCount(), 5);
    EXPECT_FALSE(QFile::exists(dir.filePath(kHandyLocalFile)));
    // The two kept files are those of the two fetches; the leftover taken in just now was deleted
    // without adding a third.
    EXPECT_EQ(QDir(keep).entryList(QDir::Files).size(), 2);
    // No deletes it unread
    writeFile(dir.filePath(kHandyLocalFile), "99999998\r\n");
    answers({{QStringLiteral("前回取り込めなかった"), mrNo},
             {QStringLiteral("ハンディターミナルの点検データを取込"), mrCancel}});
    EXPECT_FALSE(fHandyImport(nullptr, folder));
    EXPECT_FALSE(QFile::exists(dir.filePath(kHandyLocalFile)));
    EXPECT_EQ(scanCount(), 5);
    cpSetHandyBackend(nullptr);
    // With no backend there is no terminal to talk to, and the check of the environment says so by
    // returning false.
    EXPECT_FALSE(fCheckHandyKankyo(nullptr));
}

// The communication dialog: each status line is on show while the terminal is asked, the
// error box comes from the dialog, and it closes itself.
TEST_F(Inventory, CommunicationDialogShowsEachStep) {
    const QString searching = QStringLiteral("ハンディターミナル検索中..."),
                  linking = QStringLiteral("ハンディターミナル接続中...");
    const QString receiving = QStringLiteral("点検データ受信中..."), removing = QStringLiteral("点検データ削除中...");
    const QByteArray data = "80000001\r\n";
    struct Case {
        const char* name;
        HandyFakeState state;
        int option;
        // Written at the moment of each call, so a status line set too late, after the terminal
        // was already asked, would show the text of the step before.
        QStringList seen;  // call: the status line shown at it
        bool ok, fetched;
        int retries;
        QString error;
    };
    // The line does not change for the disconnect: it still shows the last step reached, which is
    // 受信中 after a fetch and 接続中 when the identifier could not be read. Two terminals end after the
    // search, with no link to close.
    const Case cases[] = {
        {"fetched",
         {.files = {{kHandyRemoteFile, data}}},
         0,
         {"search:" + searching, "connect:" + linking, "id:" + linking, "get:" + receiving, "disconnect:" + receiving},
         true,
         true,
         0,
         QString()},
        {"deleted on the terminal",
         {.files = {{kHandyRemoteFile, data}}},
         1,
         {"search:" + searching, "connect:" + linking, "id:" + linking, "remove:" + removing, "disconnect:" + removing},
         true,
         false,
         0,
         QString()},
        {"searched once more",
         {.retryWhenNone = true, .appearOnSearch = 2, .files = {{kHandyRemoteFile, data}}},
         0,
         {"search:" + searching, "search:" + searching, "connect:" + linking, "id:" + linking, "get:" + receiving,
          "disconnect:" + receiving},
         true,
         true,
         1,
         QString()},
        {"two terminals",
         {.terminals = 2},
         0,
         {"search:" + searching},
         false,
         false,
         0,
         QStringLiteral("複数台のハンディターミナルが接続されています。\r\n1台だけ接続してください。")},
        {"identifier 0",
         {.id = 0},
         0,
         {"search:" + searching, "connect:" + linking, "id:" + linking, "disconnect:" + linking},
         false,
         false,
         0,
         QStringLiteral("端末IDが取得できませんでした。")},
        {"transfer error",
         {.transferFails = true, .files = {{kHandyRemoteFile, data}}},
         0,
         {"search:" + searching, "connect:" + linking, "id:" + linking, "get:" + receiving, "disconnect:" + receiving},
         false,
         false,
         0,
         QStringLiteral("通信エラーが発生しました。")},
    };
    auto logged = [](const char* text) {
        return scalar(
                   QStringLiteral("select count(*) from operation_log where naiyo = '%1'").arg(QString::fromUtf8(text)))
            .toInt();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        HandyFakeState s = c.state;
        QStringList seen;
        s.onCall = [&seen](const QString& call) {
            // The exchange runs inside exec(), so the dialog must be the active modal window and
            // visible at each call. Anything else is written down as (not shown) and fails the
            // comparison.
            auto* d = qobject_cast<TfHandyTusin*>(QApplication::activeModalWidget());
            seen << call + QLatin1Char(':') + (d && d->isVisible() ? d->InfLbl->text() : QStringLiteral("(not shown)"));
        };
        HandyFake fake(s);
        QTemporaryDir folder;
        const int opened = logged("通信中を表示しました。"), closed = logged("通信中を終了しました。");
        {
            TfHandyTusin dlg(nullptr, fake, folder.path());
            dlg.m_intOption = c.option;
            EXPECT_EQ(dlg.windowTitle(), QStringLiteral("通信中"));
            EXPECT_TRUE(dlg.findChild<QPushButton*>(QStringLiteral("btStop"))->isHidden());
            // Returns without any click, as the dialog closes itself when the exchange ends; its
            // stop button is hidden. The members read below therefore hold the final result.
            dlg.exec();
            EXPECT_FALSE(dlg.isVisible());
            EXPECT_EQ(dlg.m_blnSyoriKekkaFlg, c.ok);
            EXPECT_EQ(dlg.m_blnTenkenFileExistsFlg, c.fetched);
            EXPECT_EQ(dlg.m_intRetryCnt, c.retries);
            // section() with 1 takes the part after the first colon, so the last status the dialog
            // recorded is compared with the one seen at the last call.
            EXPECT_EQ(dlg.statusShown().last(), c.seen.last().section(QLatin1Char(':'), 1));
        }
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(QFile::exists(folder.filePath(kHandyLocalFile)), c.fetched);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(recorder.calls.empty());
        } else {
            ASSERT_EQ(recorder.calls.size(), 1u);
            EXPECT_EQ(recorder.calls[0].text, c.error);
            EXPECT_EQ(recorder.calls[0].type, mtError);
        }
        EXPECT_GT(s.pausedMs, 0);
        // Counted after the inner block, when the dialog has been destroyed: one opening and one
        // closing, whether the exchange succeeded or failed.
        EXPECT_EQ(logged("通信中を表示しました。"), opened + 1);
        EXPECT_EQ(logged("通信中を終了しました。"), closed + 1);
    }
}
