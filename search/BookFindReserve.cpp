/*
 * Takes reservations for one record and shows and reorders its queue. The record id has to be set
 * with pSetBookID before the first activation, because that is when fInitControl reads the title,
 * the counts and the queue for it. A user number enters the field by scan, typing or the user
 * search; btnReserveClick then puts it through fCheckReserve and, if nothing speaks against it,
 * fReserve. After a reservation or a move fInitControl runs again, so the screen is rebuilt from
 * the database and not patched. mintPrivLevel, set in FormCreate, decides between the full screen
 * and a compact one that never reads the queue.
 */
#include "search/BookFindReserve.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "search/BookFindTable.h"
#include "search/SearchUser.h"

namespace bokla {

namespace {

class FocusColor : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            // The cast is unchecked, so this filter may only be installed on widgets; cpFocusColor
            // ensures that by its parameter type.
            auto* w = static_cast<QWidget*>(o);
            QPalette p = w->palette();
            p.setColor(QPalette::Base, e->type() == QEvent::FocusIn ? QColor(255, 182, 193) : QColor(Qt::white));
            w->setPalette(p);
        }
        // Not consumed: the field still has to handle the focus change itself, for its cursor and
        // selection.
        return false;
    }
};

}  // namespace

// The filter is made a child of the field, so Qt deletes it together with the field and nobody has
// to keep the pointer.
void cpFocusColor(QWidget* field) { field->installEventFilter(new FocusColor(field)); }

TfBookFindReserve::TfBookFindReserve(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBookFindReserve"));
    setWindowTitle(QStringLiteral("予約画面"));
    setProperty("dialogStyle", true);
    setFixedSize(663, 461);
    buildControls();
}

void TfBookFindReserve::buildControls() {
    cfPlacedLabel(this, "Label12", QStringLiteral("予約する人のバーコードを読んでください"), QRect(16, 12, 400, 24));
    editUserID = cfPlaced<QLineEdit>(this, "editUserID", QRect(16, 40, 220, 32));
    editUserID->setAttribute(Qt::WA_InputMethodEnabled, false);
    cpFocusColor(editUserID);
    // textEdited fires for user input but not for setText, so the correction does not call itself.
    // setText moves the cursor to the end, hence the saved position: typing "b" after the A of
    // "A12" gives "AB12" with the cursor still at 2, not 4.
    connect(editUserID, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t != t.toUpper()) {
            const int pos = editUserID->cursorPosition();
            editUserID->setText(t.toUpper());
            editUserID->setCursorPosition(pos);
        }
    });
    connect(editUserID, &QLineEdit::textChanged, this, [this](const QString& t) { editUserIDChange(t); });
    editUserID->installEventFilter(this);
    btnUserFind = cfPlacedButton(this, "btnUserFind", QStringLiteral("検索"), QRect(244, 40, 70, 32));
    btnReserve = cfPlacedButton(this, "btnReserve", QStringLiteral("予約"), QRect(322, 40, 90, 32));
    btnClose2 = cfPlacedButton(this, "btnClose2", QStringLiteral("戻る"), QRect(420, 40, 90, 32));
    btnClose2->hide();
    cfPlacedLabel(this, nullptr, QStringLiteral("予約人数"), QRect(16, 84, 70, 24));
    DBTextReserveCount = cfPlaced<QLabel>(this, "DBTextReserveCount", QRect(90, 84, 60, 24));
    cfPlacedLabel(this, nullptr, QStringLiteral("貸出冊数"), QRect(160, 84, 70, 24));
    DBTextRentalCount = cfPlaced<QLabel>(this, "DBTextRentalCount", QRect(234, 84, 60, 24));
    cfPlacedLabel(this, nullptr, QStringLiteral("書名"), QRect(16, 112, 70, 24));
    DBtextTitle = cfPlaced<QLabel>(this, "DBtextTitle", QRect(90, 112, 556, 24));
    cfPlacedLabel(this, nullptr, QStringLiteral("著者名"), QRect(16, 140, 70, 24));
    DBtextChosyaName = cfPlaced<QLabel>(this, "DBtextChosyaName", QRect(90, 140, 556, 24));
    DBGrid1 = cfStripedGrid(this, "DBGrid1",
                            {QStringLiteral("利用者番号"), QStringLiteral("利用者名"), QStringLiteral("予約日"),
                             QStringLiteral("取置状態")},
                            QRect(16, 184, 540, 260));
    DBGrid1->setColumnWidth(0, 110);
    DBGrid1->setColumnWidth(1, 190);
    DBGrid1->setColumnWidth(2, 150);
    DBGrid1->setColumnWidth(3, 60);
    btnUp = cfPlacedButton(this, "btnUp", QStringLiteral("順位上"), QRect(566, 184, 80, 32));
    btnDown = cfPlacedButton(this, "btnDown", QStringLiteral("順位下"), QRect(566, 222, 80, 32));
    btnClose = cfPlacedButton(this, "btnClose", QStringLiteral("戻る"), QRect(566, 412, 80, 32));
    connect(btnUserFind, &QPushButton::clicked, this, [this] { btnUserFindClick(); });
    connect(btnReserve, &QPushButton::clicked, this, [this] { btnReserveClick(); });
    connect(btnUp, &QPushButton::clicked, this, [this] { btnUpClick(); });
    connect(btnDown, &QPushButton::clicked, this, [this] { btnDownClick(); });
    for (QPushButton* b : {btnClose, btnClose2}) connect(b, &QPushButton::clicked, this, [this] { btnCloseClick(); });
}

void TfBookFindReserve::FormCreate() {
    TfBaseForm::FormCreate();
    pblnInitialize = true;
    // "予約他者を表示する" off (stored inverted): the compact screen without the others' queue.
    db::Table& yobi = cfGetM_Authoperate_Yobi(true);
    yobi.first();
    // Without a row the level stays 0, the full screen.
    mintPrivLevel = yobi.recordCount() > 0 && yobi.i32(QStringLiteral("smallint_6")) != 0 ? 1 : 0;
    if (mintPrivLevel == 1) pSetCompactLayout();
}

// The height of 180 cuts off everything placed from y = 184 down: the grid, the two move buttons
// and btnClose. They still exist, so NoFocus keeps the Tab key from landing on a control nobody
// can see, and btnClose2 in the top row takes over closing. fInitControl may still set the move
// buttons visible, which has no effect outside the window.
void TfBookFindReserve::pSetCompactLayout() {
    editUserID->resize(297, editUserID->height());
    btnUserFind->move(321, 40);
    btnReserve->move(399, 40);
    btnClose2->move(497, 40);
    btnClose2->show();
    for (QWidget* w : std::initializer_list<QWidget*>{btnClose, DBGrid1, btnUp, btnDown})
        w->setFocusPolicy(Qt::NoFocus);
    setFixedSize(663, 180);
}

void TfBookFindReserve::FormActivate() {
    TfBaseForm::FormActivate();
    // The set-up runs at the first activation only; repeating it at a later one would wipe a
    // number already entered.
    if (!pblnInitialize) return;
    pblnInitialize = false;
    // Names are shown only while privacy protection is off; a row that cannot be read hides them.
    const std::optional<int> priv = cfOperatorSetting("priv_chk");
    mblnPrivChk = !priv || *priv == 0;
    if (fInitControl()) editUserID->setFocus();
}

void TfBookFindReserve::FormClose() {
    TfBaseForm::FormClose();
    mQueue.clear();
    DBGrid1->setRowCount(0);
}

// Resets the screen and reads it anew; false means that a read failed and the failure has been
// shown. The field, the queue and the grid are emptied before the first read, so a failure
// part-way leaves no earlier rows to act on.
bool TfBookFindReserve::fInitControl() {
    editUserID->clear();
    // An optional without a value is unequal to 0, so a setting that cannot be read hides the user
    // search.
    btnUserFind->setVisible(cfOperatorSetting("valid_search_user") == std::optional<int>(0) && mintPrivLevel == 0);
    btnReserve->setEnabled(false);
    mQueue.clear();
    DBGrid1->setRowCount(0);
    try {
        const bool mayMove = cfReserveManageRight();
        btnUp->setVisible(mayMove);
        btnDown->setVisible(mayMove);
        auto book = cfMkQuery(false);
        book->setSql(QStringLiteral("select title1, writerlist from book where book_id = :book"));
        book->bind(QStringLiteral("book"), mintBookID);
        book->open();
        DBtextTitle->setText(book->eof() ? QString() : book->str(QStringLiteral("title1")));
        DBtextChosyaName->setText(book->eof() ? QString() : book->str(QStringLiteral("writerlist")));
        DBTextReserveCount->setText(QString::number(cfReserveUserCount(mintBookID)));
        int lent = 0;
        // A failing loan count is only logged and shown as 0, so the title and the queue still
        // appear. The other reads fail into the outer handler, which gives up the set-up.
        try {
            lent = cfRecordRentalCount(mintBookID);
        } catch (const std::exception& e) {
            cpSetSysErrLog(this, e);
        }
        DBTextRentalCount->setText(QString::number(lent));
        // The compact screen shows nobody else's reservation: the queue is not even read.
        if (mintPrivLevel == 0) mQueue = cfReserveQueue(mintBookID, mblnPrivChk);
    } catch (const std::exception& e) {
        mQueue.clear();
        cpShowSearchFailure(this, e);
        return false;
    }
    pShowQueue(0);
    return true;
}

// selectId is a reservation id, not a row number; 0 selects the first row. An id that is not in
// the queue leaves the selection alone.
void TfBookFindReserve::pShowQueue(int selectId) {
    DBGrid1->setRowCount(int(mQueue.size()));
    for (int r = 0; r < mQueue.size(); ++r) {
        const TReserveQueueRow& q = mQueue[r];
        const QStringList cells = {q.user_id, q.user_name, q.reserve_date, q.put_status.left(4)};
        // The table owns its items and deletes the one it replaces, so filling it repeatedly leaks
        // nothing.
        for (int c = 0; c < cells.size(); ++c) DBGrid1->setItem(r, c, new QTableWidgetItem(cells[c]));
        if (q.id == selectId) DBGrid1->setCurrentCell(r, 0);
    }
    if (selectId == 0 && !mQueue.isEmpty()) DBGrid1->setCurrentCell(0, 0);
}

// The same text can come through here twice, on Enter and again when the focus leaves, so the
// conversion has to leave a finished number as it is.
void TfBookFindReserve::pNormaliseUserId() {
    if (editUserID->text().isEmpty()) return;
    editUserID->setText(cfBarcodeToUserId(editUserID->text(), false, 0, true));
}

// Only the local copy is stripped, so blanks alone, half or full width, keep the button disabled
// while the field's text stays untouched.
void TfBookFindReserve::editUserIDChange(const QString& text) {
    QString s = text.trimmed();
    s.remove(QChar(0x3000));
    btnReserve->setEnabled(!s.isEmpty());
}

void TfBookFindReserve::editUserIDKeyDown() {
    pNormaliseUserId();
    btnReserveClick();  // also while the button is disabled: an empty field is told so
}

bool TfBookFindReserve::eventFilter(QObject* o, QEvent* e) {
    if (o == editUserID && e->type() == QEvent::FocusOut) editUserIDExit();
    if (o == editUserID && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            editUserIDKeyDown();
            // Consumed, so the Return does not go on to the dialog's default button handling.
            return true;
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfBookFindReserve::btnReserveClick() {
    auto refuse = [this](TReserveRefusal r) {
        cfMsgBox2(this, cfReserveRefusalText(r), QString(), QString(), mtInformation, mbOK, QStringLiteral("OK"));
    };
    TReserveCheck check;
    try {
        check = fCheckReserve(mintBookID, editUserID->text());
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
        editUserID->setFocus();
        return;
    }
    // An unknown number is cleared to make room for the next scan; after the other refusals the
    // number stays in the field.
    if (check.refusal == TReserveRefusal::NoUser) {
        refuse(check.refusal);
        editUserID->clear();
        editUserID->setFocus();
        return;
    }
    editUserID->setText(check.userId.toUpper());
    if (check.refusal != TReserveRefusal::None) {
        refuse(check.refusal);
        editUserID->setFocus();
        return;
    }
    TReserveWrite w;
    try {
        // The number written is the one the check returned, not the field's text. fReserve can
        // refuse on its own account, so a passed check does not yet mean a reservation.
        w = fReserve(*pconMain, mintBookID, check.userId);
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
        editUserID->setFocus();
        return;
    }
    if (w.refusal != TReserveRefusal::None) {
        refuse(w.refusal);
        editUserID->setFocus();
        return;
    }
    fInitControl();
    editUserID->setFocus();
}

void TfBookFindReserve::btnUserFindClick() {
    TfSearchUser dialog(this);
    cpPopupParent(&dialog, this);
    if (dialog.exec() != TfSearchUser::mrChosen) return;
    // Must come before setFocus: the text change enables btnReserve, and a disabled button cannot
    // take the focus.
    editUserID->setText(dialog.fGetUserId());
    btnReserve->setFocus();
}

void TfBookFindReserve::pMove(bool up) {
    const int row = DBGrid1->currentRow();
    if (row >= 0 && row < mQueue.size()) {
        // The id is kept because fInitControl replaces mQueue, after which the row number may mean
        // another reservation. Selecting by id afterwards lets repeated clicks move the same
        // entry.
        const int id = mQueue[row].id;
        try {
            if (cfMoveReserve(mintBookID, id, up)) {
                fInitControl();
                pShowQueue(id);
            }
        } catch (const std::exception& e) {
            cpShowSearchFailure(this, e);
        }
    }
    DBGrid1->setFocus();
}

}  // namespace bokla
