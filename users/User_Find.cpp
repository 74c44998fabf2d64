/*
 * Looks up users by number, name or both and hands the chosen one back in the Out_ fields. Enter
 * in either field or the search button leads to btn_SearchClick, which keeps the hits in mRows. A
 * single hit is taken at once, while several fill the table, where Enter or a double click
 * chooses. Every choice ends in take, which sets the Out_ fields before accept, so they hold a
 * result only after the dialog was accepted.
 */
#include "users/User_Find.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"

namespace bokla {

TfUser_Find::TfUser_Find(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fUser_Find"));
    setWindowTitle(QStringLiteral("利用者番号検索"));
    auto* lay = new QVBoxLayout(this);
    for (const char16_t* t :
         {u"利用者番号または、利用者名で検索します。", u"利用者名は名前とヨミの一部が一致するものを検索します",
          u"両方入力した場合はAND条件になります。"})
        lay->addWidget(new QLabel(QString::fromUtf16(t), this));
    lay->addWidget(new QLabel(QStringLiteral("利用者番号"), this));
    editUserId = new QLineEdit(this);
    editUserId->setObjectName(QStringLiteral("editUserId"));
    editUserId->setMaxLength(20);
    editUserId->setAttribute(Qt::WA_InputMethodEnabled, false);
    // setText puts the cursor at the end, so its position is restored: typing b between A and C
    // gives AbC with the cursor at 2, and it stays at 2 in ABC. setText does not emit textEdited,
    // so the handler does not call itself.
    connect(editUserId, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t != t.toUpper()) {
            const int pos = editUserId->cursorPosition();
            editUserId->setText(t.toUpper());
            editUserId->setCursorPosition(pos);
        }
    });
    editUserId->installEventFilter(this);
    lay->addWidget(editUserId);
    lay->addWidget(new QLabel(QStringLiteral("利用者名"), this));
    edt_user_name = new QLineEdit(this);
    edt_user_name->setObjectName(QStringLiteral("edt_user_name"));
    edt_user_name->setMaxLength(20);
    edt_user_name->installEventFilter(this);
    lay->addWidget(edt_user_name);
    auto* search = new QPushButton(QStringLiteral("検索"), this);
    search->setObjectName(QStringLiteral("btn_Search"));
    auto* close = new QPushButton(QStringLiteral("戻る"), this);
    close->setObjectName(QStringLiteral("btn_Close"));
    for (auto* b : {search, close}) {
        b->setAutoDefault(false);
        lay->addWidget(b);
    }
    grd_List = new QTableWidget(0, 3, this);
    grd_List->setObjectName(QStringLiteral("grd_List"));
    grd_List->setHorizontalHeaderLabels(
        {QStringLiteral("利用者コード"), QStringLiteral("利用者名"), QStringLiteral("年組番号")});
    grd_List->setColumnWidth(0, 88);
    grd_List->setColumnWidth(1, 210);
    grd_List->setColumnWidth(2, 152);
    grd_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    grd_List->installEventFilter(this);
    lay->addWidget(grd_List);
    connect(search, &QPushButton::clicked, this, [this] { btn_SearchClick(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    // The table row is used directly as the index into mRows. Sorting the table by itself would
    // break that match.
    connect(grd_List, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { take(r); });
    // Covers leaving the field by Tab or mouse; Enter is caught earlier by eventFilter.
    connect(editUserId, &QLineEdit::editingFinished, this, [this] { normaliseId(); });
}

void TfUser_Find::FormCreate() {
    TfBaseForm::FormCreate();
    edt_user_name->clear();
    // The table stays out of sight until a search finds more than one user.
    grd_List->hide();
}

void TfUser_Find::normaliseId() {
    // An empty number stays empty, so that a search by name alone is not given a number condition.
    if (editUserId->text().isEmpty()) return;
    editUserId->setText(cfBarcodeToUserId(editUserId->text(), false, cfUserIdLength(), true));
}

bool TfUser_Find::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (enter && o == editUserId) {
            // The key is consumed here and the line edit never sees it, so editingFinished does
            // not fire for it. The number must therefore be normalised before the search reads it.
            normaliseId();
            btn_SearchClick();
            return true;
        }
        if (enter && o == edt_user_name) {
            btn_SearchClick();
            return true;
        }
        if (enter && o == grd_List && grd_List->currentRow() >= 0) {
            take(grd_List->currentRow());
            return true;
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfUser_Find::btn_SearchClick() {
    try {
        // If the search throws, the assignment does not happen and mRows still matches the rows in
        // the table.
        mRows = cfFindUsers(editUserId->text(), edt_user_name->text(), In_ValidDisp_flg);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QString::fromUtf8(e.what()));
        return;
    }
    if (mRows.isEmpty()) {
        cfMsgBox2(this, QStringLiteral("該当する利用者が見つかりませんでした。"), QString(), QString(), mtError, mbOK,
                  QString());
        return;
    }
    if (mRows.size() == 1) {
        take(0);
        return;
    }
    grd_List->setRowCount(int(mRows.size()));
    for (int r = 0; r < mRows.size(); ++r) {
        grd_List->setItem(r, 0, new QTableWidgetItem(mRows[r].user_id));
        grd_List->setItem(r, 1, new QTableWidgetItem(mRows[r].user_name));
        grd_List->setItem(r, 2, new QTableWidgetItem(mRows[r].nenkumiban));
    }
    grd_List->show();
    // With the first row current and the table focused, a second Enter takes that user straight
    // away through eventFilter.
    grd_List->setCurrentCell(0, 0);
    grd_List->setFocus();
}

void TfUser_Find::take(int row) {
    // A search without hits empties mRows but leaves earlier rows in the table; this check makes
    // choosing one of those do nothing.
    if (row < 0 || row >= mRows.size()) return;
    Out_strUser_Id = mRows[row].user_id;
    Out_strGrade_Id = mRows[row].grade_id;
    Out_strClass_Id = mRows[row].class_id;
    Out_intNewStudentFlg = mRows[row].new_student_flg;
    accept();
}

}  // namespace bokla
