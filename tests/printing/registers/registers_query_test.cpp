// The register query on the real database: which copies each kind lists under which
// conditions, in which order, and what the records read.
#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include <optional>

#include "foundation/Queries.h"
#include "foundation/db/Connection.h"
#include "printing/registers/PrGenbo.h"
#include "tests/printing/registers/RegistersTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Fixture for the register query. Copies are made under readable tags, and the two maps translate
// between tag and accession number, so the expected lists can be written in tags. Copies made
// through copy() are numbered in call order, which lets a test set accession order against the
// order it checks.
class RegisterQuery : public ::testing::Test {
protected:
    TestRows rows;
    // Built from rows, so it has to be declared after it: members are constructed in declaration
    // order and destroyed in reverse.
    OwnLibrary lib{rows};
    QMap<QString, QString> accnOf;  // tag -> accession number
    QMap<QString, QString> tagOf;

    // A copy under a tag; accession numbers ascend in the order of the calls.
    QString copy(const QString& tag, const QString& set = QString(), CopyRow c = {}) {
        // The number comes from the size of the tag map: the first copy is R00001, the second
        // R00002. A tag must therefore be unique within a test, since reusing one overwrites its
        // entry without growing the map, and the next copy would get a number already taken.
        c.accn = QStringLiteral("R%1").arg(accnOf.size() + 1, 5, 10, QLatin1Char('0'));
        const QString accn = rows.addCopy(c);
        // The set text is a list of SQL column assignments, applied once the copy exists, for
        // columns the test does not give through CopyRow.
        if (!set.isEmpty()) setCopy(accn, set);
        accnOf[tag] = accn;
        tagOf[accn] = tag;
        return accn;
    }
    // Runs the query and returns the tags in the order of the records. The count query runs on the
    // same condition, so each case that uses this helper also checks that the two agree.
    QStringList listed(const TLedgerCond& c) {
        TLedgerData d;
        fGetLedgerData(c, d);
        QStringList tags;
        // The extended text fills d.tamsel, where the accession number is field 2; the other kinds
        // fill d.rows. A number without a tag is listed as itself, so a stray copy is recognisable
        // in the failure message.
        if (c.kind == TLedgerKind::Tamsel)
            for (const TTamselRec& r : d.tamsel) tags << tagOf.value(r.fields[2], r.fields[2]);
        else
            for (const TLedgerRec& r : d.rows) tags << tagOf.value(r.strAccn, r.strAccn);
        // EXPECT rather than ASSERT: the fatal form returns without a value, which does not
        // compile in a function returning a list.
        EXPECT_EQ(fGetLedgerCount(c), tags.size()) << "the count query and the rows differ";
        return tags;
    }
};

// One stock of copies, each differing from "plain" in the property its tag names, is queried under
// many conditions. A case gives the full expected list, so a copy wrongly let in fails it just
// like one left out.
TEST_F(RegisterQuery, EachKindListsItsCopiesUnderItsConditions) {
    lib.master("m_loss", QStringLiteral("01"), QStringLiteral("破損"));
    lib.master("m_possess", QStringLiteral("01"), QStringLiteral("図書室"));
    lib.master("m_recept", QStringLiteral("R1"), QStringLiteral("書店"));
    lib.master("m_present", QStringLiteral("P1"), QStringLiteral("ＰＴＡ"));
    copy("plain", QStringLiteral("recept_id = 'R1', ren_id = '0'"));
    copy("borrowed in", {}, CopyRow{.illFlg = 2});
    copy("borrowed out", {}, CopyRow{.illFlg = 1});
    copy("invalid", {}, CopyRow{.valid = 0});
    copy("missing", QStringLiteral("unknown_date = date '2026-06-01'"), CopyRow{.unknown = 1});
    // Carries both marks to show which one wins: it belongs to the lost register and not to the
    // missing one. Including the missing copies alone does not bring it into register C either,
    // while register B with both includes lists it.
    copy("lost and missing", {}, CopyRow{.lost = 1, .unknown = 1});
    copy("lost", {}, CopyRow{.lost = 1});
    copy("withdrawn", QStringLiteral("loss_date = date '2026-07-01'"), CopyRow{.lossId = QStringLiteral("01")});
    copy("withdrawn missing", QStringLiteral("loss_date = date '2026-07-02'"),
         CopyRow{.unknown = 1, .lossId = QStringLiteral("01")});
    copy("no place", {}, CopyRow{.possess = QString()});
    copy("not for loan", QStringLiteral("class_mark = '9_3', present_id = 'P1'"),
         CopyRow{.renId = QStringLiteral("1")});
    // Serves three cases at once: the blank restriction, the price from 2000 and the receive day
    // 2026-05-10. Another copy given one of these values would have to be added to that case's
    // list.
    copy("null ren", QStringLiteral("ren_id = null, price = 3000, rece_date = date '2026-05-10'"));
    // Half a second before midnight: an upper limit of 23:59:59 would lose this copy. The next
    // one, stamped exactly at midnight, must stay outside the same day, so the pair pins the limit
    // from both sides.
    copy("stamped late", QStringLiteral("updtime = timestamp '2026-05-10 23:59:59.5', input_date = date '2026-05-10'"));
    copy("next day", QStringLiteral("updtime = timestamp '2026-05-11 00:00:00', input_date = date '2026-05-11'"));

    // What a library register lists with no include flag set, and the normal extended text as
    // well. The cases with includes append to it, so a new copy that is neither missing, lost,
    // withdrawn, borrowed in nor invalid belongs here too.
    const QStringList lib3{"plain", "borrowed out", "no place", "not for loan", "null ren", "stamped late", "next day"};
    struct Case {
        const char* name;
        // May be empty, as in the first case, which then runs on the default condition. The loop
        // tests it before the call, because calling an empty std::function throws.
        std::function<void(TLedgerCond&)> set;
        QStringList expected;
    };
    // Cases that do not set a kind run on the default one, so their lists are drawn from the
    // copies in lib3. The date cases set both ends to the same day, which must select that whole
    // day.
    const Case cases[] = {
        {"register A without includes: neither missing, lost, withdrawn, borrowed in nor invalid", {}, lib3},
        {"register B with both includes",
         [](TLedgerCond& c) { c.kind = TLedgerKind::LibB, c.unknownFlg = c.lostId = true; },
         lib3 + QStringList{"missing", "lost and missing", "lost"}},
        {"register C with the missing ones only",
         [](TLedgerCond& c) { c.kind = TLedgerKind::LibC, c.unknownFlg = true; }, lib3 + QStringList{"missing"}},
        {"missing register: a lost copy is not missing",
         [](TLedgerCond& c) { c.kind = TLedgerKind::UnKnown; },
         {"missing"}},
        {"lost register lists the lost one also marked missing",
         [](TLedgerCond& c) { c.kind = TLedgerKind::Loss; },
         {"lost and missing", "lost"}},
        {"withdrawal register",
         [](TLedgerCond& c) { c.kind = TLedgerKind::Except; },
         {"withdrawn", "withdrawn missing"}},
        {"goods statement lists the same copies",
         [](TLedgerCond& c) { c.kind = TLedgerKind::ExceptN; },
         {"withdrawn", "withdrawn missing"}},
        {"extended text, normal", [](TLedgerCond& c) { c.kind = TLedgerKind::Tamsel; }, lib3},
        {"extended text, lost only",
         [](TLedgerCond& c) { c.kind = TLedgerKind::Tamsel, c.tamsel = TTamselSelect::Lost; },
         {"lost and missing", "lost"}},
        {"extended text, withdrawn only",
         [](TLedgerCond& c) { c.kind = TLedgerKind::Tamsel, c.tamsel = TTamselSelect::Except; },
         {"withdrawn", "withdrawn missing"}},
        {"one update day includes a stamp of 23:59:59.5",
         [](TLedgerCond& c) { c.updFrom = c.updTo = QDate(2026, 5, 10); },
         {"stamped late"}},
        {"registration day", [](TLedgerCond& c) { c.instFrom = c.instTo = QDate(2026, 5, 11); }, {"next day"}},
        {"receive day compares dates",
         [](TLedgerCond& c) { c.receFrom = c.receTo = QDate(2026, 5, 10); },
         {"null ren"}},
        {"withdrawal dates",
         [](TLedgerCond& c) { c.kind = TLedgerKind::Except, c.lossTo = QDate(2026, 7, 1); },
         {"withdrawn"}},
        {"blank place", [](TLedgerCond& c) { c.possessId = QStringLiteral("NULL"); }, {"no place"}},
        {"restricted: blank", [](TLedgerCond& c) { c.renId = 1; }, {"null ren"}},
        {"restricted: not for loan", [](TLedgerCond& c) { c.renId = 3; }, {"not for loan"}},
        {"class-mark head with a typed underscore matches it literally",
         [](TLedgerCond& c) { c.classMark = QStringLiteral("9_"); },
         {"not for loan"}},
        {"class-mark head with a typed percent finds nothing",
         [](TLedgerCond& c) { c.classMark = QStringLiteral("%"); },
         {}},
        {"price range, digits only", [](TLedgerCond& c) { c.priceFrom = QStringLiteral("2000"); }, {"null ren"}},
        {"a quote in the accession range is a character",
         [](TLedgerCond& c) { c.accnFrom = QStringLiteral("R' or ''='"); }, lib3},
        {"source",
         [](TLedgerCond& c) { c.receptColumn = QStringLiteral("recept_id"), c.receptId = QStringLiteral("R1"); },
         {"plain"}},
        {"donor",
         [](TLedgerCond& c) { c.receptColumn = QStringLiteral("present_id"), c.receptId = QStringLiteral("P1"); },
         {"not for loan"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh condition for each case, so nothing set by one carries over into the next.
        TLedgerCond cond;
        if (c.set) c.set(cond);
        // Both lists are sorted because this test is about which copies are listed; their sequence
        // is checked in OrdersOfTheKinds.
        QStringList got = listed(cond), want = c.expected;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want);
    }
}

// Four copies whose accession order, source, receive day and readings disagree, so that each sort
// key leaves its own trace in the expected list.
TEST_F(RegisterQuery, OrdersOfTheKinds) {
    // The names run against the ids: by code point 乙 comes before 甲. Register A is expected to put
    // source 1 first, so it follows the id and not the name.
    lib.master("m_recept", QStringLiteral("1"), QStringLiteral("甲書店"));
    lib.master("m_recept", QStringLiteral("2"), QStringLiteral("乙書店"));
    const int b1 = rows.addBook(QStringLiteral("い"));
    const int b2 = rows.addBook(QStringLiteral("ろ"));
    // The readings run against the titles: い stands before ろ, but b2 reads ｱ and b1 reads ｲ. For
    // the writers, ﾆ of b2 comes before ﾊ of b1. Sorting by either reading therefore puts the one
    // copy of b2 first.
    exec(QStringLiteral("update book set title1_yomi = 'ｲ', writerlist_yomi = 'ﾊ' where book_id = %1").arg(b1));
    exec(QStringLiteral("update book set title1_yomi = 'ｱ', writerlist_yomi = 'ﾆ' where book_id = %1").arg(b2));
    // Numbered R00001 to R00004 in this order. Register A turns that into R00003, R00004, R00002,
    // R00001: source 1 with its first day, then its second day, then source 2.
    copy("src2 day1", QStringLiteral("recept_id = '2', rece_date = date '2026-04-01'"), CopyRow{.bookId = b1});
    copy("src1 day2", QStringLiteral("recept_id = '1', rece_date = date '2026-04-02'"), CopyRow{.bookId = b1});
    copy("src1 day1", QStringLiteral("recept_id = '1', rece_date = date '2026-04-01'"), CopyRow{.bookId = b2});
    copy("src1 day1 b", QStringLiteral("recept_id = '1', rece_date = date '2026-04-01'"), CopyRow{.bookId = b1});
    struct Case {
        const char* name;
        TLedgerKind kind;
        int order;
        QStringList expected;
    };
    // Ties fall back to the accession number: by title reading the copy of b2 leads, and the three
    // of b1 follow as R00001, R00002, R00004. Order 5 applies the reading within each receive day,
    // so R00002, the one copy of the second day, comes last.
    const Case cases[] = {
        {"register A: source, day, number",
         TLedgerKind::LibA,
         1,
         {"src1 day1", "src1 day1 b", "src1 day2", "src2 day1"}},
        {"B by number", TLedgerKind::LibB, 1, {"src2 day1", "src1 day2", "src1 day1", "src1 day1 b"}},
        {"B by title reading", TLedgerKind::LibB, 2, {"src1 day1", "src2 day1", "src1 day2", "src1 day1 b"}},
        {"C by writer reading", TLedgerKind::LibC, 3, {"src1 day1", "src2 day1", "src1 day2", "src1 day1 b"}},
        {"B by receive day and number", TLedgerKind::LibB, 7, {"src2 day1", "src1 day1", "src1 day1 b", "src1 day2"}},
        {"B by receive day and title reading",
         TLedgerKind::LibB,
         5,
         {"src1 day1", "src2 day1", "src1 day1 b", "src1 day2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLedgerCond cond;
        cond.kind = c.kind;
        cond.order = c.order;
        // Compared unsorted, since the sequence itself is the result under test.
        EXPECT_EQ(listed(cond), c.expected);
    }
}

// One withdrawn copy with its columns filled, read back field by field: ids must come out as the
// names in the master tables, dates as yyyy/MM/dd, and a NULL date as empty text.
TEST_F(RegisterQuery, RecordsReadTheColumns) {
    lib.master("m_loss", QStringLiteral("03"), QStringLiteral("紛失による除籍"));
    lib.master("m_estimate", QStringLiteral("E1"), QStringLiteral("図書費"));
    lib.master("m_recept", QStringLiteral("R1"), QStringLiteral("書店"));
    const QString reporter = rows.addUser();
    const int book = rows.addBook(QStringLiteral("台帳の本"));
    exec(QStringLiteral("update book set naiyou = '内容', publica = '出版社', pubyear = '2020', isbn = '4-00-000000-0',"
                        " isbn13 = '978-4-00-000000-0', writerlist = '著者∥著', size = '22cm', page = '120p'"
                        " where book_id = %1")
             .arg(book));
    const QString accn =
        copy("withdrawn",
             QStringLiteral("loss_date = date '2026-07-01', price = 1500, note = 'ａ', askmarc_str = '913ア',"
                            " estimate_id = 'E1', recept_id = 'R1', old_accn = 'OLD1', unknown_user_id = '%1',"
                            " lost_date = date '2026-06-30', cond_date = date '2026-05-01', rece_date = null")
                 .arg(reporter),
             CopyRow{.bookId = book, .lossId = QStringLiteral("03")});
    // A second copy with the same withdrawal date but price 0. It shows that a free copy is still
    // listed and adds nothing to the total, which stays 1500.
    copy("cheap", QStringLiteral("loss_date = date '2026-07-01', price = 0"), CopyRow{.lossId = QStringLiteral("03")});
    TLedgerCond c;
    c.kind = TLedgerKind::Except;
    TLedgerData d;
    fGetLedgerData(c, d);
    // Fatal, because the checks below index the first record.
    ASSERT_EQ(d.rows.size(), 2);
    const TLedgerRec& r = d.rows[0];
    EXPECT_EQ(r.strAccn, accn);
    EXPECT_EQ(r.intBookId, book);
    EXPECT_EQ(r.strNTitle, QStringLiteral("台帳の本"));
    EXPECT_EQ(r.strWriterList, QStringLiteral("著者∥著"));
    EXPECT_EQ(r.curPrice, 1500);
    EXPECT_EQ(r.strReceDate, QString()) << "a NULL date stays empty";
    EXPECT_EQ(r.strLossDate, QStringLiteral("2026/07/01"));
    EXPECT_EQ(r.strLostDate, QStringLiteral("2026/06/30"));
    EXPECT_EQ(r.strCondDate, QStringLiteral("2026/05/01"));
    EXPECT_EQ(r.strLossName, QStringLiteral("紛失による除籍"));
    EXPECT_EQ(r.strEstimateName, QStringLiteral("図書費"));
    EXPECT_EQ(r.strReceptName, QStringLiteral("書店"));
    EXPECT_EQ(r.strUnKnownUserName, QStringLiteral("テスト　利用者"));
    EXPECT_EQ(r.strOldAccn, QStringLiteral("OLD1"));
    EXPECT_EQ(r.strClassMark, QStringLiteral("913"));
    EXPECT_EQ(r.strSize + r.strPage, QStringLiteral("22cm120p"));
    EXPECT_EQ(d.mcurPriceTotal, 1500);
}

// Covers how several columns are joined into one text field: blanks among the writers, an empty
// series volume, a blank ISBN-13 and a line break inside a note.
TEST_F(RegisterQuery, WriterListsAndTheExtendedTextRecord) {
    const int role = rows.addWriterDiv(QStringLiteral("著"));
    RecordRow rec;
    rec.title = QStringLiteral("拡張の本");
    // Three uneven entries: a name with spaces around it, a name without a reading, and a reading
    // without a name.
    rec.writers = {{QStringLiteral(" A "), QStringLiteral("ｴｰ")},
                   {QStringLiteral("B"), QString()},
                   {QString(), QStringLiteral("ｼｰ")}};
    const int book = rows.addRecord(rec);
    // Gives a role to the first writer alone, so the list must show a name with its role beside
    // one without.
    exec(
        QStringLiteral("update book_writer set writerdiv_id = %1, writerdiv_name = '著' where book_id = %2 and seq = 1")
            .arg(role)
            .arg(book));
    exec(QStringLiteral("update book set serise = 'S', serise2 = 'S2', servol2 = '', publica = 'P', hanbaisya = 'H',"
                        " isbn = '4-1', isbn13 = ' ', price = '1,200' where book_id = %1")
             .arg(book));
    QString writers, readings;
    pGetWriterList(book, writers, readings);
    // Names are trimmed and blank entries are skipped without leaving a separator. The two lists
    // therefore do not run in parallel: ｼｰ stands second among the readings, although B, the
    // second name, has no reading.
    EXPECT_EQ(writers, QStringLiteral("A∥著//B"));
    EXPECT_EQ(readings, QStringLiteral("ｴｰ//ｼｰ"));

    // In an E'' string PostgreSQL turns \r\n into a real line break. Field 32 must hold a
    // backslash and an n in its place, which keeps the record on one line.
    copy("copy", QStringLiteral("note = E'一行目\\r\\n二行目', rece_date = null"), CopyRow{.bookId = book});
    TLedgerCond c;
    c.kind = TLedgerKind::Tamsel;
    TLedgerData d;
    fGetLedgerData(c, d);
    ASSERT_EQ(d.tamsel.size(), 1);
    const QStringList& f = d.tamsel[0].fields;
    // Fatal, because the checks below address fields by position, up to index 32.
    ASSERT_EQ(f.size(), 37);
    EXPECT_EQ(f[0], QString()) << "no receive date";
    EXPECT_EQ(f[1], QStringLiteral("1"));
    EXPECT_EQ(f[6], QStringLiteral("S//S2//")) << "second series and an empty volume";
    EXPECT_EQ(f[12], QStringLiteral("4-1")) << "ISBN-10 when ISBN-13 is blank";
    EXPECT_EQ(f[13], QStringLiteral("A∥著//B"));
    EXPECT_EQ(f[15], QStringLiteral("P//H"));
    EXPECT_EQ(f[21], QStringLiteral("1,200")) << "the title's price as text";
    EXPECT_EQ(f[32], QStringLiteral("一行目\\n二行目"));
    EXPECT_EQ(d.tamsel[0].intBook_Id, book);
}

}  // namespace

// A register longer than the rows read at a time: every copy once, in the statement's order, with
// the totals of them all; read as well inside a unit of work already open, which stays open.
TEST_F(RegisterQuery, ALongRegisterIsReadWholeAcrossBatches) {
    const int book = rows.addBook(QStringLiteral("長い台帳の本"));
    const QString id = lib.id;
    // The copies come from a bulk insert and not from addCopy, so their removal is registered
    // here, ahead of the insert. The id is captured by value because the function runs later.
    rows.onCleanup([id] { exec(QStringLiteral("delete from book_local where lib_id = '%1'").arg(id)); });
    // receive days and sources out of accession order, so that the register's order is not the table's
    exec(QStringLiteral("insert into book_local (lib_id, accn, book_id, valid_flg, price, recept_id, rece_date)"
                        " select '%1', 'L' || lpad(g::text, 6, '0'), %2, 1, g %% 700, 'R' || (g %% 3),"
                        " date '2020-04-01' + (g * 7919) %% 400 from generate_series(1, 12003) g")
             .arg(id)
             .arg(book)
             .replace(QStringLiteral("%%"), QStringLiteral("%")));
    TLedgerCond c;
    c.kind = TLedgerKind::LibA;
    // The expected order is taken from the register's own statement, read in one pass. The test
    // thus checks that reading in batches loses, repeats and reorders nothing, not whether the
    // sort order is right.
    const TLedgerSql sql = fCreateLedgerSQL(c, 1);
    QStringList expected;
    {
        QueryPtr q = cfMkQuery();
        q->setSql(sql.text);
        for (const auto& [name, value] : sql.params) q->bind(name, value);
        q->open();
        for (; !q->eof(); q->next()) expected << q->str(QStringLiteral("accn"));
    }
    // Guards the comparison itself: if the statement returned too few rows, a register equally
    // short would still match it.
    ASSERT_EQ(expected.size(), 12003);
    // Summed by the database, independently of the code that adds up the rows. Prices run from 0
    // to 699 in cycles, 17 full ones and 103 more copies, which makes 4164406.
    const qint64 total =
        scalar(QStringLiteral("select sum(price) from book_local where lib_id = '%1'").arg(id)).toLongLong();
    for (const bool inWork : {false, true}) {
        SCOPED_TRACE(inWork ? "inside a unit of work" : "alone");
        // Holds a transaction in the second round alone. It lives until the end of the loop body,
        // so it is still open at the check below.
        std::optional<db::Transaction> work;
        if (inWork) work.emplace(*pconMain);
        // Read twice on the same connection, so that anything the first read left behind would
        // disturb the second.
        for (int twice = 0; twice < 2; ++twice) {
            TLedgerData d;
            fGetLedgerData(c, d);
            QStringList got;
            for (const TLedgerRec& r : d.rows) got << r.strAccn;
            EXPECT_EQ(got, expected);
            EXPECT_EQ(d.mcurPriceTotal, total);
        }
        // Alone, the read must leave no transaction open; inside a unit of work it must not have
        // ended the caller's.
        EXPECT_EQ(pconMain->inTransaction(), inWork);
    }
}
