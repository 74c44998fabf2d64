// The converter's group adjustment of the loan limits and its version-up mark.
#include <gtest/gtest.h>

#include <QFile>

#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "tools/migrate/MigrateUseLimit.h"

using namespace bokla;
using namespace bokla::test;

// The adjustment follows the group list of the one library it is given: a group without a limits
// row gets the defaults, an existing row keeps its values, and a row whose group is gone is
// deleted.
TEST(MigrateUseLimit, GroupsGetDefaultRowsAndGoneGroupsLoseTheirs) {
    TestRows rows;
    const QString kept = rows.addGroup(QStringLiteral("残る"), false);
    const QString fresh = rows.addGroup(QStringLiteral("新しい"), false);
    // The kept group's 14 and 9 differ from the default 7 and 2, so overwriting them would show.
    // GONE has a row in two libraries to show that only library 001 is adjusted.
    exec(QStringLiteral(
             "insert into m_use_limit (lib_id, kind_user_id, rental_date, rental_cnt) values ('001', '%1', 14, 9),"
             " ('001', 'GONE', 7, 2), ('002', 'GONE', 7, 2)")
             .arg(kept));
    rows.onCleanup([] { exec(QStringLiteral("delete from m_use_limit where kind_user_id = 'GONE'")); });
    cpAdjustUseLimitGroups(QStringLiteral("001"));

    auto limits = [](const QString& g) {
        // concat_ws skips nulls, so the two special counts, which are null in a new row, are
        // spelled out as 'empty' to keep their places.
        return scalar(
                   QStringLiteral("select concat_ws('|', rental_date, rental_cnt, extend_cnt, extend_date, reserve_cnt,"
                                  " rental_date2, rental_cnt2, extend_cnt2, extend_date2, reserve_cnt2,"
                                  " coalesce(sp_rental_cnt::text, 'empty'), coalesce(sp_rental_cnt2::text, 'empty'))"
                                  " from m_use_limit where lib_id = '001' and kind_user_id = '%1'")
                       .arg(g))
            .toString();
    };
    EXPECT_EQ(limits(fresh), QStringLiteral("7|2|1|7|5|1|7|1|7|1|empty|empty"));
    EXPECT_EQ(limits(kept).left(5), QStringLiteral("14|9|"));
    // The one row left belongs to library 002.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_use_limit where kind_user_id = 'GONE'")).toInt(), 1);
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from m_use_limit u where lib_id = '001' and not exists"
                              " (select 1 from m_kind_user1 g where g.lib_id = u.lib_id and g.id = u.kind_user_id)"))
            .toInt(),
        0);
}

TEST(MigrateUseLimit, OlderTableGetsTheSpecialCounts) {
    EXPECT_FALSE(cfAddSpRentalCntColumns());  // the current table has them
    exec(QStringLiteral("create table saved_limits as select * from m_use_limit"));
    // Puts the table back however the test ends. The rows are copied back by position, and a
    // re-added column lands at the end of the table, so this relies on the two special counts
    // being the last columns of saved_limits, in this order.
    struct Restore {
        ~Restore() {
            exec(QStringLiteral("alter table m_use_limit add column if not exists sp_rental_cnt smallint"));
            exec(QStringLiteral("alter table m_use_limit add column if not exists sp_rental_cnt2 smallint"));
            exec(QStringLiteral("delete from m_use_limit"));
            exec(QStringLiteral("insert into m_use_limit select * from saved_limits"));
            exec(QStringLiteral("drop table saved_limits"));
        }
    } restore;
    exec(QStringLiteral("alter table m_use_limit drop column sp_rental_cnt, drop column sp_rental_cnt2"));
    // Two different values show that each new column is filled from its own count: sp_rental_cnt
    // from rental_cnt (4), sp_rental_cnt2 from rental_cnt2 (6).
    exec(QStringLiteral(
        "update m_use_limit set rental_cnt = 4, rental_cnt2 = 6 where lib_id = '001' and kind_user_id = '01'"));
    EXPECT_TRUE(cfAddSpRentalCntColumns());
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', sp_rental_cnt, sp_rental_cnt2) from m_use_limit"
                                    " where lib_id = '001' and kind_user_id = '01'"))
                  .toString(),
              QStringLiteral("4|6"));
}

TEST(MigrateUseLimit, VersionUpMarker) {
    const QString path = homeDir() + QStringLiteral("versionupexec.txt");
    // A marker left by an earlier conversion would otherwise satisfy the check.
    QFile::remove(path);
    cpWriteVersionUpMarker();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFile(path).size(), 0);
    QFile::remove(path);
}
