// The library calendar: months made on first sight, day clicks, weekday rules, navigation.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "admin/M_Calen.h"
#include "tests/admin/AdminTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// "Today" of the calendar for one scope.
class CalenToday {
public:
    // Saves the hook that was in place before setting its own, so the destructor can put it back
    // even when an ASSERT ends a test early.
    explicit CalenToday(const QDate& d) : mOld(pfCalenToday) {
        pfCalenToday = [d] { return d; };
    }
    ~CalenToday() { pfCalenToday = mOld; }

private:
    std::function<QDate()> mOld;
};

int monthRows(const QString& lib, const QString& key) {
    return scalar(
               QStringLiteral("select count(*) from m_calen where lib_id = '%1' and to_char(sdate, 'yyyy/mm') = '%2'")
                   .arg(lib, key))
        .toInt();
}
// Days of a month closed, as "d,d,...".
QString closedDays(const QString& key) {
    // string_agg gives null when no row matches, and coalesce turns that into an empty string.
    // Sorting by sdate keeps 3 before 10.
    return scalar(
               QStringLiteral("select coalesce(string_agg(extract(day from sdate)::text, ',' order by sdate), '')"
                              " from m_calen where lib_id = '001' and to_char(sdate, 'yyyy/mm') = '%1' and y_flg <> 0")
                   .arg(key))
        .toString();
}
// The circulation readers' rule: the row's y_flg, else closed on Saturday and Sunday.
bool closedForLoans(const QDate& d) {
    const QVariant v = scalar(QStringLiteral("select y_flg from m_calen where lib_id = '001' and sdate = date '%1'")
                                  .arg(d.toString(Qt::ISODate)));
    // The weekend rule applies when y_flg is null or when no row exists. A plain 0 does not decide
    // it, because a stored open Saturday also reads as 0; the count tells the two apart.
    if (v.isNull() || (v.toInt() == 0 &&
                       scalar(QStringLiteral("select count(*) from m_calen where lib_id = '001' and sdate = date '%1'")
                                  .arg(d.toString(Qt::ISODate)))
                               .toInt() == 0))
        return d.dayOfWeek() >= 6;
    return v.toInt() != 0;
}
// The first open day from a date on, as the due-date search finds it.
QDate openDay(QDate d) {
    while (closedForLoans(d)) d = d.addDays(1);
    // The start day itself counts, so an open 2024/07/18 comes back unchanged. Beyond the stored
    // rows weekdays are open, which is what ends the loop.
    return d;
}

// snapshot is declared first, so it is built before the other members and destroyed after them. A
// Screen is local to its test and is gone before that.
class CalenScreen : public ::testing::Test {
protected:
    TableSnapshot snapshot{"m_calen", "operation_log"};
    AdminScreens screens;
    MsgRecorder recorder;
    // The panels are fixed places in the week grid, so the one that carries a given day changes
    // with the month, and the search goes by text. It returns null for a day the shown month
    // lacks; the tests use the result unchecked, so ask only for days that exist.
    QPushButton* day(Screen& s, int d) {
        for (QPushButton* p : s.form->findChildren<QPushButton*>())
            if (p->objectName().startsWith(QLatin1String("pnlCalen")) && p->text() == QString::number(d)) return p;
        return nullptr;
    }
};

}  // namespace

TEST_F(CalenScreen, MonthsAreMadeOnFirstSightWithWeekendsClosed) {
    CalenToday today(QDate(2024, 2, 10));
    // Library 002 already has a March row. If the screen looked for existing rows without regard
    // to the library, it would take March for made and leave library 001 with none.
    exec(QStringLiteral("insert into m_calen (lib_id, sdate, y_flg) values ('002', '2024-03-01', 1)"));
    Screen s(608);
    struct Case {
        const char* name;
        const char* move;  // button pressed to reach the month
        QString key;
        int days;
        QString closed;
        QString title;
    };
    // The cases build on one another: each press starts from the month the one before left.
    // pnlYear11 keeps April and changes only the year, giving April 2025; February 2025 is reached
    // after the loop.
    const Case cases[] = {
        {"leap February", nullptr, "2024/02", 29, "3,4,10,11,17,18,24,25", "2024年2月"},
        {"March of 31 days, another library's row aside", "btNextMonth", "2024/03", 31, "2,3,9,10,16,17,23,24,30,31",
         "2024年3月"},
        {"April of 30 days", "btNextMonth", "2024/04", 30, "6,7,13,14,20,21,27,28", "2024年4月"},
        {"February of 28 days", "pnlYear11", "2025/04", 30, "5,6,12,13,19,20,26,27", "2025年4月"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case has no button because opening the screen must already have made the month
        // of today.
        if (c.move) s.child<QPushButton>(c.move)->click();
        EXPECT_EQ(monthRows(QStringLiteral("001"), c.key), c.days);
        EXPECT_EQ(closedDays(c.key), c.closed);
        EXPECT_EQ(s.child<QLabel>("pnlCalenTitle")->text(), c.title);
    }
    s.child<QPushButton>("pnlMonth2")->click();
    EXPECT_EQ(monthRows(QStringLiteral("001"), QStringLiteral("2025/02")), 28);
    EXPECT_EQ(monthRows(QStringLiteral("002"), QStringLiteral("2024/03")), 1);
    // 2025/02/01 is a Saturday: first row, last column.
    EXPECT_EQ(s.child<QPushButton>("pnlCalenSaturday1")->text(), QStringLiteral("1"));
    // Places before the 1st stay blank. Row 1 holds only Saturday the 1st and row 2 runs from the
    // 2nd to the 8th, so the Friday of row 5 is 7 + 3 * 7 = 28.
    EXPECT_EQ(s.child<QPushButton>("pnlCalenFriday1")->text(), QString());
    EXPECT_EQ(s.child<QPushButton>("pnlCalenFriday5")->text(), QStringLiteral("28"));
    EXPECT_EQ(s.child<QPushButton>("pnlYear11")->property("color").toString(), QStringLiteral("#ff8040"));
    EXPECT_EQ(s.child<QPushButton>("pnlMonth2")->property("color").toString(), QStringLiteral("#ff8040"));
    EXPECT_EQ(s.child<QPushButton>("pnlMonth3")->property("color").toString(), QStringLiteral("#ffffd2"));
}

TEST_F(CalenScreen, AClosedDayMovesTheDueDate) {
    CalenToday today(QDate(2024, 7, 1));
    Screen s(608);
    // Due on Thursday 2024/07/18; closed that day and the next, the loan is due on Monday 22nd.
    EXPECT_EQ(openDay(QDate(2024, 7, 18)), QDate(2024, 7, 18));
    s.child<QPushButton>("pnlHeikan")->click();
    EXPECT_EQ(s.child<QLabel>("pnlSettingSample")->text(), QStringLiteral("閉館日"));
    QPushButton* thu = day(s, 18);
    thu->setFocus();
    s.key(Qt::Key_Space);  // the focused day panel, as a click
    day(s, 19)->click();
    EXPECT_EQ(thu->property("color").toString(), QStringLiteral("#c0c0c0"));
    // openDay reads the table, so this also shows that a click is stored at once, with no save
    // step. The 18th and 19th were closed by hand, the 20th and 21st are a weekend made closed.
    EXPECT_EQ(openDay(QDate(2024, 7, 18)), QDate(2024, 7, 22));
    s.child<QPushButton>("pnlKaikan")->click();
    day(s, 19)->click();
    EXPECT_EQ(day(s, 19)->property("color").toString(), QStringLiteral("#ffff80"));
    EXPECT_EQ(openDay(QDate(2024, 7, 18)), QDate(2024, 7, 19));
}

TEST_F(CalenScreen, WeekdayRuleForTheShownMonth) {
    CalenToday today(QDate(2024, 6, 3));
    Screen s(608);
    day(s, 15)->click();  // a Saturday opened by a click in open mode
    s.child<QPushButton>("pnlHeikan")->click();
    day(s, 12)->click();  // a Wednesday closed by a click
    s.child<QCheckBox>("cbxSunday")->setChecked(false);
    EXPECT_FALSE(s.child<QRadioButton>("rbtnSundayKaikan")->isEnabled());
    s.child<QRadioButton>("rbtnSaturdayKaikan")->setChecked(true);
    s.child<QPushButton>("btTekiyoMonth")->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00019"));
    // Saturdays 1, 8, 15, 22 and 29 are open. Sundays 2, 9, 16, 23 and 30 keep their closed rows
    // because Sunday was unticked, and the Wednesday closed by hand survives.
    EXPECT_EQ(closedDays(QStringLiteral("2024/06")), QStringLiteral("2,9,12,16,23,30"));
    // Without a weekday ticked nothing is applied.
    s.child<QCheckBox>("cbxSaturday")->setChecked(false);
    s.child<QPushButton>("btTekiyoMonth")->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00023"));
    // Comparing the whole text checks that the message was given the right word, which the code
    // alone would not show.
    EXPECT_EQ(recorder.calls.back().text,
              cfGetMsg(QStringLiteral("I"), QStringLiteral("00023"), QStringLiteral("対象の曜日")));
}

TEST_F(CalenScreen, RuleFromTheShownMonthOnMakesTheMissingMonths) {
    CalenToday today(QDate(2024, 5, 20));
    exec(QStringLiteral("insert into m_calen (lib_id, sdate, y_flg) values ('001', '2040-01-07', 1)"));
    Screen s(608);
    s.child<QRadioButton>("rbtnSaturdayKaikan")->setChecked(true);
    // Opening the screen made only May 2024; this press must make the rest. May to December 2024
    // are 8 months and 2025 to 2038 are 14 full years, so 14 * 12 + 8 = 176 months.
    s.child<QPushButton>("btTekiyoMonthTo")->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00019"));
    // Every month from May 2024 to December 2038 exists; Saturdays open from May 2024 on.
    EXPECT_EQ(scalar(QStringLiteral("select count(distinct to_char(sdate, 'yyyy/mm')) from m_calen where lib_id = '001'"
                                    " and sdate between '2024-05-01' and '2038-12-31'"))
                  .toInt(),
              14 * 12 + 8);
    EXPECT_EQ(monthRows(QStringLiteral("001"), QStringLiteral("2024/04")), 0);
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "select count(*) from m_calen where lib_id = '001' and extract(dow from sdate) = 6 and y_flg <> 0"))
            .toInt(),
        0);
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "select count(*) from m_calen where lib_id = '001' and extract(dow from sdate) = 0 and y_flg = 0"))
            .toInt(),
        0);
    // A row beyond the last year shown follows the rule too: 2040/01/07 is a Saturday.
    EXPECT_EQ(scalar(QStringLiteral("select y_flg from m_calen where lib_id = '001' and sdate = '2040-01-07'")).toInt(),
              0);
}

TEST_F(CalenScreen, NavigationStopsAtTheFirstAndLastYear) {
    CalenToday today(QDate(2024, 3, 31));
    Screen s(608);
    // pnlYearN shows the year 2014 + N: 1 is 2015, 11 is 2025 and 24 is 2038.
    EXPECT_EQ(s.child<QPushButton>("pnlYear1")->text(), QStringLiteral("2015年"));
    EXPECT_EQ(s.child<QPushButton>("pnlYear24")->text(), QStringLiteral("2038年"));
    s.child<QPushButton>("btNextMonth")->click();  // 31 March + 1 month: 30 April
    EXPECT_EQ(s.child<QLabel>("pnlCalenTitle")->text(), QStringLiteral("2024年4月"));
    s.child<QPushButton>("pnlYear1")->click();
    s.child<QPushButton>("pnlMonth1")->click();
    s.child<QPushButton>("btPrevMonth")->click();
    EXPECT_EQ(s.child<QLabel>("pnlCalenTitle")->text(), QStringLiteral("2015年1月"));
    s.child<QPushButton>("pnlYear24")->click();
    s.child<QPushButton>("pnlMonth12")->click();
    s.child<QPushButton>("btNextMonth")->click();
    EXPECT_EQ(s.child<QLabel>("pnlCalenTitle")->text(), QStringLiteral("2038年12月"));
    s.child<QPushButton>("btCurrentMonth")->click();
    EXPECT_EQ(s.child<QLabel>("pnlCalenTitle")->text(), QStringLiteral("2024年3月"));
    s.key(Qt::Key_F12);
    EXPECT_FALSE(s.form->isVisible());
}

TEST_F(CalenScreen, AGapInAMonthDoesNotShiftTheDays) {
    CalenToday today(QDate(2024, 9, 2));
    // All days but the 10th, weekends included, are stored open. The tenth row of the month is
    // then the 11th, so a screen filling its panels by row position would show the later days one
    // place early.
    exec(QStringLiteral("insert into m_calen (lib_id, sdate, y_flg) select '001', d, 0 from generate_series("
                        "date '2024-09-01', date '2024-09-30', interval '1 day') d where d <> date '2024-09-10'"));
    exec(QStringLiteral("update m_calen set y_flg = 1 where lib_id = '001' and sdate = '2024-09-11'"));
    Screen s(608);
    EXPECT_EQ(day(s, 11)->property("color").toString(), QStringLiteral("#c0c0c0"));
    EXPECT_EQ(day(s, 12)->property("color").toString(), QStringLiteral("#ffff80"));
    EXPECT_EQ(day(s, 10)->property("color").toString(), QStringLiteral("#ffff80"));  // a Tuesday without its row
    s.child<QPushButton>("pnlHeikan")->click();
    day(s, 10)->click();
    // The click must store a closed 10th although no row was there at the start. The weekend days
    // are not in the list because their stored zeros were kept: a month that has rows is not made
    // anew with closed weekends.
    EXPECT_EQ(closedDays(QStringLiteral("2024/09")), QStringLiteral("10,11"));
}

// The weekday rules stop at the shown month: the month before never changes, the month
// after only with "表示月より適用".
TEST_F(CalenScreen, WeekdayRulesAtTheShownMonthsEdges) {
    CalenToday today(QDate(2024, 5, 20));
    // Only the neighbours of May are filled here; May is made by the screen on opening. arg()
    // replaces both %1, and the first of the next month less one day gives the last day, 30 April
    // or 30 June.
    for (const char* month : {"2024-04", "2024-06"})
        exec(QStringLiteral("insert into m_calen (lib_id, sdate, y_flg) select '001', d,"
                            " case when extract(dow from d) in (0, 6) then 1 else 0 end from generate_series("
                            "date '%1-01', (date '%1-01' + interval '1 month' - interval '1 day'), interval '1 day') d")
                 .arg(QLatin1String(month)));
    // Saturdays: April 6 ... 27, May 4 ... 25, June 1 ... 29.
    auto openSaturdays = [](const char* key) {
        return scalar(QStringLiteral(
                          "select count(*) from m_calen where lib_id = '001' and to_char(sdate, 'yyyy/mm') = '%1'"
                          " and extract(dow from sdate) = 6 and y_flg = 0")
                          .arg(QLatin1String(key)))
            .toInt();
    };
    Screen s(608);
    s.child<QRadioButton>("rbtnSaturdayKaikan")->setChecked(true);
    s.child<QCheckBox>("cbxSunday")->setChecked(false);
    struct Step {
        const char* name;
        const char* button;
        int april, may, june;  // open Saturdays afterwards
    };
    // The second step runs on top of the first, so May keeps its 4 open Saturdays, June gains 5
    // (1, 8, 15, 22 and 29) and April stays at 0.
    const Step steps[] = {
        {"表示月に適用: May only", "btTekiyoMonth", 0, 4, 0},
        {"表示月より適用: May and June, not April", "btTekiyoMonthTo", 0, 4, 5},
    };
    for (const auto& c : steps) {
        SCOPED_TRACE(c.name);
        s.child<QPushButton>(c.button)->click();
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00019"));
        EXPECT_EQ(openSaturdays("2024/04"), c.april);
        EXPECT_EQ(openSaturdays("2024/05"), c.may);
        EXPECT_EQ(openSaturdays("2024/06"), c.june);
    }
    // Sundays were not ticked: they stay closed everywhere.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_calen where lib_id = '001' and extract(dow from sdate) = 0"
                                    " and y_flg = 0 and sdate between '2024-04-01' and '2024-06-30'"))
                  .toInt(),
              0);
}
