// Draws every picture of the program's picture table (foundation/Pictures) into the program
// folder's image sets, under the names the screens load, each with the caption a person reads
// on it; the drawings with an SVG source in images/svg are rendered from it, and so is every
// drawing of a set's folder there (images/svg/Image003: the card frames a librarian picks).
//   ImageGen <Data folder> <svg folder>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "foundation/Pictures.h"

using namespace bokla;

namespace {

// --- GIF writer: Qt reads GIF but does not write it. A fixed palette of a 6x6x6 colour cube,
// 39 greys and one transparent entry; LZW as the format defines it.

constexpr int kTransparent = 255;

// Entry i below 216 is a cube colour, i = 36r + 6g + b in steps of 51, so 215 is white. From 216
// the greys run 6, 12 and on to 234 at 254. Entry 255 is the transparent one, so its black does
// not show.
QRgb paletteColour(int i) {
    if (i < 216) return qRgb((i / 36) * 51, ((i / 6) % 6) * 51, (i % 6) * 51);
    if (i < 255) {
        const int g = 6 + (i - 216) * 6;
        return qRgb(g, g, g);
    }
    return qRgb(0, 0, 0);
}

// Picks the nearer of two candidates by squared distance: the rounded cube colour and the rounded
// grey. For 128,128,128 the cube offers 153 (error 1875) and the greys 126 (error 12), so index
// 236 wins. A tie goes to the cube.
int paletteIndex(QRgb c) {
    // GIF knows no partial transparency: below half opacity a pixel disappears, from there up it
    // turns solid.
    if (qAlpha(c) < 128) return kTransparent;
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    const int cr = (r + 25) / 51, cg = (g + 25) / 51, cb = (b + 25) / 51;
    const int cube = cr * 36 + cg * 6 + cb;
    auto err = [&](QRgb p) {
        const int dr = qRed(p) - r, dg = qGreen(p) - g, db = qBlue(p) - b;
        return dr * dr + dg * dg + db * db;
    };
    const int grey = qBound(0, ((r + g + b) / 3 - 6 + 3) / 6, 38);
    return err(paletteColour(216 + grey)) < err(paletteColour(cube)) ? 216 + grey : cube;
}

// Packs codes of varying width into bytes, lowest bits first, and cuts the bytes into blocks led
// by their length. finish has to come last, or the waiting bits and the open block stay unwritten.
struct BitWriter {
    QByteArray& out;
    QByteArray block;
    quint32 bits = 0;
    int count = 0;
    // At most 7 bits wait between calls, so a 12-bit code fits the 32-bit buffer. From an empty
    // buffer, code 256 in 9 bits writes the byte 0 and leaves one set bit waiting.
    void code(int c, int size) {
        bits |= quint32(c) << count;
        count += size;
        while (count >= 8) {
            byte(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    }
    void byte(char b) {
        block.append(b);
        if (block.size() == 255) flushBlock();
    }
    void flushBlock() {
        // A block of length 0 is the end mark of the image data, so an empty one must not be
        // written here.
        if (block.isEmpty()) return;
        out.append(char(block.size()));
        out.append(block);
        block.clear();
    }
    void finish() {
        if (count > 0) byte(char(bits & 0xff));
        flushBlock();
        out.append(char(0));
    }
};

// Builds the whole file in memory and writes it in one go. The result is false when the file
// cannot be opened or is written short.
bool writeGif(const QImage& src, const QString& path) {
    // Pixels without premultiplied alpha keep their true colour at half-transparent edges;
    // premultiplied ones would match darker palette entries.
    const QImage img = src.convertToFormat(QImage::Format_ARGB32);
    QByteArray out("GIF89a");
    auto u16 = [&out](int v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    u16(img.width());
    u16(img.height());
    out.append(char(0xF7));  // global colour table of 256 entries
    out.append(char(0));
    out.append(char(0));
    for (int i = 0; i < 256; ++i) {
        const QRgb c = paletteColour(i);
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    out.append("\x21\xF9\x04\x01\x00\x00", 6);  // graphic control: transparent index follows
    out.append(char(kTransparent));
    out.append(char(0));
    out.append(char(0x2C));
    u16(0);
    u16(0);
    u16(img.width());
    u16(img.height());
    out.append(char(0));
    // Codes 0 to 255 are palette entries, 256 clears the dictionary and 257 ends the data, so the
    // first string learnt gets 258.
    const int minCode = 8, clear = 256;
    out.append(char(minCode));
    BitWriter w{out};
    int codeSize = minCode + 1, maxCode = clear + 1;
    std::unordered_map<int, int> dict;
    w.code(clear, codeSize);
    int cur = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int k = paletteIndex(line[x]);
            if (cur < 0) {
                cur = k;
                continue;
            }
            // cur is at most 4095 and k is below 256, so the shift gives every pair its own key.
            const int key = (cur << 8) | k;
            if (auto it = dict.find(key); it != dict.end()) {
                cur = it->second;
                continue;
            }
            w.code(cur, codeSize);
            dict.emplace(key, ++maxCode);
            // Once code 512 exists, the next code goes out in 10 bits; a reader widens at the same
            // point.
            if (maxCode >= (1 << codeSize)) ++codeSize;
            // GIF codes have at most 12 bits. When 4095 is used up, the clear code still goes out
            // in the old width, and only then do dictionary and width start again.
            if (maxCode == 4095) {
                w.code(clear, codeSize);
                dict.clear();
                codeSize = minCode + 1;
                maxCode = clear + 1;
            }
            cur = k;
        }
    }
    w.code(cur, codeSize);
    w.code(clear, codeSize);
    w.code(clear + 1, minCode + 1);
    w.finish();
    out.append(char(0x3B));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

// --- Drawing.

QColor accentColour(const QString& accent) {
    // Names are compared exactly, letter case included; one that is not in the table gets the blue
    // at the end.
    static const std::pair<const char*, const char*> colours[] = {
        {"help", "#2e8b57"},   {"yes", "#e07b00"},  {"no", "#4a6fa5"},     {"kids", "#f28c28"},  {"find", "#2f80c8"},
        {"return", "#2f6fcf"}, {"loan", "#d9482b"}, {"ichiji", "#8a55cc"}, {"state", "#2b9464"}, {"kani", "#f28c28"},
        {"y", "#ffd84d"},      {"g", "#86d686"},    {"v6a", "#fdf3df"},    {"v6b", "#e3eefb"},   {"a", "#e4f4e4"},
        {"b", "#fbe6ea"},      {"c", "#ece6f8"},    {"d", "#e6ebef"},
    };
    for (const auto& [name, colour] : colours)
        if (accent == QLatin1String(name)) return QColor(QLatin1String(colour));
    return QColor(QStringLiteral("#2d5fa8"));
}

// The largest bold font (up to maxPx) in which the caption fits the rectangle, on one line
// or, failing that, on two.
QFont fittedFont(const QString& text, const QRect& r, int maxPx, int& lines) {
    QFont f(QStringLiteral("IPAGothic"));
    f.setBold(true);
    // Each size tries one line before two, so a larger font on two lines wins over a smaller one
    // on a single line. maxPx has to be at least 9, or no size is set.
    for (int px = maxPx; px >= 9; --px) {
        f.setPixelSize(px);
        const QFontMetrics fm(f);
        if (fm.horizontalAdvance(text) <= r.width() && fm.height() <= r.height()) {
            lines = 1;
            return f;
        }
        const int half = cfCaptionBreak(text);
        const int w = qMax(fm.horizontalAdvance(text.left(half)), fm.horizontalAdvance(text.mid(half).trimmed()));
        if (text.size() > 3 && w <= r.width() && fm.height() * 2 <= r.height()) {
            lines = 2;
            return f;
        }
    }
    // Nothing fitted, even at 9 pixels: the caption goes on one line and may run past the
    // rectangle.
    lines = 1;
    return f;
}

void drawCaption(QPainter& p, const QString& text, const QRect& r, const QColor& colour, int maxPx) {
    if (text.isEmpty()) return;
    int lines = 1;
    p.setFont(fittedFont(text, r, maxPx, lines));
    p.setPen(colour);
    QString t = text;
    // Two lines break between words ("タイトル" / "からさがす"), never inside one.
    if (lines == 2) {
        // The same break and trim that fittedFont measured, so the drawn halves have the measured
        // widths.
        const int at = cfCaptionBreak(text);
        t = text.left(at) + QLatin1Char('\n') + text.mid(at).trimmed();
    }
    p.drawText(r, Qt::AlignCenter, t);
}

void face(QPainter& p, const QRectF& r, const QColor& fill, const QColor& border, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    // Flat: the GIF palette would band a gradient.
    p.fillPath(path, fill);
    p.setPen(QPen(border, 2));
    p.drawPath(path);
}

// Draws one table entry at its table size. With twin set it gives the picture that main saves
// under d.pressed; the popup kinds and the background ignore it.
QImage draw(const TPictureDef& d, bool twin) {
    QImage img(d.size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The face border is 2 wide and centred on its outline, so an inset of 1 keeps it whole inside
    // the image.
    const QRectF all = QRectF(img.rect()).adjusted(1, 1, -1, -1);
    const int h = d.size.height();
    switch (d.kind) {
    case TPictureKind::Button: {
        const QColor c = accentColour(d.accent);
        // The pressed face starts 2 lower while its bottom stays. In a picture of 100 by 40 the
        // face runs from 1,1 to 99,39, and pressed from 2,3 to 98,39.
        const QRectF r = twin ? all.adjusted(1, 2, -1, 0) : all;
        face(p, r, twin ? c.darker(135) : c, c.darker(160), h / 5.0);
        drawCaption(p, d.caption, r.toRect().adjusted(6, 3, -6, -3), Qt::white, int(h * 0.55));
        break;
    }
    case TPictureKind::Key: {
        const QColor fill = twin ? QColor(QStringLiteral("#ffe58a")) : QColor(Qt::white);
        face(p, all, fill, QColor(QStringLiteral("#7a8794")), 8);
        drawCaption(p, d.caption, img.rect().adjusted(4, 3, -4, -3), QColor(QStringLiteral("#1d2a38")), int(h * 0.62));
        break;
    }
    case TPictureKind::Strip: {
        const QColor c = accentColour(d.accent);
        if (twin)
            face(p, all, c, c.darker(150), 10);
        else
            face(p, all, QColor(QStringLiteral("#f4f7fa")), c, 10);
        drawCaption(p, d.caption, img.rect().adjusted(6, 4, -6, -4), twin ? QColor(Qt::white) : c.darker(130), 26);
        break;
    }
    case TPictureKind::PopupFrame: {
        img.fill(QColor(223, 247, 225));
        QPainterPath path;
        // The outline lies 9 inside the image and its pen of 6 reaches 3 outwards, which leaves 6
        // of the green ground around it.
        path.addRoundedRect(all.adjusted(8, 8, -8, -8), 18, 18);
        p.fillPath(path, Qt::white);
        p.setPen(QPen(QColor(QStringLiteral("#3a9d5d")), 6));
        p.drawPath(path);
        break;
    }
    case TPictureKind::PopupHint: {
        const QColor c = accentColour(d.accent);
        face(p, all, c, c.darker(140), h / 3.0);
        drawCaption(p, d.caption, img.rect().adjusted(8, 2, -8, -2), QColor(QStringLiteral("#222222")), 20);
        break;
    }
    case TPictureKind::Background: {
        const QColor c = accentColour(d.accent);
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, c.lighter(104));
        g.setColorAt(1, c.darker(106));
        p.fillRect(img.rect(), g);
        QFont f(QStringLiteral("IPAGothic"));
        f.setBold(true);
        f.setPixelSize(24);
        p.setFont(f);
        p.setPen(QColor(QStringLiteral("#3b4a5a")));
        p.drawText(QRect(24, 4, 260, 34), Qt::AlignLeft | Qt::AlignVCenter, d.caption);
        break;
    }
    // main renders this kind from its SVG; drawn here it would be fully transparent.
    case TPictureKind::Drawing:
        break;
    }
    p.end();
    return img;
}

// The ending of the name picks the format, in any letter case. Anything but .gif and .bmp gets PNG
// data.
bool save(const QImage& img, const QString& path) {
    if (path.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive)) return writeGif(img, path);
    const bool bmp = path.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive);
    // A bitmap has no transparency: its corners take the counter's form colour.
    if (bmp) {
        QImage flat(img.size(), QImage::Format_RGB32);
        flat.fill(QColor(253, 245, 230));
        QPainter p(&flat);
        p.drawImage(0, 0, img);
        p.end();
        return flat.save(path, "BMP");
    }
    return img.save(path, "PNG");
}

// Renders at the SVG's own default size, so the size in the picture table plays no part. An
// invalid SVG gives a null image, which main takes as a failure.
QImage renderSvg(const QString& src) {
    QSvgRenderer svg(src);
    if (!svg.isValid()) return {};
    QImage img(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    svg.render(&p);
    p.end();
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    // The application object reads this when it is made, so it has to be set before. The offscreen
    // platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: ImageGen <Data folder> <svg folder>\n");
        return 2;
    }
    const QDir data(QString::fromLocal8Bit(argv[1]));
    const QDir svgs(QString::fromLocal8Bit(argv[2]));
    for (const TPictureDef& d : cfPictureTable()) {
        const QDir out(data.filePath(QStringLiteral("Image00") + QString::number(d.set)));
        QDir().mkpath(out.path());
        QVector<std::pair<QString, QImage>> files;
        if (d.kind == TPictureKind::Drawing) {
            const QString src = svgs.filePath(QFileInfo(d.file).completeBaseName() + QStringLiteral(".svg"));
            files.append({d.file, renderSvg(src)});
        } else {
            files.append({d.file, draw(d, false)});
            if (!d.pressed.isEmpty()) files.append({d.pressed, draw(d, true)});
        }
        // The first picture that fails ends the run with 1; those already saved stay.
        for (const auto& [name, img] : files) {
            if (img.isNull() || !save(img, out.filePath(name))) {
                std::fprintf(stderr, "cannot draw %s\n", name.toLocal8Bit().constData());
                return 1;
            }
        }
    }
    // The pictures a librarian picks from a set (no screen loads them by name): every drawing
    // of the set's own folder, as ".gif" (the card frames of set 3).
    for (const QString& set : svgs.entryList({QStringLiteral("Image0*")}, QDir::Dirs)) {
        const QDir src(svgs.filePath(set));
        const QDir out(data.filePath(set));
        QDir().mkpath(out.path());
        // This runs after the table, so an SVG whose .gif name a table picture of the same set
        // also has replaces that picture.
        for (const QString& f : src.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
            const QString name = QFileInfo(f).completeBaseName() + QStringLiteral(".gif");
            const QImage img = renderSvg(src.filePath(f));
            if (img.isNull() || !save(img, out.filePath(name))) {
                std::fprintf(stderr, "cannot draw %s\n", name.toLocal8Bit().constData());
                return 1;
            }
        }
    }
    // Reached only when every picture was saved, since each failure returns first. The file is
    // left empty.
    QFile stamp(data.filePath(QStringLiteral(".pictures")));
    return stamp.open(QIODevice::WriteOnly) ? 0 : 1;
}
