#pragma once
// Lays the sheets out on paper and paints them (preview, printer, PDF).
#include <QRectF>
#include <QString>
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

// "&P" page, "&N" pages, "&&" an ampersand; other codes are dropped.
QString expandHeaderText(const QString& text, int pageNo, int pageCount);
// A cell value as shown: general numbers, or the style's number format.
QString displayText(const QVariant& value, const QString& numFormat);

// Maps the Windows font names of the templates to the installed Japanese fonts.
void installFontSubstitutions();

}  // namespace bokla::xls
