// The loan and return screen opened from the menu (code 405) and driven as a librarian
// does: the tabs, "抽出" on each, the refused dates, times and numbers, the protected
// library, the print through the preview.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "foundation/Func.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsPreview.h"
#include "printing/registers/PrRenRetList.h"
#include "printing/registers/Registers.h"
#include "shell/Navigation.h"
#include "tests/printing/ReportScreenTest.h"
#include "tests/printing/registers/PrRenRetListTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A test fills the database through SetUp, then calls open() itself, since the rights and options
// must be in place before the screen is created. After that it works on the widgets by object
// name, as a user would. Message boxes end up in boxes, so an empty boxes.calls means an action
// ran without any message.
class RenRetScreen : public ::testing::Test {
protected:
    TestRows rows;
    MsgRecorder boxes;
    std::unique_ptr<TfPrRenRetList> form;
    // The two loans the tests tell apart: out is still lent, back has been returned. Their copy
    // and user numbers are read back after addListLoan, and used to pick the test's own rows out
    // of whatever else the database holds.
    ListLoan out, back;
    // The operator and the library's level are shared state outside this object, so both are
    // remembered in SetUp and put back in TearDown.
    int mOldOperator = 0;
    QVariant mOldLevel;

    void SetUp() override {
        registerRegisterScreens();
        QDir().mkpath(cfGetXlsPath());
        // QFile::copy does not overwrite an existing file, so an old template is removed first.
        // This also brings back a template that an earlier test had renamed.
        for (const char* n : {kRentalListTemplate, kRentalHistoryTemplate, kRentalHistoryDateTemplate}) {
            const QString name = QString::fromUtf8(n);
            QFile::remove(cfGetXlsPath() + name);
            QFile::copy(sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name);
        }
        out.user.name = QStringLiteral("貸出　一郎");
        // The dates are relative to today because the screen's default and preset periods are
        // counted from the current date. Two, five and one days ago all lie inside the last week,
        // so the one-week preset finds these events on whatever day the tests run.
        out.lent = QDate::currentDate().addDays(-2);
        back.user.name = QStringLiteral("返却　花子");
        back.lent = QDate::currentDate().addDays(-5);
        back.returned = QDate::currentDate().addDays(-1);
        addListLoan(rows, out);
        addListLoan(rows, back);
        // Read before open() writes its own level, otherwise TearDown would restore the test's
        // value.
        mOldLevel = scalar(QStringLiteral("select smallint_3 from m_library_yobi where id = '001'"));
        mOldOperator = precAuthoperate.id;
    }
    // The screen goes first, while the registration, the operator and the library row it was
    // opened with still stand.
    void TearDown() override {
        form.reset();
        cpUnregisterScreen(405);
        precAuthoperate.id = mOldOperator;
        // The column may have held NULL, which is a null QVariant here and has to be written back
        // as the word null, not as an empty text.
        exec(QStringLiteral("update m_library_yobi set smallint_3 = %1 where id = '001'")
                 .arg(mOldLevel.isNull() ? QStringLiteral("null") : mOldLevel.toString()));
    }
    // Creates an operator with the wanted rights, makes it the current one, sets the library's
    // level and only then builds the screen through its menu code. An ASSERT inside this helper
    // leaves only the helper, so the calling test goes on even when the screen could not be
    // created.
    void open(int privChk = 1, int level = 0, int ichiji = 0) {
        const int id = rows.addOperator(QStringLiteral("一覧係"));
        exec(QStringLiteral("update m_authoperate set priv_chk = %1 where id = %2").arg(privChk).arg(id));
        exec(QStringLiteral("insert into m_authoperate_yobi (id, smallint_4) values (%1, %2)").arg(id).arg(ichiji));
        precAuthoperate.id = id;
        exec(QStringLiteral("update m_library_yobi set smallint_3 = %1 where id = '001'").arg(level));
        QDialog* d = cfCreateScreen(405, nullptr, QString());
        ASSERT_NE(d, nullptr);
        // form takes over the dialog. The cast yields null if code 405 creates some other class,
        // which the next line reports.
        form.reset(qobject_cast<TfPrRenRetList*>(d));
        ASSERT_NE(form, nullptr);
        form->show();
        // Focus changes need an active window, and some tests rely on a field noticing that it was
        // left.
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
    }
    // T defaults to QWidget for tests that only ask about visibility or enabling. A wrong name or
    // type is reported with the name, but null is still returned to the caller.
    template <class T = QWidget>
    T* child(const char* name) const {
        T* w = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The tabs are ordinary widgets named pnlTab1 to pnlTab3 and not pages of a tab widget, so
    // they are switched by a mouse click.
    void tab(int n) {
        const QByteArray name = "pnlTab" + QByteArray::number(n);
        QTest::mouseClick(child<QWidget>(name.constData()), Qt::LeftButton);
    }
    // Replaces the content by key events, so that an input mask and the field's own handlers take
    // part, which setText would not show in the same way. The focus stays in the field afterwards,
    // so handling tied to leaving it has not run yet.
    void type(const char* field, const QString& text) {
        auto* e = child<QLineEdit>(field);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        // In a masked field the blanks remain after deleting, so the cursor is put at the first
        // position before the text is typed.
        QTest::keyClick(e, Qt::Key_Home);
        QTest::keyClicks(e, text);
    }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    // The grid's texts of a column for the rows of the given copies.
    QStringList column(const char* grid, int accnCol, int col, const QSet<QString>& accns) const {
        // The texts come in grid order and keep repeats, so a comparison with a list checks the
        // order and the number of rows as well as the values.
        QStringList texts;
        auto* g = child<QTableWidget>(grid);
        for (int r = 0; r < g->rowCount(); ++r)
            if (accns.contains(g->item(r, accnCol)->text())) texts << g->item(r, col)->text();
        return texts;
    }
};

}  // namespace

// Follows the first tab from its opening state through extraction and print to closing. The print
// button is disabled until an extraction has found something.
TEST_F(RenRetScreen, CurrentLoansFromTheMenuAndTheirPrint) {
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("貸出返却一覧"));
    EXPECT_TRUE(child<QCheckBox>("chkRentalListRangeAll")->isChecked());
    // isVisibleTo asks whether the widget would show if the form did, so the answer does not
    // depend on the state of the window itself.
    EXPECT_TRUE(child<QWidget>("lblRLRentalListRangeAll")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("btnRLSet1Week")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QPushButton>("btnRentalListPrint")->isEnabled());
    EXPECT_FALSE(child<QWidget>("cboIchijiRental1")->isVisibleTo(form.get()));
    EXPECT_TRUE(child<QWidget>("grpRentalList")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("grpRentalReturnHistory")->isVisibleTo(form.get()));
    click("btnSearch1");
    EXPECT_TRUE(boxes.calls.empty());
    // Both copies are asked for but one name comes back: back was returned yesterday and is no
    // current loan.
    EXPECT_EQ(column("dbgRLRentalList", 1, 4, {out.accn, back.accn}), QStringList{QStringLiteral("貸出　一郎")});
    EXPECT_EQ(column("dbgRLRentalList", 1, 8, {out.accn}), QStringList{cfDateStr(out.lent)});
    ASSERT_TRUE(child<QPushButton>("btnRentalListPrint")->isEnabled());

    // The page count starts at -1, a value no preview gives, so a preview that never opened fails
    // the checks below.
    std::pair<QString, int> seen{QString(), -1};
    // The watcher has to be set before the click, because the click does not return while the
    // modal preview is open. Accepting the preview inside the callback is what lets the test
    // continue.
    QPointer<QTimer> watch = onModal<TfXlsPreview>([&](TfXlsPreview* p) {
        seen = {p->windowTitle(), p->pageCount()};
        p->accept();
    });
    click("btnRentalListPrint");
    // The QPointer is null if the timer has already gone, and deleting null does nothing. If no
    // preview came up, this ends the watch so that it cannot catch a later dialog.
    delete watch.data();
    EXPECT_EQ(seen.first, QStringLiteral("貸出中一覧"));
    EXPECT_GE(seen.second, 1);

    // Switching tabs keeps each tab's result.
    tab(2);
    EXPECT_TRUE(child<QWidget>("grpRentalReturnHistory")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("grpRentalList")->isVisibleTo(form.get()));
    tab(1);
    EXPECT_EQ(column("dbgRLRentalList", 1, 1, {out.accn}).size(), 1);

    // F12 closes the screen. The key goes to the form, not to a particular field.
    QTest::keyClick(form.get(), Qt::Key_F12);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

// The period of the second tab counts loans and returns as separate events, and a refused
// condition leaves the last good result in the grid.
TEST_F(RenRetScreen, HistoryOfThePeriodAndItsRefusals) {
    open();
    tab(2);
    // The history period starts at the last month.
    EXPECT_EQ(child<QLineEdit>("edtRRRentalDateTo")->text(), cfDateStr(QDate::currentDate()));
    // The expected start is computed with the same rule the button uses; the rule itself is tested
    // with fixed dates in the RenRetRules tests.
    click("btnRRSet1Week");
    EXPECT_EQ(child<QLineEdit>("edtRRRentalDateFrom")->text(),
              cfDateStr(cfRenRetPresetFrom(TRenRetPreset::Week, QDateTime::currentDateTime())));
    click("btnSearch2");
    EXPECT_TRUE(boxes.calls.empty());
    // Loan rows for both, a return row for the one back.
    EXPECT_EQ(column("dbgRentalReturnHistoryList", 4, 4, {out.accn, back.accn}).size(), 3);
    // Only the return row carries the date of its loan in this column. back has two rows here, but
    // the date five days ago is found once.
    EXPECT_EQ(column("dbgRentalReturnHistoryList", 4, 11, {back.accn}).filter(cfDateStr(back.lent)).size(), 1);
    // Ticking the box does not refresh the grid by itself in this test; the next extraction
    // applies it and leaves only the return of back.
    child<QCheckBox>("chkReturnOnly")->setChecked(true);
    click("btnSearch2");
    EXPECT_EQ(column("dbgRentalReturnHistoryList", 4, 4, {out.accn, back.accn}), QStringList{back.accn});

    struct Case {
        const char* name;
        const char* field;
        const char* typed;
        const char* code;
    };
    const Case cases[] = {
        {"a date left empty", "edtRRRentalDateFrom", "", "I00013"},
        {"a date that is no date", "edtRRRentalDateTo", "20261340", "I00013"},
        {"a time that is no time", "edtRRRentalTimeFrom", "2599", "I"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preset first puts a valid period back over what the previous case typed, so each
        // case is refused for its own field.
        click("btnRRSet1Month");
        type(c.field, QString::fromLatin1(c.typed));
        boxes.calls.clear();
        click("btnSearch2");
        // ASSERT and not EXPECT, because lastCode below needs at least one recorded message.
        ASSERT_FALSE(boxes.calls.empty());
        EXPECT_TRUE(boxes.lastCode().startsWith(QString::fromLatin1(c.code)));
        // The earlier result stays.
        EXPECT_EQ(column("dbgRentalReturnHistoryList", 4, 4, {out.accn, back.accn}), QStringList{back.accn});
    }
    // A time typed short is rewritten before the extraction.
    click("btnRRSet1Month");
    type("edtRRRentalTimeFrom", QStringLiteral("9:5"));
    boxes.calls.clear();
    click("btnSearch2");
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(child<QLineEdit>("edtRRRentalTimeFrom")->text(), QStringLiteral("09:05"));
}

// The third tab accepts exactly one identifying number: none gives I00171, two give I00152, one
// runs the extraction. The operator is opened without the right to see user names.
TEST_F(RenRetScreen, CopyHistoryNeedsExactlyOneNumber) {
    open(0);
    tab(3);
    boxes.calls.clear();
    click("btnSearch3");
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00171"));
    type("edtRBAccn", back.accn);
    type("edtRBLibMark", QStringLiteral("JP1"));
    boxes.calls.clear();
    click("btnSearch3");
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00152"));
    // With the second number emptied the copy number alone remains, and the same button now
    // extracts without a message.
    child<QLineEdit>("edtRBLibMark")->clear();
    boxes.calls.clear();
    click("btnSearch3");
    EXPECT_TRUE(boxes.calls.empty());
    auto* g = child<QTableWidget>("dbgBookLocalRentalHistoryList");
    // back was lent once, so its history is one row that holds both the loan and its return.
    ASSERT_EQ(g->rowCount(), 1);
    EXPECT_EQ(g->item(0, 2)->text(), back.accn);
    EXPECT_EQ(g->item(0, 9)->text(), cfDateStr(back.returned));
    EXPECT_TRUE(g->item(0, 8)->text().isEmpty());  // no right to names
}

TEST_F(RenRetScreen, ProtectedLibraryKeepsOnlyTheCurrentLoanTab) {
    // Level 4 is already a protected library: levels above 3 hide the histories, so the two
    // history tabs disappear while the current loans can still be extracted.
    open(1, 4);
    EXPECT_TRUE(child<QWidget>("pnlTab1")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("pnlTab2")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("pnlTab3")->isVisibleTo(form.get()));
    EXPECT_EQ(child<QCheckBox>("chkRLNenKumiSortEx")->text(), QStringLiteral("年組の順に表示"));
    click("btnSearch1");
    EXPECT_EQ(column("dbgRLRentalList", 1, 1, {out.accn}).size(), 1);
}

TEST_F(RenRetScreen, ScannedNumbersAreNormalised) {
    open();
    // A user number scanned with its start and stop characters, the field then left.
    type("edtUserIdFrom", QStringLiteral("A") + out.userId + QStringLiteral("A"));
    // Setting the focus elsewhere is what makes the field give up its scanned form; typing alone
    // leaves the surrounding letters in place.
    child<QLineEdit>("edtUserIdTo")->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QLineEdit>("edtUserIdFrom")->text(), out.userId);
    // With the same number at both ends the range holds one user, so the extraction also shows
    // that the cleaned number was the one used.
    type("edtUserIdTo", out.userId);
    click("btnSearch1");
    EXPECT_EQ(column("dbgRLRentalList", 1, 1, {out.accn, back.accn}), QStringList{out.accn});

    tab(3);
    struct Case {
        const char* name;
        bool enter;
    };
    // With Enter the field is cleaned at once. Without it the click on the button has to clean the
    // number before the search. Both ways must end with the plain copy number and its one row.
    for (const Case& c : {Case{"Enter in the field", true}, Case{"抽出 without Enter", false}}) {
        SCOPED_TRACE(c.name);
        type("edtRBAccn", QStringLiteral("B") + back.accn + QStringLiteral("B"));
        if (c.enter) {
            QTest::keyClick(child<QLineEdit>("edtRBAccn"), Qt::Key_Return);
            EXPECT_EQ(child<QLineEdit>("edtRBAccn")->text(), back.accn);
        }
        boxes.calls.clear();
        click("btnSearch3");
        EXPECT_TRUE(boxes.calls.empty());
        EXPECT_EQ(child<QLineEdit>("edtRBAccn")->text(), back.accn);
        EXPECT_EQ(child<QTableWidget>("dbgBookLocalRentalHistoryList")->rowCount(), 1);
    }
}

// While the all-period box is ticked the date fields are disabled and take no part. Unticking
// enables them, and ticking again puts the default dates back.
TEST_F(RenRetScreen, AllPeriodSwitchAndRefusedDates) {
    open();
    auto* all = child<QCheckBox>("chkRentalListRangeAll");
    // The click is aimed near the left edge, at the box itself. The default is the widget's
    // centre, which may lie beyond the text of a wide check box and would then not toggle it.
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, 6));
    ASSERT_FALSE(all->isChecked());
    EXPECT_TRUE(child<QLineEdit>("edtRLRentalDateFrom")->isEnabled());
    EXPECT_TRUE(child<QWidget>("btnRLSet3Month")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("lblRLRentalListRangeAll")->isVisibleTo(form.get()));
    // The period now counts: the loan of two days ago is outside the last day.
    type("edtRLRentalDateFrom", QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    // From today to today does not reach the loan of two days ago, which shows that the typed date
    // is applied.
    click("btnSearch1");
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_TRUE(column("dbgRLRentalList", 1, 1, {out.accn}).isEmpty());
    // Month 13 is no date, so this extraction is refused. The bad text is left in the field on
    // purpose, to be replaced by the tick below.
    type("edtRLRentalDateTo", QStringLiteral("20261399"));
    click("btnSearch1");
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00013"));
    // Ticked again: a month ago to today, the times cleared, the fields disabled.
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(child<QLineEdit>("edtRLRentalDateFrom")->text(), cfDateStr(QDate::currentDate().addMonths(-1)));
    EXPECT_FALSE(child<QLineEdit>("edtRLRentalDateTo")->isEnabled());
    boxes.calls.clear();
    click("btnSearch1");
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(column("dbgRLRentalList", 1, 1, {out.accn}).size(), 1);
}

// The print does not copy the grid. It reads the loans again with the conditions of the last
// extraction, so changes in the database count and changes on the screen do not.
TEST_F(RenRetScreen, PrintRunsTheExtractionAgain) {
    open();
    click("btnSearch1");
    ASSERT_TRUE(child<QPushButton>("btnRentalListPrint")->isEnabled());
    // The template gone: E/00013 and nothing printed.
    const QString file = cfGetXlsPath() + QString::fromUtf8(kRentalListTemplate);
    QFile::rename(file, file + QStringLiteral(".away"));
    boxes.calls.clear();
    click("btnRentalListPrint");
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("E00013"));
    // The template is put back at once, so that the second print below fails for lack of rows and
    // not for lack of a template.
    QFile::rename(file + QStringLiteral(".away"), file);
    // Only the test's loans, then returned since the extraction: nothing to print.
    type("edtUserIdFrom", out.userId);
    type("edtUserIdTo", out.userId);
    click("btnSearch1");
    ASSERT_EQ(child<QTableWidget>("dbgRLRentalList")->rowCount(), 1);
    // The return is written straight to the table, so the screen knows nothing of it and still
    // shows its one row.
    exec(QStringLiteral("update rental set return_date = current_date where lib_id = '001' and id = %1")
             .arg(out.rentalId));
    // The conditions on screen changed since do not count: the last extraction's are printed.
    child<QLineEdit>("edtUserIdTo")->clear();
    boxes.calls.clear();
    click("btnRentalListPrint");
    // Had the emptied upper number been used, loans of other users could have been found. I00089
    // shows that the old range was read again and came out empty, which also clears the grid and
    // disables the button.
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00089"));
    EXPECT_FALSE(child<QPushButton>("btnRentalListPrint")->isEnabled());
    EXPECT_EQ(child<QTableWidget>("dbgRLRentalList")->rowCount(), 0);
}

TEST_F(RenRetScreen, TemporaryLoansOptionAndClassBreakBox) {
    ListLoan temporary;
    // Flag 2 marks a temporary loan. It is left out at the combo's starting choice and is the only
    // kind listed at index 2.
    temporary.rentalFlg = 2;
    temporary.lent = QDate::currentDate();
    addListLoan(rows, temporary);
    // The third argument sets the operator's option that makes the temporary-loan combo appear;
    // the first test opens with 0 and expects it hidden.
    open(1, 0, 1);
    auto* combo = child<QComboBox>("cboIchijiRental1");
    ASSERT_TRUE(combo->isVisibleTo(form.get()));
    click("btnSearch1");
    EXPECT_TRUE(column("dbgRLRentalList", 1, 1, {temporary.accn}).isEmpty());
    combo->setCurrentIndex(2);
    click("btnSearch1");
    // out is asked for as well and must be missing, so index 2 means temporary loans only, not
    // temporary loans in addition.
    EXPECT_EQ(column("dbgRLRentalList", 1, 1, {temporary.accn, out.accn}), QStringList{temporary.accn});

    // The library has a special class: the order box of the grade-and-class choice shows the
    // class-break box, the special-class choice hides it.
    auto* order = child<QCheckBox>("chkRLNenKumiSortEx");
    auto* classBreak = child<QWidget>("chkRentalListClassNewPage");
    EXPECT_FALSE(classBreak->isVisibleTo(form.get()));
    QTest::mouseClick(order, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_TRUE(classBreak->isVisibleTo(form.get()));
    // The two ways of choosing a group exclude each other: the special-class choice disables the
    // grade combo, enables its own, and hides the class-break box although the order box was
    // ticked.
    QTest::mouseClick(child<QWidget>("rbtRLSpClassSelect"), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_FALSE(classBreak->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("cmbRLGradeNameEx")->isEnabled());
    EXPECT_TRUE(child<QWidget>("cmbRLSpClassNameEx")->isEnabled());
}

TEST_F(RenRetScreen, HistoryPrintThroughThePreview) {
    open();
    tab(2);
    click("btnSearch2");
    ASSERT_TRUE(child<QPushButton>("btnRentalReturnHistoryPrint")->isEnabled());
    // The history list has two templates, and this option decides whether the loan date is
    // printed. Both settings must reach the preview under the same title.
    for (bool withDate : {true, false}) {
        SCOPED_TRACE(withDate);
        child<QCheckBox>("chkRentalDateAdd")->setChecked(withDate);
        // Declared inside the loop so that the second pass cannot succeed on the title and page
        // count seen in the first.
        std::pair<QString, int> seen{QString(), -1};
        QPointer<QTimer> watch = onModal<TfXlsPreview>([&](TfXlsPreview* p) {
            seen = {p->windowTitle(), p->pageCount()};
            p->accept();
        });
        boxes.calls.clear();
        click("btnRentalReturnHistoryPrint");
        delete watch.data();
        // The last code is added to the failure text, because a missing template or an empty
        // result would show up here as a message.
        EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
        EXPECT_EQ(seen.first, QStringLiteral("貸出返却処理情報"));
        EXPECT_GE(seen.second, 1);
    }
}
