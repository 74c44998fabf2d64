// The screen kit: picture buttons with and without their pictures, the heading's back and
// F12, the date field's calendar, the report frame's keys and date check, the message for a
// screen not built yet, the placed controls' one argument order, and the picture table
// against the sources and the installed folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QCloseEvent>
#include <QImage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "foundation/BaseForm.h"
#include "foundation/Calen.h"
#include "foundation/SettingsFile.h"
#include "foundation/Pictures.h"
#include "foundation/ReportFrame.h"
#include "foundation/ScreenKit.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {

// The pictures of the build's program folder copied into this run's program folder while
// in scope; without it the test's folder has none.
struct InstalledPictures {
    // Copies the named files from the build's picture folder. The folder is made first because a
    // fresh run has none, and the copy is checked without stopping the test, so a missing source
    // is reported by name. Each path is remembered for the destructor.
    explicit InstalledPictures(const QStringList& files) {
        const QString from = QStringLiteral(BOKLA_BINARY_DIR "/bin/Data/Image008/");
        QDir().mkpath(cfGetImagePath(8));
        for (const QString& f : files) {
            // QFile::copy refuses to overwrite, so a file left by an interrupted run would make
            // the copy fail if it were not removed first.
            QFile::remove(cfGetImagePath(8) + f);
            EXPECT_TRUE(QFile::copy(from + f, cfGetImagePath(8) + f)) << f.toStdString();
            mFiles << cfGetImagePath(8) + f;
        }
    }
    // Takes away the files but leaves the folder, so a case that runs later without this object
    // finds no picture and gets the caption.
    ~InstalledPictures() {
        for (const QString& f : mFiles) QFile::remove(f);
    }
    QStringList mFiles;
};

// Runs step inside the next modal loop that opens (the calendar, a message box).
void screenkitWhenModal(std::function<void(QWidget*)> step) {
    // Must be called before the code that opens the dialog, because that code blocks in its own
    // event loop and just the timers still run there. The counter and the function are shared
    // pointers since they have to outlive this call.
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [step, tries, poll] {
        // Step runs at most once, as a found dialog ends the polling. It has to close the dialog,
        // or the call that opened it does not return.
        if (QWidget* w = QApplication::activeModalWidget()) {
            step(w);
            return;
        }
        // Gives up silently after 200 looks 10 ms apart, about two seconds. A caller therefore
        // needs a flag of its own to know whether step ran.
        if (++*tries < 200) QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(10, *poll);
}

// A small screen with the parts under test: the heading with its back and help buttons, and a date
// field tied to a calendar button. It can also be told to refuse to close.
class TfKitScreen : public TfBaseForm {
public:
    TfKitScreen() {
        // The title has to be set before the heading is built, because the heading takes its text
        // from windowTitle() on the next line.
        setWindowTitle(QStringLiteral("見本画面"));
        heading = cfAddScreenHeading(this, windowTitle());
        edtDate = cfDateField(this, "edtDate");
        edtDate->move(16, 80);
        btnCalendar = cfCalendarButton(this, "btnCalendar", edtDate);
        btnCalendar->move(200, 80);
    }
    THeading heading;
    QLineEdit* edtDate = nullptr;
    QPushButton* btnCalendar = nullptr;
    bool refuseClose = false;

protected:
    // An ignored close event keeps the window open, which stands for a screen that turns the close
    // down. Otherwise the event goes on to TfBaseForm, so its own close handling stays part of the
    // test.
    void closeEvent(QCloseEvent* e) override {
        if (refuseClose)
            e->ignore();
        else
            TfBaseForm::closeEvent(e);
    }
};

// A report screen on the shared frame with one date field, its calendar and one button whose
// screen is pending. It counts the calls of pSetup so that a test can see the frame run the set-up
// exactly once.
class TfSampleReport : public TfReportFrame {
public:
    TfSampleReport() : TfReportFrame(nullptr, QStringLiteral("見本一覧"), QStringLiteral("見本を印刷します。")) {
        edtFrom = cfDateField(this, "edtFrom");
        edtFrom->move(16, 80);
        addCalendar(0, edtFrom, "btnCalendar1");
        cpBindFocusColours(edtFrom);
        // A pending button has no action of its own: clicking it gives the message I90001, which
        // the last block of the report test checks.
        buttonBar()->addPending("imgPrint", QStringLiteral("i8_help.gif"), QStringLiteral("印刷"));
    }
    QLineEdit* edtFrom = nullptr;
    int setups = 0;

protected:
    void pSetup() override { ++setups; }
};

}  // namespace

// Runs the same press and release with and without the picture files. The second row relies on the
// first row's files being gone again, which the end of each loop pass sees to.
TEST(ScreenKit, PictureButtonWithAndWithoutItsPictures) {
    struct Case {
        const char* name;
        bool installed;
        QString atRest, held;  // the file shown; empty: the caption stands in
        QString text;
    };
    const Case cases[] = {
        {"both pictures installed", true, QStringLiteral("i8_modoru.gif"), QStringLiteral("i8_modoru_put.gif"),
         QString()},
        {"no picture installed: the caption", false, QString(), QString(), QStringLiteral("戻る")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled just for the row that needs files. Being declared before the form, it is
        // destroyed after it, so the pictures stay on disk for as long as the button exists.
        std::unique_ptr<InstalledPictures> pictures;
        if (c.installed)
            pictures = std::make_unique<InstalledPictures>(
                QStringList{QStringLiteral("i8_modoru.gif"), QStringLiteral("i8_modoru_put.gif")});
        QDialog form;
        TPictureButton* b = cfPictureButton(&form, "imgBack", QStringLiteral("i8_modoru.gif"));
        // QTest presses the middle of the widget, so the button gets a definite size first.
        b->setGeometry(0, 0, 80, 44);
        int clicks = 0;
        QObject::connect(b, &QPushButton::clicked, [&clicks] { ++clicks; });
        form.show();
        // Without a focus policy the click cannot pull the focus out of an edit field, and without
        // autoDefault, which Qt turns on for push buttons in a dialog, Enter in a field cannot
        // press the button.
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        EXPECT_FALSE(b->autoDefault());
        EXPECT_EQ(b->shownPicture(), c.atRest);
        EXPECT_EQ(b->text(), c.text);
        EXPECT_EQ(b->icon().isNull(), !c.installed);
        // Press and release are sent apart so that the held state can be read in between. In the
        // caption row both names are empty, so the held check there shows that no file name
        // appears. The click is counted on release.
        QTest::mousePress(b, Qt::LeftButton);
        EXPECT_EQ(b->shownPicture(), c.held);
        QTest::mouseRelease(b, Qt::LeftButton);
        EXPECT_EQ(b->shownPicture(), c.atRest);
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(QApplication::focusWidget() == b, false);  // a click leaves the focus where it was
    }
}

TEST(ScreenKit, StripButtonShowsItsTwinWhenSelected) {
    // A strip button's name ends in 1 and its twin's in 2: i8_kashidashi1.gif at rest becomes
    // i8_kashidashi2.gif when selected, and goes back when the selection is taken off.
    InstalledPictures pictures({QStringLiteral("i8_kashidashi1.gif"), QStringLiteral("i8_kashidashi2.gif")});
    QDialog form;
    TPictureButton* b = cfPictureButton(&form, "RenImg", QStringLiteral("i8_kashidashi1.gif"));
    b->setSelected(true);
    EXPECT_EQ(b->shownPicture(), QStringLiteral("i8_kashidashi2.gif"));
    QTest::mousePress(b, Qt::LeftButton);  // a strip button does not change while held
    EXPECT_EQ(b->shownPicture(), QStringLiteral("i8_kashidashi2.gif"));
    QTest::mouseRelease(b, Qt::LeftButton);
    b->setSelected(false);
    EXPECT_EQ(b->shownPicture(), QStringLiteral("i8_kashidashi1.gif"));
}

// Every placed maker takes parent, name, text, place in that order: a swapped pair would
// show as a wrong name, caption or place here.
TEST(ScreenKit, PlacedControlsTakeNameTextPlace) {
    QDialog form;
    auto* box = new QGroupBox(&form);
    const QRect at(12, 34, 156, 28);
    const QString text = QStringLiteral("検索条件");
    struct Case {
        const char* row;
        // The widgets are made while the table is filled. The box is their parent and owns them,
        // and the form owns the box, so nothing here deletes them.
        QWidget* made;
        QString name;   // empty: left unnamed
        QString shown;  // the caption the control shows
        bool placed = true;
    } cases[] = {
        {"label", cfPlacedLabel(box, "lblCond", text, at), QStringLiteral("lblCond"), text},
        {"unnamed label", cfPlacedLabel(box, nullptr, text, at), QString(), text},
        {"wrapped label", cfWrappedLabel(box, "lblNote", text, at), QStringLiteral("lblNote"), text},
        {"button", cfPlacedButton(box, "btnSearch", text, at), QStringLiteral("btnSearch"), text},
        {"radio", cfPlacedRadio(box, "rbtAll", text, at), QStringLiteral("rbtAll"), text},
        {"check box", cfPlaced<QCheckBox>(box, "chkAll", text, at), QStringLiteral("chkAll"), text},
        {"group box", cfPlaced<QGroupBox>(box, "grpCond", text, at), QStringLiteral("grpCond"), text},
        {"edit with a text", cfPlaced<QLineEdit>(box, "edtCond", text, at), QStringLiteral("edtCond"), text},
        {"combo", cfPlaced<QComboBox>(box, "cmbCond", at), QStringLiteral("cmbCond"), QString()},
        {"name built at run time", cfPlaced<QLineEdit>(box, QStringLiteral("edt%1").arg(3), at), QStringLiteral("edt3"),
         QString()},
        {"panel", cfPlacedPanel(box, "pnlTab1", text, at), QStringLiteral("pnlTab1"), text},
        // Without a place the control is left to a layout: never sized or moved here.
        {"button for a layout", cfPlacedButton(box, "btnRead", text), QStringLiteral("btnRead"), text, false},
        {"check box for a layout", cfPlaced<QCheckBox>(box, "chkSplit", text), QStringLiteral("chkSplit"), text, false},
        {"edit for a layout", cfPlaced<QLineEdit>(box, "edtPath"), QStringLiteral("edtPath"), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(c.made->parentWidget(), box);
        EXPECT_EQ(c.made->objectName(), c.name);
        if (c.placed) EXPECT_EQ(c.made->geometry(), at);
        // Qt sets these two attributes when a size or position is given explicitly. They tell a
        // placed control from one left to a layout even where the geometry alone would not.
        EXPECT_EQ(c.made->testAttribute(Qt::WA_Resized), c.placed);
        EXPECT_EQ(c.made->testAttribute(Qt::WA_Moved), c.placed);
        // Each cast matches one family of widgets; push, radio and check buttons share
        // QAbstractButton. The combo box matches none, so its text stays empty, as its row
        // expects.
        QString shown;
        if (auto* l = qobject_cast<QLabel*>(c.made)) shown = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(c.made)) shown = b->text();
        if (auto* g = qobject_cast<QGroupBox*>(c.made)) shown = g->title();
        if (auto* e = qobject_cast<QLineEdit*>(c.made)) shown = e->text();
        EXPECT_EQ(shown, c.shown);
    }
    // The rows are picked by position: 0 is the plain label and 2 the wrapped one. A row put in
    // above them shifts these numbers.
    EXPECT_TRUE(qobject_cast<QLabel*>(cases[2].made)->wordWrap());
    EXPECT_FALSE(qobject_cast<QLabel*>(cases[0].made)->wordWrap());
    // Enter in a field never presses a placed button; a panel is a flat one.
    for (int i : {3, 10, 11}) {
        // Again by position: 3 is the placed button, 10 the panel and 11 the button for a layout.
        // The assertion stops the test before a failed cast is used.
        auto* b = qobject_cast<QPushButton*>(cases[i].made);
        ASSERT_TRUE(b) << i;
        EXPECT_FALSE(b->autoDefault()) << i;
        EXPECT_EQ(b->isFlat(), i == 10) << i;
    }
    // A filled panel paints its own colour.
    QWidget* band = cfFilledPanel(box, "Panel7", QColor(255, 209, 164), at);
    EXPECT_EQ(band->objectName(), QStringLiteral("Panel7"));
    EXPECT_EQ(band->geometry(), at);
    // Both halves are needed: Qt fills a child widget's background with the palette's Window
    // colour when autoFillBackground is on, and otherwise the parent shows through.
    EXPECT_TRUE(band->autoFillBackground());
    EXPECT_EQ(band->palette().color(QPalette::Window), QColor(255, 209, 164));
}

// Back and F12 must end in the same state. A close that goes through leaves the back button
// disabled, so it cannot be pressed twice; a refused close has to enable it again, or the user
// could not leave the screen.
TEST(ScreenKit, HeadingBackByClickAndByF12) {
    struct Case {
        const char* name;
        std::function<void(TfKitScreen&)> press;
        bool refuse;
        bool open;  // the screen afterwards
    };
    const Case cases[] = {
        {"back clicked", [](TfKitScreen& s) { QTest::mouseClick(s.heading.back, Qt::LeftButton); }, false, false},
        {"F12 in the date field", [](TfKitScreen& s) { QTest::keyClick(s.edtDate, Qt::Key_F12); }, false, false},
        {"F12, the close refused: back works again", [](TfKitScreen& s) { QTest::keyClick(s.edtDate, Qt::Key_F12); },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfKitScreen s;
        s.refuseClose = c.refuse;
        s.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
        // The key is sent to the edit field and not to the screen, so the test covers F12 on its
        // way up from a focused child.
        s.edtDate->setFocus();
        c.press(s);
        // The screen lives on the stack and closing hides it, so its widgets can still be read
        // here. Visible and back enabled go together: both true after a refused close, both false
        // after an accepted one.
        EXPECT_EQ(s.isVisible(), c.open);
        EXPECT_EQ(s.heading.back->isEnabled(), c.open);
        EXPECT_EQ(s.heading.back->objectName(), QStringLiteral("imgBack"));
        EXPECT_EQ(s.heading.help->objectName(), QStringLiteral("HelpImg"));
        EXPECT_EQ(s.heading.title->text(), QStringLiteral("見本画面"));
    }
}

// The calendar opens on the date already in the field; OK writes the chosen day back and Cancel
// does not. From 2024/01/31 the next month has no 31st, so the day falls back to the last one,
// 2024/02/29.
TEST(ScreenKit, DateFieldCalendar) {
    struct Case {
        const char* name;
        QString field;
        std::function<void(TfCalen*)> inCalendar;
        QString after;
    };
    const Case cases[] = {
        {"preset day confirmed", QStringLiteral("2024/02/29"),
         [](TfCalen* c) { c->findChild<QPushButton*>(QStringLiteral("btnOK"))->click(); },
         QStringLiteral("2024/02/29")},
        {"next month from 31 January", QStringLiteral("2024/01/31"),
         [](TfCalen* c) {
             c->findChild<QPushButton*>(QStringLiteral("btnNextMonth"))->click();
             c->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
         },
         QStringLiteral("2024/02/29")},
        {"cancelled: the field unchanged", QStringLiteral("2023/12/01"),
         [](TfCalen* c) { c->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click(); },
         QStringLiteral("2023/12/01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfKitScreen s;
        s.show();
        s.edtDate->setText(c.field);
        // Two of the rows expect the text they started with, so they would pass even if no
        // calendar opened. This flag rules that out.
        bool sawCalendar = false;
        // Armed before the click, which does not return until the dialog is closed. Capturing by
        // reference works because the step runs inside that click. A dialog of another type is
        // closed too, so the test fails instead of hanging.
        screenkitWhenModal([&](QWidget* w) {
            auto* calen = qobject_cast<TfCalen*>(w);
            sawCalendar = calen != nullptr;
            if (calen)
                c.inCalendar(calen);
            else
                w->close();
        });
        s.btnCalendar->click();
        EXPECT_TRUE(sawCalendar);
        EXPECT_EQ(s.edtDate->text(), c.after);
        EXPECT_EQ(s.btnCalendar->toolTip(), QStringLiteral("カレンダーを開く"));
    }
}

TEST(ScreenKit, ReportFrameKeysDatesAndPendingButtons) {
    // Records the message boxes for the three blocks below, so their codes can be compared. Its
    // list is cleared before each check that reads a code.
    test::MsgRecorder boxes;
    {
        SCOPED_TRACE("F12 presses the close picture, which is disabled first");
        TfSampleReport r;
        r.show();
        QApplication::setActiveWindow(&r);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&r));
        // Lets events posted by showing the frame run before the set-up count is read, so a second
        // set-up would be noticed.
        QApplication::processEvents();
        EXPECT_EQ(r.setups, 1);
        r.edtFrom->setFocus();
        QTest::keyClick(r.edtFrom, Qt::Key_F12);
        EXPECT_FALSE(r.isVisible());
        // The button is still disabled after the close, which shows that F12 went through it and
        // that a second press would do nothing.
        EXPECT_FALSE(r.closeButton()->isEnabled());
        EXPECT_EQ(r.closeButton()->objectName(), QStringLiteral("imgClose"));
    }
    struct Case {
        const char* name;
        QString text;
        bool emptyRefused;
        bool ok;
        QString code;
    };
    // An empty field is refused or passed by the flag alone. 2024/02/30 is refused because
    // February 2024 ends on the 29th, the day the last row accepts.
    const Case cases[] = {
        {"empty mask passes", QString(), false, true, QString()},
        {"empty refused where a period is required", QString(), true, false, QStringLiteral("I00057")},
        {"not a date", QStringLiteral("2024/02/30"), false, false, QStringLiteral("I00013")},
        {"a date", QStringLiteral("2024/02/29"), false, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.calls.clear();
        // The frame is not shown here: the date check needs the field's text and the caption, and
        // that caption must appear in the I00057 message.
        TfSampleReport r;
        r.edtFrom->setText(c.text);
        EXPECT_EQ(r.fInputCheckDate(r.edtFrom, c.emptyRefused, QStringLiteral("集計期間")), c.ok);
        EXPECT_EQ(boxes.lastCode(), c.code);
        if (c.code == QLatin1String("I00057"))
            EXPECT_EQ(boxes.calls.back().text.contains(QStringLiteral("集計期間")), true);
    }
    {
        SCOPED_TRACE("a bar button whose screen is not built yet says so");
        boxes.calls.clear();
        TfSampleReport r;
        r.findChild<QPushButton*>(QStringLiteral("imgPrint"))->click();
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I90001"));
    }
}

// Every picture name the sources load is drawn (it is in the table, or a file the table
// names) and is in the program folder that `cmake --install` makes.
TEST(ScreenKit, EveryLoadedPictureIsInstalled) {
    // File names must be unique across the picture sets, because cfFindPicture looks a picture up
    // by file name without its set.
    QSet<QString> tableNames;
    for (const auto& [set, file] : cfPictureFiles()) {
        EXPECT_FALSE(tableNames.contains(file)) << "twice in the table: " << file.toStdString();
        tableNames.insert(file);
    }
    // Names in the sources' string literals; the table's own source composes names.
    QSet<QString> loaded;
    // Matches a literal that is nothing but a file name: "i8_help.gif" is captured, while one with
    // a folder or a %1 in it is passed over. Upper-case extensions match as well, but the table
    // lookup that follows compares the case exactly.
    const QRegularExpression literal(QStringLiteral("\"([A-Za-z][A-Za-z0-9_\\-]*\\.(?:gif|png|bmp|jpg|jpeg))\""),
                                     QRegularExpression::CaseInsensitiveOption);
    const QString root = test::sourceDir();
    // Folders are listed by hand, so a new source folder has to be added for its pictures to be
    // checked. A folder that cannot be found yields no files and no error.
    for (const char* dir : {"admin", "catalogue", "circulation", "foundation", "search", "shell", "users", "platform",
                            "tools", "marcsearch", "printing", "holdings", "ill", "marcimport"}) {
        QDirIterator it(root + QLatin1String(dir), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String("foundation/Pictures.cpp"))) continue;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = literal.globalMatch(text); m.hasNext();) {
                const QString name = m.next().captured(1);
                loaded.insert(name);
                EXPECT_TRUE(tableNames.contains(name)) << "loaded but not in the picture table: " << name.toStdString()
                                                       << " (" << path.toStdString() << ")";
            }
        }
    }
    // Guards against a scan that finds nothing, for instance from a wrong root, and would then
    // pass without checking a name.
    EXPECT_GT(loaded.size(), 50);

    // Installs just the pictures component into a temporary folder that is deleted at the end of
    // the test, so no real installation is touched.
    QTemporaryDir prefix;
    QProcess install;
    install.start(QStringLiteral(BOKLA_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(BOKLA_BINARY_DIR), QStringLiteral("--prefix"),
                   prefix.path(), QStringLiteral("--component"), QStringLiteral("pictures")});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    for (const auto& [set, file] : cfPictureFiles()) {
        // The set number fills the last digit of the folder name, so set 8 is read from
        // Data/Image008/.
        const QString path = prefix.path() + QStringLiteral("/Data/Image00%1/").arg(set) + file;
        // Loading the image tests two things at once: a missing file and one Qt cannot decode both
        // give a null image. The size is compared just where the table states one, and not for a
        // null image, which has already been reported.
        QImage img(path);
        EXPECT_FALSE(img.isNull()) << "not installed or not readable: " << path.toStdString();
        const TPictureDef* d = cfFindPicture(file);
        if (d && d->size.isValid() && !img.isNull()) EXPECT_EQ(img.size(), d->size) << file.toStdString();
    }
}
