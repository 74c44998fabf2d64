/*
 * Runs the screen that prints the library's ledgers or writes them to a file. The constructor lays
 * out the controls, and FormCreate fills the lists, restores the saved flags and picks the first
 * ledger with print output. Each change of ledger or format passes through rbtOutTypeClick, which
 * names the next output and condition files. A count or a run first checks the input and then
 * gathers the fields into one TLedgerCond. A run then reads the rows into mData, writes the
 * condition file if one is due, and hands the rows to the report, the XLS template or the text
 * writer.
 */
#include "printing/registers/PrGenbo.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "printing/labels/AskMarcMastMente.h"
#include "printing/reading/ReportRun.h"
#include "printing/registers/PrGenboOut.h"

namespace bokla {

// An optional clock. When set, it replaces the system time for the file name stamps, the date on
// the print and the extended text, so that these can be made repeatable.
std::function<QDateTime()> TfPrGenbo::cfNowHook;

namespace {

// Ten characters, the width of yyyy/MM/dd with its digits left blank. The condition file shows it
// for an empty date.
const QString kBlankMask = QStringLiteral("    /  /  ");

QDateTime now() { return TfPrGenbo::cfNowHook ? TfPrGenbo::cfNowHook() : QDateTime::currentDateTime(); }

// An empty or unreadable field gives an invalid QDate, so the receiver of the condition has to
// test isValid rather than expect a date.
QDate dateOf(const QLineEdit* e) { return QDate::fromString(cfDateFieldText(e), QStringLiteral("yyyy/MM/dd")); }

// An empty masked field is written as the blank date pattern, so a range with only its start
// filled still shows both ends in the condition file.
QString shown(const QLineEdit* e) {
    return cfDateFieldText(e).isEmpty() && e->inputMask().size() ? kBlankMask : e->text();
}

void label(QWidget* parent, const QString& text, int x, int y, int w = 90) {
    (new QLabel(text, parent))->setGeometry(x, y, w, 22);
}

// These three ledgers are the ones for which the two check boxes that include unknown and lost
// books are shown and counted as a condition.
bool isLibKind(TLedgerKind k) { return k == TLedgerKind::LibA || k == TLedgerKind::LibB || k == TLedgerKind::LibC; }

}  // namespace

// Lays out widgets only; list contents and saved flags come later in FormCreate. rbtOutTypeClick
// uses mTamsel, mOut and lblKensu, which different builders create, so no ledger or format may be
// selected before all five builders have run.
TfPrGenbo::TfPrGenbo(QWidget* owner)
    : TfReportFrame(owner, QStringLiteral("台帳印刷（テキスト出力）"),
                    QStringLiteral("蔵書の台帳を印刷したり、データで出力します。"),
                    TReportFrameStyle{"imgClose", true, QStringLiteral("台帳印刷　テキスト出力")}) {
    setObjectName(QStringLiteral("fPrGenbo"));
    setWindowTitle(QStringLiteral("台帳印刷"));
    cfPlacedLabel(
        this, nullptr,
        QStringLiteral("出力種類、出力形式と順に選択します。特定の条件の台帳を出す場合には、出力条件を設定します。"),
        QRect(12, 60, 1000, 20));
    pBuildKinds();
    pBuildFormats();
    pBuildConditions();
    pBuildOrders();
    pBuildOutput();
}

TfPrGenbo::~TfPrGenbo() = default;

// The position of a radio button here is its TLedgerKind value, because fKind casts the index. A
// new ledger must be added at the same place in both.
void TfPrGenbo::pBuildKinds() {
    auto* box = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("出力種類"), QRect(12, 84, 360, 110));
    mKinds = cfRadioGrid(box,
                         {{"rbtLibLedgerA", "蔵書台帳（A）"},
                          {"rbtLibLedgerB", "蔵書台帳（B）"},
                          {"rbtLibLedgerC", "蔵書台帳（C）"},
                          {"rbtUnKnownLedger", "不明台帳"},
                          {"rbtLossLedger", "紛失台帳"},
                          {"rbtExceptLedger", "除籍台帳"},
                          {"rbtExceptLedgerN", "除籍台帳（N）"},
                          {"rbtTamsel", "拡張版テキスト"}},
                         QRect(10, 22, 112, 20), QSize(114, 26), 3, [this] { rbtLedgerTypeClick(); });
}

// As with the ledgers, the position is the TLedgerOut value. The table of file extensions in
// rbtOutTypeClick follows the same order and has to be changed along with it.
void TfPrGenbo::pBuildFormats() {
    auto* box = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("出力形式"), QRect(380, 84, 400, 110));
    mFormats = cfRadioGrid(box,
                           {{"rbtOutPrint", "印刷出力"},
                            {"rbtOutTsv", "ファイル出力（TSV）"},
                            {"rbtOutCsv", "ファイル出力（CSV）"},
                            {"rbtOutXls", "ファイル出力（XLS）"},
                            {"rbtOutTxt", "ファイル出力（TXT）"}},
                           QRect(10, 22, 180, 20), QSize(190, 26), 2, [this] { rbtOutTypeClick(); });
    auto* enc =
        cfPlaced<QGroupBox>(this, "rgEncode", QStringLiteral("TSV,CSV出力時の文字コード"), QRect(790, 84, 220, 60));
    rgEncodeSjis = cfPlacedRadio(enc, "rgEncodeSjis", QStringLiteral("SJIS"), QRect(10, 24, 70, 20));
    rgEncodeUtf8 = cfPlacedRadio(enc, "rgEncodeUtf8", QStringLiteral("UTF8 (UNIコード) "), QRect(84, 24, 130, 20));
    rgEncodeSjis->setChecked(true);
}

void TfPrGenbo::pBuildConditions() {
    auto* box = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("出力条件"), QRect(12, 200, 580, 420));
    // Holds the addresses of the member pointers, not the pointers themselves, since the fields do
    // not exist yet and the loop below creates them and stores them through these addresses.
    struct Pair {
        const char* caption;
        QLineEdit** from;
        QLineEdit** to;
        const char *fromName, *toName;
    };
    int y = 22;
    label(box, QStringLiteral("蔵書番号"), 10, y);
    edtAccnFrom = cfPlaced<QLineEdit>(box, "edtAccnFrom", QRect(110, y, 120, 22));
    edtAccnFrom->setMaxLength(20);
    edtAccnTo = cfPlaced<QLineEdit>(box, "edtAccnTo", QRect(260, y, 120, 22));
    edtAccnTo->setMaxLength(20);
    y += 28;
    label(box, QStringLiteral("書名ヨミ"), 10, y);
    edtNTitleYomiFrom = cfPlaced<QLineEdit>(box, "edtNTitleYomiFrom", QRect(110, y, 120, 22));
    edtNTitleYomiTo = cfPlaced<QLineEdit>(box, "edtNTitleYomiTo", QRect(260, y, 120, 22));
    const Pair dates[] = {{"受入日", &edtReceDateFrom, &edtReceDateTo, "edtReceDateFrom", "edtReceDateTo"},
                          {"登録日", &edtInstimeFrom, &edtInstimeTo, "edtInstimeFrom", "edtInstimeTo"},
                          {"更新日", &edtUpdtimeFrom, &edtUpdtimeTo, "edtUpdtimeFrom", "edtUpdtimeTo"},
                          {"紛失処理日", &edtLostDateFrom, &edtLostDateTo, "edtLostDateFrom", "edtLostDateTo"},
                          {"除籍日", &edtLossDateFrom, &edtLossDateTo, "edtLossDateFrom", "edtLossDateTo"}};
    int tag = 0;
    for (const Pair& p : dates) {
        y += 28;
        label(box, QString::fromUtf8(p.caption), 10, y);
        // Builds the start field at x 110 and the end field at x 260 with the same code. The tag
        // runs on across the rows, so five rows give tags 0 to 9 and buttons btnCalendar1 to
        // btnCalendar10.
        for (auto [field, name, x] : {std::tuple{p.from, p.fromName, 110}, std::tuple{p.to, p.toName, 260}}) {
            *field = cfDateField(box, name);
            (*field)->setGeometry(x, y, 96, 22);
            cpBindFocusColours(*field);
            const QByteArray button = "btnCalendar" + QByteArray::number(tag + 1);
            addCalendar(tag, *field, button.constData())->setGeometry(x + 98, y, 24, 22);
            ++tag;
        }
        label(box, QStringLiteral("～"), 240, y, 16);
    }
    y += 28;
    label(box, QStringLiteral("購入価格"), 10, y);
    edtPriceFrom = cfPlaced<QLineEdit>(box, "edtPriceFrom", QRect(110, y, 120, 22));
    edtPriceFrom->setMaxLength(13);
    edtPriceTo = cfPlaced<QLineEdit>(box, "edtPriceTo", QRect(260, y, 120, 22));
    edtPriceTo->setMaxLength(13);
    for (QLineEdit* e : {edtPriceFrom, edtPriceTo}) {
        e->setAlignment(Qt::AlignRight);
        // Digits only, without leading zeros, typed or pasted.
        connect(e, &QLineEdit::textChanged, this, [e](const QString& t) {
            QString d;
            for (QChar ch : t)
                if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) d += ch;
            while (d.size() > 1 && d.front() == QLatin1Char('0')) d.remove(0, 1);
            // Writing back only on a difference ends the recursion: setText fires textChanged
            // again, and the second pass finds nothing to alter. So "00120" becomes "120", "1,200"
            // becomes "1200", and "000" keeps one zero. Full-width digits are dropped, since the
            // test accepts ASCII digits alone.
            if (d != t) e->setText(d);
        });
    }
    // Lets eventFilter see Enter in the two number fields and normalise the number there and then,
    // without waiting for a count or a run.
    for (QLineEdit* e : {edtAccnFrom, edtAccnTo}) e->installEventFilter(this);
    y += 28;
    label(box, QStringLiteral("禁帯"), 10, y);
    cmbRenId = cfPlaced<QComboBox>(box, "cmbRenId", QRect(110, y, 120, 22));
    label(box, QStringLiteral("ＮＤＣ先頭文字"), 250, y, 100);
    edtClassMark = cfPlaced<QLineEdit>(box, "edtClassMark", QRect(350, y, 100, 22));
    edtClassMark->setMaxLength(8);
    y += 28;
    label(box, QStringLiteral("場所"), 10, y);
    cmbNowPossessId = cfPlaced<QComboBox>(box, "cmbNowPossessId", QRect(110, y, 160, 22));
    label(box, QStringLiteral("排架場所"), 290, y, 60);
    cmbNowPutplaceId = cfPlaced<QComboBox>(box, "cmbNowPutplaceId", QRect(350, y, 160, 22));
    y += 28;
    label(box, QStringLiteral("財源"), 10, y);
    cmbEstimateId = cfPlaced<QComboBox>(box, "cmbEstimateId", QRect(110, y, 160, 22));
    label(box, QStringLiteral("受入先・寄贈者"), 290, y, 100);
    cmbReceptPresentId = cfPlaced<QComboBox>(box, "cmbReceptPresentId", QRect(390, y, 170, 22));
    for (QComboBox* c : {cmbNowPossessId, cmbNowPutplaceId, cmbEstimateId, cmbReceptPresentId})
        cpSetComboDropWidth(c, true);
    // The shelf list depends on the chosen place, so it is rebuilt whenever the place changes,
    // including when FormCreate selects the first entry.
    connect(cmbNowPossessId, &QComboBox::currentIndexChanged, this, [this] { cmbNowPossessIdChange(); });
    y += 28;
    chkUnknownFlg = cfPlaced<QCheckBox>(box, "chkUnknownFlg", QStringLiteral("不明本を含める"), QRect(110, y, 130, 22));
    chkLostId = cfPlaced<QCheckBox>(box, "chkLostId", QStringLiteral("紛失本を含める"), QRect(250, y, 130, 22));
    // The sub-selection of the extended text. Its radio buttons call rbtOutTypeClick because the
    // file name prefix depends on the selection.
    grpTamselSelect = cfPlaced<QGroupBox>(box, "grpTamselSelect", QRect(110, y + 26, 440, 36));
    mTamsel = cfRadioGrid(grpTamselSelect,
                          {{"rbtTamselSelectNormal", "通常"},
                           {"rbtTamselSelectUnKnown", "不明本のみ"},
                           {"rbtTamselSelectLost", "紛失本のみ"},
                           {"rbtTamselSelectExcept", "除籍本のみ"}},
                          QRect(8, 8, 100, 20), QSize(105, 0), 4, [this] { rbtOutTypeClick(); });
}

// Makes one group per ledger, all at the same position, of which rbtLedgerTypeClick shows one at a
// time. There are seven groups for eight ledgers: the extended text has none, and fOrderRadio
// relies on its index lying beyond the end of mOrders.
void TfPrGenbo::pBuildOrders() {
    const char* names[] = {"grpOdrLibLedgerA", "grpOdrLibLedgerB",   "grpOdrLibLedgerC",   "grpOdrUnKnownLedger",
                           "grpOdrLossLedger", "grpOdrExceptLedger", "grpOdrExceptLedgerN"};
    const char* radioNames[] = {nullptr,
                                "rbtLibLedgerBOdr",
                                "rbtLibLedgerCOdr",
                                "rbtUnKnownLedgerOdr",
                                "rbtLossLedgerOdr",
                                "rbtExceptLedgerOdr",
                                "rbtExceptLedgerNOdr"};
    mOrders.resize(7);
    for (int k = 0; k < 7; ++k) {
        auto* g = cfPlaced<QGroupBox>(this, names[k], QStringLiteral("出力順"), QRect(600, 200, 410, 340));
        mOrderGroups << g;
        const auto kind = TLedgerKind(k);
        // This ledger has a fixed order, so its group holds text only and its list in mOrders
        // stays empty. Code that takes the first button of a list must test for that.
        if (kind == TLedgerKind::LibA) {
            label(g, QStringLiteral("蔵書台帳の出力順は固定で変更で出来ません。"), 10, 24, 390);
            label(g, QStringLiteral("（受入先コード・受入日・蔵書番号）"), 10, 48, 390);
            continue;
        }
        const int count = (kind == TLedgerKind::LibB || kind == TLedgerKind::LibC) ? 9 : 12;
        auto* group = new QButtonGroup(g);
        for (int o = 1; o <= count; ++o) {
            // The order number is carried in the last two characters of the object name, padded
            // with a zero: the third order ends in "03", the twelfth in "12". fCurrentCond reads
            // it back from there, so the name format must not change.
            const QByteArray name = QByteArray(radioNames[k]) + QByteArray::number(o).rightJustified(2, '0');
            auto* r = cfPlacedRadio(g, name.constData(), cfLedgerOrderCaption(kind, o),
                                    QRect(10, 22 + (o - 1) * 25, 260, 20));
            group->addButton(r);
            mOrders[k] << r;
        }
    }
}

void TfPrGenbo::pBuildOutput() {
    auto* box = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("出力先"), QRect(12, 626, 700, 90));
    mOut = pAddOutputPlace(box, QRect(12, 12, 680, 70));
    // Placed on the print panel because the choice exists for printing alone; for file output
    // btnExecuteClick asks for the condition file whatever this box says.
    chkOutConditionFile = cfPlaced<QCheckBox>(mOut.pnlPrintOut, "chkOutConditionFile",
                                              QStringLiteral("条件ファイルを書く"), QRect(0, 36, 200, 22));
    auto* note = cfPlacedLabel(
        this, nullptr,
        QStringLiteral("印刷以外の出力形式を選んだ場合は、出力先で[選択]を押して保存先を\n選んでください。"),
        QRect(720, 626, 296, 52));
    note->setWordWrap(true);
    btnCountCheck = cfPlaced<QPushButton>(this, "btnCountCheck", QStringLiteral("件数確認"), QRect(600, 550, 100, 30));
    lblKensu = cfPlaced<QLabel>(this, "lblKensu", QRect(710, 554, 120, 22));
    btnExecute = cfPlaced<QPushButton>(this, "btnExecute", QStringLiteral("実行"), QRect(880, 680, 130, 36));
    btnAskMarcMastMente = cfPlaced<QPushButton>(this, "btnAskMarcMastMente", QStringLiteral("請求記号パターン設定"),
                                                QRect(840, 550, 170, 30));
    // Enter serves to normalise a number in the fields above. In a Qt dialog an auto-default
    // button would be pressed by that same key, so these buttons give the property up.
    for (QPushButton* b : {btnCountCheck, btnExecute, btnAskMarcMastMente}) b->setAutoDefault(false);
    connect(btnCountCheck, &QPushButton::clicked, this, [this] { btnCountCheckClick(); });
    connect(btnExecute, &QPushButton::clicked, this, [this] { btnExecuteClick(); });
    // The call-number pattern dialog belongs to the label screens and is not here yet.
    connect(btnAskMarcMastMente, &QPushButton::clicked, this, [this] {
        // Runs modally on the stack, so the dialog is destroyed before the click handler returns.
        TfAskMarcMastMente dlg(this);
        dlg.exec();
    });
}

// Fills the controls after the base class has done its part. The defaults are set before the
// closing rbtLedgerTypeClick, which derives the visible groups, the enabled formats and the file
// names from them.
void TfPrGenbo::FormCreate() {
    TfReportFrame::FormCreate();
    pGetLibrary();
    cpSetComboMasterCond(cmbNowPossessId, QStringLiteral("m_possess"), QStringLiteral("kind_name"), QString(),
                         QStringLiteral("空 白"), QString(), QString());
    cmbNowPossessId->setCurrentIndex(0);
    cmbNowPutplaceId->clear();
    cmbNowPutplaceId->setCurrentIndex(-1);
    cpSetComboMasterCond(cmbEstimateId, QStringLiteral("m_estimate"), QStringLiteral("kind_name"), QString(),
                         QStringLiteral("空 白"), QString(), QString());
    cmbEstimateId->setCurrentIndex(0);
    // Keeps the index that divides the combined list: entries below it are receiving sources,
    // entries above it are donors. fCurrentCond and fConditionLines depend on it, so it must be
    // taken again if the list is ever refilled.
    mintReceptMax = cfSetComboRecept(cmbReceptPresentId, QString(), QStringLiteral("空 白"));
    cmbRenId->clear();
    // The index itself goes into the condition as renId: 0 sets no condition, 1 is blank, 2 is
    // normal and 3 is not for loan.
    cmbRenId->addItems({QString(), QStringLiteral("空 白"), QStringLiteral("通常"), QStringLiteral("禁帯出")});
    cmbRenId->setCurrentIndex(0);
    for (QGroupBox* g : mOrderGroups)
        if (g) g->setVisible(false);
    // With one button checked in every list that has any, fOrderRadio finds an order for each
    // ledger that offers a choice.
    for (auto& group : mOrders)
        if (!group.isEmpty()) group.front()->setChecked(true);
    mTamsel[0]->setChecked(true);
    grpTamselSelect->setVisible(false);
    chkOutConditionFile->setChecked(true);
    mOut.lblOutDirectory->setText(cfGetUserDataPath());
    try {
        // A failed read is logged and counts as level 0, so the screen still opens. The check of
        // the operator's right comes after the catch so that it raises this fallback level too.
        mintPrivLevel = cfGetM_Library_Yobi(true).value(QStringLiteral("smallint_3")).toInt();
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        mintPrivLevel = 0;
    }
    // An operator without the right to see personal data never sees the reporter's name:
    // the level then counts as at least 2, as the protection level would hide it.
    if (!cfPrivChk()) mintPrivLevel = qMax(mintPrivLevel, 2);
    mFormats[int(TLedgerOut::Print)]->setChecked(true);
    mKinds[int(TLedgerKind::LibA)]->setChecked(true);
    // Called explicitly so that the order group, the check boxes and the file names match the
    // defaults, however the radio buttons report a change made by code.
    rbtLedgerTypeClick();
}

// Reads the library's name for the print and the saved state of the two check boxes. Without a row
// for the library, the name is empty and both boxes are off.
void TfPrGenbo::pGetLibrary() {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select libname, fumei_check_flg from m_library where id = :id"));
    q->bind(QStringLiteral("id"), pstrLibCode);
    q->open();
    mstrLibName = q->eof() ? QString() : q->str(QStringLiteral("libname"));
    bool ok = false;
    const int flg = q->eof() ? 0 : q->str(QStringLiteral("fumei_check_flg")).toInt(&ok);
    // The flag is a pair of bits, 1 for unknown books and 2 for lost books, so 3 ticks both boxes.
    // Text that is not a number, or a value outside 1 to 3, is taken as 0.
    mintFumeiCheckFlg = ok && flg >= 1 && flg <= 3 ? flg : 0;
    chkUnknownFlg->setChecked(mintFumeiCheckFlg & 1);
    chkLostId->setChecked(mintFumeiCheckFlg & 2);
}

void TfPrGenbo::FormActivate() {
    // Read before the base call, so the test does not depend on what that call does with the flag.
    // The focus goes to the first ledger only while it is set.
    const bool first = pblnInitialize;
    TfReportFrame::FormActivate();
    if (first) mKinds[0]->setFocus();
}

// Saves the two check boxes as the bits pGetLibrary reads: lost books alone give 2, both give 3.
// The row is written only when the value differs from the one loaded, and an error is shown but
// does not stop the form from closing.
void TfPrGenbo::FormClose() {
    const int flg = (chkUnknownFlg->isChecked() ? 1 : 0) + (chkLostId->isChecked() ? 2 : 0);
    if (flg != mintFumeiCheckFlg) {
        try {
            auto q = cfMkQuery();
            q->setSql(QStringLiteral(
                "update m_library set fumei_check_flg = :f, sync_flg = 1, updtime = now() where id = :id"));
            q->bind(QStringLiteral("f"), flg);
            q->bind(QStringLiteral("id"), pstrLibCode);
            q->exec();
            mintFumeiCheckFlg = flg;
        } catch (const std::exception& e) {
            pShowError(e);
        }
    }
    mData.clear();
    TfReportFrame::FormClose();
}

// Turns the checked position into the enum value; with nothing checked it falls back to the first
// ledger.
TLedgerKind TfPrGenbo::fKind() const {
    for (int i = 0; i < mKinds.size(); ++i)
        if (mKinds[i]->isChecked()) return TLedgerKind(i);
    return TLedgerKind::LibA;
}

TLedgerOut TfPrGenbo::fOut() const {
    for (int i = 0; i < mFormats.size(); ++i)
        if (mFormats[i]->isChecked()) return TLedgerOut(i);
    return TLedgerOut::Print;
}

bool TfPrGenbo::fUtf8() const { return rgEncodeUtf8->isChecked(); }

// Brings the rest of the screen into line with the chosen ledger. It also runs at the end of
// btnExecuteClick, so it has to be harmless when the ledger has not changed.
void TfPrGenbo::rbtLedgerTypeClick() {
    const TLedgerKind kind = fKind();
    for (int k = 0; k < mOrderGroups.size(); ++k) mOrderGroups[k]->setVisible(k == int(kind));
    chkUnknownFlg->setVisible(isLibKind(kind));
    chkLostId->setVisible(isLibKind(kind));
    const bool tamsel = kind == TLedgerKind::Tamsel;
    // The extended text can be written as TSV or TXT only, so the other three formats are disabled
    // for it and enabled again for the other ledgers.
    for (TLedgerOut o : {TLedgerOut::Print, TLedgerOut::Csv, TLedgerOut::Xls}) mFormats[int(o)]->setEnabled(!tamsel);
    if (tamsel) {
        mFormats[int(TLedgerOut::Tsv)]->setChecked(true);
        // TXT is the format left selected, because the radio buttons exclude one another. This
        // happens each time the method runs for the extended text, so TXT is also selected again
        // after a run.
        mFormats[int(TLedgerOut::Txt)]->setChecked(true);
    }
    grpTamselSelect->setVisible(tamsel);
    rbtOutTypeClick();
}

// Works out both file names anew and clears the count, which belonged to the former choice.
// btnExecuteClick uses the names stored here, so the stamp is the time of the last selection, not
// of the run.
void TfPrGenbo::rbtOutTypeClick() {
    const TLedgerOut out = fOut();
    // Indexed by TLedgerOut; the print entry is empty because that output has no data file.
    const QString ext[] = {QString(), QStringLiteral(".TSV"), QStringLiteral(".CSV"), QStringLiteral(".XLS"),
                           QStringLiteral(".TXT")};
    TTamselSelect sel = TTamselSelect::Normal;
    for (int i = 0; i < mTamsel.size(); ++i)
        if (mTamsel[i]->isChecked()) sel = TTamselSelect(i);
    const QString prefix = cfLedgerPrefix(fKind(), sel);
    // Both names share one stamp so that the pair can be matched: 5 March 2024, 14:07:09 gives
    // 20240305140709. A TSV run then has that stamp with .TSV for the data and with .TXT for the
    // conditions.
    const QString stamp = now().toString(QStringLiteral("yyyyMMddHHmmss"));
    mstrOutFileName = prefix + stamp + ext[int(out)];
    // A TXT output would replace a condition file of the same name: it keeps a suffix of its own.
    mstrCondFileName = prefix + stamp + (out == TLedgerOut::Txt ? QStringLiteral("_条件.TXT") : QStringLiteral(".TXT"));
    mOut.pShow(out == TLedgerOut::Print, mstrOutFileName);
    lblKensu->clear();
}

void TfPrGenbo::cmbNowPossessIdChange() {
    // The first two entries are no actual place, so there are no shelves to offer. The list is
    // emptied and left without a selection, which fCurrentCond turns into an empty shelf
    // condition.
    if (cmbNowPossessId->currentIndex() < 2) {
        cmbNowPutplaceId->clear();
        cmbNowPutplaceId->setCurrentIndex(-1);
        return;
    }
    // Limits the shelves to those whose possess_id is the chosen place.
    cpSetComboMasterCond(cmbNowPutplaceId, QStringLiteral("m_putplace"), QStringLiteral("kind_name"), QString(),
                         QStringLiteral("空 白"), cfGetMasterComboId(cmbNowPossessId), QStringLiteral("possess_id"));
    cmbNowPutplaceId->setCurrentIndex(0);
}

bool TfPrGenbo::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress && (o == edtAccnFrom || o == edtAccnTo)) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) pNormaliseAccn(static_cast<QLineEdit*>(o));
    }
    // The key is passed on even after the number was normalised, so Enter keeps its usual effect.
    return TfReportFrame::eventFilter(o, e);
}

// Acts only on text the user has edited since the last call, so a number already expanded by
// cfMkAccn is not put through it again when Enter is followed by a count or a run.
void TfPrGenbo::pNormaliseAccn(QLineEdit* e) {
    if (!e->isModified() || e->text().isEmpty()) return;
    e->setText(cfMkAccn(e->text(), 0, true));
    e->setModified(false);
}

// Must come before fCurrentCond, which reads the number fields as they stand and so needs them
// normalised. The dates are checked in screen order, and the first one refused ends the check.
bool TfPrGenbo::fInputCheck() {
    pNormaliseAccn(edtAccnFrom);
    pNormaliseAccn(edtAccnTo);
    for (QLineEdit* d : {edtReceDateFrom, edtReceDateTo, edtInstimeFrom, edtInstimeTo, edtUpdtimeFrom, edtUpdtimeTo,
                         edtLostDateFrom, edtLostDateTo, edtLossDateFrom, edtLossDateTo})
        if (!fInputCheckDate(d)) return false;
    return true;
}

// Returns null for the extended text, which lies outside mOrders, and for ledger A, whose list is
// empty. Callers must test the result.
QRadioButton* TfPrGenbo::fOrderRadio(TLedgerKind kind) const {
    if (int(kind) >= mOrders.size()) return nullptr;
    for (QRadioButton* r : mOrders[int(kind)])
        if (r->isChecked()) return r;
    return nullptr;
}

// Takes a snapshot of the screen, so that the query and the later output work from the same
// values. It does not check anything itself.
TLedgerCond TfPrGenbo::fCurrentCond() const {
    TLedgerCond c;
    c.kind = fKind();
    for (int i = 0; i < mTamsel.size(); ++i)
        if (mTamsel[i]->isChecked()) c.tamsel = TTamselSelect(i);
    c.accnFrom = edtAccnFrom->text();
    c.accnTo = edtAccnTo->text();
    c.yomiFrom = edtNTitleYomiFrom->text();
    c.yomiTo = edtNTitleYomiTo->text();
    c.receFrom = dateOf(edtReceDateFrom), c.receTo = dateOf(edtReceDateTo);
    c.instFrom = dateOf(edtInstimeFrom), c.instTo = dateOf(edtInstimeTo);
    c.updFrom = dateOf(edtUpdtimeFrom), c.updTo = dateOf(edtUpdtimeTo);
    c.lostFrom = dateOf(edtLostDateFrom), c.lostTo = dateOf(edtLostDateTo);
    c.lossFrom = dateOf(edtLossDateFrom), c.lossTo = dateOf(edtLossDateTo);
    c.priceFrom = edtPriceFrom->text();
    c.priceTo = edtPriceTo->text();
    c.renId = qMax(0, cmbRenId->currentIndex());
    c.classMark = edtClassMark->text();
    c.possessId = cfGetMasterComboId(cmbNowPossessId);
    // The shelf list has no selection while no place is chosen, so its index is tested before an
    // id is asked for.
    c.putplaceId = cmbNowPutplaceId->currentIndex() < 0 ? QString() : cfGetMasterComboId(cmbNowPutplaceId);
    c.estimateId = cfGetMasterComboId(cmbEstimateId);
    const int i = cmbReceptPresentId->currentIndex(), m = mintReceptMax;
    // With a dividing index m of 6, entry 2 asks for an empty recept_id, 3 to 5 for that source's
    // code, 7 for an empty present_id, and 8 onwards for that donor's code. Entries 0, 1 and 6 set
    // no condition and leave the column name as it was.
    if (i > 1 && i < m) {
        c.receptColumn = QStringLiteral("recept_id");
        c.receptId = i == 2 ? QStringLiteral("NULL") : cfGetMasterComboId(cmbReceptPresentId);
    } else if (i > m && m > 0) {
        c.receptColumn = QStringLiteral("present_id");
        c.receptId = i == m + 1 ? QStringLiteral("NULL") : cfGetMasterComboId(cmbReceptPresentId);
    }
    c.unknownFlg = chkUnknownFlg->isChecked();
    c.lostId = chkLostId->isChecked();
    // Without a radio button the order keeps the initial value of TLedgerCond.
    if (QRadioButton* r = fOrderRadio(c.kind)) c.order = r->objectName().right(2).toInt();
    return c;
}

void TfPrGenbo::btnCountCheckClick() {
    if (!fInputCheck()) return;
    // Stays negative unless the query delivers a count, and a negative value is shown as an empty
    // label rather than as a number.
    int n = -1;
    if (!fExtracting([&] { n = fGetLedgerCount(fCurrentCond()); })) return;
    lblKensu->setText(n < 0 ? QString() : QString::number(n) + QStringLiteral("件"));
}

// Returns the text of the condition file, or an empty list when nothing narrows the output;
// callers take the empty list to mean that no file is needed. The sort order alone does not count
// as a condition.
QStringList TfPrGenbo::fConditionLines() const {
    const TLedgerKind kind = fKind();
    int count = 0;
    const auto filled = [](const QLineEdit* a, const QLineEdit* b) {
        return !a->text().isEmpty() || !b->text().isEmpty();
    };
    const auto dated = [](const QLineEdit* a, const QLineEdit* b) {
        return !cfDateFieldText(a).isEmpty() || !cfDateFieldText(b).isEmpty();
    };
    // Each test adds 0 or 1, and only whether the sum is zero matters. A range counts once, with
    // one end filled or both.
    count += filled(edtAccnFrom, edtAccnTo) + filled(edtNTitleYomiFrom, edtNTitleYomiTo);
    count += dated(edtReceDateFrom, edtReceDateTo) + dated(edtInstimeFrom, edtInstimeTo) +
             dated(edtUpdtimeFrom, edtUpdtimeTo) + dated(edtLostDateFrom, edtLostDateTo) +
             dated(edtLossDateFrom, edtLossDateTo) + filled(edtPriceFrom, edtPriceTo);
    count += cmbRenId->currentIndex() > 0;
    count += !edtClassMark->text().isEmpty();
    count += cmbNowPossessId->currentIndex() > 0;
    count += cmbNowPutplaceId->currentIndex() > 0;
    count += cmbEstimateId->currentIndex() > 0;
    const int ri = cmbReceptPresentId->currentIndex();
    // Matches the choice in fCurrentCond: the first two entries and the dividing entry are not
    // conditions, so their caption is not written either.
    const bool receptChosen = ri > 1 && ri != mintReceptMax;
    count += receptChosen;
    const bool lib = isLibKind(kind);
    // The boxes keep their ticks while hidden for other ledgers, so the ledger has to be tested as
    // well.
    count += lib && (chkUnknownFlg->isChecked() || chkLostId->isChecked());
    TTamselSelect sel = TTamselSelect::Normal;
    for (int i = 0; i < mTamsel.size(); ++i)
        if (mTamsel[i]->isChecked()) sel = TTamselSelect(i);
    count += kind == TLedgerKind::Tamsel && sel != TTamselSelect::Normal;
    if (count == 0) return {};
    const QString to = QStringLiteral(" ～ ");
    // Once a single condition is set, all the fields are listed, the empty ones included, so the
    // file has the same lines in the same order each time up to the optional ones below.
    QStringList l{QStringLiteral("<<絞込み条件>>"),
                  QStringLiteral("  蔵書番号:") + edtAccnFrom->text() + to + edtAccnTo->text(),
                  QStringLiteral("  蔵書名ヨミ:") + edtNTitleYomiFrom->text() + to + edtNTitleYomiTo->text(),
                  QStringLiteral("  受入日:") + shown(edtReceDateFrom) + to + shown(edtReceDateTo),
                  QStringLiteral("  登録日:") + shown(edtInstimeFrom) + to + shown(edtInstimeTo),
                  QStringLiteral("  更新日:") + shown(edtUpdtimeFrom) + to + shown(edtUpdtimeTo),
                  QStringLiteral("  紛失予定日:") + shown(edtLostDateFrom) + to + shown(edtLostDateTo),
                  QStringLiteral("  除籍日:") + shown(edtLossDateFrom) + to + shown(edtLossDateTo),
                  QStringLiteral("  購入価格:") + edtPriceFrom->text() + to + edtPriceTo->text(),
                  QStringLiteral("  禁帯:") + cmbRenId->currentText(),
                  QStringLiteral("  NDC先頭文字:") + edtClassMark->text(),
                  QStringLiteral("  場所:") + cmbNowPossessId->currentText(),
                  QStringLiteral("  排架場所:") + cmbNowPutplaceId->currentText(),
                  QStringLiteral("  財源:") + cmbEstimateId->currentText(),
                  QStringLiteral("  受入先・寄贈者:") + (receptChosen ? cmbReceptPresentId->currentText() : QString())};
    if (lib && chkUnknownFlg->isChecked() && chkLostId->isChecked())
        l << QStringLiteral("  不明本を含む、紛失本を含む");
    else if (lib && chkUnknownFlg->isChecked())
        l << QStringLiteral("  不明本を含む");
    else if (lib && chkLostId->isChecked())
        l << QStringLiteral("  紛失本を含む");
    // Indexed by TTamselSelect. The null entry for the normal selection is never read, because the
    // next line excludes it.
    const char* only[] = {nullptr, "  不明本のみ", "  紛失本のみ", "  除籍本のみ"};
    if (kind == TLedgerKind::Tamsel && sel != TTamselSelect::Normal) l << QString::fromUtf8(only[int(sel)]);
    l << QStringLiteral("<<並び順条件>>");
    // The first caption serves the ledgers without a choice of order; for the others the checked
    // button replaces it.
    QString order = cfLedgerOrderCaption(kind, 1);
    if (kind != TLedgerKind::LibA && kind != TLedgerKind::Tamsel)
        if (QRadioButton* r = fOrderRadio(kind)) order = r->text();
    l << QStringLiteral("　") + order;
    return l;
}

// True also when there was nothing to write; false means that the write failed and the operator
// has been told. The folder and the name are joined as they are, so the folder must end with a
// separator.
bool TfPrGenbo::fCreateConditionFile(const QString& folder) {
    try {
        const QStringList lines = fConditionLines();
        if (lines.isEmpty()) return true;
        cpWriteLedgerLines(folder + mstrCondFileName, lines, fUtf8());
        return true;
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00136"), mtInformation, mbOK, QString(),
                 folder + mstrCondFileName + QStringLiteral("の書き込み"));
        return false;
    }
}

// Carries out a whole run. The steps that may still stop it, such as the folder check, the
// extraction and the question about size, come before the first file is written.
void TfPrGenbo::btnExecuteClick() {
    if (!fInputCheck()) return;
    const TLedgerOut out = fOut();
    const TLedgerKind kind = fKind();
    // File output always asks for a condition file, while printing follows the check box. For
    // printing the file goes to the user data folder, as no destination is chosen there.
    const bool condFile = out != TLedgerOut::Print || chkOutConditionFile->isChecked();
    const QString folder = out == TLedgerOut::Print ? cfGetUserDataPath() : mOut.lblOutDirectory->text();
    if (condFile && !QDir(folder).exists()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00026"), mtInformation, mbOK, QString(),
                 out == TLedgerOut::Print ? QStringLiteral("ユーザーデータフォルダ")
                                          : QStringLiteral("保存先ディレクトリ"));
        return;
    }
    // Taken once and used again below for the print order and the extended text's selection, so
    // the output is made with the conditions its rows were read with.
    const TLedgerCond cond = fCurrentCond();
    if (!fExtracting([&] { fGetLedgerData(cond, mData); })) {
        // A failed or cancelled extraction may have left part of the rows, and these must not
        // reach an output.
        mData.clear();
        return;
    }
    const int n = mData.size(kind);
    if (n == 0) {
        lblKensu->setText(QStringLiteral("0件"));
        return;
    }
    lblKensu->setText(QString::number(n) + QStringLiteral("件"));
    // Asked only from 2001 rows upwards, and before the condition file is written, so declining
    // leaves no file behind.
    if (n > 2000 && cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00143"), mtInformation, mbYes | mbNo,
                             QStringLiteral("No")) != mrYes)
        return;
    bool condWritten = false;
    if (condFile) {
        if (!fCreateConditionFile(folder)) return;
        // fCreateConditionFile also succeeds when it had nothing to write, so the lines are asked
        // for again. The print then names the condition file only if there is one.
        condWritten = !fConditionLines().isEmpty();
    }
    const QString path = mOut.fPath(mstrOutFileName);
    try {
        if (out == TLedgerOut::Print) {
            const TLedgerLayout lay = cfLedgerLayout(kind);
            if (fCheckTemplate(lay.templateFile)) {
                TLedgerPrintOpt opt;
                opt.today = now().date();
                opt.libName = mstrLibName;
                opt.condFileName = condWritten ? mstrCondFileName : QString();
                opt.privLevel = mintPrivLevel;
                opt.order = cond.order;
                cpRunReport(
                    this, mpID, [&] { mpID = cfOpenLedgerReport(this, lay); }, QStringLiteral("出力準備中"),
                    [&](int id, const TStatStep& step) {
                        const bool done = cpFillLedgerPrint(id, kind, mData, opt, step);
                        // The rows are no longer needed once the fill has ended, whether complete
                        // or cancelled, so their memory is released here.
                        mData.clear();
                        return done ? TReportEnd::Done : TReportEnd::Cancelled;
                    });
            }
        } else if (out == TLedgerOut::Xls) {
            const QString tpl = cfLedgerXlsTemplate(kind);
            if (fCheckTemplate(tpl))
                pFileOutput(path, [&](const TLedgerStep& step) {
                    return cfWriteLedgerXls(this, cfGetXlsPath() + tpl, kind, mData, mintPrivLevel, path, step);
                });
        } else {
            pFileOutput(path, [&](const TLedgerStep& step) {
                const QStringList lines =
                    kind == TLedgerKind::Tamsel
                        ? cfTamselLines(cond.tamsel, mData, now(), step)
                        : cfLedgerTextLines(kind, mData,
                                            out == TLedgerOut::Csv ? QStringLiteral(",") : QStringLiteral("\t"),
                                            mintPrivLevel, step);
                return fWritten([&] { cpWriteLedgerLines(path, lines, fUtf8()); });
            });
        }
    } catch (const std::exception& e) {
        pShowError(e);
    }
    // Gives the next run a new time stamp, so it does not reuse the file names of this one. It
    // also clears the count shown above.
    rbtLedgerTypeClick();
}

}  // namespace bokla
