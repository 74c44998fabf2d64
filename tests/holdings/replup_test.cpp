// The bulk holdings update against the real database: each detailed condition's SQL with quotes, LIKE
// wildcards and backslashes typed, the change list by scan, batches of 100 in one transaction per run, the
// accession-number change of a listed copy, the future-date rule, the class-mark insert modes and the
// deletion of invalid copies with the holds re-dealt.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QProcess>
#include <cstdio>

#include "catalogue/BookAccn_Cng.h"
#include "foundation/CallNumber.h"
#include "foundation/Func.h"
#include "foundation/Logs.h"
#include "foundation/PlayWave.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "foundation/TextConv.h"
#include "foundation/Scramble.h"
#include "foundation/NumDate.h"
#include "foundation/CheckDigit.h"
#include "foundation/Barcode.h"
#include "foundation/MasterList.h"
#include "foundation/ImeReading.h"
#include "foundation/Func2.h"
#include "foundation/FuncMark.h"
#include "holdings/LocalReplUpRules.h"
#include "holdings/OtherCond.h"
#include "tests/holdings/WasteTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Empties the change list at once and again when rows cleans up. The list outlives a test because
// it is stored in the database, so a test that compares the whole list needs both.
void emptyReplUpAtEnd(TestRows& rows) {
    auto clear = [] { fdel_row(); };
    clear();
    rows.onCleanup(clear);
}

// Pastes the assignments into the statement as SQL, so the caller does the quoting. The number
// itself may be among them: ScanDuplicatesIllAndAccessionChange renumbers a copy this way.
void setCopy(const QString& accn, const QString& assignments) {
    exec(QStringLiteral("update book_local set %1 where lib_id = '001' and accn = '%2'").arg(assignments, accn));
}
// Changes the title a copy belongs to. Other copies of the same title see the change as well.
void setBook(const QString& accn, const QString& assignments) {
    exec(QStringLiteral("update book set %1 where book_id = (select book_id from book_local where lib_id = '001'"
                        " and accn = '%2')")
             .arg(assignments, accn));
}
QString copyText(const QString& accn, const char* column) {
    return scalar(QStringLiteral("select %1 from book_local where lib_id = '001' and accn = '%2'")
                      .arg(QLatin1String(column), accn))
        .toString();
}

// Finds the position of an entry in an item's choices by its id, because cfMakeOtherCond takes the
// position and not the id. Gives -1 when no entry has that id.
int entryIndex(int item, const QString& id) {
    const auto e = cfOtherCondEntries(item);
    for (int i = 0; i < int(e.size()); ++i)
        if (e[i].id == id) return i;
    return -1;
}

}  // namespace

// Each case turns one typed condition into SQL, adds copies by it and looks whether a and b were
// listed. The two copies are set up so that a condition that works separates them, or takes both
// where two columns are searched.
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
    // Choice 2 of the second number searches for contained text, 1 for a range. The text range A1'
    // to A2 takes in A1'5 and leaves out A300. The end date 2026/01/10 keeps a, dated that day,
    // and not b of the 11th. Entry 0 of the list items stands for blank. The ISBN text "4-" finds
    // a through isbn and b through isbn13.
    const std::vector<Case> cases = {
        {"title contains quote, percent, underscore, backslash",
         1,
         2,
         {},
         {},
         QStringLiteral("'b%c_d\\"),
         0,
         true,
         false},
        {"isbn contains on either column", 19, 2, {}, {}, QStringLiteral("4-"), 0, true, true},
        {"isbn13 only through the second column", 19, 2, {}, {}, QStringLiteral("9784"), 0, false, true},
        {"text range with a quote in the bound",
         28,
         1,
         QStringLiteral("A1'"),
         QStringLiteral("A2"),
         {},
         0,
         true,
         false},
        {"date range with only an end keeps that whole day",
         34,
         1,
         {},
         QStringLiteral("2026/01/10"),
         {},
         0,
         true,
         false},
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
        // Without a statement the condition would not narrow the selection, and the checks below
        // would say nothing about it.
        ASSERT_FALSE(io.sql1.isEmpty());
        TReplUpCond cond;
        cond.conds[2] = io;  // any slot: the placeholders take the slot's names
        fdel_row();
        cpReplUpAddByCond(cond, false);
        const QStringList listed = cfReplUpList();
        // Asks for a and b one by one and does not compare the whole list, since other copies in
        // the database may meet a condition too.
        EXPECT_EQ(listed.contains(a), c.a);
        EXPECT_EQ(listed.contains(b), c.b);
        // The typed text never reaches the statement.
        EXPECT_FALSE(io.sql1.contains(QLatin1Char('\'')));
    }
}

// A value that cannot be read gives a message code and no condition. A range with both ends empty
// is accepted, shows its text, but adds no SQL.
TEST(ReplUpCond, RefusalsAndEmptyRanges) {
    struct Case {
        const char* name;
        int item;
        QString from, to, code;
    };
    // 1x is not a whole number and February has no 31st, so both are refused by their format,
    // before a search is made.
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
            // A slot filled with nothing but an empty range still counts as no condition set,
            // although it has a text to show.
            EXPECT_TRUE(fCheckDefault(cond));
        }
    }
}

// Follows the list through scans, a number change and adding by condition. The steps build on each
// other, since every call works on the list the previous ones left.
TEST(ReplUpList, ScanDuplicatesIllAndAccessionChange) {
    TestRows rows;
    emptyReplUpAtEnd(rows);
    const QString own = rows.addCopy();
    CopyRow ill;
    ill.illFlg = 2;
    const QString borrowed = rows.addCopy(ill);
    EXPECT_EQ(cpReplUpAddScan(QString(), false), QStringLiteral("00021"));
    // The second argument says which kind of copy is wanted: false refuses a borrowed copy, true
    // refuses an own one. Both get 00020, the code that also answers an unknown number further
    // down.
    EXPECT_EQ(cpReplUpAddScan(borrowed, false), QStringLiteral("00020"));
    EXPECT_EQ(cpReplUpAddScan(own, true), QStringLiteral("00020"));
    EXPECT_EQ(cpReplUpAddScan(own, false), QString());
    EXPECT_EQ(cpReplUpAddScan(own, false), QStringLiteral("00055"));
    const QString other = rows.addCopy();
    EXPECT_EQ(cpReplUpAddScan(other, false), QString());
    // The latest entry comes first, so other stands before own.
    ASSERT_EQ(cfReplUpList(), (QStringList{other, own}));

    // The editor renumbers the older row: it follows, moves to the top and is marked.
    const QString renumbered = own + QStringLiteral("R");
    setCopy(own, QStringLiteral("accn = '%1'").arg(renumbered));
    rows.onCleanup([renumbered] { exec(QStringLiteral("delete from book_local where accn = '%1'").arg(renumbered)); });
    // The copy has been renumbered in book_local already; this call makes the list follow. The
    // order turns from other, own to the renumbered copy, other.
    cpReplUpAccnChanged(own, renumbered);
    const auto listed = cfReplUpRows();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].accn, renumbered);
    EXPECT_TRUE(listed[0].colored);
    EXPECT_FALSE(listed[1].colored);
    // The list now knows the copy by its new number, so that one counts as a duplicate. The old
    // number belongs to no copy any more and is refused as unknown.
    EXPECT_EQ(cpReplUpAddScan(renumbered, false), QStringLiteral("00055"));
    EXPECT_EQ(cpReplUpAddScan(own, false), QStringLiteral("00020"));

    // Adding by the same condition twice lists each copy once, three writers or not.
    TReplUpCond cond;
    // The same number at both ends makes a range of exactly one copy.
    cond.accnFrom = other;
    cond.accnTo = other;
    exec(QStringLiteral("insert into book_writer (book_id, seq, writer_name) select book_id, s, 'w' from book_local,"
                        " generate_series(1, 3) s where lib_id = '001' and accn = '%1'")
             .arg(other));
    // Gives back how many copies were added: 0 here, since other is listed already, and 1 after
    // the removal by the same condition. With a row for each of the three writers it would be 3.
    EXPECT_EQ(cpReplUpAddByCond(cond, false), 0);
    cpReplUpRemoveByCond(cond);
    EXPECT_EQ(cpReplUpAddByCond(cond, false), 1);
    EXPECT_EQ(cfReplUpList().count(other), 1);
}

namespace {

// Counts the listed copies that carry the value and have sync_flg 1, so a copy changed without
// being flagged is not counted. The value goes into the statement as it stands, and a quote in it
// has to be doubled by the caller: X'1 is asked for as X''1.
int withOldAccn(const QStringList& accns, const QString& v) {
    return scalar(QStringLiteral("select count(*) from book_local where lib_id = '001' and sync_flg = 1"
                                 " and old_accn = '%1' and accn in ('%2')")
                      .arg(v, accns.join(QStringLiteral("','"))))
        .toInt();
}

}  // namespace

// Item 17 writes the old accession number. The function given with the run is called after each
// batch with the copies done so far and the total, and its result decides whether the run goes on.
TEST(ReplUpRun, TwoHundredFiftyCopiesInBatchesAndCancel) {
    TestRows rows;
    const QStringList accns = addCopies(rows, 250);
    TReplUpChange ch;
    ch.item = 17;
    // The quote would break a statement that had the value pasted in.
    ch.value = QStringLiteral("X'1");
    std::vector<int> seen;
    // Gives back the number of batches: 250 copies make 100, 100 and 50, so 3, and the progress
    // reads 100, 200, 250.
    EXPECT_EQ(cpReplUpExecute(ch, accns,
                              [&](int done, int total) {
                                  EXPECT_EQ(total, 250);
                                  seen.push_back(done);
                                  return true;
                              }),
              3);
    EXPECT_EQ(seen, (std::vector<int>{100, 200, 250}));
    EXPECT_EQ(withOldAccn(accns, QStringLiteral("X''1")), 250);
    // A cancel after the first or the second batch keeps nothing of the run.
    for (int stopAt : {100, 200}) {
        SCOPED_TRACE(stopAt);
        ch.value = QStringLiteral("Y");
        // Goes on while done is below stopAt. For 200 that is true at 100 and false at 200, so two
        // finished batches have to be undone.
        EXPECT_EQ(cpReplUpExecute(ch, accns, [&](int done, int) { return done < stopAt; }), 0);
        EXPECT_EQ(withOldAccn(accns, QStringLiteral("Y")), 0);
        EXPECT_EQ(withOldAccn(accns, QStringLiteral("X''1")), 250);
        // A transaction left open would take in the statements that follow on the same connection.
        EXPECT_FALSE(pconMain->inTransaction());
    }
    // A cancel once the last batch ran comes too late: the run stands.
    ch.value = QStringLiteral("Z");
    const QStringList few = accns.mid(0, 50);
    // Fifty copies fit into one batch, so the first progress call is also the last and its false
    // stops nothing.
    EXPECT_EQ(cpReplUpExecute(ch, few, [](int, int) { return false; }), 1);
    EXPECT_EQ(withOldAccn(few, QStringLiteral("Z")), 50);
}

// The database refusing one copy of the third batch undoes the two batches before it, for every kind of run.
TEST(ReplUpRun, ARefusalPartWayLeavesEveryCopyAsItWas) {
    TestRows rows;
    const QStringList accns = addCopies(rows, 250);
    // Gives every copy known values that each kind of run would change, so one count at the end
    // can tell whether something was touched.
    for (const QString& a : accns) setCopy(a, QStringLiteral("valid_flg = 0, label_str = 'old', sync_flg = 0"));
    exec(QStringLiteral("create function replup_refuse() returns trigger language plpgsql as"
                        " $$ begin raise exception 'refused by the test'; end $$"));
    // Index 200 is the first copy of the third batch, so two full batches have gone through when
    // the refusal comes. The trigger covers updates and deletions because the last case deletes.
    exec(QStringLiteral("create trigger replup_refuse before update or delete on book_local for each row when"
                        " (old.accn = '%1') execute function replup_refuse()")
             .arg(accns[200]));
    // The trigger is dropped first because it depends on the function. While it stands, the copy
    // it guards can be neither changed nor deleted.
    rows.onCleanup([] {
        exec(QStringLiteral("drop trigger if exists replup_refuse on book_local"));
        exec(QStringLiteral("drop function if exists replup_refuse()"));
    });
    TReplUpChange note;
    note.item = 17;
    note.value = QStringLiteral("R");
    TReplUpChange mark;
    mark.item = 7;
    mark.dropK = true;
    mark.recomputeLabel = true;
    struct Case {
        const char* name;
        std::function<int()> run;
    };
    // The four runs go through different functions, and each has to keep its batches in one
    // transaction.
    const std::vector<Case> cases = {
        {"set statements per batch", [&] { return cpReplUpExecute(note, accns); }},
        {"marks copy by copy", [&] { return cpExecMarkEdit(mark, accns); }},
        {"labels recomputed", [&] { return cpReplUpRecompute(accns, false, true); }},
        {"invalid copies deleted", [&] { return cpReplUpDelete(accns); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int batches = 0;
        // The exception leaves before the assignment, so batches keeps its 0.
        EXPECT_THROW(batches = c.run(), db::DbError);
        EXPECT_EQ(batches, 0);
        EXPECT_FALSE(pconMain->inTransaction());
        // One count covers all four cases: a deleted copy would be missing from it, a changed one
        // would fail a condition. old_accn may be null, and a plain <> would then give null and
        // drop the row, so "is distinct from" is used.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local where lib_id = '001' and accn in ('%1')"
                                        " and valid_flg = 0 and label_str = 'old' and sync_flg = 0"
                                        " and old_accn is distinct from 'R'")
                             .arg(accns.join(QStringLiteral("','"))))
                      .toInt(),
                  250);
    }
}

// Run by the test below as a workstation of its own: the change goes on until the first batch is done, then
// the worker says so and waits to be killed.
TEST(ReplUpWorker, DISABLED_RunUntilKilled) {
    const QString dbName = qEnvironmentVariable("BOKLA_REPLUP_DB");
    // Without the variables set by the parent test there is nothing to do, so a run that includes
    // disabled tests passes by here.
    if (dbName.isEmpty()) GTEST_SKIP();
    db::Connection conn;
    conn.open(cfDbConnecString(QString(), dbName));
    db::Connection* old = pconMain;
    // The rules work through pconMain, so the worker's own connection is put in its place for the
    // run.
    pconMain = &conn;
    // Puts the pointer back on every way out. It is declared after conn and so destroyed before
    // it, which keeps pconMain from pointing at a closed connection object.
    struct Restore {
        db::Connection* c;
        ~Restore() { pconMain = c; }
    } restore{old};
    TReplUpChange ch;
    ch.item = 17;
    ch.value = QStringLiteral("K");
    cpReplUpExecute(ch, qEnvironmentVariable("BOKLA_REPLUP_ACCNS").split(QLatin1Char(',')), [](int done, int) {
        std::printf("DONE %d\n", done);
        // Output to a pipe is buffered, and without the flush the parent would wait for a line
        // that has not left this process.
        std::fflush(stdout);
        char line[16];
        // Waits for a line the parent does not send, so the transaction stays open after the first
        // hundred. If the parent goes away the read fails, and the false cancels the run.
        if (!std::fgets(line, sizeof line, stdin)) return false;
        return true;
    });
}

// Starts this same program as a second process with its own connection, waits until it reports the
// first batch, and kills it in the middle of the transaction. A thread or a thrown error could not
// show what the server does with a client that is gone.
TEST(ReplUpRun, AWorkstationKilledAfterTheFirstHundredChangesNothing) {
    TestRows rows;
    const QStringList accns = addCopies(rows, 250);
    QProcess worker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BOKLA_REPLUP_DB"), dbName());
    env.insert(QStringLiteral("BOKLA_REPLUP_ACCNS"), accns.join(QLatin1Char(',')));
    worker.setProcessEnvironment(env);
    // The worker test is disabled so that a normal run leaves it out; it takes both the filter and
    // the second option to start it.
    worker.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=ReplUpWorker.DISABLED_RunUntilKilled"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    QByteArray out;
    // The output arrives in pieces and holds the test framework's own lines as well, so it is
    // collected until the marker appears. The line end in the marker makes sure the number is
    // complete.
    while (!out.contains("DONE 100\n")) {
        ASSERT_TRUE(worker.waitForReadyRead(180000)) << out.constData() << worker.readAllStandardError().constData();
        out += worker.readAllStandardOutput();
    }
    worker.kill();
    ASSERT_TRUE(worker.waitForFinished(60000));
    EXPECT_EQ(withOldAccn(accns, QStringLiteral("K")), 0);
    // Nothing of the lost run holds the copies: this workstation changes them at once.
    TReplUpChange ch;
    ch.item = 17;
    ch.value = QStringLiteral("K");
    EXPECT_EQ(cpReplUpExecute(ch, accns), 3);
    EXPECT_EQ(withOldAccn(accns, QStringLiteral("K")), 250);
}

// Checks a change before it is run. An empty result lets it pass; a refusal is either a message
// code or, for a future date, the text itself.
TEST(ReplUpRun, FutureDateRuleAndChecks) {
    // Taken from the clock, so that "today" and "tomorrow" are right on whatever day the test
    // runs.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy/MM/dd"));
    const QString future = QStringLiteral("未来の日付が入力されています。");
    struct Case {
        const char* name;
        int restrict;
        int item;
        QString value, date, result;
    };
    // The same date of tomorrow is refused with the setting at 0 and passes at 1. It also passes
    // with status 0, where the date is not looked at. The bad dates have a 13th month and a 30th
    // of February.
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
        // Sets the library's value for the scope of one case, so that the next one starts from its
        // own.
        LibrarySpare spare("smallint_7", c.restrict);
        TReplUpChange ch;
        ch.item = c.item;
        ch.value = c.value;
        ch.date = c.date;
        EXPECT_EQ(fChkReplUpExec(ch), c.result);
    }
}

// The class mark keeps at most 50 characters, whichever side the new text is put on, and the
// title's class mark gets the same result as the copy's.
TEST(ReplUpRun, ClassMarkInsertModesKeepFifty) {
    const QString old49(49, QLatin1Char('X'));
    struct Case {
        const char* name;
        int mode;
        QString expected;
    };
    // With 49 characters stored, adding AB makes 51 and the last one falls away. At the end that
    // is the B, so A remains. At the front it is the last X, so AB is followed by 48 of them.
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
                                        " where l.lib_id = '001' and l.accn = '%1'")
                             .arg(a))
                      .toString(),
                  c.expected);
    }
}

// Deletes a mixed list and follows what hangs on the copies. Title T has another copy and lives
// on, title U loses its only one and goes together with its hold.
TEST(ReplUpRun, DeletionKeepsValidCopiesAndRedealsHolds) {
    TestRows rows;
    const QString user = rows.addUser();
    // Title T: one invalid copy set aside for a hold, one valid copy on the shelf.
    CopyRow inv;
    inv.valid = 0;
    const QString t1 = rows.addCopy(inv);
    const int bookT = scalar(QStringLiteral("select book_id from book_local where accn = '%1'").arg(t1)).toInt();
    CopyRow val;
    // Puts the valid copy under the same title, which is what keeps the title from being deleted.
    val.bookId = bookT;
    const QString t2 = rows.addCopy(val);
    ReserveRow hold;
    hold.bookId = bookT;
    hold.userId = user;
    // The hold points at the copy about to be deleted, so the deletion has to let go of it.
    hold.putAccn = t1;
    const int holdT = rows.addReserve(hold);
    // Title U: its only copy, invalid, with a hold: both go with the title.
    const QString u1 = rows.addCopy(inv);
    const int bookU = scalar(QStringLiteral("select book_id from book_local where accn = '%1'").arg(u1)).toInt();
    ReserveRow holdU;
    holdU.bookId = bookU;
    holdU.userId = user;
    rows.addReserve(holdU);

    // Book-list entries of the deleted copy go, those of the valid one stay.
    exec(QStringLiteral(
             "insert into book_list (lib_id, book_item1_id, book_item2_id, book_item3_id, id, accn, valid_flg)"
             " values ('001', 9902, 1, 1, 1, '%1', 0), ('001', 9902, 1, 1, 2, '%2', 1)")
             .arg(t1, t2));
    rows.onCleanup([] { exec(QStringLiteral("delete from book_list where book_item1_id = 9902")); });

    EXPECT_TRUE(fCheckAllInvalid({t1, u1}));
    // One valid copy among them is enough for a false.
    EXPECT_FALSE(fCheckAllInvalid({t1, t2}));
    // Two, not three: the valid t2 is passed over although it is on the list. The function does
    // not rely on fCheckAllInvalid having been asked first.
    EXPECT_EQ(cpReplUpDelete({t1, t2, u1}), 2);
    EXPECT_EQ(
        scalar(QStringLiteral("select string_agg(accn, ',') from book_list where book_item1_id = 9902")).toString(),
        t2);

    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local where accn in ('%1', '%2')").arg(t1, u1)).toInt(),
              0);
    EXPECT_EQ(copyText(t2, "accn"), t2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book where book_id = %1").arg(bookT)).toInt(), 1);
    // The hold itself stays with the title. Whether it was given another copy or is waiting again
    // is left open, so a null is turned into empty text and just the deleted number is ruled out.
    EXPECT_TRUE(
        scalar(QStringLiteral("select coalesce(put_accn, '') from reserve where lib_id = '001' and id = %1").arg(holdT))
            .toString() != t1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book where book_id = %1").arg(bookU)).toInt(), 0);
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from reserve where lib_id = '001' and book_id = %1").arg(bookU)).toInt(),
        0);
}

namespace {

// m_lib_class and m_library of library 001 for one scope: class-mark digits and author-mark length.
struct ReplUpMarkLengths {
    // The old values are read by the member initialisers, which run before the constructor's body
    // writes the new ones. Moving this read into the body after set() would save the test's own
    // values.
    QVariant oldNdc = scalar(QStringLiteral("select len from m_lib_class where lib_id = '001' and id = 1"));
    QVariant oldAuth = scalar(QStringLiteral("select auth_len from m_library where id = '001'"));
    ReplUpMarkLengths(const QVariant& ndc, const QVariant& auth) { set(ndc, auth); }
    ~ReplUpMarkLengths() { set(oldNdc, oldAuth); }
    static QString lit(const QVariant& v) { return v.isNull() ? QStringLiteral("null") : v.toString(); }
    // An invalid variant for the digits means no row at all, which is a case of its own in
    // OptionsRewriteEachCopy. The row is therefore deleted and inserted anew, not updated.
    void set(const QVariant& ndc, const QVariant& auth) {
        exec(QStringLiteral("delete from m_lib_class where lib_id = '001' and id = 1"));
        if (ndc.isValid())
            exec(QStringLiteral("insert into m_lib_class (lib_id, id, len) values ('001', 1, %1)").arg(lit(ndc)));
        exec(QStringLiteral("update m_library set auth_len = %1 where id = '001'").arg(lit(auth)));
        // Called with true after the change, so that the code under test goes by the new length
        // and not by the row read earlier.
        cfGetM_Library(true);
    }
};

// Reads the class mark of the title a copy belongs to, as opposed to the copy's own.
QString replUpBookClassMark(const QString& accn) {
    return scalar(QStringLiteral("select b.class_mark from book b join book_local l on l.book_id = b.book_id"
                                 " where l.lib_id = '001' and l.accn = '%1'")
                      .arg(accn))
        .toString();
}

}  // namespace

// The options rewrite the stored mark of each copy and take no notice of a typed value. Every case
// sets the lengths of the library first, then looks at the copy's two marks and at the title's.
TEST(ReplUpMarks, OptionsRewriteEachCopy) {
    struct Case {
        const char* name;
        int item;
        bool dropK, ndcCut, authCut;
        QVariant ndcLen, authLen;  // invalid: no m_lib_class row
        QString classMark, authMark, classAfter, authAfter;
    };
    // With K dropped and a cut to 2 digits, K9134 becomes 9134 and then 91; cutting first would
    // give K9 and then 9. A digit length of 0, or none set, keeps the whole class mark, while an
    // author length of 0 still keeps one character.
    const std::vector<Case> cases = {
        {"K dropped in lower case", 7, true, false, false, 0, 1, QStringLiteral("k913"), QStringLiteral("ア"),
         QStringLiteral("913"), QStringLiteral("ア")},
        {"no K left unchanged", 7, true, false, false, 0, 1, QStringLiteral("913"), {}, QStringLiteral("913"), {}},
        {"K dropped, then cut to the set digits",
         7,
         true,
         true,
         false,
         2,
         1,
         QStringLiteral("K9134"),
         {},
         QStringLiteral("91"),
         {}},
        {"digit cut of 0 keeps the mark",
         7,
         false,
         true,
         false,
         0,
         1,
         QStringLiteral("9134"),
         {},
         QStringLiteral("9134"),
         {}},
        {"no class row keeps the mark",
         7,
         false,
         true,
         false,
         QVariant(),
         1,
         QStringLiteral("9134"),
         {},
         QStringLiteral("9134"),
         {}},
        {"author length 0 keeps one character", 8, false, false, true, 0, 0, QStringLiteral("913"),
         QStringLiteral("アイウ"), QStringLiteral("913"), QStringLiteral("ア")},
        {"author length 2", 8, false, false, true, 0, 2, QStringLiteral("913"), QStringLiteral("アイウ"),
         QStringLiteral("913"), QStringLiteral("アイ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplUpMarkLengths lengths(c.ndcLen, c.authLen);
        TestRows rows;
        const QString a = rows.addCopy();
        setCopy(a, QStringLiteral("class_mark = '%1', auth_mark = %2, sync_flg = 0")
                       .arg(c.classMark, c.authMark.isEmpty() ? QStringLiteral("null") : cfAddQuote(c.authMark)));
        // A value no rewrite can produce, so it shows whether the title was touched.
        setBook(a, QStringLiteral("class_mark = 'BOOK'"));
        TReplUpChange ch;
        ch.item = c.item;
        // If this text turned up in a mark, the option would have been ignored.
        ch.value = QStringLiteral("typed, not used");
        ch.dropK = c.dropK;
        ch.ndcCut = c.ndcCut;
        ch.authCut = c.authCut;
        // Tells that the change is a rewrite of marks, which cpExecMarkEdit carries out copy by
        // copy, and not one value for all.
        ASSERT_TRUE(fReplUpMarkEdit(ch));
        EXPECT_EQ(cpExecMarkEdit(ch, {a}), 1);
        EXPECT_EQ(copyText(a, "class_mark"), c.classAfter);
        EXPECT_EQ(copyText(a, "auth_mark"), c.authAfter);
        // The title's class mark follows only a class-mark rewrite.
        EXPECT_EQ(replUpBookClassMark(a), c.item == 7 ? c.classAfter : QStringLiteral("BOOK"));
        EXPECT_EQ(copyText(a, "sync_flg"), QStringLiteral("1"));
    }
}

TEST(ReplUpMarks, RemadeAuthorMarkLaterCopyDecidesTitleAndRecompute) {
    ReplUpMarkLengths lengths(0, 1);
    TestRows rows;
    const QString a = rows.addCopy();
    CopyRow same;
    // b gets the title of a, so the two copies compete for the class mark of one title.
    same.bookId = scalar(QStringLiteral("select book_id from book_local where accn = '%1'").arg(a)).toInt();
    const QString b = rows.addCopy(same);
    setBook(a, QStringLiteral("writerlist_yomi = 'ナツメ ソウセキ'"));
    setCopy(a, QStringLiteral("class_mark = 'K913', auth_mark = 'ZZ', vol_mark = '1', rece_date = date '2026-04-01'"));
    setCopy(b, QStringLiteral("class_mark = 'K914', auth_mark = 'ZZ', vol_mark = null, rece_date = null"));

    // The two copies of one title differ: the title keeps the result of the one later in the list.
    TReplUpChange ndc;
    ndc.item = 7;
    ndc.dropK = true;
    ndc.recomputeAskmarc = true;
    // K913 and K914 become 913 and 914. b is listed last, so the title ends with 914, while each
    // call number is made from its own copy's mark.
    EXPECT_EQ(cpExecMarkEdit(ndc, {a, b}), 1);
    EXPECT_EQ(replUpBookClassMark(a), QStringLiteral("914"));
    EXPECT_EQ(copyText(a, "askmarc_str"), cfMakeAskMarc(QStringLiteral("913"), QStringLiteral("ZZ"),
                                                        QStringLiteral("1"), QStringLiteral("2026/04/01")));
    // Guards against a comparison in which both sides are empty.
    EXPECT_FALSE(copyText(a, "askmarc_str").isEmpty());
    EXPECT_EQ(copyText(b, "askmarc_str"),
              cfMakeAskMarc(QStringLiteral("914"), QStringLiteral("ZZ"), QString(), QString()));

    TReplUpChange auth;
    auth.item = 8;
    auth.authRemake = true;
    auth.recomputeLabel = true;
    // Kept from the first run, to see that the second one, which was asked for the label alone,
    // leaves the call number as it is.
    const QString askBefore = copyText(a, "askmarc_str");
    EXPECT_EQ(cpExecMarkEdit(auth, {a}), 1);
    // The expected mark is made from the reading of the title's authors, so the old ZZ plays no
    // part in it. b has the same title but is not in the list and keeps ZZ.
    const QString remade = cfConvAuthMarc2(QStringLiteral("ナツメ ソウセキ"), true);
    ASSERT_FALSE(remade.isEmpty());
    EXPECT_EQ(copyText(a, "auth_mark"), remade);
    EXPECT_EQ(copyText(b, "auth_mark"), QStringLiteral("ZZ"));
    EXPECT_EQ(copyText(a, "label_str"),
              cfMakeLabelMarc(QStringLiteral("913"), remade, QStringLiteral("1"), QStringLiteral("2026/04/01")));
    // Only what was agreed is recomputed.
    EXPECT_EQ(copyText(a, "askmarc_str"), askBefore);
}

// Over a batch's edge, with marks a statement's text would have to quote: every copy keeps its own
// rewritten mark and the title the last listed copy's. A copy listed again is rewritten again.
TEST(ReplUpMarks, ManyCopiesOfOneTitleOverBatches) {
    ReplUpMarkLengths lengths(0, 1);
    TestRows rows;
    const QString first = rows.addCopy();
    CopyRow same;
    same.bookId = scalar(QStringLiteral("select book_id from book_local where accn = '%1'").arg(first)).toInt();
    QStringList accns = {first};
    while (accns.size() < 150) accns << rows.addCopy(same);
    // Gives copy i a mark of its own with a backslash, double quotes, a single quote, or braces
    // and a comma, characters that have a meaning inside quoted text or array values. The number
    // at the end keeps them apart: 2 gives 九'一2.
    auto mark = [](int i) {
        static const QString odd[] = {QStringLiteral("9\\"), QStringLiteral("9\"\""), QStringLiteral("九'一"),
                                      QStringLiteral("{9,1}")};
        return odd[i % 4] + QString::number(i);
    };
    for (int i = 0; i < accns.size(); ++i)
        setCopy(accns[i], QStringLiteral("class_mark = %1").arg(cfAddQuote((i == 0 ? "KK" : "K") + mark(i))));
    TReplUpChange ch;
    ch.item = 7;
    ch.dropK = true;
    ch.recomputeLabel = true;
    // 151 entries make two batches, and first is in both of them. Its mark starts with two Ks: the
    // first pass takes one away, the second pass the other. It ends at mark(0) just when the
    // second pass reads what the first one stored.
    EXPECT_EQ(cpExecMarkEdit(ch, accns + QStringList{first}), 2);
    for (int i = 0; i < accns.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copyText(accns[i], "class_mark"), mark(i));
        EXPECT_EQ(copyText(accns[i], "label_str"),
                  cfMakeLabelMarc(mark(i), copyText(accns[i], "auth_mark"), copyText(accns[i], "vol_mark"), QString()));
    }
    // first is also the last entry of the list, so its final mark is the one the title keeps.
    EXPECT_EQ(replUpBookClassMark(first), mark(0));
}

// The first half recalculates one mark at a time from the stored values, the second switches the
// validity of a copy and checks that its book-list entry goes along.
TEST(ReplUpMarks, RecalculationButtonsAndValidityInBookLists) {
    TestRows rows;
    const QString a = rows.addCopy();
    setCopy(a, QStringLiteral("class_mark = '913', auth_mark = 'ナ', vol_mark = '2', rece_date = date '2026-05-01',"
                              " askmarc_str = 'old', label_str = 'old', sync_flg = 0"));
    // The call-number button: the label stays, the copy goes to the online catalogue again.
    EXPECT_EQ(cpReplUpRecompute({a}, true, false), 1);
    const QString ask =
        cfMakeAskMarc(QStringLiteral("913"), QStringLiteral("ナ"), QStringLiteral("2"), QStringLiteral("2026/05/01"));
    ASSERT_FALSE(ask.isEmpty());
    EXPECT_EQ(copyText(a, "askmarc_str"), ask);
    EXPECT_EQ(copyText(a, "label_str"), QStringLiteral("old"));
    EXPECT_EQ(copyText(a, "sync_flg"), QStringLiteral("1"));
    // The second argument stands for the call number, the third for the label. This call asks for
    // the label alone.
    EXPECT_EQ(cpReplUpRecompute({a}, false, true), 1);
    EXPECT_EQ(copyText(a, "label_str"), cfMakeLabelMarc(QStringLiteral("913"), QStringLiteral("ナ"),
                                                        QStringLiteral("2"), QStringLiteral("2026/05/01")));

    // Invalid and valid again: the copy's book-list entries follow.
    exec(QStringLiteral(
             "insert into book_list (lib_id, book_item1_id, book_item2_id, book_item3_id, id, accn, valid_flg)"
             " values ('001', 9901, 1, 1, 1, '%1', 1)")
             .arg(a));
    rows.onCleanup([] { exec(QStringLiteral("delete from book_list where book_item1_id = 9901")); });
    // Off first and then on again, so that both directions are a real change of the entry, which
    // starts with 1.
    for (const char* v : {"0", "1"}) {
        SCOPED_TRACE(v);
        TReplUpChange ch;
        ch.item = 4;
        ch.value = QLatin1String(v);
        EXPECT_EQ(cpReplUpExecute(ch, {a}), 1);
        EXPECT_EQ(copyText(a, "valid_flg"), QLatin1String(v));
        EXPECT_EQ(scalar(QStringLiteral("select valid_flg from book_list where book_item1_id = 9901")).toString(),
                  QLatin1String(v));
    }
}

// Two rules the screen depends on when a row is double-clicked: which copies may be opened in the
// editor, and how a change of number made there is reported back through the two globals.
TEST(ReplUpList, EditorOpensOnlyOwnCopiesAndRecordsCarryOvers) {
    TestRows rows;
    struct Case {
        const char* name;
        QVariant ill;
        bool opens;
    };
    // A copy opens when it has no inter-library state or state 0. Each of the states 1 to 3 keeps
    // it closed.
    const std::vector<Case> cases = {
        {"no inter-library state", QVariant(), true}, {"state 0", 0, true},
        {"lent to another library", 1, false},        {"borrowed", 2, false},
        {"returned to its library", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyRow r;
        r.illFlg = c.ill;
        EXPECT_EQ(cfReplUpEditable(rows.addCopy(r)), c.opens);
    }
    EXPECT_FALSE(cfReplUpEditable(QStringLiteral("no-such-copy")));

    // A carry-over is recorded only while the switch is on.
    const QString a = rows.addCopy(), b = rows.addCopy();
    const int keta = cfGetM_Library(true).str(QStringLiteral("accnsize")).toInt();
    // Looks for an unused number of the same width, up to 1000 tries from an offset of 500000, and
    // books its removal, since the copy will end up under it.
    auto fresh = [&](const QString& from) {
        QString n = from;
        for (int i = 0; i < 1000; ++i) {
            n = QString::number(from.toLongLong() + 500000 + i).rightJustified(from.size(), QLatin1Char('0'));
            if (scalar(QStringLiteral("select count(*) from book_local where accn = '%1'").arg(n)).toInt() == 0) break;
        }
        rows.onCleanup([n] { exec(QStringLiteral("delete from book_local where accn = '%1'").arg(n)); });
        return n;
    };
    paryAccnChangeList.clear();
    pintAccnChangeRecord = 0;
    // The change of number itself succeeds with the switch off as well; it is just not recorded.
    ASSERT_TRUE(cpAccnCng(a, fresh(a), keta).code.isEmpty());
    EXPECT_TRUE(paryAccnChangeList.isEmpty());
    pintAccnChangeRecord = 1;
    const QString nb = fresh(b);
    ASSERT_TRUE(cpAccnCng(b, nb, keta).code.isEmpty());
    // Switched off before the checks, so that a failing ASSERT does not leave it on for the tests
    // that follow.
    pintAccnChangeRecord = 0;
    ASSERT_EQ(paryAccnChangeList.size(), 1);
    EXPECT_EQ(paryAccnChangeList[0].oldaccn, b);
    EXPECT_EQ(paryAccnChangeList[0].newaccn, nb);
    // The record is global, so it is left empty for the next user.
    paryAccnChangeList.clear();
}

// More copies than one statement rewrites, of two titles, listed from the last copy to the first and one
// mark null: every copy gets its own mark (K dropped, cut to three digits, a null one empty) and label,
// each title the mark of its copy listed last, and the batches are counted as a hundred copies each.
TEST(ReplUpMarks, ClassMarksOverManyStatements) {
    ReplUpMarkLengths lengths(3, 1);
    TestRows rows;
    const int odd = rows.addBook(QStringLiteral("奇数の本")), even = rows.addBook(QStringLiteral("偶数の本"));
    // The copies are inserted by one statement and not through rows, so they are removed by the
    // prefix of their numbers.
    rows.onCleanup([] { exec(QStringLiteral("delete from book_local where lib_id = '001' and accn like 'MK%'")); });
    // Odd numbers go to the first title and even ones to the second, and copy 7 gets no class
    // mark. The remainder sign is written doubled and made single after the arguments are in
    // place, which keeps it apart from the placeholders.
    exec(QStringLiteral("insert into book_local (lib_id, accn, book_id, valid_flg, class_mark, label_str, sync_flg)"
                        " select '001', 'MK' || lpad(g::text, 5, '0'), case when g %% 2 = 1 then %1 else %2 end, 1,"
                        " case when g = 7 then null else 'K' || g end, 'old', 0 from generate_series(1, 2050) g")
             .arg(odd)
             .arg(even)
             .replace(QStringLiteral("%%"), QStringLiteral("%")));
    QStringList accns;
    // Listed downwards, so MK00001 is the last copy of the odd title and MK00002 the last of the
    // even one.
    for (int g = 2050; g >= 1; --g) accns << QStringLiteral("MK%1").arg(g, 5, 10, QLatin1Char('0'));
    TReplUpChange ch;
    ch.item = 7;
    ch.dropK = true;
    ch.ndcCut = true;
    ch.recomputeLabel = true;
    // 2050 copies at a hundred each make 20 full batches and one of 50.
    EXPECT_EQ(cpExecMarkEdit(ch, accns), 21);
    QueryPtr q = cfMkQuery();
    // The copies are read back in one query, ordered by number, so the counter g is also the
    // number in the accession number.
    q->openSql(QStringLiteral("select accn, class_mark, label_str, sync_flg from book_local where lib_id = '001'"
                              " and accn like 'MK%' order by accn"));
    int g = 0, wrong = 0;
    for (; !q->eof(); q->next()) {
        ++g;
        // K2050 loses its K and is cut to 205, K12 becomes 12, and copy 7 is expected to hold an
        // empty text.
        const QString want = g == 7 ? QString() : QString::number(g).left(3);
        // The null check stands apart from the comparison, because a null read as text could pass
        // for the empty mark wanted for copy 7.
        const bool right =
            !q->isNull(QStringLiteral("class_mark")) && q->str(QStringLiteral("class_mark")) == want &&
            q->str(QStringLiteral("label_str")) == cfMakeLabelMarc(want, QString(), QString(), QString()) &&
            q->i32(QStringLiteral("sync_flg")) == 1;
        // Counts every wrong copy but reports the first five, so that a general failure does not
        // print two thousand lines.
        if (!right && ++wrong <= 5)
            ADD_FAILURE() << q->str(QStringLiteral("accn")).toStdString() << ": "
                          << q->str(QStringLiteral("class_mark")).toStdString();
    }
    EXPECT_EQ(g, 2050);
    EXPECT_EQ(wrong, 0);
    // Each title has the mark of its copy listed last: 1 from K1 and 2 from K2.
    EXPECT_EQ(replUpBookClassMark(QStringLiteral("MK00001")), QStringLiteral("1"));
    EXPECT_EQ(replUpBookClassMark(QStringLiteral("MK00002")), QStringLiteral("2"));
}
