/*
 * Shows one copy's details and loan history and withdraws that copy. ppSetAccn has to come first:
 * it fills mHeader, whose copy number and book id feed the loan query, the copy count and the
 * withdrawal. The first activation then settles mView, the borrower visibility, before pLoadLoans
 * fills the grid, and the duplicates box reruns that load later. btItemLossClick works from the
 * same header and from the copy count taken at activation.
 */
#include "holdings/LocalWaste.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Table.h"
#include "search/BookFindDetail.h"
#include "search/BookFindTable.h"
#include "search/ReserveEntry.h"

namespace bokla {

namespace {}  // namespace

TfLocalWaste::TfLocalWaste(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fLocalWaste"));
    setWindowTitle(QStringLiteral("蔵書貸出履歴"));
    setFixedSize(1024, 768);
    buildHeader();
    // Columns are addressed by position: 0 and 1 are the loan dates, 2 to 8 the loan days and the
    // borrower. FormActivate hides 2 to 8 by number and pLoadLoans builds its cells in this order,
    // so a column added or moved here must change in both.
    DBGrid1 = cfStripedGrid(this, "DBGrid1",
                            {QStringLiteral("貸出日"), QStringLiteral("返却日"), QStringLiteral("貸出日数"),
                             QStringLiteral("利用者番号"), QStringLiteral("利用者名"), QStringLiteral("学年"),
                             QStringLiteral("組"), QStringLiteral("性別"), QStringLiteral("利用者区分")},
                            QRect(16, 150, 992, 480));
    lblGridCount = cfPlacedLabel(this, "lblGridCount", QString(), QRect(16, 634, 200, 22));
    buildLossPanel();
    cfBackButton(this, this, "BackImg1")->setGeometry(936, 6, 80, 44);
}

void TfLocalWaste::buildHeader() {
    cfPlacedLabel(this, nullptr, QStringLiteral("蔵書番号"), QRect(16, 16, 80, 22));
    lblAccn = cfPlacedLabel(this, "lblAccn", QString(), QRect(100, 16, 200, 22));
    lblMarcNo = cfPlacedLabel(this, "lblMarcNo", QStringLiteral("MARCNO"), QRect(320, 16, 80, 22));
    lblJpno = cfPlacedLabel(this, "lblJpno", QString(), QRect(400, 16, 200, 22));
    cfPlacedLabel(this, nullptr, QStringLiteral("受入日"), QRect(16, 44, 80, 22));
    lblReceDate = cfPlacedLabel(this, "lblReceDate", QString(), QRect(100, 44, 200, 22));
    cfPlacedLabel(this, nullptr, QStringLiteral("書名"), QRect(16, 72, 80, 22));
    lblNTitle = cfPlacedLabel(this, "lblNTitle", QString(), QRect(100, 72, 800, 22));
    lblBookId = cfPlacedLabel(this, "lblBookId", QString(), QRect(0, 0, 0, 22));
    lblBookId->hide();
    chkDuplicate = cfPlaced<QCheckBox>(this, "chkDuplicate", QStringLiteral("複本も表示"), QRect(16, 110, 120, 24));
    pnlDuplicate = cfPlaced<QWidget>(this, "pnlDuplicate", QRect(150, 108, 240, 28));
    cfPlacedLabel(pnlDuplicate, nullptr, QStringLiteral("複本総数"), QRect(0, 2, 70, 22));
    lblDuplicateTotal = cfPlacedLabel(pnlDuplicate, "lblDuplicateTotal", QString(), QRect(74, 2, 60, 22));
    cfPlacedLabel(pnlDuplicate, nullptr, QStringLiteral("冊"), QRect(138, 2, 30, 22));
    pnlDuplicate->hide();
    // toggled also fires when code changes the box, so the panel and the loans follow setChecked
    // as well as a click.
    connect(chkDuplicate, &QCheckBox::toggled, this, [this](bool on) {
        pnlDuplicate->setVisible(on);
        pLoadLoans();
    });
}

void TfLocalWaste::buildLossPanel() {
    chkLossBtDisp =
        cfPlaced<QCheckBox>(this, "chkLossBtDisp", QStringLiteral("除籍処理を有効にする"), QRect(16, 670, 200, 24));
    pnlLoss = cfPlaced<QWidget>(this, "pnlLoss", QRect(16, 660, 900, 44));
    cfPlacedLabel(pnlLoss, nullptr, QStringLiteral("除籍事由"), QRect(0, 10, 70, 22));
    cboLossId = cfPlaced<QComboBox>(pnlLoss, "cboLossId", QRect(74, 8, 240, 26));
    cfPlacedLabel(pnlLoss, nullptr, QStringLiteral("除籍日"), QRect(330, 10, 60, 22));
    edtLossdate = cfDateField(pnlLoss, "edtLossdate", QRect(394, 8, 110, 26));
    edtLossdate->installEventFilter(this);
    cfCalendarButton(pnlLoss, "btCalen", edtLossdate, QRect(508, 8, 26, 26));
    btItemLoss = cfPlacedButton(pnlLoss, "btItemLoss", QStringLiteral("除籍する"), QRect(560, 4, 140, 34));
    pnlLoss->hide();
    // clicked, not toggled: FormActivate resets the box with setChecked, and that must not open
    // the panel.
    connect(chkLossBtDisp, &QCheckBox::clicked, this, [this] {
        pnlLoss->show();
        chkLossBtDisp->hide();
    });
    connect(btItemLoss, &QPushButton::clicked, this, &TfLocalWaste::btItemLossClick);
}

// mHeader is assigned only once the query has returned, so a failure shows its message and leaves
// both the former header and the labels in place.
void TfLocalWaste::ppSetAccn(const QString& accn) {
    try {
        mHeader = cfLocalWasteHeader(accn);
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
        return;
    }
    lblAccn->setText(mHeader.accn);
    lblJpno->setText(mHeader.jpno);
    lblReceDate->setText(mHeader.receDate);
    lblNTitle->setText(mHeader.title1);
    lblBookId->setText(QString::number(mHeader.bookId));
}

void TfLocalWaste::FormActivate() {
    // Read before the base class runs, so the test sees the flag as it stood before this
    // activation. Later activations keep the grid and the typed date.
    const bool first = !blnActivated;
    TfBaseForm::FormActivate();
    if (!first) return;
    try {
        db::Table& lib = cfGetM_Library(false);
        lib.first();
        const int marc = lib.recordCount() > 0 ? lib.i32(QStringLiteral("marc_select")) : 0;
        lblMarcNo->setText(marc == 1 || marc == 2 ? QStringLiteral("SVNO") : QStringLiteral("MARCNO"));
        // A setting that cannot be read hides the borrowers.
        mView = cfLoanHistoryView(cfLibraryPrivacyLevel(), cfOperatorSetting("priv_chk"));
        // Hides columns 2 to 8 as one block. The name has a further switch, mView.name, which
        // pLoadLoans applies to the cell text, so the name column can be visible and blank.
        for (int c = 2; c < 9; ++c) DBGrid1->setColumnHidden(c, !mView.userColumns);
        // An already clear box emits no toggled signal, so the load below is called outright
        // instead of being left to the box.
        chkDuplicate->setChecked(false);
        pLoadLoans();
        // Counts this library's copies of the title, whatever the duplicates box says; a title
        // with one copy gives 1. The figure also goes to fChkItemLoss, and at 0 or less
        // btItemLossClick does nothing.
        mDuplicateTotal =
            cfGetSqlValue(QStringLiteral("book_local"),
                          QStringLiteral("select count(*) from book_local where lib_id = :lib and book_id = :book"),
                          {{QStringLiteral("lib"), pstrLibCode}, {QStringLiteral("book"), mHeader.bookId}})
                .toInt();
        lblDuplicateTotal->setText(QString::number(mDuplicateTotal));
        cpSetComboKind(cboLossId, QStringLiteral("m_loss"), false, QString(), QString(), QString());
        // An empty reason list selects nothing, and btItemLossClick then passes an empty reason to
        // the check.
        cboLossId->setCurrentIndex(cboLossId->count() > 0 ? 0 : -1);
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
    }
    // Placed after the catch, so the withdrawal panel starts closed and without a date even when
    // loading failed.
    chkLossBtDisp->setChecked(false);
    pnlLoss->hide();
    edtLossdate->clear();
    cpSetOpaLog(this, windowTitle() + QStringLiteral("を表示しました。"));
}

bool TfLocalWaste::eventFilter(QObject* o, QEvent* e) {
    if (o == edtLossdate && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        QPalette p = edtLossdate->palette();
        p.setColor(QPalette::Base, e->type() == QEvent::FocusIn ? QColor(255, 182, 193) : QColor(Qt::white));
        edtLossdate->setPalette(p);
    }
    return TfBaseForm::eventFilter(o, e);
}

// Reads mHeader, the duplicates box and mView, so they must be set before the call. A failed query
// leaves rows empty, and the code below then clears the grid and shows a count of 0.
void TfLocalWaste::pLoadLoans() {
    QVector<TLoanRow> rows;
    try {
        rows = cfLocalWasteLoans(mHeader.bookId, mHeader.accn, chkDuplicate->isChecked());
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
    }
    // Sized first because setItem ignores a row outside the table. The grid owns the items it is
    // given.
    DBGrid1->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const TLoanRow& l = rows[r];
        // What the viewer may not see never reaches the grid.
        const QStringList cells = {l.rentalDate,
                                   l.returnDate,
                                   mView.userColumns ? l.days : QString(),
                                   mView.userColumns ? l.userId : QString(),
                                   mView.name ? l.userName : QString(),
                                   mView.userColumns ? l.gradeName : QString(),
                                   mView.userColumns ? l.className : QString(),
                                   mView.userColumns ? l.sexStr : QString(),
                                   mView.userColumns ? l.kindName : QString()};
        for (int c = 0; c < cells.size(); ++c) DBGrid1->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    lblGridCount->setText(QStringLiteral("選択数 %1件").arg(rows.size()));
}

// Checks the input rules first, then whether the copy is busy, and only then withdraws. A refusal,
// an answer other than yes or an exception returns before the success message and the log entry.
void TfLocalWaste::btItemLossClick() {
    if (mDuplicateTotal <= 0) return;
    const QString date = cfDateFieldText(edtLossdate);
    const QString reason = cboLossId->currentIndex() >= 0 ? cfGetMasterComboId(cboLossId) : QString();
    try {
        const TWasteRefusal r = fChkItemLoss(mDuplicateTotal, chkDuplicate->isChecked(), reason, date);
        if (r.refused()) {
            if (!r.code.isEmpty())
                cfMsgBox(this, QStringLiteral("I"), r.code, mtInformation, mbOK, QStringLiteral("OK"));
            else
                cfMsgBox2(this, r.text, QStringLiteral("I"), QString(), mtInformation, mbOK, QStringLiteral("OK"));
            if (r.focusDate) edtLossdate->setFocus();
            return;
        }
        if (const auto busy = cfWasteCopyBusy(mHeader.accn)) {
            const TWasteBusyQuestion q = cfWasteBusyQuestion({*busy});
            if (cfMsgBox(this, QStringLiteral("I"), q.code, mtConfirmation, mbYesNo, QStringLiteral("No"), q.p1,
                         q.p2) != mrYes)
                return;
        }
        // Withdraws the copy in the header alone; the duplicates box affects the check above and
        // the listed loans, not this call.
        cpItemLoss(mHeader.accn, reason, date);
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QStringLiteral("OK"),
             QStringLiteral("除籍処理"));
    cpSetOpaLog(this, QStringLiteral("所蔵") + mHeader.accn + QStringLiteral("を除籍しました。"));
}

}  // namespace bokla
