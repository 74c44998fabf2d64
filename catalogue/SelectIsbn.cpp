/*
 * Shows the books that match either form of an ISBN and returns the chosen one in pBookId, or -1
 * when none is chosen. The rows are read once on first activation and kept in mRows, from which
 * the grid is filled and the clicks are answered. A click on the detail column opens the book's
 * detail screen, and a double click elsewhere makes the choice.
 */
#include "catalogue/SelectIsbn.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "catalogue/Book_Detail.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {
// Must equal the place of the "詳細" column in the list passed to cpFillCandidateGrid, counted from
// 0.
constexpr int kDetailColumn = 2;
}

TfSelectIsbn::TfSelectIsbn(QWidget* owner)
    : TfCandidateForm(owner, QStringLiteral("fSelectIsbn"), QStringLiteral("ISBN選択")) {
    auto* lay = new QVBoxLayout(this);
    auto* msg = new QLabel(QStringLiteral("該当する資料を選んでください"), this);
    msg->setObjectName(QStringLiteral("lblMsg"));
    lblCnt = new QLabel(this);
    lblCnt->setObjectName(QStringLiteral("lblCnt"));
    lay->addWidget(msg);
    lay->addWidget(lblCnt);
    lay->addWidget(nav);
    lay->addWidget(grid, 1);
    btCancel = new QPushButton(QStringLiteral("中止"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setAutoDefault(false);
    lay->addWidget(btCancel, 0, Qt::AlignRight);
    connect(btCancel, &QPushButton::clicked, this, [this] {
        pBookId = -1;
        reject();
    });
    connect(grid, &QTableWidget::cellClicked, this, [this](int r, int c) { cellClicked(r, c); });
    connect(grid, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) {
        // The first click of a double click on the detail column has already opened the details,
        // so it must not choose the book as well.
        if (c != kDetailColumn) choose(r);
    });
}

void TfSelectIsbn::pFirstActivate() {
    // Holds until choose replaces it, so leaving the dialog by any other way reports no book.
    pBookId = -1;
    QueryPtr q = cfMkQuery(false);
    // The kind and the last update come with the rows; an empty ISBN form matches nothing.
    q->setSql(QStringLiteral("select book_id, title1, sub_title, edit_kind, updtime from book"
                             " where (:i10 <> '' and isbn = :i10) or (:i13 <> '' and isbn13 = :i13) order by book_id"));
    // Trimming makes an ISBN of blanks empty, which switches off its half of the condition.
    q->bind(QStringLiteral("i10"), pIsbn10.trimmed());
    q->bind(QStringLiteral("i13"), pIsbn13.trimmed());
    q->open();
    mRows = q->rowSet();
    cpFillCandidateGrid(grid, mRows,
                        {cfEditKindColumn(), cfUpdDateColumn(),
                         cfFixedColumn(QStringLiteral("　"), QStringLiteral("詳細")),
                         cfFieldColumn(QStringLiteral("書名"), QStringLiteral("title1")),
                         cfFieldColumn(QStringLiteral("副書名"), QStringLiteral("sub_title"))});
    lblCnt->setText(cfFormatCount(mRows.rowCount()) + QStringLiteral(" 件あります"));
    grid->setFocus();
}

// Uses the grid row directly as the index into mRows, so both must keep the same order. The list
// stays open behind the modal detail screen, and pBookId is untouched.
void TfSelectIsbn::cellClicked(int row, int column) {
    if (column != kDetailColumn || row < 0 || row >= mRows.rowCount()) return;
    TfBook_Detail detail(this);
    detail.pBook_id = mRows.value(row, QStringLiteral("book_id")).toInt();
    detail.exec();
}

// A row outside mRows is ignored and the dialog stays open.
void TfSelectIsbn::choose(int row) {
    if (row < 0 || row >= mRows.rowCount()) return;
    pBookId = mRows.value(row, QStringLiteral("book_id")).toInt();
    accept();
}

}  // namespace bokla
