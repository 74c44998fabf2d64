// The bibliographic update of a holding against the loopback MARC service and the real
// database: the search with its choice, and every way a record is replaced, merged or split,
// with the reservations that follow the copy and a rollback that leaves nothing behind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "catalogue/DnBookLinks.h"
#include "catalogue/FuncTOOLi.h"
#include "catalogue/SorvikFunc2010.h"
#include "catalogue/WorkRecord.h"
#include "foundation/Func2.h"
#include "foundation/NumDate.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "marcimport/update/BookUpdateRules.h"
#include "tests/marcimport/update/UpdateTest.h"
#include "tests/fakes/tooli/TooliFake.h"
#include "tests/fakes/tooli/TooliPackages.h"
#include "tests/support/Workers.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Written by load and read by replaceFrom and the tests. It carries just the MARC text; the book's
// fields travel from the search to the replacement in the work record.
QString marcText;

TUpdateLookup load(const QString& isbn) { return cfLoadUpdateRecord(nullptr, isbn, TTOOLiSettings(), marcText); }

// The record found for the ISBN, written over the copy.
TUpdateResult replaceFrom(const QString& accn, const QString& isbn) {
    // This is EXPECT because a fatal gtest assertion cannot stand in a function that returns a
    // value. After a miss the failure is recorded and the replacement still runs.
    EXPECT_EQ(load(isbn), TUpdateLookup::Found);
    return cfReplaceHoldingRecord(accn, marcText);
}

// bound gives an empty QVariant when no row matches, so a copy that has gone yields 0.
int bookOf(const QString& accn) {
    return bound(QStringLiteral("select book_id from book_local where lib_id = '001' and accn = :a"),
                 {{QStringLiteral("a"), accn}})
        .toInt();
}

// Flattens a book's rows in one table to a single string: the rows as JSON, sorted by that text,
// so that two snapshots compare equal whatever order the database returns. string_agg over no rows
// is null, which coalesce turns into an empty string.
QString row(const QString& table, int bookId) {
    return bound(QStringLiteral(
                     "select coalesce(string_agg(to_jsonb(t)::text, '|' order by to_jsonb(t)::text), '') from %1 t"
                     " where book_id = :id")
                     .arg(table),
                 {{QStringLiteral("id"), bookId}})
        .toString();
}

int reserveBook(int id) {
    return bound(QStringLiteral("select book_id from reserve where lib_id = '001' and id = :id"),
                 {{QStringLiteral("id"), id}})
        .toInt();
}

}  // namespace

// Checks the outcome, the requests sent and whether the choice dialog came up. The request count
// tells cases apart that end alike: 0 means an unusable number never reached the service, 1 a
// plain search, and 2 a search followed by loading the chosen record.
TEST_F(UpdateTest, ServiceSearchByIsbnWithItsChoice) {
    TDnBookLinksScope scope;
    // Gives 9784000101011: the prefix 978, the first nine digits, and a new check digit.
    const QString isbn13 = cfISBN10To13(QStringLiteral("4000101013"));
    struct Case {
        const char* name;
        QString typed;
        QString choice;  // of the dialog over several hits
        TUpdateLookup want;
        const char* jpno;
        int requests;
    };
    // Length is judged after clean-up. The full-width, hyphenated form comes down to the ten
    // characters 4000101013 and is searched, while 400010101 has nine and is not.
    const Case cases[] = {
        {"one hit", QStringLiteral("4000101013"), QString(), TUpdateLookup::Found, "2000101", 1},
        {"an ISBN-13 is asked in its ISBN-10 form", isbn13, QString(), TUpdateLookup::Found, "2000101", 1},
        {"hyphens and full-width digits", QStringLiteral("４-00-010101-3"), QString(), TUpdateLookup::Found, "2000101",
         1},
        {"three hits, the second chosen: loaded by its number", QStringLiteral("400010103X"), QStringLiteral("2000104"),
         TUpdateLookup::Found, "2000104", 2},
        {"three hits, none chosen", QStringLiteral("400010103X"), QString(), TUpdateLookup::Cancelled, "", 1},
        {"no hit", QStringLiteral("4000000012"), QString(), TUpdateLookup::NotFound, "", 1},
        {"nine characters: nothing asked", QStringLiteral("400010101"), QString(), TUpdateLookup::NotFound, "", 0},
        {"a 979 ISBN has no ISBN-10: nothing asked", QStringLiteral("9791000000015"), QString(),
         TUpdateLookup::NotFound, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int shown = 0;
        // Takes the place of the dialog over several hits. An empty return means nothing was
        // chosen, which the lookup must report as Cancelled and not as NotFound. The lambda refers
        // to this round's locals, so it is assigned anew for each case.
        dnBookLinks().selectIsbn2 = [&](QWidget*, const QString&, const TMarcReply& reply) {
            ++shown;
            EXPECT_EQ(reply.hitCount, 3);
            return c.choice;
        };
        // The service lives as long as the suite, so this case's requests are counted as a
        // difference.
        const size_t before = service().seen().size();
        EXPECT_EQ(load(c.typed), c.want);
        EXPECT_EQ(int(service().seen().size() - before), c.requests);
        // The dialog is due once for the ISBN with three hits, and not at all for a single hit or
        // a miss.
        EXPECT_EQ(shown, c.typed == QLatin1String("400010103X") ? 1 : 0);
        if (c.want == TUpdateLookup::Found) {
            EXPECT_EQ(cfWorkBookValue(QStringLiteral("jpno")).toString(), QLatin1String(c.jpno));
            EXPECT_EQ(cfWorkBookValue(QStringLiteral("marc_kind")).toString(), QStringLiteral("SVK"));
            // The stored MARC text is the reply of the record loaded, not of the list.
            EXPECT_TRUE(marcText.contains(QStringLiteral("<m23_code>%1</m23_code>").arg(QLatin1String(c.jpno))));
            EXPECT_EQ(marcText.count(QStringLiteral("<m23_book")), 1);
        } else {
            // The variable still holds the text of an earlier successful case, so this shows that
            // a failed or cancelled search clears it. Otherwise an old MARC text could be stored
            // with the next record.
            EXPECT_TRUE(marcText.isEmpty());
        }
    }
}

// Source 0 has length rules of its own. Nine characters are enough here, and the "*" is not
// counted: "4*00010101" has nine without it and is searched, while the eight of "40001010" are
// not.
TEST_F(UpdateTest, TooliSearchLengthsAndAChoiceNotTaken) {
    useSource(0);
    TDnBookLinksScope scope;
    QStringList asked;
    dnBookLinks().tooliSearchByIsbn = [&](QWidget*, const QString& isbn, const TTOOLiSettings&, bool& offered) {
        asked << isbn;
        // offered tells two empty answers apart: false means there was nothing to choose from and
        // gives NotFound, true means hits were shown and none was taken, which gives Cancelled.
        offered = isbn.startsWith(QLatin1Char('9'));
        return QString();
    };
    EXPECT_EQ(load(QStringLiteral("4*00010101")), TUpdateLookup::NotFound);  // nine without the "*"
    EXPECT_EQ(load(QStringLiteral("40001010")), TUpdateLookup::NotFound);    // eight: not asked
    EXPECT_EQ(load(QStringLiteral("9784000101011")), TUpdateLookup::Cancelled);
    // The "*" is left out of the length count but reaches the search as typed.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("4*00010101"), QStringLiteral("9784000101011")}));
}

// The only copy of a record: rewritten under its own book_id, child rows replaced; the same
// record again changes only the copy's time stamp and leaves other records' ISBNs alone.
TEST_F(UpdateTest, InPlaceThenEqualRecordOnlyTouchesTheCopy) {
    // Title, number, writer and keyword all differ from the record to be found, so a row left over
    // from the old record would show up in the checks below.
    const int old = rows.addRecord({.title = QStringLiteral("間違った本"),
                                    .jpno = QStringLiteral("WRONG1"),
                                    .writers = {{QStringLiteral("誰か"), QStringLiteral("ダレカ")}},
                                    .keywords = {QStringLiteral("古い")}});
    const QString accn = rows.addCopy({.bookId = old});
    // Gets the ISBN-13 of the incoming record twice: before the first replacement, which must take
    // it away, and before the second, which must leave it alone.
    const int sameIsbn = rows.addRecord({.title = QStringLiteral("同じISBNの別の本")});
    bound(QStringLiteral("update book set isbn13 = '9784000101011' where book_id = :id"),
          {{QStringLiteral("id"), sameIsbn}}, false);

    const TUpdateResult r = replaceFrom(accn, QStringLiteral("4000101013"));
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.message, QStringLiteral("書誌を更新しました。"));
    EXPECT_EQ(r.bookId, old);
    EXPECT_EQ(bookOf(accn), old);
    // The search was made with the ISBN-10, yet the record ends up with both forms.
    EXPECT_EQ(
        text(QStringLiteral("select title1 || '/' || jpno || '/' || isbn || '/' || isbn13 || '/' || edit_kind from book"
                            " where book_id = %1")
                 .arg(old)),
        QStringLiteral("としょかんのほん/2000101/4000101013/9784000101011/0"));
    // If the new writer had been added and the old one not deleted, both names would appear here,
    // joined by a comma.
    EXPECT_EQ(text(QStringLiteral("select string_agg(writer_name, ',') from book_writer where book_id = %1").arg(old)),
              QStringLiteral("すずき はなこ"));
    EXPECT_EQ(text(QStringLiteral("select string_agg(keyword, ',') from book_keyword where book_id = %1").arg(old)),
              QStringLiteral("図書館"));
    EXPECT_EQ(text(QStringLiteral("select marc_kind from book_marc where book_id = %1").arg(old)),
              QStringLiteral("SVK"));
    EXPECT_EQ(number(QStringLiteral("select sync_flg from book_local where accn = '%1'").arg(accn)), 1);
    // One record per ISBN: the other record lost it.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book where book_id = %1 and isbn13 is null").arg(sameIsbn)),
              1);

    // The first replacement set this ISBN to null, so it is put back to see whether the second one
    // touches it.
    bound(QStringLiteral("update book set isbn13 = '9784000101011' where book_id = :id"),
          {{QStringLiteral("id"), sameIsbn}}, false);
    const QString bookBefore = row(QStringLiteral("book"), old),
                  writersBefore = row(QStringLiteral("book_writer"), old);
    const QString stampBefore =
        text(QStringLiteral("select updtime::text from book_local where accn = '%1'").arg(accn));
    // The ISBN-13 leads to the same record 2000101. The stored record already equals it, so
    // changed is false although the user sees the same message as before.
    const TUpdateResult again = replaceFrom(accn, QStringLiteral("9784000101011"));
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.message, QStringLiteral("書誌を更新しました。"));
    EXPECT_EQ(row(QStringLiteral("book"), old), bookBefore);
    EXPECT_EQ(row(QStringLiteral("book_writer"), old), writersBefore);
    EXPECT_NE(text(QStringLiteral("select updtime::text from book_local where accn = '%1'").arg(accn)), stampBefore);
    EXPECT_EQ(text(QStringLiteral("select isbn13 from book where book_id = %1").arg(sameIsbn)),
              QStringLiteral("9784000101011"));
}

// A record shared by two copies: this copy gets a record of its own, its set-aside
// reservation follows it, and both sides' waiting reservations are reported.
TEST_F(UpdateTest, SplitMovesTheCopysReservationAndReportsBothSides) {
    struct Case {
        const char* name;
        const char* oldJpno;
        // True when the old record already holds the incoming number 2000101. It stays behind with
        // the other copy, and one number may not name two records, so it has to give the number
        // up.
        bool oldRenumbered;
    };
    const Case cases[] = {{"the old record keeps its number", "OLDS1", false},
                          {"the old record had the new number but differs: it gets a local number", "2000101", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRows local;
        const int shared = local.addRecord({.title = QStringLiteral("共有の本"), .jpno = QLatin1String(c.oldJpno)});
        const QString mine = local.addCopy({.bookId = shared});
        const QString other = local.addCopy({.bookId = shared});
        const QString userA = local.addUser(), userB = local.addUser();
        // putAccn ties this reservation to the copy being corrected, so it has to follow that
        // copy. The next one names no copy and stays with the shared record.
        const int setAside = local.addReserve({.bookId = shared, .userId = userA, .putAccn = mine});
        const int waiting = local.addReserve({.bookId = shared, .userId = userB, .sortNo = 2});
        // The split takes the next free id, so this is read after the round's own record has been
        // added and before the replacement runs.
        const int expectedId = number(QStringLiteral("select max(book_id) + 1 from book"));

        const TUpdateResult r = replaceFrom(mine, QStringLiteral("4000101013"));
        EXPECT_EQ(r.message, QStringLiteral("書誌を分離しました。 予約があります。"));
        EXPECT_EQ(r.bookId, expectedId);
        EXPECT_EQ(bookOf(mine), expectedId);
        EXPECT_EQ(bookOf(other), shared);
        EXPECT_EQ(reserveBook(setAside), expectedId);
        EXPECT_EQ(reserveBook(waiting), shared);
        const QString oldJpno = text(QStringLiteral("select jpno from book where book_id = %1").arg(shared));
        if (c.oldRenumbered) {
            // The local number's prefix ends in L0001, the license_key that SetUpTestSuite gives
            // library 001.
            EXPECT_TRUE(oldJpno.startsWith(QStringLiteral("ZZL0001"))) << oldJpno.toStdString();
            EXPECT_EQ(number(QStringLiteral("select edit_kind from book where book_id = %1").arg(shared)), 2);
        } else {
            EXPECT_EQ(oldJpno, QLatin1String(c.oldJpno));
        }
        // Holds in both cases: a second record with this number would make later searches by
        // number ambiguous.
        EXPECT_EQ(number(QStringLiteral("select count(*) from book where jpno = '2000101'")), 1);
        // A heading with the two copies before the split, then one line for each side with its
        // number and its single copy. The old side is listed under its former number, so in the
        // second case 2000101 stands on both lines although that record has been renumbered by
        // now.
        ASSERT_EQ(r.report.size(), 3);
        EXPECT_EQ(r.report[0], QStringLiteral("元書誌\t2冊\t共有の本"));
        EXPECT_EQ(r.report[1], QStringLiteral(" \t") + QLatin1String(c.oldJpno) + QStringLiteral("\t  1冊\t共有の本"));
        EXPECT_EQ(r.report[2], QStringLiteral(" \t2000101\t  1冊\tとしょかんのほん"));
        const QString path = cfWriteReserveReport(r.report);
        EXPECT_TRUE(path.contains(QStringLiteral("UserData/書誌分離予約あり__")));
        // The file is written in the system code page with CRLF line ends. mid(0, 3) leaves aside
        // whatever follows the third line end.
        EXPECT_EQ(cfFromSysCodePage(readFile(path)).split(QStringLiteral("\r\n")).mid(0, 3), r.report);
        // The report is a real file, which the clean-up in TearDown does not cover.
        QFile::remove(path);
        // This cannot wait for TearDown. The record just split off equals the one the next case
        // will find, so that case's copy would join it instead of getting a record of its own.
        dropRecordsFrom(expectedId);
    }
}

// Two stored records equal to the one found: the copy joins the first, the second goes, and
// its copies and reservations move to the first.
TEST_F(UpdateTest, TwoEqualRecordsMergedWithTheirReservations) {
    const QString first = rows.addCopy({.bookId = rows.addRecord({.title = QStringLiteral("一冊目")})});
    // This makes the stored record equal to what the service returns. copyRecord then clones it
    // under a higher book_id, which gives the two equal records the test needs.
    replaceFrom(first, QStringLiteral("4000101013"));
    const int keep = bookOf(first);
    const int second = copyRecord(keep);
    const QString secondCopy = rows.addCopy({.bookId = second});
    const int onSecond = rows.addReserve({.bookId = second, .userId = rows.addUser()});
    const int own = rows.addRecord({.title = QStringLiteral("三冊目の間違い")});
    const QString mine = rows.addCopy({.bookId = own});
    // A list entry naming both the second record and its copy. It shows that the merge also
    // carries book_list along; otherwise the entry would point to a deleted record.
    bound(QStringLiteral(
              "insert into book_list (lib_id, book_item1_id, book_item2_id, book_item3_id, id, sort_no, book_id, accn,"
              " valid_flg) values ('001', 1, 1, 1, 9001, 1, :b, :a, 1)"),
          {{QStringLiteral("b"), second}, {QStringLiteral("a"), secondCopy}}, false);

    const TUpdateResult r = replaceFrom(mine, QStringLiteral("4000101013"));
    EXPECT_EQ(r.message, QStringLiteral("複本の蔵書になりました。予約があります。"));
    EXPECT_EQ(r.bookId, keep);
    for (const QString& accn : {first, secondCopy, mine}) EXPECT_EQ(bookOf(accn), keep) << accn.toStdString();
    EXPECT_EQ(reserveBook(onSecond), keep);
    // second was merged into keep, and own lost its last copy when mine left it, so neither record
    // remains.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book where book_id in (%1, %2)").arg(second).arg(own)), 0);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book where jpno = '2000101'")), 1);
    EXPECT_EQ(number(QStringLiteral("select book_id from book_list where id = 9001")), keep);
    bound(QStringLiteral("delete from book_list where id = 9001"), {}, false);
}

// A statement failing late in the replacement: the record, its child rows and the copy are
// as before, and the work record is still loaded for another try.
TEST_F(UpdateTest, AnErrorRollsTheWholeReplacementBack) {
    // The trigger raises an error while the session setting is 'on'. Called with true,
    // current_setting gives null for an unknown name instead of failing, so the rows prepared by
    // the test itself can be inserted.
    exec(QStringLiteral(
        "create or replace function test_fail_marc() returns trigger language plpgsql as $$"
        " begin if current_setting('bokla.test_fail', true) = 'on' then raise exception 'injected'; end if;"
        " return new; end $$"));
    exec(QStringLiteral(
        "create trigger test_fail_marc before insert on book_marc for each row execute function test_fail_marc()"));
    // A destructor also runs when the ASSERT below leaves the test early. A trigger left behind
    // would stay in the database for later tests.
    struct Drop {
        ~Drop() {
            exec(QStringLiteral("reset bokla.test_fail"));
            exec(QStringLiteral("drop trigger test_fail_marc on book_marc"));
        }
    } drop;
    struct Case {
        const char* name;
        int copies;
    };
    // The two ways have different things to undo: one overwrites the record and its child rows,
    // the other adds a new record and moves the copy to it.
    for (const Case& c : {Case{"the only copy: replaced in place", 1}, Case{"a shared record: split", 2}}) {
        SCOPED_TRACE(c.name);
        TestRows local;
        const int old = local.addRecord({.title = QStringLiteral("元の本"),
                                         .jpno = QStringLiteral("KEEP1"),
                                         .writers = {{QStringLiteral("元の著者"), QStringLiteral("モトノチョシャ")}},
                                         .keywords = {QStringLiteral("元")},
                                         .marc = QStringLiteral("<old/>")});
        const QString accn = local.addCopy({.bookId = old});
        if (c.copies == 2) local.addCopy({.bookId = old});
        QStringList before;
        for (const char* t : {"book", "book_writer", "book_keyword", "book_marc"}) before << row(QLatin1String(t), old);
        const QString copyBefore =
            text(QStringLiteral("select to_jsonb(l)::text from book_local l where accn = '%1'").arg(accn));
        // For the split this is the telling check: a new record that was not rolled back would
        // leave the old rows intact and show up just as one book more.
        const int books = number(QStringLiteral("select count(*) from book"));
        // Loaded before the fault is switched on, so that the error strikes the replacement and
        // not the search.
        ASSERT_EQ(load(QStringLiteral("4000101013")), TUpdateLookup::Found);
        // Set for the session, outside the replacement's transaction, so the rollback does not
        // clear it. It is reset by hand as soon as the call has thrown.
        exec(QStringLiteral("set bokla.test_fail = 'on'"));
        EXPECT_ANY_THROW(cfReplaceHoldingRecord(accn, marcText));
        exec(QStringLiteral("reset bokla.test_fail"));
        QStringList after;
        for (const char* t : {"book", "book_writer", "book_keyword", "book_marc"}) after << row(QLatin1String(t), old);
        EXPECT_EQ(after, before);
        EXPECT_EQ(text(QStringLiteral("select to_jsonb(l)::text from book_local l where accn = '%1'").arg(accn)),
                  copyBefore);
        EXPECT_EQ(number(QStringLiteral("select count(*) from book")), books);
        EXPECT_EQ(cfWorkBookValue(QStringLiteral("jpno")).toString(), QStringLiteral("2000101"));
    }
}

// The local MARC database as the source, with a 979 ISBN: searched by its ISBN-13 alone,
// and only the records with that ISBN-13 lose it.
TEST_F(UpdateTest, LocalMarcDatabaseAnd979Isbn) {
    useMarcDatabase();
    QueryPtr m = cfMkQuery(true);
    // Removes rows that an interrupted earlier run may have left, before the same numbers are
    // inserted again.
    m->execSql(QStringLiteral("delete from marc where tg001 in ('L979', 'L978')"));
    // L979 is the record wanted. L978 carries an ordinary ISBN-10 and must not be found, as the
    // 979 number has no ISBN-10 form to search by.
    m->execSql(QStringLiteral(
        "insert into marc (tg001, tg010a, tg251a, tg270b) values ('L979', '9791000000015', 'ローカルの本', '出版社'),"
        " ('L978', '4000101013', '別の本', '出版社')"));
    useSource(2);
    const int sameIsbn13 = rows.addRecord({.title = QStringLiteral("同じ979")});
    // Tests the step that takes the ISBN from other records. The incoming record has no ISBN-10,
    // and comparing with that empty value would match this record too.
    const int emptyIsbn = rows.addRecord({.title = QStringLiteral("ISBNなし")});
    bound(QStringLiteral("update book set isbn13 = '9791000000015' where book_id = :id"),
          {{QStringLiteral("id"), sameIsbn13}}, false);
    bound(QStringLiteral("update book set isbn = '', isbn13 = '' where book_id = :id"),
          {{QStringLiteral("id"), emptyIsbn}}, false);
    const QString accn = rows.addCopy({.bookId = rows.addRecord({.title = QStringLiteral("直す本")})});

    const TUpdateResult r = replaceFrom(accn, QStringLiteral("979-1000000015"));
    EXPECT_TRUE(r.changed);
    // The double slash is the empty isbn: a 979 number is stored as isbn13 alone.
    EXPECT_EQ(
        text(
            QStringLiteral(
                "select jpno || '/' || coalesce(isbn, '') || '/' || isbn13 || '/' || title1 from book where book_id = %1")
                .arg(r.bookId)),
        QStringLiteral("L979//9791000000015/ローカルの本"));
    // With this source the MARC text consists of elements named after the columns of the marc
    // table.
    EXPECT_TRUE(text(QStringLiteral("select marc from book_marc where book_id = %1").arg(r.bookId))
                    .contains(QStringLiteral("<tg001>L979</tg001>")));
    EXPECT_EQ(number(QStringLiteral("select count(*) from book where book_id = %1 and isbn13 is null").arg(sameIsbn13)),
              1);
    // In SQL, joining with null gives null, so had either column been cleared the text would be
    // empty. A plain "/" proves that both still hold empty strings.
    EXPECT_EQ(text(QStringLiteral("select isbn || '/' || isbn13 from book where book_id = %1").arg(emptyIsbn)),
              QStringLiteral("/"));
    // The marc table is not among those that dropRecordsFrom clears.
    m->execSql(QStringLiteral("delete from marc where tg001 in ('L979', 'L978')"));
}

// Run by the test below in two child processes: each replaces the records of its copies with
// one record per round, the same record as the other process's copy of that round.
TEST(BookUpdateWorker, DISABLED_ReplaceCopies) {
    const QString dbName = qEnvironmentVariable("BOKLA_UPDATE_DB");
    // Without the variable the parent test did not start this process, for example when someone
    // runs the disabled tests by hand, so nothing is touched.
    if (dbName.isEmpty()) GTEST_SKIP();
    db::Connection conn;
    conn.open(cfDbConnecString(QString(), dbName));
    // The code under test works through pconMain, so it is pointed at this process's own
    // connection. The caches are closed so that nothing opened through the previous connection
    // stays in use.
    db::Connection* old = pconMain;
    pconMain = &conn;
    cpCloseAllCaches();
    // Declared after conn and therefore destroyed before it: the caches are closed while their
    // connection still exists, and pconMain no longer points to conn once that is gone.
    struct Restore {
        db::Connection* c;
        ~Restore() {
            cpCloseAllCaches();
            pconMain = c;
        }
    } restore{old};
    const QString key = qEnvironmentVariable("BOKLA_UPDATE_KEY");
    // Both workers run on one machine. A client key of its own gives each a separate work record,
    // as two workstations would have.
    setWorkClientKeyHook([key] { return key; });
    const QStringList copies = qEnvironmentVariable("BOKLA_UPDATE_COPIES").split(QLatin1Char(','));
    pClearWorkRecord(true);
    // Waits for the parent's signal with the connection already open, so that start-up time does
    // not pull the two workers apart.
    workerWaitForGo();
    int done = 0, errors = 0;
    for (int i = 0; i < copies.size(); ++i) {
        // A failure is counted and the next round still runs, so the parent learns how many rounds
        // failed and the error text reaches stderr.
        try {
            pClearWorkRecord(true);
            // Round i builds the same record in both workers, from RACE0 to RACE7 with eight
            // rounds, which makes them compete for one number. The record is set directly, so no
            // service is asked and the MARC text is empty.
            cpSetWorkBook({{QStringLiteral("jpno"), QStringLiteral("RACE%1").arg(i)},
                           {QStringLiteral("title1"), QStringLiteral("同時の本%1").arg(i)}});
            cfReplaceHoldingRecord(copies[i], QString());
            ++done;
        } catch (const std::exception& e) {
            ++errors;
            std::fprintf(stderr, "replacement failed: %s\n", e.what());
        }
    }
    setWorkClientKeyHook(nullptr);
    // The parent searches the output for this line; with eight rounds it expects "DONE 8 ERRORS
    // 0".
    std::printf("DONE %d ERRORS %d\n", done, errors);
}

// Two workstations give the two copies of each shared record the same new record at once:
// one record per round carries both copies, the old one is gone, no copy lost its record.
TEST_F(UpdateTest, TwoWorkstationsReplacingAtOnceKeepOneRecordPerNumber) {
    const int rounds = 8;
    QStringList copies[2];
    QList<int> olds;
    for (int i = 0; i < rounds; ++i) {
        const int old = rows.addRecord({.title = QStringLiteral("共有%1").arg(i)});
        olds << old;
        // Gives one copy to either worker, so copies[0][i] and copies[1][i] both start on olds[i].
        for (auto& list : copies) list << rows.addCopy({.bookId = old});
    }
    rows.removeWorkRecordAtEnd(QStringLiteral("WS-UPD-A"));
    rows.removeWorkRecordAtEnd(QStringLiteral("WS-UPD-B"));
    QProcess workers[2];
    const char* keys[] = {"WS-UPD-A", "WS-UPD-B"};
    for (int w = 0; w < 2; ++w) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BOKLA_UPDATE_DB"), dbName());
        env.insert(QStringLiteral("BOKLA_UPDATE_KEY"), QLatin1String(keys[w]));
        env.insert(QStringLiteral("BOKLA_UPDATE_COPIES"), copies[w].join(QLatin1Char(',')));
        workers[w].setProcessEnvironment(env);
        // Starts this same test program again, narrowed to the worker test. gtest leaves out
        // DISABLED_ tests unless the second flag is given.
        workers[w].start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--gtest_filter=BookUpdateWorker.DISABLED_ReplaceCopies"),
                          QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    // Takes the output read while the workers are getting ready. It is put in front of the rest
    // below, so that no part of a worker's output is missed.
    QByteArray early[2];
    ASSERT_TRUE(workersGoTogether(workers, early, 2)) << early[0].constData() << early[1].constData();
    for (int w = 0; w < 2; ++w) {
        ASSERT_TRUE(workers[w].waitForFinished(180000));
        const QString out = QString::fromUtf8(early[w] + workers[w].readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("DONE %1 ERRORS 0").arg(rounds)))
            << out.toStdString() << workers[w].readAllStandardError().constData();
    }
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i);
        // Whichever worker comes first, the other has to find its new record and join it. That
        // leaves one record for the number with both copies, and the old record, now without
        // copies, is deleted.
        EXPECT_EQ(number(QStringLiteral("select count(*) from book where jpno = 'RACE%1'").arg(i)), 1);
        EXPECT_EQ(bookOf(copies[0][i]), bookOf(copies[1][i]));
        EXPECT_EQ(text(QStringLiteral("select jpno from book where book_id = %1").arg(bookOf(copies[0][i]))),
                  QStringLiteral("RACE%1").arg(i));
        EXPECT_EQ(number(QStringLiteral("select count(*) from book where book_id = %1").arg(olds[i])), 0);
    }
    // Looks at the whole table: a copy without a record would mean that one worker deleted a
    // record while the other was moving its copy there.
    EXPECT_EQ(
        number(QStringLiteral(
            "select count(*) from book_local l where not exists (select 1 from book b where b.book_id = l.book_id)")),
        0);
}

// TOOLi-S as the source: the chosen record's package downloaded and read through the checked
// package intake; a package with an entry outside its folder gives nothing to write.
TEST_F(UpdateTest, TooliPackageReplacesTheRecordThroughTheCheckedIntake) {
    useSource(0);
    exec(QStringLiteral("update m_library_yobi set smallint_6 = 3 where id = '001'"));
    cfGetM_Library_Yobi(true);
    auto fake = std::make_shared<fakes::TooliFake>();
    fakes::TooliBackendScope backend(fake);
    // The fake delivers its packages to the folder from which the code under test reads them.
    fake->downloadFolder = cfTOOLiMarcDownloadPath();
    QTemporaryDir made;
    // The ISBN 4000101048 is the ten-digit form of the 9784000101042 searched for below.
    const QString marc = QStringLiteral("TRC00001 20240401 header\r\n010A0001 4000101048\r\n080A0001 TRC00001\r\n"
                                        "251A0001 ツールのほん\r\n270B0001 ぼくら書房\r\n");
    struct Case {
        const char* name;
        fakes::TPackageFiles files;
        TUpdateLookup want;
    };
    // Both packages hold the same bytes, so the entry's path alone makes the difference between
    // Found and Cancelled.
    const Case cases[] = {
        {"a package with its MARC file", {{QStringLiteral("marc.TXT"), marc.toUtf8()}}, TUpdateLookup::Found},
        {"an entry climbing out of the folder",
         {{QStringLiteral("../marc.TXT"), marc.toUtf8()}},
         TUpdateLookup::Cancelled},
    };
    TDnBookLinksScope scope;
    // Acts as a user who picks TRC00001 from the hits, so the lookup goes on to download that
    // record's package.
    dnBookLinks().tooliSearchByIsbn = [](QWidget*, const QString&, const TTOOLiSettings&, bool& offered) {
        offered = true;
        return QStringLiteral("TRC00001");
    };
    MsgRecorder boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRows local;
        const int old = local.addRecord({.title = QStringLiteral("直すツールの本"), .jpno = QStringLiteral("OLDT")});
        const QString accn = local.addCopy({.bookId = old});
        const QString package = made.path() + QStringLiteral("/TRC00001.zip");
        // Both cases use the same file name and record number, so the package is written again and
        // the fake's list is emptied first.
        fakes::makeZipPackage(package, c.files);
        fake->records.clear();
        fakes::TooliFake::Record r;
        r.marcNo = QStringLiteral("TRC00001");
        r.isbn = QStringLiteral("9784000101042");
        r.package = package;
        fake->records << r;
        ASSERT_EQ(load(QStringLiteral("9784000101042")), c.want);
        // Without a readable package there is nothing to write. The replacement is not called, and
        // the stored record must still have its old number.
        if (c.want != TUpdateLookup::Found) {
            EXPECT_EQ(text(QStringLiteral("select jpno from book where book_id = %1").arg(old)),
                      QStringLiteral("OLDT"));
            continue;
        }
        const TUpdateResult u = cfReplaceHoldingRecord(accn, marcText);
        EXPECT_EQ(u.bookId, old);
        // Joined without separators: TIS, then TRC00001, then the title.
        EXPECT_EQ(text(QStringLiteral("select marc_kind || jpno || title1 from book where book_id = %1").arg(old)),
                  QStringLiteral("TISTRC00001ツールのほん"));
        EXPECT_EQ(text(QStringLiteral("select marc_kind from book_marc where book_id = %1").arg(old)),
                  QStringLiteral("TIS"));
    }
    // The download folder and this setting outlive the test, and TearDown resets neither.
    QDir(cfTOOLiMarcDownloadPath()).removeRecursively();
    exec(QStringLiteral("update m_library_yobi set smallint_6 = null where id = '001'"));
    cfGetM_Library_Yobi(true);
}
