// A copy that is not withdrawn has no loss_id: the schema upgrade turns an empty text into
// NULL, so the overdue list and register A list such a copy and the withdrawal register does
// not; every writer stores NULL from then on.
#include <gtest/gtest.h>

#include "catalogue/Book_Local.h"
#include "foundation/Session.h"
#include "printing/registers/Loose.h"
#include "printing/registers/PrGenbo.h"
#include "shell/VersionUp.h"
#include "tests/printing/registers/LooseTest.h"

using namespace bokla;
using namespace bokla::test;

// Named: the test files of the folder are built as one unit.
namespace registers_lossid {

const QString kWs = QStringLiteral("LOSSID-TEST");

QVariant lossIdOf(const QString& accn) {
    return scalar(QStringLiteral("select loss_id from book_local where lib_id = '001' and accn = '%1'").arg(accn));
}

// A copy stored with an empty loss_id as older versions and imports wrote it: the trigger
// that now prevents it is off while the row is written.
void storeEmptyLossId(const QString& accn) {
    exec(QStringLiteral("alter table book_local disable trigger book_local_loss_id_null"));
    struct Enable {
        ~Enable() { exec(QStringLiteral("alter table book_local enable trigger book_local_loss_id_null")); }
    } enable;
    exec(QStringLiteral("update book_local set loss_id = '' where lib_id = '001' and accn = '%1'").arg(accn));
}

bool inOverdueList(const QString& accn) {
    cpFillLooseList(cutoffCond(), kWs);
    for (const TLooseRow& r : cfReadLooseList(kWs, cfLooseListSort(cutoffCond())))
        if (r.accn == accn) return true;
    return false;
}

bool inRegister(TLedgerKind kind, const QString& accn) {
    TLedgerCond c;
    c.kind = kind;
    TLedgerData d;
    fGetLedgerData(c, d);
    for (const TLedgerRec& r : d.rows)
        if (r.strAccn == accn) return true;
    return false;
}

TEST(NotWithdrawn, AnEmptyLossIdIsNullAfterTheUpgradeAndListed) {
    TestRows rows;
    removeLooseRowsAtEnd(rows, kWs);
    OverdueLoan o;
    addOverdue(rows, o);
    storeEmptyLossId(o.accn);
    ASSERT_EQ(lossIdOf(o.accn).toString(), QString());
    ASSERT_FALSE(lossIdOf(o.accn).isNull()) << "the empty text is stored";

    cpDataBaseVersionUp();
    EXPECT_TRUE(lossIdOf(o.accn).isNull());
    EXPECT_TRUE(inOverdueList(o.accn)) << "the loan is reminded";
    EXPECT_TRUE(inRegister(TLedgerKind::LibA, o.accn));
    EXPECT_FALSE(inRegister(TLedgerKind::Except, o.accn)) << "not withdrawn";
    EXPECT_GE(scalar(QStringLiteral("select count(*) from verup_log where naiyo like 'book_local: empty loss_id of %'"))
                  .toInt(),
              1);
}

TEST(NotWithdrawn, EveryWriterStoresNull) {
    TestRows rows;
    CopyRow copy;
    copy.lossId = QStringLiteral("01");
    struct Case {
        const char* name;
        std::function<void(const QString& accn)> write;
    };
    const Case cases[] = {
        {"the copy screen back to 通常",
         [](const QString& a) {
             cpPostBookLocal(a, {{QStringLiteral("loss_id"), QVariant(QMetaType::fromType<QString>())}});
         }},
        {"the copy screen with an empty code",
         [](const QString& a) {
             cpPostBookLocal(a, {{QStringLiteral("loss_id"), QString(QLatin1String(""))}});
         }},
        {"an update with an empty text (a restore, the sync)",
         [](const QString& a) {
             exec(QStringLiteral("update book_local set loss_id = '' where lib_id = '001' and accn = '%1'").arg(a));
         }},
        {"a row written again with an empty text (an import)",
         [](const QString& a) {
             const QString where = QStringLiteral(" where lib_id = '001' and accn = '%1'").arg(a);
             exec(QStringLiteral("create temporary table lossid_copy as select * from book_local") + where);
             exec(QStringLiteral("delete from book_local") + where);
             exec(QStringLiteral("update lossid_copy set loss_id = ''"));
             exec(QStringLiteral("insert into book_local select * from lossid_copy"));
             exec(QStringLiteral("drop table lossid_copy"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString accn = rows.addCopy(copy);
        ASSERT_EQ(lossIdOf(accn).toString(), QStringLiteral("01"));
        c.write(accn);
        EXPECT_TRUE(lossIdOf(accn).isNull()) << lossIdOf(accn).toString().toStdString();
    }
}

}  // namespace registers_lossid
