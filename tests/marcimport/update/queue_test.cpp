// The two queues against the loopback MARC service: SV numbers by ISBN (stored, merged,
// the once-a-day rule, a lookup that says nothing of the title) and keywords by SV number
// (quotes and backslashes, pairs once, the 7-day rule, a failing record that does not hold
// the queue up).
#include <gtest/gtest.h>

#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "marcimport/update/QueueRules.h"
#include "tests/marcimport/update/UpdateTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A record from TRC MARC with its ISBNs and one copy.
int trcRecord(TestRows& rows, const QString& isbn, const QString& isbn13, QVariant editKind = 0) {
    // The number is built from the ISBNs, so different ISBNs give different numbers: 4000000012
    // becomes TRC4000000012. A test can then see whether the queue has replaced it.
    const int id = rows.addRecord(
        {.title = QStringLiteral("TRCの本 ") + isbn + isbn13, .jpno = QStringLiteral("TRC") + isbn + isbn13});
    bound(
        QStringLiteral("update book set marc_kind = 'TRC', edit_kind = :k, isbn = :i, isbn13 = :j where book_id = :id"),
        {{QStringLiteral("k"), editKind},
         {QStringLiteral("i"), isbn},
         {QStringLiteral("j"), isbn13},
         {QStringLiteral("id"), id}},
        false);
    return id;
}

// Sums up a title as mark/tried today/number. The mark is 1 while the title waits, 0 once it has
// been taken and "-" if it was never queued; the date of the last try is kept as text in
// local_class. "0/true/1000001" is a title handled today that received the number 1000001.
QString queueState(int bookId) {
    return text(
        QStringLiteral(
            "select coalesce(local_betu_mark, '-') || '/' || (coalesce(local_class, '-') = to_char(current_date, 'YYYY/MM/DD'))"
            " || '/' || coalesce(jpno, '-') from book where book_id = %1")
            .arg(bookId));
}

// Counts the titles taken until none is waiting. The limit ends the loop should a title keep
// coming back.
int drain(const QString& url) {
    int taken = 0;
    while (cfReallocOne(url).took && taken < 50) ++taken;
    return taken;
}

// The cached library row is read again so that the next request carries the new password. A test
// that sets a wrong one has to put "pw" back for the lookups after it.
void setPassword(const char* pw) {
    bound(QStringLiteral("update m_library set passwd = :p where id = '001'"),
          {{QStringLiteral("p"), QLatin1String(pw)}}, false);
    cfGetM_Library(true);
}

}  // namespace

// Needs neither service nor database, as it checks just how a reply text is read.
TEST(SvnoReply, CodesAndNumbers) {
    struct Case {
        const char* name;
        const char* reply;
        bool ok;
        const char* text;
        // Tells whether the error concerns the library's access and not the title. The queue
        // relies on it: a title stays waiting after such a fault, since the lookup said nothing
        // about its ISBN.
        bool serviceFault;
    };
    // In the first case "SVNO:" is cut off and the blanks are trimmed, which leaves 1000001. Code
    // 10 is a valid answer with an empty number, so ok is true and callers have to check the text
    // as well.
    const Case cases[] = {
        {"a number after the five-character prefix", "SVNO: 1000001 ", true, "1000001", false},
        {"ERROR 10: no number, no error", "ERROR:10", true, "", false},
        {"lower-case error word", "error:25", false, "Error:25　認証失敗", true},
        {"wrong password", "ERROR:22", false, "Error:22　ＰＷ不正", true},
        {"a wrong ISBN belongs to the title", "ERROR:30", false, "Error:30　ＩＳＢＮ不正", false},
        {"no reply at all", "  ", false, "Error:XX　エラー原因不明", true},
        {"a code the table does not list", "ERROR:99", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TSvnoAnswer a = cfReadSvnoReply(QString::fromUtf8(c.reply));
        EXPECT_EQ(a.ok, c.ok);
        EXPECT_EQ(a.text, QString::fromUtf8(c.text));
        EXPECT_EQ(a.serviceFault, c.serviceFault);
    }
}

// Three titles qualify for the queue: only13, noNumber and merging. edited is kept out by its
// edit_kind of 2 and noIsbn by its blank ISBN, while holder already has the number that merging is
// going to receive.
TEST_F(UpdateTest, SvnoQueueStoresMergesAndTriesOnceADay) {
    const QString url = cfSvnoLookupUrl();
    ASSERT_EQ(url, service().lookupUrl());
    // Taken before the test's own titles exist, so that the checks can compare differences.
    const TSvnoCounts before = cfSvnoCounts();
    const int only13 = trcRecord(rows, QString(), QStringLiteral("9784000000001"));
    const int noNumber = trcRecord(rows, QStringLiteral("4000000012"), QString());
    const int merging = trcRecord(rows, QStringLiteral("4000101013"), QString());
    const QString mergingCopy = rows.addCopy({.bookId = merging});
    const int reservation = rows.addReserve({.bookId = merging, .userId = rows.addUser()});
    const int edited = trcRecord(rows, QStringLiteral("4000101021"), QString(), 2);
    const int noIsbn = trcRecord(rows, QString(), QStringLiteral("  "));
    // The service answers 4000101013 with this number. merging therefore cannot simply take it and
    // has to be joined to this record.
    const int holder = rows.addRecord({.title = QStringLiteral("SVの本"), .jpno = QStringLiteral("2000101")});
    const QString holderCopy = rows.addCopy({.bookId = holder});
    const QString only13Copy = rows.addCopy({.bookId = only13});
    // Cleared first, so that the 1 found later must come from the queue's own work.
    bound(QStringLiteral("update book_local set sync_flg = 0 where accn in (:a, :b)"),
          {{QStringLiteral("a"), mergingCopy}, {QStringLiteral("b"), only13Copy}}, false);

    const TSvnoCounts counted = cfSvnoCounts();
    EXPECT_EQ(counted.notApplied - before.notApplied, 3);
    EXPECT_EQ(counted.noIsbn - before.noIsbn, 1);
    // Counting does not queue anything; the titles start to wait with the call that follows.
    EXPECT_EQ(counted.waiting, before.waiting);
    EXPECT_EQ(cpQueueSvno(), 3);
    EXPECT_EQ(cfSvnoCounts().waiting - before.waiting, 3);
    EXPECT_EQ(drain(url), 3);

    // Found by its ISBN-13 alone: out of the queue, stamped with today's date, and its former
    // number replaced.
    EXPECT_EQ(queueState(only13), QStringLiteral("0/true/1000001"));
    EXPECT_EQ(number(QStringLiteral("select sync_flg from book_local where accn = '%1'").arg(only13Copy)), 1);
    EXPECT_EQ(queueState(noNumber), QStringLiteral("0/true/TRC4000000012"));  // ERROR 10: left alone
    EXPECT_EQ(queueState(edited), QStringLiteral("-/false/TRC4000101021"));
    EXPECT_EQ(queueState(noIsbn), QStringLiteral("-/false/TRC  "));
    // The title whose number another record has went into that record with its copy and reservation.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book where book_id = %1").arg(merging)), 0);
    EXPECT_EQ(number(QStringLiteral("select book_id from book_local where accn = '%1'").arg(mergingCopy)), holder);
    EXPECT_EQ(number(QStringLiteral("select sync_flg from book_local where accn = '%1'").arg(mergingCopy)), 1);
    EXPECT_EQ(number(QStringLiteral("select book_id from reserve where id = %1 and lib_id = '001'").arg(reservation)),
              holder);
    EXPECT_EQ(number(QStringLiteral("select book_id from book_local where accn = '%1'").arg(holderCopy)), holder);

    // Tried today: the button does not queue them again.
    EXPECT_EQ(cpQueueSvno(), 0);
    // An old date makes the title due again, which shows that the stamp, and not the earlier
    // answer, held it back.
    bound(QStringLiteral("update book set local_class = '2000/01/01' where book_id = :id"),
          {{QStringLiteral("id"), noNumber}}, false);
    EXPECT_EQ(cpQueueSvno(), 1);
    bound(QStringLiteral("update book set isbn = '' where book_id = :id"), {{QStringLiteral("id"), noNumber}}, false);
    // Its ISBN went blank while it waited: taken out of the queue, not stamped, not asked.
    const size_t asked = service().seen().size();
    // took is true although nothing was asked. The step used up a queue entry, so a caller that
    // loops on took, as drain does, goes on to the next title instead of stopping here.
    const TSvnoStep s = cfReallocOne(url);
    EXPECT_TRUE(s.took);
    EXPECT_EQ(service().seen().size(), asked);
    EXPECT_EQ(queueState(noNumber), QStringLiteral("0/false/TRC4000000012"));
    EXPECT_FALSE(cfReallocOne(url).took);
}

// A lookup the service refuses says nothing of the title: it stays queued with its date, and
// a title another workstation is taking is passed over.
TEST_F(UpdateTest, SvnoServiceFaultKeepsTheTitleAndTakersDoNotMeet) {
    const QString url = cfSvnoLookupUrl();
    const int first = trcRecord(rows, QStringLiteral("4000000020"), QString());
    const int second = trcRecord(rows, QStringLiteral("4000000039"), QString());
    ASSERT_EQ(cpQueueSvno(), 2);
    // The wrong password lasts for a single call and is put back before the checks, so the lookup
    // of the second title can succeed.
    setPassword("wrong");
    const TSvnoStep refused = cfReallocOne(url);
    setPassword("pw");
    EXPECT_EQ(refused.bookId, first);
    EXPECT_FALSE(refused.answer.ok);
    EXPECT_TRUE(refused.answer.serviceFault);
    EXPECT_EQ(refused.answer.text, QStringLiteral("Error:22　ＰＷ不正"));
    // Still marked as waiting and without today's date, so the refused lookup does not use up the
    // title's one try for the day.
    EXPECT_EQ(queueState(first), QStringLiteral("1/false/TRC4000000020"));

    // The second connection plays the other workstation: its open transaction keeps the row of the
    // first title locked until the test ends. cfReallocOne has to pass over that row. Waiting for
    // it would never end, because the lock is released by this same thread.
    db::Connection other;
    other.open(pconMain->connectionString());
    db::Transaction taking(other);
    db::Query lock(other);
    lock.setSql(QStringLiteral("select 1 from book where book_id = :id for update"));
    lock.bind(QStringLiteral("id"), first);
    lock.open();
    EXPECT_EQ(cfReallocOne(url).bookId, second);
}

TEST_F(UpdateTest, KeywordsAddedOnceAsReceivedWithTheDoneMark) {
    const int book = rows.addRecord({.title = QStringLiteral("キーワードの本"), .jpno = QStringLiteral("3000001")});
    // A pair that is already stored under seq 5. New keywords must be numbered from 6, and this
    // pair must not appear a second time.
    bound(QStringLiteral(
              "insert into book_keyword (book_id, seq, keyword, keyword_yomi) values (:id, 5, '昔話', 'ムカシバナシ')"),
          {{QStringLiteral("id"), book}}, false);
    const int noHit = rows.addRecord({.title = QStringLiteral("見つからない本"), .jpno = QStringLiteral("3999999")});
    const int noNumber = rows.addRecord({.title = QStringLiteral("番号のない本")});
    const int edited = rows.addRecord({.title = QStringLiteral("修正した本"), .jpno = QStringLiteral("3000001")});
    // An edited record is left out even though the service has keywords for its number.
    exec(QStringLiteral("update book set edit_kind = 1 where book_id = %1").arg(edited));
    exec(QStringLiteral("update book set jpno = ' ' where book_id = %1").arg(noNumber));
    MsgRecorder boxes;
    QList<int> handled;
    // bookId 0 means that nothing is waiting. The limit of 20 keeps a record that never gets done
    // from looping forever.
    for (int i = 0; i < 20; ++i) {
        const TKeywordStep s = cfImportNextKeyword(nullptr, {});
        if (s.bookId == 0) break;
        EXPECT_EQ(s.outcome, TKeywordStep::Done);
        handled << s.bookId;
    }
    EXPECT_TRUE(handled.contains(book));
    EXPECT_TRUE(handled.contains(noHit));
    EXPECT_FALSE(handled.contains(noNumber));  // passed over, not waited on
    EXPECT_FALSE(handled.contains(edited));
    // The quotes and backslashes are stored exactly as received. The last keyword has no reading
    // and gets an empty string; a null would show as "-".
    EXPECT_EQ(
        text(QStringLiteral(
                 "select string_agg(seq || '=' || keyword || '|' || coalesce(keyword_yomi, '-'), ' ; ' order by seq)"
                 " from book_keyword where book_id = %1")
                 .arg(book)),
        QStringLiteral(
            "5=昔話|ムカシバナシ ; 6=O'Brien|オブライエン ; 7=C:\\Users\\'x'\\|\\' ; 8=妖怪|ヨウカイ ; 9=読みなし|"));
    // A record for which the service has no keywords is marked done as well, so it is not asked
    // for again at every step.
    EXPECT_EQ(
        number(
            QStringLiteral(
                "select count(*) from book where book_id in (%1, %2) and keywordrealloc = 0 and keywordreallocd is not null")
                .arg(book)
                .arg(noHit)),
        2);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_keyword where book_id = %1").arg(noHit)), 0);
    EXPECT_TRUE(boxes.calls.empty());
    // Done: asked again only when queued again.
    EXPECT_EQ(cfImportNextKeyword(nullptr, {}).bookId, 0);
    EXPECT_GE(cfKeywordCounts().edited, 1);
}

// The rule counts calendar days and not hours. At noon, both 23:59 seven days ago and midnight six
// days ago lie about six and a half days back, yet the first record is queued and the second is
// not.
TEST_F(UpdateTest, KeywordQueueSevenDayRule) {
    struct Case {
        const char* name;
        const char* handled;  // keywordreallocd
        bool all;
        bool queued;
    };
    const Case cases[] = {
        {"seven days ago, late in the day", "current_date - 7 + time '23:59'", false, true},
        {"six days ago, at midnight", "current_date - 6", false, false},
        {"today", "now()", false, false},
        {"today, every record asked for", "now()", true, true},
    };
    const int book = rows.addRecord({.title = QStringLiteral("週の本"), .jpno = QStringLiteral("3999998")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The date is an SQL expression, so it goes into the statement as text and the server
        // works it out from its own clock.
        exec(QStringLiteral("update book set keywordrealloc = 0, keywordreallocd = %1 where book_id = %2")
                 .arg(QLatin1String(c.handled))
                 .arg(book));
        cpQueueKeywords(c.all);
        EXPECT_EQ(number(QStringLiteral("select keywordrealloc from book where book_id = %1").arg(book)),
                  c.queued ? 1 : 0);
    }
}

// A record whose keywords cannot be stored is skipped for the opening and the queue goes on;
// a service that refuses leaves every record waiting.
TEST_F(UpdateTest, KeywordFaultsDoNotHoldTheQueueOrUseRecordsUp) {
    // Makes an insert into book_keyword fail while the session setting is on, which stands for a
    // record whose keywords cannot be stored.
    exec(QStringLiteral(
        "create or replace function test_fail_keyword() returns trigger language plpgsql as $$"
        " begin if current_setting('bokla.test_fail', true) = 'on' then raise exception 'injected'; end if;"
        " return new; end $$"));
    exec(QStringLiteral(
        "create trigger test_fail_keyword before insert on book_keyword for each row execute function test_fail_keyword()"));
    struct Drop {
        ~Drop() {
            exec(QStringLiteral("reset bokla.test_fail"));
            exec(QStringLiteral("drop trigger test_fail_keyword on book_keyword"));
        }
    } drop;
    // The service has keywords for 3000001, so the insert is really reached and the trigger fires.
    const int failing = rows.addRecord({.title = QStringLiteral("失敗する本"), .jpno = QStringLiteral("3000001")});
    const int next = rows.addRecord({.title = QStringLiteral("次の本"), .jpno = QStringLiteral("3999997")});
    MsgRecorder boxes;
    exec(QStringLiteral("set bokla.test_fail = 'on'"));
    const TKeywordStep s = cfImportNextKeyword(nullptr, {});
    exec(QStringLiteral("reset bokla.test_fail"));
    EXPECT_EQ(s.bookId, failing);
    EXPECT_EQ(s.outcome, TKeywordStep::RecordFault);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("E00001"));
    // Nothing was stored and no date was set, so the record is still waiting for a later try.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_keyword where book_id = %1").arg(failing)), 0);
    EXPECT_EQ(
        number(QStringLiteral("select count(*) from book where book_id = %1 and keywordreallocd is null").arg(failing)),
        1);
    // The caller hands in the ids that failed. Without that set the same record, still waiting,
    // would be chosen again and the next one would never have its turn.
    EXPECT_EQ(cfImportNextKeyword(nullptr, {failing}).bookId, next);

    setPassword("wrong");
    const TKeywordStep refused = cfImportNextKeyword(nullptr, {});
    setPassword("pw");
    // The set is empty here, so the failed record is chosen again. This time the service refuses,
    // which is reported as ServiceFault and again leaves the record without a date.
    EXPECT_EQ(refused.bookId, failing);
    EXPECT_EQ(refused.outcome, TKeywordStep::ServiceFault);
    EXPECT_EQ(
        number(QStringLiteral("select count(*) from book where book_id = %1 and keywordreallocd is null").arg(failing)),
        1);
}

// Another workstation finished the record between the choice and the write: nothing is added
// twice. The lookup address falls back to the online catalogue's script.
TEST_F(UpdateTest, KeywordRecordFinishedElsewhereIsNotWrittenAgain) {
    const int book = rows.addRecord({.title = QStringLiteral("二台の本"), .jpno = QStringLiteral("3000001")});
    db::Connection other;
    other.open(pconMain->connectionString());
    // The callback runs after the record has been chosen and before its keywords are written. It
    // marks the record as done through a second connection, as another workstation would, so the
    // write has to look at the record's state again.
    const TKeywordStep s = cfImportNextKeyword(nullptr, {}, [&](const TKeywordStep& step) {
        ASSERT_EQ(step.bookId, book);
        db::Query q(other);
        q.setSql(QStringLiteral("update book set keywordrealloc = 0, keywordreallocd = now() where book_id = :id"));
        q.bind(QStringLiteral("id"), book);
        q.exec();
    });
    EXPECT_EQ(s.outcome, TKeywordStep::Done);
    // Finding the record already finished counts as Done and not as a fault, with nothing added
    // although the service has keywords for this number.
    EXPECT_EQ(s.added, 0);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_keyword where book_id = %1").arg(book)), 0);

    // An address of blanks counts as none. The change is seen without reading the cached settings
    // again.
    exec(QStringLiteral("update m_library_yobi set varchar_5 = '  ' where id = '001'"));
    EXPECT_TRUE(cfSvnoLookupUrl().endsWith(QStringLiteral("/is_sv/is_sv.php")));
    // Puts the loopback address back. SetUpTestSuite writes it once for the suite, so tests that
    // follow would otherwise ask the fallback address.
    bound(QStringLiteral("update m_library_yobi set varchar_5 = :u where id = '001'"),
          {{QStringLiteral("u"), service().lookupUrl()}}, false);
    EXPECT_EQ(cfSvnoLookupUrl(), service().lookupUrl());
}
