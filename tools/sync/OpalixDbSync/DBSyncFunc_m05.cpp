/*
 * Sends flagged valid rows of m_possess to the catalogue service and takes their flag away
 * afterwards. pSyncM05 leaves early if sync is off, nothing is pending or cfSyncAuth fails;
 * otherwise cfDataPhase gets a lambda that fills one batch with lines, a row count and a clear
 * function. pResetM05 flags all valid places of a library again, so that a later pass sends them
 * in full.
 */
#include "tools/sync/OpalixDbSync/DBSyncFunc_m05.h"

#include <QStringList>
#include <array>
#include <memory>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "tools/sync/OpalixDbSync/DBSyncFunc.h"

namespace bokla::dbsync {

namespace {
const QString kWord = QStringLiteral("m05");
}

void pResetM05() {
    cpResetFlags(QStringLiteral("update m_possess set sync_flg = 1, updtime = current_timestamp"
                                " where lib_id = :lib and valid_flg = 1"));
}

void pSyncM05() {
    if (fIsSyncOff()) return;
    if (!cfPassPending(kWord, QStringLiteral("SELECT COUNT(id) AS CNT FROM m_possess WHERE sync_flg = 1"
                                             " AND COALESCE(valid_flg,0) = 1")))
        return;
    if (!cfSyncAuth(kWord)) return;
    const int code = cfDataPhase(
        kWord, QStringLiteral("M05D"),
        [](TBatch& batch) {
            auto q = cfMkQuery();
            // Picks rows by their flag alone, without an offset: a row whose flag stays set is
            // read again next time.
            q->openSql(QStringLiteral("SELECT lib_id, id, kind_name, updtime::text AS upd_text FROM m_possess"
                                      " WHERE COALESCE(sync_flg,0) = 1 AND COALESCE(valid_flg,0) = 1"
                                      " ORDER BY lib_id, id LIMIT 500"));
            auto sent = std::make_shared<TSentKeys>();
            for (; !q->eof(); q->next()) {
                const QString id = cfFieldInt(*q, QStringLiteral("id"), QStringLiteral("0"));
                batch.lines +=
                    cfRecordLine(QStringLiteral("m05_location"), id, {id, cfText(q->str(QStringLiteral("kind_name")))});
                sent->add(*q, QStringLiteral("id"));
                ++batch.rows;
            }
            // The shared pointer keeps the sent keys alive after the lambda has returned.
            batch.clear = [sent] {
                cpClearSent(QStringLiteral("m_possess"), QStringLiteral("id"), QStringLiteral("text"), *sent);
            };
            return batch.rows > 0;
        },
        15, true);
    cpEndPass(kWord, code);
}

}  // namespace bokla::dbsync
