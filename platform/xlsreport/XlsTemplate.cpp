/*
 * Turns the JSON text of a report template into the sheets of a Workbook: sizes, page set-up, page
 * block, styled cells, merges and markers. loadTemplate reads the file and hands its text to
 * parseTemplate, which collects the named styles first and then lets one Parser build the sheets
 * in document order. The Parser's methods return false on failure and leave a message in its error
 * field, so a failure runs up through the callers and ends the parse. Ranges are checked against
 * the sheet limits and paid for from one budget before the rows and cells they need are created.
 */
#include "platform/xlsreport/XlsTemplate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bokla::xls {
namespace {

// A template is outside input: ranges stop at the sheet limits of the format, and the
// cells and rows a template makes us hold have a budget.
constexpr int kMaxRows = 1048576;
constexpr int kMaxCols = 16384;
// Shared by the whole template. Styling "A1:A1048576" costs 1048576 rows plus 1048576 cells,
// 2097152 in all, and is refused although the range lies within the sheet limits.
constexpr qint64 kMaxCells = 2000000;

struct Parser {
    Workbook& wb;
    QString error;
    // The styles of the template's "styles" object by name; must be filled before the first sheet
    // is parsed, because apply() looks names up here.
    QHash<QString, QJsonObject> named;
    qint64 budget = kMaxCells;

    // Takes the cost of touching rows [0, lastRow] and `cells` cells from the budget.
    bool spend(qint64 lastRow, qint64 cells) {
        // lastRow counts from 0, hence the + 1. Rows above the touched one are charged too, and
        // charged again by each entry, so the sum is an upper estimate and not a count of distinct
        // cells.
        const qint64 cost = lastRow + 1 + cells;
        if (cost > budget) return fail(QStringLiteral("too many cells"));
        budget -= cost;
        return true;
    }

    bool fail(const QString& e) {
        // The first message wins, so the one nearest the cause survives. Returning false lets
        // callers write "return fail(...)".
        if (error.isEmpty()) error = e;
        return false;
    }

    // A JSON number goes through colorFromNumber; a string is six hex digits with or without "#",
    // read as one number: "#FF8000" gives 0xFF8000.
    bool color(const QJsonValue& v, qint64* out) {
        if (v.isDouble()) {
            *out = colorFromNumber(qint64(v.toDouble()));
            return true;
        }
        QString s = v.toString();
        if (s.startsWith('#')) s.remove(0, 1);
        bool ok = false;
        const qint64 n = s.toLongLong(&ok, 16);
        // The length test refuses short forms such as "#FFF", which would convert without an error
        // but give another number.
        if (!ok || s.size() != 6) return fail(QStringLiteral("bad colour \"%1\"").arg(v.toString()));
        *out = n;
        return true;
    }

    bool line(const QJsonValue& v, Line* out) {
        static const QHash<QString, Line> lines{
            {QStringLiteral("none"), Line::None},     {QStringLiteral("thin"), Line::Thin},
            {QStringLiteral("medium"), Line::Medium}, {QStringLiteral("thick"), Line::Thick},
            {QStringLiteral("dashed"), Line::Dashed}, {QStringLiteral("dotted"), Line::Dotted},
            {QStringLiteral("double"), Line::Double}, {QStringLiteral("hair"), Line::Hair}};
        auto it = lines.constFind(v.toString());
        if (it == lines.constEnd()) return fail(QStringLiteral("bad border \"%1\"").arg(v.toString()));
        *out = *it;
        return true;
    }

    // A string sets one line for the sides, an object sets sides by name and leaves the others as
    // they were. With edges null every side may change; otherwise only those whose flag is true.
    // The order left, top, right, bottom is shared by names, s.border and the edges array built in
    // sheet(), so the three must change together.
    bool borders(const QJsonValue& v, Style& s, const bool* edges) {
        static const char* names[4] = {"left", "top", "right", "bottom"};
        if (v.isString()) {
            Line l;
            if (!line(v, &l)) return false;
            for (int i = 0; i < 4; ++i)
                if (!edges || edges[i]) s.border[i] = l;
            return true;
        }
        const QJsonObject o = v.toObject();
        for (int i = 0; i < 4; ++i)
            if (o.contains(QLatin1String(names[i])) && (!edges || edges[i])) {
                if (!line(o.value(QLatin1String(names[i])), &s.border[i])) return false;
            }
        return true;
    }

    // Applies a style description onto s; `edges` tells which sides of a range this cell is on.
    bool apply(const QJsonValue& spec, Style& s, const bool edges[4]) {
        // The parts of an array are applied in turn onto the same style, so a later part overrides
        // an earlier one key by key: ["head", {"bold": false}] keeps the rest of "head".
        if (spec.isArray()) {
            for (const QJsonValue& v : spec.toArray())
                if (!apply(v, s, edges)) return false;
            return true;
        }
        if (spec.isString()) {
            // Named styles are stored as objects, so this call goes straight to the key loop and a
            // name cannot lead to another name.
            auto it = named.constFind(spec.toString());
            if (it == named.constEnd()) return fail(QStringLiteral("unknown style \"%1\"").arg(spec.toString()));
            return apply(*it, s, edges);
        }
        const QJsonObject o = spec.toObject();
        // QJsonObject iterates in sorted key order, not in the order written. "border" therefore
        // comes before "outline", and a style with both gets the border on the inner sides and the
        // outline on the outer edge of the range.
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString k = it.key();
            const QJsonValue v = it.value();
            if (k == QLatin1String("font"))
                s.fontName = v.toString();
            else if (k == QLatin1String("size"))
                s.fontSize = v.toDouble();
            else if (k == QLatin1String("bold"))
                s.bold = v.toBool();
            else if (k == QLatin1String("italic"))
                s.italic = v.toBool();
            else if (k == QLatin1String("underline"))
                s.underline = v.toBool();
            else if (k == QLatin1String("color")) {
                if (!color(v, &s.fontColor)) return false;
            } else if (k == QLatin1String("fill")) {
                if (!color(v, &s.fill)) return false;
            } else if (k == QLatin1String("border")) {
                if (!borders(v, s, nullptr)) return false;
            } else if (k == QLatin1String("outline")) {
                if (!borders(v, s, edges)) return false;
            } else if (k == QLatin1String("align")) {
                static const QHash<QString, int> h{{QStringLiteral("general"), 0},
                                                   {QStringLiteral("left"), 1},
                                                   {QStringLiteral("center"), 2},
                                                   {QStringLiteral("right"), 3}};
                if (!h.contains(v.toString())) return fail(QStringLiteral("bad align \"%1\"").arg(v.toString()));
                s.hAlign = h.value(v.toString());
            } else if (k == QLatin1String("valign")) {
                static const QHash<QString, int> h{
                    {QStringLiteral("top"), 1}, {QStringLiteral("center"), 2}, {QStringLiteral("bottom"), 3}};
                if (!h.contains(v.toString())) return fail(QStringLiteral("bad valign \"%1\"").arg(v.toString()));
                s.vAlign = h.value(v.toString());
            } else if (k == QLatin1String("wrap"))
                s.wrap = v.toBool();
            else if (k == QLatin1String("shrink"))
                s.shrink = v.toBool();
            else if (k == QLatin1String("format"))
                s.numFormat = v.toString();
            else
                return fail(QStringLiteral("unknown style key \"%1\"").arg(k));
        }
        return true;
    }

    // "A1" or "A1:F3"
    bool range(const QString& ref, Range* r) {
        const QStringList parts = ref.split(':');
        if (parts.size() > 2 || !parseA1(parts[0], &r->r1, &r->c1))
            return fail(QStringLiteral("bad reference \"%1\"").arg(ref));
        if (parts.size() == 1) {
            r->r2 = r->r1;
            r->c2 = r->c1;
        } else if (!parseA1(parts[1], &r->r2, &r->c2)) {
            return fail(QStringLiteral("bad reference \"%1\"").arg(ref));
        }
        // Corners may come in any order: "F3:A1" becomes "A1:F3". Once sorted, r2 and c2 are the
        // largest, so the limit test below needs to look only at them.
        if (r->r2 < r->r1) std::swap(r->r1, r->r2);
        if (r->c2 < r->c1) std::swap(r->c1, r->c2);
        if (r->r2 >= kMaxRows || r->c2 >= kMaxCols)
            return fail(QStringLiteral("reference \"%1\" beyond the sheet's limits").arg(ref));
        return true;
    }

    // "A", "B:D" for columns; "1", "3:42" for rows (1-based); first and last index from 0.
    bool span(const QString& key, bool columns, int* a, int* b) {
        // With a single part, parts.value(size - 1) is that same part, so "A" gives a == b. "3:42"
        // gives 2 and 41. Row "0" becomes -1 and is refused, as is a reversed pair such as "D:B",
        // which range() would have swapped.
        const QStringList parts = key.split(':');
        auto one = [&](const QString& t, int* out) {
            if (columns) {
                *out = columnIndex(t.trimmed());
                return *out >= 0;
            }
            bool ok = false;
            *out = t.trimmed().toInt(&ok) - 1;
            return ok && *out >= 0;
        };
        if (parts.size() > 2 || !one(parts[0], a) || !one(parts.value(parts.size() - 1), b) || *b < *a ||
            *b >= (columns ? kMaxCols : kMaxRows))
            return fail(
                QStringLiteral("bad %1 \"%2\"").arg(columns ? QStringLiteral("columns") : QStringLiteral("rows"), key));
        return true;
    }

    // Paper and margins change only when given. Orientation, centring, header and footer texts and
    // fitToWidth are always assigned, so leaving them out of a "page" object means portrait, not
    // centred, empty texts and no fitting.
    bool page(const QJsonObject& o, PageSetup& p) {
        static const QHash<QString, int> papers{{QStringLiteral("A3"), 8},  {QStringLiteral("A4"), 9},
                                                {QStringLiteral("A5"), 11}, {QStringLiteral("B4"), 12},
                                                {QStringLiteral("B5"), 13}, {QStringLiteral("Letter"), 1}};
        if (o.contains(QLatin1String("paper"))) {
            const QJsonValue v = o.value(QLatin1String("paper"));
            if (!papers.contains(v.toString())) return fail(QStringLiteral("bad paper \"%1\"").arg(v.toString()));
            p.paper = papers.value(v.toString());
        }
        p.landscape = o.value(QLatin1String("orientation")).toString() == QLatin1String("landscape");
        const QJsonObject m = o.value(QLatin1String("margins")).toObject();
        static const char* names[6] = {"left", "right", "top", "bottom", "header", "footer"};
        // The order of names is the index order of p.margin.
        for (int i = 0; i < 6; ++i)
            if (m.contains(QLatin1String(names[i]))) p.margin[i] = m.value(QLatin1String(names[i])).toDouble();
        const QString c = o.value(QLatin1String("center")).toString();
        p.centerH = c == QLatin1String("horizontal") || c == QLatin1String("both");
        p.centerV = c == QLatin1String("vertical") || c == QLatin1String("both");
        for (int hf = 0; hf < 2; ++hf) {
            const QJsonObject t = o.value(QLatin1String(hf ? "footer" : "header")).toObject();
            QString* dst = hf ? p.footer : p.header;
            dst[0] = t.value(QLatin1String("left")).toString();
            dst[1] = t.value(QLatin1String("center")).toString();
            dst[2] = t.value(QLatin1String("right")).toString();
        }
        p.fitToWidth = o.value(QLatin1String("fitToWidth")).toBool();
        return true;
    }

    // Fills sh from its description o; top is the whole template, which supplies defaults for the
    // fonts and sizes. On failure sh is left half filled and the caller drops it.
    bool sheet(const QJsonObject& o, const QJsonObject& top, Sheet& sh) {
        sh.name = o.value(QLatin1String("name")).toString();
        if (sh.name.isEmpty()) return fail(QStringLiteral("a sheet without a name"));
        // Presence decides, not type: a sheet's own key hides the template-wide one even when its
        // value has the wrong type, and then the value sh already had stays.
        auto pick = [&](const char* k) {
            return o.contains(QLatin1String(k)) ? o.value(QLatin1String(k)) : top.value(QLatin1String(k));
        };
        if (pick("font").isString()) sh.fontName = pick("font").toString();
        if (pick("fontSize").isDouble()) sh.fontSize = pick("fontSize").toDouble();
        if (pick("defaultColumnWidth").isDouble()) sh.defColWidth = pick("defaultColumnWidth").toDouble();
        if (pick("defaultRowHeight").isDouble()) sh.defRowHeight = pick("defaultRowHeight").toDouble();
        const QJsonObject cols = o.value(QLatin1String("columns")).toObject();
        for (auto it = cols.begin(); it != cols.end(); ++it) {
            int a, b;
            if (!span(it.key(), true, &a, &b)) return false;
            for (int c = a; c <= b; ++c) sh.setColWidth(c, it.value().toDouble());
        }
        const QJsonObject rows = o.value(QLatin1String("rows")).toObject();
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            int a, b;
            // The cost is taken before the loop creates rows: "3:42" costs 42, for rows 0 to 41.
            // Column widths are not charged; span() already limits them to kMaxCols.
            if (!span(it.key(), false, &a, &b) || !spend(b, 0)) return false;
            for (int r = a; r <= b; ++r) sh.row(r).height = it.value().toDouble();
        }
        if (o.contains(QLatin1String("page")) && !page(o.value(QLatin1String("page")).toObject(), sh.page))
            return false;
        const QJsonObject block = o.value(QLatin1String("block")).toObject();
        if (!block.isEmpty()) {
            // "first" counts from 1 in the template and from 0 here: first 5 with rows 10 gives
            // blockFirst 4 and blockRows 10. Without "rows" the length is -1, the only negative
            // value accepted.
            sh.blockFirst = block.value(QLatin1String("first")).toInt(1) - 1;
            sh.blockRows = block.value(QLatin1String("rows")).toInt(-1);
            // The length is compared with the rows left after blockFirst, since adding the two
            // could overflow int. blockFirst has been checked by then, so the difference is
            // positive.
            if (sh.blockFirst < 0 || sh.blockFirst >= kMaxRows || sh.blockRows == 0 || sh.blockRows < -1 ||
                sh.blockRows > kMaxRows - sh.blockFirst)
                return fail(QStringLiteral("bad block in sheet \"%1\"").arg(sh.name));
        }
        for (const QJsonValue& cv : o.value(QLatin1String("cells")).toArray()) {
            const QJsonObject c = cv.toObject();
            Range r;
            if (!range(c.value(QLatin1String("ref")).toString(), &r)) return false;
            const bool styled = c.contains(QLatin1String("style"));
            // Cells are charged from column 0 to the last one touched: a styled "A1:F3" costs 3 +
            // 3 * 6 = 21, an unstyled "B3" 3 + 2 = 5. The product is taken in qint64 because a
            // full sheet's rows times columns does not fit in int.
            if (!spend(r.r2, styled ? qint64(r.r2 - r.r1 + 1) * (r.c2 + 1) : r.c1 + 1)) return false;
            if (styled) {
                const QJsonValue spec = c.value(QLatin1String("style"));
                for (int row = r.r1; row <= r.r2; ++row)
                    for (int col = r.c1; col <= r.c2; ++col) {
                        Cell& cell = sh.cell(row, col);
                        // Works on a copy, since cells refer to styles by id and another cell may
                        // use the same one. Starting from the cell's present style lets a later
                        // entry of "cells" add to what an earlier one set.
                        Style s = wb.style(cell.style);
                        // For "A1:F3", cell F1 gets top and right only. A single cell is on all
                        // four edges, so "outline" boxes it.
                        const bool edges[4] = {col == r.c1, row == r.r1, col == r.c2, row == r.r2};
                        if (!apply(spec, s, edges)) return false;
                        cell.style = wb.styleId(s);
                    }
            }
            if (c.contains(QLatin1String("value"))) {
                // Only the top left cell of the range takes the value, whether or not the range is
                // merged.
                Cell& cell = sh.cell(r.r1, r.c1);
                const QJsonValue v = c.value(QLatin1String("value"));
                if (v.isDouble()) {
                    cell.value = v.toDouble();
                } else {
                    const QString t = v.toString();
                    // "**name" is a place for the report to fill: the name is kept without its
                    // asterisks and the cell's value is not set. A bare "**" has no name and stays
                    // ordinary text.
                    if (t.startsWith(QLatin1String("**")) && t.size() > 2)
                        cell.marker = t.mid(2);
                    else
                        cell.value = t;
                }
            }
            if (c.value(QLatin1String("merge")).toBool()) sh.addMerge(r);
        }
        // Row heights or widths given beyond the last cell still make the sheet that long.
        return true;
    }
};

}  // namespace

// Adds the template's sheets to out and its styles to the same workbook. After a failure the
// sheets finished before the bad one are still in out, so the result must be checked before out is
// used. error may be null; otherwise it is set in both cases, to an empty string on success.
bool parseTemplate(const QByteArray& text, Workbook& out, QString* error) {
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    Parser p{out, {}, {}};
    if (doc.isNull() || !doc.isObject()) {
        p.fail(QStringLiteral("not a template: %1 at %2").arg(pe.errorString()).arg(pe.offset));
    } else {
        const QJsonObject top = doc.object();
        const QJsonObject styles = top.value(QLatin1String("styles")).toObject();
        // Done before the sheets, whatever the order of the two keys in the text. A value that is
        // not an object becomes an empty one, a style that changes nothing.
        for (auto it = styles.begin(); it != styles.end(); ++it) p.named.insert(it.key(), it.value().toObject());
        for (const QJsonValue& sv : top.value(QLatin1String("sheets")).toArray()) {
            Sheet sh;
            if (!p.sheet(sv.toObject(), top, sh)) break;
            out.sheets.push_back(std::move(sh));
        }
        if (p.error.isEmpty() && out.sheets.empty()) p.fail(QStringLiteral("a template without sheets"));
    }
    if (error) *error = p.error;
    return p.error.isEmpty();
}

// Puts the path in front of parse errors, so a message tells which template is at fault. Unlike
// parseTemplate, it leaves *error untouched on success.
bool loadTemplate(const QString& path, Workbook& out, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray text = f.readAll();
    QString e;
    // Tested before parsing, because the JSON parser would report such a file only as a syntax
    // error at some offset.
    if (text.startsWith("\xD0\xCF\x11\xE0") || text.startsWith("PK\x03\x04")) {
        // a spreadsheet file where a template text is expected
        if (error) *error = path + QStringLiteral(": a workbook file, not a report template (JSON text)");
        return false;
    }
    if (!parseTemplate(text, out, &e)) {
        if (error) *error = path + QStringLiteral(": ") + e;
        return false;
    }
    return true;
}

}  // namespace bokla::xls
