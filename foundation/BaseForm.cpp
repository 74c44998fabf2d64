/*
 * Gives screens a common life cycle, look and keyboard handling. The first showing runs pCreate,
 * which calls FormCreate and applies the window style; done, the parent's destruction or the
 * destructor leads to the closing work, and flags keep it from running twice. Key presses reach
 * one application-wide filter, which finds the handler of the control's window; by default that is
 * FormKeyDown, which passes the key to cfFMKey. The free functions style forms, fonts, grids and
 * tabs, and several find their controls by object name.
 */
#include "foundation/BaseForm.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QHash>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QScreen>
#include <QWindow>

#include "foundation/Logs.h"
#include "foundation/WindowStyle.h"
#include "foundation/MsgBox.h"

namespace bokla {

// The lowest byte is red: 8388608 is 0x800000, so red 0, green 0, blue 128.
QColor cfWinColor(unsigned v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }

namespace {
// The control a key was pressed in, while the form's handler runs.
QPointer<QWidget> gKeyReceiver;

// The one application filter behind every form's key preview.
class KeyPreview : public QObject {
public:
    using QObject::QObject;
    QHash<QWidget*, TKeyHandler> handlers;
    QPointer<QObject> appHook;
    // What identifies the key press last handled. The event's address alone would not do, since a
    // later event can be built at the same address.
    struct Seen {
        const QEvent* event = nullptr;
        int key = 0;
        Qt::KeyboardModifiers mods;
        quint64 time = 0;
        QPointer<QWidget> receiver;
    } mLast;

    bool eventFilter(QObject* receiver, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        // The hook is asked at every receiver the key press passes, before the test for a widget,
        // so it can see one key several times.
        if (appHook && appHook->eventFilter(receiver, e)) return true;
        auto* w = qobject_cast<QWidget*>(receiver);
        if (!w) return false;
        QWidget* form = w->window();
        const auto it = handlers.constFind(form);
        if (it == handlers.constEnd()) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        const bool enterOrEsc = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape;
        // A key goes to the focused control first, then up through its parents until one
        // takes it: the form's handler sees it once, at the first of them.
        const bool onItsWayUp = mLast.event == e && mLast.key == k->key() && mLast.mods == k->modifiers() &&
                                mLast.time == k->timestamp() && mLast.receiver && w != mLast.receiver &&
                                w->isAncestorOf(mLast.receiver);
        // For an edit inside a group box, the handler ran at the edit; the group box and the form
        // are recognised here. At the form, Enter and Esc stop, so QDialog does not act on them.
        if (onItsWayUp) return w == form && enterOrEsc;
        // Recorded before the handler runs, because the handler may open a screen and let other
        // keys through this filter.
        mLast = {e, k->key(), k->modifiers(), k->timestamp(), w};
        // A copy, because the handler may close its form and so remove its own entry from the
        // table.
        const TKeyHandler handler = it.value();
        const int original = k->key();
        int key = original;
        QPointer<QWidget> alive(w);
        // Saved and put back, since a handler that runs a modal screen has further key handlers
        // called inside it.
        QWidget* const outer = gKeyReceiver;
        gKeyReceiver = w;
        handler(key, k->modifiers() & ~Qt::KeypadModifier);
        gKeyReceiver = outer;
        if (key == 0) return true;
        if (key != original) {
            if (alive) {
                // The new event comes through this filter again and the handler sees the replaced
                // key as well. A handler must therefore leave its replacement unchanged: cfFMKey
                // turns Enter in a table into Tab and returns Tab as it is.
                QKeyEvent replaced(QEvent::KeyPress, key, Qt::NoModifier);
                QCoreApplication::sendEvent(w, &replaced);
            }
            return true;
        }
        return w == form && enterOrEsc;
    }
};

KeyPreview& keyPreview() {
    // The filter is a child of the application and is deleted with it; the guarded pointer is then
    // null, and a later application gets a new filter.
    static QPointer<KeyPreview> filter;
    if (!filter) {
        filter = new KeyPreview(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
    return *filter;
}

TScreenErrorHandler& screenErrorHandler() {
    static TScreenErrorHandler h;
    return h;
}
}  // namespace

void cpSetKeyPreview(QWidget* form, TKeyHandler handler) {
    if (!form || !QCoreApplication::instance()) return;
    KeyPreview& p = keyPreview();
    if (!handler) {
        p.handlers.remove(form);
        return;
    }
    if (!p.handlers.contains(form))
        QObject::connect(form, &QObject::destroyed, &p, [&p, form] { p.handlers.remove(form); });
    p.handlers.insert(form, std::move(handler));
}

void cpSetApplicationKeyHook(QObject* hook) {
    if (QCoreApplication::instance()) keyPreview().appHook = hook;
}

void cpSetScreenErrorHandler(TScreenErrorHandler handler) { screenErrorHandler() = std::move(handler); }

void cpScreenError(QObject* sender, const std::exception& error) {
    if (screenErrorHandler()) {
        screenErrorHandler()(sender, error);
        return;
    }
    // A log that cannot be written must not keep the user from seeing the message below.
    try {
        cpSetSysErrLog(sender, error);
    } catch (const std::exception& logError) {
        qWarning("error log not written: %s", logError.what());
    }
    cfMsgBox2(cfErrorMessage(error), QStringLiteral("E"), QString(), mtError, mbOK, QStringLiteral("OK"));
}

TfBaseForm::TfBaseForm(QWidget* parent) : QDialog(parent) {
    resize(1024, 768);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    // The call is virtual, so a screen changes its keys by overriding FormKeyDown and need not
    // install a handler of its own.
    cpSetKeyPreview(this, [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); });
    pWatchParent();
}

TfBaseDialog::TfBaseDialog(QWidget* owner) : TfBaseForm(owner) {
    // Read by cpInitializeFormStyle, which then keeps the form's own size instead of giving it the
    // configured rectangle.
    setProperty("dialogStyle", true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

TfBaseForm::~TfBaseForm() {
    // The handler calls into this object, so it goes before anything else is taken down.
    cpSetKeyPreview(this, nullptr);
    disconnect(mParentWatch);
    // The derived screen is gone already: only the base's own closing row is left to write.
    if (mOpenLogged && !mClosed) {
        mClosed = true;
        try {
            TfBaseForm::FormClose();
        } catch (const std::exception& e) {
            qWarning("closing row not written: %s", e.what());
        }
    }
}

void TfBaseForm::FormCreate() {
    cpSetFormFont(this, pstrSystemCFontName, pstrSystemTxFontName);
    cpSetOpaLog(this, windowTitle() + QStringLiteral("を表示しました。"));
    // Set after the row is written: a closing row is owed from here on, and none if the log call
    // raised.
    mOpenLogged = true;
}

void TfBaseForm::FormClose() { cpSetOpaLog(this, windowTitle() + QStringLiteral("を終了しました。")); }

void TfBaseForm::FormActivate() {
    // Styles the form once more at its first activation. It is visible by then, so
    // cpInitializeFormStyle leaves the window flags alone.
    if (!blnActivated) {
        blnActivated = true;
        cpInitializeFormStyle(this);
    }
}

QWidget* cfKeyReceiver() { return gKeyReceiver; }

void TfBaseForm::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // A screen's own filter on the control sees the key first, as it would without the preview.
    if (QWidget* control = cfKeyReceiver(); control && control != this) {
        // The original event is not passed to handlers, so one is rebuilt from key and modifiers.
        // Calling eventFilter directly reaches the derived screen's override; if that uses the
        // key, cfFMKey never gets it.
        QKeyEvent e(QEvent::KeyPress, key, shift);
        if (eventFilter(control, &e)) {
            key = 0;
            return;
        }
    }
    key = cfFMKey(this, nullptr, key, shift, true);
}

// A screen is created when it is opened, so creation runs at its first showing: by then
// the derived constructor has set the caption and built the controls.
bool TfBaseForm::pCreate() {
    // Later calls repeat the first outcome: a screen whose creation failed is not created a second
    // time.
    if (mCreated) return !mCreateFailed;
    // Set before FormCreate, so that a setVisible call made during creation does not start it
    // again.
    mCreated = true;
    try {
        FormCreate();
        // Before the first show: a window whose flags change while shown is hidden, which
        // would end a modal screen the moment it opens.
        cpInitializeFormStyle(this);
        return true;
    } catch (const std::exception& e) {
        mCreateFailed = true;
        cpScreenError(this, e);
        // The opening row may be written before a derived FormCreate raises. The base's closing
        // row then pairs with it, without the derived close work, which could rely on things not
        // yet built; mClosed stops the destructor from writing another.
        if (mOpenLogged) {
            mClosed = true;
            try {
                TfBaseForm::FormClose();
            } catch (const std::exception& logError) {
                cpSetSysErrLog2(this, QString::fromUtf8(logError.what()));
            }
        }
        return false;
    }
}

int TfBaseForm::exec() {
    // Tested here as well as in setVisible: QDialog::exec would otherwise enter its loop although
    // no window had opened that could end it.
    if (!pCreate()) return QDialog::Rejected;
    return QDialog::exec();
}

void TfBaseForm::setVisible(bool visible) {
    // Hiding passes straight through and never triggers creation.
    if (visible && !pCreate()) return;
    QDialog::setVisible(visible);
}

void TfBaseForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    try {
        // Unlike FormCreate, this runs at every show event, so what FormShow does must bear
        // repeating.
        FormShow();
    } catch (const std::exception& error) {
        cpScreenError(this, error);
        // Not left open half-shown; closed once the modal loop runs.
        QMetaObject::invokeMethod(
            this, [this] { done(QDialog::Rejected); }, Qt::QueuedConnection);
    }
}

bool TfBaseForm::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    else if (e->type() == QEvent::ParentChange)
        pWatchParent();
    return QDialog::event(e);
}

// A parent is destroyed before its children: the screen's close work runs while the whole
// screen still exists.
void TfBaseForm::pWatchParent() {
    disconnect(mParentWatch);
    if (QObject* p = parent()) mParentWatch = connect(p, &QObject::destroyed, this, [this] { pCloseOnce(); });
}

void TfBaseForm::pCloseOnce() {
    // Close work needs a creation that succeeded. mClosed is set before FormClose, so a FormClose
    // that raises is not tried again by a later call.
    if (!mCreated || mCreateFailed || mClosed) return;
    mClosed = true;
    try {
        FormClose();
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
}

void TfBaseForm::done(int r) {
    // Accepting, rejecting and closing the window all lead here. The close work runs first, while
    // the dialog is still open and before exec returns.
    pCloseOnce();
    QDialog::done(r);
}

void cpInitializeFormStyle(QWidget* form) {
    form->setUpdatesEnabled(false);
    QPalette pal = form->palette();
    pal.setColor(QPalette::Window, cfWinColor(precWindowVar.WindowC));
    form->setPalette(pal);
    form->setAutoFillBackground(true);
    QFont f = form->font();
    f.setFamily(precWindowVar.WindowFn);
    f.setPointSize(precWindowVar.WindowFs);
    form->setFont(f);
    // A dialog-style form keeps its size; unless it was placed on purpose, it stands over its owner.
    const bool dialog = form->property("dialogStyle").toBool();
    // Centring moves the form and so sets WA_Moved itself: the second styling, at activation, does
    // not pull back a dialog the user has moved.
    if (dialog && !form->testAttribute(Qt::WA_Moved)) cpCentreOnOwner(form);
    // Style 3 keeps the form's own geometry. Other styles take the configured rectangle, and only
    // 0 removes the frame as well.
    if (precWindowVar.WinBdStyle != 3 && !dialog) {
        form->setGeometry(precWindowVar.WindowL, precWindowVar.WindowT, precWindowVar.WindowW, precWindowVar.WindowH);
        // Changing window flags hides a shown window (and ends a modal one): only before the
        // first show. The base form styles its screens then.
        if (precWindowVar.WinBdStyle == 0 && !form->isVisible()) form->setWindowFlag(Qt::FramelessWindowHint, true);
    }
    form->setUpdatesEnabled(true);
}

void cpSetFormFont(QWidget* form, const QString& captionFont, const QString& textFont) {
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const bool text = qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
                          qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QListWidget*>(w) ||
                          qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w);
        const bool caption = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QGroupBox*>(w) || qobject_cast<QTabWidget*>(w) || qobject_cast<QFrame*>(w) ||
                             qobject_cast<QHeaderView*>(w);
        if (!text && !caption) continue;
        QFont f = w->font();
        // The types overlap: text edits and item views are frames too, so text is tested first,
        // while a header, itself an item view, is sent back to the caption font. Only the family
        // changes; size and weight stay.
        f.setFamily(text && !qobject_cast<QHeaderView*>(w) ? textFont : captionFont);
        w->setFont(f);
    }
}

namespace {
void clickIf(QWidget* form, const char* name, int& key, bool imageClick = false) {
    auto* w = form->findChild<QWidget*>(QString::fromLatin1(name));
    if (!w) return;
    // A control that exists claims the key even when disabled, so F7 on a disabled btDelete does
    // nothing more. Without such a control the key stays and is handled further.
    key = 0;
    if (!w->isEnabled()) return;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->click();
    else if (imageClick)
        QMetaObject::invokeMethod(w, "clicked");
}
}  // namespace

int cfFMKey(QWidget* form, TNavigator* nav, int key, Qt::KeyboardModifiers shift, bool enterMoves) {
    shift &= ~Qt::KeypadModifier;
    // Keys with Ctrl alone go to the control untouched; the keypad flag was removed first so that
    // it cannot spoil the comparisons.
    if (shift == Qt::ControlModifier) return key;
    // F2 to F5 move through records only when the navigator shows all ten buttons or just the
    // first four; otherwise they pass on.
    if (nav && (nav->visibleButtonCount() == 10 || nav->firstFourOnly())) {
        switch (key) {
        case Qt::Key_F2:
            nav->first();
            return 0;
        case Qt::Key_F3:
            nav->prior();
            return 0;
        case Qt::Key_F4:
            nav->next();
            return 0;
        case Qt::Key_F5:
            nav->last();
            return 0;
        default:
            break;
        }
    }
    if (key == Qt::Key_F6)
        clickIf(form, "btAppend", key);
    else if (key == Qt::Key_F7)
        clickIf(form, "btDelete", key);
    else if (key == Qt::Key_F8)
        clickIf(form, "btPost", key);
    else if (key == Qt::Key_F12)
        clickIf(form, "imgBack", key, true);
    else if (key == Qt::Key_Escape)
        clickIf(form, "btCancel", key);
    else if (key == Qt::Key_R && shift == Qt::AltModifier)
        clickIf(form, "btRefresh", key);
    else if (key == Qt::Key_P && shift == Qt::AltModifier)
        clickIf(form, "btPrint", key);
    if (key == 0) return 0;
    if (enterMoves && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        QWidget* active = form->focusWidget();
        // The key filter sends this Tab to the table in place of Enter, so the table moves on by
        // its own Tab handling.
        if (qobject_cast<QTableView*>(active)) return Qt::Key_Tab;
        if (active && (shift == Qt::NoModifier || shift == Qt::ShiftModifier)) {
            const bool forward = shift == Qt::NoModifier;
            QWidget* w = active;
            // Walks the focus chain, backwards with Shift, past controls that are hidden,
            // disabled, not reachable by Tab or in another window. Back at the starting control
            // the search ends and the focus stays.
            do {
                w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
            } while (w && w != active &&
                     !(w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                       w->window() == active->window()));
            if (w && w != active) w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        }
        // Enter counts as used even if no other control could take the focus.
        return 0;
    }
    return key;
}

void cpSetEditButtons(QWidget* form, bool editing) {
    // While editing, only saving and cancelling are enabled; otherwise the reverse. Names the form
    // lacks are skipped.
    for (const char* n : {"btAppend", "btEdit", "btDelete", "btRefresh"})
        if (auto* w = form->findChild<QWidget*>(QString::fromLatin1(n))) w->setEnabled(!editing);
    for (const char* n : {"btPost", "btCancel"})
        if (auto* w = form->findChild<QWidget*>(QString::fromLatin1(n))) w->setEnabled(editing);
}

// Qt grids have no fixed rows; the header stands for the one fixed row.
void cpSetGridRowCount(QTableWidget* grid, int count) {
    const int fixed = 1;
    // count includes the header row: 5 gives four data rows, while 1 or less keeps a single row
    // squeezed to height 0. The property remembers that, so that the height comes back when data
    // arrives.
    if (count <= fixed) {
        grid->setRowCount(1);
        grid->setRowHeight(0, 0);
        grid->setProperty("emptyRow", true);
    } else {
        if (grid->property("emptyRow").toBool() && grid->rowCount() > 0)
            grid->setRowHeight(0, grid->verticalHeader()->defaultSectionSize());
        grid->setProperty("emptyRow", false);
        grid->setRowCount(count - fixed);
    }
}

void cpRefreshGrid(QAbstractItemView* grid) {
    // Cells are painted on the viewport, a widget of its own that the grid's own update does not
    // cover.
    grid->viewport()->update();
    grid->update();
}

void cpSetTabPanel(QWidget* form, int selected, int firstNumber) {
    for (int n = firstNumber;; ++n) {
        auto* tab = form->findChild<QWidget*>(QStringLiteral("pnlTab") + QString::number(n));
        // Tabs are numbered without gaps, as the first missing number ends the loop. Only
        // firstNumber may lack its tab: its base panel is still switched before the loop ends
        // below.
        if (!tab && n > firstNumber) break;
        auto* base = form->findChild<QWidget*>(QStringLiteral("pnlTab") + QString::number(n) + QStringLiteral("Base"));
        const bool on = n == selected;
        if (tab) {
            QPalette p = tab->palette();
            // 9664532 is 0x937814, so the selected tab is red 20, green 120, blue 147.
            p.setColor(QPalette::Window, on ? cfWinColor(9664532) : cfWinColor(16054748));
            p.setColor(QPalette::WindowText, on ? QColor(Qt::white) : cfWinColor(8554862));
            tab->setAutoFillBackground(true);
            tab->setPalette(p);
        }
        if (base) base->setVisible(on);
        if (!tab) break;
    }
}

// The form's window stays above the parent's and is minimised with it; who owns the form
// does not change.
void cpPopupParent(QWidget* form, QWidget* parent) {
    if (!form || !parent) return;
    QWidget* top = parent->window();
    // Asking for winId creates the native window; before that windowHandle can be null and there
    // is nothing to link.
    form->winId();
    top->winId();
    if (form->windowHandle()) form->windowHandle()->setTransientParent(top->windowHandle());
}

void cpCentreOnOwner(QWidget* form) {
    QWidget* owner = form->parentWidget() ? form->parentWidget()->window() : nullptr;
    QRect area;
    if (owner)
        area = owner->frameGeometry();
    else if (form->windowHandle() && form->windowHandle()->transientParent())
        area = form->windowHandle()->transientParent()->frameGeometry();
    QScreen* screen = owner ? owner->screen() : form->screen();
    const QRect desk = screen ? screen->availableGeometry() : QRect();
    // With neither owner nor transient parent the form is centred on the screen; without a screen
    // either, it stays where it is.
    if (!area.isValid()) area = desk;
    if (!area.isValid()) return;
    QRect g(QPoint(0, 0), form->frameGeometry().size());
    g.moveCenter(area.center());
    if (desk.isValid()) {
        // Inside the screen, its top-left corner first when it is larger.
        g.moveRight(qMin(g.right(), desk.right()));
        g.moveBottom(qMin(g.bottom(), desk.bottom()));
        // Left and top are corrected last and so win: a form 2000 wide, centred on a desk from 0
        // to 1919, first gets right edge 1919 and left edge -80, then left edge 0.
        g.moveLeft(qMax(g.left(), desk.left()));
        g.moveTop(qMax(g.top(), desk.top()));
    }
    form->move(g.topLeft());
}

void cpFitFontSize(QFont& font, const QRect& rect, const QString& text) {
    // pointSize is -1 for a font set in pixels; 9 is the start then.
    int size = font.pointSize() > 0 ? font.pointSize() : 9;
    font.setPointSize(size);
    // The test allows a step down from 8, so the smallest result is 7, and the text may still be
    // too wide there. A font that starts below 8 is not shrunk.
    while (QFontMetrics(font).horizontalAdvance(text) + 2 > rect.width() && size >= 8) {
        --size;
        font.setPointSize(size);
    }
}

QString cfGetIchijiCountText(int option) {
    switch (option) {
    case 0:
        return QStringLiteral("[一時貸出をカウントしない]");
    case 1:
        return QStringLiteral("[一時貸出もカウントする]");
    case 2:
        return QStringLiteral("[一時貸出のみカウントする]");
    default:
        return QString();
    }
}

// A view does not own its delegate; the grid as parent sees to its deletion.
void cpDrawGridStripe(QAbstractItemView* grid) { grid->setItemDelegate(new TGridStripeDelegate(grid)); }

void TGridStripeDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    QStyleOptionViewItem o(opt);
    // Fills in text and alignment from the model. The base paint is not called, so icons, check
    // boxes and the focus frame are not drawn.
    initStyleOption(&o, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(o.widget);
    const bool focusedGrid = view && view->hasFocus();
    QColor brush, pen;
    // Without the focus a selected cell looks like its row's stripe.
    if ((o.state & QStyle::State_Selected) && focusedGrid) {
        brush = cfWinColor(8388608);
        pen = Qt::white;
    } else {
        // Rows count from 0 and records from 1: row 0 is record 1 and takes the odd colour.
        const bool odd = (index.row() + 1) % 2 == 1;
        brush = odd ? (mOdd.isValid() ? mOdd : o.palette.color(QPalette::Button)) : mEven;
        pen = odd ? o.palette.color(QPalette::Text) : QColor(Qt::black);
        // Stands inside the else branch, so a cell's own colour replaces the stripe but not the
        // selection; the text colour still follows the row.
        if (mItemBackground) {
            const QVariant own = index.data(Qt::BackgroundRole);
            if (own.isValid()) brush = own.value<QColor>();
        }
    }
    p->save();
    p->fillRect(o.rect, brush);
    p->setPen(pen);
    p->setClipRect(o.rect);
    const QRect r = o.rect.adjusted(2, 2, -2, 0);
    p->drawText(r, int(o.displayAlignment) | Qt::AlignTop, o.text);
    p->restore();
}

}  // namespace bokla
