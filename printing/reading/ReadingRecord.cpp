/*
 * Extracts pupils with their loan counts for a period, and turns their loans into report pages or
 * text-file lines. cpFillReadingUser stores one row per pupil in tmp_reading_user under the
 * workstation's client key, and cfReadReadingUsers reads those rows back, so the fill must run
 * first. cpFillReadingRecord takes the pupils read and fetches each one's loans as it prints.
 * cfReadingFileLines goes its own way: it queries the users and rentals afresh and does not touch
 * the stored rows. The same TReadingCond drives all of these, and cfIchijiCondition gives them one
 * rule for temporary loans.
 */
#include "printing/reading/ReadingRecord.h"

#include <QStringList>
#include <QVariantMap>

#include "foundation/BaseForm.h"
#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/xlsreport/XlsReport.h"
#include "foundation/GroupFilter.h"
#include "printing/registers/PrGenboOut.h"

namespace bokla {

// A const array at namespace scope has internal linkage by default; the extern declaration in the
// header is what makes this one visible to other sources.
const char kReadingTemplate[] = "読書記録.xls";

namespace {

const QString kNullId = QStringLiteral("NULL");
// These two row counts have to fit the loan rows of the template's two sheets.
// cfReadingRecordPages and cpFillReadingRecord both use them, so the printed page total agrees
// with the pages really begun.
const int kFirstPageRows = 20;
const int kNextPageRows = 22;

// Text that does not fit the format gives an invalid QDate, not an error, so the typed dates have
// to be checked before they come here.
QDate dateOf(const QString& text) { return QDate::fromString(text, QStringLiteral("yyyy/MM/dd")); }

// Turns a NULL column into an empty string, whatever type the variant has; a plain toString on a
// null number could give "0".
QString text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// The user-number range, each bound only when given (compared as text).
void userNumberConditions(const TReadingCond& c, QVariantMap& binds, QStringList& where) {
    // Condition and bind are added together, so an empty bound leaves no placeholder without a
    // value. As the comparison is by text, "10" comes before "9" unless the numbers are padded to
    // one length.
    if (!c.userIdFrom.isEmpty()) {
        where << QStringLiteral("m_user.id >= :uidfrom");
        binds.insert(QStringLiteral("uidfrom"), c.userIdFrom);
    }
    if (!c.userIdTo.isEmpty()) {
        where << QStringLiteral("m_user.id <= :uidto");
        binds.insert(QStringLiteral("uidto"), c.userIdTo);
    }
}

// The cell is selected first and the value then goes to the selected cell, so the two calls must
// stay together. dy is the row distance from the marker.
void put(int id, const QString& marker, int dy, const QString& value) {
    XlsReportCell(id, marker, 0, dy);
    XlsReportPutValueStringW2(id, value);
}

// A null picture returns before any cell is selected. The handle that the drawing call returns is
// released at once, as nothing here needs it afterwards.
void draw(int id, const QString& cell, const QImage& picture, double w, double h) {
    if (picture.isNull()) return;
    XlsReportCell(id, cell, 0, 0);
    XlsReportReleasePicture(XlsReportCanvasDraw2(id, picture, 0.0, 0.0, w, h, 1, -1, -1));
}

}  // namespace

// The texts are put straight into the SQL, so they must stay fixed and name columns of
// tmp_reading_user. A value outside 1 to 3 falls to the count-first order.
QString cfReadingUserSort(int sortOdr) {
    switch (sortOdr) {
    case 1:
        return QStringLiteral("grade_id, rental_cnt desc, class_id, attend_no");
    case 2:
        return QStringLiteral("grade_id, class_id, rental_cnt desc, attend_no");
    case 3:
        return QStringLiteral("grade_id, class_id, attend_no");
    default:
        return QStringLiteral("rental_cnt desc, grade_id, class_id, attend_no");
    }
}

// The result starts with " and" so that it can be appended to an existing condition, and it
// expects a table called rental. A NULL rental_flg is read as 1, so such a loan counts as not
// temporary. Values other than 1 and 2 leave temporary loans out.
QString cfIchijiCondition(int ichijiRental) {
    if (ichijiRental == 1) return QString();
    if (ichijiRental == 2) return QStringLiteral(" and coalesce(rental.rental_flg, 1) = 2");
    return QStringLiteral(" and coalesce(rental.rental_flg, 1) <> 2");
}

int cpFillReadingUser(const TReadingCond& cond, const QString& clientKey) {
    return cpFillReadingUser(*pconMain, cond, clientKey);
}

// Deletes the workstation's old rows and inserts the new ones with one statement before the
// commit, so both changes take effect together. The loan count is a subselect, not a join, which
// keeps pupils with no loans in the result with a count of 0.
int cpFillReadingUser(db::Connection& conn, const TReadingCond& c, const QString& clientKey) {
    db::Transaction t(conn);
    cpDeleteTmp(conn, QStringLiteral("tmp_reading_user"), clientKey);

    QVariantMap binds;
    QStringList where = {QStringLiteral("m_user.lib_id = :lib")};
    userNumberConditions(c, binds, where);
    // In special-class mode the grade and class choices are ignored, even when they are filled in;
    // otherwise the special-class choice is.
    if (c.spClassMode) {
        cpAddChoiceCondition(where, binds, QStringLiteral("m_user.spclass_id"), c.spClassId, QStringLiteral("sp"));
    } else {
        cpAddChoiceCondition(where, binds, QStringLiteral("m_user.grade_id"), c.gradeId, QStringLiteral("grade"));
        cpAddChoiceCondition(where, binds, QStringLiteral("m_user.class_id"), c.classId, QStringLiteral("cls"));
    }
    where << QStringLiteral("m_user.valid_flg = 1");
    // A pupil must belong to a valid special class unless the blank item asks for pupils without one.
    const bool spInner = c.spClassMode && c.spClassId != kNullId;
    db::Query q(conn);
    // The three texts go in through a single arg call, which replaces them in one pass, so a %
    // inside one of them is not taken for a placeholder. Grade and class are left joined: a pupil
    // whose grade or class is missing or no longer valid stays in, with a NULL name. The count
    // requires the copy but not its title record, while cfReadingLoans requires both, so
    // rental_cnt can exceed the number of loans printed.
    q.setSql(
        QStringLiteral(
            "insert into tmp_reading_user (client_key, user_id, grade_id, grade_name, class_id, class_name, attend_no,"
            " spclass_id, spclass_name, user_name, user_name_yomi, rental_cnt)"
            " select :ck, m_user.id, m_user.grade_id, m_grade.grade_name, m_user.class_id, m_class.class_name,"
            "        m_user.attend_no, m_user.spclass_id, m_spclass.spclass_name,"
            "        case when :priv = 1 then m_user.user_name else '' end,"
            "        case when :priv = 1 then m_user.user_name_yomi else '' end,"
            "        (select count(*) from rental inner join book_local"
            "             on rental.lib_id = book_local.lib_id and rental.accn = book_local.accn"
            "          where m_user.lib_id = rental.lib_id and m_user.id = rental.user_id"
            "            and rental.rental_date >= :dfrom and rental.rental_date <= :dto%1"
            "            and rental.valid_flg = 1)"
            "   from m_user"
            "        inner join m_kind_user1 on m_user.lib_id = m_kind_user1.lib_id"
            "              and m_user.kind_user1_id = m_kind_user1.id and m_kind_user1.sum_flg = 1"
            "        left join m_grade on m_user.lib_id = m_grade.lib_id and m_user.grade_id = m_grade.id"
            "              and m_grade.valid_flg = 1"
            "        left join m_class on m_user.lib_id = m_class.lib_id and m_user.class_id = m_class.id"
            "              and m_class.valid_flg = 1"
            "        %2 join m_spclass on m_user.lib_id = m_spclass.lib_id and m_user.spclass_id = m_spclass.id"
            "              and m_spclass.valid_flg = 1"
            "  where %3")
            .arg(cfIchijiCondition(c.ichijiRental), spInner ? QStringLiteral("inner") : QStringLiteral("left"),
                 where.join(QStringLiteral(" and "))));
    q.bind(binds);
    q.bind(QStringLiteral("ck"), clientKey);
    // With 0 the statement stores empty names, so the rows read back later hold no names to show
    // or print.
    q.bind(QStringLiteral("priv"), c.privChk ? 1 : 0);
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("dfrom"), dateOf(c.dateFrom));
    q.bind(QStringLiteral("dto"), dateOf(c.dateTo));
    const int n = int(q.exec());
    t.commit();
    return n;
}

TReadingUserRows cfReadReadingUsers(const TReadingCond& c, const QString& clientKey) {
    auto q = cfMkQuery();
    QString where = QStringLiteral("client_key = :ck");
    // The default lower bound of 1 hides the pupils stored with no loans; 0 lets them through, and
    // a negative value adds no condition.
    if (c.countFrom >= 0) where += QStringLiteral(" and rental_cnt >= :cfrom");
    if (c.countTo >= 0) where += QStringLiteral(" and rental_cnt <= :cto");
    // The order is one of cfReadingUserSort's fixed texts.
    q->setSql(
        QStringLiteral("select * from tmp_reading_user where %1 order by %2").arg(where, cfReadingUserSort(c.sortOdr)));
    q->bind(QStringLiteral("ck"), clientKey);
    // These tests must mirror the ones that added :cfrom and :cto, or a placeholder and its value
    // would no longer go together.
    if (c.countFrom >= 0) q->bind(QStringLiteral("cfrom"), c.countFrom);
    if (c.countTo >= 0) q->bind(QStringLiteral("cto"), c.countTo);
    q->open();
    TReadingUserRows rows;
    rows.reserve(q->recordCount());
    for (; !q->eof(); q->next()) {
        TReadingUserRow r;
        r.user_id = q->str(QStringLiteral("user_id"));
        r.grade_id = text(q->value(QStringLiteral("grade_id")));
        r.grade_name = text(q->value(QStringLiteral("grade_name")));
        r.class_id = text(q->value(QStringLiteral("class_id")));
        r.class_name = text(q->value(QStringLiteral("class_name")));
        r.attend_no = text(q->value(QStringLiteral("attend_no")));
        r.spclass_id = text(q->value(QStringLiteral("spclass_id")));
        r.spclass_name = text(q->value(QStringLiteral("spclass_name")));
        r.user_name = text(q->value(QStringLiteral("user_name")));
        r.user_name_yomi = text(q->value(QStringLiteral("user_name_yomi")));
        r.rental_cnt = q->value(QStringLiteral("rental_cnt")).toInt();
        rows.push_back(r);
    }
    return rows;
}

// The grade name comes from the grade recorded on the loan, not from the pupil's present one, so a
// record over several years shows the grade at each loan. Its join does not ask for a valid grade,
// which lets a retired grade still appear.
TReadingLoans cfReadingLoans(const TReadingCond& c, const QString& userId) {
    auto q = cfMkQuery();
    q->setSql(
        QStringLiteral(
            "select rental.rental_date, rental.rental_time, rental.accn, book.title1, book.naiyou, book.writerlist,"
            "       book_local.book_id, book_local.askmarc_str, m_grade.grade_name"
            "  from rental"
            "       inner join book_local on rental.lib_id = book_local.lib_id and rental.accn = book_local.accn"
            "       inner join book on book_local.book_id = book.book_id"
            "       left join m_grade on rental.lib_id = m_grade.lib_id and rental.u_grade_id = m_grade.id"
            " where rental.lib_id = :lib and rental.user_id = :uid"
            "   and rental.rental_date >= :dfrom and rental.rental_date <= :dto%1 and rental.valid_flg = 1"
            " order by rental.rental_date, rental.rental_time, rental.accn")
            .arg(cfIchijiCondition(c.ichijiRental)));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("uid"), userId);
    q->bind(QStringLiteral("dfrom"), dateOf(c.dateFrom));
    q->bind(QStringLiteral("dto"), dateOf(c.dateTo));
    q->open();
    TReadingLoans loans;
    for (; !q->eof(); q->next()) {
        TReadingLoan l;
        l.rental_date = q->value(QStringLiteral("rental_date")).toDate();
        l.rental_time = text(q->value(QStringLiteral("rental_time")));
        l.accn = text(q->value(QStringLiteral("accn")));
        l.title1 = text(q->value(QStringLiteral("title1")));
        l.naiyou = text(q->value(QStringLiteral("naiyou")));
        l.writerlist = text(q->value(QStringLiteral("writerlist")));
        l.askmarc_str = text(q->value(QStringLiteral("askmarc_str")));
        l.grade_name = text(q->value(QStringLiteral("grade_name")));
        l.book_id = q->value(QStringLiteral("book_id")).toInt();
        loans.push_back(l);
    }
    return loans;
}

// Entries are ordered level by level, by sort number and then by id to settle ties, and the first
// one wins. The lower levels are joined on their parents' ids as well as their own. The joins are
// left joins, so when the winning entry has no third-level item the result is empty, even if a
// later entry has a label.
QString cfBookListShowName(int bookId) {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral(
        "select book_item3.show_name"
        "  from book_list"
        "       left join book_item1 on book_list.lib_id = book_item1.lib_id and book_list.book_item1_id = book_item1.id"
        "       left join book_item2 on book_list.lib_id = book_item2.lib_id"
        "             and book_list.book_item1_id = book_item2.book_item1_id and book_list.book_item2_id = book_item2.id"
        "       left join book_item3 on book_list.lib_id = book_item3.lib_id"
        "             and book_list.book_item1_id = book_item3.book_item1_id"
        "             and book_list.book_item2_id = book_item3.book_item2_id and book_list.book_item3_id = book_item3.id"
        " where book_list.lib_id = :LID and book_list.book_id = :BID"
        " order by book_item1.sort_no, book_list.book_item1_id, book_item2.sort_no, book_list.book_item2_id,"
        "          book_item3.sort_no, book_list.book_item3_id, book_list.sort_no, book_list.id"
        " limit 1"));
    q->bind(QStringLiteral("LID"), pstrLibCode);
    q->bind(QStringLiteral("BID"), bookId);
    q->open();
    return q->eof() ? QString() : text(q->value(QStringLiteral("show_name")));
}

// Each part brings its own separator: grade "1年", an empty class and number "3" give "1年 3番".
// Without a number the space after the class remains at the end.
QString cfReadingNenKumiBan(const TReadingUserRow& u) {
    QString s;
    if (!u.grade_name.trimmed().isEmpty()) s += u.grade_name.trimmed() + QStringLiteral(" ");
    if (!u.class_name.trimmed().isEmpty()) s += u.class_name.trimmed() + QStringLiteral("組 ");
    if (!u.attend_no.trimmed().isEmpty()) s += u.attend_no.trimmed() + QStringLiteral("番");
    return s;
}

int cfReadingRecordPages(int loans) {
    if (loans <= 0) return 0;
    if (loans <= kFirstPageRows) return 1;
    // The loans beyond the first page are divided by 22 and rounded up, plus one for the first
    // page. For 21 loans this is 0 / 22 + 2 = 2, for 42 it is 21 / 22 + 2 = 2, and for 43 it is 22
    // / 22 + 2 = 3.
    return (loans - kFirstPageRows - 1) / kNextPageRows + 2;
}

// Walks through the pupils and their loans, opening a page when a row needs one and closing it
// when it is full or the pupil's loans end. A pupil without loans therefore gets no page. The
// caller sets the starting value of pages, which is added to here and not reset.
bool cpFillReadingRecord(int id, const TReadingUserRows& users, const TReadingCond& cond, const TReadingPrintOpt& opt,
                         int& pages, const TReadingStep& step,
                         const std::function<TReadingLoans(const QString&)>& loansOf,
                         const std::function<QString(int)>& showNameOf) {
    const QString period = cond.dateFrom + QStringLiteral("　～　") + cond.dateTo;
    const QString blank = QStringLiteral(" ");
    for (const TReadingUserRow& u : users) {
        const TReadingLoans loans = loansOf ? loansOf(u.user_id) : cfReadingLoans(cond, u.user_id);
        // The page total and the total count follow the rows printed: a loan whose title
        // record is gone is not printed, so it cannot be counted either.
        const int n = cfReadingRecordPages(int(loans.size()));
        // p is the page within this pupil's record and r the row within that page; both restart
        // for each pupil, so no two pupils share a page.
        int p = 0, r = 0;
        for (int i = 0; i < loans.size(); ++i) {
            if (r == 0) {
                ++p;
                ++pages;
                const bool first = p == 1;
                XlsReportPageBegin(id, first ? QStringLiteral("読書記録") : QStringLiteral("読書記録2"),
                                   QStringLiteral("1"));
                XlsReportPageStart(id, 1, first ? 52 : 57);
                if (first) {
                    draw(id, QStringLiteral("A1"), opt.header, 187, 28);
                    draw(id, QStringLiteral("A50"), opt.footer, 187, 14);
                } else {
                    draw(id, QStringLiteral("A1"), opt.footer, 187, 14);
                    draw(id, QStringLiteral("A55"), opt.footer, 187, 14);
                }
                // When accession numbers are not printed, the cell two rows above the marker is
                // blanked, and the rows below leave that column alone.
                if (!opt.accnOut) put(id, QStringLiteral("**蔵書番号"), -2, QString());
                put(id, QStringLiteral("**貸出期間"), 0, period);
                if (opt.showIchiji) put(id, QStringLiteral("**一時貸出"), 0, cfGetIchijiCountText(cond.ichijiRental));
                if (opt.nenKumiBan) put(id, QStringLiteral("**年組番"), 0, cfReadingNenKumiBan(u));
                put(id, QStringLiteral("**氏名"), 0, u.user_name);
                put(id, QStringLiteral("**合計"), 0, QStringLiteral("(%1 / %2 頁 )").arg(p).arg(n));
                // The last page is recognised when it begins, which is why n is worked out before
                // the first row. With 25 loans n is 2, so the second page gets "(2 / 2 頁 )" and
                // "合計 25冊".
                if (p == n) put(id, QStringLiteral("**合計冊数"), 0, QStringLiteral("合計 %1冊").arg(loans.size()));
            }
            const TReadingLoan& l = loans[i];
            // Each loan takes two sheet rows, so the fourth loan of a page (r = 3) is written 6
            // rows below the markers.
            const int dy = 2 * r;
            const QString showName = showNameOf ? showNameOf(l.book_id) : cfBookListShowName(l.book_id);
            // The added blank keeps the written value from being empty when the field has no text.
            put(id, QStringLiteral("**学年"), dy, l.grade_name + blank);
            put(id, QStringLiteral("**貸出日"), dy, cfDateStr(l.rental_date) + blank);
            put(id, QStringLiteral("**書名　巻次"), dy, l.title1 + blank);
            put(id, QStringLiteral("**各巻書名　・　独立著作"), dy, l.naiyou + blank);
            put(id, QStringLiteral("**著者名"), dy, l.writerlist + blank);
            put(id, QStringLiteral("**ブックリスト"), dy, showName + blank);
            put(id, QStringLiteral("**請求記号"), dy, l.askmarc_str + blank);
            if (opt.accnOut) put(id, QStringLiteral("**蔵書番号"), dy, l.accn + blank);
            const bool last = i + 1 == loans.size();
            // The last loan closes its page without advancing r. Otherwise r moves on, and a full
            // page is closed and r set back to 0, which makes the next loan open a new page. A
            // last loan that also fills the page, such as the 20th of 20, closes it just once.
            if (last || ++r == (p == 1 ? kFirstPageRows : kNextPageRows)) {
                XlsReportPageEnd(id);
                r = 0;
            }
            if (step && !step(pages)) return false;
        }
        // This extra call per pupil lets the caller show progress and cancel even at a pupil
        // without loans.
        if (step && !step(pages)) return false;
    }
    return true;
}

// The folder text is joined directly to the name, so it must end with a separator. The stamp goes
// down to seconds, so two calls within the same second give the same name.
QString cfReadingFileName(bool tab, const QDateTime& now) {
    return cfGetUserDataPath() + QStringLiteral("読書記録_") + now.toString(QStringLiteral("yyyyMMddHHmmss")) +
           (tab ? QStringLiteral(".txt") : QStringLiteral(".csv"));
}

// Runs one query with a row per loan, so a pupil without loans in the period gives no line. Copy
// and title are left joined: a loan whose copy or title record is gone still gets its line, with
// an empty title.
QStringList cfReadingFileLines(const TReadingCond& c, int ichijiShown, bool tab, bool addQuote, const QDateTime& now,
                               const std::function<void(int)>& step) {
    // -1 (option not offered) is queried as 0, leaving temporary loans out; ichijiShown itself is
    // kept for the stamp line.
    const int ichiji = ichijiShown < 1 ? 0 : ichijiShown;
    QVariantMap binds;
    QStringList where = {QStringLiteral("m_user.lib_id = :lib")};
    userNumberConditions(c, binds, where);
    // All three choices apply together here and spClassMode is not looked at; an empty choice adds
    // no condition.
    cpAddChoiceCondition(where, binds, QStringLiteral("m_user.spclass_id"), c.spClassId, QStringLiteral("sp"));
    cpAddChoiceCondition(where, binds, QStringLiteral("m_user.grade_id"), c.gradeId, QStringLiteral("grade"));
    cpAddChoiceCondition(where, binds, QStringLiteral("m_user.class_id"), c.classId, QStringLiteral("cls"));
    where << QStringLiteral("m_user.valid_flg = 1");
    // Indexed by sortOdr after clamping it to 0 to 3, so -1 takes the first order and 9 the last.
    // The number, date, time and accession number follow in the SQL to order the loans within it.
    static const char* const orders[] = {"rental_cnt desc, grade_id, class_id", "grade_id, rental_cnt desc, class_id",
                                         "grade_id, class_id, rental_cnt desc", "grade_id, class_id"};
    const QString cond = cfIchijiCondition(ichiji);
    auto q = cfMkQuery();
    // The subselect counts through the alias r2, so its copy of the temporary-loan condition is
    // rewritten from "rental." to "r2."; left as it was, it would test the outer loan instead of
    // the counted ones. The replacement works on a copy, as the outer join still needs the
    // original text.
    q->setSql(
        QStringLiteral(
            "select m_user.id, m_user.grade_id, m_user.class_id, m_user.attend_no, m_user.id as user_id,"
            "       case when :priv = 1 then m_user.user_name else '' end as user_name,"
            "       rental.rental_date, rental.rental_time, rental.accn, book.title1, book.book_id,"
            "       (select count(*) from rental r2 inner join book_local b2"
            "            on r2.lib_id = b2.lib_id and r2.accn = b2.accn"
            "         where r2.lib_id = m_user.lib_id and r2.user_id = m_user.id"
            "           and r2.rental_date >= :dfrom and r2.rental_date <= :dto%1 and r2.valid_flg = 1) as rental_cnt"
            "  from m_user"
            "       inner join rental on m_user.lib_id = rental.lib_id and m_user.id = rental.user_id"
            "             and rental.rental_date >= :dfrom and rental.rental_date <= :dto%2 and rental.valid_flg = 1"
            "       left join book_local on rental.lib_id = book_local.lib_id and rental.accn = book_local.accn"
            "       left join book on book_local.book_id = book.book_id"
            " where %3"
            " order by %4, attend_no, rental_date, rental_time, accn")
            .arg(QString(cond).replace(QStringLiteral("rental."), QStringLiteral("r2.")), cond,
                 where.join(QStringLiteral(" and ")), QLatin1String(orders[qBound(0, c.sortOdr, 3)])));
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) q->bind(it.key(), it.value());
    q->bind(QStringLiteral("priv"), c.privChk ? 1 : 0);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("dfrom"), dateOf(c.dateFrom));
    q->bind(QStringLiteral("dto"), dateOf(c.dateTo));
    q->open();

    const QString sep = tab ? QStringLiteral("\t") : QStringLiteral(",");
    // Values are quoted one by one before joining, so the separators stand outside the quotes.
    auto line = [&sep](const QStringList& values) {
        QStringList quoted;
        for (const QString& v : values) quoted << fAddDblQuote(v);
        return quoted.join(sep);
    };
    // The stamp line has two fields, or three when the temporary-loan option was offered.
    QStringList stamp{QStringLiteral("#処理日時"), now.toString(QStringLiteral("yyyyMMdd HH:mm:ss"))};
    if (ichijiShown != -1) stamp << cfGetIchijiCountText(ichijiShown);
    QStringList lines{line(stamp),
                      line({QStringLiteral("利用者コード"), QStringLiteral("利用者名"), QStringLiteral("貸出日"),
                            QStringLiteral("蔵書番号"), QStringLiteral("書名"), QStringLiteral("ブックリスト")})};
    const QString apostrophe = addQuote ? QStringLiteral("'") : QString();
    int n = 0;
    for (; !q->eof(); q->next()) {
        // The count starts at 1 and is passed on before the line is built. Unlike the print's
        // step, this one returns nothing and cannot cancel.
        if (step) step(++n);
        // The id is NULL when the copy or title is gone, and the label lookup is then skipped. For
        // other rows the lookup is a query of its own for each loan.
        const QVariant book = q->value(QStringLiteral("book_id"));
        lines << line({apostrophe + text(q->value(QStringLiteral("user_id"))),
                       text(q->value(QStringLiteral("user_name"))),
                       cfDateStr(q->value(QStringLiteral("rental_date")).toDate()),
                       apostrophe + text(q->value(QStringLiteral("accn"))), text(q->value(QStringLiteral("title1"))),
                       book.isNull() ? QString() : cfBookListShowName(book.toInt())});
    }
    return lines;
}

}  // namespace bokla
