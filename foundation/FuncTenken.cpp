/*
 * Records one scanned copy of a stock check: a row in tenken for the scan and check_flg on the
 * copy in book_local. cfSetTenken first reads the earlier scan, the last row number and the copy,
 * and writes only after the copy has passed the scope test, all in one work unit. The scope is
 * turned into a condition by cfTenkenScopeSql and filled by cpBindTenkenScope, which must get the
 * same list in the same order.
 */
#include "foundation/FuncTenken.h"

#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/WorkUnit.h"

namespace bokla {

// "(place and shelf) or ..." over book_local's home columns, values as :tpN / :tsN.
QString cfTenkenScopeSql(const TTenkenScope& scope) {
    // The text "NULL" asks for an empty column, and an empty putplace_id for any shelf of the
    // place. An empty scope gives an empty string, which cfSetTenken takes as no limit.
    QStringList terms;
    for (int i = 0; i < scope.size(); ++i) {
        const TTenkenPlace& p = scope[i];
        QString t = p.possess_id == QLatin1String("NULL") ? QStringLiteral("hon_possess_id is null")
                                                          : QStringLiteral("hon_possess_id = :tp%1").arg(i);
        if (p.putplace_id == QLatin1String("NULL"))
            t += QStringLiteral(" and hon_putplace_id is null");
        else if (!p.putplace_id.isEmpty())
            t += QStringLiteral(" and hon_putplace_id = :ts%1").arg(i);
        terms << QStringLiteral("(") + t + QStringLiteral(")");
    }
    return terms.join(QStringLiteral(" or "));
}

void cpBindTenkenScope(db::Query& q, const TTenkenScope& scope) {
    for (int i = 0; i < scope.size(); ++i) {
        const QString tp = QStringLiteral("tp%1").arg(i), ts = QStringLiteral("ts%1").arg(i);
        // A place or shelf written as "is null", or a shelf left open, has no parameter in the
        // statement, so each name is checked before it is bound.
        if (q.hasParameter(tp)) q.bind(tp, scope[i].possess_id);
        if (q.hasParameter(ts)) q.bind(ts, scope[i].putplace_id);
    }
}

// Returns -1 when the copy exists but lies outside the scope, with nothing written; otherwise 0,
// also for a blank number or an unknown copy.
int cfSetTenken(db::Query& query, const QString& accn, bool renumber, const TTenkenScope& scope) {
    if (accn.trimmed().isEmpty()) return 0;
    db::Connection& conn = query.connection();
    auto q = [&conn, &accn](const QString& sql) {
        auto r = std::make_unique<db::Query>(conn);
        r->setSql(sql);
        // tenken grows by a row a scan inside the file's transaction: a plan kept from the first
        // scans (a sequential scan of a near-empty table) would read every row at every scan.
        if (sql.contains(QLatin1String("from tenken"))) r->planForValues();
        r->bind(QStringLiteral("lib"), pstrLibCode);
        if (r->hasParameter(QStringLiteral("accn"))) r->bind(QStringLiteral("accn"), accn);
        return r;
    };
    TWorkUnit unit(conn);

    auto earlier = q(QStringLiteral("select accn, input_cnt, row_id, ten_accn_flg \r\n  from tenken "
                                    "\r\n where lib_id = :lib\r\n   and accn = :accn"));
    earlier->open();
    const bool known = !earlier->eof();
    const int oldInput = known ? earlier->i32(QStringLiteral("input_cnt")) : 0;
    const int oldRow = known ? earlier->i32(QStringLiteral("row_id")) : 0;
    const int oldFlag = known ? earlier->i32(QStringLiteral("ten_accn_flg")) : 0;

    int nextRow = 0;
    if (!known || renumber) {
        // The last row by the key's order: one index entry read, where max() on a table the
        // planner thinks tiny walks all of them.
        auto last = q(QStringLiteral("select row_id as lastid \r\n  from tenken \r\n where lib_id = :lib"
                                     " and input_cnt = 0 \r\n order by row_id desc limit 1"));
        last->open();
        // An empty table starts at 1. With renumber a copy scanned again moves to the end: row 3
        // of 7 becomes 8, and 3 stays unused.
        nextRow = (last->eof() ? 0 : last->i32(QStringLiteral("lastid"))) + 1;
    }

    const QString cond = cfTenkenScopeSql(scope);
    auto copy =
        q(QStringLiteral("select accn ") +
          (cond.isEmpty()
               ? QString()
               : QStringLiteral("\r\n     , case when (") + cond + QStringLiteral(" ) then 1 else 0 end taisyouflg ")) +
          QStringLiteral("\r\n     , check_flg\r\n  from book_local \r\n where lib_id = :lib\r\n   and accn = :accn"
                         "\r\n   and COALESCE(ill_flg, 0) <> 2\r\n   and valid_flg = 1 "));
    cpBindTenkenScope(*copy, scope);
    copy->open();
    const bool found = !copy->eof();
    // Only a copy that was found can be out of scope; an unknown number goes on and is recorded
    // with ten_accn_flg 1.
    if (found && !cond.isEmpty() && copy->i32(QStringLiteral("taisyouflg")) == 0) return -1;
    const int checkFlg = found ? copy->i32(QStringLiteral("check_flg")) : 0;

    bool writeMark = true;
    if (!known) {
        auto ins = q(QStringLiteral("insert into tenken( lib_id,input_cnt,row_id,accn,ten_accn_flg) values ("
                                    ":lib, 0, :row, :accn, :flag)"));
        ins->bind(QStringLiteral("row"), nextRow);
        ins->bind(QStringLiteral("flag"), found ? 0 : 1);
        ins->exec();
    } else {
        // The row is found by its old number, bound apart from the new one, because renumbering
        // changes the very column it is searched by.
        auto upd = q(QStringLiteral("update tenken\r\n   set ten_accn_flg = :flag") +
                     (renumber ? QStringLiteral("\r\n     , row_id = :row") : QString()) +
                     QStringLiteral("\r\n where lib_id = :lib\r\n   and input_cnt = :input\r\n   and row_id = :old"));
        upd->bind(QStringLiteral("flag"), found ? 0 : 1);
        if (renumber) upd->bind(QStringLiteral("row"), nextRow);
        upd->bind(QStringLiteral("input"), oldInput);
        upd->bind(QStringLiteral("old"), oldRow);
        upd->exec();
        // A repeated scan writes the mark only when something differs: the copy is now found or no
        // longer found, or its check_flg was reset since. Found before and still marked, or
        // unknown both times, needs no write.
        writeMark = (found && oldFlag == 1) || (!found && oldFlag == 0) || (found && oldFlag == 0 && checkFlg == 0);
    }
    if (writeMark) {
        // Not found also covers copies that are invalid or have ill_flg 2. Their mark is set to 0,
        // so the valid_flg test is added only for a found copy.
        auto mark = q(QStringLiteral("update book_local \r\n   set check_flg = :chk\r\n where lib_id = :lib"
                                     " and accn = :accn") +
                      (found ? QStringLiteral(" and valid_flg = 1") : QString()));
        mark->bind(QStringLiteral("chk"), found ? 1 : 0);
        mark->exec();
    }
    unit.commit();
    return 0;
}

}  // namespace bokla
