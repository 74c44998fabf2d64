// The TOOLi-S client: its reply records, the arguments it gives the client library, the
// settings it sends and the download paths it takes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "catalogue/FuncTOOLi.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "tests/catalogue/CatalogueTest.h"
#include "tests/fakes/tooli/TooliFake.h"

using namespace bokla;
using namespace bokla::test;
using bokla::fakes::TooliFake;
using bokla::tooli::TOOLiCall;

namespace {

// The settings file and the settings rows as a test leaves them.
struct SettingsGuard {
    // Member initialisers run before the constructor's body, so these values are read before the
    // test changes anything. A test must therefore create the guard before its first update.
    QVariant marcId = scalar(QStringLiteral("select marc_id from m_library where id = '001'"));
    QVariant marcPass = scalar(QStringLiteral("select marc_pass from m_library where id = '001'"));
    QVariant port = scalar(QStringLiteral("select proxy_port from m_network where lib_id = '001'"));
    QVariant form = scalar(QStringLiteral("select smallint_6 from m_library_yobi where id = '001'"));
    // Each test starts from an empty settings file, whatever ran before it.
    SettingsGuard() { writeIni(QString()); }
    // The destructor does the restoring so that it also happens when a failed ASSERT leaves the
    // test early. It writes back the four saved columns.
    ~SettingsGuard() {
        writeIni(QString());
        // Turns a saved value into SQL text: a null becomes the bare word null, anything else is
        // put in quotes, so 8080 becomes '8080'. Without the distinction a null column would come
        // back as an empty string.
        auto lit = [](const QVariant& v) {
            return v.isNull() ? QStringLiteral("null") : QLatin1Char('\'') + v.toString() + QLatin1Char('\'');
        };
        exec(QStringLiteral("update m_library set marc_id = %1, marc_pass = %2 where id = '001'")
                 .arg(lit(marcId), lit(marcPass)));
        exec(QStringLiteral("update m_network set proxy_port = %1 where lib_id = '001'").arg(lit(port)));
        exec(QStringLiteral("update m_library_yobi set smallint_6 = %1 where id = '001'")
                 .arg(form.isNull() ? QStringLiteral("null") : form.toString()));
        // The rows were changed by direct SQL, behind the settings cache, so the cached copies are
        // fetched again for the tests that follow.
        cfGetM_Library(true);
        cfGetM_Network(true);
        cfGetM_Library_Yobi(true);
    }
};

// The account is stored scrambled because the client unscrambles it before passing it on, while
// the proxy values are handed over as they stand. The argument test below expects the plain
// account for this reason.
TTOOLiSettings someSettings() {
    TTOOLiSettings s;
    s.strTOOLiUser = cfEncodeString(QStringLiteral("lib-0042"));
    s.strTOOLiPass = cfEncodeString(QStringLiteral("pw-secret"));
    s.strProxyUse = QStringLiteral("1");
    s.strProxyAddr = QStringLiteral("proxy.school.example");
    s.strProxyPort = QStringLiteral("8080");
    s.strProxyUser = QStringLiteral("puser");
    s.strProxyPass = QStringLiteral("proxy-secret");
    s.intProxyBasic = 1;
    s.pkg_version = 3;
    return s;
}

// Flattens an argument list for comparison. Integers get a # in front, so the number 1 shows as #1
// and the text 1 as 1; otherwise an argument of the wrong type would go unnoticed.
QStringList texts(const tooli::TOOLiArgs& args) {
    QStringList out;
    for (const QVariant& v : args)
        out << (v.typeId() == QMetaType::Int ? QStringLiteral("#") + v.toString() : v.toString());
    return out;
}

}  // namespace

// Only a reply that is empty or wholly blank counts as busy. Once there is other text, a status
// that could not be read stays empty, so callers have to tell three outcomes apart: busy, no
// status, and the service's own status.
TEST(TooliReplies, ListStatusCountsAndItems) {
    struct Case {
        const char* name;
        QString reply;
        QString status;
        int hits, results;
        QStringList marcs, titles, vols, bibs;
    } cases[] = {
        {"no reply", QString(), kTOOLiBusy, 0, 0, {}, {}, {}, {}},
        {"spaces and line breaks only", QStringLiteral(" \r\n  \r\n\t"), kTOOLiBusy, 0, 0, {}, {}, {}, {}},
        // A reply that came, but whose first line is blank: nothing read, no "Busy Internet".
        {"blank first line",
         TooliFake::canned(QStringLiteral("list-blank-first-line.txt")),
         QString(),
         0,
         0,
         {},
         {},
         {},
         {}},
        // A code before the status, a later code, an item of another division, a value before
        // any item, an empty title and what follows the first blank line are all left aside.
        {"code before status",
         TooliFake::canned(QStringLiteral("list-code-before-status.txt")),
         QStringLiteral("1001"),
         3,
         2,
         {QStringLiteral("T0000001"), QStringLiteral("T0000002")},
         {QStringLiteral("後から来た題"), QStringLiteral("二冊目")},
         {QStringLiteral("上"), QString()},
         {QStringLiteral("1"), QStringLiteral("0")}},
        {"counts that are not numbers",
         QStringLiteral(
             "<status>\n<code>0</code>\n</status>\n<hits-count>many</hits-count>\n<result-count>1x</result-count>\n"),
         QStringLiteral("0"),
         0,
         0,
         {},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument decides whether the items are read as well as the status and the
        // counts.
        const TTOOLiRetIchiran2 r = cfTOOLiReadIchiran(c.reply, true);
        EXPECT_EQ(r.strStatusCode, c.status);
        // A count must be a number as a whole: both many and 1x give 0, and the 1 in 1x is not
        // picked out.
        EXPECT_EQ(r.intHitsCnt, c.hits);
        EXPECT_EQ(r.intResultCnt, c.results);
        EXPECT_EQ(r.sltMarcList, c.marcs);
        EXPECT_EQ(r.sltTitleList, c.titles);
        // The second item has no volume but still takes an entry, an empty one, so that the
        // position stays right.
        EXPECT_EQ(r.sltVolList, c.vols);
        EXPECT_EQ(r.sltBibStatList, c.bibs);
        // The lists run in parallel, with index i meaning the same item in each, so a field that
        // an item lacks must not shorten its list.
        for (const QStringList* l : {&r.sltAuthList, &r.sltPublicaList, &r.sltPubYearList, &r.sltPriceList})
            EXPECT_EQ(l->size(), c.marcs.size());
        // The count search reads no items.
        EXPECT_TRUE(cfTOOLiReadIchiran(c.reply, false).sltMarcList.isEmpty());
    }
    // The table above has no columns for these four fields, so they are checked here on the first
    // item.
    const TTOOLiRetIchiran2 r =
        cfTOOLiReadIchiran(TooliFake::canned(QStringLiteral("list-code-before-status.txt")), true);
    EXPECT_EQ(r.sltAuthList.at(0), QStringLiteral("山田 太郎"));
    EXPECT_EQ(r.sltPublicaList.at(0), QStringLiteral("ボクラ社"));
    EXPECT_EQ(r.sltPubYearList.at(0), QStringLiteral("2021"));
    EXPECT_EQ(r.sltPriceList.at(0), QStringLiteral("1200"));
}

TEST(TooliReplies, DetailAndDeliveries) {
    // The detail has no status: only a reply that did not come is "Busy Internet".
    EXPECT_EQ(cfTOOLiReadSyosai(QString()).strStatusCode, kTOOLiBusy);
    EXPECT_EQ(cfTOOLiReadSyosai(QStringLiteral(" \r\n ")).strStatusCode, QString());
    // Unlike the detail, a delivery reply has a status, so blank text is treated as busy, as it is
    // for the list.
    EXPECT_EQ(cfTOOLiReadDeliv(QStringLiteral(" \r\n ")).strStatusCode, kTOOLiBusy);

    const TTOOLiRetSyosai d = cfTOOLiReadSyosai(TooliFake::canned(QStringLiteral("detail-multiline.txt")));
    // In the expected texts a bracketed heading is followed by exactly one CR LF, also where the
    // reply already had that break, and the lines of a long value are joined by CR LF with none at
    // the end. In the introduction the second heading gets its break too.
    const struct {
        const char* field;
        QString got, want;
    } fields[] = {
        {"status", d.strStatusCode, QString()},
        {"target", d.strTarget, QStringLiteral("一般")},
        {"isbn", d.strIsbn, QStringLiteral("9784000000019")},
        {"title reading", d.strTitleYomi, QStringLiteral("ハジメ ノ ホン")},
        {"title (a later empty one changes nothing)", d.strTitle, QStringLiteral("はじめの本")},
        {"title 2", d.strTitle2, QStringLiteral("副題です")},
        {"author", d.strAuthor, QStringLiteral("山田 太郎／著")},
        {"page", d.strPage, QStringLiteral("32p")},
        {"size", d.strSize, QStringLiteral("27cm")},
        {"ndc 9", d.strNdc, QStringLiteral("913.6")},
        {"ndc 10", d.strNdc10, QStringLiteral("913.7")},
        {"picture-book ndc 9", d.strENdc, QStringLiteral("E")},
        {"picture-book ndc 10", d.strENdc10, QString()},
        {"subject", d.strSubject, QStringLiteral("絵本")},
        {"content over three lines, heading broken", d.strContent,
         QStringLiteral("【内容紹介】\r\nはらぺこの\r\nあおむしが\r\nたべる話。")},
        {"notes with their line break already", d.strNotes, QStringLiteral("【内容】\r\nすでに改行あり")},
        {"every heading of the introduction", d.strAuthIntro,
         QStringLiteral("【著者紹介】\r\n1950年生まれ。【著者紹介】\r\n二度目")},
    };
    // The trace names the field, since a failure would otherwise show only two texts.
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        EXPECT_EQ(f.got, f.want);
    }

    const TTOOLiRetDeliv v = cfTOOLiReadDeliv(TooliFake::canned(QStringLiteral("deliv.txt")));
    EXPECT_EQ(v.strStatusCode, QStringLiteral("0"));
    EXPECT_EQ(v.sltMarcDivList, (QStringList{QStringLiteral("TRC"), QStringLiteral("TRC2")}));
    // Dates are kept as the text the service sent; the second is in another notation and is not
    // converted.
    EXPECT_EQ(v.sltDelivDateList, (QStringList{QStringLiteral("2024/04/01"), QStringLiteral("R6.4.2")}));
    // A delivery without a count gets an empty entry, which keeps the four filled lists in step.
    EXPECT_EQ(v.sltEntryCntList, (QStringList{QStringLiteral("12"), QString()}));
    EXPECT_EQ(v.sltMarcPathList,
              (QStringList{QStringLiteral("/deliv/2024/0401.zip"), QStringLiteral("/deliv/2024/0402.zip")}));
    // Reading a reply leaves this list empty; callers cannot take file names from it at this
    // point.
    EXPECT_TRUE(v.sltMarcFileNameList.isEmpty());
}

// Pins the order, number and type of the arguments for each of the six library calls. They are
// passed by position, so a swapped pair would show up nowhere else in these tests.
TEST(TooliClient, EachCallGetsTheLibrarysArgumentsInOrder) {
    SettingsGuard guard;
    // The address is stored encoded and is expected in plain form among the arguments, which shows
    // that the client decodes it.
    cfIni_WR(QStringLiteral("TOOLiS"), QStringLiteral("Address"),
             cfEncodeLocal(QStringLiteral("https://tooli.example/svc")), 2);
    auto fake = std::make_shared<TooliFake>();
    // The fake is pointed at the program's own folders because the client refuses a path outside
    // them, as the last test shows.
    fake->downloadFolder = cfTOOLiMarcDownloadPath();
    fake->deliveryFolder = cfTOOLiDelivExtractPath();
    // The fake is in place only while scope lives. The test keeps its own shared pointer to read
    // the recorded calls.
    fakes::TooliBackendScope scope(fake);
    const TTOOLiSettings s = someSettings();

    // The replies are ignored here; only the arguments recorded by the fake matter. The 0 after
    // the ISBN reaches the library as an empty text, not as the number 0.
    cfTOOLiSearchIchiran(QStringLiteral("9784000000019"), 0, QString(), QString(), QString(), QString(), QString(), 1,
                         s);
    cfTOOLiSearchIchiran2(QString(), 0, QStringLiteral("あおむし"), QStringLiteral("カール"), QStringLiteral("偕成社"),
                          QStringLiteral("1970"), QStringLiteral("1980"), 51, s);
    cfTOOLiSearchSyosai(QStringLiteral("T0000001"), s);
    cfTOOLiMarcDownLoad(QStringLiteral("T0000001"), s);
    cfTOOLiSearchDelivery(s);
    cfTOOLiDeliveryDownLoad(QStringLiteral("/deliv/2024/0401.zip"), s);

    const QStringList account = {QStringLiteral("lib-0042"), QStringLiteral("pw-secret")};
    const QString address = QStringLiteral("https://tooli.example/svc");
    // These follow the fields of someSettings(): use, address, port, user, password, basic.
    // intProxyBasic is an int there but arrives as text, hence 1 and not #1.
    const QStringList proxy = {QStringLiteral("1"),     QStringLiteral("proxy.school.example"), QStringLiteral("8080"),
                               QStringLiteral("puser"), QStringLiteral("proxy-secret"),         QStringLiteral("1")};
    // Each call ends with seven empty texts and then pkg_version as a number.
    QStringList tail;
    for (int i = 0; i < 7; ++i) tail << QString();
    tail << QStringLiteral("#3");
    // The calls share the blocks for account, address, proxy and tail and differ in what comes
    // first. downloadMarc has one more text between the account and the address. For searchItiran
    // that makes 8 + 2 + 2 + 6 + 8 = 26 arguments.
    const struct {
        TOOLiCall call;
        QStringList args;
    } expected[] = {
        {TOOLiCall::searchItiran, QStringList{QStringLiteral("9784000000019"), QString(), QString(), QString(),
                                              QString(), QString(), QString(), QStringLiteral("#1")} +
                                      account + QStringList{address, QStringLiteral("#0")} + proxy + tail},
        {TOOLiCall::searchItiran2,
         QStringList{QString(), QString(), QStringLiteral("あおむし"), QStringLiteral("カール"),
                     QStringLiteral("偕成社"), QStringLiteral("1970"), QStringLiteral("1980"), QStringLiteral("#51")} +
             account + QStringList{address, QStringLiteral("#0")} + proxy + tail},
        {TOOLiCall::searchSyosai,
         QStringList{QStringLiteral("T0000001")} + account + QStringList{address, QStringLiteral("#0")} + proxy + tail},
        {TOOLiCall::downloadMarc, QStringList{QStringLiteral("T0000001")} + account +
                                      QStringList{QStringLiteral("t-Type-UTF8"), address, QStringLiteral("#0")} +
                                      proxy + tail},
        {TOOLiCall::searchDeliv,
         QStringList{QString(), QString()} + account + QStringList{address, QStringLiteral("#0")} + proxy + tail},
        {TOOLiCall::downloadDelivFile, QStringList{QStringLiteral("/deliv/2024/0401.zip")} + account +
                                           QStringList{address, QStringLiteral("#0")} + proxy + tail},
    };
    // The loop indexes calls up to 5, so a missing call has to stop the test here.
    ASSERT_EQ(fake->calls.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(tooli::tooliCallName(expected[i].call).toStdString());
        EXPECT_EQ(fake->calls[i].function, expected[i].call);
        // The number is also compared with tooliArgCount, so that the table above and the declared
        // count cannot drift apart.
        EXPECT_EQ(fake->calls[i].args.size(), tooli::tooliArgCount(expected[i].call));
        EXPECT_EQ(texts(fake->calls[i].args), expected[i].args);
    }
}

TEST(TooliClient, SettingsAsTheCallersFillThem) {
    SettingsGuard guard;
    exec(QStringLiteral("update m_library set marc_id = 'stored-id', marc_pass = 'stored-pw' where id = '001'"));
    // The row holds the awkward forms: blanks around the address, a minus before the port and a
    // scrambled password. The cases then change the port alone and leave the other proxy columns
    // in place.
    exec(QStringLiteral("update m_network set proxy_addr = ' px ', proxy_port = '-8080', proxy_user = 'u',"
                        " proxy_password = '%1', proxy_basic = 1 where lib_id = '001'")
             .arg(cfEncodeString(QStringLiteral("plain-pw"))));
    struct Case {
        const char* name;
        const char* port;
        // A null QVariant is written to the row as null, meaning that no package form was chosen.
        QVariant form;
        QString use, addr, pass;
        int basic, pkg;
    } cases[] = {
        {"proxy switched off by a leading minus, a self-extracting package", "-8080", 2, QStringLiteral("0"), QString(),
         QString(), 0, 2},
        {"proxy in use, ZIP packages", "8080", 3, QStringLiteral("1"), QStringLiteral("px"), QStringLiteral("plain-pw"),
         1, 3},
        {"no port, no package form", "", QVariant(), QStringLiteral("0"), QString(), QString(), 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("update m_network set proxy_port = '%1' where lib_id = '001'").arg(QLatin1String(c.port)));
        exec(QStringLiteral("update m_library_yobi set smallint_6 = %1 where id = '001'")
                 .arg(c.form.isNull() ? QStringLiteral("null") : c.form.toString()));
        // The settings must reflect the rows updated just above, although nothing here asks for
        // the cache to be read again.
        const TTOOLiSettings s = cfTOOLiSettings();
        EXPECT_EQ(s.strTOOLiUser, QStringLiteral("stored-id"));  // unscrambled only by the wrapper
        EXPECT_EQ(s.strTOOLiPass, QStringLiteral("stored-pw"));
        // With the proxy off, the address, password and basic flag come back empty or 0 even
        // though the row still holds them. With port 8080 the address is trimmed from ' px ' to px
        // and the password is unscrambled.
        EXPECT_EQ(s.strProxyUse, c.use);
        EXPECT_EQ(s.strProxyAddr, c.addr);
        EXPECT_EQ(s.strProxyPass, c.pass);
        EXPECT_EQ(s.intProxyBasic, c.basic);
        // A missing package form falls back to 2, the same value as an explicit 2.
        EXPECT_EQ(s.pkg_version, c.pkg);
    }
}

TEST(TooliClient, FailuresAreEmptyRepliesAndLogNoSecret) {
    SettingsGuard guard;
    cfIni_WR(QStringLiteral("TOOLiS"), QStringLiteral("Address"),
             cfEncodeLocal(QStringLiteral("https://tooli.example/svc")), 2);
    const TTOOLiSettings s = someSettings();
    // The shipped library: no service.
    ASSERT_TRUE(tooli::tooliLinkIsShipped());
    EXPECT_EQ(cfTOOLiSearchIchiran(QStringLiteral("9784000000019"), 0, {}, {}, {}, {}, {}, 1, s).strStatusCode,
              kTOOLiBusy);
    EXPECT_EQ(cfTOOLiSearchSyosai(QStringLiteral("T1"), s).strStatusCode, kTOOLiBusy);
    EXPECT_EQ(cfTOOLiSearchDelivery(s).strStatusCode, kTOOLiBusy);
    // A download has no status to carry the failure, so an empty path is its sign.
    EXPECT_EQ(cfTOOLiMarcDownLoad(QStringLiteral("T1"), s), QString());

    // A failure inside the library whose text repeats the account.
    struct Talkative : TooliFake {
        // Throws with all of its arguments in the text. If the client logged the exception's text,
        // the account and the address would end up in the log.
        QString call(TOOLiCall, const tooli::TOOLiArgs& args) override {
            QStringList all;
            for (const QVariant& v : args) all << v.toString();
            throw std::runtime_error(("refused: " + all.join(QLatin1Char(' '))).toStdString());
        }
    };
    fakes::TooliBackendScope scope(std::make_shared<Talkative>());
    // The table is emptied so that the text gathered below comes from the next two calls.
    exec(QStringLiteral("delete from syserr_log"));
    // The exception must not reach the caller: a search turns it into the busy status and a
    // download into an empty path.
    EXPECT_EQ(cfTOOLiSearchIchiran2({}, 0, QStringLiteral("本"), {}, {}, {}, {}, 1, s).strStatusCode, kTOOLiBusy);
    EXPECT_EQ(cfTOOLiDeliveryDownLoad(QStringLiteral("/deliv/x.zip"), s), QString());
    const QString log = scalar(QStringLiteral("select string_agg(naiyo, '|') from syserr_log")).toString();
    // The log names the library function that failed, which is enough to trace the fault without
    // repeating the exception's text.
    EXPECT_TRUE(log.contains(QLatin1String("searchItiran2 failed"))) << log.toStdString();
    for (const char* secret : {"lib-0042", "pw-secret", "tooli.example", "proxy-secret", "puser"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
}

// A library that never answers holds the screen no longer than its bound, the progress
// dialog's cancel gives the screen back at once, and a reply past any page's size is refused.
TEST(TooliClient, SilentLibrariesAreLeftAfterTheirBoundOrOnCancel) {
    SettingsGuard guard;
    const TTOOLiSettings s = someSettings();
    struct Stalling : TooliFake {
        // Both values are shared between the test and the calls still running in the library,
        // hence atomic. huge is a plain QString and is set only after the wait for those calls
        // further down.
        std::atomic<bool> released{false};
        std::atomic<int> running{0};
        QString huge;
        QString call(TOOLiCall, const tooli::TOOLiArgs&) override {
            if (!huge.isEmpty()) return huge;
            ++running;
            // Stalls for at most 400 times 50 ms, which is 20 s, and looks at released on each
            // round so that the test can end it sooner.
            for (int i = 0; i < 400 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            --running;
            // A stalled call ends with a good status. If the client waited for it, the result
            // would be 0 and not busy, and the checks below would fail.
            return QStringLiteral("<status><code>0</code></status>");
        }
    };
    auto backend = std::make_shared<Stalling>();
    fakes::TooliBackendScope scope(backend);
    exec(QStringLiteral("delete from syserr_log"));
    // A lambda, because the log is read again after each of the three failures.
    auto log = [] { return scalar(QStringLiteral("select string_agg(naiyo, '|') from syserr_log")).toString(); };

    // Sets the bound to 1 s for the first call.
    writeIni(QStringLiteral("[TOOLiS]\r\nTotalTimeout=1\r\n"));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(cfTOOLiSearchIchiran(QStringLiteral("9784000000019"), 0, {}, {}, {}, {}, {}, 1, s).strStatusCode,
              kTOOLiBusy);
    // 5 s leaves room on a slow machine, yet is far below the 20 s stall, so passing means that
    // the call was left early.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(log().contains(QLatin1String("timed out"))) << log().toStdString();

    writeIni(QString());  // the default bound, 25 s: the cancel ends it
    // The timer must be started before the call, which does not return until it ends. That it
    // fires at all depends on the client keeping the event loop running while it waits. It then
    // presses the button of the visible progress dialog.
    QTimer::singleShot(700, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* wait = qobject_cast<TfWaitMes*>(w); wait && wait->isVisible()) wait->BitBtn1->click();
    });
    t.restart();
    // The stall would end by itself after 20 s, before the 25 s bound, so only the cancel can give
    // a busy status within 5 s.
    EXPECT_EQ(cfTOOLiSearchSyosai(QStringLiteral("T1"), s).strStatusCode, kTOOLiBusy);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(log().contains(QLatin1String("cancelled"))) << log().toStdString();
    // The two calls given up above may still be running in the backend. They are released and
    // given up to 100 times 50 ms, or 5 s, to finish before huge is written and the test goes on.
    backend->released = true;
    for (int i = 0; i < 100 && backend->running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // A valid status followed by 5,242,880 characters. Were the reply accepted, the status would
    // be 0; busy shows that it was refused as a whole.
    backend->huge = QStringLiteral("<status><code>0</code></status>\r\n") + QString(5 * 1024 * 1024, QLatin1Char('x'));
    EXPECT_EQ(cfTOOLiSearchDelivery(s).strStatusCode, kTOOLiBusy);
    EXPECT_TRUE(log().contains(QLatin1String("larger than"))) << log().toStdString();
}

TEST(TooliClient, DownloadsOnlyFromTheProgramsOwnFolders) {
    SettingsGuard guard;
    auto fake = std::make_shared<TooliFake>();
    fake->downloadFolder = cfTOOLiMarcDownloadPath();
    fake->deliveryFolder = cfTOOLiDelivExtractPath();
    // The package starts out in a folder of its own, apart from the download folder, so the path
    // checked below is the copy made by the download and not this file.
    const QString package = writeFile(homeDir() + QStringLiteral("pkg-src/T0000001.zip"), "PK");
    // The record is filled by position: the number comes first, the ninth member is 1 and the
    // package path is last. A member added to Record in between would shift these values.
    fake->records << TooliFake::Record{QStringLiteral("T0000001"), {}, {},     {}, {}, {}, {}, {},
                                       QStringLiteral("1"),        {}, package};
    fakes::TooliBackendScope scope(fake);
    const TTOOLiSettings s = someSettings();

    const QString saved = cfTOOLiMarcDownLoad(QStringLiteral("T0000001"), s);
    EXPECT_EQ(saved, cfTOOLiMarcDownloadPath() + QStringLiteral("/T0000001.zip"));
    EXPECT_TRUE(QFile::exists(saved));
    // The folder paths carry no slash at the end, which is why the file names here are joined with
    // one.
    EXPECT_EQ(cfTOOLiMarcDownloadPath(), GetPath() + QStringLiteral("marc_download_tmp"));
    EXPECT_EQ(cfTOOLiDelivExtractPath(), GetPath() + QStringLiteral("deliv_download_extract"));

    // Paths the peer names outside the download folder, or through a link, are not taken.
    const QString outside = writeFile(homeDir() + QStringLiteral("elsewhere/precious.zip"), "PK");
    const QString link = cfTOOLiMarcDownloadPath() + QStringLiteral("/link.zip");
    // QFile::link fails if the name already exists, so a link left by an interrupted run is
    // removed first.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(outside, link));
    // Each answer fails in its own way: a real file elsewhere, a link inside the folder that leads
    // out, a path that starts with the folder and climbs out with .., and a file that does not
    // exist. The middle two begin with the right folder, so comparing the start of the path would
    // not be enough.
    for (const QString& answer :
         {outside, link, cfTOOLiMarcDownloadPath() + QStringLiteral("/../elsewhere/precious.zip"),
          cfTOOLiMarcDownloadPath() + QStringLiteral("/missing.zip")}) {
        SCOPED_TRACE(answer.toStdString());
        // Makes the fake name this path in place of the one it would give for the package.
        fake->packagePathAnswer = answer;
        EXPECT_EQ(cfTOOLiMarcDownLoad(QStringLiteral("T0000001"), s), QString());
    }
    // Refusing a path must leave the file behind it alone. Removing the link afterwards takes away
    // the link, not its target.
    EXPECT_TRUE(QFile::exists(outside));
    QFile::remove(link);

    const QString delivery = cfTOOLiDeliveryDownLoad(QStringLiteral("/deliv/2024/0401.zip"), s);
    // Only the last part of the requested path is used for the file name: /deliv/2024/0401.zip
    // becomes 0401.zip directly in the extract folder.
    EXPECT_EQ(delivery, cfTOOLiDelivExtractPath() + QStringLiteral("/0401.zip"));
    // The fake now delivers into a folder that is not the program's, so the same kind of request
    // gives an empty path. Deliveries are thus held to their folder as packages are.
    fake->deliveryFolder = homeDir() + QStringLiteral("elsewhere");
    EXPECT_EQ(cfTOOLiDeliveryDownLoad(QStringLiteral("/deliv/2024/0402.zip"), s), QString());
}
