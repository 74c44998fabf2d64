/*
 * Turns a print list of users into barcode labels, cards or sheet cells. fRunUserLabels picks the
 * layout, loads the card background and describes the sheet; cfRunLabelsInto then gets the painter
 * and the record count. The painter draws one user per pLabel call, taking the number and bar data
 * from pMakeBarcodeText, and notes the outcome in the result that the run returns. Job, layout,
 * background and result are shared by reference, so they must outlive the painter.
 */
#include "printing/labels/PrBarUserRun.h"

#include <QFileInfo>
#include <QImage>

#include "foundation/CheckDigit.h"
#include "foundation/Logs.h"
#include "foundation/SettingsFile.h"
#include "foundation/MsgBox.h"
#include "platform/barcode/BarcodeRpt.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

namespace {

// A bare file name: a stored picture name never leaves the picture folder.
bool bareFileName(const QString& name) {
    // "." and ".." contain no separator and need their own test. An empty name fails as well.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

}  // namespace

// The steps count template cells between neighbouring labels, not millimetres.
TUserLabelLayout cfUserLabelLayout(int layout) {
    // file, sheet, columns, rows, column and row steps, text size, page number in the header
    static const TUserLabelLayout layouts[4] = {
        {QStringLiteral("利用者バーコードラベル36.xls"), QStringLiteral("利用者バーコードラベル36"), 4, 9, 4, 8, 11.0,
         false},
        {QStringLiteral("利用者バーコードラベル44.xls"), QStringLiteral("利用者バーコードラベル44"), 4, 11, 4, 8, 9.0,
         true},
        {QStringLiteral("利用者バーコードカード.xls"), QStringLiteral("利用者バーコードカード"), 2, 5, 22, 19, 11.0,
         false},
        {QStringLiteral("利用者バーコードシート.xls"), QStringLiteral("利用者バーコードシート"), 3, 10, 4, 8, 11.0,
         false},
    };
    // Layout 0 and values outside the enum, such as -1 or 7, take the 36-label entry, so the index
    // stays inside the table.
    return layouts[layout >= ulLabel44 && layout <= ulSheet ? layout : ulLabel36];
}

// Kinds 1 to 4 calculate from the id, kind 5 gives a fixed "0", and other kinds give an empty
// string that can be appended without effect.
QString fMakeCheckDigit(int kind, const QString& userId) {
    switch (kind) {
    case 1:
        return cfCalcCDMod10(userId, 2, true);
    case 2:
        return cfCalcCDMod11(userId, 1, false);
    case 3:
        return cfCalcCDMod11(userId, 2, false);
    case 4:
        return cfCalcCDMod10W2(userId, true);
    case 5:
        return QStringLiteral("0");
    default:
        return QString();
    }
}

// The hyphen setting decides where the hyphen shows. For id 0012 with kind 5, setting 1 prints
// 0012-0 over bars of 00120, setting 2 puts 0012-0 in both, and setting 0 puts 00120 in both.
void pMakeBarcodeText(const QString& userId, int userBarcode, int digitKind, int digitHifun, QString& printed,
                      QString& bars) {
    // CODE39 carries no check character here
    const int kind = userBarcode == 0 ? 0 : digitKind;
    // The hyphen is dropped together with the check character, which leaves the bare id in both
    // texts.
    const int hifun = userBarcode == 0 ? 0 : digitHifun;
    const QString cd = fMakeCheckDigit(kind, userId);
    printed = userId + (hifun == 1 || hifun == 2 ? QStringLiteral("-") : QString()) + cd;
    bars = userId + (hifun == 2 ? QStringLiteral("-") : QString()) + cd;
}

namespace {

// One label, card or sheet cell per user: bars, number and the ticked texts.
class TUserLabelPainter : public TLabelSheetPainter {
public:
    TUserLabelPainter(QWidget* screen, const TUserLabelJob& job, const TUserLabelLayout& lay, const QImage& background,
                      TUserLabelResult& res)
        : mScreen(screen), mJob(job), mLay(lay), mBackground(background), mRes(res) {}

    void pLabel(int id, int index, const TLabelCell& cell) override {
        const TPrBarUserRec& r = mJob.recs.at(index);
        const bool card = mJob.layout == ulCard;
        const bool labels = mJob.layout == ulLabel36 || mJob.layout == ulLabel44;
        // Without grade, class and number the two name lines move up one template row, if asked.
        // Cards and sheets keep their rows.
        const int shift = labels && mJob.pushRow && !mJob.gradeName && !mJob.className && !mJob.attendNo ? -1 : 0;
        const double smallBox = card ? 21 : 22;
        // Cells count from 1, so the first one has offset 0. A card in column 2, row 3 lies 22
        // columns and 38 rows from the first.
        const int dx = (cell.col - 1) * mLay.colStep, dy = (cell.row - 1) * mLay.rowStep;
        TUserLabelPlace place;
        static_cast<TLabelCell&>(place) = cell;
        place.userId = r.strUserId;
        QString bars;
        pMakeBarcodeText(r.strUserId, mJob.userBarcode, mJob.digitKind, mJob.digitHifun, place.printed, bars);

        // The background is drawn ahead of the bars and texts of the same card.
        if (card && !mBackground.isNull()) {
            XlsReportCell(id, QStringLiteral("**img"), dx, dy);
            XlsReportReleasePicture(XlsReportCanvasDraw2(id, mBackground, 0.0, 0.0, 90.8, 54.5, 1, -1, -1));
            mRes.cardPicture = true;
        }
        // NW-7 has no letters: such a number gets its texts without bars
        if (mJob.userBarcode != 0 && r.strUserId.toUpper() != r.strUserId.toLower()) {
            // A letter shows itself by differing between upper and lower case: A12 against a12.
            // Digits and hyphens are equal in both.
            mRes.noBars << r.strUserId;
        } else {
            const QByteArray pic = BarcodeRptGetEnhMetaFileI(mBarcode.id, bars);
            if (pic.isEmpty()) {
                cpSetSysErrLog2(
                    mScreen, QStringLiteral("barcode of %1 not drawn: %2").arg(bars, BarcodeRptLastError(mBarcode.id)));
                // A failed drawing joins the ids with letters in this list; place.bars stays empty
                // in both cases.
                mRes.noBars << r.strUserId;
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
                XlsReportCanvasTextOut2W(id, value, 0, mLay.textSize, -1, -1, -1);
            } catch (const std::exception& e) {
                cpSetSysErrLog(mScreen, e);
            }
        };
        // The number is printed whatever is ticked, even for a user without bars, and it does not
        // follow the shift.
        text("**利用者番号", 0, 38.5, 22, place.printed);
        if (mJob.userName) text("**利用者名", shift, 38.5, smallBox, r.strUserName);
        if (mJob.userNameYomi) text("**利用者名よみ", shift, 38.5, smallBox, r.strUserNameYomi);
        if (card && mJob.barname) text("**学校名", 0, 77.0, 22, mJob.barName);
        // The ticked parts are joined without a separator: class "2組" and number "15番" give
        // "2組15番". If nothing results, the cell is not touched.
        QString klass;
        if (mJob.gradeName) klass += r.strGradeName;
        if (mJob.className) klass += r.strClassName;
        if (mJob.attendNo) klass += r.strAttendNo;
        if (!klass.isEmpty()) text("**年組番", 0, 38.5, smallBox, klass);
        // Recorded last, so a user is listed only once the drawing above has got through.
        mRes.places << place;
    }

    // each class starts a page of its own when asked
    bool fPageBreakAfter(int index) override {
        if (!mJob.breakPerClass) return false;
        // Reads the following record, so index must not be the last one. Only neighbours are
        // compared; users of one class must stand together in the list to share pages.
        const TPrBarUserRec &r = mJob.recs.at(index), &next = mJob.recs.at(index + 1);
        return next.intGradeId != r.intGradeId || next.intClassId != r.intClassId;
    }

private:
    QWidget* mScreen;
    const TUserLabelJob& mJob;
    const TUserLabelLayout& mLay;
    const QImage& mBackground;
    TUserLabelResult& mRes;
    // Built from mJob, so it has to stay declared after it: members are initialised in declaration
    // order.
    TLabelBarcode mBarcode{mJob.userBarcode != 0, 50};
};

}  // namespace

TUserLabelResult fRunUserLabels(QWidget* screen, const TUserLabelJob& job, const TBookLabelTarget& target) {
    TUserLabelResult res;
    const TUserLabelLayout lay = cfUserLabelLayout(job.layout);
    // the background is read once; a picture that cannot be loaded leaves the cards plain
    QImage background;
    // The picture is not read for an empty list, another layout, no picture name or a missing
    // template.
    if (!job.recs.isEmpty() && job.layout == ulCard && !job.cardImage.isEmpty() &&
        QFileInfo(cfGetXlsPath() + lay.templateFile).isFile()) {
        // A name that is refused leaves the image null and is logged below just like a failed
        // load.
        if (bareFileName(job.cardImage)) background.load(cfGetImagePath(3) + job.cardImage);
        if (background.isNull()) cpSetSysErrLog2(screen, QStringLiteral("card picture not loaded: ") + job.cardImage);
    }
    TUserLabelPainter painter(screen, job, lay, background, res);
    TLabelSheetSpec spec{lay.templateFile,
                         lay.sheet,
                         lay.sheet,
                         QStringLiteral("利用者バーコードの印刷に失敗しました。"),
                         QStringLiteral("user label run"),
                         lay.cols,
                         lay.rows};
    spec.pStartAt(job.startCol, job.startRow, job.leftMargin, job.topMargin);
    spec.reportProgress = true;
    spec.pageNoInHeader = lay.pageNoInHeader;
    return cfRunLabelsInto(res, screen, spec, int(job.recs.size()), painter, target);
}

}  // namespace bokla
