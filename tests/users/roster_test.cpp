// Roster files read as the import screen reads them: text rosters in code page 932 and
// UTF-8, ".xlsx" and ".xls" workbooks made here, the header and conflict rules and the
// value rules of every column item.
#include <gtest/gtest.h>

#include <xlsxwriter.h>
#include <zip.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>

#include "foundation/TextConv.h"
#include "platform/archive/Limits.h"
#include "tests/fakes/ZipBomb.h"
#include "tests/support/TestDb.h"
#include "tests/users/XlsWriter.h"
#include "users/FuncExcel.h"
#include "users/RosterView.h"
#include "users/UserTextInData.h"
#include "tests/users/UsersTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A record is filled up to kRosterFields fields whatever the file holds, so comparisons take the
// first n and leave the filling out.
QStringList fields(const TRosterRecord& r, int n) { return r.fields.mid(0, n); }

// Reads a roster that is expected to be readable. A function that returns a value cannot use
// ASSERT, so after a failure it still returns the roster, possibly empty; callers check the number
// of records before they index into them. The default chooser is empty, which suits text files and
// workbooks of one sheet.
TRoster readOk(const QString& path, int kind, int charset, const TSheetChooser& chooser = {}) {
    TRoster r;
    QString why;
    EXPECT_EQ(cfReadRoster(path, kind, charset, chooser, r, why), TReadResult::Read) << why.toStdString();
    return r;
}

// A workbook written with libxlsxwriter: sheets of text rows ("" leaves the cell empty).
QString writeXlsx(const QString& path, const QVector<QPair<QString, QVector<QStringList>>>& sheets) {
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    for (const auto& s : sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, s.first.toUtf8().constData());
        for (int r = 0; r < s.second.size(); ++r)
            for (int c = 0; c < s.second[r].size(); ++c) {
                const QString& t = s.second[r][c];
                bool num = false;
                const double d = t.toDouble(&num);
                // Skipping the write leaves the cell out of the sheet altogether, which is not the
                // same as a cell holding an empty text.
                if (t.isEmpty()) continue;
                // Text that reads as a number becomes a number cell, as Excel would store it when
                // typed. A leading zero keeps it as text, because a number cell would turn "007"
                // into 7.
                if (num && !t.startsWith(QLatin1Char('0')))
                    worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), d, nullptr);
                else
                    worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), t.toUtf8().constData(), nullptr);
            }
    }
    // libxlsxwriter writes the file only when the workbook is closed, and the close also frees the
    // workbook, so wb must not be used after this.
    EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
    return path;
}

QString writeXls(const QString& path, const QVector<XlsSheet>& sheets) {
    return writeFile(path, XlsWriter::workbook(sheets));
}

using XCell = std::variant<std::monostate, QString, double>;

}  // namespace

TEST(RosterText, LinesFieldsAndEncodings) {
    struct Case {
        const char* name;
        QByteArray bytes;
        int charset;
        QVector<QStringList> want;
    };
    const QString kanji = QStringLiteral("山田");
    // The wanted lines hold just the fields found, without filling: "a,,b," gives four fields, the
    // last one empty, and an empty line gives a line of no fields. The separator is chosen for
    // each line: in "a,b<TAB>c" the TAB splits and the comma is text, while the next line "d,e" is
    // split at its comma.
    const Case cases[] = {
        {"code page 932, CR LF, comment line left out",
         cfToSysCodePage(QStringLiteral("a,山田\r\n#x,y\r\nb,髙橋－\r\n")),
         rcSjis,
         {{"a", kanji}, {"b", QStringLiteral("髙橋－")}}},
        {"UTF-8 with its mark, TAB",
         QByteArray("\xEF\xBB\xBF") + QStringLiteral("a\t山田\n").toUtf8(),
         rcUtf8,
         {{"a", kanji}}},
        {"UTF-8 without mark, CR alone, last line without break",
         QStringLiteral("a,b\rc,山田").toUtf8(),
         rcUtf8,
         {{"a", "b"}, {"c", kanji}}},
        {"TAB decided line by line: a comma stays in a TAB line", "a,b\tc\nd,e\n", rcUtf8, {{"a,b", "c"}, {"d", "e"}}},
        {"empty fields, a trailing separator and an empty line",
         "a,,b,\n\nc\n",
         rcUtf8,
         {{"a", "", "b", ""}, {}, {"c"}}},
        {"half- and full-width spaces trimmed", QStringLiteral(" 　a 　, b\n").toUtf8(), rcUtf8, {{"a", "b"}}},
        {"a quoted field keeps its comma, doubled quotes are one",
         "\"山本,健\",\"say \"\"hi\"\"\",x\n",
         rcUtf8,
         {{QStringLiteral("山本,健"), "say \"hi\"", "x"}}},
        {"a quote inside a field stays", "ab\"c,d\n", rcUtf8, {{"ab\"c", "d"}}},
        {"an unclosed quote is an ordinary character", "\"ab,c\n", rcUtf8, {{"\"ab", "c"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text, why;
        ASSERT_TRUE(cfDecodeRosterText(c.bytes, c.charset, text, why)) << why.toStdString();
        EXPECT_EQ(cfSplitRosterText(text), c.want);
    }
}

TEST(RosterText, WrongEncodingIsRefused) {
    QString text, why;
    // The code page 932 bytes of 山 begin with 0x8E, which cannot start a character in UTF-8. The
    // decoder has to refuse such bytes with a reason; replacement characters would put spoilt
    // names into the list.
    EXPECT_FALSE(cfDecodeRosterText(cfToSysCodePage(QStringLiteral("山田,一年")), rcUtf8, text, why));
    EXPECT_FALSE(why.isEmpty());
    // In code page 932, 0x81 is the first byte of a pair and 0x20 is not allowed as the second.
    // The length is given because the bytes are raw data and not text.
    EXPECT_FALSE(cfDecodeRosterText(QByteArray("\x81\x20\xFF", 3), rcSjis, text, why));
}

TEST(RosterText, StandardFileInCodePage932) {
    const TRoster r = readOk(dataFile(QStringLiteral("roster-standard-cp932.csv")), rkStandard, rcSjis);
    ASSERT_EQ(r.records.size(), 5);  // the header and four pupils; the comment line is no record
    // A recognised header stays in the records, marked as deleted and counted in deletedCount. The
    // data therefore begins at index 1, and the user can still take the line back.
    EXPECT_TRUE(r.records[0].deleted);
    EXPECT_EQ(r.deletedCount, 1);
    // The positions after the ninth are zero in this array, so the comparison also covers the
    // columns for which the file has no header word.
    const TRosterAssign want{riUserId, riSurname, riGivenName, riSurnameYomi, riGivenYomi,
                             riGrade,  riClass,   riAttend,    riSex};
    EXPECT_EQ(r.assign, want);
    EXPECT_EQ(fields(r.records[4], 5), (QStringList{"31000004", QStringLiteral("髙橋"), QStringLiteral("一郎"),
                                                    QStringLiteral("タカハシ"), QStringLiteral("イチロウ")}));
    EXPECT_EQ(r.records[1].fields.size(), kRosterFields);

    TRoster wrong;
    QString why;
    // The same file read as UTF-8 fails as a whole and leaves no records behind, not even the
    // lines that are plain ASCII.
    EXPECT_EQ(cfReadRoster(dataFile(QStringLiteral("roster-standard-cp932.csv")), rkStandard, rcUtf8, {}, wrong, why),
              TReadResult::Failed);
    EXPECT_TRUE(wrong.records.isEmpty());
    EXPECT_EQ(cfReadRoster(dataFile(QStringLiteral("no-such-roster.csv")), rkStandard, rcSjis, {}, wrong, why),
              TReadResult::Failed);
}

// The reader of bytes is the reader of the file: the same records, and the same refusal
// with the path in front of its reason.
TEST(RosterText, BytesReadAsTheFileIs) {
    const QString path = dataFile(QStringLiteral("roster-standard-cp932.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const TRoster fromFile = readOk(path, rkStandard, rcSjis);
    TRoster fromBytes;
    QString why;
    TRosterFileError error;
    ASSERT_EQ(cfReadRosterText(bytes, rkStandard, rcSjis, fromBytes, why, error), TReadResult::Read);
    // The sizes must agree before the loop, which indexes both lists with the same number.
    ASSERT_EQ(fromBytes.records.size(), fromFile.records.size());
    for (int i = 0; i < fromFile.records.size(); ++i)
        EXPECT_EQ(fromBytes.records[i].fields, fromFile.records[i].fields);
    EXPECT_EQ(fromBytes.assign, fromFile.assign);
    EXPECT_EQ(fromBytes.deletedCount, fromFile.deletedCount);

    QString bytesWhy, fileWhy;
    TRosterFileError bytesError, fileError;
    TRoster none;
    EXPECT_EQ(cfReadRosterText(bytes, rkStandard, rcUtf8, none, bytesWhy, bytesError), TReadResult::Failed);
    EXPECT_EQ(cfReadRoster(path, rkStandard, rcUtf8, {}, none, fileWhy, &fileError), TReadResult::Failed);
    EXPECT_EQ(bytesError.code, QStringLiteral("00402"));
    EXPECT_EQ(fileError.code, bytesError.code);
    // The reader of bytes knows no path, so its reason is the bare text; the reader of the file
    // puts the path and ": " in front of it. Code and wording are otherwise the same.
    EXPECT_EQ(fileWhy, path + QStringLiteral(": ") + bytesWhy);
}

TEST(RosterText, Utf8FilesWithAndWithoutHeader) {
    const TRoster bom = readOk(dataFile(QStringLiteral("roster-utf8-bom.txt")), rkStandard, rcUtf8);
    ASSERT_EQ(bom.records.size(), 3);
    EXPECT_TRUE(bom.records[0].deleted);
    EXPECT_EQ(bom.assign[0], riUserId);  // the mark is not part of the first word
    EXPECT_EQ(bom.assign[7], riKindUser);
    // The full-width space inside the name is kept, since trimming works on the ends of a field
    // only.
    EXPECT_EQ(bom.records[1].fields[1], QStringLiteral("田中　一郎"));

    // «No» matches nothing: the first line is data, though its second field ties item 1.
    const TRoster no = readOk(dataFile(QStringLiteral("roster-utf8-no-header.csv")), rkStandard, rcUtf8);
    ASSERT_EQ(no.records.size(), 3);
    EXPECT_FALSE(no.records[0].deleted);
    // Finding a header and assigning columns are two separate results of the first line. Here
    // nothing is struck out, yet the second and third words still assign their columns.
    EXPECT_EQ(no.deletedCount, 0);
    EXPECT_EQ(no.assign[0], riNone);
    EXPECT_EQ(no.assign[1], riUserId);
    EXPECT_EQ(no.assign[2], riName);
}

TEST(RosterKinds, OpenDialogFiltersAndTitles) {
    struct Case {
        const char* name;
        int kind;
        // The Excel version decides whether the newer format is offered: for EDUCOM, 11 gives
        // "*.xls" alone and 12 adds "*.xlsx".
        int excel;
        const char* filter;
        const char* title;
    } cases[] = {
        {"standard", rkStandard, 16, "テキスト ファイル(*.txt *.csv) (*.txt *.TXT *.csv *.CSV)", "標準ファイルを開く"},
        {"educom old", rkEducom, 11, "EDUCOM「C4th」 ファイル(*.xls) (*.xls *.XLS)", "EDUCOM「C4th」ファイルを開く"},
        {"educom", rkEducom, 12, "EDUCOM「C4th」 ファイル(*.xls *.xlsx) (*.xls *.XLS *.xlsx *.XLSX)",
         "EDUCOM「C4th」ファイルを開く"},
        {"digital", rkDigital, 16, "デジタル校務 ファイル(*.xls *.xlsx) (*.xls *.XLS *.xlsx *.XLSX)",
         "デジタル校務ファイルを開く"},
        {"suzuki", rkSuzuki, 0, "スズキ教育ソフト校務システム ファイル(*.txt *.csv) (*.txt *.TXT *.csv *.CSV)",
         "スズキ教育ソフト校務システムファイルを開く"},
        {"schooloffice", rkSchoolOffice, 0, "schooloffice ファイル(*.xls) (*.xls *.XLS)", "schoolofficeファイルを開く"},
        {"system d", rkSystemD, 12, "システムディ ファイル(*.xls *.xlsx) (*.xls *.XLS *.xlsx *.XLSX)",
         "システムディファイルを開く"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfRosterFileFilter(c.kind, c.excel), QString::fromUtf8(c.filter));
        EXPECT_EQ(QString::fromUtf16(cfRosterKindFile(c.kind).title), QString::fromUtf8(c.title));
    }
}

// An item name too long for its box takes two lines, broken where it reads best; the rooms
// are measured in the font, so the cases hold whatever font is installed.
TEST(RosterItemBox, ALongNameTakesTwoLinesWhereItReads) {
    const QFontMetrics fm(QApplication::font());
    // Measures a text in the application font inside a rectangle too large to force a wrap, and
    // adds two pixels of margin. A room made from one text thus just holds that text, whatever
    // font is in use.
    auto wide = [&](const char* text) {
        return fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(text))
                   .width() +
               2;
    };
    // Each room is measured from the part that has to fit on a line. "利用者グループ" gets the width of
    // "グループ", so it must break, and "利用者" with fewer characters fits above. "出席番号" gets half its
    // width but has no breaking place, so it stays on one line.
    struct Case {
        const char* name;
        const char* item;
        int room;
        const char* shown;  // "|" stands for the line break
    } cases[] = {
        {"fits whole", "利用者名ヨミ(姓・名)", wide("利用者名ヨミ(姓・名)"), "利用者名ヨミ(姓・名)"},
        {"broken before the parenthesis", "利用者名ヨミ(姓・名)", wide("利用者名ヨミ"), "利用者名ヨミ|(姓・名)"},
        {"broken where kanji meet kana", "利用者グループ", wide("グループ"), "利用者|グループ"},
        {"no place to break stays whole", "出席番号", wide("出席"), "出席番号"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shown = QString::fromUtf8(c.shown);
        // The line break is Qt's own separator character and not "\n", so the bar in the table is
        // exchanged for it before comparing.
        shown.replace(QLatin1Char('|'), QChar(QChar::LineSeparator));
        EXPECT_EQ(cfRosterItemLines(QString::fromUtf8(c.item), fm, c.room), shown);
    }
}

TEST(RosterHeader, WordsMatchOnceNormalised) {
    struct Case {
        const char* text;
        int item;
    };
    // Case, character width and inner spaces do not matter: "ID", "id" and "ｉｄ" are one word, and
    // "学 年" is "学年". Column names such as "user_name" are known as well. "がくねん" is how 学年 is read,
    // but it is not among the words and matches nothing.
    const Case cases[] = {
        {"氏名(姓のみ)", riSurname},
        {"ID", riUserId},
        {"id", riUserId},
        {"ｉｄ", riUserId},
        {"学 年", riGrade},
        {"利用者名よみ", riYomi},
        {"がくねん", riNone},
        {"No", riNone},
        {"user_name", riName},
        {"年・組", riGradeClass},
        {"氏名ヨミ（名）", riGivenYomi},
        {"", riNone},
        {"性", riSex},
        {"kind_user1_id", riKindUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fMatchItemIndex(QString::fromUtf8(c.text)), c.item);
    }
}

TEST(RosterHeader, KindLayoutsOverwriteTheHeader) {
    TRoster r;
    // Suzuki: fixed 1 grade ... 6 sex; the header's 7th word stays.
    cpApplyRosterHeader(rkSuzuki, {{"x", "y", "z", "a", "b", "c", QStringLiteral("利用者番号")}}, r);
    // The first six columns get the items of the kind although the words "x", "y" and so on mean
    // nothing. The seventh lies beyond the fixed layout and keeps what its word 利用者番号 matched.
    EXPECT_EQ(r.assign[0], riGrade);
    EXPECT_EQ(r.assign[3], riName);
    EXPECT_EQ(r.assign[5], riSex);
    EXPECT_EQ(r.assign[6], riUserId);
    // The first word "x" matches no item, so the line counts as data and is not struck out.
    EXPECT_FALSE(r.records[0].deleted);
    // The same roster is passed again, this time without any lines. The kind's layout is applied
    // even so and replaces the assignment of the first call.
    cpApplyRosterHeader(rkSchoolOffice, {}, r);
    EXPECT_EQ(r.assign[0], riGradeClass);
    EXPECT_EQ(r.assign[1], riAttend);
    EXPECT_EQ(r.assign[2], riNone);
}

TEST(RosterConflict, PairsAndRepeats) {
    struct Case {
        const char* name;
        std::vector<int> items;
        std::vector<int> flagged;  // positions from 0
    };
    // Every position that takes part in a conflict is flagged, not just the later one. In "full
    // name with surname" these are 0 and 2; the reading at position 1 is a matter of its own and
    // stays unflagged.
    const Case cases[] = {
        {"none", {riUserId, riName, riYomi, riGrade, riClass, riAttend}, {}},
        {"an item twice", {riUserId, riGrade, riGrade}, {1, 2}},
        {"grade and class together with grade", {riGradeClass, riGrade, riAttend}, {0, 1}},
        {"grade and class together with class", {riClass, riGradeClass}, {0, 1}},
        {"full name with surname", {riName, riYomi, riSurname}, {0, 2}},
        {"full name with given name", {riGivenName, riName}, {0, 1}},
        {"reading with the reading parts", {riSurnameYomi, riYomi, riGivenYomi}, {0, 1, 2}},
        {"surname and given name apart are fine", {riSurname, riGivenName, riSurnameYomi, riGivenYomi}, {}},
        {"nothing assigned twice is no conflict", {riNone, riNone}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Positions that the case does not fill stay zero, and such unassigned columns must not
        // count as repeats of one another.
        TRosterAssign a{};
        for (size_t i = 0; i < c.items.size(); ++i) a[i] = c.items[i];
        const auto flags = pCheckComboBoxValue(a);
        std::vector<int> got;
        for (int i = 0; i < kRosterFields; ++i)
            if (flags[i]) got.push_back(i);
        EXPECT_EQ(got, c.flagged);
        EXPECT_EQ(cfRosterHasConflict(a), !c.flagged.empty());
    }
    // This set passes with a surname, a surname reading and the joined grade and class, so neither
    // the full name, the full reading nor separate grade and class columns are needed. Taking the
    // attendance number away makes it fail.
    TRosterAssign a{riUserId, riSurname, riSurnameYomi, riGradeClass, riAttend};
    EXPECT_TRUE(cfRosterRequiredAssigned(a));
    a[4] = riNone;
    EXPECT_FALSE(cfRosterRequiredAssigned(a));
}

namespace {

// Masters as a school's: grades by import number, classes with a code length of 2.
TRosterMasters masters() {
    TRosterMasters m;
    // Numbers of six digits keep the cases short. With the check digit option a text must have
    // seven digits to leave six.
    m.idLength = 6;
    // The code lengths say how far a number is padded: class 3 becomes "03" and group 2 becomes
    // "02" before the code is looked up.
    m.classLen = 2;
    m.kindLen = 2;
    // The third member is the number a grade is found by: the 1 in "1年" leads to code 006. 教職員 has
    // 0 there and is found by its name. The classes and groups below carry -1 and are found by
    // padded code or by name.
    m.grades = {
        {"006", QStringLiteral("１年"), 1}, {"007", QStringLiteral("２年"), 2}, {"099", QStringLiteral("教職員"), 0}};
    m.classes = {
        {"01", QStringLiteral("１"), -1}, {"03", QStringLiteral("３"), -1}, {"10", QStringLiteral("ひまわり"), -1}};
    m.kinds = {{"01", QStringLiteral("児童"), -1}, {"02", QStringLiteral("教職員"), -1}};
    m.userIds = {QStringLiteral("100001")};
    return m;
}

}  // namespace

TEST(RosterRules, ValueRules) {
    const TRosterMasters m = masters();
    struct Case {
        const char* name;
        // The rules take different arguments, so each is wrapped to take the text alone and one
        // table can hold them all. The wrappers refer to m and must not outlive it.
        std::function<TCellCheck(const QString&)> rule;
        const char* text;
        char state;
        const char* value;
        const char* value2 = "";
    };
    auto sex = [](const QString& t) { return fCheckSex(t); };
    auto grade = [&](const QString& t) { return fCheckGrade(t, m, false); };
    // With the last argument true the list is one of first-years: only the first grade passes, and
    // an empty grade, which is otherwise accepted and stores nothing, is refused.
    auto annuus = [&](const QString& t) { return fCheckGrade(t, m, true); };
    auto cls = [&](const QString& t) { return fCheckClass(t, m); };
    auto kind = [&](const QString& t) { return fCheckKindUser(t, m); };
    auto gc = [&](const QString& t) { return fCheckGradeClass(t, m, false); };
    auto gcNew = [&](const QString& t) { return fCheckGradeClass(t, m, true); };
    auto attend = [](const QString& t) { return fCheckAttend(t); };
    // State '0' means the text is accepted and value holds what will be stored; '1' means it is
    // refused. The joined column fills two values: "1年3組" gives grade 006 and class 03. It needs
    // both marks, so "1年3" and "3組" are refused.
    const Case cases[] = {
        {"sex 男性", sex, "男性", '0', "1"},
        {"sex m", sex, "m", '0', "1"},
        {"sex full-width ｍ", sex, "ｍ", '1', ""},
        {"sex full-width －", sex, "－", '0', "0"},
        {"sex 空 白 with a half-width space", sex, "空 白", '0', "0"},
        {"sex empty", sex, "", '0', "0"},
        {"sex F", sex, "F", '0', "2"},
        {"sex 女子", sex, "女子", '1', ""},
        {"grade 1年", grade, "1年", '0', "006"},
        {"grade １年生 by its half-width number", grade, "１年生", '0', "006"},
        {"grade by name", grade, "教職員", '0', "099"},
        {"grade empty stores nothing", grade, "", '0', ""},
        {"grade unknown", grade, "7", '1', ""},
        {"first-years: the first grade", annuus, "1年", '0', "006"},
        {"first-years: by name", annuus, "１年", '0', "006"},
        {"first-years: another grade", annuus, "2", '1', ""},
        {"first-years: empty", annuus, "", '1', ""},
        {"class 1年3組 padded to 03", cls, "1年3組", '0', "03"},
        {"class full-width digit", cls, "１", '0', "01"},
        {"class by name", cls, "ひまわり", '0', "10"},
        {"class unknown", cls, "2", '1', ""},
        {"class empty", cls, "", '0', ""},
        {"group padded", kind, "2", '0', "02"},
        {"group by name", kind, "児童", '0', "01"},
        {"group unknown", kind, "05", '1', ""},
        {"grade and class 1年3組", gc, "1年3組", '0', "006", "03"},
        {"grade and class without 組", gc, "1年3", '1', ""},
        {"grade and class without 年", gc, "3組", '1', ""},
        {"grade and class, grade not found", gc, "5年1組", '1', ""},
        {"grade and class for first-years, second grade", gcNew, "2年1組", '1', ""},
        {"attendance number", attend, "12", '0', "12"},
        {"attendance number not an integer", attend, "12a", '1', "12a"},
        {"attendance number larger than the column", attend, "40000", '1', "40000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TCellCheck r = c.rule(QString::fromUtf8(c.text));
        EXPECT_EQ(r.state, QLatin1Char(c.state));
        // The stored values are compared for accepted texts only. In the rows with state '1' the
        // expected value plays no part.
        if (c.state == '0') {
            EXPECT_EQ(r.value, QString::fromUtf8(c.value));
            EXPECT_EQ(r.value2, QString::fromUtf8(c.value2));
        }
    }
    // One character more than the limit puts the cell in error, and the value comes back cut to
    // 250 characters, so it fits even though it is marked.
    const QString longName(251, QChar(0x3042));
    EXPECT_EQ(fCheckLength(longName, 250).state, QLatin1Char('1'));
    EXPECT_EQ(fCheckLength(longName, 250).value.size(), 250);
}

TEST(RosterRules, UserNumbersWithCheckDigitAndDuplicates) {
    const TRosterMasters m = masters();  // numbers of 6, 100001 registered
    struct Case {
        const char* name;
        bool checkDigit;
        const char* text;
        // Whether another record has the same number is asked through a callback. The case answers
        // it directly, so the rule can be tried on a single text without a list.
        bool inOther;
        char state;
        const char* value;
    };
    // With the option the last digit is dropped before the length is looked at: "1234567" becomes
    // "123456", six long and accepted, while "123456" becomes "12345", one short. State '2' stands
    // for a number that is already used, in the list or among the registered users.
    const Case cases[] = {
        {"seven digits with the check digit option store six", true, "1234567", false, '0', "123456"},
        {"six digits with the option leave five", true, "123456", false, '1', "12345"},
        {"six digits", false, "123456", false, '0', "123456"},
        {"empty", false, "", false, '1', ""},
        {"in another record", false, "123456", true, '2', "123456"},
        {"registered", false, "100001", false, '2', "100001"},
        {"letters", false, "12A456", false, '1', "12A456"},
        {"separators allowed", false, "12-3:4", false, '0', "12-3:4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRosterOptions o;
        o.checkDigit = c.checkDigit;
        const TCellCheck r = fCheckUserId(
            QString::fromUtf8(c.text), [&](const QString&) { return c.inOther; }, m, o);
        EXPECT_EQ(r.state, QLatin1Char(c.state));
        // Here the value is compared for refused numbers too, since a number that is too short is
        // also returned without its last digit.
        EXPECT_EQ(r.value, QString::fromUtf8(c.value));
    }
}

TEST(RosterRules, WholeListStatesAndErrorCount) {
    TRosterMasters m = masters();
    // The numbers in this file are longer than the six digits that masters() allows for, so the
    // length is raised; otherwise every row would be in error for its length.
    m.idLength = 8;
    const TRoster r0 = readOk(dataFile(QStringLiteral("roster-duplicate-numbers.csv")), rkStandard, rcSjis);
    ASSERT_EQ(r0.records.size(), 4);
    EXPECT_EQ(r0.records[3].fields[1], QStringLiteral("山本,健"));
    TRoster r = r0;
    TRosterCheck c = pCheckGridAllValue(r, m, {});
    // Both records with the same number are marked, not just the second, so the user sees the pair
    // and can choose which one to strike out.
    EXPECT_EQ(c.cells[1][0].state, QLatin1Char('2'));
    EXPECT_EQ(c.cells[2][0].state, QLatin1Char('2'));
    EXPECT_EQ(c.cells[3][0].state, QLatin1Char('0'));
    EXPECT_TRUE(c.rowError[0]);  // «ID» is no number, but the struck-out header does not count
    EXPECT_EQ(c.errorCount, 2);
    TRosterOptions over;
    // With overwriting allowed, a number used twice no longer counts as an error, and the count
    // drops from 2 to 0.
    over.overwrite = true;
    EXPECT_EQ(pCheckGridAllValue(r, m, over).errorCount, 0);
    // striking one out clears the other
    r.records[2].deleted = true;
    // The whole list is checked again, because striking out one record changes the state of
    // another: duplicates are looked for among the records that are left.
    c = pCheckGridAllValue(r, m, {});
    EXPECT_EQ(c.cells[1][0].state, QLatin1Char('0'));
    EXPECT_EQ(c.errorCount, 0);
    // taking the header back makes it a data row with errors
    r.records[0].deleted = false;
    // Record 2 is still struck out, so the one error now counted comes from the header line, whose
    // "ID" is judged as a user number.
    c = pCheckGridAllValue(r, m, {});
    EXPECT_TRUE(c.rowError[0]);
    EXPECT_EQ(c.errorCount, 1);
}

TEST(RosterRules, NamesJoined) {
    TRoster r = readOk(dataFile(QStringLiteral("roster-standard-cp932.csv")), rkStandard, rcSjis);
    pSetSeimei(r);
    // Surname and given name are joined with one half-width space. Where the given name is
    // missing, as in record 3, no space is left at the end.
    EXPECT_EQ(r.records[1].name, QStringLiteral("山田 太郎"));
    EXPECT_EQ(r.records[1].yomi, QStringLiteral("ヤマダ タロウ"));
    EXPECT_EQ(r.records[3].name, QStringLiteral("鈴木"));
}

TEST(RosterRules, MastersOfTheLibrary) {
    // These masters come from the test database and not from masters(), so the expected values
    // depend on its contents: numbers of eight digits, 006 as the first grade and 20260001 as a
    // registered user.
    const TRosterMasters m = cfLoadRosterMasters();
    EXPECT_EQ(m.idLength, 8);
    ASSERT_FALSE(m.grades.isEmpty());
    EXPECT_EQ(m.grades.first().id, QStringLiteral("006"));
    for (const auto& g : m.grades) EXPECT_NE(g.id, QStringLiteral("012"));  // not valid
    EXPECT_TRUE(m.userIds.contains(QStringLiteral("20260001")));
    const TCellCheck c = fCheckGrade(QStringLiteral("１年"), m, false);
    EXPECT_EQ(c.value, QStringLiteral("006"));
}

// Every test gets a fresh temporary directory, which is removed with the files in it when the test
// ends. Files of the same name in different tests cannot meet.
class RosterBook : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) { return dir.filePath(QLatin1String(name)); }
};

TEST_F(RosterBook, XlsxAndXlsReadAlike) {
    // The third row starts with "#" and is left out, and the fifth is empty and ends the reading.
    // The header and two data rows remain, and the row after the gap must not turn up.
    const QVector<QStringList> rows = {
        {QStringLiteral("利用者番号"), QStringLiteral("氏名"), QStringLiteral("氏名ヨミ"), QStringLiteral("学年"),
         QStringLiteral("組"), QStringLiteral("番号")},
        {"31000041", QStringLiteral("山田 太郎"), QStringLiteral("ヤマダ タロウ"), "1", "1", "1"},
        {"#31000042", QStringLiteral("除外")},
        {"31000043", QStringLiteral("  空白つき "), "", "2", "1", "2"},
        {},
        {"31000044", QStringLiteral("空行の後")},
    };
    QVector<XlsSheet> xs{{QStringLiteral("名簿"), {}}};
    for (const QStringList& r : rows) {
        QVector<XCell> cells;
        for (const QString& t : r) {
            bool num = false;
            const double d = t.toDouble(&num);
            // Text that reads as a number becomes a number cell and an empty text becomes no cell,
            // so this workbook holds the same kinds of cells as the ".xlsx" one.
            cells << (t.isEmpty() ? XCell{} : num ? XCell{d} : XCell{t});
        }
        xs[0].rows << cells;
    }
    const QString files[] = {writeXlsx(path("roster.xlsx"), {{QStringLiteral("名簿"), rows}}),
                             writeXls(path("roster.xls"), xs)};
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        bool chooserCalled = false;
        // Returning 0 would cancel the reading, so a call to the chooser would show up in the
        // result as well as in the flag.
        const TRoster r = readOk(f, rkSystemD, rcSjis, [&](TExcelBook&) {
            chooserCalled = true;
            return 0;
        });
        EXPECT_FALSE(chooserCalled);  // one sheet: no choice
        ASSERT_EQ(r.records.size(), 3);
        EXPECT_TRUE(r.records[0].deleted);
        EXPECT_EQ(r.records[1].fields[0], QStringLiteral("31000041"));     // a number cell as Excel shows it
        EXPECT_EQ(r.records[2].fields[1], QStringLiteral("  空白つき "));  // workbook cells are not trimmed
        EXPECT_EQ(r.records[2].fields[3], QStringLiteral("2"));
        // The row is counted from 1 in the sheet and not in the records: the commented row counts
        // too, which makes the gap row 5 although just three records were read.
        EXPECT_EQ(r.blankRowWithDataBelow, 5);
        // the kind's layout over the header's words
        EXPECT_EQ(r.assign[0], riName);
        // The header's first word is 利用者番号, but the kind expects the name in that column, and the
        // layout of the kind wins.
        EXPECT_EQ(r.assign[5], riAttend);
    }
}

TEST_F(RosterBook, SeveralSheetsAskAndACancelReadsNothing) {
    const QString x =
        writeXlsx(path("two.xlsx"), {{QStringLiteral("一組"), {{"a"}}}, {QStringLiteral("二組"), {{"b"}, {"c"}}}});
    const QString s = writeXls(
        path("two.xls"), {{QStringLiteral("一組"), {{XCell{QStringLiteral("a")}}}},
                          {QStringLiteral("二組"), {{XCell{QStringLiteral("b")}}, {XCell{QStringLiteral("c")}}}}});
    for (const QString& f : {x, s}) {
        SCOPED_TRACE(f.toStdString());
        QStringList offered;
        // The chooser answers with the position of the sheet counted from 1, so 2 takes "二組"; 0
        // means that the user cancelled.
        const TRoster r = readOk(f, rkEducom, rcSjis, [&](TExcelBook& b) {
            offered = b.sheetNames();
            return 2;
        });
        EXPECT_EQ(offered, (QStringList{QStringLiteral("一組"), QStringLiteral("二組")}));
        // The second sheet has two rows and the first only one, so the size already shows which
        // sheet was read.
        ASSERT_EQ(r.records.size(), 2);
        EXPECT_EQ(r.records[1].fields[0], QStringLiteral("c"));
        TRoster none;
        QString why;
        // A cancelled choice has a result of its own, apart from Failed, so the caller can tell it
        // from a file that could not be read.
        EXPECT_EQ(cfReadRoster(
                      f, rkEducom, rcSjis, [](TExcelBook&) { return 0; }, none, why),
                  TReadResult::Cancelled);
        EXPECT_TRUE(none.records.isEmpty());
    }
}

TEST_F(RosterBook, BlankRowsAndSpacesEndTheSheet) {
    // a third row of spaces only ends the reading: two records, whatever follows
    const QString f = writeXls(path("spaces.xls"), {{QStringLiteral("S"),
                                                     {{XCell{QStringLiteral("x")}},
                                                      {XCell{QStringLiteral("y")}},
                                                      {XCell{QStringLiteral(" 　")}, XCell{QStringLiteral(" ")}},
                                                      {XCell{QStringLiteral("z")}}}}});
    const TRoster r = readOk(f, rkSystemD, rcSjis);
    // A row holding nothing but half- and full-width spaces counts as blank. It ends the list
    // after "x" and "y", and since "z" stands below it, row 3 is reported.
    EXPECT_EQ(r.records.size(), 2);
    EXPECT_EQ(r.blankRowWithDataBelow, 3);
    const QString g =
        writeXls(path("plain.xls"), {{QStringLiteral("S"), {{XCell{QStringLiteral("x")}}, {XCell{1.5}}}}});
    const TRoster p = readOk(g, rkSystemD, rcSjis);
    ASSERT_EQ(p.records.size(), 2);
    // A number cell that is not whole is turned into text with its decimals.
    EXPECT_EQ(p.records[1].fields[0], QStringLiteral("1.5"));
    // 0 means that no data was left behind under a blank row; otherwise the value is the number of
    // that row.
    EXPECT_EQ(p.blankRowWithDataBelow, 0);
}

TEST_F(RosterBook, DamagedWorkbooksAreRefused) {
    // One small sound workbook is the base, and most cases below spoil one place in a copy of it.
    // The offsets rely on the layout that XlsWriter gives the file.
    QByteArray xls = XlsWriter::workbook({{QStringLiteral("S"), {{XCell{QStringLiteral("x")}}}}});
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The header of a compound file takes 512 bytes, so 600 bytes hold the header and only a part
    // of the next sector.
    QByteArray cut = xls.left(600);
    QByteArray badBof = xls;  // the workbook stream starts in the sector after the allocation table
    // 512 bytes of header and 512 of allocation table put the stream at 1024. The 20 bytes
    // overwritten are the first record: 4 bytes of type and length and 16 of content.
    for (int i = 1024; i < 1044; ++i) badBof[i] = char(0x7F);
    QByteArray longRecord = xls;  // the code page record after the 20 bytes of the first one
    // A record begins with two bytes of type and two of length, low byte first. Offsets 22 and 23
    // are therefore the length of the second record, which becomes 0xFFFF.
    longRecord[1024 + 22] = char(0xFF);
    longRecord[1024 + 23] = char(0xFF);
    QByteArray pastEnd = xls;  // the same record, within the limit but beyond the stream
    // The length becomes 0x2000, that is 8192 bytes. The stream runs from 1024 to 5120 and has
    // just 4096, so the record would reach past its end.
    pastEnd[1024 + 22] = char(0x00);
    pastEnd[1024 + 23] = char(0x20);
    QByteArray longName = xls;  // the stream's directory entry in the sector after the stream
    // Directory entries take 128 bytes each and keep the length of their name at offset 64. This
    // is the second entry, and its length of 0xFFFF is far more than the 64 bytes reserved for a
    // name.
    longName[5120 + 128 + 64] = char(0xFF);
    longName[5120 + 128 + 65] = char(0xFF);
    QByteArray everyCell = xls;  // the sheet's dimensions: 65536 rows of 256 columns
    // The record is found by its type 0x0200 and length 14, both low byte first. The search starts
    // at 1024 to pass over the header and the table, and the 4 added to the offsets below skip the
    // type and length.
    const qsizetype dim = everyCell.indexOf(QByteArray("\x00\x02\x0e\x00", 4), 1024);
    // Without a match dim would be -1, and the writes below would land on other bytes.
    ASSERT_GT(dim, 0);
    everyCell[dim + 4 + 6] = char(0x01);  // last row + 1: 0x00010000
    everyCell[dim + 4 + 10] = char(0x00);
    everyCell[dim + 4 + 11] = char(0x01);  // last column + 1: 256
    const Case cases[] = {
        {"a sheet declaring more cells than a roster may", everyCell},
        {"a directory entry whose name is longer than an entry holds", longName},
        {"a record longer than the format allows", longRecord},
        {"a record running past the end of its stream", pastEnd},
        {"not a workbook", "just text\n"},
        {"a compound file cut short", cut},
        {"a workbook stream without its start record", badBof},
        {"a zip that is no workbook", QByteArray("PK\x03\x04", 4) + QByteArray(40, '\0')},
        {"empty", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = writeFile(path("bad.xls"), c.bytes);
        TRoster r;
        QString why;
        EXPECT_EQ(cfReadRoster(f, rkEducom, rcSjis, {}, r, why), TReadResult::Failed);
        EXPECT_FALSE(why.isEmpty());
        EXPECT_TRUE(r.records.isEmpty());
    }
    // the reason names the fault
    TExcelBook book;
    // Opening the book directly shows that the wording comes from the workbook reader itself.
    EXPECT_FALSE(book.open(writeFile(path("long.xls"), longRecord)));
    EXPECT_TRUE(book.errorString().contains(QStringLiteral("longer than the format allows")));
}

// Workbooks written by LibreOffice (tests/users/data/roster-formulas.fods converted with
// "soffice --headless --convert-to xls" and "xlsx"): the name and reading columns are
// formulas joining other columns, the attendance number a number formula.
TEST_F(RosterBook, FormulaCellsGiveTheirStoredResults) {
    for (const char* name : {"roster-formulas.xls", "roster-formulas.xlsx"}) {
        SCOPED_TRACE(name);
        const QString f = sourceDir() + QStringLiteral("tests/users/data/") + QLatin1String(name);
        // The sheet is found by name. indexOf counts from 0 and the chooser from 1, hence the
        // added 1; a missing name would give -1 + 1 = 0, which cancels the reading.
        const TRoster r = readOk(f, rkSystemD, rcSjis,
                                 [](TExcelBook& b) { return b.sheetNames().indexOf(QStringLiteral("名簿")) + 1; });
        ASSERT_EQ(r.records.size(), 4);
        EXPECT_EQ(fields(r.records[1], 6),
                  (QStringList{"1001", QStringLiteral("山田 太郎"), QStringLiteral("ヤマダ タロウ"), "3", "1", "1"}));
        EXPECT_EQ(fields(r.records[3], 6),
                  (QStringList{"1003", QStringLiteral("鈴木 一郎"), QStringLiteral("スズキ イチロウ"), "3", "2", "3"}));
        // Empty masters are enough here, because only the state of the first column is looked at,
        // which this kind takes as the name.
        const TRosterCheck check = pCheckGridAllValue(r, TRosterMasters{}, TRosterOptions{});
        EXPECT_EQ(check.cells[1][0].state, QLatin1Char('0'));
    }
}

// A formula whose result the workbook does not hold, and an error cell: the row is kept, in
// error, and an error value in the first column is no comment.
TEST_F(RosterBook, AFormulaWithoutAStoredResultIsAnErrorRow) {
    using namespace biff;
    QByteArray sheet;
    // Each row is put together from single records: 0x0204 is a cell with its text in place,
    // 0x0205 an error or truth value, and 0x0207 the text result that follows a formula. Rows are
    // counted from 0.
    sheet += rec(0x0204, cellHead(0, 0) + text8(QStringLiteral("氏名")));
    sheet += formula(1, 0, special(0, 0)) + rec(0x0204, cellHead(1, 1) + text8(QStringLiteral("ヤマダ")));  // no STRING
    sheet += rec(0x0204, cellHead(2, 0) + text8(QStringLiteral("佐藤 花子")));
    // The last byte says that the cell holds an error and not a truth value.
    sheet += rec(0x0205, cellHead(3, 0) + char(0x2A) + char(1));  // #N/A
    // This text starts with "#" like the error above it, but it is a real comment and its row is
    // dropped.
    sheet += rec(0x0204, cellHead(4, 0) + text8(QStringLiteral("#除外")));
    // This formula is built like the one in row 1, but its text follows in a record of its own, so
    // it has a result and its row is in order.
    sheet += formula(5, 0, special(0, 0)) + rec(0x0207, text8(QStringLiteral("鈴木 一郎")));
    const QString xls = writeFile(path("no-result.xls"), XlsWriter::compound(book8(sheet)));
    // the same sheet as LibreOffice writes it, with the cached values of the first and
    // fourth row taken out
    const QString xlsx = path("no-result.xlsx");
    {
        const QVector<QStringList> rows{{QStringLiteral("氏名")},      {"X", QStringLiteral("ヤマダ")},
                                        {QStringLiteral("佐藤 花子")}, {"Y"},
                                        {QStringLiteral("#除外")},     {QStringLiteral("鈴木 一郎")}};
        writeXlsx(xlsx, {{QStringLiteral("S"), rows}});
        int err = 0;
        zip_t* z = zip_open(QFile::encodeName(xlsx).constData(), 0, &err);
        ASSERT_TRUE(z);
        const zip_int64_t i = zip_name_locate(z, "xl/worksheets/sheet1.xml", 0);
        ASSERT_GE(i, 0);
        zip_file_t* e = zip_fopen_index(z, zip_uint64_t(i), 0);
        QByteArray xml(1 << 16, '\0');
        // The buffer is larger than the part and is cut to the number of bytes really read, so no
        // zero bytes end up in the XML.
        xml.resize(qsizetype(zip_fread(e, xml.data(), zip_uint64_t(xml.size()))));
        zip_fclose(e);
        // the shared strings of "X" and "Y" become a formula without a value and an error
        static const QRegularExpression x(QStringLiteral("<c r=\"A2\"[^>]*>.*?</c>")),
            y(QStringLiteral("<c r=\"A4\"[^>]*>.*?</c>"));
        QString t = QString::fromUtf8(xml);
        // The cell keeps its place and its formula but has no <v> element, which is where a stored
        // result would be. The "&" of the formula has to be written as "&amp;" in XML.
        t.replace(x, QStringLiteral("<c r=\"A2\" t=\"str\"><f>B9&amp;C9</f></c>"));
        t.replace(y, QStringLiteral("<c r=\"A4\" t=\"e\"><f>NA()</f><v>#N/A</v></c>"));
        // libzip does not copy the buffer and reads it only in zip_close, so the bytes must stay
        // alive until then. The final 0 in the call below leaves their ownership here.
        static QByteArray keep;
        keep = t.toUtf8();
        zip_source_t* src = zip_source_buffer(z, keep.constData(), zip_uint64_t(keep.size()), 0);
        ASSERT_GE(zip_file_add(z, "xl/worksheets/sheet1.xml", src, ZIP_FL_OVERWRITE), 0);
        // Closing is what writes the changed archive to disk, so the file is not ready for the
        // reader before this.
        ASSERT_EQ(zip_close(z), 0);
    }
    for (const QString& f : {xls, xlsx}) {
        SCOPED_TRACE(f.toStdString());
        const TRoster r = readOk(f, rkSystemD, rcSjis);
        // Six rows less the comment give five records. After the dropped row the indexes move up
        // by one, so "鈴木 一郎" from the sixth row is record 4.
        ASSERT_EQ(r.records.size(), 5);
        // A formula without a stored result is shown as "#N/A", the same as a real error cell, so
        // both kinds of row can be seen in the list and are marked as errors.
        EXPECT_EQ(r.records[1].fields[0], QStringLiteral("#N/A"));
        EXPECT_EQ(r.records[1].fields[1], QStringLiteral("ヤマダ"));
        EXPECT_EQ(r.records[3].fields[0], QStringLiteral("#N/A"));
        EXPECT_EQ(r.records[4].fields[0], QStringLiteral("鈴木 一郎"));
        const TRosterCheck check = pCheckGridAllValue(r, TRosterMasters{}, TRosterOptions{});
        EXPECT_EQ(check.cells[1][0].state, QLatin1Char('1'));
        EXPECT_EQ(check.cells[2][0].state, QLatin1Char('0'));
        EXPECT_EQ(check.cells[3][0].state, QLatin1Char('1'));
        EXPECT_EQ(check.cells[4][0].state, QLatin1Char('0'));
        EXPECT_TRUE(check.rowError[1]);
        EXPECT_FALSE(check.rowError[2]);
        EXPECT_TRUE(check.rowError[3]);
        // Records 1 and 3 are in error; the two rows with a proper name are not.
        EXPECT_EQ(check.errorCount, 2);
    }
}

// A file a user picks is held to the caps of archiveLimits(): a roster of one line near the
// text cap is read without holding its fields many times over, a larger one is refused
// before it is read.
TEST_F(RosterBook, LargeFilesStayWithinTheCaps) {
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    const qint64 size = 15LL << 20;
    // The file has to stay below the cap, or the cases would test the refusal and not the reading.
    ASSERT_LT(size, cap);
    struct Case {
        const char* name;
        QByteArray unit;
        QString first;
    };
    // The last case is one field of 15 MiB. Its text is not compared, so its first value is left
    // null.
    const Case cases[] = {
        {"millions of commas", "a,", "a"},
        {"millions of tabs", "\xe3\x81\x82\t", QStringLiteral("あ")},
        {"one field", "\xe3\x81\x82", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = path("big.txt");
        {
            QFile out(f);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // A block is about 1 MiB of whole units, so that no character of three bytes is cut
            // between two blocks. For "a," it is 524288 units.
            const QByteArray block = c.unit.repeated(int((1 << 20) / c.unit.size()));
            while (out.size() + block.size() <= size) out.write(block);
        }
        // The peak is reset before each reading and its value taken as the base; the growth
        // afterwards then belongs to this reading and not to an earlier case.
        fakes::resetPeakRss();
        const qint64 before = fakes::peakRssKb();
        const TRoster r = readOk(f, rkStandard, rcUtf8);
        const qint64 grown = fakes::peakRssKb() - before;
        ASSERT_EQ(r.records.size(), 1);
        // The line holds millions of fields, but the record keeps kRosterFields of them.
        EXPECT_EQ(r.records[0].fields.size(), kRosterFields);
        if (!c.first.isEmpty()) EXPECT_EQ(r.records[0].fields[0], c.first);
        // The values are in KiB, so the limit is 160 MiB for a file of 15 MiB. Holding every field
        // as a string of its own would need far more.
        EXPECT_LT(grown, 160 * 1024) << "KiB";
    }
    // millions of lines: refused once there are more than a roster may have
    {
        // Each byte is a line break, so the file has about 15.7 million lines. It is within the
        // size cap and has to be refused for its number of lines.
        const QString f = writeFile(path("lines.txt"), QByteArray(int(size), '\n'));
        fakes::resetPeakRss();
        const qint64 before = fakes::peakRssKb();
        TRoster r;
        QString why;
        EXPECT_EQ(cfReadRoster(f, rkStandard, rcUtf8, {}, r, why), TReadResult::Failed);
        EXPECT_TRUE(why.contains(QLatin1String("more than 65536 lines"))) << why.toStdString();
        EXPECT_LT(fakes::peakRssKb() - before, 160 * 1024) << "KiB";
    }
    // one byte over the text cap, and over the workbook cap
    const QString over = writeFile(path("over.csv"), QByteArray(int(cap + 1), 'a'));
    // The eight bytes in front are the signature of a compound file. With as many zeros behind
    // them as the cap allows, the file is eight bytes too large.
    const QString book =
        writeFile(path("over.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                                        QByteArray(int(archive::archiveLimits().maxWorkbookBytes), '\0'));
    for (const auto& [file, kind] : {std::pair{over, int(rkStandard)}, std::pair{book, int(rkEducom)}}) {
        TRoster r;
        QString why;
        EXPECT_EQ(cfReadRoster(file, kind, rcUtf8, {}, r, why), TReadResult::Failed);
        EXPECT_TRUE(why.contains(QLatin1String("larger than"))) << why.toStdString();
    }
}

// Every refusal names the message the librarian reads; the English reason keeps the path.
TEST_F(RosterBook, RefusedFilesNameTheirMessage) {
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;
        int kind;
        int charset;
        const char* code;
    };
    // The expected text joins kind and code: a missing file gives a message of kind "I", the
    // others give kind "E". Bytes with a zero in them are given with their length, because a C
    // string would end at the zero.
    const Case cases[] = {
        {"missing", nullptr, {}, rkStandard, rcSjis, "I00033"},
        {"binary", "a.csv", QByteArray("ab\0cd", 5), rkStandard, rcUtf8, "E00401"},
        {"code page 932 as UTF-8", "b.csv", cfToSysCodePage(QStringLiteral("山田,一年")), rkStandard, rcUtf8, "E00402"},
        {"empty text", "c.csv", {}, rkStandard, rcSjis, "E00403"},
        {"comments only", "d.csv", "#a\r\n#b\r\n", rkStandard, rcSjis, "E00403"},
        {"an empty sheet", "e.xls", XlsWriter::workbook({{QStringLiteral("S"), {}}}), rkEducom, rcSjis, "E00403"},
        {"text over the cap", "f.csv", QByteArray(int(cap + 1), 'a'), rkStandard, rcSjis, "E00404"},
        {"a damaged workbook", "g.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, 'x'),
         rkEducom, rcSjis, "E00405"},
        {"too many lines", "h.csv", QByteArray("a\n").repeated(kExcelMaxRows + 1), rkStandard, rcSjis, "E00406"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = path(c.file ? c.file : "gone.csv");
        // The first case has no file name, so nothing is written and "gone.csv" does not exist
        // when the reader looks for it.
        if (c.file) writeFile(f, c.bytes);
        TRoster r;
        QString why;
        TRosterFileError e;
        EXPECT_EQ(cfReadRoster(f, c.kind, c.charset, {}, r, why, &e), TReadResult::Failed);
        EXPECT_EQ(e.kind + e.code, QLatin1String(c.code));
        EXPECT_TRUE(why.startsWith(f)) << why.toStdString();
        EXPECT_TRUE(r.records.isEmpty());
    }
}

namespace {
// Reads a workbook near the caps: within 256 MB and seconds, refused with the reason given (null:
// read). True when it was read.
bool readWithinTheCaps(const QString& f, int kind, const TSheetChooser& chooser, const char* refusal, TRoster& r) {
    // The file must be within the size cap, so that a refusal can only come from what is found
    // inside it.
    EXPECT_LT(QFileInfo(f).size(), archive::archiveLimits().maxWorkbookBytes);
    fakes::resetPeakRss();
    const qint64 before = fakes::peakRssKb();
    QElapsedTimer took;
    took.start();
    QString why;
    const TReadResult res = cfReadRoster(f, kind, rcSjis, chooser, r, why);
    // Memory and time are held to their limits for refused workbooks too, since a refusal must not
    // come only after everything has been unpacked.
    EXPECT_LT(fakes::peakRssKb() - before, 256 * 1024) << "KiB";
    EXPECT_LT(took.elapsed(), 20000) << "ms";
    if (refusal) {
        EXPECT_EQ(res, TReadResult::Failed);
        EXPECT_TRUE(why.contains(QLatin1String(refusal))) << why.toStdString();
        return false;
    }
    EXPECT_EQ(res, TReadResult::Read) << why.toStdString();
    // EXPECT does not end the function, so the result is returned and the caller looks into the
    // records only if there are any.
    return res == TReadResult::Read;
}

// An ".xlsx" of the parts the reader reads, the sheet (and the shared strings) as given, deflated.
QString writeRawXlsx(const QString& path, const QByteArray& sheet, const QByteArray& shared = {}) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    // The parts form a chain: the workbook names sheet "S" with rId1, and the relationships lead
    // from rId1 to worksheets/sheet1.xml.
    const std::pair<const char*, QByteArray> parts[] = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\"?><workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\"?><Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/sharedStrings.xml", shared},
    };
    // libzip reads the buffers only when the archive is closed, so the bytes are kept here until
    // then. When the vector grows it moves the QByteArray objects but not the bytes they point to,
    // so the pointers already handed over stay valid.
    std::vector<QByteArray> kept;
    for (const auto& [name, data] : parts) {
        // An empty part is left out of the archive, so a workbook without shared strings has no
        // such file at all.
        if (data.isEmpty()) continue;
        kept.push_back(data);
        zip_source_t* s = zip_source_buffer(z, kept.back().constData(), zip_uint64_t(kept.back().size()), 0);
        EXPECT_GE(zip_file_add(z, name, s, ZIP_FL_OVERWRITE), 0);
    }
    EXPECT_EQ(zip_close(z), 0);
    return path;
}
}  // namespace

// ".xlsx" workbooks in their worst shapes up to the reader's caps, which a small file reaches (a
// sheet of a million cells packs into 60 KB): what is read stays small and quick, what is more is
// refused.
TEST_F(RosterBook, XlsxWorkbooksInTheirWorstShapesStayWithinTheCaps) {
    const QByteArray head = "<?xml version=\"1.0\"?><worksheet><sheetData>";
    const QByteArray tail = "</sheetData></worksheet>";
    // Builds a sheet of equal cells. The cells carry no reference such as "A1", so the reader has
    // to place them by their order.
    auto cells = [&](int rows, int cols, const QByteArray& cell) {
        QByteArray x = head;
        for (int r = 0; r < rows; ++r) x += "<row>" + cell.repeated(cols) + "</row>";
        return x + tail;
    };
    // The part may have 32 MiB, and the 200 bytes taken off leave room for the XML around the
    // text. The case with the full 32 MiB of text goes over the cap by just that XML.
    const int longCell = (32 << 20) - 200;
    // 65536 rows of 16 cells are 1048576 cells and are refused for the rows. With 17 cells a row
    // there are 1114112, and the refusal names the cells.
    struct Case {
        const char* name;
        QByteArray sheet, shared;
        const char* refusal;  // in the reason; null: read
    } cases[] = {
        {"a million number cells", cells(65536, 16, "<c><v>1</v></c>"), {}, "more than 65536 rows"},
        {"more cells than are held", cells(65536, 17, "<c><v>1</v></c>"), {}, "too many cells"},
        {"a million shared strings", cells(1, 1, "<c t=\"s\"><v>0</v></c>"),
         "<sst>" + QByteArray("<si><t>a</t></si>").repeated((1 << 20) - 1) + "</sst>", nullptr},
        {"one long cell",
         head + "<row><c t=\"inlineStr\"><is><t>" + QByteArray(longCell, 'a') + "</t></is></c></row>" + tail,
         {},
         nullptr},
        {"a part over its cap",
         head + "<row><c t=\"inlineStr\"><is><t>" + QByteArray(32 << 20, 'a') + "</t></is></c></row>" + tail,
         {},
         "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = writeRawXlsx(path("big.xlsx"), c.sheet, c.shared);
        TRoster r;
        if (readWithinTheCaps(f, rkSystemD, {}, c.refusal, r)) {
            ASSERT_FALSE(r.records.isEmpty());
            // The case with shared strings refers to entry 0, the single letter "a". The other
            // readable case must give back its long text in full length, not cut.
            EXPECT_EQ(r.records[0].fields[0].size(), c.shared.isEmpty() ? longCell : 1);
        }
    }
}

namespace {
// A BIFF8 workbook of number sheets written as MULRK records (six bytes a cell, the densest form):
// sheets of rows, each row of cols cells holding 1.
QByteArray mulRkWorkbook(const QVector<QPair<int, int>>& sheets) {
    // Appends the lowest n bytes of a value, low byte first, which is the byte order of all
    // numbers in this format.
    auto le = [](QByteArray& b, quint32 v, int n) {
        for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 0xFF));
    };
    // Writes one record: two bytes of type, two of length and the content. The length has only two
    // bytes, so a body must stay below 65536.
    auto rec = [&](QByteArray& out, quint16 type, const QByteArray& body) {
        le(out, type, 2);
        le(out, quint32(body.size()), 2);
        out += body;
    };
    // The start record is the same for the workbook part (0x0005) and for a sheet (0x0010) except
    // for this kind.
    auto bof = [&](quint16 kind) {
        QByteArray b;
        for (quint32 v : {0x0600u, quint32(kind), 0x0DBBu, 0x07CCu}) le(b, v, 2);
        le(b, 0, 4);
        le(b, 6, 4);
        return b;
    };
    QByteArray out;
    rec(out, 0x0809, bof(0x0005));
    QByteArray cp;
    le(cp, 1200, 2);
    rec(out, 0x0042, cp);
    // The list of sheets stands before the sheets themselves, so their positions are not known yet
    // when it is written. The places of these fields are noted here and filled in later.
    QVector<int> patch;
    for (int i = 0; i < sheets.size(); ++i) {
        QByteArray b;
        le(b, 0, 4);
        le(b, 0, 2);
        le(b, 1, 1);
        le(b, 1, 1);
        // The name is a single 16-bit character, "A" for the first sheet and "B" for the second;
        // the two bytes before it are its length and the mark for 16-bit text.
        le(b, 'A' + i, 2);
        // The position is the first field of the content, 4 bytes behind the start of the record
        // because of type and length. It has to be taken before rec() makes the stream longer.
        patch << int(out.size()) + 4;
        rec(out, 0x0085, b);
    }
    rec(out, 0x000A, {});
    for (int i = 0; i < sheets.size(); ++i) {
        // At this moment the stream ends where the sheet's start record will begin, so its size is
        // the position to enter.
        qToLittleEndian<quint32>(quint32(out.size()), out.data() + patch[i]);
        rec(out, 0x0809, bof(0x0010));
        const auto [rows, cols] = sheets[i];
        for (int r = 0; r < rows; ++r) {
            QByteArray b;
            le(b, quint32(r), 2);
            le(b, 0, 2);
            for (int c = 0; c < cols; ++c) {
                le(b, 0, 2);
                // In this packed form the two lowest bits are flags and the value sits above them:
                // 1 moved up by two, with the flag 2 for a whole number, gives 6.
                le(b, (1u << 2) | 2u, 4);  // the integer 1
            }
            // The record ends with the index of its last column, counted from 0: 15 for 16 cells.
            le(b, quint32(cols - 1), 2);
            rec(out, 0x00BD, b);
        }
        rec(out, 0x000A, {});
    }
    return XlsWriter::compound(out);
}
}  // namespace

// ".xls" workbooks of as many cells as the reader holds, in a file that is small for it: read
// within 256 MB and seconds; one cell more is refused.
TEST_F(RosterBook, XlsWorkbooksOfTheMostCellsStayWithinTheCaps) {
    // 65535 rows of 16 cells are 1048560, and the 16 cells of the second sheet bring the sum to
    // exactly 1048576. With 17 cells there it is 1048577, one too many.
    struct Case {
        const char* name;
        QVector<QPair<int, int>> sheets;
        const char* refusal;
    } cases[] = {
        {"a million number cells", {{65535, 16}, {1, 16}}, nullptr},
        {"one cell more than are held", {{65535, 16}, {1, 17}}, "more than 1048576 cells"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = writeFile(path("big.xls"), mulRkWorkbook(c.sheets));
        TRoster r;
        // Sheet 1 is chosen and has 65535 rows in both cases. The second sheet alone makes the
        // difference, so the cells of all sheets count and not just those of the chosen one.
        if (readWithinTheCaps(
                f, rkEducom, [](TExcelBook&) { return 1; }, c.refusal, r))
            EXPECT_EQ(r.records.size(), 65535);
    }
}
