/*
 * Collects books and prints their spine labels. The screen keeps a list sorted by number and
 * without duplicates, filled by scan or by search, and redraws the grid from it after a change.
 * Printing copies the list, label pattern, margins, start cell and intervals into a job;
 * fRunSpineLabels checks it and gives a painter to cfRunLabelsInto, which works on the template of
 * the chosen sheet. The sheet index 0 to 4 links template, margin ids and interval keys.
 * FormCreate must load the number length, pattern and intervals before the sheet handler is let
 * loose.
 */
#include "printing/labels/PrLocalLabel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <memory>

#include "foundation/Barcode.h"
#include "foundation/BaseForm.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/Func2.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "foundation/FuncPCTK.h"
#include "foundation/db/Connection.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/labels/BkLabelOnlyPrint.h"
#include "printing/labels/BookLabelRun.h"
#include "printing/labels/SelectBkLabel.h"

namespace bokla {

namespace {

// In the order of cfSpineSheet. The entry becomes the middle of a settings key: sheet 3 and the
// height give edit_label_NonA_Interval_H.
const char* const kIntervalKeys[5] = {"3Dan", "2Dan", "1Dan", "NonA", "NonB"};
// One default per sheet, used for height and width alike. "999" hides the choice on the screen,
// and both "999" and "0.00" leave the template's spacing as it is.
const char* const kIntervalDefaults[5] = {"0.00", "999", "999", "0.00", "999"};

// The library row keeps the sheet and the number length (with kindOne only a row of kind 1);
// a library without a row gets one.
void saveSheetChoice(db::Query& q, int accnSize, int style, bool kindOne) {
    // Both statements use the same three names, so the values are bound after each setSql.
    auto bindAll = [&] {
        q.bind(QStringLiteral("size"), accnSize);
        q.bind(QStringLiteral("type"), style);
        q.bind(QStringLiteral("lib"), pstrLibCode);
    };
    q.setSql(QStringLiteral("update m_library set accnsize = :size, bklabel_type = :type, sync_flg = 1, updtime = now()"
                            " where id = :lib") +
             (kindOne ? QStringLiteral(" and kind = 1") : QString()));
    bindAll();
    // A positive row count means the update found its row, and the insert is not needed.
    if (q.exec() > 0) return;
    // With kindOne the update can miss although the library has a row of another kind; the not
    // exists then keeps a second row from being added.
    q.setSql(QStringLiteral("insert into m_library (id, kind, accnsize, bklabel_type, sync_flg, instime, updtime)"
                            " select :lib, 1, :size, :type, 1, now(), now()"
                            " where not exists (select 1 from m_library where id = :lib)"));
    bindAll();
    q.exec();
}

// Returns the query standing on its first row, or at eof if nothing matched. The binds must fit
// the names in the SQL, which fSearchSql ensures by adding a condition and its value together.
QueryPtr openSearch(const QString& sql, const QVariantMap& binds) {
    QueryPtr q = cfMkQuery();
    q->setSql(sql);
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) q->bind(it.key(), it.value());
    q->open();
    return q;
}

// The first matching state wins: a loss id beats lost, and lost beats unknown. With no loss id,
// lost 1 and unknown 2 the result is 3. The result is also the index into the grid's status
// colours, and unknown 2 and 1 map to 1 and 2, not to themselves.
int statusOf(const QString& lossId, int unknown, int lost) {
    if (!lossId.isEmpty()) return 4;
    if (lost == 1) return 3;
    if (unknown == 2) return 1;
    if (unknown == 1) return 2;
    return 0;
}

}  // namespace

TSpineSheet cfSpineSheet(int style) {
    // caption, template, lines, columns, rows, row and column steps, scale, spacer rows (first,
    // step), spacer columns, number cell
    static const TSpineSheet sheets[5] = {
        {QStringLiteral("背ラベル(3段)"), QStringLiteral("装備品印刷3段.xls"), 3, 6, 8, 8, 4, 100, 9, 8, true, true},
        {QStringLiteral("背ラベル(2段)"), QStringLiteral("装備品印刷2段.xls"), 2, 6, 10, 6, 4, 100, 0, 0, false, true},
        {QStringLiteral("背ラベル(1段)"), QStringLiteral("装備品印刷1段.xls"), 1, 6, 15, 4, 4, 100, 0, 0, false, true},
        {QStringLiteral("背ラベル(無地A)"), QStringLiteral("装備品印刷無地A.xls"), 3, 6, 8, 10, 4, 100, 11, 10, true,
         true},
        {QStringLiteral("背ラベル(無地B)"), QStringLiteral("装備品印刷無地B.xls"), 3, 4, 5, 5, 4, 90, 0, 0, false,
         false},
    };
    // Styles outside the table, such as -1 or 5, fall back to the three-line sheet.
    return sheets[style >= 1 && style <= 4 ? style : 0];
}

// The width depends on the sheet's scale alone, the height also on the number of lines. At scale
// 100 the width is 22.75 and the height about 26.6 for three lines, 17.8 for two and 8.9 for one.
// Sheet 4 with scale 90 gets about 20.5 by 24.0.
void cfSpinePictureSize(int style, int lines, double& w, double& h) {
    const double scale = cfSpineSheet(style).scale / 100.0;
    const double lineFactor = lines == 1 ? 30 : lines == 2 ? 15 : 10;
    w = scale * 45.5 * 100 / 100.0 / 2;
    h = scale * 54.6 / 2 / 1.025 / (lineFactor / 10);
}

// A key that is not offered becomes "999", the value that switches the setting off. Stored
// settings and combo texts both pass through here, so an odd settings entry cannot reach the print
// run.
QString fIntervalHeightFix(const QString& key) {
    return cfBkLabelHeightKeys().contains(key) ? key : QStringLiteral("999");
}

// The same rule as for the height, checked against the width's own key list.
QString fIntervalWidthFix(const QString& key) {
    return cfBkLabelWidthKeys().contains(key) ? key : QStringLiteral("999");
}

namespace {

// The spine labels (or blank labels of the marks) drawn in the class colours.
class TSpineLabelPainter : public TLabelSheetPainter {
public:
    // The height setting needs a sheet with spacer rows, a key other than the two neutral ones and
    // a positive size. Sheets 1, 2 and 4 have spacerFirst 0, so their row heights stay those of
    // the template whatever the job says.
    TSpineLabelPainter(QWidget* screen, const TSpineLabelJob& job, TSpineLabelResult& res)
        : mScreen(screen), mJob(job), mSheet(cfSpineSheet(job.style)), mRes(res) {
        // the template's own spacer sizes stay for "999" and "0.00"
        mHeightOn = mSheet.spacerFirst > 0 && job.intervalH != QLatin1String("999") &&
                    job.intervalH != QLatin1String("0.00") && fGetIntervalHeightPoint(job.intervalH, job.style) > 0;
        // The width of the first gap decides for all five. Without this test a key with no width
        // for the sheet would overwrite the template's columns.
        mWidthOn = mSheet.spacerCols && job.intervalW != QLatin1String("999") &&
                   job.intervalW != QLatin1String("0.00") && fGetIntervalWidthPoint(job.intervalW, job.style, 1) > 0;
        cfSpinePictureSize(job.style, mSheet.lines, mPicW, mPicH);
    }

    const TSpineSheet& sheet() const { return mSheet; }

    // Column widths are set here and row heights in pPageStart.
    void pSetUp(int id) override {
        // The colours have to be loaded before pLabel draws its first picture.
        mColors = cpLoadNdcBigColor();
        // the margin column and row of the template take the quarter millimetres
        XlsReportCell(id, QStringLiteral("A"), 0, 0);
        XlsReportPutColWidth2(id, fGetLeftMargin(mJob.leftQuarter));
        // Placed after the left margin, which is applied even when the gaps keep the template's
        // width.
        if (!mWidthOn) return;
        // The five gaps between six labels. They lie four columns apart, the column step of the
        // sheets, with E as the fifth column.
        static const char* cols[5] = {"E", "I", "M", "Q", "U"};
        for (int i = 0; i < 5; ++i) {
            XlsReportCell(id, QString::fromLatin1(cols[i]), 0, 0);
            XlsReportPutColWidth(id, fGetIntervalWidthPoint(mJob.intervalW, mJob.style, i + 1));
        }
    }

    // Row 1 takes the top margin, then the gaps between the label rows get their height. The
    // unnamed parameters are not needed and the last two stay unchanged.
    void pPageStart(int id, int, int&, int&) override {
        XlsReportCell(id, QStringLiteral("1"), 0, 0);
        XlsReportPutRowHeight(id, fGetTopMargin(mJob.topQuarter));
        if (!mHeightOn) return;
        // One gap fewer than label rows. Sheet 0 has 8 rows and a step of 8, so rows 9, 17 and so
        // on up to 57 are set; sheet 3 runs from 11 to 71 in steps of 10.
        for (int r = 0; r < mSheet.rows - 1; ++r) {
            XlsReportCell(id, QString::number(mSheet.spacerFirst + r * mSheet.rowStep), 0, 0);
            XlsReportPutRowHeight(id, fGetIntervalHeightPoint(mJob.intervalH, mJob.style));
        }
    }

    // Draws one label. A blank label takes its mark from the job and has no text lines; otherwise
    // the marks of the book are looked up by number and split into lines by the pattern.
    void pLabel(int id, int index, const TLabelCell& cell) override {
        TSpineLabelPlace place;
        static_cast<TLabelCell&>(place) = cell;
        if (mJob.blank) {
            place.ndc = mJob.marks.at(index);
        } else {
            place.accn = mJob.accns.at(index);
            const TSpineLines l = cfSpineLabelLines(mJob.pattern, fGetAccnMarks(place.accn));
            place.ndc = l.ndc;
            place.line1 = l.line1;
            place.line2 = l.line2;
            place.line3 = l.line3;
        }
        const TBkLabelRec& p = mJob.pattern;
        const QImage pic = cpMakeBkLabelImage(mColors, p.intStep, place.ndc, place.line1, place.line2, place.line3,
                                              p.intNdcMarc, p.intNdcMarc1, p.intOldType, p.intFrameOut);
        // Offsets from the template's first label: on sheet 0, column 3 and row 2 lie 8 columns
        // and 8 rows away.
        const int dx = (cell.col - 1) * mSheet.colStep, dy = (cell.row - 1) * mSheet.rowStep;
        XlsReportCell(id, QStringLiteral("**img"), dx, dy);
        XlsReportReleasePicture(XlsReportCanvasDraw2(id, pic, 0.0, 1.0, mPicW, mPicH, 1, -1, -1));
        // Blank labels belong to no book, and sheet 4 has no cell for the number.
        if (!mJob.blank && mSheet.accnCell) {
            try {
                XlsReportCell(id, QStringLiteral("**蔵書番号"), dx, dy);
                // Written as a string because the number is padded with zeros that belong to it.
                XlsReportPutValueString(id, place.accn);
            } catch (const XlsReportError& e) {
                cpSetSysErrLog(mScreen, e);  // the label keeps its picture
            }
        }
        mRes.places << place;
    }

private:
    QWidget* mScreen;
    // Held by reference, so the job must live as long as the painter.
    const TSpineLabelJob& mJob;
    // A copy of the table entry, which fRunSpineLabels reads through sheet() while the painter
    // exists.
    TSpineSheet mSheet;
    TSpineLabelResult& mRes;
    TNdcColors mColors;
    // Settled once in the constructor, so that pSetUp and pPageStart follow the same decision.
    bool mHeightOn = false, mWidthOn = false;
    double mPicW = 0, mPicH = 0;
};

}  // namespace

// Refuses an empty job or a pattern that does not fit the sheet before anything is drawn; the
// refusal's message is in the returned result.
TSpineLabelResult fRunSpineLabels(QWidget* screen, const TSpineLabelJob& job, const TSpineLabelTarget& target) {
    TSpineLabelResult res;
    const QStringList& items = job.blank ? job.marks : job.accns;
    if (items.isEmpty()) {
        static_cast<TLabelRunResult&>(res) = cfRefuseLabels(screen, "I", "00088", mtInformation);
        return res;
    }
    // Created ahead of the next check because that check reads the painter's sheet.
    TSpineLabelPainter painter(screen, job, res);
    const TSpineSheet& sheet = painter.sheet();
    // The pattern must have as many lines as the sheet: a two-line pattern on the one-line sheet 2
    // ends here.
    if (job.pattern.intStep != sheet.lines) {
        // Only the base part of the result is assigned; the list of places stays empty.
        static_cast<TLabelRunResult&>(res) = cfRefuseLabels(screen, "I", "00141", mtError);
        return res;
    }
    // The last figure is the margin row plus the rows of the labels: 8 * 8 + 1 = 65 for sheet 0
    // and 5 * 5 + 1 = 26 for sheet 4.
    TLabelSheetSpec spec{sheet.templateFile,
                         QStringLiteral("装備品印刷"),
                         QStringLiteral("装備品印刷"),
                         QStringLiteral("ラベルの印刷に失敗しました。"),
                         QStringLiteral("spine label run"),
                         sheet.cols,
                         sheet.rows,
                         sheet.rows * sheet.rowStep + 1};
    spec.pStartAt(job.startCol, job.startRow, job.leftMargin, job.topMargin);
    spec.reportProgress = spec.hideSaveButton = true;
    return cfRunLabelsInto(res, screen, spec, int(items.size()), painter, target);
}

// Creates the controls only; lists, margins and stored choices are loaded by FormCreate.
TfPrLocalLabel::TfPrLocalLabel(QWidget* owner) : TfLabelScreen(owner, "fPrLocalLabel", QStringLiteral("装備品印刷")) {
    build();
}

TfPrLocalLabel::~TfPrLocalLabel() = default;

void TfPrLocalLabel::build() {
    THeadingStyle style;
    style.backName = "BackImg1";
    const THeading h = cfAddScreenHeading(this, QStringLiteral("背ラベル印刷"), style);
    BackImg1 = h.back;
    // Fields made here share the screen's event filter and focus marking. The date fields come
    // from another helper and get both by hand further down.
    auto field = [this](QWidget* parent, const char* name, int x, int y, int w) {
        auto* e = cfPlaced<QLineEdit>(parent, name, QRect(x, y, w, 26));
        e->installEventFilter(this);
        pMarkFocus(e);
        return e;
    };
    auto button = [this](QWidget* parent, const char* name, const QString& text, QRect r, auto handler) {
        auto* b = cfPlacedButton(parent, name, text, r);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    auto combo = [](QWidget* parent, const char* name, QRect r, const QStringList& items) {
        auto* c = cfPlaced<QComboBox>(parent, name, r);
        c->addItems(items);
        return c;
    };

    auto* scan = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("蔵書番号で追加"), QRect(16, 60, 480, 70));
    cfPlacedLabel(scan, nullptr, QStringLiteral("蔵書番号"), QRect(12, 28, 70, 26));
    edtAccn = field(scan, "edtAccn", 84, 28, 220);
    btnAccnAdd = button(scan, "btnAccnAdd", QStringLiteral("印刷リストに追加"), QRect(312, 28, 156, 28),
                        [this] { btnAccnAddClick(); });

    auto* cond = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("条件で追加"), QRect(16, 136, 480, 322));
    cfPlacedLabel(cond, nullptr, QStringLiteral("蔵書番号"), QRect(12, 24, 80, 26));
    edtAccnFrom = field(cond, "edtAccnFrom", 96, 24, 150);
    cfPlacedLabel(cond, nullptr, QStringLiteral("～"), QRect(252, 24, 20, 26));
    edtAccnTo = field(cond, "edtAccnTo", 274, 24, 150);
    static const char* dateNames[6] = {"edtReceDateFrom", "edtReceDateTo",  "edtInputDateFrom",
                                       "edtInputDateTo",  "edtUpdDateFrom", "edtUpdDateTo"};
    static const char* dateCaptions[3] = {"受入日", "登録日", "更新日"};
    for (int i = 0; i < 6; ++i) {
        // Two fields to a line: index 3 is the second field of the second line, at x 274 and y 88.
        // Even indexes hold the start and odd ones the end of a range, which fSearchSql relies on.
        const int y = 56 + (i / 2) * 32, x = i % 2 == 0 ? 96 : 274;
        if (i % 2 == 0) cfPlacedLabel(cond, nullptr, QString::fromUtf8(dateCaptions[i / 2]), QRect(12, y, 80, 26));
        edtDate[i] = cfDateField(cond, dateNames[i], QRect(x, y, 120, 26));
        edtDate[i]->installEventFilter(this);
        pMarkFocus(edtDate[i]);
        cfCalendarButton(cond, QStringLiteral("btnCalendar%1").arg(i).toLatin1().constData(), edtDate[i])
            ->setGeometry(x + 122, y, 26, 26);
    }
    cfPlacedLabel(cond, nullptr, QStringLiteral("ＮＤＣ"), QRect(12, 152, 80, 26));
    edtNdc = field(cond, "edtNdc", 96, 152, 100);
    edtNdc->setMaxLength(8);
    cfPlacedLabel(cond, nullptr, QStringLiteral("場所"), QRect(210, 152, 60, 26));
    cmbNowPossessId = combo(cond, "cmbNowPossessId", QRect(274, 152, 190, 26), {});
    // Also fires when code changes the index, so the shelves follow a reset of the place as well
    // as a click.
    connect(cmbNowPossessId, &QComboBox::currentIndexChanged, this, [this] { cmbNowPossessIdChange(); });
    cfPlacedLabel(cond, nullptr, QStringLiteral("排架場所"), QRect(12, 184, 80, 26));
    cmbPutPlaceId = combo(cond, "cmbPutPlaceId", QRect(96, 184, 150, 26), {});
    cfPlacedLabel(cond, nullptr, QStringLiteral("財源"), QRect(252, 184, 40, 26));
    cmbEstimateId = combo(cond, "cmbEstimateId", QRect(294, 184, 170, 26), {});
    cfPlacedLabel(cond, nullptr, QStringLiteral("受入先・寄贈者"), QRect(12, 216, 110, 26));
    cmbReceptId = combo(cond, "cmbReceptId", QRect(126, 216, 220, 26), {});
    btnAccSearchAdd = button(cond, "btnAccSearchAdd", QStringLiteral("条件の本を印刷リストに追加"),
                             QRect(12, 252, 226, 28), [this] { btnAccSearchAddClick(); });
    btnAccSearchDel = button(cond, "btnAccSearchDel", QStringLiteral("条件の本を印刷リストから除外"),
                             QRect(242, 252, 226, 28), [this] { btnAccSearchDelClick(); });
    btnSearchClear = button(cond, "btnSearchClear", QStringLiteral("検索条件をクリア"), QRect(12, 286, 226, 28),
                            [this] { btnSearchClearClick(); });

    auto* paper = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("印刷設定"), QRect(16, 462, 480, 300));
    cfPlacedLabel(paper, nullptr, QStringLiteral("ラベル"), QRect(12, 24, 70, 26));
    QStringList types;
    for (int s = 0; s < 5; ++s) types << cfSpineSheet(s).caption;
    cmbBkLabelType = combo(paper, "cmbBkLabelType", QRect(84, 24, 180, 26), types);
    // FormCreate and pGetLibrary change the index too. Without the flag the handler would run
    // while the intervals are still being loaded.
    connect(cmbBkLabelType, &QComboBox::currentIndexChanged, this, [this] {
        if (!mLoading) cmbBkLabelTypeChange();
    });
    // The index of the entry, 0 to 3, is what gets stored and handed to the job: the number of
    // quarter millimetres.
    const QStringList quarters{QStringLiteral("00"), QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("75")};
    cfPlacedLabel(paper, nullptr, QStringLiteral("左余白"), QRect(12, 58, 60, 26));
    edtLeftMargin = field(paper, "edtLeftMargin", 84, 58, 40);
    // Two digits limit the whole millimetres to 99.
    edtLeftMargin->setMaxLength(2);
    cmbLeftMargin = combo(paper, "cmbLeftMargin", QRect(128, 58, 60, 26), quarters);
    cfPlacedLabel(paper, nullptr, QStringLiteral("mm"), QRect(192, 58, 30, 26));
    cfPlacedLabel(paper, nullptr, QStringLiteral("上余白"), QRect(232, 58, 60, 26));
    edtTopMargin = field(paper, "edtTopMargin", 296, 58, 40);
    edtTopMargin->setMaxLength(2);
    cmbTopMargin = combo(paper, "cmbTopMargin", QRect(340, 58, 60, 26), quarters);
    cfPlacedLabel(paper, nullptr, QStringLiteral("mm"), QRect(404, 58, 30, 26));
    btnPaperMarginSave = button(paper, "btnPaperMarginSave", QStringLiteral("余白を記憶"), QRect(340, 24, 128, 28),
                                [this] { btnPaperMarginSaveClick(); });
    cfPlacedLabel(paper, nullptr, QStringLiteral("印刷開始"), QRect(12, 92, 70, 26));
    QStringList rows, cols;
    static const char* digits[9] = {"１", "２", "３", "４", "５", "６", "７", "８", "９"};
    for (const char* d : digits) {
        rows << QString::fromUtf8(d) + QStringLiteral("行目");
        cols << QString::fromUtf8(d) + QStringLiteral("列目");
    }
    cmbPrStartRow = combo(paper, "cmbPrStartRow", QRect(84, 92, 90, 26), rows);
    cmbPrStartCol = combo(paper, "cmbPrStartCol", QRect(180, 92, 90, 26), cols);
    lblInterval = cfPlacedLabel(paper, nullptr, QStringLiteral("印刷間隔"), QRect(12, 126, 70, 26));
    lblIntervalH = cfPlacedLabel(paper, nullptr, QStringLiteral("縦"), QRect(84, 126, 20, 26));
    cmbBkLabelCellIntervalH = combo(paper, "cmbBkLabelCellIntervalH", QRect(106, 126, 80, 26), {});
    lblIntervalW = cfPlacedLabel(paper, nullptr, QStringLiteral("横"), QRect(200, 126, 20, 26));
    cmbBkLabelCellIntervalW = combo(paper, "cmbBkLabelCellIntervalW", QRect(222, 126, 80, 26), {});
    // activated reports a choice by the user only. With currentIndexChanged, refilling the combo
    // in pSetIntervals would overwrite the remembered key.
    connect(cmbBkLabelCellIntervalH, &QComboBox::activated, this, [this] {
        maryBkLabelCellIntervalH[cmbBkLabelType->currentIndex()] =
            fIntervalHeightFix(cmbBkLabelCellIntervalH->currentText());
    });
    connect(cmbBkLabelCellIntervalW, &QComboBox::activated, this, [this] {
        maryBkLabelCellIntervalW[cmbBkLabelType->currentIndex()] =
            fIntervalWidthFix(cmbBkLabelCellIntervalW->currentText());
    });
    btnSelectBkLabel = button(paper, "btnSelectBkLabel", QStringLiteral("背ラベル様式変更"), QRect(12, 166, 180, 28),
                              [this] { btnSelectBkLabelClick(); });
    cfPlacedLabel(paper, nullptr, QStringLiteral("背ラベル様式を変更すると、今回の印刷は"), QRect(12, 198, 300, 26));
    cfPlacedLabel(paper, nullptr, QStringLiteral("変更した様式で印刷します。"), QRect(12, 222, 300, 26));
    imgSample = cfPlaced<QLabel>(paper, "imgSample", QRect(340, 150, 100, 120));
    imgSample->setScaledContents(true);

    sgData = cfStripedGrid(
        this, "sgData", {QStringLiteral("リストから"), QStringLiteral("蔵書番号"), QStringLiteral("書名"), QString()},
        QRect(510, 60, 498, 540));
    sgData->setColumnWidth(0, 64);  // "リストから" whole
    sgData->setColumnWidth(1, 136);
    sgData->setColumnWidth(2, 255);
    sgData->setColumnHidden(3, true);
    // The grid is written in list order, so the clicked row is also the index in the print list.
    connect(sgData, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col == 0) fDeleteGridRowData(row);
    });
    lblCount = cfPlacedLabel(this, nullptr, QStringLiteral("選択数 0件"), QRect(510, 606, 200, 26));
    lblCount->setObjectName(QStringLiteral("lblCount"));
    btnPrintListClear = button(this, "btnPrintListClear", QStringLiteral("印刷リストをクリア"),
                               QRect(860, 606, 148, 28), [this] { btnPrintListClearClick(); });
    btnBkLabelOnlyPrint = button(this, "btnBkLabelOnlyPrint", QStringLiteral("手書きラベル印刷"),
                                 QRect(700, 650, 150, 52), [this] { btnBkLabelOnlyPrintClick(); });
    btnBkLabelPrint = button(this, "btnBkLabelPrint", QStringLiteral("印刷"), QRect(860, 650, 148, 52),
                             [this] { btnBkLabelPrintClick(); });
    pSetBackButton(BackImg1);
    pSetFirstActivation(QStringLiteral("背ラベル印刷"), edtAccn);
    // Digits alone keep the later toInt calls meaningful; an empty field counts as 0.
    pDigitsOnly({edtLeftMargin, edtTopMargin});
    pOnEnter(edtAccn, [this] {
        if (edtAccn->text().isEmpty())
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00021"), mtInformation, mbOK, QString());
        else
            btnAccnAddClick();
    });
    // the two bounds are fitted and the focus goes to the other one
    for (QLineEdit* e : {edtAccnFrom, edtAccnTo})
        pOnEnter(e, [this, e] {
            // Only text the user has edited is fitted. setText clears the modified mark, so a
            // fitted number is not processed a second time.
            if (e->isModified() && !e->text().isEmpty()) e->setText(normalised(e->text()));
            (e == edtAccnFrom ? edtAccnTo : edtAccnFrom)->setFocus();
        });
}

// Puts the screen back to its starting state and loads what is stored. The order matters: the
// library row gives the number length and the sheet, then combos, pattern and intervals follow,
// and the sheet's margins come last.
void TfPrLocalLabel::FormCreate() {
    TfLabelScreen::FormCreate();
    // Holds back the sheet combo's handler during the index changes below.
    mLoading = true;
    maryAccnPrn.clear();
    btnSearchClearClick();
    cmbBkLabelType->setCurrentIndex(0);
    edtLeftMargin->clear();
    edtTopMargin->clear();
    cmbLeftMargin->setCurrentIndex(0);
    cmbTopMargin->setCurrentIndex(0);
    // Sets the number length that scans and searches need, and selects the stored sheet.
    pGetLibrary();
    cpSetComboMasterCond(cmbNowPossessId, QStringLiteral("m_possess"), QStringLiteral("kind_name"), QString(),
                         QStringLiteral("空 白"), QString(), QString());
    cpSetComboMasterCond(cmbEstimateId, QStringLiteral("m_estimate"), QStringLiteral("kind_name"), QString(),
                         QStringLiteral("空 白"), QString(), QString());
    // The returned count marks where the entries for one column end and those for the other begin;
    // fSearchSql compares the chosen index with it.
    mintReceptMax = cfSetComboRecept(cmbReceptId, QString(), QStringLiteral("空 白"));
    cmbNowPossessId->setCurrentIndex(0);
    cmbEstimateId->setCurrentIndex(0);
    cmbReceptId->setCurrentIndex(0);
    // Called directly because setCurrentIndex sends no signal when the index is already 0.
    cmbNowPossessIdChange();
    // Emptied first so that no value of an earlier pattern is left over.
    mrecBkLabel = TBkLabelRec{};
    pGetBkLabelDef();
    maryBkLabelCellIntervalH.clear();
    maryBkLabelCellIntervalW.clear();
    for (int s = 0; s < 5; ++s) {
        const QString k = QStringLiteral("edit_label_%1_Interval_").arg(QString::fromLatin1(kIntervalKeys[s]));
        const QString d = QString::fromLatin1(kIntervalDefaults[s]);
        // The last argument 1 reads the setting; the print button uses 2 to write it.
        QString h = cfIni_WR(QStringLiteral("Login"), k + QStringLiteral("H"), d, 1);
        QString w = cfIni_WR(QStringLiteral("Login"), k + QStringLiteral("W"), d, 1);
        // An empty setting takes the sheet's default, and an unknown one becomes "999". The lists
        // are appended in sheet order, so the sheet index finds its entry.
        maryBkLabelCellIntervalH << fIntervalHeightFix(h.isEmpty() ? d : h);
        maryBkLabelCellIntervalW << fIntervalWidthFix(w.isEmpty() ? d : w);
    }
    pSetSampleImage();
    pStringGridDataDisplay();
    mLoading = false;
    // Run once by hand now that the flag is down, to load the margins and intervals of the
    // selected sheet.
    cmbBkLabelTypeChange();
}

void TfPrLocalLabel::FormClose() {
    TfLabelScreen::FormClose();
    maryAccnPrn.clear();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("装備処理メニュー"));
}

QString TfPrLocalLabel::normalised(const QString& text) const { return cfMkAccn(text, mintAccnSize, true); }

// Reads the number length and the sheet. Without a row, or with a length outside 1 to 20, the
// length is 20; an unusable sheet value gives sheet 0.
void TfPrLocalLabel::pGetLibrary() {
    QueryPtr q = cfMkQuery();
    // Of several rows for the library the one with the lowest kind counts.
    q->setSql(QStringLiteral("select accnsize, bklabel_type from m_library where id = :lib order by kind limit 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    mintAccnSize = 20;
    int type = 0;
    if (!q->eof()) {
        const int size = q->value(QStringLiteral("accnsize")).toInt();
        if (size >= 1 && size <= 20) mintAccnSize = size;
        bool ok = false;
        // Read as text so that an empty or non-numeric value is told apart from a stored 0 by ok.
        const int t = q->value(QStringLiteral("bklabel_type")).toString().toInt(&ok);
        if (ok && t >= 0 && t <= 4) type = t;
    }
    cmbBkLabelType->setCurrentIndex(type);
}

// The qualifier reaches the free function, which the member of the same name hides here.
void TfPrLocalLabel::pGetBkLabelDef() { bokla::pGetBkLabelDef(mrecBkLabel); }

// Shows the current pattern with sample texts. A line is the left factor's sample, the stop sign
// and the right factor's sample.
void TfPrLocalLabel::pSetSampleImage() {
    const TBkLabelRec& p = mrecBkLabel;
    auto sample = [&](int code, bool firstLeft) {
        QString s = cfAskMarcSample(code);
        // Only the sample of code 2 is shortened; the others are shown whole.
        if (code != 2) return s;
        if (firstLeft && p.intNdcMarc == 1 && p.intNdcMarc1 == 1) return s.mid(1);
        // Values 0, 1 and 2 keep one, two or three characters; other values keep the whole sample.
        return p.intPrintNDC >= 0 && p.intPrintNDC <= 2 ? s.left(p.intPrintNDC + 1) : s;
    };
    QString lines[3];
    for (int n = 1; n <= 3; ++n)
        lines[n - 1] = sample(p.factorLeft(n), n == 1) + cfAskMarcStopSign(p.stop(n)) + sample(p.factorRight(n), false);
    mSample = cpMakeBkLabelImage(std::clamp(p.intStep, 1, 3), QStringLiteral("4"), lines[0], lines[1], lines[2],
                                 p.intNdcMarc, p.intNdcMarc1, p.intOldType, p.intFrameOut);
    imgSample->setPixmap(QPixmap::fromImage(mSample));
    const int steps = std::clamp(p.intStep, 1, 3);
    const int height = int(std::lround(120 * (steps == 1 ? 0.4 : steps == 2 ? 0.8 : 1.0)));
    // Centres the picture in a 120 high area that starts at y 150: a height of 48 puts it at 186
    // and a height of 96 at 162.
    imgSample->setGeometry(imgSample->x(), int(std::lround((120 - height) / 2.0)) + 150, 100, height);
}

// Refills both interval combos from the keys remembered for the selected sheet. A "999" hides the
// combo with its caption.
void TfPrLocalLabel::pSetIntervals() {
    const int s = std::max(0, cmbBkLabelType->currentIndex());
    auto fill = [](QComboBox* c, QLabel* cap, const QStringList& keys, const QString& key) {
        const bool on = key != QLatin1String("999");
        c->clear();
        c->setVisible(on);
        cap->setVisible(on);
        if (!on) return;
        c->addItems(keys);
        // indexOf gives -1 for a key that is not offered; the first entry is selected then.
        c->setCurrentIndex(std::max(0, int(keys.indexOf(key))));
    };
    fill(cmbBkLabelCellIntervalH, lblIntervalH, cfBkLabelHeightKeys(), maryBkLabelCellIntervalH.value(s));
    fill(cmbBkLabelCellIntervalW, lblIntervalW, cfBkLabelWidthKeys(), maryBkLabelCellIntervalW.value(s));
    // isVisibleTo tells whether the combo would show once the screen does. isVisible would be
    // false during FormCreate, before the window is on display.
    lblInterval->setVisible(cmbBkLabelCellIntervalH->isVisibleTo(this) || cmbBkLabelCellIntervalW->isVisibleTo(this));
}

// Loads the margins of the selected sheet. Whole millimetres are kept under id sheet + 2 and
// quarters under sheet + 1002, so sheet 3 uses 5 and 1005.
void TfPrLocalLabel::cmbBkLabelTypeChange() {
    const int s = std::max(0, cmbBkLabelType->currentIndex());
    auto margin = [&](int id, const char* a, const char* b, int& x, int& y) {
        QueryPtr q = cfMkQuery();
        q->setSql(QStringLiteral("select coalesce(leftmargin, 0) as l, coalesce(topmargin, 0) as t"
                                 " from m_lib_margin where lib_id = :lib and id = :id"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("id"), id);
        q->open();
        Q_UNUSED(a);
        Q_UNUSED(b);
        // Without a row x and y keep their values, which is why the caller zeroes them first.
        if (q->eof()) return false;
        x = q->i32(QStringLiteral("l"));
        y = q->i32(QStringLiteral("t"));
        return true;
    };
    int l = 0, t = 0;
    if (margin(s + 2, "l", "t", l, t)) {
        edtLeftMargin->setText(QString::number(l));
        edtTopMargin->setText(QString::number(t));
    } else {
        edtLeftMargin->setText(QStringLiteral("0"));
        edtTopMargin->setText(QStringLiteral("0"));
    }
    // Clears the whole millimetres just read; otherwise a missing quarter row would turn them into
    // quarter indexes.
    l = t = 0;
    margin(s + 1002, "l", "t", l, t);
    // The combos have four entries, so stored values outside 0 to 3 are brought into range.
    cmbLeftMargin->setCurrentIndex(std::clamp(l, 0, 3));
    cmbTopMargin->setCurrentIndex(std::clamp(t, 0, 3));
    pSetIntervals();
}

// Adds one book by number and returns false if the library has no such book. A number already
// listed returns true and changes nothing.
bool TfPrLocalLabel::fAccPrnAdd(const QString& text) {
    // With a length of 8, "123" becomes "00000123"; longer text keeps its first 8 characters.
    const QString accn =
        text.size() > mintAccnSize ? text.left(mintAccnSize) : text.rightJustified(mintAccnSize, QLatin1Char('0'));
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral(
        "select l.accn, b.title1, coalesce(l.loss_id, '') as loss_id, coalesce(l.unknown_flg, 0) as unknown_flg,"
        " coalesce(l.lost_id, 0) as lost_id from book_local l join book b on b.book_id = l.book_id"
        " where l.lib_id = :lib and l.accn = :accn and coalesce(l.ill_flg, 0) <> 2"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    if (q->eof()) return false;
    // Finds the duplicate or the place to insert in one pass, which relies on the list being
    // sorted. Adding 0020 to 0010 and 0030 stops at index 1. Equal lengths make the text order
    // match the numeric order.
    int at = 0;
    for (; at < maryAccnPrn.size(); ++at) {
        if (maryAccnPrn[at].strAccn == accn) return true;
        if (maryAccnPrn[at].strAccn > accn) break;
    }
    maryAccnPrn.insert(at,
                       TAccnPrnRec{accn, q->str(QStringLiteral("title1")),
                                   statusOf(q->str(QStringLiteral("loss_id")), q->i32(QStringLiteral("unknown_flg")),
                                            q->i32(QStringLiteral("lost_id"))),
                                   false});
    pStringGridDataDisplay();
    return true;
}

void TfPrLocalLabel::btnAccnAddClick() {
    if (edtAccn->isModified() && !edtAccn->text().isEmpty()) edtAccn->setText(normalised(edtAccn->text()));
    // On success the field is emptied for the next scan; on failure the text stays so that it can
    // be corrected.
    if (fAccPrnAdd(edtAccn->text())) {
        edtAccn->clear();
        edtAccn->setModified(false);
    } else {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00020"), mtInformation, mbOK, QString());
    }
}

// Must run before fSearchSql, which takes the dates as they stand. Edited bounds are fitted, and
// the first bad date gets the message and the focus; empty dates pass.
bool TfPrLocalLabel::fInputCheck() {
    for (QLineEdit* e : {edtAccnFrom, edtAccnTo})
        if (e->isModified() && !e->text().isEmpty()) e->setText(normalised(e->text()));
    for (QLineEdit* d : edtDate) {
        const QString t = cfDateFieldText(d);
        if (!t.trimmed().isEmpty() && !cfDate_Chk(t)) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
            d->setFocus();
            return false;
        }
    }
    return true;
}

// Builds the search for adding and removing from the filled fields. Typed values go into binds, so
// the SQL text itself is made of fixed pieces.
QString TfPrLocalLabel::fSearchSql(bool adding, QVariantMap& binds) const {
    QString sql = QStringLiteral("select l.accn, b.title1, coalesce(l.loss_id, '') as loss_id,"
                                 " coalesce(l.unknown_flg, 0) as unknown_flg, coalesce(l.lost_id, 0) as lost_id"
                                 " from book_local l join book b on b.book_id = l.book_id where l.lib_id = :lib");
    binds[QStringLiteral("lib")] = pstrLibCode;
    // Only adding leaves these books out, as fAccPrnAdd does for a scan; removing matches them
    // too.
    if (adding) sql += QStringLiteral(" and coalesce(l.ill_flg, 0) <> 2");
    // both bounds fitted to the library's length for adding and removing alike
    auto fit = [this](const QString& t) {
        return t.size() > mintAccnSize ? t.left(mintAccnSize) : t.rightJustified(mintAccnSize, QLatin1Char('0'));
    };
    if (!edtAccnFrom->text().isEmpty()) {
        sql += QStringLiteral(" and l.accn >= :afrom");
        binds[QStringLiteral("afrom")] = fit(edtAccnFrom->text());
    }
    if (!edtAccnTo->text().isEmpty()) {
        sql += QStringLiteral(" and l.accn <= :ato");
        binds[QStringLiteral("ato")] = fit(edtAccnTo->text());
    }
    // Entry i belongs to the date fields 2 * i and 2 * i + 1.
    static const char* cols[3] = {"l.rece_date", "l.input_date", "l.updtime"};
    for (int i = 0; i < 3; ++i) {
        const QString from = cfDateFieldText(edtDate[2 * i]).trimmed(),
                      to = cfDateFieldText(edtDate[2 * i + 1]).trimmed();
        const QString c = QString::fromLatin1(cols[i]);
        if (!from.isEmpty()) {
            // The names run from d0f to d2f for the starts and d0t to d2t for the ends, so the
            // three ranges do not share a value.
            sql += QStringLiteral(" and %1 >= cast(:d%2f as timestamp)").arg(c).arg(i);
            binds[QStringLiteral("d%1f").arg(i)] = from + (i == 0 ? QString() : QStringLiteral(" 00:00:00"));
        }
        if (!to.isEmpty()) {
            sql += QStringLiteral(" and %1 <= cast(:d%2t as timestamp)").arg(c).arg(i);
            // The end of the second and third range is the last second of the day, so the day
            // entered is included. The first range is compared without a time.
            binds[QStringLiteral("d%1t").arg(i)] = to + (i == 0 ? QString() : QStringLiteral(" 23:59:59"));
        }
    }
    if (!edtNdc->text().isEmpty()) {
        sql += QStringLiteral(" and l.class_mark like :ndc escape '\\'");
        binds[QStringLiteral("ndc")] = cfLikePattern(edtNdc->text(), 1);
    }
    // An empty id means no condition, and the id "NULL" asks for books without a value. Column
    // names come from the literals below, and the id is bound.
    auto code = [&](const QComboBox* c, const char* column, const char* name) {
        if (c->currentIndex() < 0) return;
        const QString id = cfGetMasterComboId(c);
        if (id.isEmpty()) return;
        if (id == QLatin1String("NULL")) {
            sql += QStringLiteral(" and l.%1 is null").arg(QString::fromLatin1(column));
            return;
        }
        sql += QStringLiteral(" and l.%1 = :%2").arg(QString::fromLatin1(column), QString::fromLatin1(name));
        binds[QString::fromLatin1(name)] = id;
    };
    code(cmbNowPossessId, "hon_possess_id", "possess");
    code(cmbPutPlaceId, "hon_putplace_id", "putplace");
    code(cmbEstimateId, "estimate_id", "estimate");
    // Both kinds of source share one combo: entries before mintReceptMax search recept_id and the
    // rest present_id.
    code(cmbReceptId, cmbReceptId->currentIndex() < mintReceptMax ? "recept_id" : "present_id", "recept");
    // This order does not reach the print list: adding sorts by number afterwards, and removing
    // collects into a set.
    sql += QStringLiteral(" order by l.input_date desc, l.updtime desc, l.accn");
    return sql;
}

// Adds the books that match the conditions and are not yet listed, then sorts and redraws once.
void TfPrLocalLabel::btnAccSearchAddClick() {
    if (!fInputCheck()) return;
    // Finds out whether no condition is set at all. The user must then confirm, since the search
    // would take in the whole library; No is the default answer.
    bool none = edtAccnFrom->text().isEmpty() && edtAccnTo->text().isEmpty() && edtNdc->text().isEmpty();
    for (const QComboBox* c : {cmbNowPossessId, cmbPutPlaceId, cmbEstimateId, cmbReceptId})
        none = none && (c->currentIndex() < 0 || cfGetMasterComboId(c).isEmpty());
    for (QLineEdit* d : edtDate) none = none && cfDateFieldText(d).trimmed().isEmpty();
    if (none && cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00068"), mtInformation, mbYesNo,
                         QStringLiteral("No")) != mrYes)
        return;
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("抽出中"), false);
    QVariantMap binds;
    const QueryPtr q = openSearch(fSearchSql(true, binds), binds);
    bool added = false;
    // Starts with the listed numbers and grows with the new ones, so it stops duplicates within
    // the result too, without a scan of the list for each row.
    QSet<QString> listed;
    for (const TAccnPrnRec& r : maryAccnPrn) listed.insert(r.strAccn);
    for (int n = 0; !q->eof(); q->next(), ++n) {
        const QString accn = q->str(QStringLiteral("accn"));
        wait.pSetCount(n + 1, q->recordCount(), QStringLiteral("抽出中"));
        if (listed.contains(accn)) continue;
        listed.insert(accn);
        maryAccnPrn << TAccnPrnRec{accn, q->str(QStringLiteral("title1")),
                                   statusOf(q->str(QStringLiteral("loss_id")), q->i32(QStringLiteral("unknown_flg")),
                                            q->i32(QStringLiteral("lost_id"))),
                                   false};
        added = true;
    }
    if (added) {
        // New books were appended at the end; fAccPrnAdd needs the sorted order back for its
        // search.
        std::stable_sort(maryAccnPrn.begin(), maryAccnPrn.end(),
                         [](const TAccnPrnRec& a, const TAccnPrnRec& b) { return a.strAccn < b.strAccn; });
        pStringGridDataDisplay();
    }
    wait.pEnd();
}

// Takes the matching books off the list. The numbers are gathered first, so the list is filtered
// in one pass.
void TfPrLocalLabel::btnAccSearchDelClick() {
    if (!fInputCheck()) return;
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("抽出中"), false);
    QVariantMap binds;
    const QueryPtr q = openSearch(fSearchSql(false, binds), binds);
    QSet<QString> gone;
    for (; !q->eof(); q->next()) gone.insert(q->str(QStringLiteral("accn")));
    const auto before = maryAccnPrn.size();
    maryAccnPrn.removeIf([&](const TAccnPrnRec& r) { return gone.contains(r.strAccn); });
    // The size tells whether anything was removed; if not, the grid is still right.
    if (maryAccnPrn.size() != before) pStringGridDataDisplay();
    wait.pEnd();
}

void TfPrLocalLabel::cmbNowPossessIdChange() {
    // Emptied first, so no shelf of the former place can stay selected when the new place is
    // blank.
    cmbPutPlaceId->clear();
    const QString place = cfGetMasterComboId(cmbNowPossessId);
    // the shelves of one chosen place only
    if (!place.isEmpty() && place != QLatin1String("NULL"))
        cpSetComboMasterCond(cmbPutPlaceId, QStringLiteral("m_putplace"), QStringLiteral("kind_name"), QString(),
                             QStringLiteral("空 白"), place, QStringLiteral("possess_id"));
}

void TfPrLocalLabel::btnSearchClearClick() {
    // Index -1 selects nothing and counts as no condition in the search.
    for (QComboBox* c : {cmbNowPossessId, cmbEstimateId, cmbReceptId}) c->setCurrentIndex(-1);
    // Needed even though the place combo's handler empties the shelves: that handler does not fire
    // if the index was -1 before.
    cmbPutPlaceId->clear();
    edtAccnFrom->clear();
    edtAccnTo->clear();
    for (QLineEdit* d : edtDate) d->clear();
    edtNdc->clear();
}

void TfPrLocalLabel::btnPrintListClearClick() {
    maryAccnPrn.clear();
    pStringGridDataDisplay();
}

void TfPrLocalLabel::fDeleteGridRowData(int row) {
    // Guards against a row that is not in the list.
    if (row < 0 || row >= maryAccnPrn.size()) return;
    maryAccnPrn.removeAt(row);
    pStringGridDataDisplay();
}

// Rewrites the whole grid from the list, which keeps row and list index equal for
// fDeleteGridRowData.
void TfPrLocalLabel::pStringGridDataDisplay() {
    sgData->setRowCount(int(maryAccnPrn.size()));
    // Indexed by the result of statusOf. Entry 0 is a placeholder, as books without a special
    // status keep the grid's own background.
    static const QColor statusColors[5] = {QColor(), QColor(255, 192, 128), QColor(255, 128, 128), QColor(192, 0, 0),
                                           QColor(Qt::gray)};
    for (int i = 0; i < maryAccnPrn.size(); ++i) {
        const TAccnPrnRec& r = maryAccnPrn[i];
        const QString texts[4] = {QStringLiteral("除外"), r.strAccn, r.strTitle1, QString::number(r.intStatus)};
        for (int c = 0; c < 4; ++c) {
            auto* it = new QTableWidgetItem(texts[c]);
            if (c == 0) it->setTextAlignment(Qt::AlignCenter);
            if (c == 1 && r.intStatus >= 1 && r.intStatus <= 4) it->setBackground(statusColors[r.intStatus]);
            // The grid takes ownership of the item and deletes the one it replaces.
            sgData->setItem(i, c, it);
        }
    }
    lblCount->setText(QStringLiteral("選択数 %1件").arg(maryAccnPrn.size()));
}

void TfPrLocalLabel::btnPaperMarginSaveClick() {
    const int s = std::max(0, cmbBkLabelType->currentIndex());
    try {
        QueryPtr q = cfMkQuery();
        // The sheet choice and both margin rows are written before the commit; an exception on the
        // way skips it and leads to the error message.
        db::Transaction t(q->connection());
        saveSheetChoice(*q, mintAccnSize, s, true);
        // The same ids that cmbBkLabelTypeChange reads: sheet + 2 for the millimetres and sheet +
        // 1002 for the quarters.
        cpSaveLibMargin(s + 2, edtLeftMargin->text().toInt(), edtTopMargin->text().toInt(), true);
        cpSaveLibMargin(s + 1002, cmbLeftMargin->currentIndex(), cmbTopMargin->currentIndex(), true);
        t.commit();
        cfGetM_Library(true);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QStringLiteral("余白を保存できませんでした。"));
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00186"), mtInformation, mbOK, QString(),
             QStringLiteral("余白"));
}

void TfPrLocalLabel::btnSelectBkLabelClick() {
    TfSelectBkLabel dlg(this);
    cpPopupParent(&dlg, this);
    dlg.exec();
    // Any other mode leaves the pattern and the sample as they were.
    if (dlg.pintSelectMode != 1) return;
    // The pattern is loaded again through the usual route instead of being taken from the dialog.
    pGetBkLabelDef();
    pSetSampleImage();
}

// A copy of the screen's state, so later changes to the list or fields do not affect a run.
TSpineLabelJob TfPrLocalLabel::fLabelJob() const {
    TSpineLabelJob j;
    for (const TAccnPrnRec& r : maryAccnPrn) j.accns << r.strAccn;
    j.style = std::max(0, cmbBkLabelType->currentIndex());
    j.pattern = mrecBkLabel;
    j.leftMargin = edtLeftMargin->text().toInt();
    j.topMargin = edtTopMargin->text().toInt();
    j.leftQuarter = cmbLeftMargin->currentIndex();
    j.topQuarter = cmbTopMargin->currentIndex();
    // The combos count from 0, rows and columns of a job from 1.
    j.startRow = cmbPrStartRow->currentIndex() + 1;
    j.startCol = cmbPrStartCol->currentIndex() + 1;
    j.intervalH = maryBkLabelCellIntervalH.value(j.style, QStringLiteral("999"));
    j.intervalW = maryBkLabelCellIntervalW.value(j.style, QStringLiteral("999"));
    return j;
}

void TfPrLocalLabel::btnBkLabelPrintClick() {
    const TSpineLabelJob job = fLabelJob();
    // Emptied at once, so that the result of an earlier run is not left behind.
    mLastRun = TSpineLabelResult{};
    // the sheet, the length and the intervals are kept even when printing stops at a check
    try {
        QueryPtr q = cfMkQuery();
        // Without the limit to kind 1, unlike the margin button, so the update covers the
        // library's rows of other kinds too.
        saveSheetChoice(*q, mintAccnSize, job.style, false);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);  // printing goes on; the choice is not remembered
    }
    const QString k = QStringLiteral("edit_label_%1_Interval_").arg(QString::fromLatin1(kIntervalKeys[job.style]));
    // "999" stands for no choice on this sheet and is not written, which leaves a stored value as
    // it is.
    if (job.intervalH != QLatin1String("999"))
        cfIni_WR(QStringLiteral("Login"), k + QStringLiteral("H"), job.intervalH, 2);
    if (job.intervalW != QLatin1String("999"))
        cfIni_WR(QStringLiteral("Login"), k + QStringLiteral("W"), job.intervalW, 2);
    mLastRun = fRunSpineLabels(this, job, fPrintTarget());
}

// Opens the dialog for labels without books, giving it the screen's current job and target.
void TfPrLocalLabel::btnBkLabelOnlyPrintClick() {
    const TSpineLabelJob job = fLabelJob();
    mLastRun = TSpineLabelResult{};
    // The check of fRunSpineLabels made early, so that the user does not fill in the dialog for a
    // pattern that cannot be printed on this sheet.
    if (mrecBkLabel.intStep != cfSpineSheet(job.style).lines) {
        mLastRun.msgKind = QStringLiteral("I");
        mLastRun.msgCode = QStringLiteral("00141");
        cfMsgBox(this, mLastRun.msgKind, mLastRun.msgCode, mtError, mbOK, QString());
        return;
    }
    TfBkLabelOnlyPrint dlg(this);
    dlg.mJob = job;
    dlg.mTarget = mTarget;
    cpPopupParent(&dlg, this);
    dlg.exec();
    // Taken over however the dialog was closed.
    mLastRun = dlg.mLastRun;
}

}  // namespace bokla
