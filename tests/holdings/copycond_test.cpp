// The copy conditions the bulk update and the withdrawal share: the same conditions pick the same copies on
// both screens, a loss_id stored as an empty text counts as not withdrawn on both, and every detailed slot
// (writers and keywords too) runs on both.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <functional>

#include "holdings/CopyCond.h"
#include "holdings/LocalReplUpRules.h"
#include "holdings/OtherCond.h"
#include "holdings/WasteRules.h"
#include "tests/holdings/WasteTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

QStringList sorted(QStringList l) {
    std::sort(l.begin(), l.end());
    return l;
}

// The copies the bulk update lists for the conditions.
QStringList replUpPicks(const TCopyCond& base, bool withdrawn) {
    TReplUpCond c;
    static_cast<TCopyCond&>(c) = base;
    c.withdrawn = withdrawn;
    fdel_row();
    cpReplUpAddByCond(c, false);
    const QStringList listed = cfReplUpList();
    fdel_row();
    return sorted(listed);
}

QStringList wastePicks(const TCopyCond& base, bool withdrawn) {
    TWasteCond c;
    static_cast<TCopyCond&>(c) = base;
    c.withdrawn = withdrawn;
    return cfWasteSelect(c);
}

// An empty loss_id as older writers stored it, past the trigger that now keeps it NULL.
void storeEmptyLossId(const QString& accn) {
    db::Transaction t(*pconMain);
    exec(QStringLiteral("alter table book_local disable trigger user"));
    exec(QStringLiteral("update book_local set loss_id = '' where lib_id = '001' and accn = '%1'").arg(accn));
    exec(QStringLiteral("alter table book_local enable trigger user"));
    t.commit();
}

TOtherCondIO slot(int item, const QString& text) {
    TOtherCondIO io;
    EXPECT_EQ(cfMakeOtherCond(item, 2, {}, {}, text, 0, io), QString());
    return io;
}

}  // namespace

TEST(CopyCond, BothScreensPickTheSameCopies) {
    TestRows rows;
    fdel_row();
    rows.onCleanup([] { fdel_row(); });
    CopyRow lost;
    lost.lost = 1;
    CopyRow unknown;
    unknown.unknown = 1;
    CopyRow gone;
    gone.lossId = QStringLiteral("002");
    const QString plain = rows.addCopy(), l = rows.addCopy(lost), u = rows.addCopy(unknown), g = rows.addCopy(gone);
    const QString blank = rows.addCopy();
    storeEmptyLossId(blank);
    ASSERT_EQ(scalar(QStringLiteral("select loss_id from book_local where lib_id = '001' and accn = '%1'").arg(blank))
                  .toString(),
              QString());
    exec(QStringLiteral("insert into book_writer (book_id, seq, writer_name) select book_id, 1, '条件の著者'"
                        " from book_local where lib_id = '001' and accn = '%1'")
             .arg(plain));
    exec(QStringLiteral("insert into book_keyword (book_id, seq, keyword) select book_id, 1, '条件の鍵'"
                        " from book_local where lib_id = '001' and accn = '%1'")
             .arg(u));
    TCopyCond base;
    base.accnFrom = plain;
    base.accnTo = blank;

    struct Case {
        const char* name;
        std::function<void(TCopyCond&)> set;
        QStringList notWithdrawn;   // both screens, withdrawn copies left out
        QStringList withdrawnOnly;  // the withdrawal's withdrawn list
    };
    const std::vector<Case> cases = {
        {"the range", [](TCopyCond&) {}, {plain, l, u, blank}, {g}},
        {"lost and missing left out", [](TCopyCond& c) { c.lost = c.unknown = false; }, {plain, blank}, {g}},
        {"a writer slot", [](TCopyCond& c) { c.conds[0] = slot(17, QStringLiteral("条件の")); }, {plain}, {}},
        {"a keyword slot", [](TCopyCond& c) { c.conds[3] = slot(18, QStringLiteral("の鍵")); }, {u}, {}},
        {"the blank reason slot",
         [](TCopyCond& c) {
             TOtherCondIO io;
             EXPECT_EQ(cfMakeOtherCond(35, -1, {}, {}, {}, 0, io), QString());
             c.conds[1] = io;
         },
         {plain, l, u, blank},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCopyCond cond = base;
        c.set(cond);
        EXPECT_EQ(replUpPicks(cond, false), sorted(c.notWithdrawn));
        EXPECT_EQ(wastePicks(cond, false), sorted(c.notWithdrawn));
        EXPECT_EQ(wastePicks(cond, true), sorted(c.withdrawnOnly));
        // The bulk update with withdrawn copies included takes both kinds.
        EXPECT_EQ(replUpPicks(cond, true), sorted(c.notWithdrawn + c.withdrawnOnly));
    }
}

TEST(CopyCond, TheTailBindsWhatWasTyped) {
    TCopyCond c;
    c.accnFrom = QStringLiteral("A'1");
    c.title = QStringLiteral("x'); drop table book; --");
    c.classMark = QStringLiteral("9%");
    c.updTo = QStringLiteral("2026/04/30");
    c.receFrom = QStringLiteral("    /  /  ");
    QVariantMap binds;
    const QString tail = cfCopyCondSQLWhere(c, wrNotWithdrawn, binds);
    EXPECT_FALSE(tail.contains(QLatin1Char('\'') + QStringLiteral("A")));
    EXPECT_FALSE(tail.contains(QStringLiteral("drop table")));
    EXPECT_FALSE(tail.contains(QStringLiteral("rece_date")));  // the empty mask sets no bound
    EXPECT_EQ(binds.value(QStringLiteral("accn_f")).toString(), QStringLiteral("A'1"));
    EXPECT_TRUE(binds.contains(QStringLiteral("upd_t")));
    EXPECT_FALSE(cfCopyCondDefault(c));
    EXPECT_TRUE(cfCopyCondDefault(TCopyCond{}));
}
