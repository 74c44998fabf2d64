#pragma once
// The barcode pictures of the label runs: NW-7 (Codabar) and CODE39 made by zint and drawn
// as vector pictures that the report engine scales into the label's barcode box.
//
// A barcode object is an integer id holding its settings; the label run sets them once and
// asks for one picture per label. Settings the pictures do not depend on (unit, point size,
// bar height and width, flat height, black ratio, resolution, zoom) are kept as given: the
// report engine draws the picture at the size the label asks for.
#include <QByteArray>
#include <QList>
#include <QString>

namespace bokla {

constexpr int kBarcodeNW7 = 8;
constexpr int kBarcodeCode39 = 9;

// The new object's id goes to id (and is returned).
int BarcodeRptCreate(int reserved, int& id);
void BarcodeRptPutUnit(int id, int unit);
// NW-7 start and stop characters ("a" to "d", either case); CODE39 always has its "*".
void BarcodeRptPutStartChar(int id, const QString& c);
void BarcodeRptPutStopChar(int id, const QString& c);
void BarcodeRptPutPoint(int id, double points);
void BarcodeRptPutBarHeight(int id, double height);
void BarcodeRptPutBarWidth(int id, double width);
// Wide to narrow element ratio, 2.0 to 3.0.
void BarcodeRptPutBarRatio(int id, double ratio);
// Gap between NW-7 characters in narrow elements.
void BarcodeRptPutCharGap(int id, double gap);
// 1: the text already carries its check character and is encoded as given; no check
// character is ever added here, so a scanner reads exactly the label's bar data.
void BarcodeRptPutCheckChar(int id, int on);
void BarcodeRptPutCheckPattern(int id, int pattern);
// The label prints its number in a cell of its own; the picture holds the bars only.
void BarcodeRptPutMessage(int id, int on);
// Quiet zone on either side, in narrow elements.
void BarcodeRptPutQuiet(int id, double quiet);
void BarcodeRptPutFlatHeight(int id, int on);
void BarcodeRptPutBlackRatio(int id, int percent);
void BarcodeRptPutDpiX(int id, int dpi);
void BarcodeRptPutDpiY(int id, int dpi);
void BarcodeRptPutZoom(int id, int zoom);
// kBarcodeNW7 or kBarcodeCode39.
void BarcodeRptPutType(int id, int type);

// The bars of text as a vector picture (an SVG document whose frame is the symbol, quiet
// zones included, stretched to whatever box it is drawn in); empty when the text cannot be
// encoded in the symbol set (the reason in BarcodeRptLastError) or the id is unknown.
QByteArray BarcodeRptGetEnhMetaFileI(int id, const QString& text);
QString BarcodeRptLastError(int id);
// The elements of the last encoded text from left to right, as widths in narrow units
// (bar, space, bar, ...), for tests and for drawing.
QList<int> BarcodeRptLastElements(int id);
void BarcodeRptRelease(int id);

}  // namespace bokla
