#pragma once
// Japanese text: width and kana conversions, romaji, normal form, surrogate-safe
// lengths and cuts, byte-limited cuts in the system code page, splits and tags.
#include <QByteArray>
#include <QString>
#include <QStringList>

class QDomNode;

namespace bokla {

// The system code page is Windows code page 932 ("windows-31j"). Characters that other
// Shift-JIS tables map elsewhere (U+301C, U+2212, U+2016, U+2014, ¢ £ ¬ ¥ ‾) take their
// code page 932 codes; a character the code page lacks becomes "?".
QByteArray cfToSysCodePage(const QString& text);
QString cfFromSysCodePage(const QByteArray& bytes);
// Bytes of one character (code point) in the system code page: 1 or 2.
int cfSysCodePageBytes(char32_t ch);

QString cfHankToZen(const QString& text);
QString cfZenToHank(const QString& text);
QString cfHankKanaToZen(const QString& text);
QString cfKanaToHira(const QString& text);
QString cfHiraToKana(const QString& text);
// style 0 or 1: SI, TI, TU, ZI ...; any other value: SHI, CHI, TSU, JI ...
QString cfJToR(const QString& text, int style);
QString cfNormStr(const QString& text);
QString cfDelCtrlChar(const QString& text, int keep);

int cfLength_S(const QString& text);
QString cfCopy_S(const QString& text, int position, int count);
QString cfJCut(const QString& text, int position, int count);
// Throws std::out_of_range("Illegal Index") for a position outside the text.
bool cfIsSecond(const QString& text, int position);
QString cfLeftByte(const QString& text, int bytes);
QString cfRCut(const QString& text, int count);
QString cfRepl(const QString& text, int count);
QString cfJTrim(const QString& text);
QString cfGCut(const QString& text, const QString& characters);
QString cfPicupStr(const QString& text, const QString& allowed);
QString Chikan(const QString& text, const QString& oldText, const QString& newText);
void cpSplit(const QString& text, const QString& delimiter, QStringList& list);
bool cfGetTagValue(const QString& text, const QString& startTag, const QString& endTag, QString& value);
QString cfGetXmlNodeText(const QDomNode& node, const QString& childName);

}  // namespace bokla
