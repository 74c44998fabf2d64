// The withdrawal list's rules and runs against the real database: list states, the rules that keep a list all
// withdrawn or all not withdrawn, the privacy of the loan history, and withdrawals, undo and date changes
// that change every listed copy or none.
#include <gtest/gtest.h>

#include "holdings/WasteRules.h"
#include "tests/holdings/WasteTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Full texts, compared as a whole at the end of the rules test; the table there checks only how a
// text begins.
const QString kMixed = QStringLiteral(
    "確認リストに除籍と除籍以外のデータが混在しています。\r\n確認リストをクリアしてからリストに追加してください。");
const QString kIll = QStringLiteral("相互貸借での借入本は追加できません。");

}  // namespace

// Checks the decision made before a copy joins the list. The decision depends only on the values
// passed in, so no rows are needed in the database.
TEST(WasteRules, ListRulesByStateForAScanAndAConditionAdd) {
    struct Case {
        const char* name;
        // 0 is an empty list, 1 all not withdrawn, 2 all withdrawn and 3 mixed, the same values
        // chk_list_st() returns.
        int state;
        bool condition;  // an add by conditions, else one scanned copy
        bool withdrawn;  // the copy (or the conditions' selection) is withdrawn
        bool ill;
        TWasteAddKind kind;
        // Tells which side leaves the list after Yes: true when the withdrawn copies go, false
        // when the others go. It is compared only for waAsk, as the other kinds remove nothing.
        bool removeWithdrawn;
        const char* textStart;
    };
    // An empty list treats the two ways of adding differently: a scanned withdrawn copy is
    // refused, while conditions that select withdrawn copies are accepted. On a list in state 1 or
    // 2, adding the opposite kind asks, and a mixed list refuses everything tried here. A borrowed
    // inter-library copy is refused even where its withdrawn state would fit.
    const std::vector<Case> cases = {
        {"empty list, scanned copy on the shelf", 0, false, false, false, waAccept, false, ""},
        {"empty list, scanned withdrawn copy", 0, false, true, false, waRefuse, false,
         "除籍のデータをリストに追加できません。"},
        {"empty list, withdrawn by conditions", 0, true, true, false, waAccept, false, ""},
        {"not withdrawn list, copy not withdrawn", 1, false, false, false, waAccept, false, ""},
        {"not withdrawn list, withdrawn copy asks to replace", 1, false, true, false, waAsk, false,
         "除籍のデータをリストに追加します。"},
        {"not withdrawn list, conditions on withdrawn copies ask", 1, true, true, false, waAsk, false,
         "除籍のデータをリストに追加します。"},
        {"not withdrawn list, ordinary conditions", 1, true, false, false, waAccept, false, ""},
        {"withdrawn list, withdrawn copy", 2, false, true, false, waAccept, false, ""},
        {"withdrawn list, copy not withdrawn asks to replace", 2, false, false, false, waAsk, true,
         "除籍以外のデータをリストに追加します。"},
        {"withdrawn list, ordinary conditions ask", 2, true, false, false, waAsk, true,
         "除籍以外のデータをリストに追加します。"},
        {"withdrawn list, conditions on withdrawn copies", 2, true, true, false, waAccept, false, ""},
        {"mixed list, scan refused", 3, false, false, false, waRefuse, false, "確認リストに除籍と除籍以外"},
        {"mixed list, conditions refused", 3, true, true, false, waRefuse, false, "確認リストに除籍と除籍以外"},
        {"borrowed inter-library copy, empty list", 0, false, false, true, waRefuse, false, "相互貸借"},
        {"borrowed inter-library copy, withdrawn list", 2, false, true, true, waRefuse, false, "相互貸借"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TWasteAddDecision d =
            c.condition ? fChkListCtlCond(c.state, c.withdrawn) : fChkListCtlScan(c.state, c.withdrawn, c.ill);
        EXPECT_EQ(d.kind, c.kind);
        // An empty textStart means that the decision must carry no text at all, so an accepted
        // copy cannot bring a message along.
        if (*c.textStart)
            EXPECT_TRUE(d.text.startsWith(QString::fromUtf8(c.textStart))) << d.text.toStdString();
        else
            EXPECT_TRUE(d.text.isEmpty()) << d.text.toStdString();
        if (d.kind == waAsk) {
            EXPECT_EQ(d.removeWithdrawn, c.removeWithdrawn);
            EXPECT_TRUE(
                d.text.endsWith(QStringLiteral("現在の確認リストのデータをすべて除外しますがよろしいですか？")));
        }
    }
    // Even a withdrawn copy is refused on a mixed list, because adding it would not make the list
    // uniform.
    EXPECT_EQ(fChkListCtlScan(3, true, false).text, kMixed);
    EXPECT_EQ(fChkListCtlScan(1, false, true).text, kIll);
}

// The state counts the list against the copies, with an empty loss_id not withdrawn.
TEST(WasteRules, ListStateFromTheCopiesListed) {
    TestRows rows;
    emptyListAtEnd(rows);
    const QString open = addCopies(rows, 1)[0];
    const QString gone = addCopies(rows, 1, QStringLiteral("001"))[0];
    const QString blank = addCopies(rows, 1)[0];
    // An empty string is not null in PostgreSQL, so this copy has a value in loss_id and must
    // still count as not withdrawn.
    exec(QStringLiteral("update book_local set loss_id = '' where lib_id = '001' and accn = '%1'").arg(blank));
    // Created valid and switched off afterwards, which is how a listed copy can become invalid
    // while its number stays in the list.
    const QString invalid = addCopies(rows, 1)[0];
    exec(QStringLiteral("update book_local set valid_flg = 0 where lib_id = '001' and accn = '%1'").arg(invalid));
    struct Case {
        const char* name;
        QStringList list;
        int state;
    };
    // Invalid copies are left out of the count: a withdrawn copy with an invalid one gives 2 and
    // not 3, and an invalid copy alone gives 0 although its number is listed.
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"one on the shelf", {open}, 1},
        {"an empty reason counts as not withdrawn", {open, blank}, 1},
        {"all withdrawn", {gone}, 2},
        {"mixed", {open, gone}, 3},
        {"mixed through the empty reason", {blank, gone}, 3},
        {"a copy made invalid after listing is not counted", {gone, invalid}, 2},
        {"only an invalid copy listed", {invalid}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty list; rows left from the case before would change the
        // state.
        cpWasteClear();
        cpWasteAdd(c.list);
        EXPECT_EQ(chk_list_st(), c.state);
    }
}

// Another workstation's list and a number listed twice stay apart; rows come newest first.
TEST(WasteRules, AddKeepsOrderSkipsDuplicatesAndWorkstations) {
    TestRows rows;
    emptyListAtEnd(rows);
    const QStringList a = addCopies(rows, 3);
    // The same library and the same kind of row, but another client_key: the list belongs to a
    // workstation, not to the library.
    exec(QStringLiteral("insert into tmp_waste (lib_id, client_key, row_no, accn) values ('001', 'OTHER-PC', 1, '%1')")
             .arg(a[2]));
    rows.onCleanup([] { exec(QStringLiteral("delete from tmp_waste where client_key = 'OTHER-PC'")); });
    // The return value is the number of rows really added: 2 the first time and 0 when the same
    // two numbers come again in the other order.
    EXPECT_EQ(cpWasteAdd({a[0], a[1]}), 2);
    EXPECT_EQ(cpWasteAdd({a[1], a[0]}), 0);
    EXPECT_TRUE(cfWasteListed(a[0]));
    // a[2] is listed on the other workstation alone, so here it counts as not listed.
    EXPECT_FALSE(cfWasteListed(a[2]));
    const QVector<TWasteRow> list = cfWasteRows();
    ASSERT_EQ(list.size(), 2);
    // Both came in one call, and the later of the two stands first. The repeated call with the
    // order reversed has not moved them.
    EXPECT_EQ(list[0].accn, a[1]);
    EXPECT_EQ(list[1].accn, a[0]);
    EXPECT_EQ(list[0].jyotai, QStringLiteral("在架"));
}

// A copy that is not valid is unknown to the list, as the grid and the run never see it.
TEST(WasteRules, OnlyValidCopiesAndOwnCopiesAreOffered) {
    TestRows rows;
    CopyRow invalid;
    invalid.valid = 0;
    CopyRow ill;
    ill.illFlg = 2;
    const QString a = rows.addCopy(invalid), b = rows.addCopy(ill), c = rows.addCopy();
    EXPECT_FALSE(cfWasteCopy(a).found);
    // A borrowed copy is reported as such when it is looked up, so that a scan can give its own
    // refusal text. The selection by conditions below leaves it out without a message.
    EXPECT_TRUE(cfWasteCopy(b).illBorrowed);
    EXPECT_TRUE(cfWasteCopy(c).found);
    EXPECT_FALSE(cfWasteCopy(c).withdrawn);
    TWasteCond cond;
    // The smallest and largest of the three numbers make a range that surely takes in the invalid
    // and the borrowed copy, so their absence from the result comes from the rules and not from
    // the range.
    cond.accnFrom = std::min({a, b, c});
    cond.accnTo = std::max({a, b, c});
    EXPECT_EQ(cfWasteSelect(cond), QStringList{c});
}

// Six copies, each with one distinguishing mark, are selected under one changed condition at a
// time. Every expected list also fixes the order, which is the order in which the copies were
// made.
TEST(WasteRules, SelectionByConditions) {
    TestRows rows;
    CopyRow lost;
    lost.lost = 1;
    CopyRow unknown;
    unknown.unknown = 1;
    CopyRow gone;
    gone.lossId = QStringLiteral("002");
    CopyRow restricted;
    restricted.renId = QStringLiteral("1");
    // The range from plain to blank takes in all six because the numbers rise in the order the
    // copies are created. A copy made outside this sequence would fall out of the range.
    const QString plain = rows.addCopy(), l = rows.addCopy(lost), u = rows.addCopy(unknown), g = rows.addCopy(gone),
                  r = rows.addCopy(restricted);
    const QString blank = rows.addCopy();
    exec(QStringLiteral("update book_local set loss_id = '' where lib_id = '001' and accn = '%1'").arg(blank));
    // An untouched condition leaves out withdrawn copies but takes in lost and missing ones, which
    // is why the cases below switch lost and unknown off.
    TWasteCond base;
    base.accnFrom = plain;
    base.accnTo = blank;
    struct Case {
        const char* name;
        std::function<void(TWasteCond&)> set;
        QStringList expected;
    };
    // "withdrawn" is a switch between two groups and not an addition: set to true it gives g
    // alone. "91" matches the beginning of the class mark, while "9%" finds nothing because % is
    // taken literally. The copies were received on 2026/04/01, so an upper limit of 2026/03/31
    // excludes them and a range of that single day includes them.
    const std::vector<Case> cases = {
        {"the range, copies not withdrawn", [](TWasteCond&) {}, {plain, l, u, r, blank}},
        {"withdrawn only", [](TWasteCond& c) { c.withdrawn = true; }, {g}},
        {"lost left out", [](TWasteCond& c) { c.lost = false; }, {plain, u, r, blank}},
        {"missing left out", [](TWasteCond& c) { c.unknown = false; }, {plain, l, r, blank}},
        {"restricted kind",
         [](TWasteCond& c) {
             c.renItem = 2;
             c.renId = QStringLiteral("1");
         },
         {r}},
        {"one number", [&](TWasteCond& c) { c.accnTo = plain; }, {plain}},
        {"class mark begins with (lower case typed)",
         [](TWasteCond& c) { c.classMark = QStringLiteral("91"); },
         {plain, l, u, r, blank}},
        {"class mark with a wildcard typed matches nothing",
         [](TWasteCond& c) { c.classMark = QStringLiteral("9%"); },
         {}},
        {"received before the copies", [](TWasteCond& c) { c.receTo = QStringLiteral("2026/03/31"); }, {}},
        {"received on their day",
         [](TWasteCond& c) { c.receFrom = c.receTo = QStringLiteral("2026/04/01"); },
         {plain, l, u, r, blank}},
        {"updated today", [](TWasteCond& c) { c.updFrom = c.updTo = today(); }, {plain, l, u, r, blank}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy of the base condition, so no setting carries over into
        // the next case.
        TWasteCond cond = base;
        c.set(cond);
        EXPECT_EQ(cfWasteSelect(cond), c.expected);
    }
    // A condition nobody has filled in counts as the default; a range of numbers alone is enough
    // to make it count as set.
    EXPECT_TRUE(fCheckDefault(TWasteCond{}));
    EXPECT_FALSE(fCheckDefault(base));
}

// Borrower data appears only when the values that allow it were really read. No value stands for
// an unreadable setting, and it must never show more than a forbidding value would.
TEST(WasteRules, LoanHistoryPrivacyFailsClosed) {
    struct Case {
        const char* name;
        std::optional<int> level;
        std::optional<int> privChk;
        bool userColumns;
        bool name_;
    };
    // The level decides about the columns: only a level read as 0 shows them. The operator's right
    // then decides about the name, which needs a 1. With level 0 and an unreadable right the
    // columns stay and the name is withheld; with an unreadable level both are hidden, even for an
    // operator with the right.
    const std::vector<Case> cases = {
        {"level 0, operator may see names", 0, 1, true, true},
        {"level 0, operator protected", 0, 0, true, false},
        {"level 0, operator right unreadable", 0, std::nullopt, true, false},
        {"level 1 hides the borrowers", 1, 1, false, false},
        {"level 2 hides the borrowers", 2, 1, false, false},
        {"level unreadable hides the borrowers", std::nullopt, 1, false, false},
        {"nothing readable", std::nullopt, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TLoanHistoryView v = cfLoanHistoryView(c.level, c.privChk);
        EXPECT_EQ(v.userColumns, c.userColumns);
        EXPECT_EQ(v.name, c.name_);
    }
}

// Thirty copies withdrawn in one batch with reason and date, then undone.
TEST(WasteRun, WithdrawThirtyCopiesAndUndo) {
    TestRows rows;
    emptyListAtEnd(rows);
    const QStringList a = addCopies(rows, 30);
    cpWasteAdd(a);
    ASSERT_EQ(chk_list_st(), 1);
    const QString day = QStringLiteral("2026/04/02");
    // The check and the run are separate calls that take the same arguments. The check only
    // answers whether the run is allowed and changes nothing, so it comes first.
    EXPECT_FALSE(fChkWasteExec(wmWithdraw, 1, QStringLiteral("001"), day).refused());
    // The return value counts the update statements, not the copies. Thirty copies fit in one
    // batch of a hundred, so it is 1.
    EXPECT_EQ(cpWasteExecute(wmWithdraw, 1, QStringLiteral("001"), day), 1);
    for (const QString& accn : a) {
        const LossColumns l = lossOf(accn);
        EXPECT_EQ(l.lossId, QStringLiteral("001")) << accn.toStdString();
        EXPECT_EQ(l.lossDate, day);
        // sync_flg goes from 0 to 1 with the withdrawal, which marks the row as changed.
        EXPECT_EQ(l.syncFlg, 1);
    }
    // The copies stay listed after the run, so the state of the list moves from 1 to 2 without any
    // new scan.
    EXPECT_EQ(chk_list_st(), 2);
    EXPECT_EQ(cfWasteRows()[0].jyotai, QStringLiteral("除籍"));
    // The list is withdrawn: undo is allowed, a second withdrawal without a date changes the reason only.
    EXPECT_FALSE(fChkWasteExec(wmWithdraw, 2, QStringLiteral("002"), QString()).refused());
    // An empty date leaves the stored one alone: the reason becomes "002" while the date remains
    // 2026/04/02.
    cpWasteExecute(wmWithdraw, 2, QStringLiteral("002"), QString());
    EXPECT_EQ(lossOf(a[7]).lossId, QStringLiteral("002"));
    EXPECT_EQ(lossOf(a[7]).lossDate, day);

    EXPECT_FALSE(fChkWasteExec(wmUndo, 2, QString(), QString()).refused());
    cpWasteExecute(wmUndo, 2, QString(), QString());
    // The undo has to clear the reason and the date together on all thirty copies; a date left
    // over would describe a withdrawal that no longer exists.
    for (const QString& accn : a) {
        const LossColumns l = lossOf(accn);
        EXPECT_TRUE(l.lossId.isEmpty()) << accn.toStdString();
        EXPECT_TRUE(l.lossDate.isEmpty());
    }
    EXPECT_EQ(chk_list_st(), 1);
    // The undone list is back in state 1, so a second undo finds nothing to work on and is
    // refused.
    EXPECT_EQ(fChkWasteExec(wmUndo, 1, QString(), QString()).text,
              QStringLiteral("除籍解除できるデータが確認リストにありません。"));
}

// 250 listed copies go in three statements; a mixed list withdraws only the copies not yet withdrawn.
TEST(WasteRun, BatchesOfAHundredAndMixedList) {
    TestRows rows;
    emptyListAtEnd(rows);
    const QStringList a = addCopies(rows, 249);
    // Already withdrawn with its own reason and date. Both differ from those of the run, so any
    // overwriting would show.
    const QString old = addCopies(rows, 1, QStringLiteral("002"))[0];
    exec(QStringLiteral("update book_local set loss_date = date '2025-03-01' where lib_id = '001' and accn = '%1'")
             .arg(old));
    cpWasteAdd(a + QStringList{old});
    ASSERT_EQ(chk_list_st(), 3);
    // On a mixed list the undo is refused, while the withdrawal below is carried out.
    EXPECT_EQ(fChkWasteExec(wmUndo, 3, QString(), QString()).text,
              QStringLiteral("除籍データと除籍以外のデータが混在しているため、処理ができません。"));
    // 250 listed copies are split as 100, 100 and 50, which gives the returned 3.
    EXPECT_EQ(cpWasteExecute(wmWithdraw, 3, QStringLiteral("001"), QStringLiteral("2026/04/03")), 3);
    EXPECT_EQ(lossOf(a.first()).lossId, QStringLiteral("001"));
    EXPECT_EQ(lossOf(a.last()).lossId, QStringLiteral("001"));
    EXPECT_EQ(lossOf(old).lossId, QStringLiteral("002"));
    EXPECT_EQ(lossOf(old).lossDate, QStringLiteral("2025/03/01"));
    // The copies not withdrawn before have now joined the one that was, so the mixed list has
    // become a withdrawn one.
    EXPECT_EQ(chk_list_st(), 2);
}

// Checks the rules for mode, state, reason and date without any list. The arguments are all the
// check looks at besides the library's setting for future dates.
TEST(WasteRun, RefusalsBeforeTheRun) {
    LibrarySpare restrict("smallint_7", 0);
    struct Case {
        const char* name;
        TWasteMode mode;
        int state;
        QString reason;
        QString date;
        // A refusal carries either the code of a stored message or a text of its own. Both empty
        // means that the run is allowed.
        QString code;
        QString text;
    };
    const QString future = QStringLiteral("未来の日付が入力されています。");
    // A withdrawal needs a real date while the list is not withdrawn: neither an empty one nor
    // 2026/02/30 will do. On a withdrawn list the date may be left empty, as the old one is kept.
    // A date change needs a withdrawn list and a date, but unlike a withdrawal it accepts
    // tomorrow.
    const std::vector<Case> cases = {
        {"withdraw without a date", wmWithdraw, 1, QStringLiteral("001"), QString(), QStringLiteral("00013"), {}},
        {"withdraw with an impossible date",
         wmWithdraw,
         1,
         QStringLiteral("001"),
         QStringLiteral("2026/02/30"),
         QStringLiteral("00013"),
         {}},
        {"withdraw tomorrow", wmWithdraw, 1, QStringLiteral("001"), dayFromToday(1), {}, future},
        {"withdraw today", wmWithdraw, 1, QStringLiteral("001"), today(), {}, {}},
        {"withdraw without a reason defined",
         wmWithdraw,
         1,
         QString(),
         today(),
         {},
         QStringLiteral("除籍事由が登録されていません。")},
        {"re-withdraw a withdrawn list without a date", wmWithdraw, 2, QStringLiteral("001"), QString(), {}, {}},
        {"date change of a list not withdrawn",
         wmChangeDate,
         1,
         QString(),
         today(),
         {},
         QStringLiteral("除籍データがないため、処理ができません。")},
        {"date change without a date", wmChangeDate, 2, QString(), QString(), QStringLiteral("00013"), {}},
        {"date change to tomorrow is not a future check", wmChangeDate, 2, QString(), dayFromToday(1), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TWasteRefusal r = fChkWasteExec(c.mode, c.state, c.reason, c.date);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.text, c.text);
    }
    // With the setting at 1 the same withdrawal dated tomorrow, refused in the table above, is
    // allowed.
    LibrarySpare allow("smallint_7", 1);
    EXPECT_FALSE(fChkWasteExec(wmWithdraw, 1, QStringLiteral("001"), dayFromToday(1)).refused());
}

// A failure in the second batch leaves every copy as it was.
TEST(WasteRun, FailureInALaterBatchChangesNothing) {
    TestRows rows;
    emptyListAtEnd(rows);
    // 150 copies make a batch of 100 and one of 50, so a failure in the second comes after the
    // first has already been carried out.
    const QStringList a = addCopies(rows, 150);
    cpWasteAdd(a);
    // The oldest listed copy goes in the second batch (the list runs newest first).
    exec(QStringLiteral("create function waste_test_refuse() returns trigger language plpgsql as $$ begin"
                        " if new.accn = '%1' then raise exception 'refused by the test'; end if; return new; end $$;"
                        " create trigger waste_test_refuse before update on book_local"
                        " for each row execute function waste_test_refuse();")
             .arg(a.first()));
    // The trigger would go on acting on book_local after this test, so it has to be removed even
    // when a check fails. It is dropped before the function because it depends on it.
    rows.onCleanup([] {
        exec(QStringLiteral(
            "drop trigger if exists waste_test_refuse on book_local; drop function if exists waste_test_refuse();"));
    });
    // The database error raised by the trigger must reach the caller as an exception; a run that
    // swallowed it would look like a success.
    EXPECT_ANY_THROW(cpWasteExecute(wmWithdraw, 1, QStringLiteral("001"), QStringLiteral("2026/04/02")));
    // a.last() is the newest copy and was updated in the first batch, a.first() is the one the
    // trigger refused. Finding both without a reason and with sync_flg 0 shows that the first
    // batch was rolled back too.
    EXPECT_EQ(
        scalar(
            QStringLiteral(
                "select count(*) from book_local where lib_id = '001' and accn in ('%1', '%2') and loss_id is null and sync_flg = 0")
                .arg(a.last(), a.first()))
            .toInt(),
        2);
    EXPECT_EQ(chk_list_st(), 1);
}

// Changes the date of copies that are already withdrawn. The reason is passed empty and must be
// ignored, not written, so "001" has to survive.
TEST(WasteRun, DateChangeOfAWithdrawnList) {
    TestRows rows;
    emptyListAtEnd(rows);
    const QStringList a = addCopies(rows, 3, QStringLiteral("001"));
    cpWasteAdd(a);
    ASSERT_EQ(chk_list_st(), 2);
    cpWasteExecute(wmChangeDate, 2, QString(), QStringLiteral("2026/05/06"));
    for (const QString& accn : a) {
        EXPECT_EQ(lossOf(accn).lossDate, QStringLiteral("2026/05/06"));
        EXPECT_EQ(lossOf(accn).lossId, QStringLiteral("001"));
        // A change of the date alone also marks the copy as changed.
        EXPECT_EQ(lossOf(accn).syncFlg, 1);
    }
}

// The loans of one copy or of every copy of its title, newest first.
TEST(WasteHistory, LoansOfTheCopyOrOfItsTitle) {
    TestRows rows;
    const int book = rows.addBook(QStringLiteral("三冊の本"));
    QStringList copies;
    for (int i = 0; i < 3; ++i) {
        CopyRow c;
        c.bookId = book;
        copies << rows.addCopy(c);
    }
    const QString user = rows.addUser();
    // Two loans of the first copy, one returned and one still open, and a loan of the second copy
    // dated between them. The middle date shows whether the loans of the whole title are really
    // merged by date.
    rows.addLoan({copies[0], user, false, 1, QDate(2026, 5, 1)});
    rows.addLoan({copies[0], user, true, 1, QDate(2026, 6, 1)});
    rows.addLoan({copies[1], user, false, 1, QDate(2026, 5, 15)});
    // With false only the loans of the given copy come back: 2026/06/01, then 2026/05/01.
    const QVector<TLoanRow> own = cfLocalWasteLoans(book, copies[0], false);
    ASSERT_EQ(own.size(), 2);
    EXPECT_EQ(own[0].rentalDate, QStringLiteral("2026/06/01"));
    // An open loan has no number of days yet, so the field stays empty instead of showing a 0.
    EXPECT_TRUE(own[0].days.isEmpty());
    EXPECT_EQ(own[1].days, QStringLiteral("4"));
    EXPECT_EQ(own[1].sexStr, QStringLiteral("男"));
    // With true the loans of the title's other copies join in, and the second copy's loan lands
    // between the two of the first.
    const QVector<TLoanRow> all = cfLocalWasteLoans(book, copies[0], true);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[1].rentalDate, QStringLiteral("2026/05/15"));
    // The single withdrawal is refused only when the title has several copies and they are being
    // shown. Three copies not shown, or one copy shown, are both allowed.
    EXPECT_EQ(fChkItemLoss(3, true, QStringLiteral("001"), today()).code, QStringLiteral("00029"));
    EXPECT_FALSE(fChkItemLoss(3, false, QStringLiteral("001"), today()).refused());
    EXPECT_FALSE(fChkItemLoss(1, true, QStringLiteral("001"), today()).refused());
    // The single withdrawal takes the number directly and does not need the copy to be in the
    // list.
    cpItemLoss(copies[2], QStringLiteral("002"), today());
    EXPECT_EQ(lossOf(copies[2]).lossId, QStringLiteral("002"));
    EXPECT_EQ(lossOf(copies[2]).syncFlg, 1);
}

namespace {

// The title's id, used to give another copy or a reservation the same title as an existing copy.
int titleOf(const QString& accn) {
    return scalar(QStringLiteral("select book_id from book_local where lib_id = '001' and accn = '%1'").arg(accn))
        .toInt();
}
// valid_flg and put_accn of a reservation, "gone" when the row is deleted.
QString reserveState(int id) {
    // The row is counted first, so that a deleted reservation is told apart from one that has no
    // copy set aside.
    if (scalar(QStringLiteral("select count(*) from reserve where lib_id = '001' and id = %1").arg(id)).toInt() == 0)
        return QStringLiteral("gone");
    // "1|" is a valid reservation still waiting, and "1|" followed by a number is one with that
    // copy on the hold shelf. Without coalesce a null put_accn would make the whole result null.
    return scalar(QStringLiteral("select valid_flg || '|' || coalesce(put_accn, '') from reserve"
                                 " where lib_id = '001' and id = %1")
                      .arg(id))
        .toString();
}
// Gives valid_flg and the year of return, or "open" while the copy is still out: "1|open" against
// "1|2026".
QString loanState(int id) {
    return scalar(QStringLiteral("select valid_flg || '|' || coalesce(to_char(return_date, 'yyyy'), 'open') from rental"
                                 " where lib_id = '001' and id = %1")
                      .arg(id))
        .toString();
}

}  // namespace

// A copy on loan or on the hold shelf is named in the question; after the withdrawal its hold is gone (the
// reservation waits again, a hold without a reserver is deleted), its loan stays open, other holds stay.
TEST(WasteRun, WithdrawingCopiesOnLoanOrOnTheHoldShelf) {
    TestRows rows;
    emptyListAtEnd(rows);
    const QString reader = rows.addUser(), next = rows.addUser();
    const QString lent = rows.addCopy(), held = rows.addCopy(), shelfOnly = rows.addCopy(), plain = rows.addCopy(),
                  returned = rows.addCopy();
    CopyRow gone;
    gone.lossId = QStringLiteral("001");
    const QString withdrawn = rows.addCopy(gone);
    CopyRow other;
    // A second copy of the same title as held. It is what lets a reader who loses one copy be
    // given another.
    other.bookId = titleOf(held);
    const QString otherHeld = rows.addCopy(other);
    const int loan = rows.addLoan({lent, reader});
    const int oldLoan = rows.addLoan({returned, reader, false});
    // Two readers wait for one title, each with a copy set aside; the last value puts the first
    // reader before the second.
    ReserveRow r1{titleOf(held), reader, held, 1};
    ReserveRow r2{titleOf(held), next, otherHeld, 2};
    const int first = rows.addReserve(r1), second = rows.addReserve(r2);
    // A hold without a reader: no one is left to wait once its copy is gone, so this row is to be
    // deleted and not reset.
    const int noReader = rows.addReserve({titleOf(shelfOnly), QString(), shelfOnly, 1});

    // Question texts, grid order newest first.
    cpWasteAdd({lent, held, shelfOnly, plain, returned});
    const auto busy = cfWasteListBusy();
    // Five copies are listed and three are named. The copy on the shelf and the one already
    // returned need no question, and otherHeld is on hold but not listed.
    ASSERT_EQ(busy.size(), 3);
    EXPECT_EQ(busy[0].accn, shelfOnly);
    EXPECT_EQ(busy[1].accn, held);
    EXPECT_EQ(busy[2].accn, lent);
    const TWasteBusyQuestion q = cfWasteBusyQuestion(busy);
    // Several copies are asked about with code 00612, where the first value is the count and the
    // second one line for each copy, without a line break after the last. A single copy uses 00611
    // with its number and the bare state.
    EXPECT_EQ(q.code, QStringLiteral("00612"));
    EXPECT_EQ(q.p1, QStringLiteral("3"));
    EXPECT_EQ(q.p2, shelfOnly + QStringLiteral("：取置中\r\n") + held + QStringLiteral("：取置中\r\n") + lent +
                        QStringLiteral("：貸出中"));
    // Makes sure that the code has a message behind it, so that the question is not shown empty.
    EXPECT_FALSE(cfGetMsg(QStringLiteral("I"), q.code, q.p1, q.p2).isEmpty());
    struct Single {
        const char* name;
        QString accn;
        bool asked;
        QString words;
    };
    const std::vector<Single> singles = {
        {"on loan", lent, true, QStringLiteral("貸出中")},
        {"held for a reader", held, true, QStringLiteral("取置中")},
        {"held without a reader", shelfOnly, true, QStringLiteral("取置中")},
        {"on the shelf", plain, false, {}},
        {"returned long ago", returned, false, {}},
        {"withdrawn already", withdrawn, false, {}},
    };
    for (const Single& c : singles) {
        SCOPED_TRACE(c.name);
        // No value means that nothing needs asking. That also holds for a copy withdrawn already.
        const auto b = cfWasteCopyBusy(c.accn);
        ASSERT_EQ(b.has_value(), c.asked);
        if (!b) continue;
        const TWasteBusyQuestion one = cfWasteBusyQuestion({*b});
        EXPECT_EQ(one.code, QStringLiteral("00611"));
        EXPECT_EQ(one.p1, c.accn);
        EXPECT_EQ(one.p2, c.words);
    }

    EXPECT_EQ(cpWasteExecute(wmWithdraw, 1, QStringLiteral("001"), QStringLiteral("2026/04/02")), 1);
    for (const QString& a : {lent, held, shelfOnly, plain, returned})
        EXPECT_EQ(lossOf(a).lossId, QStringLiteral("001"));
    // The first reader takes the title's other held copy, as when a hold is taken off the shelf; the second waits.
    EXPECT_EQ(reserveState(first), QStringLiteral("1|") + otherHeld);
    // The withdrawal frees the first reader's reservation from its copy, and otherHeld passes from
    // the second reader to the first, who comes earlier. The second is left waiting without a
    // copy.
    EXPECT_EQ(reserveState(second), QStringLiteral("1|"));
    EXPECT_EQ(reserveState(noReader), QStringLiteral("gone"));
    EXPECT_EQ(loanState(loan), QStringLiteral("1|open"));
    EXPECT_EQ(loanState(oldLoan), QStringLiteral("1|2026"));
    // The loan of the withdrawn copy is still open, yet nothing is reported: a withdrawn copy no
    // longer counts as busy.
    EXPECT_TRUE(cfWasteListBusy().isEmpty());

    // The single-copy withdrawal does the same in one transaction: nobody holds a withdrawn copy.
    cpItemLoss(otherHeld, QStringLiteral("001"), QStringLiteral("2026/04/02"));
    EXPECT_EQ(lossOf(otherHeld).lossId, QStringLiteral("001"));
    // This was the title's last copy not withdrawn, so there is none to pass on. Both reservations
    // stay valid and wait.
    EXPECT_EQ(reserveState(first), QStringLiteral("1|"));
    EXPECT_EQ(reserveState(second), QStringLiteral("1|"));
    EXPECT_EQ(loanState(loan), QStringLiteral("1|open"));
}
