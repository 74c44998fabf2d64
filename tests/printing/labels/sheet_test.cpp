// The label-sheet walk every label kind runs: the start position kept inside the grid, a
// page of its own when the kind asks, refusals before anything is begun, and a label that
// cannot be drawn failing the whole run with nothing written.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <stdexcept>
#include <vector>

#include "printing/labels/LabelSheet.h"
#include "tests/printing/labels/LabelsTest.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Records where each label went; breaks a page after the listed labels, throws at one.
class RecordingPainter : public TLabelSheetPainter {
public:
    // Label indexes count from 0, so an entry 0 asks for a break after the first label.
    std::vector<int> breaks;
    // With -1 no label fails, since indexes start at 0.
    int throwAt = -1;
    // Each entry is page, column, row, all counted from 1.
    std::vector<std::array<int, 3>> cells;
    std::vector<int> pageStarts;

    void pPageStart(int, int page, int&, int&) override { pageStarts.push_back(page); }
    // The throw comes before the cell is recorded, so a label that fails leaves no entry: with
    // throwAt 1, cells holds the first label alone.
    void pLabel(int, int index, const TLabelCell& c) override {
        if (index == throwAt) throw std::runtime_error("label not drawn");
        cells.push_back({c.page, c.col, c.row});
    }
    bool fPageBreakAfter(int index) override {
        for (int b : breaks)
            if (b == index) return true;
        return false;
    }
};

}  // namespace

TEST(LabelSheetRun, WalkBreaksRefusalsAndFailures) {
    LabelTemplates templates;
    MsgRecorder recorder;
    QTemporaryDir dir;
    // The first case starts at column 7, row 12 on a 4 x 9 sheet. That is cut back to (4, 9), the
    // last cell, so the second label has to open page 2 at (1, 1).
    struct Case {
        const char* name;
        QString templateFile;
        int startCol, startRow, count;
        std::vector<int> breaks;
        int throwAt;
        TLabelRunResult::Status status;
        QString message;  // kind + code shown, empty for none
        int pages;
        std::vector<std::array<int, 3>> cells;
    } cases[] = {
        {"a start beyond the 4 x 9 grid is kept inside it",
         QStringLiteral("蔵書バーコード.xls"),
         7,
         12,
         2,
         {},
         -1,
         TLabelRunResult::Printed,
         QString(),
         2,
         {{1, 4, 9}, {2, 1, 1}}},
        {"the kind's break starts a page at (1,1)",
         QStringLiteral("蔵書バーコード.xls"),
         2,
         1,
         3,
         {0},
         -1,
         TLabelRunResult::Printed,
         QString(),
         2,
         {{1, 2, 1}, {2, 1, 1}, {2, 2, 1}}},
        {"no break after the last label: no empty page",
         QStringLiteral("蔵書バーコード.xls"),
         1,
         1,
         2,
         {1},
         -1,
         TLabelRunResult::Printed,
         QString(),
         1,
         {{1, 1, 1}, {1, 2, 1}}},
        {"a label that cannot be drawn fails the run",
         QStringLiteral("蔵書バーコード.xls"),
         1,
         1,
         3,
         {},
         1,
         TLabelRunResult::Failed,
         QStringLiteral("E00001"),
         0,
         {{1, 1, 1}}},
        {"nothing to print is refused",
         QStringLiteral("蔵書バーコード.xls"),
         1,
         1,
         0,
         {},
         -1,
         TLabelRunResult::Refused,
         QStringLiteral("I00088"),
         0,
         {}},
        {"a missing template is refused",
         QStringLiteral("無い.xls"),
         1,
         1,
         2,
         {},
         -1,
         TLabelRunResult::Refused,
         QStringLiteral("E00013"),
         0,
         {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One recorder serves all the cases. Without clearing it, the message of a refused case
        // would still be found by the next one.
        recorder.calls.clear();
        RecordingPainter painter;
        painter.breaks = c.breaks;
        painter.throwAt = c.throwAt;
        TLabelSheetSpec spec{c.templateFile,
                             QStringLiteral("蔵書バーコードV5"),
                             QStringLiteral("蔵書バーコード"),
                             QStringLiteral("ラベルの印刷に失敗しました。"),
                             QStringLiteral("sheet test"),
                             4,
                             9,
                             64};
        // The start position is handed over as the case states it, outside the grid or not, so
        // that keeping it inside is left to the run.
        spec.pStartAt(c.startCol, c.startRow, 0, 0);
        TLabelTarget target;
        // Each case writes to a file name of its own. With a shared name, a PDF from an earlier
        // printed case would spoil the check that a refused or failed run leaves no file.
        target.pdfPath = dir.filePath(QStringLiteral("sheet%1.pdf").arg(++n));
        const TLabelRunResult r = fRunLabelSheet(nullptr, spec, c.count, painter, target);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(recorder.lastCode(), c.message);
        // The code is checked twice, as shown to the user and as returned in the result, because a
        // caller may rely on either.
        EXPECT_EQ(r.msgKind + r.msgCode, c.message);
        EXPECT_EQ(r.pages, c.pages);
        EXPECT_EQ(painter.cells, c.cells);
        EXPECT_EQ(QFileInfo::exists(target.pdfPath), c.status == TLabelRunResult::Printed);
        // A failed run reports 0 pages although its first label was already placed on page 1, so
        // the page starts are compared for printed runs alone. Those must be announced once each,
        // in rising order from 1.
        if (c.status == TLabelRunResult::Printed) {
            std::vector<int> starts;
            for (int p = 1; p <= c.pages; ++p) starts.push_back(p);
            EXPECT_EQ(painter.pageStarts, starts);
        }
    }
}
