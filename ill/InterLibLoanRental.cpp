/*
 * Sends a pending lending to the server and records it as lent, fetches the returns the partners
 * have reported, and prints the lending slip. The lending's head and book lines are read without
 * locks, sent, and then compared under locks with what the database holds by then, so that the
 * server and the local rows describe the same lending. The status in ill_lend carries the
 * progress: 0 pending, 1 lent, 2 returned. The dialog shows the lending, starts the sending and
 * prints the slip after the commit.
 */
#include "ill/InterLibLoanRental.h"

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <QDir>
#include <QFile>

#include "foundation/Logs.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"
#include "platform/barcode/BarcodeRpt.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/labels/BookLabelRun.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "ill/FuncIll.h"
#include "ill/InterlibLoan.h"

namespace bokla {

namespace {

// What the lending says about the partner and the due date. cfIllExecuteLend sends these values
// and writeLent compares the same object with the locked row, so it must not be read again in
// between.
struct TLendHead {
    QString brwLibId, brwLibName;
    QDate termDate;
};

// A lending that does not exist gives empty texts and an invalid date rather than an error. An
// invalid termDate also stands for a lending without a due date.
TLendHead lendHead(int lendId) {
    QueryPtr q = cfIllQueryById(
        QStringLiteral("select brw_lib_id, brw_lib_name, term_date from ill_lend where id = :id"), lendId);
    TLendHead h;
    if (q->eof()) return h;
    h.brwLibId = q->str(QStringLiteral("brw_lib_id"));
    h.brwLibName = q->str(QStringLiteral("brw_lib_name"));
    h.termDate = q->value(QStringLiteral("term_date")).toDate();
    return h;
}

// One book as it is sent: its number, its copy and its line (TAB form, as stored).
struct TLendLine {
    int detailNo = 0;
    QString accn, line;
};

// The lines of every book of the lending under the ILL code, read without holding a row:
// the server is asked while other workstations go on scanning.
QVector<TLendLine> lendLines(int lendId, const TLendHead& h, const QString& ownCode, const QString& ownName,
                             const QString& illCode) {
    QueryPtr q = cfMkUpdQuery();
    // The left joins keep a book in the list even when its copy or catalogue record is not found.
    // The number of lines therefore follows ill_lend_book, and that number is what the server is
    // told.
    q->setSql(QStringLiteral(
        "select lb.detailno, lb.accn, coalesce(lb.barcode, '') as barcode, b.book_id, b.isbn13, b.isbn, b.title1,"
        " b.title1_yomi, b.vol_mark, b.serise, b.serise_yomi, b.publica, b.publica_yomi, b.pubyear_sort, b.page,"
        " b.price, bl.class_mark, bl.askmarc_str"
        " from ill_lend_book lb"
        " left join book_local bl on bl.lib_id = :lib and bl.accn = lb.accn"
        " left join book b on b.book_id = bl.book_id"
        " where lb.id = :id order by lb.detailno"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), lendId);
    q->open();
    QVector<TLendLine> lines;
    for (; !q->eof(); q->next()) {
        // Names and readings are filled side by side in seq order, one entry each per writer, so
        // entry i of one belongs to entry i of the other. An empty reading is still added to keep
        // them in step.
        QStringList names, yomis;
        QueryPtr w = cfMkUpdQuery();
        w->setSql(QStringLiteral("select coalesce(writer_name, '') as nm, coalesce(writer_namey, '') as ym,"
                                 " coalesce(writerdiv_name, '') as dv from book_writer"
                                 " where book_id = :bid and valid_flg = 1 order by seq"));
        w->bind(QStringLiteral("bid"), q->value(QStringLiteral("book_id")));
        w->open();
        for (; !w->eof(); w->next()) {
            const QString nm = w->str(QStringLiteral("nm")), dv = w->str(QStringLiteral("dv"));
            // The role is put in brackets only when both parts exist: name A with role 著 gives
            // "A【著】", and name A without a role stays "A".
            names << (!nm.isEmpty() && !dv.isEmpty() ? nm + QStringLiteral("【") + dv + QStringLiteral("】") : nm);
            yomis << w->str(QStringLiteral("ym"));
        }
        TLendLine l;
        l.detailNo = q->i32(QStringLiteral("detailno"));
        l.accn = q->str(QStringLiteral("accn"));
        // The first argument is a running number without gaps, not the detail number: books with
        // detail numbers 1 and 3 are sent as 1 and 2. The detail number is kept in TLendLine for
        // the update in writeLent.
        l.line = cfMakeIllLendData(
            int(lines.size()) + 1, illCode, ownCode, ownName, h.brwLibId, h.brwLibName, l.accn,
            q->str(QStringLiteral("barcode")), q->str(QStringLiteral("isbn13")), q->str(QStringLiteral("isbn")),
            q->str(QStringLiteral("title1")), q->str(QStringLiteral("title1_yomi")), q->str(QStringLiteral("vol_mark")),
            q->str(QStringLiteral("serise")), q->str(QStringLiteral("serise_yomi")), names, yomis,
            q->str(QStringLiteral("publica")), q->str(QStringLiteral("publica_yomi")),
            q->str(QStringLiteral("pubyear_sort")), q->str(QStringLiteral("class_mark")),
            q->str(QStringLiteral("page")), q->str(QStringLiteral("price")), q->str(QStringLiteral("askmarc_str")));
        lines << l;
    }
    return lines;
}

// A line feed separates the books and none follows the last one; a lending without books gives an
// empty text.
QString joinedLines(const QVector<TLendLine>& lines) {
    QStringList out;
    for (const TLendLine& l : lines) out << l.line;
    return out.join(QLatin1Char('\n'));
}

// The books of the lending as "detailno:accn,...", to tell whether they changed.
QString bookList(const QVector<TLendLine>& lines) {
    // The format and the order by detail number must match the string_agg in writeLent character
    // for character, or an unchanged lending would look changed. Detail 1 with copy 100 and detail
    // 3 with copy 205 give "1:100,3:205".
    QStringList out;
    for (const TLendLine& l : lines) out << QString::number(l.detailNo) + QLatin1Char(':') + l.accn;
    return out.join(QLatin1Char(','));
}

// The lending recorded as lent once the server has it: the lending and its copies locked
// (in the order every writer takes them), then read again. False, with nothing written, when
// it is no longer the lending that was sent: no longer pending, another partner or due date,
// other books, a copy no longer marked for it or on loan.
bool writeLent(int lendId, const TLendHead& h, const QString& illCode, const QVector<TLendLine>& lines) {
    // Every return of false below comes before the first update and leaves without a commit.
    db::Transaction t(cfMainConnection());
    QueryPtr lock = cfIllQueryById(QStringLiteral("select coalesce(brw_lib_id, '') as brw, term_date from ill_lend"
                                                  " where id = :id and len_status = 0 for update"),
                                   lendId);
    // Two invalid dates compare equal, so a lending that had no due date when it was sent and
    // still has none passes.
    if (lock->eof() || lock->str(QStringLiteral("brw")) != h.brwLibId ||
        lock->value(QStringLiteral("term_date")).toDate() != h.termDate)
        return false;
    QueryPtr copies = cfMkUpdQuery();
    // Taking the copies in accn order keeps two writers with overlapping copies from waiting for
    // each other in a circle.
    copies->setSql(
        QStringLiteral("select accn from book_local where lib_id = :lib"
                       " and accn in (select accn from ill_lend_book where id = :id) order by accn for update"));
    copies->bind(QStringLiteral("lib"), pstrLibCode);
    copies->bind(QStringLiteral("id"), lendId);
    copies->open();
    QueryPtr now = cfMkUpdQuery();
    // One row answers all three questions. The coalesce turns the null of an empty lending into
    // the empty text that bookList gives for no lines. A copy counts as unmarked when its ill_flg
    // is not 3, with null taken as 0; a book without a row in book_local is left out of that
    // count.
    now->setSql(QStringLiteral(
        "select coalesce(string_agg(lb.detailno || ':' || lb.accn, ',' order by lb.detailno), '') as books,"
        " count(*) filter (where bl.accn is not null and coalesce(bl.ill_flg, 0) <> 3) as unmarked,"
        " count(*) filter (where exists (select 1 from rental r where r.accn = lb.accn and r.return_date is null"
        "                                 and r.valid_flg = 1)) as on_loan"
        " from ill_lend_book lb left join book_local bl on bl.lib_id = :lib and bl.accn = lb.accn where lb.id = :id"));
    now->bind(QStringLiteral("lib"), pstrLibCode);
    now->bind(QStringLiteral("id"), lendId);
    now->open();
    if (now->str(QStringLiteral("books")) != bookList(lines) || now->i32(QStringLiteral("unmarked")) != 0 ||
        now->i32(QStringLiteral("on_loan")) != 0)
        return false;
    // Each copy moves from ill_flg 3 to 1 and takes over the partner and due date that were sent.
    // The line sent for it is kept with the book.
    for (const TLendLine& l : lines) {
        QueryPtr u = cfMkUpdQuery();
        u->setSql(QStringLiteral("update book_local set ill_flg = 1, ill_lib_id = :ilid, ill_lib_name = :ilnm,"
                                 " ill_term_date = :term, updtime = now() where lib_id = :lib and accn = :accn"));
        u->bind(QStringLiteral("ilid"), h.brwLibId);
        u->bind(QStringLiteral("ilnm"), h.brwLibName);
        // An invalid date is bound as a typed null, so a copy of a lending without a due date gets
        // no date.
        if (h.termDate.isValid())
            u->bind(QStringLiteral("term"), h.termDate);
        else
            u->bindNull(QStringLiteral("term"), QMetaType::QDate);
        u->bind(QStringLiteral("lib"), pstrLibCode);
        u->bind(QStringLiteral("accn"), l.accn);
        u->exec();
        QueryPtr d = cfMkUpdQuery();
        d->setSql(QStringLiteral(
            "update ill_lend_book set book_detail = :bd, updtime = now() where id = :id and detailno = :no"));
        // The line carries its separators as a backslash followed by the letter t; the stored form
        // gets real tab characters. The replacement works on a copy because the line itself is
        // const here.
        d->bind(QStringLiteral("bd"), QString(l.line).replace(QStringLiteral("\\t"), QStringLiteral("\t")));
        d->bind(QStringLiteral("id"), lendId);
        d->bind(QStringLiteral("no"), l.detailNo);
        d->exec();
    }
    QueryPtr u = cfMkUpdQuery();
    // The status changes in the same transaction as the copies, so no one sees a lent lending
    // whose copies are still marked as pending.
    u->setSql(QStringLiteral("update ill_lend set ill_code = :code, rental_date = current_date, len_status = 1,"
                             " updtime = now() where id = :id"));
    u->bind(QStringLiteral("code"), illCode);
    u->bind(QStringLiteral("id"), lendId);
    u->exec();
    t.commit();
    return true;
}

}  // namespace

// Three attempts cover both requests, the ILL code and the lending. If the first fails to get a
// code, and the second gets one but the lending is refused, the third sends again under that same
// code. A code once received is kept, so a retry does not ask for another. out.ok is set only
// after writeLent has committed.
TIllLendExec cfIllExecuteLend(const TIllSettings& s, const QString& ownName, int lendId) {
    TIllLendExec out;
    QString status, message;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (out.illCode.isEmpty()) {
            TIllRetIllCode code;
            cfIllGetIllCode(s, code);
            status = code.strRetStatus;
            message = code.strRetMessage;
            if (!cfIllStatusOk(status) || code.strIllCode.isEmpty()) continue;
            out.illCode = code.strIllCode;
        }
        // Checked before each sending, so that a lending already sent or removed elsewhere does
        // not reach the server from here. This leaves by exception, not as a refusal in
        // out.message.
        if (cfIllQueryById(QStringLiteral("select 1 from ill_lend where id = :id and len_status = 0"), lendId)->eof())
            throw std::runtime_error("the lending is no longer pending");
        // Head and lines are read anew in each attempt, so a retry sends the lending as it is now,
        // and writeLent compares against exactly what was sent last.
        const TLendHead h = lendHead(lendId);
        const QVector<TLendLine> lines = lendLines(lendId, h, s.pstrLicenseKey, ownName, out.illCode);
        TIllRetLend lend;
        cfIllLend(s, h.brwLibId, out.illCode, int(lines.size()), QDate::currentDate(), h.termDate, joinedLines(lines),
                  lend);
        status = lend.strRetStatus;
        message = lend.strRetMessage;
        if (!cfIllStatusOk(status)) continue;
        // Recorded only as it was sent; otherwise the server's copy is cancelled again.
        if (writeLent(lendId, h, out.illCode, lines)) {
            out.ok = true;
            return out;
        }
        TIllRetLendCancel cancel;
        // The cancellation names the same code and the same number of books as the lending just
        // sent.
        cfIllTryThrice(cancel, [&](TIllRetLendCancel& r) { cfIllLendCancel(s, out.illCode, int(lines.size()), r); });
        // A failed cancellation is only logged with the code, since the server may still hold the
        // lending. The librarian gets the same message either way, and out.ok stays false.
        if (!cfIllStatusOk(cancel.strRetStatus))
            cpSetSysErrLog2(nullptr, QStringLiteral("lending %1 changed while it was sent; cancel.php answered %2")
                                         .arg(out.illCode, cancel.strRetStatus));
        out.message = cfGetMsg(QStringLiteral("I"), QStringLiteral("91400"));
        return out;
    }
    // Reached when all attempts are used up; status and message are those of the last request
    // made, whichever of the two it was.
    out.message = cfIllErrMessage(status, message);
    return out;
}

// Returns true also when there was nothing to fetch. It returns false with message filled when the
// list cannot be had, before anything is written.
bool cfIllFetchReceipts(const TIllSettings& s, QString& message) {
    TIllRetLendReturnList list;
    for (int i = 0; i < 3; ++i) {
        // A fresh list for each attempt keeps the codes of a failed answer out of the next one.
        list = TIllRetLendReturnList();
        cfIllLendReturnList(s, list);
        if (list.strRetStatus.compare(QLatin1String("e12"), Qt::CaseInsensitive) == 0)
            return true;  // nothing came back
        if (cfIllStatusOk(list.strRetStatus)) break;
    }
    if (!cfIllStatusOk(list.strRetStatus)) {
        message = cfIllErrMessage(list.strRetStatus, list.strRetMessage);
        return false;
    }
    // One transaction spans all codes of the list. A code that is skipped leaves the others in it
    // untouched, while an exception ends the run before the commit and none of the updates is
    // kept.
    db::Transaction t(cfMainConnection());
    for (const QString& code : list.sltIllCode) {
        QueryPtr lend = cfMkUpdQuery();
        // Only a valid lending still at status 1 is taken, so a code whose return was recorded by
        // an earlier fetch is passed over without asking for its lines.
        lend->setSql(QStringLiteral(
            "select id from ill_lend where ill_code = :code and len_status = 1 and valid_flg = 1 for update"));
        lend->bind(QStringLiteral("code"), code);
        lend->open();
        if (lend->eof()) continue;
        const int id = lend->i32(QStringLiteral("id"));
        TIllRetLendReturn ret;
        cfIllLendReturn(s, code, ret);
        // Without the partner's lines the missing books are unknown: the lending waits for the next fetch.
        if (!cfIllStatusOk(ret.strRetStatus)) {
            cpSetSysErrLog2(nullptr, QStringLiteral("receipt.php for %1 answered %2").arg(code, ret.strRetStatus));
            continue;
        }
        QueryPtr u = cfMkUpdQuery();
        u->setSql(QStringLiteral(
            "update ill_lend set return_date = current_date, len_status = 2, updtime = now() where id = :id"));
        u->bind(QStringLiteral("id"), id);
        u->exec();
        for (const QString& line : ret.sltData) {
            // Only the books the partner reports as 不明 are marked, with ret_read 2. The others
            // keep their value until they are scanned at the inspection. A book left at 2 does not
            // count as back there.
            if (cfIllGetField(line, 7) != QStringLiteral("不明")) continue;
            QueryPtr m = cfMkUpdQuery();
            m->setSql(QStringLiteral("update ill_lend_book set ret_read = 2, updtime = now()"
                                     " where id = :id and accn = :accn and barcode = :bc"));
            m->bind(QStringLiteral("id"), id);
            m->bind(QStringLiteral("accn"), cfIllGetField(line, 4));
            m->bind(QStringLiteral("bc"), cfIllGetField(line, 5));
            m->exec();
        }
    }
    t.commit();
    return true;
}

// Shared by the check in btnRentalExecClick and the report itself, so that both look for the same
// file.
const char kIllLendSlipTemplate[] = "相互貸借貸出票.xls";

// Fills the slip page by page but neither shows nor releases it. The report number goes out
// through id, so the caller can release the report even when filling throws halfway.
void cpFillIllLendSlip(QWidget* owner, int& id, int lendId, const QDateTime& printed) {
    const TLendHead h = lendHead(lendId);
    const QString sheet = QStringLiteral("相互貸借貸出票");
    cpIllReportBegin(owner, id, QString::fromUtf8(kIllLendSlipTemplate), sheet);
    // Writes a value into the cell dy rows below a marker of the template. The lambda copies id,
    // so it has to be created after cpIllReportBegin.
    auto put = [id](const char* marker, int dy, const QString& v) {
        XlsReportCell(id, QString::fromUtf8(marker), 0, dy);
        XlsReportPutValueStringW2(id, v);
    };
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral(
        "select lb.accn, coalesce(lb.barcode, '') as barcode, coalesce(bl.askmarc_str, '') as askmarc_str,"
        " coalesce(b.title1, '') as title1, coalesce(b.writerlist, '') as writerlist"
        " from ill_lend_book lb"
        " left join book_local bl on bl.lib_id = :lib and bl.accn = lb.accn"
        " left join book b on b.book_id = bl.book_id where lb.id = :id order by lb.detailno"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), lendId);
    q->open();
    // The labels' NW-7 settings, bars only.
    TLabelBarcode maker(true, 160);
    BarcodeRptPutMessage(maker.id, 0);
    int r = 0, n = 0;
    for (; !q->eof(); q->next()) {
        // A page holds 23 books, rows 0 to 22. The first book skips the increment because n is
        // still 0 and stays in row 0. The 23rd book gets row 22; the 24th raises r to 23, which
        // turns the page and starts again at row 0.
        if (n > 0 && ++r > 22) {
            r = 0;
            XlsReportPageNext(id, 1);
        }
        ++n;
        // Row 0 means a new page, so the partner, due date and printing time are repeated on each
        // one.
        if (r == 0) {
            XlsReportPageStart(id, 1, 28);
            put("**借入館コード", 0, h.brwLibId);
            put("**借受館名", 0, h.brwLibName);
            put("**返却期限", 0,
                h.termDate.isValid() ? QStringLiteral("返却期限 ") + h.termDate.toString(QStringLiteral("yyyy/MM/dd"))
                                     : QStringLiteral("返却期限 未指定"));
            put("**印刷日時", 0, printed.toString(QStringLiteral("yyyy/MM/dd hh:mm")));
        }
        put("**登録番号", r, q->str(QStringLiteral("accn")));
        // Cut after the conversion, so the limit of 8 counts full-width characters as they are
        // printed.
        put("**請求記号", r, cfHankToZen(q->str(QStringLiteral("askmarc_str"))).left(8));
        put("**書名", r, q->str(QStringLiteral("title1")));
        put("**著者名", r, q->str(QStringLiteral("writerlist")));
        const QString bar = q->str(QStringLiteral("barcode"));
        if (!bar.isEmpty()) {
            const QByteArray pic = BarcodeRptGetEnhMetaFileI(maker.id, bar);
            // A code the symbol cannot carry is printed as text in its place.
            if (pic.isEmpty()) {
                put("**バーコード", r, bar);
            } else {
                XlsReportCell(id, QStringLiteral("**バーコード"), 0, r);
                // The picture is only needed for the drawing and is released at once, one for each
                // book with a bar code.
                XlsReportReleasePicture(XlsReportCanvasDraw2(id, pic, 0.0, 1.0, 50.0, 8.0, 0, -1, -1));
            }
        }
    }
    // Without books the loop has opened no page, yet the count below and the closing call need
    // one. The slip then shows 0件.
    if (n == 0) XlsReportPageStart(id, 1, 28);
    // Written after the loop, when the total is known, so the count goes on the last page and
    // covers all pages.
    put("**件数", 0, QString::number(n) + QStringLiteral("件"));
    XlsReportPageEnd(id);
}

// Only the empty widgets are built here. The lending is not known yet, because pintSetId is set
// after construction; showEvent fills the labels and the grid.
TfInterLibLoanRental::TfInterLibLoanRental(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fInterLibLoanRental"));
    setWindowTitle(QStringLiteral("貸出実行"));
    setFixedSize(596, 357);
    auto* head = cfPlacedLabel(this, nullptr, QStringLiteral("下記の内容でよろしければ、貸出実行を押してください。"),
                               QRect(0, 0, 596, 36));
    head->setStyleSheet(QStringLiteral("background: rgb(255,255,160); padding-left: 12px;"));
    cfPlacedLabel(this, nullptr, QStringLiteral("学校名"), QRect(16, 44, 80, 24));
    lblBrwLibName = cfPlacedLabel(this, "lblBrwLibName", QString(), QRect(100, 44, 480, 24));
    cfPlacedLabel(this, nullptr, QStringLiteral("返却予定日"), QRect(16, 70, 80, 24));
    lblTermDate = cfPlacedLabel(this, "lblTermDate", QString(), QRect(100, 70, 200, 24));
    DBGrid1 =
        cfStripedGrid(this, "DBGrid1", {QStringLiteral("蔵書番号"), QStringLiteral("書名")}, QRect(16, 100, 564, 200));
    DBGrid1->setColumnWidth(0, 144);
    DBGrid1->setColumnWidth(1, 388);
    btnRentalExec = cfPlacedButton(this, "btnRentalExec", QStringLiteral("貸出実行"), QRect(16, 312, 140, 36));
    auto* btnStop = cfPlacedButton(this, "btnStop", QStringLiteral("中止"), QRect(440, 312, 140, 36));
    connect(btnRentalExec, &QPushButton::clicked, this, [this] { btnRentalExecClick(); });
    connect(btnStop, &QPushButton::clicked, this, &QDialog::reject);
}

// The content is read again at each show, so the librarian confirms the lending as it is now. If
// reading fails, the error is shown and the dialog stays open.
void TfInterLibLoanRental::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    pblnExec = false;
    try {
        const TLendHead h = lendHead(pintSetId);
        lblBrwLibName->setText(h.brwLibName);
        lblTermDate->setText(h.termDate.isValid() ? h.termDate.toString(QStringLiteral("yyyy/MM/dd"))
                                                  : QStringLiteral("未指定"));
        const QVector<TIllLendBookRow> books = cfIllLendBooks(pintSetId);
        DBGrid1->setRowCount(int(books.size()));
        for (int r = 0; r < books.size(); ++r) {
            DBGrid1->setItem(r, 0, new QTableWidgetItem(books[r].accn));
            DBGrid1->setItem(r, 1, new QTableWidgetItem(books[r].title));
        }
    } catch (const std::exception& ex) {
        cpErrorBox(this, ex);
    }
}

// The disabled button prevents a second sending of the same lending while the request runs. After
// a refusal or an exception the dialog stays open, and pstrIllCode and pblnExec are left as they
// were.
void TfInterLibLoanRental::btnRentalExecClick() {
    btnRentalExec->setEnabled(false);
    setCursor(Qt::WaitCursor);
    TIllLendExec r;
    try {
        cpIllRequest(this, QStringLiteral("相互貸借貸出処理中"),
                     [&] { r = cfIllExecuteLend(settings, pstrLibName, pintSetId); });
    } catch (const std::exception& ex) {
        unsetCursor();
        btnRentalExec->setEnabled(true);
        cpErrorBox(this, ex);
        return;
    }
    unsetCursor();
    btnRentalExec->setEnabled(true);
    if (!r.ok) {
        cfMsgBox2(this, r.message, QString(), QString(), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    pstrIllCode = r.illCode;
    // Set before the slip is attempted, so the caller sees the lending as done whatever happens to
    // the printing.
    pblnExec = true;
    // The lending is committed: a slip that cannot be printed is told and never undoes it.
    const QString tmpl = cfGetXlsPath() + QString::fromUtf8(kIllLendSlipTemplate);
    // Folder and template are checked separately to tell the librarian which of the two is not
    // there.
    if (!QDir(cfGetXlsPath()).exists()) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00012"), mtError, mbOK, QString());
    } else if (!QFile::exists(tmpl)) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00013"), mtError, mbOK, QString());
    } else {
        // Zero stands for no report opened. An exception before a number was given therefore
        // leaves nothing to release, and one after it still reaches the release below.
        int id = 0;
        try {
            cpFillIllLendSlip(this, id, pintSetId, QDateTime::currentDateTime());
            XlsReportOptionPutViewCaption(id, QStringLiteral("貸出票"));
            const QRect g = window()->geometry();
            XlsReportOutPreView(id, g.left(), g.top(), g.width(), g.height());
        } catch (const std::exception& ex) {
            cpErrorBox(this, ex);
        }
        if (id) XlsReportRelease(id);
    }
    // Reached with or without a slip, because the lending must not be sent again from this dialog.
    accept();
}

}  // namespace bokla
