/*
 * Runs the yearly promotion of users as a five-step wizard: one form with a stack of pages and a
 * strip at the top that marks the current step. The step is held in pintProcess (-1 or 0 start, 1
 * placing users, 2 checking leavers, 3 new first-years, 4 finished) and the method of step 1 in
 * pintInputType. The Next and Back handlers check whether the step may be left, change pintProcess
 * and then call pDispProcess, which shows the page and reloads its data where needed. The first
 * activation loads the saved step, and closing saves it again unless the promotion was completed,
 * so the work can be spread over several visits. The reading and writing of records is left to
 * free functions and to the page classes, mostly run through cfUserStep so that a failure keeps
 * the wizard on its step.
 */
#include "users/Sinkyu.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Query.h"
#include "foundation/FuncBook.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Help.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "shell/Navigation.h"
#include "shell/StartUpFunc.h"
#include "users/FuncExcel.h"
#include "users/SinkyuBarIn.h"
#include "users/SinkyuData.h"
#include "users/SinkyuDialogs.h"
#include "users/SinkyuFileIn.h"
#include "users/SinkyuKakunin.h"
#include "users/SinkyuNewStd.h"
#include "users/UserData.h"
#include "users/UserReplUpData.h"

namespace bokla {

namespace {

// The index is the step as pDispProcess marks it: 0 is the start page, 4 the finished page. There
// are six pages for these five captions, because step 1 has one page for the roster file and one
// for the barcode.
const char16_t* const kSinkyuSteps[5] = {u"進級開始", u"進級処理", u"進級の確認", u"新1年生登録", u"進級完了"};

// Guide texts with their key words in bold blue.
QString sinkyuGuideText(QString text) {
    // Only these words are marked, and only when they fill the brackets exactly. "[次へ]" gets a
    // bold 次へ with its brackets kept, while "「進級処理」" stays plain because 進級処理 alone is not in the
    // list.
    for (const char* w : {"次へ", "前へ", "完了", "今すぐバックアップ", "進級処理の方法"}) {
        const QString word = QString::fromUtf8(w);
        text.replace(QLatin1Char('[') + word + QLatin1Char(']'),
                     QStringLiteral("[<b style='color: blue;'>") + word + QStringLiteral("</b>]"));
        text.replace(QStringLiteral("「") + word + QStringLiteral("」"),
                     QStringLiteral("「<b style='color: blue;'>") + word + QStringLiteral("</b>」"));
    }
    return text;
}

// The format is set outright so the bold tags are always rendered instead of depending on the
// label's own guess. A "<" or "&" in the text would therefore be read as markup.
QLabel* sinkyuGuide(QWidget* parent, const QString& text) {
    QLabel* l = cfWrappedLabel(parent, nullptr, sinkyuGuideText(text));
    l->setTextFormat(Qt::RichText);
    return l;
}

}  // namespace

// Builds every page up front. mStack must exist before the build methods run, since each of them
// adds its own page to it. Pages are later chosen by widget and not by index, so their order in
// the stack carries no meaning.
TfSinkyu::TfSinkyu(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSinkyu"));
    setWindowTitle(QStringLiteral("進級処理"));
    resize(1024, 768);
    // A plain heap object without a Qt parent, so the destructor has to delete it; the widgets go
    // with the form.
    mLeavers = new QVector<TLeaver>;
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);

    auto* pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(56);
    pnlTop->setStyleSheet(QStringLiteral("#pnlTop { background: rgb(68,119,156); }"));
    auto* tl = new QHBoxLayout(pnlTop);
    lblTitle = new QLabel(QStringLiteral("進級処理"), pnlTop);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 22px;"));
    tl->addWidget(lblTitle, 1);
    HelpImg = cfPictureButton(pnlTop, "HelpImg", QStringLiteral("i8_help.gif"));
    HelpImg->setFixedSize(80, 44);
    // While step 3 waits for its confirmation number, Help, Back, Next and Previous all just put
    // the focus back into that field, so the question cannot be walked away from.
    connect(HelpImg, &QPushButton::clicked, this, [this] {
        if (confirmationPending())
            pnlSinkyu4->focusOverwrite();
        else
            cpShowHelp(this);
    });
    BackImage = cfPictureButton(pnlTop, "BackImage", QStringLiteral("i8_modoru.gif"));
    BackImage->setFixedSize(80, 44);
    connect(BackImage, &QPushButton::clicked, this, [this] { imgBackClick(); });
    tl->addWidget(HelpImg);
    tl->addWidget(BackImage);
    lay->addWidget(pnlTop);

    auto* pnlProcess = new QWidget(this);
    pnlProcess->setObjectName(QStringLiteral("pnlProcess"));
    auto* pl = new QHBoxLayout(pnlProcess);
    for (int i = 0; i < 5; ++i) {
        auto* cell = new QWidget(pnlProcess);
        auto* cl = new QVBoxLayout(cell);
        cl->setContentsMargins(0, 0, 0, 0);
        // All five arrows are created here, and pDispProcess then leaves only the one above the
        // current step visible.
        imgProcess[i] = new QLabel(QStringLiteral("▼"), cell);
        imgProcess[i]->setObjectName(QStringLiteral("imgProcess%1").arg(i + 1));
        imgProcess[i]->setAlignment(Qt::AlignCenter);
        lblProcessB[i] = new QLabel(QString::fromUtf16(kSinkyuSteps[i]), cell);
        lblProcessB[i]->setObjectName(QStringLiteral("lblProcess%1B").arg(i + 1));
        lblProcessB[i]->hide();  // the grey shadow is the caption's border here
        lblProcess[i] = new QLabel(QString::fromUtf16(kSinkyuSteps[i]), cell);
        lblProcess[i]->setObjectName(QStringLiteral("lblProcess%1").arg(i + 1));
        lblProcess[i]->setAlignment(Qt::AlignCenter);
        lblProcess[i]->setFixedHeight(32);
        cl->addWidget(imgProcess[i]);
        cl->addWidget(lblProcess[i]);
        pl->addWidget(cell);
    }
    lay->addWidget(pnlProcess);

    mStack = new QStackedWidget(this);
    lay->addWidget(mStack, 1);
    buildStartPage();
    pnlSinkyu2_1 = new TSinkyuFileInPage(this);
    pnlSinkyu2_2 = new TSinkyuBarInPage(this);
    mStack->addWidget(pnlSinkyu2_1);
    mStack->addWidget(pnlSinkyu2_2);
    // The Previous button goes in first because addPrevButton also adds the stretch that pushes
    // the Next buttons to the right edge.
    addPrevButton(pnlSinkyu2_1->navRow, pnlSinkyu2_1, "PrevImage2_1");
    // Next exists twice in the row: the live button and a disabled twin whose name ends in B.
    // pSetNextBlocked shows one of them at a time.
    NextImage2_1 = navButton(pnlSinkyu2_1, pnlSinkyu2_1->navRow, "NextImage2_1", QStringLiteral("i8_tugihe.gif"));
    NextImage2_1B = navButton(pnlSinkyu2_1, pnlSinkyu2_1->navRow, "NextImage2_1B", QStringLiteral("i8_tugihe.gif"));
    addPrevButton(pnlSinkyu2_2->navRow, pnlSinkyu2_2, "PrevImage2_2");
    NextImage2_2 = navButton(pnlSinkyu2_2, pnlSinkyu2_2->navRow, "NextImage2_2", QStringLiteral("i8_tugihe.gif"));
    NextImage2_2B = navButton(pnlSinkyu2_2, pnlSinkyu2_2->navRow, "NextImage2_2B", QStringLiteral("i8_tugihe.gif"));
    // The pages know nothing of the form's buttons and report through this callback whether Next
    // is blocked. It is set here, before FormActivate initializes the pages, so a block raised
    // while they load already reaches the buttons.
    pnlSinkyu2_1->onBlockNext = [this](bool b) { pSetNextBlocked(NextImage2_1, NextImage2_1B, b); };
    pnlSinkyu2_2->onBlockNext = [this](bool b) { pSetNextBlocked(NextImage2_2, NextImage2_2B, b); };
    pSetNextBlocked(NextImage2_1, NextImage2_1B, false);
    pSetNextBlocked(NextImage2_2, NextImage2_2B, false);
    buildCheckPage();
    pnlSinkyu4 = new TSinkyuNewStdPage(this);
    mStack->addWidget(pnlSinkyu4);
    addPrevButton(pnlSinkyu4->navRow, pnlSinkyu4, "PrevImage4");
    navButton(pnlSinkyu4, pnlSinkyu4->navRow, "NextImage4", QStringLiteral("i8_tugihe.gif"));
    buildDonePage();
}

TfSinkyu::~TfSinkyu() { delete mLeavers; }

// The object name decides what the button does, so renaming a button can disconnect it. The test
// for a final B has to come first: "NextImage2_1B" also begins with "NextImage" and would
// otherwise be wired to NextImageClick like its live twin.
TPictureButton* TfSinkyu::navButton(QWidget* page, QLayout* row, const char* name, const QString& file) {
    auto* b = cfPictureButton(page, name, file);
    b->setFixedSize(100, 44);
    row->addWidget(b);
    const QString n = QLatin1String(name);
    if (n.endsWith(QLatin1Char('B'))) {
        b->setEnabled(false);  // the grey twin of a blocked next
        b->hide();
    } else if (n.startsWith(QLatin1String("NextImage"))) {
        connect(b, &QPushButton::clicked, this, [this] { NextImageClick(); });
    } else if (n.startsWith(QLatin1String("PrevImage"))) {
        connect(b, &QPushButton::clicked, this, [this] { PrevImageClick(); });
    } else if (n == QLatin1String("EndImage")) {
        connect(b, &QPushButton::clicked, this, [this] { EndImageClick(); });
    }
    return b;
}

// Call this before adding the page's other navigation buttons: what is added after the stretch
// ends up on the right.
void TfSinkyu::addPrevButton(QHBoxLayout* row, QWidget* page, const char* name) {
    navButton(page, row, name, QStringLiteral("i8_maehe.gif"));
    static_cast<QHBoxLayout*>(row)->addStretch(1);
}

// Exactly one of the pair is visible after the call, so a button stands in the row whether or not
// the step may be left.
void TfSinkyu::pSetNextBlocked(TPictureButton* live, TPictureButton* grey, bool blocked) {
    live->setVisible(!blocked);
    grey->setVisible(blocked);
}

void TfSinkyu::buildStartPage() {
    pnlSinkyu1 = new QWidget(this);
    pnlSinkyu1->setObjectName(QStringLiteral("pnlSinkyu1"));
    auto* lay = new QVBoxLayout(pnlSinkyu1);
    pnlInfo = new QWidget(pnlSinkyu1);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    auto* il = new QVBoxLayout(pnlInfo);
    il->addWidget(
        cfWrappedLabel(pnlInfo, nullptr, QStringLiteral("学校の運用にあわせて進級処理を行うことができます。")));
    il->addWidget(
        cfWrappedLabel(pnlInfo, nullptr,
                       QStringLiteral("・卒業生が借りたままの本は、進級処理を始める前にできるだけ返却してください。"
                                      "わからない場合は、貸出中一覧で確認できます。")));
    il->addWidget(cfWrappedLabel(
        pnlInfo, nullptr,
        QStringLiteral("・どうしても返却処理ができない本については、後ほどまとめて不明処理が可能です。")));
    il->addWidget(sinkyuGuide(
        pnlInfo, QStringLiteral(
                     "進級処理を開始する前に[今すぐバックアップ]ボタンを押して、必ずバックアップを取ってください。")));
    lay->addWidget(pnlInfo);
    auto* backup = new QGroupBox(QStringLiteral("バックアップ"), pnlSinkyu1);
    auto* bl = new QHBoxLayout(backup);
    auto* btBackup = new QPushButton(QStringLiteral("今すぐバックアップ"), backup);
    btBackup->setObjectName(QStringLiteral("btBackup"));
    btBackup->setAutoDefault(false);
    bl->addWidget(btBackup);
    bl->addWidget(new QLabel(QStringLiteral("バックアップ保存先"), backup));
    edtBackupDir = new QLineEdit(backup);
    // Read-only, so the folder changes only through the dialog of btSelectDirectoryClick or the
    // default that FormActivate fills in.
    edtBackupDir->setObjectName(QStringLiteral("edtBackupDir"));
    edtBackupDir->setReadOnly(true);
    bl->addWidget(edtBackupDir, 1);
    auto* btSelect = new QPushButton(QStringLiteral("参照"), backup);
    btSelect->setObjectName(QStringLiteral("btSelectDirectory"));
    btSelect->setAutoDefault(false);
    bl->addWidget(btSelect);
    lay->addWidget(backup);
    connect(btBackup, &QPushButton::clicked, this, [this] { btBackupClick(); });
    connect(btSelect, &QPushButton::clicked, this, [this] { btSelectDirectoryClick(); });

    lay->addWidget(cfWrappedLabel(pnlSinkyu1, nullptr, QStringLiteral("進級処理を開始します。")));
    lay->addWidget(sinkyuGuide(
        pnlSinkyu1,
        QStringLiteral(
            "以下の二つの方法から、学校の運用にあわせて「進級処理の方法」を選択し、[次へ]ボタンを押してください。")));
    auto* method = new QGroupBox(QStringLiteral("進級処理の方法を選択してください"), pnlSinkyu1);
    auto* ml = new QHBoxLayout(method);
    // The two radio buttons sit in different panels, where Qt's exclusion among siblings does not
    // reach, so the group is what makes them exclude each other.
    auto* group = new QButtonGroup(this);
    // Builds one method panel and stores the new widgets through the references into the form's
    // members. The event filter is put on the panel and on each of its labels, so that a click on
    // the explanation chooses the method as well as one on the radio button.
    auto panel = [&](QWidget*& pnl, QRadioButton*& radio, const char* pname, const char* rname, const QString& caption,
                     const QStringList& texts) {
        pnl = cfPlaced<QWidget>(method, pname);
        pnl->installEventFilter(this);
        auto* l = new QVBoxLayout(pnl);
        radio = cfPlacedRadio(pnl, rname, caption);
        group->addButton(radio);
        l->addWidget(radio);
        for (const QString& t : texts) {
            QLabel* lab = cfWrappedLabel(pnl, nullptr, t);
            lab->installEventFilter(this);
            l->addWidget(lab);
        }
        connect(radio, &QRadioButton::clicked, this, [this] { rbtInputTypeClick(); });
        ml->addWidget(pnl);
    };
    panel(pnlInputType_File, rbtInputType_File, "pnlInputType_File", "rbtInputType_File",
          QStringLiteral("名簿ファイル読込"),
          {QStringLiteral("通常はこちらをご利用ください。新1年生の登録は進級処理終了後に行います。"),
           QStringLiteral(
               "新年度クラス名簿のファイルが必要となります。（Excelなど表計算ソフトの操作が必要となります。）")});
    panel(
        pnlInputType_Barcode, rbtInputType_Barcode, "pnlInputType_Barcode", "rbtInputType_Barcode",
        QStringLiteral("バーコード読取"),
        {QStringLiteral(
             "児童・生徒数が少ない場合はこちらが便利です。また表計算ソフトの操作に不慣れな方もこちらをお勧めします。"),
         QStringLiteral("新クラスの出席番号順に利用者バーコードを読取らせて進級処理をすることができます。")});
    lay->addWidget(method);
    lay->addWidget(cfWrappedLabel(
        pnlSinkyu1, nullptr,
        QStringLiteral(
            "※クラス編成に変更がないクラスの持上り処理は、「バーコード読取」の画面から行うことができます。")));
    lay->addWidget(cfWrappedLabel(pnlSinkyu1, nullptr,
                                  QStringLiteral("※利用者を削除して登録しなおす場合は、ヘルプをご参照ください。")));
    lay->addStretch(1);
    lay->addWidget(sinkyuGuide(pnlSinkyu1, QStringLiteral("[次へ]ボタンを押すと、「進級処理」画面に進みます。")));
    auto* nav = new QHBoxLayout;
    nav->addStretch(1);
    lay->addLayout(nav);
    navButton(pnlSinkyu1, nav, "NextImage1", QStringLiteral("i8_tugihe.gif"));
    mStack->addWidget(pnlSinkyu1);
}

void TfSinkyu::buildCheckPage() {
    pnlSinkyu3 = new QWidget(this);
    pnlSinkyu3->setObjectName(QStringLiteral("pnlSinkyu3"));
    auto* lay = new QVBoxLayout(pnlSinkyu3);
    lay->addWidget(cfWrappedLabel(pnlSinkyu3, nullptr, QStringLiteral("以下は卒業生・転出生のリストです。")));
    lay->addWidget(cfWrappedLabel(pnlSinkyu3, nullptr,
                                  QStringLiteral("１．リストの中に誤って在校生が含まれていないか確認してください。")));
    lay->addWidget(sinkyuGuide(
        pnlSinkyu3,
        QStringLiteral("２．もし在校生が含まれている場合は、[前へ]ボタンを押して該当者の進級処理を行ってください。")));
    lay->addWidget(cfWrappedLabel(
        pnlSinkyu3, nullptr,
        QStringLiteral(
            "３．在校生が含まれていなければ[表示リスト全員を「卒業」「転出」処理する]ボタンを押してください。")));
    auto* heads = new QHBoxLayout;
    // Lines the two group captions up with the grid below: 40 + 50 + 90 skips the columns for
    // number, button and user number, and each caption is 170 wide, the sum of grade, class and
    // number (60 + 50 + 60). A change to the column widths has to be made here too.
    heads->addSpacing(40 + 50 + 90);
    for (const QString& h : {QStringLiteral("新学年"), QStringLiteral("旧学年")}) {
        auto* l = new QLabel(h, pnlSinkyu3);
        l->setFixedWidth(170);
        l->setAlignment(Qt::AlignCenter);
        heads->addWidget(l);
    }
    heads->addStretch(1);
    lay->addLayout(heads);
    dbgKakunin = new QTableWidget(0, 12, pnlSinkyu3);
    dbgKakunin->setObjectName(QStringLiteral("dbgKakunin"));
    dbgKakunin->setHorizontalHeaderLabels(
        {QStringLiteral("No"), QString(), QStringLiteral("利用者番号"), QStringLiteral("学年"),
         QStringLiteral("クラス"), QStringLiteral("番号"), QStringLiteral("学年"), QStringLiteral("クラス"),
         QStringLiteral("番号"), QStringLiteral("利用者名"), QStringLiteral("性別"), QStringLiteral("利用者区分")});
    // Columns 3 to 5 are the new grade, class and number, columns 6 to 8 the old ones.
    // dbgKakuninCellClick reacts to columns 1 and 2 by index, so moving a column means changing it
    // there as well.
    const int widths[12] = {40, 50, 90, 60, 50, 60, 60, 50, 60, 150, 40, 90};
    for (int c = 0; c < 12; ++c) dbgKakunin->setColumnWidth(c, widths[c]);
    dbgKakunin->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgKakunin->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgKakunin->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgKakunin->setItemDelegate(new TGridStripeDelegate(dbgKakunin));
    dbgKakunin->verticalHeader()->hide();
    connect(dbgKakunin, &QTableWidget::cellClicked, this, [this](int r, int c) { dbgKakuninCellClick(r, c); });
    lay->addWidget(dbgKakunin, 1);
    btKakuninExec = new QPushButton(QStringLiteral("表示リスト全員を「卒業」「転出」処理する"), pnlSinkyu3);
    btKakuninExec->setObjectName(QStringLiteral("btKakuninExec"));
    btKakuninExec->setAutoDefault(false);
    // Handles the whole list at once after a question that names the number of people; No is the
    // default answer. A single person is handled by clicking column 1 of the grid instead.
    connect(btKakuninExec, &QPushButton::clicked, this, [this] {
        if (mLeavers->isEmpty()) return;
        if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00134"), mtConfirmation, mbYesNo,
                     QStringLiteral("mbNo"), QString::number(mLeavers->size())) != mrYes)
            return;
        pKakuninExecute(true);
    });
    lay->addWidget(btKakuninExec, 0, Qt::AlignRight);
    lay->addWidget(sinkyuGuide(
        pnlSinkyu3,
        QStringLiteral(
            "[次へ]ボタンを押すと、「新１年生登録」画面に進みます。[前へ]ボタンを押すと、「進級処理」画面に戻ります。")));
    auto* nav = new QHBoxLayout;
    lay->addLayout(nav);
    addPrevButton(nav, pnlSinkyu3, "PrevImage3");
    // This pair is not set here: pKakuninOpenList switches it each time the page is shown.
    NextImage3 = navButton(pnlSinkyu3, nav, "NextImage3", QStringLiteral("i8_tugihe.gif"));
    NextImage3B = navButton(pnlSinkyu3, nav, "NextImage3B", QStringLiteral("i8_tugihe.gif"));
    mStack->addWidget(pnlSinkyu3);
}

void TfSinkyu::buildDonePage() {
    pnlSinkyu5 = new QWidget(this);
    pnlSinkyu5->setObjectName(QStringLiteral("pnlSinkyu5"));
    auto* lay = new QVBoxLayout(pnlSinkyu5);
    lay->addWidget(cfWrappedLabel(pnlSinkyu5, nullptr, QStringLiteral("お疲れ様でした。進級処理が終わりました！")));
    lay->addWidget(sinkyuGuide(pnlSinkyu5, QStringLiteral("・右下の[完了]ボタンを押すと、「進級処理」を完了します。")));
    lay->addWidget(cfWrappedLabel(
        pnlSinkyu5, nullptr,
        QStringLiteral("・利用者バーコードを印刷するには完了してから、[利用者バーコード印刷]をしてください。")));
    lay->addStretch(1);
    lay->addWidget(sinkyuGuide(
        pnlSinkyu5,
        QStringLiteral(
            "[前へ]ボタンを押すと、「新1年生登録」画面に戻ります。[完了]ボタンを押すと、「進級処理」を終了します。")));
    auto* nav = new QHBoxLayout;
    lay->addLayout(nav);
    addPrevButton(nav, pnlSinkyu5, "PrevImage5");
    // navButton wires this one to EndImageClick because of its name.
    navButton(pnlSinkyu5, nav, "EndImage", QStringLiteral("i8_kanryou.gif"));
    mStack->addWidget(pnlSinkyu5);
}

// Sets the values of a promotion not yet begun. The saved step and method replace them in
// FormActivate, not here.
void TfSinkyu::FormCreate() {
    TfBaseForm::FormCreate();
    pblnInitialize = false;
    pblnDispInit = true;
    pblnEnd = false;
    pintProcess = -1;
    pintInputType = 0;
    mintUserIdKeta = cfUserIdLength();
    mintClassKeta = cfGetCodeLen(QStringLiteral("m_class")).toInt();
    auto q = cfWorkQuery(QStringLiteral("select smallint_3 from m_library_yobi where id = :lib"));
    q->open();
    // A library without a row counts as level 0 instead of reading a field from an empty result.
    mintKakuninPrivLevel = q->eof() ? 0 : q->i32(QStringLiteral("smallint_3"));
    cpGetGradeRange(mstrKakuninStGradeId, mstrKakuninEdGradeId);
    pintExcel = cfGetExcelVersion();
}

void TfSinkyu::FormShow() {
    TfBaseForm::FormShow();
    // Only notes that the loading is still to be done; the first activation does it and clears the
    // flag.
    pblnInitialize = true;
}

void TfSinkyu::FormActivate() {
    TfBaseForm::FormActivate();
    // A window is activated again whenever a message box or dialog over it closes. Without this
    // test each of those would reload the saved step and throw away the progress made since.
    if (!pblnInitialize) return;
    pblnInitialize = false;
    pblnDispInit = true;
    // A blank panel covers the form while it sets itself up.
    auto* cover = new QWidget(this);
    cover->setAutoFillBackground(true);
    cover->setGeometry(rect());
    cover->show();
    cover->raise();
    // The destructor removes the cover and ends the initial display on every way out, also when
    // something below throws. It runs after pDispProcess, so pblnDispInit is still true during the
    // first drawing.
    struct Done {
        TfSinkyu* f;
        QWidget* cover;
        ~Done() {
            delete cover;
            f->pblnDispInit = false;
        }
    } done{this, cover};
    // The pages are initialized before the saved step is read, all as one unit. If any part fails,
    // the wizard begins at the start page instead of at a step whose page may be only half set up.
    const bool ok = cfUserStep(this, [this] {
        pnlSinkyu2_1->pInitialize(pintExcel);
        pnlSinkyu2_2->pInitialize();
        pnlSinkyu4->pInitialize();
        pLoadProcess(pintProcess, pintInputType);
    });
    if (!ok) pintProcess = -1;
    edtBackupDir->setText(QDir(cfGetUserDataPath()).filePath(QStringLiteral("PromotionBackup")));
    if (pintProcess == 3) {
        // Step 2's checks run again: leavers left meanwhile keep the wizard there.
        pintProcess = 2;
        // This has to come before NextImageClick: showing step 2 fills mLeavers, which the check
        // for leaving that step then tests. With leavers in the list the wizard stays at 2; with
        // none it goes on to the question about pre-registered first-years or straight to 3.
        pDispProcess();
        NextImageClick();
    } else {
        pDispProcess();
    }
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("進級処理"));
}

// The page is asked only while step 3 is showing, so a state left over in it cannot lock the
// buttons of another step.
bool TfSinkyu::confirmationPending() const { return pintProcess == 3 && pnlSinkyu4->confirmationPending(); }

// Brings the whole form in line with pintProcess. It does more than draw: the roster page, the
// leavers and the first-year page are refreshed each time they are shown, so coming back to a step
// shows what has changed meanwhile.
void TfSinkyu::pDispProcess() {
    // Painting is held back to avoid showing the change piece by piece. During the first display
    // the cover already hides the form, so there it is not needed.
    const bool freeze = !pblnDispInit;
    if (freeze) setUpdatesEnabled(false);
    // A saved -1 and 0 both mark the first step.
    const int s = qMax(0, pintProcess);
    for (int i = 0; i < 5; ++i) {
        imgProcess[i]->setVisible(i == s);
        lblProcess[i]->setStyleSheet(i == s ? QStringLiteral("color: white; background: rgb(68,119,156);")
                                            : QStringLiteral("color: rgb(59,59,59); background: rgb(220,250,244);"));
    }
    switch (pintProcess) {
    case 1:
        if (pintInputType == 2) {
            lblTitle->setText(QStringLiteral("進級処理（バーコード読取）"));
            mStack->setCurrentWidget(pnlSinkyu2_2);
        } else {
            lblTitle->setText(QStringLiteral("進級処理（名簿ファイル読込）"));
            mStack->setCurrentWidget(pnlSinkyu2_1);
            // The progress box lasts until its block ends, so it covers the refresh below it and
            // is gone when the page is ready. The same holds for the next two steps.
            TSinkyuProgress wait(this, QStringLiteral("表示中"), false, pblnDispInit);
            pnlSinkyu2_1->pShowing();
        }
        break;
    case 2: {
        lblTitle->setText(QStringLiteral("進級処理（進級処理の確認）"));
        mStack->setCurrentWidget(pnlSinkyu3);
        TSinkyuProgress wait(this, QStringLiteral("表示中"), false, pblnDispInit);
        pKakuninOpenList();
        break;
    }
    case 3: {
        lblTitle->setText(QStringLiteral("進級処理（新1年生新規登録）"));
        mStack->setCurrentWidget(pnlSinkyu4);
        TSinkyuProgress wait(this, QStringLiteral("表示中"), false, pblnDispInit);
        pnlSinkyu4->pShowing();
        break;
    }
    case 4:
        lblTitle->setText(QStringLiteral("進級処理"));
        mStack->setCurrentWidget(pnlSinkyu5);
        break;
    default:
        lblTitle->setText(QStringLiteral("進級処理"));
        mStack->setCurrentWidget(pnlSinkyu1);
        pnlInfo->setVisible(true);
        rbtInputType_File->setChecked(pintInputType == 1);
        rbtInputType_Barcode->setChecked(pintInputType == 2);
        if (pintInputType == 0) {
            // neither: the group lets both go unchecked only without exclusivity for a moment
            auto* g = rbtInputType_File->group();
            g->setExclusive(false);
            rbtInputType_File->setChecked(false);
            rbtInputType_Barcode->setChecked(false);
            g->setExclusive(true);
        }
        break;
    }
    if (freeze) setUpdatesEnabled(true);
}

void TfSinkyu::rbtInputTypeClick() {
    // Gives 0 when neither button is checked, which NextImageClick takes as no choice made.
    pintInputType = rbtInputType_File->isChecked() ? 1 : rbtInputType_Barcode->isChecked() ? 2 : 0;
}

// Makes the whole panel act as its radio button. The radio button itself is left out, as it
// handles its own click, and the event is passed on to the base class in either case.
bool TfSinkyu::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && (w == pnlInputType_File || w->parentWidget() == pnlInputType_File) && w != rbtInputType_File) {
            // setChecked does not emit clicked, so the handler that updates pintInputType has to
            // be called by hand.
            rbtInputType_File->setChecked(true);
            rbtInputTypeClick();
        } else if (w && (w == pnlInputType_Barcode || w->parentWidget() == pnlInputType_Barcode) &&
                   w != rbtInputType_Barcode) {
            rbtInputType_Barcode->setChecked(true);
            rbtInputTypeClick();
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

// Each case either sets the new step and leaves the switch, or returns with the step unchanged;
// only the first way reaches pDispProcess. The order is not strictly one by one, as step 2 can
// lead straight to 4.
void TfSinkyu::NextImageClick() {
    if (confirmationPending()) {
        pnlSinkyu4->focusOverwrite();
        return;
    }
    switch (pintProcess) {
    case -1:
    case 0:
        // Reads the buttons once more, so the check below goes by what is on screen and not by a
        // value loaded earlier.
        rbtInputTypeClick();
        if (pintInputType == 0) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00023"), mtInformation, mbOK, QString(),
                     QStringLiteral("「進級処理の方法」"));
            return;
        }
        pintProcess = 1;
        break;
    case 1:
        // Next is only offered once nobody of the list is left to place.
        if ((pintInputType == 2 ? pnlSinkyu2_2->rowCount() : pnlSinkyu2_1->liveCount()) > 0) return;
        // The roster list is stored when its step is left forward; the barcode page has no such
        // call here.
        if (pintInputType != 2) pnlSinkyu2_1->pStore(false);
        pintProcess = 2;
        break;
    case 2: {
        // Next is already greyed out while leavers remain, but FormActivate calls this method
        // directly when it resumes at step 3, so the check is needed here too.
        if (!mLeavers->isEmpty()) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00217"), mtInformation, mbOK, QString());
            return;
        }
        int count = 0;
        // A failed count must not pass for zero, which would skip the question below, so the
        // wizard stays on step 2.
        if (!cfUserStep(this, [&] { count = pPreRegisteredCount(); })) return;
        if (count == 0) {
            pintProcess = 3;
            break;
        }
        // Pre-registered first-years exist, so the user decides about them. With pProc 1 they are
        // registered and step 3 is skipped (2 to 4), with 2 they are deleted and entered anew (2
        // to 3), and any other value leaves the wizard on step 2.
        TfSinkyu_NewStd dlg(this);
        dlg.exec();
        if (dlg.pProc == 1) {
            TSinkyuProgress wait(this, QStringLiteral("新1年生登録中"));
            // The step changes only after the work has succeeded; a failure returns with
            // pintProcess still 2, and Next can be pressed again.
            if (!cfUserStep(this, [] { pNewStdRegisterPreRegistered(QDate::currentDate()); })) return;
            pintProcess = 4;
        } else if (dlg.pProc == 2) {
            TSinkyuProgress wait(this, QStringLiteral("新1年生削除中"));
            if (!cfUserStep(this, [] { pNewStdDeletePreRegistered(QDate::currentDate()); })) return;
            pintProcess = 3;
        } else {
            return;
        }
        break;
    }
    case 3:
        pintProcess = 4;
        break;
    default:
        return;
    }
    pDispProcess();
}

void TfSinkyu::PrevImageClick() {
    if (confirmationPending()) {
        pnlSinkyu4->focusOverwrite();
        return;
    }
    // Only going back from step 1 loses work, since its list is dropped, so it asks first with No
    // as the default. The later steps just go back by one: from 4 the wizard returns to 3 even if
    // step 3 was skipped on the way.
    if (pintProcess == 1) {
        const bool barcode = pintInputType == 2;
        // Here the roster counts by rowCount, while NextImageClick uses liveCount: going back
        // drops the list as a whole, so any row in it is worth the question.
        const int rows = barcode ? pnlSinkyu2_2->rowCount() : pnlSinkyu2_1->rowCount();
        if (rows > 0) {
            if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00218"), mtConfirmation, mbYesNo,
                         QStringLiteral("mbNo")) != mrYes)
                return;
            if (barcode)
                pnlSinkyu2_2->clearList();
            else
                pnlSinkyu2_1->pDropList();
        }
    }
    if (pintProcess <= 0) return;
    --pintProcess;
    pDispProcess();
}

void TfSinkyu::EndImageClick() {
    if (pintProcess != 4) return;
    // Cancel is the default, because completing clears the promotion lists.
    if (cfMsgBox2(QStringLiteral("この処理を完了させると進級者リストはクリアされます。よろしいですか？"),
                  QStringLiteral("I"), QString(), mtConfirmation, mbYes | mbCancel,
                  QStringLiteral("mbCancel")) != mrYes)
        return;
    {
        TSinkyuProgress wait(this, QStringLiteral("進級処理完了中"));
        if (!cfUserStep(this, [] { cpSinkyuClearAll(); })) return;
        // Must be set before the form closes: FormClose would otherwise save the step again after
        // everything has been cleared. When the clearing fails the flag stays false and the form
        // stays open.
        pblnEnd = true;
    }
    done(QDialog::Accepted);
}

void TfSinkyu::imgBackClick() {
    if (confirmationPending()) {
        pnlSinkyu4->focusOverwrite();
        return;
    }
    // Disabled so that a second click cannot start another close while the first still asks its
    // question. If the user refuses, the form is still visible and the button is given back.
    BackImage->setEnabled(false);
    close();
    if (isVisible()) BackImage->setEnabled(true);
}

void TfSinkyu::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // Tested before the fields below, so F12 goes back even from the scan field. Setting key to 0
    // marks the key as used.
    if (key == Qt::Key_F12) {
        key = 0;
        imgBackClick();
        return;
    }
    // The scan field, the barcode list and the confirmation field take their own keys.
    const QWidget* c = cfKeyReceiver();
    if (c && (c == pnlSinkyu2_2->edtBarInUserId || c == pnlSinkyu2_2->stgBarIn || c == pnlSinkyu4->edtNewStdKakuninKey))
        return;
    TfBaseForm::FormKeyDown(key, shift);
}

// Every way of closing but completion asks here first (the window's close, Esc, back).
void TfSinkyu::reject() {
    // Not calling the base class is what keeps the form open. The button is given back here as
    // well, as closing may have been started by it.
    if (!FormCloseQuery()) {
        BackImage->setEnabled(true);
        return;
    }
    TfBaseForm::reject();
}

// Only step 1 with rows in its list asks, since that list is given up on closing. After a Yes the
// list is dropped right here, so call this only when the form is really about to close. The other
// steps close without a question.
bool TfSinkyu::FormCloseQuery() {
    if (pblnEnd || pintProcess != 1) return true;
    const bool barcode = pintInputType == 2;
    const int rows = barcode ? pnlSinkyu2_2->rowCount() : pnlSinkyu2_1->rowCount();
    if (rows <= 0) return true;
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00218"), mtConfirmation, mbYesNo, QStringLiteral("mbNo")) !=
        mrYes)
        return false;
    if (barcode)
        pnlSinkyu2_2->clearList();
    else
        pnlSinkyu2_1->pDropList();
    return true;
}

void TfSinkyu::FormClose() {
    TfBaseForm::FormClose();
    // After completion there is nothing to save. Otherwise the step and method stored here are
    // what pLoadProcess reads on the next visit.
    if (!pblnEnd) {
        // Each on its own: the progress is kept even when the first-year list cannot be.
        try {
            pSaveProcess(pintProcess, pintInputType);
        } catch (const std::exception& e) {
            cpSetSysErrLog(this, e);
        }
        // A first-year list never loaded in this visit is left as stored, not overwritten empty.
        if (pnlSinkyu4->loaded()) pnlSinkyu4->pStore(false);
    }
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("利用者管理メニュー"));
}

// Counts the users flagged as new students whose up_date is not later than the new year date
// worked out from today. It catches nothing itself, so call it inside cfUserStep as NextImageClick
// does.
int TfSinkyu::pPreRegisteredCount() {
    auto q = cfWorkQuery(QStringLiteral("select count(*) as n from m_user where lib_id = :lib and up_date <= :new and "
                                        "new_student_flg = 1"));
    q->bind(QStringLiteral("new"), cfSinkyuNewYearDate(QDate::currentDate()));
    q->open();
    return q->i32(QStringLiteral("n"));
}

void TfSinkyu::btSelectDirectoryClick() {
    QFileDialog dlg(this, QStringLiteral("バックアップ先の指定"), edtBackupDir->text());
    dlg.setObjectName(QStringLiteral("dlgBackupDir"));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    // Cancelling leaves the folder as it was.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    edtBackupDir->setText(dlg.selectedFiles().first());
}

// Checks the target folder and the work folder first, then backs up under a progress box and
// reports the outcome once that box is gone.
void TfSinkyu::btBackupClick() {
    const QString folder = edtBackupDir->text();
    if (folder.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(),
                 QStringLiteral("バックアップ保存先"));
        return;
    }
    const QString work = cfGetTmpDbDataIoDir();
    if (!QDir(work).exists()) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QStringLiteral("テンポラリフォルダの作成に失敗しました。"));
        return;
    }
    // Starts as a failure, so only a result from cfDataBaseBackup can turn it into one of the two
    // information messages (1 or 0). Any other value ends in the error message.
    int rc = -1;
    QString error;
    {
        TBackupProgress progress(this, work, true);
        // The time down to the second is part of the name, so backups made one after the other
        // into the same folder get different names.
        const QString name =
            QStringLiteral("BoklaV7R1_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        try {
            // Runs before the backup, so the backup is taken of the data after this step. If it
            // throws, no backup is made and the error is shown.
            cpPurgeHistory();
            QDir().mkpath(folder);
            rc = cfDataBaseBackup(this, folder + QLatin1Char('/'), name, false, progress.wait(), error);
        } catch (const std::exception& e) {
            cpSetSysErrLog(this, e);
            error = QString::fromUtf8(e.what());
            rc = -1;
        }
    }
    // The general text stands in only when the backup gave no reason of its own.
    if (rc == 1)
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
                 QStringLiteral("バックアップ"));
    else if (rc == 0)
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00146"), mtInformation, mbOK, QString());
    else
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 error.isEmpty() ? QStringLiteral("バックアップファイルが作成できません。") : error);
}

// Reads the leavers again and sets both buttons by the result. Both are blocked first, so neither
// can be used while the list is being read.
void TfSinkyu::pKakuninOpenList() {
    btKakuninExec->setEnabled(false);
    pSetNextBlocked(NextImage3, NextImage3B, true);
    mLeavers->clear();
    // The bokla:: prefix is needed: without it the name would mean this method itself and not the
    // function that reads the records.
    cfUserStep(this, [this] { *mLeavers = bokla::pKakuninOpenList(QDate::currentDate()); });
    dbgKakunin->setRowCount(mLeavers->size());
    for (int r = 0; r < mLeavers->size(); ++r) {
        const TLeaver& l = mLeavers->at(r);
        // Row r always shows mLeavers entry r, and the click handlers rely on that, so the grid
        // must not be sorted on its own. The second cell serves as a button, and the three cells
        // for the new class stay empty because a leaver has none.
        const QStringList cells = {QString::number(r + 1),
                                   QStringLiteral("転出"),
                                   l.id,
                                   QString(),
                                   QString(),
                                   QString(),
                                   l.gradeName,
                                   l.className,
                                   l.attendNo,
                                   l.userName,
                                   l.sex,
                                   l.kindName};
        for (int c = 0; c < cells.size(); ++c) {
            auto* it = new QTableWidgetItem(cells.at(c));
            if (c == 1) it->setTextAlignment(Qt::AlignCenter);
            dbgKakunin->setItem(r, c, it);
        }
    }
    // The two buttons are opposites: with 3 leavers they can be processed and Next is grey, with
    // none there is nothing to process and Next is live.
    const bool rows = !mLeavers->isEmpty();
    btKakuninExec->setEnabled(rows);
    pSetNextBlocked(NextImage3, NextImage3B, rows);
}

// A click on column 1 processes this one person as a leaver, and a click on column 2 keeps a
// person who was listed by mistake. Other columns do nothing.
void TfSinkyu::dbgKakuninCellClick(int row, int col) {
    if (mLeavers->isEmpty() || row < 0 || row >= mLeavers->size()) return;
    const TLeaver l = mLeavers->at(row);
    if (col == 1) {
        if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00155"), mtConfirmation, mbYesNo,
                     QStringLiteral("mbNo")) != mrYes)
            return;
        // pKakuninExecute(false) takes its person from the grid's current row, so the row is set
        // before the call.
        dbgKakunin->selectRow(row);
        pKakuninExecute(false);
        dbgKakunin->setFocus();
    } else if (col == 2) {
        // The question names the grade and class the person has now, because that is what stays:
        // the update below changes only the dates.
        const QString q = l.id + QLatin1Char(' ') + l.userName + QStringLiteral("は ") +
                          QString::number(QDate::currentDate().year()) + QStringLiteral("年 4月より ") + l.gradeName +
                          QLatin1Char(' ') + l.className + QStringLiteral("組となります。\nよろしいですか？");
        if (cfMsgBox2(this, q, QStringLiteral("I"), QString(), mtConfirmation, mbYesNo, QStringLiteral("mbNo")) !=
            mrYes)
            return;
        // Moves up_date to the new year date and leaves grade, class and number alone. On failure
        // the method returns before the success message and the reload.
        if (!cfUserStep(this, [&] {
                auto u =
                    cfWorkQuery(QStringLiteral("update m_user set up_date = :new, updtime = now() where lib_id = :lib "
                                               "and id = :id"));
                u->bind(QStringLiteral("new"), cfSinkyuNewYearDate(QDate::currentDate()));
                u->bind(QStringLiteral("id"), l.id);
                u->exec();
            }))
            return;
        cfMsgBox2(this, QStringLiteral("更新しました。"), QStringLiteral("I"), QString(), mtInformation, mbOK,
                  QString());
        // Read again from the database instead of removing the row by hand, which also brings the
        // buttons up to date.
        pKakuninOpenList();
    }
}

// Processes the whole list, or only the current row when all is false. Books still on loan are
// settled first by a question, then the run goes on under a progress box, and the list is read
// again at the end.
void TfSinkyu::pKakuninExecute(bool all) {
    const int row = dbgKakunin->currentRow();
    if (!all && (row < 0 || row >= mLeavers->size())) return;
    const QString userId = all ? QString() : mLeavers->at(row).id;
    TKakuninRun run;
    bool books = false;
    // The check uses the day held in run, the same object that is later handed to the processing,
    // so both work from one date even around midnight.
    if (!cfUserStep(this, [&] { books = cfLeaverHasBooks(userId, run.today); })) return;
    // The dialog appears only when there are books on loan, and its answer goes into run.choice;
    // otherwise the choice keeps its initial value. Cancelling ends here, before anything has been
    // processed.
    if (books) {
        TfSinkyu_Tensyutu dlg(this);
        dlg.puser_id = userId;
        dlg.exec();
        if (dlg.pCancel) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00077"), mtInformation, mbOK, QString());
            return;
        }
        run.choice = dlg.pCheckNo;
    }
    // Declared outside the block so that its count is still there after a cancelled run, where the
    // message tells how many people had been processed by then.
    TKakuninResult result;
    bool cancelled = false, ok = false;
    {
        TSinkyuProgress wait(this, QStringLiteral("卒業・転出処理中"), all);
        // The callback holds a reference to wait, which is gone at the end of this block while run
        // lives on, so it may be called only during the processing below.
        run.progress = [&wait](int n, int total) { wait.count(n, total, QStringLiteral("卒業・転出処理中")); };
        try {
            bokla::pKakuninExecute(userId, run, result);
            ok = true;
        } catch (const TSinkyuCancelled& e) {
            // Cancelling has its own handler ahead of the general one, so it ends in a count of
            // those processed and not in an error message.
            cpSetSysErrLog(this, e);
            cancelled = true;
        } catch (const std::exception& e) {
            // The progress box is closed by hand because the error message is shown while wait is
            // still in scope. On the other paths the block has ended before a message appears.
            wait.end();
            cpSetSysErrLog(this, e);
            cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                     QString::fromUtf8(e.what()));
        }
    }
    if (ok)
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00075"), mtInformation, mbOK, QString());
    else if (cancelled)
        cfMsgBox2(this,
                  QStringLiteral("処理を中止しました。中止までに") + QString::number(result.leavers) +
                      QStringLiteral("人を卒業・転出しました。"),
                  QStringLiteral("I"), QString(), mtInformation, mbOK, QString());
    // Done after success, cancel and error alike, since a run that was stopped may already have
    // processed part of the list.
    pKakuninOpenList();
}

void registerSinkyuScreen() {
    // The number is the key under which the screen is opened, so it must stay in step with the
    // callers that use it. The form gets the caller's window as its parent, and the string
    // argument is not used.
    cpRegisterScreen(504, [](QWidget* owner, const QString&) -> QDialog* { return new TfSinkyu(owner); });
}

}  // namespace bokla
