// The MARC source settings and the MARC text import: the reader on its own, the
// import against the real MARC database (joins, updates, refused records,
// history, file date), two workstations on one record, the menu rights, and the
// screen driven as a librarian does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <future>
#include <thread>

#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/Session.h"
#include "foundation/TextConv.h"
#include "foundation/Func2.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "marcimport/MarcDataImport.h"
#include "marcimport/MarcImport.h"
#include "marcimport/MarcText.h"
#include "shell/Main.h"
#include "platform/archive/Limits.h"
#include "shell/Navigation.h"
#include "tests/fakes/ZipBomb.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Built from the source directory, so the tests do not depend on the directory they are started
// in.
QString dataFile(const char* name) {
    return sourceDir() + QStringLiteral("tests/marcimport/data/") + QLatin1String(name);
}

// Decodes the bytes from the system code page first, because the parser works on text and not on
// bytes.
TMarcTextFile readData(const char* name) { return cfParseMarcText(cfFromSysCodePage(readFile(dataFile(name)))); }

// Reads from the MARC database, which the argument true selects; test::scalar is used for the
// library's own tables. A query without rows gives a null value, as does a null column.
QVariant marcValue(const QString& sql) {
    auto q = cfMkQuery(true);
    q->openSql(sql);
    return q->eof() ? QVariant() : q->value(0);
}

void marcExec(const QString& sql) {
    auto q = cfMkQuery(true);
    q->execSql(sql);
}

QString field(const TMarcTextRecord& r, const char* name) {
    const int at = r.indexOf(QLatin1String(name));
    return at < 0 ? QStringLiteral("<none>") : r.values[at];
}

}  // namespace

// A column name is "tg", the three characters of the tag and the subfield code in lower case. "650
// $aX$aY" therefore gives tg650a with "X//Y", and a later 650 line in the same record adds "//Z".
TEST(MarcTextReader, RecordsJoinsAndRefusals) {
    struct Case {
        const char* name;
        QString text;
        int records;
        const char* column;  // of the first record
        QString value;
        bool refused;
    };
    // The first line is the file's own name line and belongs to no record.
    const QString h = QStringLiteral("TMP20261201.TXT\r\n");
    // More names than a table has columns: 45 tags of 36 codes each.
    QString wide = h + QStringLiteral("001A1\r\n");
    // 45 tags with 36 codes make 1620 names, above the 1600 columns PostgreSQL allows in a table.
    for (int t = 0; t < 45; ++t) {
        // The number is written in base 36 with two digits, so the tags stay distinct and three
        // characters long: 0 gives 900, and 44 gives 918.
        wide += QStringLiteral("9%1  ").arg(t, 2, 36, QLatin1Char('0'));
        for (const QChar code : QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz"))
            wide += QLatin1Char('$') + code + 'v';
        wide += QStringLiteral("\r\n");
    }
    // A refused record still counts as a record and keeps the fields read before the fault, so
    // those rows can check tg001 as well as the error.
    const Case cases[] = {
        {"repeated subfield joined in file order", h + "001A1\r\n650  $aX$aY\r\n650  $aZ\r\n\r\n", 1, "tg650a",
         QStringLiteral("X//Y//Z"), false},
        {"field without subfields keeps its indicators", h + "001  A1\r\n\r\n", 1, "tg001", QStringLiteral("  A1"),
         false},
        {"upper-case code and tag lower-cased", h + "001A1\r\n25A  $Bv\r\n\r\n", 1, "tg25ab", QStringLiteral("v"),
         false},
        {"last record without an empty line after it", h + "001A1\r\n\r\n001A2\r\n251  $at", 2, "tg001",
         QStringLiteral("A1"), false},
        {"empty lines in a row make no record", h + "001A1\r\n\r\n\r\n\r\n001A2\r\n\r\n", 2, "tg001",
         QStringLiteral("A1"), false},
        {"line of four characters skipped", h + "001A1\r\n251$\r\n\r\n", 1, "tg251", QStringLiteral("<none>"), false},
        {"LF line ends read too", QStringLiteral("TMP20261201.TXT\n001A1\n251  $aq\n\n"), 1, "tg251a",
         QStringLiteral("q"), false},
        {"quote in a tag refused", h + "001A1\r\n1\";  $adrop\r\n\r\n", 1, "tg001", QStringLiteral("A1"), true},
        {"quote as subfield code refused", h + "001A1\r\n251  $\"x\r\n\r\n", 1, "tg001", QStringLiteral("A1"), true},
        {"field without subfields twice refused", h + "001A1\r\n001A2\r\n\r\n", 1, "tg001", QStringLiteral("A1"), true},
        {"only the first line", h, 0, "", QString(), false},
        {"more names than a table has columns", wide + QStringLiteral("\r\n"), 1, "tg001", QStringLiteral("A1"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TMarcTextFile f = cfParseMarcText(c.text);
        // The line end must be gone, whether the file uses CR LF or LF alone.
        EXPECT_EQ(f.firstLine, QStringLiteral("TMP20261201.TXT"));
        ASSERT_EQ(f.records.size(), c.records);
        // A file holding just its first line has no record to look into.
        if (c.records == 0) continue;
        EXPECT_EQ(field(f.records[0], c.column), c.value);
        // A refusal is recorded as an error text in the record; the reader goes on and returns it
        // with the others.
        EXPECT_EQ(!f.records[0].error.isEmpty(), c.refused);
        // Holds for the wide record too: it is cut off at the limit instead of collecting all the
        // names it was offered.
        EXPECT_LE(f.records[0].names.size(), 1600);
    }
}

// A file at the text cap in its worst shapes: the reader holds the text and one record, never its
// lines or records, and is done in seconds.
TEST(MarcTextReader, AFileAtTheCapInAnyShapeIsReadInLittleMemory) {
    // Taken from the limits the program itself uses, so the test follows if the cap is changed.
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    const QByteArray head = "TMP20261201.TXT\r\n";
    // The expected lengths follow from the shape. The long line loses the 3 characters of its tag.
    // With n repeated subfields, the n letters are joined by n - 1 double slashes, giving 3n - 2
    // characters: four give v//v//v//v, which is 10. Where the longest is 2, it is the value of
    // field 001.
    struct Case {
        const char* name;
        QByteArray lead, unit;
        int records;
        qsizetype longest;  // characters of the first record's longest value
    } cases[] = {
        {"newlines only", head, "\n", 0, 0},
        {"one long line", head + "001", "a", 1, cap - head.size() - 3},
        {"separators only", head + "001A1\r\n251  ", "$", 1, 2},
        {"one subfield repeated", head + "001A1\r\n251  ", "$av", 1, (cap - head.size() - 12) / 3 * 3 - 2},
        {"many records", head, "001ab\r\n\r\n", int((cap - head.size()) / 9), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The division rounds down, so the text comes as close to the cap as whole units allow and
        // does not pass it.
        const QByteArray bytes = c.lead + c.unit.repeated(int((cap - c.lead.size()) / c.unit.size()));
        // The peak is reset before it is read, so that the difference below belongs to this row
        // and not to an earlier one.
        fakes::resetPeakRss();
        const qint64 before = fakes::peakRssKb();
        QElapsedTimer took;
        took.start();
        {
            // Latin-1 gives one character for each byte, which lets the expected lengths be worked
            // out from byte counts.
            const QString text = QString::fromLatin1(bytes);
            // Records are pulled one at a time into the same variable. Collecting them in a list,
            // as cfParseMarcText does, would defeat the memory check.
            TMarcTextReader reader(text);
            TMarcTextRecord r;
            int records = 0;
            qsizetype longest = 0;
            while (reader.next(r)) {
                if (++records == 1)
                    for (const QString& v : r.values) longest = std::max(longest, v.size());
            }
            EXPECT_EQ(records, c.records);
            EXPECT_EQ(longest, c.longest);
        }
        // The text and the reader are already gone here, but the peak still includes them. The
        // allowance is 256 MiB above the starting point.
        EXPECT_LT(fakes::peakRssKb() - before, 256 * 1024) << "KiB";
        EXPECT_LT(took.elapsed(), 20000) << "ms";
    }
}

// The number is split into its first character, its last character and whatever lies between. A
// single character is both first and last and leaves the middle empty. An empty or blank number
// gives full-width blanks in widths 1, 8 and 1.
TEST(MarcTextReader, IsbnSplitAndFileDate) {
    // U+3000, the full-width blank.
    const QString z(QChar(0x3000));
    struct Case {
        const char* name;
        QString tg010a, kuni, seek, cd;
    } cases[] = {
        {"ten characters", QStringLiteral("4834000011"), QStringLiteral("4"), QStringLiteral("83400001"),
         QStringLiteral("1")},
        {"empty", QString(), z, z.repeated(8), z},
        {"full-width blanks only", z.repeated(3), z, z.repeated(8), z},
        {"one character", QStringLiteral("9"), QStringLiteral("9"), QString(), QStringLiteral("9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TMarcIsbnSplit p = cfMarcIsbnSplit(c.tg010a);
        EXPECT_EQ(p.kuni, c.kuni);
        EXPECT_EQ(p.seek, c.seek);
        EXPECT_EQ(p.cd, c.cd);
    }
    // The eight digits after the three leading letters are read as year, month and day. The names
    // below fail for a letter among the digits, for month 13 with day 41, and for having no date
    // at all.
    EXPECT_EQ(cfMarcFileDate(QStringLiteral("TMP20261201.TXT")), QDate(2026, 12, 1));
    EXPECT_FALSE(cfMarcFileDate(QStringLiteral("TMP2026123X.TXT")).isValid());
    EXPECT_FALSE(cfMarcFileDate(QStringLiteral("TMP20261341.TXT")).isValid());
    EXPECT_FALSE(cfMarcFileDate(QStringLiteral("T'); drop")).isValid());
}

// Gives each test an empty record table, an empty import history and no newest file date, with
// operator 1 of the current library signed in. The screen tests build on the same start.
class MarcImport : public ::testing::Test {
protected:
    void SetUp() override {
        useMarcDatabase();
        marcExec(QStringLiteral("truncate marc, marc_import_log"));
        marcExec(QStringLiteral("update marc_last_update set last_marcfile_name_date = null"));
        // Kept so that TearDown can sign the former operator back in; the tests also change this
        // global.
        mSavedOperator = precAuthoperate;
        precAuthoperate.id = 1;
        precAuthoperate.lib_id = pstrLibCode;
    }
    void TearDown() override { precAuthoperate = mSavedOperator; }
    TAuthoperate mSavedOperator;
};

TEST_F(MarcImport, StoresRecordsWithJoinsIsbnSplitHistoryAndDate) {
    // The file is parsed first and its path passed along separately, so the import works on
    // records already read.
    const TMarcImportResult r =
        cfImportMarcText(dataFile("marc-three-records.txt"), readData("marc-three-records.txt"));
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.inserted, 3);  // the last record has no empty line after it
    EXPECT_EQ(r.updated, 0);
    EXPECT_EQ(marcValue(QStringLiteral("select tg650a from marc where tg001 = 'T0000001'")).toString(),
              QStringLiteral("やまだ//たなか//すずき"));
    EXPECT_EQ(marcValue(QStringLiteral("select isbnkuni || '|' || isbnseek || '|' || "
                                       "isbncd from marc where tg001 = 'T0000001'"))
                  .toString(),
              QStringLiteral("4|834000001|X"));
    // A record without an ISBN gets the blanks of the split, not a null.
    EXPECT_EQ(marcValue(QStringLiteral("select isbnseek from marc where tg001 = 'T0000002'")).toString(),
              QString(8, QChar(0x3000)));
    EXPECT_EQ(marcValue(QStringLiteral("select tg251a from marc where tg001 = 'T0000003'")).toString(),
              QStringLiteral("さいごのほん"));
    // Reads as flag 0 for success, 3 added, 0 updated, the name from the file's first line, and no
    // error text.
    EXPECT_EQ(marcValue(QStringLiteral("select import_result_flg || '/' || "
                                       "import_imp_count || '/' || import_upd_count ||"
                                       " '/' || import_naibu_filename || '/' || "
                                       "(import_text is null) from marc_import_log"
                                       " where lib_id = '001' and row_id = 1"))
                  .toString(),
              QStringLiteral("0/3/0/TMP20261201.TXT/true"));
    EXPECT_EQ(marcValue(QStringLiteral("select last_marcfile_name_date from marc_last_update")).toDate(),
              QDate(2026, 12, 1));

    // An older file later: the record is updated, its other columns stay, the
    // newest date stays.
    const TMarcImportResult u = cfImportMarcText(dataFile("marc-update-older.txt"), readData("marc-update-older.txt"));
    EXPECT_EQ(u.inserted, 0);
    EXPECT_EQ(u.updated, 1);
    // The history rows are numbered in turn, so the second import of this library gets 2.
    EXPECT_EQ(u.rowId, 2);
    EXPECT_EQ(marcValue(QStringLiteral("select tg251a || '/' || tg251b || '/' || "
                                       "isbncd from marc where tg001 = 'T0000001'"))
                  .toString(),
              QStringLiteral("なおしたほん/そのいち/X"));
    EXPECT_EQ(marcValue(QStringLiteral("select last_marcfile_name_date from marc_last_update")).toDate(),
              QDate(2026, 12, 1));
}

// Two kinds of bad record are tried: one names a column the table lacks, the other has a quote in
// its tag, which the reader refuses. Both are counted as refused and the rest of the file goes in.
TEST_F(MarcImport, UnknownColumnOrHostileTagFailsThatRecordOnly) {
    const TMarcImportResult r =
        cfImportMarcText(dataFile("marc-unknown-column.txt"), readData("marc-unknown-column.txt"));
    // A refused record does not make the run a failed one. That is kept for an error from the
    // database, which stops the import.
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.inserted, 2);
    EXPECT_EQ(r.refused, 1);
    // The text names the column, so that the librarian can find the record at fault.
    EXPECT_TRUE(r.errorText.contains(QStringLiteral("\"tg999a\"")));
    EXPECT_EQ(marcValue(QStringLiteral("select string_agg(tg001, ',' order by tg001) from marc")).toString(),
              QStringLiteral("T0000010,T0000012"));
    // In the history a single refused record is enough for flag 1, although failed is false above.
    EXPECT_EQ(marcValue(QStringLiteral("select import_result_flg from marc_import_log where row_id = 1")).toInt(), 1);

    // The first two records carry SQL or a quote in the tag, which would become part of a column
    // name. The third carries SQL in the value, which is ordinary data and must be accepted.
    const QString hostile =
        QStringLiteral("TMP20261204.TXT\r\n001T0000020\r\n251  $aa\r\n\"1;drop table marc;--  $ax\r\n"
                       "\r\n001T0000021\r\n2'1  $ab\r\n\r\n001T0000022\r\n251  $ac'); drop table marc;--\r\n\r\n");
    const TMarcImportResult h = cfImportMarcText(QStringLiteral("/tmp/hostile.txt"), cfParseMarcText(hostile));
    EXPECT_EQ(h.refused, 2);
    EXPECT_EQ(h.inserted, 1);
    // The value is stored character for character, quote included.
    EXPECT_EQ(marcValue(QStringLiteral("select tg251a from marc where tg001 = 'T0000022'")).toString(),
              QStringLiteral("c'); drop table marc;--"));
    // Two records from the first file and one from this text; the count also shows that the table
    // still exists.
    EXPECT_EQ(marcValue(QStringLiteral("select count(*) from marc")).toInt(), 3);
}

// A file without records is logged as a success with nothing added, but it must not set the newest
// file date.
TEST_F(MarcImport, HeaderOnlyFileWritesSuccessRowAndKeepsDate) {
    const TMarcImportResult r = cfImportMarcText(dataFile("marc-header-only.txt"), readData("marc-header-only.txt"));
    EXPECT_EQ(r.inserted + r.updated + r.refused, 0);
    EXPECT_EQ(marcValue(QStringLiteral("select import_result_flg || '/' || import_imp_count from marc_import_log"))
                  .toString(),
              QStringLiteral("0/0"));
    EXPECT_TRUE(marcValue(QStringLiteral("select last_marcfile_name_date from marc_last_update")).isNull());
}

// Two threads write the same new key at once. One must insert and the other update, with a single
// row left; a lookup followed by a separate insert could let both insert.
TEST_F(MarcImport, TwoWorkstationsOnOneRecordKeepOneRow) {
    // Read once before any thread starts; the writers share it without changing it.
    const QSet<QString> columns = cfMarcColumns(*pconMarcDb);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // A new key for each round, so that both writers start without an existing row.
        const QString key = QStringLiteral("RACE%1").arg(round);
        std::promise<void> go;
        // Both writers wait on this one signal and are released together by set_value.
        std::shared_future<void> start(go.get_future());
        auto write = [&](const QString& title) {
            db::Connection c;
            c.open(pconMarcDb->connectionString());
            TMarcTextRecord r;
            r.names = QStringList{QStringLiteral("tg001"), QStringLiteral("tg251a")};
            r.values = QStringList{key, title};
            // The connection is already open here, so the time it takes to connect does not spread
            // the two writes apart.
            start.wait();
            return cfWriteMarcRecord(c, columns, r);
        };
        auto a = std::async(std::launch::async, write, QStringLiteral("A"));
        auto b = std::async(std::launch::async, write, QStringLiteral("B"));
        go.set_value();
        const TMarcWritten ra = a.get(), rb = b.get();
        // Equal results would mean that both inserted or both updated.
        EXPECT_NE(ra, rb);  // one inserted, the other updated
        EXPECT_EQ(marcValue(QStringLiteral("select count(*) from marc where tg001 = '%1'").arg(key)).toInt(), 1);
    }
    // Six history rows are written at once, each over its own connection. The row numbers are
    // given out per library, so concurrent writers must not receive the same one.
    std::vector<std::future<int>> logs;
    for (int i = 0; i < 6; ++i)
        logs.push_back(std::async(std::launch::async, [&start = *pconMarcDb] {
            db::Connection c;
            c.open(start.connectionString());
            // The connection is passed in so that the insert runs on this thread's own connection
            // and not on the shared one.
            return cfInsertImportLog(QStringLiteral("x.txt"), QStringLiteral("TMP20261201.TXT"), false, 0, 0, QString(),
                                     QDateTime::currentDateTime(), &c);
        }));
    // A set drops duplicates, so six entries mean six different numbers.
    QSet<int> ids;
    for (auto& f : logs) ids.insert(f.get());
    EXPECT_EQ(ids.size(), 6);
}

// Covers saving and loading the settings, then the menu items that go with each source: which are
// switched, for which operators, and what changes when a clerk is signed in instead of the
// administrator.
TEST_F(MarcImport, SettingsStoredScrambledAndMenuRightsOfThisLibrary) {
    TestRows rows;
    const int clerk = rows.addOperator(QStringLiteral("係の人"));
    const QString other = rows.addLibrary();
    int otherClerk = 0;
    {
        // The new operator belongs to the library that is current at that moment, so the global is
        // changed for this one call and put back at once.
        const QString saved = pstrLibCode;
        pstrLibCode = other;
        otherClerk = rows.addOperator(QStringLiteral("よその人"));
        pstrLibCode = saved;
    }
    // Turns the three items on for all three operators, updating a row that is already there. Any
    // 0 read later was therefore written by the switch.
    for (int id : {1, clerk, otherClerk})
        for (int item : {6, 10, 11})
            exec(QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, "
                                "menu_id, valid_flg) values (%1, 3, %2, 1)"
                                " on conflict (authoperate_id, menudiv_id, menu_id) do update set valid_flg = 1")
                     .arg(id)
                     .arg(item));
    rows.onCleanup([&] {
        exec(QStringLiteral("delete from m_opemenu where authoperate_id in (%1, %2)").arg(clerk).arg(otherClerk));
    });

    TMarcSettings s;
    s.marcSelect = 0;
    s.user = QStringLiteral("school-user");
    // The apostrophe checks that the password passes through the statement whole.
    s.pass = QStringLiteral("p@ss'word");
    s.ndc = 1;
    s.tooliVer = 1;
    cpSaveMarcSettings(s);
    // The column must hold the encoded form and not the password as typed; loading the settings
    // below has to give the typed one back.
    EXPECT_NE(scalar(QStringLiteral("select marc_pass from m_library where id = '001'")).toString(), s.pass);
    EXPECT_EQ(scalar(QStringLiteral("select marc_pass from m_library where id = '001'")).toString(),
              cfEncodeString(s.pass));
    const TMarcSettings back = cfLoadMarcSettings();
    EXPECT_EQ(back.user, s.user);
    EXPECT_EQ(back.pass, s.pass);
    EXPECT_EQ(back.ndc, 1);
    EXPECT_EQ(back.tooliVer, 1);
    EXPECT_EQ(scalar(QStringLiteral("select smallint_6 from m_library_yobi where id = '001'")).toInt(), 3);
    // Source 2 needs no account, so saving it clears the stored user.
    s.marcSelect = 2;
    cpSaveMarcSettings(s);
    EXPECT_TRUE(scalar(QStringLiteral("select marc_id from m_library where id = '001'")).isNull());

    auto right = [](int op, int item) {
        return scalar(QStringLiteral("select valid_flg from m_opemenu where authoperate_id = "
                                     "%1 and menudiv_id = 3 and menu_id = %2")
                          .arg(op)
                          .arg(item))
            .toInt();
    };
    // Source 2 turns item 11 off for the operators of this library, the administrator included.
    cpSwitchMarcMenuRights(2);  // the administrator (operator 1) is signed in
    EXPECT_EQ(right(1, 11), 0);
    EXPECT_EQ(right(clerk, 11), 0);
    EXPECT_EQ(right(otherClerk, 11),
              1);  // another library's operator is left alone
    // Source 0 is the reverse: item 11 comes on, while 6 and 10 go off.
    cpSwitchMarcMenuRights(0);
    EXPECT_EQ(right(1, 11), 1);
    EXPECT_EQ(right(clerk, 6), 0);
    EXPECT_EQ(right(clerk, 10), 0);
    EXPECT_EQ(right(otherClerk, 6), 1);
    precAuthoperate.id = clerk;
    // Sets item 11 to on for everyone again, so that the next switch is judged from a known state.
    exec(QStringLiteral("update m_opemenu set valid_flg = 1 where menu_id = 11 and menudiv_id = 3"));
    cpSwitchMarcMenuRights(1);
    EXPECT_EQ(right(1, 11),
              1);  // a clerk's switch keeps the administrator's import
    EXPECT_EQ(right(clerk, 11), 0);
}

// Starts from the clean MARC database of the base class, registers the screen and sets the library
// to source 2, so a screen opens on the local database unless a test says otherwise.
class MarcScreen : public MarcImport {
protected:
    void SetUp() override {
        MarcImport::SetUp();
        registerMarcImportScreens();
        exec(QStringLiteral("update m_library set marc_select = 2 where id = '001'"));
    }
    void TearDown() override {
        // Takes back the registration made in SetUp before the base class restores the operator.
        cpUnregisterScreen(307);
        MarcImport::TearDown();
    }
    // Creates the screen by its number as the program does. The cast relies on 307 being
    // registered for this class, and the caller owns the result.
    std::unique_ptr<TfMarcDataImport> open() {
        std::unique_ptr<TfMarcDataImport> f(static_cast<TfMarcDataImport*>(cfCreateScreen(307, nullptr, QString())));
        f->show();
        QApplication::setActiveWindow(f.get());
        // Lets the show take effect, so that visibility can be checked and clicks reach the
        // controls.
        QCoreApplication::processEvents();
        return f;
    }
};

// Choice 0 shows the account group, choice 2 the import panel, and choice 1 neither of them.
TEST_F(MarcScreen, SourceShowsItsControls) {
    MsgRecorder rec;
    auto f = open();
    EXPECT_EQ(f->pintMarcSelect, 2);
    EXPECT_TRUE(f->pnlImport->isVisible());
    EXPECT_FALSE(f->grpTooli->isVisible());
    QTest::mouseClick(f->marcChoice->button(0), Qt::LeftButton);
    EXPECT_TRUE(f->grpTooli->isVisible());
    EXPECT_FALSE(f->pnlImport->isVisible());
    QTest::mouseClick(f->marcChoice->button(1), Qt::LeftButton);
    EXPECT_FALSE(f->grpTooli->isVisible());
    EXPECT_FALSE(f->pnlImport->isVisible());
    EXPECT_EQ(f->editTooliPass->echoMode(), QLineEdit::Password);
}

TEST_F(MarcScreen, FileChecksAndImportFromTheScreen) {
    MsgRecorder rec;
    QTemporaryDir dir;
    // The content would pass; the extension in capitals is what gets it refused.
    const QString upper = writeFile(dir.filePath(QStringLiteral("MARC.TXT")), "TMP20261201.TXT\r\n");
    // The first line does not look like a MARC file name, which raises a question instead of a
    // refusal. The answer decides whether the check passes.
    const QString odd = writeFile(dir.filePath(QStringLiteral("odd.txt")), "something else\r\n001X1\r\n\r\n");
    // One byte over the cap, with a first line that passes.
    const QString big = writeFile(dir.filePath(QStringLiteral("big.txt")), "TMP20261201.TXT\r\n");
    QFile::resize(big, archive::archiveLimits().maxTextFileBytes + 1);
    struct Case {
        const char* name;
        QString path;
        QString text;  // the box's text holds this
        // What the recorder presses in the box. It decides the outcome in the two rows that ask a
        // question.
        int answer;
        bool passes;
    } cases[] = {
        {"full-width blanks only", QStringLiteral("　　"), QStringLiteral("ファイルが選択されていません"), mrOk, false},
        {"missing file", dir.filePath(QStringLiteral("none.txt")), QStringLiteral("存在しません"), mrOk, false},
        {"upper-case extension", upper, QStringLiteral("ファイル形式がテキストファイル(*.txt)ではありません。"), mrOk,
         false},
        {"not a MARC text, answered No", odd, QStringLiteral("異なる可能性があります"), mrNo, false},
        {"not a MARC text, answered Yes", odd, QStringLiteral("異なる可能性があります"), mrYes, true},
        {"larger than a text file may be", big, QStringLiteral("ファイルが大きすぎるため読み込めません（16MBまで）。"),
         mrOk, false},
        {"MARC text", dataFile("marc-three-records.txt"), QString(), mrOk, true},
    };
    auto f = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so that the count of boxes below belongs to this row.
        rec.calls.clear();
        rec.answer = [&c](const MsgBoxCall&) { return c.answer; };
        f->editFilePath->setText(c.path);
        EXPECT_EQ(f->fCheckData(), c.passes);
        if (c.text.isEmpty())
            EXPECT_TRUE(rec.calls.empty());
        else {
            ASSERT_EQ(rec.calls.size(), 1u);
            EXPECT_TRUE(rec.calls[0].text.contains(c.text)) << rec.calls[0].text.toStdString();
        }
    }
    rec.calls.clear();
    // Takes away the answer set in the loop, so the import's boxes are no longer answered from the
    // table.
    rec.answer = {};
    f->editFilePath->setText(dataFile("marc-three-records.txt"));
    QTest::mouseClick(f->btnImport, Qt::LeftButton);
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_TRUE(rec.calls.back().text.contains(QStringLiteral("新規追加件数：3件")))
        << rec.calls.back().text.toStdString();
    // One history row is enough to show that the checks above, even those that passed, imported
    // nothing by themselves.
    ASSERT_EQ(f->DBGrid1->rowCount(), 1);
    EXPECT_GT(f->DBGrid1->rowHeight(0), 0);
    EXPECT_EQ(f->DBGrid1->item(0, 6)->text(), QStringLiteral("成功"));
    EXPECT_EQ(f->lblLastDate->text(), QStringLiteral("最終取込ファイル日付：2026/12/01"));

    QTemporaryDir out;
    const QString tsv = out.filePath(QStringLiteral("log"));
    // Replaces the file dialog, which would otherwise wait for a user. The name has no extension;
    // the export adds .tsv.
    f->chooseSaveFile = [&] { return tsv; };
    QTest::mouseClick(f->btnLogExport, Qt::LeftButton);
    const QString text = cfFromSysCodePage(readFile(tsv + QStringLiteral(".tsv")));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("行番号\t取込開始日時\t")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("エラー時ログ\t")));
    // Splitting also counts what follows the last tab. A row ending in a tab, as the header does,
    // gives one piece more than it has columns.
    EXPECT_EQ(lines[1].split(QLatin1Char('\t')).size(), 10);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1\t")));
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I00019"));
}

TEST_F(MarcScreen, LeavingTheLocalDatabaseAsksAndCancelKeepsEverything) {
    MsgRecorder rec;
    // Puts three records into the local database, so there is something to lose when the source is
    // changed.
    cfImportMarcText(dataFile("marc-three-records.txt"), readData("marc-three-records.txt"));
    auto f = open();
    QTest::mouseClick(f->marcChoice->button(0), Qt::LeftButton);
    // Cancel must leave the screen open, the stored source at 2 and the three records in place.
    rec.answer = [](const MsgBoxCall&) { return mrCancel; };
    f->imgBackClick();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_TRUE(
        rec.calls[0].text.contains(QStringLiteral("ローカルのデータベースで参照していたMARCデータを削除します。")));
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(scalar(QStringLiteral("select marc_select from m_library where id = '001'")).toInt(), 2);
    EXPECT_EQ(marcValue(QStringLiteral("select count(*) from marc")).toInt(), 3);

    rec.calls.clear();
    // With OK the same step goes through: the source is saved, and the records and the import
    // history are emptied.
    rec.answer = [](const MsgBoxCall&) { return mrOk; };
    f->imgBackClick();
    // The box names the items the new source switches, not the operator.
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I91905"));
    for (const char* item : {"SVNOキーワード再引当", "蔵書書誌更新(一括)", "TRC MARC取込"})
        EXPECT_TRUE(rec.calls.back().text.contains(QStringLiteral("「%1」").arg(QString::fromUtf8(item)))) << item;
    EXPECT_EQ(scalar(QStringLiteral("select marc_select from m_library where id = '001'")).toInt(), 0);
    EXPECT_EQ(marcValue(QStringLiteral("select count(*) from marc")).toInt(), 0);
    EXPECT_EQ(marcValue(QStringLiteral("select count(*) from marc_import_log")).toInt(), 0);
}

// The installation's demo library agrees with the rule of the source it has: records from the
// local MARC database, the TRC MARC import off. Going to the web service says what it switches.
TEST_F(MarcScreen, TheDemoLibraryAgreesWithItsSourceAndAChangeNamesTheItem) {
    {
        // The installation data as loaded, before any test changed a right.
        db::Connection installed;
        // Uses a connection of its own to the template database, because the working one may
        // already have been changed by other tests. An environment variable can name another
        // template.
        installed.open(cfDbConnecString(
            QString(), qEnvironmentVariable("BOKLA_TEST_TEMPLATE", QStringLiteral("bokla_test_template"))));
        db::Query q(installed);
        // Joins the three rights into one string such as "6:1", the item and its flag, sorted by
        // item so that the comparison is stable.
        q.setSql(QStringLiteral(
            "select l.marc_select, string_agg(o.menu_id || ':' || o.valid_flg, ',' order by o.menu_id) as rights"
            " from m_library l, m_opemenu o where l.id = '001' and o.authoperate_id = 1 and o.menudiv_id = 3"
            " and o.menu_id in (6, 10, 11) group by l.marc_select"));
        q.open();
        ASSERT_FALSE(q.eof());
        EXPECT_EQ(q.i32(QStringLiteral("marc_select")), 2);
        // The state that belongs to source 2: items 6 and 10 on, item 11 off.
        EXPECT_EQ(q.str(QStringLiteral("rights")), QStringLiteral("6:1,10:1,11:0"));
    }
    MsgRecorder rec;
    auto f = open();
    QTest::mouseClick(f->marcChoice->button(1), Qt::LeftButton);
    f->imgBackClick();
    // Leaving for choice 1 shows a single box, which names the switched item.
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I91904"));
    EXPECT_TRUE(rec.calls[0].text.contains(QStringLiteral("「TRC MARC取込」")));
    EXPECT_FALSE(rec.calls[0].text.contains(QStringLiteral("操作者")));
}

TEST_F(MarcScreen, UnchangedSourceSavesWithoutTouchingRights) {
    MsgRecorder rec;
    // Item 11 is turned on although source 2 would have it off. If leaving the screen applied the
    // rule again, the count would drop.
    exec(QStringLiteral("update m_opemenu set valid_flg = 1 where menudiv_id = 3 and menu_id = 11"));
    const int before = scalar(QStringLiteral("select count(*) from m_opemenu where menudiv_id = "
                                             "3 and menu_id = 11 and valid_flg = 1"))
                           .toInt();
    auto f = open();
    f->imgBackClick();
    // With the source unchanged there is nothing to ask or announce, and the screen closes at
    // once.
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_opemenu where menudiv_id = "
                                    "3 and menu_id = 11 and valid_flg = 1"))
                  .toInt(),
              before);
}

TEST_F(MarcImport, DatabaseRefusalStopsTheRunKeepsEarlierRecordsAndLogsFailure) {
    // Makes the database itself refuse a record that the reader and the column check both accept.
    marcExec(QStringLiteral("alter table marc add constraint refuse_boom check (tg251a is distinct from 'BOOM')"));
    // Removes the constraint even when a check ends the test early; left in place, it would affect
    // later tests and block adding it again.
    struct Drop {
        ~Drop() { marcExec(QStringLiteral("alter table marc drop constraint if exists refuse_boom")); }
    } drop;
    // F1 is stored, F2 is refused by the constraint, and F3 shows whether the run really stopped
    // there.
    const QString text = QStringLiteral("TMP20261205.TXT\r\n001F1\r\n251  $aよい\r\n\r\n001F2\r\n251  $aBOOM\r\n\r\n"
                                        "001F3\r\n251  $aあと\r\n\r\n");
    const TMarcImportResult r = cfImportMarcText(QStringLiteral("/tmp/f.txt"), cfParseMarcText(text));
    EXPECT_TRUE(r.failed);
    // F1 was written before the error and stays; the failure does not undo it.
    EXPECT_EQ(r.inserted, 1);
    EXPECT_FALSE(r.errorText.isEmpty());
    // The text is meant for the librarian, so it must not be the raw message from the database.
    EXPECT_FALSE(cfIsDeveloperText(r.errorText)) << r.errorText.toStdString();
    EXPECT_EQ(marcValue(QStringLiteral("select string_agg(tg001, ',') from marc")).toString(), QStringLiteral("F1"));
    // Flag 1 for failure, one record added, and the error text kept with the row.
    EXPECT_EQ(marcValue(QStringLiteral(
                            "select import_result_flg || '/' || import_imp_count || '/' || (import_text is not null)"
                            " from marc_import_log"))
                  .toString(),
              QStringLiteral("1/1/true"));
    // A failed run leaves the newest file date alone, even though one record went in.
    EXPECT_TRUE(marcValue(QStringLiteral("select last_marcfile_name_date from marc_last_update")).isNull());
}

TEST_F(MarcScreen, CentreServerShowsTheImportOnlyOnTheDatabaseServer) {
    MsgRecorder rec;
    const bool savedNormal = pblnNormalVer;
    // Puts the version flag back and empties the settings file when the test ends, however it
    // ends. It is set up before either is changed.
    struct Restore {
        bool saved;
        ~Restore() {
            pblnNormalVer = saved;
            writeIni(QString());
        }
    } restore{savedNormal};
    pblnNormalVer = false;
    // The second address comes from a range reserved for documentation, so it cannot belong to the
    // computer running the test.
    struct Case {
        const char* name;
        QString server;
        bool shown;
    } cases[] = {{"this computer is the server", QStringLiteral("127.0.0.1"), true},
                 {"another computer is the server", QStringLiteral("192.0.2.10"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the screen is created, as each row opens a new screen that has to find
        // its own server setting.
        writeIni(QStringLiteral("[Login]\r\ndbServer=") + c.server + QStringLiteral("\r\n"));
        auto f = open();
        EXPECT_EQ(f->pnlImport->isVisible(), c.shown);
    }
}
