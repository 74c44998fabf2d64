/*
 * Fills an Excel template with a cross table: users run down, listed books run across, and the
 * cells take loan dates. The user query comes first and records the row offset of each user in
 * userRow; the book loop then adds the columns and looks those offsets up to place the dates. Both
 * queries on users share blUserWhere and blBindUser, so they filter alike. Rows and columns are
 * copied from a pattern row and column of the sheet, which are deleted at the very end, once no
 * more copies are needed.
 */
#include "printing/reading/BookListOutput.h"

#include <QDate>
#include <QHash>

#include "foundation/Func.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Query.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/reading/ReadingReport.h"
#include "shell/DateWarning.h"

namespace bokla {

namespace {

const QString kBlSheet = QStringLiteral("ブックリスト統計");
// Pattern row 8 lies just above the first user row 9, so user offset i is written at row 9 + i and
// ends at row 8 + i once the pattern row is deleted. Columns work alike: book col is written at 5
// + col and ends at 4 + col.
constexpr int kBlPatternRow = 8;
constexpr int kBlFirstUserRow = 9;
constexpr int kBlPatternCol = 4;
constexpr int kBlFirstBookCol = 5;

// The grade and class conditions on the users of alias u; "NULL" asks for users without one.
QString blUserWhere(const TBookListOutCond& cond) {
    // The text begins with " and", so it must follow a condition already in the where clause.
    // "NULL" yields a condition without a placeholder, an empty id yields nothing.
    QString w;
    if (cond.gradeId == QStringLiteral("NULL"))
        w += QStringLiteral(" and u.grade_id is null");
    else if (!cond.gradeId.isEmpty())
        w += QStringLiteral(" and u.grade_id = :grade");
    if (cond.classId == QStringLiteral("NULL"))
        w += QStringLiteral(" and u.class_id is null");
    else if (!cond.classId.isEmpty())
        w += QStringLiteral(" and u.class_id = :class");
    return w;
}

void blBindUser(db::Query& q, const TBookListOutCond& cond) {
    q.bind(QStringLiteral("lid"), pstrLibCode);
    // The placeholder exists only when blUserWhere wrote one; for an empty id or "NULL" there is
    // nothing to bind.
    if (q.hasParameter(QStringLiteral("grade"))) q.bind(QStringLiteral("grade"), cond.gradeId);
    if (q.hasParameter(QStringLiteral("class"))) q.bind(QStringLiteral("class"), cond.classId);
}

void blPut(int id, const QString& marker, int dx, int dy, const QString& text) {
    // Picks the cell dx columns and dy rows from the marker. The value goes to the cell picked
    // last, so the two calls belong together.
    XlsReportCell(id, marker, dx, dy);
    XlsReportPutValueStringW2(id, text);
}

// The report released on every way out.
struct blTReportGuard {
    // 0 stands for no report; the destructor then releases nothing.
    int id = 0;
    ~blTReportGuard() {
        if (id) XlsReportRelease(id);
    }
};

}  // namespace

QString cfBookListPeriodText(const QString& from, const QString& to) {
    QString t = QStringLiteral("期間：");
    // With just one bound given, the other side of "～" stays blank.
    if (from.isEmpty() && to.isEmpty()) return t + QStringLiteral("全て");
    return t + from + QStringLiteral(" ～ ") + to;
}

bool cfWriteBookListWorkbook(QWidget* owner, db::Connection& c, const TBookListOutCond& cond, const QString& path,
                             const std::function<void(int, int, int)>& progress) {
    blTReportGuard report;
    XlsReportCreate(owner, report.id);
    const int id = report.id;
    XlsReportPutFileName(id, cfGetXlsPath() + QString::fromUtf8(kBookListTemplate));
    XlsReportOptionPutCanvasScale(id, 6);
    XlsReportOptionPutExcelMode(id, 0);
    XlsReportStartFile(id);
    XlsReportPageBegin(id, kBlSheet, QStringLiteral("1"));
    QDateTime now = cfGetSysDate();
    // Without a valid system date the clock of this PC dates the sheet.
    if (!now.isValid()) now = QDateTime::currentDateTime();
    blPut(id, QStringLiteral("**出力日"), 0, 0, QStringLiteral("出力日：") + cfDateStr(now.date()));
    blPut(id, QStringLiteral("**期間"), 0, 0, cfBookListPeriodText(cond.dateFrom, cond.dateTo));

    // Checked here too, whoever calls: without the right, or where histories are kept out of
    // sight, the rows carry no names and no loan dates.
    const bool personal = cfPersonalHistoryShown();
    QHash<QString, int> userRow;  // upper-cased id → row offset
    {
        db::Query q(c);
        q.setSql(QStringLiteral("select u.id, g.grade_name, k.class_name, u.attend_no, u.user_name from m_user u"
                                " left join m_grade g on g.lib_id = u.lib_id and g.id = u.grade_id"
                                " left join m_class k on k.lib_id = u.lib_id and k.id = u.class_id"
                                " where u.lib_id = :lid%1 and u.valid_flg = 1"
                                " order by u.grade_id, u.class_id, u.attend_no, u.id")
                     .arg(blUserWhere(cond)));
        blBindUser(q, cond);
        q.open();
        const int n = q.recordCount();
        for (int i = 0; !q.eof(); q.next(), ++i) {
            if (progress) progress(1, i + 1, n);
            // Upper-cased here and at the lookup below, so a loan whose user_id differs from the
            // master only in case still finds its row.
            userRow.insert(q.str(QStringLiteral("id")).toUpper(), i);
            // User 0 takes the row the template already has; user 1 is copied to row 10, user 2 to
            // row 11.
            if (i > 0) XlsReportRowCopy(id, kBlPatternRow, i + kBlFirstUserRow);
            blPut(id, QStringLiteral("**学年"), 0, i, q.str(QStringLiteral("grade_name")));
            blPut(id, QStringLiteral("**組"), 0, i, q.str(QStringLiteral("class_name")));
            blPut(id, QStringLiteral("**番号"), 0, i, q.str(QStringLiteral("attend_no")));
            blPut(id, QStringLiteral("**氏名"), 0, i, personal ? q.str(QStringLiteral("user_name")) : QString());
        }
    }

    // Empty or malformed text gives an invalid QDate, which below means no condition on that side
    // and nothing to bind.
    const QDate from = QDate::fromString(cond.dateFrom, QStringLiteral("yyyy/MM/dd"));
    const QDate to = QDate::fromString(cond.dateTo, QStringLiteral("yyyy/MM/dd"));
    // Runs on across the targets: with 3 books in the first and 2 in the second, they take columns
    // 0 to 2 and 3 to 4. A target without books takes no column.
    int col = 0;
    for (int p = 0; p < cond.targets.size(); ++p) {
        if (progress) progress(2, p + 1, int(cond.targets.size()));
        db::Query books(c);
        books.setSql(QStringLiteral("select bl.book_id, b.title1, b.isbn13, b.isbn from book_list bl"
                                    " left join book b on b.book_id = bl.book_id"
                                    " where bl.lib_id = :lid and bl.book_item1_id = :b1 and bl.book_item2_id = :b2"
                                    " and bl.book_item3_id = :b3 and bl.valid_flg = 1 order by bl.sort_no, bl.id"));
        books.bind(QStringLiteral("lid"), pstrLibCode);
        books.bind(QStringLiteral("b1"), cond.b1);
        books.bind(QStringLiteral("b2"), cond.b2);
        books.bind(QStringLiteral("b3"), cond.targets[p].first);
        books.open();
        for (; !books.eof(); books.next(), ++col) {
            // The first book uses the column the template has, and the classification and division
            // are written once, along with it. Later books need a copied column first.
            if (col > 0) {
                XlsReportColumnCopy(id, kBlPatternCol, col + kBlFirstBookCol);
                XlsReportCell(id, QStringLiteral("**ISBN"), col, 0);
                XlsReportPutColWidth(id, 14.38);
            } else {
                blPut(id, QStringLiteral("**分類"), 0, 0, cond.kind1Name);
                blPut(id, QStringLiteral("**区分"), 0, 0, cond.kind2Name);
            }
            blPut(id, QStringLiteral("**対象"), col, 0, cond.targets[p].second);
            const QString isbn13 = books.str(QStringLiteral("isbn13"));
            blPut(id, QStringLiteral("**ISBN"), col, 0, isbn13.isEmpty() ? books.str(QStringLiteral("isbn")) : isbn13);
            blPut(id, QStringLiteral("**書名"), col, 0, books.str(QStringLiteral("title1")));
            // The heading cells are filled by now, and continue still advances books and col. No
            // loan query is run in this case.
            if (!personal) continue;

            // Every copy of the title counts, withdrawn ones too.
            db::Query loans(c);
            loans.setSql(
                QStringLiteral("select r.user_id, max(r.rental_date) as max_rental_date from book_local bk"
                               " join rental r on r.lib_id = bk.lib_id and r.accn = bk.accn and r.valid_flg = 1"
                               " left join m_user u on u.lib_id = bk.lib_id and u.id = r.user_id"
                               " where bk.lib_id = :lid and bk.book_id = :bid%1%2%3"
                               " group by r.user_id order by r.user_id")
                    .arg(from.isValid() ? QStringLiteral(" and r.rental_date >= :dfrom") : QString(),
                         to.isValid() ? QStringLiteral(" and r.rental_date <= :dto") : QString(), blUserWhere(cond)));
            blBindUser(loans, cond);
            loans.bind(QStringLiteral("bid"), books.i32(QStringLiteral("book_id")));
            // Bound under the same tests that put the placeholders into the SQL above; the two
            // must change together.
            if (from.isValid()) loans.bind(QStringLiteral("dfrom"), from);
            if (to.isValid()) loans.bind(QStringLiteral("dto"), to);
            loans.open();
            for (; !loans.eof(); loans.next()) {
                const auto m = userRow.constFind(loans.str(QStringLiteral("user_id")).toUpper());
                // The left join also lets through loans of users who are not valid or have no
                // master row, when the grade and class conditions allow it. They have no row on
                // the sheet and are skipped here.
                if (m == userRow.constEnd()) continue;
                blPut(id, QStringLiteral("**貸出日"), col, *m,
                      cfDateStr(loans.value(QStringLiteral("max_rental_date")).toDate()));
            }
        }
    }
    // Must follow all the copies and writes, since the row and column numbers used above count the
    // pattern row and column.
    XlsReportRowDelete(id, kBlPatternRow, 1);
    XlsReportColumnDelete(id, kBlPatternCol, 1);
    return XlsReportOutFile(id, path, 2003);
}

}  // namespace bokla
