// The bulk holdings update against the real database: each detailed condition's SQL with quotes, LIKE
// wildcards and backslashes typed, the change list by scan, batches of 100 each committed alone, the
// accession-number change of a listed copy, the future-date rule, the class-mark insert modes and the
// deletion of invalid copies with the holds re-dealt.
#include <gtest/gtest.h>

#include <QDate>

#include "foundation/Func2.h"
#include "holdings/LocalReplUpRules.h"
#include "holdings/OtherCond.h"
#include "tests/holdings/WasteTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

void emptyReplUpAtEnd(TestRows& rows) {
    auto clear = [] { fdel_row(); };
    clear();
    rows.onCleanup(clear);
}

void setCopy(const QString& accn, const QString& assignments) {
    exec(QStringLiteral("update book_local set %1 where lib_id = '001' and accn = '%2'").arg(assignments, accn));
}
void setBook(const QString& accn, const QString& assignments) {
    exec(QStringLiteral("update book set %1 where book_id = (select book_id from book_local where lib_id = '001'"
                        " and accn = '%2')").arg(assignments, accn));
}
QString copyText(const QString& accn, const char* column) {
    return scalar(QStringLiteral("select %1 from book_local where lib_id = '001' and accn = '%2'")
                      .arg(QLatin1String(column), accn)).toString();
}

int entryIndex(int item, const QString& id) {
    const auto e = cfOtherCondEntries(item);
    for (int i = 0; i < int(e.size()); ++i)
        if (e[i].id == id) return i;
    return -1;
}

}  // namespace

TEST(ReplUpCond, EachItemSelectsByBoundValues) {
    TestRows rows;
    emptyReplUpAtEnd(rows);
    const QString a = rows.addCopy(), b = rows.addCopy();
    // Typed ' % _ \ must be literal: b's title differs exactly where a wildcard would match.
    setBook(a, QStringLiteral("title1 = E'a''b%c_d\\\\e', isbn = '4-88', isbn13 = '111'"));
    setBook(b, QStringLiteral("title1 = E'a''bXcYd\\\\e', isbn = '222', isbn13 = '9784-1'"));
    setCopy(a, QStringLiteral("old_accn = E'A1''5', price = 300, unknown_date = date '2026-01-10',"
                              " rece_date = null, class_mark = 'K913', hon_possess_id = '01', hon_putplace_id = '02'"));
    setCopy(b, QStringLiteral("old_accn = 'A300', price = 900, unknown_date = date '2026-01-11',"
                              " class_mark = '913', hon_possess_id = null, hon_putplace_id = null"));
    struct Case {
        const char* name;
        int item, rdo;
        QString from, to, text;
        int cbo;
        bool a, b;
    };
    const std::vector<Case> cases = {
        {"title contains quote, percent, underscore, backslash", 1, 2, {}, {}, QStringLiteral("'b%c_d\\"), 0, true, false},
        {"isbn contains on either column", 19, 2, {}, {}, QStringLiteral("4-"), 0, true, true},
        {"isbn13 only through the second column", 19, 2, {}, {}, QStringLiteral("9784"), 0, false, true},
        {"text range with a quote in the bound", 28, 1, QStringLiteral("A1'"), QStringLiteral("A2"), {}, 0, true, false},
        {"date range with only an end keeps that whole day", 34, 1, {}, QStringLiteral("2026/01/10"), {}, 0, true, false},
        {"integer range", 27, 1, QStringLiteral("100"), QStringLiteral("500"), {}, 0, true, false},
        {"blank acceptance date only", 38, -1, {}, {}, {}, 0, true, false},
        {"place blank", 24, -1, {}, {}, {}, 0, false, true},
        {"place and shelf pair", 25, -1, {}, {}, {}, entryIndex(25, QStringLiteral("01,02")), true, false},
        {"place and shelf blank keeps either null", 25, -1, {}, {}, {}, 0, false, true},
        {"class mark typed in lower case", 26, 2, {}, {}, QStringLiteral("k9"), 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOtherCondIO io;
        ASSERT_EQ(cfMakeOtherCond(c.item, c.rdo, c.from, c.to, c.text, c.cbo, io), QString());
        ASSERT_FALSE(io.sql1.isEmpty());
        TReplUpCond cond;
        cond.conds[2] = io;  // any slot: the placeholders take the slot's names
        fdel_row();
        cpReplUpAddByCond(cond, false);
        const QStringList listed = cfReplUpList();
        EXPECT_EQ(listed.contains(a), c.a);
        EXPECT_EQ(listed.contains(b), c.b);
        // The typed text never reaches the statement.
        EXPECT_FALSE(io.sql1.contains(QLatin1Char('\'')));
    }
}

TEST(ReplUpCond, RefusalsAndEmptyRanges) {
    struct Case {
        const char* name;
        int item;
        QString from, to, code;
    };
    const std::vector<Case> cases = {
        {"bad integer", 27, QStringLiteral("1x"), {}, QStringLiteral("00014")},
        {"bad date", 37, QStringLiteral("2026/02/31"), {}, QStringLiteral("00013")},
        {"empty range accepted", 28, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOtherCondIO io;
        EXPECT_EQ(cfMakeOtherCond(c.item, 1, c.from, c.to, {}, 0, io), c.code);
        if (c.code.isEmpty()) {
            EXPECT_TRUE(io.sql1.isEmpty());
            EXPECT_EQ(io.dispCondition, QStringLiteral("備品番号:範囲「」～「」"));
            TReplUpCond cond;
            cond.conds[0] = io;
            EXPECT_TRUE(fCheckDefault(cond));
        }
    }
}

TEST(ReplUpList, ScanDuplicatesIllAndAccessionChange) {
    TestRows rows;
    emptyReplUpAtEnd(rows);
    const QString own = rows.addCopy();
    CopyRow ill;
    ill.illFlg = 2;
    const QString borrowed = rows.addCopy(ill);
    EXPECT_EQ(cpReplUpAddScan(QString(), false), QStringLiteral("00021"));
    EXPECT_EQ(cpReplUpAddScan(borrowed, false), QStringLiteral("00020"));
    EXPECT_EQ(cpReplUpAddScan(own, true), QStringLiteral("00020"));
    EXPECT_EQ(cpReplUpAddScan(own, false), QString());
    EXPECT_EQ(cpReplUpAddScan(own, false), QStringLiteral("00055"));
    const QString other = rows.addCopy();
    EXPECT_EQ(cpReplUpAddScan(other, false), QString());
    ASSERT_EQ(cfReplUpList(), (QStringList{other, own}));

    // The editor renumbers the older row: it follows, moves to the top and is marked.
    const QString renumbered = own + QStringLiteral("R");
    setCopy(own, QStringLiteral("accn = '%1'").arg(renumbered));
    rows.onCleanup([renumbered] { exec(QStringLiteral("delete from book_local where accn = '%1'").arg(renumbered)); });
    cpReplUpAccnChanged(own, renumbered);
    const auto listed = cfReplUpRows();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].accn, renumbered);
    EXPECT_TRUE(listed[0].colored);
    EXPECT_FALSE(listed[1].colored);
    EXPECT_EQ(cpReplUpAddScan(renumbered, false), QStringLiteral("00055"));
    EXPECT_EQ(cpReplUpAddScan(own, false), QStringLiteral("00020"));

    // Adding by the same condition twice lists each copy once, three writers or not.
    TReplUpCond cond;
    cond.accnFrom = other;
    cond.accnTo = other;
    exec(QStringLiteral("insert into book_writer (book_id, seq, writer_name) select book_id, s, 'w' from book_local,"
                        " generate_series(1, 3) s where lib_id = '001' and accn = '%1'").arg(other));
    EXPECT_EQ(cpReplUpAddByCond(cond, false), 0);
    cpReplUpRemoveByCond(cond);
    EXPECT_EQ(cpReplUpAddByCond(cond, false), 1);
    EXPECT_EQ(cfReplUpList().count(other), 1);
}

TEST(ReplUpRun, TwoHundredFiftyCopiesInBatchesAndCancel) {
    TestRows rows;
    const QStringList accns = addCopies(rows, 250);
    TReplUpChange ch;
    ch.item = 17;
    ch.value = QStringLiteral("X'1");
    std::vector<int> seen;
    EXPECT_EQ(cpReplUpExecute(ch, accns, [&](int done, int total) {
                  EXPECT_EQ(total, 250);
                  seen.push_back(done);
                  return true;
              }), 3);
    EXPECT_EQ(seen, (std::vector<int>{100, 200, 250}));
    auto changed = [&](const QString& v) {
        return scalar(QStringLiteral("select count(*) from book_local where lib_id = '001' and sync_flg = 1"
                                     " and old_accn = '%1' and accn in ('%2')")
                          .arg(v, accns.join(QStringLiteral("','")))).toInt();
    };
    EXPECT_EQ(changed(QStringLiteral("X''1")), 250);
    // A cancel after the first batch keeps that batch and nothing of the rest.
    ch.value = QStringLiteral("Y");
    EXPECT_EQ(cpReplUpExecute(ch, accns, [](int, int) { return false; }), 1);
    EXPECT_EQ(changed(QStringLiteral("Y")), 100);
    EXPECT_EQ(changed(QStringLiteral("X''1")), 150);
}

TEST(ReplUpRun, FutureDateRuleAndChecks) {
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy/MM/dd"));
    const QString future = QStringLiteral("未来の日付が入力されています。");
    struct Case {
        const char* name;
        int restrict;
        int item;
        QString value, date, result;
    };
    const std::vector<Case> cases = {
        {"today passes", 0, 1, QStringLiteral("1"), today, {}},
        {"tomorrow refused", 0, 2, QStringLiteral("1"), tomorrow, future},
        {"tomorrow passes when allowed", 1, 1, QStringLiteral("2"), tomorrow, {}},
        {"status normal ignores the date", 0, 1, QStringLiteral("0"), tomorrow, {}},
        {"bad status date", 0, 1, QStringLiteral("1"), QStringLiteral("2026/13/01"), QStringLiteral("00013")},
        {"bad price", 0, 21, QStringLiteral("12a"), {}, QStringLiteral("00014")},
        {"bad check date", 0, 20, QStringLiteral("2026/02/30"), {}, QStringLiteral("00013")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibrarySpare spare("smallint_7", c.restrict);
        TReplUpChange ch;
        ch.item = c.item;
        ch.value = c.value;
        ch.date = c.date;
        EXPECT_EQ(fChkReplUpExec(ch), c.result);
    }
}

TEST(ReplUpRun, ClassMarkInsertModesKeepFifty) {
    const QString old49(49, QLatin1Char('X'));
    struct Case {
        const char* name;
        int mode;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"overwrite", 0, QStringLiteral("AB")},
        {"append at the end", 2, old49 + QStringLiteral("A")},
        {"insert at the front", 1, QStringLiteral("AB") + old49.left(48)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRows rows;
        const QString a = rows.addCopy();
        setCopy(a, QStringLiteral("class_mark = '%1'").arg(old49));
        setBook(a, QStringLiteral("class_mark = '%1'").arg(old49));
        TReplUpChange ch;
        ch.item = 7;
        ch.value = QStringLiteral("AB");
        ch.insertMode = c.mode;
        EXPECT_EQ(cpReplUpExecute(ch, {a}), 1);
        EXPECT_EQ(copyText(a, "class_mark"), c.expected);
        EXPECT_EQ(scalar(QStringLiteral("select b.class_mark from book b join book_local l on l.book_id = b.book_id"
                                        " where l.lib_id = '001' and l.accn = '%1'").arg(a)).toString(),
                  c.expected);
    }
}

TEST(ReplUpRun, DeletionKeepsValidCopiesAndRedealsHolds) {
    TestRows rows;
    const QString user = rows.addUser();
    // Title T: one invalid copy set aside for a hold, one valid copy on the shelf.
    CopyRow inv;
    inv.valid = 0;
    const QString t1 = rows.addCopy(inv);
    const int bookT = scalar(QStringLiteral("select book_id from book_local where accn = '%1'").arg(t1)).toInt();
    CopyRow val;
    val.bookId = bookT;
    const QString t2 = rows.addCopy(val);
    ReserveRow hold;
    hold.bookId = bookT;
    hold.userId = user;
    hold.putAccn = t1;
    const int holdT = rows.addReserve(hold);
    // Title U: its only copy, invalid, with a hold: both go with the title.
    const QString u1 = rows.addCopy(inv);
    const int bookU = scalar(QStringLiteral("select book_id from book_local where accn = '%1'").arg(u1)).toInt();
    ReserveRow holdU;
    holdU.bookId = bookU;
    holdU.userId = user;
    rows.addReserve(holdU);

    EXPECT_TRUE(fCheckAllInvalid({t1, u1}));
    EXPECT_FALSE(fCheckAllInvalid({t1, t2}));
    EXPECT_EQ(cpReplUpDelete({t1, t2, u1}), 2);

    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local where accn in ('%1', '%2')").arg(t1, u1)).toInt(), 0);
    EXPECT_EQ(copyText(t2, "accn"), t2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book where book_id = %1").arg(bookT)).toInt(), 1);
    EXPECT_TRUE(scalar(QStringLiteral("select coalesce(put_accn, '') from reserve where lib_id = '001' and id = %1")
                           .arg(holdT)).toString() != t1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book where book_id = %1").arg(bookU)).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from reserve where lib_id = '001' and book_id = %1").arg(bookU))
                  .toInt(), 0);
}
