/*
 * Deletes chosen kinds of the current library's data with SQL, after leading the operator through
 * three dialogs. TfDataAllDelete collects the ticks, TfDataAllDeleteKakunin shows them as a
 * summary, and TfDataAllDeleteCheck wants a displayed number typed back. After that the summary
 * dialog hands its TDataDeleteChoice to cpDataDelete, which runs the statements in one
 * transaction. Several statements find their rows through tables that later ones empty, so their
 * order matters. The library comes from pstrLibCode, which run() binds as :lib.
 */
#include "admin/DataAllDelete.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpressionValidator>

#include "admin/BookRepl.h"
#include "foundation/Barcode.h"
#include "foundation/FuncPCTK.h"
#include "foundation/FuncReserve.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// A copy of the library that is out between schools: borrowed from another school and not yet
// sent back, or lent to one and not yet returned.
const char kProtected[] =
    "(exists (select 1 from ill_borrow_book bb join ill_borrow b on b.id = bb.id"
    "          where bb.accn = %1.accn and bb.brw_read in (1, 2, 3) and coalesce(bb.ret_read, 0) not in (1, 2)"
    "            and b.brw_status in (1, 2))"
    " or (%1.ill_flg = 1 and exists (select 1 from ill_lend_book lb join ill_lend l on l.id = lb.id"
    "                                 where lb.accn = %1.accn and l.len_status in (1, 2))))";

// Puts the alias of a book_local row in place of each %1. The outer parentheses let callers write
// "not" or "and" in front of the whole condition. Inside it, coalesce turns a null ret_read into
// 0, so a borrowed copy with no return mark counts as still out; without it the comparison would
// give null and the copy would lose its protection.
QString isProtected(const char* alias) { return QString::fromLatin1(kProtected).arg(QLatin1String(alias)); }

// The records that go with the library's holdings: held here, by no other library, and
// carrying no copy that is out between schools (such a copy keeps its record whole).
QString clearedRecords() {
    // The excepts apply from left to right. If the library holds records 1, 2 and 3, another
    // library also holds 2, and a copy of 3 is out between schools, only record 1 is left.
    return QStringLiteral("select bl.book_id from book_local bl where bl.lib_id = :lib"
                          " except select o.book_id from book_local o where o.lib_id <> :lib"
                          " except select p.book_id from book_local p where p.lib_id = :lib and ") +
           isProtected("p");
}

// Binds :lib by name, so each statement given here must contain it, directly or inside a
// sub-select. Errors are not caught; they reach cpDataDelete and keep it from committing.
void run(const QString& sql) {
    QueryPtr q = cfMkUpdQuery();
    q->setSql(sql);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->exec();
}

// Carries its own :lib and reads m_user, so it finds the users only while their rows are still
// there.
const char kInvalidUsers[] = "select u.id from m_user u where u.lib_id = :lib and u.valid_flg = 0";

// Removes the catalogue side from the details inwards. The text in "cleared" is a sub-select, not
// a stored list: each statement evaluates it again, so book_local has to stay untouched until the
// last statement that uses it has run.
void deleteBooks() {
    const QString cleared = clearedRecords();
    for (const char* table : {"book_aboutwriter", "book_contents", "book_item", "book_keyword"})
        run(QStringLiteral("delete from %1 where book_id in (%2)").arg(QLatin1String(table), cleared));
    run(QStringLiteral("delete from book_local_yobi where lib_id = :lib"));
    run(QStringLiteral("delete from book_marc where book_id in (%1)").arg(cleared));
    run(QStringLiteral("delete from book_review where lib_id = :lib"));
    for (const char* table : {"book_studylist", "book_writer"})
        run(QStringLiteral("delete from %1 where book_id in (%2)").arg(QLatin1String(table), cleared));
    // The library's book-list entries of the copies that go, and any entry of a record that goes.
    run(QStringLiteral("delete from book_list t where t.book_id in (%1)"
                       "    or (t.lib_id = :lib and t.accn in (select bl.accn from book_local bl"
                       "                                        where bl.lib_id = :lib and not %2))")
            .arg(cleared, isProtected("bl")));
    // Has to come before the holdings go. Afterwards the library's remaining copies would all be
    // protected ones, the sub-select would return nothing, and the records would stay behind
    // without holdings.
    run(QStringLiteral("delete from book where book_id in (%1)").arg(cleared));
    // The protected copies left by this statement decide which loans the next one keeps.
    run(QStringLiteral("delete from book_local bl where bl.lib_id = :lib and not ") + isProtected("bl"));
    // Looks at what is left in book_local, so it must follow the holdings' deletion. The loans of
    // a copy that stayed are kept.
    run(QStringLiteral("delete from rental r where r.lib_id = :lib"
                       "   and not exists (select 1 from book_local bl where bl.lib_id = :lib and bl.accn = r.accn)"));
    // Goes by the record and not by the copy: a reservation stays while its book row exists, for
    // instance because another library holds the same record.
    run(QStringLiteral("delete from reserve r where r.lib_id = :lib"
                       "   and not exists (select 1 from book b where b.book_id = r.book_id)"));
}

}  // namespace

// Later conditions overwrite earlier ones, so the widest deletion must be tested last. With books
// and invalid users both chosen, the user text names the invalid users, while loans and
// reservations first get the text for those users and then the one for all data.
TDataDeleteSummary cfDataDeleteSummary(const TDataDeleteChoice& c) {
    const QString none = QStringLiteral("削除しない"), all = QStringLiteral("全てのデータ");
    TDataDeleteSummary s{none, none, none, none};
    if (c.rental) s.rental = all;
    if (c.reserve) s.reserve = all;
    if (c.userParent && c.userValid) {
        s.user = QStringLiteral("無効の利用者");
        s.rental = s.reserve = QStringLiteral("無効の利用者に関連するデータ");
    }
    if (c.userParent && c.userAll) s.user = s.rental = s.reserve = all;
    if (c.book) s.book = s.rental = s.reserve = all;
    return s;
}

// Runs the chosen deletions from the narrowest to the widest. The flags are independent here and
// may overlap; a second delete on an emptied table simply finds no rows. userValid and userAll
// count only together with userParent.
void cpDataDelete(const TDataDeleteChoice& c) {
    db::Transaction t(cfMainConnection());
    // Copies set aside for invalid users who go: handed on once their reservations are gone.
    QVector<TReserveBook> held;
    // Needed only when other reservations and the records survive. If the books, all reservations
    // or all users go as well, nobody is left to hand a copy on to. The copies must be read now,
    // because the put_accn values disappear with the reservations deleted below.
    if (c.userParent && c.userValid && !c.book && !c.reserve && !c.userAll) {
        QueryPtr q = cfMkUpdQuery();
        q->setSql(QStringLiteral("select r.book_id, r.put_accn from reserve r"
                                 " where r.lib_id = :lib and r.user_id in (") +
                  QLatin1String(kInvalidUsers) +
                  QStringLiteral(") and r.rental_date is null and r.put_accn is not null and r.valid_flg = 1"
                                 " order by r.book_id, r.sort_no"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->open();
        for (; !q->eof(); q->next()) {
            // Only the record and the copy number are filled in, as the handing on below uses
            // nothing else.
            TReserveBook b;
            b.intBookId = q->i32(QStringLiteral("book_id"));
            b.strPutAccn = q->str(QStringLiteral("put_accn"));
            held << b;
        }
    }
    if (c.rental) run(QStringLiteral("delete from rental where lib_id = :lib"));
    if (c.reserve) run(QStringLiteral("delete from reserve where lib_id = :lib"));
    // Loans and reservations go before the users, since kInvalidUsers looks the users up in
    // m_user. With the users deleted first it would match nobody and their rows would be left
    // over.
    if (c.userParent && c.userValid) {
        for (const char* table : {"rental", "reserve"})
            run(QStringLiteral("delete from %1 where lib_id = :lib and user_id in (%2)")
                    .arg(QLatin1String(table), QLatin1String(kInvalidUsers)));
        run(QStringLiteral("delete from m_user where lib_id = :lib and valid_flg = 0"));
    }
    if (c.userParent && c.userAll) {
        for (const char* table : {"rental", "reserve", "m_user"})
            run(QStringLiteral("delete from %1 where lib_id = :lib").arg(QLatin1String(table)));
    }
    if (c.book) deleteBooks();
    // Runs after the invalid users' reservations are gone, so a copy cannot be given back to one
    // of them, and before the commit, so a failure here also undoes the deletions.
    if (!held.isEmpty()) {
        QueryPtr q = cfMkUpdQuery();
        for (const TReserveBook& b : held) cfSetReservePutAccn(*q, b.intBookId, b.strPutAccn, -1, true, false);
    }
    // The only commit. An exception from a step above leaves the function before this line is
    // reached.
    t.commit();
}

// ---- the choosing screen ----

TfDataAllDelete::TfDataAllDelete(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fDataAllDelete"));
    setWindowTitle(QStringLiteral("データ一括削除"));
    setFixedSize(1024, 768);
    cfAddScreenHeading(this, QStringLiteral("データ一括削除"));
    cfPlacedLabel(this, nullptr, QStringLiteral("各種データをまとめて削除します。"), QRect(24, 60, 900, 24));
    cfPlacedLabel(this, nullptr,
                  QStringLiteral("選択したデータを一括削除します。　削除を行うと復元はできませんのでご注意ください。"),
                  QRect(24, 88, 960, 24))
        ->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    cfPlacedLabel(
        this, nullptr,
        QStringLiteral(
            "注意：この作業は危険ですので、かならず弊社サポートに相談し、ご自身の判断で操作しないでください。"),
        QRect(24, 116, 960, 24));
    auto* box = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("一括削除するデータを選択してください"),
                                    QRect(24, 150, 976, 400));
    // Builds one checkbox with its explanation beside it. The checkbox is returned and the label
    // comes back through the reference, so the click handlers can grey it out later.
    const auto row = [box](const char* name, const QString& caption, int y, const char* labelName, const QString& text,
                           QLabel*& label) {
        auto* c = cfPlaced<QCheckBox>(box, name, caption, QRect(24, y, 220, 28));
        label = cfPlacedLabel(box, labelName, text, QRect(260, y + 2, 700, 24));
        return c;
    };
    // Stays local because no handler changes this label afterwards; the other three are members.
    QLabel* lblUser = nullptr;
    cbxBook = row("cbxBook", QStringLiteral("書誌・所蔵データ"), 36, "lblBook",
                  QStringLiteral("貸出返却、予約データも一括削除されます。"), lblBook);
    cbxRental = row("cbxRental", QStringLiteral("貸出返却データ"), 86, "lblRental",
                    QStringLiteral("書誌・所蔵データはそのままで、貸出返却データを削除します。"), lblRental);
    cbxReserve = row("cbxReserve", QStringLiteral("予約データ"), 136, "lblReserve",
                     QStringLiteral("書誌・所蔵データはそのままで、予約データを削除します。"), lblReserve);
    cbxUserParent = row("cbxUserParent", QStringLiteral("利用者データ"), 186, "lblUser",
                        QStringLiteral("利用者データと関連する貸出返却、予約データを削除します。"), lblUser);
    // The radio buttons are children of this group box, which makes them exclusive between
    // themselves, and hiding the box hides both.
    grpUser = cfPlaced<QGroupBox>(box, "grpUser", QStringLiteral("利用者削除データ選択"), QRect(60, 226, 620, 96));
    rbtUserValid =
        cfPlacedRadio(grpUser, "rbtUserValid", QStringLiteral("無効な利用者とその利用者の貸出返却、予約データ"),
                      QRect(16, 24, 580, 28));
    rbtUserAll = cfPlacedRadio(grpUser, "rbtUserAll", QStringLiteral("全利用者と全ての貸出返却、予約データ"),
                               QRect(16, 56, 580, 28));
    auto* execute = cfPlacedButton(this, "btnExecute", QStringLiteral("実行"), QRect(760, 580, 200, 52));
    auto* repl = cfPlacedButton(this, "btnBookRepl", QStringLiteral("空書誌データ"), QRect(24, 580, 200, 52));
    // clicked is sent for the operator's clicks but not for setChecked(). The handlers can
    // therefore change each other's boxes without setting off a chain of calls.
    connect(cbxBook, &QCheckBox::clicked, this, &TfDataAllDelete::cbxBookAndUserParentClick);
    connect(cbxUserParent, &QCheckBox::clicked, this, &TfDataAllDelete::cbxBookAndUserParentClick);
    connect(cbxRental, &QCheckBox::clicked, this, &TfDataAllDelete::cbxRentalAndReserveClick);
    connect(cbxReserve, &QCheckBox::clicked, this, &TfDataAllDelete::cbxRentalAndReserveClick);
    connect(execute, &QPushButton::clicked, this, &TfDataAllDelete::btnExecuteClick);
    connect(repl, &QPushButton::clicked, this, [this] {
        TfBookRepl screen(this);
        screen.exec();
    });
}

void TfDataAllDelete::FormCreate() {
    TfBaseForm::FormCreate();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("データ　一括削除"));
    fInitControl();
}

void TfDataAllDelete::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("システム管理メニュー"));
}

// Puts the screen back to its starting state, on creation and after a completed deletion. Both
// handlers are called by hand because setChecked() sends no clicked signal; with nothing ticked
// they enable the boxes again.
bool TfDataAllDelete::fInitControl() {
    for (QCheckBox* c : {cbxBook, cbxRental, cbxReserve, cbxUserParent}) c->setChecked(false);
    cbxBookAndUserParentClick();
    cbxRentalAndReserveClick();
    rbtUserValid->setChecked(true);
    grpUser->hide();
    return true;
}

// Deleting books or users takes loans and reservations along, so those two boxes are cleared and
// disabled while either is ticked. This also keeps combinations away from the summary in which a
// separate loan or reservation tick would be overwritten by the text for invalid users.
void TfDataAllDelete::cbxBookAndUserParentClick() {
    const bool either = cbxBook->isChecked() || cbxUserParent->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cbxRental, cbxReserve, lblRental, lblReserve})
        w->setEnabled(!either);
    cbxRental->setChecked(false);
    cbxReserve->setChecked(false);
    grpUser->setVisible(cbxUserParent->isChecked());
}

// Ticking loans or reservations shuts out the book box. The user box stays available, and ticking
// it clears these two again through cbxBookAndUserParentClick.
void TfDataAllDelete::cbxRentalAndReserveClick() {
    const bool either = cbxRental->isChecked() || cbxReserve->isChecked();
    cbxBook->setEnabled(!either);
    lblBook->setEnabled(!either);
    cbxBook->setChecked(false);
}

// Refuses an empty choice, and a user deletion without a decision between invalid and all users,
// since cpDataDelete would then silently delete no users.
bool TfDataAllDelete::fCheckData() {
    if (!cbxBook->isChecked() && !cbxRental->isChecked() && !cbxReserve->isChecked() && !cbxUserParent->isChecked()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00023"), mtInformation, mbOK, QString(),
                 QStringLiteral("削除の対象"));
        return false;
    }
    if (cbxUserParent->isChecked() && !rbtUserValid->isChecked() && !rbtUserAll->isChecked()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00023"), mtInformation, mbOK, QString(),
                 QStringLiteral("利用者の削除の対象"));
        return false;
    }
    return true;
}

// The ticks must be handed over before exec(), because the summary is written when the dialog is
// shown. Accepted comes back only after the deletion has succeeded; on cancel the ticks are kept
// so the operator can change them.
void TfDataAllDelete::btnExecuteClick() {
    if (!fCheckData()) return;
    TfDataAllDeleteKakunin confirm(this);
    confirm.pSetCheckBoxStatus(cbxBook->isChecked(), cbxRental->isChecked(), cbxReserve->isChecked(),
                               cbxUserParent->isChecked(), rbtUserValid->isChecked(), rbtUserAll->isChecked());
    cpPopupParent(&confirm, this);
    if (confirm.exec() == QDialog::Accepted) fInitControl();
}

// ---- the summary ----

TfDataAllDeleteKakunin::TfDataAllDeleteKakunin(QWidget* owner) : TfBaseDialog(owner) {
    setObjectName(QStringLiteral("fDataAllDeleteKakunin"));
    setWindowTitle(QStringLiteral("データ一括削除確認画面"));
    setFixedSize(640, 360);
    cfPlacedLabel(this, nullptr, QStringLiteral("削除するデータを確認してください。削除してよろしいですか？"),
                  QRect(24, 20, 600, 28));
    // Places a fixed caption and returns the empty label beside it, which fInitControl fills from
    // the choice.
    const auto line = [this](const QString& caption, int y, const char* name) {
        cfPlacedLabel(this, nullptr, caption, QRect(60, y, 180, 28));
        return cfPlacedLabel(this, name, QString(), QRect(250, y, 360, 28));
    };
    lblBookMsg = line(QStringLiteral("書誌・所蔵データ："), 70, "lblBookMsg");
    lblRentalMsg = line(QStringLiteral("貸出/返却データ："), 110, "lblRentalMsg");
    lblReserveMsg = line(QStringLiteral("予約データ："), 150, "lblReserveMsg");
    lblUserMsg = line(QStringLiteral("利用者データ："), 190, "lblUserMsg");
    auto* execute = cfPlacedButton(this, "btnExecute", QStringLiteral("実行"), QRect(300, 270, 150, 48));
    auto* cancel = cfPlacedButton(this, "btnCancel", QStringLiteral("キャンセル"), QRect(466, 270, 150, 48));
    connect(execute, &QPushButton::clicked, this, &TfDataAllDeleteKakunin::btnExecuteClick);
    connect(cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

void TfDataAllDeleteKakunin::pSetCheckBoxStatus(bool blnArgBook, bool blnArgRental, bool blnArgReserve,
                                                bool blnArgUserParent, bool blnArgUserValid, bool blnArgUserAll) {
    // Filled by position, so the order must match the fields of TDataDeleteChoice. All six are
    // bool, and the compiler would not notice two of them swapped.
    mChoice = {blnArgBook, blnArgRental, blnArgReserve, blnArgUserParent, blnArgUserValid, blnArgUserAll};
}

// The texts are written here and not in the constructor, because the choice arrives only through
// pSetCheckBoxStatus.
void TfDataAllDeleteKakunin::FormShow() {
    TfBaseForm::FormShow();
    fInitControl();
}

// Works from the same mChoice that fDataDelete passes on, so the texts and the deletion rest on
// one set of flags.
bool TfDataAllDeleteKakunin::fInitControl() {
    const TDataDeleteSummary s = cfDataDeleteSummary(mChoice);
    lblBookMsg->setText(s.book);
    lblRentalMsg->setText(s.rental);
    lblReserveMsg->setText(s.reserve);
    lblUserMsg->setText(s.user);
    return true;
}

// Turns an exception from the deletion into an error box and false, so it does not escape from the
// button's slot.
bool TfDataAllDeleteKakunin::fDataDelete() {
    try {
        cpDataDelete(mChoice);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return false;
    }
    return true;
}

// Asks for the number, deletes, reports and closes, in that order. If the number is not confirmed
// or the deletion fails, this dialog stays open and the operator can try again or cancel.
void TfDataAllDeleteKakunin::btnExecuteClick() {
    TfDataAllDeleteCheck check(this);
    cpPopupParent(&check, this);
    // mrConfirmed is 100 and so differs from QDialog::Accepted; closing the number dialog in some
    // other way does not start the deletion.
    if (check.exec() != TfDataAllDeleteCheck::mrConfirmed) return;
    if (!fDataDelete()) return;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
             QStringLiteral("データ一括削除"));
    done(QDialog::Accepted);
}

// ---- the number typed back ----

TfDataAllDeleteCheck::TfDataAllDeleteCheck(QWidget* owner) : TfBaseDialog(owner) {
    setObjectName(QStringLiteral("fDataAllDeleteCheck"));
    setWindowTitle(QStringLiteral("データ消去確認"));
    setFixedSize(560, 260);
    // Never visible: it keeps the expected number between FormShow, which writes it, and
    // btJikkouClick, which compares with it. Its first text is a placeholder until then.
    lblNo = cfPlacedLabel(this, "lblNo", QStringLiteral("番号(非表示)"), QRect(0, 0, 0, 0));
    lblNo->hide();
    lblRandomNo = cfPlacedLabel(this, "lblRandomNo", QString(), QRect(24, 24, 520, 28));
    cfPlacedLabel(this, "lblRandomNo2", QStringLiteral("押して下さい。"), QRect(24, 54, 520, 28));
    cfPlacedLabel(this, nullptr, QStringLiteral("確認番号"), QRect(24, 104, 100, 28));
    edtNo = cfPlaced<QLineEdit>(this, "edtNo", QRect(130, 100, 120, 32));
    edtNo->setMaxLength(4);
    edtNo->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Digits only: any other character typed is dropped.
    edtNo->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edtNo));
    auto* run = cfPlacedButton(this, "btJikkou", QStringLiteral("実行"), QRect(230, 180, 150, 48));
    auto* stop = cfPlacedButton(this, "btCancel", QStringLiteral("中止"), QRect(390, 180, 150, 48));
    connect(run, &QPushButton::clicked, this, &TfDataAllDeleteCheck::btJikkouClick);
    connect(stop, &QPushButton::clicked, this, [this] { done(mrStopped); });
}

QString TfDataAllDeleteCheck::number() const { return lblNo->text(); }

// Draws a new number at each showing. The upper bound is exclusive, so the result lies between
// 1000 and 9998: always four digits, which fits the field's maximum length. For 4821 the prompt
// shows 4821 in place of XXXX.
void TfDataAllDeleteCheck::FormShow() {
    TfBaseForm::FormShow();
    const int n = int(QRandomGenerator::global()->bounded(1000, 9999));
    lblNo->setText(QString::number(n));
    lblRandomNo->setText(QStringLiteral("データ一括削除を行う場合は「XXXX」を入力して「実行ボタン」を")
                             .replace(QStringLiteral("XXXX"), QString::number(n)));
    edtNo->clear();
}

// Checks for an empty field, then for a whole number, then for the right one, each with its own
// message. A failed check leaves the dialog open with the same number.
void TfDataAllDeleteCheck::btJikkouClick() {
    const QString typed = edtNo->text();
    if (typed.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(),
                 QStringLiteral("確認番号"));
        return;
    }
    if (!cfInt_Chk(typed)) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00014"), mtInformation, mbOK, QString());
        return;
    }
    // Compared as text, so all four digits are needed: 482 does not pass for 4821.
    if (typed != lblNo->text()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00149"), mtInformation, mbOK, QString());
        return;
    }
    done(mrConfirmed);
}

}  // namespace bokla
