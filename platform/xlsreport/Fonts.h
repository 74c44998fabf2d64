#pragma once
// The Windows font names the screens and report templates use, mapped to the IPA fonts
// that stand in for them, for the whole program (screens, reports, PDF).
#include <QStringList>

namespace bokla {

// Installs the substitutions once per process (QFont::insertSubstitution): "ＭＳ ゴシック"
// and "MS UI Gothic" to IPAGothic, "ＭＳ 明朝" to IPAMincho, the proportional forms to
// IPAPGothic and IPAPMincho.
void cpInstallFontSubstitutes();

// The families to set on a font for a named family: the name, its substitutes, then
// IPAmj Mincho for the characters the IPA fonts lack (supplementary-plane kanji).
// Qt does not apply substitutions to the names of a family list, so they are spelled out.
QStringList cfFontFamilies(const QString& family);

}  // namespace bokla
