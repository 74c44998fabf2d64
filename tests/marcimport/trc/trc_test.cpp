// The TRC MARC import: the T and U files cut and mapped (one small file per case), the
// work tables they fill, the import into a catalogue that already has records by each
// duplicate policy, cancel and a failure half-way, two workstations importing at once, and
// the screen driven as a librarian does, up to finding the titles by the detailed search.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "catalogue/FuncTOOLi.h"
#include "foundation/Calen.h"
#include "foundation/CallNumber.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/SearchKey.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "marcimport/trc/DelivSelect.h"
#include "marcimport/trc/TrcImport.h"
#include "marcimport/trc/TrcMarcIn.h"
#include "marcimport/trc/TrcRead.h"
#include "marcimport/trc/TrcWork.h"
#include "platform/archive/Limits.h"
#include "platform/archive/Zip.h"
#include "search/BookFindList.h"
#include "search/Search.h"
#include "shell/Main.h"
#include "shell/Navigation.h"
#include "tests/fakes/ZipBomb.h"
#include "tests/fakes/tooli/TooliFake.h"
#include "tests/fakes/tooli/TooliPackages.h"
#include "tests/search/SearchTest.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "tests/support/Workers.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::trc;

namespace {

// sourceDir() has to end with a separator, since the relative path is joined straight to it.
QString dataFile(const QString& name) { return sourceDir() + QStringLiteral("tests/marcimport/data/") + name; }

// The format matters already when a file is cut into lines, so a test must name the same one here
// and in the settings() or cfTrcSettings() it maps with.
QStringList fileLines(const QString& name, TTrcFormat f) { return cfTrcFileLines(readFile(dataFile(name)), f); }

// Settings made by hand keep the mapper tests away from the library's stored accession size: each
// case names its own. The database tests go through cfTrcSettings() instead, which is given no
// size.
TTrcSettings settings(TTrcFormat f, int accnSize, bool checkDigit = false) {
    TTrcSettings s;
    s.format = f;
    s.accnSize = accnSize;
    s.checkDigit = checkDigit;
    return s;
}

// Every mapper call of a file, mapped.
QList<TTrcRecord> mapFile(const QStringList& lines, const TTrcSides& sides, const TTrcSettings& s) {
    // The callback returns true each time, so the whole file is split. The split's own result is
    // dropped here: a file refused as the wrong kind shows up as an empty list, which is why most
    // callers assert the size before they index.
    QList<TTrcRecord> out;
    cfSplitTrcLines(lines, s.format, [&](const TTrcCall& c) {
        out << cfMapTrcRecord(c, sides, s);
        return true;
    });
    return out;
}

// An absent column and an empty one are different results. A column the mapper did not set gives
// the text <null>, a column set to an empty string gives that empty string. The ISBN cases expect
// the second for a 979 number, the volume cases the first for a mark without a number.
QString col(const TTrcRecord& r, const char* c) { return r.rec.book.value(QLatin1String(c), QStringLiteral("<null>")); }
QString loc(const TTrcRecord& r, const char* c) {
    return r.rec.local.value(QLatin1String(c), QStringLiteral("<null>"));
}

// toInt() turns a null or a text that is no number into 0, so a query used with an expected 0
// should be a count(*), which has a value even when no row matches.
int number(const QString& sql) { return scalar(sql).toInt(); }

}  // namespace

// The splitter makes one call for each copy, not for each record. A record with two holding
// sections gives two calls with the same book lines, and a record without a section still gives
// one call, with no holding lines, so that it is not lost.
TEST(TrcReader, CutsRecordsAndHoldingSections) {
    struct Case {
        const char* name;
        QStringList lines;
        TTrcFormat format;
        TTrcSplit split;
        QList<QPair<int, int>> sizes;  // per call: book lines, holding lines
    };
    const QString u1 = QStringLiteral("990A0001 1");
    // The U case traced: the first call has ###, A and B with the copy 990A0001. The second has
    // ###, A, B and C with the copy 990A0002. That makes 3 and 4 book lines and one holding line
    // each. In the T formats the ***ML line counts as a holding line itself: the section of copy
    // 1002 has that line and its 907A, hence 2.
    const Case cases[] = {
        {"first line a holding line",
         fileLines(QStringLiteral("trc-no-header.txt"), TTrcFormat::TUtf8),
         TTrcFormat::TUtf8,
         TTrcSplit::WrongKind,
         {}},
        {"no lines", {}, TTrcFormat::Delivery, TTrcSplit::NoLines, {}},
        {"two holding sections, then a foreign book without one",
         fileLines(QStringLiteral("trc-two-holdings.txt"), TTrcFormat::Delivery),
         TTrcFormat::Delivery,
         TTrcSplit::Ok,
         {{3, 3}, {3, 2}, {7, 0}}},
        {"U: every 990A a copy, later lines still the record's",
         {QStringLiteral("###"), QStringLiteral("A"), u1, QStringLiteral("B"), QStringLiteral("990A0002 2"),
          QStringLiteral("C")},
         TTrcFormat::U,
         TTrcSplit::Ok,
         {{3, 1}, {4, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<TTrcCall> calls;
        // The callback's return value tells the splitter whether to go on. Here each call is
        // accepted, so the split ends for reasons found in the lines themselves.
        const TTrcSplit r = cfSplitTrcLines(c.lines, c.format, [&](const TTrcCall& call) {
            calls << call;
            return true;
        });
        EXPECT_EQ(r, c.split);
        // This has to stop the test, as the loop below takes an expected pair for each call and
        // would run past the list if there were more calls than pairs.
        ASSERT_EQ(calls.size(), c.sizes.size());
        for (int i = 0; i < calls.size(); ++i) {
            // recNo numbers the calls from 1, so the second copy of one record has a number of its
            // own. The work tables use it as book_id, which is how one title can be listed once
            // for each copy.
            EXPECT_EQ(calls[i].recNo, i + 1);
            EXPECT_EQ(calls[i].book.size(), c.sizes[i].first) << i;
            EXPECT_EQ(calls[i].local.size(), c.sizes[i].second) << i;
        }
    }
    // The U record's second call has the lines after the first copy, not that copy.
    QList<TTrcCall> u;
    cfSplitTrcLines({QStringLiteral("###"), QStringLiteral("A"), u1, QStringLiteral("B"), QStringLiteral("990A0002 2")},
                    TTrcFormat::U, [&](const TTrcCall& call) {
                        u << call;
                        return true;
                    });
    ASSERT_EQ(u.size(), 2);
    // B stands after the copy line and still belongs to the first call. The splitter therefore
    // cannot hand over a U copy as soon as it meets the 990A line: it has to read on to the next
    // copy or to the end of the record.
    EXPECT_EQ(u[0].book, (QStringList{"###", "A", "B"}));
    EXPECT_EQ(u[0].local, QStringList{u1});
    // A cancel polled after the first record's lines keeps that record only.
    int made = 0;
    // Two functions can end a split, and this one tests the second. The call function counts and
    // returns true, so it lets the split go on. The poll returns true while made is 0 and false
    // from the first call on, which ends the split as Cancelled with made at 1.
    EXPECT_EQ(cfSplitTrcLines(
                  fileLines(QStringLiteral("trc-two-holdings.txt"), TTrcFormat::Delivery), TTrcFormat::Delivery,
                  [&](const TTrcCall&) { return ++made > 0; }, [&] { return made == 0; }),
              TTrcSplit::Cancelled);
    EXPECT_EQ(made, 1);
}

TEST(TrcReader, PackageNamesGiveTheMarcFileName) {
    // The cases together give the rule: the name ends at its first dot, goes to capitals and loses
    // one last R, S or U. D.2024.zip gives D, not D.2024, and abc123u.zip gives ABC123. Another
    // last letter stays, as in ABC123M.
    const struct {
        const char* package;
        const char* base;
    } cases[] = {{"ABC123ZOR.ZIP", "ABC123ZO"}, {"ABC123S.EXE", "ABC123"}, {"ABC123ZO.ZIP", "ABC123ZO"},
                 {"abc123u.zip", "ABC123"},     {"D.2024.zip", "D"},       {"ABC123M.zip", "ABC123M"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        EXPECT_EQ(cfTrcPackageBaseName(QString::fromLatin1(c.package)), QString::fromLatin1(c.base));
    }
}

// Several columns can be filled from more than one tag, and then the order of the lines in the
// file decides. The cases come in pairs for that reason, the same two tags in both orders, and a
// change to one tag's rule should be tried against both.
TEST(TrcMapper, TagMapOfTheRecordLines) {
    struct Case {
        const char* name;
        const char* file;
        int call;  // 0-based
        const char* column;
        QString value;
    };
    // The two ISBN-13 values differ in how they are made. From the ISBN-10 4834000012 the last
    // digit is worked out anew: 978483400001 has the weighted sum 74, so the check digit is 6 and
    // the result 9784834000016. With indicator 1 the prefix is simply put before the ten
    // characters, which keeps their last digit: 9784834000012. For the volume, 2.5 must give
    // 000003, since rounding half to even would give 000002.
    const Case cases[] = {
        {"12-digit ISBN skipped, the next one taken", "trc-isbn.txt", 0, "isbn", QStringLiteral("4834000012")},
        {"ISBN-13 of the ISBN-10", "trc-isbn.txt", 0, "isbn13", QStringLiteral("9784834000016")},
        {"indicator 2: 979 and no ISBN-10", "trc-isbn.txt", 1, "isbn13", QStringLiteral("9791234567890")},
        {"indicator 2: ISBN-10 empty", "trc-isbn.txt", 1, "isbn", QString()},
        {"indicator 1: 978 before the ten characters", "trc-isbn.txt", 2, "isbn13", QStringLiteral("9784834000012")},
        {"551C before 690D: its sort key stays", "trc-volume.txt", 0, "vol_sort", QStringLiteral("000003")},
        {"690D half-width", "trc-volume.txt", 0, "vol_mark", QStringLiteral("3")},
        {"690D no number: no sort key", "trc-volume.txt", 1, "vol_sort", QStringLiteral("<null>")},
        {"690D no number: the mark", "trc-volume.txt", 1, "vol_mark", QStringLiteral("上")},
        {"690D 2.5 rounds half up", "trc-volume.txt", 2, "vol_sort", QStringLiteral("000003")},
        {"270B0001 wins over 270B0002", "trc-publisher.txt", 0, "publica", QStringLiteral("最初の出版社")},
        {"270B0002 alone: no publisher", "trc-publisher.txt", 1, "publica", QStringLiteral("<null>")},
        {"770D after 270D: its sort key", "trc-publisher.txt", 0, "pubyear_sort", QStringLiteral("2020.04")},
        {"270D after 770D: left to the writer", "trc-publisher.txt", 1, "pubyear_sort", QStringLiteral("1999")},
        {"record kind of the T format", "trc-publisher.txt", 0, "marc_kind", QStringLiteral("TID")},
        {"the 360B price without its sign", "trc-two-holdings.txt", 2, "price", QStringLiteral("1200")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TTrcRecord> r = mapFile(fileLines(QString::fromLatin1(c.file), TTrcFormat::Delivery), {},
                                            settings(TTrcFormat::Delivery, 8));
        // The test must stop here if the file gave too few calls, as the next line indexes the
        // list with the case's call number.
        ASSERT_GT(r.size(), c.call);
        EXPECT_EQ(col(r[c.call], c.column), c.value);
    }
    const QList<TTrcRecord> p = mapFile(fileLines(QStringLiteral("trc-publisher.txt"), TTrcFormat::Delivery), {},
                                        settings(TTrcFormat::Delivery, 8));
    // pubyearForSort hands a year to the writer, which makes the sort key from it. In record 0 the
    // 770D line came last and gave the key 2020.04 itself, so nothing is handed on. In record 1
    // the 270D line came last: the column still has 1999 from the 770D line, and 2001 goes to the
    // writer to replace it.
    EXPECT_TRUE(p[0].rec.pubyearForSort.isEmpty());
    EXPECT_EQ(p[1].rec.pubyearForSort, QStringLiteral("2001"));
}

TEST(TrcMapper, AuthorsAndRoleSeparators) {
    const QList<TTrcRecord> t =
        mapFile(fileLines(QStringLiteral("trc-roles.txt"), TTrcFormat::TUtf8), {}, settings(TTrcFormat::TUtf8, 8));
    ASSERT_EQ(t.size(), 1);
    const auto& w = t[0].rec.writers;
    // Writers are kept in a map under the number of their tag, from 1, not in a list from 0. The
    // size is asserted first because reading a missing number of this const map gives an empty
    // writer and no error.
    ASSERT_EQ(w.size(), 3);
    EXPECT_EQ(w[1].name, QStringLiteral("山田太郎"));
    EXPECT_EQ(w[1].role, QStringLiteral("著"));
    EXPECT_EQ(w[1].reading, QStringLiteral("ヤマダ タロウ"));
    EXPECT_EQ(w[2].name, QStringLiteral("鈴木花子"));          // brackets removed
    EXPECT_EQ(w[2].reading, QStringLiteral("スズキ ハナコ"));  // a 75xR line read as a reading
    EXPECT_EQ(w[3].name, QStringLiteral("佐藤次郎"));
    // hasReading tells an author with no reading line from one whose reading is empty, a
    // difference the reading text alone could not show.
    EXPECT_FALSE(w[3].hasReading);

    struct Case {
        const char* name;
        TTrcFormat format;
        QString value;
        QString author, role;
    };
    // The two separators look alike but are different characters: ‖ is U+2016 and ∥ is U+2225.
    // Each format splits at its own and takes the other as part of the name. Treating them as one
    // would cut names in the wrong place, so the cases cross both characters with both formats.
    const Case cases[] = {
        {"T: split at ‖", TTrcFormat::TUtf8, QStringLiteral("名前‖著"), QStringLiteral("名前"), QStringLiteral("著")},
        {"T: ∥ is part of the name", TTrcFormat::TUtf8, QStringLiteral("名前∥著"), QStringLiteral("名前∥著"),
         QString()},
        {"U: split at ∥", TTrcFormat::U, QStringLiteral("名前∥著"), QStringLiteral("名前"), QStringLiteral("著")},
        {"U: ‖ is part of the name", TTrcFormat::U, QStringLiteral("名前‖著"), QStringLiteral("名前‖著"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each format has its own line that opens a record, and the mapper is given it as the
        // first book line, just as the splitter would hand it over.
        const QString head = c.format == TTrcFormat::U ? QStringLiteral("###") : QStringLiteral("***MB");
        TTrcCall call{1, {head, QStringLiteral("251F0001 ") + c.value}, {}};
        const TTrcRecord r = cfMapTrcRecord(call, {}, settings(c.format, 8));
        // The 0001 of the tag 251F0001 becomes the key 1. value() is used so that a missing writer
        // gives an empty name and a failed comparison.
        EXPECT_EQ(r.rec.writers.value(1).name, c.author);
        EXPECT_EQ(r.rec.writers.value(1).role, c.role);
    }
}

TEST(TrcMapper, HoldingLinesOfBothFormats) {
    struct Case {
        const char* name;
        QString file;
        TTrcFormat format;
        int accnSize;
        bool checkDigit;
        const char* column;
        QString value;
    };
    // The first two cases read the same file. With TUtf8 the last digit of 12345678 is taken off
    // as the check digit and 1234567 is padded to 01234567. Delivery ignores the setting and keeps
    // all eight digits. In the U format the accession size also moves the byte positions of the
    // later fields, so sizes 8 and 12 each need their own file.
    const Case cases[] = {
        {"T: check digit removed, accnsize 8", QStringLiteral("trc-accn.txt"), TTrcFormat::TUtf8, 8, true, "accn",
         QStringLiteral("01234567")},
        {"T delivery: check digit never removed", QStringLiteral("trc-accn.txt"), TTrcFormat::Delivery, 8, true, "accn",
         QStringLiteral("12345678")},
        {"T: short number zero-padded", QStringLiteral("trc-two-holdings.txt"), TTrcFormat::Delivery, 6, false, "accn",
         QStringLiteral("001001")},
        {"T: 909A over the class", QStringLiteral("trc-two-holdings.txt"), TTrcFormat::Delivery, 6, false, "class_mark",
         QStringLiteral("913")},
        {"U: accnsize 8, nine bytes and a check digit", QStringLiteral("trc-u-accn8/MARC.DAT"), TTrcFormat::U, 8, true,
         "accn", QStringLiteral("12345678")},
        {"U: accnsize 8, class mark", QStringLiteral("trc-u-accn8/MARC.DAT"), TTrcFormat::U, 8, true, "class_mark",
         QStringLiteral("913")},
        {"U: author mark of two bytes", QStringLiteral("trc-u-accn8/MARC.DAT"), TTrcFormat::U, 8, true, "auth_mark",
         QStringLiteral("ア")},
        {"U: accnsize 12, twelve bytes, no check digit removed", QStringLiteral("trc-u-accn12.dat"), TTrcFormat::U, 12,
         true, "accn", QStringLiteral("000012345678")},
        {"U: accnsize 12, class mark from byte 15", QStringLiteral("trc-u-accn12.dat"), TTrcFormat::U, 12, true,
         "class_mark", QStringLiteral("913")},
        {"U: accnsize 12, volume mark", QStringLiteral("trc-u-accn12.dat"), TTrcFormat::U, 12, true, "vol_mark",
         QStringLiteral("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TTrcRecord> r =
            mapFile(fileLines(c.file, c.format), {}, settings(c.format, c.accnSize, c.checkDigit));
        ASSERT_FALSE(r.isEmpty());
        EXPECT_EQ(loc(r[0], c.column), c.value);
    }
    const QList<TTrcRecord> u12 =
        mapFile(fileLines(QStringLiteral("trc-u-accn12.dat"), TTrcFormat::U), {}, settings(TTrcFormat::U, 12, true));
    // The price of a U copy line is kept in a field of its own and not among the copy's columns,
    // so loc() would not find it.
    EXPECT_EQ(u12[0].price913, QStringLiteral("1200"));         // price from byte 45
    EXPECT_EQ(col(u12[0], "pubyear"), QStringLiteral("2019"));  // full-width year made half-width
    EXPECT_EQ(col(u12[0], "marc_kind"), QStringLiteral("TRC"));
    EXPECT_TRUE(u12[0].holdingSet);
    // Without a holding section no holding line was met: the writer gives the defaults.
    const QList<TTrcRecord> t = mapFile(fileLines(QStringLiteral("trc-two-holdings.txt"), TTrcFormat::Delivery), {},
                                        settings(TTrcFormat::Delivery, 6));
    // Index 0 is the first copy of the first record. Index 2 is the third call of the file, the
    // one the splitter made without any holding lines.
    EXPECT_TRUE(t[0].holdingSet);
    EXPECT_FALSE(t[2].holdingSet);
}

TEST(TrcMapper, SideFilesOfBothFormats) {
    // Side files are loaded whole before any record is mapped. For each record the mapper then
    // picks out the lines that belong to it, so one TTrcSides serves the whole file.
    TTrcSides t;
    t.setNyTitle(fileLines(QStringLiteral("trc-contents/nytitle.TXT"), TTrcFormat::TUtf8));
    t.setNyAuth(fileLines(QStringLiteral("trc-contents/nyauth.TXT"), TTrcFormat::TUtf8));
    t.setMokuji(fileLines(QStringLiteral("trc-contents/mokuji.TXT"), TTrcFormat::TUtf8));
    const QList<TTrcRecord> r = mapFile(fileLines(QStringLiteral("trc-contents/marc.TXT"), TTrcFormat::TUtf8), t,
                                        settings(TTrcFormat::TUtf8, 8));
    ASSERT_EQ(r.size(), 2);
    // The lines of chapters and of their sections come out as one flat list in file order: the
    // levels of the contents are not kept apart here. The second record gets its own line and none
    // of the first one's.
    EXPECT_EQ(r[0].rec.contents, (QStringList{"第一章", "一章の節", "第二章", "二章の節"}));
    EXPECT_EQ(r[1].rec.contents, QStringList{"別の本の章"});
    ASSERT_EQ(r[0].rec.items.size(), 1);  // the block ends at the other record's header
    const auto& item = r[0].rec.items.value(1).columns;
    EXPECT_EQ(item.value(QStringLiteral("title")), QStringLiteral("第一話"));
    EXPECT_EQ(item.value(QStringLiteral("title_yomi")), QStringLiteral("ダイイチワ"));
    EXPECT_EQ(item.value(QStringLiteral("writer_name")), QStringLiteral("作者"));  // from nyauth, not nytitle's 012F
    EXPECT_EQ(item.value(QStringLiteral("writer_namey")), QStringLiteral("サクシャ"));
    EXPECT_EQ(r[1].rec.items.value(1).columns.value(QStringLiteral("title")), QStringLiteral("他の話"));
    // The MARC text kept for a record is its own lines followed by its part of each side file,
    // each part set off by an empty line and a heading with the file's name. The other record's
    // lines must not get in, which the next check looks at.
    EXPECT_TRUE(r[0].rec.marcText.contains(QStringLiteral("\r\n\r\n-----NYTITLE.TXT-----\r\n***CTTR000010\r\n")));
    EXPECT_FALSE(r[0].rec.marcText.contains(QStringLiteral("他の話")));
    EXPECT_TRUE(r[0].rec.marcText.contains(QStringLiteral("-----MOKUJI.TXT-----")));

    TTrcSides u;
    // The U format has its contents in two files, one for the titles and one for the readings. An
    // item is complete only when the entries of both are joined under the same item number.
    u.setKanji(fileLines(QStringLiteral("trc-u-accn8/kanji.DAT"), TTrcFormat::U));
    u.setKana(fileLines(QStringLiteral("trc-u-accn8/kana.DAT"), TTrcFormat::U));
    const QList<TTrcRecord> ur =
        mapFile(fileLines(QStringLiteral("trc-u-accn8/MARC.DAT"), TTrcFormat::U), u, settings(TTrcFormat::U, 8, true));
    ASSERT_EQ(ur.size(), 1);
    const auto& items = ur[0].rec.items;
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.value(1).columns.value(QStringLiteral("title")), QStringLiteral("第一章"));
    EXPECT_EQ(items.value(1).columns.value(QStringLiteral("writer_name")), QStringLiteral("山田"));
    EXPECT_EQ(items.value(1).role, QStringLiteral("著"));
    EXPECT_EQ(items.value(1).columns.value(QStringLiteral("title_yomi")), QStringLiteral("ダイイッショウ　ソノイチ"));
    EXPECT_EQ(items.value(1).columns.value(QStringLiteral("page")), QStringLiteral("12"));
    EXPECT_EQ(items.value(1).columns.value(QStringLiteral("writer_namey")), QStringLiteral("ヤマダ"));
    EXPECT_EQ(items.value(2).columns.value(QStringLiteral("title_yomi")), QStringLiteral("ダイニショウ"));
    EXPECT_EQ(items.value(3).columns.value(QStringLiteral("title")), QStringLiteral("第三章"));
    // The column is left out, not set to an empty text, when an item has no author. The test asks
    // for the key itself because value() would give an empty text in both cases.
    EXPECT_FALSE(items.value(3).columns.contains(QStringLiteral("writer_name")));
    EXPECT_TRUE(ur[0].rec.marcText.contains(QStringLiteral("\r\n\r\n-----KANJI.DAT-----\r\nTU000001    1")));
    EXPECT_FALSE(ur[0].rec.marcText.contains(QStringLiteral("別の本の目次")));
    // The text kept for a U record has no copy lines. A T title is different: its stored text ends
    // with the ***ML section of its copy, as the reading test below shows.
    EXPECT_FALSE(ur[0].rec.marcText.contains(QStringLiteral("990A")));
}

// ---- the work tables and the import, on the real database ----

class TrcDb : public ::testing::Test {
protected:
    // The tests expect eight-digit accession numbers, so the library's size is set to 8 and the
    // former one is remembered for TearDown. The work tables are shared between workstations and
    // told apart by the client key, so clearing them first removes what an earlier run left under
    // this key.
    void SetUp() override {
        mKey = cfGetClientKey();
        mAccnSize = number(QStringLiteral("select accnsize from m_library where id = '001'"));
        setAccnSize(8);
        cpClearTrcWork(mKey);
    }
    // Imported records are found by the start of their MARC number, TR or CONC, so test data has
    // to use one of these to be removed. The records themselves must go last, as each delete
    // before looks them up in book. A copy put on a record with another number is not reached from
    // here: tests that make one delete it themselves by its accession number.
    void TearDown() override {
        cpClearTrcWork(mKey);
        exec(QStringLiteral(
            "delete from book_local where book_id in (select book_id from book where jpno like 'TR%' or jpno like 'CONC%')"));
        for (const char* t :
             {"book_writer", "book_item", "book_contents", "book_marc", "book_studylist", "book_aboutwriter"})
            exec(
                QStringLiteral(
                    "delete from %1 where book_id in (select book_id from book where jpno like 'TR%' or jpno like 'CONC%')")
                    .arg(QLatin1String(t)));
        exec(QStringLiteral("delete from book where jpno like 'TR%' or jpno like 'CONC%'"));
        setAccnSize(mAccnSize);
    }
    // The second call makes the program read the library row again. Without it the cached settings
    // would keep the former size and the numbers would still be padded to that.
    static void setAccnSize(int n) {
        exec(QStringLiteral("update m_library set accnsize = %1 where id = '001'").arg(n));
        cfGetM_Library(true);
    }
    // The check digit is switched on for the U format and off for both T formats, so numbers in T
    // files reach the work tables with all their digits.
    TTrcReadResult read(const QString& file, TTrcFormat f, const TTrcSides& sides = {}) {
        return cfReadTrcIntoWork(mKey, pstrLibCode, fileLines(file, f), sides, cfTrcSettings(f, f == TTrcFormat::U));
    }
    // One row stands for one copy in the list, so a record with two holding sections counts twice.
    int workRows() {
        return number(QStringLiteral("select count(*) from tmp_marcbook_local where client_key = '%1'").arg(mKey));
    }
    QString mKey;
    int mAccnSize = 0;
};

TEST_F(TrcDb, ReadingFillsTheWorkTablesAndTheListMarksConflicts) {
    const TTrcReadResult r = read(QStringLiteral("trc-two-holdings.txt"), TTrcFormat::Delivery);
    EXPECT_EQ(r.split, TTrcSplit::Ok);
    EXPECT_EQ(r.calls, 3);
    EXPECT_TRUE(r.skipped.isEmpty());
    // Runs the list query of the screen for one sort order and gives each row as number, accession
    // number, duplicate mark and record mark, joined by bars. Comparing these texts checks order
    // and marks together.
    auto list = [&](int sort) {
        QueryPtr q = cfMkQuery();
        q->setSql(cfTrcListSql(sort));
        q->bind(QStringLiteral("ck"), mKey);
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->open();
        QStringList rows;
        for (; !q->eof(); q->next())
            rows << QStringLiteral("%1|%2|%3|%4")
                        .arg(q->str(QStringLiteral("book_id")), q->str(QStringLiteral("accn")),
                             q->str(QStringLiteral("accn_chk")), q->str(QStringLiteral("book_chk")));
        return rows;
    };
    EXPECT_EQ(list(0), (QStringList{"1|00001001|0|0", "2|00001002|0|0", "3||0|0"}));
    EXPECT_EQ(list(3).last(), QStringLiteral("3||0|0"));  // by title in code order: 二 (U+4E8C) before 所 (U+6240)
    // The author list with its role and the copy's defaults of the record without a holding.
    EXPECT_EQ(
        scalar(QStringLiteral("select writerlist from tmp_marcbook where client_key = '%1' and book_id = 3").arg(mKey))
            .toString(),
        QStringLiteral("山田【著】"));
    EXPECT_EQ(
        scalar(
            QStringLiteral("select vol_mark from tmp_marcbook_local where client_key = '%1' and book_id = 3").arg(mKey))
            .toString(),
        QStringLiteral("２"));
    // Number 2 is the second copy of the first record. Its stored text has the record's lines, an
    // empty line and its own section with 1002. The section with 1001 belongs to number 1 and must
    // not appear here.
    EXPECT_EQ(
        scalar(QStringLiteral("select marc from tmp_marcbook_marc where client_key = '%1' and book_id = 2").arg(mKey))
            .toString(),
        QStringLiteral("***MB\r\n080A0001 TR000001\r\n251A0001 二冊ある本\r\n\r\n***ML\r\n907A0001 1002\r\n"));
    // Two copies with one number are both red until one is excluded.
    cpSetTrcAccn(mKey, 3, QStringLiteral("1001"), 8);
    EXPECT_EQ(list(0), (QStringList{"1|00001001|1|0", "2|00001002|0|0", "3|00001001|1|0"}));
    // Exclusion takes a row out of the duplicate check but not out of the list, so the mark on row
    // 1 goes away although row 3 still shows the same number.
    cpToggleTrcExclusion(mKey, pstrLibCode, 3);
    EXPECT_EQ(list(0).first(), QStringLiteral("1|00001001|0|0"));
    // Numbering from 98 with accnsize 6: the excluded row keeps its number.
    setAccnSize(6);
    // Numbers are given from 98 upwards and padded to the size passed here: 98 becomes 000098 and
    // the next 000099. Row 3 was numbered with size 8 and is excluded, so it still shows eight
    // digits.
    EXPECT_EQ(cfTrcRenumber(mKey, pstrLibCode, 0, QStringLiteral("98"), false, 6), TTrcNumbering::Done);
    EXPECT_EQ(list(0), (QStringList{"1|000098|0|0", "2|000099|0|0", "3|00001001|0|0"}));
    // Row 1 takes 999999, and the next number would need seven digits, which ends the numbering.
    // What was written before that stays: row 1 has its new number and row 2 the one from the call
    // before.
    EXPECT_EQ(cfTrcRenumber(mKey, pstrLibCode, 0, QStringLiteral("999999"), false, 6), TTrcNumbering::Overflow);
    EXPECT_EQ(list(0).first(), QStringLiteral("1|999999|0|0"));
    EXPECT_EQ(list(0).at(1), QStringLiteral("2|000099|0|0"));  // stopped, not wrapped to 000000
    // A new reading replaces the list.
    read(QStringLiteral("trc-accn.txt"), TTrcFormat::Delivery);
    EXPECT_EQ(workRows(), 1);
}

TEST_F(TrcDb, ARecordThatDoesNotFitIsLeftOutWholeAndTheOthersStay) {
    const TTrcReadResult r = read(QStringLiteral("trc-bad-price.txt"), TTrcFormat::Delivery);
    EXPECT_EQ(r.calls, 3);
    // skipped holds the numbers of the calls, which are not closed up afterwards: the rows left in
    // the work tables are 1 and 3, so a number reported to the user still points to its place in
    // the file.
    EXPECT_EQ(r.skipped, QList<int>{2});
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "select string_agg(book_id::text, ',' order by book_id) from tmp_marcbook where client_key = '%1'")
                   .arg(mKey))
            .toString(),
        QStringLiteral("1,3"));
    // (tmp_marcbook_marc is not reset by a reading: an earlier row of number 2 may stay.)
    for (const char* t : {"tmp_marcbook_local", "tmp_marcbook_writer", "tmp_marcbook_local_yobi"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(number(QStringLiteral("select count(*) from %1 where client_key = '%2' and book_id = 2")
                             .arg(QLatin1String(t), mKey)),
                  0);
    }
    EXPECT_EQ(number(QStringLiteral("select count(*) from tmp_marcbook_local where client_key = '%1'").arg(mKey)), 2);
    // Cancelled after the first record: what was read before the cancel is kept, nothing after.
    cfReadTrcIntoWork(mKey, pstrLibCode, fileLines(QStringLiteral("trc-import.txt"), TTrcFormat::Delivery), {},
                      cfTrcSettings(TTrcFormat::Delivery, false), [](int n) { return n < 1; });
    // The progress function returns false once it is told 1, so the file's remaining titles are
    // not read. The first title's 771 is padded to 00000771.
    EXPECT_EQ(
        scalar(QStringLiteral("select string_agg(accn, ',') from tmp_marcbook_local where client_key = '%1'").arg(mKey))
            .toString(),
        QStringLiteral("00000771"));
}

// The list is long enough to need several pages. The special titles are placed to cross them: 300
// is refused for its number, 301 rewrites a record that is already there, and 550 belongs to the
// record that title 1 made on an earlier page.
TEST_F(TrcDb, ALongListIsWrittenPageByPageByTheSameRules) {
    TestRows rows;
    RecordRow known;
    known.title = QStringLiteral("前からある本");
    known.jpno = QStringLiteral("TRPAGE0301");
    // This record has the MARC number of title 301, so the import is expected to rewrite it and
    // not to add a second one with that number.
    const int knownBook = rows.addRecord(known);
    CopyRow held;
    held.accn = QStringLiteral("00060300");  // the number of the 300th title
    rows.addCopy(held);
    QStringList lines;
    for (int i = 1; i <= 620; ++i) {
        // m makes the MARC number, title and author, i makes the accession number. For i = 550
        // that gives TRPAGE0001 with the number 60550, a second copy of title 1. For the others
        // both are the same: i = 300 gives TRPAGE0300 and 60300, which is padded to 00060300.
        const int m = i == 550 ? 1 : i;  // the 550th title is the first one again, on another page
        lines << QStringLiteral("***MB") << QStringLiteral("080A0001 TRPAGE%1").arg(m, 4, 10, QLatin1Char('0'))
              << QStringLiteral("251A0001 ページの本 %1").arg(m) << QStringLiteral("251F0001 作家%1‖著").arg(m)
              << QStringLiteral("***ML") << QStringLiteral("907A0001 6%1").arg(i, 4, 10, QLatin1Char('0'));
    }
    ASSERT_TRUE(
        cfReadTrcIntoWork(mKey, pstrLibCode, lines, {}, cfTrcSettings(TTrcFormat::Delivery, false)).skipped.isEmpty());
    // No policy is set, so the default one is in force. It leaves a known accession number alone,
    // which is why title 300 is refused here and its copy is not rewritten.
    TTrcImportOptions o;
    o.local = {QStringLiteral("001"), QStringLiteral("001"), QStringLiteral("01"), QDate(2026, 12, 1)};
    int calls = 0;
    // Progress is reported once for each title, the refused one included, and the count must rise
    // by exactly one even where a new page begins. The total is the length of the list, not the
    // number of titles that will be written.
    const TTrcImportResult r = cfTrcImport(mKey, pstrLibCode, o, [&](int n, int total) {
        EXPECT_EQ(n, ++calls);
        EXPECT_EQ(total, 620);
        return true;
    });
    // Of the 620 titles one is refused, which leaves 619 copies. Title 550 adds a copy but no
    // record, so 618 records carry a TRPAGE number, and the rewritten record 301 is among them.
    EXPECT_EQ(r.written, 619);
    EXPECT_EQ(r.refused, 1);
    // The known copy's title stays listed; every other title has its record and copy.
    EXPECT_EQ(
        scalar(QStringLiteral("select string_agg(accn, ',') from tmp_marcbook_local where client_key = '%1'").arg(mKey))
            .toString(),
        QStringLiteral("00060300"));
    EXPECT_EQ(number(QStringLiteral("select count(*) from book where jpno like 'TRPAGE%'")), 618);
    EXPECT_EQ(
        number(QStringLiteral(
            "select count(*) from book_local l join book b on b.book_id = l.book_id"
            " where b.jpno like 'TRPAGE%' and l.accn like '0006%' and l.askmarc_str is not null and l.ren_id = '0'")),
        619);
    auto bookOf = [](const char* accn) {
        return number(QStringLiteral("select book_id from book_local where lib_id = '001' and accn = '%1'")
                          .arg(QLatin1String(accn)));
    };
    // The record made on the first page has to be known when title 550 is written pages later,
    // otherwise the second copy would get a record of its own with the same MARC number.
    EXPECT_EQ(bookOf("00060550"), bookOf("00060001"));
    EXPECT_EQ(bookOf("00060301"), knownBook);
    EXPECT_EQ(scalar(QStringLiteral("select title1 from book where book_id = %1").arg(knownBook)).toString(),
              QStringLiteral("ページの本 301"));
    // New records numbered in the order of the list.
    EXPECT_EQ(number(QStringLiteral(
                         "select count(*) from (select book_id, lag(book_id) over (order by jpno) as before from book"
                         " where jpno like 'TRPAGE%' and book_id <> %1) n where book_id < before")
                         .arg(knownBook)),
              0);
    // One author for each of the 618 records. Title 550 repeats the author of title 1, and writing
    // it must not give that record a second row.
    EXPECT_EQ(
        number(QStringLiteral(
            "select count(*) from book_writer w join book b on b.book_id = w.book_id where b.jpno like 'TRPAGE%'")),
        618);
    // The keys written a page at a time are those each record gets on its own.
    const QString keysSql =
        QStringLiteral("select string_agg(book_id || sk_title || sk_auth || sk_keyword, '|' order by book_id) from book"
                       " where jpno like 'TRPAGE%' and book_id % 25 in (0, 1)");
    // The text has to be read before the loop below, which overwrites the same keys.
    const QString paged = scalar(keysSql).toString();
    // The key of the title ページの本 1 shows the folding: katakana becomes hiragana, the space goes,
    // the digit becomes full-width, and a backquote marks each end.
    EXPECT_EQ(scalar(QStringLiteral("select sk_title from book where book_id = %1").arg(bookOf("00060001"))).toString(),
              QStringLiteral("`ぺーじの本１`"));
    QueryPtr ids = cfMkQuery();
    ids->openSql(QStringLiteral("select book_id from book where jpno like 'TRPAGE%' and book_id % 25 in (0, 1)"));
    // Each sampled record has its keys computed again by the function for a single record. Both
    // ways must give the same text, or a record would be found differently depending on whether it
    // was imported or saved.
    for (; !ids->eof(); ids->next()) cpUpdSearchKeyWord(ids->i32(QStringLiteral("book_id")));
    EXPECT_EQ(scalar(keysSql).toString(), paged);
    // The copy 00060300 is spared because it was added through rows and not by the import.
    exec(QStringLiteral("delete from book_local where accn like '0006%' and accn <> '00060300'"));
}

// The file has three titles, numbered 771, 772 and 773. Before each case the catalogue gets copy
// 771 on an old record and copy 773 as a borrowed one with ill_flg 2, so each title meets another
// situation: known, new and borrowed. The case then says how many are written and which numbers
// stay listed.
TEST_F(TrcDb, ImportByEachPolicyIntoACatalogueWithRecords) {
    struct Case {
        const char* name;
        TTrcFormat format;
        TTrcPolicy policy;
        int written;
        QString existingTitle;    // the title of the record the existing copy 771 is on
        bool existingSameRecord;  // copy 771 stays on its record
        QStringList left;         // accession numbers left in the list
    };
    // Keep writes 772 alone. Overwrite writes 771 and 772, but not the borrowed 773. The
    // record-only policy rewrites the record of 771 and makes no copy, so 772, which has no copy
    // yet, is left in the list with 773.
    const Case cases[] = {
        {"keep: the known number stays listed",
         TTrcFormat::Delivery,
         TTrcPolicy::Keep,
         1,
         QStringLiteral("古い本"),
         true,
         {"00000771", "00000773"}},
        {"overwrite: the copy's record takes the file's data",
         TTrcFormat::Delivery,
         TTrcPolicy::Overwrite,
         2,
         QStringLiteral("上書きの本"),
         true,
         {"00000773"}},
        {"record only: rewritten in place, no new copy",
         TTrcFormat::Delivery,
         TTrcPolicy::BookOnly,
         1,
         QStringLiteral("上書きの本"),
         true,
         {"00000772", "00000773"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRows rows;
        RecordRow old;
        old.title = QStringLiteral("古い本");
        old.jpno = QStringLiteral("OLDTRC1");
        const int oldBook = rows.addRecord(old);
        CopyRow copy;
        copy.accn = QStringLiteral("00000771");
        copy.bookId = oldBook;
        rows.addCopy(copy);
        CopyRow borrowed;
        borrowed.accn = QStringLiteral("00000773");
        borrowed.illFlg = 2;
        rows.addCopy(borrowed);
        read(QStringLiteral("trc-import.txt"), c.format);
        // An empty text means that nothing stands in the way of the import. The import is called
        // directly here, so without this a wrong test file would be blamed on the policy.
        ASSERT_TRUE(cfTrcPreCheck(mKey, pstrLibCode).isEmpty());
        TTrcImportOptions o;
        o.format = c.format;
        o.policy = c.policy;
        o.local = {QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("01"), QDate(2026, 12, 1)};
        const TTrcImportResult r = cfTrcImport(mKey, pstrLibCode, o);
        EXPECT_EQ(r.written, c.written);
        // Every title that is not written is counted as refused, so the two numbers add up to the
        // three titles of the file.
        EXPECT_EQ(r.refused, 3 - c.written);
        const int bookOf771 =
            number(QStringLiteral("select book_id from book_local where lib_id = '001' and accn = '00000771'"));
        EXPECT_EQ(bookOf771 == oldBook, c.existingSameRecord);
        EXPECT_EQ(scalar(QStringLiteral("select title1 from book where book_id = %1").arg(bookOf771)).toString(),
                  c.existingTitle);
        // The borrowed copy must come through all three policies as it was: not put on a record
        // with the file's title and still with ill_flg 2. The query counts violations, hence the
        // expected 0.
        EXPECT_EQ(number(QStringLiteral("select count(*) from book_local l join book b on b.book_id = l.book_id"
                                        " where l.accn = '00000773' and (b.title1 = '借りた本' or l.ill_flg <> 2)")),
                  0);
        QStringList left;
        QueryPtr q = cfMkQuery();
        q->openSql(
            QStringLiteral("select accn from tmp_marcbook_local where client_key = '%1' order by accn").arg(mKey));
        for (; !q->eof(); q->next()) left << q->str(QStringLiteral("accn"));
        EXPECT_EQ(left, c.left);
        if (c.policy != TTrcPolicy::BookOnly) {
            // The new title: its record, MARC text, copy with the common local information.
            EXPECT_EQ(number(QStringLiteral("select count(*) from book b join book_local l on l.book_id = b.book_id"
                                            " join book_marc m on m.book_id = b.book_id and m.marc_kind = 'TID'"
                                            " where b.jpno = 'TR000072' and l.accn = '00000772' and l.sync_flg = 1"
                                            " and l.rece_date = '2026-12-01' and l.estimate_id = '01'")),
                      1);
        } else {
            EXPECT_EQ(number(QStringLiteral("select sync_flg from book_local where accn = '00000771'")), 1);
        }
        // The next case adds copy 00000771 again, so it has to go now. TearDown would come too
        // late, and in the keep case it would not find the copy, which is still on the record
        // numbered OLDTRC1.
        exec(QStringLiteral("delete from book_local where accn in ('00000771', '00000772')"));
        cpClearTrcWork(mKey);
    }
}

// The call number and label are texts made from the marks and stored with the copy. The test has
// one copy that is new and one that is rewritten, because each is written by its own path and both
// must end with the same set of fields.
TEST_F(TrcDb, EveryWrittenCopyGetsItsCallNumberLabelLoanClassAndShelf) {
    // The demo library's patterns are in force: the texts are not empty.
    TestRows rows;
    RecordRow old;
    old.jpno = QStringLiteral("OLDTRC3");
    CopyRow existing;
    existing.accn = QStringLiteral("00000782");
    existing.bookId = rows.addRecord(old);
    // The existing copy starts with loan class 1. The expected 0 below shows that the rewrite
    // gives it the default of an imported copy and does not keep the old value.
    existing.renId = QStringLiteral("1");
    rows.addCopy(existing);
    read(QStringLiteral("trc-marks.txt"), TTrcFormat::Delivery);
    TTrcImportOptions o;
    o.policy = TTrcPolicy::Overwrite;
    // The list ends with the shelf, which the earlier tests leave out: it is checked below as
    // hon_putplace_id 02.
    o.local = {QStringLiteral("001"), QStringLiteral("001"), QStringLiteral("01"), QDate(2026, 12, 1),
               QStringLiteral("02")};
    EXPECT_EQ(cfTrcImport(mKey, pstrLibCode, o).written, 2);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    const struct {
        const char* name;
        const char* accn;
        const char* classMark;
        const char* authMark;
        const char* volMark;
    } cases[] = {{"new copy", "00000781", "913", "ホ", "1"}, {"rewritten copy", "00000782", "486", "ム", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected texts are made by the program's own functions with the library's patterns,
        // so the test holds for any patterns. The two asserts after it are needed for that reason:
        // with empty patterns both sides would be empty and the comparison would show nothing.
        const QString ask = cfMakeAskMarc(QString::fromUtf8(c.classMark), QString::fromUtf8(c.authMark),
                                          QString::fromUtf8(c.volMark), today);
        const QString label = cfMakeLabelMarc(QString::fromUtf8(c.classMark), QString::fromUtf8(c.authMark),
                                              QString::fromUtf8(c.volMark), today);
        ASSERT_TRUE(ask.startsWith(QString::fromUtf8(c.classMark) + QLatin1Char(' ')));
        ASSERT_FALSE(label.isEmpty());
        // In SQL one null makes a whole joined text null. Each column that may be null is replaced
        // by a visible word, so a failure shows which of them was not written.
        EXPECT_EQ(scalar(QStringLiteral(
                             "select coalesce(askmarc_str, '<null>') || '|' || coalesce(label_str, '<null>') || '|'"
                             " || coalesce(ren_id, '<null>') || '|' || coalesce(hon_putplace_id, '<null>')"
                             " from book_local where lib_id = '001' and accn = '%1'")
                             .arg(QLatin1String(c.accn)))
                      .toString(),
                  ask + QLatin1Char('|') + label + QStringLiteral("|0|02"));
    }
    exec(QStringLiteral("delete from book_local where accn in ('00000781', '00000782')"));
}

TEST_F(TrcDb, AContentsAuthorWithoutARoleHasNoRoleInTheCatalogue) {
    TTrcSides sides;
    sides.setNyTitle(fileLines(QStringLiteral("trc-item-roles/nytitle.TXT"), TTrcFormat::TUtf8));
    sides.setNyAuth(fileLines(QStringLiteral("trc-item-roles/nyauth.TXT"), TTrcFormat::TUtf8));
    read(QStringLiteral("trc-item-roles/marc.TXT"), TTrcFormat::TUtf8, sides);
    TTrcImportOptions o;
    o.format = TTrcFormat::TUtf8;
    o.local = {QStringLiteral("001"), QStringLiteral("001"), QStringLiteral("01"), QDate(2026, 12, 1)};
    ASSERT_EQ(cfTrcImport(mKey, pstrLibCode, o).written, 1);
    // Item 1 has its role, item 2 a name alone, item 3 two names (the role cleared).
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "select string_agg(i.seq || ':' || i.writer_name || ':' || coalesce(i.writerdiv_name, '<null>')"
                   " || ':' || case when i.writerdiv_id is null then '<null>' when i.writerdiv_id > 0 then 'id'"
                   " else i.writerdiv_id::text end, ',' order by i.seq)"
                   " from book_item i join book b on b.book_id = i.book_id where b.jpno = 'TR000090'"))
            .toString(),
        QStringLiteral("1:作者:作:id,2:役割のない作者:<null>:<null>,3:一人目　二人目:<null>:<null>"));
    exec(QStringLiteral("delete from book_local where accn = '00000790'"));
}

TEST_F(TrcDb, OverwriteMovesACopyToTheRecordOfItsMarcNumberUnlessItIsSetAside) {
    // Both rounds build the same catalogue and differ in the reservation alone, so a different
    // outcome can come only from that.
    for (const bool setAside : {false, true}) {
        SCOPED_TRACE(setAside ? "set aside for a reservation: stays" : "free: moves");
        TestRows rows;
        RecordRow old;
        old.jpno = QStringLiteral("OLDTRC2");
        const int oldBook = rows.addRecord(old);
        RecordRow byMarc;
        // This record has the MARC number of the file's first title but not its copy: copy 771 is
        // on the other record. Overwriting therefore has to choose between the record the copy is
        // on and the one the number names.
        byMarc.title = QStringLiteral("番号の本");
        byMarc.jpno = QStringLiteral("TR000071");
        const int marcBook = rows.addRecord(byMarc);
        CopyRow copy;
        copy.accn = QStringLiteral("00000771");
        copy.bookId = oldBook;
        rows.addCopy(copy);
        if (setAside) {
            // The reservation names the copy in putAccn, which is what sets it aside. It is made
            // for the record the copy is on now, so moving the copy would leave the reservation on
            // a record without it.
            ReserveRow r;
            r.bookId = oldBook;
            r.userId = rows.addUser();
            r.putAccn = copy.accn;
            rows.addReserve(r);
        }
        read(QStringLiteral("trc-import.txt"), TTrcFormat::Delivery);
        // Leaves title 1 as the only one to import, so the counts below are about copy 771 and
        // nothing else.
        exec(QStringLiteral("update tmp_marcbook_local set torikomi_flg = -1 where client_key = '%1' and book_id <> 1")
                 .arg(mKey));
        TTrcImportOptions o;
        o.policy = TTrcPolicy::Overwrite;
        o.local = {QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("01"), QDate(2026, 12, 1)};
        EXPECT_EQ(cfTrcImport(mKey, pstrLibCode, o).written, setAside ? 0 : 1);
        EXPECT_EQ(number(QStringLiteral("select book_id from book_local where accn = '00000771'")),
                  setAside ? oldBook : marcBook);
        // When the copy has to stay, the record named by the MARC number must also keep its old
        // title: a refused title changes neither the copy nor a record.
        EXPECT_EQ(scalar(QStringLiteral("select title1 from book where book_id = %1").arg(marcBook)).toString(),
                  setAside ? QStringLiteral("番号の本") : QStringLiteral("上書きの本"));
        exec(QStringLiteral("delete from book_local where accn = '00000771'"));
        cpClearTrcWork(mKey);
    }
}

TEST_F(TrcDb, TheUFormatNeverChangesAnExistingCopy) {
    TestRows rows;
    CopyRow copy;
    copy.accn = QStringLiteral("12345678");
    rows.addCopy(copy);
    const int before = number(QStringLiteral("select book_id from book_local where accn = '12345678'"));
    TTrcSides sides;
    read(QStringLiteral("trc-u-accn8/MARC.DAT"), TTrcFormat::U, sides);
    // The local information is left unset on purpose, as the second half of this test checks that
    // the copy is then written without it. The overwrite policy is chosen because it would change
    // the copy if the format allowed it.
    TTrcImportOptions o;
    o.format = TTrcFormat::U;
    o.policy = TTrcPolicy::Overwrite;
    const TTrcImportResult r = cfTrcImport(mKey, pstrLibCode, o);
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(number(QStringLiteral("select book_id from book_local where accn = '12345678'")), before);
    // The refused title is still in the work tables, so the same list can be imported again below
    // without another reading.
    EXPECT_EQ(workRows(), 1);
    // A new copy of the U format: no common local information, so none is written.
    exec(QStringLiteral("delete from book_local where accn = '12345678'"));
    // The same title goes through now that its number is free, which shows that the existing copy
    // was the one thing that stopped it.
    EXPECT_EQ(cfTrcImport(mKey, pstrLibCode, o).written, 1);
    EXPECT_EQ(
        number(QStringLiteral("select count(*) from book_local l join book b on b.book_id = l.book_id join book_marc m"
                              " on m.book_id = b.book_id where l.accn = '12345678' and l.estimate_id is null"
                              " and l.rece_date is null and b.marc_kind = 'TRC' and m.marc_kind = 'TRC'"
                              " and b.pubyear = '2019' and l.class_mark = '913'")),
        1);
    exec(QStringLiteral("delete from book_local where accn = '12345678'"));
}

// The obstacles are produced one after another from one list: a missing number, a number used
// twice, and one MARC number with two titles. Each is put right before the next is made, as the
// check gives one message at a time.
TEST_F(TrcDb, ChecksBeforeTheImport) {
    read(QStringLiteral("trc-two-holdings.txt"), TTrcFormat::Delivery);
    // Only the beginning of the message is compared: the text after it is left open by this test.
    EXPECT_TRUE(cfTrcPreCheck(mKey, pstrLibCode).startsWith(QStringLiteral("取込対象に蔵書番号が未設定")));
    cpToggleTrcExclusion(mKey, pstrLibCode, 3);
    EXPECT_TRUE(cfTrcPreCheck(mKey, pstrLibCode).isEmpty());
    // Puts row 3 back among the titles to import. An excluded row is not checked, so the next two
    // obstacles would not be seen without this.
    cpToggleTrcExclusion(mKey, pstrLibCode, 3);
    cpSetTrcAccn(mKey, 3, QStringLiteral("1002"), 8);
    EXPECT_TRUE(cfTrcPreCheck(mKey, pstrLibCode).startsWith(QStringLiteral("取込対象に重複している蔵書番号")));
    cpSetTrcAccn(mKey, 3, QStringLiteral("1003"), 8);
    // Rows 1 and 2 have shared TR000001 from the start and passed the check, being two copies of
    // one title. The message comes because row 3 now has that number with a title of its own.
    exec(QStringLiteral("update tmp_marcbook set jpno = 'TR000001' where client_key = '%1' and book_id = 3").arg(mKey));
    EXPECT_TRUE(cfTrcPreCheck(mKey, pstrLibCode).startsWith(QStringLiteral("取込対象にMARC №が同じで書名が異なる")));
}

TEST_F(TrcDb, CancelAndAFailureHalfWayWriteNothing) {
    read(QStringLiteral("trc-import.txt"), TTrcFormat::Delivery);
    const int books = number(QStringLiteral("select count(*) from book"));
    TTrcImportOptions o;
    o.local = {QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("01"), QDate(2026, 12, 1)};
    // The progress function says no when n reaches the total, 3 of 3. By then the earlier titles
    // have been through the import, so an unchanged number of records shows that they were taken
    // back and not merely never begun.
    const TTrcImportResult cancelled = cfTrcImport(mKey, pstrLibCode, o, [](int n, int total) { return n < total; });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book")), books);
    // The work rows must look untouched as well: not marked as imported and without a call number,
    // or the next try would pass over them.
    EXPECT_EQ(
        number(QStringLiteral("select count(*) from tmp_marcbook_local where client_key = '%1' and torikomi_flg = 0"
                              " and askmarc_str is null")
                   .arg(mKey)),
        3);
    // The hook makes the import fail at title 2, after title 1 has been written. It is removed by
    // the destructor, so it cannot stay in force for later tests, whichever way this one ends.
    struct Hook {
        Hook() {
            setTrcImportTitleHook([](int id) {
                if (id == 2) throw db::DbError(QStringLiteral("57014"), QStringLiteral("injected"));
            });
        }
        ~Hook() { setTrcImportTitleHook(nullptr); }
    } hook;
    // The error must reach the caller. If the import swallowed it, the screen could not tell a
    // failed import from a finished one.
    EXPECT_THROW(cfTrcImport(mKey, pstrLibCode, o), db::DbError);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book")), books);
    EXPECT_EQ(
        number(QStringLiteral("select count(*) from book_local where accn in ('00000771', '00000772', '00000773')")),
        0);
    // All three titles are still listed after the cancel and the failure, so the user can start
    // the import again without reading the file anew.
    EXPECT_EQ(workRows(), 3);
}

// Run by the test below in two child processes, each a workstation of its own.
TEST(TrcWorker, DISABLED_ImportTitles) {
    // The database comes from the environment set by the parent test. Without it there is no
    // connection and the test is skipped, so running the disabled tests by hand does no harm to a
    // catalogue.
    WorkerMainConnection conn("BOKLA_TRC_DB");
    if (!conn.ok()) GTEST_SKIP();
    const QString key = qEnvironmentVariable("BOKLA_TRC_KEY");
    const QString prefix = qEnvironmentVariable("BOKLA_TRC_ACCN");
    QStringList lines;
    for (int i = 1; i <= 20; ++i) {
        // The prefix keeps the two processes apart: with 7 the first title is CONC7001 with the
        // number 70001, with 8 it is CONC8001 with 80001. Neither can refuse the other's numbers,
        // so each is expected to write all 20.
        lines << QStringLiteral("***MB")
              << QStringLiteral("080A0001 CONC%1%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0'))
              << QStringLiteral("251A0001 同時の本 %1").arg(i) << QStringLiteral("***ML")
              << QStringLiteral("907A0001 %1%2").arg(prefix).arg(i, 4, 10, QLatin1Char('0'));
    }
    cfReadTrcIntoWork(key, QStringLiteral("001"), lines, {}, cfTrcSettings(TTrcFormat::Delivery, false));
    // The list is read before the wait, so both processes have nothing left to do but the import
    // when they are let go, and their writes overlap as much as possible.
    workerWaitForGo();
    TTrcImportOptions o;
    o.local = {QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("01"), QDate(2026, 12, 1)};
    // Stays at -1 if the import throws. The line printed at the end then says WRITTEN -1, which
    // the parent does not accept, and the reason goes to the error output that the parent shows.
    int written = -1;
    try {
        written = cfTrcImport(key, QStringLiteral("001"), o).written;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import failed: %s\n", e.what());
    }
    // This process has no fixture to tidy up after it, so it clears the work rows of its own key.
    cpClearTrcWork(key);
    std::printf("WRITTEN %d\n", written);
}

TEST_F(TrcDb, TwoWorkstationsImportingAtOnceGetDistinctRecords) {
    QProcess workers[2];
    // Two client keys make the processes two workstations with separate lists in the same work
    // tables.
    const char* keys[] = {"WS-TRC-A", "WS-TRC-B"};
    const char* prefixes[] = {"7", "8"};
    for (int w = 0; w < 2; ++w) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BOKLA_TRC_DB"), dbName());
        env.insert(QStringLiteral("BOKLA_TRC_KEY"), QLatin1String(keys[w]));
        env.insert(QStringLiteral("BOKLA_TRC_ACCN"), QLatin1String(prefixes[w]));
        workers[w].setProcessEnvironment(env);
        // The test program starts itself again, limited to the one worker test. That test is
        // disabled in a normal run, so the second flag is needed to have it run at all.
        workers[w].start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--gtest_filter=TrcWorker.DISABLED_ImportTitles"),
                          QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    QByteArray early[2];
    ASSERT_TRUE(workersGoTogether(workers, early, 2)) << early[0].constData() << early[1].constData();
    for (int w = 0; w < 2; ++w) {
        ASSERT_TRUE(workers[w].waitForFinished(180000));
        // Output that arrived while the parent waited for both workers was already taken into
        // early, so it has to be put before what is read now.
        const QString out = QString::fromUtf8(early[w] + workers[w].readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("WRITTEN 20")))
            << out.toStdString() << workers[w].readAllStandardError().toStdString();
    }
    // Counting distinct ids shows that the two imports did not take the same new number: 2 workers
    // with 20 titles each must give 40 records.
    EXPECT_EQ(
        number(QStringLiteral("select count(distinct b.book_id) from book b join book_local l on l.book_id = b.book_id"
                              " where b.jpno like 'CONC%'")),
        40);
    EXPECT_EQ(
        number(QStringLiteral("select count(*) from book_local l where l.accn similar to '0000[78]%' and not exists"
                              " (select 1 from book b where b.book_id = l.book_id and b.jpno like 'CONC%')")),
        0);
    exec(QStringLiteral("delete from book_local where accn similar to '0000[78]%'"));
}

// ---- the screen ----

TEST_F(TrcDb, ScreenKeepsItsSettingsAndShowsAnUnimportedListAgain) {
    // Message boxes are recorded and answered here, as a real one would wait for a user. The
    // answer function decides the reply, and an empty one gives the default reply, which lets an
    // action go through.
    MsgRecorder boxes;
    registerTrcScreens();
    // Destroyed after every screen made below it, since locals go in reverse order: a screen must
    // be gone before its number is unregistered. It also runs when an ASSERT leaves the test
    // early.
    struct Unregister {
        ~Unregister() { cpUnregisterScreen(311); }
    } unregister;
    auto open = [] {
        std::unique_ptr<TfTrcMarcIn> f(static_cast<TfTrcMarcIn*>(cfCreateScreen(311, nullptr, QString())));
        f->show();
        QCoreApplication::processEvents();
        return f;
    };
    {
        auto f = open();
        QTest::mouseClick(f->formatChoice->button(2), Qt::LeftButton);
        EXPECT_FALSE(f->pnlLocalAll->isVisible());
        EXPECT_TRUE(f->rgpChkDgt->isVisible());
        QTest::mouseClick(f->checkDigitChoice->button(1), Qt::LeftButton);
        // The path is put in the field and read from there. A click on the button would ask
        // chooseOpenFile for a file instead, as the tests further down do.
        f->edtFilePath->setText(dataFile(QStringLiteral("trc-u-accn8/MARC.DAT")));
        f->btFilePathClick(false);
        ASSERT_EQ(f->grdList->rowCount(), 1);
        EXPECT_EQ(f->grdList->item(0, 2)->text(), QStringLiteral("12345678"));
        f->close();
    }
    // The format is stored one higher than the button's id, so button 2 is kept as 3. The check
    // digit choice is stored as its id.
    EXPECT_EQ(cfIni_WR(QStringLiteral("TRC_MARC"), QStringLiteral("format"), QString(), 1), QStringLiteral("3"));
    EXPECT_EQ(cfIni_WR(QStringLiteral("TRC_MARC"), QStringLiteral("CD"), QString(), 1), QStringLiteral("1"));
    // A second screen is opened after the first has been closed, so what it shows can only come
    // from the stored settings and the work tables.
    auto f = open();
    EXPECT_TRUE(f->formatChoice->button(2)->isChecked());
    EXPECT_TRUE(f->checkDigitChoice->button(1)->isChecked());
    ASSERT_EQ(f->grdList->rowCount(), 1);  // the list left unimported
    // A file cannot be chosen while a list is waiting, as a new reading would replace it. Clearing
    // the list gives the button back, as checked below.
    EXPECT_FALSE(f->btFilePath->isEnabled());
    // "クリア" asks first; No keeps the list.
    boxes.answer = [](const MsgBoxCall&) { return mrNo; };
    QTest::mouseClick(f->btnClear, Qt::LeftButton);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00180"));
    EXPECT_EQ(f->grdList->rowCount(), 1);
    boxes.answer = {};
    QTest::mouseClick(f->btnClear, Qt::LeftButton);
    EXPECT_EQ(f->grdList->rowCount(), 0);
    EXPECT_TRUE(f->btFilePath->isEnabled());
    // A plain T file with its side files in its folder.
    QTest::mouseClick(f->formatChoice->button(1), Qt::LeftButton);
    EXPECT_TRUE(f->btAccnReNum->isVisible());
    f->edtFilePath->setText(dataFile(QStringLiteral("trc-contents/marc.TXT")));
    f->btFilePathClick(false);
    ASSERT_EQ(f->grdList->rowCount(), 2);
    EXPECT_EQ(
        number(QStringLiteral("select count(*) from tmp_marcbook_contents where client_key = '%1' and book_id = 1")
                   .arg(mKey)),
        4);
    EXPECT_EQ(number(QStringLiteral("select count(*) from tmp_marcbook_item where client_key = '%1' and book_id = 1"
                                    " and writer_name = '作者' and writerdiv_id > 0")
                         .arg(mKey)),
              1);
    // The chosen format outlives the screen, so the first one is put back for whatever opens the
    // screen next.
    QTest::mouseClick(f->formatChoice->button(0), Qt::LeftButton);
    f->close();
}

// The import screen opened from the menu; unregistered again at the end of the scope.
struct TrcScreen {
    TrcScreen() {
        registerTrcScreens();
        // The cast is unchecked and holds because registerTrcScreens() has just put this screen
        // under 311.
        f.reset(static_cast<TfTrcMarcIn*>(cfCreateScreen(311, nullptr, QString())));
        // The window size is fixed because the test of the MARC number column measures whether it
        // fits into the visible part of the list.
        f->resize(1024, 768);
        f->show();
        QCoreApplication::processEvents();
    }
    // The screen is destroyed before its number is unregistered. Left to itself the member would
    // be destroyed after this body, which is the wrong order.
    ~TrcScreen() {
        f.reset();
        cpUnregisterScreen(311);
    }
    // Gives a plain pointer even from a const TrcScreen, so a test can hold the screen as const
    // and still drive its controls.
    TfTrcMarcIn* operator->() const { return f.get(); }
    std::unique_ptr<TfTrcMarcIn> f;
};

TEST_F(TrcDb, ScreenCountsItsListOpensByNumberAndShowsTheMarcNumberColumn) {
    MsgRecorder boxes;
    read(QStringLiteral("trc-two-holdings.txt"), TTrcFormat::Delivery);
    // Reading order and number order now differ: 1009 was read first, but 1002 comes before it by
    // number. Without this the two sort orders would look the same in the first rows.
    cpSetTrcAccn(mKey, 1, QStringLiteral("1009"), 8);  // read first, numbered last
    const TrcScreen f;
    EXPECT_EQ(f->cboSort->currentText(), QStringLiteral("蔵書番号"));
    ASSERT_EQ(f->grdList->rowCount(), 3);
    EXPECT_EQ(f->grdList->item(0, 2)->text(), QStringLiteral("00001002"));
    EXPECT_EQ(f->grdList->item(1, 2)->text(), QStringLiteral("00001009"));
    EXPECT_EQ(f->lblCnt->text(), QStringLiteral("読込済み：3件"));
    EXPECT_TRUE(f->lblCnt->isVisible());
    // The column is looked up by its heading, so the test does not depend on its place among the
    // others. It stays at -1 if no heading matches, which the assert catches.
    int marc = -1;
    for (int c = 0; c < f->grdList->columnCount(); ++c)
        if (f->grdList->horizontalHeaderItem(c)->text() == QStringLiteral("MARC №")) marc = c;
    ASSERT_GE(marc, 0);
    const QHeaderView* head = f->grdList->horizontalHeader();
    // Both edges are tested against the viewport, so a column that is cut off or can be reached
    // only by scrolling fails.
    EXPECT_GE(head->sectionViewportPosition(marc), 0);
    EXPECT_LE(head->sectionViewportPosition(marc) + head->sectionSize(marc), f->grdList->viewport()->width());
    EXPECT_EQ(f->grdList->item(1, marc)->text(), QStringLiteral("TR000001"));
    // Another order keeps the count; an exclusion keeps the row in it.
    f->cboSort->setCurrentIndex(0);
    // Sorted in reading order, 1009 is first again because it is number 1.
    EXPECT_EQ(f->grdList->item(0, 2)->text(), QStringLiteral("00001009"));
    EXPECT_EQ(f->lblCnt->text(), QStringLiteral("読込済み：3件"));
    f->close();
}

TEST_F(TrcDb, ScreenAsksAndWritesTheLocalInformationOfAUImport) {
    MsgRecorder boxes;
    const TrcScreen f;
    QTest::mouseClick(f->formatChoice->button(2), Qt::LeftButton);
    QTest::mouseClick(f->checkDigitChoice->button(1), Qt::LeftButton);
    f->edtFilePath->setText(dataFile(QStringLiteral("trc-u-accn8/MARC.DAT")));
    f->btFilePathClick(false);
    ASSERT_EQ(f->grdList->rowCount(), 1);
    // The full question is needed because the answer function below picks out this one box by its
    // whole text.
    const QString local = QStringLiteral(
        "上記リストで指定されている蔵書番号が既に登録されている場合、所蔵情報は指定のローカル情報で上書きされますがよろしいですか？");
    // One entry for each box in the order shown: the kind and code if it has a code, otherwise the
    // first 20 characters of its text.
    auto texts = [&] {
        QStringList t;
        for (const MsgBoxCall& c : boxes.calls) t << (c.code.isEmpty() ? c.text.left(20) : c.kind + c.code);
        return t;
    };
    const QString defaults = QStringLiteral("財源・受入先・場所は下記の内容で登録されますがよろしいですか？");
    // No to the overwrite question: nothing is written, the list stays.
    boxes.answer = [&](const MsgBoxCall& c) { return c.text == local ? mrNo : mrYes; };
    // The handler has to be set before the click. The date dialog runs its own event loop, so the
    // click does not return until the dialog has been closed.
    whenModal<TfCalen>(
        [](TfCalen* c) { QTest::mouseClick(c->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton); },
        "acceptance date");
    QTest::mouseClick(f->btnTorikomiAll, Qt::LeftButton);
    EXPECT_EQ(texts(), (QStringList{defaults.left(20), local.left(20)}));
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where accn = '12345678'")), 0);
    ASSERT_EQ(f->grdList->rowCount(), 1);
    // Yes to all: the first items of the three masters and the date chosen.
    boxes.calls.clear();
    boxes.answer = {};
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    // The date chosen in the refused try is still in its field, so the second try opens no date
    // dialog and needs no handler for one.
    EXPECT_EQ(f->edtRecedate->text(), today);  // chosen once, kept
    QTest::mouseClick(f->btnTorikomiAll, Qt::LeftButton);
    // The order of the five boxes is part of the test: the defaults, the overwriting of local
    // information, the two confirmations of the import, and the closing message.
    EXPECT_EQ(texts(), (QStringList{defaults.left(20), local.left(20), QStringLiteral("I00178"),
                                    QStringLiteral("本当によろしいですか？"), QStringLiteral("I00697")}));
    EXPECT_EQ(scalar(QStringLiteral(
                         "select estimate_id || '|' || recept_id || '|' || hon_possess_id || '|' || to_char(rece_date,"
                         " 'YYYY/MM/DD') || '|' || ren_id from book_local where lib_id = '001' and accn = '12345678'"))
                  .toString(),
              QStringLiteral("001|001|01|") + today + QStringLiteral("|0"));
    EXPECT_EQ(f->grdList->rowCount(), 0);
    f->close();
    exec(QStringLiteral("delete from book_local where accn = '12345678'"));
}

TEST_F(TrcDb, ScreenOffersTheShelvesOfThePlaceAndGivesTheChosenOneToTheCopies) {
    MsgRecorder boxes;
    const TrcScreen f;
    QTest::mouseClick(f->formatChoice->button(0), Qt::LeftButton);
    f->edtFilePath->setText(dataFile(QStringLiteral("trc-marks.txt")));
    f->btFilePathClick(false);
    ASSERT_EQ(f->grdList->rowCount(), 2);
    // Reads the names now offered in the shelf box. The first one is blank and stands for no
    // shelf.
    auto shelves = [&] {
        QStringList names;
        for (int i = 0; i < f->cboAllHonPutplaceId->count(); ++i)
            names << f->cboAllHonPutplaceId->itemText(i).left(300).trimmed();
        return names;
    };
    // Left at its first item the place is the first one, whose shelves are offered.
    EXPECT_EQ(shelves(), (QStringList{QString(), QStringLiteral("絵本の棚"), QStringLiteral("読み物の棚")}));
    f->cboAllHonPossessId->setCurrentIndex(2);  // 書庫
    EXPECT_EQ(shelves(), (QStringList{QString(), QStringLiteral("書庫の棚")}));
    // The place must be chosen before the shelf: a change of place fills the shelf box anew, and
    // an earlier choice in it would be lost.
    f->cboAllHonPossessId->setCurrentIndex(1);  // 図書室
    f->cboAllHonPutplaceId->setCurrentIndex(2);
    f->cboAllEstimateId->setCurrentIndex(1);
    f->cboAllReceptId->setCurrentIndex(1);
    // With the source, the supplier, the place and the date all given there is nothing left to ask
    // about defaults.
    f->edtRecedate->setText(QStringLiteral("2026/12/01"));
    QTest::mouseClick(f->btnTorikomiAll, Qt::LeftButton);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00697"));
    // Shelf 02 is the second one of place 01, 読み物の棚. Both copies get it, as the choice on the
    // screen is for the whole list.
    EXPECT_EQ(scalar(QStringLiteral(
                         "select string_agg(accn || ':' || hon_possess_id || ':' || hon_putplace_id, ',' order by accn)"
                         " from book_local where accn in ('00000781', '00000782')"))
                  .toString(),
              QStringLiteral("00000781:01:02,00000782:01:02"));
    // An emptied list puts the choices back.
    EXPECT_EQ(f->cboAllHonPutplaceId->currentIndex(), 0);
    f->close();
    exec(QStringLiteral("delete from book_local where accn in ('00000781', '00000782')"));
}

TEST_F(TrcDb, ScreenReadsSignedProgramsOnlyAndTheDeliveryPickerDownloads) {
    MsgRecorder boxes;
    registerTrcScreens();
    struct Unregister {
        ~Unregister() { cpUnregisterScreen(311); }
    } unregister;
    const QString chain = homeDir() + QStringLiteral("TOOLiSChain.pem");
    // QFile::copy() does not overwrite, so a file left behind by an earlier run would make the
    // copy fail.
    QFile::remove(chain);
    ASSERT_TRUE(QFile::copy(fakes::testSigner().caPem, chain));
    // The certificate is put into the program's own folder and has to go at the end however the
    // test ends, or later tests would find it there.
    struct RemoveChain {
        QString path;
        ~RemoveChain() { QFile::remove(path); }
    } removeChain{chain};
    std::unique_ptr<TfTrcMarcIn> f(static_cast<TfTrcMarcIn*>(cfCreateScreen(311, nullptr, QString())));
    f->show();
    QCoreApplication::processEvents();
    QTest::mouseClick(f->formatChoice->button(0), Qt::LeftButton);
    QTemporaryDir dir;
    for (const bool sign : {false, true}) {
        SCOPED_TRACE(sign ? "signed" : "not signed");
        const QString exe = dir.filePath(QStringLiteral("ABC123S.EXE"));
        // Each round writes its package under the same name, so that the signature is the one
        // difference between the two.
        QFile::remove(exe);
        fakes::makeSelfExtractingPackage(
            exe, {{QStringLiteral("ABC123.TXT"), readFile(dataFile(QStringLiteral("trc-two-holdings.txt")))}}, sign);
        boxes.calls.clear();
        f->chooseOpenFile = [&] { return exe; };
        QTest::mouseClick(f->btFilePath, Qt::LeftButton);
        // The unsigned package gives no rows and the message I00695. The signed one gives the
        // three copies of the file and no message at all.
        EXPECT_EQ(f->grdList->rowCount(), sign ? 3 : 0);
        EXPECT_EQ(boxes.lastCode(), sign ? QString() : QStringLiteral("I00695"));
        if (sign) {
            boxes.answer = {};
            // The list must be empty before the next step, because the screen takes no new file
            // while one is waiting.
            QTest::mouseClick(f->btnClear, Qt::LeftButton);
        }
    }

    auto fake = std::make_shared<fakes::TooliFake>();
    fake->deliveryFolder = cfTOOLiDelivExtractPath();
    // The second delivery has x where a count belongs. The picker is expected to show it with an
    // empty count and still to offer it.
    fake->deliveries = {{QStringLiteral("T"), QStringLiteral("20261201"), QStringLiteral("5"),
                         QStringLiteral("/deliv/2026/12/TRC001.TXT")},
                        {QStringLiteral("T"), QStringLiteral("20261215"), QStringLiteral("x"),
                         QStringLiteral("/deliv/2026/12/TRC002.TXT")}};
    fakes::TooliBackendScope scope(fake);
    QStringList shown;
    // Picks the second row, so a picker that downloads the first one whatever is selected would
    // fail on the path checked below.
    whenModal<TfDelivSelect>(
        [&](TfDelivSelect* d) {
            for (int r = 0; r < d->DBGrid1->rowCount(); ++r)
                shown << d->DBGrid1->item(r, 0)->text() + QLatin1Char(' ') + d->DBGrid1->item(r, 1)->text() +
                             QLatin1Char(' ') + d->DBGrid1->item(r, 2)->text();
            d->DBGrid1->setCurrentCell(1, 0);
            QTest::mouseClick(d->btDelivDownLoad, Qt::LeftButton);
        },
        "delivery picker");
    boxes.calls.clear();
    QTest::mouseClick(f->btDelivSearch, Qt::LeftButton);
    // The picker shows the last part of the path, and the date 20261201 as 2026/12/01. The second
    // text ends in a blank because its count is empty.
    EXPECT_EQ(shown, (QStringList{"TRC001.TXT 2026/12/01 5", "TRC002.TXT 2026/12/15 "}));
    const auto downloads = fake->callsOf(tooli::TOOLiCall::downloadDelivFile);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].args.at(0).toString(), QStringLiteral("/deliv/2026/12/TRC002.TXT"));
    // The fake's delivery file is no MARC file: read, and refused as such.
    ASSERT_FALSE(boxes.calls.empty());
    EXPECT_EQ(boxes.calls.back().text, QStringLiteral("MARCの種類が違うため読み込めませんでした。"));
    EXPECT_TRUE(f->edtFilePath->text().endsWith(QStringLiteral("TRC002.TXT")));
    // A ZIP delivery downloaded into the extraction folder: its entry is read, not the package beside it.
    const QString inner = dir.filePath(QStringLiteral("ABC123ZO.dat"));
    writeFile(inner, readFile(dataFile(QStringLiteral("trc-two-holdings.txt"))));
    const QString delivered = cfTOOLiDelivExtractPath() + QStringLiteral("/ABC123ZO.ZIP");
    ASSERT_EQ(
        archive::zipFiles(delivered, {{QStringLiteral("ABC123ZO.dat"), inner}}, QString(), archive::ZipCrypt::None),
        archive::ZipStatus::Ok);
    f->edtFilePath->setText(delivered);
    f->btFilePathClick(false);
    EXPECT_EQ(f->grdList->rowCount(), 3);
    EXPECT_FALSE(QFileInfo::exists(delivered));  // spent with the reading
    f->close();
}

TEST_F(TrcDb, ScreenReadsADeliveryZipImportsAndTheSearchFindsTheTitles) {
    MsgRecorder boxes;
    registerTrcScreens();
    registerSearchScreens();
    struct Unregister {
        ~Unregister() {
            for (int c : {311, 102, 308}) cpUnregisterScreen(c);
        }
    } unregister;
    QTemporaryDir dir;
    // The package ends in ZOR and its entry in ZO: the screen has to drop the R to find the MARC
    // file, by the rule tested for the package names above.
    const QString inner = dir.filePath(QStringLiteral("ABC123ZO.TXT"));
    writeFile(inner, readFile(dataFile(QStringLiteral("trc-two-holdings.txt"))));
    const QString zip = dir.filePath(QStringLiteral("ABC123ZOR.ZIP"));
    ASSERT_EQ(archive::zipFiles(zip, {{QStringLiteral("ABC123ZO.TXT"), inner}}, QString(), archive::ZipCrypt::None),
              archive::ZipStatus::Ok);

    std::unique_ptr<TfTrcMarcIn> f(static_cast<TfTrcMarcIn*>(cfCreateScreen(311, nullptr, QString())));
    ASSERT_NE(f, nullptr);
    f->show();
    QApplication::setActiveWindow(f.get());
    QCoreApplication::processEvents();
    QTest::mouseClick(f->formatChoice->button(0), Qt::LeftButton);
    f->cboSort->setCurrentIndex(0);  // 読込順
    EXPECT_TRUE(f->btDelivSearch->isVisible());
    // Stands in for the file dialog, so the click takes the same path as a user's choice would.
    f->chooseOpenFile = [&] { return zip; };
    QTest::mouseClick(f->btFilePath, Qt::LeftButton);
    ASSERT_EQ(f->grdList->rowCount(), 3);
    EXPECT_FALSE(f->btFilePath->isEnabled());
    EXPECT_EQ(f->grdList->item(0, 4)->text(), QStringLiteral("二冊ある本"));
    EXPECT_TRUE(QDir(cfTOOLiDelivExtractPath()).isEmpty());  // emptied after the reading

    // The copy without a number gets the first one's: both red; excluding it ends that.
    f->grdList->setCurrentCell(2, 2);
    // The accession field belongs to the row selected in the list, here the third. The Return key
    // is what writes the number: 1001 goes in and 00001001 comes out.
    f->edtLAccn->setFocus();
    QTest::keyClicks(f->edtLAccn, QStringLiteral("1001"));
    QTest::keyClick(f->edtLAccn, Qt::Key_Return);
    ASSERT_EQ(f->grdList->item(2, 2)->text(), QStringLiteral("00001001"));
    EXPECT_EQ(f->grdList->item(0, 2)->foreground().color(), QColor(Qt::red));
    // The exclusion is a click on the cell itself, so the click has to go to the viewport, in
    // whose coordinates visualItemRect() gives the cell.
    const QRect cell = f->grdList->visualItemRect(f->grdList->item(2, 1));
    QTest::mouseClick(f->grdList->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(f->grdList->item(2, 1)->text(), QStringLiteral("除外"));
    EXPECT_NE(f->grdList->item(0, 2)->foreground().color(), QColor(Qt::red));

    // Only the source and the date are given. The supplier and the place stay at their first item,
    // so the question names those two and leaves out the source.
    f->cboAllEstimateId->setCurrentIndex(1);
    f->edtRecedate->setText(QStringLiteral("2026/12/01"));
    boxes.calls.clear();
    QTest::mouseClick(f->btnTorikomiAll, Qt::LeftButton);
    // Two combo boxes left at their first item: asked, then the import's own question.
    ASSERT_GE(boxes.calls.size(), 2u);
    EXPECT_TRUE(
        boxes.calls[0].text.startsWith(QStringLiteral("受入先・場所は下記の内容で登録されますがよろしいですか？")))
        << boxes.calls[0].text.toStdString();
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00697"));
    ASSERT_EQ(f->grdList->rowCount(), 1);  // the excluded copy stays listed
    // Both copies are on the record with TR000001, so the second section of the record added a
    // copy and not another record.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local l join book b on b.book_id = l.book_id"
                                    " where b.jpno = 'TR000001' and l.accn in ('00001001', '00001002')")),
              2);
    f->close();
    f.reset();

    // The detailed search of the menu finds the imported title by a word of it.
    struct StaffMenu {
        // The initialiser of old runs before the constructor's body, so it keeps the value from
        // before the change to 3.
        int old = pintDispMenu;
        StaffMenu() { pintDispMenu = 3; }
        ~StaffMenu() { pintDispMenu = old; }
    } staff;
    std::unique_ptr<QDialog> search(cfCreateScreen(308, nullptr, QString()));
    ASSERT_NE(search, nullptr);
    QStringList titles;
    // The handler is set before exec() below, which blocks until the dialog closes. It sets a
    // second handler inside, because the result list is opened modally by the search button and
    // blocks in the same way.
    whenModal<QDialog>(
        [&](QDialog* s) {
            QApplication::setActiveWindow(s);
            auto* item = s->findChild<QComboBox*>(QStringLiteral("cmbFindKoumoku1"));
            item->setCurrentIndex(1);  // 書名
            auto* word = s->findChild<QLineEdit*>(QStringLiteral("editFindKoumoku1"));
            word->setFocus();
            typeInto(word, QStringLiteral("二冊"));
            whenModal<TfBookFindList>(
                [&](TfBookFindList* l) {
                    // The titles are copied out while the list is open, as it is closed by the
                    // next key.
                    for (const TBookFindRow& r : l->rows()) titles << r.title1;
                    pressKey(l, Qt::Key_F12);
                },
                "result list");
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("btnKoumokuFind")), Qt::LeftButton);
            // The search screen may still be open after the result list has gone. It has to be
            // closed here, otherwise exec() would not return and the test would hang.
            if (s->isVisible()) pressKey(s, Qt::Key_F12);
        },
        "search screen");
    search->exec();
    EXPECT_EQ(titles, QStringList{QStringLiteral("二冊ある本")});
}

// A delivery at the text cap of one record and millions of empty lines, read by the screen:
// one list row, its MARC text kept whole, in seconds and in a few times the cap.
TEST_F(TrcDb, ScreenReadsAFileOfEmptyLinesAtTheCapInSeconds) {
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    const QByteArray head = "***MB\r\n080A0001 TR990001\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("EMPTY.TXT"));
    writeFile(path, head + QByteArray("\r\n").repeated(int((cap - head.size()) / 2)));
    TrcScreen s;
    QTest::mouseClick(s->formatChoice->button(0), Qt::LeftButton);
    s->edtFilePath->setText(path);
    fakes::resetPeakRss();
    // The peak is reset and read just before the reading, so the difference covers what the screen
    // used for this file and not the making of it.
    const qint64 before = fakes::peakRssKb();
    QElapsedTimer took;
    took.start();
    s->btFilePathClick(false);
    EXPECT_LT(took.elapsed(), 20000) << "ms";
    // The peak is counted in KiB, so the limit is 256 MiB.
    EXPECT_LT(fakes::peakRssKb() - before, 256 * 1024) << "KiB";
    ASSERT_EQ(s->grdList->rowCount(), 1);
    EXPECT_EQ(s->grdList->item(0, 3)->text(), QStringLiteral("TR990001"));
    // All characters are plain ASCII, so the length in characters must equal the file's size in
    // bytes: not one empty line at the end may be dropped.
    EXPECT_EQ(
        number(QStringLiteral("select length(marc) from tmp_marcbook_marc where client_key = '%1' and book_id = 1")
                   .arg(mKey)),
        int(cap));
    // A new reading does not reset this table, so the row, as large as the cap, is taken out here.
    exec(QStringLiteral("delete from tmp_marcbook_marc where client_key = '%1'").arg(mKey));
}

// A record of one long line and many copies: every copy's work title carries the record's whole
// text, and the reading holds a few of them at a time, not a page of them.
TEST_F(TrcDb, ALongRecordOfManyCopiesIsWrittenAFewCopiesAtATime) {
    // The line has 9 characters of tag and space, 1,048,576 letters and a line end, 1,048,587
    // bytes in all. With 16 copies this text is written 16 times, though the file has it once.
    const QByteArray title = "251A0001 " + QByteArray(1 << 20, 'a') + "\r\n";
    const QByteArray copy = "***ML\r\n907A0001 00000001\r\n";
    const QByteArray bytes = "***MB\r\n080A0001 TR990002\r\n" + title + copy.repeated(16);
    fakes::resetPeakRss();
    const qint64 before = fakes::peakRssKb();
    // The bytes are handed over whole here, where the other tests pass lines already cut, so
    // cutting them falls within the measured reading too.
    const TTrcReadResult r =
        cfReadTrcIntoWork(mKey, pstrLibCode, bytes, {}, cfTrcSettings(TTrcFormat::Delivery, false));
    const qint64 grown = fakes::peakRssKb() - before;
    EXPECT_LT(grown, 192 * 1024) << "KiB";  // a page of them: over 300 MB
    EXPECT_EQ(r.split, TTrcSplit::Ok);
    EXPECT_TRUE(r.skipped.isEmpty());
    // The 16 copies have one and the same number. That is marked in the list and stopped before
    // the import, but it does not keep a copy out of the work tables.
    EXPECT_EQ(workRows(), 16);
    // The expected text is the record with one section in place of 16, and 2 bytes for the empty
    // line put between them: 1,048,613 + 26 + 2 = 1,048,641. A copy holding another copy's
    // section, or a shortened text, would not be counted.
    EXPECT_EQ(
        number(QStringLiteral("select count(*) from tmp_marcbook_marc where client_key = '%1' and length(marc) = %2")
                   .arg(mKey)
                   .arg(bytes.size() - 16 * copy.size() + copy.size() + 2)),
        16);
    exec(QStringLiteral("delete from tmp_marcbook_marc where client_key = '%1'").arg(mKey));
}
