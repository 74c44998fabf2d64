// The loan and return lists on the real database: which loans each list holds, what a row
// carries, the orders, the period with and without times, the group of lending time, the
// privacy rules; and the small rules of the screen's fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "foundation/Session.h"
#include "tests/printing/registers/PrRenRetListTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A fixed day, so the results do not depend on when the tests run. A ListLoan left at its defaults
// is lent on this day at 10:00, and the time limits in the cases below are chosen around that.
const QDate kRrDay(2019, 6, 10);

// The widest starting condition: no period limit, everything else at its default. Cases narrow it
// one rule at a time.
TRentalListCond rrAllPeriod() {
    TRentalListCond c;
    c.period.all = true;
    return c;
}

}  // namespace

// The current moment is passed in, which makes month ends and leap years testable. Only the date
// part shows in the result: 23:59 on 2025/01/03 still gives seven days earlier, 2024/12/27.
TEST(RenRetRules, PeriodPresets) {
    struct Case {
        const char* name;
        TRenRetPreset preset;
        QDateTime now;
        QDate from;
    };
    // Months are counted by the calendar and clamped to the last existing day. Three months before
    // 2024/05/31 would be 02/31, which becomes 02/29.
    const Case cases[] = {
        {"a week before 2024/03/07 is the leap day", TRenRetPreset::Week, QDateTime(QDate(2024, 3, 7), QTime(9, 30)),
         QDate(2024, 2, 29)},
        {"a month before 2024/03/31 clamps to the leap day", TRenRetPreset::Month,
         QDateTime(QDate(2024, 3, 31), QTime(9, 0)), QDate(2024, 2, 29)},
        {"a month before 2023/03/31 clamps to the 28th", TRenRetPreset::Month,
         QDateTime(QDate(2023, 3, 31), QTime(9, 0)), QDate(2023, 2, 28)},
        {"three months before 2024/05/31", TRenRetPreset::ThreeMonths, QDateTime(QDate(2024, 5, 31), QTime(0, 0)),
         QDate(2024, 2, 29)},
        {"a week across the new year", TRenRetPreset::Week, QDateTime(QDate(2025, 1, 3), QTime(23, 59)),
         QDate(2024, 12, 27)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfRenRetPresetFrom(c.preset, c.now), c.from);
    }
}

// An empty time is allowed and means no limit, so it succeeds with an empty text. Short forms are
// padded to two digits each, and values outside the clock are refused.
TEST(RenRetRules, TimesAreRewrittenOrRefused) {
    struct Case {
        const char* name;
        const char* typed;
        bool ok;
        const char* hhnn;
    };
    const Case cases[] = {
        {"the empty mask", "  :  ", true, ""},       {"the empty mask as the field gives it", ":", true, ""},
        {"a one-digit hour", "9:05", true, "09:05"}, {"a padded hour", " 9:5 ", true, "09:05"},
        {"a full time", "10:30", true, "10:30"},     {"an hour too many", "25:00", false, ""},
        {"minutes too many", "10:61", false, ""},    {"letters", "ab:cd", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand so that the empty-mask cases prove the function clears the text itself
        // and does not just leave it alone.
        QString out = QStringLiteral("x");
        EXPECT_EQ(cfRenRetTime(QString::fromUtf8(c.typed), out), c.ok);
        // After a refusal the content of out is not checked, so callers cannot rely on it there.
        if (c.ok) EXPECT_EQ(out, QString::fromUtf8(c.hhnn));
    }
}

// Each part gets its word only if it is not empty and does not already end in it: "1年" stays "1年"
// while "１" becomes "1年". The grade word is added without looking at the meaning, which is why
// staff come out as "教職員年".
TEST(RenRetRules, GradeClassNumberText) {
    struct Case {
        const char *name, *grade, *cls, *no, *text;
    };
    const Case cases[] = {
        {"a grade named with its word stays one 年", "1年", "2組", "5", "1年2組5番"},
        {"full-width digits become half-width", "３年", "２組", "5", "3年2組5番"},
        {"names without their words", "１", "２", "１２", "1年2組12番"},
        {"a class named A組", "", "A組", "", "A組"},
        {"staff without class or number", "教職員", "", "", "教職員年"},
        {"nothing", "", "", "", ""},
        {"blanks trimmed", " 3年 ", " 1 ", " 7 ", "3年1組7番"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfRenRetNenKumiBan(QString::fromUtf8(c.grade), QString::fromUtf8(c.cls), QString::fromUtf8(c.no)),
                  QString::fromUtf8(c.text));
    }
}

// Each case starts from one ordinary loan and the widest condition, alters the loan, the condition
// or both, and states whether the loan is then listed.
TEST(RentalListExtraction, WhichLoansAreListed) {
    struct Case {
        const char* name;
        std::function<void(ListLoan&)> loan;
        std::function<void(TRentalListCond&)> cond;
        bool listed;
    };
    const auto same = [](ListLoan&) {};
    const auto all = [](TRentalListCond&) {};
    // The period runs from kRrDay to five days later, and both end days belong to it.
    const auto in = [](TRentalListCond& c) { c.period = periodOf(kRrDay, kRrDay.addDays(5)); };
    // A time limit applies only on its own end day. With a from-time of 10:00 a loan at 08:00 the
    // next day is listed; with a to-time of 12:00 a loan at 18:00 the day before is listed, but
    // one at 12:01 on the last day is not.
    const Case cases[] = {
        {"out on loan, whole period", same, all, true},
        {"returned", [](ListLoan& l) { l.returned = kRrDay.addDays(1); }, all, false},
        {"not valid", [](ListLoan& l) { l.valid = 0; }, all, false},
        {"lent in the period", same, in, true},
        {"lent the day before the period", [](ListLoan& l) { l.lent = kRrDay.addDays(-1); }, in, false},
        {"lent on the last day", [](ListLoan& l) { l.lent = kRrDay.addDays(5); }, in, true},
        {"from-time: the from-date before it", [](ListLoan& l) { l.lentTime = QStringLiteral("09:59"); },
         [](TRentalListCond& c) { c.period = periodOf(kRrDay, kRrDay.addDays(5), QStringLiteral("10:00")); }, false},
        {"from-time: the from-date at it", same,
         [](TRentalListCond& c) { c.period = periodOf(kRrDay, kRrDay.addDays(5), QStringLiteral("10:00")); }, true},
        {"from-time: a later date early in the day",
         [](ListLoan& l) {
             l.lent = kRrDay.addDays(1);
             l.lentTime = QStringLiteral("08:00");
         },
         [](TRentalListCond& c) { c.period = periodOf(kRrDay, kRrDay.addDays(5), QStringLiteral("10:00")); }, true},
        {"to-time: the to-date after it", [](ListLoan& l) { l.lentTime = QStringLiteral("12:01"); },
         [](TRentalListCond& c) { c.period = periodOf(kRrDay.addDays(-3), kRrDay, {}, QStringLiteral("12:00")); },
         false},
        {"to-time: an earlier date late in the day",
         [](ListLoan& l) {
             l.lent = kRrDay.addDays(-1);
             l.lentTime = QStringLiteral("18:00");
         },
         [](TRentalListCond& c) { c.period = periodOf(kRrDay.addDays(-3), kRrDay, {}, QStringLiteral("12:00")); },
         true},
        {"temporary loan, option at its default", [](ListLoan& l) { l.rentalFlg = 2; }, all, false},
        {"temporary loan, counted too", [](ListLoan& l) { l.rentalFlg = 2; },
         [](TRentalListCond& c) {
             // The temporary-loan option has three settings: the default leaves such loans out, 1
             // lists them along with the ordinary ones, 2 lists them alone.
             c.period.all = true;
             c.ichijiRental = 1;
         },
         true},
        {"ordinary loan, only temporary ones", same,
         [](TRentalListCond& c) {
             c.period.all = true;
             c.ichijiRental = 2;
         },
         false},
        {"rental_flg NULL is ordinary", [](ListLoan& l) { l.rentalFlg = QVariant(); }, all, true},
        {"not for loan, ordinary ones left out", [](ListLoan& l) { l.copy.renId = QStringLiteral("1"); },
         [](TRentalListCond& c) {
             // notNormal leaves out copies of the ordinary lending class, so a copy with renId 1
             // stays and a default copy goes.
             c.period.all = true;
             c.notNormal = true;
         },
         true},
        {"ordinary copy, ordinary ones left out", same,
         [](TRentalListCond& c) {
             c.period.all = true;
             c.notNormal = true;
         },
         false},
        {"borrowed copy, own only", [](ListLoan& l) { l.copy.illFlg = 2; },
         [](TRentalListCond& c) {
             // Own and borrowed copies are told apart by illFlg. A value of 2 is a borrowed copy,
             // while NULL counts as the library's own, so the own-only choice must not drop rows
             // with NULL.
             c.period.all = true;
             c.ill = TIllOption::OwnOnly;
         },
         false},
        {"own copy with NULL flag, own only", same,
         [](TRentalListCond& c) {
             c.period.all = true;
             c.ill = TIllOption::OwnOnly;
         },
         true},
        {"borrowed copy, borrowed only", [](ListLoan& l) { l.copy.illFlg = 2; },
         [](TRentalListCond& c) {
             c.period.all = true;
             c.ill = TIllOption::IllOnly;
         },
         true},
        {"own copy, borrowed only", same,
         [](TRentalListCond& c) {
             c.period.all = true;
             c.ill = TIllOption::IllOnly;
         },
         false},
        {"class at lending time chosen", [](ListLoan& l) { l.uClass = QStringLiteral("2"); },
         [](TRentalListCond& c) {
             // The class is compared with the one stored at lending time, not the one the pupil is
             // in now. Class 2 finds this loan, and in the next case the present class 1 does not.
             c.period.all = true;
             c.group.classId = QStringLiteral("2");
         },
         true},
        {"present class chosen, lent in another", [](ListLoan& l) { l.uClass = QStringLiteral("2"); },
         [](TRentalListCond& c) {
             c.period.all = true;
             c.group.classId = QStringLiteral("1");
         },
         false},
        {"grade 空 白, lent with a grade", same,
         [](TRentalListCond& c) {
             // The text NULL is the id of the blank item in the combo and asks for loans recorded
             // without a grade. It is not the same as leaving gradeId unset, which does not limit
             // the grade.
             c.period.all = true;
             c.group.gradeId = QStringLiteral("NULL");
         },
         false},
        {"grade 空 白, lent without one", [](ListLoan& l) { l.user.grade.clear(); },
         [](TRentalListCond& c) {
             c.period.all = true;
             c.group.gradeId = QStringLiteral("NULL");
         },
         true},
        {"special-class mode, first item, pupil in one", [](ListLoan& l) { l.user.spclass = QStringLiteral("001"); },
         [](TRentalListCond& c) {
             // In special-class mode with no class chosen the condition is not empty: it keeps
             // pupils who are in some special class and drops the others.
             c.period.all = true;
             c.group.spClassMode = true;
         },
         true},
        {"special-class mode, first item, pupil in none", same,
         [](TRentalListCond& c) {
             c.period.all = true;
             c.group.spClassMode = true;
         },
         false},
        {"special-class mode, 空 白, lent without one", same,
         [](TRentalListCond& c) {
             // Here the blank item turns the mode round and keeps only loans made without a
             // special class.
             c.period.all = true;
             c.group.spClassMode = true;
             c.group.spClassId = QStringLiteral("NULL");
         },
         true},
        {"special-class mode, the class, lent in it", [](ListLoan& l) { l.user.spclass = QStringLiteral("001"); },
         [](TRentalListCond& c) {
             c.period.all = true;
             c.group.spClassMode = true;
             c.group.spClassId = QStringLiteral("001");
         },
         true},
        {"a quote in a chosen id stays a value", same,
         [](TRentalListCond& c) {
             // If the id were pasted into the statement as text, the part after "or" would be true
             // for each row and the loan would be listed. It is compared as one odd value, matches
             // no grade and lists nothing.
             c.period.all = true;
             c.group.gradeId = QStringLiteral("006' or '1'='1");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New rows for each case, so that a loan from one case cannot appear in the result of the
        // next.
        TestRows rows;
        ListLoan l;
        // The case changes the loan before it is stored. Changing l after addListLoan would not
        // alter the database row.
        c.loan(l);
        addListLoan(rows, l);
        TRentalListCond cond = rrAllPeriod();
        c.cond(cond);
        // Only the case's own copy is counted, since the extraction also returns other loans the
        // database may hold.
        EXPECT_EQ(accnsOf(cfRentalListRows(cond), {l.accn}).size(), c.listed ? 1 : 0);
    }
}

TEST(RentalListExtraction, DeletedUserAndUserRange) {
    TestRows rows;
    ListLoan gone;
    // No user record has this number, so the loan stands for one whose user was deleted. It is
    // still listed, with its number, an empty name and grade id 0.
    gone.userId = QStringLiteral("ZZ-DELETED");
    addListLoan(rows, gone);
    ListLoan here;
    addListLoan(rows, here);
    const TRentalListRows all = cfRentalListRows(rrAllPeriod());
    // Checked first, because the loop below would pass silently if the row were missing.
    ASSERT_EQ(accnsOf(all, {gone.accn}).size(), 1);
    for (const TRentalListRow& r : all) {
        if (r.accn != gone.accn) continue;
        EXPECT_EQ(r.user_id, gone.userId);
        EXPECT_TRUE(r.user_name.isEmpty());
        EXPECT_EQ(r.grade_id, QStringLiteral("0"));
        EXPECT_TRUE(r.grade_name.isEmpty());
    }
    // A range compares the user's record: a deleted user has none, whatever its number.
    TRentalListCond c = rrAllPeriod();
    // By character codes ZZ-DELETED lies between these two limits, so comparing the number stored
    // in the loan would let it in. It stays out because the user's record is compared, and there
    // is none.
    c.userFrom = QStringLiteral("0");
    c.userTo = QStringLiteral("ZZZZZZZZ");
    const TRentalListRows ranged = cfRentalListRows(c);
    EXPECT_TRUE(accnsOf(ranged, {gone.accn}).isEmpty());
    EXPECT_EQ(accnsOf(ranged, {here.accn}).size(), 1);
    // Equal limits are both included and select exactly one user.
    c.userFrom = here.userId;
    c.userTo = here.userId;
    EXPECT_EQ(accnsOf(cfRentalListRows(c), {here.accn, gone.accn}), QStringList{here.accn});
}

// The group filter works on the class at lending time, but the row shows the pupil's present
// class. Searching for class 2 therefore returns a row that says class 1.
TEST(RentalListExtraction, RowShowsPresentNamesAndHidesNamesWithoutRight) {
    TestRows rows;
    ListLoan l;
    l.user.classId = QStringLiteral("1");
    l.uClass = QStringLiteral("2");  // moved from class 2 after borrowing
    l.copy.renId = QStringLiteral("1");
    addListLoan(rows, l);
    TRentalListCond c = rrAllPeriod();
    c.group.classId = QStringLiteral("2");
    const TRentalListRows found = cfRentalListRows(c);
    ASSERT_EQ(accnsOf(found, {l.accn}).size(), 1);
    // The ASSERT above has to come first: find_if gives end() when the row is missing, and that
    // must not be dereferenced.
    const TRentalListRow& r =
        *std::find_if(found.begin(), found.end(), [&](const TRentalListRow& x) { return x.accn == l.accn; });
    EXPECT_EQ(r.class_id, QStringLiteral("1"));
    EXPECT_EQ(r.class_name, QStringLiteral("１"));
    EXPECT_EQ(r.grade_name, QStringLiteral("１年"));
    EXPECT_EQ(r.user_name, QStringLiteral("テスト　利用者"));
    EXPECT_EQ(r.ren_id_name, QStringLiteral("禁帯"));
    EXPECT_EQ(r.rental_date, l.lent);
    EXPECT_EQ(r.rental_time, QStringLiteral("10:00"));
    EXPECT_EQ(r.title1, l.title);
    // The names are emptied in the rows themselves and not only on the screen, so a print made
    // from these rows carries none either.
    c.privChk = false;
    // Without the right no row shows a name.
    const TRentalListRows hidden = cfRentalListRows(c);
    ASSERT_EQ(accnsOf(hidden, {l.accn}).size(), 1);
    // Runs over all rows found, not only the test's own, since the rule holds for the whole
    // result.
    for (const TRentalListRow& x : hidden) EXPECT_TRUE(x.user_name.isEmpty()) << x.accn.toStdString();
}

TEST(RentalListExtraction, Orders) {
    TestRows rows;
    // Three pupils: grade 2 class 1 no 1, grade 1 class 2 no 3, grade 1 class 2 no 1; due dates the other way round.
    ListLoan a, b, d;
    // Grade 007 follows the default grade, so a comes last by grade. It was lent first and so
    // falls due first, which keeps the two orders from agreeing by chance.
    a.user.grade = QStringLiteral("007"), a.user.attendNo = 1, a.lent = kRrDay.addDays(-2);
    b.user.classId = QStringLiteral("2"), b.user.attendNo = 3, b.lent = kRrDay.addDays(-1);
    d.user.classId = QStringLiteral("2"), d.user.attendNo = 1, d.lent = kRrDay;
    // Pointers are used because a braced list of the loans themselves would hold constant copies,
    // and addListLoan is to work on the originals.
    for (ListLoan* l : {&a, &b, &d}) addListLoan(rows, *l);
    const QSet<QString> mine{a.accn, b.accn, d.accn};
    struct Case {
        const char* name;
        std::function<void(TRentalListCond&)> cond;
        QStringList order;
    };
    // By due date the order is a, b, d. By grade, class and number it is d (class 2, number 1), b
    // (class 2, number 3), then a in the higher grade.
    const Case cases[] = {
        {"by due date", [](TRentalListCond&) {}, {a.accn, b.accn, d.accn}},
        {"by grade, class and number",
         [](TRentalListCond& c) { c.group.nenKumiSort = true; },
         {d.accn, b.accn, a.accn}},
        {"by grade, class and user number at level 4",
         [](TRentalListCond& c) {
             c.group.nenKumiSort = true;
             // With this level the attendance number no longer decides within a class; the user
             // number does. The user numbers are made at run time, so the expected order of b and
             // d is worked out from them.
             c.privLevel2 = 1;
         },
         {b.userId < d.userId ? b.accn : d.accn, b.userId < d.userId ? d.accn : b.accn, a.accn}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRentalListCond cond = rrAllPeriod();
        c.cond(cond);
        const TRentalListRows found = cfRentalListRows(cond);
        EXPECT_EQ(accnsOf(found, mine), c.order);
        // The running number follows the order on rows with a user.
        qint64 last = 0;
        // Other loans may stand between the three, so the running number must only rise strictly;
        // it need not go up by one.
        for (const TRentalListRow& r : found)
            if (mine.contains(r.accn)) {
                EXPECT_GT(r.order_no, last);
                last = r.order_no;
            }
    }
}

// One loan can give two rows, one for lending and one for returning, and each is included if its
// own date falls in the period.
TEST(RentalHistoryExtraction, LoansAndReturnsOfThePeriod) {
    TestRows rows;
    ListLoan both;  // lent on the first day, returned on the last
    both.returned = kRrDay.addDays(5);
    ListLoan before;  // lent before the period, returned in it
    // The lending ten days before the period gives no row, but the return on the third day does.
    before.lent = kRrDay.addDays(-10);
    before.returned = kRrDay.addDays(2);
    ListLoan out;  // lent in it, still out
    out.lent = kRrDay.addDays(3);
    ListLoan invalid;
    invalid.returned = kRrDay.addDays(1);
    // Its dates lie inside the period, so the missing rows can only come from the valid flag.
    invalid.valid = 0;
    for (ListLoan* l : {&both, &before, &out, &invalid}) addListLoan(rows, *l);
    const QSet<QString> mine{both.accn, before.accn, out.accn, invalid.accn};
    TRentalHistoryCond c;
    c.period = periodOf(kRrDay, kRrDay.addDays(5));
    const TRentalHistoryRows found = cfRentalHistoryRows(c);
    // In order of the events: both lent on the 10th, before returned on the 12th, out lent on the
    // 13th, both returned on the 15th.
    EXPECT_EQ(accnsOf(found, mine), (QStringList{both.accn, before.accn, out.accn, both.accn}));
    for (const TRentalHistoryRow& r : found) {
        if (!mine.contains(r.accn)) continue;
        const bool loanRow = !r.rental_mark.isEmpty();
        // Exactly one of the two marks is filled, so a row is either a lending or a return and
        // never both.
        EXPECT_NE(loanRow, !r.return_mark.isEmpty()) << r.accn.toStdString();
        EXPECT_EQ(r.rental_date.isValid(), !loanRow);  // a return row carries its loan's date
        if (r.accn == both.accn && !loanRow) {
            // In a return row rental_return_date holds the day of the return, and rental_date the
            // day the copy was lent.
            EXPECT_EQ(r.rental_return_date, kRrDay.addDays(5));
            EXPECT_EQ(r.rental_return_time, QStringLiteral("15:00"));
            EXPECT_EQ(r.rental_date, kRrDay);
            EXPECT_EQ(r.return_mark, QStringLiteral("通常"));
        }
    }
    // The lendings drop out and the returns keep their order, the 12th before the 15th.
    c.returnOnly = true;
    EXPECT_EQ(accnsOf(cfRentalHistoryRows(c), mine), (QStringList{before.accn, both.accn}));
    // A from-time of 10:01 on the from-date drops the loan of 10:00 that day only.
    c.returnOnly = false;
    c.period.timeFrom = QStringLiteral("10:01");
    // Only the first row of both is lost. Its return on the 15th remains, because the time limit
    // is applied to each event and not to the loan as a whole.
    EXPECT_EQ(accnsOf(cfRentalHistoryRows(c), mine), (QStringList{before.accn, out.accn, both.accn}));
}

// Both loans have the same date and the same time to the minute, so neither can put them in order.
// instime decides: 10:00:01 comes before 10:00:05.
TEST(RentalHistoryExtraction, SameMomentFallsBackToRecordingTime) {
    TestRows rows;
    ListLoan first, second;
    for (ListLoan* l : {&first, &second}) addListLoan(rows, *l);
    // The later copy number was recorded first.
    exec(QStringLiteral("update rental set instime = timestamp '2019-06-10 10:00:05' where lib_id = '001' and id = %1")
             .arg(first.rentalId));
    exec(QStringLiteral("update rental set instime = timestamp '2019-06-10 10:00:01' where lib_id = '001' and id = %1")
             .arg(second.rentalId));
    TRentalHistoryCond c;
    c.period = periodOf(kRrDay, kRrDay);
    EXPECT_EQ(accnsOf(cfRentalHistoryRows(c), {first.accn, second.accn}), (QStringList{second.accn, first.accn}));
}

// A title number covers the copies of the title, a copy number just one. Rows are ordered by copy
// number and then by lending date.
TEST(BookHistoryExtraction, OneCopyOrOneTitle) {
    TestRows rows;
    const int book = rows.addBook(QStringLiteral("三冊ある本"));
    exec(QStringLiteral("update book set jpno = 'JP-TEST-77' where book_id = %1").arg(book));
    QStringList accns;
    for (int i = 0; i < 3; ++i) {
        CopyRow copy;
        copy.bookId = book;
        accns << rows.addCopy(copy);
    }
    // Sorted so that accns[0] is the lowest number and the expected positions can be written as
    // indexes.
    std::sort(accns.begin(), accns.end());
    // Two loans of the first copy (the later one still out), one of the others, one temporary.
    const struct {
        // The later loan of copy 0 is stored before the earlier one, so a result in order of
        // insertion would fail.
        int copy;
        QDate lent;
        QDate returned;
        int flg;
    } loans[] = {{0, kRrDay.addDays(20), {}, 1},
                 {0, kRrDay, kRrDay.addDays(7), 1},
                 {2, kRrDay.addDays(3), kRrDay.addDays(4), 1},
                 {1, kRrDay.addDays(1), kRrDay.addDays(2), 2}};
    for (const auto& x : loans) {
        ListLoan l;
        l.copy.bookId = book;
        // The copy number is set beforehand, so the loan is attached to one of the three copies
        // made above.
        l.accn = accns[x.copy];
        l.lent = x.lent;
        l.returned = x.returned;
        l.rentalFlg = x.flg;
        addListLoan(rows, l);
    }
    TBookHistoryCond c;
    c.jpno = QStringLiteral("JP-TEST-77");
    TBookHistoryRows found = cfBookHistoryRows(c);
    // Four loans are stored but three rows are expected: the temporary loan of copy 1 is left out
    // by default. Setting the option to 2 below returns that loan alone.
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].accn, accns[0]);
    EXPECT_EQ(found[0].rental_date, kRrDay);
    EXPECT_EQ(found[0].return_date, kRrDay.addDays(7));
    EXPECT_EQ(found[1].rental_date, kRrDay.addDays(20));
    EXPECT_FALSE(found[1].return_date.isValid());  // out now
    EXPECT_EQ(found[2].accn, accns[2]);
    EXPECT_EQ(found[2].title1, QStringLiteral("三冊ある本"));
    c.ichijiRental = 2;
    found = cfBookHistoryRows(c);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].accn, accns[1]);
    TBookHistoryCond one;
    one.accn = accns[0];
    // The search by copy gives the two loans of the first copy and nothing from the other copies
    // of the title.
    EXPECT_EQ(cfBookHistoryRows(one).size(), 2);
    // An unknown number is no error here; the result is just empty.
    one.accn = QStringLiteral("NO-SUCH-COPY");
    EXPECT_TRUE(cfBookHistoryRows(one).isEmpty());
}

// The protection sits in the extraction functions themselves, so no history comes out even when
// they are called without the screen.
TEST(RenRetPrivacy, ProtectedLibraryShowsNoHistory) {
    TestRows rows;
    ListLoan l;
    l.returned = kRrDay.addDays(1);
    addListLoan(rows, l);
    const QVariant before = scalar(QStringLiteral("select smallint_3 from m_library_yobi where id = '001'"));
    // Registered before the level is first changed. before is captured by value because it is
    // declared after rows and is destroyed earlier.
    rows.onCleanup([before] {
        exec(QStringLiteral("update m_library_yobi set smallint_3 = %1 where id = '001'")
                 .arg(before.isNull() ? QStringLiteral("null") : before.toString()));
    });
    TRentalHistoryCond h;
    h.period = periodOf(kRrDay, kRrDay.addDays(1));
    TBookHistoryCond b;
    b.accn = l.accn;
    // 0 is the open case, 4 the lowest protected level and 5 one above it; the histories are
    // withheld above 3.
    for (int level : {0, 4, 5}) {
        SCOPED_TRACE(level);
        exec(QStringLiteral("update m_library_yobi set smallint_3 = %1 where id = '001'").arg(level));
        // The level changes inside one process, so it has to be read anew on each call; a value
        // kept from the first pass would fail at level 4.
        EXPECT_EQ(cfRenRetPrivLevel(), level);
        // Unprotected, the same loan gives two rows here, its lending and its return, but a single
        // row in the copy history, which holds both dates together.
        EXPECT_EQ(accnsOf(cfRentalHistoryRows(h), {l.accn}).size(), level > 3 ? 0 : 2);
        EXPECT_EQ(cfBookHistoryRows(b).size(), level > 3 ? 0 : 1);
    }
}
