// Stock-check scans: one record per number in scan order, the copy's checked mark, the scope.
#include <gtest/gtest.h>

#include "foundation/FuncTenken.h"
#include "foundation/Queries.h"
#include "tests/circulation/CircTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The tests call cfSetTenken through q and then read the tables back with the helpers, so they
// check what was stored and not only the return value.
class Tenken : public ::testing::Test {
protected:
    // The expected row_id values count from 1, which holds only when the table starts empty.
    void SetUp() override { exec(QStringLiteral("delete from tenken")); }
    void TearDown() override { SetUp(); }
    static QVariant row(const QString& accn, const char* column) {
        return scalar(QStringLiteral("select %1 from tenken where lib_id = '001' and accn = '%2'")
                          .arg(QLatin1String(column), accn));
    }
    // A null mark reads as 0, so a copy never marked and a copy whose mark was cleared look the
    // same.
    static int checkFlg(const QString& accn) {
        return scalar(
                   QStringLiteral("select coalesce(check_flg, 0) from book_local where lib_id = '001' and accn = '%1'")
                       .arg(accn))
            .toInt();
    }
    static int count() { return scalar(QStringLiteral("select count(*) from tenken")).toInt(); }
    TestRows rows;
    QueryPtr q = cfMkQuery(false);
};

}  // namespace

TEST_F(Tenken, FirstScans) {
    struct Case {
        const char* name;
        CopyRow copy;
        int flag;   // ten_accn_flg
        int check;  // check_flg after
    };
    // The two numbers are opposites: a copy that counts gets flag 0 and its mark, one that does
    // not gets an error row with flag 1 and no mark. Here illFlg 2 gives 1 and 0, while a lossId
    // alone changes nothing.
    const Case cases[] = {
        {"a copy of the library", {}, 0, 1},
        {"a borrowed copy", {.illFlg = 2}, 1, 0},
        {"an invalid copy", {.valid = 0}, 1, 0},
        {"a withdrawn copy counts", {.lossId = QStringLiteral("09")}, 0, 1},
    };
    int expectedRow = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString accn = rows.addCopy(c.copy);
        EXPECT_EQ(cfSetTenken(*q, accn, true), 0);
        // The table is not emptied between the cases, so row_id runs from 1 to 4.
        EXPECT_EQ(row(accn, "row_id").toInt(), ++expectedRow);  // the first row gets 1
        EXPECT_EQ(row(accn, "ten_accn_flg").toInt(), c.flag);
        EXPECT_EQ(row(accn, "input_cnt").toInt(), 0);
        EXPECT_EQ(checkFlg(accn), c.check);
    }
    // A number without a copy still returns 0 and is kept as an error row.
    EXPECT_EQ(cfSetTenken(*q, QStringLiteral("NOSUCH01"), true), 0);
    EXPECT_EQ(row(QStringLiteral("NOSUCH01"), "ten_accn_flg").toInt(), 1);
    EXPECT_EQ(cfSetTenken(*q, QStringLiteral("   "), true), 0);
    // Four cases and NOSUCH01 make five; the blank number returns 0 too but adds no row.
    EXPECT_EQ(count(), 5);
}

TEST_F(Tenken, ScanningAgain) {
    const QString a = rows.addCopy(), b = rows.addCopy();
    cfSetTenken(*q, a, true);
    cfSetTenken(*q, b, true);
    // From a file: keeps its place.
    cfSetTenken(*q, a, false);
    EXPECT_EQ(row(a, "row_id").toInt(), 1);
    // By hand: moves to the end.
    cfSetTenken(*q, a, true);
    // a held 1 and b holds 2, so the end is 3. The old place 1 is not filled again.
    EXPECT_EQ(row(a, "row_id").toInt(), 3);
    // The row was moved, not added a second time.
    EXPECT_EQ(count(), 2);
    // The copy was unchecked meanwhile (an automatic option): scanning marks it again.
    exec(QStringLiteral("update book_local set check_flg = 0 where accn = '%1'").arg(b));
    // b already has its row, so this shows that the mark is set on a repeated scan as well as on
    // the first.
    cfSetTenken(*q, b, false);
    EXPECT_EQ(checkFlg(b), 1);
    // The copy went away: the row turns into an error row and the mark is cleared.
    exec(QStringLiteral("update book_local set valid_flg = 0 where accn = '%1'").arg(a));
    cfSetTenken(*q, a, false);
    EXPECT_EQ(row(a, "ten_accn_flg").toInt(), 1);
    EXPECT_EQ(checkFlg(a), 0);
}

TEST_F(Tenken, Scope) {
    const QString inPlace = rows.addCopy({.possess = QStringLiteral("01")});
    const QString elsewhere = rows.addCopy({.possess = QStringLiteral("02")});
    const QString noPlace = rows.addCopy({.possess = QString()});
    exec(QStringLiteral("update book_local set hon_putplace_id = 'TS1' where accn = '%1'").arg(inPlace));
    struct Case {
        const char* name;
        TTenkenScope scope;
        QString accn;
        int result;
    };
    // A scope is a list of place and shelf pairs, and matching one pair is enough. An empty shelf
    // means the whole place, while the word NULL asks for copies that have none. The quote case
    // would match all copies if the id were pasted into the SQL; as a value it matches no place
    // and gives -1.
    const Case cases[] = {
        {"whole place 01", {{QStringLiteral("01"), {}}}, inPlace, 0},
        {"whole place 01, another place", {{QStringLiteral("01"), {}}}, elsewhere, -1},
        {"shelf TS1 of 01", {{QStringLiteral("01"), QStringLiteral("TS1")}}, inPlace, 0},
        {"copies without a shelf of 01", {{QStringLiteral("01"), QStringLiteral("NULL")}}, inPlace, -1},
        {"copies without a place", {{QStringLiteral("NULL"), {}}}, noPlace, 0},
        {"two places", {{QStringLiteral("NULL"), {}}, {QStringLiteral("02"), {}}}, elsewhere, 0},
        {"a quote in an id is a value", {{QStringLiteral("01') or (1=1"), {}}}, inPlace, -1},
        {"an unknown number is recorded in any scope", {{QStringLiteral("01"), {}}}, QStringLiteral("NOSUCH02"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // inPlace is scanned in several cases, so its row and mark from an earlier one would spoil
        // the counts below.
        exec(QStringLiteral("delete from tenken; update book_local set check_flg = 0 where lib_id = '001'"));
        EXPECT_EQ(cfSetTenken(*q, c.accn, true, c.scope), c.result);
        // A copy out of scope leaves no row at all, unlike an unknown number, which is recorded
        // and returns 0.
        EXPECT_EQ(count(), c.result == 0 ? 1 : 0);
        if (c.result == -1) EXPECT_EQ(checkFlg(c.accn), 0);
    }
}
