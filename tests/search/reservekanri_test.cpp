// The reservation management screen opened by its navigation code and driven as a librarian
// does: extract, scan copies onto and off the shelf, cancel from the list.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "search/BookFindDetail.h"
#include "search/ReserveKanri.h"
#include "search/Search.h"
#include "shell/Navigation.h"
#include "tests/search/ReserveShelfTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

template <class T>
T* child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// The screen made by code 403 and run modally; fn drives it from inside.
void runKanri(const std::function<void(TfReserveKanri*)>& fn) {
    KanriRegistered registered;
    std::unique_ptr<QDialog> screen(cfCreateScreen(403, nullptr, QString()));
    ASSERT_NE(screen, nullptr);
    whenActive<TfReserveKanri>([&](TfReserveKanri* s) {
        fn(s);
        if (s->isVisible()) s->reject();
    });
    screen->exec();
}

void chooseGrade(TfReserveKanri* s, const QString& gradeName) {
    auto* c = child<QComboBox>(s, "cmbGakunen");
    c->setCurrentIndex(c->findText(gradeName));
}

void clickCell(QTableWidget* g, int row, int col) {
    QTableWidgetItem* item = g->item(row, col);
    ASSERT_NE(item, nullptr);
    g->scrollToItem(item);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(item).center());
}

QString cell(QTableWidget* g, int row, int col) { return g->item(row, col) ? g->item(row, col)->text() : QString(); }

void scan(TfReserveKanri* s, const char* field, const QString& accn) {
    auto* f = child<QLineEdit>(s, field);
    f->setFocus();
    typeText(f, accn);
    pressKey(f, Qt::Key_Return);
}

// Answers the cancel question: yes or no, ticking the box that skips it from then on.
QPointer<QTimer> answerCancel(bool yes, bool skip, QString* lines) {
    return whenModal<QDialog>(
        [=](QDialog* d) {
            EXPECT_EQ(d->objectName(), QStringLiteral("fCancelConfirm"));
            EXPECT_EQ(d->windowTitle(), QStringLiteral("取消の確認"));
            if (lines) *lines = d->findChild<QLabel*>(QStringLiteral("lblMessage"))->text();
            d->findChild<QCheckBox*>(QStringLiteral("chkSkip"))->setChecked(skip);
            QTest::mouseClick(d->findChild<QPushButton*>(yes ? QStringLiteral("btnYes") : QStringLiteral("btnNo")),
                              Qt::LeftButton);
        },
        "cancel question");
}

}  // namespace

TEST(ReserveKanriScreen, ExtractScanAndCancelFromTheList) {
    LoggedInOperator op(QStringLiteral("priv_chk = 1"));
    MsgRecorder boxes;
    ShelfTitle t({"u1 -", "u1 -", "u1 -"}, QStringLiteral("管理の本"));
    runKanri([&](TfReserveKanri* s) {
        EXPECT_EQ(s->windowTitle(), QStringLiteral("予約管理"));
        auto* grid = child<QTableWidget>(s, "DBGrid1");
        EXPECT_FALSE(grid->isEnabled());
        // Class names are offered only when the library has some.
        const bool names =
            scalar(QStringLiteral("select count(*) from m_spclass where lib_id = '001' and valid_flg = 1")).toInt() > 0;
        EXPECT_EQ(child<QRadioButton>(s, "rbtnGakkyuName")->isVisible(), names);
        for (const char* g : {"grpInsatu", "grpTorioki", "grpOsiraseInsatu"})
            EXPECT_FALSE(child<QGroupBox>(s, g)->isVisible()) << g;

        // Nothing chosen: asked first, and No leaves the screen as it was.
        boxes.answer = [](const MsgBoxCall&) { return mrNo; };
        QTest::mouseClick(child<QPushButton>(s, "btnFind"), Qt::LeftButton);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text,
                  QStringLiteral("条件が指定されていません。抽出に時間が掛かる事がありますがよろしいですか？"));
        EXPECT_EQ(boxes.calls[0].defaultButton, QStringLiteral("No"));
        EXPECT_EQ(s->fFindProcess(), -1);
        boxes.answer = {};

        chooseGrade(s, t.gradeName);
        QTest::mouseClick(child<QPushButton>(s, "btnFind"), Qt::LeftButton);
        ASSERT_EQ(grid->rowCount(), 3);
        EXPECT_EQ(cell(grid, 0, 2), QStringLiteral("管理の本"));
        EXPECT_EQ(cell(grid, 0, 4), QStringLiteral("予約　1"));
        EXPECT_EQ(cell(grid, 0, 6), QStringLiteral("予約中"));
        EXPECT_EQ(child<QLabel>(s, "lblYoyakuKensu")->text(), QStringLiteral("3件"));
        EXPECT_EQ(child<QLabel>(s, "lblToriokiKensu")->text(), QStringLiteral("0件"));
        EXPECT_TRUE(child<QGroupBox>(s, "grpTorioki")->isVisible());
        EXPECT_TRUE(child<QPushButton>(s, "btnOsiraseInsatu")->isVisible());

        // Two copies scanned onto the shelf go to the first two in the queue.
        for (const char* c : {"A", "B"}) scan(s, "editToriokiTuika", t.copy(QLatin1String(c)));
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00019"));
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("取置本の追加が完了しました。"));
        EXPECT_EQ(child<QLabel>(s, "lblToriokiTuikaMessage")->text(),
                  QStringLiteral("蔵書「%1」を取置（予約）しました").arg(t.copy("B")));
        EXPECT_EQ(child<QLineEdit>(s, "editToriokiTuika")->text(), QString());
        EXPECT_EQ(cell(grid, 0, 6), QStringLiteral("取置中"));
        EXPECT_EQ(cell(grid, 0, TfReserveKanri::colPutAccn), t.copy("A"));
        EXPECT_EQ(cell(grid, 1, TfReserveKanri::colPutAccn), t.copy("B"));
        EXPECT_EQ(child<QLabel>(s, "lblToriokiKensu")->text(), QStringLiteral("2件"));
        // The same copy again is refused.
        scan(s, "editToriokiTuika", t.copy("A"));
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("既に取置中になっている蔵書番号です。"));
        EXPECT_EQ(child<QLineEdit>(s, "editToriokiTuika")->text(), t.copy("A"));
        // A number of no copy.
        child<QLineEdit>(s, "editToriokiTuika")->clear();
        scan(s, "editToriokiTuika", QStringLiteral("89999999"));
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00020"));
        child<QLineEdit>(s, "editToriokiTuika")->clear();

        // Cancel the first reservation: its copy goes on to the waiting third; the box is ticked.
        QString lines;
        answerCancel(true, true, &lines);
        clickCell(grid, 0, TfReserveKanri::colTorikesi);
        EXPECT_EQ(lines, QStringLiteral("予約を取り消します。よろしいですか？\n※取置本は次の予約者に取置します"));
        EXPECT_EQ(t.state(), (QStringList{"c", "B", "A"}));
        ASSERT_EQ(grid->rowCount(), 2);
        EXPECT_EQ(cell(grid, 1, TfReserveKanri::colPutAccn), t.copy("A"));
        EXPECT_EQ(cell(grid, 1, 6), QStringLiteral("取置中"));
        // The cursor came back to the row of the same number.
        EXPECT_EQ(cell(grid, grid->currentRow(), 0), QStringLiteral("2"));

        // The reservation question is skipped from now on; the hold question is not.
        QPointer<QTimer> none = whenModal<QDialog>([](QDialog* d) {
            ADD_FAILURE() << "asked again";
            d->reject();
        });
        clickCell(grid, 1, TfReserveKanri::colTorikesi);
        delete none.data();
        EXPECT_EQ(t.state(), (QStringList{"c", "B", "c"}));
        ASSERT_EQ(grid->rowCount(), 1);
        answerCancel(false, false, &lines);
        clickCell(grid, 0, TfReserveKanri::colTorikesi2);
        EXPECT_EQ(lines, QStringLiteral("取置を取り消します。よろしいですか？"));
        EXPECT_EQ(t.state(), (QStringList{"c", "B", "c"}));

        // Off the shelf by scan.
        scan(s, "editToriokiTorikesi", t.copy("B"));
        EXPECT_EQ(t.state(), (QStringList{"c", "-", "c"}));
        EXPECT_EQ(child<QLabel>(s, "lblToriokiTorikesiMessage")->text(),
                  QStringLiteral("蔵書「%1」取置を解除しました").arg(t.copy("B")));
        EXPECT_EQ(cell(grid, 0, 6), QStringLiteral("予約中"));

        // The detail of the row's record.
        int shown = 0;
        whenModal<TfBookFindDetail>([&](TfBookFindDetail* d) {
            shown = d->fGetBookID();
            d->reject();
        });
        clickCell(grid, 0, TfReserveKanri::colSyosai);
        EXPECT_EQ(shown, t.book);
    });
}

TEST(ReserveKanriScreen, HoldsWithoutAReserverAndHiddenNames) {
    LoggedInOperator op(QStringLiteral("priv_chk = 0"));
    MsgRecorder boxes;
    ShelfTitle t({"u1 B"});
    runKanri([&](TfReserveKanri* s) {
        auto* grid = child<QTableWidget>(s, "DBGrid1");
        EXPECT_FALSE(child<QWidget>(s, "pnlMesReserveNoUser")->isVisible());
        QTest::mouseClick(child<QRadioButton>(s, "rbtnTorioki"), Qt::LeftButton);
        EXPECT_FALSE(child<QComboBox>(s, "cmbGakunen")->isEnabled());
        QTest::mouseClick(child<QPushButton>(s, "btnFind"), Qt::LeftButton);
        // None yet: told so, and the scan fields stay usable.
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00026"));
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("条件に一致するデータが見つかりません。"));
        EXPECT_TRUE(child<QGroupBox>(s, "grpTorioki")->isVisible());
        EXPECT_FALSE(child<QGroupBox>(s, "grpOsiraseInsatu")->isVisible());
        // Nobody waits for the title: the copy becomes a hold without a reserver, listed at once.
        scan(s, "editToriokiTuika", t.copy("A"));
        EXPECT_EQ(t.newHolds(), QStringLiteral("A"));
        ASSERT_EQ(grid->rowCount(), 1);
        EXPECT_EQ(cell(grid, 0, TfReserveKanri::colPutAccn), t.copy("A"));
        EXPECT_EQ(cell(grid, 0, TfReserveKanri::colTorikesi), QString());
        EXPECT_TRUE(child<QWidget>(s, "pnlMesReserveNoUser")->isVisible());
        // "表示取置情報削除" takes it off the shelf.
        QTest::mouseClick(child<QPushButton>(s, "btnToriokiAllDelete"), Qt::LeftButton);
        EXPECT_EQ(boxes.calls[boxes.calls.size() - 2].text,
                  QStringLiteral("一覧に表示されている取置情報を削除します。\nよろしいですか？"));
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("表示取置情報削除が完了しました。"));
        EXPECT_EQ(t.newHolds(), QString());
        EXPECT_EQ(grid->rowCount(), 0);
        EXPECT_FALSE(child<QWidget>(s, "pnlMesReserveNoUser")->isVisible());
        EXPECT_EQ(child<QLabel>(s, "lblToriokiKensu")->text(), QStringLiteral("件"));

        // Names hidden for this operator: none in the list, and no notice printing.
        QTest::mouseClick(child<QRadioButton>(s, "rbtnTujyoInsatu"), Qt::LeftButton);
        chooseGrade(s, t.gradeName);
        QTest::mouseClick(child<QPushButton>(s, "btnFind"), Qt::LeftButton);
        ASSERT_EQ(grid->rowCount(), 1);
        EXPECT_EQ(cell(grid, 0, 3), t.users[0]);
        EXPECT_EQ(cell(grid, 0, 4), QString());
        EXPECT_TRUE(child<QGroupBox>(s, "grpOsiraseInsatu")->isVisible());
        EXPECT_FALSE(child<QPushButton>(s, "btnOsiraseInsatu")->isVisible());
    });
}
