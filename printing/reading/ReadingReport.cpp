/*
 * Runs a statistics report from its template and holds small helpers the reading screens share.
 * The run hands cpRunReport two steps: one opens the report and sets its options, the other calls
 * the screen's fill function and passes on how it ended. The remaining helpers write cells, read
 * the library's privacy level, format numbers, set up input fields and report errors.
 */
#include "printing/reading/ReadingReport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ReportFrame.h"
#include "foundation/Session.h"
#include "foundation/db/Query.h"
#include "foundation/WaitMes.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/DbError.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

void cpRunReadingReport(QWidget* screen, int& mpID, const TReadingReport& r,
                        const std::function<bool(int, const TStatStep&)>& fill) {
    // Spelling out the std::function type selects the overload that takes TReportEnd. The wrapper
    // holds fill by reference, so it may be called only until this function returns.
    cpRunReadingReport(screen, mpID, r,
                       std::function<TReportEnd(int, const TStatStep&)>([&fill](int id, const TStatStep& step) {
                           return fill(id, step) ? TReportEnd::Done : TReportEnd::Cancelled;
                       }));
}

void cpRunReadingReport(QWidget* screen, int& mpID, const TReadingReport& r,
                        const std::function<TReportEnd(int, const TStatStep&)>& fill) {
    // The order matters: the report is created before mpID is used, the template is named before
    // the file is started, and the page begins after that.
    const auto open = [&] {
        XlsReportCreate(screen, mpID);
        XlsReportPutFileName(mpID, r.templatePath);
        if (r.canvasScale > 0) XlsReportOptionPutCanvasScale(mpID, r.canvasScale);
        XlsReportOptionPutExcelMode(mpID, 0);
        XlsReportOptionPutProgressDialog(mpID, 1);
        XlsReportOptionPutViewCaption(mpID, r.caption);
        XlsReportStartFile(mpID);
        if (r.hideSaveButton) XlsReportOptionPutViewSaveButtonHide(mpID, 1);
        if (!r.sheet.isEmpty()) XlsReportPageBegin(mpID, r.sheet, QStringLiteral("1"));
        XlsReportOptionPutSaveName(mpID, r.saveName);
    };
    cpRunReport(screen, mpID, open, QStringLiteral("印刷準備中"), [&](int id, const TStatStep& step) {
        const TReportEnd end = fill(id, step);
        // Closes the page begun while opening, also after a cancel. With an empty sheet name
        // neither call is made and fill handles its own pages.
        if (!r.sheet.isEmpty()) XlsReportPageEnd(id);
        return end;
    });
}

QString cfFieldText(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

void cpPutCellText(int id, const QString& marker, int dx, int dy, const QString& value) {
    XlsReportCell(id, marker, dx, dy);
    XlsReportPutValueStringW2(id, value);
}

void cpPutCellNumber(int id, const QString& marker, int dx, int dy, double value) {
    XlsReportCell(id, marker, dx, dy);
    XlsReportPutValueDouble(id, value);
}

int cfLibraryPrivLevel() {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select smallint_3 from m_library_yobi where id = :lib"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    // A missing row and a NULL both read as 0, the level without restriction.
    return q->eof() || q->isNull(QStringLiteral("smallint_3")) ? 0 : q->i32(QStringLiteral("smallint_3"));
}

// The operator's right is tested first, so without it the database is not asked.
bool cfPersonalHistoryShown() { return TfReportFrame::cfPrivChk() && cfLibraryPrivLevel() < 4; }

QString cfGrouped(int n) {
    QString d = QString::number(qAbs(n));
    // Commas go in from the right so that the positions still to come stay valid: "1234567"
    // becomes "1234,567", then "1,234,567". With three digits i starts at 0 and nothing is
    // inserted.
    for (int i = d.size() - 3; i > 0; i -= 3) d.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + d : d;
}

QLineEdit* cfStatCountEdit(QLineEdit* e) {
    e->setMaxLength(3);
    e->setAlignment(Qt::AlignRight);
    // Setting the text fires this signal again; the second pass finds nothing to change and ends.
    // A single "0" stays, "00" becomes "0" and an emptied field stays empty.
    QObject::connect(e, &QLineEdit::textChanged, e, [e](const QString& t) {
        QString d;
        for (QChar ch : t)
            if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) d += ch;
        if (d.size() >= 2) d = QString::number(d.toInt());
        if (d != t) e->setText(d);
    });
    return e;
}

TTabStrip::TTabStrip(QWidget* parent, const QString& text, std::function<void()> onClick)
    : QLabel(text, parent), mClick(std::move(onClick)) {
    setAlignment(Qt::AlignCenter);
}

void TTabStrip::mousePressEvent(QMouseEvent*) {
    // Any mouse button counts as a click, and an empty function is skipped.
    if (mClick) mClick();
}

void cpShowReadingError(QWidget* screen, const std::exception& e) {
    cpSetSysErrLog(screen, e);
    // The reason may quote pupils' names or the statement: it stays in the error log.
    const auto* dbe = dynamic_cast<const db::DbError*>(&e);
    cfMsgBox(screen, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
             dbe ? QStringLiteral("SQLSTATE ") + dbe->sqlState() : QString());
}

}  // namespace bokla
