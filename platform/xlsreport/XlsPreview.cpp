/*
 * Shows a workbook in a preview dialog from which it can be printed or saved. The preview widget
 * asks for its pages through paintRequested, pPaint() draws them from the workbook, and
 * previewChanged brings the page label up to date. Printing renders the same workbook again on a
 * printer of its own, and saving hands it to the writer. The dialog keeps a reference to the
 * workbook, not a copy, so the workbook has to outlive it.
 */
#include "platform/xlsreport/XlsPreview.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <algorithm>
#include <QVBoxLayout>

#include "foundation/Logs.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsWriter.h"

namespace bokla {

TfXlsPreview::TfXlsPreview(QWidget* parent, const xls::Workbook& wb, const QString& caption, const QString& saveName,
                           bool hideSave)
    : QDialog(parent), mWb(wb), mSaveName(saveName) {
    setObjectName(QStringLiteral("TfXlsPreview"));
    setWindowTitle(caption.isEmpty() ? QStringLiteral("印刷プレビュー") : caption);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(900, 700);

    // Made before the preview widget, which takes the printer in its constructor.
    mPrinter = new QPrinter(QPrinter::HighResolution);
    mPrinter->setFullPage(true);
    // The first sheet's page set-up decides the paper for the whole preview; a workbook without
    // sheets keeps the printer's default.
    if (!wb.sheets.empty()) mPrinter->setPageLayout(xls::pageLayout(wb.sheets.front().page));

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tlbPreview"));
    mPreview = new QPrintPreviewWidget(mPrinter, this);
    mPreview->setObjectName(QStringLiteral("pvwReport"));
    mPageLabel = new QLabel(this);
    mPageLabel->setObjectName(QStringLiteral("lblPage"));

    // Makes a toolbar button and connects it with the dialog as context, so the connection ends
    // with the dialog.
    auto add = [&](const QString& name, const QString& text, auto slot) {
        QAction* a = bar->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(QStringLiteral("actPrint"), QStringLiteral("印刷"), [this] { pPrint(); });
    QAction* save = add(QStringLiteral("actSave"), QStringLiteral("保存"), [this] { pSave(); });
    // Hidden, not left out, so a lookup by object name still finds the action.
    save->setVisible(!hideSave);
    bar->addSeparator();
    add(QStringLiteral("actFirst"), QStringLiteral("|<"), [this] { mPreview->setCurrentPage(1); });
    add(QStringLiteral("actPrev"), QStringLiteral("<"),
        [this] { mPreview->setCurrentPage(mPreview->currentPage() - 1); });
    add(QStringLiteral("actNext"), QStringLiteral(">"),
        [this] { mPreview->setCurrentPage(mPreview->currentPage() + 1); });
    add(QStringLiteral("actLast"), QStringLiteral(">|"), [this] { mPreview->setCurrentPage(mPreview->pageCount()); });
    bar->addWidget(mPageLabel);
    bar->addSeparator();
    add(QStringLiteral("actZoomIn"), QStringLiteral("拡大"), [this] { mPreview->zoomIn(); });
    add(QStringLiteral("actZoomOut"), QStringLiteral("縮小"), [this] { mPreview->zoomOut(); });
    add(QStringLiteral("actFitWidth"), QStringLiteral("幅に合わせる"), [this] { mPreview->fitToWidth(); });
    add(QStringLiteral("actFitPage"), QStringLiteral("全体表示"), [this] { mPreview->fitInView(); });
    bar->addSeparator();
    add(QStringLiteral("actClose"), QStringLiteral("閉じる"), [this] { accept(); });

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(bar);
    lay->addWidget(mPreview, 1);

    // Connected before updatePreview(), which asks for the first painting; connected later, that
    // request would reach nobody.
    connect(mPreview, &QPrintPreviewWidget::paintRequested, this, &TfXlsPreview::pPaint);
    connect(mPreview, &QPrintPreviewWidget::previewChanged, this, &TfXlsPreview::pUpdatePage);
    mPreview->updatePreview();
    mPreview->fitToWidth();
    pUpdatePage();
}

// QPrinter is no QObject, so no parent deletes it and it has to be freed here by hand, after the
// widget that uses it.
TfXlsPreview::~TfXlsPreview() {
    delete mPreview;  // it paints with the printer while it is destroyed
    mPreview = nullptr;
    delete mPrinter;
}

// The request is remembered, because the fit after the first show starts again from it and not
// from the place already corrected.
void TfXlsPreview::placeOnScreen(const QRect& asked) {
    mAsked = asked;
    pFit();
}

void TfXlsPreview::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // the window manager gives the frame once the window is shown: fit again with it
    QTimer::singleShot(0, this, [this] { pFit(); });
}

void TfXlsPreview::pFit() {
    // Without a valid request the present geometry is what gets fitted.
    QRect want = mAsked.isValid() ? mAsked : geometry();
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect free = s->availableGeometry();
    // The native window, and with it the real frame, may not exist yet; the margins are then null
    // and are estimated below.
    QMargins m = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (m.isNull() && !(windowFlags() & Qt::FramelessWindowHint)) {
        // not known before the first show: a title bar and a thin border
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        m = QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + border, border, border);
    }
    // The frame is what has to fit, so the margins are added before the fitting and taken off
    // again afterwards.
    QRect outer = want.marginsAdded(m);
    // The size is cut first, because std::clamp needs a lower bound no greater than the upper one.
    // On a free area 1920 wide from 0, a frame of 900 asked for at 1500 moves to 1020.
    outer.setSize(outer.size().boundedTo(free.size()));
    outer.moveLeft(std::clamp(outer.left(), free.left(), free.right() + 1 - outer.width()));
    outer.moveTop(std::clamp(outer.top(), free.top(), free.bottom() + 1 - outer.height()));
    const QRect inner = outer.marginsRemoved(m);
    if (inner != geometry()) setGeometry(inner);
}

int TfXlsPreview::pageCount() const { return mPreview->pageCount(); }

void TfXlsPreview::pPaint(QPrinter* printer) { xls::renderPages(*printer, mWb); }

void TfXlsPreview::pUpdatePage() {
    // The destructor clears mPreview, hence the test.
    if (mPreview && mPageLabel)
        mPageLabel->setText(QStringLiteral(" %1 / %2 ページ ").arg(mPreview->currentPage()).arg(mPreview->pageCount()));
}

void TfXlsPreview::pPrint() {
    // A printer of its own keeps the choices made in the print dialog away from the one the
    // preview paints with.
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    if (!mWb.sheets.empty()) printer.setPageLayout(xls::pageLayout(mWb.sheets.front().page));
    printer.setDocName(windowTitle());
    QPrintDialog dlg(&printer, this);
    // The upper limit is held at 1 or more, so the range stays valid when the preview has no
    // pages.
    dlg.setMinMax(1, std::max(1, mPreview->pageCount()));
    if (dlg.exec() != QDialog::Accepted) return;
    // These values go to renderPages() unchanged unless the user picked a page range or the
    // current page.
    int from = 1, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = mPreview->currentPage();
    }
    xls::renderPages(printer, mWb, from, to);
}

void TfXlsPreview::pSave() {
    const QString excel = QStringLiteral("Excel ブック (*.xlsx)");
    const QString excel97 = QStringLiteral("Excel 97-2003 ブック (*.xls)");
    const QString pdf = QStringLiteral("PDF (*.pdf)");
    // The suggested name's extension preselects the kind; the dialog then writes the user's choice
    // back into filter.
    QString filter = mSaveName.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive) ? excel97 : excel;
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("名前を付けて保存"), mSaveName,
                                     excel + QStringLiteral(";;") + excel97 + QStringLiteral(";;") + pdf, &filter);
    // Empty when the user cancelled.
    if (path.isEmpty()) return;
    QString file = path;
    // a name without extension takes the chosen kind's; the file's content follows its extension
    if (QFileInfo(file).suffix().isEmpty())
        file += filter == pdf       ? QStringLiteral(".pdf")
                : filter == excel97 ? QStringLiteral(".xls")
                                    : QStringLiteral(".xlsx");
    QString error;
    // On success the preview stays open and says nothing.
    if (xls::writeWorkbookFile(mWb, file, &error)) return;
    // The path and the reason are for the log; the box says what happened.
    cpSetSysErrLog2(this, QStringLiteral("report not saved to ") + file + QStringLiteral(": ") + error);
    QMessageBox::warning(this, windowTitle(), QStringLiteral("保存できませんでした。"));
}

}  // namespace bokla
