#include "circulation/LoanRules.h"

#include "circulation/RenCommon.h"

#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/FuncReserve.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <optional>

namespace bokla {

namespace {

QueryPtr query(const QString& sql) {
    auto q = cfMkQuery(false);
    q->setSql(sql);
    return q;
}

// A date as the counter writes it, "yyyy/MM/dd"; other forms as QDate reads that format.
QDate toDate(const QString& s) {
    if (s.size() == 10 && s[4] == QLatin1Char('/') && s[7] == QLatin1Char('/')) {
        int v[3] = {0, 0, 0};
        bool digits = true;
        for (int i = 0, part = 0; i < 10 && digits; ++i) {
            if (i == 4 || i == 7) {
                ++part;
                continue;
            }
            const char16_t c = s[i].unicode();
            digits = c >= u'0' && c <= u'9';
            v[part] = v[part] * 10 + (c - u'0');
        }
        if (digits) return QDate(v[0], v[1], v[2]);
    }
    return QDate::fromString(s, QStringLiteral("yyyy/MM/dd"));
}
// The calendar days read at once from the first day a due date may fall on.
constexpr int kCalendarAhead = 62;
QVariant nullText() { return QVariant(QMetaType::fromType<QString>()); }
QVariant textOrNull(const QString& s) { return s.isEmpty() ? nullText() : QVariant(s); }

const QString kRentalListSql = QStringLiteral(
    "select r.id, r.accn, r.rental_date, r.rental_time, r.term_date, r.extend_cnt, b.title1, b.title1_yomi"
    "  from rental r"
    "  left join book_local l on l.lib_id = r.lib_id and l.accn = r.accn"
    "  left join book b on b.book_id = l.book_id"
    " where r.lib_id = :lib");

TRentalData rentalRow(const db::Query& q) {
    TRentalData e;
    e.id = q.str(QStringLiteral("id"));
    e.accn = q.str(QStringLiteral("accn"));
    e.rentaldate = cfDateText(q.value(QStringLiteral("rental_date")));
    e.rentaltime = q.str(QStringLiteral("rental_time"));
    e.termdate = cfDateText(q.value(QStringLiteral("term_date")));
    e.extendcnt = q.str(QStringLiteral("extend_cnt"));
    e.title1 = q.str(QStringLiteral("title1"));
    e.title1_yomi = q.str(QStringLiteral("title1_yomi"));
    return e;
}

// The reads of a user scan and of the counts after a loan, each as a scalar subquery giving
// JSON text, so that one statement reads them all (uid: the user's SQL expression). The
// routines that read one of them alone run the same subquery.
QString lendReadToriokiSql(const QString& uid, const QString& reserves = QStringLiteral("reserve")) {
    return QStringLiteral("(select json_agg(json_build_array(b.title1, b.title1_yomi) order by r.id)::text"
                          "   from %2 r join book b on b.book_id = r.book_id"
                          "  where r.lib_id = :lib and r.user_id = %1 and r.put_accn is not null"
                          "    and r.rental_date is null and r.valid_flg = 1)")
        .arg(uid, reserves);
}
void lendReadTorioki(const QString& json, QStringList& titles, QStringList* readings) {
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonArray a = v.toArray();
        titles << a.at(0).toString();
        if (readings) *readings << a.at(1).toString();
    }
}

// Temporary loans (:temporary true) and ordinary ones (a missing kind reads as ordinary) never mix.
QString lendReadLoansSql(const QString& uid) {
    return QStringLiteral(
               "(select json_agg(json_build_array(r.id::text, r.accn, to_char(r.rental_date, 'YYYY/MM/DD'),"
               "         r.rental_time, to_char(r.term_date, 'YYYY/MM/DD'), r.extend_cnt::text, b.title1, b.title1_yomi)"
               "         order by r.rental_date desc, r.rental_time desc)::text"
               "   from rental r"
               "   left join book_local l on l.lib_id = r.lib_id and l.accn = r.accn"
               "   left join book b on b.book_id = l.book_id"
               "  where r.lib_id = :lib and r.user_id = %1 and r.return_date is null"
               "    and (coalesce(r.rental_flg, 1) = 2) = :temporary and r.valid_flg = 1)")
        .arg(uid);
}
TRentalDataList lendReadLoans(const QString& json) {
    TRentalDataList list;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonArray a = v.toArray();
        TRentalData e;
        e.id = a.at(0).toString();
        e.accn = a.at(1).toString();
        e.rentaldate = a.at(2).toString();
        e.rentaltime = a.at(3).toString();
        e.termdate = a.at(4).toString();
        e.extendcnt = a.at(5).toString();
        e.title1 = a.at(6).toString();
        e.title1_yomi = a.at(7).toString();
        list.push_back(e);
    }
    return list;
}

// The user's loans the counts and the awards count: every valid loan but the temporary ones.
QString lendCountedLoansSql(const QString& uid) {
    return QStringLiteral("(select id, rental_date, return_date, l_ren_id from rental"
                          "  where lib_id = :lib and user_id = %1 and coalesce(rental_flg, 1) <> 2 and valid_flg = 1)")
        .arg(uid);
}
// A statement that counts more than once reads those loans once.
QString lendCountedLoansWith(const QString& uid) {
    return QStringLiteral("with counted as materialized ") + lendCountedLoansSql(uid) + QLatin1Char(' ');
}

// This month's loans, the cumulative basis's, the open ordinary loans of ordinary copies
// (loans: lendCountedLoansSql, or the name a with clause gave it).
QString lendReadCountsSql(const QString& loans) {
    return QStringLiteral("(select json_build_array(count(*) filter (where rental_date between :mfrom and :mto),"
                          "        count(*) filter (where :all or rental_date between :yfrom and :yto),"
                          "        count(*) filter (where return_date is null and l_ren_id = '0'))::text"
                          "   from %1 n)")
        .arg(loans);
}
void lendBindCounts(db::Query& q, const QDate& today) {
    db::Table& yobi = cfGetM_Library_Yobi(false);
    const QVariant basis = yobi.recordCount() > 0 ? yobi.value(QStringLiteral("smallint_2")) : QVariant();
    const int y = today.month() <= 3 ? today.year() - 1 : today.year();
    q.bind(QStringLiteral("mfrom"), QDate(today.year(), today.month(), 1));
    q.bind(QStringLiteral("mto"), today);
    q.bind(QStringLiteral("all"), basis.isNull() || basis.toInt() == 0);
    q.bind(QStringLiteral("yfrom"), QDate(y, 4, 1));
    q.bind(QStringLiteral("yto"), QDate(y + 1, 3, 31));
}
TRentalCounts lendReadCounts(const QString& json) {
    const QJsonArray a = QJsonDocument::fromJson(json.toUtf8()).array();
    return TRentalCounts{a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt()};
}

// The awards whose loan count the user reaches exactly on :ctoday. An award counts the
// loans of its period: the month so far (0), the year from its start month (1), or its
// two dates while today lies between them (2); other kinds are not offered. Each award's
// period is worked out once (offset 0), not again for every loan compared with it.
QString lendReadAwardsSql(const QString& loans) {
    return QStringLiteral(
               "(select json_agg(json_build_array(c.id, c.commend_flg, c.image, c.msg1, c.msg2, c.msg3) order by c.id)::text"
               "   from m_commend c"
               "   cross join lateral (select case c.commend_flg"
               "          when 0 then date_trunc('month', :ctoday)::date"
               "          when 1 then case when c.start_month between 1 and 12 then make_date("
               "              extract(year from :ctoday)::int - case when c.start_month > extract(month from :ctoday)"
               "                                                     then 1 else 0 end, c.start_month, 1) end"
               "          when 2 then case when :ctoday between c.start_date and c.end_date then c.start_date end"
               "          end as f offset 0) p"
               "   cross join lateral (select case c.commend_flg when 0 then :ctoday + 1"
               "          when 1 then (p.f + interval '1 year')::date when 2 then c.end_date + 1 end as t offset 0) q"
               "  where c.lib_id = :lib and c.commend_flg is not null and p.f is not null"
               "    and coalesce(c.rental_cnt, 0) = (select count(x.id) from %1 x"
               "          where x.rental_date >= p.f and x.rental_date < q.t))")
        .arg(loans);
}
QVector<TCommendHit> lendReadAwards(const QString& json) {
    QVector<TCommendHit> hits;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonArray a = v.toArray();
        TCommendHit h;
        h.id = a.at(0).toInt();
        h.commend_flg = a.at(1).toInt();
        const QString name = cfDataFileName(a.at(2).toString().trimmed());
        if (!name.isEmpty()) h.image = cfGetImagePath(5) + name;
        h.msg1 = a.at(3).toString();
        h.msg2 = a.at(4).toString();
        h.msg3 = a.at(5).toString();
        hits.push_back(h);
    }
    return hits;
}

// The reaction to a copy's state or class: 0 announce and go on, 1 ask, 2 stop.
// Returns false when the scan ends.
bool react(TRentalDecision& d, const TRentalAnswers& answers, int setting, const QString& autoCode,
           const QString& questionCode, const QString& noticeCode, const QString& afterYes = QString()) {
    switch (setting) {
    case 0:
        d.pops.push_back({TPopKind::AutoClose, autoCode});
        return true;
    case 1:
        d.pops.push_back({TPopKind::Question, questionCode});
        if (!answers.contains(questionCode)) {
            d.result = TRentalDecision::Ask;
            return false;
        }
        if (!answers.value(questionCode)) {
            d.pops.push_back({TPopKind::Refuse, QStringLiteral("00127")});
            return false;
        }
        if (!afterYes.isEmpty()) d.pops.push_back({TPopKind::Notice, afterYes});
        return true;
    case 2:
        d.pops.push_back({TPopKind::Notice, noticeCode});
        d.pops.push_back({TPopKind::Refuse, QStringLiteral("00127")});
        return false;
    default:
        return true;
    }
}

// The question's answer, or false with the decision marked as asking.
bool ask(TRentalDecision& d, const TRentalAnswers& answers, const QString& code, bool& yes) {
    d.pops.push_back({TPopKind::Question, code});
    if (!answers.contains(code)) {
        d.result = TRentalDecision::Ask;
        return false;
    }
    yes = answers.value(code);
    return true;
}

TSqlStep reserveUpdate(const QString& set, int id, QVariantList values) {
    TSqlStep s;
    s.sql = QStringLiteral("update reserve set ") + set + QStringLiteral(", updtime = current_timestamp") +
            QStringLiteral(" where lib_id = :p1 and id = :p2;\r\n");
    s.params = QVariantList{pstrLibCode, id} + values;
    return s;
}
TSqlStep setPut(int id, const QString& accn) {
    return reserveUpdate(QStringLiteral("put_accn = :p3"), id, {textOrNull(accn)});
}
TSqlStep setValid(int id, int v) { return reserveUpdate(QStringLiteral("valid_flg = :p3"), id, {v}); }

struct ReserveRow {
    int id;
    QString userId;
    QString putAccn;
};

}  // namespace

TRentalSettings cfReadRentalSettings(bool requery) {
    TRentalSettings s;
    db::Table& op = cfGetM_Authoperate(requery);
    s.valid_search_user = cfCounterSetting(op, "valid_search_user");
    s.valid_return = cfCounterSetting(op, "valid_return");
    s.valid_lost = cfCounterSetting(op, "valid_lost");
    s.cancel_rental = cfCounterSetting(op, "cancel_rental");
    s.loose_rental = cfCounterSetting(op, "loose_rental");
    s.priv_chk = cfCounterSetting(op, "priv_chk");
    s.popup_time = cfCounterSetting(op, "popup_time");
    s.renret_dsp_no = cfCounterSetting(op, "renret_dsp_no");
    s.msgtype_loss = cfCounterSetting(op, "msgtype_loss");
    s.msgtype_lost = cfCounterSetting(op, "msgtype_lost");
    s.msgtype_unknown = cfCounterSetting(op, "msgtype_unknown");
    s.msgtype_kintai = cfCounterSetting(op, "msgtype_kintai");
    s.msgtype_ren_rese = cfCounterSetting(op, "msgtype_ren_rese");
    s.msgtype_me_ren = cfCounterSetting(op, "msgtype_me_ren");
    s.msgtype_other_ren = cfCounterSetting(op, "msgtype_other_ren");
    s.msgtype_loose = cfCounterSetting(op, "msgtype_loose");
    s.msgtype_rese_wait = cfCounterSetting(op, "msgtype_rese_wait");
    db::Table& yobi = cfGetM_Authoperate_Yobi(requery);
    s.completion_time = cfCounterSetting(yobi, "smallint_1");
    s.award_time = cfCounterSetting(yobi, "smallint_3");
    s.ichiji_mode = cfCounterSetting(yobi, "smallint_4");
    return s;
}

TRentalSettingsKey cfRentalSettingsKey() {
    auto row = [](const db::Table& t) {
        return TRentalSettingsKey::Row{&t, t.readCount(), t.filter(), t.filtered(), t.recordCount()};
    };
    return {row(cfGetM_Authoperate(false)), row(cfGetM_Authoperate_Yobi(false))};
}

int cfGetPrivLevel() { return cfCounterSetting(cfGetM_Library_Yobi(true), "smallint_3"); }

TRentalDataList pGetRentalData(const QString& userId, int kind) {
    auto q = query(QStringLiteral("select ") + lendReadLoansSql(QStringLiteral(":uid")) + QStringLiteral(" as loans"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("uid"), userId);
    q->bind(QStringLiteral("temporary"), kind == 2);
    q->open();
    return lendReadLoans(q->str(QStringLiteral("loans")));
}

TLendUserRead cfReadLendUser(const QString& userId, int kind, const QDate& today, bool card) {
    // One statement: the user row as the user scan matches it, then everything the scan
    // shows of the user. A card must be a valid user's id exactly, as cfChkUserId.
    auto q =
        query(QStringLiteral("select u.id, u.user_name, u.user_name_yomi, u.kind_user1_id, g.grade_name, c.class_name,"
                             "       k.sum_flg, %1 as torioki, %2 as loans, %3 as limits, %4 as counts"
                             "  from m_user u"
                             "  left join m_grade g on g.lib_id = u.lib_id and g.id = u.grade_id"
                             "  left join m_class c on c.lib_id = u.lib_id and c.id = u.class_id"
                             "  left join m_kind_user1 k on k.lib_id = u.lib_id and k.id = u.kind_user1_id"
                             " where u.lib_id = :lib and upper(u.id) = upper(:id) and u.valid_flg = 1%5")
                  .arg(lendReadToriokiSql(QStringLiteral("u.id")), lendReadLoansSql(QStringLiteral("u.id")),
                       cfUseLimitRowSql(QStringLiteral("u.kind_user1_id")),
                       lendReadCountsSql(lendCountedLoansSql(QStringLiteral("u.id"))),
                       card ? QStringLiteral(" and exists (select 1 from m_user x where x.lib_id = :lib"
                                             " and x.id = :id and x.valid_flg = 1)")
                            : QString()));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), userId);
    q->bind(QStringLiteral("temporary"), kind == 2);
    lendBindCounts(*q, today);
    q->open();
    TLendUserRead r;
    if (q->eof() && card) return r;
    if (q->eof()) {
        // No valid user of that id: what the scan reads for the id as it is, with no group.
        r.id = userId;
        r.toriokiTitles = pGetToriokiTitles(userId, &r.toriokiReadings);
        r.list = pGetRentalData(userId, kind);
        r.sumFlg = cfGroupSumFlg(QString());
        cpGetUseLimit(QString(), r.limits, cfDateStr(today));
        r.counts = cfReadRentalCounts(userId, today);
        return r;
    }
    r.found = true;
    r.id = q->str(QStringLiteral("id"));
    r.name = q->str(QStringLiteral("user_name"));
    r.nameYomi = q->str(QStringLiteral("user_name_yomi"));
    r.group = q->str(QStringLiteral("kind_user1_id"));
    r.gradeName = q->str(QStringLiteral("grade_name"));
    r.className = q->str(QStringLiteral("class_name"));
    r.sumFlg = q->value(QStringLiteral("sum_flg")).toInt() == 1;
    lendReadTorioki(q->str(QStringLiteral("torioki")), r.toriokiTitles, &r.toriokiReadings);
    r.list = lendReadLoans(q->str(QStringLiteral("loans")));
    cpUseLimitFromJson(q->str(QStringLiteral("limits")), r.limits, cfDateStr(today));
    r.counts = lendReadCounts(q->str(QStringLiteral("counts")));
    return r;
}

namespace {
// The after-loan read's columns over the user's counted loans ("counted"), bound and read
// the same way alone or after the insert of the loan.
QString afterLoanColumns(bool awards, const QString& reserves = QStringLiteral("reserve")) {
    QString sql = lendReadToriokiSql(QStringLiteral(":uid"), reserves) + QStringLiteral(" as torioki, ") +
                  lendReadCountsSql(QStringLiteral("counted")) + QStringLiteral(" as counts");
    if (awards)
        sql += QStringLiteral(", ") + lendReadAwardsSql(QStringLiteral("counted")) + QStringLiteral(" as awards");
    return sql;
}
void afterLoanBind(db::Query& q, const QDate& today, bool awards) {
    lendBindCounts(q, today);
    if (awards) q.bind(QStringLiteral("ctoday"), today);
}
TAfterLoanRead afterLoanTake(const db::Query& q, bool awards) {
    TAfterLoanRead r;
    lendReadTorioki(q.str(QStringLiteral("torioki")), r.toriokiTitles, &r.toriokiReadings);
    r.counts = lendReadCounts(q.str(QStringLiteral("counts")));
    if (awards) r.awards = lendReadAwards(q.str(QStringLiteral("awards")));
    return r;
}
// The after-loan read in the statement that inserts the loan: the loans counted are the
// user's rows as they were before it, and the new row. reserves: the reservation rows as the
// statement leaves them, when it writes some.
TRentalInsertRead afterLoanInsertRead(const QDate& today, bool awards, TAfterLoanRead& out,
                                      const QString& reserves = QStringLiteral("reserve")) {
    TRentalInsertRead read;
    read.ctes = QStringLiteral(", counted as materialized (") + lendCountedLoansSql(QStringLiteral(":uid")) +
                QStringLiteral(" union all select id, rental_date, return_date, l_ren_id from ins"
                               " where coalesce(rental_flg, 1) <> 2 and valid_flg = 1)");
    read.columns = QStringLiteral(", ") + afterLoanColumns(awards, reserves);
    read.bind = [today, awards](db::Query& q) { afterLoanBind(q, today, awards); };
    read.take = [awards, &out](const db::Query& q) { out = afterLoanTake(q, awards); };
    return read;
}
}  // namespace

TAfterLoanRead cfReadAfterLoan(const QString& userId, const QDate& today, bool awards) {
    auto q = query(lendCountedLoansWith(QStringLiteral(":uid")) + QStringLiteral("select ") + afterLoanColumns(awards));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("uid"), userId);
    afterLoanBind(*q, today, awards);
    q->open();
    return afterLoanTake(*q, awards);
}

bool cfGetRentalById(const QString& id, TRentalData& out) {
    auto q = query(kRentalListSql + QStringLiteral("   and r.id = :id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), id.toInt());
    q->open();
    if (q->eof()) return false;
    out = rentalRow(*q);
    return true;
}

int fChkLoose(const TRentalDataList& list, int looseRental, const QString& today) {
    for (const TRentalData& e : list)
        if (e.termdate < today) return looseRental != 0 ? 1 : 2;
    return 0;
}

QDate fGetOpenDate(int days, const QDate& base) {
    // The calendar's days of the next two months in one statement: a day it holds is open
    // when its y_flg is 0, a day it does not hold when it is a weekday.
    constexpr int kAhead = kCalendarAhead;
    auto q = query(QStringLiteral("select sdate, y_flg from m_calen where lib_id = :lib"
                                  " and sdate between :from and :to order by sdate"));
    for (QDate d = base.addDays(days);;) {
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("from"), d);
        q->bind(QStringLiteral("to"), d.addDays(kAhead - 1));
        q->open();
        QHash<QDate, bool> held;
        for (; !q->eof(); q->next()) {
            const QDate day = q->value(QStringLiteral("sdate")).toDate();
            if (!held.contains(day)) held.insert(day, q->value(QStringLiteral("y_flg")).toInt() == 0);
        }
        for (int i = 0; i < kAhead; ++i, d = d.addDays(1)) {
            const auto it = held.constFind(d);
            if (it != held.constEnd() ? it.value() : d.dayOfWeek() < 6) return d;
        }
    }
}

namespace {
// The due date from the calendar days the decision read, as fGetOpenDate; invalid when the
// days read end before an open day.
QDate openDateRead(const TRentalDecision& d, int days, const QDate& base) {
    QDate day = base.addDays(days);
    if (!d.calendarFrom.isValid() || day < d.calendarFrom) return QDate();
    for (qint64 i = d.calendarFrom.daysTo(day); day <= d.calendarTo; day = day.addDays(1), ++i) {
        const char held = i < d.calendar.size() ? d.calendar.at(i) : 0;
        if (held != 0 ? held == 2 : day.dayOfWeek() < 6) return day;
    }
    return QDate();
}

// read: a decision whose calendar days serve when they reach an open day.
QString newLoanDue(const TUseLimitRec& l, const QString& renId, const QString& loanDate, const TRentalDecision* read) {
    if (cfSpecialPeriodActive(l.sp_start_date, l.sp_end_date, l.sp_term_date, loanDate)) return l.sp_term_date;
    const int days = renId == QLatin1String("1") ? l.rental_date2 : l.rental_date;
    const QDate base = toDate(loanDate);
    if (read) {
        const QDate day = openDateRead(*read, days, base);
        if (day.isValid()) return cfDateStr(day);
    }
    return cfDateStr(fGetOpenDate(days, base));
}
}  // namespace

QString cfNewLoanDueDate(const TUseLimitRec& l, const QString& renId, const QString& loanDate) {
    return newLoanDue(l, renId, loanDate, nullptr);
}

QString cfIchijiDueDate(const TUseLimitRec& l, const QString& renId, const QString& loanDate, int ichijiMode) {
    if (ichijiMode != 1) return loanDate;
    return cfDateStr(fGetOpenDate(renId == QLatin1String("1") ? l.rental_date2 : l.rental_date, toDate(loanDate)));
}

QString cfExtensionDueDate(const TUseLimitRec& l, const QString& renId, const QString& currentDue,
                           const QString& today) {
    if (cfSpecialPeriodActive(l.sp_start_date, l.sp_end_date, l.sp_term_date, today)) return l.sp_term_date;
    const int days = renId == QLatin1String("1") ? l.extend_date2 : l.extend_date;
    return cfDateStr(fGetOpenDate(days, toDate(currentDue)));
}

namespace {

QVector<ReserveRow> liveReservations(const QString& accn) {
    auto q = query(QStringLiteral("select r.id, r.user_id, r.put_accn from reserve r"
                                  "  join book_local l on l.lib_id = r.lib_id and l.book_id = r.book_id"
                                  " where r.lib_id = :lib and l.accn = :accn and l.valid_flg = 1"
                                  "   and r.rental_date is null and r.valid_flg = 1"
                                  " order by r.sort_no, r.id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    QVector<ReserveRow> rows;
    for (; !q->eof(); q->next())
        rows.push_back(
            {q->i32(QStringLiteral("id")), q->str(QStringLiteral("user_id")), q->str(QStringLiteral("put_accn"))});
    return rows;
}

int firstHolding(const QVector<ReserveRow>& rows, const QString& accn) {
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].putAccn == accn) return i;
    return -1;
}

// The set-aside copies move one place up the queue from h, the reservation holding the
// copy; the last holder waits again (a last hold without a user is dropped).
void shiftUp(const QVector<ReserveRow>& rows, int h, TReservePlan& plan) {
    int l = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (!rows[i].putAccn.isEmpty()) l = i;
    if (!rows[l].userId.isEmpty()) {
        plan.ok << setPut(rows[l].id, QString());
        plan.cancel << setPut(rows[l].id, rows[l].putAccn);
    } else {
        plan.ok << setValid(rows[l].id, 0);
        plan.cancel << setValid(rows[l].id, 1);
    }
    if (h != l) {
        plan.ok << setPut(rows[h].id, rows[l].putAccn);
        plan.cancel << setPut(rows[h].id, rows[h].putAccn);
    }
}

// The copy is taken off the hold shelf by someone its reservation did not wait for: a free
// hold (no user) is dropped, otherwise the queue moves up.
void takeFromShelf(const QVector<ReserveRow>& rows, int h, TReservePlan& plan) {
    if (rows[h].userId.isEmpty()) {
        plan.ok << setValid(rows[h].id, 0);
        plan.cancel << setValid(rows[h].id, 1);
    } else {
        shiftUp(rows, h, plan);
    }
}

}  // namespace

namespace {
TReservePlan planReserve(const QVector<ReserveRow>& rows, const QString& userId, const QString& accn,
                         const QString& loanDate);
TReservePlan planShift(const QVector<ReserveRow>& rows, const QString& accn);
}  // namespace

TReservePlan cfPlanReserve(const QString& userId, const QString& accn, const QString& loanDate) {
    return planReserve(liveReservations(accn), userId, accn, loanDate);
}

TReservePlan cfPlanReserveShift(const QString& accn) { return planShift(liveReservations(accn), accn); }

namespace {
TReservePlan planReserve(const QVector<ReserveRow>& rows, const QString& userId, const QString& accn,
                         const QString& loanDate) {
    TReservePlan plan;
    if (rows.isEmpty()) return plan;

    int u = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].userId == userId) u = i;
    auto firstWaiting = [&] {
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].putAccn.isEmpty()) return i;
        return -1;
    };
    auto closeU = [&] {
        plan.ok << reserveUpdate(QStringLiteral("rental_date = cast(:p3 as date), put_accn = NULL"), rows[u].id,
                                 {loanDate});
        plan.cancel << (rows[u].putAccn.isEmpty() ? reserveUpdate(QStringLiteral("rental_date = NULL"), rows[u].id, {})
                                                  : reserveUpdate(QStringLiteral("rental_date = NULL, put_accn = :p3"),
                                                                  rows[u].id, {rows[u].putAccn}));
    };
    auto giveP = [&](int b) {
        plan.ok << setPut(rows[b].id, rows[u].putAccn);
        plan.cancel << setPut(rows[b].id, rows[b].putAccn);
    };

    const int h = firstHolding(rows, accn);
    if (u < 0) {
        if (h >= 0) {
            plan.outcome = rows[h].userId.isEmpty() ? TReserveOutcome::AnonymousHold : TReserveOutcome::Conflict;
            takeFromShelf(rows, h, plan);
        } else {
            plan.outcome = firstWaiting() >= 0 ? TReserveOutcome::Conflict : TReserveOutcome::Free;
        }
        return plan;
    }
    const QString p = rows[u].putAccn;
    if (p == accn) {
        plan.outcome = TReserveOutcome::Own;
    } else if (!p.isEmpty()) {
        plan.outcome = TReserveOutcome::Own;
        const int w = firstWaiting();
        if (h >= 0) {
            giveP(h);
        } else if (w >= 0) {
            giveP(w);
        } else {
            TSqlStep ins, del;
            cpMkFreePutSql(p, ins, del);
            plan.ok << ins;
            plan.cancel << del;
        }
    } else if (h >= 0) {
        plan.outcome = TReserveOutcome::Conflict;
        shiftUp(rows, h, plan);
    } else {
        plan.outcome = rows[firstWaiting()].userId == userId ? TReserveOutcome::Own : TReserveOutcome::Conflict;
    }
    closeU();
    return plan;
}

TReservePlan planShift(const QVector<ReserveRow>& rows, const QString& accn) {
    TReservePlan plan;
    const int h = firstHolding(rows, accn);
    if (h < 0) return plan;  // not on the hold shelf: whoever waits, nothing changes
    plan.outcome = rows[h].userId.isEmpty() ? TReserveOutcome::AnonymousHold : TReserveOutcome::Conflict;
    takeFromShelf(rows, h, plan);
    return plan;
}
}  // namespace

namespace {

TRentalDecision& refuse(TRentalDecision& d, TPopKind kind, const char* code) {
    d.pops.push_back({kind, QLatin1String(code)});
    d.result = TRentalDecision::Refused;
    return d;
}

// The code is to be classified apart first: the decision is made again after.
TRentalDecision& unclassified(TRentalDecision& d) {
    d = TRentalDecision();
    d.unclassified = true;
    return d;
}

// A copy lent to another school (either lent status) is refused before anything else.
bool illLent(TRentalDecision& d, int ill) {
    if (ill != 1 && ill != 3) return false;
    d.pops.push_back({TPopKind::AutoClose, QStringLiteral("00122")});
    refuse(d, TPopKind::Refuse, "00195");
    d.illLent = true;
    return true;
}

// Read by the decision and again by the write under the copy's lock.
const QString kIllLentSql = cfIllLentSql();

// The live reservations of the copy's book in queue order, as JSON text: read by the decision
// and compared by the write under the reservation lock.
const QString kLiveReservesJsonSql =
    QStringLiteral("(select json_agg(json_build_array(v.id, v.user_id, v.put_accn) order by v.sort_no, v.id)::text"
                   "   from reserve v join book_local w on w.lib_id = v.lib_id and w.book_id = v.book_id"
                   "  where v.lib_id = :lib and w.accn = :accn and w.valid_flg = 1"
                   "    and v.rental_date is null and v.valid_flg = 1)");

struct OpenLoan {
    int id = 0;  // 0: none
    QString userId;
    int kind = 1;
};
// What the decisions read of the copy, in one statement: its state and title, the user's
// open loans of the copy's class (a copy without a class counts none: the count is used
// for classes "0" and "1" only) and the copy's first open loan of any kind.
struct TCopyFacts {
    bool found = false;
    QString lossId;
    int lostId = 0;
    int unknown = 0;
    int classCount = 0;
    OpenLoan open;
    int ill = 0;                   // as cfGetIllLendStatus
    QVector<ReserveRow> reserves;  // as liveReservations
    QString reservesRead;          // the same as read (kLiveReservesJsonSql)
    bool lendable = true;          // as cfChkAccn(accn, 1), read when the scan classifies
};
// The calendar column of readCopy ("{n,n,...}", or empty when no day is held) into the
// day bytes.
void readCalendarDays(const QString& text, QByteArray& days) {
    qint64 n = 0;
    bool inNumber = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= u'0' && c <= u'9') {
            n = n * 10 + (c - u'0');
            inNumber = true;
            continue;
        }
        if (inNumber && n / 2 < days.size()) days[qsizetype(n / 2)] = char(n % 2 == 1 ? 2 : 1);
        n = 0;
        inNumber = false;
    }
}

TCopyFacts readCopy(TRentalDecision& d, const TRentalScan& scan) {
    auto q = query(
        QStringLiteral(
            "select l.accn is not null as found, l.ren_id, l.loss_id, l.lost_id, l.unknown_flg, b.title1, b.title1_yomi,"
            "       (select coalesce(sum(case r.l_ren_id when l.ren_id then 1 else 0 end), 0) from rental r"
            "         where r.lib_id = :lib and r.user_id = :uid and r.return_date is null"
            "           and coalesce(r.rental_flg, 1) <> 2 and r.valid_flg = 1) as class_cnt,"
            "       o.id as open_id, o.user_id as open_user, o.kind as open_kind,"
            "       ") +
        kIllLentSql + QStringLiteral(" as ill, ") + kLiveReservesJsonSql +
        QStringLiteral(
            " as reserves,"
            // Each day held as one number: twice its distance from :calfrom, plus one when open.
            "       (select array_agg((k.sdate - :calfrom) * 2 + case when coalesce(k.y_flg, 0) = 0 then 1 else 0 end)::text"
            "          from m_calen k where k.lib_id = :lib and k.sdate between :calfrom and :calto) as calendar") +
        (scan.classify ? QStringLiteral(", ") + cfLendableCopySql() + QStringLiteral(" as lendable") : QString()) +
        QStringLiteral(
            "  from (select 1) one"
            "  left join book_local l on l.lib_id = :lib and l.accn = :accn"
            "  left join book b on b.book_id = l.book_id"
            "  left join lateral (select id, user_id, coalesce(rental_flg, 1) as kind from rental"
            "                      where lib_id = :lib and accn = :accn and return_date is null and valid_flg = 1"
            "                      order by id limit 1) o on true"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), scan.accn);
    q->bind(QStringLiteral("uid"), scan.userId);
    // The calendar days a new loan's due date may fall on, by either loan period.
    const QDate base = toDate(scan.date);
    if (base.isValid()) {
        d.calendarFrom = base.addDays(qMin(scan.limits.rental_date, scan.limits.rental_date2));
        d.calendarTo = base.addDays(qMax(scan.limits.rental_date, scan.limits.rental_date2) + kCalendarAhead - 1);
    }
    q->bind(QStringLiteral("calfrom"),
            d.calendarFrom.isValid() ? QVariant(d.calendarFrom) : QVariant(QMetaType::fromType<QDate>()));
    q->bind(QStringLiteral("calto"),
            d.calendarTo.isValid() ? QVariant(d.calendarTo) : QVariant(QMetaType::fromType<QDate>()));
    q->open();
    if (d.calendarFrom.isValid()) {
        d.calendar = QByteArray(qsizetype(d.calendarFrom.daysTo(d.calendarTo) + 1), 0);
        readCalendarDays(q->str(QStringLiteral("calendar")), d.calendar);
    } else {
        d.calendarTo = QDate();
    }
    TCopyFacts f;
    if (scan.classify) f.lendable = q->value(QStringLiteral("lendable")).toBool();
    f.found = q->value(QStringLiteral("found")).toBool();
    if (f.found) {
        d.renId = q->str(QStringLiteral("ren_id"));
        d.title1 = q->str(QStringLiteral("title1"));
        d.title1_yomi = q->str(QStringLiteral("title1_yomi"));
        f.lossId = q->str(QStringLiteral("loss_id"));
        f.lostId = q->i32(QStringLiteral("lost_id"));
        f.unknown = q->i32(QStringLiteral("unknown_flg"));
    }
    f.classCount = q->i32(QStringLiteral("class_cnt"));
    if (!q->isNull(QStringLiteral("open_id"))) {
        f.open.id = q->i32(QStringLiteral("open_id"));
        f.open.userId = q->str(QStringLiteral("open_user"));
        f.open.kind = q->i32(QStringLiteral("open_kind"));
    }
    f.ill = q->i32(QStringLiteral("ill"));
    f.reservesRead = q->str(QStringLiteral("reserves"));
    const QJsonArray rows = QJsonDocument::fromJson(f.reservesRead.toUtf8()).array();
    for (const QJsonValue& r : rows) {
        const QJsonArray a = r.toArray();
        f.reserves.push_back({a.at(0).toInt(), a.at(1).toString(), a.at(2).toString()});
    }
    return f;
}

// Holding state: withdrawn, then lost, then unknown; sets the copy's state.
// False when the scan ends.
bool holdingState(TRentalDecision& d, const TRentalSettings& s, const TRentalAnswers& answers, const TCopyFacts& f) {
    if (!f.found) return true;
    if (!f.lossId.isEmpty())
        return react(d, answers, s.msgtype_loss, QStringLiteral("00193"), QStringLiteral("00188"),
                     QStringLiteral("00190"));
    if (f.lostId != 0) {
        d.beState = 2;
        return react(d, answers, s.msgtype_lost, QStringLiteral("00200"), QStringLiteral("00201"),
                     QStringLiteral("00202"), QStringLiteral("00203"));
    }
    if (f.unknown != 0) {
        d.beState = 1;
        return react(d, answers, s.msgtype_unknown, QStringLiteral("00196"), QStringLiteral("00197"),
                     QStringLiteral("00198"), QStringLiteral("00199"));
    }
    return true;
}

// An open loan of the copy that is taken back before it is lent, by the setting (the user's
// own temporary loan on the loan screen, or another user's loan); false when the scan ends.
bool takeBack(TRentalDecision& d, const TRentalAnswers& answers, int setting, bool mine, int loanId) {
    const QString autoCode = QLatin1String(mine ? "00206" : "00122");
    bool yes = false;
    switch (setting) {
    case 0:
        d.pops.push_back({TPopKind::AutoClose, autoCode});
        refuse(d, TPopKind::Refuse, mine ? "00127" : "00195");
        return false;
    case 1:
        if (!ask(d, answers, QLatin1String(mine ? "00207" : "00123"), yes)) return false;
        if (!yes) {
            refuse(d, TPopKind::Refuse, "00127");
            return false;
        }
        d.takeBackId = loanId;
        d.successCode = QStringLiteral("00124");
        return true;
    case 2:
        d.pops.push_back({TPopKind::Notice, autoCode});
        refuse(d, TPopKind::Refuse, "00127");
        return false;
    default:
        // 3, and values the master does not offer: taken back without a word. A copy is
        // never left open twice (the database refuses a second open loan).
        d.takeBackId = loanId;
        return true;
    }
}

}  // namespace

TRentalDecision fChkRental(const TRentalScan& scan, const TRentalSettings& s, const TRentalAnswers& answers) {
    TRentalDecision d;
    const TRentalDataList& list = *scan.list;

    // Pre-checks of the screen: an overdue user who may not borrow, a copy lent to another school.
    // The screen classifies the code before it stops an overdue user.
    if (fChkLoose(list, s.loose_rental, scan.date) == 2) {
        if (scan.classify) return unclassified(d);
        d.toUserField = true;
        return refuse(d, TPopKind::RefuseAuto, "00115");
    }
    const TCopyFacts facts = readCopy(d, scan);
    if (!facts.lendable) return unclassified(d);
    if (illLent(d, facts.ill)) return d;

    // 2. Holding state: withdrawn, then lost, then unknown.
    if (!holdingState(d, s, answers, facts)) return d;
    const bool restricted = d.renId == QLatin1String("1");
    const bool ordinary = d.renId == QLatin1String("0");

    // 3. A copy not to be taken out.
    if (restricted &&
        !react(d, answers, s.msgtype_kintai, QStringLiteral("00164"), QStringLiteral("00165"), QStringLiteral("00166")))
        return d;

    // 4. Open loans of the copy's class (the class it had when lent).
    const int count = facts.classCount;

    // 5. An extension when the user has the copy.
    for (int i = 0; i < list.size(); ++i)
        if (list[i].accn == scan.accn) d.listIndex = i;
    d.extension = d.listIndex >= 0;

    // 6. Limits.
    if (!d.extension) {
        if (ordinary && count + 1 > scan.limits.rental_cnt) return refuse(d, TPopKind::RefuseNotice, "00108");
        if (restricted && count + 1 > scan.limits.rental_cnt2) return refuse(d, TPopKind::RefuseNotice, "00109");
    } else {
        const int ext = list[d.listIndex].extendcnt.toInt();
        if (ordinary && ext + 1 > scan.limits.extend_cnt) return refuse(d, TPopKind::RefuseNotice, "00110");
        if (restricted && ext + 1 > scan.limits.extend_cnt2) return refuse(d, TPopKind::RefuseNotice, "00111");
    }

    // 7. Reservations of the book.
    TReservePlan plan = planReserve(facts.reserves, scan.userId, scan.accn, scan.date);
    plan.read = facts.reservesRead;
    if (plan.outcome == TReserveOutcome::Conflict) {
        bool yes = false;
        switch (s.msgtype_ren_rese) {
        case 0:
            d.pops.push_back({TPopKind::AutoClose, QStringLiteral("00169")});
            return refuse(d, TPopKind::Refuse, "00127");
        case 1:
            if (!ask(d, answers, QStringLiteral("00137"), yes)) return d;
            if (yes) {
                d.pops.push_back({TPopKind::Notice, QStringLiteral("00168")});
                return refuse(d, TPopKind::Refuse, "00127");
            }
            break;
        case 2:
            d.pops.push_back({TPopKind::Notice, QStringLiteral("00169")});
            return refuse(d, TPopKind::Refuse, "00127");
        default:
            break;
        }
    } else if (plan.outcome == TReserveOutcome::AnonymousHold) {
        if (s.msgtype_ren_rese == 0)
            d.pops.push_back({TPopKind::AutoClose, QStringLiteral("00204")});
        else if (s.msgtype_ren_rese == 1 || s.msgtype_ren_rese == 2)
            d.pops.push_back({TPopKind::Notice, QStringLiteral("00204")});
    }
    d.reserve = plan;

    // 8. The copy's open loan.
    const OpenLoan& open = facts.open;
    if (open.id != 0) {
        const bool mine = open.userId == scan.userId;
        if (mine && open.kind != 2) {
            bool yes = false;
            switch (s.msgtype_me_ren) {
            case 0:
                d.pops.push_back({TPopKind::AutoClose, QStringLiteral("00167")});
                return refuse(d, TPopKind::Refuse, "00118");
            case 1:
                if (!ask(d, answers, QStringLiteral("00119"), yes)) return d;
                if (!yes) return refuse(d, TPopKind::Refuse, "00118");
                d.successCode = QStringLiteral("00120");
                break;
            case 2:
                d.pops.push_back({TPopKind::Notice, QStringLiteral("00167")});
                return refuse(d, TPopKind::Refuse, "00118");
            case 3:
                d.successCode = QStringLiteral("00120");
                break;
            default:
                break;
            }
        } else if (!takeBack(d, answers, mine ? s.msgtype_me_ren : s.msgtype_other_ren, mine, open.id)) {
            return d;
        }
    }

    // 9. Overdue warning for a user who may borrow.
    for (const TRentalData& e : list) {
        if (e.termdate < scan.date) {
            if (!react(d, answers, s.msgtype_loose, QStringLiteral("00130"), QStringLiteral("00161"),
                       QStringLiteral("00162")))
                return d;
            break;
        }
    }
    d.result = TRentalDecision::Lend;
    return d;
}

TRentalDecision fChkIchijiRental(const TRentalScan& scan, const TRentalSettings& s, const TRentalAnswers& answers) {
    TRentalDecision d;
    const TCopyFacts facts = readCopy(d, scan);
    if (!facts.lendable) return unclassified(d);
    if (illLent(d, facts.ill)) return d;
    if (!holdingState(d, s, answers, facts)) return d;

    // A restricted copy; mode 3 lends it after a notice even where the setting stops it.
    if (d.renId == QLatin1String("1")) {
        if (s.msgtype_kintai == 2 && scan.ichijiMode == 3)
            d.pops.push_back({TPopKind::Notice, QStringLiteral("00164")});
        else if (!react(d, answers, s.msgtype_kintai, QStringLiteral("00164"), QStringLiteral("00165"),
                        QStringLiteral("00166")))
            return d;
    }

    // No extension: a copy the user has open already, of either kind, is refused.
    const OpenLoan& open = facts.open;
    if (open.id != 0 && open.userId == scan.userId) return refuse(d, TPopKind::RefuseNotice, "00205");

    d.reserve = planShift(facts.reserves, scan.accn);
    if (open.id != 0 && !takeBack(d, answers, s.msgtype_other_ren, false, open.id)) return d;
    d.result = TRentalDecision::Lend;
    return d;
}

void cpReloadRentalData(const QString& userId, int kind, TRentalDataList& list) {
    TRentalDataList fresh = pGetRentalData(userId, kind);
    for (TRentalData& f : fresh)
        for (const TRentalData& old : list)
            if (old.id == f.id) {
                f.nowflg = old.nowflg;
                f.cancelsql = old.cancelsql;
                f.returnflg = old.returnflg;
            }
    list = fresh;
}

namespace {
// The copy, its loans or its reservations changed since the decision was made.
struct TLoanRaceLost {};

bool samePlan(const TReservePlan& a, const TReservePlan& b) {
    if (a.outcome != b.outcome || a.ok.size() != b.ok.size()) return false;
    for (int i = 0; i < a.ok.size(); ++i)
        if (a.ok[i].sql != b.ok[i].sql || a.ok[i].params != b.ok[i].params) return false;
    return true;
}

// The reservations the decision read, read again under the library's reservation lock
// (after the copy's loan rows, in the order the return takes them): the writes planned
// must still be the ones due.
void recheckReserve(const TRentalScan& scan, const TRentalDecision& d) {
    if (d.reserve.outcome == TReserveOutcome::None) return;
    cpLockReserveIds(*pconMain);
    const TReservePlan now =
        scan.kind == 2 ? cfPlanReserveShift(scan.accn) : cfPlanReserve(scan.userId, scan.accn, scan.date);
    if (!samePlan(now, d.reserve)) throw TLoanRaceLost{};
}

// The copy's row, held to the commit by a loan.
const QString kHoldCopySql =
    QStringLiteral("select 1 from book_local where lib_id = :lib and accn = :accn for no key update");
// The loan's write unless the copy is in an open lending to another school.
const QString kNotLentAwaySql = QStringLiteral("(") + kIllLentSql + QStringLiteral(" is null)");
// The copy's row held, as it is once the lock is granted: true when it bears no mark of a
// lending (1 lent, 3 to be lent), without which no lending counts (kIllLentSql).
const QString kUnmarkedHeldCopySql =
    QStringLiteral("(select coalesce(h.ill_flg, 0) not in (1, 3) from (select ill_flg from book_local"
                   " where lib_id = :lib and accn = :accn for no key update) h)");

// The copy's row held to the commit, then its lending to another school read again: a
// lending that marked it first wins, and one adding it after waits and then sees the loan.
// The read is a statement of its own, so that it sees what the lock waited for.
void lockCopy(const QString& accn) {
    auto lock = query(kHoldCopySql);
    lock->bind(QStringLiteral("lib"), pstrLibCode);
    lock->bind(QStringLiteral("accn"), accn);
    lock->open();
    auto ill = query(QStringLiteral("select ") + kIllLentSql + QStringLiteral(" as ill"));
    ill->bind(QStringLiteral("accn"), accn);
    ill->open();
    if (!ill->isNull(QStringLiteral("ill"))) throw TLoanRaceLost{};
}

// after: the after-loan read wanted, filled in the insert's statement when the write is that
// one statement (read set true).
struct TAfterLoanWanted {
    TAfterLoanRead* out = nullptr;
    bool awards = false;
    bool read = false;
};
int writeRental(const TRentalScan& scan, const TRentalDecision& d, TRentalDataList& list, TAfterLoanWanted& after);

// The new loan first in the list, with the undo of what was written for it.
void prependNewLoan(const TRentalScan& scan, const TRentalDecision& d, int loanId, const QString& due,
                    const TSqlSteps& takeBackUndo, TRentalDataList& list) {
    TRentalData element;
    element.nowflg = 1;
    element.id = QString::number(loanId);
    element.accn = scan.accn;
    element.rentaldate = scan.date;
    element.rentaltime = scan.time;
    element.termdate = due;
    element.extendcnt = QStringLiteral("0");
    element.title1 = d.title1;
    element.title1_yomi = d.title1_yomi;
    element.returnflg = d.takeBackId != 0;
    element.cancelsql = d.reserve.cancel;
    element.cancelsql << TSqlStep{QStringLiteral("delete from rental where lib_id = :p1 and id = :p2;"),
                                  {pstrLibCode, loanId}};
    element.cancelsql << takeBackUndo;
    list.prepend(element);
}

// The row of a new loan made on the scan's date and time.
TRentalInfo newLoanInfo(const TRentalScan& scan, const QString& due) {
    TRentalInfo info;
    info.rentaldate = scan.date;
    info.rentaltime = scan.time;
    info.termdate = due;
    info.editdate = scan.date;
    info.extendcnt = QStringLiteral("0");
    info.rental_flg = QString::number(scan.kind);
    return info;
}

// A new ordinary loan whose only other writes are those planned for the reservations of its
// book, as the insert's one statement: a statement before it holds the copy's row, then the
// library's reservation lock, so the insert's statement reads the lending and the
// reservations as they are under both locks. Outside a transaction both go in one request
// (one transaction, both statements kept prepared by the server); in the caller's
// transaction the locks are a request of their own. The loan and the planned writes go only
// while the copy is not lent away and the reservations are those the decision planned from.
// -1: not such a loan, or it found them changed: nothing was written and the caller writes
// it the long way (which decides whether the plan holds).
int writeFolded(const TRentalScan& scan, const TRentalDecision& d, TRentalDataList& list, TAfterLoanWanted& after) {
    if (scan.kind != 1 || d.extension || d.takeBackId != 0 || d.beState == 1 || d.beState == 2 ||
        d.reserve.outcome == TReserveOutcome::None || d.reserve.read.isEmpty())
        return -1;
    // The planned writes, each a reservation's update by its id (no row twice), run with the
    // insert.
    static const QString kHead = QStringLiteral("update reserve set ");
    static const QString kTail = QStringLiteral(" where lib_id = :p1 and id = :p2;\r\n");
    static const QRegularExpression kParam(QStringLiteral(":p(\\d+)\\b"));
    QString writes, written;
    QVariantList ids;
    for (int i = 0; i < d.reserve.ok.size(); ++i) {
        const TSqlStep& step = d.reserve.ok[i];
        if (!step.sql.startsWith(kHead) || !step.sql.endsWith(kTail) || step.params.size() < 2 ||
            ids.contains(step.params[1]))
            return -1;
        ids << step.params[1];
        QString sql = step.sql.chopped(3);
        sql.replace(kParam, QStringLiteral(":r%1p\\1").arg(i));
        writes += QStringLiteral(", r%1 as (%2 and exists (select 1 from ins) returning reserve.*)").arg(i).arg(sql);
        written += QStringLiteral(" union all select * from r%1").arg(i);
    }
    // The reservations as the statement leaves them, for the hold-shelf titles read with it.
    QString reserves = QStringLiteral("reserve");
    if (after.out && !written.isEmpty()) {
        writes += QStringLiteral(", reserve_now as (select * from reserve where lib_id = :lib and id not in"
                                 " (select id from (") +
                  written.mid(11) + QStringLiteral(") w)") + written + QStringLiteral(")");
        reserves = QStringLiteral("reserve_now");
    }
    const QString due = newLoanDue(scan.limits, d.renId, scan.date, &d);
    const TRentalInfo info = newLoanInfo(scan, due);
    TRentalInsertRead read;
    if (after.out) read = afterLoanInsertRead(toDate(scan.date), after.awards, *after.out, reserves);
    read.holdUser = true;
    // The copy's lock before the reservation lock, as the long way takes them, by a statement
    // before the insert's, which so reads what the locks waited for.
    const QString lockSql = cfLockReserveIdsAfterSql(QStringLiteral(":lib"), kHoldCopySql);
    const bool lead = !pconMain->inTransaction();
    if (!lead) {
        auto lock = query(lockSql);
        lock->bind(QStringLiteral("lib"), pstrLibCode);
        lock->bind(QStringLiteral("accn"), scan.accn);
        lock->open();
    }
    read.guard = QStringLiteral("(") + kNotLentAwaySql + QStringLiteral(" and ") + kLiveReservesJsonSql +
                 QStringLiteral(" is not distinct from :seen)");
    read.ctes = writes + read.ctes;
    const auto bindAfter = read.bind;
    const TSqlSteps steps = d.reserve.ok;
    const QString seen = d.reserve.read;
    read.bind = [bindAfter, steps, seen, lead, lockSql](db::Query& q) {
        if (lead) q.setLead(lockSql);
        if (bindAfter) bindAfter(q);
        q.bind(QStringLiteral("seen"), seen);
        for (int i = 0; i < steps.size(); ++i)
            for (int k = 0; k < steps[i].params.size(); ++k)
                q.bind(QStringLiteral("r%1p%2").arg(i).arg(k + 1), steps[i].params[k]);
    };
    bool changed = false;
    read.guardFailed = &changed;
    const int loanId = cfInsertRental(scan.accn, scan.userId, info, read);
    if (changed) return -1;
    if (loanId == 0) throw TLoanRaceLost{};
    after.read = after.out != nullptr;
    prependNewLoan(scan, d, loanId, due, {}, list);
    return loanId;
}

int setRental(const TRentalScan& scan, const TRentalDecision& d, TRentalDataList& list, TAfterLoanWanted& after) {
    try {
        if (const int id = writeFolded(scan, d, list, after); id >= 0) return id;
        return writeRental(scan, d, list, after);
    } catch (const TLoanRaceLost&) {
    } catch (const db::DbError& e) {
        if (!cfIsOpenLoanClash(e)) throw;
    }
    cpReloadRentalData(scan.userId, scan.kind, list);
    return 0;
}
}  // namespace

int pSetRental(const TRentalScan& scan, const TRentalDecision& d, TRentalDataList& list) {
    TAfterLoanWanted none;
    return setRental(scan, d, list, none);
}

int pSetRental(const TRentalScan& scan, const TRentalDecision& d, TRentalDataList& list, TAfterLoanRead& after,
               bool awards) {
    TAfterLoanWanted wanted{&after, awards};
    const int id = setRental(scan, d, list, wanted);
    if (id != 0 && !wanted.read) after = cfReadAfterLoan(scan.userId, toDate(scan.date), awards);
    return id;
}

namespace {
int writeRental(const TRentalScan& scan, const TRentalDecision& d, TRentalDataList& list, TAfterLoanWanted& after) {
    const QString lib = pstrLibCode;
    TSqlSteps takeBackUndo;
    int loanId = 0;
    // The due dates come from the calendar before anything is written.
    QString due;
    if (d.extension)
        due = cfExtensionDueDate(scan.limits, d.renId, list[d.listIndex].termdate, scan.date);
    else if (scan.kind == 2)
        due = cfIchijiDueDate(scan.limits, d.renId, scan.date, scan.ichijiMode);
    else
        due = newLoanDue(scan.limits, d.renId, scan.date, &d);

    // A plain new loan is one insert (the open-loan index refuses a second open loan of the
    // copy); anything more goes with it into the copy's transaction.
    const bool plain = !d.extension && d.takeBackId == 0 && d.beState != 1 && d.beState != 2 &&
                       d.reserve.outcome == TReserveOutcome::None && d.reserve.ok.isEmpty();
    if (plain) {
        // Nothing else is written: the loan is one statement, which holds the copy's row and
        // the borrower's, and writes only while the copy as locked bears no lending mark (a
        // lending marks it; a subquery would see the lending as it was before the lock's
        // wait). A marked copy goes the long way, whose read of the lending is a statement
        // after the lock. The reads after the loan come with it.
        for (const bool quick : {true, false}) {
            std::optional<db::Transaction> own;
            if (!quick) {
                if (!pconMain->inTransaction()) own.emplace(*pconMain);
                lockCopy(scan.accn);
            }
            TRentalInsertRead read;
            if (after.out) read = afterLoanInsertRead(toDate(scan.date), after.awards, *after.out);
            read.holdUser = true;
            bool marked = false;
            if (quick) {
                read.guard = kUnmarkedHeldCopySql;
                read.guardFailed = &marked;
            }
            loanId = cfInsertRental(scan.accn, scan.userId, newLoanInfo(scan, due), read);
            if (marked) continue;
            if (loanId == 0) throw TLoanRaceLost{};
            if (own) own->commit();
            after.read = after.out != nullptr;
            prependNewLoan(scan, d, loanId, due, {}, list);
            return loanId;
        }
    }
    // The borrower's row is held until the loan is written: a change of the user's number
    // waits for it, or has moved the number on already and no loan is written under one
    // that names nobody.
    std::optional<db::Transaction> tr;
    if (!pconMain->inTransaction()) tr.emplace(*pconMain);
    lockCopy(scan.accn);
    {
        auto borrower = query(QStringLiteral("select 1 from m_user where lib_id = :lib and id = :uid for key share"));
        borrower->bind(QStringLiteral("lib"), lib);
        borrower->bind(QStringLiteral("uid"), scan.userId);
        borrower->open();
        if (borrower->eof()) throw TLoanRaceLost{};
    }
    if (d.takeBackId != 0) {
        // The loan taken back is kept whole, so that an undo can open it again.
        // Locked and read again: returned or taken back meanwhile, the decision is stale.
        auto keep = query(QStringLiteral("select row_to_json(r)::text from rental r where lib_id = :lib and id = :id"
                                         " and return_date is null and valid_flg = 1 for update"));
        keep->bind(QStringLiteral("lib"), lib);
        keep->bind(QStringLiteral("id"), d.takeBackId);
        keep->open();
        if (keep->eof()) throw TLoanRaceLost{};
        const QString row = keep->value(0).toString();
        TSqlStep back;
        if (scan.privLevel == 5) {
            back = {QStringLiteral("delete from rental where lib_id = :p1 and id = :p2"), {lib, d.takeBackId}};
        } else {
            back = {QStringLiteral("update rental set sync_flg = 1, return_date = cast(:p3 as date), return_time = :p4,"
                                   " updtime = current_timestamp, edit_date = cast(:p3 as date)"
                                   " where lib_id = :p1 and id = :p2"),
                    {lib, d.takeBackId, scan.date, scan.time}};
        }
        cpRunSteps({back});
        if (!row.isEmpty()) {
            takeBackUndo << TSqlStep{QStringLiteral("delete from rental where lib_id = :p1 and id = :p2;\r\n"),
                                     {lib, d.takeBackId}}
                         << TSqlStep{QStringLiteral("insert into rental select * from"
                                                    " json_populate_record(null::rental, cast(:p1 as json));\r\n"),
                                     {row}}
                         << TSqlStep{QStringLiteral("update rental set sync_flg = 1, updtime = current_timestamp"
                                                    " where lib_id = :p1 and id = :p2;\r\n"),
                                     {lib, d.takeBackId}};
        }
    }

    if (d.extension) {
        TRentalData& e = list[d.listIndex];
        const QString oldCnt = e.extendcnt, oldDue = e.termdate;
        const QString newCnt = QString::number(oldCnt.toInt() + 1);
        // Only while the loan is still this user's open loan.
        auto ext =
            query(QStringLiteral("update rental set sync_flg = 1, term_date = cast(:due as date),"
                                 " extend_cnt = :cnt, updtime = current_timestamp, edit_date = cast(:today as date)"
                                 " where lib_id = :lib and id = :id and user_id = :uid and return_date is null"
                                 " and valid_flg = 1"));
        ext->bind(QStringLiteral("due"), due);
        ext->bind(QStringLiteral("cnt"), newCnt.toInt());
        ext->bind(QStringLiteral("today"), scan.date);
        ext->bind(QStringLiteral("lib"), lib);
        ext->bind(QStringLiteral("id"), e.id.toInt());
        ext->bind(QStringLiteral("uid"), scan.userId);
        if (ext->exec() != 1) throw TLoanRaceLost{};
        recheckReserve(scan, d);
        loanId = e.id.toInt();
        if (d.beState == 1 || d.beState == 2) {
            cpClearLostFlg(scan.accn);
            cpSetStatusChangeLog(scan.accn, scan.userId, loanId, -1, d.beState, d.beState);
        }
        if (tr) tr->commit();
        // An element lent or extended here before keeps the undo of the first action.
        if (e.cancelsql.isEmpty()) {
            e.cancelsql << TSqlStep{
                QStringLiteral("update rental set sync_flg = 1, term_date = cast(:p3 as date),"
                               " extend_cnt = :p4, updtime = current_timestamp,"
                               " edit_date = cast(:p5 as date) where lib_id = :p1 and id = :p2;\r\n"),
                {lib, loanId, textOrNull(oldDue), oldCnt.isEmpty() ? QVariant(0) : QVariant(oldCnt.toInt()),
                 scan.date}};
            e.cancelsql << takeBackUndo;
        }
        e.termdate = due;
        e.extendcnt = newCnt;
        e.nowflg = 1;
        return loanId;
    }

    loanId = cfInsertRental(scan.accn, scan.userId, newLoanInfo(scan, due));
    if (d.beState == 1 || d.beState == 2) {
        cpClearLostFlg(scan.accn);
        cpSetStatusChangeLog(scan.accn, scan.userId, loanId, -1, d.beState, d.beState);
    }
    recheckReserve(scan, d);
    cpRunSteps(d.reserve.ok);
    if (tr) tr->commit();
    prependNewLoan(scan, d, loanId, due, takeBackUndo, list);
    return loanId;
}
}  // namespace

void cpCancelRental(const TRentalData& e) { cpRunUndoSteps(e.id.toInt(), e.cancelsql); }

void cpForceReturn(const TRentalData& e, const QString& userId, bool lost, int privLevel, const QString& date,
                   const QString& time) {
    const QString lib = pstrLibCode;
    TSqlSteps steps;
    if (privLevel == 5)
        steps << TSqlStep{QStringLiteral("delete from rental where lib_id = :p1 and id = :p2"), {lib, e.id.toInt()}};
    else
        steps << TSqlStep{
            QStringLiteral("update rental set sync_flg = 1, return_date = cast(:p3 as date),"
                           " edit_date = cast(:p3 as date), return_time = :p4, updtime = current_timestamp"
                           " where lib_id = :p1 and id = :p2 and return_date is null"),
            {lib, e.id.toInt(), date, time}};
    if (lost)
        // The copy's marks are exported, so the change is flagged for the sync.
        steps << TSqlStep{QStringLiteral("update book_local set lost_id = 1, lost_date = cast(:p3 as date),"
                                         " unknown_user_id = :p4, updtime = current_timestamp, sync_flg = 1"
                                         " where lib_id = :p1 and accn = :p2"),
                          {lib, e.accn, date, privLevel == 5 ? nullText() : QVariant(userId)}};
    db::Transaction tr(*pconMain);
    cpRunSteps(steps);
    if (lost) cpSetStatusChangeLog(e.accn, userId, e.id.toInt(), -1, 0, 3);
    tr.commit();
}

bool cfGroupSumFlg(const QString& groupId) {
    auto q = query(QStringLiteral("select sum_flg from m_kind_user1 where lib_id = :lib and id = :id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), groupId);
    q->open();
    return !q->eof() && q->value(0).toInt() == 1;
}

TRentalCounts cfReadRentalCounts(const QString& userId, const QDate& today) {
    auto q = query(QStringLiteral("select ") + lendReadCountsSql(lendCountedLoansSql(QStringLiteral(":uid"))) +
                   QStringLiteral(" as counts"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("uid"), userId);
    lendBindCounts(*q, today);
    q->open();
    return lendReadCounts(q->str(QStringLiteral("counts")));
}

TRentalCount pShowRentalCount(const QString& userId, const TRentalDataList& list, const TUseLimitRec& limits,
                              int looseState, int privLevel, bool sumFlg, const QDate& today) {
    return cfRentalCountText(cfReadRentalCounts(userId, today), list, limits, looseState, privLevel, sumFlg);
}

TRentalCount cfRentalCountText(const TRentalCounts& n, const TRentalDataList& list, const TUseLimitRec& limits,
                               int looseState, int privLevel, bool sumFlg) {
    TRentalCount c;
    c.lendSum = QStringLiteral("貸出中 ") + QString::number(list.size()) + QStringLiteral("点  ");
    db::Table& yobi = cfGetM_Library_Yobi(false);
    const QVariant basis = yobi.recordCount() > 0 ? yobi.value(QStringLiteral("smallint_2")) : QVariant();
    if (privLevel == 0 && sumFlg) {
        c.lendSum += QStringLiteral("月間貸出 ") + QString::number(n.month) + QStringLiteral("点  ");
        if (basis.isNull() || basis.toInt() == 0 || basis.toInt() == 1)
            c.lendSum += QStringLiteral("累積貸出 ") + QString::number(n.cumulative) + QStringLiteral("点");
    }
    const int open = n.openOrdinary;
    c.openOrdinary = open;
    if (open < limits.rental_cnt) {
        c.baseLabel = QStringLiteral("図書はあと　　　     点借りられます");
        c.baseCnt = looseState == 2 ? QString() : QString::number(limits.rental_cnt - open);
    } else {
        c.baseLabel = kLendLimitReachedLabel;
        c.baseCntVisible = false;
    }
    return c;
}

QVector<TCommendHit> pChkCommend(const QString& userId, const QDate& today) {
    auto q = query(lendCountedLoansWith(QStringLiteral(":uid")) + QStringLiteral("select ") +
                   lendReadAwardsSql(QStringLiteral("counted")) + QStringLiteral(" as awards"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("uid"), userId);
    q->bind(QStringLiteral("ctoday"), today);
    q->open();
    return lendReadAwards(q->str(QStringLiteral("awards")));
}

QStringList pGetToriokiTitles(const QString& userId, QStringList* readings) {
    auto q =
        query(QStringLiteral("select ") + lendReadToriokiSql(QStringLiteral(":uid")) + QStringLiteral(" as torioki"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("uid"), userId);
    q->open();
    QStringList titles;
    lendReadTorioki(q->str(QStringLiteral("torioki")), titles, readings);
    return titles;
}

}  // namespace bokla
