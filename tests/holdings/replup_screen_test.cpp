// The bulk holdings update opened by its navigation code and driven as a librarian does: scan copies into
// the change list, go to the change page, change one item for every listed copy, and set a detailed
// condition through the dialog.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "holdings/Holdings.h"
#include "holdings/LocalReplUp.h"
#include "shell/Navigation.h"
#include "tests/holdings/WasteTest.h"
#include "tests/search/SearchTest.h"
#include "tests/support/Typing.h"

using namespace bokla;
using namespace bokla::test;

namespace {

struct ReplUpRegistered {
    ReplUpRegistered() { registerHoldingsScreens(); }
    ~ReplUpRegistered() { cpUnregisterScreen(305); }
};

void runReplUp(const std::function<void(TfLocalReplUp*)>& fn) {
    ReplUpRegistered registered;
    std::unique_ptr<QDialog> screen(cfCreateScreen(305, nullptr, QString()));
    ASSERT_NE(screen, nullptr);
    whenModal<TfLocalReplUp>([&](TfLocalReplUp* s) {
        QApplication::setActiveWindow(s);
        QCoreApplication::processEvents();
        fn(s);
        if (s->isVisible()) s->reject();
    });
    screen->exec();
}

void scan(TfLocalReplUp* s, const QString& accn) {
    s->edtAccn->clear();
    scanInto(s->edtAccn, accn);
}

}  // namespace

TEST(ReplUpScreen, ScanChangeAndSlot) {
    TestRows rows;
    fdel_row();
    rows.onCleanup([] { fdel_row(); });
    const QStringList copies = addCopies(rows, 2);
    MsgRecorder boxes;
    boxes.answer = [](const MsgBoxCall& c) { return (c.buttons & mbYes) ? mrYes : mrOk; };
    runReplUp([&](TfLocalReplUp* s) {
        EXPECT_EQ(s->windowTitle(), QStringLiteral("蔵書一括変更"));
        s->NextImage1->click();
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00022"));
        scan(s, QString());
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00021"));
        for (const QString& a : copies) scan(s, a);
        scan(s, copies[0]);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00055"));
        EXPECT_EQ(s->DBGrid1->rowCount(), 2);
        EXPECT_EQ(s->DBGrid1->item(0, 3)->text(), copies[1]);
        EXPECT_EQ(s->lblGridCount->text(), QStringLiteral("選択数 2冊"));

        s->NextImage1->click();
        ASSERT_TRUE(s->pnlReplExec->isVisible());
        EXPECT_EQ(s->edtItemName->text(), QStringLiteral("2冊"));
        EXPECT_FALSE(s->btExecute->isEnabled());
        auto* note = s->findChild<QRadioButton*>(QStringLiteral("rbtExecSel18"));
        ASSERT_NE(note, nullptr);
        note->click();
        ASSERT_TRUE(s->btExecute->isEnabled());
        s->cboInsert->setCurrentIndex(2);
        typeInto(s->edtStr, QStringLiteral("要修理"));
        s->btExecute->click();
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00015"));
        s->PrevImage2->click();
        EXPECT_TRUE(s->pnlSelectBook->isVisible());

        // A detailed condition set through the dialog shows in its slot and opens the next one.
        whenModal<TfOtherCond>([](TfOtherCond* d) {
            d->findChild<QRadioButton*>(QStringLiteral("rbtCondSel28"))->click();
            typeInto(d->edtStr, QStringLiteral("A%_"));
            d->findChild<QPushButton*>(QStringLiteral("btAppend"))->click();
        });
        s->btConditionAdd[0]->click();
        EXPECT_EQ(s->maryOtherCond[0].dispCondition, QStringLiteral("備品番号:含む「A%_」"));
        EXPECT_FALSE(s->btConditionAdd[1]->isHidden());
        EXPECT_TRUE(s->btConditionAdd[2]->isHidden());
    });
    for (const QString& a : copies)
        EXPECT_EQ(scalar(QStringLiteral("select note from book_local where lib_id = '001' and accn = '%1'").arg(a))
                      .toString(),
                  QStringLiteral("要修理"));
}
