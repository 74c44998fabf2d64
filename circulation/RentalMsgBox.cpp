/*
 * Shows the counter's pop-ups and returns their answer. The public functions all go through
 * showBox, which first decides whether a window is needed and otherwise returns true at once. The
 * window keeps the focus in a line edit placed out of sight, so scanned codes and keys both arrive
 * there and are judged when Enter comes in. What is left in that field at closing is handed on
 * through pstrMsgBoxBarCode, so a book scanned into a pop-up is not lost. Message texts are cached
 * for the database session.
 */
#include "circulation/RentalMsgBox.h"

#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>

#include "circulation/RenCommon.h"
#include "circulation/RentalMsgBoxError.h"
#include "foundation/BaseForm.h"
#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Help.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/Queries.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Table.h"

namespace bokla {

namespace {

// When set, it takes the place of the window and its return value becomes the answer.
RentalMsgHook gHook;

// A missing picture leaves the window without it: the counter must go on answering.
void loadPicture(QLabel* label, const QString& name) {
    // A name with a path in it comes back empty and is logged as not loaded; an empty name is
    // passed over without a log entry.
    const QString file = cfDataFileName(name);
    QPixmap pm;
    if (!file.isEmpty() && pm.load(cfGetImagePath(8) + file))
        label->setPixmap(pm);
    else if (!name.isEmpty())
        cpSetSysErrLog2(nullptr, QStringLiteral("picture not loaded: ") + name);
}

// The pop-up texts of the messages, read once while a counter screen is open: the scans
// that show one do not wait for the server again. A new screen or a new session reads them
// anew.
struct TPopupTexts {
    void* session = nullptr;
    QHash<QString, QString> texts;
};
TPopupTexts& popupTexts() {
    static TPopupTexts t;
    return t;
}

// A different connection handle empties the cache before the lookup, so texts of an earlier
// session are not served to a new one.
QString popupText(const QString& code) {
    TPopupTexts& t = popupTexts();
    void* const session = pconMain && pconMain->isOpen() ? pconMain->handle() : nullptr;
    if (session != t.session) {
        t.texts.clear();
        t.session = session;
    }
    if (const auto it = t.texts.constFind(code); it != t.texts.constEnd()) return *it;
    const QString text = cfGetMsg(QStringLiteral("I"), code);
    // Without an open connection the text is returned but not kept.
    if (session) t.texts.insert(code, text);
    return text;
}

// textOfCode: the text is the code's message, read only when a box is shown (a pop-up of
// no time shows nothing, and the counter scans on without a trip to the server).
bool showBox(QWidget* owner, int mode, const QString& code, QString text, int time, bool variant2,
             bool textOfCode = false) {
    // A time of -1 asks for the configured one: popup_time 30 becomes 3000 milliseconds. Without a
    // settings row it becomes 0, and the next line then skips the box.
    if (mode == rmAutoClose && time == -1)
        time = cfGetM_Authoperate(false).recordCount() > 0
                   ? cfGetM_Authoperate(false).i32(QStringLiteral("popup_time")) * 100
                   : 0;
    if (mode == rmAutoClose && time == 0) return true;
    if (mode == rmNone) return true;
    // With a voice object present, boxes that merely inform are left out and count as confirmed; a
    // question still needs its window.
    if (pobjVoice && (mode == rmAutoClose || mode == rmNotice)) return true;
    if (textOfCode) text = popupText(code);
    // Stands after the early returns, so the hook sees just the boxes that would have been shown,
    // with their final time and text.
    if (gHook) return gHook({mode, code, text, time});

    pblnMsgBoxShow = true;
    bool answer = true;
    {
        TfRentalMsgBox box(owner, mode, text, time, variant2);
        // Declared after the box and so destroyed before it, while the input field can still be
        // read. As a destructor it also resets the open flag when an exception leaves exec().
        struct Done {
            TfRentalMsgBox& b;
            ~Done() {
                if (pintMsgBoxNoCarry == 0) pstrMsgBoxBarCode = b.scannedText();
                pblnMsgBoxShow = false;
            }
        } done{box};
        box.exec();
        answer = box.answer();
    }
    return answer;
}

}  // namespace

void setRentalMsgBoxHook(RentalMsgHook hook) { gHook = std::move(hook); }

// Needed when texts may have changed while the connection stayed the same, since the handle
// comparison in popupText does not notice that.
void cpForgetRentalMsgTexts() { popupTexts().texts.clear(); }

bool cfRentalMsgBox(QWidget* owner, int mode, const QString& text, int time) {
    return showBox(owner, mode, QString(), text, time, false);
}

// In this variant a bare Enter or Space does not close the box but Escape does; the buttons and
// the yes and no barcodes work as usual.
bool cfRentalMsgBox2(QWidget* owner, int mode, const QString& text, int time) {
    return showBox(owner, mode, QString(), text, time, true);
}

bool cfRentalMsgBoxCode(QWidget* owner, int mode, const QString& code, int time) {
    return showBox(owner, mode, code, QString(), time, false, true);
}

TfRentalMsgBox::TfRentalMsgBox(QWidget* owner, int mode, const QString& text, int time, bool variant2)
    : QDialog(owner), mMode(mode) {
    setObjectName(QStringLiteral("fRentalMsgBox"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    // The size has to be fixed before build(), which lays the background over rect(), and before
    // the box is centred on its owner.
    setFixedSize(549, 373);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, cfWinColor(0xE1F7DF));
    setPalette(pal);
    if (owner) move(owner->geometry().center() - rect().center());
    build(mode, text, time, variant2);
}

void TfRentalMsgBox::build(int mode, const QString& text, int time, bool variant2) {
    imgBook = new QLabel(this);
    imgBook->setObjectName(QStringLiteral("imgBook"));
    imgBook->setGeometry(rect());
    imgBook->setScaledContents(true);
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setGeometry(40, 60, 469, 180);
    lblMsg->setWordWrap(true);
    // Pictures "_on" at rest, "_off" while pressed (the picture table pairs them).
    imgNo = cfPictureButton(this, "imgNo", QStringLiteral("popup_iie_on.gif"));
    imgNo->setGeometry(60, 260, 180, 70);
    connect(imgNo, &QPushButton::clicked, this, [this] { answerAndClose(false); });
    imgYes = cfPictureButton(this, "imgYes",
                             mode == rmNotice ? QStringLiteral("popup_ok_on.gif") : QStringLiteral("popup_hai_on.gif"));
    imgYes->setGeometry(309, 260, 180, 70);
    connect(imgYes, &QPushButton::clicked, this, [this] { answerAndClose(true); });
    imgEnterMsg = new QLabel(this);
    imgEnterMsg->setObjectName(QStringLiteral("imgEnterMsg"));
    imgEnterMsg->setGeometry(150, 335, 250, 30);
    edtBarCode = new QLineEdit(this);
    edtBarCode->setObjectName(QStringLiteral("edtBarCode"));
    edtBarCode->setGeometry(-300, 0, 200, 24);  // out of sight, keeping the focus
    edtBarCode->installEventFilter(this);
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, [this] { accept(); });
    // Drops what an earlier box left behind, so an old scan is not taken for one made into this
    // box.
    pstrMsgBoxBarCode.clear();

    if (variant2) {
        pblnSpaceUse = false;
        pblnEnterUse = false;
        pblnEscapeUse = true;
    }
    // A picture message carries its file name from position 7 and a key letter at position 5. In
    // "file:y:pic.gif" the key is y and the picture pic.gif; the character between them is not
    // read.
    if (text.left(5).toLower() == QLatin1String("file:")) {
        loadPicture(imgBook, text.mid(7));
        lblMsg->hide();
    } else {
        loadPicture(imgBook, QStringLiteral("popup_moto.gif"));
        lblMsg->setText(text);
    }
    const bool yKey = text.mid(5, 1) == QLatin1String("y");
    if (mode == rmAutoClose) {
        imgNo->hide();
        imgYes->hide();
        imgEnterMsg->hide();
        // The timer runs in this mode alone, and its timeout closes the box through accept().
        Timer1->setInterval(time);
        Timer1->start();
    } else if (mode == rmQuestion) {
        if (variant2)
            imgEnterMsg->hide();
        else
            loadPicture(imgEnterMsg, yKey ? QStringLiteral("popup_iie_y.gif") : QStringLiteral("popup_iie_g.gif"));
    } else if (mode == rmNotice) {
        if (variant2)
            imgEnterMsg->hide();
        else
            loadPicture(imgEnterMsg, yKey ? QStringLiteral("popup_ok_y.gif") : QStringLiteral("popup_ok_g.gif"));
        imgNo->hide();
    }
    // Scans reach the box through this field, so it takes the focus last, after the buttons have
    // been made and hidden.
    edtBarCode->setFocus();
}

QString TfRentalMsgBox::scannedText() const { return edtBarCode->text(); }

// Both answers close with accept(); the choice is kept in mAnswer, not in the dialog's result
// code.
void TfRentalMsgBox::answerAndClose(bool yes) {
    mAnswer = yes;
    accept();
}

// accept() and reject() both end here, so the voice and the timer are stopped however the box is
// closed.
void TfRentalMsgBox::done(int r) {
    cpVoiceCancel();
    Timer1->stop();
    QDialog::done(r);
}

// Takes these four keys before the line edit and the dialog see them. Otherwise Escape would
// reject the dialog without passing through edtBarCodeKeyDown, and a space would be typed into the
// barcode.
bool TfRentalMsgBox::eventFilter(QObject* o, QEvent* e) {
    if (o == edtBarCode && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Escape) {
            edtBarCodeKeyDown(key);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfRentalMsgBox::edtBarCodeKeyDown(int key) {
    const bool noShown = !imgNo->isHidden();
    const bool yesShown = !imgYes->isHidden();
    // A key without a code picks the cautious answer: false when a no button is shown, as in a
    // question, and true when there is none, as in a notice.
    auto emptyEnter = [&] { answerAndClose(!noShown); };
    // Space and Escape return before the text is looked at, so anything scanned stays in the field
    // and can be carried over.
    if (key == Qt::Key_Space) {
        if (pblnSpaceUse) emptyEnter();
        return;
    }
    if (key == Qt::Key_Escape) {
        if (pblnEscapeUse) emptyEnter();
        return;
    }
    cpVoiceCancel();
    const QString text = edtBarCode->text();
    const QString code = cfDelStartStop(text);
    if (code == QLatin1String("1100") && yesShown) {
        // Cleared before closing, so the answer code itself is not handed on as the next scan.
        edtBarCode->clear();
        answerAndClose(true);
    } else if (code == QLatin1String("1010") && noShown) {
        edtBarCode->clear();
        answerAndClose(false);
    } else if (code == QLatin1String("1110")) {
        cpVoiceRepeat();
        edtBarCode->clear();
    } else if (!text.isEmpty()) {
        unexpectedInput();
    } else if (pblnEnterUse) {
        emptyEnter();
    }
}

void TfRentalMsgBox::unexpectedInput() {
    // Copied before the loop, because the error announcement is spoken before the earlier one is
    // repeated.
    const QString remembered = pstrBeforeString;
    for (;;) {
        cpVoiceGo(QStringLiteral("00006"), 0, false);
        TfRentalMsgBoxError box(this);
        box.exec();
        cpClearKeyBuffer();
        cpVoiceCancel();
        // Any other result announces and shows the error box again.
        if (box.pResult == mrYes) break;
    }
    cpClearKeyBuffer();
    // Empties the field so the rejected text is neither judged again nor carried over; the pop-up
    // itself stays open for a new answer.
    edtBarCode->clear();
    // The remembered announcement is already the said text, never a code to look up again.
    if (pobjVoice)
        cpVoiceGoText(remembered, false);
    else
        mAnswer = false;
}

}  // namespace bokla
