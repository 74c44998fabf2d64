/*
 * Fills the loan list and the loan and return history into a report the caller has already opened.
 * Both public functions hand their rows to rrFillBlocks with a sheet name, a block size and a
 * small function that writes one record. rrFillBlocks decides where a page block begins, writes
 * its heading and tells the record its place in the block. The report id is shared by all the
 * calls, so their order matters: start a block, write its records, move on, and end the pages once
 * after the last.
 */
#include "printing/registers/PrRenRetListPrint.h"

#include <functional>

#include "foundation/BaseForm.h"
#include "foundation/Func.h"
#include "platform/xlsreport/XlsPage.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

// The extern declarations in the header give these arrays external linkage; a const array defined
// without them would be private to this file.
const char kRentalListTemplate[] = "貸出中一覧.xls";
const char kRentalHistoryTemplate[] = "貸出返却処理情報.xls";
const char kRentalHistoryDateTemplate[] = "貸出返却処理情報（貸出日あり）.xls";

namespace {

// The put call names no cell, so the cell must be chosen first: the marker's, moved down dy rows.
void rrPut(int id, const QString& marker, int dy, const QString& value) {
    XlsReportCell(id, marker, 0, dy);
    XlsReportPutValueStringW2(id, value);
}

// What the page breaks compare of a row.
struct rrKeys {
    int gradeId, classId, spId;
    QString gradeName, className, spName;
    bool operator==(const rrKeys&) const = default;
};

template <class Row>
rrKeys kRreysOf(const Row& r) {
    // toInt gives 0 for an empty or non-numeric id, so the names are kept as well and still tell
    // such rows apart.
    return {r.grade_id.toInt(), r.class_id.toInt(), r.spclass_id.toInt(), r.grade_name, r.class_name, r.spclass_name};
}

// The rows in page blocks of perBlock records, a new block at each class or special-class
// change when asked, each block headed with its markers.
template <class Row>
bool rrFillBlocks(int id, const QVector<Row>& rows, const TRenRetPrintOpt& opt, const QString& sheet, int perBlock,
                  const std::function<void(const Row&, int)>& record, const TLooseStep& step) {
    const int total = int(rows.size());
    int blocks = 0, inBlock = 0;
    rrKeys prev{};
    bool cancelled = false;
    for (int n = 1; n <= total; ++n) {
        const Row& r = rows[n - 1];
        // Counted before the check: with perBlock 25 the 26th record arrives here as 26, opens a
        // new block and becomes its record 1, written at index 0.
        ++inBlock;
        bool due = n == 1;
        const rrKeys k = kRreysOf(r);
        if (n > 1 && opt.classNewPage &&
            (k.gradeId != prev.gradeId || k.gradeName != prev.gradeName || k.classId != prev.classId ||
             k.className != prev.className))
            due = true;
        if (n > 1 && opt.spClassGroup && (k.spId != prev.spId || k.spName != prev.spName)) due = true;
        prev = k;
        if (inBlock > perBlock) due = true;
        if (due) {
            ++blocks;
            // blocks already counts the new block, so the one being left is blocks - 1; before the
            // first row there is none to leave.
            if (n > 1) cpXlsPageNext(id, blocks - 1, opt.perSheet);
            cpXlsPageStart(id, sheet, -1, blocks, opt.perSheet, 1);
            inBlock = 1;
            // The first row's name can head the whole block because a change of special class
            // opens a new one.
            if (opt.spClassGroup) rrPut(id, QStringLiteral("**学級名"), 0, QStringLiteral("学級名 ") + r.spclass_name);
            rrPut(id, QStringLiteral("**印刷日"), 0, QStringLiteral("印刷日 ") + cfDateStr(opt.today));
            if (opt.showIchiji) rrPut(id, QStringLiteral("**一時貸出"), 0, cfGetIchijiCountText(opt.ichijiRental));
        }
        record(r, inBlock - 1);
        // The record is already written when step is asked; a cancel ends the loop but still runs
        // the closing calls below.
        if (step && !step(n, total)) {
            cancelled = true;
            break;
        }
    }
    cfXlsPageNext(id, blocks, opt.perSheet);
    XlsReportPageEnd(id);
    return !cancelled;
}

}  // namespace

bool cpFillRentalList(int id, const TRentalListRows& rows, const TRenRetPrintOpt& opt, const TLooseStep& step) {
    return rrFillBlocks<TRentalListRow>(
        id, rows, opt, QStringLiteral("貸出中一覧"), 25,
        [id](const TRentalListRow& r, int i) {
            // A record takes two sheet rows: the third (i = 2) lies 4 rows below the markers, the
            // 25th 48 rows.
            const int dy = 2 * i;
            rrPut(id, QStringLiteral("**蔵書番号"), dy, r.accn);
            rrPut(id, QStringLiteral("**書名　巻次"), dy, r.title1);
            rrPut(id, QStringLiteral("**各巻書名・独立著作"), dy, r.naiyou);
            rrPut(id, QStringLiteral("**請求記号"), dy, r.askmarc_str);
            rrPut(id, QStringLiteral("**利用者番号"), dy, r.user_id);
            const QString nkb = cfRenRetNenKumiBan(r.grade_name, r.class_name, r.attend_no);
            if (!nkb.isEmpty()) rrPut(id, QStringLiteral("**利用者年組番号"), dy, nkb);
            rrPut(id, QStringLiteral("**貸出者"), dy, r.user_name);
            rrPut(id, QStringLiteral("**貸出日"), dy, r.rental_date.isValid() ? cfDateStr(r.rental_date) : QString());
            rrPut(id, QStringLiteral("**返却予定日"), dy, r.term_date.isValid() ? cfDateStr(r.term_date) : QString());
            // Only ren_id "1" prints as a restricted loan; other values, an empty one included,
            // print as ordinary.
            rrPut(id, QStringLiteral("**貸出状態"), dy,
                  r.ren_id == QLatin1String("1") ? QStringLiteral("禁帯貸出") : QStringLiteral("通常貸出"));
            rrPut(id, QStringLiteral("**備考"), dy, r.note);
        },
        step);
}

bool cpFillRentalHistory(int id, const TRentalHistoryRows& rows, const TRenRetPrintOpt& opt, const TLooseStep& step) {
    return rrFillBlocks<TRentalHistoryRow>(
        id, rows, opt, QStringLiteral("貸出返却処理情報"), 30,
        [id, &opt](const TRentalHistoryRow& r, int dy) {
            rrPut(id, QStringLiteral("**処理日時"), dy,
                  cfDateStr(r.rental_return_date) + QStringLiteral(" ") + r.rental_return_time);
            if (!r.rental_mark.isEmpty()) rrPut(id, QStringLiteral("**貸出"), dy, r.rental_mark);
            if (!r.return_mark.isEmpty()) rrPut(id, QStringLiteral("**返却"), dy, r.return_mark);
            rrPut(id, QStringLiteral("**蔵書番号"), dy, r.accn);
            rrPut(id, QStringLiteral("**書名　巻次"), dy, r.title1);
            rrPut(id, QStringLiteral("**利用者番号"), dy, r.user_id);
            const QString nkb = cfRenRetNenKumiBan(r.grade_name, r.class_name, r.attend_no);
            if (!nkb.isEmpty()) rrPut(id, QStringLiteral("**年組番"), dy, nkb);
            rrPut(id, QStringLiteral("**貸出者"), dy, r.user_name);
            // The loan date needs both the option and a valid date; otherwise its cell is not
            // written at all.
            if (opt.rentalDateAdd && r.rental_date.isValid())
                rrPut(id, QStringLiteral("**貸出日"), dy, cfDateStr(r.rental_date));
        },
        step);
}

}  // namespace bokla
