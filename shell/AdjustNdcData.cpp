/*
 * Converts the full-width class marks of a listed installation to half width, first in book, then
 * in book_local. Three gates come first: the license_key column exists, the key read from
 * m_library is in the settings list, and smallint_4 of m_library_yobi is not yet 1. The changes
 * and that flag share one transaction, so a repair that fails halfway stays due. The progress
 * dialog is tied to a guard object, and the synchronisation setting is written after the commit.
 */
#include "shell/AdjustNdcData.h"

#include <QStringList>

#include "foundation/CallNumber.h"
#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/VersionUp.h"

namespace bokla {

namespace {
constexpr int kCodeCount = 37;

// Closes the progress dialog however the repair ends.
struct WaitGuard {
    explicit WaitGuard(QWidget* owner) {
        if (fWaitMes) fWaitMes->pStart(owner, QStringLiteral("NDCデータ調整中"), false);
    }
    ~WaitGuard() {
        if (fWaitMes) fWaitMes->pEnd();
    }
};
}  // namespace

// Blank entries are skipped, so the list can be shorter than the number of slots, and a gap in the
// numbering does not end the search.
QStringList cfNdcAdjustCodes() {
    QStringList codes;
    for (int i = 1; i <= kCodeCount; ++i) {
        const QString stored = cfIni_WR(QStringLiteral("NdcAdjust"), QStringLiteral("Code%1").arg(i), QString(), 1);
        if (!stored.isEmpty()) codes << cfDecodeLocal(stored);
    }
    return codes;
}

void cpAdjustNdcData(QWidget* owner) {
    auto q = cfMkQuery();
    // A database from before library codes has none to match.
    if (!cfCheckColumnExists(*q, QStringLiteral("m_library"), QStringLiteral("license_key"))) return;
    q->clearSql();
    q->openSql(QStringLiteral("select license_key from m_library "));
    if (q->eof()) return;
    const QString code = q->str(QStringLiteral("license_key")).toUpper();
    q->close();
    bool listed = false;
    for (const QString& c : cfNdcAdjustCodes())
        if (c.toUpper() == code) {
            listed = true;
            break;
        }
    // The test for an empty code keeps a library without a key out even if a stored entry decodes
    // to nothing.
    if (!listed || code.isEmpty()) return;

    q->openSql(QStringLiteral("select smallint_4 from m_library_yobi order by id"));
    // NULL counts as not yet done, like any value other than 1.
    if (!q->eof() && !q->isNull(QStringLiteral("smallint_4")) && q->i32(QStringLiteral("smallint_4")) == 1) return;
    q->close();

    // Declared before the transaction, so it is destroyed after it: the dialog stays up until the
    // transaction has ended, also when an exception leaves the function.
    WaitGuard wait(owner);
    db::Transaction tx(q->connection());
    auto u = cfMkQuery();
    q->openSql(QStringLiteral("select book_id,class_mark,marc_ndc from book "));
    u->setSql(
        QStringLiteral("update book set class_mark = :class_mark ,marc_ndc = :marc_ndc where book_id = :book_id"));
    for (; !q->eof(); q->next()) {
        // The empty literal in front keeps the bound string non-null even if the conversion
        // returns a null one.
        u->bind(QStringLiteral("class_mark"), QStringLiteral("") + cfZenToHank(q->str(QStringLiteral("class_mark"))));
        u->bind(QStringLiteral("marc_ndc"), QStringLiteral("") + cfZenToHank(q->str(QStringLiteral("marc_ndc"))));
        u->bind(QStringLiteral("book_id"), q->i32(QStringLiteral("book_id")));
        u->exec();
    }
    q->close();

    const bool askmarc =
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_askmarc"), QStringLiteral("1"), 1) == QLatin1String("1");
    const bool label =
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_label"), QStringLiteral("1"), 1) == QLatin1String("1");
    q->setSql(
        QStringLiteral("select accn,class_mark,auth_mark,vol_mark,rece_date,askmarc_str,label_str from book_local "
                       " where lib_id = :lib_id"));
    q->bind(QStringLiteral("lib_id"), pstrLibCode);
    q->open();
    // The copy is changed, so it goes to the online catalogue again; the accession number
    // is unique only within the library.
    u->setSql(QStringLiteral("update book_local set class_mark = :class_mark, askmarc_str = :askmarc_str, "
                             "label_str = :label_str, sync_flg = 1 where lib_id = :lib_id and accn = :accn"));
    for (; !q->eof(); q->next()) {
        const QString cls = q->str(QStringLiteral("class_mark"));
        const QString half = cfZenToHank(cls);
        // Copies without a mark or already in half width are left alone, so they are not flagged
        // for sending. "９１３" becomes "913" and goes on; "913" is skipped.
        if (cls.isEmpty() || half == cls) continue;
        const QString date = q->isNull(QStringLiteral("rece_date"))
                                 ? QString()
                                 : cfDateStr(q->value(QStringLiteral("rece_date")).toDate());
        const QString a = q->str(QStringLiteral("auth_mark"));
        const QString v = q->str(QStringLiteral("vol_mark"));
        u->bind(QStringLiteral("class_mark"), half);
        // With the setting off, the stored text is written back as a variant, so one statement
        // serves both cases and a NULL stays NULL.
        u->bind(QStringLiteral("askmarc_str"),
                askmarc ? QVariant(cfMakeAskMarc(half, a, v, date)) : q->value(QStringLiteral("askmarc_str")));
        u->bind(QStringLiteral("label_str"),
                label ? QVariant(cfMakeLabelMarc(half, a, v, date)) : q->value(QStringLiteral("label_str")));
        u->bind(QStringLiteral("lib_id"), pstrLibCode);
        u->bind(QStringLiteral("accn"), q->str(QStringLiteral("accn")));
        u->exec();
    }
    q->close();
    // Set inside the transaction, so the flag and the converted marks become visible together.
    u->execSql(QStringLiteral("update m_library_yobi set smallint_4 = 1"));
    tx.commit();
    // Written only after the commit, so a failed repair does not switch it on.
    cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Sync"), QStringLiteral("On"), 2);
}

}  // namespace bokla
