/*
 * Lists the library's loans by condition and deletes them, or takes back a return, from a grid.
 * Free functions do the database work: menteWhere and bindMente turn a TRentalMenteCond into SQL
 * for both the list and the bulk deletion, and each write runs in a transaction of its own. The
 * screen reads its fields into a condition, keeps it in mCond at a successful read, loads mRows
 * with it and draws the grid from mRows. Later rereads and the bulk deletions use mCond, not the
 * fields, so they follow the last extraction. FormCreate must read the protection level and the
 * name permission before it hides columns, and the list starts out empty.
 */
#include "admin/RentalDataMente.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "foundation/Func2.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Logs.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ReportFrame.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// One format for parsing the date fields and for the dates in the log text.
const QString kDay = QStringLiteral("yyyy/MM/dd");

// The condition on the loan `re`; grade and class are those of the user of the copy's library.
QString menteWhere(const TRentalMenteCond& c) {
    // The text opens with "where" and always holds the library test, so callers can append further
    // "and" lines. The caller's statement has to name the rental table re.
    QString w = QStringLiteral(" where re.lib_id = :lib\n");
    if (!c.gradeId.isEmpty() || !c.classId.isEmpty()) {
        // Exists keeps the joined tables out of the outer statement, so the same text fits a
        // select and a delete. It goes through book_local: once a grade or class is given, a loan
        // whose copy has no row there no longer matches, though it does without them.
        w += QStringLiteral(
            "   and exists (select 1 from book_local bl join m_user u on u.lib_id = bl.lib_id and u.id = re.user_id\n"
            "                where bl.lib_id = re.lib_id and bl.accn = re.accn\n");
        if (!c.gradeId.isEmpty()) w += QStringLiteral("                  and u.grade_id = :grade\n");
        if (!c.classId.isEmpty()) w += QStringLiteral("                  and u.class_id = :class\n");
        w += QStringLiteral("               )\n");
    }
    if (c.rentalFrom.isValid()) w += QStringLiteral("   and re.rental_date >= :rental_from\n");
    if (c.rentalTo.isValid()) w += QStringLiteral("   and re.rental_date <= :rental_to\n");
    // A loan still out has a null return_date, which fails either comparison. With a return date
    // given, the extraction therefore holds returned loans only, and a bulk deletion of loans
    // still out finds nothing.
    if (c.returnFrom.isValid()) w += QStringLiteral("   and re.return_date >= :return_from\n");
    if (c.returnTo.isValid()) w += QStringLiteral("   and re.return_date <= :return_to\n");
    return w;
}

// Each value is bound under the same test that put its placeholder into menteWhere. A new
// condition has to go into both functions, and into text() if the log is to show it.
void bindMente(db::Query& q, const TRentalMenteCond& c) {
    q.bind(QStringLiteral("lib"), pstrLibCode);
    if (!c.gradeId.isEmpty()) q.bind(QStringLiteral("grade"), c.gradeId);
    if (!c.classId.isEmpty()) q.bind(QStringLiteral("class"), c.classId);
    if (c.rentalFrom.isValid()) q.bind(QStringLiteral("rental_from"), c.rentalFrom);
    if (c.rentalTo.isValid()) q.bind(QStringLiteral("rental_to"), c.rentalTo);
    if (c.returnFrom.isValid()) q.bind(QStringLiteral("return_from"), c.returnFrom);
    if (c.returnTo.isValid()) q.bind(QStringLiteral("return_to"), c.returnTo);
}

}  // namespace

// Wording for the log, never run as SQL. It names u.grade_id and u.class_id directly, while the
// executed statement reaches the user through a subquery.
QString TRentalMenteCond::text() const {
    QString t = QStringLiteral(" re.lib_id = ") + cfAddQuote(pstrLibCode) + QStringLiteral(" \n");
    if (!gradeId.isEmpty()) t += QStringLiteral(" AND u.grade_id = ") + cfAddQuote(gradeId) + QLatin1Char('\n');
    if (!classId.isEmpty()) t += QStringLiteral(" AND u.class_id = ") + cfAddQuote(classId) + QLatin1Char('\n');
    // Adds one line for a bound that is set and nothing for a null date, in step with menteWhere.
    const auto date = [&](const QDate& d, const char* column, const char* op) {
        if (d.isValid())
            t += QStringLiteral(" AND TO_CHAR(re.%1, 'yyyy/mm/dd') %2 ").arg(QLatin1String(column), QLatin1String(op)) +
                 cfAddQuote(d.toString(kDay)) + QLatin1Char('\n');
    };
    date(rentalFrom, "rental_date", ">=");
    date(rentalTo, "rental_date", "<=");
    date(returnFrom, "return_date", ">=");
    date(returnTo, "return_date", "<=");
    return t;
}

QVector<TRentalMenteRow> cfRentalMenteRows(const TRentalMenteCond& cond, int privLevel, bool withNames) {
    QueryPtr q = cfMkQuery();
    q->addLine(QStringLiteral("select re.id, re.accn, re.user_id,"));
    // A subquery with limit 1 yields one title at most, so a loan can't be multiplied by its
    // books. A copy without a catalogue row leaves the title null and the loan still listed.
    q->addLine(QStringLiteral("       (select b.title1 from book_local bl join book b on b.book_id = bl.book_id"));
    q->addLine(QStringLiteral("         where bl.lib_id = re.lib_id and bl.accn = re.accn limit 1) as title,"));
    q->addLine(QStringLiteral("       mu.user_name, g.grade_name, c.class_name, mu.attend_no,"));
    q->addLine(QStringLiteral("       to_char(re.rental_date, 'YYYY/MM/DD') as rental_day, re.rental_time,"));
    q->addLine(QStringLiteral("       to_char(re.term_date, 'YYYY/MM/DD') as term_day,"));
    q->addLine(QStringLiteral("       to_char(re.return_date, 'YYYY/MM/DD') as return_day, re.return_time"));
    q->addLine(QStringLiteral("  from rental re"));
    // Left joins keep a loan in the list when its user, grade or class is no longer registered; it
    // must stay visible here to be deleted.
    q->addLine(QStringLiteral("  left join m_user mu on mu.lib_id = re.lib_id and mu.id = re.user_id"));
    q->addLine(QStringLiteral("  left join m_grade g on g.lib_id = mu.lib_id and g.id = mu.grade_id"));
    q->addLine(QStringLiteral("  left join m_class c on c.lib_id = mu.lib_id and c.id = mu.class_id"));
    q->addLine(menteWhere(cond));
    // Above level 0 the loans of one day are sorted by accn, so their order gives no hint of the
    // loan times, which the grid hides from level 1 on. The id at the end settles ties, so the
    // order is the same at each reread.
    q->addLine(privLevel == 0
                   ? QStringLiteral(
                         " order by re.rental_date, re.rental_time, re.instime, re.return_date, re.return_time, re.id")
                   : QStringLiteral(" order by re.rental_date, re.accn, re.id"));
    bindMente(*q, cond);
    q->open();
    QVector<TRentalMenteRow> rows;
    for (; !q->eof(); q->next()) {
        TRentalMenteRow r;
        r.id = q->i32(QStringLiteral("id"));
        r.accn = q->str(QStringLiteral("accn"));
        r.userId = q->str(QStringLiteral("user_id"));
        r.title = q->str(QStringLiteral("title"));
        // The query reads the name in either case; without permission it is dropped here and never
        // enters the rows.
        if (withNames) r.userName = q->str(QStringLiteral("user_name"));
        r.gakunen = q->str(QStringLiteral("grade_name"));
        // The suffix is added only to a value that exists: class "1" becomes "1組" and number 12
        // becomes "12番", while a null leaves the cell blank instead of showing a lone suffix.
        if (!q->isNull(QStringLiteral("class_name")))
            r.className = q->str(QStringLiteral("class_name")) + QStringLiteral("組");
        if (!q->isNull(QStringLiteral("attend_no"))) r.ban = q->str(QStringLiteral("attend_no")) + QStringLiteral("番");
        r.rentalDate = q->str(QStringLiteral("rental_day"));
        r.rentalTime = q->str(QStringLiteral("rental_time"));
        r.termDate = q->str(QStringLiteral("term_day"));
        // TRentalMenteRow::returned() goes by this text alone, so it must stay empty for a loan
        // still out.
        r.returnDate = q->str(QStringLiteral("return_day"));
        r.returnTime = q->str(QStringLiteral("return_time"));
        rows << r;
    }
    return rows;
}

bool cfDeleteRentalRow(QObject* sender, int id) {
    db::Transaction t(cfMainConnection());
    QueryPtr q = cfMkUpdQuery();
    q->setSql(QStringLiteral("delete from rental where lib_id = :lib and id = :id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), id);
    // No row is affected when the loan was already deleted, for instance on another workstation.
    // Then no log line is written and the caller gets false.
    const bool gone = q->exec() > 0;
    if (gone) cpSetOpaLog(sender, QStringLiteral("貸出一行削除実行条件(id = %1)").arg(id));
    t.commit();
    return gone;
}

TTakeBack cfTakeBackReturn(QObject* sender, int id) {
    db::Transaction t(cfMainConnection());
    // Every loan of the copy, locked: a return or a loan of the copy on another workstation
    // waits until this one is decided.
    QueryPtr q = cfMkUpdQuery();
    q->addLine(QStringLiteral("select id, return_date is not null as returned from rental"));
    q->addLine(QStringLiteral(" where lib_id = :lib"));
    // The loan's id leads to its copy, and the copy to all its loans. If the loan no longer exists
    // the subquery is null, nothing matches, and the result is Gone.
    q->addLine(QStringLiteral("   and accn = (select accn from rental where lib_id = :lib and id = :id)"));
    // Oldest first, because the loop below lets each returned loan overwrite the one before; the
    // last one kept is the latest. Another order would let an older return pass.
    q->addLine(QStringLiteral(" order by rental_date, rental_time, instime, return_date, return_time, id"));
    q->addLine(QStringLiteral("   for update"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), id);
    q->open();
    if (q->eof()) return TTakeBack::Gone;
    // With loans 5 and 8 returned and 9 still out, latestReturned ends at 8 and openLoan is true,
    // so even 8 is refused. Without loan 9, taking back 8 is accepted and 5 is refused.
    int latestReturned = 0;
    bool openLoan = false;
    for (; !q->eof(); q->next()) {
        if (q->value(QStringLiteral("returned")).toBool())
            latestReturned = q->i32(QStringLiteral("id"));
        else
            openLoan = true;
    }
    // A copy lent again since is out under a later loan: taking this return back would lend
    // it twice.
    if (latestReturned != id || openLoan) return TTakeBack::NotLatest;
    QueryPtr u = cfMkUpdQuery();
    u->setSql(QStringLiteral("update rental set return_date = null, return_time = null, updtime = now()"
                             " where lib_id = :lib and id = :id"));
    u->bind(QStringLiteral("lib"), pstrLibCode);
    u->bind(QStringLiteral("id"), id);
    // The row locks hold the loans that existed at the select, but they can't stop another
    // workstation from inserting a new one. The table's unique rule catches that case as
    // PostgreSQL error 23505; other database errors go on to the caller.
    try {
        u->exec();
    } catch (const db::DbError& e) {
        // The one-open-loan rule of the table: a loan of the copy came in meanwhile.
        if (e.sqlState() == QLatin1String("23505")) return TTakeBack::NotLatest;
        throw;
    }
    cpSetOpaLog(sender, QStringLiteral("返却一行削除実行条件(id = %1)").arg(id));
    t.commit();
    return TTakeBack::Done;
}

qint64 fDeleteExtracted(QObject* sender, const TRentalMenteCond& cond, bool returned) {
    db::Transaction t(cfMainConnection());
    QueryPtr q = cfMkUpdQuery();
    q->addLine(QStringLiteral("delete from rental re"));
    // The condition is evaluated afresh in the database, not taken from the displayed rows. A loan
    // entered or returned since the extraction is deleted too if it now fits.
    q->addLine(menteWhere(cond));
    q->addLine(returned ? QStringLiteral("   and re.return_date is not null")
                        : QStringLiteral("   and re.return_date is null"));
    bindMente(*q, cond);
    const qint64 n = q->exec();
    // Logged whatever the count, so a run that deleted nothing leaves its condition in the log as
    // well.
    cpSetOpaLog(sender, QStringLiteral("一括削除実行条件(") + cond.text() + QLatin1Char(')'));
    t.commit();
    return n;
}

// ---- the screen ----

TfRentalDataMente::TfRentalDataMente(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fRentalDataMente"));
    setWindowTitle(QStringLiteral("貸出データメンテナンス"));
    setFixedSize(1024, 768);
    cfAddScreenHeading(this, QStringLiteral("貸出データメンテナンス"));
    cfPlacedLabel(this, nullptr, QStringLiteral("貸出返却の履歴を削除します。"), QRect(16, 54, 600, 24));
    // Both builders must be done before FormCreate, which fills, hides and clears the widgets they
    // make.
    buildConditions();
    buildGrid();
}

void TfRentalDataMente::buildConditions() {
    auto* box = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("抽出条件"), QRect(16, 80, 992, 118));
    // Grade and class sit in a panel of their own with their captions, so pApplyPrivacy can hide
    // the whole group in one call.
    pnlGradeClass = cfPlaced<QWidget>(box, nullptr, QRect(8, 20, 470, 34));
    cfPlacedLabel(pnlGradeClass, nullptr, QStringLiteral("学　年"), QRect(4, 4, 50, 24));
    cmbGakunen = cfPlaced<QComboBox>(pnlGradeClass, "cmbGakunen", QRect(58, 2, 150, 28));
    cfPlacedLabel(pnlGradeClass, nullptr, QStringLiteral("年"), QRect(212, 4, 20, 24));
    cmbClass = cfPlaced<QComboBox>(pnlGradeClass, "cmbClass", QRect(240, 2, 150, 28));
    cfPlacedLabel(pnlGradeClass, nullptr, QStringLiteral("組"), QRect(394, 4, 20, 24));
    // Builds one from-to line with its calendar buttons. The field pointers come in by reference,
    // so the members are set here. The event filter on each field lets eventFilter see it lose the
    // focus.
    const auto dates = [&](const QString& caption, int y, QLineEdit*& from, const char* fromName, const char* fromCal,
                           QLineEdit*& to, const char* toName, const char* toCal) {
        cfPlacedLabel(box, nullptr, caption, QRect(12, y + 2, 60, 24));
        from = cfDateField(box, fromName, QRect(76, y, 110, 26));
        from->installEventFilter(this);
        cfCalendarButton(box, fromCal, from, QRect(188, y, 26, 26));
        cfPlacedLabel(box, nullptr, QStringLiteral("～"), QRect(222, y + 2, 20, 24));
        to = cfDateField(box, toName, QRect(246, y, 110, 26));
        to->installEventFilter(this);
        cfCalendarButton(box, toCal, to, QRect(358, y, 26, 26));
    };
    dates(QStringLiteral("貸出日"), 58, edtRentalDateFrom, "edtRentalDateFrom", "btnCalendar1", edtRentalDateTo,
          "edtRentalDateTo", "btnCalendar2");
    dates(QStringLiteral("返却日"), 86, edtReturnDateFrom, "edtReturnDateFrom", "btnCalendar3", edtReturnDateTo,
          "edtReturnDateTo", "btnCalendar4");
    auto* note =
        cfPlacedLabel(box, nullptr, QStringLiteral("貸出期間を入力し、「抽出」を押すと貸出一覧が表示されます。"),
                      QRect(420, 60, 420, 24));
    note->setWordWrap(true);
    btnFind = cfPlacedButton(box, "btnFind", QStringLiteral("抽出"), QRect(850, 22, 130, 40));
    btnClear = cfPlacedButton(box, "btnClear", QStringLiteral("抽出解除"), QRect(850, 68, 130, 40));
    connect(btnFind, &QPushButton::clicked, this, &TfRentalDataMente::btnFindClick);
    connect(btnClear, &QPushButton::clicked, this, &TfRentalDataMente::btnClearClick);
}

void TfRentalDataMente::buildGrid() {
    auto* help = cfPlacedLabel(
        this, nullptr,
        QStringLiteral("貸出欄の「削除」を押すと貸出履歴が消えます。返却欄の「削除」を押すと貸出中に戻ります"
                       "(既に次の貸出がある本は返却欄の削除は押せません)。"),
        QRect(16, 202, 992, 24));
    help->setWordWrap(true);
    // The sixteen headings stand in the order of the enum's column numbers and of the value list
    // in pShowRows; a column moved here must move in both. Columns 1 and 2 carry the library code
    // and the loan id and are hidden.
    dbgRLRentalList = cfStripedGrid(
        this, "dbgRLRentalList",
        {QStringLiteral("貸出"), QString(), QString(), QStringLiteral("書名"), QStringLiteral("蔵書番号"),
         QStringLiteral("利用者番号"), QStringLiteral("利用者名"), QStringLiteral("学年"), QStringLiteral("組"),
         QStringLiteral("番号"), QStringLiteral("貸出日"), QStringLiteral("時刻"), QStringLiteral("返却予定日"),
         QStringLiteral("返却"), QStringLiteral("返却日"), QStringLiteral("時刻")},
        QRect(16, 230, 992, 440));
    dbgRLRentalList->setColumnHidden(1, true);
    dbgRLRentalList->setColumnHidden(2, true);
    // The zeros belong to the two hidden columns and are skipped below.
    const int widths[] = {44, 0, 0, 200, 86, 86, 110, 60, 50, 50, 84, 50, 84, 44, 84, 50};
    for (int c = 0; c < 16; ++c)
        if (widths[c]) dbgRLRentalList->setColumnWidth(c, widths[c]);
    connect(dbgRLRentalList, &QTableWidget::cellClicked, this, [this](int r, int c) { gridCellClick(r, c); });
    (new TGridNavigator(dbgRLRentalList, this, "MoveNavi"))->setGeometry(16, 680, 200, 32);
    auto* count = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("　レコード"), QRect(230, 676, 140, 44));
    lblRecordCount = cfPlacedLabel(count, "lblRecordCount", QString(), QRect(10, 16, 120, 24));
    lblRecordCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    btnRentalDel =
        cfPlacedButton(this, "btnRentalDel", QStringLiteral("抽出した貸出中を一括削除"), QRect(400, 676, 250, 36));
    cfPlacedLabel(this, nullptr, QStringLiteral("貸出中のみをすべて削除します。"), QRect(400, 714, 250, 24));
    btnAllDel = cfPlacedButton(this, "btnAllDel", QStringLiteral("抽出した返却を一括削除"), QRect(670, 676, 250, 36));
    cfPlacedLabel(this, nullptr, QStringLiteral("返却済のみをすべて削除します。"), QRect(670, 714, 250, 24));
    // The flag is fDeleteExtracted's returned: false deletes the loans still out, true the
    // returned ones.
    connect(btnRentalDel, &QPushButton::clicked, this, [this] { btnDeleteClick(false); });
    connect(btnAllDel, &QPushButton::clicked, this, [this] { btnDeleteClick(true); });
}

void TfRentalDataMente::FormCreate() {
    TfBaseForm::FormCreate();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("貸出データメンテナンス"));
    try {
        // The level decides which columns are hidden, whether grade and class can be used as
        // conditions, and how the list is sorted.
        mintPrivLevel = cfGetSqlValue(QStringLiteral("m_library_yobi"),
                                      QStringLiteral("select smallint_3 from m_library_yobi where id = :lib"),
                                      {{QStringLiteral("lib"), pstrLibCode}})
                            .toInt();
        mblnPrivChk = TfReportFrame::cfPrivChk();
        cpSetComboMasterNoBlank(cmbGakunen, QStringLiteral("m_grade"), QStringLiteral("grade_name"),
                                QStringLiteral("未指定"));
        cpSetComboMasterNoBlank(cmbClass, QStringLiteral("m_class"), QStringLiteral("class_name"),
                                QStringLiteral("未指定"));
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    // The order counts: the columns are hidden by the level and permission just read, and the
    // combo boxes are reset after being filled. The last call only shows an empty list; loans are
    // read when the operator asks for them.
    pApplyPrivacy();
    pResetConditions();
    pExtract(true);
}

void TfRentalDataMente::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("システム管理メニュー"));
}

void TfRentalDataMente::pApplyPrivacy() {
    QList<int> hidden;
    // The thresholds add up: levels 1 and 2 hide these five columns, and level 3 and above hide
    // grade and class as well.
    if (mintPrivLevel >= 1) hidden << colUserId << colUserName << colBan << colRentalTime << colReturnTime;
    if (mintPrivLevel >= 3) {
        hidden << colGakunen << colClass;
        pnlGradeClass->hide();
    }
    // The names are shown only to an operator who may see them.
    if (!mblnPrivChk && !hidden.contains(colUserName)) hidden << colUserName;
    int extra = 0;
    for (int c : hidden) {
        // A column already hidden is passed over, so its width is not counted. The width has to be
        // read before hiding, since Qt reports 0 for a hidden column.
        if (dbgRLRentalList->isColumnHidden(c)) continue;
        extra += dbgRLRentalList->columnWidth(c);
        dbgRLRentalList->setColumnHidden(c, true);
    }
    // The title takes up the freed space, so the grid keeps its overall width. With the widths
    // from buildGrid, level 1 frees 86 + 110 + 50 + 50 + 50 = 346 and the title grows from 200 to
    // 546; level 3 frees 110 more, giving 656.
    dbgRLRentalList->setColumnWidth(colTitle, dbgRLRentalList->columnWidth(colTitle) + extra);
}

// Clears the fields only. mCond keeps the last extraction's condition until the next one replaces
// it.
void TfRentalDataMente::pResetConditions() {
    cmbGakunen->setCurrentIndex(0);
    cmbClass->setCurrentIndex(0);
    for (QLineEdit* f : {edtRentalDateFrom, edtRentalDateTo, edtReturnDateFrom, edtReturnDateTo}) f->clear();
}

bool TfRentalDataMente::fReadConditions(TRentalMenteCond& cond) {
    const auto day = [](QLineEdit* f) { return QDate::fromString(cfDateFieldText(f), kDay); };
    // A blank field is accepted as no bound. The first field with a text that is no date is
    // emptied and given the focus, and false is returned before cond has been touched.
    for (QLineEdit* f : {edtRentalDateFrom, edtRentalDateTo, edtReturnDateFrom, edtReturnDateTo}) {
        if (!cfDateFieldText(f).isEmpty() && !day(f).isValid()) {
            f->clear();
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
            f->setFocus();
            return false;
        }
    }
    // From level 3 the combo boxes are hidden, so their contents are ignored and the condition
    // stays free of grade and class.
    cond.gradeId = mintPrivLevel >= 3 ? QString() : cfGetMasterComboId(cmbGakunen);
    cond.classId = mintPrivLevel >= 3 ? QString() : cfGetMasterComboId(cmbClass);
    cond.rentalFrom = day(edtRentalDateFrom);
    cond.rentalTo = day(edtRentalDateTo);
    cond.returnFrom = day(edtReturnDateFrom);
    cond.returnTo = day(edtReturnDateTo);
    return true;
}

// With empty set, the list is cleared without a query; otherwise the loans are read again by
// mCond. As mRows is cleared first, a failed query leaves an empty list and not the previous one.
void TfRentalDataMente::pExtract(bool empty) {
    mRows.clear();
    if (!empty) {
        try {
            mRows = cfRentalMenteRows(mCond, mintPrivLevel, mblnPrivChk);
        } catch (const std::exception& e) {
            cpErrorBox(this, e);
        }
    }
    pShowRows();
    // Goes to the last row, the most recent loan date in the sort order. The title column is used
    // because column 0 is a button and columns 1 and 2 are hidden.
    if (!mRows.isEmpty()) dbgRLRentalList->setCurrentCell(int(mRows.size()) - 1, colTitle);
}

void TfRentalDataMente::pShowRows(int keepId) {
    // Grid row r shows mRows[r], and gridCellClick relies on that match. Whoever changes mRows has
    // to call this method afterwards.
    dbgRLRentalList->setRowCount(int(mRows.size()));
    int keepRow = -1;
    for (int r = 0; r < mRows.size(); ++r) {
        const TRentalMenteRow& x = mRows[r];
        if (x.id == keepId) keepRow = r;
        // One value per column, in column order. The blanks at positions 0 and 13 are replaced by
        // the button cells after the loop.
        const QStringList v{QString(),  pstrLibCode, QString::number(x.id), x.title,     x.accn,       x.userId,
                            x.userName, x.gakunen,   x.className,           x.ban,       x.rentalDate, x.rentalTime,
                            x.termDate, QString(),   x.returnDate,          x.returnTime};
        for (int c = 0; c < v.size(); ++c) {
            // The table takes ownership of the item and deletes the one it replaces.
            auto* item = new QTableWidgetItem(v[c]);
            if (c == colBan) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            dbgRLRentalList->setItem(r, c, item);
        }
        dbgRLRentalList->setItem(r, colDelete, cfGridButtonItem(QStringLiteral("削除")));
        // A loan still out gets a cell without caption; gridCellClick also checks returned(), so a
        // click there does nothing.
        dbgRLRentalList->setItem(r, colReturn, cfGridButtonItem(x.returned() ? QStringLiteral("削除") : QString()));
    }
    lblRecordCount->setText(QString::number(mRows.size()));
    btnRentalDel->setEnabled(!mRows.isEmpty());
    btnAllDel->setEnabled(!mRows.isEmpty());
    // keepRow is still -1 when the loan sought is not in the list, and the current cell is then
    // left alone.
    if (keepRow >= 0) dbgRLRentalList->setCurrentCell(keepRow, colTitle);
}

void TfRentalDataMente::btnFindClick() {
    // Read into a local condition first: if a date is refused, mCond still describes the rows on
    // display.
    TRentalMenteCond cond;
    if (!fReadConditions(cond)) return;
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("抽出中"), false);
    mCond = cond;
    pExtract(false);
    wait.pEnd();
}

void TfRentalDataMente::btnClearClick() {
    pResetConditions();
    pExtract(true);
}

void TfRentalDataMente::gridCellClick(int row, int col) {
    if (row < 0 || row >= mRows.size()) return;
    // A copy, not a reference: mRows is shortened or replaced below, and the id is needed again
    // after an error.
    const TRentalMenteRow x = mRows[row];
    try {
        if (col == colDelete) {
            dbgRLRentalList->setCurrentCell(row, colTitle);
            if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtConfirmation, mbYesNo,
                         QStringLiteral("No")) != mrYes)
                return;
            // The result is not examined. If the loan was already gone, its row is stale and
            // leaves the list just the same.
            cfDeleteRentalRow(this, x.id);
            mRows.remove(row);
            pShowRows();
        } else if (col == colReturn && x.returned()) {
            const QString notLatest = QStringLiteral("最新の返却データではないため、削除できません。");
            // Asked only of the copy's latest return; the write checks again under its locks.
            if (cfMsgBox2(this, QStringLiteral("返却を削除してもよろしいですか？"), QString(), QString(),
                          mtConfirmation, mbYesNo, QStringLiteral("No")) != mrYes)
                return;
            // NotLatest and Gone share one message, and the list stays as it was.
            if (cfTakeBackReturn(this, x.id) != TTakeBack::Done) {
                cfMsgBox2(this, notLatest, QString(), QString(), mtInformation, mbOK, QStringLiteral("OK"));
                return;
            }
            // Read again because the loan may no longer fit: with a return date among the
            // conditions it drops out now that it has none, and pShowRows then finds no row to
            // select.
            mRows = cfRentalMenteRows(mCond, mintPrivLevel, mblnPrivChk);
            pShowRows(x.id);
        }
    } catch (const std::exception& e) {
        // After an error the rows on display may not match the database, so they are read again.
        // If that fails too, the list is emptied, which also disables the bulk buttons.
        cpErrorBox(this, e);
        try {
            mRows = cfRentalMenteRows(mCond, mintPrivLevel, mblnPrivChk);
        } catch (const std::exception&) {
            mRows.clear();
        }
        pShowRows(x.id);
    }
}

void TfRentalDataMente::btnDeleteClick(bool returned) {
    // The rows serve only as a guard here. What is deleted follows mCond, so fields edited since
    // the last extraction have no effect.
    if (mRows.isEmpty()) return;
    if (cfMsgBox2(this, QStringLiteral("削除すると元に戻せません。本当に戻しますか？"), QString(), QString(), mtWarning,
                  mbYesNo, QStringLiteral("NO")) != mrYes)
        return;
    QPushButton* pressed = returned ? btnAllDel : btnRentalDel;
    TfWaitMes wait(this);
    wait.pStart(this, pressed->text() + QStringLiteral("中"), false);
    try {
        fDeleteExtracted(this, mCond, returned);
    } catch (const std::exception& e) {
        // The wait window is ended before the error box opens; the list is then read again to show
        // what the database holds.
        wait.pEnd();
        cpErrorBox(this, e);
        pExtract(false);
        return;
    }
    // The loans of the other kind remain: after deleting those still out, the returned ones of the
    // same condition are listed.
    pExtract(false);
    wait.pEnd();
}

bool TfRentalDataMente::eventFilter(QObject* o, QEvent* e) {
    // A date field left with a text that is no date is emptied.
    if (e->type() == QEvent::FocusOut) {
        if (auto* f = qobject_cast<QLineEdit*>(o)) {
            // A blank field is left alone. The clearing is silent, unlike fReadConditions, which
            // tests the fields again and shows a message.
            const QString t = cfDateFieldText(f);
            if (!t.isEmpty() && !QDate::fromString(t, kDay).isValid()) f->clear();
        }
    }
    // The event is passed on, not consumed, so the field still does its own focus handling.
    return TfBaseForm::eventFilter(o, e);
}

}  // namespace bokla
