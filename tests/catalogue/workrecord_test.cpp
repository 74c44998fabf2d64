// The work record of a workstation: reset, load from a stored record, record numbers.
#include <gtest/gtest.h>

#include <QThread>
#include <future>
#include <thread>

#include "catalogue/WorkRecord.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "tests/catalogue/CatalogueTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Table and key are pasted into the SQL text, so both must be plain names without quotes. The
// count covers one workstation's rows under any book_id.
int count(const QString& table, const QString& key) {
    return scalar(QStringLiteral("select count(*) from %1 where client_key = '%2'").arg(table, key)).toInt();
}

// The date is taken from the database, in the same text form as the ::text casts in the checks, so
// both sides of a comparison follow the server's clock and date style.
QString today() { return scalar(QStringLiteral("select current_date::text")).toString(); }

}  // namespace

TEST(WorkRecord, FreshResetOfANewWorkstation) {
    TestRows rows;
    Workstation ws(rows, QStringLiteral("WS-FRESH"));
    pClearWorkRecord(true);
    EXPECT_EQ(count(QStringLiteral("tmp_book"), ws.key()), 1);
    EXPECT_EQ(workBook(ws.key(), QStringLiteral("input_date::text")).toString(), today());
    EXPECT_EQ(workBook(ws.key(), QStringLiteral("valid_flg")).toInt(), 1);
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("ren_id")).toString(), QStringLiteral("0"));
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("sync_flg")).toInt(), 1);
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("valid_flg")).toInt(), 1);
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("rece_date::text")).toString(), today());
    // A full reset carries no acceptance default, so this column is null, not an empty string.
    EXPECT_TRUE(workLocal(ws.key(), QStringLiteral("hon_possess_id")).isNull());
}

// Asking to keep the defaults when the workstation has no earlier row must still create the
// tmp_book_local row. With nothing to carry over, both dates stay null instead of becoming today,
// while ren_id still gets its starting 0.
TEST(WorkRecord, KeptDefaultsOnAFreshWorkstationAreEmpty) {
    TestRows rows;
    Workstation ws(rows, QStringLiteral("WS-KEEP0"));
    ASSERT_NO_THROW(pClearWorkRecord(false));
    EXPECT_EQ(count(QStringLiteral("tmp_book_local"), ws.key()), 1);
    EXPECT_TRUE(workLocal(ws.key(), QStringLiteral("input_date")).isNull());
    EXPECT_TRUE(workLocal(ws.key(), QStringLiteral("rece_date")).isNull());
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("ren_id")).toString(), QStringLiteral("0"));
}

TEST(WorkRecord, ResetKeepsTheAcceptanceValuesAndEmptiesTheChildren) {
    TestRows rows;
    Workstation ws(rows, QStringLiteral("WS-KEEP"));
    pClearWorkRecord(true);
    // Every kept column gets a different value, and the two dates differ by a day, so a reset that
    // swapped two columns would show. class_mark is set as the counterexample that must not
    // survive.
    cpSetWorkLocal({{QStringLiteral("hon_possess_id"), QStringLiteral("01")},
                    {QStringLiteral("hon_putplace_id"), QStringLiteral("02")},
                    {QStringLiteral("estimate_id"), QStringLiteral("03")},
                    {QStringLiteral("present_id"), QStringLiteral("04")},
                    {QStringLiteral("recept_id"), QStringLiteral("05")},
                    {QStringLiteral("rece_date"), QDate(2026, 4, 1)},
                    {QStringLiteral("input_date"), QDate(2026, 4, 2)},
                    {QStringLiteral("class_mark"), QStringLiteral("913")}});
    cpSetWorkBook({{QStringLiteral("title1"), QStringLiteral("前の本")}});
    cpAppendWorkRow(QStringLiteral("tmp_book_writer"),
                    {{QStringLiteral("seq"), 1}, {QStringLiteral("writer_name"), QStringLiteral("著者")}});
    cpAppendWorkRow(QStringLiteral("tmp_book_keyword"),
                    {{QStringLiteral("seq"), 1}, {QStringLiteral("keyword"), QStringLiteral("件名")}});
    cpAppendWorkRow(QStringLiteral("tmp_book_marc"), {{QStringLiteral("marc"), QStringLiteral("<x/>")}});
    // This row is written with direct SQL, with the key spelled out, and must match the key given
    // to ws above.
    exec(QStringLiteral(
        "insert into tmp_book_review (client_key, lib_id, book_id, seq, review) values ('WS-KEEP', '001', 1, 1, 'r')"));

    pClearWorkRecord(false);
    EXPECT_TRUE(workBook(ws.key(), QStringLiteral("title1")).isNull());
    // The three tables share one expectation, so the trace adds the table name to a failure
    // message.
    for (const char* t : {"tmp_book_writer", "tmp_book_keyword", "tmp_book_marc"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(count(QString::fromLatin1(t), ws.key()), 0);
    }
    // The review row is the exception among the child rows: the reset leaves it in place.
    EXPECT_EQ(count(QStringLiteral("tmp_book_review"), ws.key()), 1);
    // In SQL, joining with || gives null as soon as one part is null. A single lost value
    // therefore empties the whole text, and a swap of the first two would give 0201030405.
    EXPECT_EQ(workLocal(ws.key(),
                        QStringLiteral("hon_possess_id || hon_putplace_id || estimate_id || present_id || recept_id"))
                  .toString(),
              QStringLiteral("0102030405"));
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("rece_date::text")).toString(), QStringLiteral("2026-04-01"));
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("input_date::text")).toString(), QStringLiteral("2026-04-02"));
    EXPECT_TRUE(workLocal(ws.key(), QStringLiteral("class_mark")).isNull());

    // The same row is now reset with true: the kept values go, and rece_date moves from 2026-04-01
    // to the current date.
    pClearWorkRecord(true);
    EXPECT_TRUE(workLocal(ws.key(), QStringLiteral("hon_possess_id")).isNull());
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("rece_date::text")).toString(), today());
}

TEST(WorkRecord, TwoWorkstationsSideBySide) {
    TestRows rows;
    Workstation a(rows, QStringLiteral("WS-A"));
    Workstation b(rows, QStringLiteral("WS-B"));
    a.as([] {
        pClearWorkRecord(true);
        cpSetWorkBook({{QStringLiteral("title1"), QStringLiteral("Aの本")}});
        cpAppendWorkRow(QStringLiteral("tmp_book_writer"),
                        {{QStringLiteral("seq"), 1}, {QStringLiteral("writer_name"), QStringLiteral("A")}});
    });
    b.as([] {
        pClearWorkRecord(true);
        cpSetWorkBook({{QStringLiteral("title1"), QStringLiteral("Bの本")}});
    });
    EXPECT_EQ(workBook(a.key(), QStringLiteral("title1")).toString(), QStringLiteral("Aの本"));
    EXPECT_EQ(workBook(b.key(), QStringLiteral("title1")).toString(), QStringLiteral("Bの本"));
    EXPECT_EQ(count(QStringLiteral("tmp_book_writer"), a.key()), 1);
    // Only A is cleared here. B's title and its tmp_book row must remain, which fails if any
    // delete or update misses the client_key condition.
    a.as([] { pClearWorkRecord(false); });
    EXPECT_EQ(workBook(b.key(), QStringLiteral("title1")).toString(), QStringLiteral("Bの本"));
    EXPECT_EQ(count(QStringLiteral("tmp_book"), b.key()), 1);
    EXPECT_EQ(count(QStringLiteral("tmp_book_writer"), a.key()), 0);
}

TEST(WorkRecord, LoadsAStoredRecordWithItsChildRows) {
    TestRows rows;
    MarkHooks marks;
    Workstation ws(rows, QStringLiteral("WS-LOAD"));
    RecordRow r;
    r.title = QStringLiteral("読み込む本");
    r.writerlistYomi = QStringLiteral("ヤマダ,スズキ");
    r.volMark = QStringLiteral("2");
    r.price = QStringLiteral("1500");
    r.classMark = QStringLiteral("913");
    r.jpno = QStringLiteral("SV123");
    r.writers = {{QStringLiteral("山田"), QStringLiteral("ヤマダ")},
                 {QStringLiteral("鈴木"), QStringLiteral("スズキ")}};
    r.keywords = {QStringLiteral("昔話")};
    r.marc = QStringLiteral("<marc/>");
    const int id = rows.addRecord(r);
    pClearWorkRecord(true);
    pSetTmpBookFromBook(id);
    EXPECT_EQ(workBook(ws.key(), QStringLiteral("title1")).toString(), r.title);
    EXPECT_EQ(workBook(ws.key(), QStringLiteral("jpno")).toString(), r.jpno);
    EXPECT_EQ(count(QStringLiteral("tmp_book"), ws.key()), 1);
    // The work rows are looked up under book_id 1, not under the stored id. Ordering by seq also
    // checks that the writers keep their stored order.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(writer_name, ',' order by seq) from tmp_book_writer"
                                    " where client_key = 'WS-LOAD' and book_id = 1"))
                  .toString(),
              QStringLiteral("山田,鈴木"));
    EXPECT_EQ(count(QStringLiteral("tmp_book_keyword"), ws.key()), 1);
    EXPECT_EQ(scalar(QStringLiteral("select marc from tmp_book_marc where client_key = 'WS-LOAD' and book_id = 1"))
                  .toString(),
              r.marc);
    // These values are derived during the load: the reading list is wrapped as AM[...], the volume
    // 2 becomes the full-width ２, and the price 1500 stays as it is in zeinuki_price but is
    // doubled to 3000 in price.
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("auth_mark")).toString(), QStringLiteral("AM[ヤマダ,スズキ]"));
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("vol_mark")).toString(), QStringLiteral("２"));
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("price")).toInt(), 3000);
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("zeinuki_price")).toInt(), 1500);
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("class_mark")).toString(), QStringLiteral("913"));

    // A record without child rows leaves the child work tables empty.
    const int bare = rows.addRecord({});
    // There is no reset between the two loads, so the load itself has to remove the writers,
    // keyword and marc of the first record.
    pSetTmpBookFromBook(bare);
    for (const char* t : {"tmp_book_writer", "tmp_book_keyword", "tmp_book_marc", "tmp_book_item", "tmp_book_contents",
                          "tmp_book_studylist", "tmp_book_aboutwriter"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(count(QString::fromLatin1(t), ws.key()), 0);
    }
    // The record was added with no fields set, so this is the title that a default RecordRow
    // brings.
    EXPECT_EQ(workBook(ws.key(), QStringLiteral("title1")).toString(), QStringLiteral("テストの本"));
}

TEST(RecordNumber, HighestPlusOneAndOneForAnEmptyTable) {
    TestRows rows;
    {
        // The transaction is never committed, so leaving the block restores the deleted books. The
        // number must be asked for inside it, while the table looks empty.
        db::Transaction t(*pconMain);
        exec(QStringLiteral("delete from book"));
        EXPECT_EQ(cfGetNewBookId(*pconMain), 1);
    }  // rolled back
    const int a = rows.addBook();
    EXPECT_EQ(cfGetNewBookId(*pconMain), a + 1);
    const int b = rows.addBook();
    exec(QStringLiteral("delete from book where book_id = %1").arg(b));
    // The number follows the rows present, not a sequence: once b is deleted, a is the highest
    // again and b is handed out a second time.
    EXPECT_EQ(cfGetNewBookId(*pconMain), b);
}

// Two workstations register at the same moment: the second one's number is taken by the
// first, so its insert meets the duplicate key and it takes the next number.
TEST(RecordNumber, TwoWorkstationsAtOnceGetDistinctNumbers) {
    TestRows rows;
    const int base = rows.addBook();  // above the other data
    // The returned function keeps a reference to the connection, which must outlive it. It takes
    // the number as a parameter so that cfInsertNewBook can call it again with another one after a
    // duplicate key.
    auto insertOn = [](db::Connection& c) {
        return [&c](int id) {
            db::Query q(c);
            q.setSql(QStringLiteral("insert into book (book_id, title1) values (:id, 'concurrent')"));
            q.bind(QStringLiteral("id"), id);
            q.exec();
        };
    };
    // Two separate sessions are needed, because a session does not wait for its own uncommitted
    // key.
    db::Connection first, second;
    first.open(cfDbConnecString(QString(), dbName()));
    second.open(cfDbConnecString(QString(), dbName()));
    // The backend pid is read before the thread starts, since from then on the thread uses this
    // connection. It identifies the session in pg_locks.
    db::Query pidQuery(second);
    pidQuery.openSql(QStringLiteral("select pg_backend_pid()"));
    const int secondPid = pidQuery.value(0).toInt();
    // This transaction stays open after the insert. The second session cannot see the uncommitted
    // row, so it also arrives at base + 1 and blocks on the key.
    first.beginTransaction();
    const int firstId = cfInsertNewBook(first, insertOn(first));
    EXPECT_EQ(firstId, base + 1);

    std::promise<int> secondId;
    // The blocked insert needs its own thread; on this one, the commit that releases it would
    // never be reached. An exception escaping a thread ends the process, so it is passed through
    // the promise instead.
    std::thread other([&] {
        try {
            // The retry has to work inside an open transaction, where PostgreSQL refuses further
            // statements after an error until a rollback, at least to a savepoint.
            db::Transaction t(second);
            const int id = cfInsertNewBook(second, insertOn(second));
            t.commit();
            secondId.set_value(id);
        } catch (...) {
            secondId.set_exception(std::current_exception());
        }
    });
    // Wait until the second insert waits on the first one's key, then commit the first.
    bool sawWait = false;
    // The wait is bounded: 600 rounds of 50 ms give about 30 seconds.
    for (int i = 0; i < 600 && !sawWait; ++i) {
        sawWait = scalar(QStringLiteral("select count(*) from pg_locks where not granted and pid = %1").arg(secondPid))
                      .toInt() > 0;
        if (!sawWait) QThread::msleep(50);
    }
    // A non-fatal check is needed here: returning now would destroy a thread that has not been
    // joined, which terminates the program.
    EXPECT_TRUE(sawWait);
    // The commit must come before the join, as the thread cannot finish while the key is held.
    first.commit();
    other.join();
    // If the thread caught an exception, get() rethrows it here.
    const int id2 = secondId.get_future().get();
    // With base 10, the first session takes 11, the second fails on 11 and succeeds with 12.
    EXPECT_EQ(id2, base + 2);
    // Both rows were committed on their own connections without going through rows, so they are
    // deleted here by their shared title.
    exec(QStringLiteral("delete from book where title1 = 'concurrent'"));
}
