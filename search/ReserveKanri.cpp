/*
 * Runs the reservation management screen: it extracts reservations and holds by year and class, by
 * class name or without reserver, and lets staff cancel them or scan copies on and off the hold
 * shelf. A search stores its mode in mintFindProcess, rebuilds the working list on pconMain,
 * refreshes the counts and reads the rows into mRows, which the grid mirrors row for row. Cancels
 * and scans write through functions on the same connection and then reread that list, so a search
 * has to come before the list can be refreshed. mblnPrivChk, set when the screen is created,
 * decides throughout whether user names are hidden.
 */
#include "search/ReserveKanri.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/Barcode.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/FuncLoan.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "search/BookFindDetail.h"
#include "search/BookFindReserve.h"
#include "search/BookFindTable.h"
#include "search/ReserveEntry.h"
#include "shell/Navigation.h"

namespace bokla {

namespace {

// First entry of each filter combo. It sits at index 0 with an empty id, so an index of 0 or less
// means that no filter is chosen.
const QString kNone = QStringLiteral("未指定");

// Gives an empty string both for a combo without selection and for the 未指定 entry, so the search
// condition sees one form of "no filter".
QString comboId(const QComboBox* c) { return c->currentIndex() < 0 ? QString() : c->currentData().toString(); }

// The question before a cancel from the list, with the box that skips it from then on.
class TfCancelConfirm : public QDialog {
public:
    // はい is the default button, so Enter confirms, while Esc or closing the window counts as いいえ
    // because QDialog rejects on both.
    TfCancelConfirm(QWidget* parent, const QStringList& lines) : QDialog(parent) {
        setObjectName(QStringLiteral("fCancelConfirm"));
        setWindowTitle(QStringLiteral("取消の確認"));
        setWindowFlag(Qt::WindowStaysOnTopHint);
        setFixedHeight(169);
        auto* text = cfPlacedLabel(this, "lblMessage", lines.join(QLatin1Char('\n')));
        skip = cfPlaced<QCheckBox>(this, "chkSkip", QStringLiteral("次回からはいの確認を省略する"));
        skip->setFixedWidth(184);
        auto* yes = cfPlaced<QPushButton>(this, "btnYes", QStringLiteral("はい"));
        yes->setDefault(true);
        auto* no = cfPlaced<QPushButton>(this, "btnNo", QStringLiteral("いいえ"));
        connect(yes, &QPushButton::clicked, this, &QDialog::accept);
        connect(no, &QPushButton::clicked, this, &QDialog::reject);
        auto* box = new QVBoxLayout(this);
        box->addWidget(text);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(yes);
        buttons->addWidget(no);
        buttons->addStretch();
        box->addLayout(buttons);
        box->addWidget(skip);
    }
    // Public because fConfirmCancel reads the tick after exec() has returned, while the dialog
    // still exists on its stack.
    QCheckBox* skip = nullptr;
};

}  // namespace

// Only builds the controls; database reads wait for FormCreate. The children are placed at
// absolute coordinates, so the fixed size cannot change without moving them.
TfReserveKanri::TfReserveKanri(QWidget* owner)
    : TfReportFrame(owner, QStringLiteral("予約管理"), QString(), TReportFrameStyle{"imgBack", false, QString()}) {
    setObjectName(QStringLiteral("fReserveKanri"));
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(1024, 768);
    buildControls();
}

void TfReserveKanri::buildControls() {
    buildFilters();
    // The column order is shared with the cells built in pShowRows and with the col... constants
    // tested in DBGrid1CellClick. A column added or moved here has to be changed in those places
    // too.
    DBGrid1 = cfStripedGrid(this, "DBGrid1",
                            {QStringLiteral("番号"), QStringLiteral("MARC NO(SVNO)"), QStringLiteral("書名"),
                             QStringLiteral("利用者番号"), QStringLiteral("利用者名"), QStringLiteral("年組番"),
                             QStringLiteral("予約状態"), QStringLiteral("予約日"), QStringLiteral("予約取消"),
                             QStringLiteral("取置本番号"), QStringLiteral("取置取消"), QStringLiteral("詳細")},
                            QRect(16, 196, 992, 360));
    // One width per header, and the loop below runs to a fixed 12, so a new column needs a new
    // width and a new bound. The widths total 1086 against a grid 992 wide, so the right-hand
    // columns are reached by scrolling.
    const int widths[] = {44, 110, 230, 90, 120, 90, 64, 84, 60, 90, 60, 44};
    for (int c = 0; c < 12; ++c) DBGrid1->setColumnWidth(c, widths[c]);
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int r, int c) { DBGrid1CellClick(r, c); });
    buildShelf();
    buildNotices();
}

void TfReserveKanri::buildFilters() {
    auto* find = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("抽出条件"), QRect(16, 56, 700, 100));
    rbtnTujyoInsatu =
        cfPlaced<QRadioButton>(find, "rbtnTujyoInsatu", QStringLiteral("学年・クラス"), QRect(10, 22, 110, 24));
    cmbGakunen = cfPlaced<QComboBox>(find, "cmbGakunen", QRect(124, 22, 100, 24));
    cfPlacedLabel(find, nullptr, QStringLiteral("年"), QRect(228, 22, 20, 24));
    cmbClass = cfPlaced<QComboBox>(find, "cmbClass", QRect(250, 22, 100, 24));
    cfPlacedLabel(find, nullptr, QStringLiteral("組"), QRect(354, 22, 20, 24));
    cbxNenKumiJyun =
        cfPlaced<QCheckBox>(find, "cbxNenKumiJyun", QStringLiteral("年組番の順に表示"), QRect(384, 22, 150, 24));
    rbtnGakkyuName = cfPlaced<QRadioButton>(find, "rbtnGakkyuName", QStringLiteral("学級名"), QRect(10, 48, 110, 24));
    cmbGakkyuName = cfPlaced<QComboBox>(find, "cmbGakkyuName", QRect(124, 48, 226, 24));
    rbtnTorioki =
        cfPlaced<QRadioButton>(find, "rbtnTorioki", QStringLiteral("予約者なしの取置本"), QRect(10, 74, 200, 24));
    // Sharing one parent makes the three buttons exclusive. Moving the choice fires toggled twice,
    // once for the button going off and once for the one coming on; testing on runs the handler
    // once.
    for (QRadioButton* r : {rbtnTujyoInsatu, rbtnGakkyuName, rbtnTorioki})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on) rbtnTujyoOrGakkyuInsatuClick();
        });
    btnFind = cfPlacedButton(find, "btnFind", QStringLiteral("抽出"), QRect(580, 40, 100, 40));
    connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });

    pnlMesReserveNoUser = cfPlaced<QWidget>(this, "pnlMesReserveNoUser", QRect(730, 60, 278, 30));
    pnlMesReserveNoUser->setStyleSheet(QStringLiteral("background-color: yellow;"));
    lblMesReserveNoUser = cfPlacedLabel(pnlMesReserveNoUser, "lblMesReserveNoUser",
                                        QStringLiteral("予約者なしの取置本があります"), QRect(6, 4, 266, 22));
    // Stays hidden until fReserveNoUserWarning counts at least one hold without reserver.
    pnlMesReserveNoUser->hide();
    cfPlacedLabel(this, nullptr, QStringLiteral("予約件数"), QRect(730, 100, 70, 24));
    lblYoyakuKensu = cfPlacedLabel(this, "lblYoyakuKensu", QString(), QRect(800, 100, 80, 24));
    cfPlacedLabel(this, nullptr, QStringLiteral("取置件数"), QRect(730, 128, 70, 24));
    lblToriokiKensu = cfPlacedLabel(this, "lblToriokiKensu", QString(), QRect(800, 128, 80, 24));

    grpInsatu = cfPlaced<QGroupBox>(this, "grpInsatu", QStringLiteral("印刷"), QRect(16, 160, 600, 34));
    btnYoyakuItiranInsatu =
        cfPlacedButton(grpInsatu, "btnYoyakuItiranInsatu", QStringLiteral("予約一覧印刷"), QRect(60, 4, 130, 26));
    btnToriokiItiranInsatu =
        cfPlacedButton(grpInsatu, "btnToriokiItiranInsatu", QStringLiteral("取置一覧印刷"), QRect(200, 4, 130, 26));
    cbxKumiKaiPage =
        cfPlaced<QCheckBox>(grpInsatu, "cbxKumiKaiPage", QStringLiteral("組毎に改ページ"), QRect(340, 4, 140, 26));
    connect(btnYoyakuItiranInsatu, &QPushButton::clicked, this, [this] { btnYoyakuItiranInsatuClick(); });
    connect(btnToriokiItiranInsatu, &QPushButton::clicked, this, [this] { btnToriokiItiranInsatuClick(); });
}

void TfReserveKanri::buildShelf() {
    grpTorioki = cfPlaced<QGroupBox>(this, "grpTorioki", QStringLiteral("取置"), QRect(16, 562, 560, 190));
    // Builds one scan row: caption, input and message label. result is a reference to the member
    // pointer, so the label is stored through it while the input itself is returned.
    auto field = [this](const char* name, const char* message, const QString& caption, int y, QLabel*& result) {
        cfPlacedLabel(grpTorioki, nullptr, caption, QRect(10, y, 90, 28));
        auto* e = cfPlaced<QLineEdit>(grpTorioki, name, QRect(100, y, 200, 28));
        // With the input method off, scanned or typed characters arrive directly instead of being
        // held in a Japanese composition.
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        cpFocusColor(e);
        // Enter and loss of focus in both scan fields are handled in eventFilter; without this
        // line a scan would not be processed.
        e->installEventFilter(this);
        result = cfPlacedLabel(grpTorioki, message, QString(), QRect(310, y, 240, 28));
        return e;
    };
    editToriokiTuika =
        field("editToriokiTuika", "lblToriokiTuikaMessage", QStringLiteral("取置本追加"), 24, lblToriokiTuikaMessage);
    editToriokiTorikesi = field("editToriokiTorikesi", "lblToriokiTorikesiMessage", QStringLiteral("取置本取消"), 64,
                                lblToriokiTorikesiMessage);
    btnToriokiAllDelete =
        cfPlacedButton(grpTorioki, "btnToriokiAllDelete", QStringLiteral("表示取置情報削除"), QRect(10, 110, 180, 34));
    btnToriokiAllDelete->setToolTip(QStringLiteral("画面に表示している取置を削除します"));
    connect(btnToriokiAllDelete, &QPushButton::clicked, this, [this] { btnToriokiAllDeleteClick(); });
}

void TfReserveKanri::buildNotices() {
    grpOsiraseInsatu =
        cfPlaced<QGroupBox>(this, "grpOsiraseInsatu", QStringLiteral("予約お知らせ印刷"), QRect(586, 562, 422, 190));
    cfPlacedLabel(grpOsiraseInsatu, nullptr, QStringLiteral("コメント上段"), QRect(10, 24, 90, 26));
    editCommentJyodan = cfPlaced<QLineEdit>(grpOsiraseInsatu, "editCommentJyodan", QRect(100, 24, 310, 26));
    cfPlacedLabel(grpOsiraseInsatu, nullptr, QStringLiteral("下段"), QRect(10, 56, 90, 26));
    editCommentGedan = cfPlaced<QLineEdit>(grpOsiraseInsatu, "editCommentGedan", QRect(100, 56, 310, 26));
    rbtn2Men =
        cfPlaced<QRadioButton>(grpOsiraseInsatu, "rbtn2Men", QStringLiteral("2面で印刷"), QRect(10, 92, 110, 24));
    // One layout has to be checked from the start; after that the exclusive pair cannot be clicked
    // back to none.
    rbtn2Men->setChecked(true);
    rbtn4Men =
        cfPlaced<QRadioButton>(grpOsiraseInsatu, "rbtn4Men", QStringLiteral("4面で印刷"), QRect(130, 92, 110, 24));
    btnSaveComment =
        cfPlacedButton(grpOsiraseInsatu, "btnSaveComment", QStringLiteral("コメント保存"), QRect(10, 130, 130, 34));
    btnOsiraseInsatu =
        cfPlacedButton(grpOsiraseInsatu, "btnOsiraseInsatu", QStringLiteral("印刷"), QRect(150, 130, 100, 34));
    connect(btnSaveComment, &QPushButton::clicked, this, [this] { btnSaveCommentClick(); });
    connect(btnOsiraseInsatu, &QPushButton::clicked, this, [this] { btnOsiraseInsatuClick(); });
}

// The order matters: the privacy flag and the combos must be ready before fInitControl sets the
// start state, and the spoken title comes last, only when every earlier step has succeeded.
void TfReserveKanri::FormCreate() {
    TfReportFrame::FormCreate();
    // the screen announces itself below, once its lists are loaded
    mblnFormVoice = true;
    // Names only for an operator whose priv_chk is not 0; an unreadable row hides them.
    const std::optional<int> priv = cfOperatorSetting("priv_chk");
    // The flag is the reverse of the column: priv_chk 1 gives false and shows names, 0 or no value
    // gives true. It is passed on as hideNames and also hides the notice print button.
    mblnPrivChk = !priv || *priv == 0;
    // True means that the question is still asked. Both flags are set again whenever the screen is
    // created, so a ticked skip box does not outlast it.
    mblnReserveCancelConfirm = true;
    mblnToriokiCancelConfirm = true;
    // Both results are taken before they are tested, so the controls are put in their start state
    // even when a combo failed to load.
    const bool combos = fSetComboControlData();
    const bool start = fInitControl();
    if (!combos || !start) return;
    try {
        fReserveNoUserWarning();
    } catch (const std::exception& e) {
        pFailure(e);
        return;
    }
    if (fGetOsiraseComment()) {
        cpVoiceCancel2();
        cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("予約管理"));
    }
}

void TfReserveKanri::FormClose() {
    TfReportFrame::FormClose();
    for (QComboBox* c : {cmbGakunen, cmbClass, cmbGakkyuName}) c->clear();
}

// Each catch block of this screen reports through here, so a caller that gets false back need not
// show a second message.
void TfReserveKanri::pFailure(const std::exception& e) { cpShowSearchFailure(this, e); }

// The && chain stops at the first failure, so one database fault gives one message instead of
// three.
bool TfReserveKanri::fSetComboControlData() {
    return pSetOtherCombo(cmbGakunen, QStringLiteral("m_grade"), true, QStringLiteral("grade_name")) &&
           pSetOtherCombo(cmbClass, QStringLiteral("m_class"), true, QStringLiteral("class_name")) &&
           pSetOtherCombo(cmbGakkyuName, QStringLiteral("m_spclass"), true, QStringLiteral("spclass_name"));
}

// The master's id rides on the item as its data rather than a padded text.
bool TfReserveKanri::pSetOtherCombo(QComboBox* combo, const QString& TBName, bool nullchk, const QString& NameField) {
    // Cleared first, so loading again does not double the entries. After a failed read the combo
    // may hold only 未指定 or part of the list.
    combo->clear();
    if (nullchk) combo->addItem(kNone, QString());
    try {
        auto q = cfMkQuery(false);
        // Table and column are this screen's own names.
        q->setSql(QStringLiteral("select id, %1 from %2 where lib_id = :lib and valid_flg = 1").arg(NameField, TBName));
        // Table and column names cannot be bound parameters, which is why they go in through arg()
        // while the library code is bound.
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->open();
        for (; !q->eof(); q->next()) combo->addItem(q->str(NameField), q->str(QStringLiteral("id")));
    } catch (const std::exception& e) {
        pFailure(e);
        return false;
    }
    return true;
}

// Puts the screen in its state before a first search: fields empty, filters at 未指定, action boxes
// hidden and the grid disabled. The combos must already be filled, since index 0 is selected here.
bool TfReserveKanri::fInitControl() {
    lblYoyakuKensu->clear();
    lblToriokiKensu->clear();
    for (QLineEdit* e : {editToriokiTuika, editToriokiTorikesi, editCommentJyodan, editCommentGedan}) e->clear();
    lblToriokiTuikaMessage->clear();
    lblToriokiTorikesiMessage->clear();
    for (QComboBox* c : {cmbGakunen, cmbClass, cmbGakkyuName}) c->setCurrentIndex(0);
    // The combo always has 未指定 once loading has begun, so a count of 1 means the library has no
    // valid class names and the whole choice is hidden.
    const bool names = cmbGakkyuName->count() > 1;
    rbtnGakkyuName->setVisible(names);
    cmbGakkyuName->setVisible(names);
    rbtnTujyoInsatu->setChecked(true);
    // Called directly because setChecked emits toggled only on a change; if the button was already
    // checked, the enabled states would otherwise stay as they were.
    rbtnTujyoOrGakkyuInsatuClick();
    // -1 means that nothing has been extracted yet. pScan tests for it to know whether there is a
    // list to refresh.
    mintFindProcess = -1;
    grpInsatu->hide();
    grpTorioki->hide();
    grpOsiraseInsatu->hide();
    DBGrid1->setEnabled(false);
    return true;
}

// Enables just the inputs that belong to the chosen mode. A disabled combo keeps its selection, so
// switching back brings the earlier filter into view again.
void TfReserveKanri::rbtnTujyoOrGakkyuInsatuClick() {
    const bool byClass = rbtnTujyoInsatu->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cmbGakunen, cmbClass, cbxNenKumiJyun}) w->setEnabled(byClass);
    cmbGakkyuName->setEnabled(rbtnGakkyuName->isChecked());
}

void TfReserveKanri::btnFindClick() {
    // Asks before a search without any filter, with No as the default answer. Holds without
    // reserver take no filter, so that mode goes ahead without the question.
    if (!rbtnTorioki->isChecked() && cmbGakunen->currentIndex() <= 0 && cmbClass->currentIndex() <= 0 &&
        cmbGakkyuName->currentIndex() <= 0) {
        if (cfMsgBox2(this,
                      QStringLiteral("条件が指定されていません。抽出に時間が掛かる事がありますがよろしいですか？"),
                      QString(), QString(), mtConfirmation, mbYesNo, QStringLiteral("No")) != mrYes)
            return;
    }
    // 0 is year and class, 1 is class name, 2 is holds without reserver. It is set only after the
    // question, so answering No leaves the mode matching the list still on display.
    mintFindProcess = rbtnTujyoInsatu->isChecked() ? 0 : rbtnGakkyuName->isChecked() ? 1 : 2;
    // The working list has to be built before it can be counted or read. Each step has already
    // reported its own failure, so returning is enough.
    if (!fInsertFindDataToTmpTable(true) || !fCountYoyakuToriokiKensu()) return;
    if (!fReopenGrid()) return;
    DBGrid1->setEnabled(true);
    if (mRows.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00026"), mtInformation, mbOK, QStringLiteral("OK"),
                 QStringLiteral("条件に一致するデータ"));
        // With no rows found, the shelf box remains only in mode 2, where a copy can still be
        // scanned onto the shelf; in the other modes there is nothing to act on.
        grpTorioki->setVisible(mintFindProcess == 2);
        grpInsatu->hide();
        grpOsiraseInsatu->hide();
        return;
    }
    // A page break per class is offered only when the list is in year, class and number order,
    // because otherwise the rows of one class need not stand together.
    cbxKumiKaiPage->setVisible(mintFindProcess == 0 && cbxNenKumiJyun->isChecked());
    grpInsatu->setVisible(mintFindProcess != 2);
    grpTorioki->show();
    grpOsiraseInsatu->setVisible(mintFindProcess != 2);
    // The notice button also disappears when names are hidden from this operator, even though the
    // comment fields around it stay.
    btnOsiraseInsatu->setVisible(!mblnPrivChk);
}

// With blnCreate the filters are captured from the screen and kept in mCreateCond; without it the
// last captured condition is run again, whatever the controls show now. It returns false if no
// condition was ever captured.
bool TfReserveKanri::fInsertFindDataToTmpTable(bool blnCreate) {
    if (blnCreate) {
        TReserveListCond c;
        c.mode = mintFindProcess;
        c.gradeId = comboId(cmbGakunen);
        c.classId = comboId(cmbClass);
        c.spclassId = comboId(cmbGakkyuName);
        c.nenKumiJyun = cbxNenKumiJyun->isChecked();
        c.hideNames = mblnPrivChk;
        mCreateCond = c;
        mHaveCond = true;
    }
    if (!mHaveCond) return false;
    try {
        // The bokla:: prefix is needed: the member function of the same name would otherwise hide
        // the free function that does the work.
        bokla::fInsertFindDataToTmpTable(*pconMain, mCreateCond);
    } catch (const std::exception& e) {
        pFailure(e);
        return false;
    }
    return true;
}

// The counts and the yellow warning have separate try blocks, so a failure in the first does not
// keep the second from being updated. Either failure makes the result false.
bool TfReserveKanri::fCountYoyakuToriokiKensu() {
    bool ok = true;
    try {
        const TReserveCounts n = cfCountYoyakuTorioki(*pconMain);
        // An empty list shows the unit alone.
        auto shown = [&](int count) {
            // The test is on the rows of the whole list, not on the count itself: 3 rows with no
            // hold show "0件", while an empty list shows just "件".
            return (n.rows > 0 ? QString::number(count) : QString()) + QStringLiteral("件");
        };
        lblYoyakuKensu->setText(shown(n.reservations));
        lblToriokiKensu->setText(shown(n.holds));
    } catch (const std::exception& e) {
        pFailure(e);
        ok = false;
    }
    try {
        fReserveNoUserWarning();
    } catch (const std::exception& e) {
        pFailure(e);
        ok = false;
    }
    return ok;
}

bool TfReserveKanri::fReserveNoUserWarning() {
    // Hidden before counting, so that no outdated warning stays up if the count throws. Callers
    // have to catch the exception.
    pnlMesReserveNoUser->hide();
    const bool shown = cfCountReserveNoUser(*pconMain) > 0;
    pnlMesReserveNoUser->setVisible(shown);
    return shown;
}

bool TfReserveKanri::fReopenGrid() {
    try {
        mRows = cfReadReserveKanriList(*pconMain, mintFindProcess, mblnPrivChk);
    } catch (const std::exception& e) {
        // After a failed read the grid is emptied, because the old rows belong to the previous
        // search and no longer match the mode just set.
        mRows.clear();
        pShowRows(0);
        pFailure(e);
        return false;
    }
    pShowRows(0);
    return true;
}

// The counts, then the list read again with the row of rowid current; false after a failure.
bool TfReserveKanri::pRefreshList(int rowid) {
    if (!fCountYoyakuToriokiKensu()) return false;
    try {
        // If this read throws, the assignment does not happen: mRows and the grid both keep the
        // earlier rows and still agree with each other.
        mRows = cfReadReserveKanriList(*pconMain, mintFindProcess, mblnPrivChk);
    } catch (const std::exception& e) {
        pFailure(e);
        return false;
    }
    pShowRows(rowid);
    return true;
}

// Grid row r always shows mRows[r], and clicks and fCurrentRowid look rows up by that index.
// Sorting inside the grid would break the link.
void TfReserveKanri::pShowRows(int rowid) {
    DBGrid1->setRowCount(int(mRows.size()));
    for (int r = 0; r < mRows.size(); ++r) {
        const TReserveKanriRow& x = mRows[r];
        const QStringList cells = {
            QString::number(x.rowid), x.svno,         x.title1,   x.user_id,  x.user_name, x.nen_kumi_ban,
            x.reserve_status_str,     x.reserve_date, x.torikesi, x.put_accn, x.torikesi2, QStringLiteral("詳細")};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c == 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            else if (c >= 6 && c != colPutAccn)
                item->setTextAlignment(Qt::AlignCenter);
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // refreshes do not pile up items.
            DBGrid1->setItem(r, c, item);
        }
    }
    // Falls back to the first row when rowid is no longer in the list, as happens when the
    // cancelled reservation was the current row.
    int at = 0;
    for (int r = 0; r < mRows.size(); ++r)
        if (mRows[r].rowid == rowid) at = r;
    if (!mRows.isEmpty()) DBGrid1->setCurrentCell(at, 0);
}

// Returns 0 when no row is current, which pShowRows then treats like any number it cannot find.
int TfReserveKanri::fCurrentRowid() const {
    const int r = DBGrid1->currentRow();
    return r >= 0 && r < mRows.size() ? mRows[r].rowid : 0;
}

// A flag of false answers yes without asking. The tick counts only together with はい: ticking the
// box and choosing いいえ leaves the question in place for next time.
bool TfReserveKanri::fConfirmCancel(const QStringList& lines, bool& flag) {
    if (!flag) return true;
    TfCancelConfirm box(this, lines);
    const bool yes = box.exec() == QDialog::Accepted;
    if (yes) flag = !box.skip->isChecked();
    return yes;
}

void TfReserveKanri::DBGrid1CellClick(int row, int col) {
    if (mRows.isEmpty() || row < 0 || row >= mRows.size()) return;
    // A copy, not a reference, because pRefreshList replaces mRows before this function ends.
    const TReserveKanriRow x = mRows[row];
    const int rowid = x.rowid;
    try {
        // The cell text decides whether a row can be cancelled: a click in this column on a row
        // without 取消 falls through to the plain return.
        if (col == colTorikesi && x.torikesi == QStringLiteral("取消")) {
            QStringList lines{QStringLiteral("予約を取り消します。よろしいですか？")};
            // The extra line appears only if a copy is set aside and a later reservation exists,
            // since only then does the copy pass to somebody else.
            if (!x.put_accn.isEmpty() && cfLaterReservation(*pconMain, x.reserve_id, false))
                lines << QStringLiteral("※取置本は次の予約者に取置します");
            if (!fConfirmCancel(lines, mblnReserveCancelConfirm)) return;
            fCancelReservation(*pconMain, x.reserve_id, mintFindProcess);
        } else if (col == colTorikesi2 && x.torikesi2 == QStringLiteral("取消")) {
            QStringList lines{QStringLiteral("取置を取り消します。よろしいですか？")};
            if (cfLaterReservation(*pconMain, x.reserve_id, true))
                lines << QStringLiteral("※次の予約者の取置本が割り当てられます");
            if (!fConfirmCancel(lines, mblnToriokiCancelConfirm)) return;
            // An empty user number marks a hold without reserver, which the function is told
            // through its second argument.
            fDeleteSelectToriokiData(*pconMain, x.user_id.isEmpty(), x.reserve_id, mintFindProcess);
        } else if (col == colSyosai) {
            TfBookFindDetail detail(this);
            detail.pSetBookID(x.book_id);
            detail.pSetStatusFlg(-1);
            detail.exec();
            return;
        } else {
            return;
        }
    } catch (const std::exception& e) {
        pFailure(e);
        return;
    }
    // Reached only after a cancel went through: the detail view, other cells, a refused question
    // and failures have all returned before.
    pRefreshList(rowid);
}

bool TfReserveKanri::eventFilter(QObject* o, QEvent* e) {
    auto* field = qobject_cast<QLineEdit*>(o);
    if (field && (field == editToriokiTuika || field == editToriokiTorikesi)) {
        // Only the message is cleared; the event still goes on to the base class and the field,
        // which needs it to finish its own focus handling.
        if (e->type() == QEvent::FocusOut)
            (field == editToriokiTuika ? lblToriokiTuikaMessage : lblToriokiTorikesiMessage)->clear();
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                field == editToriokiTuika ? editToriokiTuikaKeyDown() : editToriokiTorikesiKeyDown();
                // Returning true stops Enter here, so it does not travel on and set off something
                // else in the window.
                return true;
            }
        }
    }
    return TfReportFrame::eventFilter(o, e);
}

// Handles one copy number for both fields; add chooses between setting aside and releasing. The
// field is cleared only at the very end, so after a refusal or a failure the number stays there to
// be corrected.
void TfReserveKanri::pScan(QLineEdit* field, bool add) {
    QLabel* result = add ? lblToriokiTuikaMessage : lblToriokiTorikesiMessage;
    result->clear();
    if (field->text().trimmed().isEmpty()) return;
    // Only text the user has edited is converted. Pressing Enter again on a number already
    // converted, for instance after a refusal, does not convert it a second time.
    if (field->isModified()) {
        field->setText(cfMkAccn(field->text().trimmed(), 0, true));
        field->setModified(false);
    }
    const QString accn = field->text().trimmed();
    TShelfOutcome out;
    try {
        if (!cfChkAccn(accn, 0)) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00020"), mtInformation, mbOK, QStringLiteral("OK"));
            return;
        }
        // Taken before the write, so that the refresh can return to the row the operator was on.
        const int rowid = fCurrentRowid();
        mblnSQLUpdate = false;
        out = add ? fUpdateReserveStatus(*pconMain, accn, mintFindProcess)
                  : fUpdateReserveCancelStatus(*pconMain, accn, mintFindProcess);
        // A refusal or a missing item ends the scan here, before the success message and without
        // rereading the list.
        if (!out.refusal.isEmpty()) {
            cfMsgBox2(this, out.refusal.join(QLatin1Char('\n')), QString(), QString(), mtInformation, mbOK,
                      QStringLiteral("OK"));
            return;
        }
        if (!out.missing.isEmpty()) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00026"), mtInformation, mbOK, QStringLiteral("OK"),
                     out.missing);
            return;
        }
        mblnSQLUpdate = out.rebuild;
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QStringLiteral("OK"),
                 out.notice);
        result->setText(out.resultLine);
        // Before a first search there is no list to refresh, so only the warning about holds
        // without reserver is brought up to date.
        if (mintFindProcess >= 0) {
            if (mblnSQLUpdate) {
                // Extracted again with the filters as they stand now.
                if (!fInsertFindDataToTmpTable(true)) return;
            }
            if (!pRefreshList(rowid)) return;
        } else {
            fReserveNoUserWarning();
        }
    } catch (const std::exception& e) {
        pFailure(e);
        return;
    }
    field->clear();
}

// Works on the list as last extracted, not on the filters now set, so changing a filter without
// searching again does not change what is deleted.
void TfReserveKanri::btnToriokiAllDeleteClick() {
    if (mRows.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00026"), mtInformation, mbOK, QStringLiteral("OK"),
                 QStringLiteral("削除対象のデータ"));
        return;
    }
    QStringList lines{QStringLiteral("一覧に表示されている取置情報を削除します。")};
    // In modes 0 and 1 freed copies may go to reservations outside the extracted list, and the
    // operator is told so before agreeing.
    if (mintFindProcess != 2)
        lines << QStringLiteral("抽出条件を指定している場合、抽出条件以外のデータも取置本の割り当て対象となります。");
    lines << QStringLiteral("よろしいですか？");
    if (cfMsgBox2(this, lines.join(QLatin1Char('\n')), QString(), QString(), mtConfirmation, mbYesNo,
                  QStringLiteral("Yes")) != mrYes)
        return;
    const int rowid = fCurrentRowid();
    int n = 0;
    try {
        n = fDeleteToriokiAllData(*pconMain, mintFindProcess);
    } catch (const std::exception& e) {
        pFailure(e);
        return;
    }
    // With n at 0 nothing changed and the reread is skipped, but the completion message still
    // appears. If the refresh fails, its error replaces that message although the deletion has
    // been done.
    if (n > 0 && !pRefreshList(rowid)) return;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QStringLiteral("OK"),
             QStringLiteral("表示取置情報削除"));
}

// Registers the screen under number 403, so that other code can open it by number without knowing
// the class.
void registerReserveKanriScreen() { cpRegisterScreen(403, cfScreenOf<TfReserveKanri>()); }

}  // namespace bokla
