/*
 * Prints the four inventory lists (checked, unchecked, errors, missing register) by filling Excel
 * templates. Each list is described by a shape, a query and a set of markers, and one loop in
 * cfTenkenListFill serves them all: it starts pages, copies template rows and puts values at the
 * markers. That function returns the id of an open report, which its caller has to release, or 0
 * when there is nothing to show. cpTenkenListShow wraps it with the wait window, the error message
 * and the preview.
 */
#include "holdings/TenkenList.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include "foundation/FuncTenken.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "holdings/BookCheck_Cond.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsPage.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

namespace {

// The layout figures of one list. perPage counts records, not rows, and rowsPerRecord is the
// distance in rows from one record to the next.
struct TListShape {
    QString sheet;
    QString title;  // empty: the sheet has none
    int perPage;
    int rowsPerRecord;
    int area;
};

// The checked and unchecked lists share a sheet and differ in title and query. A page's records
// take perPage times rowsPerRecord rows: 30 * 2 = 60, 60 * 1 = 60 and 10 * 2 = 20. A new list
// needs its own case here, because the empty shape at the end has a perPage of 0 and
// cfTenkenListFill divides by it.
TListShape shapeOf(TTenkenList list) {
    switch (list) {
    case TTenkenList::Checked:
        return {QStringLiteral("蔵書点検リスト"), QStringLiteral("点検済図書一覧"), 30, 2, 66};
    case TTenkenList::NotChecked:
        return {QStringLiteral("蔵書点検リスト"), QStringLiteral("未点検図書一覧"), 30, 2, 66};
    case TTenkenList::Errors:
        return {QStringLiteral("蔵書点検エラーリスト"), QString(), 60, 1, 65};
    case TTenkenList::Missing:
        return {QStringLiteral("不明台帳"), QString(), 10, 2, 26};
    }
    return {};
}

// The copies an inventory counts, by the same tests as cfTenkenHumei, so lists and missing
// processing agree. An empty loss_id is treated like a null one. The text needs book_local under
// the alias bl.
const QString kPopulation = QStringLiteral(
    " bl.lib_id = :lib and COALESCE(bl.ill_flg, 0) <> 2 and bl.valid_flg = 1 and nullif(bl.loss_id, '') is null ");

// The place and shelf tables are left joined with valid_flg inside the join condition. A copy
// whose place has been switched off is therefore still listed, with no place name; the same test
// in the where clause would drop the copy.
QString bookListSql(const QString& extra) {
    return QStringLiteral(
               "select to_char(bl.rece_date, 'YYYY/MM/DD') as rece_date, bl.accn, b.title1, b.sub_title, b.publica,"
               " b.writerlist, b.size, b.page, b.price, b.pubyear, bl.askmarc_str, null as siryo,"
               " p.kind_name as poss_name, s.kind_name as putplace_name"
               " from book_local bl left join book b on b.book_id = bl.book_id"
               " left join m_possess p on p.lib_id = bl.lib_id and p.id = bl.hon_possess_id and p.valid_flg = 1"
               " left join m_putplace s on s.lib_id = bl.lib_id and s.possess_id = bl.hon_possess_id"
               "  and s.id = bl.hon_putplace_id and s.valid_flg = 1"
               " where") +
           kPopulation + extra + QStringLiteral(" order by bl.accn");
}

QString sqlOf(TTenkenList list, const QString& scope) {
    const QString inScope = scope.isEmpty() ? QString() : QStringLiteral(" and (") + scope + QStringLiteral(")");
    switch (list) {
    case TTenkenList::Checked:
        return bookListSql(QStringLiteral(" and bl.check_flg = 1") + inScope);
    case TTenkenList::NotChecked:
        return bookListSql(QStringLiteral(" and COALESCE(bl.check_flg, 0) = 0") + inScope);
    // Starts from the numbers recorded in tenken, not from the copies, so a number that matches no
    // copy is listed as well. A row qualifies if it is flagged, has no copy, or its copy is
    // withdrawn, lost, missing or on loan. errorState depends on exactly this set of reasons. The
    // latest row comes first.
    case TTenkenList::Errors:
        return QStringLiteral(
            "select to_char(t.instime, 'YYYY/MM/DD HH24:MI:SS') as instime, t.accn, b.isbn13, b.isbn, b.title1,"
            " p.kind_name as poss_name, s.kind_name as putplace_name, t.ten_accn_flg, bl.accn as bl_accn,"
            " nullif(bl.loss_id, '') as loss_id, bl.lost_id, bl.unknown_flg"
            " from tenken t left join book_local bl on bl.lib_id = t.lib_id and bl.accn = t.accn"
            " left join book b on b.book_id = bl.book_id"
            " left join m_possess p on p.lib_id = bl.lib_id and p.id = bl.hon_possess_id and p.valid_flg = 1"
            " left join m_putplace s on s.lib_id = bl.lib_id and s.possess_id = bl.hon_possess_id"
            "  and s.id = bl.hon_putplace_id and s.valid_flg = 1"
            " where t.lib_id = :lib and t.input_cnt = 0 and (t.ten_accn_flg = 1 or bl.accn is null"
            "  or nullif(bl.loss_id, '') is not null or COALESCE(bl.lost_id, 0) <> 0 or COALESCE(bl.unknown_flg, 0) <> 0"
            "  or exists(select 1 from rental r where r.lib_id = t.lib_id and r.accn = t.accn and r.valid_flg = 1"
            "   and r.return_date is null))"
            " order by t.row_id desc");
    // A copy that is both missing and lost is left out. Unlike the other lists, this one joins
    // book strictly, so a copy without a bibliographic record does not appear.
    case TTenkenList::Missing:
        return QStringLiteral(
                   "select bl.accn, bl.askmarc_str, bl.note, COALESCE(bl.price, 0) as price,"
                   " to_char(bl.rece_date, 'YYYY/MM/DD') as rece_date, rc.kind_name as recept_name,"
                   " es.kind_name as estimate_name, to_char(bl.unknown_date, 'YYYY/MM/DD') as unknown_date,"
                   " to_char(bl.cond_date, 'YYYY/MM/DD') as cond_date, b.title1, b.naiyou, b.publica, b.pubyear,"
                   " b.isbn, b.isbn13, b.writerlist, b.size, b.page"
                   " from book_local bl join book b on b.book_id = bl.book_id"
                   " left join m_recept rc on rc.lib_id = bl.lib_id and rc.id = bl.recept_id"
                   " left join m_estimate es on es.lib_id = bl.lib_id and es.id = bl.estimate_id"
                   " where") +
               kPopulation + QStringLiteral(" and COALESCE(bl.unknown_flg, 0) > 0 and COALESCE(bl.lost_id, 0) = 0") +
               inScope + QStringLiteral(" order by bl.accn");
    }
    return {};
}

// Writes a value at a template marker. dy moves the target down from the marker by that many rows,
// which is how the later records of a page are reached.
void put(int id, const QString& marker, int dy, const QString& value) {
    XlsReportCell(id, marker, 0, dy);
    XlsReportPutValueStringW2(id, value);
}

// The first matching reason wins, so a copy both withdrawn and lost is shown as 除籍. The last line
// needs no test: the where clause of the error query leaves an open loan as the only remaining
// reason. A reason added to that query needs a line here too.
QString errorState(const db::Query& q) {
    if (q.i32(QStringLiteral("ten_accn_flg")) == 1 || q.isNull(QStringLiteral("bl_accn")))
        return QStringLiteral("エラー");
    if (!q.isNull(QStringLiteral("loss_id"))) return QStringLiteral("除籍");
    if (q.i32(QStringLiteral("lost_id")) != 0) return QStringLiteral("紛失");
    if (q.i32(QStringLiteral("unknown_flg")) != 0) return QStringLiteral("不明");
    return QStringLiteral("貸出中");
}

// Without a size the page stands alone, with no leading slash: "21cm" and "300p" give "21cm/300p",
// an empty size gives "300p".
QString sizePage(const db::Query& q) {
    const QString size = q.str(QStringLiteral("size")), page = q.str(QStringLiteral("page"));
    return size.isEmpty() ? page : size + QStringLiteral("/") + page;
}

void putRecord(int id, TTenkenList list, const db::Query& q, int dy) {
    const auto s = [&q](const char* f) { return q.str(QLatin1String(f)); };
    if (list == TTenkenList::Errors) {
        put(id, QStringLiteral("**点検日時"), dy, s("instime"));
        put(id, QStringLiteral("**蔵書番号"), dy, s("accn"));
        // The 13-digit number is preferred; the older one is printed only where that is empty.
        put(id, QStringLiteral("**読込ＩＳＢＮ"), dy, s("isbn13").isEmpty() ? s("isbn") : s("isbn13"));
        put(id, QStringLiteral("**書名"), dy, s("title1"));
        put(id, QStringLiteral("**場所"), dy, s("poss_name"));
        put(id, QStringLiteral("**配架場所"), dy, s("putplace_name"));
        put(id, QStringLiteral("**状態"), dy, errorState(q));
        return;
    }
    if (list == TTenkenList::Missing) {
        put(id, QStringLiteral("**受入先"), dy, s("recept_name"));
        put(id, QStringLiteral("**受入日付"), dy, s("rece_date"));
        put(id, QStringLiteral("**蔵書番号"), dy, s("accn"));
        put(id, QStringLiteral("**書名　巻次"), dy, s("title1"));
        put(id, QStringLiteral("**著者名"), dy, s("writerlist"));
        put(id, QStringLiteral("**各巻書名・独立著作"), dy, s("naiyou"));
        put(id, QStringLiteral("**出版社"), dy, s("publica"));
        put(id, QStringLiteral("**出版年"), dy, s("pubyear"));
        // Rounded to a whole amount with thousands separators, so 1234.5 prints as 1,235. The
        // query has already turned a missing price into 0.
        put(id, QStringLiteral("**価格"), dy,
            QLocale(QLocale::English).toString(qRound64(q.value(QStringLiteral("price")).toDouble())));
        put(id, QStringLiteral("**請求記号"), dy, s("askmarc_str"));
        put(id, QStringLiteral("**ＩＳＢＮ"), dy, s("isbn"));
        put(id, QStringLiteral("**新ＩＳＢＮ"), dy, s("isbn13"));
        put(id, QStringLiteral("**備考"), dy, s("note"));
        put(id, QStringLiteral("**ｻｲｽﾞ/ﾍﾟｰｼﾞ"), dy, s("size") + QStringLiteral("/") + s("page"));
        put(id, QStringLiteral("**財源"), dy, s("estimate_name"));
        put(id, QStringLiteral("**不明処理日"), dy, s("unknown_date"));
        return;
    }
    put(id, QStringLiteral("**受入日付"), dy, s("rece_date"));
    put(id, QStringLiteral("**蔵書番号"), dy, s("accn"));
    put(id, QStringLiteral("**書名　巻次"), dy, s("title1"));
    put(id, QStringLiteral("**各巻書名・独立著作"), dy, s("sub_title"));
    put(id, QStringLiteral("**出版社"), dy, s("publica"));
    put(id, QStringLiteral("**著者名"), dy, s("writerlist"));
    put(id, QStringLiteral("**サイズ/頁"), dy, sizePage(q));
    put(id, QStringLiteral("**出版年"), dy, s("pubyear"));
    put(id, QStringLiteral("**価格"), dy, s("price"));
    put(id, QStringLiteral("**請求記号"), dy, s("askmarc_str"));
    put(id, QStringLiteral("**資料種別"), dy, s("siryo"));
    put(id, QStringLiteral("**所蔵場所"), dy, s("poss_name"));
    put(id, QStringLiteral("**配架場所"), dy, s("putplace_name"));
}

// The list's first marker, in the first row of a record. The missing register's template draws every record's
// cells itself.
QString firstMarker(TTenkenList list) {
    switch (list) {
    case TTenkenList::Errors:
        return QStringLiteral("点検日時");
    case TTenkenList::Missing:
        return QString();
    default:
        return QStringLiteral("受入日付");
    }
}

// The first record's first row of the page just begun: the last row of the current sheet holding the marker.
int pageRecordRow(int id, const QString& marker) {
    const xls::Workbook* wb = XlsReportWorkbook(id);
    if (marker.isEmpty() || !wb || wb->sheets.empty()) return -1;
    const xls::Sheet& sh = wb->sheets.back();
    for (int r = sh.rowCount() - 1; r >= 0; --r)
        for (const xls::Cell& c : sh.rows[size_t(r)].cells)
            if (c.marker == marker) return r;
    return -1;
}

QString libName() {
    QueryPtr q = cfMkQuery(false);
    q->setSql(QStringLiteral("select libname from m_library where id = :lib"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    return q->str(QStringLiteral("libname"));
}

// Pages per sheet from the settings. A value that is not a whole number falls back to 10.
int sheetMaxPage() {
    bool ok = false;
    const int n = cfIni_WR(QStringLiteral("Login"), QStringLiteral("SheetMaxPage"), QStringLiteral("10"), 1).toInt(&ok);
    return ok ? n : 10;
}

}  // namespace

QString cfTenkenListTemplate(TTenkenList list) {
    return list == TTenkenList::Missing ? QStringLiteral("不明台帳.xls") : shapeOf(list).sheet + QStringLiteral(".xls");
}

// Builds the whole report without showing it. A missing folder, a missing template and an empty
// result each show their own message and return 0, all before XlsReportCreate, so there is nothing
// to release on those paths. Cancelling through step also returns 0, but without a message.
int cfTenkenListFill(QWidget* owner, TTenkenList list, const std::function<bool(int, int)>& step) {
    const QString file = cfTenkenListTemplate(list);
    if (!QDir(cfGetXlsPath()).exists()) {
        cfMsgBox(owner, QStringLiteral("E"), QStringLiteral("00012"), mtError, mbOK, QStringLiteral("OK"));
        return 0;
    }
    if (!QFileInfo::exists(cfGetXlsPath() + file)) {
        cfMsgBox(owner, QStringLiteral("E"), QStringLiteral("00013"), mtError, mbOK, QStringLiteral("OK"));
        return 0;
    }
    const TListShape shape = shapeOf(list);
    const int perSheet = sheetMaxPage();
    const TTenkenScope scope = cfReadTenkenScope();
    QueryPtr q = cfMkQuery(false);
    // The error list covers the whole library whatever scope is chosen; the other three are
    // limited to it.
    q->setSql(sqlOf(list, list == TTenkenList::Errors ? QString() : cfTenkenScopeSql(scope)));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    cpBindTenkenScope(*q, scope);
    q->open();
    if (q->eof()) {
        cfMsgBox(owner, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
        return 0;
    }
    const int total = q->recordCount();
    // Rounded up: 61 records at 30 a page give (61 + 29) / 30 = 3 pages.
    const int pages = (total + shape.perPage - 1) / shape.perPage;
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    const QString school = list == TTenkenList::Missing ? libName() : QString();
    int id = 0;
    XlsReportCreate(owner, id);
    try {
        XlsReportPutFileName(id, cfGetXlsPath() + file);
        XlsReportOptionPutExcelMode(id, 0);
        XlsReportOptionPutProgressDialog(id, 1);
        XlsReportStartFile(id);
        XlsReportPageBegin(id, shape.sheet, QStringLiteral("1"));
        int page = 0, recordRow = -1;
        for (int n = 0; n < total; ++n, q->next()) {
            // Position on the page from 0; 0 begins a new page. Record 31 of a list with 30 a page
            // has n = 30 and so opens page 2.
            const int onPage = n % shape.perPage;
            if (onPage == 0) {
                ++page;
                // page already holds the new number, so the page being left is page - 1. The first
                // page has none before it.
                if (page > 1) cpXlsPageNext(id, page - 1, perSheet);
                if (list != TTenkenList::Missing) {
                    XlsReportPageAttrMargin(id, 0, 0, 0, 0, 0, 4);
                    XlsReportPageAttrFooter(id, QString(), cfXlsPageFooter(), QString());
                }
                cpXlsPageStart(id, shape.sheet, shape.area, page, perSheet, list == TTenkenList::Missing ? 0 : 1);
                // Centred across only: a page of few rows starts at its top.
                if (list != TTenkenList::Missing) XlsReportPageAttrPutCenter(id, 1);
                // Looked up afresh for each page, after cpXlsPageStart, since the row copies below
                // count from this page's first record.
                recordRow = pageRecordRow(id, firstMarker(list));
                if (list == TTenkenList::Missing) {
                    put(id, QStringLiteral("**印刷日"), 0,
                        QStringLiteral("印刷日 %1 (%2/%3)").arg(today).arg(page).arg(pages));
                    put(id, QStringLiteral("**学校名"), 0, school);
                } else {
                    if (!shape.title.isEmpty()) put(id, QStringLiteral("**タイトル"), 0, shape.title);
                    put(id, QStringLiteral("**ページ数"), -2, QString());
                    put(id, QStringLiteral("**印刷日"), 0, QStringLiteral("印刷日 ") + today);
                }
            }
            // The template draws the first record's cells only: every further record takes them first.
            if (onPage > 0 && recordRow >= 0)
                for (int k = 0; k < shape.rowsPerRecord; ++k)
                    XlsReportRowCopy(id, recordRow + k, recordRow + onPage * shape.rowsPerRecord + k);
            putRecord(id, list, *q, onPage * shape.rowsPerRecord);
            // step gets the number of records done, from 1 to total, and returns false to stop. An
            // empty function is allowed and means no progress report. The report is released here,
            // so the caller must not use its id.
            if (step && !step(n + 1, total)) {
                XlsReportOutCancel(id);
                XlsReportRelease(id);
                return 0;
            }
        }
        cfXlsPageNext(id, page, perSheet);
        XlsReportPageEnd(id);
        XlsReportOptionPutViewCaption(id, shape.sheet);
        XlsReportOptionPutSaveName(id, cfGetUserDataPath() + file);
    } catch (...) {
        // The caller never receives the id when an exception leaves this function, so the report
        // has to be released here before the error is passed on.
        XlsReportRelease(id);
        throw;
    }
    return id;
}

// Runs the fill with a wait window that can stop it, then opens the preview. A standard exception
// from the fill is logged and shown here and does not reach the caller.
void cpTenkenListShow(QWidget* owner, TTenkenList list) {
    TfWaitMes wait(owner);
    wait.pStart(owner, QStringLiteral("印刷準備中"), true);
    int id = 0;
    try {
        id = cfTenkenListFill(owner, list, [&wait](int n, int total) {
            wait.pSetCount(n, total, QStringLiteral("印刷準備中"));
            // Lets the wait window repaint and take clicks while the loop runs; LoopFlg is read
            // afterwards, so a stop takes effect at the current record.
            QApplication::processEvents();
            return wait.LoopFlg;
        });
    } catch (const std::exception& e) {
        wait.pEnd();
        cpSetSysErrLog(owner, e);
        cfMsgBox(owner, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"),
                 QString::fromUtf8(e.what()));
        return;
    }
    wait.pEnd();
    // Either a message was already shown or the user stopped the run, and no report is open.
    if (id == 0) return;
    XlsReportOutPreView(id, precWindowVar.WindowL, precWindowVar.WindowT, precWindowVar.WindowW, precWindowVar.WindowH);
    XlsReportRelease(id);
}

}  // namespace bokla
