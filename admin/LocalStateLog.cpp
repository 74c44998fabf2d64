/*
 * Shows the recorded changes of copies' states made at lending and return, and lets them be
 * printed, written to a file or deleted. A search turns the fields into a condition, reads the
 * matching log rows joined with the copies' present state, and keeps rows, condition and mOpen
 * together. Printing and file output work from the kept rows without a new query, while the bulk
 * deletion uses the kept condition, not what the fields hold by then. The print, file and delete
 * handlers do nothing until a search has succeeded, which mOpen records.
 */
#include "admin/LocalStateLog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ReportFrame.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextFile.h"
#include "foundation/WaitMes.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/xlsreport/XlsPage.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

namespace {

const char kSheet[] = "蔵書状態変更記録一覧";
// Printed rows lie 0 to 29 lines below the marked cells of the sheet, so this number has to agree
// with the room the template leaves on a page.
constexpr int kRowsPerPage = 30;

QString logU8(const char* s) { return QString::fromUtf8(s); }

// The extraction's condition with its values bound, shared by the list and the bulk deletion.
QString logWhereText(const TStateLogCond& c) {
    // The library condition is always present, so the others can start with "and". The text relies
    // on the alias l, which the select and the delete both declare. Accession numbers are compared
    // as text, not by value: the range "10" to "9" takes in "100".
    QString w = QStringLiteral(" where l.lib_id = :lib\n");
    if (c.changeFrom.isValid()) w += QStringLiteral("   and l.change_date >= :change_from\n");
    if (c.changeTo.isValid()) w += QStringLiteral("   and l.change_date < :change_to\n");
    if (c.beState >= 0) w += QStringLiteral("   and l.be_state = :be_state\n");
    if (!c.accnFrom.isEmpty()) w += QStringLiteral("   and l.accn >= :accn_from\n");
    if (!c.accnTo.isEmpty()) w += QStringLiteral("   and l.accn <= :accn_to\n");
    return w;
}

// Must test the same members in the same way as logWhereText, so that each parameter in the text
// gets a value and none is bound that the text lacks. A last day of the 31st is bound as the 1st
// and compared with "<", which takes in a change at 23:59:59 on the 31st.
void bindLogWhere(db::Query& q, const TStateLogCond& c) {
    q.bind(QStringLiteral("lib"), pstrLibCode);
    if (c.changeFrom.isValid()) q.bind(QStringLiteral("change_from"), c.changeFrom);
    // The whole last day: a change before the next day.
    if (c.changeTo.isValid()) q.bind(QStringLiteral("change_to"), c.changeTo.addDays(1));
    if (c.beState >= 0) q.bind(QStringLiteral("be_state"), c.beState);
    if (!c.accnFrom.isEmpty()) q.bind(QStringLiteral("accn_from"), c.accnFrom);
    if (!c.accnTo.isEmpty()) q.bind(QStringLiteral("accn_to"), c.accnTo);
}

// The cell is named by its mark in the template, and dy moves down from it: 0 for the mark's own
// row, 1 for the next data row.
void putLog(int id, const QString& cell, int dy, const QString& text) {
    XlsReportCell(id, cell, 0, dy);
    XlsReportPutValueStringW2(id, text);
}

}  // namespace

// An unknown code gives an empty text, not an error. The codes follow the order of cbo_be_state,
// whose entries are shifted by one because its first entry means no choice.
QString cfBeStateText(int beState) {
    switch (beState) {
    case 0:
        return QStringLiteral("通常");
    case 1:
        return QStringLiteral("不明");
    case 2:
        return QStringLiteral("紛失");
    default:
        return QString();
    }
}

QVector<TStateLogRow> cfStateLogRows(const TStateLogCond& cond) {
    QueryPtr q = cfMkQuery();
    // The row's physical place in the table serves as its key for the single deletion. PostgreSQL
    // may give a row another place when it is updated or the table is rewritten, so the key is
    // good only for a short time and cfDeleteStateLogRow checks further values with it.
    q->addLine(QStringLiteral("select l.ctid::text as row_key,"));
    q->addLine(QStringLiteral("       to_char(l.change_date, 'YYYY/MM/DD HH24:MI:SS') as change_date,"));
    q->addLine(QStringLiteral("       l.accn, l.be_state, l.ren_id, l.user_id, bl.accn as local_accn, b.title1,"));
    // A null missing flag reads as 0, as everywhere else in the program.
    q->addLine(QStringLiteral("       case when bl.valid_flg = 0 then '無効'"));
    // The first matching case wins, so a copy that is both withdrawn and lost shows as 除籍, and an
    // invalid one shows as 無効 whatever its other flags say.
    q->addLine(QStringLiteral("            when coalesce(bl.loss_id, '') <> '' then '除籍'"));
    q->addLine(QStringLiteral("            when bl.lost_id = 1 then '紛失'"));
    q->addLine(QStringLiteral("            when coalesce(bl.unknown_flg, 0) <> 0 then '不明'"));
    q->addLine(QStringLiteral("            else '通常' end as now_state,"));
    q->addLine(QStringLiteral("       to_char(bl.updtime, 'YYYY/MM/DD HH24:MI:SS') as new_updtime"));
    q->addLine(QStringLiteral("  from book_local_statuschange_log l"));
    q->addLine(QStringLiteral("  left join book_local bl on bl.lib_id = l.lib_id and bl.accn = l.accn"));
    q->addLine(QStringLiteral("  left join book b on b.book_id = bl.book_id"));
    q->addLine(logWhereText(cond));
    // The place in the table settles the order of changes with the same time, which would
    // otherwise be free to vary between runs.
    q->addLine(QStringLiteral(" order by l.lib_id, l.change_date, l.ctid"));
    bindLogWhere(*q, cond);
    q->open();
    QVector<TStateLogRow> rows;
    for (; !q->eof(); q->next()) {
        TStateLogRow r;
        r.key = q->str(QStringLiteral("row_key"));
        r.changeDate = q->str(QStringLiteral("change_date"));
        r.accn = q->str(QStringLiteral("accn"));
        // Null is tested first, so a change without a recorded state shows blank and is not
        // mistaken for state 0, 通常.
        r.beStateStr =
            q->isNull(QStringLiteral("be_state")) ? QString() : cfBeStateText(q->i32(QStringLiteral("be_state")));
        // Only -1 stands for a return; any other value is shown as a lending.
        r.sousa = q->i32(QStringLiteral("ren_id")) == -1 ? QStringLiteral("返却時") : QStringLiteral("貸出時");
        r.userId = q->str(QStringLiteral("user_id"));
        // Where the copy no longer exists, the joined columns are null and the case above would
        // fall through to 通常. The title, present state and update time are therefore left empty
        // for it.
        if (!q->isNull(QStringLiteral("local_accn"))) {
            r.title = q->str(QStringLiteral("title1"));
            r.nowStateStr = q->str(QStringLiteral("now_state"));
            r.newUpdtime = q->str(QStringLiteral("new_updtime"));
        }
        rows << r;
    }
    return rows;
}

// Returns false when no row matched, for example because it was already deleted or has moved. The
// time is compared as text to the second, so the format here must stay the same as in
// cfStateLogRows, where row.changeDate was made.
bool cfDeleteStateLogRow(const TStateLogRow& row) {
    QueryPtr q = cfMkUpdQuery();
    // The place is checked against the row's own values: a row moved meanwhile is not mistaken.
    q->addLine(QStringLiteral("delete from book_local_statuschange_log l"));
    q->addLine(QStringLiteral(" where l.ctid = :key::tid and l.lib_id = :lib and l.accn is not distinct from :accn"));
    q->addLine(
        QStringLiteral("   and to_char(l.change_date, 'YYYY/MM/DD HH24:MI:SS') is not distinct from :change_date"));
    q->bind(QStringLiteral("key"), row.key);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), row.accn);
    // An empty time is bound as null, which "is not distinct from" matches to a row without a
    // change time; an empty string would match nothing.
    q->bind(QStringLiteral("change_date"), row.changeDate.isEmpty() ? QVariant() : QVariant(row.changeDate));
    return q->exec() > 0;
}

// Deletes by condition and not by the rows on screen, so a matching entry logged after the search
// goes too. Returns the number of rows deleted.
qint64 cfDeleteStateLog(const TStateLogCond& cond) {
    db::Connection& conn = cfMainConnection();
    db::Transaction t(conn);
    QueryPtr q = cfMkUpdQuery();
    q->addLine(QStringLiteral("delete from book_local_statuschange_log l"));
    q->addLine(logWhereText(cond));
    bindLogWhere(*q, cond);
    const qint64 n = q->exec();
    t.commit();
    return n;
}

// The data path is joined directly to the name, so it has to end with a separator. The time goes
// down to the second on a 24-hour clock: 14:05:09 ends the name with 140509.
QString cfStateLogFileName(bool tab, const QDateTime& now) {
    return cfGetUserDataPath() + QStringLiteral("蔵書状態変更記録_") + now.toString(QStringLiteral("yyyyMMddhhmmss")) +
           (tab ? QStringLiteral(".txt") : QStringLiteral(".csv"));
}

// Gives the processing time, then the titles, then one line per row, so an empty list still yields
// two lines. The first line is not quoted, unlike the others. The titles skip the delete-button
// column, which shown() does not have.
QStringList cfStateLogFileLines(const QVector<TStateLogRow>& rows, const TStateLogFileOpt& opt, const QDateTime& now) {
    const QString sep = opt.tab ? QStringLiteral("\t") : QStringLiteral(",");
    const auto line = [&](const QStringList& values) {
        QStringList q;
        for (const QString& v : values) q << cfCsvQuoted(v);
        return q.join(sep);
    };
    QStringList lines{QStringLiteral("#処理日時") + sep + now.toString(QStringLiteral("yyyyMMdd hh:mm:ss")),
                      line(TfLocalStateLog::gridTitles().mid(1))};
    for (const TStateLogRow& r : rows) {
        QStringList v = r.shown();
        // The apostrophe is added before the quoting, so it ends up inside the quotes: 0012 is
        // written as '0012 within them. Positions 1 and 5 count from the change time as 0 and must
        // follow any change in the order of shown().
        if (opt.apostrophe) {
            v[1] = QLatin1Char('\'') + v[1];  // the accession number
            v[5] = QLatin1Char('\'') + v[5];  // the finder's number
        }
        lines << line(v);
    }
    return lines;
}

// Returns true when the rows are filled in and the report is ready for output. On false the step
// callback has stopped it with the page still open, and the caller must cancel and release the
// report. The rows must not be empty, since a page is started only by a row.
bool cfFillStateLogReport(QWidget* owner, int& id, const QVector<TStateLogRow>& rows, const QDate& today, int perSheet,
                          const std::function<bool(int, int)>& step) {
    // Set to 0 first, so that a caller catching an exception can tell from id whether there is a
    // report to release.
    id = 0;
    XlsReportCreate(owner, id);
    XlsReportPutFileName(id, cfGetXlsPath() + logU8(kSheet) + QStringLiteral(".xls"));
    XlsReportOptionPutExcelMode(id, 0);
    XlsReportOptionPutProgressDialog(id, 1);
    XlsReportStartFile(id);
    XlsReportPageBegin(id, logU8(kSheet), QStringLiteral("1"));
    XlsReportPageAttrPutCenter(id, 3);
    XlsReportPageAttrMargin(id, 0, 0, 0, 0, 0, 4);
    XlsReportPageAttrFooter(id, QString(), cfXlsPageFooter(), QString());
    // The marks stand in the order of shown(), one for each of its values; a value added there
    // needs a mark here and in the template.
    static const char* const cells[] = {"**変更日時",   "**蔵書番号",   "**書名",     "**変更前状態",
                                        "**発見時操作", "**発見者番号", "**現在状態", "**最新更新日時"};
    int page = 0;
    const int total = int(rows.size());
    for (int n = 0; n < total; ++n) {
        // With 30 rows to a page, n = 29 is the last row of page 1, and n = 30 gives r = 0, which
        // ends page 1 and starts page 2.
        const int r = n % kRowsPerPage;
        if (r == 0) {
            ++page;
            if (page > 1) cpXlsPageNext(id, page - 1, perSheet);
            cpXlsPageStart(id, logU8(kSheet), -1, page, perSheet, 1);
            putLog(id, QStringLiteral("**印刷日"), 0,
                   QStringLiteral("印刷日 ") + today.toString(QStringLiteral("yyyy/MM/dd")));
        }
        const QStringList v = rows[n].shown();
        for (int c = 0; c < v.size(); ++c) putLog(id, logU8(cells[c]), r, v[c]);
        // The callback may be empty; otherwise it gets the number of rows done, counted from 1,
        // and the total, and its false ends the work.
        if (step && !step(n + 1, total)) return false;
    }
    // The loop ends a page only when another begins, so the last page is ended here.
    cfXlsPageNext(id, page, perSheet);
    XlsReportPageEnd(id);
    return true;
}

// ---- the screen ----

const QStringList& TfLocalStateLog::gridTitles() {
    // Grid column c shows value c - 1 of shown(), because column 0 holds the delete button. The
    // file output uses the same titles without the first, so a change here changes the file's
    // heading line too.
    static const QStringList t{
        QStringLiteral("削除"),       QStringLiteral("変更日時"),   QStringLiteral("蔵書番号"),
        QStringLiteral("書名"),       QStringLiteral("変更前状態"), QStringLiteral("発見時操作"),
        QStringLiteral("発見者番号"), QStringLiteral("現在状態"),   QStringLiteral("最新更新日時")};
    return t;
}

TfLocalStateLog::TfLocalStateLog(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fLocalStateLog"));
    setWindowTitle(QStringLiteral("貸出返却時の蔵書状態変更記録"));
    setFixedSize(1024, 768);
    cfAddScreenHeading(this, QStringLiteral("貸出返却時の蔵書状態変更記録"));
    cfPlacedLabel(this, nullptr, QStringLiteral("不明本紛失本を貸出すると自動的に状態がかわります"),
                  QRect(16, 56, 600, 24));
    cfPlacedLabel(this, nullptr, QStringLiteral("が、その変更の履歴を表示します。"), QRect(16, 78, 600, 24));
    cfPlacedLabel(
        this, nullptr,
        QStringLiteral(
            "履歴の閲覧のみで、この画面で状態の変更は行えません。変更する場合は蔵書一括変更から行ってください。"),
        QRect(16, 100, 990, 24));
    buildConditions();
    DBGrid2 = cfStripedGrid(this, "DBGrid2", gridTitles(), QRect(16, 250, 992, 430));
    DBGrid2->setColumnWidth(0, 50);
    DBGrid2->setColumnWidth(1, 150);
    DBGrid2->setColumnWidth(3, 260);
    DBGrid2->setColumnWidth(8, 150);
    // Clicks on any cell arrive here; DBGrid2CellClick lets only the button column through.
    connect(DBGrid2, &QTableWidget::cellClicked, this, [this](int r, int c) { DBGrid2CellClick(r, c); });
    (new TGridNavigator(DBGrid2, this, "MoveNavi"))->setGeometry(16, 688, 200, 32);
    auto* count = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("　レコード"), QRect(230, 684, 140, 44));
    lblRecordCount = cfPlacedLabel(count, "lblRecordCount", QString(), QRect(10, 16, 120, 24));
    lblRecordCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    buildButtons();
}

void TfLocalStateLog::buildConditions() {
    auto* box = cfPlaced<QGroupBox>(this, "grpCondition", QStringLiteral("抽出条件"), QRect(16, 130, 860, 110));
    cfPlacedLabel(box, nullptr, QStringLiteral("変更日"), QRect(12, 26, 80, 24));
    edt_change_date_from = cfDateField(box, "edt_change_date_from", QRect(100, 24, 110, 26));
    cfCalendarButton(box, "btnCalendar1", edt_change_date_from, QRect(212, 24, 26, 26));
    cfPlacedLabel(box, nullptr, QStringLiteral("～"), QRect(246, 26, 20, 24));
    edt_change_date_to = cfDateField(box, "edt_change_date_to", QRect(270, 24, 110, 26));
    cfCalendarButton(box, "btnCalendar2", edt_change_date_to, QRect(382, 24, 26, 26));
    cfPlacedLabel(box, nullptr, QStringLiteral("変更前状態"), QRect(440, 26, 90, 24));
    cbo_be_state = cfPlaced<QComboBox>(box, "cbo_be_state", QRect(536, 24, 120, 26));
    // The order matters: the index less one is the state code searched for, so 未指定 gives -1, no
    // condition, and 紛失 gives 2.
    cbo_be_state->addItems(
        {QStringLiteral("未指定"), QStringLiteral("通常"), QStringLiteral("不明"), QStringLiteral("紛失")});
    cfPlacedLabel(box, nullptr, QStringLiteral("蔵書番号"), QRect(12, 66, 80, 24));
    // Makes either end of the accession range: at most 20 characters, with the input method
    // switched off so that keys enter plain characters.
    const auto accn = [box](const char* name, int x) {
        auto* e = cfPlaced<QLineEdit>(box, name, QRect(x, 64, 160, 26));
        e->setMaxLength(20);
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        return e;
    };
    edt_accn_from = accn("edt_accn_from", 100);
    cfPlacedLabel(box, nullptr, QStringLiteral("～"), QRect(266, 66, 20, 24));
    edt_accn_to = accn("edt_accn_to", 290);
    btSearch = cfPlacedButton(box, "btSearch", QStringLiteral("抽出"), QRect(720, 58, 120, 40));
    connect(btSearch, &QPushButton::clicked, this, &TfLocalStateLog::btSearchClick);
}

void TfLocalStateLog::buildButtons() {
    btPrint = cfPlacedButton(this, "btPrint", QStringLiteral("印刷"), QRect(500, 688, 110, 40));
    btFile = cfPlacedButton(this, "btFile", QStringLiteral("ファイル出力"), QRect(620, 688, 130, 40));
    btAllDelete = cfPlacedButton(this, "btAllDelete", QStringLiteral("表示ログ一括削除"), QRect(820, 688, 188, 40));
    connect(btPrint, &QPushButton::clicked, this, &TfLocalStateLog::btPrintClick);
    connect(btFile, &QPushButton::clicked, this, &TfLocalStateLog::btFileClick);
    connect(btAllDelete, &QPushButton::clicked, this, &TfLocalStateLog::btAllDeleteClick);
}

// Both dates start as today, which limits the first search to today's changes. No search is run
// here; the user starts it with the button.
void TfLocalStateLog::FormCreate() {
    TfBaseForm::FormCreate();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    edt_change_date_from->setText(today);
    edt_change_date_to->setText(today);
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("貸出返却時の蔵書状態変更記録"));
}

// Clearing the rows and mOpen leaves the print, file and delete handlers without anything to act
// on after closing.
void TfLocalStateLog::FormClose() {
    TfBaseForm::FormClose();
    mRows.clear();
    mOpen = false;
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("システム管理メニュー"));
}

// Checks both dates before it fills cond, so on false cond is unchanged and the focus is on the
// wrong field. A range whose start lies after its end is not refused; it just finds nothing.
bool TfLocalStateLog::fReadConditions(TStateLogCond& cond) {
    for (QLineEdit* f : {edt_change_date_from, edt_change_date_to}) {
        const QString t = cfDateFieldText(f);
        if (t.isEmpty()) continue;
        if (!QDate::fromString(t, QStringLiteral("yyyy/MM/dd")).isValid()) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
            f->setFocus();
            return false;
        }
    }
    // An empty field gives an invalid QDate here, which logWhereText and bindLogWhere take as no
    // limit on that side.
    cond.changeFrom = QDate::fromString(cfDateFieldText(edt_change_date_from), QStringLiteral("yyyy/MM/dd"));
    cond.changeTo = QDate::fromString(cfDateFieldText(edt_change_date_to), QStringLiteral("yyyy/MM/dd"));
    cond.beState = cbo_be_state->currentIndex() - 1;
    cond.accnFrom = edt_accn_from->text();
    cond.accnTo = edt_accn_to->text();
    return true;
}

void TfLocalStateLog::btSearchClick() {
    TStateLogCond cond;
    if (!fReadConditions(cond)) return;
    // The old result is dropped before the query, so a failed search leaves an empty grid with
    // mOpen false, and not the rows of an earlier condition.
    mOpen = false;
    mRows.clear();
    try {
        mRows = cfStateLogRows(cond);
        // Kept only once the query has succeeded, so the bulk deletion acts on the condition that
        // produced the list even if the fields are edited afterwards.
        mstrWhere = cond;
        mOpen = true;
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    pShowRows();
    // pShowRows keeps the former row position; a new search starts at the top instead.
    if (!mRows.isEmpty()) DBGrid2->setCurrentCell(0, 1);
}

void TfLocalStateLog::pShowRows() {
    // Read before the row count changes, since shrinking the table can move the current cell.
    const int keep = DBGrid2->currentRow();
    DBGrid2->setRowCount(int(mRows.size()));
    for (int r = 0; r < mRows.size(); ++r) {
        const QStringList v = QStringList{QStringLiteral("削除")} + mRows[r].shown();
        DBGrid2->setItem(r, 0, cfGridButtonItem(v[0]));
        for (int c = 1; c < v.size(); ++c) {
            auto* item = new QTableWidgetItem(v[c]);
            if (c == 4 || c == 5 || c == 7) item->setTextAlignment(Qt::AlignCenter);
            DBGrid2->setItem(r, c, item);
        }
    }
    // The count is blank when no search has succeeded and "0" when one found nothing.
    lblRecordCount->setText(mOpen ? QString::number(mRows.size()) : QString());
    // Keeps the selection near a deleted row: with five rows and the last one deleted, keep is 4
    // and is limited to 3. Without a current row it is -1 and becomes 0.
    if (!mRows.isEmpty()) DBGrid2->setCurrentCell(qBound(0, keep, int(mRows.size()) - 1), 1);
}

void TfLocalStateLog::DBGrid2CellClick(int row, int col) {
    // The row is checked against mRows, which is indexed below for the deletion.
    if (!mOpen || mRows.isEmpty() || col != 0 || row < 0 || row >= mRows.size()) return;
    DBGrid2->setCurrentCell(row, 1);
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    try {
        cfDeleteStateLogRow(mRows[row]);
        // Reached only if the delete did not throw, so after an error the row stays in the list.
        // The grid is then redrawn from mRows without asking the database again.
        mRows.remove(row);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    pShowRows();
}

void TfLocalStateLog::btAllDeleteClick() {
    if (!mOpen || mRows.isEmpty()) return;
    const QString text = QStringLiteral("全て削除してよろしいですか？\n削除したデータは元に戻せません。");
    // The question defaults to NO, as the deletion commits at once and cannot be undone here.
    if (cfMsgBox2(this, text, QString(), QString(), mtWarning, mbYesNo, QStringLiteral("NO")) != mrYes) return;
    TfWaitMes wait(this);
    wait.pStart(this, btAllDelete->text() + QStringLiteral("中"), false);
    try {
        cfDeleteStateLog(mstrWhere);
        // The list is read again under the same condition and not just emptied, so entries logged
        // since the deletion appear.
        mRows = cfStateLogRows(mstrWhere);
    } catch (const std::exception& e) {
        // The wait window is closed before the error box opens, so the two do not stand on screen
        // together.
        wait.pEnd();
        cpErrorBox(this, e);
        return;
    }
    wait.pEnd();
    pShowRows();
}

void TfLocalStateLog::btPrintClick() {
    if (!mOpen) return;
    const QString file = logU8(kSheet) + QStringLiteral(".xls");
    if (!QDir(cfGetXlsPath()).exists()) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00012"), mtError, mbOK, QString());
        return;
    }
    // The template is checked before the rows, so a missing one is reported even for an empty
    // list. The empty-list check after it keeps cfFillStateLogReport from being called without a
    // row.
    if (!QFile::exists(cfGetXlsPath() + file)) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00013"), mtError, mbOK, QString());
        return;
    }
    if (mRows.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QString());
        return;
    }
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("印刷準備中"), true);
    bool done = false;
    try {
        // Called after each row: it shows the progress, lets waiting events such as a click on the
        // wait window be handled, and returns LoopFlg. Without processEvents a cancel could not be
        // noticed until the filling was over.
        done = cfFillStateLogReport(this, mpID, mRows, QDate::currentDate(), TfReportFrame::cfSheetMaxPage(),
                                    [&](int n, int total) {
                                        wait.pSetCount(n, total, QStringLiteral("出力件数"));
                                        QCoreApplication::processEvents();
                                        return wait.LoopFlg;
                                    });
    } catch (const std::exception& e) {
        wait.pEnd();
        // The id is still 0 if the failure came before the report was created, and then there is
        // nothing to release.
        if (mpID) XlsReportRelease(mpID);
        mpID = 0;
        cpErrorBox(this, e);
        return;
    }
    wait.pEnd();
    if (!done) {
        // The user stopped the filling, so the unfinished output is cancelled first and then
        // released. As on the other ways out, mpID goes back to 0 so that it does not name a
        // released report.
        XlsReportOutCancel(mpID);
        XlsReportRelease(mpID);
        mpID = 0;
        return;
    }
    XlsReportOptionPutViewCaption(mpID, QStringLiteral("貸出返却時の蔵書状態変更記録"));
    XlsReportOutPreView(mpID, precWindowVar.WindowL, precWindowVar.WindowT, precWindowVar.WindowW,
                        precWindowVar.WindowH);
    XlsReportRelease(mpID);
    mpID = 0;
}

void TfLocalStateLog::btFileClick() {
    // The dialog is given the rows as listed, so the file holds what the screen shows, including
    // single deletions made since the search.
    if (!mOpen || mRows.isEmpty()) return;
    TfLocalStateLog_FileOutput dialog(this, mRows);
    dialog.exec();
}

// ---- the file-output dialog ----

TfLocalStateLog_FileOutput::TfLocalStateLog_FileOutput(QWidget* owner, const QVector<TStateLogRow>& rows)
    : TfBaseDialog(owner), mRows(rows) {
    setObjectName(QStringLiteral("fLocalStateLog_FileOutput"));
    setWindowTitle(QStringLiteral("貸出返却時の蔵書状態変更記録ファイル出力"));
    setFixedSize(620, 400);
    cfPlacedLabel(this, nullptr, QStringLiteral("貸出返却時の蔵書状態変更記録をファイル出力します。"),
                  QRect(16, 12, 580, 24));
    auto* cond = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("出力条件"), QRect(16, 44, 588, 170));
    // The six radio buttons share one parent, where Qt would let only one of them be checked. A
    // button group for each pair makes the separator, the apostrophe and the encoding independent
    // choices.
    const auto radio = [](QWidget* parent, const char* name, const QString& text, int y, QButtonGroup* group) {
        auto* r = cfPlacedRadio(parent, name, text, QRect(16, y, 560, 24));
        group->addButton(r);
        return r;
    };
    auto* sep = new QButtonGroup(this);
    rbtTabSelect = radio(cond, "rbtTabSelect", QStringLiteral("タブ区切り"), 22, sep);
    rbtCommaSelect = radio(cond, "rbtCommaSelect", QStringLiteral("カンマ区切り"), 44, sep);
    auto* quote = new QButtonGroup(this);
    rbtAddQuote = radio(cond, "rbtAddQuote", QStringLiteral("「利用者番号」「蔵書番号」の前に’を付ける"), 74, quote);
    rbtNonQuote = radio(cond, "rbtNonQuote", QStringLiteral("’を付けない"), 96, quote);
    auto* code = new QButtonGroup(this);
    rbtUtf8 = radio(cond, "rbtUtf8", QStringLiteral("UTF8 (UNIコード) で出力"), 118, code);
    rbtSjis = radio(cond, "rbtSjis", QStringLiteral("SJIS で出力"), 140, code);
    // Only the encoding gets its default here; the separator and the apostrophe get theirs in
    // FormCreate.
    rbtSjis->setChecked(true);
    auto* name = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("出力ファイル名"), QRect(16, 222, 588, 90));
    lblOutputFileName = cfPlacedLabel(name, "lblOutputFileName", QString(), QRect(12, 24, 564, 24));
    lblOutputFileName->setWordWrap(true);
    lblOutputFileName->setGeometry(12, 22, 564, 60);
    connect(cfPlacedButton(this, "btn_OutputFile", QStringLiteral("ファイル出力"), QRect(330, 330, 140, 44)),
            &QPushButton::clicked, this, &TfLocalStateLog_FileOutput::btn_OutputFileClick);
    connect(cfPlacedButton(this, "SpeedButton1", QStringLiteral("戻る"), QRect(480, 330, 124, 44)),
            &QPushButton::clicked, this, [this] { done(0); });
    // One connection is enough: the two separators exclude each other, so switching either way
    // toggles this button. The name has to follow because its ending depends on the separator.
    connect(rbtCommaSelect, &QRadioButton::toggled, this, [this] { makeFileName(); });
}

// The time in the name is that of the last call, not of the writing, so it can be earlier than the
// processing time on the file's first line.
void TfLocalStateLog_FileOutput::makeFileName() {
    mFileName = cfStateLogFileName(rbtTabSelect->isChecked(), QDateTime::currentDateTime());
    lblOutputFileName->setText(mFileName);
}

// The base form writes the opening and closing rows of the operation log.
void TfLocalStateLog_FileOutput::FormCreate() {
    TfBaseForm::FormCreate();
    try {
        rbtCommaSelect->setChecked(true);
        rbtNonQuote->setChecked(true);
        // Checking the comma button makes a name through its toggled signal only if its state
        // changes; this call makes sure there is one in any case.
        makeFileName();
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
}

// Writes to the name on display and does not make a new one. After a failure the dialog stays open
// with its choices, so the output can be tried again; after success it closes with 1, while the
// back button closes it with 0.
void TfLocalStateLog_FileOutput::btn_OutputFileClick() {
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("出力準備中"), false);
    try {
        TStateLogFileOpt opt;
        opt.tab = rbtTabSelect->isChecked();
        opt.apostrophe = rbtAddQuote->isChecked();
        // The last argument chooses UTF-8; with false the file is meant for the SJIS choice.
        cpWriteTextLines(mFileName, cfStateLogFileLines(mRows, opt, QDateTime::currentDateTime()),
                         rbtUtf8->isChecked());
    } catch (const std::exception& e) {
        wait.pEnd();
        cpErrorBox(this, e);
        return;
    }
    wait.pEnd();
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
             QStringLiteral("蔵書状態変更記録ファイル出力"));
    done(1);
}

}  // namespace bokla
