// The log of copies found again at a loan or a return: the extraction's conditions, the present
// state of the copy, the deletions, the file and the print; the remote-support page opener.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "admin/LocalStateLog.h"
#include "admin/RemoteSupport.h"
#include "foundation/Func2.h"
#include "foundation/Help.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextFile.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsReport.h"
#include "tests/admin/AdminTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A log row as the circulation writes it (the times given, so the day's edges can be tried).
void logRow(const QString& lib, const QString& at, const QString& accn, int beState, int renId,
            const QString& user = QStringLiteral("20260001")) {
    // The change time travels as text and is cast to a timestamp in the SQL, so a caller can place
    // a row on the exact second of a day's edge. ret_id is fixed at -1 and naiyo_id at 0; only
    // ren_id tells the two operations apart. The tests below expect 返却時 for a renId of -1 and 貸出時
    // for one such as 4.
    QueryPtr q = cfMkUpdQuery();
    q->setSql(
        QStringLiteral("insert into book_local_statuschange_log (lib_id, change_date, ren_id, ret_id, accn, user_id,"
                       " be_state, naiyo_id) values (:lib, cast(:at as timestamp), :ren, -1, :accn, :user, :be, 0)"));
    q->bind(QStringLiteral("lib"), lib);
    q->bind(QStringLiteral("at"), at);
    q->bind(QStringLiteral("ren"), renId);
    q->bind(QStringLiteral("accn"), accn);
    q->bind(QStringLiteral("user"), user);
    q->bind(QStringLiteral("be"), beState);
    q->exec();
}

// Counts straight from the table, past the extraction's own conditions. That is why a test can
// also use it to see that another library's rows are still there.
qint64 logCount(const QString& lib) {
    return scalar(QStringLiteral("select count(*) from book_local_statuschange_log where lib_id = ") + cfAddQuote(lib))
        .toLongLong();
}

// Order and repeats are kept, so comparing the result with a list checks the sorting of the rows
// as well as which rows came back.
QStringList accns(const QVector<TStateLogRow>& rows) {
    QStringList out;
    for (const TStateLogRow& r : rows) out << r.accn;
    return out;
}

// The log is emptied for all libraries before and after each test, because the tests compare exact
// row counts and whole lists; a row left by an earlier test would break them.
struct StateLog : ::testing::Test {
    TestRows rows;
    void SetUp() override { exec(QStringLiteral("delete from book_local_statuschange_log")); }
    void TearDown() override { exec(QStringLiteral("delete from book_local_statuschange_log")); }
};

}  // namespace

TEST_F(StateLog, ConditionsTakeWholeDaysTheFormerStateAndTheNumberRangeOfThisLibraryOnly) {
    const QString a = rows.addCopy({}), b = rows.addCopy({}), c = rows.addCopy({});
    const QString other = rows.addLibrary();
    // The times sit one second either side of 2024-02-29: 23:59:59 the day before and 00:00:00 the
    // day after must fall out of that day's extraction, while its own first and last second must
    // stay in.
    logRow(pstrLibCode, QStringLiteral("2024-02-28 23:59:59"), a, 1, 5);
    logRow(pstrLibCode, QStringLiteral("2024-02-29 00:00:00"), b, 2, -1);
    logRow(pstrLibCode, QStringLiteral("2024-02-29 23:59:59"), c, 2, 7);
    logRow(pstrLibCode, QStringLiteral("2024-03-01 00:00:00"), a, 0, 9);
    // Same day, same former state and a real copy number, but another library. Without the library
    // condition this row would add an extra number to the first three cases.
    logRow(other, QStringLiteral("2024-02-29 12:00:00"), a, 2, 3);
    // The conditions are given in the order from-date, to-date, former state, first number, last
    // number. A null date sets no limit, and -1 stands for any former state, since 0 is a real
    // value there (normal). The number range case needs the number of a to lie outside b to c in
    // text order.
    struct Case {
        const char* name;
        TStateLogCond cond;
        QStringList expected;
    } cases[] = {
        {"a to-date of 2024/02/29 covers the whole day", {QDate(2024, 2, 29), QDate(2024, 2, 29)}, {b, c}},
        {"no condition: every row of the library, by change date", {}, {a, b, c, a}},
        {"former state lost only", {{}, {}, 2}, {b, c}},
        {"former state normal", {{}, {}, 0}, {a}},
        {"number range compared as text", {{}, {}, -1, b, c}, {b, c}},
        {"from-date alone", {QDate(2024, 3, 1)}, {a}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(accns(cfStateLogRows(t.cond)), t.expected);
    }
}

TEST_F(StateLog, EachRowShowsWhatHappenedAndTheCopysPresentState) {
    struct Case {
        const char* name;
        CopyRow copy;
        QString expected;
    } cases[] = {
        {"normal copy", {}, QStringLiteral("通常")},
        {"invalid copy wins over everything",
         [] {
             // Lost and withdrawn are set as well, so the case passes only if the invalid flag is
             // looked at before both of them.
             CopyRow r;
             r.valid = 0;
             r.lost = 1;
             r.lossId = QStringLiteral("01");
             return r;
         }(),
         QStringLiteral("無効")},
        {"withdrawn",
         [] {
             // A copy with a loss id that is also marked lost must show as withdrawn, so the loss
             // id is tested before the lost flag.
             CopyRow r;
             r.lossId = QStringLiteral("01");
             r.lost = 1;
             return r;
         }(),
         QStringLiteral("除籍")},
        {"lost",
         [] {
             // Lost and missing together must give lost. With the cases above, the order of
             // precedence is invalid, withdrawn, lost, missing, then normal.
             CopyRow r;
             r.lost = 1;
             r.unknown = 1;
             return r;
         }(),
         QStringLiteral("紛失")},
        {"missing",
         [] {
             CopyRow r;
             r.unknown = 1;
             return r;
         }(),
         QStringLiteral("不明")},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Emptied on each pass, since the extraction below has no conditions and must find just
        // the one row of this case.
        exec(QStringLiteral("delete from book_local_statuschange_log"));
        const QString accn = rows.addCopy(t.copy);
        logRow(pstrLibCode, QStringLiteral("2025-06-02 10:11:12"), accn, 1, -1);
        const QVector<TStateLogRow> found = cfStateLogRows({});
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].nowStateStr, t.expected);
        // The database time comes back as display text with slashes. The former state 1 reads 不明
        // and the renId of -1 reads 返却時, whatever the copy's present state is.
        EXPECT_EQ(found[0].changeDate, QStringLiteral("2025/06/02 10:11:12"));
        EXPECT_EQ(found[0].beStateStr, QStringLiteral("不明"));
        EXPECT_EQ(found[0].sousa, QStringLiteral("返却時"));
        EXPECT_EQ(found[0].title, QStringLiteral("テストの本"));
        EXPECT_FALSE(found[0].newUpdtime.isEmpty());
    }
    // A copy deleted since: its title, state and update time stay empty.
    exec(QStringLiteral("delete from book_local_statuschange_log"));
    // No copy has this number, yet the row must still be extracted: a query that demanded a
    // matching copy would drop it and leave the size at 0.
    logRow(pstrLibCode, QStringLiteral("2025-06-02 10:11:12"), QStringLiteral("NO-SUCH-COPY"), 2, 4);
    const QVector<TStateLogRow> gone = cfStateLogRows({});
    ASSERT_EQ(gone.size(), 1);
    EXPECT_EQ(gone[0].sousa, QStringLiteral("貸出時"));
    EXPECT_TRUE(gone[0].title.isEmpty() && gone[0].nowStateStr.isEmpty() && gone[0].newUpdtime.isEmpty());
}

TEST_F(StateLog, DeletionsTakeTheLastExtractionAndLeaveOtherLibrariesAlone) {
    const QString a = rows.addCopy({}), b = rows.addCopy({});
    const QString other = rows.addLibrary();
    logRow(pstrLibCode, QStringLiteral("2024-05-01 09:00:00"), a, 1, 1);
    logRow(pstrLibCode, QStringLiteral("2024-05-01 09:00:00"), a, 1, 1);  // the same row twice
    logRow(pstrLibCode, QStringLiteral("2024-05-02 09:00:00"), b, 2, 1);
    logRow(other, QStringLiteral("2024-05-01 09:00:00"), a, 1, 1);

    const QVector<TStateLogRow> all = cfStateLogRows({});
    // Four rows were written, but the one of the other library is not extracted.
    ASSERT_EQ(all.size(), 3);
    // One of two equal rows goes, the other stays; a row already gone is reported so.
    EXPECT_TRUE(cfDeleteStateLogRow(all[0]));
    // The twin of all[0] has the same values and is still in the table. The second call must
    // return false and not take the twin instead, so a row cannot be identified by its visible
    // values alone.
    EXPECT_FALSE(cfDeleteStateLogRow(all[0]));
    EXPECT_EQ(accns(cfStateLogRows({})), (QStringList{a, b}));

    // The result is the number of rows deleted. Only b was changed on 2 May, so a stays.
    EXPECT_EQ(cfDeleteStateLog({QDate(2024, 5, 2), QDate(2024, 5, 2)}), 1);
    EXPECT_EQ(accns(cfStateLogRows({})), QStringList{a});
    // Empty conditions delete all that is left of this library, here the one remaining row of a;
    // the other library's row must survive, as the last count shows.
    EXPECT_EQ(cfDeleteStateLog({}), 1);
    EXPECT_EQ(logCount(pstrLibCode), 0);
    EXPECT_EQ(logCount(other), 1);
}

TEST_F(StateLog, TheFileQuotesEveryValueAndTheOptionMarksTheNumbers) {
    TStateLogRow r;
    r.changeDate = QStringLiteral("2024/05/01 09:00:00");
    r.accn = QStringLiteral("00012");
    // Holds a quote, a comma and a tab, the characters that could split or end a field in either
    // file format.
    r.title = QStringLiteral("赤い\"鳥\",\t青い鳥");
    r.beStateStr = QStringLiteral("紛失");
    r.sousa = QStringLiteral("貸出時");
    r.userId = QStringLiteral("=1+2");
    r.nowStateStr = QStringLiteral("通常");
    r.newUpdtime = QStringLiteral("2024/05/01 09:00:00");
    const QDateTime now(QDate(2024, 5, 3), QTime(14, 5, 6));

    // Three lines come back for one row: the processing time, the headings and the row itself. The
    // time is passed in, so the text can be compared exactly.
    const QStringList csv = cfStateLogFileLines({r}, {}, now);
    ASSERT_EQ(csv.size(), 3);
    EXPECT_EQ(csv[0], QStringLiteral("#処理日時,20240503 14:05:06"));
    EXPECT_EQ(
        csv[1],
        QStringLiteral("\"変更日時\",\"蔵書番号\",\"書名\",\"変更前状態\",\"発見時操作\",\"発見者番号\",\"現在状態\","
                       "\"最新更新日時\""));
    // Inner quotes are doubled, while the comma and the tab stay as they are inside the quoted
    // field. The value =1+2 gets a leading apostrophe even with default options, so that a
    // spreadsheet does not take it for a formula; 00012 is left unmarked here.
    EXPECT_EQ(csv[2],
              QStringLiteral("\"2024/05/01 09:00:00\",\"00012\",\"赤い\"\"鳥\"\",\t青い鳥\",\"紛失\",\"貸出時\","
                             "\"'=1+2\",\"通常\",\"2024/05/01 09:00:00\""));

    // With the apostrophe option the copy number becomes '00012. The value =1+2 must still carry
    // one apostrophe, not a second one from the option.
    TStateLogFileOpt tab;
    tab.tab = true;
    tab.apostrophe = true;
    const QStringList tsv = cfStateLogFileLines({r}, tab, now);
    EXPECT_TRUE(tsv[2].startsWith(QStringLiteral("\"2024/05/01 09:00:00\"\t\"'00012\"\t")));
    EXPECT_TRUE(tsv[2].contains(QStringLiteral("\t\"'=1+2\"\t")));
    EXPECT_TRUE(cfStateLogFileName(true, now).endsWith(QStringLiteral("蔵書状態変更記録_20240503140506.txt")));

    // Code page 932 on disk, CR LF, and read back to the same text.
    const QString path = homeDir() + QStringLiteral("UserData/statelog.csv");
    cpWriteTextLines(path, csv, false);
    QString back, why;
    ASSERT_TRUE(cfDecodeTextStrict(readFile(path), false, back, why)) << why.toStdString();
    // The join puts line ends between the lines only, so the one added here stands for the line
    // end after the last line.
    EXPECT_EQ(back, csv.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

TEST_F(StateLog, ThirtyRowsAPage) {
    const QString tmpl = QStringLiteral("蔵書状態変更記録一覧.xls");
    QDir().mkpath(cfGetXlsPath());
    // QFile::copy does not overwrite an existing file, so a template left by an earlier run has to
    // be removed first.
    QFile::remove(cfGetXlsPath() + tmpl);
    ASSERT_TRUE(QFile::copy(sourceDir() + QStringLiteral("templates/") + tmpl, cfGetXlsPath() + tmpl));
    struct Case {
        // Both sides of the page limit: 30 rows still fit on one page, the 31st opens a second,
        // and 61 rows make two full pages and a third with one row.
        int rows, pages;
    } cases[] = {{1, 1}, {30, 1}, {31, 2}, {61, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        QVector<TStateLogRow> list(c.rows);
        // The numbers run A001, A002 and so on, padded to three digits, so the last row's number
        // is unique and can be searched for.
        for (int i = 0; i < c.rows; ++i) list[i].accn = QStringLiteral("A%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        int id = 0;
        ASSERT_TRUE(cfFillStateLogReport(nullptr, id, list, QDate(2024, 5, 3), 10));
        const xls::Workbook& wb = *XlsReportWorkbook(id);
        EXPECT_EQ(int(xls::paginate(wb).size()), c.pages);
        // The last row is on the last page, in its place.
        const xls::Sheet& sh = wb.sheets.back();
        // Looks through the first eight columns of the last sheet for the last row's number,
        // without depending on the exact cell.
        bool lastFound = false;
        for (int r = 0; r < sh.rowCount(); ++r)
            for (int col = 0; col < 8; ++col)
                if (const xls::Cell* cell = sh.cellAt(r, col); cell && cell->value.toString() == list.back().accn)
                    lastFound = true;
        EXPECT_TRUE(lastFound);
        // The report stays held under its id after filling, so each pass releases its own; wb and
        // sh refer into it and must not be used afterwards.
        XlsReportRelease(id);
    }
    // A cancel at the first row leaves the report to the caller, unfinished.
    int id = 0;
    QVector<TStateLogRow> two(2);
    EXPECT_FALSE(cfFillStateLogReport(nullptr, id, two, QDate(2024, 5, 3), 10, [](int, int) { return false; }));
    XlsReportRelease(id);
}

// Every printed row keeps the template's layout: the former state, the operation and the
// present state centred on each row of each page, not only on the first.
TEST_F(StateLog, EveryRowCentresTheStatesAndTheOperation) {
    const QString tmpl = QStringLiteral("蔵書状態変更記録一覧.xls");
    QDir().mkpath(cfGetXlsPath());
    QFile::remove(cfGetXlsPath() + tmpl);
    ASSERT_TRUE(QFile::copy(sourceDir() + QStringLiteral("templates/") + tmpl, cfGetXlsPath() + tmpl));
    // One row more than a page holds, so the layout is also checked on a second page.
    QVector<TStateLogRow> list(31);
    for (int i = 0; i < list.size(); ++i) {
        list[i].accn = QStringLiteral("C%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        list[i].title = QStringLiteral("本");
        list[i].beStateStr = QStringLiteral("不明");
        list[i].sousa = QStringLiteral("返却時");
        list[i].nowStateStr = QStringLiteral("通常");
    }
    int id = 0;
    ASSERT_TRUE(cfFillStateLogReport(nullptr, id, list, QDate(2024, 5, 3), 10));
    const xls::Workbook& wb = *XlsReportWorkbook(id);
    int centred = 0, left = 0;
    for (const xls::Sheet& sh : wb.sheets)
        for (int r = 0; r < sh.rowCount(); ++r)
            for (int col = 0; col < 8; ++col) {
                const xls::Cell* cell = sh.cellAt(r, col);
                if (!cell) continue;
                const QString v = cell->value.toString();
                // The alignment is read from the cell's style, where 2 means centred. The three
                // centred columns are recognised by their texts, which are the same in all 31
                // rows.
                const int h = wb.style(cell->style).hAlign;
                if (v == QStringLiteral("不明") || v == QStringLiteral("返却時") || v == QStringLiteral("通常")) {
                    if (h == 2)
                        ++centred;
                    else
                        ADD_FAILURE() << "row " << r << " column " << col << " not centred";
                } else if (v.startsWith(QLatin1Char('C'))) {
                    // Adds 1 for a number that is not centred. Despite its name the counter covers
                    // other alignments too, and it relies on no other cell in these columns
                    // starting with C.
                    left += h != 2;
                }
            }
    // Three centred cells for each of 31 rows, 93 in all. The total also catches rows that were
    // not printed, which the check inside the loop would miss.
    EXPECT_EQ(centred, 3 * 31);
    EXPECT_EQ(left, 31);  // the numbers stay as they are
    XlsReportRelease(id);
}

TEST_F(StateLog, TheScreenListsTodaysChangesAndDeletesARowAfterTheQuestion) {
    AdminScreens screens;
    MsgRecorder boxes;
    const QString a = rows.addCopy({}), b = rows.addCopy({});
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    logRow(pstrLibCode, today + QStringLiteral(" 08:00:00"), a, 1, 3);
    logRow(pstrLibCode, today + QStringLiteral(" 09:00:00"), b, 2, -1);
    // An old row of the same library: the search with the screen's initial dates must leave it
    // out, and the bulk deletion at the end must not touch it.
    logRow(pstrLibCode, QStringLiteral("2001-01-01 09:00:00"), b, 2, -1);
    Screen s(711);
    ASSERT_TRUE(s.form);
    auto* grid = s.child<QTableWidget>("DBGrid2");
    ASSERT_TRUE(grid);
    s.child<QPushButton>("btSearch")->click();
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 2)->text(), a);
    EXPECT_EQ(grid->item(1, 5)->text(), QStringLiteral("返却時"));
    EXPECT_EQ(s.child<QLabel>("lblRecordCount")->text(), QStringLiteral("2"));

    // The recorder answers the question in place of a user. After a no the row must remain; after
    // a yes it goes from the grid and from the table, leaving two of the three rows.
    boxes.answer = [](const MsgBoxCall&) { return mrNo; };
    emit grid->cellClicked(0, 0);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00002"));
    EXPECT_EQ(grid->rowCount(), 2);
    boxes.answer = [](const MsgBoxCall&) { return mrYes; };
    emit grid->cellClicked(0, 0);
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(logCount(pstrLibCode), 2);

    // A to-date that is no date is refused before anything is read.
    auto* to = s.child<QLineEdit>("edt_change_date_to");
    // 2024 is a leap year, but February still ends on the 29th. The grid keeps its one row, which
    // shows that the refused search did not clear the list.
    to->setText(QStringLiteral("2024/02/30"));
    s.child<QPushButton>("btSearch")->click();
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00013"));
    EXPECT_EQ(grid->rowCount(), 1);

    // The bulk deletion takes the last extraction's days, not the fields as they stand now.
    to->setText(QStringLiteral("    /  /  "));
    // With both fields blank, a deletion that read them now would have no date limit and would
    // take the 2001 row too, leaving 0 rows. The expected 1 proves that the dates of the last
    // search were used.
    s.child<QLineEdit>("edt_change_date_from")->setText(QStringLiteral("    /  /  "));
    emit s.child<QPushButton>("btAllDelete")->clicked();
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_EQ(logCount(pstrLibCode), 1);
}

TEST_F(StateLog, TheFileDialogWritesTheListedRows) {
    AdminScreens screens;
    MsgRecorder boxes;
    const QString a = rows.addCopy({});
    logRow(pstrLibCode, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 08:00:00"), a, 1,
           3);
    Screen s(711);
    s.child<QPushButton>("btSearch")->click();
    QString written;
    // The click on btFile does not return while the dialog is open, so the dialog is operated from
    // a timer set beforehand, which fires once the dialog's event loop runs. If no visible dialog
    // is found, written stays empty and the assertion after the click fails.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<TfLocalStateLog_FileOutput*>(w);
            if (!d || !d->isVisible()) continue;
            d->findChild<QRadioButton*>(QStringLiteral("rbtUtf8"))->setChecked(true);
            // Taken before the output button is pressed, so the file can be read back once the
            // dialog has closed.
            written = d->outputFileName();
            d->findChild<QPushButton*>(QStringLiteral("btn_OutputFile"))->click();
        }
    });
    s.child<QPushButton>("btFile")->click();
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00019"));
    const QByteArray bytes = readFile(written);
    // The UTF-8 choice must start the file with the byte order mark; its three bytes are cut off
    // before decoding.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // The file ends with CR LF, so splitting leaves an empty last piece, which is skipped.
    // Processing time, headings and one row remain.
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].contains(QLatin1Char('"') + a + QLatin1Char('"')));
    // The screen's means of deleting a row must not turn up as a column heading in the file.
    EXPECT_FALSE(lines[1].contains(QStringLiteral("削除")));
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from operation_log where naiyo like '%ファイル出力を表示しました。'"))
            .toInt(),
        1);
}

TEST(RemoteSupport, OnlyWebPagesOfTheSettingsAreOpened) {
    AdminScreens screens;
    MsgRecorder boxes;
    std::vector<QUrl> opened;
    // Takes the place of the real opener, so no browser starts; it notes the address and returns
    // true, as for a page that was opened.
    setOpenDocumentHook([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    struct Case {
        const char* name;
        QString setting;
        bool opens;
    } cases[] = {
        {"an https page", QStringLiteral("https://support.example.org/support/boklav7.html"), true},
        {"an http page", QStringLiteral("http://support.example.org/v7/"), true},
        {"nothing set", QString(), false},
        {"a local program", QStringLiteral("file:///usr/bin/xterm"), false},
        {"another scheme", QStringLiteral("javascript:alert(1)"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are written before the screen is created, and each case gets a new screen,
        // so no address from an earlier case can remain in use.
        writeIni(QStringLiteral("[Support]\nRemoteSupportUrl=") + c.setting +
                 QStringLiteral("\nSupportTel=0120-00-0000\n"));
        opened.clear();
        boxes.calls.clear();
        Screen s(712);
        ASSERT_TRUE(s.form);
        // The telephone number must be shown in all cases, including those where the page address
        // is missing or refused.
        EXPECT_EQ(s.child<QLabel>("lblRemoteSupportTel")->text(), QStringLiteral("0120-00-0000"));
        s.child<QPushButton>("btOpenRemotePage")->click();
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], QUrl(c.setting));
            EXPECT_TRUE(boxes.calls.empty());
        } else {
            // For a refused address nothing may reach the opener at all, and the user gets a
            // message instead. An empty setting is treated the same way as a scheme other than
            // http or https.
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00680"));
        }
    }
    // The hook refers to the local list opened, so it has to be taken out before the function ends
    // and the list is destroyed.
    setOpenDocumentHook({});
    // Empties the settings again, so that the last case's address and telephone number do not
    // carry over into later tests.
    writeIni(QString());
}
