/*
 * Lists pupils with their loan counts for a set of conditions, and prints or exports their reading
 * records and reading-progress sheets. A search fills the list under this client's key, reads it
 * back into mRows and the grid, and keeps its conditions in mReadingCond. Printing rebuilds the
 * list from those kept conditions, so later edits to the fields have no effect until the next
 * search. pSetButtons derives what may be pressed from mblnListOpen, mRows and intActiveTab, and
 * has to run after each change to them. The second tab edits a progress template, whose class
 * names live in mClassNames and whose picture is reloaded with the sample.
 */
#include "printing/reading/PrReading.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>

#include "foundation/Barcode.h"
#include "foundation/BaseForm.h"
#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Table.h"
#include "printing/reading/PrReading_FileOutput.h"
#include "admin/SelectImage.h"
#include "printing/reading/ReadingRecordNdcName.h"
#include "users/UserData.h"

namespace bokla {

namespace {

const QString kTable = QStringLiteral("tmp_reading_user");
// Header and footer pictures come in pairs that share a stem, such as "a_h.gif" and "a_f.gif".
const QString kHeaderEnd = QStringLiteral("_h.gif");
const QString kFooterEnd = QStringLiteral("_f.gif");

// A picture name from the screen or the database stays a bare name inside its set.
bool bareHeaderName(const QString& name) {
    // The name is appended to a folder path as it stands, hence no separators and no leading dot.
    // The ending is required because pSetReadingFrame cuts that many characters off to build the
    // footer name; "A_H.GIF" passes too, as case is ignored.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.startsWith(QLatin1Char('.')) && name.endsWith(kHeaderEnd, Qt::CaseInsensitive);
}

// A count field: digits only, at most three, without leading zeros.
QLineEdit* countField(QLineEdit* e) {
    // Three digits limit the field to 999. The validator also accepts an empty text, which countOf
    // reads as -1.
    e->setMaxLength(3);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    // textEdited reports typing but not setText, so the correction below does not call this again.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        if (t.size() <= 1) return;
        // "007" becomes "7", and "00" becomes "0", because the last character is kept whatever it
        // is.
        QString s = t;
        while (s.size() > 1 && s.startsWith(QLatin1Char('0'))) s.remove(0, 1);
        // Set only on a difference, since setText moves the cursor to the end of the field.
        if (s != t) e->setText(s);
    });
    return e;
}

// -1 cannot be typed into a digits-only field, so an empty field stays distinct from a typed 0.
int countOf(const QLineEdit* e) { return e->text().isEmpty() ? -1 : e->text().toInt(); }

}  // namespace

TfPrReading::TfPrReading(QWidget* owner)
    : TfReportFrame(owner, QStringLiteral("読書記録"), QStringLiteral("子供の読書履歴を出力します。")) {
    setObjectName(QStringLiteral("fPrReading"));
    pBuildConditions();
    pBuildList();
    pBuildTab1();
    pBuildTab2();
    pBuildOutputs();
    // Needs the field that pBuildConditions creates, so it comes after the build steps.
    pSetFirstFocus(edtRentalDateFrom);
    pSetWorkTables({kTable});
}

TfPrReading::~TfPrReading() = default;

void TfPrReading::pBuildConditions() {
    auto* box = cfPlaced<QGroupBox>(this, "grpCondition", QStringLiteral("条件設定"), QRect(8, 58, 1008, 128));
    cfPlacedLabel(box, nullptr, QStringLiteral("貸出日"), QRect(10, 20, 60, 22));
    edtRentalDateFrom = cfDateField(box, "edtRentalDateFrom", QRect(72, 20, 96, 22));
    cpBindFocusColours(edtRentalDateFrom);
    addCalendar(0, edtRentalDateFrom, "btnCalendar1")->setGeometry(170, 20, 24, 22);
    cfPlacedLabel(box, nullptr, QStringLiteral("～"), QRect(198, 20, 16, 22));
    edtRentalDateTo = cfDateField(box, "edtRentalDateTo", QRect(216, 20, 96, 22));
    cpBindFocusColours(edtRentalDateTo);
    addCalendar(1, edtRentalDateTo, "btnCalendar2")->setGeometry(314, 20, 24, 22);

    cfPlacedLabel(box, nullptr, QStringLiteral("利用者番号範囲"), QRect(356, 20, 96, 22));
    edtUserIdFrom = cfPlaced<QLineEdit>(box, "edtUserIdFrom", QRect(454, 20, 110, 22));
    cfPlacedLabel(box, nullptr, QStringLiteral("～"), QRect(568, 20, 16, 22));
    edtUserIdTo = cfPlaced<QLineEdit>(box, "edtUserIdTo", QRect(586, 20, 110, 22));
    for (QLineEdit* e : {edtUserIdFrom, edtUserIdTo})
        connect(e, &QLineEdit::editingFinished, this, [e] {
            // Runs when the field is left or Enter is pressed, so a number is converted whole and
            // not at each keystroke. An empty field is left empty.
            if (!e->text().isEmpty()) e->setText(cfBarcodeToUserId(e->text(), false, cfUserIdLength(), true));
        });

    // This panel and pnlGradeClassEx below cover the same part of the box. One offers grade and
    // class, the other also a choice by special class name.
    mGroup.pnlNormal = cfPlaced<QWidget>(box, "pnlGradeClassNormal", QRect(10, 48, 420, 28));
    cfPlacedLabel(mGroup.pnlNormal, nullptr, QStringLiteral("学年・クラス"), QRect(0, 2, 80, 22));
    mGroup.grade = cfPlaced<QComboBox>(mGroup.pnlNormal, "cmbGradeName", QRect(82, 2, 110, 22));
    cfPlacedLabel(mGroup.pnlNormal, nullptr, QStringLiteral("年"), QRect(196, 2, 16, 22));
    mGroup.cls = cfPlaced<QComboBox>(mGroup.pnlNormal, "cmbClassName", QRect(214, 2, 90, 22));
    cfPlacedLabel(mGroup.pnlNormal, nullptr, QStringLiteral("組"), QRect(308, 2, 16, 22));

    mGroup.pnlEx = cfPlaced<QGroupBox>(box, "pnlGradeClassEx", QRect(8, 44, 560, 60));
    mGroup.rbtNormal = cfPlacedRadio(mGroup.pnlEx, "rbtGradeClassSelect", QStringLiteral("通常"), QRect(6, 6, 70, 22));
    mGroup.rbtSp = cfPlacedRadio(mGroup.pnlEx, "rbtSpClassSelect", QStringLiteral("学級名"), QRect(6, 32, 70, 22));
    cfPlacedLabel(mGroup.pnlEx, nullptr, QStringLiteral("学年・クラス"), QRect(80, 6, 80, 22));
    mGroup.gradeEx = cfPlaced<QComboBox>(mGroup.pnlEx, "cmbGradeNameEx", QRect(162, 6, 110, 22));
    cfPlacedLabel(mGroup.pnlEx, nullptr, QStringLiteral("年"), QRect(276, 6, 16, 22));
    mGroup.clsEx = cfPlaced<QComboBox>(mGroup.pnlEx, "cmbClassNameEx", QRect(294, 6, 90, 22));
    cfPlacedLabel(mGroup.pnlEx, nullptr, QStringLiteral("組"), QRect(388, 6, 16, 22));
    cfPlacedLabel(mGroup.pnlEx, nullptr, QStringLiteral("学級名"), QRect(80, 32, 80, 22));
    mGroup.spEx = cfPlaced<QComboBox>(mGroup.pnlEx, "cmbSpClassNameEx", QRect(162, 32, 222, 22));
    // Comes after both panels are complete, because it works on the widget pointers stored in
    // mGroup.
    cpWireGroupFilter(this, mGroup);

    cfPlacedLabel(box, nullptr, QStringLiteral("貸出回数"), QRect(580, 50, 60, 22));
    edtCountS = countField(cfPlaced<QLineEdit>(box, "edtCountS", QRect(642, 50, 44, 22)));
    cfPlacedLabel(box, nullptr, QStringLiteral("～"), QRect(690, 50, 16, 22));
    edtCountE = countField(cfPlaced<QLineEdit>(box, "edtCountE", QRect(708, 50, 44, 22)));
    cboIchijiRental = cfPlaced<QComboBox>(box, "cboIchijiRental", QRect(580, 80, 200, 22));
    // The order is the stored value: fCurrentCond passes the index on, with 0 leaving temporary
    // loans out, 1 counting them too and 2 counting nothing else.
    cboIchijiRental->addItems({QStringLiteral("一時貸出をカウントしない"), QStringLiteral("一時貸出もカウントする"),
                               QStringLiteral("一時貸出のみカウントする")});
    btnSearchReadingUser = cfPlacedButton(box, "btnSearchReadingUser", QStringLiteral("抽出"), QRect(880, 60, 110, 44));
    connect(btnSearchReadingUser, &QPushButton::clicked, this, [this] { btnSearchClick(); });
}

void TfPrReading::pBuildList() {
    cfPlacedLabel(this, nullptr, QStringLiteral("条件を入れて[抽出]を押すと、貸出数のリストが表示されます。"),
                  QRect(12, 188, 520, 18));
    // The columns must keep the order of the cells array in pOpenList, which also right-aligns
    // columns 2 and 5 by number.
    dbgReadingUser = cfStripedGrid(this, "dbgReadingUser",
                                   {QStringLiteral("学年"), QStringLiteral("組"), QStringLiteral("番号"),
                                    QStringLiteral("利用者名"), QStringLiteral("利用者番号"), QStringLiteral("貸出数")},
                                   QRect(8, 208, 560, 420));
    const int widths[] = {90, 60, 60, 170, 100, 60};
    for (int c = 0; c < 6; ++c) dbgReadingUser->setColumnWidth(c, widths[c]);
}

void TfPrReading::pBuildTab1() {
    for (int n = 1; n <= 2; ++n) {
        auto* tab = cfPlacedPanel(this, n == 1 ? "pnlTab1" : "pnlTab2",
                                  n == 1 ? QStringLiteral("読書記録枠設定") : QStringLiteral("読書のあゆみ設定"),
                                  QRect(576 + (n - 1) * 150, 188, 148, 24));
        // n is captured by value, since the loop variable is gone when the click comes.
        connect(tab, &QPushButton::clicked, this, [this, n] { pnlTabClick(n); });
    }
    auto* base = cfPlaced<QWidget>(this, "pnlTab1Base", QRect(576, 212, 440, 416));
    cfPlacedLabel(base, nullptr, QStringLiteral("［枠選択］をクリックすると、デザインを選ぶことができます。"),
                  QRect(4, 2, 430, 18));
    auto* select = cfPlacedButton(base, "btnSelectImage", QStringLiteral("枠選択"), QRect(4, 24, 90, 28));
    connect(select, &QPushButton::clicked, this, [this] { btnSelectImageClick(); });
    cfPlacedLabel(base, nullptr, QStringLiteral("枠ファイル名："), QRect(100, 28, 90, 22));
    lblWakudata = cfPlacedLabel(base, "lblWakudata", QString(), QRect(190, 28, 240, 22));
    // Sits under the same rectangle as the header name and stays hidden; pSetReadingFrame keeps
    // the matching footer name in it.
    lblWakudata2 = cfPlacedLabel(base, "lblWakudata2", QString(), QRect(190, 28, 240, 22));
    lblWakudata2->hide();
    // The sample sheet: the header across the top, the footer across the bottom.
    auto* sample = cfPlaced<QLabel>(base, "pnlReadingSample", QRect(4, 56, 214, 150));
    sample->setStyleSheet(QStringLiteral("background: white; border: 1px solid gray;"));
    imgReadingHeader = cfPlaced<QLabel>(sample, "imgReadingHeader", QRect(2, 2, 210, 24));
    // Stretches the picture to the label, so the sample shows its placement and not its real
    // proportions.
    imgReadingHeader->setScaledContents(true);
    imgReadingFooter = cfPlaced<QLabel>(sample, "imgReadingFooter", QRect(2, 136, 210, 12));
    imgReadingFooter->setScaledContents(true);
    chkAccnOutAdd =
        cfPlaced<QCheckBox>(base, "chkAccnOutAdd", QStringLiteral("蔵書番号を印刷する"), QRect(226, 60, 200, 22));

    auto* order = cfPlaced<QGroupBox>(base, "grpSortOdr", QStringLiteral(" 表示順 "), QRect(226, 88, 210, 148));
    // The position in this list becomes sortOdr in fCurrentCond, so entries cannot be reordered
    // without changing what the number means.
    const QString texts[] = {QStringLiteral("貸出数・年・組・番"), QStringLiteral("年・貸出数・組・番"),
                             QStringLiteral("年・組・貸出数・番"), QStringLiteral("年・組・番")};
    auto* orders = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        rbtSortOdr[i] =
            cfPlacedRadio(order, QStringLiteral("rbtSortOdr%1").arg(i), texts[i], QRect(10, 20 + i * 24, 190, 22));
        orders->addButton(rbtSortOdr[i], i);
    }
    cfPlacedLabel(order, nullptr, QStringLiteral("※印刷の順番ではありません"), QRect(10, 118, 196, 20));

    lblPdfNote = cfPlacedLabel(
        base, "lblPdfNote",
        QStringLiteral(
            "ファイル出力する方へ\nPDFプリンタのインストールが必要です。\n(本ソフトでは添付されていません）\n"
            "プレビューの印刷ボタン押下時に、\n出力先にPDFプリンタを選択してください。"),
        QRect(4, 250, 430, 100));
}

void TfPrReading::pBuildTab2() {
    auto* base = cfPlaced<QWidget>(this, "pnlTab2Base", QRect(576, 212, 440, 416));
    // Occupies the same rectangle as the first tab's panel, which is the one shown at the start.
    base->hide();
    cfPlacedLabel(base, nullptr, QStringLiteral("テンプレート名"), QRect(4, 2, 86, 22));
    cmbTemplateName = cfPlaced<QComboBox>(base, "cmbTemplateName", QRect(92, 2, 200, 22));
    cmbTemplateName->setEditable(true);
    cmbTemplateName->lineEdit()->setMaxLength(40);
    // Typed names must not become list items: the items have to match maryReadersInterRec index
    // for index, because cmbTemplateNameChange looks the record up by the item's index.
    cmbTemplateName->setInsertPolicy(QComboBox::NoInsert);
    // activated reports a choice by the user, not one made by code, so refilling the list in
    // pGetReadersInter does not load a template over the fields.
    connect(cmbTemplateName, qOverload<int>(&QComboBox::activated), this, [this](int i) { cmbTemplateNameChange(i); });
    cfPlacedLabel(base, nullptr, QStringLiteral("枠設定"), QRect(4, 28, 86, 22));
    cmbWakudata = cfPlaced<QComboBox>(base, "cmbWakudata", QRect(92, 28, 200, 22));
    connect(cmbWakudata, qOverload<int>(&QComboBox::activated), this, [this] { pSetReadersInterSample(); });
    cfPlacedLabel(base, nullptr, QStringLiteral("タイトル（１６文字）"), QRect(4, 54, 86, 22))->setWordWrap(true);
    edtTitle = cfPlaced<QLineEdit>(base, "edtTitle", QRect(92, 54, 200, 22));
    edtTitle->setMaxLength(15);
    // Unlike activated, textChanged fires for setText as well, so loading a template refreshes the
    // sample several times on the way.
    connect(edtTitle, &QLineEdit::textChanged, this, [this] { pSetReadersInterSample(); });
    cfPlacedLabel(base, nullptr, QStringLiteral("コメント"), QRect(4, 80, 86, 22));
    cmbComment = cfPlaced<QComboBox>(base, "cmbComment", QRect(92, 80, 80, 22));
    // The index equals the number of comment lines in use, and it is stored as the template's
    // comment kind.
    cmbComment->addItems(
        {QStringLiteral("なし"), QStringLiteral("１行"), QStringLiteral("２行"), QStringLiteral("３行")});
    connect(cmbComment, qOverload<int>(&QComboBox::activated), this, [this] { cmbCommentChange(); });
    for (int k = 0; k < 3; ++k) {
        lblCommentTtl[k] =
            cfPlacedLabel(base, nullptr, QStringLiteral("コメント%1").arg(k + 1), QRect(4, 104 + 24 * k, 86, 22));
        lblCommentTtl[k]->setObjectName(QStringLiteral("lblCommentTtl%1").arg(k + 1));
        edtComment[k] =
            cfPlaced<QLineEdit>(base, QStringLiteral("edtComment%1").arg(k + 1), QRect(92, 104 + 24 * k, 340, 22));
        edtComment[k]->setMaxLength(30);
        connect(edtComment[k], &QLineEdit::textChanged, this, [this] { pSetReadersInterSample(); });
    }
    auto* save = cfPlacedButton(base, "btnSave", QStringLiteral("このデータを登録"), QRect(300, 2, 136, 24));
    connect(save, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    auto* del = cfPlacedButton(base, "btnDelete", QStringLiteral("このデータを削除"), QRect(300, 28, 136, 24));
    connect(del, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    auto* classes = cfPlacedButton(base, "btnClassSet", QStringLiteral("分類設定"), QRect(300, 54, 136, 24));
    connect(classes, &QPushButton::clicked, this, [this] { btnClassSetClick(); });

    // The sample: the frame with the title over it, a pupil, a period, the class rows, the comments.
    auto* sample = cfPlaced<QWidget>(base, "pnlReadersInterSample", QRect(2, 180, 436, 234));
    // A plain QWidget does not paint its palette background as a child unless this is set.
    sample->setAutoFillBackground(true);
    QPalette pal = sample->palette();
    pal.setColor(QPalette::Window, Qt::white);
    sample->setPalette(pal);
    QFont small = sample->font();
    small.setPixelSize(9);
    // The labels created inside the sample inherit this small font; the title gets its own larger
    // one below.
    sample->setFont(small);
    imgWakuData1 = cfPlaced<QLabel>(sample, "imgWakuData1", QRect(0, 0, 436, 44));
    imgWakuData1->setScaledContents(true);
    // Has the same rectangle as the frame picture and is created after it, so the text is drawn
    // over the picture.
    lblSampleTitle = cfPlacedLabel(sample, nullptr, QString(), QRect(0, 0, 436, 44));
    lblSampleTitle->setObjectName(QStringLiteral("lblSampleTitle"));
    lblSampleTitle->setAlignment(Qt::AlignCenter);
    QFont big = small;
    big.setPixelSize(18);
    big.setBold(true);
    lblSampleTitle->setFont(big);
    lblUser = cfPlacedLabel(sample, nullptr, QString(), QRect(4, 46, 428, 14));
    lblUser->setObjectName(QStringLiteral("lblUser"));
    lblKikan = cfPlacedLabel(sample, nullptr, QString(), QRect(4, 60, 428, 14));
    lblKikan->setObjectName(QStringLiteral("lblKikan"));
    const QString heads[] = {QStringLiteral("前年"), QStringLiteral("今年"), QStringLiteral("増加冊数")};
    for (int h = 0; h < 3; ++h) cfPlacedLabel(sample, nullptr, heads[h], QRect(130 + 40 * h, 76, 40, 12));
    const QString keys[] = {QStringLiteral("０"), QStringLiteral("１"), QStringLiteral("２"), QStringLiteral("３"),
                            QStringLiteral("４"), QStringLiteral("５"), QStringLiteral("６"), QStringLiteral("７"),
                            QStringLiteral("８"), QStringLiteral("９"), QStringLiteral("Ｅ"), QStringLiteral("その他")};
    // keys, suffix, lblClass and mClassNames share the index r, so a class row has to keep its
    // place in all four. Both arrays here have twelve entries, the most kAyumiRows may ask for.
    const char* const suffix[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "E", "Etc"};
    for (int r = 0; r < kAyumiRows; ++r) {
        cfPlacedLabel(sample, nullptr, keys[r], QRect(4, 88 + 11 * r, 30, 11));
        lblClass[r] = cfPlacedLabel(sample, nullptr, QString(), QRect(36, 88 + 11 * r, 92, 11));
        lblClass[r]->setObjectName(QStringLiteral("lblClass") + QLatin1String(suffix[r]));
    }
    // Placed right under the class rows; with twelve of them it starts at 88 + 132 = 220, inside
    // the sample's height of 234.
    cfPlacedLabel(sample, nullptr, QStringLiteral("合計"), QRect(4, 88 + 11 * kAyumiRows, 60, 11));
    for (int k = 0; k < 3; ++k) {
        lblComment[k] = cfPlacedLabel(sample, nullptr, QString(), QRect(260, 90 + 20 * k, 172, 18));
        lblComment[k]->setObjectName(QStringLiteral("lblComment%1").arg(k + 1));
    }
}

void TfPrReading::pBuildOutputs() {
    chkGradeClassAttendAdd = cfPlaced<QCheckBox>(this, "chkGradeClassAttendAdd",
                                                 QStringLiteral("印刷に「年組番」をつける"), QRect(12, 634, 220, 22));
    btnReadingPrint = cfPlacedButton(this, "btnReadingPrint", QStringLiteral("読書記録印刷"), QRect(240, 632, 170, 44));
    connect(btnReadingPrint, &QPushButton::clicked, this, [this] { btnReadingPrintClick(); });
    btnReadingFileOut =
        cfPlacedButton(this, "btnReadingFileOut", QStringLiteral("読書記録ファイル出力"), QRect(418, 632, 170, 44));
    connect(btnReadingFileOut, &QPushButton::clicked, this, [this] { btnReadingFileOutClick(); });
    btnReadKeikou = cfPlacedButton(this, "btnReadKeikou", QStringLiteral("読書のあゆみ印刷"), QRect(596, 632, 170, 44));
    connect(btnReadKeikou, &QPushButton::clicked, this, [this] { btnReadKeikouClick(); });
    cfPlacedLabel(this, nullptr, QStringLiteral("リストが表示された状態で[読書記録印刷]を押すと印刷されます。"),
                  QRect(12, 684, 600, 18));
    cfPlacedLabel(this, nullptr, QStringLiteral("[読書記録ファイル出力]を押すと読書記録をファイル出力します。"),
                  QRect(12, 704, 600, 18));
}

void TfPrReading::FormCreate() {
    TfReportFrame::FormCreate();
    mblnPrivChk = cfPrivChk();
    // A library that keeps loan histories out of sight (level 4 or 5) shows no pupil's titles;
    // the counts of the list and the progress sheet stay.
    mintPrivLevel = cfGetM_Library_Yobi(true).value(QStringLiteral("smallint_3")).toInt();
    // With the permission, levels up to 3 show the title outputs. The two buttons' hidden state
    // then serves as the rule in their click handlers.
    const bool titles = mblnPrivChk && mintPrivLevel < 4;
    btnReadingPrint->setVisible(titles);
    btnReadingFileOut->setVisible(titles);
    // The progress sheet depends on the permission alone, so it can be offered where the two title
    // outputs are not.
    btnReadKeikou->setVisible(mblnPrivChk);
    const QString today = cfDateStr(QDate::currentDate());
    edtRentalDateFrom->setText(today);
    edtRentalDateTo->setText(today);
    edtCountS->setText(QStringLiteral("1"));
    rbtSortOdr[0]->setChecked(true);
    lblWakudata->clear();
    lblWakudata2->clear();
    // Comes before the templates are loaded, because that step ends by drawing the sample from the
    // frame chosen here, which is none.
    pSetWakudataList();
    pGetReadersInter(false, QString());
    // The special class records have to be loaded before the filter is set up from marySpClassRec.
    pGetSpClass();
    cpSetupGroupFilter(mGroup, marySpClassRec);
    cboIchijiRental->setCurrentIndex(0);
    // When the choice is hidden, fCurrentCond uses 0 whatever the index says.
    cboIchijiRental->setVisible(cfIchijiOptionShown());
    // List state and tab number are set before pSetButtons, which reads both.
    mblnListOpen = false;
    intActiveTab = 1;
    cpSetTabPanel(this, 1, 1);
    pSetButtons();
}

void TfPrReading::pTabChanged(int tab) {
    chkGradeClassAttendAdd->setEnabled(tab == 1);
    lblPdfNote->setVisible(tab == 1);
    // Has the last word on the check box enabled above, because it also asks for an open list.
    pSetButtons();
}

TReadingCond TfPrReading::fCurrentCond() const {
    TReadingCond c;
    c.dateFrom = edtRentalDateFrom->text();
    c.dateTo = edtRentalDateTo->text();
    c.userIdFrom = edtUserIdFrom->text();
    c.userIdTo = edtUserIdTo->text();
    const TGroupChoice g = cfGroupChoice(mGroup);
    c.spClassMode = g.spClassMode;
    c.gradeId = g.gradeId;
    c.classId = g.classId;
    c.spClassId = g.spClassId;
    // A hidden option stays at leaving temporary loans out.
    c.ichijiRental = cboIchijiRental->isHidden() ? 0 : cboIchijiRental->currentIndex();
    c.privChk = mblnPrivChk;
    // The limits are independent: either count may be -1 for an empty field while the other holds
    // a number.
    c.countFrom = countOf(edtCountS);
    c.countTo = countOf(edtCountE);
    // The loop index is the sort code. If no button were checked, sortOdr would keep its initial
    // value.
    for (int i = 0; i < 4; ++i)
        if (rbtSortOdr[i]->isChecked()) c.sortOdr = i;
    return c;
}

void TfPrReading::btnSearchClick() {
    // Both dates are required. The first empty one gets the message and the focus, and the search
    // stops there.
    for (QLineEdit* e : {edtRentalDateFrom, edtRentalDateTo}) {
        if (cfDateFieldText(e).isEmpty()) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
            e->setFocus();
            return;
        }
    }
    // Has to pass before the texts are compared below: in the fixed-width form yyyy/MM/dd, text
    // order is date order, as in "2024/04/30" < "2024/05/01".
    if (!fInputCheckDate(edtRentalDateFrom) || !fInputCheckDate(edtRentalDateTo)) return;
    // A period that ends before it starts would only list nobody: it is refused.
    if (edtRentalDateFrom->text() > edtRentalDateTo->text()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00154"), mtInformation, mbOK, QString());
        edtRentalDateFrom->setFocus();
        return;
    }
    // The extraction runs as a callback, so fExtracting encloses both the fill and the reading
    // back.
    fExtracting([this] { pGetReadingUserData(); });
}

void TfPrReading::pGetReadingUserData() {
    const TReadingCond c = fCurrentCond();
    // The old list is dropped and the buttons are switched off before the fill starts, so an
    // exception there leaves an empty, closed list and not rows of an earlier search.
    mRows.clear();
    mblnListOpen = false;
    dbgReadingUser->setRowCount(0);
    pSetButtons();
    cpFillReadingUser(c, cfGetClientKey());
    // Kept only once the fill has come through, and before pOpenList, which reads the list back
    // with it.
    mReadingCond = c;
    pOpenList();
}

// Reads the filled list into mRows and shows it. It deals with its own errors: the list is closed,
// the message shown and false returned, so callers see no exception from the reading.
bool TfPrReading::pOpenList() {
    try {
        mRows = cfReadReadingUsers(mReadingCond, cfGetClientKey());
    } catch (const std::exception& e) {
        mRows.clear();
        dbgReadingUser->setRowCount(0);
        mblnListOpen = false;
        // Switched off before the message appears, so no output can be started on a list that was
        // not read.
        pSetButtons();
        pShowError(e);
        return false;
    }
    mblnListOpen = true;
    dbgReadingUser->setRowCount(int(mRows.size()));
    for (int i = 0; i < mRows.size(); ++i) {
        const TReadingUserRow& r = mRows[i];
        // Attendance numbers go through toInt, which drops leading zeros, so "05" shows as "5番".
        // The count is written with English digit grouping, as in "1,234".
        const QString cells[] = {r.grade_name,
                                 r.class_name + QStringLiteral("組"),
                                 QString::number(r.attend_no.toInt()) + QStringLiteral("番"),
                                 r.user_name,
                                 r.user_id,
                                 QLocale(QLocale::English).toString(r.rental_cnt)};
        for (int c = 0; c < 6; ++c) {
            auto* it = new QTableWidgetItem(cells[c]);
            if (c == 5 || c == 2) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes it when the row goes.
            dbgReadingUser->setItem(i, c, it);
        }
    }
    pSetButtons();
    return true;
}

void TfPrReading::pSetButtons() {
    // An open list may still have no rows, and then nothing can be printed.
    const bool rows = mblnListOpen && !mRows.isEmpty();
    // Any tab number other than 2 counts as the first tab.
    const bool tab1 = intActiveTab != 2;
    // Asks for an open list but not for rows, unlike the buttons below.
    chkGradeClassAttendAdd->setEnabled(mblnListOpen && tab1);
    btnReadingPrint->setEnabled(rows && tab1);
    btnReadingFileOut->setEnabled(rows && tab1);
    btnReadKeikou->setEnabled(rows && !tab1);
}

// Extracts again with the conditions of the last search, so a print shows current loans for the
// list that was asked for, even if the fields have been edited since.
bool TfPrReading::fRebuild() {
    return fExtracting([this] {
        cpFillReadingUser(mReadingCond, cfGetClientKey());
        // Its result is not passed on. When the reading fails, mRows is empty and the buttons are
        // off, which is why the print handlers test both after calling fRebuild.
        pOpenList();
    });
}

bool TfPrReading::pSetReadingFrame(const QString& headerName) {
    // A refused name changes nothing: labels and pictures stay those of the earlier frame.
    if (!bareHeaderName(headerName)) return false;
    // "a_h.gif" loses its six-character ending and becomes "a_f.gif". The footer ending is written
    // in lower case even if the header's was not.
    const QString footerName = headerName.left(headerName.size() - kHeaderEnd.size()) + kFooterEnd;
    lblWakudata->setText(headerName);
    lblWakudata2->setText(footerName);
    // A picture that cannot be read prints as nothing.
    mHeader = QImage(cfGetImagePath(1) + headerName);
    mFooter = QImage(cfGetImagePath(1) + footerName);
    // An unreadable file gives a null image, and this then empties the label, so the sample agrees
    // with what will be printed.
    imgReadingHeader->setPixmap(QPixmap::fromImage(mHeader));
    imgReadingFooter->setPixmap(QPixmap::fromImage(mFooter));
    return true;
}

void TfPrReading::btnSelectImageClick() {
    TfSelectImage dlg(this);
    dlg.pstrSetTitleName = QStringLiteral("読書記録枠選択");
    dlg.pstrSetPath = cfGetImagePath(1);
    // Filtering on the header ending shows each pair once; the footer is derived from the name
    // that is picked.
    dlg.pstrSetFilterExt = kHeaderEnd;
    dlg.pintSetThumW = 392;
    dlg.pintSetThumH = 46;
    dlg.pintSetImgYokoN = 2;
    cpPopupParent(&dlg, this);
    dlg.exec();
    // An empty name means nothing was picked, and the current frame stays.
    if (!dlg.pstrGetFileName.isEmpty()) pSetReadingFrame(dlg.pstrGetFileName);
}

void TfPrReading::btnReadingPrintClick() {
    // Repeats the rule FormCreate expressed by hiding the button, so no titles are printed however
    // this handler is reached.
    if (btnReadingPrint->isHidden()) return;
    if (!fCheckTemplate(QString::fromUtf8(kReadingTemplate))) return;
    // Comes after the template check, so a missing template is reported without a new extraction.
    if (!fRebuild()) return;
    btnReadKeikou->setEnabled(false);
    // The rebuild can end with fewer rows than were listed, or with none, so the state is checked
    // again here.
    if (!btnReadingPrint->isEnabled() || mRows.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    TReadingPrintOpt opt;
    opt.header = mHeader;
    opt.footer = mFooter;
    opt.accnOut = chkAccnOutAdd->isChecked();
    opt.nenKumiBan = chkGradeClassAttendAdd->isChecked();
    // isHidden tells whether the combo itself was hidden; isVisible would also be false whenever a
    // parent is not shown.
    opt.showIchiji = !cboIchijiRental->isHidden();
    // The fill walks this copy, so it does not depend on mRows staying unchanged while the report
    // runs.
    const TReadingUserRows users = mRows;
    pRunPrint(QString::fromUtf8(kReadingTemplate), QStringLiteral("貸出記録"),
              [&](int id, const std::function<bool(int)>& step) {
                  // Filled in by cpFillReadingRecord; a count of 0 after a run that was not
                  // cancelled is reported as an empty result.
                  int pages = 0;
                  if (!cpFillReadingRecord(id, users, mReadingCond, opt, pages, step)) return TReportEnd::Cancelled;
                  // Every listed pupil's loans lost their title records: nothing to show.
                  return pages == 0 ? TReportEnd::Empty : TReportEnd::Done;
              });
}

// Shared by both printouts: it sets up the report around the caller's fill function and turns an
// exception into an error message. The template and the saved copy have the same file name in
// different folders.
void TfPrReading::pRunPrint(const QString& file, const QString& caption,
                            const std::function<TReportEnd(int, const std::function<bool(int)>&)>& fill) {
    TReadingReport r;
    r.templatePath = cfGetXlsPath() + file;
    r.caption = caption;
    r.saveName = cfGetUserDataPath() + file;
    r.hideSaveButton = true;
    try {
        // The callback type is spelled out because this one returns TReportEnd, while a plain bool
        // is returned by the callback in PrCalcNdc.cpp. The inner function adapts the progress
        // call: callers give just a running number, and 0 is passed for the total.
        cpRunReadingReport(this, mpID, r,
                           std::function<TReportEnd(int, const TStatStep&)>([&fill](int id, const TStatStep& step) {
                               return fill(id, [&step](int n) { return step(n, 0); });
                           }));
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

void TfPrReading::btnReadingFileOutClick() {
    if (btnReadingFileOut->isHidden()) return;
    TfPrReading_FileOutput dlg(this);
    dlg.pblnPrivChk = mblnPrivChk;
    // The export gets the conditions of the last search, not what the fields hold now.
    dlg.pCond = mReadingCond;
    // -1 tells the dialog that the option is not offered, which differs from 0, the choice to
    // leave temporary loans out.
    dlg.pintIchijiRental = cboIchijiRental->isHidden() ? -1 : mReadingCond.ichijiRental;
    cpPopupParent(&dlg, this);
    dlg.exec();
}

// ---- reading-progress templates and sheets ----

void TfPrReading::pSetWakudataList() {
    cmbWakudata->clear();
    cmbWakudata->addItems(cfAyumiFrameList(cfGetImagePath(2)));
    // Filling an empty combo selects its first item, so the choice is taken back.
    // btnReadKeikouClick refuses to print until a frame is picked.
    cmbWakudata->setCurrentIndex(-1);
}

// Reloads the templates in one of two ways. With select, the input fields stay and the named
// template becomes current, as after saving. Without it, title, comments and class names go back
// to their starting values, while the chosen frame is left as it is.
void TfPrReading::pGetReadersInter(bool select, const QString& name) {
    maryReadersInterRec = cfGetReadersInter();
    // Read before clear, which empties the edit text as well.
    const QString typed = cmbTemplateName->currentText();
    cmbTemplateName->clear();
    for (const TReadersInterRec& r : maryReadersInterRec) cmbTemplateName->addItem(r.strTemplateName);
    if (select) {
        cmbTemplateName->setCurrentIndex(cmbTemplateName->findText(name, Qt::MatchExactly));
        // If the name is not among the reloaded templates, the text that stood in the field is put
        // back.
        if (cmbTemplateName->currentIndex() < 0) cmbTemplateName->setEditText(typed);
        return;
    }
    cmbTemplateName->setCurrentIndex(-1);
    cmbTemplateName->setEditText(QString());
    edtTitle->clear();
    cmbComment->setCurrentIndex(0);
    for (QLineEdit* e : edtComment) e->clear();
    mClassNames = cfAyumiDefaultClassNames();
    // Comes last, because it sets the comment fields by the new index and draws the sample from
    // the new class names.
    cmbCommentChange();
}

void TfPrReading::cmbTemplateNameChange(int index) {
    // The combo index is used directly as the record index, so a value outside the loaded records
    // is ignored.
    if (index < 0 || index >= maryReadersInterRec.size()) return;
    const TReadersInterRec& r = maryReadersInterRec[index];
    // A frame no longer in the set, or a stored name that is not a frame's, shows no frame.
    cmbWakudata->setCurrentIndex(
        cfAyumiFrameNameOk(r.strWakuData) ? cmbWakudata->findText(r.strWakuData, Qt::MatchExactly) : -1);
    edtTitle->setText(r.strTitle);
    // A stored kind outside the four choices is pulled to the nearest one, 7 to 3 and -1 to 0.
    cmbComment->setCurrentIndex(qBound(0, r.intCommentKind, 3));
    edtComment[0]->setText(r.strComment1);
    edtComment[1]->setText(r.strComment2);
    edtComment[2]->setText(r.strComment3);
    mClassNames = r.strClass;
    // setText above has already redrawn the sample from half-loaded values; this last call draws
    // it with the frame, comment count and class names all in place.
    cmbCommentChange();
}

TReadersInterRec TfPrReading::fShownTemplate() const {
    TReadersInterRec r;
    r.strTemplateName = cmbTemplateName->currentText();
    r.strWakuData = cmbWakudata->currentText();
    r.strTitle = edtTitle->text();
    // With no choice the index is -1, which counts as no comment lines. Texts of lines that are
    // switched off are still read below, so lowering the count does not lose them.
    r.intCommentKind = qMax(0, cmbComment->currentIndex());
    r.strComment1 = edtComment[0]->text();
    r.strComment2 = edtComment[1]->text();
    r.strComment3 = edtComment[2]->text();
    r.strClass = mClassNames;
    return r;
}

void TfPrReading::btnSaveClick() {
    const TReadersInterRec r = fShownTemplate();
    try {
        // The list is reloaded after the save so that a new name appears in it and is selected. If
        // either call throws, the fields keep what was entered.
        cpSaveReadersInter(r);
        pGetReadersInter(true, r.strTemplateName);
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

void TfPrReading::btnDeleteClick() {
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtInformation, mbYes | mbNo,
                 QStringLiteral("No")) != mrYes)
        return;
    try {
        cpDeleteReadersInter(cmbTemplateName->currentText());
        // Reloading without a selection also blanks the fields, so the deleted template's texts do
        // not remain on the screen.
        pGetReadersInter(false, QString());
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

void TfPrReading::cmbCommentChange() {
    const int kind = qMax(0, cmbComment->currentIndex());
    for (int k = 0; k < 3; ++k) {
        const bool on = k < kind;
        lblCommentTtl[k]->setEnabled(on);
        edtComment[k]->setEnabled(on);
    }
    pSetReadersInterSample();
}

void TfPrReading::btnClassSetClick() {
    TfSetNdcName dlg(this);
    dlg.pstrClass = mClassNames;
    cpPopupParent(&dlg, this);
    dlg.exec();
    // Without confirmation in the dialog the class names stay as they were; the dialog works
    // through its own pstrClass and pstrRetClass.
    if (!dlg.pblnExec) return;
    mClassNames = dlg.pstrRetClass;
    pSetReadersInterSample();
}

// Draws the sample from the fields and, with it, loads the picture the printout uses. A change of
// frame therefore has to come through here before printing, or the old picture would be printed.
void TfPrReading::pSetReadersInterSample() {
    const QString frame = cmbWakudata->currentText();
    // An empty or unsuitable name gives a null image, which clears the picture in the sample.
    mAyumiFrame = cfAyumiFrameNameOk(frame) ? QImage(cfGetImagePath(2) + frame) : QImage();
    imgWakuData1->setPixmap(QPixmap::fromImage(mAyumiFrame));
    lblSampleTitle->setText(edtTitle->text());
    const QString year = QString::number(QDate::currentDate().year());
    // Sample texts are in hiragana when no frame is chosen or the frame is not a higher-grade one.
    // Printing asks cfAyumiHigher the same question, so sample and sheet agree.
    if (frame.isEmpty() || !cfAyumiHigher(frame)) {
        lblUser->setText(QStringLiteral("2ねん 3くみ 14ばん　苗字　名前（みょうじ　なまえ）"));
        lblKikan->setText(QStringLiteral("きかん：") + year + QStringLiteral("ねん 4がつ 1にち　～　7がつ 20にち"));
    } else {
        lblUser->setText(QStringLiteral("6年 3組 14番　苗字　名前（みょうじ　なまえ）"));
        lblKikan->setText(QStringLiteral("期間：") + year + QStringLiteral("年 4月 1日　～　7月 20日"));
    }
    for (int r = 0; r < kAyumiRows; ++r) lblClass[r]->setText(mClassNames[size_t(r)]);
    const int kind = qMax(0, cmbComment->currentIndex());
    // Lines beyond the chosen count are blanked in the sample while their text stays in the edit
    // fields.
    for (int k = 0; k < 3; ++k) lblComment[k]->setText(k < kind ? edtComment[k]->text() : QString());
}

void TfPrReading::btnReadKeikouClick() {
    // The period tested is that of the listed search, because that is the one printed; the date
    // fields may have been edited since.
    const QDate from = QDate::fromString(mReadingCond.dateFrom, QStringLiteral("yyyy/MM/dd"));
    const QDate to = QDate::fromString(mReadingCond.dateTo, QStringLiteral("yyyy/MM/dd"));
    if (!cfAyumiPeriodOk(from, to)) {
        cfMsgBox2(this, QStringLiteral("日付の期間は1年以内で指定してください。"), QStringLiteral("E"),
                  QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"));
        return;
    }
    // The checks that need no extraction come first, so a missing frame or template is reported at
    // once.
    if (cmbWakudata->currentIndex() < 0) {
        cfMsgBox2(this, QStringLiteral("枠を指定してください。"), QStringLiteral("E"), QStringLiteral("00001"), mtError,
                  mbOK, QStringLiteral("OK"));
        return;
    }
    const int perSheet = cfSheetMaxPage();
    const QString file = QStringLiteral("読書のあゆみ.xls");
    if (!fCheckTemplate(file)) return;
    if (!fRebuild()) return;
    // Tested again because the rebuild may have failed or found nobody.
    if (!btnReadKeikou->isEnabled() || mRows.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    // Taken from the fields, so a template can be printed as it stands on the screen without being
    // saved first.
    const TReadersInterRec shown = fShownTemplate();
    TAyumiPrintOpt opt;
    // The picture comes from the last sample refresh and is not loaded again here.
    opt.frame = mAyumiFrame;
    opt.higher = cfAyumiHigher(shown.strWakuData);
    opt.title = shown.strTitle;
    opt.commentKind = shown.intCommentKind;
    opt.comment[0] = shown.strComment1;
    opt.comment[1] = shown.strComment2;
    opt.comment[2] = shown.strComment3;
    opt.classNames = shown.strClass;
    opt.perSheet = perSheet;
    const TReadingUserRows users = mRows;
    // Ends as done or cancelled; unlike the reading record, it does not report an empty result.
    pRunPrint(file, QStringLiteral("読書傾向"), [&](int id, const std::function<bool(int)>& step) {
        return cpFillAyumi(id, users, mReadingCond, opt, step) ? TReportEnd::Done : TReportEnd::Cancelled;
    });
}

}  // namespace bokla
