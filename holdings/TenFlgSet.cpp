/*
 * Confirms and carries out the step that ends an inventory by marking unchecked copies as missing
 * and putting found ones back. The dialog changes no data: it only leaves its answer in mResult
 * and pintCheckFumei. The updates are in cfTenkenHumei, which works on the scope stored for the
 * library and does not look at the dialog's fields.
 */
#include "holdings/TenFlgSet.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "foundation/FuncTenken.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "holdings/BookCheck_Cond.h"

namespace bokla {

TfTenFlgSet::TfTenFlgSet(QWidget* parent) : TTenkenLoggedDialog(parent) {
    setObjectName(QStringLiteral("fTenFlgSet"));
    setWindowTitle(QStringLiteral("不明処理"));
    resize(420, 160);
    auto* label = new QLabel(QStringLiteral("<b>未点検の本を不明にします。</b>"), this);
    label->setGeometry(20, 20, 380, 30);
    auto* chk = new QCheckBox(QStringLiteral("点検された「不明」「紛失」の本を自動で在架に戻す"), this);
    chk->setObjectName(QStringLiteral("chkFumei"));
    chk->setGeometry(20, 60, 380, 24);
    chk->setChecked(true);
    chk->hide();  // putting found copies back is always done
    auto* run = new QPushButton(QStringLiteral("実行"), this);
    run->setObjectName(QStringLiteral("btTenSet"));
    run->setGeometry(200, 110, 90, 34);
    auto* close = new QPushButton(QStringLiteral("戻る"), this);
    close->setObjectName(QStringLiteral("btClose"));
    close->setGeometry(300, 110, 90, 34);
    connect(run, &QPushButton::clicked, this, [this] { btTenSetClick(); });
    connect(close, &QPushButton::clicked, this, [this] {
        mResult = false;
        reject();
    });
    pLogOpened();
}

void TfTenFlgSet::btTenSetClick() {
    // pintFumei has to be set before the click. Exactly 1000 copies pass without a question, 1001
    // ask first. "No" closes the dialog with a false result, while any answer other than yes or no
    // leaves it open.
    if (pintFumei > 1000) {
        const int answer = cfMsgBox2(this,
                                     QLocale(QLocale::English).toString(pintFumei) +
                                         QStringLiteral("冊が不明本になります。\r\n本当によろしいですか？"),
                                     QStringLiteral("I"), QString(), mtWarning, mbYesNo, QStringLiteral("No"));
        if (answer == mrNo) {
            mResult = false;
            reject();
            return;
        }
        if (answer != mrYes) return;
    }
    pintCheckFumei = 1;
    mResult = true;
    accept();
}

bool cfTenkenHumei(QWidget* owner) {
    const TTenkenScope scope = cfReadTenkenScope();
    const QString cond = cfTenkenScopeSql(scope);
    // Shared by both updates, which then split the copies by check_flg. The scope is put in
    // parentheses so that an "or" inside it cannot bypass the library and validity tests.
    const QString where =
        QStringLiteral(
            " where lib_id = :lib and COALESCE(ill_flg, 0) <> 2 and valid_flg = 1 and nullif(loss_id, '') is null") +
        (cond.isEmpty() ? QString() : QStringLiteral(" and (") + cond + QStringLiteral(")"));
    QueryPtr q = cfMkQuery(false);
    try {
        db::Transaction tx(q->connection());
        // Two workstations never run it at once for one library; a second run of the same
        // inventory does not count the copies again.
        q->setSql(QStringLiteral("select pg_advisory_xact_lock(hashtext('tenken_humei:' || :lib))"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->open();
        q->setSql(QStringLiteral("insert into tenken_humei (lib_id, run_date) values (:lib, current_date)"
                                 " on conflict (lib_id) do nothing"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        // The insert affects a row only if the library has none in tenken_humei yet. A later run
        // hits the conflict, gets 0 and leaves loss_cnt alone. The lock taken above is held until
        // the transaction ends.
        const bool firstRun = q->exec() > 0;
        auto run = [&](const QString& sql) {
            q->setSql(sql);
            q->bind(QStringLiteral("lib"), pstrLibCode);
            cpBindTenkenScope(*q, scope);
            q->exec();
        };
        // Copies not checked. The right-hand sides of an SQL update see the old row, so every case
        // tests unknown_flg as it was before this statement. A copy already missing keeps its
        // flag, its unknown_date and its sync_flg, but still gets a new cond_date and, on the
        // first run, a higher loss_cnt.
        run(QStringLiteral(
                "update book_local set cond_date = current_date,"
                " unknown_date = case when COALESCE(unknown_flg, 0) = 0 then current_date else unknown_date end,"
                " sync_flg = case when COALESCE(unknown_flg, 0) = 0 then 1 else sync_flg end,"
                " unknown_flg = case when COALESCE(unknown_flg, 0) = 0 then 2 else unknown_flg end,") +
            (firstRun ? QStringLiteral(" loss_cnt = COALESCE(loss_cnt, 0) + 1,") : QString()) +
            QStringLiteral(" updtime = now()") + where + QStringLiteral(" and COALESCE(check_flg, 0) <> 1"));
        // Copies that were checked. Lost and missing are undone separately: a copy that was only
        // lost keeps its loss_cnt, and one that was only missing keeps its lost_date. sync_flg is
        // raised only where one of the two states is really cleared. A copy with neither state
        // just gets new cond_date and updtime values.
        run(QStringLiteral("update book_local set cond_date = current_date,"
                           " lost_date = case when lost_id > 0 then null else lost_date end,"
                           " unknown_user_id = case when lost_id > 0 then null else unknown_user_id end,"
                           " loss_cnt = case when unknown_flg > 0 then null else loss_cnt end,"
                           " unknown_date = case when unknown_flg > 0 then null else unknown_date end,"
                           " sync_flg = case when lost_id > 0 or unknown_flg > 0 then 1 else sync_flg end,"
                           " lost_id = case when lost_id > 0 then 0 else lost_id end,"
                           " unknown_flg = case when unknown_flg > 0 then 0 else unknown_flg end,"
                           " updtime = now()") +
            where + QStringLiteral(" and check_flg = 1"));
        tx.commit();
        return true;
    } catch (const std::exception& e) {
        cpErrorBox(owner, e);
        return false;
    }
}

}  // namespace bokla
