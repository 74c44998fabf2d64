/*
 * Ranks users and titles by loans or pages in a period and lays the result out on report pages.
 * Each ranking runs in three steps: a fill function writes counts and ranks to a temporary table
 * under a client key, a read function selects rows from it, and a report function prints those
 * rows. The read must use the key of an earlier fill. Ranks are computed over everything that was
 * filled, so the count range and rank limit applied on reading hide rows without renumbering the
 * rest.
 */
#include "printing/reading/Ranking.h"

#include <QVariantMap>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/xlsreport/XlsPage.h"
#include "printing/reading/ReadingReport.h"

namespace bokla {

// The unlimited entry is an ordinary large number: passed as a rank limit, 99999 still adds a
// condition, while only 0 or less leaves it out.
const TRankRangeRec kRankRanges[8] = {{99999, "無制限"}, {10, "  10位"},  {20, "  20位"},  {30, "  30位"},
                                      {50, "  50位"},    {100, " 100位"}, {200, " 200位"}, {300, " 300位"}};

namespace {

const int kUsersPerPage = 30;
// A title takes two sheet rows, so 15 titles fill the same 30 rows as a page of users.
const int kTitlesPerPage = 15;

// The group on the given columns; the first special-class item asks for some special class.
void groupCondition(QStringList& where, QVariantMap& binds, const TRankGroup& g, const QString& grade,
                    const QString& cls, const QString& sp) {
    auto add = [&](const QString& column, const QString& id, const QString& name) {
        cpAddChoiceCondition(where, binds, column, id, name);
    };
    // In this mode the special class alone decides; grade and class ids in the same group are
    // ignored.
    if (g.spClassMode) {
        if (g.spClassId.isEmpty())
            where << sp + QStringLiteral(" is not null");
        else
            add(sp, g.spClassId, QStringLiteral("gsp"));
        return;
    }
    add(grade, g.gradeId, QStringLiteral("ggrade"));
    add(cls, g.classId, QStringLiteral("gcls"));
}

// Blank text leaves that side open. Other text that is no positive number counts as 0, so an upper
// bound of 0 keeps only rows without loans.
void countRange(QStringList& where, QVariantMap& binds, const QString& from, const QString& to) {
    if (!from.trimmed().isEmpty()) {
        where << QStringLiteral("rental_cnt >= :cntfrom");
        binds.insert(QStringLiteral("cntfrom"), cfRankCount(from));
    }
    if (!to.trimmed().isEmpty()) {
        where << QStringLiteral("rental_cnt <= :cntto");
        binds.insert(QStringLiteral("cntto"), cfRankCount(to));
    }
}

// The marker names a cell of the template and dy moves down from it by that many rows, so one
// marker serves all the lines of a page.
void rankText(int id, const QString& marker, int dy, const QString& value) { cpPutCellText(id, marker, 0, dy, value); }

void rankNumber(int id, const QString& marker, int dy, double value) { cpPutCellNumber(id, marker, 0, dy, value); }

// These cells belong to one page, so the head is written again after each page start. An empty
// ichiji text leaves its marker cell untouched.
void rankHead(int id, const TRankHead& h) {
    rankText(id, QStringLiteral("**印刷日"), 0, h.printed);
    if (!h.ichiji.isEmpty()) rankText(id, QStringLiteral("**一時貸出"), 0, h.ichiji);
    rankText(id, QStringLiteral("**検索条件"), 0, h.cond);
}

// Ids compare as whole numbers where they are, else as texts.
bool sameId(const QString& a, const QString& b) {
    // So 07 and 7 are the same id, while A1 and 1 are compared as texts and differ. Two empty ids
    // fail the conversion and match as equal texts.
    bool okA = false, okB = false;
    const qlonglong x = a.toLongLong(&okA), y = b.toLongLong(&okB);
    return okA && okB ? x == y : a == b;
}

}  // namespace

// Reads a typed count: " 12 " gives 12, while blank, abc, -3 or a number too large for int give 0.
// The fill functions take 0 as no lower limit.
int cfRankCount(const QString& t) {
    bool ok = false;
    const int n = t.trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

// Clears both rankings of one key. No transaction is opened here, unlike in the fill functions, so
// the caller decides whether the two deletions belong together.
void cpDeleteRankingRows(db::Connection& conn, const QString& ck) {
    cpDeleteTmp(conn, QStringLiteral("tmp_user_ranking"), ck);
    cpDeleteTmp(conn, QStringLiteral("tmp_book_ranking"), ck);
}

// Replaces the key's user rows and returns how many were inserted. Deletion, insertion and ranking
// share one transaction with the commit at the end, so an exception on the way skips the commit
// for all three.
int cpFillUserRanking(db::Connection& conn, const TUserRankCond& c, const QString& ck) {
    db::Transaction t(conn);
    cpDeleteTmp(conn, QStringLiteral("tmp_user_ranking"), ck);
    QVariantMap binds;
    binds.insert(QStringLiteral("ck"), ck);
    binds.insert(QStringLiteral("lib"), pstrLibCode);
    binds.insert(QStringLiteral("dfrom"), c.from);
    binds.insert(QStringLiteral("dto"), c.to);
    // The ichiji condition is appended directly, so it has to bring its own leading " and " or be
    // empty.
    QString loanWhere =
        QStringLiteral("rental.lib_id = :lib and rental.rental_date >= :dfrom and rental.rental_date <= :dto") +
        cfIchijiCondition(c.ichiji) + QStringLiteral(" and rental.valid_flg = 1");
    // The mark narrows the loans that are counted, not the users: someone who borrowed only other
    // books can still be listed with 0.
    if (!c.classMark.isEmpty()) {
        loanWhere += QStringLiteral(" and book_local.class_mark like :mark escape '\\'");
        binds.insert(QStringLiteral("mark"), cfLikePattern(c.classMark, 1));
    }
    db::Query ins(conn);
    // Loans are first reduced to a count and a page sum per user, so joining them to m_user cannot
    // multiply rows. Two loans, one of 120 pages and one with no page number, give 2 loans and 120
    // pages. The left join lists users without loans as 0. A lower limit above 0 switches to an
    // inner join, which drops only users the read would hide anyway; having no loans, they could
    // not push anybody else's rank down.
    ins.setSql(
        QStringLiteral(
            "with loans as (select rental.user_id, book_local.book_id from rental"
            "   inner join book_local on book_local.lib_id = rental.lib_id and book_local.accn = rental.accn"
            "  where %1),"
            " counted as (select loans.user_id, count(*) as n, coalesce(sum(book.real_page), 0) as pages"
            "   from loans left join book on book.book_id = loans.book_id group by loans.user_id)"
            " insert into tmp_user_ranking (client_key, global_rank, grade_rank, class_rank, user_id, grade_id,"
            "   grade_name, class_id, class_name, attend_no, spclass_id, spclass_name, sex, sex_name, user_name,"
            "   rental_cnt, page_cnt)"
            " select :ck, 0, 0, 0, m_user.id, m_user.grade_id, m_grade.grade_name, m_user.class_id,"
            "   m_class.class_name, m_user.attend_no, m_user.spclass_id, m_spclass.spclass_name, m_user.sex,"
            "   case coalesce(m_user.sex, -1) when 0 then '未指定' when 1 then '男' when 2 then '女' else '' end,"
            "   %2, coalesce(counted.n, 0), coalesce(counted.pages, 0)"
            "  from m_user"
            "   inner join m_kind_user1 on m_kind_user1.lib_id = m_user.lib_id"
            "     and m_kind_user1.id = m_user.kind_user1_id and m_kind_user1.valid_flg = 1"
            "   left join m_grade on m_grade.lib_id = m_user.lib_id and m_grade.id = m_user.grade_id and m_grade.valid_flg = 1"
            "   left join m_class on m_class.lib_id = m_user.lib_id and m_class.id = m_user.class_id and m_class.valid_flg = 1"
            "   left join m_spclass on m_spclass.lib_id = m_user.lib_id and m_spclass.id = m_user.spclass_id"
            "     and m_spclass.valid_flg = 1"
            "   %3 join counted on counted.user_id = m_user.id"
            " where m_user.lib_id = :lib and m_user.valid_flg = 1 and m_kind_user1.sum_flg = 1")
            .arg(loanWhere, c.privChk ? QStringLiteral("m_user.user_name") : QStringLiteral("''"),
                 cfRankCount(c.cntFrom) > 0 ? QStringLiteral("inner") : QStringLiteral("left")));
    ins.bind(binds);
    const int n = int(ins.exec());
    if (n > 0) {
        // Competition ranks; a user without a grade (or class) shares it with nobody.
        const QString m = c.byPages ? QStringLiteral("page_cnt") : QStringLiteral("rental_cnt");
        // Counts of 9, 7, 7 and 4 get the ranks 1, 2, 2 and 4. The class rank is partitioned by
        // grade as well, because the same class id can occur in several grades.
        db::Query upd(conn);
        upd.setSql(
            QStringLiteral(
                "update tmp_user_ranking t set global_rank = r.g, grade_rank = r.gr, class_rank = r.cr"
                "  from (select user_id, rank() over (order by %1 desc) as g,"
                "          case when grade_id is null then 1 else rank() over (partition by grade_id order by %1 desc) end as gr,"
                "          case when grade_id is null or class_id is null then 1"
                "               else rank() over (partition by grade_id, class_id order by %1 desc) end as cr"
                "          from tmp_user_ranking where client_key = :ck) r"
                " where t.client_key = :ck and t.user_id = r.user_id")
                .arg(m));
        upd.bind(QStringLiteral("ck"), ck);
        upd.exec();
    }
    t.commit();
    return n;
}

// The limit tests the global rank even when a group is chosen: if the best user of a class is 14th
// overall, a limit of 10 returns nothing for that class. Ties can also give more rows than the
// limit, as when three users share rank 10.
QVector<TUserRankRow> cfReadUserRanking(const TUserRankCond& c, const QString& ck, int rankLimit) {
    QStringList where = {QStringLiteral("client_key = :ck")};
    QVariantMap binds;
    binds.insert(QStringLiteral("ck"), ck);
    countRange(where, binds, c.cntFrom, c.cntTo);
    groupCondition(where, binds, c.group, QStringLiteral("grade_id"), QStringLiteral("class_id"),
                   QStringLiteral("spclass_id"));
    if (rankLimit > 0) {
        where << QStringLiteral("global_rank <= :lim");
        binds.insert(QStringLiteral("lim"), rankLimit);
    }
    // The report compares only neighbouring rows to find a page break, so the class orders keep
    // the rows of a class together. The user id at the end settles ties, which gives the same
    // order on each read.
    const QString sort = c.group.spClassMode ? QStringLiteral("spclass_id, grade_id, class_id, global_rank, user_id")
                         : c.nenKumiSort     ? QStringLiteral("grade_id, class_id, attend_no, global_rank, user_id")
                                             : QStringLiteral("global_rank, user_id");
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select * from tmp_user_ranking where %1 order by %2")
                  .arg(where.join(QStringLiteral(" and ")), sort));
    q->bind(binds);
    q->open();
    QVector<TUserRankRow> rows;
    for (; !q->eof(); q->next()) {
        TUserRankRow r;
        r.global_rank = q->i32(QStringLiteral("global_rank"));
        r.grade_rank = q->i32(QStringLiteral("grade_rank"));
        r.class_rank = q->i32(QStringLiteral("class_rank"));
        r.user_id = q->str(QStringLiteral("user_id"));
        // Grade, class and special class names come from left joins and may be null in the table,
        // hence cfFieldText here instead of str.
        r.grade_id = cfFieldText(q->value(QStringLiteral("grade_id")));
        r.grade_name = cfFieldText(q->value(QStringLiteral("grade_name")));
        r.class_id = cfFieldText(q->value(QStringLiteral("class_id")));
        r.class_name = cfFieldText(q->value(QStringLiteral("class_name")));
        r.attend_no = cfFieldText(q->value(QStringLiteral("attend_no")));
        r.spclass_id = cfFieldText(q->value(QStringLiteral("spclass_id")));
        r.spclass_name = cfFieldText(q->value(QStringLiteral("spclass_name")));
        r.sex_name = cfFieldText(q->value(QStringLiteral("sex_name")));
        r.user_name = cfFieldText(q->value(QStringLiteral("user_name")));
        r.rental_cnt = q->i32(QStringLiteral("rental_cnt"));
        r.page_cnt = q->i32(QStringLiteral("page_cnt"));
        rows.push_back(r);
    }
    return rows;
}

// Replaces the key's title rows and returns the number of titles. After the insertion the pages
// are multiplied by the loans, and only then are the ranks set; the order matters because the
// ranking may be by pages.
int cpFillBookRanking(db::Connection& conn, const TBookRankCond& c, const QString& ck) {
    db::Transaction t(conn);
    cpDeleteTmp(conn, QStringLiteral("tmp_book_ranking"), ck);
    QVariantMap binds;
    binds.insert(QStringLiteral("ck"), ck);
    binds.insert(QStringLiteral("lib"), pstrLibCode);
    binds.insert(QStringLiteral("dfrom"), c.from);
    binds.insert(QStringLiteral("dto"), c.to);
    // The counted loans keep the user conditions whether or not unloaned titles are listed.
    QStringList loanWhere = {QStringLiteral("rental.lib_id = :lib"), QStringLiteral("rental.rental_date >= :dfrom"),
                             QStringLiteral("rental.rental_date <= :dto"), QStringLiteral("rental.valid_flg = 1")};
    const QString ichiji = cfIchijiCondition(c.ichiji);
    // These conditions are joined with " and " later, so the five characters of the leading " and
    // " are cut off here.
    if (!ichiji.isEmpty()) loanWhere << ichiji.mid(5);
    // The group is matched against the grade and class stored on the loan, whereas the user
    // ranking takes them from m_user. It has to be applied now, since the title table keeps no
    // trace of who borrowed.
    groupCondition(loanWhere, binds, c.group, QStringLiteral("rental.u_grade_id"), QStringLiteral("rental.u_class_id"),
                   QStringLiteral("rental.u_spclass_id"));
    // The conditions on w ask whether the title has at least one copy that meets them all. With
    // notLost, a title with one lost and one ordinary copy stays in, and loans of the lost copy
    // are counted too.
    QStringList copyWhere = {QStringLiteral("w.lib_id = book_local.lib_id"),
                             QStringLiteral("w.book_id = book_local.book_id")};
    QStringList where = {QStringLiteral("book_local.lib_id = :lib")};
    // The exclusions read an unset flag as an ordinary copy; written out rather than through
    // coalesce, so the planner can estimate how many copies pass.
    if (c.notRenId) copyWhere << QStringLiteral("(w.ren_id = '0' or w.ren_id is null)");
    if (c.notUnknown) copyWhere << QStringLiteral("(w.unknown_flg = 0 or w.unknown_flg is null)");
    if (c.notLost) copyWhere << QStringLiteral("(w.lost_id = 0 or w.lost_id is null)");
    // Only null passes here; unlike the flags above, a stored 0 would exclude the copy.
    if (c.notLoss) copyWhere << QStringLiteral("w.loss_id is null");
    // The period is tested twice: on w, so that a single copy meets it together with the
    // exclusions, and on book_local, so that only copies received in the period contribute loans.
    if (c.receUse) {
        copyWhere << QStringLiteral("w.rece_date >= :rfrom and w.rece_date <= :rto");
        where << QStringLiteral("book_local.rece_date >= :rfrom and book_local.rece_date <= :rto");
        binds.insert(QStringLiteral("rfrom"), c.receFrom);
        binds.insert(QStringLiteral("rto"), c.receTo);
    }
    if (!c.classMark.isEmpty()) {
        // As with the period, the mark must hold for the qualifying copy and for each copy whose
        // loans are counted.
        copyWhere << QStringLiteral("w.class_mark like :mark escape '\\'");
        where << QStringLiteral("book_local.class_mark like :mark escape '\\'");
        binds.insert(QStringLiteral("mark"), cfLikePattern(c.classMark, 1));
    }
    where
        << QStringLiteral("exists (select 1 from book_local w where %1)").arg(copyWhere.join(QStringLiteral(" and ")));
    // The copies that qualify are read first, then only their loans, counted per copy before
    // they meet the titles: the work follows the copies and loans of the period, not their product.
    db::Query ins(conn);
    // Two copies with 3 and 4 loans make one title with 7. The call mark shown is that of the copy
    // whose accn sorts first byte by byte, where 10 comes before 9. Loans need an existing user
    // whose kind is valid and has sum_flg 1; withInvalidUsers lifts only the test of the user's
    // own flag. At this stage page_cnt still holds the pages of one book.
    ins.setSql(
        QStringLiteral(
            "with copies as materialized (select book_local.accn, book_local.book_id, book_local.askmarc_str"
            "   from book_local where %4),"
            " loans as (select rental.accn, count(rental.id) as n from rental"
            "   inner join m_user on m_user.lib_id = rental.lib_id and m_user.id = rental.user_id%1"
            "   inner join m_kind_user1 on m_kind_user1.lib_id = m_user.lib_id"
            "     and m_kind_user1.id = m_user.kind_user1_id and m_kind_user1.valid_flg = 1 and m_kind_user1.sum_flg = 1"
            "  where rental.accn in (select accn from copies) and %2"
            "  group by rental.accn)"
            " insert into tmp_book_ranking (client_key, ranking, book_id, title1, naiyou, writerlist, publica,"
            "   askmarc_str, rental_cnt, page_cnt)"
            " select :ck, 0, book.book_id, book.title1, book.naiyou, book.writerlist, book.publica,"
            "   (array_agg(copies.askmarc_str order by copies.accn collate \"C\"))[1],"
            "   coalesce(sum(loans.n), 0), coalesce(book.real_page, 0)"
            "  from copies inner join book on book.book_id = copies.book_id"
            "   %3 join loans on loans.accn = copies.accn"
            " group by book.book_id, book.title1, book.naiyou, book.writerlist, book.publica, book.real_page")
            .arg(c.withInvalidUsers ? QString() : QStringLiteral(" and m_user.valid_flg = 1"),
                 loanWhere.join(QStringLiteral(" and ")),
                 cfRankCount(c.cntFrom) > 0 ? QStringLiteral("inner") : QStringLiteral("left"),
                 where.join(QStringLiteral(" and "))));
    ins.bind(binds);
    const int n = int(ins.exec());
    if (n > 0) {
        // Turns the pages of one book into pages read: 200 pages lent 3 times become 600, and a
        // title without loans gets 0. This may run only once per fill, as a second pass would
        // multiply again.
        db::Query pages(conn);
        pages.setSql(
            QStringLiteral("update tmp_book_ranking set page_cnt = case when coalesce(rental_cnt, 0) = 0 then 0"
                           " else page_cnt * rental_cnt end where client_key = :ck"));
        pages.bind(QStringLiteral("ck"), ck);
        pages.exec();
        db::Query upd(conn);
        // Titles without loans share the last rank: counts of 5, 5, 0 and 0 give 1, 1, 3 and 3.
        upd.setSql(QStringLiteral("update tmp_book_ranking t set ranking = r.g"
                                  "  from (select book_id, rank() over (order by %1 desc) as g"
                                  "          from tmp_book_ranking where client_key = :ck) r"
                                  " where t.client_key = :ck and t.book_id = r.book_id")
                       .arg(c.byPages ? QStringLiteral("page_cnt") : QStringLiteral("rental_cnt")));
        upd.bind(QStringLiteral("ck"), ck);
        upd.exec();
    }
    t.commit();
    return n;
}

// The group in the conditions is not looked at here, because the fill has already counted only
// that group's loans; another group needs a new fill. Only the count range and the rank limit can
// change between reads.
QVector<TBookRankRow> cfReadBookRanking(const TBookRankCond& c, const QString& ck, int rankLimit) {
    QStringList where = {QStringLiteral("client_key = :ck")};
    QVariantMap binds;
    binds.insert(QStringLiteral("ck"), ck);
    countRange(where, binds, c.cntFrom, c.cntTo);
    if (rankLimit > 0) {
        where << QStringLiteral("ranking <= :lim");
        binds.insert(QStringLiteral("lim"), rankLimit);
    }
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select * from tmp_book_ranking where %1 order by ranking, book_id")
                  .arg(where.join(QStringLiteral(" and "))));
    q->bind(binds);
    q->open();
    QVector<TBookRankRow> rows;
    for (; !q->eof(); q->next()) {
        TBookRankRow r;
        r.ranking = q->i32(QStringLiteral("ranking"));
        r.book_id = q->i32(QStringLiteral("book_id"));
        r.title1 = cfFieldText(q->value(QStringLiteral("title1")));
        r.naiyou = cfFieldText(q->value(QStringLiteral("naiyou")));
        r.writerlist = cfFieldText(q->value(QStringLiteral("writerlist")));
        r.publica = cfFieldText(q->value(QStringLiteral("publica")));
        r.askmarc_str = cfFieldText(q->value(QStringLiteral("askmarc_str")));
        r.rental_cnt = q->i32(QStringLiteral("rental_cnt"));
        r.page_cnt = q->i32(QStringLiteral("page_cnt"));
        rows.push_back(r);
    }
    return rows;
}

// Writes one sheet row per user and returns false if step asked to stop. An empty step function
// means no progress report and no way to cancel. With no rows, no page is started and the closing
// call gets page 0.
bool cpFillUserRankReport(int id, const QVector<TUserRankRow>& rows, const TRankHead& h,
                          const std::function<bool(int, int)>& step) {
    const QString sheet = QStringLiteral("利用者別順位");
    const int total = int(rows.size());
    int page = 0, p = 0;
    bool cancelled = false;
    // Counting from 1 lets n serve as the progress value as well; the current row is therefore n -
    // 1 and the one before it n - 2.
    for (int n = 1; n <= total; ++n) {
        const TUserRankRow& r = rows[n - 1];
        // The position p reaches 30 after a full page, so without class breaks the 31st row opens
        // page 2.
        bool newPage = n == 1 || p >= kUsersPerPage;
        if (n > 1) {
            const TUserRankRow& prev = rows[n - 2];
            // The grade is compared along with the class, since class 1 of grade 1 and class 1 of
            // grade 2 are different classes. Names are compared too, so a changed name breaks the
            // page even under equal ids.
            if (h.classNewPage && (!sameId(r.grade_id, prev.grade_id) || r.grade_name != prev.grade_name ||
                                   !sameId(r.class_id, prev.class_id) || r.class_name != prev.class_name))
                newPage = true;
            if (h.spClassMode && (!sameId(r.spclass_id, prev.spclass_id) || r.spclass_name != prev.spclass_name))
                newPage = true;
        }
        if (newPage) {
            ++page;
            // The page just filled is closed before the next one starts. The counter has already
            // moved on, hence page - 1.
            if (n > 1) cpXlsPageNext(id, page - 1, h.perSheet);
            cpXlsPageStart(id, sheet, -1, page, h.perSheet, 0);
            p = 0;
            // Taken from the first row of the page, which is valid for the whole page because a
            // change of special class forces a new one.
            if (h.spClassMode) rankText(id, QStringLiteral("**学級名"), 0, QStringLiteral("学級名 ") + r.spclass_name);
            rankHead(id, h);
        }
        rankNumber(id, QStringLiteral("**学校順位"), p, r.global_rank);
        rankNumber(id, QStringLiteral("**学年順位"), p, r.grade_rank);
        rankNumber(id, QStringLiteral("**組内順位"), p, r.class_rank);
        rankText(id, QStringLiteral("**学年"), p, r.grade_name);
        rankText(id, QStringLiteral("**クラス"), p, r.class_name + QStringLiteral("組"));
        rankText(id, QStringLiteral("**番号"), p, r.attend_no + QStringLiteral("番"));
        rankText(id, QStringLiteral("**名前"), p, r.user_name);
        rankText(id, QStringLiteral("**性別"), p, r.sex_name);
        rankText(id, QStringLiteral("**利用者番号"), p, r.user_id);
        rankNumber(id, QStringLiteral("**貸出数"), p, r.rental_cnt);
        // Written as text, because the digit grouping is already part of the value.
        rankText(id, QStringLiteral("**ページ数"), p, cfGrouped(r.page_cnt));
        ++p;
        // Asked after the row is written, so a stop at row 12 leaves 12 rows on the sheet.
        if (step && !step(n, total)) {
            cancelled = true;
            break;
        }
    }
    // Closes the last page, which the loop leaves open, and does so after a cancel as well.
    cfXlsPageNext(id, page, h.perSheet);
    return !cancelled;
}

// Works like the user report, including the result on cancel, but breaks pages only by the number
// of titles.
bool cpFillBookRankReport(int id, const QVector<TBookRankRow>& rows, const TRankHead& h,
                          const std::function<bool(int, int)>& step) {
    const QString sheet = QStringLiteral("書誌別順位");
    const int total = int(rows.size());
    int page = 0, t = 0;
    bool cancelled = false;
    for (int n = 1; n <= total; ++n) {
        const TBookRankRow& r = rows[n - 1];
        // Here t counts titles and not sheet rows, so the 16th title opens page 2.
        if (n == 1 || t >= kTitlesPerPage) {
            ++page;
            if (n > 1) cpXlsPageNext(id, page - 1, h.perSheet);
            cpXlsPageStart(id, sheet, -1, page, h.perSheet, 0);
            t = 0;
            // When pages are not wanted, the cell two rows above the page marker is blanked. Every
            // page starts anew from the template sheet, so this is repeated for each one.
            if (!h.outPages) rankText(id, QStringLiteral("**ページ数"), -2, QString());
            rankHead(id, h);
        }
        // The first title of a page is written at offset 0 and the fifteenth at 28.
        const int dy = 2 * t;
        rankNumber(id, QStringLiteral("**順位"), dy, r.ranking);
        rankText(id, QStringLiteral("**書名"), dy, r.title1);
        rankText(id, QStringLiteral("**各巻書名・独立著作"), dy, r.naiyou);
        rankText(id, QStringLiteral("**著者名"), dy, r.writerlist);
        rankText(id, QStringLiteral("**出版社名"), dy, r.publica);
        rankText(id, QStringLiteral("**請求記号"), dy, r.askmarc_str);
        rankNumber(id, QStringLiteral("**貸出数"), dy, r.rental_cnt);
        // Skipped together with the blanked cell above, so the column stays without values when
        // outPages is off.
        if (h.outPages) rankText(id, QStringLiteral("**ページ数"), dy, cfGrouped(r.page_cnt));
        ++t;
        if (step && !step(n, total)) {
            cancelled = true;
            break;
        }
    }
    // Reached after a cancel too, so a partly filled page is closed like a full one.
    cfXlsPageNext(id, page, h.perSheet);
    return !cancelled;
}

}  // namespace bokla
