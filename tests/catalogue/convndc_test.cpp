// Class-number rules: the conversions, reading and saving the rules, and the dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "catalogue/ConvNdc.h"
#include "tests/catalogue/CatalogueTest.h"

using namespace bokla;
using namespace bokla::test;

// Each input is converted under both values of the last argument. In this table the two results
// differ just for "C" with the picture-book rule on: it stays "C" with false and becomes "913"
// with true.
TEST(ConvNdc, RuleTable) {
    struct Case {
        const char* name;
        // In order: how many characters to keep (0 keeps them all), the picture-book rule, the K
        // rule.
        TNdcRule rule;
        QString input, plain, tc;
    } cases[] = {
        {"3 digits, all on, decimal", {3, 1, 1}, QStringLiteral("913.6"), QStringLiteral("913"), QStringLiteral("913")},
        {"small e with blanks", {3, 1, 1}, QStringLiteral("  e "), QStringLiteral("913"), QStringLiteral("913")},
        {"K dropped", {3, 1, 1}, QStringLiteral("K913"), QStringLiteral("913"), QStringLiteral("913")},
        {"small k dropped, then cut",
         {3, 1, 1},
         QStringLiteral("k726.6"),
         QStringLiteral("726"),
         QStringLiteral("726")},
        {"E1 is no picture book", {3, 1, 1}, QStringLiteral("E1"), QStringLiteral("E1"), QStringLiteral("E1")},
        {"C only for TOOLi-S", {3, 1, 1}, QStringLiteral("C"), QStringLiteral("C"), QStringLiteral("913")},
        {"1 digit cuts 913", {1, 1, 0}, QStringLiteral("E"), QStringLiteral("9"), QStringLiteral("9")},
        {"all digits, rules off",
         {0, 0, 0},
         QStringLiteral("K913.6"),
         QStringLiteral("K913.6"),
         QStringLiteral("K913.6")},
        {"C stays with picture rule off", {0, 0, 1}, QStringLiteral("c"), QStringLiteral("c"), QStringLiteral("c")},
        {"E with a trailing blank", {0, 1, 0}, QStringLiteral("E "), QStringLiteral("913"), QStringLiteral("913")},
        {"K kept with K rule off", {2, 1, 0}, QStringLiteral("K913"), QStringLiteral("K9"), QStringLiteral("K9")},
        {"K rule keeps the rest's case", {0, 0, 1}, QStringLiteral("kE"), QStringLiteral("E"), QStringLiteral("E")},
        {"empty stays empty", {3, 1, 1}, QString(), QString(), QString()},
    };
    // The cases also fix the order of the steps: the letter rules come before the cut. With {1, 1,
    // 0}, "E" first becomes "913" and then "9"; with {2, 1, 0} the K is not removed and counts as
    // a character, so "K913" gives "K9".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfConvNdcWith(c.input, c.rule, false), c.plain);
        EXPECT_EQ(cfConvNdcWith(c.input, c.rule, true), c.tc);
    }
}

TEST(ConvNdc, ReadsTheLibrarysRulesOnEveryCall) {
    {
        NdcRules rules(3, 1, 1);
        EXPECT_EQ(cfConvNdc(QStringLiteral("k726.6")), QStringLiteral("726"));
        EXPECT_EQ(cfConvNdcEC(QStringLiteral("C")), QStringLiteral("913"));
        // The rows are changed behind the conversion's back, with no reload call in between. Had
        // the first rules been kept, both calls below would return "913".
        exec(QStringLiteral("update m_lib_class set len = 1 where lib_id = '001' and id = 1"));
        exec(QStringLiteral("update m_library set sorvi_ehon_class = 0 where id = '001'"));
        EXPECT_EQ(cfConvNdc(QStringLiteral("E")), QStringLiteral("E"));
        EXPECT_EQ(cfConvNdc(QStringLiteral("913.6")), QStringLiteral("9"));
    }
    {
        NdcRules noRow(0, 0, 0, false);
        // Starting at -1 shows that the 0 checked below was written by cpGetNdcRule and not just
        // left over.
        int len = -1, ehon = -1, k = -1;
        cpGetNdcRule(len, ehon, k);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(cfConvNdc(QStringLiteral("913.68")), QStringLiteral("913.68"));
    }
}

TEST(ConvNdc, SavingWithoutTheClassRowAddsNone) {
    NdcRules noRow(0, 0, 0, false);
    cpSaveNdcRule({2, 1, 1});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_lib_class where lib_id = '001'")).toInt(), 0);
    // Both flags are folded into one number, so 11 means both were saved; 10 or 1 would show that
    // one of them was lost.
    EXPECT_EQ(scalar(QStringLiteral("select sorvi_ehon_class * 10 + k_class from m_library where id = '001'")).toInt(),
              11);
    // The length of 2 had no row to go to, so the number stays whole; a stored 2 would give "91".
    EXPECT_EQ(cfConvNdc(QStringLiteral("913.6")), QStringLiteral("913.6"));
}

// The allocation screen's button opens the dialog modally; it stays open until "戻る".
TEST(ConvNdcDialog, ShowsTheRulesAndSavesAChange) {
    NdcRules rules(2, 0, 1);
    TfConvNdc dialog;
    bool stayedOpen = false;
    bool updHiddenAtStart = false, updShownAfterChange = false;
    // exec() blocks, so the steps have to be queued beforehand; they run inside the dialog's own
    // event loop.
    QTimer::singleShot(300, &dialog, [&] {
        stayedOpen = dialog.isVisible();
        auto* len = dialog.findChild<QComboBox*>(QStringLiteral("cboNdcLen"));
        auto* ehon = dialog.findChild<QComboBox*>(QStringLiteral("cboEhon_class"));
        auto* k = dialog.findChild<QComboBox*>(QStringLiteral("cboK_Class"));
        auto* upd = dialog.findChild<QPushButton*>(QStringLiteral("btUpd"));
        EXPECT_EQ(len->currentText(), QStringLiteral("２桁"));
        EXPECT_EQ(ehon->currentText(), QStringLiteral("そのまま"));
        EXPECT_EQ(k->currentText(), QStringLiteral("Kを除く"));
        // isHidden() tells the button's own state, whether or not its parent is on screen.
        updHiddenAtStart = upd->isHidden();
        len->setFocus();
        QTest::keyClick(len, Qt::Key_Down);  // "３桁" -> "全桁" after a second press
        QTest::keyClick(len, Qt::Key_Down);
        ehon->setCurrentIndex(1);
        updShownAfterChange = !upd->isHidden();
        QTest::mouseClick(upd, Qt::LeftButton);
    });
    // Nothing in this test presses btClose, so this bounds the wait: exec() returns after five
    // seconds at the latest.
    QTimer::singleShot(5000, &dialog, [&] { dialog.reject(); });
    dialog.exec();
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(updHiddenAtStart);
    EXPECT_TRUE(updShownAfterChange);
    // "全桁" is stored as length 0, the value that means no cut.
    EXPECT_EQ(scalar(QStringLiteral("select len from m_lib_class where lib_id = '001' and id = 1")).toInt(), 0);
    // The picture-book flag went from 0 to 1 while the K flag, not touched here, kept its 1.
    EXPECT_EQ(scalar(QStringLiteral("select sorvi_ehon_class * 10 + k_class from m_library where id = '001'")).toInt(),
              11);
}

// Switches the K rule on in the combo box and leaves by btClose without pressing btUpd; the stored
// flag must still be 0.
TEST(ConvNdcDialog, BackLeavesTheRules) {
    NdcRules rules(3, 1, 0);
    TfConvNdc dialog;
    QTimer::singleShot(300, &dialog, [&] {
        dialog.findChild<QComboBox*>(QStringLiteral("cboK_Class"))->setCurrentIndex(1);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btClose")), Qt::LeftButton);
    });
    dialog.exec();
    EXPECT_EQ(scalar(QStringLiteral("select k_class from m_library where id = '001'")).toInt(), 0);
}
