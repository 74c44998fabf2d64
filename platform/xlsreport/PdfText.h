#pragma once
// Qt's PDF writer maps glyphs back to text only for characters up to U+FFFF, so kanji of
// the supplementary planes (𠮷 in a pupil's name) print but vanish from the PDF's text.
// This adds them to the fonts' text maps of a PDF that Qt wrote, as an incremental update.
#include <QByteArray>
#include <QSet>

namespace bokla::xls {

// `chars`: the supplementary-plane characters the document drew. Returns false and
// leaves `pdf` as it was when it is not a PDF as Qt writes it.
bool addSupplementaryText(QByteArray& pdf, const QSet<char32_t>& chars);

}  // namespace bokla::xls
