// The band colour dialog: which colours each group offers, the colour of their names, and
// what it hands back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "printing/labels/SelectBarColor.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The colour master replaced by the test's own rows for the scope.
class ColourRows {
public:
    // The copy has to be made before the delete, since it is all the destructor has to restore
    // from. A temp table belongs to one database connection, so both ends must use the same one,
    // and two of these objects cannot be alive together.
    ColourRows() {
        exec(QStringLiteral("create temp table saved_colours as select * from m_color"));
        exec(QStringLiteral("delete from m_color"));
        // The last column decides the groups: 1 is offered in both, 2 as background, 3 as text and
        // 0 in neither. The values 160 and 159 lie on either side of the limit between bright and
        // dark.
        exec(QStringLiteral("insert into m_color (id, kind_name, rvalue, gvalue, bvalue, vb_rep_id, colorflg2) values"
                            " (101, '赤', '160', '0', '0', 3, 1),"           // bright by red alone: both groups
                            " (102, '暗い灰', '159', '159', '159', 16, 2),"  // dark: background only
                            " (103, '明るい', 'x', '200', '0', 4, 3),"  // text only; a value that is no number counts 0
                            " (104, '使わない', '0', '0', '0', 1, 0)"));
    }
    ~ColourRows() {
        exec(QStringLiteral("delete from m_color"));
        exec(QStringLiteral("insert into m_color select * from saved_colours"));
        exec(QStringLiteral("drop table saved_colours"));
    }
};

QLabel* swatch(QWidget* d, const QString& name) { return d->findChild<QLabel*>(name); }

TEST(BandColourDialog, GroupsNameColoursAndTheChoiceHandedBack) {
    // Declared before both dialogs, so the test rows are there when they open and the real ones
    // return after they are gone.
    ColourRows colours;
    TfSelectBarColor d;
    d.pintBackColorCode = -1;
    d.pintForeColorCode = -1;
    d.pstrLibName = QStringLiteral("ボクラ小学校");
    d.show();
    QCoreApplication::processEvents();

    struct Entry {
        const char* name;
        int id;
        QColor nameColour;
    };
    const struct {
        const char* group;
        // A reference to the dialog's own list, so d has to outlive this table.
        const QList<TfSelectBarColor::TColorRec>& list;
        std::vector<Entry> expected;
    } groups[] = {
        {"background", d.maryBackColor, {{"red 160 is bright", 101, Qt::black}, {"159 grey is dark", 102, Qt::white}}},
        {"text",
         d.maryForeColor,
         {{"red 160 is bright", 101, QColor(0x80, 0x80, 0x80)},
          {"green 200 is bright", 103, QColor(0x80, 0x80, 0x80)}}},
    };
    for (const auto& g : groups) {
        SCOPED_TRACE(g.group);
        // Must stop the test on a mismatch, because the loop below indexes the list by the
        // expected size.
        ASSERT_EQ(g.list.size(), qsizetype(g.expected.size()));
        for (size_t i = 0; i < g.expected.size(); ++i) {
            SCOPED_TRACE(g.expected[i].name);
            EXPECT_EQ(g.list[int(i)].intColorCode, g.expected[i].id);
            // Bright backgrounds have black names and dark ones white, while both text colours
            // have grey names.
            EXPECT_EQ(g.list[int(i)].clrColorRGBm, g.expected[i].nameColour);
        }
    }
    // Red was stored as 'x' and comes out as 0.
    EXPECT_EQ(d.maryForeColor[1].clrColorRGBv, QColor(0, 200, 0));

    // nothing marked at −1 and −1; a click marks the swatch and "戻る" hands nothing back
    auto* frame = swatch(&d, QStringLiteral("lblSelectBackColor01W"));
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->styleSheet().contains(QStringLiteral("#c0c0c0")));
    QTest::mouseClick(swatch(&d, QStringLiteral("lblSelectBackColor01")), Qt::LeftButton);
    EXPECT_TRUE(frame->styleSheet().contains(QStringLiteral("#c0c0c0")));
    // Swatch 01 is the second background, id 102. The click writes the code at once, even though
    // the dialog is then closed without a choice, so a caller has to go by pblnModFlg.
    EXPECT_EQ(d.pintBackColorCode, 102);
    QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    EXPECT_FALSE(d.pblnModFlg);

    TfSelectBarColor again;
    again.pintBackColorCode = 101;
    again.pintForeColorCode = 103;
    again.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(
        swatch(&again, QStringLiteral("lblSelectBackColor00W"))->styleSheet().contains(QStringLiteral("#c0c0c0")));
    // 103 is the second text colour because 102 is not offered there, hence swatch 01.
    EXPECT_TRUE(
        swatch(&again, QStringLiteral("lblSelectForeColor01W"))->styleSheet().contains(QStringLiteral("#c0c0c0")));
    QTest::mouseClick(swatch(&again, QStringLiteral("lblSelectForeColor00")), Qt::LeftButton);
    QTest::mouseClick(again.findChild<QPushButton*>(QStringLiteral("btnUpdate")), Qt::LeftButton);
    EXPECT_TRUE(again.pblnModFlg);
    // Only the text colour was clicked, so the background keeps the 101 it was opened with.
    EXPECT_EQ(again.pintBackColorCode, 101);
    EXPECT_EQ(again.pintForeColorCode, 101);
}

}  // namespace
