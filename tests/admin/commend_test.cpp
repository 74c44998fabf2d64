// Loan commendations: codes up to 100, renumbering, the period checks, deleting, the frame
// picture from the picker, and the loan screen's reading of what was saved.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

#include "admin/M_Commend.h"
#include "admin/SelectImage.h"
#include "circulation/LoanRules.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "tests/admin/AdminTest.h"
#include "tests/shell/ShellTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

struct Commends : ::testing::Test {
    TableSnapshot snapshot{"m_commend"};
    AdminScreens screens;
    MsgRecorder recorder;
    // Runs after the members are built, so snapshot exists before the rows are deleted. Each test
    // then starts from an empty table, where the first code added is 1.
    void SetUp() override { exec(QStringLiteral("delete from m_commend")); }
    static TfM_Commend* open(Screen& s) { return qobject_cast<TfM_Commend*>(s.form.get()); }
    // A missing row and a null column both come back as an empty string. Reading "id" therefore
    // tells whether a row exists; for another column an empty result does not say which of the two
    // it is.
    static QString stored(int id, const char* column) {
        return scalar(QStringLiteral(
                          "select coalesce((select %1::text from m_commend where lib_id = '001' and id = %2), '')")
                          .arg(QLatin1String(column))
                          .arg(id))
            .toString();
    }
    // Clears through a key press because QLineEdit emits textEdited for user input only; clear()
    // or setText() would pass by a form that listens for edits.
    static void type(QLineEdit* e, const QString& text) {
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        Screen::typeChars(e, text);
    }
    // Digits go in as yyyymmdd without separators, from the first position: "20260430" is saved as
    // 2026-04-30. An empty string leaves the field empty.
    static void typeDate(QLineEdit* e, const QString& digits) {
        e->setFocus();
        e->clear();
        e->setCursorPosition(0);
        Screen::typeChars(e, digits);
    }
};

void savePicture(const QString& path) {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::yellow);
    QDir().mkpath(QFileInfo(path).path());
    // The format is named because the file name cannot choose it: Qt has no GIF writer, and a name
    // such as "xgif" has no suffix. The .gif files made here therefore hold PNG data.
    ASSERT_TRUE(img.save(path, "PNG"));
}

}  // namespace

TEST_F(Commends, CodesStopAtOneHundredAndFreedCodesAreNotReused) {
    exec(QStringLiteral("insert into m_commend (lib_id, id) select '001', g from generate_series(1, 99) g"));
    exec(QStringLiteral("insert into m_commend (lib_id, id) values ('002', 100)"));  // another library's
    EXPECT_EQ(cfAddCommend(*pconMain, QStringLiteral("001")), 100);
    exec(QStringLiteral("delete from m_commend where lib_id = '001' and id between 10 and 20"));
    // Eleven codes are free again, but the next code follows the highest, still 100, so the add is
    // refused with 0.
    EXPECT_EQ(cfAddCommend(*pconMain, QStringLiteral("001")), 0);
    Screen s(607);
    ASSERT_TRUE(s.form);
    TfM_Commend* f = open(s);
    f->btnCommendAdd->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("E00015"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_commend where lib_id = '001'")).toInt(), 89);
}

TEST_F(Commends, TwoWorkstationsAddingAtOnceGetTwoCodes) {
    // Two connections add ten each at the same time: the codes are 1..20, none lost to a clash.
    std::atomic<int> refused{0};
    // Each thread has its own connection, so the adds compete in the database as two workstations
    // would. Refusals go into an atomic counter and are checked after the joins.
    auto workstation = [&] {
        db::Connection c;
        c.open(cfDbConnecString(QString(), dbName()));
        for (int i = 0; i < 10; ++i)
            if (cfAddCommend(c, QStringLiteral("001")) <= 0) ++refused;
    };
    std::thread a(workstation), b(workstation);
    a.join();
    b.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(
        scalar(QStringLiteral("select count(distinct id) from m_commend where lib_id = '001' and id between 1 and 20"))
            .toInt(),
        20);
    // Both move a row to the same free code: the second is told the code is taken, its row stays.
    db::Connection other;
    other.open(cfDbConnecString(QString(), dbName()));
    TCommendRow row;
    // row.id is the code to move to, while the separate argument is the code the row has now: 1
    // goes to 50 first, then 2 is refused the same code.
    row.id = 50;
    row.commendFlg = 0;
    EXPECT_TRUE(cfSaveCommend(*pconMain, QStringLiteral("001"), 1, row));
    EXPECT_FALSE(cfSaveCommend(other, QStringLiteral("001"), 2, row));
    EXPECT_EQ(stored(2, "id"), QStringLiteral("2"));
}

TEST_F(Commends, AddSaveRenumberAndDelete) {
    Screen s(607);
    ASSERT_TRUE(s.form);
    TfM_Commend* f = open(s);
    EXPECT_EQ(f->sgData->rowCount(), 1);  // one empty row
    f->btnCommendAdd->click();
    ASSERT_EQ(stored(1, "id"), QStringLiteral("1"));
    EXPECT_TRUE(stored(1, "commend_flg").isEmpty());  // not active for the loan screen yet
    EXPECT_EQ(f->edtId->text(), QStringLiteral("1"));
    EXPECT_EQ(f->edtRentalCnt->text(), QStringLiteral("0"));
    EXPECT_TRUE(f->rdbCommendFlg[0]->isChecked());
    f->btnCommendAdd->click();
    EXPECT_EQ(f->sgData->rowCount(), 2);
    EXPECT_EQ(f->sgData->currentRow(), 1);
    // Edit code 2: a count with leading zeros, a long message, the year from April.
    type(f->edtRentalCnt, QStringLiteral("007"));
    EXPECT_EQ(f->edtRentalCnt->text(), QStringLiteral("7"));
    EXPECT_TRUE(f->btnCommendAdd->isHidden());
    EXPECT_FALSE(f->btnCommendUpd->isHidden());
    // Thirteen characters are typed and the label shows all of them, but saving keeps the first
    // ten.
    f->edtMsg[0]->setMaxLength(50);  // a pasted line longer than the box allows
    type(f->edtMsg[0], QStringLiteral("とてもよくがんばりましたね"));
    EXPECT_EQ(f->lblMsg[0]->text(), QStringLiteral("とてもよくがんばりましたね"));
    f->rdbCommendFlg[1]->click();
    EXPECT_FALSE(f->cmbStartMonth->isHidden());
    EXPECT_TRUE(f->pnlKikan->isHidden());
    EXPECT_EQ(f->cmbStartMonth->currentText(), QStringLiteral("　４月"));
    f->btnCommendUpd->click();
    EXPECT_EQ(stored(2, "rental_cnt"), QStringLiteral("7"));
    EXPECT_EQ(stored(2, "msg1"), QStringLiteral("とてもよくがんばりま"));
    EXPECT_EQ(stored(2, "commend_flg"), QStringLiteral("1"));
    EXPECT_EQ(stored(2, "start_month"), QStringLiteral("4"));
    EXPECT_FALSE(f->btnCommendAdd->isHidden());
    EXPECT_EQ(f->sgData->item(1, 2)->text(), QStringLiteral("　7 冊\n　年間"));
    // A taken code is refused; a free one moves the row.
    type(f->edtId, QStringLiteral("1"));
    f->btnCommendUpd->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00179"));
    EXPECT_EQ(stored(2, "id"), QStringLiteral("2"));
    type(f->edtId, QStringLiteral("50"));
    f->btnCommendUpd->click();
    // Row 2 must be gone as well as 50 present, or the save would have copied the row instead of
    // moving it.
    EXPECT_TRUE(stored(2, "id").isEmpty());
    EXPECT_EQ(stored(50, "rental_cnt"), QStringLiteral("7"));
    EXPECT_EQ(f->sgData->item(1, 0)->text(), QStringLiteral("50"));
    // Deleting asks; No keeps the row, Yes deletes it and loads the row then current.
    recorder.answer = [](const MsgBoxCall&) { return mrNo; };
    f->btnCommendDel->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00002"));
    EXPECT_EQ(recorder.calls.back().defaultButton, QStringLiteral("No"));
    EXPECT_EQ(stored(50, "id"), QStringLiteral("50"));
    // The answer stays set until it is replaced, so the second delete below is answered Yes too.
    recorder.answer = [](const MsgBoxCall&) { return mrYes; };
    f->btnCommendDel->click();
    EXPECT_TRUE(stored(50, "id").isEmpty());
    EXPECT_EQ(f->sgData->rowCount(), 1);
    EXPECT_EQ(f->edtId->text(), QStringLiteral("1"));
    f->btnCommendDel->click();
    // Deleting the last row leaves one blank row in the grid, not none, and the old code is back
    // at "0", so no stored row is loaded.
    EXPECT_EQ(f->sgData->rowCount(), 1);
    EXPECT_EQ(f->sgData->item(0, 0)->text(), QString());
    EXPECT_TRUE(f->edtId->text().isEmpty());
    EXPECT_EQ(f->lblOldId, QStringLiteral("0"));
}

TEST_F(Commends, APeriodNeedsTwoDatesInOrder) {
    // commend_flg starts at 0 so that a refused save can be told from a stored period, which
    // writes 2.
    exec(QStringLiteral("insert into m_commend (lib_id, id, commend_flg, rental_cnt) values ('001', 1, 0, 3)"));
    Screen s(607);
    ASSERT_TRUE(s.form);
    TfM_Commend* f = open(s);
    ASSERT_EQ(f->edtId->text(), QStringLiteral("1"));
    f->rdbCommendFlg[2]->click();
    EXPECT_FALSE(f->pnlKikan->isHidden());
    struct Case {
        const char* name;
        QString start, end;
        const char* code;
        const char* focus;
    } cases[] = {
        {"both empty", QString(), QString(), "I00057", "edtStartDate"},
        {"no end", QStringLiteral("20260401"), QString(), "I00057", "edtEndDate"},
        {"a day that does not exist", QStringLiteral("20260230"), QStringLiteral("20260301"), "I00013", "edtStartDate"},
        {"start after end", QStringLiteral("20260501"), QStringLiteral("20260430"), "I00154", "edtStartDate"},
    };
    // Both fields are refilled in each round, so no date is left over from the case before. Each
    // refusal must also put the focus on the field to correct.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        typeDate(f->edtStartDate, c.start);
        typeDate(f->edtEndDate, c.end);
        f->btnCommendUpd->click();
        EXPECT_EQ(recorder.lastCode(), QString::fromUtf8(c.code));
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                  QLatin1String(c.focus));
        EXPECT_EQ(stored(1, "commend_flg"), QStringLiteral("0"));
    }
    // Start and end may be the same day: only a start after the end is refused.
    typeDate(f->edtStartDate, QStringLiteral("20260430"));
    typeDate(f->edtEndDate, QStringLiteral("20260430"));
    f->btnCommendUpd->click();
    EXPECT_EQ(stored(1, "commend_flg"), QStringLiteral("2"));
    EXPECT_EQ(stored(1, "start_date"), QStringLiteral("2026-04-30"));
    EXPECT_TRUE(stored(1, "start_month").isEmpty());
}

TEST_F(Commends, TheLoanScreenCountsTheSavedYearFromItsStartMonth) {
    TestRows rows;
    const QString user = rows.addUser();
    // The dates lie on both sides of 1 April 2026, where the year counted from April turns: two
    // loans before it, one after.
    for (const QDate& d : {QDate(2025, 4, 10), QDate(2026, 3, 20), QDate(2026, 4, 2)}) {
        LoanRow l;
        l.accn = rows.addCopy();
        l.userId = user;
        l.rentalDate = d;
        rows.addLoan(l);
    }
    writeFile(cfGetImagePath(5) + QStringLiteral("frame.gif"), QByteArray());
    savePicture(cfGetImagePath(5) + QStringLiteral("frame.gif"));
    exec(QStringLiteral("insert into m_commend (lib_id, id) values ('001', 1)"));
    Screen s(607);
    ASSERT_TRUE(s.form);
    TfM_Commend* f = open(s);
    f->rdbCommendFlg[1]->click();
    // The list starts with January at index 0, so April is index 3 and is stored as 4.
    f->cmbStartMonth->setCurrentIndex(3);
    type(f->edtMsg[0], QStringLiteral("おめでとう"));
    ModalDriver drive;
    // The handler is set before the click that opens the picker. It takes the first name listed,
    // so the test relies on frame.gif coming first in the folder.
    drive.when("bokla::TfSelectImage", [](QWidget* w) {
        auto* picker = qobject_cast<TfSelectImage*>(w);
        ASSERT_FALSE(picker->parylblNm.isEmpty());
        QLabel* name = picker->parylblNm.first();
        QTest::mouseDClick(name, Qt::LeftButton);
    });
    f->btnSelectImage->click();
    EXPECT_TRUE(drive.idle());
    EXPECT_EQ(f->edtImage->text(), QStringLiteral("frame.gif"));
    EXPECT_FALSE(f->pnlSample->isHidden());
    // A commendation shows when the loans equal the count, not when they pass it: on 2026/03/25
    // two loans match 2 but not 1. On 2026/04/05 the year starts at 2026/04/01 and only the loan
    // of 04/02 is left.
    struct Case {
        const char* name;
        int count;
        QDate today;
        bool shown;
    } cases[] = {
        {"March: April of last year to the end of March, two loans", 2, QDate(2026, 3, 25), true},
        {"March: one loan is not the count", 1, QDate(2026, 3, 25), false},
        {"April: from April 1 of this year, one loan", 1, QDate(2026, 4, 5), true},
        {"April: last year's loans no longer count", 2, QDate(2026, 4, 5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(f->edtRentalCnt, QString::number(c.count));
        // pChkCommend reads the saved rows, so the new count has to be stored first; the ASSERT
        // stops the test when it was not.
        f->btnCommendUpd->click();
        ASSERT_EQ(stored(1, "rental_cnt"), QString::number(c.count));
        const QVector<TCommendHit> hits = pChkCommend(user, c.today);
        ASSERT_EQ(hits.size(), c.shown ? 1 : 0);
        if (!c.shown) continue;
        EXPECT_EQ(hits[0].msg1, QStringLiteral("おめでとう"));
        // The table holds the bare file name; the hit carries the full path built from
        // cfGetImagePath(5).
        EXPECT_EQ(hits[0].image, cfGetImagePath(5) + QStringLiteral("frame.gif"));
    }
    EXPECT_EQ(stored(1, "image"), QStringLiteral("frame.gif"));
}

TEST(ImagePicker, ListsOnlyPicturesByMaskAndExactEnding) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // The names probe the rule for endings: gif, bmp and jpg in small letters are listed, png and
    // capitals are not. xgif is listed, so the last letters count and no dot is needed.
    for (const char* f :
         {"a_h.gif", "a_f.gif", "B_H.GIF", "c.png", "d.bmp", "e.jpg", "f.JPG", "syouzyou_1.gif", ".hidden.gif", "xgif"})
        savePicture(folder + QLatin1String(f));
    // What stands beside the pictures in a school's folder.
    writeFile(folder + QStringLiteral("Thumbs.db"), QByteArray("\xd0\xcf\x11\xe0 not a picture"));
    writeFile(folder + QStringLiteral("readme.txt"), QByteArray("frames for the cards\n"));
    QDir(folder).mkdir(QStringLiteral("old.gif"));
    // Names are expected in sorted order. With the ending "_h.gif", a_f.gif is long enough to be
    // held to it and drops out; d.bmp, e.jpg and xgif have fewer than its six characters and are
    // kept.
    struct Case {
        const char* name;
        QString mask, ending;
        QStringList listed;
    } cases[] = {
        {"defaults: pictures by their small ending only",
         QString(),
         QString(),
         {".hidden.gif", "a_f.gif", "a_h.gif", "d.bmp", "e.jpg", "syouzyou_1.gif", "xgif"}},
        {"the mask *.* is every name",
         QStringLiteral("*.*"),
         QString(),
         {".hidden.gif", "a_f.gif", "a_h.gif", "d.bmp", "e.jpg", "syouzyou_1.gif", "xgif"}},
        // A name shorter than the ending is judged by its picture ending alone.
        {"a header ending: capitals and the footer twin are left out",
         QString(),
         QStringLiteral("_h.gif"),
         {"a_h.gif", "d.bmp", "e.jpg", "xgif"}},
        {"a mask", QStringLiteral("syouzyou_*.gif"), QString(), {"syouzyou_1.gif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfSelectImageFiles(folder, c.mask, c.ending), c.listed);
    }
    EXPECT_TRUE(cfSelectImageFiles(folder + QStringLiteral("missing/"), QString(), QString()).isEmpty());

    // The dialog shows them without a word about the rest; going back chooses nothing.
    MsgRecorder boxes;
    TfSelectImage picker;
    // Path and title are set before show(). With no mask or ending given, the count below is that
    // of the first case, 7.
    picker.pstrSetPath = folder;
    picker.pstrSetTitleName = QStringLiteral("貸出表彰枠選択");
    picker.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("貸出表彰枠選択"));
    EXPECT_EQ(picker.pintImageCount, 7);
    EXPECT_TRUE(boxes.calls.empty());
    picker.btn_Close->click();
    EXPECT_TRUE(picker.pstrGetFileName.isEmpty());
}

// A folder of more pictures than the cap: the first 4096 by name, the rest left out.
TEST(ImagePicker, ListsAtMostTheCap) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    for (int i = 0; i < 4100; ++i) {
        // Four digits make the order by name the order by number; without padding p10 would come
        // before p2.
        QFile f(folder + QStringLiteral("p%1.gif").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QStringList listed = cfSelectImageFiles(folder, QString(), QString());
    // Four of the 4100 are cut. The kept ones must be p0000 to p4095, so the cap has to follow the
    // order by name, not the order in which the folder yields its files.
    ASSERT_EQ(listed.size(), 4096);
    EXPECT_EQ(listed.first(), QStringLiteral("p0000.gif"));
    EXPECT_EQ(listed.last(), QStringLiteral("p4095.gif"));
}
