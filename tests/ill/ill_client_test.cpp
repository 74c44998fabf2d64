/*
 * Checks the client side of the exchange between school libraries in three layers. The parser
 * tests hand raw bytes to cfIllReadReply and look at the fields it fills. The utility tests call
 * the row, date and message helpers directly. The request tests run whole calls over local sockets
 * against fake peers, then compare the returned record with what the fake server recorded.
 * Time-outs are globals and the reply caps sit in the settings file, so guard objects change them
 * for one scope and leave a known state to the next test.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "foundation/MsgBox.h"
#include "ill/FuncIll.h"
#include "tests/fakes/FakeHttp.h"
#include "tests/fakes/ZipBomb.h"
#include "tests/fakes/ill/IllServerFake.h"
#include "tests/ill/IllTest.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {

// The initializer of old runs before the constructor body, so it holds the value from before the
// change. The destructor puts it back even when an ASSERT leaves the test early.
struct TimeoutGuard {
    int old = pintIllReadTimeoutMs;
    explicit TimeoutGuard(int ms) { pintIllReadTimeoutMs = ms; }
    ~TimeoutGuard() { pintIllReadTimeoutMs = old; }
};

QString tab(const QStringList& f) { return f.join(QLatin1Char('\t')); }

}  // namespace

TEST(IllReply, KeysValuesAndRowsAreReadAsTheServerWritesThem) {
    // status in capitals; a blank after the colon stays in the value
    TIllReply r = cfIllReadReply(TIllScript::Lend, "STATUS:ok\r\nErrMsg:dmessage\r\ncount:3\r\n");
    // Keys match in any mix of capitals, and the CR before each LF is not part of the value.
    EXPECT_EQ(r.status, QStringLiteral("ok"));
    EXPECT_EQ(r.message, QStringLiteral("dmessage"));
    EXPECT_EQ(r.count, 3);
    r = cfIllReadReply(TIllScript::Lend, "status: ok\n");
    EXPECT_EQ(r.status, QStringLiteral(" ok"));
    // The value is " ok" with its blank, and the status check takes it as read, so this counts as
    // a failure.
    EXPECT_FALSE(cfIllStatusOk(r.status));
    // a byte-order mark, CR line ends, trailing blanks and a key met twice
    r = cfIllReadReply(TIllScript::IllCode, "\xEF\xBB\xBFstatus:ng\rstatus:ok  \t\rilcode:A-1\r");
    // Of "ng" and "ok  \t" the later one stands, with its blanks and TAB cut. A lone CR has to end
    // a line here, or the ilcode would be swallowed by the status value.
    EXPECT_EQ(r.status, QStringLiteral("ok"));
    EXPECT_EQ(r.ilcode, QStringLiteral("A-1"));
    // no status at all: empty, a failure for every caller
    r = cfIllReadReply(TIllScript::Lend, "hello\n");
    EXPECT_TRUE(r.status.isEmpty());
    // For this script a missing count reads as 0; the restore reply below gives -1, which keeps
    // "no count" apart from "no rows".
    EXPECT_EQ(r.count, 0);
    // restore counts missing or not numbers: -1
    r = cfIllReadReply(TIllScript::RestoreData, "status:ok\ncount:x\n");
    EXPECT_EQ(r.count, -1);
    EXPECT_EQ(r.dcount, -1);
}

TEST(IllReply, SchoolRowsFollowTheLastMarkerOnlyWhenTheCountIsPositive) {
    // The place of an item in its row decides the list it goes to: first ids, second codes, third
    // names, and whatever follows goes to yomis.
    struct Case {
        const char* name;
        QByteArray body;
        QStringList ids, codes, names, yomis;
    } cases[] = {
        {"count 0 yields no rows", "status:ok\ncount:0\ndata\n1\tS1\t一小\tイチ\n", {}, {}, {}, {}},
        {"two schools",
         "status:ok\ncount:2\ndata:\n1\tS1\t一小\tイチ\n2\tS2\t二小\tニ\n",
         {"1", "2"},
         {"S1", "S2"},
         {"一小", "二小"},
         {"イチ", "ニ"}},
        {"a name with a half-width space gives five items",
         "status:ok\ncount:1\ndata\n7\tS7\tNorth School\tノース\n",
         {"7"},
         {"S7"},
         {"North"},
         {"School", "ノース"}},
        {"the last marker counts",
         "status:ok\ncount:1\ndata\n1\tS1\tA\ta\ndata\n2\tS2\tB\tb\n",
         {"2"},
         {"S2"},
         {"B"},
         {"b"}},
        {"a quoted item with a comma and a doubled quote",
         "count:1\ndata\n3,\"S,3\",\"say \"\"hi\"\"\",y\n",
         {"3"},
         {"S,3"},
         {"say \"hi\""},
         {"y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The quoted case has no status line and its row is still read, so the rows depend on the
        // count and the marker, not on the status.
        const TIllReply r = cfIllReadReply(TIllScript::School, c.body);
        EXPECT_EQ(r.ids, c.ids);
        EXPECT_EQ(r.codes, c.codes);
        EXPECT_EQ(r.names, c.names);
        // "North School" is split at its blank into 7, S7, North, School, ノース. One row then gives
        // one name but two yomis, so the four lists need not be equally long.
        EXPECT_EQ(r.yomis, c.yomis);
    }
}

TEST(IllReply, CodeListsAndDataRows) {
    TIllReply r = cfIllReadReply(TIllScript::BorrowList, "status:ok\nilcode:A//B//C\nilcode:D\n");
    // "A//B//C" is split at the double slash, and the second ilcode line adds D to the list
    // instead of replacing it as a repeated status does.
    EXPECT_EQ(r.ilcodes, (QStringList{"A", "B", "C", "D"}));
    // a line before "data:" that matches no key is dropped; lines after it are rows
    r = cfIllReadReply(TIllScript::Borrow,
                       "status:ok\nnoise\nlddate:20260401\npldate:20260501\ncount:2\ndata:r1\tx\nr2\tx\n");
    // Text on the marker's own line is already the first row, and the TAB inside a row is kept for
    // cfIllGetField to split later.
    EXPECT_EQ(r.data, (QStringList{"r1\tx", "r2\tx"}));
    EXPECT_EQ(r.lddate, QStringLiteral("20260401"));
    EXPECT_EQ(r.pldate, QStringLiteral("20260501"));
    EXPECT_EQ(r.count, 2);
    r = cfIllReadReply(TIllScript::RestoreData, "status:ok\ncount:2\ndcount:2\nnext:END\ndata:a\nb\n");
    EXPECT_EQ(r.next, QStringLiteral("END"));
    EXPECT_EQ(r.dcount, 2);
    EXPECT_EQ(r.data, (QStringList{"a", "b"}));
    // a history row whose last dates are empty ends in TABs: the cut row still reads them as empty
    r = cfIllReadReply(TIllScript::RestoreData,
                       "status:ok\ncount:1\nnext:end\ndata:1\tL\tS1-1\t2026/04/01\t2026/04/30\t\t\r\n");
    // The next lines index the row, so the test must stop here without one. With the trailing TABs
    // cut the row has fields 0 to 4, and 5 and 6 lie past its end.
    ASSERT_EQ(r.data.size(), 1);
    EXPECT_EQ(cfIllGetField(r.data[0], 4), QStringLiteral("2026/04/30"));
    EXPECT_EQ(cfIllGetField(r.data[0], 5), QString());
    EXPECT_EQ(cfIllGetField(r.data[0], 6), QString());
}

TEST(IllUtilities, FieldsMessagesAndDates) {
    // Fields count from 0, and two TABs in a row enclose an empty field: "a\t\tb" has "b" at index
    // 2, not 1.
    EXPECT_EQ(cfIllGetField(QStringLiteral("a\t\tb"), 0), QStringLiteral("a"));
    EXPECT_EQ(cfIllGetField(QStringLiteral("a\t\tb"), 1), QString());
    EXPECT_EQ(cfIllGetField(QStringLiteral("a\t\tb"), 2), QStringLiteral("b"));
    // An index past the last field gives an empty string, so callers may ask a short row for any
    // column.
    EXPECT_EQ(cfIllGetField(QStringLiteral("a\t\tb"), 3), QString());
    // A field of one half-width or full-width blank reads as empty, which undoes the placeholders
    // cfMakeIllLendData writes for missing values.
    EXPECT_EQ(cfIllGetField(QStringLiteral("a\t \t　"), 1), QString());
    EXPECT_EQ(cfIllGetField(QStringLiteral("a\t \t　"), 2), QString());

    // The first letter steers the text: "e14" becomes a fixed sentence with the number 14, a
    // leading D is dropped, and the x below means nothing and stays.
    EXPECT_EQ(cfIllErrMessage(QStringLiteral("e14"), QStringLiteral("e14")),
              QStringLiteral("エラーが発生しました。ステータス：14"));
    EXPECT_EQ(cfIllErrMessage(QString(), QStringLiteral("Dどうぞ")), QStringLiteral("どうぞ"));
    EXPECT_EQ(cfIllErrMessage(QString(), QStringLiteral("xそのまま")), QStringLiteral("xそのまま"));
    EXPECT_EQ(cfIllErrMessage(kIllBusyNetwork, kIllBusyMessage),
              QStringLiteral("正常に通信ができませんでした。インターネットに接続されているか確認してください。"));

    // The length picks the form: 4 digits stay, 6 become year.month, 8 become year.month.day.
    EXPECT_EQ(cfIllPubYear(QStringLiteral("2024")), QStringLiteral("2024"));
    EXPECT_EQ(cfIllPubYear(QStringLiteral("202403")), QStringLiteral("2024.03"));
    EXPECT_EQ(cfIllPubYear(QStringLiteral("20240315")), QStringLiteral("2024.03.15"));
    // Digits alone are not enough, the day must exist: 29 February passes in the leap year 2024
    // and fails in 2023.
    EXPECT_TRUE(cfIllChkDate(QStringLiteral("20240229")));
    EXPECT_FALSE(cfIllChkDate(QStringLiteral("20230229")));
    EXPECT_FALSE(cfIllChkDate(QStringLiteral("2024031")));
    // This has the right length of eight characters and is refused for its slashes.
    EXPECT_FALSE(cfIllChkDate(QStringLiteral("2024/3/1")));
    EXPECT_EQ(cfIllStrToDate(QStringLiteral("20240315")), QDate(2024, 3, 15));
    EXPECT_FALSE(cfIllStrToDate(QStringLiteral("abc")).isValid());

    // Full-width letters turn half-width, and the colon and the TAB are dropped. A limit of 0
    // leaves the length alone; 4 keeps the first four characters.
    EXPECT_EQ(cfIllHankField(QStringLiteral("ＡＢ:Ｃ\t"), 0), QStringLiteral("ABC"));
    EXPECT_EQ(cfIllHankField(QStringLiteral("123456789"), 4), QStringLiteral("1234"));
}

TEST(IllUtilities, LendLinePlaceholdersPriceAndAuthors) {
    const QString name150(150, QChar(u'あ'));
    const QString line = cfMakeIllLendData(
        1, QStringLiteral("IL1"), QStringLiteral("S1"), QStringLiteral("一小"), QStringLiteral("S2"),
        QStringLiteral("二小"), QStringLiteral("00012345"), QStringLiteral("B-1"), QString(), QString(), QString(),
        QStringLiteral("よみ"), QString(), QString(), QString(), {name150, QStringLiteral("二人目")},
        {QStringLiteral("ヨミ"), QStringLiteral("ニ")}, QString(), QString(), QStringLiteral("20240315"),
        QStringLiteral("913"), QStringLiteral("120p"), QStringLiteral("1,200円"), QString());
    // The fields are joined by two characters, a backslash and the letter t, not by a real TAB.
    const QStringList f = line.split(QStringLiteral("\\t"));
    ASSERT_EQ(f.size(), 26);
    EXPECT_EQ(f[7], QStringLiteral("B-1"));
    // This column is no argument of the call: it is the length of the barcode, 3 for "B-1". The
    // return line below has 2 for "B2".
    EXPECT_EQ(f[8], QStringLiteral("3"));
    // Missing values go out as a blank, never as nothing: half-width in columns 9 and 10,
    // full-width for the title in column 11 and for the last column.
    EXPECT_EQ(f[9], QStringLiteral(" "));
    EXPECT_EQ(f[10], QStringLiteral(" "));
    EXPECT_EQ(f[11], QStringLiteral("　"));
    EXPECT_EQ(f[16], name150) << "the first author whole, the second left out";
    EXPECT_EQ(f[17], QStringLiteral("ヨミ")) << "its reading goes with it";
    EXPECT_EQ(f[20], QStringLiteral("2024.03.15"));
    // The comma and the currency sign are stripped, so "1,200円" travels as a plain number.
    EXPECT_EQ(f[23], QStringLiteral("1200"));
    EXPECT_EQ(f[25], QStringLiteral("　"));
    const QString ret = cfMakeIllReturnData(2, QStringLiteral("IL1"), QStringLiteral("S2"), QStringLiteral("S1"),
                                            QStringLiteral("一小"), QStringLiteral("0001"), QStringLiteral("B2"),
                                            QStringLiteral("不明"));
    // The school name 一小 is an argument but does not appear in the line, and the barcode length 2
    // is put in after "B2".
    EXPECT_EQ(ret, QStringLiteral("2\\tIL1\\tS2\\tS1\\t0001\\tB2\\t2\\t不明"));
}

TEST(IllRequest, BodiesAreFormEncodedAndTheHeadersAreThePeersOwn) {
    fakes::IllServerFake server("S1", "p&w=1");
    server.addSchool("1", "S1", "一小", "イチ");
    TIllRetSchool schools;
    // The school list is asked for without a password, and the empty filter must leave olname out
    // of the body.
    cfIllSchoolSearch(test::illAccountAt(server.url(), QStringLiteral("S1"), QString()), QString(), schools);
    EXPECT_EQ(schools.strRetStatus, QStringLiteral("ok"));
    EXPECT_EQ(schools.sltSCode, QStringList{QStringLiteral("S1")});
    cfIllSchoolSearch(test::illAccountAt(server.url(), QStringLiteral("S1"), QString(), QStringLiteral("1.0")),
                      QStringLiteral("北 小&"), schools);
    // A password with "&" and "=" stays one value; the ILL code from a reply cannot add fields.
    TIllRetLendCancel cancel;
    cfIllLendCancel(test::illAccountAt(server.url(), QStringLiteral("S1"), QStringLiteral("p&w=1")),
                    QStringLiteral("X&passwd=evil"), 2, cancel);
    EXPECT_EQ(cancel.strRetStatus, QStringLiteral("ok"));
    EXPECT_EQ(cancel.intCount, 2);
    EXPECT_EQ(cancel.strIllCode, QStringLiteral("X&passwd=evil"));
    const auto seen = server.seen();
    // Three calls must have made exactly three requests, or the indexes below would point at the
    // wrong one.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].fields.size(), 1) << "olcode= alone without a filter";
    EXPECT_EQ(seen[0].query, QByteArray("olcode=S1"));
    EXPECT_EQ(seen[1].field("olname"), QByteArray("北 小&"));
    // Sent raw, the tail of the code "X&passwd=evil" would be read as a passwd field of its own.
    // The field count and the password on the next line show that it was not.
    EXPECT_EQ(seen[2].fields.size(), 4);
    EXPECT_EQ(seen[2].field("passwd"), QByteArray("p&w=1"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].version, QByteArray("HTTP/1.1"));
    // The protocol version comes from the account: the second call asked for "1.0", the first took
    // the default.
    EXPECT_EQ(requests[1].version, QByteArray("HTTP/1.0"));
    // The raw body is checked because the recorded fields are already decoded. The blank must be
    // %20, not a plus sign, and each kanji is three UTF-8 bytes.
    EXPECT_TRUE(requests[1].body.contains("olname=%E5%8C%97%20%E5%B0%8F%26"));
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].header("user-agent"), QByteArray("bokla"));
    EXPECT_EQ(requests[0].header("connection").toLower(), QByteArray("close"));
    EXPECT_EQ(requests[0].header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(requests[0].header("accept-charset"), QByteArray("UTF-8"));
    EXPECT_FALSE(requests[0].headers.contains("accept"));
}

TEST(IllRequest, AFailedExchangeGivesTheBusyNetworkReply) {
    // Keeps the case of the silent peer down to about a second.
    TimeoutGuard t(1000);
    fakes::IllServerFake server("S1", "pw");
    fakes::SilentListener silent;
    struct Case {
        const char* name;
        QString url;
        bool queueError;
    } cases[] = {
        {"connection refused", QStringLiteral("http://127.0.0.1:%1/").arg(fakes::deadPort()), false},
        {"no answer within the read time-out", QStringLiteral("http://127.0.0.1:%1/").arg(silent.port()), false},
        {"an HTTP error status", server.url(), true},
        {"a scheme that is not the web", QStringLiteral("file:///etc/"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault is queued for the case that talks to the fake server; the other URLs fail
        // before reaching it.
        if (c.queueError) server.queue(fakes::IllServerFake::TMode::HttpError);
        TIllRetRestoreData r;
        // The record starts with an old row, which shows that a failed call clears its result
        // instead of leaving earlier data to be taken for new.
        r.sltData << QStringLiteral("left over");
        cfIllRestoreData(test::illAccountAt(c.url, QStringLiteral("S1"), QStringLiteral("pw")), 0, r);
        EXPECT_EQ(r.strRetStatus, kIllBusyNetwork);
        EXPECT_EQ(r.strRetMessage, kIllBusyMessage);
        EXPECT_TRUE(r.sltData.isEmpty());
        EXPECT_TRUE(r.strRetNextNo.isEmpty());
    }
}

TEST(IllRequest, TheProxyGetsBasicCredentialsAtOnceWhenAsked) {
    fakes::IllServerFake server("S1", "pw");
    fakes::ProxyFake proxy("puser", "ppass");
    // The order matters for the codes below: the fake server numbers them as it hands them out, so
    // the round with 1 gets S1-000001 and the round with 0 gets S1-000002.
    for (int basic : {1, 0}) {
        SCOPED_TRACE(basic);
        TIllRetIllCode r;
        TIllSettings viaProxy = test::illAccountAt(server.url(), QStringLiteral("S1"), QStringLiteral("pw"));
        viaProxy.pstrProxyUse = QStringLiteral("1");
        viaProxy.pstrProxyAddr = QStringLiteral("127.0.0.1");
        viaProxy.pstrProxyPort = QString::number(proxy.port());
        viaProxy.pstrProxyUser = QStringLiteral("puser");
        viaProxy.pstrProxyPassword = QStringLiteral("ppass");
        viaProxy.pintProxyBasic = basic;
        cfIllGetIllCode(viaProxy, r);
        EXPECT_EQ(r.strRetStatus, QStringLiteral("ok"));
        // A challenged attempt must not reach the server, or the second round would see a number
        // higher than 2.
        EXPECT_EQ(r.strIllCode, QStringLiteral("S1-00000%1").arg(basic ? 1 : 2));
    }
    EXPECT_EQ(proxy.challenges(), 1) << "only the request without basic-at-once is challenged";
}

namespace {

// The reply caps of one scope, in KiB ([Archive] of the settings file).
struct ReplyCaps {
    // The caps go through the settings file, so they hold for calls made after this point. The
    // destructor writes an empty text, not the former settings.
    ReplyCaps(int replyKb, int restoreKb) {
        test::writeIni(QStringLiteral("[Archive]\nMaxIllReplyKB=%1\nMaxIllRestoreKB=%2\n").arg(replyKb).arg(restoreKb));
    }
    ~ReplyCaps() { test::writeIni(QString()); }
};

// A school list of exactly n bytes: the head, then one school padded to the length.
QByteArray schoolsOf(qsizetype n) {
    // The head takes 36 bytes and the tail 3, so the name gets n - 39 letters. n must be at least
    // 39 for the length to come out right.
    QByteArray body = "status:ok\nerrmsg:\ncount:1\ndata\n1\tS1\t";
    body += QByteArray(n - body.size() - 3, 'A');
    return body + "\ty\n";
}

// Limits a whole request, where TimeoutGuard sets the read time-out. A peer that sends a little
// each second may never be idle long enough for the latter.
struct TotalTimeGuard {
    int old = pintIllTotalTimeoutMs;
    explicit TotalTimeGuard(int ms) { pintIllTotalTimeoutMs = ms; }
    ~TotalTimeGuard() { pintIllTotalTimeoutMs = old; }
};

}  // namespace

// A reply is taken up to its cap and within the time a request may take: one byte more, a
// flood without a length or a peer that keeps sending a little ends as an exchange that failed.
TEST(IllRequest, RepliesAreBoundBySizeAndTime) {
    // 4 and 8 KiB are the 4096 and 8192 bytes used below.
    ReplyCaps caps(4, 8);
    TimeoutGuard idle(1000);
    TotalTimeGuard total(2000);
    fakes::IllServerFake server("S1", "pw");
    fakes::StallingPeer flood(fakes::StallingPeer::Flood);
    fakes::StallingPeer trickle(fakes::StallingPeer::TrickleUnsized);
    struct Case {
        const char* name;
        QByteArray body;  // the school list's reply; empty: the peer's own
        QString url;
        bool ok;
    } cases[] = {
        {"exactly at the cap", schoolsOf(4096), server.url(), true},
        {"one byte past the cap", schoolsOf(4097), server.url(), false},
        {"a flood without a length", {}, flood.baseUrl() + QLatin1Char('/'), false},
        {"four bytes a second, never done", {}, trickle.baseUrl() + QLatin1Char('/'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.body.isEmpty()) server.setReply("school.php", c.body);
        QElapsedTimer t;
        t.start();
        TIllRetSchool r;
        cfIllSchoolSearch(test::illAccountAt(c.url, QStringLiteral("S1"), QString()), QString(), r);
        // Twice the total limit of 2000 ms, which leaves room for a slow machine but still catches
        // a request that never ends.
        EXPECT_LT(t.elapsed(), 4000);
        if (c.ok) {
            EXPECT_EQ(r.strRetStatus, QStringLiteral("ok"));
            ASSERT_EQ(r.sltSName.size(), 1);
            // 4057 letters: the whole name arrived, so a reply exactly at the cap is not cut.
            EXPECT_EQ(r.sltSName[0].size(), 4096 - 39);
        } else {
            EXPECT_EQ(r.strRetStatus, kIllBusyNetwork);
            EXPECT_EQ(
                cfIllErrMessage(r.strRetStatus, r.strRetMessage),
                QStringLiteral("正常に通信ができませんでした。インターネットに接続されているか確認してください。"));
            // An oversized reply is refused as a whole; no school from its first 4096 bytes may be
            // left in the lists.
            EXPECT_TRUE(r.sltSCode.isEmpty());
        }
    }
    // A page of the history has a cap of its own.
    server.setReply("restore.php", schoolsOf(8192));
    TIllRetRestoreData page;
    cfIllRestoreData(test::illAccountAt(server.url(), QStringLiteral("S1"), QStringLiteral("pw")), 0, page);
    EXPECT_EQ(page.strRetStatus, QStringLiteral("ok"));
}

// What is no reply of the server's is told as such, not as an empty box; without an address
// nothing is sent at all.
TEST(IllRequest, NoReplyAndNoAddressAreToldInTheirOwnWords) {
    fakes::IllServerFake server("S1", "pw");
    server.setReply("get_ill_code.php", "<html><body>Service Unavailable</body></html>\n");
    TIllRetIllCode r;
    cfIllGetIllCode(test::illAccountAt(server.url(), QStringLiteral("S1"), QStringLiteral("pw")), r);
    // The exchange itself worked, so the status is empty and not kIllBusyNetwork: no line of the
    // page matches a key.
    EXPECT_TRUE(r.strRetStatus.isEmpty());
    EXPECT_FALSE(cfIllStatusOk(r.strRetStatus));
    EXPECT_EQ(cfIllErrMessage(r.strRetStatus, r.strRetMessage), cfGetMsg(QStringLiteral("I"), QStringLiteral("91401")));
    EXPECT_FALSE(cfIllErrMessage(r.strRetStatus, r.strRetMessage).isEmpty());

    test::writeIni(QString());
    const TIllSettings s = cfGetIllSettings();
    EXPECT_TRUE(s.pstrIllURL.isEmpty()) << "no built-in address";
    // Taken before the call, so that the comparison below proves no request went out.
    const int asked = int(server.requests().size());
    cfIllGetIllCode(test::illAccountAt(s.pstrIllURL, QStringLiteral("S1"), QStringLiteral("pw")), r);
    EXPECT_EQ(r.strRetStatus, kIllNoAddress);
    EXPECT_EQ(cfIllErrMessage(r.strRetStatus, r.strRetMessage), cfGetMsg(QStringLiteral("I"), QStringLiteral("91402")));
    EXPECT_EQ(int(server.requests().size()), asked);
    // The missing address must also leave an entry in the error log that names the setting ILURL.
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from syserr_log where naiyo like '%ILURL%'")).toInt() > 0,
              true);
}

// The worst shapes of a reply at its real cap: read within a few times the cap, and what is
// nothing but short lines is no reply.
TEST(IllReply, TheWorstShapesAtTheCapStayWithinAFewTimesIt) {
    // The bodies are sized from the caps in force, less the bytes of their heads.
    // "status:ok\ndata:" is 15 bytes, so cap - 15 letters fill the cap exactly.
    const qint64 cap = cfIllReplyCap(TIllScript::Borrow), page = cfIllReplyCap(TIllScript::RestoreData);
    struct Case {
        const char* name;
        TIllScript script;
        QByteArray body;
        const char* status;  // as read: "ok" while it is still a reply
    } cases[] = {
        {"line feeds only", TIllScript::Borrow, QByteArray(cap, '\n'), ""},
        {"one long data line", TIllScript::Borrow, "status:ok\ndata:" + QByteArray(cap - 15, 'a'), "ok"},
        {"one-letter rows", TIllScript::Borrow,
         "status:ok\ndata:" + QByteArray(cap - 15, '\n').replace("\n", "x\n").left(cap - 15), ""},
        {"a page of one-letter rows", TIllScript::RestoreData,
         "status:ok\ndata:" + QByteArray(page / 2 - 8, '\n').replace("\n", "x\n"), ""},
        {"one school of one-letter items", TIllScript::School,
         "status:ok\ncount:1\ndata\n" + QByteArray(cap / 2 - 16, '\n').replace("\n", "x "), ""},
        {"codes of one letter", TIllScript::BorrowList,
         "status:ok\nilcode:" + QByteArray(cap / 3 - 8, '\n').replace("\n", "x//"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 limit = c.script == TIllScript::RestoreData ? page : cap;
        // Guards the table itself: a body over the limit would test a size that a request never
        // passes on to the parser.
        ASSERT_LE(c.body.size(), limit);
        // The bodies are built by now, so the growth of the peak from here on belongs to the
        // parser.
        fakes::resetPeakRss();
        const qint64 before = fakes::peakRssKb();
        QElapsedTimer t;
        t.start();
        const TIllReply r = cfIllReadReply(c.script, c.body);
        EXPECT_LT(t.elapsed(), 3000) << "ms";
        const qint64 grown = (fakes::peakRssKb() - before) * 1024;
        // The bound scales with the limit, so it holds for other caps too; the measured peak is in
        // KiB and was turned into bytes above.
        EXPECT_LT(grown, (kIllParseFactor + 2) * limit) << grown << " bytes";
        EXPECT_EQ(r.status, QLatin1String(c.status));
        // A refused reply loses its leading "status:ok" as well as its rows, so a caller cannot
        // mistake part of it for a complete answer.
        if (r.status.isEmpty()) EXPECT_TRUE(r.data.isEmpty() && r.ilcodes.isEmpty() && r.yomis.isEmpty());
    }
}
