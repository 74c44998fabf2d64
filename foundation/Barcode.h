#pragma once
// Scanned and typed codes to accession numbers and user ids, by the library's barcode
// settings (m_library: accnsize, accn_plus, l_digit_kind, book_barcode, useridsize).
#include <QString>
#include <QStringList>
#include <cstdint>

namespace bokla {

QString cfDelStartStop(const QString& code);
QString cfBarcodeToUserId(const QString& code, bool dropCheckDigit, int length, bool removeStartStop);
// length -1: accnsize. Empty when the code is no accession number.
QString cfBarcodeToAccn(const QString& code, int length, bool removeStartStop);
// length 0: accnsize. With a fill text and a check-digit method, a code exactly one
// longer than the length ends in its check digit: it is verified and dropped, and a code
// whose check digit is wrong comes back unchanged, so that no copy is found by it.
// Shorter codes are filled from the left with the fill text, longer ones cut.
QString cfMkAccn(const QString& text, int length, bool removeStartStop);
// As cfMkAccn, from the cached settings row (for loops over many numbers).
QString cfMkAccn2(const QString& text, int length, bool removeStartStop);
// cfMkAccn2 of each text, the settings looked up once.
QStringList cfMkAccn2List(const QStringList& texts, int length, bool removeStartStop);
std::int8_t cfCmpLen(const QString& text, int n);
bool cfDate_Chk(const QString& text);
bool cfInt_Chk(const QString& text);

}  // namespace bokla
