/*
 * Turns the conditions of the three loan lists into SQL, runs it and copies the result into plain
 * rows; small helpers work out a preset start date, normalise a typed time and compose a
 * grade-class-number label. Each list function fills an rrSql through the shared rrAdd helpers,
 * sets its text behind the joins of rrJoins, lets rrRun bind and open the statement, then reads it
 * to the end. Every list is limited to the library in pstrLibCode at the time of the call. The two
 * history lists first ask cfRenRetPrivLevel and come back empty above level 3; the list of current
 * loans does not ask.
 */
#include "printing/registers/PrRenRetListData.h"

#include <QStringList>
#include <QVariantMap>

#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// Differs from an empty id: empty means no condition at all, while this text asks for rows where
// the column is null.
const QString kRrNullId = QStringLiteral("NULL");

// Collects the conditions of one select together with the values they name. The conditions are all
// joined by "and", so one that contains an "or" must bring its own brackets. With no condition
// text() is empty and the "where" before it would stand alone; the library condition that each
// list adds first prevents that.
struct rrSql {
    QStringList where;
    QVariantMap binds;
    void add(const QString& cond) { where << cond; }
    void add(const QString& cond, const QString& name, const QVariant& v) {
        where << cond;
        // A second value under the same name replaces the first, so two conditions of one select
        // may share a name only when they share the value.
        binds.insert(name, v);
    }
    QString text() const { return where.join(QStringLiteral(" and ")); }
};

// A combo's condition: nothing, IS NULL for the blank item, else equal to the id.
void rrAddCombo(rrSql& s, const QString& column, const QString& id, const QString& name) {
    if (id.isEmpty()) return;
    if (id == kRrNullId)
        s.add(column + QStringLiteral(" is null"));
    else
        s.add(column + QStringLiteral(" = :") + name, name, id);
}

// Option 0 leaves out the loans flagged 2, option 2 keeps only those, and any other value adds no
// condition. A loan with a null flag counts as 1, so option 0 keeps it and option 2 does not.
void rrAddIchiji(rrSql& s, int option) {
    if (option == 0)
        s.add(QStringLiteral("coalesce(rental.rental_flg, 1) <> 2"));
    else if (option == 2)
        s.add(QStringLiteral("coalesce(rental.rental_flg, 1) = 2"));
}

// The copy is left-joined, so its flag is null when the copy has no record. The coalesce turns
// that into 0 and OwnOnly keeps such a loan; without it the comparison would yield null and drop
// the row. Other options add no condition.
void rrAddIll(rrSql& s, TIllOption ill) {
    if (ill == TIllOption::OwnOnly)
        s.add(QStringLiteral("coalesce(book_local.ill_flg, 0) <> 2"));
    else if (ill == TIllOption::IllOnly)
        s.add(QStringLiteral("book_local.ill_flg = 2"));
}

// The period on a date and a time column: with a from-time the from-date counts from that
// time on, with a to-time the to-date up to it.
void rrAddPeriod(rrSql& s, const TRenRetPeriod& p, const QString& dateCol, const QString& time) {
    // Leaves before the values are bound too, so neither a condition nor a value of the period
    // reaches the statement.
    if (p.all) return;
    s.binds.insert(QStringLiteral("pfrom"), p.from);
    s.binds.insert(QStringLiteral("pto"), p.to);
    // From 1 April 10:00, a row of 1 April 09:30 is out, one of 1 April 10:00 is in, and one of 2
    // April 08:00 is in because the time counts on the first day only. A row of that first day
    // with a null time fails the comparison; without a from-time it would stay.
    if (!p.timeFrom.isEmpty()) {
        s.add(QStringLiteral("((%1 = :pfrom and %2 >= :tfrom) or %1 > :pfrom)").arg(dateCol, time),
              QStringLiteral("tfrom"), p.timeFrom);
    } else {
        s.add(dateCol + QStringLiteral(" >= :pfrom"));
    }
    // The mirror of the lower bound: up to 30 April 12:00, a row of 30 April 12:00 is in, one of
    // 12:01 is out, and any time on 29 April passes this test.
    if (!p.timeTo.isEmpty()) {
        s.add(QStringLiteral("((%1 = :pto and %2 <= :tto) or %1 < :pto)").arg(dateCol, time), QStringLiteral("tto"),
              p.timeTo);
    } else {
        s.add(dateCol + QStringLiteral(" <= :pto"));
    }
}

// The group is the one the loan recorded at lending time.
void rrAddGroup(rrSql& s, const TRenRetGroup& g) {
    // Only the filter uses the loan's own group columns; the group shown and sorted by is the
    // user's present one. A loan made in class 1 by a user now in class 2 is therefore found under
    // class 1 and listed with class 2. In special-class mode the grade and class ids are ignored.
    if (g.spClassMode) {
        rrAddCombo(s, QStringLiteral("rental.u_spclass_id"), g.spClassId, QStringLiteral("gsp"));
    } else {
        rrAddCombo(s, QStringLiteral("rental.u_grade_id"), g.gradeId, QStringLiteral("ggrade"));
        rrAddCombo(s, QStringLiteral("rental.u_class_id"), g.classId, QStringLiteral("gclass"));
    }
}

// The joins every list shares; the names come from the user's present record. The user is
// looked up in the loan's library, so a number used by another library adds no row.
QString rrJoins(bool spInner) {
    // Left joins keep a loan in the list when its copy, user, group or title has no record; the
    // fields concerned are then null. The valid_flg tests stand in the join conditions for the
    // same reason: in the where clause they would remove the loan, here they only empty the name.
    // With spInner, loans whose user has no valid special class drop out.
    return QStringLiteral(
               " from rental"
               " left join book_local on book_local.lib_id = rental.lib_id and book_local.accn = rental.accn"
               " left join m_user on m_user.lib_id = rental.lib_id and m_user.id = rental.user_id"
               " left join m_grade on m_grade.lib_id = m_user.lib_id and m_grade.id = m_user.grade_id and m_grade.valid_flg = 1"
               " left join m_class on m_class.lib_id = m_user.lib_id and m_class.id = m_user.class_id and m_class.valid_flg = 1"
               " %1 join m_spclass on m_spclass.lib_id = m_user.lib_id and m_spclass.id = m_user.spclass_id"
               "   and m_spclass.valid_flg = 1"
               " left join book on book.book_id = book_local.book_id")
        .arg(spInner ? QStringLiteral("inner") : QStringLiteral("left"));
}

// A missing id becomes '0' while its name stays null. The text ends in a comma, so another column
// must follow it.
const char kRrGroupColumns[] =
    " coalesce(m_user.grade_id, '0') as grade_id, m_grade.grade_name, coalesce(m_user.class_id, '0') as class_id,"
    " m_class.class_name, coalesce(m_user.spclass_id, '0') as spclass_id, m_spclass.spclass_name, m_user.attend_no,";

// Only ren_id '1' gets the first mark; another value, a null or a missing copy record gets the
// second. The literal holds UTF-8 text, so it must go through fromUtf8 and not QLatin1String.
const char kRrMark[] = "case when coalesce(book_local.ren_id, '') = '1' then '禁帯' else '通常' end";

// Hands back an open query which the caller owns; the caller's loop reads the current row before
// it calls next(), and the query must live until that loop ends.
std::unique_ptr<db::Query> rrRun(const QString& sql, const QVariantMap& binds) {
    auto q = cfMkQuery();
    q->setSql(sql);
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) q->bind(it.key(), it.value());
    q->open();
    return q;
}

// Null and empty text come out the same, so the rows cannot tell them apart.
QString rrText(const db::Query& q, const char* field) {
    const QVariant v = q.value(QLatin1String(field));
    return v.isNull() ? QString() : v.toString();
}

// A null column gives an invalid QDate, as for the return date of a copy still out.
QDate rrDate(const db::Query& q, const char* field) { return q.value(QLatin1String(field)).toDate(); }

// Serves the three row types, which share these field names; a select read through it must supply
// all seven columns. A user without a grade yields "0" from the selects using kRrGroupColumns but
// an empty text from the book history, which selects the raw ids.
template <class Row>
void rrReadGroup(const db::Query& q, Row& r) {
    r.grade_id = rrText(q, "grade_id");
    r.grade_name = rrText(q, "grade_name");
    r.class_id = rrText(q, "class_id");
    r.class_name = rrText(q, "class_name");
    r.spclass_id = rrText(q, "spclass_id");
    r.spclass_name = rrText(q, "spclass_name");
    r.attend_no = rrText(q, "attend_no");
}

}  // namespace

// Reads the setting afresh on each call. A library without a row, or with a null there, counts as
// level 0, which lets the history lists run.
int cfRenRetPrivLevel() {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select smallint_3 from m_library_yobi where id = :lib"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    // The || is evaluated before the ?:, so either test gives 0; eof() comes first so that the
    // field is only looked at when there is a row.
    return q->eof() || q->isNull(QStringLiteral("smallint_3")) ? 0 : q->i32(QStringLiteral("smallint_3"));
}

// Lists the loans not yet returned; the period, when set, limits their loan date. Special-class
// mode decides the order before nenKumiSort is looked at, and with neither the list runs by due
// date.
TRentalListRows cfRentalListRows(const TRentalListCond& c) {
    QString numbering, rows;
    // At level 1 the user id takes the place of the attendance number in the grouped orders.
    const bool byUser = c.privLevel2 == 1;
    if (c.group.spClassMode) {
        // Each order is written twice: the window function inside the select cannot see the output
        // names and needs table columns, while the closing order by uses the output names. A
        // change to one text needs the same change in the other.
        numbering = QStringLiteral("m_user.spclass_id, m_user.grade_id, m_user.class_id, %1, rental.rental_date,"
                                   " rental.rental_time, rental.instime, rental.accn")
                        .arg(byUser ? QStringLiteral("rental.user_id") : QStringLiteral("m_user.attend_no"));
        rows = QStringLiteral("spclass_id, grade_id, class_id, %1, rental_date, rental_time, instime, accn")
                   .arg(byUser ? QStringLiteral("user_id") : QStringLiteral("attend_no"));
    } else if (c.group.nenKumiSort && !byUser) {
        numbering =
            QStringLiteral("m_user.grade_id, m_user.class_id, m_user.attend_no, m_user.spclass_id, rental.rental_date,"
                           " rental.rental_time, rental.instime, rental.accn");
        rows = QStringLiteral("grade_id, class_id, attend_no, spclass_id, rental_date, rental_time, instime, accn");
    } else if (c.group.nenKumiSort) {
        numbering =
            QStringLiteral("m_user.grade_id, m_user.class_id, rental.user_id, rental.rental_date, rental.rental_time,"
                           " rental.instime, rental.accn");
        rows = QStringLiteral("grade_id, class_id, user_id, rental_date, rental_time, instime, accn");
    } else {
        numbering = QStringLiteral("rental.term_date, rental.accn, rental.instime");
        rows = QStringLiteral("term_date, accn, instime");
    }
    rrSql s;
    s.add(QStringLiteral("rental.lib_id = :lib"), QStringLiteral("lib"), pstrLibCode);
    // Both ends are inclusive and either may be left empty. As soon as one is set, a loan whose
    // user has no record drops out, since its null id fails the comparison.
    if (!c.userFrom.isEmpty()) s.add(QStringLiteral("m_user.id >= :ufrom"), QStringLiteral("ufrom"), c.userFrom);
    if (!c.userTo.isEmpty()) s.add(QStringLiteral("m_user.id <= :uto"), QStringLiteral("uto"), c.userTo);
    rrAddIchiji(s, c.ichijiRental);
    rrAddPeriod(s, c.period, QStringLiteral("rental.rental_date"), QStringLiteral("rental.rental_time"));
    rrAddGroup(s, c.group);
    if (c.notNormal) s.add(QStringLiteral("book_local.ren_id = '1'"));
    s.add(QStringLiteral("rental.valid_flg = 1 and rental.return_date is null"));
    rrAddIll(s, c.ill);
    // With 0 the database itself returns an empty user_name, so the name does not enter the rows
    // at all.
    s.binds.insert(QStringLiteral("priv"), c.privChk ? 1 : 0);
    // When the blank special class is asked for, an inner join would remove the very users who
    // have none, so the left join stays. With a given class, or with no choice made in this mode,
    // users lacking a valid special class are left out.
    const bool spInner = c.group.spClassMode && c.group.spClassId != kRrNullId;
    // The orders are fixed texts chosen above; every value is bound.
    const QString sql =
        QStringLiteral("select row_number() over (order by %1) as order_no, rental.accn, book.title1, rental.user_id,"
                       " case when :priv = 1 then m_user.user_name else '' end as user_name,")
            .arg(numbering) +
        QLatin1String(kRrGroupColumns) +
        QStringLiteral(" rental.rental_date, rental.term_date, book.naiyou, book_local.note, book_local.askmarc_str,"
                       " book_local.ren_id, %1 as ren_id_name, rental.rental_time, rental.instime")
            .arg(QString::fromUtf8(kRrMark)) +
        rrJoins(spInner) + QStringLiteral(" where ") + s.text() + QStringLiteral(" order by ") + rows;
    auto q = rrRun(sql, s.binds);
    TRentalListRows out;
    out.reserve(q->recordCount());
    for (; !q->eof(); q->next()) {
        TRentalListRow r;
        r.order_no = q->i64(QStringLiteral("order_no"));
        r.accn = rrText(*q, "accn");
        r.title1 = rrText(*q, "title1");
        r.user_id = rrText(*q, "user_id");
        r.user_name = rrText(*q, "user_name");
        rrReadGroup(*q, r);
        r.rental_date = rrDate(*q, "rental_date");
        r.term_date = rrDate(*q, "term_date");
        r.naiyou = rrText(*q, "naiyou");
        r.note = rrText(*q, "note");
        r.askmarc_str = rrText(*q, "askmarc_str");
        r.ren_id = rrText(*q, "ren_id");
        r.ren_id_name = rrText(*q, "ren_id_name");
        r.rental_time = rrText(*q, "rental_time");
        out.push_back(r);
    }
    return out;
}

// Lists events, not loans: a loan lent and returned within the period gives two rows, one from
// each half of the union, unless returnOnly drops the loan half.
TRentalHistoryRows cfRentalHistoryRows(const TRentalHistoryCond& c) {
    // The caller gets the same empty list as when nothing was found.
    if (cfRenRetPrivLevel() > 3) return {};
    // Builds the select of one half and puts its conditions into s. Union all matches columns by
    // position, so both halves must keep the same number, order and types of columns.
    auto half = [&](bool returns, rrSql& s) {
        s.add(QStringLiteral("rental.lib_id = :lib"), QStringLiteral("lib"), pstrLibCode);
        // Each half measures the period on its own event: a loan of 28 March returned on 2 April
        // appears for April only as a return.
        if (returns)
            rrAddPeriod(s, c.period, QStringLiteral("rental.return_date"), QStringLiteral("rental.return_time"));
        else
            rrAddPeriod(s, c.period, QStringLiteral("rental.rental_date"), QStringLiteral("rental.rental_time"));
        rrAddIchiji(s, c.ichijiRental);
        rrAddGroup(s, c.group);
        if (c.notNormal) s.add(QStringLiteral("book_local.ren_id = '1'"));
        rrAddIll(s, c.ill);
        s.add(QStringLiteral("rental.valid_flg = 1"));
        // Needed when the period is "all" and adds no condition; copies still out would otherwise
        // be listed as returns.
        if (returns) s.add(QStringLiteral("rental.return_date is not null"));
        const QString mark = QString::fromUtf8(kRrMark);
        // A row carries its mark in one of the two mark columns and null in the other, which tells
        // a loan from a return. The casts give those nulls a type that fits the other half. The
        // loan date is filled for returns only, as a loan row already has it as its event date.
        return QStringLiteral(
                   "select %1 as rental_return_date, %2 as rental_return_time, %3 as rental_return_time2,"
                   " %4::text as rental_mark, %5::text as return_mark, rental.accn, book.title1, rental.user_id,")
                   .arg(returns ? QStringLiteral("rental.return_date") : QStringLiteral("rental.rental_date"),
                        returns ? QStringLiteral("rental.return_time") : QStringLiteral("rental.rental_time"),
                        returns ? QStringLiteral("rental.updtime") : QStringLiteral("rental.instime"),
                        returns ? QStringLiteral("null") : mark, returns ? mark : QStringLiteral("null")) +
               QLatin1String(kRrGroupColumns) +
               QStringLiteral(" case when :priv = 1 then m_user.user_name else '' end as user_name, %1 as rental_date")
                   .arg(returns ? QStringLiteral("rental.rental_date") : QStringLiteral("null::date")) +
               rrJoins(false) + QStringLiteral(" where ") + s.text();
    };
    rrSql s, loans;
    // Each half has its own conditions; the values bound are the same names in both.
    QString sql = c.returnOnly ? QString() : half(false, loans) + QStringLiteral(" union all ");
    // The returns half comes last, and the order by added after it sorts the whole union; it can
    // therefore name output columns only.
    sql += half(true, s);
    // Both halves draw their values from the same c, so names that meet here hold equal values.
    // With returnOnly the loan half was not built and there is nothing to merge.
    s.binds.insert(loans.binds);
    s.binds.insert(QStringLiteral("priv"), c.privChk ? 1 : 0);
    // Events of the same moment fall back to their recording time, then the accession number.
    if (c.group.spClassMode)
        sql += QStringLiteral(
            " order by spclass_id, grade_id, class_id, attend_no, rental_return_date, rental_return_time,"
            " rental_return_time2, accn");
    else if (c.group.nenKumiSort)
        sql += QStringLiteral(
            " order by grade_id, class_id, attend_no, spclass_id, rental_return_date, rental_return_time,"
            " rental_return_time2, accn");
    else
        sql +=
            QStringLiteral(" order by rental_return_date, rental_return_time, rental_return_time2, grade_id, class_id,"
                           " attend_no, accn");
    auto q = rrRun(sql, s.binds);
    TRentalHistoryRows out;
    out.reserve(q->recordCount());
    for (; !q->eof(); q->next()) {
        TRentalHistoryRow r;
        r.rental_return_date = rrDate(*q, "rental_return_date");
        r.rental_return_time = rrText(*q, "rental_return_time");
        r.rental_mark = rrText(*q, "rental_mark");
        r.return_mark = rrText(*q, "return_mark");
        r.accn = rrText(*q, "accn");
        r.title1 = rrText(*q, "title1");
        r.user_id = rrText(*q, "user_id");
        rrReadGroup(*q, r);
        r.user_name = rrText(*q, "user_name");
        r.rental_date = rrDate(*q, "rental_date");
        out.push_back(r);
    }
    return out;
}

// Lists returned and open loans alike. When accn and jpno are both given a loan must match both;
// when both are empty the whole library's loans come back.
TBookHistoryRows cfBookHistoryRows(const TBookHistoryCond& c) {
    if (cfRenRetPrivLevel() > 3) return {};
    rrSql s;
    s.add(QStringLiteral("rental.lib_id = :lib"), QStringLiteral("lib"), pstrLibCode);
    if (!c.accn.isEmpty()) s.add(QStringLiteral("rental.accn = :accn"), QStringLiteral("accn"), c.accn);
    // Tested on the title's record, so it brings the loans of every copy joined to such a title;
    // sorting by accn first keeps each copy's loans together.
    if (!c.jpno.isEmpty()) s.add(QStringLiteral("book.jpno = :jpno"), QStringLiteral("jpno"), c.jpno);
    rrAddIchiji(s, c.ichijiRental);
    s.add(QStringLiteral("rental.valid_flg = 1"));
    rrAddIll(s, c.ill);
    s.binds.insert(QStringLiteral("priv"), c.privChk ? 1 : 0);
    // The ids as the user's record holds them, NULL kept.
    const QString sql =
        QStringLiteral(
            "select rental.rental_date, rental.rental_time, rental.instime as rental_time2, rental.accn, rental.user_id,"
            " m_user.grade_id, m_grade.grade_name, m_user.class_id, m_class.class_name, m_user.spclass_id,"
            " m_spclass.spclass_name, m_user.attend_no,"
            " case when :priv = 1 then m_user.user_name else '' end as user_name, book.title1, rental.return_date") +
        rrJoins(false) + QStringLiteral(" where ") + s.text() +
        QStringLiteral(" order by accn, rental_date, rental_time, rental_time2");
    auto q = rrRun(sql, s.binds);
    TBookHistoryRows out;
    out.reserve(q->recordCount());
    for (; !q->eof(); q->next()) {
        TBookHistoryRow r;
        r.rental_date = rrDate(*q, "rental_date");
        r.rental_time = rrText(*q, "rental_time");
        r.accn = rrText(*q, "accn");
        r.user_id = rrText(*q, "user_id");
        rrReadGroup(*q, r);
        r.user_name = rrText(*q, "user_name");
        r.title1 = rrText(*q, "title1");
        r.return_date = rrDate(*q, "return_date");
        out.push_back(r);
    }
    return out;
}

// Only the start of the period is worked out here. A value outside the three presets gives today.
QDate cfRenRetPresetFrom(TRenRetPreset preset, const QDateTime& now) {
    switch (preset) {
    case TRenRetPreset::Week:
        // 168 hours are seven days: 15 May 10:00 leads to 8 May.
        return now.addSecs(-168 * 3600).date();
    case TRenRetPreset::Month:
        // addMonths falls back to the last day of a shorter month, so 31 March gives 28 February,
        // or 29 in a leap year.
        return now.date().addMonths(-1);
    case TRenRetPreset::ThreeMonths:
        return now.date().addMonths(-3);
    }
    return now.date();
}

// Returns false only when the text is not a valid time. An untouched field returns true with hhnn
// empty, so the caller must test hhnn to know whether a time was given.
bool cfRenRetTime(const QString& rrText, QString& hhnn) {
    hhnn.clear();
    // Strips the mask characters just to see whether anything was typed: "__:__" leaves nothing.
    QString digits = rrText;
    digits.remove(QLatin1Char(':')).remove(QLatin1Char(' ')).remove(QLatin1Char('_'));
    if (digits.isEmpty()) return true;  // the empty mask
    QString t = rrText;
    // Blanks replace the unfilled mask places before the check: "_9:05" becomes " 9:05" and, once
    // trimmed and padded below, "09:05".
    t.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!cfTime_Chk(t)) return false;
    const QStringList parts = t.trimmed().split(QLatin1Char(':'));
    // value() yields an empty text for a part that is not there, which toInt turns into 0, so an
    // accepted text without a colon gets "00" as its minutes.
    hhnn = QStringLiteral("%1:%2")
               .arg(parts.value(0).trimmed().toInt(), 2, 10, QLatin1Char('0'))
               .arg(parts.value(1).trimmed().toInt(), 2, 10, QLatin1Char('0'));
    return true;
}

// Joins the parts that are not blank: "３年", "1" and "5" give "3年1組5番", and without a class "3年5番".
QString cfRenRetNenKumiBan(const QString& gradeName, const QString& className, const QString& attendNo) {
    QString s;
    const QString g = gradeName.trimmed(), k = className.trimmed(), n = attendNo.trimmed();
    // The suffix is removed before it is added, so "3" and "3年" both give "3年" and it is not
    // doubled.
    if (!g.isEmpty()) s += QString(g).remove(QStringLiteral("年")) + QStringLiteral("年");
    if (!k.isEmpty()) s += QString(k).remove(QStringLiteral("組")) + QStringLiteral("組");
    if (!n.isEmpty()) s += n + QStringLiteral("番");
    // Turns full-width digits into ASCII ones by their distance from full-width zero: 0xFF13 -
    // 0xFF10 = 3 gives '3'. It runs over the joined text, so digits within names change as well.
    for (QChar& ch : s)
        if (ch >= QChar(0xFF10) && ch <= QChar(0xFF19)) ch = QChar(u'0' + (ch.unicode() - 0xFF10));
    return s;
}

}  // namespace bokla
