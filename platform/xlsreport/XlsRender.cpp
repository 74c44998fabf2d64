/*
 * Lays the sheets of a workbook out on paper and paints them, onto a paged device or into a PDF.
 * paginate cuts each sheet into page-sized blocks of rows and columns, and paintPage draws one
 * block with the fonts, text widths and merged ranges that SheetPages keeps for the sheet.
 * writePdf does this with one painter. PdfStream instead takes sheets one after another, moves
 * each into a chunk, has threads paint the chunks into separate documents and joins their pages at
 * the end. Its calls go in the order open, addSheet or addLastSheets, finish. Cell values become
 * text through displayText, which applies the number format.
 */
#include "platform/xlsreport/XlsRender.h"

#include <QBuffer>
#include <QDate>
#include <QSet>
#include <QTime>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "platform/xlsreport/Fonts.h"
#include "platform/xlsreport/PdfText.h"
#include "platform/xlsreport/XlsRenderJoin.h"

namespace bokla::xls {
namespace {

// Space kept free at the left and right of a cell's text. It is multiplied by pixels per
// millimetre before the page's scale is applied, so it shrinks along with a sheet fitted to the
// width.
constexpr double kPadMm = 0.5;

// A paper number without a case here prints as A4. The B sizes are the JIS ones, which are larger
// than the ISO sizes of the same name.
QPageSize::PageSizeId paperId(int paper) {
    switch (paper) {
    case 1:
        return QPageSize::Letter;
    case 8:
        return QPageSize::A3;
    case 11:
        return QPageSize::A5;
    case 12:
        return QPageSize::JisB4;
    case 13:
        return QPageSize::JisB5;
    default:
        return QPageSize::A4;
    }
}

// The named family through its IPA substitute; kanji outside the IPA fonts (supplementary-plane
// characters of pupils' names) from IPAmj Mincho, so they print and stay in the PDF's text.
void setFamily(QFont& f, const QString& family) { f.setFamilies(cfFontFamilies(family)); }

// A size of zero or less becomes 11 points, since a QFont needs a positive size.
QFont makeFont(const QString& family, double points, bool bold, bool italic, bool underline) {
    QFont f;
    setFamily(f, family);
    f.setPointSizeF(points > 0 ? points : 11);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    return f;
}

// The style's own font name and size win; an empty name or a size of zero falls back to the
// sheet's default font.
QFont cellFont(const Sheet& sh, const Style& s) {
    return makeFont(s.fontName.isEmpty() ? sh.fontName : s.fontName, s.fontSize > 0 ? s.fontSize : sh.fontSize, s.bold,
                    s.italic, s.underline);
}

// The low 24 bits are red, green and blue, and the alpha is forced to opaque. Callers test for a
// negative value first, as that stands for no colour: -1 would come out here as white.
QColor rgb(qint64 c) { return QColor::fromRgb(QRgb(0xFF000000u | quint32(c))); }

// The last row that has to be printed, or -1 for a sheet with nothing on it. Rows are searched
// from the bottom, so the scan ends at the first one with a filled cell; merged ranges and canvas
// items can still push the result further down, even past the stored rows.
int lastUsedRow(const Sheet& sh) {
    int last = -1;
    for (int r = sh.rowCount() - 1; r >= 0; --r) {
        bool used = false;
        for (const Cell& c : sh.rows[size_t(r)].cells)
            if (!c.isEmpty()) {
                used = true;
                break;
            }
        if (used) {
            last = r;
            break;
        }
    }
    for (const Range& m : sh.merges) last = std::max(last, m.r2);
    for (const CanvasItem& i : sh.canvas) last = std::max(last, i.row);
    return last;
}

// An unset horizontal alignment depends on the value, as in a spreadsheet: numbers go to the right
// and everything else to the left. An unset vertical alignment means the bottom of the cell.
Qt::Alignment alignment(int hAlign, int vAlign, bool number) {
    Qt::Alignment a;
    switch (hAlign) {
    case 2:
        a = Qt::AlignHCenter;
        break;
    case 3:
        a = Qt::AlignRight;
        break;
    case 1:
        a = Qt::AlignLeft;
        break;
    default:
        a = number ? Qt::AlignRight : Qt::AlignLeft;
    }
    switch (vAlign) {
    case 1:
        a |= Qt::AlignTop;
        break;
    case 2:
        a |= Qt::AlignVCenter;
        break;
    default:
        a |= Qt::AlignBottom;
    }
    return a;
}

// Edges of the page's columns and rows as running sums, with one entry more than there are cells
// so that the last one has a far edge too. Columns of 20 and 30 mm give x = 0, 20, 50, and the
// second column spans x[1] to x[2].
struct Grid {
    std::vector<double> x;  // mm from the page's first column, size c2-c1+2
    std::vector<double> y;
    int c1 = 0, r1 = 0;
    double k = 1, ky = 1;  // pixels per mm
    // The arguments are sheet positions, and both corners are inclusive. They must lie within the
    // page's block, because the vectors are indexed without a check; callers cut ranges to the
    // page first.
    QRectF rect(int r, int c, int r2, int c2) const {
        return QRectF(QPointF(x[size_t(c - c1)] * k, y[size_t(r - r1)] * ky),
                      QPointF(x[size_t(c2 - c1 + 1)] * k, y[size_t(r2 - r1 + 1)] * ky));
    }
};

// Fonts and their metrics by style, made once for all the pages of a sheet.
class FontCache {
public:
    // The sheet and the workbook are held by reference and must outlive the cache.
    FontCache(const Sheet& sh, const Workbook& wb) : mSheet(sh), mBook(wb) {}
    const QFont& font(int style) { return entry(style).font; }
    const QFontMetricsF& metrics(int style, QPaintDevice* device) {
        Entry& e = entry(style);
        // Metrics depend on the resolution of the device, so another device replaces them and also
        // forgets the widest glyph measured with them.
        if (!e.metrics || e.device != device) {
            e.metrics.emplace(e.font, device);
            e.device = device;
            e.maxAdvance = -1;
        }
        return *e.metrics;
    }
    // Whether the text's line is at most `room` wide; a short text is measured by its widest
    // possible glyphs, without laying it out.
    bool fitsWidth(int style, QPaintDevice* device, const QString& text, double room) {
        Entry& e = entry(style);
        const QFontMetricsF& fm = metrics(style, device);
        if (e.maxAdvance < 0) e.maxAdvance = fm.maxWidth();
        // Five characters with a widest advance of 10 need at most 50, so they fit a room of 60
        // without being measured. A text that fails this test may still fit and is measured
        // exactly below.
        if (e.maxAdvance > 0 && text.size() * e.maxAdvance <= room) return true;
        return width(style, device, text) <= room;
    }
    // Headings and many values come again on every page: their widths are kept.
    double width(int style, QPaintDevice* device, const QString& text) {
        // The kept widths belong to one device and are dropped when it changes.
        if (device != mWidthDevice) {
            mWidths.clear();
            mWidthDevice = device;
        }
        const QPair<int, QString> key(style, text);
        auto it = mWidths.constFind(key);
        if (it != mWidths.constEnd()) return *it;
        // Bounds the memory of a sheet with many different texts: the whole table is emptied and
        // fills again from the values that follow.
        if (mWidths.size() > 20000) mWidths.clear();
        const double w = metrics(style, device).horizontalAdvance(text);
        mWidths.insert(key, w);
        return w;
    }

private:
    struct Entry {
        QFont font;
        std::optional<QFontMetricsF> metrics;
        QPaintDevice* device = nullptr;
        double maxAdvance = -1;
    };
    // Makes the font of a style on first use. The reference stays valid while other styles are
    // added, because an unordered_map does not move its elements; fitsWidth relies on this when it
    // holds an entry across further lookups.
    Entry& entry(int style) {
        auto it = mEntries.find(style);
        if (it == mEntries.end())
            it = mEntries.emplace(style, Entry{cellFont(mSheet, mBook.style(style)), {}, nullptr, -1}).first;
        return it->second;
    }
    const Sheet& mSheet;
    const Workbook& mBook;
    std::unordered_map<int, Entry> mEntries;
    QHash<QPair<int, QString>, double> mWidths;
    QPaintDevice* mWidthDevice = nullptr;
};

// The one-line measurements of FontCache hold just for such texts, so a text with a line break
// takes the clipped path in drawText.
bool singleLine(const QString& text) { return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')); }

// `painterStyle`: the style whose font the painter has (-1 none known); setting a font again
// makes the painter look it up again.
void drawText(QPainter& p, FontCache& fonts, int styleId, const Style& s, const QVariant& value, const QRectF& cell,
              const QRectF& clip, double k, int& painterStyle) {
    const QString text = displayText(value, s.numFormat);
    if (text.isEmpty()) return;
    // A copy, because shrinking changes its size and the cached font must keep the original one.
    QFont f = fonts.font(styleId);
    const bool number = value.typeId() == QMetaType::Double;
    // The inner rectangle is the cell itself without padding, while the box comes from the clip,
    // which is wider when the text runs over empty neighbours.
    QRectF inner = cell.adjusted(kPadMm * k, 0, -kPadMm * k, 0);
    QRectF box = clip.adjusted(kPadMm * k, 0, -kPadMm * k, 0);
    int flags = int(alignment(s.hAlign, s.vAlign, number));
    bool fits = false;
    // Wrapped text stays within its own cell. Its height is not known before layout, so `fits`
    // remains false and it is drawn with a clip.
    if (s.wrap) {
        flags |= Qt::TextWordWrap;
        box = inner;
    } else if (s.shrink) {
        box = inner;
        if (!fonts.fitsWidth(styleId, p.device(), text, inner.width())) {
            const double w = fonts.width(styleId, p.device(), text);
            // Scales the size by room over width, so 11 points become 5.5 when the text is twice
            // as wide as the cell. One point is the floor, and the clip cuts whatever still sticks
            // out.
            if (w > 0) f.setPointSizeF(std::max(1.0, f.pointSizeF() * inner.width() / w));
        } else {
            fits = singleLine(text) && fonts.metrics(styleId, p.device()).height() <= box.height();
        }
    } else {
        if (box.width() > inner.width()) {
            // overflowing into empty neighbours keeps the text's start where the cell is
            box.setLeft(inner.left());
        }
        // a line that stays inside its box needs no clip
        const QFontMetricsF& fm = fonts.metrics(styleId, p.device());
        fits =
            singleLine(text) && fm.height() <= box.height() && fonts.fitsWidth(styleId, p.device(), text, box.width());
    }
    const QColor colour = s.fontColor >= 0 ? rgb(s.fontColor) : QColor(Qt::black);
    if (fits) {
        // Many cells in a row tend to share a style, so the font is set just when the style
        // differs from the one the painter already has.
        if (painterStyle != styleId) {
            p.setFont(f);
            painterStyle = styleId;
        }
        p.setPen(colour);
        p.drawText(box, flags, text);
        return;
    }
    // The restore at the end gives the painter its former font back, which is why painterStyle is
    // left alone on this path. Updating it would make the next cell of that style skip setFont and
    // print in the wrong font.
    p.save();
    p.setClipRect(clip, Qt::IntersectClip);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(box, flags, text);
    p.restore();
}

// Border lines by pen, drawn in one go: a page of cells strokes a few paths, not a line per edge.
class BorderLines {
public:
    void add(Line l, QPointF a, QPointF b, double k, bool horizontal) {
        if (l == Line::None) return;
        std::vector<QLineF>& lines = mLines[int(l)];
        // A double border is two strokes, each moved 0.25 mm off the edge, across the direction of
        // the line.
        if (l == Line::Double) {
            const QPointF d = horizontal ? QPointF(0, 0.25 * k) : QPointF(0.25 * k, 0);
            lines.emplace_back(a - d, b - d);
            lines.emplace_back(a + d, b + d);
        } else {
            lines.emplace_back(a, b);
        }
    }
    // Stroke widths are in millimetres and become pixels through k, so add and draw need the same
    // k. Kinds without a case of their own are solid at 0.18 mm. One kind is drawn after another
    // in the order of the enum, so where two kinds meet on an edge the later one lies on top.
    void draw(QPainter& p, double k) const {
        for (int l = 0; l < kLines; ++l) {
            if (mLines[l].empty()) continue;
            double w = 0.18;
            Qt::PenStyle style = Qt::SolidLine;
            switch (Line(l)) {
            case Line::Medium:
                w = 0.4;
                break;
            case Line::Thick:
                w = 0.7;
                break;
            case Line::Hair:
                w = 0.1;
                break;
            case Line::Dashed:
                style = Qt::DashLine;
                break;
            case Line::Dotted:
                style = Qt::DotLine;
                break;
            default:
                break;
            }
            p.setPen(QPen(Qt::black, w * k, style, Qt::FlatCap));
            const std::vector<QLineF> lines = joined(mLines[l], style == Qt::SolidLine);
            p.drawLines(lines.data(), int(lines.size()));
        }
    }

private:
    // Neighbouring cells share their edges: each edge once, and a solid rule along a row or a
    // column as one line (dashes keep their pattern cell by cell).
    static std::vector<QLineF> joined(const std::vector<QLineF>& lines, bool solid) {
        // One horizontal or vertical stroke: `at` is the coordinate it keeps, and `from` to `to`
        // is its extent with from <= to. The sort order puts strokes on the same straight line
        // next to each other by their start, which the joining loop needs.
        struct Seg {
            bool vertical;
            double at, from, to;
            bool operator<(const Seg& o) const {
                return std::tie(vertical, at, from, to) < std::tie(o.vertical, o.at, o.from, o.to);
            }
        };
        std::vector<Seg> segs;
        std::vector<QLineF> out;
        for (const QLineF& l : lines) {
            if (l.y1() == l.y2())
                segs.push_back(Seg{false, l.y1(), std::min(l.x1(), l.x2()), std::max(l.x1(), l.x2())});
            else if (l.x1() == l.x2())
                segs.push_back(Seg{true, l.x1(), std::min(l.y1(), l.y2()), std::max(l.y1(), l.y2())});
            else
                out.push_back(l);
        }
        std::sort(segs.begin(), segs.end());
        // Solid strokes 0 to 20 and 20 to 50 at the same height become one from 0 to 50. Dashed
        // ones are merged just when both ends are equal, so these two stay separate while a
        // repeated 0 to 20 is drawn once. The coordinates are compared exactly, without a
        // tolerance.
        for (size_t i = 0; i < segs.size();) {
            Seg cur = segs[i++];
            while (i < segs.size() && segs[i].vertical == cur.vertical && segs[i].at == cur.at &&
                   (solid ? segs[i].from <= cur.to : segs[i].from == cur.from && segs[i].to == cur.to)) {
                cur.to = std::max(cur.to, segs[i].to);
                ++i;
            }
            out.push_back(cur.vertical ? QLineF(cur.at, cur.from, cur.at, cur.to)
                                       : QLineF(cur.from, cur.at, cur.to, cur.at));
        }
        return out;
    }

    // Relies on Hair having the highest value in Line. A kind added after it would index past the
    // end of mLines.
    static constexpr int kLines = int(Line::Hair) + 1;
    std::vector<QLineF> mLines[kLines];
};

// The `edges` flags are indexed like the style's borders; paintPage clears those that lie inside a
// merged range.
void addBorders(BorderLines& lines, const Style& s, const QRectF& r, double k, const bool edges[4]) {
    if (edges[Left]) lines.add(s.border[Left], r.topLeft(), r.bottomLeft(), k, false);
    if (edges[Right]) lines.add(s.border[Right], r.topRight(), r.bottomRight(), k, false);
    if (edges[Top]) lines.add(s.border[Top], r.topLeft(), r.topRight(), k, true);
    if (edges[Bottom]) lines.add(s.border[Bottom], r.bottomLeft(), r.bottomRight(), k, true);
}

// `top` is measured in millimetres from the top of the paper. A header's band begins there, while
// a footer's band ends there, so a footer grows upwards from its margin.
void drawHeaderFooter(QPainter& p, const Sheet& sh, const QString parts[3], double top, double paperW, int pageNo,
                      int pageCount, double k, double ky, bool footer) {
    const PageSetup& pg = sh.page;
    QFont f = makeFont(sh.fontName, 10, false, false, false);
    p.setFont(f);
    p.setPen(Qt::black);
    const double lineH = QFontMetricsF(f, p.device()).height();
    const QRectF band(pg.margin[Left] * k, footer ? top * ky - lineH : top * ky,
                      (paperW - pg.margin[0] - pg.margin[1]) * k, lineH);
    const Qt::Alignment al[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    // The three parts share one band over the full printable width and differ just in alignment,
    // so long ones can run into each other.
    for (int i = 0; i < 3; ++i)
        if (!parts[i].isEmpty())
            p.drawText(band, int(al[i] | Qt::AlignVCenter), expandHeaderText(parts[i], pageNo, pageCount));
}

}  // namespace

// The layout has no margins and uses the full page, so the painter's origin is the corner of the
// paper. The sheet's own margins are applied by paginateSheet and paintPage.
QPageLayout pageLayout(const PageSetup& p) {
    QPageLayout l(QPageSize(paperId(p.paper)), p.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                  QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    l.setMode(QPageLayout::FullPageMode);
    return l;
}

namespace {

// Appends the pages of one sheet: columns and rows are cut into spans independently, and each pair
// of spans is a page. A sheet without used rows or without columns adds none.
void paginateSheet(const Workbook& wb, int s, std::vector<PageRef>& pages) {
    const Sheet& sh = wb.sheets[size_t(s)];
    const int lastRow = lastUsedRow(sh);
    const int lastCol = sh.columnCount() - 1;
    if (lastRow < 0 || lastCol < 0) return;
    const QRectF paper = pageLayout(sh.page).fullRect(QPageLayout::Millimeter);
    const double* m = sh.page.margin;
    // The floor of 10 mm keeps the area positive when the margins take up the whole paper.
    const double areaW = std::max(10.0, paper.width() - m[0] - m[1]);
    const double areaH = std::max(10.0, paper.height() - m[2] - m[3]);
    double total = 0;
    for (int c = 0; c <= lastCol; ++c) total += widthToMm(sh.colWidth(c));
    // Fitting to the width makes a sheet smaller but does not enlarge it: 380 mm of columns on a
    // 190 mm area give 0.5, and 100 mm stay at 1. The scale then applies to the row heights too,
    // so more rows fit on a page.
    const double scale = sh.page.fitToWidth && total > areaW ? areaW / total : 1.0;

    std::vector<std::pair<int, int>> colSpans;
    for (int c = 0; c <= lastCol;) {
        int e = c;
        double w = widthToMm(sh.colWidth(c)) * scale;
        // The first column of a span is taken without a test, so one wider than the paper still
        // gets a page and the loop moves on. The small tolerance absorbs rounding: after fitting,
        // the scaled widths add up to just about areaW, and the last column must not slip to a
        // page of its own.
        while (e + 1 <= lastCol && w + widthToMm(sh.colWidth(e + 1)) * scale <= areaW + 1e-6)
            w += widthToMm(sh.colWidth(++e)) * scale;
        colSpans.emplace_back(c, e);
        c = e + 1;
    }
    // A break names the row that starts a new page: with 10 in the set, a page that reaches row 9
    // ends there. A break at row 0 changes nothing.
    const std::set<int> breaks(sh.breaks.begin(), sh.breaks.end());
    std::vector<std::pair<int, int>> rowSpans;
    for (int r = 0; r <= lastRow;) {
        int e = r;
        double h = ptToMm(sh.rowHeight(r)) * scale;
        while (e + 1 <= lastRow && !breaks.count(e + 1) && h + ptToMm(sh.rowHeight(e + 1)) * scale <= areaH + 1e-6)
            h += ptToMm(sh.rowHeight(++e)) * scale;
        rowSpans.emplace_back(r, e);
        r = e + 1;
    }
    // Pages run down all the rows of the first columns before moving to the right. With two column
    // spans and three row spans, the first three pages show the left columns.
    for (const auto& cs : colSpans)
        for (const auto& rs : rowSpans) pages.push_back(PageRef{s, rs.first, rs.second, cs.first, cs.second, scale});
}

}  // namespace

// Pages follow the order of the sheets, and a page's position in the result plus one is its
// printed number.
std::vector<PageRef> paginate(const Workbook& wb) {
    std::vector<PageRef> pages;
    for (int s = 0; s < int(wb.sheets.size()); ++s) paginateSheet(wb, s, pages);
    return pages;
}

namespace {

// What every page of a sheet asks of the whole sheet, worked out once: its used columns,
// the merged ranges by row and the fonts of its styles.
struct SheetPages {
    SheetPages(const Workbook& wb, const Sheet& sh) : fonts(sh, wb), columns(sh.columnCount()) {
        mergesOfRow.resize(size_t(std::max(0, sh.rowCount())));
        for (size_t i = 0; i < sh.merges.size(); ++i) {
            const Range& m = sh.merges[i];
            // The range's index is stored under each of its rows, so a page looks up its own rows
            // instead of going through all the ranges. Ranges may reach below the stored rows, and
            // the table grows for them.
            for (int r = std::max(0, m.r1); r <= m.r2; ++r) {
                if (r >= int(mergesOfRow.size())) mergesOfRow.resize(size_t(r) + 1);
                mergesOfRow[size_t(r)].push_back(int(i));
            }
        }
    }
    FontCache fonts;
    int columns = 0;
    std::vector<std::vector<int>> mergesOfRow;
};

// Draws in layers: fills and texts, merged ranges, borders, canvas items, then header and footer.
// Borders come after the fills because a neighbour's fill would cover half of a shared line. `ctx`
// must have been made from the sheet that `pg` names.
void paintPage(QPainter& p, const Workbook& wb, SheetPages& ctx, const PageRef& pg, int pageNo, int pageCount) {
    const Sheet& sh = wb.sheets[size_t(pg.sheet)];
    // the merged ranges on the page, in the sheet's order
    std::vector<int> onPage;
    for (int r = pg.r1; r <= pg.r2 && r < int(ctx.mergesOfRow.size()); ++r)
        for (int i : ctx.mergesOfRow[size_t(r)]) {
            const Range& m = sh.merges[size_t(i)];
            // A range is listed under several rows but must be collected once, at its first row on
            // this page. Rows 5 to 9 on a page that starts at row 7 give max(5, 7) = 7, so the
            // range is taken at row 7 and passed over at 8 and 9.
            if (std::max(m.r1, pg.r1) == r && m.c2 >= pg.c1 && m.c1 <= pg.c2) onPage.push_back(i);
        }
    // Back to the order of the sheet, which also decides which range mergeAt finds if two of them
    // overlap.
    std::sort(onPage.begin(), onPage.end());
    const auto mergeAt = [&](int r, int c) -> const Range* {
        for (int i : onPage)
            if (sh.merges[size_t(i)].contains(r, c)) return &sh.merges[size_t(i)];
        return nullptr;
    };
    // Pixels per millimetre: at the 300 dpi of the PDF writer this is 300 / 25.4, about 11.8.
    const double k = p.device()->logicalDpiX() / 25.4;
    const double ky = p.device()->logicalDpiY() / 25.4;
    const QRectF paper = pageLayout(sh.page).fullRect(QPageLayout::Millimeter);
    const double* m = sh.page.margin;

    Grid g;
    g.c1 = pg.c1;
    g.r1 = pg.r1;
    g.k = k;
    g.ky = ky;
    g.x.push_back(0);
    // The grid is built without the page's scale, which the painter's own transformation applies
    // to everything drawn from it.
    for (int c = pg.c1; c <= pg.c2; ++c) g.x.push_back(g.x.back() + widthToMm(sh.colWidth(c)));
    g.y.push_back(0);
    for (int r = pg.r1; r <= pg.r2; ++r) g.y.push_back(g.y.back() + ptToMm(sh.rowHeight(r)));

    const double areaW = paper.width() - m[0] - m[1];
    const double areaH = paper.height() - m[2] - m[3];
    double ox = m[0], oy = m[2];
    // Centring shares out what is left after scaling. A block larger than the area would give a
    // negative offset, so it starts at the margin instead.
    if (sh.page.centerH) ox += std::max(0.0, (areaW - g.x.back() * pg.scale) / 2);
    if (sh.page.centerV) oy += std::max(0.0, (areaH - g.y.back() * pg.scale) / 2);

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The translation comes before the scale, so the offset is in millimetres of the real paper
    // and is not shrunk with the sheet.
    p.translate(ox * k, oy * ky);
    p.scale(pg.scale, pg.scale);
    // text of the last column may run on to the printable area's right edge
    const bool lastColumns = pg.c2 >= ctx.columns - 1;
    // The printable area's right edge in the unscaled units of the grid. With a 10 mm margin, a
    // 190 mm area and a scale of 0.5 it lies 380 mm from the first column.
    const double rightEdge = (m[0] + areaW - ox) / pg.scale * k;

    // fills and texts of single cells
    int painterStyle = -1;
    for (int r = pg.r1; r <= pg.r2; ++r)
        for (int c = pg.c1; c <= pg.c2; ++c) {
            // Cells under a merged range are left out here; the range is painted as a whole
            // further down.
            const Cell* cell = sh.cellAt(r, c);
            if (!cell || mergeAt(r, c)) continue;
            const Style& s = wb.style(cell->style);
            const QRectF rect = g.rect(r, c, r, c);
            if (s.fill >= 0) p.fillRect(rect, rgb(s.fill));
            if (cell->value.isNull()) continue;
            QRectF clip = rect;
            // Only texts that start at the left may run over their neighbours: numbers, centred,
            // right-aligned, wrapped and shrunk cells keep to their own rectangle.
            if (cell->value.typeId() != QMetaType::Double && s.hAlign <= 1 && !s.wrap && !s.shrink &&
                !ctx.fonts.fitsWidth(cell->style, p.device(), cell->value.toString(), rect.width() - 2 * kPadMm * k)) {
                const double need = ctx.fonts.width(cell->style, p.device(), cell->value.toString()) + 2 * kPadMm * k;
                int e = c;
                bool blocked = false;
                // Adds neighbours one at a time until the text has room, a filled or merged cell
                // stands in the way, or the page's columns end. A need of 50 over columns of 20
                // each stops after two neighbours, at 60.
                while (clip.width() < need && e + 1 <= pg.c2) {
                    const Cell* n = sh.cellAt(r, e + 1);
                    if ((n && !n->value.isNull()) || mergeAt(r, e + 1)) {
                        blocked = true;
                        break;
                    }
                    ++e;
                    clip = g.rect(r, c, r, e);
                }
                // Past the last column of the sheet there are no cells left to cover, so the text
                // may go on over blank paper up to the right margin.
                if (!blocked && e == pg.c2 && lastColumns && clip.width() < need)
                    clip.setRight(std::max(clip.right(), std::min(clip.left() + need, rightEdge)));
            }
            drawText(p, ctx.fonts, cell->style, s, cell->value, rect, clip, k, painterStyle);
        }
    // merged ranges, clipped to the page
    for (int i : onPage) {
        const Range& mg = sh.merges[size_t(i)];
        // The part of the range on this page. Its text is laid out within this part, so a range
        // cut by a page break shows its value on each page it touches.
        const Range v{std::max(mg.r1, pg.r1), std::max(mg.c1, pg.c1), std::min(mg.r2, pg.r2), std::min(mg.c2, pg.c2)};
        // Value and style come from the range's top left cell, even when that cell is on an
        // earlier page. Without a stored cell, style 0 is used.
        const Cell* cell = sh.cellAt(mg.r1, mg.c1);
        const int styleId = cell ? cell->style : 0;
        const Style& s = wb.style(styleId);
        const QRectF rect = g.rect(v.r1, v.c1, v.r2, v.c2);
        if (s.fill >= 0) p.fillRect(rect, rgb(s.fill));
        if (cell) drawText(p, ctx.fonts, styleId, s, cell->value, rect, rect, k, painterStyle);
    }
    // borders over the fills
    BorderLines lines;
    for (int r = pg.r1; r <= pg.r2; ++r)
        for (int c = pg.c1; c <= pg.c2; ++c) {
            const Cell* cell = sh.cellAt(r, c);
            // Style 0 is taken as having no borders, which spares the default cells the work.
            if (!cell || cell->style == 0) continue;
            const Range* mg = mergeAt(r, c);
            bool edges[4] = {true, true, true, true};
            if (mg) {
                // Inside a merged range just the outer sides get lines. A range that goes on to
                // the next page therefore has no line at the page break.
                edges[Left] = c == mg->c1;
                edges[Right] = c == mg->c2;
                edges[Top] = r == mg->r1;
                edges[Bottom] = r == mg->r2;
            }
            addBorders(lines, wb.style(cell->style), g.rect(r, c, r, c), k, edges);
        }
    lines.draw(p, k);
    // pictures and text boxes of the page's cells
    for (const CanvasItem& item : sh.canvas) {
        // An item is painted on the page that holds its anchor cell, and on that page alone, even
        // where it reaches beyond the block.
        if (item.row < pg.r1 || item.row > pg.r2 || item.col < pg.c1 || item.col > pg.c2) continue;
        const QRectF at = g.rect(item.row, item.col, item.row, item.col);
        // The item's offset and size are in millimetres from the corner of its anchor cell, and
        // they shrink with the page's scale like the cells.
        const QRectF rect(at.left() + item.x * k, at.top() + item.y * ky, item.w * k, item.h * ky);
        paintCanvasItem(p, sh, wb, item, rect);
    }
    // Undoes the shift and the scale. Header and footer are placed in paper coordinates and keep
    // their size when the sheet is shrunk.
    p.restore();

    drawHeaderFooter(p, sh, sh.page.header, m[4], paper.width(), pageNo, pageCount, k, ky, false);
    drawHeaderFooter(p, sh, sh.page.footer, paper.height() - m[5], paper.width(), pageNo, pageCount, k, ky, true);
}

}  // namespace

// Builds the sheet's context for a single page. For many pages renderPages is cheaper, because it
// keeps the context while the sheet stays the same.
void renderPage(QPainter& p, const Workbook& wb, const PageRef& pg, int pageNo, int pageCount) {
    SheetPages ctx(wb, wb.sheets[size_t(pg.sheet)]);
    paintPage(p, wb, ctx, pg, pageNo, pageCount);
}

// The rectangle is in the painter's current coordinates, and the painter's state is restored at
// the end, so items do not affect each other.
void paintCanvasItem(QPainter& p, const Sheet& sh, const Workbook& wb, const CanvasItem& item, const QRectF& rect) {
    p.save();
    switch (item.kind) {
    case CanvasItem::Image:
        p.setRenderHint(QPainter::SmoothPixmapTransform, item.smooth);
        p.drawImage(rect, item.image);
        break;
    case CanvasItem::Svg: {
        QSvgRenderer svg(item.svg);
        // The drawing is stretched to fill the rectangle, as images are, instead of keeping its
        // own proportions.
        svg.setAspectRatioMode(Qt::IgnoreAspectRatio);
        svg.render(&p, rect);
        break;
    }
    case CanvasItem::Picture: {
        const QRect b = item.picture.boundingRect();
        // An empty picture is skipped, as its size is the divisor of the scale below. Otherwise
        // the picture's bounding box is moved to the origin and stretched over the rectangle.
        if (b.width() > 0 && b.height() > 0) {
            p.translate(rect.topLeft());
            p.scale(rect.width() / b.width(), rect.height() / b.height());
            p.drawPicture(-b.topLeft(), item.picture);
        }
        break;
    }
    case CanvasItem::Text: {
        // Name and size of the font fall back to those of the anchor cell's style when the item
        // has none; bold and italic come from the item.
        const Cell* anchor = sh.cellAt(item.row, item.col);
        const Style& s = wb.style(anchor ? anchor->style : 0);
        QFont f = cellFont(sh, s);
        if (!item.fontName.isEmpty()) setFamily(f, item.fontName);
        if (item.points > 0) f.setPointSizeF(item.points);
        f.setBold(item.bold);
        f.setItalic(item.italic);
        f.setUnderline(false);
        p.setFont(f);
        p.setPen(item.color >= 0 ? rgb(item.color) : QColor(Qt::black));
        // Two decimal digits hold the alignment, the units for horizontal and the tens for
        // vertical. 23 gives h = 3 and v = 2: right-aligned and vertically centred. Other digits
        // mean left and top.
        const int h = item.align % 10, v = item.align / 10 % 10;
        Qt::Alignment a = h == 2 ? Qt::AlignHCenter : h == 3 ? Qt::AlignRight : Qt::AlignLeft;
        a |= v == 2 ? Qt::AlignVCenter : v == 3 ? Qt::AlignBottom : Qt::AlignTop;
        p.setClipRect(rect, Qt::IntersectClip);
        p.drawText(rect, int(a) | (item.wrap ? Qt::TextWordWrap : 0), item.text);
        if (item.frame) {
            // A pen of width 0 is one device pixel wide whatever the scale.
            p.setPen(QPen(Qt::black, 0));
            p.drawRect(rect);
        }
        break;
    }
    }
    p.restore();
}

namespace {

// Collects the characters beyond U+FFFF, which a QString holds as a high and a low surrogate. Lone
// surrogates are passed over.
void addSupplementary(const QString& text, QSet<char32_t>& out) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate())
            out.insert(QChar::surrogateToUcs4(text[i], text[i + 1]));
}

// The supplementary-plane characters a sheet prints.
void supplementaryChars(const Sheet& sh, QSet<char32_t>& chars) {
    for (const Row& r : sh.rows)
        for (const Cell& c : r.cells)
            if (c.value.typeId() == QMetaType::QString) addSupplementary(c.value.toString(), chars);
    for (const CanvasItem& i : sh.canvas) addSupplementary(i.text, chars);
    for (int k = 0; k < 3; ++k) {
        addSupplementary(sh.page.header[k], chars);
        addSupplementary(sh.page.footer[k], chars);
    }
}

QSet<char32_t> supplementaryChars(const Workbook& wb) {
    QSet<char32_t> chars;
    for (const Sheet& sh : wb.sheets) supplementaryChars(sh, chars);
    return chars;
}

// Starts the next page, in the layout of its sheet.
bool nextPage(QPagedPaintDevice& device, QPainter& p, const QPageLayout& l) {
    const bool change = !device.pageLayout().isEquivalentTo(l) || device.pageLayout().orientation() != l.orientation();
    // The first page is started by begin and later ones by newPage. In both cases the layout has
    // to be set before, as QPdfWriter applies a new layout to the page that starts next.
    if (!p.isActive()) {
        if (change) device.setPageLayout(l);
        return p.begin(&device);
    }
    if (change) device.setPageLayout(l);
    return device.newPage();
}

}  // namespace

// The page numbers count from 1 and include both ends; a `to` of zero or less, or past the end,
// means the last page. A `from` beyond the last page paints nothing and gives false, because the
// painter is not begun.
bool renderPages(QPagedPaintDevice& device, const Workbook& wb, int from, int to) {
    const std::vector<PageRef> pages = paginate(wb);
    const int n = int(pages.size());
    if (n == 0) {
        // Beginning a painter is enough to give the device one blank page.
        QPainter blank(&device);
        return blank.isActive();
    }
    from = std::max(1, from);
    if (to <= 0 || to > n) to = n;
    QPainter p;
    std::unique_ptr<SheetPages> ctx;
    int ctxSheet = -1;
    for (int i = from - 1; i < to; ++i) {
        if (!nextPage(device, p, pageLayout(wb.sheets[size_t(pages[size_t(i)].sheet)].page))) return false;
        const PageRef& pg = pages[size_t(i)];
        // Pages of a sheet are adjacent in the list, so one context serves all of them and is
        // replaced when the sheet changes.
        if (!ctx || ctxSheet != pg.sheet) {
            ctx = std::make_unique<SheetPages>(wb, wb.sheets[size_t(pg.sheet)]);
            ctxSheet = pg.sheet;
        }
        // Number and total refer to the whole workbook even when a part is rendered: pages 3 to 4
        // of 10 are still numbered 3 and 4 of 10.
        paintPage(p, wb, *ctx, pg, i + 1, n);
    }
    return p.end();
}

// On failure the reason goes to `error`, if given, and a file already at the path stays as it was,
// because QSaveFile replaces it on commit.
bool writePdf(const Workbook& wb, const QString& path, QString* error) {
    if (!QFileInfo(path).dir().exists()) {
        if (error) *error = QStringLiteral("no folder for %1").arg(path);
        return false;
    }
    const QSet<char32_t> extra = supplementaryChars(wb);
    const auto paint = [&](QIODevice& device) {
        QPdfWriter pdf(&device);
        pdf.setResolution(300);
        pdf.setCreator(QStringLiteral("Bokla"));
        // The layout of the first sheet is set up front; nextPage changes it for sheets that
        // differ.
        if (!wb.sheets.empty()) pdf.setPageLayout(pageLayout(wb.sheets.front().page));
        return renderPages(pdf, wb);
    };
    // written under a temporary name and renamed on commit, as the workbook is
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    bool written = false;
    if (extra.isEmpty()) {
        // straight to the file: a long register's PDF is not held in memory
        written = paint(file) && file.size() > 0;
    } else {
        // the text maps are mended on the whole document
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        written = paint(buffer) && !bytes.isEmpty();
        buffer.close();
        if (written) {
            addSupplementaryText(bytes, extra);
            written = file.write(bytes) == bytes.size();
        }
    }
    if (!written || !file.commit()) {
        file.cancelWriting();
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

namespace {

// Below this many pages one painter is as quick as several: the joining costs more than it saves.
constexpr int kParallelFrom = 300;

// One to four threads: a machine with 16 cores gets 4, one with 2 cores gets 2.
int automaticPainters() { return std::clamp(QThread::idealThreadCount(), 1, 4); }

}  // namespace

// Painting threads, each with a document of its own in a folder beside the output. The
// chunks are taken in order from one queue; where each went is kept to join the pages.
class PdfStream::Painters {
public:
    // The pages of one sheet painted together by one painter.
    struct Chunk {
        int index = 0;
        Workbook wb;                 // the chunk's sheets and the styles they use
        std::vector<PageRef> pages;  // on the sheets of wb
        int firstPage = 1;
        int pageCount = 0;  // "&N"; 0 while it is not known
    };
    // The chunk of one sheet of the workbook, its content taken and its name left.
    static Chunk takeSheet(Workbook& wb, int sheet) {
        // The styles are copied whole, so the style numbers in the cells remain valid in the
        // chunk.
        Chunk c;
        c.wb.styles = wb.styles;
        // The pages must be worked out before the sheet is moved away. They then point to sheet 0,
        // the chunk's only one.
        paginateSheet(wb, sheet, c.pages);
        for (PageRef& p : c.pages) p.sheet = 0;
        Sheet& sh = wb.sheets[size_t(sheet)];
        Sheet left;
        left.name = sh.name;
        c.wb.sheets.push_back(std::move(sh));
        sh = std::move(left);
        return c;
    }

    // With `fixed` above zero that many threads are used from the start; otherwise their number
    // follows the pages queued so far.
    Painters(const QString& folderTemplate, int fixed) : dir(folderTemplate), fixed(fixed) {}
    // The threads have to be joined before the members go: destroying a std::thread that is still
    // joinable ends the program, and the painters write into the temporary folder.
    ~Painters() { stop(true); }

    // Queues the chunk, waiting while every painter has one waiting already.
    bool push(Chunk&& c, QString* error) {
        std::unique_lock lock(m);
        // The chunk's place in the report. The empty run reserves it until a painter takes the
        // chunk and fills in where its pages go.
        c.index = int(placed.size());
        const int pages = int(c.pages.size());
        placed.push_back(PageRun{});
        queuedPages += pages;
        // One painter until more than 300 pages have been queued, then the automatic number.
        // Threads are added but not taken away, and the pages already painted stay where they are.
        const int wanted = fixed > 0 ? fixed : queuedPages > kParallelFrom ? automaticPainters() : 1;
        while (int(threads.size()) < wanted) {
            const QString path = dir.filePath(QStringLiteral("part%1.pdf").arg(threads.size() + 1));
            docs.push_back(path);
            // `me` is read before the new thread is added, so the first painter is 0 and its
            // number is also its index in docs.
            threads.emplace_back([this, me = int(threads.size()), path] { run(me, path); });
        }
        // Keeps no more chunks waiting than there are painters, which bounds the sheets held in
        // memory when the caller produces them faster than they are painted. A failure ends the
        // wait as well, or the caller would hang once the painters have given up.
        room.wait(lock, [&] { return !failure.isEmpty() || int(queue.size()) < int(threads.size()); });
        if (!failure.isEmpty()) {
            if (error) *error = failure;
            return false;
        }
        queue.push_back(std::move(c));
        wake.notify_one();
        return true;
    }
    // Asks for the places and not the queue, which is empty again as soon as the painters have
    // taken everything.
    bool hasChunks() {
        std::lock_guard lock(m);
        return !placed.empty();
    }
    // Waits for the painters to end their documents; `cancel` drops what is left to paint.
    void stop(bool cancel) {
        {
            // The flags are set under the lock so that a painter about to wait cannot miss the
            // wake-up. With `closing` alone the painters still empty the queue before they end;
            // with `cancelled` they leave at once. A second call finds nothing left to join.
            std::lock_guard lock(m);
            closing = true;
            if (cancel) cancelled = true;
            wake.notify_all();
        }
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
    }
    // After stop: the documents' pages in the report's order, into `out`.
    bool join(QIODevice& out, QString* error) {
        // Needs no lock, since the threads have ended by now.
        if (!failure.isEmpty()) {
            if (error) *error = failure;
            return false;
        }
        std::vector<PageRun> runs;
        std::set<int> used;
        for (const PageRun& r : placed) {
            if (r.count == 0) continue;
            used.insert(r.doc);
            // Adjacent chunks that one painter put one after another become a single run: doc 0
            // from page 0 with 3 pages, then doc 0 from page 3 with 2, give doc 0 from page 0 with
            // 5.
            if (!runs.empty() && runs.back().doc == r.doc && runs.back().first + runs.back().count == r.first)
                runs.back().count += r.count;
            else
                runs.push_back(r);
        }
        // one document holding every page in order (or the blank page of an empty report) is the output as it is
        if (used.size() <= 1) {
            // Without any pages the first chunk names the document with the blank page. This needs
            // at least one chunk, which finish sees to.
            const int only = used.empty() ? placed.front().doc : *used.begin();
            QFile in(docs[size_t(only)]);
            if (!in.open(QIODevice::ReadOnly)) {
                if (error) *error = QStringLiteral("cannot read %1: %2").arg(in.fileName(), in.errorString());
                return false;
            }
            // Copied in blocks of 1 MiB, so a long report is not held in memory. An empty block
            // before the end of the file is a read error.
            while (!in.atEnd()) {
                const QByteArray block = in.read(1 << 20);
                if (block.isEmpty() || out.write(block) != block.size()) {
                    if (error) *error = QStringLiteral("cannot copy %1: %2").arg(in.fileName(), out.errorString());
                    return false;
                }
            }
            return true;
        }
        // the painters' documents by the order of their first pages
        std::vector<QString> paths;
        std::map<int, int> at;
        // Renumbers the documents by first use: runs from painters 2, 0, 2 give the paths of 2 and
        // 0, and the runs become 0, 1, 0. A painter without pages is not passed on.
        for (PageRun& r : runs) {
            auto it = at.find(r.doc);
            if (it == at.end()) {
                it = at.emplace(r.doc, int(paths.size())).first;
                paths.push_back(docs[size_t(r.doc)]);
            }
            r.doc = it->second;
        }
        return joinPdfPages(paths, runs, out, error);
    }

    QTemporaryDir dir;

private:
    // The first error is kept, as later ones are often its consequences. Waking the caller lets
    // push return with it.
    void fail(const QString& why) {
        std::lock_guard lock(m);
        if (failure.isEmpty()) failure = why;
        room.notify_all();
    }

    // One painter: its fonts are made on its thread and live until its document is ended there.
    void run(int me, const QString path) {
        // An exception that left the thread's function would end the whole program, so it becomes
        // a failure of the report.
        try {
            paint(me, path);
        } catch (const std::exception& e) {
            fail(QStringLiteral("painting %1 failed: %2").arg(path, QString::fromLocal8Bit(e.what())));
        }
    }

    void paint(int me, const QString& path) {
        // The order matters on every way out: the painter is destroyed first, then the writer,
        // then the file, each while the one it writes to still exists.
        std::unique_ptr<QFile> file;
        std::unique_ptr<QPdfWriter> pdf;
        QPainter painter;
        QSet<char32_t> extra;
        int pages = 0;
        bool ok = true;
        for (;;) {
            Chunk c;
            {
                std::unique_lock lock(m);
                wake.wait(lock, [&] { return cancelled || closing || !queue.empty(); });
                // After the wait an empty queue means that the end was announced, so the loop ends
                // once the remaining chunks are done.
                if (cancelled || queue.empty()) break;
                c = std::move(queue.front());
                queue.pop_front();
                // Written while the lock is held. `pages` counts what this painter has finished,
                // which is the zero-based page of its document where the chunk begins.
                placed[size_t(c.index)] = PageRun{me, pages, int(c.pages.size())};
                room.notify_all();
            }
            // The document is made with the first chunk, so a painter that gets no work leaves no
            // file; no entry in `placed` refers to it then.
            if (!pdf) {
                file = std::make_unique<QFile>(path);
                if (!file->open(QIODevice::WriteOnly)) {
                    fail(QStringLiteral("cannot write %1: %2").arg(path, file->errorString()));
                    ok = false;
                    break;
                }
                pdf = std::make_unique<QPdfWriter>(file.get());
                pdf->setResolution(300);
                pdf->setCreator(QStringLiteral("Bokla"));
            }
            // The context refers to the workbook inside this chunk and must not outlive it, so it
            // is made anew for each chunk.
            std::unique_ptr<SheetPages> ctx;
            int ctxSheet = -1;
            int pageNo = c.firstPage;
            for (const PageRef& pg : c.pages) {
                // Read without the lock, which is why the flag is atomic. It lets a cancelled
                // report stop between two pages.
                if (cancelled) break;
                const Sheet& sh = c.wb.sheets[size_t(pg.sheet)];
                if (!ctx || ctxSheet != pg.sheet) {
                    supplementaryChars(sh, extra);
                    ctx = std::make_unique<SheetPages>(c.wb, sh);
                    ctxSheet = pg.sheet;
                }
                if (!nextPage(*pdf, painter, pageLayout(sh.page))) {
                    fail(QStringLiteral("cannot paint the pages into %1").arg(path));
                    ok = false;
                    break;
                }
                paintPage(painter, c.wb, *ctx, pg, pageNo++, c.pageCount);
                ++pages;
            }
            if (!ok) break;
        }
        if (!pdf) return;
        // a document without pages is one blank page, as writePdf makes it
        ok = (painter.isActive() || painter.begin(pdf.get())) && ok;
        // The painter is ended even after an earlier error, hence the call before `ok` in the
        // condition.
        ok = painter.end() && ok;
        // The writer goes before the file is checked and closed, so that its output is complete by
        // then.
        pdf.reset();
        ok = ok && file->error() == QFileDevice::NoError && file->size() > 0;
        file->close();
        if (cancelled) return;
        if (!ok) {
            fail(QStringLiteral("cannot write %1: %2").arg(path, file->errorString()));
            return;
        }
        if (extra.isEmpty()) return;
        // the text maps are mended on the whole document
        QFile again(path);
        if (!again.open(QIODevice::ReadWrite)) {
            fail(QStringLiteral("cannot read %1: %2").arg(path, again.errorString()));
            return;
        }
        QByteArray bytes = again.readAll();
        addSupplementaryText(bytes, extra);
        // The document is overwritten in place, and the resize cuts off the old tail in case the
        // new bytes are fewer.
        if (!again.seek(0) || again.write(bytes) != bytes.size() || !again.resize(bytes.size()))
            fail(QStringLiteral("cannot write %1: %2").arg(path, again.errorString()));
    }

    const int fixed;
    std::mutex m;
    std::condition_variable wake;  // a chunk, or the end, for the painters
    std::condition_variable room;  // a chunk taken, or a failure, for the caller
    std::deque<Chunk> queue;
    // Filled by push and the painters under the mutex, and read by join after the threads have
    // ended.
    std::vector<PageRun> placed;  // by chunk
    std::vector<QString> docs;    // the painters' documents
    std::vector<std::thread> threads;
    bool closing = false;
    std::atomic<bool> cancelled = false;
    QString failure;  // a painter's first error
    int queuedPages = 0;
};

PdfStream::PdfStream(const QString& path, int painters) : mPath(path), mPainterCount(painters), mFile(path) {}

// The painters are stopped first, which also removes their folder. An output that was not finished
// is then dropped, and a file already at the path stays as it was.
PdfStream::~PdfStream() {
    mWork.reset();
    mFile.cancelWriting();
}

// Must succeed before sheets are added: without mWork the other calls return false.
bool PdfStream::open(QString* error) {
    const QFileInfo info(mPath);
    if (!info.dir().exists()) {
        if (error) *error = QStringLiteral("no folder for %1").arg(mPath);
        return false;
    }
    if (!mFile.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(mPath, mFile.errorString());
        return false;
    }
    // The parts go into a hidden folder beside the output: for "report.pdf" the template is
    // ".report.pdf-XXXXXX", and QTemporaryDir replaces the X's with a unique ending.
    mWork = std::make_unique<Painters>(
        info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral("-XXXXXX"), mPainterCount);
    if (!mWork->dir.isValid()) {
        if (error) *error = QStringLiteral("cannot make a folder beside %1: %2").arg(mPath, mWork->dir.errorString());
        mWork.reset();
        mFile.cancelWriting();
        return false;
    }
    return true;
}

// Whether the sheet can be painted before the total number of pages is known. Its header and
// footer are expanded for totals of 1 and 2, and any difference shows that the total is printed.
// Comparing results handles "&&N" too, which prints "&N" in both cases and does not count.
bool PdfStream::canStream(const Sheet& sh) {
    for (int i = 0; i < 3; ++i)
        if (expandHeaderText(sh.page.header[i], 1, 1) != expandHeaderText(sh.page.header[i], 1, 2) ||
            expandHeaderText(sh.page.footer[i], 1, 1) != expandHeaderText(sh.page.footer[i], 1, 2))
            return false;
    return true;
}

// Takes the content out of the workbook's sheet, leaving its name. The page total stays 0, so a
// sheet that prints it, as canStream tells, has to go through addLastSheets. Blocks while the
// painters are busy and their queue is full.
bool PdfStream::addSheet(Workbook& wb, int sheet, QString* error) {
    if (!mWork) return false;
    Painters::Chunk c = Painters::takeSheet(wb, sheet);
    c.firstPage = mPages + 1;
    mPages += int(c.pages.size());
    return mWork->push(std::move(c), error);
}

// Adds every sheet from `first` on, now that the total can be known. They are paginated once up
// front for the count, before takeSheet empties them: 12 pages streamed earlier and 5 here give a
// total of 17 on each of these sheets.
bool PdfStream::addLastSheets(Workbook& wb, int first, QString* error) {
    if (!mWork) return false;
    first = std::max(0, first);
    const int last = int(wb.sheets.size()) - 1;
    std::vector<PageRef> all;
    for (int s = first; s <= last; ++s) paginateSheet(wb, s, all);
    const int pageCount = mPages + int(all.size());
    // a sheet at a time, so that several painters share them too
    for (int s = first; s <= last; ++s) {
        Painters::Chunk c = Painters::takeSheet(wb, s);
        c.firstPage = mPages + 1;
        c.pageCount = pageCount;
        mPages += int(c.pages.size());
        if (!mWork->push(std::move(c), error)) return false;
    }
    return true;
}

// Ends the report and can succeed once, since mWork is gone afterwards. The painters finish what
// is queued, their pages are joined into the output, and the output replaces the target file just
// when all of that worked.
bool PdfStream::finish(QString* error) {
    if (!mWork) return false;
    // a report without pages is one blank page
    if (!mWork->hasChunks() && !mWork->push(Painters::Chunk{}, error)) return false;
    mWork->stop(false);
    bool ok = mWork->join(mFile, error);
    mWork.reset();
    if (ok && !(mFile.size() > 0 && mFile.commit())) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(mPath, mFile.errorString());
        ok = false;
    }
    if (!ok) mFile.cancelWriting();
    return ok;
}

// Replaces the codes that follow an ampersand: "&P / &N" on page 3 of 10 gives "3 / 10". "&&" is a
// plain ampersand, a single one at the very end is kept, and an unknown code is dropped together
// with its ampersand.
QString expandHeaderText(const QString& text, int pageNo, int pageCount) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch != '&' || i + 1 >= text.size()) {
            out += ch;
            continue;
        }
        const QChar code = text[++i];
        if (code == 'P')
            out += QString::number(pageNo);
        else if (code == 'N')
            out += QString::number(pageCount);
        else if (code == '&')
            out += '&';
        else if (code == 'D')
            out += QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
        else if (code == '"') {
            // A quoted font name is skipped. Without a closing quote the rest of the text is
            // dropped.
            const int end = text.indexOf('"', i + 1);
            i = end < 0 ? int(text.size()) : end;
        }
    }
    return out;
}

namespace {

// The first section of a number format with its quoted texts, escapes and [..] codes taken
// apart; `date` tells whether it holds date or time codes.
struct FormatPart {
    bool literal;
    QString text;
};

// Cuts a format into literal texts and codes, joining neighbours of the same kind. yyyy"年"m"月"
// gives the code yyyy, the literal 年, the code m and the literal 月, and sets `date`. Quotes must
// be taken apart first, or letters in them would be read as date codes.
std::vector<FormatPart> splitFormat(const QString& f, bool* date) {
    std::vector<FormatPart> parts;
    *date = false;
    auto add = [&](bool literal, const QString& t) {
        if (!parts.empty() && parts.back().literal == literal)
            parts.back().text += t;
        else
            parts.push_back({literal, t});
    };
    for (int i = 0; i < f.size(); ++i) {
        const QChar ch = f[i];
        if (ch == ';') break;
        if (ch == '"') {
            const int end = f.indexOf('"', i + 1);
            add(true, f.mid(i + 1, (end < 0 ? f.size() : end) - i - 1));
            i = end < 0 ? int(f.size()) : end;
        } else if (ch == '\\' && i + 1 < f.size()) {
            add(true, f.mid(++i, 1));
        } else if (ch == '[') {
            const int end = f.indexOf(']', i + 1);
            const QString code = f.mid(i + 1, (end < 0 ? f.size() : end) - i - 1).toLower();
            // Codes such as [h] stay as plain time codes, so "[h]:mm" becomes "h:mm". Colours and
            // conditions such as [Red] are dropped.
            if (!code.isEmpty() && QStringLiteral("hms").contains(code[0])) {  // elapsed time
                add(false, code);
                *date = true;
            }
            i = end < 0 ? int(f.size()) : end;
        } else if (ch == '_' && i + 1 < f.size()) {
            // An underscore asks for a space as wide as the next character; one plain space stands
            // for it.
            add(true, QStringLiteral(" "));
            ++i;
        } else if (ch == '*' && i + 1 < f.size()) {
            // An asterisk asks for its next character to fill the cell, which is left out here.
            ++i;
        } else {
            add(false, QString(ch));
            if (QStringLiteral("yYmMdDhHsSaA").contains(ch)) *date = true;
        }
    }
    return parts;
}

// Day serials of the spreadsheet (1900 date system, 1 = 1900-01-01, 60 the leap day it
// wrongly counts) as text in a date or time format such as "yyyy/mm/dd" or "h:mm".
QString dateText(double serial, const std::vector<FormatPart>& parts) {
    qint64 days = qint64(std::floor(serial));
    qint64 secs = std::llround((serial - double(days)) * 86400);
    // Rounding can reach a full day: a fraction of 0.999999 is 86399.9 seconds and rounds to
    // 86400, which is midnight of the next day. Without the carry the time would be wrong.
    if (secs >= 86400) {
        ++days;
        secs -= 86400;
    }
    // Two starting days make up for the leap day that did not exist: serial 59 is 1900-02-28 and
    // serial 61 is 1900-03-01.
    const QDate date = days < 61 ? QDate(1899, 12, 31).addDays(days) : QDate(1899, 12, 30).addDays(days);
    const QTime time = QTime(0, 0).addSecs(int(secs));
    // Monday first, to match QDate::dayOfWeek, which counts from 1 for Monday.
    static const char16_t* const jaDays[7] = {u"月", u"火", u"水", u"木", u"金", u"土", u"日"};
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    QString out;
    bool afterHour = false;  // "m" after "h" is minutes
    for (size_t p = 0; p < parts.size(); ++p) {
        if (parts[p].literal) {
            out += parts[p].text;
            continue;
        }
        const QString& t = parts[p].text;
        const bool ampm = t.contains(QLatin1String("AM/PM"), Qt::CaseInsensitive);
        for (int i = 0; i < t.size();) {
            const QChar c = t[i].toLower();
            // Tested before the runs of letters, or its A and M would be taken for weekday and
            // month codes.
            if (t.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
                out += time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
                i += 5;
                continue;
            }
            int n = 1;
            while (i + n < t.size() && t[i + n].toLower() == c) ++n;
            if (c == 'y') {
                out += n <= 2 ? QStringLiteral("%1").arg(date.year() % 100, 2, 10, QChar('0'))
                              : QString::number(date.year());
            } else if (c == 'm') {
                // minutes when an hour comes before or seconds after
                bool minutes = afterHour;
                for (int k = i + n; k < t.size() && !minutes; ++k) {
                    const QChar x = t[k].toLower();
                    if (x == 's')
                        minutes = true;
                    else if (QStringLiteral("ymdh").contains(x))
                        break;
                }
                // The seconds may follow a literal, as in m"分"s, so the first letter of the next
                // code part is looked at too.
                for (size_t q = p + 1; q < parts.size() && !minutes && !afterHour; ++q) {
                    if (parts[q].literal) continue;
                    const QChar x = parts[q].text.isEmpty() ? QChar() : parts[q].text[0].toLower();
                    if (x == 's') minutes = true;
                    break;
                }
                if (minutes)
                    out += QStringLiteral("%1").arg(time.minute(), n >= 2 ? 2 : 1, 10, QChar('0'));
                else if (n >= 4)
                    out += en.monthName(date.month());
                else if (n == 3)
                    out += en.monthName(date.month(), QLocale::ShortFormat);
                else
                    out += QStringLiteral("%1").arg(date.month(), n, 10, QChar('0'));
                afterHour = false;
            } else if (c == 'd') {
                if (n >= 4)
                    out += en.dayName(date.dayOfWeek());
                else if (n == 3)
                    out += en.dayName(date.dayOfWeek(), QLocale::ShortFormat);
                else
                    out += QStringLiteral("%1").arg(date.day(), n, 10, QChar('0'));
            } else if (c == 'a' && n >= 3) {
                out += QString::fromUtf16(jaDays[date.dayOfWeek() - 1]);
                if (n >= 4) out += QStringLiteral("曜日");
            } else if (c == 'h') {
                // The twelve-hour clock has no zero: hour 0 gives 11 % 12 + 1 = 12, and hour 13
                // gives 24 % 12 + 1 = 1.
                const int h = ampm ? (time.hour() + 11) % 12 + 1 : time.hour();
                out += QStringLiteral("%1").arg(h, n >= 2 ? 2 : 1, 10, QChar('0'));
                afterHour = true;
            } else if (c == 's') {
                out += QStringLiteral("%1").arg(time.second(), n >= 2 ? 2 : 1, 10, QChar('0'));
            } else {
                out += t.mid(i, n);
            }
            // Just spaces and colons may stand between an hour and its minutes. Any other
            // character ends the link, so a later "m" is a month again unless seconds follow it.
            if (c != 'h' && c != 'm' && !t[i].isSpace() && !QStringLiteral(":").contains(c)) afterHour = false;
            i += n;
        }
    }
    return out;
}

}  // namespace

// The text a cell prints. Values that are not doubles ignore the number format, and a null value
// is empty.
QString displayText(const QVariant& value, const QString& numFormat) {
    if (value.isNull()) return {};
    if (value.typeId() != QMetaType::Double) return value.toString();
    double v = value.toDouble();
    if (numFormat.isEmpty() || numFormat.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
        // Whole numbers below 1e15 are written out in full, without an exponent or decimals.
        // Others get at most ten significant digits, so one third prints as 0.3333333333.
        if (std::floor(v) == v && std::fabs(v) < 1e15) return QString::number(qint64(v));
        return QString::number(v, 'g', 10);
    }
    bool date = false;
    const std::vector<FormatPart> parts = splitFormat(numFormat, &date);
    // a spreadsheet shows dates from 1900-01-01 to 9999-12-31 only
    if (date && v >= 0 && v < 2958466) return dateText(v, parts);
    const bool pct = numFormat.contains('%');
    const bool group = numFormat.contains(',');
    int decimals = 0;
    const int dot = numFormat.indexOf('.');
    // Counts the places after the first dot, with "0" and "#" alike, and that many are printed:
    // 1.5 in "0.0#" becomes 1.50.
    if (dot >= 0)
        for (int i = dot + 1; i < numFormat.size() && (numFormat[i] == '0' || numFormat[i] == '#'); ++i) ++decimals;
    // The value is scaled before it is rounded to the decimals, so 0.256 in "0.0%" prints as
    // 25.6%.
    if (pct) v *= 100;
    QString t = group ? QLocale(QLocale::English, QLocale::UnitedStates).toString(v, 'f', decimals)
                      : QString::number(v, 'f', decimals);
    return pct ? t + '%' : t;
}

void installFontSubstitutions() { cpInstallFontSubstitutes(); }

}  // namespace bokla::xls
