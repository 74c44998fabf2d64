/*
 * Lets staff register, correct and delete library users one at a time. The chosen grade and class
 * tabs become an SQL condition behind the list, the head counts and the per-grade maximum. Opening
 * a row copies its cells and hidden ids into the detail fields; saving passes those fields to the
 * insert or update function, then shows the saved user under its own tabs. Widget signals also
 * fire when code fills fields or moves tabs, so mblnChangeEventFlg, pblnSet and mTabGuard silence
 * the handlers meanwhile. The constructor builds widgets, and FormCreate must follow to load the
 * masters and the first list.
 */
#include "users/User.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTableWidget>
#include <QTextEdit>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Help.h"
#include "foundation/ImeReading.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "users/User_FileOutput.h"
#include "users/User_Find.h"
#include "users/User_ReNumbering.h"
#include "users/User_Transfer.h"

namespace bokla {

namespace {

// Ids for the two tabs that have no master row: kNone picks users whose grade or class is null,
// kNewStudent those with new_student_flg = 1. They share parrGradeId and parrClassId with the real
// ids, so they must differ from any id in m_grade and m_class.
const QString kNone = QStringLiteral("-100");
const QString kNewStudent = QStringLiteral("-200");

const QString kBrowseHelp =
    QStringLiteral("転入生などの新規利用者を登録する場合は、最初に[追加]ボタンを押してください。");
const QString kEditHelp = QStringLiteral("入力・修正が終わったら[保存]ボタンを押してください。");
const QString kInvalidHelp =
    QStringLiteral("無効の子供が選択されています。有効に戻す場合は「区分」を有効にして[保存]ボタンを押してください。");

// List columns; the id column also carries the row's ids for opening it.
enum { cJyotai, cId, cAttend, cSex, cName, cYomi, cKind, cColumns };

// Null and codes other than 1 and 2 give the same word, so a null sex and a stored 0 look alike in
// the list.
QString sexWord(const QVariant& v) {
    if (v.isNull()) return QStringLiteral("未指定");
    return v.toInt() == 1 ? QStringLiteral("男") : v.toInt() == 2 ? QStringLiteral("女") : QStringLiteral("未指定");
}

// An id the combo does not hold selects entry 0, which fillMasters asks to be blank. The tab id
// -100, for example, has no master row, so findData returns -1 and the blank entry is shown.
void selectById(QComboBox* combo, const QString& id) {
    const int i = combo->findData(id);
    combo->setCurrentIndex(i < 0 ? 0 : i);
}

}  // namespace

// Creates widgets and connections without loading any list. buildDetail connects fields to
// markChanged before buildButtons has created btnSave, so mblnChangeEventFlg has to be false
// throughout construction.
TfUser::TfUser(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fUser"));
    setWindowTitle(QStringLiteral("利用者登録"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    buildTop();
    buildTabs();
    buildList();
    buildDetail();
    buildButtons();
}

// Returns an empty string when no row is current, for example after an empty tab has been loaded.
QString TfUser::currentUserId() const {
    const int r = dbgridUserItiran->currentRow();
    return r < 0 || !dbgridUserItiran->item(r, cId) ? QString() : dbgridUserItiran->item(r, cId)->text();
}

void TfUser::buildTop() {
    THeadingStyle style;
    style.title = QRect(16, 8, 300, 36);
    style.whiteTitle = false;
    style.backName = "BackImage";
    style.onBack = [this] { close(); };
    cfAddScreenHeading(this, windowTitle(), style);
    redHelp1 = cfPlaced<QTextEdit>(this, "redHelp1", QRect(320, 6, 520, 34));
    redHelp1->setReadOnly(true);
    redHelp2 = cfPlaced<QTextEdit>(this, "redHelp2", QRect(320, 40, 520, 34));
    redHelp2->setReadOnly(true);
}

// Scrolling tab bars stand in for the panel tabs with their scroll bar.
void TfUser::buildTabs() {
    tabGrade = new QTabBar(this);
    tabGrade->setObjectName(QStringLiteral("tabGrade"));
    tabGrade->setGeometry(16, 80, 992, 40);
    tabGrade->setUsesScrollButtons(true);
    // Keeps the tab bars out of the Tab key order, so they take no focus from the list or the
    // input fields.
    tabGrade->setFocusPolicy(Qt::NoFocus);
    tabClass = new QTabBar(this);
    tabClass->setObjectName(QStringLiteral("tabClass"));
    tabClass->setGeometry(16, 122, 992, 30);
    tabClass->setUsesScrollButtons(true);
    tabClass->setFocusPolicy(Qt::NoFocus);
    // Both bars share one handler; the flag tells it which index to store, and which bar to put
    // back if the user decides to stay.
    connect(tabGrade, &QTabBar::currentChanged, this, [this](int i) { tabChanged(true, i); });
    connect(tabClass, &QTabBar::currentChanged, this, [this](int i) { tabChanged(false, i); });
}

void TfUser::buildList() {
    dbgridUserItiran = cfStripedGrid(this, "dbgridUserItiran",
                                     {QStringLiteral("状態"), QStringLiteral("利用者番号"), QStringLiteral("出席番号"),
                                      QStringLiteral("性別"), QStringLiteral("利用者名"), QStringLiteral("フリガナ"),
                                      QStringLiteral("利用者グループ")},
                                     QRect(16, 156, 560, 420));
    dbgridUserItiran->installEventFilter(this);
    connect(dbgridUserItiran, &QTableWidget::cellDoubleClicked, this, [this] { openRow(); });
    cbxDispValid = cfPlaced<QCheckBox>(this, "cbxDispValid", QStringLiteral("無効も表示する"), QRect(16, 580, 200, 24));
    connect(cbxDispValid, &QCheckBox::toggled, this, [this] {
        // The current id is read from the grid before loadList empties it, so the same user stays
        // selected if still listed. The maxima need no refresh here, because loadMaxima counts
        // invalid users whatever this box says.
        loadList(currentUserId());
        loadCounts();
    });
    // Each entry holds the address of a label member, so the loop can create the label and store
    // it in that member for loadCounts to fill later.
    const struct {
        QLabel** label;
        const char* name;
        int y;
    } counts[] = {{&lblMan, "lblMan", 580},
                  {&lblWoman, "lblWoman", 604},
                  {&lblNone, "lblNone", 628},
                  {&lblTotal, "lblTotal", 652}};
    for (const auto& c : counts) {
        *c.label = new QLabel(this);
        (*c.label)->setObjectName(QLatin1String(c.name));
        (*c.label)->setGeometry(240, c.y, 200, 22);
    }
    lblMaxId = cfPlaced<QLabel>(this, "lblMaxId", QRect(16, 680, 400, 22));
    lblMaxGradeId = cfPlaced<QLabel>(this, "lblMaxGradeId", QRect(16, 704, 400, 22));
}

// y runs down the box as rows are added, so the order of the row() calls is the order on screen.
// Nine rows of 30 from 24 put the radio buttons at 294, the note at 324 and the help text at 380;
// it ends at 430, inside the box height of 470.
void TfUser::buildDetail() {
    auto* box = cfPlaced<QGroupBox>(this, "grpUser", QStringLiteral("利用者情報"), QRect(590, 156, 418, 470));
    int y = 24;
    // Gives the widget its parent as well as its place. The combos and edits are created without a
    // parent, so one that never gets a row would be neither shown in the box nor deleted with the
    // form.
    auto row = [&](const QString& caption, QWidget* w, QLabel** keep = nullptr) {
        auto* l = cfPlacedLabel(box, nullptr, caption, QRect(10, y, 130, 24));
        if (keep) *keep = l;
        w->setParent(box);
        w->setGeometry(146, y, 260, 24);
        y += 30;
    };
    auto combo = [this](const char* name) {
        auto* c = new QComboBox;
        c->setObjectName(QLatin1String(name));
        connect(c, &QComboBox::currentIndexChanged, this, [this] { markChanged(); });
        return c;
    };
    cmbKindUser = combo("cmbKindUser");
    // activated fires on a choice by the user, not on setCurrentIndex. Code that selects a group
    // itself, as fillDetail and btnAddClick do, therefore has to call applyGroupRule on its own.
    connect(cmbKindUser, &QComboBox::activated, this, [this] {
        if (mblnChangeEventFlg) applyGroupRule();
    });
    cmbGrade = combo("cmbGrade");
    cmbClass = combo("cmbClass");
    cmbSex = combo("cmbSex");
    cmbSpclass = combo("cmbSpclass");
    auto edit = [this](const char* name, int maxLength, const QString& digits) {
        auto* e = cfPlaced<QLineEdit>(nullptr, name);  // the row gives it its box
        e->setMaxLength(maxLength);
        if (!digits.isEmpty()) {
            // The pattern also accepts an empty field, so a missing number has to be caught when
            // saving. Switching the input method off lets digits go straight into the field
            // instead of through a composition.
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(digits), e));
            e->setAttribute(Qt::WA_InputMethodEnabled, false);
        }
        connect(e, &QLineEdit::textChanged, this, [this] { markChanged(); });
        return e;
    };
    editAttendNo = edit("editAttendNo", 3, QStringLiteral("[0-9]*"));
    editUserId = edit("editUserId", 20, QStringLiteral("[0-9]*"));
    editUserName = edit("editUserName", 20, QString());
    editUserNameYomi = edit("editUserNameYomi", 20, QString());
    // The entries stand in the order of their codes 0, 1, 2, because fillDetail uses the stored
    // code directly as the combo index. The first addItem also moves the index from -1 to 0 and so
    // calls markChanged.
    cmbSex->addItem(QStringLiteral("未指定"), 0);
    cmbSex->addItem(QStringLiteral("男"), 1);
    cmbSex->addItem(QStringLiteral("女"), 2);
    row(QStringLiteral("利用者グループ"), cmbKindUser);
    row(QStringLiteral("学年"), cmbGrade);
    row(QStringLiteral("クラス"), cmbClass);
    row(QStringLiteral("出席番号"), editAttendNo);
    row(QStringLiteral("性別"), cmbSex);
    row(QStringLiteral("利用者番号"), editUserId, &lblUserId);
    row(QStringLiteral("利用者名"), editUserName);
    row(QStringLiteral("利用者名フリガナ"), editUserNameYomi);
    row(QStringLiteral("学級名"), cmbSpclass, &lblSpclass);
    connect(editUserName, &QLineEdit::textChanged, this, [this](const QString& t) { nameChanged(t); });
    // The reading follows the input method's compositions; our filter runs after the watcher's.
    editUserName->installEventFilter(this);
    // Qt runs the filter installed last first. Swapping this line with the one above would make
    // eventFilter ask for a reading before the watcher has seen the commit.
    TImeReading::install(editUserName);

    cfPlacedLabel(box, nullptr, QStringLiteral("有効区分"), QRect(10, y, 130, 24));
    rbtnValidFlgYuko = cfPlacedRadio(box, "rbtnValidFlgYuko", QStringLiteral("有効（在校）"), QRect(146, y, 130, 24));
    rbtnValidFlgMuko =
        cfPlacedRadio(box, "rbtnValidFlgMuko", QStringLiteral("無効（転出・卒業）"), QRect(276, y, 140, 24));
    // clicked is emitted for user input but not by setChecked, so filling the form leaves the
    // change state alone.
    for (auto* r : {rbtnValidFlgYuko, rbtnValidFlgMuko})
        connect(r, &QRadioButton::clicked, this, [this] {
            markChanged();
            if (mblnChangeEventFlg) btnCancel->setEnabled(true);
        });
    y += 30;
    cfPlacedLabel(box, nullptr,
                  QStringLiteral("利用者氏名・利用者フリガナは最大２０文字です。\n"
                                 "姓と名の間にスペース（半角・全角どちらでも可）を入れて\n"
                                 "ください。利用者フリガナは、ひらがなでも登録できます。"),
                  QRect(10, y, 400, 54));
    y += 56;
    redDetailHelp = cfPlaced<QTextEdit>(box, "redDetailHelp", QRect(10, y, 398, 50));
    redDetailHelp->setReadOnly(true);
}

void TfUser::buildButtons() {
    btnAdd = cfPlacedButton(this, "btnAdd", QStringLiteral("追加"), QRect(590, 632, 96, 32));
    btnSave = cfPlacedButton(this, "btnSave", QStringLiteral("保存"), QRect(694, 632, 96, 32));
    btnCancel = cfPlacedButton(this, "btnCancel", QStringLiteral("キャンセル"), QRect(798, 632, 96, 32));
    btnDelete = cfPlacedButton(this, "btnDelete", QStringLiteral("削除"), QRect(902, 632, 96, 32));
    auto* find = cfPlacedButton(this, "btnUserFind", QStringLiteral("利用者検索"), QRect(590, 700, 130, 32));
    auto* transfer = cfPlacedButton(this, "btn_hikitsugi", QStringLiteral("利用者番号引継"), QRect(730, 700, 130, 32));
    auto* output =
        cfPlacedButton(this, "btn_OutputFile", QStringLiteral("利用者ファイル出力"), QRect(870, 700, 138, 32));
    pnlDelete = cfPlaced<QFrame>(this, "pnlDelete", QRect(590, 666, 418, 32));
    cfPlacedLabel(pnlDelete, nullptr, QStringLiteral("貸出などの実績があるため削除はできません。"),
                  QRect(0, 0, 418, 14));
    cbxDeleteFlg = cfPlaced<QCheckBox>(
        pnlDelete, "cbxDeleteFlg", QStringLiteral("実績の名称を不明者として強制的に削除する。"), QRect(0, 14, 418, 18));
    pnlDelete->hide();
    // For a user with records, ticking this box is what enables the delete button, and clearing it
    // disables the button again.
    connect(cbxDeleteFlg, &QCheckBox::toggled, btnDelete, &QPushButton::setEnabled);
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(find, &QPushButton::clicked, this, [this] { btnUserFindClick(); });
    connect(transfer, &QPushButton::clicked, this, [this] { btn_hikitsugiClick(); });
    connect(output, &QPushButton::clicked, this, [this] { btn_OutputFileClick(); });
}

// The order matters: the masters supply the tab ids and the blank combo entries, clearDetail then
// selects those entries, and the tab indexes must be set before reloadAll builds its SQL from
// them. setMode comes last and leaves the screen in browse mode with change tracking off.
void TfUser::FormCreate() {
    TfBaseForm::FormCreate();
    try {
        mintUserIdLength = cfUserIdLength();
        lblUserId->setText(cfUserIdCaption(mintUserIdLength));
        // Replaces the provisional limit of 20 from buildDetail with the configured id length,
        // which btnSaveClick also passes to the input check.
        editUserId->setMaxLength(mintUserIdLength);
        fillMasters();
        clearDetail();
        mTabGuard = true;
        tabGrade->setCurrentIndex(0);
        tabClass->setCurrentIndex(0);
        mTabGuard = false;
        pintSelectGradeIdx = 0;
        pintSelectClassIdx = 0;
        showHelp();
        reloadAll();
        setMode(mBrowse);
    } catch (const std::exception& e) {
        // An exception may arrive while the guard is up, here or in fillMasters. Left up, it would
        // make tabChanged ignore every later tab click.
        mTabGuard = false;
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QString::fromUtf8(e.what()));
    }
    cpVoiceCancel();
    cpVoiceGo(QStringLiteral("00010"), 0, false, QStringLiteral("利用者登録"));
}

void TfUser::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceCancel();
    cpVoiceGo(QStringLiteral("00010"), 0, false, QStringLiteral("利用者管理メニュー"));
}

// Fills the id and name lists in step, so that tab i stands for parrGradeId[i] or parrClassId[i].
// With six grades, tabs 0 to 5 are real grades, 6 is kNone and 7 is kNewStudent. Any change to the
// tab order has to be made in both lists.
void TfUser::fillMasters() {
    parrGradeId.clear();
    parrGradeName.clear();
    parrClassId.clear();
    parrClassName.clear();
    auto read = [](const QString& table, const QString& nameColumn, QStringList& ids, QStringList& names) {
        // Table and column names cannot be bound as parameters, so they are inserted as text. The
        // calls below pass fixed names; the library code is bound.
        auto q = cfMkQuery(false);
        q->setSql(QStringLiteral("select id, %1 as name from %2 where lib_id = :lib and valid_flg = 1 order by id")
                      .arg(nameColumn, table));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->open();
        for (; !q->eof(); q->next()) {
            ids << q->str(QStringLiteral("id"));
            names << q->str(QStringLiteral("name"));
        }
    };
    read(QStringLiteral("m_grade"), QStringLiteral("grade_name"), parrGradeId, parrGradeName);
    parrGradeId << kNone << kNewStudent;
    parrGradeName << QStringLiteral("該当なし") << QStringLiteral("新1年\n事前登録");
    read(QStringLiteral("m_class"), QStringLiteral("class_name"), parrClassId, parrClassName);
    parrClassId << kNone;
    parrClassName << QStringLiteral("該当なし");
    // Removing and adding tabs moves the current index and emits currentChanged. Without the
    // guard, each step would ask about unsaved input and reload the list.
    mTabGuard = true;
    while (tabGrade->count()) tabGrade->removeTab(0);
    while (tabClass->count()) tabClass->removeTab(0);
    for (const QString& n : parrGradeName) tabGrade->addTab(n);
    for (const QString& n : parrClassName) tabClass->addTab(n);
    mTabGuard = false;

    // Filling a combo changes its index and would count as an edit. The flag stays down until
    // setMode sets it for the mode being entered.
    mblnChangeEventFlg = false;
    cpFillUserCombo(cmbKindUser, QStringLiteral("m_kind_user1"), QStringLiteral("kind_name"), {{QString(), QString()}});
    cpFillUserCombo(cmbGrade, QStringLiteral("m_grade"), QStringLiteral("grade_name"), {{QString(), QString()}});
    cpFillUserCombo(cmbClass, QStringLiteral("m_class"), QStringLiteral("class_name"), {{QString(), QString()}});
    cpFillUserCombo(cmbSpclass, QStringLiteral("m_spclass"), QStringLiteral("spclass_name"), {{QString(), QString()}});
    // One entry is just the blank, meaning there are no special classes to choose from, so the row
    // is hidden.
    const bool sp = cmbSpclass->count() > 1;
    cmbSpclass->setVisible(sp);
    lblSpclass->setVisible(sp);
}

// Returns a fragment starting with " and", to be appended to a where clause on m_user under the
// alias u. The class part must stay last, because loadMaxima cuts the text there.
QString TfUser::tabCondition() const {
    const QString g = parrGradeId.value(pintSelectGradeIdx);
    const QString c = parrClassId.value(pintSelectClassIdx);
    QString s;
    // Pre-registered pupils are picked by their flag whatever their grade. The other two branches
    // demand flag 0, so such a pupil does not also turn up under a grade tab.
    if (g == kNewStudent)
        s += QStringLiteral(" and u.new_student_flg = 1");
    else if (g == kNone)
        s += QStringLiteral(" and u.grade_id is null and u.new_student_flg = 0");
    else
        s += QStringLiteral(" and u.grade_id = :grade and u.new_student_flg = 0");
    if (c == kNone)
        s += QStringLiteral(" and u.class_id is null");
    else
        s += QStringLiteral(" and u.class_id = :class");
    return s;
}

// The special tabs use "is null" or the flag and leave :grade or :class out of the SQL, so each is
// bound only if the statement contains it. The statement must contain :lib.
void TfUser::bindTab(db::Query& q) const {
    q.bind(QStringLiteral("lib"), pstrLibCode);
    if (q.hasParameter(QStringLiteral("grade"))) q.bind(QStringLiteral("grade"), parrGradeId.value(pintSelectGradeIdx));
    if (q.hasParameter(QStringLiteral("class"))) q.bind(QStringLiteral("class"), parrClassId.value(pintSelectClassIdx));
}

// Rebuilds the list for the current tabs. The id cell carries, from Qt::UserRole upward, group,
// grade, class, special class, sex and valid flag; fillDetail and applyGroupRule read them by the
// same offsets, so both sides must change together.
void TfUser::loadList(const QString& keepId) {
    QString sql =
        QStringLiteral(
            "select u.id, u.valid_flg, u.attend_no, u.sex, u.user_name, u.user_name_yomi, k.kind_name, u.kind_user1_id,"
            " u.grade_id, u.class_id, u.spclass_id from m_user u"
            " left join m_kind_user1 k on k.lib_id = u.lib_id and k.id = u.kind_user1_id where u.lib_id = :lib") +
        tabCondition();
    if (!cbxDispValid->isChecked()) sql += QStringLiteral(" and u.valid_flg = 1");
    sql += QStringLiteral(" order by u.attend_no, u.id");
    auto q = cfMkQuery(false);
    q->setSql(sql);
    bindTab(*q);
    q->open();
    // Going through zero rows drops the old items and the old current row before the new count is
    // set.
    dbgridUserItiran->setRowCount(0);
    dbgridUserItiran->setRowCount(q->recordCount());
    int keepRow = 0;
    for (int r = 0; !q->eof(); q->next(), ++r) {
        const QString id = q->str(QStringLiteral("id"));
        const QString cells[cColumns] = {q->i32(QStringLiteral("valid_flg")) == 1 ? QStringLiteral("有効")
                                                                                  : QStringLiteral("無効"),
                                         id,
                                         q->str(QStringLiteral("attend_no")),
                                         sexWord(q->value(QStringLiteral("sex"))),
                                         q->str(QStringLiteral("user_name")),
                                         q->str(QStringLiteral("user_name_yomi")),
                                         q->str(QStringLiteral("kind_name"))};
        for (int c = 0; c < cColumns; ++c) dbgridUserItiran->setItem(r, c, new QTableWidgetItem(cells[c]));
        auto* item = dbgridUserItiran->item(r, cId);
        item->setData(Qt::UserRole, q->str(QStringLiteral("kind_user1_id")));
        item->setData(Qt::UserRole + 1, q->str(QStringLiteral("grade_id")));
        item->setData(Qt::UserRole + 2, q->str(QStringLiteral("class_id")));
        item->setData(Qt::UserRole + 3, q->str(QStringLiteral("spclass_id")));
        // Kept as a QVariant rather than text, so that fillDetail can still tell null from 0.
        item->setData(Qt::UserRole + 4, q->value(QStringLiteral("sex")));
        item->setData(Qt::UserRole + 5, q->i32(QStringLiteral("valid_flg")));
        if (id == keepId) keepRow = r;
    }
    // keepRow stays 0 when keepId is not in the result, so the first row becomes current. An empty
    // result leaves no current row, which is why callers test currentRow() for a negative value.
    if (dbgridUserItiran->rowCount() > 0) dbgridUserItiran->setCurrentCell(keepRow, cId);
}

// Applies the same tab condition and valid filter as loadList, so the total matches the rows
// shown. A null sex is counted together with 0.
void TfUser::loadCounts() {
    QString sql =
        QStringLiteral("select count(*) filter (where u.sex = 1) as man, count(*) filter (where u.sex = 2) as woman,"
                       " count(*) filter (where u.sex = 0 or u.sex is null) as nosex, count(*) as total from m_user u"
                       " where u.lib_id = :lib and u.new_student_flg = :newflg") +
        tabCondition();
    if (!cbxDispValid->isChecked()) sql += QStringLiteral(" and u.valid_flg = 1");
    auto q = cfMkQuery(false);
    q->setSql(sql);
    bindTab(*q);
    // This repeats the flag test already in tabCondition, so rgrpTorokuSyubetu must agree with the
    // grade tab. If only one of them were changed, the two tests would contradict each other and
    // every count would be 0.
    q->bind(QStringLiteral("newflg"), rgrpTorokuSyubetu == tsNewStudent ? 1 : 0);
    q->open();
    lblMan->setText(QStringLiteral("男子：") + q->str(QStringLiteral("man")));
    lblWoman->setText(QStringLiteral("女子：") + q->str(QStringLiteral("woman")));
    lblNone->setText(QStringLiteral("未指定：") + q->str(QStringLiteral("nosex")));
    lblTotal->setText(QStringLiteral("合計：") + q->str(QStringLiteral("total")));
}

// Shows the highest number in the whole library and within the selected grade. Neither query looks
// at valid_flg, so numbers held by invalid users count too; coalesce gives an empty text when
// there are no users.
void TfUser::loadMaxima() {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select coalesce(max(u.id), '') as maxid from m_user u where u.lib_id = :lib"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    lblMaxId->setText(QStringLiteral("利用者番号の最大値：") + q->str(QStringLiteral("maxid")));
    QString g = tabCondition();
    // Cuts off the class condition to cover the whole grade: " and u.grade_id = :grade and
    // u.new_student_flg = 0 and u.class_id = :class" ends after "= 0". The :class parameter goes
    // with it, and bindTab then skips it.
    g = g.left(g.indexOf(QStringLiteral(" and u.class_id")));
    q->setSql(QStringLiteral("select coalesce(max(u.id), '') as maxid from m_user u where u.lib_id = :lib") + g);
    bindTab(*q);
    q->open();
    lblMaxGradeId->setText(QStringLiteral("選択中の学年の最大値：") + q->str(QStringLiteral("maxid")));
}

// Reads the stored tab indexes, so they must be up to date first. Errors are left to the caller to
// catch.
void TfUser::reloadAll(const QString& keepId) {
    loadList(keepId);
    loadCounts();
    loadMaxima();
}

// Picks the text by registration kind, so it has to run after rgrpTorokuSyubetu changes. The
// highlighted phrases repeat words from the text set just before them; change both when rewording.
void TfUser::showHelp() {
    if (rgrpTorokuSyubetu == tsNewStudent) {
        redHelp1->setPlainText(
            QStringLiteral("新一年の事前登録は、在校生の進級処理を行う前に予め名簿登録をしておくための機能です。"
                           "本登録は、在校生の進級処理後の確認作業の時に行います。"));
        redHelp2->setPlainText(
            QStringLiteral("事前登録をしない場合は、在校生の進級処理後に登録していただければ問題ありません。"
                           "事前登録に登録した子供は、「進級処理」の際に本登録されます。"));
        cpRichEditHighlight(redHelp2, QStringLiteral("在校生の進級処理後に登録していただければ問題ありません"),
                            Qt::red);
    } else {
        redHelp1->setPlainText(
            QStringLiteral("この画面は利用者を１人ずつ登録・修正する画面です。名簿をまとめて登録する場合は"
                           "「利用者取込（一括）」をご利用ください。"));
        redHelp2->setPlainText(QStringLiteral("[削除]は、誤って登録した利用者を削除する時のみご利用ください。"));
        cpRichEditHighlight(redHelp1, QStringLiteral("利用者取込（一括）"), Qt::blue);
        cpRichEditHighlight(redHelp2, QStringLiteral("[削除]"), Qt::blue);
        cpRichEditHighlight(redHelp2, QStringLiteral("誤って登録した利用者を削除する時の"), Qt::red);
        cpRichEditHighlight(redHelp2, QStringLiteral("みご利用ください。"), Qt::red);
    }
}

// Blanks the fields without marking a change or running nameChanged. The previous tracking state
// is put back at the end, so this can be called in any mode.
void TfUser::clearDetail() {
    const bool track = mblnChangeEventFlg;
    mblnChangeEventFlg = false;
    pblnSet = true;
    for (QComboBox* c : {cmbKindUser, cmbGrade, cmbClass, cmbSpclass}) c->setCurrentIndex(0);
    cmbSex->setCurrentIndex(0);
    for (QLineEdit* e : {editAttendNo, editUserId, editUserName, editUserNameYomi}) e->clear();
    rbtnValidFlgYuko->setChecked(true);
    pblnSet = false;
    mblnChangeEventFlg = track;
}

// Sets every control to the starting state of a mode. Edit and add begin with Save and Delete
// disabled; fillDetail or a later change enables them, so callers must fill the fields after this
// call, not before.
void TfUser::setMode(Mode m) {
    mMode = m;
    const bool editing = m != mBrowse;
    mblnChangeEventFlg = false;
    if (!editing) {
        clearDetail();
        mblnAddFlg = false;
    }
    for (QWidget* w :
         std::initializer_list<QWidget*>{cmbKindUser, cmbGrade, cmbClass, cmbSex, cmbSpclass, editAttendNo,
                                         editUserName, editUserNameYomi, rbtnValidFlgYuko, rbtnValidFlgMuko})
        w->setEnabled(editing);
    // The number can be typed only for a new user. When editing, it is the key that saving and
    // deleting use to find the row.
    editUserId->setEnabled(m == mAdd);
    btnAdd->setEnabled(!editing);
    btnSave->setEnabled(false);
    btnCancel->setEnabled(editing);
    btnDelete->setEnabled(false);
    pnlDelete->hide();
    // If the box was ticked, this also fires its toggled signal, which disables the delete button.
    cbxDeleteFlg->setChecked(false);
    redDetailHelp->setPlainText(editing ? kEditHelp : kBrowseHelp);
    cpRichEditHighlight(redDetailHelp, editing ? QStringLiteral("[保存]") : QStringLiteral("[追加]"), Qt::blue);
    // Raised last, after the steps above, so that none of them counts as user input.
    mblnChangeEventFlg = editing;
}

// An enabled Save button doubles as the mark for unsaved input: confirmLeave tests the button
// itself. Code that enables or disables it therefore also decides whether the user is asked before
// leaving.
void TfUser::markChanged() {
    if (!mblnChangeEventFlg) return;
    btnSave->setEnabled(true);
}

// Emptying the name also empties the reading. Otherwise eventFilter would append the reading of
// the next name to the old one.
void TfUser::nameChanged(const QString& text) {
    if (pblnSet || !mblnChangeEventFlg) return;
    btnCancel->setEnabled(true);
    if (text.isEmpty()) editUserNameYomi->clear();
}

bool TfUser::eventFilter(QObject* o, QEvent* e) {
    if (o == editUserName && e->type() == QEvent::InputMethod && !pblnSet && editUserName->hasFocus()) {
        // Only committed text counts; while a composition is still open the commit string is
        // empty. The event is not consumed, so the line edit still receives the text.
        if (!static_cast<QInputMethodEvent*>(e)->commitString().isEmpty()) {
            const QString reading = cfGetImeReadStr(editUserName);
            // Readings are appended commit by commit, so a surname and a given name entered
            // separately add up to one reading. setText also triggers markChanged, and the field's
            // limit of 20 characters cuts off any excess.
            if (!reading.isEmpty()) editUserNameYomi->setText(editUserNameYomi->text() + reading);
        }
    }
    if (o == dbgridUserItiran && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            openRow();
            // Consumes the key, so Enter opens the row and does not travel on as an ordinary key
            // press.
            return true;
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

// F12 closes; Enter moves to the next field as on the other screens.
void TfUser::keyPressEvent(QKeyEvent* e) {
    if (cfUserScreenKey(this, e)) return;
    if (e->key() == Qt::Key_Escape) return;  // the screen closes by its back image only
    TfBaseForm::keyPressEvent(e);
}

// Returns true when nothing is unsaved or the user agrees to drop the input. It discards nothing
// itself; the caller does that by changing the mode.
bool TfUser::confirmLeave() {
    if (!btnSave->isEnabled()) return true;
    return cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00003"), mtConfirmation, mbYesNo,
                    QStringLiteral("mbNo")) == mrYes;
}

// Handles a switch made by the user. Qt has already moved the bar when this runs, so a refusal has
// to move it back, while the stored indexes still hold the old tabs.
void TfUser::tabChanged(bool grade, int index) {
    if (mTabGuard || index < 0) return;
    if (!confirmLeave()) {
        // Moving the bar back emits currentChanged again; without the guard the question would
        // appear a second time.
        mTabGuard = true;
        (grade ? tabGrade : tabClass)->setCurrentIndex(grade ? pintSelectGradeIdx : pintSelectClassIdx);
        mTabGuard = false;
        return;
    }
    if (grade) {
        pintSelectGradeIdx = index;
        // Kept in step with the grade index, since the help text, loadCounts, applyGroupRule and
        // saving all depend on it.
        rgrpTorokuSyubetu = parrGradeId.value(index) == kNewStudent ? tsNewStudent : tsNormal;
        showHelp();
    } else {
        pintSelectClassIdx = index;
    }
    try {
        reloadAll();
        setMode(mBrowse);
        duplicateCheck();
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QString::fromUtf8(e.what()));
    }
}

// Warns when valid users under the current tabs share both attendance number and sex. Two boys
// with number 5 form one group and give cnt = 1, while a boy and a girl with number 5 do not. Null
// and 0 numbers are left out by the >= 1 test.
void TfUser::duplicateCheck() {
    auto q = cfMkQuery(false);
    q->setSql(
        QStringLiteral("select count(*) as cnt from (select u.attend_no, u.sex from m_user u where u.lib_id = :lib") +
        tabCondition() +
        QStringLiteral(" and u.valid_flg = 1 and u.attend_no >= 1 group by u.attend_no, u.sex having count(*) > 1) d"));
    bindTab(*q);
    q->open();
    if (q->i32(QStringLiteral("cnt")) > 0)
        cfMsgBox2(this, QStringLiteral("出席番号が重複しています。\n進級処理が行われていない可能性があります。"),
                  QStringLiteral("I"), QString(), mtInformation, mbOK, QString());
}

// Moves both tabs in code and updates the stored indexes and the registration kind with them. It
// does not load anything, so the caller follows it with reloadAll.
void TfUser::selectTabs(const QString& gradeId, const QString& classId, int newStudent) {
    int g = gradeId.isEmpty() ? parrGradeId.indexOf(kNone)
            : newStudent == 1 ? parrGradeId.indexOf(kNewStudent)
                              : parrGradeId.indexOf(gradeId);
    // A grade that has no tab, such as one no longer valid in the master, gives -1. The kNone tab
    // is used then, which exists because fillMasters appends it; the class below is treated the
    // same way.
    if (g < 0) g = parrGradeId.indexOf(kNone);
    int c = classId.isEmpty() ? -1 : parrClassId.indexOf(classId);
    if (c < 0) c = parrClassId.indexOf(kNone);
    pintSelectGradeIdx = g;
    pintSelectClassIdx = c;
    rgrpTorokuSyubetu = parrGradeId.value(g) == kNewStudent ? tsNewStudent : tsNormal;
    mTabGuard = true;
    tabGrade->setCurrentIndex(g);
    tabClass->setCurrentIndex(c);
    mTabGuard = false;
    showHelp();
}

// Puts grade and class back to the values of the current list row, or of the tabs if there is no
// row, and sets how the keyboard reaches them. A grade or class picked by hand before changing the
// group is therefore replaced. With a blank group nothing is touched.
void TfUser::applyGroupRule() {
    const QString group = cmbKindUser->currentData().toString();
    if (group.isEmpty()) return;
    // Queried before the tracking flag is lowered, so an exception here leaves the flag as it was.
    const QVariant flg =
        cfGetSqlValue(QStringLiteral("m_kind_user1"),
                      QStringLiteral("select update_flg from m_kind_user1 where lib_id = :lib and id = :id"),
                      {{QStringLiteral("lib"), pstrLibCode}, {QStringLiteral("id"), group}});
    const bool track = mblnChangeEventFlg;
    mblnChangeEventFlg = false;
    cmbGrade->setCurrentIndex(0);
    cmbClass->setCurrentIndex(0);
    const int r = dbgridUserItiran->currentRow();
    auto* item = r >= 0 ? dbgridUserItiran->item(r, cId) : nullptr;
    if (rgrpTorokuSyubetu == tsNewStudent) {
        // Entry 0 is the blank, so entry 1 is the first grade in the master. Pre-registered pupils
        // are fixed to it by disabling the combo.
        if (cmbGrade->count() > 1) cmbGrade->setCurrentIndex(1);
        cmbGrade->setEnabled(false);
        if (item) selectById(cmbClass, item->data(Qt::UserRole + 2).toString());
    } else {
        cmbGrade->setEnabled(mMode != mBrowse);
        if (item) {
            selectById(cmbGrade, item->data(Qt::UserRole + 1).toString());
            selectById(cmbClass, item->data(Qt::UserRole + 2).toString());
        } else {
            // No list row yet: the selected tabs are where the new user belongs.
            selectById(cmbGrade, parrGradeId.value(pintSelectGradeIdx));
            selectById(cmbClass, parrClassId.value(pintSelectClassIdx));
        }
    }
    // StrongFocus lets the Tab key stop at grade and class; ClickFocus makes it pass over them,
    // while a mouse click still works.
    const Qt::FocusPolicy p = flg.toInt() == 1 ? Qt::StrongFocus : Qt::ClickFocus;
    cmbGrade->setFocusPolicy(p);
    cmbClass->setFocusPolicy(p);
    mblnChangeEventFlg = track;
    // Enables Save when the user changed the group. During fillDetail the restored flag is false,
    // so this call does nothing there.
    markChanged();
}

// Copies a list row into the detail fields. openRow calls setMode(mEdit) first, which hides the
// delete panel and disables Delete; the code here only opens them up where the row allows it. The
// row must be the current one, because applyGroupRule reads the current row again.
void TfUser::fillDetail(int row) {
    auto* item = dbgridUserItiran->item(row, cId);
    if (!item) return;
    mblnChangeEventFlg = false;
    pblnSet = true;
    selectById(cmbKindUser, item->data(Qt::UserRole).toString());
    selectById(cmbGrade, item->data(Qt::UserRole + 1).toString());
    selectById(cmbClass, item->data(Qt::UserRole + 2).toString());
    selectById(cmbSpclass, item->data(Qt::UserRole + 3).toString());
    const QVariant sex = item->data(Qt::UserRole + 4);
    // The code serves as the combo index: null gives 0, 1 gives entry 1. qBound keeps any other
    // value within the three entries.
    cmbSex->setCurrentIndex(sex.isNull() ? 0 : qBound(0, sex.toInt(), 2));
    editUserId->setText(item->text());
    editAttendNo->setText(dbgridUserItiran->item(row, cAttend)->text());
    editUserName->setText(dbgridUserItiran->item(row, cName)->text());
    editUserNameYomi->setText(dbgridUserItiran->item(row, cYomi)->text());
    const bool valid = item->data(Qt::UserRole + 5).toInt() == 1;
    (valid ? rbtnValidFlgYuko : rbtnValidFlgMuko)->setChecked(true);
    pblnSet = false;
    applyGroupRule();
    // A valid user keeps the disabled Delete button from setMode, so a user has to be saved as
    // invalid before being deleted.
    if (!valid) {
        redDetailHelp->setPlainText(kInvalidHelp);
        // With loan or other records, Delete stays disabled until the box in the panel is ticked;
        // without them it is available at once.
        if (cfUserHasRecords(item->text())) {
            pnlDelete->show();
            btnDelete->setEnabled(false);
        } else {
            btnDelete->setEnabled(true);
        }
    }
    mblnChangeEventFlg = true;
    // The form now matches the list row, so there is nothing to save and confirmLeave will not
    // ask.
    btnSave->setEnabled(false);
}

// Reached by double click and by Enter in the list. The question about unsaved input comes first,
// because fillDetail overwrites the fields.
void TfUser::openRow() {
    if (!confirmLeave()) return;
    const int r = dbgridUserItiran->currentRow();
    if (r < 0) return;
    try {
        setMode(mEdit);
        fillDetail(r);
        cmbKindUser->setFocus();
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QString::fromUtf8(e.what()));
    }
}

// Starts an empty entry that takes over the group of the current row, and through applyGroupRule
// its grade and class too. Several pupils of one class can thus be entered in a row without
// choosing these again.
void TfUser::btnAddClick() {
    if (!confirmLeave()) return;
    const int r = dbgridUserItiran->currentRow();
    setMode(mAdd);
    mblnAddFlg = true;
    mblnChangeEventFlg = false;
    if (r >= 0 && dbgridUserItiran->item(r, cId))
        selectById(cmbKindUser, dbgridUserItiran->item(r, cId)->data(Qt::UserRole).toString());
    mblnChangeEventFlg = true;
    try {
        applyGroupRule();
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
    }
    // applyGroupRule ran with tracking on and may have enabled Save. The prefilled values are not
    // user input, so the button is disabled again.
    btnSave->setEnabled(false);
    cmbKindUser->setFocus();
}

// Drops the input without asking. The list was not changed by editing, so it needs no reload.
void TfUser::btnCancelClick() {
    setMode(mBrowse);
    dbgridUserItiran->setFocus();
}

// Collects the fields, checks them, asks about renumbering if needed, then writes. Each early
// return leaves mode and fields untouched, so the user can correct the input and save again.
void TfUser::btnSaveClick() {
    TUserInput in;
    in.id = editUserId->text();
    in.kind_user1_id = cmbKindUser->currentData().toString();
    in.grade_id = cmbGrade->currentData().toString();
    in.class_id = cmbClass->currentData().toString();
    // isVisible() is also false while a parent is hidden, so the entry count is tested as well.
    // Without special classes the id stays empty.
    in.spclass_id =
        cmbSpclass->isVisible() || cmbSpclass->count() > 1 ? cmbSpclass->currentData().toString() : QString();
    in.attend_no = editAttendNo->text();
    in.sex = cmbSex->currentData();
    in.user_name = editUserName->text();
    in.user_name_yomi = editUserNameYomi->text();
    in.valid = rbtnValidFlgYuko->isChecked();
    in.kind = rgrpTorokuSyubetu;
    const bool adding = mblnAddFlg;
    TUserResult check = cfCheckUserInput(in, adding, mintUserIdLength);
    if (check.failed()) {
        cpShowUserResult(this, check);
        // check.field is matched against Qt object names, so the names given in buildDetail must
        // stay the same as those the check reports.
        if (auto* w = findChild<QWidget*>(check.field)) w->setFocus();
        return;
    }
    int mode = pmNone;
    try {
        if (cfNeedsPushDown(in)) {
            TfUser_ReNumbering dlg(this);
            dlg.exec();
            // Leaving the dialog without a choice cancels the whole save, and nothing has been
            // written yet. Otherwise the chosen mode goes to the insert or update call; pmNone is
            // passed when no dialog was needed.
            if (!dlg.pblnModFlg) return;
            mode = dlg.pintGetPushMode;
        }
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QString::fromUtf8(e.what()));
        return;
    }
    QStringList notices;
    const TUserResult r = adding ? fInsert_m_user(in, mode, &notices) : fUpdate_m_user(in, mode, &notices);
    // Shown before the result is examined, so the notice appears even if the save then turns out
    // to have failed.
    if (notices.contains(QStringLiteral("I00080")))
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00080"), mtInformation, mbOK, QString());
    if (r.failed()) {
        cpShowUserResult(this, r);
        return;
    }
    // Show the saved user under its own tabs.
    try {
        // The tabs are chosen from the stored row rather than the form, since new_student_flg is
        // not a form field. If the row is not found, the tabs stay where they are.
        auto q = cfMkQuery(false);
        q->setSql(
            QStringLiteral("select grade_id, class_id, new_student_flg from m_user where lib_id = :lib and id = :id"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("id"), in.id);
        q->open();
        if (!q->eof())
            selectTabs(q->str(QStringLiteral("grade_id")), q->str(QStringLiteral("class_id")),
                       q->i32(QStringLiteral("new_student_flg")));
        // Clears the detail and disables Save before the list is reloaded with the saved user as
        // its current row.
        setMode(mBrowse);
        reloadAll(in.id);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QString::fromUtf8(e.what()));
    }
    dbgridUserItiran->setFocus();
}

void TfUser::btnDeleteClick() {
    // Taken from the field at the start, because setMode(mBrowse) clears it later.
    const QString id = editUserId->text();
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtConfirmation, mbYesNo, QStringLiteral("mbNo")) !=
        mrYes)
        return;
    const TUserResult r = fDelete_m_user(id);
    if (r.failed()) {
        cpShowUserResult(this, r);
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
             QStringLiteral("削除"));
    setMode(mBrowse);
    try {
        // No id to keep is given, as the deleted user is gone from the list.
        reloadAll();
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
    }
}

// Leaves any edit before the dialog opens, so the detail is cleared even if the search ends
// without a choice.
void TfUser::btnUserFindClick() {
    if (!confirmLeave()) return;
    setMode(mBrowse);
    TfUser_Find dlg(this);
    dlg.In_ValidDisp_flg = cbxDispValid->isChecked();
    dlg.exec();
    // An empty id means no user was chosen; tabs and list stay as they are.
    if (dlg.Out_strUser_Id.isEmpty()) return;
    try {
        // The tabs have to move first, because reloadAll lists only users of the selected grade
        // and class and the found user may belong elsewhere.
        selectTabs(dlg.Out_strGrade_Id, dlg.Out_strClass_Id, dlg.Out_intNewStudentFlg);
        reloadAll(dlg.Out_strUser_Id);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QString::fromUtf8(e.what()));
    }
    dbgridUserItiran->setFocus();
}

// The mode changes only after a transfer was carried out; closing the dialog without one leaves
// the detail fields as they were.
void TfUser::btn_hikitsugiClick() {
    if (!confirmLeave()) return;
    TfUser_Transfer dlg(this);
    dlg.exec();
    if (!dlg.pblnTransferExecute) return;
    setMode(mBrowse);
    try {
        // The tabs are not moved here. If the new number does not appear under the current ones,
        // loadList falls back to the first row.
        reloadAll(dlg.pstrNreUserId);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
    }
}

// Neither mode nor list changes here, so input in progress is kept and no question is asked.
void TfUser::btn_OutputFileClick() {
    TfUser_FileOutput dlg(this);
    dlg.exec();
}

}  // namespace bokla
