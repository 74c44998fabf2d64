#pragma once
// What the speech engine is given to say: espeak-ng's Japanese voice reads kana only
// (a kanji comes out as "Chinese letter"), so every announcement is turned into katakana
// first, kanji through MeCab and the UTF-8 IPA dictionary.
#include <QString>

namespace bokla::voice {

// MeCab and its UTF-8 IPA dictionary load (once per process).
bool readingAvailable();

// The katakana for an announcement. Readings attached with cfVoiceReading are said instead
// of their texts. Only katakana, "、" and "。" (pauses) and single spaces come out: numbers
// are read as Japanese numbers (counters such as 冊, 月, 日 take their sound changes),
// yyyy/mm/dd dates and hh:mm times as 年月日 and 時分, Latin letters by their Japanese
// letter names, & + % = @ # by name, other marks as pauses; what has no reading is left
// out. Throws std::runtime_error when the dictionary cannot be loaded.
QString kanaReading(const QString& spoken);

}  // namespace bokla::voice
