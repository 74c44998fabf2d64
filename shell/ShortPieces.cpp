#include "shell/ShortPieces.h"

#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

#include <QSet>

namespace bokla {

const char* const kShortPiecesFunction = "marc_short_grams";

QString cfShortPiecesFunctionDdl(const QString& schema) {
    // Every character, then every pair of neighbours; GIN keeps each piece once per row. The pairs
    // join the characters with themselves shifted by one: a substr at each position would walk the
    // text from its start every time (a long title's write took minutes).
    return QStringLiteral(
               "create or replace function %1marc_short_grams(t text) returns text[]\n"
               "    language sql immutable strict parallel safe\n"
               "    return string_to_array(t, null) || array(select a || b from unnest((string_to_array(t, null))[1:length(t) - 1],"
               " (string_to_array(t, null))[2:]) u(a, b))")
        .arg(schema.isEmpty() ? QString() : schema + QLatin1Char('.'));
}

bool cfInstallShortPiecesFunction(db::Query& q) {
    const QString installed = QStringLiteral("public.%1(text)").arg(QLatin1String(kShortPiecesFunction));
    q.close();
    q.setSql(QStringLiteral("select to_regprocedure(:f) is null as missing"));
    q.bind(QStringLiteral("f"), installed);
    q.open();
    const bool missing = q.value(QStringLiteral("missing")).toBool();
    q.close();
    if (!missing) {
        // The body as the server keeps it, compared with this one made beside it under the same name.
        q.execSql(cfShortPiecesFunctionDdl(QStringLiteral("pg_temp")));
        q.setSql(QStringLiteral("select pg_get_function_sqlbody(to_regprocedure(:f)) is not distinct from"
                                " pg_get_function_sqlbody(to_regprocedure(:mine)) as same"));
        q.bind(QStringLiteral("f"), installed);
        q.bind(QStringLiteral("mine"), QStringLiteral("pg_temp.%1(text)").arg(QLatin1String(kShortPiecesFunction)));
        q.open();
        const bool same = q.value(QStringLiteral("same")).toBool();
        q.close();
        q.execSql(QStringLiteral("drop function pg_temp.%1(text)").arg(QLatin1String(kShortPiecesFunction)));
        if (same) return false;
    }
    // Its results are those of every earlier body: the indexes over it stay valid.
    q.execSql(cfShortPiecesFunctionDdl(QStringLiteral("public")));
    return true;
}

bool cfIsShortWord(const QString& word) {
    const qsizetype n = word.toUcs4().size();
    return n >= 1 && n <= 2;
}

QStringList cfKeyListPieces(const QString& word, int kind) {
    const QList<uint> cps = word.toUcs4();
    if (cps.isEmpty()) return {};
    QStringList pieces;
    const QString quote = QStringLiteral("`");
    const bool shortWord = cps.size() <= 2;
    // A long word begun or ended at an item's edge: the edge piece joins its trigrams only
    // when no trigram is there to serve it, so a long word keeps the plan it had.
    if (shortWord && (kind == 1 || kind == 4))
        pieces << quote + QString::fromUcs4(reinterpret_cast<const char32_t*>(&cps[0]), 1);
    if (shortWord && (kind == 3 || kind == 4))
        pieces << QString::fromUcs4(reinterpret_cast<const char32_t*>(&cps[cps.size() - 1]), 1) + quote;
    if (shortWord && kind >= 1 && kind <= 4 && !pieces.contains(word)) pieces << word;
    return pieces;
}

QString cfShortPiecesTerm(const QString& column, const QStringList& placeholders) {
    QStringList typed;
    for (const QString& p : placeholders) typed << p + QStringLiteral("::text");
    return QString::fromLatin1(kShortPiecesFunction) + QLatin1Char('(') + column + QStringLiteral(") @> array[") +
           typed.join(QStringLiteral(", ")) + QLatin1Char(']');
}

bool cfShortPiecesSelective(db::Connection& conn, const QString& indexName, const QStringList& pieces, double maxShare,
                            bool inPageOrder) {
    if (pieces.isEmpty()) return true;
    db::Query q(conn);
    // ANALYZE keeps, for the index's expression, its most common pieces and the share of
    // rows holding each. The pieces are looked up together, so the rarest decides; a piece
    // not among the common ones is rarer than all of them.
    q.setSql(QStringLiteral(
        "select count(*) as common, coalesce(min(f.freq), 0) as share,"
        " (select t.reltuples from pg_index i join pg_class t on t.oid = i.indrelid"
        "   where i.indexrelid = to_regclass(:index)) as table_rows,"
        " (select t.relpages from pg_index i join pg_class t on t.oid = i.indrelid"
        "   where i.indexrelid = to_regclass(:index)) as table_pages"
        "  from pg_stats s, unnest(s.most_common_elems::text::text[], s.most_common_elem_freqs) f(piece, freq)"
        " where s.schemaname = 'public' and s.tablename = :index and s.attname = :function"
        "   and f.piece = any(string_to_array(:pieces, chr(31)))"));
    q.bind(QStringLiteral("index"), indexName);
    q.bind(QStringLiteral("function"), QString::fromLatin1(kShortPiecesFunction));
    q.bind(QStringLiteral("pieces"), pieces.join(QChar(0x1F)));
    q.open();
    if (q.eof() || q.value(QStringLiteral("common")).toInt() < QSet<QString>(pieces.cbegin(), pieces.cend()).size())
        return true;
    // A small table is quick either way; its statistics come from a handful of rows.
    if (q.value(QStringLiteral("table_rows")).toDouble() < 10000) return true;
    // Rows fetched one by one through the index cost a page each: more of them than the table
    // has pages costs more than reading the table once, the more so when it is not cached.
    const double share = q.value(QStringLiteral("share")).toDouble();
    const double rows = share * q.value(QStringLiteral("table_rows")).toDouble();
    return share <= maxShare && (inPageOrder || rows <= q.value(QStringLiteral("table_pages")).toDouble());
}

}  // namespace bokla
