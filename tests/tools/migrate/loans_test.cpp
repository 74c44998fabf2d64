// Loans with their returns merged, and reservations, from synthetic old dumps into rental
// and reserve of the work database.
#include <gtest/gtest.h>

#include "foundation/Scramble.h"
#include "foundation/Queries.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/MigrateRun.h"
#include "tools/migrate/Transfers.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

namespace {
// Puts one table's header and rows into the dump frame, so the tests below state only what differs
// between them.
QStringList loanDump(const QString& table, const QString& header, const QStringList& rows) {
    QStringList l{QStringLiteral("--"), QStringLiteral("TABLE ") + table, QStringLiteral("--"), header};
    return l << rows << QStringLiteral("end");
}

// The order matters: a return is merged into the loan that names it, and a reservation looks up
// the day of its loan, so loans come first. Loan 10 has its return row, 9 names a return 16 that
// is absent, 100 is open and has no user, and 11 is invalid although its return 17 exists.
void readLoans(TMigrateRun& run) {
    readD01Lend(
        run,
        loanDump(
            QStringLiteral("d01_lend"),
            QStringLiteral(
                "d01_code,d01_m30_code,d01_m22_code,d01_lendday,d01_planday,d01_extension,d01_m14_code,d01_valid,d01_d02_code"),
            {QStringLiteral("10,'1234','u1','2011/03/01 9:05:00','2011/03/15',0,'P',0,'15'"),
             QStringLiteral("9,'2000','u2','2011/03/02 13:20:00','2011/03/16',1,'P',0,'16'"),
             QStringLiteral("100,'3000','','2011/03/03 10:00:00','',,'Q',0,''"),
             QStringLiteral("11,'4000','u3','1899/12/31 10:00:00','',0,'P',1,'17'")}));
    // Return ids are matched as text: loan 10 names '15', and the row 015 must not replace its
    // return of 2011/03/04 8:30.
    readD02Return(run,
                  loanDump(QStringLiteral("d02_return"), QStringLiteral("d02_code,d02_returnday,d02_valid"),
                           {QStringLiteral("15,'2011/03/04 8:30:00',0"), QStringLiteral("015,'2011/03/05 8:30:00',0"),
                            QStringLiteral("17,'2011/03/06 8:30:00',0")}));
    // Reservations 7, 3 and 9 wait for book 50 in this dump order but are numbered by id, giving
    // 3:1, 7:2, 9:3; 4 is alone for book 60 and starts again at 1. In reservation 9 the loan id 0
    // means none, as an empty one does.
    readD03Reserve(
        run,
        loanDump(
            QStringLiteral("d03_reserve"),
            QStringLiteral("d03_code,d03_j23_code,d03_m22_code,d03_reserveday,d03_d01_code,d03_m30_code,d03_valid"),
            {QStringLiteral("7,'50','u1','2011/03/01','10','1234',0"),
             QStringLiteral("3,'50','u2','2011/03/01','','',0"), QStringLiteral("9,'50','u3','2011/03/02','0','',0"),
             QStringLiteral("4,'60','u4','2011/03/02','9','',0")}));
}

void writeLoans(TMigrateRun& run) {
    for (const char* t : {"rental", "reserve"}) {
        SCOPED_TRACE(t);
        TWriterDef def = cfWriterDef(QLatin1String(t));
        const bool loan = QByteArray(t) == "rental";
        // Both tables share one completion step, told apart by the flag; loan is copied into the
        // lambda, while run is held by reference and has to outlive the write.
        def.complete = [&run, loan](TRecord& r) { cpCompleteLoanRecord(run, r, loan); };
        // A failure here leaves only this helper; the test that called it goes on to its queries.
        ASSERT_TRUE(fWriteTable(workDb(), def, run.rec(QLatin1String(t))));
    }
}
}  // namespace

TEST(LoansTransfer, ReturnsMergedQueuesNumbered) {
    MsgRecorder boxes;  // a failing writer answers its box
    rebuildWorkDb();
    TMigrateRun run(*pconMain, workDb());
    run.mintAccnPlus = 6;
    run.accnFill = QStringLiteral("0");
    readLoans(run);
    EXPECT_EQ(run.rec(QStringLiteral("m_kind_user1")).size(), 2);  // placeholders P and Q
    writeLoans(run);
    // A null joined by || makes the whole text null, so the coalesce() in null| shows that user_id
    // is null while user_id_2 is an empty text. In the last case string_agg() skips loan 100 for
    // the same null, which leaves u2 and u1 of loans 9 and 10.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"return row merged (15 matches 15, not 015)",
         QStringLiteral("select return_date || ' ' || return_time from rental where id = 10"),
         QStringLiteral("2011-03-04 08:30")},
        {"return row missing: returned at its loan time",
         QStringLiteral("select return_date || ' ' || return_time from rental where id = 9"),
         QStringLiteral("2011-03-02 13:20")},
        {"no return reference: open",
         QStringLiteral("select coalesce(return_date::text, 'open') from rental where id = 100"),
         QStringLiteral("open")},
        {"invalid loan not written", QStringLiteral("select count(*) from rental where id = 11"), QStringLiteral("0")},
        {"accession number padded", QStringLiteral("select accn from rental where id = 10"), QStringLiteral("001234")},
        {"no user: empty scrambled id",
         QStringLiteral("select coalesce(user_id, 'null') || '|' || user_id_2 from rental where id = 100"),
         QStringLiteral("null|")},
        {"extension count", QStringLiteral("select extend_cnt from rental where id = 9"), QStringLiteral("1")},
        {"queue numbers by id per book",
         QStringLiteral("select string_agg(id || ':' || sort_no, ',' order by id) from reserve"),
         QStringLiteral("3:1,4:1,7:2,9:3")},
        {"met reservation takes the loan date",
         QStringLiteral("select coalesce(rental_date::text, '-') from reserve where id = 7"),
         QStringLiteral("2011-03-01")},
        {"no loan id: no loan date",
         QStringLiteral("select coalesce(rental_date::text, '-') from reserve where id = 9"), QStringLiteral("-")},
        {"held copy padded", QStringLiteral("select put_accn from reserve where id = 7"), QStringLiteral("001234")},
        {"user ids as read until their users are written",
         QStringLiteral("select string_agg(user_id, ',' order by id) from rental"), QStringLiteral("u2,u1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
    // Scrambling is repeatable, so the stored second id can be compared with a fresh one made from
    // u1 and the same key.
    EXPECT_EQ(workScalar(QStringLiteral("select user_id_2 from rental where id = 10")).toString(),
              cfCryptStr(QStringLiteral("u1"), cfUserIdCryptKey(), true));
}

TEST(LoansTransfer, RenumberingAndTooLargeIds) {
    TMigrateRun run(*pconMain, workDb());
    // Has to be set before the read, where the new ids are given; the records are checked in run
    // and nothing is written to a table.
    run.renumberLoanIds = true;
    readLoans(run);
    QStringList ids;
    for (const TRecord& r : run.rec(QStringLiteral("rental")))
        ids << r.value(QStringLiteral("old_id")) + u'>' + r.value(QStringLiteral("id"));
    // New ids count from 1 in the order of the old ones. The invalid loan 11 still uses up number
    // 3, although the test above shows that such a loan is not written, so the ids in the table
    // can have gaps.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("009>1"), QStringLiteral("010>2"), QStringLiteral("011>3"),
                                QStringLiteral("100>4")}));
    // The reservation of old loan 10 still finds it.
    for (const TRecord& r : run.rec(QStringLiteral("reserve")))
        if (r.value(QStringLiteral("id")) == QLatin1String("7"))
            EXPECT_EQ(r.value(QStringLiteral("rental_date")), QStringLiteral("2011/03/01"));

    // Without the option an id beyond 32 bits is refused, not written as 0.
    TMigrateRun plain(*pconMain, workDb());
    // 2147483648 is one more than the largest signed 32-bit number, 2147483647.
    EXPECT_ANY_THROW(readD01Lend(plain, loanDump(QStringLiteral("d01_lend"), QStringLiteral("d01_code,d01_m30_code"),
                                                 {QStringLiteral("2147483648,'1'")})));
    struct Case {
        const char* name;
        QString in, date, time;
    } cases[] = {
        {"one-digit hour", QStringLiteral("2010/04/01 9:05:00"), QStringLiteral("2010/04/01"), QStringLiteral("09:05")},
        {"two-digit hour", QStringLiteral("2010/04/01 13:20:00"), QStringLiteral("2010/04/01"),
         QStringLiteral("13:20")},
        {"before 1900", QStringLiteral("1899/12/31 10:00:00"), QString(), QStringLiteral("10:00")},
    };
    // Date and time are taken from the text independently: 1899/12/31 10:00:00 loses its date but
    // keeps 10:00, and 9:05 gets a leading zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfOldDate(c.in), c.date);
        EXPECT_EQ(cfOldTime(c.in), c.time);
    }
}

// Two loans naming one return: the return closes the first of them in the dump, as before.
TEST(LoansTransfer, AReturnClosesTheFirstLoanNamingIt) {
    TMigrateRun run(*pconMain, workDb());
    // Loans 1 and 2 both name return 20, so that return closes copy A and leaves copy B open; loan
    // 3 with its own return 21 shows that a later row still finds its loan.
    readD01Lend(run, loanDump(QStringLiteral("d01_lend"),
                              QStringLiteral("d01_code,d01_m30_code,d01_m22_code,d01_lendday,d01_valid,d01_d02_code"),
                              {QStringLiteral("1,'A','u1','2011/03/01 9:00:00',0,'20'"),
                               QStringLiteral("2,'B','u2','2011/03/02 9:00:00',0,'20'"),
                               QStringLiteral("3,'C','u3','2011/03/03 9:00:00',0,'21'")}));
    readD02Return(
        run, loanDump(QStringLiteral("d02_return"), QStringLiteral("d02_code,d02_returnday,d02_valid"),
                      {QStringLiteral("20,'2011/03/05 8:30:00',0"), QStringLiteral("21,'2011/03/06 10:15:00',0")}));
    QStringList got;
    for (const TRecord& r : run.rec(QStringLiteral("rental")))
        got << r.value(QStringLiteral("accn")) + u':' + r.value(QStringLiteral("return_date")) + u' ' +
                   r.value(QStringLiteral("return_time"));
    // An open loan has an empty date and time, so of copy B only the separators remain: a colon
    // and a blank.
    EXPECT_EQ(got.join(u','), QStringLiteral("A:2011/03/05 08:30,B: ,C:2011/03/06 10:15"));
}
