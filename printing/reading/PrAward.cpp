/*
 * Runs the certificate screen: it extracts the users whose loans meet the conditions, lists them,
 * edits the certificate text with a live sample, and hands both to the printing. A search fills a
 * work set kept under the client key, reads it into mUsers and keeps its conditions in mAwardCond;
 * printing extracts again with those kept conditions, not with what the form shows by then. Saved
 * templates live in maryAwardRec, whose order matches the items of cmbTitle. The frame name is
 * held in lblWakudata alone, and preview, saving and printing read it there. FormCreate sets the
 * starting values and FormClose deletes the work set.
 */
#include "printing/reading/PrAward.h"

#include <QRadioButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "admin/SelectImage.h"
#include "foundation/BaseForm.h"
#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "foundation/WindowStyle.h"
#include "printing/labels/LabelSheet.h"
#include "printing/reading/ReadingReport.h"

namespace bokla {

namespace {

// Text that is not a full yyyy/MM/dd date gives an invalid QDate, so the search checks both fields
// before it reads them through here.
QDate awardDate(const QLineEdit* e) { return QDate::fromString(e->text(), QStringLiteral("yyyy/MM/dd")); }

// A text of the sample sheet in the printed font; clicks go to the sheet under it.
QLabel* sampleMemo(QLabel* l, int px, Qt::Alignment align) {
    QFont f(QStringLiteral("MS UI Gothic"));
    f.setPixelSize(px);
    l->setFont(f);
    l->setAlignment(align);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

}  // namespace

// Only builds and connects the controls; their starting values come from FormCreate.
// pBuildConditions must run before pSetFirstFocus, as it creates the field that is passed there.
TfPrAward::TfPrAward(QWidget* owner)
    : TfReportFrame(owner, QStringLiteral("賞状印刷"), QStringLiteral("多読者などへの賞状印刷を行います。")) {
    setObjectName(QStringLiteral("fPrAward"));
    pBuildConditions();
    pBuildList();
    pBuildTemplateBox();
    pSetFirstFocus(edtRentalDateFrom);
}

TfPrAward::~TfPrAward() = default;

void TfPrAward::pBuildConditions() {
    auto* box = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("条件設定"), QRect(8, 60, 592, 150));
    const TPeriodFields period =
        cfAddPeriodFields(this, box, QStringLiteral("貸出日"), QStringLiteral("edtRentalDateFrom"),
                          QStringLiteral("edtRentalDateTo"), 0, 10, 22);
    edtRentalDateFrom = period.from;
    edtRentalDateTo = period.to;
    // The last argument asks for the "年組番の順に表示" boxes, which pGetAwardUserData reads without a
    // null check. The caption of rbtSp can be changed only after this call has built it.
    cpBuildGroupFilter(this, box, mGroup, QString(), 58, QStringLiteral("通常"), true);
    mGroup.rbtSp->setText(QStringLiteral("学級名"));
    cfPlacedLabel(box, nullptr, QStringLiteral("貸出回数"), QRect(10, 118, 60, 24));
    edtCountS = cfStatCountEdit(cfPlaced<QLineEdit>(box, "edtCountS", QRect(72, 118, 44, 24)));
    cfPlacedLabel(box, nullptr, QStringLiteral("～"), QRect(120, 118, 20, 24));
    edtCountE = cfStatCountEdit(cfPlaced<QLineEdit>(box, "edtCountE", QRect(140, 118, 44, 24)));
    cboIchijiRental = cfPlaced<QComboBox>(box, "cboIchijiRental", QRect(200, 118, 220, 24));
    // The order of the items matters: the index goes as it is into TAwardCond::ichiji, and 0 is
    // also what a hidden box stands for.
    cboIchijiRental->addItems({QStringLiteral("一時貸出をカウントしない"), QStringLiteral("一時貸出もカウントする"),
                               QStringLiteral("一時貸出のみカウントする")});
    btnSearchAwardUser = cfPlacedButton(box, "btnSearchAwardUser", QStringLiteral("抽出"), QRect(486, 116, 96, 28));
    connect(btnSearchAwardUser, &QPushButton::clicked, this, [this] { btnSearchClick(); });
}

void TfPrAward::pBuildList() {
    cfPlacedLabel(this, nullptr, QStringLiteral("条件を入れて[抽出]を押すと、多読者のリストが表示されます。"),
                  QRect(12, 212, 580, 24));
    dbgAwardUser = cfStripedGrid(this, "dbgAwardUser",
                                 {QStringLiteral("学年"), QStringLiteral("組"), QStringLiteral("番号"),
                                  QStringLiteral("利用者名"), QStringLiteral("利用者番号"), QStringLiteral("貸出数")},
                                 QRect(8, 236, 592, 330));
    // One width for each of the six columns, in the order of the headings; pShowUsers fills the
    // cells in that same order.
    const int widths[] = {70, 60, 60, 190, 100, 80};
    for (int c = 0; c < 6; ++c) dbgAwardUser->setColumnWidth(c, widths[c]);
    cfPlacedLabel(
        this, nullptr,
        QStringLiteral("リストが表示された状態で賞状設定で[タイトル]を選択すると賞状のパターンが表示されます。"),
        QRect(12, 570, 590, 24));
    cfPlacedLabel(this, nullptr, QStringLiteral("印字項目を設定して[賞状印刷]を押すと印刷プレビューが表示されます。"),
                  QRect(12, 590, 590, 24));
    auto* paper = cfPlaced<QGroupBox>(this, nullptr, QRect(8, 616, 592, 70));
    cfPlacedLabel(paper, nullptr, QStringLiteral("用紙サイズ"), QRect(10, 8, 70, 24));
    cmbPaperSize = cfPlaced<QComboBox>(paper, "cmbPaperSize", QRect(82, 8, 70, 24));
    cmbPaperSize->addItems({QStringLiteral("A5"), QStringLiteral("B5"), QStringLiteral("A4")});
    // Connected after the items are added: the first item put into an empty combo box becomes
    // current, and the signal would call cmbPaperSizeChange before the margin fields below exist.
    connect(cmbPaperSize, &QComboBox::currentIndexChanged, this, [this] { cmbPaperSizeChange(); });
    cfPlacedLabel(paper, nullptr, QStringLiteral("余白"), QRect(10, 38, 40, 24));
    cfPlacedLabel(paper, nullptr, QStringLiteral("左"), QRect(52, 38, 16, 24));
    // Three characters allow values from -99 to 999. The filter judges single characters, not the
    // whole number, so "1-2" can be typed; fMarginField turns such text into 0 when the value is
    // used.
    auto margin = [](QLineEdit* e) {
        e->setMaxLength(3);
        e->setAlignment(Qt::AlignRight);
        // Keeps the input method off, so that keys give plain half-width digits.
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        // "-", digits and backspace only.
        QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
            QString d;
            for (QChar ch : t)
                if (ch == QLatin1Char('-') || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))) d += ch;
            // textEdited fires for typing and not for setText, so this does not call itself again.
            // Typing "1a" leaves "1".
            if (d != t) e->setText(d);
        });
        return e;
    };
    edt_print_margin_left =
        margin(cfPlaced<QLineEdit>(paper, "edt_print_margin_left", QStringLiteral("0"), QRect(70, 38, 44, 24)));
    cfPlacedLabel(paper, nullptr, QStringLiteral("mm　上"), QRect(118, 38, 50, 24));
    edt_print_margin_top =
        margin(cfPlaced<QLineEdit>(paper, "edt_print_margin_top", QStringLiteral("0"), QRect(170, 38, 44, 24)));
    cfPlacedLabel(paper, nullptr, QStringLiteral("mm"), QRect(218, 38, 30, 24));
    btn_save_print_margin =
        cfPlacedButton(paper, "btn_save_print_margin", QStringLiteral("余白を記録"), QRect(254, 36, 100, 28));
    connect(btn_save_print_margin, &QPushButton::clicked, this, [this] { btn_save_print_marginClick(); });
    btnAwardPrint = cfPlacedButton(paper, "btnAwardPrint", QStringLiteral("賞状印刷"), QRect(420, 12, 164, 50));
    connect(btnAwardPrint, &QPushButton::clicked, this, [this] { btnAwardPrintClick(); });
    const char* const note[] = {"ファイル出力する方へ", "PDFプリンタのインストールが必要です。",
                                "(本ソフトでは添付されていません）", "プレビューの印刷ボタン押下時に、",
                                "出力先にPDFプリンタを選択してください。"};
    // five lines of 15 px between the paper box and the form's lower edge
    for (int i = 0; i < 5; ++i) {
        // The rows start at 689, 704, 719, 734 and 749. The label is made 24 px high and cut to 15
        // below, or neighbouring rows would overlap.
        QLabel* l = cfPlacedLabel(this, nullptr, QString::fromUtf8(note[i]), QRect(12, 689 + 15 * i, 580, 24));
        l->setStyleSheet(QStringLiteral("font-size: 11px;"));
        l->resize(580, 15);
    }
}

void TfPrAward::pBuildTemplateBox() {
    auto* box = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("賞状設定"), QRect(608, 60, 408, 700));
    cfPlacedLabel(box, nullptr, QStringLiteral("タイトル"), QRect(10, 22, 60, 24));
    cmbTitle = cfPlaced<QComboBox>(box, "cmbTitle", QRect(74, 22, 320, 24));
    // Editable so that a new title can be typed for btnAwardSaveClick, which takes the text and
    // not the index.
    cmbTitle->setEditable(true);
    cmbTitle->lineEdit()->setMaxLength(40);
    // activated comes from a choice by the user and not from setCurrentIndex, so refilling the
    // list in pGetAward does not load a template over the fields.
    connect(cmbTitle, qOverload<int>(&QComboBox::activated), this, [this](int i) { cmbTitleChange(i); });
    cfPlacedLabel(box, nullptr, QStringLiteral("タイトルには学年と貸出回数も同時に記録されます"),
                  QRect(74, 48, 320, 24))
        ->setStyleSheet(QStringLiteral("font-size: 11px;"));
    cfPlacedLabel(box, nullptr, QStringLiteral("見出し"), QRect(10, 74, 60, 24));
    edtWord = cfPlaced<QLineEdit>(box, "edtWord", QRect(74, 74, 320, 24));
    edtWord->setMaxLength(40);
    cfPlacedLabel(box, nullptr, QStringLiteral("本文"), QRect(10, 104, 60, 24));
    memSentense = cfPlaced<QPlainTextEdit>(box, "memSentense", QRect(74, 104, 320, 80));
    cfPlacedLabel(box, nullptr, QStringLiteral("学校名等"), QRect(10, 190, 60, 24));
    edtFooter = cfPlaced<QLineEdit>(box, "edtFooter", QRect(74, 190, 320, 24));
    edtFooter->setMaxLength(100);
    btnSelectImage = cfPlacedButton(box, "btnSelectImage", QStringLiteral("枠選択"), QRect(10, 222, 70, 26));
    connect(btnSelectImage, &QPushButton::clicked, this, [this] { btnSelectImageClick(); });
    cfPlacedLabel(box, nullptr, QStringLiteral("枠ファイル名："), QRect(88, 224, 90, 24));
    lblWakudata = cfPlacedLabel(box, nullptr, QString(), QRect(178, 224, 216, 24));
    lblWakudata->setObjectName(QStringLiteral("lblWakudata"));
    chkPrntM01 = cfPlaced<QCheckBox>(box, "chkPrntM01", QStringLiteral("年を印字"), QRect(10, 254, 90, 24));
    chkPrntM02 = cfPlaced<QCheckBox>(box, "chkPrntM02", QStringLiteral("組を印字"), QRect(104, 254, 90, 24));
    chkPrntM22 = cfPlaced<QCheckBox>(box, "chkPrntM22", QStringLiteral("番を印字"), QRect(198, 254, 90, 24));
    chkPrntCnt = cfPlaced<QCheckBox>(box, "chkPrntCnt", QStringLiteral("冊数を印字"), QRect(292, 254, 90, 24));
    btnAwardSave = cfPlacedButton(box, "btnAwardSave", QStringLiteral("このデータを登録"), QRect(10, 284, 186, 30));
    btnAwardDelete =
        cfPlacedButton(box, "btnAwardDelete", QStringLiteral("このデータを削除"), QRect(208, 284, 186, 30));
    connect(btnAwardSave, &QPushButton::clicked, this, [this] { btnAwardSaveClick(); });
    connect(btnAwardDelete, &QPushButton::clicked, this, [this] { btnAwardDeleteClick(); });
    auto* sample = cfPlaced<QWidget>(box, "pnlAwardSample", QRect(99, 326, 210, 306));
    // A child widget paints its palette's window colour only with this set; without it the sheet
    // would not turn white.
    sample->setAutoFillBackground(true);
    QPalette pal = sample->palette();
    pal.setColor(QPalette::Window, Qt::white);
    sample->setPalette(pal);
    imgAwardSample = cfPlaced<QLabel>(sample, "imgAwardSample", QRect(0, 0, 210, 305));
    // Stretches the frame picture to the 210 x 305 label, whatever its own size and proportions.
    imgAwardSample->setScaledContents(true);
    // The text labels are created after the picture, because later siblings are stacked on top;
    // created earlier, they would be hidden behind the frame.
    memImgWord =
        sampleMemo(cfPlacedLabel(sample, "memImgWord", QString(), QRect(40, 32, 136, 40)), 16, Qt::AlignCenter);
    memImgGrandClassAttend =
        sampleMemo(cfPlacedLabel(sample, "memImgGrandClassAttend", QString(), QRect(32, 72, 136, 16)), 12,
                   Qt::AlignLeft | Qt::AlignVCenter);
    memImgUserName = sampleMemo(cfPlacedLabel(sample, "memImgUserName", QString(), QRect(32, 88, 112, 24)), 13,
                                Qt::AlignLeft | Qt::AlignVCenter);
    memImgRentalCount = sampleMemo(cfPlacedLabel(sample, "memImgRentalCount", QString(), QRect(144, 88, 40, 24)), 13,
                                   Qt::AlignRight | Qt::AlignVCenter);
    memImgSentense = sampleMemo(cfPlacedLabel(sample, "memImgSentense", QString(), QRect(40, 128, 136, 112)), 12,
                                Qt::AlignLeft | Qt::AlignTop);
    memImgSentense->setWordWrap(true);
    memImgFooter =
        sampleMemo(cfPlacedLabel(sample, "memImgFooter", QString(), QRect(40, 248, 136, 16)), 13, Qt::AlignCenter);
    // textChanged also fires when the program sets a text, so loading a template redraws the
    // sample through these connections.
    connect(edtWord, &QLineEdit::textChanged, this, [this] { pSetAwardImage(); });
    connect(edtFooter, &QLineEdit::textChanged, this, [this] { pSetAwardImage(); });
    connect(memSentense, &QPlainTextEdit::textChanged, this, [this] { pSetAwardImage(); });
    // clicked does not fire for setChecked. Code that sets these boxes has to call pSetAwardImage
    // itself; cmbTitleChange does so through pLoadFrame.
    for (QCheckBox* c : {chkPrntM01, chkPrntM02, chkPrntM22, chkPrntCnt})
        connect(c, &QCheckBox::clicked, this, [this] { pSetAwardImage(); });
}

void TfPrAward::FormCreate() {
    TfReportFrame::FormCreate();
    mblnFormVoice = false;
    // Kept for the whole stay on the screen: it decides here whether printing is offered and is
    // passed along with each search.
    mblnPrivChk = cfPrivChk();
    btnAwardPrint->setVisible(mblnPrivChk);
    const QString today = cfDateStr(QDate::currentDate());
    edtRentalDateFrom->setText(today);
    edtRentalDateTo->setText(today);
    edtCountS->setText(QStringLiteral("1"));
    edtCountE->clear();
    // Stays disabled until pShowUsers has users to show.
    btnAwardPrint->setEnabled(false);
    edtWord->clear();
    memSentense->clear();
    edtFooter->clear();
    // An empty name clears the frame label and picture and redraws the sample with the fields just
    // emptied.
    pLoadFrame(QString());
    pGetSpClass();
    // Takes the special classes, so pGetSpClass comes first. It also sets mGroup.withSpClasses, by
    // which the search and cmbTitleChange choose between the two sets of combo boxes.
    cpSetupGroupFilter(mGroup, marySpClassRec);
    pGetAward(false, QString());
    cboIchijiRental->setCurrentIndex(0);
    cboIchijiRental->setVisible(cfIchijiOptionShown());
    {
        // The signal is blocked and the handler called by hand below. setCurrentIndex(0) would
        // emit nothing if A5 were already current, and the margins would then not be loaded; this
        // way they are read exactly once.
        const QSignalBlocker quiet(cmbPaperSize);
        cmbPaperSize->setCurrentIndex(0);
    }
    cmbPaperSizeChange();
}

// Deletes the extraction kept under this client's key. A database error is logged and does not
// stop the form from closing.
void TfPrAward::FormClose() {
    maryAwardRec.clear();
    try {
        cpDeleteAwardUsers(*pconMain, cfGetClientKey());
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
    }
    TfReportFrame::FormClose();
}

void TfPrAward::btnSearchClick() {
    // Both dates are required. The first empty field gets the focus after the message, and nothing
    // is searched.
    for (QLineEdit* e : {edtRentalDateFrom, edtRentalDateTo}) {
        if (cfDateFieldText(e).isEmpty()) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QStringLiteral("OK"));
            e->setFocus();
            return;
        }
    }
    if (!fInputCheckDate(edtRentalDateFrom) || !fInputCheckDate(edtRentalDateTo)) return;
    // A reversed period would only list nobody.
    if (awardDate(edtRentalDateFrom) > awardDate(edtRentalDateTo)) {
        // Two equal dates pass and give a period of one day.
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00154"), mtInformation, mbOK, QStringLiteral("OK"));
        edtRentalDateFrom->setFocus();
        return;
    }
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    wait->pStart(this, QStringLiteral("抽出中"), false);
    try {
        pGetAwardUserData();
    } catch (const std::exception& e) {
        // The wait window is closed before the error is shown, and on the normal path after the
        // list is filled; each way out needs its own pEnd.
        wait->pEnd();
        cpShowReadingError(this, e);
        return;
    }
    wait->pEnd();
}

// Does the search for btnSearchClick. Database errors are not caught here but pass to the caller,
// which closes the wait window and reports them.
void TfPrAward::pGetAwardUserData() {
    TAwardCond c;
    c.from = awardDate(edtRentalDateFrom);
    c.to = awardDate(edtRentalDateTo);
    // isHidden tells whether the box itself was hidden by FormCreate. A hidden box counts as 0, so
    // temporary loans are left out whatever index it holds.
    c.ichiji = cboIchijiRental->isHidden() ? 0 : cboIchijiRental->currentIndex();
    c.group = cfGroupChoice(mGroup);
    c.countS = edtCountS->text();
    c.countE = edtCountE->text();
    // The order by grade, class and number does not apply to a special class. Otherwise the sort
    // box of the panel in use is read: sortEx when the library has special classes, and then only
    // while it is enabled, else sort.
    c.nenKumiSort =
        !c.group.spClassMode &&
        (mGroup.withSpClasses ? mGroup.sortEx->isEnabled() && mGroup.sortEx->isChecked() : mGroup.sort->isChecked());
    c.privChk = mblnPrivChk;
    // The old list goes before the query, so after a failure the grid does not show users who
    // belong to other conditions.
    mUsers.clear();
    dbgAwardUser->setRowCount(0);
    cpFillAwardUsers(*pconMain, c, cfGetClientKey());
    // Stored only once cpFillAwardUsers has returned. If that call throws, mAwardCond still holds
    // the conditions of the extraction before.
    mAwardCond = c;
    mUsers = cfReadAwardUsers(c, cfGetClientKey());
    pShowUsers();
}

// Redraws the grid from mUsers, after a search and again after the extraction made for printing.
// An empty attendance number is shown as "0番".
void TfPrAward::pShowUsers() {
    dbgAwardUser->setRowCount(int(mUsers.size()));
    for (int i = 0; i < mUsers.size(); ++i) {
        const TAwardUser& u = mUsers[i];
        const QString cells[] = {u.grade_name,
                                 u.class_name + QStringLiteral("組"),
                                 (u.attend_no.isEmpty() ? QStringLiteral("0") : u.attend_no) + QStringLiteral("番"),
                                 u.user_name,
                                 u.user_id,
                                 cfGrouped(u.rental_cnt)};
        for (int c = 0; c < 6; ++c) {
            // The table takes ownership of the item in setItem and deletes the one it replaces.
            auto* it = new QTableWidgetItem(cells[c]);
            if (c == 5) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            dbgAwardUser->setItem(i, c, it);
        }
    }
    // Also disables printing again when a new extraction finds nobody.
    btnAwardPrint->setEnabled(!mUsers.isEmpty());
}

// Reloads the templates and rebuilds cmbTitle in the same order, so that an item's index is also
// the index in maryAwardRec. With select set, the first record with that title becomes current; if
// none matches, the title is left blank.
void TfPrAward::pGetAward(bool select, const QString& title) {
    maryAwardRec = cfGetAwards();
    const QSignalBlocker quiet(cmbTitle);
    cmbTitle->clear();
    for (const TAwardRec& r : maryAwardRec) cmbTitle->addItem(r.strTitle);
    int at = -1;
    if (select)
        for (int i = 0; i < maryAwardRec.size() && at < 0; ++i)
            if (maryAwardRec[i].strTitle == title) at = i;
    // Needed for -1 too: addItem has made the first title current, and it would otherwise look
    // chosen.
    cmbTitle->setCurrentIndex(at);
    if (at < 0) cmbTitle->setEditText(QString());
}

// Gives the full path of the frame named in lblWakudata, or an empty string when cfAwardFrameFile
// returns no name for it.
QString TfPrAward::fFramePath() const {
    const QString name = cfAwardFrameFile(lblWakudata->text());
    return name.isEmpty() ? QString() : cfGetImagePath(2) + name;
}

void TfPrAward::pLoadFrame(const QString& file) {
    // Must be set before fFramePath is called, which reads the name back from this label.
    lblWakudata->setText(file);
    // A frame that cannot be read shows no picture.
    const QString path = fFramePath();
    mFrame = path.isEmpty() ? QImage() : QImage(path);
    imgAwardSample->setPixmap(mFrame.isNull() ? QPixmap() : QPixmap::fromImage(mFrame));
    // Redraws the texts as well, so callers that changed check boxes can rely on this call for the
    // whole sample.
    pSetAwardImage();
}

void TfPrAward::cmbTitleChange(int index) {
    // Pressing Enter on a typed title can add it to the combo box as an extra item, past the end
    // of maryAwardRec. Such an index has no template, and the fields stay as they are.
    if (index < 0 || index >= maryAwardRec.size()) return;
    const TAwardRec& r = maryAwardRec[index];
    edtWord->setText(r.strWord);
    memSentense->setPlainText(r.strSentense);
    edtFooter->setText(r.strFooter);
    chkPrntM01->setChecked(r.intPrntM01 == 1);
    chkPrntM02->setChecked(r.intPrntM02 == 1);
    chkPrntM22->setChecked(r.intPrntM22 == 1);
    chkPrntCnt->setChecked(r.intPrntCnt == 1);
    QComboBox* grade = mGroup.withSpClasses ? mGroup.gradeEx : mGroup.grade;
    QComboBox* cls = mGroup.withSpClasses ? mGroup.clsEx : mGroup.cls;
    // "指定無し" for none, "空 白" for NULL, else the grade's item; a grade gone gives "指定無し".
    int at = 0;
    // Items 0 and 1 are the two fixed entries, so the search for a grade starts at 2. If the saved
    // grade is the item at 4, the loop ends with at = 4; if it is not found, at stays 0.
    if (r.strGradeId == QLatin1String("NULL"))
        at = 1;
    else if (!r.strGradeId.isEmpty())
        for (int i = 2; i < grade->count() && at == 0; ++i)
            if (grade->itemData(i).toString() == r.strGradeId) at = i;
    grade->setCurrentIndex(at);
    // Follows the new grade index, because the class list depends on the grade. A template holds
    // no class of its own.
    pGradeChange(grade, cls);
    // 0 stands for no limit and is shown as an empty field; on saving, toInt turns the empty text
    // back into 0.
    edtCountS->setText(r.intCountS > 0 ? QString::number(r.intCountS) : QString());
    edtCountE->setText(r.intCountE > 0 ? QString::number(r.intCountE) : QString());
    // Comes last, since its redraw picks up the check boxes set above, which do not trigger one
    // themselves.
    pLoadFrame(r.strWakuData);
}

void TfPrAward::btnAwardSaveClick() {
    TAwardRec r;
    r.strTitle = cmbTitle->currentText();
    r.strWord = edtWord->text();
    // The text box has no length limit of its own, so the text is cut to 400 characters here; the
    // other texts are limited in their fields.
    r.strSentense = memSentense->toPlainText().left(400);
    r.strWakuData = lblWakudata->text();
    r.strFooter = edtFooter->text();
    const TGroupChoice g = cfGroupChoice(mGroup);
    // With "学級名" chosen the template has no grade.
    r.strGradeId = g.spClassMode ? QString() : g.gradeId;
    // The bool becomes 1 or 0; cmbTitleChange ticks the box only for exactly 1.
    r.intPrntM01 = chkPrntM01->isChecked();
    r.intPrntM02 = chkPrntM02->isChecked();
    r.intPrntM22 = chkPrntM22->isChecked();
    r.intPrntCnt = chkPrntCnt->isChecked();
    r.intCountS = edtCountS->text().toInt();
    r.intCountE = edtCountE->text().toInt();
    try {
        cpSaveAward(r);
        // Reached only if the save did not throw. It selects the saved title in the rebuilt list,
        // where its index may have changed.
        pGetAward(true, r.strTitle);
    } catch (const std::exception& e) {
        cpShowReadingError(this, e);
    }
}

void TfPrAward::btnAwardDeleteClick() {
    // "No" is the preset answer, and anything but Yes leaves the template in place.
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtConfirmation, mbYes | mbNo,
                 QStringLiteral("No")) != mrYes)
        return;
    try {
        cpDeleteAward(cmbTitle->currentText());
        // Clears the title only; the texts, check boxes and frame of the deleted template stay in
        // the form.
        pGetAward(false, QString());
    } catch (const std::exception& e) {
        cpShowReadingError(this, e);
    }
}

void TfPrAward::btnSelectImageClick() {
    // The certificate frames of the picture folder, shown by the picture picker.
    const QString name = cfSelectImage(this, QStringLiteral("賞状枠選択"), 2, QStringLiteral("syouzyou_*.gif"));
    // An empty name means that nothing was picked, and the present frame is kept.
    if (!name.isEmpty()) pLoadFrame(name);
}

// Draws the sample from the form's fields and placeholders, not from the users in the list. With
// year and number ticked but not class, the pupil line reads "＊年 ＊番".
void TfPrAward::pSetAwardImage() {
    memImgWord->setText(edtWord->text());
    QString pupil;
    if (chkPrntM01->isChecked()) pupil += QStringLiteral("＊年 ");
    if (chkPrntM02->isChecked()) pupil += QStringLiteral("＊組 ");
    if (chkPrntM22->isChecked()) pupil += QStringLiteral("＊番");
    memImgGrandClassAttend->setText(pupil);
    memImgUserName->setText(QStringLiteral("名字　名前　さん"));
    memImgRentalCount->setText(chkPrntCnt->isChecked() ? QStringLiteral("12冊") : QString());
    memImgSentense->setText(memSentense->toPlainText());
    memImgFooter->setText(edtFooter->text());
}

// Returns the margin as a number and writes it back to the field, so the user sees the value in
// use: "05" becomes 5, while an empty field or "1-2" becomes 0.
int TfPrAward::fMarginField(QLineEdit* e) {
    bool ok = false;
    const int n = e->text().toInt(&ok);
    e->setText(QString::number(ok ? n : 0));
    return ok ? n : 0;
}

void TfPrAward::cmbPaperSizeChange() {
    // Start at 0 so that both fields get a number even if reading the stored margins throws before
    // setting them.
    int left = 0, top = 0;
    try {
        // Margins are kept per paper size, by index: 0 for A5, 1 for B5, 2 for A4. With nothing
        // selected the index is -1, and qMax turns it into A5. Values typed but not recorded are
        // replaced on a change of paper.
        cpGetAwardMargin(qMax(0, cmbPaperSize->currentIndex()), left, top);
    } catch (const std::exception& e) {
        cpShowReadingError(this, e);
    }
    edt_print_margin_left->setText(QString::number(left));
    edt_print_margin_top->setText(QString::number(top));
}

void TfPrAward::btn_save_print_marginClick() {
    // Both fields are normalised first, so what is recorded matches what the form then shows.
    const int left = fMarginField(edt_print_margin_left), top = fMarginField(edt_print_margin_top);
    try {
        cpSaveAwardMargin(qMax(0, cmbPaperSize->currentIndex()), left, top);
    } catch (const std::exception& e) {
        cpShowReadingError(this, e);
    }
}

void TfPrAward::btnAwardPrintClick() {
    TAwardPrint p;
    p.paper = qMax(0, cmbPaperSize->currentIndex());
    // Taken from the fields, so margins apply to this print even if they were not recorded.
    p.leftField = fMarginField(edt_print_margin_left);
    p.topField = fMarginField(edt_print_margin_top);
    // Checked first, so that a missing template ends the print before the wait window opens and
    // the extraction runs.
    if (!fCheckTemplate(cfAwardPaper(p.paper).templateFile)) return;
    // The certificates follow the loans now of the pupils of the last extraction.
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    wait->pStart(this, QStringLiteral("抽出中"), false);
    try {
        // Uses the conditions kept from the last search, so edits to the condition fields since
        // then have no effect until "抽出" is pressed again.
        cpFillAwardUsers(*pconMain, mAwardCond, cfGetClientKey());
        mUsers = cfReadAwardUsers(mAwardCond, cfGetClientKey());
    } catch (const std::exception& e) {
        wait->pEnd();
        cpShowReadingError(this, e);
        return;
    }
    wait->pEnd();
    // Shows the fresh result before the check for nobody, so the grid and the print button match
    // mUsers even when printing stops there.
    pShowUsers();
    if (mUsers.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    // The texts, frame and check boxes come from the form as it stands, so a certificate can be
    // printed without saving it as a template.
    p.word = edtWord->text();
    p.sentense = memSentense->toPlainText();
    p.footer = edtFooter->text();
    p.framePath = fFramePath();
    p.prntM01 = chkPrntM01->isChecked();
    p.prntM02 = chkPrntM02->isChecked();
    p.prntM22 = chkPrntM22->isChecked();
    p.prntCnt = chkPrntCnt->isChecked();
    TLabelTarget target;
    // Passes on the window position and size held in precWindowVar as the target rectangle for
    // cfPrintAwards.
    target.left = precWindowVar.WindowL;
    target.top = precWindowVar.WindowT;
    target.width = precWindowVar.WindowW;
    target.height = precWindowVar.WindowH;
    cfPrintAwards(this, mUsers, p, target);
}

}  // namespace bokla
