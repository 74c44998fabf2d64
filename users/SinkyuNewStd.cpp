/*
 * Runs the wizard page on which the new first-years' roster is read, checked, corrected and
 * imported as users. Reading or loading fills mRoster, pCheck judges it into mCheck, and pRefresh
 * draws both, so a change to rows, column assignment or options has to be followed by those two
 * calls in that order. Overwriting existing user numbers takes effect only after a given number
 * has been typed back; while that is pending, guard holds back the page's buttons. pStore and
 * pShowing save and restore the list, and the import stores it first and reloads it afterwards.
 */
#include "users/SinkyuNewStd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "users/RosterView.h"
#include "users/SinkyuData.h"
#include "users/SinkyuDialogs.h"
#include "users/SinkyuFileIn.h"
#include "users/UserData.h"

namespace bokla {

namespace {

// Columns 0 and 1 hold the row number and the strike-out cell, so field index f sits in column f +
// 2: field index 3, for instance, in column 5.
constexpr int kNewStdData = 2;  // grid column of field 1
constexpr int kNewStdBoxes = 6;

}  // namespace

TSinkyuNewStdPage::TSinkyuNewStdPage(QWidget* form) : QWidget(form), mForm(form) {
    setObjectName(QStringLiteral("pnlSinkyu4"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(
        new QLabel(QStringLiteral("[名簿ファイル読込]ボタンを押して、新１年生の名簿ファイルを取り込んでください。"
                                  "（名簿ファイルの作成方法は[ヘルプ]ボタンを押しマニュアルを確認してください。）"),
                   this));
    lay->addWidget(
        new QLabel(QStringLiteral("取込まれた内容を確認し、[利用者一括取込]ボタンを押してください。"), this));
    auto* top = new QHBoxLayout;
    auto* enc = new QGroupBox(this);
    auto* el = new QVBoxLayout(enc);
    cpMakeRosterCharsets(enc, &rbtNewStdSjis, "rbtNewStdSjis", &rbtNewStdUTF8, "rbtNewStdUTF8", QStringLiteral("読込"),
                         QStringLiteral("新１年生リスト"));
    el->addWidget(rbtNewStdSjis);
    el->addWidget(rbtNewStdUTF8);
    top->addWidget(enc);
    auto* grp = new QHBoxLayout;
    grp->addWidget(new QLabel(QStringLiteral("利用者グループ"), this));
    cboNewStdKindUser = cfPlaced<QComboBox>(this, "cboNewStdKindUser");
    grp->addWidget(cboNewStdKindUser);
    top->addLayout(grp);
    auto* special = new QGroupBox(QStringLiteral("特別な設定"), this);
    auto* sl = new QGridLayout(special);
    sl->addWidget(
        new QLabel(QStringLiteral("サポート対応で使用する特別な設定です。通常は使用しないでください。"), special), 0, 0,
        1, 3);
    chkNewStdChkDgtCut = cfPlaced<QCheckBox>(special, "chkNewStdChkDgtCut",
                                             QStringLiteral("利用者番号の末尾をチェックデジットとする。"));
    sl->addWidget(chkNewStdChkDgtCut, 1, 0, 1, 3);
    chkNewStdUserIdOverwrite =
        cfPlaced<QCheckBox>(special, "chkNewStdUserIdOverwrite", QStringLiteral("利用者番号の重複は上書きをする。"));
    sl->addWidget(chkNewStdUserIdOverwrite, 2, 0);
    lblNewStdKakuninKey = cfPlacedLabel(special, "lblNewStdKakuninKey", QStringLiteral("確認番号"));
    edtNewStdKakuninKey = cfPlaced<QLineEdit>(special, "edtNewStdKakuninKey");
    edtNewStdKakuninKey->setMaxLength(4);
    edtNewStdKakuninKey->setAttribute(Qt::WA_InputMethodEnabled, false);
    // The filter catches Enter and loss of focus, the two ways in which an entry is finished.
    edtNewStdKakuninKey->installEventFilter(this);
    // Hidden and not in the layout: it holds the expected number as text for the comparison in
    // edtNewStdKakuninKeyExit.
    lblNewStdKakuninKeyCheck = cfPlaced<QLabel>(special, "lblNewStdKakuninKeyCheck");
    lblNewStdKakuninKeyCheck->hide();
    sl->addWidget(lblNewStdKakuninKey, 2, 1);
    sl->addWidget(edtNewStdKakuninKey, 2, 2);
    lblNewStdKakuninKey->hide();
    edtNewStdKakuninKey->hide();
    top->addWidget(special);
    lay->addLayout(top);

    auto* row = new QHBoxLayout;
    btNewStdRead = cfPlacedButton(this, "btNewStdRead", QStringLiteral("名簿ファイル読込"));
    row->addWidget(btNewStdRead);
    // Hidden, but it carries the path of the list: pStore saves it, and it is handed to the next
    // file choice.
    edtNewStdFile = cfPlaced<QLineEdit>(this, "edtNewStdFile");
    edtNewStdFile->hide();
    cpAddRosterCounters(row, this,
                        {{u"読込件数", &lblNewStdAllCount, "lblNewStdAllCount"},
                         {u"エラー件数", &lblNewStdErrorCount, "lblNewStdErrorCount"},
                         {u"削除件数", &lblNewStdDeleteCount, "lblNewStdDeleteCount"}});
    row->addStretch(1);
    btNewStdReRead = cfPlacedButton(this, "btNewStdReRead", QStringLiteral("再確認"));
    btNewStdClear = cfPlacedButton(this, "btNewStdClear", QStringLiteral("リストをクリア"));
    row->addWidget(btNewStdReRead);
    row->addWidget(btNewStdClear);
    lay->addLayout(row);
    cpAddRosterList(this, lay,
                    {cboNewStdItem, kNewStdBoxes, "cboNewStdItem%1", 130, 38 + 41, &stgNewStd, "stgNewStd",
                     kNewStdData + kRosterFields, &sbNewStdColumns, "sbNewStdColumns"},
                    [this](int box) { cboNewStdItemChange(box); });
    // These widths repeat the 38 + 41 and 130 given to cpAddRosterList above; change them
    // together.
    stgNewStd->setColumnWidth(0, 38);
    stgNewStd->setColumnWidth(1, 41);
    for (int c = kNewStdData; c < stgNewStd->columnCount(); ++c) stgNewStd->setColumnWidth(c, 130);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btNewStdExec = cfPlacedButton(this, "btNewStdExec", QStringLiteral("利用者一括取込"));
    bottom->addWidget(btNewStdExec);
    lay->addLayout(bottom);
    auto* foot =
        new QLabel(QStringLiteral("[<b style='color: blue;'>次へ</b>]ボタンを押すと、「進級完了」画面に進みます。"
                                  "[<b style='color: blue;'>前へ</b>]ボタンを押すと、「進級の確認」画面に戻ります。"),
                   this);
    foot->setTextFormat(Qt::RichText);
    lay->addWidget(foot);
    navRow = new QHBoxLayout;
    lay->addLayout(navRow);

    connect(btNewStdRead, &QPushButton::clicked, this, [this] {
        if (guard()) btNewStdReadClick();
    });
    connect(btNewStdReRead, &QPushButton::clicked, this, [this] {
        if (guard()) btNewStdReReadClick();
    });
    connect(btNewStdClear, &QPushButton::clicked, this, [this] {
        if (guard()) btNewStdClearClick();
    });
    connect(btNewStdExec, &QPushButton::clicked, this, [this] {
        if (guard()) btNewStdExecClick();
    });
    // Qt sends clicked only for the user's own action, not for setChecked, so pShowing and a
    // failed confirmation can set the box without asking for a number again. There is no guard
    // here, so that unticking remains a way out of a pending confirmation.
    connect(chkNewStdUserIdOverwrite, &QCheckBox::clicked, this, [this] { chkNewStdUserIdOverwriteClick(); });
    connect(chkNewStdChkDgtCut, &QCheckBox::clicked, this, [this] {
        if (!mRoster.records.isEmpty()) btNewStdReReadClick();
    });
    // Scrolling hides data columns from the left, while columns 0 and 1 stay. At value 3
    // leftColumn() is 5, so columns 2 to 4 are hidden and the first item box belongs to field
    // index 3.
    connect(sbNewStdColumns, &QScrollBar::valueChanged, this, [this] {
        for (int c = kNewStdData; c < stgNewStd->columnCount(); ++c) stgNewStd->setColumnHidden(c, c < leftColumn());
        pSetKindBoxes();
    });
    connect(stgNewStd, &QTableWidget::cellClicked, this, [this](int r, int c) {
        if (c == 1)
            stgNewStdFixedCellClick(r);
        else if (c >= kNewStdData)
            stgNewStdClick(r, c);
    });
}

void TSinkyuNewStdPage::pInitialize() {
    cpFillUserCombo(cboNewStdKindUser, QStringLiteral("m_kind_user1"), QStringLiteral("kind_name"), {});
    if (cboNewStdKindUser->count() > 0) cboNewStdKindUser->setCurrentIndex(0);
    // The boxes offer items up to riKindUser; btNewStdReadClick resets higher assignments to
    // match.
    for (QComboBox* c : cboNewStdItem) cpFillRosterItemBox(c, riKindUser);
}

int TSinkyuNewStdPage::leftColumn() const { return kNewStdData + sbNewStdColumns->value(); }

// The visible entry box is itself the pending state; there is no separate flag to keep in step.
bool TSinkyuNewStdPage::confirmationPending() const { return edtNewStdKakuninKey->isVisible(); }

void TSinkyuNewStdPage::focusOverwrite() { chkNewStdUserIdOverwrite->setFocus(); }

// While the confirmation number is asked, the page's buttons only move the focus to the box.
bool TSinkyuNewStdPage::guard() {
    if (!confirmationPending()) return true;
    focusOverwrite();
    return false;
}

TRosterOptions TSinkyuNewStdPage::options() const {
    TRosterOptions o;
    o.checkDigit = chkNewStdChkDgtCut->isChecked();
    // The tick alone is not enough: until the number is confirmed, rows are checked as if
    // overwriting were off.
    o.overwrite = chkNewStdUserIdOverwrite->isChecked() && !confirmationPending();
    o.annuus = true;
    return o;
}

void TSinkyuNewStdPage::pCheck() {
    // The masters are loaded afresh for each check, and the import later works with the same copy.
    // Callers run this inside cfUserStep, since it goes to the database.
    mMasters = cfLoadRosterMasters();
    mCheck = cfNewStdCheckAll(mRoster, mMasters, options());
}

void TSinkyuNewStdPage::pSetKindBoxes() {
    cpShowRosterItemBoxes(cboNewStdItem, kNewStdBoxes, leftColumn() - kNewStdData, mRoster.assign);
}

void TSinkyuNewStdPage::pRefresh() {
    const int n = mRoster.records.size();
    const bool have = n > 0;
    stgNewStd->setUpdatesEnabled(false);
    // An empty list still shows one blank row. rec is null in that case, so have must be tested
    // before rec is used.
    stgNewStd->setRowCount(qMax(1, n));
    for (int c = kNewStdData; c < stgNewStd->columnCount(); ++c) stgNewStd->setColumnHidden(c, c < leftColumn());
    const QColor window = palette().color(QPalette::Base);
    const QColor face = palette().color(QPalette::Button);
    for (int r = 0; r < stgNewStd->rowCount(); ++r) {
        const TRosterRecord* rec = have ? &mRoster.records.at(r) : nullptr;
        for (int c = 0; c < stgNewStd->columnCount(); ++c) {
            QTableWidgetItem* it = cfRosterGridItem(stgNewStd, r, c);
            QString text, status;
            QColor bg = window;
            Qt::Alignment align = Qt::AlignCenter;
            if (c == 0) {
                if (have) text = QString::number(r + 1);
                // A struck-out row is not marked as an error even if its check failed, in step
                // with the error count below.
                bg = have && !rec->deleted && mCheck.rowError.value(r) ? kRosterRowError : face;
            } else if (c == 1) {
                if (have) text = cfRosterDeleteCaption(rec->deleted);
                bg = Qt::white;
            } else if (have) {
                const int f = c - kNewStdData;
                text = QLatin1Char(' ') + rec->fields.value(f);
                // mCheck may cover fewer rows than the roster, for instance when a check broke
                // off; such cells are drawn with state 0.
                const QChar st = r < mCheck.cells.size() ? mCheck.cells[r][f].state : QLatin1Char('0');
                status = st;
                bg = cfRosterCellColour(st, rec->deleted, window);
                align = Qt::AlignLeft | Qt::AlignVCenter;
            }
            cpSetRosterCell(it, text, bg, align, status);
        }
    }
    stgNewStd->setUpdatesEnabled(true);
    pSetKindBoxes();
    // Struck-out rows do not count as errors. With 30 rows, 3 of them faulty and one of those
    // struck out, the labels show 30 read, 2 errors and 1 deleted.
    int errors = 0;
    for (int r = 0; r < n; ++r)
        if (!mRoster.records.at(r).deleted && mCheck.rowError.value(r)) ++errors;
    lblNewStdAllCount->setText(QString::number(n));
    lblNewStdErrorCount->setText(QString::number(errors));
    lblNewStdDeleteCount->setText(QString::number(have ? mRoster.deletedCount : 0));
}

void TSinkyuNewStdPage::pShowing() {
    // A confirmation left open on an earlier visit is dropped before the stored settings come in.
    chkNewStdUserIdOverwrite->setChecked(false);
    lblNewStdKakuninKey->hide();
    edtNewStdKakuninKey->hide();
    edtNewStdKakuninKey->clear();
    lblNewStdKakuninKeyCheck->clear();
    mLoading = true;
    const bool read = cfUserStep(mForm, [this] {
        TSinkyuSaved s;
        mRoster = TRoster{};
        // If nothing could be loaded, the roster stays empty and the charset, group and
        // check-digit boxes keep what they had.
        if (!pFileInLoad(3, s)) return;
        (s.charset == rcUtf8 ? rbtNewStdUTF8 : rbtNewStdSjis)->setChecked(true);
        edtNewStdFile->setText(s.fileName);
        // The group is stored as a position in the box, so it is applied only if the box still has
        // that many entries.
        if (s.kindIndex >= 0 && s.kindIndex < cboNewStdKindUser->count())
            cboNewStdKindUser->setCurrentIndex(s.kindIndex);
        chkNewStdChkDgtCut->setChecked(s.checkDigit);
        // No number is asked here: pStore saves overwrite as true only when options() already took
        // it as confirmed.
        chkNewStdUserIdOverwrite->setChecked(s.overwrite);
        mRoster = s.list.roster;
    });
    mLoading = false;
    mLoaded = read;
    // A stored path whose file is gone is cleared, but the rows loaded from storage stay.
    if (!edtNewStdFile->text().isEmpty() && !QFileInfo::exists(edtNewStdFile->text())) edtNewStdFile->clear();
    sbNewStdColumns->setValue(0);
    // Check results are not part of what pStore saves, so they are worked out again. This is a
    // step of its own and also runs after a failed load.
    cfUserStep(mForm, [this] { pCheck(); });
    pRefresh();
}

// Saves the list under state 3, the first-years' list, which pShowing and the import load again.
// Without a chosen group the index -1 is stored as 0.
bool TSinkyuNewStdPage::pStore(bool report) {
    TSinkyuSaved s;
    s.state = 3;
    s.fileName = edtNewStdFile->text();
    s.fileSelect = rkStandard;
    s.charset = rbtNewStdUTF8->isChecked() ? rcUtf8 : rcSjis;
    s.kindIndex = qMax(0, cboNewStdKindUser->currentIndex());
    s.checkDigit = chkNewStdChkDgtCut->isChecked();
    s.overwrite = options().overwrite;
    s.list.roster = mRoster;
    return cfSinkyuStoreList(mForm, s, report);
}

void TSinkyuNewStdPage::btNewStdReadClick() {
    const QString path =
        cfChooseRosterFile(mForm, "dlgNewStdOpen", QString::fromUtf16(cfRosterKindFile(rkStandard).title), rkStandard,
                           0, edtNewStdFile->text());
    if (path.isEmpty()) return;
    TSinkyuProgress wait(mForm, QStringLiteral("実行中"));
    edtNewStdFile->setText(path);
    // The old list is given up as soon as a file is chosen, so a failed read leaves the page
    // empty; cancelling the file choice above keeps it.
    mRoster = TRoster{};
    mCheck = TRosterCheck{};
    sbNewStdColumns->setValue(0);
    cfUserStep(mForm, [&] {
        TRoster read;
        if (!cfReadRosterReported(mForm, path, rkStandard, rbtNewStdUTF8->isChecked() ? rcUtf8 : rcSjis, {}, read,
                                  [&wait] { wait.end(); }))
            return;
        // The first-year list offers items up to the group only.
        for (int& a : read.assign)
            if (a > riKindUser) a = riNone;
        // Taken over only after a complete read. pSetSeimei comes before pCheck here and wherever
        // fields or assignments change, so the check sees the roster as pSetSeimei leaves it.
        mRoster = read;
        pSetSeimei(mRoster);
        pCheck();
    });
    pRefresh();
}

void TSinkyuNewStdPage::stgNewStdClick(int row, int col) {
    // A wheel turn over the grid sets this flag in eventFilter; the next cell click only clears it
    // and opens no prompt.
    if (pblnWheelMoveing) {
        pblnWheelMoveing = false;
        return;
    }
    if (guard() == false) return;
    if (mRoster.records.isEmpty() || row < 0 || row >= mRoster.records.size()) return;
    const int f = col - kNewStdData;
    if (f < 0 || f >= kRosterFields) return;
    const int item = mRoster.assign[f];
    const QString msg = cfRosterCellPrompt(item);
    const QString old = mRoster.records.at(row).fields.value(f);
    const QString v = cfSinkyuAskValue(mForm, msg, old);
    // An empty answer counts as no change, so a cell cannot be blanked this way. An unchanged
    // value skips the new check.
    if (v.isEmpty() || v == old) return;
    mRoster.records[row].fields[f] = v;
    pSetSeimei(mRoster);
    cfUserStep(mForm, [this] { pCheck(); });
    pRefresh();
}

void TSinkyuNewStdPage::stgNewStdFixedCellClick(int row) {
    // A click on the blank row of an empty list ends here.
    if (mRoster.records.isEmpty() || row < 0 || row >= mRoster.records.size()) return;
    cpToggleRosterRecord(mRoster, row);
    // the user-number rule compares with the live rows, so all are checked again
    cfUserStep(mForm, [this] { pCheck(); });
    pRefresh();
}

void TSinkyuNewStdPage::cboNewStdItemChange(int box) {
    // Without rows there is nothing to assign, so the box goes back to its first entry.
    if (mRoster.records.isEmpty()) {
        cboNewStdItem[box]->setCurrentIndex(0);
        return;
    }
    TSinkyuProgress wait(mForm, QStringLiteral("実行中"));
    // Each box belongs to a visible column, not to a fixed field. With the scroll bar at 4, box 2
    // gives 6 + 2 - 2 = 6, so field index 6 gets the new item. Boxes beyond the last field are
    // ignored.
    const int f = leftColumn() + box - kNewStdData;
    if (f < 0 || f >= kRosterFields) return;
    mRoster.assign[f] = cboNewStdItem[box]->currentData().toInt();
    pSetSeimei(mRoster);
    cfUserStep(mForm, [this] { pCheck(); });
    pRefresh();
}

void TSinkyuNewStdPage::btNewStdReReadClick() {
    if (mRoster.records.isEmpty()) return;
    TSinkyuProgress wait(mForm, QStringLiteral("実行中"));
    pReCheck();
}

// Kept apart from the button handler so that the import can run it under its own progress window.
// The view goes back to the first field.
void TSinkyuNewStdPage::pReCheck() {
    sbNewStdColumns->setValue(0);
    pSetSeimei(mRoster);
    cfUserStep(mForm, [this] { pCheck(); });
    pRefresh();
}

void TSinkyuNewStdPage::chkNewStdUserIdOverwriteClick() {
    // While stored settings are being loaded, the confirmation boxes are only put away and no
    // number is asked.
    if (mLoading) {
        lblNewStdKakuninKey->hide();
        edtNewStdKakuninKey->hide();
        edtNewStdKakuninKey->clear();
        return;
    }
    lblNewStdKakuninKeyCheck->clear();
    const bool on = chkNewStdUserIdOverwrite->isChecked();
    lblNewStdKakuninKey->setVisible(on);
    edtNewStdKakuninKey->setVisible(on);
    edtNewStdKakuninKey->clear();
    // Ticking starts the confirmation and leaves the rows unchecked for now; the new check follows
    // in edtNewStdKakuninKeyExit. Unticking needs no confirmation, so the rows are checked again
    // at once.
    if (on) {
        lblNewStdKakuninKeyCheck->setText(QString::number(cfAskOverwriteNumber(mForm)));
        edtNewStdKakuninKey->setFocus();
        return;
    }
    btNewStdReReadClick();
}

// Enter and loss of focus can both arrive for one entry. Once the box has been hidden, a later
// call returns here, so the answer is judged once.
void TSinkyuNewStdPage::edtNewStdKakuninKeyExit() {
    if (!edtNewStdKakuninKey->isVisible()) return;
    if (edtNewStdKakuninKey->text() != lblNewStdKakuninKeyCheck->text()) {
        // The box is hidden and the tick removed before the message opens, because the message
        // takes the focus and a visible box would bring the control back in here.
        lblNewStdKakuninKeyCheck->clear();
        lblNewStdKakuninKey->hide();
        edtNewStdKakuninKey->hide();
        edtNewStdKakuninKey->clear();
        chkNewStdUserIdOverwrite->setChecked(false);
        cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00047"), mtInformation, mbOK, QString());
    } else {
        lblNewStdKakuninKey->hide();
        edtNewStdKakuninKey->hide();
        chkNewStdUserIdOverwrite->setFocus();
    }
    // Needed for both outcomes, as the rows must be judged by the overwrite setting that now
    // holds. Without rows it returns at once.
    btNewStdReReadClick();
}

bool TSinkyuNewStdPage::eventFilter(QObject* o, QEvent* e) {
    if (cfRosterGridWheel(stgNewStd, o, e)) pblnWheelMoveing = true;
    if (o == edtNewStdKakuninKey) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                edtNewStdKakuninKeyExit();
                // Enter is consumed here so that it goes no further; the loss of focus below is
                // passed on because the line edit must handle it itself.
                return true;
            }
        } else if (e->type() == QEvent::FocusOut) {
            edtNewStdKakuninKeyExit();
        }
    }
    return QWidget::eventFilter(o, e);
}

void TSinkyuNewStdPage::btNewStdClearClick() {
    if (mRoster.records.isEmpty()) return;
    if (cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00180"), mtConfirmation, mbYesNo,
                 QStringLiteral("mbNo")) != mrYes)
        return;
    // The list in memory is emptied before the stored rows are deleted, so the page is cleared
    // even if the deletion fails.
    mRoster = TRoster{};
    mCheck = TRosterCheck{};
    cfUserStep(mForm, [] { cpSinkyuDeleteStoredRows(3); });
    edtNewStdFile->clear();
    pRefresh();
}

void TSinkyuNewStdPage::btNewStdExecClick() {
    if (mRoster.records.isEmpty()) return;
    TSinkyuProgress wait(mForm, QStringLiteral("取込中"), true);
    // The refusal test below relies on mCheck, so the rows are first checked against the current
    // masters and options.
    pReCheck();
    cfUserStep(mForm, [&] {
        const QString refusal = fExecuteCheck(mRoster, mCheck);
        if (!refusal.isEmpty()) {
            wait.end();
            cfMsgBox(mForm, QStringLiteral("I"), refusal, mtInformation, mbOK, QString());
            return;
        }
        // The list must be in storage before the import, because the page is refilled from there
        // afterwards. If storing fails, nothing is imported.
        if (!pStore(true)) return;
        TNewStdRun run;
        run.options = options();
        run.defaultKind = cboNewStdKindUser->currentData().toString();
        run.caption = mForm->windowTitle();
        run.sender = mForm;
        run.progress = [&wait](int n, int total) { wait.count(n, total, QStringLiteral("取込中")); };
        if (!cfSinkyuRunImport(mForm, wait, [&] {
                // The import works on a copy, so after a cancelled or failed run the page still
                // has its rows as they were.
                TRoster work = mRoster;
                fNewStdExecuteAll(work, mMasters, run);
            }))
            return;
        mLoading = true;
        TSinkyuSaved s;
        mRoster = TRoster{};
        // What is still stored as list 3 after the import becomes the page's list. If no rows are
        // left, the file path is cleared too.
        if (pFileInLoad(3, s)) mRoster = s.list.roster;
        mLoading = false;
        if (mRoster.records.isEmpty()) edtNewStdFile->clear();
        pCheck();
    });
    // Reached on each way out of the step above, so the grid and the counters match the roster
    // after a refusal or failure as well.
    pRefresh();
}

}  // namespace bokla
