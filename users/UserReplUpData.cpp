/*
 * Maintains the work list of users in tmp_user_replup and applies one bulk change to the users on
 * it. Rows belong to a library code and a client key, so clients do not see each other's lists.
 * Adding copies a snapshot of the user from m_user, removing by conditions tests that snapshot,
 * and cpRefreshReplUpList brings the snapshots up to date. cfExecuteReplUp then writes the change
 * to m_user, to the snapshots and, where it concerns them, to the loans in rental, in a single
 * transaction.
 */
#include "users/UserReplUpData.h"

#include "foundation/Logs.h"
#include "foundation/Session.h"
#include "foundation/Func2.h"
#include "foundation/FuncReserve.h"
#include "foundation/NumDate.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// Names the columns copied from m_user, which must exist under the same names in both tables. Keep
// the separator exactly ", ", as cfAddReplUpByCond relies on it to add prefixes, and repeat a new
// column in the update of cpRefreshReplUpList, which spells them out.
const char* const kSnapshot =
    "kind_user1_id, kind_user2_id, kind_user3_id, grade_id, class_id, attend_no, spclass_id, up_date, user_name,"
    " user_name_yomi, sex, zaigaku_flg, note, valid_flg, instime, updtime";

QueryPtr replQuery(const QString& sql) { return cfWorkQuery(sql); }

// The conditions on alias a, with their values.
struct Where {
    QString sql;
    QVariantMap params;
    // Empty means no condition, kBlankId means the column must be null, and other values are
    // bound. For example, value "3" with name "grade" on u.grade_id adds " and u.grade_id =
    // :grade".
    void idCond(const QString& column, const QString& value, const QString& name) {
        if (value.isEmpty()) return;
        if (value == kBlankId) {
            sql += QStringLiteral(" and %1 is null").arg(column);
        } else {
            sql += QStringLiteral(" and %1 = :%2").arg(column, name);
            params[name] = value;
        }
    }
    // Both bounds are inclusive and each may be missing, which leaves that side open. The suffixes
    // keep the two parameters apart: name "uid" gives :uidf and :uidt.
    void range(const QString& expr, const QString& from, const QString& to, const QString& name) {
        if (!from.trimmed().isEmpty()) {
            sql += QStringLiteral(" and %1 >= :%2f").arg(expr, name);
            params[name + QLatin1Char('f')] = from.trimmed();
        }
        if (!to.trimmed().isEmpty()) {
            sql += QStringLiteral(" and %1 <= :%2t").arg(expr, name);
            params[name + QLatin1Char('t')] = to.trimmed();
        }
    }
};

// The alias decides what is tested: "u" for users in m_user when adding, "t" for the snapshots
// when removing. The result starts with " and", so it can only follow an existing where clause.
Where makeWhere(const TReplUpCond& c, const QString& a) {
    Where w;
    w.range(a + QStringLiteral(".id"), c.idFrom, c.idTo, QStringLiteral("uid"));
    w.idCond(a + QStringLiteral(".kind_user1_id"), c.group, QStringLiteral("grp"));
    w.idCond(a + QStringLiteral(".grade_id"), c.grade, QStringLiteral("grade"));
    w.idCond(a + QStringLiteral(".class_id"), c.classId, QStringLiteral("class"));
    w.idCond(a + QStringLiteral(".spclass_id"), c.spclass, QStringLiteral("spclass"));
    bool ok = false;
    const int attend = c.attendNo.trimmed().toInt(&ok);
    // Empty or non-numeric text gives ok == false and no condition; "0015" is compared as 15.
    if (ok) {
        w.sql += QStringLiteral(" and %1.attend_no = :attend").arg(a);
        w.params[QStringLiteral("attend")] = attend;
    }
    // Formatting as year, month, day makes text order equal date order and drops the time. An
    // upper bound of 2024/04/01 therefore still includes a user registered that day at 15:30.
    w.range(QStringLiteral("to_char(%1.instime, 'YYYY/MM/DD')").arg(a), c.insFrom, c.insTo, QStringLiteral("ins"));
    w.range(QStringLiteral("to_char(%1.updtime, 'YYYY/MM/DD')").arg(a), c.updFrom, c.updTo, QStringLiteral("upd"));
    // "%" and "_" typed in the field are characters, for removing as for adding.
    if (!c.note.trimmed().isEmpty()) {
        // The escape character named here has to be the one cfUserLikeEscape puts before
        // wildcards.
        w.sql += QStringLiteral(" and %1.note like :note escape '!'").arg(a);
        w.params[QStringLiteral("note")] = QLatin1Char('%') + cfUserLikeEscape(c.note.trimmed()) + QLatin1Char('%');
    }
    w.range(a + QStringLiteral(".user_name_yomi"), c.yomiFrom, c.yomiTo, QStringLiteral("yomi"));
    // The blank choice is tested before toInt(), so it becomes a null test and is not bound as a
    // number.
    if (c.valid == kBlankId) {
        w.sql += QStringLiteral(" and %1.valid_flg is null").arg(a);
    } else if (!c.valid.isEmpty()) {
        w.sql += QStringLiteral(" and %1.valid_flg = :valid").arg(a);
        w.params[QStringLiteral("valid")] = c.valid.toInt();
    }
    if (!c.sex.isEmpty()) {
        w.sql += QStringLiteral(" and %1.sex = :sex").arg(a);
        w.params[QStringLiteral("sex")] = c.sex.toInt();
    }
    return w;
}

// Joins the parts in the order head, conditions, tail, so head must already contain a where
// clause. The commit is reached only if exec() did not throw.
int runWhere(const QString& head, const Where& w, const QString& tail = QString()) {
    db::Transaction tx(*pconMain);
    auto q = replQuery(head + w.sql + tail);
    for (auto it = w.params.cbegin(); it != w.params.cend(); ++it) q->bind(it.key(), it.value());
    const int n = int(q->exec());
    tx.commit();
    return n;
}

// A null QVariant is bound as SQL NULL, so choosing the blank entry empties the column.
QVariant idValue(const QString& v) { return v == kBlankId ? QVariant() : QVariant(v); }

}  // namespace

// Binds :lib and :ck where the statement uses them, so the SQL here can mention either freely. The
// caller binds the remaining parameters and runs the query.
QueryPtr cfWorkQuery(const QString& sql) {
    auto q = cfMkQuery(false);
    q->setSql(sql);
    if (q->hasParameter(QStringLiteral("lib"))) q->bind(QStringLiteral("lib"), pstrLibCode);
    if (q->hasParameter(QStringLiteral("ck"))) q->bind(QStringLiteral("ck"), cfGetClientKey());
    return q;
}

void cpRefreshReplUpList() {
    db::Transaction tx(*pconMain);
    replQuery(QStringLiteral("delete from tmp_user_replup t where t.lib_id = :lib and t.client_key = :ck and not exists"
                             " (select 1 from m_user u where u.lib_id = t.lib_id and u.id = t.id)"))
        ->exec();
    // A missing valid_flg is taken as 1, so such a user appears as valid in the list after a
    // refresh.
    replQuery(
        QStringLiteral(
            "update tmp_user_replup t set kind_user1_id = u.kind_user1_id, kind_user2_id = u.kind_user2_id,"
            " kind_user3_id = u.kind_user3_id, grade_id = u.grade_id, class_id = u.class_id, attend_no = u.attend_no,"
            " spclass_id = u.spclass_id, up_date = u.up_date, user_name = u.user_name, user_name_yomi = u.user_name_yomi,"
            " sex = u.sex, zaigaku_flg = u.zaigaku_flg, note = u.note, instime = u.instime, updtime = u.updtime,"
            " valid_flg = coalesce(u.valid_flg, 1) from m_user u"
            " where t.lib_id = :lib and t.client_key = :ck and u.lib_id = t.lib_id and u.id = t.id"))
        ->exec();
    tx.commit();
}

// Checks for an unknown or already listed user first, because the insert itself would skip both
// silently and the operator would get no reason.
TUserResult cfAddReplUpUser(const QString& id) {
    TUserResult r;
    auto exists = replQuery(QStringLiteral("select 1 from m_user where lib_id = :lib and id = :id"));
    exists->bind(QStringLiteral("id"), id);
    exists->open();
    if (exists->eof()) {
        r.kind = QStringLiteral("I");
        r.code = QStringLiteral("00026");
        r.p1 = QStringLiteral("利用者");
        return r;
    }
    auto listed = replQuery(
        QStringLiteral("select 1 from tmp_user_replup where lib_id = :lib and client_key = :ck and id = :id"));
    listed->bind(QStringLiteral("id"), id);
    listed->open();
    if (!listed->eof()) {
        r.kind = QStringLiteral("I");
        r.code = QStringLiteral("00027");
        r.p1 = QStringLiteral("一覧");
        return r;
    }
    TReplUpCond one;
    // Equal bounds reduce the range to this one id. An empty id would remove both bounds and match
    // everybody, which is why the existence check has to come before.
    one.idFrom = one.idTo = id;
    cfAddReplUpByCond(one);
    r.ok = true;
    return r;
}

int cfAddReplUpByCond(const TReplUpCond& c) {
    const QString cols = QString::fromLatin1(kSnapshot);
    // The first column gets its prefix here and the others through the replace: "kind_user1_id,
    // kind_user2_id" becomes "u.kind_user1_id, u.kind_user2_id".
    QString prefixed = QStringLiteral("u.") + cols;
    prefixed.replace(QStringLiteral(", "), QStringLiteral(", u."));
    // The "not exists" part leaves users already listed untouched, so repeated or overlapping
    // conditions create no duplicates.
    return runWhere(
        QStringLiteral("insert into tmp_user_replup (lib_id, client_key, id, %1) select u.lib_id, :ck, u.id, %2"
                       " from m_user u where u.lib_id = :lib and not exists (select 1 from tmp_user_replup t"
                       " where t.lib_id = u.lib_id and t.client_key = :ck and t.id = u.id)")
            .arg(cols, prefixed),
        makeWhere(c, QStringLiteral("u")), QStringLiteral(" order by u.id"));
}

// Matches what the list holds, not the current m_user row, so removal agrees with the values shown
// in the grid.
int cfRemoveReplUpByCond(const TReplUpCond& c) {
    return runWhere(QStringLiteral("delete from tmp_user_replup t where t.lib_id = :lib and t.client_key = :ck"),
                    makeWhere(c, QStringLiteral("t")));
}

void cpRemoveReplUpUser(const QString& id) {
    db::Transaction tx(*pconMain);
    auto q =
        replQuery(QStringLiteral("delete from tmp_user_replup where lib_id = :lib and client_key = :ck and id = :id"));
    q->bind(QStringLiteral("id"), id);
    q->exec();
    tx.commit();
}

void cpClearReplUpList() {
    // An empty Where adds no condition, so the client's whole list goes.
    runWhere(QStringLiteral("delete from tmp_user_replup t where t.lib_id = :lib and t.client_key = :ck"), Where());
}

int cfReplUpCount() {
    // Joins m_user as openList does, so the count agrees with the rows shown there. count(*)
    // yields one row even for an empty list, hence no eof() test.
    auto q =
        replQuery(QStringLiteral("select count(*) as cnt from tmp_user_replup t join m_user u on u.lib_id = t.lib_id"
                                 " and u.id = t.id where t.lib_id = :lib and t.client_key = :ck"));
    q->open();
    return q->i32(QStringLiteral("cnt"));
}

// A note mode counts as a change even with empty text, since replacing by nothing is how a note is
// emptied.
bool cfReplUpChangesSomething(const TReplUpChange& c) {
    return !c.group.isEmpty() || !c.grade.isEmpty() || !c.classId.isEmpty() || !c.spclass.isEmpty() ||
           !c.sex.isEmpty() || !c.valid.isEmpty() || c.noteMode != nmNothing;
}

TUserResult cfExecuteReplUp(const TReplUpChange& c) {
    TUserResult r;
    if (!cfReplUpChangesSomething(c)) {
        r.kind = QStringLiteral("I");
        r.code = QStringLiteral("00023");
        r.p1 = QStringLiteral("更新する項目");
        return r;
    }
    // These assignments are used for both m_user and the snapshots, so listed values follow the
    // users. updtime is set in any case, which is why a change without content is refused above.
    QStringList sets = {QStringLiteral("updtime = :now")};
    QVariantMap params;
    params[QStringLiteral("now")] = QDateTime::currentDateTime();
    // An empty value leaves the column alone. The column name doubles as parameter name: "3" for
    // grade_id gives "grade_id = :grade_id".
    auto set = [&](const char* column, const QString& v, bool number = false) {
        if (v.isEmpty()) return;
        const QString name = QLatin1String(column);
        sets << name + QStringLiteral(" = :") + name;
        params[name] = number ? QVariant(v.toInt()) : idValue(v);
    };
    set("kind_user1_id", c.group);
    set("grade_id", c.grade);
    set("class_id", c.classId);
    set("spclass_id", c.spclass);
    set("sex", c.sex, true);
    set("valid_flg", c.valid, true);
    switch (c.noteMode) {
    case nmReplace:
        sets << QStringLiteral("note = :notetext");
        break;
    // coalesce is needed because joining text to NULL gives NULL and the new text would be lost.
    // With note "A" and text "B", this mode gives "BA" and nmAfter gives "AB".
    case nmBefore:
        sets << QStringLiteral("note = :notetext || coalesce(note, '')");
        break;
    case nmAfter:
        sets << QStringLiteral("note = coalesce(note, '') || :notetext");
        break;
    case nmReplaceText:
        sets << QStringLiteral("note = replace(note, :notefrom, :notetext)");
        break;
    default:
        break;
    }
    if (c.noteMode != nmNothing) params[QStringLiteral("notetext")] = c.note;
    if (c.noteMode == nmReplaceText) params[QStringLiteral("notefrom")] = c.noteFrom;
    auto run = [&](const QString& sql, const QVariantMap& p) {
        auto q = replQuery(sql);
        for (auto it = p.cbegin(); it != p.cend(); ++it)
            if (q->hasParameter(it.key())) q->bind(it.key(), it.value());
        return q->exec();
    };
    // Begins with " in", so it is appended directly to a column name: id for m_user, user_id for
    // rental.
    const QString listed =
        QStringLiteral(" in (select t.id from tmp_user_replup t where t.lib_id = :lib and t.client_key = :ck)");
    try {
        // One unit: a second run after a failure cannot add a note twice.
        db::Transaction tx(*pconMain);
        run(QStringLiteral("update m_user set ") + sets.join(QStringLiteral(", ")) +
                QStringLiteral(" where lib_id = :lib and id") + listed,
            params);
        run(QStringLiteral("update tmp_user_replup set ") + sets.join(QStringLiteral(", ")) +
                QStringLiteral(
                    " where lib_id = :lib and client_key = :ck and id in (select id from m_user where lib_id = :lib)"),
            params);
        // Making users invalid also runs cfCancelUserReservePut for each listed user. It gets a
        // query of its own, because ids is still being read.
        if (c.valid == QStringLiteral("0")) {
            auto ids = replQuery(
                QStringLiteral("select t.id from tmp_user_replup t where t.lib_id = :lib and t.client_key = :ck"
                               " order by t.id"));
            ids->open();
            auto cancel = cfMkQuery(false);
            for (; !ids->eof(); ids->next()) cfCancelUserReservePut(*cancel, ids->str(QStringLiteral("id")));
        }
        // rental keeps its own copies of grade, class and sex, so other changes do not touch it.
        // The condition also guarantees that rs has at least one assignment.
        if (!c.grade.isEmpty() || !c.classId.isEmpty() || !c.sex.isEmpty()) {
            // The loan snapshots get NULL for an empty grade or class, as the users do.
            QStringList rs;
            QVariantMap rp;
            if (!c.grade.isEmpty()) {
                rs << QStringLiteral("u_grade_id = :grade");
                rp[QStringLiteral("grade")] = idValue(c.grade);
            }
            if (!c.classId.isEmpty()) {
                rs << QStringLiteral("u_class_id = :class");
                rp[QStringLiteral("class")] = idValue(c.classId);
            }
            if (!c.sex.isEmpty()) {
                rs << QStringLiteral("u_sex = :sex");
                rp[QStringLiteral("sex")] = c.sex.toInt();
            }
            QString sql = QStringLiteral("update rental set ") + rs.join(QStringLiteral(", ")) +
                          QStringLiteral(" where lib_id = :lib and user_id") + listed;
            // Without a valid date the loans of the listed users are updated regardless of age.
            // With 2024-04-01, a loan made on 03-20 and returned on 04-05 is included, one
            // returned on 03-30 is not; a loan without return date is judged by its rental date.
            if (c.loansFrom.isValid()) {
                sql += QStringLiteral(" and (rental_date >= :from or return_date >= :from)");
                rp[QStringLiteral("from")] = c.loansFrom;
            }
            run(sql, rp);
        }
        tx.commit();
    } catch (const std::exception& e) {
        // Reached before the commit has completed; the error is logged and returned as a result,
        // so the caller need not catch it.
        cpSetSysErrLog(nullptr, e);
        r.kind = QStringLiteral("E");
        r.code = QStringLiteral("00001");
        r.p1 = QString::fromUtf8(e.what());
        return r;
    }
    r.ok = true;
    return r;
}

// Returns four texts: first "all loans", then 1 April of the year before, the current and the
// following year of cfGetNendo. If that year is 2024, they start at 2023/04, 2024/04 and 2025/04.
QStringList cfReplUpLoanChoices(const QDate& today) {
    QStringList l = {QStringLiteral("全ての実績に適用")};
    const int k = cfGetNendo(false, today);
    for (int y : {k - 1, k, k + 1}) {
        QDate d(y, 4, 1);
        QString era;
        int ey = 0, m = 0, day = 0;
        cpConvWareki(1, d, era, ey, m, day);
        // The era year is padded to two digits: 2024 is year 6 of its era, giving "06年度(2024/04)".
        l << QStringLiteral("実績への適用は") + era + QStringLiteral("%1").arg(ey, 2, 10, QLatin1Char('0')) +
                 QStringLiteral("年度(") + d.toString(QStringLiteral("yyyy/MM")) + QStringLiteral(")以後に適用");
    }
    return l;
}

}  // namespace bokla
