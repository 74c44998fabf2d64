/*
 * Selects inter-library loan records, lent or borrowed, and turns them into a count, a printed
 * register or a TSV, CSV or XLS file. The screen's choices become a TIllLedgerCond, fMkLedgerSql
 * turns that into one statement with bound values, and both the count and the row list run that
 * statement. The rows then go through cpFillIllLedgerPrint for paper or through ledgerValues for
 * files. Button positions double as enum values, so the order of the radio buttons, the enums and
 * the lookup arrays must stay in step. FormCreate and FormActivate must both run before the
 * screen's choices are complete.
 */
#include "ill/PrIllGenbo.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "foundation/Func.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/Query.h"
#include "ill/FuncIll.h"
#include "platform/barcode/BarcodeRpt.h"
#include "printing/labels/BookLabelRun.h"
#include "printing/reading/ReportRun.h"
#include "platform/xlsreport/SheetExport.h"
#include "platform/xlsreport/XlsPage.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

// Starts out empty, and while it is empty ledgerNow reads the system clock.
std::function<QDateTime()> TfPrIllGenbo::cfNowHook;

namespace {

// These three numbers describe the print template and must change together with it: 18 data rows
// fit in a block of 23 template rows, and a sheet takes ten such blocks.
constexpr int kRowsPerPage = 18;
constexpr int kPageBlock = 23;
constexpr int kSheetPages = 10;

// Both the time in the file names and the printed date come from here, so setting the hook fixes
// both.
QDateTime ledgerNow() { return TfPrIllGenbo::cfNowHook ? TfPrIllGenbo::cfNowHook() : QDateTime::currentDateTime(); }

// A NULL column becomes an empty string, so a loan without that date prints a blank cell.
QString ledgerDateText(const QVariant& v) {
    return v.isNull() ? QString() : v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
}

// The write call takes no position of its own. The cell must be selected first, by its marker text
// in the template and a distance of dy rows below it.
void ledgerMarker(int id, const QString& marker, int dy, const QString& value) {
    XlsReportCell(id, marker, 0, dy);
    XlsReportPutValueStringW2(id, value);
}

// Column order must match ledgerValues item for item, because headings and values are joined
// separately and meet only in the finished file.
QStringList ledgerHeadings(TIllLedgerKind k) {
    QStringList h{
        QStringLiteral("図書館名"),  QStringLiteral("蔵書番号"),
        QStringLiteral("請求記号"),  QStringLiteral("書名"),
        QStringLiteral("著者名"),    cfIllLedgerIsLend(k) ? QStringLiteral("貸出日") : QStringLiteral("借入日"),
        QStringLiteral("返却予定日")};
    if (cfIllLedgerHasReturn(k)) h << QStringLiteral("返却日");
    return h;
}

// Gives seven values for a register in progress and eight for the others, under the same test as
// the headings. The text files and the XLS file both take their columns from here.
QStringList ledgerValues(TIllLedgerKind k, const TIllLedgerRec& r) {
    QStringList v{r.strLibName, r.strAccn, r.strAskMarc, r.strTitle, r.strWriterList, r.strRentalDate, r.strTermDate};
    if (cfIllLedgerHasReturn(k)) v << r.strReturnDate;
    return v;
}

}  // namespace

QString cfIllLedgerKindWord(TIllLedgerKind k) {
    return cfIllLedgerIsLend(k) ? QStringLiteral("貸出記録") : QStringLiteral("借入記録");
}

QString cfIllLedgerStatusWord(TIllLedgerKind k) {
    switch (k) {
    case TIllLedgerKind::Lend12:
        return QStringLiteral("貸出中");
    case TIllLedgerKind::Brw1:
        return QStringLiteral("借入中");
    case TIllLedgerKind::Lend3:
    case TIllLedgerKind::Brw2:
        return QStringLiteral("完了");
    // The two "all" kinds leave the switch and take the word after it, which also serves as the
    // result for a value outside the enum.
    case TIllLedgerKind::Lend123:
    case TIllLedgerKind::Brw12:
        break;
    }
    return QStringLiteral("全て");
}

// Builds names that must match the template files and their sheets character for character. For
// Brw1 the print template is 相互貸借借入記録.xls, the export template 相互貸借借入記録xls.xls, the sheet
// 相互貸借借入記録（借入中） and the caption 借入記録（借入中）.
TIllLedgerLayout cfIllLedgerLayout(TIllLedgerKind k) {
    TIllLedgerLayout l;
    const bool lend = cfIllLedgerIsLend(k);
    const QString base = lend ? QStringLiteral("相互貸借貸出記録") : QStringLiteral("相互貸借借入記録");
    l.templateFile = base + QStringLiteral(".xls");
    l.xlsTemplate = base + QStringLiteral("xls.xls");
    // A register in progress has a sheet of its own. Finished and "all" share one sheet, since
    // both carry the return date column.
    const bool open = k == TIllLedgerKind::Lend12 || k == TIllLedgerKind::Brw1;
    l.sheet = base + (open ? (lend ? QStringLiteral("（貸出中）") : QStringLiteral("（借入中）"))
                           : QStringLiteral("（完了・全て）"));
    l.xlsSheet = l.sheet;
    const QString status = cfIllLedgerStatusWord(k);
    l.caption = (lend ? QStringLiteral("貸出記録（") : QStringLiteral("借入記録（")) + status + QStringLiteral("）");
    // The printed title equals the caption for lending, but for borrowing it has half-width
    // parentheses where the caption has full-width ones.
    l.title = lend ? l.caption : QStringLiteral("借入記録(") + status + QStringLiteral(")");
    return l;
}

// Builds the statement in pieces: columns and tables, status, partner, date bounds, then the sort
// order. User input enters only as bound parameters; the text itself is put together from fixed
// strings.
TIllLedgerSql fMkLedgerSql(const TIllLedgerCond& c, bool withOrder) {
    TIllLedgerSql s;
    const bool lend = cfIllLedgerIsLend(c.kind);
    QStringList l;
    if (lend) {
        // The aliases lib_id, lib_name, ren_date and status give both registers the same column
        // names, so fGetLedgerData can read either one. The LEFT JOIN keeps a loan that has no
        // book row, with its book columns NULL.
        l << QStringLiteral("SELECT ill_lend.id, ill_lend_book.detailno, ill_lend.brw_lib_id AS lib_id,"
                            " ill_lend.brw_lib_name AS lib_name, ill_lend.term_date, ill_lend.rental_date AS ren_date,"
                            " ill_lend.return_date, ill_lend.len_status AS status, ill_lend_book.accn,"
                            " ill_lend_book.barcode, ill_lend_book.book_detail")
          << QStringLiteral("  FROM ill_lend LEFT JOIN ill_lend_book ON ill_lend_book.id = ill_lend.id");
        // Indexed by the enum value, so the entries must stay in the order Lend12, Lend3, Lend123.
        const char* st[] = {" WHERE ill_lend.len_status IN (1, 2)", " WHERE ill_lend.len_status = 3",
                            " WHERE ill_lend.len_status > 0"};
        l << QString::fromLatin1(st[int(c.kind)]) << QStringLiteral("   AND ill_lend.valid_flg = 1");
    } else {
        l << QStringLiteral(
                 "SELECT ill_borrow.id, ill_borrow_book.detailno, ill_borrow.len_lib_id AS lib_id,"
                 " ill_borrow.len_lib_name AS lib_name, ill_borrow.term_date, ill_borrow.borrow_date AS ren_date,"
                 " ill_borrow.return_date, ill_borrow.brw_status AS status, ill_borrow_book.accn,"
                 " ill_borrow_book.barcode, ill_borrow_book.title, ill_borrow_book.seikyu, ill_borrow_book.book_detail")
          << QStringLiteral("  FROM ill_borrow LEFT JOIN ill_borrow_book ON ill_borrow_book.id = ill_borrow.id");
        const char* st[] = {" WHERE ill_borrow.brw_status = 1", " WHERE ill_borrow.brw_status = 2",
                            " WHERE ill_borrow.brw_status IN (1, 2)"};
        // The borrowing kinds start at 3 in the enum, so Brw1 takes entry 0, Brw2 entry 1 and
        // Brw12 entry 2.
        l << QString::fromLatin1(st[int(c.kind) - 3]) << QStringLiteral("   AND ill_borrow.valid_flg = 1");
    }
    const QString t = lend ? QStringLiteral("ill_lend.") : QStringLiteral("ill_borrow.");
    // The partner's column depends on the direction: the borrower's id for a lending, the lender's
    // id for a borrowing.
    if (!c.libId.isEmpty()) {
        l << QStringLiteral("   AND ") + t + (lend ? QStringLiteral("brw_lib_id") : QStringLiteral("len_lib_id")) +
                 QStringLiteral(" = :lib");
        s.params.append({QStringLiteral("lib"), c.libId});
    }
    const QString renCol = t + (lend ? QStringLiteral("rental_date") : QStringLiteral("borrow_date"));
    // The columns are dates, so a bound day covers the whole day.
    const auto bound = [&](const QString& col, const char* op, const QDate& d, const char* name) {
        // An invalid date adds neither text nor parameter, which keeps the placeholders and the
        // bound values in step. A valid renFrom on a lending adds "AND ill_lend.rental_date >=
        // :renfrom"; both ends of a range are inclusive.
        if (!d.isValid()) return;
        l << QStringLiteral("   AND ") + col + QLatin1Char(' ') + QLatin1String(op) + QStringLiteral(" :") +
                 QLatin1String(name);
        s.params.append({QLatin1String(name), d});
    };
    bound(renCol, ">=", c.renFrom, "renfrom");
    bound(renCol, "<=", c.renTo, "rento");
    // For a register in progress any return bounds in the condition are ignored, as that register
    // shows no return date.
    if (cfIllLedgerHasReturn(c.kind)) {
        bound(t + QStringLiteral("return_date"), ">=", c.retFrom, "retfrom");
        bound(t + QStringLiteral("return_date"), "<=", c.retTo, "retto");
    }
    if (withOrder) {
        const QString lib = lend ? QStringLiteral("brw_lib_id") : QStringLiteral("len_lib_id");
        const QString ren = lend ? QStringLiteral("rental_date") : QStringLiteral("borrow_date");
        const QString accn = QStringLiteral("accn");
        // The five sort orders, in the same sequence as the button captions set in
        // rbtIllLedgerTypeClick. A change here needs the same change there.
        const QStringList orders[] = {{ren, lib, accn}, {lib, ren, accn}, {lib, accn}, {accn}, {ren, accn}};
        // Brings the order into 1 to 5 before it becomes an index: 0 gives the first entry, 9 the
        // fifth.
        const int o = qBound(1, c.order, 5) - 1;
        QStringList cols;
        const QString bookT = lend ? QStringLiteral("ill_lend_book.") : QStringLiteral("ill_borrow_book.");
        // The accession number lives in the book table, the other sort columns in the loan table,
        // so each name gets its own table prefix.
        for (const QString& col : orders[o]) cols << (col == accn ? bookT : t) + col;
        // Loan id and detail number break ties, which keeps the books of one loan in a fixed
        // order. Order 3 for a lending sorts by brw_lib_id, accn, id, detailno.
        cols << t + QStringLiteral("id") << bookT + QStringLiteral("detailno");
        l << QStringLiteral(" ORDER BY ") + cols.join(QStringLiteral(", "));
    }
    s.text = l.join(QStringLiteral("\r\n"));
    return s;
}

namespace {
// The parameter names are bound without the colon they carry in the text. The returned query is
// already open, so callers read from it directly.
QueryPtr ledgerRun(const TIllLedgerSql& s) {
    auto q = cfMkQuery();
    q->setSql(s.text);
    for (const auto& p : s.params) q->bind(p.first, p.second);
    q->open();
    return q;
}
}  // namespace

// Wraps the register statement itself, so the count follows the same conditions as the list. It
// counts joined rows, not loans: a loan of three books counts as three and one without a book row
// as one.
int fGetCount(const TIllLedgerCond& cond) {
    TIllLedgerSql s = fMkLedgerSql(cond, false);
    s.text = QStringLiteral("SELECT count(*) AS n FROM (\r\n") + s.text + QStringLiteral("\r\n) rows_of_register");
    return ledgerRun(s)->i32(QStringLiteral("n"));
}

// Reads rows in the chosen order. Call number, title and authors are cut out of the book_detail
// text by field number, while accession number and barcode have columns of their own.
QVector<TIllLedgerRec> fGetLedgerData(const TIllLedgerCond& cond) {
    QVector<TIllLedgerRec> rows;
    auto q = ledgerRun(fMkLedgerSql(cond, true));
    for (; !q->eof(); q->next()) {
        TIllLedgerRec r;
        r.strLibName = q->str(QStringLiteral("lib_name"));
        r.intStatus = q->i32(QStringLiteral("status"));
        r.strAccn = q->str(QStringLiteral("accn"));
        const QString d = q->str(QStringLiteral("book_detail"));
        r.strAskMarc = cfIllGetField(d, 24);
        r.strTitle = cfIllGetField(d, 11);
        // Several authors are stored with "//" between them, so "A//B" becomes "A,B". The comma
        // cannot split a CSV column because the values are quoted later.
        r.strWriterList = cfIllGetField(d, 16).replace(QStringLiteral("//"), QStringLiteral(","));
        r.strRentalDate = ledgerDateText(q->value(QStringLiteral("ren_date")));
        r.strTermDate = ledgerDateText(q->value(QStringLiteral("term_date")));
        // The return date is taken only for a status above 1. A row with status 1 in an "all"
        // register keeps it blank, whatever the column holds.
        if (r.intStatus > 1) r.strReturnDate = ledgerDateText(q->value(QStringLiteral("return_date")));
        r.strBarcode = q->str(QStringLiteral("barcode"));
        rows << r;
    }
    return rows;
}

// Grouping by id and name removes the repeats that UNION ALL lets through. A partner recorded
// under two names therefore appears twice with the same id, and either entry selects the same
// loans. Loans without a partner id add no entry and are reached only through "すべて".
QVector<QPair<QString, QString>> cfIllLedgerPartners() {
    auto q = cfMkQuery();
    q->openSql(QStringLiteral(
        "SELECT lib_id, lib_name FROM (SELECT brw_lib_id AS lib_id, brw_lib_name AS lib_name FROM ill_lend"
        " UNION ALL SELECT len_lib_id, len_lib_name FROM ill_borrow) partners"
        " WHERE lib_id IS NOT NULL GROUP BY lib_id, lib_name ORDER BY lib_id, lib_name"));
    QVector<QPair<QString, QString>> out;
    for (; !q->eof(); q->next()) out.append({q->str(QStringLiteral("lib_id")), q->str(QStringLiteral("lib_name"))});
    return out;
}

// Works on a report that pPrintLedger's open step has already started. The row list should not be
// empty, since a page is begun only when a row needs one; btnExecuteClick returns before printing
// when nothing was found.
bool cpFillIllLedgerPrint(int id, TIllLedgerKind kind, const QVector<TIllLedgerRec>& rows, const QDate& today,
                          const TIllLedgerStep& step) {
    const TIllLedgerLayout lay = cfIllLedgerLayout(kind);
    const bool lend = cfIllLedgerIsLend(kind);
    // The labels' NW-7 settings, bars only: the number has a cell of its own.
    TLabelBarcode maker(true, 160);
    BarcodeRptPutMessage(maker.id, 0);
    const int barcodes = maker.id;
    int page = 0, r = 0;
    bool cancelled = false;
    const int total = int(rows.size());
    for (int i = 0; i < total; ++i) {
        const TIllLedgerRec& row = rows[i];
        // Starts a page at the first row and whenever 18 rows are filled. With 40 rows, pages
        // begin at i = 0, 18 and 36, and the last page holds 4 rows.
        if (i == 0 || r >= kRowsPerPage) {
            // The finished page is closed under its own number, so this has to come before page is
            // raised. The first row has no page before it.
            if (i > 0) cpXlsPageNext(id, page, kSheetPages);
            ++page;
            cpXlsPageStart(id, lay.sheet, kPageBlock, page, kSheetPages, 0);
            // From here r is the row offset inside the current page, and the markers written below
            // count from it again.
            r = 0;
            // Title and print date are written again for each page, because each page is a new
            // block with its own markers.
            ledgerMarker(id, QStringLiteral("**出力タイトル"), 0, lay.title);
            ledgerMarker(id, QStringLiteral("**印刷日"), 0, QStringLiteral("印刷日 ") + cfDateStr(today));
        }
        ledgerMarker(id, QStringLiteral("**図書館名"), r, row.strLibName);
        ledgerMarker(id, QStringLiteral("**蔵書番号"), r, row.strAccn);
        ledgerMarker(id, QStringLiteral("**請求記号"), r, row.strAskMarc);
        ledgerMarker(id, QStringLiteral("**書名"), r, row.strTitle);
        ledgerMarker(id, QStringLiteral("**著者名"), r, row.strWriterList);
        // The marker itself differs between the lending and borrowing templates, not just the
        // heading, so the wrong one would not match the template's cell.
        ledgerMarker(id, lend ? QStringLiteral("**貸出日") : QStringLiteral("**借入日"), r, row.strRentalDate);
        ledgerMarker(id, QStringLiteral("**返却予定日"), r, row.strTermDate);
        if (cfIllLedgerHasReturn(kind)) ledgerMarker(id, QStringLiteral("**返却日"), r, row.strReturnDate);
        if (!row.strBarcode.isEmpty()) {
            const QByteArray pic = BarcodeRptGetEnhMetaFileI(barcodes, row.strBarcode);
            // A number the symbol cannot carry gets no picture; the number is printed anyway.
            if (!pic.isEmpty()) {
                // Selects the cell the picture is drawn at; the drawing call below names no cell.
                XlsReportCell(id, QStringLiteral("**バーコード"), 0, r);
                XlsReportReleasePicture(XlsReportCanvasDraw2(id, pic, 1.0, 1.0, 50.0, 8.0, 0, -1, -1));
            }
        }
        // Reports progress counted from 1, after the row is complete. Without a step function the
        // run cannot be cancelled.
        if (step && !step(i + 1, total)) {
            cancelled = true;
            break;
        }
        ++r;
    }
    // Only a complete run closes the last page and ends the page output. A cancelled one leaves
    // the report as it stands and tells the caller through the result.
    if (!cancelled) {
        cfXlsPageNext(id, page, kSheetPages);
        XlsReportPageEnd(id);
    }
    return !cancelled;
}

// Builds the whole file content in memory, one string per line. The heading comes first, so n rows
// give n + 1 lines.
QStringList cfIllLedgerTextLines(TIllLedgerKind kind, const QVector<TIllLedgerRec>& rows, const QString& sep,
                                 const TIllLedgerStep& step) {
    // Values are quoted before they are joined, so a separator inside a title stays part of its
    // value.
    const auto line = [&sep](const QStringList& v) {
        QStringList q;
        for (const QString& s : v) q << cfCsvQuoted(s);
        return q.join(sep);
    };
    QStringList lines{line(ledgerHeadings(kind))};
    const int n = int(rows.size());
    for (int i = 0; i < n; ++i) {
        if (step) step(i + 1, n);
        lines << line(ledgerValues(kind, rows[i]));
    }
    return lines;
}

bool cfWriteIllLedgerXls(QWidget* owner, const QString& templatePath, TIllLedgerKind kind,
                         const QVector<TIllLedgerRec>& rows, const QString& path, const TIllLedgerStep& step) {
    // The writer is given the row count and a function that returns the values of row i, so the
    // columns come out in the same order as in the text files.
    return cfWriteSheetXls(
        owner, templatePath, cfIllLedgerLayout(kind).xlsSheet, int(rows.size()),
        [&](int i) { return ledgerValues(kind, rows[i]); }, step, path);
}

// ---------------------------------------------------------------------------------------------

TfPrIllGenbo::TfPrIllGenbo(QWidget* owner)
    : TfReportFrame(owner, QStringLiteral("相互貸借台帳印刷"),
                    QStringLiteral("（テキスト出力）　相互貸借の貸出記録・借入記録を印刷したり、データで出力します。"),
                    TReportFrameStyle{"BackImg1", true, QStringLiteral("相互貸借台帳印刷　テキスト出力")}) {
    setObjectName(QStringLiteral("fPrIllGenbo"));
    setWindowTitle(QStringLiteral("相互貸借台帳印刷"));
    // The handlers set up in pBuildKinds reach labels, order buttons and the output place made by
    // the two later calls. No kind or format is checked during construction for that reason;
    // FormCreate makes the first choice.
    pBuildKinds();
    pBuildConditions();
    pBuildOutput();
}

TfPrIllGenbo::~TfPrIllGenbo() = default;

void TfPrIllGenbo::pBuildKinds() {
    auto* box = new QGroupBox(QStringLiteral("出力種類"), this);
    box->setGeometry(12, 70, 440, 110);
    (new QLabel(QStringLiteral("貸出記録"), box))->setGeometry(10, 24, 80, 20);
    (new QLabel(QStringLiteral("借入記録"), box))->setGeometry(10, 60, 80, 20);
    // The position in this list becomes the TIllLedgerKind value in fKind, so the entries must
    // follow the enum. The grid is three wide, which puts lending in the upper row and borrowing
    // in the lower.
    mKinds = cfRadioGrid(box,
                         {{"rbtLenStatus12", "貸出中"},
                          {"rbtLenStatus3", "完了"},
                          {"rbtLenStatus123", "全て"},
                          {"rbtBrwStatus1", "借入中"},
                          {"rbtBrwStatus2", "完了"},
                          {"rbtBrwStatus12", "全て"}},
                         QRect(90, 24, 105, 20), QSize(115, 36), 3, [this] { rbtIllLedgerTypeClick(); });
    auto* fmt = new QGroupBox(QStringLiteral("出力形式"), this);
    fmt->setGeometry(460, 70, 550, 110);
    // As with the kinds, the position here is the TIllLedgerOut value that fOut returns.
    mFormats = cfRadioGrid(fmt,
                           {{"rbtOutPrint", "印刷出力"},
                            {"rbtOutTsv", "ファイル出力（TSV）"},
                            {"rbtOutCsv", "ファイル出力（CSV）"},
                            {"rbtOutXls", "ファイル出力（XLS）"}},
                           QRect(10, 24, 160, 20), QSize(165, 30), 2, [this] { rbtOutTypeClick(); });
    auto* enc = new QGroupBox(QStringLiteral("TSV,CSV出力時の文字コード"), fmt);
    enc->setObjectName(QStringLiteral("rgEncode"));
    enc->setGeometry(340, 16, 200, 86);
    rgEncodeSjis = cfPlacedRadio(enc, "rgEncodeSjis", QStringLiteral("SJIS"), QRect(8, 24, 180, 20));
    rgEncodeUtf8 = cfPlacedRadio(enc, "rgEncodeUtf8", QStringLiteral("UTF8 (UNIコード) "), QRect(8, 52, 180, 20));
    // SJIS is the encoding until the user picks the other one; pOutputText looks only at the UTF8
    // button.
    rgEncodeSjis->setChecked(true);
}

void TfPrIllGenbo::pBuildConditions() {
    auto* box = new QGroupBox(QStringLiteral("出力条件"), this);
    box->setGeometry(12, 186, 600, 150);
    (new QLabel(QStringLiteral("相手図書館名"), box))->setGeometry(10, 26, 100, 22);
    cmbIllName = new QComboBox(box);
    cmbIllName->setObjectName(QStringLiteral("cmbIllName"));
    cmbIllName->setGeometry(120, 26, 300, 24);
    lblLenBrwDate = new QLabel(QStringLiteral("貸出日"), box);
    lblLenBrwDate->setObjectName(QStringLiteral("lblLenBrwDate"));
    lblLenBrwDate->setGeometry(10, 64, 100, 22);
    lblReturnDate = new QLabel(QStringLiteral("返却日"), box);
    lblReturnDate->setObjectName(QStringLiteral("lblReturnDate"));
    lblReturnDate->setGeometry(10, 102, 100, 22);
    // Each entry holds the address of a member pointer, so the loop below can create the field and
    // store it in the class in one go.
    struct F {
        QLineEdit** field;
        const char *name, *button;
        int x, y, tag;
    } fields[] = {{&edtRenRetDateFrom, "edtRenRetDateFrom", "btnCalendar1", 120, 64, 0},
                  {&edtRenRetDateTo, "edtRenRetDateTo", "btnCalendar2", 300, 64, 1},
                  {&edtReturnDateFrom, "edtReturnDateFrom", "btnCalendar3", 120, 102, 2},
                  {&edtReturnDateTo, "edtReturnDateTo", "btnCalendar4", 300, 102, 3}};
    for (const F& f : fields) {
        *f.field = cfDateField(box, f.name);
        (*f.field)->setGeometry(f.x, f.y, 110, 24);
        cpBindFocusColours(*f.field);
        QPushButton* b = addCalendar(f.tag, *f.field, f.button);
        b->setGeometry(f.x + 112, f.y, 28, 24);
        // Only the calendar buttons of the return dates are kept, because rbtIllLedgerTypeClick
        // has to hide them together with their fields.
        if (f.tag == 2) btnCalendar3 = b;
        if (f.tag == 3) btnCalendar4 = b;
    }
    (new QLabel(QStringLiteral("～"), box))->setGeometry(276, 64, 20, 22);
    lblReturnDate2 = new QLabel(QStringLiteral("～"), box);
    lblReturnDate2->setObjectName(QStringLiteral("lblReturnDate2"));
    lblReturnDate2->setGeometry(276, 102, 20, 22);

    auto* ord = new QGroupBox(QStringLiteral("出力順"), this);
    ord->setGeometry(620, 186, 390, 180);
    auto* group = new QButtonGroup(ord);
    for (int o = 1; o <= 5; ++o) {
        const QByteArray name = "rbtOdr" + QByteArray::number(o);
        // Created without text, since the wording depends on lending or borrowing and is set in
        // rbtIllLedgerTypeClick. The buttons stand 30 apart, at heights 24, 54, 84, 114 and 144.
        auto* r = cfPlacedRadio(ord, name.constData(), QString(), QRect(10, 24 + (o - 1) * 30, 360, 20));
        group->addButton(r);
        mOrders << r;
    }
}

void TfPrIllGenbo::pBuildOutput() {
    auto* box = new QGroupBox(QStringLiteral("出力先"), this);
    box->setGeometry(12, 380, 998, 110);
    mOut = pAddOutputPlace(box, QRect(12, 20, 970, 80));
    btnCountCheck = new QPushButton(QStringLiteral("件数確認"), this);
    btnCountCheck->setObjectName(QStringLiteral("btnCountCheck"));
    btnCountCheck->setGeometry(620, 520, 120, 36);
    lblKensu = new QLabel(this);
    lblKensu->setObjectName(QStringLiteral("lblKensu"));
    lblKensu->setGeometry(750, 526, 120, 24);
    btnExecute = new QPushButton(QStringLiteral("実行"), this);
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    btnExecute->setGeometry(880, 520, 130, 36);
    // Keeps Enter in an input field from pressing one of these buttons, which Qt would do in a
    // dialog with auto-default buttons.
    for (QPushButton* b : {btnCountCheck, btnExecute}) b->setAutoDefault(false);
    connect(btnCountCheck, &QPushButton::clicked, this, [this] { btnCountCheckClick(); });
    connect(btnExecute, &QPushButton::clicked, this, [this] { btnExecuteClick(); });
}

// Puts the screen into its starting state: lending in progress, printing, first sort order, no
// dates. The partner list stays empty until FormActivate fills it.
void TfPrIllGenbo::FormCreate() {
    TfReportFrame::FormCreate();
    psltIllCode.clear();
    cmbIllName->clear();
    for (QLineEdit* e : {edtRenRetDateFrom, edtRenRetDateTo, edtReturnDateFrom, edtReturnDateTo}) e->clear();
    mOrders[0]->setChecked(true);
    mOut.lblOutDirectory->setText(cfGetUserDataPath());
    mFormats[int(TIllLedgerOut::Print)]->setChecked(true);
    mKinds[int(TIllLedgerKind::Lend12)]->setChecked(true);
    // Called directly so that captions, visible fields and file name are right whether or not
    // setChecked has run the handler.
    rbtIllLedgerTypeClick();
}

void TfPrIllGenbo::FormActivate() {
    TfReportFrame::FormActivate();
    // The partner list is loaded on the first activation only; later ones leave the list and the
    // user's choice alone.
    if (!mblnActivate) return;
    mblnActivate = false;
    // psltIllCode runs parallel to the combo box. The empty code at index 0 belongs to "すべて", and
    // each partner must be added to both.
    psltIllCode << QString();
    cmbIllName->addItem(QStringLiteral("すべて"));
    // The partners are read completely before the first is added, so a failed query leaves just
    // "すべて" and the screen still works.
    try {
        for (const auto& p : cfIllLedgerPartners()) {
            psltIllCode << p.first;
            cmbIllName->addItem(p.second);
        }
    } catch (const std::exception& e) {
        pShowError(e);
    }
    cmbIllName->setCurrentIndex(0);
    mKinds[0]->setFocus();
}

void TfPrIllGenbo::FormClose() {
    maryIllLedgerLend.clear();
    maryIllLedgerBorrow.clear();
    TfReportFrame::FormClose();
}

// Turns the position of the checked button into the enum value, with lending in progress as the
// answer when none is checked.
TIllLedgerKind TfPrIllGenbo::fKind() const {
    for (int i = 0; i < mKinds.size(); ++i)
        if (mKinds[i]->isChecked()) return TIllLedgerKind(i);
    return TIllLedgerKind::Lend12;
}

TIllLedgerOut TfPrIllGenbo::fOut() const {
    for (int i = 0; i < mFormats.size(); ++i)
        if (mFormats[i]->isChecked()) return TIllLedgerOut(i);
    return TIllLedgerOut::Print;
}

// Adapts the screen to the chosen kind: date label, sort captions and return date fields. It ends
// with rbtOutTypeClick because the proposed file name contains the kind.
void TfPrIllGenbo::rbtIllLedgerTypeClick() {
    const TIllLedgerKind k = fKind();
    const bool lend = cfIllLedgerIsLend(k);
    lblLenBrwDate->setText(lend ? QStringLiteral("貸出日") : QStringLiteral("借入日"));
    const QString w = lend ? QStringLiteral("貸出") : QStringLiteral("借入");
    // Same sequence as the sort orders in fMkLedgerSql. For lending the first reads 貸出日、貸出先、蔵書番号,
    // that is date, partner, accession number.
    const QString captions[] = {w + QStringLiteral("日、") + w + QStringLiteral("先、蔵書番号"),
                                w + QStringLiteral("先、") + w + QStringLiteral("日、蔵書番号"),
                                w + QStringLiteral("先、蔵書番号"), QStringLiteral("蔵書番号"),
                                w + QStringLiteral("日、蔵書番号")};
    for (int i = 0; i < 5; ++i) mOrders[i]->setText(captions[i]);
    const bool ret = cfIllLedgerHasReturn(k);
    for (QWidget* wdg : std::initializer_list<QWidget*>{lblReturnDate, edtReturnDateFrom, lblReturnDate2,
                                                        edtReturnDateTo, btnCalendar3, btnCalendar4})
        wdg->setVisible(ret);
    // Hidden fields are still checked by fChkInput and read by fCurrentCond, so a date left in
    // them could block a run the user cannot see the reason for.
    if (!ret) {
        edtReturnDateFrom->clear();
        edtReturnDateTo->clear();
    }
    for (TIllLedgerOut o : {TIllLedgerOut::Print, TIllLedgerOut::Csv, TIllLedgerOut::Xls})
        mFormats[int(o)]->setEnabled(true);
    rbtOutTypeClick();
}

// Makes a new proposed file name with the current time. Finished lendings as CSV at 09:30:00 on 1
// April 2024 give 相互貸借台帳_貸出記録_完了_20240401093000.CSV.
void TfPrIllGenbo::rbtOutTypeClick() {
    const TIllLedgerOut out = fOut();
    // Indexed by TIllLedgerOut; printing has no extension.
    const QString ext[] = {QString(), QStringLiteral(".TSV"), QStringLiteral(".CSV"), QStringLiteral(".XLS")};
    const TIllLedgerKind k = fKind();
    mstrOutFileName = QStringLiteral("相互貸借台帳_") + cfIllLedgerKindWord(k) + QLatin1Char('_') +
                      cfIllLedgerStatusWord(k) + QLatin1Char('_') +
                      ledgerNow().toString(QStringLiteral("yyyyMMddHHmmss")) + ext[int(out)];
    mOut.pShow(out == TIllLedgerOut::Print, mstrOutFileName);
    // A count shown so far belongs to the earlier choice of kind or format.
    lblKensu->clear();
}

// Stops at the first field that fails its check, so the later ones are not looked at in that
// round.
bool TfPrIllGenbo::fChkInput() {
    for (QLineEdit* e : {edtRenRetDateFrom, edtRenRetDateTo, edtReturnDateFrom, edtReturnDateTo})
        if (!fInputCheckDate(e)) return false;
    return true;
}

TIllLedgerCond TfPrIllGenbo::fCurrentCond() const {
    TIllLedgerCond c;
    c.kind = fKind();
    const int i = cmbIllName->currentIndex();
    // Index 0 is "すべて" and -1 means no selection; both leave libId empty, which selects any
    // partner.
    if (i > 0 && i < psltIllCode.size()) c.libId = psltIllCode[i];
    const auto d = [](const QLineEdit* e) {
        // An empty field does not parse and gives an invalid date, which fMkLedgerSql treats as an
        // open bound.
        return QDate::fromString(cfDateFieldText(e), QStringLiteral("yyyy/MM/dd"));
    };
    c.renFrom = d(edtRenRetDateFrom);
    c.renTo = d(edtRenRetDateTo);
    c.retFrom = d(edtReturnDateFrom);
    c.retTo = d(edtReturnDateTo);
    for (int o = 0; o < mOrders.size(); ++o)
        if (mOrders[o]->isChecked()) c.order = o + 1;
    return c;
}

void TfPrIllGenbo::btnCountCheckClick() {
    if (!fChkInput()) return;
    // -1 stands for "not counted", so a real result of 0 is still shown as 0件.
    int n = -1;
    if (!fExtracting([&] { n = fGetCount(fCurrentCond()); })) return;
    lblKensu->setText(n < 0 ? QString() : QString::number(n) + QStringLiteral("件"));
}

void TfPrIllGenbo::btnExecuteClick() {
    if (!fChkInput()) return;
    const TIllLedgerKind kind = fKind();
    // A reference to the member list, not a copy. Both lists are emptied next, so at most one
    // register is held at a time.
    QVector<TIllLedgerRec>& rows = cfIllLedgerIsLend(kind) ? maryIllLedgerLend : maryIllLedgerBorrow;
    maryIllLedgerLend.clear();
    maryIllLedgerBorrow.clear();
    if (!fExtracting([&] { rows = fGetLedgerData(fCurrentCond()); })) return;
    if (rows.isEmpty()) {
        lblKensu->setText(QStringLiteral("0件"));
        return;
    }
    lblKensu->setText(QString::number(rows.size()) + QStringLiteral("件"));
    // Asks before a large output: 2001 rows go through without a question, 2002 rows bring it up.
    // Any answer but Yes ends the run with the count still on screen.
    if (rows.size() > 2001 && cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00143"), mtInformation, mbYes | mbNo,
                                       QStringLiteral("No")) != mrYes)
        return;
    try {
        switch (fOut()) {
        case TIllLedgerOut::Print:
            pPrintLedger(rows);
            break;
        case TIllLedgerOut::Tsv:
        case TIllLedgerOut::Csv:
            pOutputText(rows);
            break;
        case TIllLedgerOut::Xls:
            pOutputXls(rows);
            break;
        }
    } catch (const std::exception& e) {
        pShowError(e);
    }
    // Renews the time in the proposed file name, so the next run does not offer the one just used.
    // It also clears the count.
    rbtIllLedgerTypeClick();
}

void TfPrIllGenbo::pPrintLedger(const QVector<TIllLedgerRec>& rows) {
    const TIllLedgerKind kind = fKind();
    const TIllLedgerLayout lay = cfIllLedgerLayout(kind);
    if (!fCheckTemplate(lay.templateFile)) return;
    // Prepares the report engine and is handed to cpRunReport to be run. The file name and options
    // are set before the file is started, and the page is begun on the kind's sheet after that.
    const auto open = [&] {
        XlsReportCreate(this, mpID);
        XlsReportPutFileName(mpID, cfGetXlsPath() + lay.templateFile);
        XlsReportOptionPutCanvasScale(mpID, 6);
        XlsReportOptionPutExcelMode(mpID, 0);
        XlsReportOptionPutProgressDialog(mpID, 1);
        XlsReportOptionPutViewCaption(mpID, lay.caption);
        XlsReportStartFile(mpID);
        XlsReportPageBegin(mpID, lay.sheet, QStringLiteral("1"));
        XlsReportOptionPutSaveName(mpID, cfGetUserDataPath() + lay.templateFile);
    };
    cpRunReport(this, mpID, open, QStringLiteral("印刷準備中"), [&](int id, const TStatStep& step) {
        const bool done = cpFillIllLedgerPrint(id, kind, rows, ledgerNow().date(), step);
        // rows refers to one of these two lists, so they may be emptied only after the fill has
        // returned, and rows must not be read afterwards.
        maryIllLedgerLend.clear();
        maryIllLedgerBorrow.clear();
        return done ? TReportEnd::Done : TReportEnd::Cancelled;
    });
}

void TfPrIllGenbo::pOutputText(const QVector<TIllLedgerRec>& rows) {
    const QString path = mOut.fPath(mstrOutFileName);
    const QString sep = fOut() == TIllLedgerOut::Csv ? QStringLiteral(",") : QStringLiteral("\t");
    // The lines are complete before writing begins, so an error while building them comes before
    // cpWriteTextLines is reached.
    pFileOutput(path, [&](const TIllLedgerStep& step) {
        const QStringList lines = cfIllLedgerTextLines(fKind(), rows, sep, step);
        return fWritten([&] { cpWriteTextLines(path, lines, rgEncodeUtf8->isChecked()); });
    });
}

void TfPrIllGenbo::pOutputXls(const QVector<TIllLedgerRec>& rows) {
    const TIllLedgerLayout lay = cfIllLedgerLayout(fKind());
    // Checks the export template, which is a different file from the one used for printing, before
    // any output starts.
    if (!fCheckTemplate(lay.xlsTemplate)) return;
    const QString path = mOut.fPath(mstrOutFileName);
    pFileOutput(path, [&](const TIllLedgerStep& step) {
        return cfWriteIllLedgerXls(this, cfGetXlsPath() + lay.xlsTemplate, fKind(), rows, path, step);
    });
}

}  // namespace bokla
