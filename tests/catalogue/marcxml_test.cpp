// A MARC-service record mapped into the work record.
#include <gtest/gtest.h>

#include "catalogue/DnBookMarcXml.h"
#include "catalogue/SorvikFunc2010.h"
#include "tests/catalogue/CatalogueTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Joins one SQL expression over the author rows in seq order. string_agg leaves out rows where the
// expression is null, so callers wrap a column that may be null in coalesce. Both values go into
// one arg call, so a percent sign in the expression is not taken for a placeholder.
QString writers(const QString& key, const QString& expr) {
    return scalar(QStringLiteral("select string_agg(%1, '|' order by seq) from tmp_book_writer"
                                 " where client_key = '%2' and book_id = 1")
                      .arg(expr, key))
        .toString();
}

// A one-record reply with the given children of m23_book and the given author elements.
QString reply(const QString& book, const QString& rest = QString()) {
    // The author elements go after the book element and not inside it, which is where the mapping
    // looks for them.
    return QStringLiteral("<marcsearch_block><status>g000</status><hit_count>1</hit_count><m23_book>") + book +
           QStringLiteral("</m23_book>") + rest + QStringLiteral("</marcsearch_block>");
}

// The members are built in the order they are declared: the workstation needs rows, and key needs
// the workstation.
class MarcXmlMapping : public ::testing::Test {
protected:
    TestRows rows;
    MarkHooks marks;
    NdcRules ndc{3, 1, 1};
    Workstation ws{rows, QStringLiteral("WS-XML")};
    QString key = ws.key();

    void map(const QString& text) {
        // Clearing first means that a column the reply does not fill keeps its reset value and not
        // one from the case before.
        pClearWorkRecord(true);
        pSetTmpBookFromMarcXml(cfReadMarcReply(text));
    }
    // A null column reads as an empty string through these two helpers, so tests that care about
    // the difference call workBook directly.
    QString book(const QString& c) { return workBook(key, c).toString(); }
    QString local(const QString& c) { return workLocal(key, c).toString(); }
};

}  // namespace

TEST_F(MarcXmlMapping, ThreeRecordReplyFieldByField) {
    const int role = rows.addWriterDiv(QStringLiteral("著"));
    QString text = cfLoadUtf8Text(sourceDir() + QStringLiteral("tests/catalogue/data/reply-three-records.xml"));
    // The saved reply has a fixed role code, but the master gives 著 its number at run time, so the
    // code is replaced. The blanks around it are kept, so the mapping also has to cope with those.
    text.replace(QStringLiteral("<m24_m36_code> 1 </m24_m36_code>"),
                 QStringLiteral("<m24_m36_code> %1 </m24_m36_code>").arg(role));
    map(text);

    // The year and the volume also get sortable forms: 1976 becomes 197600, and volume 3 is padded
    // with zeros to 000003, so that comparing them as text gives the number order. The X of the
    // ISBN-10 is kept as it came, while the thirteenth digit of isbn13 is worked out anew.
    const struct {
        const char* column;
        QString value;
    } expected[] = {
        {"title1", QStringLiteral("はらぺこあおむし")},
        {"title1_yomi", QStringLiteral("ハラペコ　アオムシ")},
        {"sub_title", QStringLiteral("しかけえほん")},
        {"sub_title_yomi", QStringLiteral("シカケ エホン")},
        {"serise", QStringLiteral("世界の絵本")},
        {"serise_yomi", QStringLiteral("セカイ ノ エホン")},
        {"serise2", QStringLiteral("第二シリーズ")},
        {"serise2_yomi", QStringLiteral("ダイニ シリーズ")},
        {"serise3", QStringLiteral("第三シリーズ")},
        {"serise3_yomi", QStringLiteral("ダイサン シリーズ")},
        {"naiyou", QStringLiteral("内容の注記")},
        {"naiyou_yomi", QStringLiteral("ナイヨウ")},
        {"keyword", QStringLiteral("あおむし")},
        {"keyword_yomi", QStringLiteral("アオムシ")},
        {"titledefault", QStringLiteral("The very hungry caterpillar")},
        {"chuki", QStringLiteral("原著の注記")},
        {"publica", QStringLiteral("偕成社")},
        {"publica_yomi", QStringLiteral("カイセイシャ")},
        {"hanbaisya", QStringLiteral("販売社")},
        {"hanbaisya_yomi", QStringLiteral("ハンバイシャ")},
        {"pubyear", QStringLiteral("1976")},
        {"pubyear_sort", QStringLiteral("197600")},
        {"sync_year", QStringLiteral("1976")},
        {"sync_pymd", QStringLiteral("1976-05-01")},
        {"isbn", QStringLiteral("403328010X")},
        {"isbn13", QStringLiteral("9784033280103")},  // 9+21+8+12+0+9+3+6+8+0+1+0 = 77 -> 3
        {"marc_ndc", QStringLiteral("E")},
        {"class_mark", QStringLiteral("913")},
        {"price", QStringLiteral("1200")},
        {"vol_sort", QStringLiteral("000003")},
        {"vol_mark", QStringLiteral("3")},
        {"page", QStringLiteral("25p")},
        {"real_page", QStringLiteral("25")},
        {"size", QStringLiteral("27cm")},
        {"han", QStringLiteral("改訂版")},
        {"jpno", QStringLiteral("SV0001")},
        {"marc_kind", QStringLiteral("SVK")},
        {"kind_book_id", QStringLiteral("1")},
        // Authors of the whole document; the first has a role and no reading.
        {"writerlist", QStringLiteral("カール【著】,もり ひさし,二冊目の著者,三冊目の著者")},
        {"writerlist_yomi", QStringLiteral(",モリ ヒサシ,ニサツメ,サンサツメ")},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.column);
        EXPECT_EQ(book(QString::fromLatin1(e.column)), e.value);
    }
    EXPECT_EQ(local(QStringLiteral("class_mark")), QStringLiteral("913"));
    // The record holds the volume in half-width form and the copy in full-width form. The price
    // also differs between the two: 1200 in the record, 2400 in the copy, with 1200 again in
    // zeinuki_price.
    EXPECT_EQ(local(QStringLiteral("vol_mark")), QStringLiteral("３"));
    EXPECT_EQ(local(QStringLiteral("price")), QStringLiteral("2400"));
    EXPECT_EQ(local(QStringLiteral("zeinuki_price")), QStringLiteral("1200"));
    // The first author, カール, has no reading, so the mark is made from the second author's. An
    // empty place in writerlist_yomi does not stop the search for a reading.
    EXPECT_EQ(local(QStringLiteral("auth_mark")), QStringLiteral("AM[モリ ヒサシ]"));

    // Authors without a role get 0 and an empty role name. The third keeps its code 2 although no
    // name was found for it. The -1 would appear only for a null id, so it tells null from 0.
    EXPECT_EQ(
        writers(key, QStringLiteral(
                         "seq || ':' || writer_name || ':' || coalesce(writerdiv_id, -1) || ':' || writerdiv_name")),
        QStringLiteral("1:カール:%1:著|2:もり ひさし:0:|3:二冊目の著者:2:|4:三冊目の著者:0:").arg(role));
    EXPECT_EQ(writers(key, QStringLiteral("writer_namey_key")).isEmpty(), false);
    // The keyword elements become numbered rows of their own, separate from the record's single
    // keyword column checked above.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(seq || keyword || keyword_yomi || valid_flg, '|' order by seq)"
                                    " from tmp_book_keyword where client_key = 'WS-XML' and book_id = 1"))
                  .toString(),
              QStringLiteral("1昆虫コンチュウ1|2蝶チョウ1"));
}

// The number 1.50 is rounded to 2 for sorting, giving 000002, but is shown as 1.5. A volume such
// as 上 has no number, so its sort value stays null. With a small x the cleaned ISBN has only the
// nine digits 403328010, which is neither ten nor thirteen long, so both columns are null. A
// number starting with 979 has no ten-digit form; there isbn is empty and not null.
TEST_F(MarcXmlMapping, VolumesIsbnsAndReadings) {
    // Only the columns named in a case are checked. An empty copy map means that the case says
    // nothing about the copy's row.
    struct Case {
        const char* name;
        QString book;
        QVariantMap work;  // tmp_book columns; an invalid value: null
        QVariantMap copy;  // tmp_book_local columns
    } cases[] = {
        {"full-width number",
         QStringLiteral("<m23_volume>３</m23_volume>"),
         {{"vol_sort", "000003"}, {"vol_mark", "3"}},
         {{"vol_mark", "３"}}},
        {"kanji volume",
         QStringLiteral("<m23_volume>上</m23_volume>"),
         {{"vol_sort", QVariant()}, {"vol_mark", "上"}},
         {{"vol_mark", "上"}}},
        {"leading zero and decimal",
         QStringLiteral("<m23_volume>1.50</m23_volume>"),
         {{"vol_sort", "000002"}, {"vol_mark", "1.5"}},
         {{"vol_mark", "１．５"}}},
        {"capital X with hyphens",
         QStringLiteral("<m23_isbn>4-03-328010-X</m23_isbn>"),
         {{"isbn", "403328010X"}, {"isbn13", "9784033280103"}},
         {}},
        {"small x loses its check character",
         QStringLiteral("<m23_isbn>4-03-328010-x</m23_isbn>"),
         {{"isbn", QVariant()}, {"isbn13", QVariant()}},
         {}},
        {"979 has no ISBN-10",
         QStringLiteral("<m23_isbn>979-10-90636-07-1</m23_isbn>"),
         {{"isbn13", "9791090636071"}, {"isbn", ""}},
         {}},
        {"978 thirteen gives ten",
         QStringLiteral("<m23_isbn>9784033280103</m23_isbn>"),
         {{"isbn13", "9784033280103"}, {"isbn", "4033280103"}},
         {}},  // 140 mod 11 = 8 -> 3
        {"second reading alone",
         QStringLiteral("<m23_bnamey2>アオムシ</m23_bnamey2>"),
         {{"title1_yomi", "アオムシ"}},
         {}},
        {"no price", QStringLiteral("<m23_bname>A</m23_bname>"), {{"price", ""}}, {{"price", 0}, {"zeinuki_price", 0}}},
        {"empty element leaves the reset value",
         QStringLiteral("<m23_bname></m23_bname><m23_volume/>"),
         {{"title1", QVariant()}, {"vol_mark", QVariant()}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        map(reply(c.book));
        for (auto it = c.work.cbegin(); it != c.work.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const QVariant v = workBook(key, it.key());
            // An invalid value in the table asks for null. It needs its own check because null and
            // empty give the same string.
            if (it.value().isValid())
                EXPECT_EQ(v.toString(), it.value().toString());
            else
                EXPECT_TRUE(v.isNull()) << v.toString().toStdString();
        }
        for (auto it = c.copy.cbegin(); it != c.copy.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            // Compared as text, so the 0 expected for a missing price matches whatever number type
            // the column has.
            EXPECT_EQ(workLocal(key, it.key()).toString(), it.value().toString());
        }
    }
}

TEST_F(MarcXmlMapping, NoAuthorsGiveEmptyListsAndAMarkOfNothing) {
    map(reply(QStringLiteral("<m23_bname>A</m23_bname>")));
    EXPECT_EQ(workBook(key, QStringLiteral("writerlist")).toString(), QString());
    // The line above would accept null as well. These two checks make sure that the lists were
    // written, although they are empty.
    EXPECT_FALSE(workBook(key, QStringLiteral("writerlist")).isNull());
    EXPECT_FALSE(workBook(key, QStringLiteral("writerlist_yomi")).isNull());
    // With no author there is no reading, but the mark is still made, from an empty string.
    EXPECT_EQ(local(QStringLiteral("auth_mark")), QStringLiteral("AM[]"));
}

TEST_F(MarcXmlMapping, TwoAuthorsWithAndWithoutRole) {
    const int role = rows.addWriterDiv(QStringLiteral("著"));
    map(reply(QStringLiteral("<m23_bname>A</m23_bname>"),
              QStringLiteral("<m24_bookwriter><m24_m25_name>名一</m24_m25_name><m24_m25_namey>ヨミイチ</m24_m25_namey>"
                             "<m24_m36_code>%1</m24_m36_code></m24_bookwriter>"
                             "<m24_bookwriter><m24_m25_name>名二</m24_m25_name><m24_m25_namey>ヨミニ</m24_m25_namey>"
                             "</m24_bookwriter>")
                  .arg(role)));
    // The second author has no role element, so the name stands in the list without brackets. Both
    // readings are listed, and the mark uses the first.
    EXPECT_EQ(book(QStringLiteral("writerlist")), QStringLiteral("名一【著】,名二"));
    EXPECT_EQ(book(QStringLiteral("writerlist_yomi")), QStringLiteral("ヨミイチ,ヨミニ"));
    EXPECT_EQ(local(QStringLiteral("auth_mark")), QStringLiteral("AM[ヨミイチ]"));
}

// A role code that is no number ends the mapping: the author before it stays.
TEST_F(MarcXmlMapping, BadRoleCodeKeepsTheRowsBeforeIt) {
    // The steps of map() are written out here so that reading the reply stays outside the check
    // below. The exception must come from the mapping, not from the reader.
    pClearWorkRecord(true);
    const TMarcReply r =
        cfReadMarcReply(cfLoadUtf8Text(sourceDir() + QStringLiteral("tests/catalogue/data/reply-bad-role.xml")));
    EXPECT_THROW(pSetTmpBookFromMarcXml(r), TMarcReplyError);
    // The author rows are written one at a time and are not taken back when the exception comes.
    // At that moment title1 has not been written yet.
    EXPECT_EQ(writers(key, QStringLiteral("writer_name")), QStringLiteral("A"));
    EXPECT_TRUE(workBook(key, QStringLiteral("title1")).isNull());
}

// A valid reply nested 200,000 deep (1.4 MB) once kept the reader busy for minutes: it is
// refused before any document is built, as is a saved reply file past the size a reply has.
TEST(MarcReplyBounds, DeepRepliesAndHugeReplyFilesAreRefused) {
    QString deep = QStringLiteral("<marcsearch_block><status>g000</status><hit_count>1</hit_count><m23_book>");
    // Every opening tag gets its closing tag, so the reply is well formed and can be refused only
    // for its depth. At 3 + 4 characters a level, 200,000 levels make 1.4 million characters.
    for (int i = 0; i < 200000; ++i) deep += QStringLiteral("<m>");
    for (int i = 0; i < 200000; ++i) deep += QStringLiteral("</m>");
    deep += QStringLiteral("</m23_book></marcsearch_block>");
    EXPECT_THROW(cfReadMarcReply(deep), TMarcReplyError);
    const QString path = homeDir() + QStringLiteral("huge-reply.xml");
    // 25 MiB of blanks, or 26,214,400 bytes. The loader has to refuse the file itself, as nothing
    // here is passed on to the reply reader.
    writeFile(path, QByteArray(25 * 1024 * 1024, ' '));
    EXPECT_THROW(cfLoadUtf8Text(path), TMarcReplyError);
    // Removed at once, so the large file does not stay in the home directory for the tests that
    // follow.
    QFile::remove(path);
}
