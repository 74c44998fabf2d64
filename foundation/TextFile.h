#pragma once
// Text files a librarian picks (rosters, holdings deliveries, inventory scans), decoded strictly:
// a file that is not text in the chosen code page is refused, never read as rows of garbage.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bokla {

// Decodes UTF-8 (a byte-order mark first skipped) or code page 932. False, with the English
// reason for the error log, when a byte sequence is invalid in that code page or the bytes
// hold a NUL (a binary file, or a file written in the other code page).
bool cfDecodeTextStrict(const QByteArray& bytes, bool utf8, QString& text, QString& why);

// A field of a CSV or TSV file the program writes: enclosed in double quotes, those inside
// doubled; a leading "=", "+", "-" or "@" gets an apostrophe first so that a spreadsheet
// keeps it as text.
QString cfCsvQuoted(const QString& value);
// Writes lines ending in CR LF, in code page 932 or UTF-8 with a byte-order mark, readable by
// the owner only (the files hold personal data); throws with the reason when it fails.
void cpWriteTextLines(const QString& path, const QStringList& lines, bool utf8);

}  // namespace bokla
