/*
 * Checks the background update of the book records, the one-time repair of class marks and the
 * main form's timer that runs the update in a thread. The fixtures empty the tables and reset
 * library 001's row in m_library_yobi, where the update keeps its progress: a start mark, a
 * checkpoint and the version that finished each step. A test then calls one step directly on the
 * fixture's connection, or starts the thread and watches that row and the books until a condition
 * holds. Results are read back as joined texts, so one comparison covers several columns.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include "tests/support/Utf8.h"
#include "foundation/CallNumber.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "foundation/SearchKey.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/AdjustNdcData.h"
#include "shell/BookAutoUpdate.h"
#include "shell/Main.h"
#include "tests/shell/StandinTables.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {

using bokla::test::q;

// Handles events between two checks of the condition, because the form's timer only fires while
// this thread processes events. Returns false when the time runs out.
bool bgupdateWaitFor(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition that came true in the last round still
    // counts.
    return done();
}

// The record, copy and master tables on the test database, emptied; the step columns of
// library "001" cleared; the settings file emptied again afterwards.
class Records : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests with a table of cases call SetUp again for each case. A second StandinTables would
        // find the tables present and list none as its own, and the assignment would then destroy
        // the first one, which drops them.
        if (!mTables) mTables = std::make_unique<test::StandinTables>();
        test::exec(QStringLiteral(
            "delete from book; delete from book_local; delete from book_marc; delete from m_possess; "
            "delete from m_estimate; delete from rental; delete from book_keyword; delete from book_writer; "
            "delete from book_studylist; delete from book_aboutwriter; delete from m_askmarc; delete from m_bk_label"));
        // Null in varchar_2, varchar_3 and varchar_4 means that the marks, search-key and
        // missing-code steps are still to be done. Null in date_5 and integer_2 means that no
        // search-key run is marked and that it begins at the first book.
        test::exec(QStringLiteral(
            "update m_library_yobi set varchar_2 = null, varchar_3 = null, varchar_4 = null, date_1 = null, "
            "date_5 = null, date_6 = null, integer_1 = null, integer_2 = null, integer_3 = null"));
        mConn.open(cfDbConnecString(QString(), QString()));
    }
    void TearDown() override {
        mConn.close();
        test::writeIni(QString());
    }
    // Inserts n books numbered without gaps from the given id, and leaves their search keys unset.
    // books(3) gives the ids 1 to 3; books(0) asks for the series 1 to 0, which is empty, so
    // nothing is inserted.
    static void books(int n, int from = 1) {
        test::exec(QStringLiteral("insert into book (book_id, title1, title1_yomi, publica, writer_kanji) "
                                  "select g, 'ほんのなまえ' || g, 'ホンノナマエ', 'ぼくら書房', '作者 ' || g "
                                  "from generate_series(%1, %2) g")
                       .arg(from)
                       .arg(from + n - 1));
    }
    // Gives a column of the library's row as a number, with -1 for null. It serves for date
    // columns too: a date that is set does not convert to a number and gives 0, so comparing with
    // -1 still tells set from null.
    static int yobi(const char* column) {
        const QVariant v =
            test::scalar(QStringLiteral("select %1 from m_library_yobi where id = '001'").arg(QLatin1String(column)));
        return v.isNull() ? -1 : v.toInt();
    }
    static QString yobiText(const char* column) {
        return test::scalar(QStringLiteral("select %1 from m_library_yobi where id = '001'").arg(QLatin1String(column)))
            .toString();
    }
    // Counts the books whose title key is written, which is how the tests follow a run from
    // outside. Since ids start at 1 without gaps, the count after a run in id order equals the
    // last id done.
    static int keyed() {
        return test::scalar(QStringLiteral("select count(*) from book where sk_title is not null")).toInt();
    }
    db::Connection mConn;
    std::unique_ptr<test::StandinTables> mTables;
};

}  // namespace

// Batches of 300 from the checkpoint; a batch of fewer than 300 (or none) finishes the step.
TEST_F(Records, SkItemBatchesAndCheckpoints) {
    struct Case {
        const char* name;
        int books;
        std::vector<std::pair<bool, int>> runs;  // per run: books processed?, checkpoint after (-1 none)
    };
    const Case cases[] = {
        {"exactly 300: the next run finds none and finishes", 300, {{true, 300}, {false, -1}}},
        {"301: the second batch holds one book and finishes", 301, {{true, 300}, {true, -1}}},
        {"no books at all: finished at once", 0, {{false, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest calls SetUp once for the whole test, so each case empties the tables and the step
        // columns itself.
        SetUp();
        books(c.books);
        tBookAutoUpdate t(QStringLiteral("001"));
        t.setPauses(false);  // the batches and checkpoints are checked, not the pause after each write
        // The result tells whether books were processed, not whether the step is finished. With
        // 300 books the first call fills a batch and leaves checkpoint 300, and the second returns
        // false but finishes. With 301 the second call takes one book, returns true and finishes
        // as well.
        for (const auto& [processed, checkpoint] : c.runs) {
            EXPECT_EQ(t.fBookAutoUpdate_SkItem(mConn), processed);
            EXPECT_EQ(yobi("integer_2"), checkpoint);
            EXPECT_EQ(yobi("date_5"), -1);  // the start mark is cleared with the result
        }
        EXPECT_EQ(yobiText("varchar_3"), QStringLiteral("7.0.19"));
        // A book lost at the border between two batches, such as number 301, would show up here.
        EXPECT_EQ(keyed(), c.books);
        // Finished: nothing more is done.
        EXPECT_FALSE(t.fBookAutoUpdate_SkItem(mConn));
        TearDown();
    }
}

// The keys equal those of the interactive rebuild, child rows and replacement rules included.
TEST_F(Records, SkItemKeysEqualTheInteractiveBuilder) {
    // Book 1 gets no child rows, while books 2 and 3 get different ones, some with an empty
    // reading, so the two builders are compared with and without them.
    books(3);
    test::exec(q(
        "insert into m_kind_expression (lib_id, id, d_name, r_name, use_flg) values ('001', 1, 'ぼくら', 'ボクラ', 1)"));
    test::exec(q(
        "insert into book_keyword (book_id, seq, keyword_key, keyword_yomi_key) values (2, 1, 'カギ', ''), (2, 2, 'ほし', 'ホシ')"));
    test::exec(q(
        "insert into book_writer (book_id, seq, writer_name_key, writer_namey_key) values (2, 1, 'やまだ', ''), (3, 1, 'かわ', 'カワ')"));
    test::exec(q("insert into book_studylist (book_id, seq, title, title_yomi) values (2, 1, 'りか', 'リカ')"));
    test::exec(q("insert into book_aboutwriter (book_id, seq, aboutwriter) values (3, 1, 'ｓｆ作家')"));
    tBookAutoUpdate t(QStringLiteral("001"));
    t.fBookAutoUpdate_SkItem(mConn);
    const QString cols = QStringLiteral(
        "sk_title || '|' || sk_publica || '|' || sk_naiyou || '|' || sk_introduction || '|' || "
        "sk_kenmei || '|' || sk_keyword || '|' || sk_auth || '|' || sk_studylist || '|' || sk_aboutwriter");
    for (int id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        const QString background =
            test::scalar(QStringLiteral("select %1 from book where book_id = %2").arg(cols).arg(id)).toString();
        // Joining with a null gives null, so with the title key cleared the old result cannot pass
        // for the new one if the rebuild leaves the title unwritten.
        test::exec(QStringLiteral("update book set sk_title = null where book_id = %1").arg(id));
        cpUpdSearchKeyWord(id);
        EXPECT_EQ(background,
                  test::scalar(QStringLiteral("select %1 from book where book_id = %2").arg(cols).arg(id)).toString());
    }
    // The publisher ぼくら書房 contains the rule's d_name ぼくら, so its key has to contain the r_name
    // ボクラ.
    EXPECT_TRUE(
        test::scalar(QStringLiteral("select sk_publica from book where book_id = 1")).toString().contains(q("ボクラ")));
}

// What the step state says for the current library's row.
TEST_F(Records, StepStateSkipsFinishedRunningAndMissing) {
    struct Case {
        const char* name;
        const char* libId;
        const char* update;
        bool runs;
    };
    const Case cases[] = {
        {"unfinished, no mark", "001", "", true},
        {"a start mark of yesterday is stale", "001", "date_5 = now() - interval '1 day'", true},
        {"a start mark of today: another workstation runs it", "001", "date_5 = now()", false},
        {"finished by this version", "001", "varchar_3 = '7.0.19'", false},
        {"any version beginning with 7 counts as finished", "001", "varchar_3 = '7.9'", false},
        {"a version beginning with 6 does not", "001", "varchar_3 = '6.0.1'", true},
        {"no row for the library", "zzz", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        books(2);
        // An empty update leaves the row as SetUp made it, with no version and no start mark.
        if (*c.update)
            test::exec(QStringLiteral("update m_library_yobi set %1 where id = '001'").arg(QLatin1String(c.update)));
        tBookAutoUpdate t(QLatin1String(c.libId));
        EXPECT_EQ(t.fBookAutoUpdate_SkItem(mConn), c.runs);
        // A skipped step must not only return false but also leave both books without keys.
        EXPECT_EQ(keyed(), c.runs ? 2 : 0);
        TearDown();
    }
}

// Stopped half-way (the program closes): the checkpoint is the last completed book and the
// next run goes on from there.
TEST_F(Records, StoppedHalfWayContinuesFromItsCheckpoint) {
    // More than one batch of books, and the pauses stay on, so the run is slow enough to be
    // stopped inside its first batch.
    books(301);
    auto* t = new tBookAutoUpdate(QStringLiteral("001"));
    t->start();
    ASSERT_TRUE(bgupdateWaitFor([] { return keyed() >= 5; }));
    t->requestInterruption();
    // requestInterruption only asks the thread to stop. It has to be waited for before the delete,
    // as destroying a running QThread ends the program.
    t->wait();
    delete t;
    const int checkpoint = yobi("integer_2");
    EXPECT_GE(checkpoint, 5);
    EXPECT_LT(checkpoint, 300);
    // The checkpoint is a book_id. With ids from 1 without gaps it must equal the number of keyed
    // books: a higher one would mean that the next run skips a book, a lower one that it does a
    // book twice.
    EXPECT_EQ(keyed(), checkpoint);
    // A start mark of today left behind would make the next run skip the step, as if another
    // workstation were busy with it.
    EXPECT_EQ(yobi("date_5"), -1);
    EXPECT_TRUE(yobiText("varchar_3").isEmpty());

    // The rest (fewer than 300 books) is the last batch.
    tBookAutoUpdate again(QStringLiteral("001"));
    // At least 5 books are done, so at most 296 remain. That is less than 300, and this single
    // call finishes the step.
    again.setPauses(false);
    EXPECT_TRUE(again.fBookAutoUpdate_SkItem(mConn));
    EXPECT_EQ(keyed(), 301);
    EXPECT_EQ(yobiText("varchar_3"), QStringLiteral("7.0.19"));
}

// Two workstations on one database: while one holds today's mark the other skips the step,
// and neither overwrites the other's result.
TEST_F(Records, SecondWorkstationSkipsWhileTheFirstRuns) {
    books(301);
    tBookAutoUpdate first(QStringLiteral("001"));
    first.start();
    // The start mark is cleared when the result is written, so a checkpoint is accepted as well;
    // otherwise a first run that ended between two checks would be waited for in vain.
    ASSERT_TRUE(bgupdateWaitFor([] { return yobi("date_5") != -1 || yobi("integer_2") != -1; }));
    db::Connection other;
    other.open(cfDbConnecString(QString(), QString()));
    tBookAutoUpdate second(QStringLiteral("001"));
    // Called in the test's own thread on a second connection, so it stands for another workstation
    // while the first thread is at work.
    const bool secondRan = second.fBookAutoUpdate_SkItem(other);
    ASSERT_TRUE(bgupdateWaitFor([&] { return first.isFinished(); }));
    EXPECT_FALSE(secondRan);
    // One batch of the 301 books. Had the second run worked too, it could have gone on to book
    // 301.
    EXPECT_EQ(yobi("integer_2"), 300);
    EXPECT_EQ(keyed(), 300);
    // A step another workstation finished stays finished.
    test::exec(QStringLiteral("update m_library_yobi set varchar_3 = '7.0.19' where id = '001'"));
    EXPECT_FALSE(second.fBookAutoUpdate_SkItem(other));
    EXPECT_EQ(yobiText("varchar_3"), QStringLiteral("7.0.19"));
}

// Author and volume marks from the TOOLi-S records, call-number and label texts rebuilt.
TEST_F(Records, AuthVolMarksFromToolisRecords) {
    books(5);
    // With this row the text is class mark, author mark and volume mark with a blank between each
    // two. A missing mark leaves its blank in place, which is why 913 with only the volume mark 2
    // is expected as 913, two blanks and 2.
    test::exec(q(
        "insert into m_askmarc (lib_id, id, defautflag, factor1, factor2, factor3, factor4, factor5, stop1, stop2, stop3, stop4) "
        "values ('001', 1, 1, 2, 3, 5, 0, 0, 1, 1, 0, 0)"));
    // The texts differ in their line ends, CRLF here and LF in the next two, and have blanks
    // around some values, so both forms of line end and the trimming are tested.
    const char* marcBoth = "***MB   x\r\n***ML   1\r\n910A     ｱﾍﾞ  \r\n911A     ３\r\n***ML   2\r\n910A     ヤマ\r\n";
    const char* marcVol = "***MB   x\n***ML   1\n911A     ２ ";
    const char* marcOther = "XXXX\n***ML   1\n910A     ヤマ";
    // Stores one record for a book. The kind, the text and the time of storing are the three
    // things that decide below whether the record is used.
    auto marc = [](int id, const char* kind, const char* text, const char* instime) {
        db::Query i(*pconMain);
        i.setSql(QStringLiteral(
            "insert into book_marc (book_id, marc_kind, marc, instime) values (:id, :k, :m, :t::timestamptz)"));
        i.bind(QStringLiteral("id"), id);
        i.bind(QStringLiteral("k"), QString::fromUtf8(kind));
        i.bind(QStringLiteral("m"), QString::fromUtf8(text));
        i.bind(QStringLiteral("t"), QString::fromUtf8(instime));
        i.exec();
    };
    marc(1, "TID", marcBoth, "2020-01-01");
    marc(2, "TID", marcVol, "2020-01-01");
    marc(3, "TID", marcOther, "2020-01-01");
    marc(4, "TID", marcBoth, "2016-08-14");  // stored before the service's marks were usable
    marc(5, "TRC", marcBoth, "2020-01-01");
    // Both libraries get a copy of each book under the same number, A1 to A5, so an update that
    // selects by number or book alone would be noticed in library 002.
    for (int id = 1; id <= 5; ++id)
        test::exec(
            QStringLiteral(
                "insert into book_local (lib_id, accn, book_id, class_mark, auth_mark, vol_mark, rece_date) "
                "values ('001', 'A%1', %1, '913', 'オ', '9', '2020-04-01'), ('002', 'A%1', %1, '913', 'オ', '9', null)")
                .arg(id));
    tBookAutoUpdate t(QStringLiteral("001"));
    EXPECT_TRUE(t.fBookAutoUpdate_Auth_Vol(mConn));
    EXPECT_EQ(yobiText("varchar_2"), QStringLiteral("7.0.14"));  // fewer than 300 records
    // Null is written out as <null>, since a single null would turn the whole joined text into
    // null, and a cleared mark must be told from an empty one.
    auto copy = [](const char* lib, int id) {
        return test::scalar(
                   QStringLiteral(
                       "select coalesce(auth_mark, '<null>') || '|' || coalesce(vol_mark, '<null>') || '|' || "
                       "coalesce(askmarc_str, '<null>') || '|' || sync_flg from book_local where lib_id = '%1' and book_id = %2")
                       .arg(QLatin1String(lib))
                       .arg(id))
            .toString();
    };
    // The last section wins; the later section without 911A leaves the volume mark out.
    EXPECT_EQ(copy("001", 1), q("ﾔﾏ|<null>|913 ﾔﾏ |1"));
    // Only a volume mark: the author mark is cleared, the width made half.
    EXPECT_EQ(copy("001", 2), q("<null>|2|913  2|1"));
    // Not a record of the expected form, too old, or another source: untouched.
    EXPECT_EQ(copy("001", 3), q("オ|9|<null>|0"));
    EXPECT_EQ(copy("001", 4), q("オ|9|<null>|0"));
    EXPECT_EQ(copy("001", 5), q("オ|9|<null>|0"));
    EXPECT_EQ(copy("002", 1), q("オ|9|<null>|0"));
    // The stored text must equal what the shared function makes from the same marks. The null
    // author mark goes in as empty text and the date in the form with slashes.
    EXPECT_EQ(test::scalar(QStringLiteral("select askmarc_str from book_local where accn = 'A2' and lib_id = '001'"))
                  .toString(),
              cfMakeAskMarc(QStringLiteral("913"), QString(), QStringLiteral("2"), QStringLiteral("2020/04/01")));
}

// With both settings at 0 the author mark is still taken from the record and made half-width, ア to
// ｱ, but the text stays at old although it no longer fits the mark.
TEST_F(Records, AuthVolWithoutTextRebuildWhenBothSettingsOff) {
    test::exec(q(
        "insert into m_askmarc (lib_id, id, defautflag, factor1, factor2, factor3, factor4, factor5, stop1, stop2, stop3, stop4) "
        "values ('001', 1, 1, 2, 3, 0, 0, 0, 1, 0, 0, 0)"));
    test::exec(q("insert into book_marc (book_id, marc_kind, marc) values (1, 'TID', E'***MB\\n***ML\\n910A     ア')"));
    test::exec(q(
        "insert into book_local (lib_id, accn, book_id, class_mark, askmarc_str) values ('001', 'B1', 1, '913', 'old')"));
    test::writeIni(QStringLiteral("[Login]\r\nedit_askmarc=0\r\nedit_label=0\r\n"));
    tBookAutoUpdate t(QStringLiteral("001"));
    t.fBookAutoUpdate_Auth_Vol(mConn);
    EXPECT_EQ(test::scalar(QStringLiteral("select auth_mark || askmarc_str from book_local")).toString(), q("ｱold"));
}

// Missing codes of TRC and TOOLi-S copies from the lowest valid code of each master.
TEST_F(Records, MarcLocalKbnFillsMissingCodes) {
    // The lowest code, 01, is not valid, so 03 is the one to be filled in. Taking the lowest
    // without the flag would give 01, and taking the first row 05.
    test::exec(q(
        "insert into m_estimate (lib_id, id, valid_flg) values ('001', '05', 1), ('001', '03', 1), ('001', '01', 0)"));
    // The acceptance codes are installation data: the lowest valid one is whatever it holds.
    const QVariant recept =
        test::scalar(QStringLiteral("select min(id) from m_recept where lib_id = '001' and valid_flg = 1"));
    const QString r = recept.isNull() ? QStringLiteral("-") : recept.toString();
    test::exec(q("insert into book_marc (book_id, marc_kind) values (1, 'TRC'), (2, 'TID'), (3, 'JPM')"));
    test::exec(
        q("insert into book_local (lib_id, accn, book_id, estimate_id, hon_possess_id, recept_id) values "
          "('001', 'C1', 1, null, null, null), ('001', 'C2', 2, '09', null, '09'), ('001', 'C3', 3, null, null, null), "
          "('002', 'C1', 9, null, null, null)"));
    tBookAutoUpdate t(QStringLiteral("001"));
    EXPECT_TRUE(t.fBookAutoUpdate_MarcLocalKbn(mConn));
    EXPECT_EQ(yobiText("varchar_4"), QStringLiteral("7.0.20"));
    // Joins estimate, place, acceptance code, sync_flg and book_id, with - for a null code. 03-,
    // the acceptance code and 11 thus read as estimate 03, no place, that acceptance code,
    // sync_flg 1 and book 1.
    auto copy = [](const char* lib, const char* accn) {
        return test::scalar(
                   QStringLiteral(
                       "select coalesce(estimate_id, '-') || coalesce(hon_possess_id, '-') || "
                       "coalesce(recept_id, '-') || sync_flg || book_id from book_local where lib_id = '%1' and accn = '%2'")
                       .arg(QLatin1String(lib), QLatin1String(accn)))
            .toString();
    };
    // The place stays null even here, because SetUp emptied m_possess and no code can be taken
    // from it.
    EXPECT_EQ(copy("001", "C1"), QStringLiteral("03-") + r + QStringLiteral("11"));
    // Lacking only a place, and the library has no valid place: written with its own book_id only.
    EXPECT_EQ(copy("001", "C2"), QStringLiteral("09-0902"));
    // A record of kind JPM belongs to neither source, so all three codes stay null and sync_flg
    // stays 0.
    EXPECT_EQ(copy("001", "C3"), QStringLiteral("---03"));
    // Another library's copy with the same accession number is not this library's.
    EXPECT_EQ(copy("002", "C1"), QStringLiteral("---09"));
}

// One run: the first step with work, then stop. The thread uses its own connection.
TEST_F(Records, ThreadRunsTheFirstStepWithWork) {
    books(2);
    // The search-key step counts as finished, so the marks step is the first with work. The two
    // books without keys would show if the thread ran the finished step all the same.
    test::exec(QStringLiteral("update m_library_yobi set varchar_3 = '7.0.19' where id = '001'"));
    test::exec(q(
        "insert into book_marc (book_id, marc_kind, marc, instime) values (1, 'TID', E'***MB\\n***ML\\n910A     ア', now())"));
    test::exec(q("insert into book_local (lib_id, accn, book_id) values ('001', 'D1', 1)"));
    tBookAutoUpdate t{QString()};  // no library yet: "001"
    EXPECT_EQ(t.libId(), QStringLiteral("001"));
    t.start();
    ASSERT_TRUE(bgupdateWaitFor([&] { return t.isFinished(); }));
    EXPECT_EQ(test::scalar(QStringLiteral("select auth_mark from book_local")).toString(), q("ｱ"));
    EXPECT_EQ(yobiText("varchar_2"), QStringLiteral("7.0.14"));
    EXPECT_TRUE(yobiText("varchar_4").isEmpty());  // the next step waits for the next run
    EXPECT_EQ(keyed(), 0);
}

// ---- the one-time NDC repair ----

namespace {
// Adds to the emptied tables what the repair looks at: a known licence key, an open guard and
// full-width class marks in a book and in copies of two libraries.
class NdcRepair : public Records {
protected:
    void SetUp() override {
        Records::SetUp();
        // The key belongs to the installed database, so it is kept here and put back in TearDown.
        // A second SetUp without a TearDown between would keep the test's key and lose the real
        // one.
        mSavedKey = test::scalar(QStringLiteral("select license_key from m_library where id = '001'")).toString();
        test::exec(QStringLiteral("update m_library set license_key = 'bk-0042' where id = '001'"));
        // smallint_4 is the guard of the repair. It is opened in the rows of all libraries, since
        // a repair sets it in all of them.
        test::exec(QStringLiteral("update m_library_yobi set smallint_4 = 0"));
        test::exec(q(
            "insert into m_askmarc (lib_id, id, defautflag, factor1, factor2, factor3, factor4, factor5, stop1, stop2, stop3, stop4) "
            "values ('001', 1, 1, 2, 3, 0, 0, 0, 1, 0, 0, 0)"));
        test::exec(
            q("insert into book (book_id, class_mark, marc_ndc) values (1, '９１３', '９１３．６'), (2, null, null)"));
        // N1 is full-width and is to be repaired. N2 is already half-width with texts that do not
        // fit, and the copy of library 002 has the same number as N1; both must stay as they are.
        test::exec(q(
            "insert into book_local (lib_id, accn, book_id, class_mark, auth_mark, askmarc_str, label_str, sync_flg) values "
            "('001', 'N1', 1, '９１３', 'ア', 'old', 'oldlabel', 0), ('001', 'N2', 1, '913', 'イ', 'stale', 'stale', 0), "
            "('002', 'N1', 1, '９１３', 'ウ', 'other', 'other', 0)"));
    }
    // Puts the licence key back and closes the guard for library 001 again, so a later call of the
    // repair outside these tests finds it done.
    void TearDown() override {
        db::Query u(*pconMain);
        u.setSql(QStringLiteral("update m_library set license_key = :k where id = '001'"));
        u.bind(QStringLiteral("k"), mSavedKey);
        u.exec();
        test::exec(QStringLiteral("update m_library_yobi set smallint_4 = 1 where id = '001'"));
        Records::TearDown();
    }
    // Writes the settings file with the codes in encoded form, numbered from 1: two codes become
    // Code1 and Code2. The extra text comes last, so it can open a section of its own.
    static void listCodes(const QStringList& codes, const QString& extra = QString()) {
        QString ini = QStringLiteral("[NdcAdjust]\r\n");
        for (int i = 0; i < codes.size(); ++i)
            ini += QStringLiteral("Code%1=%2\r\n").arg(i + 1).arg(cfEncodeString(codes.at(i)));
        test::writeIni(ini + extra);
    }
    static QString row(const char* sql) { return test::scalar(QString::fromUtf8(sql)).toString(); }
    QString mSavedKey;
};
}  // namespace

TEST_F(NdcRepair, ListedInstallationOnceWithHalfWidthMarks) {
    // The fitting code is the second one, so the search has to go past an entry that does not
    // match.
    listCodes({QStringLiteral("ZZ-1"), QStringLiteral("BK-0042")});  // matches without regard to case
    cpAdjustNdcData(nullptr);
    EXPECT_EQ(row("select class_mark || '|' || marc_ndc from book where book_id = 1"), q("913|913.6"));
    EXPECT_EQ(row("select class_mark || '|' || marc_ndc from book where book_id = 2"), q("|"));  // null: the empty text
    // Only the class mark is made half-width; the author mark ア keeps its width and goes into the
    // new text as it is. sync_flg goes from 0 to 1 with the change.
    EXPECT_EQ(
        row("select class_mark || '|' || askmarc_str || '|' || sync_flg from book_local where lib_id = '001' and accn = 'N1'"),
        q("913|913 ア|1"));
    // Already half-width: the texts stay, out of date or not.
    EXPECT_EQ(row("select askmarc_str || sync_flg from book_local where accn = 'N2'"), q("stale0"));
    // Another library's copy with the same number is left alone.
    EXPECT_EQ(row("select class_mark || askmarc_str from book_local where lib_id = '002'"), q("９１３other"));
    // Equal counts mean that the guard is set in the row of each library, not only in that of 001.
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from m_library_yobi where smallint_4 = 1")).toInt(),
              test::scalar(QStringLiteral("select count(*) from m_library_yobi")).toInt());
    EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Sync"), QString(), 1), QStringLiteral("On"));
    // Never again: the guard is set.
    test::exec(q("update book set class_mark = '８' where book_id = 1"));
    cpAdjustNdcData(nullptr);
    EXPECT_EQ(row("select class_mark from book where book_id = 1"), q("８"));
}

// Covers the ways in which less is done: an unlisted code or a closed guard leaves book and copy
// alone, while the two text settings at 0 only keep the texts and still let the class marks be
// repaired.
TEST_F(NdcRepair, NotListedGuardedOrSettingsOff) {
    struct Case {
        const char* name;
        QStringList codes;
        const char* extraIni;
        const char* guard;
        const char* bookMark;
        const char* copy;
    };
    const Case cases[] = {
        {"not listed: nothing", {QStringLiteral("BK-0043")}, "", "", "９１３", "９１３|old|oldlabel"},
        {"first yobi row says done",
         {QStringLiteral("bk-0042")},
         "",
         "update m_library_yobi set smallint_4 = 1 where id = '001'",
         "９１３",
         "９１３|old|oldlabel"},
        {"texts off: only the class marks",
         {QStringLiteral("bk-0042")},
         "[Login]\r\nedit_askmarc=0\r\nedit_label=0\r\n",
         "",
         "913",
         "913|old|oldlabel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp, so its changes are undone before it runs again. TearDown
        // must come first, or SetUp would save the test's own licence key as the one to restore.
        TearDown();
        SetUp();
        listCodes(c.codes, QString::fromUtf8(c.extraIni));
        if (*c.guard) test::exec(QString::fromUtf8(c.guard));
        cpAdjustNdcData(nullptr);
        EXPECT_EQ(row("select class_mark from book where book_id = 1"), q(c.bookMark));
        EXPECT_EQ(
            row("select class_mark || '|' || askmarc_str || '|' || label_str from book_local where lib_id = '001' and accn = 'N1'"),
            q(c.copy));
    }
}

// A database error leaves everything as it was, guard included, and reaches the caller.
TEST_F(NdcRepair, ErrorLeavesTheDatabaseAsItWas) {
    listCodes({QStringLiteral("BK-0042")});
    // The constraint can only be added while no row breaks it. N2 holds 913, so it is changed
    // first; the full-width ９１３ of the other copies passes. The repair then fails when it makes
    // N1's mark half-width.
    test::exec(QStringLiteral("update book_local set class_mark = '9' where accn = 'N2'"));
    test::exec(QStringLiteral("alter table book_local add constraint ndc_test_check check (class_mark <> '913')"));
    // The constraint is taken off when the test ends, also if a check fails, because book_local
    // may be a table of the installation that outlives this test.
    struct Drop {
        ~Drop() { test::exec(QStringLiteral("alter table book_local drop constraint ndc_test_check")); }
    } drop;
    EXPECT_THROW(cpAdjustNdcData(nullptr), std::exception);
    // The book's mark is repaired in the good case, so finding it full-width here shows that the
    // failed copy held back or undid that change too.
    EXPECT_EQ(row("select class_mark from book where book_id = 1"), q("９１３"));
    EXPECT_EQ(row("select smallint_4 from m_library_yobi where id = '001'"), QStringLiteral("0"));
}

// ---- the main form's timer ----

TEST_F(Records, MainFormTimerStartsOneRunAndStopsItCooperatively) {
    books(301);
    TfMain m;
    // The first run: started by the timer, ended by the thread; the timer runs again.
    m.timBookAutoUpdate->setInterval(0);
    m.timBookAutoUpdate->start();
    ASSERT_TRUE(bgupdateWaitFor([&] { return m.BookAutoUpdateThred != nullptr; }));
    // The form starts the timer again when the thread ends. The long interval keeps that from
    // starting a second run at once, which would finish the last book and clear the checkpoint
    // expected below.
    m.timBookAutoUpdate->setInterval(60000);
    EXPECT_FALSE(m.timBookAutoUpdate->isActive());  // one thread at a time
    ASSERT_TRUE(bgupdateWaitFor([&] { return m.BookAutoUpdateThred == nullptr; }));
    EXPECT_TRUE(m.timBookAutoUpdate->isActive());
    EXPECT_EQ(yobi("integer_2"), 300);

    // Closing: the thread in hand stops after its book and leaves its checkpoint.
    m.timBookAutoUpdate->stop();
    // Sends the step back to the first book and clears the title keys, so that keyed() counts only
    // what the second run does. The step may run again because 300 of 301 books left it
    // unfinished.
    test::exec(
        QStringLiteral("update m_library_yobi set integer_2 = 0 where id = '001'; update book set sk_title = null"));
    m.timBookAutoUpdate->setInterval(0);
    m.timBookAutoUpdate->start();
    ASSERT_TRUE(bgupdateWaitFor([&] { return m.BookAutoUpdateThred != nullptr; }));
    m.timBookAutoUpdate->setInterval(60000);
    ASSERT_TRUE(bgupdateWaitFor([] { return keyed() >= 3; }));
    // After the first run the timer was started again at the end of the thread. With this flag set
    // before the stop, it is expected to stay off.
    m.pblnOnClose = true;
    m.cpBookAutoUpdateStop();
    // No events are handled between the call and this check, so the call itself must have waited
    // for the thread and let go of it.
    EXPECT_EQ(m.BookAutoUpdateThred, nullptr);
    EXPECT_FALSE(m.timBookAutoUpdate->isActive());
    const int checkpoint = yobi("integer_2");
    EXPECT_GE(checkpoint, 3);
    EXPECT_LT(checkpoint, 300);
    EXPECT_EQ(yobi("date_5"), -1);
    // Signals from the ended thread may still be queued. They are delivered here, and even then
    // the timer must not start again.
    QApplication::processEvents();
    EXPECT_FALSE(m.timBookAutoUpdate->isActive());
}
