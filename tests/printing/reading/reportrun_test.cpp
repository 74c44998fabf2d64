// The print run the report screens share, on the real reading-record template: whatever
// the fill or the opening does, the report is released and the id back at 0; only a
// finished fill reaches the preview, an empty one says I/00089, a failure comes back out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

#include "platform/xlsreport/XlsPreview.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/reading/ReportRun.h"
#include "tests/printing/reading/ReadingRecordTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

enum class Fill { Done, Cancelled, Empty, Throws };

struct Case {
    const char* name;
    bool openFails;
    Fill fill;
    int previews;
    const char* message;  // the last box, "" for none
    bool throws;
};

// Accepts every preview that opens while it lives, counting them.
struct PreviewWatch {
    int seen = 0;
    QTimer timer;
    PreviewWatch() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* p = qobject_cast<TfXlsPreview*>(QApplication::activeModalWidget()); p && p->isVisible()) {
                ++seen;
                p->accept();
            }
        });
        timer.start(10);
    }
};

}  // namespace

TEST(ReportRun, EveryEndReleasesTheReportAndOnlyAFinishedFillIsPreviewed) {
    installReadingTemplate();
    const Case cases[] = {
        {"finished", false, Fill::Done, 1, "", false},
        {"cancelled", false, Fill::Cancelled, 0, "", false},
        {"empty", false, Fill::Empty, 0, "I00089", false},
        {"fill fails", false, Fill::Throws, 0, "", true},
        {"open fails after the report was made", true, Fill::Done, 0, "", true},
    };
    QWidget screen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgRecorder boxes;
        PreviewWatch watch;
        int mpID = 0, made = 0;
        bool stepAnswered = false, thrown = false;
        const auto open = [&] {
            XlsReportCreate(&screen, mpID);
            made = mpID;
            if (c.openFails) throw std::runtime_error("the template is unreadable");
            XlsReportPutFileName(mpID, cfGetXlsPath() + QString::fromUtf8(kReadingTemplate));
            XlsReportStartFile(mpID);
        };
        try {
            cpRunReport(&screen, mpID, open, QStringLiteral("出力件数"), [&](int id, const TStatStep& step) {
                EXPECT_EQ(id, made);
                stepAnswered = step(1, 1);
                if (c.fill == Fill::Throws) throw std::runtime_error("a row could not be read");
                return c.fill == Fill::Done    ? TReportEnd::Done
                       : c.fill == Fill::Empty ? TReportEnd::Empty
                                               : TReportEnd::Cancelled;
            });
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        EXPECT_EQ(thrown, c.throws);
        EXPECT_EQ(mpID, 0);
        ASSERT_NE(made, 0);
        EXPECT_EQ(XlsReportWorkbook(made), nullptr);  // released
        EXPECT_EQ(watch.seen, c.previews);
        EXPECT_EQ(boxes.lastCode(), QString::fromUtf8(c.message));
        EXPECT_EQ(stepAnswered, !c.openFails);  // the wait's step goes on until cancelled
    }
}
