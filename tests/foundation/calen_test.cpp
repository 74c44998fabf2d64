// The calendar dialog: month drawing, selection, moving, and the dialog driven by keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "foundation/Calen.h"

using namespace bokla;

namespace {

// The name must match the widget's object name exactly, case included, as in pnlCalenTuesDay6;
// findChild gives null for anything else, and the tests use the result unchecked.
TDayPanel* panel(TfCalen& f, const QString& name) { return f.findChild<TDayPanel*>(name); }
QString text(TfCalen& f, const char* name) { return f.findChild<QLabel*>(QLatin1String(name))->text(); }
QPushButton* button(TfCalen& f, const char* name) { return f.findChild<QPushButton*>(QLatin1String(name)); }

// Runs the steps one after another inside the dialog's modal loop.
void drive(TfCalen& f, std::vector<std::function<void()>> steps) {
    // Both the step list and the callable live on the heap, because drive returns before the first
    // step runs; the timers fire later, inside exec. The dialog and the locals that the steps
    // capture by reference must outlive the chain.
    auto remaining = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto next = std::make_shared<std::function<void()>>();
    *next = [remaining, next, &f] {
        // A closed dialog ends the chain, so steps left after it are dropped without running.
        if (remaining->empty() || !f.isVisible()) return;
        // The step is copied out first, as erase destroys the element it came from.
        auto step = remaining->front();
        remaining->erase(remaining->begin());
        step();
        // The next step is scheduled only after this one has returned, so the event loop can
        // deliver focus and paint events between two steps.
        QTimer::singleShot(10, *next);
    };
    // The longer first delay lets exec show the dialog; if it were still hidden at the first tick,
    // the chain would stop there.
    QTimer::singleShot(50, *next);
}

void key(TfCalen& f, int k) {
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // dialog's own focus widget comes next and the dialog itself last.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : f.focusWidget();
    QTest::keyClick(target ? target : &f, Qt::Key(k));
}

}  // namespace

TEST(Calen, OpeningSelectsTheFieldsDayOrToday) {
    struct Case {
        const char* name;
        QString field;
        QDate selected;
        QString panelName;
    };
    const QDate today = QDate::currentDate();
    // 2024/02/30 has the right form but is no real day, so it falls back to today. 1 February 2024
    // is a Thursday, which puts the 29th four rows lower in Thursday5. October 2022 starts on a
    // Saturday: row 1 holds only the 1st, rows 2 to 5 hold 2 to 29, and the 31st lands in Monday6.
    const Case cases[] = {
        {"empty field: today", {}, today, {}},
        {"empty mask: today", QStringLiteral("    /  /  "), today, {}},
        {"not a date: today", QStringLiteral("2024/02/30"), today, {}},
        {"leap day", QStringLiteral("2024/02/29"), QDate(2024, 2, 29), QStringLiteral("pnlCalenThursday5")},
        {"month from a Saturday uses row 6", QStringLiteral("2022/10/31"), QDate(2022, 10, 31),
         QStringLiteral("pnlCalenMonday6")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfCalen f;
        f.SetDate(c.field);
        f.show();
        // An assertion that stops the test, since the lines below dereference the panel.
        ASSERT_NE(f.mSelectPanel, nullptr);
        EXPECT_EQ(f.mSelectPanel->Tag, c.selected.day());
        EXPECT_EQ(text(f, "lblYear"), QString::number(c.selected.year()));
        EXPECT_EQ(text(f, "lblMonth"), QString::number(c.selected.month()));
        // The cell of today changes from day to day, so only the cases with a fixed date name
        // their panel.
        if (!c.panelName.isEmpty()) EXPECT_EQ(f.mSelectPanel->objectName(), c.panelName);
        EXPECT_EQ(f.mSelectPanel->palette().color(QPalette::Window), QColor(255, 128, 64));
        f.close();
    }
}

TEST(Calen, MonthLayout) {
    TfCalen f;
    f.SetDate(QStringLiteral("2022/10/15"));
    f.show();
    // Tag holds the day number, and 0 marks a cell outside the month. With the 1st on Saturday,
    // Friday1 is still empty and the 2nd opens row 2.
    EXPECT_EQ(panel(f, QStringLiteral("pnlCalenSaturday1"))->Tag, 1);
    EXPECT_EQ(panel(f, QStringLiteral("pnlCalenFriday1"))->Tag, 0);
    EXPECT_EQ(panel(f, QStringLiteral("pnlCalenSunday2"))->Tag, 2);
    EXPECT_EQ(panel(f, QStringLiteral("pnlCalenMonday6"))->text(), QStringLiteral("31"));
    EXPECT_EQ(panel(f, QStringLiteral("pnlCalenTuesDay6"))->Tag, 0);
}

TEST(Calen, TodayMarkOnlyInItsMonth) {
    TfCalen f;
    f.show();
    auto* now = f.findChild<QLabel*>(QStringLiteral("lblNow"));
    ASSERT_NE(f.mNowPanel, nullptr);
    EXPECT_TRUE(now->isVisible());
    EXPECT_EQ(now->parentWidget(), f.mNowPanel);
    // Leaving today's month must both hide the mark and reset mNowPanel; coming back must set it
    // again, as the comparisons below rely on it.
    button(f, "btnNextMonth")->click();
    EXPECT_FALSE(now->isVisible());
    EXPECT_EQ(f.mNowPanel, nullptr);
    button(f, "btnPrevMonth")->click();
    // Another day, then a click on the mark selects today again.
    TDayPanel* other = panel(f, QStringLiteral("pnlCalenWednesday3"));
    // Row 3 lies inside the month whatever its first weekday: it holds 9 to 15 when the 1st is a
    // Saturday and 15 to 21 when it is a Sunday. Either cell is therefore a real day, and the swap
    // keeps it from being today.
    if (other == f.mNowPanel) other = panel(f, QStringLiteral("pnlCalenThursday3"));
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(f.mSelectPanel, other);
    // geometry() is in the parent's coordinates, so its centre is the point of the panel that lies
    // under the mark.
    QTest::mouseClick(now->parentWidget(), Qt::LeftButton, {}, now->geometry().center());
    EXPECT_EQ(f.mSelectPanel, f.mNowPanel);
    EXPECT_EQ(f.mSelectDate, QDate::currentDate());
    // Moving the selection must also give the cell it left its plain background again.
    EXPECT_EQ(other->palette().color(QPalette::Window), f.palette().color(QPalette::Base));
}

TEST(Calen, ClicksAndCancel) {
    TfCalen f;
    f.SetDate(QStringLiteral("2022/10/15"));
    f.show();
    TDayPanel* empty = panel(f, QStringLiteral("pnlCalenSunday1"));
    QTest::mouseClick(empty, Qt::LeftButton);
    EXPECT_EQ(f.mSelectDate, QDate(2022, 10, 15));  // an empty panel does nothing
    QTest::mouseClick(panel(f, QStringLiteral("pnlCalenMonday6")), Qt::LeftButton);
    EXPECT_EQ(f.mSelectDate, QDate(2022, 10, 31));
    button(f, "btnCancel")->click();
    EXPECT_FALSE(f.ResultOK());
    // Cancelling returns an empty text even though the 31st had been selected, so a caller can't
    // take the abandoned choice for a result.
    EXPECT_EQ(f.GetDate(), QString());
    EXPECT_FALSE(f.isVisible());

    TfCalen g;
    g.SetDate(QStringLiteral("2022/10/15"));
    g.show();
    // A double click selects and accepts in one go: the result is the 1st, not the 15th the dialog
    // opened with.
    QTest::mouseDClick(panel(g, QStringLiteral("pnlCalenSaturday1")), Qt::LeftButton);
    EXPECT_TRUE(g.ResultOK());
    EXPECT_EQ(g.GetDate(), QStringLiteral("2022/10/01"));
    EXPECT_FALSE(g.isVisible());
}

TEST(Calen, YearMovesKeepTheDay) {
    TfCalen f;
    f.SetDate(QStringLiteral("2024/02/29"));
    f.show();
    button(f, "btnNextYear")->click();
    // 2025 has no 29 February, so the day is cut to the month's last one.
    EXPECT_EQ(f.mSelectDate, QDate(2025, 2, 28));
    button(f, "btnPrevYear")->click();
    button(f, "btnPrevYear")->click();
    // Two clicks lead from 2025 over the leap year 2024 to 2023, where the 28th is again the last
    // day.
    EXPECT_EQ(f.mSelectDate, QDate(2023, 2, 28));
    EXPECT_EQ(f.mSelectPanel->Tag, 28);
}

TEST(Calen, DrivenByKeys) {
    TfCalen f;
    f.SetDate(QStringLiteral("2025/01/31"));
    bool stayedOpen = false;
    // Return only moves the focus: three of them lead from btnPrevYear to the button for the next
    // month while the date stays 2025/01/31. Space presses the focused button, so a Return that
    // also pressed would change the year or month and spoil the final date.
    drive(f, {
                 [&] { button(f, "btnPrevYear")->setFocus(); },
                 [&] { key(f, Qt::Key_Escape); },  // presses nothing
                 [&] { stayedOpen = f.isVisible(); },
                 [&] { key(f, Qt::Key_Return); },  // to ▼ of the year, pressing nothing
                 [&] { key(f, Qt::Key_Return); },  // ▲ of the month
                 [&] { key(f, Qt::Key_Return); },  // ▼ of the month
                 [&] { key(f, Qt::Key_Space); },   // 31 January -> 28 February
                 [&] { key(f, Qt::Key_Return); },  // 確定
                 [&] { EXPECT_EQ(QApplication::focusWidget(), button(f, "btnOK")); },
                 [&] { key(f, Qt::Key_Space); },
             });
    // With f as the context object, the timer is dropped if the dialog is destroyed first.
    QTimer::singleShot(5000, &f, [&f] { f.reject(); });  // never hang the suite
    f.exec();
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(f.ResultOK());
    EXPECT_EQ(f.GetDate(), QStringLiteral("2025/02/28"));
}

// The month's first and last day on each side of the week's edge, and the month moves at
// a month's end.
TEST(Calen, MonthEdges) {
    struct Case {
        const char* name;
        const char* date;
        const char* firstPanel;  // holds 1
        const char* lastPanel;   // holds the last day
        const char* afterLast;   // the next panel, empty
    };
    // February 2026 fills rows 1 to 4 exactly, 7 x 4 = 28, so the first empty cell is already in
    // row 5. February 2025 starts on a Saturday and ends on Friday5, so Saturday5 would be 1 March
    // and must stay empty.
    const Case cases[] = {
        {"a month starting on Sunday", "2026/02/10", "pnlCalenSunday1", "pnlCalenSaturday4", "pnlCalenSunday5"},
        {"a month starting on Saturday", "2026/08/10", "pnlCalenSaturday1", "pnlCalenMonday6", "pnlCalenTuesDay6"},
        {"February of a leap year ends on the 29th", "2024/02/10", "pnlCalenThursday1", "pnlCalenThursday5",
         "pnlCalenFriday5"},
        {"February of a common year ends on the 28th", "2025/02/10", "pnlCalenSaturday1", "pnlCalenFriday5",
         "pnlCalenSaturday5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfCalen f;
        f.SetDate(QString::fromUtf8(c.date));
        f.show();
        // The expected last day comes from QDate rather than from the dialog under test.
        const QDate d = QDate::fromString(QString::fromUtf8(c.date), QStringLiteral("yyyy/MM/dd"));
        EXPECT_EQ(panel(f, QString::fromUtf8(c.firstPanel))->Tag, 1);
        EXPECT_EQ(panel(f, QString::fromUtf8(c.lastPanel))->Tag, d.daysInMonth());
        EXPECT_EQ(panel(f, QString::fromUtf8(c.afterLast))->Tag, 0);
    }

    struct Move {
        const char* name;
        const char* date;
        const char* button;
        QDate want;
    };
    const Move moves[] = {
        {"31 January, next month: the last day of February", "2025/01/31", "btnNextMonth", QDate(2025, 2, 28)},
        {"31 March, month before: 29 February of a leap year", "2024/03/31", "btnPrevMonth", QDate(2024, 2, 29)},
        {"December, next month: January of the next year", "2025/12/15", "btnNextMonth", QDate(2026, 1, 15)},
        {"January, month before: December of the year before", "2026/01/15", "btnPrevMonth", QDate(2025, 12, 15)},
    };
    for (const auto& c : moves) {
        SCOPED_TRACE(c.name);
        TfCalen f;
        f.SetDate(QString::fromUtf8(c.date));
        f.show();
        button(f, c.button)->click();
        // The stored date, the marked panel and the two labels are checked apart, because a move
        // has to update them together.
        EXPECT_EQ(f.mSelectDate, c.want);
        EXPECT_EQ(f.mSelectPanel->Tag, c.want.day());
        EXPECT_EQ(text(f, "lblYear"), QString::number(c.want.year()));
        EXPECT_EQ(text(f, "lblMonth"), QString::number(c.want.month()));
    }
}
