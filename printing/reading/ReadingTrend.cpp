/*
 * Produces the reading-trend statistics, by class or by person and by NDC class or by month, and
 * writes them into the report. cfGetTrendLines turns the conditions into one SQL statement, reads
 * its rows into lines of thirteen counts and has them merged and given total lines.
 * cpFillTrendReport then spreads the lines over template pages. The merging walks the rows once
 * and starts a new total when the group changes, so it depends on the sort order the statement
 * sets. In the counts, index 0 to 11 are the columns and 12 is the line's total.
 */
#include "printing/reading/ReadingTrend.h"

#include <QHash>
#include <QVariantMap>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Query.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/reading/ReadingReport.h"

namespace bokla {

namespace {

// Lines on a page of the class statistics; the line after that opens a new page.
const int kClassLines = 40;
// Persons on a page. The page total is written at this same offset, directly under the last
// possible line.
const int kPersonLines = 45;
const int kHighlight = 22;
// The marker of the first count column; the others are reached by moving right from it.
const QString kCounts = QStringLiteral("**貸出集計");

bool isPerson(TTrendKind k) { return k == TTrendKind::PersonNdc || k == TTrendKind::PersonMonth; }
bool isMonth(TTrendKind k) { return k == TTrendKind::ClassMonth || k == TTrendKind::PersonMonth; }

QString text(const QVariant& v) { return cfFieldText(v); }

void filter(QStringList& where, QVariantMap& binds, const QString& column, const QString& id, const QString& name) {
    cpAddChoiceCondition(where, binds, column, id, name);
}

// The text and its named values travel together, because the parts that add a condition add its
// value as well.
struct Statement {
    QString sql;
    QVariantMap binds;
};

// Puts the statement together from lists of columns, joins and conditions. The class kinds start
// from the loans, the personal kinds from the users, so that a user without loans can still get a
// line. Column names are the same for the kinds that share a column, which lets cfGetTrendLines
// read them in one way.
Statement build(TTrendKind kind, const TTrendCond& c, const QVector<TMonthWindow>& windows) {
    Statement st;
    const bool person = isPerson(kind), month = isMonth(kind);
    // The personal statistics always count by the user's present placement.
    const bool now = person || c.nowClass;
    const QString base = now ? QStringLiteral("m_user") : QStringLiteral("rental");
    // Either the user's present grade or the one stored with the loan. The choice has to be the
    // same for grade, class and special class, and for the table the name joins use.
    const QString g = now ? QStringLiteral("m_user.grade_id") : QStringLiteral("rental.u_grade_id");
    const QString cl = now ? QStringLiteral("m_user.class_id") : QStringLiteral("rental.u_class_id");
    const QString sp = now ? QStringLiteral("m_user.spclass_id") : QStringLiteral("rental.u_spclass_id");
    // With special classes shown and none chosen, the inner join drops those who belong to no
    // special class. With one chosen, the condition on its id does the picking.
    const bool spInner = c.spClassMode && c.spClassId.isEmpty();
    // The class and month rows are not merged later outside special-class mode, so grouping them
    // by special class as well would split one class over several lines.
    const bool joinSp = !(kind == TTrendKind::ClassMonth && !c.spClassMode);

    QStringList select = {g + QStringLiteral(" as grade_id"), QStringLiteral("m_grade.grade_name"),
                          cl + QStringLiteral(" as class_id"), QStringLiteral("m_class.class_name")};
    QStringList group = {g, QStringLiteral("m_grade.grade_name"), cl, QStringLiteral("m_class.class_name")};
    if (joinSp) {
        select << sp + QStringLiteral(" as spclass_id") << QStringLiteral("m_spclass.spclass_name");
        group << sp << QStringLiteral("m_spclass.spclass_name");
    } else {
        select << QStringLiteral("null as spclass_id") << QStringLiteral("null as spclass_name");
    }
    if (person) {
        // rental.user_id is NULL for a user without counted loans, so user_key carries the id from
        // m_user for merging. Without the privacy right the name is selected as empty text and
        // does not reach the program.
        select << QStringLiteral("m_user.attend_no") << QStringLiteral("m_user.id as user_key")
               << QStringLiteral("rental.user_id")
               << (c.privChk ? QStringLiteral("m_user.user_name") : QStringLiteral("'' as user_name"));
        group << QStringLiteral("m_user.attend_no") << QStringLiteral("m_user.id") << QStringLiteral("rental.user_id")
              << QStringLiteral("m_user.user_name");
    }
    if (month) {
        // One sum per month window, with its own pair of date values: window 0 uses :w0f and :w0t
        // and gives month01_rental_cnt. The reading loop builds the same column names.
        for (int k = 0; k < windows.size(); ++k) {
            const QString f = QStringLiteral("w%1f").arg(k), t = QStringLiteral("w%1t").arg(k);
            select << QStringLiteral(
                          "sum(case when rental.rental_date >= :%1 and rental.rental_date <= :%2 then 1 else 0 end)"
                          " as month%3_rental_cnt")
                          .arg(f, t)
                          .arg(k + 1, 2, 10, QLatin1Char('0'));
            st.binds.insert(f, windows[k].first);
            st.binds.insert(t, windows[k].last);
        }
    } else {
        // After the left join a user without loans still has one row, which count(*) would count
        // as a loan; testing accn gives 0 there. The class kinds start from rental, so each of
        // their rows is a loan.
        select << QStringLiteral("substr(book_local.class_mark, 1, 1) as ndc_mark")
               << (person ? QStringLiteral("sum(case when rental.accn is not null then 1 else 0 end) as rental_cnt")
                          : QStringLiteral("count(*) as rental_cnt"));
        group << QStringLiteral("substr(book_local.class_mark, 1, 1)");
    }
    // For persons these terms go into the join, for classes into the where clause. In the where
    // clause they would remove the users without loans, whose rental columns are NULL.
    const QString loanTerms = QStringLiteral("rental.rental_date >= :dfrom and rental.rental_date <= :dto") +
                              cfIchijiCondition(c.ichiji) + QStringLiteral(" and rental.valid_flg = 1");
    st.binds.insert(QStringLiteral("dfrom"), c.from);
    st.binds.insert(QStringLiteral("dto"), c.to);
    st.binds.insert(QStringLiteral("lib"), pstrLibCode);

    QString from;
    QStringList where;
    if (person) {
        // Leaving out users with no loans is done by the join type alone. The copy join uses the
        // same type, so a loan whose copy is gone is dropped in that case and otherwise counted
        // under the rest.
        const QString j = c.zeroSkip ? QStringLiteral("inner") : QStringLiteral("left");
        from =
            QStringLiteral("m_user %1 join rental on rental.lib_id = m_user.lib_id and rental.user_id = m_user.id and ")
                .arg(j) +
            loanTerms;
        // The month statistic needs the copy only when users without counted loans are left out.
        if (!month || c.zeroSkip)
            from += QStringLiteral(
                        " %1 join book_local on book_local.lib_id = rental.lib_id and book_local.accn = rental.accn")
                        .arg(j);
        where << QStringLiteral("m_user.lib_id = :lib") << QStringLiteral("m_user.valid_flg = 1");
    } else {
        from =
            QStringLiteral("rental inner join m_user on m_user.lib_id = rental.lib_id and m_user.id = rental.user_id");
        if (!month)
            from += QStringLiteral(
                " inner join book_local on book_local.lib_id = rental.lib_id and book_local.accn = rental.accn");
        where << QStringLiteral("rental.lib_id = :lib") << loanTerms;
        // Unless asked for, loans of users no longer enrolled or no longer valid are left out,
        // even though the loans themselves are valid.
        if (!c.useInvalid) where << QStringLiteral("m_user.zaigaku_flg = 1") << QStringLiteral("m_user.valid_flg = 1");
    }
    // Applies to class and personal statistics alike: kinds of user not marked for summing do not
    // appear.
    from += QStringLiteral(" inner join m_kind_user1 on m_kind_user1.lib_id = m_user.lib_id"
                           " and m_kind_user1.id = m_user.kind_user1_id and m_kind_user1.sum_flg = 1");
    // Left joins, so loans without a matching grade or class row still count, with an empty name.
    from += QStringLiteral(" left join m_grade on m_grade.lib_id = %1.lib_id and m_grade.id = %2").arg(base, g);
    from += QStringLiteral(" left join m_class on m_class.lib_id = %1.lib_id and m_class.id = %2").arg(base, cl);
    if (joinSp)
        from += QStringLiteral(" %1 join m_spclass on m_spclass.lib_id = %2.lib_id and m_spclass.id = %3")
                    .arg(spInner ? QStringLiteral("inner") : QStringLiteral("left"), base, sp);
    // In special-class mode the grade and class choices have no effect.
    if (c.spClassMode) {
        filter(where, st.binds, sp, c.spClassId, QStringLiteral("sp"));
    } else {
        filter(where, st.binds, g, c.gradeId, QStringLiteral("grade"));
        filter(where, st.binds, cl, c.classId, QStringLiteral("cls"));
    }
    // The first columns have to be those by which the lines are grouped later; otherwise a grade
    // or class could turn up twice, each time with its own total.
    QString order;
    if (person)
        order = c.spClassMode ? QStringLiteral("spclass_id, user_id, user_key")
                              : QStringLiteral("grade_id, class_id, attend_no, user_key");
    else
        order = c.spClassMode ? QStringLiteral("spclass_id, grade_id, class_id") : QStringLiteral("grade_id, class_id");
    if (!month) order += QStringLiteral(", ndc_mark");
    // The arguments are put in with one call, so a percent sign inside one part is not taken for a
    // place to fill.
    st.sql = QStringLiteral("select %1 from %2 where %3 group by %4 order by %5")
                 .arg(select.join(QStringLiteral(", ")), from, where.join(QStringLiteral(" and ")),
                      group.join(QStringLiteral(", ")), order);
    return st;
}

void add(TTrendLine& to, const std::array<int, 13>& counts) {
    // Index 12, the line total, is added like the rest, so it stays the sum of the other twelve.
    for (int i = 0; i < 13; ++i) to.counts[size_t(i)] += counts[size_t(i)];
}

// Status 1 marks a subtotal, 2 the grand total and 0 an ordinary line. The total text goes into
// the grade name, which is the field classLineName prints.
TTrendLine subtotalOf(const QString& gradeId, const QString& gradeName) {
    TTrendLine s;
    s.intStatus = 1;
    s.strGradeId = gradeId;
    s.strGradeName = gradeName + QStringLiteral("【合計】");
    return s;
}

// The class statistics' lines: per class (merged by grade and class) or per special class,
// a subtotal after each grade, the grand total last.
TTrendLines aggregateClass(const TTrendLines& rows, bool byMonth, bool spMode) {
    TTrendLines lines;
    // Without rows there is no grand total either, and so nothing to print.
    if (rows.isEmpty()) return lines;
    TTrendLine grand;
    grand.intStatus = 2;
    // Both names are set because the printed one depends on the mode.
    grand.strGradeName = grand.strSpClassName = QStringLiteral("【総合計】");
    TTrendLine sub = subtotalOf(rows.front().strGradeId, rows.front().strGradeName);
    QString lastGrade = rows.front().strGradeId;
    // The pointer leads into lines and is used up before the next push_back, which could move the
    // elements.
    auto findLine = [&lines](auto same) {
        // Only class lines: a subtotal carries a grade id and an empty class id too.
        for (TTrendLine& l : lines)
            if (l.intStatus == 0 && same(l)) return &l;
        return static_cast<TTrendLine*>(nullptr);
    };
    for (const TTrendLine& r : rows) {
        if (spMode) {
            if (TTrendLine* l = findLine([&r](const TTrendLine& l) { return l.strSpClassId == r.strSpClassId; }))
                add(*l, r.counts);
            else
                lines.push_back(r);
            add(grand, r.counts);
            continue;
        }
        // By month a class already comes as one row and is not searched for; by NDC it comes as
        // one row per mark, and these are merged.
        TTrendLine* l = byMonth ? nullptr : findLine([&r](const TTrendLine& l) {
            return l.strGradeId == r.strGradeId && l.strClassId == r.strClassId;
        });
        if (!l) {
            // A new grade writes the finished subtotal first. Rows of 5 and 3 for grade 1 and 4
            // for grade 2 give 5, 3, subtotal 8, then 4, subtotal 4, grand total 12. The very
            // first row has nothing to close.
            if (!lines.isEmpty() && r.strGradeId != lastGrade) {
                lines.push_back(sub);
                sub = subtotalOf(r.strGradeId, r.strGradeName);
            }
            lastGrade = r.strGradeId;
            lines.push_back(r);
        } else {
            add(*l, r.counts);
        }
        // Has to follow the change of grade above, or the row would be added to the grade before.
        add(sub, r.counts);
        add(grand, r.counts);
    }
    // The last grade is not followed by another that would close it. Special-class mode keeps no
    // subtotals.
    if (!spMode) lines.push_back(sub);
    lines.push_back(grand);
    return lines;
}

QString groupOf(const TTrendLine& l, bool spMode) {
    // The separator keeps grade "1" with class "12" apart from grade "11" with class "2".
    return spMode ? l.strSpClassId : l.strGradeId + QLatin1Char('\x1f') + l.strClassId;
}

// The personal statistics' lines: one per person; by month a class total after each class.
TTrendLines aggregatePerson(const TTrendLines& rows, bool byMonth, bool spMode) {
    TTrendLines lines;
    if (!byMonth) {
        // Maps a person to a position, not a pointer, because the vector grows meanwhile. Lines
        // keep the order in which persons first appear.
        QHash<QString, int> at;
        for (const TTrendLine& r : rows) {
            auto it = at.constFind(r.userKey);
            if (it == at.constEnd()) {
                at.insert(r.userKey, int(lines.size()));
                lines.push_back(r);
            } else {
                add(lines[*it], r.counts);
            }
        }
        return lines;
    }
    if (rows.isEmpty()) return lines;
    TTrendLine total;
    QString group = groupOf(rows.front(), spMode);
    // Points into rows, which does not change here, so it stays valid while lines grows.
    const TTrendLine* first = &rows.front();
    auto close = [&] {
        TTrendLine t;
        t.intStatus = 1;
        // The total line takes over the ids of its class, so groupOf puts it in the same group and
        // the page filling does not start a new page because of it.
        t.strGradeId = first->strGradeId;
        t.strClassId = first->strClassId;
        if (spMode) t.strSpClassId = first->strSpClassId;
        t.strUserName = QStringLiteral("【合計】");
        t.counts = total.counts;
        lines.push_back(t);
        total.counts.fill(0);
    };
    for (const TTrendLine& r : rows) {
        // The total is written before the first person of the next class; group and first are
        // switched only after that.
        if (groupOf(r, spMode) != group) {
            close();
            group = groupOf(r, spMode);
            first = &r;
        }
        lines.push_back(r);
        add(total, r.counts);
    }
    // The last class has no successor to close it.
    close();
    return lines;
}

void putText(int id, const QString& marker, int dx, int dy, const QString& value, bool coloured) {
    XlsReportCell(id, marker, dx, dy);
    // The colour applies to the cell selected above, so this comes between selecting and writing.
    if (coloured) XlsReportAttrPutBackColor(id, kHighlight);
    XlsReportPutValueStringW2(id, value);
}

void putCounts(int id, int dy, const std::array<int, 13>& counts, bool coloured) {
    for (int k = 0; k < 13; ++k) {
        XlsReportCell(id, kCounts, k, dy);
        if (coloured) XlsReportAttrPutBackColor(id, kHighlight);
        XlsReportPutValueDouble(id, counts[size_t(k)]);
    }
}

void putHead(int id, const TTrendHead& head) {
    putText(id, QStringLiteral("**集計期間"), 0, 0, head.period, false);
    // Without a text for temporary loans the cell is left as the template has it.
    if (!head.ichiji.isEmpty()) putText(id, QStringLiteral("**一時貸出"), 0, 0, head.ichiji, false);
    for (int k = 0; k < head.months.size(); ++k) putText(id, QStringLiteral("**月"), k, 0, head.months[k], false);
}

QString classLineName(const TTrendLine& l, bool spMode) {
    if (spMode) return l.strSpClassName;
    // Total lines carry their whole text in the grade name, so no class or "組" is added. A class
    // line joins all three parts, and one without a class shows the grade alone.
    if (l.intStatus != 0) return l.strGradeName;
    return l.strClassName.isEmpty() ? l.strGradeName : l.strGradeName + l.strClassName + QStringLiteral("組");
}

}  // namespace

TTrendReport cfTrendReport(TTrendKind kind) {
    switch (kind) {
    case TTrendKind::ClassNdc:
        return {QStringLiteral("読書傾向一覧（クラス・分類別）.xls"), QStringLiteral("読書傾向一覧（クラス・分類別）"),
                QStringLiteral("クラス・分類別")};
    case TTrendKind::PersonNdc:
        return {QStringLiteral("読書傾向一覧（個人・分類別）.xls"), QStringLiteral("読書傾向一覧（個人・分類別）"),
                QStringLiteral("個人・分類別")};
    case TTrendKind::ClassMonth:
        return {QStringLiteral("読書傾向一覧（クラス・月別）.xls"), QStringLiteral("読書傾向一覧（クラス・月別）"),
                QStringLiteral("クラス・月別")};
    case TTrendKind::PersonMonth:
        break;
    }
    return {QStringLiteral("読書傾向一覧（個人・月別）.xls"), QStringLiteral("読書傾向一覧（個人・月別）"),
            QStringLiteral("個人・月別")};
}

// Gives the count column for a one-character mark: "0" to "9" to 0 to 9, "E" to 10, and the rest,
// with an empty mark or a small "e", to 11. Column 12 is left to the total.
int cfNdcColumn(const QString& mark) {
    if (mark.size() == 1 && mark[0] >= QLatin1Char('0') && mark[0] <= QLatin1Char('9')) return mark[0].unicode() - '0';
    if (mark == QLatin1String("E")) return 10;
    return 11;
}

QVector<TMonthWindow> cfMonthWindows(const QDate& startMonth) {
    QVector<TMonthWindow> w;
    // The day of the given date does not matter; windows begin on the first of a month.
    const QDate d(startMonth.year(), startMonth.month(), 1);
    for (int k = 0; k < 12; ++k) {
        const QDate first = d.addMonths(k);
        // The last day is found from the next month's first, so month lengths and leap years need
        // no table. The windows follow without a gap: April 2024 as start ends with 2025/03/31.
        w.push_back({first, first.addMonths(1).addDays(-1), QString::number(first.month()) + QStringLiteral("月")});
    }
    return w;
}

TTrendLines cfGetTrendLines(TTrendKind kind, const TTrendCond& cond) {
    TTrendCond c = cond;
    QVector<TMonthWindow> windows;
    if (isMonth(kind)) {
        // The twelve windows replace the period of the conditions; if the two differed, loans
        // inside a window could be missed.
        windows = cfMonthWindows(c.startMonth);
        c.from = windows.front().first;
        c.to = windows.back().last;
    }
    const Statement st = build(kind, c, windows);
    auto q = cfMkQuery();
    q->setSql(st.sql);
    for (auto it = st.binds.cbegin(); it != st.binds.cend(); ++it) q->bind(it.key(), it.value());
    q->open();
    TTrendLines rows;
    rows.reserve(q->recordCount());
    for (; !q->eof(); q->next()) {
        TTrendLine r;
        r.strGradeId = text(q->value(QStringLiteral("grade_id")));
        r.strGradeName = text(q->value(QStringLiteral("grade_name")));
        r.strClassId = text(q->value(QStringLiteral("class_id")));
        r.strClassName = text(q->value(QStringLiteral("class_name")));
        r.strSpClassId = text(q->value(QStringLiteral("spclass_id")));
        r.strSpClassName = text(q->value(QStringLiteral("spclass_name")));
        // These columns are selected for the personal kinds only, so they are not asked for
        // otherwise.
        if (isPerson(kind)) {
            r.strAttendNo = text(q->value(QStringLiteral("attend_no")));
            r.userKey = text(q->value(QStringLiteral("user_key")));
            r.strUserId = text(q->value(QStringLiteral("user_id")));
            r.strUserName = text(q->value(QStringLiteral("user_name")));
        }
        if (isMonth(kind)) {
            for (int k = 0; k < 12; ++k) {
                const int n = q->i32(QStringLiteral("month%1_rental_cnt").arg(k + 1, 2, 10, QLatin1Char('0')));
                r.counts[size_t(k)] = n;
                // The total is summed here, not by the database.
                r.counts[12] += n;
            }
        } else {
            const int n = q->i32(QStringLiteral("rental_cnt"));
            // A row holds the loans of one mark, so a single column is filled; merging the rows
            // later gives the full line.
            r.counts[size_t(cfNdcColumn(text(q->value(QStringLiteral("ndc_mark")))))] += n;
            r.counts[12] += n;
        }
        rows.push_back(r);
    }
    return isPerson(kind) ? aggregatePerson(rows, isMonth(kind), c.spClassMode)
                          : aggregateClass(rows, isMonth(kind), c.spClassMode);
}

// Expects the first page to be begun already and leaves the last one open for the caller to end.
// Between pages it ends one and begins the next itself. A false from step stops at once and
// returns false.
bool cpFillTrendReport(int id, TTrendKind kind, const TTrendLines& lines, bool spMode, const TTrendHead& head,
                       const std::function<bool(int, int)>& step) {
    const QString sheet = cfTrendReport(kind).sheet;
    const int total = int(lines.size());
    if (!isPerson(kind)) {
        // The two class templates spell the marker of the name column differently.
        const QString nameMarker =
            kind == TTrendKind::ClassNdc ? QStringLiteral("**学年組") : QStringLiteral("**学年・組");
        for (int n = 0; n < total; ++n) {
            const int l = n % kClassLines;
            if (l == 0) {
                if (n > 0) {
                    XlsReportPageEnd(id);
                    XlsReportPageBegin(id, sheet, QStringLiteral("1"));
                }
                putHead(id, head);
            }
            const TTrendLine& line = lines[n];
            const bool coloured = line.intStatus != 0;
            putText(id, nameMarker, 0, l, classLineName(line, spMode), coloured);
            putCounts(id, l, line.counts, coloured);
            if (step && !step(n + 1, total)) return false;
        }
        return true;
    }
    // By month the class totals are already among the lines, so totals per page are written for
    // the NDC kind alone.
    const bool pageTotals = kind == TTrendKind::PersonNdc;
    std::array<int, 13> pageTotal{};
    auto closePage = [&] {
        if (!pageTotals) return;
        putText(id, QStringLiteral("**利用者名"), 0, kPersonLines, QStringLiteral("合計"), false);
        putCounts(id, kPersonLines, pageTotal, false);
        // Cleared so that the next page counts from zero: the total is that of a page, not of a
        // class running over two pages.
        pageTotal.fill(0);
    };
    int j = 0;
    for (int n = 0; n < total; ++n) {
        const TTrendLine& line = lines[n];
        // The test for the first line comes first, as the last one looks at the line before.
        const bool newPage = n == 0 || j >= kPersonLines || groupOf(line, spMode) != groupOf(lines[n - 1], spMode);
        if (newPage) {
            // The old page gets its total before it is ended; for the first line the page is
            // already open.
            if (n > 0) {
                closePage();
                XlsReportPageEnd(id);
                XlsReportPageBegin(id, sheet, QStringLiteral("1"));
            }
            putText(id, QStringLiteral("**学年・組"), 0, 0,
                    spMode ? line.strSpClassName : line.strGradeName + line.strClassName + QStringLiteral("組"), false);
            putHead(id, head);
            j = 0;
        }
        const bool coloured = line.intStatus != 0;
        putText(id, QStringLiteral("**番号"), 0, j, line.strAttendNo, coloured);
        putText(id, QStringLiteral("**利用者名"), 0, j, line.strUserName, coloured);
        putCounts(id, j, line.counts, coloured);
        for (int k = 0; k < 13; ++k) pageTotal[size_t(k)] += line.counts[size_t(k)];
        ++j;
        if (step && !step(n + 1, total)) return false;
    }
    // The last page is not followed by a new one that would close it. Without lines nothing is
    // written.
    if (total > 0) closePage();
    return true;
}

}  // namespace bokla
