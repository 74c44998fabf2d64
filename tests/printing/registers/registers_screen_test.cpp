// The register screen opened from the menu (code 404) and driven as a librarian does: kinds
// and formats chosen, conditions typed, the count checked, the outputs run, the include flags
// remembered per library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsPreview.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/labels/AskMarcMastMente.h"
#include "printing/registers/PrGenbo.h"
#include "printing/registers/Registers.h"
#include "shell/Navigation.h"
#include "tests/printing/ReportScreenTest.h"
#include "tests/printing/registers/RegistersTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Each stamp a second after the last, so every run gets names of its own.
struct Clock {
    // The hook is static and holds a pointer to this object, so the clock must stay in place until
    // its destructor clears the hook. The second is added before the time is returned: the first
    // stamp is 10:00:01.
    Clock() {
        TfPrGenbo::cfNowHook = [this] { return t = t.addSecs(1); };
    }
    // Without this, a screen opened by a later test would call into a destroyed clock.
    ~Clock() { TfPrGenbo::cfNowHook = nullptr; }
    QDateTime t{QDate(2026, 12, 17), QTime(10, 0, 0)};
};

// Fixture that opens the register screen through its menu code and works it with mouse and key
// events. Message boxes are recorded and answered by boxes, time comes from clock, and the files
// written are judged by what lies in the user data folder.
class RegisterScreen : public ::testing::Test {
protected:
    TestRows rows;
    OwnLibrary lib{rows};
    MsgRecorder boxes;
    Clock clock;
    std::unique_ptr<TfPrGenbo> form;

    // Each test starts with the current templates and an empty user data folder, so the tests can
    // count the files in it.
    void SetUp() override {
        registerRegisterScreens();
        QDir().mkpath(cfGetXlsPath());
        QDir src(sourceDir() + QStringLiteral("templates/"));
        for (const QString& name : src.entryList(QDir::Files)) {
            // QFile::copy does not overwrite, so a template left from an earlier run has to be
            // removed first.
            QFile::remove(cfGetXlsPath() + name);
            QFile::copy(src.filePath(name), cfGetXlsPath() + name);
        }
        QDir(cfGetUserDataPath()).removeRecursively();
        QDir().mkpath(cfGetUserDataPath());
    }
    // The screen goes first, while its registration and the database rows it works on still exist.
    void TearDown() override {
        form.reset();
        cpUnregisterScreen(404);
    }
    // Any earlier screen is destroyed before the new one is created, so a test may call this
    // repeatedly to see what a fresh screen loads.
    void open() {
        form.reset();
        QDialog* d = cfCreateScreen(404, nullptr, QString());
        ASSERT_NE(d, nullptr);
        form.reset(qobject_cast<TfPrGenbo*>(d));
        ASSERT_NE(form, nullptr);
        form->show();
        // Keyboard focus needs an active window; the check of the focused field after a refused
        // date relies on it.
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
    }
    // Leaves with F12 as the user does and handles pending events before the form is destroyed.
    // The include flags are read from the database after this call.
    void closeScreen() {
        QTest::keyClick(form.get(), Qt::Key_F12);
        QCoreApplication::processEvents();
        form.reset();
    }
    template <class T = QWidget>
    T* child(const char* name) const {
        // Looks the widget up by object name and type. The default QWidget is enough for checks of
        // visibility and enabling; clicks, texts and checked states need the real class.
        T* w = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Near the left edge: a radio or check box takes clicks on its mark and caption only.
    void click(const char* name) {
        auto* b = child<QAbstractButton>(name);
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(8, b->height() / 2));
    }
    // Sends single key presses instead of setting the text, so the field's own filtering of input
    // takes part.
    void type(const char* name, const QString& text) {
        auto* e = child<QLineEdit>(name);
        e->setFocus();
        QTest::keyClicks(e, text);
    }
    // Sorted by name. Outputs of one kind differ in their time stamp, so the last name is the
    // newest file.
    QStringList userDataFiles() const { return QDir(cfGetUserDataPath()).entryList(QDir::Files, QDir::Name); }
    // Copies of the library made in one statement: accession numbers from "S00001" on.
    void manyCopies(int from, int to) {
        const int book = rows.addBook(QStringLiteral("大量の本"));
        // Both ends of the range count: 1 to 2000 gives 2000 copies, and 2001 to 2001 adds exactly
        // one. The numbers are zero-padded to five digits, so their text order is their numeric
        // order.
        exec(QStringLiteral("insert into book_local (lib_id, accn, book_id, valid_flg, price)"
                            " select '%1', 'S' || lpad(n::text, 5, '0'), %2, 1, 100 from generate_series(%3, %4) n")
                 .arg(lib.id)
                 .arg(book)
                 .arg(from)
                 .arg(to));
        const QString id = lib.id;
        rows.onCleanup([id] { exec(QStringLiteral("delete from book_local where lib_id = '%1'").arg(id)); });
    }
};

// Follows the controls as the kind changes: the extended text leaves TXT as the one format, and
// going back to register B enables the others again without changing the choice. Typed conditions
// are checked on the same screen.
TEST_F(RegisterScreen, KindsDecideTheFormatsAndOrders) {
    open();
    EXPECT_TRUE(child<QRadioButton>("rbtLibLedgerA")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("rbtOutPrint")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("chkOutConditionFile")->isChecked());
    EXPECT_TRUE(child<QWidget>("grpOdrLibLedgerA")->isVisibleTo(form.get()));
    click("rbtTamsel");
    for (const char* off : {"rbtOutPrint", "rbtOutCsv", "rbtOutXls"})
        EXPECT_FALSE(child<QWidget>(off)->isEnabled()) << off;
    EXPECT_TRUE(child<QRadioButton>("rbtOutTxt")->isChecked());
    EXPECT_TRUE(child<QWidget>("grpTamselSelect")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("chkUnknownFlg")->isVisibleTo(form.get()));
    EXPECT_TRUE(
        child<QLabel>("lblOutFileName")->text().startsWith(QStringLiteral("ファイル名は「拡張版テキスト_20261217")));
    click("rbtLibLedgerB");
    for (const char* on : {"rbtOutPrint", "rbtOutCsv", "rbtOutXls"}) EXPECT_TRUE(child<QWidget>(on)->isEnabled()) << on;
    EXPECT_TRUE(child<QRadioButton>("rbtOutTxt")->isChecked()) << "TXT stays chosen";
    EXPECT_TRUE(child<QWidget>("grpOdrLibLedgerB")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("grpOdrLibLedgerA")->isVisibleTo(form.get()));
    EXPECT_EQ(child<QRadioButton>("rbtLibLedgerBOdr07")->text(), QStringLiteral("受入日（改頁）・蔵書番号"));

    // The letter is refused and the leading zeros go, leaving 7.
    type("edtPriceFrom", QStringLiteral("0a07"));
    EXPECT_EQ(child<QLineEdit>("edtPriceFrom")->text(), QStringLiteral("7"));

    // Month 13, day 41. The count must stop at the message, leave the count label empty and put
    // the focus back on the faulty field.
    type("edtUpdtimeTo", QStringLiteral("20241341"));
    click("btnCountCheck");
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00013"));
    EXPECT_EQ(child<QLabel>("lblKensu")->text(), QString());
    EXPECT_EQ(QApplication::focusWidget(), child<QWidget>("edtUpdtimeTo"));
}

// Pins the limit from both sides: 2000 copies run straight through, and 2001 bring up the question
// first.
TEST_F(RegisterScreen, TwoThousandCopiesRunWithoutTheQuestionAndOneMoreAsks) {
    manyCopies(1, 2000);
    open();
    click("rbtOutCsv");
    click("btnCountCheck");
    EXPECT_EQ(child<QLabel>("lblKensu")->text(), QStringLiteral("2000件"));
    click("btnExecute");
    // The one box is the closing message, so neither the count nor the run has asked anything.
    EXPECT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls.back().text, QStringLiteral("ファイル出力が終了しました。"));
    ASSERT_EQ(userDataFiles().size(), 1) << "the CSV; no condition is set, so no condition file";
    const QString first = userDataFiles().front();
    EXPECT_TRUE(first.startsWith(QStringLiteral("蔵書台帳A_20261217")) && first.endsWith(QStringLiteral(".CSV")));
    // One heading line and 2000 copies.
    EXPECT_EQ(readFile(cfGetUserDataPath() + first).count("\r\n"), 2001);

    manyCopies(2001, 2001);
    // Cleared so that the count below covers the second run alone.
    boxes.calls.clear();
    boxes.answer = [](const MsgBoxCall&) { return mrNo; };
    click("btnExecute");
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00143"));
    EXPECT_EQ(boxes.calls.back().defaultButton, QStringLiteral("No"));
    EXPECT_EQ(userDataFiles().size(), 1) << "No writes nothing";
    // The code in a recorded call has no leading letter, unlike the one lastCode() returns. The
    // question gets Yes, and other boxes, such as the closing message, get OK.
    boxes.answer = [](const MsgBoxCall& c) { return c.code == QLatin1String("00143") ? mrYes : mrOk; };
    click("btnExecute");
    ASSERT_EQ(userDataFiles().size(), 2);
    // The heading and 2001 copies; the newest file sorts last.
    EXPECT_EQ(readFile(cfGetUserDataPath() + userDataFiles().back()).count("\r\n"), 2002);
}

// TXT output and condition file share folder and extension, so this also shows that neither
// overwrites the other.
TEST_F(RegisterScreen, ConditionFileBesideTheOutput) {
    rows.addCopy();
    open();
    click("rbtLibLedgerB");
    click("rbtOutTxt");
    click("rbtLibLedgerBOdr04");
    ASSERT_TRUE(child<QRadioButton>("rbtLibLedgerBOdr04")->isChecked());
    type("edtReceDateFrom", QStringLiteral("20240401"));
    click("btnExecute");
    const QStringList files = userDataFiles();
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    QString cond;
    // Found by its ending and not by its place in the list, which depends on how the two names
    // sort.
    for (const QString& f : files)
        if (f.endsWith(QStringLiteral("_条件.TXT"))) cond = f;
    ASSERT_FALSE(cond.isEmpty()) << "the TXT output and its condition file both kept";
    // The file is in the system code page with CRLF line ends, so it is decoded before it is
    // compared with the Japanese texts.
    const QStringList lines = cfFromSysCodePage(readFile(cfGetUserDataPath() + cond)).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 18);
    EXPECT_EQ(lines[0], QStringLiteral("<<絞込み条件>>"));
    EXPECT_EQ(lines[1], QStringLiteral("  蔵書番号: ～ "));
    // The end left open is printed as the empty date mask, blanks between the slashes, not as an
    // empty text.
    EXPECT_EQ(lines[3], QStringLiteral("  受入日:2024/04/01 ～     /  /  "));
    EXPECT_EQ(lines[15], QStringLiteral("<<並び順条件>>"));
    // The chosen order is indented with a full-width space, the conditions above with two ordinary
    // ones.
    EXPECT_EQ(lines[16], QStringLiteral("　受入日・蔵書番号"));
}

TEST_F(RegisterScreen, PrintShowsThePreview) {
    // Register A takes ten records to a page, so twelve copies need a second page.
    for (int i = 0; i < 12; ++i) rows.addCopy();
    open();
    // The -1 remains if no preview opens, which the checks below then report.
    std::pair<QString, int> seen{QString(), -1};
    // Has to be set before the click: the preview is modal, so the click does not return until
    // this handler has accepted it.
    QPointer<QTimer> watch = onModal<TfXlsPreview>([&](TfXlsPreview* p) {
        seen = {p->windowTitle(), p->pageCount()};
        p->accept();
    });
    click("btnExecute");
    // The QPointer turns null if the timer is already gone, and deleting null does nothing.
    delete watch.data();
    EXPECT_EQ(seen.first, QStringLiteral("図書台帳（Ａ）"));
    EXPECT_EQ(seen.second, 2);
    EXPECT_TRUE(userDataFiles().isEmpty()) << "no condition set: no condition file";
}

// Every cell of the previewed report that begins with the text.
QStringList cellsStarting(const xls::Workbook* wb, const QString& head) {
    // Stays empty when there is no workbook, so a caller can check the result without testing the
    // pointer.
    QStringList found;
    if (!wb) return found;
    for (const xls::Sheet& sh : wb->sheets)
        for (const xls::Row& row : sh.rows)
            for (const xls::Cell& cell : row.cells)
                if (cell.value.toString().startsWith(head)) found << cell.value.toString();
    return found;
}

TEST_F(RegisterScreen, PrintedHeaderNamesTheConditionFileOnlyWhenWritten) {
    CopyRow c;
    // This copy matches the typed head 48, so the case with a condition has a record to print; the
    // second copy serves the case without one.
    c.codes = {{QStringLiteral("class_mark"), QStringLiteral("488")}};
    rows.addCopy(c);
    rows.addCopy();
    struct Case {
        const char* name;
        QString classMark;
        bool named;
    };
    const Case cases[] = {{"no condition, no file, no name", QString(), false},
                          {"a class-mark head: the file and its name", QStringLiteral("48"), true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Emptied for each case, so the number of files is that of one run.
        QDir(cfGetUserDataPath()).removeRecursively();
        QDir().mkpath(cfGetUserDataPath());
        open();
        type("edtClassMark", k.classMark);
        QStringList names;
        QPointer<QTimer> watch = onModal<TfXlsPreview>([&](TfXlsPreview* p) {
            // Read while the preview is open, from the workbook the form holds under mpID.
            names = cellsStarting(XlsReportWorkbook(form->mpID), QStringLiteral("条件："));
            p->accept();
        });
        click("btnExecute");
        delete watch.data();
        EXPECT_EQ(userDataFiles().size(), k.named ? 1 : 0);
        if (k.named) {
            ASSERT_EQ(names.size(), 1);
            // The test clock moves on a second with each call, so header and file agree only if
            // both use one stamp; asking for the time twice would give two names.
            EXPECT_EQ(names.front(), QStringLiteral("条件：") + userDataFiles().front());
        } else {
            EXPECT_TRUE(names.isEmpty());
        }
        closeScreen();
    }
}

// The flags are saved on closing and loaded on opening, both under the current library. The stored
// value is 1 for the missing copies alone and 2 for the lost ones alone.
TEST_F(RegisterScreen, IncludeFlagsRememberedPerLibrary) {
    open();
    click("rbtLibLedgerC");
    click("chkUnknownFlg");
    closeScreen();
    EXPECT_EQ(scalar(QStringLiteral("select fumei_check_flg from m_library where id = '%1'").arg(lib.id)).toInt(), 1);
    // Saving the flag must also mark the library's row in sync_flg.
    EXPECT_EQ(scalar(QStringLiteral("select sync_flg from m_library where id = '%1'").arg(lib.id)).toInt(), 1);
    open();
    EXPECT_TRUE(child<QCheckBox>("chkUnknownFlg")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("chkLostId")->isChecked());
    closeScreen();
    {
        // A second library takes over inside this block. Its screen must start unchecked, and what
        // it saves must leave the first library's value at 1, as the last line of the test checks.
        TestRows others;
        OwnLibrary second(others);
        open();
        EXPECT_FALSE(child<QCheckBox>("chkUnknownFlg")->isChecked()) << "another library keeps its own";
        click("chkLostId");
        closeScreen();
        EXPECT_EQ(
            scalar(QStringLiteral("select fumei_check_flg from m_library where id = '%1'").arg(second.id)).toInt(), 2);
    }
    EXPECT_EQ(scalar(QStringLiteral("select fumei_check_flg from m_library where id = '%1'").arg(lib.id)).toInt(), 1);
}

// The reporter's name appears in the lost register only if the operator has the right and the
// library's protection level allows it. The two refusing cases each change one of these, so each
// condition is seen to work by itself.
TEST_F(RegisterScreen, LostBookReporterOnlyForThoseAllowed) {
    const QString reporter = rows.addUser(UserRow{.name = QStringLiteral("届出　花子")});
    setCopy(rows.addCopy(CopyRow{.lost = 1}), QStringLiteral("unknown_user_id = '%1'").arg(reporter));
    struct Case {
        const char* name;
        int privChk;
        int level;
        bool shown;
    };
    const Case cases[] = {{"allowed, level 0", 1, 0, true},
                          {"protection level 4", 1, 4, false},
                          {"operator without the right to personal data", 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int op = rows.addOperator(QStringLiteral("台帳係"));
        exec(QStringLiteral("update m_authoperate set priv_chk = %1 where id = %2").arg(c.privChk).arg(op));
        exec(QStringLiteral("update m_library_yobi set smallint_3 = %1 where id = '%2'").arg(c.level).arg(lib.id));
        // Puts the operator id back through its destructor, since the variable is shared with the
        // other tests and a failed ASSERT leaves the loop body early.
        struct LoggedIn {
            int old = precAuthoperate.id;
            explicit LoggedIn(int id) { precAuthoperate.id = id; }
            ~LoggedIn() { precAuthoperate.id = old; }
        } loggedIn(op);
        QDir(cfGetUserDataPath()).removeRecursively();
        QDir().mkpath(cfGetUserDataPath());
        open();
        click("rbtLossLedger");
        click("rbtOutCsv");
        click("btnExecute");
        closeScreen();
        ASSERT_EQ(userDataFiles().size(), 1);
        const QString text = cfFromSysCodePage(readFile(cfGetUserDataPath() + userDataFiles().front()));
        // One comparison covers both directions: the name must be there when allowed and absent
        // when not.
        EXPECT_EQ(text.contains(QStringLiteral("届出　花子")), c.shown);
    }
}

}  // namespace

TEST_F(RegisterScreen, CallNumberPatternSettingsOpenFromTheScreen) {
    open();
    QString seen;
    // Set before the click because the settings dialog is modal. The handler notes that it ran and
    // rejects the dialog, which lets the click return; otherwise seen stays null.
    QPointer<QTimer> watch = onModal<TfAskMarcMastMente>([&](TfAskMarcMastMente* d) {
        seen = d->objectName();
        d->reject();
    });
    QTest::mouseClick(child<QPushButton>("btnAskMarcMastMente"), Qt::LeftButton);
    delete watch.data();
    EXPECT_FALSE(seen.isNull()) << "the pattern settings did not open";
    EXPECT_NE(boxes.lastCode(), QStringLiteral("I90001"));
}
