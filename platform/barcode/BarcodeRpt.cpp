/*
 * Keeps barcode settings in a process-wide table keyed by integer id and turns a text into an SVG
 * of black bars. Callers create an id, put the settings, ask for pictures and finally release the
 * id. Each picture request lets zint encode the text, reduces zint's module row to element widths,
 * and redraws those with the object's own ratio and quiet zone. The error and the elements of the
 * latest request stay in the object until the next request or its release.
 */
#include "platform/barcode/BarcodeRpt.h"

#include <map>
#include <memory>
#include <zint.h>

namespace bokla {

namespace {

// The start and stop characters matter for NW-7 only. The quiet zone counts narrow elements, while
// the elements list holds widths in zint modules.
struct Settings {
    int type = kBarcodeCode39;
    QChar start = QLatin1Char('A'), stop = QLatin1Char('A');
    double ratio = 2.0;
    double quiet = 0;
    QString error;
    QList<int> elements;
};

// Map nodes stay in place, so a pointer from find() survives the creation or release of other ids,
// but not the release of its own.
std::map<int, Settings>& objects() {
    static std::map<int, Settings> m;
    return m;
}

Settings* find(int id) {
    auto it = objects().find(id);
    return it == objects().end() ? nullptr : &it->second;
}

// Only the first character counts: "b" gives B, while an empty text or "x" falls back to A.
QChar startStop(const QString& c) {
    const QChar u = c.isEmpty() ? QLatin1Char('A') : c.at(0).toUpper();
    return u >= QLatin1Char('A') && u <= QLatin1Char('D') ? u : QLatin1Char('A');
}

// Element widths of zint's module row: a run of one module is narrow, a longer run wide.
QList<int> runs(const zint_symbol& s) {
    QList<int> out;
    int run = 0;
    bool dark = true;
    for (int x = 0; x < s.width; ++x) {
        // Modules are packed eight to a byte, lowest bit first: module 10 is bit 2 of byte 1.
        const bool d = (s.encoded_data[0][x / 8] >> (x % 8)) & 1;
        if (d == dark) {
            ++run;
        } else {
            out << run;
            run = 1;
            dark = d;
        }
    }
    // The last run has no colour change after it to close it, so it is added here; without this
    // the final bar would be lost.
    if (run > 0) out << run;
    return out;
}

}  // namespace

int BarcodeRptCreate(int, int& id) {
    // Ids count up from 1 and are not handed out again after a release, so a stale id finds
    // nothing instead of another label's settings.
    static int next = 0;
    id = ++next;
    objects()[id] = Settings{};
    return id;
}

void BarcodeRptPutUnit(int, int) {}
void BarcodeRptPutStartChar(int id, const QString& c) {
    if (Settings* s = find(id)) s->start = startStop(c);
}
void BarcodeRptPutStopChar(int id, const QString& c) {
    if (Settings* s = find(id)) s->stop = startStop(c);
}
void BarcodeRptPutPoint(int, double) {}
void BarcodeRptPutBarHeight(int, double) {}
void BarcodeRptPutBarWidth(int, double) {}
void BarcodeRptPutBarRatio(int id, double ratio) {
    // A ratio outside the range is pulled to the nearer end: 1.5 becomes 2.0 and 4 becomes 3.0.
    if (Settings* s = find(id)) s->ratio = std::clamp(ratio, 2.0, 3.0);
}
void BarcodeRptPutCharGap(int, double) {}
void BarcodeRptPutCheckChar(int, int) {}
void BarcodeRptPutCheckPattern(int, int) {}
void BarcodeRptPutMessage(int, int) {}
void BarcodeRptPutQuiet(int id, double quiet) {
    if (Settings* s = find(id)) s->quiet = std::max(0.0, quiet);
}
void BarcodeRptPutFlatHeight(int, int) {}
void BarcodeRptPutBlackRatio(int, int) {}
void BarcodeRptPutDpiX(int, int) {}
void BarcodeRptPutDpiY(int, int) {}
void BarcodeRptPutZoom(int, int) {}
void BarcodeRptPutType(int id, int type) {
    // A type other than NW-7 is taken as CODE39.
    if (Settings* s = find(id)) s->type = type == kBarcodeNW7 ? kBarcodeNW7 : kBarcodeCode39;
}

QByteArray BarcodeRptGetEnhMetaFileI(int id, const QString& text) {
    Settings* s = find(id);
    if (!s) return QByteArray();
    // Clearing first keeps the error and elements of an earlier label from being read as the
    // result of this one.
    s->error.clear();
    s->elements.clear();
    if (text.isEmpty()) {
        s->error = QStringLiteral("no text to encode");
        return QByteArray();
    }
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
    if (!sym) {
        s->error = QStringLiteral("zint: out of memory");
        return QByteArray();
    }
    QByteArray data;
    if (s->type == kBarcodeNW7) {
        sym->symbology = BARCODE_CODABAR;
        // For NW-7 the start and stop characters are part of the encoded data: "123" with the
        // defaults goes to zint as "A123A".
        data = (QString(s->start) + text + QString(s->stop)).toLatin1();
    } else {
        sym->symbology = BARCODE_CODE39;
        data = text.toLatin1();
    }
    sym->show_hrt = 0;
    const int rc =
        ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
    // Warning codes lie below ZINT_ERROR, so a symbol that only drew a warning is still pictured.
    if (rc >= ZINT_ERROR) {
        s->error = QString::fromLatin1(sym->errtxt);
        return QByteArray();
    }
    s->elements = runs(*sym);

    // Picture units: a narrow element is 10 wide, the bars 1000 high; the report stretches
    // the picture over the label's barcode box.
    const int narrow = 10;
    // With ratio 2.5 a wide element is 25 units. Elements 1, 2, 1 and a quiet zone of 10 then give
    // 200 + 10 + 25 + 10 = 245 units in width.
    const int wide = int(std::lround(narrow * s->ratio));
    const int quiet = int(std::lround(narrow * s->quiet));
    int width = 2 * quiet;
    for (int e : s->elements) width += e > 1 ? wide : narrow;
    QByteArray svg = QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 ") +
                     QByteArray::number(width) + QByteArrayLiteral(" 1000\" preserveAspectRatio=\"none\" width=\"") +
                     QByteArray::number(width) + QByteArrayLiteral("\" height=\"1000\"><g fill=\"#000000\">");
    // Elements alternate bar and space, starting with a bar. Spaces only move x on, so in the
    // 245-unit example the bars stand at 100 and 135.
    int x = quiet;
    bool dark = true;
    for (int e : s->elements) {
        const int w = e > 1 ? wide : narrow;
        if (dark)
            svg += QByteArrayLiteral("<rect x=\"") + QByteArray::number(x) + QByteArrayLiteral("\" y=\"0\" width=\"") +
                   QByteArray::number(w) + QByteArrayLiteral("\" height=\"1000\"/>");
        x += w;
        dark = !dark;
    }
    svg += QByteArrayLiteral("</g></svg>");
    return svg;
}

QString BarcodeRptLastError(int id) {
    const Settings* s = find(id);
    return s ? s->error : QStringLiteral("unknown barcode object");
}

QList<int> BarcodeRptLastElements(int id) {
    const Settings* s = find(id);
    return s ? s->elements : QList<int>();
}

void BarcodeRptRelease(int id) { objects().erase(id); }

}  // namespace bokla
