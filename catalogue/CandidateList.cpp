/*
 * Keeps the hits of a search in a work table and shows them in a read-only grid. cpWriteCandidates
 * replaces this workstation's rows, cfReadCandidates reads them back under the same client key,
 * and cpFillCandidateGrid turns the row set into cells by calling the text function of each
 * column. cpRunCandidateSearch wraps a search with the empty-input message, the busy state and the
 * error box. TfCandidateForm holds such a grid with its navigator and leaves the filling to
 * pFirstActivate of the derived dialog.
 */
#include "catalogue/CandidateList.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QTableWidget>

#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/WaitMes.h"
#include "foundation/db/DbError.h"
#include "foundation/MsgBox.h"
#include "foundation/WorkUnit.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {
// The order must match the values array in cpWriteCandidates: the position picks both the column
// name and the array bound to it, so a column moved in one place only would store texts under the
// wrong name.
const QStringList kListColumns = {QStringLiteral("jpno"),    QStringLiteral("title1"),     QStringLiteral("sub_title"),
                                  QStringLiteral("serise"),  QStringLiteral("writerlist"), QStringLiteral("publica"),
                                  QStringLiteral("pubyear"), QStringLiteral("price")};

// A table name cannot be bound as a parameter and is joined into the SQL text, so just the two
// list tables pass; another name raises SQLSTATE 42602 (invalid name) before a statement with it
// is run.
const QString& listTable(const QString& table) {
    if (table != QLatin1String("tmp_search_marc") && table != QLatin1String("tmp_search_marc2"))
        throw db::DbError(QStringLiteral("42602"), QStringLiteral("not a candidate list: ") + table);
    return table;
}

}  // namespace

// The delete also runs for an empty list, so a search without hits leaves no rows of the one
// before.
void cpWriteCandidates(const QString& table, const QList<TCandidateRow>& rows) {
    TWorkUnit unit(*pconMain);
    cpDeleteTmp(listTable(table));
    if (!rows.isEmpty()) {
        // One statement with one array a column: a list is written while the operator waits
        // for it, and hundreds of single parameters cost more than the insert itself.
        std::vector<QStringList> columns(kListColumns.size());
        // Turns rows into columns: columns[c] collects field c of every row, so the arrays have
        // equal lengths and unnest pairs them again by position.
        for (const TCandidateRow& r : rows) {
            const QString values[] = {r.jpno,       r.title1,  r.sub_title, r.serise,
                                      r.writerlist, r.publica, r.pubyear,   r.price};
            for (size_t c = 0; c < columns.size(); ++c) columns[c] << values[c];
        }
        QStringList arrays;
        for (size_t c = 0; c < columns.size(); ++c) arrays << QStringLiteral(":c%1::text[]").arg(c);
        QueryPtr q = cfMkQuery(false);
        // "with ordinality" numbers the unnested rows from 1 in array order and n becomes sortno:
        // three rows get 1, 2 and 3 in the order of the given list.
        q->setSql(QStringLiteral("insert into ") + table + QStringLiteral(" (client_key, sortno, ") +
                  kListColumns.join(QStringLiteral(", ")) + QStringLiteral(") select :ck, n, ") +
                  kListColumns.join(QStringLiteral(", ")) + QStringLiteral(" from unnest(") +
                  arrays.join(QStringLiteral(", ")) + QStringLiteral(") with ordinality as u(") +
                  kListColumns.join(QStringLiteral(", ")) + QStringLiteral(", n)"));
        q->bind(QStringLiteral("ck"), cfGetClientKey());
        for (size_t c = 0; c < columns.size(); ++c)
            q->bind(QStringLiteral("c%1").arg(c), cfTextArrayLiteral(columns[c]));
        q->exec();
    }
    unit.commit();
}

db::RowSet cfReadCandidates(const QString& table) {
    QueryPtr q = cfMkQuery(false);
    q->setSql(QStringLiteral("select sortno, ") + kListColumns.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
              listTable(table) + QStringLiteral(" where client_key = :ck order by sortno"));
    q->bind(QStringLiteral("ck"), cfGetClientKey());
    q->open();
    return q->rowSet();
}

// field is captured by value because the returned column outlives this call.
TGridColumn cfFieldColumn(const QString& caption, const QString& field) {
    return {caption, [field](const db::RowSet& rows, int row) { return rows.value(row, field).toString().left(255); }};
}

TGridColumn cfFixedColumn(const QString& caption, const QString& text) {
    return {caption, [text](const db::RowSet&, int) { return text; }};
}

TGridColumn cfEditKindColumn() {
    return {QStringLiteral("種別"), [](const db::RowSet& rows, int row) {
                return cfEditKindText(rows.value(row, QStringLiteral("edit_kind")));
            }};
}

TGridColumn cfUpdDateColumn() {
    return {QStringLiteral("最終更新日"), [](const db::RowSet& rows, int row) {
                const QVariant t = rows.value(row, QStringLiteral("updtime"));
                return t.isNull() ? QString() : cfDateStr(t.toDateTime().date());
            }};
}

QTableWidget* cfMkCandidateGrid(QWidget* parent, const QString& name) {
    QTableWidget* grid = cfStripedGrid(parent, name.toLatin1().constData(), {});
    grid->setWordWrap(false);
    return grid;
}

void cpFillCandidateGrid(QTableWidget* grid, const db::RowSet& rows, const QList<TGridColumn>& columns) {
    // clear() drops the items and the headers but keeps the size, so columns, captions and rows
    // are set anew before cells are put in.
    grid->clear();
    grid->setColumnCount(int(columns.size()));
    QStringList captions;
    for (const TGridColumn& c : columns) captions << c.caption;
    grid->setHorizontalHeaderLabels(captions);
    grid->setRowCount(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r)
        for (int c = 0; c < columns.size(); ++c) grid->setItem(r, c, new QTableWidgetItem(columns[c].text(rows, r)));
    if (rows.rowCount() > 0) grid->setCurrentCell(0, 0);
}

void cpRunCandidateSearch(QWidget* dialog, QLabel* count, bool nothing, QWidget* focusWhenNothing,
                          const std::function<void()>& search) {
    if (nothing) {
        cfMsgBox(dialog, QStringLiteral("I"), QStringLiteral("00043"), mtInformation, mbOK, QStringLiteral("OK"));
        focusWhenNothing->setFocus();
        return;
    }
    count->setText(QStringLiteral("検索中です"));
    // Painted at once, since the search blocks the event loop and the text would otherwise not
    // appear while it runs. Replacing the text afterwards is left to search.
    count->repaint();
    TBusyCursor busy;
    try {
        search();
    } catch (const std::exception& e) {
        cpScreenError(dialog, e);
    }
}

// With 300 hits and 300 listed the text names 300 alone; with 450 hits and 300 listed it names
// both.
QString cfCandidateCountText(int hits, int listed) {
    return hits == listed
               ? cfGetMsg(QStringLiteral("I"), QStringLiteral("00044"), QString::number(listed))
               : cfGetMsg(QStringLiteral("I"), QStringLiteral("00184"), QString::number(hits), QString::number(listed));
}

// The locale is fixed so that the comma does not depend on the workstation's settings: 1234567
// gives "1,234,567".
QString cfFormatCount(int n) { return QLocale(QLocale::English).toString(n); }

QString cfEditKindText(const QVariant& editKind) {
    // Tested first, because toInt() of a null value is 0 and would show "マーク".
    if (editKind.isNull()) return QString();
    switch (editKind.toInt()) {
    case 0:
        return QStringLiteral("マーク");
    case 1:
        return QStringLiteral("修正");
    case 2:
        return QStringLiteral("独自");
    default:
        return QString();
    }
}

TResetBoxes::TResetBoxes(QWidget* parent, QLayout* layout) {
    cbIsbn = cfPlaced<QCheckBox>(parent, "cbIsbn", QStringLiteral("ISBNを初期化する"));
    cbSvno = cfPlaced<QCheckBox>(parent, "cbSvno", QStringLiteral("MARC №を初期化する"));
    for (QCheckBox* c : {cbIsbn, cbSvno}) {
        c->setChecked(true);
        layout->addWidget(c);
    }
}

void TResetBoxes::setEnabled(bool on) {
    cbIsbn->setEnabled(on);
    cbSvno->setEnabled(on);
}

TfCandidateForm::TfCandidateForm(QWidget* owner, const QString& name, const QString& caption) : TfBaseForm(owner) {
    setObjectName(name);
    setWindowTitle(caption);
    setProperty("dialogStyle", true);
    resize(760, 480);
    grid = cfMkCandidateGrid(this, QStringLiteral("DBGrid1"));
    nav = new TGridNavigator(grid, this);
}

void TfCandidateForm::FormShow() {
    if (!pblnInitialize) return;
    // Cleared before the filling, so a first activation that fails is not repeated at the next
    // showing.
    pblnInitialize = false;
    // Centred over the owner, as a pop-up of it.
    if (QWidget* o = parentWidget()) move(o->window()->geometry().center() - rect().center());
    try {
        pFirstActivate();
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
}

void TfCandidateForm::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // Qt's codes for F2 to F5 are consecutive, so one range test covers them. What cfFMKey returns
    // goes back through the reference, and the base form does not see these keys.
    if (key >= Qt::Key_F2 && key <= Qt::Key_F5) {
        key = cfFMKey(this, nav, key, shift, true);
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

}  // namespace bokla
