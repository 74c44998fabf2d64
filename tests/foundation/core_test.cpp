/*
 * Runs the foundation functions against a live PostgreSQL test database and a real BOKLALogin.ini
 * in the program folder, covering quoting, connection strings, settings, folders, messages, logs
 * and cached rows. A typical test prepares rows with test::exec or text with test::writeIni, calls
 * the functions, then reads the outcome back through test::scalar or from the file itself. The
 * functions work on process-wide state such as pconMain, pstrDBNameMain, pstrLibCode,
 * precAuthoperate and the settings file, so a change left behind would reach later tests. The
 * settings cache tests share a fixture that seeds libraries and operators and closes the caches
 * before and after each test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "foundation/Func2.h"
#include "foundation/IniFile.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/DbError.h"
#include "foundation/MsgBox.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {

// Checks the quoted text itself and also what the server makes of it: each case goes out as a
// literal cast to text and has to come back unchanged.
TEST(Quoting, LiteralsAreWhatTheServerReadsBack) {
    // The cases cover a quote, a null string, quotes alone, backslashes next to a quote, and a
    // character that takes two UTF-16 units. A backslash is an ordinary character in a standard
    // string, so only quotes need doubling.
    const QString cases[] = {QStringLiteral("O'Neil"), QString(), QStringLiteral("''"), QStringLiteral("a\\b\\'c"),
                             QStringLiteral("髙橋'𠮷")};
    EXPECT_EQ(cfAddQuote(QStringLiteral("O'Neil")), QStringLiteral("'O''Neil'"));
    EXPECT_EQ(cfAddQuote(QString(), true), QStringLiteral("''"));
    // The null QString passes whether the server answers with null or with an empty string,
    // because Qt compares a null and an empty QString as equal. The explicit form with true as
    // second argument is pinned down by the line before this loop.
    for (const QString& c : cases)
        EXPECT_EQ(test::scalar(QStringLiteral("select ") + cfAddQuote(c) + QStringLiteral("::text")).toString(), c);
}

// The search text 50%_off contains both LIKE wildcards. cfAddLikeQuote has to escape them with a
// backslash and add its own unescaped % only where the mode asks for one.
TEST(Quoting, LikePatternsMatchLiterally) {
    struct Case {
        // Decides where the wildcard goes: 2 puts it at both ends, 0 in front only, 1 behind only.
        int mode;
        const char* pattern;
        const char* hit;
        // A text the pattern must not match. For mode 2 it is 50x_off, which an unescaped
        // %50%_off% would accept because % could stand for the x; for modes 0 and 1 it has its
        // extra characters on the side without a wildcard.
        const char* miss;
    } cases[] = {
        {2, "'%50\\%\\_off%'", "xx50%_offyy", "50x_off"},
        {0, "'%50\\%\\_off'", "xx50%_off", "50%_offyy"},
        {1, "'50\\%\\_off%'", "50%_offyy", "xx50%_off"},
    };
    for (const auto& c : cases) {
        const QString p = cfAddLikeQuote(QStringLiteral("50%_off"), c.mode);
        EXPECT_EQ(p, QString::fromLatin1(c.pattern)) << c.mode;
        // The hit and miss texts can be put between plain quotes because none of them contains a
        // quote or a backslash.
        EXPECT_TRUE(
            test::scalar(QStringLiteral("select '") + QString::fromLatin1(c.hit) + QStringLiteral("' like ") + p)
                .toBool());
        EXPECT_FALSE(
            test::scalar(QStringLiteral("select '") + QString::fromLatin1(c.miss) + QStringLiteral("' like ") + p)
                .toBool());
    }
}

// Follows a server name from the argument or the settings file into the connection string, and
// from there into the form handed to the ODBC driver.
TEST(ConnectionStrings, LocalNamesAndServerRule) {
    struct {
        const char* in;
        const char* out;
    } local[] = {{"", ""},        {"LOCALHOST", ""},    {"localhost", ""},  {"(LocalHost)", ""},   {"local", ""},
                 {"(local)", ""}, {"local1", "local1"}, {"SRV01", "SRV01"}, {"[local]", "[local]"}};
    // The local names are localhost and local, with or without round brackets and in any letter
    // case, and they all become an empty string. The whole name has to match: local1 and [local]
    // come back as they are.
    for (const auto& c : local) EXPECT_EQ(cfCheckLocalHost(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    // The part common to the expected strings below. It has an empty password and the user bokla,
    // so it holds only while the credentials globals have their test values.
    const QString tail =
        QStringLiteral("Provider=MSDASQL.1;Password=;Persist Security Info=True;User ID=bokla;DATABASE=");
    // A server passed as an argument wins over dbServer and is used as given, so LOCAL stays
    // LOCAL. A dbServer value goes through the local name rule first, so (LOCAL) ends up as
    // localhost, as does a missing key. An empty database argument stands for pstrDBNameMain.
    struct {
        const char* ini;  // [Login] dbServer, nullptr = no key
        const char* server;
        const char* database;
        QString expected;
    } cases[] = {
        {nullptr, "", "",
         QStringLiteral("Server=localhost;") + tail + pstrDBNameMain + QStringLiteral(";Data Source=tosho;")},
        {"(LOCAL)", "", "x1", QStringLiteral("Server=localhost;") + tail + QStringLiteral("x1;Data Source=tosho;")},
        {"srv9", "", "",
         QStringLiteral("Server=srv9;") + tail + pstrDBNameMain + QStringLiteral(";Data Source=tosho;")},
        {"srv9", "LOCAL", "tosho12",
         QStringLiteral("Server=LOCAL;") + tail + QStringLiteral("tosho12;Data Source=tosho;")},
    };
    for (const auto& c : cases) {
        // The case without a key still writes a file with another section, so what is tested is a
        // missing key and not a missing file.
        test::writeIni(c.ini
                           ? QStringLiteral("[Login]\r\ndbServer=") + QString::fromUtf8(c.ini) + QStringLiteral("\r\n")
                           : QStringLiteral("[Other]\r\nx=1\r\n"));
        EXPECT_EQ(cfDbConnecString(QString::fromUtf8(c.server), QString::fromUtf8(c.database)), c.expected);
    }
    // Without a dbServer entry the server is localhost again. In the MARC string the data source
    // carries the database's name, where the main string has the fixed name tosho.
    test::writeIni(QString());
    EXPECT_EQ(cfDbConnecStringMarc(QString()), QStringLiteral("Server=localhost;") + tail + pstrDBNameMarc +
                                                   QStringLiteral(";Data Source=") + pstrDBNameMarc + QLatin1Char(';'));
    // The data sources come from the ODBC configuration the driver manager reads.
    EXPECT_EQ(cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("Port")),
              qEnvironmentVariable("BOKLA_PGPORT", QStringLiteral("55432")));
    EXPECT_EQ(cfGetOdbcDsnValue(QStringLiteral("MARCDB"), QStringLiteral("database")), QStringLiteral("marcdb"));
    // An unknown data source gives an empty string and no error.
    EXPECT_EQ(cfGetOdbcDsnValue(QStringLiteral("nosuch"), QStringLiteral("Port")), QString());
    // The ODBC form the driver gets: braced values stay whole.
    EXPECT_EQ(db::Connection::toOdbcString(
                  QStringLiteral("Server=h;Provider=MSDASQL.1;Password={p;w};User ID=u;DATABASE=d;Data Source=tosho;")),
              QStringLiteral("DSN=tosho;Servername=h;PWD={p;w};UID=u;Database=d;"));
    // Inside braces a doubled closing brace stands for one, so this value only ends at the single
    // brace before the semicolon and the password is a;b}=c. The data source moves to the front
    // whatever its place in the input.
    EXPECT_EQ(db::Connection::toOdbcString(QStringLiteral("Password={a;b}}=c};Data Source=tosho;")),
              QStringLiteral("DSN=tosho;PWD={a;b}}=c};"));
}

// Restores the credentials globals whatever the test does to them.
struct CredentialsGuard {
    // The copies are taken when the guard is constructed, so it has to be declared before the test
    // changes one of the globals.
    QString id = pstrDatasourceId, pass = pstrDatasourcePass, main = pstrDBNameMain;
    // Runs as well when an ASSERT leaves the test early. The settings file is rewritten too, since
    // the test puts a server name into it that must not reach later tests.
    ~CredentialsGuard() {
        pstrDatasourceId = id;
        pstrDatasourcePass = pass;
        pstrDBNameMain = main;
        test::writeIni(QString());
    }
};

// Logs in with real roles whose passwords contain the characters that structure a connection
// string. If a password were cut or split, the login would fail or current_user would show another
// role.
TEST(ConnectionStrings, EveryValueReachesTheDriverWhole) {
    CredentialsGuard guard;
    test::writeIni(QString());
    // Roles belong to the whole server and not to one database, so the process id keeps two runs
    // on the same server from using the same role.
    const QString role = QStringLiteral("hostile_") + QString::number(QCoreApplication::applicationPid());
    struct Case {
        const char* name;
        QString password;
    } cases[] = {
        {"semicolon and equals", QStringLiteral("p;w=x")},
        {"braces, doubled closing", QStringLiteral("{a}}b};UID=postgres")},
        {"spaces at both ends", QStringLiteral(" pw ")},
        {"plain", QStringLiteral("plain")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The role of the previous case still exists here, and create role fails on a name that is
        // taken.
        test::superExec(QStringLiteral("drop role if exists ") + role);
        // The role's password goes in as a literal of our own making.
        test::superExec(QStringLiteral("create role ") + role + QStringLiteral(" login password ") +
                        cfAddQuote(c.password));
        // The globals hold encoded text, so the role name and the password are encoded before
        // cfDbConnecString gets to use them.
        pstrDatasourceId = cfEncodeString(role);
        pstrDatasourcePass = cfEncodeString(c.password);
        db::Connection con;
        // An ASSERT, because the query below has no use for a connection that did not open.
        ASSERT_NO_THROW(con.open(cfDbConnecString(QString(), test::dbName())));
        db::Query who(con);
        who.openSql(QStringLiteral("select current_user"));
        EXPECT_EQ(who.str(QStringLiteral("current_user")), role);
    }
    test::superExec(QStringLiteral("drop role if exists ") + role);

    // A server name typed into the server dialog stays one value: no attribute is added.
    pstrDatasourceId = guard.id;
    pstrDatasourcePass = guard.pass;
    // The value contains semicolons, so toOdbcString has to put it in braces. Database and UID
    // then remain part of an odd host name, while the real Database and UID follow as attributes
    // of their own.
    const QString typed = QStringLiteral("127.0.0.1;Database=postgres;UID=postgres");
    const QString odbc = db::Connection::toOdbcString(cfDbConnecString(typed, test::dbName()));
    EXPECT_EQ(odbc, QStringLiteral(
                        "DSN=tosho;Servername={127.0.0.1;Database=postgres;UID=postgres};PWD=;UID=bokla;Database=") +
                        test::dbName() + QLatin1Char(';'));
    db::Connection con;
    EXPECT_THROW(con.open(cfDbConnecString(typed, test::dbName())), db::DbError);  // no such host, no other database
    // The same rule for a name that comes from the settings file: the line is read up to its end,
    // the value lands in braces, and the data source is still tosho.
    test::writeIni(QStringLiteral("[Login]\r\ndbServer=x;DSN=marcdb\r\n"));
    EXPECT_TRUE(db::Connection::toOdbcString(cfDbConnecString(QString(), QString()))
                    .startsWith(QStringLiteral("DSN=tosho;Servername={x;DSN=marcdb};")));
}

// The last argument of cfIni_WR picks the action: 1 reads and falls back on the given value, 2
// writes, 3 deletes a key, 4 deletes a whole section. The write and the two deletes return the
// value they were given. Section and key names match in any letter case.
TEST(SettingsFile, ModesAndLetterCase) {
    const QString path = GetPath() + QStringLiteral("BOKLALogin.ini");
    // The first calls have to meet a missing file: reading gives the default and deleting returns
    // its value argument.
    QFile::remove(path);
    EXPECT_EQ(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QStringLiteral("dflt"), 1),
              QStringLiteral("dflt"));
    EXPECT_EQ(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QStringLiteral("x"), 3),
              QStringLiteral("x"));
    EXPECT_EQ(cfIni_WR(QStringLiteral("Nope"), QString(), QStringLiteral("y"), 4), QStringLiteral("y"));
    EXPECT_FALSE(QFile::exists(path));  // deleting from a missing file creates nothing
    // A mode outside the known ones gives an empty string, not the value passed in.
    EXPECT_EQ(cfIni_WR(QStringLiteral("Login"), QStringLiteral("k"), QStringLiteral("v"), 5), QString());

    test::writeIni(QStringLiteral(
        "; workstation settings\r\n[LOGIN]\r\nDBSERVER = srv1\r\nisLogin=1\r\n\r\n[design]\r\nBack=B\r\n"));
    // The blanks around the equals sign are not part of the value: "DBSERVER = srv1" reads as
    // srv1.
    EXPECT_EQ(cfIni_WR(QStringLiteral("login"), QStringLiteral("dbServer"), QString(), 1), QStringLiteral("srv1"));
    // A write to an existing key replaces its line in place and takes over the caller's spelling,
    // so DBSERVER becomes dbserver=srv2. The section header keeps the spelling it has in the file.
    EXPECT_EQ(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbserver"), QStringLiteral("srv2"), 2),
              QStringLiteral("srv2"));
    // A new key goes behind the last key of its section and before the blank line that closes it,
    // as the full text below shows.
    EXPECT_EQ(cfIni_WR(QStringLiteral("Login"), QStringLiteral("NewKey"), QStringLiteral("図書"), 2),
              QStringLiteral("図書"));
    // A section that does not exist yet is added at the end of the file, here behind [design],
    // which is deleted further down.
    EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Sync"), QStringLiteral("1"), 2), QStringLiteral("1"));
    EXPECT_EQ(cfIni_WR(QStringLiteral("LOGIN"), QStringLiteral("ISLOGIN"), QStringLiteral("r"), 3),
              QStringLiteral("r"));
    EXPECT_EQ(cfIni_WR(QStringLiteral("DESIGN"), QString(), QString(), 4), QString());
    // Compares the whole text, so the comment line, the blank line and the CR LF line ends are
    // shown to survive the edits.
    EXPECT_EQ(QString::fromUtf8(test::readFile(path)),
              QStringLiteral(
                  "; workstation settings\r\n[LOGIN]\r\ndbserver=srv2\r\nNewKey=図書\r\n\r\n[Luncher]\r\nSync=1\r\n"));
    EXPECT_EQ(cfIni_WR(QStringLiteral("Login"), QStringLiteral("isLogin"), QStringLiteral("gone"), 1),
              QStringLiteral("gone"));

    // A settings file the program creates is its owner's alone (it holds credentials).
    QFile::remove(path);
    cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QStringLiteral("srv"), 2);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(path).permissions() & others, QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo(path).permissions() & QFileDevice::ReadOwner);
    EXPECT_EQ(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1), QStringLiteral("srv"));
}

TEST(SettingsFile, AWrittenValueStaysOneValue) {
    // A value from outside (a peer's reply) must never add keys or sections to the file.
    const QString path = GetPath() + QStringLiteral("BOKLALogin.ini");
    // MaxTextFileMB=16 is the entry to watch. Several cases below would change it or add a second
    // one if their text were split into lines.
    const QString before =
        QStringLiteral("[Archive]\r\nMaxTextFileMB=16\r\n[Luncher]\r\nSyncReqDateTime=0000/01/01 00:00:00\r\n");
    struct Case {
        const char* name;
        QString section, key, value;
    };
    // Two keys would do harm without a line break. "MaxTextFileMB=100000;x" would read back as the
    // key MaxTextFileMB, since a line is split at its first equals sign. "[Archive" with the value
    // "]" would give the line "[Archive=]", which begins and ends like a section header.
    const Case refused[] = {
        {"value with CR LF", QStringLiteral("Luncher"), QStringLiteral("SyncReqDateTime"),
         QStringLiteral("2026/12/01 10:00:00\r\n[Archive]\r\nMaxTextFileMB=100000")},
        {"value with LF", QStringLiteral("Luncher"), QStringLiteral("SyncReqDateTime"),
         QStringLiteral("x\nMaxTextFileMB=100000")},
        {"value with CR", QStringLiteral("Luncher"), QStringLiteral("SyncReqDateTime"),
         QStringLiteral("x\rMaxTextFileMB=1")},
        {"value with NUL", QStringLiteral("Luncher"), QStringLiteral("SyncReqDateTime"),
         QStringLiteral("x") + QChar(0) + QStringLiteral("y")},
        {"key with LF", QStringLiteral("Luncher"), QStringLiteral("A\nMaxTextFileMB"), QStringLiteral("1")},
        {"key with =", QStringLiteral("Archive"), QStringLiteral("MaxTextFileMB=100000;x"), QStringLiteral("1")},
        {"key as a section", QStringLiteral("Luncher"), QStringLiteral("[Archive"), QStringLiteral("]")},
        {"empty key", QStringLiteral("Luncher"), QString(), QStringLiteral("1")},
        {"new section with LF", QStringLiteral("New\n[Archive]"), QStringLiteral("MaxTextFileMB"),
         QStringLiteral("100000")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        test::writeIni(before);
        try {
            cfIni_WR(c.section, c.key, c.value, 2);
            // Reached only when the write did not throw. ADD_FAILURE lets the test go on, so the
            // checks of the file below still run for this case.
            ADD_FAILURE() << "written";
        } catch (const TUserError& e) {
            EXPECT_EQ(e.code, QStringLiteral("91307"));
        }
        // Nothing may be written before the refusal, not even a part, so the text has to equal the
        // one from before the call.
        EXPECT_EQ(QString::fromUtf8(test::readFile(path)), before);
        EXPECT_EQ(cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MaxTextFileMB"), QString(), 1),
                  QStringLiteral("16"));
        // IniFile refuses the same input by itself, with false where cfIni_WR throws, so code that
        // uses the class directly is bound by the same rule.
        IniFile ini(path);
        ASSERT_TRUE(ini.load());
        EXPECT_FALSE(ini.setValue(c.section, c.key, c.value));
    }
    // One line, any text: written as it is.
    test::writeIni(before);
    EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("SyncReqDateTime"),
                       QStringLiteral("2026/12/01 10:00:00"), 2),
              QStringLiteral("2026/12/01 10:00:00"));
    EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Note"), QStringLiteral("a=b [c] ;d"), 2),
              QStringLiteral("a=b [c] ;d"));
    // Only the first equals sign separates key from value, and neither brackets nor a semicolon
    // further along the line mean anything, so the text reads back whole.
    EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Note"), QString(), 1), QStringLiteral("a=b [c] ;d"));
    EXPECT_EQ(cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MaxTextFileMB"), QString(), 1), QStringLiteral("16"));
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("Archive"), QStringLiteral("Luncher")}));
}

TEST(ProgramFolders, BelowTheProgramFolder) {
    // The folder number is filled up to three digits: 8 gives Image008.
    EXPECT_EQ(cfGetImagePath(8), GetPath() + QStringLiteral("Data/Image008/"));
    EXPECT_EQ(cfGetXlsPath(), GetPath() + QStringLiteral("Data/Xls/"));
    // Removed so that the next call has to create the folder, which the check after it looks for.
    QDir(GetPath() + QStringLiteral("UserData")).removeRecursively();
    EXPECT_EQ(cfGetUserDataPath(), GetPath() + QStringLiteral("UserData/"));
    EXPECT_TRUE(QDir(GetPath() + QStringLiteral("UserData")).exists());

    const QString f = GetPath() + QStringLiteral("append.txt");
    QFile::remove(f);
    // The first append creates the file and puts the UTF-8 byte order mark in front. The second
    // one adds its lines without another mark, and each line ends in CR LF.
    cpAppendTextFile(f, {QStringLiteral("一行目")}, false);
    cpAppendTextFile(f, {QStringLiteral("二行目"), QStringLiteral("～")}, false);
    QFile in(f);
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(in.readAll(), QByteArray("\xEF\xBB\xBF") + QStringLiteral("一行目\r\n二行目\r\n～\r\n").toUtf8());
    const QString s = GetPath() + QStringLiteral("sjis.txt");
    QFile::remove(s);
    // With true as last argument the text is written in code page 932 and without a mark. Both
    // characters tell it apart from strict Shift_JIS, which has no circled digit and reads the
    // bytes 81 60 as a different wave character.
    cpAppendTextFile(s, {QStringLiteral("～①")}, true);
    QFile sj(s);
    sj.open(QIODevice::ReadOnly);
    EXPECT_EQ(sj.readAll(), QByteArray("\x81\x60\x87\x40\r\n"));  // code page 932 bytes
}

TEST(Messages, PlaceholdersInOrderAndMissingCodes) {
    // A row left by an earlier run is deleted first so that the insert does not add to it.
    test::exec(QStringLiteral("delete from message_mst where msg_syu = 'I' and msg_cd = '99990'"));
    test::exec(QStringLiteral("insert into message_mst values ('I', '99990', '%1-%2-%3-%1')"));
    // The placeholders are filled one after the other, each in the result of the one before.
    // Filling %1 with a%2 gives a%2-%2-%3-a%2, then %2 with b gives ab-b-%3-ab, then %3 with c
    // gives ab-b-c-ab. An argument can therefore contain a later placeholder.
    EXPECT_EQ(cfGetMsg(QStringLiteral("I"), QStringLiteral("99990"), QStringLiteral("a%2"), QStringLiteral("b"),
                       QStringLiteral("c")),
              QStringLiteral("ab-b-c-ab"));
    EXPECT_EQ(cfGetMsg(QStringLiteral("I"), QStringLiteral("99990"), QString(), QString(), QString()),
              QStringLiteral("---"));
    EXPECT_EQ(cfGetMsg(QStringLiteral("E"), QStringLiteral("99990")), QString());
    db::Connection* saved = pconMain;
    pconMain = nullptr;  // the connection text needs no database
    EXPECT_EQ(cfGetMsg(QStringLiteral("E"), QStringLiteral("00000")), QStringLiteral("サーバーへ接続できません。"));
    pconMain = saved;
}

// Checks which columns the two logs fill, and that a log that cannot be written does not disturb
// its caller.
TEST(Logs, RowsAndTheFallbackWhenTheyCannotBeWritten) {
    test::writeIni(QString());
    test::exec(QStringLiteral("delete from operation_log; delete from syserr_log"));
    QObject sender;
    sender.setObjectName(QStringLiteral("x"));
    // A default operator record stands for the time before login, so the row below carries the
    // operator id 0.
    precAuthoperate = TAuthoperate{};
    cpSetOpaLog(&sender, QStringLiteral("開始"));
    cpSetSysErrLog(&sender, std::runtime_error("boom"));
    db::DbError dup(QStringLiteral("23505"), QStringLiteral("duplicate key"));
    cpSetSysErrLog(&sender, dup);
    auto q = cfMkQuery();
    q->openSql(QStringLiteral("select * from operation_log"));
    ASSERT_EQ(q->recordCount(), 1);
    EXPECT_EQ(q->i32(QStringLiteral("authoperate_id")), 0);  // before login
    // The column takes the sender's class name; the object name x set above does not appear in it.
    EXPECT_EQ(q->str(QStringLiteral("kino")), QStringLiteral("QObject"));
    EXPECT_EQ(q->str(QStringLiteral("lib_id")), QStringLiteral("001"));
    EXPECT_EQ(q->str(QStringLiteral("ip")), cfGetLocalIP());
    q->openSql(QStringLiteral("select naiyo from syserr_log order by naiyo"));
    ASSERT_EQ(q->recordCount(), 2);
    // The text is the exception's class name without its namespace, then the message, with a pair
    // of U+051E characters after each. Sorting puts DbError before runtime_error, so the order of
    // the two rows is fixed.
    EXPECT_EQ(q->str(QStringLiteral("naiyo")), QStringLiteral("DbError\u051E\u051Eduplicate key\u051E\u051E"));
    q->next();
    EXPECT_EQ(q->str(QStringLiteral("naiyo")), QStringLiteral("runtime_error\u051E\u051Eboom\u051E\u051E"));

    // The error log has its own connection: a broken shared one does not stop it.
    db::Connection* saved = pconMain;
    // A connection that was never opened stands in for a shared connection that has failed.
    db::Connection broken;
    pconMain = &broken;
    cpSetSysErrLog2(&sender, QStringLiteral("shared connection gone"));
    cpSetOpaLog(&sender, QStringLiteral("cannot be written"));  // falls back, does not throw
    pconMain = saved;
    EXPECT_EQ(
        test::scalar(QStringLiteral("select count(*) from syserr_log where naiyo = 'shared connection gone'")).toInt(),
        1);
    // Nowhere to write: the caller's own error handling goes on.
    const QString main = pstrDBNameMain;
    pstrDBNameMain = QStringLiteral("no_such_database");
    // This function is called while another error is being handled. An exception of its own would
    // take the place of the first one, so it has to keep its failure to itself.
    EXPECT_NO_THROW(cpSetSysErrLog(&sender, std::runtime_error("lost")));
    pstrDBNameMain = main;
}

// Adds to the standing data library 002 of kind 1, library 003 of kind 0, operator 2 bound to
// library 002 and operator 3 without a library. TearDown leaves these rows in place, which is why
// SetUp deletes them before inserting and lets the insert into m_authoperate_yobi pass over an
// existing row.
class SettingsCaches : public ::testing::Test {
protected:
    void SetUp() override {
        test::exec(QStringLiteral(
            "delete from m_library where id in ('002', '003'); delete from m_library_yobi where id = '002';"
            "delete from m_network where lib_id = '002'; delete from m_authoperate where id in (2, 3);"
            "insert into m_library (id, libname, kind, accnsize) values ('002', '第二分館', 1, 10), ('003', '閉鎖', 0, 6);"
            "insert into m_library_yobi (id, smallint_3) values ('002', 4);"
            "insert into m_network (lib_id, protocol) values ('002', '1.0');"
            "insert into m_authoperate (id, lib_id, auth_name, kind) values (2, '002', '司書', 1), (3, '', '先生', 1);"
            "insert into m_authoperate_yobi (id, smallint_5) values (2, 0) on conflict do nothing"));
        // Closed after the rows are written, so each test starts by reading what was just seeded
        // and not a row held from before.
        cpCloseAllCaches();
        pstrLibCode = QStringLiteral("001");
    }
    // The globals go back to library 001 and no operator, and the caches are closed so that later
    // tests do not get rows held for this one.
    void TearDown() override {
        pstrLibCode = QStringLiteral("001");
        precAuthoperate = TAuthoperate{};
        cpCloseAllCaches();
    }
};

// With false the getters do not look for changes in the database, but they still have to switch
// rows when pstrLibCode or the operator id changes.
TEST_F(SettingsCaches, FollowLibraryAndOperatorWithoutRequery) {
    EXPECT_EQ(cfGetM_Library().str(QStringLiteral("libname")), QStringLiteral("ボクラ小学校"));
    // The table name is accepted in capitals. The accession size 8 belongs to library 001; the
    // seeded libraries have 10 and 6, so a wrong row would show.
    EXPECT_EQ(cfGetMasterAdo(QStringLiteral("M_LIBRARY"), false).i32(QStringLiteral("accnsize")), 8);
    pstrLibCode = QStringLiteral("002");
    EXPECT_EQ(cfGetM_Library(false).str(QStringLiteral("libname")), QStringLiteral("第二分館"));
    EXPECT_EQ(cfGetM_Library_Yobi(false).i32(QStringLiteral("smallint_3")), 4);
    EXPECT_EQ(cfGetM_Network(false).str(QStringLiteral("protocol")), QStringLiteral("1.0"));
    // Taken after the switch to library 002 is done, so another access to the same library must
    // leave the count where it is.
    const qint64 reads = cfGetM_Library().readCount();
    EXPECT_EQ(cfGetM_Library().str(QStringLiteral("id")), QStringLiteral("002"));
    EXPECT_EQ(cfGetM_Library().readCount(), reads);  // re-read only when the library changed

    test::exec(QStringLiteral("update m_library set libname = '改名' where id = '002'"));
    // The held row still has the old name although the table has changed; asking with true brings
    // the new one.
    EXPECT_EQ(cfGetM_Library(false).str(QStringLiteral("libname")), QStringLiteral("第二分館"));
    EXPECT_EQ(cfGetM_Library(true).str(QStringLiteral("libname")), QStringLiteral("改名"));

    precAuthoperate.id = 9999;  // the maintenance login reads operator 1's rows
    EXPECT_EQ(cfGetM_Authoperate().str(QStringLiteral("auth_name")), QStringLiteral("管理者"));
    EXPECT_EQ(cfGetM_Authoperate_Yobi().i32(QStringLiteral("id")), 1);
    precAuthoperate.id = 2;
    EXPECT_EQ(cfGetM_Authoperate().str(QStringLiteral("auth_name")), QStringLiteral("司書"));
    EXPECT_EQ(cfGetM_Authoperate_Yobi().i32(QStringLiteral("smallint_5")), 0);

    // Only the settings tables can be asked for by name; another table is a programming error and
    // throws.
    EXPECT_THROW(cfGetMasterAdo(QStringLiteral("m_user"), false), std::invalid_argument);
}

// Every scan asks for the row again; it is read again only when it may have changed.
TEST_F(SettingsCaches, RequeryReadsAgainWhatMayHaveChanged) {
    // The reference is kept across the later calls, so reads() counts the server reads of the very
    // table the getter hands out.
    db::Table& t = cfGetM_Library(true);
    const QString name = t.str(QStringLiteral("libname"));
    auto reads = [&t] { return t.readCount(); };
    const qint64 before = reads();
    // Five requests with true make no read at all, because nothing has been written since the
    // first one.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cfGetM_Library(true).str(QStringLiteral("libname")), name);
    EXPECT_EQ(reads(), before);

    // Another workstation's session of this program: seen when it commits.
    db::Connection other;
    other.open(cfDbConnecString(QString(), test::dbName()));
    other.beginTransaction();
    db::Query up(other);
    up.execSql(QStringLiteral("update m_library set libname = '新館' where id = '001'"));
    // The other session has not committed, so its new name must not be visible yet.
    EXPECT_EQ(cfGetM_Library(true).str(QStringLiteral("libname")), name);
    other.commit();
    EXPECT_EQ(cfGetM_Library(true).str(QStringLiteral("libname")), QStringLiteral("新館"));

    // A change of the current unit of work is seen inside it and gone with its rollback.
    {
        // There is no commit in this block, so leaving it rolls the update back, and the next
        // request has to drop the name it showed inside.
        db::Transaction tr(*pconMain);
        test::exec(QStringLiteral("update m_library set libname = '仮' where id = '001'"));
        EXPECT_EQ(cfGetM_Library(true).str(QStringLiteral("libname")), QStringLiteral("仮"));
    }
    EXPECT_EQ(cfGetM_Library(true).str(QStringLiteral("libname")), QStringLiteral("新館"));
    // Library 001 is not among the rows SetUp makes again, and other tests expect its original
    // name, so it is written back here.
    test::exec(QStringLiteral("update m_library set libname = ") + cfAddQuote(name) +
               QStringLiteral(" where id = '001'"));
    EXPECT_EQ(cfGetM_Library(true).str(QStringLiteral("libname")), name);
}

TEST_F(SettingsCaches, CachedReadCostsNoDatabaseAccess) {
    db::Table& t = cfGetM_Library(true);
    const qint64 reads = t.readCount();
    QElapsedTimer timer;
    timer.start();
    const int n = 100000;
    qint64 sum = 0;
    for (int i = 0; i < n; ++i) sum += cfGetM_Library(false).i32(QStringLiteral("book_barcode"));
    const double usPerRead = double(timer.nsecsElapsed()) / 1000.0 / n;
    // The column holds 1 for library 001, so the sum equals the number of reads. It also shows
    // that the calls returned the real value.
    EXPECT_EQ(sum, n);
    EXPECT_EQ(t.readCount(), reads);
    // The time is printed for information only. What the test requires is the unchanged read
    // count.
    std::printf("cached settings read: %.3f us\n", usPerRead);
}

TEST_F(SettingsCaches, AccessibleLibraries) {
    struct Case {
        int op;
        QStringList ids;
    } cases[] = {
        {2, {QStringLiteral("002")}},                         // bound to one library
        {3, {QStringLiteral("001"), QStringLiteral("002")}},  // every library of kind 1
        {42, {}},                                             // no such operator
    };
    for (const auto& c : cases) {
        cpGetAcsLibrary(c.op);
        QStringList got;
        for (const auto& l : paryAcsLibrary) got << l.id;
        // Sorted because the order of the libraries is not part of what is checked. Library 003 is
        // missing for operator 3 since its kind is 0.
        got.sort();
        EXPECT_EQ(got, c.ids) << c.op;
    }
    cpGetAcsLibrary(2);
    // value(0) gives a default entry when the list is empty, so the comparison would fail and not
    // read past the end.
    EXPECT_EQ(paryAcsLibrary.value(0).name, QStringLiteral("第二分館"));
}

TEST(Statements, ScalarsTmpRowsAndCodeLengths) {
    test::exec(QStringLiteral("create table if not exists tmp_stmt_rows (client_key varchar(20), book_id integer);"
                              "delete from tmp_stmt_rows;"));
    // Given only a table name, cfGetSqlValue counts the rows of the whole table, not just those of
    // this workstation.
    EXPECT_EQ(cfGetSqlValue(QStringLiteral("tmp_stmt_rows")).toInt(), 0);
    // A statement that finds no row reads as 0, while a row that holds null gives a null value, as
    // the next line shows.
    EXPECT_EQ(cfGetSqlValue(QString(), QStringLiteral("select 1 where false")).toInt(), 0);
    EXPECT_TRUE(cfGetSqlValue(QString(), QStringLiteral("select null::integer")).isNull());
    auto ins = cfMkQuery();
    ins->setSql(QStringLiteral("insert into tmp_stmt_rows values (:k, 1), (:k, 2), ('OTHER-PC', 2)"));
    ins->bind(QStringLiteral("k"), cfGetClientKey());
    ins->exec();
    // Deletes only rows with this workstation's client key. Of the three rows its own book 2 goes,
    // and OTHER-PC keeps its book 2, so two rows remain.
    cpDeleteTmp(QStringLiteral("tmp_stmt_rows"), QStringLiteral("book_id = 2"));
    EXPECT_EQ(cfGetSqlValue(QStringLiteral("tmp_stmt_rows")).toInt(), 2);
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from tmp_stmt_rows where book_id = 2")).toInt(), 1);
    auto t = cfMkTable();
    t->setTableName(QStringLiteral("tmp_stmt_rows"));
    t->open();
    // The filter joins the client key and the given condition, which leaves the one row that has
    // both.
    cpSetClientKeyFilter(*t, QStringLiteral("book_id = 1"));
    EXPECT_EQ(t->recordCount(), 1);
    // The library codes are three characters long, as in 001. A table without a known code gives
    // 0.
    EXPECT_EQ(cfGetCodeLen(QStringLiteral("m_library")).toInt(), 3);
    EXPECT_EQ(cfGetCodeLen(QStringLiteral("m_nothing")).toInt(), 0);

    // Values of a condition go in as parameters.
    cpDeleteTmp(QStringLiteral("tmp_stmt_rows"), QStringLiteral("book_id = :book_id"),
                {{QStringLiteral("book_id"), 1}});
    EXPECT_EQ(cfGetSqlValue(QString(), QStringLiteral("select count(*) from tmp_stmt_rows where client_key = :k"),
                            {{QStringLiteral("k"), cfGetClientKey()}})
                  .toInt(),
              0);
    EXPECT_EQ(cfGetSqlValue(QStringLiteral("TMP_STMT_ROWS")).toInt(), 1);  // the other workstation's row
    // A table name that is not one is refused before it reaches the server.
    const char* names[] = {"tmp_stmt_rows; drop table m_library",
                           "tmp_stmt_rows --",
                           "tmp_stmt_rows where false",
                           "\"tmp\"",
                           "",
                           "1tmp",
                           "public.tmp_stmt_rows x"};
    // A table name cannot be sent as a parameter, so it is checked for its form. SQLSTATE 42602
    // means an invalid name; a plain name in any letter case and a name with a schema in front are
    // accepted.
    for (const char* n : names) {
        SCOPED_TRACE(n);
        try {
            cpDeleteTmp(QString::fromUtf8(n));
            FAIL() << "accepted";
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("42602"));
        }
        EXPECT_THROW(cfGetSqlValue(QString::fromUtf8(n)), db::DbError);
    }
    EXPECT_EQ(cfGetSqlValue(QStringLiteral("public.tmp_stmt_rows")).toInt(), 1);
    // The count also shows that m_library is still there after the names above, one of which
    // contained a drop of it.
    EXPECT_EQ(cfGetSqlValue(QStringLiteral("m_library")),
              test::scalar(QStringLiteral("select count(*) from m_library")));
}

}  // namespace
