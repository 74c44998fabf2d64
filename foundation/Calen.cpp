/*
 * Shows one month as a grid of day labels and hands back the day the user picks. SetDate may
 * preset the day before the dialog is shown; FormShow then fills the grid, marks today and
 * highlights the selection. Presses on a day travel as signals from its panel to onDayClick or
 * onDayDoubleClick, which turn the panel's Tag back into a date. mSelectDate holds the choice, but
 * GetDate gives it out only once the OK button or a double click has set mResult.
 */
#include "foundation/Calen.h"

#include <QKeyEvent>
#include <QPushButton>

#include "foundation/Barcode.h"
#include "foundation/NumDate.h"
#include "foundation/ScreenKit.h"

namespace bokla {

namespace {
const char* const kWeekdays[7] = {"Sunday", "Monday", "TuesDay", "Wednesday", "Thursday", "Friday", "Saturday"};
const unsigned kSelected = 4227327;  // $BBGGRR
const unsigned kClient = 15199694;
const unsigned kTitle = 7640601;

void fill(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    // Qt leaves a child widget's background to its parent unless this is on, so the palette colour
    // alone would not show.
    w->setAutoFillBackground(true);
}

void textColour(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// Qt numbers Monday 1 to Sunday 7, so the remainder puts Sunday in column 0 and leaves Saturday in
// column 6.
int weekdayColumn(const QDate& d) { return d.dayOfWeek() % 7; }  // Sunday first
}  // namespace

// Fires on the press, not the release, and for every mouse button. In a double click Qt delivers
// the first press here, so clicked precedes doubleClicked.
void TDayPanel::mousePressEvent(QMouseEvent* e) {
    QLabel::mousePressEvent(e);
    emit clicked(this);
}

void TDayPanel::mouseDoubleClickEvent(QMouseEvent* e) {
    QLabel::mouseDoubleClickEvent(e);
    emit doubleClicked(this);
}

TfCalen::TfCalen(QWidget* parent) : TfBaseForm(parent) {
    setObjectName(QStringLiteral("fCalen"));
    setWindowTitle(QStringLiteral("カレンダー設定"));
    setProperty("dialogStyle", true);
    setFixedSize(288, 294);
    QFont f(QStringLiteral("MS UI Gothic"));
    f.setPointSize(9);
    setFont(f);
    auto* client = cfFilledPanel(this, "pnlClient", cfWinColor(kClient), QRect(0, 0, 288, 294));
    buildTitle(client);
    buildGrid(client);
    buildButtons(client);
    mSelectDate = QDate::currentDate();
}

void TfCalen::buildTitle(QWidget* client) {
    auto* title = cfFilledPanel(client, "pnlTitle", cfWinColor(kTitle), QRect(8, 8, 272, 36));
    const QColor text = palette().color(QPalette::Base);
    auto label = [&](const char* name, const QString& caption, int x, int w) {
        auto* l = cfPlacedLabel(title, name, caption, QRect(x, 8, w, 20));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        textColour(l, text);
        return l;
    };
    lblYear = label("lblYear", QString(), 8, 44);
    label("lblYearUnit", QStringLiteral("年"), 52, 16);
    lblMonth = label("lblMonth", QString(), 136, 28);
    label("lblMonthUnit", QStringLiteral("月"), 164, 16);
    auto button = [&](const char* name, const QString& caption, int x, int y, int months) {
        auto* b = cfPlacedButton(title, name, caption, QRect(x, y, 22, 16));
        b->installEventFilter(this);
        connect(b, &QPushButton::clicked, this, [this, months] { pChangeMonth(months); });
    };
    button("btnPrevYear", QStringLiteral("▲"), 72, 2, -12);
    button("btnNextYear", QStringLiteral("▼"), 72, 18, 12);
    button("btnPrevMonth", QStringLiteral("▲"), 184, 2, -1);
    button("btnNextMonth", QStringLiteral("▼"), 184, 18, 1);
}

void TfCalen::buildGrid(QWidget* client) {
    auto* grid = cfFilledPanel(client, "pnlGrid", Qt::white, QRect(8, 50, 272, 194));
    static const char16_t* const heads[7] = {u"日", u"月", u"火", u"水", u"木", u"金", u"土"};
    const int w = 38, h = 26;
    for (int c = 0; c < 7; ++c) {
        auto* head = cfPlacedLabel(grid, nullptr, QString::fromUtf16(heads[c]), QRect(2 + c * w, 2, w, 24));
        head->setAlignment(Qt::AlignCenter);
        if (c == 0) textColour(head, Qt::red);
        if (c == 6) textColour(head, Qt::blue);
        // Six rows cover the worst case: a 31-day month starting on Saturday puts 1 day in the
        // first row, 28 in the next four and 2 in the last.
        for (int r = 0; r < 6; ++r) {
            auto* p = new TDayPanel(grid);
            p->setObjectName(QStringLiteral("pnlCalen") + QLatin1String(kWeekdays[c]) + QString::number(r + 1));
            p->setGeometry(2 + c * w, 28 + r * h, w - 2, h - 2);
            p->setAlignment(Qt::AlignCenter);
            fill(p, palette().color(QPalette::Base));
            textColour(p, c == 0 ? QColor(Qt::red) : c == 6 ? QColor(Qt::blue) : palette().color(QPalette::WindowText));
            connect(p, &TDayPanel::clicked, this, &TfCalen::onDayClick);
            connect(p, &TDayPanel::doubleClicked, this, &TfCalen::onDayDoubleClick);
            mPanels[r][c] = p;
        }
    }
    lblNow = cfPlacedLabel(grid, "lblNow", QStringLiteral("○"));
    textColour(lblNow, Qt::red);
    // Clicks on the mark reach the day panel under it.
    lblNow->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblNow->hide();
}

void TfCalen::buildButtons(QWidget* client) {
    auto* ok = cfPlaced<QPushButton>(client, "btnOK", QStringLiteral("確定"), QRect(96, 254, 84, 30));
    auto* cancel = cfPlaced<QPushButton>(client, "btnCancel", QStringLiteral("戻る"), QRect(192, 254, 84, 30));
    for (QPushButton* b : {ok, cancel}) {
        // Auto-default is off so that Enter does not press a button by itself; the event filter
        // hands the key to cfFMKey first.
        b->setAutoDefault(false);
        b->installEventFilter(this);
    }
    connect(ok, &QPushButton::clicked, this, [this] {
        mResult = true;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        mSelectDate = QDate();
        reject();
    });
}

void TfCalen::SetDate(const QString& text) {
    if (text.isEmpty() || text == QLatin1String("    /  /  ") || !cfDate_Chk(text)) return;
    QDate d;
    if (cfTryStrToDate(text, d)) mSelectDate = d;
}

QString TfCalen::GetDate() const {
    // mSelectDate starts as today, so validity alone would report a day for a dialog closed
    // without confirming; mResult tells the two apart.
    if (!mResult || !mSelectDate.isValid()) return QString();
    return mSelectDate.toString(QStringLiteral("yyyy/MM/dd"));
}

void TfCalen::FormShow() {
    // The grid must be filled first, since fGetSelectedPanel looks for the Tag values written
    // here.
    pCalenSetting(mSelectDate);
    selectPanel(fGetSelectedPanel(mSelectDate));
    lblNow->move(0, 1);
}

void TfCalen::pCalenSetting(const QDate& date) {
    // Days of the previous month would otherwise stay visible and clickable in cells the new month
    // does not reach.
    for (auto& row : mPanels)
        for (TDayPanel* p : row) {
            p->clear();
            p->Tag = 0;
        }
    mShownMonth = QDate(date.year(), date.month(), 1);
    lblYear->setText(QString::number(date.year()));
    lblMonth->setText(QString::number(date.month()));
    const QDate today = QDate::currentDate();
    TDayPanel* nowPanel = nullptr;
    int row = 0;
    // Walks the month day by day and moves down a row after each Saturday. If the 1st is a
    // Wednesday it lands in row 0, column 3; the 4th closes that row and the 5th opens row 1 at
    // column 0.
    for (QDate d = mShownMonth; d.month() == mShownMonth.month(); d = d.addDays(1)) {
        TDayPanel* p = mPanels[row][weekdayColumn(d)];
        p->setText(QString::number(d.day()));
        p->Tag = d.day();
        if (d == today) nowPanel = p;
        if (weekdayColumn(d) == 6) ++row;
    }
    if (nowPanel) {
        // Reparenting hides a widget in Qt, hence the show() below; the position is relative to
        // the new day panel.
        lblNow->setParent(nowPanel);
        lblNow->move(0, 1);
        lblNow->show();
    } else {
        lblNow->hide();
    }
    mNowPanel = nowPanel;
}

// Follows the same path as pCalenSetting and compares Tags, so the grid must already show the
// month of date. An invalid date gives null, which selectPanel takes as no selection.
TDayPanel* TfCalen::fGetSelectedPanel(const QDate& date) {
    if (!date.isValid()) return nullptr;
    const QDate first(date.year(), date.month(), 1);
    int row = 0;
    for (QDate d = first; d.month() == first.month(); d = d.addDays(1)) {
        TDayPanel* p = mPanels[row][weekdayColumn(d)];
        if (p->Tag == date.day()) return p;
        if (weekdayColumn(d) == 6) ++row;
    }
    return nullptr;
}

// Combines the displayed year and month with day, zero-padded: 2024, 5 and 7 become "2024/05/07".
QDate TfCalen::fGetDate(int day) const {
    QDate d;
    cfTryStrToDate(QStringLiteral("%1/%2/%3")
                       .arg(lblYear->text().toInt(), 4, 10, QLatin1Char('0'))
                       .arg(lblMonth->text().toInt(), 2, 10, QLatin1Char('0'))
                       .arg(day, 2, 10, QLatin1Char('0')),
                   d);
    return d;
}

// Restores the old panel before colouring the new one, so choosing the same panel twice leaves it
// highlighted. Null just clears the highlight.
void TfCalen::selectPanel(TDayPanel* panel) {
    if (mSelectPanel) fill(mSelectPanel, palette().color(QPalette::Base));
    mSelectPanel = panel;
    if (panel) fill(panel, cfWinColor(kSelected));
}

// Moves the selection along with the month. addMonths clamps to the last valid day, so 31 January
// plus one month is 28 or 29 February, and a further step keeps that lower day. With no valid
// selection only the displayed month moves.
void TfCalen::pChangeMonth(int months) {
    if (mSelectDate.isValid()) {
        selectPanel(nullptr);
        mSelectDate = mSelectDate.addMonths(months);
        pCalenSetting(mSelectDate);
        selectPanel(fGetSelectedPanel(mSelectDate));
    } else {
        pCalenSetting(mShownMonth.addMonths(months));
    }
}

void TfCalen::onDayClick(TDayPanel* panel) {
    if (panel->Tag == 0) return;
    selectPanel(panel);
    mSelectDate = fGetDate(panel->Tag);
}

void TfCalen::onDayDoubleClick(TDayPanel* panel) {
    if (panel->Tag == 0) return;
    mResult = true;
    mSelectDate = fGetDate(panel->Tag);
    accept();
}

// Key preview: every key goes through the screens' key handler, Enter moving the focus.
bool TfCalen::eventFilter(QObject* watched, QEvent* e) {
    // The filter sits on the title and bottom buttons, so it sees their key presses before they
    // act on them. Returning true consumes the key.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const int key = cfFMKey(this, nullptr, k->key(), k->modifiers(), true);
        // Esc has no button to press here and leaves the dialog open.
        if (key == 0 || key == Qt::Key_Escape) return true;
    }
    return TfBaseForm::eventFilter(watched, e);
}

// Handles keys that arrive at the dialog itself rather than at a filtered button, by the same
// rules; returning early keeps Esc from the base class.
void TfCalen::keyPressEvent(QKeyEvent* e) {
    const int key = cfFMKey(this, nullptr, e->key(), e->modifiers(), true);
    if (key == 0 || key == Qt::Key_Escape) return;
    TfBaseForm::keyPressEvent(e);
}

}  // namespace bokla
