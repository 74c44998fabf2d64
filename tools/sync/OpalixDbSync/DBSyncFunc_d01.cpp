/*
 * Sends the library's loans to the online catalogue service as comma-separated lines and tells it
 * which earlier ids are gone. The pass first has the removals accepted by comparing
 * tmp_sync_rental, the id list of an earlier pass, with the valid rows of rental, then sends rows
 * whose sync_flg is 1 in batches, and last rebuilds the id list. The flag in rental and the id
 * list are the state carried from one run to the next. pResetD01 sets the flags again so that a
 * later pass sends the loans anew.
 */
#include "tools/sync/OpalixDbSync/DBSyncFunc_d01.h"

#include <QStringList>
#include <array>
#include <memory>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "shell/VersionUp.h"
#include "tools/sync/OpalixDbSync/DBSyncFunc.h"

namespace bokla::dbsync {

namespace {
const QString kWord = QStringLiteral("d01");

// Builds one loan as 19 values joined by commas and ended by a line feed. The values carry no
// names, so only their position identifies them: adding, dropping or moving one shifts all that
// follow.
QString loanLine(const db::Query& q) {
    // The stored time has no seconds, so ":00" is added; with both fallbacks taken the value is
    // "1799/01/01 00:00:00".
    const QString rental = cfFieldDate(q, QStringLiteral("rental_date"), QStringLiteral("1799/01/01")) +
                           QLatin1Char(' ') + cfFieldStr(q, QStringLiteral("rental_time"), QStringLiteral("00:00")) +
                           QStringLiteral(":00");
    const QString due =
        cfFieldDate(q, QStringLiteral("term_date"), QStringLiteral("1799/01/01")) + QStringLiteral(" 00:00:00");
    // With an empty fallback, one test covers both a missing kind and one stored as empty text.
    QString kind = cfFieldStr(q, QStringLiteral("kind"), QString());
    if (kind.isEmpty()) kind = QStringLiteral("1");
    // The id goes out twice, first and twelfth, and the due date fills two neighbouring places.
    // The sum_flg value is inverted: 1 is sent as "0", while null or any other number is sent as
    // "1".
    const QStringList v = {
        cfEscapeValue(q.str(QStringLiteral("id"))),
        QStringLiteral("0"),
        cfEscapeValue(q.str(QStringLiteral("user_id"))),
        cfEscapeValue(q.str(QStringLiteral("accn"))),
        cfEscapeValue(q.str(QStringLiteral("jpno"))),
        cfEscapeValue(kind),
        cfEscapeValue(cfFieldStr(q, QStringLiteral("ren_id"), QStringLiteral("-1"))),
        cfEscapeValue(rental),
        cfEscapeValue(due),
        cfEscapeValue(due),
        cfEscapeValue(cfFieldStr(q, QStringLiteral("l_ren_id"), QStringLiteral("-1"))),
        cfEscapeValue(q.str(QStringLiteral("id"))),
        cfEscapeValue(cfFieldInt(q, QStringLiteral("extend_cnt"), QStringLiteral("0"))),
        cfEscapeValue(cfFieldStr(q, QStringLiteral("u_grade_id"), QStringLiteral("-1"))),
        cfEscapeValue(cfFieldStr(q, QStringLiteral("u_class_id"), QStringLiteral("-1"))),
        cfEscapeValue(cfFieldStr(q, QStringLiteral("u_sex"), QStringLiteral("-1"))),
        q.value(QStringLiteral("sum_flg")).toInt() == 1 && !q.isNull(QStringLiteral("sum_flg")) ? QStringLiteral("0")
                                                                                                : QStringLiteral("1"),
        cfFieldDateTime(q, QStringLiteral("instime"), QStringLiteral("1799/01/01 00:00:00")),
        cfFieldDateTime(q, QStringLiteral("updtime"), QStringLiteral("1799/01/01 00:00:00")),
    };
    return v.join(QLatin1Char(',')) + QLatin1Char('\n');
}
}  // namespace

// Moves updtime along with the flag, so a batch read before the reset no longer matches its rows
// and cannot clear the new flag.
void pResetD01() {
    cpResetFlags(
        cfHasIllFlag()
            ? QStringLiteral("update rental r set sync_flg = 1, updtime = current_timestamp"
                             " where r.lib_id = :lib and r.valid_flg = 1 and exists (select 1 from book_local b"
                             "   where b.lib_id = r.lib_id and b.accn = r.accn and coalesce(b.ill_flg, 0) <> 2)")
            : QStringLiteral("update rental set sync_flg = 1, updtime = current_timestamp"
                             " where lib_id = :lib and valid_flg = 1"));
}

void pSyncD01() {
    if (fIsSyncOff()) return;
    // Read once, so that the pending check, the fetch and the rebuild of the id list follow the
    // same rule on borrowed copies.
    const bool ill = cfHasIllFlag();
    // A loan of a copy borrowed from another school is not the library's to send.
    const QString notBorrowed =
        ill ? QStringLiteral(" and not exists (select 1 from book_local b where b.lib_id = r.lib_id"
                             " and b.accn = r.accn and b.ill_flg = 2)")
            : QString();
    // Work exists when a listed id has no valid loan left or a valid loan is flagged. The flagged
    // part leaves out borrowed copies as the fetch does; otherwise such a loan would start a pass
    // on every run with nothing to send.
    if (!cfPassPending(
            kWord, QStringLiteral("select exists (select 1 from tmp_sync_rental t where not exists"
                                  "   (select 1 from rental r where r.lib_id = t.lib_id and r.id = t.id"
                                  "     and r.valid_flg = 1))"
                                  "    or exists (select 1 from rental r where r.sync_flg = 1 and r.valid_flg = 1%1)")
                       .arg(notBorrowed)))
        return;
    if (!cfSyncAuth(kWord)) return;
    // valid_flg is tested in the join, not in a where clause: a loan that is gone or no longer
    // valid then keeps its row with a null "live", which is what marks its id for removal.
    const bool complete = cfKeyListPhase(
        kWord, QStringLiteral("D01C"),
        cfKeyPages(QStringLiteral("select t.lib_id, t.id, r.id as live from tmp_sync_rental t"
                                  "  left join rental r on r.lib_id = t.lib_id and r.id = t.id and r.valid_flg = 1"
                                  " %1 order by t.id, t.lib_id limit :page"),
                   {QStringLiteral("id"), QStringLiteral("lib_id")}, QStringLiteral("id")),
        [](const TKeyRange& r) {
            // Both bounds are exclusive, so the range 10,14 deletes ids 11 to 13. They are bound
            // as numbers because as text "9" would sort after "10".
            auto q = cfMkQuery();
            q->setSql(r.after ? QStringLiteral("delete from tmp_sync_rental where id > :low")
                              : QStringLiteral("delete from tmp_sync_rental where id > :low and id < :high"));
            q->bind(QStringLiteral("low"), r.low.toLongLong());
            if (!r.after) q->bind(QStringLiteral("high"), r.high.toLongLong());
            q->exec();
        });
    // The left joins keep a loan whose copy, title or user kind is not found; its columns are then
    // null and loanLine puts in the fallbacks. No offset is needed: accepted rows lose their flag
    // and drop out of the next fetch, while a refused batch is read again.
    const QString fetchSql =
        QStringLiteral(
            "select r.lib_id, r.id, r.user_id, r.accn, r.rental_date, r.rental_time, r.term_date, r.l_ren_id, r.extend_cnt,"
            "       r.u_grade_id, r.u_class_id, r.u_sex, r.instime, r.updtime, r.updtime::text as upd_text,"
            "       k.jpno, k.kind, b.ren_id, g.sum_flg"
            "  from rental r"
            "  left join book_local b on b.lib_id = r.lib_id and b.accn = r.accn"
            "  left join book k on k.book_id = b.book_id"
            "  left join m_kind_user1 g on g.lib_id = r.lib_id and g.id = r.u_kind_user1_id"
            " where r.sync_flg = 1 and r.valid_flg = 1%1"
            " order by r.id limit 500")
            .arg(ill ? QStringLiteral(" and coalesce(b.ill_flg, 0) <> 2") : QString());
    // With 1200 flagged loans, all accepted, the requests carry 500, 500 and 200 rows; the fourth
    // fetch is empty and leads to the end-of-data request.
    const int code = cfDataPhase(
        kWord, QStringLiteral("D01D"),
        [&fetchSql](TBatch& batch) {
            auto q = cfMkQuery();
            q->setSql(fetchSql);
            q->open();
            // Shared with batch.clear, which runs after this function has returned and still needs
            // the keys.
            auto sent = std::make_shared<TSentKeys>();
            for (; !q->eof(); q->next()) {
                batch.lines += loanLine(*q);
                sent->add(*q, QStringLiteral("id"));
                ++batch.rows;
            }
            batch.clear = [sent] {
                cpClearSent(QStringLiteral("rental"), QStringLiteral("id"), QStringLiteral("integer"), *sent);
            };
            return batch.rows > 0;
        },
        120);
    cpEndPass(kWord, code);
    if (!complete) return;  // the work table keeps the ids whose removal the service has not taken
    // Emptying and refilling share one transaction, so the list is not committed empty between the
    // two. The data phase's code is not consulted: loans the service refused stay flagged and are
    // sent by a later run.
    try {
        db::Connection& con = cfMainConnection();
        db::Transaction t(con);
        auto q = cfMkQuery();
        q->execSql(QStringLiteral("delete from tmp_sync_rental"));
        q->setSql(
            ill ? QStringLiteral("insert into tmp_sync_rental (lib_id, id) select r.lib_id, r.id from rental r"
                                 " where r.lib_id = :lib and r.valid_flg = 1 and exists (select 1 from book_local b"
                                 "   where b.lib_id = r.lib_id and b.accn = r.accn and coalesce(b.ill_flg, 0) <> 2)")
                : QStringLiteral("insert into tmp_sync_rental (lib_id, id) select lib_id, id from rental"));
        if (ill) q->bind(QStringLiteral("lib"), prSync.libId);
        q->exec();
        t.commit();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
}

}  // namespace bokla::dbsync
