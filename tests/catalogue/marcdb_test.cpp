// A row of the local MARC database mapped into the work record.
#include <gtest/gtest.h>

#include "catalogue/DnBookMarcDb.h"
#include "tests/catalogue/CatalogueTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The members depend on their order: the workstation takes rows, and key is read from the
// workstation. C++ builds members in the order they are declared and destroys them in reverse, so
// rows must stay first.
class MarcDbMapping : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so that the rows added below go to the tests'
    // own MARC database.
    static void SetUpTestSuite() { useOwnMarcDb(); }

    TestRows rows;
    MarkHooks marks;
    NdcRules ndc{3, 1, 1};
    Workstation ws{rows, QStringLiteral("WS-MARCDB")};
    QString key = ws.key();
    int serial = 0;

    // A marc row with the given columns; returns its number.
    QString addMarc(QVariantMap columns) {
        // The number joins the run's random seed and a counter: seed 7 and the second row give
        // T72. The counter starts again in each test, because gtest builds a new fixture object
        // for it.
        const QString no = QStringLiteral("T%1%2").arg(::testing::UnitTest::GetInstance()->random_seed()).arg(++serial);
        // A tg001 given by the caller is kept, which lets a test choose the number as it is
        // written, full-width letters included.
        if (!columns.contains(QStringLiteral("tg001"))) columns.insert(QStringLiteral("tg001"), no);
        return addMarcRow(rows, columns);
    }
    // Starts from a cleared work record, so values from an earlier row cannot pass for mapped
    // ones. The text begins as "before" to show whether the mapping replaced it.
    QString map(const QString& no) {
        pClearWorkRecord(true);
        QString text = QStringLiteral("before");
        pSetTmpBookFromMarcDb(no, text);
        return text;
    }
    // Returns the variant and not a string, so that tests can tell a null column from an empty
    // one.
    QVariant book(const QString& c) { return workBook(key, c); }
    // Gives one entry per author as seq:name:reading:role. A null reading or role is written as a
    // dash, so 1:A::- has an empty reading and 3:C:-:- has none. Without coalesce a null would
    // make the whole entry null, and string_agg would drop that author silently.
    QString writers() {
        return scalar(QStringLiteral(
                          "select string_agg(seq || ':' || writer_name || ':' || coalesce(writer_namey, '-') || ':' ||"
                          " coalesce(writerdiv_name, '-'), '|' order by seq) from tmp_book_writer"
                          " where client_key = 'WS-MARCDB' and book_id = 1"))
            .toString();
    }
};

}  // namespace

TEST_F(MarcDbMapping, RowFieldByField) {
    // The values carry blanks, full-width characters and hyphens on purpose. The number ＭＤ０００１ has
    // to arrive as MD0001, and " K913.6 " as K913.6 with the class mark 913. The page loses its
    // blanks, while the size keeps the one at its end.
    const QString no = addMarc({{"tg001", "ＭＤ０００１"},    {"tg010a", "978-4-03-328010-3"},
                                {"tg251a", " 書名 "},         {"tg251b", "副書名"},
                                {"tg270b", "出版社"},         {"tg270d", "2010/04/01"},
                                {"tg271b", "販売"},           {"tg275a", " 48p "},
                                {"tg275b", "２６ｃｍ "},      {"tg281a", "叢書"},
                                {"tg281s", "叢書二"},         {"tg281t", "叢書三"},
                                {"tg350a", "注記"},           {"tg360c", " 1500 "},
                                {"tg377a", "内容"},           {"tg377b", "ナイヨウ"},
                                {"tg551a", "ショメイ"},       {"tg561a", "フクショメイ"},
                                {"tg581a", "ソウショ"},       {"tg581s", "ソウショニ"},
                                {"tg581t", "ソウショサン"},   {"tg650a", "ケンメイ"},
                                {"tg650b", "件名"},           {"tg677a", " K913.6 "},
                                {"tg770a", "シュッパンシャ"}, {"tg771a", "ハンバイ"}});
    const QString text = map(no);
    // A default QVariant stands for a column that must be null. The ISBN-10 comes from the
    // thirteen digits: drop 978 and weight 403328010 by 10 down to 2, which gives
    // 40+0+24+21+12+40+0+3+0 = 140; 140 mod 11 is 8, and 11 - 8 gives the check digit 3.
    const struct {
        const char* column;
        QVariant value;
    } expected[] = {
        {"title1", "書名"},
        {"title1_yomi", "ショメイ"},
        {"title1_yomi2", QVariant()},
        {"sub_title", "副書名"},
        {"sub_title_yomi", "フクショメイ"},
        {"serise", "叢書"},
        {"serise_yomi", "ソウショ"},
        {"serise2", "叢書二"},
        {"serise2_yomi", "ソウショニ"},
        {"serise3", "叢書三"},
        {"serise3_yomi", "ソウショサン"},
        {"naiyou", "内容"},
        {"naiyou_yomi", "ナイヨウ"},
        {"keyword", "件名"},
        {"keyword_yomi", "ケンメイ"},
        {"chuki", "注記"},
        {"publica", "出版社"},
        {"publica_yomi", "シュッパンシャ"},
        {"hanbaisya", "販売"},
        {"hanbaisya_yomi", "ハンバイ"},
        {"page", "48p"},
        {"real_page", 48},
        {"size", "26cm "},
        {"pubyear", "2010/04/01"},
        {"sync_year", "2010"},
        {"sync_pymd", "2010-04-01"},
        {"class_mark", "913"},
        {"marc_ndc", "K913.6"},
        {"price", "1500"},
        {"jpno", "MD0001"},
        {"marc_kind", "SVK"},
        {"isbn13", "9784033280103"},
        {"isbn", "4033280103"},
        {"kind_book_id", "1"},
        {"writerlist", ""},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.column);
        const QVariant v = book(QString::fromLatin1(e.column));
        // A null variant also turns into an empty string, so comparing strings alone would not
        // notice a null column.
        if (e.value.isValid())
            EXPECT_EQ(v.toString(), e.value.toString());
        else
            EXPECT_TRUE(v.isNull());
    }
    EXPECT_EQ(workLocal(key, QStringLiteral("class_mark")).toString(), QStringLiteral("913"));
    // In the copy's row the price is the record's 1500 doubled, while zeinuki_price holds the 1500
    // unchanged. The two differ, so a mix-up of the columns would show.
    EXPECT_EQ(workLocal(key, QStringLiteral("price")).toInt(), 3000);
    EXPECT_EQ(workLocal(key, QStringLiteral("zeinuki_price")).toInt(), 1500);
    // The brackets hold the author reading the mark was made from. This row has no author columns,
    // so they are empty.
    EXPECT_EQ(workLocal(key, QStringLiteral("auth_mark")).toString(), QStringLiteral("AM[]"));
    // The MARC text: every column in the table's order, null ones empty.
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("<tg001>ＭＤ０００１</tg001>\r\n<tg010a>978-4-03-328010-3</tg010a>\r\n")));
    // tg551b was not given in the row, yet its tag pair must appear.
    EXPECT_TRUE(text.contains(QStringLiteral("<tg551b></tg551b>\r\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("<isbncd></isbncd>\r\n")));
    // The text handed back by the mapping and the text read by number must be the same.
    EXPECT_EQ(text, fGetMarcDbText(no));
}

TEST_F(MarcDbMapping, AuthorsFromTheResponsibilityNamesAndReadings) {
    // Roles are accepted only if they are in the master, so 著 and 絵 have to be there before the
    // rows are mapped. 訳 is left out for the case that expects no role.
    rows.addWriterDiv(QStringLiteral("著"));
    rows.addWriterDiv(QStringLiteral("絵"));
    // Names come from tg751b and readings from tg751a, paired by position; roles come from tg251f,
    // where ∥ stands before a role. In 文一//文二∥著//絵一∥絵 the first name has no role and takes 著 from
    // the second. A role is matched through the name as written, so 山田 太郎 with a blank does not
    // match 山田太郎. Where readings run out, the reading is null and its place in the list stays
    // empty, hence the comma at the end of エー,ビー,.
    struct Case {
        const char* name;
        QString tg251f, tg751b, tg751a;
        QString rows, writerlist, writerlistYomi;
    } cases[] = {
        {"comma-joined names, role at the end carried back", QStringLiteral("山田太郎，鈴木花子∥著"),
         QStringLiteral("山田太郎//鈴木花子"), QStringLiteral("ヤマダ タロウ//スズキ ハナコ"),
         QStringLiteral("1:山田太郎:ヤマダ タロウ:著|2:鈴木花子:スズキ ハナコ:著"),
         QStringLiteral("山田太郎【著】,鈴木花子【著】"), QStringLiteral("ヤマダ タロウ,スズキ ハナコ")},
        {"each its own role, an empty one carried from the next", QStringLiteral("文一//文二∥著//絵一∥絵"),
         QStringLiteral("文一//文二//絵一"), QStringLiteral("ア//イ//ウ"),
         QStringLiteral("1:文一:ア:著|2:文二:イ:著|3:絵一:ウ:絵"), QStringLiteral("文一【著】,文二【著】,絵一【絵】"),
         QStringLiteral("ア,イ,ウ")},
        {"names written differently: no roles", QStringLiteral("山田 太郎∥著"), QStringLiteral("山田太郎"),
         QStringLiteral("ヤマダ"), QStringLiteral("1:山田太郎:ヤマダ:-"), QStringLiteral("山田太郎"),
         QStringLiteral("ヤマダ")},
        {"three names, two readings", QStringLiteral("A//B//C"), QStringLiteral("A//B//C"),
         QStringLiteral("エー//ビー"), QStringLiteral("1:A:エー:-|2:B:ビー:-|3:C:-:-"), QStringLiteral("A,B,C"),
         QStringLiteral("エー,ビー,")},
        {"role not in the master is left out", QStringLiteral("A∥訳"), QStringLiteral("A"), QStringLiteral("エー"),
         QStringLiteral("1:A:エー:-"), QStringLiteral("A"), QStringLiteral("エー")},
        {"first reading empty: the mark takes the second", QStringLiteral("A//B"), QStringLiteral(" A // B "),
         QStringLiteral("// ビー "), QStringLiteral("1:A::-|2:B:ビー:-"), QStringLiteral("A,B"),
         QStringLiteral(",ビー")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is mapped from a row of its own into a cleared work record, so no author of
        // the case before is left.
        map(addMarc({{"tg251f", c.tg251f}, {"tg751b", c.tg751b}, {"tg751a", c.tg751a}}));
        EXPECT_EQ(writers(), c.rows);
        EXPECT_EQ(book(QStringLiteral("writerlist")).toString(), c.writerlist);
        EXPECT_EQ(book(QStringLiteral("writerlist_yomi")).toString(), c.writerlistYomi);
    }
    // Checked after the loop, so it sees the last case, whose first reading is empty. The order of
    // the cases matters here: a new one added at the end would change the expected mark.
    EXPECT_EQ(workLocal(key, QStringLiteral("auth_mark")).toString(), QStringLiteral("AM[ビー]"));
}

TEST_F(MarcDbMapping, DatesNullColumnsAndMissingRows) {
    // 2010.4 has no day, so it is not turned into a date: the year stays empty and sync_pymd takes
    // the text as it is. The full date 2010/04/01 in the test above gives 2010 and 2010-04-01.
    map(addMarc({{"tg270d", "2010.4"}, {"tg251a", "書名"}}));
    EXPECT_EQ(book(QStringLiteral("pubyear")).toString(), QStringLiteral("2010.4"));
    EXPECT_EQ(book(QStringLiteral("sync_year")).toString(), QString());
    EXPECT_EQ(book(QStringLiteral("sync_pymd")).toString(), QStringLiteral("2010.4"));
    // Columns that are null in the MARC row stay null in the work record and do not become empty
    // strings.
    EXPECT_TRUE(book(QStringLiteral("title1_yomi2")).isNull());
    EXPECT_TRUE(book(QStringLiteral("page")).isNull());

    // No such row: nothing written, the MARC text kept.
    pClearWorkRecord(true);
    // A title is set by hand first. If the mapping cleared or wrote the record for an unknown
    // number, this value would be gone.
    cpSetWorkBook({{QStringLiteral("title1"), QStringLiteral("前")}});
    QString text = QStringLiteral("before");
    pSetTmpBookFromMarcDb(QStringLiteral("no-such-number"), text);
    EXPECT_EQ(text, QStringLiteral("before"));
    EXPECT_EQ(book(QStringLiteral("title1")).toString(), QStringLiteral("前"));
    // Reading the text of an unknown number gives an empty string and no error.
    EXPECT_EQ(fGetMarcDbText(QStringLiteral("no-such-number")), QString());
    // A number that would change a spliced statement is only a value.
    EXPECT_EQ(fGetMarcDbText(QStringLiteral("x' or '1'='1")), QString());
}
