// The result table of the searches: which copies let a record be found, one row per record,
// rows kept apart per workstation and kept whole when a fill fails; words and numbers reach
// the statement only as bound values.
#include <gtest/gtest.h>

#include <functional>

#include "search/BookFindTable.h"
#include "tests/search/SearchTest.h"
#include "foundation/Func2.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The returned text starts with " and" because it is appended to a where clause that already has a
// condition. bind() stores the value and returns the placeholder to put in the text. Limiting the
// fill to one record lets a test expect a count of exactly 0 or 1, whatever else the catalogue
// holds.
TBookFindCond onlyBook(int bookId) {
    TBookFindCond c;
    c.sql = QStringLiteral(" and book.book_id = ") + c.bind(bookId);
    return c;
}

// A place whose copies the searches leave out, for one scope.
QString unsearchablePlace(TestRows& rows) {
    // valid_flg stays 1, so search_flg 0 is the one thing that can keep copies of this place out
    // of a search.
    exec(QStringLiteral("insert into m_possess (lib_id, id, kind_name, search_flg, valid_flg)"
                        " values ('001', 'S9', '廃棄予定', 0, 1) on conflict do nothing"));
    rows.onCleanup([] { exec(QStringLiteral("delete from m_possess where lib_id = '001' and id = 'S9'")); });
    return QStringLiteral("S9");
}

}  // namespace

TEST(BookFindFill, WhichCopiesLetARecordBeFound) {
    struct Case {
        const char* name;
        // Runs after the record exists and before the fill, so it can add copies and also change
        // the record itself.
        std::function<void(TestRows&, int book)> copies;
        bool found;
    };
    // Adds a copy for the book in the current library and returns its accession number. The
    // untouched defaults qualify for a search, so each case sets just the field whose effect it
    // checks; a default that stopped qualifying would fail the first case.
    auto copy = [](TestRows& rows, int book, std::function<void(CopyRow&)> set = {}) {
        CopyRow c;
        c.bookId = book;
        if (set) set(c);
        return rows.addCopy(c);
    };
    const Case cases[] = {
        {"three qualifying copies",
         [&](TestRows& r, int b) {
             // Three copies qualify, yet the count below must still be 1: the table holds a row
             // per record, not per copy.
             copy(r, b);
             copy(r, b);
             copy(r, b);
         },
         true},
        {"only copy withdrawn",
         [&](TestRows& r, int b) { copy(r, b, [](CopyRow& c) { c.lossId = QStringLiteral("01"); }); }, false},
        {"empty withdrawal reason is none",
         [&](TestRows& r, int b) {
             const QString a = copy(r, b);
             // The update puts an empty string in the column itself, so this case covers a reason
             // that is present but empty and must count like no withdrawal.
             exec(QStringLiteral("update book_local set loss_id = '' where lib_id = '001' and accn = '%1'").arg(a));
         },
         true},
        {"only copy hidden from search", [&](TestRows& r, int b) { copy(r, b, [](CopyRow& c) { c.openFlg = 1; }); },
         false},
        {"only copy invalid", [&](TestRows& r, int b) { copy(r, b, [](CopyRow& c) { c.valid = 0; }); }, false},
        {"place not searchable",
         [&](TestRows& r, int b) {
             // Compare the next case, where the place X7 has no master row and the copy is still
             // found. A place excludes its copies by a row saying so, never by lacking one, so the
             // place must not become a required match.
             const QString place = unsearchablePlace(r);
             copy(r, b, [&](CopyRow& c) { c.possess = place; });
         },
         false},
        {"place without a master row",
         [&](TestRows& r, int b) { copy(r, b, [](CopyRow& c) { c.possess = QStringLiteral("X7"); }); }, true},
        {"no home place", [&](TestRows& r, int b) { copy(r, b, [](CopyRow& c) { c.possess.clear(); }); }, true},
        {"record invalid",
         [&](TestRows& r, int b) {
             copy(r, b);
             // The copy still qualifies here; the record's own flag has to be enough to keep it
             // out.
             exec(QStringLiteral("update book set valid_flg = 0 where book_id = %1").arg(b));
         },
         false},
        {"copy only in another library",
         [&](TestRows& r, int b) {
             // The scope makes the added library current, so the copy belongs to it. It ends with
             // this lambda, before the fill runs, so the search is again for library 001 and must
             // not see that copy.
             LibraryScope other(r.addLibrary());
             copy(r, b);
         },
         false},
        {"borrowed, borrowing running and received",
         [&](TestRows& r, int b) { addBorrowedBook(r, copy(r, b, [](CopyRow& c) { c.illFlg = 2; }), 1, 1, 0); }, true},
        {"borrowed, read 3, not returned",
         [&](TestRows& r, int b) { addBorrowedBook(r, copy(r, b, [](CopyRow& c) { c.illFlg = 2; }), 1, 3, 0); }, true},
        {"borrowed, marked returned (ret_read 1)",
         [&](TestRows& r, int b) { addBorrowedBook(r, copy(r, b, [](CopyRow& c) { c.illFlg = 2; }), 1, 1, 1); }, false},
        {"borrowed, marked returned (ret_read 2)",
         [&](TestRows& r, int b) { addBorrowedBook(r, copy(r, b, [](CopyRow& c) { c.illFlg = 2; }), 1, 2, 2); }, false},
        {"borrowed, borrowing closed",
         [&](TestRows& r, int b) { addBorrowedBook(r, copy(r, b, [](CopyRow& c) { c.illFlg = 2; }), 2, 1, 0); }, false},
        {"borrowed, not received yet (brw_read 0)",
         [&](TestRows& r, int b) { addBorrowedBook(r, copy(r, b, [](CopyRow& c) { c.illFlg = 2; }), 1, 0, 0); }, false},
        {"borrowed-book row without its borrowing",
         [&](TestRows& r, int b) { addBorrowedBook(r, copy(r, b, [](CopyRow& c) { c.illFlg = 2; }), 0, 1, 0, true); },
         true},
        {"two borrowed-book rows, one returned, one running",
         [&](TestRows& r, int b) {
             // The three numbers passed with the copy are the state of the borrowing (1 running, 2
             // closed), brw_read and ret_read. The first row, 1 1 1, is excluded by its return
             // mark and the second, 1 1 0, qualifies. One qualifying row is enough, and a finished
             // loan must not hide a running one.
             const QString a = copy(r, b, [](CopyRow& c) { c.illFlg = 2; });
             addBorrowedBook(r, a, 1, 1, 1);
             addBorrowedBook(r, a, 1, 1, 0);
         },
         true},
        {"withdrawn copy beside a qualifying one",
         [&](TestRows& r, int b) {
             // The conditions apply copy by copy: an excluded copy adds nothing, but does not take
             // the record away from the other copy.
             copy(r, b, [](CopyRow& c) { c.lossId = QStringLiteral("01"); });
             copy(r, b);
         },
         true},
    };
    const QString ws = QStringLiteral("FILL-RULES");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that each case's records, copies and result rows are cleared
        // before the next case uses the same workstation key.
        TestRows rows;
        removeFindRowsAtEnd(rows, ws);
        FindRecord f;
        f.title = QStringLiteral("規則の本");
        f.subTitle = QStringLiteral("副題");
        f.writers = QStringLiteral("山田太郎／作");
        f.pubyear = QStringLiteral("2024");
        const int book = addFindRecord(rows, f);
        c.copies(rows, book);
        cpFillBookFindList(onlyBook(book), ws);
        // Checked as an exact count, so duplicates from several copies or several borrowed-book
        // rows fail here as well as missing records.
        EXPECT_EQ(cfCountBookFindList(ws), c.found ? 1 : 0);
        if (!c.found) continue;
        db::Query q(*pconMain);
        // Reads the stored row directly rather than through the count, to check that the fill
        // copied the record's texts and set the library, with status 0 and no date received.
        q.setSql(QStringLiteral("select * from tmp_book_find_list where client_key = :ck"));
        q.bind(QStringLiteral("ck"), ws);
        q.open();
        ASSERT_FALSE(q.eof());
        EXPECT_EQ(q.str(QStringLiteral("lib_id")), QStringLiteral("001"));
        EXPECT_EQ(q.i32(QStringLiteral("status_flg")), 0);
        EXPECT_TRUE(q.isNull(QStringLiteral("rece_date")));
        EXPECT_EQ(q.str(QStringLiteral("title1")), f.title);
        EXPECT_EQ(q.str(QStringLiteral("sub_title")), f.subTitle);
        EXPECT_EQ(q.str(QStringLiteral("writer_name")), f.writers);
        EXPECT_EQ(q.str(QStringLiteral("pubyear")), f.pubyear);
    }
}

TEST(BookFindFill, WorkstationsKeepTheirOwnRows) {
    TestRows rows;
    const QString a = QStringLiteral("WS-A"), b = QStringLiteral("WS-B");
    removeFindRowsAtEnd(rows, a);
    removeFindRowsAtEnd(rows, b);
    FindRecord f;
    f.title = QStringLiteral("ふたつの机");
    const int one = addFindRecord(rows, f);
    const int two = addFindRecord(rows, f);
    for (int id : {one, two}) {
        CopyRow c;
        c.bookId = id;
        rows.addCopy(c);
    }
    // Each bind() adds a parameter of its own, so the two ids get separate placeholders inside the
    // in list.
    TBookFindCond both;
    both.sql = QStringLiteral(" and book.book_id in (") + both.bind(one) + QStringLiteral(", ") + both.bind(two) +
               QStringLiteral(")");
    cpFillBookFindList(onlyBook(one), a);
    cpFillBookFindList(both, b);
    EXPECT_EQ(foundBooks(a), QVector<int>({one}));
    EXPECT_EQ(foundBooks(b), QVector<int>({one, two}));
    // The next search of one workstation replaces its rows and leaves the other's alone.
    cpFillBookFindList(onlyBook(two), a);
    EXPECT_EQ(foundBooks(a), QVector<int>({two}));
    EXPECT_EQ(foundBooks(b), QVector<int>({one, two}));
    EXPECT_EQ(cfCountBookFindList(a), 1);
    EXPECT_EQ(cfCountBookFindList(b), 2);
    // Another library on the same workstation has rows of its own.
    {
        // The book has no copy in the added library, so this fill finds nothing and the count is
        // 0. Filling the same key must clear that library's rows alone: once the scope ends,
        // library 001 still has the record from its last search.
        LibraryScope other(rows.addLibrary());
        cpFillBookFindList(onlyBook(one), a);
        EXPECT_EQ(cfCountBookFindList(a), 0);
    }
    EXPECT_EQ(foundBooks(a), QVector<int>({two}));
}

TEST(BookFindFill, AFailingFillKeepsThePreviousRows) {
    TestRows rows;
    MsgRecorder boxes;
    // fFindBookAndInsertTmpTable takes no key and works under the program's own client key, so the
    // direct fills and reads here must use that key too.
    const QString ws = cfGetClientKey();
    removeFindRowsAtEnd(rows, ws);
    CopyRow c;
    c.bookId = addFindRecord(rows, {});
    rows.addCopy(c);
    // Puts one row in place first; without it, the later checks that rows survive a failure would
    // have nothing to show.
    ASSERT_TRUE(fFindBookAndInsertTmpTable(nullptr, onlyBook(c.bookId)));
    // The insert fails after the delete has run: a value the statement cannot convert.
    TBookFindCond bad;
    bad.sql =
        QStringLiteral(" and book.book_id = cast(") + bad.bind(QStringLiteral("abc")) + QStringLiteral(" as integer)");
    // The two levels report differently: the fill itself throws and leaves the old rows, while the
    // wrapper called below catches the error, shows a message and returns false.
    EXPECT_THROW(cpFillBookFindList(bad, ws), db::DbError);
    EXPECT_EQ(foundBooks(ws), QVector<int>({c.bookId}));
    EXPECT_FALSE(fFindBookAndInsertTmpTable(nullptr, bad));
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("E00001"));
    // Asserted rather than expected, because back() on an empty list is undefined.
    ASSERT_FALSE(boxes.calls.empty());
    // The server's reason is for the log; the box says it in the table's words.
    EXPECT_EQ(boxes.calls.back().text,
              QStringLiteral("データベースの処理でエラーが発生しました。詳しい内容はエラー記録に残しました。"));
    // Still 1 after two failed fills, so the wrapper's failure path has not cleared the earlier
    // result either.
    EXPECT_EQ(fCheckTmpBookFindListCount(nullptr), 1);
    // The rejected value abc appears in the database's reason, so finding it in the log shows the
    // detail was kept there. Any positive count will do.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from syserr_log where naiyo like '%abc%'")).toInt() > 0, true);
}

TEST(BookFindFill, WordsAndNumbersAreValuesNotStatementText) {
    TestRows rows;
    const QString ws = QStringLiteral("WS-WORDS");
    removeFindRowsAtEnd(rows, ws);
    auto record = [&](FindRecord f) {
        CopyRow c;
        c.bookId = addFindRecord(rows, f);
        rows.addCopy(c);
        return c.bookId;
    };
    FindRecord hostile;
    // Holds a percent sign, an underscore, a quote and one backslash, the characters that could
    // change a pattern or end a literal.
    hostile.title = QStringLiteral("100%_O'Neil\\の記録");
    const int hostileId = record(hostile);
    FindRecord two;
    two.title = QStringLiteral("はらぺこあおむしの絵本");
    two.isbn = QStringLiteral("4-03-328010-3");
    two.isbn13 = QStringLiteral("9784033280103");
    const int twoId = record(two);
    FindRecord plain;
    plain.title = QStringLiteral("あおい空");
    const int plainId = record(plain);
    // The conditions below search the whole catalogue, so results are cut down to these three
    // records before they are compared.
    const QVector<int> mine = {hostileId, twoId, plainId};
    // Keys as stored, not normalised: a wildcard in a bound pattern is escaped, not obeyed.
    exec(QStringLiteral("update book set sk_keyword = '`50%_off\\x`' where book_id = %1").arg(hostileId));
    // This key would match if wildcards were obeyed. Unescaped, 0%_o fits "00xo", and f\x reads as
    // "fx", which occurs in "offxax". Escaped, both patterns match the first record's key alone,
    // so a lost escape shows up as an extra record.
    exec(QStringLiteral("update book set sk_keyword = '`500xoffxax`' where book_id = %1").arg(plainId));

    struct Case {
        const char* name;
        std::function<void(TBookFindCond&)> cond;
        QVector<int> found;
    };
    // Takes the route of a typed search field: the text is split and normalised, then matched
    // against the title key. Kind 1 means begins with and kind 2 contains.
    auto words = [](const char* text, int kind) {
        return [text, kind](TBookFindCond& c) {
            c.addWordRow(QStringLiteral("book.sk_title"), cfSplitFindWords(QString::fromUtf8(text)), kind);
        };
    };
    auto isbn = [](const char* text) {
        return [text](TBookFindCond& c) {
            // One bound value serves both columns, since arg() puts the same placeholder in both
            // places. The comparison is with the stored form, so 4-03-328010-3 matches isbn and
            // 9784033280103 matches isbn13, but 4033280103 matches neither.
            const QString p = c.bind(QString::fromUtf8(text));
            c.sql += QStringLiteral(" and (book.isbn = %1 or book.isbn13 = %1)").arg(p);
        };
    };
    // Calls likeTerm directly because cfSplitFindWords would turn half-width letters into
    // full-width ones, and the pattern would no longer fit the raw keys written above.
    auto raw = [](const char* word) {
        return [word](TBookFindCond& c) {
            c.sql +=
                QStringLiteral(" and ") + c.likeTerm(QStringLiteral("book.sk_keyword"), QString::fromUtf8(word), 2);
        };
    };
    const Case cases[] = {
        {"percent and underscore in a pattern are literal", raw("0%_o"), {hostileId}},
        {"backslash in a pattern is literal", raw("f\\x"), {hostileId}},
        {"quote, percent, underscore and backslash match themselves", words("%_O'Neil\\", 2), {hostileId}},
        {"a lone percent is no wildcard", words("%", 2), {hostileId}},
        {"a lone underscore is no wildcard", words("_", 2), {hostileId}},
        {"statement text as a word finds nothing", words("' or 1=1 --", 2), {}},
        {"two words, both in the title", words("はらぺこ　絵本", 2), {twoId}},
        {"two words, one missing", words("はらぺこ 空", 2), {}},
        {"katakana and full width find hiragana keys", words("ハラペコ", 2), {twoId}},
        {"starts with: a word inside does not", words("あおむし", 1), {}},
        {"starts with: the beginning of the title", words("はらぺこ", 1), {twoId}},
        {"contains: a word inside", words("あお", 2), {twoId, plainId}},
        {"ISBN with its hyphens", isbn("4-03-328010-3"), {twoId}},
        {"ISBN 13 digits", isbn("9784033280103"), {twoId}},
        {"ISBN without the stored hyphens", isbn("4033280103"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBookFindCond cond;
        c.cond(cond);
        // No literal but the program's own empty text.
        EXPECT_FALSE(QString(cond.sql).remove(QStringLiteral("''")).contains(QLatin1Char('\'')))
            << cond.sql.toStdString();
        cpFillBookFindList(cond, ws);
        QVector<int> found;
        // Keeps the order foundBooks returns. The comparison below depends on order, so a case
        // with several records must list them in that order.
        for (int id : foundBooks(ws))
            if (mine.contains(id)) found << id;
        EXPECT_EQ(found, c.found);
    }
}

TEST(BookFindFill, FieldTextSplitsIntoNormalisedWords) {
    // Splitting and normalising happen together: "ネコ abc" gives ねこ and ＡＢＣ, in the order typed.
    // Runs of blanks of either width count as one separator, and blank text gives an empty list,
    // not one empty word that would become a condition.
    struct Case {
        const char* name;
        QString text;
        QStringList words;
    };
    const Case cases[] = {
        {"half-width blank", QStringLiteral("ねこ いぬ"), {QStringLiteral("ねこ"), QStringLiteral("いぬ")}},
        {"full-width blank", QStringLiteral("ねこ　いぬ"), {QStringLiteral("ねこ"), QStringLiteral("いぬ")}},
        {"blanks before, between and after",
         QStringLiteral("　 ねこ  　いぬ "),
         {QStringLiteral("ねこ"), QStringLiteral("いぬ")}},
        {"control characters before a word", QStringLiteral("\tねこ"), {QStringLiteral("ねこ")}},
        {"katakana and half-width letters",
         QStringLiteral("ネコ abc"),
         {QStringLiteral("ねこ"), QStringLiteral("ＡＢＣ")}},
        {"nothing but blanks", QStringLiteral("　 　"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfSplitFindWords(c.text), c.words);
    }
}

namespace {

// The records a condition lets be found, from its plain form (the LIKEs alone) with the
// indexes of book set aside: what the condition itself selects.
QVector<int> plainlyFound(TBookFindCond cond) {
    // "set local" lasts until the transaction ends, so the planner settings return to normal after
    // the commit and do not affect later searches on this connection.
    db::Transaction t(*pconMain);
    exec(QStringLiteral("set local enable_bitmapscan = off"));
    exec(QStringLiteral("set local enable_indexscan = off"));
    db::Query q(*pconMain);
    // A record can come back once for each qualifying copy, so distinct is needed to make this
    // list comparable with the result table's one row per record.
    q.setSql(QStringLiteral("select distinct book.book_id ") + cfBookFindFromWhere(cond.sql) +
             QStringLiteral(" order by 1"));
    // The shared from and where text needs the library as a named value; the condition's own
    // values are bound separately after it.
    q.bind(QStringLiteral("lib_id"), pstrLibCode);
    q.bind(cond.params);
    q.open();
    QVector<int> ids;
    for (; !q.eof(); q.next()) ids << q.i32(QStringLiteral("book_id"));
    t.commit();
    return ids;
}

// The plan of the condition's records with table scans set aside: names the indexes of book
// it can use (the test catalogue is too small for the planner to want them of itself).
QString planWithoutScans(const TBookFindCond& cond) {
    db::Transaction t(*pconMain);
    // This makes table scans very costly rather than impossible. If an index can serve the
    // condition, the plan names it; if none can, the plan still shows a scan and the caller's
    // check for the index name fails.
    exec(QStringLiteral("set local enable_seqscan = off"));
    db::Query q(*pconMain);
    // The condition is put on book alone, so it may refer to no other table.
    q.setSql(QStringLiteral("explain select book.book_id from book where book.valid_flg = 1") + cond.sql);
    q.bind(cond.params);
    q.open();
    QString plan;
    // The server returns the plan one line per row; joined, it can be searched for an index name
    // and printed when a check fails.
    for (; !q.eof(); q.next()) plan += q.value(0).toString() + QLatin1Char('\n');
    t.commit();
    return plan;
}

}  // namespace

// Words of one and two characters and "begins with" go through the short-piece indexes, and
// find exactly the records of the plain condition: an item beginning with the word, not
// one only containing it.
TEST(BookFindFill, ShortWordsAndBeginningsEqualThePlainCondition) {
    TestRows rows;
    const QString ws = QStringLiteral("WS-SHORT");
    removeFindRowsAtEnd(rows, ws);
    auto record = [&](const char* title, const char* sub, const char* author, const char* keyword) {
        FindRecord f;
        f.title = QString::fromUtf8(title);
        f.subTitle = QString::fromUtf8(sub);
        // Empty text leaves the list empty, so the record gets no author instead of an author with
        // an empty name.
        if (*author) f.authors = {QString::fromUtf8(author)};
        if (*keyword) f.keywords = {QString::fromUtf8(keyword)};
        CopyRow c;
        c.bookId = addFindRecord(rows, f);
        rows.addCopy(c);
        return c.bookId;
    };
    const int kashiFirst = record("樫の木", "", "", "");
    const int kashiInside = record("しろい樫", "", "", "");
    const int kashiInSub = record("なつのにわ", "樫の実", "", "");
    const int mikanFirst = record("蜜柑の庭", "", "", "");
    // The word stands inside the title here, so contains must find this record and begins with
    // must not.
    const int mikanInside = record("青い蜜柑", "", "", "");
    const int mikanApart = record("蜜の柑", "", "", "");  // both characters, not side by side
    const int authorFirst = record("ほん", "", "樺山　はな", "");
    const int authorInside = record("ほん", "", "白樺　はな", "");
    const int keywordExact = record("ほん", "", "", "鵺");
    // Begins with the keyword but is longer than it, which separates kind 4, the whole item, from
    // kind 2, contains.
    const int keywordInside = record("ほん", "", "", "鵺の話");
    const int longFirst = record("ぞうきばやしのうた", "", "", "");
    const int longInside = record("あおいぞうきばやし", "", "", "");
    const QVector<int> mine = {kashiFirst,  kashiInside,  kashiInSub,   mikanFirst,    mikanInside, mikanApart,
                               authorFirst, authorInside, keywordExact, keywordInside, longFirst,   longInside};

    struct Case {
        const char* name;
        const char* column;
        const char* word;
        // 1 begins with, 2 contains, 4 equals a whole item.
        int kind;
        QVector<int> found;
        const char* index;  // the short-piece index that can serve it, "" none
    };
    const Case cases[] = {
        {"one character, contains",
         "book.sk_title",
         "樫",
         2,
         {kashiFirst, kashiInside, kashiInSub},
         "book_sk_title_grams"},
        {"one character, begins with: the title or the sub-title",
         "book.sk_title",
         "樫",
         1,
         {kashiFirst, kashiInSub},
         "book_sk_title_grams"},
        {"two characters, contains", "book.sk_title", "蜜柑", 2, {mikanFirst, mikanInside}, "book_sk_title_grams"},
        {"two characters, begins with, not inside", "book.sk_title", "蜜柑", 1, {mikanFirst}, "book_sk_title_grams"},
        {"author, begins with", "book.sk_auth", "樺", 1, {authorFirst}, "book_sk_auth_grams"},
        {"author, contains", "book.sk_auth", "樺", 2, {authorFirst, authorInside}, "book_sk_auth_grams"},
        {"keyword, the whole item", "book.sk_keyword", "鵺", 4, {keywordExact}, "book_sk_keyword_grams"},
        {"keyword, contains", "book.sk_keyword", "鵺", 2, {keywordExact, keywordInside}, "book_sk_keyword_grams"},
        {"long word, begins with, not inside", "book.sk_title", "ぞうきばやし", 1, {longFirst}, ""},
        {"long word, contains", "book.sk_title", "ぞうきばやし", 2, {longFirst, longInside}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBookFindCond cond;
        cond.addWordRow(QLatin1String(c.column), {QString::fromUtf8(c.word)}, c.kind);
        TBookFindCond plain;
        // Must be set before addWordRow, which builds the condition text; switching it off
        // afterwards would leave the piece keys in the condition.
        plain.pieceKeys = false;
        plain.addWordRow(QLatin1String(c.column), {QString::fromUtf8(c.word)}, c.kind);
        cpFillBookFindList(cond, ws);
        QVector<int> found;
        for (int id : foundBooks(ws))
            if (mine.contains(id)) found << id;
        // Both sides are sorted because the cases state which records are found, not in what
        // order.
        std::sort(found.begin(), found.end());
        QVector<int> expected = c.found;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        QVector<int> plainMine;
        for (int id : plainlyFound(plain))
            if (mine.contains(id)) plainMine << id;
        EXPECT_EQ(plainMine, expected);
        // The whole result, not only these records, is the plain condition's.
        EXPECT_EQ(foundBooks(ws).size(), plainlyFound(plain).size());
        // The long-word cases name no index, as their results are checked but not how they are
        // reached.
        if (*c.index)
            EXPECT_TRUE(planWithoutScans(cond).contains(QLatin1String(c.index)))
                << planWithoutScans(cond).toStdString();
    }
}

namespace {

// pconMain, as the search routines use it, pointed at another connection for one scope.
class OnConnection {
public:
    // Changes a global pointer, so every routine called in the scope works on this connection. The
    // connection is not owned and must outlive the object: declare it first, so that the pointer
    // is put back before the connection is destroyed.
    explicit OnConnection(db::Connection& c) : mOld(pconMain) { pconMain = &c; }
    ~OnConnection() { pconMain = mOld; }

private:
    db::Connection* mOld;
};

// A record found by onlyBook, with one copy that qualifies.
int foundRecord(TestRows& rows, const char* title) {
    FindRecord f;
    f.title = QString::fromUtf8(title);
    CopyRow c;
    c.bookId = addFindRecord(rows, f);
    rows.addCopy(c);
    return c.bookId;
}

// Counts stored rows for a given library and key whatever the current library is, including
// made-up rows whose book ids match no record. The unqualified table name means the session's own
// table once it has one.
int findRows(const QString& clientKey, const QString& lib) {
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select count(*) from tmp_book_find_list where lib_id = :lib and client_key = :ck"));
    q.bind(QStringLiteral("lib"), lib);
    q.bind(QStringLiteral("ck"), clientKey);
    q.open();
    return q.value(0).toInt();
}

}  // namespace

// Two workstations, each on its own connection, search at the same time: one's search is still
// in its transaction while the other's runs, neither waits for the other or sees its rows.
TEST(BookFindFill, TwoConnectionsSearchingAtOnceKeepTheirOwnRows) {
    TestRows rows;
    const QString a = QStringLiteral("WS-RACE-A"), b = QStringLiteral("WS-RACE-B");
    // No cleanup is needed for b: its rows are in the temporary table of the other connection and
    // disappear with it.
    removeFindRowsAtEnd(rows, a);
    // Created before the transaction below begins; inside it they would be uncommitted and the
    // other connection could not find them.
    const int one = foundRecord(rows, "いっさつめ"), two = foundRecord(rows, "にさつめ");
    TBookFindCond both;
    both.sql = QStringLiteral(" and book.book_id in (") + both.bind(one) + QStringLiteral(", ") + both.bind(two) +
               QStringLiteral(")");
    db::Connection other;
    other.open(cfDbConnecString(QString(), dbName()));
    // A fill that waited for the other workstation fails here instead of hanging.
    db::Query(other).execSql(QStringLiteral("set lock_timeout = '5s'"));

    // Held open across the other workstation's whole search, so any lock taken by the first fill
    // is still in force while the second runs.
    db::Transaction inFlight(*pconMain);
    cpFillBookFindList(onlyBook(one), a);
    {
        OnConnection on(other);
        cpFillBookFindList(both, b);
        EXPECT_EQ(cfCountBookFindList(b), 2);
        EXPECT_EQ(foundBooks(b), QVector<int>({one, two}));
        EXPECT_EQ(cfCountBookFindList(a), 0);
    }
    EXPECT_EQ(foundBooks(a), QVector<int>({one}));
    EXPECT_EQ(cfCountBookFindList(b), 0);
    inFlight.commit();
    {
        OnConnection on(other);
        // The first search is committed by now, so a count of 0 can no longer be explained by
        // uncommitted rows being invisible. The result rows themselves belong to one session.
        EXPECT_EQ(cfCountBookFindList(a), 0);
        // The next search of one replaces its rows and leaves the other's alone.
        cpFillBookFindList(onlyBook(two), b);
        EXPECT_EQ(foundBooks(b), QVector<int>({two}));
    }
    EXPECT_EQ(foundBooks(a), QVector<int>({one}));
}

// A search replaces the rows of its library and workstation whatever else the session holds
// and however many rows it had; a failing one keeps them all.
TEST(BookFindFill, ASearchReplacesItsOwnRowsOnly) {
    TestRows rows;
    const QString ws = QStringLiteral("WS-REPLACE"), otherWs = QStringLiteral("WS-REPLACE-OTHER");
    removeFindRowsAtEnd(rows, ws);
    removeFindRowsAtEnd(rows, otherWs);
    const QString otherLib = rows.addLibrary();
    const int earlier = foundRecord(rows, "まえのけんさく"), later = foundRecord(rows, "つぎのけんさく");
    // Rows as a search of thousands of hits leaves them: past what a delete is kept for.
    auto manyRows = [](const QString& clientKey, const QString& lib) {
        db::Query q(*pconMain);
        // Negative ids cannot collide with the records searched for. The title is 160 characters,
        // 480 bytes in UTF-8, so 3000 rows hold about 1.4 MB in titles alone, well above the size
        // limits that apply when no other rows are kept.
        q.setSql(QStringLiteral("insert into tmp_book_find_list (lib_id, client_key, book_id, status_flg, title1)"
                                " select :lib, :ck, -g, 0, repeat('長い書名', 40) from generate_series(1, 3000) g"));
        q.bind(QStringLiteral("lib"), lib);
        q.bind(QStringLiteral("ck"), clientKey);
        q.exec();
    };
    TBookFindCond bad;
    bad.sql =
        QStringLiteral(" and book.book_id = cast(") + bad.bind(QStringLiteral("abc")) + QStringLiteral(" as integer)");

    struct Case {
        const char* name;
        bool manyOwn;             // the previous search found thousands
        const char* otherRowsOf;  // "" none, "workstation", "library"
    };
    const Case cases[] = {
        {"the session's only rows, a few", false, ""},
        {"the session's only rows, thousands", true, ""},
        {"beside another workstation's rows, thousands", true, "workstation"},
        {"beside another library's rows of the workstation, a few", false, "library"},
        {"beside another library's rows of the workstation, thousands", true, "library"},
    };
    auto tableBytes = [] {
        // This is the size of the table's file, so space held by deleted rows counts too.
        return scalar(QStringLiteral("select pg_relation_size('tmp_book_find_list')")).toLongLong();
    };
    cpFillBookFindList(onlyBook(earlier), ws);  // the session's table made
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty file, otherwise the sizes measured would include earlier
        // cases. The pg_temp name needs the session's table to exist, hence the fill before the
        // loop.
        exec(QStringLiteral("truncate pg_temp.tmp_book_find_list"));
        const bool otherLibrary = QLatin1String(c.otherRowsOf) == QLatin1String("library");
        // The rows to keep differ from the searched ones in exactly one part of the key: the same
        // workstation in another library, or another workstation in the same library. A
        // replacement that looked at only one part would remove them.
        const QString keepKey = otherLibrary ? ws : otherWs, keepLib = otherLibrary ? otherLib : pstrLibCode;
        if (*c.otherRowsOf) manyRows(keepKey, keepLib);
        // Measured before the workstation's own rows are added, as the base for the growth limit
        // below.
        const qint64 keptBytes = tableBytes();
        cpFillBookFindList(onlyBook(earlier), ws);
        if (c.manyOwn) manyRows(ws, pstrLibCode);
        // Either 1 or 3001, the found row plus the 3000 added. A failed fill must leave exactly
        // this number, however the rows would have been cleared.
        const int previous = findRows(ws, pstrLibCode);
        const int kept = *c.otherRowsOf ? findRows(keepKey, keepLib) : 0;

        EXPECT_THROW(cpFillBookFindList(bad, ws), db::DbError);
        EXPECT_EQ(findRows(ws, pstrLibCode), previous);
        if (*c.otherRowsOf) EXPECT_EQ(findRows(keepKey, keepLib), kept);

        cpFillBookFindList(onlyBook(later), ws);
        EXPECT_EQ(foundBooks(ws), QVector<int>({later}));
        EXPECT_EQ(cfCountBookFindList(ws), 1);
        if (*c.otherRowsOf) EXPECT_EQ(findRows(keepKey, keepLib), kept);
        if (!c.manyOwn) continue;
        // Search after search of thousands leaves no dead rows behind to grow the table: alone
        // it stays small, beside other rows within a few times their size (each round that
        // only deleted would add the size of the thousands).
        for (int round = 0; round < 5; ++round) {
            manyRows(ws, pstrLibCode);
            cpFillBookFindList(onlyBook(later), ws);
        }
        EXPECT_EQ(foundBooks(ws), QVector<int>({later}));
        if (*c.otherRowsOf) {
            EXPECT_EQ(findRows(keepKey, keepLib), kept);
            // With deletes alone the file would hold the kept rows and six dead batches of the
            // same size, one from before the loop and five from its rounds: about seven times
            // keptBytes, well over the limit.
            EXPECT_LT(tableBytes(), 3 * keptBytes + 1024 * 1024) << "kept rows alone: " << keptBytes;
        } else {
            // One live row is left here, and a single dead batch of 1.4 MB or more would already
            // break the limit.
            EXPECT_LT(tableBytes(), 512 * 1024);
        }
    }
}

// Rows an earlier version left in the shared table: a connection's first search removes the
// workstation's own, which a connection made again would otherwise read as its result, and
// leaves the other workstations' alone.
TEST(BookFindFill, AConnectionsFirstSearchRemovesTheWorkstationsSharedRows) {
    TestRows rows;
    const QString ws = QStringLiteral("WS-EARLIER"), otherWs = QStringLiteral("WS-EARLIER-OTHER");
    const int book = foundRecord(rows, "あたらしいけっか");
    // Names the public schema because a session's temporary table of the same name would otherwise
    // hide the shared one.
    auto shared = [](const QString& clientKey) {
        return scalar(QStringLiteral("select count(*) from public.tmp_book_find_list where client_key = '%1'")
                          .arg(clientKey))
            .toInt();
    };
    // Captures by value: the two keys are declared after rows and are destroyed before it, so
    // references would be dead when the cleanup runs.
    rows.onCleanup([=] {
        exec(QStringLiteral("delete from public.tmp_book_find_list where client_key in ('%1', '%2')").arg(ws, otherWs));
    });
    // Each key gets row -1 in library 001 and row -2 in an added library, so the checks can tell
    // removal by workstation from removal by library.
    for (const QString& k : {ws, otherWs})
        exec(QStringLiteral("insert into public.tmp_book_find_list (lib_id, client_key, book_id, status_flg)"
                            " values ('001', '%1', -1, 0), ('%2', '%1', -2, 0)")
                 .arg(k, rows.addLibrary()));
    // A new connection has no result table of its own yet, the state in which the shared rows can
    // still be read.
    db::Connection fresh;
    fresh.open(cfDbConnecString(QString(), dbName()));
    // Declared after fresh and rows, so pconMain points to the main connection again before fresh
    // closes and before the test rows are cleaned up.
    OnConnection on(fresh);
    EXPECT_EQ(foundBooks(ws), QVector<int>({-1}));  // before its first search, the shared rows
    cpFillBookFindList(onlyBook(book), ws);
    EXPECT_EQ(foundBooks(ws), QVector<int>({book}));
    // Zero means the row of the added library went as well: the first search clears the
    // workstation's shared rows in all libraries, not just the current one.
    EXPECT_EQ(shared(ws), 0);
    EXPECT_EQ(shared(otherWs), 2);
}
