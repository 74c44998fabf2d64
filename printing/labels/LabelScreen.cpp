/*
 * Gives label screens their shared handling of keys, focus colour and first activation, and stores
 * margins per library. A derived screen registers its back button, Enter steps and fields through
 * the protected setters; the handlers here look the current field up in those sets and pass on to
 * TfBaseForm what they do not take. The digit and colour rules act only on fields whose events
 * reach eventFilter.
 */
#include "printing/labels/LabelScreen.h"

#include <QKeyEvent>

#include "foundation/FuncPCTK.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Query.h"
#include "foundation/ScreenKit.h"
#include "foundation/WindowStyle.h"

namespace bokla {

void cpSaveLibMargin(int id, int left, int top, bool syncOnUpdate) {
    QueryPtr q = cfMkQuery();
    // The conflict key is the pair lib_id and id, so a second save updates the row and leaves its
    // instime alone. The sync flag sits in the update part only; a newly inserted row gets the
    // column's default.
    q->setSql(QStringLiteral("insert into m_lib_margin (lib_id, id, leftmargin, topmargin, instime, updtime)"
                             " values (:lib, :id, :left, :top, now(), now())"
                             " on conflict (lib_id, id) do update set leftmargin = excluded.leftmargin,"
                             " topmargin = excluded.topmargin, updtime = now()%1")
                  .arg(syncOnUpdate ? QStringLiteral(", sync_flg = 1") : QString()));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), id);
    q->bind(QStringLiteral("left"), left);
    q->bind(QStringLiteral("top"), top);
    q->exec();
}

TfLabelScreen::TfLabelScreen(QWidget* owner, const char* name, const QString& caption) : TfBaseForm(owner) {
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(caption);
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
}

TfLabelScreen::~TfLabelScreen() = default;

void TfLabelScreen::FormActivate() {
    TfBaseForm::FormActivate();
    // Later activations stop here, so the voice is not repeated and the focus stays where the user
    // left it.
    if (!mblnActivate) return;
    mblnActivate = false;
    if (!mVoice.isEmpty()) {
        cpVoiceCancel2();
        cpVoiceGo2(QStringLiteral("00010"), 0, false, mVoice);
        mblnFormVoice = true;
    }
    if (mFirst) mFirst->setFocus();
}

void TfLabelScreen::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_F12 && shift == Qt::NoModifier && mBack) {
        key = 0;
        mBack->click();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The step is looked up by the field that receives the key; a field without one falls
        // through to the base form.
        const auto it = mEnterSteps.constFind(cfKeyReceiver());
        if (it != mEnterSteps.cend()) {
            key = 0;
            (*it)();
            return;
        }
    }
    TfBaseForm::FormKeyDown(key, shift);
}

bool TfLabelScreen::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress && mDigits.contains(o)) {
        // digits, Backspace and the keys that type nothing
        auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        const bool digit = t.size() == 1 && t.at(0) >= QLatin1Char('0') && t.at(0) <= QLatin1Char('9');
        // Returning true swallows the key before the field sees it. Arrow keys carry no text and
        // pass; Backspace does carry a character, so it is let through by its key code.
        if (!digit && !t.isEmpty() && k->key() != Qt::Key_Backspace) return true;
    }
    // There is no return here, so the field still gets its focus event. The cast is unchecked:
    // only widgets may be registered, and their own style sheet is replaced.
    if ((e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) && mMarked.contains(o))
        static_cast<QWidget*>(o)->setStyleSheet(e->type() == QEvent::FocusIn
                                                    ? QStringLiteral("background-color: #FFB6C1;")
                                                    : QStringLiteral("background-color: white;"));
    return TfBaseForm::eventFilter(o, e);
}

TLabelTarget TfLabelScreen::fPrintTarget() const {
    TLabelTarget target = mTarget;
    // Only the preview needs a window, so a target with a file or a printer goes back unchanged.
    if (target.pdfPath.isEmpty() && !target.printer) {
        target.left = precWindowVar.WindowL;
        target.top = precWindowVar.WindowT;
        target.width = precWindowVar.WindowW;
        target.height = precWindowVar.WindowH;
    }
    return target;
}

}  // namespace bokla
