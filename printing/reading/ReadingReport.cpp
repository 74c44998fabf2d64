#include "printing/reading/ReadingReport.h"

#include <QCoreApplication>

#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/DbError.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

void cpRunReadingReport(QWidget* screen, int& mpID, const TReadingReport& r,
                        const std::function<bool(int, const TReadingStep&)>& fill) {
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(screen);
    XlsReportCreate(screen, mpID);
    bool waiting = false;
    try {
        XlsReportPutFileName(mpID, r.templatePath);
        if (r.canvasScale > 0) XlsReportOptionPutCanvasScale(mpID, r.canvasScale);
        XlsReportOptionPutExcelMode(mpID, 0);
        XlsReportOptionPutProgressDialog(mpID, 1);
        XlsReportOptionPutViewCaption(mpID, r.caption);
        XlsReportStartFile(mpID);
        XlsReportPageBegin(mpID, r.sheet, QStringLiteral("1"));
        XlsReportOptionPutSaveName(mpID, r.saveName);
        wait->pStart(screen, QStringLiteral("印刷準備中"), true);
        waiting = true;
        const bool done = fill(mpID, [wait](int n, int total) {
            wait->pSetCount(n, total, QStringLiteral("印刷準備中"));
            QCoreApplication::processEvents();
            return wait->LoopFlg;
        });
        XlsReportPageEnd(mpID);
        wait->pEnd();
        waiting = false;
        if (done)
            XlsReportOutPreView(mpID, precWindowVar.WindowL, precWindowVar.WindowT, precWindowVar.WindowW,
                                precWindowVar.WindowH);
        else
            XlsReportOutCancel(mpID);
    } catch (...) {
        if (waiting) wait->pEnd();
        XlsReportOutCancel(mpID);
        XlsReportRelease(mpID);
        mpID = 0;
        throw;
    }
    XlsReportRelease(mpID);
    mpID = 0;
}

void cpShowReadingError(QWidget* screen, const std::exception& e) {
    cpSetSysErrLog(screen, e);
    // The reason may quote pupils' names or the statement: it stays in the error log.
    const auto* dbe = dynamic_cast<const db::DbError*>(&e);
    cfMsgBox(screen, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
             dbe ? QStringLiteral("SQLSTATE ") + dbe->sqlState() : QString());
}

}  // namespace bokla
