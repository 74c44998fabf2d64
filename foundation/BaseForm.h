#pragma once
// The base form of the screens and the shared screen routines.
#include <QDialog>
#include <QStyledItemDelegate>

class QFont;
class QTableWidget;
class QAbstractItemView;

namespace bokla {

class TfBaseForm : public QDialog {
    Q_OBJECT
public:
    explicit TfBaseForm(QWidget* parent = nullptr);
    ~TfBaseForm() override;

    bool blnActivated = false;

protected:
    // Derived screens call the inherited handler first.
    virtual void FormCreate();
    virtual void FormClose();
    virtual void FormShow() {}
    virtual void FormActivate();

    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    void done(int r) override;

private:
    bool mCreated = false;
    bool mClosed = false;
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
void cpFitFontSize(QFont& font, const QRect& rect, const QString& text);
QString cfGetIchijiCountText(int option);

// Grid cells in alternating row colours: odd records on button face, even on grey
// (201,201,201), a selected cell of a focused grid white on navy.
class TGridStripeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
};

// $BBGGRR colour values.
QColor cfWinColor(unsigned bbggrr);

}  // namespace bokla
