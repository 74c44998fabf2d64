#pragma once
// The report engine: fills a template of the template folder (see README.md), shows it in
// a print preview, prints it or writes it as an ".xlsx" workbook or a PDF.
//
// A report is an integer id. A failing call (unknown id, template or sheet not found, a
// marker that is not on the sheet, a bad reference) throws XlsReportError; the print
// routines catch it as any other failure. XlsReportOutFile and XlsReportGetValue report
// through their result instead.
//
// Rows and columns given as numbers count from 0 (XlsReportPos, row and column copy,
// insert and delete); references of XlsReportCell are spreadsheet style ("A", "1", "B3",
// "**marker"). While a page block is open, row numbers of references and XlsReportPos
// count from the block's first row; markers are looked up in the block first.
#include <QString>
#include <QVariant>
#include <stdexcept>

class QByteArray;
class QImage;
class QPicture;
class QWidget;

namespace bokla {

namespace xls {
struct Workbook;
}

class XlsReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Set-up
int XlsReportCreate(QWidget* owner, int& id, int preset = 0);
void XlsReportPutFileName(int id, const QString& templatePath);
void XlsReportOptionPutCanvasScale(int id, int scale);
void XlsReportOptionPutExcelMode(int id, int mode);
void XlsReportOptionPutProgressDialog(int id, int on);
void XlsReportOptionPutViewSaveButtonHide(int id, int hide);
void XlsReportOptionPutViewCaption(int id, const QString& caption);
void XlsReportOptionPutSaveName(int id, const QString& fileName);
void XlsReportStartFile(int id);

// Sheets and page blocks
void XlsReportPageBegin(int id, const QString& templateSheet, const QString& mode = QStringLiteral("1"));
// 1 centre horizontally, 2 vertically, 3 both, 0 neither.
void XlsReportPageAttrPutCenter(int id, int how);
// Whole millimetres: left, right, top, bottom, header, footer; 0 keeps the template's value.
void XlsReportPageAttrMargin(int id, int left, int right, int top, int bottom, int header, int footer);
// Left, centre and right texts; "&P" is the page number, "&N" the number of pages.
void XlsReportPageAttrFooter(int id, const QString& left, const QString& centre, const QString& right);
// The lists' page-number footer, in Japanese: "&P / &N ページ".
QString cfXlsPageFooter();
void XlsReportPageAttrHeader(int id, const QString& left, const QString& centre, const QString& right);
// Opens the next page block of `rows` template rows (rows < 1: the template's block).
int XlsReportPageStart(int id, int mode, int rows);
// Closes the open page block; returns the number of blocks of the sheet so far.
int XlsReportPageNext(int id, int mode);
void XlsReportPageEnd(int id);

// Rows and columns of the current sheet
void XlsReportRowInsert(int id, int at, int count);
void XlsReportColumnInsert(int id, int at, int count);
void XlsReportRowDelete(int id, int first, int count);
void XlsReportColumnDelete(int id, int first, int count);
void XlsReportRowCopy(int id, int from, int to);
void XlsReportColumnCopy(int id, int from, int to);

// Selection: a marker "**name", a column "A", a row "1" or a cell "B3", moved dx columns
// and dy rows; or a cell (col2, row2 = -1) or a range by numbers.
void XlsReportCell(int id, const QString& reference, int dx, int dy);
void XlsReportPos(int id, int col, int row, int col2, int row2);

// On the selection
void XlsReportPutColWidth(int id, double width);  // characters
void XlsReportPutColWidth2(int id, int width);    // negative: 1/128 mm; positive: 1/256 character
void XlsReportPutRowHeight(int id, double points);
void XlsReportPutValueString(int id, const QString& text);  // a null or empty text empties the cell
void XlsReportPutValueStringW2(int id, const QString& text);
void XlsReportPutValueDouble(int id, double value);
bool XlsReportGetValue(int id, QVariant& value);  // null for an empty cell
void XlsReportAttrPutFontPoint(int id, double points);
// Colours: 1 to 56 the spreadsheet palette, 0 none, larger numbers Windows colours (0x00BBGGRR).
void XlsReportAttrPutFontColor(int id, int color);
void XlsReportAttrPutBackColor(int id, int color);
void XlsReportAttrPutJoint(int id, int merge);
// Units digit: 0 general, 1 left, 2 centre, 3 right.
void XlsReportAttrPutPosHorz(int id, int pos);

// Canvas, in millimetres from the selected cell's corner. Flag 1 scales the picture
// smoothly (photographs), 0 keeps its pixels sharp (barcodes). The picture is a bitmap,
// a QPicture or an SVG document.
int XlsReportCanvasDraw2(int id, const QImage& picture, double x, double y, double w, double h, int flag, int a = -1,
                         int b = -1);
int XlsReportCanvasDraw2(int id, const QPicture& picture, double x, double y, double w, double h, int flag, int a = -1,
                         int b = -1);
int XlsReportCanvasDraw2(int id, const QByteArray& svg, double x, double y, double w, double h, int flag, int a = -1,
                         int b = -1);
void XlsReportCanvasDraw(int id, const QImage& picture, double x, double y, double w, double h, int flag, int a = -1,
                         int b = -1);
void XlsReportCanvasDraw(int id, const QPicture& picture, double x, double y, double w, double h, int flag, int a = -1,
                         int b = -1);
void XlsReportCanvasDraw(int id, const QByteArray& svg, double x, double y, double w, double h, int flag, int a = -1,
                         int b = -1);
void XlsReportReleasePicture(int pictureRef);
// format: tens digit vertical (1 top, 2 centre, 3 bottom), units horizontal (1 left,
// 2 centre, 3 right); wrap 1 breaks lines; frame 1 draws a box; color -1 black.
void XlsReportCanvasTextRect(int id, double x, double y, double w, double h, int format, int wrap = 1, int frame = 0,
                             int color = -1);
void XlsReportCanvasTextOut2(int id, const QString& text);
// font 0: the cell's font, 1 "ＭＳ ゴシック", 2 "ＭＳ 明朝"; points 0: the cell's size;
// color as above (-1 the text box's); bold and italic 1 on, 0 or -1 off.
void XlsReportCanvasTextOut2W(int id, const QString& text, int font, double points, int color = -1, int bold = -1,
                              int italic = -1);

// Output
// Modal print preview at the given window geometry; returns when it is closed.
void XlsReportOutPreView(int id, int left, int top, int width, int height);
// Writes the workbook as its extension says (".pdf" a PDF of the pages, ".xls" Excel 97-2003,
// else ".xlsx"); true when the file was written.
bool XlsReportOutFile(int id, const QString& path, int format = 2003);
// Before the filling: each sheet goes to the PDF at path when the next sheet begins, so a
// long report is not held whole; XlsReportOutFile with the same path ends the file. Until
// then nothing is at the path, and a cancelled or released report leaves nothing there.
// A sheet that prints "&N" and the sheets after it are held until the end.
// The sheets are painted by threads while the next are filled: `painters` of them, or with 0
// one, and for a long report as many as the machine has, at most four.
// False when path is not a ".pdf" or cannot be written.
bool XlsReportOutFileBegin(int id, const QString& path, int painters = 0);
void XlsReportOutCancel(int id);
void XlsReportRelease(int id);

// The filled workbook of a report (null for an unknown id), for tests and the preview.
const xls::Workbook* XlsReportWorkbook(int id);

}  // namespace bokla
