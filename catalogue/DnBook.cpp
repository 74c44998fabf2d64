/*
 * Runs the allocation screen: a record is loaded by ISBN or search, its fields and those of the
 * copy are adjusted, and the copy is registered under an accession number. Between the steps the
 * data lives in the work tables tmp_book and tmp_book_local, and mBound ties their columns to the
 * controls. pShowWork copies the tables to the controls and pPostWork copies changed controls
 * back, so actions on the work record post first and show afterwards. mLoading keeps the program's
 * own settings from counting as input; mblnUpdate tells the registration that the record was
 * edited.
 */
#include "catalogue/DnBook.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

#include "catalogue/AuthMark.h"
#include "catalogue/Book.h"
#include "catalogue/Book_Local.h"
#include "catalogue/Book_Pubyear.h"
#include "catalogue/Book_writer.h"
#include "catalogue/ConvNdc.h"
#include "catalogue/DnBookAdd.h"
#include "catalogue/DnBookIsbn.h"
#include "catalogue/DnBookMarcDb.h"
#include "catalogue/DnBookMarcXml.h"
#include "catalogue/FuncTOOLi.h"
#include "catalogue/SorvikFunc2010.h"
#include "catalogue/WorkRecord.h"
#include "foundation/ImeReading.h"
#include "foundation/Logs.h"
#include "foundation/MasterList.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "foundation/db/DbError.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "shell/AppError.h"
#include "shell/Navigation.h"

namespace bokla {

namespace {

// Has to fit the input mask "9999/99/99" that bindEdit gives the date fields.
const QString kDateFormat = QStringLiteral("yyyy/MM/dd");

// Strips what the date mask itself puts into the text: an untouched field gives an empty result,
// while a half-typed "2024/__/__" gives "2024" and so still counts as input.
QString emptyMaskText(const QString& text) {
    QString t = text;
    t.remove(QLatin1Char('/'));
    t.remove(QLatin1Char('_'));
    return t.trimmed();
}

// The id a master list carries; the empty item's "NULL" is no id.
QString comboCode(const QComboBox* c) {
    const QString code = c->currentData().toString();
    return code == QLatin1String("NULL") ? QString() : code;
}

// An empty code takes the first item, the empty one of the master lists. A code that the list
// lacks gives index -1, which comboCode reads as no id as well, because there is no current item
// to carry data.
void selectCode(QComboBox* c, const QString& code) {
    if (code.isEmpty()) {
        c->setCurrentIndex(c->count() > 0 ? 0 : -1);
        return;
    }
    const int i = c->findData(code);
    c->setCurrentIndex(i);
}

// The recent list's date cells.
QString monthDay(const QVariant& v) {
    const QDate d = v.toDate();
    return d.isValid() ? d.toString(QStringLiteral("MM/dd")) : QString();
}

}  // namespace

void registerDnBookScreen() {
    // The navigation gets a factory, so the screen is built on request with the given owner as its
    // parent.
    cpRegisterScreen(ncDnBook, [](QWidget* o, const QString&) -> QDialog* { return new TfDnBook(o); });
}

TfDnBook::TfDnBook(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fDnBook"));
    setWindowTitle(QStringLiteral("蔵書引当"));
    resize(1024, 768);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);
    // buildHeader, buildEntry and buildRecent append themselves to the vertical layout, so the
    // order of the calls is the order on the screen. The two panels exist only after buildRecord
    // and buildHolding and are put into their row afterwards, at widths of 3 to 2.
    buildHeader();
    buildEntry();
    auto* panels = new QHBoxLayout;
    layout->addLayout(panels, 1);
    buildRecord();
    buildHolding();
    panels->addWidget(pnlRecord, 3);
    panels->addWidget(pnlHolding, 2);
    buildRecent();
}

TfDnBook::~TfDnBook() = default;

void TfDnBook::buildHeader() {
    auto* row = new QHBoxLayout;
    auto* caption = cfPlacedLabel(this, "lblCaption", QStringLiteral("引当モード"));
    caption->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 22px;"));
    auto* note = new QLabel(QStringLiteral("本の引当(登録)をします。"), this);
    imgEdit = cfPictureButton(this, "imgEdit", QStringLiteral("i7_syoshihensyuu.gif"));
    HelpImg = cfHelpButton(this, this);
    imgBack = cfBackButton(this, this, "imgBack", [this] { imgBackClick(); });
    for (QPushButton* b : {imgEdit, HelpImg, imgBack}) b->setFixedSize(80, 44);
    row->addWidget(caption);
    row->addWidget(note, 1);
    row->addWidget(imgEdit);
    row->addWidget(HelpImg);
    row->addWidget(imgBack);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    static_cast<QVBoxLayout*>(layout())->addWidget(
        new QLabel(QStringLiteral("本のISBN、蔵書番号のバーコードを順に読み込んで本の引当をします。"
                                  "手入力で本の情報を入力して引当もできます。"),
                   this));
    // Edits the record of the copy selected in the recent list, like 書誌編集 below the panels, and
    // not the work record.
    connect(imgEdit, &QPushButton::clicked, this, [this] { guarded([this] { recentEdit(); }); });
}

void TfDnBook::buildEntry() {
    auto* box = new QGroupBox(this);
    auto* grid = new QGridLayout(box);
    edtIsbn = cfPlaced<QLineEdit>(box, "edtIsbn");
    // Enough for a 13-digit ISBN with its four hyphens; edtIsbnKeyDown takes the hyphens out
    // before the lookup.
    edtIsbn->setMaxLength(17);
    // With the input method off, keys and barcode input arrive as plain characters and not as a
    // composition waiting to be confirmed.
    edtIsbn->setAttribute(Qt::WA_InputMethodEnabled, false);
    cbLocalYuusen = cfPlaced<QCheckBox>(box, "cbLocalYuusen", QStringLiteral("蔵書を優先で検索する"));
    cbLocalYuusen->setChecked(true);
    edtAccn = cfPlaced<QLineEdit>(box, "edtAccn");
    edtAccn->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtAccn));
    edtAccn->setAttribute(Qt::WA_InputMethodEnabled, false);
    lblAccnKeta = cfPlaced<QLabel>(box, "lblAccnKeta");
    btAccnAdd = cfPlacedButton(box, "btAccnAdd", QStringLiteral("引当[F1]"));
    cbKanryouMsg = cfPlaced<QCheckBox>(box, "cbKanryouMsg", QStringLiteral("登録完了時にメッセージを出す"));
    cbAddRetry = cfPlaced<QCheckBox>(box, "cbAddRetry", QStringLiteral("蔵書の再引当時に確認を出さずに再引当する"));
    auto* search = new QGroupBox(QStringLiteral("検索引当"), box);
    auto* searchRow = new QHBoxLayout(search);
    btMarcSearch = cfPlacedButton(search, "btMarcSearch", QStringLiteral("MARC検索[F9]"));
    btLocalSearch = cfPlacedButton(search, "btLocalSearch", QStringLiteral("蔵書検索[F10]"));
    searchRow->addWidget(btMarcSearch);
    searchRow->addWidget(btLocalSearch);
    grid->addWidget(new QLabel(QStringLiteral("ISBN"), box), 0, 0);
    grid->addWidget(edtIsbn, 0, 1);
    grid->addWidget(cbLocalYuusen, 0, 2, 1, 2);
    grid->addWidget(search, 0, 4, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("蔵書番号"), box), 1, 0);
    grid->addWidget(edtAccn, 1, 1);
    grid->addWidget(lblAccnKeta, 1, 2);
    grid->addWidget(btAccnAdd, 1, 3);
    grid->addWidget(cbKanryouMsg, 2, 1, 1, 2);
    grid->addWidget(cbAddRetry, 2, 3, 1, 2);
    static_cast<QVBoxLayout*>(layout())->addWidget(box);
    for (QLineEdit* e : {edtIsbn, edtAccn}) e->installEventFilter(this);
    connect(btAccnAdd, &QPushButton::clicked, this, [this] { guarded([this] { btAccnAddClick(); }); });
    connect(btMarcSearch, &QPushButton::clicked, this, [this] { guarded([this] { btMarcSearchClick(); }); });
    connect(btLocalSearch, &QPushButton::clicked, this, [this] { guarded([this] { btLocalSearchClick(); }); });
}

// Makes an edit and enters it in mBound, the list that pShowWork and pPostWork go by: a field
// outside it is neither loaded nor stored. column goes into the select of the work table as it
// stands, so it must be a column of tmp_book, or of tmp_book_local when local is set. The name
// prefix keeps fields of the same column apart, such as edt_price of the record and edtLocal_price
// of the copy.
QLineEdit* TfDnBook::bindEdit(QWidget* parent, const QString& column, bool local, TBound::Kind kind, int maxLength) {
    auto* e = cfPlaced<QLineEdit>(parent, (local ? QStringLiteral("edtLocal_") : QStringLiteral("edt_")) + column);
    if (maxLength > 0) e->setMaxLength(maxLength);
    if (kind == TBound::Number) {
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
    } else if (kind == TBound::Date) {
        e->setInputMask(QStringLiteral("9999/99/99;_"));
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
    }
    TBound b;
    b.widget = e;
    b.column = column;
    b.local = local;
    b.kind = kind;
    mBound << b;
    connect(e, &QLineEdit::textChanged, this, [this, e] { fieldChanged(e); });
    return e;
}

// Combos are bound as fields of the copy. fieldChanged counts on that: it returns for local fields
// before it casts the widget to QLineEdit, so a combo for a record column would need a change
// there.
QComboBox* TfDnBook::bindCombo(QWidget* parent, const QString& column) {
    auto* c = cfPlaced<QComboBox>(parent, QStringLiteral("cboLocal_") + column);
    TBound b;
    b.widget = c;
    b.column = column;
    b.local = true;
    b.kind = TBound::Code;
    mBound << b;
    c->installEventFilter(this);
    connect(c, &QComboBox::currentIndexChanged, this, [this, c] { fieldChanged(c); });
    return c;
}

// Points into mBound, so the result must not be kept while further fields are bound. Null for a
// control that is not bound, such as edtIsbn.
TfDnBook::TBound* TfDnBook::bound(QWidget* w) {
    for (TBound& b : mBound)
        if (b.widget == w) return &b;
    return nullptr;
}

// The table is part of the search because class_mark and price exist for the record and for the
// copy. Callers that name a column literally use the result without a null test, so a field taken
// out of buildRecord or buildHolding has to go from them too.
TfDnBook::TBound* TfDnBook::boundColumn(const QString& column, bool local) {
    for (TBound& b : mBound)
        if (b.column == column && b.local == local) return &b;
    return nullptr;
}

void TfDnBook::buildRecord() {
    pnlRecord = cfPlaced<QGroupBox>(this, "pnlRecord", QStringLiteral("書誌情報"));
    auto* grid = new QGridLayout(pnlRecord);
    int row = 0;
    // row is captured by reference, so each ++row below moves the next pair down. col 0 puts label
    // and field into grid columns 0 and 1, col 1 into 2 and 3.
    auto pair = [&](const QString& caption, QWidget* w, int col) {
        grid->addWidget(new QLabel(caption, pnlRecord), row, col * 2);
        grid->addWidget(w, row, col * 2 + 1);
    };
    auto text = [&](const char* column, int maxLength = 0) {
        return bindEdit(pnlRecord, QLatin1String(column), false, TBound::Text, maxLength);
    };
    pair(QStringLiteral("書名"), text("title1"), 0);
    pair(QStringLiteral("ヨミ"), text("title1_yomi"), 1);
    ++row;
    pair(QStringLiteral("著者名"), text("writerlist"), 0);
    pair(QStringLiteral("ヨミ"), text("writerlist_yomi"), 1);
    ++row;
    pair(QStringLiteral("ISBN(10桁)"), text("isbn", 20), 0);
    pair(QStringLiteral("ISBN(13桁)"), text("isbn13", 20), 1);
    ++row;
    pair(QStringLiteral("ISBN Set(10桁)"), text("isbn_set", 20), 0);
    pair(QStringLiteral("ISBN Set(13桁)"), text("isbn13_set", 20), 1);
    ++row;
    pair(QStringLiteral("図書館NDC"), text("class_mark", 50), 0);
    pair(QStringLiteral("MARCNDC"), text("marc_ndc", 50), 1);
    ++row;
    pair(QStringLiteral("定価"), text("price", 50), 0);
    pair(QStringLiteral("出版年"), text("pubyear", 50), 1);
    ++row;
    pair(QStringLiteral("出版社"), text("publica"), 0);
    pair(QStringLiteral("ヨミ"), text("publica_yomi"), 1);
    ++row;
    pair(QStringLiteral("ページ数"), bindEdit(pnlRecord, QStringLiteral("real_page"), false, TBound::Number, 9), 0);
    ++row;
    auto* buttons = new QHBoxLayout;
    auto* btBookAll = cfPlacedButton(pnlRecord, "btBookAll", QStringLiteral("全項目設定"));
    auto* btNdcSettei = cfPlacedButton(pnlRecord, "btNdcSettei", QStringLiteral("NDC変換設定"));
    pnlGetIsbn = cfPlaced<QLabel>(pnlRecord, "pnlGetIsbn");
    pnlGetIsbn->setFrameShape(QFrame::Panel);
    pnlGetIsbn->hide();
    txtMarcInfo = cfPlaced<QPlainTextEdit>(pnlRecord, "txtMarcInfo");
    txtMarcInfo->hide();
    buttons->addWidget(btBookAll);
    buttons->addWidget(btNdcSettei);
    buttons->addStretch();
    buttons->addWidget(pnlGetIsbn);
    grid->addLayout(buttons, row, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    connect(btBookAll, &QPushButton::clicked, this, [this] { guarded([this] { btBookAllClick(); }); });
    connect(btNdcSettei, &QPushButton::clicked, this, [this] { guarded([this] { btNdcSetteiClick(); }); });

    // The reading follows the input method's compositions; our filter runs after the watcher's.
    for (const char* c : {"title1", "publica"}) {
        QWidget* w = boundColumn(QLatin1String(c), false)->widget;
        // Qt calls the filter installed last first. This order lets the watcher see an input
        // method event before eventFilter asks it for the reading; swapped, eventFilter would ask
        // too early.
        w->installEventFilter(this);
        TImeReading::install(w);
    }
    // Filtered for the mouse release that fieldClicked answers with the dialog for class numbers,
    // publication year or authors.
    for (const char* c : {"class_mark", "marc_ndc", "pubyear", "writerlist", "writerlist_yomi"})
        boundColumn(QLatin1String(c), false)->widget->installEventFilter(this);
}

void TfDnBook::buildHolding() {
    pnlHolding = cfPlaced<QGroupBox>(this, "pnlHolding", QStringLiteral("所蔵情報"));
    auto* grid = new QGridLayout(pnlHolding);
    int row = 0;
    auto pair = [&](const QString& caption, QWidget* w) {
        grid->addWidget(new QLabel(caption, pnlHolding), row, 0);
        grid->addWidget(w, row, 1);
        ++row;
    };
    auto text = [&](const char* column, TBound::Kind kind = TBound::Text, int maxLength = 50) {
        return bindEdit(pnlHolding, QLatin1String(column), true, kind, maxLength);
    };
    auto* classMark = text("class_mark");
    pair(QStringLiteral("NDC分類"), classMark);
    pair(QStringLiteral("著者記号"), text("auth_mark"));
    pair(QStringLiteral("巻記号"), text("vol_mark"));
    cboPossess = bindCombo(pnlHolding, QStringLiteral("hon_possess_id"));
    pair(QStringLiteral("場所"), cboPossess);
    cboPutplace = bindCombo(pnlHolding, QStringLiteral("hon_putplace_id"));
    pair(QStringLiteral("排架場所"), cboPutplace);
    pair(QStringLiteral("財源"), bindCombo(pnlHolding, QStringLiteral("estimate_id")));
    pair(QStringLiteral("受入先"), bindCombo(pnlHolding, QStringLiteral("recept_id")));
    pair(QStringLiteral("寄贈者"), bindCombo(pnlHolding, QStringLiteral("present_id")));
    pair(QStringLiteral("禁帯出区分"), bindCombo(pnlHolding, QStringLiteral("ren_id")));
    // No length limit for the dates: the input mask already fixes their length.
    pair(QStringLiteral("登録日"), text("input_date", TBound::Date, 0));
    pair(QStringLiteral("受入日"), text("rece_date", TBound::Date, 0));
    pair(QStringLiteral("購入価格"), text("price", TBound::Number, 9));
    auto* buttons = new QHBoxLayout;
    auto* btLocalAll = cfPlacedButton(pnlHolding, "btLocalAll", QStringLiteral("全項目設定"));
    auto* btfAuthMark = cfPlacedButton(pnlHolding, "btfAuthMark", QStringLiteral("著者記号設定"));
    auto* btLocalSettei = cfPlacedButton(pnlHolding, "btLocalSettei", QStringLiteral("入力設定"));
    buttons->addWidget(btLocalAll);
    buttons->addWidget(btfAuthMark);
    buttons->addWidget(btLocalSettei);
    grid->addLayout(buttons, row, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    classMark->installEventFilter(this);
    connect(btLocalAll, &QPushButton::clicked, this, [this] { guarded([this] { btLocalAllClick(); }); });
    connect(btfAuthMark, &QPushButton::clicked, this, [this] {
        TfAuthMark dialog(this);
        dialog.exec();
    });
    connect(btLocalSettei, &QPushButton::clicked, this, [this] { guarded([this] { btLocalSetteiClick(); }); });
    // A second slot beside fieldChanged: another home place needs another list of shelving places.
    // While mLoading is set this is skipped, because pFillMasters and pShowWork call pFillPutplace
    // themselves.
    connect(cboPossess, &QComboBox::currentIndexChanged, this, [this] {
        if (!mLoading) guarded([this] { pFillPutplace(); });
    });
}

void TfDnBook::buildRecent() {
    auto* bar = new QHBoxLayout;
    bar->addWidget(
        new QLabel(QStringLiteral("最近登録した蔵書一覧　（行をダブルクリックするとその本を編集できます）"), this), 1);
    auto* btBookEdit = cfPlacedButton(this, "btBookEdit", QStringLiteral("書誌編集"));
    auto* btLocal = cfPlacedButton(this, "btLocal", QStringLiteral("所蔵編集"));
    bar->addWidget(btBookEdit);
    bar->addWidget(btLocal);
    struct Nav {
        const char* name;
        const char* caption;
        int move;  // 0 first, 1 prior, 2 next, 3 last
    };
    for (const Nav& n :
         {Nav{"btnFirst", "|<", 0}, Nav{"btnPrior", "<", 1}, Nav{"btnNext", ">", 2}, Nav{"btnLast", ">|", 3}}) {
        auto* b = cfPlacedButton(this, n.name, QLatin1String(n.caption));
        b->setFixedWidth(32);
        bar->addWidget(b);
        const int move = n.move;
        connect(b, &QPushButton::clicked, this, [this, move] {
            const int rows = DBGrid1->rowCount();
            if (rows == 0) return;
            const int cur = DBGrid1->currentRow();
            // Clamped to the list: "<" on row 0 stays there, and without a current row (-1) both
            // "<" and ">" end on row 0.
            const int to = move == 0 ? 0 : move == 3 ? rows - 1 : std::clamp(cur + (move == 1 ? -1 : 1), 0, rows - 1);
            DBGrid1->selectRow(to);
        });
    }
    static_cast<QVBoxLayout*>(layout())->addLayout(bar);
    // Column 3, the accession number, identifies a row: recentAccn, selectRecent and
    // btAccnAddClick read it by that index. Moving a column means changing them, the captions, the
    // widths and the cells of fillRecentRow together.
    DBGrid1 = new QTableWidget(0, 8, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("登録日"), QStringLiteral("受入日"), QStringLiteral("禁帯"),
                                        QStringLiteral("蔵書番号"), QStringLiteral("ISBN10桁"),
                                        QStringLiteral("ISBN13桁"), QStringLiteral("書名"), QStringLiteral("場所")});
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setItemDelegate(new TGridStripeDelegate(DBGrid1));
    const int widths[] = {50, 50, 40, 90, 100, 120, 330, 180};
    for (int i = 0; i < 8; ++i) DBGrid1->setColumnWidth(i, widths[i]);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    static_cast<QVBoxLayout*>(layout())->addWidget(DBGrid1, 1);
    static_cast<QVBoxLayout*>(layout())->addWidget(
        new QLabel(QStringLiteral("蔵書番号をダブルクリックすると、その本の書誌情報を表示します。"), this));
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { guarded([this] { recentEdit(); }); });
    connect(btBookEdit, &QPushButton::clicked, this, [this] { guarded([this] { recentEdit(); }); });
    connect(btLocal, &QPushButton::clicked, this, [this] { guarded([this] { recentLocalEdit(); }); });
}

// ---- start-up ----

void TfDnBook::FormCreate() {
    TfBaseForm::FormCreate();
    pInitScreen();
    pReadSettings();
    // Made after pReadSettings, which supplies the MARC source and the settings passed here.
    mMarcSearch = dnBookLinks().makeMarcSearch(this, pintMarcSelect, mSettings);
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("蔵書引当　更新"));
    edtIsbn->setFocus();
}

void TfDnBook::pInitScreen() {
    // The lists come first because pShowWork can select a stored code only in a filled combo. The
    // work record is then emptied before it is shown, so the screen starts without the input of an
    // earlier session.
    pFillMasters();
    pClearWorkRecord(true);
    mblnUpdate = false;
    pShowWork();
    pSetSource(QString());
    pOpenList();
}

void TfDnBook::pReadSettings() {
    mSettings = cfTOOLiSettings();
    db::Table& lib = cfGetM_Library(true);
    pintMarcSelect = lib.i32(QStringLiteral("marc_select"));
    if (pintMarcSelect != kMarcService && pintMarcSelect != kMarcDb) {
        // Unticked as well as hidden, since edtIsbnKeyDown passes the state of the box to the
        // lookup whether it can be seen or not.
        cbLocalYuusen->setChecked(false);
        cbLocalYuusen->hide();
    }
    intAccnKeta = lib.i32(QStringLiteral("accnsize"));
    lblAccnKeta->setText(QStringLiteral("(") + QString::number(intAccnKeta) + QStringLiteral("桁)"));
}

void TfDnBook::pFillMasters() {
    // Filling a combo fires its change signal, which would mark the field as edited. m_putplace is
    // not in the table below: its list depends on the chosen home place, so pFillPutplace fills it
    // at the end.
    mLoading = true;
    const struct {
        const char* column;
        const char* table;
    } kMasters[] = {{"hon_possess_id", "m_possess"},
                    {"estimate_id", "m_estimate"},
                    {"recept_id", "m_recept"},
                    {"present_id", "m_present"},
                    {"ren_id", "m_kind_ren"}};
    for (const auto& m : kMasters) {
        auto* c = static_cast<QComboBox*>(boundColumn(QLatin1String(m.column), true)->widget);
        cpSetComboKind(c, QLatin1String(m.table), true, QString(), QString(), QString());
    }
    mLoading = false;
    pFillPutplace();
}

// The shelving places of the chosen home place (none without one); the chosen shelving
// place stays when it belongs to it.
void TfDnBook::pFillPutplace() {
    // Saved and put back, because pShowWork calls this in the middle of its own loading and needs
    // the flag to stay set afterwards.
    const bool loading = mLoading;
    mLoading = true;
    const QString keep = comboCode(cboPutplace);
    const QString possess = comboCode(cboPossess);
    if (possess.isEmpty()) {
        cboPutplace->clear();
        cboPutplace->addItem(QString(), QStringLiteral("NULL"));
    } else {
        cpSetComboKind(cboPutplace, QStringLiteral("m_putplace"), true, possess, QStringLiteral("possess_id"),
                       QString());
    }
    selectCode(cboPutplace, keep);
    // The kept place is not in the new list, so the first, empty item is taken.
    if (cboPutplace->currentIndex() < 0) cboPutplace->setCurrentIndex(0);
    mLoading = loading;
    // The signals were muted during the refill, so a lost choice is marked here. If place "5" was
    // chosen and the new home place has no "5", the field is now empty, and the mark makes
    // pPostWork store null for it. During loading no mark is wanted, since the tables are then the
    // source.
    if (!mLoading && comboCode(cboPutplace) != keep) bound(cboPutplace)->dirty = true;
}

// ---- the work record and the controls ----

void TfDnBook::pShowWork() {
    // The select lists are built from mBound, so a newly bound field is loaded without a change
    // here. Input that was not posted before this call is overwritten by the stored values.
    QStringList bookCols, localCols;
    for (const TBound& b : mBound) (b.local ? localCols : bookCols) << b.column;
    auto row = [](const QString& table, const QString& where, const QStringList& cols) {
        QueryPtr q = cfWorkQuery(QStringLiteral("select ") + cols.join(QStringLiteral(", ")) +
                                 QStringLiteral(" from ") + table + QStringLiteral(" where ") + where);
        q->open();
        return q;
    };
    QueryPtr book = row(QStringLiteral("tmp_book"), kWorkBookWhere, bookCols);
    QueryPtr local = row(QStringLiteral("tmp_book_local"), kWorkLocalWhere, localCols);
    mLoading = true;
    // The home place first: it decides the shelving places listed.
    auto* possess = boundColumn(QStringLiteral("hon_possess_id"), true);
    selectCode(cboPossess, local->eof() ? QString() : local->str(possess->column));
    pFillPutplace();
    for (TBound& b : mBound) {
        db::Query& q = b.local ? *local : *book;
        // Without a work row the value is null, and the control is shown empty.
        const QVariant v = q.eof() ? QVariant() : q.value(b.column);
        // The control now equals the table, so the next pPostWork writes only what is edited from
        // here on.
        b.dirty = false;
        switch (b.kind) {
        case TBound::Code:
            selectCode(static_cast<QComboBox*>(b.widget), v.toString());
            break;
        case TBound::Date: {
            const QDate d = v.toDate();
            static_cast<QLineEdit*>(b.widget)->setText(d.isValid() ? d.toString(kDateFormat) : QString());
            break;
        }
        default:
            static_cast<QLineEdit*>(b.widget)->setText(v.isNull() ? QString() : v.toString());
            break;
        }
    }
    mLoading = false;
}

// Collects the dirty fields first and writes them afterwards, so a date that cannot be read
// returns false with nothing written and the marks still set. A caller must stop on false: going
// on would replace the work record or show it again, and the input would be lost.
bool TfDnBook::pPostWork() {
    QVariantMap book, local;
    for (const TBound& b : mBound) {
        if (!b.dirty) continue;
        QVariant v;
        if (b.kind == TBound::Code) {
            const QString code = comboCode(static_cast<QComboBox*>(b.widget));
            v = code.isEmpty() ? QVariant() : QVariant(code);
        } else {
            auto* e = static_cast<QLineEdit*>(b.widget);
            const QString t = e->text();
            if (b.kind == TBound::Date) {
                QDate d;
                if (emptyMaskText(t).isEmpty()) {
                    // A typed null: the emptied date clears the column, and the value still
                    // carries the date type.
                    v = QVariant(QMetaType::fromType<QDate>());
                } else if (cfTryStrToDate(t, d)) {
                    v = d;
                } else {
                    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK,
                             QStringLiteral("OK"));
                    e->setFocus();
                    return false;
                }
            } else if (b.kind == TBound::Number) {
                // Typed input is limited to 9 digits by the validator and the field length, so
                // even 999999999 fits an int. An emptied field is stored as null and not as 0.
                v = t.trimmed().isEmpty() ? QVariant(QMetaType::fromType<int>()) : QVariant(t.trimmed().toInt());
            } else {
                const QString clean = cfDelCtrlChar(t, 0);
                // The cleaned text goes back into the control, so screen and table hold the same
                // value.
                if (clean != t) e->setText(clean);
                v = clean;
            }
        }
        (b.local ? local : book).insert(b.column, v);
    }
    // The sort year has no control of its own; deriving it with each change of the publication
    // year keeps the two in step.
    if (book.contains(QStringLiteral("pubyear"))) {
        QueryPtr yearQuery = cfMkQuery();
        book.insert(QStringLiteral("pubyear_sort"),
                    cfGetPubyearSort(*yearQuery, book.value(QStringLiteral("pubyear")).toString()));
    }
    cpSetWorkBook(book);
    cpSetWorkLocal(local);
    // Only after both writes: an exception from either leaves the marks, and the next post takes
    // the same fields again.
    for (TBound& b : mBound) b.dirty = false;
    return true;
}

void TfDnBook::pSetSource(const QString& caption) {
    pnlGetIsbn->setText(caption);
    pnlGetIsbn->setVisible(!caption.isEmpty());
}

// Called for changes of bound controls, by the operator or by code outside a loading. A field of
// the copy just gets its mark, a field of the record also sets mblnUpdate. The reading cleared and
// the ISBN filled below come back here as changes of their own, so those fields are marked and
// stored too.
void TfDnBook::fieldChanged(QWidget* w) {
    if (mLoading) return;
    TBound* b = bound(w);
    if (!b) return;
    b->dirty = true;
    if (b->local) return;
    mblnUpdate = true;
    const QString text = static_cast<QLineEdit*>(w)->text();
    if ((b->column == QLatin1String("title1") || b->column == QLatin1String("publica")) && text.isEmpty())
        static_cast<QLineEdit*>(boundColumn(b->column + QStringLiteral("_yomi"), false)->widget)->clear();
    if (b->column.startsWith(QLatin1String("isbn"))) isbnChanged(b->column);
}

// An ISBN typed in one form fills the other form when that is empty.
void TfDnBook::isbnChanged(const QString& column) {
    static const struct {
        const char* from;
        const char* to;
        bool toThirteen;
    } kPairs[] = {{"isbn", "isbn13", true},
                  {"isbn13", "isbn", false},
                  {"isbn_set", "isbn13_set", true},
                  {"isbn13_set", "isbn_set", false}};
    for (const auto& p : kPairs) {
        if (column != QLatin1String(p.from)) continue;
        auto* to = static_cast<QLineEdit*>(boundColumn(QLatin1String(p.to), false)->widget);
        // Besides keeping what is there, this ends the echo: filling isbn13 from isbn calls this
        // method again for isbn13, and by then isbn is not empty.
        if (!to->text().isEmpty()) return;
        const QString from = static_cast<QLineEdit*>(boundColumn(column, false)->widget)->text().trimmed();
        const QString other = p.toThirteen ? cfISBN10To13(from) : cfISBN13To10(from);
        if (!other.isEmpty()) to->setText(other);
        return;
    }
}

// Serves the focus colours of the two entry fields, the readings of title and publisher and the
// clicks that open a dialog. It consumes nothing itself: each event goes on to the filter of the
// base form, whose result is returned.
bool TfDnBook::eventFilter(QObject* o, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(o);
    if (e->type() == QEvent::FocusIn && (o == edtIsbn || o == edtAccn)) {
        static_cast<QLineEdit*>(o)->setStyleSheet(QStringLiteral("background-color: rgb(255, 182, 193);"));
    } else if (e->type() == QEvent::FocusOut && (o == edtIsbn || o == edtAccn)) {
        static_cast<QLineEdit*>(o)->setStyleSheet(QStringLiteral("background-color: white;"));
    } else if (e->type() == QEvent::InputMethod && w && w->hasFocus()) {
        TBound* b = bound(w);
        // Only fields with a reading column take the input method's reading (the class mark,
        // the publication year and the readings themselves have none).
        TBound* y = b ? boundColumn(b->column + QStringLiteral("_yomi"), false) : nullptr;
        // Events of a composition still under way have an empty commit string and are passed over.
        // The reading is appended, so two conversions one after the other add up in the reading
        // field; fieldChanged clears it when the title or publisher is emptied.
        if (y && !static_cast<QInputMethodEvent*>(e)->commitString().isEmpty()) {
            const QString reading = cfGetImeReadStr(w);
            auto* yomi = static_cast<QLineEdit*>(y->widget);
            if (!reading.isEmpty()) yomi->setText(yomi->text() + reading);
        }
    } else if (e->type() == QEvent::MouseButtonRelease && w && qobject_cast<QLineEdit*>(w) && w->isEnabled()) {
        fieldClicked(w);
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfDnBook::fieldClicked(QWidget* w) {
    TBound* b = bound(w);
    if (!b) return;
    // Only the column name is compared, so the record's class mark and the copy's both match, and
    // the dialog then works on the one that was clicked.
    if (b->column == QLatin1String("class_mark") || b->column == QLatin1String("marc_ndc")) {
        guarded([this, w] { pickClassNumber(static_cast<QLineEdit*>(w)); });
    } else if (b->column == QLatin1String("pubyear")) {
        guarded([this] { pickPubyear(); });
    } else if (b->column.startsWith(QLatin1String("writerlist"))) {
        guarded([this] { pickWriters(); });
    }
}

void TfDnBook::pickClassNumber(QLineEdit* edit) {
    const QString ndc = dnBookLinks().localNdcSet(this, edit->text());
    // Set through the control, so fieldChanged marks the field just as if the number had been
    // typed.
    if (ndc != edit->text()) edit->setText(ndc);
}

void TfDnBook::pickPubyear() {
    auto* edit = static_cast<QLineEdit*>(boundColumn(QStringLiteral("pubyear"), false)->widget);
    TfBook_Pubyear dialog(this);
    dialog.pinYear = edit->text();
    // The result of exec is not looked at; poutYear alone decides whether the year changes.
    dialog.exec();
    if (dialog.poutYear != edit->text()) edit->setText(dialog.poutYear);  // the sort key follows at the post
}

// ---- keys ----

void TfDnBook::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    Q_UNUSED(shift);
    QWidget* at = cfKeyReceiver();
    // The function keys go through click(), which does nothing on a disabled button: F12 has no
    // effect while imgBackClick keeps imgBack disabled.
    switch (key) {
    case Qt::Key_F1:
        key = 0;
        btAccnAdd->click();
        return;
    case Qt::Key_F9:
        key = 0;
        btMarcSearch->click();
        return;
    case Qt::Key_F10:
        key = 0;
        btLocalSearch->click();
        return;
    case Qt::Key_F12:
        key = 0;
        imgBack->click();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Set before the test of the receiver, so Enter is used up in the other fields as well,
        // where it starts nothing.
        key = 0;
        if (at == edtIsbn)
            guarded([this] { edtIsbnKeyDown(); });
        else if (at == edtAccn)
            btAccnAdd->click();
        return;
    case Qt::Key_Delete:
        // Item 0 is the empty one, so Delete takes back the choice, and for the home place the
        // shelving place with it. In other controls key is left as it is and Delete keeps its
        // normal effect on text.
        if (auto* c = qobject_cast<QComboBox*>(at); c && bound(c)) {
            key = 0;
            c->setCurrentIndex(0);
            if (c == cboPossess) cboPutplace->setCurrentIndex(0);
        }
        return;
    case Qt::Key_Escape:
        // Used up without an action, since QDialog closes on Escape by default.
        key = 0;
        return;
    default:
        return;
    }
}

// ---- ISBN lookup ----

void TfDnBook::edtIsbnKeyDown() {
    const QString text = cfZenToHank(edtIsbn->text()).trimmed();
    edtIsbn->setText(text);
    // Enter without an ISBN means no lookup: the cursor moves on, so a record typed by hand can be
    // registered directly.
    if (text.isEmpty()) {
        edtAccn->setFocus();
        return;
    }
    QString value = text;
    value.remove(QLatin1Char('-'));
    // Stored before the lookup, because pShowWork fills the controls from the tables afterwards
    // and would drop what was not posted.
    if (!pPostWork()) return;
    QString memo = txtMarcInfo->toPlainText();
    TIsbnLookup r;
    try {
        r = cpLookupIsbn(this, value, pintMarcSelect, cbLocalYuusen->isChecked(), mSettings, memo);
    } catch (const std::exception&) {
        // The lookup may have changed the work record before it failed. The screen is brought in
        // line with the tables, with no source named, and the error then goes on to guarded.
        txtMarcInfo->setPlainText(memo);
        mblnUpdate = false;
        pSetSource(QString());
        pShowWork();
        throw;
    }
    txtMarcInfo->setPlainText(memo);
    mblnUpdate = false;
    pShowWork();
    pSetSource(r.found ? r.caption : QString());
    // Three outcomes: a record found leads on to the accession number; a lookup that reports
    // handled ends without a further message; otherwise message 00101 appears and the ISBN is
    // emptied for the next try.
    if (r.found) {
        edtAccn->setFocus();
    } else if (!r.handled) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00101"), mtInformation, mbOK, QStringLiteral("OK"));
        edtIsbn->clear();
    }
}

void TfDnBook::btMarcSearchClick() {
    // The destructor sets the focus on every way out of this method, the early returns and
    // exceptions included.
    struct Focus {
        QLineEdit* e;
        ~Focus() { e->setFocus(); }
    } focus{edtAccn};
    // Empty once imgBackClick has released it.
    if (!mMarcSearch) return;
    const QString number = mMarcSearch->choose();
    if (number.isEmpty()) return;
    QString memo = txtMarcInfo->toPlainText();
    bool loaded = false;
    if (pintMarcSelect == kMarcService) {
        int hits = 0;
        TMarcReply reply;
        const bool one = fSearchMarcService(this, QString(), number, hits, memo, reply);
        txtMarcInfo->setPlainText(memo);
        // The reply is fetched before the work record is touched. A search that does not end in
        // one record, or input that cannot be posted, leaves the work record uncleared.
        if (!one || !pPostWork()) return;
        pClearWorkRecord(false);
        pSetTmpBookFromMarcXml(reply);
        loaded = true;
    } else if (pintMarcSelect == kMarcDb) {
        if (!pPostWork()) return;
        pClearWorkRecord(false);
        pSetTmpBookFromMarcDb(number, memo);
        txtMarcInfo->setPlainText(memo);
        loaded = true;
    } else {
        if (!pPostWork()) return;
        // There is no clearing here as in the other two branches: the download gets the posted
        // work record, and its result alone decides whether there is something new to show.
        loaded = dnBookLinks().tooliDownload(this, number, mSettings);
    }
    if (!loaded) return;
    pShowWork();
    // The number is read back from the work record, so the caption names what was really loaded.
    pSetSource(cfMarcRecordCaption(cfWorkBookValue(QStringLiteral("jpno")).toString()));
    // A record just loaded counts as unedited until the operator changes a field.
    mblnUpdate = false;
}

void TfDnBook::btLocalSearchClick() {
    const int bookId = dnBookLinks().selectLocal(this);
    // -1 means that no record was chosen; then only the focus moves. The test stands before the
    // post, so a choice given up does not write the controls either.
    if (bookId != -1 && pPostWork()) {
        const QString caption = cfLoadOwnRecord(bookId);
        // The record is replaced: a MARC text of the one before would go with it.
        txtMarcInfo->clear();
        pShowWork();
        pSetSource(caption);
        mblnUpdate = false;
    }
    edtAccn->setFocus();
}

// ---- registration ----

void TfDnBook::pFocus(TAccnField f) {
    switch (f) {
    case TAccnField::Isbn:
        edtIsbn->setFocus();
        break;
    case TAccnField::Accn:
        edtAccn->setFocus();
        break;
    case TAccnField::InputDate:
        boundColumn(QStringLiteral("input_date"), true)->widget->setFocus();
        break;
    case TAccnField::ReceDate:
        boundColumn(QStringLiteral("rece_date"), true)->widget->setFocus();
        break;
    case TAccnField::Title:
        boundColumn(QStringLiteral("title1"), false)->widget->setFocus();
        break;
    case TAccnField::None:
        break;
    }
}

// Registers the work record under the typed accession number: post the controls, check and
// register, ask before an allocation over an existing copy, then reset the work record and bring
// the recent list up to date. The ways out before the reset keep the work record, so the operator
// can correct something and press 引当 again.
void TfDnBook::btAccnAddClick() {
    // Set first, so that a later step can override it: pPostWork and pFocus move the focus to the
    // field that needs attention.
    edtIsbn->setFocus();
    if (!pPostWork()) return;
    TAccnCheck check;
    TAccnAdd added;
    // clearAccn takes precedence over a number in check; with neither, the typed text stays. check
    // is filled by reference, so what it holds can be shown after an exception too.
    auto showAccn = [&] {
        if (check.clearAccn)
            edtAccn->clear();
        else if (!check.accn.isEmpty())
            edtAccn->setText(check.accn);
    };
    try {
        // A number not registered yet is checked and registered in one transaction.
        added = cpCheckThenAccnAdd(this, edtAccn->text(), intAccnKeta, mblnUpdate, txtMarcInfo->toPlainText(), check);
        showAccn();
        if (!check.ok) {
            if (!check.msgCode.isEmpty())
                cfMsgBox(this, QStringLiteral("I"), check.msgCode, mtInformation, mbOK, QStringLiteral("OK"));
            else
                cfMsgBox2(this, check.msgText, QString(), QString(), mtInformation, mbOK, QStringLiteral("OK"));
            pFocus(check.focus);
            return;
        }
        // Up to here a reallocation has only been checked. It is carried out by cpAccnAdd after
        // the operator agrees, or at once when cbAddRetry is ticked.
        if (check.reallocate) {
            if (!cbAddRetry->isChecked() && !dnBookLinks().saiHikiate(this)) return;
            added = cpAccnAdd(this, check, mblnUpdate, txtMarcInfo->toPlainText());
        }
    } catch (const db::DbError& e) {
        showAccn();
        pShowWork();  // the work record as it was before 引当
        // 55P03 is PostgreSQL's lock_not_available: another session holds the lock, and a later
        // try can succeed. It is logged and answered with a message, while other database errors
        // go on to guarded.
        if (e.sqlState() != QLatin1String("55P03")) throw;
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("90002"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    } catch (const std::exception&) {
        showAccn();
        pShowWork();
        throw;
    }
    // Nothing was registered although no exception came, so the work record is shown again and
    // neither reset nor added to the list.
    if (!added.stored) {
        pShowWork();
        return;
    }
    // Only now: after a rollback the MARC text is still there for the next try.
    txtMarcInfo->clear();
    if (cbKanryouMsg->isChecked())
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00040"), mtInformation, mbOK, QStringLiteral("OK"));
    // Row 0 is the newest copy listed, and its number tells the select where the new ones begin.
    // It must be read before the grid changes. The same call resets the work record, which is why
    // pShowWork follows.
    const QTableWidgetItem* top = DBGrid1->rowCount() > 0 ? DBGrid1->item(0, 3) : nullptr;
    const QueryPtr newer = cfResetThenRecentCopies(top ? top->text() : QString(), added.setteiFlags);
    mblnUpdate = false;
    pSetSource(QString());
    pShowWork();
    pAddToList(newer.get());
    edtIsbn->setFocus();
    edtIsbn->clear();
    edtAccn->clear();
}

// ---- the recent copies (qryLoacalList) ----

namespace {
// The recent copies' select, with :lib and, after the newest listed, :after.
QString recentCopiesSql(bool after) {
    // The left joins keep copies whose record or place is not found, and a null ill_flg counts as
    // 0. instime and accn are compared as a pair in the order of the sort, accn deciding between
    // equal times: after (10:00, 0005) comes (10:00, 0006) but not (10:00, 0004). If the copy
    // named by :after is gone, the sub-select is empty and no row is returned.
    return QStringLiteral(
               "select l.input_date, l.rece_date, l.ren_id, l.accn, b.isbn, b.isbn13, b.title1,"
               " p.kind_name as possess_name, pp.kind_name as putplace_name"
               " from book_local l"
               " left join book b on b.book_id = l.book_id"
               " left join m_possess p on p.lib_id = :lib and p.id = l.hon_possess_id"
               " left join m_putplace pp on pp.lib_id = :lib and pp.possess_id = l.hon_possess_id and pp.id = l.hon_putplace_id"
               " where l.lib_id = :lib and coalesce(l.ill_flg, 0) <> 2") +
           // A row compared with a sub-select: the instime bound becomes part of the index range.
           (after ? QStringLiteral(" and (l.instime, l.accn) > (select a.instime, a.accn from book_local a"
                                   "  where a.lib_id = :lib and a.accn = :after)")
                  : QString()) +
           QStringLiteral(" order by l.instime desc, l.accn desc limit 300");
}
}  // namespace

QueryPtr cfOpenRecentCopies(const QString& after) {
    QueryPtr q = cfMkQuery();
    q->setSql(recentCopiesSql(!after.isEmpty()));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    // Bound under the same condition that puts :after into the text.
    if (!after.isEmpty()) q->bind(QStringLiteral("after"), after);
    q->open();
    return q;
}

QueryPtr cfResetThenRecentCopies(const QString& after, const QVariant& setteiFlags) {
    // One round trip fewer a registration: the list's read rides on the reset's statement.
    if (after.isEmpty()) return cpResetAfterAccnAdd(QString(), {}, setteiFlags);
    // The select needs :lib as well; it is not among the parameters given here, so
    // cpResetAfterAccnAdd has to supply it.
    return cpResetAfterAccnAdd(recentCopiesSql(true), {{QStringLiteral("after"), after}}, setteiFlags);
}

// Fills a row that must already exist, because its height is read and setItem needs the cell. The
// place is joined as home place, ":" and shelving place; without a shelving place the colon is
// left out too.
void TfDnBook::fillRecentRow(int r, const db::Query& q) {
    QString place = q.str(QStringLiteral("possess_name"));
    if (!q.str(QStringLiteral("putplace_name")).isEmpty())
        place += QLatin1Char(':') + q.str(QStringLiteral("putplace_name"));
    const QString cells[] = {monthDay(q.value(QStringLiteral("input_date"))),
                             monthDay(q.value(QStringLiteral("rece_date"))),
                             q.str(QStringLiteral("ren_id")) != QLatin1String("0") ? QStringLiteral("禁帯") : QString(),
                             q.str(QStringLiteral("accn")),
                             q.str(QStringLiteral("isbn")),
                             q.str(QStringLiteral("isbn13")),
                             q.str(QStringLiteral("title1")).left(255),
                             place};
    for (int c = 0; c < 8; ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        // Title and place can be longer than their cells, so the font of these two is fitted to
        // the cell.
        if (c >= 6) {
            QFont f = DBGrid1->font();
            cpFitFontSize(f, QRect(0, 0, DBGrid1->columnWidth(c), DBGrid1->rowHeight(r)), cells[c]);
            item->setFont(f);
        }
        DBGrid1->setItem(r, c, item);
    }
}

void TfDnBook::pOpenList() {
    QueryPtr q = cfOpenRecentCopies();
    // Going through 0 rows drops the old items; the new rows are then made at once and filled in
    // the order of the select, newest first.
    DBGrid1->setRowCount(0);
    DBGrid1->setRowCount(q->recordCount());
    for (int r = 0; !q->eof(); q->next(), ++r) fillRecentRow(r, *q);
    if (DBGrid1->rowCount() > 0) DBGrid1->selectRow(0);
}

// q: the copies newer than the list's top, read with the reset; none (no top), or none
// found (the top gone, or nothing newer): the list is read whole.
void TfDnBook::pAddToList(db::Query* q) {
    if (!q || q->eof()) {
        pOpenList();
        return;
    }
    // The new copies come newest first and copy r is inserted at row r, so they end up above the
    // old ones in the right order: of two new copies the later one is row 0, the other row 1, and
    // the former top becomes row 2.
    for (int r = 0; !q->eof(); q->next(), ++r) {
        DBGrid1->insertRow(r);
        fillRecentRow(r, *q);
    }
    // Cuts off the oldest rows at the end, to the same 300 that the select reads.
    if (DBGrid1->rowCount() > 300) DBGrid1->setRowCount(300);
    DBGrid1->selectRow(0);
}

// The selected recent copy's accession number; empty with an empty list.
QString TfDnBook::recentAccn() const {
    if (DBGrid1->rowCount() == 0) return QString();
    // Without a current row (-1) the newest copy is taken.
    const int row = qMax(0, DBGrid1->currentRow());
    return DBGrid1->item(row, 3) ? DBGrid1->item(row, 3)->text() : QString();
}

// Without a match the selection stays where pOpenList put it, on row 0.
void TfDnBook::selectRecent(const QString& accn) {
    for (int r = 0; r < DBGrid1->rowCount(); ++r)
        if (DBGrid1->item(r, 3) && DBGrid1->item(r, 3)->text() == accn) DBGrid1->selectRow(r);
}

void TfDnBook::recentEdit() {
    const QString accn = recentAccn();
    if (accn.isEmpty()) return;
    TfBook editor(this);
    // The accession number makes the editor work on this stored copy; btBookAllClick leaves it
    // unset to edit the work record.
    editor.pstrAccn = accn;
    editor.exec();
    // Read anew because the editor can change what the list shows. That selects row 0, so the
    // edited copy is selected again afterwards.
    pOpenList();
    selectRecent(accn);
}

void TfDnBook::recentLocalEdit() {
    const QString accn = recentAccn();
    if (accn.isEmpty()) return;
    TfBook_Local editor(this);
    editor.pstrAccn = accn;
    editor.exec();
    pOpenList();
    // Taken from the editor and not from accn, so the row is found even if the dialog ends with a
    // different number.
    selectRecent(editor.pstrAccn);
}

// The work record edited in full: the screen's own changes stored first, shown again after.
void TfDnBook::btBookAllClick() {
    if (!pPostWork()) return;
    TfBook editor(this);
    editor.exec();
    // Set but not taken back here: a record edited before stays marked when the editor closes
    // without a change.
    if (editor.pblnUpdate) mblnUpdate = true;
    pShowWork();
}

void TfDnBook::btLocalAllClick() {
    if (!pPostWork()) return;
    TfBook_Local editor(this);
    editor.exec();
    pShowWork();
    pFillPutplace();
}

// The work record's authors; the author line and, when asked, the copy's author mark follow.
void TfDnBook::pickWriters() {
    if (!pPostWork()) return;
    TfBook_writer dialog(this);
    dialog.pKind = 1;
    dialog.exec();
    QString list, yomi;
    // Reads slot 1, the one that pKind 1 makes the dialog edit; the two have to agree.
    cpWriterListOf(1, list, yomi);
    // The texts are compared rather than the dialog's result tested, so merely looking at the
    // authors neither writes nor marks the record as edited. The values go straight into the work
    // tables, and pShowWork brings them to the controls.
    if (list != cfWorkBookValue(QStringLiteral("writerlist")).toString() ||
        yomi != cfWorkBookValue(QStringLiteral("writerlist_yomi")).toString()) {
        cpSetWorkBook({{QStringLiteral("writerlist"), list}, {QStringLiteral("writerlist_yomi"), yomi}});
        mblnUpdate = true;
        if (cfRemakeWriterMarc()) cpSetWorkLocal({{QStringLiteral("auth_mark"), recordHooks().convAuthMarc(yomi)}});
    }
    pShowWork();
}

void TfDnBook::btNdcSetteiClick() {
    // New rules apply to conversions from now on; the record on the screen is not converted again.
    TfConvNdc dialog(this);
    dialog.exec();
}

void TfDnBook::btLocalSetteiClick() { dnBookLinks().localSettei(this); }

void TfDnBook::imgBackClick() {
    // Disabled first, so a second click or F12 during the closing does nothing. If the screen is
    // still visible after close(), it was not closed and the button is needed again.
    imgBack->setEnabled(false);
    mMarcSearch.reset();
    close();
    if (isVisible()) imgBack->setEnabled(true);
}

void TfDnBook::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("装備処理メニュー"));
}

// Qt does not support exceptions that leave a slot or an event handler, so they end here and are
// shown through pAppException. Where such calls nest, the inner one handles the error and the
// outer action goes on.
void TfDnBook::guarded(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        pAppException(this, e);
    }
}

}  // namespace bokla
