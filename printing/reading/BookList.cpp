/*
 * Keeps book lists in a three-level tree of groups and writes the loans of chosen groups to a
 * workbook. On the editing tab each group grid shows the children of the row chosen in the level
 * above, so a row change runs pLevelRowChanged, which closes what lies below and reopens it step
 * by step down to the books. An edited or new row waits in its TLevel as pending until
 * btnBookItemSaveClick writes it; pPostPending triggers that save before actions such as a tab
 * change, a move or a scan. While code fills a grid, mFilling keeps the signal handlers from
 * taking the change for the user's. The output tab reads the same groups into grids and rows of
 * its own.
 */
#include "printing/reading/BookList.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "foundation/Logs.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Table.h"
#include "printing/reading/BookListOutput.h"
#include "printing/reading/ReadingReport.h"
#include "shell/DateWarning.h"

namespace bokla {

namespace {

const QString kBlDelete = QStringLiteral("削除");
const QString kBlCancel = QStringLiteral("取消");
const QColor kBlChosen(122, 189, 255);  // the chosen row of each level stays marked

// The columns and the look of this screen's lists on a placed grid.
QTableWidget* blGrid(QTableWidget* g, const QStringList& heads, const QList<int>& widths, QRect place) {
    g->setColumnCount(int(heads.size()));
    g->setHorizontalHeaderLabels(heads);
    g->verticalHeader()->setVisible(false);
    g->verticalHeader()->setDefaultSectionSize(20);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
    // Widths go by column position, so each list must stand in the order of heads; a column
    // without a width would keep Qt's default.
    for (int c = 0; c < widths.size(); ++c) g->setColumnWidth(c, widths[c]);
    g->setGeometry(place);
    return g;
}

QTableWidgetItem* blCell(const QString& text, bool editable, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* it = new QTableWidgetItem(text);
    it->setTextAlignment(int(align));
    // The flags replace Qt's defaults, which include editing and user ticking. A cell is therefore
    // read-only unless asked otherwise, and a check box put on it does not toggle by itself.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable) f |= Qt::ItemIsEditable;
    it->setFlags(f);
    return it;
}

// Indexed by level 1 to 3, so slot 0 is a filler. The text goes into the object names: level 2
// gives dbgBookItem2, btnBookItem2New and so on.
const char* const kBlLevelName[] = {"", "BookItem1", "BookItem2", "BookItem3"};

}  // namespace

// Only builds the widgets of both tabs, which lie on the same rectangle. The first data is read
// when FormCreate opens tab 1.
TfBookList::TfBookList(QWidget* owner)
    : TfReportFrame(owner, QStringLiteral("ブックリスト"),
                    QStringLiteral("タイトルを決めてリストに本を登録することでブックリストが作れます。\n"
                                   "リスト単位で利用者の貸出状況をデータ出力できます。")) {
    setObjectName(QStringLiteral("fBookList"));
    for (int n = 1; n <= 2; ++n) {
        auto* tab = cfPlacedPanel(this, QStringLiteral("pnlTab%1").arg(n),
                                  n == 1 ? QStringLiteral("リスト作成・編集") : QStringLiteral("データ出力"),
                                  QRect(10 + (n - 1) * 162, 60, 160, 24));
        // Unsaved rows are written before the switch because pTabChanged drops the pending marks
        // of all levels. When an exception gets here the tab stays as it is.
        connect(tab, &QPushButton::clicked, this, [this, n] {
            try {
                pPostPending();
            } catch (const std::exception& e) {
                pShowError(e);
                return;
            }
            pnlTabClick(n);
        });
    }
    pBuildTab1();
    pBuildTab2();
}

TfBookList::~TfBookList() = default;

void TfBookList::pBuildTab1() {
    auto* base = cfPlaced<QWidget>(this, "pnlTab1Base", QRect(10, 86, 1004, 640));
    cfWrappedLabel(
        base, nullptr,
        QStringLiteral(
            "ブックリストを作成するには、まず「グループ設定」に「分類」「区分（リストのタイトル）」「対象」を登録します。\n"
            "グループに蔵書を追加するには、登録した「分類」「区分」「対象」を選択し、「読取り開始」ボタンをクリックして蔵書を追加してください。"),
        QRect(4, 0, 996, 34));
    auto* items = cfPlaced<QGroupBox>(base, "grpBookItem", QStringLiteral("　グループ設定　"), QRect(0, 36, 1004, 240));
    pBuildLevel(items, 1, 8, 300);
    pBuildLevel(items, 2, 316, 300);
    pBuildLevel(items, 3, 624, 372);
    auto* books =
        cfPlaced<QGroupBox>(base, "grpBookList", QStringLiteral("　グループに蔵書を追加　"), QRect(0, 280, 1004, 318));
    pBuildBooks(books);
    btnBookListDelete =
        cfPlacedButton(base, "btnBookListDelete", QStringLiteral("リスト全削除"), QRect(870, 604, 130, 30));
    connect(btnBookListDelete, &QPushButton::clicked, this, &TfBookList::btnBookListDeleteClick);
}

// Builds one level's column: sort buttons, grid, and the new, save and cancel buttons. The
// handlers capture n, so one set of methods serves all three levels. Positions run from x and
// width: at x 8 and width 300 the down button spans 224 to 308, flush with the grid's right edge.
void TfBookList::pBuildLevel(QWidget* box, int n, int x, int width) {
    TLevel& l = mLevel[n];
    const QString nm = QLatin1String(kBlLevelName[n]);
    cfWrappedLabel(box, nullptr,
                   n == 1   ? QStringLiteral("分類")
                   : n == 2 ? QStringLiteral("区分")
                            : QStringLiteral("対象"),
                   QRect(x, 20, 80, 20));
    l.btnUp = cfPlacedButton(box, QStringLiteral("btn%1SortNoUp").arg(nm), QStringLiteral("表示順▲"),
                             QRect(x + width - 170, 18, 84, 24));
    l.btnDown = cfPlacedButton(box, QStringLiteral("btn%1SortNoDown").arg(nm), QStringLiteral("表示順▼"),
                               QRect(x + width - 84, 18, 84, 24));
    const QRect gridPlace(x, 46, width, 154);
    // Level 3 has a show name as an extra second column, which moves the count and the delete cell
    // one to the right. Code that goes by column number has to tell level 3 from the others.
    if (n < 3)
        l.grid =
            blGrid(cfPlaced<QTableWidget>(box, QStringLiteral("dbg%1").arg(nm)),
                   {n == 1 ? QStringLiteral("分類名") : QStringLiteral("区分名"), QStringLiteral("登録数"), kBlDelete},
                   {186, 50, 34}, gridPlace);
    else
        l.grid = blGrid(cfPlaced<QTableWidget>(box, QStringLiteral("dbg%1").arg(nm)),
                        {QStringLiteral("対象"), QStringLiteral("表示名"), QStringLiteral("登録数"), kBlDelete},
                        {75, 110, 50, 34}, gridPlace);
    // The filter sees the grid gain focus, which is when the other levels' unsaved rows are
    // written.
    l.grid->installEventFilter(this);
    l.btnNew = cfPlacedButton(box, QStringLiteral("btn%1New").arg(nm), QStringLiteral("追加"), QRect(x, 206, 80, 26));
    l.btnSave =
        cfPlacedButton(box, QStringLiteral("btn%1Save").arg(nm), QStringLiteral("保存"), QRect(x + 86, 206, 80, 26));
    l.btnCancel = cfPlacedButton(box, QStringLiteral("btn%1Cancel").arg(nm), QStringLiteral("キャンセル"),
                                 QRect(x + 172, 206, 90, 26));
    connect(l.btnNew, &QPushButton::clicked, this, [this, n] { btnBookItemNewClick(n); });
    connect(l.btnSave, &QPushButton::clicked, this, [this, n] { btnBookItemSaveClick(n); });
    connect(l.btnCancel, &QPushButton::clicked, this, [this, n] { btnBookItemCancelClick(n); });
    connect(l.btnUp, &QPushButton::clicked, this, [this, n] { btnBookItemSortNoClick(n, true); });
    connect(l.btnDown, &QPushButton::clicked, this, [this, n] { btnBookItemSortNoClick(n, false); });
    // Reached by a user's edit of a cell, since fills run under mFilling. It only marks the row as
    // pending and writes nothing.
    connect(l.grid, &QTableWidget::itemChanged, this, [this, n](QTableWidgetItem* it) {
        if (mFilling) return;
        TLevel& lv = mLevel[n];
        // Names are cut as the columns allow: 250 at level 1, 30 below, 15 for the show name.
        const int max = it->column() == 1 && n == 3 ? 15 : n == 1 ? 250 : 30;
        if (it->text().size() > max) {
            // Setting the text fires itemChanged again; the flag stops the handler from entering
            // itself. At level 2 a name of 34 characters is cut to 30 here.
            mFilling = true;
            it->setText(it->text().left(max));
            mFilling = false;
        }
        // While a row is pending, save and cancel are open and sorting is locked, since a move
        // ends in a reload of the grid. The row number is kept because the current row may move on
        // before the save.
        lv.pending = true;
        lv.pendingRow = it->row();
        lv.btnSave->setEnabled(true);
        lv.btnCancel->setEnabled(true);
        lv.btnUp->setEnabled(false);
        lv.btnDown->setEnabled(false);
    });
    // The marking comes before the mFilling check, so a row chosen by code is coloured too. Moves
    // within one row change nothing below and are ignored.
    connect(l.grid, &QTableWidget::currentCellChanged, this, [this, n](int row, int, int prevRow, int) {
        if (row != prevRow) pMarkChosen(n);
        if (mFilling || row == prevRow) return;
        // With an unsaved row the levels below stay as they are. The save goes by pendingRow, and
        // the reload after it brings the lower levels in line again.
        if (mLevel[n].pending) {
            mLevel[n].btnUp->setEnabled(false);
            mLevel[n].btnDown->setEnabled(false);
            return;
        }
        pLevelRowChanged(n);
    });
    connect(l.grid, &QTableWidget::cellClicked, this, [this, n](int row, int col) {
        const int deleteCol = n == 3 ? 3 : 2;
        // A new row in an otherwise empty level is not in rows yet, so there is nothing stored to
        // delete and the click does nothing.
        if (!mLevel[n].open || mLevel[n].rows.isEmpty()) return;
        if (col == deleteCol) {
            pDeleteBookItem(n, row);
        } else {
            // A click on any other cell ends the scanning, also within the row already chosen,
            // where no row change is reported. The start button has to be pressed again, so a scan
            // does not land in a group picked by accident.
            edtAccn->clear();
            edtAccn->setEnabled(false);
        }
    });
}

void TfBookList::pBuildBooks(QWidget* box) {
    lblBookHint = cfWrappedLabel(
        box, nullptr,
        QStringLiteral(
            "「グループ設定」を必ず選択してから、本のバーコードを読み取らせてください。表示順通りに並びます。"),
        QRect(300, 20, 520, 26));
    lblBookHint->setWordWrap(false);
    btnBookReadStart = cfPlacedButton(box, "btnBookReadStart", QStringLiteral("読取り開始"), QRect(8, 20, 100, 26));
    edtAccn = cfPlaced<QLineEdit>(box, "edtAccn", QRect(114, 22, 170, 22));
    edtAccn->setMaxLength(40);
    edtAccn->installEventFilter(this);
    // textEdited reports only typing, not setText, so the handler does not call itself. setText
    // moves the cursor to the end, hence the saved position: a letter typed in the middle leaves
    // the cursor where it was.
    connect(edtAccn, &QLineEdit::textEdited, edtAccn, [this](const QString& t) {
        if (t == t.toUpper()) return;
        const int at = edtAccn->cursorPosition();
        edtAccn->setText(t.toUpper());
        edtAccn->setCursorPosition(at);
    });
    btnBookListSortNoUp = cfPlacedButton(box, "btnBookListSortNoUp", QStringLiteral("表示順▲"), QRect(826, 20, 84, 24));
    btnBookListSortNoDown =
        cfPlacedButton(box, "btnBookListSortNoDown", QStringLiteral("表示順▼"), QRect(912, 20, 84, 24));
    dbgBookList = blGrid(cfPlaced<QTableWidget>(box, "dbgBookList"),
                         {kBlCancel, QStringLiteral("蔵書番号"), QStringLiteral("書名"), QStringLiteral("著者名"),
                          QStringLiteral("場所"), QStringLiteral("排架場所")},
                         {40, 100, 276, 220, 100, 100}, QRect(8, 52, 988, 258));
    dbgBookList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgBookList->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(btnBookReadStart, &QPushButton::clicked, this, &TfBookList::btnBookReadStartClick);
    connect(btnBookListSortNoUp, &QPushButton::clicked, this, [this] { btnBookListSortNoClick(true); });
    connect(btnBookListSortNoDown, &QPushButton::clicked, this, [this] { btnBookListSortNoClick(false); });
    // Column 0 holds the cancel cell; clicks elsewhere only choose the row.
    connect(dbgBookList, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col == 0 && mBooksOpen && !mBooks.isEmpty()) pCancelBook(row);
    });
    // Not held back by mFilling: the buttons depend on the row alone, so setting them during a
    // fill does no harm and they follow the row that code chooses.
    connect(dbgBookList, &QTableWidget::currentCellChanged, this, [this] { pSetBookButtons(); });
}

void TfBookList::pBuildTab2() {
    auto* base = cfPlaced<QWidget>(this, "pnlTab2Base", QRect(10, 86, 1004, 640));
    auto* sel = cfPlaced<QGroupBox>(base, "grpSelBookItem", QStringLiteral("　グループ設定　"), QRect(0, 0, 1004, 330));
    cfWrappedLabel(sel, nullptr,
                   QStringLiteral("分類、区分を選択することでリストに掲載される書誌の抽出条件を決めます。"),
                   QRect(8, 18, 980, 20));
    cfWrappedLabel(
        sel, nullptr,
        QStringLiteral(
            "分類、区分は１つずつ選択、対象は選択しないと全選択になりますがチェックすることで複数の対象を選択可能です。"),
        QRect(8, 38, 980, 20));
    dbgSel[1] = blGrid(cfPlaced<QTableWidget>(sel, "dbgSelBookItem1"),
                       {QStringLiteral("分類名"), QStringLiteral("登録数")}, {220, 50}, QRect(8, 90, 300, 200));
    dbgSel[2] = blGrid(cfPlaced<QTableWidget>(sel, "dbgSelBookItem2"),
                       {QStringLiteral("区分名"), QStringLiteral("登録数")}, {220, 50}, QRect(316, 90, 300, 200));
    dbgSel[3] =
        blGrid(cfPlaced<QTableWidget>(sel, "dbgSelBookItem3"),
               {QStringLiteral("対象"), QStringLiteral("表示名"), QStringLiteral("登録数"), QStringLiteral("選択")},
               {89, 90, 50, 40}, QRect(624, 90, 300, 200));
    for (int n = 1; n <= 3; ++n) {
        dbgSel[n]->setEditTriggers(QAbstractItemView::NoEditTriggers);
        dbgSel[n]->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    btnAllCheck = cfPlacedButton(sel, "btnAllCheck", QStringLiteral("全選択"), QRect(624, 62, 80, 24));
    btnAllNonCheck = cfPlacedButton(sel, "btnAllNonCheck", QStringLiteral("全解除"), QRect(710, 62, 80, 24));
    cfWrappedLabel(sel, nullptr,
                   QStringLiteral("「分類」「区分」「対象」の追加・編集は「リスト作成・編集」画面で行ってください。"),
                   QRect(8, 298, 980, 20));
    connect(btnAllCheck, &QPushButton::clicked, this, [this] { btnAllCheckClick(true); });
    connect(btnAllNonCheck, &QPushButton::clicked, this, [this] { btnAllCheckClick(false); });
    // Only levels 1 and 2 have something below them to reload. Level 3 is chosen by its ticks, not
    // by its current row.
    for (int n = 1; n <= 2; ++n)
        connect(dbgSel[n], &QTableWidget::currentCellChanged, this, [this, n](int row, int, int prev, int) {
            if (!mFilling && row != prev) pSelRowChanged(n);
        });
    // The cells lack Qt's user-checkable flag, so this handler does the toggling, for a click
    // anywhere in the cell. With that flag set, a click on the box itself would be toggled twice
    // and end unchanged.
    connect(dbgSel[3], &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col != 3) return;
        if (QTableWidgetItem* it = dbgSel[3]->item(row, 3))
            it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });

    auto* cond =
        cfPlaced<QGroupBox>(base, "grpUserCondition", QStringLiteral("　利用者の抽出条件　"), QRect(0, 336, 1004, 100));
    cfWrappedLabel(cond, nullptr, QStringLiteral("期間"), QRect(10, 26, 60, 20));
    edtSt = cfDateField(cond, "edtSt", QRect(80, 24, 96, 22));
    addCalendar(0, edtSt, "btnCalendar1")->setGeometry(178, 24, 24, 22);
    cfWrappedLabel(cond, nullptr, QStringLiteral("～"), QRect(206, 26, 16, 20));
    edtEd = cfDateField(cond, "edtEd", QRect(224, 24, 96, 22));
    addCalendar(1, edtEd, "btnCalendar2")->setGeometry(322, 24, 24, 22);
    cfWrappedLabel(cond, nullptr, QStringLiteral("学年・クラス"), QRect(10, 60, 70, 20));
    cmbGradeNameEx = cfPlaced<QComboBox>(cond, "cmbGradeNameEx", QRect(80, 58, 110, 22));
    cfWrappedLabel(cond, nullptr, QStringLiteral("年"), QRect(194, 60, 16, 20));
    cmbClassNameEx = cfPlaced<QComboBox>(cond, "cmbClassNameEx", QRect(214, 58, 90, 22));
    cfWrappedLabel(cond, nullptr, QStringLiteral("組"), QRect(308, 60, 16, 20));
    connect(cmbGradeNameEx, &QComboBox::activated, this, [this] { pGradeChange(cmbGradeNameEx, cmbClassNameEx); });

    lblOutputInfo = cfWrappedLabel(base, nullptr, QString(), QRect(4, 446, 990, 40));
    lblOutputInfo->setObjectName(QStringLiteral("lblOutputInfo"));
    btnBookListOut = cfPlacedButton(base, "btnBookListOut", QStringLiteral("貸出リスト出力"), QRect(4, 494, 170, 44));
    connect(btnBookListOut, &QPushButton::clicked, this, &TfBookList::btnBookListOutClick);
}

// The hint has the room of one line: the screen's font, made smaller when it would not fit.
void TfBookList::FormActivate() {
    TfReportFrame::FormActivate();
    // Starts from the screen's font at each activation, so a size reduced earlier is not reduced
    // further, and the label keeps its own family.
    QFont f = font();
    f.setFamily(lblBookHint->font().family());
    cpFitFontSize(f, lblBookHint->contentsRect(), lblBookHint->text());
    lblBookHint->setFont(f);
}

void TfBookList::FormCreate() {
    TfReportFrame::FormCreate();
    // The workbook names pupils with their loans: shown only to an operator who may see
    // personal data, in a library that does not keep loan histories out of sight.
    mOutputAllowed = cfPersonalHistoryShown();
    btnBookListOut->setVisible(mOutputAllowed);
    intActiveTab = 0;
    pnlTabClick(1);
}

void TfBookList::FormClose() {
    // Last chance to store unsaved rows. An error is shown, but the base class still closes the
    // screen.
    try {
        pPostPending();
    } catch (const std::exception& e) {
        pShowError(e);
    }
    TfReportFrame::FormClose();
}

// Marks everything as closed before the new tab reads its data, so after a failed read no level
// counts as open by a leftover flag. The group and user choices of the output tab start anew on
// each visit.
void TfBookList::pTabChanged(int tab) {
    for (int n = 1; n <= 3; ++n) {
        mLevel[n].open = false;
        mLevel[n].pending = false;
    }
    mBooksOpen = false;
    try {
        if (tab == 1) {
            pOpenLevel(1, 0);
        } else {
            pOpenSelLevel(1);
            cpSetGradeCombo(cmbGradeNameEx);
            cpSetClassCombo(cmbClassNameEx);
            cmbGradeNameEx->setCurrentIndex(0);
            cmbClassNameEx->setCurrentIndex(0);
            lblOutputInfo->setText(
                QStringLiteral("期間と利用者の条件を入力し、「貸出リスト出力」をクリックしてください。貸出リストが「") +
                cfGetUserDataPath() + QStringLiteral("」に出力されます。"));
            // The name is settled on entering the tab, so outputPath can tell it before anything
            // is written.
            pNewOutputPath();
        }
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

// Names a level together with the chosen ids above it. fParent(3) carries level 3 with b1 and b2;
// fParent(4) adds b3 and stands for the books of the chosen target. It reads the grids' current
// rows, so those must be in place first.
TBookItemParent TfBookList::fParent(int n) const {
    TBookItemParent p;
    p.level = n;
    if (n >= 2) p.b1 = fCurrentId(1);
    if (n >= 3) p.b2 = fCurrentId(2);
    if (n >= 4) p.b3 = fCurrentId(3);
    return p;
}

// Returns 0 for "nothing chosen": a closed level, no current row, or the unsaved new row. With 4
// stored rows the new one is row 4, which is past the end of rows. Callers rely on no stored id
// being 0.
int TfBookList::fCurrentId(int n) const {
    const TLevel& l = mLevel[n];
    const int row = l.grid->currentRow();
    if (!l.open || row < 0 || row >= l.rows.size()) return 0;
    return l.rows[row].id;
}

void TfBookList::pFillLevelGrid(int n) {
    TLevel& l = mLevel[n];
    mFilling = true;
    // Going through zero rows throws away the old items and the current cell, so each caller has
    // to choose a row again afterwards.
    l.grid->setRowCount(0);
    l.grid->setRowCount(int(l.rows.size()));
    for (int r = 0; r < l.rows.size(); ++r) {
        const TBookItemRow& row = l.rows[r];
        int c = 0;
        l.grid->setItem(r, c++, blCell(row.kindName, true));
        if (n == 3) l.grid->setItem(r, c++, blCell(row.showName, true));
        // The English locale groups the digits, so 1234 shows as 1,234 whatever the system's
        // setting is.
        l.grid->setItem(
            r, c++, blCell(QLocale(QLocale::English).toString(row.bookCnt), false, Qt::AlignRight | Qt::AlignVCenter));
        l.grid->setItem(r, c, blCell(kBlDelete, false, Qt::AlignCenter));
    }
    mFilling = false;
}

// Reads level n under the rows chosen above it, stands on the row with id standOn, or on the first
// when none has it, and then opens the levels below. An unsaved row of this level is dropped, so
// it has to be written or given up before.
void TfBookList::pOpenLevel(int n, int standOn) {
    TLevel& l = mLevel[n];
    l.rows = cfReadBookItems(*pconMain, fParent(n));
    l.open = true;
    l.pending = false;
    l.isNew = false;
    pFillLevelGrid(n);
    int at = 0;
    for (int r = 0; r < l.rows.size(); ++r)
        if (l.rows[r].id == standOn) at = r;
    // Muted because pLevelRowChanged is called right below; without the flag the levels under this
    // one would be read twice.
    mFilling = true;
    if (!l.rows.isEmpty()) l.grid->setCurrentCell(at, 0);
    mFilling = false;
    pLevelRowChanged(n);
}

// Rows are cleared along with the grids, so fCurrentId gives 0 for these levels and no stale id
// reaches a query. The books hang on level 3 and close in any case.
void TfBookList::pCloseBelow(int n) {
    for (int k = n + 1; k <= 3; ++k) {
        mLevel[k].open = false;
        mLevel[k].pending = false;
        mLevel[k].rows.clear();
        mFilling = true;
        mLevel[k].grid->setRowCount(0);
        mFilling = false;
        pSetLevelButtons(k);
    }
    mBooksOpen = false;
    mBooks.clear();
    dbgBookList->setRowCount(0);
}

void TfBookList::pMarkChosen(int n) {
    // The chosen row of each level stays marked while another grid has the focus.
    QTableWidget* g = mLevel[n].grid;
    // The earlier value is put back rather than false, because this also runs from a row change
    // inside a fill. Colouring fires itemChanged, which would otherwise mark the row as edited;
    // clearing the flag would unmute the rest of that fill.
    const bool was = mFilling;
    mFilling = true;
    for (int r = 0; r < g->rowCount(); ++r)
        for (int c = 0; c < g->columnCount(); ++c)
            if (QTableWidgetItem* it = g->item(r, c))
                it->setBackground(r == g->currentRow() ? QBrush(kBlChosen) : QBrush());
    mFilling = was;
}

// Calls pOpenLevel for the next level, which comes back here one level deeper. The chain ends at
// level 3 with the books or at the first empty level, and only there is the book area reset, once
// per chain.
void TfBookList::pLevelRowChanged(int n) {
    TLevel& l = mLevel[n];
    pCloseBelow(n);
    pSetLevelButtons(n);
    if (!l.rows.isEmpty()) {
        if (n < 3) {
            pOpenLevel(n + 1, 0);
            return;
        }
        pOpenBooks(0);
    }
    pResetBookArea();
}

// Moving needs a neighbour on that side and no unsaved row. Of 3 rows the first can only go down
// and the last only up; without a current row, -1, both stay off.
void TfBookList::pSetLevelButtons(int n) {
    TLevel& l = mLevel[n];
    const int row = l.grid->currentRow();
    const int count = int(l.rows.size());
    l.btnNew->setEnabled(l.open);
    l.btnSave->setEnabled(l.open && l.pending);
    l.btnCancel->setEnabled(l.open && l.pending);
    l.btnUp->setEnabled(l.open && !l.pending && count > 1 && row > 0);
    l.btnDown->setEnabled(l.open && !l.pending && count > 1 && row >= 0 && row < count - 1);
}

void TfBookList::btnBookItemNewClick(int n) {
    TLevel& l = mLevel[n];
    if (!l.open) return;
    try {
        // This level is left out so that its own unsaved row is not written by a click on new; the
        // check below then keeps it to one unsaved row per level.
        pPostPending(n);
    } catch (const std::exception& e) {
        pShowError(e);
        return;
    }
    if (l.pending) return;
    mFilling = true;
    const int r = l.grid->rowCount();
    l.grid->setRowCount(r + 1);
    // The row exists only in the grid and not in rows, so fCurrentId gives 0 for it and the delete
    // cell ignores it until it is saved.
    l.grid->setItem(r, 0, blCell(QString(), true));
    int c = 1;
    if (n == 3) l.grid->setItem(r, c++, blCell(QString(), true));
    l.grid->setItem(r, c++, blCell(QStringLiteral("0"), false, Qt::AlignRight | Qt::AlignVCenter));
    l.grid->setItem(r, c, blCell(kBlDelete, false, Qt::AlignCenter));
    l.grid->setCurrentCell(r, 0);
    mFilling = false;
    l.pending = true;
    l.isNew = true;
    l.pendingRow = r;
    pSetLevelButtons(n);
    l.grid->setFocus();
    l.grid->editItem(l.grid->item(r, 0));
}

void TfBookList::btnBookItemSaveClick(int n) {
    TLevel& l = mLevel[n];
    if (!l.pending) return;
    // The editor's text reaches the item before it is read.
    if (QWidget* ed = l.grid->focusWidget(); ed && ed != l.grid) l.grid->setFocus();
    QTableWidgetItem* nameItem = l.grid->item(l.pendingRow, 0);
    QTableWidgetItem* showItem = n == 3 ? l.grid->item(l.pendingRow, 1) : nullptr;
    const QString name = nameItem ? nameItem->text() : QString();
    const QString show = showItem ? showItem->text() : QString();
    try {
        // The parent ids come from the levels above, while the row written comes from pendingRow,
        // as the current row of this level may have moved.
        const TBookItemParent p = fParent(n);
        int standOn = 0;
        if (l.isNew) {
            standOn = cfAddBookItem(*pconMain, p, name, show);
        } else if (l.pendingRow >= 0 && l.pendingRow < l.rows.size()) {
            standOn = l.rows[l.pendingRow].id;
            cpSaveBookItem(*pconMain, p, standOn, name, show);
        }
        // Reached only when the write went through. After an error the row stays pending with its
        // text in the grid, so it can be corrected and saved again or cancelled.
        l.pending = false;
        pOpenLevel(n, standOn);
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

void TfBookList::btnBookItemCancelClick(int n) {
    TLevel& l = mLevel[n];
    if (!l.pending) return;
    // Rereading from the database is what undoes the edit. A new row has no id, so the grid goes
    // back to its first row; otherwise it stays on the current one.
    const int standOn = l.isNew ? 0 : fCurrentId(n);
    l.pending = false;
    try {
        pOpenLevel(n, standOn);
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

void TfBookList::pPostPending(int skip) {
    // From the lowest level up: saving a level reopens the ones under it, which would throw away
    // their unsaved rows if they came later.
    for (int n = 3; n >= 1; --n)
        if (n != skip && mLevel[n].open && mLevel[n].pending) btnBookItemSaveClick(n);
}

void TfBookList::btnBookItemSortNoClick(int n, bool up) {
    try {
        pPostPending();
        // Read after the pending rows are written, since that save reloads the grid and may choose
        // another row. The same id is then used to stand on the moved row.
        const int id = fCurrentId(n);
        if (!id) return;
        cfMoveBookItem(*pconMain, fParent(n), id, up);
        pOpenLevel(n, id);
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

void TfBookList::pDeleteBookItem(int n, int row) {
    TLevel& l = mLevel[n];
    if (row < 0 || row >= l.rows.size()) return;
    // The question depends on what goes with the row: nothing, books at level 3, or lower items at
    // levels 1 and 2.
    const QString text = l.rows[row].bookCnt < 1 ? QStringLiteral("削除してもよろしいですか？")
                         : n == 3 ? QStringLiteral("ブックリストがあります。削除してもよろしいですか？")
                                  : QStringLiteral("下位項目が登録されています。削除してもよろしいですか？");
    if (cfMsgBox2(this, text, QString(), QString(), mtInformation, mbYesNo, QStringLiteral("No")) != mrYes) return;
    try {
        const int id = l.rows[row].id;
        // The row that follows stands in its place (the one before when it was the last).
        int next = 0;
        if (row + 1 < l.rows.size())
            next = l.rows[row + 1].id;
        else if (row > 0)
            next = l.rows[row - 1].id;
        cpDeleteBookItem(*pconMain, fParent(n), id);
        l.pending = false;
        if (n > 1) {
            // Counts above change with it.
            const int above[] = {0, fCurrentId(1), fCurrentId(2)};
            // Runs from the top down, since fParent(2) needs the row of level 1 chosen again.
            // Deleting at level 3 refreshes levels 1 and 2, deleting at level 2 only level 1.
            for (int k = 1; k < n; ++k) {
                mLevel[k].rows = cfReadBookItems(*pconMain, fParent(k));
                pFillLevelGrid(k);
                // pFillLevelGrid has set the flag back to false, so it is raised again. Otherwise
                // choosing the old row would reopen every level below it.
                mFilling = true;
                for (int r = 0; r < mLevel[k].rows.size(); ++r)
                    if (mLevel[k].rows[r].id == above[k]) mLevel[k].grid->setCurrentCell(r, 0);
                mFilling = false;
            }
        }
        pOpenLevel(n, next);
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

// Loads the books of the chosen target and stands on the entry standOn, or on the first row for an
// unknown id or 0.
void TfBookList::pOpenBooks(int standOn) {
    mBooks = cfReadBookList(*pconMain, fParent(4));
    mBooksOpen = true;
    mFilling = true;
    dbgBookList->setRowCount(0);
    dbgBookList->setRowCount(int(mBooks.size()));
    int at = 0;
    for (int r = 0; r < mBooks.size(); ++r) {
        const TBookListRow& b = mBooks[r];
        dbgBookList->setItem(r, 0, blCell(kBlCancel, false, Qt::AlignCenter));
        dbgBookList->setItem(r, 1, blCell(b.accn, false));
        dbgBookList->setItem(r, 2, blCell(b.title, false));
        dbgBookList->setItem(r, 3, blCell(b.auth, false));
        dbgBookList->setItem(r, 4, blCell(b.honPossess, false));
        dbgBookList->setItem(r, 5, blCell(b.honPutplace, false));
        if (b.id == standOn) at = r;
    }
    if (!mBooks.isEmpty()) dbgBookList->setCurrentCell(at, 1);
    mFilling = false;
}

void TfBookList::pResetBookArea() {
    // During a scan or a cancel the books are reread too, but the scan field has to keep its state
    // so that the next barcode can follow at once. Otherwise a change of group empties and locks
    // it.
    if (pblnBookListUpdate) {
        pSetBookButtons();
        return;
    }
    btnBookReadStart->setEnabled(mBooksOpen);
    edtAccn->clear();
    edtAccn->setEnabled(false);
    pSetBookButtons();
}

void TfBookList::pSetBookButtons() {
    const int row = dbgBookList->currentRow();
    const int count = mBooksOpen ? int(mBooks.size()) : 0;
    btnBookListSortNoUp->setEnabled(count > 1 && row > 0);
    btnBookListSortNoDown->setEnabled(count > 1 && row >= 0 && row < count - 1);
    btnBookListDelete->setEnabled(count > 0);
}

// Refreshes the counts on all levels and the books without leaving the chosen rows. pOpenLevel
// would not do here, since it puts the levels below on their first row.
void TfBookList::pReReadAll(int standOnBook) {
    const int ids[] = {0, fCurrentId(1), fCurrentId(2), fCurrentId(3)};
    for (int n = 1; n <= 3; ++n) {
        // Each level needs the row above it chosen again before it is read, so the order 1, 2, 3
        // matters.
        mLevel[n].rows = cfReadBookItems(*pconMain, fParent(n));
        pFillLevelGrid(n);
        mFilling = true;
        for (int r = 0; r < mLevel[n].rows.size(); ++r)
            if (mLevel[n].rows[r].id == ids[n]) mLevel[n].grid->setCurrentCell(r, 0);
        mFilling = false;
    }
    pOpenBooks(standOnBook);
    pResetBookArea();
}

void TfBookList::btnBookReadStartClick() {
    try {
        pPostPending();
    } catch (const std::exception& e) {
        pShowError(e);
        return;
    }
    edtAccn->setEnabled(true);
    edtAccn->setFocus();
}

bool TfBookList::eventFilter(QObject* o, QEvent* e) {
    // Entering a category grid saves what the other two levels hold unsaved.
    if (e->type() == QEvent::FocusIn)
        for (int n = 1; n <= 3; ++n)
            if (o == mLevel[n].grid) {
                try {
                    // The entered level is skipped so that coming back to a row being edited does
                    // not save it half done.
                    pPostPending(n);
                } catch (const std::exception& ex) {
                    pShowError(ex);
                }
            }
    // A barcode reader that ends its code with Enter works like typing the number and pressing
    // Enter.
    if (o == edtAccn && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            pAddScannedBook();
            return true;  // the scan's Enter goes no further
        }
    }
    if (o == edtAccn && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        if (e->type() == QEvent::FocusIn) {
            // Unsaved group rows are written before any scan, because the reread after a scan
            // would overwrite them in the grids.
            try {
                pPostPending();
            } catch (const std::exception& ex) {
                pShowError(ex);
            }
        }
        edtAccn->setStyleSheet(e->type() == QEvent::FocusIn ? QStringLiteral("background: #FFFF00;") : QString());
    }
    return TfReportFrame::eventFilter(o, e);
}

void TfBookList::pAddScannedBook() {
    // Without an open list and a chosen target there is no group to add to, so the Enter is
    // swallowed and the text stays.
    if (!mBooksOpen || !fCurrentId(3)) return;
    try {
        const TBookScan r = cfAddBookScan(*pconMain, fParent(4), edtAccn->text());
        if (!r.added()) {
            if (!r.accn.isEmpty()) edtAccn->setText(r.accn);
            if (r.msgText.isEmpty())
                cfMsgBox(this, r.msgKind, r.msgCode, mtInformation, mbOK, QString());
            else
                cfMsgBox2(this, r.msgText, QString(), QString(), mtInformation, mbOK, QString());
            // Selected text is replaced by the next scan. For this one code it is left unselected,
            // so typing goes on from the cursor.
            if (r.msgCode != QStringLiteral("00021")) edtAccn->selectAll();
            edtAccn->setFocus();
            return;
        }
        edtAccn->clear();
        pblnBookListUpdate = true;
        // The destructor lowers the flag on every way out, also when the reread throws. Left up,
        // it would keep pResetBookArea from locking the scan field on later group changes.
        struct TReset {
            bool& flag;
            ~TReset() { flag = false; }
        } reset{pblnBookListUpdate};
        pReReadAll(r.newId);
        edtAccn->setFocus();
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

void TfBookList::pCancelBook(int row) {
    if (row < 0 || row >= mBooks.size()) return;
    if (cfMsgBox2(this, QStringLiteral("ブックリスト書誌を取消します。よろしいですか？"), QString(), QString(),
                  mtInformation, mbYesNo, QStringLiteral("No")) != mrYes)
        return;
    try {
        // The neighbour's id is taken before the delete: the entry after it, or the one before
        // when the last is cancelled. A single entry leaves 0.
        int next = 0;
        if (row + 1 < mBooks.size())
            next = mBooks[row + 1].id;
        else if (row > 0)
            next = mBooks[row - 1].id;
        cpDeleteBookListEntry(*pconMain, fParent(4), mBooks[row].id);
        pblnBookListUpdate = true;
        struct TReset {
            bool& flag;
            ~TReset() { flag = false; }
        } reset{pblnBookListUpdate};
        pReReadAll(next);
        edtAccn->clear();
        // The field is enabled only while scanning, so a cancel outside scanning does not pull the
        // focus there.
        if (edtAccn->isEnabled()) edtAccn->setFocus();
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

void TfBookList::btnBookListDeleteClick() {
    if (!mBooksOpen) return;
    if (cfMsgBox2(this, QStringLiteral("ブックリスト書誌を全て取消します。よろしいですか？"), QString(), QString(),
                  mtInformation, mbYesNo, QStringLiteral("No")) != mrYes)
        return;
    try {
        cpDeleteAllBookList(*pconMain, fParent(4));
        // pblnBookListUpdate is not raised here, so the reset empties and locks the scan field and
        // scanning has to be started again.
        pReReadAll(0);
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

void TfBookList::btnBookListSortNoClick(bool up) {
    const int row = dbgBookList->currentRow();
    if (!mBooksOpen || row < 0 || row >= mBooks.size()) return;
    try {
        pPostPending();
        const int id = mBooks[row].id;
        cfMoveBookItem(*pconMain, fParent(4), id, up);
        // Moving an entry changes no counts, so the group grids need no reread.
        pOpenBooks(id);
        pSetBookButtons();
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

// Fills level n of the output tab under the rows chosen above and goes on down by itself. These
// grids keep their own rows in mSelRows, apart from the editing tab's.
void TfBookList::pOpenSelLevel(int n) {
    TBookItemParent p;
    p.level = n;
    auto current = [this](int k) {
        const int r = dbgSel[k]->currentRow();
        return r >= 0 && r < mSelRows[k].size() ? mSelRows[k][r].id : 0;
    };
    if (n >= 2) p.b1 = current(1);
    if (n >= 3) p.b2 = current(2);
    // The rows go before the grid is emptied: a row change reported while that happens then finds
    // no id and stops at the check below.
    for (int k = n; k <= 3; ++k) {
        mSelRows[k].clear();
        dbgSel[k]->setRowCount(0);
    }
    if ((n >= 2 && !p.b1) || (n >= 3 && !p.b2)) {
        btnAllCheck->setEnabled(false);
        btnAllNonCheck->setEnabled(false);
        return;
    }
    // Read before the flag is raised, so a failed query does not leave mFilling set and the grids
    // deaf to the user.
    mSelRows[n] = cfReadBookItems(*pconMain, p);
    mFilling = true;
    QTableWidget* g = dbgSel[n];
    g->setRowCount(int(mSelRows[n].size()));
    for (int r = 0; r < mSelRows[n].size(); ++r) {
        const TBookItemRow& row = mSelRows[n][r];
        int c = 0;
        g->setItem(r, c++, blCell(row.kindName, false));
        if (n == 3) g->setItem(r, c++, blCell(row.showName, false));
        g->setItem(r, c++,
                   blCell(QLocale(QLocale::English).toString(row.bookCnt), false, Qt::AlignRight | Qt::AlignVCenter));
        if (n == 3) {
            QTableWidgetItem* chk = blCell(QString(), false, Qt::AlignCenter);
            chk->setCheckState(Qt::Unchecked);
            g->setItem(r, c, chk);
        }
    }
    if (!mSelRows[n].isEmpty()) g->setCurrentCell(0, 0);
    mFilling = false;
    if (n == 3) {
        btnAllCheck->setEnabled(!mSelRows[3].isEmpty());
        btnAllNonCheck->setEnabled(!mSelRows[3].isEmpty());
    } else {
        pOpenSelLevel(n + 1);  // an empty level leaves the ones below empty
    }
}

void TfBookList::pSelRowChanged(int n) {
    try {
        pOpenSelLevel(n + 1);
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

void TfBookList::btnAllCheckClick(bool on) {
    for (int r = 0; r < dbgSel[3]->rowCount(); ++r)
        if (QTableWidgetItem* it = dbgSel[3]->item(r, 3)) it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

QString TfBookList::outputPath() const { return mOutputFile; }

void TfBookList::pNewOutputPath() {
    // The workstation's clock stands in when cfGetSysDateTime gives no valid time.
    QDateTime now = cfGetSysDateTime();
    if (!now.isValid()) now = QDateTime::currentDateTime();
    QString path = cfGetUserDataPath() + QStringLiteral("ブックリスト統計_") +
                   now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".xls");
    // A second output within the same second keeps the first file.
    for (int k = 2; QFileInfo::exists(path); ++k)
        path = cfGetUserDataPath() + QStringLiteral("ブックリスト統計_") +
               now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral("_%1.xls").arg(k);
    mOutputFile = path;
}

void TfBookList::btnBookListOutClick() {
    if (!mOutputAllowed) return;
    if (mSelRows[3].isEmpty()) {
        cfMsgBox2(this, QStringLiteral("ブックリストが選択されてません。"), QString(), QString(), mtInformation, mbOK,
                  QString());
        return;
    }
    if (!fCheckTemplate(QString::fromUtf8(kBookListTemplate))) return;
    if (!fInputCheckDate(edtSt) || !fInputCheckDate(edtEd)) return;
    TBookListOutCond cond;
    cond.dateFrom = cfDateFieldText(edtSt);
    cond.dateTo = cfDateFieldText(edtEd);
    cond.gradeId = cfGetMasterComboId(cmbGradeNameEx);
    cond.classId = cfGetMasterComboId(cmbClassNameEx);
    // Level 3 is filled only under a chosen row on levels 1 and 2, and the check above has found
    // it filled, so both row numbers point into mSelRows.
    const int r1 = dbgSel[1]->currentRow(), r2 = dbgSel[2]->currentRow();
    cond.b1 = mSelRows[1][r1].id;
    cond.kind1Name = mSelRows[1][r1].kindName;
    cond.b2 = mSelRows[2][r2].id;
    cond.kind2Name = mSelRows[2][r2].kindName;
    for (int r = 0; r < mSelRows[3].size(); ++r)
        if (dbgSel[3]->item(r, 3)->checkState() == Qt::Checked)
            cond.targets.push_back({mSelRows[3][r].id, mSelRows[3][r].kindName});
    // No tick means all targets: of 5 targets, two ticked ones give 2 entries and none ticked
    // gives 5.
    if (cond.targets.isEmpty())
        for (const TBookItemRow& t : mSelRows[3]) cond.targets.push_back({t.id, t.kindName});

    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    wait->pStart(this, QStringLiteral("出力準備中"), false);
    bool written = false;
    try {
        // The callback turns the writer's progress into the two stages shown to the user. The wait
        // window is closed on both ways out, before any message appears.
        written = cfWriteBookListWorkbook(this, *pconMain, cond, mOutputFile, [wait](int step, int cur, int total) {
            wait->pSetCount(cur, total,
                            step == 1 ? QStringLiteral("1/2 利用者抽出中") : QStringLiteral("2/2 ブックリスト抽出中"));
        });
    } catch (const std::exception& e) {
        wait->pEnd();
        pShowError(e);
        return;
    }
    wait->pEnd();
    if (written) {
        cfMsgBox2(this, QStringLiteral("ファイル出力が終了しました。"), QString(), QString(), mtInformation, mbOK,
                  QString());
        // A new name is made only after a written file, so another try after a failure uses the
        // same path.
        pNewOutputPath();
    } else {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00136"), mtInformation, mbOK, QString(),
                 mOutputFile + QStringLiteral("の書き込み"));
    }
}

void TfBookList::pShowError(const std::exception& e) {
    cpSetSysErrLog(this, e);
    const auto* dbe = dynamic_cast<const db::DbError*>(&e);
    // 23505 is the SQLSTATE of a unique violation, so a duplicate gets an information message
    // instead of the general error. The cast gives null for exceptions from outside the database,
    // and the general message then carries no state.
    if (dbe && dbe->sqlState() == QStringLiteral("23505")) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00179"), mtInformation, mbOK, QString());
        return;
    }
    cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
             dbe ? QStringLiteral("SQLSTATE ") + dbe->sqlState() : QString());
}

}  // namespace bokla
