#include "circulation/Return.h"

#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>

#include "circulation/LoanRules.h"
#include "circulation/RenCommon.h"
#include "circulation/RentalMsgBox.h"
#include "foundation/Barcode.h"
#include "foundation/Func.h"
#include "foundation/MsgBox.h"
#include "shell/DateWarning.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/Navigation.h"

namespace bokla {

namespace {

constexpr int kIconWidth = 39;
constexpr int kBookIconWidth = 42;

QString today() { return cfDateStr(QDate::currentDate()); }

}  // namespace

TfReturn::TfReturn(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fReturn"));
    setWindowTitle(QStringLiteral("返却"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    imgBackGround = new QLabel(this);
    imgBackGround->setObjectName(QStringLiteral("imgBackGround"));
    imgBackGround->setGeometry(0, 0, 1024, 768);
    imgBackGround->setScaledContents(true);
    auto label = [this](const char* name, int x, int y, int w) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(x, y, w, 32);
        return l;
    };
    lblSpKikan = label("lblSpKikan", 300, 10, 500);
    lblUserId = label("lblUserId", 24, 60, 200);
    lblUserNameYomi = label("lblUserNameYomi", 230, 60, 400);
    lblUserName = label("lblUserName", 230, 92, 400);
    lblUserName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblUserNameYomi->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* san = new QLabel(QStringLiteral("さん"), this);
    san->setObjectName(QStringLiteral("Label4"));
    san->setGeometry(634, 92, 40, 32);
    lblGrade = label("lblGrade", 24, 92, 200);
    lblMediaLendBase = label("lblMediaLendBase", 700, 76, 300);
    lblMediaLendBase->setText(QStringLiteral("あと　　　      点借りています"));
    lblMediaLendBaseCnt = label("lblMediaLendBaseCnt", 740, 76, 60);
    lblMediaLendBaseCnt->setAlignment(Qt::AlignCenter);
    auto* label3 = new QLabel(QStringLiteral("本のバーコードを読み取らせてください。"), this);
    label3->setObjectName(QStringLiteral("Label3"));
    label3->setGeometry(24, 140, 520, 24);
    edtBno = new QLineEdit(this);
    edtBno->setObjectName(QStringLiteral("edtBno"));
    edtBno->setGeometry(24, 168, 240, 32);
    edtBno->setAttribute(Qt::WA_InputMethodEnabled, false);
    edtBno->installEventFilter(this);

    DrawGrid1 = new QTableWidget(this);
    DrawGrid1->setObjectName(QStringLiteral("DrawGrid1"));
    DrawGrid1->setGeometry(24, 212, 976, 450);
    DrawGrid1->horizontalHeader()->hide();
    DrawGrid1->verticalHeader()->hide();
    DrawGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DrawGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    DrawGrid1->setFocusPolicy(Qt::NoFocus);
    connect(DrawGrid1, &QTableWidget::cellClicked, this, &TfReturn::DrawGrid1Click);
    connect(DrawGrid1, &QTableWidget::cellPressed, this, [this] { edtBno->setFocus(); });

    pnlOperate = new QWidget(this);
    pnlOperate->setObjectName(QStringLiteral("pnlOperate"));
    pnlOperate->setGeometry(24, 676, 760, 80);
    auto button = [](QWidget* parent, const char* name) {
        auto* b = new QPushButton(parent);
        b->setObjectName(QLatin1String(name));
        b->setFocusPolicy(Qt::NoFocus);
        b->setFlat(true);
        b->setIconSize(QSize(140, 70));
        return b;
    };
    RetImg = button(pnlOperate, "RetImg");
    RenImg = button(pnlOperate, "RenImg");
    IchijiImg = button(pnlOperate, "IchijiImg");
    RenStatImg = button(pnlOperate, "RenStatImg");
    KaniImg = button(this, "KaniImg");
    KaniImg->setGeometry(800, 676, 150, 80);
    backImg = button(this, "backImg");
    backImg->setGeometry(900, 8, 110, 40);
    backImg->setIconSize(QSize(100, 36));
    connect(RetImg, &QPushButton::clicked, this, &TfReturn::RetImgClick);
    connect(RenImg, &QPushButton::clicked, this, [this] { leaveTo(2, 202); });
    connect(IchijiImg, &QPushButton::clicked, this, [this] { leaveTo(2, 203); });
    connect(RenStatImg, &QPushButton::clicked, this, [this] { leaveTo(2, 204); });
    connect(KaniImg, &QPushButton::clicked, this, [this] { leaveTo(1, 101); });
    connect(backImg, &QPushButton::clicked, this, &TfReturn::backImgClick);
    connect(backImg, &QPushButton::pressed, this,
            [this] { backImg->setIcon(QIcon(cfGetImagePath(8) + QStringLiteral("i8_modoru_put.gif"))); });
    connect(backImg, &QPushButton::released, this,
            [this] { backImg->setIcon(QIcon(cfGetImagePath(8) + QStringLiteral("i8_modoru.gif"))); });

    timClear = new QTimer(this);
    timClear->setObjectName(QStringLiteral("timClear"));
    connect(timClear, &QTimer::timeout, this, &TfReturn::RetImgClick);
    // Qt has no idle event: a short timer stands in for the application's idle handler.
    timIdle = new QTimer(this);
    timIdle->setInterval(100);
    connect(timIdle, &QTimer::timeout, this, &TfReturn::pOnIdle);
    NGSound = new QTimer(this);
    OKSound = new QTimer(this);
    for (QTimer* t : {NGSound, OKSound}) {
        t->setInterval(1);
        t->setSingleShot(true);
    }
    connect(NGSound, &QTimer::timeout, this, [] { cpPlaySound(QStringLiteral("SoundRtnOther")); });
    connect(OKSound, &QTimer::timeout, this, [] { cpPlaySound(QStringLiteral("SoundRtnNormal")); });
}

TfReturn::~TfReturn() = default;

void TfReturn::FormCreate() {
    TfBaseForm::FormCreate();
    KaniImg->setVisible(cfGetOpeMenuValid(precAuthoperate.id, 1, 1));
    timIdle->start();
    timClear->setInterval(cfIni_WR(QStringLiteral("Login"), QStringLiteral("rental_disp_clear"), QStringLiteral("60"), 1)
                              .toInt() * 1000);
    timClear->stop();
    mintPrivLevel = cfGetPrivLevel();
    RetImgClick();
}

void TfReturn::FormClose() {
    timIdle->stop();
    timClear->stop();
    TfBaseForm::FormClose();
    maryReturnData.clear();
}

void TfReturn::pOnIdle() {
    if (pblnMsgBoxShow) timClear->stop();
    else if (!timClear->isActive()) timClear->start();
}

void TfReturn::RetImgClick() {
    for (QLabel* l : {lblUserId, lblUserName, lblUserNameYomi, lblGrade, lblSpKikan, lblMediaLendBaseCnt}) l->clear();
    lblMediaLendBase->hide();
    maryReturnData.clear();
    mSettings = cfReadReturnSettings();
    pInitGrid();
    static const char* const backgrounds[] = {"i8_henkyaku_V6A_bg.png", "i8_henkyaku_V6B_bg.png", "i8_henkyakuA_bg.png",
                                              "i8_henkyakuB_bg.png",    "i8_henkyakuC_bg.png",    "i8_henkyakuD_bg.png"};
    const int design = mSettings.renret_dsp_no;
    const QString dir = cfGetImagePath(8);
    QPixmap bg;
    if (bg.load(dir + QLatin1String(design >= 0 && design <= 5 ? backgrounds[design] : backgrounds[0])))
        imgBackGround->setPixmap(bg);
    cpSetCounterButtons({RetImg, RenImg, IchijiImg, RenStatImg, KaniImg, backImg}, design, 0, mSettings.ichiji_mode != 0);
    cpGetUseLimit(QString(), mUseLimitRec);
    pShowSpKikan();
}

void TfReturn::pInitGrid() {
    DrawGrid1->clear();
    DrawGrid1->setColumnCount(10);
    DrawGrid1->setRowCount(1);
    const bool noUndo = mintPrivLevel == 4 || mintPrivLevel == 5;
    const int widths[10] = {30, noUndo ? 0 : kIconWidth, 116, kBookIconWidth, 266 + (noUndo ? kIconWidth : 0),
                            120, 155, 90, 90, 1};
    for (int c = 0; c < 10; ++c) {
        DrawGrid1->setColumnWidth(c, widths[c]);
        DrawGrid1->setColumnHidden(c, widths[c] == 0);
    }
    DrawGrid1->setRowHeight(0, 22);
    const QColor head = cfWinColor(0xC0E0FF);
    const QString titles[10] = {{}, {}, QStringLiteral("蔵書番号"), {}, QStringLiteral("書名"), QStringLiteral("利用者番号"),
                                QStringLiteral("利用者名"), QStringLiteral("返却予定日"), QStringLiteral("貸出日"), {}};
    for (int c = 0; c < 10; ++c) {
        auto* it = new QTableWidgetItem(titles[c]);
        it->setTextAlignment(Qt::AlignCenter);
        it->setBackground(head);
        DrawGrid1->setItem(0, c, it);
    }
}

void TfReturn::pShowGrid() {
    DrawGrid1->setRowCount(1 + maryReturnData.size());
    const QColor body = cfWinColor(0xC0FFFF);
    const QIcon undo = style()->standardIcon(QStyle::SP_ArrowBack);
    const QIcon book = style()->standardIcon(QStyle::SP_FileIcon);
    const QString server = cfDateStr(cfGetSysDate().date());
    for (int r = 0; r < maryReturnData.size(); ++r) {
        const TReturnData& e = maryReturnData[r];
        const int row = r + 1;
        DrawGrid1->setRowHeight(row, 43);
        QColor fg = palette().color(QPalette::WindowText);
        if (!e.termdate.isEmpty() && e.termdate < server) fg = Qt::red;
        else if (e.rentaldate == server) fg = QColor(255, 140, 0);
        auto cell = [&](int c, const QString& text, Qt::Alignment a, const QIcon& icon = QIcon()) {
            auto* it = new QTableWidgetItem(icon, text);
            it->setTextAlignment(a | Qt::AlignVCenter);
            it->setBackground(body);
            it->setForeground(fg);
            DrawGrid1->setItem(row, c, it);
        };
        cell(0, QString::number(row), Qt::AlignHCenter);
        cell(1, QString(), Qt::AlignCenter, undo);
        cell(2, QStringLiteral(" ") + e.accn, Qt::AlignLeft);
        cell(3, QString(), Qt::AlignCenter, book);
        cell(4, QStringLiteral(" ") + e.title1, Qt::AlignLeft);
        cell(5, QStringLiteral(" ") + e.user_id, Qt::AlignHCenter);
        cell(6, mSettings.priv_chk != 0 ? QStringLiteral(" ") + e.user_name : QString(), Qt::AlignHCenter);
        cell(7, e.termdate, Qt::AlignHCenter);
        cell(8, e.rentaldate, Qt::AlignHCenter);
        cell(9, QString(), Qt::AlignLeft);
    }
}

void TfReturn::pShowSpKikan() {
    lblSpKikan->setText(cfSpKikanText(mUseLimitRec, today()));
}

void TfReturn::edtBnoKeyDown() {
    cpPlaySound(QStringLiteral("SoundRtnBarCd"));
    if (!pstrMsgBoxBarCode.isEmpty()) {
        edtBno->setText(pstrMsgBoxBarCode + edtBno->text());
        pstrMsgBoxBarCode.clear();
    }
    QString mode;
    cpChkModeBarcode(this, edtBno->text(), mode);
    if (mode.isEmpty()) {
        edtBno->clear();
        return;
    }
    if (mode == QLatin1String("0100")) {
        edtBno->clear();
        RetImgClick();
        return;
    }
    if (mode == QLatin1String("0001")) {
        edtBno->clear();
        leaveTo(2, 202);
        return;
    }
    if (mode == QLatin1String("0010")) {
        edtBno->clear();
        leaveTo(2, mSettings.ichiji_mode != 0 ? 203 : 202);
        return;
    }
    if (mode == QLatin1String("1000")) {
        edtBno->clear();
        leaveTo(2, 204);
        return;
    }
    QString userId;
    const QString code = edtBno->text().trimmed();
    const int kind = cfChkBarcodeKind(code, userId);
    if (kind == 2) {
        // A card at the return counter takes its user to the loan screen.
        edtBno->setText(userId.toUpper());
        leaveTo(2, 202, cfBarcodeToUserId(code, false, 0, true));
        return;
    }
    if (kind == 0) {
        NGSound->start();
        cfRentalMsgBoxCode(this, rmNotice, QStringLiteral("00071"), -1);
        edtBno->setFocus();
        edtBno->clear();
        return;
    }
    returnCopy(code);
    edtBno->clear();
    edtBno->setFocus();
}

void TfReturn::returnCopy(const QString& code) {
    const QString accn = cfMkAccn(code, 0, true);
    edtBno->setText(accn);
    lblSpKikan->clear();
    mSettings = cfReadReturnSettings();
    const QDateTime now = QDateTime::currentDateTime();
    const TReturnResult r = pSetReturn(accn, mSettings, mintPrivLevel, cfDateStr(now.date()),
                                       now.toString(QStringLiteral("hh:mm")));
    if (r.returned) {
        lblUserId->setText(r.element.user_id);
        if (mSettings.priv_chk != 0) {
            lblUserName->setText(r.element.user_name);
            lblUserNameYomi->setText(r.userNameYomi);
        }
        lblGrade->setText(r.grade);
        maryReturnData.prepend(r.element);
        pShowGrid();
        cpGetUseLimit(r.groupId, mUseLimitRec);
        pShowSpKikan();
        lblMediaLendBase->show();
        lblMediaLendBaseCnt->setText(QString::number(r.openCount));
    }
    // The writes are done: the pop-ups follow in the order the return met them.
    for (const TReturnPop& p : r.pops) {
        if (p.code == QLatin1String("00072")) NGSound->start();
        if (p.code == QLatin1String("00208")) OKSound->start();
        if (!p.text.isEmpty()) cfRentalMsgBox2(this, p.mode, p.text, p.time);
        else cfRentalMsgBoxCode(this, p.mode, p.code, p.time);
    }
}

void TfReturn::DrawGrid1Click(int row, int col) {
    timClear->stop();
    edtBno->setFocus();
    if (col != 1 || mintPrivLevel == 4 || mintPrivLevel == 5) return;
    if (row < 1 || row > maryReturnData.size()) return;
    cpCancelReturn(maryReturnData[row - 1], today());
    maryReturnData.removeAt(row - 1);
    pInitGrid();
    pShowGrid();
}

void TfReturn::leaveTo(int menu, int form, const QString& param) {
    timIdle->stop();
    timClear->stop();
    pintNextMenu = menu;
    pintNextForm = form;
    pstrNextParam = param;
    accept();
}

void TfReturn::backImgClick() {
    timIdle->stop();
    timClear->stop();
    reject();
}

void TfReturn::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    switch (key) {
    case Qt::Key_F1:
        RetImgClick();
        break;
    case Qt::Key_F2:
        leaveTo(2, 202);
        break;
    case Qt::Key_F3:
        leaveTo(2, mSettings.ichiji_mode != 0 ? 203 : 204);
        break;
    case Qt::Key_F4:
        if (mSettings.ichiji_mode != 0) leaveTo(2, 204);
        break;
    case Qt::Key_F11:
        if (!KaniImg->isHidden()) leaveTo(1, 101);
        break;
    case Qt::Key_F12:
        backImgClick();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (edtBno->hasFocus()) {
            timClear->stop();
            edtBnoKeyDown();
            break;
        }
        TfBaseForm::FormKeyDown(key, shift);
        return;
    default:
        TfBaseForm::FormKeyDown(key, shift);
        return;
    }
    key = 0;
}

bool TfReturn::eventFilter(QObject* o, QEvent* e) {
    if (o == edtBno && e->type() == QEvent::KeyPress) timClear->stop();
    else if (o == edtBno && e->type() == QEvent::FocusIn)
        edtBno->setStyleSheet(QStringLiteral("background-color: #F9F586;"));
    else if (o == edtBno && e->type() == QEvent::FocusOut)
        edtBno->setStyleSheet(QString());
    return TfBaseForm::eventFilter(o, e);
}

void registerReturnScreen() {
    cpRegisterScreen(201, [](QWidget* owner, const QString&) -> QDialog* { return new TfReturn(owner); });
}

}  // namespace bokla
