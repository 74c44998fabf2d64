/*
 * Turns the sheet model into an ".xlsx" workbook through libxlsxwriter. writeXlsx opens a book
 * under a temporary name, has a Writer add the sheets one after another, closes the book and
 * renames the result over the target. For a sheet, the Writer sets up the page, columns and rows,
 * then writes merges, cells, page breaks and finally canvas items, drawn as PNG pictures. Formats
 * are cached over the whole book, and the texts and pictures handed to the library stay in the
 * Writer, which must therefore outlive workbook_close.
 */
#include "platform/xlsreport/XlsxExport.h"

#include <xlsxwriter.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <cstdio>
#include <list>

#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsRender.h"

namespace bokla::xls {
namespace {

constexpr double kInch = 25.4;
constexpr int kPictureDpi = 192;  // canvas items are stored at twice the screen's 96 dpi

// The library takes a plain 0 as "no colour set", so black has to be passed as its own constant;
// other values go through unchanged.
lxw_color_t lxwColor(qint64 c) { return c == 0 ? lxw_color_t(LXW_COLOR_BLACK) : lxw_color_t(c); }

uint8_t lxwBorder(Line l) {
    switch (l) {
    case Line::Thin:
        return LXW_BORDER_THIN;
    case Line::Medium:
        return LXW_BORDER_MEDIUM;
    case Line::Thick:
        return LXW_BORDER_THICK;
    case Line::Dashed:
        return LXW_BORDER_DASHED;
    case Line::Dotted:
        return LXW_BORDER_DOTTED;
    case Line::Double:
        return LXW_BORDER_DOUBLE;
    case Line::Hair:
        return LXW_BORDER_HAIR;
    default:
        return LXW_BORDER_NONE;
    }
}

struct Writer {
    const Workbook& wb;
    lxw_workbook* book = nullptr;
    QHash<QString, lxw_format*> formats;
    std::list<QByteArray> keep;  // texts and pictures must live until the book is closed

    // The pointer belongs to the array just added to keep and stays good while that array is held
    // there. Calling toUtf8().constData() directly would leave the library with the bytes of a
    // temporary that is already gone.
    const char* utf8(const QString& s) {
        keep.push_back(s.toUtf8());
        return keep.back().constData();
    }

    // Style and sheet are both needed because a style without a font name or size takes the
    // sheet's. The same style id can thus need two formats: used on a 10 point sheet and an 11
    // point sheet, it gives two keys and two entries in the cache.
    lxw_format* format(const Sheet& sh, int styleId) {
        const Style& s = wb.style(styleId);
        const QString font = s.fontName.isEmpty() ? sh.fontName : s.fontName;
        const double size = s.fontSize > 0 ? s.fontSize : sh.fontSize;
        // The separator keeps size and id apart: size 1 with style 12 and size 11 with style 2
        // would otherwise both end in "112" and share one format.
        const QString key = font + QChar(2) + QString::number(size) + QChar(2) + QString::number(styleId);
        if (lxw_format* f = formats.value(key)) return f;
        lxw_format* f = workbook_add_format(book);
        format_set_font_name(f, utf8(font));
        format_set_font_size(f, size);
        if (s.bold) format_set_bold(f);
        if (s.italic) format_set_italic(f);
        if (s.underline) format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if (s.fontColor >= 0) format_set_font_color(f, lxwColor(s.fontColor));
        if (s.fill >= 0) {
            format_set_bg_color(f, lxwColor(s.fill));  // a solid fill
        }
        format_set_left(f, lxwBorder(s.border[Left]));
        format_set_top(f, lxwBorder(s.border[Top]));
        format_set_right(f, lxwBorder(s.border[Right]));
        format_set_bottom(f, lxwBorder(s.border[Bottom]));
        static const uint8_t h[4] = {LXW_ALIGN_NONE, LXW_ALIGN_LEFT, LXW_ALIGN_CENTER, LXW_ALIGN_RIGHT};
        static const uint8_t v[4] = {LXW_ALIGN_NONE, LXW_ALIGN_VERTICAL_TOP, LXW_ALIGN_VERTICAL_CENTER,
                                     LXW_ALIGN_VERTICAL_BOTTOM};
        // Value 0 and values outside the tables set nothing, which leaves the library's default
        // alignment and keeps the index within the four entries.
        if (s.hAlign > 0 && s.hAlign < 4) format_set_align(f, h[s.hAlign]);
        if (s.vAlign > 0 && s.vAlign < 4) format_set_align(f, v[s.vAlign]);
        if (s.wrap) format_set_text_wrap(f);
        if (s.shrink) format_set_shrink(f);
        if (!s.numFormat.isEmpty()) format_set_num_format(f, utf8(s.numFormat));
        formats.insert(key, f);
        return f;
    }

    // A canvas item as a PNG of its own size, transparent around what is drawn.
    QByteArray picture(const Sheet& sh, const CanvasItem& item) {
        // Pixels per millimetre, about 7.56: an item 25.4 mm wide becomes 192 pixels. The lower
        // bound of one pixel matters for lines and other items without width or height, as an
        // image with a zero side is a null image that cannot be painted.
        const double px = kPictureDpi / kInch;
        const QSize size(std::max(1, int(std::lround(item.w * px))), std::max(1, int(std::lround(item.h * px))));
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // The true resolution has to be set before painting, because Qt sizes fonts given in
        // points by the resolution of the device. At 96 dpi the text would come out at half its
        // size within the 192 dpi picture.
        img.setDotsPerMeterX(int(std::lround(kPictureDpi / 0.0254)));
        img.setDotsPerMeterY(int(std::lround(kPictureDpi / 0.0254)));
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            paintCanvasItem(p, sh, wb, item, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        // stored as a 96 dpi picture shown at half size, so its size is the same in every reader
        img.setDotsPerMeterX(int(std::lround(96 / 0.0254)));
        img.setDotsPerMeterY(int(std::lround(96 / 0.0254)));
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return png;
    }

    // Writes one sheet and returns false when the library refuses it or one of its cells. Merges
    // go before cells on purpose: worksheet_merge_range fills the whole range itself, with an
    // empty text at the top left, so the real value and the cells' own formats must be written
    // over it afterwards.
    bool sheet(const Sheet& sh, const QString& name) {
        lxw_worksheet* ws = workbook_add_worksheet(book, utf8(name));
        if (!ws) return false;
        const PageSetup& pg = sh.page;
        worksheet_set_paper(ws, uint8_t(pg.paper));
        if (pg.landscape) worksheet_set_landscape(ws);
        // The model's margins are in millimetres and the library wants inches, in the order left,
        // right, top, bottom. Entries 4 and 5 are the header and footer distances used below.
        worksheet_set_margins(ws, pg.margin[0] / kInch, pg.margin[1] / kInch, pg.margin[2] / kInch,
                              pg.margin[3] / kInch);
        lxw_header_footer_options ho{};
        // A margin of 0 in the options means "not given" to the library, which would then use its
        // default distance; 0.01 inch stands in for none.
        ho.margin = std::max(0.01, pg.margin[4] / kInch);
        const QString header = headerText(pg.header);
        // The format allows 255 characters with the codes included. Cutting at the end costs the
        // right part its text first, since the parts are joined left, centre, right.
        if (!header.isEmpty()) worksheet_set_header_opt(ws, utf8(header.left(255)), &ho);
        lxw_header_footer_options fo{};
        fo.margin = std::max(0.01, pg.margin[5] / kInch);
        const QString footer = headerText(pg.footer);
        if (!footer.isEmpty()) worksheet_set_footer_opt(ws, utf8(footer.left(255)), &fo);
        if (pg.centerH) worksheet_center_horizontally(ws);
        if (pg.centerV) worksheet_center_vertically(ws);
        // One page wide, and 0 for as many pages down as the rows need.
        if (pg.fitToWidth) worksheet_fit_to_pages(ws, 1, 0);
        worksheet_set_default_row(ws, sh.defRowHeight, LXW_FALSE);

        const int cols = sh.columnCount();
        for (int c = 0; c < cols; ++c) worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), sh.colWidth(c), nullptr);
        for (int r = 0; r < sh.rowCount(); ++r)
            if (sh.rows[size_t(r)].height >= 0) worksheet_set_row(ws, lxw_row_t(r), sh.rows[size_t(r)].height, nullptr);

        for (const Range& m : sh.merges) {
            const Cell* c = sh.cellAt(m.r1, m.c1);
            worksheet_merge_range(ws, lxw_row_t(m.r1), lxw_col_t(m.c1), lxw_row_t(m.r2), lxw_col_t(m.c2), "",
                                  format(sh, c ? c->style : 0));
        }
        for (int r = 0; r < sh.rowCount(); ++r) {
            const auto& cells = sh.rows[size_t(r)].cells;
            for (int c = 0; c < int(cells.size()); ++c) {
                const Cell& cell = cells[size_t(c)];
                // A cell with neither value nor style would add nothing; inside a merge, skipping
                // it leaves the merge's format in place.
                if (cell.value.isNull() && cell.style == 0) continue;
                lxw_format* f = format(sh, cell.style);
                lxw_error e = LXW_NO_ERROR;
                if (cell.value.isNull()) {
                    // Inside a merge every cell keeps its own format, so an outline keeps its
                    // right and bottom edges; unstyled ones keep the merge's format.
                    const Range* m = sh.mergeAt(r, c);
                    // The top left cell of a merge is passed over, since the merge above was
                    // already written with that cell's style. For a merge A1:C1, B1 and C1 are
                    // written as blanks when they have styles, and A1 is not.
                    if (!m || ((m->r1 != r || m->c1 != c) && cell.style != 0))
                        e = worksheet_write_blank(ws, lxw_row_t(r), lxw_col_t(c), f);
                } else if (cell.value.typeId() == QMetaType::Double) {
                    e = worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), cell.value.toDouble(), f);
                } else {
                    const QByteArray t = cell.value.toString().toUtf8();
                    e = worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), t.constData(), f);
                }
                // A cell outside the sheet's limits is left out and the export goes on. Other
                // errors, such as a text over the 32,767 characters a cell can hold, fail the
                // sheet.
                if (e != LXW_NO_ERROR && e != LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE) return false;
            }
        }
        // The library reads the breaks up to a terminating 0, so a 0 from the model must not get
        // in or it would end the list early: 0, 20, 40 is passed as 20, 40, 0. A sheet can hold
        // 1,023 breaks; those after that are dropped.
        if (!sh.breaks.empty()) {
            std::vector<lxw_row_t> br;
            for (int b : sh.breaks)
                if (b > 0 && br.size() < 1023) br.push_back(lxw_row_t(b));
            br.push_back(0);
            worksheet_set_h_pagebreaks(ws, br.data());
        }
        for (const CanvasItem& item : sh.canvas) {
            keep.push_back(picture(sh, item));
            const QByteArray& png = keep.back();
            lxw_image_options o{};
            // Millimetres to 96 dpi pixels, counted from the corner of the item's cell: 25.4 mm
            // gives 96. With the scale of 0.5, an item 50.8 mm wide is 384 pixels in the PNG and
            // takes 192 on the sheet, again 50.8 mm.
            o.x_offset = int32_t(std::lround(std::max(0.0, item.x) * 96 / kInch));
            o.y_offset = int32_t(std::lround(std::max(0.0, item.y) * 96 / kInch));
            o.x_scale = 96.0 / kPictureDpi;
            o.y_scale = 96.0 / kPictureDpi;
            o.description = const_cast<char*>("");
            worksheet_insert_image_buffer_opt(ws, lxw_row_t(item.row), lxw_col_t(item.col),
                                              reinterpret_cast<const unsigned char*>(png.constData()),
                                              size_t(png.size()), &o);
        }
        return true;
    }
};

}  // namespace

// The caller passes the same set for a whole workbook; it holds lower-case names, so "Data"
// followed by "data" gives "data (2)". The suffix counts towards the 31 characters: with " (2)"
// the base is cut to 27 before it is added.
QString sheetName(const QString& wanted, QSet<QString>& used) {
    QString base = wanted;
    for (QChar& ch : base)
        if (QStringLiteral("[]:*?/\\").contains(ch)) ch = '_';
    if (base.isEmpty()) base = QStringLiteral("Sheet");
    QString name = base.left(31);
    for (int n = 2; used.contains(name.toLower()); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        name = base.left(31 - suffix.size()) + suffix;
    }
    used.insert(name.toLower());
    return name;
}

// Empty parts get no code, so "A", "", "B" becomes "&LA&RB". The texts are copied as they stand,
// which lets codes inside them, such as &P for the page number, take effect.
QString headerText(const QString parts[3]) {
    QString s;
    const char* codes[3] = {"&L", "&C", "&R"};
    for (int i = 0; i < 3; ++i)
        if (!parts[i].isEmpty()) s += QLatin1String(codes[i]) + parts[i];
    return s;
}

bool writeXlsx(const Workbook& wb, const QString& path, QString* error) {
    const QFileInfo target(path);
    if (!target.dir().exists()) {
        if (error) *error = QStringLiteral("no folder for %1").arg(path);
        return false;
    }
    // The temporary file sits beside the target so that the rename at the end stays within one
    // file system; across two it would fail.
    const QString tmp = path + QStringLiteral(".part");
    QFile::remove(tmp);
    Writer w{wb, nullptr, {}, {}};
    const QByteArray tmpName = QFile::encodeName(tmp);
    w.book = workbook_new(tmpName.constData());
    if (!w.book) {
        if (error) *error = QStringLiteral("cannot create %1").arg(path);
        return false;
    }
    bool ok = true;
    QSet<QString> used;
    // A failed sheet does not leave the loop or the function, because the book still has to go
    // through workbook_close, which frees it.
    for (const Sheet& sh : wb.sheets)
        if (!w.sheet(sh, sheetName(sh.name, used))) ok = false;
    // This is where the file gets written. The book is freed here whatever the outcome, so w.book
    // must not be used afterwards.
    const lxw_error e = workbook_close(w.book);
    if (!ok || e != LXW_NO_ERROR) {
        QFile::remove(tmp);
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, QString::fromUtf8(lxw_strerror(e)));
        return false;
    }
    // rename() replaces an older file in one step, so it is never lost on a failure
    if (std::rename(tmpName.constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmp);
        if (error) *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

}  // namespace bokla::xls
