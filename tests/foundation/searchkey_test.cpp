/*
 * Turns raw text into normalised search words, words into LIKE conditions, and a book's rows into
 * the nine key columns those conditions search. A key is a list of words, each between backquotes,
 * and the LIKE patterns use the backquotes to find where a word begins and ends. The database
 * tests share library 001, its rule table and the program's caches, so the fixtures empty these
 * before a test and clear up after it. BookKeys adds one book row on top of that, and its tests
 * fill in sources, run the key writer and read the columns back.
 */
#include <gtest/gtest.h>

#include "tests/support/Utf8.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/SearchKey.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
using bokla::test::q;

// The library's rules and delete characters for one test, put back afterwards.
class LibraryRules : public ::testing::Test {
protected:
    // Each test starts with no replacement rules and no delete characters, so the results depend
    // on nothing but what the test adds. The characters found are kept for TearDown, a null being
    // read as empty text.
    void SetUp() override {
        mDelstr =
            test::scalar(QStringLiteral("select coalesce(delstr, '') from m_library where id = '001'")).toString();
        test::exec(QStringLiteral("delete from m_kind_expression"));
        setDelstr(QString());
    }
    void TearDown() override {
        test::exec(QStringLiteral("delete from m_kind_expression"));
        setDelstr(mDelstr);
        // These two caches outlive the test. Left filled, they would hand this test's rules and
        // delete characters to the next caller that does not ask for a reload.
        mCutList.clear();
        mExpression.clear();
    }
    static void setDelstr(const QString& s) {
        db::Query u(*pconMain);
        u.setSql(QStringLiteral("update m_library set delstr = :d where id = '001'"));
        u.bind(QStringLiteral("d"), s);
        u.exec();
        // The library row is read again after the update, so that the code under test works with
        // the new characters and not with the row held from before.
        cfGetM_Library(true);
    }
    // The id is also the order in which rules are applied, whatever order they were inserted in. A
    // rule with use 0 is stored but has no effect.
    static void addRule(int id, const QString& from, const QString& to, int use = 1) {
        db::Query u(*pconMain);
        u.setSql(QStringLiteral("insert into m_kind_expression (lib_id, id, d_name, r_name, use_flg) "
                                "values ('001', :id, :d, :r, :u)"));
        u.bind(QStringLiteral("id"), id);
        u.bind(QStringLiteral("d"), from);
        u.bind(QStringLiteral("r"), to);
        u.bind(QStringLiteral("u"), use);
        u.exec();
    }

private:
    QString mDelstr;
};

// Book rows; the book table comes with the holdings schema, here only the columns read.
class BookKeys : public LibraryRules {
protected:
    // The base set-up comes first so that the rules are empty before a book exists. Creating the
    // table leaves one that is already there as it is.
    void SetUp() override {
        LibraryRules::SetUp();
        test::exec(QStringLiteral(
            "create table if not exists book (book_id integer primary key, title1 text, title1_yomi text, "
            "title_kanji text, sub_title text, sub_title_yomi text, serise text, serise_yomi text, serise2 text, "
            "serise2_yomi text, serise3 text, serise3_yomi text, chuki text, naiyou text, naiyou_yomi text, "
            "publica text, publica_yomi text, hanbaisya text, hanbaisya_yomi text, introduction text, "
            "writer_kanji text, keyword text, keyword_yomi text, sk_title text, sk_keyword text, sk_auth text, "
            "sk_kenmei text, sk_publica text, sk_studylist text, sk_naiyou text, sk_introduction text, "
            "sk_aboutwriter text)"));
        // The gap of 1000 above the highest id leaves room for the ids a test adds, such as mId +
        // 1 or mId + 100. In an empty table mId is 1000.
        mId = test::scalar(QStringLiteral("select coalesce(max(book_id), 0) + 1000 from book")).toInt();
        test::exec(QStringLiteral("insert into book (book_id) values (%1)").arg(mId));
    }
    // Child rows go before the book they belong to, and the library's settings are put back last.
    void TearDown() override {
        for (const char* t : {"book_writer", "book_keyword", "book_studylist", "book_aboutwriter", "book"})
            test::exec(QStringLiteral("delete from %1 where book_id = %2").arg(QLatin1String(t)).arg(mId));
        LibraryRules::TearDown();
    }
    // The assignments are pasted in as SQL, so quotes in them must be doubled by the caller. They
    // must hold no %1 or similar mark, because the second arg would fill it.
    void set(const QString& assignments) {
        test::exec(QStringLiteral("update book set %1 where book_id = %2").arg(assignments).arg(mId));
    }
    // A null column comes back as the word NULL, which tells a key that was not written from one
    // written as empty.
    QString key(const char* column) {
        return test::scalar(QStringLiteral("select coalesce(%1, 'NULL') from book where book_id = %2")
                                .arg(QLatin1String(column))
                                .arg(mId))
            .toString();
    }
    int mId = 0;
};
}  // namespace

TEST_F(LibraryRules, Normalisation) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    // The expected form is hiragana for both kinds of kana and full-width capitals and digits for
    // the rest, with blanks and line breaks dropped. A half-width voiced sound is two characters
    // that become one: ｶ and ﾞ give が.
    const Case cases[] = {
        {"half-width katakana", "ﾄｼｮｶﾝﾉﾎﾝ", "としょかんのほん"},
        {"full-width hiragana", "としょかんのほん", "としょかんのほん"},
        {"voiced half-width katakana", "ｶﾞｯｺｳ", "がっこう"},
        {"lower-case Latin", "abc", "ＡＢＣ"},
        {"upper-case Latin", "ABC", "ＡＢＣ"},
        {"full-width lower case", "ａｂｃ", "ＡＢＣ"},
        {"line break inside a title", "上巻\r\n下巻", "上巻下巻"},
        {"blanks of both widths", "A B　C", "ＡＢＣ"},
        {"digits", "2024", "２０２４"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfMkStr(q(c.in)), q(c.out));
        // With true the second function loads its rules afresh, so it has to agree with cfMkStr on
        // each row.
        EXPECT_EQ(cfMkStr2(q(c.in), true), q(c.out));
    }
}

TEST_F(LibraryRules, ReplacementRulesAndDeleteCharacters) {
    addRule(2, q("ぢ"), q("じ"));
    addRule(1, q("ヅ"), q("ず"));     // written in katakana: never matches
    addRule(3, q("づ"), q("ず"), 0);  // not in use
    addRule(4, q("じじ"), q("じ"));   // applied after rule 2, on its result
    // The text first becomes ちぢぢづ. Rule 2 makes it ちじじづ and rule 4 then shortens that to ちじづ; づ
    // stays because rule 1 looks for katakana, which is gone by then, and rule 3 is off.
    EXPECT_EQ(cfMkStr(q("ﾁﾁﾞﾁﾞﾂﾞ")), q("ちじづ"));
    setDelstr(q("a･"));  // half-width in the setting; deletes the full-width forms
    // The text becomes Ａ・Ｂ・Ａ and the setting Ａ・, so both letters and both dots go and Ｂ is left.
    // The delete characters are normalised like the text, otherwise the half-width ones would
    // match nothing.
    EXPECT_EQ(cfMkStr(q("a・b・ａ")), q("Ｂ"));
}

TEST_F(LibraryRules, CachedNormalisationUsesItsCachesUntilReloaded) {
    setDelstr(q("x"));
    addRule(1, q("あ"), q("い"));
    // Emptied by hand to begin from a known state, since the order of the calls below is what is
    // being tested.
    mCutList.clear();
    mExpression.clear();
    EXPECT_EQ(cfMkStr2(q("xあ"), false), q("Ｘい"));  // no delete characters before a reload
    // Even an empty text reloads the caches when true is passed. The next line shows it: x is now
    // deleted, although that call itself asks for no reload.
    EXPECT_EQ(cfMkStr2(QString(), true), QString());
    EXPECT_EQ(cfMkStr2(q("xあ"), false), q("い"));
    addRule(2, q("い"), q("う"));
    EXPECT_EQ(cfMkStr2(q("あ"), false), q("い"));  // rules cached
    // The reload brings in rule 2, so あ becomes い by rule 1 and then う by rule 2. The line before
    // still stopped at い.
    EXPECT_EQ(cfMkStr2(q("あ"), true), q("う"));
    EXPECT_EQ(cfMkStr(q("xあ")), q("う"));
}

TEST(SearchKey, LikeWord) {
    struct Case {
        const char* name;
        const char* word;
        int mode;
        const char* sql;
    };
    // The mode decides where the extra percent signs go between the backquotes: after the word for
    // 1, on both sides for 2, before it for 3 and nowhere for 4. Percent, underscore and backslash
    // get a backslash so that LIKE takes them literally, and a quote is doubled for the SQL
    // string. Modes 0 and 5 give no condition at all.
    const Case cases[] = {
        {"begins with", "ＡＢ", 1, " like '%`ＡＢ%`%'"},
        {"contains", "ＡＢ", 2, " like '%`%ＡＢ%`%'"},
        {"ends with", "ＡＢ", 3, " like '%`%ＡＢ`%'"},
        {"equals", "ＡＢ", 4, " like '%`ＡＢ`%'"},
        {"percent sign", "50%", 4, " like '%`50\\%`%'"},
        {"underscore", "a_b", 1, " like '%`a\\_b%`%'"},
        {"backslash", "a\\b", 4, " like '%`a\\\\b`%'"},
        {"quote", "o'k", 4, " like '%`o''k`%'"},
        {"mode 0", "ＡＢ", 0, ""},
        {"mode 5", "ＡＢ", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfMkLikeWord(q(c.word), c.mode), q(c.sql));
    }
}

TEST(SearchKey, LikeWordMatchesKeyListsOnTheServer) {
    // Each row a key list, next to words it must not match.
    const char* lists = "('`50%`'), ('`500`'), ('`A_B`'), ('`AXB`'), ('`A\\B`'), ('`AB`'), ('`X``ABC`')";
    struct Case {
        const char* name;
        const char* word;
        int mode;
        const char* matched;
    };
    // The lists hold near misses for each word. `500` would match 50% if the percent sign were not
    // escaped, and `AXB` would match A_B if the underscore were not. In the list `X``ABC` the
    // doubled backquote is the end of one word and the start of the next.
    const Case cases[] = {
        {"50% equals only the literal word", "50%", 4, "`50%`"}, {"50 begins two words", "50", 1, "`50%` `500`"},
        {"A_B equals only itself", "A_B", 4, "`A_B`"},           {"backslash word equals itself", "A\\B", 4, "`A\\B`"},
        {"AB begins AB and ABC", "AB", 1, "`AB` `X``ABC`"},      {"_B ends only A_B", "_B", 3, "`A_B`"},
        {"second word of a list", "ABC", 4, "`X``ABC`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The condition is added after arg has run, so its percent signs cannot be taken for place
        // marks.
        EXPECT_EQ(
            test::scalar(
                QStringLiteral("select string_agg(k, ' ' order by k) from (values %1) v(k) where k").arg(q(lists)) +
                cfMkLikeWord(q(c.word), c.mode))
                .toString(),
            q(c.matched));
    }
}

TEST_F(BookKeys, RebuildsTheNineKeys) {
    set(q("title1 = 'ﾎﾝ', title1_yomi = 'ほん', sub_title = '', naiyou = 'なか', publica = 'abc', "
          "introduction = 'しょうかい', writer_kanji = '著者', keyword = 'き', keyword_yomi = 'キ'"));
    // Seq 2 is inserted before seq 1, so a key built in insertion order would come out wrong.
    test::exec(QStringLiteral("insert into book_keyword (book_id, seq, keyword_key, keyword_yomi_key) values "
                              "(%1, 2, 'ｂ', ''), (%1, 1, 'ａ', 'Ａ')")
                   .arg(mId));
    test::exec(QStringLiteral("insert into book_writer (book_id, seq, writer_name_key, writer_namey_key) values "
                              "(%1, 1, 'W1', ''), (%1, 2, null, 'W2Y')")
                   .arg(mId));
    test::exec(QStringLiteral("insert into book_studylist (book_id, seq, title, title_yomi) values "
                              "(%1, 1, 'ﾍﾞﾝｷｮｳ', null)")
                   .arg(mId));
    test::exec(QStringLiteral("insert into book_aboutwriter (book_id, seq, aboutwriter) values "
                              "(%1, 1, ''), (%1, 2, 'ｻｯｶ')")
                   .arg(mId));
    cpUpdSearchKeyWord(mId);
    struct Case {
        const char* column;
        const char* key;
    };
    // In sk_title ﾎﾝ and ほん give the same word and both are kept, while the empty sub_title adds
    // none. The stored keys of writers and keywords are used unchanged, so W1 stays half-width.
    // Writers skip the empty and the null value and end with writer_kanji; keywords keep the empty
    // one, which is why `ｂ` is followed by two more backquotes.
    const Case cases[] = {
        {"sk_title", "`ほん``ほん``なか`"},  // naiyou is a title source too
        {"sk_naiyou", "`なか`"},
        {"sk_publica", "`ＡＢＣ`"},
        {"sk_introduction", "`しょうかい`"},
        {"sk_kenmei", "`き``き`"},
        {"sk_keyword", "`ａ``Ａ``ｂ```"},  // as stored, an empty yomi key still a word
        {"sk_auth", "`W1``W2Y``著者`"},
        {"sk_studylist", "`べんきょう`"},
        {"sk_aboutwriter", "`さっか`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(key(c.column), q(c.key));
    }
}

TEST_F(BookKeys, BookWithoutSourcesGetsEmptyKeys) {
    set(q("sk_title = 'old', sk_auth = 'old'"));
    cpUpdSearchKeyWord(mId);
    for (const char* c : {"sk_title", "sk_publica", "sk_keyword", "sk_auth", "sk_studylist", "sk_naiyou",
                          "sk_introduction", "sk_aboutwriter", "sk_kenmei"}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(key(c), QString());
    }
    EXPECT_NO_THROW(cpUpdSearchKeyWord(mId + 1));  // no such book: nothing written
}

// A page of books written at once gets, book by book, the keys each gets on its own.
TEST_F(BookKeys, APageOfBooksGetsTheKeysOfEachBookOnItsOwn) {
    addRule(1, QStringLiteral("本"), QStringLiteral("ほん"));
    setDelstr(QStringLiteral("・"));
    struct Case {
        const char* name;
        const char* book;      // assignments on the book row
        const char* children;  // rows of the child tables, %1 the book id
    };
    // The third row puts in text that is hard to pass on: quotes, the backquote that also delimits
    // words, a backslash, a real line break from the E'' string and an emoji. The last row inserts
    // children against their seq order.
    const Case cases[] = {
        {"nothing to key", "", ""},
        {"title sources, rule and delete character", "title1 = 'ばいおりん・の本', serise = 'ｼﾘｰｽﾞ', naiyou = 'なか'",
         ""},
        {"quotes, backquotes, backslashes and JSON's own characters",
         "title1 = 'it''s `q` \\ \"x\"', publica = E'a\\nb', introduction = '😀 絵文字'", ""},
        {"children in seq order, empty and null values", "writer_kanji = '著者', keyword = 'き'",
         "insert into book_keyword (book_id, seq, keyword_key, keyword_yomi_key) values (%1, 2, 'ｂ', ''), (%1, 1, 'ａ', null);"
         "insert into book_writer (book_id, seq, writer_name_key, writer_namey_key) values (%1, 2, null, 'Y2'), (%1, 1, 'W1', '');"
         "insert into book_studylist (book_id, seq, title, title_yomi) values (%1, 1, 'ﾍﾞﾝｷｮｳ', null);"
         "insert into book_aboutwriter (book_id, seq, aboutwriter) values (%1, 2, 'ｻｯｶ'), (%1, 1, '')"},
    };
    const char* columns[] = {"sk_title",  "sk_publica",      "sk_keyword",     "sk_auth",  "sk_studylist",
                             "sk_naiyou", "sk_introduction", "sk_aboutwriter", "sk_kenmei"};
    QList<int> ids;
    for (const Case& c : cases) {
        // Ids run on from mId + 1, so mId itself stays outside the page as a book that must not
        // change.
        const int id = mId + 1 + int(ids.size());
        ids << id;
        test::exec(QStringLiteral("insert into book (book_id) values (%1)").arg(id));
        if (*c.book)
            test::exec(QStringLiteral("update book set %1 where book_id = %2").arg(QString::fromUtf8(c.book)).arg(id));
        if (*c.children) test::exec(QString::fromUtf8(c.children).arg(id));
    }
    // The fixture removes just the rows of mId. This object removes those of the added books when
    // the test is left, also when it is left early by an exception.
    struct Cleanup {
        QList<int> ids;
        ~Cleanup() {
            for (const char* t : {"book_writer", "book_keyword", "book_studylist", "book_aboutwriter", "book"})
                for (int id : ids)
                    test::exec(QStringLiteral("delete from %1 where book_id = %2").arg(QLatin1String(t)).arg(id));
        }
    } cleanup{ids};
    // The keys come back in the order of columns, so index 0 is sk_title and index 3 is sk_auth in
    // the checks at the end.
    auto keysOf = [&](int id) {
        QStringList k;
        for (const char* c : columns)
            k << test::scalar(QStringLiteral("select coalesce(%1, 'NULL') from book where book_id = %2")
                                  .arg(QLatin1String(c))
                                  .arg(id))
                     .toString();
        return k;
    };
    QList<QStringList> alone;
    for (int id : ids) {
        cpUpdSearchKeyWord(id);
        alone << keysOf(id);
    }
    // Overwrites the keys from the single runs, otherwise a page run that wrote nothing would
    // still compare equal.
    test::exec(
        QStringLiteral(
            "update book set sk_title = 'x', sk_publica = 'x', sk_keyword = 'x', sk_auth = 'x', sk_studylist = 'x',"
            " sk_naiyou = 'x', sk_introduction = 'x', sk_aboutwriter = 'x', sk_kenmei = 'x' where book_id >= %1")
            .arg(mId + 1));
    QList<int> page = ids;
    page << mId + 100;  // no such book: nothing written
    cpUpdSearchKeyWords(*pconMain, page, cfMkStrReader());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(keysOf(ids[i]), alone[i]);
    }
    // Comparing the two ways would miss a mistake they share, so two keys are also checked by
    // value. From ばいおりん・の本 the dot is deleted and 本 is replaced by ほん, giving ばいおりんのほん.
    EXPECT_EQ(alone[1][0], QStringLiteral("`ばいおりんのほん``しりーず``なか`"));
    EXPECT_EQ(alone[3][3], QStringLiteral("`W1``Y2``著者`"));
    EXPECT_EQ(keysOf(mId), QStringList(std::size(columns), QStringLiteral("NULL")));  // not in the page
}
