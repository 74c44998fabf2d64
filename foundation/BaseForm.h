#pragma once
// The base form of the screens and the shared screen routines.
#include <QColor>
#include <QDialog>
#include <QStyledItemDelegate>
#include <exception>
#include <functional>

class QFont;
class QTableWidget;
class QAbstractItemView;

namespace bokla {

// The form's key handler: sees each key pressed in the form or any of its controls before
// the control does (key preview). It sets key to 0 when it used the key, or to another key
// that the control then gets instead (Enter in a grid becomes Tab).
using TKeyHandler = std::function<void(int& key, Qt::KeyboardModifiers shift)>;
// Enter and Esc left over by the handler reach neither a default button nor the dialog's
// reject. The handler goes with the form.
void cpSetKeyPreview(QWidget* form, TKeyHandler handler);
// The application's own key hook (the main form's F5): asked before any form's handler.
void cpSetApplicationKeyHook(QObject* hook);
// The control the key in hand was pressed in (null outside a form's key handler).
QWidget* cfKeyReceiver();

// Errors raised while a screen is created (or opened from the menu) go here; the shell
// installs its application error handler. Without one: logged and shown.
using TScreenErrorHandler = std::function<void(QObject* sender, const std::exception& error)>;
void cpSetScreenErrorHandler(TScreenErrorHandler handler);
void cpScreenError(QObject* sender, const std::exception& error);

class TfBaseForm : public QDialog {
    Q_OBJECT
public:
    explicit TfBaseForm(QWidget* parent = nullptr);
    ~TfBaseForm() override;

    bool blnActivated = false;

    // The screen is created (FormCreate, then the window style) before it is first shown;
    // when creation raises, the error goes to the screen error handler and the screen does
    // not open (exec returns Rejected).
    int exec() override;
    void setVisible(bool visible) override;

protected:
    // Derived screens call the inherited handler first.
    virtual void FormCreate();
    virtual void FormClose();
    virtual void FormShow() {}
    virtual void FormActivate();
    // The form's key handler (see TKeyHandler): function keys and Enter through cfFMKey.
    virtual void FormKeyDown(int& key, Qt::KeyboardModifiers shift);

    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    void done(int r) override;

private:
    bool pCreate();
    void pCloseOnce();
    void pWatchParent();
    bool mCreated = false;
    bool mCreateFailed = false;
    bool mOpenLogged = false;
    bool mClosed = false;
    QMetaObject::Connection mParentWatch;
};

// A dialog a screen opens (a confirmation, a file output): it keeps its own size, has a
// window frame with its caption, and opens centred on its owner's window; the screens
// themselves take the whole desktop.
class TfBaseDialog : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBaseDialog(QWidget* owner = nullptr);
};

// A data navigator as far as the function keys use it.
class TNavigator {
public:
    virtual ~TNavigator() = default;
    virtual int visibleButtonCount() const = 0;  // 10 = all
    virtual bool firstFourOnly() const = 0;      // exactly first, prior, next, last
    virtual void first() = 0;
    virtual void prior() = 0;
    virtual void next() = 0;
    virtual void last() = 0;
};

void cpInitializeFormStyle(QWidget* form);
void cpSetFormFont(QWidget* form, const QString& captionFont, const QString& textFont);
int cfFMKey(QWidget* form, TNavigator* navigator, int key, Qt::KeyboardModifiers shift, bool enterMoves);
void cpSetEditButtons(QWidget* form, bool editing);
void cpSetGridRowCount(QTableWidget* grid, int count);
void cpRefreshGrid(QAbstractItemView* grid);
void cpSetTabPanel(QWidget* form, int selected, int firstNumber);
void cpPopupParent(QWidget* form, QWidget* parent);
// The form moved so that it stands centred on its owner's window (its parent or the window it
// pops up over), else on its screen, and inside that screen.
void cpCentreOnOwner(QWidget* form);
void cpFitFontSize(QFont& font, const QRect& rect, const QString& text);
QString cfGetIchijiCountText(int option);

// Grid cells in alternating row colours: odd records on button face (or odd), even on grey
// (201,201,201, or even), a selected cell of a focused grid white on navy. With
// itemBackground a cell's own background colour stands for the row's. Its paint does the
// cell drawing with given colours (cpChangeGridColor).
class TGridStripeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TGridStripeDelegate(QObject* parent = nullptr, const QColor& odd = QColor(),
                                 const QColor& even = QColor(201, 201, 201), bool itemBackground = false)
        : QStyledItemDelegate(parent), mOdd(odd), mEven(even), mItemBackground(itemBackground) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;

private:
    QColor mOdd, mEven;
    bool mItemBackground = false;
};

// Qt draws cells through a delegate: this gives the grid the striped one in default colours.
void cpDrawGridStripe(QAbstractItemView* grid);

// $BBGGRR colour values.
QColor cfWinColor(unsigned bbggrr);

}  // namespace bokla
