// Registration of an allocated copy without the screen: the record's child rows, and two
// workstations registering the same new titles at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <tuple>

#include "catalogue/DnBookAdd.h"
#include "catalogue/DnBook.h"
#include "catalogue/DnBookIsbn.h"
#include "catalogue/DnBookLinks.h"
#include "catalogue/LocalSettei.h"
#include "catalogue/WorkRecord.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "tests/catalogue/DnBookTest.h"
#include "tests/catalogue/CatalogueTest.h"
#include "tests/support/Workers.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A MARC record in the work record, as a mapper leaves it.
void mapped(const QString& jpno, const QString& title) {
    // The clear has to come before the values, or it would wipe them again. Callers add child rows
    // and copy values after this call for the same reason.
    pClearWorkRecord(false);
    cpSetWorkBook({{QStringLiteral("title1"), title},
                   {QStringLiteral("jpno"), jpno},
                   {QStringLiteral("marc_kind"), QStringLiteral("SVK")},
                   {QStringLiteral("price"), QStringLiteral("1000")}});
}

// Takes the two steps a registration needs: the check, whose result carries the number and its
// findings, and then the write that is handed this result. A failed check is reported with its
// message but does not stop the helper, since a gtest ASSERT can't be used in a function that
// returns a value.
TAccnAdd registerAs(const QString& accn, const QString& marcText, bool changedByHand = false) {
    const TAccnCheck check = cfCheckAccnAdd(accn, 8);
    EXPECT_TRUE(check.ok) << check.msgCode.toStdString() << check.msgText.toStdString();
    return cpAccnAdd(nullptr, check, changedByHand, marcText);
}

}  // namespace

// New and overwrite copy every child table of the work record; overwrite replaces the
// stored child rows and keeps the record's first registration time.
TEST(AccnAdd, ChildRowsWrittenAndReplaced) {
    // Locals are destroyed in reverse order, so rows, which the workstation was given, outlives
    // all the other fixtures. Keep it first.
    TestRows rows;
    Workstation ws(rows, QStringLiteral("WS-RULES"));
    AllocationLibrary library(kMarcService);
    RegisteredRows registered;
    LinkRecorder links;
    // The stored tables; their counterparts in the work record have the same names with "tmp_" in
    // front.
    const QStringList children = {QStringLiteral("book_writer"),    QStringLiteral("book_keyword"),
                                  QStringLiteral("book_item"),      QStringLiteral("book_contents"),
                                  QStringLiteral("book_studylist"), QStringLiteral("book_aboutwriter")};
    // Puts exactly one row with the given text into each child table. Two fills thus differ in
    // text but not in row count, which lets the checks tell replacing from adding.
    auto fill = [&](const QString& text) {
        mapped(QStringLiteral("KIDS0001"), QStringLiteral("子のある本"));
        cpAppendWorkRow(QStringLiteral("tmp_book_writer"),
                        {{QStringLiteral("seq"), 1}, {QStringLiteral("writer_name"), text}});
        cpAppendWorkRow(QStringLiteral("tmp_book_keyword"),
                        {{QStringLiteral("seq"), 1}, {QStringLiteral("keyword"), text}});
        cpAppendWorkRow(QStringLiteral("tmp_book_item"), {{QStringLiteral("seq"), 1}, {QStringLiteral("title"), text}});
        cpAppendWorkRow(QStringLiteral("tmp_book_contents"),
                        {{QStringLiteral("seq"), 1}, {QStringLiteral("contents"), text}});
        cpAppendWorkRow(QStringLiteral("tmp_book_studylist"),
                        {{QStringLiteral("seq"), 1}, {QStringLiteral("title"), text}});
        cpAppendWorkRow(QStringLiteral("tmp_book_aboutwriter"),
                        {{QStringLiteral("seq"), 1}, {QStringLiteral("aboutwriter"), text}});
    };
    fill(QStringLiteral("一回目"));
    const TAccnAdd first = registerAs(QStringLiteral("64000001"), QString());
    ASSERT_TRUE(first.stored);
    EXPECT_EQ(first.mode, TAccnAdd::New);
    for (const QString& t : children) {
        SCOPED_TRACE(t.toStdString());
        EXPECT_EQ(number(QStringLiteral("select count(*) from %1 where book_id = %2").arg(t).arg(first.bookId)), 1);
    }
    // Both registrations run within moments of each other, so a renewed time could pass for the
    // first one. A date far back makes any overwriting of instime visible.
    exec(QStringLiteral("update book set instime = timestamp '2020-01-01 10:00' where book_id = %1").arg(first.bookId));

    fill(QStringLiteral("二回目"));
    // Differs from the 1000 set by mapped(), so that the price read back shows which registration
    // wrote the record.
    cpSetWorkBook({{QStringLiteral("price"), QStringLiteral("1100")}});
    // The answer to the record question must be in place before the registration that asks it: not
    // cancelled, this record, overwrite.
    links.bookSelectAnswer.cancelled = false;
    links.bookSelectAnswer.bookId = first.bookId;
    links.bookSelectAnswer.overwrite = true;
    const TAccnAdd second = registerAs(QStringLiteral("64000002"), QString(), true);
    ASSERT_TRUE(second.stored);
    EXPECT_EQ(second.mode, TAccnAdd::Overwrite);
    EXPECT_EQ(second.bookId, first.bookId);
    for (const QString& t : children) {
        SCOPED_TRACE(t.toStdString());
        // Still one row after the second registration; two would mean that the new rows were added
        // to the old.
        EXPECT_EQ(number(QStringLiteral("select count(*) from %1 where book_id = %2").arg(t).arg(first.bookId)), 1);
    }
    EXPECT_EQ(
        scalar(QStringLiteral("select writer_name from book_writer where book_id = %1").arg(first.bookId)).toString(),
        QStringLiteral("二回目"));
    const QString b = QStringLiteral(" from book where book_id = %1").arg(first.bookId);
    EXPECT_EQ(scalar(QStringLiteral("select price") + b).toString(), QStringLiteral("1100"));
    // The stored time prints with seconds, hence 10:00:00 for the 10:00 set above. Comparing just
    // the start leaves room for whatever the column type prints after it.
    EXPECT_TRUE(scalar(QStringLiteral("select instime::text") + b)
                    .toString()
                    .startsWith(QStringLiteral("2020-01-01 10:00:00")));
    EXPECT_EQ(number(QStringLiteral("select edit_kind") + b), 1);
    // Overwriting concerns the record alone: the copy registered first stays on it beside the
    // second.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where book_id = %1").arg(first.bookId)), 2);
}

// A MARC number held only by records whose copies are all borrowed from another library:
// a new record, no question.
TEST(AccnAdd, RecordsOfBorrowedCopiesOnlyAreNoMatch) {
    TestRows rows;
    Workstation ws(rows, QStringLiteral("WS-RULES"));
    AllocationLibrary library(kMarcService);
    RegisteredRows registered;
    LinkRecorder links;
    // Title, price and MARC number are the same as those mapped() sets below, so the borrowed copy
    // is what keeps this record from being taken as a match.
    const int borrowed = rows.addRecord(
        {.title = QStringLiteral("借りた本"), .price = QStringLiteral("1000"), .jpno = QStringLiteral("ILL00001")});
    rows.addCopy({.bookId = borrowed, .illFlg = 2});
    mapped(QStringLiteral("ILL00001"), QStringLiteral("借りた本"));
    const TAccnAdd added = registerAs(QStringLiteral("64000011"), QString());
    ASSERT_TRUE(added.stored);
    EXPECT_EQ(added.mode, TAccnAdd::New);
    EXPECT_NE(added.bookId, borrowed);
    EXPECT_TRUE(links.bookSelects.empty());
    // The borrowed record stays as it is and the new one stands beside it under the same MARC
    // number.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book where jpno = 'ILL00001'")), 2);
}

// A copy filed under an equal record, written with the search for it, is the same row as a
// copy written on its own (a new record; an equal one with a MARC text stored first) but for
// its number: the work copy's values, its class mark normalised, the call-number and label
// texts made from the normalised mark.
TEST(AccnAdd, CopiesUnderAnEqualRecordAsWrittenAlone) {
    TestRows rows;
    Workstation ws(rows, QStringLiteral("WS-RULES"));
    AllocationLibrary library(kMarcService);
    RegisteredRows registered;
    LinkRecorder links;
    struct Case {
        const char* name;
        const char* accn;
        const char* marc;
        TAccnAdd::Mode mode;
    };
    // The order matters: the first case creates the record that the other two must find.
    const Case cases[] = {{"new record", "64000021", "", TAccnAdd::New},
                          {"equal record", "64000022", "", TAccnAdd::Reuse},
                          {"equal record, MARC text", "64000023", "<m23_code>EQL00001", TAccnAdd::Reuse}};
    int book = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapped(QStringLiteral("EQL00001"), QStringLiteral("同じ本"));
        // The class mark is entered in full-width digits on purpose; the checks below expect "913"
        // in half-width, both in the column and at the start of the texts made from it.
        cpSetWorkLocal({{QStringLiteral("class_mark"), QStringLiteral("９１３")},
                        {QStringLiteral("auth_mark"), QStringLiteral("ア")},
                        {QStringLiteral("vol_mark"), QStringLiteral("２")},
                        {QStringLiteral("price"), 1500}});
        const TAccnAdd added = registerAs(QString::fromLatin1(c.accn), QString::fromLatin1(c.marc));
        ASSERT_TRUE(added.stored);
        EXPECT_EQ(added.mode, c.mode);
        // Remembers the first case's record; the later ones must come back with the same id.
        if (book == 0) book = added.bookId;
        EXPECT_EQ(added.bookId, book);
    }
    // Filing under an equal record happens without asking the user to choose one.
    EXPECT_TRUE(links.bookSelects.empty());
    const QString l = QStringLiteral(" from book_local where book_id = %1").arg(book);
    EXPECT_EQ(number(QStringLiteral("select count(*)") + l), 3);
    // Turning the whole row into jsonb and taking out the number and the two times compares every
    // other column at once, including columns added to the table later. One distinct value means
    // that the three copies are equal.
    EXPECT_EQ(
        number(QStringLiteral("select count(distinct to_jsonb(book_local) - 'accn' - 'instime' - 'updtime')") + l), 1);
    // The rows were just shown to be equal, so min() is merely a way to get the one shared value.
    EXPECT_EQ(text(QStringLiteral("select min(class_mark)") + l), QStringLiteral("913"));
    EXPECT_EQ(number(QStringLiteral("select price") + l + QStringLiteral(" and accn = '64000022'")), 1500);
    const QString ask = text(QStringLiteral("select min(askmarc_str)") + l);
    const QString label = text(QStringLiteral("select min(label_str)") + l);
    EXPECT_TRUE(ask.startsWith(QStringLiteral("913"))) << ask.toStdString();
    EXPECT_TRUE(label.startsWith(QStringLiteral("913"))) << label.toStdString();
}

// The call-number patterns and the input-inheritance flags are read with each registration:
// a change made on another workstation between two registrations is followed by the next
// copy's texts and by the reset after it; missing flags are written as the defaults.
TEST(AccnAdd, PatternsAndFlagsChangedElsewhereFollowed) {
    TestRows rows;
    Workstation ws(rows, QStringLiteral("WS-RULES"));
    AllocationLibrary library(kMarcService);
    RegisteredRows registered;
    LinkRecorder links;
    // Puts the original reader of the flags back in place of the recorder's, as this test changes
    // the flags in the database and needs them read from there.
    dnBookLinks().localSetteiFlags = links.original.localSetteiFlags;  // the stored settings
    // Resets each pattern column that the cases below change. A case that touches another column
    // needs that column added here.
    rows.onCleanup([] {
        exec(QStringLiteral(
            "update m_askmarc set defautflag = 1, stop2 = 0, factor3 = 0 where lib_id = '001' and id = 1"));
        exec(QStringLiteral(
            "update m_bk_label set step = 3, stop1 = 0, factorright1 = 0 where lib_id = '001' and id = 1"));
    });
    // The changes go through a connection of their own, so the program's main connection has no
    // part in them, just as with a second workstation.
    db::Connection other;
    other.open(cfDbConnecString(QString(), dbName()));
    struct Case {
        const char* name;
        const char* change;  // run on the other workstation before the registration
        const char* flags;   // m_library_yobi.varchar_1 then (nullptr: missing)
        const char* ask;
        const char* label;
        // Whether the value is still in the work record after the reset. In the flags, the first
        // character decides for the holder and the second for the receipt date: "1011110" drops
        // the date, "0111110" the holder.
        bool keepsRece, keepsPossess;
    };
    // Changes are not undone between cases, so each builds on those before it. The third still
    // expects "913 ア-2" from the second's pattern, and the fourth still expects the one-line label
    // "913/ア" from the third. Reordering the cases would change the expected texts.
    const Case cases[] = {
        {"as installed", "", "1111110", "913 ア", "913\\nア\\n2", true, true},
        {"volume in the call number, receipt date not carried",
         "update m_askmarc set stop2 = 3, factor3 = 5 where lib_id = '001' and id = 1", "1011110", "913 ア-2",
         "913\\nア\\n2", false, true},
        {"one-line label, holder not carried",
         "update m_bk_label set step = 1, stop1 = 2, factorright1 = 3 where lib_id = '001' and id = 1", "0111110",
         "913 ア-2", "913/ア", true, false},
        {"no default call-number pattern, flags missing",
         "update m_askmarc set defautflag = 0 where lib_id = '001' and id = 1", nullptr, "", "913/ア", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::Query change(other);
        // An empty string means that this case changes no pattern.
        if (*c.change) change.execSql(QString::fromUtf8(c.change));
        change.setSql(QStringLiteral("update m_library_yobi set varchar_1 = :f where id = '001'"));
        // A typed but null QVariant binds an SQL NULL, which is how the case with missing flags is
        // set up.
        change.bind(QStringLiteral("f"),
                    c.flags ? QVariant(QString::fromLatin1(c.flags)) : QVariant(QMetaType::fromType<QString>()));
        change.exec();
        mapped(QStringLiteral("PAT00001"), QStringLiteral("型の本"));
        // All cases use the same values, so a difference in the texts can come from the patterns
        // alone.
        cpSetWorkLocal({{QStringLiteral("class_mark"), QStringLiteral("913")},
                        {QStringLiteral("auth_mark"), QStringLiteral("ア")},
                        {QStringLiteral("vol_mark"), QStringLiteral("2")},
                        {QStringLiteral("input_date"), QDate(2026, 4, 1)},
                        {QStringLiteral("rece_date"), QDate(2026, 4, 1)},
                        {QStringLiteral("hon_possess_id"), QStringLiteral("01")}});
        // Numbers run from 64000031 to 64000034. The increment comes before the check of the mode,
        // where n == 1 marks the case that creates the record; the later ones find it and reuse
        // it.
        const QString accn = QStringLiteral("6400003%1").arg(++n);
        const TAccnAdd added = registerAs(accn, QString());
        ASSERT_TRUE(added.stored);
        EXPECT_EQ(added.mode, n == 1 ? TAccnAdd::New : TAccnAdd::Reuse);
        // The reset gets the flags that the registration itself returned, so the copy and the
        // reset after it go by the same reading.
        cfResetThenRecentCopies(QString(), added.setteiFlags);
        const QString copy = QStringLiteral(" from book_local where lib_id = '001' and accn = '%1'").arg(accn);
        // Without a default pattern the text may be empty or NULL; coalesce lets both count as
        // empty.
        EXPECT_EQ(text(QStringLiteral("select coalesce(askmarc_str, '')") + copy), QString::fromUtf8(c.ask));
        // The label's line break is stored as the two characters backslash and n, which is why the
        // expected texts above escape the backslash.
        EXPECT_EQ(text(QStringLiteral("select label_str") + copy), QString::fromUtf8(c.label));
        // Flags that were there must come back unchanged; NULL must have been replaced in the
        // table by the default.
        EXPECT_EQ(text(QStringLiteral("select varchar_1 from m_library_yobi where id = '001'")),
                  c.flags ? QString::fromLatin1(c.flags) : kLocalSetteiDefault);
        EXPECT_EQ(!cfWorkLocalValue(QStringLiteral("rece_date")).isNull(), c.keepsRece);
        EXPECT_EQ(!cfWorkLocalValue(QStringLiteral("hon_possess_id")).isNull(), c.keepsPossess);
        // The input date is carried over in each case, whichever of the two flags is off.
        EXPECT_FALSE(cfWorkLocalValue(QStringLiteral("input_date")).isNull());
    }
}

// The checks made in the registration's transaction answer as the checks made alone, and a
// refusal or a number already registered writes nothing (the caller says why or asks first).
TEST(AccnAdd, ChecksInTheRegistrationAnswerAsAlone) {
    TestRows rows;
    Workstation ws(rows, QStringLiteral("WS-RULES"));
    AllocationLibrary library(kMarcService);
    RegisteredRows registered;
    LinkRecorder links;
    // Both copies are added before the cases are built, because the table uses their accession
    // numbers.
    const QString held = rows.addCopy({});
    const QString borrowed = rows.addCopy({.illFlg = 2});
    struct Case {
        const char* name;
        QString accn;
        QVariantMap work;  // tmp_book_local values over the mapped record
        bool noTitle;
        // Asks also counts as a passed check: ok is true there, with reallocate set, and the
        // caller has to put the question before anything is written.
        enum { Refused, Asks, Stored } answer;
    };
    // A month ahead stays later than today even if the run passes midnight.
    const QDate later = QDate::currentDate().addDays(30);
    const Case cases[] = {
        {"empty number", QStringLiteral(" "), {}, false, Case::Refused},
        {"too short", QStringLiteral("123"), {}, false, Case::Refused},
        {"receipt date later than today",
         QStringLiteral("64000041"),
         {{QStringLiteral("rece_date"), later}},
         false,
         Case::Refused},
        {"input date later than today",
         QStringLiteral("64000042"),
         {{QStringLiteral("input_date"), later}},
         false,
         Case::Refused},
        {"no title", QStringLiteral("64000043"), {}, true, Case::Refused},
        {"copy borrowed from another library", borrowed, {}, false, Case::Refused},
        {"number registered already", held, {}, false, Case::Asks},
        {"new number", QStringLiteral("64000044"), {}, false, Case::Stored},
    };
    // Bundles the fields of a check so that two results can be compared in one go. A field added
    // to TAccnCheck is compared only once it is listed here.
    auto answer = [](const TAccnCheck& k) {
        return std::make_tuple(k.ok, k.msgCode, k.msgText, k.focus, k.clearAccn, k.accn, k.reallocate, k.oldBookId,
                               k.oldShared, k.setteiFlags);
    };
    auto copies = [](const QString& accn) {
        return number(QStringLiteral("select count(*) from book_local where lib_id = '001' and accn = '%1'").arg(accn));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapped(QStringLiteral("CHK00001"), c.noTitle ? QString() : QStringLiteral("確かめる本"));
        // The common dates go in first, so that the values of a case can replace them.
        cpSetWorkLocal(
            {{QStringLiteral("input_date"), QDate(2026, 4, 1)}, {QStringLiteral("rece_date"), QDate(2026, 4, 1)}});
        if (!c.work.isEmpty()) cpSetWorkLocal(c.work);
        // The separate check must run before the registration: once the new number is stored, the
        // same check would find it registered already.
        const TAccnCheck alone = cfCheckAccnAdd(c.accn, 8);
        EXPECT_EQ(alone.ok, c.answer != Case::Refused);
        EXPECT_EQ(alone.reallocate, c.answer == Case::Asks);
        // Counts under the number as the check returned it, which need not be the text typed in.
        const int before = copies(alone.accn);
        TAccnCheck with;
        // Checks and writes in one call; the result of the check comes back through the last
        // argument, even if nothing is stored.
        const TAccnAdd added = cpCheckThenAccnAdd(nullptr, c.accn, 8, false, QString(), with);
        EXPECT_TRUE(answer(with) == answer(alone)) << with.msgCode.toStdString() << with.msgText.toStdString();
        const bool stored = c.answer == Case::Stored;
        EXPECT_EQ(added.stored, stored);
        // The number registered already keeps its existing copy and gains none; the new number
        // gains exactly one.
        EXPECT_EQ(copies(alone.accn), before + (stored ? 1 : 0));
        if (!stored)  // the work record as it was
            EXPECT_EQ(cfWorkBookValue(QStringLiteral("jpno")).toString(), QStringLiteral("CHK00001"));
    }
}

// Run by the test below in two child processes: the same titles, each with accession
// numbers of its own, registered from a shared start once both are ready.
TEST(DnBookWorker, DISABLED_RegisterTitles) {
    // Without the variables set by the parent test there is nothing to work on, so a run of all
    // disabled tests skips this one.
    const QString dbName = qEnvironmentVariable("BOKLA_DNBOOK_DB");
    if (dbName.isEmpty()) GTEST_SKIP();
    db::Connection conn;
    conn.open(cfDbConnecString(QString(), dbName));
    db::Connection* old = pconMain;
    pconMain = &conn;
    // The caches are closed after the switch so that nothing read through the former connection is
    // used with the new one.
    cpCloseAllCaches();
    // Puts the former connection back on every way out. It is declared after conn and therefore
    // destroyed before it, so the caches are closed while conn still exists.
    struct Restore {
        db::Connection* c;
        ~Restore() {
            cpCloseAllCaches();
            pconMain = c;
        }
    } restore{old};
    const QString key = qEnvironmentVariable("BOKLA_DNBOOK_KEY");
    // Gives each process a work record of its own under the key from its environment; with a
    // shared key the two would overwrite each other's.
    setWorkClientKeyHook([key] { return key; });
    MsgRecorder boxes;
    const QString prefix = qEnvironmentVariable("BOKLA_DNBOOK_ACCN");
    const int titles = qEnvironmentVariable("BOKLA_DNBOOK_TITLES").toInt();
    pClearWorkRecord(true);
    // All the setup stands before this wait, so that both processes enter the loop together and
    // really meet on the same titles.
    workerWaitForGo();
    int stored = 0, errors = 0;
    for (int i = 1; i <= titles; ++i) {
        // Padded to four digits: the first title is CONC0001 in both processes, which is what
        // makes them compete for it.
        const QString jpno = QStringLiteral("CONC%1").arg(i, 4, 10, QLatin1Char('0'));
        try {
            mapped(jpno, QStringLiteral("同時の本 %1").arg(i));
            // The two-digit prefix and six padded digits make eight characters, such as 65000001.
            const TAccnCheck check = cfCheckAccnAdd(prefix + QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')), 8);
            // The MARC text contains the number of its own title, so the parent can tell whether a
            // text landed on the wrong record.
            if (check.ok && cpAccnAdd(nullptr, check, false, QStringLiteral("<m23_code>") + jpno).stored)
                ++stored;
            else
                ++errors;
        } catch (const std::exception& e) {
            // A failed title is counted and the loop goes on, so the parent gets a full tally
            // along with the reasons on stderr.
            ++errors;
            std::fprintf(stderr, "registration failed: %s\n", e.what());
        }
    }
    setWorkClientKeyHook(nullptr);
    // The parent finds this line by "STORED " and takes the counts by their position between
    // blanks; change the wording on both sides together.
    std::printf("STORED %d ERRORS %d BOXES %d\n", stored, errors, int(boxes.calls.size()));
}

// Two workstations registering the same new titles at once: one record per title, both
// copies on it, each with its MARC text; no copy without its record.
TEST(AccnAdd, TwoWorkstationsRegisterTheSameNewTitlesAtOnce) {
    TestRows rows;
    AllocationLibrary library(kMarcService);
    RegisteredRows registered;
    // The children's work records are stored under keys that this process does not use itself, so
    // their removal is asked for by name.
    rows.removeWorkRecordAtEnd(QStringLiteral("WS-CONC-A"));
    rows.removeWorkRecordAtEnd(QStringLiteral("WS-CONC-B"));
    const int titles = 15;
    QProcess workers[2];
    const char* keys[] = {"WS-CONC-A", "WS-CONC-B"};
    // Different prefixes keep the accession numbers apart, so the processes compete for the
    // records but never for a copy's number.
    const char* prefixes[] = {"65", "66"};
    for (int w = 0; w < 2; ++w) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BOKLA_DNBOOK_DB"), dbName());
        env.insert(QStringLiteral("BOKLA_DNBOOK_KEY"), QLatin1String(keys[w]));
        env.insert(QStringLiteral("BOKLA_DNBOOK_ACCN"), QLatin1String(prefixes[w]));
        env.insert(QStringLiteral("BOKLA_DNBOOK_TITLES"), QString::number(titles));
        workers[w].setProcessEnvironment(env);
        // Each child is this same test program, limited to the worker. The second option is needed
        // because gtest would otherwise pass over a test named DISABLED_.
        workers[w].start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--gtest_filter=DnBookWorker.DISABLED_RegisterTitles"),
                          QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    // Holds the output already read while waiting for the children to be ready; it has to be put
    // in front of the rest later.
    QByteArray early[2];
    ASSERT_TRUE(workersGoTogether(workers, early, 2)) << early[0].constData() << early[1].constData();
    int stored = 0;
    for (int w = 0; w < 2; ++w) {
        QProcess& p = workers[w];
        ASSERT_TRUE(p.waitForFinished(180000));
        const QString out = QString::fromUtf8(early[w] + p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // gtest prints lines of its own first, so the tally is searched for. If it is absent, the
        // child ended early and its whole output is shown.
        const qsizetype at = out.indexOf(QStringLiteral("STORED "));
        ASSERT_GE(at, 0) << out.toStdString() << err.toStdString();
        // "STORED 15 ERRORS 0" splits so that word 1 is the stored count and word 3 the errors.
        const QStringList words = out.mid(at).split(QLatin1Char(' '));
        stored += words.value(1).toInt();
        EXPECT_EQ(words.value(3).toInt(), 0) << err.toStdString();
        EXPECT_EQ(words.value(5).trimmed().toInt(), 0);
    }
    // Each process must store all of its titles, 30 copies in all; losing the race for a record is
    // no reason to fail.
    EXPECT_EQ(stored, 2 * titles);
    // Fifteen records for thirty registrations: the second process to reach a title must join the
    // record of the first.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book where jpno like 'CONC%'")), titles);
    // Together with the total above this gives one record per title; the total alone would not
    // notice one title stored twice and another missing.
    EXPECT_EQ(number(QStringLiteral("select count(distinct jpno) from book where jpno like 'CONC%'")), titles);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local l join book b on b.book_id = l.book_id"
                                    " where b.jpno like 'CONC%'")),
              2 * titles);
    // The join above can't see copies without a record, so these are looked for by their number
    // prefixes.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where (accn like '65%' or accn like '66%')"
                                    " and not exists (select 1 from book b where b.book_id = book_local.book_id)")),
              0);
    // One text per record and not per copy, hence 15 and not 30, and each must name its own
    // record's number.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_marc m join book b on b.book_id = m.book_id"
                                    " where b.jpno like 'CONC%' and m.marc = '<m23_code>' || b.jpno")),
              titles);
}
