#include "marcimport/MarcText.h"

#include <QRegularExpression>

namespace bokla {

namespace {
const QString kJoin = QStringLiteral("//");
// No table has more columns (PostgreSQL's limit): a record with more names is never stored.
constexpr qsizetype kMaxNames = 1600;
const QChar kZenSpace(0x3000);
}  // namespace

bool cfMarcColumnNameValid(const QString& name) {
    // "tg", then three or four of 0-9 and a-z; asked for every subfield, so no regular expression.
    if ((name.size() != 5 && name.size() != 6) || !name.startsWith(QLatin1String("tg"))) return false;
    for (qsizetype i = 2; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'))) return false;
    }
    return true;
}

void cpAddMarcLine(TMarcTextRecord& record, const QString& line) {
    if (line.size() <= 4) return;
    const QString tag = line.left(3);
    const QStringView rest = QStringView(line).mid(3);
    const QString base = QStringLiteral("tg") + tag.toLower();
    auto refuse = [&record](const QString& why) {
        if (record.error.isEmpty()) record.error = why;
    };
    const auto add = [&](const QString& name, QStringView value) {
        static const QString key = QStringLiteral("tg001");
        if (record.names.size() >= kMaxNames) refuse(QStringLiteral("more fields than a table has: ") + name);
        // A refused record keeps only its number, for the message that names it.
        if (!record.error.isEmpty() && name != key) return;
        record.at.insert(name, int(record.names.size()));
        record.names << name;
        record.values << value.toString();
    };
    qsizetype from = rest.indexOf(QLatin1Char('$'));
    if (from < 0) {
        if (!cfMarcColumnNameValid(base)) return refuse(QStringLiteral("tag not allowed: ") + base);
        if (record.at.contains(base)) return refuse(QStringLiteral("field repeated: ") + base);
        add(base, rest);
        return;
    }
    // Each "$" starts a subfield: its code, then its value up to the next "$". A code seen before
    // on the line is not looked at again: a line of one subfield repeated stays linear.
    QHash<QChar, qsizetype> codes;  // the name's index, -1 when it is not kept
    while (from >= 0) {
        const qsizetype to = rest.indexOf(QLatin1Char('$'), from + 1);
        const QStringView p = to < 0 ? rest.mid(from + 1) : rest.mid(from + 1, to - from - 1);
        from = to;
        if (p.isEmpty()) continue;  // a "$" with no code after it
        auto code = codes.find(p.front());
        if (code == codes.end()) {
            const QString name = base + p.left(1).toString().toLower();
            if (!cfMarcColumnNameValid(name)) {
                refuse(QStringLiteral("tag not allowed: ") + name);
                codes.insert(p.front(), -1);
                continue;
            }
            if (!record.at.contains(name)) {
                add(name, p.mid(1));
                codes.insert(p.front(), record.at.value(name, -1));
                continue;
            }
            code = codes.insert(p.front(), record.at.value(name));
        }
        if (*code >= 0) record.values[*code].append(kJoin).append(p.mid(1));
    }
}

TMarcTextReader::TMarcTextReader(const QString& text) : mText(text) {
    // A final line feed ends the last line; it starts no line of its own.
    mLineCount = int(text.count(QLatin1Char('\n')));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) ++mLineCount;
    QStringView first;
    if (nextLine(first)) {
        mFirstLine = first.toString();
        --mLineCount;
    }
    mLine = 0;
}

bool TMarcTextReader::nextLine(QStringView& line) {
    if (mPos >= mText.size()) return false;
    const qsizetype end = mText.indexOf(QLatin1Char('\n'), mPos);
    const qsizetype stop = end < 0 ? mText.size() : end;
    line = QStringView(mText).mid(mPos, stop - mPos);
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    mPos = stop + 1;
    ++mLine;
    return true;
}

bool TMarcTextReader::next(TMarcTextRecord& record) {
    record = TMarcTextRecord();
    bool open = false;
    QStringView l;
    while (nextLine(l)) {
        if (l.isEmpty()) {
            if (!open) continue;  // empty lines in a row make no record
            record.line = mLine;
            return true;
        }
        open = true;
        cpAddMarcLine(record, l.toString());
    }
    record.line = mLine;
    return open;
}

TMarcTextFile cfParseMarcText(const QString& text) {
    TMarcTextFile file;
    TMarcTextReader reader(text);
    file.firstLine = reader.firstLine();
    file.lineCount = reader.lineCount();
    TMarcTextRecord r;
    while (reader.next(r)) file.records << r;
    return file;
}

TMarcIsbnSplit cfMarcIsbnSplit(const QString& tg010a) {
    bool blank = true;
    for (QChar c : tg010a)
        if (c != kZenSpace) blank = false;
    if (blank) return {QString(kZenSpace), QString(8, kZenSpace), QString(kZenSpace)};
    const QString middle = tg010a.size() > 2 ? tg010a.mid(1, tg010a.size() - 2) : QString();
    return {tg010a.left(1), middle, tg010a.right(1)};
}

QDate cfMarcFileDate(const QString& firstLine) {
    const QString s = firstLine.mid(3, 8);
    static const QRegularExpression digits(QStringLiteral("^[0-9]{8}$"));
    if (!digits.match(s).hasMatch()) return QDate();
    return QDate::fromString(s, QStringLiteral("yyyyMMdd"));
}

}  // namespace bokla
