/*
 * Shows a library's storage places and their shelf places as a two-level tree, and adds, renames
 * or deletes one shelf place at a time straight in m_putplace. The current tree item drives
 * everything: its depth decides which buttons show, and the codes kept on it become the keys of
 * the SQL. FormCreate must run before the screen is used, since it reads the code length and fills
 * the tree. After a write, or a failed one, the tree is rebuilt from the database, so no item
 * pointer may be kept across a rebuild.
 */
#include "admin/M_Putplace.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include "foundation/ScreenKit.h"
#include "foundation/Logs.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/TextConv.h"
#include "foundation/FuncLoan.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/AppError.h"

namespace bokla {

namespace {
// A node's codes (the node data of the tree) are kept as item data.
constexpr int kPossessRole = Qt::UserRole;
// Set on shelf places alone; a storage place has no value here, so putPlaceOf gives an empty
// string for it.
constexpr int kPutPlaceRole = Qt::UserRole + 1;

QString possessOf(const QTreeWidgetItem* n) { return n ? n->data(0, kPossessRole).toString() : QString(); }
QString putPlaceOf(const QTreeWidgetItem* n) { return n ? n->data(0, kPutPlaceRole).toString() : QString(); }
// Depth is the test, not the stored codes: pMakeTreeView hangs shelf places under a storage place
// and nothing deeper. A null node counts as no shelf.
bool isShelf(const QTreeWidgetItem* n) { return n && n->parent(); }
}  // namespace

// Builds the widgets and connects them but reads no data. The connections have to stand before
// FormCreate fills the tree, because selecting the first item there is what sets up the right-hand
// side.
TfM_Putplace::TfM_Putplace(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fM_Putplace"));
    setWindowTitle(QStringLiteral("排架場所設定"));
    // The base form closes a framed screen on its first activation; frameless is the frame.
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    imgBack = cfAddScreenHeading(this, windowTitle()).back;

    auto* info = cfPlaced<QTextEdit>(this, nullptr, QRect(16, 56, 992, 60));
    info->setReadOnly(true);
    info->setFocusPolicy(Qt::NoFocus);
    info->setPlainText(
        QStringLiteral("排架場所(排架棚)の追加編集を行います。\n"
                       "新しい排架場所を追加するには、左の場所をクリックしてから、排架場所名を入力し[追加]を押します。"
                       "削除するには左のリストから排架場所を選んで右の[削除]を押します。"));

    TreeView1 = cfPlaced<QTreeWidget>(this, "TreeView1", QRect(16, 126, 480, 620));
    TreeView1->setHeaderHidden(true);
    // Names are changed through edtPutplace alone; editing in the tree would alter the text
    // without writing it to the table.
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* n) { TreeView1Change(n); });
    // Opening a branch also selects it, so the right-hand side follows the place the user is
    // looking into.
    connect(TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) { TreeView1->setCurrentItem(n); });

    cfPlacedLabel(this, nullptr, QStringLiteral("場所"), QRect(520, 130, 200, 22));
    lblPossess = cfPlaced<QLabel>(this, "lblPossess", QRect(520, 154, 480, 26));
    cfPlacedLabel(this, nullptr, QStringLiteral("排架場所名"), QRect(520, 190, 200, 22));
    edtPutplace = cfPlaced<QLineEdit>(this, "edtPutplace", QRect(520, 214, 480, 28));
    edtPutplace->setAttribute(Qt::WA_InputMethodEnabled, true);
    // textEdited fires for typing but not for setText, so filling the box from TreeView1Change
    // does not bring up the change button.
    connect(edtPutplace, &QLineEdit::textEdited, this, [this] { edtPutplaceChange(); });

    btAppend = cfPlacedButton(this, "btAppend", QStringLiteral("追 加"), QRect(520, 256, 130, 34));
    btEdit = cfPlacedButton(this, "btEdit", QStringLiteral("変更"), QRect(660, 256, 130, 34));
    // One of add and delete shows at a time, in the same place.
    btDelete = cfPlacedButton(this, "btDelete", QStringLiteral("削 除"), QRect(520, 256, 130, 34));
    btEdit->hide();
    btDelete->hide();
    connect(btAppend, &QPushButton::clicked, this, [this] { btAppendClick(); });
    connect(btEdit, &QPushButton::clicked, this, [this] { btEditClick(); });
    connect(btDelete, &QPushButton::clicked, this, [this] { btDeleteClick(); });
}

void TfM_Putplace::FormCreate() {
    TfBaseForm::FormCreate();
    // Text that is no number gives 0, which fGetNewId takes as no fixed length.
    mintCode_len = cfGetCodeLen(QStringLiteral("m_putplace")).toInt();
    pblnInitialize = true;
    // The tree is there from the first showing; the activation only speaks.
    pMakeTreeView();
}

// Runs its body once per FormCreate; later activations return before the base call, so neither the
// focus nor the spoken title is repeated.
void TfM_Putplace::FormActivate() {
    if (!pblnInitialize) return;
    pblnInitialize = false;
    TfBaseForm::FormActivate();
    TreeView1->setFocus();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("排架場所設定"));
}

void TfM_Putplace::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("マスタ登録メニュー"));
}

// Uses one query for the places and a second that is bound and opened anew for each place, then
// closed before the next round. Codes go into item data because the shown text may carry a suffix.
void TfM_Putplace::pMakeTreeView() {
    TreeView1->clear();
    auto places = cfMkQuery(false);
    places->setSql(QStringLiteral("select id, kind_name from m_possess where lib_id = :lib order by id"));
    places->bind(QStringLiteral("lib"), pstrLibCode);
    places->open();
    auto shelves = cfMkQuery(false);
    shelves->setSql(QStringLiteral("select id, kind_name, search_flg, image, valid_flg, sync_flg, instime, updtime"
                                   " from m_putplace where lib_id = :lib_id and possess_id = :possess_id order by id"));
    for (; !places->eof(); places->next()) {
        const QString possess = places->str(QStringLiteral("id"));
        shelves->bind(QStringLiteral("lib_id"), pstrLibCode);
        shelves->bind(QStringLiteral("possess_id"), possess);
        shelves->open();
        auto* node = new QTreeWidgetItem(TreeView1);
        node->setData(0, kPossessRole, possess);
        const QString name = places->str(QStringLiteral("kind_name"));
        // The suffix marks a place without shelf places and is display only; kind_name in the
        // table stays as it is.
        node->setText(0, shelves->eof() ? name + QStringLiteral("(未割当)") : name);
        for (; !shelves->eof(); shelves->next()) {
            auto* child = new QTreeWidgetItem(node);
            child->setText(0, shelves->str(QStringLiteral("kind_name")));
            child->setData(0, kPossessRole, possess);
            child->setData(0, kPutPlaceRole, shelves->str(QStringLiteral("id")));
        }
        shelves->close();
    }
    // Selecting the first item reaches TreeView1Change through the signal. An empty tree has
    // nothing to select, so the call is made directly to clear the fields. After a rebuild the
    // selection is therefore back at the first place, not at the item just worked on.
    if (TreeView1->topLevelItemCount() > 0)
        TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
    else
        TreeView1Change(nullptr);
}

void TfM_Putplace::TreeView1Change(QTreeWidgetItem* node) {
    if (isShelf(node)) {
        lblPossess->setText(node->parent()->text(0));
        edtPutplace->setText(node->text(0));
        btDelete->show();
        btAppend->hide();
    } else {
        lblPossess->setText(node ? node->text(0) : QString());
        edtPutplace->clear();
        btAppend->show();
        btDelete->hide();
    }
    // Hidden for either kind of node until the user types, so a rename is offered only after an
    // edit.
    btEdit->hide();
}

void TfM_Putplace::edtPutplaceChange() { btEdit->setVisible(isShelf(TreeView1->currentItem())); }

// Takes the greatest code within the storage place and counts up, keeping that code's own length
// rather than mintCode_len. The same shelf code may thus occur under two storage places.
QString TfM_Putplace::fGetNewId(const QString& strPossess_id) {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select max(id) as id from m_putplace where lib_id = :lib and possess_id = :possess"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("possess"), strPossess_id);
    q->open();
    const QString greatest = q->eof() ? QString() : q->str(QStringLiteral("id"));
    // max() over no rows still returns one row, holding null, so eof alone does not tell that the
    // place has no shelves yet.
    if (!greatest.isEmpty()) return cfIncNumStr(greatest, int(greatest.size()));
    if (mintCode_len <= 0) return QStringLiteral("1");
    // First code, padded with zeros: for length 3, "0001" is cut to three characters, "001".
    return cfRCut(cfRepl(QStringLiteral("0"), mintCode_len) + QStringLiteral("1"), mintCode_len);
}

void TfM_Putplace::log(const QString& code, const QString& action) {
    cpSetOpaLog(this, windowTitle() + cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"), code, action));
}

void TfM_Putplace::rebuildAndFocus() {
    pMakeTreeView();
    TreeView1->setFocus();
}

// Works only with a storage place selected, since the new row takes its possess_id from that node.
// Cancelling the empty-name question leaves at once, without a rebuild, so the selection stays.
void TfM_Putplace::btAppendClick() {
    QTreeWidgetItem* node = TreeView1->currentItem();
    if (!node || isShelf(node)) return;
    const QString possess = possessOf(node);
    try {
        const QString code = fGetNewId(possess);
        QString name = edtPutplace->text();
        if (name.isEmpty()) {
            if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00010"), mtInformation, mbOKCancel, QString()) !=
                mrOk)
                return;
            // An unnamed shelf is named after its codes: place 2 and code 001 give (CD\:2\:001).
            name = QStringLiteral("(CD\\:") + possess + QStringLiteral("\\:") + code + QStringLiteral(")");
        }
        auto q = cfMkQuery(false);
        q->setSql(
            QStringLiteral("insert into m_putplace (lib_id, possess_id, id, kind_name, search_flg, valid_flg, sync_flg,"
                           " instime, updtime) values (:lib, :possess, :id, :name, 1, 1, 1, now(), now())"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("possess"), possess);
        q->bind(QStringLiteral("id"), code);
        q->bind(QStringLiteral("name"), name);
        q->exec();
        log(code, QStringLiteral("追加・修正"));
    } catch (const std::exception& e) {
        pAppException(this, e);
    }
    rebuildAndFocus();
}

// Only kind_name changes; the codes from the item data pick the row, so books that refer to the
// shelf by code keep their link.
void TfM_Putplace::btEditClick() {
    QTreeWidgetItem* node = TreeView1->currentItem();
    if (!isShelf(node)) return;
    try {
        auto q = cfMkQuery(false);
        q->setSql(QStringLiteral("update m_putplace set kind_name = :name, sync_flg = 1, updtime = now()"
                                 " where lib_id = :lib and possess_id = :possess and id = :id"));
        q->bind(QStringLiteral("name"), edtPutplace->text());
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("possess"), possessOf(node));
        q->bind(QStringLiteral("id"), putPlaceOf(node));
        q->exec();
        log(putPlaceOf(node), QStringLiteral("追加・修正"));
    } catch (const std::exception& e) {
        pAppException(this, e);
    }
    // Also reached after an error, so the tree shows what the table really holds. The node is
    // destroyed here and must not be used afterwards.
    rebuildAndFocus();
}

// Refuses while books still refer to the shelf. The two counts are added, so 3 and 1 make the
// message report 4, and the method returns with the selection unchanged. Answering no to the
// question, by contrast, still rebuilds the tree.
void TfM_Putplace::btDeleteClick() {
    QTreeWidgetItem* node = TreeView1->currentItem();
    if (!isShelf(node)) return;
    const QString possess = possessOf(node), id = putPlaceOf(node);
    const int h =
        cfCntBookLocal2(pstrLibCode, QStringLiteral("hon_possess_id"), possess, QStringLiteral("hon_putplace_id"), id) +
        cfCntBookLocalLoss2(pstrLibCode, QStringLiteral("hon_possess_id"), possess, QStringLiteral("hon_putplace_id"),
                            id);
    if (h > 0) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00004"), mtInformation, mbOK, QString(), QString::number(h),
                 QStringLiteral("削除"));
        return;
    }
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtInformation, mbYesNo, QStringLiteral("mbNo")) ==
        mrYes) {
        try {
            db::Transaction tx(*pconMain);
            // Runs on the same connection as the transaction, so the delete belongs to it.
            db::Query q(*pconMain);
            q.setSql(
                QStringLiteral("delete from m_putplace where lib_id = :lib and possess_id = :possess and id = :id"));
            q.bind(QStringLiteral("lib"), pstrLibCode);
            q.bind(QStringLiteral("possess"), possess);
            q.bind(QStringLiteral("id"), id);
            q.exec();
            log(id, QStringLiteral("削除"));
            // Comes last, so an exception from the delete or from the log entry skips the commit.
            tx.commit();
        } catch (const std::exception& e) {
            pAppException(this, e);
        }
    }
    rebuildAndFocus();
}

// A result of 0 from cfFMKey means the key was dealt with; any other goes on to the base form.
void TfM_Putplace::keyPressEvent(QKeyEvent* e) {
    if (cfFMKey(this, nullptr, e->key(), e->modifiers(), true) == 0)
        e->accept();
    else
        TfBaseForm::keyPressEvent(e);
}

}  // namespace bokla
