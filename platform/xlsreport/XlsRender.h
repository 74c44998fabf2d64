#pragma once
// Lays the sheets out on paper and paints them (preview, printer, PDF).
#include <QRectF>
#include <QSaveFile>
#include <QString>
#include <memory>
#include <vector>

#include "platform/xlsreport/XlsModel.h"

class QPageLayout;
class QPagedPaintDevice;
class QPainter;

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
// The sheets are painted on threads of their own while the next ones are filled. A long
// report is painted by several at once (`painters`; 0: as many as the machine has, at most
// four, once the report is past a few hundred pages), each into a document of its own, and
// the documents' pages are joined in order at the end.
class PdfStream {
public:
    explicit PdfStream(const QString& path, int painters = 0);
    ~PdfStream();
    bool open(QString* error);
    static bool canStream(const Sheet& sh);
    // Paints every page of the sheet; the sheet's content is taken from the workbook, its name stays.
    bool addSheet(Workbook& wb, int sheet, QString* error);
    // Paints the pages of the sheets from `first` on, which end the document.
    bool addLastSheets(Workbook& wb, int first, QString* error);
    // Ends the document and puts it in place; without it nothing is left at the path.
    bool finish(QString* error);
    const QString& path() const { return mPath; }

private:
    class Painters;
    QString mPath;
    int mPainterCount;
    QSaveFile mFile;
    std::unique_ptr<Painters> mWork;
    int mPages = 0;
};

// "&P" page, "&N" pages, "&&" an ampersand; other codes are dropped.
QString expandHeaderText(const QString& text, int pageNo, int pageCount);
// A cell value as shown: general numbers, or the style's number format.
QString displayText(const QVariant& value, const QString& numFormat);

// Maps the Windows font names of the templates to the installed Japanese fonts.
void installFontSubstitutions();

}  // namespace bokla::xls
