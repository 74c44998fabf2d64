#include "foundation/Scramble.h"

#include <QCoreApplication>
#include <QList>

#include "foundation/Func.h"
#include "foundation/TextConv.h"

namespace bokla {

namespace {

struct ScrambleSettings {
    QList<int> shift;
    QString key;
    QString userIdKey;
};

// Installation defaults; texts scrambled with other values cannot be read back.
ScrambleSettings defaults() {
    return {{3, 7, 2, 9, 4, 1, 8, 5, 6, 2, 7, 3, 9, 1, 5, 4},
            QStringLiteral("QzHkTwMe"),
            QStringLiteral("Ryo")};
}

ScrambleSettings readSettings() {
    ScrambleSettings s = defaults();
    const QString section = QStringLiteral("Scramble");
    QList<int> shift;
    const QString shiftText = cfIni_WR(section, QStringLiteral("Shift"), QString(), 1);
    for (const QString& part : shiftText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n < 1 || n > 255) {
            shift.clear();
            break;
        }
        shift << n;
    }
    if (!shift.isEmpty()) s.shift = shift;
    const QString key = cfIni_WR(section, QStringLiteral("Key"), QString(), 1);
    if (!key.isEmpty()) s.key = key;
    const QString userIdKey = cfIni_WR(section, QStringLiteral("UserIdKey"), QString(), 1);
    if (!userIdKey.isEmpty()) s.userIdKey = userIdKey;
    return s;
}

// Globals are scrambled during static initialisation, before the settings file can
// be found: until the application object exists the defaults apply.
const ScrambleSettings& settings() {
    if (!QCoreApplication::instance()) {
        static const ScrambleSettings early = defaults();
        return early;
    }
    static const ScrambleSettings loaded = readSettings();
    return loaded;
}

QString shifted(const QString& text, int sign) {
    const QList<int>& shift = settings().shift;
    QString out = text;
    for (int i = 0; i < out.size(); ++i)
        out[i] = QChar(char16_t(out[i].unicode() + sign * shift[i % shift.size()]));
    return out;
}

const QChar kWideSpace(0x3000);
const QChar kDel(0x7F);

}  // namespace

QString cfEncodeString(const QString& text) { return shifted(text, +1); }
QString cfDecodeString(const QString& text) { return shifted(text, -1); }

QString cfUserIdCryptKey() { return settings().userIdKey; }

QString cfXorStr(const QString& text, const QString& key) {
    QString data = text;
    if (data.endsWith(kWideSpace)) data.chop(1);
    QByteArray k = cfToSysCodePage(key.isEmpty() ? settings().key : key);
    if (k.isEmpty()) k = cfToSysCodePage(settings().key);
    for (char& b : k) b = char(b & 31);

    QString out;
    out.reserve(data.size() + 1);
    qsizetype pos = 1;  // byte position, counted from 1
    for (qsizetype i = 0; i < data.size(); ++i) {
        const QChar c = data.at(i);
        if (c.unicode() < 0x80) {
            out += QChar(char16_t(c.unicode() ^ uchar(k.at(pos % k.size()))));
            ++pos;
            continue;
        }
        char32_t ch = c.unicode();
        out += c;
        if (c.isHighSurrogate() && i + 1 < data.size() && data.at(i + 1).isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(c, data.at(i + 1));
            out += data.at(++i);
        }
        pos += cfSysCodePageBytes(ch);
    }
    if (out.endsWith(QLatin1Char(' '))) out += kWideSpace;
    return out;
}

QString cfCryptStr(const QString& text, const QString& key, bool scramble) {
    QString s = text;
    if (!scramble) {
        s.replace(QStringLiteral("△"), QStringLiteral(" "));
        s.replace(QStringLiteral("▲"), QString(kWideSpace));
        s.replace(QStringLiteral("▼"), QString(kDel));
    }
    s = cfXorStr(s, key);
    // The guard that keeps a trailing space through trimming is not part of the clear text.
    if (!scramble && s.endsWith(QLatin1Char(' ') + kWideSpace)) s.chop(1);
    if (scramble) {
        s.replace(QStringLiteral(" "), QStringLiteral("△"));
        s.replace(kWideSpace, QStringLiteral("▲"));
        s.replace(kDel, QStringLiteral("▼"));
    }
    return s;
}

}  // namespace bokla
