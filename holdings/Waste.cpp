/*
 * Gathers copies in a confirmation list and then withdraws, restores or re-dates every listed copy
 * with one button. The list is stored in the database and mRows is only its last reading, so
 * handlers that change it call a rule function and then fref_tbl, which reloads the rows, the
 * count, the reason choices and the button. Adding by scan or by condition first gets a list state
 * and a decision, so that withdrawn and other copies do not mix. The selected reason entry decides
 * what the button does: index 0 undoes, "変更なし" changes the date, and the rest withdraw. Database
 * errors are caught in the handlers and shown through pFailure.
 */
#include "holdings/Waste.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>

#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/SettingsCache.h"
#include "foundation/WindowStyle.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/WaitMes.h"
#include "holdings/CopyCond.h"
#include "holdings/LocalWaste.h"
#include "search/BookFindTable.h"

namespace bokla {

namespace {

const QString kCaption = QStringLiteral("蔵書貸出履歴／除籍処理");
// SetCombo and btListItemLossClick recognise this entry by its exact text, so the text serves as
// its key as well as its label.
const QString kNoChange = QStringLiteral("変更なし");
const QString kLossCaption = QStringLiteral("確認リストの本を\r\n全て除籍");
const QString kUndoCaption = QStringLiteral("確認リストの本を\r\n全て除籍解除");
const QColor kPink(255, 182, 193);

int info(QWidget* w, const char* code, const QString& p1 = QString()) {
    return cfMsgBox(w, QStringLiteral("I"), QLatin1String(code), mtInformation, mbOK, QStringLiteral("OK"), p1);
}
// The default button is No and only mrYes counts as consent, so leaving the question any other way
// changes nothing.
bool askNo(QWidget* w, const char* code) {
    return cfMsgBox(w, QStringLiteral("I"), QLatin1String(code), mtConfirmation, mbYesNo, QStringLiteral("No")) ==
           mrYes;
}
// For messages whose wording stands in the code; info() is for those that have a message code.
void text(QWidget* w, const QString& t) {
    cfMsgBox2(w, t, QStringLiteral("I"), QString(), mtInformation, mbOK, QStringLiteral("OK"));
}

}  // namespace

TfWaste::TfWaste(QWidget* owner) : TfCopyCondForm(owner) {
    setObjectName(QStringLiteral("fWaste"));
    setWindowTitle(kCaption);
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(1024, 768);
    THeadingStyle heading;
    cfAddScreenHeading(this, QStringLiteral("蔵書除籍処理/貸出履歴"), heading);
    cfPlacedLabel(this, nullptr, QStringLiteral("本の除籍と貸出履歴の確認ができます。"), QRect(16, 50, 500, 22));
    int y = 72;
    // The three lines land at y 72, 90 and 108, above the scan box that starts at 128.
    for (
        const QString& line :
        {QStringLiteral(
             "除籍する本のリストを作成するには蔵書の番号をバーコードリーダーでバーコード読取をするか、条件を入れて該当する本を追加します。"),
         QStringLiteral("追加ができたら[確認リストの本を全て除籍]を押して、除籍をしてください。"),
         QStringLiteral(
             "貸出状況を確認するには確認リストの本をダブルクリックして下さい。その本の過去の貸出状況を確認することができます。")}) {
        cfPlacedLabel(this, nullptr, line, QRect(16, y, 990, 22));
        y += 18;
    }
    buildScanArea();
    buildConditionArea();
    buildGrid();
    buildExecuteArea();
    cfPlacedLabel(this, nullptr, QStringLiteral("[戻る]ボタンを押して画面を移動してもリストは消えません。"),
                  QRect(16, 740, 600, 22));
}

void TfWaste::buildScanArea() {
    auto* g = cfPlaced<QGroupBox>(this, nullptr,
                                  QStringLiteral("　確認リストに追加する蔵書の番号をバーコードリーダーで読取する"),
                                  QRect(16, 128, 992, 56));
    edtAccn = cfPlaced<QLineEdit>(g, "edtAccn", QRect(16, 22, 220, 24));
    edtAccn->setMaxLength(20);
    // With the input method off, the reader's keystrokes arrive as plain characters and are not
    // taken into a kana conversion.
    edtAccn->setAttribute(Qt::WA_InputMethodEnabled, false);
    edtAccn->installEventFilter(this);
    btChangeListAdd = cfPlacedButton(g, "btChangeListAdd", QStringLiteral("確認リストに追加"), QRect(250, 20, 160, 28));
    // A click takes the focus to the button, so it is put back for the next scan. Enter in the
    // field calls pAddOne through eventFilter and leaves the focus where it is.
    connect(btChangeListAdd, &QPushButton::clicked, this, [this] {
        pAddOne();
        edtAccn->setFocus();
    });
}

void TfWaste::buildConditionArea() {
    auto* g = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("　検索条件を指定して確認リストへ追加する"),
                                  QRect(16, 188, 992, 210));
    auto* f = cfPlaced<QGroupBox>(g, nullptr, QStringLiteral("　よく使う条件で指定して確認リストへ追加"),
                                  QRect(8, 18, 720, 140));
    pBuildAccnAndDates(f, 50, [](int, const char* field) { return QStringLiteral("btCal") + QLatin1String(field); });
    // The loop dereferences these inherited fields, so they have to exist by now. The filter gives
    // the two number fields their Enter handling and the masked date fields their pink background.
    for (QLineEdit* e : {edtAccnFrom, edtAccnTo, edtRecedateFrom, edtRecedateTo, edtInstimeFrom, edtInstimeTo,
                         edtUpdtimeFrom, edtUpdtimeTo})
        e->installEventFilter(this);
    pBuildTitleField(f, 360, 450, 20, 150);
    pBuildClassAndRen(f, 360, 90, 450, 50, 150);
    chkUnknownFlg =
        cfPlaced<QCheckBox>(f, "chkUnknownFlg", QStringLiteral("不明本を対象に加える"), QRect(360, 106, 170, 24));
    chkLostId = cfPlaced<QCheckBox>(f, "chkLostId", QStringLiteral("紛失本を対象に加える"), QRect(540, 106, 170, 24));

    auto* o = cfPlaced<QGroupBox>(g, nullptr, QStringLiteral("　その他細かい条件を使用して変更リストに追加"),
                                  QRect(8, 160, 720, 44));
    // Seven slot rows, each a "設　定" button and the chosen condition; a row shows once the one above is used.
    auto* scroll = cfPlaced<QScrollArea>(o, "pnlConditionAdd", QRect(6, 14, 420, 28));
    scroll->setFrameShape(QFrame::NoFrame);
    auto* rows = new QWidget;
    // Seven rows of 26 pixels make 182, seen through an area 28 high: about one slot is visible
    // and the others are reached by scrolling.
    rows->resize(400, 7 * 26);
    for (int i = 0; i < 7; ++i) {
        btConditionAdd[i] = cfPlacedButton(rows, QStringLiteral("btConditionAdd%1").arg(i + 1).toLatin1().constData(),
                                           QStringLiteral("設　定"), QRect(0, i * 26, 70, 24));
        // The tag and the object names count from 1, while the click handler gets the index from
        // 0: btConditionAdd3 has tag 3 and calls btConditionAddClick(2).
        btConditionAdd[i]->setProperty("tag", i + 1);
        auto* pnl = cfPlaced<QWidget>(rows, QStringLiteral("pnlCondition%1").arg(i + 1), QRect(74, i * 26, 320, 24));
        pnlCondition[i] = pnl;
        lblCondition[i] = cfPlacedLabel(pnl, nullptr, QString(), QRect(0, 2, 320, 22));
        lblCondition[i]->setObjectName(QStringLiteral("lblCondition%1").arg(i + 1));
        connect(btConditionAdd[i], &QPushButton::clicked, this, [this, i] { btConditionAddClick(i); });
    }
    scroll->setWidget(rows);
    // the note takes three lines of a smaller type beside the slots: the box is no wider
    QLabel* andNote = cfPlacedLabel(o, nullptr,
                                    QStringLiteral("「検索条件を使用して確認リストへ追加する」で条件を複数設定した場合"
                                                   "AND検索（どちらの条件も満たす本を検索する）で検索します。"),
                                    QRect(432, 3, 284, 40));
    andNote->setWordWrap(true);
    andNote->setStyleSheet(QStringLiteral("font-size: 11px;"));

    btListAdd = cfPlacedButton(g, "btListAdd", QStringLiteral("条件の本を確認リストに追加"), QRect(740, 24, 240, 40));
    btListDel = cfPlacedButton(g, "btListDel", QStringLiteral("条件の本を確認リストから削除"), QRect(740, 70, 240, 40));
    btConditionClear =
        cfPlacedButton(g, "btConditionClear", QStringLiteral("検索条件をクリア"), QRect(740, 116, 240, 32));
    cfPlacedLabel(g, nullptr, QStringLiteral("左にチェックがあると在架の本以外にチェックの"), QRect(740, 152, 250, 22));
    cfPlacedLabel(g, nullptr, QStringLiteral("状態の本を検索対象にします。"), QRect(740, 170, 250, 22));
    connect(btListAdd, &QPushButton::clicked, this, &TfWaste::btListAddClick);
    connect(btListDel, &QPushButton::clicked, this, &TfWaste::btListDelClick);
    connect(btConditionClear, &QPushButton::clicked, this, &TfWaste::btConditionClearClick);
}

void TfWaste::buildGrid() {
    cfPlacedLabel(this, nullptr, QStringLiteral("確認リスト"), QRect(16, 402, 100, 22));
    lblGridCount = cfPlacedLabel(this, nullptr, QString(), QRect(120, 402, 200, 22));
    lblGridCount->setObjectName(QStringLiteral("lblGridCount"));
    btListClear = cfPlacedButton(this, "btListClear", QStringLiteral("確認リストをクリア"), QRect(560, 400, 160, 26));
    connect(btListClear, &QPushButton::clicked, this, &TfWaste::btListClearClick);
    // The column order is relied on elsewhere: fref_tbl fills the cells in this order, column 0 is
    // the removal cell tested in DBGrid1CellClick, and column 3, the copy number, takes the
    // cursor.
    DBGrid1 = cfStripedGrid(this, "DBGrid1",
                            {QStringLiteral(" リストから"), QStringLiteral("受入日"), QStringLiteral("状態"),
                             QStringLiteral("蔵書番号"), QStringLiteral("最終貸出日"), QStringLiteral("返却日"),
                             QStringLiteral("書名"), QStringLiteral("場所")},
                            QRect(16, 430, 720, 300));
    // The widths add up to 892 in a grid 720 wide, so the last columns are reached by scrolling
    // sideways.
    const int widths[] = {70, 84, 50, 110, 84, 84, 250, 160};
    for (int c = 0; c < 8; ++c) DBGrid1->setColumnWidth(c, widths[c]);
    connect(DBGrid1, &QTableWidget::cellClicked, this, &TfWaste::DBGrid1CellClick);
    // The column is dropped: the row alone decides whose loan history opens.
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { DBGrid1DblClick(r); });
}

void TfWaste::buildExecuteArea() {
    cfPlacedLabel(this, nullptr, QStringLiteral("除籍事由"), QRect(750, 440, 80, 22));
    cboLossId = cfPlaced<QComboBox>(this, "cboLossId", QRect(750, 464, 250, 26));
    // The handler uses edtLossdate, btLossCalen and btListItemLoss, which are created further
    // down. That works because the combo is still empty here and its index first changes when
    // FormCreate fills it.
    connect(cboLossId, &QComboBox::currentIndexChanged, this, &TfWaste::cboLossIdChange);
    cfPlacedLabel(this, nullptr, QStringLiteral("除籍日"), QRect(750, 500, 80, 22));
    edtLossdate = cfDateField(this, "edtLossdate", QRect(750, 524, 110, 26));
    edtLossdate->installEventFilter(this);
    btLossCalen = cfCalendarButton(this, "btCalen10", edtLossdate);
    btLossCalen->setGeometry(864, 524, 26, 26);
    btListItemLoss = cfPlacedButton(this, "btListItemLoss", kLossCaption, QRect(750, 570, 250, 70));
    connect(btListItemLoss, &QPushButton::clicked, this, &TfWaste::btListItemLossClick);
}

void TfWaste::pFailure(const std::exception& e) { cpShowSearchFailure(this, e); }

void TfWaste::FormCreate() {
    TfCopyCondForm::FormCreate();
    try {
        // "除籍解除" has to end up at index 0, since cboLossIdChange and btListItemLossClick take
        // index 0 as undo and the real reasons are searched from index 1.
        cpSetComboMasterNoBlank(cboLossId, QStringLiteral("m_loss"), QStringLiteral("kind_name"),
                                QStringLiteral("除籍解除"));
        cfGetM_Library_Yobi(true);
    } catch (const std::exception& e) {
        // A failed load is reported and the form goes on opening, with the combo filled as far as
        // it got.
        pFailure(e);
    }
    // The clear button's handler also sets the starting conditions, so a new form and a cleared
    // one agree.
    btConditionClearClick();
    // A library without reasons has nothing to select.
    cboLossId->setCurrentIndex(cboLossId->count() > 1 ? 1 : -1);
    edtLossdate->clear();
    btListItemLoss->setText(kLossCaption);
    // Stays off until fref_tbl, on the first activation, finds rows in the list.
    btListItemLoss->setEnabled(false);
}

void TfWaste::FormActivate() {
    // Read before the base call, because the base's own activation handling may change the flag
    // and the first time could then no longer be told apart.
    const bool first = !blnActivated;
    TfCopyCondForm::FormActivate();
    // Later activations, such as the return from another window, must not reload the list, repeat
    // the announcement or pull the focus back to the scan field.
    if (!first) return;
    {
        // The enclosing block destroys the wait window before the announcement and the focus
        // change that follow it.
        TfWaitMes wait(this);
        wait.pStart(this, QStringLiteral("表示中"), false);
        fref_tbl();
        wait.pEnd();
    }
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("蔵書除籍処理　貸出履歴"));
    edtAccn->setFocus();
}

void TfWaste::FormClose() {
    TfCopyCondForm::FormClose();
    // The cancel has to come before the new announcement; in the other order it would cut off the
    // menu's name.
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("蔵書管理メニュー"));
}

// Returning true consumes the key. The colour change does not return, so focus events still reach
// the base filter and the field.
bool TfWaste::eventFilter(QObject* o, QEvent* e) {
    // Null for watched objects that are not line edits; they fall through to the base filter.
    auto* field = qobject_cast<QLineEdit*>(o);
    // The scan field and the date fields are pink while typed into.
    if (field && (field == edtAccn || !field->inputMask().isEmpty()) &&
        (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        // A field with an input mask is taken for a date field. The number range fields have no
        // mask in this test's sense and keep their colour, though they do share the Enter handling
        // below.
        QPalette p = field->palette();
        p.setColor(QPalette::Base, e->type() == QEvent::FocusIn ? kPink : QColor(Qt::white));
        field->setPalette(p);
    }
    if (field && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (enter && field == edtAccn) {
            pAddOne();
            // Consumed here, so the same Enter does not go on to the field and the windows above
            // it.
            return true;
        }
        if (enter && (field == edtAccnFrom || field == edtAccnTo)) {
            // The number is completed first, then the focus goes to the other end of the range,
            // from start to end or from end to start.
            pNormaliseAccn(field);
            (field == edtAccnFrom ? edtAccnTo : edtAccnFrom)->setFocus();
            return true;
        }
    }
    return TfCopyCondForm::eventFilter(o, e);
}

// Completes a typed copy number through cfMkAccn, once per edit. Qt sets the modified flag on
// typing and clears it on setText, so a number completed on Enter is left alone when a button
// handler calls this again. Blank fields are skipped.
void TfWaste::pNormaliseAccn(QLineEdit* field) {
    if (!field->isModified() || field->text().trimmed().isEmpty()) return;
    try {
        field->setText(cfMkAccn(field->text().trimmed(), 0, true));
    } catch (const std::exception& e) {
        pFailure(e);
    }
    // Matters when cfMkAccn threw: setText did not run, and without this the same text would raise
    // the same message at the next call. The typed text stays in the field.
    field->setModified(false);
}

// Adds the scanned copy if it passes, in this order: not blank, not yet listed, found as a valid
// copy, allowed by the list rules. A refusal leaves the number in the field; only a successful add
// clears it.
void TfWaste::pAddOne() {
    if (edtAccn->text().trimmed().isEmpty()) {
        info(this, "00021");
        return;
    }
    pNormaliseAccn(edtAccn);
    const QString accn = edtAccn->text().trimmed();
    try {
        // cpWasteAdd would skip a listed number silently, so the duplicate is caught here to tell
        // the user.
        if (cfWasteListed(accn)) {
            info(this, "00055");
            return;
        }
        const TWasteCopy c = cfWasteCopy(accn);
        if (!c.found) {
            info(this, "00020");
            return;
        }
        // Taken from the database just before the decision, because the same state both selects
        // the rule and tells fRunListRules whether to reload the grid.
        const int state = chk_list_st();
        // If the user agrees to replace the list, the old rows are already deleted when this
        // returns true, so the add below starts from an emptied side.
        if (!fRunListRules(fChkListCtlScan(state, c.withdrawn, c.illBorrowed), state)) return;
        cpWasteAdd({accn});
    } catch (const std::exception& e) {
        pFailure(e);
        return;
    }
    fref_tbl();
    edtAccn->clear();
}

// Carries out a list decision and tells whether the add may go on. Accept passes silently, refuse
// shows its text, and ask deletes the opposite kind of copies after a Yes. For example, a list
// without withdrawn copies (state 1) and a withdrawal condition give a question; Yes deletes the
// copies that are not withdrawn and returns true, Cancel keeps them and returns false.
bool TfWaste::fRunListRules(const TWasteAddDecision& d, int listState) {
    bool go = d.kind == waAccept;
    if (d.kind == waRefuse) text(this, d.text);
    if (d.kind == waAsk) {
        go = cfMsgBox2(this, d.text, QStringLiteral("I"), QString(), mtConfirmation, mbYes | mbCancel,
                       QStringLiteral("Cancel")) == mrYes;
        if (go) cpWasteRemoveByState(d.removeWithdrawn);
    }
    // The grid follows the rules' outcome whatever the answer, unless the list was mixed.
    if (listState != 3) fref_tbl();
    return go;
}

// Completes both number fields before anything reads them. The result depends on the dates alone,
// and false stops the caller before a selection is made.
bool TfWaste::fCheckCondFields() {
    pNormaliseAccn(edtAccnFrom);
    pNormaliseAccn(edtAccnTo);
    return fCondDatesOk();
}

TWasteCond TfWaste::fCond() const {
    TWasteCond c;
    pReadCopyCond(c);
    // A combo without a selection has index -1, which is read as item 0, no restriction chosen by
    // id.
    c.renItem = qMax(0, cboRenId->currentIndex());
    // Only items from 2 on are master entries with an id; for 0 and 1 the item number itself is
    // the condition.
    if (c.renItem >= 2) c.renId = cfGetMasterComboId(cboRenId);
    c.unknown = chkUnknownFlg->isChecked();
    c.lost = chkLostId->isChecked();
    // Derived from the condition slots, so pReadCopyCond must have filled c.conds first. It steers
    // both the list rule and the selection to one side, withdrawn or not.
    c.withdrawn = cfWasteCondsWithdrawn(c.conds);
    return c;
}

void TfWaste::btListAddClick() {
    if (!fCheckCondFields()) return;
    const TWasteCond c = fCond();
    // Conditions left at their defaults need an explicit Yes before the selection runs.
    if (fCheckDefault(c) && !askNo(this, "00068")) return;
    try {
        const int state = chk_list_st();
        if (!fRunListRules(fChkListCtlCond(state, c.withdrawn), state)) return;
        // Started after the questions, so it does not stand over them. If the selection throws,
        // the object is destroyed before the catch block shows its message.
        TfWaitMes wait(this);
        wait.pStart(this, QStringLiteral("抽出中"), false);
        cpWasteAdd(fGetGridDataSQL(c));
        wait.pEnd();
    } catch (const std::exception& e) {
        pFailure(e);
        return;
    }
    fref_tbl();
}

// Removes what the current conditions select. No list rule is needed, since taking copies away
// cannot mix the list. The selection covers one side only, so listed withdrawn copies are matched
// only when a withdrawal condition is set.
void TfWaste::btListDelClick() {
    if (!fCheckCondFields()) return;
    try {
        TfWaitMes wait(this);
        wait.pStart(this, QStringLiteral("除外中"), false);
        cpWasteRemove(fGetGridDataSQL(fCond()));
        wait.pEnd();
    } catch (const std::exception& e) {
        pFailure(e);
        return;
    }
    fref_tbl();
}

void TfWaste::btListClearClick() {
    if (!askNo(this, "00215")) return;
    try {
        cpWasteClear();
    } catch (const std::exception& e) {
        pFailure(e);
        return;
    }
    fref_tbl();
}

// Resets the conditions and the scan field but touches neither the list nor the chosen reason.
// Both check boxes are on in the default state.
void TfWaste::btConditionClearClick() {
    edtAccn->clear();
    pClearCopyCond();
    chkUnknownFlg->setChecked(true);
    chkLostId->setChecked(true);
    try {
        cpSetComboMasterCond(cboRenId, QStringLiteral("m_kind_ren"), QStringLiteral("kind_name"), QString(),
                             QStringLiteral("空 白"), QString(), QString());
    } catch (const std::exception& e) {
        pFailure(e);
    }
    // If the fill failed and left the combo empty, this has no effect and the index stays -1,
    // which fCond reads as 0.
    cboRenId->setCurrentIndex(0);
}

void TfWaste::btConditionAddClick(int n) {
    const TOtherCondIO r = fEditOtherCond(n);
    // Other results leave the reason alone. The id stands in the item text two characters after
    // the padded name, hence the offset in the comparison. The search starts at 1 because item 0
    // is the undo entry, and without a match the present choice stays.
    if (r.mode == 1) {
        // A withdrawal-reason condition also picks that reason for the run.
        if (r.rdoGroupName == QStringLiteral("除籍事由") && !r.cbo_id.isEmpty())
            for (int i = 1; i < cboLossId->count(); ++i)
                if (cboLossId->itemText(i).mid(kMasterNameWidth + 2) == r.cbo_id) {
                    cboLossId->setCurrentIndex(i);
                    break;
                }
    }
}

void TfWaste::DBGrid1CellClick(int row, int col) {
    // Only the "除外" cell removes; clicks elsewhere just select. The range test covers a click on a
    // row that mRows does not have.
    if (col != 0 || row < 0 || row >= mRows.size()) return;
    if (!askNo(this, "00213")) return;
    // The grid stays near the removed row: the next one, or the previous at the end.
    const QString next = row + 1 < mRows.size() ? mRows[row + 1].accn : row > 0 ? mRows[row - 1].accn : QString();
    try {
        cpWasteRemove({mRows[row].accn});
    } catch (const std::exception& e) {
        pFailure(e);
        return;
    }
    // The neighbour was picked from the old mRows, which the reload replaces. With rows A, B, C,
    // removing B moves to C and removing C moves to B; for a sole row it is empty.
    fref_tbl(next);
}

void TfWaste::DBGrid1DblClick(int row) {
    if (row < 0 || row >= mRows.size()) return;
    auto* f = new TfLocalWaste(this);
    // The dialog deletes itself on closing, so f must not be used once exec() has returned.
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->move(precWindowVar.WindowL, precWindowVar.WindowT);
    f->ppSetAccn(mRows[row].accn);
    cpPopupParent(f, this);
    f->exec();
}

// Rereads the list and brings the whole screen in line with it. If the read fails, mRows and the
// grid both keep their former content and so still match each other row by row.
void TfWaste::fref_tbl(const QString& positionOn) {
    try {
        mRows = cfWasteRows();
    } catch (const std::exception& e) {
        pFailure(e);
        return;
    }
    DBGrid1->setRowCount(int(mRows.size()));
    // The cursor goes to the first row unless positionOn is found; -1 marks an empty list, where
    // no cell can be current.
    int pos = mRows.isEmpty() ? -1 : 0;
    for (int r = 0; r < mRows.size(); ++r) {
        const TWasteRow& w = mRows[r];
        const QStringList cells = {QStringLiteral("除外"), w.receDate,   w.jyotai, w.accn,
                                   w.rentalDate,           w.returnDate, w.title1, w.basho};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c == 0) item->setTextAlignment(Qt::AlignCenter);
            // The grid takes ownership of the item and deletes the one it replaces.
            DBGrid1->setItem(r, c, item);
        }
        if (!positionOn.isEmpty() && w.accn == positionOn) pos = r;
    }
    if (pos >= 0) DBGrid1->setCurrentCell(pos, 3);
    lblGridCount->setText(QStringLiteral("選択数 %1件").arg(mRows.size()));
    try {
        // "変更なし" is offered only while every listed copy is withdrawn (state 2); an empty, open or
        // mixed list takes it away again.
        SetCombo(chk_list_st() == 2 ? 1 : 2);
    } catch (const std::exception& e) {
        pFailure(e);
    }
    // An empty list is kept from running here: fChkWasteExec does not refuse state 0 for a
    // withdrawal or an undo.
    btListItemLoss->setEnabled(!mRows.isEmpty());
}

// Mode 1 appends "変更なし", mode 2 takes it off. Both can be repeated without effect, which fref_tbl
// needs as it calls this on every reload.
void TfWaste::SetCombo(int mode) {
    const int last = cboLossId->count() - 1;
    const bool has = last >= 0 && cboLossId->itemText(last) == kNoChange;
    if (mode == 1 && cboLossId->findText(kNoChange, Qt::MatchExactly) < 0) cboLossId->addItem(kNoChange);
    if (mode == 2 && has) {
        // The selection is moved before its entry goes. With undo, two reasons and "変更なし", last is
        // 3 and the first reason is chosen; with no reasons last is 1 and only undo at index 0
        // remains.
        if (cboLossId->currentIndex() == last) cboLossId->setCurrentIndex(last > 1 ? 1 : 0);
        cboLossId->removeItem(last);
    }
}

void TfWaste::cboLossIdChange() {
    // Index -1, nothing selected, is not undo, so the withdrawal caption and an open date field
    // are shown.
    const bool undo = cboLossId->currentIndex() == 0;
    btListItemLoss->setText(undo ? kUndoCaption : kLossCaption);
    // An undo empties the withdrawal date itself and reads no input, so the field and its calendar
    // are locked.
    edtLossdate->setEnabled(!undo);
    btLossCalen->setEnabled(!undo);
    QPalette p = edtLossdate->palette();
    p.setColor(QPalette::Base, undo ? QColor(Qt::lightGray) : QColor(Qt::white));
    edtLossdate->setPalette(p);
}

void TfWaste::btListItemLossClick() {
    const int index = cboLossId->currentIndex();
    // Without a selection (index -1) this gives wmWithdraw with an empty reason, which
    // fChkWasteExec refuses.
    const TWasteMode mode = index == 0 ? wmUndo : cboLossId->currentText() == kNoChange ? wmChangeDate : wmWithdraw;
    const QString reason = mode == wmWithdraw && index > 0 ? cfGetMasterComboId(cboLossId) : QString();
    const QString date = cfDateFieldText(edtLossdate);
    try {
        // Read anew from the database and used for both the check and the run, so the two work
        // from the same state.
        const int state = chk_list_st();
        const TWasteRefusal r = fChkWasteExec(mode, state, reason, date);
        if (r.refused()) {
            // A refusal carries either a message code or a finished text; the code is used when
            // there is one.
            if (!r.code.isEmpty())
                info(this, r.code.toLatin1().constData());
            else
                text(this, r.text);
            if (r.focusDate) edtLossdate->setFocus();
            return;
        }
        // Only a withdrawal asks about copies on loan or on the hold shelf; undo and date change
        // go straight on.
        if (mode == wmWithdraw) {
            const auto busy = cfWasteListBusy();
            if (!busy.isEmpty()) {
                const TWasteBusyQuestion q = cfWasteBusyQuestion(busy);
                if (cfMsgBox(this, QStringLiteral("I"), q.code, mtConfirmation, mbYesNo, QStringLiteral("No"), q.p1,
                             q.p2) != mrYes)
                    return;
            }
        }
        // Keeps rows from being clicked out of the list during the run. Each way out after this
        // line enables the grid again.
        DBGrid1->setEnabled(false);
        cpWasteExecute(mode, state, reason, date);
    } catch (const std::exception& e) {
        DBGrid1->setEnabled(true);
        pFailure(e);
        fref_tbl();
        return;
    }
    DBGrid1->setEnabled(true);
    // The copies stay listed after the run. After a withdrawal they are all withdrawn, so this
    // reload adds "変更なし" to the reasons.
    fref_tbl();
    if (!mRows.isEmpty()) DBGrid1->setCurrentCell(0, 3);
    // cpWasteExecute returns a number of batches, so the figure for the log is taken from the
    // reloaded rows.
    const QString n = QString::number(mRows.size());
    switch (mode) {
    case wmWithdraw:
        info(this, "00019", QStringLiteral("除籍処理"));
        cpSetOpaLog(this, n + QStringLiteral("件除籍しました。"));
        break;
    case wmUndo:
        text(this, QStringLiteral("除籍の解除が完了しました。"));
        cpSetOpaLog(this, n + QStringLiteral("件除籍解除しました。"));
        break;
    case wmChangeDate:
        text(this, QStringLiteral("除籍日の更新が完了しました。"));
        cpSetOpaLog(this, n + QStringLiteral("件除籍日の更新をしました。"));
        break;
    }
}

}  // namespace bokla
