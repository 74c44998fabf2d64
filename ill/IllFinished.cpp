/*
 * Reads closed inter-library loans for a list, takes single entries off it and lays it out as an
 * xls report. One borrow flag runs through the reading and printing code and picks the tables,
 * columns and wording of either direction. The period query supplies the ids with which the books
 * are read, row by row, while the report is filled. Taking an entry off clears valid_flg, which
 * that query filters on.
 */
#include "ill/IllFinished.h"

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "ill/FuncIll.h"
#include "ill/IllBook.h"
#include "platform/barcode/BarcodeRpt.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/labels/BookLabelRun.h"

namespace bokla {

namespace {

QString finishedDate(const QVariant& v) {
    return v.isNull() ? QString() : v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
}

}  // namespace

// The partner is the other side of the loan: the lending library (len_lib_*) for a borrowing, the
// borrowing library (brw_lib_*) for a lending. Table and column names are spliced in from fixed
// literals, while the dates go in as bound parameters.
QVector<TIllFinishedRow> cfIllFinishedRows(bool borrow, const QDate& from, const QDate& to) {
    const QString t = borrow ? QStringLiteral("ill_borrow") : QStringLiteral("ill_lend");
    const QString d = borrow ? QStringLiteral("borrow_date") : QStringLiteral("rental_date");
    // w.* supplies return_date, which is read below without an alias; the aliases give the columns
    // that differ by direction one common name. The books are counted in a subquery, so a loan
    // without books still gets a row, with count 0.
    QStringList l{QStringLiteral("SELECT w.*, w.%1 AS the_date, w.%2 AS lib_id, w.%3 AS lib_name,"
                                 " (SELECT count(*) FROM %4_book b WHERE b.id = w.id) AS book_cnt")
                      .arg(d, borrow ? QStringLiteral("len_lib_id") : QStringLiteral("brw_lib_id"),
                           borrow ? QStringLiteral("len_lib_name") : QStringLiteral("brw_lib_name"), t),
                  QStringLiteral("  FROM %1 w").arg(t),
                  borrow ? QStringLiteral(" WHERE brw_status  IN (2)") : QStringLiteral(" WHERE len_status  IN (3)")};
    // Both bounds are inclusive. The same isValid tests must guard the binds further down, since a
    // placeholder is in the text only when its date is valid.
    if (from.isValid()) l << QStringLiteral("   AND %1 >= :dfrom").arg(d);
    if (to.isValid()) l << QStringLiteral("   AND %1 <= :dto").arg(d);
    l << QStringLiteral("   AND valid_flg   =  1") << QStringLiteral(" ORDER BY id");
    QueryPtr q = cfMkQuery();
    q->setSql(l.join(QStringLiteral("\r\n")));
    if (from.isValid()) q->bind(QStringLiteral("dfrom"), from);
    if (to.isValid()) q->bind(QStringLiteral("dto"), to);
    q->open();
    QVector<TIllFinishedRow> out;
    for (; !q->eof(); q->next())
        out.append({q->i32(QStringLiteral("id")), finishedDate(q->value(QStringLiteral("the_date"))),
                    finishedDate(q->value(QStringLiteral("return_date"))), q->str(QStringLiteral("lib_id")),
                    q->str(QStringLiteral("lib_name")), q->i32(QStringLiteral("book_cnt"))});
    return out;
}

QVector<TIllFinishedBook> cfIllFinishedBooks(bool borrow, int id) {
    QueryPtr q = cfIllQueryById(QStringLiteral("SELECT * FROM %1 WHERE id = :id ORDER BY detailno")
                                    .arg(borrow ? QStringLiteral("ill_borrow_book") : QStringLiteral("ill_lend_book")),
                                id);
    QVector<TIllFinishedBook> out;
    for (; !q->eof(); q->next()) {
        const QString line = q->str(QStringLiteral("book_detail"));
        TIllFinishedBook b;
        b.accn = q->str(QStringLiteral("accn"));
        b.barcode = q->str(QStringLiteral("barcode"));
        b.title = borrow ? q->str(QStringLiteral("title")) : cfIllGetField(line, 11);
        b.seikyu = borrow ? q->str(QStringLiteral("seikyu")) : cfIllGetField(line, 24);
        // Writers come from the stored line in both directions, with the "//" separators turned
        // into commas: "A//B" becomes "A,B".
        b.writers = cfIllGetField(line, 16).replace(QStringLiteral("//"), QStringLiteral(","));
        out << b;
    }
    return out;
}

bool cfIllDeleteFinishedLend(int id) {
    db::Transaction t(cfMainConnection());
    QueryPtr q = cfMkUpdQuery();
    // The status and valid_flg conditions sit in the update itself, so no earlier lock is needed:
    // a repeated call matches no row and gives false.
    q->setSql(QStringLiteral(
        "update ill_lend set valid_flg = 0, updtime = now() where id = :id and len_status = 3 and valid_flg = 1"));
    q->bind(QStringLiteral("id"), id);
    const bool done = q->exec() > 0;
    t.commit();
    return done;
}

TIllOutcome cfIllDeleteFinishedBorrow(int id) {
    TIllOutcome out;
    db::Transaction t(cfMainConnection());
    QueryPtr lock = cfMkUpdQuery();
    // The row stays locked until the transaction ends, so a second workstation deleting the same
    // borrowing waits here and then finds valid_flg 0, which counts as success.
    lock->setSql(QStringLiteral(
        "select len_lib_id from ill_borrow where id = :id and brw_status = 2 and valid_flg = 1 for update"));
    lock->bind(QStringLiteral("id"), id);
    lock->open();
    if (lock->eof()) {
        out.ok = true;  // already off the list
        return out;
    }
    const QString lender = lock->str(QStringLiteral("len_lib_id"));
    for (const TIllFinishedBook& b : cfIllFinishedBooks(true, id)) {
        if (!cfIllDelBorrowBook(id, b.accn, lender, b.barcode)) {
            out.message = QStringLiteral("書誌・所蔵の削除に失敗しました。");
            return out;  // rolled back: every copy as it was
        }
    }
    QueryPtr u = cfMkUpdQuery();
    u->setSql(QStringLiteral("update ill_borrow set valid_flg = 0, updtime = now() where id = :id"));
    u->bind(QStringLiteral("id"), id);
    u->exec();
    t.commit();
    out.ok = true;
    return out;
}

QString cfIllFinishedTemplate(bool borrow) {
    return borrow ? QStringLiteral("相互貸借借入リスト.xls") : QStringLiteral("相互貸借貸出リスト.xls");
}

void cpFillIllFinishedList(QWidget* owner, int& id, bool borrow, const QVector<TIllFinishedRow>& rows,
                           const QDateTime& printed) {
    const QString sheet = borrow ? QStringLiteral("相互貸借借入リスト") : QStringLiteral("相互貸借貸出リスト");
    cpIllReportBegin(owner, id, cfIllFinishedTemplate(borrow), sheet);
    // The labels' NW-7 settings, bars only.
    TLabelBarcode maker(true, 160);
    BarcodeRptPutMessage(maker.id, 0);
    // Captures id by value, so it has to be defined after cpIllReportBegin, which takes id by
    // reference. dy is the row offset from the marker's cell.
    const auto put = [id](const QString& marker, int dy, const QString& v) {
        XlsReportCell(id, marker, 0, dy);
        XlsReportPutValueStringW2(id, v);
    };
    for (int k = 0; k < rows.size(); ++k) {
        const TIllFinishedRow& l = rows[k];
        const QVector<TIllFinishedBook> books = cfIllFinishedBooks(borrow, l.id);
        const auto header = [&] {
            put(borrow ? QStringLiteral("**貸出館コード") : QStringLiteral("**借入館コード"), 0, l.libId);
            put(borrow ? QStringLiteral("**貸出館名") : QStringLiteral("**借受館名"), 0, l.libName);
            put(borrow ? QStringLiteral("**借入日") : QStringLiteral("**貸出日"), 0,
                (borrow ? QStringLiteral("借入日 ") : QStringLiteral("貸出日 ")) + l.date);
            put(QStringLiteral("**返却日"), 0, QStringLiteral("返却日 ") + l.returnDate);
            put(QStringLiteral("**印刷日時"), 0, printed.toString(QStringLiteral("yyyy/MM/dd hh:mm")));
        };
        XlsReportPageStart(id, 1, 29);
        header();
        int r = 0;
        for (int i = 0; i < books.size(); ++i) {
            // r is the row offset on the page, 0 to 22. The first book stays at 0, book 23 (i =
            // 22) lands on 22, and for book 24 the increment gives 23, so a new page with its own
            // header starts and r returns to 0.
            if (i > 0 && ++r > 22) {
                r = 0;
                XlsReportPageNext(id, 1);
                XlsReportPageStart(id, 1, 29);
                header();
            }
            const TIllFinishedBook& b = books[i];
            put(QStringLiteral("**登録番号"), r, b.accn);
            put(QStringLiteral("**請求記号"), r, b.seikyu);
            put(QStringLiteral("**書名"), r, b.title);
            put(QStringLiteral("**著者名"), r, b.writers);
            if (!b.barcode.isEmpty()) {
                const QByteArray pic = BarcodeRptGetEnhMetaFileI(maker.id, b.barcode);
                if (!pic.isEmpty()) {
                    XlsReportCell(id, QStringLiteral("**バーコード"), 0, r);
                    XlsReportReleasePicture(XlsReportCanvasDraw2(id, pic, 0.0, 1.0, 50.0, 8.0, 0, -1, -1));
                }
            }
        }
        // Placed after the book loop, so the count goes on the loan's last page and shows 0 for a
        // loan without books.
        put(QStringLiteral("**件数"), 0, QString::number(books.size()) + QStringLiteral("件"));
        // The last loan's page is closed by XlsReportPageEnd instead, so the page change is made
        // between loans only.
        if (k + 1 < rows.size()) XlsReportPageNext(id, 1);
    }
    XlsReportPageEnd(id);
}

}  // namespace bokla
