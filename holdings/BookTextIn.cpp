/*
 * Reads a supplier's text file into the work table tmp_book_textin, lets staff check and correct
 * the rows in a list, and registers them as holdings; a third tab hands the same buttons to a
 * separate table reader. The work table is the master copy: mRows is loaded from it by pRefresh,
 * and entry r of mRows is row r of both grids. Edits, checks and registration write to the table,
 * after which pRefresh rebuilds the list. pSyncOptions has to run before a check or a
 * registration, because the checker and the registrar work from their own copies of the options.
 * pDisplayCount follows pRefresh, as it takes the total from mRows.
 */
#include "holdings/BookTextIn.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/Func2.h"
#include "foundation/db/Query.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/WaitMes.h"
#include "holdings/BookTextInArchive.h"
#include "holdings/BookTextInRead.h"
#include "holdings/BookTextInReplUp.h"

namespace bokla {

namespace {

const QString kSection = QStringLiteral("BookTextIn");
const QString kFull = QStringLiteral("IDが最大数に達しているため、取込できません。");

// Ties a grid heading to a work table field. An empty column name marks a cell without a field,
// and the edit handler in buildGrids uses that to skip it.
struct TCol {
    const char16_t* caption;
    const char* column;
};
// The fixed grid: 行番号, 取込, 書誌種別, 蔵書番号, 書名.
const TCol kFix[] = {
    {u"行番号", ""}, {u"取込", ""}, {u"書誌種別", "book_kind"}, {u"蔵書番号", "accn"}, {u"書名", "title"}};
// The position here is the column number in DBGrid. Headings, cell texts, colours, edits and
// clicks are all looked up by it, so a new entry appears in each of them without further code.
const TCol kGrid[] = {{u"副書名", "sub_title"},
                      {u"シリーズ名", "serise"},
                      {u"内容注記", "naiyou"},
                      {u"受入日付", "rece_date"},
                      {u"受入先名", "recept"},
                      {u"財源名", "estimate"},
                      {u"場所名", "possess"},
                      {u"排架場所名", "putplace"},
                      {u"ＭＡＲＣ Ｎｏ．", "marc_no"},
                      {u"書名ヨミ", "title_yomi"},
                      {u"禁帯出", "ren_id"},
                      {u"ＮＤＣ分類", "class_mark"},
                      {u"著者記号", "auth_mark"},
                      {u"巻記号", "vol_mark"},
                      {u"ＩＳＢＮ", "isbn"},
                      {u"著者名", "writer"},
                      {u"著者名ヨミ", "writer_yomi"},
                      {u"出版社", "publica"},
                      {u"出版社ヨミ", "publica_yomi"},
                      {u"出版年", "pubyear"},
                      {u"定価", "price"},
                      {u"サイズ", "size"},
                      {u"ページ数", "page"},
                      {u"補足", "chuki"},
                      {u"副書名ヨミ", "sub_title_yomi"},
                      {u"シリーズ名ヨミ", "serise_yomi"},
                      {u"内容注記ヨミ", "naiyou_yomi"},
                      {u"件名", "keyword"},
                      {u"件名ヨミ", "keyword_yomi"},
                      {u"巻次", "vol_no"},
                      {u"メディア区分", "media"},
                      {u"予備（１）", "note1"},
                      {u"予備（２）", "note2"}};

// Columns whose cell colour follows their own flag.
const QStringList kFlagged = {QStringLiteral("rece_date"), QStringLiteral("accn"),     QStringLiteral("class_mark"),
                              QStringLiteral("isbn"),      QStringLiteral("writer"),   QStringLiteral("possess"),
                              QStringLiteral("recept"),    QStringLiteral("estimate"), QStringLiteral("marc_no"),
                              QStringLiteral("putplace")};

// The red and the pink are repeated as style sheets on the two legend labels in buildButtons;
// change them together or the legend no longer matches the cells.
const QColor kError(255, 0, 0), kWarning(255, 192, 192), kEven(201, 201, 201), kKindRow(128, 128, 128);

// Comparison warnings are four-digit negatives such as -1010. The plain error flag -2 is above the
// limit and so does not count as a warning.
bool isWarning(int flag) { return flag < -999; }
// The title (0), subtitle (1) or series (2) digit of a comparison warning.
bool differs(int flag, int part) {
    // Without this test a short flag would be misread: -21 has a 1 where the title digit is
    // expected.
    if (!isWarning(flag)) return false;
    const QString s = QString::number(flag);  // "-1" + three digits
    // For -1010 the text is "-1010": position 2 is 0 (title agrees), position 3 is 1 (subtitle
    // differs), position 4 is 0 (series agrees).
    return s.mid(2 + part, 1) == QLatin1String("1");
}

// The last argument of cfIni_WR selects the direction: 1 reads, with def for a missing key, and 2
// writes.
QString ini(const QString& key, const QString& def) { return cfIni_WR(kSection, key, def, 1); }
void iniWrite(const QString& key, bool on) {
    cfIni_WR(kSection, key, on ? QStringLiteral("1") : QStringLiteral("0"), 2);
}

// Gives the long loops their go-on answer: false asks the caller to stop. Without a wait window
// there is nothing to cancel, so the answer is true.
bool progressStep(int n, int total, const QString& label) {
    if (!fWaitMes) return true;
    fWaitMes->pSetCount(n, total, label);
    // Events are handled before LoopFlg is read, so a change they make to it is returned in this
    // same step.
    QApplication::processEvents();
    return fWaitMes->LoopFlg;
}

// Shows the wait window for the length of a block. The destructor ends it on a return or an
// exception too, and callers use inner blocks so that it is gone before a question is asked.
struct TWait {
    TWait(QWidget* form, const QString& task, bool cancel) {
        if (fWaitMes) fWaitMes->pStart(form, task, cancel);
    }
    ~TWait() {
        if (fWaitMes) fWaitMes->pEnd();
    }
};

}  // namespace

TfBookTextIn::TfBookTextIn(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBookTextIn"));
    setWindowTitle(QStringLiteral("蔵書テキスト取込"));
}

TfBookTextIn::~TfBookTextIn() = default;

// Builds either text tab and stores its shared controls in t. The suffix N keeps the object names
// of the extended tab apart. The extended options are created only when extended is true, yet
// loading, saving and pSyncOptions use them without a null test, so both tabs must be built before
// any of those run. The page has no parent here; addTab takes it over.
QWidget* TfBookTextIn::buildTextTab(TTab& t, bool extended) {
    const QString n = extended ? QStringLiteral("N") : QString();
    auto* page = new QWidget;
    page->setObjectName(extended ? QStringLiteral("tbsNew") : QStringLiteral("tbsOld"));
    auto* lay = new QVBoxLayout(page);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("読込ファイル名"), page));
    t.path = cfPlaced<QLineEdit>(page, QStringLiteral("edtFilePath") + n);
    t.path->setReadOnly(true);
    pathRow->addWidget(t.path, 1);
    auto* read = cfPlacedButton(page, extended ? "btFilePathN" : "btFilePath", QStringLiteral("参照読込"));
    // Both tabs share this handler, which finds its tab from the page that is showing.
    connect(read, &QPushButton::clicked, this, [this] { btFilePathClick(); });
    pathRow->addWidget(read);
    lay->addLayout(pathRow);

    auto* opts = new QHBoxLayout;
    t.split =
        cfPlaced<QCheckBox>(page, extended ? "chkSplitN" : "chkSplit", QStringLiteral("「;」も著者の区切り文字とする"));
    t.biko = cfPlaced<QCheckBox>(page, extended ? "chkBikoN" : "chkBiko",
                                 QStringLiteral("予備（１）を所蔵の備考に設定する"));
    t.digit = cfPlaced<QCheckBox>(page, extended ? "chkDigitN" : "chkDigit",
                                  QStringLiteral("蔵書番号の末尾をチェックデジットとする"));
    opts->addWidget(t.split);
    opts->addWidget(t.biko);
    opts->addWidget(t.digit);
    opts->addStretch();
    auto* enc = cfPlaced<QGroupBox>(page, QStringLiteral("rgEncode") + n);
    auto* encLay = new QHBoxLayout(enc);
    t.sjis = cfPlacedRadio(enc, QStringLiteral("rgEncode%1_0").arg(n), QStringLiteral("SJISで読込"));
    t.utf8 = cfPlacedRadio(enc, QStringLiteral("rgEncode%1_1").arg(n), QStringLiteral("UTF8(ﾕﾆｺｰﾄﾞ)で読込"));
    // A starting choice so that one of the two is set; FormCreate replaces it with the stored
    // encoding.
    t.sjis->setChecked(true);
    encLay->addWidget(t.sjis);
    encLay->addWidget(t.utf8);
    lay->addLayout(opts);
    // A row of its own: beside the options it pushed the screen past the 1024 pixels it has.
    auto* encRow = new QHBoxLayout;
    encRow->addWidget(enc);
    encRow->addStretch();
    lay->addLayout(encRow);
    if (!extended) return page;

    auto* ext = new QHBoxLayout;
    ext->addWidget(new QLabel(QStringLiteral("種別"), page));
    cmbDataTypeN = cfPlaced<QComboBox>(page, "cmbDataTypeN");
    // The order carries meaning: the index is the data kind 0 to 3 kept in mintDataType, stored in
    // the settings and used to pick the question in DBGridCellClick.
    cmbDataTypeN->addItems({QStringLiteral("通常"), QStringLiteral("不明本のみ"), QStringLiteral("紛失本のみ"),
                            QStringLiteral("除籍本のみ")});
    ext->addWidget(cmbDataTypeN);
    chkPossessN = cfPlaced<QCheckBox>(page, "chkPossessN", QStringLiteral("未知の場所はエラーとする"));
    chkReceptN = cfPlaced<QCheckBox>(page, "chkReceptN", QStringLiteral("未知の受入先はエラーとする"));
    chkEstimateN = cfPlaced<QCheckBox>(page, "chkEstimateN", QStringLiteral("未知の財源はエラーとする"));
    chkISBNN = cfPlaced<QCheckBox>(page, "chkISBNN", QStringLiteral("ISBNを厳しくチェックする"));
    chkWriterN = cfPlaced<QCheckBox>(page, "chkWriterN", QStringLiteral("登録されていない著者区分を無視する"));
    // Two rows, so the screen keeps to its 1024 pixels.
    auto* ext2 = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(chkPossessN), static_cast<QWidget*>(chkReceptN)}) ext->addWidget(w);
    ext->addStretch();
    for (QWidget* w :
         {static_cast<QWidget*>(chkEstimateN), static_cast<QWidget*>(chkISBNN), static_cast<QWidget*>(chkWriterN)})
        ext2->addWidget(w);
    ext2->addStretch();
    lay->addLayout(ext);
    lay->addLayout(ext2);
    auto* ndc = new QHBoxLayout;
    chkNdcUpdate = cfPlaced<QCheckBox>(page, "chkNdcUpdate", QStringLiteral("NDC、著者記号を設定にあわせる"));
    ndc->addWidget(chkNdcUpdate);
    auto* note = cfPlacedButton(page, "btnNdcUpdate", QStringLiteral("注"));
    connect(note, &QPushButton::clicked, this, [this] {  // btnNdcUpdateClick
        cfMsgBox2(this,
                  QStringLiteral("引当モードの「著者記号設定」「ＮＤＣ変換設定」に従います。\n"
                                 "著者記号の再計算は行いません。\n"
                                 "NDC、著者記号が設定桁数より入力値が少なかった場合でも追加はされません。"),
                  QStringLiteral("E"), QStringLiteral("00001"), mtInformation, mbOK, QStringLiteral("OK"));
    });
    ndc->addWidget(note);
    auto* recheck = cfPlacedButton(page, "btnCheckAll", QStringLiteral("再チェック"));
    connect(recheck, &QPushButton::clicked, this, [this] { btnCheckAllClick(); });
    ndc->addWidget(recheck);
    ndc->addStretch();
    lay->addLayout(ndc);
    return page;
}

QWidget* TfBookTextIn::buildArchiveTab() {
    mArchiveTab = new TBookTableTab;
    edtFilePathBookTbl = mArchiveTab->edtFilePathBookTbl;
    mArchiveTab->onCount = [this](int all, int errors) {
        // The totals are kept so that pDisplayCount can show them again after a change of tab.
        mArchiveCount = {all, errors};
        pDisplayCount();
    };
    return mArchiveTab;
}

// Builds one list out of two tables, with the leading columns on the left and the rest on the
// right. The host must already have a QVBoxLayout, because its layout is cast to one without a
// check.
void TfBookTextIn::buildGrids(QWidget* host) {
    auto* lay = new QHBoxLayout;
    QStringList fix, grid;
    for (const TCol& c : kFix) fix << QString::fromUtf16(c.caption);
    for (const TCol& c : kGrid) grid << QString::fromUtf16(c.caption);
    DBFix = new QTableWidget(0, int(fix.size()), host);
    DBFix->setObjectName(QStringLiteral("DBFix"));
    DBFix->setHorizontalHeaderLabels(fix);
    // its last columns are reached by scrolling, as the other grid's are; both keep a bar below
    DBFix->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The left table has no bar of its own; it follows the vertical bar of the right one.
    DBFix->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBFix->verticalHeader()->hide();
    DBGrid = new QTableWidget(0, int(grid.size()), host);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->setHorizontalHeaderLabels(grid);
    DBGrid->verticalHeader()->hide();
    DBGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (QTableWidget* g : {DBFix, DBGrid}) {
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    }
    lay->addWidget(DBFix, 2);
    lay->addWidget(DBGrid, 5);
    static_cast<QVBoxLayout*>(host->layout())->addLayout(lay, 1);
    // The two grids scroll and select together.
    connect(DBGrid->verticalScrollBar(), &QScrollBar::valueChanged, DBFix->verticalScrollBar(), &QScrollBar::setValue);
    // Each table moves the other to its row. The test for a different row ends the exchange after
    // one step; without it the two handlers would keep calling each other. Row -1 means no current
    // cell, and qMax turns a missing column into 0.
    connect(DBFix, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) {
        if (r >= 0 && DBGrid->currentRow() != r) DBGrid->setCurrentCell(r, qMax(0, DBGrid->currentColumn()));
    });
    connect(DBGrid, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) {
        if (r >= 0 && DBFix->currentRow() != r) DBFix->setCurrentCell(r, qMax(0, DBFix->currentColumn()));
    });
    connect(DBFix, &QTableWidget::cellClicked, this, [this](int r, int c) { DBGridCellClick(r, c, true); });
    connect(DBGrid, &QTableWidget::cellClicked, this, [this](int r, int c) { DBGridCellClick(r, c, false); });
    auto edited = [this](QTableWidget* g, const TCol* cols) {
        connect(g, &QTableWidget::itemChanged, this, [this, cols](QTableWidgetItem* it) {
            // itemChanged also fires when code sets a text or a colour, so mFilling holds it back
            // while pRefresh fills the tables. The row number and 取込 cells have no field and are
            // skipped.
            if (mFilling || !cols[it->column()].column[0]) return;
            cellEdited(it->row(), QLatin1String(cols[it->column()].column), it->text());
        });
    };
    edited(DBFix, kFix);
    edited(DBGrid, kGrid);
}

void TfBookTextIn::buildButtons(QWidget* host) {
    auto* row = new QHBoxLayout;
    // Adds caption, number and unit to the row, and returns the caption so that the warning one
    // can be hidden along with its number.
    auto count = [&](const QString& caption, const char* name, QLabel*& out) {
        auto* cap = new QLabel(caption, host);
        row->addWidget(cap);
        out = cfPlacedLabel(host, name, QStringLiteral("0"));
        row->addWidget(out);
        row->addWidget(new QLabel(QStringLiteral("件"), host));
        return cap;
    };
    count(QStringLiteral("読込件数"), "lblAllCount", lblAllCount);
    count(QStringLiteral("エラー件数"), "lblErrorCount", lblErrorCount);
    lblWorningCaption = count(QStringLiteral("警告件数"), "lblWorningCount", lblWorningCount);
    auto* err = cfPlacedLabel(host, "lblErrorColor", QStringLiteral("エラー色"));
    err->setStyleSheet(QStringLiteral("background: rgb(255,0,0);"));
    auto* warn = cfPlacedLabel(host, "lblWorningColor", QStringLiteral("警告色"));
    warn->setStyleSheet(QStringLiteral("background: rgb(255,192,192);"));
    row->addWidget(err);
    row->addWidget(warn);
    btnErrorSearch = cfPlacedButton(host, "btnErrorSearch", QStringLiteral("エラー"));
    btnWorningSearch = cfPlacedButton(host, "btnWorningSearch", QStringLiteral("警告"));
    btnClear = cfPlacedButton(host, "btnClear", QStringLiteral("クリア"));
    btnReplUp = cfPlacedButton(host, "btnReplUp", QStringLiteral("一括変更"));
    btnTorikomiAll = cfPlacedButton(host, "btnTorikomiAll", QStringLiteral("一括取込"));
    for (QPushButton* b : {btnErrorSearch, btnWorningSearch, btnClear, btnReplUp, btnTorikomiAll}) row->addWidget(b);
    connect(btnErrorSearch, &QPushButton::clicked, this, [this] { btnErrorSearchClick(); });
    connect(btnWorningSearch, &QPushButton::clicked, this, [this] { btnSearchClick(false); });
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
    connect(btnReplUp, &QPushButton::clicked, this, [this] { btnReplUpClick(); });
    connect(btnTorikomiAll, &QPushButton::clicked, this, [this] { btnTorikomiAllClick(); });
    static_cast<QVBoxLayout*>(host->layout())->addLayout(row);
}

// The order matters: tabs, buttons and tables must exist before the settings are applied, because
// pctMainChange shows and hides them. The final pRefresh brings back rows that an earlier visit
// left in the work table.
void TfBookTextIn::FormCreate() {
    TfBaseForm::FormCreate();
    resize(1024, 720);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 56, 8, 8);
    cfAddScreenHeading(this, QStringLiteral("蔵書テキスト取込"));
    lay->addWidget(
        new QLabel(QStringLiteral("書籍納入業者さんから受取ったテキストデータで蔵書を一括登録します。"), this));
    lay->addWidget(new QLabel(QStringLiteral("[参照読込]を押して、ファイルを選択するとデータを読み込みます。"), this));
    lay->addWidget(
        new QLabel(QStringLiteral("エラー、警告が出た場合は、[拡張形式]のオプションを確認してください。"), this));
    pctMain = cfPlaced<QTabWidget>(this, "pctMain");
    pctMain->addTab(buildTextTab(mOld, false), QStringLiteral("通常形式"));
    pctMain->addTab(buildTextTab(mNew, true), QStringLiteral("拡張形式"));
    pctMain->addTab(buildArchiveTab(), QStringLiteral("書誌テーブル"));
    lay->addWidget(pctMain);
    buildButtons(this);
    buildGrids(this);
    auto* keep = new QLabel(QStringLiteral("[戻る]ボタンを押して画面を移動してもリストは消えません。"), this);
    keep->setStyleSheet(QStringLiteral("color: red;"));
    lay->addWidget(keep);

    mChk.pReadLibrary();
    const QString tab = ini(QStringLiteral("pctMain"), QStringLiteral("0"));
    // Any stored value other than "0" or "1" opens the third tab.
    const int index = tab == QLatin1String("0") ? 0 : tab == QLatin1String("1") ? 1 : 2;
    // -1 means that no text tab has been shown yet, so pctMainChange has nothing to copy and
    // FormClose leaves the shared options in the settings as they are.
    mintPrevOldNewPage = index == 2 ? -1 : index;
    mTextTabShown = index != 2;
    // The two tabs share one set of keys, so both start with the same values.
    for (TTab* t : {&mOld, &mNew}) {
        t->digit->setChecked(ini(QStringLiteral("chkDigit"), QStringLiteral("0")) == QLatin1String("1"));
        t->split->setChecked(ini(QStringLiteral("chkSplit"), QStringLiteral("0")) == QLatin1String("1"));
        t->biko->setChecked(ini(QStringLiteral("chkBiko"), QStringLiteral("0")) == QLatin1String("1"));
        (ini(QStringLiteral("rgEncode"), QStringLiteral("0")) == QLatin1String("1") ? t->utf8 : t->sjis)
            ->setChecked(true);
    }
    pLoadExtOptions();
    pctMain->setCurrentIndex(index);
    // Called by hand because setCurrentIndex gives no signal when the index is unchanged. The
    // signal is connected afterwards, so this first call is not doubled.
    pctMainChange(index);
    connect(pctMain, &QTabWidget::currentChanged, this, [this](int i) { pctMainChange(i); });
    mChk.pRequeryMasters();
    pRefresh();
}

void TfBookTextIn::FormShow() {
    pDisplayCount();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("蔵書テキスト取込　一括"));
}

void TfBookTextIn::FormClose() {
    cfIni_WR(kSection, QStringLiteral("pctMain"), QString::number(pctMain->currentIndex()), 2);
    // The shared options come from the text tab used last, which holds the newest values because
    // pctMainChange copies them across. For the encoding, 1 stands for UTF-8 and 0 for SJIS.
    if (mintPrevOldNewPage != -1) {
        TTab& t = lastTab();
        iniWrite(QStringLiteral("chkDigit"), t.digit->isChecked());
        iniWrite(QStringLiteral("chkSplit"), t.split->isChecked());
        iniWrite(QStringLiteral("chkBiko"), t.biko->isChecked());
        iniWrite(QStringLiteral("rgEncode"), t.utf8->isChecked());
    }
    pSaveExtOptions();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("装備処理メニュー"));
    TfBaseForm::FormClose();
}

void TfBookTextIn::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // Enter in a list (or in the cell being typed) takes the value and moves to the next cell.
    QWidget* r = cfKeyReceiver();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && r &&
        (r == DBGrid || r == DBFix || DBGrid->isAncestorOf(r) || DBFix->isAncestorOf(r))) {
        // The key is passed by reference, so the change reaches the caller. Returning here keeps
        // the base form's own key handling out of it. The editor of an open cell is a child of its
        // table, which is why the test also looks at ancestors.
        key = Qt::Key_Tab;
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

// The first three options are on unless "0" is stored, so a missing key, read as "-1", switches
// them on. The others are on only for "1".
void TfBookTextIn::pLoadExtOptions() {
    chkPossessN->setChecked(ini(QStringLiteral("chkPossessN"), QStringLiteral("-1")) != QLatin1String("0"));
    chkReceptN->setChecked(ini(QStringLiteral("chkReceptN"), QStringLiteral("-1")) != QLatin1String("0"));
    chkEstimateN->setChecked(ini(QStringLiteral("chkEstimateN"), QStringLiteral("-1")) != QLatin1String("0"));
    chkISBNN->setChecked(ini(QStringLiteral("chkISBNN"), QStringLiteral("0")) == QLatin1String("1"));
    chkWriterN->setChecked(ini(QStringLiteral("chkWriterN"), QStringLiteral("0")) == QLatin1String("1"));
    chkNdcUpdate->setChecked(ini(QStringLiteral("chkNdcUpdate"), QStringLiteral("0")) == QLatin1String("1"));
    bool ok = false;
    const int kind = ini(QStringLiteral("cmbDataTypeN"), QStringLiteral("0")).toInt(&ok);
    // Text that is not a number, or a number outside 0 to 3 such as 4, falls back to kind 0; the
    // value is later used as an array index.
    mintDataType = ok && kind >= 0 && kind <= 3 ? kind : 0;
    cmbDataTypeN->setCurrentIndex(mintDataType);
}

void TfBookTextIn::pSaveExtOptions() {
    iniWrite(QStringLiteral("chkPossessN"), chkPossessN->isChecked());
    iniWrite(QStringLiteral("chkReceptN"), chkReceptN->isChecked());
    iniWrite(QStringLiteral("chkEstimateN"), chkEstimateN->isChecked());
    iniWrite(QStringLiteral("chkISBNN"), chkISBNN->isChecked());
    iniWrite(QStringLiteral("chkWriterN"), chkWriterN->isChecked());
    iniWrite(QStringLiteral("chkNdcUpdate"), chkNdcUpdate->isChecked());
    // Stores the kind of the rows in the list, not the choice in the combo box, which may have
    // been changed since the read. The rows outlast the screen, and the kind is needed to
    // recognise their first row when it opens again.
    cfIni_WR(kSection, QStringLiteral("cmbDataTypeN"), QString::number(mintDataType), 2);
}

// Carries the path and the shared options over to the other text tab, then shows the controls that
// belong to the new page. The lists and the warning count are for the text tabs only.
void TfBookTextIn::pctMainChange(int index) {
    auto copy = [](const TTab& from, TTab& to) {
        to.path->setText(from.path->text());
        to.split->setChecked(from.split->isChecked());
        to.biko->setChecked(from.biko->isChecked());
        to.digit->setChecked(from.digit->isChecked());
        (from.utf8->isChecked() ? to.utf8 : to.sjis)->setChecked(true);
    };
    if (mintPrevOldNewPage == 0 && index == 1) copy(mOld, mNew);
    if (mintPrevOldNewPage == 1 && index == 0) copy(mNew, mOld);
    const bool text = index != 2;
    // The third tab leaves the value alone, so a detour loses nothing: going from 0 to 2 and then
    // to 1 still copies from the first tab to the second.
    if (text) mintPrevOldNewPage = index;
    btnReplUp->setEnabled(text);
    DBFix->setVisible(text);
    DBGrid->setVisible(text);
    lblWorningCaption->setVisible(text);
    lblWorningCount->setVisible(text);
    btnWorningSearch->setVisible(text);
    if (!text) mArchiveTab->pRefresh();  // the list of an earlier read stays
    pDisplayCount();
}

// Follows the text tab used last rather than the page showing, so the answer holds while the third
// tab is open.
bool TfBookTextIn::extendedActive() const { return mintPrevOldNewPage == 1; }

// Copies the screen's options into the checker and the registrar. Boxes changed after this call
// have no effect until it is called again.
void TfBookTextIn::pSyncOptions() {
    TTab& t = lastTab();
    TTextInCheckOptions& o = mChk.opt;
    o.extended = extendedActive();
    o.digit = t.digit->isChecked();
    o.split = t.split->isChecked();
    o.possessErr = chkPossessN->isChecked();
    o.receptErr = chkReceptN->isChecked();
    o.estimateErr = chkEstimateN->isChecked();
    o.isbnStrict = chkISBNN->isChecked();
    o.writerIgnore = chkWriterN->isChecked();
    // The normal format has no kinds, so a kind left over from the extended tab is not passed on.
    mReg.dataKind = o.extended ? mintDataType : 0;
    mReg.ndcUpdate = chkNdcUpdate->isChecked();
}

void TfBookTextIn::btFilePathClick() {
    TTab& t = pctMain->currentIndex() == 1 ? mNew : mOld;
    QFileDialog dlg(this, QString(), QFileInfo(t.path->text()).absolutePath(),
                    QStringLiteral("テキスト ファイル (*.txt *.csv *.tsv *.TXT *.CSV *.TSV)"));
    dlg.setObjectName(QStringLiteral("OpenDialog1"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (!t.path->text().isEmpty()) dlg.selectFile(t.path->text());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    pReadFile(dlg.selectedFiles().constFirst());
}

// Loads a file into the work table in the format of the showing tab, checking the rows as they are
// read. A refused file or one of the wrong kind returns early and leaves the list alone; after an
// exception the list is still reloaded, so the screen shows what the table really holds.
void TfBookTextIn::pReadFile(const QString& path) {
    const bool extended = pctMain->currentIndex() == 1;
    TTab& t = extended ? mNew : mOld;
    // Set before pSyncOptions, which takes its options from the tab named here.
    mintPrevOldNewPage = extended ? 1 : 0;
    t.path->setText(path);
    try {
        // A refused file leaves the list as it was.
        const TTextInFileLines file = cfReadTextInFile(path, t.utf8->isChecked());
        if (!file.ok()) {
            cpSetSysErrLog2(this, QStringLiteral("holdings file refused: ") + file.why);
            cfMsgBox(this, QStringLiteral("I"), file.code, mtInformation, mbOK, QStringLiteral("OK"), file.p1);
            return;
        }
        const QStringList& lines = file.lines;
        int kind = 0;
        {
            TWait wait(this, QStringLiteral("読み込み中"), true);
            if (!fCheckFileKind(lines, extended, cmbDataTypeN->currentIndex(), kind)) {
                // Ends the wait window before the message appears. The destructor of wait calls
                // pEnd again on the return, so pEnd has to bear a second call.
                if (fWaitMes) fWaitMes->pEnd();
                cfMsgBox2(this, QStringLiteral("ファイル種別が違います。"), QStringLiteral("E"),
                          QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"));
                return;
            }
            // kind was filled in by fCheckFileKind. It must be set before pSyncOptions, which
            // passes it to the registrar.
            mintDataType = kind;
            pSyncOptions();
            mChk.pRequeryMasters();
            TTextInReadOptions opt;
            opt.extended = extended;
            opt.utf8 = t.utf8->isChecked();
            opt.dataKind = kind;
            // The callbacks supply the row check, the progress with its cancel answer, the
            // handling of directives found in the file, and the look-ups for a batch of rows. The
            // total is given as 0, so the progress carries just the running count.
            pSetGridValue(
                lines, opt, [this](TTextInRow& r) { mChk.pCheckAll(r); },
                [](int counter) { return progressStep(counter, 0, QStringLiteral("読み込み中")); },
                [this, extended](const TTextInDirectives& d) {
                    if (!extended) return;
                    // Switched-off options stay off on the screen and in its settings.
                    if (d.possessOff) chkPossessN->setChecked(false);
                    if (d.receptOff) chkReceptN->setChecked(false);
                    if (d.estimateOff) chkEstimateN->setChecked(false);
                    // The boxes have just changed, and the checker still holds the options copied
                    // before the read.
                    pSyncOptions();
                },
                [this](const QList<TTextInRow>& rows) { mChk.pPrefetch(rows); });
        }
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
    pRefresh();
    pDisplayCount();
}

// Checks the stored rows again under the present options, which is how a changed option or an
// edited cell shows up in colours and counts.
void TfBookTextIn::btnCheckAllClick() {
    if (mRows.isEmpty()) return;
    try {
        TWait wait(this, QStringLiteral("データチェック中"), false);
        pSyncOptions();
        // The answer of progressStep is dropped, since this wait window is opened without a cancel
        // choice.
        mChk.pDBDataCheck([](int n, int total) { progressStep(n, total, QStringLiteral("読み込み中")); });
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
    pRefresh();
    pDisplayCount();
}

void TfBookTextIn::btnClearClick() {
    // Only an explicit No keeps the list: a question closed without an answer empties it too.
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00180"), mtConfirmation, mbYesNo, QStringLiteral("No")) ==
        mrNo)
        return;
    if (pctMain->currentIndex() == 2) {
        mArchiveTab->btnClearClick();
        return;
    }
    try {
        // Without a condition the whole list goes; the callers that remove one row pass its
        // row_no.
        cpDeleteTextInRows();
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
    pRefresh();
    pDisplayCount();
}

// Moves to the next row with an error or a warning below the current one. It does not start again
// from the top: past the last such row the selection stays where it is. The counts are those of
// the last check, so an edit made since then is not reflected.
void TfBookTextIn::btnSearchClick(bool errors) {
    if (pctMain->currentIndex() == 2) return;
    const int current = DBFix->currentRow();
    // With no row selected the search starts from row number 0.
    const int from = current >= 0 && current < mRows.size() ? mRows.at(current).rowNo : 0;
    const QVariant next =
        cfGetSqlValue(QString(),
                      QStringLiteral("select min(row_no) from tmp_book_textin where lib_id = :lib and client_key = :ck"
                                     " and row_no > :from and ") +
                          (errors ? QStringLiteral("error_count > 0") : QStringLiteral("worning_count > 0")),
                      {{QStringLiteral("lib"), pstrLibCode},
                       {QStringLiteral("ck"), cfGetClientKey()},
                       {QStringLiteral("from"), from}});
    // min() over no rows gives NULL, which here means that no further row was found.
    if (next.isNull()) return;
    // Rows are matched by their stored number, because the position stops agreeing with it once
    // rows have been removed. If row_no 1 was registered, row_no 2 stands at index 0.
    for (int i = 0; i < mRows.size(); ++i)
        if (mRows.at(i).rowNo == next.toInt()) {
            DBFix->setCurrentCell(i, qMax(0, DBFix->currentColumn()));
            DBFix->scrollToItem(DBFix->item(i, 0));
        }
}

void TfBookTextIn::btnReplUpClick() {
    if (mRows.isEmpty() || pctMain->currentIndex() == 2) return;
    TfBookTextInReplUp dlg(this);
    dlg.exec();
    // Any other mode leaves the list as it is, without a new check.
    if (dlg.pfGetSyoriMode() != 1) return;
    try {
        pSyncOptions();
        mChk.pDBDataCheck();
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
    pRefresh();
    pDisplayCount();
}

// Registers what it can in one run: check again, count the rows that qualify, ask, register, then
// tidy up. The check comes first because edited cells are stored unchecked. The ways out after it
// refresh the list, since the check may have changed flags even when nothing is registered.
void TfBookTextIn::btnTorikomiAllClick() {
    if (pctMain->currentIndex() == 2) return mArchiveTab->btnTorikomiAllClick();
    if (mRows.isEmpty()) return;
    try {
        pSyncOptions();
        {
            TWait wait(this, QStringLiteral("データチェック中"), false);
            mChk.pDBDataCheck();
        }
        if (cfTextInRowsToRegisterCount() == 0) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00177"), mtInformation, mbOK, QStringLiteral("OK"));
            pRefresh();
            pDisplayCount();
            return;
        }
        if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00178"), mtConfirmation, mbYesNo,
                     QStringLiteral("Yes")) != mrYes) {
            pRefresh();
            pDisplayCount();
            return;
        }
        // The question about 予備（１） is asked only when the box is off and a row to be registered
        // has such a text. Its default answer is No.
        bool note = lastTab().biko->isChecked();
        if (!note) {
            if (cfTextInRowsToRegisterHaveNote() && cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00176"),
                                                             mtConfirmation, mbYesNo, QStringLiteral("No")) == mrYes)
                note = true;
        }
        TTextInRunResult res;
        {
            // Opened with a cancel choice: the callback below returns false on a cancel, and the
            // run reports it in res.cancelled.
            TWait wait(this, QStringLiteral("一括取込実行中"), true);
            res = cpRegisterAllRows(mChk, mReg, note, [](int n, int total) {
                return progressStep(n, total, QStringLiteral("一括取込実行中"));
            });
        }
        // After a cancel the leading kind row stays, as rows of that kind may still be waiting
        // below it.
        if (!res.cancelled) {
            pDropDataTypeRow();
            if (!res.rowFailed) mChk.pDBDataCheck();
        }
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
    pRefresh();
    pDisplayCount();
}

// Two cells act on a click: the MARC number on the right, which is cleared after a question, and
// 取込 on the left, which registers that one row. Clicks on other cells end here without effect.
void TfBookTextIn::DBGridCellClick(int r, int column, bool fixed) {
    if (r < 0 || r >= mRows.size()) return;
    // With a kind other than 0, the first row is the marker naming the kind, not a book, so it can
    // be neither changed nor registered.
    const bool kindRow = mintDataType != 0 && r == 0;
    const QString col = QLatin1String(fixed ? kFix[column].column : kGrid[column].column);
    if (!fixed && col == QLatin1String("marc_no")) {
        if (kindRow || mRows.at(r)[QStringLiteral("marc_no")].trimmed().isEmpty()) return;
        if (cfMsgBox2(this, QStringLiteral("Marc№をクリアしますか？"), QStringLiteral("E"), QStringLiteral("00001"),
                      mtConfirmation, mbYesNo, QStringLiteral("Yes")) != mrYes)
            return;
        TTextInRow& row = mRows[r];
        // Without a MARC number the record counts as 独自, so both fields change together. The row
        // is stored without a check; its flags stay until the next one.
        row.text[QStringLiteral("book_kind")] = QStringLiteral("独自");
        row.text[QStringLiteral("marc_no")] = QString();
        try {
            cpStoreTextInRow(row, false);
        } catch (const std::exception& e) {
            cpScreenError(this, e);
        }
        pRefresh();
        return;
    }
    if (!fixed || column != 1 || kindRow) return;
    try {
        pSyncOptions();
        // Works on a copy. The result reaches the list through cpStoreTextInRow and pRefresh,
        // which reloads mRows.
        TTextInRow row = mRows.at(r);
        mChk.pRequeryMasters();
        mChk.pCheckAll(row);
        // Stored before the errors are looked at, so that the refresh after the message shows the
        // offending cells in colour.
        cpStoreTextInRow(row, false);
        if (row.error_count > 0) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00175"), mtInformation, mbOK, QStringLiteral("OK"));
            pRefresh();
            pDisplayCount();
            return;
        }
        // A negative result means that an id has reached its maximum. The error count is worked
        // out again and stored, so the row turns red in the list.
        if (mChk.fMakeMasters(row) < 0) {
            TTextInChecker::pSetErrorCount(row);
            cpStoreTextInRow(row, false);
            cfMsgBox2(this, kFull, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"));
            pRefresh();
            pDisplayCount();
            return;
        }
        static const char16_t* const asks[] = {
            u"取り込んでもよろしいですか？", u"不明として取り込みます。よろしいですか？",
            u"紛失として取り込みます。よろしいですか？", u"除籍として取り込みます。よろしいですか？"};
        // Index into asks: 0 plain, 1 不明, 2 紛失, 3 除籍. The normal format uses 0 whatever kind was
        // read before.
        const int kind = extendedActive() ? mintDataType : 0;
        if (cfMsgBox2(this, QString::fromUtf16(asks[kind]), QStringLiteral("E"), QStringLiteral("00001"),
                      mtConfirmation, mbYesNo, QStringLiteral("Yes")) != mrYes) {
            pRefresh();
            return;
        }
        bool note = lastTab().biko->isChecked();
        if (!note && !row[QStringLiteral("note1")].trimmed().isEmpty())
            note = cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00176"), mtConfirmation, mbYesNo,
                            QStringLiteral("No")) == mrYes;
        mReg.pStartRun();
        // The work row is removed only after a successful registration; otherwise it stays in the
        // list for another try.
        if (mReg.fRegisterWorkRows(this, row, note)) {
            cpDeleteTextInRows(QStringLiteral("row_no = ") + QString::number(row.rowNo));
            pDropDataTypeRow();
        }
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
    pRefresh();
    pDisplayCount();
}

// Removes the marker row once no book is left below it. The kind itself goes back to 0 later, when
// pDisplayCount finds mRows empty after the refresh.
void TfBookTextIn::pDropDataTypeRow() {
    if (mintDataType == 0) return;
    // Read from the table, because mRows still holds the rows that were just registered.
    const QList<TTextInRow> left = cfLoadTextInRows();
    if (left.size() != 1) return;
    // A single remaining row may also be a real book, so it is deleted only when its number is one
    // of the three markers.
    const QString accn = left.first()[QStringLiteral("accn")];
    if (accn == QStringLiteral(";不明") || accn == QStringLiteral(";紛失") || accn == QStringLiteral(";除籍"))
        cpDeleteTextInRows(QStringLiteral("row_no = ") + QString::number(left.first().rowNo));
}

// Saves a typed value at once but does not check it. Colours and counts keep their old state until
// a recheck, a click on 取込 or the bulk run.
void TfBookTextIn::cellEdited(int r, const QString& column, const QString& value) {
    if (r < 0 || r >= mRows.size()) return;
    TTextInRow& row = mRows[r];
    row.text[column] = value;
    try {
        cpStoreTextInRow(row, false);
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
}

void TfBookTextIn::pRefresh() {
    try {
        mRows = cfLoadTextInRows();
    } catch (const std::exception& e) {
        cpScreenError(this, e);
        // A failed load empties the list rather than leaving rows that may not match the table.
        mRows.clear();
    }
    // Setting texts and colours fires itemChanged; without this flag each filled cell would be
    // written back to the table, long values in their cut form.
    mFilling = true;
    const int keep = DBFix->currentRow();
    DBFix->setRowCount(int(mRows.size()));
    DBGrid->setRowCount(int(mRows.size()));
    for (int r = 0; r < mRows.size(); ++r) {
        const TTextInRow& row = mRows.at(r);
        auto put = [&](QTableWidget* g, int c, const QString& text, bool editable) {
            auto* it = new QTableWidgetItem(text.left(255));
            Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            // A cell shows 255 characters; a longer value is not edited through its cut form.
            if (editable && text.size() <= 255) f |= Qt::ItemIsEditable;
            it->setFlags(f);
            g->setItem(r, c, it);
        };
        const bool kindRow = mintDataType != 0 && r == 0;
        // Shows the position in the list, not the stored row_no, so the numbers stay without gaps
        // after rows are removed.
        put(DBFix, 0, QString::number(r + 1), false);
        put(DBFix, 1, QStringLiteral("取込"), false);
        put(DBFix, 2, row[QStringLiteral("book_kind")], false);
        put(DBFix, 3, row[QStringLiteral("accn")], !kindRow);
        put(DBFix, 4, row[QStringLiteral("title")], !kindRow);
        for (int c = 0; c < int(std::size(kGrid)); ++c) {
            const QString col = QLatin1String(kGrid[c].column);
            // The MARC number cannot be typed over; in this list it is cleared by a click, which
            // also resets the record type.
            put(DBGrid, c, row[col], !kindRow && col != QLatin1String("marc_no"));
        }
        pPaintRow(r);
    }
    mFilling = false;
    if (keep >= 0 && keep < mRows.size()) DBFix->setCurrentCell(keep, 0);
}

// Colours a row by fixed precedence: the marker grey wins over everything, then red, then pink,
// then the alternating background. The row number cell sums up the whole row; the other cells show
// their own state.
void TfBookTextIn::pPaintRow(int r) {
    const TTextInRow& row = mRows.at(r);
    const QColor plain = r % 2 == 0 ? palette().color(QPalette::Button) : kEven;
    auto paint = [&](QTableWidgetItem* it, const QString& col, bool rowState) {
        if (!it) return;
        QColor c = plain;
        // A length of 0 means that no limit applies. Otherwise a longer value is red whatever its
        // flag says: with a limit of 20, a text of 21 characters is an error.
        const int len = rowState ? 0 : cfTextInFieldLength(col);
        if (rowState) {
            if (row.error_count != 0)
                c = kError;
            else if (row.worning_count != 0)
                c = kWarning;
        } else if (len > 0 && row[col].size() > len) {
            c = kError;
        } else if (kFlagged.contains(col)) {
            // The flag is found by name, so isbn reads isbn_flg. -2 is an error and a comparison
            // value such as -1100 a warning; other values leave the plain colour.
            const int f = row.flg(col + QStringLiteral("_flg"));
            if (f == -2)
                c = kError;
            else if (isWarning(f))
                c = kWarning;
        } else {
            // These three fields are coloured from the digits of the comparison flags of the
            // holding number and the MARC number. With accn_flg at -1100, the title turns pink
            // while subtitle and series stay plain.
            const int part = col == QLatin1String("title")       ? 0
                             : col == QLatin1String("sub_title") ? 1
                             : col == QLatin1String("serise")    ? 2
                                                                 : -1;
            if (part >= 0 && (differs(row.flg(QStringLiteral("accn_flg")), part) ||
                              differs(row.flg(QStringLiteral("marc_no_flg")), part)))
                c = kWarning;
        }
        if (mintDataType != 0 && r == 0) c = kKindRow;
        it->setBackground(c);
    };
    paint(DBFix->item(r, 0), QString(), true);
    // Starts at 2: cell 0 was painted above, and the 取込 cell keeps its default look.
    for (int c = 2; c < int(std::size(kFix)); ++c) paint(DBFix->item(r, c), QLatin1String(kFix[c].column), false);
    for (int c = 0; c < int(std::size(kGrid)); ++c) paint(DBGrid->item(r, c), QLatin1String(kGrid[c].column), false);
}

void TfBookTextIn::pDisplayCount() {
    // The labels are made after the tabs, and the third tab's onCount can lead here, so a call
    // before they exist is ignored.
    if (!lblAllCount) return;
    if (pctMain->currentIndex() == 2) {
        lblAllCount->setText(QString::number(mArchiveCount.first));
        lblErrorCount->setText(QString::number(mArchiveCount.second));
        lblWorningCount->setText(QStringLiteral("0"));
        return;
    }
    int errors = 0, warnings = 0;
    try {
        db::Query q(*pconMain);
        // An aggregate without grouping returns one row even when the table has none for this
        // client, so the counts are read without a test for an empty result.
        q.setSql(QStringLiteral("select count(*) filter (where error_count > 0) as e,"
                                " count(*) filter (where worning_count > 0) as w"
                                " from tmp_book_textin where lib_id = :lib and client_key = :ck"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("ck"), cfGetClientKey());
        q.open();
        errors = q.i32(QStringLiteral("e"));
        warnings = q.i32(QStringLiteral("w"));
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
    lblAllCount->setText(QString::number(mRows.size()));
    lblErrorCount->setText(QString::number(errors));
    lblWorningCount->setText(QString::number(warnings));
    // With the list empty there is no marker row any more, so the kind returns to 通常; otherwise
    // the first row of a later list could be taken for a marker.
    if (mRows.isEmpty()) {
        cmbDataTypeN->setCurrentIndex(0);
        mintDataType = 0;
    }
}

}  // namespace bokla
