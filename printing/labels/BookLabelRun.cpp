#include "printing/labels/BookLabelRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QVariant>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "platform/barcode/BarcodeRpt.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/labels/PrBarLocal.h"

namespace bokla {

namespace {

// The band until the library chooses colours: white on black (the palette's 2 and 1).
constexpr int kBandDefaultBack = 1;
constexpr int kBandDefaultFore = 2;

void setUpBarcode(int b, int bookBarcode) {
    BarcodeRptPutUnit(b, 2);
    BarcodeRptPutStartChar(b, QStringLiteral("a"));
    BarcodeRptPutStopChar(b, QStringLiteral("a"));
    BarcodeRptPutPoint(b, 8.1);
    BarcodeRptPutBarHeight(b, 40.0);
    BarcodeRptPutBarWidth(b, 170.0);
    BarcodeRptPutBarRatio(b, 2.0);
    BarcodeRptPutCharGap(b, 0.0);
    BarcodeRptPutCheckChar(b, 1);
    BarcodeRptPutCheckPattern(b, 5);
    BarcodeRptPutMessage(b, 1);
    BarcodeRptPutQuiet(b, 0.0);
    BarcodeRptPutFlatHeight(b, 1);
    BarcodeRptPutBlackRatio(b, 100);
    BarcodeRptPutDpiX(b, 96);
    BarcodeRptPutDpiY(b, 96);
    BarcodeRptPutZoom(b, 160);
    BarcodeRptPutType(b, bookBarcode == 1 ? kBarcodeNW7 : kBarcodeCode39);
}

// A geometry cell of the template: its whole number, the fall-back for other text, or the
// paper's own value when the cell is empty.
int geometryCell(int id, const char* cell, int paperValue, int fallback) {
    XlsReportCell(id, QString::fromLatin1(cell), 0, 0);
    QVariant v = QString();
    if (!XlsReportGetValue(id, v) || v.isNull()) return paperValue;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    if (!ok && v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (d == double(qint64(d))) return int(d);
    }
    return ok ? n : fallback;
}

// A marker the template may leave out: true when writing to it works.
bool probeMarker(int id, const char* marker) {
    try {
        XlsReportCell(id, QString::fromLatin1(marker), 0, 0);
        XlsReportPutValueString(id, QStringLiteral(" "));
        return true;
    } catch (const XlsReportError&) {
        return false;
    }
}

QString lookUp(const QString& sql, const QString& accn) {
    QueryPtr q = cfMkQuery();
    q->setSql(sql);
    q->bind(QStringLiteral("accn"), accn);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    return q->eof() ? QString() : q->str(QStringLiteral("v")).trimmed();
}

}  // namespace

TfWaitMes* cfLabelWaitDialog(QWidget* screen, std::unique_ptr<TfWaitMes>& own) {
    TfWaitMes* wait = fWaitMes;
    if (!wait && screen) {
        wait = screen->findChild<TfWaitMes*>(QStringLiteral("fWaitMes"));
        if (!wait) wait = new TfWaitMes(screen);
    }
    if (!wait) {
        own = std::make_unique<TfWaitMes>();
        wait = own.get();
    }
    return wait;
}

TLabelWaitGuard::~TLabelWaitGuard() {
    if (on) w->pEnd();
}

bool fOutLabelReport(int id, const TBookLabelTarget& target, QString& reason) {
    if (target.printer) {
        const xls::Workbook* wb = XlsReportWorkbook(id);
        target.printer->setFullPage(true);
        if (!wb || !xls::renderPages(*target.printer, *wb)) {
            reason = QStringLiteral("the printer refused the labels");
            return false;
        }
    } else if (!target.pdfPath.isEmpty()) {
        if (!XlsReportOutFile(id, target.pdfPath)) {
            reason = QStringLiteral("labels not written to ") + target.pdfPath;
            return false;
        }
    } else {
        XlsReportOutPreView(id, target.left, target.top, target.width, target.height);
    }
    return true;
}

TBookLabelLayout cfBookLabelLayout(int paper, int image) {
    TBookLabelLayout l;
    switch (paper) {
    case 3: l.templateFile = QStringLiteral("蔵書バーコードキハラ６０６９０－６.xls"); break;
    case 4:
        l.templateFile = QStringLiteral("蔵書バーコードAONE44.xls");
        l.rows = 11;
        l.pageRows = 79;
        break;
    case 5:
        l.templateFile = QStringLiteral("蔵書バーコードLDW21QGF.xls");
        l.cols = 3;
        l.rows = 7;
        l.rowStep = 8;
        l.pageRows = 56;
        break;
    default: l.templateFile = QStringLiteral("蔵書バーコード.xls"); break;
    }
    if (paper == 5) {
        l.sheet = QStringLiteral("蔵書バーコードVLT");
    } else {
        switch (image) {
        case 0: l.sheet = QStringLiteral("蔵書バーコードV5"); break;
        case 1: l.sheet = QStringLiteral("蔵書バーコードV5"); break;
        case 2: l.sheet = QStringLiteral("蔵書バーコードTamsel"); break;
        default: l.sheet = QStringLiteral("蔵書バーコードVarnok"); break;
        }
    }
    switch (image) {
    case 0: l.nameSize = 10.0; break;
    case 1: l.nameSize = 9.0; break;
    case 2:
        l.nameSize = 9.0;
        l.picY = 1.9;
        l.heightScale = 0.55;
        break;
    case 3:
        l.nameSize = 11.0;
        l.heightScale = 0.8;
        break;
    case 4:
        l.nameSize = 11.0;
        l.widthScale = 1.2;
        break;
    default: l.nameSize = 11.0; l.heightScale = 0.8; break;
    }
    return l;
}

int fGetLeftMargin(int itemindex) { return -32 * itemindex; }

double fGetTopMargin(int itemindex) { return 0.75 * itemindex; }

QString pGetAskMarc_Str(const QString& accn) {
    return lookUp(QStringLiteral("select askmarc_str as v from book_local where accn = :accn and lib_id = :lib"), accn);
}

QString pGetN_Title(const QString& accn) {
    return lookUp(QStringLiteral("select b.title1 as v from book_local l join book b on b.book_id = l.book_id"
                                 " where l.accn = :accn and l.lib_id = :lib"),
                  accn);
}

TBookLabelResult fRunBookLabels(QWidget* screen, const TBookLabelJob& job, const TBookLabelTarget& target) {
    TBookLabelResult res;
    auto refuse = [&](const char* kind, const char* code, TMsgDlgType type) {
        res.msgKind = QString::fromLatin1(kind);
        res.msgCode = QString::fromLatin1(code);
        cfMsgBox(screen, res.msgKind, res.msgCode, type, mbOK, QString());
        return res;
    };
    // the reason is in the error log; the librarian is told the labels were not printed
    auto fail = [&](const QString& reason) {
        cpSetSysErrLog2(screen, reason);
        res.status = TBookLabelResult::Failed;
        res.places.clear();
        res.msgKind = QStringLiteral("E");
        res.msgCode = QStringLiteral("00001");
        cfMsgBox(screen, res.msgKind, res.msgCode, mtError, mbOK, QString(),
                 QStringLiteral("ラベルの印刷に失敗しました。"));
        return res;
    };
    if (job.ranges.isEmpty() || job.accns.isEmpty()) return refuse("I", "00088", mtInformation);
    TBookLabelLayout lay = cfBookLabelLayout(job.paper, job.image);
    const QString folder = cfGetXlsPath();
    if (!QFileInfo(folder).isDir()) return refuse("E", "00012", mtError);
    const QString path = folder + lay.templateFile;
    if (!QFileInfo(path).isFile()) return refuse("E", "00013", mtError);

    std::unique_ptr<TfWaitMes> ownWait;
    TfWaitMes* wait = cfLabelWaitDialog(screen, ownWait);
    TLabelWaitGuard waitGuard{wait};

    try {
        TLabelReport report(screen);
        const int id = report.id;
        XlsReportPutFileName(id, path);
        XlsReportOptionPutCanvasScale(id, 6);
        XlsReportOptionPutExcelMode(id, 0);
        XlsReportStartFile(id);
        XlsReportPageBegin(id, lay.sheet, QStringLiteral("1"));
        XlsReportPageAttrMargin(id, job.leftMargin, 0, job.topMargin, 0, 0, 0);
        XlsReportCell(id, QStringLiteral("A"), 0, 0);
        XlsReportPutColWidth2(id, fGetLeftMargin(job.leftQuarter));
        XlsReportCell(id, QStringLiteral("1"), 0, 0);
        XlsReportPutRowHeight(id, fGetTopMargin(job.topQuarter));
        if (job.paper == 4) XlsReportPageAttrHeader(id, QString(), QString(), QStringLiteral("&P / &N"));
        else XlsReportPageAttrFooter(id, QString(), QStringLiteral("Page &P / &N"), QString());
        XlsReportOptionPutViewSaveButtonHide(id, 1);

        TLabelBarcode barcode;
        setUpBarcode(barcode.id, job.bookBarcode);

        wait->pStart(screen, QStringLiteral("印刷準備中"), true);
        waitGuard.on = true;

        const bool nw7 = job.bookBarcode == 1;
        const int kind = nw7 ? job.digitKind : 0;
        const int hifun = nw7 ? job.digitHifun : 0;
        bool askMarcLine = false, titleLine = false;
        bool pageOpen = false, firstPage = true, cancelled = false;
        int col = std::max(1, job.startCol), row = std::max(1, job.startRow);
        int page = 0;
        const int n = int(job.accns.size());
        for (int i = 0; i < n; ++i) {
            const QString& accn = job.accns.at(i);
            wait->pSetCount(i + 1, n, QStringLiteral("印刷準備中"));
            if (!pageOpen) {
                XlsReportPageStart(id, 1, lay.pageRows);
                pageOpen = true;
                ++page;
                if (firstPage) {
                    lay.cols = geometryCell(id, "B2", lay.cols, 4);
                    lay.rows = geometryCell(id, "B3", lay.rows, 9);
                    lay.colStep = geometryCell(id, "B4", lay.colStep, 4);
                    lay.rowStep = geometryCell(id, "B5", lay.rowStep, 7);
                    lay.picWidth = geometryCell(id, "B6", int(std::lround(lay.picWidth * 10)), 455) / 10.0;
                    lay.picHeight = geometryCell(id, "B7", int(std::lround(lay.picHeight * 10)), 106) / 10.0;
                    lay.cols = std::max(1, lay.cols);
                    lay.rows = std::max(1, lay.rows);
                    // a start beyond the sheet's grid would print outside the labels
                    col = std::min(col, lay.cols);
                    row = std::min(row, lay.rows);
                    askMarcLine = probeMarker(id, "**AskMarc_Str");
                    titleLine = probeMarker(id, "**NTitle");
                } else {
                    // each page block is a fresh copy: its spacer row takes the quarter too
                    XlsReportCell(id, QStringLiteral("1"), 0, 0);
                    XlsReportPutRowHeight(id, fGetTopMargin(job.topQuarter));
                }
                for (const char* c : {"B2", "B3", "B4", "B5", "B6", "B7"}) {
                    XlsReportCell(id, QString::fromLatin1(c), 0, 0);
                    XlsReportPutValueString(id, QString());
                }
            }
            const int dx = (col - 1) * lay.colStep, dy = (row - 1) * lay.rowStep;
            TBookLabelPlace place{page, col, row, accn, QString(), QString()};
            place.printed = fMakeBookCheckDigit(accn, 0, job.accnSize, job.bookBarcode, kind, hifun);
            const QString bars = fMakeBookCheckDigit(accn, 1, job.accnSize, job.bookBarcode, kind, hifun);
            // NW-7 has no letters: such a number gets its text without bars
            const bool drawBars = !nw7 || accn.toUpper() == accn.toLower();

            XlsReportCell(id, QStringLiteral("**LibName"), dx, dy);
            XlsReportAttrPutFontPoint(id, lay.nameSize);
            // each label paints its own band, so the places a run leaves free stay blank
            XlsReportAttrPutFontColor(id, job.foreColorId != -1 ? job.foreColor : kBandDefaultFore);
            XlsReportAttrPutBackColor(id, job.backColorId != -1 ? job.backColor : kBandDefaultBack);
            XlsReportPutValueStringW2(id, job.libName);

            if (drawBars) {
                const QByteArray pic = BarcodeRptGetEnhMetaFileI(barcode.id, bars);
                if (pic.isEmpty()) {
                    cpSetSysErrLog2(screen, QStringLiteral("barcode of %1 not drawn: %2")
                                                .arg(bars, BarcodeRptLastError(barcode.id)));
                } else {
                    XlsReportCell(id, QStringLiteral("**BarCode"), dx, dy);
                    const int ref = XlsReportCanvasDraw2(id, pic, 0.0, lay.picY, lay.picWidth * lay.widthScale,
                                                         lay.picHeight * lay.heightScale, 0, -1, -1);
                    XlsReportReleasePicture(ref);
                    place.bars = bars;
                }
            }
            XlsReportCell(id, QStringLiteral("**Code"), dx, dy);
            XlsReportPutValueStringW2(id, place.printed);

            auto optional = [&](const char* marker, const std::function<QString()>& value) {
                try {
                    const QString v = value();
                    XlsReportCell(id, QString::fromLatin1(marker), dx, dy);
                    XlsReportPutValueStringW2(id, v);
                } catch (const std::exception& e) {
                    cpSetSysErrLog(screen, e);  // the line is left out of this label
                }
            };
            if (askMarcLine) optional("**AskMarc_Str", [&] { return pGetAskMarc_Str(accn); });
            if (titleLine) optional("**NTitle", [&] { return pGetN_Title(accn); });
            if (job.image == 4 && !job.outDate.isEmpty()) optional("**OutDate", [&] { return job.outDate; });
            res.places << place;

            if (i < n - 1) {
                if (++col > lay.cols) {
                    col = 1;
                    if (++row > lay.rows) {
                        row = 1;
                        XlsReportPageNext(id, 1);
                        pageOpen = false;
                        firstPage = false;
                    }
                }
            }
            QCoreApplication::processEvents();
            if (!wait->LoopFlg) {
                cancelled = true;
                break;
            }
        }
        XlsReportPageEnd(id);
        wait->pEnd();
        waitGuard.on = false;
        res.pages = page;
        if (cancelled) {
            res.status = TBookLabelResult::Cancelled;
            res.places.clear();
            return res;
        }
        XlsReportOptionPutViewCaption(id, QStringLiteral("蔵書バーコード"));
        QString reason;
        if (!fOutLabelReport(id, target, reason)) return fail(reason);
        report.done = true;
        res.status = TBookLabelResult::Printed;
        return res;
    } catch (const std::exception& e) {
        waitGuard.on = false;
        wait->pEnd();
        return fail(QStringLiteral("label run: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace bokla
