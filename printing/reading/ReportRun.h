#pragma once
// The print run the report screens share: the report opened, filled under "印刷準備中" with a
// cancel button, then previewed, or discarded when cancelled or empty. Kept in the header: the
// screens that print through it sit in libraries that do not link each other.
#include <QCoreApplication>
#include <QString>
#include <functional>

#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "foundation/WindowStyle.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

// The step given to fill is asked after each entry (n from 1 of total) and false cancels.
using TStatStep = std::function<bool(int n, int total)>;
// How a fill ended: an empty report is discarded with I/00089.
enum class TReportEnd { Done, Cancelled, Empty };

// open makes the report (its id in mpID); fill fills it under "印刷準備中" with a cancel button,
// the step counting under stepCaption; then the preview, or the report discarded when the fill
// did not end Done (with I/00089 when Empty). The report is always released and mpID back at
// 0; an error is thrown on after the release.
inline void cpRunReport(QWidget* screen, int& mpID, const std::function<void()>& open, const QString& stepCaption,
                        const std::function<TReportEnd(int id, const TStatStep& step)>& fill) {
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(screen);
    bool waiting = false;
    try {
        open();
        wait->pStart(screen, QStringLiteral("印刷準備中"), true);
        waiting = true;
        const TReportEnd end = fill(mpID, [wait, stepCaption](int n, int total) {
            wait->pSetCount(n, total, stepCaption);
            QCoreApplication::processEvents();
            return wait->LoopFlg;
        });
        wait->pEnd();
        waiting = false;
        if (end == TReportEnd::Done) {
            XlsReportOutPreView(mpID, precWindowVar.WindowL, precWindowVar.WindowT, precWindowVar.WindowW,
                                precWindowVar.WindowH);
        } else {
            XlsReportOutCancel(mpID);
            if (end == TReportEnd::Empty)
                cfMsgBox(screen, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK,
                         QStringLiteral("OK"));
        }
    } catch (...) {
        if (waiting) wait->pEnd();
        if (mpID) {
            XlsReportOutCancel(mpID);
            XlsReportRelease(mpID);
        }
        mpID = 0;
        throw;
    }
    XlsReportRelease(mpID);
    mpID = 0;
}

}  // namespace bokla
