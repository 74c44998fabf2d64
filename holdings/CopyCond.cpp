/*
 * Turns the shared copy conditions into SQL: a filled TCopyCond becomes a WHERE tail in
 * cfCopyCondSQLWhere, made to follow kCopyCondFrom, because its pieces start with " and " and name
 * the tables joined there. The frequent conditions leave just a parameter name in the text, while
 * their values go into a map that the caller has to bind along with :lib. The other helpers keep
 * the detailed slots free of gaps and run small statements over a workstation's list table.
 */
#include "holdings/CopyCond.h"

#include <QDate>
#include <QVariant>

#include "foundation/Barcode.h"
#include "foundation/Func2.h"
#include "foundation/NumDate.h"
#include "foundation/ScreenKit.h"
#include "foundation/SearchKey.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

// Left joins keep a copy that has no place, writer or keyword. A shelf place is matched by
// library, possession and id together, so its id alone does not identify it.
const char* const kCopyCondFrom =
    " from book_local"
    "\r\n  left join book on book.book_id = book_local.book_id"
    "\r\n  left join m_possess on m_possess.lib_id = book_local.lib_id and m_possess.id = book_local.hon_possess_id"
    "\r\n  left join m_putplace on m_putplace.lib_id = book_local.lib_id"
    " and m_putplace.possess_id = book_local.hon_possess_id and m_putplace.id = book_local.hon_putplace_id"
    "\r\n  left join book_writer on book_writer.book_id = book_local.book_id"
    "\r\n  left join book_keyword on book_keyword.book_id = book_local.book_id"
    "\r\n where book_local.lib_id = :lib\r\n";

// Goes between a "from" that names the copy table bl and the "where"; the aliases b, ps and pp
// must still be free in that statement.
const char* const kCopyPlaceJoins =
    "\r\n  left join book b on b.book_id = bl.book_id"
    "\r\n  left join m_possess ps on ps.lib_id = bl.lib_id and ps.id = bl.hon_possess_id"
    "\r\n  left join m_putplace pp on pp.lib_id = bl.lib_id and pp.possess_id = bl.hon_possess_id"
    " and pp.id = bl.hon_putplace_id";

// The colon stays when one half is missing: possession "2" without a place gives "2:".
QString cfCopyBasho(const QString& possess, const QString& putplace) {
    return possess.isEmpty() && putplace.isEmpty() ? QString() : possess + QLatin1Char(':') + putplace;
}

QueryPtr cfCopyListSql(const QString& text) {
    auto q = std::make_unique<db::Query>(*pconMain);
    q->setSql(text);
    // The text is asked first, so that a statement without :lib or :ck can be passed as well.
    if (q->hasParameter(QStringLiteral("lib"))) q->bind(QStringLiteral("lib"), pstrLibCode);
    if (q->hasParameter(QStringLiteral("ck"))) q->bind(QStringLiteral("ck"), cfGetClientKey());
    return q;
}

// Two numbers give "(:a0, :a1)" with a0 and a1 in p. An empty list gives "()", which PostgreSQL
// does not accept after "in", so callers need at least one number. A second call with the same map
// would overwrite the first one's values.
QString cfAccnInList(const QStringList& accns, QVariantMap& p) {
    QStringList names;
    for (int i = 0; i < accns.size(); ++i) {
        names << QStringLiteral(":a%1").arg(i);
        p[QStringLiteral("a%1").arg(i)] = accns[i];
    }
    return QStringLiteral("(") + names.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Opens the query itself, so the caller binds the parameters beforehand and leaves it unopened.
QStringList cfOpenAccns(db::Query& q) {
    q.open();
    QStringList a;
    for (; !q.eof(); q.next()) a << q.str(QStringLiteral("accn"));
    return a;
}

QVariant cfCopyCondDate(const QString& date) {
    QDate d;
    // The empty mask is compared apart because its slashes survive trimming. The null returned
    // still carries the date type.
    if (date.trimmed().isEmpty() || date == QLatin1String("    /  /  ") || !cfTryStrToDate(date, d))
        return QVariant(QMetaType::fromType<QDate>());
    return d;
}

// coalesce makes null and '' alike, so the test yields true or false but not null. That is what
// lets "not (…)" keep the copies whose loss_id is null.
QString cfCopyWithdrawnSql(const QString& table) { return QStringLiteral("coalesce(%1.loss_id, '') <> ''").arg(table); }

// Mode 2 deletes: with n = 2, slots 3 to 6 move to 2 to 5 and slot 6 is cleared. Mode 1 stores the
// record; another mode, or an n outside the array, leaves the slots as they are.
void cpApplyOtherCond(std::array<TOtherCondIO, 7>& conds, int n, const TOtherCondIO& r) {
    if (n < 0 || n >= int(conds.size())) return;
    if (r.mode == 2) {
        for (int i = n; i + 1 < int(conds.size()); ++i) conds[i] = conds[i + 1];
        pClearOtherCond(conds, int(conds.size()) - 1);
    } else if (r.mode == 1) {
        conds[n] = r;
    }
}

QLineEdit* cfFirstBadDate(std::initializer_list<QLineEdit*> fields) {
    for (QLineEdit* f : fields) {
        const QString t = cfDateFieldText(f);
        if (!t.isEmpty() && !cfDate_Chk(t)) return f;
    }
    return nullptr;
}

// The switches for missing and lost copies do not count as conditions here. The dates are parsed
// first, so a field holding just the mask does not count either.
bool cfCopyCondDefault(const TCopyCond& c) {
    if (!c.accnFrom.isEmpty() || !c.accnTo.isEmpty() || !c.title.isEmpty() || !c.classMark.isEmpty()) return false;
    for (const QString* d : {&c.receFrom, &c.receTo, &c.insFrom, &c.insTo, &c.updFrom, &c.updTo})
        if (!cfCopyCondDate(*d).isNull()) return false;
    if (c.renItem != 0) return false;
    return !cfOtherCondUsed(c.conds);
}

QString cfCopyCondSQLWhere(const TCopyCond& c, TWithdrawnRule withdrawn, QVariantMap& p) {
    QString w;
    // The date range builder (fMakeFromToDateSQL); the accession range below is the text one
    // (fMakeFromToSQLAddQuote), its bounds bound instead of quoted.
    auto range = [&](const char* column, const QString& from, const QString& to, const char* name, bool stamp) {
        const QVariant f = cfCopyCondDate(from), t = cfCopyCondDate(to);
        if (!f.isNull()) {
            w += QStringLiteral(" and %1 >= :%2_f\r\n").arg(QLatin1String(column), QLatin1String(name));
            p[QStringLiteral("%1_f").arg(QLatin1String(name))] = f;
        }
        // With the 5th as upper bound the stamp must lie before the 6th at midnight, so a change
        // at 15:30 on the 5th is still found.
        if (!t.isNull()) {
            // A time stamp's upper bound takes the whole day.
            w += stamp ? QStringLiteral(" and %1 < cast(:%2_t as date) + 1\r\n")
                             .arg(QLatin1String(column), QLatin1String(name))
                       : QStringLiteral(" and %1 <= :%2_t\r\n").arg(QLatin1String(column), QLatin1String(name));
            p[QStringLiteral("%1_t").arg(QLatin1String(name))] = t;
        }
    };
    if (!c.accnFrom.isEmpty()) {
        w += QStringLiteral(" and book_local.accn >= :accn_f\r\n");
        p[QStringLiteral("accn_f")] = c.accnFrom;
    }
    if (!c.accnTo.isEmpty()) {
        w += QStringLiteral(" and book_local.accn <= :accn_t\r\n");
        p[QStringLiteral("accn_t")] = c.accnTo;
    }
    if (!c.title.isEmpty()) {
        w += QStringLiteral(" and book.sk_title like :title\r\n");
        p[QStringLiteral("title")] = cfMkLikePattern(cfMkStr(c.title), c.titleMode == 2 ? 2 : 1);
    }
    range("book_local.rece_date", c.receFrom, c.receTo, "rece", false);
    range("book_local.input_date", c.insFrom, c.insTo, "ins", false);
    range("book_local.updtime", c.updFrom, c.updTo, "upd", true);
    if (!c.classMark.isEmpty()) {
        w += QStringLiteral(" and book_local.class_mark like :mark\r\n");
        p[QStringLiteral("mark")] = cfLikePattern(c.classMark.toUpper(), 1);
    }
    // A null ren_id cannot be found with "=", so the blank entry needs its own test.
    if (c.renItem == 1) w += QStringLiteral(" and book_local.ren_id is null\r\n");
    if (c.renItem >= 2) {
        w += QStringLiteral(" and book_local.ren_id = :ren\r\n");
        p[QStringLiteral("ren")] = c.renId;
    }
    if (!c.unknown) w += QStringLiteral(" and book_local.unknown_flg = 0\r\n");
    if (!c.lost) w += QStringLiteral(" and book_local.lost_id = 0\r\n");
    if (withdrawn == wrNotWithdrawn) w += QStringLiteral(" and not (") + cfCopyWithdrawnSql() + QStringLiteral(")\r\n");
    if (withdrawn == wrWithdrawnOnly) w += QStringLiteral(" and ") + cfCopyWithdrawnSql() + QStringLiteral("\r\n");
    // The slots get the same map, so their parameter names must differ from those used above.
    w += cfOtherCondSQLWhere(c.conds, p);
    return w;
}

}  // namespace bokla
