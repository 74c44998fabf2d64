/*
 * Turns the bytes of a text file into checked text, hands that text out line by line, and writes
 * lines back to disk. cfDecodeTextStrict comes first; its text, together with the original bytes,
 * goes into TTextLines. There next() moves a cursor, while forEach, toList and lineCount walk the
 * text on their own.
 */
#include "foundation/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <stdexcept>

#include "foundation/TextConv.h"

namespace bokla {

// text is empty whenever this returns false, and why is set only then.
bool cfDecodeTextStrict(const QByteArray& bytes, bool utf8, QString& text, QString& why) {
    text.clear();
    QByteArray b = bytes;
    if (utf8 && b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    if (b.contains('\0')) {
        why = QStringLiteral("the file holds NUL bytes: it is no text file");
        return false;
    }
    QStringDecoder dec(utf8 ? "UTF-8" : "windows-31j", QStringConverter::Flag::Stateless);
    if (!dec.isValid()) {
        why = QStringLiteral("no decoder for the text encoding");
        return false;
    }
    text = dec.decode(b);
    if (dec.hasError()) {
        why = utf8 ? QStringLiteral("the file is not UTF-8 text") : QStringLiteral("the file is not Shift-JIS text");
        text.clear();
        return false;
    }
    return true;
}

TTextLines::TTextLines(QString text, QByteArrayView bytes)
    : mText(std::move(text)), mNoLines(bytes.isEmpty()), mDone(mNoLines),
      mDropLast(bytes.endsWith('\n') || bytes.endsWith('\r')) {}

// The view points into mText. For "a\r\nb\n" it gives "a", then "b", then false.
bool TTextLines::next(QStringView& line) {
    if (mDone) return false;
    const QStringView t(mText);
    const qsizetype n = t.size();
    for (qsizetype i = mAt; i < n; ++i) {
        const QChar c = t.at(i);
        if (c != u'\n' && c != u'\r') continue;
        line = t.mid(mAt, i - mAt);
        // Steps over CR LF as one break; otherwise each such line would be followed by an empty
        // one.
        mAt = i + 1 + (c == u'\r' && i + 1 < n && t.at(i + 1) == u'\n' ? 1 : 0);
        return true;
    }
    // What follows the last line break is a line of its own unless the text ends in one.
    mDone = true;
    if (mDropLast) return false;
    line = t.mid(mAt);
    return true;
}

void TTextLines::forEach(const std::function<void(QStringView)>& visit) const {
    TTextLines again(*this);  // shares the text
    again.mAt = 0;
    // The copy may come from an object already read to its end, so mDone is set anew.
    again.mDone = mNoLines;
    for (QStringView l; again.next(l);) visit(l);
}

QStringList TTextLines::toList() const {
    QStringList out;
    forEach([&out](QStringView l) { out << l.toString(); });
    return out;
}

// Walks the whole text at each call, so keep the result rather than ask in a loop.
qsizetype TTextLines::lineCount() const {
    qsizetype n = 0;
    forEach([&n](QStringView) { ++n; });
    return n;
}

QString cfCsvQuoted(const QString& value) {
    static const QString formulaLead = QStringLiteral("=+-@");
    // The apostrophe goes in before the quotes are doubled and the field enclosed: =A"1 is written
    // as "'=A""1".
    QString v = !value.isEmpty() && formulaLead.contains(value.front()) ? QLatin1Char('\'') + value : value;
    v.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

void cpWriteTextLines(const QString& path, const QStringList& lines, bool utf8) {
    // The last line gets its break too; an empty list therefore writes a single line break.
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QByteArray bytes;
    if (utf8)
        bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    else
        bytes = cfToSysCodePage(text);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("cannot write " + path + ": " + f.errorString()).toStdString());
    // Set before anything is in it.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Writes are buffered, so an error such as a full disk may show only at flush().
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw std::runtime_error(("cannot write " + path + ": " + f.errorString()).toStdString());
}

}  // namespace bokla
