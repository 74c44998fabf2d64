// Update cabinets and the programs that apply them: placement by packaged names, refused
// names and signatures, the rollback of a placement that fails midway, the version check
// against the update server with its log rows, the logon program and the update tool.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "platform/winsys/WinSys.h"
#include "shell/CenterServerFunc.h"
#include "shell/StartUpFunc.h"
#include "tests/fakes/update/UpdateServerFake.h"
#include "foundation/WaitMes.h"
#include "tests/support/TestDb.h"
#include "tools/update/CabPlace.h"
#include "tools/update/Patcher.h"
#include "tools/update/Refresh.h"
#include "tools/update/Startup.h"
#include "tools/update/UpdateTrust.h"
#include "tools/update/Wake.h"

using namespace bokla;
using namespace bokla::update;

// Google Test finds this printer by argument-dependent lookup in QString's own namespace, the
// global one. It therefore stands outside the unnamed namespace below, where the lookup would miss
// it and a failed comparison would not print readable text.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The bytes carry a version resource but are no runnable program, so tests that start what was
// placed use script() instead. The literal is split after each \x escape because a hex escape
// takes in all hex digits that follow: "\x7fBokla" would swallow the B, and "\x1e041104B0" all
// eight characters.
QByteArray program(const char* version) {
    return QByteArray("ELF...\x7f"
                      "BoklaVersionInfo\x1e"
                      "041104B0\x1e"
                      "FileVersion=") +
           version + "\x1d...";
}

// A stand-in program that runs, with a version resource the version queries find.
QByteArray script(const char* version) { return "#!/bin/sh\nexit 0\n# " + program(version) + "\n"; }

// Every file under a folder with its content, for before/after comparisons.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    // Keys are relative to the folder and the iterator lists files alone, hidden ones included. An
    // empty folder left behind therefore does not show in a snapshot, and tests that care about
    // one check for it separately.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        files.insert(QDir(folder).relativeFilePath(p), test::readFile(p));
    }
    return files;
}

// The same with each file's mode.
QMap<QString, QByteArray> snapshotWithModes(const QString& folder) {
    QMap<QString, QByteArray> files = snapshot(folder);
    for (auto it = files.begin(); it != files.end(); ++it) {
        // The mode is appended to the content in octal, so "old" in a file of mode 0644 becomes
        // "old\nmode 644". The mask 07777 keeps the set-id and sticky bits along with the
        // permissions, and one comparison of two maps then covers both content and mode.
        struct stat st {};
        ::stat(QFile::encodeName(QDir(folder).filePath(it.key())).constData(), &st);
        it.value() += "\nmode " + QByteArray::number(st.st_mode & 07777, 8);
    }
    return files;
}

// A program folder of this version that trusts the tests' release signer.
QString installAt(const QString& prog, const char* version) {
    // The installed version is read from BoklaDesk, so this one file makes the folder an
    // installation of that version. The bytes cannot be run; a test that starts the main program
    // writes script() over it afterwards.
    test::writeFile(prog + QStringLiteral("/BoklaDesk"), program(version));
    fakes::trustUpdateSigner(prog);
    return prog;
}

// A cabinet without a main program names its version in a version entry.
fakes::TCabFiles withVersion(const char* version, fakes::TCabFiles files) {
    // The list is taken by value, so the entry goes into this function's own copy and the caller's
    // list stays as it was. A cabinet with neither this entry nor BoklaDesk.ex_ is refused with
    // 91102, as the refusal test shows.
    files.prepend({QStringLiteral("BoklaVersion.txt"), QByteArray(version)});
    return files;
}

// Gives the logged codes in time order as one string, such as "001,002,003". string_agg yields
// null over no rows; coalesce turns that into an empty string, so "nothing logged" can be compared
// like every other expectation.
QString rows() {
    return test::scalar(QStringLiteral("select coalesce(string_agg(kino, ',' order by syori_date), '') from verup_log"))
        .toString();
}

// The result goes straight to cpApplyCab as the cabinet's path. Signing is the default, so a test
// has to ask for an unsigned cabinet.
QString writeCab(const QString& path, const fakes::TCabFiles& files, bool sign = true) {
    return test::writeFile(path, fakes::makeCabinet(files, sign));
}

// The tests share one home folder, one database and several process-wide globals. SetUp therefore
// brings all of them to a known state, and TearDown puts the database names back for whatever runs
// next.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes::trustUpdateSigner(test::homeDir());
        // The stem is a global that the code under test reads, so its value is kept here before it
        // is pointed at the test database. TearDown restores it from mStem.
        mStem = pstrDBNameStem;
        pstrDBNameStem = test::dbName();
        test::exec(QStringLiteral("delete from verup_log"));
        // A cabinet or a cut-off placement left by an earlier test would otherwise be picked up by
        // this one and change both its result and its log rows. homeDir() ends with a slash, which
        // is why names are appended to it directly.
        for (const QString& d : {kIncomingFolder, kExpandFolder, kRecoverFolder})
            cpDeleteDirectory(test::homeDir() + d);
        // The fixture's installed version is 7.1.5, so a cabinet or server answer of 7.1.6 counts
        // as newer and one of 7.1.5 does not.
        test::writeFile(test::homeDir() + QStringLiteral("BoklaDesk"), program("7.1.5.0"));
    }
    void TearDown() override {
        pstrDBNameStem = mStem;
        // This global is not saved in SetUp. It is set to the test database outright, so the next
        // test starts from that name whatever this one left in it.
        pstrDBNameMain = test::dbName();
    }
    QString mStem;
};

}  // namespace

// Runs the naming rules alone, with no file on disk. The last argument names the running program,
// and it makes a difference when moving: a program cannot be exchanged for its own new version
// while it runs, so that file gets a waiting name.
TEST(CabPlacement, PackagedNamesGoToTheirFoldersAndNames) {
    // folder and name are compared when placed is true; for a refused file they stay empty in the
    // table and are not looked at.
    struct Case {
        const char* file;
        TPlaceMode mode;
        bool placed;
        const char* folder;
        const char* name;
    };
    const TPlaceMode M = TPlaceMode::Move, C = TPlaceMode::Copy;
    // The rows also fix which rule wins when several fit. By its prefix i7_tool.ex_ would go to
    // Data/Image007 like i7_logo.pn_, but as a program it goes to the program folder. A trailing
    // underscore hides the last letter of the extension: loan.xl_ becomes loan.xls in Data/Xls.
    // zlib.dl_ becomes zlib.so, and LICENSE.TX_ loses its extension altogether.
    const Case cases[] = {
        {"BoklaDesk.ex_", C, true, "", "BoklaDesk"},
        {"Tools.ee_", C, true, "", "Tools"},
        {"zlib.dl_", C, true, "", "zlib.so"},
        {"loan.xl_", C, true, "Data/Xls", "loan.xls"},
        {"i7_logo.pn_", C, true, "Data/Image007", "i7_logo.png"},
        {"i7_tool.ex_", C, true, "", "i7_tool"},  // programs come first
        {"i7_note.txt", C, false, "", ""},
        {"pop_up.gi_", C, true, "Data/Image008", "pop_up.gif"},  // not by the gif rule
        {"j33_a.gi_", C, true, "Data/Image001", "j33_a.gif"},
        {"zzz_a.gi_", C, true, "Data", "zzz_a.gif"},
        {"LICENSE.TX_", C, true, "license/info-zip", "LICENSE"},
        {"COPYING.tx_", C, true, "license/7zip", "COPYING.txt"},
        {"readme.tx_", C, true, "license/PostgreSQL", "readme.txt"},
        {"サードパーティ製品について.tx_", C, true, "license", "サードパーティ製品について.txt"},
        {"other.tx_", C, true, "", "other.txt"},
        {"index.htm_", C, true, "help", "index.html"},
        {"page.ht_", C, true, "help", "page.htm"},
        {"guide.pd_", C, true, "help", "guide.pdf"},
        {"unins.ex_", C, true, "Unins", "unins"},  // letter case ignored
        {"plain.dat", C, true, "", "plain.dat"},
        {"BoklaBoot.ex_", M, true, "", "BoklaBoot.eee"},      // the running program's own
        {"BoklaBoot.p7s", M, true, "", "BoklaBoot.eee.p7s"},  // and its signature
        {"BoklaBoot.p7s", C, true, "", "BoklaBoot.p7s"},
        {"BoklaBoot.ex_", C, true, "", "BoklaBoot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const TPlaceTarget t = cfPlaceTarget(QString::fromUtf8(c.file), c.mode, QStringLiteral("BoklaBoot"));
        EXPECT_EQ(t.placed, c.placed);
        // Where nothing is to be placed there is no target, so the comparison of folder and name
        // is left out.
        if (!c.placed) continue;
        EXPECT_EQ(t.folder, QString::fromUtf8(c.folder));
        EXPECT_EQ(t.name, QString::fromUtf8(c.name));
    }
}

// Entry names come from the cabinet and become paths below the program folder, so both slash
// kinds, drive letters, empty parts and the parts "." and ".." are refused. A leading colon is
// refused too, because Qt reads ":/..." as a path into its built-in resources rather than into the
// file system.
TEST(CabPlacement, EntryNamesOutsideTheFolderAreUnsafe) {
    for (const char* bad :
         {"../x", "a/../../x", "/etc/passwd", "\\x", "C:\\x", "a//b", "./x", "", ":x", ":/etc/passwd"})
        EXPECT_FALSE(cfIsSafeEntryName(QString::fromUtf8(bad))) << bad;
    // Two dots are harmful as a whole path part, not inside a name: "a/../../x" above is refused
    // while "a..b.txt" passes. A single subfolder is allowed, since cabinets carry one named after
    // themselves.
    for (const char* good : {"BoklaDesk.ex_", "BoklaV7.1.6/help.ht_", "a..b.txt"})
        EXPECT_TRUE(cfIsSafeEntryName(QString::fromUtf8(good))) << good;
}

// Each case is tried in both modes and has to end in TUpdateError with the expected code, with the
// cabinet kept or deleted as the table says and with the program folder byte for byte as before.
TEST_F(UpdateTest, ACabinetIsRefusedWithNothingPlacedUnlessTheInstallationsSignerSignedANewerVersion) {
    // SameChain is a certificate issued under the same authority as the release signer but not the
    // one the installation holds. It has to be refused like a stranger's: trust rests on the one
    // certificate, not on the chain above it.
    enum Sign { None, Release, SameChain, Stranger };
    struct Case {
        const char* name;
        const char* cabName;
        fakes::TCabFiles files;
        Sign sign;
        bool trusted;      // the installation holds its update certificates
        const char* code;  // the operator's message, or empty for the Part's own text
        // A cabinet is deleted when its signature is refused (91101) or its content does not match
        // its name (91102). It stays when the installation lacks its certificates (91100), when
        // the version is not newer and when an entry name is unsafe.
        bool cabKept;
    };
    const fakes::TCabFiles desk716 = {{"BoklaDesk.ex_", program("7.1.6.0")}};
    const Case cases[] = {
        {"unsigned", "BoklaV7.1.6.cab", desk716, None, true, "91101", false},
        {"a stranger's CA", "BoklaV7.1.6.cab", desk716, Stranger, true, "91101", false},
        {"another certificate of the installation's chain", "BoklaV7.1.6.cab", desk716, SameChain, true, "91101",
         false},
        {"no update certificate in the installation", "BoklaV7.1.6.cab", desk716, Release, false, "91100", true},
        {"an older cabinet renamed newer",
         "BoklaV7.9.9.cab",
         {{"BoklaDesk.ex_", program("7.0.9.0")}},
         Release,
         true,
         "91102",
         false},
        {"a version entry that is not the name's", "BoklaV7.1.6.cab", withVersion("7.1.7", {{"a.ex_", "a"}}), Release,
         true, "91102", false},
        {"no version inside", "BoklaV7.1.6.cab", {{"a.ex_", "a"}}, Release, true, "91102", false},
        {"four parts below the installed three",
         "BoklaV7.1.4.9.cab",
         {{"BoklaDesk.ex_", program("7.1.4.9")}},
         Release,
         true,
         "",
         true},
        {"7.0.0.1 over 7.1.5", "BoklaV7.0.0.1.cab", {{"BoklaDesk.ex_", program("7.0.0.1")}}, Release, true, "", true},
        {"the installed version", "BoklaV7.1.5.cab", {{"BoklaDesk.ex_", program("7.1.5.0")}}, Release, true, "", true},
        {"a name that climbs out",
         "BoklaV7.1.6.cab",
         {{"BoklaDesk.ex_", program("7.1.6.0")}, {"..\\x", "evil"}},
         Release,
         true,
         "",
         true},
        {"an absolute name",
         "BoklaV7.1.6.cab",
         {{"BoklaDesk.ex_", program("7.1.6.0")}, {"\\tmp\\evil", "evil"}},
         Release,
         true,
         "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString prog = root.filePath(QStringLiteral("bin"));
        test::writeFile(prog + QStringLiteral("/BoklaDesk"), program("7.1.5.0"));
        if (c.trusted) fakes::trustUpdateSigner(prog);
        // A stranger's chain beside the cabinet, where the TOOLi-S chain would be looked for.
        test::writeFile(prog + QStringLiteral("/BoklaV71/TOOLiSChain.pem"),
                        test::readFile(fakes::updateSigner(fakes::TSigner::Stranger).caPem));
        // Taken after the stranger's chain is written and before the cabinet is, so the chain
        // belongs to the expected state while the cabinet has to be gone again before the
        // comparison.
        const auto before = snapshot(root.path());
        const QString path = prog + QStringLiteral("/BoklaV71/") + QString::fromLatin1(c.cabName);
        const QByteArray cab = c.sign == None        ? fakes::makeCabinet(c.files, false)
                               : c.sign == Release   ? fakes::makeCabinet(c.files)
                               : c.sign == SameChain ? fakes::makeCabinetSignedBy(c.files, fakes::TSigner::SameChain)
                                                     : fakes::makeCabinetSignedBy(c.files, fakes::TSigner::Stranger);
        // Both modes share the folder of the case. The cabinet is written anew for each, because
        // the first refusal may have deleted it.
        for (TPlaceMode mode : {TPlaceMode::Copy, TPlaceMode::Move}) {
            test::writeFile(path, cab);
            try {
                cpApplyCab(prog, path, mode);
                ADD_FAILURE() << "applied";
            } catch (const TUpdateError& e) {
                EXPECT_EQ(e.code(), QString::fromLatin1(c.code)) << e.what();
                // A code stands for a message to the operator, and that message has to exist. An
                // empty code means the error brings its own text, so there is nothing to look up.
                if (*c.code) EXPECT_FALSE(cfUpdateErrorText(e, QString()).isEmpty());
            }
            EXPECT_EQ(QFileInfo::exists(path), c.cabKept)
                << "a cabinet that is not the signer's or not its name's is deleted";
            // A kept cabinet and whatever was unpacked into BoklaV72 are allowed leftovers of a
            // refusal. They are cleared so that the snapshot judges the installation itself.
            QFile::remove(path);
            cpDeleteDirectory(prog + QStringLiteral("/BoklaV72"));
            QFile::remove(prog + QStringLiteral("/BoklaV71/") + QString::fromLatin1(c.cabName));
            EXPECT_EQ(snapshot(root.path()), before);
        }
    }
}

TEST(CabPlacement, VersionsComparePartByPartAsNumbers) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {{"7.0.0.1", "7.0.0", 1},  {"7.0.0.1", "7.0.1", -1}, {"7.1.0", "7.1", 0},    {"7.10.0", "7.9.9", 1},
                 {"7.0.0.1", "7.1.0", -1}, {"8", "7.99.99.99", 1},   {"7.01.0", "7.1.0", 0}, {"7.1.5", "7.1.5.0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(cfCompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order);
        // The swapped pair has to give the opposite sign, so the order does not depend on which
        // version is passed first.
        EXPECT_EQ(cfCompareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.order);
    }
    for (const char* name : {"BoklaV7.1.6.cab", "BoklaV7.0.0.1.cab"})
        EXPECT_FALSE(cfCabNameVersion(QString::fromLatin1(name)).isEmpty()) << name;
    // An empty result means "not an update cabinet". It is given for an empty part, a letter
    // within a part, no version at all, another prefix and another extension.
    for (const char* name : {"BoklaV7..1.cab", "BoklaV7.1.6a.cab", "BoklaV.cab", "Other7.1.6.cab", "BoklaV7.1.6.zip"})
        EXPECT_TRUE(cfCabNameVersion(QString::fromLatin1(name)).isEmpty()) << name;
    // The newest by number, not by name order.
    QTemporaryDir dir;
    // Sorted by name, BoklaV7.x.cab and BoklaV7.9.9.cab would come last and be taken for the
    // newest. The first has no valid version and is passed over; the second loses to 7.10.0 by
    // number.
    for (const char* n : {"BoklaV7.0.0.1.cab", "BoklaV7.10.0.cab", "BoklaV7.9.9.cab", "BoklaV7.x.cab"})
        test::writeFile(dir.filePath(QString::fromLatin1(n)), "c");
    EXPECT_EQ(QFileInfo(cfNewestCab(dir.path())).fileName(), QStringLiteral("BoklaV7.10.0.cab"));
}

// Checks the modes of placed files for both ways of placing, then really starts the placed
// programs, since a right-looking mode alone would not prove that they run.
TEST_F(UpdateTest, EveryPlacedProgramStartsAndEveryOtherFileIsPlainData) {
    for (TPlaceMode mode : {TPlaceMode::Copy, TPlaceMode::Move}) {
        SCOPED_TRACE(mode == TPlaceMode::Copy ? "the update tool" : "the start-up program");
        QTemporaryDir root;
        const QString prog = installAt(root.filePath(QStringLiteral("bin")), "7.1.5.0");
        // What was there before is replaced whatever its mode was.
        test::writeFile(prog + QStringLiteral("/BoklaVault"), "old");
        // The old file has mode 0400. The new one is expected with 0755 below, so a placement must
        // neither fail on a write-protected file nor take over its mode.
        QFile::setPermissions(prog + QStringLiteral("/BoklaVault"), QFile::ReadOwner);
        // The last entry lies in a folder named after the cabinet and uses a backslash. That
        // folder is dropped on placement: the page is expected in help/page.htm, not below
        // BoklaV7.1.6.
        const QString cab =
            writeCab(prog + QStringLiteral("/BoklaV71/BoklaV7.1.6.cab"), {{"BoklaDesk.ex_", script("7.1.6.0")},
                                                                          {"BoklaVault.ex_", script("7.1.6.0")},
                                                                          {"BoklaBoot.ex_", script("7.1.6.0")},
                                                                          {"libbokla.dl_", "library"},
                                                                          {"loan.xl_", "report"},
                                                                          {"BoklaV7.1.6\\page.ht_", "help"}});
        QString start;
        cpApplyCab(prog, cab, mode, QStringLiteral("BoklaBoot"), &start);
        // When moving, BoklaBoot counts as the running program, so its new version waits as
        // BoklaBoot.eee. When copying it takes its final name at once.
        const QString boot = mode == TPlaceMode::Move ? QStringLiteral("BoklaBoot.eee") : QStringLiteral("BoklaBoot");
        // Programs and libraries get 0755 and everything else 0644, whatever the modes were on the
        // way in. The int values are octal literals; without the leading zero the comparison would
        // fail.
        const QMap<QString, int> modes = {{QStringLiteral("BoklaDesk"), 0755},
                                          {QStringLiteral("BoklaVault"), 0755},
                                          {boot, 0755},
                                          {QStringLiteral("libbokla.so"), 0755},
                                          {QStringLiteral("Data/Xls/loan.xls"), 0644},
                                          {QStringLiteral("help/page.htm"), 0644}};
        for (auto it = modes.begin(); it != modes.end(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(prog + QLatin1Char('/') + it.key()).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode_t(it.value()));
            EXPECT_EQ(st.st_uid, ::geteuid());
        }
        // script() ends with exit code 0, so a successful start and that code show that the file
        // is both executable and complete.
        for (const QString& p : {QStringLiteral("BoklaDesk"), QStringLiteral("BoklaVault"), boot}) {
            SCOPED_TRACE(p.toStdString());
            QProcess run;
            run.start(prog + QLatin1Char('/') + p, {});
            ASSERT_TRUE(run.waitForStarted()) << "the placed program starts";
            ASSERT_TRUE(run.waitForFinished());
            EXPECT_EQ(run.exitCode(), 0);
        }
    }
}

// The file a replaces an old one and b is new, so undoing the placement has to do two different
// things: restore the content of the first and remove the second.
TEST_F(UpdateTest, APlacementFailingOnTheThirdFilePutsTheFirstTwoBack) {
    for (TPlaceMode mode : {TPlaceMode::Copy, TPlaceMode::Move}) {
        SCOPED_TRACE(mode == TPlaceMode::Copy ? "copying" : "moving");
        QTemporaryDir root;
        const QString prog = installAt(root.filePath(QStringLiteral("bin")), "7.1.5.0");
        test::writeFile(prog + QStringLiteral("/a"), "old a");
        test::writeFile(prog + QStringLiteral("/Data/Xls/report.xls"), "old report");
        // The third file's place is taken by a folder: it cannot be written.
        test::writeFile(prog + QStringLiteral("/c/keep"), "a folder");
        const auto before = snapshot(root.path());
        // c.ex_ fails because the folder c, with a file in it, sits at its target. The version
        // entry comes first in the cabinet and is not counted in the test's "third file"; without
        // it the cabinet would be refused before anything was placed.
        const QString cab = writeCab(prog + QStringLiteral("/BoklaV71/BoklaV7.1.6.cab"),
                                     withVersion("7.1.6", {{"a.ex_", "new a"},
                                                           {"b.dl_", "new b"},
                                                           {"c.ex_", "new c"},
                                                           {"d.ex_", "new d"},
                                                           {"report.xl_", "new report"}}));
        try {
            cpApplyCab(prog, cab, mode);
            ADD_FAILURE() << "the placement went through";
        } catch (const TUpdateError& e) {
            // The message names the file as packaged, c.ex_, not by its target name c.
            // restoreFailed, checked next, tells a failed update that was undone from one that
            // left the folder mixed.
            EXPECT_EQ(e.text(), QStringLiteral("以下のファイルの展開に失敗しました。\r\n　c.ex_"));
            EXPECT_FALSE(e.restoreFailed);
        }
        // The cabinet and the working folders are by-products of the attempt and were not there
        // when the first snapshot was taken, so they have to go before the comparison.
        QFile::remove(cab);
        cpDeleteDirectory(prog + QStringLiteral("/BoklaV72"));
        cpDeleteDirectory(prog + QStringLiteral("/BoklaV71"));
        EXPECT_EQ(snapshot(root.path()), before) << "replaced files restored, added ones removed";
        // Asked for by name because a snapshot lists files and would not show an empty folder.
        EXPECT_FALSE(QFileInfo::exists(prog + QStringLiteral("/BoklaV7Recover")));
    }
}

// The journal of an unfinished placement stays in the program folder. The next TPlacement made for
// that folder reads it and undoes the old work in its constructor, before it places anything
// itself.
TEST_F(UpdateTest, APlacementCutOffIsPutBackByTheNextOne) {
    for (TPlaceMode mode : {TPlaceMode::Copy, TPlaceMode::Move}) {
        SCOPED_TRACE(mode == TPlaceMode::Copy ? "copying" : "moving");
        QTemporaryDir root, source;
        const QString prog = root.filePath(QStringLiteral("bin"));
        test::writeFile(prog + QStringLiteral("/a"), "old a");
        test::writeFile(prog + QStringLiteral("/Data/Xls/report.xls"), "old report");
        const auto before = snapshot(root.path());
        for (const char* f : {"a.ex_", "b.dl_", "report.xl_", "index.htm_"})
            test::writeFile(source.filePath(QString::fromLatin1(f)), "new");
        {
            // The program ends in the middle: neither commit nor rollback.
            TPlacement cut(prog, mode);
            // The object goes out of scope with neither commit() nor rollback, and its destructor
            // does not undo anything. The folder stays mixed and the journal stays in place, which
            // the next check confirms.
            cut.placeFolder(source.path());
        }
        EXPECT_NE(snapshot(root.path()), before);
        // The journal lies in prog, one level down, so recovery asked for the parent folder finds
        // nothing and says so by returning false.
        EXPECT_FALSE(cfRecoverInterruptedPlacement(root.path())) << "no journal there";
        TPlacement next(prog, mode);
        EXPECT_EQ(snapshot(root.path()), before);
        // Committing a placement without files has to leave the restored folder alone; the
        // snapshot after it guards against the old update being carried through after all.
        next.commit();
        EXPECT_EQ(snapshot(root.path()), before);
    }
}

// An update killed at a point of its placement: the program ends there as by kill -9.
void placeAndDieAt(const QString& prog, const QString& source, TPlaceMode mode,
                   const std::function<bool(const char*, const QString&, int)>& stopHere) {
    // The placement runs in a child process so that it can be killed without ending the test.
    // SIGKILL cannot be caught, so no destructor runs and what is on disk at that moment is all
    // that recovery has to work with.
    const pid_t pid = ::fork();
    // A failing ASSERT leaves this helper but not the test that called it. The caller goes on to
    // its own checks, which then fail as well.
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set in the child alone, so the parent's hook stays empty for later placements. It is
        // called with the point reached ("start", "file" or "end"), the name of the file as placed
        // and the number placed so far.
        gPlacementProbe = [&](const char* point, const QString& name, int placed) {
            if (stopHere(point, name, placed)) ::kill(::getpid(), SIGKILL);
        };
        TPlacement placement(prog, mode, QStringLiteral("BoklaBoot"));
        placement.placeFolder(source);
        // If the stop condition never holds, the child gets past this commit and exits normally.
        // The parent then finds no SIGKILL in the status and reports it, so a mistyped point
        // cannot pass for a tested one.
        placement.commit();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the placement was cut off";
}

// Kills an update at four moments in both modes. After the next start the folder has to equal the
// old version in content and mode, the main program has to run, and a second recovery has to find
// nothing to do.
TEST_F(UpdateTest, AnUpdateKilledAtAnyPointIsPutBackAtTheNextStart) {
    // The new version brings this many reports, of which the first half replace old ones and the
    // second half are added. With BoklaDesk and tool that makes 202 files, and the half-way point
    // stops at 100 placed.
    constexpr int kFiles = 200;
    struct Point {
        const char* name;
        std::function<bool(const char*, const QString&, int)> stop;
    };
    // At "start" nothing has been changed yet, so recovery returns 0. At "end" all files are in
    // place but the journal still exists, so the update does not count as finished and is undone
    // like the others.
    const Point points[] = {
        {"before the first file", [](const char* p, const QString&, int) { return std::string(p) == "start"; }},
        {"just after BoklaDesk", [](const char* p, const QString& n,
                                    int) { return std::string(p) == "file" && n == QLatin1String("BoklaDesk"); }},
        {"half-way",
         [](const char* p, const QString&, int placed) { return std::string(p) == "file" && placed == kFiles / 2; }},
        {"before the journal is removed", [](const char* p, const QString&, int) { return std::string(p) == "end"; }},
    };
    // The old version: a main program, an old tool and old data; the new one replaces them
    // and adds as many files again.
    auto oldVersion = [](const QString& prog) {
        installAt(prog, "7.1.5.0");
        test::writeFile(prog + QStringLiteral("/BoklaDesk"), script("7.1.5.0"));
        test::writeFile(prog + QStringLiteral("/tool"), "#!/bin/sh\nexit 0\n");
        // Mode 0705 here and 0700 for tool differ from the 0755 that new programs get. Since tool
        // has the same bytes in both versions, its mode is the one thing that shows whether the
        // old file came back.
        QFile::setPermissions(prog + QStringLiteral("/BoklaDesk"), QFile::ReadOwner | QFile::WriteOwner |
                                                                       QFile::ExeOwner | QFile::ReadOther |
                                                                       QFile::ExeOther);
        QFile::setPermissions(prog + QStringLiteral("/tool"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The numbers are padded to three digits, r000 to r099, and match the packaged names
        // r000.xl_ onwards that newVersion writes, so these files are replaced rather than joined
        // by others.
        for (int i = 0; i < kFiles / 2; ++i)
            test::writeFile(prog + QStringLiteral("/Data/Xls/r%1.xls").arg(i, 3, 10, QLatin1Char('0')), "old");
        return snapshotWithModes(prog);
    };
    auto newVersion = [](const QString& source) {
        test::writeFile(source + QStringLiteral("/BoklaDesk.ex_"), script("7.1.6.0"));
        test::writeFile(source + QStringLiteral("/tool.ex_"), "#!/bin/sh\nexit 0\n");
        for (int i = 0; i < kFiles; ++i)
            test::writeFile(source + QStringLiteral("/r%1.xl_").arg(i, 3, 10, QLatin1Char('0')), "new");
    };
    for (TPlaceMode mode : {TPlaceMode::Copy, TPlaceMode::Move}) {
        for (const Point& point : points) {
            SCOPED_TRACE(std::string(mode == TPlaceMode::Copy ? "copying, " : "moving, ") + point.name);
            QTemporaryDir root, source;
            const QString prog = root.filePath(QStringLiteral("bin"));
            const auto before = oldVersion(prog);
            newVersion(source.path());
            placeAndDieAt(prog, source.path(), mode, point.stop);
            const bool touched = std::string(point.name) != "before the first file";
            EXPECT_EQ(snapshotWithModes(prog) != before, touched);
            if (touched && mode == TPlaceMode::Copy) {
                // While an update tool runs, its journal is its own.
                QProcess holder;
                // flock holds the update tool's mutex from another process. With -o it closes the
                // lock file in the child before running sleep, so the lock belongs to flock itself
                // and killing flock releases it even while sleep lives on.
                holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), QStringLiteral("-o"),
                                                       winsys::mutexLockPath(QStringLiteral("BoklaV7UpTool")),
                                                       QStringLiteral("sleep"), QStringLiteral("30")});
                ASSERT_TRUE(holder.waitForStarted());
                // waitForStarted tells that flock runs, not that it has the lock yet. The loop
                // waits up to 100 times 20 ms, two seconds, because an earlier call below would
                // find the mutex free and undo the placement.
                for (int i = 0; i < 100 && cfMutexFree(QStringLiteral("BoklaV7UpTool")); ++i) QThread::msleep(20);
                // 0 means nothing was put back: while the mutex is held, the unfinished journal
                // counts as an update in progress. Undoing it then would pull files from under the
                // running tool.
                EXPECT_EQ(cpFinishInterruptedUpdate(prog), 0);
                EXPECT_NE(snapshotWithModes(prog), before);
                holder.kill();
                holder.waitForFinished();
                // flock's child holds the lock too until it closes it before its exec.
                for (int i = 0; i < 250 && !cfMutexFree(QStringLiteral("BoklaV7UpTool")); ++i) QThread::msleep(20);
            }
            // The next start finds the folder mixed, whatever version it now reports.
            EXPECT_EQ(cpFinishInterruptedUpdate(prog), touched ? 1 : 0);
            EXPECT_EQ(snapshotWithModes(prog), before) << "exactly the old version, file for file and mode for mode";
            EXPECT_EQ(QProcess::execute(prog + QStringLiteral("/BoklaDesk"), {}), 0);
            // Recovery has to use up its journal. If it stayed, each later start would put back
            // the old version again, even over a successful update.
            EXPECT_EQ(cpFinishInterruptedUpdate(prog), 0) << "nothing left to put back";
        }
    }
}

// Both programs have to recover first and look for new cabinets afterwards. Otherwise they would
// take the version of the mixed folder for the installed one and judge the next cabinet by it.
TEST_F(UpdateTest, TheStartUpProgramAndTheUpdateToolPutBackAnUpdateCutOffBeforeAnythingElse) {
    const auto halfWay = [](const char* p, const QString&, int placed) {
        return std::string(p) == "file" && placed == 3;
    };
    // Five packaged files, of which three are placed before the kill. BoklaDesk is among those
    // three, so the folder already reports 7.1.6 while part of the old version is still there.
    auto fill = [](const QString& source) {
        test::writeFile(source + QStringLiteral("/BoklaDesk.ex_"), program("7.1.6.0"));
        for (const char* f : {"a.ex_", "b.ex_", "c.ex_", "d.ex_"})
            test::writeFile(source + QLatin1Char('/') + QString::fromLatin1(f), "new");
    };
    {
        SCOPED_TRACE("the start-up program");
        const QString home = cfGetAppPath();
        for (const char* f : {"a", "b", "c", "d"})
            test::writeFile(home + QLatin1Char('/') + QString::fromLatin1(f), "old");
        // Without a launcher in the home folder, the run below has none to start once it is done.
        QFile::remove(home + QStringLiteral("/BoklaPilot"));
        QStringList names{QStringLiteral("BoklaDesk"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                          QStringLiteral("d")};
        // The home folder is shared with other tests and may hold their files, so the five files
        // concerned are compared instead of the whole folder.
        auto files = [&] {
            QMap<QString, QByteArray> m;
            for (const QString& n : names) m.insert(n, test::readFile(home + QLatin1Char('/') + n));
            return m;
        };
        const auto before = files();
        QTemporaryDir source;
        fill(source.path());
        placeAndDieAt(home, source.path(), TPlaceMode::Move, halfWay);
        EXPECT_EQ(cfInstalledVersion(home), QStringLiteral("7.1.6.0")) << "the folder reports the new version";
        test::MsgRecorder msgs;
        TStartupRun run;
        run.stepWaitMs = 0;
        run.run(nullptr);
        EXPECT_EQ(files(), before);
        // 006 stands alone: the recovery is logged, and since no cabinet waits, no rows of an
        // update follow it.
        EXPECT_EQ(rows(), QStringLiteral("006")) << "the log says the update was put back";
        // BoklaDesk is left out of the removal; SetUp writes it anew for every test of this
        // fixture.
        for (const QString& n : names.mid(1)) QFile::remove(home + QLatin1Char('/') + n);
    }
    // The update tool refuses to work for an account other than the superuser, so this half can
    // run for the superuser alone.
    if (::geteuid() == 0) {
        SCOPED_TRACE("the update tool");
        QTemporaryDir root, medium, source;
        const QString prog = installAt(root.filePath(QStringLiteral("Bokla7")), "7.1.5.0");
        // The installation is found through a file that holds the path of the program folder on a
        // line. The environment variable points the tool at this one instead of the machine's real
        // entry, and it has to be unset again for later tests.
        test::writeFile(root.filePath(QStringLiteral("install-root")), (prog + QLatin1Char('\n')).toUtf8());
        qputenv("BOKLA_INSTALL_ENTRY", root.filePath(QStringLiteral("install-root")).toUtf8());
        const auto before = snapshotWithModes(prog);
        fill(source.path());
        placeAndDieAt(prog, source.path(), TPlaceMode::Copy, halfWay);
        // A cabinet of the version the mixed folder reports: refused only after the folder is whole.
        writeCab(medium.filePath(QStringLiteral("BoklaV7.1.6.cab")),
                 {{"BoklaDesk.ex_", program("7.1.6.0")}, {"a.ex_", "new a"}});
        test::MsgRecorder msgs;
        TfMain form(medium.path());
        // Answers "not running" for every program name, so programs that happen to run on the
        // machine cannot hold up the tool or make it ask.
        form.processRuns = [](const QString&) { return false; };
        form.timFormStartTimer();
        qunsetenv("BOKLA_INSTALL_ENTRY");
        EXPECT_EQ(form.outcome, TfMain::Done) << "the folder was the old version again, so the cabinet is newer";
        // A finished update leaves its incoming and expanded folders behind. They are removed so
        // that the snapshot shows the installation itself.
        for (const QString& d : {kIncomingFolder, kExpandFolder}) cpDeleteDirectory(prog + QLatin1Char('/') + d);
        const auto after = snapshot(prog);
        EXPECT_EQ(after.value(QStringLiteral("BoklaDesk")), program("7.1.6.0"));
        EXPECT_EQ(after.value(QStringLiteral("a")), QByteArray("new a"));
        EXPECT_FALSE(after.contains(QStringLiteral("b"))) << "the cut-off update's files are gone";
        EXPECT_TRUE(rows().contains(QStringLiteral("006")));
    }
}

// Places two cabinets in a row. The first is copied and makes the installation 7.1.6; the second,
// moved, is 7.1.7 and would not count as newer without a right version from the first.
TEST_F(UpdateTest, AGoodCabinetIsPlacedWithItsCabinetNamedFolder) {
    QTemporaryDir root;
    const QString prog = installAt(root.filePath(QStringLiteral("bin")), "7.1.5.0");
    // A waiting copy from an earlier update would be older than the BoklaBoot that is now placed
    // directly. If it stayed, the next renewal would bring the old program back, so it has to
    // disappear together with its signature.
    test::writeFile(prog + QStringLiteral("/BoklaBoot.eee"), "stale pending copy");
    test::writeFile(prog + QStringLiteral("/BoklaBoot.eee.p7s"), "its signature");
    const QString cab =
        writeCab(prog + QStringLiteral("/BoklaV71/BoklaV7.1.6.cab"), {{"BoklaDesk.ex_", program("7.1.6.0")},
                                                                      {"BoklaBoot.ex_", "new boot"},
                                                                      {"BoklaV7.1.6\\page.ht_", "help page"},
                                                                      {"BoklaV7.1.6\\i7_a.pn_", "picture"}});
    cpApplyCab(prog, cab, TPlaceMode::Copy);
    const auto after = snapshot(prog);
    EXPECT_EQ(after.value(QStringLiteral("BoklaDesk")), program("7.1.6.0"));
    EXPECT_EQ(after.value(QStringLiteral("BoklaBoot")), QByteArray("new boot"));
    EXPECT_FALSE(after.contains(QStringLiteral("BoklaBoot.eee")));
    EXPECT_FALSE(after.contains(QStringLiteral("BoklaBoot.eee.p7s")));
    EXPECT_EQ(after.value(QStringLiteral("help/page.htm")), QByteArray("help page"));
    EXPECT_EQ(after.value(QStringLiteral("Data/Image007/i7_a.png")), QByteArray("picture"));
    EXPECT_FALSE(QFileInfo::exists(prog + QStringLiteral("/BoklaV7Recover")));
    // The files of the cabinet-named folder have been spread to help and Data/Image007, and the
    // folder itself must not stay among the unpacked files.
    EXPECT_FALSE(QFileInfo::exists(prog + QStringLiteral("/BoklaV72/BoklaV7.1.6")));

    // Moving: the running start-up program's own new version waits as the pending copy.
    // It comes with its detached signature, which the launcher checks before it renews the program.
    const QString cab2 =
        writeCab(prog + QStringLiteral("/BoklaV71/BoklaV7.1.7.cab"),
                 withVersion("7.1.7", {{"BoklaBoot.ex_", "newer boot"},
                                       {"BoklaBoot.p7s", fakes::signDetached("newer boot", fakes::TSigner::Release)}}));
    QString start;
    cpApplyCab(prog, cab2, TPlaceMode::Move, QStringLiteral("BoklaBoot"), &start);
    // start receives the plain name BoklaBoot, although its new version was stored as
    // BoklaBoot.eee. The program in use, checked two lines further on, keeps its old content.
    EXPECT_EQ(start, QStringLiteral("BoklaBoot"));
    EXPECT_EQ(test::readFile(prog + QStringLiteral("/BoklaBoot.eee")), QByteArray("newer boot"));
    EXPECT_EQ(test::readFile(prog + QStringLiteral("/BoklaBoot")), QByteArray("new boot"));
    const QString pending = prog + QStringLiteral("/BoklaBoot.eee");
    EXPECT_EQ(cfCheckDetachedSignature(prog, pending, pending + QStringLiteral(".p7s")), TTrust::Ok);
    // The signature covers the file's content at the time of the check, so a change made after the
    // placement turns the same pair from Ok to Refused.
    test::writeFile(pending, "changed after the placement");
    EXPECT_EQ(cfCheckDetachedSignature(prog, pending, pending + QStringLiteral(".p7s")), TTrust::Refused);
}

// The version is the text after "Ver=" up to "<br>" and the size the text up to the next one. Text
// before the key is skipped, a missing size stays empty, and without the key the result is false
// with both strings empty.
TEST(VersionCheck, AnswersAndVersionNumbers) {
    struct Case {
        const char* answer;
        bool found;
        const char* version;
        const char* size;
    };
    const Case cases[] = {
        {"Ver=7.1.6<br>1234<br>", true, "7.1.6", "1234"},
        {"<html>Ver=7.2.0<br>99<br>rest", true, "7.2.0", "99"},
        {"<BODY>Sync Ng", false, "", ""},
        {"Ver=7.1.6", true, "7.1.6", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        QString v, s;
        EXPECT_EQ(cfParseVersionAnswer(QString::fromUtf8(c.answer), v, s), c.found);
        EXPECT_EQ(v, QString::fromUtf8(c.version));
        EXPECT_EQ(s, QString::fromUtf8(c.size));
    }
    // The parts are joined with two decimal digits each: 7.1.5 gives 7*10000 + 1*100 + 5 = 70105
    // and 7.1 gives 7*100 + 1 = 701. A fourth part is ignored. A single part or one that is not a
    // number gives 0.
    EXPECT_EQ(cfVersionToInt3(QStringLiteral("7.1.5")), 70105);
    EXPECT_EQ(cfVersionToInt3(QStringLiteral("7.1")), 701);
    EXPECT_EQ(cfVersionToInt3(QStringLiteral("7.1.5.9")), 70105);
    EXPECT_EQ(cfVersionToInt3(QStringLiteral("7")), 0);
    EXPECT_EQ(cfVersionToInt3(QStringLiteral("7.x.5")), 0);
}

// Runs the whole check against a local server and judges it three ways: by the log rows in order,
// by what is left in the incoming folder and by the requests the server saw.
TEST_F(UpdateTest, TheVersionCheckAgainstTheServer) {
    const QByteArray signedCab = fakes::makeCabinet({{"BoklaDesk.ex_", program("7.1.6.0")}});
    const QByteArray unsignedCab = fakes::makeCabinet({{"BoklaDesk.ex_", program("7.1.6.0")}}, false);
    // The announced size is normally the true size of the cabinet. The download has to match it
    // exactly, so the cases that announce something else, or deliver something else, have to end
    // without a cabinet.
    const QByteArray size = QByteArray::number(signedCab.size());
    struct Case {
        const char* name;
        QByteArray answer;
        QByteArray cabinet;
        int silent = 0;
        int cutShort = 0;
        bool redirect = false;
        QByteArray present;  // a cabinet already in the incoming folder
        // Written in short form: an empty field, seen as ",,", stands for the rows of a successful
        // check, and "*" marks the time-out case, whose rows are built in the loop.
        const char* rows;
        bool downloaded;
        int streamPast = 0;
        const char* checkAddress = nullptr;  // instead of the fake's
    };
    const QString checkRows = QStringLiteral("500,501,502,503,504,505,506,506,600");
    // The rows show how far a case got. A size of "big" or 0 ends before the first 801, so no
    // download begins. A cabinet announced as 7.1.7 but holding 7.1.6 is downloaded in full and
    // then thrown away. A short cabinet already in place is deleted without a new download in the
    // same run, while a whole one is kept and nothing is fetched.
    const Case cases[] = {
        {"the installed version",
         "Ver=7.1.5<br>" + size + "<br>",
         signedCab,
         0,
         0,
         false,
         {},
         "100,200,300,,806",
         false},
        {"a version 8", "x Ver=8.0.0<br>" + size + "<br>", signedCab, 0, 0, false, {}, "100,200,300,,800,806", false},
        {"the key at the very start",
         "Ver=7.1.6<br>" + size + "<br>",
         signedCab,
         0,
         0,
         true,
         {},
         "100,200,300,,700,801,801,802,803,804,805,806,807,807,802,806",
         true},
        {"five time-outs", "Ver=7.1.6<br>" + size + "<br>", signedCab, 5, 0, false, {}, "*", false},
        {"a short body",
         "Ver=7.1.6<br>" + size + "<br>",
         signedCab,
         0,
         100,
         false,
         {},
         "100,200,300,,700,801,801,802,803,804,805,806,807,808,804,805,899",
         false},
        {"a short cabinet in place", "Ver=7.1.6<br>" + size + "<br>", signedCab, 0, 0, false, "short",
         "100,200,300,,700,803,806", false},
        {"the whole cabinet in place", "Ver=7.1.6<br>" + size + "<br>", signedCab, 0, 0, false, signedCab,
         "100,200,300,,700,806", true},
        {"a bad signature",
         "Ver=7.1.6<br>" + QByteArray::number(unsignedCab.size()) + "<br>",
         unsignedCab,
         0,
         0,
         false,
         {},
         "100,200,300,,700,801,801,802,803,804,805,806,807,807,804,805,899",
         false},
        {"a size that is no number",
         "Ver=7.1.6<br>big<br>",
         signedCab,
         0,
         0,
         false,
         {},
         "100,200,300,,700,804,805,899",
         false},
        {"an announced size of 0",
         "Ver=7.1.6<br>0<br>",
         signedCab,
         0,
         0,
         false,
         {},
         "100,200,300,,700,804,805,899",
         false},
        {"a higher version than the cabinet holds",
         "Ver=7.1.7<br>" + size + "<br>",
         signedCab,
         0,
         0,
         false,
         {},
         "100,200,300,,700,801,801,802,803,804,805,806,807,807,804,805,899",
         false},
        {"a download that streams past its size",
         "Ver=7.1.6<br>" + size + "<br>",
         signedCab,
         0,
         0,
         false,
         {},
         "100,200,300,,700,801,801,802,803,804,805,806,807,808,804,805,899",
         false,
         8 * 1024 * 1024},
        {"a check address that is not https",
         "Ver=7.1.6<br>" + size + "<br>",
         signedCab,
         0,
         0,
         false,
         {},
         "100,200,300,500,804,805,899",
         false,
         0,
         "file:///etc/hostname"},
    };
    const QString cab = test::homeDir() + QStringLiteral("BoklaV71/BoklaV7.1.6.cab");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::exec(QStringLiteral("delete from verup_log"));
        // All cases use the same incoming folder. A cabinet left by the previous one would be
        // taken as already downloaded and change the rows.
        cpDeleteDirectory(test::homeDir() + kIncomingFolder);
        if (!c.present.isEmpty()) test::writeFile(cab, c.present);
        fakes::UpdateServerFake server;
        server.checkAnswer = c.answer;
        server.cabinet = c.cabinet;
        server.silentChecks = c.silent;
        server.cutShort = c.cutShort;
        server.redirect = c.redirect;
        server.streamPast = c.streamPast;
        TRefreshRun run;
        // Short only where the server stays silent: a loaded machine answers slowly.
        if (c.silent) run.checkTimeoutMs = 400;
        run.downloadStallMs = 10000;
        run.run({QString(), c.checkAddress ? QString::fromLatin1(c.checkAddress) : server.checkUrl(),
                 server.downloadUrl()});
        // True even where the download fails: it tells that the check could be carried out, not
        // that an update was found. The test without a database below expects false.
        EXPECT_TRUE(run.blnResult);
        // "100,200,300,,806" becomes "100,200,300,500,501,502,503,504,505,506,506,600,806". The
        // commas on both sides are put back, because the replaced text ",," contains them.
        QString expected =
            QString::fromUtf8(c.rows).replace(QStringLiteral(",,"), QLatin1Char(',') + checkRows + QLatin1Char(','));
        // Every one of the five unanswered attempts logs 502, 503, 504 and 507. The run then gives
        // up with 600 and 899, without the row 806 that ends the successful cases.
        if (c.silent)
            expected = QStringLiteral("100,200,300,500,501,") + QStringLiteral("502,503,504,507,").repeated(5) +
                       QStringLiteral("600,899");
        EXPECT_EQ(rows(), expected);
        EXPECT_EQ(QFileInfo::exists(cab), c.downloaded);
        if (c.downloaded) EXPECT_EQ(test::readFile(cab), c.cabinet);
        const QStringList left = QDir(test::homeDir() + kIncomingFolder).entryList(QDir::Files);
        EXPECT_EQ(left, c.downloaded ? QStringList{QStringLiteral("BoklaV7.1.6.cab")} : QStringList())
            << "nothing half-downloaded is left";
        // A silent server is asked five times and no more, an answering one once. An address that
        // is not https-like, such as file:, is turned down before any request, so the server sees
        // none.
        EXPECT_EQ(server.count("check"), c.checkAddress ? 0 : c.silent ? 5 : 1);
        EXPECT_TRUE(QDir(test::homeDir() + kIncomingFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
            << "no check folder left";
        // Ties the log to what really happened: 807 appears in the expected rows exactly where the
        // server has to have seen a download request.
        EXPECT_EQ(server.count("GET") > 0, QByteArray(c.rows).contains("807")) << "a download only when it is logged";
    }
}

// A value that went into the address unencoded would break it up: "&" starts a new field, "=" ends
// a name, and "+" is read as a space. The ID and the library name contain these characters and
// have to arrive whole.
TEST_F(UpdateTest, TheCheckRequestCarriesEveryValueEncoded) {
    test::exec(QStringLiteral("update m_library set libname = 'A&B=図書 館'"));
    fakes::UpdateServerFake server;
    server.checkAnswer = "Ver=7.1.5<br>1<br>";
    TRefreshRun run;
    run.run({QStringLiteral("LIB+1"), server.checkUrl(), server.downloadUrl()});
    // Has to be an ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(server.requests().size(), 1u);
    const QByteArray target = server.requests().front().target;
    const auto fields = fakes::splitFields(target.mid(target.indexOf('?') + 1));
    QStringList names;
    for (const auto& f : fields) names << QString::fromLatin1(f.first);
    EXPECT_EQ(names.join(QLatin1Char(',')), QStringLiteral("ID,IP,PC,OS,FW,UN,UA,PT,PV,SV,DB,LN"));
    EXPECT_EQ(fields.at(0).second, QByteArray("LIB+1"));
    EXPECT_EQ(QString::fromUtf8(fields.at(8).second), QStringLiteral("7.1.5"));
    EXPECT_EQ(QString::fromUtf8(fields.at(10).second), test::dbName());
    EXPECT_EQ(QString::fromUtf8(fields.at(11).second), QStringLiteral("A&B=図書 館"));
    test::exec(QStringLiteral("delete from verup_log"));
}

// The start-up program has to end by starting the next program whatever became of the update, so
// every case checks the program started as well as the cabinet, the rows and the message.
TEST_F(UpdateTest, TheLogonProgramAppliesAWaitingCabinetOnlyWhileNothingRuns) {
    const QString home = test::homeDir();
    // Started programs leave a mark; the main program also carries its version.
    auto script = [&home](const char* name, const QByteArray& version) {
        const QString path = home + QString::fromLatin1(name);
        // The script writes a marker beside itself, found through $0, so it works from any current
        // folder. The version bytes sit in a comment line for the shell and therefore must not
        // contain a line break; program() has none.
        test::writeFile(path, "#!/bin/sh\n# " + version + "\necho > \"$(dirname \"$0\")/" + name + "-started\"\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    auto started = [&home](const char* name) {
        const QString marker = home + QString::fromLatin1(name) + QStringLiteral("-started");
        // The program is started without waiting for it, so its marker appears some time later.
        // The loop returns as soon as it does and gives up after 20 seconds.
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(marker) && t.elapsed() < 20000) QThread::msleep(50);
        return QFileInfo::exists(marker);
    };
    struct Case {
        const char* name;
        const char* held;  // a mutex another process holds
        bool database;
        const char* rows;
        bool applied;
        const char* message;
        const char* starts;
        bool sign = true;
    };
    // A held BoklaBk blocks the update with a message and the launcher is still started. A held
    // BoklaPilot means the session is already running: the cabinet is left alone without a message
    // and BoklaDesk is started instead. An unreachable database costs the log rows, not the
    // update.
    const Case cases[] = {
        {"applied and logged", "", true, "001,002,003,004,005", true, "", "BoklaPilot"},
        {"the backup runs", "BoklaBk", true, "", false, "Bokla関連のプログラムが実行中です。", "BoklaPilot"},
        {"no database: applied without rows", "", false, "", true, "", "BoklaPilot"},
        {"the launcher runs: no update check", "BoklaPilot", true, "", false, "", "BoklaDesk"},
        {"an unsigned cabinet: deleted, not applied", "", true, "001,002,003,099", false, "", "BoklaPilot", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::exec(QStringLiteral("delete from verup_log"));
        // A marker from the previous case would make started() succeed at once, even if nothing
        // had been started this time.
        for (const char* m : {"BoklaPilot-started", "BoklaDesk-started"}) QFile::remove(home + QString::fromLatin1(m));
        script("BoklaPilot", QByteArray());
        // Written again for each case, because an applied cabinet has replaced BoklaDesk with
        // version 7.1.6, over which the same cabinet would no longer be newer.
        script("BoklaDesk", program("7.1.5.0"));
        writeCab(home + QStringLiteral("BoklaV71/BoklaV7.1.6.cab"), {{"BoklaDesk.ex_", program("7.1.6.0")}}, c.sign);
        test::writeIni(c.database ? QString() : QStringLiteral("[Login]\ndbServer=nohost.invalid\n"));
        fakes::trustUpdateSigner(home);
        QProcess holder;
        const QString held = QString::fromLatin1(c.held);
        if (!held.isEmpty()) {
            holder.start(QStringLiteral("flock"),
                         {QStringLiteral("-x"), QStringLiteral("-o"), winsys::mutexLockPath(held),
                          QStringLiteral("sleep"), QStringLiteral("30")});
            ASSERT_TRUE(holder.waitForStarted());
            for (int i = 0; i < 100 && cfMutexFree(held); ++i) QThread::msleep(50);
        }
        test::MsgRecorder msgs;
        TStartupRun run;
        run.stepWaitMs = 0;
        run.run(nullptr);
        if (!held.isEmpty()) {
            holder.kill();
            holder.waitForFinished();
        }
        // Gives the settings back before the checks, so a failing ASSERT further down cannot leave
        // the unreachable server in place for the following tests.
        test::writeIni(QString());
        EXPECT_EQ(rows(), QString::fromLatin1(c.rows));
        EXPECT_EQ(test::readFile(home + QStringLiteral("BoklaDesk")) == program("7.1.6.0"), c.applied);
        if (c.applied)
            EXPECT_EQ(QFile::permissions(home + QStringLiteral("BoklaDesk")) & QFile::ExeOther, QFile::ExeOther)
                << "placed runnable";
        // The cabinet stays when it was put off for a running program. It is gone after it was
        // applied, and an unsigned one is deleted without being applied.
        EXPECT_EQ(QFileInfo::exists(home + QStringLiteral("BoklaV71/BoklaV7.1.6.cab")), !c.applied && c.sign);
        ASSERT_EQ(msgs.calls.size(), *c.message ? 1u : 0u);
        if (*c.message) EXPECT_TRUE(msgs.calls.front().text.startsWith(QString::fromUtf8(c.message)));
        EXPECT_TRUE(started(c.starts));
        cpDeleteDirectory(home + kIncomingFolder);
    }
    QFile::remove(home + QStringLiteral("BoklaPilot"));
}

// Accepts whole positive numbers alone. Zero, a negative number, text, a fraction and an empty
// setting all mean no wait, so a typing error cannot delay the start.
TEST(Startup, TheWaitIsAPositiveNumberOfSeconds) {
    const struct {
        const char* value;
        int seconds;
    } cases[] = {{"", 0}, {"0", 0}, {"-3", 0}, {"x", 0}, {"2.5", 0}, {"7", 7}};
    for (const auto& c : cases) {
        test::writeIni(QStringLiteral("[Luncher]\nStartupWait=") + QString::fromLatin1(c.value) + QLatin1Char('\n'));
        EXPECT_EQ(cfStartupWaitSeconds(), c.seconds) << c.value;
    }
    test::writeIni(QString());
}

// Drives the tool's form without a person: message boxes, the process list and the ending of
// processes are replaced, and the outcome is judged by messages, questions and files. Every case
// but the completed one has to leave the installation as it was.
TEST_F(UpdateTest, TheUpdateToolRefusesOldCabinetsAndRestoresAFailedUpdate) {
    QTemporaryDir root, medium;
    const QString entry = root.filePath(QStringLiteral("install-root"));
    const QString prog = root.filePath(QStringLiteral("Bokla7"));
    test::writeFile(entry, (prog + QLatin1Char('\n')).toUtf8());
    qputenv("BOKLA_INSTALL_ENTRY", entry.toUtf8());
    struct Case {
        const char* name;
        const char* cabName;  // empty: no cabinet beside the tool
        fakes::TCabFiles files;
        QMap<QString, int> running;  // program name: how many more looks find it running
        int answer;                  // to the questions
        TfMain::TOutcome outcome;
        const char* message;  // the start of the last message, or empty
        int questions;
        bool stranger = false;  // signed by a stranger whose chain and settings lie on the medium
    };
    // Uses script() instead of program() because the new main program is started after a
    // successful update.
    const fakes::TCabFiles update = {{"BoklaDesk.ex_", script("7.1.6.0")}, {"a.ex_", "new a"}};
    // The first case holds a 7.1.6 program in a cabinet named 7.1.5 and is refused as too old, so
    // the name is judged before the content. In the last update case the launcher brings one
    // question and the two other programs share a second one, which makes two.
    const Case cases[] = {
        {"the installed version",
         "BoklaV7.1.5.cab",
         update,
         {},
         mrYes,
         TfMain::Refused,
         "現在のバージョンよりも古いバージョンのファイルです。\r\nアップデートを中止します。",
         0},
        {"the main program runs",
         "BoklaV7.1.6.cab",
         update,
         {{"BoklaDesk", 99}},
         mrYes,
         TfMain::Refused,
         "Boklaが動作しています。終了させた後、再度実行してください。",
         0},
        {"the launcher is not to be ended",
         "BoklaV7.1.6.cab",
         update,
         {{"BoklaPilot", 99}},
         mrNo,
         TfMain::Refused,
         "再度、アップデートを実行してください。",
         1},
        {"no cabinet",
         "",
         {},
         {},
         mrYes,
         TfMain::Failed,
         "アップデートに失敗しました。\r\nアップデートするプログラムがありません。",
         0},
        {"a file that cannot be placed",
         "BoklaV7.1.6.cab",
         {{"BoklaDesk.ex_", script("7.1.6.0")}, {"a.ex_", "new a"}, {"c.ex_", "new c"}},
         {},
         mrYes,
         TfMain::Failed,
         "アップデートに失敗しました。\r\n以下のファイルの展開に失敗しました。\r\n　c.ex_",
         0},
        {"an update after the launcher and two programs",
         "BoklaV7.1.6.cab",
         update,
         {{"BoklaPilot", 2}, {"BoklaVault", 2}, {"OpalixDbSync", 3}},
         mrYes,
         TfMain::Done,
         "",
         2},
        {"a stranger's cabinet with its chain on the medium",
         "BoklaV7.1.6.cab",
         update,
         {},
         mrYes,
         TfMain::Failed,
         "アップデートに失敗しました。\r\nアップデートファイルの署名を確認できないため",
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpDeleteDirectory(prog);
        installAt(prog, "7.1.5.0");
        test::writeFile(prog + QStringLiteral("/a"), "old a");
        // A folder with a file in it occupies the place of c, so the case that brings c.ex_ fails
        // in the middle while the others are not affected.
        test::writeFile(prog + QStringLiteral("/c/taken"), "a folder where c goes");
        const auto before = snapshot(prog);
        for (const QString& f : QDir(medium.path()).entryList(QDir::Files)) QFile::remove(medium.filePath(f));
        if (*c.cabName && !c.stranger) writeCab(medium.filePath(QString::fromLatin1(c.cabName)), c.files);
        // The medium offers a complete set of its own: cabinet, chain and a settings file naming
        // that chain as trusted. The tool has to take its trust from the installation, so none of
        // this may help the cabinet through.
        if (c.stranger) {
            const fakes::TSignerFiles& s = fakes::updateSigner(fakes::TSigner::Stranger);
            test::writeFile(medium.filePath(QString::fromLatin1(c.cabName)),
                            fakes::makeCabinetSignedBy(c.files, fakes::TSigner::Stranger));
            test::writeFile(medium.filePath(QStringLiteral("TOOLiSChain.pem")), test::readFile(s.caPem));
            test::writeFile(medium.filePath(QStringLiteral("BOKLALogin.ini")),
                            ("[Update]\nTrustedChain=" + s.caPem + "\nSigner=" + s.leafPem +
                             "\n[TOOLiS]\nTrustedChain=" + s.caPem + "\n")
                                .toUtf8());
        }
        test::MsgRecorder msgs;
        // Boxes with a Yes button are the questions and get the answer of the case; plain notices
        // are confirmed with OK.
        msgs.answer = [&c](const MsgBoxCall& call) { return call.buttons & mbYes ? c.answer : mrOk; };
        TfMain form(medium.path());
        form.endWaitMs = form.programWaitMs = 1;
        QMap<QString, int> running = c.running;
        QStringList ended;
        // Each look uses up one count, so a program given as 2 is seen running twice and gone the
        // third time. value() is asked first because operator[] would add an entry for every
        // unknown name.
        form.processRuns = [&running](const QString& n) { return running.value(n) > 0 && running[n]-- > 0; };
        // Merely records the name and reports one ended process. The program disappears through
        // its counter above, not through this call.
        form.endProcesses = [&ended](const QString& n) {
            ended << n;
            return 1;
        };
        form.timFormStartTimer();
        EXPECT_EQ(form.outcome, c.outcome);
        int questions = 0;
        for (const MsgBoxCall& m : msgs.calls) questions += (m.buttons & mbYes) ? 1 : 0;
        EXPECT_EQ(questions, c.questions) << "one question for the launcher, one for all the other programs";
        if (*c.message) {
            ASSERT_FALSE(msgs.calls.empty());
            if (c.stranger)
                EXPECT_TRUE(msgs.calls.back().text.startsWith(QString::fromUtf8(c.message)))
                    << msgs.calls.back().text.toStdString();
            else
                EXPECT_EQ(msgs.calls.back().text, QString::fromUtf8(c.message));
        } else {
            EXPECT_EQ(int(msgs.calls.size()), questions);
        }
        if (c.running.contains(QStringLiteral("BoklaPilot")) && c.answer == mrYes)
            EXPECT_TRUE(ended.contains(QStringLiteral("BoklaPilot")));
        EXPECT_FALSE(ended.contains(QStringLiteral("BoklaVault"))) << "the other programs are only waited for";
        // c is the obstacle set up by the test itself and is taken out of the list. Of the tool's
        // own folders a completed update may leave the incoming and the expanded one, and no
        // recovery folder.
        QStringList leftovers = QDir(prog).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        leftovers.removeAll(QStringLiteral("c"));
        if (c.outcome == TfMain::Done) {
            EXPECT_EQ(test::readFile(prog + QStringLiteral("/BoklaDesk")), script("7.1.6.0"));
            EXPECT_EQ(test::readFile(prog + QStringLiteral("/a")), QByteArray("new a"));
            EXPECT_EQ(QProcess::execute(prog + QStringLiteral("/BoklaDesk"), {}), 0) << "the new main program starts";
            EXPECT_EQ(leftovers, (QStringList{QStringLiteral("BoklaV71"), QStringLiteral("BoklaV72")}));
        } else {
            // The working folders may remain after a failure as well. Once they are gone, the rest
            // has to equal the state before, which includes the files that were replaced and put
            // back.
            for (const QString& d : {kIncomingFolder, kExpandFolder}) cpDeleteDirectory(prog + QLatin1Char('/') + d);
            EXPECT_EQ(snapshot(prog), before) << "nothing changed";
        }
    }
    qunsetenv("BOKLA_INSTALL_ENTRY");
}

// With two network rows the later one, 002, has to be used. The first points to a port without a
// server of this test, so its use would show as a missing request.
TEST_F(UpdateTest, TheLastNetworkRowGivesTheServerAndItsProxy) {
    fakes::UpdateServerFake server;
    server.checkAnswer = "Ver=7.1.5<br>1<br>";
    fakes::ProxyFake proxy("teacher", "secret");
    // Without a version resource the installed version counts as 0.
    test::writeFile(test::homeDir() + QStringLiteral("BoklaDesk"), "no version");
    server.cabinet = fakes::makeCabinet({{"BoklaDesk.ex_", program("7.1.6.0")}});
    server.checkAnswer = "Ver=7.1.6<br>" + QByteArray::number(server.cabinet.size()) + "<br>";
    test::exec(QStringLiteral("delete from m_network"));
    test::exec(QStringLiteral(
        "insert into m_network (lib_id, versionup_sv_version_uri, versionup_sv_download_uri, proxy_port, protocol) "
        "values ('001', 'http://127.0.0.1:1/none', 'http://127.0.0.1:1/none', '-1', '1.1')"));
    // The proxy's password is stored encoded and has to be decoded before it is sent, since the
    // proxy compares it in plain form. The protocol column decides the HTTP version checked below.
    test::exec(
        QStringLiteral(
            "insert into m_network (lib_id, versionup_sv_version_uri, versionup_sv_download_uri, proxy_addr, proxy_port,"
            " proxy_user, proxy_password, proxy_basic, protocol) values ('002', '%1', '%2', '127.0.0.1', '%3', 'teacher', '%4', 1, '1.0')")
            .arg(server.checkUrl(), server.downloadUrl(), QString::number(proxy.port()),
                 cfEncodeString(QStringLiteral("secret"))));
    TRefreshRun run;
    run.downloadStallMs = 10000;
    // Called without arguments, the run takes both addresses and the proxy from the database; the
    // tests above pass the addresses themselves.
    run.run({});
    EXPECT_FALSE(run.errorFlag);
    EXPECT_EQ(server.count("check"), 1);
    EXPECT_EQ(server.count("GET"), 1);
    ASSERT_FALSE(proxy.requests().empty());
    const fakes::THttpRequest& first = proxy.requests().front();
    // A request through a proxy names the full address in its first line instead of the path
    // alone, because the proxy has to know where to send it on.
    EXPECT_TRUE(first.target.startsWith(server.checkUrl().toUtf8())) << first.target.constData();
    EXPECT_EQ(first.version, QByteArray("HTTP/1.0"));
    EXPECT_EQ(first.header("proxy-connection"), QByteArray("Keep-Alive"));
    EXPECT_TRUE(QFileInfo::exists(test::homeDir() + QStringLiteral("BoklaV71/BoklaV7.1.6.cab")));
    EXPECT_TRUE(rows().endsWith(QStringLiteral(",802,806")));
    // Leaves no network row behind: the fake servers it names end with this test.
    test::exec(QStringLiteral("delete from m_network"));
}

// Without a database the check has neither settings nor a log, so it stops before the first
// request, and blnResult is false. The start-up program differs here: it still applies a cabinet
// that is already waiting.
TEST_F(UpdateTest, TheVersionCheckAsksNothingWithoutADatabase) {
    fakes::UpdateServerFake server;
    server.checkAnswer = "Ver=7.1.6<br>1<br>";
    test::writeIni(QStringLiteral("[Login]\ndbServer=nohost.invalid\n"));
    TRefreshRun run;
    run.run({QString(), server.checkUrl(), server.downloadUrl()});
    test::writeIni(QString());
    EXPECT_FALSE(run.blnResult);
    EXPECT_EQ(rows(), QString());
    EXPECT_EQ(server.requests().size(), 0u);
}

// The entry file does not exist, so both conditions fail for an ordinary account. That such an
// account gets the message about its rights, and not the one about the missing installation, shows
// the order of the checks. The superuser passes the first and gets the second.
TEST_F(UpdateTest, TheUpdateToolChecksTheAccountBeforeItLooksForTheInstallation) {
    QTemporaryDir medium;
    qputenv("BOKLA_INSTALL_ENTRY", medium.filePath(QStringLiteral("none")).toUtf8());
    // A cabinet lies ready so that a missing one cannot be the reason for the refusal.
    writeCab(medium.filePath(QStringLiteral("BoklaV7.1.6.cab")), {{"BoklaDesk.ex_", "new"}});
    test::MsgRecorder msgs;
    TfMain form(medium.path());
    form.processRuns = [](const QString&) { return false; };
    form.timFormStartTimer();
    qunsetenv("BOKLA_INSTALL_ENTRY");
    EXPECT_EQ(form.outcome, TfMain::Refused);
    EXPECT_FALSE(form.lblInfo[0]->isHidden()) << "the environment check had begun";
    ASSERT_EQ(msgs.calls.size(), 1u);
    EXPECT_EQ(
        msgs.calls.front().text,
        ::geteuid() == 0
            ? QStringLiteral("Boklaがインストールされていません。\r\nアップデートを中止します。")
            : QStringLiteral(
                  "現在のユーザーは管理者ではありません。\r\n管理者権限のあるユーザーでログインし直して、再度実行してください。"));
}

TEST_F(UpdateTest, TheUpdateToolStopsWhenTheWaitIsCancelled) {
    QTemporaryDir root, medium;
    const QString prog = root.filePath(QStringLiteral("Bokla7"));
    test::writeFile(root.filePath(QStringLiteral("install-root")), (prog + QLatin1Char('\n')).toUtf8());
    test::writeFile(prog + QStringLiteral("/BoklaDesk"), program("7.1.5.0"));
    qputenv("BOKLA_INSTALL_ENTRY", root.filePath(QStringLiteral("install-root")).toUtf8());
    writeCab(medium.filePath(QStringLiteral("BoklaV7.1.6.cab")), {{"BoklaDesk.ex_", "new"}});
    const auto before = snapshot(prog);
    TfWaitMes wait;
    // The tool reaches the wait window through this global. It points at a local object here and
    // has to be reset before the test returns, or later tests would use a window that no longer
    // exists.
    fWaitMes = &wait;
    test::MsgRecorder msgs;
    TfMain form(medium.path());
    form.programWaitMs = 1;
    int looks = 0;
    // The backup never ends; the operator presses the cancel button on the third look.
    form.processRuns = [&](const QString& n) {
        // Looks at other programs are not counted. On the third look at BoklaVault the flag is
        // cleared as the cancel button does, yet the program still counts as running, so the
        // cancel alone can end the wait.
        if (n == QLatin1String("BoklaVault") && ++looks == 3) wait.LoopFlg = false;
        return n == QLatin1String("BoklaVault");
    };
    // Another account would be turned away before the wait begins. For it the test is left with
    // the check that the installation did not change.
    if (::geteuid() == 0) {
        form.timFormStartTimer();
        EXPECT_EQ(form.outcome, TfMain::Refused);
        ASSERT_FALSE(msgs.calls.empty());
        EXPECT_EQ(msgs.calls.back().text, QStringLiteral("再度、アップデートを実行してください。"));
        EXPECT_FALSE(wait.isVisible());
    }
    fWaitMes = nullptr;
    qunsetenv("BOKLA_INSTALL_ENTRY");
    EXPECT_EQ(snapshot(prog), before);
}

// Runs the install step as a member of the sudo group without superuser rights. It has to end in
// exactly one message that the rights could not be had, instead of failing silently.
TEST_F(UpdateTest, TheInstallerStartSaysWhenItCannotGetTheAdministratorsRights) {
    const group* sudo = ::getgrnam("sudo");
    if (::geteuid() != 0 || !sudo) GTEST_SKIP() << "needs the superuser to act as an administrator who is not";
    // Copied at once, because getgrnam returns a pointer to static storage that a later call may
    // overwrite.
    const gid_t admins = sudo->gr_gid;
    QTemporaryDir root;
    const QString prog = root.filePath(QStringLiteral("Bokla7"));
    test::writeFile(prog + QStringLiteral("/BoklaDesk"), program("7.1.5.0"));
    test::writeFile(prog + QStringLiteral("/BoklaPatcher"), "#!/bin/sh\nexit 0\n");
    // The child works under another account, so the read and execute bits for others are what lets
    // it start this program.
    QFile::setPermissions(prog + QStringLiteral("/BoklaPatcher"),
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    test::writeFile(root.filePath(QStringLiteral("install-root")), (prog + QLatin1Char('\n')).toUtf8());
    // QTemporaryDir creates its folder for the owner alone. Without these bits the child could not
    // reach the installation and would report a different problem.
    for (const QString& d : {root.path(), prog}) ::chmod(QFile::encodeName(d).constData(), 0755);
    ::chmod(QFile::encodeName(root.filePath(QStringLiteral("install-root"))).constData(), 0644);
    qputenv("BOKLA_INSTALL_ENTRY", root.filePath(QStringLiteral("install-root")).toUtf8());
    // What the child asserts would be lost with its process, so it sends the message text through
    // this pipe and the parent does the checking.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // An administrator's account, not the superuser; the database stays the parent's.
        pconMain = nullptr;
        // The order is forced: after setuid the process no longer has the right to change its
        // groups. Exit code 3 tells the parent that the change of account failed, so the message
        // is not judged in that case.
        if (::setgroups(1, &admins) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        test::MsgRecorder msgs;
        TfWakeup wake;
        wake.ExecInstall();
        // No message, or more than one, is replaced by a fixed text that matches neither expected
        // message, so the parent fails and prints it.
        const QByteArray said =
            msgs.calls.size() == 1 ? msgs.calls.front().text.toUtf8() : QByteArray("no single message");
        (void)!::write(out[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray said;
    char buf[4096];
    // Reads until every write end is closed, which is why the parent has just closed its own; with
    // it open the loop would never end. The pipe is emptied before waitpid, so the child cannot
    // block on a full one.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    qunsetenv("BOKLA_INSTALL_ENTRY");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Without pkexec, or with pkexec and no one to grant the rights: either is said in Japanese.
    const QString text = QString::fromUtf8(said);
    EXPECT_TRUE(text == cfUpdateMessage(QStringLiteral("91103")) || text == cfUpdateMessage(QStringLiteral("91104")))
        << said.constData();
}
