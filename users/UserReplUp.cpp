/*
 * Lets the operator gather library users into a work list and then opens a dialog that changes
 * them together. The list itself lives in the table tmp_user_replup, and the grid is just a
 * drawing of it. Button, Enter and cell handlers first change that table through the functions of
 * UserReplUpData, then call openList to read it back, so grid and count follow the table. The
 * search fields meet the database as one TReplUpCond, built by conditions() and used alike for
 * adding and removing. The handlers run this work inside step, which turns a failure into a
 * message.
 */
#include "users/UserReplUp.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>

#include "foundation/Barcode.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/Func2.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/NumDate.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "shell/Navigation.h"
#include "users/UserData.h"
#include "users/UserReplUpExec.h"

namespace bokla {

namespace {

// The order fixes the grid layout: the header labels in buildList and the cells array in openList
// follow it position by position, so a new column has to go into all three. colColumns stays last
// because it serves as the column count.
enum { colDel, colId, colName, colNenkumi, colSpclass, colSex, colValid, colKind, colNote, colColumns };

// Puts two entries ahead of the table's rows. The first carries an empty string and means no
// condition; the second carries kBlankId, which makeWhere turns into an "is null" test to find
// users without a value.
void fillMaster(QComboBox* combo, const QString& table, const QString& nameColumn) {
    cpFillUserCombo(combo, table, nameColumn, {{QString(), QString()}, {QStringLiteral("空 白"), kBlankId}});
    combo->setCurrentIndex(-1);  // nothing chosen: no condition
}

// An unselected combo and its empty first entry both give an empty string, so later code has one
// case to test for "no condition".
QString comboValue(const QComboBox* c) { return c->currentIndex() < 0 ? QString() : c->currentData().toString(); }

}  // namespace

// Creates the widgets and nothing more; combo contents and list rows are loaded in FormCreate,
// where a database error can be reported by step.
TfUserReplUp::TfUserReplUp(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fUserReplUp"));
    setWindowTitle(QStringLiteral("利用者一括変更"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    auto* lay = new QGridLayout(this);
    auto* banner = new QLabel(QStringLiteral("利用者情報の一覧での確認、修正を行います。"), this);
    lay->addWidget(banner, 0, 0, 1, 2);
    TPictureButton* help = cfHelpButton(this, this);
    TPictureButton* back = cfBackButton(this, this);
    help->setFixedSize(80, 44);
    back->setFixedSize(80, 44);
    lay->addWidget(help, 0, 2);
    lay->addWidget(back, 0, 3);
    lay->addWidget(
        new QLabel(
            QStringLiteral(
                "変更する利用者のリストを作成するには、利用者の番号をバーコードリーダーで読み取りするか、"
                "条件を入れて該当する利用者を追加します。\n追加ができたら[次へ]を押して、変更する内容を入力する画面に移ります。\n"
                "リストができたら[変更内容設定]を押して、"
                "変更する内容を設定します。\n[戻る]ボタンを押して画面を移動してもリストは消えません。"),
            this),
        1, 0, 1, 4);
    buildSearch();
    buildList();
}

// Builds the condition box. The lambdas share g and row by reference, so the order of the line()
// calls is the order on screen, and row ends up as the first free row for the buttons.
void TfUserReplUp::buildSearch() {
    auto* box = new QGroupBox(QStringLiteral("変更対象利用者選択"), this);
    static_cast<QGridLayout*>(layout())->addWidget(box, 2, 0, 1, 2);
    auto* g = new QGridLayout(box);
    int row = 0;
    auto edit = [&](const char* name, bool digits = false) {
        auto* e = cfPlaced<QLineEdit>(box, name);
        e->setMaxLength(20);
        if (digits) e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        // The filter gives eventFilter the Enter and focus events of each field, which it needs
        // for number conversion.
        e->installEventFilter(this);
        return e;
    };
    // A date field with its calendar button beside it.
    auto date = [&](const char* name, const char* button) {
        QLineEdit* e = cfDateField(box, name);
        e->installEventFilter(this);
        auto* w = new QWidget(box);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(e);
        h->addWidget(cfCalendarButton(w, button, e));
        // Returns both widgets because they have different uses: the line edit is kept for reading
        // the date, while the wrapper holding field and button is what goes into the grid.
        return std::pair<QLineEdit*, QWidget*>(e, w);
    };
    auto line = [&](const QString& caption, QWidget* a, QWidget* b = nullptr, QWidget* c = nullptr) {
        g->addWidget(new QLabel(caption, box), row, 0);
        g->addWidget(a, row, 1);
        if (b) g->addWidget(b, row, 2);
        if (c) g->addWidget(c, row, 3);
        ++row;
    };
    editUserIDInput = edit("editUserIDInput");
    // Keeps the input method out of this field, so keys arrive as typed instead of waiting in a
    // composition that Enter would merely confirm.
    editUserIDInput->setAttribute(Qt::WA_InputMethodEnabled, false);
    line(QStringLiteral("利用者番号入力"), editUserIDInput);
    editUserIDInputFrom = edit("editUserIDInputFrom");
    editUserIDInputTo = edit("editUserIDInputTo");
    line(QStringLiteral("利用者番号"), editUserIDInputFrom, editUserIDInputTo);
    cmbUserGroup = cfPlaced<QComboBox>(box, "cmbUserGroup");
    line(QStringLiteral("利用者グループ"), cmbUserGroup);
    cmbGrade = cfPlaced<QComboBox>(box, "cmbGrade");
    cmbClass = cfPlaced<QComboBox>(box, "cmbClass");
    editAttendNo = edit("editAttendNo", true);
    line(QStringLiteral("学年・組・番号"), cmbGrade, cmbClass, editAttendNo);
    cmbGakkyuName = cfPlaced<QComboBox>(box, "cmbGakkyuName");
    line(QStringLiteral("学級名"), cmbGakkyuName);
    auto insFrom = date("editInsTimeFrom", "btnInsTimeFromCalendar");
    auto insTo = date("editInsTimeTo", "btnInsTimeToCalendar");
    editInsTimeFrom = insFrom.first;
    editInsTimeTo = insTo.first;
    line(QStringLiteral("登録日"), insFrom.second, insTo.second);
    auto updFrom = date("editUpdTimeFrom", "btnUpdTimeFromCalendar");
    auto updTo = date("editUpdTimeTo", "btnUpdTimeToCalendar");
    editUpdTimeFrom = updFrom.first;
    editUpdTimeTo = updTo.first;
    line(QStringLiteral("更新日"), updFrom.second, updTo.second);
    EditBiko = edit("EditBiko");
    line(QStringLiteral("備考（備考は文字を含む）"), EditBiko);
    editUserYomiInputFrom = edit("editUserYomiInputFrom");
    editUserYomiInputTo = edit("editUserYomiInputTo");
    line(QStringLiteral("利用者名ヨミ"), editUserYomiInputFrom, editUserYomiInputTo);
    cmbValidKind = cfPlaced<QComboBox>(box, "cmbValidKind");
    line(QStringLiteral("有効区分"), cmbValidKind);
    cmbSex = cfPlaced<QComboBox>(box, "cmbSex");
    line(QStringLiteral("性別"), cmbSex);
    const struct {
        const char* name;
        const char16_t* caption;
        void (TfUserReplUp::*slot)();
    } buttons[] = {{"btFindClear", u"検索条件クリア", &TfUserReplUp::fInitControl},
                   {"btAdd", u"選択リストに追加", &TfUserReplUp::btAddClick},
                   {"btDelete", u"選択リストから削除", &TfUserReplUp::btDeleteClick},
                   {"btClear", u"選択リストクリア", &TfUserReplUp::btClearClick},
                   {"btUpdate", u"変更内容設定", &TfUserReplUp::btUpdateClick}};
    int col = 0;
    for (const auto& b : buttons) {
        auto* p = cfPlacedButton(box, b.name, QString::fromUtf16(b.caption));
        // The member pointer is copied because the lambda runs long after the local buttons array
        // and the loop reference b are gone.
        auto slot = b.slot;
        connect(p, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        // Four buttons fit in a row: indexes 0 to 3 land in the first row, and index 4, btUpdate,
        // starts the next one at column 0.
        g->addWidget(p, row + col / 4, col % 4);
        ++col;
    }
}

void TfUserReplUp::buildList() {
    auto* box = new QGroupBox(QStringLiteral("選択した利用者一覧"), this);
    static_cast<QGridLayout*>(layout())->addWidget(box, 2, 2, 1, 2);
    auto* g = new QGridLayout(box);
    g->addWidget(new QLabel(QStringLiteral("対象者数"), box), 0, 0);
    lblTaisyoSyaSu = cfPlacedLabel(box, "lblTaisyoSyaSu", QStringLiteral("0"));
    g->addWidget(lblTaisyoSyaSu, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("名"), box), 0, 2);
    DBGrid1 = new QTableWidget(0, colColumns, box);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("削除"), QStringLiteral("利用者番号"),
                                        QStringLiteral("利用者名"), QStringLiteral("年組番"), QStringLiteral("学級名"),
                                        QStringLiteral("性別"), QStringLiteral("有効"), QStringLiteral("グループ"),
                                        QStringLiteral("備考")});
    // Cells are for display; a click is used as a command instead, through cellClicked, with the
    // first column acting as a delete button for its row.
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setItemDelegate(new TGridStripeDelegate(DBGrid1));
    DBGrid1->verticalHeader()->hide();
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int r, int c) { DBGrid1CellClick(r, c); });
    g->addWidget(DBGrid1, 1, 0, 1, 3);
}

void TfUserReplUp::FormCreate() {
    TfBaseForm::FormCreate();
    // The order matters: the snapshots are refreshed from m_user before openList reads them,
    // otherwise the grid would show values from the time the users were added. An exception in one
    // call skips the calls after it.
    step([this] {
        fSetComboControlData();
        cpRefreshReplUpList();
        openList();
    });
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("利用者一括変更"));
    editUserIDInput->setFocus();
}

void TfUserReplUp::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("利用者管理メニュー"));
}

// A failed step shows E/00001 and leaves the list as it was.
bool TfUserReplUp::step(const std::function<void()>& f) { return cfUserStep(this, f); }

// Resets the search fields and leaves the selected list alone. Refilling the combos also puts them
// back to index -1 and picks up master rows changed in the meantime.
void TfUserReplUp::fInitControl() {
    for (QLineEdit* e :
         {editUserIDInput, editUserIDInputFrom, editUserIDInputTo, editAttendNo, editInsTimeFrom, editInsTimeTo,
          editUpdTimeFrom, editUpdTimeTo, EditBiko, editUserYomiInputFrom, editUserYomiInputTo})
        e->clear();
    step([this] { fSetComboControlData(); });
}

void TfUserReplUp::fSetComboControlData() {
    fillMaster(cmbUserGroup, QStringLiteral("m_kind_user1"), QStringLiteral("kind_name"));
    fillMaster(cmbGrade, QStringLiteral("m_grade"), QStringLiteral("grade_name"));
    fillMaster(cmbClass, QStringLiteral("m_class"), QStringLiteral("class_name"));
    fillMaster(cmbGakkyuName, QStringLiteral("m_spclass"), QStringLiteral("spclass_name"));
    // The method runs again on each reset, so the fixed entries are cleared first; otherwise they
    // would pile up.
    cmbValidKind->clear();
    cmbValidKind->addItem(QString(), QString());
    cmbValidKind->addItem(QStringLiteral("空 白"), kBlankId);
    cmbValidKind->addItem(QStringLiteral("有効"), QStringLiteral("1"));
    cmbValidKind->addItem(QStringLiteral("無効"), QStringLiteral("0"));
    cmbValidKind->setCurrentIndex(-1);
    // Unlike the other combos this one has no kBlankId entry, and makeWhere accordingly has no
    // null test for sex. The data strings are the codes that openList translates back into words.
    cmbSex->clear();
    cmbSex->addItem(QString(), QString());
    cmbSex->addItem(QStringLiteral("未指定"), QStringLiteral("0"));
    cmbSex->addItem(QStringLiteral("男"), QStringLiteral("1"));
    cmbSex->addItem(QStringLiteral("女"), QStringLiteral("2"));
    cmbSex->setCurrentIndex(-1);
}

// Copies the fields as they stand; trimming and skipping empty values is left to makeWhere.
// editUserIDInput is not part of it, since that field adds one user directly.
TReplUpCond TfUserReplUp::conditions() const {
    TReplUpCond c;
    c.idFrom = editUserIDInputFrom->text();
    c.idTo = editUserIDInputTo->text();
    c.group = comboValue(cmbUserGroup);
    c.grade = comboValue(cmbGrade);
    c.classId = comboValue(cmbClass);
    c.attendNo = editAttendNo->text();
    c.spclass = comboValue(cmbGakkyuName);
    c.insFrom = cfDateFieldText(editInsTimeFrom);
    c.insTo = cfDateFieldText(editInsTimeTo);
    c.updFrom = cfDateFieldText(editUpdTimeFrom);
    c.updTo = cfDateFieldText(editUpdTimeTo);
    c.note = EditBiko->text();
    c.yomiFrom = editUserYomiInputFrom->text();
    c.yomiTo = editUserYomiInputTo->text();
    c.valid = comboValue(cmbValidKind);
    c.sex = comboValue(cmbSex);
    return c;
}

void TfUserReplUp::openList() {
    auto q = cfMkQuery(false);
    // The inner join on m_user hides rows whose user has been deleted, while the left joins keep
    // users without a grade, class, group or special class. Latest additions come first, and users
    // with the same addtime are ordered by id.
    q->setSql(QStringLiteral(
        "select t.id, t.user_name, t.attend_no, t.sex, t.valid_flg, t.note, g.grade_name, c.class_name, s.spclass_name,"
        " k.kind_name from tmp_user_replup t join m_user u on u.lib_id = t.lib_id and u.id = t.id"
        " left join m_kind_user1 k on k.lib_id = t.lib_id and k.id = t.kind_user1_id"
        " left join m_grade g on g.lib_id = t.lib_id and g.id = t.grade_id"
        " left join m_class c on c.lib_id = t.lib_id and c.id = t.class_id"
        " left join m_spclass s on s.lib_id = t.lib_id and s.id = t.spclass_id"
        " where t.lib_id = :lib and t.client_key = :ck order by t.addtime desc, t.id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("ck"), cfGetClientKey());
    q->open();
    // The grid is emptied after open() has succeeded, so a failing query leaves the previous rows
    // on screen.
    DBGrid1->setRowCount(0);
    DBGrid1->setRowCount(q->recordCount());
    for (int r = 0; !q->eof(); q->next(), ++r) {
        QString nenkumi;
        // Grade and class must both be known, or the cell stays empty even if there is a number.
        // With grade "1年", class "2" and number 15 the text becomes "1年2組15番"; without the number
        // it is "1年2組".
        if (!q->isNull(QStringLiteral("grade_name")) && !q->isNull(QStringLiteral("class_name"))) {
            nenkumi =
                q->str(QStringLiteral("grade_name")) + q->str(QStringLiteral("class_name")) + QStringLiteral("組");
            if (!q->isNull(QStringLiteral("attend_no")))
                nenkumi += q->str(QStringLiteral("attend_no")) + QStringLiteral("番");
        }
        // Kept as a QVariant so that null can be told from 0. toInt() on a null value gives 0 and
        // would show 未指定 for a user whose sex is not recorded.
        const QVariant sex = q->value(QStringLiteral("sex"));
        const QString sexText = sex.isNull()       ? QString()
                                : sex.toInt() == 0 ? QStringLiteral("未指定")
                                : sex.toInt() == 1 ? QStringLiteral("男")
                                : sex.toInt() == 2 ? QStringLiteral("女")
                                                   : QString();
        // One text per column in the order of the enum. The valid column shows a word for 1 and
        // stays empty for other values.
        const QString cells[colColumns] = {QStringLiteral("削除"),
                                           q->str(QStringLiteral("id")),
                                           q->str(QStringLiteral("user_name")),
                                           nenkumi,
                                           q->str(QStringLiteral("spclass_name")),
                                           sexText,
                                           q->i32(QStringLiteral("valid_flg")) == 1 ? QStringLiteral("有効")
                                                                                    : QString(),
                                           q->str(QStringLiteral("kind_name")),
                                           q->str(QStringLiteral("note"))};
        // setItem hands the new item to the table, which deletes it when the row count is next set
        // to 0.
        for (int c = 0; c < colColumns; ++c) DBGrid1->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    lblTaisyoSyaSu->setText(QString::number(DBGrid1->rowCount()));
}

// Serves the fields that buildSearch registered. Returning true swallows the key, so Enter does
// not travel on and trigger a default button of the dialog; the remaining events go on to the base
// class.
bool TfUserReplUp::eventFilter(QObject* o, QEvent* e) {
    auto* edit = qobject_cast<QLineEdit*>(o);
    const bool idField = o == editUserIDInput || o == editUserIDInputFrom || o == editUserIDInputTo;
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (o == editUserIDInput) {
                editUserIDInputKeyDown();
                return true;
            }
            // The scan field has already returned above, so this concerns the two range fields,
            // whose text is converted to a user number before use.
            if (idField && !edit->text().isEmpty())
                edit->setText(cfBarcodeToUserId(edit->text(), false, cfUserIdLength(), true));
            if (o == editUserIDInputFrom) {
                editUserIDInputTo->setFocus();
                return true;
            }
        }
    } else if (e->type() == QEvent::FocusOut && edit) {
        // The same conversion as for Enter, for a field left by Tab or mouse. Empty text is
        // skipped so that an open-ended range stays open.
        if (idField && !edit->text().isEmpty())
            edit->setText(cfBarcodeToUserId(edit->text(), false, cfUserIdLength(), true));
        // An input mask is what marks a date field here, as the other edits get none. Text that is
        // not a real date is cleared, so it cannot reach the query as a condition, and the
        // highlight set on FocusIn is removed.
        if (!edit->inputMask().isEmpty()) {
            QDate d;
            const QString t = cfDateFieldText(edit);
            if (!t.isEmpty() && !cfTryStrToDate(t, d)) edit->clear();
            edit->setStyleSheet(QString());
        }
    } else if (e->type() == QEvent::FocusIn && edit && !edit->inputMask().isEmpty()) {
        edit->setStyleSheet(QStringLiteral("background: #FFB6C1;"));
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfUserReplUp::editUserIDInputKeyDown() {
    if (editUserIDInput->text().isEmpty()) return;
    const QString id = cfBarcodeToUserId(editUserIDInput->text(), false, cfUserIdLength(), true);
    editUserIDInput->setText(id);
    TUserResult r;
    // Two kinds of failure are kept apart: an exception has been reported by step and ends the
    // method, while a refusal, such as an unknown or already listed user, comes back in r and is
    // shown below.
    if (!step([&] { r = cfAddReplUpUser(id); })) return;
    if (r.failed()) {
        cpShowUserResult(this, r);
        editUserIDInput->setFocus();
        // Selecting the refused number lets the next scan overwrite it.
        editUserIDInput->selectAll();
        return;
    }
    step([this] { openList(); });
    // Cleared even when the reload failed, because the user is in the table by then and a second
    // Enter would be refused as already listed.
    editUserIDInput->clear();
    editUserIDInput->setFocus();
}

// With no condition set, this adds each user of the library who is not yet listed.
void TfUserReplUp::btAddClick() {
    const TReplUpCond c = conditions();
    step([&] {
        cfAddReplUpByCond(c);
        openList();
    });
}

// Uses the same fields as adding, but matches them against the listed snapshots. With no condition
// set, it empties this client's list.
void TfUserReplUp::btDeleteClick() {
    const TReplUpCond c = conditions();
    step([&] {
        cfRemoveReplUpByCond(c);
        openList();
    });
}

void TfUserReplUp::btClearClick() {
    step([this] {
        cpClearReplUpList();
        openList();
    });
}

void TfUserReplUp::DBGrid1CellClick(int row, int column) {
    // Ignores clicks outside the delete column; the item test protects the text() call further
    // down from a null pointer.
    if (column != colDel || row < 0 || !DBGrid1->item(row, colId)) return;
    DBGrid1->setCurrentCell(row, colId);
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtConfirmation, mbYesNo, QStringLiteral("mbNo")) !=
        mrYes)
        return;
    // The number is copied out before openList runs, since rebuilding the grid destroys the item
    // it comes from.
    const QString id = DBGrid1->item(row, colId)->text();
    step([&] {
        cpRemoveReplUpUser(id);
        openList();
    });
}

void TfUserReplUp::btUpdateClick() {
    // An empty list is refused here with a message, before the dialog is created.
    if (DBGrid1->rowCount() == 0) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00026"), mtInformation, mbOK, QString(),
                 QStringLiteral("更新対象"));
        return;
    }
    TfUserReplUpExec dlg(this);
    // exec() blocks until the dialog closes. After acceptance the snapshots may hold new values,
    // so the list is read again; a cancelled dialog leaves the grid as it is.
    if (dlg.exec() == QDialog::Accepted) step([this] { openList(); });
}

void TfUserReplUp::keyPressEvent(QKeyEvent* e) {
    if (cfUserScreenKey(this, e)) return;
    // Swallowed because QDialog would otherwise reject and close the screen on Escape.
    if (e->key() == Qt::Key_Escape) return;
    TfBaseForm::keyPressEvent(e);
}

void registerUserReplUpScreen() {
    // Registers a factory under number 505, so a new screen object is made per call; its string
    // argument is not used.
    cpRegisterScreen(505, [](QWidget* owner, const QString&) -> QDialog* { return new TfUserReplUp(owner); });
}

}  // namespace bokla
