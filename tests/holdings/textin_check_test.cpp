// The checks of import rows, field by field, against the masters and copies of the test
// database, and the making of missing master codes.
#include <gtest/gtest.h>

#include "holdings/BookTextInCheck.h"
#include "tests/holdings/TextInTest.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Options and masters are loaded once per call, in this order, so master rows a case needs must be
// in the database before the call. Rows changed behind a checker's back need another
// pRequeryMasters, as MasterCodesMade does.
TTextInChecker checker(bool extended = false) {
    TTextInChecker c;
    c.opt.extended = extended;
    c.pReadLibrary();
    c.pRequeryMasters();
    return c;
}

// Keys are the column names of the import row as Latin-1, values are its raw texts. A column that
// is not listed has no entry at all, and media is filled in for every row so that the callers need
// not give it.
TTextInRow row(std::initializer_list<std::pair<const char*, QString>> values) {
    TTextInRow r;
    for (const auto& v : values) r.text.insert(QString::fromLatin1(v.first), v.second);
    r.text.insert(QStringLiteral("media"), QStringLiteral("図書"));
    return r;
}

// Master rows a test adds, removed again.
struct MasterRows {
    // SQL statements run in the order they were added when the object goes out of scope. They need
    // not be deletes: NoFreeCodeLeft also puts an update here that restores a setting.
    QStringList deletes;
    // Adds a row for library 001 and registers its removal by id, so the row goes even if the code
    // under test has renamed it since. The values are pasted into the SQL text as they are, so an
    // id or name must not contain a quote.
    void add(const QString& table, const QString& id, const QString& name, int valid = 1) {
        exec(QStringLiteral("insert into %1 (lib_id, id, kind_name, valid_flg) values ('001', '%2', '%3', %4)")
                 .arg(table, id, name)
                 .arg(valid));
        deletes << QStringLiteral("delete from %1 where lib_id = '001' and id = '%2'").arg(table, id);
    }
    // For rows the checker itself will create: the test does not insert them, so they are removed
    // by name, whatever code they were given.
    void removeNamed(const QString& table, const QString& name) {
        deletes << QStringLiteral("delete from %1 where lib_id = '001' and kind_name = '%2'").arg(table, name);
    }
    // Runs also when an ASSERT leaves the test early, so the shared masters do not keep rows that
    // would shift the codes other tests expect.
    ~MasterRows() {
        for (const QString& d : deletes) exec(d);
    }
};

}  // namespace

TEST(TextInCheck, ReceiveDate) {
    struct Case {
        const char* name;
        bool extended;
        const char* date;
        int flag;
    };
    // A flag of 0 accepts the date and -2 refuses it. Slashes do not relax the digits: 2024/04/01
    // passes, 2024/4/1 does not. The lower limit is the day 1868/09/08 itself, which still passes.
    // Text that is no date at all passes on the extended tab.
    const Case cases[] = {
        {"year/month/day", false, "2024/04/01", 0},
        {"eight digits", false, "20240401", 0},
        {"one-digit month and day with slashes", false, "2024/4/1", -2},
        {"one-digit month and day without slashes", false, "202441", -2},
        {"an impossible day", false, "2024/02/30", -2},
        {"before the first era", false, "1850/01/01", -2},
        {"the first day of the first era", false, "1868/09/08", 0},
        {"empty", false, "", 0},
        {"letters on the extended tab", true, "あいう", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checker(c.extended).fCheckReceDate(QString::fromUtf8(c.date)), c.flag);
    }
}

TEST(TextInCheck, AccessionNumber) {
    TestRows rows;
    const int book = rows.addRecord({.title = QStringLiteral("ぐりとぐら")});
    const QString same = rows.addCopy({.accn = QStringLiteral("61000001"), .bookId = book});
    // illFlg 2 marks the copy as borrowed from another school. An import row with its number is
    // refused with -2, whatever its title says.
    const QString lent = rows.addCopy({.accn = QStringLiteral("61000002"), .illFlg = 2});
    // The title data of the record is set so that it equals what the loop puts into each row:
    // series こどものとも, and nothing in the subtitle or the second series. Then only the title and
    // subtitle of a case can make a difference.
    exec(QStringLiteral("update book set sub_title = null, serise = 'こどものとも', serise2 = null, servol2 = null"
                        " where book_id = %1")
             .arg(book));
    struct Case {
        const char* name;
        bool digit;
        const char* accn;
        const char* title;
        const char* sub;
        int flag;
    };
    // Eight characters are the least without a check digit, nine with it. With the option on, the
    // last character is cut before the copy is looked up: 610000017 finds copy 61000001. For an
    // existing copy the flag tells what differs: -1100 for the title alone, -1110 for title and
    // subtitle, so the subtitle takes off a further 10.
    const Case cases[] = {
        {"eight digits, new", false, "61000009", "", "", 0},
        {"blank at its end", false, "6100000 ", "", "", -2},
        {"a letter", false, "6100000A", "", "", -2},
        {"digits, minus, slash and equals", false, "61-0/0=9", "", "", 0},
        {"too short", false, "6100000", "", "", -2},
        {"check digit on: exactly eight is too short", true, "61000009", "", "", -2},
        {"check digit on: nine", true, "610000095", "", "", 0},
        // ぐりとぐら, no subtitle, series こどものとも: equal once made full width.
        {"existing copy, same title data", false, "61000001", "ぐりとぐら", "", 0},
        {"existing copy, title and subtitle differ", false, "61000001", "ちがう本", "副", -1110},
        {"existing copy with its check character", true, "610000017", "ちがう本", "", -1100},
        {"a copy borrowed from another school", false, "61000002", "", "", -2},
        {"borrowed copy, check character cut first", true, "610000023", "", "", -2},
    };
    // The table repeats the numbers as literals, so the returned strings are not read; the copies
    // themselves must still be in the database for the last cases.
    Q_UNUSED(same);
    Q_UNUSED(lent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTextInChecker chk = checker();
        chk.opt.digit = c.digit;
        TTextInRow r = row({{"accn", QString::fromUtf8(c.accn)},
                            {"title", QString::fromUtf8(c.title)},
                            {"sub_title", QString::fromUtf8(c.sub)},
                            {"serise", QStringLiteral("こどものとも")}});
        EXPECT_EQ(chk.fCheckAccn(r), c.flag);
        // pSetErrorCount counts from the flags held in the row, so the returned flag has to be
        // stored there first.
        r.flag[QStringLiteral("accn_flg")] = c.flag;
        TTextInChecker::pSetErrorCount(r);
        // Flags below -999 are warnings and -2 is an error, and a flag counts as one or the other:
        // -1110 gives one warning and no error, however many fields differ.
        EXPECT_EQ(r.worning_count, c.flag < -999 ? 1 : 0);
        EXPECT_EQ(r.error_count, c.flag == -2 ? 1 : 0);
    }
}

TEST(TextInCheck, IsbnAndAuthors) {
    TestRows rows;
    // Only 作 and 絵 are added as roles. The cases with an unknown role rely on 監修 being absent from
    // the master.
    rows.addWriterDiv(QStringLiteral("作"));
    rows.addWriterDiv(QStringLiteral("絵"));
    struct Case {
        const char* name;
        bool extended, strict, split, ignoreRoles;
        const char* isbn;
        const char* writer;
        int isbnFlag, writerFlag;
    };
    // In an author text // parts one author from the next and ∥ parts a name from its role.
    // Without the split option, あ∥作;い∥絵 is a single author with two ∥, refused like the two roles
    // case. For the ISBN, the relaxed extended tab lets 11 digits through but not 20 characters,
    // while strict refuses the 11 as the normal tab does.
    const Case cases[] = {
        {"valid ISBN, two authors with known roles", false, false, false, false, "978-4-03-328010-3",
         "なかがわ りえこ∥作//おおむら ゆりこ∥絵", 0, 0},
        // The check digit of an ISBN is computed afresh, not verified.
        {"bad check digit on the normal tab", false, false, false, false, "978-4-03-328010-2", "なまえ", 0, 0},
        {"eleven digits on the normal tab", false, false, false, false, "97840332801", "", -2, 0},
        {"bad ISBN, extended, relaxed, short", true, false, false, false, "97840332801", "", 0, 0},
        {"bad ISBN, extended, relaxed, 20 characters", true, false, false, false, "12345678901234567890", "", -2, 0},
        {"bad ISBN, extended, strict", true, true, false, false, "97840332801", "", -2, 0},
        {"unknown role on the normal tab", false, false, false, false, "", "なまえ∥監修", 0, -2},
        {"unknown role ignored on the extended tab", true, false, false, true, "", "なまえ∥監修", 0, 0},
        {"unknown role, extended, not ignored", true, false, false, false, "", "なまえ∥監修", 0, -2},
        {"two roles on the normal tab", false, false, false, false, "", "なまえ∥作∥絵", 0, -2},
        {"two roles on the extended tab", true, false, false, false, "", "なまえ∥作∥絵", 0, 0},
        {"half-width separator and role", false, false, false, false, "", "あ∥作//い∥絵", 0, 0},
        {"; separates when asked", false, false, true, false, "", "あ∥作;い∥監修", 0, -2},
        {"; is part of a name otherwise", false, false, false, false, "", "あ∥作;い∥絵", 0, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTextInChecker chk = checker(c.extended);
        chk.opt.isbnStrict = c.strict;
        chk.opt.split = c.split;
        chk.opt.writerIgnore = c.ignoreRoles;
        // The two checks do not depend on each other, and an empty ISBN or author text gives 0, so
        // a case can leave one of them blank to test the other.
        EXPECT_EQ(chk.fCheckIsbn(QString::fromUtf8(c.isbn)), c.isbnFlag);
        EXPECT_EQ(chk.fCheckWriter(QString::fromUtf8(c.writer)), c.writerFlag);
    }
}

TEST(TextInCheck, PlacesSuppliersAndShelves) {
    MasterRows m;
    m.add(QStringLiteral("m_recept"), QStringLiteral("234"), QStringLiteral("二三四書店"));
    m.add(QStringLiteral("m_recept"), QStringLiteral("005"), QStringLiteral("五書店"));
    // A supplier whose name is the number 777 while no supplier has that code. It shows that a
    // numeric text is not tried as a name once the code is not found.
    m.add(QStringLiteral("m_recept"), QStringLiteral("006"), QStringLiteral("777"));
    struct Case {
        const char* name;
        bool extended, receptErr;
        const char* text;
        int flag;
        const char* id;
    };
    // Supplier codes have three digits. A shorter number is padded with zeros, 5 to 005, and a
    // longer one keeps its last three, 1234 to 234 and 00005 to 005.
    const Case cases[] = {
        {"a code padded to three", false, true, "5", 0, "005"},
        {"a name", false, true, "書店", 0, "001"},
        {"a longer number keeps its last digits", false, true, "1234", 0, "234"},
        {"a longer number with zeros in front", false, true, "00005", 0, "005"},
        {"a number is a code only, never a name", false, true, "777", -2, ""},
        {"unknown name", false, true, "知らない書店", -2, ""},
        {"unknown name, extended, option off", true, false, "知らない書店", 0, ""},
        {"unknown name, extended, option on", true, true, "知らない書店", -2, ""},
        {"empty", false, true, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTextInChecker chk = checker(c.extended);
        chk.opt.receptErr = c.receptErr;
        QString id;
        EXPECT_EQ(chk.fCheckRecept(QString::fromUtf8(c.text), id), c.flag);
        // A flag of 0 does not promise a code: an empty text, or an unknown name with the option
        // off on the extended tab, passes with id still empty. Code that uses id must test it as
        // well as the flag.
        EXPECT_EQ(id, QString::fromUtf8(c.id));
    }
    // A place and a shelf whose names are numbers: a number names a code, so these are not found by it.
    m.add(QStringLiteral("m_possess"), QStringLiteral("09"), QStringLiteral("7"));
    // Shelves are keyed by place as well as by code, and add has no possess_id, so this row is
    // inserted by hand and its removal registered by hand below.
    exec(QStringLiteral("insert into m_putplace (lib_id, possess_id, id, kind_name, valid_flg)"
                        " values ('001', '01', '08', '9', 1)"));
    m.deletes << QStringLiteral("delete from m_putplace where lib_id = '001' and possess_id = '01' and id = '08'");
    struct Place {
        const char* name;
        const char* text;
        int flag;
        const char* id;
    };
    // Place codes have two digits, so 2 becomes 02 and 102 is cut to 02. The text 7 is not found
    // although the place 09 is named 7.
    const Place places[] = {
        {"place by code", "2", 0, "02"},
        {"place by code cut to its last digits", "102", 0, "02"},
        {"place named by a number is not found by that number", "7", -2, ""},
        {"place by name", "書庫", 0, "02"},
    };
    for (const Place& c : places) {
        SCOPED_TRACE(c.name);
        QString id;
        EXPECT_EQ(checker().fCheckPossess(QString::fromUtf8(c.text), id), c.flag);
        EXPECT_EQ(id, QString::fromUtf8(c.id));
    }
    struct Shelf {
        const char* name;
        const char* place;
        const char* shelf;
        int flag;
        const char* id;
    };
    // A shelf is looked up only among those of its place, so 絵本の棚 is refused under 書庫. The place
    // may be given by code or by name. An empty shelf passes even when the place is unknown, since
    // there is nothing to look up.
    const Shelf shelves[] = {
        {"shelf named by a number is not found by that number", "1", "9", -2, ""},
        {"shelf by code cut to its last digits", "1", "302", 0, "02"},
        {"shelf by name under its place", "図書室", "読み物の棚", 0, "02"},
        {"shelf by code under a place code", "1", "2", 0, "02"},
        {"shelf of another place", "書庫", "絵本の棚", -2, ""},
        {"shelf under an unknown place", "どこか", "絵本の棚", -2, ""},
        {"no shelf", "どこか", "", 0, ""},
    };
    for (const Shelf& s : shelves) {
        SCOPED_TRACE(s.name);
        QString id;
        EXPECT_EQ(checker().fCheckPutPlace(QString::fromUtf8(s.place), QString::fromUtf8(s.shelf), id), s.flag);
        EXPECT_EQ(id, QString::fromUtf8(s.id));
    }
}

TEST(TextInCheck, MasterCodesMade) {
    MasterRows m;
    m.add(QStringLiteral("m_recept"), QStringLiteral("002"), QStringLiteral("二番書店"));
    m.add(QStringLiteral("m_recept"), QStringLiteral("004"), QStringLiteral("四番書店"));
    // The checker will make these two names itself. 次の書店 is expected to take over code 002, which
    // the removal by id covers too; the removal by name still clears it if it lands on another
    // code.
    m.removeNamed(QStringLiteral("m_recept"), QStringLiteral("新しい書店"));
    m.removeNamed(QStringLiteral("m_recept"), QStringLiteral("次の書店"));
    TTextInChecker chk = checker(true);
    QString id;
    // With the first of the two bool arguments false, an unknown name is only reported. The same
    // call with true makes the master row and returns its code in id.
    EXPECT_EQ(chk.fGetMasterId(TTextInMaster::Recept, QStringLiteral("新しい書店"), id, false, false), kMasterUnknown);
    // Codes 001, 002 and 004 are taken: the first gap is 003.
    EXPECT_EQ(chk.fGetMasterId(TTextInMaster::Recept, QStringLiteral("新しい書店"), id, true, false), 0);
    EXPECT_EQ(id, QStringLiteral("003"));
    // A code made during import is stored with sync_flg 1.
    EXPECT_EQ(scalar(QStringLiteral("select sync_flg from m_recept where lib_id = '001' and id = '003'")).toInt(), 1);
    // The cached list knows it at once.
    QString found;
    EXPECT_EQ(chk.fCheckRecept(QStringLiteral("新しい書店"), found), 0);
    EXPECT_EQ(found, QStringLiteral("003"));

    // An invalid supplier that no copy uses is given the next name when the walk reaches it.
    exec(QStringLiteral("update m_recept set valid_flg = 0 where lib_id = '001' and id = '002'"));
    // The update above went straight to the database, so the checker's list still holds 002 as
    // valid until it is read again.
    chk.pRequeryMasters();
    EXPECT_EQ(chk.fGetMasterId(TTextInMaster::Recept, QStringLiteral("次の書店"), id, true, false), 0);
    EXPECT_EQ(id, QStringLiteral("002"));
    // Name and valid flag are joined into one text, so a single query shows that the row was
    // renamed and also made valid again.
    EXPECT_EQ(scalar(QStringLiteral("select kind_name || valid_flg from m_recept where lib_id = '001' and id = '002'"))
                  .toString(),
              QStringLiteral("次の書店1"));
}

TEST(TextInCheck, NoFreeCodeLeft) {
    MasterRows m;
    // With a code length of 1 and suppliers of funds 1 to 9 all taken below, no code is left to
    // give; 0 is not handed out either, as the expected kMasterFull shows.
    exec(QStringLiteral("update master_mng set code_len = 1 where mastername = 'm_estimate'"));
    // The setting belongs to the shared master list, so it is put back to 3 with the removals,
    // ahead of the rows added after it.
    m.deletes << QStringLiteral("update master_mng set code_len = 3 where mastername = 'm_estimate'");
    for (int i = 3; i <= 9; ++i)
        m.add(QStringLiteral("m_estimate"), QString::number(i), QStringLiteral("財源%1").arg(i));
    m.add(QStringLiteral("m_estimate"), QStringLiteral("1"), QStringLiteral("財源1"));
    m.add(QStringLiteral("m_estimate"), QStringLiteral("2"), QStringLiteral("財源2"));
    TTextInChecker chk = checker(true);
    QString id;
    EXPECT_EQ(chk.fGetMasterId(TTextInMaster::Estimate, QStringLiteral("十番目"), id, true, false), kMasterFull);
    chk.opt.estimateErr = false;
    TTextInRow r = row({{"estimate", QStringLiteral("十番目")}});
    EmptyTextIn empty;
    r.rowNo = 1;
    cpStoreTextInRow(r, true);
    // When no code can be made, fMakeMasters returns -1 and also turns the row's own flag to -2,
    // so the failure can be seen on the field that caused it.
    EXPECT_EQ(chk.fMakeMasters(r), -1);
    EXPECT_EQ(r.flg(QStringLiteral("estimate_flg")), -2);
}

TEST(TextInCheck, FilesOfOneCase) {
    EmptyTextIn empty;
    struct Case {
        const char* name;
        const char* file;
        const char* flag;
        int value;
    };
    const Case cases[] = {
        {"an era date before Meiji", "era-date-before-meiji.txt", "rece_date_flg", -2},
        {"eight digits on the first day of Heisei", "era-date-eight-digits.txt", "rece_date_flg", 0},
        {"a bad ISBN check digit is computed afresh, not refused", "isbn-bad-check-digit.txt", "isbn_flg", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTextInChecker chk;
        readInto(chk, QString::fromLatin1(c.file));
        // The flags are read back from the stored rows, so reading, checking and storing are all
        // covered. Each file must replace the rows of the one before, or the size would not stay
        // at 1.
        const QList<TTextInRow> rows = cfLoadTextInRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].flg(QString::fromLatin1(c.flag)), c.value);
        // This also shows that no other field of the file is in error, so a test file must be
        // correct apart from the one thing it is about.
        EXPECT_EQ(rows[0].error_count, c.value == -2 ? 1 : 0);
    }
}

// A field longer than the column it is registered into is an error of the row; its flag says so where it has one.
TEST(TextInCheck, FieldsHeldToTheirColumnsLength) {
    struct Case {
        const char* name;
        const char* column;
        int length;
        const char* flag;  // empty: the field has no flag of its own
    };
    const Case cases[] = {
        {"accession number, book_local.accn", "accn", 20, "accn_flg"},
        {"class mark", "class_mark", 50, "class_mark_flg"},
        {"MARC number, book.jpno", "marc_no", 40, "marc_no_flg"},
        {"author mark", "auth_mark", 50, ""},
        {"volume", "vol_no", 50, ""},
        {"publication year", "pubyear", 50, ""},
        {"price", "price", 50, ""},
        {"size", "size", 50, ""},
        {"pages", "page", 50, ""},
    };
    TTextInChecker chk = checker(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString col = QString::fromLatin1(c.column);
        EXPECT_EQ(cfTextInFieldLength(col), c.length);
        // The error count at exactly the allowed length, kept as the base for the next pass. The
        // list in the loop below must therefore start with the allowed length: 50 nines set the
        // base, 51 must give one error more.
        int atLimit = -1;
        for (const int len : {c.length, c.length + 1}) {
            SCOPED_TRACE(len);
            TTextInRow r = row({{"title", QStringLiteral("長い値の本")}, {"writer", QStringLiteral("やまだ")}});
            r.text.insert(col, QString(len, QLatin1Char('9')));
            chk.pCheckAll(r);
            const bool over = len > c.length;
            EXPECT_EQ(cfTextInOverLength(r).contains(col), over);
            if (!over) {
                atLimit = r.error_count;
                continue;
            }
            // An empty literal starts with a zero character, so *c.flag is false for a field
            // without a flag; such a field shows its excess only in the error count.
            if (*c.flag) EXPECT_EQ(r.flg(QString::fromLatin1(c.flag)), -2);
            // One character more is one error more, unless the field's own check refused it already.
            if (!*c.flag) EXPECT_EQ(r.error_count, atLimit + 1);
            EXPECT_GE(r.error_count, 1);
        }
    }
    // A title has no column length to hold it to.
    EXPECT_EQ(cfTextInFieldLength(QStringLiteral("title")), 0);
}

// The checks of a file read a batch at a time look up what each row's check looks up on its own:
// the same flags for copies alike and different, lent in and withdrawn, a MARC number's record,
// known and unknown author roles, on both sides of a batch's end.
TEST(TextInCheck, RowsOfABatchFlaggedAsEachOnItsOwn) {
    TestRows rows;
    rows.addWriterDiv(QStringLiteral("作"));
    const int same = rows.addRecord({.title = QStringLiteral("同じ題")});
    const int other = rows.addRecord({.title = QStringLiteral("ちがう題")});
    // A second record with the same other title, but with a MARC number. The row naming NN76000005
    // has the title 同じ題, so it is compared with this record and gets -1100 for the title.
    rows.addRecord({.title = QStringLiteral("ちがう題"), .jpno = QStringLiteral("NN76000005")});
    rows.addCopy({.accn = QStringLiteral("76000001"), .bookId = same});
    rows.addCopy({.accn = QStringLiteral("76000002"), .bookId = other});
    rows.addCopy({.accn = QStringLiteral("76000003"), .bookId = same, .illFlg = 2});
    // A withdrawn copy does not take part in the comparison: its record has another title, yet the
    // row with its number is expected to get 0.
    rows.addCopy({.accn = QStringLiteral("76000004"), .bookId = other, .valid = 0});
    EmptyTextIn empty;
    struct Case {
        const char* name;
        QString accn, title, marcNo, writer;
        const char* flag;
        int expected;
    };
    const Case cases[] = {
        {"copy of the same title", QStringLiteral("76000001"), QStringLiteral("同じ題"), {}, {}, "accn_flg", 0},
        {"copy of another title", QStringLiteral("76000002"), QStringLiteral("同じ題"), {}, {}, "accn_flg", -1100},
        {"copy lent in", QStringLiteral("76000003"), QStringLiteral("同じ題"), {}, {}, "accn_flg", -2},
        {"withdrawn copy", QStringLiteral("76000004"), QStringLiteral("同じ題"), {}, {}, "accn_flg", 0},
        {"new copy", QStringLiteral("76000009"), QStringLiteral("同じ題"), {}, {}, "accn_flg", 0},
        {"record of the MARC number",
         QStringLiteral("76000010"),
         QStringLiteral("同じ題"),
         QStringLiteral("NN76000005"),
         {},
         "marc_no_flg",
         -1100},
        {"unknown MARC number",
         QStringLiteral("76000011"),
         QStringLiteral("同じ題"),
         QStringLiteral("NN76009999"),
         {},
         "marc_no_flg",
         0},
        {"known role",
         QStringLiteral("76000012"),
         QStringLiteral("同じ題"),
         {},
         QStringLiteral("やまだ∥作"),
         "writer_flg",
         0},
        {"unknown role",
         QStringLiteral("76000013"),
         QStringLiteral("同じ題"),
         {},
         QStringLiteral("やまだ∥謎"),
         "writer_flg",
         -2},
    };
    // Each case twice, at the start and across the end of the first batch, among plain rows.
    QStringList lines;
    // Row number to case, filled while the lines are built, so that the stored rows can be matched
    // to what is expected of them.
    std::map<int, const Case*> at;
    // Builds one line of 35 tab-separated columns, counted from 0: accession number in 2, title in
    // 3, author in 13 and MARC number in 24. The rest stay empty.
    auto line = [](const QString& accn, const QString& title, const QString& marcNo, const QString& writer) {
        QStringList f(35);
        f[2] = accn;
        f[3] = title;
        f[13] = writer;
        f[24] = marcNo;
        return f.join(QLatin1Char('\t'));
    };
    for (int i = 1; i <= 620; ++i) {
        // Rows 1 to 9 and 496 to 504 take cases 0 to 8 in order: row 500 gives 500 - 496 = 4, the
        // new copy, and row 501 the MARC number's record. Other rows get -1 and are plain. Both
        // ranges are as long as the table, so a new case needs both widened.
        const int k = i <= 9 ? i - 1 : i >= 496 && i < 505 ? i - 496 : -1;
        if (k >= 0) {
            const Case& c = cases[k];
            at[i] = &c;
            lines << line(c.accn, c.title, c.marcNo, c.writer);
        } else {
            // Plain rows number from 76100000 upwards, row 10 being 76100010, so they never meet
            // the copies and cases numbered 760000xx.
            lines << line(QString::number(76100000 + i), QStringLiteral("本%1").arg(i), {}, {});
        }
    }
    TTextInChecker batch = checker();
    // Both callbacks use the same checker, since what pPrefetch looks up for a batch of rows is
    // kept for pCheckAll to use on each of them.
    pSetGridValue(
        lines, {}, [&](TTextInRow& r) { batch.pCheckAll(r); }, {}, {},
        [&](const QList<TTextInRow>& b) { batch.pPrefetch(b); });
    // This checker never gets a pPrefetch call, so its results come from looking up each row by
    // itself and serve as the measure for the batch.
    TTextInChecker alone = checker();
    const QList<TTextInRow> stored = cfLoadTextInRows();
    ASSERT_EQ(stored.size(), 620);
    for (TTextInRow r : stored) {
        SCOPED_TRACE(r.rowNo);
        // pCheckAll writes its flags and counts into the row, so the stored result is copied
        // before r is checked again.
        const TTextInRow got = r;
        alone.pCheckAll(r);
        for (const QString& f : C_TEXTIN_FLAGS) EXPECT_EQ(got.flg(f), r.flg(f)) << f.toStdString();
        EXPECT_EQ(got.error_count, r.error_count);
        EXPECT_EQ(got.worning_count, r.worning_count);
        auto c = at.find(r.rowNo);
        if (c == at.end()) continue;
        SCOPED_TRACE(c->second->name);
        // Comparing the two checkers alone would miss a mistake they share, so the rows of the
        // table are also held to a fixed flag.
        EXPECT_EQ(got.flg(QString::fromLatin1(c->second->flag)), c->second->expected);
    }
}
