#pragma once
// The short-piece index, shared by the catalogue searches and the MARC-database search. A
// word of one or two characters yields no trigram, so a contains search for it would read
// the whole table; the function marc_short_grams gives every piece of one and two characters
// of a text, and a GIN index over it finds the rows holding a piece. A piece condition only
// follows from the LIKE it stands beside, so the rows are those of the LIKE alone.
#include <QString>
#include <QStringList>

namespace bokla {

namespace db {
class Connection;
class Query;
}

// The SQL name of the piece function, the same in every database that has it.
extern const char* const kShortPiecesFunction;
// Its definition ("create or replace function", in schema when given): the catalogue's schema
// upgrade and the MARC database's schema make the same function.
QString cfShortPiecesFunctionDdl(const QString& schema = QString());
// Creates the function in public, or replaces a body other than this one (an older database's);
// true when it wrote.
bool cfInstallShortPiecesFunction(db::Query& q);
// A word of one or two characters (code points): the pieces serve it, no trigram does.
bool cfIsShortWord(const QString& word);
// The pieces every text matching a LIKE of the word must hold, for a key list of backquoted
// items ("`item``item`"): kind 1 an item begins with the word, 2 contains it, 3 ends with it,
// 4 equals it. The word itself when short; for a begins-with its opening quote and first
// character ("`" + first), for an ends-with its last character and closing quote. Empty for
// a long word searched by contains (the trigrams serve it).
QStringList cfKeyListPieces(const QString& word, int kind);
// "marc_short_grams(<column>) @> array[<placeholder>::text, ...]".
QString cfShortPiecesTerm(const QString& column, const QStringList& placeholders);
// Whether looking the pieces up together in the index of that name beats reading the table:
// false when every piece is among the most common of the index's own statistics and the
// rarest is held by more than maxShare of the rows, or by more rows than the table has pages
// (fetching them one by one would cost more than one pass over the table). True without
// statistics and for a table of fewer than 10,000 rows. inPageOrder: the rows are fetched
// through a bitmap, each page at most once and in the table's order, so their number alone
// costs no more than one pass; only the share then counts.
bool cfShortPiecesSelective(db::Connection& conn, const QString& indexName, const QStringList& pieces,
                            double maxShare = 0.02, bool inPageOrder = false);

}  // namespace bokla
