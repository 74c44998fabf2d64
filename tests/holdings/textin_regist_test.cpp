// Registration of import rows: the record and copy values, one row on its own and all rows in
// one run, the record actions, and a run cancelled or stopped by a row.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <future>
#include <thread>

#include "catalogue/SaiHikiateMsg.h"
#include "catalogue/WorkRecord.h"
#include "foundation/Func2.h"
#include "holdings/BookTextInCheck.h"
#include "holdings/BookTextInRegist.h"
#include "tests/holdings/TextInTest.h"
#include "tests/support/TestRows.h"
#include "tests/support/Workers.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The sample line of a supplier with its MARC number taken off (a library's own record).
TTextInRow sampleRow(const QString& accn) {
    // Built anew from the file on each call, so a test can change its row freely.
    TTextInRow r = cfParseTextIn(textInLines(QStringLiteral("tab-line-cp932.txt")), {}).rows.first();
    r.text[QStringLiteral("accn")] = accn;
    r.text[QStringLiteral("marc_no")] = QString();
    // The kind was derived from the number on the line and has to be derived again; otherwise the
    // row would remain マーク without a MARC number. An empty number gives 独自.
    r.text[QStringLiteral("book_kind")] = cfTextInBookKind(QString());
    return r;
}

// Common ground for the registration tests. Each test takes its own accession prefix, and removal
// afterwards goes by that prefix, so two tests must not share one. The register works on the
// checker by reference, so chk is declared before reg and outlives it.
struct Fixture {
    TestRows rows;
    TTextInChecker chk;
    TTextInRegister reg{chk};
    EmptyTextIn empty;
    QString prefix;
    explicit Fixture(const QString& accnPrefix) : prefix(accnPrefix) {
        // The writers of the sample line carry these two roles; with them in the master list the
        // registered writers can get role ids.
        rows.addWriterDiv(QStringLiteral("作"));
        rows.addWriterDiv(QStringLiteral("訳"));
        // The prefix is captured by value because the clean-up runs long after the constructor's
        // argument is gone.
        rows.onCleanup([accnPrefix] { removeRegistered(accnPrefix); });
        // Library data and master lists are read before any row is checked, and the run is started
        // here so that a test may register a single row straight away.
        chk.pReadLibrary();
        chk.pRequeryMasters();
        reg.pStartRun();
    }
    // Takes the row by value: number, flags and counts are set on the copy, and a caller who needs
    // them must load the row again.
    void store(TTextInRow r, int rowNo) {
        r.rowNo = rowNo;
        // The check comes before storing because the stored error and warning counts decide later
        // which rows a run takes.
        chk.pCheckAll(r);
        cpStoreTextInRow(r, true);
    }
    // Many rows numbered from 1, checked with what they meet read at once.
    void storeAll(QList<TTextInRow> all) {
        // Rows are numbered by position before anything looks at them, since the number identifies
        // a row in the work table.
        for (int i = 0; i < all.size(); ++i) all[i].rowNo = i + 1;
        chk.pPrefetch(all);
        for (TTextInRow& r : all) {
            chk.pCheckAll(r);
            cpStoreTextInRow(r, true);
        }
        // An empty list ends the shared read, so that later checks are not answered from what this
        // set of rows had met.
        chk.pPrefetch({});
    }
};

// Every column of the stored row but the named ones, as one text.
QString stored(const QString& table, const QString& where, const QString& without) {
    // Takes the named columns out of the row's JSON and compares the rest, so a column added to
    // the table later is covered without a change here. The names come in SQL quotes, separated by
    // commas. When no row is found the text is empty.
    return scalar(QStringLiteral("select (to_jsonb(t) - array[%1]::text[])::text from %2 t where %3")
                      .arg(without, table, where))
        .toString();
}

// Gives 0 when no copy has the number, which the tests use as "not registered".
int bookOf(const QString& accn) {
    return scalar(QStringLiteral("select book_id from book_local where lib_id = '001' and accn = '%1'").arg(accn))
        .toInt();
}

}  // namespace

// The same sample goes in once by the single-row call and once through the work table and the run.
// Both ways must fill record, copy and writers alike.
TEST(TextInRegist, SingleAndBulkGiveIdenticalRows) {
    Fixture f(QStringLiteral("62"));
    ASSERT_TRUE(f.reg.fRegisterWorkRows(nullptr, sampleRow(QStringLiteral("62000001")), false));
    f.store(sampleRow(QStringLiteral("62000002")), 1);
    const TTextInRunResult res = cpRegisterAllRows(f.chk, f.reg, false);
    EXPECT_EQ(res.registered, 1);
    const int a = bookOf(QStringLiteral("62000001")), b = bookOf(QStringLiteral("62000002"));
    // Two rows that do not exist would also compare as equal, so both records must be there, and
    // be different ones, before the comparison means anything.
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_NE(a, b);
    // Record id, MARC number and times differ between any two registrations; accession numbers
    // differ by the choice of the test.
    const QString bookSkip = QStringLiteral("'book_id','jpno','instime','updtime'");
    EXPECT_EQ(stored(QStringLiteral("book"), QStringLiteral("book_id = %1").arg(a), bookSkip),
              stored(QStringLiteral("book"), QStringLiteral("book_id = %1").arg(b), bookSkip));
    const QString localSkip = QStringLiteral("'book_id','accn','instime','updtime'");
    EXPECT_EQ(stored(QStringLiteral("book_local"), QStringLiteral("accn = '62000001'"), localSkip),
              stored(QStringLiteral("book_local"), QStringLiteral("accn = '62000002'"), localSkip));
    // The second writer is compared because the sample line has two, and the later one shows that
    // the list was split and numbered the same way.
    const QString writerSkip = QStringLiteral("'book_id','instime','updtime'");
    EXPECT_EQ(stored(QStringLiteral("book_writer"), QStringLiteral("book_id = %1 and seq = 2").arg(a), writerSkip),
              stored(QStringLiteral("book_writer"), QStringLiteral("book_id = %1 and seq = 2").arg(b), writerSkip));

    // The values themselves.
    struct Case {
        const char* name;
        QString sql;
        QString expected;
    };
    const QString book = QStringLiteral(" from book where book_id = %1").arg(a);
    const QString copy = QStringLiteral(" from book_local where accn = '62000001'");
    // Followed from the sample line: the series "世界の絵本//第2集//3" is split at the double slashes
    // into three columns and its digits are widened, volume 3 is padded to 000003 for sorting, and
    // "￥1,200" keeps its digits as 1200. Looking at the first record is enough, as the second was
    // found equal.
    const Case cases[] = {
        {"title full width", QStringLiteral("select title1") + book, QStringLiteral("はらぺこあおむし")},
        {"series split in three", QStringLiteral("select serise || '|' || serise2 || '|' || servol2") + book,
         QStringLiteral("世界の絵本|第２集|３")},
        {"volume number sorted", QStringLiteral("select vol_sort || '|' || volno") + book, QStringLiteral("000003|3")},
        {"ISBN forms", QStringLiteral("select isbn13 || '|' || isbn") + book,
         QStringLiteral("9784033280103|4033280103")},
        {"writers with roles", QStringLiteral("select writerlist") + book,
         QStringLiteral("エリック・カール【作】,もり　ひさし【訳】")},
        {"role id",
         QStringLiteral("select count(*) from book_writer where book_id = %1 and writerdiv_name = '訳'").arg(a),
         QStringLiteral("1")},
        {"the copy's price: its digits", QStringLiteral("select price") + copy, QStringLiteral("1200")},
        {"not for loan", QStringLiteral("select ren_id") + copy, QStringLiteral("1")},
        {"acceptance date", QStringLiteral("select to_char(rece_date, 'YYYY/MM/DD')") + copy,
         QStringLiteral("2024/04/01")},
        {"place and shelf ids", QStringLiteral("select hon_possess_id || '/' || hon_putplace_id") + copy,
         QStringLiteral("01/01")},
        {"supplier and source", QStringLiteral("select recept_id || '/' || estimate_id") + copy,
         QStringLiteral("001/001")},
        {"sync flag", QStringLiteral("select sync_flg") + copy, QStringLiteral("1")},
        {"no remark without the option", QStringLiteral("select coalesce(note, '-')") + copy, QStringLiteral("-")},
        {"title search key", QStringLiteral("select position('`はらぺこあおむし`' in sk_title) > 0") + book,
         QStringLiteral("true")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scalar(c.sql).toString(), c.expected);
    }
    // Local MARC numbers of one library count on from one registration to the next.
    const QString ja = scalar(QStringLiteral("select jpno from book where book_id = %1").arg(a)).toString();
    const QString jb = scalar(QStringLiteral("select jpno from book where book_id = %1").arg(b)).toString();
    EXPECT_TRUE(ja.startsWith(QLatin1String("ZZ")));
    // ZZ and 18 digits. Such a number does not fit into an int, hence the 64-bit conversion below
    // once the two letters are cut off.
    EXPECT_EQ(ja.size(), 20);
    // The single registration and the run draw from the same counter, so the second record has
    // exactly the next number.
    EXPECT_EQ(jb.mid(2).toLongLong(), ja.mid(2).toLongLong() + 1);
}

TEST(TextInRegist, ConsecutiveSerialsAndErrorRowsSkipped) {
    Fixture f(QStringLiteral("63"));
    f.store(sampleRow(QStringLiteral("63000001")), 1);
    TTextInRow bad = sampleRow(QStringLiteral("63000002"));
    // Month 13 and day 40 do not exist, so the check counts an error and the run must pass the row
    // by.
    bad.text[QStringLiteral("rece_date")] = QStringLiteral("2024/13/40");
    f.store(bad, 2);
    f.store(sampleRow(QStringLiteral("63000003")), 3);
    TTextInRow note = sampleRow(QStringLiteral("63000004"));
    f.store(note, 4);
    // The third argument asks for remarks to be registered; the test above passes false and finds
    // none.
    const TTextInRunResult res = cpRegisterAllRows(f.chk, f.reg, true);
    EXPECT_EQ(res.registered, 3);
    EXPECT_FALSE(res.rowFailed);
    const QList<TTextInRow> left = cfLoadTextInRows();
    ASSERT_EQ(left.size(), 1);
    // Registered rows leave the work table, and the faulty one stays under its old number 2 to be
    // corrected.
    EXPECT_EQ(left[0].rowNo, 2);
    EXPECT_EQ(bookOf(QStringLiteral("63000002")), 0);
    const qlonglong s1 = scalar(QStringLiteral("select substr(jpno, 3)::bigint from book where book_id = %1")
                                    .arg(bookOf(QStringLiteral("63000001"))))
                             .toLongLong();
    const qlonglong s3 = scalar(QStringLiteral("select substr(jpno, 3)::bigint from book where book_id = %1")
                                    .arg(bookOf(QStringLiteral("63000003"))))
                             .toLongLong();
    // Row 2 lies between the two but uses up no serial, so rows 1 and 3 get neighbouring numbers.
    EXPECT_EQ(s3, s1 + 1);
    // The backslash and n of the file have become a real line break, and the digits are full
    // width.
    EXPECT_EQ(scalar(QStringLiteral("select note from book_local where accn = '63000004'")).toString(),
              QStringLiteral("寄贈\n２０２４"));
}

// New suppliers are created during the run, so a cancelled run has to take them back in the
// database and in the checker's cached list as well.
TEST(TextInRegist, CancelledRunLeavesNoMasterBehind) {
    Fixture f(QStringLiteral("65"));
    // Suppliers do not carry the accession prefix, so they are removed by name.
    f.rows.onCleanup(
        [] { exec(QStringLiteral("delete from m_recept where lib_id = '001' and kind_name like '新規書店%'")); });
    // With the extended tab on and the supplier error off, an unknown supplier passes the check
    // and is added to the masters at registration.
    f.chk.opt.extended = true;
    f.chk.opt.receptErr = false;
    for (int i = 1; i <= 3; ++i) {
        TTextInRow r = sampleRow(QStringLiteral("6500000%1").arg(i));
        r.text[QStringLiteral("recept")] = QStringLiteral("新規書店%1").arg(i);
        f.store(r, i);
    }
    // The callback refuses from the second row on. Whether it is asked at 2 or at the end with 3,
    // the run is cancelled before anything is committed.
    const TTextInRunResult cancelled = cpRegisterAllRows(f.chk, f.reg, false, [](int n, int) { return n < 2; });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_recept where kind_name like '新規書店%'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local where accn like '65%'")).toInt(), 0);
    const QList<TTextInRow> rows = cfLoadTextInRows();
    ASSERT_EQ(rows.size(), 3);
    // Cancelling leaves the rows free of errors, so the same rows can be run again below.
    for (const TTextInRow& r : rows) EXPECT_EQ(r.error_count, 0);
    QString id;
    // A remembered id would now point to a supplier that was rolled back, and the next run would
    // write it into copies. The empty id shows that the list was read again.
    EXPECT_EQ(f.chk.fCheckRecept(QStringLiteral("新規書店1"), id), 0) << "option off: accepted";
    EXPECT_TRUE(id.isEmpty()) << "the cached list forgot the rolled-back master";

    const TTextInRunResult done = cpRegisterAllRows(f.chk, f.reg, false);
    EXPECT_EQ(done.registered, 3);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_recept where kind_name like '新規書店%'")).toInt(), 3);
    // Goes from the copy through its supplier id to the name, so it proves that row 2 got the id
    // of its own new supplier.
    EXPECT_EQ(scalar(QStringLiteral("select r.kind_name from book_local l join m_recept r on r.lib_id = l.lib_id"
                                    " and r.id = l.recept_id where l.accn = '65000002'"))
                  .toString(),
              QStringLiteral("新規書店2"));
    EXPECT_TRUE(cfLoadTextInRows().isEmpty());
}

// The copy exists and its record differs from the row, so the single registration asks the user.
// The dialog is answered twice, first with a refusal and then with a re-allocation.
TEST(TextInRegist, ReallocationDecidesForAnExistingCopy) {
    Fixture f(QStringLiteral("67"));
    const int book = f.rows.addRecord({.title = QStringLiteral("古い題"),
                                       .jpno = QStringLiteral("NX67000001"),
                                       .keywords = {QStringLiteral("むかしの件名")}});
    f.rows.addCopy({.accn = QStringLiteral("67000001"), .bookId = book});
    // Set to values the row would not write itself, so that the cases at the end can tell what was
    // replaced from what was kept.
    exec(QStringLiteral("update book set edit_kind = 0, introduction = '紹介文', instime = '2020-01-01'"
                        " where book_id = %1")
             .arg(book));
    exec(QStringLiteral("update book_local set check_flg = 1, instime = '2020-01-01' where accn = '67000001'"));
    TTextInRow r = sampleRow(QStringLiteral("67000001"));
    // The number is that of the existing record. NX makes the row 修正, and such a row replaces the
    // record it finds.
    r.text[QStringLiteral("marc_no")] = QStringLiteral("NX67000001");
    r.text[QStringLiteral("book_kind")] = cfTextInBookKind(QStringLiteral("NX67000001"));
    r.text[QStringLiteral("title")] = QStringLiteral("新しい題");
    // The row brings a keyword of its own, so it is a real finding that the record's old keyword
    // is still there afterwards.
    r.text[QStringLiteral("book_keyword")] = QStringLiteral("あたらしい\tアタラシイ");
    f.store(r, 1);
    // Loaded again because store checked a copy; the warnings and flags are in the table and not
    // yet in r.
    r = cfLoadTextInRows().first();
    EXPECT_EQ(r.worning_count, 2) << "title data differ from the copy's and the MARC number's record";
    EXPECT_EQ(r.flg(QStringLiteral("accn_flg")), -1111);

    // 登録中止: nothing written.
    whenModal<TfSaiHikiateMsg>([](TfSaiHikiateMsg* d) { d->reject(); }, "re-allocation");
    // The answer is arranged before this call, since the modal dialog holds the call until it is
    // closed. A refusal is reported as false.
    EXPECT_FALSE(f.reg.fRegisterWorkRows(nullptr, r, false));
    EXPECT_EQ(scalar(QStringLiteral("select title1 from book where book_id = %1").arg(book)).toString(),
              QStringLiteral("古い題"));

    // 再引当: the revised row replaces the record under its id and changes the copy in place.
    whenModal<TfSaiHikiateMsg>(
        [](TfSaiHikiateMsg* d) {
            // The box is ticked before the button is clicked, so the choice is already set when
            // the dialog acts on it.
            d->findChild<QCheckBox*>(QStringLiteral("cbSaiHikiate"))->setChecked(true);
            d->findChild<QPushButton*>(QStringLiteral("pnlSaihikiate"))->click();
        },
        "re-allocation");
    ASSERT_TRUE(f.reg.fRegisterWorkRows(nullptr, r, false));
    struct Case {
        const char* name;
        QString sql;
        QString expected;
    };
    const QString b = QStringLiteral(" from book where book_id = %1").arg(book);
    // Together they draw the line between file and record: columns, writers and copy values that
    // the row carries are replaced, while the introduction, insert time, keywords and inventory
    // mark remain.
    const Case cases[] = {
        {"the copy keeps its record", QStringLiteral("select book_id from book_local where accn = '67000001'"),
         QString::number(book)},
        {"title replaced", QStringLiteral("select title1") + b, QStringLiteral("新しい題")},
        {"edit kind of the row", QStringLiteral("select edit_kind") + b, QStringLiteral("1")},
        {"columns the file does not carry stay", QStringLiteral("select introduction") + b, QStringLiteral("紹介文")},
        {"the record's insert time stays", QStringLiteral("select to_char(instime, 'YYYY')") + b,
         QStringLiteral("2020")},
        {"its keywords stay",
         QStringLiteral("select string_agg(keyword, ',') from book_keyword where book_id = %1").arg(book),
         QStringLiteral("むかしの件名")},
        {"its writers are replaced", QStringLiteral("select count(*) from book_writer where book_id = %1").arg(book),
         QStringLiteral("2")},
        {"the copy's inventory mark stays", QStringLiteral("select check_flg from book_local where accn = '67000001'"),
         QStringLiteral("1")},
        {"the copy's values are the row's", QStringLiteral("select price from book_local where accn = '67000001'"),
         QStringLiteral("1200")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scalar(c.sql).toString(), c.expected);
    }
}

// Checks the decision alone, without a database. The row's kind and the kind of record found give
// the record action; an existing copy then adds one of two follow-ups.
TEST(TextInRegist, RecordActions) {
    // rowKind is 0 for マーク, 1 for 修正 and 2 for 独自. found uses the same numbers for the record and
    // -1 for none. copy tells whether the accession number already exists.
    struct Case {
        const char* name;
        int rowKind, found;
        bool copy;
        TRecordAction record;
        bool change, cleanUp;
    };
    // With an existing copy, Use and Replace change the copy in place, and New asks for a clean-up
    // of its former record. Without a copy neither happens. A マーク row thus leaves a found MARC or
    // revised record as it is, but makes a new one beside an own record.
    const Case cases[] = {
        {"マーク on a MARC record", 0, 0, true, TRecordAction::Use, true, false},
        {"マーク on a revised record", 0, 1, false, TRecordAction::Use, false, false},
        {"マーク on an own record", 0, 2, true, TRecordAction::New, false, true},
        {"マーク, no record", 0, -1, false, TRecordAction::New, false, false},
        {"修正 on a MARC record", 1, 0, true, TRecordAction::Replace, true, false},
        {"修正, no record", 1, -1, true, TRecordAction::New, false, true},
        {"独自 on a MARC record", 2, 1, false, TRecordAction::New, false, false},
        {"独自 on an own record", 2, 2, true, TRecordAction::Replace, true, false},
        {"独自, no record", 2, -1, true, TRecordAction::New, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TTextInAction a = cfTextInAction(c.rowKind, c.found, c.copy);
        EXPECT_EQ(a.record, c.record);
        EXPECT_EQ(a.changeCopy, c.change);
        EXPECT_EQ(a.cleanUp, c.cleanUp);
    }
}

TEST(TextInRegist, FormerRecordGoesOnlyWhenNothingRefersToIt) {
    Fixture f(QStringLiteral("68"));
    // Records with the row's title data, so that the rows carry no warning.
    const int lone = f.rows.addRecord({.title = QStringLiteral("はらぺこあおむし")});
    f.rows.addCopy({.accn = QStringLiteral("68000001"), .bookId = lone});
    // Same title data as the first record, but a reservation points to it; that is the only
    // difference meant to matter.
    const int reserved = f.rows.addRecord({.title = QStringLiteral("はらぺこあおむし")});
    f.rows.addCopy({.accn = QStringLiteral("68000002"), .bookId = reserved});
    f.rows.addReserve({.bookId = reserved});
    // The values are in stored form, with full-width digits as the registration writes them. A
    // difference would give the rows a warning, and the run takes only rows without one.
    exec(QStringLiteral("update book set sub_title = 'しかけえほん', serise = '世界の絵本', serise2 = '第２集',"
                        " servol2 = '３' where book_id in (%1, %2)")
             .arg(lone)
             .arg(reserved));
    // Neither row has a MARC number, so each gets a new record and its copy moves there. Whether
    // the old record may go is then decided for each one.
    f.store(sampleRow(QStringLiteral("68000001")), 1);
    f.store(sampleRow(QStringLiteral("68000002")), 2);
    EXPECT_EQ(cpRegisterAllRows(f.chk, f.reg, false).registered, 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book where book_id = %1").arg(lone)).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book where book_id = %1").arg(reserved)).toInt(), 1);
    // Only the old record is kept for the reservation; the copy itself has moved to a new one all
    // the same.
    EXPECT_NE(bookOf(QStringLiteral("68000002")), reserved);
}

// Run by the test below in two child processes: rows of one library registered in runs of
// ten from a shared start.
TEST(TextInWorker, DISABLED_RegisterRuns) {
    // The parent test passes database, library and prefix in the environment. Without them the
    // test skips itself, so running the disabled tests by hand does no harm.
    const QString dbName = qEnvironmentVariable("BOKLA_TEXTIN_DB");
    if (dbName.isEmpty()) GTEST_SKIP();
    // Declared before the objects that use it, so it is destroyed after them and after the old
    // connection is back in place.
    db::Connection conn;
    conn.open(cfDbConnecString(QString(), dbName));
    db::Connection* oldConn = pconMain;
    const QString oldLib = pstrLibCode;
    pconMain = &conn;
    pstrLibCode = qEnvironmentVariable("BOKLA_TEXTIN_LIB");
    // Whatever is cached belongs to the former connection and library, so the caches are closed
    // after the switch, and again before switching back.
    cpCloseAllCaches();
    // Restores the globals on every way out. It is destroyed after the checker, the register and
    // the work table guard, so these still end on the worker's own connection.
    struct Restore {
        db::Connection* c;
        QString lib;
        ~Restore() {
            cpCloseAllCaches();
            pconMain = c;
            pstrLibCode = lib;
        }
    } restore{oldConn, oldLib};
    const QString prefix = qEnvironmentVariable("BOKLA_TEXTIN_ACCN");
    EmptyTextIn empty;
    TTextInChecker chk;
    TTextInRegister reg(chk);
    reg.batchRows = 3;  // each run in several batches
    chk.pReadLibrary();
    chk.pRequeryMasters();
    // Preparation is done before the wait, so that the two processes start registering together
    // and really compete for numbers.
    workerWaitForGo();
    int registered = 0, errors = 0;
    // Four runs of ten rows make 40 per process. Run and row number form the accession number:
    // prefix 81, run 0, row 1 gives 81000001.
    for (int run = 0; run < 4; ++run) {
        for (int i = 1; i <= 10; ++i) {
            TTextInRow r;
            r.rowNo = i;
            r.text = {
                {QStringLiteral("accn"), prefix + QStringLiteral("%1%2").arg(run).arg(i, 5, 10, QLatin1Char('0'))},
                {QStringLiteral("title"), QStringLiteral("同時の本")},
                {QStringLiteral("writer"), QStringLiteral("やまだ")},
                {QStringLiteral("book_kind"), cfTextInBookKind(QString())},
                {QStringLiteral("media"), QStringLiteral("図書")}};
            chk.pCheckAll(r);
            cpStoreTextInRow(r, true);
        }
        // A failing run is counted and reported, and the next one still takes place. The work
        // table is emptied after a failure because the next run numbers its rows from 1 again.
        try {
            registered += cpRegisterAllRows(chk, reg, false).registered;
        } catch (const std::exception& e) {
            ++errors;
            std::fprintf(stderr, "registration failed: %s\n", e.what());
            cpDeleteTextInRows();
        }
    }
    // The parent looks for this line in the output and takes the figures by their place among the
    // words.
    std::printf("REGISTERED %d ERRORS %d\n", registered, errors);
}

// Two libraries registering at once take record ids and local MARC numbers of their own.
TEST(TextInRegist, TwoWorkstationsRegisterAtOnce) {
    TestRows rows;
    const QString other = rows.addLibrary();
    rows.onCleanup([] {
        removeRegistered(QStringLiteral("81"));
        removeRegistered(QStringLiteral("82"));
    });
    // Separate processes are needed because connection, library code and caches are global within
    // one process.
    QProcess workers[2];
    const QString libs[] = {QStringLiteral("001"), other};
    const char* prefixes[] = {"81", "82"};
    for (int w = 0; w < 2; ++w) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BOKLA_TEXTIN_DB"), dbName());
        env.insert(QStringLiteral("BOKLA_TEXTIN_LIB"), libs[w]);
        env.insert(QStringLiteral("BOKLA_TEXTIN_ACCN"), QLatin1String(prefixes[w]));
        workers[w].setProcessEnvironment(env);
        // Starts this same test program again with a filter for the worker. The second switch is
        // required, as a disabled test is otherwise not run.
        workers[w].start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--gtest_filter=TextInWorker.DISABLED_RegisterRuns"),
                          QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    // Output read while waiting for both workers to be ready. It is gone from the process, so it
    // is put in front of the rest before the result is searched.
    QByteArray early[2];
    ASSERT_TRUE(workersGoTogether(workers, early, 2)) << early[0].constData() << early[1].constData();
    for (int w = 0; w < 2; ++w) {
        QProcess& p = workers[w];
        ASSERT_TRUE(p.waitForFinished(180000));
        const QString out = QString::fromUtf8(early[w] + p.readAllStandardOutput());
        const qsizetype at = out.indexOf(QStringLiteral("REGISTERED "));
        ASSERT_GE(at, 0) << out.toStdString() << p.readAllStandardError().toStdString();
        // "REGISTERED 40 ERRORS 0" cut at the blanks has the number of rows at index 1.
        const QStringList words = out.mid(at).split(QLatin1Char(' '));
        EXPECT_EQ(words.value(1).toInt(), 40);
        EXPECT_EQ(words.value(3).trimmed().toInt(), 0);
    }
    const QString copies = QStringLiteral(" from book_local l join book b on b.book_id = l.book_id"
                                          " where l.accn like '81%' or l.accn like '82%'");
    EXPECT_EQ(scalar(QStringLiteral("select count(*)") + copies).toInt(), 80);
    // As many different record ids as copies, and below as many MARC numbers: no number was handed
    // out twice across the two libraries.
    EXPECT_EQ(scalar(QStringLiteral("select count(distinct b.book_id)") + copies).toInt(), 80);
    EXPECT_EQ(scalar(QStringLiteral("select count(distinct b.jpno)") + copies).toInt(), 80);
}

// Another workstation holds the next record number in its open transaction: the run waits for
// it and, once that is committed, passes the number over; its record stays untouched.
TEST(TextInRegist, RecordNumberTakenMeanwhileIsPassedOver) {
    // Three connections take part: the main one performs the run, other holds the number, and
    // watch looks on, since the main one is blocked meanwhile.
    Fixture f(QStringLiteral("69"));
    f.store(sampleRow(QStringLiteral("69000001")), 1);
    f.store(sampleRow(QStringLiteral("69000002")), 2);
    // Asked before the thread starts, because from then on the main connection belongs to the run.
    const int runPid = scalar(QStringLiteral("select pg_backend_pid()")).toInt();
    db::Connection other, watch;
    other.open(cfDbConnecString(QString(), dbName()));
    watch.open(cfDbConnecString(QString(), dbName()));
    other.beginTransaction();
    // The id is used in an insert that is not yet committed. The run arrives at the same id, and
    // its own insert must wait to learn whether that one will stand.
    const int taken = cfGetNewBookId(other);
    f.rows.onCleanup([taken] { exec(QStringLiteral("delete from book where book_id = %1").arg(taken)); });
    {
        db::Query q(other);
        q.setSql(QStringLiteral("insert into book (book_id, title1) values (:id, '先に登録')"));
        q.bind(QStringLiteral("id"), taken);
        q.exec();
    }
    // Carries the result or the exception back to the test thread. An exception leaving the thread
    // function itself would end the whole program.
    std::promise<TTextInRunResult> result;
    std::thread run([&] {
        try {
            result.set_value(cpRegisterAllRows(f.chk, f.reg, false));
        } catch (...) {
            result.set_exception(std::current_exception());
        }
    });
    bool waiting = false;
    // Looks up to 600 times with 50 ms between, about 30 seconds. A lock not granted to the run's
    // backend is the sign that it is waiting.
    for (int i = 0; i < 600 && !waiting; ++i) {
        db::Query q(watch);
        q.setSql(QStringLiteral("select count(*) from pg_locks where not granted and pid = :pid"));
        q.bind(QStringLiteral("pid"), runPid);
        q.open();
        waiting = q.value(0).toInt() > 0;
        if (!waiting) QThread::msleep(50);
    }
    // Not an ASSERT: returning here would destroy a thread that has not been joined, which ends
    // the program, and would leave the other transaction open.
    EXPECT_TRUE(waiting);
    // The commit has to come before the join. The run waits for this transaction, so in the other
    // order neither would move again.
    other.commit();
    run.join();
    // get throws again what the run threw, so a failure in the thread fails this test.
    const TTextInRunResult res = result.get_future().get();
    EXPECT_EQ(res.registered, 2);
    EXPECT_FALSE(res.rowFailed);
    // If the held number is 500, the two rows get 501 and 502: one number is skipped and counting
    // goes on from there.
    EXPECT_EQ(bookOf(QStringLiteral("69000001")), taken + 1);
    EXPECT_EQ(bookOf(QStringLiteral("69000002")), taken + 2);
    EXPECT_EQ(scalar(QStringLiteral("select title1 from book where book_id = %1").arg(taken)).toString(),
              QStringLiteral("先に登録"));
}

namespace {

// Everything a run wrote for the accession numbers with the prefix, as one text: the records,
// copies, writers and keywords (but their insert and update times), the number of records and
// the library's local MARC serial.
QString writtenFor(const QString& prefix) {
    const QString ids =
        QStringLiteral("(select book_id from book_local where lib_id = '001' and accn like '%1%')").arg(prefix);
    // The count of records and the serials cover the whole tables, so a record left without a copy
    // is noticed too. The letters B, L, W and K keep the tables apart, and sorting makes the order
    // of writing irrelevant. Record ids stay in the text, so two runs compare equal only if they
    // number alike.
    return scalar(QStringLiteral(
                      "select (select count(*) from book) || ' ' || coalesce((select string_agg(last_serial::text, ',')"
                      " from local_jpno_serial), '') || E'\\n' || coalesce(string_agg(x, E'\\n' order by x), '') from ("
                      " select 'B ' || (to_jsonb(t) - 'instime' - 'updtime')::text as x from book t where book_id in %1"
                      " union all select 'L ' || (to_jsonb(t) - 'instime' - 'updtime')::text from book_local t"
                      "  where lib_id = '001' and accn like '%2%'"
                      " union all select 'W ' || (to_jsonb(t) - 'instime' - 'updtime')::text from book_writer t"
                      "  where book_id in %1"
                      " union all select 'K ' || (to_jsonb(t) - 'instime' - 'updtime')::text from book_keyword t"
                      "  where book_id in %1) s")
                      .arg(ids, prefix))
        .toString();
}

// Rows of many kinds for a run longer than a batch: with and without series, keywords, a
// second writer, an acceptance date, an era year.
TTextInRow variedRow(const QString& prefix, int i) {
    // Six digits after the prefix: row 5 of prefix 74 is 74000005, the form that the test below
    // uses to refer back to earlier rows.
    TTextInRow r = sampleRow(prefix + QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')));
    r.text[QStringLiteral("title")] = QStringLiteral("本の題%1").arg(i);
    if (i % 3 == 0) r.text[QStringLiteral("serise")] = QString();
    // Few different keywords for many rows, so that several records share one: rows 10 and 30 both
    // get 件名2.
    if (i % 10 == 0) r.text[QStringLiteral("book_keyword")] = QStringLiteral("件名%1\tケンメイ").arg(i % 4);
    if (i % 7 == 0) {
        r.text[QStringLiteral("writer")] = QStringLiteral("やまだ　はなこ");
        r.text[QStringLiteral("writer_yomi")] = QStringLiteral("ヤマダ ハナコ");
    }
    if (i % 11 == 0) r.text[QStringLiteral("rece_date")] = QString();
    // The remainder plus one keeps the era year between 1 and 30; row 13 gives 平成14年.
    if (i % 13 == 0) r.text[QStringLiteral("pubyear")] = QStringLiteral("平成%1年").arg(i % 30 + 1);
    return r;
}

// Number and kind are set together because the kind decides how a record found by the number is
// treated.
void setMarcNo(TTextInRow& r, const QString& marcNo) {
    r.text[QStringLiteral("marc_no")] = marcNo;
    r.text[QStringLiteral("book_kind")] = cfTextInBookKind(marcNo);
}

}  // namespace

// A run of three batches writes what registering its rows one at a time writes: rows
// that meet a copy or a record of an earlier row, in the same batch or the one before, or one
// already there, and rows with errors left in the middle of a batch and at its end.
TEST(TextInRegist, RunAcrossBatchesWritesWhatOneAtATimeWrites) {
    const QString prefix = QStringLiteral("74");
    Fixture f(prefix);
    // 250 rows in batches of 100. Rows 45 and 101 are not taken, so the first batch reaches to row
    // 102 and the third is only partly filled.
    f.reg.batchRows = 100;
    // Registered before the work table is filled, so that row 30 meets a copy that is already in
    // the database when it is checked.
    ASSERT_TRUE(f.reg.fRegisterWorkRows(nullptr, sampleRow(QStringLiteral("74900001")), false));
    constexpr int kRows = 250;
    QList<TTextInRow> all;
    for (int i = 1; i <= kRows; ++i) {
        TTextInRow r = variedRow(prefix, i);
        if (i == 30) r = sampleRow(QStringLiteral("74900001"));                     // the copy already there
        // Row 70 carries no MARC number and meets the copy of row 5, so it makes a new record and
        // the one of row 5 is given up. When both are in one batch, the run must find a copy that
        // it has only just made itself.
        if (i == 70) r.text[QStringLiteral("accn")] = QStringLiteral("74000005");   // row 5's copy, same batch
        if (i == 150) r.text[QStringLiteral("accn")] = QStringLiteral("74000051");  // row 51's, the batch before
        // Row 60 finds no record and makes one, and row 61 must then use it. Rows 99 and 120 do
        // the same across the border between two batches.
        if (i == 60 || i == 61) setMarcNo(r, QStringLiteral("NN74000060"));         // a record of the same batch
        if (i == 99 || i == 120) setMarcNo(r, QStringLiteral("NN74000099"));        // of the batch before
        if (i == 45 || i == 101) r.text[QStringLiteral("rece_date")] = QStringLiteral("2024/13/40");
        all << r;
    }
    f.storeAll(all);
    // Only the two rows with the impossible date are held back. A repeated accession number gives
    // no warning here, because the earlier row was not yet registered at the time of the check.
    ASSERT_EQ(cfTextInRowsToRegisterCount(), kRows - 2);

    QString oneAtATime;
    {
        // The single registrations run in a transaction that is not committed. Leaving the block
        // undoes them, and the real run starts from the same rows, ids and serials.
        db::Transaction t(*pconMain);
        f.reg.pStartRun();
        // Picks the rows without warnings and errors, the same 248 that the run reports as its
        // total, between the start and the finish of a run.
        for (const TTextInRow& r : cfLoadTextInRows(QStringLiteral("worning_count = 0 and error_count = 0")))
            f.reg.pRegisterRow(r, false);
        f.reg.pFinishRun();
        // Read after pFinishRun and still inside the transaction, as the rows are gone once it
        // ends.
        oneAtATime = writtenFor(prefix);
    }  // rolled back

    std::vector<int> heard;
    const TTextInRunResult res = cpRegisterAllRows(f.chk, f.reg, false, [&](int n, int total) {
        EXPECT_EQ(total, kRows - 2);
        heard.push_back(n);
        return true;
    });
    EXPECT_EQ(res.registered, kRows - 2);
    EXPECT_FALSE(res.rowFailed);
    // The callback is told the running total once per batch, and the last call has the full number
    // even though that batch is short.
    EXPECT_EQ(heard, (std::vector<int>{100, 200, kRows - 2}));
    EXPECT_EQ(writtenFor(prefix), oneAtATime);
    // Four rows carry these two numbers. One record each means that the second row of each pair
    // found the record of the first instead of making another.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book where jpno in ('NN74000060', 'NN74000099')")).toInt(),
              2);
    const QList<TTextInRow> left = cfLoadTextInRows();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].rowNo, 45);
    EXPECT_EQ(left[1].rowNo, 101);
    // The rows left behind keep the result of their check, so the date is still marked as the
    // cause.
    EXPECT_EQ(left[1].flg(QStringLiteral("rece_date_flg")), -2);
    EXPECT_EQ(left[1].error_count, 1);
}

// A run stopped after its first batch keeps nothing: no record, copy or MARC serial, every row
// still to register.
TEST(TextInRegist, RunStoppedBetweenBatchesKeepsNothing) {
    const QString prefix = QStringLiteral("75");
    Fixture f(prefix);
    f.reg.batchRows = 100;
    QList<TTextInRow> all;
    for (int i = 1; i <= 250; ++i) all << variedRow(prefix, i);
    f.storeAll(all);
    // Taken after the rows are stored and before the run, so that any difference later comes from
    // the run.
    const QString before = writtenFor(prefix);
    const int lastBook = scalar(QStringLiteral("select coalesce(max(book_id), 0) from book")).toInt();
    int calls = 0;
    // The refusal comes after 100 rows have been written, so this tests a real rollback and not a
    // run that never began. The callback may not be asked a second time.
    const TTextInRunResult res = cpRegisterAllRows(f.chk, f.reg, false, [&](int n, int) {
        ++calls;
        EXPECT_EQ(n, 100);
        return false;
    });
    EXPECT_TRUE(res.cancelled);
    EXPECT_EQ(res.registered, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(writtenFor(prefix), before);
    // The highest id is compared besides the number of records, so that a record swapped for
    // another one would be seen too.
    EXPECT_EQ(scalar(QStringLiteral("select coalesce(max(book_id), 0) from book")).toInt(), lastBook);
    // The first hundred rows must also be back in the work table, ready for another run.
    EXPECT_EQ(cfTextInRowsToRegisterCount(), 250);
}
