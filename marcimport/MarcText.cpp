#include "marcimport/MarcText.h"

#include <QRegularExpression>

namespace bokla {

namespace {
const QString kJoin = QStringLiteral("//");
const QChar kZenSpace(0x3000);
}  // namespace

bool cfMarcColumnNameValid(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^tg[0-9a-z]{3}[0-9a-z]?$"));
    return re.match(name).hasMatch();
}

void cpAddMarcLine(TMarcTextRecord& record, const QString& line) {
    if (line.size() <= 4) return;
    const QString tag = line.left(3);
    const QString rest = line.mid(3);
    const QString base = QStringLiteral("tg") + tag.toLower();
    auto refuse = [&record](const QString& why) {
        if (record.error.isEmpty()) record.error = why;
    };
    const qsizetype first = rest.indexOf(QLatin1Char('$'));
    if (first < 0) {
        if (!cfMarcColumnNameValid(base)) return refuse(QStringLiteral("tag not allowed: ") + base);
        if (record.names.contains(base)) return refuse(QStringLiteral("field repeated: ") + base);
        record.names << base;
        record.values << rest;
        return;
    }
    const QStringList parts = rest.mid(first + 1).split(QLatin1Char('$'));
    for (const QString& p : parts) {
        if (p.isEmpty()) continue;  // a "$" with no code after it
        const QString name = base + p.left(1).toLower();
        if (!cfMarcColumnNameValid(name)) {
            refuse(QStringLiteral("tag not allowed: ") + name);
            continue;
        }
        const QString value = p.mid(1);
        const int at = record.names.indexOf(name);
        if (at < 0) {
            record.names << name;
            record.values << value;
        } else {
            record.values[at] += kJoin + value;
        }
    }
}

TMarcTextFile cfParseMarcText(const QString& text) {
    TMarcTextFile file;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    // A final line feed ends the last line; it starts no line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty() && text.endsWith(QLatin1Char('\n'))) lines.removeLast();
    if (lines.isEmpty()) return file;
    file.firstLine = lines.first();
    file.lineCount = int(lines.size()) - 1;
    TMarcTextRecord current;
    bool open = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QString& l = lines[i];
        if (l.isEmpty()) {
            if (open) {
                current.line = i;
                file.records << current;
            }
            current = TMarcTextRecord();
            open = false;
            continue;
        }
        open = true;
        cpAddMarcLine(current, l);
    }
    if (open) {
        current.line = int(lines.size()) - 1;
        file.records << current;
    }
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
