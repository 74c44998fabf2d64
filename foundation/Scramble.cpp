#include "foundation/Scramble.h"

#include <QCoreApplication>
#include <QList>
#include <QThread>
#include <cstdio>
#include <mutex>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/TextConv.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

struct ScrambleSettings {
    QList<int> shift;
    QString key;
    QString userIdKey;
};

// Installation defaults, also the program's own sequence for values kept on the
// workstation; texts scrambled with other values cannot be read back.
const ScrambleSettings& builtIn() {
    static const ScrambleSettings s{
        {3, 7, 2, 9, 4, 1, 8, 5, 6, 2, 7, 3, 9, 1, 5, 4}, QStringLiteral("QzHkTwMe"), QStringLiteral("Ryo")};
    return s;
}

// Function statics: globals of other units are scrambled during static initialisation.
std::recursive_mutex& lockOf() {
    static std::recursive_mutex m;
    return m;
}
ScrambleSettings& shared() {
    static ScrambleSettings s = builtIn();
    return s;
}
bool gLoaded = false;

QList<int> parseShift(const QString& text) {
    QList<int> shift;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n < 1 || n > 255) return {};
        shift << n;
    }
    return shift;
}

QString shiftWith(const QList<int>& shift, const QString& text, int sign) {
    QString out = text;
    for (int i = 0; i < out.size(); ++i) out[i] = QChar(char16_t(out[i].unicode() + sign * shift[i % shift.size()]));
    return out;
}

// The credentials globals are held in the current sequence: carried over when it changes.
void adopt(const ScrambleSettings& next) {
    ScrambleSettings& cur = shared();
    if (next.shift != cur.shift) {
        pstrDatasourceId = shiftWith(next.shift, shiftWith(cur.shift, pstrDatasourceId, -1), +1);
        pstrDatasourcePass = shiftWith(next.shift, shiftWith(cur.shift, pstrDatasourcePass, -1), +1);
    }
    cur = next;
}

// The shared connection belongs to the UI thread: other threads take what it has read.
bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Every workstation scrambles the values they share (the proxy password, the loan
// rows' user-id copy) with the database's row, never with its own settings file.
ScrambleSettings settings() {
    std::lock_guard lock(lockOf());
    if (!gLoaded && pconMain && pconMain->isOpen() && onMainThread()) cpLoadScrambleSettings(*pconMain);
    return shared();
}

QString shifted(const QString& text, int sign) { return shiftWith(settings().shift, text, sign); }

const QChar kWideSpace(0x3000);
const QChar kDel(0x7F);

}  // namespace

void cpLoadScrambleSettings(db::Connection& connection) {
    std::lock_guard lock(lockOf());
    ScrambleSettings next = builtIn();
    try {
        db::Query q(connection);
        // Asked first, so that a database without the table aborts no open transaction.
        q.openSql(QStringLiteral("select to_regclass('m_scramble') is not null as present"));
        if (q.value(0).toBool())
            q.openSql(QStringLiteral("select shift, crypt_key, userid_key from m_scramble where id = 1"));
        if (q.hasField(QStringLiteral("shift")) && !q.eof()) {
            const QList<int> shift = parseShift(q.str(QStringLiteral("shift")));
            if (!shift.isEmpty()) next.shift = shift;
            if (!q.str(QStringLiteral("crypt_key")).isEmpty()) next.key = q.str(QStringLiteral("crypt_key"));
            if (!q.str(QStringLiteral("userid_key")).isEmpty()) next.userIdKey = q.str(QStringLiteral("userid_key"));
        }
    } catch (const db::DbError& e) {
        // Asked again at the next use: scrambling with values that may not be the
        // installation's would store texts no other workstation reads.
        std::fprintf(stderr, "scramble settings not read: %s\n", e.what());
        return;
    }
    // A database without the table (an old one before its upgrade) uses the defaults.
    adopt(next);
    gLoaded = true;
}

void cpResetScrambleSettings() {
    std::lock_guard lock(lockOf());
    adopt(builtIn());
    gLoaded = false;
}

QString cfEncodeLocal(const QString& text) { return shiftWith(builtIn().shift, text, +1); }
QString cfDecodeLocal(const QString& text) { return shiftWith(builtIn().shift, text, -1); }

QString cfEncodeString(const QString& text) { return shifted(text, +1); }
QString cfDecodeString(const QString& text) { return shifted(text, -1); }

QString cfUserIdCryptKey() { return settings().userIdKey; }

QString cfXorStr(const QString& text, const QString& key) {
    QString data = text;
    if (data.endsWith(kWideSpace)) data.chop(1);
    QByteArray k = cfToSysCodePage(key);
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
