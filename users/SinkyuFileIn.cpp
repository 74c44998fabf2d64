/*
 * Builds and runs the wizard page that reads a roster file, matches its rows to user ids, lets the
 * operator correct them and then carries out the placing. mList holds the rows and their matches,
 * and the grid is drawn from it. A handler that changes the list calls pCheck to renew mCheck and
 * mMasters, then pRefresh to redraw; a changed item assignment or a corrected identifying value is
 * matched again before the check. pInitialize has to come before pShowing, which picks combo
 * entries by saved index and needs the spreadsheet version. A copy of the list is stored under
 * state 1, so that it can be read back when the page is shown or after a run.
 */
#include "users/SinkyuFileIn.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "users/ExcelSheetSelect.h"
#include "users/RosterView.h"
#include "users/SinkyuDialogs.h"
#include "users/SinkyuSelect.h"
#include "users/UserData.h"
#include "users/UserReplUpData.h"

namespace bokla {

namespace {

constexpr int kFileInFixed = kSinkyuFirstDataColumn;  // row number, delete, state, user id
constexpr int kFileInBoxes = 6;
// The name column is the last one, so its index plus one is the column count. Field f of a record
// sits in column f + kFileInFixed, and the code below converts between the two in both directions.
constexpr int kFileInColumns = kSinkyuNameColumn + 1;

// A struck-out row is grey whatever its match state. States without a case here, ssFound among
// them, keep the plain window colour.
QColor fileInStateColour(int state, bool deleted, const QColor& window) {
    if (deleted) return QColor(Qt::lightGray);
    switch (state) {
    case ssPlaced:
        return QColor(0, 255, 255);
    case ssUnknown:
        return QColor(0, 0, 255);
    case ssSamePlaced:
        return QColor(255, 0, 255);
    case ssSameName:
        return QColor(0, 69, 255);
    case ssChosen:
        return QColor(225, 105, 65);
    case ssChosenPlaced:
        return QColor(235, 206, 135);
    case ssTransferIn:
        return QColor(144, 238, 144);
    default:
        return window;
    }
}

}  // namespace

// Removes the stored rows of one saved list within the library. This page keeps its list under
// state 1; other states are left alone.
void cpSinkyuDeleteStoredRows(int state) {
    auto q = cfWorkQuery(QStringLiteral("delete from promotion_filedata where lib_id = :lib and state = :st"));
    q->bind(QStringLiteral("st"), state);
    q->exec();
}

// Runs the import and turns its outcome into one message code: it starts as success and is
// replaced in a handler. The result is true just when the code was never replaced, so a cancel
// counts as not done, the same as a failure.
bool cfSinkyuRunImport(QWidget* form, TSinkyuProgress& wait, const std::function<void()>& run) {
    QString code = QStringLiteral("00050");
    try {
        run();
    } catch (const TSinkyuCancelled&) {
        // This handler has to stand before the one for std::exception, from which TSinkyuCancelled
        // derives; the other way round a cancel would be logged and reported as an error.
        code = QStringLiteral("00077");
    } catch (const std::exception& e) {
        cpSetSysErrLog(form, e);
        code = QStringLiteral("00049");
    }
    // The progress dialog is closed before the message box opens, on success, cancel and failure
    // alike.
    wait.end();
    cfMsgBox(form, QStringLiteral("I"), code, mtInformation, mbOK, QString());
    return code == QLatin1String("00050");
}

// Saves the list and reports failure as false instead of letting the exception out. The error is
// logged in either case; report decides whether the operator sees a box as well.
bool cfSinkyuStoreList(QWidget* form, const TSinkyuSaved& s, bool report) {
    try {
        pFileInSave(s);
        return true;
    } catch (const std::exception& e) {
        cpSetSysErrLog(form, e);
        if (report)
            cfMsgBox(form, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                     QString::fromUtf8(e.what()));
        return false;
    }
}

// Lays out the controls and connects them, but loads nothing: the combos are filled by pInitialize
// and the list arrives with pShowing or a file read.
TSinkyuFileInPage::TSinkyuFileInPage(QWidget* form) : QWidget(form), mForm(form) {
    setObjectName(QStringLiteral("pnlSinkyu2_1"));
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* guide = new QVBoxLayout;
    auto* guide0 =
        new QLabel(QStringLiteral("・[名簿ファイル読込]ボタンを押して、新しいクラスの名簿ファイルを取り込んでください。"
                                  "（名簿ファイルの作成方法は[ヘルプ]ボタンを押しマニュアルを確認してください。）"),
                   this);
    // The long lines wrap: unwrapped they made the wizard wider than the 1024-pixel desktop.
    guide0->setWordWrap(true);
    guide->addWidget(guide0);
    // Rich text folds a run of blanks, full-width ones too, into one: the swatches keep theirs.
    auto* legend1 = new QLabel(
        QStringLiteral(
            "・進級者リストの状態欄に<span style='white-space: pre; background: rgb(0,69,255); color: white;'>　同名有　</span> "
            "<span style='white-space: pre; background: rgb(0,0,255); color: white;'>　不一致　</span> "
            "が表示されたら、そこをクリックして表示される画面の説明に従って操作してください。"),
        this);
    auto* legend2 = new QLabel(
        QStringLiteral("・背景に <span style='white-space: pre; background: rgb(255,192,192);'>　　　　　</span>"
                       "色が表示されたら、データに誤りがあるか項目名が正しく選択されていません。ご確認ください。"),
        this);
    auto* legend3 = new QLabel(
        QStringLiteral("・背景に <span style='white-space: pre; background: rgb(255,0,0);'>　　　　　</span>"
                       "色が表示されたら、特殊なエラーなのでヘルプボタンを押してマニュアルを確認してください。"),
        this);
    for (QLabel* l : {legend1, legend2, legend3}) {
        l->setTextFormat(Qt::RichText);
        l->setWordWrap(true);
        guide->addWidget(l);
    }
    top->addLayout(guide, 1);

    auto* kinds = new QGroupBox(this);
    auto* kl = new QGridLayout(kinds);
    auto* group = new QButtonGroup(this);
    // Button i stands for roster kind i + 1, the relation kind() and pShowing rely on. The buttons
    // fill two columns: i = 3, kind 4, lands in row 1, column 1.
    for (int i = 0; i < 6; ++i) {
        rbtFileIn[i] = new QRadioButton(QString::fromUtf16(cfRosterKindFile(i + 1).radio), kinds);
        static const char* names[6] = {"rbtFileInText",   "rbtFileInEducom",       "rbtFileInDigital",
                                       "rbtFileInSuzuki", "rbtFileInSchoolOffice", "rbtFileInSystemD"};
        rbtFileIn[i]->setObjectName(QLatin1String(names[i]));
        group->addButton(rbtFileIn[i], i);
        kl->addWidget(rbtFileIn[i], i / 2, i % 2);
        connect(rbtFileIn[i], &QRadioButton::toggled, this, [this] { rbtFileInClick(); });
    }
    cpMakeRosterCharsets(kinds, &rbtFileInSjis, "rbtFileInSjis", &rbtFileInUtf8, "rbtFileInUtf8",
                         QStringLiteral("読込"), QStringLiteral("進級者リスト"));
    kl->addWidget(rbtFileInSjis, 3, 0, 1, 2);
    kl->addWidget(rbtFileInUtf8, 4, 0, 1, 2);
    // Checking the button fires toggled, which runs rbtFileInClick and touches both charset
    // buttons. They must therefore exist by now.
    rbtFileIn[0]->setChecked(true);
    top->addWidget(kinds);

    auto* special = new QGroupBox(QStringLiteral("特別な設定"), this);
    auto* sl = new QGridLayout(special);
    sl->addWidget(new QLabel(QStringLiteral("利用者グループ"), special), 0, 0);
    cboFileInKindUser = cfPlaced<QComboBox>(special, "cboFileInKindUser");
    sl->addWidget(cboFileInKindUser, 0, 1);
    sl->addWidget(new QLabel(QStringLiteral("学年"), special), 1, 0);
    cboFileInGrade = cfPlaced<QComboBox>(special, "cboFileInGrade");
    sl->addWidget(cboFileInGrade, 1, 1);
    sl->addWidget(new QLabel(QStringLiteral("クラス"), special), 2, 0);
    cboFileInClass = cfPlaced<QComboBox>(special, "cboFileInClass");
    sl->addWidget(cboFileInClass, 2, 1);
    auto* specialNote =
        new QLabel(QStringLiteral("名簿ファイル中に、学年組がない場合は、こちらの設定で付与できます。"), special);
    specialNote->setWordWrap(true);
    sl->addWidget(specialNote, 3, 0, 1, 2);
    top->addWidget(special);
    lay->addLayout(top);

    auto* row = new QHBoxLayout;
    btFileInRead = cfPlacedButton(this, "btFileInRead", QStringLiteral("名簿ファイル読込"));
    row->addWidget(btFileInRead);
    edtFileInFile = cfPlaced<QLineEdit>(this, "edtFileInFile");
    // The field is never typed into; it carries the path of the last file chosen, which state()
    // saves and the next file dialog is given.
    edtFileInFile->hide();
    cpAddRosterCounters(row, this,
                        {{u"読込件数", &lblFileInAllCount, "lblFileInAllCount"},
                         {u"エラー件数", &lblFileInErrorCount, "lblFileInErrorCount"},
                         {u"削除件数", &lblFileInDeleteCount, "lblFileInDeleteCount"},
                         {u"同名有　件数", &lblFileInDuplicate, "lblFileInDuplicate"},
                         {u"不一致　件数", &lblFileInUnKnown, "lblFileInUnKnown"}});
    row->addStretch(1);
    btFileInClear = cfPlacedButton(this, "btFileInClear", QStringLiteral("リストをクリア"));
    row->addWidget(btFileInClear);
    lay->addLayout(row);

    // The same four widths are added up in the call below (38 + 41 + 61 + 116 = 256), and the 100
    // there equals the width of the data columns. Change them together, or the item boxes no
    // longer stand over their columns.
    const int fixedWidths[kFileInFixed] = {38, 41, 61, 116};
    cpAddRosterList(this, lay,
                    {cboFileInItem, kFileInBoxes, "cboFileInItem%1", 100, 38 + 41 + 61 + 116, &stgFileIn, "stgFileIn",
                     kFileInColumns, &sbFileInColumns, "sbFileInColumns"},
                    [this](int box) { cboFileInItemChange(box); });
    for (int c = 0; c < kFileInFixed; ++c) stgFileIn->setColumnWidth(c, fixedWidths[c]);
    for (int c = kFileInFixed; c < kSinkyuNameColumn; ++c) stgFileIn->setColumnWidth(c, 100);
    // pRefresh still fills this hidden column with the record's name, and its number can also turn
    // up as a match's foundColumn.
    stgFileIn->setColumnHidden(kSinkyuNameColumn, true);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btFileInExec = cfPlacedButton(this, "btFileInExec", QStringLiteral("進級処理実行"));
    bottom->addWidget(btFileInExec);
    lay->addLayout(bottom);
    auto* next = new QLabel(
        QStringLiteral(
            "[次へ]ボタンを押すと、「進級の確認」画面に進みます。[前へ]ボタンを押すと、「進級開始」画面に戻ります。"),
        this);
    next->setWordWrap(true);
    lay->addWidget(next);
    auto* warn = new QLabel(
        QStringLiteral("[次へ]、[前へ]、[戻る]ボタンを押して画面を移動すると進級者リストは消えます。"), this);
    warn->setWordWrap(true);
    warn->setStyleSheet(QStringLiteral("color: red;"));
    lay->addWidget(warn);
    navRow = new QHBoxLayout;
    lay->addLayout(navRow);

    connect(btFileInRead, &QPushButton::clicked, this, [this] { btFileInReadClick(); });
    connect(btFileInClear, &QPushButton::clicked, this, [this] { btFileInClearClick(); });
    connect(btFileInExec, &QPushButton::clicked, this, [this] { btFileInExecClick(); });
    connect(sbFileInColumns, &QScrollBar::valueChanged, this, [this] { stgFileInTopLeftChanged(); });
    connect(stgFileIn, &QTableWidget::cellClicked, this, [this](int r, int c) {
        if (c == 1 || c == 2)
            stgFileInFixedCellClick(r, c);
        else
            stgFileInClick(r, c);
    });
}

// Fills the choices that depend on master data. The lead entry of the user group and class boxes
// has empty data, so that leaving them at index 0 hands an empty default to the run.
void TSinkyuFileInPage::pInitialize(int excelVersion) {
    mExcel = excelVersion;
    mClassLen = cfGetCodeLen(QStringLiteral("m_class")).toInt();
    cpFillUserCombo(cboFileInKindUser, QStringLiteral("m_kind_user1"), QStringLiteral("kind_name"),
                    {{QStringLiteral("利用者グループ引継ぎ"), QString()}});
    cpSinkyuFillGrades(cboFileInGrade, true, false, QStringLiteral("指定無し"));
    cpFillUserCombo(cboFileInClass, QStringLiteral("m_class"), QStringLiteral("class_name"),
                    {{QStringLiteral("指定無し"), QString()}});
    for (QComboBox* c : {cboFileInKindUser, cboFileInGrade, cboFileInClass}) c->setCurrentIndex(0);
    for (QComboBox* c : cboFileInItem) cpFillRosterItemBox(c, riGradeClass);
}

int TSinkyuFileInPage::kind() const {
    for (int i = 0; i < 6; ++i)
        if (rbtFileIn[i]->isChecked()) return i + 1;
    return rkStandard;
}

// A character set matters for text files alone, so both choices are greyed out for the other
// kinds.
void TSinkyuFileInPage::rbtFileInClick() {
    const int k = kind();
    const bool text = cfRosterKindIsText(k);
    rbtFileInSjis->setEnabled(text);
    rbtFileInUtf8->setEnabled(text);
}

// The grid column of the leftmost data column in view. The scroll bar counts the data columns
// hidden on the left: at value 2 this gives column 6, which is field 2.
int TSinkyuFileInPage::leftColumn() const { return kFileInFixed + sbFileInColumns->value(); }

// Gathers what pShowing needs to restore the page. The combos are saved by position and not by id,
// so a changed master can make a saved position point to another entry. qMax turns the -1 of a
// combo without a selection into 0.
TSinkyuSaved TSinkyuFileInPage::state() const {
    TSinkyuSaved s;
    s.state = 1;
    s.fileName = edtFileInFile->text();
    s.fileSelect = kind();
    s.charset = rbtFileInUtf8->isChecked() ? rcUtf8 : rcSjis;
    s.gradeIndex = qMax(0, cboFileInGrade->currentIndex());
    s.classIndex = qMax(0, cboFileInClass->currentIndex());
    s.kindIndex = qMax(0, cboFileInKindUser->currentIndex());
    s.list = mList;
    return s;
}

// Rows not struck out. It depends on deletedCount keeping step with the deleted flags, so strike
// rows out through cpToggleRosterRecord and not by setting the flag.
int TSinkyuFileInPage::liveCount() const { return mList.roster.records.size() - mList.roster.deletedCount; }

bool TSinkyuFileInPage::pStore(bool report) { return cfSinkyuStoreList(mForm, state(), report); }

// Clears the stored copy along with the list in memory; otherwise the next pShowing would load the
// dropped list again.
void TSinkyuFileInPage::pDropList() {
    mList = TSinkyuList{};
    mCheck = TSinkyuCheck{};
    cfUserStep(mForm, [] { cpSinkyuDeleteStoredRows(1); });
    pRefresh();
}

// Restores the saved list and settings, then adjusts them to what is possible now: spreadsheet
// support, an existing file, combo entries still in range. The check results are not taken from
// the save but worked out anew before the redraw.
void TSinkyuFileInPage::pShowing() {
    cfUserStep(mForm, [this] {
        TSinkyuSaved s;
        mList = TSinkyuList{};
        if (pFileInLoad(1, s)) {
            // Keeps the array index below within 0 to 5: a saved 0 becomes kind 1, a saved 9
            // becomes kind 6.
            const int k = qBound(1, s.fileSelect, 6);
            rbtFileIn[k - 1]->setChecked(true);
            (s.charset == rcUtf8 ? rbtFileInUtf8 : rbtFileInSjis)->setChecked(true);
            edtFileInFile->setText(s.fileName);
            // A position beyond the end of the present master leaves the box at its current entry.
            // The two boxes below follow the same rule.
            if (s.gradeIndex >= 0 && s.gradeIndex < cboFileInGrade->count())
                cboFileInGrade->setCurrentIndex(s.gradeIndex);
            if (s.classIndex >= 0 && s.classIndex < cboFileInClass->count())
                cboFileInClass->setCurrentIndex(s.classIndex);
            if (s.kindIndex >= 0 && s.kindIndex < cboFileInKindUser->count())
                cboFileInKindUser->setCurrentIndex(s.kindIndex);
            mList = s.list;
        }
    });
    // The workbook kinds need the spreadsheet readers.
    for (int i : {1, 2, 4, 5}) rbtFileIn[i]->setEnabled(mExcel > 0);
    // Disabling a radio button does not uncheck it. A restored workbook kind therefore falls back
    // to the first kind, and the path goes too because it belongs to a file of the other kind.
    if (mExcel <= 0 && !rbtFileIn[0]->isChecked() && !rbtFileIn[3]->isChecked()) {
        rbtFileIn[0]->setChecked(true);
        edtFileInFile->clear();
    }
    if (!edtFileInFile->text().isEmpty() && !QFileInfo::exists(edtFileInFile->text())) edtFileInFile->clear();
    // Called directly because toggled does not fire when the restored kind was already checked.
    rbtFileInClick();
    sbFileInColumns->setValue(0);
    cfUserStep(mForm, [this] { pCheck(); });
    pRefresh();
}

// Loads the masters afresh on each call, so that the checks and the later run see the current
// grades and classes. Call it after a change to mList and before pRefresh, which takes its colours
// and counters from mCheck.
void TSinkyuFileInPage::pCheck() {
    mMasters = cfLoadRosterMasters();
    mCheck = cfSinkyuCheckAll(mList, mMasters);
}

void TSinkyuFileInPage::pSetKindBoxes() {
    cpShowRosterItemBoxes(cboFileInItem, kFileInBoxes, leftColumn() - kFileInFixed, mList.roster.assign);
}

// stgFileInDrawCell: every cell from the list, its match and its checks.
void TSinkyuFileInPage::pRefresh() {
    // An empty list still shows one blank row. rec is null then, so each use of it below has to
    // stay behind have.
    const int n = mList.roster.records.size();
    const bool have = n > 0;
    stgFileIn->setUpdatesEnabled(false);
    stgFileIn->setRowCount(qMax(1, n));
    for (int c = kFileInFixed; c < kSinkyuNameColumn; ++c) stgFileIn->setColumnHidden(c, c < leftColumn());
    const QColor window = palette().color(QPalette::Base);
    const QColor face = palette().color(QPalette::Button);
    for (int r = 0; r < stgFileIn->rowCount(); ++r) {
        const TRosterRecord* rec = have ? &mList.roster.records.at(r) : nullptr;
        const TSinkyuMatch mt = have ? mList.match.value(r) : TSinkyuMatch{};
        for (int c = 0; c < kFileInColumns; ++c) {
            QTableWidgetItem* it = cfRosterGridItem(stgFileIn, r, c);
            QString text;
            QColor bg = window;
            Qt::Alignment align = Qt::AlignCenter;
            QString status;
            if (c == 0) {
                if (have) text = QString::number(r + 1);
                // The row number turns to the error colour for a marked row, but not once the row
                // is struck out.
                bg = have && !rec->deleted && mCheck.rowMark.value(r) ? kRosterRowError : face;
            } else if (c == 1) {
                if (have) text = cfRosterDeleteCaption(rec->deleted);
                bg = Qt::white;
            } else if (c == 2) {
                if (have) {
                    text = cfSinkyuStateText(mt.state);
                    bg = fileInStateColour(mt.state, rec->deleted, window);
                }
            } else if (have) {
                align = Qt::AlignLeft | Qt::AlignVCenter;
                if (c == 3) {
                    text = QLatin1Char(' ') + mt.userId;
                } else if (c < kSinkyuNameColumn) {
                    const int f = c - kFileInFixed;
                    text = QLatin1Char(' ') + rec->fields.value(f);
                    // A row without check results yet counts as '0'. The state also goes into the
                    // cell beside the colour, as its status.
                    const QChar st = r < mCheck.cells.size() ? mCheck.cells[r][f].state : QLatin1Char('0');
                    status = st;
                    bg = cfRosterCellColour(st, false, window);
                } else {
                    text = rec->name;
                }
                // Grey replaces the check colours from the user id column on. The state column
                // gets its grey from fileInStateColour, while the row number and delete columns
                // keep their own backgrounds.
                if (rec->deleted) bg = QColor(Qt::lightGray);
            }
            cpSetRosterCell(it, text, bg, align, status);
        }
    }
    stgFileIn->setUpdatesEnabled(true);
    pSetKindBoxes();
    // This count includes rows struck out. With 30 records and 2 struck out it shows 30, the
    // delete counter shows 2 and liveCount() gives 28.
    lblFileInAllCount->setText(QString::number(n));
    lblFileInErrorCount->setText(QString::number(have ? mCheck.errorCount : 0));
    lblFileInDeleteCount->setText(QString::number(have ? mList.roster.deletedCount : 0));
    lblFileInDuplicate->setText(QString::number(have ? mCheck.sameNameCount : 0));
    lblFileInUnKnown->setText(QString::number(have ? mCheck.unknownCount : 0));
    // Rows struck out stay shown after a placing, but leave nobody to place: neither the
    // placing nor a blocked next waits on them.
    const bool live = liveCount() > 0;
    btFileInExec->setEnabled(live);
    if (onBlockNext) onBlockNext(live);
}

// Reads the chosen file, matches its rows and checks them. Giving up in the file dialog leaves the
// present list alone; from then on the old list is gone, even if the reading fails.
void TSinkyuFileInPage::btFileInReadClick() {
    const int k = kind();
    const bool text = cfRosterKindIsText(k);
    const QString path = cfChooseRosterFile(mForm, "dlgFileInOpen", QString::fromUtf16(cfRosterKindFile(k).title), k,
                                            mExcel, edtFileInFile->text());
    if (path.isEmpty()) return;
    TSinkyuProgress wait(mForm, QStringLiteral("実行中"));
    edtFileInFile->setText(path);
    mList = TSinkyuList{};
    mCheck = TSinkyuCheck{};
    sbFileInColumns->setValue(0);
    cfUserStep(mForm, [&] {
        // Read into a local list first: a refused or failed read returns before the assignment, so
        // a half-read roster never reaches the page.
        TSinkyuList read;
        const int charset = text && rbtFileInUtf8->isChecked() ? rcUtf8 : rcSjis;
        if (!cfReadRosterReported(
                mForm, path, k, charset, [this](TExcelBook& b) { return cfChooseExcelSheet(mForm, b); }, read.roster,
                [&wait] { wait.end(); }))
            return;
        cpSinkyuStartList(read);
        mList = read;
        pFileInMatchAllRows(mList, QDate::currentDate());
        pCheck();
    });
    pRefresh();
}

// Corrects one data cell through the one-value dialog. An empty answer means no change, so a cell
// cannot be emptied this way.
void TSinkyuFileInPage::stgFileInClick(int row, int col) {
    // eventFilter sets this flag when the wheel moved the grid. The next click is used up to reset
    // it and opens no dialog.
    if (pblnWheelMoveing) {
        pblnWheelMoveing = false;
        return;
    }
    if (mList.roster.records.isEmpty() || row < 0 || row >= mList.roster.records.size()) return;
    if (col < kFileInFixed || col >= kSinkyuNameColumn) return;
    const int f = col - kFileInFixed;
    const int item = mList.roster.assign[f];
    const QString msg = cfRosterCellPrompt(item);
    const QString old = mList.roster.records.at(row).fields.value(f);
    const QString v = cfSinkyuAskValue(mForm, msg, old);
    if (v.isEmpty() || v == old) return;
    cfUserStep(mForm, [&] {
        mList.roster.records[row].fields[f] = v;
        pSetSeimei(mList.roster);
        const int st = mList.match.value(row).state;
        // The row is matched again only if the column holds one of the items from riUserId to
        // riGivenYomi and the value differs by more than blanks. Other corrections keep the match,
        // and with it a choice made by hand. A pupil entered as moved in is never matched again
        // here. The range test relies on the order of the item constants.
        if (item >= riUserId && item <= riGivenYomi && st != ssTransferIn &&
            cfSinkyuNoBlanks(old) != cfSinkyuNoBlanks(v))
            pFileInMatchRow(mList, row, {}, QDate::currentDate());
        pCheck();
    });
    pRefresh();
}

// Column 1 strikes the row out or brings it back; column 2 opens the dialog that links the row to
// a user. A row already found or placed gets a message instead, and a struck-out row no answer at
// all.
void TSinkyuFileInPage::stgFileInFixedCellClick(int row, int col) {
    if (mList.roster.records.isEmpty() || row < 0 || row >= mList.roster.records.size()) return;
    TRosterRecord& rec = mList.roster.records[row];
    if (col == 1) {
        cpToggleRosterRecord(mList.roster, row);
        cfUserStep(mForm, [this] { pCheck(); });
        pRefresh();
        return;
    }
    if (rec.deleted) return;
    const int st = mList.match.value(row).state;
    if (st == ssFound) {
        cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00103"), mtInformation, mbOK, QString());
        return;
    }
    if (st == ssPlaced) {
        cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00104"), mtInformation, mbOK, QString());
        return;
    }
    TfSinkyu_SelectUser dlg(mForm);
    // Columns whose item assignment is in conflict are not used to prefill the dialog. One
    // conflict anywhere also keeps the list of ids already in use from being passed on.
    const auto conflict = pCheckComboBoxValue(mList.roster.assign);
    bool anyConflict = false;
    for (int f = 0; f < kRosterFields; ++f) anyConflict = anyConflict || conflict[f];
    if (!anyConflict)
        for (int r = 0; r < mList.roster.records.size(); ++r) {
            // Collects the ids held by live rows that were found, chosen or entered as moved in.
            // The clicked row is not left out: if it was chosen before, its own id is in the list.
            const int s = mList.match.value(r).state;
            if (!mList.roster.records.at(r).deleted && (s == ssFound || s == ssChosen || s == ssTransferIn))
                dlg.mArrSinkyuUser << mList.match.value(r).userId;
        }
    // The search word starts as the value of the column recorded with the match, or the record's
    // name for the hidden name column. With any other column number no word is set.
    const int searchCol = mList.match.value(row).foundColumn;
    if (searchCol == kSinkyuNameColumn)
        dlg.ppSetItem(rec.name);
    else if (searchCol >= kFileInFixed && searchCol < kSinkyuNameColumn)
        dlg.ppSetItem(rec.fields.value(searchCol - kFileInFixed));
    for (int f = 0; f < kRosterFields; ++f) {
        if (conflict[f]) continue;
        const QString v = rec.fields.value(f);
        switch (mList.roster.assign[f]) {
        case riUserId:
            dlg.ppSetUserId(v);
            break;
        case riName:
            dlg.mUserName = v;
            break;
        case riGrade:
            cpGetGradeId(v, dlg.mGradeId);
            cpGetGradeName(v, dlg.mGradeName);
            break;
        case riClass:
            cpGetClassName(v, mClassLen, dlg.mClassName);
            break;
        case riAttend:
            dlg.mAttendNo = v;
            break;
        case riGradeClass: {
            // Splits a combined grade and class. For "3年2組" y is 1 and k is 3, so the grade is "3"
            // and the class is mid(2, 1) = "2". If either mark is missing or they come in the
            // wrong order, the dialog gets neither from this column.
            const int y = v.indexOf(QStringLiteral("年")), k = v.indexOf(QStringLiteral("組"));
            if (y >= 0 && k > y) {
                const QString g = v.left(y).trimmed();
                cpGetGradeId(g, dlg.mGradeId);
                cpGetGradeName(g, dlg.mGradeName);
                cpGetClassName(v.mid(y + 1, k - y - 1), mClassLen, dlg.mClassName);
            }
            break;
        }
        default:
            break;
        }
    }
    // No usable name column was found, so the record's own name is passed instead.
    if (dlg.mUserName.isEmpty()) dlg.mUserName = rec.name;
    dlg.exec();
    const TUserInfo info = dlg.pfGetUserInfo();
    // Without a user id nothing was chosen, and the row keeps its former match.
    if (info.UserId.isEmpty()) return;
    cfUserStep(mForm, [&] {
        cpSinkyuApplyChoice(mList, row, info);
        pCheck();
    });
    pRefresh();
}

// Assigns another item to the column under this box. Matching depends on which column holds which
// item, so the whole list is matched again, not just one row.
void TSinkyuFileInPage::cboFileInItemChange(int box) {
    if (mList.roster.records.isEmpty()) {
        cboFileInItem[box]->setCurrentIndex(0);
        return;
    }
    TSinkyuProgress wait(mForm, QStringLiteral("実行中"));
    // The box number counts from the leftmost visible column. With the scroll bar at 2, box 1
    // gives 6 + 1 - 4 = field 3. Boxes beyond the last field are ignored.
    const int f = leftColumn() + box - kFileInFixed;
    if (f < 0 || f >= kRosterFields) return;
    mList.roster.assign[f] = cboFileInItem[box]->currentData().toInt();
    cfUserStep(mForm, [this] {
        pSetSeimei(mList.roster);
        pFileInMatchAllRows(mList, QDate::currentDate());
        pCheck();
    });
    pRefresh();
}

// Scrolling changes which columns are visible and what the item boxes show, not the cell contents,
// so the costlier pRefresh is not needed.
void TSinkyuFileInPage::stgFileInTopLeftChanged() {
    for (int c = kFileInFixed; c < kSinkyuNameColumn; ++c) stgFileIn->setColumnHidden(c, c < leftColumn());
    pSetKindBoxes();
}

// Notes a wheel move for stgFileInClick and still passes the event on to the base class.
bool TSinkyuFileInPage::eventFilter(QObject* o, QEvent* e) {
    if (cfRosterGridWheel(stgFileIn, o, e)) pblnWheelMoveing = true;
    return QWidget::eventFilter(o, e);
}

void TSinkyuFileInPage::btFileInClearClick() {
    if (mList.roster.records.isEmpty()) return;
    // Any answer but yes keeps the list.
    if (cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00180"), mtConfirmation, mbYesNo,
                 QStringLiteral("mbNo")) != mrYes)
        return;
    pDropList();
    edtFileInFile->clear();
}

// The progress callback is not set here; btFileInExecClick adds it once the checks have passed.
TSinkyuRun TSinkyuFileInPage::runSettings() const {
    TSinkyuRun run;
    run.gradeDefault = cboFileInGrade->currentData().toString();
    run.classDefault = cboFileInClass->currentData().toString();
    run.kindDefault = cboFileInKindUser->currentData().toString();
    run.caption = mForm->windowTitle();
    run.sender = mForm;
    return run;
}

// Checks the list, stores it, runs the placing and loads the result. A refusal, a failed store, a
// cancel or an error ends the step early, with mList still holding the operator's rows.
void TSinkyuFileInPage::btFileInExecClick() {
    if (mList.roster.records.isEmpty()) return;
    TSinkyuProgress wait(mForm, QStringLiteral("取込中"), true);
    TSinkyuRun run = runSettings();
    bool ok = false;
    const bool ran = cfUserStep(mForm, [&] {
        // The check is repeated right before the run because masters may have changed since the
        // last one, and fFileInExecuteAll is given the mMasters loaded by it.
        pSetSeimei(mList.roster);
        pCheck();
        const TSinkyuRefusal no = fFileInExecuteCheck(mList, mCheck, run);
        if (!no.ok()) {
            // A refusal carries either a ready text or a message code with its argument. The
            // progress dialog is closed first in both cases.
            wait.end();
            if (!no.text.isEmpty())
                cfMsgBox2(mForm, no.text, QStringLiteral("I"), QString(), mtInformation, mbOK, QString());
            else
                cfMsgBox(mForm, QStringLiteral("I"), no.code, mtInformation, mbOK, QString(), no.arg);
            return;
        }
        if (!pStore(true)) return;
        // count() throws TSinkyuCancelled after a cancel, so the exception passes up through the
        // running import to cfSinkyuRunImport.
        run.progress = [&wait](int n, int total) { wait.count(n, total, QStringLiteral("取込中")); };
        ok = cfSinkyuRunImport(mForm, wait, [&] {
            // The run works on a copy, so a cancel or an error halfway leaves the rows and matches
            // on the page as they were.
            TSinkyuList work = mList;
            fFileInExecuteAll(work, mMasters, run);
        });
        if (!ok) return;
        TSinkyuSaved s;
        // After a success the page takes over what is stored, not the working copy. If nothing is
        // stored any more, the list stays empty.
        mList = TSinkyuList{};
        if (pFileInLoad(1, s)) mList = s.list;
        // With nobody left to place the file is finished with, so its path is dropped, even if
        // struck-out rows are still shown.
        if (liveCount() == 0) edtFileInFile->clear();
        pCheck();
    });
    Q_UNUSED(ran);
    Q_UNUSED(ok);
    pRefresh();
}

}  // namespace bokla
