#include "printing/labels/PrLocalLabel.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPrinter>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <memory>

#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/Func2.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "foundation/FuncPCTK.h"
#include "foundation/db/Connection.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/labels/BkLabelOnlyPrint.h"
#include "printing/labels/BookLabelRun.h"
#include "printing/labels/SelectBkLabel.h"

namespace bokla {

namespace {

const char* const kIntervalKeys[5] = {"3Dan", "2Dan", "1Dan", "NonA", "NonB"};
const char* const kIntervalDefaults[5] = {"0.00", "999", "999", "0.00", "999"};

struct TReportObject {
    int id = 0;
    bool done = false;
    explicit TReportObject(QWidget* owner) { XlsReportCreate(owner, id); }
    ~TReportObject() {
        if (!done) XlsReportOutCancel(id);
        XlsReportRelease(id);
    }
};

int statusOf(const QString& lossId, int unknown, int lost) {
    if (!lossId.isEmpty()) return 4;
    if (lost == 1) return 3;
    if (unknown == 2) return 1;
    if (unknown == 1) return 2;
    return 0;
}

}  // namespace

TSpineSheet cfSpineSheet(int style) {
    TSpineSheet s;
    switch (style) {
    case 1:
        s = {QStringLiteral("背ラベル(2段)"), QStringLiteral("装備品印刷2段.xls"), 2, 6, 10, 6, 4, 100, 0, 0, false, true};
        break;
    case 2:
        s = {QStringLiteral("背ラベル(1段)"), QStringLiteral("装備品印刷1段.xls"), 1, 6, 15, 4, 4, 100, 0, 0, false, true};
        break;
    case 3:
        s = {QStringLiteral("背ラベル(無地A)"), QStringLiteral("装備品印刷無地A.xls"), 3, 6, 8, 10, 4, 100, 11, 10, true, true};
        break;
    case 4:
        s = {QStringLiteral("背ラベル(無地B)"), QStringLiteral("装備品印刷無地B.xls"), 3, 4, 5, 5, 4, 90, 0, 0, false, false};
        break;
    default:
        s = {QStringLiteral("背ラベル(3段)"), QStringLiteral("装備品印刷3段.xls"), 3, 6, 8, 8, 4, 100, 9, 8, true, true};
        break;
    }
    return s;
}

void cfSpinePictureSize(int style, int lines, double& w, double& h) {
    const double scale = cfSpineSheet(style).scale / 100.0;
    const double lineFactor = lines == 1 ? 30 : lines == 2 ? 15 : 10;
    w = scale * 45.5 * 100 / 100.0 / 2;
    h = scale * 54.6 / 2 / 1.025 / (lineFactor / 10);
}

QString fIntervalHeightFix(const QString& key) {
    return cfBkLabelHeightKeys().contains(key) ? key : QStringLiteral("999");
}

QString fIntervalWidthFix(const QString& key) {
    return cfBkLabelWidthKeys().contains(key) ? key : QStringLiteral("999");
}

TSpineLabelResult fRunSpineLabels(QWidget* screen, const TSpineLabelJob& job, const TSpineLabelTarget& target) {
    TSpineLabelResult res;
    auto refuse = [&](const char* kind, const char* code, TMsgDlgType type) {
        res.msgKind = QString::fromLatin1(kind);
        res.msgCode = QString::fromLatin1(code);
        cfMsgBox(screen, res.msgKind, res.msgCode, type, mbOK, QString());
        return res;
    };
    auto fail = [&](const QString& reason) {
        cpSetSysErrLog2(screen, reason);
        res.status = TSpineLabelResult::Failed;
        res.places.clear();
        res.msgKind = QStringLiteral("E");
        res.msgCode = QStringLiteral("00001");
        cfMsgBox(screen, res.msgKind, res.msgCode, mtError, mbOK, QString(), QStringLiteral("ラベルの印刷に失敗しました。"));
        return res;
    };
    const QStringList& items = job.blank ? job.marks : job.accns;
    if (items.isEmpty()) return refuse("I", "00088", mtInformation);
    const TSpineSheet sheet = cfSpineSheet(job.style);
    if (job.pattern.intStep != sheet.lines) return refuse("I", "00141", mtError);
    const QString folder = cfGetXlsPath();
    if (!QFileInfo(folder).isDir()) return refuse("E", "00012", mtError);
    const QString path = folder + sheet.templateFile;
    if (!QFileInfo(path).isFile()) return refuse("E", "00013", mtError);

    // the template's own spacer sizes stay for "999" and "0.00"
    const bool heightOn = sheet.spacerFirst > 0 && job.intervalH != QLatin1String("999") &&
                          job.intervalH != QLatin1String("0.00") && fGetIntervalHeightPoint(job.intervalH, job.style) > 0;
    const bool widthOn = sheet.spacerCols && job.intervalW != QLatin1String("999") &&
                         job.intervalW != QLatin1String("0.00") && fGetIntervalWidthPoint(job.intervalW, job.style, 1) > 0;
    double picW = 0, picH = 0;
    cfSpinePictureSize(job.style, sheet.lines, picW, picH);

    TfWaitMes* wait = fWaitMes;
    std::unique_ptr<TfWaitMes> ownWait;
    if (!wait) {
        ownWait = std::make_unique<TfWaitMes>(screen);
        wait = ownWait.get();
    }
    struct WaitGuard {
        TfWaitMes* w;
        bool on = false;
        ~WaitGuard() {
            if (on) w->pEnd();
        }
    } waitGuard{wait};

    try {
        const TNdcColors colors = cpLoadNdcBigColor();
        TReportObject report(screen);
        const int id = report.id;
        XlsReportPutFileName(id, path);
        XlsReportOptionPutCanvasScale(id, 6);
        XlsReportOptionPutExcelMode(id, 0);
        XlsReportOptionPutProgressDialog(id, 1);
        XlsReportStartFile(id);
        XlsReportOptionPutViewSaveButtonHide(id, 1);
        XlsReportPageBegin(id, QStringLiteral("装備品印刷"), QStringLiteral("1"));
        XlsReportPageAttrMargin(id, job.leftMargin, 0, job.topMargin, 0, 0, 0);
        XlsReportPageAttrFooter(id, QString(), QStringLiteral("Page &P / &N"), QString());
        // the margin column and row of the template take the quarter millimetres
        XlsReportCell(id, QStringLiteral("A"), 0, 0);
        XlsReportPutColWidth2(id, fGetLeftMargin(job.leftQuarter));
        if (widthOn) {
            static const char* cols[5] = {"E", "I", "M", "Q", "U"};
            for (int i = 0; i < 5; ++i) {
                XlsReportCell(id, QString::fromLatin1(cols[i]), 0, 0);
                XlsReportPutColWidth(id, fGetIntervalWidthPoint(job.intervalW, job.style, i + 1));
            }
        }
        wait->pStart(screen, QStringLiteral("印刷準備中"), true);
        waitGuard.on = true;

        const int pageRows = sheet.rows * sheet.rowStep + 1;
        int col = std::clamp(job.startCol, 1, sheet.cols), row = std::clamp(job.startRow, 1, sheet.rows);
        int page = 0;
        bool pageOpen = false, cancelled = false;
        const int n = int(items.size());
        for (int i = 0; i < n; ++i) {
            wait->pSetCount(i + 1, n, QStringLiteral("印刷準備中"));
            if (!pageOpen) {
                XlsReportPageStart(id, 1, pageRows);
                pageOpen = true;
                ++page;
                XlsReportCell(id, QStringLiteral("1"), 0, 0);
                XlsReportPutRowHeight(id, fGetTopMargin(job.topQuarter));
                if (heightOn) {
                    for (int r = 0; r < sheet.rows - 1; ++r) {
                        XlsReportCell(id, QString::number(sheet.spacerFirst + r * sheet.rowStep), 0, 0);
                        XlsReportPutRowHeight(id, fGetIntervalHeightPoint(job.intervalH, job.style));
                    }
                }
            }
            TSpineLabelPlace place{page, col, row, QString(), QString(), QString(), QString(), QString()};
            if (job.blank) {
                place.ndc = items.at(i);
            } else {
                place.accn = items.at(i);
                const TSpineLines l = cfSpineLabelLines(job.pattern, fGetAccnMarks(place.accn));
                place.ndc = l.ndc;
                place.line1 = l.line1;
                place.line2 = l.line2;
                place.line3 = l.line3;
            }
            const QImage pic = cpMakeBkLabelImage(colors, job.pattern.intStep, place.ndc, place.line1, place.line2,
                                                  place.line3, job.pattern.intNdcMarc, job.pattern.intNdcMarc1,
                                                  job.pattern.intOldType, job.pattern.intFrameOut);
            const int dx = (col - 1) * sheet.colStep, dy = (row - 1) * sheet.rowStep;
            XlsReportCell(id, QStringLiteral("**img"), dx, dy);
            XlsReportReleasePicture(XlsReportCanvasDraw2(id, pic, 0.0, 1.0, picW, picH, 1, -1, -1));
            if (!job.blank && sheet.accnCell) {
                try {
                    XlsReportCell(id, QStringLiteral("**蔵書番号"), dx, dy);
                    XlsReportPutValueString(id, place.accn);
                } catch (const XlsReportError& e) {
                    cpSetSysErrLog(screen, e);  // the label keeps its picture
                }
            }
            res.places << place;
            if (i < n - 1 && ++col > sheet.cols) {
                col = 1;
                if (++row > sheet.rows) {
                    row = 1;
                    XlsReportPageNext(id, 1);
                    pageOpen = false;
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
            res.status = TSpineLabelResult::Cancelled;
            res.places.clear();
            return res;
        }
        XlsReportOptionPutViewCaption(id, QStringLiteral("装備品印刷"));
        if (target.printer) {
            const xls::Workbook* wb = XlsReportWorkbook(id);
            target.printer->setFullPage(true);
            if (!wb || !xls::renderPages(*target.printer, *wb)) return fail(QStringLiteral("the printer refused the labels"));
        } else if (!target.pdfPath.isEmpty()) {
            if (!XlsReportOutFile(id, target.pdfPath)) return fail(QStringLiteral("labels not written to ") + target.pdfPath);
        } else {
            XlsReportOutPreView(id, target.left, target.top, target.width, target.height);
        }
        report.done = true;
        res.status = TSpineLabelResult::Printed;
        return res;
    } catch (const std::exception& e) {
        waitGuard.on = false;
        wait->pEnd();
        return fail(QStringLiteral("spine label run: ") + QString::fromUtf8(e.what()));
    }
}

TfPrLocalLabel::TfPrLocalLabel(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fPrLocalLabel"));
    setWindowTitle(QStringLiteral("装備品印刷"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    build();
}

TfPrLocalLabel::~TfPrLocalLabel() = default;

void TfPrLocalLabel::build() {
    THeadingStyle style;
    style.backName = "BackImg1";
    const THeading h = cfAddScreenHeading(this, QStringLiteral("背ラベル印刷"), style);
    BackImg1 = h.back;
    auto field = [this](QWidget* parent, const char* name, int x, int y, int w) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, y, w, 26);
        e->installEventFilter(this);
        return e;
    };
    auto caption = [](QWidget* parent, const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, parent);
        l->setGeometry(x, y, w, 26);
        return l;
    };
    auto button = [this](QWidget* parent, const char* name, const QString& text, QRect r, auto handler) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setGeometry(r);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    auto combo = [](QWidget* parent, const char* name, QRect r, const QStringList& items) {
        auto* c = new QComboBox(parent);
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(r);
        c->addItems(items);
        return c;
    };

    auto* scan = new QGroupBox(QStringLiteral("蔵書番号で追加"), this);
    scan->setGeometry(16, 60, 480, 70);
    caption(scan, QStringLiteral("蔵書番号"), 12, 28, 70);
    edtAccn = field(scan, "edtAccn", 84, 28, 220);
    btnAccnAdd = button(scan, "btnAccnAdd", QStringLiteral("印刷リストに追加"), QRect(312, 28, 156, 28),
                        [this] { btnAccnAddClick(); });

    auto* cond = new QGroupBox(QStringLiteral("条件で追加"), this);
    cond->setGeometry(16, 136, 480, 322);
    caption(cond, QStringLiteral("蔵書番号"), 12, 24, 80);
    edtAccnFrom = field(cond, "edtAccnFrom", 96, 24, 150);
    caption(cond, QStringLiteral("～"), 252, 24, 20);
    edtAccnTo = field(cond, "edtAccnTo", 274, 24, 150);
    static const char* dateNames[6] = {"edtReceDateFrom", "edtReceDateTo", "edtInputDateFrom",
                                       "edtInputDateTo", "edtUpdDateFrom", "edtUpdDateTo"};
    static const char* dateCaptions[3] = {"受入日", "登録日", "更新日"};
    for (int i = 0; i < 6; ++i) {
        const int y = 56 + (i / 2) * 32, x = i % 2 == 0 ? 96 : 274;
        if (i % 2 == 0) caption(cond, QString::fromUtf8(dateCaptions[i / 2]), 12, y, 80);
        edtDate[i] = cfDateField(cond, dateNames[i]);
        edtDate[i]->setGeometry(x, y, 120, 26);
        edtDate[i]->installEventFilter(this);
        cfCalendarButton(cond, edtDate[i], QStringLiteral("btnCalendar%1").arg(i).toLatin1().constData())
            ->setGeometry(x + 122, y, 26, 26);
    }
    caption(cond, QStringLiteral("ＮＤＣ"), 12, 152, 80);
    edtNdc = field(cond, "edtNdc", 96, 152, 100);
    edtNdc->setMaxLength(8);
    caption(cond, QStringLiteral("場所"), 210, 152, 60);
    cmbNowPossessId = combo(cond, "cmbNowPossessId", QRect(274, 152, 190, 26), {});
    connect(cmbNowPossessId, &QComboBox::currentIndexChanged, this, [this] { cmbNowPossessIdChange(); });
    caption(cond, QStringLiteral("排架場所"), 12, 184, 80);
    cmbPutPlaceId = combo(cond, "cmbPutPlaceId", QRect(96, 184, 150, 26), {});
    caption(cond, QStringLiteral("財源"), 252, 184, 40);
    cmbEstimateId = combo(cond, "cmbEstimateId", QRect(294, 184, 170, 26), {});
    caption(cond, QStringLiteral("受入先・寄贈者"), 12, 216, 110);
    cmbReceptId = combo(cond, "cmbReceptId", QRect(126, 216, 220, 26), {});
    btnAccSearchAdd = button(cond, "btnAccSearchAdd", QStringLiteral("条件の本を印刷リストに追加"),
                             QRect(12, 252, 226, 28), [this] { btnAccSearchAddClick(); });
    btnAccSearchDel = button(cond, "btnAccSearchDel", QStringLiteral("条件の本を印刷リストから除外"),
                             QRect(242, 252, 226, 28), [this] { btnAccSearchDelClick(); });
    btnSearchClear = button(cond, "btnSearchClear", QStringLiteral("検索条件をクリア"), QRect(12, 286, 226, 28),
                            [this] { btnSearchClearClick(); });

    auto* paper = new QGroupBox(QStringLiteral("印刷設定"), this);
    paper->setGeometry(16, 462, 480, 300);
    caption(paper, QStringLiteral("ラベル"), 12, 24, 70);
    QStringList types;
    for (int s = 0; s < 5; ++s) types << cfSpineSheet(s).caption;
    cmbBkLabelType = combo(paper, "cmbBkLabelType", QRect(84, 24, 180, 26), types);
    connect(cmbBkLabelType, &QComboBox::currentIndexChanged, this, [this] {
        if (!mLoading) cmbBkLabelTypeChange();
    });
    const QStringList quarters{QStringLiteral("00"), QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("75")};
    caption(paper, QStringLiteral("左余白"), 12, 58, 60);
    edtLeftMargin = field(paper, "edtLeftMargin", 84, 58, 40);
    edtLeftMargin->setMaxLength(2);
    cmbLeftMargin = combo(paper, "cmbLeftMargin", QRect(128, 58, 60, 26), quarters);
    caption(paper, QStringLiteral("mm"), 192, 58, 30);
    caption(paper, QStringLiteral("上余白"), 232, 58, 60);
    edtTopMargin = field(paper, "edtTopMargin", 296, 58, 40);
    edtTopMargin->setMaxLength(2);
    cmbTopMargin = combo(paper, "cmbTopMargin", QRect(340, 58, 60, 26), quarters);
    caption(paper, QStringLiteral("mm"), 404, 58, 30);
    btnPaperMarginSave = button(paper, "btnPaperMarginSave", QStringLiteral("余白を記憶"), QRect(340, 24, 128, 28),
                                [this] { btnPaperMarginSaveClick(); });
    caption(paper, QStringLiteral("印刷開始"), 12, 92, 70);
    QStringList rows, cols;
    static const char* digits[9] = {"１", "２", "３", "４", "５", "６", "７", "８", "９"};
    for (const char* d : digits) {
        rows << QString::fromUtf8(d) + QStringLiteral("行目");
        cols << QString::fromUtf8(d) + QStringLiteral("列目");
    }
    cmbPrStartRow = combo(paper, "cmbPrStartRow", QRect(84, 92, 90, 26), rows);
    cmbPrStartCol = combo(paper, "cmbPrStartCol", QRect(180, 92, 90, 26), cols);
    lblInterval = caption(paper, QStringLiteral("印刷間隔"), 12, 126, 70);
    lblIntervalH = caption(paper, QStringLiteral("縦"), 84, 126, 20);
    cmbBkLabelCellIntervalH = combo(paper, "cmbBkLabelCellIntervalH", QRect(106, 126, 80, 26), {});
    lblIntervalW = caption(paper, QStringLiteral("横"), 200, 126, 20);
    cmbBkLabelCellIntervalW = combo(paper, "cmbBkLabelCellIntervalW", QRect(222, 126, 80, 26), {});
    connect(cmbBkLabelCellIntervalH, &QComboBox::activated, this, [this] {
        maryBkLabelCellIntervalH[cmbBkLabelType->currentIndex()] = fIntervalHeightFix(cmbBkLabelCellIntervalH->currentText());
    });
    connect(cmbBkLabelCellIntervalW, &QComboBox::activated, this, [this] {
        maryBkLabelCellIntervalW[cmbBkLabelType->currentIndex()] = fIntervalWidthFix(cmbBkLabelCellIntervalW->currentText());
    });
    btnSelectBkLabel = button(paper, "btnSelectBkLabel", QStringLiteral("背ラベル様式変更"), QRect(12, 166, 180, 28),
                              [this] { btnSelectBkLabelClick(); });
    caption(paper, QStringLiteral("背ラベル様式を変更すると、今回の印刷は"), 12, 198, 300);
    caption(paper, QStringLiteral("変更した様式で印刷します。"), 12, 222, 300);
    imgSample = new QLabel(paper);
    imgSample->setObjectName(QStringLiteral("imgSample"));
    imgSample->setGeometry(340, 150, 100, 120);
    imgSample->setScaledContents(true);

    sgData = cfStripedGrid(this, "sgData", {QStringLiteral("リストから"), QStringLiteral("蔵書番号"), QStringLiteral("書名"),
                                            QString()});
    sgData->setGeometry(510, 60, 498, 540);
    sgData->setColumnWidth(0, 48);
    sgData->setColumnWidth(1, 136);
    sgData->setColumnWidth(2, 271);
    sgData->setColumnHidden(3, true);
    connect(sgData, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col == 0) fDeleteGridRowData(row);
    });
    lblCount = caption(this, QStringLiteral("選択数 0件"), 510, 606, 200);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    btnPrintListClear = button(this, "btnPrintListClear", QStringLiteral("印刷リストをクリア"), QRect(860, 606, 148, 28),
                               [this] { btnPrintListClearClick(); });
    btnBkLabelOnlyPrint = button(this, "btnBkLabelOnlyPrint", QStringLiteral("手書きラベル印刷"),
                                 QRect(700, 650, 150, 52), [this] { btnBkLabelOnlyPrintClick(); });
    btnBkLabelPrint = button(this, "btnBkLabelPrint", QStringLiteral("印刷"), QRect(860, 650, 148, 52),
                             [this] { btnBkLabelPrintClick(); });
}

void TfPrLocalLabel::FormCreate() {
    TfBaseForm::FormCreate();
    mLoading = true;
    maryAccnPrn.clear();
    btnSearchClearClick();
    cmbBkLabelType->setCurrentIndex(0);
    edtLeftMargin->clear();
    edtTopMargin->clear();
    cmbLeftMargin->setCurrentIndex(0);
    cmbTopMargin->setCurrentIndex(0);
    pGetLibrary();
    cpSetComboMasterCond(cmbNowPossessId, QStringLiteral("m_possess"), QStringLiteral("kind_name"), QString(),
                         QStringLiteral("空 白"), QString(), QString());
    cpSetComboMasterCond(cmbEstimateId, QStringLiteral("m_estimate"), QStringLiteral("kind_name"), QString(),
                         QStringLiteral("空 白"), QString(), QString());
    mintReceptMax = cfSetComboRecept(cmbReceptId, QString(), QStringLiteral("空 白"));
    cmbNowPossessId->setCurrentIndex(0);
    cmbEstimateId->setCurrentIndex(0);
    cmbReceptId->setCurrentIndex(0);
    cmbNowPossessIdChange();
    mrecBkLabel = TBkLabelRec{};
    pGetBkLabelDef();
    maryBkLabelCellIntervalH.clear();
    maryBkLabelCellIntervalW.clear();
    for (int s = 0; s < 5; ++s) {
        const QString k = QStringLiteral("edit_label_%1_Interval_").arg(QString::fromLatin1(kIntervalKeys[s]));
        const QString d = QString::fromLatin1(kIntervalDefaults[s]);
        QString h = cfIni_WR(QStringLiteral("Login"), k + QStringLiteral("H"), d, 1);
        QString w = cfIni_WR(QStringLiteral("Login"), k + QStringLiteral("W"), d, 1);
        maryBkLabelCellIntervalH << fIntervalHeightFix(h.isEmpty() ? d : h);
        maryBkLabelCellIntervalW << fIntervalWidthFix(w.isEmpty() ? d : w);
    }
    pSetSampleImage();
    pStringGridDataDisplay();
    mLoading = false;
    cmbBkLabelTypeChange();
}

void TfPrLocalLabel::FormActivate() {
    TfBaseForm::FormActivate();
    if (!mblnActivate) return;
    mblnActivate = false;
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("背ラベル印刷"));
    edtAccn->setFocus();
}

void TfPrLocalLabel::FormClose() {
    TfBaseForm::FormClose();
    maryAccnPrn.clear();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("装備処理メニュー"));
}

void TfPrLocalLabel::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_F12 && shift == Qt::NoModifier) {
        key = 0;
        BackImg1->click();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QWidget* r = cfKeyReceiver();
        if (r == edtAccn) {
            key = 0;
            if (edtAccn->text().isEmpty()) {
                cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00021"), mtInformation, mbOK, QString());
                return;
            }
            btnAccnAddClick();
            return;
        }
        if (r == edtAccnFrom || r == edtAccnTo) {
            auto* e = static_cast<QLineEdit*>(r);
            if (e->isModified() && !e->text().isEmpty()) e->setText(normalised(e->text()));
            key = 0;
            if (r == edtAccnFrom) edtAccnTo->setFocus();
            else edtAccnFrom->setFocus();
            return;
        }
    }
    TfBaseForm::FormKeyDown(key, shift);
}

bool TfPrLocalLabel::eventFilter(QObject* o, QEvent* e) {
    if ((o == edtLeftMargin || o == edtTopMargin) && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        const bool digit = t.size() == 1 && t.at(0) >= QLatin1Char('0') && t.at(0) <= QLatin1Char('9');
        if (!digit && k->key() != Qt::Key_Backspace && !t.isEmpty()) return true;
    }
    if (qobject_cast<QLineEdit*>(o) && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
        static_cast<QLineEdit*>(o)->setStyleSheet(e->type() == QEvent::FocusIn
                                                      ? QStringLiteral("background-color: #FFB6C1;")
                                                      : QStringLiteral("background-color: white;"));
    return TfBaseForm::eventFilter(o, e);
}

QString TfPrLocalLabel::normalised(const QString& text) const { return cfMkAccn(text, mintAccnSize, true); }

void TfPrLocalLabel::pGetLibrary() {
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select accnsize, bklabel_type from m_library where id = :lib order by kind limit 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    mintAccnSize = 20;
    int type = 0;
    if (!q->eof()) {
        const int size = q->value(QStringLiteral("accnsize")).toInt();
        if (size >= 1 && size <= 20) mintAccnSize = size;
        bool ok = false;
        const int t = q->value(QStringLiteral("bklabel_type")).toString().toInt(&ok);
        if (ok && t >= 0 && t <= 4) type = t;
    }
    cmbBkLabelType->setCurrentIndex(type);
}

void TfPrLocalLabel::pGetBkLabelDef() { bokla::pGetBkLabelDef(mrecBkLabel); }

void TfPrLocalLabel::pSetSampleImage() {
    const TBkLabelRec& p = mrecBkLabel;
    auto sample = [&](int code, bool firstLeft) {
        QString s = cfAskMarcSample(code);
        if (code != 2) return s;
        if (firstLeft && p.intNdcMarc == 1 && p.intNdcMarc1 == 1) return s.mid(1);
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
    imgSample->setGeometry(imgSample->x(), int(std::lround((120 - height) / 2.0)) + 150, 100, height);
}

void TfPrLocalLabel::pSetIntervals() {
    const int s = std::max(0, cmbBkLabelType->currentIndex());
    auto fill = [](QComboBox* c, QLabel* cap, const QStringList& keys, const QString& key) {
        const bool on = key != QLatin1String("999");
        c->clear();
        c->setVisible(on);
        cap->setVisible(on);
        if (!on) return;
        c->addItems(keys);
        c->setCurrentIndex(std::max(0, int(keys.indexOf(key))));
    };
    fill(cmbBkLabelCellIntervalH, lblIntervalH, cfBkLabelHeightKeys(), maryBkLabelCellIntervalH.value(s));
    fill(cmbBkLabelCellIntervalW, lblIntervalW, cfBkLabelWidthKeys(), maryBkLabelCellIntervalW.value(s));
    lblInterval->setVisible(cmbBkLabelCellIntervalH->isVisibleTo(this) || cmbBkLabelCellIntervalW->isVisibleTo(this));
}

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
    l = t = 0;
    margin(s + 1002, "l", "t", l, t);
    cmbLeftMargin->setCurrentIndex(std::clamp(l, 0, 3));
    cmbTopMargin->setCurrentIndex(std::clamp(t, 0, 3));
    pSetIntervals();
}

bool TfPrLocalLabel::fAccPrnAdd(const QString& text) {
    const QString accn = text.size() > mintAccnSize ? text.left(mintAccnSize) : text.rightJustified(mintAccnSize, QLatin1Char('0'));
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral(
        "select l.accn, b.title1, coalesce(l.loss_id, '') as loss_id, coalesce(l.unknown_flg, 0) as unknown_flg,"
        " coalesce(l.lost_id, 0) as lost_id from book_local l join book b on b.book_id = l.book_id"
        " where l.lib_id = :lib and l.accn = :accn and coalesce(l.ill_flg, 0) <> 2"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    if (q->eof()) return false;
    int at = 0;
    for (; at < maryAccnPrn.size(); ++at) {
        if (maryAccnPrn[at].strAccn == accn) return true;
        if (maryAccnPrn[at].strAccn > accn) break;
    }
    maryAccnPrn.insert(at, TAccnPrnRec{accn, q->str(QStringLiteral("title1")),
                                       statusOf(q->str(QStringLiteral("loss_id")), q->i32(QStringLiteral("unknown_flg")),
                                                q->i32(QStringLiteral("lost_id"))),
                                       false});
    pStringGridDataDisplay();
    return true;
}

void TfPrLocalLabel::btnAccnAddClick() {
    if (edtAccn->isModified() && !edtAccn->text().isEmpty()) edtAccn->setText(normalised(edtAccn->text()));
    if (fAccPrnAdd(edtAccn->text())) {
        edtAccn->clear();
        edtAccn->setModified(false);
    } else {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00020"), mtInformation, mbOK, QString());
    }
}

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

QString TfPrLocalLabel::fSearchSql(bool adding, QVariantMap& binds) const {
    QString sql = QStringLiteral("select l.accn, b.title1, coalesce(l.loss_id, '') as loss_id,"
                                 " coalesce(l.unknown_flg, 0) as unknown_flg, coalesce(l.lost_id, 0) as lost_id"
                                 " from book_local l join book b on b.book_id = l.book_id where l.lib_id = :lib");
    binds[QStringLiteral("lib")] = pstrLibCode;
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
    static const char* cols[3] = {"l.rece_date", "l.input_date", "l.updtime"};
    for (int i = 0; i < 3; ++i) {
        const QString from = cfDateFieldText(edtDate[2 * i]).trimmed(), to = cfDateFieldText(edtDate[2 * i + 1]).trimmed();
        const QString c = QString::fromLatin1(cols[i]);
        if (!from.isEmpty()) {
            sql += QStringLiteral(" and %1 >= cast(:d%2f as timestamp)").arg(c).arg(i);
            binds[QStringLiteral("d%1f").arg(i)] = from + (i == 0 ? QString() : QStringLiteral(" 00:00:00"));
        }
        if (!to.isEmpty()) {
            sql += QStringLiteral(" and %1 <= cast(:d%2t as timestamp)").arg(c).arg(i);
            binds[QStringLiteral("d%1t").arg(i)] = to + (i == 0 ? QString() : QStringLiteral(" 23:59:59"));
        }
    }
    if (!edtNdc->text().isEmpty()) {
        sql += QStringLiteral(" and l.class_mark like :ndc escape '\\'");
        binds[QStringLiteral("ndc")] = cfLikePattern(edtNdc->text(), 1);
    }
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
    code(cmbReceptId, cmbReceptId->currentIndex() < mintReceptMax ? "recept_id" : "present_id", "recept");
    sql += QStringLiteral(" order by l.input_date desc, l.updtime desc, l.accn");
    return sql;
}

void TfPrLocalLabel::btnAccSearchAddClick() {
    if (!fInputCheck()) return;
    bool none = edtAccnFrom->text().isEmpty() && edtAccnTo->text().isEmpty() && edtNdc->text().isEmpty();
    for (const QComboBox* c : {cmbNowPossessId, cmbPutPlaceId, cmbEstimateId, cmbReceptId})
        none = none && (c->currentIndex() < 0 || cfGetMasterComboId(c).isEmpty());
    for (QLineEdit* d : edtDate) none = none && cfDateFieldText(d).trimmed().isEmpty();
    if (none && cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00068"), mtInformation, mbYesNo,
                         QStringLiteral("No")) != mrYes)
        return;
    QVariantMap binds;
    QueryPtr q = cfMkQuery();
    q->setSql(fSearchSql(true, binds));
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) q->bind(it.key(), it.value());
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("抽出中"), false);
    q->open();
    bool added = false;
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
        std::stable_sort(maryAccnPrn.begin(), maryAccnPrn.end(),
                         [](const TAccnPrnRec& a, const TAccnPrnRec& b) { return a.strAccn < b.strAccn; });
        pStringGridDataDisplay();
    }
    wait.pEnd();
}

void TfPrLocalLabel::btnAccSearchDelClick() {
    if (!fInputCheck()) return;
    QVariantMap binds;
    QueryPtr q = cfMkQuery();
    q->setSql(fSearchSql(false, binds));
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) q->bind(it.key(), it.value());
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("抽出中"), false);
    q->open();
    QSet<QString> gone;
    for (; !q->eof(); q->next()) gone.insert(q->str(QStringLiteral("accn")));
    const auto before = maryAccnPrn.size();
    maryAccnPrn.removeIf([&](const TAccnPrnRec& r) { return gone.contains(r.strAccn); });
    if (maryAccnPrn.size() != before) pStringGridDataDisplay();
    wait.pEnd();
}

void TfPrLocalLabel::cmbNowPossessIdChange() {
    cmbPutPlaceId->clear();
    const QString place = cfGetMasterComboId(cmbNowPossessId);
    // the shelves of one chosen place only
    if (!place.isEmpty() && place != QLatin1String("NULL"))
        cpSetComboMasterCond(cmbPutPlaceId, QStringLiteral("m_putplace"), QStringLiteral("kind_name"), QString(),
                             QStringLiteral("空 白"), place, QStringLiteral("possess_id"));
}

void TfPrLocalLabel::btnSearchClearClick() {
    for (QComboBox* c : {cmbNowPossessId, cmbEstimateId, cmbReceptId}) c->setCurrentIndex(-1);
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
    if (row < 0 || row >= maryAccnPrn.size()) return;
    maryAccnPrn.removeAt(row);
    pStringGridDataDisplay();
}

void TfPrLocalLabel::pStringGridDataDisplay() {
    sgData->setRowCount(int(maryAccnPrn.size()));
    static const QColor statusColors[5] = {QColor(), QColor(255, 192, 128), QColor(255, 128, 128), QColor(192, 0, 0),
                                           QColor(Qt::gray)};
    for (int i = 0; i < maryAccnPrn.size(); ++i) {
        const TAccnPrnRec& r = maryAccnPrn[i];
        const QString texts[4] = {QStringLiteral("除外"), r.strAccn, r.strTitle1, QString::number(r.intStatus)};
        for (int c = 0; c < 4; ++c) {
            auto* it = new QTableWidgetItem(texts[c]);
            if (c == 0) it->setTextAlignment(Qt::AlignCenter);
            if (c == 1 && r.intStatus >= 1 && r.intStatus <= 4) it->setBackground(statusColors[r.intStatus]);
            sgData->setItem(i, c, it);
        }
    }
    lblCount->setText(QStringLiteral("選択数 %1件").arg(maryAccnPrn.size()));
}

void TfPrLocalLabel::btnPaperMarginSaveClick() {
    const int s = std::max(0, cmbBkLabelType->currentIndex());
    try {
        QueryPtr q = cfMkQuery();
        db::Transaction t(q->connection());
        q->setSql(QStringLiteral("update m_library set accnsize = :size, bklabel_type = :type, sync_flg = 1, updtime = now()"
                                 " where id = :lib and kind = 1"));
        q->bind(QStringLiteral("size"), mintAccnSize);
        q->bind(QStringLiteral("type"), s);
        q->bind(QStringLiteral("lib"), pstrLibCode);
        if (q->exec() == 0) {
            q->setSql(QStringLiteral("insert into m_library (id, kind, accnsize, bklabel_type, sync_flg, instime, updtime)"
                                     " select :lib, 1, :size, :type, 1, now(), now()"
                                     " where not exists (select 1 from m_library where id = :lib)"));
            q->bind(QStringLiteral("size"), mintAccnSize);
            q->bind(QStringLiteral("type"), s);
            q->bind(QStringLiteral("lib"), pstrLibCode);
            q->exec();
        }
        auto save = [&](int id, int l, int tp) {
            q->setSql(QStringLiteral("update m_lib_margin set leftmargin = :l, topmargin = :t, sync_flg = 1, updtime = now()"
                                     " where lib_id = :lib and id = :id"));
            q->bind(QStringLiteral("l"), l);
            q->bind(QStringLiteral("t"), tp);
            q->bind(QStringLiteral("lib"), pstrLibCode);
            q->bind(QStringLiteral("id"), id);
            if (q->exec() > 0) return;
            q->setSql(QStringLiteral("insert into m_lib_margin (lib_id, id, leftmargin, topmargin, instime, updtime)"
                                     " values (:lib, :id, :l, :t, now(), now())"));
            q->bind(QStringLiteral("l"), l);
            q->bind(QStringLiteral("t"), tp);
            q->bind(QStringLiteral("lib"), pstrLibCode);
            q->bind(QStringLiteral("id"), id);
            q->exec();
        };
        save(s + 2, edtLeftMargin->text().toInt(), edtTopMargin->text().toInt());
        save(s + 1002, cmbLeftMargin->currentIndex(), cmbTopMargin->currentIndex());
        t.commit();
        cfGetM_Library(true);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QStringLiteral("余白を保存できませんでした。"));
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00186"), mtInformation, mbOK, QString(), QStringLiteral("余白"));
}

void TfPrLocalLabel::btnSelectBkLabelClick() {
    TfSelectBkLabel dlg(this);
    cpPopupParent(&dlg, this);
    dlg.exec();
    if (dlg.pintSelectMode != 1) return;
    pGetBkLabelDef();
    pSetSampleImage();
}

TSpineLabelJob TfPrLocalLabel::fLabelJob() const {
    TSpineLabelJob j;
    for (const TAccnPrnRec& r : maryAccnPrn) j.accns << r.strAccn;
    j.style = std::max(0, cmbBkLabelType->currentIndex());
    j.pattern = mrecBkLabel;
    j.leftMargin = edtLeftMargin->text().toInt();
    j.topMargin = edtTopMargin->text().toInt();
    j.leftQuarter = cmbLeftMargin->currentIndex();
    j.topQuarter = cmbTopMargin->currentIndex();
    j.startRow = cmbPrStartRow->currentIndex() + 1;
    j.startCol = cmbPrStartCol->currentIndex() + 1;
    j.intervalH = maryBkLabelCellIntervalH.value(j.style, QStringLiteral("999"));
    j.intervalW = maryBkLabelCellIntervalW.value(j.style, QStringLiteral("999"));
    return j;
}

void TfPrLocalLabel::btnBkLabelPrintClick() {
    const TSpineLabelJob job = fLabelJob();
    mLastRun = TSpineLabelResult{};
    // the sheet, the length and the intervals are kept even when printing stops at a check
    try {
        QueryPtr q = cfMkQuery();
        q->setSql(QStringLiteral("update m_library set accnsize = :size, bklabel_type = :type, sync_flg = 1, updtime = now()"
                                 " where id = :lib"));
        q->bind(QStringLiteral("size"), mintAccnSize);
        q->bind(QStringLiteral("type"), job.style);
        q->bind(QStringLiteral("lib"), pstrLibCode);
        if (q->exec() == 0) {
            q->setSql(QStringLiteral("insert into m_library (id, kind, accnsize, bklabel_type, sync_flg, instime, updtime)"
                                     " values (:lib, 1, :size, :type, 1, now(), now())"));
            q->bind(QStringLiteral("size"), mintAccnSize);
            q->bind(QStringLiteral("type"), job.style);
            q->bind(QStringLiteral("lib"), pstrLibCode);
            q->exec();
        }
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);  // printing goes on; the choice is not remembered
    }
    const QString k = QStringLiteral("edit_label_%1_Interval_").arg(QString::fromLatin1(kIntervalKeys[job.style]));
    if (job.intervalH != QLatin1String("999")) cfIni_WR(QStringLiteral("Login"), k + QStringLiteral("H"), job.intervalH, 2);
    if (job.intervalW != QLatin1String("999")) cfIni_WR(QStringLiteral("Login"), k + QStringLiteral("W"), job.intervalW, 2);
    TSpineLabelTarget target = mTarget;
    if (target.pdfPath.isEmpty() && !target.printer) {
        target.left = precWindowVar.WindowL;
        target.top = precWindowVar.WindowT;
        target.width = precWindowVar.WindowW;
        target.height = precWindowVar.WindowH;
    }
    mLastRun = fRunSpineLabels(this, job, target);
}

void TfPrLocalLabel::btnBkLabelOnlyPrintClick() {
    const TSpineLabelJob job = fLabelJob();
    mLastRun = TSpineLabelResult{};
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
    mLastRun = dlg.mLastRun;
}

}  // namespace bokla
