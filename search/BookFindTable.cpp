#include "search/BookFindTable.h"

#include <QRegularExpression>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/MsgBox.h"
#include "foundation/SearchKey.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Query.h"
#include "shell/ShortPieces.h"

namespace bokla {

namespace {

// The copy conditions every search keeps (see the header). The place and the borrowed-book
// rows are asked in sub-queries rather than outer joins: a test on an outer join's missing row
// ("m_possess.id is null or ...") leaves the planner guessing a handful of copies where there
// are all of them, and large searches then go copy by copy. A borrowed-book row without its
// borrowing reads as brw_status -1, a null brw_read or ret_read as -1: each passes.
// The records are chosen by their ids alone and their columns read afterwards: a distinct over
// the listed columns sorted or hashed every wide row of every copy found, on disk for a
// frequent word.
const char kFillHead[] =
    "insert into pg_temp.tmp_book_find_list \r\n"
    "select cast(:lib_id as varchar), cast(:client_key as varchar), book.book_id, 0 \r\n"
    "     , book.title1, book.publica, book.pubyear, book.class_mark, book.auth_mark, book.vol_mark \r\n"
    "     , null, book.sub_title, book.writerlist \r\n"
    "  from book \r\n";
const char kFillByJoin[] = " where book.book_id in (select book.book_id \r\n";
// A condition on the records alone: each record found by it has its copies looked up by its
// id, one that passes being enough. The planner, which guesses far fewer passing copies than
// there are, would otherwise read and hash every copy of the library against the records.
const char kFillByProbe[] =
    "       cross join lateral (select 1 from book_local local \r\n"
    "                            where local.lib_id = :lib_id and local.book_id = book.book_id \r\n";
const char kProbeEnd[] = "                            limit 1) copy \r\n"
                         " where book.valid_flg = 1 \r\n";
const char kJoin[] =
    "  from book \r\n"
    "       inner join book_local local on local.lib_id = :lib_id and local.book_id = book.book_id \r\n"
    " where book.valid_flg = 1 \r\n";
const char kCopyTerms[] =
    "   and local.valid_flg = 1 \r\n"
    "   and local.open_flg = 0 \r\n"
    "   and not exists (select 1 from m_possess \r\n"
    "                    where m_possess.lib_id = local.lib_id and m_possess.id = local.hon_possess_id \r\n"
    "                      and coalesce(m_possess.search_flg, 0) <> 1) \r\n"
    "   and (local.loss_id is null or local.loss_id = '') \r\n"
    "   and local.accn not in (select ill_borrow_book.accn \r\n"
    "                            from ill_borrow_book left join ill_borrow on ill_borrow.id = ill_borrow_book.id \r\n"
    "                           where ill_borrow_book.accn is not null \r\n"
    "                           group by ill_borrow_book.accn \r\n"
    "                          having not bool_or(coalesce(ill_borrow.brw_status, -1) in (-1, 1) \r\n"
    "                                             and coalesce(ill_borrow_book.brw_read, -1) in (-1, 1, 2, 3) \r\n"
    "                                             and coalesce(ill_borrow_book.ret_read, -1) not in (1, 2))) \r\n";

}  // namespace

void cpShowSearchFailure(QWidget* form, const std::exception& e) { cpErrorBox(form, e); }

QString TBookFindCond::bind(const QVariant& value) {
    const QString name = QStringLiteral("c") + QString::number(params.size() + 1);
    params.insert(name, value);
    return QLatin1Char(':') + name;
}

namespace {
// The search-key columns of book with a short-piece index (book_<column>_grams).
QString piecesIndex(const QString& column) {
    static const QStringList keys = {
        QStringLiteral("sk_title"),   QStringLiteral("sk_auth"),         QStringLiteral("sk_keyword"),
        QStringLiteral("sk_publica"), QStringLiteral("sk_studylist"),    QStringLiteral("sk_naiyou"),
        QStringLiteral("sk_kenmei"),  QStringLiteral("sk_introduction"), QStringLiteral("sk_aboutwriter")};
    const QString name = column.startsWith(QLatin1String("book.")) ? column.mid(5) : QString();
    return keys.contains(name) ? QStringLiteral("book_") + name + QStringLiteral("_grams") : QString();
}
}  // namespace

QString TBookFindCond::likeTerm(const QString& column, const QString& word, int kind) {
    const QString pattern = bind(cfMkLikePattern(word, kind));
    // A word of one or two characters gives the trigram index nothing to look up (or, at an
    // item's start, a few common trigrams): it is looked up among the column's short pieces,
    // and the LIKE is written as an expression the trigram index does not cover, so that
    // index is not read whole beside it.
    const QString index = pieceKeys && cfIsShortWord(word) ? piecesIndex(column) : QString();
    const QStringList pieces = index.isEmpty() ? QStringList() : cfKeyListPieces(word, kind);
    if (!pieces.isEmpty() && (!pconMain || cfShortPiecesSelective(*pconMain, index, pieces))) {
        QStringList held;
        for (const QString& p : pieces) held << bind(p);
        return QStringLiteral("((") + column + QStringLiteral(" || '') like ") + pattern + QStringLiteral(" and ") +
               cfShortPiecesTerm(column, held) + QLatin1Char(')');
    }
    // Without pieces, a short word inside an item is tested on the rows as well: the whole
    // trigram index would be slower than the table.
    const bool shortInside = (kind == 2 || kind == 3) && cfIsShortWord(word);
    const QString tested = shortInside ? QStringLiteral("(") + column + QStringLiteral(" || '')") : column;
    return tested + QStringLiteral(" like ") + pattern;
}

void TBookFindCond::addWordRow(const QString& column, const QStringList& words, int kind) {
    if (words.isEmpty()) return;
    QStringList terms;
    for (const QString& w : words) terms << QLatin1Char('(') + likeTerm(column, w, kind) + QLatin1Char(')');
    sql += QStringLiteral(" and (") + terms.join(QStringLiteral(" and ")) + QStringLiteral(" ) ");
}

QStringList cfSplitFindWords(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char(' '), QChar(0x3000));
    QStringList words;
    for (QString w : s.split(QChar(0x3000))) {
        qsizetype i = 0;
        while (i < w.size() && w.at(i) < QLatin1Char(' ')) ++i;
        w = w.mid(i);
        if (!w.isEmpty()) words << cfMkStr(w);
    }
    return words;
}

QString cfBookFindFromWhere(const QString& condition) {
    return QString::fromUtf8(kJoin) + QString::fromUtf8(kCopyTerms) + condition;
}

QString cfBookFindFillSql(const QString& condition) {
    // A condition that names the copy (its accession number) needs the join.
    static const QRegularExpression onCopy(QStringLiteral("\\blocal\\."));
    if (onCopy.match(condition).hasMatch())
        return QString::fromUtf8(kFillHead) + QString::fromUtf8(kFillByJoin) + cfBookFindFromWhere(condition) +
               QStringLiteral(") \r\n");
    return QString::fromUtf8(kFillHead) + QString::fromUtf8(kFillByProbe) + QString::fromUtf8(kCopyTerms) +
           QString::fromUtf8(kProbeEnd) + condition + QStringLiteral(" \r\n");
}

namespace {

// The session's own result table, made on its first search. Named as the shared one, it stands
// before it for every statement of this connection (the list, the work-table clears), so all
// of them keep reading and deleting where the search wrote. It has no index and is kept out
// of the shared buffers and the log: a search of 20,000 hits spent about as long keeping the
// shared table's key and deleting its previous rows as finding them.
// The settings of the fill's transaction go with the question whether it is made, in one round
// trip (a search of a few hits is mostly round trips). The estimate of a look-up per record found passes the
// server's threshold for compiling the statement, and compiling takes longer than the fill. A
// search of its own writes nothing that outlives the session (a crash of the server empties
// the table anyway), so its commit need not wait for the log, which the table's making or a
// truncate would otherwise make it do; a caller's transaction keeps its own setting.
void prepareSessionTable(db::Query& q, bool ownTransaction, const QString& clientKey) {
    q.openSql(QStringLiteral("select count(to_regclass('pg_temp.tmp_book_find_list')) as made,"
                             " set_config('jit', 'off', true) as jit") +
              (ownTransaction ? QStringLiteral(", set_config('synchronous_commit', 'off', true) as sync") : QString()));
    const bool made = q.i32(QStringLiteral("made")) > 0;
    q.close();
    if (made) return;
    // Not made yet, the name is still the shared table's. The workstation's rows an earlier
    // version left there go first: a connection made again would read them as its result.
    q.setSql(QStringLiteral("delete from tmp_book_find_list where client_key = :client_key"));
    q.bind(QStringLiteral("client_key"), clientKey);
    q.exec();
    q.execSql(QStringLiteral("create temporary table tmp_book_find_list (like tmp_book_find_list)"));
}

// Past this size the table is emptied whole when it holds no other rows: a delete leaves dead
// rows, which nothing vacuums in a session's table, so it would only grow. Below it a delete is
// cheaper than a truncate's new file.
const qint64 kTruncateBytes = 512 * 1024;

// The previous rows of the library and workstation removed, undone with the unit of work.
// Beside the rows of another library (a session after a second login), the table is written
// anew with those alone once it is more than twice their size.
void removePreviousRows(db::Query& q, const QString& clientKey) {
    q.setSql(
        QStringLiteral("select count(*) as others, coalesce(sum(pg_column_size(t.*)), 0) as kept,"
                       "       pg_relation_size('pg_temp.tmp_book_find_list') as bytes"
                       "  from pg_temp.tmp_book_find_list t where lib_id <> :lib_id or client_key <> :client_key"));
    q.bind(QStringLiteral("lib_id"), pstrLibCode);
    q.bind(QStringLiteral("client_key"), clientKey);
    q.open();
    const int others = q.i32(QStringLiteral("others"));
    const qint64 kept = q.i64(QStringLiteral("kept")), bytes = q.i64(QStringLiteral("bytes"));
    q.close();
    if (others == 0 && bytes > kTruncateBytes) {
        q.execSql(QStringLiteral("truncate pg_temp.tmp_book_find_list"));
        return;
    }
    q.setSql(
        QStringLiteral("delete from pg_temp.tmp_book_find_list where lib_id = :lib_id and client_key = :client_key"));
    q.bind(QStringLiteral("lib_id"), pstrLibCode);
    q.bind(QStringLiteral("client_key"), clientKey);
    q.exec();
    if (others > 0 && bytes > kTruncateBytes + 2 * kept)
        q.execSql(
            QStringLiteral("create temporary table tmp_book_find_kept as select * from pg_temp.tmp_book_find_list;"
                           " truncate pg_temp.tmp_book_find_list;"
                           " insert into pg_temp.tmp_book_find_list select * from pg_temp.tmp_book_find_kept;"
                           " drop table pg_temp.tmp_book_find_kept"));
}

}  // namespace

void cpFillBookFindList(const TBookFindCond& cond, const QString& clientKey) {
    const bool own = !pconMain->inTransaction();
    TWorkUnit work(*pconMain);
    db::Query q(*pconMain);
    prepareSessionTable(q, own, clientKey);
    removePreviousRows(q, clientKey);
    db::Query ins(*pconMain);
    ins.setSql(cfBookFindFillSql(cond.sql));
    ins.bind(QStringLiteral("lib_id"), pstrLibCode);
    ins.bind(QStringLiteral("client_key"), clientKey);
    ins.bind(cond.params);
    ins.exec();
    work.commit();
}

int cfCountBookFindList(const QString& clientKey) {
    return cfGetSqlValue(QString(),
                         QStringLiteral("select count(*) from tmp_book_find_list"
                                        " where lib_id = :lib_id and client_key = :client_key"),
                         {{QStringLiteral("lib_id"), pstrLibCode}, {QStringLiteral("client_key"), clientKey}})
        .toInt();
}

bool fFindBookAndInsertTmpTable(QWidget* form, const TBookFindCond& cond) {
    try {
        cpFillBookFindList(cond);
        return true;
    } catch (const std::exception& e) {
        cpShowSearchFailure(form, e);
        return false;
    }
}

int fCheckTmpBookFindListCount(QWidget* form) {
    try {
        return cfCountBookFindList();
    } catch (const std::exception& e) {
        cpShowSearchFailure(form, e);
        return -1;
    }
}

}  // namespace bokla
