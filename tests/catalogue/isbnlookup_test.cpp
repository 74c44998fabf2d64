// The own collection looked up by a scanned ISBN: a record is found whichever of its two
// ISBN forms it is held under and whichever form is scanned.
#include <gtest/gtest.h>

#include "catalogue/DnBookIsbn.h"
#include "catalogue/DnBookLinks.h"
#include "catalogue/FuncTOOLi.h"
#include "catalogue/WorkRecord.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "tests/catalogue/CatalogueTest.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// An empty text becomes a typed null, so the column is stored as SQL NULL and the record really
// lacks that ISBN form.
QVariant nullable(const QString& v) { return v.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v); }

// Adds the record through TestRows, then writes both ISBN columns with an update of its own and
// returns the book_id. An empty argument leaves the record without that form, which is how the
// tests set up "held only under" one of them.
int heldUnder(TestRows& rows, const QString& isbn10, const QString& isbn13,
              RecordRow record = {.title = QStringLiteral("ISBNの本")}) {
    const int id = rows.addRecord(record);
    QueryPtr q = cfMkQuery(false);
    q->setSql(QStringLiteral("update book set isbn = :i, isbn13 = :j where book_id = :id"));
    q->bind(QStringLiteral("i"), nullable(isbn10));
    q->bind(QStringLiteral("j"), nullable(isbn13));
    q->bind(QStringLiteral("id"), id);
    q->exec();
    return id;
}

}  // namespace

TEST(OwnIsbnLookup, EitherFormFindsTheRecord) {
    TestRows rows;
    TDnBookLinksScope scope;
    int asked = 0;
    // The comma expression counts the call and then answers -1, the same answer as a dialog closed
    // without a choice.
    dnBookLinks().selectIsbn = [&asked](QWidget*, const QString&, const QString&) { return ++asked, -1; };
    // ISBN-10 4-900000-01-9 / ISBN-13 978-4-900000-01-8 and so on, check characters worked out
    // as the ISBN rules give them (4-900000-06-X ends in X).
    const int only13 = heldUnder(rows, QString(), QStringLiteral("9784900000018"));
    // Worked example: for 490000002 the weighted sum is 4*10 + 9*9 + 2*2 = 125, which is 4 modulo
    // 11, so the check character is 7. With 978 in front the ISBN-13 check digit is 5, giving the
    // 9784900000025 scanned below.
    const int only10 = heldUnder(rows, QStringLiteral("4900000027"), QString());
    const int both = heldUnder(rows, QStringLiteral("4900000035"), QStringLiteral("9784900000032"));
    const int withX = heldUnder(rows, QString(), QStringLiteral("9784900000063"));
    const int isbn979 = heldUnder(rows, QString(), QStringLiteral("9791000000015"));
    struct Case {
        const char* name;
        const char* scanned;
        int want;
    };
    // A want of 0 means that nothing was found. In the wrong check character case, 4900000010
    // keeps its nine digits 490000001; with 978 in front and a new check digit they give
    // 9784900000018, the form only13 is held under.
    const Case cases[] = {
        {"held only under its ISBN-13, scanned as ISBN-10", "4900000019", only13},
        {"held only under its ISBN-13, scanned as ISBN-13", "9784900000018", only13},
        {"held only under its ISBN-10, scanned as ISBN-13", "9784900000025", only10},
        {"held only under its ISBN-10, scanned as ISBN-10", "4900000027", only10},
        {"held under both forms is one record, not several", "4900000035", both},
        {"held only under its ISBN-13, scanned as ISBN-10 ending in X", "490000006X", withX},
        {"an ISBN-10 scanned with a wrong check character: found by the ISBN-13 computed", "4900000010", only13},
        {"an ISBN-13 beginning 979 has no ISBN-10 and is found by itself", "9791000000015", isbn979},
        {"nine characters: no ISBN", "490000001", 0},
        {"eleven characters: no ISBN", "49000000190", 0},
        {"twelve characters: no ISBN", "978490000001", 0},
        {"fourteen characters: no ISBN", "97849000000180", 0},
        {"a neighbour that is not held", "9784900000049", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fGetLocalBookIdByIsbn(nullptr, QString::fromLatin1(c.scanned)), c.want);
    }
    // The counter runs over all the cases, so this shows that no scan was taken for several
    // records, not even the one whose record matches under both of its forms.
    EXPECT_EQ(asked, 0);
}

// One record under the ISBN-10 and another under the ISBN-13 of the same book are several.
TEST(OwnIsbnLookup, TwoRecordsUnderTheTwoFormsAreSeveral) {
    TestRows rows;
    TDnBookLinksScope scope;
    // 490000007 takes check character 8 as an ISBN-10 and 0 as an ISBN-13 behind 978, so a and b
    // are two records of one book with no stored form in common.
    const int a = heldUnder(rows, QStringLiteral("4900000078"), QString());
    const int b = heldUnder(rows, QString(), QStringLiteral("9784900000070"));
    struct Case {
        const char* name;
        const char* flags;
        int answer;  // of the choice dialog
        int want;
        int asked;
    };
    // The flags differ only in their last character: with 1 the dialog stays closed and the result
    // is -1, with 0 it opens and its answer is returned. So -1 stands for several records without
    // a choice, unlike the 0 of a scan that finds nothing.
    const Case cases[] = {
        {"several, the choice left for later", "0000001", b, -1, 0},
        {"several, the second chosen", "0000000", b, b, 1},
        {"several, the dialog closed without a choice", "0000000", -1, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        QString shown10, shown13;
        dnBookLinks().localSetteiFlags = [f = QString::fromLatin1(c.flags)] { return f; };
        // The lambda refers to variables of this pass, so it may be called only until the pass
        // ends; the next pass puts a new one in its place.
        dnBookLinks().selectIsbn = [&](QWidget*, const QString& i10, const QString& i13) {
            ++asked;
            shown10 = i10;
            shown13 = i13;
            return c.answer;
        };
        EXPECT_EQ(fGetLocalBookIdByIsbn(nullptr, QStringLiteral("9784900000070")), c.want);
        EXPECT_EQ(asked, c.asked);
        // Only the ISBN-13 was scanned, so the ISBN-10 shown has to be worked out from it. When
        // the dialog stays closed both texts are still empty and there is nothing to compare.
        if (asked) {
            EXPECT_EQ(shown10, QStringLiteral("4900000078"));
            EXPECT_EQ(shown13, QStringLiteral("9784900000070"));
        }
    }
    (void)a;
}

namespace {

// Every work row of the workstation as text (the reset's time stamps left out), table by table.
QString workRows(const QString& key) {
    QStringList out;
    for (const char* t : {"tmp_book", "tmp_book_local", "tmp_book_aboutwriter", "tmp_book_contents", "tmp_book_item",
                          "tmp_book_keyword", "tmp_book_marc", "tmp_book_studylist", "tmp_book_writer"}) {
        QueryPtr q = cfMkQuery(false);
        // Turning whole rows into jsonb compares every column without listing them. Sorting by the
        // row text makes the result independent of the order of insertion, while duplicate rows
        // still show up. The table name cannot be a bound parameter, so it is put in from the
        // fixed list above.
        q->setSql(
            QStringLiteral(
                "select string_agg(r, ' | ' order by r) from (select (to_jsonb(t) - 'instime' - 'updtime')::text as r"
                " from %1 t where client_key = :ck) x")
                .arg(QLatin1String(t)));
        q->bind(QStringLiteral("ck"), key);
        q->open();
        out << QLatin1String(t) + QStringLiteral(": ") + q->str(QStringLiteral("string_agg"));
    }
    return out.join(QLatin1Char('\n'));
}

// What the previous title left in the work record, and acceptance values to keep.
void dirtyWork() {
    // Clearing first gives both halves of a pass the same starting state, so the writer row
    // appended below does not come on top of one from an earlier call.
    pClearWorkRecord(true);
    cpSetWorkBook(
        {{QStringLiteral("title1"), QStringLiteral("前の本")}, {QStringLiteral("jpno"), QStringLiteral("OLD1")}});
    cpSetWorkLocal({{QStringLiteral("hon_possess_id"), QStringLiteral("01")},
                    {QStringLiteral("recept_id"), QStringLiteral("05")},
                    {QStringLiteral("auth_mark"), QStringLiteral("旧")}});
    cpAppendWorkRow(QStringLiteral("tmp_book_writer"),
                    {{QStringLiteral("seq"), 1}, {QStringLiteral("writer_name"), QStringLiteral("前の著者")}});
}

}  // namespace

// A scan found in the own collection leaves the work record as a reset followed by the load of
// the record does: title row, child rows, the copy's marks and the kept acceptance values.
TEST(OwnIsbnLookup, AScannedRecordFillsTheWorkRecordAsTheLoadOfThatRecord) {
    TestRows rows;
    MarkHooks marks;
    TDnBookLinksScope scope;
    Workstation ws(rows, QStringLiteral("WS-ISBNLOAD"));
    RecordRow full;
    full.title = QStringLiteral("子の行がある本");
    full.writerlistYomi = QStringLiteral("ヤマダ,スズキ");
    full.volMark = QStringLiteral("3");
    full.price = QStringLiteral("1800");
    full.classMark = QStringLiteral("913");
    full.jpno = QStringLiteral("SV4711");
    full.writers = {{QStringLiteral("山田"), QStringLiteral("ヤマダ")},
                    {QStringLiteral("鈴木"), QStringLiteral("スズキ")}};
    full.keywords = {QStringLiteral("昔話"), QStringLiteral("妖怪")};
    full.marc = QStringLiteral("<marc>4711</marc>");
    const int withChildren = heldUnder(rows, QString(), QStringLiteral("9784900000087"), full);
    const int bare = heldUnder(rows, QStringLiteral("4900000094"), QString());
    // Shares the digits 490000010 with the record chosen below: 4900000108 and 9784900000100 are
    // one book, so scanning it meets two records and the dialog has to decide.
    const int first = heldUnder(rows, QStringLiteral("4900000108"), QString());
    RecordRow second;
    second.title = QStringLiteral("選ばれる本");
    second.jpno = QStringLiteral("SV4712");
    second.price = QStringLiteral("700");
    const int chosen = heldUnder(rows, QString(), QStringLiteral("9784900000100"), second);
    struct Case {
        const char* name;
        const char* scanned;
        int want;
    };
    const Case cases[] = {
        {"a record with child rows, scanned as ISBN-13", "9784900000087", withChildren},
        {"the same record scanned as ISBN-10", "4900000086", withChildren},
        {"a record without child rows", "4900000094", bare},
        {"several records, the second chosen", "9784900000100", chosen},
    };
    const TTOOLiSettings settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        // The last flag is 0, so the case with several records opens the dialog.
        dnBookLinks().localSetteiFlags = [] { return QStringLiteral("1111110"); };
        dnBookLinks().selectIsbn = [&](QWidget*, const QString&, const QString&) { return ++asked, chosen; };
        dirtyWork();
        // The expected state comes from the two separate steps, reset and then load. It must be
        // read into text before the second dirtyWork, because the lookup writes to the same work
        // rows.
        pClearWorkRecord(false);
        pSetTmpBookFromBook(c.want);
        const QString loaded = workRows(ws.key());

        dirtyWork();
        // The memo starts with text of the previous title, so the check below shows that the
        // lookup empties it rather than leaving it alone.
        QString memo = QStringLiteral("前のMARC");
        const TIsbnLookup r = cpLookupIsbn(nullptr, QString::fromLatin1(c.scanned), kMarcService, true, settings, memo);
        EXPECT_TRUE(r.found);
        EXPECT_FALSE(r.handled);
        EXPECT_EQ(r.caption, cfOwnRecordCaption(pGetJpnoByBookId(c.want)));
        EXPECT_TRUE(memo.isEmpty());
        EXPECT_EQ(asked, c.want == chosen ? 1 : 0);
        EXPECT_EQ(workRows(ws.key()), loaded);
    }
    // The comparison in the loop would also hold if both ways lost the acceptance values; this
    // checks that the value set by dirtyWork is really still there.
    EXPECT_EQ(workLocal(ws.key(), QStringLiteral("hon_possess_id")).toString(), QStringLiteral("01"));
    (void)first;
}

// The work record's own writes commit without waiting for the disk; that setting never
// outlives them, nor reaches a caller's transaction, whose stored rows must be durable.
TEST(OwnIsbnLookup, TheWorkRecordsNoWaitStaysWithItsOwnWrites) {
    TestRows rows;
    MarkHooks marks;
    TDnBookLinksScope scope;
    Workstation ws(rows, QStringLiteral("WS-NOWAIT"));
    auto setting = [] {
        return cfGetSqlValue(QString(), QStringLiteral("select current_setting('synchronous_commit')")).toString();
    };
    // The later checks compare with the value found at the start, not with a fixed "on", so the
    // test holds for any server configuration.
    const QString server = setting();
    const int id = heldUnder(rows, QString(), QStringLiteral("9784900000117"));
    const TTOOLiSettings settings;
    QString memo;
    // Stops the test if the record is not found, since the checks that follow are about the state
    // after a successful load.
    ASSERT_TRUE(cpLookupIsbn(nullptr, QStringLiteral("9784900000117"), kMarcService, true, settings, memo).found);
    EXPECT_EQ(setting(), server);
    pClearWorkRecord(false);
    EXPECT_EQ(setting(), server);
    {
        // In PostgreSQL a SET LOCAL lasts until the end of the transaction, so the setting is read
        // while the caller's transaction is still open; after its end a leaked value would no
        // longer be visible.
        db::Transaction t(*pconMain);
        pClearWorkRecord(false);
        EXPECT_EQ(setting(), server);
    }  // rolled back
    (void)id;
}
