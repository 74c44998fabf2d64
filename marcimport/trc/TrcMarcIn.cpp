/*
 * Drives the screen that reads a TRC MARC file into work tables, lets the operator adjust the rows
 * and imports them into the catalogue. A picked or downloaded path goes through btFilePathClick
 * and readChosen, with readPackage for archives, to cfReadTrcIntoWork. The grid is a view: an edit
 * is written to the work tables first and fillList then reads them back. The chosen format decides
 * which controls show, which side files are read and which policy applies, so it is locked while
 * rows are listed. btnTorikomiAllClick finishes its checks and questions before cfTrcImport
 * starts.
 */
#include "marcimport/trc/TrcMarcIn.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "catalogue/FuncTOOLi.h"
#include "foundation/Barcode.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/SearchKey.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "marcimport/ChoiceBox.h"
#include "marcimport/trc/DelivSelect.h"
#include "marcimport/trc/TrcWork.h"
#include "platform/archive/Limits.h"
#include "platform/tooli/TooliPackage.h"
#include "shell/Navigation.h"

namespace bokla {

using namespace trc;

namespace {

const QString kCaption = QStringLiteral("TRC MARC取込");
const QString kReading = QStringLiteral("読み込み中");
const QString kCrlf = QStringLiteral("\r\n");
const QColor kEvenRow(201, 201, 201);

// The order is shared by three lists that have to stay in step with it: the headings and widths in
// buildList and the texts in fillList. cCount is the number of columns, not a column.
enum Column { cNum, cExcl, cAccn, cJpno, cTitle, cSubTitle, cWriter, cPublica, cPubyear, cIsbn, cCount };

void inform(QWidget* parent, const QString& text, TMsgDlgType type = mtInformation, const QString& kind = QString(),
            const QString& code = QString()) {
    cfMsgBox2(parent, text, kind, code, type, mbOK, QStringLiteral("OK"));
}

// No is the default button, and an answer other than Yes counts as a refusal.
bool ask(QWidget* parent, const QString& text, TMsgDlgType type = mtConfirmation) {
    return cfMsgBox2(parent, text, QString(), QString(), type, mbYesNo, QStringLiteral("mbNo")) == mrYes;
}

// A file of folder by name whatever the case of its letters; links are not files here.
QString fileIn(const QString& folder, const QString& name) {
    // The first match in the folder's listing order is taken. An empty result means no such file:
    // readChosen then goes on without that side file, while readPackage refuses the package.
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        if (!f.isSymLink() && f.fileName().compare(name, Qt::CaseInsensitive) == 0) return f.filePath();
    return QString();
}

// Empties the extraction folder (made when missing) but for its ".exe" files and the file
// about to be read (a delivery is downloaded into it); only what is inside it, links removed
// as links.
void emptyExtractFolder(const QString& keep = QString()) {
    const QString folder = cfTOOLiDelivExtractPath();
    QDir().mkpath(folder);
    // The canonical path makes the comparison below independent of how the path was written. Qt
    // gives an empty one for a file that does not exist, and then nothing is kept on its account.
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).canonicalFilePath();
    for (const QFileInfo& f :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!kept.isEmpty() && !f.isSymLink() && f.canonicalFilePath() == kept) continue;
        // Links have to be caught before isDir, because QFileInfo follows them: a link to a folder
        // would count as that folder and the contents of its target would be removed.
        if (f.isSymLink() || f.isFile()) {
            // The exemption is for real files; a link whose name ends in ".exe" is removed like
            // other links.
            if (!f.isSymLink() && f.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0) continue;
            QFile::remove(f.filePath());
        } else if (f.isDir()) {
            QDir(f.filePath()).removeRecursively();
        }
    }
}

}  // namespace

// The mode hangs on the name of the running program, with or without the extension:
// "trcloader.EXE" loses its last four characters and matches, while a renamed copy starts in the
// ordinary mode.
bool cfTrcToolMode() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) name.chop(4);
    return name.compare(QLatin1String("TrcLoader"), Qt::CaseInsensitive) == 0;
}

void registerTrcScreens() { cpRegisterScreen(311, cfScreenOf<TfTrcMarcIn>()); }

TfTrcMarcIn::TfTrcMarcIn(QWidget* owner) : TfBaseForm(owner), mToolMode(cfTrcToolMode()) {
    setObjectName(QStringLiteral("fTrcMarcIn"));
    setWindowTitle(kCaption);
    resize(1024, 768);
    // In tool mode the window keeps its frame and gets its own title and end button; otherwise it
    // is frameless under the common screen heading. FormCreate and FormClose leave out the voice
    // guidance in tool mode as well.
    if (mToolMode) {
        imgEnd = cfPlacedButton(this, "imgEnd", QStringLiteral("終了"), QRect(920, 8, 90, 40));
        connect(imgEnd, &QPushButton::clicked, this, &QDialog::close);
        auto* title = cfPlacedLabel(this, "lblTitle", kCaption, QRect(16, 8, 500, 40));
        QFont f = title->font();
        f.setPointSize(16);
        f.setBold(true);
        title->setFont(f);
    } else {
        setWindowFlag(Qt::FramelessWindowHint, true);
        cfAddScreenHeading(this, kCaption);
    }
    buildChoices();
    buildFileRow();
    buildList();
    buildLocal();
    // Kept in a replaceable member, so the file can be chosen without the dialog. btFilePathClick
    // treats an unset function and an empty path alike, as nothing chosen.
    chooseOpenFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), GetPath(), QStringLiteral("TRC MARC データ(*.*)"));
    };
}

void TfTrcMarcIn::buildChoices() {
    auto radios = [this](QGroupBox*& box, QButtonGroup*& group, const char* name, const QString& title,
                         const QStringList& items, QRect r,
                         int step) { box = cfChoiceBox(this, this, group, name, title, items, r, 12, step); };
    // format() casts the checked button's id straight to TTrcFormat, so these captions have to
    // stay in the order of the enum: 0 delivery, 1 T type in UTF-8, 2 U type.
    radios(rgpMarcformat, formatChoice, "rgpMarcformat", QStringLiteral("　MARCフォーマット　"),
           {QStringLiteral("Tタイプ（UTF8）デリバリ"), QStringLiteral("Tタイプ（UTF8）"),
            QStringLiteral("Uタイプ（新分解型）")},
           QRect(16, 58, 640, 58), 210);
    radios(rgpChkDgt, checkDigitChoice, "rgpChkDgt", QStringLiteral("　チェックデジット　"),
           {QStringLiteral("なし"), QStringLiteral("あり")}, QRect(670, 58, 200, 58), 90);
    connect(formatChoice, &QButtonGroup::idClicked, this, [this] { rgpMarcformatClick(); });
}

void TfTrcMarcIn::buildFileRow() {
    cfPlacedLabel(this, nullptr, QStringLiteral("読込ファイル名"), QRect(16, 126, 110, 30));
    edtFilePath = cfPlaced<QLineEdit>(this, "edtFilePath", QRect(126, 126, 530, 30));
    // The path gets here from the file choice or from a finished download, not by typing.
    edtFilePath->setReadOnly(true);
    btFilePath = cfPlacedButton(this, "btFilePath", QStringLiteral("参照読込"), QRect(664, 124, 100, 34));
    btDelivSearch = cfPlacedButton(this, "btDelivSearch", QStringLiteral("ネット検索"), QRect(770, 124, 110, 34));
    btnClear = cfPlacedButton(this, "btnClear", QStringLiteral("クリア"), QRect(900, 124, 100, 34));
    connect(btFilePath, &QPushButton::clicked, this, [this] { btFilePathClick(true); });
    connect(btDelivSearch, &QPushButton::clicked, this, [this] { btDelivSearchClick(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
}

void TfTrcMarcIn::buildList() {
    cfPlacedLabel(this, nullptr, QStringLiteral("ソート"), QRect(16, 166, 50, 30));
    cboSort = cfPlaced<QComboBox>(this, "cboSort", QRect(70, 166, 140, 30));
    // The index of the item is the sort number itself: it goes unchanged as mSort to cfTrcListSql
    // and cfTrcRenumber, so reordering these captions would change what they sort by.
    cboSort->addItems(
        {QStringLiteral("読込順"), QStringLiteral("蔵書番号"), QStringLiteral("MARC №"), QStringLiteral("書名")});
    connect(cboSort, &QComboBox::currentIndexChanged, this, [this](int i) {
        mSort = i;
        pRefreshList(0);
    });
    cfPlacedLabel(this, nullptr, QStringLiteral("蔵書番号"), QRect(240, 166, 70, 30));
    edtLAccn = cfPlaced<QLineEdit>(this, "edtLAccn", QRect(310, 166, 200, 30));
    btAccnReNum = cfPlacedButton(this, "btAccnReNum", QStringLiteral("蔵書番号"), QRect(520, 164, 100, 34));
    connect(btAccnReNum, &QPushButton::clicked, this, [this] { btAccnReNumClick(); });
    lblCnt = cfPlacedLabel(this, "lblCnt", QString(), QRect(640, 166, 368, 30));
    lblCnt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grdList = cfStripedGrid(this, "grdList",
                            {QStringLiteral("行番号"), QStringLiteral("除外"), QStringLiteral("蔵書番号"),
                             QStringLiteral("MARC №"), QStringLiteral("書名"), QStringLiteral("副書名"),
                             QStringLiteral("著者名"), QStringLiteral("出版社"), QStringLiteral("出版年"),
                             QStringLiteral("ISBN")},
                            QRect(16, 204, 992, 330));
    const int widths[cCount] = {56, 50, 120, 110, 240, 140, 140, 120, 70, 120};
    for (int c = 0; c < cCount; ++c) grdList->setColumnWidth(c, widths[c]);
    connect(grdList, &QTableWidget::cellClicked, this, [this](int r, int c) { gridClicked(r, c); });
    // The edit box follows the current row. Clearing the modified flag lets saveAccn tell the
    // operator's typing from text placed here. When fillList empties the grid the row is -1 and
    // the box is blanked.
    connect(grdList, &QTableWidget::currentCellChanged, this, [this](int r) {
        const QTableWidgetItem* it = r >= 0 ? grdList->item(r, cAccn) : nullptr;
        edtLAccn->setText(it ? it->text() : QString());
        edtLAccn->setModified(false);
    });
}

void TfTrcMarcIn::buildLocal() {
    pnlLocalAll = cfPlaced<QWidget>(this, "pnlLocalAll", QRect(16, 540, 560, 220));
    auto* head = cfPlacedLabel(
        pnlLocalAll, nullptr, QStringLiteral("取込時に付与するローカル情報（共通）※新規登録時は必ず選択してください。"),
        QRect(0, 0, 560, 44));
    head->setWordWrap(true);
    auto combo = [this](QComboBox*& c, const char* name, const QString& label, int y) {
        cfPlacedLabel(pnlLocalAll, nullptr, label, QRect(0, y, 70, 30));
        c = cfPlaced<QComboBox>(pnlLocalAll, name, QRect(76, y, 300, 30));
    };
    combo(cboAllEstimateId, "cboAllEstimateId", QStringLiteral("財源"), 42);
    combo(cboAllReceptId, "cboAllReceptId", QStringLiteral("受入先"), 76);
    combo(cboAllHonPossessId, "cboAllHonPossessId", QStringLiteral("場所"), 110);
    combo(cboAllHonPutplaceId, "cboAllHonPutplaceId", QStringLiteral("排架場所"), 144);
    // The shelves offered depend on the place, so a change of place refills them and drops the
    // shelf chosen before.
    connect(cboAllHonPossessId, &QComboBox::currentIndexChanged, this, [this] { pFillPutplace(); });
    cfPlacedLabel(pnlLocalAll, nullptr, QStringLiteral("受入日"), QRect(0, 178, 70, 30));
    edtRecedate = cfDateField(pnlLocalAll, "edtRecedate", QRect(76, 178, 130, 30));
    cfCalendarButton(pnlLocalAll, "btnCalendar1", edtRecedate, QRect(210, 178, 34, 30));

    grpAccnUpdate = cfPlaced<QGroupBox>(
        this, "grpAccnUpdate",
        QStringLiteral("　上記リストで使用されている蔵書番号が、既にBoklaに登録されている場合の処理　"),
        QRect(580, 540, 436, 120));
    auto radio = [this](QRadioButton*& b, const char* name, const QString& text, int y) {
        b = cfPlacedRadio(grpAccnUpdate, name, text);
        b->move(12, y);
        b->adjustSize();
    };
    radio(rbtAccnUpdate0, "rbtAccnUpdate0", QStringLiteral("登録しない"), 26);
    radio(rbtAccnUpdate1, "rbtAccnUpdate1", QStringLiteral("ローカル情報を含めて上書きする"), 54);
    radio(rbtAccnUpdate2, "rbtAccnUpdate2", QStringLiteral("書誌情報のみ上書きする"), 82);
    rbtAccnUpdate0->setChecked(true);
    btnTorikomiAll = cfPlacedButton(this, "btnTorikomiAll", QStringLiteral("一括取込"), QRect(808, 680, 200, 56));
    connect(btnTorikomiAll, &QPushButton::clicked, this, [this] { btnTorikomiAllClick(); });
}

// QButtonGroup gives -1 when no button is checked; max turns that into 0, the first format.
TTrcFormat TfTrcMarcIn::format() const { return TTrcFormat(std::max(0, formatChoice->checkedId())); }

TTrcPolicy TfTrcMarcIn::policy() const {
    // The checked button stands for the hidden choice the import reads.
    return rbtAccnUpdate1->isChecked()   ? TTrcPolicy::Overwrite
           : rbtAccnUpdate2->isChecked() ? TTrcPolicy::BookOnly
                                         : TTrcPolicy::Keep;
}

void TfTrcMarcIn::FormCreate() {
    TfBaseForm::FormCreate();
    // The stored value is one higher than the button id: "2" checks button 1 and "3" button 2.
    // Whatever else is stored, or nothing at all, checks button 0. The last argument is 1 to read
    // the setting and 2, as in FormClose, to write it.
    const QString f = cfIni_WR(QStringLiteral("TRC_MARC"), QStringLiteral("format"), QString(), 1);
    formatChoice->button(f == QLatin1String("2") ? 1 : f == QLatin1String("3") ? 2 : 0)->setChecked(true);
    const bool cd = cfIni_WR(QStringLiteral("TRC_MARC"), QStringLiteral("CD"), QString(), 1) == QLatin1String("1");
    checkDigitChoice->button(cd ? 1 : 0)->setChecked(true);
    // A database error while the lists are filled is shown and the screen still opens, with
    // whatever had been filled by then.
    try {
        const QString empty = QStringLiteral("選択して下さい");
        cpSetComboKind(cboAllEstimateId, QStringLiteral("m_estimate"), true, QString(), QString(), empty);
        cpSetComboKind(cboAllReceptId, QStringLiteral("m_recept"), true, QString(), QString(), empty);
        cpSetComboKind(cboAllHonPossessId, QStringLiteral("m_possess"), true, QString(), QString(), empty);
        pFillPutplace();
        // Checking a button from code does not send idClicked, so the markers and the visible
        // controls are brought into line with the stored format by hand.
        rgpMarcformatClick();
        // The list opens in the order of the accession numbers.
        const QSignalBlocker quiet(cboSort);
        cboSort->setCurrentIndex(1);
        // The blocked signal would have set the sort and loaded the list. Both are done by hand
        // here, so the list is read once.
        mSort = 1;
        pRefreshList(0);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    if (!mToolMode) {
        cpVoiceCancel2();
        cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("TRCマーク取込"));
    }
}

void TfTrcMarcIn::FormClose() {
    const TTrcFormat f = format();
    // Writes the values FormCreate reads back: button 2, the U type, is stored as "3" and is
    // checked again at the next opening.
    cfIni_WR(QStringLiteral("TRC_MARC"), QStringLiteral("format"),
             f == TTrcFormat::TUtf8 ? QStringLiteral("2")
             : f == TTrcFormat::U   ? QStringLiteral("3")
                                    : QStringLiteral("1"),
             2);
    cfIni_WR(QStringLiteral("TRC_MARC"), QStringLiteral("CD"),
             checkDigitChoice->checkedId() == 1 ? QStringLiteral("1") : QStringLiteral("0"), 2);
    TfBaseForm::FormClose();
    if (!mToolMode) {
        cpVoiceCancel2();
        cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("装備処理メニュー"));
    }
}

// Enter in the accession number box saves the number and goes one row down, or one up with Shift,
// Ctrl or Alt held. Saving comes first because saveAccn works on the current row, which moveRow
// changes. Other keys go to the base form.
void TfTrcMarcIn::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && cfKeyReceiver() == edtLAccn) {
        saveAccn();
        moveRow((shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ? -1 : 1);
        // The key is used up here; clearing it keeps Enter from having a further effect.
        key = 0;
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

// Brings everything that depends on the format into line: the three shared marker strings and the
// visible controls. It has to run after a change of format made in code as well as after a click.
void TfTrcMarcIn::rgpMarcformatClick() {
    const TTrcFormat f = format();
    const TTrcMarkers m = cfTrcMarkers(f);
    pstrTRC_Kind_Book = m.book;
    pstrTRC_Kind_Book_Foreign = m.foreign;
    pstrTRC_Kind_Local = m.local;
    btDelivSearch->setVisible(f == TTrcFormat::Delivery);
    rgpChkDgt->setVisible(f != TTrcFormat::Delivery);
    pnlLocalAll->setVisible(f != TTrcFormat::U);
    grpAccnUpdate->setVisible(f != TTrcFormat::U);
    btAccnReNum->setVisible(f == TTrcFormat::TUtf8);
    // With the U type the policy box is hidden, so the hidden choice is set to overwriting.
    // btnTorikomiAllClick fixes the same policy on its own and does not rely on this button.
    if (f == TTrcFormat::U) rbtAccnUpdate1->setChecked(true);
}

// The two groups are enabled in turn. With rows listed, the format, check digit and file controls
// are locked, so rows read under one format cannot be handled under another; clearing, editing and
// importing need at least one row.
void TfTrcMarcIn::pSetEnabled() {
    const bool rows = grdList->rowCount() > 0;
    for (QWidget* w :
         {static_cast<QWidget*>(rgpMarcformat), static_cast<QWidget*>(rgpChkDgt), static_cast<QWidget*>(edtFilePath),
          static_cast<QWidget*>(btFilePath), static_cast<QWidget*>(btDelivSearch)})
        w->setEnabled(!rows);
    for (QWidget* w :
         {static_cast<QWidget*>(btnClear), static_cast<QWidget*>(edtLAccn), static_cast<QWidget*>(btnTorikomiAll)})
        w->setEnabled(rows);
}

// The grid row changes with the sort, so the work tables are addressed by the book_id that
// fillList stores in the number cell. A missing cell gives 0.
int TfTrcMarcIn::rowBookId(int row) const {
    const QTableWidgetItem* it = grdList->item(row, cNum);
    return it ? it->data(Qt::UserRole).toInt() : 0;
}

// For changes that can alter the number of rows. Excluding a row or editing a number cannot, so
// those call fillList alone and skip the enabling.
void TfTrcMarcIn::pRefreshList(int keepNum) {
    fillList(keepNum);
    pSetEnabled();
}

// Rebuilds the grid from the work tables in the order of mSort. keepNum is the 1-based position of
// the row to make current, not the num shown in the first column; 0 selects the first row.
// Database errors are passed on to the caller.
void TfTrcMarcIn::fillList(int keepNum) {
    QueryPtr q = cfMkQuery();
    q->setSql(cfTrcListSql(mSort));
    q->bind(QStringLiteral("ck"), cfGetClientKey());
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    grdList->setUpdatesEnabled(false);
    // Going through zero rows drops the current cell, so setCurrentCell below counts as a change
    // even for the same position, and the edit box is loaded afresh.
    grdList->setRowCount(0);
    grdList->setRowCount(q->recordCount());
    const QColor face = palette().color(QPalette::Button);
    for (int row = 0; !q->eof(); q->next(), ++row) {
        const int num = q->i32(QStringLiteral("num"));
        const bool excluded = q->i32(QStringLiteral("torikomi_flg")) == -1;
        const QString texts[cCount] = {QString::number(num),
                                       q->str(QStringLiteral("torikomi_str")),
                                       q->str(QStringLiteral("accn")),
                                       q->str(QStringLiteral("jpno")),
                                       q->str(QStringLiteral("title1")),
                                       q->str(QStringLiteral("sub_title")),
                                       q->str(QStringLiteral("writerlist")),
                                       q->str(QStringLiteral("publica")),
                                       q->str(QStringLiteral("pubyear")),
                                       q->str(QStringLiteral("isbn"))};
        for (int c = 0; c < cCount; ++c) {
            auto* it = new QTableWidgetItem(texts[c]);
            // The shading follows the stored line number, not the place on the screen, so a row
            // keeps its colour under another sort and neighbours may then share one.
            it->setBackground(num % 2 == 0 ? kEvenRow : face);
            it->setForeground(Qt::black);
            // Red marks the title and MARC number by book_chk and the accession number by
            // accn_chk. An excluded row stays black whatever its flags say.
            const bool red = !excluded && (((c == cTitle || c == cJpno) && q->i32(QStringLiteral("book_chk")) == 1) ||
                                           (c == cAccn && q->i32(QStringLiteral("accn_chk")) == 1));
            if (red) it->setForeground(Qt::red);
            if (c == cExcl) it->setTextAlignment(Qt::AlignCenter);
            grdList->setItem(row, c, it);
        }
        grdList->item(row, cNum)->setData(Qt::UserRole, q->i32(QStringLiteral("book_id")));
    }
    grdList->setUpdatesEnabled(true);
    lblCnt->setText(QStringLiteral("読込済み：") + QLocale(QLocale::English).toString(grdList->rowCount()) +
                    QStringLiteral("件"));
    // The position is made 0-based and clamped to the rows there are: keeping 5 with 3 rows left
    // gives clamp(4, 0, 2) = 2, the last row, and keeping 0 gives row 0.
    if (grdList->rowCount() > 0)
        grdList->setCurrentCell(std::clamp(keepNum - 1, 0, grdList->rowCount() - 1), cAccn);
    else
        edtLAccn->clear();
}

// A click on the exclusion column switches the flag in the work tables; the refill then shows the
// new mark and colours and returns to the same position. Clicks on other columns only move the
// current row.
void TfTrcMarcIn::gridClicked(int row, int column) {
    if (column != cExcl || grdList->rowCount() == 0 || row < 0) return;
    try {
        cpToggleTrcExclusion(cfGetClientKey(), pstrLibCode, rowBookId(row));
        fillList(row + 1);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
}

void TfTrcMarcIn::saveAccn() {
    const int row = grdList->currentRow();
    // Without typed changes nothing is written, so stepping through the list with Enter does not
    // touch the work tables. After a successful save the refill clears the flag again.
    if (row < 0 || !edtLAccn->isModified()) return;
    try {
        cpSetTrcAccn(cfGetClientKey(), rowBookId(row), edtLAccn->text(),
                     cfGetM_Library(false).i32(QStringLiteral("accnsize")));
        fillList(row + 1);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
}

void TfTrcMarcIn::moveRow(int step) {
    if (grdList->rowCount() == 0) return;
    // Clamping holds the move inside the list: Enter on the last of 5 rows gives clamp(4 + 1, 0,
    // 4) = 4 and stays there.
    const int row = std::clamp(grdList->currentRow() + step, 0, grdList->rowCount() - 1);
    grdList->setCurrentCell(row, cAccn);
    edtLAccn->setFocus();
    // The whole number is selected so that the next input replaces it rather than being added to
    // it.
    edtLAccn->selectAll();
}

void TfTrcMarcIn::btnClearClick() {
    if (grdList->rowCount() == 0) return;
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00180"), mtConfirmation, mbYesNo, QStringLiteral("mbNo")) !=
        mrYes)
        return;
    try {
        cpClearTrcWork(cfGetClientKey());
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    edtFilePath->clear();
    // The list is read again even after an error, so it shows what the work tables still hold.
    pRefreshList(0);
    resetLocal();
}

void TfTrcMarcIn::resetLocal() {
    for (QComboBox* c : {cboAllEstimateId, cboAllReceptId, cboAllHonPossessId}) c->setCurrentIndex(0);
    // Setting the place to index 0 sends no signal when it already stands there, so the shelves
    // are refilled explicitly and the shelf choice is reset in that case too.
    pFillPutplace();
    edtRecedate->clear();
}

// The shelves of the place the import gives (the first place when none is chosen), none chosen.
void TfTrcMarcIn::pFillPutplace() {
    // Index 0 is the prompt, so the first real place is item 1. fLocalInfo falls back on the same
    // item, which keeps the shelves offered in step with the place that will be used.
    const int place = cboAllHonPossessId->currentIndex() > 0 ? cboAllHonPossessId->currentIndex() : 1;
    const QString possess =
        place < cboAllHonPossessId->count() ? cboAllHonPossessId->itemData(place).toString().trimmed() : QString();
    try {
        // With just the prompt in the place list there is no item 1 and no id. One blank item is
        // still added, so that index 0 exists and means no shelf.
        if (possess.isEmpty()) {
            cboAllHonPutplaceId->clear();
            cboAllHonPutplaceId->addItem(QString());
        } else {
            cpSetComboKind(cboAllHonPutplaceId, QStringLiteral("m_putplace"), true, possess,
                           QStringLiteral("possess_id"), QString());
        }
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    cboAllHonPutplaceId->setCurrentIndex(0);
}

// Unpacks a package into the extraction folder and finds its MARC file there. On success marcPath
// names that file and sideFolder the folder for the side files; on false the operator has already
// been told why. The folder has to be emptied beforehand, as readChosen does, or files of an
// earlier package could be found.
bool TfTrcMarcIn::readPackage(const QString& path, QString& marcPath, QString& sideFolder) {
    const QString folder = cfTOOLiDelivExtractPath();
    const bool exe = QFileInfo(path).suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
    QString detail;
    // A self-extracting package is never run: its signature is checked and its archive taken out.
    const tooli::TPackageStatus st = tooli::extractPackage(
        path, exe ? tooli::TPackageForm::SelfExtracting : tooli::TPackageForm::Zip, folder, &detail);
    // NoEntry is let through: the search below then finds no MARC file and gives the clearer
    // message. Other failures are logged with their detail, and a bad signature has a message of
    // its own.
    if (st != tooli::TPackageStatus::Ok && st != tooli::TPackageStatus::NoEntry) {
        cpSetSysErrLog2(this, QStringLiteral("TRC MARC package: ") + tooli::packageStatusText(st) +
                                  QStringLiteral(": ") + detail);
        if (st == tooli::TPackageStatus::BadSignature)
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00695"), mtInformation, mbOK, QString());
        else
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00699"), mtInformation, mbOK, QString());
        return false;
    }
    sideFolder = folder;
    switch (format()) {
    case TTrcFormat::TUtf8:
        marcPath = fileIn(folder, QStringLiteral("marc.TXT"));
        break;
    case TTrcFormat::U:
        marcPath = fileIn(folder, QStringLiteral("MARC.DAT"));
        break;
    case TTrcFormat::Delivery: {
        // A delivery has no fixed file name, so it is derived from the package's. With a base of
        // "T001", "t001.txt" matches, but "T0010.txt" does not because the dot is part of the
        // comparison. The first match by name wins; a file named exactly as the base is the second
        // choice.
        const QString base = cfTrcPackageBaseName(QFileInfo(path).fileName());
        // A delivery downloaded into this folder lies beside what it held: it is not its own MARC file.
        const QString package = QFileInfo(path).canonicalFilePath();
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
            if (!f.isSymLink() && f.canonicalFilePath() != package &&
                f.fileName().startsWith(base + QLatin1Char('.'), Qt::CaseInsensitive)) {
                marcPath = f.filePath();
                break;
            }
        if (marcPath.isEmpty()) marcPath = fileIn(folder, base);
        break;
    }
    }
    if (marcPath.isEmpty()) {
        inform(this, QStringLiteral("解凍したファイル中にMARCファイルがありません。"));
        return false;
    }
    return true;
}

// Clears the work tables, reads a file into them and shows the result. With fromButton false the
// path already stands in edtFilePath, placed there by btDelivSearchClick. If the clearing fails
// nothing is read, so new rows are not mixed with old ones.
void TfTrcMarcIn::btFilePathClick(bool fromButton) {
    const QString ck = cfGetClientKey();
    try {
        cpClearTrcWork(ck);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return;
    }
    if (fromButton) {
        const QString path = chooseOpenFile ? chooseOpenFile() : QString();
        if (path.isEmpty()) {
            // The work tables were cleared before the choice, so a cancelled choice has to refresh
            // the list as well.
            pRefreshList(0);
            return;
        }
        edtFilePath->setText(path);
    }
    readChosen(edtFilePath->text());
    // The extracted files are no longer needed once they are in the work tables. No file is named
    // to keep, so a downloaded package goes too unless it is an ".exe". The result of readChosen
    // is not needed: it has reported its own failures.
    emptyExtractFolder();
    pRefreshList(0);
}

bool TfTrcMarcIn::readChosen(const QString& path) {
    // Left-over files could be taken for side files of this package. The chosen path is spared
    // because a downloaded delivery lies in this very folder.
    emptyExtractFolder(path);
    const TTrcFormat f = format();
    const QString ext = QFileInfo(path).suffix().toUpper();
    // A plain MARC file has its side files looked for in its own folder; for a package readPackage
    // replaces both paths.
    QString marcPath = path, sideFolder = QFileInfo(path).absolutePath();
    if (ext == QLatin1String("ZIP") || ext == QLatin1String("EXE")) {
        if (!readPackage(path, marcPath, sideFolder)) return false;
    } else if (!QFileInfo(path).isFile()) {
        inform(this, QStringLiteral("解凍したファイル中にMARCファイルがありません。"));
        return false;
    }
    TfWaitMes wait(this);
    wait.pStart(this, kReading, true);
    try {
        cfMkStr2(QString(), true);
        // The files are read whole (within the text-file cap) and cut a line at a time.
        QByteArray bytes;
        if (!archive::readWholeFile(marcPath, bytes))
            throw std::runtime_error("the MARC file cannot be read or is too large");
        TTrcSides sides;
        // Side files are optional: one that is missing or cannot be read is passed over, while an
        // unreadable MARC file ends the reading with an error. They are loaded before
        // cfReadTrcIntoWork, which takes them as input.
        auto side = [&](const char* name, TTrcSideFile which) {
            const QString p = fileIn(sideFolder, QString::fromLatin1(name));
            QByteArray b;
            if (!p.isEmpty() && archive::readWholeFile(p, b)) sides.read(which, b, f);
        };
        if (f == TTrcFormat::TUtf8) {
            side("nytitle.TXT", TTrcSideFile::NyTitle);
            side("nyauth.TXT", TTrcSideFile::NyAuth);
            side("mokuji.TXT", TTrcSideFile::Mokuji);
        } else if (f == TTrcFormat::U) {
            side("kanji.DAT", TTrcSideFile::Kanji);
            side("kana.DAT", TTrcSideFile::Kana);
        }
        // The count is drawn and window messages handled every few milliseconds, the cancel
        // button read at every line: a file of millions of lines is not held up by repainting.
        QElapsedTimer since;
        // The first call passes because the timer has not started; after that a call passes once
        // 20 ms have gone by. Both callbacks share the timer, so a passing call in one restarts
        // the wait for the other.
        auto due = [&] {
            if (since.isValid() && since.elapsed() < 20) return false;
            since.start();
            return true;
        };
        const TTrcReadResult r = cfReadTrcIntoWork(
            cfGetClientKey(), pstrLibCode, bytes, sides, cfTrcSettings(f, checkDigitChoice->checkedId() == 1),
            [&](int n) {
                if (due()) wait.pSetCount(n, 0, kReading);
                return wait.LoopFlg;
            },
            [&] {
                if (due()) QCoreApplication::processEvents();
                return wait.LoopFlg;
            });
        wait.pEnd();
        if (r.split == TTrcSplit::NoLines) inform(this, QStringLiteral("読込データがありません。"));
        if (r.split == TTrcSplit::WrongKind) inform(this, QStringLiteral("MARCの種類が違うため読み込めませんでした。"));
        // The numbers of the skipped entries are joined into the message on a line of their own: 3
        // and 7 appear as "3、7".
        if (!r.skipped.isEmpty()) {
            QStringList nums;
            for (int n : r.skipped) nums << QString::number(n);
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00696"), mtInformation, mbOK, QString(),
                     kCrlf + nums.join(QStringLiteral("、")));
        }
        return r.split == TTrcSplit::Ok;
    } catch (const std::exception& e) {
        wait.pEnd();
        cpErrorBox(this, e);
        return false;
    }
}

void TfTrcMarcIn::btDelivSearchClick() {
    TTOOLiRetDeliv reply;
    TTOOLiSettings settings;
    try {
        settings = cfTOOLiSettings();
        TBusyCursor busy;
        reply = cfTOOLiSearchDelivery(settings);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return;
    }
    const QString& st = reply.strStatusCode;
    if (st == kTOOLiBusy) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00191"), mtInformation, mbOK, QString());
        return;
    }
    const QString e = QStringLiteral("E"), c = QStringLiteral("00001");
    // These three statuses go on to the list of files; other answers end here with a request to
    // check the account. An empty list is reported separately below.
    if (st != QLatin1String("0") && st != QLatin1String("1001") && st != QLatin1String("1004")) {
        inform(
            this,
            st == QLatin1String("-1001")
                ? QStringLiteral(
                      "TOOLi-S の検索ができません。以下の内容を確認してください。\r\n・TOOLi-S ユーザーIDとパスワード")
                : QStringLiteral(
                      "TOOLi-S の検索ができません。以下の内容を確認してください。\r\n・TOOLi-SユーザーIDとパスワード"),
            mtError, e, c);
        return;
    }
    if (reply.sltMarcPathList.isEmpty()) {
        inform(this, QStringLiteral("TOOLi-S デリバリファイルはありません。"), mtError, e, c);
        return;
    }
    int choice = 0;
    {
        TfDelivSelect picker(this);
        picker.gSetTOOLiDeliv(reply);
        picker.exec();
        choice = picker.gGetDownSeq();
    }
    // The picker's number starts at 1, so 3 takes entry 2 of the path list; below 1 means nothing
    // was chosen and the current list stays as it is.
    if (choice < 1) return;
    QString path;
    {
        TBusyCursor busy;
        path = cfTOOLiDeliveryDownLoad(reply.sltMarcPathList.value(choice - 1), settings);
    }
    // The download is judged by the file itself: without a path to an existing file the work
    // tables are not touched.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        inform(this, QStringLiteral("TOOLi-S デリバリファイルのダウンロードに失敗しました。"), mtError, e, c);
        return;
    }
    edtFilePath->setText(path);
    btFilePathClick(false);
}

// Gathers the local information and returns true once the three ids and the date are settled. On
// false the operator has been told or has declined, and info may be partly filled, so the caller
// must drop it.
bool TfTrcMarcIn::fLocalInfo(TTrcLocalInfo& info) {
    const struct {
        QComboBox* combo;
        const char* missing;
        const char* field;
        const char* line;
        QString* id;
    } fields[] = {{cboAllEstimateId, "ローカル情報の財源が未選択です。", "財源", "財源　：　", &info.estimateId},
                  {cboAllReceptId, "ローカル情報の受入先が未選択です。", "受入先", "受入先：　", &info.receptId},
                  {cboAllHonPossessId, "ローカル情報の場所が未選択です。", "場所", "場所　：　", &info.possessId}};
    // Item 0 is the prompt, so fewer than two items means the master has no rows: there is neither
    // a choice nor a first row to fall back on.
    for (const auto& f : fields)
        if (f.combo->count() < 2) {
            inform(this, QString::fromUtf8(f.missing) + kCrlf);
            return false;
        }
    // The U format hides the panel: its acceptance date is asked for on the calendar (today
    // offered); left unchosen it stays blank and is refused below.
    if (format() == TTrcFormat::U && cfDateFieldText(edtRecedate).isEmpty()) cpPickDate(this, edtRecedate);
    const QString date = cfDateFieldText(edtRecedate);
    if (date.isEmpty()) {
        inform(this, QStringLiteral("ローカル情報の受入日が未入力です。") + kCrlf);
        return false;
    }
    if (!cfDate_Chk(date)) {
        inform(this, QStringLiteral("ローカル情報の受入日が正常に指定されていません。") + kCrlf);
        return false;
    }
    // The text has passed cfDate_Chk, and the pattern has to match the form of the date field;
    // QDate gives an invalid date for text that does not fit.
    info.receDate = QDate::fromString(date, QStringLiteral("yyyy/MM/dd"));
    QStringList names, lines;
    for (const auto& f : fields) {
        if (f.combo->currentIndex() > 0) {
            *f.id = cfGetMasterComboId(f.combo).trimmed();
            continue;
        }
        // Left at its first item: the master's first row is taken, after asking.
        const QString text = f.combo->itemText(1);
        *f.id = text.mid(302).trimmed();
        // The item text carries its label in the first 300 characters and the id from position
        // 302. When nothing stands there, the id is taken from the item's data.
        if (f.id->isEmpty()) *f.id = f.combo->itemData(1).toString().trimmed();
        names << QString::fromUtf8(f.field);
        lines << QString::fromUtf8(f.line) + text.left(300).trimmed();
    }
    // The fields left at the prompt are put into one question: with the fund and the place open it
    // names "財源・場所" and lists the two rows that would be used. Anything but Yes stops the import.
    if (!names.isEmpty() &&
        !ask(this, names.join(QStringLiteral("・")) + QStringLiteral("は下記の内容で登録されますがよろしいですか？") +
                       kCrlf + kCrlf + lines.join(kCrlf)))
        return false;
    // The shelf is optional: left at item 0 it stays empty and is not asked about.
    if (cboAllHonPutplaceId->currentIndex() > 0) info.putplaceId = cfGetMasterComboId(cboAllHonPutplaceId).trimmed();
    return true;
}

void TfTrcMarcIn::btnTorikomiAllClick() {
    if (grdList->rowCount() == 0) return;
    const QString ck = cfGetClientKey();
    TTrcImportOptions o;
    o.format = format();
    // The policy box is hidden for the U type, so its buttons are not consulted.
    o.policy = o.format == TTrcFormat::U ? TTrcPolicy::Overwrite : policy();
    try {
        const QString refused = cfTrcPreCheck(ck, pstrLibCode);
        if (!refused.isEmpty()) {
            inform(this, refused);
            return;
        }
        // Replacing just the bibliographic data asks for no local information; o.local then stays
        // blank.
        if (o.policy != TTrcPolicy::BookOnly && !fLocalInfo(o.local)) return;
        if (o.policy == TTrcPolicy::Overwrite &&
            !ask(
                this,
                QStringLiteral(
                    "上記リストで指定されている蔵書番号が既に登録されている場合、所蔵情報は指定のローカル情報で上書きされますがよろしいですか？")))
            return;
        if (cfTrcTitlesToImport(ck, pstrLibCode) == 0) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00177"), mtInformation, mbOK, QString());
            return;
        }
        if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00178"), mtConfirmation, mbYesNo,
                     QStringLiteral("mbYes")) != mrYes)
            return;
        // Overwriting is confirmed once more, this time as a warning with No as the default,
        // whereas the general question before it defaults to Yes.
        if (o.policy == TTrcPolicy::Overwrite && !ask(this, QStringLiteral("本当によろしいですか？"), mtWarning))
            return;
        // Just "0" switches the option off; a missing or empty setting leaves it on, and the same
        // goes for edit_label.
        o.editAskmarc =
            cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_askmarc"), QString(), 1) != QLatin1String("0");
        o.editLabel =
            cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_label"), QString(), 1) != QLatin1String("0");
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return;
    }
    TTrcImportResult r;
    {
        TfWaitMes wait(this);
        wait.pStart(this, QStringLiteral("取込実行中"), true);
        try {
            // Runs before each title: it draws the count, lets the cancel button be handled and
            // returns the flag. False makes the import roll back as a whole.
            r = cfTrcImport(ck, pstrLibCode, o, [&](int n, int total) {
                wait.pSetCount(n, total, QStringLiteral("取込実行中[書誌基準]"));
                QCoreApplication::processEvents();
                return wait.LoopFlg;
            });
        } catch (const std::exception& e) {
            wait.pEnd();
            // The list is read again so that it shows the work tables as the failed import left
            // them.
            pRefreshList(0);
            cpErrorBox(this, e);
            return;
        }
        wait.pEnd();
    }
    pRefreshList(0);
    // The local choices are reset once the list is empty. While refused titles remain they are
    // kept for another attempt.
    if (grdList->rowCount() == 0) resetLocal();
    // A cancelled import was rolled back, so there are no counts to report.
    if (!r.cancelled)
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00697"), mtInformation, mbOK, QString(),
                 QString::number(r.written), QString::number(r.refused));
}

void TfTrcMarcIn::btAccnReNumClick() {
    const int accnSize = cfGetM_Library(false).i32(QStringLiteral("accnsize"));
    TfAccnReNum dialog(this);
    dialog.gSetAccnLength(accnSize);
    dialog.exec();
    if (!dialog.gExec()) return;
    // fillList expects a position counted from 1. Without a current row this is -1 + 1 = 0, which
    // selects the first row.
    const int keep = grdList->currentRow() + 1;
    // Starting from Done keeps the overflow message from following an error that was thrown before
    // a result came back.
    TTrcNumbering r = TTrcNumbering::Done;
    {
        TfWaitMes wait(this);
        wait.pStart(this, QStringLiteral("蔵書番号採番中"), true);
        try {
            r = cfTrcRenumber(cfGetClientKey(), pstrLibCode, mSort, dialog.gGetStAccn(), dialog.gGetSpaceOnly(),
                              accnSize, [&] {
                                  QCoreApplication::processEvents();
                                  return wait.LoopFlg;
                              });
        } catch (const std::exception& e) {
            wait.pEnd();
            cpErrorBox(this, e);
        }
        wait.pEnd();
    }
    // The list is read again whatever the outcome, so numbers already assigned are shown before
    // the overflow message appears.
    pRefreshList(keep);
    if (r == TTrcNumbering::Overflow)
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00698"), mtInformation, mbOK, QString(),
                 QString::number(accnSize));
}

}  // namespace bokla
