/*
 * Holds a sectioned settings file in memory as its plain list of lines and answers lookups by
 * scanning that list, so comments, blank lines and unknown text survive a rewrite. load() fills
 * the list, the reading and editing methods work on it alone, and save() writes it back; an edit
 * without a later save() stays in memory. findSection(), sectionEnd() and findKey() hand out line
 * indexes, which hold just until lines are next inserted or removed.
 */
#include "foundation/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace bokla {

namespace {
// The inner blanks go too: "[ Db ]" gives "Db". A line that is no header gives an empty string.
QString sectionName(const QString& line) {
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) return t.mid(1, t.size() - 2).trimmed();
    return QString();
}
bool isSection(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}
bool oneLine(const QString& text) {
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) && !text.contains(QChar(0));
}
}  // namespace

IniFile::IniFile(const QString& path) : mPath(path) {}

bool IniFile::load() {
    mLines.clear();
    QFile f(mPath);
    // A file that exists but cannot be opened gives false as well; the lines are empty then, since
    // they were cleared first.
    if (!f.open(QIODevice::ReadOnly)) return false;
    QString text = QString::fromUtf8(f.readAll());
    // A byte order mark left in front of the first line would keep a header there from being
    // recognised.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    mLines = text.split(QLatin1Char('\n'));
    for (QString& l : mLines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    // Text ending in a line break splits into one empty piece too many. Kept, it would add a blank
    // line at each load and save.
    if (!mLines.isEmpty() && mLines.last().isEmpty()) mLines.removeLast();
    return true;
}

void IniFile::save() const {
    QSaveFile f(mPath);
    // Asked before commit(), which puts the new file in place.
    const bool fresh = !QFileInfo::exists(mPath);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(("settings file cannot be written: " + mPath + ": " + f.errorString()).toStdString());
    // A new settings file holds credentials: its owner alone reads it. An existing one
    // keeps the permissions it was given.
    if (fresh) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray out;
    // Line ends are made uniform here, whatever the loaded file had.
    for (const QString& l : mLines) out += l.toUtf8() + "\r\n";
    // The result needs no check of its own: QSaveFile remembers a write error and commit() then
    // fails, leaving the old file untouched.
    f.write(out);
    if (!f.commit())
        throw std::runtime_error(("settings file cannot be written: " + mPath + ": " + f.errorString()).toStdString());
}

// With duplicate headers the first one wins.
int IniFile::findSection(const QString& section) const {
    for (int i = 0; i < mLines.size(); ++i)
        if (isSection(mLines[i]) && sectionName(mLines[i]).compare(section.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// One past the section's last line: the next header's index, or the number of lines for the last
// section.
int IniFile::sectionEnd(int header) const {
    int i = header + 1;
    while (i < mLines.size() && !isSection(mLines[i])) ++i;
    return i;
}

int IniFile::findKey(int header, const QString& key) const {
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const QString& l = mLines[i];
        const int eq = int(l.indexOf(QLatin1Char('=')));
        // Skips lines without "=" (-1), lines with nothing before it (0) and ";" comments.
        if (eq <= 0 || l.trimmed().startsWith(QLatin1Char(';'))) continue;
        if (l.left(eq).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QString IniFile::value(const QString& section, const QString& key, const QString& def) const {
    const int h = findSection(section);
    if (h < 0) return def;
    const int k = findKey(h, key);
    if (k < 0) return def;
    const QString& l = mLines[k];
    // The first "=" divides the line, so "a=b=c" has the value "b=c".
    QString v = l.mid(l.indexOf(QLatin1Char('=')) + 1).trimmed();
    // A value in matching quotes loses them, as the profile functions do.
    if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) ||
                          (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    return v;
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    // A value written from outside must never become further keys or sections.
    const QString name = key.trimmed();
    if (!oneLine(key) || !oneLine(value) || name.isEmpty() || name.startsWith(QLatin1Char('[')) ||
        name.contains(QLatin1Char('=')))
        return false;
    int h = findSection(section);
    if (h < 0) {
        if (!oneLine(section) || section.contains(QLatin1Char(']')) || section.trimmed().isEmpty()) return false;
        if (!mLines.isEmpty() && !mLines.last().trimmed().isEmpty()) mLines << QString();
        mLines << QLatin1Char('[') + section + QLatin1Char(']');
        h = int(mLines.size()) - 1;
    }
    // A replaced line is rewritten whole, so its old spacing, letter case and quotes are lost.
    const QString line = key + QLatin1Char('=') + value;
    const int k = findKey(h, key);
    if (k >= 0) {
        mLines[k] = line;
        return true;
    }
    // After the section's last non-blank line.
    int at = sectionEnd(h);
    while (at - 1 > h && mLines[at - 1].trimmed().isEmpty()) --at;
    // With the header at 0, a key at 1, a blank at 2 and the next header at 3, the new line goes
    // in at 2 and the blank still separates the sections.
    mLines.insert(at, line);
    return true;
}

bool IniFile::removeKey(const QString& section, const QString& key) {
    const int h = findSection(section);
    if (h < 0) return false;
    const int k = findKey(h, key);
    if (k < 0) return false;
    mLines.removeAt(k);
    return true;
}

bool IniFile::removeSection(const QString& section) {
    const int h = findSection(section);
    if (h < 0) return false;
    const int end = sectionEnd(h);
    // Comments and blank lines up to the next header go with the section.
    mLines.erase(mLines.begin() + h, mLines.begin() + end);
    return true;
}

QStringList IniFile::sections() const {
    QStringList out;
    for (const QString& l : mLines)
        if (isSection(l)) out << sectionName(l);
    return out;
}

QStringList IniFile::keys(const QString& section) const {
    QStringList out;
    const int h = findSection(section);
    if (h < 0) return out;
    const int end = sectionEnd(h);
    for (int i = h + 1; i < end; ++i) {
        const int eq = int(mLines[i].indexOf(QLatin1Char('=')));
        if (eq > 0) out << mLines[i].left(eq).trimmed();
    }
    return out;
}

}  // namespace bokla
