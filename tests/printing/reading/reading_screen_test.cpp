// The reading-record screen opened from the menu (code 408) and driven as a librarian does:
// the period typed, "抽出", the count fields, the frame chosen, the print through the preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "foundation/Func2.h"
#include "foundation/Session.h"
#include "platform/xlsreport/XlsPreview.h"
#include "printing/reading/PrReading.h"
#include "printing/reading/Reading.h"
#include "admin/SelectImage.h"
#include "shell/Navigation.h"
#include "tests/printing/ReportScreenTest.h"
#include "tests/printing/reading/ReadingRecordTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Fixture for the screen tests. SetUp prepares two pupils but opens nothing, so a test may first
// change settings or install files; form stays null until the test calls open(), and the widget
// helpers below need it.
class ReadingScreen : public ::testing::Test {
protected:
    // Declared first and therefore destroyed last: members go in reverse order, so the form and
    // the operator, which was built on these rows, are gone before them.
    TestRows rows;
    MsgRecorder boxes;
    std::unique_ptr<ReportOperator> op;
    std::unique_ptr<TfPrReading> form;
    QString reader, idle;

    void SetUp() override {
        registerReadingScreens();
        removeReadingRowsAtEnd(rows, cfGetClientKey());
        installReadingTemplate();
        UserRow u;
        u.name = QStringLiteral("読書　一郎");
        // The second argument is the loan count the grid later shows in column 5: 21 for this
        // pupil, enough for two printed pages, and 0 for the idle one.
        reader = addReader(rows, 21, u);
        UserRow v;
        v.name = QStringLiteral("読書　二郎");
        idle = addReader(rows, 0, v);
    }
    void TearDown() override {
        // The form is destroyed before its code is unregistered, and while the operator still
        // exists.
        form.reset();
        cpUnregisterScreen(408);
    }
    // The operator is put in place before the screen is created, so the screen opens under its
    // rights. An ASSERT that fails here leaves only this function; the calling test goes on.
    void open(int privChk = 1, int ichiji = 0) {
        op = std::make_unique<ReportOperator>(rows, QStringLiteral("読書係"), privChk, ichiji);
        QDialog* d = cfCreateScreen(408, nullptr, QString());
        ASSERT_NE(d, nullptr);
        // A dialog of another class casts to null, which the next assertion reports.
        form.reset(qobject_cast<TfPrReading*>(d));
        ASSERT_NE(form, nullptr);
        form->show();
        // Keyboard focus needs an active window, and the pending events have to run first; type()
        // relies on both.
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
    }
    // Finds a widget by object name and by type. A mismatch in either is reported with the name
    // and yields null, so a widget renamed in the form has to be renamed here as well.
    template <class T = QWidget>
    T* child(const char* name) const {
        T* w = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Sends real key strokes instead of calling setText, so the field's own key handling takes
    // part. The old content is selected and erased, and Home puts the cursor at the front before
    // the new text. Empty text just leaves the field cleared.
    void type(const char* name, const QString& text) {
        auto* e = child<QLineEdit>(name);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClick(e, Qt::Key_Home);
        QTest::keyClicks(e, text);
    }
    // Dates are typed as digits only, although the field shows them as yyyy/MM/dd. Other fields
    // are left alone, so count bounds or user ids typed earlier still apply to this search.
    void extract(const QDate& from = kPeriodFrom, const QDate& to = kPeriodTo) {
        type("edtRentalDateFrom", from.toString(QStringLiteral("yyyyMMdd")));
        type("edtRentalDateTo", to.toString(QStringLiteral("yyyyMMdd")));
        QTest::mouseClick(child<QPushButton>("btnSearchReadingUser"), Qt::LeftButton);
    }
    QTableWidget* grid() const { return child<QTableWidget>("dbgReadingUser"); }
    // Matches on the user id in column 4, not on the name, because names are blank for an operator
    // without the privacy right. Returns -1 when the pupil is not listed, so tests assert the
    // result before passing it to item().
    int rowOf(const QString& userId) const {
        for (int r = 0; r < grid()->rowCount(); ++r)
            if (grid()->item(r, 4)->text() == userId) return r;
        return -1;
    }
};

}  // namespace

TEST_F(ReadingScreen, ListsThePupilsOfThePeriodAndTheCountFieldsNarrowIt) {
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("読書記録"));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    EXPECT_EQ(child<QLineEdit>("edtRentalDateFrom")->text(), today);
    EXPECT_EQ(child<QLineEdit>("edtCountS")->text(), QStringLiteral("1"));
    EXPECT_FALSE(child<QPushButton>("btnReadingPrint")->isEnabled());
    // Hidden because open() passes ichiji 0 by default. isVisibleTo() asks whether the widget
    // would show with the form, whatever the state of the window on the desktop.
    EXPECT_FALSE(child<QWidget>("cboIchijiRental")->isVisibleTo(form.get()));
    extract();
    EXPECT_TRUE(boxes.calls.empty());
    const int r = rowOf(reader);
    ASSERT_GE(r, 0);
    // Grade and class are written with full-width digits, the attendance number with a half-width
    // one.
    EXPECT_EQ(grid()->item(r, 0)->text(), QStringLiteral("５年"));
    EXPECT_EQ(grid()->item(r, 1)->text(), QStringLiteral("２組"));
    EXPECT_EQ(grid()->item(r, 2)->text(), QStringLiteral("1番"));
    EXPECT_EQ(grid()->item(r, 3)->text(), QStringLiteral("読書　一郎"));
    EXPECT_EQ(grid()->item(r, 5)->text(), QStringLiteral("21"));
    EXPECT_EQ(rowOf(idle), -1) << "the default lower bound 1 hides a pupil without loans";
    EXPECT_TRUE(child<QPushButton>("btnReadingPrint")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnReadingFileOut")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btnReadKeikou")->isEnabled());

    // Leading zeros typed into a count field are dropped; clearing the lower bound lists everyone.
    type("edtCountS", QStringLiteral("007"));
    EXPECT_EQ(child<QLineEdit>("edtCountS")->text(), QStringLiteral("7"));
    type("edtCountS", QString());
    // The button is clicked directly, without extract(), so the period already typed stays and
    // only the count bound has changed.
    QTest::mouseClick(child<QPushButton>("btnSearchReadingUser"), Qt::LeftButton);
    ASSERT_GE(rowOf(idle), 0);
    EXPECT_EQ(grid()->item(rowOf(idle), 5)->text(), QStringLiteral("0"));

    // The second tab: the record's buttons give way to the progress sheet's.
    QTest::mouseClick(child<QPushButton>("pnlTab2"), Qt::LeftButton);
    EXPECT_FALSE(child<QPushButton>("btnReadingPrint")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnReadKeikou")->isEnabled());
    EXPECT_FALSE(child<QWidget>("pnlTab1Base")->isVisibleTo(form.get()));
    QTest::mouseClick(child<QPushButton>("pnlTab1"), Qt::LeftButton);
    // Going back to the first tab enables the button again without a new search, so the list has
    // to survive the change of tab.
    EXPECT_TRUE(child<QPushButton>("btnReadingPrint")->isEnabled());
}

TEST_F(ReadingScreen, BadPeriodsAreRefusedAndTheListStays) {
    open();
    extract();
    ASSERT_GE(rowOf(reader), 0);
    // In the first two cases one date is unusable by itself. In the third both dates are valid and
    // only their order is wrong, which has a message code of its own.
    struct Case {
        const char* name;
        QString from, to;
        const char* code;
    } cases[] = {
        {"an empty from-date", QString(), QStringLiteral("20190720"), "I00013"},
        {"a day that does not exist", QStringLiteral("20190231"), QStringLiteral("20190720"), "I00013"},
        {"a period that ends before it starts", QStringLiteral("20190720"), QStringLiteral("20190401"), "I00154"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases expect the same code, so without this a case that raised no message
        // would pass on the one before.
        boxes.calls.clear();
        // Both fields are retyped each time, since the bad value of the previous case is still
        // standing in them.
        type("edtRentalDateFrom", c.from);
        type("edtRentalDateTo", c.to);
        QTest::mouseClick(child<QPushButton>("btnSearchReadingUser"), Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QString::fromLatin1(c.code));
        EXPECT_GE(rowOf(reader), 0) << "the previous list stays";
    }
}

TEST_F(ReadingScreen, AProtectionLevelOfFourHidesThePupilsTitles) {
    exec(QStringLiteral("update m_library_yobi set smallint_3 = 4 where id = '001'"));
    // The library row is not one the test created. Without this the level would stay in the
    // database and hide the buttons in later tests.
    rows.onCleanup([] { exec(QStringLiteral("update m_library_yobi set smallint_3 = 0 where id = '001'")); });
    open();
    extract();
    ASSERT_GE(rowOf(reader), 0);
    EXPECT_FALSE(child<QWidget>("btnReadingPrint")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("btnReadingFileOut")->isVisibleTo(form.get()));
    EXPECT_TRUE(child<QWidget>("btnReadKeikou")->isVisibleTo(form.get()));
}

TEST_F(ReadingScreen, WithoutThePrivacyRightNamesAndOutputsAreHidden) {
    open(0);
    extract();
    const int r = rowOf(reader);
    ASSERT_GE(r, 0);
    EXPECT_EQ(grid()->item(r, 3)->text(), QString());
    for (const char* b : {"btnReadingPrint", "btnReadingFileOut", "btnReadKeikou"})
        EXPECT_FALSE(child<QWidget>(b)->isVisibleTo(form.get())) << b;
    // Looks past the grid: the name must be absent from the work table too, not merely left out of
    // the display.
    EXPECT_EQ(scalar(QStringLiteral("select user_name from tmp_reading_user where client_key = '%1' and user_id = '%2'")
                         .arg(cfGetClientKey(), reader))
                  .toString(),
              QString());
}

TEST_F(ReadingScreen, AChosenFramePrintsWithTheRecordInThePreview) {
    const QStringList headers = installReadingFrames();
    ASSERT_FALSE(headers.isEmpty());
    open(1, 1);
    EXPECT_TRUE(child<QWidget>("cboIchijiRental")->isVisibleTo(form.get()));
    // The chooser offers the header pictures only; a double click takes one.
    QStringList offered;
    // Armed before the click, because the click does not return while the modal chooser is open.
    // The handler runs during that time and fills the list it captured by reference.
    QPointer<QTimer> pick = onModal<TfSelectImage>([&](TfSelectImage* d) {
        for (QLabel* name : d->parylblNm) offered << name->text();
        ASSERT_FALSE(d->parylblNm.isEmpty());
        QTest::mouseDClick(d->parylblNm.first(), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>("btnSelectImage"), Qt::LeftButton);
    // The QPointer turns null if the timer has already been destroyed, and deleting null does
    // nothing, so this line is right in both cases.
    delete pick.data();
    EXPECT_EQ(offered, headers);
    EXPECT_EQ(child<QLabel>("lblWakudata")->text(), headers.front());
    EXPECT_FALSE(child<QLabel>("imgReadingHeader")->pixmap().isNull());
    EXPECT_FALSE(form->pSetReadingFrame(QStringLiteral("../Image003/j38_hana_h.gif"))) << "a name with a folder";
    // A refused name must leave the earlier choice in place.
    EXPECT_EQ(child<QLabel>("lblWakudata")->text(), headers.front());

    // Equal lower and upper ids narrow the list to one pupil. They are typed before extract()
    // because that is what presses the search button.
    type("edtUserIdFrom", reader);
    type("edtUserIdTo", reader);
    extract();
    ASSERT_EQ(grid()->rowCount(), 1);
    // Starts with values no real preview can give, so a preview that never opens fails the checks
    // below.
    std::pair<QString, int> seen{QString(), -1};
    QPointer<QTimer> watch = onModal<TfXlsPreview>([&](TfXlsPreview* p) {
        seen = {p->windowTitle(), p->pageCount()};
        // Closes the preview, which lets the click on the print button return.
        p->accept();
    });
    QTest::mouseClick(child<QPushButton>("btnReadingPrint"), Qt::LeftButton);
    delete watch.data();
    EXPECT_EQ(seen.first, QStringLiteral("貸出記録"));
    EXPECT_EQ(seen.second, 2) << "21 loans: two pages";
    EXPECT_TRUE(boxes.calls.empty());

    // A period without loans: nothing to print.
    boxes.calls.clear();
    extract(QDate(2018, 4, 1), QDate(2018, 4, 2));
    EXPECT_FALSE(child<QPushButton>("btnReadingPrint")->isEnabled());
}

TEST_F(ReadingScreen, ClosingRemovesThisWorkstationsRows) {
    open();
    extract();
    const QString sql =
        QStringLiteral("select count(*) from tmp_reading_user where client_key = '%1'").arg(cfGetClientKey());
    // Without rows at this point the zero after closing would prove nothing.
    EXPECT_GT(scalar(sql).toInt(), 0);
    form->close();
    // Checked while the form object is still held, so the rows have to go on closing and not only
    // on destruction in TearDown.
    EXPECT_EQ(scalar(sql).toInt(), 0);
}

TEST_F(ReadingScreen, ProgressTemplatesAreSavedChosenAndPrinted) {
    const QStringList frames = installReadingFrames(2, QStringLiteral(".gif"));
    ASSERT_TRUE(frames.contains(QStringLiteral("syo_ayumi_hana.gif")));
    // A picture of another pattern, or with its extension in capitals, is not offered.
    writeFile(cfGetImagePath(2) + QStringLiteral("syo_ayumi_big.GIF"), readFile(cfGetImagePath(2) + frames.front()));
    writeFile(cfGetImagePath(2) + QStringLiteral("syouzyou_a.gif"), readFile(cfGetImagePath(2) + frames.front()));
    // Registered before the template is saved, so the files and the record go even if an assertion
    // ends the test early.
    rows.onCleanup([] {
        QFile::remove(cfGetImagePath(2) + QStringLiteral("syo_ayumi_big.GIF"));
        QFile::remove(cfGetImagePath(2) + QStringLiteral("syouzyou_a.gif"));
        exec(QStringLiteral("delete from readers_inter where template_name = '一学期'"));
    });
    QDir().mkpath(cfGetXlsPath());
    // QFile::copy() does not overwrite, so a workbook left from an earlier run has to go first.
    QFile::remove(cfGetXlsPath() + QStringLiteral("読書のあゆみ.xls"));
    QFile::copy(sourceDir() + QStringLiteral("templates/読書のあゆみ.xls"),
                cfGetXlsPath() + QStringLiteral("読書のあゆみ.xls"));
    open();
    auto* wakudata = child<QComboBox>("cmbWakudata");
    QStringList offered;
    for (int i = 0; i < wakudata->count(); ++i) offered << wakudata->itemText(i);
    QStringList ayumi;
    for (const QString& f : frames)
        if (f.startsWith(QStringLiteral("syo_ayumi_"))) ayumi << f;
    EXPECT_EQ(offered, ayumi);
    // Nothing is preselected; the refusal tested below depends on that.
    EXPECT_EQ(wakudata->currentIndex(), -1);
    QTest::mouseClick(child<QPushButton>("pnlTab2"), Qt::LeftButton);
    extract();
    ASSERT_GE(rowOf(reader), 0);

    // Without a frame the sheet is refused.
    QTest::mouseClick(child<QPushButton>("btnReadKeikou"), Qt::LeftButton);
    ASSERT_FALSE(boxes.calls.empty());
    EXPECT_EQ(boxes.calls.back().text, QStringLiteral("枠を指定してください。"));

    wakudata->setCurrentIndex(wakudata->findText(QStringLiteral("syo_ayumi_hana.gif")));
    // setCurrentIndex() does not raise activated(), which Qt sends only for a choice made by the
    // user, so the test emits it itself.
    emit wakudata->activated(wakudata->currentIndex());
    EXPECT_FALSE(child<QLabel>("imgWakuData1")->pixmap().isNull());
    EXPECT_TRUE(child<QLabel>("lblUser")->text().startsWith(QStringLiteral("2ねん")));
    child<QLineEdit>("edtTitle")->setText(QStringLiteral("どくしょのあゆみ"));  // typed through the input method
    auto* kind = child<QComboBox>("cmbComment");
    kind->setCurrentIndex(1);
    emit kind->activated(1);
    EXPECT_TRUE(child<QLineEdit>("edtComment1")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>("edtComment2")->isEnabled());
    // setText() raises textChanged but not textEdited, and the label is expected to follow at
    // once.
    child<QLineEdit>("edtComment1")->setText(QStringLiteral("たくさんよみました"));
    EXPECT_EQ(child<QLabel>("lblComment1")->text(), QStringLiteral("たくさんよみました"));
    child<QComboBox>("cmbTemplateName")->setEditText(QStringLiteral("一学期"));
    QTest::mouseClick(child<QPushButton>("btnSave"), Qt::LeftButton);
    EXPECT_EQ(
        scalar(QStringLiteral("select title from readers_inter where lib_id = '001' and template_name = '一学期'"))
            .toString(),
        QStringLiteral("どくしょのあゆみ"));

    // Each listed pupil gets a page; the period's list holds more than the test's pupils.
    const int listed = grid()->rowCount();
    std::pair<QString, int> seen{QString(), -1};
    QPointer<QTimer> watch = onModal<TfXlsPreview>([&](TfXlsPreview* p) {
        seen = {p->windowTitle(), p->pageCount()};
        p->accept();
    });
    // The refusal for the missing frame is still recorded and would fail the check for no
    // messages.
    boxes.calls.clear();
    QTest::mouseClick(child<QPushButton>("btnReadKeikou"), Qt::LeftButton);
    delete watch.data();
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(seen.first, QStringLiteral("読書傾向"));
    EXPECT_EQ(seen.second, listed);

    // A period of twelve months or more is refused.
    type("edtRentalDateFrom", QStringLiteral("20180401"));
    // Exactly one year after the start, so the limit is already crossed on the anniversary itself.
    type("edtRentalDateTo", QStringLiteral("20190401"));
    QTest::mouseClick(child<QPushButton>("btnSearchReadingUser"), Qt::LeftButton);
    // Cleared after the search, so the text checked below can only come from the print button.
    boxes.calls.clear();
    QTest::mouseClick(child<QPushButton>("btnReadKeikou"), Qt::LeftButton);
    ASSERT_FALSE(boxes.calls.empty());
    EXPECT_EQ(boxes.calls.back().text, QStringLiteral("日付の期間は1年以内で指定してください。"));

    // Deleting, answered Yes, removes the template and resets the tab.
    boxes.answer = [](const MsgBoxCall&) { return int(mrYes); };
    QTest::mouseClick(child<QPushButton>("btnDelete"), Qt::LeftButton);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00002"));
    // The name box is emptied as well, so the deleted template does not stay on show as the
    // current one.
    EXPECT_EQ(child<QComboBox>("cmbTemplateName")->currentText(), QString());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from readers_inter where template_name = '一学期'")).toInt(), 0);
}
