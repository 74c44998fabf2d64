/*
 * Makes the ready-placed controls a screen is put together from: picture buttons, headings, grids,
 * radios, date fields and a bar that lines up its buttons. A picture button looks its file up in
 * the picture table when the picture is set, then chooses its face from the pressed and selected
 * state and falls back on the caption when the file is missing. Help and back buttons act on the
 * dialog passed to them, which need not be their parent. The calendar button fills the date field
 * it is bound to, and cfDateFieldText reads such a field back.
 */
#include "foundation/ScreenKit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>

#include "foundation/BaseForm.h"
#include "foundation/Calen.h"
#include "foundation/Logs.h"
#include "foundation/Pictures.h"
#include "foundation/SettingsFile.h"
#include "foundation/Help.h"
#include "foundation/MsgBox.h"

namespace bokla {

// A name the table does not know gives an empty path and a line in the error log. Whether the file
// exists on disk is not checked here.
QString cfPicturePath(const QString& file) {
    const TPictureDef* d = cfFindPicture(file);
    if (!d) {
        cpSetSysErrLog2(nullptr, QStringLiteral("picture not in the picture table: ") + file);
        return QString();
    }
    return cfGetImagePath(d->set) + file;
}

TPictureButton::TPictureButton(QWidget* parent, const QString& name, const QString& file, const QString& caption)
    : QPushButton(parent) {
    setObjectName(name);
    // In a dialog a push button is auto-default, so Enter in a field could press it; both settings
    // are turned off.
    setAutoDefault(false);
    setDefault(false);
    // A click leaves the focus in the field being edited.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::pressed, this, [this] { showFace(true); });
    connect(this, &QPushButton::released, this, [this] { showFace(false); });
    setPicture(file, caption);
}

// May be called again to change the picture; the selected state is kept. The caption given wins
// over the table's, and it serves both as tool tip and as the text shown without a picture.
void TPictureButton::setPicture(const QString& file, const QString& caption) {
    const TPictureDef* d = cfFindPicture(file);
    mFile = file;
    // A definition found under a name other than its own file gives no twin, so the button then
    // keeps one face.
    mTwin = d && d->file == file ? d->pressed : QString();
    mSet = d ? d->set : 8;
    mSwapOnPress = !d || d->kind != TPictureKind::Strip;
    mCaption = !caption.isEmpty() ? caption : d ? d->caption : QString();
    // An empty file name is allowed and not logged: such a button shows its caption.
    if (!d && !file.isEmpty()) cpSetSysErrLog2(this, QStringLiteral("picture not in the picture table: ") + file);
    setToolTip(mCaption);
    showFace(false);
}

// A selected button keeps the twin face after the release too, whatever its kind.
void TPictureButton::setSelected(bool selected) {
    mSelected = selected;
    showFace(false);
}

// The twin shows while the button is down, unless the picture is a strip, or for as long as it is
// selected. The disk is asked at each change, so a missing twin file brings up the caption just
// for that face.
void TPictureButton::showFace(bool down) {
    const bool twin = !mTwin.isEmpty() && ((mSwapOnPress && down) || mSelected);
    const QString file = cfGetImagePath(mSet) + (twin ? mTwin : mFile);
    // The name is tested first, since without one the path would be the picture folder itself,
    // which can exist.
    if (!mFile.isEmpty() && QFileInfo::exists(file)) {
        setIcon(QIcon(file));
        setText(QString());
        setFlat(true);
        mShown = twin ? mTwin : mFile;
    } else {
        setIcon(QIcon());
        setText(mCaption);
        setFlat(false);
        mShown.clear();
    }
}

void TPictureButton::resizeEvent(QResizeEvent* e) {
    QPushButton::resizeEvent(e);
    // Leaves 2 pixels free on each side of the icon.
    setIconSize(e->size() - QSize(4, 4));
    // A caption in place of the picture is read at the button's size, not in the form's small font.
    const int px = qBound(12, e->size().height() / 3, 22);
    // A third of the height, held between 12 and 22: height 30 gives 12, 48 gives 16, 90 gives 22.
    // The font only grows; a button made smaller later keeps the larger one. QFontInfo gives
    // pixels even for a font set in points.
    if (QFontInfo(font()).pixelSize() < px) {
        QFont f = font();
        f.setPixelSize(px);
        f.setBold(true);
        setFont(f);
    }
}

TPictureButton* cfPictureButton(QWidget* parent, const char* name, const QString& file, const QString& caption) {
    return new TPictureButton(parent, QLatin1String(name), file, caption);
}

TPictureButton* cfHelpButton(QWidget* parent, QDialog* form) {
    auto* b = cfPictureButton(parent, "HelpImg", QStringLiteral("i8_help.gif"));
    QObject::connect(b, &QPushButton::clicked, form, [form] { cpShowHelp(form); });
    return b;
}

// With onBack the handler takes the place of the close, and the button is not disabled around it.
TPictureButton* cfBackButton(QWidget* parent, QDialog* form, const char* name, std::function<void()> onBack) {
    auto* b = cfPictureButton(parent, name, QStringLiteral("i8_modoru.gif"));
    if (onBack) {
        QObject::connect(b, &QPushButton::clicked, form, [onBack] { onBack(); });
    } else {
        QObject::connect(b, &QPushButton::clicked, form, [form, b] {
            // Disabled before the close, so that another click while the close is still running
            // does nothing.
            b->setEnabled(false);
            form->close();
            if (form->isVisible()) b->setEnabled(true);  // a refused close leaves the screen working
        });
    }
    return b;
}

// The places in style count from the band when style.parent is set, otherwise from the form; help
// and back work on the form in both cases.
THeading cfAddScreenHeading(QDialog* form, const QString& heading, const THeadingStyle& style) {
    QWidget* band = style.parent ? style.parent : form;
    THeading h;
    h.title = cfPlacedLabel(band, "lblTitle", heading, style.title);
    if (style.whiteTitle) h.title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 22px;"));
    h.help = cfHelpButton(band, form);
    h.help->setGeometry(QRect(QPoint(style.helpX, style.y), style.size));
    h.back = cfBackButton(band, form, style.backName, style.onBack);
    h.back->setGeometry(QRect(QPoint(style.backX, style.y), style.size));
    return h;
}

QTableWidget* cfStripedGrid(QWidget* parent, QAnyStringView name, const QStringList& headers, const TPlace& place) {
    auto* g = cfPlaced<QTableWidget>(parent, name);
    // The columns must exist first: labels beyond the column count are dropped.
    g->setColumnCount(int(headers.size()));
    g->setHorizontalHeaderLabels(headers);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    cpDrawGridStripe(g);
    g->verticalHeader()->hide();
    if (place) g->setGeometry(*place);  // placed once its columns stand, as the screens always did
    return g;
}

// An empty text gives a plain cell, so a row with nothing to press shows no button. The colours
// are those of the application palette at the time the item is made.
QTableWidgetItem* cfGridButtonItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    if (!text.isEmpty()) {
        const QPalette pal = QApplication::palette();
        item->setBackground(pal.color(QPalette::Button));
        item->setForeground(pal.color(QPalette::ButtonText));
    }
    return item;
}

QLabel* cfPlacedLabel(QWidget* parent, QAnyStringView name, const QString& text, const TPlace& place) {
    return cfPlaced<QLabel>(parent, name, text, place);
}

QLabel* cfWrappedLabel(QWidget* parent, QAnyStringView name, const QString& text, const TPlace& place) {
    auto* l = cfPlacedLabel(parent, name, text, place);
    l->setWordWrap(true);
    return l;
}

QPushButton* cfPlacedButton(QWidget* parent, QAnyStringView name, const QString& text, const TPlace& place) {
    auto* b = cfPlaced<QPushButton>(parent, name, text, place);
    b->setAutoDefault(false);
    return b;
}

// A flat button standing in for a panel, so that it can be clicked.
QPushButton* cfPlacedPanel(QWidget* parent, QAnyStringView name, const QString& text, const TPlace& place) {
    auto* b = cfPlacedButton(parent, name, text, place);
    b->setFlat(true);
    return b;
}

QWidget* cfFilledPanel(QWidget* parent, QAnyStringView name, const QColor& colour, const TPlace& place) {
    auto* w = cfPlaced<QWidget>(parent, name, place);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    // Without this a plain child widget does not paint its palette's window colour.
    w->setAutoFillBackground(true);
    return w;
}

QRadioButton* cfPlacedRadio(QWidget* parent, QAnyStringView name, const QString& caption, const TPlace& place) {
    return cfPlaced<QRadioButton>(parent, name, caption, place);
}

// Fills row by row; cols must be at least 1. With first at (10, 8), pitch 100 x 24 and 3 columns,
// item 4 falls in column 1, row 1, at (110, 32).
QVector<QRadioButton*> cfRadioGrid(QWidget* parent, const QVector<TRadioItem>& items, QRect first, QSize pitch,
                                   int cols, const std::function<void()>& onOn) {
    QVector<QRadioButton*> radios;
    // A group of its own keeps the choice exclusive within this grid, even when the parent holds
    // other radios. The parent owns it.
    auto* group = new QButtonGroup(parent);
    for (int i = 0; i < items.size(); ++i) {
        const QPoint at(first.x() + (i % cols) * pitch.width(), first.y() + (i / cols) * pitch.height());
        auto* r = cfPlacedRadio(parent, items[i].name, QString::fromUtf8(items[i].caption), QRect(at, first.size()));
        group->addButton(r);
        if (onOn)
            QObject::connect(r, &QRadioButton::toggled, r, [onOn](bool on) {
                // A change of choice toggles two radios, one off and one on; reacting to the "on"
                // alone runs onOn once. It also runs when code checks a radio, not just on a
                // click.
                if (on) onOn();
            });
        radios << r;
    }
    return radios;
}

TGridNavigator::TGridNavigator(QTableWidget* grid, QWidget* parent, const char* name) : QWidget(parent), mGrid(grid) {
    setObjectName(QLatin1String(name));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    const struct {
        const char* name;
        const char16_t* glyph;
        const char16_t* hint;
        void (TGridNavigator::*go)();
    } buttons[] = {
        {"nbFirst", u"|◀", u"先頭に移動(f･2)", &TGridNavigator::first},
        {"nbPrior", u"◀", u"１つ前に移動(f･3)", &TGridNavigator::prior},
        {"nbNext", u"▶", u"１つ次に移動(f･4)", &TGridNavigator::next},
        {"nbLast", u"▶|", u"最後に移動(f･5)", &TGridNavigator::last},
    };
    for (const auto& b : buttons) {
        auto* tb = cfPlaced<QToolButton>(this, b.name);
        tb->setText(QString::fromUtf16(b.glyph));
        tb->setToolTip(QString::fromUtf16(b.hint));
        tb->setFocusPolicy(Qt::NoFocus);
        // go is copied into the handler because the table of buttons ends with the constructor.
        connect(tb, &QToolButton::clicked, this, [this, go = b.go] { (this->*go)(); });
        lay->addWidget(tb);
    }
    lay->addStretch();
}

// Rows outside the grid stop at its ends: next on the last of 5 rows asks for 5 and gets 4. With
// no current cell row and column are -1, so prior and next both lead to row 0 and the column
// becomes 0.
void TGridNavigator::moveTo(int row) {
    // Needed before the clamp, whose upper bound would be -1, below its lower one.
    if (mGrid->rowCount() == 0) return;
    row = std::clamp(row, 0, mGrid->rowCount() - 1);
    mGrid->setCurrentCell(row, std::max(0, mGrid->currentColumn()));
}
void TGridNavigator::first() { moveTo(0); }
void TGridNavigator::prior() { moveTo(mGrid->currentRow() - 1); }
void TGridNavigator::next() { moveTo(mGrid->currentRow() + 1); }
void TGridNavigator::last() { moveTo(mGrid->rowCount() - 1); }

// The mask shows "_" for open places, but text() leaves them out, so an untouched field reads
// "//". The input method is off, as only digits are typed.
QLineEdit* cfDateField(QWidget* parent, QAnyStringView name, const TPlace& place) {
    auto* e = cfPlaced<QLineEdit>(parent, name, place);
    e->setInputMask(QStringLiteral("9999/99/99;_"));
    e->setAttribute(Qt::WA_InputMethodEnabled, false);
    return e;
}

// A cancelled calendar leaves the field as it was; the focus returns to the field either way. The
// inner block destroys the dialog before the focus is set.
void cpPickDate(QWidget* screen, QLineEdit* field) {
    {
        TfCalen calen(screen);
        calen.SetDate(field->text());
        cpPopupParent(&calen, screen);
        calen.exec();
        if (calen.ResultOK()) field->setText(calen.GetDate());
    }
    field->setFocus();
}

QPushButton* cfCalendarButton(QWidget* parent, QAnyStringView name, QLineEdit* field, const TPlace& place) {
    auto* b = cfPlacedButton(parent, name, QStringLiteral("▼"), place);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(QStringLiteral("カレンダーを開く"));
    // Overrides the width given in place.
    b->setFixedWidth(28);
    // The window is asked for at the click, so the field may be put into another window after this
    // call.
    QObject::connect(b, &QPushButton::clicked, field, [field] { cpPickDate(field->window(), field); });
    return b;
}

// Tells an untouched mask from an entry: "//" gives an empty string, while "2024/04/01" and a
// half-filled "2024//" come back unchanged. Whether the text is a date is not checked.
QString cfDateFieldText(const QLineEdit* e) {
    QString digits = e->text();
    digits.remove(QLatin1Char('/')).remove(QLatin1Char(' ')).remove(QLatin1Char('_'));
    return digits.isEmpty() ? QString() : e->text();
}

TImageButtonBar::TImageButtonBar(QWidget* parent, const char* name, QSize buttonSize, int spacing)
    : QWidget(parent), mSize(buttonSize), mSpacing(spacing) {
    setObjectName(QLatin1String(name));
}

// Buttons stand from left to right in the order they are added, and the bar is laid out again
// after each one. Without onClick the caller connects the button itself.
TPictureButton* TImageButtonBar::addButton(const char* name, const QString& file, std::function<void()> onClick,
                                           const QString& caption) {
    auto* b = cfPictureButton(this, name, file, caption);
    if (onClick) connect(b, &QPushButton::clicked, this, [onClick] { onClick(); });
    mButtons << b;
    place();
    return b;
}

TPictureButton* TImageButtonBar::addPending(const char* name, const QString& file, const QString& caption) {
    return addButton(
        name, file, [this] { cpNotBuiltYet(window()); }, caption);
}

// Three buttons 80 wide with spacing 5 start at 0, 85 and 170; x ends at 255 and the bar becomes
// 250 wide. The qMax keeps an empty bar from a negative width. Hidden buttons still take up their
// place.
void TImageButtonBar::place() {
    int x = 0;
    for (TPictureButton* b : mButtons) {
        b->setGeometry(x, 0, mSize.width(), mSize.height());
        x += mSize.width() + mSpacing;
    }
    resize(qMax(0, x - mSpacing), mSize.height());
}

void cpNotBuiltYet(QWidget* screen) {
    cfMsgBox(screen, QStringLiteral("I"), QStringLiteral("90001"), mtInformation, mbOK, QString());
}

}  // namespace bokla
