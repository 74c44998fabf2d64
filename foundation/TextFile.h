#pragma once
// Text files a librarian picks (rosters, holdings deliveries, inventory scans), decoded strictly:
// a file that is not text in the chosen code page is refused, never read as rows of garbage.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

namespace bokla {

// Decodes UTF-8 (a byte-order mark first skipped) or code page 932. False, with the English
// reason for the error log, when a byte sequence is invalid in that code page or the bytes
// hold a NUL (a binary file, or a file written in the other code page).
bool cfDecodeTextStrict(const QByteArray& bytes, bool utf8, QString& text, QString& why);

// The lines of a decoded text one at a time, as a split on CR LF, CR or LF lists them, a final
// line break ending the last line: a file of millions of short lines is never held as a list.
class TTextLines {
public:
    TTextLines() = default;  // no line
    // The text decoded from bytes: the bytes decide, since a decoder may drop an unfinished
    // last character. Only empty bytes have no line; a final line break of theirs ends the
    // last line.
    TTextLines(QString text, QByteArrayView bytes);
    // The next line, valid while this object lives; false after the last.
    bool next(QStringView& line);
    // Every line from the first, whatever next() has read.
    void forEach(const std::function<void(QStringView)>& visit) const;
    // No line at all.
    bool isEmpty() const { return mNoLines; }
    // The characters of the text, line breaks included: no line is longer.
    qsizetype chars() const { return mText.size(); }
    // How many lines next() hands out in all.
    qsizetype lineCount() const;
    // Every line as a list (small files and checks).
    QStringList toList() const;

private:
    QString mText;
    qsizetype mAt = 0;
    bool mNoLines = true;
    bool mDone = true;
    bool mDropLast = false;  // nothing follows the last line break
};

// A field of a CSV or TSV file the program writes: enclosed in double quotes, those inside
// doubled; a leading "=", "+", "-" or "@" gets an apostrophe first so that a spreadsheet
// keeps it as text.
QString cfCsvQuoted(const QString& value);
// Writes lines ending in CR LF, in code page 932 or UTF-8 with a byte-order mark, readable by
// the owner only (the files hold personal data); throws with the reason when it fails.
void cpWriteTextLines(const QString& path, const QStringList& lines, bool utf8);

}  // namespace bokla
