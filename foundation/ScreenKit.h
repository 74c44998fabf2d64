#pragma once
// The screen kit: the picture button, the screen heading (title, help, back, F12), the
// striped grid, the date field with its calendar button, the image-button bar, and the
// message for a button whose screen is not built yet. Every screen builds these here.
#include <QAnyStringView>
#include <QColor>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>
#include <utility>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// Where a control of the kit stands; none for a control that a layout places.
using TPlace = std::optional<QRect>;

// A picture of the picture table as a button: its picture, the pressed twin while held down
// (a strip button shows its twin as "selected" instead), no focus, no auto-default, and the
// caption in its place while the picture file is not installed. The icon follows the size.
class TPictureButton : public QPushButton {
    Q_OBJECT
public:
    // file: a name of the picture table; caption: the word shown without the picture (empty:
    // the table's caption).
    TPictureButton(QWidget* parent, const QString& name, const QString& file, const QString& caption = QString());

    // Another picture of the table (the counter's design switch).
    void setPicture(const QString& file, const QString& caption = QString());
    // Shows the twin at rest: a strip's own screen, a page button that cannot be used.
    void setSelected(bool selected);
    // The file shown now; empty while the caption stands in.
    QString shownPicture() const { return mShown; }
    QString caption() const { return mCaption; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showFace(bool down);
    QString mFile, mTwin, mCaption, mShown;
    int mSet = 8;
    bool mSwapOnPress = true;
    bool mSelected = false;
};

TPictureButton* cfPictureButton(QWidget* parent, const char* name, const QString& file,
                                const QString& caption = QString());
// The full path of a picture of the table ("Data/Image00<set>/<file>"), empty when the table
// does not know it (the reason goes to the error log).
QString cfPicturePath(const QString& file);

// The help picture ("HelpImg"): opens the screen's help (its HelpImgClick).
TPictureButton* cfHelpButton(QWidget* parent, QDialog* form);
// The back picture (named name, "imgBack" for F12 through cfFMKey): runs onBack, or by
// default closes the form, disabled meanwhile so a second click does nothing, and enabled
// again when the close was refused.
TPictureButton* cfBackButton(QWidget* parent, QDialog* form, const char* name = "imgBack",
                             std::function<void()> onBack = {});

struct THeadingStyle {
    QRect title{16, 8, 500, 40};
    bool whiteTitle = true;     // white bold 22 px on the screen's band
    QWidget* parent = nullptr;  // the band; the form when null
    int helpX = 850, backX = 936, y = 6;
    QSize size{80, 44};
    const char* backName = "imgBack";
    std::function<void()> onBack;  // empty: cfBackButton's default
};
struct THeading {
    QLabel* title = nullptr;
    TPictureButton* help = nullptr;
    TPictureButton* back = nullptr;
};
// The heading of a screen: lblTitle at the left, HelpImg and the back picture at the right.
// F12 presses the back picture on every screen whose keys go through cfFMKey.
THeading cfAddScreenHeading(QDialog* form, const QString& title, const THeadingStyle& style = {});

// A data grid in the house style: striped rows, whole rows selected, not edited in place.
QTableWidget* cfStripedGrid(QWidget* parent, QAnyStringView name, const QStringList& headers, const TPlace& place = {});
// A cell of such a grid drawn as a button ("削除", "引継"): centred, on the button face with
// the button's text colour, whatever the desktop's palette; an empty text is a plain cell.
QTableWidgetItem* cfGridButtonItem(const QString& text);

// The placed controls, all in one order: parent, name (nullptr: unnamed), text, place.
// A label, and one whose text wraps inside its place (the guide lines and notes of a screen).
QLabel* cfPlacedLabel(QWidget* parent, QAnyStringView name, const QString& text, const TPlace& place = {});
QLabel* cfWrappedLabel(QWidget* parent, QAnyStringView name, const QString& text, const TPlace& place = {});
// A push button that is never the dialog's default, so Enter in a field never presses it.
QPushButton* cfPlacedButton(QWidget* parent, QAnyStringView name, const QString& text, const TPlace& place = {});
// Such a button drawn flat: a panel that answers a click (a tab, a day of a calendar).
QPushButton* cfPlacedPanel(QWidget* parent, QAnyStringView name, const QString& text, const TPlace& place = {});
// A plain panel filled with a colour (the counter screens' bands and boxes).
QWidget* cfFilledPanel(QWidget* parent, QAnyStringView name, const QColor& colour, const TPlace& place = {});
// Any other control; with a text, the caption its constructor takes (a check box, radio
// button or group box).
template <class W>
W* cfPlaced(QWidget* parent, QAnyStringView name, const TPlace& place = {}) {
    auto* w = new W(parent);
    if (!name.isNull()) w->setObjectName(name);
    if (place) w->setGeometry(*place);
    return w;
}
template <class W>
W* cfPlaced(QWidget* parent, QAnyStringView name, const QString& text, const TPlace& place = {}) {
    auto* w = new W(text, parent);
    if (!name.isNull()) w->setObjectName(name);
    if (place) w->setGeometry(*place);
    return w;
}

// A radio button at its place, named.
QRadioButton* cfPlacedRadio(QWidget* parent, QAnyStringView name, const QString& caption, const TPlace& place = {});
// Radio buttons (name, UTF-8 caption) in one exclusive group: the first at first, each next one
// pitch further, cols to a row; onOn runs when one of them is switched on.
struct TRadioItem {
    const char* name;
    const char* caption;
};
QVector<QRadioButton*> cfRadioGrid(QWidget* parent, const QVector<TRadioItem>& items, QRect first, QSize pitch,
                                   int cols, const std::function<void()>& onOn = {});

// First, previous, next and last buttons over a grid's rows (nbFirst, nbPrior, nbNext,
// nbLast): a data navigator that shows exactly those four, so F2..F5 press them through the
// form's function keys.
class TGridNavigator : public QWidget, public TNavigator {
    Q_OBJECT
public:
    TGridNavigator(QTableWidget* grid, QWidget* parent, const char* name = "DBNavigator1");
    int visibleButtonCount() const override { return 4; }
    bool firstFourOnly() const override { return true; }
    void first() override;
    void prior() override;
    void next() override;
    void last() override;

private:
    void moveTo(int row);
    QTableWidget* mGrid;
};

// A date field ("yyyy/mm/dd" mask) and its calendar button (hint "カレンダーを開く"): the
// button opens the date picker preset with the field, puts the chosen day into it and gives
// it the focus; a cancelled picker leaves it unchanged.
QLineEdit* cfDateField(QWidget* parent, QAnyStringView name, const TPlace& place = {});
QPushButton* cfCalendarButton(QWidget* parent, QAnyStringView name, QLineEdit* field, const TPlace& place = {});
void cpPickDate(QWidget* screen, QLineEdit* field);
// The field's text, empty for the empty mask.
QString cfDateFieldText(const QLineEdit* field);

// A row of image buttons (the report screens' bar, the counter strips): buttons are added
// from the left; a button whose screen is not built yet says so (I/90001).
class TImageButtonBar : public QWidget {
    Q_OBJECT
public:
    TImageButtonBar(QWidget* parent, const char* name, QSize buttonSize, int spacing = 6);
    TPictureButton* addButton(const char* name, const QString& file, std::function<void()> onClick,
                              const QString& caption = QString());
    TPictureButton* addPending(const char* name, const QString& file, const QString& caption = QString());
    QList<TPictureButton*> buttons() const { return mButtons; }

private:
    void place();
    QSize mSize;
    int mSpacing;
    QList<TPictureButton*> mButtons;
};

// The information message I/90001: the button's screen is not built yet.
void cpNotBuiltYet(QWidget* screen);

}  // namespace bokla
