#include "printing/labels/PrBarUserRun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <memory>

#include "foundation/CheckDigit.h"
#include "foundation/Logs.h"
#include "foundation/SettingsFile.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "platform/barcode/BarcodeRpt.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

namespace {

void setUpUserBarcode(int b, int userBarcode) {
    BarcodeRptPutUnit(b, 2);
    BarcodeRptPutBarHeight(b, 40.0);
    BarcodeRptPutBarRatio(b, 2.0);
    BarcodeRptPutBarWidth(b, 170.0);
    BarcodeRptPutBlackRatio(b, 100);
    BarcodeRptPutCharGap(b, 0.0);
    BarcodeRptPutCheckChar(b, 1);
    BarcodeRptPutCheckPattern(b, 5);
    BarcodeRptPutDpiX(b, 96);
    BarcodeRptPutDpiY(b, 96);
    BarcodeRptPutFlatHeight(b, 1);
    BarcodeRptPutPoint(b, 8.1);
    BarcodeRptPutStartChar(b, QStringLiteral("a"));
    BarcodeRptPutStopChar(b, QStringLiteral("a"));
    BarcodeRptPutMessage(b, 1);
    BarcodeRptPutQuiet(b, 0.0);
    BarcodeRptPutZoom(b, 50);
    BarcodeRptPutType(b, userBarcode != 0 ? kBarcodeNW7 : kBarcodeCode39);
}

// A bare file name: a stored picture name never leaves the picture folder.
bool bareFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

}  // namespace

TUserLabelLayout cfUserLabelLayout(int layout) {
    TUserLabelLayout l;
    switch (layout) {
    case ulLabel44:
        l.templateFile = QStringLiteral("利用者バーコードラベル44.xls");
        l.sheet = QStringLiteral("利用者バーコードラベル44");
        l.rows = 11;
        l.textSize = 9.0;
        l.pageNoInHeader = true;
        break;
    case ulCard:
        l.templateFile = QStringLiteral("利用者バーコードカード.xls");
        l.sheet = QStringLiteral("利用者バーコードカード");
        l.cols = 2;
        l.rows = 5;
        l.colStep = 22;
        l.rowStep = 19;
        break;
    case ulSheet:
        l.templateFile = QStringLiteral("利用者バーコードシート.xls");
        l.sheet = QStringLiteral("利用者バーコードシート");
        l.cols = 3;
        l.rows = 10;
        break;
    default:
        l.templateFile = QStringLiteral("利用者バーコードラベル36.xls");
        l.sheet = QStringLiteral("利用者バーコードラベル36");
        break;
    }
    return l;
}

QString fMakeCheckDigit(int kind, const QString& userId) {
    switch (kind) {
    case 1: return cfCalcCDMod10(userId, 2, true);
    case 2: return cfCalcCDMod11(userId, 1, false);
    case 3: return cfCalcCDMod11(userId, 2, false);
    case 4: return cfCalcCDMod10W2(userId, true);
    case 5: return QStringLiteral("0");
    default: return QString();
    }
}

void pMakeBarcodeText(const QString& userId, int userBarcode, int digitKind, int digitHifun, QString& printed,
                      QString& bars) {
    // CODE39 carries no check character here
    const int kind = userBarcode == 0 ? 0 : digitKind;
    const int hifun = userBarcode == 0 ? 0 : digitHifun;
    const QString cd = fMakeCheckDigit(kind, userId);
    printed = userId + (hifun == 1 || hifun == 2 ? QStringLiteral("-") : QString()) + cd;
    bars = userId + (hifun == 2 ? QStringLiteral("-") : QString()) + cd;
}

TUserLabelResult fRunUserLabels(QWidget* screen, const TUserLabelJob& job, const TBookLabelTarget& target) {
    TUserLabelResult res;
    auto refuse = [&](const char* kind, const char* code, TMsgDlgType type) {
        res.msgKind = QString::fromLatin1(kind);
        res.msgCode = QString::fromLatin1(code);
        cfMsgBox(screen, res.msgKind, res.msgCode, type, mbOK, QString());
        return res;
    };
    auto fail = [&](const QString& reason) {
        cpSetSysErrLog2(screen, reason);
        res.status = TUserLabelResult::Failed;
        res.places.clear();
        res.msgKind = QStringLiteral("E");
        res.msgCode = QStringLiteral("00001");
        cfMsgBox(screen, res.msgKind, res.msgCode, mtError, mbOK, QString(),
                 QStringLiteral("利用者バーコードの印刷に失敗しました。"));
        return res;
    };
    if (job.recs.isEmpty()) return refuse("I", "00088", mtInformation);
    const TUserLabelLayout lay = cfUserLabelLayout(job.layout);
    const QString folder = cfGetXlsPath();
    if (!QFileInfo(folder).isDir()) return refuse("E", "00012", mtError);
    const QString path = folder + lay.templateFile;
    if (!QFileInfo(path).isFile()) return refuse("E", "00013", mtError);
    const bool card = job.layout == ulCard;
    const bool labels = job.layout == ulLabel36 || job.layout == ulLabel44;
    const int shift = labels && job.pushRow && !job.gradeName && !job.className && !job.attendNo ? -1 : 0;

    // the background is read once; a picture that cannot be loaded leaves the cards plain
    QImage background;
    if (card && !job.cardImage.isEmpty()) {
        if (bareFileName(job.cardImage)) background.load(cfGetImagePath(3) + job.cardImage);
        if (background.isNull())
            cpSetSysErrLog2(screen, QStringLiteral("card picture not loaded: ") + job.cardImage);
    }

    std::unique_ptr<TfWaitMes> ownWait;
    TfWaitMes* wait = cfLabelWaitDialog(screen, ownWait);
    TLabelWaitGuard waitGuard{wait};

    try {
        TLabelReport report(screen);
        const int id = report.id;
        XlsReportPutFileName(id, path);
        XlsReportOptionPutCanvasScale(id, 6);
        XlsReportOptionPutExcelMode(id, 0);
        XlsReportOptionPutProgressDialog(id, 1);
        XlsReportStartFile(id);
        XlsReportPageBegin(id, lay.sheet, QStringLiteral("1"));
        XlsReportPageAttrMargin(id, job.leftMargin, 0, job.topMargin, 0, 0, 0);
        if (lay.pageNoInHeader) XlsReportPageAttrHeader(id, QString(), QString(), QStringLiteral("&P / &N"));
        else XlsReportPageAttrFooter(id, QString(), QStringLiteral("Page &P / &N"), QString());

        TLabelBarcode barcode;
        setUpUserBarcode(barcode.id, job.userBarcode);
        const bool nw7 = job.userBarcode != 0;

        wait->pStart(screen, QStringLiteral("印刷準備中"), true);
        waitGuard.on = true;

        const double size = lay.textSize;
        const double smallBox = card ? 21 : 22;
        // a start beyond the layout's grid would print outside the labels
        int col = std::clamp(job.startCol, 1, lay.cols), row = std::clamp(job.startRow, 1, lay.rows);
        bool pageOpen = false, cancelled = false;
        int page = 0;
        const int n = int(job.recs.size());
        for (int i = 0; i < n; ++i) {
            const TPrBarUserRec& r = job.recs.at(i);
            wait->pSetCount(i + 1, n, QStringLiteral("印刷準備中"));
            if (!pageOpen) {
                XlsReportPageStart(id, 1, 0);
                pageOpen = true;
                ++page;
            }
            const int dx = (col - 1) * lay.colStep, dy = (row - 1) * lay.rowStep;
            TUserLabelPlace place{page, col, row, r.strUserId, QString(), QString()};
            QString bars;
            pMakeBarcodeText(r.strUserId, job.userBarcode, job.digitKind, job.digitHifun, place.printed, bars);

            if (card && !background.isNull()) {
                XlsReportCell(id, QStringLiteral("**img"), dx, dy);
                XlsReportReleasePicture(XlsReportCanvasDraw2(id, background, 0.0, 0.0, 90.8, 54.5, 1, -1, -1));
                res.cardPicture = true;
            }
            // NW-7 has no letters: such a number gets its texts without bars
            if (nw7 && r.strUserId.toUpper() != r.strUserId.toLower()) {
                res.noBars << r.strUserId;
            } else {
                const QByteArray pic = BarcodeRptGetEnhMetaFileI(barcode.id, bars);
                if (pic.isEmpty()) {
                    cpSetSysErrLog2(screen, QStringLiteral("barcode of %1 not drawn: %2")
                                                .arg(bars, BarcodeRptLastError(barcode.id)));
                    res.noBars << r.strUserId;
                } else {
                    XlsReportCell(id, QStringLiteral("**BarCode"), dx, dy);
                    const int ref = card ? XlsReportCanvasDraw2(id, pic, 0.0, 0.1, 38.5, 11.5, 0, -1, -1)
                                         : XlsReportCanvasDraw2(id, pic, 0.0, 2.0, 45.5, 5.3, 0, -1, -1);
                    XlsReportReleasePicture(ref);
                    place.bars = bars;
                }
            }
            // a text that cannot be written is left out of this label; the run goes on
            auto text = [&](const char* marker, int rowShift, double width, double box, const QString& value) {
                try {
                    XlsReportCell(id, QString::fromUtf8(marker), dx, dy + rowShift);
                    XlsReportCanvasTextRect(id, 0.0, 0.0, width, 5.75, int(box), 1, 0, -1);
                    XlsReportCanvasTextOut2W(id, value, 0, size, -1, -1, -1);
                } catch (const std::exception& e) {
                    cpSetSysErrLog(screen, e);
                }
            };
            text("**利用者番号", 0, 38.5, 22, place.printed);
            if (job.userName) text("**利用者名", shift, 38.5, smallBox, r.strUserName);
            if (job.userNameYomi) text("**利用者名よみ", shift, 38.5, smallBox, r.strUserNameYomi);
            if (card && job.barname) text("**学校名", 0, 77.0, 22, job.barName);
            QString klass;
            if (job.gradeName) klass += r.strGradeName;
            if (job.className) klass += r.strClassName;
            if (job.attendNo) klass += r.strAttendNo;
            if (!klass.isEmpty()) text("**年組番", 0, 38.5, smallBox, klass);
            res.places << place;

            bool pageEnded = false;
            if (job.breakPerClass && i < n - 1) {
                const TPrBarUserRec& next = job.recs.at(i + 1);
                if (next.intGradeId != r.intGradeId || next.intClassId != r.intClassId) {
                    XlsReportPageNext(id, 1);
                    pageOpen = false;
                    pageEnded = true;
                    col = row = 1;
                }
            }
            if (i < n - 1 && !pageEnded) {
                if (++col > lay.cols) {
                    col = 1;
                    if (++row > lay.rows) {
                        row = 1;
                        XlsReportPageNext(id, 1);
                        pageOpen = false;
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
            res.status = TUserLabelResult::Cancelled;
            res.places.clear();
            return res;
        }
        XlsReportOptionPutViewCaption(id, lay.sheet);
        QString reason;
        if (!fOutLabelReport(id, target, reason)) return fail(reason);
        report.done = true;
        res.status = TUserLabelResult::Printed;
        return res;
    } catch (const std::exception& e) {
        waitGuard.on = false;
        wait->pEnd();
        return fail(QStringLiteral("user label run: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace bokla
