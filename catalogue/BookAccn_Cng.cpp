/*
 * Moves a copy from one accession number to another, together with the loan, reservation and
 * book-list rows that name it. The dialog normalises the typed number, hands both numbers to
 * cpAccnCng and shows the message for the code that comes back. cpAccnCng locks the copy, runs
 * fChkAccnCng, updates the four tables and commits; an empty code means the change was made.
 * FormCreate has to read the number length before a new number can be checked.
 */
#include "catalogue/BookAccn_Cng.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/WorkRecord.h"
#include "foundation/Barcode.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/FuncLoan.h"
#include "foundation/MsgBox.h"
#include "foundation/NumDate.h"
#include "foundation/TextConv.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

int pintAccnChangeRecord = 0;
// Here entries are only appended, one per committed change, so emptying the list between runs is
// up to its user.
QVector<TAccnChangeList> paryAccnChangeList;

// The first failing check decides both the message and the field that gets the focus. The text
// checks come before the lookups: with a length of 8, the new number "123" gives 00100 whether or
// not a copy carries it.
TAccnCngCheck fChkAccnCng(const QString& oldAccn, const QString& newAccn, int accnKeta) {
    if (oldAccn.isEmpty()) return {QStringLiteral("00021"), TAccnCngField::Old};
    if (newAccn.isEmpty()) return {QStringLiteral("00021"), TAccnCngField::New};
    if (!cfChkNumKeta(newAccn, accnKeta)) return {QStringLiteral("00100"), TAccnCngField::New};
    // Tested before the lookups, because an unchanged number would otherwise be found in use and
    // reported as 00145.
    if (newAccn == oldAccn) return {QStringLiteral("00157"), TAccnCngField::New};
    if (!cfChkAccn(oldAccn, 0)) return {QStringLiteral("00138"), TAccnCngField::Old};
    if (cfChkAccn(newAccn, 0)) return {QStringLiteral("00145"), TAccnCngField::New};
    return {};
}

TAccnCngCheck cpAccnCng(const QString& oldAccn, const QString& newAccn, int accnKeta) {
    TWorkUnit unit(*pconMain);
    // The copy is locked first, so two workstations carrying it over go one after the other;
    // a copy of the new number made meanwhile fails on the table's key.
    cfWorkQuery(QStringLiteral("select 1 from book_local where lib_id = :lib and accn = :old for update"),
                {{QStringLiteral("old"), oldAccn}})
        ->open();
    // Checked after the lock, so the answer takes in a carry-over of the same copy that another
    // workstation has just finished. A refusal returns before the first update and without a
    // commit.
    const TAccnCngCheck check = fChkAccnCng(oldAccn, newAccn, accnKeta);
    if (!check.code.isEmpty()) return check;
    const QVariantMap p = {{QStringLiteral("old"), oldAccn}, {QStringLiteral("new"), newAccn}};
    // Every live loan moves, returned ones too: the copy's history goes with it and never to the next copy
    // given the old number.
    cfWorkQuery(QStringLiteral("update rental set accn = :new where lib_id = :lib and accn = :old and valid_flg = 1"),
                p)
        ->exec();
    // Only reservations that name this copy in put_accn are touched; one that has no copy set
    // aside keeps its row as it is.
    cfWorkQuery(
        QStringLiteral("update reserve set put_accn = :new where lib_id = :lib and put_accn = :old and valid_flg = 1"),
        p)
        ->exec();
    cfWorkQuery(
        QStringLiteral("update book_list set accn = :new where lib_id = :lib and accn = :old and valid_flg = 1"), p)
        ->exec();
    // The copy's own row gets the new number last, and it is the only one of the four whose
    // updtime is set here.
    cfWorkQuery(
        QStringLiteral("update book_local set accn = :new, updtime = now() where lib_id = :lib and accn = :old"), p)
        ->exec();
    unit.commit();
    // Recorded after the commit, so the list never names a change that did not go through.
    if (pintAccnChangeRecord == 1) paryAccnChangeList.push_back({oldAccn, newAccn});
    return {};
}

TfBookAccn_Cng::TfBookAccn_Cng(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBookAccn_Cng"));
    setWindowTitle(QStringLiteral("蔵書番号引継処理"));
    setProperty("dialogStyle", true);
    resize(400, 160);
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edtOldAccn = new QLineEdit(this);
    edtOldAccn->setObjectName(QStringLiteral("edtOldAccn"));
    edtOldAccn->setAttribute(Qt::WA_InputMethodEnabled, false);
    edtNewAccn = new QLineEdit(this);
    edtNewAccn->setObjectName(QStringLiteral("edtNewAccn"));
    edtNewAccn->setAttribute(Qt::WA_InputMethodEnabled, false);
    form->addRow(QStringLiteral("旧蔵書番号"), edtOldAccn);
    form->addRow(QStringLiteral("新蔵書番号"), edtNewAccn);
    lay->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* run = new QPushButton(QStringLiteral("変更実行"), this);
    run->setObjectName(QStringLiteral("btRun"));
    auto* cancel = new QPushButton(QStringLiteral("戻る"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addStretch();
    for (QPushButton* b : {run, cancel}) {
        // Enter moves between the fields in FormKeyDown; an auto-default button would let Qt press
        // it on that key.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    connect(run, &QPushButton::clicked, this, [this] { btRunClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // textEdited fires for typing only, not for setText, so the number that pNewEnter writes back
    // does not count as a new edit.
    connect(edtNewAccn, &QLineEdit::textEdited, this, [this] { mNewModified = true; });
}

void TfBookAccn_Cng::FormCreate() {
    TfBaseForm::FormCreate();
    // toInt gives 0 when the setting is empty or not a number.
    intAccnKeta = cfGetM_Library(true).str(QStringLiteral("accnsize")).toInt();
}

void TfBookAccn_Cng::FormShow() {
    // The caller sets pOldAccn before showing the dialog. pNewAccn stays empty until a change
    // succeeds, so an empty value afterwards means nothing was changed.
    edtOldAccn->setText(pOldAccn);
    pNewAccn.clear();
}

void TfBookAccn_Cng::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QWidget* w = cfKeyReceiver();
        if (w == edtOldAccn) {
            // Setting the key to 0 marks it as used up, and the return keeps the base form from
            // handling it as well.
            key = 0;
            edtNewAccn->setFocus();
            return;
        }
        if (w == edtNewAccn) {
            key = 0;
            pNewEnter();
            return;
        }
    }
    TfBaseForm::FormKeyDown(key, shift);
}

bool TfBookAccn_Cng::pNewEnter() {
    const QString typed = cfZenToHank(edtNewAccn->text()).trimmed();
    // An empty field passes here because fChkAccnCng refuses it with 00021. A number already
    // converted passes too, so it does not go through the barcode conversion twice.
    if (typed.isEmpty() || !mNewModified) return true;
    const QString accn = cfBarcodeToAccn(typed, intAccnKeta, true);
    edtNewAccn->setText(accn);
    if (accn.isEmpty() || !cfChkNumKeta(accn, intAccnKeta)) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00100"), mtInformation, mbOK, QStringLiteral("OK"));
        edtNewAccn->setFocus();
        return false;
    }
    // Cleared only on success: after a refusal the flag stays set, and the next Enter or run
    // checks the field again.
    mNewModified = false;
    return true;
}

void TfBookAccn_Cng::btRunClick() {
    // The button can be pressed without Enter in the field, so the number is normalised here
    // first. The texts are read afterwards because pNewEnter may rewrite the field.
    if (!pNewEnter()) return;
    const QString oldAccn = edtOldAccn->text(), newAccn = edtNewAccn->text();
    const TAccnCngCheck r = cpAccnCng(oldAccn, newAccn, intAccnKeta);
    if (!r.code.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), r.code, mtInformation, mbOK, QStringLiteral("OK"));
        (r.focus == TAccnCngField::Old ? edtOldAccn : edtNewAccn)->setFocus();
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QStringLiteral("OK"),
             QStringLiteral("引継処理"));
    // Set before accept, so the caller finds the number as soon as the dialog closes.
    pNewAccn = newAccn;
    accept();
}

}  // namespace bokla
