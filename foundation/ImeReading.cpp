/*
 * Remembers how the text last entered through an input method was read. A TImeReading filters the
 * edit's input method events, keeps the latest composition made up of kana, and takes it as the
 * reading when text is committed. cfGetImeReadStr finds that watcher among the edit's children and
 * converts its reading, so install must have been called on the edit before the typing.
 */
#include "foundation/ImeReading.h"

#include <QInputMethodEvent>
#include <QWidget>

#include "foundation/TextConv.h"

namespace bokla {

namespace {
bool isKana(QChar c) {
    const char16_t u = c.unicode();
    // Hiragana and katakana, then the half-width katakana; kanji and Latin letters fall outside.
    return (u >= 0x3041 && u <= 0x30FF) || (u >= 0xFF65 && u <= 0xFF9F);
}

bool allKana(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!isKana(c)) return false;
    return true;
}
}  // namespace

TImeReading::TImeReading(QWidget* edit) : QObject(edit) { edit->installEventFilter(this); }

// Can be called again for the same edit: the watcher already there is returned, so no second
// filter is added. The edit owns it.
TImeReading* TImeReading::install(QWidget* edit) {
    if (auto* existing = edit->findChild<TImeReading*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    edit->setAttribute(Qt::WA_InputMethodEnabled);
    return new TImeReading(edit);
}

bool TImeReading::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::InputMethod) {
        const auto* e = static_cast<QInputMethodEvent*>(event);
        // The commit comes first because one event can commit a text and begin the next
        // composition. Composing "かんじ", converting to "漢字" and committing gives the reading "かんじ",
        // since the converted text is not kana and does not replace it. A commit with no kana
        // before it is its own reading if it is all kana, else the reading becomes empty.
        if (!e->commitString().isEmpty()) {
            mReading =
                !mKanaPreedit.isEmpty() ? mKanaPreedit : (allKana(e->commitString()) ? e->commitString() : QString());
            mKanaPreedit.clear();
        }
        if (allKana(e->preeditString()))
            mKanaPreedit = e->preeditString();
        else if (e->preeditString().isEmpty() && e->commitString().isEmpty())
            mKanaPreedit.clear();  // cancelled
    }
    return QObject::eventFilter(watched, event);
}

QString cfGetImeReadStr(const QWidget* edit) {
    const auto* watcher = edit ? edit->findChild<TImeReading*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!watcher) return QString();
    // The input method of the original platform gives the reading in katakana.
    return cfHankToZen(cfZenToHank(watcher->reading()));
}

}  // namespace bokla
