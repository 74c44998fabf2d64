// Price and tax, author marks and class marks by the library's settings.
#include <gtest/gtest.h>

#include "foundation/FuncMark.h"
#include "tests/circulation/CircTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Columns of library 001's settings row for one scope (the cached row follows).
class MarksLibrarySettings {
public:
    // format writes each of the ten columns as name = literal, where %L quotes the value and gives
    // NULL for null. mOld is therefore itself an assignment list the destructor can run, such as
    // rate = '8000', tax = NULL. The columns after the pattern must keep the pattern's order, and
    // a column set by a test outside these ten would not be put back.
    explicit MarksLibrarySettings(const QString& assignments) {
        mOld =
            scalar(QStringLiteral("select format('rate = %L, tax = %L, cal_flg = %L, tax2 = %L, auth_ime = %L,"
                                  " auth_len = %L, auth_d = %L, auth_roma = %L, sorvi_ehon_class = %L, k_class = %L',"
                                  " rate, tax, cal_flg, tax2, auth_ime, auth_len, auth_d, auth_roma, sorvi_ehon_class,"
                                  " k_class) from m_library where id = '001'"))
                .toString();
        set(assignments);
    }
    ~MarksLibrarySettings() { set(mOld); }

private:
    // The text goes into the update as it is. The forced reload after it keeps the cached row in
    // step, or the functions under test could work from the earlier one.
    static void set(const QString& a) {
        exec(QStringLiteral("update m_library set ") + a + QStringLiteral(" where id = '001'"));
        cfGetM_Library(true);
    }
    QString mOld;
};

}  // namespace

TEST(Price, TaxRateAndRounding) {
    // rate and tax count in hundredths of a percent: 8000 is 80 %, 800 is 8 %. before is the price
    // after the rate, and price adds the tax when tax2 is 1. For 1,050 at rate 8000 that is 840,
    // then 840 x 1.08 = 907.2; cal_flg 0 cuts it to 907, 1 rounds half up to 907 and 2 rounds up
    // to 908, while 9 keeps decimals.
    struct Case {
        const char* name;
        const char* settings;
        QString text;
        double price, before;
    };
    const Case cases[] = {
        {"defaults", "rate = null, tax = null, cal_flg = null, tax2 = null", "1,200円", 1200, 1200},
        {"tax included: 1200 x 1.08", "rate = null, tax = null, cal_flg = 0, tax2 = 1", "1,200円", 1296, 1200},
        {"rate 80 %, tax: 840 x 1.08 = 907.2 down", "rate = 8000, tax = 800, cal_flg = 0, tax2 = 1", "1,050", 907, 840},
        {"the same rounded up", "rate = 8000, tax = 800, cal_flg = 2, tax2 = 1", "1,050", 908, 840},
        {"half up: 907.2", "rate = 8000, tax = 800, cal_flg = 1, tax2 = 1", "1,050", 907, 840},
        {"half up: 1050 x 0.85 = 892.5", "rate = 8500, tax = 800, cal_flg = 1, tax2 = 0", "1050", 893, 893},
        {"no rounding keeps decimals: 892.5", "rate = 8500, tax = 800, cal_flg = 9, tax2 = 0", "1050", 892.5, 892.5},
        {"no digits", "rate = null, tax = null, cal_flg = null, tax2 = null", "価格不明", 0, 0},
        {"a decimal point is kept", "rate = null, tax = null, cal_flg = 0, tax2 = 0", "1200.5", 1200, 1200},
        {"a decimal, rounded up", "rate = null, tax = null, cal_flg = 2, tax2 = 0", "1200.5", 1201, 1201},
        {"full-width digits", "rate = null, tax = null, cal_flg = 0, tax2 = 0", "１，２００円", 1200, 1200},
        {"full-width with tax 10 %", "rate = 10000, tax = 1000, cal_flg = 0, tax2 = 1", "１２００", 1320, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back at the end of each turn, so no case inherits the settings of the one before.
        MarksLibrarySettings s(QString::fromUtf8(c.settings));
        QString text = QStringLiteral("  ") + c.text + QStringLiteral(" ");
        double price = -1, before = -1;
        cpConvPrice(text, price, before);
        EXPECT_EQ(text, c.text);
        EXPECT_DOUBLE_EQ(price, c.price);
        EXPECT_DOUBLE_EQ(before, c.before);
    }
    // A text of blanks only is emptied, but both prices keep what the caller had, unlike a text
    // without digits, which sets them to 0.
    QString blank = QStringLiteral("   ");
    double price = 5, before = 6;
    cpConvPrice(blank, price, before);
    EXPECT_TRUE(blank.isEmpty());
    EXPECT_EQ(price, 5);
    EXPECT_EQ(before, 6);
}

TEST(Price, Parameters) {
    MarksLibrarySettings s(QStringLiteral("rate = null, tax = null, cal_flg = null, tax2 = null"));
    int rate, tax, rounding, included;
    // Null columns read as the full price, 8 % tax, rounding down, and tax not added. That is why
    // the "defaults" case of the test above leaves 1200 untouched.
    cpGetPriceParam(rate, tax, rounding, included);
    EXPECT_EQ(rate, 10000);
    EXPECT_EQ(tax, 800);
    EXPECT_EQ(rounding, 0);
    EXPECT_EQ(included, 0);
}

TEST(AuthorMark, KanaMarks) {
    struct Case {
        const char* name;
        QString reading;
        // kind 1 gives half-width katakana, 3 full-width katakana and 5 hiragana. length counts
        // kana, not characters of the mark: ガ with length 1 becomes the two characters ｶﾞ, and ヴ
        // becomes う゛. With voiced 0 the sound marks go, ガ to カ and パ to ハ. enlarge 2 turns ッ into
        // ツ, and dropLong 2 skips a leading ー, so ーアイ gives ア.
        int kind, dropLong, enlarge, voiced, length;
        QString mark;
    };
    const Case cases[] = {
        {"katakana, two", "ナツメ,ソウセキ", 3, 0, 0, 0, 2, "ナツ"},
        {"hiragana kind", "ナツメ,ソウセキ", 5, 0, 0, 0, 2, "なつ"},
        {"voiced kept", "ガッコウ", 3, 0, 0, 1, 1, "ガ"},
        {"voiced dropped", "ガッコウ", 3, 0, 0, 0, 1, "カ"},
        {"voiced, two syllables", "ガッコウ", 3, 0, 0, 1, 2, "ガッ"},
        {"hiragana reading, voiced", "がっこう", 3, 0, 0, 1, 1, "ガ"},
        {"hiragana reading, plain", "がっこう", 3, 0, 0, 0, 2, "カッ"},
        {"half-width kind keeps two characters", "ガッコウ", 1, 0, 0, 1, 1, "ｶﾞ"},
        {"semi-voiced dropped", "パンダ", 3, 0, 0, 0, 1, "ハ"},
        {"small kana enlarged", "ッテ", 3, 0, 2, 0, 1, "ツ"},
        {"long vowel dropped", "ーアイ", 3, 2, 0, 0, 1, "ア"},
        {"vu in hiragana", "ヴィクトル", 5, 0, 0, 1, 1, "う゛"},
        {"hiragana of voiced", "ダザイ", 5, 0, 0, 1, 2, "だざ"},
        {"empty", "", 3, 0, 0, 0, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfMk_AM(c.reading, c.kind, c.dropLong, c.enlarge, c.voiced, c.length), c.mark);
    }
}

TEST(AuthorMark, LibrarySettingsAndLatin) {
    struct Case {
        const char* name;
        const char* settings;
        QString reading;
        QString mark;
    };
    // auth_ime picks the script as kind does above, with 4 for Latin letters made from the kana; 0
    // reads as 3, and auth_len 0 as 1. auth_d 0 drops the voicing and 1 keeps it, so ガッコウ at
    // length 3 gives カッコ or ガッコ; 4 makes Latin letters full-width. Kanji are cut as they stand,
    // 夏目漱石 to 夏目.
    const Case cases[] = {
        {"defaults: full-width katakana, one", "auth_ime = null, auth_len = null, auth_d = null, auth_roma = null",
         "ナツメ", "ナ"},
        {"hiragana, two", "auth_ime = 5, auth_len = 2, auth_d = 0, auth_roma = 2", "  ナツメ,ソウセキ ", "なつ"},
        {"Latin stays half-width with auth_d 0", "auth_ime = 4, auth_len = 3, auth_d = 0, auth_roma = 2", "ナツメ",
         "Nat"},
        {"Latin stays half-width with auth_d 1", "auth_ime = 4, auth_len = 1, auth_d = 1, auth_roma = 2", "シマザキ",
         "S"},
        {"Latin name kept", "auth_ime = 2, auth_len = 3, auth_d = 0, auth_roma = 2", "Smith", "Smi"},
        {"kanji name cut as it is", "auth_ime = 3, auth_len = 2, auth_d = 1, auth_roma = 2", "夏目漱石", "夏目"},
        {"blank name", "auth_ime = 3, auth_len = 2, auth_d = 0, auth_roma = 2", "   ", ""},
        {"auth_ime 0 reads as full-width katakana", "auth_ime = 0, auth_len = 1, auth_d = 0, auth_roma = 2", "なつめ",
         "ナ"},
        {"auth_len 0 reads as one", "auth_ime = 3, auth_len = 0, auth_d = 0, auth_roma = 2", "ナツメ", "ナ"},
        {"length 3 of a three-kana reading", "auth_ime = 3, auth_len = 3, auth_d = 0, auth_roma = 2", "ナツメ",
         "ナツメ"},
        {"length 3 of a two-kana reading", "auth_ime = 3, auth_len = 3, auth_d = 0, auth_roma = 2", "ナツ", "ナツ"},
        {"voiced kept: three syllables", "auth_ime = 3, auth_len = 3, auth_d = 1, auth_roma = 2", "ガッコウ", "ガッコ"},
        {"voiced dropped: three plain kana", "auth_ime = 3, auth_len = 3, auth_d = 0, auth_roma = 2", "ガッコウ",
         "カッコ"},
        {"small kana stay small", "auth_ime = 3, auth_len = 1, auth_d = 0, auth_roma = 2", "ッテ", "ッ"},
        {"hiragana, voiced kept", "auth_ime = 5, auth_len = 1, auth_d = 1, auth_roma = 2", "ガッコウ", "が"},
        {"hiragana, voiced dropped", "auth_ime = 5, auth_len = 1, auth_d = 0, auth_roma = 2", "ガッコウ", "か"},
        {"Latin full-width only when auth_d holds 4", "auth_ime = 4, auth_len = 3, auth_d = 4, auth_roma = 2", "ナツメ",
         "Ｎａｔ"},
        {"a leading tab is trimmed", "auth_ime = 3, auth_len = 1, auth_d = 0, auth_roma = 2", "\tナツメ", "ナ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarksLibrarySettings s(QString::fromUtf8(c.settings));
        EXPECT_EQ(cfConvAuthMarc(c.reading), c.mark);
        // The call with true has to come before the one with false: it reads the settings anew,
        // and false goes on with what was kept. The other way round, the mark would follow the
        // settings of an earlier case.
        EXPECT_EQ(cfConvAuthMarc2(c.reading, true), c.mark);
        EXPECT_EQ(cfConvAuthMarc2(c.reading, false), c.mark);
    }
}

TEST(AuthorMark, KeptSettingsAreReadOnce) {
    MarksLibrarySettings s(QStringLiteral("auth_ime = 3, auth_len = 2, auth_d = 0, auth_roma = 2"));
    EXPECT_EQ(cfConvAuthMarc2(QStringLiteral("ナツメ"), true), QStringLiteral("ナツ"));
    // Written straight to the table, so nothing is reloaded here. The call with false must still
    // cut to two kana, and the one with true must see length 3. The scope puts auth_len back at
    // the end, as it is among its columns.
    exec(QStringLiteral("update m_library set auth_len = 3 where id = '001'"));
    EXPECT_EQ(cfConvAuthMarc2(QStringLiteral("ナツメ"), false), QStringLiteral("ナツ"));
    EXPECT_EQ(cfConvAuthMarc2(QStringLiteral("ナツメ"), true), QStringLiteral("ナツメ"));
}

TEST(ClassMark, Rules) {
    TestRows rows;
    // MarksLibrarySettings restores m_library alone, so the m_lib_class rows need a cleanup of
    // their own.
    rows.onCleanup([] { exec(QStringLiteral("delete from m_lib_class where lib_id = '001'")); });
    struct Case {
        const char* name;
        const char* settings;
        int digits;  // -1: no m_lib_class row
        QString mark, result;
    };
    // The special marks are replaced before the cut: E becomes 913 and with 2 digits 91; k913.6
    // under the K rule becomes 913.6 and then 913. Without that rule the K counts as a character,
    // so K913 gives K91. Only E or e standing alone, blanks aside, is a picture-book mark. 0
    // digits or no class row means no cut.
    const Case cases[] = {
        {"e becomes 913", "sorvi_ehon_class = 1, k_class = 0", 3, " e ", "913"},
        {"E without the rule stays", "sorvi_ehon_class = 0, k_class = 0", 3, "E", "E"},
        {"E1 is no picture-book mark", "sorvi_ehon_class = 1, k_class = 0", 1, "E1", "E"},
        {"k913.6 with the K rule, 3 digits", "sorvi_ehon_class = 0, k_class = 1", 3, "k913.6", "913"},
        {"K913 without the K rule", "sorvi_ehon_class = 0, k_class = 0", 3, "K913", "K91"},
        {"digits 0 keeps all", "sorvi_ehon_class = 0, k_class = 1", 0, "K913.68", "913.68"},
        {"no class row keeps all", "sorvi_ehon_class = 0, k_class = 0", -1, "913.68", "913.68"},
        {"mark one shorter than the digits", "sorvi_ehon_class = 0, k_class = 0", 4, "913", "913"},
        {"mark as long as the digits", "sorvi_ehon_class = 0, k_class = 0", 3, "913", "913"},
        {"mark one longer than the digits", "sorvi_ehon_class = 0, k_class = 0", 3, "913.", "913"},
        {"E with blanks round it is E", "sorvi_ehon_class = 1, k_class = 0", 0, "  E  ", "913"},
        {"EE is no picture-book mark", "sorvi_ehon_class = 1, k_class = 0", 0, "EE", "EE"},
        {"E becomes 913, then cut to two", "sorvi_ehon_class = 1, k_class = 0", 2, "E", "91"},
        {"K alone with the K rule is empty", "sorvi_ehon_class = 0, k_class = 1", 0, "K", ""},
        {"only the first K goes", "sorvi_ehon_class = 0, k_class = 1", 0, "KK9", "K9"},
        {"a K that is not first stays", "sorvi_ehon_class = 0, k_class = 1", 0, "9K", "9K"},
        {"e under the K rule alone stays", "sorvi_ehon_class = 0, k_class = 1", 0, "e", "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarksLibrarySettings s(QString::fromUtf8(c.settings));
        // The row of the case before has to go first: a case with -1 needs the table to hold none
        // for this library, and the others want just their own length there.
        exec(QStringLiteral("delete from m_lib_class where lib_id = '001'"));
        if (c.digits >= 0)
            exec(QStringLiteral("insert into m_lib_class (lib_id, id, len) values ('001', 1, %1)").arg(c.digits));
        EXPECT_EQ(cfConvClassMark(c.mark, true), c.result);
        EXPECT_EQ(cfConvClassMark(c.mark, false), c.result);
    }
}
