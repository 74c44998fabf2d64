/*
 * Exercises the functions that fill combo boxes and check lists from master tables, and the
 * lookups that turn typed grade or class text into ids. The tests run against a real database: the
 * fixture empties the tables and inserts known rows, a test calls a filler, then compares the
 * widget's items with what those rows should give. An item's text is a 300-character name, the two
 * characters " :" and the code, so most checks cut the code out of the text with one shared
 * helper. The expected lists hang on the fixture's rows, so a changed row means new expectations
 * in several tests.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QListWidget>
#include <stdexcept>

#include "tests/support/Utf8.h"
#include "foundation/MasterList.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
using bokla::test::q;

class MasterList : public ::testing::Test {
protected:
    void SetUp() override {
        clear();
        // Inserted out of id order, so a sorted list cannot come from insertion order. Row 03 is
        // not valid and row 04 belongs to library 002, and neither may show up. The lower-case id
        // ab1 serves the check that selecting by code ignores case.
        test::exec(q("insert into m_loss (lib_id, id, kind_name, valid_flg) values "
                     "('001', '02', '破損', 1), ('001', '01', '紛失', 1), ('001', '03', '無効', 0), "
                     "('002', '04', '他校', 1), ('001', 'ab1', '文字', 1)"));
        // Row 099 is valid but has imp_id 0, which keeps it out of the grade combo, though not out
        // of the grade range. Row 010 is not valid, so the text 4 finds no grade.
        test::exec(q("insert into m_grade (lib_id, id, grade_name, imp_id, valid_flg) values "
                     "('001', '007', '１年', 1, 1), ('001', '008', '２年', 2, 1), ('001', '009', '３年', 3, 1), "
                     "('001', '099', '卒業', 0, 1), ('001', '010', '４年', 4, 0)"));
        // Class 02 is named plainly 1, so a lookup that tried names first would answer 02 for the
        // text 1, where 01 is expected.
        test::exec(q("insert into m_class (lib_id, id, class_name, valid_flg) values "
                     "('001', '01', '１組', 1), ('001', '02', '1', 1), ('001', '03', '三組', 1)"));
    }
    void TearDown() override { clear(); }
    // Deletes the whole content of the tables, not just the fixture's rows. It runs before the
    // inserts too, so rows left from elsewhere cannot clash with the ids or lengthen a list.
    static void clear() {
        for (const char* t : {"m_loss", "m_grade", "m_class", "m_recept", "m_present"})
            test::exec(q("delete from ") + q(t));
    }
    // Cuts at 302, which is 300 for the padded name plus 2 for the separator. An item with an
    // empty code has nothing after that point and yields an empty string, which compares equal to
    // QString().
    static QStringList codes(const QComboBox& c) {
        QStringList out;
        for (int i = 0; i < c.count(); ++i) out << c.itemText(i).mid(302);
        return out;
    }
};
}  // namespace

TEST_F(MasterList, KindComboItemsAndReadBack) {
    QComboBox combo;
    // The flag true puts a first item in the list, with the last argument as its label and the
    // literal text NULL as its code.
    cpSetComboKind(&combo, q("m_loss"), true, QString(), QString(), q("（なし）"));
    EXPECT_EQ(codes(combo), (QStringList{q("NULL"), q("01"), q("02"), q("ab1")}));
    for (int i = 0; i < combo.count(); ++i) {
        EXPECT_EQ(combo.itemText(i).mid(300, 2), q(" :"));
        EXPECT_EQ(combo.itemData(i).toString(), codes(combo).at(i));
    }
    combo.setCurrentIndex(2);
    EXPECT_EQ(cfGetMasterComboId(&combo), q("02"));
    // The name comes back with its padding, so a caller who wants the bare text has to trim it.
    EXPECT_EQ(cfGetMasterComboName(&combo), q("破損").leftJustified(300, QLatin1Char(' ')));
    combo.setCurrentIndex(0);
    EXPECT_EQ(cfGetMasterComboId(&combo), q("NULL"));
    EXPECT_EQ(cfGetMasterComboName(&combo), q("（なし）").leftJustified(300, QLatin1Char(' ')));

    cpSetMasterComboId(&combo, q("AB1"));
    EXPECT_EQ(cfGetMasterComboId(&combo), q("ab1"));
    // An unknown code leaves the selection where it was instead of clearing it.
    cpSetMasterComboId(&combo, q("zz"));
    EXPECT_EQ(cfGetMasterComboId(&combo), q("ab1"));

    // Refilling replaces the old items. The value and column given here narrow the list to the row
    // whose kind_name matches.
    cpSetComboKind(&combo, q("m_loss"), false, q("破損"), q("kind_name"), QString());
    EXPECT_EQ(codes(combo), (QStringList{q("02")}));
    // Table and column names with more in them than an identifier are refused by an exception.
    EXPECT_THROW(cpSetComboKind(&combo, q("m_loss; drop table m_loss"), false, QString(), QString(), QString()),
                 std::invalid_argument);
    EXPECT_THROW(cpSetComboKind(&combo, q("m_loss"), false, q("x"), q("kind_name or 1=1"), QString()),
                 std::invalid_argument);
}

TEST_F(MasterList, OtherFillersAndRowModes) {
    QComboBox combo;
    // Ten characters longer than the name part. The name must be cut to 300, or the code would no
    // longer start at 302 and 008 could not be read back.
    const QString longName = QString(310, QChar(u'書'));
    test::exec(q("update m_grade set note = '") + longName + q("' where id = '008'"));
    cpSetComboMaster(&combo, q("m_grade"), q("note"), false, QString(), 0);
    combo.setCurrentIndex(1);
    EXPECT_EQ(cfGetMasterComboName(&combo), longName.left(300));
    EXPECT_EQ(cfGetMasterComboId(&combo), q("008"));

    // The label for all rows comes first and carries an empty code, unlike the unset item below,
    // whose code is NULL.
    cpSetComboMasterNoBlank(&combo, q("m_class"), q("class_name"), q("全て"));
    EXPECT_EQ(codes(combo), (QStringList{QString(), q("01"), q("02"), q("03")}));
    EXPECT_EQ(cfGetMasterComboId(&combo), QString());

    cpSetComboMasterCond(&combo, q("m_class"), q("class_name"), q("全て"), q("未設定"), q("三組"), q("class_name"));
    EXPECT_EQ(codes(combo), (QStringList{QString(), q("NULL"), q("03")}));

    // The last argument trims the list: 2 drops the last row, 1 drops the first. With a single
    // class left, mode 1 therefore gives an empty combo.
    cpSetComboMaster(&combo, q("m_class"), q("class_name"), false, QString(), 2);
    EXPECT_EQ(codes(combo), (QStringList{q("01"), q("02")}));
    test::exec(q("delete from m_class where id <> '01'"));
    cpSetComboMaster(&combo, q("m_class"), q("class_name"), false, QString(), 1);
    EXPECT_EQ(combo.count(), 0);

    cpSetComboGrade(&combo, true, q("未設定"), 0);
    EXPECT_EQ(codes(combo), (QStringList{q("NULL"), q("007"), q("008"), q("009")}));  // never 099
    cpSetComboGrade(&combo, false, QString(), 1);
    EXPECT_EQ(codes(combo), (QStringList{q("008"), q("009")}));
    // Row 099 has to be left out before the trimming. Otherwise mode 2 would drop 099 and still
    // list 009.
    cpSetComboGrade(&combo, false, QString(), 2);
    EXPECT_EQ(codes(combo), (QStringList{q("007"), q("008")}));

    QString first, last;
    // The range is taken from the ids and does include 099, unlike the combo.
    cpGetGradeRange(first, last);
    EXPECT_EQ(first, q("007"));
    EXPECT_EQ(last, q("099"));
    test::exec(q("delete from m_grade"));
    // Both strings still hold 007 and 099 here, so this shows that an empty table clears them.
    cpGetGradeRange(first, last);
    EXPECT_TRUE(first.isEmpty() && last.isEmpty());
}

TEST_F(MasterList, CheckList) {
    QListWidget list;
    cpSetCheckListKind(&list, q("m_loss"), true, QString(), QString());
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(cfGetCheckListName(&list, 0), q("空 白").leftJustified(300, QLatin1Char(' ')));
    EXPECT_EQ(cfGetCheckListId(&list, 0), q("NULL"));
    EXPECT_EQ(cfGetCheckListId(&list, 2), q("02"));
    EXPECT_TRUE(list.item(2)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(list.item(2)->checkState(), Qt::Unchecked);
}

TEST_F(MasterList, ReceptAndDonors) {
    QComboBox combo;
    // The result is the index of the second heading: the item for all, the first heading and its
    // unset item take 0 to 2, so it is 3, and one m_recept row moves it to 4. Both sections can
    // hold the same code, so only the position tells them apart.
    EXPECT_EQ(cfSetComboRecept(&combo, q("全て"), q("未設定")), 3);
    EXPECT_EQ(codes(combo), (QStringList{QString(), QString(), q("NULL"), QString(), q("NULL")}));
    EXPECT_TRUE(combo.itemText(1).startsWith(q("--受入先--")));
    EXPECT_TRUE(combo.itemText(2).startsWith(q("未設定")));

    test::exec(q("insert into m_recept (lib_id, id, kind_name, valid_flg) values ('001', '1', '書店', 1)"));
    test::exec(q("insert into m_present (lib_id, id, kind_name, valid_flg) values ('001', '1', 'PTA', 1)"));
    EXPECT_EQ(cfSetComboRecept(&combo, q("全て"), q("未設定")), 4);
    EXPECT_EQ(codes(combo), (QStringList{QString(), QString(), q("NULL"), q("1"), QString(), q("NULL"), q("1")}));
    EXPECT_TRUE(combo.itemText(4).startsWith(q("--寄贈先--")));
}

TEST_F(MasterList, GradeAndClassLookups) {
    struct Grade {
        const char* text;
        int impId;
        const char* id;
    };
    const Grade grades[] = {{"3", 3, "009"}, {"３", 3, "009"}, {"２年", 2, "008"}, {"4", -1, ""}, {"", -1, ""}};
    for (const auto& g : grades) {
        EXPECT_EQ(cfGetGradeImpId(q(g.text)), g.impId) << g.text;
        // Starts with a leftover value to prove that a text without a match empties the id.
        QString id = q("stale");
        cpGetGradeId(q(g.text), id);
        EXPECT_EQ(id, q(g.id)) << g.text;
    }
    QString name;
    cpGetGradeName(q("1"), name);
    EXPECT_EQ(name, q("１年"));
    // A grade named with the full-width digit wins over the grade number typed so.
    test::exec(q("insert into m_grade (lib_id, id, grade_name, imp_id, valid_flg) values ('001', '011', '３', 9, 1)"));
    EXPECT_EQ(cfGetGradeImpId(q("３")), 9);

    struct Class {
        const char* text;
        const char* id;
        const char* name;
    };
    const Class classes[] = {{"1", "01", "１組"}, {"１", "01", "１組"}, {"三組", "03", "三組"}, {"7", "", ""}};
    for (const auto& c : classes) {
        QString id, cname;
        cpGetClassId(q(c.text), 2, id);
        cpGetClassName(q(c.text), 2, cname);
        EXPECT_EQ(id, q(c.id)) << c.text;
        EXPECT_EQ(cname, q(c.name)) << c.text;
    }
}

TEST_F(MasterList, ClassesOfAGrade) {
    // The statement needs only these columns of m_user; a session table stands in when the
    // users' table is not part of the schema.
    if (!test::scalar(q("select to_regclass('m_user') is not null")).toBool())
        test::exec(q("create temp table m_user (lib_id varchar(10), id varchar(20), grade_id varchar(20), "
                     "class_id varchar(20), valid_flg smallint)"));
    // u3 is not valid and u4 is in another grade, so class 02 must be missing. The classes of u1
    // and u2 are stored in falling order and must come out rising.
    test::exec(q("insert into m_user (lib_id, id, grade_id, class_id, valid_flg) values "
                 "('001', 'u1', '007', '03', 1), ('001', 'u2', '007', '01', 1), ('001', 'u3', '007', '02', 0), "
                 "('001', 'u4', '008', '02', 1)"));
    QComboBox combo;
    cpSetComboClass(&combo, q("007"), q("全て"), q("未設定"));
    // The fixture does not empty m_user, so the test takes its own rows out. The combo already
    // holds its items by then.
    test::exec(q("delete from m_user where id in ('u1', 'u2', 'u3', 'u4')"));
    EXPECT_EQ(codes(combo), (QStringList{QString(), q("NULL"), q("01"), q("03")}));
}

TEST_F(MasterList, DropDownWidth) {
    QComboBox combo;
    combo.resize(80, 24);
    // Names of 30 wide characters padded to 300: the width has to follow the visible name, not the
    // padding or the code.
    for (int i = 0; i < 12; ++i)
        combo.addItem(QString(30, QChar(u'あ')).leftJustified(300, QLatin1Char(' ')) + q(" :1"));
    combo.setMaxVisibleItems(5);
    // With true the width is capped at about 12 wide characters plus less than 60 pixels, and the
    // 5 visible rows become 10. With false the full name must fit.
    cpSetComboDropWidth(&combo, true);
    EXPECT_EQ(combo.maxVisibleItems(), 10);
    const QFontMetrics fm(combo.font());
    const int capWidth = fm.horizontalAdvance(QString(12, QChar(u'あ')));
    EXPECT_GT(combo.view()->minimumWidth(), capWidth);
    EXPECT_LT(combo.view()->minimumWidth(), capWidth + 60);
    cpSetComboDropWidth(&combo, false);
    EXPECT_GE(combo.view()->minimumWidth(), fm.horizontalAdvance(QString(30, QChar(u'あ'))));
    EXPECT_EQ(cfRepeatStr(q("ab"), 2), q("abab"));
    EXPECT_EQ(cfRepeatStr(q("ab"), 0), QString());
}
