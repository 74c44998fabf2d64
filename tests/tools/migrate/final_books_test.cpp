// The final pass over the records of the live database: volume titles, readings and series
// merged, volume and year sort keys, TRC records made local, search keys rebuilt.
#include <gtest/gtest.h>

#include "foundation/Queries.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/AdjustPasses.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

namespace {
// Books of this test, out of the way of the demo data.
constexpr int kFirst = 9001, kLast = 9099;

// Keywords go before the books they belong to. The table local_jpno_serial is emptied completely,
// so that no serial from an earlier run affects the numbers given in this one.
void cleanUpBooks() {
    exec(QStringLiteral("delete from book_keyword where book_id between %1 and %2").arg(kFirst).arg(kLast));
    exec(QStringLiteral("delete from book where book_id between %1 and %2").arg(kFirst).arg(kLast));
    exec(QStringLiteral("delete from m_kind_expression where id >= 900"));
    exec(QStringLiteral("delete from local_jpno_serial"));
}

// The expression is pasted into the SQL text, so it can be a column or a whole concatenation, but
// it must hold no place marker such as %1, which the second arg() would fill. A null result comes
// back as an empty string; expressions that must tell the two apart use coalesce with 'NULL'.
QString bookField(int bookId, const QString& expr) {
    return scalar(QStringLiteral("select %1 from book where book_id = %2").arg(expr).arg(bookId)).toString();
}

}  // namespace

TEST(FinalBooks, TitlesKeysAndLocalNumbers) {
    // Cleaning before the inserts removes what an aborted run may have left under the same ids;
    // cleaning in the destructor also covers a failed ASSERT.
    struct Cleanup {
        Cleanup() { cleanUpBooks(); }
        ~Cleanup() { cleanUpBooks(); }
    } cleanup;
    // Both values show up in the results below: 001 stands inside the local numbers, and the
    // delete character is missing from the search key of book 9070.
    exec(QStringLiteral("update m_library set license_key = '001', delstr = '・' where id = '001'"));
    exec(QStringLiteral(
        "insert into book (book_id, jpno, title1, title1_yomi, n_title, n_title_yomi, title1_yomi2, serise2, serise2_yomi, servol2,"
        " servol2_yomi) values"
        " (9001, 'J1', 'かぜ', 'カゼ', 'かぜ２', 'カゼ２', null, null, null, null, null),"  // old title inside the volume title
        " (9002, 'J2', 'かぜ２', 'カゼ２', '２', '２', null, null, null, null, null),"  // volume title inside: unchanged
        " (9003, 'J3', 'かぜ', 'カゼ', 'そら', 'ソラ', null, null, null, null, null),"  // neither: joined
        " (9004, 'J4', '', 'ヨミ', 'そら', 'ソラ', null, null, null, null, null),"      // no title: the volume title
        " (9005, 'J5', 'かぜ', 'カゼ', 'そら', null, null, null, null, null, null),"  // no volume reading: the reading stays
        " (9006, 'J6', 'あい', 'アイ', 'うえ', 'ウエ', null, null, null, null, null),"  // same length, different: joined
        " (9007, 'J7', 'ほし', '', null, null, 'ABC', null, null, null, null),"
        " (9008, 'J8', 'ほし', 'ホシ ', null, null, 'ソラ', 'シリーズ', null, '3', 'サン')"));
    // The expressions are evaluated after the pass, and one book can serve several cases, as 9003
    // and 9008 do.
    struct Case {
        const char* name;
        int book;
        QString expr, expected;
    } merged[] = {
        {"X with volume title X2 becomes X2", 9001, QStringLiteral("title1 || '|' || title1_yomi"),
         QStringLiteral("かぜ２|カゼ２")},
        {"X2 with volume title 2 unchanged", 9002, QStringLiteral("title1 || '|' || title1_yomi"),
         QStringLiteral("かぜ２|カゼ２")},
        {"X with Y joined by a wide blank", 9003, QStringLiteral("title1 || '|' || title1_yomi"),
         QStringLiteral("かぜ　そら|カゼ　ソラ")},
        {"empty title takes the volume title", 9004, QStringLiteral("title1 || '|' || title1_yomi"),
         QStringLiteral("そら|ソラ")},
        {"a missing volume reading keeps the reading", 9005,
         QStringLiteral("title1 || '|' || coalesce(title1_yomi, 'NULL')"), QStringLiteral("かぜ　そら|カゼ")},
        {"same length, different", 9006, QStringLiteral("title1"), QStringLiteral("あい　うえ")},
        {"second reading into an empty reading", 9007,
         QStringLiteral("title1_yomi || '|' || coalesce(title1_yomi2, 'NULL')"), QStringLiteral("ABC|NULL")},
        {"second reading after the trimmed reading", 9008, QStringLiteral("title1_yomi"), QStringLiteral("ホシ　ソラ")},
        {"series volume after the series, its reading alone", 9008,
         QStringLiteral(
             "serise2 || '|' || serise2_yomi || '|' || coalesce(servol2, 'NULL') || coalesce(servol2_yomi, 'NULL')"),
         QStringLiteral("シリーズ　3|サン|NULLNULL")},
        {"volume titles emptied", 9003, QStringLiteral("coalesce(n_title, 'NULL') || coalesce(n_title_yomi, 'NULL')"),
         QStringLiteral("NULLNULL")},
    };

    // Sort keys: volume marks and years.
    struct Key {
        // "column" is the field the test fills and "source" the sort key that the pass makes from
        // it. Each row starts with the key 'keep', so an expected 'keep' means that the pass did
        // not touch it: １２ becomes 000012, while 1234567 has more than six digits and is left
        // alone. For years, 平成2 gives 1990 and 00 for the missing month, and 不明 clears the key.
        const char* column;
        const char* source;
        QString value, expected;
    } keys[] = {
        {"vol_mark", "vol_sort", QStringLiteral("１２"), QStringLiteral("000012")},
        {"vol_mark", "vol_sort", QStringLiteral("1.5"), QStringLiteral("keep")},
        {"vol_mark", "vol_sort", QStringLiteral("2-1"), QStringLiteral("keep")},
        {"vol_mark", "vol_sort", QStringLiteral("1E3"), QStringLiteral("keep")},
        {"vol_mark", "vol_sort", QStringLiteral("0"), QStringLiteral("keep")},
        {"vol_mark", "vol_sort", QStringLiteral("1234567"), QStringLiteral("keep")},
        {"vol_mark", "vol_sort", QStringLiteral("上"), QStringLiteral("keep")},
        {"pubyear", "pubyear_sort", QStringLiteral("2010.5"), QStringLiteral("201005")},
        {"pubyear", "pubyear_sort", QStringLiteral("平成2"), QStringLiteral("199000")},
        {"pubyear", "pubyear_sort", QStringLiteral("2010年5月3日"), QStringLiteral("20100503")},
        {"pubyear", "pubyear_sort", QStringLiteral("2010年"), QStringLiteral("201000")},  // as the catalogue keys it
        {"pubyear", "pubyear_sort", QStringLiteral("不明"), QString()},
    };
    // The twelve keys take the ids 9030 to 9041, clear of the merged books below and of 9060
    // onwards.
    int id = 9030;
    for (const Key& k : keys) {
        db::Query q(*pconMain);
        // Column names cannot be bound as parameters, so they are put into the text, while the id
        // and the value are bound.
        q.setSql(QStringLiteral("insert into book (book_id, jpno, %1, %2) values (:id, 'K', :v, 'keep')")
                     .arg(QLatin1String(k.column), QLatin1String(k.source)));
        q.bind(QStringLiteral("id"), id++);
        q.bind(QStringLiteral("v"), k.value);
        q.exec();
    }

    // A TRC record of library 001 when the largest local number has the serial 5.
    exec(QStringLiteral("insert into book (book_id, jpno, edit_kind, marc_kind, title1) values"
                        " (9060, 'ZZ001000000000000005', 2, null, 'ほか'), (9061, 'TRC123', 1, 'TRC', 'とらっく'),"
                        " (9062, 'N1', 1, 'NDL', 'ほか')"));
    // Search keys with the library's word rules and delete characters; another library's rule does nothing.
    exec(QStringLiteral("insert into m_kind_expression (lib_id, id, d_name, r_name, use_flg) values"
                        " ('001', 900, 'ゐ', 'い', 1), ('001', 901, 'ど', 'と', 0), ('002', 902, 'ど', 'X', 1)"));
    // In ゐど・の the rule 900 turns ゐ into い. Rule 901 is switched off and rule 902 belongs to
    // library 002, so ど stays. With the delete character ・ gone, the key is いどの.
    exec(QStringLiteral(
        "insert into book (book_id, jpno, title1, title1_yomi, writer_kanji) values (9070, 'S1', 'ゐど・の', '', 'ab')"));
    exec(QStringLiteral(
        "insert into book_keyword (book_id, seq, keyword_key, keyword_yomi_key) values (9070, 1, '', '')"));

    QString error;
    ASSERT_EQ(cfFinalAdjustPass(*pconMain, nullptr, error, 5), 0) << error.toStdString();
    for (const Case& c : merged) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bookField(c.book, c.expr), c.expected);
    }
    // The ids are not stored with the cases, so this loop has to start at the same number and keep
    // the same order as the inserts.
    id = 9030;
    for (const Key& k : keys) {
        SCOPED_TRACE(k.value.toStdString());
        EXPECT_EQ(bookField(id++, QLatin1String(k.source)), k.expected);
    }
    // Book 9060 holds the serial 5, so the TRC record gets 6: ZZ, the library 001 and fifteen
    // digits. concat_ws() skips nulls, hence the coalesce that makes the emptied marc_kind
    // visible.
    EXPECT_EQ(bookField(9061, QStringLiteral("concat_ws('|', jpno, edit_kind, coalesce(marc_kind, 'NULL'))")),
              QStringLiteral("ZZ001000000000000006|2|NULL"));
    // This record also starts with edit_kind 1, but its marc_kind is not TRC, so number and kind
    // stay.
    EXPECT_EQ(bookField(9062, QStringLiteral("jpno || '|' || marc_kind")), QStringLiteral("N1|NDL"));
    EXPECT_EQ(bookField(9070, QStringLiteral("concat_ws('|', sk_title, sk_keyword, sk_auth)")),
              QStringLiteral("`いどの`|````|`ＡＢ`"));
    EXPECT_EQ(bookField(9003, QStringLiteral("sk_title")), QStringLiteral("`かぜそら``かぜそら`"));
    EXPECT_EQ(scalar(QStringLiteral("select varchar_3 from m_library_yobi where id = '001'")).toString(),
              QStringLiteral("7.0.19"));

    // Run again: the merges have nothing left to do, the keys come out the same.
    const QString before =
        scalar(QStringLiteral(
                   "select string_agg(concat_ws('|', title1, title1_yomi, serise2, vol_sort, pubyear_sort, jpno,"
                   " sk_title), ',' order by book_id) from book where book_id between 9001 and 9099"))
            .toString();
    // The first run emptied the volume titles, so nothing is joined a second time, and book 9061
    // is no longer a TRC record, so it keeps its number instead of taking the next serial.
    ASSERT_EQ(cfFinalAdjustPass(*pconMain, nullptr, error, 5), 0) << error.toStdString();
    EXPECT_EQ(scalar(QStringLiteral(
                         "select string_agg(concat_ws('|', title1, title1_yomi, serise2, vol_sort, pubyear_sort, jpno,"
                         " sk_title), ',' order by book_id) from book where book_id between 9001 and 9099"))
                  .toString(),
              before);
}

TEST(FinalBooks, FailureNamesTheBookAndKeepsEarlierSubsteps) {
    struct Cleanup {
        Cleanup() { cleanUpBooks(); }
        ~Cleanup() {
            // The constraint has to go even when the test stops early, or it would refuse the sort
            // key 000099 in later tests; "if exists" covers a stop before it was added.
            exec(QStringLiteral("alter table book drop constraint if exists no_99"));
            cleanUpBooks();
        }
    } cleanup;
    // Book 9001 only needs its title merged, and book 9002 only a sort key from the mark 99, so
    // the failure falls in a later substep than the merge.
    exec(QStringLiteral(
        "insert into book (book_id, jpno, title1, n_title, vol_mark) values (9001, 'J1', 'かぜ', 'そら', null),"
        " (9002, 'J2', 'ほし', null, '99')"));
    // With "not valid" PostgreSQL does not check the rows already there but does check later
    // writes, so the update that sets 000099 for book 9002 fails.
    exec(QStringLiteral("alter table book add constraint no_99 check (vol_sort is distinct from '000099') not valid"));
    QString error;
    EXPECT_EQ(cfFinalAdjustPass(*pconMain, nullptr, error, 5), -702);
    EXPECT_TRUE(error.startsWith(QStringLiteral("lib_id:001\r\nMessage:"))) << error.toStdString();
    // The pass returned an error, yet the joined title is in the table: the merge before the
    // failing substep was not rolled back.
    EXPECT_EQ(bookField(9001, QStringLiteral("title1")), QStringLiteral("かぜ　そら"));
    // The log has to name book 9002, whose update failed, and not 9001, which went through;
    // further down it also holds the failing statement.
    const QString log = newestLog();
    EXPECT_TRUE(
        log.startsWith(QStringLiteral("[更新テーブル]\r\nbook\r\n[キー情報]\r\nbook_id:9002\r\njpno   :J2\r\n")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[内容]\r\n書誌調整\r\nupdate book set vol_sort"))) << log.toStdString();
}

// The year keys made in the work database before the copy, with the eras only the live
// database holds: the ones the final pass makes, so it leaves the copied rows alone.
TEST(FinalBooks, YearKeysPresetInTheWorkDatabaseWithTheLiveEras) {
    rebuildWorkDb();
    struct Case {
        const char* name;
        QString year, expected;
    } cases[] = {
        {"year and month", QStringLiteral("2010.5"), QStringLiteral("201005")},
        {"an era of the live database", QStringLiteral("平成2"), QStringLiteral("199000")},
        {"no year in it", QStringLiteral("不明"), QStringLiteral("NULL")},
        {"no year at all: left as it was", QString(), QStringLiteral("keep")},
    };
    // The work database has just been rebuilt, so the ids can start at 1; the loop that checks the
    // results counts them the same way.
    int id = 1;
    for (const Case& c : cases) {
        db::Query q(workDb());
        q.setSql(
            QStringLiteral("insert into book (book_id, jpno, pubyear, pubyear_sort) values (:id, 'K', :y, 'keep')"));
        q.bind(QStringLiteral("id"), id++);
        q.bind(QStringLiteral("y"), c.year);
        q.exec();
    }
    // The rows are read and written in the work database, while the second connection supplies the
    // eras. Without them 平成2 could not become 199000.
    cpPresetPubyearSort(workDb(), *pconMain);
    id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The coalesce separates a cleared key from an untouched one: 不明 is a text without a year
        // and loses its 'keep', while the row without any year text retains it.
        EXPECT_EQ(
            workScalar(QStringLiteral("select coalesce(pubyear_sort, 'NULL') from book where book_id = %1").arg(id++))
                .toString(),
            c.expected);
    }
}
