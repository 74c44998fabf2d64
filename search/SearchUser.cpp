/*
 * Runs a modal dialog that finds a user by name or reading and hands the number back to its
 * caller. The search button or Enter in the text field checks the input, queries the database and
 * fills both mRows and the grid. Choosing a row copies its number into the dialog and closes it
 * with mrChosen; the callback registered at the end reads the number only after that result. Grid
 * row r shows mRows[r], so the two must be filled and cleared together.
 */
#include "search/SearchUser.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/SearchKey.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "search/BookFindTable.h"
#include "shell/Navigation.h"

namespace bokla {

// SQL's || yields null when either side is null, so each suffix is joined inside its coalesce:
// class 2 without an attend_no gives "2組", not a lone "番" behind it.
QString cfNenKumiBanSql() {
    return QStringLiteral("coalesce(g.grade_name, '') || coalesce(c.class_name || '組', '')"
                          " || coalesce(u.attend_no::text || '番', '')");
}

// The SQL grows with the input, and the same tests decide later which names are bound, so a
// placeholder and its value must be added or dropped together. An empty key adds no name
// condition.
QVector<TSearchUserRow> cfSearchUsers(const QString& text, const QString& groupList) {
    QString sql = QStringLiteral("select u.id, ") + cfNenKumiBanSql() +
                  QStringLiteral(" as nen_kumi_ban, u.user_name"
                                 "\r\n  from m_user u"
                                 "\r\n  left join m_grade g on g.lib_id = u.lib_id and g.id = u.grade_id"
                                 "\r\n  left join m_class c on c.lib_id = u.lib_id and c.id = u.class_id"
                                 "\r\n where u.lib_id = :lib\r\n   and u.valid_flg = 1\r\n   and u.zaigaku_flg = 1");
    const QString key = cfMkStr(text);
    if (!key.isEmpty())
        sql += QStringLiteral("\r\n   and (u.user_name_key like :pat or u.user_name_yomi_key like :pat)");
    // Blank entries are dropped and the others trimmed: "1, ,2" gives the groups 1 and 2, bound as
    // :g0 and :g1.
    QStringList groups;
    for (const QString& g : groupList.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!g.trimmed().isEmpty()) groups << g.trimmed();
    // Without groups the condition is left out altogether, since "in ()" is not valid SQL.
    if (!groups.isEmpty()) {
        QStringList marks;
        for (int i = 0; i < groups.size(); ++i) marks << QStringLiteral(":g%1").arg(i);
        sql += QStringLiteral("\r\n   and u.kind_user1_id in (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    sql += QStringLiteral("\r\n order by u.id");
    auto q = cfMkQuery(false);
    q->setSql(sql);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    if (!key.isEmpty()) q->bind(QStringLiteral("pat"), cfLikePattern(key, 2));
    for (int i = 0; i < groups.size(); ++i) q->bind(QStringLiteral("g%1").arg(i), groups[i]);
    q->open();
    QVector<TSearchUserRow> rows;
    // The values follow the member order of TSearchUserRow, with the class text before the name;
    // the grid shows them the other way round.
    for (; !q->eof(); q->next())
        rows.push_back({q->str(QStringLiteral("id")), q->str(QStringLiteral("nen_kumi_ban")),
                        q->str(QStringLiteral("user_name"))});
    return rows;
}

TfSearchUser::TfSearchUser(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSearchUser"));
    setWindowTitle(QStringLiteral("利用者検索"));
    setProperty("dialogStyle", true);
    setFixedSize(610, 368);
    buildControls();
}

void TfSearchUser::buildControls() {
    auto* label = new QLabel(QStringLiteral("利用者名ヨミ"), this);
    label->setObjectName(QStringLiteral("Label12"));
    label->setGeometry(16, 16, 100, 24);
    editUserYomi = new QLineEdit(this);
    editUserYomi->setObjectName(QStringLiteral("editUserYomi"));
    editUserYomi->setGeometry(120, 14, 300, 28);
    // Qt cannot choose the input method's mode; the field takes whatever it sends.
    editUserYomi->installEventFilter(this);
    auto* find = new QPushButton(QStringLiteral("検索"), this);
    find->setObjectName(QStringLiteral("btnUserFind"));
    find->setGeometry(430, 12, 80, 32);
    auto* close = new QPushButton(QStringLiteral("戻る"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setGeometry(516, 12, 80, 32);
    // In a dialog Qt makes push buttons auto-default, so Enter could click one; here Enter belongs
    // to the text field and the grid.
    for (auto* b : {find, close}) b->setAutoDefault(false);
    DBGrid1 = cfStripedGrid(this, "DBGrid1",
                            {QStringLiteral("利用者番号"), QStringLiteral("利用者名"), QStringLiteral("年組番")});
    DBGrid1->setGeometry(16, 56, 578, 264);
    DBGrid1->setColumnWidth(0, 120);
    DBGrid1->setColumnWidth(1, 250);
    DBGrid1->setColumnWidth(2, 180);
    DBGrid1->installEventFilter(this);
    DBNavigator1 = new TGridNavigator(DBGrid1, this);
    DBNavigator1->setGeometry(16, 326, 200, 32);
    connect(find, &QPushButton::clicked, this, [this] { btnUserFindClick(); });
    connect(close, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
        if (!mRows.isEmpty()) fSetUserIdAndCloseForm();
    });
}

// F2..F5 move through the result rows as the navigator's buttons do.
void TfSearchUser::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // A key that comes back as 0 has been used up by the navigator and must not reach the base
    // form; otherwise it goes on as usual.
    if (key >= Qt::Key_F2 && key <= Qt::Key_F5) {
        key = cfFMKey(this, DBNavigator1, key, shift, false);
        if (key == 0) return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

void TfSearchUser::FormCreate() {
    TfBaseForm::FormCreate();
    pblnInitialize = true;
}

void TfSearchUser::FormActivate() {
    TfBaseForm::FormActivate();
    // The flag set in FormCreate lets only the first activation clear the field, so returning to
    // the dialog keeps what was typed.
    if (!pblnInitialize) return;
    pblnInitialize = false;
    fInitControl();
    editUserYomi->setFocus();
}

void TfSearchUser::FormClose() {
    TfBaseForm::FormClose();
    pClearGrid();
}

void TfSearchUser::fInitControl() { editUserYomi->clear(); }

// Emptying mRows also disables choosing, as Enter and double-click on the grid test it first.
void TfSearchUser::pClearGrid() {
    mRows.clear();
    DBGrid1->setRowCount(0);
}

// Returning true ends the key press here, so the dialog's own Enter handling never sees it.
bool TfSearchUser::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (o == editUserYomi) {
                editUserYomiKeyDown();
                return true;
            }
            if (o == DBGrid1) {
                DBGrid1KeyDown();
                return true;
            }
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

bool TfSearchUser::fCheckData() {
    QString t = editUserYomi->text().trimmed();
    t.remove(QChar(0x3000));
    if (!t.isEmpty()) return true;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QStringLiteral("OK"),
             QStringLiteral("利用者ヨミ"));
    editUserYomi->setFocus();
    return false;
}

// Returns true only with rows on display. The old result is cleared first, so a failure or an
// empty result leaves the grid empty.
bool TfSearchUser::fFindUser() {
    pClearGrid();
    QVector<TSearchUserRow> rows;
    try {
        db::Table& op = cfGetM_Authoperate(true);
        op.first();
        // Without a record the group list stays empty, which lifts the group limit.
        const QString groups = op.recordCount() > 0 ? op.str(QStringLiteral("search_user_list")) : QString();
        rows = cfSearchUsers(editUserYomi->text(), groups);
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
        return false;
    }
    if (rows.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00101"), mtInformation, mbOK, QStringLiteral("OK"));
        return false;
    }
    mRows = rows;
    DBGrid1->setRowCount(int(mRows.size()));
    for (int r = 0; r < mRows.size(); ++r) {
        DBGrid1->setItem(r, 0, new QTableWidgetItem(mRows[r].id));
        DBGrid1->setItem(r, 1, new QTableWidgetItem(mRows[r].user_name));
        DBGrid1->setItem(r, 2, new QTableWidgetItem(mRows[r].nen_kumi_ban_str));
    }
    // Selecting the first row lets a second Enter choose it at once, as the grid takes the focus
    // after a successful search.
    DBGrid1->setCurrentCell(0, 0);
    return true;
}

void TfSearchUser::btnUserFindClick() {
    if (!fCheckData()) {
        pClearGrid();
        return;
    }
    if (fFindUser()) DBGrid1->setFocus();
}

void TfSearchUser::fSetUserIdAndCloseForm() {
    const int row = DBGrid1->currentRow();
    // currentRow() is -1 when no cell is current; the dialog then stays open.
    if (row < 0 || row >= mRows.size()) return;
    pSetUserId(mRows[row].id);
    done(mrChosen);
}

// userId is written only when a user was chosen. The close button ends with Accepted, which is 1
// and not mrChosen (3), so it counts as no choice and the caller's value stays as it was.
void registerSearchUserDialog() {
    cpRegisterUserSearch([](QWidget* owner, QString& userId) {
        TfSearchUser dialog(owner);
        cpPopupParent(&dialog, owner);
        if (dialog.exec() != TfSearchUser::mrChosen) return false;
        userId = dialog.fGetUserId();
        return true;
    });
}

}  // namespace bokla
