/*
 * Shows the dialog in which the librarian decides how arrived borrowed copies enter the catalogue,
 * and runs the acceptance with those choices. The places are loaded once in the constructor, and a
 * change of place reloads the shelf places that go with it. The execute button packs the widgets'
 * state into a choice and hands it with settings and pintSetId to cfIllAcceptBorrow, so the caller
 * must fill both before showing the dialog. The caller learns the result from pblnExec.
 */
#include "ill/InterLibLoanBorrow.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "foundation/BaseForm.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/db/Query.h"
#include "ill/InterlibLoan.h"

namespace bokla {

// An empty possessId asks for the places, any other value for the shelf places under it, so a
// caller must not pass an empty id when it means shelf places.
QVector<QPair<QString, QString>> cfIllPossessList(const QString& possessId) {
    QueryPtr q = cfMkQuery();
    if (possessId.isEmpty()) {
        q->setSql(
            QStringLiteral("select id, kind_name from m_possess where lib_id = :lib and valid_flg = 1 order by id"));
    } else {
        q->setSql(QStringLiteral("select id, kind_name from m_putplace where lib_id = :lib and possess_id = :pid"
                                 " and valid_flg = 1 order by id"));
        // Bound in this branch because only this statement has the parameter, while lib belongs to
        // both.
        q->bind(QStringLiteral("pid"), possessId);
    }
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    QVector<QPair<QString, QString>> out;
    for (; !q->eof(); q->next()) out.append({q->str(QStringLiteral("id")), q->str(QStringLiteral("kind_name"))});
    return out;
}

TfInterLibLoanBorrow::TfInterLibLoanBorrow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fInterLibLoanBorrow"));
    setWindowTitle(QStringLiteral("借入本の取り扱い"));
    setFixedSize(544, 261);
    // The radio buttons come back through the reference parameters into the members that fChoice
    // reads. The first button of each pair is the default, so an untouched dialog means not for
    // loan and not searchable.
    const auto group = [this](const QString& title, int y, const char* n0, const QString& c0, const char* n1,
                              const QString& c1, QRadioButton*& r0, QRadioButton*& r1) {
        auto* box = cfPlaced<QGroupBox>(this, nullptr, title, QRect(12, y, 520, 52));
        r0 = cfPlacedRadio(box, n0, c0, QRect(12, 22, 250, 24));
        r1 = cfPlacedRadio(box, n1, c1, QRect(266, 22, 250, 24));
        auto* g = new QButtonGroup(box);
        g->addButton(r0);
        g->addButton(r1);
        r0->setChecked(true);
    };
    group(QStringLiteral("　禁帯区分　"), 8, "rdgRenId0", QStringLiteral("貸出はしない（禁帯本として受入）"),
          "rdgRenId1", QStringLiteral("貸出する（在架本として受入）"), rdgRenId0, rdgRenId1);
    group(QStringLiteral("　検索　"), 66, "rdgOpenFlg0", QStringLiteral("検索対象にしない"), "rdgOpenFlg1",
          QStringLiteral("検索対象にする"), rdgOpenFlg0, rdgOpenFlg1);
    cfPlacedLabel(this, nullptr, QStringLiteral("場所"), QRect(16, 128, 80, 26));
    cbHonPossess = cfPlaced<QComboBox>(this, "cbHonPossess", QRect(100, 128, 300, 26));
    cfPlacedLabel(this, nullptr, QStringLiteral("排架場所"), QRect(16, 162, 80, 26));
    cbHonPutPlace = cfPlaced<QComboBox>(this, "cbHonPutPlace", QRect(100, 162, 300, 26));
    for (QComboBox* c : {cbHonPossess, cbHonPutPlace}) c->installEventFilter(this);
    connect(cbHonPossess, &QComboBox::currentIndexChanged, this, [this] { dsPossessDataChange(); });
    btnBorrowExec = cfPlacedButton(this, "btnBorrowExec", QStringLiteral("実行"), QRect(16, 212, 140, 38));
    auto* btnReturn = cfPlacedButton(this, "btnReturn", QStringLiteral("戻る"), QRect(388, 212, 140, 38));
    connect(btnBorrowExec, &QPushButton::clicked, this, [this] { btnBorrowExecClick(); });
    connect(btnReturn, &QPushButton::clicked, this, &QDialog::reject);
    try {
        for (const auto& p : cfIllPossessList()) cbHonPossess->addItem(p.second, p.first);
    } catch (const std::exception& ex) {
        cpErrorBox(this, ex);
    }
    // No place chosen at first; the shelf places are those of the first place.
    cbHonPossess->setCurrentIndex(-1);
    // With no place chosen this loads the shelf places of the first one, because
    // dsPossessDataChange takes index -1 as 0.
    dsPossessDataChange();
}

// Cleared at every show, so that a dialog shown again does not report the success of an earlier
// run.
void TfInterLibLoanBorrow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    pblnExec = false;
}

void TfInterLibLoanBorrow::dsPossessDataChange() {
    cbHonPutPlace->clear();
    const int i = cbHonPossess->currentIndex() < 0 ? 0 : cbHonPossess->currentIndex();
    // Without this return an empty combo box would yield an empty id, and cfIllPossessList would
    // answer with places instead of shelf places.
    if (cbHonPossess->count() == 0) return;
    try {
        for (const auto& p : cfIllPossessList(cbHonPossess->itemData(i).toString()))
            cbHonPutPlace->addItem(p.second, p.first);
    } catch (const std::exception& ex) {
        cpErrorBox(this, ex);
    }
    // Qt selects the first item added to an empty combo box, so the selection is taken back and
    // the shelf place stays the librarian's own choice.
    cbHonPutPlace->setCurrentIndex(-1);
}

bool TfInterLibLoanBorrow::eventFilter(QObject* o, QEvent* e) {
    // The Delete key is the way back to no choice; returning true keeps the combo box from
    // handling the key as well.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        if (o == cbHonPossess) {
            cbHonPossess->setCurrentIndex(-1);
            // Clearing the place reloads the shelf places only when the index really changes. This
            // line clears the shelf place also when no place was chosen before.
            cbHonPutPlace->setCurrentIndex(-1);
            return true;
        }
        if (o == cbHonPutPlace) {
            cbHonPutPlace->setCurrentIndex(-1);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// The two flags are typed differently: renId is the text "1" for not for loan, openFlg the number
// 1 for not searchable. Index -1 becomes an empty id.
TIllAcceptChoice TfInterLibLoanBorrow::fChoice() const {
    TIllAcceptChoice c;
    c.renId = rdgRenId0->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    c.openFlg = rdgOpenFlg0->isChecked() ? 1 : 0;
    c.possessId = cbHonPossess->currentIndex() < 0 ? QString() : cbHonPossess->currentData().toString();
    c.putplaceId = cbHonPutPlace->currentIndex() < 0 ? QString() : cbHonPutPlace->currentData().toString();
    return c;
}

// The button stays disabled during the request so that a second click cannot start another
// acceptance. Each way out restores the button and the cursor before a message appears. A refusal
// or an exception leaves the dialog open with its choices, ready for another try.
void TfInterLibLoanBorrow::btnBorrowExecClick() {
    btnBorrowExec->setEnabled(false);
    setCursor(Qt::WaitCursor);
    TIllOutcome r;
    try {
        cpIllRequest(this, QStringLiteral("相互貸借 借入処理中"),
                     [&] { r = cfIllAcceptBorrow(settings, pintSetId, fChoice()); });
    } catch (const std::exception& ex) {
        unsetCursor();
        btnBorrowExec->setEnabled(true);
        cpErrorBox(this, ex);
        return;
    }
    unsetCursor();
    btnBorrowExec->setEnabled(true);
    if (!r.ok) {
        cfMsgBox2(this, r.message, QString(), QString(), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    pblnExec = true;
    cfMsgBox2(this, QStringLiteral("借入処理が終了しました。"), QString(), QString(), mtInformation, mbOK,
              QStringLiteral("OK"));
    accept();
}

}  // namespace bokla
