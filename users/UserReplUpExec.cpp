/*
 * Lets the operator set the new values for the listed users and starts the bulk change. The
 * constructor builds the widgets with their combos still empty, FormCreate fills them and resets
 * the choices, and cmbGradeChange opens or greys the loan box as combos change. btExecuteClick
 * then copies the widgets into one TReplUpChange and passes it to cfExecuteReplUp. The combos
 * carry the values as item data, so "" and kBlankId reach the change without being translated. The
 * dialog closes as accepted only after the change succeeded.
 */
#include "users/UserReplUpExec.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/NumDate.h"
#include "foundation/ScreenKit.h"
#include "users/UserData.h"
#include "users/UserReplUpData.h"

namespace bokla {

namespace {

// Adds two fixed choices to the master's rows: "" as data leaves the column alone, kBlankId
// empties it. Index 0 has to be 何もしない, because cmbGradeChange takes an index above 0 for a change.
void fillMasterCombo(QComboBox* combo, const QString& table, const QString& nameColumn) {
    cpFillUserCombo(combo, table, nameColumn,
                    {{QStringLiteral("何もしない"), QString()}, {QStringLiteral("空白を設定"), kBlankId}});
    combo->setCurrentIndex(0);
}

}  // namespace

TfUserReplUpExec::TfUserReplUpExec(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fUserReplUpExec"));
    setWindowTitle(QStringLiteral("一括変更設定"));
    auto* g = new QGridLayout(this);
    int row = 0;
    auto combo = [&](const char* name, const QString& caption) {
        auto* c = cfPlaced<QComboBox>(this, name);
        g->addWidget(new QLabel(caption, this), row, 0);
        g->addWidget(c, row++, 1, 1, 2);
        return c;
    };
    cmbUserGroup = combo("cmbUserGroup", QStringLiteral("利用者グループ"));
    cmbGrade = combo("cmbGrade", QStringLiteral("学年"));
    cmbClass = combo("cmbClass", QStringLiteral("組"));
    cmbGakkyuName = combo("cmbGakkyuName", QStringLiteral("学級名"));
    cmbSex = combo("cmbSex", QStringLiteral("性別"));
    cmbValidKind = combo("cmbValidKind", QStringLiteral("有効区分"));
    // Filling an empty combo moves its index from -1 to 0, so this also runs during FormCreate. It
    // cannot run before rgrpZisseki exists, since the combos are still empty here.
    for (QComboBox* c : {cmbGrade, cmbClass, cmbSex, cmbValidKind, cmbGakkyuName})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { cmbGradeChange(); });

    g->addWidget(new QLabel(QStringLiteral("備考"), this), row, 0);
    EditBiko = cfPlaced<QLineEdit>(this, "EditBiko");
    EditBiko->setMaxLength(20);
    g->addWidget(EditBiko, row++, 1, 1, 2);
    grpNote = new QButtonGroup(this);
    const struct {
        const char* name;
        const char16_t* caption;
        int mode;
    } notes[] = {{"rbtnNothing", u"何もしない", nmNothing},
                 {"rbtnOkikae", u"置き換え", nmReplace},
                 {"rbtnAddBefore", u"前に追加", nmBefore},
                 {"rbtnChikan", u"文字列置換", nmReplaceText},
                 {"rbtnAddAfter", u"後に追加", nmAfter}};
    for (const auto& n : notes) {
        auto* b = cfPlacedRadio(this, n.name, QString::fromUtf16(n.caption));
        // The button id is the TNoteMode value itself, which lets btExecuteClick use checkedId()
        // as noteMode.
        grpNote->addButton(b, n.mode);
        g->addWidget(b, row++, 1);
    }
    editChikan = cfPlaced<QLineEdit>(this, "editChikan");
    editChikan->setMaxLength(20);
    // After the loop row is one past the last radio button, so row - 2 is the line of 文字列置換 and
    // row - 1 that of 後に追加. A new or moved entry in notes shifts the field away from its button.
    g->addWidget(editChikan, row - 2, 2);
    g->addWidget(new QLabel(QStringLiteral("(変更前の文字を指定)"), this), row - 1, 2);
    // idClicked comes from the user's clicks only, not from setChecked, which is why FormCreate
    // disables editChikan itself.
    connect(grpNote, &QButtonGroup::idClicked, this, [this](int id) { editChikan->setEnabled(id == nmReplaceText); });

    rgrpZisseki = cfPlaced<QGroupBox>(this, "rgrpZisseki", QStringLiteral("実績"));
    auto* zl = new QVBoxLayout(rgrpZisseki);
    grpZisseki = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto* b = cfPlaced<QRadioButton>(rgrpZisseki, QStringLiteral("rbtZisseki%1").arg(i));
        // Ids 0 to 3 are also the indexes into mNendoDates; the captions follow in FormCreate.
        grpZisseki->addButton(b, i);
        zl->addWidget(b);
    }
    g->addWidget(rgrpZisseki, row++, 0, 1, 3);
    auto* exec = cfPlaced<QPushButton>(this, "btExecute", QStringLiteral("変更実行"));
    auto* cancel = cfPlaced<QPushButton>(this, "btCancel", QStringLiteral("戻る"));
    // In a dialog Enter in a line edit presses an auto-default button, which here could start the
    // change in the middle of typing.
    exec->setAutoDefault(false);
    cancel->setAutoDefault(false);
    g->addWidget(exec, row, 1);
    g->addWidget(cancel, row, 2);
    connect(exec, &QPushButton::clicked, this, [this] { btExecuteClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfUserReplUpExec::FormCreate() {
    TfBaseForm::FormCreate();
    EditBiko->clear();
    editChikan->clear();
    editChikan->setEnabled(false);
    grpNote->button(nmNothing)->setChecked(true);
    // A failed read is logged and shown, and the dialog still opens. A combo left empty yields ""
    // as its data, which leaves that column unchanged.
    try {
        fillMasterCombo(cmbUserGroup, QStringLiteral("m_kind_user1"), QStringLiteral("kind_name"));
        fillMasterCombo(cmbGrade, QStringLiteral("m_grade"), QStringLiteral("grade_name"));
        fillMasterCombo(cmbClass, QStringLiteral("m_class"), QStringLiteral("class_name"));
        fillMasterCombo(cmbGakkyuName, QStringLiteral("m_spclass"), QStringLiteral("spclass_name"));
        cmbSex->clear();
        cmbSex->addItem(QStringLiteral("何もしない"), QString());
        // "0" is a value that gets written, unlike the "" of 何もしない.
        cmbSex->addItem(QStringLiteral("未指定"), QStringLiteral("0"));
        cmbSex->addItem(QStringLiteral("男"), QStringLiteral("1"));
        cmbSex->addItem(QStringLiteral("女"), QStringLiteral("2"));
        cmbValidKind->clear();
        cmbValidKind->addItem(QStringLiteral("何もしない"), QString());
        cmbValidKind->addItem(QStringLiteral("有効"), QStringLiteral("1"));
        cmbValidKind->addItem(QStringLiteral("無効"), QStringLiteral("0"));
        const QStringList choices = cfReplUpLoanChoices();
        const int k = cfGetNendo(false);
        for (int i = 0; i < 4; ++i) {
            grpZisseki->button(i)->setText(choices.value(i));
            // With k = 2024 the entries are null, 2023-04-01, 2024-04-01 and 2025-04-01, in the
            // order of the choices for K-1, K and K+1. The null date of entry 0 stands for every
            // loan.
            mNendoDates[i] = i == 0 ? QDate() : QDate(k - 2 + i, 4, 1);
        }
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QString::fromUtf8(e.what()));
    }
    grpZisseki->button(0)->setChecked(true);
    cmbGradeChange();
}

void TfUserReplUpExec::cmbGradeChange() {
    // The loan date matters only for changes that reach beyond the user's row; index -1, an empty
    // combo, counts as no change.
    rgrpZisseki->setEnabled(cmbGrade->currentIndex() > 0 || cmbClass->currentIndex() > 0 ||
                            cmbSex->currentIndex() > 0 || cmbValidKind->currentIndex() > 0);
}

void TfUserReplUpExec::btExecuteClick() {
    TReplUpChange c;
    c.group = cmbUserGroup->currentData().toString();
    c.grade = cmbGrade->currentData().toString();
    c.classId = cmbClass->currentData().toString();
    c.spclass = cmbGakkyuName->currentData().toString();
    c.sex = cmbSex->currentData().toString();
    c.valid = cmbValidKind->currentData().toString();
    c.noteMode = grpNote->checkedId();
    c.note = EditBiko->text();
    c.noteFrom = editChikan->text();
    // checkedId() is -1 when no button is checked, and qMax turns that into entry 0.
    c.loansFrom = mNendoDates[qMax(0, grpZisseki->checkedId())];
    const TUserResult r = cfExecuteReplUp(c);
    // A failure returns before accept(), so the dialog stays open with its settings for another
    // try.
    if (r.failed()) {
        cpShowUserResult(this, r);
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
             QStringLiteral("更新"));
    accept();
}

// Esc is 戻る.
void TfUserReplUpExec::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // F12 is kept from cfUserScreenKey and goes straight to the base form.
    if (e->key() != Qt::Key_F12 && cfUserScreenKey(this, e)) return;
    TfBaseForm::keyPressEvent(e);
}

}  // namespace bokla
