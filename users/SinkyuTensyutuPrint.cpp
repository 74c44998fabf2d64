/*
 * Prints the leavers' open loans in three steps that the caller runs in order.
 * cfLeaverLoanPrintRows reads the rows, cfOpenLeaverLoanReport creates the report and begins its
 * page run, and cpFillLeaverLoanList writes the rows and ends that run. The report id links the
 * last two steps, and a report that was opened needs the fill step for its XlsReportPageEnd. Rows
 * arrive sorted from the query and are printed in that order.
 */
#include "users/SinkyuTensyutuPrint.h"

#include "foundation/db/Query.h"
#include "platform/xlsreport/XlsPage.h"
#include "platform/xlsreport/XlsReport.h"
#include "users/SinkyuData.h"
#include "users/UserReplUpData.h"

namespace bokla {

// A const at namespace scope is local to its file by default; the extern declaration in the
// included header is what makes this one visible elsewhere.
const char kLeaverLoanTemplate[] = "卒業生・転出生へ貸出中の蔵書一覧.xls";

namespace {

// Must agree with the template, where each loan takes two rows: 25 loans use offsets 0 to 48 from
// the markers.
const int kLoansPerPage = 25;
const QString kSheet = QStringLiteral("卒業生・転出生へ貸出中の蔵書一覧");

// Selects the cell dy rows below the marker, then writes to it; the second call carries no
// position, so the order matters.
void put(int id, const QString& marker, int dy, const QString& value) {
    XlsReportCell(id, marker, 0, dy);
    XlsReportPutValueStringW2(id, value);
}

QString sinkyuTensyutuPrintDateText(const QDate& d) { return d.toString(QStringLiteral("yyyy/MM/dd")); }

}  // namespace

// Grade and class are left joined with valid_flg inside the join condition, so an invalid grade or
// class only empties its name and the loan stays on the list. User and user kind are inner joined
// and must exist.
QVector<TLeaverLoanPrintRow> cfLeaverLoanPrintRows(const QDate& today) {
    auto q = cfWorkQuery(
        QStringLiteral(
            "select r.accn, r.user_id, r.rental_date, r.term_date, l.askmarc_str, l.ren_id, l.note, k.title1, k.naiyou, "
            "g.grade_name, c.class_name, u.attend_no, u.user_name "
            "from rental r join m_user u on (u.lib_id = r.lib_id and u.id = r.user_id) "
            "join m_kind_user1 b on (b.lib_id = u.lib_id and b.id = u.kind_user1_id) "
            "left join book_local l on (l.lib_id = r.lib_id and l.accn = r.accn) "
            "left join book k on (k.book_id = l.book_id) "
            "left join m_grade g on (g.lib_id = u.lib_id and g.id = u.grade_id and g.valid_flg = 1) "
            "left join m_class c on (c.lib_id = u.lib_id and c.id = u.class_id and c.valid_flg = 1) "
            "where r.lib_id = :lib and r.valid_flg = 1 and r.return_date is null and u.valid_flg = 1 and "
            "%1 and b.update_flg = 1 and b.valid_flg = 1 "
            "order by u.grade_id, u.class_id, u.attend_no, u.id, r.accn")
            .arg(cfSinkyuNotPlacedSql(QStringLiteral("u"))));
    // :new does not appear in the statement text above; it belongs to the condition inserted by
    // cfSinkyuNotPlacedSql.
    q->bind(QStringLiteral("new"), cfSinkyuNewYearDate(today));
    q->open();
    QVector<TLeaverLoanPrintRow> out;
    for (; !q->eof(); q->next()) {
        TLeaverLoanPrintRow r;
        r.accn = q->str(QStringLiteral("accn"));
        r.title1 = q->str(QStringLiteral("title1"));
        r.naiyou = q->str(QStringLiteral("naiyou"));
        r.askmarc = q->str(QStringLiteral("askmarc_str"));
        r.renId = q->str(QStringLiteral("ren_id"));
        r.note = q->str(QStringLiteral("note"));
        r.userId = q->str(QStringLiteral("user_id"));
        r.userName = q->str(QStringLiteral("user_name"));
        r.gradeName = q->str(QStringLiteral("grade_name"));
        r.className = q->str(QStringLiteral("class_name"));
        r.attendNo = q->str(QStringLiteral("attend_no"));
        // A null date becomes an invalid QDate, which cpFillLeaverLoanList tests before printing.
        r.rentalDate = q->value(QStringLiteral("rental_date")).toDate();
        r.termDate = q->value(QStringLiteral("term_date")).toDate();
        out << r;
    }
    return out;
}

// Removes the mark from grade and class before adding it, so "６年", "1" and "3" give "6年1組3番" and
// never a doubled 年. Blank parts are left out together with their mark; three blank parts give an
// empty text.
QString cfLeaverNenKumiBan(const QString& gradeName, const QString& className, const QString& attendNo) {
    QString s;
    if (!gradeName.trimmed().isEmpty())
        s += QString(gradeName).remove(QStringLiteral("年")).trimmed() + QStringLiteral("年");
    if (!className.trimmed().isEmpty())
        s += QString(className).remove(QStringLiteral("組")).trimmed() + QStringLiteral("組");
    if (!attendNo.trimmed().isEmpty()) s += attendNo.trimmed() + QStringLiteral("番");
    // Runs over the joined text, so digits from all three parts are converted; U+FF16 lies 6 above
    // U+FF10 and becomes "6".
    for (QChar& ch : s)
        if (ch.unicode() >= 0xFF10 && ch.unicode() <= 0xFF19) ch = QChar(u'0' + (ch.unicode() - 0xFF10));
    return s;
}

int cfOpenLeaverLoanReport(QWidget* owner, const QString& templatePath) {
    int id = 0;
    XlsReportCreate(owner, id);
    try {
        XlsReportPutFileName(id, templatePath);
        XlsReportOptionPutExcelMode(id, 0);
        XlsReportOptionPutProgressDialog(id, 1);
        XlsReportStartFile(id);
        XlsReportPageBegin(id, kSheet, QStringLiteral("1"));
        XlsReportPageAttrPutCenter(id, 3);
        XlsReportPageAttrMargin(id, 0, 0, 0, 0, 0, 4);
        XlsReportPageAttrFooter(id, QString(), cfXlsPageFooter(), QString());
    } catch (...) {
        // The caller never receives the id when an exception leaves this function, so the report
        // has to be released here.
        XlsReportRelease(id);
        throw;
    }
    return id;
}

// Starts a page at every 25th row: 60 loans start pages at n = 0, 25 and 50, the last one holding
// 10. Needs an id from cfOpenLeaverLoanReport, whose page run it ends.
bool cpFillLeaverLoanList(int id, const QVector<TLeaverLoanPrintRow>& rows, const QDate& today, int perSheet,
                          const std::function<bool(int, int)>& step) {
    const int total = rows.size();
    int page = 0;
    bool cancelled = false;
    for (int n = 0; n < total; ++n) {
        const TLeaverLoanPrintRow& r = rows.at(n);
        const int e = n % kLoansPerPage;
        if (e == 0) {
            ++page;
            // page has already been raised, so page - 1 is the page just filled; it must be
            // finished before the new one starts.
            if (page > 1) cpXlsPageNext(id, page - 1, perSheet);
            cpXlsPageStart(id, kSheet, -1, page, perSheet, 1);
            put(id, QStringLiteral("**印刷日"), 0, QStringLiteral("印刷日 ") + sinkyuTensyutuPrintDateText(today));
        }
        // Two template rows per loan: the fourth loan of a page (e = 3) is written 6 rows below
        // the markers.
        const int dy = 2 * e;
        put(id, QStringLiteral("**蔵書番号"), dy, r.accn);
        put(id, QStringLiteral("**書名　巻次"), dy, r.title1);
        put(id, QStringLiteral("**各巻書名・独立著作"), dy, r.naiyou);
        put(id, QStringLiteral("**請求記号"), dy, r.askmarc);
        put(id, QStringLiteral("**利用者番号"), dy, r.userId);
        const QString nkb = cfLeaverNenKumiBan(r.gradeName, r.className, r.attendNo);
        if (!nkb.isEmpty()) put(id, QStringLiteral("**利用者年組番号"), dy, nkb);
        put(id, QStringLiteral("**貸出者"), dy, r.userName);
        if (r.rentalDate.isValid()) put(id, QStringLiteral("**貸出日"), dy, sinkyuTensyutuPrintDateText(r.rentalDate));
        if (r.termDate.isValid()) put(id, QStringLiteral("**返却予定日"), dy, sinkyuTensyutuPrintDateText(r.termDate));
        // Any ren_id other than "1", including an empty one from a missing book_local row, prints
        // as a normal loan.
        put(id, QStringLiteral("**貸出状態"), dy,
            r.renId == QLatin1String("1") ? QStringLiteral("禁帯貸出") : QStringLiteral("通常貸出"));
        put(id, QStringLiteral("**備考"), dy, r.note);
        // Called after the loan is written, so n counts finished loans and a cancelled report
        // still contains the current one. The first test is needed because step may be empty, and
        // calling an empty std::function throws.
        if (step && !step(n + 1, total)) {
            cancelled = true;
            break;
        }
    }
    // The loop finishes a page only when another follows, so the last one is handled here, also
    // after a cancel. With no rows page is still 0 and there is nothing to finish.
    if (page > 0) cfXlsPageNext(id, page, perSheet);
    XlsReportPageEnd(id);
    return !cancelled;
}

}  // namespace bokla
