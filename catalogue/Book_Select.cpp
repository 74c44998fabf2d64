/*
 * Runs the choice between joining a stored book row and registering an own record. The caller sets
 * the number with In_jpno before showing the form, because the showing runs the query on that
 * number. A click on an action cell of the grid, or the 登録 button, fills the result members and
 * then accepts; backing out resets them to "no choice". The caller reads canFlg and the Out_
 * methods after the dialog has ended. Grid rows and mRows share one order, which is how a clicked
 * row leads to its book_id.
 */
#include "catalogue/Book_Select.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/Queries.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {
// Both numbers must match the column list in pOpenList, where 複本 stands first and 上書 second.
constexpr int kCopyColumn = 0;
constexpr int kOverwriteColumn = 1;
}  // namespace

TfBook_Select::TfBook_Select(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBook_Select"));
    setWindowTitle(QStringLiteral("書誌登録"));
    setProperty("dialogStyle", true);
    resize(880, 520);
    auto* lay = new QVBoxLayout(this);
    rdoSyusei = new QRadioButton(QStringLiteral("複本として登録。又は、書名等を上書して複本とし登録。"), this);
    rdoSyusei->setObjectName(QStringLiteral("rdoSyusei"));
    lay->addWidget(rdoSyusei);
    DBGrid = cfMkCandidateGrid(this, QStringLiteral("DBGrid"));
    // The two action columns keep their own colours; the others are striped.
    DBGrid->setItemDelegateForColumn(kCopyColumn, new QStyledItemDelegate(DBGrid));
    DBGrid->setItemDelegateForColumn(kOverwriteColumn, new QStyledItemDelegate(DBGrid));
    lay->addWidget(DBGrid, 1);
    lay->addWidget(new QLabel(QStringLiteral("「複本」　元の書誌の複本として登録します。\n"
                                             "「上書」　引当てた書誌で、書名等を上書きし、複本として登録します。"),
                              this));
    rdoDokuji = new QRadioButton(QStringLiteral("独自書誌として登録。"), this);
    rdoDokuji->setObjectName(QStringLiteral("rdoDokuji"));
    lay->addWidget(rdoDokuji);
    pnlDokuji = new QWidget(this);
    pnlDokuji->setObjectName(QStringLiteral("pnlDokuji"));
    auto* own = new QHBoxLayout(pnlDokuji);
    mBoxes = new TResetBoxes(pnlDokuji, own);
    btUp = new QPushButton(QStringLiteral("登録"), pnlDokuji);
    btUp->setObjectName(QStringLiteral("btUp"));
    own->addWidget(btUp);
    own->addStretch();
    lay->addWidget(pnlDokuji);
    auto* back = new QPushButton(QStringLiteral("戻る"), this);
    back->setObjectName(QStringLiteral("btClose"));
    lay->addWidget(back, 0, Qt::AlignRight);
    // With autoDefault off, Enter pressed elsewhere in the dialog does not trigger one of these
    // buttons.
    for (QPushButton* b : {btUp, back}) b->setAutoDefault(false);

    connect(rdoSyusei, &QRadioButton::toggled, this, [this](bool on) {
        // A change of choice makes both radio buttons emit toggled; reacting to the one switched
        // on reads the list once per change.
        if (on) pSetKind();
    });
    connect(rdoDokuji, &QRadioButton::toggled, this, [this](bool on) {
        if (on) pSetKind();
    });
    connect(DBGrid, &QTableWidget::cellClicked, this, [this](int r, int c) { DBGridCellClick(r, c); });
    connect(btUp, &QPushButton::clicked, this, [this] {
        // The results must be complete before accept() ends the dialog. This is the one path that
        // takes the two reset flags from the check boxes.
        canFlg = 0;
        mstrBookId.clear();
        mintBookKind = 1;
        mblnOverWrite = false;
        mIsbnCheck = mBoxes->cbIsbn->isChecked();
        mMarcNoCheck = mBoxes->cbSvno->isChecked();
        accept();
    });
    connect(back, &QPushButton::clicked, this, [this] { reject(); });
}

// The state of a dialog left without a choice. It is set at each showing too, so a form shown
// twice does not hand out its earlier result.
void TfBook_Select::pClearOut() {
    canFlg = 1;
    mintBookKind = 0;
    mstrBookId.clear();
    mblnOverWrite = false;
    mIsbnCheck = false;
    mMarcNoCheck = false;
}

void TfBook_Select::FormShow() {
    pClearOut();
    {
        // The list is read once, below, whether or not the choice changes.
        const QSignalBlocker quiet(rdoDokuji);
        rdoDokuji->setChecked(true);
    }
    pSetKind();
}

void TfBook_Select::reject() {
    pClearOut();
    TfBaseForm::reject();
}

// Unlocks the side that belongs to the checked button, locks the other, and reads the list again
// for either choice.
void TfBook_Select::pSetKind() {
    const bool own = rdoDokuji->isChecked();
    pnlDokuji->setEnabled(own);
    DBGrid->setEnabled(!own);
    pOpenList();
}

void TfBook_Select::pOpenList() {
    QueryPtr q = cfMkQuery(false);
    q->setSql(QStringLiteral("select book_id, isbn, title1, sub_title, writerlist, publica, pubyear from book"
                             " where jpno = :jpno order by title1_yomi, sub_title_yomi, writerlist_yomi, book_id"));
    q->bind(QStringLiteral("jpno"), mstrJpno);
    q->open();
    // Kept beside the grid because book_id is selected but has no grid column; DBGridCellClick
    // takes it from here.
    mRows = q->rowSet();
    cpFillCandidateGrid(DBGrid, mRows,
                        {cfFixedColumn(QString(), QStringLiteral("複本")),
                         cfFixedColumn(QString(), QStringLiteral("上書")),
                         cfFieldColumn(QStringLiteral("ISBN"), QStringLiteral("isbn")),
                         cfFieldColumn(QStringLiteral("書名"), QStringLiteral("title1")),
                         cfFieldColumn(QStringLiteral("副書名"), QStringLiteral("sub_title")),
                         cfFieldColumn(QStringLiteral("著者名"), QStringLiteral("writerlist")),
                         cfFieldColumn(QStringLiteral("出版社"), QStringLiteral("publica")),
                         cfFieldColumn(QStringLiteral("出版年"), QStringLiteral("pubyear"))});
    // Both action columns need an item in each row by now, since item() returns null for a cell
    // without one.
    for (int r = 0; r < DBGrid->rowCount(); ++r) {
        DBGrid->item(r, kCopyColumn)->setBackground(QColor(192, 255, 192));
        DBGrid->item(r, kOverwriteColumn)->setBackground(QColor(255, 180, 255));
    }
}

void TfBook_Select::DBGridCellClick(int row, int column) {
    if (!DBGrid->isEnabled() || row < 0 || row >= mRows.rowCount()) return;
    if (column != kCopyColumn && column != kOverwriteColumn) return;
    // Example: a click on row 2, column 1 gives kind 2, overwrite true and the book_id of the
    // third row; column 0 gives the same with overwrite false.
    mblnOverWrite = column == kOverwriteColumn;
    canFlg = 0;
    mstrBookId = mRows.value(row, QStringLiteral("book_id")).toString();
    mintBookKind = 2;
    mIsbnCheck = false;
    mMarcNoCheck = false;
    accept();
}

}  // namespace bokla
