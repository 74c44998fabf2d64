/*
 * Reads a CSV roster of users, lets the operator say what each column means, correct cells and
 * strike out records, and then imports the list. mRoster holds the records and column assignments,
 * mCheck the outcome of the last check and mAllCount the number of records; the grid is only a
 * picture of these, redrawn by refreshGrid. An edited cell or column changes mRoster first, then
 * passes through pSetSeimei, the check and the redraw, in that order. btInClick checks once more,
 * saves the list and imports from a copy. Leaving saves the list and the first activation loads
 * it, so it outlives the screen.
 */
#include "users/UserTextIn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/NumDate.h"
#include "foundation/ScreenKit.h"
#include "foundation/WaitMes.h"
#include "shell/Navigation.h"
#include "users/RosterView.h"
#include "users/UserData.h"

namespace bokla {

namespace {

constexpr int kDataCol = 2;  // grid column of field 1
// Number of columns that have a selector at one time. The scroll bar ends at kRosterFields -
// kSelectors, where the last selector stands over the last field.
constexpr int kSelectors = 6;
constexpr int kLastItem = riKindUser;  // the screen offers items 0 to 12

// The progress dialog for one step, closed on every way out.
struct TWait {
    // fWaitMes may be null; the work then runs without a dialog.
    TWait(QWidget* form, const QString& task) {
        if (fWaitMes) fWaitMes->pStart(form, task, false);
    }
    ~TWait() {
        if (fWaitMes) fWaitMes->pEnd();
    }
    void count(int n, int total, const QString& label) {
        if (fWaitMes) fWaitMes->pSetCount(n, total, label);
    }
};

}  // namespace

TfUserTextIn::TfUserTextIn(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fUserTextIn"));
    setWindowTitle(QStringLiteral("利用者取込（一括）"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    auto* lay = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(
        cfPlacedLabel(this, nullptr, QStringLiteral("MSEXCEL等で作成した、CSV形式の利用者データを登録します。")), 1);
    TPictureButton* help = cfHelpButton(this, this);
    TPictureButton* back = cfBackButton(this, this, "BackImg1", [this] { BackImg1Click(); });
    help->setFixedSize(80, 44);
    back->setFixedSize(80, 44);
    head->addWidget(help);
    head->addWidget(back);
    lay->addLayout(head);
    // Each part appends itself to the outer layout, so the order of these calls is the order on
    // the screen. They cast layout() to QVBoxLayout and need the one created above.
    buildTop();
    buildGrid();
    buildBottom();
}

TfUserTextIn::~TfUserTextIn() = default;

void TfUserTextIn::buildTop() {
    auto* top = new QGridLayout;
    static_cast<QVBoxLayout*>(layout())->addLayout(top);
    auto* mode = new QGroupBox(QStringLiteral("登録選択"), this);
    auto* ml = new QHBoxLayout(mode);
    rdoNormal = new QRadioButton(QStringLiteral("通常の利用者登録"), mode);
    rdoNormal->setObjectName(QStringLiteral("rdoNormal"));
    rdoAnnuus = new QRadioButton(QStringLiteral("新１年生事前登録"), mode);
    rdoAnnuus->setObjectName(QStringLiteral("rdoAnnuus"));
    ml->addWidget(rdoNormal);
    ml->addWidget(rdoAnnuus);
    top->addWidget(mode, 0, 0);
    // One of the two buttons is enough, as rdoAnnuus toggles in both directions. The signal also
    // fires when pLoad restores the mode; mLoadFlg then holds the check back until the list is in
    // place.
    connect(rdoAnnuus, &QRadioButton::toggled, this, [this] {
        if (!mLoadFlg && mAllCount > 0) btReCountClick();
    });

    auto* enc = new QGroupBox(this);
    auto* el = new QVBoxLayout(enc);
    cpMakeRosterCharsets(enc, &rbtTextSjis, "rbtTextSjis", &rbtTextUTF8, "rbtTextUTF8", QStringLiteral("取込"),
                         QStringLiteral("利用者リスト"));
    el->addWidget(rbtTextSjis);
    el->addWidget(rbtTextUTF8);
    top->addWidget(enc, 0, 1);

    auto* file = new QHBoxLayout;
    btFilePath = cfPlacedButton(this, "btFilePath", QStringLiteral("参照読込"));
    connect(btFilePath, &QPushButton::clicked, this, [this] { btFilePathClick(); });
    file->addWidget(btFilePath);
    file->addWidget(cfPlacedLabel(this, nullptr, QStringLiteral("読込ファイル名")));
    edtFilePath = new QLineEdit(this);
    edtFilePath->setObjectName(QStringLiteral("edtFilePath"));
    edtFilePath->setReadOnly(true);
    edtFilePath->setMaxLength(255);
    file->addWidget(edtFilePath, 1);
    btnClear = cfPlacedButton(this, "btnClear", QStringLiteral("一括クリア"));
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
    file->addWidget(btnClear);
    top->addLayout(file, 1, 0, 1, 2);
    top->addWidget(
        cfPlacedLabel(
            this, nullptr,
            QStringLiteral(
                "[参照読込]を押してファイルを選択するとデータを読み込みします。\n"
                "読込したら、リスト上部の▼を押して、列情報を選択します。\n"
                "「利用者番号」「学年」「クラス」「出席番号」「利用者名」「利用者名ヨミ」は選択されていないと取込できません。\n"
                "必要項目を選択して、エラーがなければ[利用者一括取込]を押して、取込します。")),
        2, 0, 1, 2);
}

void TfUserTextIn::buildGrid() {
    auto* box = new QVBoxLayout;
    static_cast<QVBoxLayout*>(layout())->addLayout(box, 1);
    auto* sel = new QHBoxLayout;
    sel->setSpacing(0);  // each selector over its column, edge to edge as the columns are
    // The widths of the two fixed columns from pInitStringGrid. The first selector starts at 117
    // and the second at 117 + 136 = 253, as the data columns do, so a width changed in one place
    // has to change in the other.
    sel->addSpacing(58 + 59);
    for (int i = 0; i < kSelectors; ++i) {
        QComboBox* c = cfRosterItemBox(this, QStringLiteral("cboItemSelector%1").arg(i + 1), 136);
        pSetComboboxItem(c);
        // activated reports the user's choices only, so an index set by the program is not taken
        // for a new assignment.
        connect(c, &QComboBox::activated, this, [this, i] { cboItemSelectorChange(i); });
        cboItemSelector[i] = c;
        sel->addWidget(c);
    }
    sel->addStretch(1);
    box->addLayout(sel);
    sgData = cfRosterGrid(this, "sgData", kDataCol + kRosterFields);
    sgData->setFixedWidth(936);
    // Column 1 strikes a record out or restores it, data columns open the correction box, and the
    // row number in column 0 does nothing.
    connect(sgData, &QTableWidget::cellClicked, this, [this](int r, int c) {
        if (c == 1)
            sgDataFixedCellClick(r);
        else if (c >= kDataCol)
            sgDataClick(r, c);
    });
    box->addWidget(sgData, 1);
    sbColumns = new QScrollBar(Qt::Horizontal, this);
    sbColumns->setObjectName(QStringLiteral("sbColumns"));
    sbColumns->setRange(0, kRosterFields - kSelectors);
    sbColumns->setFixedWidth(936);
    // The bar, not the grid's own scrolling, moves the data columns, so that the selectors can
    // follow.
    connect(sbColumns, &QScrollBar::valueChanged, this, [this] { sgDataTopLeftChanged(); });
    box->addWidget(sbColumns);
    pInitStringGrid();
}

void TfUserTextIn::buildBottom() {
    auto* g = new QGridLayout;
    static_cast<QVBoxLayout*>(layout())->addLayout(g);
    btReCount = cfPlacedButton(this, "btReCount", QStringLiteral("再確認"));
    connect(btReCount, &QPushButton::clicked, this, [this] { btReCountClick(); });
    g->addWidget(btReCount, 0, 0);
    chkDigit = new QCheckBox(QStringLiteral("利用者番号の末尾をチェックデジットとする"), this);
    chkDigit->setObjectName(QStringLiteral("chkDigit"));
    // As with the mode, a value restored by pLoad must not start a check of its own.
    connect(chkDigit, &QCheckBox::toggled, this, [this] {
        if (!mLoadFlg && mAllCount > 0) btReCountClick();
    });
    g->addWidget(chkDigit, 0, 1);
    chkOverWrite = new QCheckBox(QStringLiteral("利用者番号の重複は上書きをする"), this);
    chkOverWrite->setObjectName(QStringLiteral("chkOverWrite"));
    // clicked, unlike toggled, stays silent on setChecked. Resetting the screen or loading a
    // confirmed overwrite therefore never asks for a number.
    connect(chkOverWrite, &QCheckBox::clicked, this, [this] { chkOverWriteClick(); });
    g->addWidget(chkOverWrite, 1, 1);
    lblOverWrite = cfPlacedLabel(this, "lblOverWrite", QStringLiteral("確認番号"));
    edtOverWrite = new QLineEdit(this);
    edtOverWrite->setObjectName(QStringLiteral("edtOverWrite"));
    edtOverWrite->setMaxLength(4);
    edtOverWrite->setAttribute(Qt::WA_InputMethodEnabled, false);
    // The filter catches Enter and the loss of focus, the two ways in which the number is
    // submitted.
    edtOverWrite->installEventFilter(this);
    lblOverWrite->hide();
    edtOverWrite->hide();
    g->addWidget(lblOverWrite, 1, 2);
    g->addWidget(edtOverWrite, 1, 3);

    g->addWidget(cfPlacedLabel(this, nullptr, QStringLiteral("利用者グループ")), 2, 0);
    cboKindUser = new QComboBox(this);
    cboKindUser->setObjectName(QStringLiteral("cboKindUser"));
    g->addWidget(cboKindUser, 2, 1);
    g->addWidget(
        cfPlacedLabel(this, nullptr,
                      QStringLiteral("（読込データに「利用者グループ」の指定がある場合は読み込みデータを優先します）")),
        3, 1, 1, 3);

    auto* counts = new QHBoxLayout;
    cpAddRosterCounters(counts, this,
                        {{u"読込件数", &lblAllCount, "lblAllCount"},
                         {u"エラー件数", &lblErrorCount, "lblErrorCount"},
                         {u"削除件数", &lblDeleteCount, "lblDeleteCount"}});
    g->addLayout(counts, 0, 2, 1, 3);

    auto* legend = new QHBoxLayout;
    pnlLegendTaken = new QWidget(this);
    pnlLegendTaken->setObjectName(QStringLiteral("pnlLegendTaken"));
    auto* lt = new QHBoxLayout(pnlLegendTaken);
    lt->setContentsMargins(0, 0, 0, 0);
    auto swatch = [this](QWidget* parent, const QString& colour) {
        auto* s = new QLabel(parent ? parent : this);
        s->setFixedSize(16, 16);
        s->setStyleSheet(QStringLiteral("background: %1;").arg(colour));
        return s;
    };
    lt->addWidget(swatch(pnlLegendTaken, QStringLiteral("red")));
    lt->addWidget(cfPlacedLabel(pnlLegendTaken, nullptr, QStringLiteral("利用者番号が既に登録されている")));
    legend->addWidget(pnlLegendTaken);
    legend->addWidget(swatch(this, QStringLiteral("#FFC0C0")));
    legend->addWidget(cfPlacedLabel(this, nullptr, QStringLiteral("データ形式に問題がある")));
    g->addLayout(legend, 2, 2, 1, 3);

    btIn = cfPlacedButton(this, "btIn", QStringLiteral("利用者一括取込"));
    connect(btIn, &QPushButton::clicked, this, [this] { btInClick(); });
    g->addWidget(btIn, 4, 3);
    g->addWidget(
        cfPlacedLabel(this, nullptr, QStringLiteral("[戻る]ボタンを押して画面を移動してもリストは消えません。")), 4, 0,
        1, 3);
}

void TfUserTextIn::pInitStringGrid() {
    // One entry for each grid column, the two fixed ones included, so a grid column number is the
    // index without any shift.
    maryGridCol = QVector<TGridColumnClass>(kDataCol + kRosterFields);
    sgData->setColumnWidth(0, 58);
    sgData->setColumnWidth(1, 59);
    for (int c = kDataCol; c < sgData->columnCount(); ++c) sgData->setColumnWidth(c, 136);
}

void TfUserTextIn::pSetComboboxItem(QComboBox* c) { cpFillRosterItemBox(c, kLastItem); }

void TfUserTextIn::FormCreate() {
    TfBaseForm::FormCreate();
    rdoNormal->setChecked(true);
    // If a read fails, step reports it and the screen is still reset below; that reset copes with
    // an empty group list.
    step([this] {
        cpSetComboKind(cboKindUser, QStringLiteral("m_kind_user1"), false, QString(), QString(), QString());
        if (cboKindUser->count() > 0) cboKindUser->setCurrentIndex(0);
        mintUserIdKeta = cfUserIdLength();
        mintClassKeta = cfGetCodeLen(QStringLiteral("m_class")).toInt();
    });
    pInitControlOnSetGridValue();
}

void TfUserTextIn::FormActivate() {
    TfBaseForm::FormActivate();
    // Activation can come again, for instance after a message box. Loading at that point would
    // replace edits not yet saved, so the flag lets the load through once.
    if (!pblnInitialize) return;
    pblnInitialize = false;
    {
        // The block closes the wait dialog before the voice guidance and the redraw.
        TWait wait(this, QStringLiteral("表示中"));
        step([this] { pLoad(); });
        // Only the path is dropped when its file is gone; the loaded list stays usable, as it does
        // not depend on the file.
        if (!edtFilePath->text().isEmpty() && !QFileInfo::exists(edtFilePath->text())) edtFilePath->clear();
    }
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("利用者取込　一括"));
    refreshGrid();
}

void TfUserTextIn::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("利用者管理メニュー"));
}

// A failed step shows E/00001 with the reason, which goes to the error log.
bool TfUserTextIn::step(const std::function<void()>& f) { return cfUserStep(this, f); }

TRosterOptions TfUserTextIn::options() const {
    TRosterOptions o;
    o.checkDigit = chkDigit->isChecked();
    // A ticked box with a nonzero mConfirmNo means the number is still awaited, and checks run
    // without overwriting. Zero alone does not tell confirmed from never asked, so both conditions
    // are needed.
    o.overwrite = chkOverWrite->isChecked() && mConfirmNo == 0;  // on once the number was confirmed
    o.annuus = rdoAnnuus->isChecked();
    return o;
}

// Empties the list and what depends on it, while the file path, the mode and the check digit
// option stay. maryGridCol is reset before the scroll bar because moving the bar runs
// sgDataTopLeftChanged, which reads it.
void TfUserTextIn::pInitControlOnSetGridValue() {
    mRoster = TRoster{};
    mCheck = TRosterCheck{};
    mAllCount = 0;
    for (auto& c : maryGridCol) c = TGridColumnClass{};
    sbColumns->setValue(0);
    chkOverWrite->setChecked(false);
    pDropOverwrite();
    if (cboKindUser->count() > 0) cboKindUser->setCurrentIndex(0);
    for (QComboBox* c : cboItemSelector) c->setCurrentIndex(0);
    refreshGrid();
}

// Grid column under the first selector: with the bar at 3 it is 2 + 3 = 5, and grid columns 2 to 4
// are hidden.
int TfUserTextIn::leftColumn() const { return kDataCol + sbColumns->value(); }

void TfUserTextIn::pSetComboBoxProperty(int selector) {
    const TGridColumnClass& g = maryGridCol.at(leftColumn() + selector);
    cpShowRosterItemBox(cboItemSelector[selector], g.ComboboxIndex, g.ComboBoxErrorFlg != 0);
}

void TfUserTextIn::pSetComboBoxPropertyAll() {
    // The flags are worked out from the whole assignment, so a choice in one column can change the
    // mark of another, even one scrolled out of sight. That is why all fields are copied and not
    // just the one changed.
    const auto flags = pCheckComboBoxValue(mRoster.assign);
    for (int f = 0; f < kRosterFields; ++f) {
        maryGridCol[kDataCol + f].ComboboxIndex = mRoster.assign[f];
        maryGridCol[kDataCol + f].ComboBoxErrorFlg = flags[f];
    }
    for (int i = 0; i < kSelectors; ++i) pSetComboBoxProperty(i);
}

void TfUserTextIn::pCheckGridAllValue() {
    // Read anew for each check, so that changes made to the masters meanwhile count. btInClick
    // passes the same mMasters on to the import.
    mMasters = cfLoadRosterMasters();
    // The qualifier is needed: the member of the same name hides the free function that does the
    // checking.
    mCheck = bokla::pCheckGridAllValue(mRoster, mMasters, options());
    pCheckGridAllRowStatus();
}

// Struck-out records do not count as errors: with three faulty rows, one of them struck out, the
// count is 2. value(r) gives false for a row without a result.
void TfUserTextIn::pCheckGridAllRowStatus() {
    int errors = 0;
    for (int r = 0; r < mRoster.records.size(); ++r)
        if (mCheck.rowError.value(r) && !mRoster.records.at(r).deleted) ++errors;
    mCheck.errorCount = errors;
    refreshCounters();
}

void TfUserTextIn::refreshCounters() {
    lblAllCount->setText(QString::number(mAllCount));
    lblErrorCount->setText(QString::number(mAllCount ? mCheck.errorCount : 0));
    lblDeleteCount->setText(QString::number(mAllCount ? mRoster.deletedCount : 0));
}

// sgDataDrawCell: the colours and texts of every cell from the recorded states.
void TfUserTextIn::refreshGrid() {
    // An empty list still shows one blank row, which can be clicked; the click handlers therefore
    // test mAllCount themselves.
    const int rows = mAllCount ? mRoster.records.size() : 1;
    // Painting is held back until the cells are set, which spares a repaint for each change.
    sgData->setUpdatesEnabled(false);
    sgData->setRowCount(rows);
    sgData->setFixedWidth(rows < 16 ? 936 : 952);
    for (int c = kDataCol; c < sgData->columnCount(); ++c) sgData->setColumnHidden(c, c < leftColumn());
    const QColor window = palette().color(QPalette::Base);
    const QColor face = palette().color(QPalette::Button);
    for (int r = 0; r < rows; ++r) {
        const bool have = mAllCount > 0;
        // With a list loaded mAllCount equals records.size(), so each row has its record. Without
        // one rec is null and must not be touched unless have is true.
        const TRosterRecord* rec = have ? &mRoster.records.at(r) : nullptr;
        const bool err = have && mCheck.rowError.value(r);
        for (int c = 0; c < sgData->columnCount(); ++c) {
            QTableWidgetItem* it = cfRosterGridItem(sgData, r, c);
            QString text;
            QColor bg = window;
            Qt::Alignment align = Qt::Alignment::fromInt(it->textAlignment());  // an empty row keeps its own
            if (c == 0) {
                if (have) text = QString::number(r + 1);
                // A struck-out record loses its error colour, in step with the error count that
                // leaves it out.
                bg = have && !rec->deleted && err ? kRosterRowError : face;
                align = Qt::AlignCenter;
            } else if (c == 1) {
                if (have) text = cfRosterDeleteCaption(rec->deleted);
                bg = Qt::white;
                align = Qt::AlignCenter;
            } else if (have) {
                text = QLatin1Char(' ') + rec->fields.value(c - kDataCol);
                // When a check failed, mCheck can hold fewer rows than the roster; cells without a
                // result are drawn as state '0'.
                const QChar st = r < mCheck.cells.size() ? mCheck.cells[r][c - kDataCol].state : QLatin1Char('0');
                bg = cfRosterCellColour(st, rec->deleted, window);
                align = Qt::AlignLeft | Qt::AlignVCenter;
            }
            cpSetRosterCell(it, text, bg, align,
                            have && c >= kDataCol && r < mCheck.cells.size()
                                ? QVariant(QString(mCheck.cells[r][c - kDataCol].state))
                                : QVariant());
        }
    }
    sgData->setUpdatesEnabled(true);
    refreshCounters();
}

void TfUserTextIn::pSetGridValue(const QString& path) {
    // Read into a local roster, so a failed read leaves mRoster untouched.
    TRoster r;
    if (!cfReadRosterReported(this, path, rkStandard, rbtTextUTF8->isChecked() ? rcUtf8 : rcSjis, {}, r)) return;
    mRoster = r;
    pSetSeimei(mRoster);
    // Has to be set before the check, because refreshCounters shows zero errors as long as
    // mAllCount is 0.
    mAllCount = mRoster.records.size();
    pSetComboBoxPropertyAll();
    pCheckGridAllValue();
}

void TfUserTextIn::btFilePathClick() {
    const QString path = cfChooseRosterFile(this, "dlgOpen", QString(), rkStandard, 0, edtFilePath->text());
    // Cancelling keeps the present list. Past this point the old list is dropped, even if the new
    // file then cannot be read.
    if (path.isEmpty()) return;
    TWait wait(this, QStringLiteral("実行中"));
    edtFilePath->setText(path);
    pInitControlOnSetGridValue();
    step([&] { pSetGridValue(path); });
    refreshGrid();
}

void TfUserTextIn::cboItemSelectorChange(int selector) {
    // Without a list there is no column to assign, so the selector jumps back to its first entry.
    if (mAllCount == 0) {
        cboItemSelector[selector]->setCurrentIndex(0);
        return;
    }
    TWait wait(this, QStringLiteral("実行中"));
    // With the bar at 3 the third selector (index 2) stands over grid column 5 + 2 = 7, which is
    // field index 5.
    const int col = leftColumn() + selector;
    mRoster.assign[col - kDataCol] = cboItemSelector[selector]->currentData().toInt();
    pSetComboBoxPropertyAll();
    pSetSeimei(mRoster);
    step([this] { pCheckGridAllValue(); });
    refreshGrid();
}

// Shifts the selectors' contents and hides the columns to the left; columns 0 and 1 remain
// visible. No cell changes, so neither a check nor a full redraw is needed.
void TfUserTextIn::sgDataTopLeftChanged() {
    for (int i = 0; i < kSelectors; ++i) pSetComboBoxProperty(i);
    for (int c = kDataCol; c < sgData->columnCount(); ++c) sgData->setColumnHidden(c, c < leftColumn());
}

void TfUserTextIn::sgDataClick(int row, int col) {
    if (mAllCount == 0 || row < 0 || row >= mRoster.records.size() || col < kDataCol) return;
    const int f = col - kDataCol;
    const int item = mRoster.assign[f];
    QInputDialog box(this);
    box.setObjectName(QStringLiteral("InputBox"));
    box.setWindowTitle(QStringLiteral("修正画面"));
    box.setLabelText(cfRosterCellPrompt(item));
    box.setTextValue(mRoster.records[row].fields[f]);
    if (box.exec() != QDialog::Accepted) return;
    const QString v = box.textValue();
    // An unchanged text ends here and saves a check of the whole list.
    if (v == mRoster.records[row].fields[f]) return;
    mRoster.records[row].fields[f] = v;
    pSetSeimei(mRoster);
    step([this] { pCheckGridAllValue(); });
    refreshGrid();
}

void TfUserTextIn::sgDataFixedCellClick(int row) {
    if (mAllCount == 0 || row < 0 || row >= mRoster.records.size()) return;
    cpToggleRosterRecord(mRoster, row);
    // the user-number rule compares with the records not struck out, so all are checked again
    step([this] { pCheckGridAllValue(); });
    refreshGrid();
}

void TfUserTextIn::btReCountClick() {
    if (mAllCount == 0) return;
    TWait wait(this, QStringLiteral("実行中"));
    pReCheck();
}

// Checks the list from the start, with the view back at the first columns. It opens no wait
// dialog, because both btReCountClick and btInClick already hold one.
void TfUserTextIn::pReCheck() {
    sbColumns->setValue(0);
    pSetComboBoxPropertyAll();
    pSetSeimei(mRoster);
    step([this] { pCheckGridAllValue(); });
    refreshGrid();
}

void TfUserTextIn::chkOverWriteClick() {
    if (mLoadFlg) return;
    if (chkOverWrite->isChecked()) {
        lblOverWrite->show();
        edtOverWrite->show();
        edtOverWrite->clear();
        // Ticking the box only asks for the number; overwriting begins once edtOverWriteExit has
        // matched it. Zero means that nothing is awaited, so a number to be confirmed has to be
        // nonzero.
        mConfirmNo = cfAskOverwriteNumber(this);
        edtOverWrite->setFocus();
        return;
    }
    pDropOverwrite();
    btReCountClick();
}

// The confirmation is off: no number asked, the colour of numbers taken explained again.
void TfUserTextIn::pDropOverwrite() {
    lblOverWrite->hide();
    edtOverWrite->hide();
    edtOverWrite->clear();
    mConfirmNo = 0;
    pnlLegendTaken->show();
}

void TfUserTextIn::edtOverWriteExit() {
    // Enter and the loss of focus can both arrive for one entry; the second call finds the number
    // settled and stops here.
    if (!edtOverWrite->isVisible() || mConfirmNo == 0) return;
    // The comparison is of texts: for the number 57, "57" matches and "0057" does not. After a
    // mismatch no new check is needed, since the last one ran without overwriting.
    if (edtOverWrite->text() != QString::number(mConfirmNo)) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00047"), mtInformation, mbOK, QString());
        chkOverWrite->setChecked(false);
        pDropOverwrite();
        return;
    }
    // Must come before setFocus: moving the focus sends a focus-out that calls this method again,
    // and the zero makes that call return. It also turns the overwrite option on for the check
    // below.
    mConfirmNo = 0;
    chkOverWrite->setFocus();
    lblOverWrite->hide();
    edtOverWrite->hide();
    pnlLegendTaken->hide();
    btReCountClick();
}

bool TfUserTextIn::eventFilter(QObject* o, QEvent* e) {
    if (o == edtOverWrite) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                cboKindUser->setFocus();
                edtOverWriteExit();  // as leaving the entry; a focus-out after it finds nothing to do
                return true;
            }
        } else if (e->type() == QEvent::FocusOut) {
            // Not swallowed, since the line edit needs the event for its own handling.
            edtOverWriteExit();
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfUserTextIn::btnClearClick() {
    if (mAllCount == 0) return;
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00180"), mtConfirmation, mbYesNo, QStringLiteral("mbNo")) !=
        mrYes)
        return;
    pInitControlOnSetGridValue();
    step([] { cpClearUserTextInGrid(); });
    edtFilePath->clear();
}

TUserTextInSaved TfUserTextIn::state() const {
    TUserTextInSaved s;
    s.fileName = edtFilePath->text();
    s.charset = rbtTextUTF8->isChecked() ? rcUtf8 : rcSjis;
    s.mode = rdoAnnuus->isChecked() ? 1 : 0;
    s.checkDigit = chkDigit->isChecked();
    // Taken from options(), so a box ticked without a confirmed number is saved as off.
    s.overwrite = options().overwrite;
    // An empty combo has index -1, which is stored as 0.
    s.kindIndex = qMax(0, cboKindUser->currentIndex());
    s.roster = mRoster;
    s.hasList = mAllCount > 0;
    return s;
}

// The saved list is what the screen promises to keep: a failed save is reported.
bool TfUserTextIn::pSave(bool report) {
    try {
        bokla::pSave(state());
        return true;
    } catch (const std::exception& e) {
        // The error is logged in either case; report decides only about the message. The false
        // result lets btInClick stop before it imports.
        cpSetSysErrLog(this, e);
        if (report)
            cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                     QString::fromUtf8(e.what()));
        return false;
    }
}

void TfUserTextIn::pLoad() {
    mLoadFlg = 1;
    // Lowers the flag on early returns and exceptions too. If it stayed up, later changes of the
    // mode or the check digit would no longer start a check.
    struct Reset {
        int& flag;
        ~Reset() { flag = 0; }
    } reset{mLoadFlg};
    pInitControlOnSetGridValue();
    TUserTextInSaved s;
    // With nothing saved the screen stays as the reset above left it.
    if (!bokla::pLoad(s)) return;
    (s.charset == rcUtf8 ? rbtTextUTF8 : rbtTextSjis)->setChecked(true);
    edtFilePath->setText(s.fileName);
    (s.mode == 1 ? rdoAnnuus : rdoNormal)->setChecked(true);
    chkDigit->setChecked(s.checkDigit);
    // Restores a confirmed overwrite without asking again: the reset has put mConfirmNo to 0, so
    // options() reports it as on.
    chkOverWrite->setChecked(s.overwrite);
    if (s.overwrite) pnlLegendTaken->hide();
    // The group list may have become shorter since the save, so an index beyond its end is
    // ignored.
    if (s.kindIndex >= 0 && s.kindIndex < cboKindUser->count()) cboKindUser->setCurrentIndex(s.kindIndex);
    mRoster = s.roster;
    // Without a list the column assignments are still kept and shown.
    if (!s.hasList) {
        mRoster.records.clear();
        pSetComboBoxPropertyAll();
        return;
    }
    mAllCount = mRoster.records.size();
    pSetComboBoxPropertyAll();
    // Check results are not taken from the saved state but worked out again from the present
    // masters.
    pCheckGridAllValue();
}

void TfUserTextIn::btInClick() {
    if (mAllCount == 0) return;
    TWait wait(this, QStringLiteral("取込中"));
    // The last check may be out of date, as users and masters can change while the screen is open.
    // It also loads the mMasters used by the import.
    pReCheck();
    // The text returned is the number of the message to show; an empty one lets the import go on.
    const QString refusal = fExecuteCheck(mRoster, mCheck);
    if (!refusal.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), refusal, mtInformation, mbOK, QString());
        return;
    }
    // The list is saved before the import starts, and a failed save stops it, because pLoad reads
    // the saved state back afterwards.
    if (!pSave(true)) return;
    TUserTextInRun run;
    run.options = options();
    run.nendo = cfGetNendo(rdoAnnuus->isChecked());
    run.defaultKind = cboKindUser->count() > 0 ? cfGetMasterComboId(cboKindUser) : QString();
    run.caption = windowTitle();
    run.sender = this;
    // Holds wait by reference, which is sound because wait is declared before run and outlives it.
    run.progress = [&wait](int n, int total) { wait.count(n, total, QStringLiteral("取込中")); };
    try {
        // The import gets a copy, so if it throws, the list on the screen is still the one that
        // was checked.
        TRoster work = mRoster;
        fExecuteAll(work, mMasters, run);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00049"), mtInformation, mbOK, QString());
        refreshGrid();
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00050"), mtInformation, mbOK, QString());
    // Shows what the saved state holds after the import. If no records are left, the path is
    // cleared and saved as well, so the next opening does not show a file without its list.
    step([this] { pLoad(); });
    if (mAllCount == 0) {
        edtFilePath->clear();
        pSave(false);
    }
    refreshGrid();
}

void TfUserTextIn::BackImg1Click() {
    // A failed save is reported, but the screen closes all the same.
    pSave(true);
    close();
}

void TfUserTextIn::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F12) {  // as the back picture: the list is saved first
        BackImg1Click();
        return;
    }
    if (cfUserScreenKey(this, e)) return;
    // Swallowed, because a dialog closes on Esc by default and would do so here without saving the
    // list.
    if (e->key() == Qt::Key_Escape) return;
    TfBaseForm::keyPressEvent(e);
}

void registerUserTextInScreen() {
    // The factory builds a new screen each time it is called, so the list passes from one opening
    // to the next only through pSave and pLoad.
    cpRegisterScreen(502, [](QWidget* owner, const QString&) -> QDialog* { return new TfUserTextIn(owner); });
}

}  // namespace bokla
