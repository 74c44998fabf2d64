// Records by MARC number, the merge decision, stored MARC text, local MARC numbers, roles,
// the sync flag, the history purge and the deletion of a record.
#include <gtest/gtest.h>

#include <QThread>
#include <set>

#include "foundation/FuncBook.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/db/DbError.h"
#include "tests/circulation/CircTest.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A null value reads as 0, so an expected 0 does not by itself prove that a row exists.
int count(const QString& sql) { return scalar(sql).toInt(); }

// Adds a book and overwrites its MARC number and edit kind. jpno goes into the SQL unescaped and
// through chained arg() calls, so it must hold neither a quote nor a marker such as %2.
int bookWith(TestRows& rows, const QString& jpno, int editKind) {
    const int id = rows.addBook();
    exec(QStringLiteral("update book set jpno = '%1', edit_kind = %2 where book_id = %3")
             .arg(jpno)
             .arg(editKind)
             .arg(id));
    return id;
}

}  // namespace

TEST(BookData, LookupByJpnoTakesTheLowestEditKind) {
    TestRows rows;
    // -7 is a value the lookup would not produce, so finding it afterwards shows that a failed
    // lookup leaves the output alone.
    int id = -7, kind = -7;
    EXPECT_FALSE(cfGetBookByJpno(QStringLiteral("JP-NONE"), id, kind));
    EXPECT_EQ(id, -7);  // untouched
    // The book of kind 2 is stored first, so picking the earliest row would give the wrong one;
    // the edit kind has to decide.
    bookWith(rows, QStringLiteral("JP-TWO"), 2);
    const int delivered = bookWith(rows, QStringLiteral("JP-TWO"), 0);
    EXPECT_TRUE(cfGetBookByJpno(QStringLiteral("JP-TWO"), id, kind));
    EXPECT_EQ(id, delivered);
    EXPECT_EQ(kind, 0);
    // The quotes must be taken as part of the number. Spliced into the SQL as they are, they would
    // make the condition true for the books just added and the lookup would succeed.
    EXPECT_FALSE(cfGetBookByJpno(QStringLiteral("x' or '1'='1"), id, kind));
}

// Runs the twelve pairs of incoming and found kind, each with and without replacing and with and
// without other holdings, 48 calls in all. The book action and edit kind depend on the pair alone;
// the two switches affect just the holding action and the delete flags.
TEST(BookData, MergeDecisionTable) {
    TestRows rows;
    const int found0 = bookWith(rows, QStringLiteral("JP-K0"), 0);
    const int found1 = bookWith(rows, QStringLiteral("JP-K1"), 1);
    const int found2 = bookWith(rows, QStringLiteral("JP-K2"), 2);
    const QString jpnoOf[4] = {"JP-K0", "JP-K1", "JP-K2", "JP-NOBOOK"};
    const int idOf[4] = {found0, found1, found2, -1};
    // Incoming kind x found kind: book action (0 unchanged, 2 update, 1 new), edit kind after.
    struct Case {
        const char* name;
        int incoming, found;  // found 3: no book
        int bookAction, editKindAfter;
    };
    // An incoming 0 leaves a found 0 or 1 as it is and takes over its kind. An incoming 1 updates
    // a found 0 or 1, and an incoming 2 updates a found 2. The remaining pairs make a new book
    // with the incoming kind, even though a book with that number may exist.
    const Case cases[] = {
        {"MARC row, delivered book", 0, 0, 0, 0}, {"MARC row, corrected book", 0, 1, 0, 1},
        {"MARC row, other book", 0, 2, 1, 0},     {"MARC row, no book", 0, 3, 1, 0},
        {"corrected row, delivered", 1, 0, 2, 1}, {"corrected row, corrected", 1, 1, 2, 1},
        {"corrected row, other", 1, 2, 1, 1},     {"corrected row, no book", 1, 3, 1, 1},
        {"other row, delivered", 2, 0, 1, 2},     {"other row, corrected", 2, 1, 1, 2},
        {"other row, other", 2, 2, 2, 2},         {"other row, no book", 2, 3, 1, 2},
    };
    for (const Case& c : cases) {
        for (int replacing = 0; replacing < 2; ++replacing) {
            for (int other = 0; other < 2; ++other) {
                SCOPED_TRACE(QStringLiteral("%1, replacing %2, other holdings %3")
                                 .arg(c.name)
                                 .arg(replacing)
                                 .arg(other)
                                 .toStdString());
                // The delete flags start as true and the numbers as -1, so a result the function
                // forgot to set shows up as a failure. editKind is input and output: it carries
                // the incoming kind in and the resulting kind out.
                int editKind = c.incoming, bookId = -1, bookAction = -1, holdingAction = -1;
                bool delBook = true, delHolding = true;
                cpGetMarcUpdKind(jpnoOf[c.found], other, replacing, editKind, delBook, delHolding, bookId, bookAction,
                                 holdingAction);
                EXPECT_EQ(bookAction, c.bookAction);
                EXPECT_EQ(editKind, c.editKindAfter);
                // With no book found there is no id to expect, so bookId is left unchecked for
                // those rows.
                if (c.found < 3) EXPECT_EQ(bookId, idOf[c.found]);
                // A new book brings a new holding. Replacing then asks for the old holding to go,
                // and for the old book too unless other holdings still use it.
                if (c.bookAction == 1) {
                    EXPECT_EQ(holdingAction, 1);
                    EXPECT_EQ(delHolding, bool(replacing));
                    EXPECT_EQ(delBook, replacing && !other);
                } else {
                    // When the found book is kept or updated, replacing means updating the holding
                    // (2) and otherwise adding one (1). Nothing is deleted, since the book stays
                    // in use.
                    EXPECT_EQ(holdingAction, replacing ? 2 : 1);
                    EXPECT_FALSE(delHolding);
                    EXPECT_FALSE(delBook);
                }
            }
        }
    }
    // Kind 7 is outside the table. Both delete flags must still be cleared, even with replacing
    // on, while the book action and the kind keep the values passed in.
    int editKind = 7, bookId = -1, bookAction = -1, holdingAction = -1;
    bool delBook = true, delHolding = true;
    cpGetMarcUpdKind(QStringLiteral("JP-K0"), false, true, editKind, delBook, delHolding, bookId, bookAction,
                     holdingAction);
    EXPECT_FALSE(delBook);
    EXPECT_FALSE(delHolding);
    EXPECT_EQ(bookAction, -1);
    EXPECT_EQ(editKind, 7);
}

TEST(BookData, MarcTextAddedThenReplaced) {
    TestRows rows;
    const int id = rows.addBook();
    // id is captured by value because it is declared after rows and no longer exists when rows is
    // destroyed.
    rows.onCleanup([id] { exec(QStringLiteral("delete from book_marc where book_id = %1").arg(id)); });
    cpSetBookMarc(id, QStringLiteral("JP1"), QStringLiteral("first"), QStringLiteral("J"));
    // The quote in the text must survive storing, and the second call must overwrite all three
    // columns without adding a row.
    cpSetBookMarc(id, QStringLiteral("JP2"), QStringLiteral("it's second"), QStringLiteral("T"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_marc where book_id = %1").arg(id)), 1);
    // In SQL, joining with a null gives null, so this one comparison also fails if any of the
    // three columns was left empty.
    EXPECT_EQ(
        scalar(QStringLiteral("select marc || jpno || marc_kind from book_marc where book_id = %1").arg(id)).toString(),
        QStringLiteral("it's secondJP2T"));
}

TEST(BookData, LocalJpnoNumbers) {
    TestRows rows;
    // Clears the counters so that numbering starts from the stored books alone and the first
    // number can be expected to end in 1.
    exec(QStringLiteral("delete from local_jpno_serial"));
    const QString first = cfGetNewJpno(QStringLiteral("AB_%"));
    // A number is "ZZ", the prefix and a serial padded with zeros to 20 characters in total. Four
    // characters of prefix leave 14 for the serial, here thirteen zeros and a 1; the prefix "QQ"
    // below leaves 16.
    EXPECT_EQ(first, QStringLiteral("ZZAB_%") + QString(13, QLatin1Char('0')) + QStringLiteral("1"));
    EXPECT_EQ(first.size(), 20);
    // Handed out but not yet stored: the next caller still gets a new one.
    EXPECT_TRUE(cfGetNewJpno(QStringLiteral("AB_%")).endsWith(QStringLiteral("0002")));
    // A number stored beyond the counter (an import) is passed.
    bookWith(rows, QStringLiteral("ZZQQ0000000000000041"), 2);
    EXPECT_EQ(cfGetNewJpno(QStringLiteral("QQ")), QStringLiteral("ZZQQ0000000000000042"));
    // "_" in the prefix matches itself only.
    bookWith(rows, QStringLiteral("ZZABX000000000000900"), 2);
    // As a LIKE wildcard, "_" would also match the X of the number just stored, and the serial
    // would go on from 900 to 901. A serial of 1 shows that the prefix is compared literally.
    EXPECT_EQ(cfGetNewJpno(QStringLiteral("AB_")), QStringLiteral("ZZAB_000000000000001"));
    bookWith(rows, QStringLiteral("ZZBADNUMBERSERIALXYZ"), 2);
    // Caught by hand because the code, the box text and the log text of the error are all checked,
    // which a plain check for the exception type could not do.
    try {
        cfGetNewJpno(QStringLiteral("BAD"));
        ADD_FAILURE() << "a number without a numeric serial was extended";
    } catch (const TUserError& e) {
        // The box says it in the table's words; the reason is for the log.
        EXPECT_EQ(e.kind + e.code, QStringLiteral("E00092"));
        EXPECT_EQ(
            cfErrorMessage(e),
            QStringLiteral(
                "ローカルMARC番号を採番できません。登録済みの番号「ZZBADNUMBERSERIALXYZ」の末尾が数字ではありません。"));
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("without a numeric serial")));
    }
}

// Four threads draw 25 numbers each for the same prefix. Uniqueness has to come from the database,
// because the threads share neither a connection nor a lock in this test.
TEST(BookData, LocalJpnoUniqueUnderConcurrency) {
    exec(QStringLiteral("delete from local_jpno_serial"));
    const QString connStr = pconMain->connectionString();
    constexpr int kThreads = 4, kEach = 25;
    // Sized before the threads start, so the vector never moves and each thread writes to its own
    // element without a lock.
    std::vector<QStringList> got(kThreads);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The other
        // captures are references and stay valid because the test waits for the threads before it
        // returns.
        threads.emplace_back(QThread::create([&, t] {
            // Each thread opens its own connection, so its transactions are separate from those of
            // the others and really compete for the counter.
            db::Connection conn;
            conn.open(connStr);
            for (int i = 0; i < kEach; ++i) {
                // Each inside a transaction that also holds the number a moment, as an import does.
                db::Transaction tx(conn);
                got[t] << cfGetNewJpnoOn(conn, QStringLiteral("CC"));
                tx.commit();
            }
        }));
        threads.back()->start();
    }
    // The lists may be read only after all threads have ended.
    for (auto& th : threads) th->wait();
    std::set<QString> all;
    for (const QStringList& l : got)
        for (const QString& s : l) all.insert(s);
    // A set drops duplicates, so one number handed out twice would leave 99 instead of 100.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

TEST(BookData, WriterRoles) {
    TestRows rows;
    rows.onCleanup([] { exec(QStringLiteral("delete from m_writerdiv where kind_name like 'テスト%'")); });
    // The blank text mixes ordinary spaces with a full-width one; both kinds count as blank and
    // give role "0", the same as a null string.
    EXPECT_EQ(cfGetWriterDiv(QStringLiteral("  　")), QStringLiteral("0"));
    EXPECT_EQ(cfGetWriterDiv(QString()), QStringLiteral("0"));
    // Gives another library the id 500, so that the next id tells whether the whole table was
    // looked at or just this library's rows. The expected 501 relies on no higher id being
    // present.
    exec(QStringLiteral("insert into m_writerdiv (lib_id, id, kind_name) values ('999', 500, 'テスト他館')"));
    const QString added = cfGetWriterDiv(QStringLiteral("テスト訳"));
    EXPECT_EQ(added, QStringLiteral("501"));  // next id of the whole table
    EXPECT_EQ(cfGetWriterDiv(QStringLiteral("テスト訳")), added);
    EXPECT_EQ(cfGetWriterDivName(501), QStringLiteral("テスト訳"));
    EXPECT_EQ(cfGetWriterDivName(500), QString());  // another library's
}

TEST(BookData, SyncFlagOnTheFirstHolding) {
    TestRows rows;
    const int book = rows.addBook();
    // The copy with the higher accession number is added first, so "first holding" has to mean the
    // lowest accn and not the oldest row.
    const QString second = rows.addCopy({.accn = QStringLiteral("SY000002"), .bookId = book});
    const QString first = rows.addCopy({.accn = QStringLiteral("SY000001"), .bookId = book});
    // Both flags start from 0, so a 1 afterwards can come only from the call under test.
    exec(QStringLiteral("update book_local set sync_flg = 0 where book_id = %1").arg(book));
    cpSetSyncFlgBookLocal(book);
    EXPECT_EQ(count(QStringLiteral("select sync_flg from book_local where accn = '%1'").arg(first)), 1);
    EXPECT_EQ(count(QStringLiteral("select sync_flg from book_local where accn = '%1'").arg(second)), 0);
}

// Walks through the privacy levels 0 to 5. The status-change log goes from level 3 on, returned
// loans and the stored last user of a lost copy at level 5, and an open loan stays at all of them.
TEST(BookData, PurgeByPrivacyLevel) {
    struct Case {
        int level;
        bool logsGo, loansGo;
    };
    const Case cases[] = {{0, false, false}, {1, false, false}, {2, false, false},
                          {3, true, false},  {4, true, false},  {5, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Fresh rows for each level, because the purge at one level may already have removed what
        // the next one has to look at.
        TestRows rows;
        const QString user = rows.addUser();
        const QString accn = rows.addCopy();
        const QString lostCopy = rows.addCopy();
        // A returned and an open loan of the same copy and user, so the open state alone can
        // explain why one is purged and the other kept.
        const int returned = rows.addLoan({.accn = accn, .userId = user, .open = false});
        const int open = rows.addLoan({.accn = accn, .userId = user});
        exec(QStringLiteral("update book_local set unknown_user_id = '%1', sync_flg = 0 where accn = '%2'")
                 .arg(user, lostCopy));
        exec(
            QStringLiteral("insert into book_local_statuschange_log (lib_id, accn, user_id) values ('001', '%1', '%2')")
                .arg(accn, user));
        PrivacyLevel level(c.level);
        cpPurgeHistory();
        // Counts the whole log of library 001, not just the row added above, so the expected 1
        // needs a log that was empty before.
        EXPECT_EQ(count(QStringLiteral("select count(*) from book_local_statuschange_log where lib_id = '001'")),
                  c.logsGo ? 0 : 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from rental where lib_id = '001' and id = %1").arg(returned)),
                  c.loansGo ? 0 : 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from rental where lib_id = '001' and id = %1").arg(open)), 1);
        // The user id on the lost copy is cleared together with the returned loans, and clearing
        // it changes the holding, so its sync_flg has to become 1. At the lower levels both
        // columns stay untouched.
        EXPECT_EQ(
            scalar(QStringLiteral("select unknown_user_id is null from book_local where accn = '%1'").arg(lostCopy))
                .toBool(),
            c.loansGo);
        EXPECT_EQ(count(QStringLiteral("select sync_flg from book_local where accn = '%1'").arg(lostCopy)),
                  c.loansGo ? 1 : 0);
    }
}

TEST(BookData, PurgeOfAnotherLibraryLeavesThisOne) {
    TestRows rows;
    const QString other = rows.addLibrary();
    exec(QStringLiteral("update m_library_yobi set smallint_3 = 4 where id = '%1'").arg(other));
    exec(QStringLiteral("insert into book_local_statuschange_log (lib_id, accn) values ('001', 'KEEP'), ('%1', 'GO')")
             .arg(other));
    // KEEP needs its own cleanup because the purge is expected to leave it behind.
    rows.onCleanup([] { exec(QStringLiteral("delete from book_local_statuschange_log where accn = 'KEEP'")); });
    {
        // The purge works on the current library, so the scope makes the other one current for
        // this call. One row of the two must remain afterwards.
        LibraryScope scope(other);
        cpPurgeHistory();
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_local_statuschange_log where accn in ('KEEP', 'GO')")),
              1);
}

// Shared ground for deleting a record: the tests move the copies of an old book to a target book
// with cpDeleteBookData and then look at what is left of the old one.
class DeleteBook : public ::testing::Test {
protected:
    // Gives the book one row in each of six numbered child tables, one MARC row, and one review
    // for library 001 and one for the other library. Call it once per book, since it inserts seq 1
    // each time.
    void children(int book, const QString& other) {
        for (const char* t :
             {"book_aboutwriter", "book_contents", "book_item", "book_keyword", "book_studylist", "book_writer"})
            exec(QStringLiteral("insert into %1 (book_id, seq) values (%2, 1)").arg(QLatin1String(t)).arg(book));
        exec(QStringLiteral("insert into book_marc (book_id, jpno) values (%1, 'J')").arg(book));
        exec(QStringLiteral("insert into book_review (lib_id, book_id) values ('001', %1), ('%2', %1)")
                 .arg(book)
                 .arg(other));
        // Needed for tests in which rows survive on purpose; where the record was deleted, the
        // statements just find nothing more than a remaining review.
        rows.onCleanup([book] {
            for (const char* t : {"book_aboutwriter", "book_contents", "book_item", "book_keyword", "book_studylist",
                                  "book_writer", "book_marc", "book_review"})
                exec(QStringLiteral("delete from %1 where book_id = %2").arg(QLatin1String(t)).arg(book));
        });
    }
    // Counts the book and its child rows, 8 for a full record: the book, six child tables and the
    // MARC row. Reviews are left out because they belong to a library and may outlive the book.
    int rowsOf(int book) {
        int n = 0;
        for (const char* t : {"book", "book_aboutwriter", "book_contents", "book_item", "book_keyword",
                              "book_studylist", "book_writer", "book_marc"})
            n += count(QStringLiteral("select count(*) from %1 where book_id = %2").arg(QLatin1String(t)).arg(book));
        return n;
    }
    TestRows rows;
};

// When no other library holds the record, the call returns true and the record goes with its child
// rows. The copy now points to the target and is marked for syncing. Of the reviews, just the one
// of library 001 goes.
TEST_F(DeleteBook, ARecordOfThisLibraryOnly) {
    const QString other = rows.addLibrary();
    const int target = rows.addBook(), old = rows.addBook();
    const QString mine = rows.addCopy({.bookId = old});
    exec(QStringLiteral("update book_local set sync_flg = 0 where accn = '%1'").arg(mine));
    children(old, other);
    EXPECT_TRUE(cpDeleteBookData(target, old));
    EXPECT_EQ(rowsOf(old), 0);
    EXPECT_EQ(count(QStringLiteral("select book_id from book_local where accn = '%1'").arg(mine)), target);
    EXPECT_EQ(count(QStringLiteral("select sync_flg from book_local where accn = '%1'").arg(mine)), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_review where book_id = %1 and lib_id = '001'").arg(old)),
              0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from book_review where book_id = %1 and lib_id = '%2'")
                        .arg(old)
                        .arg(other)),
              1);
}

TEST_F(DeleteBook, ARecordWithCopiesInTwoLibraries) {
    const QString other = rows.addLibrary();
    const int target = rows.addBook(), old = rows.addBook();
    const QString mine = rows.addCopy({.bookId = old});
    QString theirs;
    {
        LibraryScope scope(other);
        // Added while the other library is current, so the copy belongs to it. The scope has to
        // end before the deletion, which is meant to run for library 001.
        theirs = rows.addCopy({.bookId = old});
    }
    children(old, other);
    // False means the record was kept because another library still has a copy. This library's
    // copy has moved to the target all the same.
    EXPECT_FALSE(cpDeleteBookData(target, old));
    EXPECT_EQ(rowsOf(old), 8);  // the record and its child rows stay for the other library
    EXPECT_EQ(count(QStringLiteral("select book_id from book_local where accn = '%1' and lib_id = '001'").arg(mine)),
              target);
    EXPECT_EQ(
        count(QStringLiteral("select book_id from book_local where accn = '%1' and lib_id = '%2'").arg(theirs, other)),
        old);
    // The other library's turn later deletes it.
    {
        // With the other library current, its copy moves as well, no copy is left on the old
        // record, and the same call now returns true.
        LibraryScope scope(other);
        EXPECT_TRUE(cpDeleteBookData(target, old));
    }
    EXPECT_EQ(rowsOf(old), 0);
}

// Makes the deletion fail midway and checks that nothing of it remains: neither missing child rows
// nor a copy already moved to the target.
TEST_F(DeleteBook, AFailureLeavesEverything) {
    const int target = rows.addBook(), old = rows.addBook();
    const QString mine = rows.addCopy({.bookId = old});
    children(old, QStringLiteral("XYZ"));
    // "create or replace" lets the test run again on the same database, because the cleanup drops
    // the trigger but not the function.
    exec(QStringLiteral("create or replace function bokla_test_refuse() returns trigger language plpgsql as"
                        " $$ begin raise exception 'refused'; end $$"));
    // A row trigger fires only if there is a row to delete, so the test depends on children()
    // having put one into book_writer.
    exec(QStringLiteral("create trigger bokla_test_refuse before delete on book_writer for each row"
                        " execute function bokla_test_refuse()"));
    // The trigger has to be gone before the cleanup from children() deletes from book_writer, or
    // it would refuse that deletion too.
    rows.onCleanup([] { exec(QStringLiteral("drop trigger bokla_test_refuse on book_writer")); });
    EXPECT_THROW(cpDeleteBookData(target, old), db::DbError);
    EXPECT_EQ(rowsOf(old), 8);
    // The copy still points to the old book, so its move and the deletions must be undone
    // together.
    EXPECT_EQ(count(QStringLiteral("select book_id from book_local where accn = '%1'").arg(mine)), old);
}
