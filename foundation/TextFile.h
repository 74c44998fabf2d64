#pragma once
// Text files a librarian picks (rosters, holdings deliveries, inventory scans), decoded strictly:
// a file that is not text in the chosen code page is refused, never read as rows of garbage.
#include <QByteArray>
#include <QString>

namespace bokla {

// Decodes UTF-8 (a byte-order mark first skipped) or code page 932. False, with the English
// reason for the error log, when a byte sequence is invalid in that code page or the bytes
// hold a NUL (a binary file, or a file written in the other code page).
bool cfDecodeTextStrict(const QByteArray& bytes, bool utf8, QString& text, QString& why);

}  // namespace bokla
