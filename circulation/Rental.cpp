#include "circulation/Rental.h"

#include <QApplication>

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

#include "circulation/CommendView.h"
#include "circulation/RentalMsgBox.h"
#include "foundation/Func.h"
#include "foundation/MsgBox.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/Navigation.h"

namespace bokla {

namespace {

constexpr int kIconWidth = 39;
constexpr int kBookIconWidth = 42;

QString today() { return cfDateStr(QDate::currentDate()); }

}  // namespace

TfRental::TfRental(QWidget* owner, const QString& userId) : TfBaseForm(owner), mstrUserId(userId) {
    setObjectName(QStringLiteral("fRental"));
    setWindowTitle(QStringLiteral("貸出"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    imgBackGround = new QLabel(this);
    imgBackGround->setObjectName(QStringLiteral("imgBackGround"));
    imgBackGround->setGeometry(0, 0, 1024, 768);
    imgBackGround->setScaledContents(true);
    buildUserPart();
    buildBookPart();
    buildGrid();
    buildButtons();
    buildTorioki();
    timClear = new QTimer(this);
    timClear->setObjectName(QStringLiteral("timClear"));
    connect(timClear, &QTimer::timeout, this, [this] {
        RenImgClick();
        edtSno->setFocus();
    });
    // Qt has no idle event: a short timer stands in for the application's idle handler.
    timIdle = new QTimer(this);
    timIdle->setInterval(100);
    connect(timIdle, &QTimer::timeout, this, &TfRental::pOnIdle);
    NGSound = new QTimer(this);
    OKSound = new QTimer(this);
    for (QTimer* t : {NGSound, OKSound}) {
        t->setInterval(1);
        t->setSingleShot(true);
    }
    connect(NGSound, &QTimer::timeout, this, [] { cpPlaySound(QStringLiteral("SoundRentOther")); });
    connect(OKSound, &QTimer::timeout, this, [] { cpPlaySound(QStringLiteral("SoundRentNormal")); });
}

TfRental::~TfRental() = default;

void TfRental::buildUserPart() {
    lblSpKikan = new QLabel(this);
    lblSpKikan->setObjectName(QStringLiteral("lblSpKikan"));
    lblSpKikan->setGeometry(600, 10, 400, 24);
    auto* label2 = new QLabel(QStringLiteral("利用する人のバーコードを読み取らせてください。"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setGeometry(24, 40, 520, 24);
    edtSno = new QLineEdit(this);
    edtSno->setObjectName(QStringLiteral("edtSno"));
    edtSno->setGeometry(24, 68, 240, 32);
    edtSno->setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(edtSno, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t != t.toUpper()) {
            const int pos = edtSno->cursorPosition();
            edtSno->setText(t.toUpper());
            edtSno->setCursorPosition(pos);
        }
    });
    pnlUserSearch = new QPushButton(QStringLiteral("利用者検索"), this);
    pnlUserSearch->setObjectName(QStringLiteral("pnlUserSearch"));
    pnlUserSearch->setGeometry(276, 68, 120, 32);
    pnlUserSearch->setFocusPolicy(Qt::NoFocus);
    connect(pnlUserSearch, &QPushButton::clicked, this, &TfRental::pnlUserSearchClick);
    auto label = [this](const char* name, int x, int y, int w) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(x, y, w, 28);
        return l;
    };
    lblUserId = label("lblUserId", 24, 110, 160);
    lblUserName = label("lblUserName", 190, 110, 300);
    auto* san = new QLabel(QStringLiteral("さん"), this);
    san->setGeometry(494, 110, 40, 28);
    lblUserNameYomi = label("lblUserNameYomi", 190, 138, 300);
    lblGrade = label("lblGrade", 24, 138, 160);
    lblkind_user1_id = label("lblkind_user1_id", 0, 0, 0);
    lblkind_user1_id->hide();
    lblLend_sum = label("lblLend_sum", 24, 170, 600);
    lblMediaLendBase = label("lblMediaLendBase", 24, 198, 400);
    lblMediaLendBaseCnt = label("lblMediaLendBaseCnt", 130, 198, 40);
    lblMediaLendBaseCnt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TfRental::buildBookPart() {
    auto* label3 = new QLabel(QStringLiteral("本のバーコードを読み取らせてください。"), this);
    label3->setObjectName(QStringLiteral("Label3"));
    label3->setGeometry(24, 232, 520, 24);
    edtBno = new QLineEdit(this);
    edtBno->setObjectName(QStringLiteral("edtBno"));
    edtBno->setGeometry(24, 260, 240, 32);
    edtBno->setAttribute(Qt::WA_InputMethodEnabled, false);
    for (QLineEdit* e : {edtSno, edtBno}) e->installEventFilter(this);
}

void TfRental::buildGrid() {
    DrawGrid1 = new QTableWidget(this);
    DrawGrid1->setObjectName(QStringLiteral("DrawGrid1"));
    DrawGrid1->setGeometry(24, 304, 960, 360);
    DrawGrid1->horizontalHeader()->hide();
    DrawGrid1->verticalHeader()->hide();
    DrawGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DrawGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    DrawGrid1->setFocusPolicy(Qt::NoFocus);
    connect(DrawGrid1, &QTableWidget::cellClicked, this, &TfRental::DrawGrid1Click);
    connect(DrawGrid1, &QTableWidget::cellPressed, this, [this] { edtBno->setFocus(); });
}

void TfRental::buildButtons() {
    pnlOperate = new QWidget(this);
    pnlOperate->setObjectName(QStringLiteral("pnlOperate"));
    pnlOperate->setGeometry(24, 676, 760, 80);
    auto button = [this](QWidget* parent, const char* name) {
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
    KaniImg->setIconSize(QSize(140, 70));
    backImg = button(this, "backImg");
    backImg->setGeometry(900, 8, 110, 40);
    backImg->setIconSize(QSize(100, 36));
    connect(RetImg, &QPushButton::clicked, this, [this] { leaveTo(2, 201); });
    connect(RenImg, &QPushButton::clicked, this, [this] {
        RenImgClick();
        edtSno->setFocus();
    });
    connect(IchijiImg, &QPushButton::clicked, this, [this] { leaveTo(2, 203); });
    connect(RenStatImg, &QPushButton::clicked, this, [this] { leaveTo(2, 204); });
    connect(KaniImg, &QPushButton::clicked, this, [this] { leaveTo(1, 101); });
    connect(backImg, &QPushButton::clicked, this, &TfRental::backImgClick);
    connect(backImg, &QPushButton::pressed, this,
            [this] { backImg->setIcon(QIcon(cfGetImagePath(8) + QStringLiteral("i8_modoru_put.gif"))); });
    connect(backImg, &QPushButton::released, this,
            [this] { backImg->setIcon(QIcon(cfGetImagePath(8) + QStringLiteral("i8_modoru.gif"))); });
}

void TfRental::buildTorioki() {
    pnlTorioki = new QWidget(this);
    pnlTorioki->setObjectName(QStringLiteral("pnlTorioki"));
    pnlTorioki->setGeometry(600, 40, 400, 250);
    pnlTorioki->setAutoFillBackground(true);
    auto* label1 = new QLabel(QStringLiteral("取置本"), pnlTorioki);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setGeometry(8, 4, 100, 24);
    lblToriokiMsg = new QLabel(pnlTorioki);
    lblToriokiMsg->setObjectName(QStringLiteral("lblToriokiMsg"));
    lblToriokiMsg->setGeometry(8, 30, 384, 180);
    lblToriokiMsg->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    lblHoka = new QLabel(QStringLiteral("他"), pnlTorioki);
    lblHoka->setObjectName(QStringLiteral("lblHoka"));
    lblHoka->setGeometry(8, 212, 40, 24);
    auto* close = new QPushButton(QStringLiteral("閉じる"), pnlTorioki);
    close->setObjectName(QStringLiteral("pnlToriokiClose"));
    close->setGeometry(300, 212, 90, 30);
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QPushButton::clicked, pnlTorioki, &QWidget::hide);
    pnlTorioki->hide();
}

void TfRental::FormCreate() {
    TfBaseForm::FormCreate();
    mSettings = cfReadRentalSettings();
    KaniImg->setVisible(cfGetOpeMenuValid(precAuthoperate.id, 1, 1));
    timIdle->start();
    timClear->setInterval(cfIni_WR(QStringLiteral("Login"), QStringLiteral("rental_disp_clear"), QStringLiteral("60"), 1)
                              .toInt() * 1000);
    timClear->stop();
    mintPrivLevel = cfGetPrivLevel();
}

void TfRental::FormShow() {
    if (mStarted) return;
    mStarted = true;
    QTimer::singleShot(0, this, &TfRental::pStartMessage);
}

void TfRental::FormClose() {
    timIdle->stop();
    timClear->stop();
    TfBaseForm::FormClose();
    maryRentalData.clear();
}

void TfRental::pStartMessage() {
    RenImgClick();
    const QString id = mstrUserId.trimmed();
    mstrUserId.clear();
    if (!id.isEmpty()) {
        // The hand-over is scanned as if the card had been read.
        edtSno->setText(cfBarcodeToUserId(id, false, 0, true));
        edtSnoKeyDown();
    }
}

void TfRental::pOnIdle() {
    if (pblnMsgBoxShow) timClear->stop();
    else if (!timClear->isActive()) timClear->start();
}

void TfRental::stopClear() { timClear->stop(); }

void TfRental::RenImgClick() {
    mSettings = cfReadRentalSettings();
    for (QLabel* l : {lblUserId, lblUserName, lblUserNameYomi, lblGrade, lblkind_user1_id, lblSpKikan, lblLend_sum,
                      lblMediaLendBase, lblMediaLendBaseCnt, lblToriokiMsg})
        l->clear();
    pnlTorioki->hide();
    lblHoka->hide();
    edtSno->clear();
    edtBno->clear();
    if (isActiveWindow()) edtSno->setFocus();
    pnlUserSearch->setVisible(mSettings.valid_search_user == 0 && mintPrivLevel == 0);
    pInitGrid();

    static const char* const backgrounds[] = {"i8_kashidashi_V6A_bg.png", "i8_kashidashi_V6B_bg.png",
                                              "i8_kashidashiA_bg.png",    "i8_kashidashiB_bg.png",
                                              "i8_kashidashiC_bg.png",    "i8_kashidashiD_bg.png"};
    const int design = mSettings.renret_dsp_no;
    QPixmap bg;
    if (bg.load(cfGetImagePath(8) + QLatin1String(design >= 1 && design <= 5 ? backgrounds[design] : backgrounds[0])))
        imgBackGround->setPixmap(bg);
    cpSetCounterButtons({RetImg, RenImg, IchijiImg, RenStatImg, KaniImg, backImg}, design, 1, mSettings.ichiji_mode != 0);
    cpGetUseLimit(QString(), mUseLimitRec);
    pShowSpKikan();
}

void TfRental::pInitGrid() {
    DrawGrid1->clear();
    DrawGrid1->setColumnCount(9);
    DrawGrid1->setRowCount(1);
    const int cancelW = (mSettings.cancel_rental != 0 || mintPrivLevel == 4 || mintPrivLevel == 5) ? 0 : kIconWidth;
    const int returnW = mSettings.valid_return != 0 ? 0 : kIconWidth;
    const int lostW = mSettings.valid_lost != 0 ? 0 : kIconWidth;
    const int widths[9] = {cancelW, returnW, lostW, 116, kBookIconWidth,
                           479 + (kIconWidth - cancelW) + (kIconWidth - returnW) + (kIconWidth - lostW), 110, 78, 1};
    for (int c = 0; c < 9; ++c) {
        DrawGrid1->setColumnWidth(c, widths[c]);
        DrawGrid1->setColumnHidden(c, widths[c] == 0);
    }
    DrawGrid1->setRowHeight(0, 22);
    const QColor head = cfWinColor(0xC0E0FF);
    const QString titles[9] = {{}, {}, {}, QStringLiteral("蔵書番号"), {}, QStringLiteral("書名"),
                               QStringLiteral("返却予定日"), QStringLiteral("延長回数"), {}};
    for (int c = 0; c < 9; ++c) {
        auto* it = new QTableWidgetItem(titles[c]);
        it->setTextAlignment(Qt::AlignCenter);
        it->setBackground(head);
        DrawGrid1->setItem(0, c, it);
    }
}

// The grid shows the in-memory list; it is rebuilt after every change.
void TfRental::pShowGrid() {
    DrawGrid1->setRowCount(1 + maryRentalData.size());
    const QColor body = cfWinColor(0xC0FFFF);
    const QIcon cancel = style()->standardIcon(QStyle::SP_DialogCancelButton);
    const QIcon ret = style()->standardIcon(QStyle::SP_ArrowBack);
    const QIcon lost = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const QIcon book = style()->standardIcon(QStyle::SP_FileIcon);
    for (int r = 0; r < maryRentalData.size(); ++r) {
        const TRentalData& e = maryRentalData[r];
        const int row = r + 1;
        DrawGrid1->setRowHeight(row, 43);
        auto cell = [&](int c, const QString& text, Qt::Alignment a, const QIcon& icon = QIcon()) {
            auto* it = new QTableWidgetItem(icon, text);
            it->setTextAlignment(a | Qt::AlignVCenter);
            it->setBackground(body);
            DrawGrid1->setItem(row, c, it);
        };
        cell(0, QString(), Qt::AlignCenter, e.nowflg == 1 ? cancel : QIcon());
        cell(1, QString(), Qt::AlignCenter, ret);
        cell(2, QString(), Qt::AlignCenter, lost);
        cell(3, QStringLiteral(" ") + e.accn, Qt::AlignLeft);
        cell(4, QString(), Qt::AlignCenter, book);
        cell(5, mSettings.priv_chk != 0 ? QStringLiteral(" ") + e.title1 : QString(), Qt::AlignLeft);
        cell(6, QStringLiteral(" ") + e.termdate, Qt::AlignHCenter);
        cell(7, e.extendcnt + QStringLiteral(" "), Qt::AlignRight);
        cell(8, QString(), Qt::AlignLeft);
    }
}

void TfRental::pShowSpKikan() {
    lblSpKikan->setText(cfSpKikanText(mUseLimitRec, today()));
}

void TfRental::pShowRentalCount() {
    const TRentalCount c = bokla::pShowRentalCount(lblUserId->text(), maryRentalData, mUseLimitRec, mLooseState,
                                            mintPrivLevel, mSumFlg, QDate::currentDate());
    lblLend_sum->setText(c.lendSum);
    lblMediaLendBase->setText(c.baseLabel);
    lblMediaLendBaseCnt->setText(c.baseCnt);
    lblMediaLendBaseCnt->setVisible(c.baseCntVisible);
}

void TfRental::pShowTorioki(const QString& userId) {
    pnlTorioki->hide();
    const QStringList titles = pGetToriokiTitles(userId);
    if (titles.isEmpty()) return;
    pnlTorioki->show();
    switch (mSettings.msgtype_rese_wait) {
    case 0:
        cfRentalMsgBoxCode(this, rmAutoClose, QStringLiteral("00113"), -1);
        break;
    case 1:
    case 2:
        cfRentalMsgBoxCode(this, rmNotice, QStringLiteral("00113"), -1);
        break;
    case 3:
        pnlTorioki->hide();
        break;
    default:
        break;
    }
    QString text;
    for (int i = 0; i < titles.size() && i < 10; ++i) text += titles[i] + QLatin1Char('\n');
    lblToriokiMsg->setText(text);
    lblHoka->setVisible(titles.size() > 10);
}

QString TfRental::takePending(QLineEdit* field) {
    if (!pstrMsgBoxBarCode.isEmpty()) {
        field->setText(pstrMsgBoxBarCode + field->text());
        pstrMsgBoxBarCode.clear();
    }
    return field->text();
}

// A mode code in a field; true when the scan ends here.
bool TfRental::takeModeCode(QLineEdit* field, bool bookField) {
    QString result;
    cpChkModeBarcode(this, field->text(), result);
    if (result.isEmpty()) {
        field->clear();
        return true;
    }
    if (result == QLatin1String("0100")) {
        field->clear();
        leaveTo(2, 201);
    } else if (result == QLatin1String("0001")) {
        field->clear();
        RenImgClick();
        if (bookField) edtSno->setFocus();
    } else if (result == QLatin1String("0010")) {
        field->clear();
        if (mSettings.ichiji_mode != 0) leaveTo(2, 203);
    } else if (result == QLatin1String("1000")) {
        field->clear();
        leaveTo(2, 204);
    } else {
        return false;
    }
    return true;
}

void TfRental::edtSnoKeyDown() {
    cpPlaySound(QStringLiteral("SoundRentBarCd"));
    takePending(edtSno);
    if (takeModeCode(edtSno, false)) return;
    mSettings = cfReadRentalSettings();
    edtSno->setText(cfBarcodeToUserId(edtSno->text().trimmed(), false, 0, true));
    QString stored;
    if (!cfChkUserId(edtSno->text(), stored)) {
        NGSound->start();
        cfRentalMsgBoxCode(this, rmNotice, QStringLiteral("00070"), -1);
        edtSno->clear();
        edtSno->setFocus();
        return;
    }
    switchToUser(stored.toUpper());
}

void TfRental::switchToUser(const QString& id) {
    edtSno->setText(id);
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select u.id, u.user_name, u.user_name_yomi, u.kind_user1_id, g.grade_name, c.class_name"
                             "  from m_user u"
                             "  left join m_grade g on g.lib_id = u.lib_id and g.id = u.grade_id"
                             "  left join m_class c on c.lib_id = u.lib_id and c.id = u.class_id"
                             " where u.lib_id = :lib and upper(u.id) = :id and u.valid_flg = 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), id);
    q->open();
    const QString userId = q->eof() ? id : q->str(QStringLiteral("id"));
    lblUserId->setText(userId);
    lblUserName->setText(q->eof() ? QString() : q->str(QStringLiteral("user_name")));
    lblUserNameYomi->setText(q->eof() ? QString() : q->str(QStringLiteral("user_name_yomi")));
    const QString group = q->eof() ? QString() : q->str(QStringLiteral("kind_user1_id"));
    lblkind_user1_id->setText(group);
    QString grade = q->eof() ? QString() : q->str(QStringLiteral("grade_name")).trimmed();
    const QString cls = q->eof() ? QString() : q->str(QStringLiteral("class_name")).trimmed();
    if (!cls.isEmpty()) grade += cls + QStringLiteral("組");
    lblGrade->setText(grade);
    pShowTorioki(userId);
    maryRentalData = pGetRentalData(userId);
    pInitGrid();
    pShowGrid();
    mSumFlg = cfGroupSumFlg(group);
    cpGetUseLimit(group, mUseLimitRec);
    mLooseState = fChkLoose(maryRentalData, mSettings.loose_rental, today());
    edtSno->clear();
    if (mLooseState == 2) {
        NGSound->start();
        cfRentalMsgBoxCode(this, rmAutoClose, QStringLiteral("00115"), -1);
        edtSno->setFocus();
    } else {
        if (mLooseState == 1) {
            OKSound->start();
            cfRentalMsgBoxCode(this, rmAutoClose, QStringLiteral("00163"), -1);
        }
        edtBno->setFocus();
    }
    pShowRentalCount();
    pShowSpKikan();
}

void TfRental::edtBnoKeyDown() {
    cpPlaySound(QStringLiteral("SoundRentBarCd"));
    takePending(edtBno);
    if (takeModeCode(edtBno, true)) return;
    mSettings = cfReadRentalSettings();
    const QString code = edtBno->text().trimmed();
    QString userId;
    const int kind = cfChkBarcodeKind(code, userId);
    if (lblUserId->text().trimmed().isEmpty() && kind != 2) {
        NGSound->start();
        pblnMsgBoxShow = true;
        struct Lower {
            ~Lower() { pblnMsgBoxShow = false; }
        } lower;
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00144"), mtInformation, mbOK, QString());
        edtBno->clear();
        edtSno->setFocus();
        return;
    }
    if (kind == 2) {
        // A user's card in the book field switches to that user.
        edtBno->clear();
        edtSno->setFocus();
        edtSno->setText(cfBarcodeToUserId(code, false, 0, true));
        edtSnoKeyDown();
        return;
    }
    if (kind == 0) {
        NGSound->start();
        cfRentalMsgBoxCode(this, rmNotice, QStringLiteral("00071"), -1);
        edtBno->clear();
        edtBno->setFocus();
        return;
    }
    const QString accn = cfMkAccn(code, 0, true);
    if (fChkRental(lblUserId->text(), accn)) {
        pShowRentalCount();
        pShowGrid();
    }
    edtBno->clear();
}

// Shows one step of the decision; the answer of a question.
bool TfRental::showPop(const TRentalPop& pop) {
    const int completion = mSettings.completion_time * 100;
    switch (pop.kind) {
    case TPopKind::AutoClose:
        return cfRentalMsgBoxCode(this, rmAutoClose, pop.code, -1);
    case TPopKind::Question:
        return cfRentalMsgBoxCode(this, rmQuestion, pop.code, -1);
    case TPopKind::Notice:
        return cfRentalMsgBoxCode(this, rmNotice, pop.code, -1);
    case TPopKind::Refuse:
        NGSound->start();
        return cfRentalMsgBoxCode(this, rmAutoClose, pop.code, completion);
    case TPopKind::RefuseNotice:
        NGSound->start();
        return cfRentalMsgBoxCode(this, rmNotice, pop.code, -1);
    case TPopKind::RefuseAuto:
        NGSound->start();
        return cfRentalMsgBoxCode(this, rmAutoClose, pop.code, -1);
    }
    return true;
}

bool TfRental::fChkRental(const QString& userId, const QString& accn) {
    const QDateTime now = QDateTime::currentDateTime();
    mstrDate = cfDateStr(now.date());
    mstrTime = now.toString(QStringLiteral("hh:mm"));
    TRentalScan scan;
    scan.userId = userId;
    scan.accn = accn;
    scan.date = mstrDate;
    scan.time = mstrTime;
    scan.list = &maryRentalData;
    scan.limits = mUseLimitRec;
    scan.privLevel = mintPrivLevel;
    // The decision runs again with each answer; what was shown already is not shown again.
    TRentalAnswers answers;
    int shown = 0;
    TRentalDecision d;
    for (;;) {
        d = bokla::fChkRental(scan, mSettings, answers);
        for (; shown < d.pops.size(); ++shown) {
            const bool yes = showPop(d.pops[shown]);
            if (d.pops[shown].kind == TPopKind::Question) answers.insert(d.pops[shown].code, yes);
        }
        if (d.result != TRentalDecision::Ask) break;
    }
    if (d.result != TRentalDecision::Lend) {
        if (d.toUserField) {
            edtBno->clear();
            edtSno->setFocus();
        }
        return false;
    }
    pSetRental(scan, d, maryRentalData);
    pShowTorioki(userId);
    if (mintPrivLevel == 0 && mSumFlg && !d.extension) pChkCommend(userId);
    OKSound->start();
    cfRentalMsgBoxCode(this, rmAutoClose, d.successCode, mSettings.completion_time * 100);
    return true;
}

void TfRental::pChkCommend(const QString& userId) {
    for (const TCommendHit& h : bokla::pChkCommend(userId, QDate::currentDate()))
        cfShowCommend(this, h.image, h.msg1, h.msg2, h.msg3, mSettings.award_time * 100);
}

void TfRental::DrawGrid1Click(int row, int col) {
    stopClear();
    edtBno->setFocus();
    if (row < 1 || row > maryRentalData.size() || col > 2) return;
    const int i = row - 1;
    if (col == 0 && maryRentalData[i].nowflg != 1) return;
    static const char* const questions[3] = {"00105", "00106", "00107"};
    bool yes = false;
    {
        pintMsgBoxNoCarry = 1;
        struct Reset {
            ~Reset() { pintMsgBoxNoCarry = 0; }
        } reset;
        yes = cfRentalMsgBoxCode(this, rmQuestion, QLatin1String(questions[col]), -1);
    }
    if (!yes) return;
    const QDateTime now = QDateTime::currentDateTime();
    mstrDate = cfDateStr(now.date());
    mstrTime = now.toString(QStringLiteral("hh:mm"));
    if (col == 0) {
        cpCancelRental(maryRentalData[i]);
        TRentalData again;
        if (cfGetRentalById(maryRentalData[i].id, again)) {
            maryRentalData[i] = again;  // an extension undone: the loan stays
            pShowGrid();
            pShowRentalCount();
            return;
        }
    } else {
        cpForceReturn(maryRentalData[i], lblUserId->text(), col == 2, mintPrivLevel, mstrDate, mstrTime);
    }
    maryRentalData.removeAt(i);
    pInitGrid();
    pShowGrid();
    pShowRentalCount();
}

void TfRental::pnlUserSearchClick() {
    stopClear();
    timIdle->stop();
    if (!cfUserSearchRegistered()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("90001"), mtInformation, mbOK, QString());
        timIdle->start();
        edtSno->setFocus();
        return;
    }
    QString id;
    const bool chosen = cfRunUserSearch(this, id);
    timIdle->start();
    edtSno->setFocus();
    if (!chosen) return;
    // The chosen number goes in as if the card had been scanned (Enter called directly).
    edtSno->setText(id);
    edtSnoKeyDown();
}

void TfRental::leaveTo(int menu, int form) {
    timIdle->stop();
    timClear->stop();
    pintNextMenu = menu;
    pintNextForm = form;
    pstrNextParam.clear();
    accept();
}

void TfRental::backImgClick() {
    timIdle->stop();
    timClear->stop();
    reject();
}

// The form's key preview: scans end with Enter in the two number fields.
void TfRental::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    QWidget* focus = cfKeyReceiver();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (focus == edtSno || focus == edtBno)) {
        key = 0;
        stopClear();
        if (focus == edtSno) edtSnoKeyDown();
        else edtBnoKeyDown();
        return;
    }
    switch (key) {
    case Qt::Key_F1:
        leaveTo(2, 201);
        break;
    case Qt::Key_F2:
        RenImgClick();
        edtSno->setFocus();
        break;
    case Qt::Key_F3:
        if (mSettings.ichiji_mode != 0) leaveTo(2, 203);
        else leaveTo(2, 204);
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
    default:
        TfBaseForm::FormKeyDown(key, shift);
        return;
    }
    key = 0;
}

bool TfRental::eventFilter(QObject* o, QEvent* e) {
    if ((o == edtSno || o == edtBno) && e->type() == QEvent::KeyPress) {
        stopClear();
    } else if ((o == edtSno || o == edtBno) && e->type() == QEvent::FocusIn) {
        static_cast<QWidget*>(o)->setStyleSheet(QStringLiteral("background-color: #F9F586;"));
    } else if ((o == edtSno || o == edtBno) && e->type() == QEvent::FocusOut) {
        static_cast<QWidget*>(o)->setStyleSheet(QString());
    }
    return TfBaseForm::eventFilter(o, e);
}

void registerRentalScreen() {
    // The hand-over value is the user number.
    cpRegisterScreen(202, [](QWidget* o, const QString& param) -> QDialog* { return new TfRental(o, param); });
}

}  // namespace bokla
