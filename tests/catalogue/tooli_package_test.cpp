// A TOOLi-S package mapped into the work record: the T-format mapping, the companion files,
// and packages made here (ZIP archives, signed self-extracting programs) opened for real.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include "catalogue/DnBookTooli.h"
#include "catalogue/FuncTOOLi.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/DbError.h"
#include "platform/archive/Limits.h"
#include "tests/catalogue/CatalogueTest.h"
#include "tests/fakes/ZipBomb.h"
#include "tests/fakes/tooli/TooliPackages.h"

using namespace bokla;
using namespace bokla::test;
using bokla::fakes::TPackageFiles;

namespace {

// The same number serves as package name, as the key behind the section markers of the companion
// files and as the argument of the import. These have to agree, or the companion sections count as
// another record's.
const QString kMarcNo = QStringLiteral("TRC00001");

// A T-format line: key of eight characters, indicator, value.
QString t(const char* key, const QString& value, const char* indicator = " ") {
    // The eight characters are a three-digit tag, a letter and a four-digit occurrence number, as
    // in 251A0001. The indicator is a blank unless given, never left out, so the value starts at
    // character 9, counted from 0.
    return QString::fromLatin1(key) + QString::fromLatin1(indicator) + value;
}

// The last line gets its CR LF too. An empty list still yields one line break, so a file with no
// bytes has to be given as an empty QByteArray instead.
QByteArray lines(const QStringList& l) { return (l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(); }

// The first entry is the header, which has no tag. The values need conversion on purpose: a
// full-width record number, a slash in the title, brackets around the pages, a ten-character ISBN
// and the class E, which ends as class mark 913 under the fixture's rules.
const QStringList kMarc = {
    QStringLiteral("TRC00001 20240401 header"),
    t("010A0001", QStringLiteral("4033280103"), "1"),
    t("080A0001", QStringLiteral("ＴＲＣ00001")),
    t("251A0001", QStringLiteral("はらぺこ/あおむし")),
    t("251F0001", QStringLiteral("エリック・カール‖さく")),
    t("270B0001", QStringLiteral("偕成社")),
    t("275A0001", QStringLiteral("〔25p〕")),
    t("551A0001", QStringLiteral("ハラペコ アオムシ")),
    t("677C0001", QStringLiteral("E")),
    t("751A0001", QStringLiteral("カール，エリック")),
};
const QStringList kNyTitle = {
    QStringLiteral("***CT00000000"),
    t("001A0001", QStringLiteral("よその本の話")),
    QStringLiteral("***ct") + kMarcNo,  // a marker in small letters
    t("001A0001", QStringLiteral("一つめの話")),
    t("501A0001", QStringLiteral("ヒトツメ/ノ ハナシ")),
    t("002A0001", QStringLiteral("二つめ")),
    t("002A0002", QStringLiteral("の話")),
    t("002P0001", QStringLiteral("p10-20")),
    QStringLiteral("***CT99999999"),
    t("003A0001", QStringLiteral("次の本の話")),
};
// Item 1 has two authors, of which the first names a role after ‖, and item 2 has one author
// without a role. The work record is expected to hold no role for the first and an empty one for
// the second.
const QStringList kNyAuth = {
    QStringLiteral("***CA") + kMarcNo,          t("001F0001", QStringLiteral("［山田 太郎］‖文")),
    t("001F0002", QStringLiteral("鈴木 花子")), t("501P0001", QStringLiteral("ヤマダ/タロウ")),
    t("002F0001", QStringLiteral("佐藤 次郎")),
};
// Chapters are 2xx and the lines under them 3xx, matched by the last two digits: 301 belongs to
// 201, and 302 to 202. The second 301 line stands after chapter 202 but is expected under chapter
// 201. Lines with 401 are dropped.
const QStringList kMokuji = {
    QStringLiteral("***CC") + kMarcNo,
    t("201A0001", QStringLiteral("第一章")),
    t("301A0001", QStringLiteral("一の一")),
    t("202A0001", QStringLiteral("第二章")),
    t("302A0001", QStringLiteral("二の一")),
    t("301A0002", QStringLiteral("一の二")),
    t("401A0001", QStringLiteral("使われない行")),
};

TPackageFiles fullPackage() {
    // marc.TXT has to stay first: the test of entry names inserts its extra entry right behind it.
    // The names are written partly in small and partly in capital letters, and the import is
    // expected to find them either way.
    return {{QStringLiteral("marc.TXT"), lines(kMarc)},
            {QStringLiteral("nytitle.TXT"), lines(kNyTitle)},
            {QStringLiteral("nyauth.TXT"), lines(kNyAuth)},
            {QStringLiteral("MOKUJI.TXT"), lines(kMokuji)}};
}

// The package form and NDC edition of the library for one scope.
struct LibraryForm {
    // These initialisers run before the constructor's body, so both old values are read before set
    // overwrites them. Moving the reads into the body after set would save the test's own values.
    QVariant form = scalar(QStringLiteral("select smallint_6 from m_library_yobi where id = '001'"));
    QVariant ndc = scalar(QStringLiteral("select ndc_select from m_library where id = '001'"));
    LibraryForm(int packageForm, int ndcSelect) { set(packageForm, ndcSelect); }
    void set(int packageForm, int ndcSelect) {
        // Form 3 goes with a ZIP archive and form 2 with a self-extracting program. A test that
        // switches form within its scope calls set again; the values to restore remain those from
        // before the first change.
        exec(QStringLiteral("update m_library_yobi set smallint_6 = %1 where id = '001'").arg(packageForm));
        exec(QStringLiteral("update m_library set ndc_select = %1 where id = '001'").arg(ndcSelect));
    }
    ~LibraryForm() {
        // A null column has to go back as the word null, since an empty text in its place would
        // break the update statement. The destructor also runs when an ASSERT leaves the test
        // early, so the library row is restored then too.
        auto lit = [](const QVariant& v) { return v.isNull() ? QStringLiteral("null") : v.toString(); };
        exec(QStringLiteral("update m_library_yobi set smallint_6 = %1 where id = '001'").arg(lit(form)));
        exec(QStringLiteral("update m_library set ndc_select = %1 where id = '001'").arg(lit(ndc)));
        // Both rows are fetched again after they have been restored. Doing this before the updates
        // would fetch the test's values.
        cfGetM_Library(true);
        cfGetM_Library_Yobi(true);
    }
};

// Every file below a folder, as paths relative to it.
QStringList filesBelow(const QString& folder) {
    QStringList out;
    // Hidden and system files are included so that a leftover under such a name is noticed.
    // Folders aren't listed, so an empty folder left behind needs its own check. The list is
    // sorted below because the iterator gives no fixed order, and the tests compare whole lists.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Members are built from top to bottom: ws needs rows, and key is taken from ws. Moving key above
// ws would read an object that isn't built yet.
class TooliMapping : public ::testing::Test {
protected:
    TestRows rows;
    MarkHooks marks;
    // The fixture's rule has the same three numbers as the rule called all in the mapping test.
    // Tests that open a package don't pass a rule themselves, so their expected class mark 913 for
    // an E rests on this line.
    NdcRules ndc{0, 1, 1};
    Workstation ws{rows, QStringLiteral("WS-TOOLI")};
    QString key = ws.key();
    MsgRecorder boxes;

    void SetUp() override {
        // The download folder is removed as a whole after a test, so tests that write a package
        // create it again first.
        rows.onCleanup([] { QDir(cfTOOLiMarcDownloadPath()).removeRecursively(); });
        pClearWorkRecord(true);
    }
    // Maps lines directly, without a package file: a header is put in front because the first line
    // isn't read as a field, the mapped record gets its MARC text, and one call writes both. The
    // list is taken by value, so the caller's case stays as it was.
    void map(QStringList marc, const TNdcRule& rule, bool ndc10 = false) {
        marc.prepend(QStringLiteral("header"));
        // Clearing first matters because columns that a case expects to be null would otherwise
        // still show the value of the case before.
        pClearWorkRecord(true);
        TTooliRecord r = cfMapTooliMarc(marc, rule, ndc10, cfTooliColumnWidths());
        // The three pairs of an empty list and false stand for the companion files, none of which
        // exists here, so the text consists of the MARC lines alone.
        r.marcText = cfTooliMarcText(marc, {}, false, {}, false, {}, false);
        cpWriteTooliRecord(r, kMarcNo);
    }
    QVariant book(const QString& c) { return workBook(key, c); }
    QVariant local(const QString& c) { return workLocal(key, c); }
    QString agg(const QString& table, const QString& expr) {
        // string_agg skips nulls, and joining a null with || gives null, so one missing column
        // would make its whole row vanish from the result. Callers therefore wrap columns that can
        // be null in coalesce. Without rows the answer is an empty string.
        return scalar(QStringLiteral(
                          "select string_agg(%1, '|' order by seq) from %2 where client_key = '%3' and book_id = 1")
                          .arg(expr, table, key))
            .toString();
    }
    QString package(const QString& name) { return cfTOOLiMarcDownloadPath() + QLatin1Char('/') + name; }
};

}  // namespace

// Each case maps a few lines and names the columns it cares about; other columns aren't checked.
// The cases share one work record, which map clears, so their order doesn't matter.
TEST_F(TooliMapping, RecordLinesIntoTheWorkRecord) {
    // The two rules differ in the picture-book and K settings. Under all, an E keeps marc_ndc E
    // but gets class mark 913, and K with 913 gives K913 and class mark 913. Under plain the class
    // mark stays E, or K913.
    const TNdcRule all{0, 1, 1};
    const TNdcRule plain{0, 0, 0};
    // Sixty digits against an expected fifty: the publication year is cut to its column's width,
    // so an overlong value is shortened and doesn't stop the write.
    const QString longYear = QString(60, QLatin1Char('9'));
    struct Case {
        const char* name;
        // Given without the header, which map adds. For 010A the indicator picks the prefix: 1
        // turns 4033280103 into 9784033280103, and 2 turns 1234567890 into 9791234567890 with no
        // ISBN-10. The ten characters follow the prefix unchanged. Twelve or five characters would
        // not do: 12345 writes neither column.
        QStringList lines;
        TNdcRule rule;
        // Decides between the editions. With 677C 913 and 677D 913.6, true takes 913.6 and false
        // keeps 913. The same holds for the lines that replace an E: 677G counts with NDC 10,
        // while 677F counts without it.
        bool ndc10;
        // An invalid QVariant demands null. A QString() is a valid variant, so it accepts an empty
        // text as well as null, as in the case of a 979 number without an ISBN-10.
        QVariantMap book;  // an invalid value: null
        // Columns of the copy, which can differ from the book's. The volume mark ３ is stored as 3
        // in the book but stays full-width here, and a price of 1200 gives 2400 in price and 1200
        // in zeinuki_price, so mixing up the two columns would show.
        QVariantMap local;
    } cases[] = {
        {"010A indicator 1 and ten characters: 978 in front",
         {t("010A0001", QStringLiteral("4033280103"), "1")},
         all,
         false,
         {{"isbn13", QStringLiteral("9784033280103")}, {"isbn", QStringLiteral("4033280103")}},
         {}},
        {"010A without indicator: the ten characters are the ISBN-10",
         {t("010A0001", QStringLiteral("4-03-328010-3"))},
         all,
         false,
         {{"isbn", QStringLiteral("4033280103")}, {"isbn13", QStringLiteral("9784033280103")}},
         {}},
        {"010A indicator 2: 979 and no ISBN-10, so a second line still fills both",
         {t("010A0001", QStringLiteral("1234567890"), "2"), t("010A0002", QStringLiteral("4033280103"), "1")},
         all,
         false,
         {{"isbn13", QStringLiteral("9784033280103")}, {"isbn", QStringLiteral("4033280103")}},
         {}},
        {"010A indicator 2 alone",
         {t("010A0001", QStringLiteral("1234567890"), "2")},
         all,
         false,
         {{"isbn13", QStringLiteral("9791234567890")}, {"isbn", QString()}},
         {}},
        {"a second 010A once both are filled changes nothing",
         {t("010A0001", QStringLiteral("4033280103"), "1"), t("010A0002", QStringLiteral("4000000000"), "1")},
         all,
         false,
         {{"isbn13", QStringLiteral("9784033280103")}},
         {}},
        {"010A of another length writes nothing",
         {t("010A0001", QStringLiteral("12345"), "1")},
         all,
         false,
         {{"isbn", QVariant()}, {"isbn13", QVariant()}},
         {}},
        {"010F set ISBN",
         {t("010F0001", QStringLiteral("4-03-328010-3"))},
         all,
         false,
         {{"isbn_set", QStringLiteral("4033280103")},
          {"isbn13_set", QStringLiteral("9784033280103")},
          {"isbn", QVariant()}},
         {}},
        {"677C then 677D with NDC 10: the 10th edition's number",
         {t("677C0001", QStringLiteral("913")), t("677D0001", QStringLiteral("913.6"))},
         all,
         true,
         {{"marc_ndc", QStringLiteral("913.6")}, {"class_mark", QStringLiteral("913.6")}},
         {{"class_mark", QStringLiteral("913.6")}}},
        {"677D without NDC 10 is not taken",
         {t("677C0001", QStringLiteral("913")), t("677D0001", QStringLiteral("913.6"))},
         all,
         false,
         {{"marc_ndc", QStringLiteral("913")}},
         {{"class_mark", QStringLiteral("913")}}},
        {"677C E then 677F with the picture-book rule on",
         {t("677C0001", QStringLiteral("E")), t("677F0001", QStringLiteral("913"))},
         all,
         false,
         {{"marc_ndc", QStringLiteral("913")}, {"class_mark", QStringLiteral("913")}},
         {}},
        {"677C E then 677F with the picture-book rule off",
         {t("677C0001", QStringLiteral("E")), t("677F0001", QStringLiteral("913"))},
         plain,
         false,
         {{"marc_ndc", QStringLiteral("E")}, {"class_mark", QStringLiteral("E")}},
         {{"class_mark", QStringLiteral("E")}}},
        {"677C C is a picture book of TOOLi-S",
         {t("677C0001", QStringLiteral("C"))},
         all,
         false,
         {{"class_mark", QStringLiteral("913")}},
         {}},
        {"677D E then 677G with NDC 10 and the picture-book rule",
         {t("677C0001", QStringLiteral("E")), t("677D0001", QStringLiteral("E")),
          t("677G0001", QStringLiteral("726.6"))},
         all,
         true,
         {{"marc_ndc", QStringLiteral("726.6")}},
         {{"class_mark", QStringLiteral("726.6")}}},
        {"677G without NDC 10 is not taken",
         {t("677C0001", QStringLiteral("Ｅ")), t("677G0001", QStringLiteral("726.6"))},
         all,
         false,
         {{"marc_ndc", QStringLiteral("E")}, {"class_mark", QStringLiteral("913")}},
         {}},
        {"677W K after 677C 913, the K rule on",
         {t("677C0001", QStringLiteral("913")), t("677W0001", QStringLiteral("K"))},
         all,
         false,
         {{"marc_ndc", QStringLiteral("K913")}, {"class_mark", QStringLiteral("913")}},
         {{"class_mark", QStringLiteral("913")}}},
        {"677W K after 677C 913, the K rule off",
         {t("677C0001", QStringLiteral("913")), t("677W0001", QStringLiteral("k"))},
         plain,
         false,
         {{"marc_ndc", QStringLiteral("K913")}, {"class_mark", QStringLiteral("K913")}},
         {}},
        {"677W of another value changes nothing",
         {t("677C0001", QStringLiteral("913")), t("677W0001", QStringLiteral("Y"))},
         plain,
         false,
         {{"marc_ndc", QStringLiteral("913")}},
         {}},
        {"two title lines and a slash",
         {t("251A0001", QStringLiteral("はらぺこ/あおむし")), t("251B0001", QStringLiteral("しかけ"))},
         all,
         false,
         {{"title1", QStringLiteral("はらぺこ　あおむし　しかけ")}},
         {}},
        {"readings, kanji and series",
         {t("281A0001", QStringLiteral("世界の絵本")), t("282A0001", QStringLiteral("第二")),
          t("285B0001", QStringLiteral("第三")), t("551A0001", QStringLiteral("ハラペコ／アオムシ")),
          t("551B0001", QStringLiteral("腹")), t("581A0001", QStringLiteral("セカイ/ノ")),
          t("585Z0001", QStringLiteral("典/拠")), t("462A0001", QStringLiteral("ダイニ"))},
         all,
         false,
         {{"serise", QStringLiteral("世界の絵本")},
          {"serise2", QStringLiteral("第二")},
          {"serise3", QStringLiteral("第三")},
          {"title1_yomi", QStringLiteral("ハラペコ　アオムシ")},
          {"title_kanji", QStringLiteral("腹")},
          {"serise_yomi", QStringLiteral("セカイ　ノ")},
          {"serise_tenkyo", QStringLiteral("典　拠")},
          {"serise2_yomi", QStringLiteral("ダイニ")}},
         {}},
        {"pages in brackets lose them only around the whole text",
         {t("275A0001", QStringLiteral("〔32p〕"))},
         all,
         false,
         {{"page", QStringLiteral("32p")}, {"real_page", 32}},
         {}},
        {"pages with the bracket inside keep it",
         {t("275A0001", QStringLiteral("〔32〕p"))},
         all,
         false,
         {{"page", QStringLiteral("〔32〕p")}},
         {}},
        {"price without its currency sign; the copy's prices from it",
         {t("360B0001", QStringLiteral("￥1200"))},
         all,
         false,
         {{"price", QStringLiteral("1200")}},
         {{"price", 2400}, {"zeinuki_price", 1200}}},
        {"no price: both copy prices 0",
         {t("251A0001", QStringLiteral("本"))},
         all,
         false,
         {{"price", QVariant()}},
         {{"price", 0}, {"zeinuki_price", 0}}},
        {"keywords joined with commas",
         {t("650A0001", QStringLiteral("アオムシ")), t("650B0001", QStringLiteral("あおむし")),
          t("651A0001", QStringLiteral("チョウ")), t("651B0001", QStringLiteral("ちょう/蝶"))},
         all,
         false,
         {{"keyword", QStringLiteral("あおむし,ちょう　蝶")}, {"keyword_yomi", QStringLiteral("アオムシ,チョウ")}},
         {}},
        {"a volume sort that is a number",
         {t("551C0001", QStringLiteral("3"))},
         all,
         false,
         {{"vol_sort", QStringLiteral("3")}},
         {}},
        {"a volume sort that is not",
         {t("551C0001", QStringLiteral("上"))},
         all,
         false,
         {{"vol_sort", QVariant()}},
         {}},
        {"the volume mark half-width, the copy's full-width",
         {t("690D0001", QStringLiteral("３"))},
         all,
         false,
         {{"vol_mark", QStringLiteral("3")}},
         {{"vol_mark", QStringLiteral("３")}}},
        {"the first publisher only; its reading with slashes",
         {t("270B0001", QStringLiteral("偕成社")), t("270B0002", QStringLiteral("別の社")), t("270D0001", longYear),
          t("770A0001", QStringLiteral("カイセイ/シャ")), t("770D0001", QStringLiteral("197605"))},
         all,
         false,
         {{"publica", QStringLiteral("偕成社")},
          {"publica_yomi", QStringLiteral("カイセイ　シャ")},
          {"pubyear", QString(50, QLatin1Char('9'))},
          {"pubyear_sort", QStringLiteral("197605")}},
         {}},
        {"the record number half-width, marked TIS",
         {t("080A0001", QStringLiteral("ＴＲＣ００００１"))},
         all,
         false,
         {{"jpno", QStringLiteral("TRC00001")}, {"marc_kind", QStringLiteral("TIS")}},
         {}},
        {"no record number: jpno and marc_kind as the reset left them",
         {t("251A0001", QStringLiteral("本"))},
         all,
         false,
         {{"jpno", QVariant()}, {"marc_kind", QVariant()}},
         {}},
        {"contents notes, introduction, notes, size, edition, other titles",
         {t("261A0001", QStringLiteral("原題")), t("265A0001", QStringLiteral("改訂版")),
          t("275B0001", QStringLiteral("２７ｃｍ")), t("275E0001", QStringLiteral("付録")),
          t("291B0001", QStringLiteral("副/題")), t("350A0001", QStringLiteral("注記")),
          t("377A0001", QStringLiteral("内容")), t("377G0001", QStringLiteral("紹介")),
          t("377J0001", QStringLiteral("別の紹介")), t("377L0001", QStringLiteral("続き")),
          t("491A0001", QStringLiteral("フク/ダイ")), t("551A0001", QString())},
         all,
         false,
         {{"titledefault", QStringLiteral("原題")},
          {"han", QStringLiteral("改訂版")},
          {"size", QStringLiteral("27cm")},
          {"chuki", QStringLiteral("付録　注記")},
          {"sub_title", QStringLiteral("副　題")},
          {"naiyou", QStringLiteral("内容　続き")},
          {"introduction", QStringLiteral("紹介")},
          {"sub_title_yomi", QStringLiteral("フク　ダイ")},
          {"title1_yomi", QVariant()}},
         {}},
        {"an introduction of 377J alone",
         {t("377J0001", QStringLiteral("別の紹介"))},
         all,
         false,
         {{"introduction", QStringLiteral("別の紹介")}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing to the database and reading back, rather than looking at the mapped record,
        // brings column widths and types into the check.
        map(c.lines, c.rule, c.ndc10);
        for (auto it = c.book.cbegin(); it != c.book.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const QVariant got = book(it.key());
            // Null is tested by itself because null and an empty text give the same string, and
            // the comparison below would let one pass for the other.
            if (!it.value().isValid())
                EXPECT_TRUE(got.isNull()) << got.toString().toStdString();
            else
                EXPECT_EQ(got.toString(), it.value().toString());
        }
        for (auto it = c.local.cbegin(); it != c.local.cend(); ++it) {
            SCOPED_TRACE(("local." + it.key()).toStdString());
            // Values are compared as text, so the number 2400 in a case matches the column
            // whatever numeric type it is read as.
            EXPECT_EQ(local(it.key()).toString(), it.value().toString());
        }
        // The MARC text row of every mapping.
        EXPECT_EQ(
            scalar(
                QStringLiteral("select marc_kind || ':' || jpno from tmp_book_marc where client_key = '%1'").arg(key))
                .toString(),
            QStringLiteral("TIS:") + kMarcNo);
    }
}

TEST_F(TooliMapping, AuthorsReadingsStudyListAndAuthorNotes) {
    const int role = rows.addWriterDiv(QStringLiteral("著"));
    // The mapping adds a role it doesn't find to m_writerdiv, a table that outlives the work
    // record, so the new row has to be removed by its name.
    rows.onCleanup([] { exec(QStringLiteral("delete from m_writerdiv where kind_name = '訳してみた'")); });
    // Has to be read before map runs. Afterwards the maximum would already include the role just
    // added, and the expected id would be one too high.
    const int nextRole = scalar(QStringLiteral("select max(id) + 1 from m_writerdiv")).toInt();
    // Writers are numbered in the order of their lines, not by occurrence number: 251F0001,
    // 251F0002 and 281F0001 become 1, 2 and 3. Readings are counted the same way, so 751P0001
    // belongs to writer 2 although its number is 1. The fourth reading has no name to go with it
    // and makes a row of its own.
    map({t("251F0001", QStringLiteral("山田/太郎‖著")), t("251F0002", QStringLiteral(" [鈴木]〔花子〕 ")),
         t("281F0001", QStringLiteral("佐藤‖訳してみた")), t("641A0001", QStringLiteral("サンスウ")),
         t("641B0001", QStringLiteral("算数")), t("641C0001", QStringLiteral("p1")),
         t("641B0003", QStringLiteral("国語")), t("751A0001", QStringLiteral("ヤマダ/タロウ")),
         t("751J0002", QStringLiteral("鈴木さんの紹介")), t("751P0001", QStringLiteral("スズキ ハナコ")),
         t("781A0001", QStringLiteral("サトウ")), t("791A0001", QStringLiteral("ヨミ ダケ")),
         t("751B0001", QStringLiteral("漢/字"))},
        TNdcRule{0, 1, 1});
    // Slashes become full-width spaces, brackets and outer blanks go, and the part after ‖ is the
    // role. The known role 著 keeps its existing id, the unknown one gets the next free id, and a
    // writer without a role has null in both role columns.
    EXPECT_EQ(
        agg(QStringLiteral("tmp_book_writer"),
            QStringLiteral("seq || ':' || coalesce(writer_name, '-') || ':' || coalesce(writer_namey, '-') || ':' ||"
                           " coalesce(writerdiv_id::text, '-') || ':' || coalesce(writerdiv_name, '-')")),
        QStringLiteral(
            "1:山田　太郎:ヤマダ　タロウ:%1:著|2:鈴木花子:スズキ ハナコ:-:-|3:佐藤:サトウ:%2:訳してみた|4:-:ヨミ ダケ:-:-")
            .arg(role)
            .arg(nextRole));
    EXPECT_EQ(scalar(QStringLiteral("select id from m_writerdiv where kind_name = '訳してみた'")).toInt(), nextRole);
    EXPECT_FALSE(agg(QStringLiteral("tmp_book_writer"), QStringLiteral("writer_name_key")).isEmpty());
    // Each name in this list ends with a comma, the last one included, and a role stands in 【】
    // behind its name. Writer 4 has no name and is left out. The list of readings below has commas
    // between the entries and none at the end.
    EXPECT_EQ(book(QStringLiteral("writerlist")).toString(),
              QStringLiteral("山田　太郎【著】,鈴木花子,佐藤【訳してみた】,"));
    EXPECT_EQ(book(QStringLiteral("writerlist_yomi")).toString(),
              QStringLiteral("ヤマダ　タロウ,スズキ ハナコ,サトウ,ヨミ ダケ"));
    // The author mark comes from the test's mark hooks, which wrap what they are given in AM[...].
    // It shows that the whole list of readings is handed over, not just the first author's.
    EXPECT_EQ(local(QStringLiteral("auth_mark")).toString(),
              QStringLiteral("AM[ヤマダ　タロウ,スズキ ハナコ,サトウ,ヨミ ダケ]"));
    EXPECT_EQ(book(QStringLiteral("writer_kanji")).toString(), QStringLiteral("漢　字"));
    // Here the occurrence number does become the row number: 641B0003 makes row 3 and no row 2 is
    // filled in. Reading, title and page with the same number share a row.
    EXPECT_EQ(
        agg(QStringLiteral("tmp_book_studylist"),
            QStringLiteral(
                "seq || ':' || coalesce(title, '-') || ':' || coalesce(title_yomi, '-') || ':' || coalesce(page, '-')")),
        QStringLiteral("1:算数:サンスウ:p1|3:国語:-:-"));
    // Notes on authors keep their occurrence number as well, so 751J0002 gives row 2 although it
    // is the only note.
    EXPECT_EQ(agg(QStringLiteral("tmp_book_aboutwriter"), QStringLiteral("seq || ':' || aboutwriter")),
              QStringLiteral("2:鈴木さんの紹介"));
}

TEST_F(TooliMapping, CompanionFilesGiveItemsAndContents) {
    struct Case {
        const char* name;
        TTooliCompanion which;
        QStringList lines;
        // False means that the record's own marker isn't in the lines. Markers match in capital
        // and small letters alike, so ***ct and ***Ct both count, the latter as the end of the
        // section before it.
        bool found;
        // A dash stands for null and an empty place for an empty text. 山田‖ has a role mark with
        // nothing behind it and gives role id 0 and an empty role, whereas two authors on one item
        // leave both null. The sub-title 副/題 keeps its slash, while its reading gets a space.
        QString items;  // seq:title:title_yomi:sub_title:sub_title_yomi:page:writer_name:writer_namey:role id:role
        QString contents;
    } cases[] = {
        {"a work and its reading",
         TTooliCompanion::NyTitle,
         {QStringLiteral("***CT") + kMarcNo, t("001A0001", QStringLiteral("一つめ")),
          t("501A0001", QStringLiteral("ヒトツメ/ノ"))},
         true,
         QStringLiteral("1:一つめ:ヒトツメ　ノ:-:-:-:-:-:-:-"),
         QString()},
        {"two titles of item 2; sub-title, page and their readings",
         TTooliCompanion::NyTitle,
         {QStringLiteral("***CT") + kMarcNo, t("002A0001", QStringLiteral("前半")),
          t("002D0001", QStringLiteral("後半")), t("002B0001", QStringLiteral("副/題")),
          t("002P0001", QStringLiteral("p5")), t("502G0001", QStringLiteral("フク/ダイ")),
          t("502R0001", QStringLiteral("ゼンハン")), t("0X1A0001", QStringLiteral("番号でない"))},
         true,
         QStringLiteral("2:前半　後半:ゼンハン:副/題:フク　ダイ:p5:-:-:-:-"),
         QString()},
        {"a marker in small letters",
         TTooliCompanion::NyTitle,
         {QStringLiteral("***ct") + kMarcNo, t("001A0001", QStringLiteral("小文字"))},
         true,
         QStringLiteral("1:小文字:-:-:-:-:-:-:-:-"),
         QString()},
        {"only other records' parts",
         TTooliCompanion::NyTitle,
         {QStringLiteral("***CT00000000"), t("001A0001", QStringLiteral("よその話"))},
         false,
         QString(),
         QString()},
        {"the following record's part is not read",
         TTooliCompanion::NyTitle,
         {QStringLiteral("***CT") + kMarcNo, t("001A0001", QStringLiteral("この本")), QStringLiteral("***Ct99999999"),
          t("002A0001", QStringLiteral("次の本"))},
         true,
         QStringLiteral("1:この本:-:-:-:-:-:-:-:-"),
         QString()},
        {"an author without role, then a second one",
         TTooliCompanion::NyAuth,
         {QStringLiteral("***CA") + kMarcNo, t("001F0001", QStringLiteral("［山田 太郎］")),
          t("501Y0001", QStringLiteral("ヤマダ/タロウ")), t("001F0002", QStringLiteral("鈴木‖絵")),
          t("501A0001", QStringLiteral("ヨミ"))},
         true,
         QStringLiteral("1:-:ヨミ:-:-:-:山田 太郎　鈴木:ヤマダ　タロウ:-:-"),
         QString()},
        {"an author with a role",
         TTooliCompanion::NyAuth,
         {QStringLiteral("***CA") + kMarcNo, t("001F0001", QStringLiteral("山田‖"))},
         true,
         QStringLiteral("1:-:-:-:-:-:山田:-:0:"),
         QString()},
        {"contents: chapters with the lines under them, past the next chapter",
         TTooliCompanion::Mokuji,
         {QStringLiteral("***CC") + kMarcNo, t("201A0001", QStringLiteral("201")),
          t("301A0001", QStringLiteral("301a")), t("202A0001", QStringLiteral("202")),
          t("302A0001", QStringLiteral("302")), t("301A0002", QStringLiteral("301b")),
          t("201B0001", QStringLiteral("使わない")), t("501A0001", QStringLiteral("使わない"))},
         true,
         QString(),
         QStringLiteral("1:201|2:301a|3:301b|4:202|5:302")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pClearWorkRecord(true);
        // The record starts empty and no MARC lines are mapped into it, so whatever is read back
        // comes from the companion lines of this case.
        TTooliRecord r;
        EXPECT_EQ(cpReadTooliCompanion(r, c.which, c.lines, kMarcNo), c.found);
        // Written even when no section was found. The empty strings expected then show that lines
        // of other records leave neither items nor contents behind.
        cpWriteTooliRecord(r, kMarcNo);
        EXPECT_EQ(
            agg(QStringLiteral("tmp_book_item"),
                QStringLiteral(
                    "seq || ':' || coalesce(title, '-') || ':' || coalesce(title_yomi, '-') || ':' ||"
                    " coalesce(sub_title, '-') || ':' || coalesce(sub_title_yomi, '-') || ':' || coalesce(page, '-') || ':' ||"
                    " coalesce(writer_name, '-') || ':' || coalesce(writer_namey, '-') || ':' ||"
                    " coalesce(writerdiv_id::text, '-') || ':' || coalesce(writerdiv_name, '-')")),
            c.items);
        EXPECT_EQ(agg(QStringLiteral("tmp_book_contents"), QStringLiteral("seq || ':' || contents")), c.contents);
    }
}

TEST_F(TooliMapping, PackagesOfBothFormsFillTheWorkRecord) {
    LibraryForm library(3, 0);
    // QFile::copy doesn't overwrite, so a chain file left in place would make the copy fail. The
    // certificate is what the signed program is checked against; the ZIP case gets by without it.
    QFile::remove(homeDir() + QStringLiteral("TOOLiSChain.pem"));
    ASSERT_TRUE(QFile::copy(fakes::testSigner().caPem, homeDir() + QStringLiteral("TOOLiSChain.pem")));
    rows.onCleanup([] { QFile::remove(homeDir() + QStringLiteral("TOOLiSChain.pem")); });
    // The authors in the package bring the roles さく and 文, which the mapping adds to the permanent
    // role table. They have to go again for the same reason as the package files.
    rows.onCleanup([] { exec(QStringLiteral("delete from m_writerdiv where kind_name in ('さく', '文')")); });
    struct Case {
        const char* name;
        int form;
        const char* file;
    } cases[] = {{"a ZIP archive", 3, "TRC00001.zip"}, {"a signed self-extracting program", 2, "TRC00001.exe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The form has to match the kind of file made below. Both forms carry the same four files,
        // so one set of expected values serves for both.
        library.set(c.form, 0);
        pClearWorkRecord(true);
        const QString path = package(QString::fromLatin1(c.file));
        QDir().mkpath(cfTOOLiMarcDownloadPath());
        if (c.form == 3)
            fakes::makeZipPackage(path, fullPackage());
        else
            fakes::makeSelfExtractingPackage(path, fullPackage());

        ASSERT_TRUE(fSetTmpBookFromTooli(nullptr, kMarcNo, path));
        // A box raised along the way would mean that the import succeeded with a complaint, so
        // success is checked together with silence. The last code is printed to show which box it
        // was.
        EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
        // Each value here is converted from kMarc: ＴＲＣ00001 to half-width, the slash in the title
        // to a full-width space, 〔25p〕 to 25p and the number 25. The title reading already has a
        // plain blank and keeps it.
        const struct {
            const char* column;
            QString value;
        } expected[] = {
            {"jpno", QStringLiteral("TRC00001")},
            {"marc_kind", QStringLiteral("TIS")},
            {"isbn13", QStringLiteral("9784033280103")},
            {"isbn", QStringLiteral("4033280103")},
            {"title1", QStringLiteral("はらぺこ　あおむし")},
            {"title1_yomi", QStringLiteral("ハラペコ アオムシ")},
            {"publica", QStringLiteral("偕成社")},
            {"page", QStringLiteral("25p")},
            {"real_page", QStringLiteral("25")},
            {"marc_ndc", QStringLiteral("E")},
            {"class_mark", QStringLiteral("913")},
            {"writerlist", QStringLiteral("エリック・カール【さく】")},
            {"writerlist_yomi", QStringLiteral("カール，エリック")},
        };
        for (const auto& e : expected) {
            SCOPED_TRACE(e.column);
            EXPECT_EQ(book(QString::fromLatin1(e.column)).toString(), e.value);
        }
        EXPECT_EQ(local(QStringLiteral("class_mark")).toString(), QStringLiteral("913"));
        // The items join two files: titles and pages from nytitle.TXT, authors from nyauth.TXT,
        // matched by item number. The pair of colons behind 佐藤 次郎 is an empty role. Nothing of the
        // neighbouring records' titles appears.
        EXPECT_EQ(
            agg(QStringLiteral("tmp_book_item"),
                QStringLiteral(
                    "seq || ':' || coalesce(title, '-') || ':' || coalesce(title_yomi, '-') || ':' ||"
                    " coalesce(writer_name, '-') || ':' || coalesce(writerdiv_name, '-') || ':' || coalesce(page, '-')")),
            QStringLiteral(
                "1:一つめの話:ヒトツメ　ノ ハナシ:山田 太郎　鈴木 花子:-:-|2:二つめ　の話:-:佐藤 次郎::p10-20"));
        EXPECT_EQ(agg(QStringLiteral("tmp_book_contents"), QStringLiteral("contents")),
                  QStringLiteral("第一章|一の一|一の二|第二章|二の一"));
        const QString crlf = QStringLiteral("\r\n");
        // The stored text holds the files as they came, other records' sections included. A
        // companion file follows after a blank line and a heading with its name in capitals,
        // whatever the case of the name in the package.
        const QString text = kMarc.join(crlf) + crlf + crlf + QStringLiteral("-----NYTITLE.TXT-----") + crlf +
                             kNyTitle.join(crlf) + crlf + crlf + QStringLiteral("-----NYAUTH.TXT-----") + crlf +
                             kNyAuth.join(crlf) + crlf + crlf + QStringLiteral("-----MOKUJI.TXT-----") + crlf +
                             kMokuji.join(crlf) + crlf;
        EXPECT_EQ(scalar(QStringLiteral("select marc from tmp_book_marc where client_key = '%1'").arg(key)).toString(),
                  text);
        // The package and the folder it was opened in are gone; nothing else was there.
        EXPECT_EQ(filesBelow(cfTOOLiMarcDownloadPath()), QStringList());
        // filesBelow lists files only, so an unpacking folder that was emptied but not removed
        // would pass the check before this one.
        EXPECT_TRUE(QDir(cfTOOLiMarcDownloadPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }
}

// Package files at the text-file cap made of line breaks: each line is read one at a time, so
// memory stays a few times the file (a list of its lines took several hundred MB), and the
// MARC text keeps every line.
// Package files at the text-file cap made of line breaks or of tagged lines: each file is read
// a line at a time and a record's section only up to its cap, so memory stays a few times the
// file (a list of 16 million empty lines took 426 MB alone; a section of a million tagged
// lines, gigabytes as fields, and each chapter took every later line under its number).
TEST_F(TooliMapping, PackageFilesAtTheCapAreReadInBoundedMemory) {
    LibraryForm library(3, 0);
    rows.onCleanup([] { exec(QStringLiteral("delete from m_writerdiv where kind_name in ('さく', '文')")); });
    // Taken from the archive limits rather than written as a number, so the files stay exactly as
    // large as is still accepted if the limit changes.
    const qsizetype cap = archive::archiveLimits().maxTextFileBytes;
    // Fills a file up to the cap with copies of one unit. The division rounds down, so the result
    // never goes over: with a unit of two bytes it ends at the cap or one byte below it. The head
    // has to be smaller than the cap.
    const auto filled = [cap](const QStringList& head, const QByteArray& unit) {
        const QByteArray b = lines(head);
        return b + unit.repeated((cap - b.size()) / unit.size());
    };
    const QString ct = QStringLiteral("***CT") + kMarcNo;
    // All these chapters carry the number 201, and the lines that follow them in the file carry
    // 301, so every one of those lines fits every chapter. The case expects 10,000 rows in total,
    // far fewer than the lines put in.
    const QByteArray chapters = QByteArray("201A0001 章\r\n").repeated(5000);
    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;
        // Five is what the unchanged MOKUJI.TXT of the full package gives. It is 0 when that file
        // holds a marker and blank lines, which shows that blank lines don't become rows.
        int contents;  // rows of tmp_book_contents
    } cases[] = {
        {"marc.TXT of newlines", "marc.TXT", filled(kMarc, "\n"), 5},
        {"mokuji.TXT of CR LF under the record's marker", "MOKUJI.TXT", filled({kMokuji.first()}, "\r\n"), 0},
        {"nytitle.TXT of carriage returns", "nytitle.TXT", filled({ct}, "\r"), 5},
        {"nytitle.TXT of tagged lines", "nytitle.TXT", filled({ct}, "001A0001 題\r\n"), 5},
        {"mokuji.TXT of chapters, then lines under their number", "MOKUJI.TXT",
         filled(QStringList{kMokuji.first()} +
                    QString::fromUtf8(chapters).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
                "301A0001 節\r\n"),
         10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pClearWorkRecord(true);
        TPackageFiles files = fullPackage();
        qsizetype lineCount = 0;
        for (auto& [name, bytes] : files)
            if (name == QLatin1String(c.file)) {
                bytes = c.bytes;
                // Counted with the same reader the import uses, so bare LF and bare CR count as
                // line ends here as they do there.
                lineCount = cfTooliText(bytes).lineCount();
            }
        const QString path = package(QStringLiteral("TRC00001.zip"));
        QDir().mkpath(cfTOOLiMarcDownloadPath());
        fakes::makeZipPackage(path, files);
        // The peak is reset after the package has been written, and the starting value is read
        // right after the reset. The memory used for building the file then stays out of the
        // difference measured below.
        fakes::resetPeakRss();
        const qint64 before = fakes::peakRssKb();
        QElapsedTimer took;
        took.start();
        ASSERT_TRUE(fSetTmpBookFromTooli(nullptr, kMarcNo, path));
        // The values are in KiB, so 256 * 1024 is 256 MiB. The limit applies to the growth during
        // the import, not to the size of the test process.
        EXPECT_LT(fakes::peakRssKb() - before, 256 * 1024) << "KiB";
        EXPECT_LT(took.elapsed(), 20000) << "ms";
        EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
        // The real fields stand at the head of the file or in the other files, so the title shows
        // that the filling didn't push the record itself out.
        EXPECT_EQ(book(QStringLiteral("title1")).toString(), QStringLiteral("はらぺこ　あおむし"));
        EXPECT_EQ(
            scalar(QStringLiteral("select count(*) from tmp_book_contents where client_key = '%1'").arg(key)).toInt(),
            c.contents);
        // Every line of the file is in the MARC text, each ending in CR LF.
        const QString marc =
            scalar(QStringLiteral("select marc from tmp_book_marc where client_key = '%1'").arg(key)).toString();
        // At least, not exactly: the text also holds the lines of the other three files and the
        // headings between them. Line ends of another kind have to be turned into CR LF for the
        // count to be reached.
        EXPECT_GE(marc.count(QStringLiteral("\r\n")), lineCount);
    }
}

TEST_F(TooliMapping, ASelfExtractingPackageThatFailsItsSignatureIsNotOpened) {
    // Form 2 makes the import treat the package as a self-extracting program, the kind that has to
    // carry a signature.
    LibraryForm library(2, 0);
    const QString chain = homeDir() + QStringLiteral("TOOLiSChain.pem");
    rows.onCleanup([chain] { QFile::remove(chain); });
    // Each case spoils one condition and leaves the others in order: the content no longer fits
    // the signature, there is no signature, or there is nothing to check it against. The same
    // message is expected for all three.
    struct Case {
        const char* name;
        bool sign;
        bool tamper;
        bool trusted;
    } cases[] = {
        {"a byte changed after signing", true, true, true},
        {"no signature", false, false, true},
        {"no trusted chain with the installation", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The chain file of the case before has to go first. Otherwise the case without a chain
        // would find one, and the copy for the others would be refused because the target exists.
        QFile::remove(chain);
        if (c.trusted) ASSERT_TRUE(QFile::copy(fakes::testSigner().caPem, chain));
        pClearWorkRecord(true);
        // A title from before the import makes the later check meaningful: a record that had been
        // cleared and then not filled would differ from one that was never touched.
        cpSetWorkBook({{QStringLiteral("title1"), QStringLiteral("前の題")}});
        QDir().mkpath(cfTOOLiMarcDownloadPath());
        const QString path = package(QStringLiteral("TRC00001.exe"));
        fakes::makeSelfExtractingPackage(path, fullPackage(), c.sign);
        if (c.tamper) {
            // The block matters: the file is closed when f goes out of scope, so the changed byte
            // is on disk before the import opens the package.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(0x410);  // inside the archive
            char b = 0;
            // peek leaves the position where it is, so the write below hits the same byte. read
            // would move on by one and change the neighbour instead. XOR with a value other than 0
            // always gives a different byte.
            f.peek(&b, 1);
            b = char(b ^ 0x5A);
            f.write(&b, 1);
        }
        boxes.calls.clear();
        EXPECT_FALSE(fSetTmpBookFromTooli(nullptr, kMarcNo, path));
        // An ASSERT, because the next line reads the first box and mustn't do so on an empty list.
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, QStringLiteral("ダウンロードしたファイルの署名を確認できませんでした。"));
        EXPECT_EQ(book(QStringLiteral("title1")).toString(), QStringLiteral("前の題"));
        EXPECT_TRUE(agg(QStringLiteral("tmp_book_item"), QStringLiteral("title")).isEmpty());
        EXPECT_TRUE(
            scalar(QStringLiteral("select count(*) from tmp_book_marc where client_key = '%1'").arg(key)).toInt() == 0);
        // Nothing was taken out of it; the package itself is left.
        EXPECT_EQ(filesBelow(cfTOOLiMarcDownloadPath()), QStringList{QStringLiteral("TRC00001.exe")});
        // The refused program is left in the folder, so the test takes it away itself before the
        // next case makes its own under the same name.
        QFile::remove(path);
    }
}

TEST_F(TooliMapping, UnsafeEntryNamesAreRefusedAndNothingIsWrittenOutside) {
    LibraryForm library(3, 0);
    // The process id keeps the name apart from files of other runs in the shared temporary folder,
    // so the later check that the file doesn't exist speaks for this run.
    const QString absolute =
        QDir::tempPath() + QStringLiteral("/bokla-tooli-abs-%1.TXT").arg(QCoreApplication::applicationPid());
    // The names cover a step up, a step up hidden behind a subfolder, a full path, a drive letter
    // and a backslash as separator. The last two count as harmless names to code that knows only
    // the slash.
    for (const QString& name : {QStringLiteral("../escaped.TXT"), QStringLiteral("sub/../../escaped.TXT"), absolute,
                                QStringLiteral("C:/escaped.TXT"), QStringLiteral("..\\escaped.TXT")}) {
        SCOPED_TRACE(name.toStdString());
        pClearWorkRecord(true);
        QDir().mkpath(cfTOOLiMarcDownloadPath());
        const QString path = package(QStringLiteral("TRC00001.zip"));
        TPackageFiles files = fullPackage();
        // The entry goes in second place, behind the proper marc.TXT. A package that is unpacked
        // entry by entry would already have written that file when the bad name turns up, so the
        // empty folder expected below shows that one bad name turns down the package as a whole.
        files.insert(1, {name, QByteArrayLiteral("zip-slip")});
        fakes::makeZipPackage(path, files);
        boxes.calls.clear();
        EXPECT_FALSE(fSetTmpBookFromTooli(nullptr, kMarcNo, path));
        // A second box, for instance one about a missing file, would hide the reason from the
        // user. The text is then read with a guard, so a missing box shows up as a failed
        // comparison and not as a crash.
        EXPECT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls.empty() ? QString() : boxes.calls[0].text,
                  QStringLiteral("ダウンロードしたMARCファイルが壊れています。"));
        // The folders in which the climbing names could end up are looked at directly, since
        // filesBelow sees nothing outside the download folder.
        EXPECT_FALSE(QFile::exists(homeDir() + QStringLiteral("escaped.TXT")));
        EXPECT_FALSE(QFile::exists(GetPath() + QStringLiteral("escaped.TXT")));
        EXPECT_FALSE(QFile::exists(absolute));
        EXPECT_TRUE(book(QStringLiteral("title1")).isNull());
        // Nothing was taken out; the spent package went.
        EXPECT_EQ(filesBelow(cfTOOLiMarcDownloadPath()), QStringList());
    }
}

TEST_F(TooliMapping, PackagesThatCannotBeMapped) {
    LibraryForm library(3, 0);
    const QString noMarc = QStringLiteral("ダウンロードしたファイル中にMARCファイルがありません。");
    const QString broken = QStringLiteral("ダウンロードしたMARCファイルが壊れています。");
    // Lies beside the download folder, not below it. The import is expected to go by where the
    // package is, even though the file is a proper archive under the usual name.
    const QString outside = homeDir() + QStringLiteral("peer/TRC00001.zip");
    struct Case {
        const char* name;
        int form;
        // A function, so that the file is made inside the loop after the download folder has been
        // emptied. Made while the table is built, the packages would be deleted before their case
        // runs and would overwrite each other under one name.
        std::function<QString()> make;  // the package path handed over
        QString box;                    // empty: none
        QStringList left;               // files left in the download folder
    } cases[] = {
        {"the package file is missing", 3, [this] { return package(QStringLiteral("TRC00001.zip")); }, QString(), {}},
        {"a ZIP archive without entries",
         3,
         [this] {
             // The 4 and 18 bytes make 22, the length of a ZIP end record without a comment. It is
             // a readable archive with no entries, and so gets the message about a missing MARC
             // file rather than the one about a broken one.
             return writeFile(package(QStringLiteral("TRC00001.zip")),
                              QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
         },
         noMarc,
         {}},
        {"a ZIP bomb of marc.TXT lines (1 GiB in about 2 MB)",
         3,
         [this] {
             // The line is 47 bytes long, so 22,310 copies make 1,048,570 bytes, just under 1 MiB.
             // Repeated 1,024 times this comes to nearly 1 GiB, made of valid title lines that
             // nothing but their amount speaks against.
             const QByteArray line = t("251A0001", QStringLiteral("題名の行がいくらでも続く")).toUtf8() + "\r\n";
             fakes::writeZipBomb(package(QStringLiteral("TRC00001.zip")),
                                 {{"marc.TXT", line.repeated((1 << 20) / line.size()), 1024, 1000}});
             return package(QStringLiteral("TRC00001.zip"));
         },
         broken,
         {}},
        {"a marc.TXT past the size read whole",
         3,
         [this] {
             // The line is 14 bytes long. The extra copy takes the block to 74,899 lines or
             // 1,048,586 bytes, slightly over 1 MiB, and 17 of them to a little over 17 MiB. This
             // case is about the size of one text file, where the one before is about extreme
             // compression.
             const QByteArray line = t("251A0001", QStringLiteral("題")).toUtf8() + "\r\n";
             fakes::writeZipBomb(package(QStringLiteral("TRC00001.zip")),
                                 {{"marc.TXT", line.repeated((1 << 20) / line.size() + 1), 17}});
             return package(QStringLiteral("TRC00001.zip"));
         },
         broken,
         {}},
        {"not an archive",
         3,
         [this] { return writeFile(package(QStringLiteral("TRC00001.zip")), "not a zip"); },
         broken,
         {}},
        {"a ZIP archive without marc.TXT",
         3,
         [this] {
             // The companion file is in order, but there is no record for it to belong to. A ZIP
             // with entries but without marc.TXT counts as broken, unlike the one with no entries
             // at all.
             fakes::makeZipPackage(package(QStringLiteral("TRC00001.zip")),
                                   {{QStringLiteral("nytitle.TXT"), lines(kNyTitle)}});
             return package(QStringLiteral("TRC00001.zip"));
         },
         broken,
         {}},
        {"a self-extracting program without marc.TXT",
         2,
         [this] {
             // The signature is good here, so the program is opened and found to lack its MARC
             // file. It is then left in the folder, whereas the ZIP packages in the download
             // folder are removed even when they can't be used.
             fakes::makeSelfExtractingPackage(package(QStringLiteral("TRC00001.exe")),
                                              {{QStringLiteral("readme.txt"), "x"}});
             return package(QStringLiteral("TRC00001.exe"));
         },
         noMarc,
         {QStringLiteral("TRC00001.exe")}},
        {"marc.TXT without lines",
         3,
         [this] {
             // The file is there with 0 bytes, without even a header line. That counts as broken,
             // while a header with nothing after it is accepted in the test that follows.
             fakes::makeZipPackage(package(QStringLiteral("TRC00001.zip")),
                                   {{QStringLiteral("marc.TXT"), QByteArray()}});
             return package(QStringLiteral("TRC00001.zip"));
         },
         broken,
         {}},
        {"an occurrence number that is not one",
         3,
         [this] {
             // The x sits in the last four characters of the key, where the study list expects its
             // row number. The title line before it is valid, yet nothing of it may reach the work
             // record: one unreadable number turns down the whole package.
             fakes::makeZipPackage(
                 package(QStringLiteral("TRC00001.zip")),
                 {{QStringLiteral("marc.TXT"), lines({QStringLiteral("header"), t("251A0001", QStringLiteral("題")),
                                                      t("641B00x1", QStringLiteral("算数"))})}});
             return package(QStringLiteral("TRC00001.zip"));
         },
         broken,
         {}},
        {"a package outside the download folder is neither opened nor removed",
         3,
         [outside] {
             fakes::makeZipPackage(outside, fullPackage());
             return outside;
         },
         QString(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library.set(c.form, 0);
        // A self-extracting case needs the trusted chain, or it would stop at the signature and
        // never get to the missing file that it is about.
        if (c.form == 2) {
            QFile::remove(homeDir() + QStringLiteral("TOOLiSChain.pem"));
            ASSERT_TRUE(QFile::copy(fakes::testSigner().caPem, homeDir() + QStringLiteral("TOOLiSChain.pem")));
        }
        // Each case starts with an empty download folder, so the files found afterwards are its
        // own. The program left by the self-extracting case would otherwise show up in the next
        // one.
        QDir(cfTOOLiMarcDownloadPath()).removeRecursively();
        QDir().mkpath(cfTOOLiMarcDownloadPath());
        pClearWorkRecord(true);
        boxes.calls.clear();
        // The package is made last, after clearing the folder, the work record and the boxes, so
        // whatever is found after the import comes from the import.
        const QString path = c.make();
        EXPECT_FALSE(fSetTmpBookFromTooli(nullptr, kMarcNo, path));
        // back and the limit of one box below belong together: with at most one box, the last is
        // also the first. The missing file and the file outside the folder are turned down without
        // a box.
        EXPECT_EQ(boxes.calls.empty() ? QString() : boxes.calls.back().text, c.box);
        EXPECT_LE(boxes.calls.size(), 1u);
        EXPECT_TRUE(book(QStringLiteral("title1")).isNull());
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from tmp_book_marc where client_key = '%1'").arg(key)).toInt(),
                  0);
        EXPECT_EQ(filesBelow(cfTOOLiMarcDownloadPath()), c.left);
    }
    // Checked after the loop, once the case that handed this path over has run: a clean-up that
    // deleted whatever path it was given would have removed it.
    EXPECT_TRUE(QFile::exists(outside));
    QFile::remove(homeDir() + QStringLiteral("TOOLiSChain.pem"));
}

TEST_F(TooliMapping, HeaderOnlyMapsNothingAndAFailedWriteLeavesTheWorkRecord) {
    LibraryForm library(3, 0);
    QDir().mkpath(cfTOOLiMarcDownloadPath());
    const QString path = package(QStringLiteral("TRC00001.zip"));
    // One line is the least that counts as a MARC file. It holds no fields, so the import succeeds
    // and changes no book column.
    fakes::makeZipPackage(path, {{QStringLiteral("marc.TXT"), lines({QStringLiteral("header only")})}});
    EXPECT_TRUE(fSetTmpBookFromTooli(nullptr, kMarcNo, path));
    EXPECT_TRUE(book(QStringLiteral("jpno")).isNull());
    // The MARC row is written even so. Its number comes from the argument of the import, since the
    // file has no 080A line, and the header is stored as the text, ending in CR LF.
    EXPECT_EQ(
        scalar(QStringLiteral("select marc_kind || jpno || marc from tmp_book_marc where client_key = '%1'").arg(key))
            .toString(),
        QStringLiteral("TIS") + kMarcNo + QStringLiteral("header only\r\n"));

    // A record number too long for its column: the database refuses the write, and the
    // work record stays as it was, child rows included.
    pClearWorkRecord(true);
    cpSetWorkBook({{QStringLiteral("title1"), QStringLiteral("前の題")}});
    // The record number has 41 characters and, unlike the publication year, isn't cut to fit.
    // Title, author and contents in the same package are all valid, so they would be visible if
    // parts had been written before the refused one.
    fakes::makeZipPackage(path,
                          {{QStringLiteral("marc.TXT"),
                            lines({QStringLiteral("header"), t("080A0001", QString(41, QLatin1Char('9'))),
                                   t("251A0001", QStringLiteral("新しい題")), t("251F0001", QStringLiteral("著者"))})},
                           {QStringLiteral("mokuji.TXT"), lines(kMokuji)}});
    // The error goes on to the caller as an exception instead of a box. The checks that follow
    // show that book, writers, contents and MARC text are written together or not at all.
    EXPECT_THROW(fSetTmpBookFromTooli(nullptr, kMarcNo, path), db::DbError);
    EXPECT_EQ(book(QStringLiteral("title1")).toString(), QStringLiteral("前の題"));
    EXPECT_TRUE(agg(QStringLiteral("tmp_book_writer"), QStringLiteral("writer_name")).isEmpty());
    EXPECT_TRUE(agg(QStringLiteral("tmp_book_contents"), QStringLiteral("contents")).isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tmp_book_marc where client_key = '%1'").arg(key)).toInt(), 0);
    // The package is removed even when the import ends in an exception, so the clean-up can't
    // depend on reaching the end of the normal path.
    EXPECT_EQ(filesBelow(cfTOOLiMarcDownloadPath()), QStringList());
}
