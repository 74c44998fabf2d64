#pragma once
// Lays the sheets out on paper and paints them (preview, printer, PDF).
#include <QRectF>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <memory>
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
// every later one, is painted by addLastSheets.
class PdfStream {
public:
    explicit PdfStream(const QString& path);
    ~PdfStream();
    bool open(QString* error);
    static bool canStream(const Sheet& sh);
    // Paints every page of the sheet.
    bool addSheet(const Workbook& wb, int sheet, QString* error);
    // Paints the pages of the sheets from `first` on, which end the document.
    bool addLastSheets(const Workbook& wb, int first, QString* error);
    // Ends the document and puts it in place; without it nothing is left at the path.
    bool finish(QString* error);
    const QString& path() const { return mPath; }

private:
    QString mPath;
    QSaveFile mFile;
    std::unique_ptr<QPdfWriter> mPdf;
    std::unique_ptr<QPainter> mPainter;
    bool addPages(const Workbook& wb, const std::vector<PageRef>& pages, int pageCount, QString* error);

    QSet<char32_t> mExtra;
    int mPages = 0;
};

// "&P" page, "&N" pages, "&&" an ampersand; other codes are dropped.
QString expandHeaderText(const QString& text, int pageNo, int pageCount);
// A cell value as shown: general numbers, or the style's number format.
QString displayText(const QVariant& value, const QString& numFormat);

// Maps the Windows font names of the templates to the installed Japanese fonts.
void installFontSubstitutions();

}  // namespace bokla::xls
