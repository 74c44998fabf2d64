/*
 * Runs the inter-library loan screen: lists of lendings and borrowings, and the panel where a
 * lending is filled, sent or checked back in. mintProcess selects the panel (0 the lists, 1 a
 * pending lending, 2 a lending being returned, 3 and 5 the finished entries, 4 a borrowing). A
 * handler that changes the panel sets mLendId and mintProcess first and then calls pSetProcess,
 * which shows the panel and loads its data. Scans, partner and term date go to the database as
 * they are entered, and the grids are read again from there. The local lists are loaded without
 * the server, so a failed request leaves them usable.
 */
#include "ill/InterlibLoan.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "foundation/Barcode.h"
#include "foundation/FuncLoan.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "ill/IllBook.h"
#include "ill/IllLendReturn.h"
#include "ill/InterLibLoanBorrow.h"
#include "ill/InterLibLoanRental.h"

namespace bokla {

namespace {

// A null date becomes an empty text. The yyyy/MM/dd form matters beyond display: pSetProcess puts
// a lending's term date into edtTermDate as it stands, and the handlers parse that field with the
// same pattern.
QString dateText(const QVariant& v) {
    return v.isNull() ? QString() : v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
}

}  // namespace

// Reads the valid lendings for one of the two lending grids. Pending means status 0; the other
// list takes status 1 and 2, and only with an ILL code. The copies are counted by a subquery
// rather than a join, so a lending without copies still comes back, with a count of 0.
QVector<TIllLendRow> cfIllLendRows(bool pending) {
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select l.*, (select count(*) from ill_lend_book b where b.id = l.id) as book_cnt"
                             "  from ill_lend l where l.valid_flg = 1 and ") +
              (pending ? QStringLiteral("l.len_status in (0)")
                       : QStringLiteral("l.ill_code is not null and l.len_status in (1, 2)")) +
              QStringLiteral(" order by l.id"));
    q->open();
    QVector<TIllLendRow> rows;
    for (; !q->eof(); q->next()) {
        TIllLendRow r;
        r.id = q->i32(QStringLiteral("id"));
        r.illCode = q->str(QStringLiteral("ill_code"));
        r.brwLibId = q->str(QStringLiteral("brw_lib_id"));
        r.brwLibName = q->str(QStringLiteral("brw_lib_name"));
        r.insDate = dateText(q->value(QStringLiteral("ins_date")));
        r.rentalDate = dateText(q->value(QStringLiteral("rental_date")));
        r.termDate = dateText(q->value(QStringLiteral("term_date")));
        r.lenStatus = q->i32(QStringLiteral("len_status"));
        r.bookCnt = q->i32(QStringLiteral("book_cnt"));
        rows << r;
    }
    return rows;
}

// Works like cfIllLendRows for the borrowings, limited to status 0 (not yet checked in) and 1
// (borrowed). A borrowing that gets another status drops out of the main list at the next load.
QVector<TIllBorrowRow> cfIllBorrowRows() {
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select w.*, (select count(*) from ill_borrow_book b where b.id = w.id) as book_cnt"
                             "  from ill_borrow w where w.valid_flg = 1 and w.brw_status in (0, 1) order by w.id"));
    q->open();
    QVector<TIllBorrowRow> rows;
    for (; !q->eof(); q->next()) {
        TIllBorrowRow r;
        r.id = q->i32(QStringLiteral("id"));
        r.lenLibName = q->str(QStringLiteral("len_lib_name"));
        r.rentalDate = dateText(q->value(QStringLiteral("rental_date")));
        r.termDate = dateText(q->value(QStringLiteral("term_date")));
        r.borrowDate = dateText(q->value(QStringLiteral("borrow_date")));
        r.brwStatus = q->i32(QStringLiteral("brw_status"));
        r.bookCnt = q->i32(QStringLiteral("book_cnt"));
        rows << r;
    }
    return rows;
}

// Lists the copies of a lending in the order of their detail number. The conditions on the library
// and on valid_flg stand in the join, not in the where clause: a copy whose local record is gone
// or no longer valid then keeps its line, with empty title and call number. In the where clause
// they would drop it, and the librarian would see fewer books than were lent.
QVector<TIllLendBookRow> cfIllLendBooks(int lendId) {
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select lb.detailno, lb.accn, lb.ret_read, coalesce(b.title1, '') as title,"
                             " coalesce(bl.askmarc_str, '') as seikyu"
                             " from ill_lend_book lb"
                             " left join book_local bl on bl.lib_id = :lib and bl.accn = lb.accn and bl.valid_flg = 1"
                             " left join book b on b.book_id = bl.book_id"
                             " where lb.id = :id order by lb.detailno"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), lendId);
    q->open();
    QVector<TIllLendBookRow> rows;
    for (; !q->eof(); q->next()) {
        TIllLendBookRow r;
        r.detailNo = q->i32(QStringLiteral("detailno"));
        r.accn = q->str(QStringLiteral("accn"));
        r.retRead = q->i32(QStringLiteral("ret_read"));
        r.title = cfIllZenField(q->str(QStringLiteral("title")), 50);
        r.seikyu = cfIllZenField(q->str(QStringLiteral("seikyu")), 8);
        rows << r;
    }
    return rows;
}

// ---- the screen ----

namespace {

// Fills a row from its first column on. The row must already exist, so callers set the row count
// first; setItem hands the new item to the table, which deletes the one it replaces.
void fillRow(QTableWidget* g, int r, const QStringList& v) {
    for (int c = 0; c < v.size(); ++c) g->setItem(r, c, new QTableWidgetItem(v[c]));
}

// The English locale is named for its thousands separator, whatever the workstation is set to:
// 1234 gives 1,234冊.
QString bookCount(int n) { return QStringLiteral("%1冊").arg(QLocale(QLocale::English).toString(n)); }

}  // namespace

// Builds the panels on top of one another, starting at y 84. The status line ends at 80, above
// them, so a server failure stays readable whichever panel is shown. FormCreate hides the panels
// later and so relies on every one having been built here.
TfInterlibLoan::TfInterlibLoan(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fInterlibLoan"));
    setWindowTitle(QStringLiteral("相互貸借"));
    setFixedSize(1024, 768);
    THeadingStyle style;
    style.backName = "imgClose";
    lblTitle = cfAddScreenHeading(this, QStringLiteral("相互貸借"), style).title;
    lblIllStatus = cfPlacedLabel(this, "lblIllStatus", QString(), QRect(16, 56, 990, 24));
    lblIllStatus->setStyleSheet(QStringLiteral("color: #c00000;"));
    buildMain();
    buildLend();
    buildBorrow();
    buildEnd(0);
    buildEnd(1);
}

void TfInterlibLoan::buildMain() {
    pnlLendBorrow = cfPlaced<QWidget>(this, "pnlLendBorrow", QRect(0, 84, 1024, 684));
    pnlTab1 = cfPlacedButton(pnlLendBorrow, "pnlTab1", QStringLiteral("貸出"), QRect(16, 0, 160, 36));
    pnlTab2 = cfPlacedButton(pnlLendBorrow, "pnlTab2", QStringLiteral("借入"), QRect(180, 0, 160, 36));
    connect(pnlTab1, &QPushButton::clicked, this, [this] { pSetTab(1); });
    connect(pnlTab2, &QPushButton::clicked, this, [this] { pSetTab(2); });
    const QRect page(16, 40, 992, 630);

    pnlTab1Base = cfPlaced<QWidget>(pnlLendBorrow, "pnlTab1Base", page);
    // The "い" is a label of its own over a blank of the prompt: three double clicks on it show
    // or hide the restore button.
    auto* prompt = cfPlacedLabel(pnlTab1Base, "Label5", QStringLiteral("本のバーコードを読み取らせてくださ　。"),
                                 QRect(8, 8, 420, 24));
    UraLbl = cfPlacedLabel(pnlTab1Base, "UraLbl", QStringLiteral("い"), QRect(0, 8, 24, 24));
    UraLbl->setFont(prompt->font());
    // Places the label by measuring the prompt: x is the prompt's left edge, 8, plus the width of
    // the text before the blank. Both labels must have the same font, which is why it is set
    // first; a change to the prompt's wording has to be repeated in the measured text.
    UraLbl->setGeometry(
        8 + prompt->fontMetrics().horizontalAdvance(QStringLiteral("本のバーコードを読み取らせてくださ")), 8,
        prompt->fontMetrics().horizontalAdvance(QStringLiteral("い")) + 1, 24);
    UraLbl->installEventFilter(this);
    edtLendSeekAccn = cfPlaced<QLineEdit>(pnlTab1Base, "edtLendSeekAccn", QRect(430, 6, 220, 28));
    connect(edtLendSeekAccn, &QLineEdit::returnPressed, this, [this] { edtLendSeekAccnEnter(); });
    auto* btnLendNew = cfPlacedButton(pnlTab1Base, "btnLendNew", QStringLiteral("新規作成"), QRect(8, 44, 120, 32));
    connect(btnLendNew, &QPushButton::clicked, this, [this] { btnLendNewClick(); });
    auto* btnLendRefresh =
        cfPlacedButton(pnlTab1Base, "btnLendRefresh", QStringLiteral("再取得"), QRect(136, 44, 120, 32));
    // The scan field again after a refresh: a scanner's number would otherwise go to the button.
    connect(btnLendRefresh, &QPushButton::clicked, this, [this] {
        btnLendRefreshClick();
        edtLendSeekAccn->setFocus();
    });
    auto* btnLendEnd = cfPlacedButton(pnlTab1Base, "btnLendEnd", QStringLiteral("完了済"), QRect(864, 44, 120, 32));
    connect(btnLendEnd, &QPushButton::clicked, this, [this] { pSetEndMode(0); });
    btnReSync = cfPlacedButton(pnlTab1Base, "btnReSync", QStringLiteral("リストア"), QRect(736, 44, 120, 32));
    btnReSync->hide();
    connect(btnReSync, &QPushButton::clicked, this, [this] { btnReSyncClick(); });
    cfPlacedLabel(pnlTab1Base, nullptr, QStringLiteral("未貸出データ"), QRect(8, 84, 300, 24));
    dbgLend1 = cfStripedGrid(
        pnlTab1Base, "dbgLend1",
        {QStringLiteral("取消"), QStringLiteral("作成日"), QStringLiteral("相手先学校名"), QStringLiteral("冊数")},
        QRect(8, 110, 976, 200));
    connect(dbgLend1, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { dbgLend1DblClick(r); });
    connect(dbgLend1, &QTableWidget::cellClicked, this, [this](int r, int c) { dbgLend1CellClick(r, c); });
    cfPlacedLabel(pnlTab1Base, nullptr, QStringLiteral("他館貸出中データ"), QRect(8, 320, 300, 24));
    dbgLend2 = cfStripedGrid(pnlTab1Base, "dbgLend2",
                             {QStringLiteral("取消"), QStringLiteral("貸出日"), QStringLiteral("返却予定日"),
                              QStringLiteral("相手先学校名"), QStringLiteral("冊数"), QStringLiteral("状態")},
                             QRect(8, 346, 976, 270));
    connect(dbgLend2, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { dbgLend2DblClick(r); });
    connect(dbgLend2, &QTableWidget::cellClicked, this, [this](int r, int c) { dbgLend2CellClick(r, c); });
    for (QTableWidget* g : {dbgLend1, dbgLend2}) {
        g->setColumnWidth(0, 60);
        // Widens the partner name column, which sits at a different place in the two grids:
        // dbgLend1 has 4 columns, 4 - 1 is 3, so column 2 is taken; dbgLend2 has 6, so column 3.
        g->setColumnWidth(g->columnCount() - 1 == 3 ? 2 : 3, 420);
    }

    pnlTab2Base = cfPlaced<QWidget>(pnlLendBorrow, "pnlTab2Base", page);
    cfPlacedLabel(pnlTab2Base, nullptr, QStringLiteral("本のバーコードを読み取らせてください。"), QRect(8, 8, 420, 24));
    edtBorrowSeekAccn = cfPlaced<QLineEdit>(pnlTab2Base, "edtBorrowSeekAccn", QRect(430, 6, 220, 28));
    connect(edtBorrowSeekAccn, &QLineEdit::returnPressed, this, [this] { edtBorrowSeekAccnEnter(); });
    auto* btnBorrowRefresh =
        cfPlacedButton(pnlTab2Base, "btnBorrowRefresh", QStringLiteral("再取得"), QRect(8, 44, 120, 32));
    connect(btnBorrowRefresh, &QPushButton::clicked, this, [this] {
        btnBorrowRefreshClick();
        edtBorrowSeekAccn->setFocus();
    });
    auto* btnBorrowEnd = cfPlacedButton(pnlTab2Base, "btnBorrowEnd", QStringLiteral("完了済"), QRect(864, 44, 120, 32));
    connect(btnBorrowEnd, &QPushButton::clicked, this, [this] { pSetEndMode(1); });
    cfPlacedLabel(pnlTab2Base, nullptr, QStringLiteral("他館借入中データ"), QRect(8, 84, 300, 24));
    dbgBorrow = cfStripedGrid(pnlTab2Base, "dbgBorrow",
                              {QStringLiteral("取消"), QStringLiteral("借入日"), QStringLiteral("返却予定日"),
                               QStringLiteral("相手学校名"), QStringLiteral("冊数"), QStringLiteral("状態")},
                              QRect(8, 110, 976, 506));
    dbgBorrow->setColumnWidth(0, 60);
    dbgBorrow->setColumnWidth(3, 420);
    connect(dbgBorrow, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { dbgBorrowDblClick(r); });
    connect(dbgBorrow, &QTableWidget::cellClicked, this, [this](int r, int c) { dbgBorrowCellClick(r, c); });
}

// One panel serves two processes, filling a pending lending (1) and checking a returned one (2).
// What belongs to the first alone is gathered in mMode1Only; its search label lies on the same
// spot as lblBrwLibStatus, so the two must not be visible together.
void TfInterlibLoan::buildLend() {
    pnlLend = cfPlaced<QWidget>(this, "pnlLend", QRect(0, 84, 1024, 684));
    Label4 = cfPlacedLabel(pnlLend, "Label4", QStringLiteral("他館に貸出する本を登録します。"), QRect(16, 0, 700, 24));
    Label7 = cfPlacedLabel(
        pnlLend, "Label7",
        QStringLiteral(
            "登録したら「貸出」を押してください。相互貸借管理サーバへの登録と貸出リストの印刷が行われます。"),
        QRect(16, 24, 990, 24));
    lblBrwLibStatus = cfPlacedLabel(pnlLend, "lblBrwLibStatus", QString(), QRect(16, 60, 990, 28));
    mMode1Only << cfPlacedLabel(pnlLend, nullptr, QStringLiteral("学校検索"), QRect(16, 60, 90, 28));
    cmbBrwLib = cfPlaced<QComboBox>(pnlLend, "cmbBrwLib", QRect(110, 60, 360, 28));
    // activated comes from the user's choice only. pSetProcess can therefore set the index from
    // the stored lending without cmbBrwLibChanged writing it back.
    connect(cmbBrwLib, &QComboBox::activated, this, [this](int i) { cmbBrwLibChanged(i); });
    lblBrwLibName = cfPlacedLabel(pnlLend, "lblBrwLibName", QString(), QRect(480, 60, 360, 28));
    mMode1Only << cmbBrwLib << lblBrwLibName
               << cfPlacedLabel(pnlLend, "lblTermdate", QStringLiteral("返却予定日"), QRect(16, 96, 90, 28));
    edtTermDate = cfDateField(pnlLend, "edtTermDate", QRect(110, 96, 130, 28));
    QPushButton* btnCalendar = cfCalendarButton(pnlLend, "btnCalendar", edtTermDate);
    btnCalendar->setGeometry(246, 96, 32, 28);
    mMode1Only << edtTermDate << btnCalendar;
    // Stores the term date when the field is left or Enter is pressed. A text that is not a valid
    // date brings the message and is stored as a null date, as an empty one is, so the database
    // holds no half-typed value.
    connect(edtTermDate, &QLineEdit::editingFinished, this, [this] {
        const QString t = cfDateFieldText(edtTermDate);
        if (!t.isEmpty() && !cfDate_Chk(t))
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QStringLiteral("OK"));
        // PrevImage1Click sets mLendId to 0 before the panel is hidden; a field that finishes
        // editing after that writes nothing.
        if (mLendId > 0) {
            const QDate d = cfDate_Chk(t) ? QDate::fromString(t, QStringLiteral("yyyy/MM/dd")) : QDate();
            try {
                cpIllSetLendPartner(mLendId, cmbBrwLib->currentData().toString(), lblBrwLibName->text(), d);
            } catch (const std::exception& e) {
                cpErrorBox(this, e);
            }
        }
        pSetLendEntryButton();
    });
    pnlLendBarcode = cfPlaced<QWidget>(pnlLend, "pnlLendBarcode", QRect(16, 132, 340, 28));
    cfPlacedLabel(pnlLendBarcode, nullptr, QStringLiteral("蔵書番号"), QRect(0, 0, 90, 28));
    edtLendAccn = cfPlaced<QLineEdit>(pnlLendBarcode, "edtLendAccn", QRect(94, 0, 220, 28));
    connect(edtLendAccn, &QLineEdit::returnPressed, this, [this] { edtLendAccnEnter(); });
    btnLendEntry = cfPlacedButton(pnlLend, "btnLendEntry", QStringLiteral("貸出"), QRect(860, 128, 140, 36));
    connect(btnLendEntry, &QPushButton::clicked, this, [this] { btnLendEntryClick(); });
    btnLendClear = cfPlacedButton(pnlLend, "btnLendClear", QStringLiteral("クリア"), QRect(710, 128, 140, 36));
    connect(btnLendClear, &QPushButton::clicked, this, [this] { btnLendClearClick(); });
    dbgLendBook = cfStripedGrid(
        pnlLend, "dbgLendBook",
        {QString(), QStringLiteral("蔵書番号"), QStringLiteral("書名"), QStringLiteral("請求記号"), QString()},
        QRect(16, 172, 992, 450));
    dbgLendBook->setColumnWidth(2, 560);
    // Column 4 carries the text for a missing copy, which has no meaning while a lending is still
    // being filled.
    dbgLendBook->setColumnHidden(4, true);
    connect(dbgLendBook, &QTableWidget::cellClicked, this, [this](int r, int c) { dbgLendBookCellClick(r, c); });
    cfBackButton(pnlLend, this, "PrevImage1", [this] { PrevImage1Click(); })->setGeometry(16, 630, 80, 44);
}

// Reads the server settings once for the screen; the requests and the lending dialog use this
// copy. The panels other than the lists are hidden here until pSetProcess chooses one.
void TfInterlibLoan::FormCreate() {
    TfBaseForm::FormCreate();
    settings = cfGetIllSettings();
    cpSetOpaLog(this, windowTitle() + QStringLiteral("を表示しました。"));
    pnlLend->hide();
    pnlBorrow->hide();
    for (TEndPanel& e : mEnd) e.panel->hide();
}

void TfInterlibLoan::FormActivate() {
    TfBaseForm::FormActivate();
    // Activation also comes when the window gets the focus back. Without this guard the screen
    // would return to the lists and lose the lending being worked on.
    if (!pblnInitialize) return;
    pblnInitialize = false;
    pLoadLists();
    mintActiveTab = 1;
    pSetTab(1);
    mintProcess = 0;
    pSetProcess();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("相互貸借"));
    // No server set up: nothing is asked of it until the librarian does (the refresh buttons).
    if (!cfIllServerSetUp()) {
        mActivationDone = true;
        return;
    }
    // The requests run after the screen is shown, on this thread.
    setCursor(Qt::WaitCursor);
    // The zero timer fires once control is back in the event loop, so the lists loaded above stand
    // on the screen before the thread is held up by the server.
    QTimer::singleShot(0, this, [this] {
        pActivationRequest();
        unsetCursor();
        mActivationDone = true;
    });
}

void TfInterlibLoan::FormClose() {
    // btnLendNewClick stores a lending before anything is entered, so one left without copies has
    // to be dropped on closing, as PrevImage1Click does on going back. An error here is logged and
    // not shown, and the closing goes on.
    if (mintProcess == 1 && mLendId > 0) {
        try {
            cfIllDropEmptyLend(mLendId);
        } catch (const std::exception& e) {
            cpSetSysErrLog(this, e);
        }
    }
    TfBaseForm::FormClose();
    cpSetOpaLog(this, windowTitle() + QStringLiteral("を終了しました。"));
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("蔵書管理メニュー"));
}

void TfInterlibLoan::FormKeyDown(int& key, Qt::KeyboardModifiers) {
    // Only F12 is mapped on this screen: it closes it.
    if (key == Qt::Key_F12) {
        key = 0;
        close();
    }
}

// Fetches the schools for the partner box and then refreshes both lists. On a failed status it
// returns before touching the school list or the box, and asks nothing more of the server.
void TfInterlibLoan::pActivationRequest() {
    TIllRetSchool ret;
    cpIllRequest(this, QStringLiteral("学校リスト取得中"), [&] {
        cfIllTryThrice(ret, [&](TIllRetSchool& reply) { cfIllSchoolSearch(settings, QString(), reply); });
    });
    if (!cfIllStatusOk(ret.strRetStatus)) {
        pShowServerFailure(cfIllErrMessage(ret.strRetStatus, ret.strRetMessage));
        return;
    }
    mSchoolCodes.clear();
    mSchoolNames.clear();
    for (int i = 0; i < ret.sltSCode.size(); ++i) {
        // The library's own entry gives pstrLibName, needed later by the lending dialog, and is
        // left out of the partners. If the server sends A, own, C, the box holds blank, A, C: its
        // index does not match the server's list, so the code travels as item data.
        if (ret.sltSCode[i] == settings.pstrLicenseKey) {
            pstrLibName = ret.sltSName.value(i);
            continue;
        }
        mSchoolCodes << ret.sltSCode[i];
        mSchoolNames << ret.sltSName.value(i);
    }
    cmbBrwLib->clear();
    // The blank first entry stands for no partner. pSetProcess falls back to it when a lending has
    // none or its school is not in the list.
    cmbBrwLib->addItem(QString(), QString());
    for (int i = 0; i < mSchoolCodes.size(); ++i) cmbBrwLib->addItem(mSchoolNames[i], mSchoolCodes[i]);
    lblIllStatus->clear();
    // When pRestoreCheck returns false the refreshes are skipped, and the lists stay as they were
    // loaded locally.
    if (!pRestoreCheck()) return;
    btnLendRefreshClick();
    btnBorrowRefreshClick();
}

// Gate for the refresh started by hand: without a configured server the librarian gets a message
// box. The activation checks cfIllServerSetUp itself instead, so merely opening the screen brings
// no box.
bool TfInterlibLoan::pServerAsked() {
    if (cfIllServerSetUp()) return true;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("91903"), mtInformation, mbOK, QString());
    return false;
}

// Marks what the partners sent back and loads the lists again, whether or not the server answered.
// A lending that went from status 1 to 2 stays in dbgLend2, but now with a red state and no cancel
// button.
void TfInterlibLoan::btnLendRefreshClick() {
    if (!pServerAsked()) return;
    QString message;
    setCursor(Qt::WaitCursor);
    try {
        cpIllRequest(this, QStringLiteral("貸出返却データ取得中"), [&] {
            if (!cfIllFetchReceipts(settings, message)) pShowServerFailure(message);
        });
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    unsetCursor();
    pLoadLists();
}

void TfInterlibLoan::pShowServerFailure(const QString& text) {
    // Told on the screen, not in a box: the local lists stay usable without the server.
    lblIllStatus->setText(text);
    cpSetSysErrLog2(this, QStringLiteral("inter-library-loan server did not answer at ") + settings.pstrIllURL);
}

// Reads the three lists and redraws their grids. Grid row r shows element r of its vector, and the
// click handlers index the vector by that row, so the grids must not be sorted or filtered on
// their own. If a query fails, the lists not yet read keep their former content and are drawn from
// it, so rows and vectors still agree.
void TfInterlibLoan::pLoadLists() {
    try {
        mLend1 = cfIllLendRows(true);
        mLend2 = cfIllLendRows(false);
        mBorrow = cfIllBorrowRows();
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    dbgLend1->setRowCount(int(mLend1.size()));
    for (int r = 0; r < mLend1.size(); ++r) {
        const TIllLendRow& x = mLend1[r];
        fillRow(dbgLend1, r, {QString(), x.insDate, x.brwLibName, bookCount(x.bookCnt)});
        // Replaces the empty item fillRow has just put into column 0 with the cancel button.
        dbgLend1->setItem(r, 0, cfGridButtonItem(QStringLiteral("取消")));
    }
    dbgLend2->setRowCount(int(mLend2.size()));
    for (int r = 0; r < mLend2.size(); ++r) {
        const TIllLendRow& x = mLend2[r];
        fillRow(dbgLend2, r,
                {QString(), x.rentalDate, x.termDate, x.brwLibName, bookCount(x.bookCnt),
                 x.lenStatus == 1 ? QStringLiteral("貸出中") : QStringLiteral("返却未検品")});
        // Cancelling is offered while the copies are out (1). A returned lending (2) gets an empty
        // button cell and waits for its check.
        dbgLend2->setItem(r, 0, cfGridButtonItem(x.lenStatus == 1 ? QStringLiteral("取消") : QString()));
        if (x.lenStatus == 2) dbgLend2->item(r, 5)->setForeground(Qt::red);
    }
    dbgBorrow->setRowCount(int(mBorrow.size()));
    for (int r = 0; r < mBorrow.size(); ++r) {
        const TIllBorrowRow& x = mBorrow[r];
        const QString st = x.brwStatus == 0   ? QStringLiteral("借入未検品")
                           : x.brwStatus == 1 ? QStringLiteral("借入中")
                                              : QStringLiteral("返却済み");
        fillRow(dbgBorrow, r, {QString(), x.borrowDate, x.termDate, x.lenLibName, bookCount(x.bookCnt), st});
        dbgBorrow->setItem(r, 0, cfGridButtonItem(x.brwStatus == 0 ? QStringLiteral("取消") : QString()));
        if (x.brwStatus == 0) dbgBorrow->item(r, 5)->setForeground(Qt::red);
    }
}

// Switches between lending and borrowing and remembers the choice in mintActiveTab, by which
// pSetProcess finds the right scan field on the way back to the lists. The focus goes to that
// field because a scanner types wherever the focus is.
void TfInterlibLoan::pSetTab(int tab) {
    mintActiveTab = tab;
    pnlTab1Base->setVisible(tab == 1);
    pnlTab2Base->setVisible(tab == 2);
    const QString on1 = QStringLiteral("background: rgb(20,120,147); color: white;");
    const QString on2 = QStringLiteral("background: rgb(255,243,222); color: black;");
    const QString off = QStringLiteral("background: rgb(220,249,244); color: rgb(110,137,130);");
    pnlTab1->setStyleSheet(tab == 1 ? on1 : off);
    pnlTab2->setStyleSheet(tab == 2 ? on2 : off);
    (tab == 1 ? edtLendSeekAccn : edtBorrowSeekAccn)->setFocus();
}

// Brings the screen into line with mintProcess; mLendId must already be set for processes 1 and 2.
// The scan fields are emptied on each change, so a number from one panel does not wait in another.
// The lines after the early returns set up process 1.
void TfInterlibLoan::pSetProcess() {
    for (QLineEdit* e : {edtLendSeekAccn, edtBorrowSeekAccn, edtLendAccn}) e->clear();
    pnlLendBorrow->setVisible(mintProcess == 0);
    pnlLend->setVisible(mintProcess == 1 || mintProcess == 2);
    pnlBorrow->setVisible(mintProcess == 4);
    mEnd[0].panel->setVisible(mintProcess == 3);
    mEnd[1].panel->setVisible(mintProcess == 5);
    if (mintProcess == 0) {
        lblTitle->setText(QStringLiteral("相互貸借"));
        // Going back to the lists reads them again, which is how partner, date and copies entered
        // in the panel reach the grids.
        pLoadLists();
        (mintActiveTab == 1 ? edtLendSeekAccn : edtBorrowSeekAccn)->setFocus();
        return;
    }
    if (mintProcess == 3 || mintProcess == 5) return;  // set up by pSetEndMode
    if (mintProcess == 4) return pSetBorrowMode();
    if (mintProcess == 2) {
        if (const TIllLendRow* r2 = fLend2Row()) pSetLendMode2(*r2);
        return;
    }
    // Shown, hidden and worded afresh each time, since the check of a returned lending uses the
    // same panel and its settings would otherwise remain.
    for (QWidget* w : mMode1Only) w->show();
    lblBrwLibStatus->hide();
    pnlLendBarcode->show();
    edtLendAccn->show();
    btnLendClear->show();
    btnLendEntry->show();
    btnLendEntry->setText(QStringLiteral("貸出"));
    dbgLendBook->setColumnHidden(4, true);
    Label4->setText(QStringLiteral("他館に貸出する本を登録します。"));
    Label7->setText(QStringLiteral(
        "登録したら「貸出」を押してください。相互貸借管理サーバへの登録と貸出リストの印刷が行われます。"));
    lblTitle->setText(QStringLiteral("相互貸借（貸出）"));
    // Points into mLend1, so that vector must not be reloaded before the last use of row below. It
    // stays null when the lending is not in the list, and the fields then start empty.
    const TIllLendRow* row = nullptr;
    for (const TIllLendRow& r : mLend1)
        if (r.id == mLendId) row = &r;
    // findData gives -1 for a school the box does not hold, for example when the school list could
    // not be fetched; qMax turns that into the blank entry. The name beside the box comes from the
    // stored lending and is shown all the same.
    cmbBrwLib->setCurrentIndex(qMax(0, cmbBrwLib->findData(row ? row->brwLibId : QString())));
    lblBrwLibName->setText(row ? row->brwLibName : QString());
    edtTermDate->setText(row ? row->termDate : QString());
    pLoadLendBooks();
    btnLendClear->setEnabled(dbgLendBook->rowCount() > 0);
    // Copies can be scanned once a partner is set. The focus then goes to the first thing missing:
    // the date field while no term date is stored, otherwise the scan field.
    edtLendAccn->setEnabled(!lblBrwLibName->text().isEmpty());
    (row && !row->termDate.isEmpty() && edtLendAccn->isEnabled() ? static_cast<QWidget*>(edtLendAccn) : edtTermDate)
        ->setFocus();
    // Comes last, because it judges by the partner name, the date text and the number of rows in
    // the book grid.
    pSetLendEntryButton();
}

// Reads the copies of mLendId again and redraws them. Callers use it after every accepted scan, so
// the grid shows what was stored rather than what was typed.
void TfInterlibLoan::pLoadLendBooks() {
    QVector<TIllLendBookRow> books;
    try {
        books = cfIllLendBooks(mLendId);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    dbgLendBook->setRowCount(int(books.size()));
    for (int r = 0; r < books.size(); ++r) {
        // 0 is neither scanned nor missing, 1 scanned back, 2 reported missing, 3 both. A 3, a
        // missing copy that turned up after all, therefore gets the blue background and the red
        // text together.
        const int read = books[r].retRead;
        fillRow(dbgLendBook, r,
                {QString(), books[r].accn, books[r].title, books[r].seikyu,
                 read >= 2 ? QStringLiteral("不明") : QString()});
        dbgLendBook->setItem(r, 0, cfGridButtonItem(mintProcess == 1 ? QStringLiteral("取消") : QString()));
        if (mintProcess != 2) continue;
        // Scanned back: sky blue; reported missing: red text.
        for (int c = 1; c < 5; ++c) {
            if (read == 1 || read == 3) dbgLendBook->item(r, c)->setBackground(QColor(166, 202, 240));
            if (read >= 2) dbgLendBook->item(r, c)->setForeground(Qt::red);
        }
    }
}

// Enables the button that executes or finishes the lending. For a return the database decides
// through cfIllLendAllBack; for a pending lending partner, date text and at least one copy are
// needed. The date only has to be non-empty here; btnLendEntryClick checks that it is valid.
void TfInterlibLoan::pSetLendEntryButton() {
    if (mintProcess == 2) {
        btnLendEntry->setEnabled(cfIllLendAllBack(mLendId));
        return;
    }
    btnLendEntry->setEnabled(!lblBrwLibName->text().isEmpty() && !cfDateFieldText(edtTermDate).isEmpty() &&
                             dbgLendBook->rowCount() > 0);
}

void TfInterlibLoan::btnLendNewClick() {
    try {
        mLendId = cfIllNewPendingLend();
        // pSetProcess looks for the new lending in mLend1, so the list has to be read again before
        // it is called.
        mLend1 = cfIllLendRows(true);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return;
    }
    mintProcess = 1;
    pSetProcess();
}

void TfInterlibLoan::dbgLend1DblClick(int row) {
    if (row < 0 || row >= mLend1.size()) return;
    mLendId = mLend1[row].id;
    mintProcess = 1;
    pSetProcess();
}

void TfInterlibLoan::dbgLend1CellClick(int row, int col) {
    // Column 0 is the cancel button; clicks elsewhere in the row do nothing here, as opening takes
    // a double click.
    if (col != 0 || row < 0 || row >= mLend1.size()) return;
    if (cfMsgBox2(this, QStringLiteral("未貸出データを取消します。よろしいですか？"), QString(), QString(),
                  mtConfirmation, mbYesNo, QStringLiteral("No")) != mrYes)
        return;
    try {
        cfIllCancelPendingLend(mLend1[row].id);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    // Also after an error, so that the grid shows what the database now holds.
    pLoadLists();
}

// Stores the chosen partner at once, together with the date as it stands in the field. Choosing
// the blank entry gives an empty code: the name is cleared, the scan field is disabled, and
// pSetLendEntryButton disables the lending button because the name is empty.
void TfInterlibLoan::cmbBrwLibChanged(int index) {
    const QString code = cmbBrwLib->itemData(index).toString();
    lblBrwLibName->setText(code.isEmpty() ? QString() : cmbBrwLib->itemText(index));
    const QString t = cfDateFieldText(edtTermDate);
    try {
        cpIllSetLendPartner(mLendId, code, lblBrwLibName->text(),
                            cfDate_Chk(t) ? QDate::fromString(t, QStringLiteral("yyyy/MM/dd")) : QDate());
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    edtLendAccn->setEnabled(!code.isEmpty());
    (t.isEmpty() ? edtTermDate : edtLendAccn)->setFocus();
    pSetLendEntryButton();
}

// Takes a scanned number for both uses of the panel: adding a copy to a pending lending, or
// marking a copy of a returned one as back. A refusal leaves the focus in the field for the next
// scan.
void TfInterlibLoan::edtLendAccnEnter() {
    const QString scanned = edtLendAccn->text();
    const bool back = mintProcess == 2;
    auto refuse = [this](const QString& text, bool clear) {
        cfMsgBox2(this, text, QString(), QString(), mtInformation, mbOK, QStringLiteral("OK"));
        // Without clearing, the number stays readable but selected, so the next scan overwrites it
        // instead of being appended.
        if (clear)
            edtLendAccn->clear();
        else
            edtLendAccn->selectAll();
        edtLendAccn->setFocus();
    };
    // Two refusals in order: an input that is blank after conversion and trimming, then one from
    // which cfIllScanAccn gets no accession number. They have messages of their own.
    if (cfZenToHank(scanned).trimmed().isEmpty())
        return refuse(cfGetMsg(QStringLiteral("I"), QStringLiteral("00021")), false);
    const QString accn = cfIllScanAccn(scanned);
    if (accn.isEmpty()) return refuse(cfGetMsg(QStringLiteral("I"), QStringLiteral("00100")), false);
    // From here the field shows the number actually looked up. The raw text was kept in scanned
    // beforehand, because cfIllLendAddCopy takes both.
    edtLendAccn->setText(accn);
    if (back) {
        TIllOutcome sc;
        try {
            sc = cfIllLendReturnScan(mLendId, accn);
        } catch (const std::exception& e) {
            cpErrorBox(this, e);
            return;
        }
        if (!sc.ok) return refuse(cfIllOutcomeText(sc), sc.clearField);
        pLoadLendBooks();
        edtLendAccn->clear();
        edtLendAccn->setFocus();
        pSetLendEntryButton();
        return;
    }
    TIllOutcome add;
    try {
        add = cfIllLendAddCopy(mLendId, accn, scanned);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return;
    }
    if (!add.ok) return refuse(cfIllOutcomeText(add), add.clearField);
    // A notice accompanies an accepted copy: the copy has been added, and the box only informs.
    if (!add.notice.isEmpty())
        cfMsgBox2(this, add.notice, QString(), QString(), mtInformation, mbOK, QStringLiteral("OK"));
    pLoadLendBooks();
    edtLendAccn->clear();
    edtLendAccn->setFocus();
    pSetLendEntryButton();
}

// Finishes the check of a returned lending in process 2; otherwise verifies the pending lending
// and hands it to the dialog that sends it.
void TfInterlibLoan::btnLendEntryClick() {
    edtLendAccn->clear();
    if (mintProcess == 2) {
        // Disabled while the request runs. On a refusal or an error pSetLendEntryButton decides
        // anew, so the check can be tried again when the lending still allows it.
        btnLendEntry->setEnabled(false);
        setCursor(Qt::WaitCursor);
        TIllOutcome r;
        try {
            cpIllRequest(this, QStringLiteral("相互貸借 貸出返却検品中"),
                         [&] { r = cfIllInspectLendReturn(settings, mLendId); });
        } catch (const std::exception& e) {
            r.message.clear();
            unsetCursor();
            cpErrorBox(this, e);
            pSetLendEntryButton();
            return;
        }
        unsetCursor();
        if (!r.ok) {
            pInfo(r.message);
            pSetLendEntryButton();
            return;
        }
        pInfo(QStringLiteral("貸出返却検品処理が終了しました。"));
        mLendId = 0;
        mintProcess = 0;
        pSetProcess();
        return;
    }
    // Leaves the button disabled after the message; correcting the partner or the date enables it
    // again through pSetLendEntryButton.
    auto refuse = [this](const QString& text) {
        cfMsgBox2(this, text, QString(), QString(), mtInformation, mbOK, QStringLiteral("OK"));
        btnLendEntry->setEnabled(false);
    };
    if (lblBrwLibName->text().isEmpty()) return refuse(QStringLiteral("貸出する学校が未設定です。"));
    const QString t = cfDateFieldText(edtTermDate);
    // Needed although the button was enabled: pSetLendEntryButton accepts a date text that
    // cfDate_Chk refuses, and such a text is stopped here before anything is sent.
    if (t.isEmpty() || !cfDate_Chk(t)) {
        refuse(t.isEmpty() ? QStringLiteral("返却期限日が未設定です。")
                           : cfGetMsg(QStringLiteral("I"), QStringLiteral("00013")));
        edtTermDate->setFocus();
        return;
    }
    // The lending, the settings and the library's name must be set before exec, which blocks until
    // the dialog closes. pblnExec then tells whether the lending was executed; if not, it stays
    // open in this panel.
    TfInterLibLoanRental dlg(this);
    dlg.pintSetId = mLendId;
    dlg.settings = settings;
    dlg.pstrLibName = pstrLibName;
    dlg.exec();
    if (!dlg.pblnExec) {
        pSetLendEntryButton();
        return;
    }
    // After a lending has gone out the next one is started straight away. If it is not wanted,
    // going back or closing the screen passes it to cfIllDropEmptyLend.
    btnLendNewClick();
}

// Leaves the lending panel for the lists, from process 1 or 2. The empty lending is dropped while
// mLendId still names it, and before pSetProcess reads the lists, so it does not appear there.
void TfInterlibLoan::PrevImage1Click() {
    edtLendAccn->clear();
    try {
        if (mintProcess == 1) cfIllDropEmptyLend(mLendId);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    mLendId = 0;
    mintProcess = 0;
    pSetProcess();
}

}  // namespace bokla
