#include "circulation/CounterForm.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOption>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "circulation/RenCommon.h"
#include "circulation/RentalMsgBox.h"
#include "circulation/VoiceGuide.h"
#include "foundation/Barcode.h"
#include "foundation/Func.h"
#include "foundation/Logs.h"
#include "foundation/db/Connection.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "platform/winsys/WinSys.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/Navigation.h"

namespace bokla {

namespace {

// The strips' buttons are the kit's picture buttons.
TPictureButton* pictureOf(QPushButton* b) { return static_cast<TPictureButton*>(b); }

// A key the field takes as text: a printable character with no modifier but Shift or the
// keypad's. None of the line edit's editing keys is such a key.
bool counterFormTypedCharacter(const QLineEdit* field, const QKeyEvent& k) {
    const Qt::KeyboardModifiers m = k.modifiers();
    if (m != Qt::NoModifier && m != Qt::ShiftModifier && m != Qt::KeypadModifier) return false;
    if (k.key() >= Qt::Key_Escape || field->isReadOnly() || field->echoMode() != QLineEdit::Normal ||
        field->completer())
        return false;
    const QString t = k.text();
    return !t.isEmpty() && t.at(0).isPrint();
}

// The counters' scan fields. A scan is a run of typed characters, and the line edit tests
// each one against all of its editing keys twice (as a shortcut override, then as a key
// press) before it takes it as text, though none of those keys is a character: a typed
// character goes into the text at once, with what the line edit does after it, and its
// release is not handled a second time.
class TCounterScanField : public QLineEdit {
public:
    // seen: what the form does at a key press and a focus change of the field, before the
    // line edit's own handling (as an event filter would, without a filter's dispatch for
    // each of the field's many events).
    using Seen = std::function<void(QLineEdit*, QEvent::Type)>;
    TCounterScanField(QWidget* parent, Seen seen) : QLineEdit(parent), mSeen(std::move(seen)) {
        // A scan is digits and Latin letters, which need no text shaping: the line edit lays
        // its text out again at every character. Only this attribute is set; the rest of the
        // font still comes from the form.
        QFont plain;
        plain.setStyleStrategy(QFont::PreferNoShaping);
        setFont(plain);
    }

protected:
    bool event(QEvent* e) override {
        const QEvent::Type type = e->type();
        if (type == QEvent::KeyPress || type == QEvent::FocusIn || type == QEvent::FocusOut) {
            mSeen(this, type);
            if (type != QEvent::KeyPress && mColoured != (type == QEvent::FocusIn)) {
                mColoured = type == QEvent::FocusIn;
                update();
            }
        }
        // The press of a typed character did what the line edit does at its release.
        if (e->type() == QEvent::KeyRelease && counterFormTypedCharacter(this, *static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
        if (e->type() == QEvent::ShortcutOverride) {
            const auto* k = static_cast<QKeyEvent*>(e);
            if (counterFormTypedCharacter(this, *k)) {
                e->accept();  // the field's own key, as the line edit says of it
                return true;
            }
            // The Enter that ends a scan is none of the line edit's keys either: it would
            // compare it with each of its editing keys to say so, and leave it to the form.
            const Qt::KeyboardModifiers m = k->modifiers();
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
                (m == Qt::NoModifier || m == Qt::KeypadModifier))
                return QWidget::event(e);
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!counterFormTypedCharacter(this, *e)) {
            mBlinkRestarted.invalidate();
            QLineEdit::keyPressEvent(e);
            return;
        }
        insert(e->text());
        // After a key it took the line edit shows the cursor and starts its blinking again
        // (its key release handler does just that). Within a scanner's burst the cursor is
        // still showing from the burst's first key: a timer stopped and started again per
        // character would change nothing on the screen.
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        if (!mBlinkRestarted.isValid() || mBlinkRestarted.elapsed() >= std::min(50, flash / 4)) {
            QLineEdit::keyReleaseEvent(e);
            mBlinkRestarted.start();
        }
        e->accept();
    }
    // Any other key, a click or a focus change restarts the blinking its own way.
    void focusInEvent(QFocusEvent* e) override {
        mBlinkRestarted.invalidate();
        QLineEdit::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        mBlinkRestarted.invalidate();
        QLineEdit::focusOutEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        mBlinkRestarted.invalidate();
        QLineEdit::mousePressEvent(e);
    }
    // Coloured from its focus in to its focus out: the panel is drawn from this option's
    // palette. Setting the widget's palette at each focus change resolved and sent it anew,
    // twice a scan.
    void initStyleOption(QStyleOptionFrame* option) const override {
        QLineEdit::initStyleOption(option);
        if (!mColoured) return;
        // The coloured palette is made again only when the field's own one has changed.
        if (mColouredFrom.cacheKey() != option->palette.cacheKey()) {
            mColouredFrom = option->palette;
            mColouredPalette = option->palette;
            mColouredPalette.setColor(QPalette::Base, QColor(0xF9, 0xF5, 0x86));
        }
        option->palette = mColouredPalette;
    }

private:
    Seen mSeen;
    bool mColoured = false;
    mutable QPalette mColouredFrom;
    mutable QPalette mColouredPalette;
    QElapsedTimer mBlinkRestarted;  // when a typed character last restarted the blinking
};

}  // namespace

QPixmap cfCounterPicture(TCounterPicture which) {
    static QHash<int, QPixmap> cache;
    const int key = int(which);
    if (cache.contains(key)) return cache.value(key);
    const bool book = which == TCounterPicture::Book;
    QPixmap pm(book ? QSize(kBookIconWidth, 42) : QSize(kIconWidth, 43));
    pm.fill(Qt::transparent);
    QStyle::StandardPixmap sp = QStyle::SP_FileIcon;
    switch (which) {
    case TCounterPicture::Undo:
    case TCounterPicture::Return:
        sp = QStyle::SP_ArrowBack;
        break;
    case TCounterPicture::Cancel:
        sp = QStyle::SP_DialogCancelButton;
        break;
    case TCounterPicture::Lost:
        sp = QStyle::SP_MessageBoxWarning;
        break;
    case TCounterPicture::Book:
        sp = QStyle::SP_FileIcon;
        break;
    }
    QPainter p(&pm);
    const QPixmap icon = QApplication::style()->standardIcon(sp).pixmap(32, 32);
    p.drawPixmap((pm.width() - icon.width()) / 2, (pm.height() - icon.height()) / 2, icon);
    p.end();
    cache.insert(key, pm);
    return pm;
}

void TCounterGridDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    const QRect r = opt.rect;
    const QColor lineColor = opt.palette.color(QPalette::WindowText);
    p->save();
    p->setClipRect(r);
    const QVariant bg = index.data(Qt::BackgroundRole);
    p->fillRect(r, bg.canConvert<QBrush>() ? bg.value<QBrush>() : opt.palette.base());
    const QVariant pic = index.data(Qt::DecorationRole);
    if (pic.canConvert<QPixmap>()) {
        const QPixmap pm = pic.value<QPixmap>();
        if (!pm.isNull()) p->drawPixmap(r.topLeft(), pm);
    }
    QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
        QFont f = opt.font;
        f.setPointSize(12);
        f.setBold(false);
        p->setFont(f);
        const QVariant fg = index.data(Qt::ForegroundRole);
        p->setPen(fg.canConvert<QBrush>() ? fg.value<QBrush>().color() : lineColor);
        const int align = index.data(Qt::TextAlignmentRole).toInt();
        // Texts aligned to the top may hold a line break of their own (CR LF).
        const bool wrap = (align & Qt::AlignTop) != 0;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        p->drawText(r.adjusted(1, 1, -1, -1), align | (wrap ? Qt::TextWordWrap : Qt::TextSingleLine), text);
    }
    p->setPen(lineColor);
    p->drawLine(r.bottomLeft(), r.bottomRight());
    p->drawLine(r.topLeft(), r.bottomLeft());
    p->restore();
}

TfCounterForm::TfCounterForm(QWidget* owner, int own, const QString& caption, const QStringList& backgrounds,
                             const char* ngSoundKey, const char* okSoundKey)
    : TfBaseForm(owner), mOwn(own), mBackgrounds(backgrounds) {
    setWindowTitle(caption);
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    imgBackGround = cfPlaced<QLabel>(this, "imgBackGround", QRect(0, 0, 1024, 768));
    imgBackGround->setScaledContents(true);
    // The form colour, wherever no background picture is installed (the base form's style
    // colours the form itself).
    QPalette pal = imgBackGround->palette();
    pal.setColor(QPalette::Window, QColor(253, 245, 230));
    imgBackGround->setPalette(pal);
    imgBackGround->setAutoFillBackground(true);
    lblSpKikan = cfPlacedLabel(this, "lblSpKikan", QString(), QRect(300, 10, 560, 32));
    QFont sp = lblSpKikan->font();
    sp.setPixelSize(20);
    sp.setBold(true);
    lblSpKikan->setFont(sp);
    buildStrips();

    timClear = new QTimer(this);
    timClear->setObjectName(QStringLiteral("timClear"));
    connect(timClear, &QTimer::timeout, this, &TfCounterForm::timClearTimer);
    // Qt has no idle event: a short timer stands in for the application's idle handler.
    timIdle = new QTimer(this);
    timIdle->setInterval(100);
    connect(timIdle, &QTimer::timeout, this, &TfCounterForm::pOnIdle);
    NGSound = new QTimer(this);
    NGSound->setObjectName(QStringLiteral("NGSound"));
    OKSound = new QTimer(this);
    OKSound->setObjectName(QStringLiteral("OKSound"));
    for (QTimer* t : {NGSound, OKSound}) {
        t->setInterval(1);
        t->setSingleShot(true);
    }
    // A screen without sounds names no keys.
    const QString ng = QLatin1String(ngSoundKey), ok = QLatin1String(okSoundKey);
    if (!ng.isEmpty()) connect(NGSound, &QTimer::timeout, this, [ng] { cpPlaySound(ng); });
    if (!ok.isEmpty()) connect(OKSound, &QTimer::timeout, this, [ok] { cpPlaySound(ok); });
}

TfCounterForm::~TfCounterForm() { mTimeout.restore(); }

void TfCounterForm::buildStrips() {
    auto strip = [&](const char* name, const char* ret, const char* ren, const char* ichiji, const char* stat,
                     const char* kani, QPushButton** out) {
        auto* w = cfPlaced<QWidget>(this, name, QRect(24, 676, 976, 84));
        const char* names[5] = {ret, ren, ichiji, stat, kani};
        for (int i = 0; i < 5; ++i) out[i] = cfPictureButton(w, names[i], QString());
        out[4]->setGeometry(976 - 150, 0, 150, 80);  // the easy search sits on the right
        return w;
    };
    QPushButton* classic[5];
    QPushButton* v6[5];
    pnlOperate = strip("pnlOperate", "RetImg", "RenImg", "IchijiImg", "RenStatImg", "KaniImg", classic);
    pnlOperateV6 = strip("pnlOperateV6", "RetImgV6", "RenImgV6", "IchijiImgV6", "RenStatImgV6", "KaniImgV6", v6);
    RetImg = classic[0], RenImg = classic[1], IchijiImg = classic[2], RenStatImg = classic[3], KaniImg = classic[4];
    RetImgV6 = v6[0], RenImgV6 = v6[1], IchijiImgV6 = v6[2], RenStatImgV6 = v6[3], KaniImgV6 = v6[4];
    for (QPushButton** set : {classic, v6}) {
        for (int i = 0; i < 4; ++i) connect(set[i], &QPushButton::clicked, this, [this, i] { goTo(ncReturn + i); });
        connect(set[4], &QPushButton::clicked, this, [this] { leaveTo(1, 101); });
    }
    backImg = cfPictureButton(this, "backImg", QString());
    backImgV6 = cfPictureButton(this, "backImgV6", QString());
    for (QPushButton* b : {backImg, backImgV6}) {
        b->setGeometry(900, 8, 110, 40);
        connect(b, &QPushButton::clicked, this, &TfCounterForm::backImgClick);
    }
}

void TfCounterForm::FormCreate() {
    TfBaseForm::FormCreate();
    cpForgetRentalMsgTexts();
    const bool kani = cfGetOpeMenuValid(precAuthoperate.id, 1, 1);
    KaniImg->setVisible(kani);
    KaniImgV6->setVisible(kani);
    timIdle->start();
    timClear->setInterval(
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("rental_disp_clear"), QStringLiteral("60"), 1).toInt() * 1000);
    timClear->stop();
    mintPrivLevel = cfGetPrivLevel();
    if (speechGuided()) {
        mintTitleRead = cfReadTitleRead();
        lblVoiceDebug =
            cfPlacedLabel(this, "lblVoiceDebug", QStringLiteral("音声対応(ﾃﾞﾊﾞｯｸﾞ)"), QRect(335, 56, 234, 33));
        QFont f = lblVoiceDebug->font();
        f.setPixelSize(27);
        f.setBold(true);
        lblVoiceDebug->setFont(f);
        lblVoiceDebug->setVisible(winsys::debuggerPresent());
        cpVoiceCancel();
        cpVoiceGoMsg(QStringLiteral("00010"), false, screenName());
    }
}

void TfCounterForm::FormClose() {
    timIdle->stop();
    timClear->stop();
    mTimeout.restore();
    TfBaseForm::FormClose();
}

void TfCounterForm::pOnIdle() {
    if (pblnMsgBoxShow)
        timClear->stop();
    else if (!timClear->isActive())
        timClear->start();
}

void TfCounterForm::stopClear() { timClear->stop(); }

QString TfCounterForm::screenName() const { return cfNavigationCaption(mOwn); }

void TfCounterForm::timClearTimer() {
    if (speechGuided()) {
        // The loan screens' prompt says to scan a card, the others' a book.
        const QString code = mOwn == ncRental || mOwn == ncIchiji ? QStringLiteral("00021") : QStringLiteral("00011");
        if (cfGetMsg(QStringLiteral("V"), code, screenName()) == pstrBeforeString) return;
        cpVoiceGoMsg(code, false, screenName());
    }
    resetScreen();
}

bool TfCounterForm::counterPop(int mode, const QString& code, int time) {
    if (speechGuided()) cpVoiceGoMsg(code, false);
    return cfRentalMsgBoxCode(this, mode, code, time);
}

bool TfCounterForm::counterPop2(int mode, const QString& code, const QString& text, int time) {
    if (speechGuided()) {
        // The operator's text is said as it is, even when it looks like a message code.
        if (text.isEmpty())
            cpVoiceGoMsg(code, false);
        else
            cpVoiceGoText(text, false);
    }
    return cfRentalMsgBox2(this, mode, text.isEmpty() ? cfGetMsg(QStringLiteral("I"), code) : text, time);
}

QString TfCounterForm::nextPrompt(QLineEdit* field) const { return mFieldPrompts.value(field); }

void TfCounterForm::askNext(QLineEdit* field) {
    if (!speechGuided()) return;
    const QString code = nextPrompt(field);
    if (!code.isEmpty()) cpVoiceGoMsg(code, false);
}

void TfCounterForm::scanClosed(QLineEdit* field) {
    field->clear();
    field->setFocus();
    askNext(field);
}

namespace {
// The longest a counter's statement waits for the server (a lock another counter holds, a
// busy server).
constexpr char kScanTimeout[] = "8s";
}  // namespace

void TCounterTimeout::apply() {
    if (mSession && pconMain && pconMain->isOpen() && pconMain->handle() == mSession) return;
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select current_setting('statement_timeout') as was,"
                             " set_config('statement_timeout', :limit, false)"));
    q->bind(QStringLiteral("limit"), QLatin1String(kScanTimeout));
    q->open();
    mWas = q->str(QStringLiteral("was"));
    mSession = pconMain->handle();
}

void TCounterTimeout::restore() {
    // A session lost meanwhile has lost the setting with it.
    const bool same = mSession && pconMain && pconMain->isOpen() && pconMain->handle() == mSession;
    mSession = nullptr;
    if (!same) return;
    try {
        auto q = cfMkQuery(false);
        q->setSql(QStringLiteral("select set_config('statement_timeout', :was, false)"));
        q->bind(QStringLiteral("was"), mWas);
        q->open();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
}

TKeyHold::TKeyHold() {
    QCoreApplication::instance()->installEventFilter(this);
    // Timers wait: the auto-clear must not empty the field before the message is shown.
    QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
    QCoreApplication::instance()->removeEventFilter(this);
}

bool TKeyHold::eventFilter(QObject* o, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* k = static_cast<QKeyEvent*>(e);
        mKeys.append({QPointer<QObject>(o), k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat()});
        return true;
    }
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

void TKeyHold::giveBack() {
    for (const Key& k : std::exchange(mKeys, {}))
        if (k.to) QCoreApplication::postEvent(k.to, new QKeyEvent(k.type, k.key, k.mods, k.text, k.autoRepeat));
}

void TfCounterForm::pressEnter(QLineEdit* field) {
    stopClear();
    // Each scan cuts short what is still being said.
    if (speechGuided()) cpVoiceCancel();
    // A scan handled within this one (a card in the book field) keeps its clock reading.
    struct ScanClock {
        QDateTime& at;
        const bool outer;
        explicit ScanClock(QDateTime& t) : at(t), outer(!t.isValid()) {
            if (outer) at = QDateTime::currentDateTime();
        }
        ~ScanClock() {
            if (outer) at = QDateTime();
        }
    } clock(mScanTime);
    // A failed statement or a lost server ends this scan only: the message is shown
    // (a lost server in one plain message), the scanned number stays in the field, selected,
    // so that Enter tries it again and the next scan replaces it.
    const QString scanned = field ? field->text() : QString();
    try {
        mTimeout.apply();
        scanEntered(field);
    } catch (const std::exception& e) {
        TKeyHold held;
        if (field) {
            if (field->text().isEmpty()) field->setText(scanned);
            field->setFocus();
            field->selectAll();
        }
        cpScreenError(this, e);
        held.giveBack();
    }
}

void TfCounterForm::goTo(int code) {
    if (code == mOwn)
        resetScreen();
    else
        leaveTo(2, code);
}

void TfCounterForm::leaveTo(int menu, int form, const QString& param) {
    timIdle->stop();
    timClear->stop();
    pintNextMenu = menu;
    pintNextForm = form;
    pstrNextParam = param;
    accept();
}

void TfCounterForm::backImgClick() {
    timIdle->stop();
    timClear->stop();
    reject();
}

void TfCounterForm::pShowSpKikan() { showText(lblSpKikan, cfSpKikanText(mUseLimitRec, today())); }

void TfCounterForm::showDesign(int design, bool ichijiMode) {
    const QString dir = cfGetImagePath(8);
    QPixmap bg;
    const QString name = design >= 0 && design < mBackgrounds.size() ? mBackgrounds[design] : mBackgrounds.value(0);
    if (bg.load(dir + name)) imgBackGround->setPixmap(bg);  // a missing picture leaves the previous one

    const bool classic = design > 1;
    pnlOperate->setVisible(classic);
    backImg->setVisible(classic);
    pnlOperateV6->setVisible(!classic);
    backImgV6->setVisible(!classic);
    // The screen's own button shows its "on" twin (the picture table pairs them).
    static const char* const pictures[4][2] = {
        {"i8_henkyaku1.gif", "i8_btn_henkyaku_1_off.bmp"},
        {"i8_kashidashi1.gif", "i8_btn_kashidashi_1_off.bmp"},
        {"i8_ichijikashidashi1.gif", "i8_btn_ichiji_1_off.gif"},
        {"i8_kashidashijyokyo1.gif", "i8_btn_jyoukyou_1_off.bmp"},
    };
    QPushButton* const buttons[4] = {classic ? RetImg : RetImgV6, classic ? RenImg : RenImgV6,
                                     classic ? IchijiImg : IchijiImgV6, classic ? RenStatImg : RenStatImgV6};
    for (int i = 0; i < 4; ++i) {
        const bool on = ncReturn + i == mOwn;
        pictureOf(buttons[i])
            ->setPicture(QLatin1String(pictures[i][classic ? 0 : 1]), cfNavigationCaption(ncReturn + i));
        pictureOf(buttons[i])->setSelected(on);
    }
    pictureOf(classic ? KaniImg : KaniImgV6)
        ->setPicture(QStringLiteral("i8_kantankensaku1.gif"), cfNavigationCaption(101));
    pictureOf(classic ? backImg : backImgV6)->setPicture(QStringLiteral("i8_modoru.gif"), QStringLiteral("戻る"));
    // Without the temporary loan the status button takes its place.
    buttons[2]->setVisible(ichijiMode);
    int x = 0;
    for (QPushButton* w : buttons) {
        if (w->isHidden()) continue;
        w->setGeometry(x, 0, 150, 80);
        x += 160;
    }
}

bool TfCounterForm::counterKey(int key) {
    const bool ichiji = ichijiMode();
    switch (key) {
    case Qt::Key_F1:
        goTo(ncReturn);
        break;
    case Qt::Key_F2:
        goTo(ncRental);
        break;
    case Qt::Key_F3:
        goTo(ichiji ? ncIchiji : ncState);
        break;
    case Qt::Key_F4:
        if (ichiji) goTo(ncState);
        break;
    case Qt::Key_F11:
        if (!KaniImg->isHidden()) leaveTo(1, 101);
        break;
    case Qt::Key_F12:
        backImgClick();
        break;
    default:
        return false;
    }
    return true;
}

// The form's key preview: scans end with Enter in a scan field.
void TfCounterForm::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    auto* field = qobject_cast<QLineEdit*>(cfKeyReceiver());
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mScanFields.contains(field)) {
        key = 0;
        pressEnter(field);
        return;
    }
    if (counterKey(key)) {
        key = 0;
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

bool TfCounterForm::copyScanned(QLineEdit* field, const QString& code) {
    QString userId;
    const int kind = cfChkBarcodeKind(code, userId);
    if (kind == 2) {
        // A card at this counter takes its user to the loan screen.
        field->setText(userId.toUpper());
        leaveTo(2, ncRental, cfBarcodeToUserId(code, false, 0, true));
        return false;
    }
    if (kind == 0) {
        NGSound->start();
        counterPop(rmNotice, QStringLiteral("00071"), -1);
        scanClosed(field);
        return false;
    }
    return true;
}

bool TfCounterForm::takeModeCode(QLineEdit* field, int without0010, bool ownResets) {
    QString result;
    cpChkModeBarcode(this, field->text(), result);
    if (result.isEmpty()) {
        field->clear();
        return true;
    }
    int code = 0;
    if (result == QLatin1String("0100"))
        code = ncReturn;
    else if (result == QLatin1String("0001"))
        code = ncRental;
    else if (result == QLatin1String("0010"))
        code = ichijiMode() || mOwn == ncIchiji ? ncIchiji : without0010;
    else if (result == QLatin1String("1000"))
        code = ncState;
    else
        return false;
    field->clear();
    if (code != 0 && (ownResets || code != mOwn)) goTo(code);
    return true;
}

QString TfCounterForm::takePending(QLineEdit* field) {
    if (!speechGuided() && !pstrMsgBoxBarCode.isEmpty()) {
        field->setText(pstrMsgBoxBarCode + field->text());
        pstrMsgBoxBarCode.clear();
    }
    return field->text();
}

QLineEdit* TfCounterForm::scanField(QWidget* parent, const char* name, const QRect& r, const char* prompt) {
    auto* e = new TCounterScanField(parent, [this](QLineEdit* f, QEvent::Type t) { scanFieldEvent(f, t); });
    e->setObjectName(QLatin1String(name));
    e->setGeometry(r);
    e->setAttribute(Qt::WA_InputMethodEnabled, false);
    mScanFields << e;
    if (prompt) mFieldPrompts.insert(e, QLatin1String(prompt));
    return e;
}

void TfCounterForm::scanFieldEvent(QLineEdit* field, QEvent::Type type) {
    if (type == QEvent::KeyPress) {
        stopClear();
    } else if (type == QEvent::FocusIn) {
        // Only a move from another control asks: the focus coming back from a pop-up or
        // another window does not.
        const bool moved = field != mLastField;
        mLastField = field;
        if (moved && speechGuided() && mFieldPrompts.contains(field)) cpVoiceGoMsg(mFieldPrompts.value(field), false);
    }
}

QTableWidget* TfCounterForm::makeGrid(const QRect& r) {
    auto* g = cfPlaced<QTableWidget>(this, "DrawGrid1", r);
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(43);
    g->setShowGrid(false);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the columns fit the window
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    g->setFocusPolicy(Qt::NoFocus);
    g->setItemDelegate(new TCounterGridDelegate(g));
    return g;
}

QFont TfCounterForm::pixelFont(QFont f, int px, bool bold, const QString& family) {
    if (!family.isEmpty()) f.setFamily(family);
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

void TfCounterForm::setCell(QTableWidget* grid, int row, int col, const QString& text, Qt::Alignment align,
                            const QColor& background, const QColor& foreground, const QPixmap& picture) {
    const Qt::Alignment a = (align & Qt::AlignVertical_Mask).toInt() != 0 ? align : align | Qt::AlignVCenter;
    QTableWidgetItem* it = grid->item(row, col);
    if (!it) {
        it = new QTableWidgetItem(text);
        it->setTextAlignment(a);
        it->setBackground(background);
        if (foreground.isValid()) it->setForeground(foreground);
        if (!picture.isNull()) it->setData(Qt::DecorationRole, picture);
        grid->setItem(row, col, it);
        return;
    }
    // A cell that is there already (the next user's list, a row written again) changes only
    // what differs: a new item per cell costs each scan more than the rest of the list.
    showCellText(it, text);
    if (it->data(Qt::TextAlignmentRole).toInt() != a.toInt()) it->setTextAlignment(a);
    if (it->background() != QBrush(background)) it->setBackground(background);
    const QVariant fg = it->data(Qt::ForegroundRole);
    if (foreground.isValid()) {
        if (!fg.isValid() || qvariant_cast<QBrush>(fg) != QBrush(foreground)) it->setForeground(foreground);
    } else if (fg.isValid()) {
        it->setData(Qt::ForegroundRole, QVariant());
    }
    showCellPicture(it, picture);
}

void TfCounterForm::showCellText(QTableWidgetItem* it, const QString& text) {
    if (it->text() != text) it->setText(text);
}

void TfCounterForm::showCellPicture(QTableWidgetItem* it, const QPixmap& picture) {
    const QVariant pic = it->data(Qt::DecorationRole);
    const QPixmap had = pic.isValid() ? qvariant_cast<QPixmap>(pic) : QPixmap();
    if (picture.isNull()) {
        if (pic.isValid()) it->setData(Qt::DecorationRole, QVariant());
    } else if (had.isNull() || had.cacheKey() != picture.cacheKey()) {
        it->setData(Qt::DecorationRole, picture);
    }
}

void TfCounterForm::showText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void TfCounterForm::setHeading(QTableWidget* grid, const QStringList& titles) {
    grid->setRowHeight(0, 22);
    for (int c = 0; c < grid->columnCount(); ++c)
        setCell(grid, 0, c, titles.value(c), Qt::AlignCenter, cfWinColor(0xC0E0FF));
}

QDateTime TfCounterForm::scanNow() const { return mScanTime.isValid() ? mScanTime : QDateTime::currentDateTime(); }

QString TfCounterForm::today() const { return cfDateStr(scanNow().date()); }

// ---------------------------------------------------------------------------------------

TfLendForm::TfLendForm(QWidget* owner, int own, int kind, const QString& caption, const QStringList& backgrounds)
    : TfCounterForm(owner, own, caption, backgrounds, "SoundRentOther", "SoundRentNormal"), mKind(kind) {
    buildUserPart();
    cfPlacedLabel(this, "Label3", QStringLiteral("本のバーコードを読み取らせてください。"), QRect(24, 232, 520, 24));
    edtBno = scanField(this, "edtBno", QRect(24, 260, 240, 32));
    DrawGrid1 = makeGrid(QRect(24, 304, 976, 360));
    connect(DrawGrid1, &QTableWidget::cellClicked, this, &TfLendForm::DrawGrid1Click);
    connect(DrawGrid1, &QTableWidget::cellPressed, this, [this] { edtBno->setFocus(); });
    buildTorioki();
}

TfLendForm::~TfLendForm() = default;

void TfLendForm::buildUserPart() {
    cfPlacedLabel(this, "Label2", QStringLiteral("利用する人のバーコードを読み取らせてください。"),
                  QRect(24, 40, 520, 24));
    edtSno = scanField(this, "edtSno", QRect(24, 68, 240, 32), "00003");
    connect(edtSno, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t != t.toUpper()) {
            const int pos = edtSno->cursorPosition();
            edtSno->setText(t.toUpper());
            edtSno->setCursorPosition(pos);
        }
    });
    pnlUserSearch = cfPlaced<QPushButton>(this, "pnlUserSearch", QStringLiteral("利用者検索"), QRect(276, 68, 120, 32));
    pnlUserSearch->setFocusPolicy(Qt::NoFocus);
    connect(pnlUserSearch, &QPushButton::clicked, this, &TfLendForm::pnlUserSearchClick);
    // The borrower in the return screen's sizes: the name 32 px, its reading 20 px "ＭＳ ゴシック",
    // the number and the class 20 px, read from the counter's distance.
    lblUserId = cfPlacedLabel(this, "lblUserId", QString(), QRect(24, 108, 160, 32));
    lblUserId->setFont(pixelFont(font(), 20, false));
    lblUserName = cfPlacedLabel(this, "lblUserName", QString(), QRect(190, 102, 300, 40));
    lblUserName->setFont(pixelFont(font(), 32, false));
    QLabel* san = cfPlacedLabel(this, "Label4", QStringLiteral("さん"), QRect(494, 106, 50, 32));
    san->setFont(pixelFont(font(), 24, false));
    lblUserNameYomi = cfPlacedLabel(this, "lblUserNameYomi", QString(), QRect(190, 142, 300, 28));
    lblUserNameYomi->setFont(pixelFont(font(), 20, false, QStringLiteral("ＭＳ ゴシック")));
    lblGrade = cfPlacedLabel(this, "lblGrade", QString(), QRect(24, 142, 160, 28));
    lblGrade->setFont(pixelFont(font(), 20, false));
    lblkind_user1_id = cfPlacedLabel(this, "lblkind_user1_id", QString(), QRect(0, 0, 0, 0));
    lblkind_user1_id->hide();
    lblLend_sum = cfPlacedLabel(this, "lblLend_sum", QString(), QRect(24, 170, 600, 28));
    lblMediaLendBase = cfPlacedLabel(this, "lblMediaLendBase", QString(), QRect(24, 198, 400, 28));
    lblMediaLendBaseCnt = cfPlacedLabel(this, "lblMediaLendBaseCnt", QString(), QRect(130, 198, 40, 28));
    lblMediaLendBaseCnt->setAlignment(Qt::AlignCenter);
    QFont count = lblMediaLendBaseCnt->font();
    count.setBold(true);
    lblMediaLendBaseCnt->setFont(count);
}

void TfLendForm::buildTorioki() {
    pnlTorioki = cfFilledPanel(this, "pnlTorioki", palette().color(QPalette::Base), QRect(600, 40, 400, 250));
    cfPlacedLabel(pnlTorioki, "Label1", QStringLiteral("取置本"), QRect(8, 4, 100, 24));
    lblToriokiMsg = cfPlacedLabel(pnlTorioki, "lblToriokiMsg", QString(), QRect(8, 30, 384, 180));
    lblToriokiMsg->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    lblHoka = cfPlacedLabel(pnlTorioki, "lblHoka", QStringLiteral("他"), QRect(8, 212, 40, 24));
    auto* close =
        cfPlaced<QPushButton>(pnlTorioki, "pnlToriokiClose", QStringLiteral("閉じる"), QRect(300, 212, 90, 30));
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QPushButton::clicked, pnlTorioki, &QWidget::hide);
    pnlTorioki->hide();
}

void TfLendForm::FormCreate() {
    TfCounterForm::FormCreate();
    mSettings = cfReadRentalSettings();
    mSettingsKey = cfRentalSettingsKey();
    // The count sits over the gap after "図書はあと" in the fonts the screen has now.
    const QFontMetrics fm(lblMediaLendBase->font());
    const int gapX = lblMediaLendBase->x() + fm.horizontalAdvance(QStringLiteral("図書はあと"));
    lblMediaLendBaseCnt->setGeometry(gapX, lblMediaLendBase->y(), fm.horizontalAdvance(QStringLiteral("　　　     ")),
                                     lblMediaLendBase->height());
}

void TfLendForm::FormClose() {
    TfCounterForm::FormClose();
    maryRentalData.clear();
}

void TfLendForm::lendReset() {
    mSettings = cfReadRentalSettings(true);
    mSettingsKey = cfRentalSettingsKey();
    for (QLabel* l : {lblUserId, lblUserName, lblUserNameYomi, lblGrade, lblSpKikan, lblToriokiMsg}) l->clear();
    pClearRentalCount();
    pnlTorioki->hide();
    lblHoka->hide();
    edtSno->clear();
    edtBno->clear();
    if (isActiveWindow()) edtSno->setFocus();
    pnlUserSearch->setVisible(mSettings.valid_search_user == 0 && mintPrivLevel == 0);
    pInitGrid();
    showDesign(mSettings.renret_dsp_no, mSettings.ichiji_mode != 0);
    cpGetUseLimit(QString(), mUseLimitRec);
    pShowSpKikan();
}

void TfLendForm::fillTorioki(const QStringList& titles) {
    QString text;
    for (int i = 0; i < titles.size() && i < 10; ++i) text += titles[i] + QLatin1Char('\n');
    lblToriokiMsg->setText(text);
    lblHoka->setVisible(titles.size() > 10);
}

void TfLendForm::pClearRentalCount() {
    for (QLabel* l : {lblLend_sum, lblMediaLendBase, lblMediaLendBaseCnt}) l->clear();
}

void TfLendForm::pInitGrid(bool keepRows) {
    const bool ext = showsExtensions();
    const int cols = ext ? 9 : 8;
    const int cancelW = (mSettings.cancel_rental != 0 || mintPrivLevel == 4 || mintPrivLevel == 5) ? 0 : kIconWidth;
    const int returnW = mSettings.valid_return != 0 ? 0 : kIconWidth;
    const int lostW = mSettings.valid_lost != 0 ? 0 : kIconWidth;
    // The title takes the widths of the hidden picture columns (and of the missing extension column).
    const int titleW = (ext ? 479 : 557) + (kIconWidth - cancelW) + (kIconWidth - returnW) + (kIconWidth - lostW);
    QVector<int> widths{cancelW, returnW, lostW, 116, kBookIconWidth, titleW, 110};
    if (ext) widths << 78;
    widths << 1;
    QStringList titles{
        {}, {}, {}, QStringLiteral("蔵書番号"), {}, QStringLiteral("書名"), QStringLiteral("返却予定日")};
    if (ext) titles << QStringLiteral("延長回数");
    // The next user's list in the same columns: only the rows go, the heading stays.
    if (DrawGrid1->columnCount() == cols && widths == mGridWidths && titles == mGridTitles) {
        if (!keepRows) DrawGrid1->setRowCount(1);
        return;
    }
    DrawGrid1->clear();
    DrawGrid1->setColumnCount(cols);
    DrawGrid1->setRowCount(1);
    for (int c = 0; c < cols; ++c) {
        DrawGrid1->setColumnWidth(c, widths[c]);
        DrawGrid1->setColumnHidden(c, widths[c] == 0);
    }
    setHeading(DrawGrid1, titles);
    mGridWidths = widths;
    mGridTitles = titles;
}

// The grid shows the in-memory list: rebuilt after a list action, one row after a scan.
void TfLendForm::pShowGrid() {
    DrawGrid1->setRowCount(1 + maryRentalData.size());
    for (int r = 0; r < maryRentalData.size(); ++r) pShowRow(r);
}

void TfLendForm::pShowLoanRow(const TRentalDecision& d, int sizeBefore) {
    const int size = maryRentalData.size();
    if (!mListReread && DrawGrid1->rowCount() == sizeBefore + 1) {
        if (!d.extension && size == sizeBefore + 1) {
            DrawGrid1->insertRow(1);
            pShowRow(0);
            return;
        }
        if (d.extension && size == sizeBefore && d.listIndex >= 0 && d.listIndex < size) {
            pShowRow(d.listIndex);
            return;
        }
    }
    pShowGrid();
}

void TfLendForm::pShowRow(int r) {
    const QColor body = cfWinColor(0xC0FFFF);
    const TRentalData& e = maryRentalData[r];
    const int row = r + 1;
    const QPixmap cancel = e.nowflg == 1 ? cfCounterPicture(TCounterPicture::Cancel) : QPixmap();
    const QString title = mSettings.priv_chk != 0 ? QStringLiteral(" ") + e.title1 : QString();
    const int last = showsExtensions() ? 8 : 7;
    if (DrawGrid1->item(row, last)) {
        // A row this list wrote before in the same columns (a new layout or a new row has no
        // cells yet): its pictures, colours and alignments stand, only the loan's texts and
        // its cancel picture can differ.
        showCellPicture(DrawGrid1->item(row, 0), cancel);
        showCellText(DrawGrid1->item(row, 3), QStringLiteral(" ") + e.accn);
        showCellText(DrawGrid1->item(row, 5), title);
        showCellText(DrawGrid1->item(row, 6), QStringLiteral(" ") + e.termdate);
        if (last == 8) showCellText(DrawGrid1->item(row, 7), e.extendcnt + QStringLiteral(" "));
        return;
    }
    if (DrawGrid1->rowHeight(row) != 43) DrawGrid1->setRowHeight(row, 43);  // a new row has it already
    // A new row next to one written before: that row's cells are copied and given this
    // loan's texts before they go into the grid.
    const int next = DrawGrid1->item(row + 1, last)              ? row + 1
                     : row > 1 && DrawGrid1->item(row - 1, last) ? row - 1
                                                                 : -1;
    if (next > 0) {
        for (int c = 0; c <= last; ++c) {
            QTableWidgetItem* it = DrawGrid1->item(next, c)->clone();
            if (c == 0)
                showCellPicture(it, cancel);
            else if (c == 3)
                it->setText(QStringLiteral(" ") + e.accn);
            else if (c == 5)
                it->setText(title);
            else if (c == 6)
                it->setText(QStringLiteral(" ") + e.termdate);
            else if (c == 7 && last == 8)
                it->setText(e.extendcnt + QStringLiteral(" "));
            DrawGrid1->setItem(row, c, it);
        }
        return;
    }
    setCell(DrawGrid1, row, 0, QString(), Qt::AlignLeft, body, QColor(), cancel);
    setCell(DrawGrid1, row, 1, QString(), Qt::AlignLeft, body, QColor(), cfCounterPicture(TCounterPicture::Return));
    setCell(DrawGrid1, row, 2, QString(), Qt::AlignLeft, body, QColor(), cfCounterPicture(TCounterPicture::Lost));
    setCell(DrawGrid1, row, 3, QStringLiteral(" ") + e.accn, Qt::AlignLeft, body);
    setCell(DrawGrid1, row, 4, QString(), Qt::AlignLeft, body, QColor(), cfCounterPicture(TCounterPicture::Book));
    setCell(DrawGrid1, row, 5, title, Qt::AlignLeft, body);
    setCell(DrawGrid1, row, 6, QStringLiteral(" ") + e.termdate, Qt::AlignHCenter, body);
    if (last == 8) setCell(DrawGrid1, row, 7, e.extendcnt + QStringLiteral(" "), Qt::AlignRight, body);
    setCell(DrawGrid1, row, last, QString(), Qt::AlignLeft, body);
}

void TfLendForm::takeSettings() {
    const TRentalSettingsKey key = cfRentalSettingsKey();
    if (mSettingsKey && *mSettingsKey == key) return;
    mSettings = cfReadRentalSettings();
    mSettingsKey = key;
}

void TfLendForm::edtSnoKeyDown() {
    cpPlaySound(QStringLiteral("SoundRentBarCd"));
    takePending(edtSno);
    // The speech-guided temporary loan's own mode code only empties the user field.
    if (takeModeCode(edtSno, 0, !(speechGuided() && mKind == 2))) return;
    takeSettings();
    if (const QString id = cfBarcodeToUserId(edtSno->text().trimmed(), false, 0, true); id != edtSno->text())
        edtSno->setText(id);
    // The card (a valid user of exactly that id) and what the scan shows of the user, in
    // one statement.
    TLendUserRead read = cfReadLendUser(edtSno->text(), mKind, scanNow().date(), true);
    if (!read.found) {
        NGSound->start();
        counterPop(rmNotice, QStringLiteral("00070"), -1);
        scanClosed(edtSno);
        return;
    }
    // (A field that shows the text already is left as it is.)
    if (const QString upper = edtSno->text().toUpper(); upper != edtSno->text()) edtSno->setText(upper);
    showUser(std::move(read));
}

void TfLendForm::showUser(TLendUserRead read) {
    mUserRead = std::move(read);
    const TLendUserRead& u = mUserRead;
    const QString userId = u.id;
    showText(lblUserId, userId);
    showText(lblUserName, u.name);
    showText(lblUserNameYomi, u.nameYomi);
    const QString group = u.group;
    showText(lblkind_user1_id, group);
    QString grade = u.gradeName.trimmed();
    const QString cls = u.className.trimmed();
    if (!cls.isEmpty()) grade += cls + QStringLiteral("組");
    showText(lblGrade, grade);
    userLoaded(userId, group);
}

void TfLendForm::edtBnoKeyDown() {
    cpPlaySound(QStringLiteral("SoundRentBarCd"));
    if (undoScanned(edtBno)) return;
    takePending(edtBno);
    if (takeModeCode(edtBno, 0)) return;
    takeSettings();
    const QString code = edtBno->text().trimmed();
    const QString accn = cfMkAccn(code, 0, true);
    TRentalDecision d;
    const int sizeBefore = maryRentalData.size();
    // With a user loaded the copy's own read says whether the code is a lendable copy; any
    // other code is classified apart first, as before.
    const bool haveUser = !lblUserId->text().trimmed().isEmpty();
    if (haveUser) {
        const bool done = fChkRental(lblUserId->text(), accn, &d, true);
        if (!d.unclassified) {
            if (done)
                bookLent(d, sizeBefore);
            else
                bookRefused(d);
            return;
        }
        d = TRentalDecision();
    }
    QString userId;
    const int kind = cfChkBarcodeKind(code, userId);
    if (!haveUser && kind != 2) {
        NGSound->start();
        pblnMsgBoxShow = true;
        struct Lower {
            ~Lower() { pblnMsgBoxShow = false; }
        } lower;
        // The twins say it instead of the box.
        if (speechGuided())
            cpVoiceGoMsg(QStringLiteral("00144"), false);
        else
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
        pressEnter(edtSno);
        return;
    }
    if (kind == 0) {
        NGSound->start();
        counterPop(rmNotice, QStringLiteral("00071"), -1);
        scanClosed(edtBno);
        return;
    }
    if (fChkRental(lblUserId->text(), accn, &d))
        bookLent(d, sizeBefore);
    else
        bookRefused(d);
}

void TfLendForm::bookLent(const TRentalDecision& d, int sizeBefore) {
    loanDone(lblUserId->text(), d);
    showCounts();
    pShowLoanRow(d, sizeBefore);
    bookScanEnd(d);
}

void TfLendForm::bookRefused(const TRentalDecision& d) {
    if (mListReread) pShowGrid();
    bookScanEnd(d);
}

void TfLendForm::bookScanEnd(const TRentalDecision& d) {
    edtBno->clear();
    // A scan stopped for an overdue user or for a copy lent to another school asks for nothing.
    if (!d.toUserField && !d.illLent) askNext(edtBno);
}

// Shows one step of the decision; the answer of a question.
bool TfLendForm::showPop(const TRentalPop& pop) {
    const int completion = mSettings.completion_time * 100;
    switch (pop.kind) {
    case TPopKind::AutoClose:
        return counterPop(rmAutoClose, pop.code, -1);
    case TPopKind::Question:
        return counterPop(rmQuestion, pop.code, -1);
    case TPopKind::Notice:
        return counterPop(rmNotice, pop.code, -1);
    case TPopKind::Refuse:
        NGSound->start();
        return counterPop(rmAutoClose, pop.code, completion);
    case TPopKind::RefuseNotice:
        NGSound->start();
        return counterPop(rmNotice, pop.code, -1);
    case TPopKind::RefuseAuto:
        NGSound->start();
        return counterPop(rmAutoClose, pop.code, -1);
    }
    return true;
}

bool TfLendForm::fChkRental(const QString& userId, const QString& accn, TRentalDecision* out, bool classify) {
    const QDateTime now = scanNow();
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
    scan.kind = mKind;
    scan.ichijiMode = mSettings.ichiji_mode;
    scan.classify = classify;
    // The decision runs again with each answer; what was shown already is not shown again.
    TRentalAnswers answers;
    int shown = 0;
    TRentalDecision fallback;
    TRentalDecision& d = out ? *out : fallback;
    // Another workstation may change the copy between the decision and the write: the write
    // then writes nothing and the decision is made again on what is there now; the steps it
    // shares with the one shown are not shown again.
    mListReread = false;
    for (int attempt = 0;; ++attempt) {
        QVector<TRentalPop> before = d.pops;
        for (;;) {
            d = decide(scan, answers);
            // Classified by its first read: the code stays a copy for the rest of the scan.
            if (d.unclassified) return false;
            scan.classify = false;
            if (!before.isEmpty()) {
                shown = 0;
                while (shown < d.pops.size() && shown < before.size() && d.pops[shown] == before[shown]) ++shown;
                before.clear();
            }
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
        const int after = afterLoanRead(d);
        if ((after < 0 ? pSetRental(scan, d, maryRentalData)
                       : pSetRental(scan, d, maryRentalData, mAfterLoan, after == 1)) != 0)
            break;
        mListReread = true;
        if (attempt == 2) {
            // The copy keeps changing under this workstation: nothing is lent.
            d.result = TRentalDecision::Refused;
            showPop({TPopKind::Refuse, QStringLiteral("00127")});
            return false;
        }
    }
    const TRentalData element = maryRentalData[d.extension ? d.listIndex : 0];
    mstrBeforeAccn = element.accn;
    lent(userId, d);
    OKSound->start();
    if (speechGuided())
        cpVoiceGoPrompt(
            cfLentPrompt(d.successCode, mintTitleRead, cfVoiceReading(element.title1, element.title1_yomi)));
    cfRentalMsgBoxCode(this, rmAutoClose, d.successCode, mSettings.completion_time * 100);
    return true;
}

void TfLendForm::DrawGrid1Click(int row, int col) { listClick(row, col, false); }

void TfLendForm::listClick(int row, int col, bool byBarcode) {
    stopClear();
    edtBno->setFocus();
    if (row < 1 || row > maryRentalData.size() || col > 2) return;
    const int i = row - 1;
    if (col == 0 && maryRentalData[i].nowflg != 1) return;
    const QString title = cfVoiceReading(maryRentalData[i].title1, maryRentalData[i].title1_yomi);
    if (byBarcode)
        cpVoiceGoPrompt(mintTitleRead != 0 ? TVoicePrompt{QStringLiteral("00105"), title, {}, {}}
                                           : TVoicePrompt{QStringLiteral("00214")});
    static const char* const questions[3] = {"00105", "00106", "00107"};
    bool yes = false;
    {
        // The plain screens keep what is scanned into the question out of the next scan; the
        // twins never take such a scan and leave the flag alone.
        const bool noCarry = !speechGuided();
        if (noCarry) pintMsgBoxNoCarry = 1;
        struct Reset {
            bool on;
            ~Reset() {
                if (on) pintMsgBoxNoCarry = 0;
            }
        } reset{noCarry};
        yes = cfRentalMsgBoxCode(this, rmQuestion, QLatin1String(questions[col]), -1);
    }
    if (!yes) return;
    if (byBarcode && col == 0)
        cpVoiceGoPrompt(mintTitleRead != 0 ? TVoicePrompt{QStringLiteral("00016"), title, screenName(), {}}
                                           : TVoicePrompt{QStringLiteral("00211"), screenName(), {}, {}});
    const QDateTime now = QDateTime::currentDateTime();  // after the answer
    mstrDate = cfDateStr(now.date());
    mstrTime = now.toString(QStringLiteral("hh:mm"));
    if (col == 0) {
        cpCancelRental(maryRentalData[i]);
        TRentalData again;
        if (cfGetRentalById(maryRentalData[i].id, again)) {
            maryRentalData[i] = again;  // an extension undone: the loan stays
            pShowGrid();
            showCounts();
            return;
        }
    } else {
        cpForceReturn(maryRentalData[i], lblUserId->text(), col == 2, mintPrivLevel, mstrDate, mstrTime);
    }
    maryRentalData.removeAt(i);
    pInitGrid(true);
    pShowGrid();
    showCounts();
}

void TfLendForm::pnlUserSearchClick() {
    stopClear();
    timIdle->stop();
    if (!cfUserSearchRegistered()) {
        cpNotBuiltYet(this);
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

bool TfLendForm::undoScanned(QLineEdit* field) {
    if (!speechGuided() || cfDelStartStop(field->text()) != QLatin1String("1111")) return false;
    if (mintPrivLevel == 4 || mintPrivLevel == 5) {
        field->clear();
        cpVoiceGoMsg(QStringLiteral("00023"), false);
        return true;
    }
    // Only the latest loan or extension made here, while its row is still marked as such.
    int row = -1;
    for (int i = 0; i < maryRentalData.size() && row < 0; ++i)
        if (maryRentalData[i].nowflg == 1 && maryRentalData[i].accn == mstrBeforeAccn) row = i + 1;
    // Choosing the row raises no click of its own here, so the list's handler runs once.
    if (row > 0)
        listClick(row, 0, true);
    else
        cpVoiceGoMsg(QStringLiteral("00015"), false);
    field->clear();
    askNext(field);
    return true;
}

bool TfLendForm::lendLimitReached() const { return lblMediaLendBase->text() == kLendLimitReachedLabel; }

QString TfLendForm::nextPrompt(QLineEdit* field) const {
    if (field == edtSno) return QStringLiteral("00003");
    return lendLimitReached() ? QStringLiteral("00020") : QStringLiteral("00008");
}

void TfLendForm::scanEntered(QLineEdit* field) {
    if (field == edtSno)
        edtSnoKeyDown();
    else
        edtBnoKeyDown();
}

}  // namespace bokla
