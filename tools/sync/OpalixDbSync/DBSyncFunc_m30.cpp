/*
 * Sends the library's copies, each with the data of its book, to the catalogue service. pSyncM30
 * first pages through tmp_sync_book_local, the list of copies the service knows, to report those
 * no longer live, then rebuilds that table, then sends the flagged copies batch by batch.
 * cfBuildHoldingBatch makes one batch: it reads the copies, fetches the child rows of their books
 * in three queries and joins both into lines. The steps share liveCondition, so they agree on
 * which copies count.
 */
#include "tools/sync/OpalixDbSync/DBSyncFunc_m30.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/TextConv.h"
#include "shell/VersionUp.h"
#include "tools/sync/OpalixDbSync/DBSyncFunc.h"

namespace bokla::dbsync {

namespace {
const QString kWord = QStringLiteral("m30");
// The book key given to a copy that has no book row, or whose book has an empty jpno.
const QString kNoBook = QStringLiteral("ZZ9999");

// The test for a copy that belongs in the online catalogue. The reset, the pending check, the key
// list, the table rebuild and the batch query must all use it, or one step could send a copy that
// another reports as removed. A null ill_flg counts as 0 and passes; with ill false the column is
// not named at all.
QString liveCondition(const QString& alias, bool ill) {
    return alias + QStringLiteral(".valid_flg = 1") +
           (ill ? QStringLiteral(" and coalesce(") + alias + QStringLiteral(".ill_flg, 0) <> 2") : QString());
}

// Columns of book in the order their values stand in the m23_book line. bookSelect and bookLine
// both walk these lists, so a name added here changes query and line together.
const char* const kBookTexts[] = {"isbn13",         "title1",        "title1_yomi", "title1_yomi2", "sub_title",
                                  "sub_title_yomi", "serise",        "serise_yomi", "serise2",      "serise2_yomi",
                                  "servol2",        "servol2_yomi",  "naiyou",      "naiyou_yomi",  "keyword",
                                  "keyword_yomi",   "titledefault",  "chuki",       "publica",      "publica_yomi",
                                  "hanbaisya",      "hanbaisya_yomi"};
const char* const kBookTexts2[] = {"page", "size", "vol_mark", "han", "class_mark", "price", "n_title", "n_title_yomi"};

// The bk_ prefix keeps the book's class_mark, price, pubyear and vol_mark apart from the copy's
// columns of the same names, since values are read by name.
QString bookSelect() {
    QString s;
    for (const char* c : kBookTexts) s += QStringLiteral(", k.%1 as bk_%1").arg(QLatin1String(c));
    for (const char* c : kBookTexts2) s += QStringLiteral(", k.%1 as bk_%1").arg(QLatin1String(c));
    return s +
           QStringLiteral(", k.pubyear as bk_pubyear, k.real_page as bk_real_page, k.kind_book_id as bk_kind_book_id");
}

QString num(const db::Query& q, const char* column, const QString& fallback) {
    return cfFieldInt(q, QLatin1String(column), fallback);
}

QString date(const db::Query& q, const char* column) {
    return QLatin1Char('\'') + cfFieldDate(q, QLatin1String(column), QStringLiteral("1799/01/01")) + QLatin1Char('\'');
}

// The tests run from weakest to strongest and a later hit overwrites an earlier one, so their
// order is the precedence. A copy on loan and set aside goes 32, 33, 34 and ends as 34; one with a
// loss_id ends as 42 whatever else holds.
int statusCode(const db::Query& q) {
    int code = 32;
    if (q.value(QStringLiteral("on_loan")).toBool()) code = 33;
    if (q.value(QStringLiteral("set_aside")).toBool()) code = 34;
    if (q.value(QStringLiteral("unknown_flg")).toInt() >= 1) code = 35;
    if (q.value(QStringLiteral("lost_id")).toInt() >= 1) code = 41;
    if (!q.isNull(QStringLiteral("loss_id"))) code = 42;
    return code;
}

// The list carries values without column names, so their order is part of the format. The line is
// filed under the accn, while key links the copy to its book line.
QString collectionLine(const db::Query& q, const QString& key) {
    const QString t = QStringLiteral("'");
    const bool unknown = q.value(QStringLiteral("unknown_flg")).toInt() >= 1;
    const bool lost = q.value(QStringLiteral("lost_id")).toInt() >= 1;
    const bool withdrawn = !q.isNull(QStringLiteral("loss_id"));
    // loss_id is read as text: a value of 3 is sent as 3, one that is no number as 1, and null as
    // -1.
    bool lossNumber = false;
    const int lossCode = q.str(QStringLiteral("loss_id")).trimmed().toInt(&lossNumber);
    // The subquery behind last_return sorts nulls first, so a copy with an open loan gives null
    // just as one never lent does, and both get 1799/01/01.
    const QString lastReturn =
        q.isNull(QStringLiteral("last_return")) ? QStringLiteral("'1799/01/01'") : date(q, "last_return");
    const QStringList v = {
        cfText(prSync.serviceId),
        cfText(q.str(QStringLiteral("accn"))),
        cfText(key),
        QStringLiteral("'0'"),
        t + num(q, "open_flg", QStringLiteral("-1")) + t,
        t + num(q, "ren_id", QStringLiteral("-1")) + t,
        QStringLiteral("'0'"),
        QStringLiteral("'0'"),
        num(q, "hon_possess_id", QStringLiteral("-1")),
        num(q, "hon_putplace_id", QStringLiteral("-1")),
        cfText(q.str(QStringLiteral("class_mark"))),
        date(q, "rece_date"),
        num(q, "estimate_id", QStringLiteral("-1")),
        num(q, "recept_id", QStringLiteral("-1")),
        num(q, "present_id", QStringLiteral("-1")),
        num(q, "price", QStringLiteral("-1")),
        cfText(q.str(QStringLiteral("old_accn"))),
        cfText(q.str(QStringLiteral("pubyear"))),
        QStringLiteral("''"),
        cfText(q.str(QStringLiteral("betu_mark"))),
        t + cfHiraToKana(cfEscapeValue(q.str(QStringLiteral("auth_mark")))) + t,
        t + cfHiraToKana(cfEscapeValue(q.str(QStringLiteral("lib_mark")))) + t,
        cfText(q.str(QStringLiteral("vol_mark"))),
        QStringLiteral("1"),
        QStringLiteral("0"),
        cfText(q.str(QStringLiteral("note"))),
        QString::number(statusCode(q)),
        QStringLiteral("0"),
        QStringLiteral("0"),
        num(q, "unknown_flg", QStringLiteral("0")),
        unknown ? date(q, "unknown_date") : QStringLiteral("NULL"),
        lost ? date(q, "lost_date") : QStringLiteral("NULL"),
        cfText(q.str(QStringLiteral("unknown_user_id"))),
        withdrawn ? QString::number(lossNumber ? lossCode : 1) : QStringLiteral("-1"),
        withdrawn ? date(q, "loss_date") : QStringLiteral("'1799/01/01'"),
        QStringLiteral("-1"),
        QStringLiteral("-1"),
        QStringLiteral("'1799/01/01'"),
        lastReturn,
        QStringLiteral("'2100/01/01'"),
        cfText(q.str(QStringLiteral("askmarc_str"))),
    };
    return cfRecordLine(QStringLiteral("m30_collection"), cfEscapeValue(q.str(QStringLiteral("accn"))), v);
}

QString bookLine(const db::Query& q, const QString& key) {
    QStringList v = {cfText(key)};
    for (const char* c : kBookTexts) v << cfText(q.str(QStringLiteral("bk_") + QLatin1String(c)));
    v << cfText(cfFieldDate(q, QStringLiteral("bk_pubyear"), QString()));
    for (const char* c : kBookTexts2) v << cfText(q.str(QStringLiteral("bk_") + QLatin1String(c)));
    v << cfFieldInt(q, QStringLiteral("bk_real_page"), QStringLiteral("0"))
      << cfFieldInt(q, QStringLiteral("bk_kind_book_id"), QStringLiteral("0"));
    // The first two characters of the class mark go as separate values: 913.6 gives 9 and 1.
    const QString cls = q.str(QStringLiteral("bk_class_mark")).toUpper();
    v << cfText(cls.left(1)) << cfText(cls.mid(1, 1));
    // One repaired date feeds the last two values. If the repair gives nothing, both are NULL; if
    // its first four characters are no number, only the year is NULL. A repaired 1998/04/01 gives
    // 1998 and the quoted date.
    const QString repaired = cfRepairDate(q.str(QStringLiteral("bk_pubyear")).toLower(), QString());
    bool four = false;
    const int year = repaired.left(4).toInt(&four);
    v << (repaired.isEmpty() || !four ? QStringLiteral("NULL") : QString::number(year))
      << (repaired.isEmpty() ? QStringLiteral("NULL") : cfText(repaired));
    return cfRecordLine(QStringLiteral("m23_book"), cfEscapeValue(key), v);
}

// The child rows of the batch's records in seq order, one list of value lists per record.
using TChildRows = QHash<int, QList<QStringList>>;

// Runs one query for the whole batch instead of one per book and groups the rows by book_id, which
// the SQL must therefore select. With no ids it returns an empty hash without a query.
TChildRows childRows(const QString& sql, const QStringList& ids,
                     const std::function<QStringList(const db::Query&, int)>& row) {
    TChildRows out;
    if (ids.isEmpty()) return out;
    auto q = cfMkQuery();
    q->setSql(sql);
    q->bind(QStringLiteral("ids"), cfTextArrayLiteral(ids));
    q->open();
    while (!q->eof()) {
        const int id = q->i32(QStringLiteral("book_id"));
        QList<QStringList>& list = out[id];
        // The number handed to row is the list's size before the append plus one, so it counts
        // without gaps within a book: seq 2, 5, 9 become 1, 2, 3.
        list.append(row(*q, int(list.size()) + 1));
        q->next();
    }
    return out;
}

// The clear line for the key must stay ahead of the record lines of the same key. A book without
// child rows still gets one record line, made from empty.
QString childGroup(const QString& kind, const QString& key, const QList<QStringList>& rows, const QStringList& empty) {
    QString s = cfClearLine(kind, cfEscapeValue(key));
    const QString k = cfEscapeValue(key);
    if (rows.isEmpty()) return s + cfRecordLine(kind, k, QStringList{cfText(key)} + empty);
    for (const QStringList& r : rows) s += cfRecordLine(kind, k, QStringList{cfText(key)} + r);
    return s;
}
}  // namespace

// Appends the lines of up to limit flagged live copies to batch and notes their keys. Returns
// false, with batch untouched, when no copy is flagged. It changes no flags itself: until the
// caller clears those of the keys in sent, another call reads the same copies again.
bool cfBuildHoldingBatch(THoldingBatch& batch, int limit) {
    const bool ill = cfHasIllFlag();
    auto q = cfMkQuery();
    // The left join keeps copies whose book row is missing. A null bk_id marks them, since
    // b.book_id may hold a number all the same.
    q->setSql(
        QStringLiteral(
            "select b.lib_id, b.accn, b.updtime::text as upd_text, b.book_id, b.open_flg, b.ren_id,"
            "       b.hon_possess_id, b.hon_putplace_id, b.class_mark, b.rece_date, b.estimate_id, b.recept_id,"
            "       b.present_id, b.price, b.old_accn, b.pubyear, b.betu_mark, b.auth_mark, b.lib_mark, b.vol_mark,"
            "       b.note, b.unknown_flg, b.unknown_date, b.lost_id, b.lost_date, b.unknown_user_id, b.loss_id,"
            "       b.loss_date, b.askmarc_str, k.book_id as bk_id, k.jpno as bk_jpno%1,"
            "       (select r.return_date from rental r where r.lib_id = b.lib_id and r.accn = b.accn"
            "         order by r.return_date desc nulls first limit 1) as last_return,"
            "       exists (select 1 from rental r where r.lib_id = b.lib_id and r.accn = b.accn"
            "                 and r.return_date is null and r.valid_flg = 1) as on_loan,"
            "       exists (select 1 from reserve v where v.lib_id = b.lib_id and v.put_accn = b.accn) as set_aside"
            "  from book_local b left join book k on k.book_id = b.book_id"
            " where b.sync_flg = 1 and %2"
            " order by b.lib_id, b.accn limit :limit")
            .arg(bookSelect(), liveCondition(QStringLiteral("b"), ill)));
    q->bind(QStringLiteral("limit"), limit);
    q->open();
    if (q->eof()) return false;
    QStringList ids;
    for (; !q->eof(); q->next())
        if (!q->isNull(QStringLiteral("bk_id"))) ids << q->str(QStringLiteral("bk_id"));
    ids.removeDuplicates();
    const TChildRows keywords = childRows(
        QStringLiteral("select book_id, keyword, keyword_yomi, keyword_yomi_key from book_keyword"
                       " where book_id = any(cast(:ids as integer[])) order by book_id, seq"),
        ids, [](const db::Query& r, int) {
            return QStringList{cfText(r.str(QStringLiteral("keyword"))), cfText(r.str(QStringLiteral("keyword_yomi"))),
                               QLatin1Char('\'') + cfReadingKey(r.str(QStringLiteral("keyword_yomi_key"))) +
                                   QLatin1Char('\''),
                               QStringLiteral("1")};
        });
    const TChildRows writers = childRows(
        QStringLiteral("select book_id, writer_name, writer_namey, writerdiv_id, writer_namey_key from book_writer"
                       " where book_id = any(cast(:ids as integer[])) order by book_id, seq"),
        ids, [](const db::Query& r, int n) {
            return QStringList{QString::number(n), cfText(r.str(QStringLiteral("writer_name"))),
                               cfText(r.str(QStringLiteral("writer_namey"))),
                               cfFieldInt(r, QStringLiteral("writerdiv_id"), QStringLiteral("0")),
                               QLatin1Char('\'') + cfReadingKey(r.str(QStringLiteral("writer_namey_key"))) +
                                   QLatin1Char('\'')};
        });
    const TChildRows items = childRows(
        QStringLiteral(
            "select book_id, title, title_yomi, sub_title, sub_title_yomi, writer_name, writer_namey, writerdiv_id"
            "  from book_item where book_id = any(cast(:ids as integer[])) order by book_id, seq"),
        ids, [](const db::Query& r, int n) {
            QStringList v{QString::number(n)};
            for (const char* c : {"title", "title_yomi", "sub_title", "sub_title_yomi", "writer_name", "writer_namey"})
                v << cfText(r.str(QLatin1String(c)));
            v << cfFieldInt(r, QStringLiteral("writerdiv_id"), QStringLiteral("0"));
            for (const char* c : {"title_yomi", "sub_title_yomi", "writer_namey"})
                v << QLatin1Char('\'') + cfReadingKey(r.str(QLatin1String(c))) + QLatin1Char('\'');
            return v;
        });
    // The rows for books without children must match the lambdas above in length and order: noItem
    // has 1, six empty texts, 0 and three empty keys, 11 values like an item row.
    const QStringList noKeyword = {QStringLiteral("''"), QStringLiteral("''"), QStringLiteral("''"),
                                   QStringLiteral("1")};
    const QStringList noWriter = {QStringLiteral("1"), QStringLiteral("''"), QStringLiteral("''"), QStringLiteral("0"),
                                  QStringLiteral("''")};
    QStringList noItem = {QStringLiteral("1")};
    for (int i = 0; i < 6; ++i) noItem << QStringLiteral("''");
    noItem << QStringLiteral("0") << QStringLiteral("''") << QStringLiteral("''") << QStringLiteral("''");
    // Gathering the ids left the query at its end, so it is rewound for this second walk.
    for (q->first(); !q->eof(); q->next()) {
        QString key = q->str(QStringLiteral("bk_jpno"));
        if (q->isNull(QStringLiteral("bk_id")) || key.isEmpty()) key = kNoBook;
        const int id = q->i32(QStringLiteral("bk_id"));
        // Without a book row, id must not be looked up, so the blank rows are used. Book and child
        // lines are built per copy: two copies of one book carry them twice.
        const bool book = !q->isNull(QStringLiteral("bk_id"));
        batch.lines += collectionLine(*q, key);
        batch.lines += bookLine(*q, key);
        batch.lines +=
            childGroup(QStringLiteral("m20_keyword"), key, book ? keywords.value(id) : QList<QStringList>(), noKeyword);
        batch.lines += childGroup(QStringLiteral("m24_bookwriter"), key,
                                  book ? writers.value(id) : QList<QStringList>(), noWriter);
        batch.lines +=
            childGroup(QStringLiteral("m27_item"), key, book ? items.value(id) : QList<QStringList>(), noItem);
        batch.sent.add(*q, QStringLiteral("accn"));
    }
    return true;
}

void pResetM30() {
    cpResetFlags(
        QStringLiteral("update book_local b set sync_flg = 1, updtime = current_timestamp where b.lib_id = :lib and ") +
        liveCondition(QStringLiteral("b"), cfHasIllFlag()));
}

// The pending check comes before cfSyncAuth, so a run with nothing to do ends there. The data
// phase runs even if the key list phase did not complete; only the table rebuild depends on that.
void pSyncM30() {
    if (fIsSyncOff()) return;
    const bool ill = cfHasIllFlag();
    // Work is waiting if a copy in the work table is no longer live, or if a live copy is flagged.
    // The first test is needed for copies deleted from book_local, which have no row left to carry
    // a flag.
    if (!cfPassPending(kWord,
                       QStringLiteral("select exists (select 1 from tmp_sync_book_local t where not exists"
                                      "   (select 1 from book_local b where b.lib_id = t.lib_id and b.accn = t.accn"
                                      "     and %1))"
                                      "    or exists (select 1 from book_local b where b.sync_flg = 1 and %1)")
                           .arg(liveCondition(QStringLiteral("b"), ill))))
        return;
    if (!cfSyncAuth(kWord)) return;
    // The live test stands in the join, not in a where clause, so a copy that is gone or no longer
    // live keeps its row, with live null. The mark %1 is replaced by itself to leave it in the
    // text for cfKeyPages.
    const bool complete = cfKeyListPhase(
        kWord, QStringLiteral("M30C"),
        cfKeyPages(QStringLiteral("select t.lib_id, t.accn, b.accn as live from tmp_sync_book_local t"
                                  "  left join book_local b on b.lib_id = t.lib_id and b.accn = t.accn and %2"
                                  " %1 order by t.lib_id, t.accn limit :page")
                       .arg(QStringLiteral("%1"), liveCondition(QStringLiteral("b"), ill)),
                   {QStringLiteral("lib_id"), QStringLiteral("accn")}, QStringLiteral("accn")),
        [](const TKeyRange& r) {
            auto q = cfMkQuery();
            q->setSql(r.after ? QStringLiteral("delete from tmp_sync_book_local where accn > :low")
                              : QStringLiteral("delete from tmp_sync_book_local where accn > :low and accn < :high"));
            q->bind(QStringLiteral("low"), r.low);
            if (!r.after) q->bind(QStringLiteral("high"), r.high);
            q->exec();
        });
    if (complete) {
        // The work table becomes the copies the service will know after this run.
        try {
            // Truncate and insert share one transaction, so a failure leaves the old list in place
            // instead of an empty one. It is logged, and the data phase still runs.
            db::Connection& con = cfMainConnection();
            db::Transaction t(con);
            auto q = cfMkQuery();
            q->execSql(QStringLiteral("truncate table tmp_sync_book_local"));
            q->execSql(QStringLiteral(
                           "insert into tmp_sync_book_local (lib_id, accn) select b.lib_id, b.accn from book_local b"
                           " where ") +
                       liveCondition(QStringLiteral("b"), ill));
            t.commit();
        } catch (const std::exception& e) {
            cpSetSysErrLog(nullptr, e);
        }
    }
    const int code = cfDataPhase(
        kWord, QStringLiteral("M30D"),
        [](TBatch& batch) {
            // Shared ownership keeps the keys alive for the clear function after this lambda has
            // returned.
            auto h = std::make_shared<THoldingBatch>();
            if (!cfBuildHoldingBatch(*h)) return false;
            batch.lines = h->lines;
            batch.rows = int(h->sent.keys.size());
            // Only the rows sent, unchanged since they were read, lose their flag.
            batch.clear = [h] {
                cpClearSent(QStringLiteral("book_local"), QStringLiteral("accn"), QStringLiteral("text"), h->sent);
            };
            return true;
        },
        120);
    cpEndPass(kWord, code);
}

}  // namespace bokla::dbsync
