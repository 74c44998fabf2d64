/*
 * Finds copies of the current library whose accession number begins or ends with a blank or an
 * underscore, offers to repair the blanks, and lists what remains so that it can be renumbered or
 * deleted. The count, the question and the repair come before the list is read, so the list shows
 * the repaired state. A click on a listed copy renumbers it, deletes it, or opens a second window
 * with the copies whose numbers contain the same core. Clicks find their copy by row index in
 * mRows, so the grid and mRows have to be refreshed together.
 */
#include "admin/LocalMente.h"

#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>

#include "catalogue/BookAccn_Cng.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// The eight repairs in their order: which numbers qualify, and their new number. A number is
// changed only where the new one is free in the library as it stands before the repair.
struct TRepairRule {
    // Both members are SQL fragments over the alias bl and are pasted into the statement as text,
    // so they must stay constants and never carry entered values.
    const char* qualifies;
    const char* newAccn;
};
// Each rule runs once, in this order, and sees what the earlier ones changed. With "123" free,
// "123 " becomes "123" by the first rule; with "123" taken, the first rule passes it over and the
// fifth makes it "123_". A number that is a single blank would be left empty by the removing
// rules, which ruleSql refuses, so the fifth makes it "_".
const TRepairRule kRepairs[] = {
    {"right(bl.accn, 1) = ' '", "left(bl.accn, -1)"},        {"right(bl.accn, 1) = '　'", "left(bl.accn, -1)"},
    {"left(bl.accn, 1) = ' '", "substr(bl.accn, 2)"},        {"left(bl.accn, 1) = '　'", "substr(bl.accn, 2)"},
    {"right(bl.accn, 1) = ' '", "left(bl.accn, -1) || '_'"}, {"right(bl.accn, 1) = '　'", "left(bl.accn, -1) || '_'"},
    {"left(bl.accn, 1) = ' '", "'_' || substr(bl.accn, 2)"}, {"left(bl.accn, 1) = '　'", "'_' || substr(bl.accn, 2)"},
};

// Copies borrowed from another school are never touched.
const char kCandidate[] = "bl.lib_id = :lib and coalesce(bl.ill_flg, 0) <> 2";

// Builds one PostgreSQL statement that renames a rule's copies together with the rows naming them.
// Its parts all see the tables as they were when the statement began, so the updates share the
// same old and new numbers whatever order they run in. Two different old numbers cannot get the
// same new one within a rule, because the rule removes or replaces the same character at the same
// end.
QString ruleSql(const TRepairRule& r) {
    const QString n = QString::fromUtf8(r.newAccn);
    QString s;
    s += QStringLiteral("with m as (select bl.accn as old_accn, %1 as new_accn from book_local bl\n").arg(n);
    s += QStringLiteral("            where %1 and %2 and %3 <> ''\n")
             .arg(QLatin1String(kCandidate), QString::fromUtf8(r.qualifies), n);
    // The test for a free number has no ill_flg condition, so a number held by a borrowed copy
    // counts as taken too.
    s += QStringLiteral(
             "              and not exists (select 1 from book_local x where x.lib_id = :lib and x.accn = %1)),\n")
             .arg(n);
    // The rows that name the copy follow it.
    s += QStringLiteral(
        "     l as (update book_list t set accn = m.new_accn from m where t.lib_id = :lib and t.accn = m.old_accn),\n");
    s += QStringLiteral(
        "     r as (update rental t set accn = m.new_accn from m where t.lib_id = :lib and t.accn = m.old_accn),\n");
    s += QStringLiteral(
        "     v as (update reserve t set put_accn = m.new_accn from m where t.lib_id = :lib and t.put_accn = m.old_accn)\n");
    s += QStringLiteral(
        "update book_local t set accn = m.new_accn from m where t.lib_id = :lib and t.accn = m.old_accn\n");
    // Only the main update returns rows, one for each renamed copy; the changed loans,
    // reservations and book-list rows are not reported.
    s += QStringLiteral("returning m.old_accn, m.new_accn");
    return s;
}

// Expects an opened query that stands on its first row, as eof is tested before the first next.
// The names read here must match the column aliases in listQuery.
QVector<TLocalMenteRow> readRows(db::Query& q) {
    QVector<TLocalMenteRow> rows;
    for (; !q.eof(); q.next()) {
        TLocalMenteRow r;
        r.accn = q.str(QStringLiteral("accn"));
        r.isbn = q.str(QStringLiteral("isbn"));
        r.title1 = q.str(QStringLiteral("title1"));
        r.subTitle = q.str(QStringLiteral("sub_title"));
        r.writerlist = q.str(QStringLiteral("writerlist"));
        r.publica = q.str(QStringLiteral("publica"));
        r.pubyear = q.str(QStringLiteral("pubyear"));
        rows << r;
    }
    return rows;
}

// Returns the query prepared but not opened: the library is bound here, and the caller binds what
// its own condition needs and then opens it. The condition goes into the SQL as text, so entered
// values belong in bound parameters. The left join keeps copies that have no book row; their book
// columns are null.
QueryPtr listQuery(const QString& condition) {
    QueryPtr q = cfMkQuery();
    q->addLine(
        QStringLiteral("select bl.accn, coalesce(nullif(b.isbn, ''), b.isbn13) as isbn, b.title1, b.sub_title,"));
    q->addLine(QStringLiteral("       b.writerlist, b.publica, b.pubyear"));
    q->addLine(QStringLiteral("  from book_local bl left join book b on b.book_id = bl.book_id"));
    q->addLine(QStringLiteral(" where bl.lib_id = :lib and ") + condition);
    q->addLine(QStringLiteral(" order by bl.accn"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    return q;
}

// Wider than the test in cfAccnRepairCount, as it also takes "_". A number the repair turned into
// "123_" therefore still appears in the list.
const char kProblem[] = "(left(bl.accn, 1) in (' ', '　', '_') or right(bl.accn, 1) in (' ', '　', '_'))";

QStringList headers() {
    // The two button columns are named, so a librarian (and the manual) can tell them apart.
    return {QStringLiteral("No"),     QStringLiteral("蔵書番号"), QStringLiteral("引継"),   QStringLiteral("削除"),
            QStringLiteral("ISBN"),   QStringLiteral("書名"),     QStringLiteral("副書名"), QStringLiteral("著者名"),
            QStringLiteral("出版社"), QStringLiteral("出版年")};
}

// The button columns are hidden, not left out, so the column numbers are the same in both windows
// and one routine can fill either grid. The widths follow the order of headers().
QTableWidget* menteGrid(QWidget* parent, bool withButtons, QRect place) {
    QTableWidget* g = cfStripedGrid(parent, "DBGrid2", headers(), place);
    g->setColumnHidden(TfLocalMente::colHikitugi, !withButtons);
    g->setColumnHidden(TfLocalMente::colDelete, !withButtons);
    const int widths[] = {44, 120, 50, 50, 110, 220, 140, 140, 120, 70};
    for (int c = 0; c < 10; ++c) g->setColumnWidth(c, widths[c]);
    return g;
}

QLabel* countBox(QWidget* parent, QRect place) {
    auto* box = cfPlaced<QGroupBox>(parent, nullptr, QStringLiteral("　レコード"), place);
    QLabel* l = cfPlacedLabel(box, "lblRecordCount", QString(), QRect(10, 16, place.width() - 20, 24));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

}  // namespace

// Looks only for a blank at an end, not at whether a new number is free. "123 " is therefore
// counted even when "123" and "123_" are both taken and the rules would leave it alone.
int cfAccnRepairCount() {
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select count(*) as n from book_local bl where ") + QLatin1String(kCandidate) +
              QStringLiteral(" and (left(bl.accn, 1) in (' ', '　') or right(bl.accn, 1) in (' ', '　'))"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    return q->i32(QStringLiteral("n"));
}

// A number changed by two rules appears twice in the result and in the log. With two leading
// blanks before "A" and the shorter number free, the third rule removes one blank and the seventh
// turns the other into "_", giving "_A".
QVector<TAccnRepair> cfRepairAccns(QObject* sender) {
    db::Transaction t(cfMainConnection());
    // One repair at a time per library: the numbers it finds free stay free until it ends.
    QueryPtr lock = cfMkUpdQuery();
    // This lock lasts until the transaction ends, so it must be taken inside the transaction and
    // before the first rule looks for free numbers.
    lock->setSql(QStringLiteral("select pg_advisory_xact_lock(hashtext('accn_repair:' || :lib))"));
    lock->bind(QStringLiteral("lib"), pstrLibCode);
    lock->open();
    QVector<TAccnRepair> done;
    for (const TRepairRule& r : kRepairs) {
        QueryPtr q = cfMkUpdQuery();
        q->setSql(ruleSql(r));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->open();
        for (; !q->eof(); q->next())
            done.push_back({q->str(QStringLiteral("old_accn")), q->str(QStringLiteral("new_accn"))});
    }
    QStringList log;
    for (const TAccnRepair& d : done) log << QStringLiteral("蔵書番号修正(「%1」→「%2」)").arg(d.oldAccn, d.newAccn);
    // The log is written before the commit, which is reached only if no rule and no log call has
    // thrown.
    cpSetOpaLogs(sender, log);
    t.commit();
    return done;
}

// A null ill_flg is read as 0, so such copies are listed; without the coalesce the comparison
// would give null and drop them.
QVector<TLocalMenteRow> cfProblemAccns() {
    QueryPtr q = listQuery(QStringLiteral("coalesce(bl.ill_flg, 0) <> 2 and ") + QString::fromUtf8(kProblem));
    q->open();
    return readRows(*q);
}

// The core is what remains after blanks of both widths and underscores are stripped from both
// ends: "_A12 " gives "A12", which finds "A12" and also "BA123". An empty core, from a number made
// of marks alone, is found at position 1 of any number. Borrowed copies are included here, unlike
// in cfProblemAccns.
QVector<TLocalMenteRow> cfRelatedAccns(const QString& accn) {
    QueryPtr q = listQuery(QStringLiteral("position(btrim(cast(:problem as text), ' 　_') in bl.accn) > 0"));
    q->bind(QStringLiteral("problem"), accn);
    q->open();
    return readRows(*q);
}

// Both deletes must succeed before the commit, so a copy does not vanish while its book-list
// entries stay. A number that matches no row is not an error.
void cpDeleteLocal(const QString& accn) {
    db::Transaction t(cfMainConnection());
    for (const char* sql : {"delete from book_list where lib_id = :lib and accn = :accn",
                            "delete from book_local where lib_id = :lib and accn = :accn"}) {
        QueryPtr q = cfMkUpdQuery();
        q->setSql(QLatin1String(sql));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("accn"), accn);
        q->exec();
    }
    t.commit();
}

// The values in v must keep the order of headers(). The two empty texts hold the places of the
// button columns, and with buttons they are replaced by button items; the table deletes the item
// it replaces.
void cpShowLocalMenteRows(QTableWidget* grid, const QVector<TLocalMenteRow>& rows, bool withButtons) {
    grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const TLocalMenteRow& x = rows[r];
        const QStringList v{QString::number(r + 1), x.accn,    QString(), QString(), x.isbn, x.title1, x.subTitle,
                            x.writerlist,           x.publica, x.pubyear};
        for (int c = 0; c < v.size(); ++c) grid->setItem(r, c, new QTableWidgetItem(v[c]));
        grid->item(r, TfLocalMente::colNo)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (withButtons) {
            grid->setItem(r, TfLocalMente::colHikitugi, cfGridButtonItem(QStringLiteral("引継")));
            grid->setItem(r, TfLocalMente::colDelete, cfGridButtonItem(QStringLiteral("削除")));
        }
    }
}

// ---- the screen ----

TfLocalMente::TfLocalMente(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fLocalMente"));
    setWindowTitle(QStringLiteral("蔵書番号メンテナンス"));
    setFixedSize(1024, 768);
    cfAddScreenHeading(this, QStringLiteral("蔵書番号メンテナンス"));
    cfPlacedLabel(this, nullptr, QStringLiteral("蔵書番号に記号を使っている等の不正データを検出します。"),
                  QRect(16, 56, 900, 24));
    cfPlacedLabel(
        this, nullptr,
        QStringLiteral(
            "別ソフトなどからのコンバートにより、蔵書番号に問題が発生した場合に操作します。通常使用しません。"),
        QRect(16, 80, 990, 24))
        ->setStyleSheet(QStringLiteral("color: #c00000;"));
    DBGrid2 = menteGrid(this, true, QRect(16, 116, 992, 560));
    connect(DBGrid2, &QTableWidget::cellClicked, this, [this](int r, int c) { gridCellClick(r, c); });
    (new TGridNavigator(DBGrid2, this, "MoveNavi"))->setGeometry(16, 688, 200, 32);
    lblRecordCount = countBox(this, QRect(230, 684, 140, 44));
}

void TfLocalMente::FormCreate() {
    TfBaseForm::FormCreate();
    // A failure here is shown and the screen still opens; the list is then loaded from whatever
    // the database holds. The question defaults to No.
    try {
        // The numbers are changed only when the librarian agrees: loans and reservations follow.
        const int n = cfAccnRepairCount();
        if (n > 0 && cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00681"), mtConfirmation, mbYesNo,
                              QStringLiteral("No"), QString::number(n)) == mrYes)
            cfRepairAccns(this);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    pLoad();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("蔵書番号メンテナンス"));
}

void TfLocalMente::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("システム管理メニュー"));
}

// On failure mRows is emptied before the grid is filled, so no row stays on screen that a click
// could not match to an entry.
void TfLocalMente::pLoad() {
    try {
        mRows = cfProblemAccns();
    } catch (const std::exception& e) {
        mRows.clear();
        cpErrorBox(this, e);
    }
    cpShowLocalMenteRows(DBGrid2, mRows, true);
    lblRecordCount->setText(QLocale(QLocale::English).toString(mRows.size()));
}

// The number and accession columns do nothing, the two button columns act on the copy, and the
// columns after them open the related copies.
void TfLocalMente::gridCellClick(int row, int col) {
    if (mRows.isEmpty() || row < 0 || row >= mRows.size() || col == colNo || col == colAccn) return;
    // Taken as a copy, because pLoad replaces mRows.
    const QString accn = mRows[row].accn;
    if (col == colHikitugi || col == colDelete) DBGrid2->setCurrentCell(row, colNo);
    if (col == colHikitugi) {
        TfBookAccn_Cng cng(this);
        cng.pOldAccn = accn;
        cng.exec();
        if (!cng.pNewAccn.isEmpty()) pLoad();
    } else if (col == colDelete) {
        if (cfMsgBox2(this, QStringLiteral("蔵書を削除してよろしいですか"), QString(), QString(), mtConfirmation,
                      mbYesNo, QStringLiteral("No")) != mrYes)
            return;
        try {
            cpDeleteLocal(accn);
        } catch (const std::exception& e) {
            cpErrorBox(this, e);
        }
        // Reloaded after a failed delete as well, so the grid shows what is really stored.
        pLoad();
    } else {
        TfLocalMenteDetail detail(this);
        detail.pstrAccn = accn;
        detail.exec();
    }
}

// The caller sets pstrAccn after construction and before exec, so nothing is read here;
// FormActivate does the query. Cell clicks are not connected, which makes this list view only.
TfLocalMenteDetail::TfLocalMenteDetail(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fLocalMenteDetail"));
    setWindowTitle(QStringLiteral("関連蔵書詳細"));
    setFixedSize(1000, 600);
    // A dialog of the screen: its title and the back picture, no help of its own.
    cfPlacedLabel(this, "lblTitle", QStringLiteral("関連蔵書詳細"), QRect(16, 12, 600, 32));
    cfBackButton(this, this)->setGeometry(912, 6, 80, 44);
    DBGrid2 = menteGrid(this, false, QRect(16, 60, 968, 470));
    (new TGridNavigator(DBGrid2, this, "MoveNavi"))->setGeometry(16, 546, 200, 32);
    lblRecordCount = countBox(this, QRect(230, 540, 140, 44));
}

void TfLocalMenteDetail::FormActivate() {
    TfBaseForm::FormActivate();
    if (!pblnInitialize) return;
    // Cleared before the query, so a later activation, for instance after the error box closes,
    // does not run it again. If the query fails the grid stays empty and the count shows 0.
    pblnInitialize = false;
    QVector<TLocalMenteRow> rows;
    try {
        rows = cfRelatedAccns(pstrAccn);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    cpShowLocalMenteRows(DBGrid2, rows, false);
    lblRecordCount->setText(QLocale(QLocale::English).toString(rows.size()));
}

}  // namespace bokla
