#pragma once
// Small helpers the user tests share.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QTableWidget>
#include <QVariant>
#include <cstdlib>

#include "tests/support/TestDb.h"

namespace bokla::test {

// The first value a query gives, as text and as a number.
inline QString str(const QString& sql) { return scalar(sql).toString(); }
inline int num(const QString& sql) { return scalar(sql).toInt(); }

// A sample file of the user tests' data folder.
inline QString dataFile(const QString& name) { return sourceDir() + QStringLiteral("tests/users/data/") + name; }

// The application palette of a dark desktop theme (light text on dark ground) for one scope.
struct DarkPalette {
    QPalette before = QApplication::palette();
    DarkPalette() {
        QPalette p = before;
        for (auto role : {QPalette::Base, QPalette::Window, QPalette::Button})
            p.setColor(role, QColor(0x30, 0x30, 0x30));
        for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            p.setColor(role, QColor(0xF0, 0xF0, 0xF0));
        QApplication::setPalette(p);
    }
    ~DarkPalette() { QApplication::setPalette(before); }
};

// For each cell of the grid in view that holds a text, the pixels of its drawing that stand
// out from the cell's background: the strokes of its text. f gets the row, column and count.
template <class F>
int forEachDrawnCell(QTableWidget* grid, F f) {
    const QImage shot = grid->viewport()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    int cells = 0;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QTableWidgetItem* it = grid->item(r, c);
            if (!it || grid->isColumnHidden(c) || it->text().trimmed().isEmpty()) continue;
            const QRect rect = grid->visualItemRect(it).adjusted(2, 2, -2, -2);
            if (!grid->viewport()->rect().contains(rect)) continue;
            const int ground = it->background().color().lightness();
            int ink = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x)
                    if (std::abs(shot.pixelColor(int(x * ratio), int(y * ratio)).lightness() - ground) > 60) ++ink;
            f(r, c, ink);
            ++cells;
        }
    return cells;
}

// The column item boxes boxName1 ... boxName<count> stand each over its column: on the screen
// the same left edge and width as the data columns shown from firstData on, in turn.
inline void expectBoxesOverColumns(QWidget* top, const char* boxName, int count, QTableWidget* grid, int firstData) {
    int c = firstData;
    for (int i = 1; i <= count; ++i, ++c) {
        while (c < grid->columnCount() && grid->isColumnHidden(c)) ++c;
        ASSERT_LT(c, grid->columnCount());
        const auto* box = top->findChild<QComboBox*>(QString::fromLatin1(boxName).arg(i));
        ASSERT_NE(box, nullptr) << boxName << i;
        const int boxLeft = box->mapTo(top, QPoint(0, 0)).x();
        const int columnLeft = grid->viewport()->mapTo(top, QPoint(grid->columnViewportPosition(c), 0)).x();
        EXPECT_NEAR(boxLeft, columnLeft, 2) << boxName << i << " over column " << c;
        EXPECT_NEAR(box->width(), grid->columnWidth(c), 2) << boxName << i;
    }
}

}  // namespace bokla::test
