/*
 * Builds the dialogs the promotion wizard opens along its way and the guard around the wait
 * window. A dialog gathers input or shows query results, then leaves the answer in its own members
 * (mStartNo, mInfo, mrecTennyuInfo, pProc, pCheckNo and the like) and closes with accept or
 * reject; acting on that answer is left to the caller. Where FormShow exists it loads the data and
 * sets the start state, so values such as the grade or the user's name have to be set before the
 * dialog is shown. User ids share one path: a key filter admits digits, leaving the field pads
 * with zeros, and the register button checks for an id already in use. Long work reports through
 * TSinkyuProgress, which turns a cancel into a TSinkyuCancelled exception.
 */
#include "users/SinkyuDialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/Query.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "platform/xlsreport/XlsReport.h"
#include "users/SinkyuKakunin.h"
#include "users/SinkyuTensyutuPrint.h"
#include "users/UserData.h"

namespace bokla {

namespace {

// Only digits and Backspace reach an id or number field.
bool sinkyuDlgDigitKeyOnly(QEvent* e) {
    // The result is meant for an event filter: true swallows the event, false lets it through.
    // Tab, the left and right arrows and Enter pass as well, otherwise the keyboard could not
    // leave the field or confirm the dialog.
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab ||
        k->key() == Qt::Key_Left || k->key() == Qt::Key_Right || k->key() == Qt::Key_Return ||
        k->key() == Qt::Key_Enter)
        return false;
    const QString t = k->text();
    // Keys that carry no text, such as Shift or the function keys, cannot put anything into the
    // field and are let through.
    if (t.isEmpty()) return false;
    // One character outside 0 to 9 is enough to drop the whole key press. Full-width digits lie
    // outside this range and are dropped too.
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return true;
    return false;
}

QString sinkyuDlgPad(const QString& id, int n) {
    // An empty id stays empty instead of becoming a row of zeros, so the callers can still tell
    // that nothing was entered. Without a usable length the id is returned as it is.
    if (id.isEmpty() || n <= 0) return id;
    // Puts n zeros in front and keeps the last n characters: "123" with n = 7 becomes "0000000123"
    // and then "0000123". An id longer than n loses its leading characters, "12345678" becoming
    // "2345678".
    return (QString(n, QLatin1Char('0')) + id).right(qMax(n, 0));
}

QString sinkyuDlgNoBlanks(QString t) {
    // Removes blanks inside the text as well as at its ends, both the half-width space and the
    // full-width U+3000, so a text made of blanks alone ends up empty.
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x3000));
    return t;
}

// Fills the combo with the library's valid grades, the name as text and the id as item data. The
// flags take off the first or last grade of the id order, and lead, if given, becomes a top entry
// with an empty id.
void sinkyuDlgFillGrades(QComboBox* c, bool withoutFirst, bool withoutLast, const QString& lead) {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select id, grade_name from m_grade where lib_id = :lib and valid_flg = 1 order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    QVector<QPair<QString, QString>> g;
    for (; !q->eof(); q->next()) {
        bool ok = false;
        const int n = q->str(QStringLiteral("id")).toInt(&ok);
        // Ids that are not numbers and ids from 99 up are left out. This has to happen before the
        // first and last entries are dropped: with ids 1 to 6 and 99, withoutLast must remove 6
        // and not 99.
        if (!ok || n >= 99) continue;
        g << qMakePair(q->str(QStringLiteral("id")), q->str(QStringLiteral("grade_name")).trimmed());
    }
    // Each removal tests for an empty list on its own, because with a single grade the first
    // removal already empties it and removeLast must not run on an empty vector.
    if (withoutFirst && !g.isEmpty()) g.removeFirst();
    if (withoutLast && !g.isEmpty()) g.removeLast();
    c->clear();
    if (!lead.isEmpty()) c->addItem(lead, QString());
    for (const auto& [id, name] : g) c->addItem(name, id);
    c->setCurrentIndex(0);
}

}  // namespace

void cpSinkyuFillGrades(QComboBox* c, bool withoutFirst, bool withoutLast, const QString& lead) {
    // Gives other sources access to the helper, which is local to this one.
    sinkyuDlgFillGrades(c, withoutFirst, withoutLast, lead);
}

// ---- progress ----

TSinkyuProgress::TSinkyuProgress(QWidget* form, const QString& task, bool cancellable, bool quiet) {
    // A quiet run opens no window at all. The other methods test mOpen before they touch mWait, so
    // callers can use the same code with or without a display.
    if (quiet) return;
    mWait = fWaitMes;
    // The shared wait window is used when there is one; otherwise a private one is created and
    // also kept in mOwn. Only mOwn is deleted later, as the shared window does not belong to this
    // object.
    if (!mWait) mWait = mOwn = new TfWaitMes(form);
    mWait->pStart(form, task, cancellable);
    mOpen = true;
}

TSinkyuProgress::~TSinkyuProgress() {
    // Runs during stack unwinding too, so the wait window is closed when the work ends by an
    // exception, including the one thrown by count. The window must be ended before mOwn is
    // deleted, since mWait may point to the same object.
    end();
    delete mOwn;
}

void TSinkyuProgress::end() {
    // Clearing mOpen makes a second call harmless: a caller may end the display early and the
    // destructor then does nothing more with it.
    if (mOpen && mWait) mWait->pEnd();
    mOpen = false;
}

void TSinkyuProgress::count(int n, int total, const QString& label) {
    // Also covers calls after end(), which are ignored and can no longer throw.
    if (!mOpen) return;
    mWait->pSetCount(n, total, label);
    // The flag is read after the display was updated, so a cancel that arrives during pSetCount
    // stops the work at this same step. The exception leaves the caller's loop, which therefore
    // must be able to stop between two counts.
    if (!mWait->LoopFlg) throw TSinkyuCancelled();
}

// The same question without the exception, for code that wants to leave its loop by itself. Once
// the display has ended the answer is false.
bool TSinkyuProgress::cancelled() const { return mOpen && !mWait->LoopFlg; }

// ---- 開始番号指定 ----

TfSinkyu_Renban::TfSinkyu_Renban(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSinkyu_Renban"));
    setWindowTitle(QStringLiteral("開始番号指定"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("開始番号を指定してください。")));
    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("選択中の明細以降を指定の開始番号で振り直します。")));
    auto* row = new QHBoxLayout;
    row->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("開始番号")));
    edtStartNo = cfPlaced<QLineEdit>(this, "edtStartNo");
    // Text composed by an input method does not arrive as plain key presses, so the digit filter
    // would not see it; switching the input method off keeps that way closed.
    edtStartNo->setAttribute(Qt::WA_InputMethodEnabled, false);
    edtStartNo->installEventFilter(this);
    row->addWidget(edtStartNo);
    lay->addLayout(row);
    auto* bt = new QHBoxLayout;
    auto* exec = cfPlacedButton(this, "btExec", QStringLiteral("処理実行"));
    auto* cancel = cfPlacedButton(this, "btCancel", QStringLiteral("キャンセル"));
    bt->addWidget(exec);
    bt->addWidget(cancel);
    lay->addLayout(bt);
    connect(exec, &QPushButton::clicked, this, [this] { btExecClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        // -1 cannot come from btExecClick, which accepts numbers from 0 up, so the caller can
        // recognise the cancel by the value alone.
        mStartNo = -1;
        reject();
    });
}

bool TfSinkyu_Renban::eventFilter(QObject* o, QEvent* e) {
    // Returning true ends the event here and the line edit does not receive the key.
    if (o == edtStartNo && sinkyuDlgDigitKeyOnly(e)) return true;
    return TfBaseForm::eventFilter(o, e);
}

void TfSinkyu_Renban::btExecClick() {
    const QString t = edtStartNo->text();
    if (t.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(),
                 QStringLiteral("開始番号"));
        return;
    }
    bool ok = false;
    // Digits alone are no guarantee of a valid number: "3000000000" exceeds the int range, ok
    // becomes false and the dialog stays open with a message. Leading zeros are lost, "007" giving
    // 7, and 0 is a valid start.
    const int n = t.toInt(&ok);
    if (!ok || n < 0) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00014"), mtInformation, mbOK, QString());
        return;
    }
    mStartNo = n;
    accept();
}

// ---- クラス持上り処理 ----

TfSinkyu_Mochiagari::TfSinkyu_Mochiagari(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSinkyu_Mochiagari"));
    setWindowTitle(QStringLiteral("クラス持上り処理"));
    auto* lay = new QGridLayout(this);
    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("旧学年")), 0, 0);
    cboGrade = cfPlaced<QComboBox>(this, "cboGrade");
    lay->addWidget(cboGrade, 0, 1);
    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("クラス")), 1, 0);
    cboClass = cfPlaced<QComboBox>(this, "cboClass");
    lay->addWidget(cboClass, 1, 1);
    lay->addWidget(
        cfWrappedLabel(this, nullptr,
                       QStringLiteral("全クラスまとめて持ち上がり処理をしたい場合は学年だけ選んでください。")),
        2, 0, 1, 2);
    auto* exec = cfPlacedButton(this, "btExec", QStringLiteral("処理実行"));
    auto* cancel = cfPlacedButton(this, "btCancel", QStringLiteral("キャンセル"));
    lay->addWidget(exec, 3, 0);
    lay->addWidget(cancel, 3, 1);
    // The last grade is not offered, since the list holds no higher grade its classes could move
    // up to. There is no lead entry, so a grade is preselected whenever one exists.
    sinkyuDlgFillGrades(cboGrade, false, true, QString());
    cpFillUserCombo(cboClass, QStringLiteral("m_class"), QStringLiteral("class_name"),
                    {{QStringLiteral("指定無し"), QString()}});
    // Starts on 指定無し, whose id is empty. An empty mClass beside a filled mGrade is how the choice
    // of all classes of the grade reaches the caller.
    cboClass->setCurrentIndex(0);
    connect(exec, &QPushButton::clicked, this, [this] {
        mGrade = cboGrade->currentData().toString();
        mClass = cboClass->currentData().toString();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Both results are emptied so that a choice from an earlier run of the same dialog cannot
        // be taken for a new one.
        mGrade.clear();
        mClass.clear();
        reject();
    });
}

// ---- 修正画面 ----

TfSinkyu_TextInInput::TfSinkyu_TextInInput(QWidget* owner, const QString& msg, const QString& input)
    : TfBaseForm(owner), pInputStr(input) {
    setObjectName(QStringLiteral("fSinkyu_TextInInput"));
    setWindowTitle(QStringLiteral("修正画面"));
    auto* lay = new QVBoxLayout(this);
    lblMsg = cfWrappedLabel(this, "lblMsg", msg);
    lay->addWidget(lblMsg);
    edtValue = cfPlaced<QLineEdit>(this, "edtValue");
    lay->addWidget(edtValue);
    auto* bt = new QHBoxLayout;
    auto* ok = cfPlacedButton(this, "btOk", QStringLiteral("OK"));
    auto* cancel = cfPlacedButton(this, "btCancel", QStringLiteral("キャンセル"));
    bt->addWidget(ok);
    bt->addWidget(cancel);
    lay->addLayout(bt);
    connect(ok, &QPushButton::clicked, this, [this] { btOkClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        // The cancel button returns the value unchanged. cfSinkyuAskValue reads only pOutputStr
        // and not the dialog's result code, so the original has to be put there.
        pOutputStr = pInputStr;
        reject();
    });
}

void TfSinkyu_TextInInput::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {  // Enter in the field is OK
        // The key is zeroed and the base handler skipped, so this Enter is used up here and does
        // not trigger a second action in the form.
        key = 0;
        btOkClick();
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

void TfSinkyu_TextInInput::FormShow() {
    edtValue->setText(pInputStr);
    pOutputStr.clear();
    edtValue->setFocus();
}

void TfSinkyu_TextInInput::btOkClick() {
    const QString v = edtValue->text();
    // A value made of blanks is refused, but only when it differs from the input. Changing "山田" to
    // a single space keeps the dialog open with the text selected, while a value that was blank
    // from the start can be confirmed as it is.
    if (v != pInputStr && sinkyuDlgNoBlanks(v).isEmpty()) {
        edtValue->selectAll();
        edtValue->setFocus();
        return;
    }
    pOutputStr = v;
    accept();
}

QString cfSinkyuAskValue(QWidget* owner, const QString& msg, const QString& value) {
    // Runs the dialog modally on the stack and hands over its text. Whether the value changed is
    // for the caller to find out by comparing it with what was passed in.
    TfSinkyu_TextInInput dlg(owner, msg, value);
    dlg.exec();
    return dlg.pOutputStr;
}

// ---- [不一致]となった利用者の対応 ----

TfSinkyu_SelectUser::TfSinkyu_SelectUser(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSinkyu_SelectUser"));
    setWindowTitle(QStringLiteral("[不一致]となった利用者の対応"));
    resize(900, 560);
    auto* lay = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    edtUserName = cfPlaced<QLineEdit>(this, "edtUserName");
    // The name comes from the list and is there to be read or copied for the search; editing it
    // here would have no effect on the list.
    edtUserName->setReadOnly(true);
    row->addWidget(edtUserName, 1);
    lblNenKumiBan = cfWrappedLabel(this, "lblNenKumiBan", QString());
    row->addWidget(lblNenKumiBan);
    lay->addLayout(row);

    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("A　転入生として新規利用者登録")));
    auto* a = new QHBoxLayout;
    lblUserId = cfWrappedLabel(this, "lblUserId", QString());
    a->addWidget(lblUserId);
    edtUserId = cfPlaced<QLineEdit>(this, "edtUserId");
    edtUserId->setAttribute(Qt::WA_InputMethodEnabled, false);
    edtUserId->installEventFilter(this);
    a->addWidget(edtUserId);
    auto* reg = cfPlacedButton(this, "btSelectUser", QStringLiteral("登録"));
    // The button never takes the focus, so clicking it causes no FocusOut on edtUserId and the
    // padding done there does not run. btSelectUserClick pads the id itself for this reason.
    reg->setFocusPolicy(Qt::NoFocus);
    a->addWidget(reg);
    lay->addLayout(a);
    lblMaxUserId = cfWrappedLabel(this, "lblMaxUserId", QString());
    lblGradeMaxUserId = cfWrappedLabel(this, "lblGradeMaxUserId", QString());
    lay->addWidget(lblMaxUserId);
    lay->addWidget(lblGradeMaxUserId);

    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("B　在校生から検索して紐付ける")));
    auto* b = new QHBoxLayout;
    b->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("検索文字")));
    edtWord = cfPlaced<QLineEdit>(this, "edtWord");
    b->addWidget(edtWord, 1);
    auto* search = cfPlacedButton(this, "btSearch", QStringLiteral("検索"));
    b->addWidget(search);
    lay->addLayout(b);
    lay->addWidget(cfWrappedLabel(
        this, nullptr,
        QStringLiteral("背景が 　　　 は既に紐付け済みの利用者なので一般的に選択することはできません。")));
    // Column 8 is hidden and carries the placed flag as "1" or "0". The column order must match
    // the cells list in btSearchClick.
    sgData = new QTableWidget(1, 9, this);
    sgData->setObjectName(QStringLiteral("sgData"));
    sgData->setHorizontalHeaderLabels({QStringLiteral("利用者番号"), QStringLiteral("利用者名"),
                                       QStringLiteral("利用者ヨミ"), QStringLiteral("学年"), QStringLiteral("組"),
                                       QStringLiteral("番号"), QStringLiteral("性別"), QStringLiteral("利用者区分"),
                                       QStringLiteral("進級フラグ")});
    // Eight widths for the eight visible columns; the loop below must stay within this array.
    const int widths[] = {90, 140, 140, 70, 40, 50, 40, 80};
    for (int c = 0; c < 8; ++c) sgData->setColumnWidth(c, widths[c]);
    sgData->setColumnHidden(8, true);
    sgData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgData->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgData->setSelectionMode(QAbstractItemView::SingleSelection);
    sgData->verticalHeader()->hide();
    lay->addWidget(sgData, 1);
    auto* back = cfPlacedButton(this, "btCancel", QStringLiteral("戻る"));
    lay->addWidget(back, 0, Qt::AlignRight);

    connect(reg, &QPushButton::clicked, this, [this] { btSelectUserClick(); });
    connect(search, &QPushButton::clicked, this, [this] { btSearchClick(); });
    connect(sgData, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { sgDataDblClick(r); });
    connect(back, &QPushButton::clicked, this, [this] {
        // Resets the answer so that going back does not leave a user from an earlier choice in
        // mInfo.
        mInfo = TUserInfo{};
        reject();
    });
}

void TfSinkyu_SelectUser::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // Enter starts the search only while the search field has the keyboard; elsewhere it keeps the
    // meaning the base form gives it.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && cfKeyReceiver() == edtWord) {
        key = 0;
        btSearchClick();
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

// FormShow does not touch the search field, so a word set before the dialog is shown is still
// there when it appears.
void TfSinkyu_SelectUser::ppSetItem(const QString& word) { edtWord->setText(word); }

void TfSinkyu_SelectUser::FormShow() {
    // Read first, because the field limit, the padding and both maximum ids below depend on it.
    mLength = cfUserIdLength();
    edtUserId->clear();
    // Comes before the id is set, as QLineEdit cuts text to its maximum length. The lower bound of
    // 1 keeps the field usable if the configured length is 0.
    edtUserId->setMaxLength(qMax(1, mLength));
    lblUserId->setText(QStringLiteral("利用者番号(") + QString::number(mLength) + QStringLiteral("桁)"));
    lblMaxUserId->setText(QStringLiteral("学校の最大利用者番号　") + fGetMaxUserId(QString(), mLength));
    // An empty grade id would ask for the maximum of the whole school, as the line above does on
    // purpose, so without a grade the value is left blank.
    lblGradeMaxUserId->setText(QStringLiteral("学年の最大利用者番号　") +
                               (mGradeId.isEmpty() ? QString() : fGetMaxUserId(mGradeId, mLength)));
    edtUserId->setText(sinkyuDlgPad(mUserId, mLength));
    edtUserName->setText(mUserName);
    // Builds the grade, class and number label from the parts that are filled: "3", "1" and "12"
    // give （3年1組12番）. A suffix already in the name is not doubled, so "3年" gives the same text,
    // and with no parts the brackets are left out too.
    QString nkb;
    if (!mGradeName.isEmpty())
        nkb += mGradeName + (mGradeName.endsWith(QStringLiteral("年")) ? QString() : QStringLiteral("年"));
    if (!mClassName.isEmpty())
        nkb += mClassName + (mClassName.endsWith(QStringLiteral("組")) ? QString() : QStringLiteral("組"));
    if (!mAttendNo.isEmpty()) nkb += mAttendNo + QStringLiteral("番");
    lblNenKumiBan->setText(nkb.isEmpty() ? QString() : QStringLiteral("（") + nkb + QStringLiteral("）"));
}

bool TfSinkyu_SelectUser::eventFilter(QObject* o, QEvent* e) {
    if (o == edtUserId) {
        if (sinkyuDlgDigitKeyOnly(e)) return true;
        // Pads when the field is left, then still passes the event on, because the line edit needs
        // FocusOut for its own cursor and selection handling.
        if (e->type() == QEvent::FocusOut) padId();
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfSinkyu_SelectUser::padId() { edtUserId->setText(sinkyuDlgPad(edtUserId->text(), mLength)); }

void TfSinkyu_SelectUser::btSelectUserClick() {
    padId();
    const QString id = edtUserId->text();
    if (id.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(),
                 QStringLiteral("利用者番号"));
        return;
    }
    // Registering as a transfer pupil needs an unused id; an id in use belongs to a present user
    // and would have to be linked through the search instead.
    if (cfSinkyuIdInUse(id)) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00099"), mtInformation, mbOK, QString());
        return;
    }
    // Only the answer is recorded here. TennyuFlg tells the caller that the id is a new one and
    // not a user found by the search.
    mInfo.UserId = id;
    mInfo.TennyuFlg = true;
    mInfo.SinkyuFlg = false;
    accept();
}

void TfSinkyu_SelectUser::btSearchClick() {
    // An empty word runs no search and leaves the previous result in place.
    if (edtWord->text().isEmpty()) return;
    // mRows and the grid rows share their index, and sgDataDblClick relies on that. Sorting the
    // grid without reordering mRows would link the wrong user.
    mRows = fGetUserData(edtWord->text(), mArrSinkyuUser, QDate::currentDate());
    // Without a hit one blank row remains, so the grid never shrinks to its header. That row has
    // no entry in mRows.
    sgData->setRowCount(qMax(1, int(mRows.size())));
    sgData->clearContents();
    for (int r = 0; r < mRows.size(); ++r) {
        const TSinkyuCandidate& c = mRows.at(r);
        const QStringList cells = {c.id,        c.userName,  c.userNameYomi,
                                   c.gradeName, c.className, c.attendNo,
                                   c.sex,       c.kindName,  c.placed ? QStringLiteral("1") : QStringLiteral("0")};
        for (int k = 0; k < cells.size(); ++k) {
            auto* it = new QTableWidgetItem(cells.at(k));
            // The tint is the one the note above the grid speaks of: such users are already placed
            // for the new year. They are marked, not locked.
            if (c.placed) it->setBackground(QColor(255, 192, 192));
            it->setTextAlignment((k == 4 || k == 5 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            sgData->setItem(r, k, it);
        }
    }
    sgData->setFocus();
}

void TfSinkyu_SelectUser::sgDataDblClick(int row) {
    // Filters out the blank row shown when nothing was found, which can be double-clicked but
    // stands for no user.
    if (row < 0 || row >= mRows.size()) return;
    mInfo.UserId = mRows.at(row).id;
    mInfo.TennyuFlg = false;
    // A user already placed can still be picked; the flag passes this on so that the caller can
    // tell the two cases apart.
    mInfo.SinkyuFlg = mRows.at(row).placed;
    accept();
}

// ---- 転入生登録 ----

TfSinkyu_AddTennyu::TfSinkyu_AddTennyu(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSinkyu_AddTennyu"));
    setWindowTitle(QStringLiteral("転入生登録"));
    auto* lay = new QGridLayout(this);
    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("転入生登録")), 0, 0, 1, 2);
    lblUserId = cfWrappedLabel(this, "lblUserId", QString());
    lay->addWidget(lblUserId, 1, 0);
    edtUserId = cfPlaced<QLineEdit>(this, "edtUserId");
    edtUserId->setAttribute(Qt::WA_InputMethodEnabled, false);
    edtUserId->installEventFilter(this);
    lay->addWidget(edtUserId, 1, 1);
    lblMaxUserId = cfWrappedLabel(this, "lblMaxUserId", QString());
    lblGradeMaxUserId = cfWrappedLabel(this, "lblGradeMaxUserId", QString());
    lay->addWidget(lblMaxUserId, 2, 0, 1, 2);
    lay->addWidget(lblGradeMaxUserId, 3, 0, 1, 2);
    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("利用者グループ")), 4, 0);
    cboKindUser = cfPlaced<QComboBox>(this, "cboKindUser");
    lay->addWidget(cboKindUser, 4, 1);
    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("利用者名(20文字以下)")), 5, 0);
    edtUserNm = cfPlaced<QLineEdit>(this, "edtUserNm");
    edtUserNm->setMaxLength(20);
    lay->addWidget(edtUserNm, 5, 1);
    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("利用者名ヨミ(20文字以下)")), 6, 0);
    edtUserNmYomi = cfPlaced<QLineEdit>(this, "edtUserNmYomi");
    edtUserNmYomi->setMaxLength(20);
    lay->addWidget(edtUserNmYomi, 6, 1);
    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("性別")), 7, 0);
    cboSex = cfPlaced<QComboBox>(this, "cboSex");
    // The order is part of the data: btTorokuClick stores the index as Sex, so 0 is 未指定, 1 is 男
    // and 2 is 女. Inserting or moving an entry would change the stored meaning.
    cboSex->addItems({QStringLiteral("未指定"), QStringLiteral("男"), QStringLiteral("女")});
    lay->addWidget(cboSex, 7, 1);
    auto* reg = cfPlacedButton(this, "btAddTennyu", QStringLiteral("登録"));
    // Keeps the focus in the field being edited, so a click here does not fire the FocusOut
    // padding of edtUserId.
    reg->setFocusPolicy(Qt::NoFocus);
    auto* back = cfPlacedButton(this, "btMochiagari", QStringLiteral("戻る"));
    lay->addWidget(reg, 8, 0);
    lay->addWidget(back, 8, 1);
    connect(reg, &QPushButton::clicked, this, [this] { btTorokuClick(); });
    connect(back, &QPushButton::clicked, this, [this] {
        mrecTennyuInfo = TTennyuInfo{};
        reject();
    });
    connect(edtUserNm, &QLineEdit::textChanged, this, [this](const QString& t) {
        // An emptied name takes its reading with it, so the reading of a former name is not
        // registered with the next one.
        if (t.isEmpty()) edtUserNmYomi->clear();
    });
}

void TfSinkyu_AddTennyu::FormShow() {
    mLength = cfUserIdLength();
    lblUserId->setText(QStringLiteral("利用者番号(") + QString::number(mLength) + QStringLiteral("桁)"));
    edtUserId->setMaxLength(qMax(1, mLength));
    lblMaxUserId->setText(QStringLiteral("学校の最大利用者番号　") + fGetMaxUserId(QString(), mLength));
    lblGradeMaxUserId->setText(QStringLiteral("学年の最大利用者番号　") + fGetMaxUserId(mstrGrade, mLength));
    // The first entry is blank with an empty id, so the group can be left open and KindUser1 is
    // then empty.
    cpFillUserCombo(cboKindUser, QStringLiteral("m_kind_user1"), QStringLiteral("kind_name"), {{QString(), QString()}});
    cboKindUser->setCurrentIndex(0);
    cboSex->setCurrentIndex(0);
}

bool TfSinkyu_AddTennyu::eventFilter(QObject* o, QEvent* e) {
    if (o == edtUserId) {
        if (sinkyuDlgDigitKeyOnly(e)) return true;
        if (e->type() == QEvent::FocusOut) padId();
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfSinkyu_AddTennyu::padId() {
    // Called when the id field loses the focus; an untouched field stays empty.
    if (!edtUserId->text().isEmpty()) edtUserId->setText(sinkyuDlgPad(edtUserId->text(), mLength));
}

void TfSinkyu_AddTennyu::btTorokuClick() {
    const QString id = edtUserId->text();
    // The id must have exactly the configured length, which turns down an empty field as well.
    if (id.size() != mLength) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(),
                 QStringLiteral("利用者番号"));
        return;
    }
    // Two sources are checked: cfSinkyuIdInUse and the ids in mlstUserId. The list is only read
    // here, so it must be filled before the button is pressed for a repeated id to be noticed.
    if (cfSinkyuIdInUse(id) || mlstUserId.contains(id)) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00099"), mtInformation, mbOK, QString());
        return;
    }
    mrecTennyuInfo.UserId = id;
    mrecTennyuInfo.KindUser1 = cboKindUser->currentData().toString();
    mrecTennyuInfo.KindUser1Nm = cboKindUser->currentText().trimmed();
    // Name and reading are taken as typed and may be empty at this point; no check is made on them
    // here.
    mrecTennyuInfo.UserNm = edtUserNm->text();
    mrecTennyuInfo.UserNmYomi = edtUserNmYomi->text();
    // A combo without a selection reports -1, which is stored as 0, 未指定.
    mrecTennyuInfo.Sex = qMax(0, cboSex->currentIndex());
    accept();
}

// ---- 新1年生事前登録の処理 ----

namespace {
// Number of tab buttons created; with more classes than this the scroll bar moves the window of
// visible ones.
constexpr int kNewStdTabs = 8;
}

TfSinkyu_NewStd::TfSinkyu_NewStd(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSinkyu_NewStd"));
    setWindowTitle(QStringLiteral("新1年生事前登録の処理"));
    resize(900, 560);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("・事前に登録された新一年生の名簿データがあります。")));
    lay->addWidget(cfWrappedLabel(
        this, nullptr, QStringLiteral("・このデータを登録する場合は、[新1年生を本登録する]ボタンを押してください。")));
    lay->addWidget(cfWrappedLabel(
        this, nullptr,
        QStringLiteral("・このデータを破棄する場合は、[一括削除]ボタンを押して、新1年生を新規登録してください。")));
    lay->addWidget(cfWrappedLabel(this, nullptr, QStringLiteral("新１年生事前登録リスト")));
    auto* tabRow = new QHBoxLayout;
    for (int i = 0; i < kNewStdTabs; ++i) {
        auto* t = cfPlacedButton(this, "", QString());
        t->setObjectName(QStringLiteral("pnlClass%1").arg(i + 1));
        t->setFixedSize(100, 26);
        t->setCheckable(true);
        // The scroll bar counts from 1 and the entries from 0: with the bar at 3, the first button
        // (i = 0) opens entry 2, the third class. The bar is created further down, which is fine
        // because the lambda reads it only on a click.
        connect(t, &QPushButton::clicked, this, [this, i] { selectEntry(scrNewStd->value() + i - 1); });
        tabs << t;
        tabRow->addWidget(t);
    }
    tabRow->addStretch(1);
    lay->addLayout(tabRow);
    scrNewStd = new QScrollBar(Qt::Horizontal, this);
    scrNewStd->setObjectName(QStringLiteral("scrNewStd"));
    lay->addWidget(scrNewStd);
    // Scrolling moves the tabs alone; the selected class and the list of pupils stay as they are.
    connect(scrNewStd, &QScrollBar::valueChanged, this, [this] { placeTabs(); });
    dbgNewStd = new QTableWidget(0, 7, this);
    dbgNewStd->setObjectName(QStringLiteral("dbgNewStd"));
    dbgNewStd->setHorizontalHeaderLabels({QStringLiteral("状態"), QStringLiteral("利用者番号"),
                                          QStringLiteral("出席番号"), QStringLiteral("性別"), QStringLiteral("名前"),
                                          QStringLiteral("ヨミ"), QStringLiteral("利用者グループ")});
    dbgNewStd->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgNewStd->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A view does not take ownership of its delegate, so the table is given as parent to have it
    // deleted along with the table.
    dbgNewStd->setItemDelegate(new TGridStripeDelegate(dbgNewStd));
    dbgNewStd->verticalHeader()->hide();
    lay->addWidget(dbgNewStd, 1);
    auto* bt = new QHBoxLayout;
    auto* entry = cfPlacedButton(this, "btNewStdEntry", QStringLiteral("新1年生を本登録する"));
    auto* del = cfPlacedButton(this, "btAllDelete", QStringLiteral("一括削除"));
    bt->addWidget(entry);
    bt->addWidget(del);
    lay->addLayout(bt);
    connect(entry, &QPushButton::clicked, this, [this] {
        if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00133"), mtConfirmation, mbYesNo,
                     QStringLiteral("mbNo")) != mrYes)
            return;
        // 1 asks the caller for the final registration and 2, set below, for deleting the whole
        // list. Neither happens in this dialog, and any answer but yes leaves it open.
        pProc = 1;
        accept();
    });
    connect(del, &QPushButton::clicked, this, [this] {
        if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00151"), mtConfirmation, mbYesNo,
                     QStringLiteral("mbNo")) != mrYes)
            return;
        pProc = 2;
        accept();
    });
}

void TfSinkyu_NewStd::FormShow() {
    parrClass = cfPreRegisteredClasses(QDate::currentDate());
    const int n = parrClass.size();
    // Signals are held back while range and value change, otherwise placeTabs would run with the
    // selection of an earlier showing. selectEntry(0) below draws the tabs once everything is set.
    scrNewStd->blockSignals(true);
    // The maximum lets the last class end up on the last button: with 10 classes it is 10 - 7 = 3,
    // and at 3 the eight buttons show entries 2 to 9. Up to 8 classes the range is 1 to 1 and the
    // bar is hidden.
    scrNewStd->setRange(1, n <= kNewStdTabs ? 1 : n - (kNewStdTabs - 1));
    scrNewStd->setValue(1);
    scrNewStd->blockSignals(false);
    scrNewStd->setVisible(scrNewStd->maximum() > 1);
    selectEntry(0);
}

void TfSinkyu_NewStd::placeTabs() {
    for (int i = 0; i < kNewStdTabs; ++i) {
        // The inverse of the click handler's formula; both have to change together.
        const int e = scrNewStd->value() - 1 + i;
        QPushButton* t = tabs.at(i);
        t->setVisible(e < parrClass.size());
        if (e < parrClass.size()) t->setText(parrClass.at(e).name);
        // Set explicitly because a checkable button toggles itself on a click: clicking the
        // selected tab again would otherwise leave it unchecked.
        t->setChecked(e == mSelected);
        t->setStyleSheet(e == mSelected
                             ? QStringLiteral("background: rgb(90,204,181); color: white; font-weight: bold;")
                             : QStringLiteral("background: rgb(220,250,244); color: rgb(127,127,127);"));
    }
}

void TfSinkyu_NewStd::selectEntry(int entry) {
    // Guards against a library without pre-registered classes, where even entry 0 does not exist.
    if (entry < 0 || entry >= parrClass.size()) return;
    // Has to be set before placeTabs, which highlights the tab by comparing with mSelected.
    mSelected = entry;
    placeTabs();
    // The pupils are fetched again on each selection, so the grid shows their present state and
    // nothing is cached per class.
    const auto users = cfPreRegisteredUsers(parrClass.at(entry).id, QDate::currentDate());
    dbgNewStd->setRowCount(users.size());
    for (int r = 0; r < users.size(); ++r) {
        const TPreRegistered& u = users.at(r);
        const QStringList cells = {u.validName, u.userId, u.attendNo, u.sex, u.userName, u.userNameYomi, u.kindName};
        for (int c = 0; c < cells.size(); ++c) dbgNewStd->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
}

// ---- 卒業生・転出生へ貸出している本の処理 ----

TfSinkyu_Tensyutu::TfSinkyu_Tensyutu(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSinkyu_Tensyutu"));
    setWindowTitle(QStringLiteral("卒業生・転出生へ貸出している本の処理"));
    resize(900, 600);
    auto* lay = new QVBoxLayout(this);
    lblGuide = cfWrappedLabel(this, "lblGuide", QString());
    lay->addWidget(lblGuide);
    pnlChoice = cfPlaced<QWidget>(this, "pnlChoice");
    auto* cl = new QVBoxLayout(pnlChoice);
    rbtUnknown = cfPlacedRadio(pnlChoice, "rbtUnknown", QStringLiteral("不明にする"));
    rbtLost = cfPlacedRadio(pnlChoice, "rbtLost", QStringLiteral("紛失にする"));
    rbtReturn = cfPlacedRadio(pnlChoice, "rbtReturn", QStringLiteral("強制返却"));
    cl->addWidget(rbtUnknown);
    cl->addWidget(
        cfWrappedLabel(pnlChoice, nullptr,
                       QStringLiteral("・不明にする：通常はこちらを選択してください。\n"
                                      "未返却の本を不明本にして貸し出し不可にします。不明本とは所在が不明な本です。")));
    cl->addWidget(rbtLost);
    cl->addWidget(cfWrappedLabel(pnlChoice, nullptr,
                                 QStringLiteral("・紛失にする：未返却の本を貸出者が紛失した本にして貸出不可にします。"
                                                "不明と違い誰が無くしたかという記録が残ります。")));
    cl->addWidget(rbtReturn);
    cl->addWidget(
        cfWrappedLabel(pnlChoice, nullptr,
                       QStringLiteral("・強制返却：その本の実態にかかわらず未返却の本が全て返却されたことにします。")));
    lay->addWidget(pnlChoice);
    // Builds one titled grid inside a panel, used for both loans and holds. The two differ only in
    // heading and in the title of the date column, and FormShow fills the five columns in this
    // order.
    auto grid = [this](QWidget* panel, const char* name, const QString& heading, const QString& dateTitle) {
        auto* pl = new QVBoxLayout(panel);
        pl->addWidget(cfWrappedLabel(panel, nullptr, heading));
        auto* g = cfPlaced<QTableWidget>(panel, name);
        g->setColumnCount(5);
        g->setHorizontalHeaderLabels({dateTitle, QStringLiteral("利用者番号"), QStringLiteral("利用者名"),
                                      QStringLiteral("蔵書番号"), QStringLiteral("蔵書名")});
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setItemDelegate(new TGridStripeDelegate(g));
        g->verticalHeader()->hide();
        pl->addWidget(g);
        return g;
    };
    pnlRental = cfPlaced<QWidget>(this, "pnlRental");
    dgRental = grid(pnlRental, "dgRental", QStringLiteral("貸出中リスト"), QStringLiteral("貸出日"));
    btRentalList = cfPlacedButton(pnlRental, "btRentalList", QStringLiteral("印刷"));
    pnlRental->layout()->addWidget(
        cfWrappedLabel(pnlRental, nullptr, QStringLiteral("[印刷]ボタンを押すと貸出中リストを印刷できます。")));
    pnlRental->layout()->addWidget(btRentalList);
    lay->addWidget(pnlRental, 1);
    pnlTorioki = cfPlaced<QWidget>(this, "pnlTorioki");
    dgTorioki = grid(pnlTorioki, "dgTorioki", QStringLiteral("予約取置中リスト"), QStringLiteral("予約日"));
    lay->addWidget(pnlTorioki, 1);
    auto* bt = new QHBoxLayout;
    btTensyutu = cfPlacedButton(this, "btTensyutu", QStringLiteral("処理実行"));
    auto* cancel = cfPlacedButton(this, "btCancel", QStringLiteral("キャンセル"));
    bt->addWidget(btTensyutu);
    bt->addWidget(cancel);
    lay->addLayout(bt);
    for (QRadioButton* r : {rbtUnknown, rbtLost, rbtReturn})
        connect(r, &QRadioButton::clicked, this, [this] { btTensyutu->setEnabled(true); });
    connect(btTensyutu, &QPushButton::clicked, this, [this] {
        // The codes are 1 for 不明, 0 for 紛失 and 2 for 強制返却, with -1 when there is nothing to choose
        // because only holds are listed. Visibility is read before accept(), since a closed dialog
        // reports its child panels as invisible and the result would turn into -1.
        pCheckNo = !pnlChoice->isVisible()   ? -1
                   : rbtUnknown->isChecked() ? 1
                   : rbtLost->isChecked()    ? 0
                   : rbtReturn->isChecked()  ? 2
                                             : -1;
        pCancel = false;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        pCancel = true;
        reject();
    });
    connect(btRentalList, &QPushButton::clicked, this, [this] { btRentalListClick(); });
}

void TfSinkyu_Tensyutu::FormShow() {
    const QDate today = QDate::currentDate();
    // Loans and holds are read for the same puser_id and the same day, so that must be set before
    // showing. Both are only displayed here.
    const auto loans = cfLeaverLoans(puser_id, today);
    const auto holds = cfLeaverHolds(puser_id, today);
    dgRental->setRowCount(loans.size());
    for (int r = 0; r < loans.size(); ++r) {
        const TLeaverLoan& l = loans.at(r);
        const QStringList cells = {l.rentalDate.toString(QStringLiteral("yyyy/MM/dd")), l.userId, l.userName, l.accn,
                                   l.title.left(255)};
        for (int c = 0; c < cells.size(); ++c) dgRental->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    dgTorioki->setRowCount(holds.size());
    for (int r = 0; r < holds.size(); ++r) {
        const TLeaverHold& h = holds.at(r);
        const QStringList cells = {h.reserveDate.toString(QStringLiteral("yyyy/MM/dd")), h.userId, h.userName, h.accn,
                                   h.title.left(255)};
        for (int c = 0; c < cells.size(); ++c) dgTorioki->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    const bool withLoans = !loans.isEmpty();
    pnlRental->setVisible(withLoans);
    pnlTorioki->setVisible(!holds.isEmpty());
    // The choice concerns lent books, so it appears only together with the loan list. Holds alone
    // just call for putting the books back on the shelf.
    pnlChoice->setVisible(withLoans);
    lblGuide->setText(
        withLoans ? QStringLiteral("卒業生・転出生に貸出中の本があります。貸出中の本の処理方法を選択してください。")
                  : QStringLiteral("卒業生・転出生に以下の本を取置中です。本を棚に戻してください。"));
    // With loans, 不明にする is preselected, matching the advice in its explanation, and the other two
    // buttons of the panel are released by it.
    rbtUnknown->setChecked(withLoans);
    btTensyutu->setEnabled(true);
    // Counts as cancelled until the execute button says otherwise, so closing the dialog another
    // way does not start the processing.
    pCancel = true;
}

void TfSinkyu_Tensyutu::btRentalListClick() {
    if (!QDir(cfGetXlsPath()).exists()) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00012"), mtError, mbOK, QStringLiteral("OK"));
        return;
    }
    // Folder and file name are joined without adding a separator, so one of the two has to bring
    // it.
    const QString templ = cfGetXlsPath() + QString::fromUtf8(kLeaverLoanTemplate);
    if (!QFileInfo::exists(templ)) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00013"), mtError, mbOK, QStringLiteral("OK"));
        return;
    }
    bool ok = false;
    int perSheet =
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("SheetMaxPage"), QStringLiteral("10"), 1).toInt(&ok);
    // A setting that is not a number falls back to 10, the same value used as the default for the
    // setting.
    if (!ok) perSheet = 10;
    const QDate today = QDate::currentDate();
    // The rows to print come from a query of their own and not from the grid, so they may be empty
    // although the grid shows loans; the button is then disabled.
    const auto rows = cfLeaverLoanPrintRows(today);
    if (rows.isEmpty()) {
        btRentalList->setEnabled(false);
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QString());
        return;
    }
    // From here on the report is open under this id, and both the cancelled and the finished path
    // below must release it.
    const int id = cfOpenLeaverLoanReport(this, templ);
    bool done = false;
    {
        // Lives in its own block so that the wait window is closed before the cancel handling or
        // the preview begins.
        TSinkyuProgress wait(this, QStringLiteral("印刷準備中"), true);
        done = cpFillLeaverLoanList(id, rows, today, perSheet, [&wait](int n, int total) {
            // The exception is caught inside the callback and turned into false, which is how
            // cpFillLeaverLoanList learns of a cancel; it does not have to unwind through the
            // filling code.
            try {
                wait.count(n, total, QStringLiteral("印刷準備中"));
            } catch (const TSinkyuCancelled&) {
                return false;
            }
            return true;
        });
    }
    if (!done) {
        // A report that was not completely filled is dropped without a preview: first its output
        // is cancelled, then the id is released.
        XlsReportOutCancel(id);
        XlsReportRelease(id);
        return;
    }
    XlsReportOptionPutViewCaption(id, QStringLiteral("卒業生・転出生へ貸出中の蔵書一覧"));
    XlsReportOutPreView(id, precWindowVar.WindowL, precWindowVar.WindowT, precWindowVar.WindowW, precWindowVar.WindowH);
    XlsReportRelease(id);
}

}  // namespace bokla
