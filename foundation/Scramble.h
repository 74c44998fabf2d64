#pragma once
#include <QString>

namespace bokla {

namespace db {
class Connection;
}

// Position shift of stored texts: each UTF-16 unit moves by the amount of its position.
// The amounts and the keys below are the installation's, held in the database (table
// m_scramble, read once pconMain is open) so that every workstation scrambles the values
// they share alike; until then, and without the row, the built-in defaults apply.
QString cfEncodeString(const QString& text);
QString cfDecodeString(const QString& text);
// The built-in sequence alone, for values kept in a workstation's settings file (they are
// read before any database is reached).
QString cfEncodeLocal(const QString& text);
QString cfDecodeLocal(const QString& text);
// Reads the installation's amounts and keys; the credentials globals follow.
void cpLoadScrambleSettings(db::Connection& connection);
// Back to the defaults; the next use reads the database again.
void cpResetScrambleSettings();

// Keyed combination of a text with a key over its code page 932 bytes. An empty key
// takes the installation's default key (m_scramble.crypt_key). Only single-byte ASCII
// characters are combined; other characters are kept as they are (their bytes still
// advance the key), so every text comes back whole.
QString cfXorStr(const QString& text, const QString& key);
// cfXorStr plus the markers "△" (space), "▲" (full-width space) and "▼" (DEL), so that
// a scrambled value survives trimming and storage. scramble false turns it back.
QString cfCryptStr(const QString& text, const QString& key, bool scramble);
// The key of the scrambled user-id copy that loan and reservation rows carry
// (m_scramble.userid_key); the same for every writer.
QString cfUserIdCryptKey();

}  // namespace bokla
