/*
 * Lets the operator pick a class number by narrowing three lists side by side: a main class fills
 * the second list, and a row there fills the third. Making a row current drives the narrowing
 * through cellSelected, while a double click or the select button ends in choose, which puts the
 * number into pstrNdc and accepts the dialog. On the first showing an incoming pstrNdc is replayed
 * through the same fill methods, with mblnAutoSet holding the signal handler back meanwhile.
 */
#include "catalogue/LocalNdcSet.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

namespace {
// Rows of a class-name table: the shown text and the id.
void fill(QTableWidget* grid, db::Query& q, const QString& textPrefix) {
    grid->setRowCount(0);
    for (; !q.eof(); q.next()) {
        const int r = grid->rowCount();
        grid->insertRow(r);
        const QString id = q.str(QStringLiteral("id"));
        // The prefix turns a division into a two-digit number for the reader: under main class 9,
        // id 1 is shown as "91:" and its name, while column 1 keeps the bare "1" that the lookups
        // compare.
        grid->setItem(r, 0,
                      new QTableWidgetItem(textPrefix + id + QLatin1Char(':') + q.str(QStringLiteral("kind_name"))));
        grid->setItem(r, 1, new QTableWidgetItem(id));
    }
    // A freshly filled list has no current row, so inDataRow refuses it until a row is picked;
    // cellSelected ignores the row -1 that this reset can signal.
    grid->setCurrentItem(nullptr);
    grid->clearSelection();
}

int ndcSelect() { return cfGetM_Library().i32(QStringLiteral("ndc_select")); }
}  // namespace

TfLocalNdcSet::TfLocalNdcSet(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fLocalNdcSet"));
    setWindowTitle(QStringLiteral("NDC分類"));
    setProperty("dialogStyle", true);
    resize(860, 520);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(
        QStringLiteral("大分類・中分類を選んでから小分類を選んでください。（ダブルクリックで選択します）"), this));
    auto* grids = new QHBoxLayout;
    sgBig = buildGrid("sgBig", QStringLiteral("大分類"));
    sgMid = buildGrid("sgMid", QStringLiteral("中分類"));
    sgSmall = buildGrid("sgSmall", QStringLiteral("小分類"));
    for (QTableWidget* g : {sgBig, sgMid, sgSmall}) grids->addWidget(g);
    lay->addLayout(grids, 1);
    auto* buttons = new QHBoxLayout;
    auto* btSelect = new QPushButton(QStringLiteral("選択"), this);
    btSelect->setObjectName(QStringLiteral("btSelect"));
    auto* btClose = new QPushButton(QStringLiteral("戻る"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    buttons->addStretch();
    for (QPushButton* b : {btSelect, btClose}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    connect(btSelect, &QPushButton::clicked, this, [this] { btSelectClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { reject(); });
}

QTableWidget* TfLocalNdcSet::buildGrid(const char* name, const QString& title) {
    QTableWidget* g = cfStripedGrid(this, name, {title, QString()});
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    g->horizontalHeader()->setStretchLastSection(false);
    // Column 1 carries the id for idOf and stays hidden; the operator sees only the composed text
    // in column 0.
    g->setColumnHidden(1, true);
    g->setColumnWidth(0, 260);
    g->setWordWrap(false);
    connect(g, &QTableWidget::currentCellChanged, this, [this, g](int row, int, int, int) { cellSelected(g, row); });
    connect(g, &QTableWidget::cellDoubleClicked, this, [this, g](int, int) { choose(g); });
    return g;
}

void TfLocalNdcSet::fillBig() {
    // The main classes of a Sorvik source are those of the 9th edition.
    const int source = cfGetM_Library(true).i32(QStringLiteral("marc_select"));
    const int edition = source == 1 || source == 2 ? 0 : ndcSelect();
    QueryPtr q = cfMkQuery(false);
    q->setSql(QStringLiteral("select id, kind_name from m_ndc_big where lib_id = :lib and ndc = :ndc"
                             " and coalesce(kind_name, '') <> '' order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("ndc"), edition);
    q->open();
    fill(sgBig, *q, QString());
    // Both lower lists depend on the main class, so they are emptied until one is picked.
    sgMid->setRowCount(0);
    sgSmall->setRowCount(0);
}

void TfLocalNdcSet::fillMid(const QString& big) {
    QueryPtr q = cfMkQuery(false);
    q->setSql(
        QStringLiteral("select id, kind_name from m_ndc_mid where lib_id = :lib and ndc = :ndc and ndc_big_id = :big"
                       " and coalesce(kind_name, '') <> '' order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("ndc"), ndcSelect());
    q->bind(QStringLiteral("big"), big);
    q->open();
    fill(sgMid, *q, big);
    // The sections on show belonged to the previous division. Left standing, they would be taken
    // first by btSelectClick and give a number outside the new main class.
    sgSmall->setRowCount(0);
}

// Section ids hold the whole number, unlike division ids, so the two upper digits are joined for
// the search: main class 9 and division 1 look for ids by "91".
void TfLocalNdcSet::fillSmall(const QString& big, const QString& mid) {
    QueryPtr q = cfMkQuery(false);
    q->setSql(QStringLiteral("select id, kind_name from m_ndc_small where lib_id = :lib and ndc = :ndc and id like :p"
                             " and coalesce(kind_name, '') <> '' order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("ndc"), ndcSelect());
    q->bind(QStringLiteral("p"), cfLikePattern(big + mid, 1));
    q->open();
    fill(sgSmall, *q, QString());
}

// Reads the hidden id column; a row of -1 or a missing item gives an empty text, so callers need
// no check of their own.
QString TfLocalNdcSet::idOf(QTableWidget* grid, int row) {
    QTableWidgetItem* it = row >= 0 ? grid->item(row, 1) : nullptr;
    return it ? it->text() : QString();
}

// True only when the grid's current cell is a real row in the visible column, which is what choose
// and btSelectClick require before they take a number.
bool TfLocalNdcSet::inDataRow(QTableWidget* grid) {
    return grid->currentRow() >= 0 && grid->currentRow() < grid->rowCount() && grid->currentColumn() == 0;
}

// Fills the lists once and walks the incoming number down them as far as it fits. With "913" it
// selects main class 9, fills its divisions, selects 1, fills the sections and selects the one
// ending in 3. With "91" it stops at the division, and a digit that is not found ends the walk
// there.
void TfLocalNdcSet::FormShow() {
    if (!pblnInitialize) return;
    pblnInitialize = false;
    if (QWidget* o = parentWidget()) move(o->window()->geometry().center() - rect().center());
    // The selections below change the current cell and would fire cellSelected, filling each lower
    // list a second time; the flag leaves the filling to the explicit calls.
    mblnAutoSet = true;
    try {
        fillBig();
        const QString preset = pstrNdc;
        auto select = [](QTableWidget* g, const std::function<bool(const QString&)>& fits) {
            for (int r = 0; r < g->rowCount(); ++r)
                if (fits(idOf(g, r))) {
                    g->setCurrentCell(r, 0);
                    return true;
                }
            return false;
        };
        if (!preset.isEmpty() && select(sgBig, [&](const QString& id) { return id == preset.left(1); })) {
            fillMid(preset.left(1));
            if (preset.size() >= 2 && select(sgMid, [&](const QString& id) { return id == preset.mid(1, 1); })) {
                fillSmall(preset.left(1), preset.mid(1, 1));
                if (preset.size() >= 3) select(sgSmall, [&](const QString& id) { return id.endsWith(preset.at(2)); });
            }
        }
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
    // Reached after a caught error as well, otherwise later picks by the operator would no longer
    // fill the lower lists.
    mblnAutoSet = false;
}

// Refills the list below the one whose row became current; the section list has nothing below it
// and falls through.
void TfLocalNdcSet::cellSelected(QTableWidget* grid, int row) {
    if (mblnAutoSet || row < 0) return;
    try {
        if (grid == sgBig)
            fillMid(idOf(sgBig, row));
        else if (grid == sgMid)
            fillSmall(idOf(sgBig, sgBig->currentRow()), idOf(sgMid, row));
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
}

// Builds the number according to the level: main class 9 gives "9", division 1 under it gives "9"
// + "1" = "91", and a section's id is already complete.
void TfLocalNdcSet::choose(QTableWidget* grid) {
    if (!inDataRow(grid)) return;
    if (grid == sgBig)
        pstrNdc = idOf(sgBig, sgBig->currentRow());
    else if (grid == sgMid)
        pstrNdc = idOf(sgBig, sgBig->currentRow()) + idOf(sgMid, sgMid->currentRow());
    else
        pstrNdc = idOf(sgSmall, sgSmall->currentRow());
    accept();
}

// Looks from the deepest list upwards, so the most precise pick wins: with 9, 1 and 913 all
// current the result is "913". With nothing picked the dialog simply stays open.
void TfLocalNdcSet::btSelectClick() {
    for (QTableWidget* g : {sgSmall, sgMid, sgBig})
        if (inDataRow(g)) {
            choose(g);
            return;
        }
}

}  // namespace bokla
