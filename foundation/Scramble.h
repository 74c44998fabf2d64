#pragma once
#include <QString>

namespace bokla {

// Position shift of stored texts: each UTF-16 unit moves by the amount of its position.
// The amounts are an installation setting ([Scramble] "Shift" of the settings file,
// comma-separated), read once the application object exists.
QString cfEncodeString(const QString& text);
QString cfDecodeString(const QString& text);

// Keyed combination of a text with a key over its code page 932 bytes. An empty key
// takes the installation's default key ([Scramble] "Key"). Only single-byte ASCII
// characters are combined; other characters are kept as they are (their bytes still
// advance the key), so every text comes back whole.
QString cfXorStr(const QString& text, const QString& key);
// cfXorStr plus the markers "△" (space), "▲" (full-width space) and "▼" (DEL), so that
// a scrambled value survives trimming and storage. scramble false turns it back.
QString cfCryptStr(const QString& text, const QString& key, bool scramble);
// The key of the scrambled user-id copy that loan and reservation rows carry
// ([Scramble] "UserIdKey"); the same for every writer.
QString cfUserIdCryptKey();

}  // namespace bokla
