/*
 * Prints book barcode labels by filling marked cells of a spreadsheet template. fRunBookLabels
 * builds a painter for the job and describes the sheet from the layout of the paper and print
 * image; the label runner then calls the painter for the set-up, for each page start and for each
 * label. On page 1 the template may replace the layout's grid and picture size, so pLabel relies
 * on pPageStart having run. Each painted label adds its cell, text and bar data to the places of
 * the result.
 */
#include "printing/labels/BookLabelRun.h"

#include <QVariant>
#include <cmath>
#include <functional>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Query.h"
#include "platform/barcode/BarcodeRpt.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/labels/PrBarLocal.h"

namespace bokla {

namespace {

// The band until the library chooses colours: white on black (the palette's 2 and 1).
constexpr int kBandDefaultBack = 1;
constexpr int kBandDefaultFore = 2;

// A geometry cell of the template: its whole number, the fall-back for other text, or the
// paper's own value when the cell is empty.
int geometryCell(int id, const char* cell, int paperValue, int fallback) {
    XlsReportCell(id, QString::fromLatin1(cell), 0, 0);
    QVariant v = QString();
    // A failed read keeps the paper's own value, like an empty cell.
    if (!XlsReportGetValue(id, v) || v.isNull()) return paperValue;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    if (!ok && v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // Takes a whole number whose text form is no plain integer, such as 1e+06. A fraction such
        // as 4.5 fails this test and gives the fall-back.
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
        // Only the report's own error counts as a missing marker; another exception passes on to
        // the caller.
        return false;
    }
}

// The SQL has to name its result column v and take :accn and :lib, as those names are fixed here.
// Only the first row is read, and no row gives an empty string.
QString lookUp(const QString& sql, const QString& accn) {
    QueryPtr q = cfMkQuery();
    q->setSql(sql);
    q->bind(QStringLiteral("accn"), accn);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    return q->eof() ? QString() : q->str(QStringLiteral("v")).trimmed();
}

}  // namespace

TLabelBarcode::TLabelBarcode(bool nw7, int zoom) {
    // Creation comes first because it fills id, which the settings below address.
    BarcodeRptCreate(0, id);
    BarcodeRptPutUnit(id, 2);
    BarcodeRptPutStartChar(id, QStringLiteral("a"));
    BarcodeRptPutStopChar(id, QStringLiteral("a"));
    BarcodeRptPutPoint(id, 8.1);
    BarcodeRptPutBarHeight(id, 40.0);
    BarcodeRptPutBarWidth(id, 170.0);
    BarcodeRptPutBarRatio(id, 2.0);
    BarcodeRptPutCharGap(id, 0.0);
    BarcodeRptPutCheckChar(id, 1);
    BarcodeRptPutCheckPattern(id, 5);
    BarcodeRptPutMessage(id, 1);
    BarcodeRptPutQuiet(id, 0.0);
    BarcodeRptPutFlatHeight(id, 1);
    BarcodeRptPutBlackRatio(id, 100);
    BarcodeRptPutDpiX(id, 96);
    BarcodeRptPutDpiY(id, 96);
    BarcodeRptPutZoom(id, zoom);
    BarcodeRptPutType(id, nw7 ? kBarcodeNW7 : kBarcodeCode39);
}

// Starts from the defaults of TBookLabelLayout and sets only what differs. The paper decides the
// template and the grid; the image decides the name size, the scaling and, except on paper 5, the
// sheet.
TBookLabelLayout cfBookLabelLayout(int paper, int image) {
    TBookLabelLayout l;
    switch (paper) {
    case 3:
        l.templateFile = QStringLiteral("蔵書バーコードキハラ６０６９０－６.xls");
        break;
    case 4:
        l.templateFile = QStringLiteral("蔵書バーコードAONE44.xls");
        l.rows = 11;
        // Eleven label rows at the default step of 7 take 77 of these 79 sheet rows.
        l.pageRows = 79;
        break;
    case 5:
        l.templateFile = QStringLiteral("蔵書バーコードLDW21QGF.xls");
        l.cols = 3;
        l.rows = 7;
        l.rowStep = 8;
        // Seven label rows of 8 sheet rows each fill the 56 exactly.
        l.pageRows = 56;
        break;
    default:
        l.templateFile = QStringLiteral("蔵書バーコード.xls");
        break;
    }
    // Paper 5 has one sheet for every image, yet the image still sets the sizes further down.
    if (paper == 5) {
        l.sheet = QStringLiteral("蔵書バーコードVLT");
    } else {
        switch (image) {
        case 0:
            l.sheet = QStringLiteral("蔵書バーコードV5");
            break;
        case 1:
            l.sheet = QStringLiteral("蔵書バーコードV5");
            break;
        case 2:
            l.sheet = QStringLiteral("蔵書バーコードTamsel");
            break;
        default:
            l.sheet = QStringLiteral("蔵書バーコードVarnok");
            break;
        }
    }
    switch (image) {
    case 0:
        l.nameSize = 10.0;
        break;
    case 1:
        l.nameSize = 9.0;
        break;
    case 2:
        l.nameSize = 9.0;
        l.picY = 1.9;
        // With the default height the bars become 10.6 * 0.55 = 5.83 mm high, and picY moves from
        // 1.0 to 1.9.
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
    default:
        l.nameSize = 11.0;
        l.heightScale = 0.8;
        break;
    }
    return l;
}

// Each quarter step is 32 units, passed as a negative number: index 3 gives -96.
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

namespace {

// The book labels on the sheet: band, bars, printed number and the template's optional lines.
class TBookLabelPainter : public TLabelSheetPainter {
public:
    // The job and the result are kept by reference, so both must outlive the painter.
    TBookLabelPainter(QWidget* screen, const TBookLabelJob& job, TBookLabelResult& res)
        : mScreen(screen), mJob(job), mRes(res), mLay(cfBookLabelLayout(job.paper, job.image)) {}

    void pSetUp(int id) override {
        // Column A and row 1 are spacers for the quarter millimetres; the whole millimetres reach
        // the page margins through the sheet's spec.
        XlsReportCell(id, QStringLiteral("A"), 0, 0);
        XlsReportPutColWidth2(id, fGetLeftMargin(mJob.leftQuarter));
        XlsReportCell(id, QStringLiteral("1"), 0, 0);
        XlsReportPutRowHeight(id, fGetTopMargin(mJob.topQuarter));
    }

    void pPageStart(int id, int page, int& cols, int& rows) override {
        // The grid is read once, before the cells holding it are emptied below. Later pages use
        // the values kept in mLay, and cols and rows are handed back on page 1 only.
        if (page == 1) {
            mLay.cols = geometryCell(id, "B2", mLay.cols, 4);
            mLay.rows = geometryCell(id, "B3", mLay.rows, 9);
            mLay.colStep = geometryCell(id, "B4", mLay.colStep, 4);
            mLay.rowStep = geometryCell(id, "B5", mLay.rowStep, 7);
            // The template holds picture sizes in tenths of a millimetre, so 455 means 45.5 mm.
            // The paper's value is rounded to the same unit, because a plain cast would cut a
            // product that falls just under the whole number.
            mLay.picWidth = geometryCell(id, "B6", int(std::lround(mLay.picWidth * 10)), 455) / 10.0;
            mLay.picHeight = geometryCell(id, "B7", int(std::lround(mLay.picHeight * 10)), 106) / 10.0;
            cols = mLay.cols;
            rows = mLay.rows;
            // Probed once per run, so a template without the line does not cost a failed write and
            // a log entry for each label.
            mAskMarcLine = probeMarker(id, "**AskMarc_Str");
            mTitleLine = probeMarker(id, "**NTitle");
        } else {
            // each page block is a fresh copy: its spacer row takes the quarter too
            XlsReportCell(id, QStringLiteral("1"), 0, 0);
            XlsReportPutRowHeight(id, fGetTopMargin(mJob.topQuarter));
        }
        // Emptied so that the settings do not print among the labels. Every page needs this, since
        // its block is copied afresh with the numbers in it.
        for (const char* c : {"B2", "B3", "B4", "B5", "B6", "B7"}) {
            XlsReportCell(id, QString::fromLatin1(c), 0, 0);
            XlsReportPutValueString(id, QString());
        }
    }

    void pLabel(int id, int index, const TLabelCell& cell) override {
        const bool nw7 = mJob.bookBarcode == 1;
        // The check digit settings belong to NW-7; for CODE39 both go in as 0.
        const int kind = nw7 ? mJob.digitKind : 0;
        const int hifun = nw7 ? mJob.digitHifun : 0;
        const QString& accn = mJob.accns.at(index);
        // Cells count from 1 and offsets from the template's first label: column 3, row 2 with
        // steps 4 and 7 gives dx = 8 and dy = 7.
        const int dx = (cell.col - 1) * mLay.colStep, dy = (cell.row - 1) * mLay.rowStep;
        TBookLabelPlace place;
        static_cast<TLabelCell&>(place) = cell;
        place.accn = accn;
        // The second argument selects the form of the number: 0 for the text under the bars, 1 for
        // the data of the bars.
        place.printed = fMakeBookCheckDigit(accn, 0, mJob.accnSize, mJob.bookBarcode, kind, hifun);
        const QString bars = fMakeBookCheckDigit(accn, 1, mJob.accnSize, mJob.bookBarcode, kind, hifun);
        // NW-7 has no letters: such a number gets its text without bars
        const bool drawBars = !nw7 || accn.toUpper() == accn.toLower();

        XlsReportCell(id, QStringLiteral("**LibName"), dx, dy);
        XlsReportAttrPutFontPoint(id, mLay.nameSize);
        // each label paints its own band, so the places a run leaves free stay blank
        XlsReportAttrPutFontColor(id, mJob.foreColorId != -1 ? mJob.foreColor : kBandDefaultFore);
        XlsReportAttrPutBackColor(id, mJob.backColorId != -1 ? mJob.backColor : kBandDefaultBack);
        XlsReportPutValueStringW2(id, mJob.libName);

        if (drawBars) {
            const QByteArray pic = BarcodeRptGetEnhMetaFileI(mBarcode.id, bars);
            // A barcode that cannot be drawn does not stop the label: the failure is logged, the
            // number is still printed, and place.bars stays empty to show it.
            if (pic.isEmpty()) {
                cpSetSysErrLog2(
                    mScreen, QStringLiteral("barcode of %1 not drawn: %2").arg(bars, BarcodeRptLastError(mBarcode.id)));
            } else {
                XlsReportCell(id, QStringLiteral("**BarCode"), dx, dy);
                const int ref = XlsReportCanvasDraw2(id, pic, 0.0, mLay.picY, mLay.picWidth * mLay.widthScale,
                                                     mLay.picHeight * mLay.heightScale, 0, -1, -1);
                XlsReportReleasePicture(ref);
                place.bars = bars;
            }
        }
        XlsReportCell(id, QStringLiteral("**Code"), dx, dy);
        XlsReportPutValueStringW2(id, place.printed);

        // Fetches the value before selecting the cell, and keeps a failure to this one line, so a
        // failed lookup does not end the run.
        auto optional = [&](const char* marker, const std::function<QString()>& value) {
            try {
                const QString v = value();
                XlsReportCell(id, QString::fromLatin1(marker), dx, dy);
                XlsReportPutValueStringW2(id, v);
            } catch (const std::exception& e) {
                cpSetSysErrLog(mScreen, e);  // the line is left out of this label
            }
        };
        if (mAskMarcLine) optional("**AskMarc_Str", [&] { return pGetAskMarc_Str(accn); });
        if (mTitleLine) optional("**NTitle", [&] { return pGetN_Title(accn); });
        if (mJob.image == 4 && !mJob.outDate.isEmpty()) optional("**OutDate", [&] { return mJob.outDate; });
        // Added last, so a label whose painting throws is missing from the places.
        mRes.places << place;
    }

    const TBookLabelLayout& layout() const { return mLay; }

private:
    QWidget* mScreen;
    const TBookLabelJob& mJob;
    TBookLabelResult& mRes;
    TBookLabelLayout mLay;
    // Reads mJob, so it has to stay declared after it: members are initialised in the order of
    // declaration.
    TLabelBarcode mBarcode{mJob.bookBarcode == 1, 160};
    bool mAskMarcLine = false, mTitleLine = false;
};

}  // namespace

TBookLabelResult fRunBookLabels(QWidget* screen, const TBookLabelJob& job, const TBookLabelTarget& target) {
    TBookLabelResult res;
    TBookLabelPainter painter(screen, job, res);
    // Refers to the layout before the template is read, so the spec carries the paper's own grid
    // until pPageStart replaces it on page 1.
    const TBookLabelLayout& lay = painter.layout();
    TLabelSheetSpec spec{lay.templateFile,
                         lay.sheet,
                         QStringLiteral("蔵書バーコード"),
                         QStringLiteral("ラベルの印刷に失敗しました。"),
                         QStringLiteral("label run"),
                         lay.cols,
                         lay.rows,
                         lay.pageRows};
    spec.pStartAt(job.startCol, job.startRow, job.leftMargin, job.topMargin);
    spec.hideSaveButton = true;
    spec.pageNoInHeader = job.paper == 4;
    // Without ranges the count is 0, even if accns has entries.
    return cfRunLabelsInto(res, screen, spec, job.ranges.isEmpty() ? 0 : int(job.accns.size()), painter, target);
}

}  // namespace bokla
