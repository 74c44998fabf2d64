/*
 * Keeps the loan limits in step with the groups of the library and leaves the mark for the
 * version-up notice. The group pass works on rows of m_use_limit and m_kind_user1, the column step
 * on the table's shape, and each does its changes in one transaction on pconMain, so a failure in
 * the middle leaves the table as it was. The marker is a plain file outside any transaction.
 */
#include "tools/migrate/MigrateUseLimit.h"

#include <QFile>

#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

void cpAdjustUseLimitGroups(const QString& libId) {
    db::Transaction t(*pconMain);
    auto add = cfMkQuery(false);
    // Only groups without a row are inserted, so limits already set are kept and a second run adds
    // nothing.
    add->setSql(QStringLiteral(
        "insert into m_use_limit (lib_id, kind_user_id, rental_date, rental_cnt, extend_cnt, extend_date,"
        " reserve_cnt, rental_date2, rental_cnt2, extend_cnt2, extend_date2, reserve_cnt2)"
        " select g.lib_id, g.id, 7, 2, 1, 7, 5, 1, 7, 1, 7, 1"
        "   from m_kind_user1 g"
        "  where g.lib_id = :lib"
        "    and not exists (select 1 from m_use_limit u where u.lib_id = g.lib_id and u.kind_user_id = g.id)"));
    add->bind(QStringLiteral("lib"), libId);
    add->exec();
    // The reverse check, inside the same transaction: a limits row whose group no longer exists in
    // that library goes.
    auto drop = cfMkQuery(false);
    drop->setSql(QStringLiteral(
        "delete from m_use_limit u"
        " where u.lib_id = :lib"
        "   and not exists (select 1 from m_kind_user1 g where g.lib_id = u.lib_id and g.id = u.kind_user_id)"));
    drop->bind(QStringLiteral("lib"), libId);
    drop->exec();
    t.commit();
}

bool cfAddSpRentalCntColumns() {
    auto has = cfMkQuery(false);
    has->setSql(QStringLiteral("select count(*) from information_schema.columns"
                               " where table_schema = current_schema() and table_name = 'm_use_limit'"
                               "   and column_name in ('sp_rental_cnt', 'sp_rental_cnt2')"));
    has->open();
    // With one column or none present the work goes on; "add column if not exists" then adds what
    // is lacking.
    if (has->value(0).toInt() == 2) return false;
    db::Transaction t(*pconMain);
    cpExecuteSQL(QStringLiteral("alter table m_use_limit add column if not exists sp_rental_cnt smallint"));
    cpExecuteSQL(QStringLiteral("alter table m_use_limit add column if not exists sp_rental_cnt2 smallint"));
    // Only nulls are filled, so counts already entered in an existing column stay.
    cpExecuteSQL(QStringLiteral("update m_use_limit set sp_rental_cnt = rental_cnt where sp_rental_cnt is null"));
    cpExecuteSQL(QStringLiteral("update m_use_limit set sp_rental_cnt2 = rental_cnt2 where sp_rental_cnt2 is null"));
    t.commit();
    return true;
}

void cpWriteVersionUpMarker() {
    // Opening with Truncate is enough to make the file empty; the destructor closes it.
    QFile f(GetPath() + QStringLiteral("versionupexec.txt"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("cannot write " + f.fileName()).toStdString());
}

}  // namespace bokla
