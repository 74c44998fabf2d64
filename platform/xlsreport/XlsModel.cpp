/*
 * Edits sheets held in memory and converts between their units and notations. Cells lie in ragged
 * vectors: row() and cell() grow them on demand, while cellAt(), colWidth() and rowHeight() answer
 * for places past the stored end without growing anything. Cells name their style by its position
 * in one workbook-wide table that styleId() extends. Merges, canvas items and page breaks are
 * lists apart from the cells, so an edit that moves rows or columns has to move the matching
 * entries of those lists in the same call.
 */
#include "platform/xlsreport/XlsModel.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace bokla::xls {

// Joins the fields with U+0001 so that neighbours cannot run together: size 1 with flags 12 and
// size 11 with flags 2 would otherwise both read 112. A field added to Style has to be added here
// as well, or styleId() gives two different styles one id.
QString Style::key() const {
    QString k = fontName;
    // The flags share one number: bold 1, italic 2, underline 4, wrap 8, shrink 16, so bold with
    // wrap gives 9.
    k += QChar(1) + QString::number(fontSize) + QChar(1) +
         QString::number(int(bold) | int(italic) << 1 | int(underline) << 2 | int(wrap) << 3 | int(shrink) << 4);
    k += QChar(1) + QString::number(fontColor) + QChar(1) + QString::number(fill);
    for (Line l : border) k += QChar(1) + QString::number(int(l));
    k += QChar(1) + QString::number(hAlign) + QChar(1) + QString::number(vAlign) + QChar(1) + numFormat;
    return k;
}

// Ids are positions in styles, so entries must not be removed or reordered once cells hold them.
// The default style is entered as 0 from the start, and Cell::isEmpty() relies on that.
int Workbook::styleId(const Style& s) {
    const QString k = s.key();
    auto it = styleIndex.constFind(k);
    if (it != styleIndex.constEnd()) return *it;
    styles.push_back(s);
    const int id = int(styles.size()) - 1;
    styleIndex.insert(k, id);
    return id;
}

// Compares names exactly, case included; the first match wins.
int Workbook::findSheet(const QString& name) const {
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].name == name) return int(i);
    return -1;
}

// Rows up to r are created as needed; r must not be negative. The reference holds until the row
// list next grows or is edited.
Row& Sheet::row(int r) {
    if (r >= int(rows.size())) rows.resize(size_t(r) + 1);
    return rows[size_t(r)];
}

// Widens this one row as far as c, which is why rows differ in length. The reference is lost when
// the row or the row list grows.
Cell& Sheet::cell(int r, int c) {
    Row& rw = row(r);
    if (c >= int(rw.cells.size())) rw.cells.resize(size_t(c) + 1);
    return rw.cells[size_t(c)];
}

// Null means that nothing is stored there. A stored but blank cell still gives a pointer, so a
// caller that cares has to ask isEmpty() too.
const Cell* Sheet::cellAt(int r, int c) const {
    if (r < 0 || c < 0 || r >= int(rows.size())) return nullptr;
    const Row& rw = rows[size_t(r)];
    if (c >= int(rw.cells.size())) return nullptr;
    return &rw.cells[size_t(c)];
}

// Each scan runs from the right and stops at n, the count so far, so it looks at just those
// columns that could raise it. With n at 5, a row of 4 cells costs nothing.
int Sheet::columnCount() const {
    int n = 0;
    for (const Row& r : rows)
        for (int c = int(r.cells.size()) - 1; c >= n; --c)
            if (!r.cells[size_t(c)].isEmpty()) {
                n = c + 1;
                break;
            }
    // A width of -1 stands for the default and is no use of the column; a width of 0 is.
    for (int c = int(colWidths.size()) - 1; c >= n; --c)
        if (colWidths[size_t(c)] >= 0) {
            n = c + 1;
            break;
        }
    // c2 is the last column inside the merge, hence the + 1. A canvas item counts by its anchor
    // column, however wide it is.
    for (const Range& m : merges) n = std::max(n, m.c2 + 1);
    for (const CanvasItem& i : canvas) n = std::max(n, i.col + 1);
    return n;
}

// A negative stored width means the default, while 0 is a width of its own. c must be 0 or more.
double Sheet::colWidth(int c) const {
    if (c < int(colWidths.size()) && colWidths[size_t(c)] >= 0) return colWidths[size_t(c)];
    return defColWidth;
}

double Sheet::rowHeight(int r) const {
    if (r < int(rows.size()) && rows[size_t(r)].height >= 0) return rows[size_t(r)].height;
    return defRowHeight;
}

// The gap up to c is filled with -1, so the columns between keep the default width.
void Sheet::setColWidth(int c, double w) {
    if (c >= int(colWidths.size())) colWidths.resize(size_t(c) + 1, -1);
    colWidths[size_t(c)] = w;
}

// The pointer leads into merges and holds until that list changes.
const Range* Sheet::mergeAt(int r, int c) const {
    for (const Range& m : merges)
        if (m.contains(r, c)) return &m;
    return nullptr;
}

// A merge that touches m at all goes as a whole; it is not clipped.
void Sheet::removeMerges(const Range& m) {
    merges.erase(std::remove_if(merges.begin(), merges.end(), [&](const Range& x) { return x.intersects(m); }),
                 merges.end());
}

// The new merge displaces those it overlaps. A range of one cell is not stored, so passing one
// just undoes the merge there.
void Sheet::addMerge(const Range& m) {
    removeMerges(m);
    if (m.r1 != m.r2 || m.c1 != m.c2) merges.push_back(m);
}

namespace {

// Shifts index i for an insertion of n at `at` (n > 0) or a deletion of -n from `at`;
// returns false when i lies in the deleted span.
bool shift(int& i, int at, int n) {
    if (n > 0) {
        if (i >= at) i += n;
        return true;
    }
    if (i < at) return true;
    // n is negative here, so at - n is the first index after the deleted span: deleting 3 from 5
    // removes 5 to 7, and 8 becomes 5.
    if (i < at - n) return false;
    i += n;
    return true;
}

// Shifts a span [a, b]; false when it disappears.
bool shiftSpan(int& a, int& b, int at, int n) {
    // An insertion inside the span moves its end alone and so widens it: with 2 inserted at 4, [2,
    // 5] becomes [2, 7]; inserted at 2, it becomes [4, 7].
    if (n > 0) {
        if (a >= at) a += n;
        if (b >= at) b += n;
        return true;
    }
    // The last deleted index: 7 for at 5 and n -3.
    const int last = at - n - 1;
    if (b < at) return true;
    if (a > last) {
        a += n;
        b += n;
        return true;
    }
    // overlap: clip the deleted part
    const int na = a < at ? a : at;
    // An end inside the deleted part falls back to at - 1, so a span lying wholly within it comes
    // out reversed and is reported as gone. Deleting 5 to 7 turns [3, 6] into [3, 4] and [6, 9]
    // into [5, 6], while [5, 7] gives 5 and 4.
    const int nb = b > last ? b + n : at - 1;
    if (nb < na) return false;
    a = na;
    b = nb;
    return true;
}

}  // namespace

// Past the last stored row there is nothing to insert, since missing rows read as blank, but
// merges, items and breaks further down still move. A break on row at moves down with its row.
void Sheet::insertRows(int at, int count) {
    if (count <= 0 || at < 0) return;
    if (at < int(rows.size())) rows.insert(rows.begin() + at, size_t(count), Row{});
    std::vector<Range> kept;
    for (Range m : merges)
        if (shiftSpan(m.r1, m.r2, at, count)) kept.push_back(m);
    merges = kept;
    for (CanvasItem& i : canvas) shift(i.row, at, count);
    for (int& b : breaks) shift(b, at, count);
}

void Sheet::deleteRows(int first, int count) {
    if (count <= 0 || first < 0) return;
    if (first < int(rows.size()))
        rows.erase(rows.begin() + first, rows.begin() + std::min(int(rows.size()), first + count));
    std::vector<Range> kept;
    // A merge clipped down to one cell is dropped as well: rows 2 to 3 of one column, with row 3
    // deleted, leave nothing to merge.
    for (Range m : merges)
        if (shiftSpan(m.r1, m.r2, first, -count) && (m.r1 != m.r2 || m.c1 != m.c2)) kept.push_back(m);
    merges = kept;
    std::vector<CanvasItem> items;
    for (CanvasItem& i : canvas)
        if (shift(i.row, first, -count)) items.push_back(std::move(i));
    canvas = std::move(items);
    // Breaks inside the deleted rows go, and so does one that lands on row 0, where the first page
    // begins anyway. The list comes out ascending and without repeats, whatever its order was
    // before.
    std::vector<int> br;
    for (int b : breaks)
        if (shift(b, first, -count) && b > 0) br.push_back(b);
    std::sort(br.begin(), br.end());
    br.erase(std::unique(br.begin(), br.end()), br.end());
    breaks = br;
}

void Sheet::copyRow(int from, int to) {
    if (from < 0 || to < 0 || from == to) return;
    // Taken by value, because row(to) may reallocate the rows and leave a reference to the source
    // dangling. A source past the end copies as a blank row.
    const Row src = from < int(rows.size()) ? rows[size_t(from)] : Row{};
    row(to) = src;
    removeMerges(Range{to, 0, to, 1 << 20});
    // Collected first, since adding to merges while looping over it would invalidate the loop.
    // Merges that span more than the source row are not copied.
    std::vector<Range> add;
    for (const Range& m : merges)
        if (m.r1 == from && m.r2 == from) add.push_back(Range{to, m.c1, to, m.c2});
    for (const Range& m : add) merges.push_back(m);
}

// Rows that end before the new columns are left short, as missing cells read as blank. New columns
// get -1, the default width; breaks are row numbers and stay.
void Sheet::insertColumns(int at, int count) {
    if (count <= 0 || at < 0) return;
    for (Row& r : rows)
        if (at < int(r.cells.size())) r.cells.insert(r.cells.begin() + at, size_t(count), Cell{});
    if (at < int(colWidths.size())) colWidths.insert(colWidths.begin() + at, size_t(count), -1.0);
    std::vector<Range> kept;
    for (Range m : merges)
        if (shiftSpan(m.c1, m.c2, at, count)) kept.push_back(m);
    merges = kept;
    for (CanvasItem& i : canvas) shift(i.col, at, count);
}

// Works as deleteRows() does, with the widths cut along with the cells.
void Sheet::deleteColumns(int first, int count) {
    if (count <= 0 || first < 0) return;
    for (Row& r : rows)
        if (first < int(r.cells.size()))
            r.cells.erase(r.cells.begin() + first, r.cells.begin() + std::min(int(r.cells.size()), first + count));
    if (first < int(colWidths.size()))
        colWidths.erase(colWidths.begin() + first, colWidths.begin() + std::min(int(colWidths.size()), first + count));
    std::vector<Range> kept;
    for (Range m : merges)
        if (shiftSpan(m.c1, m.c2, first, -count) && (m.r1 != m.r2 || m.c1 != m.c2)) kept.push_back(m);
    merges = kept;
    std::vector<CanvasItem> items;
    for (CanvasItem& i : canvas)
        if (shift(i.col, first, -count)) items.push_back(std::move(i));
    canvas = std::move(items);
}

// Where a row lacks the source cell, the target is blanked if stored and otherwise left missing,
// so short rows are not widened for nothing.
void Sheet::copyColumn(int from, int to) {
    if (from < 0 || to < 0 || from == to) return;
    for (int r = 0; r < int(rows.size()); ++r) {
        const Cell* c = cellAt(r, from);
        if (c)
            cell(r, to) = *c;
        else if (cellAt(r, to))
            cell(r, to) = Cell{};
    }
    // Copies the stored width, not colWidth(), so a column at the default stays tied to the
    // sheet's default.
    if (from < int(colWidths.size()) || to < int(colWidths.size()))
        setColWidth(to, from < int(colWidths.size()) ? colWidths[size_t(from)] : -1);
    removeMerges(Range{0, to, 1 << 24, to});
    std::vector<Range> add;
    for (const Range& m : merges)
        if (m.c1 == from && m.c2 == from) add.push_back(Range{m.r1, to, m.r2, to});
    for (const Range& m : add) merges.push_back(m);
}

// src must be another sheet, because its merges are read while this sheet's list grows. Canvas
// items in the target rows are removed, and those of src are not brought over.
void Sheet::putRows(int at, const Sheet& src, int from, int count) {
    if (count <= 0) return;
    if (int(rows.size()) < at + count) rows.resize(size_t(at + count));
    removeMerges(Range{at, 0, at + count - 1, 1 << 20});
    canvas.erase(std::remove_if(canvas.begin(), canvas.end(),
                                [&](const CanvasItem& i) { return i.row >= at && i.row < at + count; }),
                 canvas.end());
    for (int i = 0; i < count; ++i)
        rows[size_t(at + i)] = from + i < int(src.rows.size()) ? src.rows[size_t(from + i)] : Row{};
    // Merges that reach outside the copied rows are left behind. With from 10 and at 30, rows 12
    // to 13 become 32 to 33.
    for (const Range& m : src.merges)
        if (m.r1 >= from && m.r2 < from + count)
            merges.push_back(Range{m.r1 - from + at, m.c1, m.r2 - from + at, m.c2});
}

// From 1 character up a column takes 7 pixels a character plus 5; below that it scales linearly to
// 12, so both branches meet at 1. A width of 8.38 gives 59 + 5 = 64 pixels, about 16.93 mm.
double widthToMm(double w) {
    if (w <= 0) return 0;
    const double px = w < 1 ? w * 12 : std::round(w * 7) + 5;
    return px * 25.4 / 96.0;
}

// Undoes widthToMm() without its rounding, so 16.93 mm comes back as about 8.43 and not 8.38.
double mmToWidth(double mm) {
    if (mm <= 0) return 0;
    const double px = mm * 96.0 / 25.4;
    return px < 12 ? px / 12 : (px - 5) / 7;
}

// Letters count from 1 with no zero digit, hence the - 1 before each remainder and division: 25
// gives Z, and 26 gives AA.
QString columnName(int c) {
    QString s;
    for (++c; c > 0; c = (c - 1) / 26) s.prepend(QChar('A' + (c - 1) % 26));
    return s;
}

// The inverse of columnName() in either case: AB is 1 * 26 + 2 - 1 = 27. The limit of three
// letters keeps the result at 18277 or less.
int columnIndex(const QString& letters) {
    if (letters.isEmpty() || letters.size() > 3) return -1;
    int n = 0;
    for (QChar ch : letters) {
        const char16_t u = ch.toUpper().unicode();
        if (u < 'A' || u > 'Z') return -1;
        n = n * 26 + (u - 'A' + 1);
    }
    return n - 1;
}

// Dollar signs are accepted and ignored, and seven digits at most cannot overflow toInt(). The
// outputs are left untouched when the pattern does not match or the row is 0.
bool parseA1(const QString& ref, int* row, int* col) {
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})$"));
    const auto m = re.match(ref.trimmed());
    if (!m.hasMatch()) return false;
    const int r = m.captured(2).toInt();
    if (r < 1) return false;
    *col = columnIndex(m.captured(1));
    *row = r - 1;
    return *col >= 0;
}

qint64 colorFromNumber(qint64 n) {
    static const quint32 palette[56] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
                                        0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
                                        0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
                                        0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
                                        0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
                                        0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
                                        0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};
    if (n <= 0) return -1;
    // The table already holds 0xRRGGBB: number 3 gives 0xFF0000. Windows colours of 1 to 56 cannot
    // be expressed, as the palette takes those numbers.
    if (n <= 56) return palette[n - 1];
    // Swaps the outer bytes and drops anything above 24 bits, so 0x0000FF becomes 0xFF0000.
    const qint64 bgr = n & 0xFFFFFF;
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

}  // namespace bokla::xls
