// The online-catalogue sync tool against the loopback service: request format, reply
// codes, key lists, batches, flags cleared only for what the service took, the full
// re-send handshake, the proxy, the detail log and the single instance.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "foundation/Func2.h"
#include "foundation/Scramble.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/SettingsFile.h"
#include "shell/StartUpFunc.h"
#include "tests/fakes/FakeHttp.h"
#include "tests/fakes/ZipBomb.h"
#include "tests/fakes/opalix/OpalixFake.h"
#include "tests/support/TestDb.h"
#include "tools/sync/OpalixDbSync/DBSyncFunc.h"
#include "tools/sync/OpalixDbSync/Unit1.h"

using namespace bokla;
using namespace bokla::dbsync;
using fakes::OpalixFake;

namespace {

// Letters and digits alone, so percent-encoding leaves it unchanged. The detail log test can
// therefore search for this one spelling and would find the password in an encoded request body as
// well.
const QString kServicePassword = QStringLiteral("pwSecret42");

QString ini(const QString& key) { return cfIni_WR(QStringLiteral("Luncher"), key, QString(), 1); }
// Counts the rows still waiting to be sent. The condition is pasted in behind "and" without
// brackets, so one that contains "or" has to bring its own.
int flagged(const QString& table, const QString& where = QStringLiteral("true")) {
    return test::scalar(QStringLiteral("select count(*) from %1 where sync_flg = 1 and %2").arg(table, where)).toInt();
}
// The tests judge a marker by its existence alone, which is why touchMarker can write an empty
// file.
bool marker(const QString& n) { return QFile::exists(GetPath() + QStringLiteral("DbSyncSize_%1.txt").arg(n)); }
void touchMarker(const QString& n) {
    test::writeFile(GetPath() + QStringLiteral("DbSyncSize_%1.txt").arg(n), QByteArray());
}

// Holdings "SY00001" ... of library 001, each with a record of its own, all flagged.
void addHoldings(int n) {
    // The record numbers begin at 900001 because TearDown deletes books from 900000 upwards. Rows
    // added below that would stay in the test database.
    test::exec(QStringLiteral("insert into book (book_id, jpno, title1) select 900000 + i, 'JP' || i, '本' || i"
                              "  from generate_series(1, %1) i")
                   .arg(n));
    // The zero padding makes text order equal number order: 'SY00500' sorts before 'SY00501'. The
    // batch tests rely on this when they compare accn with <= to find which copies went first.
    test::exec(
        QStringLiteral("insert into book_local (lib_id, accn, book_id, valid_flg, sync_flg)"
                       " select '001', 'SY' || lpad(i::text, 5, '0'), 900000 + i, 1, 1 from generate_series(1, %1) i")
            .arg(n));
}

// Rows of the error log that carry the message I/code (its text up to the first placeholder).
int logged(const char* code) {
    // Finds a message by the text in front of its placeholder, taken as a prefix of the logged
    // line. No arg() is applied to this string, so '%1' reaches the database as written. The
    // message needs some text before its placeholder, since an empty prefix would match every row.
    // Older rows count too, so callers compare the number before and after a run.
    return test::scalar(
               QStringLiteral(
                   "select count(*) from syserr_log s join message_mst m on m.msg_syu = 'I' and m.msg_cd = '") +
               QLatin1String(code) + QStringLiteral("' where s.naiyo like split_part(m.msg_text, '%1', 1) || '%'"))
        .toInt();
}

// Memory the process holds now, in whole MB, from the Linux status file. A line "VmRSS: 51200 kB"
// is cut behind its label, trimmed and split at the blank, giving 51200 / 1024 = 50.
qint64 residentMb() {
    for (const QByteArray& l : test::readFile(QStringLiteral("/proc/self/status")).split('\n'))
        if (l.startsWith("VmRSS:")) return l.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    // Reached when the status file has no such line. The growth worked out from it is then the
    // whole peak plus one, so a memory limit fails rather than passing unnoticed.
    return -1;
}

// One run of the tool's passes: its time and the memory it took beyond what was resident.
struct TMeasuredRun {
    qint64 ms;
    // Peak of the run less the resident size before it. Both are rounded down to whole MB, so the
    // figure can be off by less than one.
    qint64 grownMb;
};
TMeasuredRun measuredSyncRun() {
    // The resident size is taken first and the peak reset next, so memory held before the run is
    // not charged to it. With 50 MB resident and a peak of 61440 KB the result is 60 - 50 = 10.
    const qint64 resident = residentMb();
    fakes::resetPeakRss();
    QElapsedTimer t;
    t.start();
    cpSyncRunSteps();
    return {t.elapsed(), fakes::peakRssKb() / 1024 - resident};
}

// The settings file without the time of the last pass, which every run writes.
QByteArray settingsFile() {
    QByteArray out;
    // Blank lines are dropped too, so an added or missing empty line is no difference. The order
    // of the lines is kept, so a key that moved does count as a change.
    for (const QByteArray& l : test::readFile(GetPath() + QStringLiteral("BOKLALogin.ini")).split('\n'))
        if (!l.startsWith("LastSyncTime=") && !l.isEmpty()) out += l + '\n';
    return out;
}

// Another workstation can take the run lock: the run has let it go.
bool runLockFree() {
    // The probe needs a connection of its own. PostgreSQL holds these locks per session and lets a
    // session take its own lock again, so asking on the holder's connection would report a held
    // lock as free.
    db::Connection other;
    other.open(cfDbConnecString(QString(), test::dbName()));
    db::Query q(other);
    // The try form answers at once instead of waiting, so a lock that was left behind shows up as
    // a failed check and not as a hanging test.
    q.openSql(QStringLiteral("select pg_try_advisory_lock(hashtext('bokla online catalogue sync'))"));
    const bool free = q.value(0).toBool();
    // Given back straight away, or the probe itself would keep the next run of the tool out.
    if (free) q.openSql(QStringLiteral("select pg_advisory_unlock(hashtext('bokla online catalogue sync'))"));
    return free;
}

// The values of a record line (kind TAB key TAB values), split at the commas.
QStringList values(const QString& line) { return line.section(QLatin1Char('\t'), 2).split(QLatin1Char(',')); }

// Points the tool at the loopback service through the settings file and the database, then clears
// whatever could already be waiting to be sent. googletest builds a new fixture for each test, so
// the requests seen and the waits start empty there. Inside one test they add up over its runs,
// which is why tests with several cases note a count before each run.
class DbSync : public ::testing::Test {
protected:
    OpalixFake fake;
    // Lengths the tool asked to wait, in the order asked. The hook set in SetUp just records them
    // and returns.
    std::vector<int> waits;

    void SetUp() override {
        // The switch has to read exactly "On": SwitchOffNoServerAndSecondStartSendNothing writes
        // "on" and expects no request.
        test::writeIni(
            QStringLiteral("[Login]\r\ndbServer=localhost\r\n[Luncher]\r\nSync_m30=On\r\nSyncServiceHost=%1\r\n")
                .arg(fake.host()));
        // Two addresses are in play: sync3_uri takes the data calls, SyncServiceHost the request
        // check and the finish. Setting the port back to '-0' here also ends the proxy use of an
        // earlier test, whose proxy_addr is left in the table.
        test::exec(QStringLiteral("update m_network set sync3_uri = '%1', proxy_port = '-0', protocol = '1.1'")
                       .arg(fake.dataAddress()));
        // The licence key travels as ID in the query and the password as PW.
        test::exec(QStringLiteral("update m_library set license_key = 'SVC001', passwd = '%1'").arg(kServicePassword));
        // Rows that belong to the test database may carry flags of their own. With all flags at 0
        // and the key tables empty, a later count covers just what the test itself adds.
        test::exec(QStringLiteral("update rental set sync_flg = 0; update book_local set sync_flg = 0;"
                                  " update m_possess set sync_flg = 0; delete from tmp_sync_rental;"
                                  " delete from tmp_sync_book_local"));
        // The hook holds a pointer to this fixture, so TearDown has to take it out before the
        // fixture is destroyed.
        cpSetSyncWait([this](int s) { waits.push_back(s); });
        // In milliseconds. It keeps a test with a silent service short; tests that measure a run
        // set their own value.
        cpSetSyncTimeout(300);
        // Markers are files and outlive a test, so one left by an earlier test would spoil the
        // marker checks.
        for (const char* m : {"0", "99"})
            QFile::remove(GetPath() + QStringLiteral("DbSyncSize_%1.txt").arg(QLatin1String(m)));
    }
    void TearDown() override {
        cpSetSyncWait({});
        cpSetSyncTimeout(0);
        pblnSyncDetailLog = false;
        // Cleans up by reserved ranges, not by what a test really added: loans and reservations
        // from 9000000, books from 900000, copies beginning with SY, places and user groups
        // beginning with 9. A new test has to keep its rows inside these ranges or extend the
        // list.
        test::exec(QStringLiteral(
            "delete from rental where id >= 9000000; delete from reserve where id >= 9000000;"
            " delete from book_local where accn like 'SY%'; delete from book_keyword where book_id >= 900000;"
            " delete from book where book_id >= 900000; delete from m_possess where id like '9%';"
            " delete from m_kind_user1 where id like '9%'"));
    }
};

}  // namespace

// Checks the conversions alone, with neither service nor database set up. Values have the
// characters that would break a record line or form replaced by full-width ones, and a CR LF pair
// gives one <BR>, not two. cfParseSyncRequest is lenient and returns a date alone, while
// cfSyncRequestFromReply demands the full date and time and otherwise answers kNoRequest.
TEST(DbSyncValues, EscapingEncodingDatesAndReadingKeys) {
    struct Case {
        const char* name;
        QString got, want;
    };
    // For dates a missing month or day becomes 01, eight digits are cut 4-2-2, and a short year is
    // padded: "99" gives 0099/01/01. Text without digits or with an impossible day returns the
    // second argument, here "D". Reading keys come out as large full-width katakana without
    // blanks, long marks and dots, so different spellings of one reading meet in the same key.
    const Case cases[] = {
        {"value: ampersand, quote, apostrophe", cfEscapeValue(QStringLiteral("a&b\"c'd")), QStringLiteral("a＆b”c’d")},
        {"value: line breaks", cfEscapeValue(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a<BR>b<BR>c<BR>d")},
        {"value: = < > ;", cfEscapeValue(QStringLiteral("=<>;")), QStringLiteral("＝＜＞；")},
        {"field: <BR> becomes full width", cfEscapeField(QStringLiteral("<BR>")), QStringLiteral("＜BR＞")},
        {"wire: ampersand", QString::fromLatin1(cfEncodeData(QStringLiteral("&"))), QStringLiteral("%EF%BC%86")},
        {"wire: TAB LF space plus", QString::fromLatin1(cfEncodeData(QStringLiteral("\t\n +"))),
         QStringLiteral("%09%0A%20+")},
        {"wire: comma slash apostrophe kept", QString::fromLatin1(cfEncodeData(QStringLiteral(",/'"))),
         QStringLiteral(",/'")},
        {"wire: percent and braces", QString::fromLatin1(cfEncodeData(QStringLiteral("%{}"))),
         QStringLiteral("%25%7B%7D")},
        {"date 2005.4", cfRepairDate(QStringLiteral("2005.4"), QStringLiteral("D")), QStringLiteral("2005/04/01")},
        {"date 2005", cfRepairDate(QStringLiteral("2005"), QStringLiteral("D")), QStringLiteral("2005/01/01")},
        {"date 20050315", cfRepairDate(QStringLiteral("20050315"), QStringLiteral("D")), QStringLiteral("2005/03/15")},
        {"date 99 padded", cfRepairDate(QStringLiteral("99"), QStringLiteral("D")), QStringLiteral("0099/01/01")},
        {"date without digits", cfRepairDate(QStringLiteral("不明"), QStringLiteral("D")), QStringLiteral("D")},
        {"date month 13", cfRepairDate(QStringLiteral("2005.13"), QStringLiteral("D")), QStringLiteral("D")},
        {"date 2005/2/30", cfRepairDate(QStringLiteral("2005/2/30"), QStringLiteral("D")), QStringLiteral("D")},
        {"key: small kana and blank", cfReadingKey(QStringLiteral("がっこう　としょ")),
         QStringLiteral("ガツコウトシヨ")},
        {"key: ha becomes wa", cfReadingKey(QStringLiteral("はな")), QStringLiteral("ワナ")},
        {"key: va", cfReadingKey(QStringLiteral("ヴァイオリン")), QStringLiteral("バイオリン")},
        {"key: circled one", cfReadingKey(QStringLiteral("①")), QStringLiteral("１")},
        {"key: circled twenty", cfReadingKey(QStringLiteral("⑳")), QStringLiteral("２０")},
        {"key: long mark and dot gone", cfReadingKey(QStringLiteral("コーヒー・ブレイク")),
         QStringLiteral("コヒブレイク")},
        {"request: time in the body",
         cfParseSyncRequest(QStringLiteral("<html><body>Sync 2026/12/01 10:00:00</body></html>")),
         QStringLiteral("2026/12/01 10:00:00")},
        {"request: NONE", cfParseSyncRequest(QStringLiteral("<BODY>NONE</BODY>")), kNoRequest},
        {"request: no body element, used whole", cfParseSyncRequest(QStringLiteral(" sync 2026/12/02 ")),
         QStringLiteral("2026/12/02")},
        {"request: empty", cfParseSyncRequest(QString()), kNoRequest},
        {"request time: the service's form", cfSyncRequestFromReply("<BODY>SYNC 2026/12/01 10:00:00</BODY>"),
         QStringLiteral("2026/12/01 10:00:00")},
        {"request time: a line after it", cfSyncRequestFromReply("SYNC 2026/12/01 10:00:00\n[Archive]"), kNoRequest},
        {"request time: hour 24", cfSyncRequestFromReply("SYNC 2026/12/01 24:00:00"), kNoRequest},
        {"request time: date alone", cfSyncRequestFromReply("SYNC 2026/12/02"), kNoRequest},
        {"key: half width and wo", cfReadingKey(QStringLiteral("ｦﾝ")), QStringLiteral("オン")},
    };
    for (const Case& c : cases) {
        // All cases share one EXPECT line, so without the trace a failure would not tell which
        // conversion broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

// The reply code is found by searching the text. Acceptance outranks refusal, so "Sync Ng Auth Ok
// Recv" gives 0 and not 9. Upper and lower case matter: "sync ok" gives -1, the same as an empty
// reply.
TEST(DbSyncValues, ReplyCodesAndKeyRanges) {
    struct Code {
        const char* reply;
        int code;
    };
    for (const Code& c :
         {Code{"", -1}, Code{"<BODY>Auth Ok Recv", 0}, Code{"<BODY>Auth Ok RRcv", 1}, Code{"<BODY>Auth Ok Wait", 8},
          Code{"<BODY>Sync Ng</BODY>", 9}, Code{"Sync Ng Auth Ok Recv", 0}, Code{"Sync Ok", 0}, Code{"sync ok", -1}}) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(cfReplyCode(QString::fromLatin1(c.reply)), c.code);
    }
    struct Range {
        const char* name;
        // Keys in ascending order, each with a mark telling whether its row still exists.
        TKeyList keys;
        bool found;
        const char* text;
    };
    auto k = [](const char* key, bool live) { return std::make_pair(QString::fromLatin1(key), live); };
    // A range names the live neighbours of a gap, not the missing keys. With 3 and 4 gone the
    // neighbours are 2 and 5. If no live key follows, the text is AF and the last live key; if
    // none precedes, 0 takes the lower place.
    const Range ranges[] = {
        {"3 and 4 gone", {k("1", true), k("2", true), k("3", false), k("4", false), k("5", true)}, true, "2,5"},
        {"all after 1 gone", {k("1", true), k("2", false), k("3", false)}, true, "AF,1"},
        {"the first gone", {k("1", false), k("2", true)}, true, "0,2"},
        {"nothing gone", {k("1", true), k("2", true)}, false, ""},
        {"empty", {}, false, ""},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.name);
        TKeyRange range;
        EXPECT_EQ(cfFindKeyRange(r.keys, range), r.found);
        // The text is compared only when a gap was found; without one the function's answer is
        // false and the range is not looked at.
        if (r.found) EXPECT_EQ(range.text(), QString::fromLatin1(r.text));
    }
}

// An address moves to the current script when its host is SyncServiceHost or the former
// SyncServiceHost2, whatever older dbsync path it has. The slash at the end of the former host
// must not prevent the match.
TEST(DbSyncValues, AddressesOfRequestsAndFormerServiceAddresses) {
    test::writeIni(QStringLiteral(
        "[Luncher]\r\nSyncServiceHost=https://sync.example\r\nSyncServiceHost2=https://old.example/\r\n"));
    EXPECT_EQ(cfCurrentDataAddress(QStringLiteral("https://old.example/dbsync2/dbsync2.php")),
              QStringLiteral("https://sync.example/dbsync4/dbsync4.php"));
    EXPECT_EQ(cfCurrentDataAddress(QStringLiteral("https://sync.example/dbsync3/dbsync3.php")),
              QStringLiteral("https://sync.example/dbsync4/dbsync4.php"));
    // A host named in neither setting is left as it is, old path included, because it may be a
    // service of its own.
    EXPECT_EQ(cfCurrentDataAddress(QStringLiteral("https://other.example/dbsync3/dbsync3.php")),
              QStringLiteral("https://other.example/dbsync3/dbsync3.php"));
    // The settings are global to the tool, so they are reset first to keep values of an earlier
    // test out of the address.
    prSync = TSyncSettings();
    prSync.baseUrl = QStringLiteral("https://sync.example/dbsync4/dbsync4.php");
    prSync.serviceId = QStringLiteral("S1");
    // Word and call number go into the script name, dbsync4.php becoming dbsync4_m05_2.php, and
    // the extra parameters follow the ID unchanged.
    EXPECT_EQ(cfRequestAddress(QStringLiteral("m05"), 2, QStringLiteral("&RF=0")),
              QStringLiteral("https://sync.example/dbsync4/dbsync4_m05_2.php?ID=S1&RF=0"));
}

// Call 1 asks whether the service will receive, call 2 carries the data. Each case changes the
// answer to call 1 alone, so the run's behaviour follows from that reply.
TEST_F(DbSync, AuthenticationRepliesDecideWhetherDataGoesAndSetTheMarkers) {
    struct Case {
        const char* name;
        QByteArray reply;
        bool sent;
        // Whether each marker file exists after the run, which begins with 99 present and 0
        // absent. Recv leaves both as they were, a plain Sync Ng adds 0 and keeps 99, and RRcv,
        // Wait or an empty reply removes 99.
        bool marker0, marker99;
    };
    const Case cases[] = {
        {"Recv", "<BODY>Auth Ok Recv</BODY>", true, false, true},
        {"RRcv", "<BODY>Auth Ok RRcv</BODY>", false, false, false},
        {"Wait", "<BODY>Auth Ok Wait</BODY>", false, false, false},
        {"Sync Ng", "<BODY>Sync Ng</BODY>", false, true, true},
        {"Sync Ng then Recv", "<BODY>Sync Ng Auth Ok Recv</BODY>", true, false, true},
        {"empty", "", false, false, false},
    };
    addHoldings(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case clears the flag, so it is set again to give every case something to
        // send.
        test::exec(QStringLiteral("update book_local set sync_flg = 1 where accn = 'SY00001'"));
        QFile::remove(GetPath() + QStringLiteral("DbSyncSize_0.txt"));
        touchMarker(QStringLiteral("99"));
        // The service remembers the calls of earlier cases, so only the increase belongs to this
        // one.
        const int before = fake.count("m30", 2);
        fake.setScript([&c](const OpalixFake::TSeen& r, int) {
            if (r.number == 1) return OpalixFake::TReply{OpalixFake::TReply::Body, c.reply};
            return OpalixFake::defaultReply(r);
        });
        cpSyncRunSteps();
        // A single holding fills one batch at most, so the increase is 1 or 0.
        EXPECT_EQ(fake.count("m30", 2) - before, c.sent ? 1 : 0);
        EXPECT_EQ(flagged(QStringLiteral("book_local"), QStringLiteral("accn = 'SY00001'")), c.sent ? 0 : 1);
        EXPECT_EQ(marker(QStringLiteral("0")), c.marker0);
        EXPECT_EQ(marker(QStringLiteral("99")), c.marker99);
    }
}

// The holdings are cut 500 + 500 + 1, and call 3 follows once, after the last batch. The later
// checks read the first request field by field, as an example for all of them.
TEST_F(DbSync, ThousandAndOneHoldingsGoInBatchesOf500ThenTheEnd) {
    addHoldings(1001);
    cpSyncRunSteps();
    const auto data = fake.seen("m30", 2);
    // An ASSERT, because the lines below index into the list and would read past its end if a
    // batch were absent.
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].lines(QStringLiteral("m30_collection")).size(), 500);
    EXPECT_EQ(data[1].lines(QStringLiteral("m30_collection")).size(), 500);
    EXPECT_EQ(data[2].lines(QStringLiteral("m30_collection")).size(), 1);
    EXPECT_EQ(fake.count("m30", 3), 1);
    EXPECT_EQ(flagged(QStringLiteral("book_local")), 0);
    // The hook records waits of other lengths as well; the check is for exactly four of 120.
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 120), 4);
    // The request as the service reads it.
    EXPECT_EQ(data[0].queryValue("ID"), "SVC001");
    EXPECT_EQ(data[0].queryValue("RF"), "0");
    EXPECT_EQ(data[0].field("PW"), kServicePassword.toUtf8());
    // The settings file says localhost, yet the service is told "(local)".
    EXPECT_EQ(data[0].field("SV"), "(local)");
    EXPECT_EQ(data[0].field("DB"), "boklav2");
    // The password leads the form body and is not part of the query of a data call.
    EXPECT_TRUE(data[0].rawBody.startsWith("PW="));
    EXPECT_EQ(data[0].version, "HTTP/1.1");
    EXPECT_EQ(data[0].headers.value("content-type"), "application/x-www-form-urlencoded");
    // "-0", the network screen's "no proxy", reads as port 0: the proxy switch is on, without a proxy server.
    EXPECT_EQ(data[0].headers.value("connection"), "Keep-Alive");
    EXPECT_FALSE(data[0].headers.contains("user-agent"));
    EXPECT_FALSE(data[0].headers.contains("accept"));
    // The finish call ends the run with the time as 14 digits.
    const auto all = fake.seen();
    // The finish call has to be the very last request, so that the service hears of the end after
    // all data.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().script, "dbsync4_sync_fin.php");
    EXPECT_EQ(all.back().queryValue("DT").size(), 14);
    EXPECT_FALSE(ini(QStringLiteral("LastSyncTime")).isEmpty());
}

// A flag is cleared per batch, when that batch is accepted. The first 500 copies are therefore
// done although the run fails later, and the next run takes up from SY00501.
TEST_F(DbSync, RefusedBatchKeepsItsFlagsAndTheNextRunSendsTheRest) {
    addHoldings(1001);
    fake.setScript([](const OpalixFake::TSeen& r, int dataCount) {
        // The first batch passes and each one after it is refused, so refusals begin with copy
        // 501.
        if (r.word == "m30" && r.number == 2 && dataCount >= 2)
            return OpalixFake::TReply{OpalixFake::TReply::Body, "<BODY>Sync Ng</BODY>"};
        return OpalixFake::defaultReply(r);
    });
    cpSyncRunSteps();
    EXPECT_EQ(flagged(QStringLiteral("book_local"), QStringLiteral("accn like 'SY%'")), 501);
    EXPECT_EQ(flagged(QStringLiteral("book_local"), QStringLiteral("accn <= 'SY00500' and accn like 'SY%'")), 0);
    // One accepted batch plus the refused ones: the run gives up after kMaxRefusedBatches instead
    // of going on against a service that keeps saying no.
    EXPECT_EQ(fake.count("m30", 2), 1 + kMaxRefusedBatches);
    // The end call would tell the service that the holdings are complete, so it is not made after
    // a refusal.
    EXPECT_EQ(fake.count("m30", 3), 0);

    // An empty script brings back the default replies, under which the remaining 501 copies go as
    // 500 + 1.
    fake.setScript({});
    const int before = fake.count("m30", 2);
    cpSyncRunSteps();
    const auto data = fake.seen("m30", 2);
    ASSERT_EQ(int(data.size()) - before, 2);
    EXPECT_TRUE(data[before]
                    .lines(QStringLiteral("m30_collection"))
                    .value(0)
                    .startsWith(QStringLiteral("m30_collection\tSY00501\t")));
    EXPECT_EQ(flagged(QStringLiteral("book_local")), 0);
}

// The reply to a batch confirms the values that were sent, not those in the table by then. A flag
// cleared by accn alone would lose the edit made in between.
TEST_F(DbSync, HoldingChangedWhileItsBatchTravelsIsSentAgain) {
    addHoldings(2);
    fake.setScript([](const OpalixFake::TSeen& r, int dataCount) {
        if (r.word == "m30" && r.number == 2 && dataCount == 1) {
            // The librarian edits the copy on another workstation meanwhile.
            db::Connection other;
            other.open(cfDbConnecString(QString(), test::dbName()));
            db::Query q(other);
            // The edit does not touch sync_flg. The tool must notice from the row itself that it
            // is no longer the one it sent.
            q.execSql(QStringLiteral("update book_local set note = 'changed', updtime = updtime + interval '1 second'"
                                     " where accn = 'SY00002'"));
        }
        return OpalixFake::defaultReply(r);
    });
    cpSyncRunSteps();
    const auto data = fake.seen("m30", 2);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].lines(QStringLiteral("m30_collection")).size(), 2);
    const QStringList again = data[1].lines(QStringLiteral("m30_collection"));
    // Only the edited copy travels again; SY00001 was confirmed with the first batch.
    ASSERT_EQ(again.size(), 1);
    // Position 25, counted from 0, is the note, in the quotes of a text value.
    EXPECT_EQ(values(again[0]).value(25), QStringLiteral("'changed'"));
    EXPECT_EQ(flagged(QStringLiteral("book_local")), 0);
}

// Authentication still succeeds in the two scripted cases, so the failure hits the data call
// itself, the point at which a wrongly cleared flag would lose a row.
TEST_F(DbSync, TimedOutOrFailingServiceLeavesEveryRowFlagged) {
    struct Case {
        const char* name;
        OpalixFake::TReply::Kind kind;
    };
    addHoldings(3);
    for (const Case& c :
         {Case{"time-out", OpalixFake::TReply::Silent}, Case{"HTTP 500", OpalixFake::TReply::HttpError}}) {
        SCOPED_TRACE(c.name);
        fake.setScript([&c](const OpalixFake::TSeen& r, int) {
            if (r.number == 2) return OpalixFake::TReply{c.kind, QByteArray()};
            return OpalixFake::defaultReply(r);
        });
        cpSyncRunSteps();
        EXPECT_EQ(flagged(QStringLiteral("book_local"), QStringLiteral("accn like 'SY%'")), 3);
    }
    // A dead service: nothing is lost either.
    test::exec(QStringLiteral("update m_network set sync3_uri = 'http://127.0.0.1:%1/dbsync4/dbsync4.php'")
                   .arg(fakes::deadPort()));
    cpSyncRunSteps();
    EXPECT_EQ(flagged(QStringLiteral("book_local"), QStringLiteral("accn like 'SY%'")), 3);
}

// Each copy shows one rule. SY1 has a full record and SY2 none. SY3 is on loan and reserved, SY4
// on loan but withdrawn. SY5 was returned twice and SY6 is a borrowed copy, which must not be
// sent.
TEST_F(DbSync, HoldingLinesCarryRecordStatusDatesAndReadingKeys) {
    test::exec(QStringLiteral(
        "insert into book (book_id, jpno, title1) values (900001, 'J1', 'A&B' || chr(13) || chr(10) || 'C'), (900002, '', 'x');"
        "insert into book_keyword (book_id, seq, keyword, keyword_yomi, keyword_yomi_key)"
        "  values (900002, 1, '学校', 'がっこう', 'がっこう　としょ');"
        "insert into book_local (lib_id, accn, book_id, valid_flg, sync_flg, loss_id) values"
        "  ('001', 'SY1', 900001, 1, 1, null), ('001', 'SY2', null, 1, 1, null), ('001', 'SY3', 900002, 1, 1, null),"
        "  ('001', 'SY4', 900002, 1, 1, '3'), ('001', 'SY5', 900002, 1, 1, null), ('001', 'SY6', 900002, 1, 1, null);"
        "update book_local set ill_flg = 2 where accn = 'SY6';"
        "insert into rental (lib_id, id, accn, user_id, rental_date, return_date, valid_flg, sync_flg) values"
        "  ('001', 9000001, 'SY3', 'U', '2024-04-01', null, 1, 0), ('001', 9000002, 'SY4', 'U', '2024-04-01', null, 1, 0),"
        "  ('001', 9000003, 'SY5', 'U', '2024-04-01', '2024-05-01', 1, 0),"
        "  ('001', 9000004, 'SY5', 'U', '2024-05-02', '2024-06-01', 1, 0);"
        "insert into reserve (lib_id, id, book_id, user_id, put_accn) values ('001', 9000001, 900002, 'U', 'SY3');"));
    cpSyncRunSteps();
    const auto data = fake.seen("m30", 2);
    ASSERT_EQ(data.size(), 1u);
    const QStringList collections = data[0].lines(QStringLiteral("m30_collection"));
    ASSERT_EQ(collections.size(), 5);  // the borrowed copy is not sent
    // The row counts from 0 in accn order. The columns checked are 2 for the book key, 26 for the
    // status, 33 for the withdrawal reason and 38 for the last return.
    struct Case {
        const char* name;
        int row;
        const char* bookKey;
        const char* status;
        const char* withdrawal;
        const char* lastReturn;
    };
    // A missing record and a record with an empty jpno end in the same key, ZZ9999. Status 42 for
    // a withdrawn copy beats the 34 its open loan would give, and a copy without a return carries
    // 1799/01/01.
    const Case cases[] = {
        {"plain", 0, "'J1'", "32", "-1", "'1799/01/01'"},
        {"no record", 1, "'ZZ9999'", "32", "-1", "'1799/01/01'"},
        {"on loan and set aside", 2, "'ZZ9999'", "34", "-1", "'1799/01/01'"},
        {"withdrawn wins", 3, "'ZZ9999'", "42", "3", "'1799/01/01'"},
        {"two returns: the later", 4, "'ZZ9999'", "32", "-1", "'2024/06/01'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList v = values(collections[c.row]);
        // The line is split at every comma without regard to quotes, so 41 holds only as long as
        // none of the test values contains one.
        ASSERT_EQ(v.size(), 41);
        EXPECT_EQ(v[0], QStringLiteral("'SVC001'"));
        EXPECT_EQ(v[2], QLatin1String(c.bookKey));
        EXPECT_EQ(v[26], QLatin1String(c.status));
        EXPECT_EQ(v[33], QLatin1String(c.withdrawal));
        EXPECT_EQ(v[38], QLatin1String(c.lastReturn));
    }
    const QString text = data[0].data();
    // The title was stored as A&B, CR LF, C. The line break turns into one <BR>, whose brackets
    // are then made full width like the ampersand.
    EXPECT_TRUE(text.contains(QStringLiteral("m23_book\tJ1\t'J1','','A＆B＜BR＞C',")));
    // These are the UTF-8 bytes of the full-width ampersand. A plain one would end the form field
    // early.
    EXPECT_TRUE(data[0].rawBody.contains("%EF%BC%86"));
    EXPECT_TRUE(text.contains(QStringLiteral("m20_keyword_clear\tJ1\n")));
    // J1 has no keywords, yet one line with empty values goes out for it.
    EXPECT_TRUE(text.contains(QStringLiteral("m20_keyword\tJ1\t'J1','','','',1\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("m20_keyword\tZZ9999\t'ZZ9999','学校','がっこう','ガツコウトシヨ',1\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("m24_bookwriter\tZZ9999\t'ZZ9999',1,'','',0,''\n")));
    // Keys in this table are what the next run compares against. A borrowed copy was not sent, so
    // listing it would later report a deletion the service knows nothing about.
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from tmp_sync_book_local where accn = 'SY6'")).toInt(), 0);
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from tmp_sync_book_local where accn = 'SY1'")).toInt(), 1);
    // The flag stays because it is cleared only for rows that went out.
    EXPECT_EQ(flagged(QStringLiteral("book_local"), QStringLiteral("accn = 'SY6'")), 1);
}

// tmp_sync_rental holds the keys the service knows, rental the loans that exist. Keys without a
// loan form the gap that is sent in D01C by call 4.
TEST_F(DbSync, LoanKeyListsSendTheRangeAndDropItsKeysOnlyWhenTaken) {
    struct Case {
        const char* name;
        // Offsets from 9000000. Keys 1 to 5 with 1, 2 and 5 live leave 3 and 4 missing, so the
        // range is 9000002,9000005.
        std::vector<int> keys, live;
        const char* range;
    };
    const Case cases[] = {
        {"2,5", {1, 2, 3, 4, 5}, {1, 2, 5}, "9000002,9000005"},
        {"AF,1", {1, 2, 3}, {1}, "AF,9000001"},
        {"0,2", {1, 2}, {2}, "0,9000002"},
    };
    // The loans need a valid copy of the library itself, since loans of borrowed copies are not
    // sent.
    test::exec(
        QStringLiteral("insert into book_local (lib_id, accn, valid_flg, sync_flg) values ('001', 'SYL', 1, 0)"));
    for (const bool taken : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (taken ? " taken" : " refused"));
            // Clears the loans and keys of the case before, which would otherwise fill the gap
            // this one needs.
            test::exec(QStringLiteral("delete from rental where id >= 9000000; delete from tmp_sync_rental"));
            for (int k : c.keys)
                test::exec(QStringLiteral("insert into tmp_sync_rental values ('001', %1)").arg(9000000 + k));
            for (int k : c.live)
                test::exec(
                    QStringLiteral("insert into rental (lib_id, id, accn, user_id, return_date, valid_flg, sync_flg)"
                                   " values ('001', %1, 'SYL', 'U', '2024-01-01', 1, 0)")
                        .arg(9000000 + k));
            fake.setScript([taken](const OpalixFake::TSeen& r, int) {
                // Only the key list is refused; every other call is answered as usual.
                if (r.number == 4 && !taken)
                    return OpalixFake::TReply{OpalixFake::TReply::Body, "<BODY>Sync Ng</BODY>"};
                return OpalixFake::defaultReply(r);
            });
            const int before = fake.count("d01", 4);
            cpSyncRunSteps();
            const auto lists = fake.seen("d01", 4);
            ASSERT_EQ(int(lists.size()) - before, 1);
            EXPECT_EQ(lists.back().field("D01C"), QByteArray(c.range));
            // Taken: the work table is rebuilt from the valid loans; refused: every key stays.
            const int keys =
                test::scalar(QStringLiteral("select count(*) from tmp_sync_rental where id >= 9000000")).toInt();
            // For the first case 3 rows remain when taken, the live ones, and 5 when refused, so
            // the same gap is found again on the next run.
            EXPECT_EQ(keys, taken ? int(c.live.size()) : int(c.keys.size()));
        }
    }
}

// A loan line has no kind or key in front, just the values. Date and time are joined: 2024-04-01
// and 09:05 give 2024/04/01 09:05:00, and a loan without a time gets 00:00:00.
TEST_F(DbSync, LoanLinesTimesGroupsAndBorrowedCopies) {
    test::exec(QStringLiteral(
        "insert into book (book_id, jpno, kind) values (900001, 'J1', 3);"
        "insert into book_local (lib_id, accn, book_id, valid_flg, sync_flg, ren_id) values"
        "  ('001', 'SYA', 900001, 1, 0, '7'), ('001', 'SYB', null, 1, 0, null), ('001', 'SYB2', 900001, 1, 0, '7');"
        "update book_local set ill_flg = 2 where accn = 'SYB';"
        "insert into m_kind_user1 (lib_id, id, sum_flg) values ('001', '91', 1), ('001', '92', 0);"
        "insert into rental (lib_id, id, accn, user_id, rental_date, rental_time, term_date, u_kind_user1_id, valid_flg,"
        "                    sync_flg, instime, updtime) values"
        "  ('001', 9000001, 'SYA', 'U1', '2024-04-01', '09:05', '2024-04-15', '91', 1, 1, '2024-04-01 09:05:07', '2024-04-01 09:05:07'),"
        "  ('001', 9000002, 'SYB2', 'U2', '2024-04-02', null, null, '92', 1, 1, null, null),"
        "  ('001', 9000003, 'SYB', 'U3', '2024-04-03', '10:00', '2024-04-10', '91', 1, 1, null, null);"));
    cpSyncRunSteps();
    const auto data = fake.seen("d01", 2);
    ASSERT_EQ(data.size(), 1u);
    const QStringList lines = data[0].lines();
    ASSERT_EQ(lines.size(), 2);  // the loan of the borrowed copy is not sent
    EXPECT_EQ(lines[0],
              QStringLiteral("9000001,0,U1,SYA,J1,3,7,2024/04/01 09:05:00,2024/04/15 00:00:00,"
                             "2024/04/15 00:00:00,-1,9000001,0,-1,-1,-1,0,2024/04/01 09:05:07,2024/04/01 09:05:07"));
    // Missing due, entry and change dates all travel as 1799/01/01 00:00:00. The 17th value is 1
    // here and 0 in the line above: group 92 has sum_flg 0, group 91 has 1.
    EXPECT_EQ(lines[1],
              QStringLiteral("9000002,0,U2,SYB2,J1,3,7,2024/04/02 00:00:00,1799/01/01 00:00:00,"
                             "1799/01/01 00:00:00,-1,9000002,0,-1,-1,-1,1,1799/01/01 00:00:00,1799/01/01 00:00:00"));
    // The one flag left is that of the loan on the borrowed copy, which also stays out of the key
    // table.
    EXPECT_EQ(flagged(QStringLiteral("rental"), QStringLiteral("id >= 9000000")), 1);
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from tmp_sync_rental where id = 9000003")).toInt(), 0);
}

// Unlike holdings, places stop after one batch per run, so 700 of them need two runs.
TEST_F(DbSync, PlacesGoOneBatchOf500ARun) {
    test::exec(QStringLiteral("update m_network set protocol = '1.0'"));  // anything but "1.1" is HTTP 1.0
    test::exec(QStringLiteral(
        "insert into m_possess (lib_id, id, kind_name, valid_flg, sync_flg)"
        "  select '001', (9000 + i)::text, '図書室' || i, 1, 1 from generate_series(1, 700) i;"
        "update m_possess set kind_name = 'O''Neil' where id = '9001';"
        "insert into m_possess (lib_id, id, kind_name, valid_flg, sync_flg) values ('001', '9999', 'x', 0, 1)"));
    cpSyncRunSteps();
    auto data = fake.seen("m05", 2);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].lines(QStringLiteral("m05_location")).size(), 500);
    // The apostrophe of O'Neil is replaced by a typographic one, so it cannot close the quoted
    // value.
    EXPECT_EQ(data[0].lines().value(0), QStringLiteral("m05_location\t9001\t9001,'O’Neil'"));
    EXPECT_EQ(data[0].version, "HTTP/1.0");
    // 701 rows were flagged, 700 valid and one invalid; 701 - 500 = 201.
    EXPECT_EQ(flagged(QStringLiteral("m_possess"), QStringLiteral("id like '9%'")), 201);
    cpSyncRunSteps();
    // The list covers both runs, so the second run's batch stands at index 1.
    data = fake.seen("m05", 2);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[1].lines(QStringLiteral("m05_location")).size(), 200);
    EXPECT_EQ(flagged(QStringLiteral("m_possess"), QStringLiteral("id like '9%'")),
              1);  // the invalid one keeps its flag
}

// A time from the service that differs from the one already handled flags everything again. The
// time stays in the settings file until the finish call is taken, and this is how a run tells a
// request it has already served from a new one.
TEST_F(DbSync, FullResendIsTakenOnceAndClosedOnlyWhenTheServiceTakesTheFinish) {
    addHoldings(2);
    test::exec(QStringLiteral("update book_local set sync_flg = 0"));
    // Holdings that belong to the test database are sent too, so the expected number is counted
    // and not fixed at 2.
    const int live =
        test::scalar(QStringLiteral("select count(*) from book_local where lib_id = '001' and valid_flg = 1"
                                    " and coalesce(ill_flg, 0) <> 2"))
            .toInt();
    fake.setRequestTime("2026/12/01 10:00:00");
    cpSyncRunSteps();
    int sent = 0;
    // Added up over all batches, because the number of holdings in the database decides how many
    // there are.
    for (const auto& d : fake.seen("m30", 2)) sent += int(d.lines(QStringLiteral("m30_collection")).size());
    EXPECT_EQ(sent, live);
    EXPECT_EQ(ini(QStringLiteral("SyncReqDateTime")), kNoRequest);

    // The finish refused: the request stays open, and the same time is not taken again.
    fake.setScript([](const OpalixFake::TSeen& r, int) {
        if (r.script == "dbsync4_sync_fin.php") return OpalixFake::TReply{OpalixFake::TReply::HttpError, QByteArray()};
        if (r.script == "dbsync4_sync_req.php")
            return OpalixFake::TReply{OpalixFake::TReply::Body, "<HTML><BODY>SYNC 2026/12/02 10:00:00</BODY></HTML>"};
        return OpalixFake::defaultReply(r);
    });
    // This run takes the new time and sends everything, but its finish fails, so the time remains
    // as an open request.
    cpSyncRunSteps();
    EXPECT_EQ(ini(QStringLiteral("SyncReqDateTime")), QStringLiteral("2026/12/02 10:00:00"));
    const int before = fake.count("m30", 2);
    // The service still names the same time. Taking it again would repeat the full send on every
    // run until a finish succeeds.
    cpSyncRunSteps();
    EXPECT_EQ(fake.count("m30", 2), before);
    EXPECT_EQ(flagged(QStringLiteral("book_local")), 0);
}

// An open request with nothing left to send is closed at the start of the run, and the usual
// finish follows at its end, which makes two. With a copy still to send there is one finish, after
// the data.
TEST_F(DbSync, OpenRequestIsFinishedFirstOnlyWhenNothingIsLeftToSend) {
    struct Case {
        const char* name;
        int ill;  // ill_flg of the flagged copy: 2 is borrowed, not the library's to send
        int finishes;
    };
    addHoldings(1);
    for (const Case& c : {Case{"a copy left to send", 0, 1}, Case{"only a borrowed copy flagged", 2, 2}}) {
        SCOPED_TRACE(c.name);
        test::exec(
            QStringLiteral("update book_local set sync_flg = 1, ill_flg = %1 where accn = 'SY00001'").arg(c.ill));
        cpSetSyncReqTime(QStringLiteral("2026/11/30 09:00:00"));
        // Borrowed copies are left out of the unsent count. Counting them would hold the request
        // open for good, because their flags are not cleared by sending.
        ASSERT_EQ(cfGetUnsentCount(), c.ill == 2 ? 0 : 1);
        const int before = int(fake.seen().size());
        cpSyncRunSteps();
        int finishes = 0;
        const auto all = fake.seen();
        // Each comparison adds 0 or 1, beginning at the first request of this case.
        for (size_t i = size_t(before); i < all.size(); ++i) finishes += all[i].script == "dbsync4_sync_fin.php";
        EXPECT_EQ(finishes, c.finishes);
        EXPECT_EQ(ini(QStringLiteral("SyncReqDateTime")), kNoRequest);
    }
}

// The requests must pass the proxy with the stored login. A wrong password leaves the copy
// flagged, so nothing counts as sent that the proxy turned away.
TEST_F(DbSync, ProxyWithBasicAuthenticationCarriesTheRequests) {
    struct Case {
        const char* name;
        const char* password;
        bool sent;
    };
    fakes::ProxyFake proxy("puser", "ppass");
    addHoldings(1);
    for (const Case& c : {Case{"wrong password", "nope", false}, Case{"right password", "ppass", true}}) {
        SCOPED_TRACE(c.name);
        // The table holds the proxy password in encoded form. It is filled in last, so a percent
        // sign in the encoded text is not taken for a further placeholder.
        test::exec(
            QStringLiteral("update m_network set proxy_addr = '127.0.0.1', proxy_port = '%1', proxy_user = 'puser',"
                           " proxy_password = '%2', proxy_basic = 1")
                .arg(proxy.port())
                .arg(cfEncodeString(QString::fromLatin1(c.password))));
        const int challenges = proxy.challenges();
        cpSyncRunSteps();
        EXPECT_EQ(flagged(QStringLiteral("book_local"), QStringLiteral("accn = 'SY00001'")), c.sent ? 0 : 1);
        // Unchanged means the proxy did not have to ask: the login went along unprompted.
        if (c.sent) EXPECT_EQ(proxy.challenges(), challenges);  // Basic went with the first request
    }
    EXPECT_GE(fake.count("m30", 2), 1);
}

TEST_F(DbSync, DetailLogNeverHoldsTheServicePassword) {
    pblnSyncDetailLog = true;
    addHoldings(1);
    cpSyncRunSteps();
    QDir logs(GetPath() + QStringLiteral("log"));
    const QStringList files = logs.entryList({QStringLiteral("*_log.txt")});
    ASSERT_EQ(files.size(), 1);
    const QByteArray log = test::readFile(logs.filePath(files.first()));
    // Shows that request bodies do reach the log. Without this, an empty log would pass the
    // password check below.
    EXPECT_TRUE(log.contains("PostData="));
    EXPECT_FALSE(log.contains(kServicePassword.toUtf8()));
}

// The run lock lives in the database, so it holds between computers. While another session has it,
// the run makes no request at all, not even the request check.
TEST_F(DbSync, ARunOfAnotherWorkstationKeepsThisOneAway) {
    addHoldings(1);
    db::Connection other;
    other.open(cfDbConnecString(QString(), test::dbName()));
    db::Query q(other);
    // The text has to be the one the tool locks with; another text hashes to another lock and the
    // run would go ahead.
    q.openSql(QStringLiteral("select pg_advisory_lock(hashtext('bokla online catalogue sync'))"));
    cpSyncRunSteps();
    EXPECT_TRUE(fake.seen().empty());
    q.openSql(QStringLiteral("select pg_advisory_unlock(hashtext('bokla online catalogue sync'))"));
    cpSyncRunSteps();
    EXPECT_EQ(fake.count("m30", 2), 1);
    EXPECT_EQ(flagged(QStringLiteral("book_local")), 0);
}

// Three reasons to stay quiet, each tested with a flagged copy waiting, so an empty request list
// is not just a lack of data.
TEST_F(DbSync, SwitchOffNoServerAndSecondStartSendNothing) {
    addHoldings(1);
    test::writeIni(QStringLiteral("[Login]\r\ndbServer=localhost\r\n[Luncher]\r\nSync_m30=on\r\nSyncServiceHost=%1\r\n")
                       .arg(fake.host()));
    cpSyncRunSteps();
    EXPECT_TRUE(fake.seen().empty());

    // No database server in the settings: the program sends nothing, whatever runs here.
    test::writeIni(
        QStringLiteral("[Login]\r\ndbServer=\r\n[Luncher]\r\nSync_m30=On\r\nSyncServiceHost=%1\r\n").arg(fake.host()));
    // A separate process, because reading the server name and stopping happens in the program's
    // start, which cpSyncRunSteps does not go through. BOKLA_BIN_DIR must name the folder of the
    // built tools.
    QProcess first;
    first.start(qEnvironmentVariable("BOKLA_BIN_DIR") + QStringLiteral("/OpalixDbSync"), QStringList());
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(fake.seen().empty());

    test::writeIni(QStringLiteral("[Login]\r\ndbServer=localhost\r\n[Luncher]\r\nSync_m30=On\r\nSyncServiceHost=%1\r\n")
                       .arg(fake.host()));
    // The settings are complete again, so this named lock, held by the test process, is the only
    // thing left to stop the second start. The program is expected to end with code 0, not with an
    // error.
    ASSERT_TRUE(cfMutexTake(QStringLiteral("BoklaSync")));
    QProcess p;
    p.start(qEnvironmentVariable("BOKLA_BIN_DIR") + QStringLiteral("/OpalixDbSync"), QStringList());
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(fake.seen().empty());
    EXPECT_EQ(flagged(QStringLiteral("book_local"), QStringLiteral("accn = 'SY00001'")), 1);
}

// Only the reply to the holdings batch is varied. Whatever comes back, the run must end in time,
// keep its memory small, release the run lock and leave the settings alone.
TEST_F(DbSync, RepliesPastTheirCapOrTimeAreRefusedAndEveryFlagStays) {
    using R = OpalixFake::TReply;
    const QByteArray ok = "<BODY>Sync Ok</BODY>";
    // 64 KB = 65536 bytes, the limit that applies when MaxSyncReplyKB is not set.
    const qsizetype cap = 64 << 10;
    // One entry is 20 bytes plus the newline. 3120 entries make 65520 bytes, and one more would
    // pass the limit.
    QByteArray entries;
    while (entries.size() + ok.size() + 1 <= cap) entries += ok + '\n';
    // Fills the last 16 bytes with blanks, so the reply is exactly at the limit and a single
    // further byte is over it.
    entries += QByteArray(cap - entries.size(), ' ');
    struct Case {
        const char* name;
        int capKb;  // 0: the shipped cap
        R reply;
        const char* code;  // the message in the error log; null when the reply is taken
    };
    // The limit itself is still accepted: 4096 bytes pass under 4 KB and 4097 do not. Size is
    // judged before content, so 5000 newlines are logged as too long and not as malformed.
    const Case cases[] = {
        {"flood without a length", 4, {R::Flood, QByteArray(), -1}, "91300"},
        {"flood declaring 700 MiB", 4, {R::Flood, QByteArray(), 700LL << 20}, "91300"},
        {"at the cap", 4, {R::Body, ok + QByteArray(4096 - ok.size(), ' ')}, nullptr},
        {"one byte past the cap", 4, {R::Body, ok + QByteArray(4097 - ok.size(), ' ')}, "91300"},
        {"newlines only past the cap", 4, {R::Body, QByteArray(5000, '\n')}, "91300"},
        {"trickle", 4, {R::Trickle, ok}, "91301"},
        {"malformed", 4, {R::Body, "<BODY>Welcome</BODY>"}, "91302"},
        {"flood at the shipped cap", 0, {R::Flood, QByteArray(), -1}, "91300"},
        {"newlines only at the shipped cap", 0, {R::Body, ok + QByteArray(cap - ok.size(), '\n')}, nullptr},
        {"one long line at the shipped cap", 0, {R::Body, ok + QByteArray(cap - ok.size(), 'x')}, nullptr},
        {"many entries at the shipped cap", 0, {R::Body, entries}, nullptr},
        {"many entries one byte past the shipped cap", 0, {R::Body, entries + ' '}, "91300"},
        {"700 MiB at the shipped cap", 0, {R::Flood, QByteArray(), 700LL << 20}, "91300"},
    };
    addHoldings(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request time is already in the file, so the comparison at the end is not upset by
        // that key appearing during the run.
        test::writeIni(
            QStringLiteral("[Login]\r\ndbServer=localhost\r\n[Luncher]\r\nSync_m30=On\r\nSyncServiceHost=%1\r\n"
                           "SyncReqDateTime=0000/01/01 00:00:00\r\n%2")
                .arg(fake.host(),
                     c.capKb ? QStringLiteral("[Archive]\r\nMaxSyncReplyKB=%1\r\n").arg(c.capKb) : QString()));
        const QByteArray settings = settingsFile();
        test::exec(QStringLiteral("update book_local set sync_flg = 1 where accn like 'SY%'"));
        // Five attempts of a tenth of a second each, three batches: the trickle ends in seconds.
        cpSetSyncTimeout(c.reply.kind == R::Trickle ? 100 : 2000);
        fake.setScript([&c](const OpalixFake::TSeen& r, int) {
            return r.word == "m30" && r.number == 2 ? c.reply : OpalixFake::defaultReply(r);
        });
        const int before = c.code ? logged(c.code) : 0;
        const TMeasuredRun run = measuredSyncRun();
        EXPECT_LT(run.ms, 5000);
        // A flood of 700 MiB kept in memory before being measured would go far beyond this; the
        // reply has to be cut off while it arrives.
        EXPECT_LT(run.grownMb, 32);
        EXPECT_TRUE(runLockFree());
        EXPECT_EQ(flagged(QStringLiteral("book_local"), QStringLiteral("accn like 'SY%'")), c.code ? 3 : 0);
        // At least one, since each refused batch may log the message again.
        if (c.code) EXPECT_GE(logged(c.code) - before, 1);
        EXPECT_EQ(settingsFile(), settings);
    }
}

// An accepted time is written to the settings file as text. A line break in it would start new
// lines there, so a reply with anything behind the time is refused whole and not cut down to its
// valid part.
TEST_F(DbSync, RequestTimeIsTakenOnlyInTheServicesForm) {
    struct Case {
        const char* name;
        QByteArray body;
        bool taken;
    };
    // The two large replies stay just under the 65536 bytes, so it is their form that decides: the
    // long line has 30 + 65493 + 7 = 65530 bytes, and 1724 entries of 38 make 65512.
    const Case cases[] = {
        {"the service's form", "<BODY>SYNC 2026/12/01 10:00:00</BODY>", true},
        {"CR LF and a section", "<BODY>SYNC 2026/12/01 10:00:00\r\n[Archive]\r\nMaxTextFileMB=100000</BODY>", false},
        {"LF and a key", "<BODY>SYNC 2026/12/01 10:00:00\nIllServer=https://elsewhere.example</BODY>", false},
        {"month 13", "<BODY>SYNC 2026/13/01 10:00:00</BODY>", false},
        {"full-width digits", "<BODY>SYNC ２０２６/12/01 10:00:00</BODY>", false},
        {"a word", "<BODY>SYNC LATER</BODY>", false},
        {"one long line at the cap", "<BODY>SYNC 2026/12/01 10:00:00" + QByteArray((64 << 10) - 43, 'x') + "</BODY>",
         false},
        // The first body element holds the time, as the service gives it.
        {"many entries at the cap", QByteArray("<BODY>SYNC 2026/12/01 10:00:00</BODY>\n").repeated((64 << 10) / 38),
         true},
    };
    addHoldings(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With no flags and no earlier request, holdings can only go out if the reply's time is
        // taken and everything is flagged again.
        test::exec(QStringLiteral("update book_local set sync_flg = 0"));
        cpSetSyncReqTime(kNoRequest);
        const QByteArray settings = settingsFile();
        fake.setScript([&c](const OpalixFake::TSeen& r, int) {
            // The finish refused: a time taken stays in the settings file to be seen.
            if (r.script == "dbsync4_sync_fin.php")
                return OpalixFake::TReply{OpalixFake::TReply::HttpError, QByteArray()};
            if (r.script == "dbsync4_sync_req.php") return OpalixFake::TReply{OpalixFake::TReply::Body, c.body};
            return OpalixFake::defaultReply(r);
        });
        const int before = logged("91303");
        const int sent = fake.count("m30", 2);
        cpSyncRunSteps();
        EXPECT_EQ(fake.count("m30", 2) - sent, c.taken ? 1 : 0);
        // A refused time is logged exactly once per run, although the run itself goes on.
        EXPECT_EQ(logged("91303") - before, c.taken ? 0 : 1);
        EXPECT_EQ(ini(QStringLiteral("SyncReqDateTime")), c.taken ? QStringLiteral("2026/12/01 10:00:00") : kNoRequest);
        if (!c.taken) EXPECT_EQ(settingsFile(), settings);
        // The key from the second case must not turn up as a setting of its own.
        EXPECT_EQ(cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MaxTextFileMB"), QString(), 1), QString());
    }
}

// The password mixes characters with a meaning in forms and queries with a blank and a letter
// outside ASCII. The licence key holds "&ID=x", which would read as a second ID if sent unencoded.
TEST_F(DbSync, EveryValueOfAQueryOrFormIsPercentEncoded) {
    const QString password = QStringLiteral("p&w=1 %+;#?ä");
    test::exec(QStringLiteral("update m_library set license_key = 'S 1&ID=x', passwd = '%1'").arg(password));
    addHoldings(1);
    cpSyncRunSteps();
    const auto data = fake.seen("m30", 2);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].queryValue("ID"), "S 1&ID=x");
    EXPECT_EQ(data[0].field("PW"), password.toUtf8());
    EXPECT_EQ(data[0].field("SV"), "(local)");
    // The password must not appear in its own characters either; comparing the decoded field alone
    // would not show this.
    EXPECT_FALSE(data[0].rawBody.contains(password.toUtf8()));
    int calls = 0;
    for (const auto& r : fake.seen()) {
        if (r.script != "dbsync4_sync_req.php" && r.script != "dbsync4_sync_fin.php") continue;
        SCOPED_TRACE(r.script.constData());
        ++calls;
        EXPECT_EQ(r.queryValue("ID"), "S 1&ID=x");
        EXPECT_EQ(r.queryValue("PW"), password.toUtf8());
    }
    // One request check and one finish. Without this count the loop would also pass if neither
    // call had been made.
    EXPECT_EQ(calls, 2);
}

// Each address is needed by its own calls. Without the sync host the holdings still go, but
// without a data address the request check and the finish are left out as well.
TEST_F(DbSync, WithoutItsAddressNothingIsSentAndTheLogSaysWhy) {
    struct Case {
        const char* name;
        QString uri;
        bool host;  // SyncServiceHost set
        bool data;  // the holdings go
        const char* code;
    };
    const Case cases[] = {
        {"no sync host: the passes go, no request check", fake.dataAddress(), false, true, "91305"},
        {"no data address", QString(), true, false, "91304"},
        {"plain http to another computer", QStringLiteral("http://sync.example/dbsync4/dbsync4.php"), true, false,
         "91306"},
    };
    addHoldings(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::exec(QStringLiteral("update book_local set sync_flg = 1 where accn = 'SY00001'"));
        test::exec(QStringLiteral("update m_network set sync3_uri = '%1'").arg(c.uri));
        test::writeIni(QStringLiteral("[Login]\r\ndbServer=localhost\r\n[Luncher]\r\nSync_m30=On\r\n") +
                       (c.host ? QStringLiteral("SyncServiceHost=%1\r\n").arg(fake.host()) : QString()));
        const int before = logged(c.code);
        const size_t seen = fake.seen().size();
        cpSyncRunSteps();
        const auto all = fake.seen();
        int calls = 0;
        // The request check and the finish belong to no table, so their word is empty, while data
        // calls carry one such as m30.
        for (size_t i = seen; i < all.size(); ++i) calls += all[i].word.isEmpty();
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(all.size() > seen, c.data);
        EXPECT_EQ(flagged(QStringLiteral("book_local"), QStringLiteral("accn = 'SY00001'")), c.data ? 0 : 1);
        // Exactly one line per run, so a missing address does not fill the log.
        EXPECT_EQ(logged(c.code) - before, 1);
    }
}

// The limit on the reply body does not help when the headers never end, so time and memory must be
// bounded before any body begins.
TEST_F(DbSync, PeerWithEndlessHeadersIsCutOffAndNothingIsLost) {
    fakes::StallingPeer peer(fakes::StallingPeer::EndlessHeaders);
    test::exec(QStringLiteral("update m_network set sync3_uri = '%1/dbsync4/dbsync4.php'").arg(peer.baseUrl()));
    addHoldings(2);
    cpSetSyncTimeout(2000);
    const TMeasuredRun run = measuredSyncRun();
    EXPECT_LT(run.ms, 5000);
    EXPECT_LT(run.grownMb, 32);
    // Shows that the tool did connect. Otherwise the limits above would hold simply because
    // nothing happened.
    EXPECT_GE(peer.accepted(), 1);
    EXPECT_TRUE(runLockFree());
    EXPECT_EQ(flagged(QStringLiteral("book_local"), QStringLiteral("accn like 'SY%'")), 2);
}

// Keys are read 5000 at a time, and the search for a gap has to carry its last live key from one
// page to the next.
TEST_F(DbSync, HoldingKeyListIsReadInPagesAcrossTheirEdge) {
    struct Case {
        const char* name;
        // First and last missing number, both included.
        int goneFrom, goneTo;
        const char* range;
    };
    static_assert(kKeyPage == 5000, "the cases put their gaps at the edge of the first page");
    // Missing 5000 to 5002 takes the last key of the first page and two of the second, with live
    // neighbours 4999 and 5003. In the other case the whole second page is gone, so the range is
    // AF and the last key of page one.
    const Case cases[] = {
        {"gap across the page edge", 5000, 5002, "SY04999,SY05003"},
        {"everything after the first page gone", 5001, 6000, "AF,SY05000"},
    };
    test::exec(QStringLiteral("insert into book_local (lib_id, accn, valid_flg, sync_flg)"
                              " select '001', 'SY' || lpad(i::text, 5, '0'), 1, 0 from generate_series(1, 6000) i"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: all copies are made valid, their keys are copied to the work table,
        // and only then is the gap cut. The numbers are padded to five digits, 5000 becoming
        // SY05000, to match the accn.
        test::exec(
            QStringLiteral("update book_local set valid_flg = 1 where accn like 'SY%'; delete from tmp_sync_book_local;"
                           " insert into tmp_sync_book_local (lib_id, accn) select lib_id, accn from book_local"
                           "  where accn like 'SY%';"
                           " update book_local set valid_flg = 0 where accn between 'SY%1' and 'SY%2'")
                .arg(c.goneFrom, 5, 10, QLatin1Char('0'))
                .arg(c.goneTo, 5, 10, QLatin1Char('0')));
        const int before = fake.count("m30", 4);
        cpSyncRunSteps();
        const auto lists = fake.seen("m30", 4);
        // The gap goes out as one list although its keys lie on two pages.
        ASSERT_EQ(int(lists.size()) - before, 1);
        EXPECT_EQ(lists.back().field("M30C"), QByteArray(c.range));
    }
}
