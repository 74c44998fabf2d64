// The user barcode screen opened through its navigation code and driven by scans, keys and
// clicks: the print list, the layouts and items, margins and card picture of the library,
// and printing with and without class breaks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "foundation/SettingsFile.h"
#include "foundation/MasterList.h"
#include "platform/xlsreport/XlsPreview.h"
#include "printing/labels/Labels.h"
#include "admin/SelectImage.h"
#include "printing/labels/PrBarUser.h"
#include "shell/Navigation.h"
#include "tests/printing/PrintQueue.h"
#include "tests/printing/labels/LabelsTest.h"
#include "tests/support/TestDb.h"
#include "tests/support/Typing.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Polls every 5 ms until a visible window of type W is found, then hands it to f once. Arm it
// before the click that opens the window: the tests check their flag straight after that click, so
// f has to run from the timer while the click is still being handled. What f captures by reference
// must live until the window shows.
template <class W>
void userscreenWhenShown(std::function<void(W*)> f) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        // The top-level list also holds windows that exist but are not shown, hence the visibility
        // test as well as the cast.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* w = qobject_cast<W*>(top);
            if (!w || !w->isVisible()) continue;
            // Stopped before f runs, because f sends clicks or closes the window and could let the
            // timer fire again for the same window.
            timer->stop();
            timer->deleteLater();
            f(w);
            return;
        }
    });
    timer->start();
}

// Gives each test a library of its own with two grades, two classes, six users and the screen
// already open. The helpers drive the form as a user would, by mouse and key events on named
// children; results are read from the widgets, the form's public fields, the recorded messages and
// the database.
class UserScreen : public ::testing::Test {
protected:
    void SetUp() override {
        const QString lib = library.id;
        // Registered before the inserts, so rows are removed even when a later step of the set-up
        // fails. The id is captured by value, so the cleanup does not reach back into the fixture.
        library.rows.onCleanup([lib] {
            for (const char* t : {"m_grade", "m_class"})
                exec(QStringLiteral("delete from %1 where lib_id = '%2'").arg(QLatin1String(t), lib));
        });
        for (const char* g : {"'001', '1年'", "'002', '2年'"})
            exec(QStringLiteral("insert into m_grade (lib_id, id, grade_name) values ('%1', %2)")
                     .arg(lib, QString::fromUtf8(g)));
        for (const char* c : {"'1', '1'", "'2', '2'"})
            exec(QStringLiteral("insert into m_class (lib_id, id, class_name) values ('%1', %2)")
                     .arg(lib, QString::fromUtf8(c)));
        // added out of order; one without grade and class, one not valid, one with a lower-case letter
        user("10001", "002", "1", 3);
        user("10002", "001", "2", 1);
        user("10003", "001", "1", 5);
        // The empty strings and the null number make this the user without grade and class, who
        // sorts first in the lists below.
        user("10004", "", "", QVariant());
        user("10005", "001", "1", 2, 0);
        user("10a06", "002", "2", 1);
        QDir().mkpath(cfGetXlsPath());
        for (const char* n : {"利用者バーコードラベル36.xls", "利用者バーコードカード.xls"}) {
            const QString name = QString::fromUtf8(n);
            // QFile::copy does not overwrite, so a file left in place would keep its old content.
            QFile::remove(cfGetXlsPath() + name);
            QFile::copy(sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name);
            templates << cfGetXlsPath() + name;
        }
        // Comes before open(), which asks for the screen by its number.
        registerLabelScreens();
        // Last, so that the grades, classes, users and templates are in place when the screen is
        // created.
        open();
    }
    void TearDown() override {
        // The screen goes first, then the files it prints from.
        form.reset();
        for (const QString& t : templates) QFile::remove(t);
    }
    void user(const char* id, const char* grade, const char* klass, const QVariant& attend, int valid = 1) {
        UserRow u;
        u.id = QString::fromLatin1(id);
        u.grade = QString::fromLatin1(grade);
        u.classId = QString::fromLatin1(klass);
        u.attendNo = attend;
        u.valid = valid;
        u.name = QStringLiteral("利用者") + u.id;
        library.rows.addUser(u);
    }
    // Also called in the middle of a test: the old form is destroyed before the new one is
    // created, so what shows afterwards was read back from storage and not left over in widgets.
    void open() {
        form.reset();
        QDialog* d = cfCreateScreen(503, nullptr, QString());
        // A fatal assertion leaves only this function, not the caller, and needs it to return
        // void.
        ASSERT_NE(d, nullptr);
        form.reset(qobject_cast<TfPrBarUser*>(d));
        ASSERT_NE(form, nullptr);
        form->show();
        // Keyboard focus needs an active window; the setFocus calls in the helpers build on this.
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
    }
    // A child that is missing or of another type is reported by name as a failed expectation and
    // comes back as null.
    template <class T>
    T* find(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    // Types the code and Return, as a keyboard scanner does. The field is not emptied here, so a
    // run of scans counts on the screen making it ready for the next code after each Return.
    void scan(const QString& code) {
        auto* e = find<QLineEdit>("edt_user_id_input");
        e->setFocus();
        QTest::keyClicks(e, code);
        QTest::keyClick(e, Qt::Key_Return);
    }
    void pick(const char* name) {
        auto* r = find<QRadioButton>(name);
        // A radio button reacts only on its indicator and text, so the click goes near the left
        // edge at half height; the centre of a wide button could miss.
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(8, r->height() / 2));
    }
    // Replaces the text by key strokes, so the field sees real editing, which a plain setText does
    // not produce.
    void typeField(const char* name, const QString& text) {
        auto* e = find<QLineEdit>(name);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    // Joins the ids in list order, so one string comparison checks both content and order; an
    // empty list gives an empty string.
    QString listed() {
        QStringList out;
        for (const QString& id : form->mlstuser_id) out << id;
        return out.join(QLatin1Char(' '));
    }

    // SQL assignments for the library's row. The id size of 5 fits the users above, and the null
    // picture means that a card starts without a frame.
    LabelLibrary library{QStringLiteral("barname = 'ぼくら小学校', user_barcode = 1, user_digit_kind = 1,"
                                        " user_digit_hifun = 1, useridsize = 5, def_cardimg = null")};
    MsgRecorder recorder;
    QStringList templates;
    // Owned here and released in TearDown, before the other members are destroyed.
    std::unique_ptr<TfPrBarUser> form;
};

TEST_F(UserScreen, OpensOnTheCardLayout) {
    EXPECT_TRUE(find<QRadioButton>("rdo_print_type_card")->isChecked());
    EXPECT_EQ(find<QLabel>("lblUserCnt")->text(), QStringLiteral("印刷対象者リスト 0件"));
    EXPECT_EQ(find<QComboBox>("cmb_print_start_tate")->count(), 5);
    EXPECT_EQ(find<QComboBox>("cmb_print_start_yoko")->count(), 2);
    // Nothing has been changed yet, so there is nothing to save and no picture to take away; later
    // tests make these buttons appear.
    for (const char* hidden : {"btn_save_print_item", "btn_save_card", "btn_save_print_margin", "btn_select_card_none"})
        EXPECT_TRUE(find<QPushButton>(hidden)->isHidden()) << hidden;
    EXPECT_TRUE(find<QCheckBox>("chk_print_item_push_row")->isHidden());
    EXPECT_TRUE(find<QCheckBox>("chk_print_item_user_name")->isChecked());
    // The table keeps one row even with 0 users listed, so its row count is not the number of
    // users.
    EXPECT_EQ(find<QTableWidget>("grd_List")->rowCount(), 1);
}

// The steps share one screen and each starts from the list the one before left, so their order
// matters and a new step changes what the later ones expect.
TEST_F(UserScreen, PrintListByScanAndConditions) {
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* list;
    } steps[] = {
        {"a scan with NW-7 start and stop characters and its check digit", [&] { scan(QStringLiteral("A100015A")); },
         "10001"},
        {"the same user again is listed once", [&] { scan(QStringLiteral("10001")); }, "10001"},
        {"a user that is not valid is listed by a single id", [&] { scan(QStringLiteral("10005")); }, "10005 10001"},
        {"an unknown id adds nothing", [&] { scan(QStringLiteral("99999")); }, "10005 10001"},
        {"a lower-case letter is the same id", [&] { scan(QStringLiteral("10a06")); }, "10005 10001 10a06"},
        {"grade 1 by conditions: valid users only, in class and number order",
         [&] {
             // The search itself finds 10003 and 10002; the invalid 10005 is there from its scan.
             // The whole list is then in order of grade, class and number: 10005 (1-1-2), 10003
             // (1-1-5), 10002 (1-2-1), 10001 (2-1-3), 10a06 (2-2-1).
             cpSetMasterComboId(find<QComboBox>("cmb_grade"), QStringLiteral("001"));
             click("btn_new");
         },
         "10005 10003 10002 10001 10a06"},
        {"no grade (空 白) lists the user without grade first",
         [&] {
             find<QComboBox>("cmb_grade")->setCurrentIndex(1);
             click("btn_new");
         },
         "10004 10005 10003 10002 10001 10a06"},
        {"removing grade 2 by conditions",
         [&] {
             cpSetMasterComboId(find<QComboBox>("cmb_grade"), QStringLiteral("002"));
             click("btn_remove");
         },
         "10004 10005 10003 10002"},
        {"the delete cell removes its row",
         [&] {
             auto* g = find<QTableWidget>("grd_List");
             // Item rectangles are in viewport coordinates, so the click goes to the viewport. Row
             // 1 counts from zero and is 10005 at this point.
             QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(g->item(1, 0)).center());
         },
         "10004 10003 10002"},
        {"clearing the list", [&] { click("btn_clear"); }, ""},
        {"invalid users by conditions only when asked",
         [&] {
             // Drops the grade 2 left in the combo box, which would otherwise still narrow this
             // search.
             click("btn_search_condition_clear");
             find<QCheckBox>("chk_DispValid_flg")->setChecked(true);
             // Both ends of the range belong to it: 10003 and 10005 are listed along with 10004.
             typeField("edt_user_id_min", QStringLiteral("10003"));
             typeField("edt_user_id_max", QStringLiteral("10005"));
             click("btn_new");
         },
         "10004 10005 10003"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(listed(), QString::fromLatin1(s.list));
        EXPECT_EQ(find<QLabel>("lblUserCnt")->text(),
                  QStringLiteral("印刷対象者リスト %1件").arg(form->mlstuser_id.size()));
    }
    // No step raised a message, not even the unknown id or the repeated scan.
    EXPECT_TRUE(recorder.calls.empty());
    auto* g = find<QTableWidget>("grd_List");
    // Rows follow the last step's list: row 0 is 10004 and row 2 is 10003.
    EXPECT_EQ(g->item(0, 3)->text(), QString());  // no grade, no class
    EXPECT_EQ(g->item(2, 3)->text(), QStringLiteral("1年1組5番"));
}

TEST_F(UserScreen, TheNotesOnFileOutputOpenFromTheirPanel) {
    bool shown = false;
    userscreenWhenShown<TfGuidance1>([&](TfGuidance1* g) {
        // True only if the window came up and has its close button.
        shown = g->findChild<QPushButton*>(QStringLiteral("btClose")) != nullptr;
        QTest::mouseClick(g->findChild<QPushButton*>(QStringLiteral("btClose")), Qt::LeftButton);
    });
    auto* panel = form->findChild<QWidget*>(QStringLiteral("Panel4"));
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(shown);
}

TEST_F(UserScreen, ADayOfRegistrationHoldsItsFirstAndLastSecond) {
    // Two users lie on the first and last second of 1 May, the other two one second outside it on
    // either side.
    for (const char* row : {"'10003', '2026-05-01 00:00:00'", "'10002', '2026-05-01 23:59:59'",
                            "'10001', '2026-05-02 00:00:00'", "'10004', '2026-04-30 23:59:59'"}) {
        const QStringList v = QString::fromLatin1(row).split(QStringLiteral(", "));
        // The split parts keep their own quotes, so they go into the statement as they are.
        exec(QStringLiteral("update m_user set instime = %1 where lib_id = '%2' and id = %3")
                 .arg(v[1], library.id, v[0]));
    }
    for (const char* name : {"med_instime_min", "med_instime_max"}) {
        auto* d = find<QLineEdit>(name);
        d->setFocus();
        QTest::keyClicks(d, QStringLiteral("20260501"));
    }
    click("btn_new");
    // Ordered by class, 1 before 2, and not by time of registration.
    EXPECT_EQ(listed(), QStringLiteral("10003 10002"));
}

TEST_F(UserScreen, AFilledDateMustBeADate) {
    auto* d = find<QLineEdit>("med_updtime_min");
    d->setFocus();
    // Month 13 and day 40: all digits filled in, yet no date.
    QTest::keyClicks(d, QStringLiteral("20261340"));
    click("btn_new");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00013"));
    // The message ends the search, so no user is added.
    EXPECT_EQ(listed(), QString());
}

TEST_F(UserScreen, LayoutsItemsAndTheRowShiftBox) {
    auto* push = find<QCheckBox>("chk_print_item_push_row");
    pick("rdo_print_type_label44");
    EXPECT_EQ(find<QComboBox>("cmb_print_start_tate")->count(), 11);
    // Index 10 is the last of the eleven rows.
    EXPECT_EQ(find<QComboBox>("cmb_print_start_tate")->itemText(10), QStringLiteral("１１行目"));
    EXPECT_FALSE(push->isHidden());
    EXPECT_TRUE(find<QCheckBox>("chk_print_item_barname")->isHidden());
    // On this layout the row shift is offered only while the grade name is not printed; the box
    // goes and returns with each change.
    find<QCheckBox>("chk_print_item_grade_name")->setChecked(true);
    EXPECT_TRUE(push->isHidden());
    find<QCheckBox>("chk_print_item_grade_name")->setChecked(false);
    EXPECT_FALSE(push->isHidden());
    pick("rdo_print_type_sheet");
    EXPECT_TRUE(push->isHidden());
    EXPECT_EQ(find<QComboBox>("cmb_print_start_yoko")->count(), 3);
}

TEST_F(UserScreen, MarginsAreStoredPerLayoutForTheLibrary) {
    pick("rdo_print_type_label36");
    typeField("edt_print_margin_left", QStringLiteral("12"));
    // Typing in one field is enough to bring up the save button.
    EXPECT_FALSE(find<QPushButton>("btn_save_print_margin")->isHidden());
    typeField("edt_print_margin_top", QStringLiteral("7"));
    click("btn_save_print_margin");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00186"));
    EXPECT_EQ(library
                  .value(QStringLiteral(
                      "select leftmargin || ',' || topmargin from m_lib_margin where lib_id = :lib and id = 7"))
                  .toString(),
              QStringLiteral("12,7"));
    // The card layout still has 0, so the 12 belongs to the label layout alone and must return
    // with it.
    pick("rdo_print_type_card");
    EXPECT_EQ(find<QLineEdit>("edt_print_margin_left")->text(), QStringLiteral("0"));
    pick("rdo_print_type_label36");
    EXPECT_EQ(find<QLineEdit>("edt_print_margin_left")->text(), QStringLiteral("12"));
    // pasted text that is no whole number becomes 0
    find<QLineEdit>("edt_print_margin_top")->setText(QStringLiteral("x1"));
    EXPECT_EQ(find<QLineEdit>("edt_print_margin_top")->text(), QStringLiteral("0"));
    // The 0 from the pasted text was never saved, so a new screen must show the stored 7 again.
    open();
    pick("rdo_print_type_label36");
    EXPECT_EQ(find<QLineEdit>("edt_print_margin_top")->text(), QStringLiteral("7"));
}

TEST_F(UserScreen, CardPictureChosenStoredAndCleared) {
    // Set to 0 first, so that the 1 read after saving is known to come from the save.
    exec(QStringLiteral("update m_library set sync_flg = 0 where id = '%1'").arg(library.id));
    // Hands over the name directly, without the picker.
    form->pChooseCardImage(QStringLiteral("card1.png"));
    EXPECT_FALSE(find<QPushButton>("btn_save_card")->isHidden());
    EXPECT_FALSE(find<QPushButton>("btn_select_card_none")->isHidden());
    click("btn_save_card");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00186"));
    EXPECT_EQ(library.value(QStringLiteral("select def_cardimg || ':' || sync_flg from m_library where id = :lib"))
                  .toString(),
              QStringLiteral("card1.png:1"));
    EXPECT_TRUE(find<QPushButton>("btn_save_card")->isHidden());
    open();
    EXPECT_EQ(form->pstr_def_cardimg, QStringLiteral("card1.png"));
    click("btn_select_card_none");
    EXPECT_TRUE(find<QPushButton>("btn_select_card_none")->isHidden());
    click("btn_save_card");
    // Null and an empty string both read as empty here, so either form of a cleared picture
    // passes.
    EXPECT_EQ(library.value(QStringLiteral("select def_cardimg from m_library where id = :lib")).toString(), QString());
}

TEST_F(UserScreen, PrintingWithAndWithoutClassBreaks) {
    // With an empty list the button gives a message.
    click("btn_print_push");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00088"));
    scan(QStringLiteral("10001"));
    scan(QStringLiteral("10002"));
    scan(QStringLiteral("10003"));
    scan(QStringLiteral("10004"));
    pick("rdo_print_type_label36");
    QTemporaryDir dir;
    // With a path set, the print goes to this PDF; the empty target further down leads to the
    // preview.
    form->mTarget.pdfPath = dir.filePath(QStringLiteral("users.pdf"));
    struct Case {
        const char* name;
        const char* button;
        // Four users in four groups: 10004 without class, then 1-1, 1-2 and 2-1. Each group takes
        // a new sheet, hence 4 pages against 1.
        int pages;
    } cases[] = {{"classes follow on one sheet", "btn_print_push", 1},
                 {"a sheet per class", "btn_print_break_class", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        click(c.button);
        ASSERT_EQ(form->mLastRun.status, TUserLabelResult::Printed);
        EXPECT_EQ(form->mLastRun.pages, c.pages);
        QStringList bars;
        // The expected check digits agree with doubling every second digit from the right: 10001
        // gives 2 + 0 + 0 + 0 + 2 = 4, and 10 - 4 = 6, so 100016.
        for (const TUserLabelPlace& p : form->mLastRun.places) bars << p.bars;
        // the library's NW-7 with modulus 10: the check digit in the bars, in list order
        EXPECT_EQ(bars.join(QLatin1Char(' ')), QStringLiteral("100040 100032 100024 100016"));
        QList<LabelBox> boxes;
        // Turns each 1-based place into a box in millimetres. A label is 184 pixels at 96 dpi
        // wide, about 48.7 mm, and 84.2 points high, about 29.7 mm; column 2 therefore starts at 8
        // + 48.7 = 56.7 mm.
        for (const TUserLabelPlace& p : form->mLastRun.places)
            boxes << LabelBox{p.page, 8 + (p.col - 1) * 184 * 25.4 / 96, 14 + (p.row - 1) * 84.2 * 25.4 / 72,
                              184 * 25.4 / 96, 84.2 * 25.4 / 72};
        QString reason;
        EXPECT_EQ(decodePdfBarcodes(form->mTarget.pdfPath, boxes, &reason).join(QLatin1Char(' ')),
                  bars.join(QLatin1Char(' ')))
            << reason.toStdString();
    }
    // the preview
    form->mTarget = {};
    bool shown = false;
    userscreenWhenShown<TfXlsPreview>([&](TfXlsPreview* p) {
        shown = true;
        p->close();
    });
    click("btn_print_push");
    EXPECT_TRUE(shown);
    // Closing the preview still counts as printed.
    EXPECT_EQ(form->mLastRun.status, TUserLabelResult::Printed);
}

// The card frames of the installation: "選択／変更" offers every one of them, the chosen one
// shows in the sample and a card prints on it, its bars still read.
TEST_F(UserScreen, InstalledCardFramesOfferedAndPrinted) {
    // the frames the build drew beside the programs, placed in the program folder
    const QDir drawn(QCoreApplication::applicationDirPath() + QStringLiteral("/Data/Image003"));
    QStringList frames;
    // The expected names come from the drawings' sources, sorted by name, so the comparison with
    // the picker's offer also checks its order.
    for (const QString& svg : QDir(sourceDir() + QStringLiteral("images/svg/Image003"))
                                  .entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        frames << QFileInfo(svg).completeBaseName() + QStringLiteral(".gif");
    // The second frame is the one chosen below.
    ASSERT_GE(frames.size(), 2);
    QDir().mkpath(cfGetImagePath(3));
    for (const QString& f : frames) {
        QFile::remove(cfGetImagePath(3) + f);
        ASSERT_TRUE(QFile::copy(drawn.filePath(f), cfGetImagePath(3) + f)) << "not drawn: " << f.toStdString();
    }
    // A destructor, so the pictures are removed even when an assertion leaves the test early.
    // Names added to files later are covered too.
    struct Cleanup {
        QStringList files;
        ~Cleanup() {
            for (const QString& f : files) QFile::remove(cfGetImagePath(3) + f);
        }
    } cleanup{frames};
    open();

    // what else a school's folder holds beside the frames is not offered
    for (const char* other : {"Thumbs.db", "readme.txt"}) {
        QFile f(cfGetImagePath(3) + QLatin1String(other));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        cleanup.files << QLatin1String(other);
    }
    // the picker: wait for it, read what it offers, take the second frame by a double click
    QStringList offered;
    bool picked = false;
    // Belongs to the form, so it goes with it if the picker never appears. The picker is looked up
    // by name among the form's children.
    auto* timer = new QTimer(form.get());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* dlg = form->findChild<TfSelectImage*>(QStringLiteral("fSelectImage"));
        if (!dlg || !dlg->isVisible()) return;
        timer->stop();
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("カード枠選択"));
        for (QLabel* name : dlg->parylblNm) offered << name->text();
        if (dlg->parylblNm.size() > 1) {
            QTest::mouseDClick(dlg->parylblNm[1], Qt::LeftButton);
            picked = true;
        }
        // If the double click did not close the picker, it is closed here so that the click which
        // opened it can return.
        if (dlg->isVisible()) dlg->reject();
    });
    timer->start();
    click("btn_select_card");
    EXPECT_EQ(offered, frames);
    ASSERT_TRUE(picked);
    EXPECT_EQ(form->pstr_def_cardimg, frames[1]);
    EXPECT_FALSE(find<QLabel>("imgSample")->pixmap().isNull()) << "the sample shows the frame";
    EXPECT_FALSE(find<QPushButton>("btn_save_card")->isHidden());

    scan(QStringLiteral("10001"));
    PrintQueue queue(QStringLiteral("cardframe"));
    QTemporaryDir dir;
    // Prints through the queue when it supplies a printer, otherwise straight to a PDF; both ways
    // end in one file, which is checked below.
    form->mTarget.printer = queue.nextJob();
    if (!form->mTarget.printer) form->mTarget.pdfPath = dir.filePath(QStringLiteral("card.pdf"));
    click("btn_print_push");
    ASSERT_EQ(form->mLastRun.status, TUserLabelResult::Printed);
    EXPECT_TRUE(form->mLastRun.cardPicture);
    ASSERT_EQ(form->mLastRun.places.size(), 1);
    const QString file = form->mTarget.printer ? queue.waitForPdf() : form->mTarget.pdfPath;
    ASSERT_FALSE(file.isEmpty()) << "no PDF from the queue in " << queue.folder().toStdString();

    // the frame's own colour on the page, and the bars on it
    const QImage frame(cfGetImagePath(3) + frames[1]);
    ASSERT_FALSE(frame.isNull());
    // Samples the middle of the upper edge, with the depth scaled to the picture: 5 pixels down at
    // a height of 545, 10 at 1090.
    const QColor edge =
        frame.pixelColor(frame.width() / 2, int(frame.height() * 5 / 545.0));  // the band along the edge
    // White would match the bare paper and make the pixel count below meaningless.
    ASSERT_NE(edge, QColor(Qt::white));
    QTemporaryDir pages;
    QProcess ppm;
    // Renders page 1 alone at 100 dpi; the single-file option keeps a page number out of the name,
    // so the result is p.png.
    ppm.start(QStringLiteral("pdftoppm"),
              {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"), QStringLiteral("1"),
               QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("-singlefile"), file,
               pages.filePath(QStringLiteral("p"))});
    ASSERT_TRUE(ppm.waitForFinished(60000));
    const QImage page(pages.filePath(QStringLiteral("p.png")));
    ASSERT_FALSE(page.isNull());
    // Counts pixels whose three channel differences add up to less than 40, which allows for
    // scaling: 10 + 15 + 10 = 35 still counts. The card's outline of 290.6 mm is about 1144 pixels
    // long, so even a thin band passes 1000.
    int framePixels = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor p = page.pixelColor(x, y);
            if (std::abs(p.red() - edge.red()) + std::abs(p.green() - edge.green()) + std::abs(p.blue() - edge.blue()) <
                40)
                ++framePixels;
        }
    // the frame's band runs round a card of 90.8 x 54.5 mm: some thousand pixels at 100 dpi
    EXPECT_GT(framePixels, 1000);
    QString reason;
    // The box is the whole A4 page, as only one card was printed; its bars must still be readable
    // on top of the frame.
    EXPECT_EQ(decodePdfBarcodes(file, {LabelBox{1, 0, 0, 210, 297}}, &reason),
              QStringList{form->mLastRun.places[0].bars})
        << reason.toStdString();
}

}  // namespace
