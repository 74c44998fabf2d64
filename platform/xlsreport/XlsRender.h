#pragma once
// Lays the sheets out on paper and paints them (preview, printer, PDF).
#include <QRectF>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/xlsreport/XlsModel.h"

class QPageLayout;
class QPagedPaintDevice;
class QPainter;
class QPdfWriter;

namespace bokla::xls {

struct PageRef {
    int sheet = 0;
    int r1 = 0, r2 = -1;  // rows on the page, inclusive
    int c1 = 0, c2 = -1;
    double scale = 1;
};

// Printed pages, sheet after sheet: a page block begins a page; a sheet wider or longer
// than its paper goes on over further pages, down first, then across.
std::vector<PageRef> paginate(const Workbook& wb);
QPageLayout pageLayout(const PageSetup& p);

// Paints pages [from, to] (1-based, to 0: the last) on a device already set to full-page
// mode; the device's page layout follows each sheet. False when the device refused to paint.
bool renderPages(QPagedPaintDevice& device, const Workbook& wb, int from = 1, int to = 0);
void renderPage(QPainter& painter, const Workbook& wb, const PageRef& page, int pageNo, int pageCount);
// Paints one canvas item into rect (device pixels), for the pages and for the workbook's pictures.
void paintCanvasItem(QPainter& painter, const Sheet& sheet, const Workbook& wb, const CanvasItem& item,
                     const QRectF& rect);
bool writePdf(const Workbook& wb, const QString& path, QString* error);

// A PDF written sheet by sheet as each is finished, so that a long report is never held
// whole. The pages are those writePdf makes of the same sheets; page numbers run on across
// the sheets. "&N" (all the pages) is known only at the end: a sheet that prints it, and
// every later one, is painted by addLastSheets. The document is painted by a thread of the
// stream's own, the sheets handed over while the next ones are filled (the fonts a thread
// loads live as long as it, so the document is also ended there); a painting that failed is
// reported by the next call.
class PdfStream {
public:
    explicit PdfStream(const QString& path);
    ~PdfStream();
    bool open(QString* error);
    static bool canStream(const Sheet& sh);
    // Takes the sheet (with the workbook's styles) to paint every page of it; waits while two
    // sheets are still waiting, so that only a few are held.
    bool addSheet(std::vector<Style> styles, Sheet sheet, QString* error);
    // Paints the pages of the sheets from `first` on, which end the document.
    bool addLastSheets(const Workbook& wb, int first, QString* error);
    // Ends the document and puts it in place; without it nothing is left at the path.
    bool finish(QString* error);
    const QString& path() const { return mPath; }

private:
    using Task = std::function<bool(QString*)>;
    QString mPath;
    QSaveFile mFile;
    std::unique_ptr<QPdfWriter> mPdf;
    std::unique_ptr<QPainter> mPainter;
    bool addPages(const Workbook& wb, const std::vector<PageRef>& pages, int pageCount, QString* error);
    // Hands a task to the painting thread; false (with the reason) when an earlier one failed.
    bool post(Task task, size_t waiting, QString* error);
    // Waits until every task handed over is done; false (with the reason) when one failed.
    bool drain(QString* error);
    void endPainting();
    void run();

    QSet<char32_t> mExtra;
    int mPages = 0;

    std::thread mThread;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<Task> mTasks;
    bool mBusy = false, mStop = false, mFailed = false;
    QString mFailure;
};

// "&P" page, "&N" pages, "&&" an ampersand; other codes are dropped.
QString expandHeaderText(const QString& text, int pageNo, int pageCount);
// A cell value as shown: general numbers, or the style's number format.
QString displayText(const QVariant& value, const QString& numFormat);

// Maps the Windows font names of the templates to the installed Japanese fonts.
void installFontSubstitutions();

}  // namespace bokla::xls
