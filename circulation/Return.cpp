/*
 * Takes books back at the counter and lists the returns, newest first, with an undo for each. A
 * scan goes from edtBnoKeyDown to returnCopy, where pSetReturn does the work and its result then
 * fills the borrower panel, the list and the pop-ups. Grid row r + 1 shows entry r of
 * maryReturnData, so the two have to change together. mstrServerDate, taken from the latest
 * return, decides the row colours. A click in the undo column leads to undoReturn, which cancels
 * the entry and rebuilds the grid.
 */
#include "circulation/Return.h"

#include "circulation/ReturnVo.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include "circulation/RenCommon.h"
#include "circulation/RentalMsgBox.h"
#include "foundation/Barcode.h"
#include "foundation/Func.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "shell/Navigation.h"

namespace bokla {

namespace {

// The first column shows each list row's place: painted from the row, so that a return added
// on top changes one row, not the numbers of all the rows below it.
class ReturnRowNumbers : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base class fills the option first, so the number set afterwards is not overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.row() > 0) {
            option->text = QString::number(index.row());
            // The cell's stored text is empty, so the flag is set here to have the number drawn at
            // all.
            option->features |= QStyleOptionViewItem::HasDisplay;
        }
    }
};

}  // namespace

TfReturn::TfReturn(QWidget* owner)
    : TfCounterForm(owner, ncReturn, QStringLiteral("返却"),
                    {QStringLiteral("i8_henkyaku_V6A_bg.png"), QStringLiteral("i8_henkyaku_V6B_bg.png"),
                     QStringLiteral("i8_henkyakuA_bg.png"), QStringLiteral("i8_henkyakuB_bg.png"),
                     QStringLiteral("i8_henkyakuC_bg.png"), QStringLiteral("i8_henkyakuD_bg.png")},
                    "SoundRtnOther", "SoundRtnNormal") {
    setObjectName(QStringLiteral("fReturn"));
    buildPanels();
    DrawGrid1 = makeGrid(QRect(24, 252, 976, 412));
    // A view does not take ownership of its delegate; the grid as parent deletes it.
    DrawGrid1->setItemDelegateForColumn(0, new ReturnRowNumbers(DrawGrid1));
    connect(DrawGrid1, &QTableWidget::cellClicked, this, &TfReturn::DrawGrid1Click);
    connect(DrawGrid1, &QTableWidget::cellPressed, this, [this] { edtBno->setFocus(); });
}

TfReturn::~TfReturn() = default;

// The borrower and count panels in a black frame, then the input strip.
void TfReturn::buildPanels() {
    QWidget* panel7 = cfFilledPanel(this, "Panel7", Qt::black, QRect(24, 52, 976, 132));
    QWidget* panel8 = cfFilledPanel(panel7, "Panel8", Qt::white, QRect(2, 2, 640, 128));
    lblUserId = cfPlacedLabel(panel8, "lblUserId", QString(), QRect(12, 10, 200, 30));
    lblGrade = cfPlacedLabel(panel8, "lblGrade", QString(), QRect(12, 70, 200, 40));
    lblUserNameYomi = cfPlacedLabel(panel8, "lblUserNameYomi", QString(), QRect(220, 8, 340, 30));
    lblUserNameYomi->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblUserNameYomi->setFont(pixelFont(font(), 20, false, QStringLiteral("ＭＳ ゴシック")));
    lblUserName = cfPlacedLabel(panel8, "lblUserName", QString(), QRect(220, 44, 340, 60));
    lblUserName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblUserName->setFont(pixelFont(font(), 32, false));
    QLabel* san = cfPlacedLabel(panel8, "Label4", QStringLiteral("さん"), QRect(566, 56, 64, 40));
    san->setFont(pixelFont(font(), 24, false));

    QWidget* panel9 = cfFilledPanel(panel7, "Panel9", QColor(220, 220, 220), QRect(644, 2, 330, 128));
    lblMediaLendBase = cfPlacedLabel(panel9, "lblMediaLendBase", QStringLiteral("あと　　　      点借りています"),
                                     QRect(12, 40, 310, 48));
    const QFont base = pixelFont(font(), 20, false);
    lblMediaLendBase->setFont(base);
    // The count sits over the gap after "あと".
    const QFontMetrics fm(base);
    // 12 is the caption's own left edge. If the two characters take 20 pixels each, the gap starts
    // at 12 + 40 = 52. The font measured must be the caption's, and the blanks measured below must
    // match those in its text, or the number slides over the words.
    const int gapX = 12 + fm.horizontalAdvance(QStringLiteral("あと"));
    const int gapW = fm.horizontalAdvance(QStringLiteral("　　　      "));
    lblMediaLendBaseCnt = cfPlacedLabel(panel9, "lblMediaLendBaseCnt", QStringLiteral("0"), QRect(gapX, 40, gapW, 48));
    lblMediaLendBaseCnt->setAlignment(Qt::AlignCenter);
    lblMediaLendBaseCnt->setFont(pixelFont(font(), 32, true));

    QWidget* panel10 = cfFilledPanel(this, "Panel10", QColor(255, 209, 164), QRect(24, 194, 976, 50));
    cfPlacedLabel(panel10, "Label3", QStringLiteral("本のバーコードを読み取らせてください。"), QRect(12, 12, 440, 26));
    edtBno = scanField(panel10, "edtBno", QRect(460, 8, 280, 34), "00001");
}

void TfReturn::FormCreate() {
    TfCounterForm::FormCreate();
    RetImgClick();
}

void TfReturn::FormClose() {
    TfCounterForm::FormClose();
    // The list is dropped on closing, so its returns can no longer be undone from the grid.
    maryReturnData.clear();
}

void TfReturn::RetImgClick() {
    for (QLabel* l : {lblUserId, lblUserName, lblUserNameYomi, lblGrade, lblSpKikan, lblMediaLendBaseCnt}) l->clear();
    lblMediaLendBase->hide();
    // The list goes before pInitGrid cuts the grid to its heading, which keeps rows and entries in
    // step: one row, no entries.
    maryReturnData.clear();
    mSettings = cfReadReturnSettings(true);
    pInitGrid();
    showDesign(mSettings.renret_dsp_no, mSettings.ichiji_mode != 0);
    cpGetUseLimit(QString(), mUseLimitRec);
    pShowSpKikan();
}

void TfReturn::pInitGrid() {
    DrawGrid1->clear();
    DrawGrid1->setColumnCount(10);
    DrawGrid1->setRowCount(1);
    // At levels 4 and 5 the undo column has width 0 and is hidden, and the title takes its width.
    // pShowRow and DrawGrid1Click test that hidden state instead of the level.
    const bool noUndo = mintPrivLevel == 4 || mintPrivLevel == 5;
    const int widths[10] = {
        30, noUndo ? 0 : kIconWidth, 116, kBookIconWidth, 266 + (noUndo ? kIconWidth : 0), 120, 155, 90, 90, 1};
    for (int c = 0; c < 10; ++c) {
        DrawGrid1->setColumnWidth(c, widths[c]);
        DrawGrid1->setColumnHidden(c, widths[c] == 0);
    }
    setHeading(DrawGrid1, {{},
                           {},
                           QStringLiteral("蔵書番号"),
                           {},
                           QStringLiteral("書名"),
                           QStringLiteral("利用者番号"),
                           QStringLiteral("利用者名"),
                           QStringLiteral("返却予定日"),
                           QStringLiteral("貸出日")});
}

void TfReturn::pShowGrid() {
    // One row more than the entries, for the heading: three returns give four rows.
    DrawGrid1->setRowCount(1 + maryReturnData.size());
    for (int r = 0; r < maryReturnData.size(); ++r) pShowRow(r);
}

// Fills the row of entry r. The grid row must already exist, made by pShowGrid or by the insertRow
// in returnCopy.
void TfReturn::pShowRow(int r) {
    const QColor body = cfWinColor(0xC0FFFF);
    // The server's date as the latest return read it.
    const QString& server = mstrServerDate;
    const bool undo = !DrawGrid1->isColumnHidden(1);
    {
        const TReturnData& e = maryReturnData[r];
        const int row = r + 1;
        if (DrawGrid1->rowHeight(row) != 43) DrawGrid1->setRowHeight(row, 43);  // a new row has it already
        // Red while overdue by the server's date, orange when lent on that day.
        QColor fg = palette().color(QPalette::WindowText);
        // The dates are compared as text, which follows the calendar only for fixed-width,
        // year-first strings. With a server date of "2024/05/10", a term of "2024/05/09" is red
        // and one of "2024/05/10" is not. Red wins over orange, and an empty term is never red.
        if (!e.termdate.isEmpty() && e.termdate < server)
            fg = Qt::red;
        else if (e.rentaldate == server)
            fg = QColor(255, 140, 0);
        // Text colour and background are captured by reference, so fg has to be settled before the
        // first cell is set.
        auto cell = [&](int c, const QString& text, Qt::Alignment a, const QPixmap& pm = QPixmap()) {
            setCell(DrawGrid1, row, c, text, a, body, fg, pm);
        };
        cell(0, QString(), Qt::AlignHCenter);  // the place: ReturnRowNumbers
        cell(1, QString(), Qt::AlignLeft, undo ? cfCounterPicture(TCounterPicture::Undo) : QPixmap());
        cell(2, QStringLiteral(" ") + e.accn, Qt::AlignLeft);
        cell(3, QString(), Qt::AlignLeft, cfCounterPicture(TCounterPicture::Book));
        cell(4, QStringLiteral(" ") + e.title1, Qt::AlignLeft);
        cell(5, QStringLiteral(" ") + e.user_id, Qt::AlignHCenter);
        cell(6, mSettings.priv_chk != 0 ? QStringLiteral(" ") + e.user_name : QString(), Qt::AlignHCenter);
        cell(7, e.termdate, Qt::AlignHCenter);
        cell(8, e.rentaldate, Qt::AlignHCenter);
        cell(9, QString(), Qt::AlignLeft);
    }
}

void TfReturn::edtBnoKeyDown() {
    cpPlaySound(QStringLiteral("SoundRtnBarCd"));
    // This check comes first: when it is true, the scan ends before the text is treated as a mode
    // code or a copy.
    if (undoScanned(edtBno)) return;
    takePending(edtBno);
    if (takeModeCode(edtBno, ncRental)) return;
    const QString code = edtBno->text().trimmed();
    // The return's own read says whether the code is a lendable copy; any other code is
    // classified apart, as before.
    if (!returnCopy(code, true)) {
        // A code that is no copy stops here. Otherwise the return runs again with classify off,
        // since the first call stopped before changing the list or the panel.
        if (!copyScanned(edtBno, code)) return;
        returnCopy(code, false);
    }
    scanClosed(edtBno);
}

// Returns false only when pSetReturn left the code unclassified. True means the scan was dealt
// with, not that a book came back; r.returned tells that.
bool TfReturn::returnCopy(const QString& code, bool classify) {
    const QString accn = cfMkAccn(code, 0, true);
    mSettings = cfReadReturnSettings(false);
    // Date and time both come from this one reading, so a scan at midnight cannot pair 23:59 with
    // the next day's date.
    const QDateTime now = scanNow();
    const TReturnResult r = pSetReturn(accn, mSettings, mintPrivLevel, cfDateStr(now.date()),
                                       now.toString(QStringLiteral("hh:mm")), classify);
    if (r.unclassified) return false;
    if (edtBno->text() != accn) edtBno->setText(accn);
    // The special period's caption is set once: a label laid out twice per scan for nothing.
    if (!r.returned) lblSpKikan->clear();
    if (r.returned) {
        lblUserId->setText(r.element.user_id);
        if (mSettings.priv_chk != 0) {
            lblUserName->setText(r.element.user_name);
            lblUserNameYomi->setText(r.userNameYomi);
        }
        lblGrade->setText(r.grade);
        // A new first row and the numbers below it; the whole list when the server's date
        // moved on (the colours depend on it).
        const bool sameDay = mstrServerDate == r.serverDate;
        mstrServerDate = r.serverDate;
        maryReturnData.prepend(r.element);
        // After the prepend the sizes match only if the grid was in step: three earlier returns
        // give four rows with the heading, and the list now has four entries. Then one inserted
        // row is enough; otherwise the whole list is drawn again.
        if (sameDay && DrawGrid1->rowCount() == maryReturnData.size()) {
            DrawGrid1->insertRow(1);
            pShowRow(0);
        } else {
            pShowGrid();
        }
        mUseLimitRec = r.limits;
        pShowSpKikan();  // on the scan's date, as the return
        lblMediaLendBase->show();
        lblMediaLendBaseCnt->setText(QString::number(r.openCount));
        mstrBeforeAccn = r.element.accn;
    }
    // The writes are done: the pop-ups follow in the order the return met them.
    for (const TReturnPop& p : r.pops) {
        // The sounds are started before the pop-up opens, so they accompany it instead of
        // following the answer.
        if (p.code == QLatin1String("00072")) NGSound->start();
        if (p.code == QLatin1String("00208") && speechGuided()) {
            // The twin says which book came back instead; no success sound for a copy of
            // another school's lending.
            const QString title = cfVoiceReading(r.element.title1, r.element.title1_yomi);
            // With title reading on, the title is spoken within message 00002; otherwise 00210 is
            // said without it. Either way the continue skips the pop-up.
            if (mintTitleRead != 0)
                cpVoiceGoMsg(QStringLiteral("00002"), false, title);
            else
                cpVoiceGoMsg(QStringLiteral("00210"), false);
            if (!r.illCopy) OKSound->start();
            continue;
        }
        if (p.code == QLatin1String("00208")) OKSound->start();
        if (p.second)
            counterPop2(p.mode, p.code, p.text, p.time);
        else
            counterPop(p.mode, p.code, p.time);
    }
    return true;
}

void TfReturn::DrawGrid1Click(int row, int col) {
    stopClear();
    edtBno->setFocus();
    if (col != 1 || DrawGrid1->isColumnHidden(1)) return;
    // Row 0 is the heading, so a click on row 3 undoes entry 2.
    if (row < 1 || row > maryReturnData.size()) return;
    undoReturn(row - 1);
}

void TfReturn::undoReturn(int index) {
    // The cancel needs the entry, so it runs before the removal. The index is not checked here;
    // the caller has to pass one within the list.
    cpCancelReturn(maryReturnData[index], today());
    maryReturnData.removeAt(index);
    // Emptying the grid first and then drawing the whole list moves the later entries up a row
    // along with their undo pictures.
    pInitGrid();
    pShowGrid();
}

void registerReturnScreen() { cpRegisterScreen(ncReturn, cfScreenOf<TfReturn>(), cfScreenOf<TfReturnVo>()); }

}  // namespace bokla
