/*
 * Fills a workbook from a template through calls that name a report by its number, then previews
 * it, writes it to a file or streams it to a PDF. XlsReportPageBegin copies a template sheet,
 * XlsReportPageStart opens a block of rows on it, and XlsReportCell or XlsReportPos sets the
 * selection that the value, style and picture calls work on. Each report is held in a map and
 * keeps its sheets and their block states side by side under the same index. Most calls throw
 * XlsReportError on an unknown number or when no sheet has been begun; the file output calls
 * return false for an unknown number.
 */
#include "platform/xlsreport/XlsReport.h"

#include <QFileInfo>
#include <QImage>
#include <QPicture>
#include <QPointer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>
#include <map>
#include <memory>

#include "foundation/Logs.h"
#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsPreview.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsTemplate.h"
#include "platform/xlsreport/XlsWriter.h"

namespace bokla {
namespace {

using namespace xls;

// Where the page blocks of an output sheet are.
struct SheetState {
    Sheet proto;           // the template's block rows, fresh for every further block
    int protoRows = 0;     // declared block height
    int firstOrigin = -1;  // first row of the first block, -1 before any block
    int origin = -1;       // first row of the current (or last) block
    // Rows of the current block; the next block begins this many rows below `origin`.
    int height = 0;
    // While a block is open, row references count from its first row, otherwise from the top of
    // the sheet.
    bool open = false;
    int blocks = 0;
    bool ended = false;
};

// Rows and columns are 0-based sheet positions, both ends included, and select keeps r1 <= r2 and
// c1 <= c2. For Row only the rows count, for Column only the columns.
struct Selection {
    enum Kind { None, Cells, Row, Column };
    Kind kind = None;
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
};

struct TextRect {
    bool set = false;
    double x = 0, y = 0, w = 0, h = 0;
    int format = 0;
    bool wrap = true;
    bool frame = false;
    // -1 stands for no colour given.
    qint64 color = -1;
};

struct Report {
    // Becomes null by itself when the widget is destroyed before the report is released.
    QPointer<QWidget> owner;
    QString templatePath;
    bool started = false;
    bool cancelled = false;
    Workbook tmpl;
    Workbook out;
    // One state for each sheet of out.sheets, at the same index; the two have to be extended and
    // cleared together.
    std::vector<SheetState> states;
    int cur = -1;
    Selection sel;
    TextRect textRect;
    int canvasScale = 6;
    int excelMode = 0;
    bool progress = false;
    bool hideSave = false;
    QString caption;
    QString saveName;
    // names of the output sheets, and the next number to try after a name
    QSet<QString> sheetNames;
    QHash<QString, int> nextNumber;
    // set: each sheet goes to this PDF when the next one begins; `streamed` sheets are there
    std::unique_ptr<PdfStream> stream;
    // Also the index of the first sheet not yet in the PDF, which is where addLastSheets goes on.
    int streamed = 0;
    bool streamHeld = false;
    bool streamLost = false;  // a streamed sheet could not be written: its pages are gone

    Sheet& sheet() {
        if (cur < 0) throw XlsReportError("no sheet has been begun");
        return out.sheets[size_t(cur)];
    }
    SheetState& state() {
        // Called only for its check, so that no state is reached without a current sheet.
        sheet();
        return states[size_t(cur)];
    }
    // With a block open at row 45, the reference "3" means sheet row 47 (0-based); with none open
    // it means row 2.
    int base() { return cur >= 0 && state().open ? state().origin : 0; }
};

std::map<int, std::unique_ptr<Report>>& reports() {
    static std::map<int, std::unique_ptr<Report>> r;
    return r;
}

// Counted across all reports, so a picture number is not given twice.
int nextPictureRef = 0;

Report& get(int id) {
    auto it = reports().find(id);
    if (it == reports().end()) throw XlsReportError("unknown report id " + std::to_string(id));
    return *it->second;
}

[[noreturn]] void fail(const QString& text) { throw XlsReportError(text.toStdString()); }

// Reads the template on first need. It is loaded into a local workbook, so a failed load leaves
// the report as it was and the next call tries again.
void start(Report& r) {
    if (r.started) return;
    QString error;
    Workbook t;
    if (!loadTemplate(r.templatePath, t, &error)) fail(error);
    r.tmpl = std::move(t);
    r.out = Workbook{};
    // The copied cells carry the template's style numbers, which hold in the output only if it has
    // the same style table.
    r.out.styles = r.tmpl.styles;
    r.out.styleIndex = r.tmpl.styleIndex;
    r.sheetNames.clear();
    r.nextNumber.clear();
    r.started = true;
}

// A register puts ten pages on a sheet: thousands of sheets, each named at once.
QString uniqueName(Report& r, const QString& name) {
    QString s = name;
    if (r.sheetNames.contains(s)) {
        // The second "List" becomes "List (2)", the third "List (3)". The number is remembered for
        // each name, so that the search does not begin at 2 again for every sheet; the loop passes
        // over names already taken.
        int& n = r.nextNumber[name];
        n = std::max(n, 2);
        do s = QStringLiteral("%1 (%2)").arg(name).arg(n++);
        while (r.sheetNames.contains(s));
    }
    r.sheetNames.insert(s);
    return s;
}

// The finished sheets to the stream, each then emptied. A sheet that prints the number of all
// pages stops the streaming: it and the sheets after it wait for the end.
void streamSheets(Report& r, int upTo) {
    // `upTo` is exclusive. `streamed` moves on only after a sheet has been written, so when the
    // streaming is held it still points at the sheet that held it.
    for (; r.stream && !r.streamHeld && r.streamed < upTo; ++r.streamed) {
        Sheet& sh = r.out.sheets[size_t(r.streamed)];
        if (!PdfStream::canStream(sh)) {
            r.streamHeld = true;
            return;
        }
        QString error;
        // the stream takes the sheet's content: only its name stays
        if (!r.stream->addSheet(r.out, r.streamed, &error)) {
            // The stream is dropped and the loss noted before the throw, so that a later
            // XlsReportOutFile gives false instead of writing a report with emptied sheets.
            r.stream.reset();
            r.streamLost = true;
            fail(error);
        }
        // The block rows are needed only while further blocks can be added; kept, they would hold
        // memory for every finished sheet.
        r.states[size_t(r.streamed)].proto = Sheet{};
    }
}

// Markers: the current block's rows first, then the rows above the first block; the whole
// sheet while no block has been opened.
bool findMarker(const Sheet& sh, const SheetState& st, const QString& name, int* row, int* col) {
    // Goes row by row, left to right, and stops at the first match; the range is cut to the rows
    // the sheet has.
    auto scan = [&](int from, int to) {
        for (int r = std::max(0, from); r < std::min(to, sh.rowCount()); ++r) {
            const auto& cells = sh.rows[size_t(r)].cells;
            for (int c = 0; c < int(cells.size()); ++c)
                if (cells[size_t(c)].marker == name) {
                    *row = r;
                    *col = c;
                    return true;
                }
        }
        return false;
    };
    if (st.firstOrigin < 0) return scan(0, sh.rowCount());
    // With the first block at row 5, blocks of 40 rows and the third one current, rows 85 to 124
    // are searched, then 0 to 4. The same marker in the first two blocks is not found.
    return scan(st.origin, st.origin + st.height) || scan(0, st.firstOrigin);
}

// Corners may come in any order and are sorted here. Negative positions, such as an offset leading
// above row 0, are refused.
void select(Report& r, Selection::Kind kind, int r1, int c1, int r2, int c2) {
    if (r1 < 0 || c1 < 0 || r2 < 0 || c2 < 0) fail(QStringLiteral("the selection lies outside the sheet"));
    r.sel = Selection{kind, std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
}

// Values go to a single cell: the top left one of a range, the first cell of a selected row or
// column.
Cell& target(Report& r) {
    Sheet& sh = r.sheet();
    switch (r.sel.kind) {
    case Selection::None:
        fail(QStringLiteral("no cell selected"));
    case Selection::Row:
        return sh.cell(r.sel.r1, 0);
    case Selection::Column:
        return sh.cell(0, r.sel.c1);
    default:
        return sh.cell(r.sel.r1, r.sel.c1);
    }
}

// A selected row reaches to the sheet's last column, a selected column to its last row; the lower
// limit of 0 keeps at least one cell on an empty sheet.
Range selectedRange(Report& r) {
    Sheet& sh = r.sheet();
    switch (r.sel.kind) {
    case Selection::None:
        fail(QStringLiteral("no cell selected"));
    case Selection::Row:
        return Range{r.sel.r1, 0, r.sel.r2, std::max(0, sh.columnCount() - 1)};
    case Selection::Column:
        return Range{0, r.sel.c1, std::max(0, sh.rowCount() - 1), r.sel.c2};
    default:
        return Range{r.sel.r1, r.sel.c1, r.sel.r2, r.sel.c2};
    }
}

// Cells share styles by number, so `change` gets a copy and the cell gets the number of the
// result. Changing the shared style in place would alter every other cell that uses it.
template <class F>
void restyle(Report& r, F change) {
    const Range g = selectedRange(r);
    Sheet& sh = r.sheet();
    for (int row = g.r1; row <= g.r2; ++row)
        for (int c = g.c1; c <= g.c2; ++c) {
            Cell& cell = sh.cell(row, c);
            Style s = r.out.style(cell.style);
            change(s);
            cell.style = r.out.styleId(s);
        }
}

// Moves the noted block starts along with inserted (n > 0) or deleted (n < 0) rows; -1 stays.
// Deleting 3 rows at 10 takes a start from 40 to 37; deleting 5 at 10 takes one from 12 to 10, not
// to 7.
void shiftRows(SheetState& st, int at, int n) {
    auto sh = [&](int& i) {
        if (i < 0) return;
        if (n > 0 && i >= at) i += n;
        if (n < 0 && i >= at) i = std::max(at, i + n);
    };
    sh(st.firstOrigin);
    sh(st.origin);
}

void setHeaderFooter(Report& r, bool footer, const QString& l, const QString& c, const QString& rt) {
    QString* dst = footer ? r.sheet().page.footer : r.sheet().page.header;
    dst[0] = l;
    dst[1] = c;
    dst[2] = rt;
}

int addPicture(Report& r, CanvasItem item, double x, double y, double w, double h, int flag) {
    // Without a selection the picture is anchored at the first cell of the open block, or of the
    // sheet, and that cell stays selected.
    if (r.sel.kind == Selection::None) select(r, Selection::Cells, r.base(), 0, r.base(), 0);
    item.row = r.sel.r1;
    item.col = r.sel.kind == Selection::Row ? 0 : r.sel.c1;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    item.smooth = flag != 0;
    r.sheet().canvas.push_back(std::move(item));
    return ++nextPictureRef;
}

void addText(Report& r, const QString& text, int font, double points, qint64 color, bool bold, bool italic) {
    // The box stays set after a text, so several texts can go into it; a new sheet clears it.
    if (!r.textRect.set) fail(QStringLiteral("no text box has been set"));
    CanvasItem item;
    item.kind = CanvasItem::Text;
    item.text = text;
    if (font == 1) item.fontName = QStringLiteral("ＭＳ ゴシック");
    if (font == 2) item.fontName = QStringLiteral("ＭＳ 明朝");
    item.points = points > 0 ? points : 0;
    item.align = r.textRect.format;
    item.wrap = r.textRect.wrap;
    item.frame = r.textRect.frame;
    // The text's own colour goes before the colour of the box.
    item.color = color >= 0 ? color : r.textRect.color;
    item.bold = bold;
    item.italic = italic;
    const TextRect t = r.textRect;
    addPicture(r, std::move(item), t.x, t.y, t.w, t.h, 1);
}

}  // namespace

// Numbers begin at 1 and are not used again after a release. The result is 0 in every case; the
// report's number comes back in `id`.
int XlsReportCreate(QWidget* owner, int& id, int /*preset*/) {
    xls::installFontSubstitutions();
    static int next = 0;
    id = ++next;
    auto r = std::make_unique<Report>();
    r->owner = owner;
    reports()[id] = std::move(r);
    return 0;
}

// Only notes the path: the template is read by XlsReportStartFile or the first XlsReportPageBegin
// after this, and a bad path is reported there.
void XlsReportPutFileName(int id, const QString& templatePath) {
    Report& r = get(id);
    r.templatePath = templatePath;
    r.started = false;
}

void XlsReportOptionPutCanvasScale(int id, int scale) { get(id).canvasScale = scale; }
void XlsReportOptionPutExcelMode(int id, int mode) { get(id).excelMode = mode; }
void XlsReportOptionPutProgressDialog(int id, int on) { get(id).progress = on != 0; }
void XlsReportOptionPutViewSaveButtonHide(int id, int hide) { get(id).hideSave = hide != 0; }
void XlsReportOptionPutViewCaption(int id, const QString& caption) { get(id).caption = caption; }
void XlsReportOptionPutSaveName(int id, const QString& fileName) { get(id).saveName = fileName; }
void XlsReportStartFile(int id) { start(get(id)); }

void XlsReportPageBegin(int id, const QString& templateSheet, const QString& /*mode*/) {
    Report& r = get(id);
    start(r);
    const int t = r.tmpl.findSheet(templateSheet);
    if (t < 0) fail(QStringLiteral("the template has no sheet \"%1\"").arg(templateSheet));
    const Sheet& src = r.tmpl.sheets[size_t(t)];
    // The earlier sheets count as finished once a new one begins, so they go to the PDF now,
    // before the new sheet is added.
    streamSheets(r, int(r.out.sheets.size()));
    Sheet sh = src;
    sh.name = uniqueName(r, src.name);
    SheetState st;
    // Without a declared height the block takes all rows from its first one on: 45 rows with the
    // block at row 5 give 40, and never less than 1.
    st.protoRows = src.blockRows > 0 ? src.blockRows : std::max(1, src.rowCount() - src.blockFirst);
    st.proto.rows.assign(src.rows.begin() + std::min(src.blockFirst, src.rowCount()), src.rows.end());
    for (const Range& m : src.merges)
        if (m.r1 >= src.blockFirst)
            st.proto.merges.push_back(Range{m.r1 - src.blockFirst, m.c1, m.r2 - src.blockFirst, m.c2});
    st.proto.colWidths = src.colWidths;
    // Set before any block is open; firstOrigin stays -1 until XlsReportPageStart, which then
    // takes this row as the first block's start.
    st.origin = src.blockFirst;
    r.out.sheets.push_back(std::move(sh));
    r.states.push_back(std::move(st));
    r.cur = int(r.out.sheets.size()) - 1;
    r.sel = Selection{};
    r.textRect = TextRect{};
}

void XlsReportPageAttrPutCenter(int id, int how) {
    PageSetup& p = get(id).sheet().page;
    // Bit 1 centres across, bit 2 down the page, 3 both.
    p.centerH = how & 1;
    p.centerV = how & 2;
}

// A value of 0 or less keeps the margin the template has.
void XlsReportPageAttrMargin(int id, int left, int right, int top, int bottom, int header, int footer) {
    PageSetup& p = get(id).sheet().page;
    const int v[6] = {left, right, top, bottom, header, footer};
    for (int i = 0; i < 6; ++i)
        if (v[i] > 0) p.margin[i] = v[i];
}

// Because of "&N", a sheet with this footer waits for the end of a streamed report, and so do the
// sheets after it.
QString cfXlsPageFooter() { return QStringLiteral("&P / &N ページ"); }

void XlsReportPageAttrFooter(int id, const QString& left, const QString& centre, const QString& right) {
    setHeaderFooter(get(id), true, left, centre, right);
}

void XlsReportPageAttrHeader(int id, const QString& left, const QString& centre, const QString& right) {
    setHeaderFooter(get(id), false, left, centre, right);
}

// Returns the block's number on the sheet, from 1. A positive `rows` replaces the template's block
// height for this block.
int XlsReportPageStart(int id, int /*mode*/, int rows) {
    Report& r = get(id);
    Sheet& sh = r.sheet();
    SheetState& st = r.state();
    const int h = rows > 0 ? rows : st.protoRows;
    if (st.firstOrigin < 0) {
        // the first block is the template's own rows, already on the sheet
        st.firstOrigin = st.origin;
    } else {
        // `height` is still that of the block before, so this has to come before it is set below.
        // From row 5 with 40 rows each, the blocks begin at 5, 45 and 85.
        st.origin += st.height;
        sh.putRows(st.origin, st.proto, 0, h);
        if (st.origin > 0) sh.breaks.push_back(st.origin);
    }
    st.height = h;
    st.open = true;
    ++st.blocks;
    r.sel = Selection{};
    return st.blocks;
}

// Only closes the block: row references count from the top of the sheet again, while markers are
// still sought in the last block first. The next XlsReportPageStart adds the new rows.
int XlsReportPageNext(int id, int /*mode*/) {
    Report& r = get(id);
    SheetState& st = r.state();
    st.open = false;
    return st.blocks;
}

void XlsReportPageEnd(int id) {
    Report& r = get(id);
    if (r.cur < 0) return;
    SheetState& st = r.state();
    st.open = false;
    st.ended = true;
}

// `at` counts from the top of the sheet, also while a block is open. The selection is not moved
// along.
void XlsReportRowInsert(int id, int at, int count) {
    Report& r = get(id);
    r.sheet().insertRows(at, count);
    shiftRows(r.state(), at, count);
}

void XlsReportRowDelete(int id, int first, int count) {
    Report& r = get(id);
    r.sheet().deleteRows(first, count);
    shiftRows(r.state(), first, -count);
}

void XlsReportColumnInsert(int id, int at, int count) {
    Report& r = get(id);
    r.sheet().insertColumns(at, count);
    // Later blocks are copied from the prototype, so it must get the same columns or they would no
    // longer line up with the first block.
    r.state().proto.insertColumns(at, count);
}

void XlsReportColumnDelete(int id, int first, int count) {
    Report& r = get(id);
    r.sheet().deleteColumns(first, count);
    r.state().proto.deleteColumns(first, count);
}

void XlsReportRowCopy(int id, int from, int to) { get(id).sheet().copyRow(from, to); }
void XlsReportColumnCopy(int id, int from, int to) { get(id).sheet().copyColumn(from, to); }

// Takes "**name" for a marker, letters for a column, digits for a row, or a reference such as B3,
// then moves by dx and dy. A marker's row is already a sheet row; the row forms are counted from
// the open block.
void XlsReportCell(int id, const QString& reference, int dx, int dy) {
    Report& r = get(id);
    const Sheet& sh = r.sheet();
    const QString ref = reference.trimmed();
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z]{1,3}$"));
    // Seven digits at most keep toInt below within the range of an int.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,7}$"));
    int row = 0, col = 0;
    if (ref.startsWith(QLatin1String("**"))) {
        if (!findMarker(sh, r.state(), ref.mid(2), &row, &col))
            fail(QStringLiteral("the sheet \"%1\" has no cell \"%2\"").arg(sh.name, ref));
        select(r, Selection::Cells, row + dy, col + dx, row + dy, col + dx);
    } else if (letters.match(ref).hasMatch()) {
        col = columnIndex(ref) + dx;
        select(r, Selection::Column, 0, col, 0, col);
    } else if (digits.match(ref).hasMatch()) {
        // Rows are written from 1 but held from 0: "3" with dy 1 in a block at row 45 gives 45 + 3
        // - 1 + 1 = 48.
        row = r.base() + ref.toInt() - 1 + dy;
        select(r, Selection::Row, row, 0, row, 0);
    } else if (parseA1(ref, &row, &col)) {
        row += r.base() + dy;
        col += dx;
        select(r, Selection::Cells, row, col, row, col);
    } else {
        fail(QStringLiteral("bad cell reference \"%1\"").arg(reference));
    }
}

// Column comes before row, both from 0, and rows count from the open block. A negative col2 or
// row2 selects the single cell.
void XlsReportPos(int id, int col, int row, int col2, int row2) {
    Report& r = get(id);
    const int b = r.base();
    if (col2 < 0 || row2 < 0)
        select(r, Selection::Cells, b + row, col, b + row, col);
    else
        select(r, Selection::Cells, b + row, col, b + row2, col2);
}

// A cell range will do as well as a column selection: all its columns are set. Negative widths
// become 0.
void XlsReportPutColWidth(int id, double width) {
    Report& r = get(id);
    if (r.sel.kind == Selection::None || r.sel.kind == Selection::Row) fail(QStringLiteral("no column selected"));
    for (int c = r.sel.c1; c <= r.sel.c2; ++c) r.sheet().setColWidth(c, std::max(0.0, width));
}

void XlsReportPutColWidth2(int id, int width) {
    // Positive widths are in 1/256 of the column unit, so 2560 gives 10. Negative ones are in
    // 1/128 mm: -1280 hands 10 to mmToWidth.
    XlsReportPutColWidth(id, width < 0 ? mmToWidth(-width / 128.0) : width / 256.0);
}

void XlsReportPutRowHeight(int id, double points) {
    Report& r = get(id);
    if (r.sel.kind == Selection::None || r.sel.kind == Selection::Column) fail(QStringLiteral("no row selected"));
    for (int row = r.sel.r1; row <= r.sel.r2; ++row) r.sheet().row(row).height = std::max(0.0, points);
}

void XlsReportPutValueString(int id, const QString& text) {
    Cell& c = target(get(id));
    // An empty text clears the cell, leaving an invalid QVariant instead of an empty string.
    c.value = text.isEmpty() ? QVariant() : QVariant(text);
}

void XlsReportPutValueStringW2(int id, const QString& text) { XlsReportPutValueString(id, text); }

void XlsReportPutValueDouble(int id, double value) { target(get(id)).value = value; }

// No selection, no sheet or an unknown report gives false and leaves `value` as it was.
bool XlsReportGetValue(int id, QVariant& value) {
    try {
        value = target(get(id)).value;
        return true;
    } catch (const XlsReportError&) {
        return false;
    }
}

void XlsReportAttrPutFontPoint(int id, double points) {
    restyle(get(id), [&](Style& s) { s.fontSize = points > 0 ? points : 0; });
}

void XlsReportAttrPutFontColor(int id, int color) {
    restyle(get(id), [&](Style& s) { s.fontColor = colorFromNumber(color); });
}

void XlsReportAttrPutBackColor(int id, int color) {
    restyle(get(id), [&](Style& s) { s.fill = colorFromNumber(color); });
}

void XlsReportAttrPutJoint(int id, int merge) {
    Report& r = get(id);
    const Range g = selectedRange(r);
    if (merge)
        r.sheet().addMerge(g);
    else
        r.sheet().removeMerges(g);
}

void XlsReportAttrPutPosHorz(int id, int pos) {
    // Only the last decimal digit counts, without its sign, and only 0 to 3 are taken: 12 gives 2,
    // -1 gives 1, 5 gives 0.
    restyle(get(id), [&](Style& s) { s.hAlign = std::abs(pos) % 10 <= 3 ? std::abs(pos) % 10 : 0; });
}

// Anchors the picture at the selection and returns its number; the last two arguments are ignored.
// The overloads differ only in the kind of content they store.
int XlsReportCanvasDraw2(int id, const QImage& picture, double x, double y, double w, double h, int flag, int, int) {
    CanvasItem item;
    item.kind = CanvasItem::Image;
    item.image = picture;
    return addPicture(get(id), std::move(item), x, y, w, h, flag);
}

int XlsReportCanvasDraw2(int id, const QPicture& picture, double x, double y, double w, double h, int flag, int, int) {
    CanvasItem item;
    item.kind = CanvasItem::Picture;
    item.picture = picture;
    return addPicture(get(id), std::move(item), x, y, w, h, flag);
}

int XlsReportCanvasDraw2(int id, const QByteArray& svg, double x, double y, double w, double h, int flag, int, int) {
    CanvasItem item;
    item.kind = CanvasItem::Svg;
    item.svg = svg;
    return addPicture(get(id), std::move(item), x, y, w, h, flag);
}

void XlsReportCanvasDraw(int id, const QImage& p, double x, double y, double w, double h, int flag, int a, int b) {
    XlsReportCanvasDraw2(id, p, x, y, w, h, flag, a, b);
}

void XlsReportCanvasDraw(int id, const QPicture& p, double x, double y, double w, double h, int flag, int a, int b) {
    XlsReportCanvasDraw2(id, p, x, y, w, h, flag, a, b);
}

void XlsReportCanvasDraw(int id, const QByteArray& p, double x, double y, double w, double h, int flag, int a, int b) {
    XlsReportCanvasDraw2(id, p, x, y, w, h, flag, a, b);
}

// The picture was copied into the sheet when drawn; nothing is held for the reference.
void XlsReportReleasePicture(int /*pictureRef*/) {}

void XlsReportCanvasTextRect(int id, double x, double y, double w, double h, int format, int wrap, int frame,
                             int color) {
    Report& r = get(id);
    // Any non-zero `wrap` turns wrapping on, but only 1 draws a frame. A negative colour is kept
    // as -1.
    r.textRect = TextRect{true, x, y, w, h, format, wrap != 0, frame == 1, color >= 0 ? colorFromNumber(color) : -1};
}

void XlsReportCanvasTextOut2(int id, const QString& text) { addText(get(id), text, 0, 0, -1, false, false); }

void XlsReportCanvasTextOut2W(int id, const QString& text, int font, double points, int color, int bold, int italic) {
    addText(get(id), text, font, points, color >= 0 ? colorFromNumber(color) : -1, bold == 1, italic == 1);
}

void XlsReportOutPreView(int id, int left, int top, int width, int height) {
    Report& r = get(id);
    if (r.cancelled) return;
    // Without a name of the screen's own, saving offers the template's name and kind (".xls"
    // for the lists of the template folder) in the user's data folder.
    QString saveName = r.saveName;
    if (saveName.isEmpty() && !r.templatePath.isEmpty()) {
        const QFileInfo t(r.templatePath);
        const bool xls = t.suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0;
        saveName =
            cfGetUserDataPath() + t.completeBaseName() + (xls ? QStringLiteral(".xls") : QStringLiteral(".xlsx"));
    }
    TfXlsPreview preview(r.owner, r.out, r.caption, saveName, r.hideSave);
    // Position and size are used only if both width and height are positive.
    if (width > 0 && height > 0) preview.placeOnScreen(QRect(left, top, width, height));
    preview.exec();
}

// Gives false, without throwing, for an unknown or cancelled report, a path not ending in .pdf or
// a stream that does not open. An earlier stream is replaced only once the new one is open.
bool XlsReportOutFileBegin(int id, const QString& path, int painters) {
    auto it = reports().find(id);
    if (it == reports().end() || it->second->cancelled ||
        QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        return false;
    Report& r = *it->second;
    auto stream = std::make_unique<PdfStream>(path, std::max(0, painters));
    QString error;
    if (!stream->open(&error)) {
        cpSetSysErrLog2(nullptr, QStringLiteral("XlsReportOutFileBegin: ") + error);
        return false;
    }
    r.stream = std::move(stream);
    // Counting begins at the first sheet, so sheets made before this call are streamed as well
    // when the next one begins.
    r.streamed = 0;
    r.streamHeld = false;
    r.streamLost = false;
    return true;
}

bool XlsReportOutFile(int id, const QString& path, int /*format*/) {
    auto it = reports().find(id);
    if (it == reports().end() || it->second->cancelled || path.isEmpty()) return false;
    Report& r = *it->second;
    QString error;
    // Pages already handed to the stream were emptied here, so after a failed stream there is no
    // whole report left to write.
    if (r.streamLost) return false;
    if (r.stream && r.stream->path() == path) {
        bool written = false;
        try {
            // If the third of five sheets prints the page count, `streamed` stays at 2 and
            // addLastSheets paints the sheets at 2 to 4. Only finish puts the file in place, so it
            // must come last.
            streamSheets(r, int(r.out.sheets.size()));
            written = r.stream->addLastSheets(r.out, r.streamed, &error) && r.stream->finish(&error);
        } catch (const XlsReportError& e) {
            error = QString::fromStdString(e.what());
        }
        r.stream.reset();
        r.streamLost = !written;
        if (written) return true;
        cpSetSysErrLog2(nullptr, QStringLiteral("XlsReportOutFile: ") + error);
        return false;
    }
    if (writeWorkbookFile(r.out, path, &error)) return true;
    cpSetSysErrLog2(nullptr, QStringLiteral("XlsReportOutFile: ") + error);
    return false;
}

// The report stays registered but gives no more output: previews return at once and file calls
// give false. Dropping the stream unfinished leaves nothing at its path.
void XlsReportOutCancel(int id) {
    Report& r = get(id);
    r.cancelled = true;
    r.stream.reset();
    r.out = Workbook{};
    // Cleared along with the sheets they describe; with `cur` at -1 further sheet calls throw
    // until a new sheet is begun.
    r.states.clear();
    r.cur = -1;
}

// Also drops a stream still open. An unknown number is ignored.
void XlsReportRelease(int id) { reports().erase(id); }

// The workbook belongs to the report, so the pointer is good until XlsReportRelease; an unknown
// number gives null.
const xls::Workbook* XlsReportWorkbook(int id) {
    auto it = reports().find(id);
    return it == reports().end() ? nullptr : &it->second->out;
}

}  // namespace bokla
