/*
 * Exercises the system layer against the real system: mutexes kept as lock files, processes, and
 * network names. Ownership of a mutex only shows between processes, so the mutex tests use the
 * flock program as the second and third party. BOKLA_HOME and XDG_RUNTIME_DIR decide where the
 * locks live; tests that change them put them back for those that follow.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/winsys/WinSys.h"

using namespace bokla;

namespace {
// Another process holding a mutex, as a second program of the installation would.
struct OtherHolder {
    QProcess p;
    QString mName;
    explicit OtherHolder(const QString& name) : mName(name) {
        // With -o the sleep command does not inherit the lock, so killing flock alone frees it
        // even if sleep lives on.
        p.start(QStringLiteral("flock"), {QStringLiteral("-x"), QStringLiteral("-o"), winsys::mutexLockPath(name),
                                          QStringLiteral("sleep"), QStringLiteral("30")});
        p.waitForStarted();
        // A started process need not hold the lock yet, so this polls for up to 100 times 20 ms,
        // or two seconds.
        for (int i = 0; i < 100 && winsys::mutexFree(name); ++i) QThread::msleep(20);
    }
    ~OtherHolder() { stop(); }
    // May run twice, from the test and from the destructor; the state check makes the second call
    // do nothing.
    void stop() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
            // Under load the kernel may drop the dead owner's lock a moment after its end is seen.
            for (int i = 0; i < 250 && !winsys::mutexFree(mName); ++i) QThread::msleep(20);
        }
    }
};

// Whether a third process could take the lock now.
bool freeForOthers(const QString& name) {
    // With -n flock fails at once instead of waiting. On success it runs true, exits with 0 and
    // gives the lock up again.
    return QProcess::execute(QStringLiteral("flock"),
                             {QStringLiteral("-n"), winsys::mutexLockPath(name), QStringLiteral("true")}) == 0;
}
}  // namespace

TEST(WinSysMutex, ProbeSeesAnotherOwnerAndAnAbandonedMutexIsFree) {
    const QString name = QStringLiteral("BoklaTestA");
    EXPECT_TRUE(winsys::mutexFree(name));
    OtherHolder other(name);
    EXPECT_FALSE(winsys::mutexFree(name));
    EXPECT_FALSE(winsys::mutexTake(name));
    other.stop();  // the owner ends without releasing
    EXPECT_TRUE(winsys::mutexFree(name));
}

TEST(WinSysMutex, TakenMutexStaysOwnedAndTheProbeDoesNotKeepIt) {
    const QString name = QStringLiteral("BoklaTestB");
    ASSERT_TRUE(winsys::mutexFree(name));
    EXPECT_TRUE(freeForOthers(name));  // the probe released it again
    ASSERT_TRUE(winsys::mutexTake(name));
    EXPECT_FALSE(freeForOthers(name));
    EXPECT_TRUE(winsys::mutexTake(name));  // the owner may enter again
    // Free here means not held by another process: the owner still gets true, while freeForOthers
    // gives false.
    EXPECT_TRUE(winsys::mutexFree(name));
}

TEST(WinSysMutex, OneFolderPerInstallation) {
    const QString a = winsys::mutexFolder();
    const QByteArray home = qgetenv("BOKLA_HOME");
    QTemporaryDir other;
    qputenv("BOKLA_HOME", other.path().toUtf8());
    const QString b = winsys::mutexFolder();
    qputenv("BOKLA_HOME", home);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, winsys::mutexFolder());
}

TEST(WinSysProcess, ListHoldsThisProgram) {
    QStringList names;
    ASSERT_TRUE(winsys::processList(names));
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(names.contains(self));
    // The lookup ignores case and a Windows ".exe" ending.
    EXPECT_TRUE(winsys::processExists(self.toUpper() + QStringLiteral(".exe")));
    EXPECT_FALSE(winsys::processExists(QStringLiteral("NoSuchProgram_4711")));
}

TEST(WinSysProcess, ExecAndWaitGivesTheExitCodeAndRunsInTheFolder) {
    QTemporaryDir dir;
    // The argument after the -c script becomes $0, here the folder. Both sides use pwd -P, so a
    // temporary folder reached through a link still matches. A program that cannot start and one
    // killed by a signal both give -1.
    struct Case {
        QStringList argv;
        int code;
    } cases[] = {
        {{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 7")}, 7},
        {{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
          QStringLiteral("test \"$(pwd -P)\" = \"$(cd \"$0\" && pwd -P)\""), dir.path()},
         0},
        {{QStringLiteral("/no/such/program")}, -1},
        {{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("kill -9 $$")}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(winsys::execAndWait(c.argv, dir.path(), {}, false), c.code) << c.argv.join(' ').toStdString();
}

TEST(WinSysNet, AddressesAndNames) {
    // Four parts from 0 to 255 are required; "1..2.3" has four, but one is empty.
    struct Case {
        const char* text;
        bool dotted;
    } cases[] = {{"192.168.0.1", true}, {"255.255.255.255", true}, {"256.1.1.1", false}, {"1.2.3", false},
                 {"1.2.3.4.5", false},  {"a.b.c.d", false},        {"1..2.3", false},    {"", false}};
    for (const Case& c : cases) EXPECT_EQ(winsys::isDottedIPv4(QString::fromLatin1(c.text)), c.dotted) << c.text;
    EXPECT_EQ(winsys::resolveIPv4(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(winsys::resolveIPv4(QStringLiteral("no-such-host.invalid")).isEmpty());
    EXPECT_FALSE(winsys::hostName().isEmpty());
}

TEST(WinSysMutex, LocksLiveInAFolderOnlyTheUserCanWrite) {
    const QString name = QStringLiteral("BoklaTestC");
    const QByteArray dir = QFile::encodeName(winsys::mutexFolder());
    const QByteArray base = QFile::encodeName(QFileInfo(winsys::mutexFolder()).path());
    // Opened up by someone: closed again before a lock is made in it.
    ::chmod(dir.constData(), 0777);
    ASSERT_TRUE(winsys::mutexTake(name));
    // lstat does not follow links, so a link in place of a folder fails S_ISDIR. Mask 022 covers
    // writing by group and others: 0755 passes, 0777 does not.
    for (const QByteArray& d : {base, dir}) {
        struct stat st {};
        ASSERT_EQ(::lstat(d.constData(), &st), 0) << d.constData();
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 022, 0u) << d.constData();
    }
    struct stat lock {};
    ASSERT_EQ(::stat(QFile::encodeName(winsys::mutexLockPath(name)).constData(), &lock), 0);
    // The lock file is stricter, with no access for others at all: 0600 passes, 0644 leaves 044.
    EXPECT_EQ(lock.st_mode & 077, 0u);
    EXPECT_FALSE(dir.startsWith("/tmp/bokla-mutex-"));  // not a shared name in /tmp
}

TEST(WinSysMutex, FolderOfAnotherOwnerOrALinkIsNotUsed) {
    // XDG_RUNTIME_DIR pointing at a link: the private folder under the temporary folder serves.
    QTemporaryDir tmp;
    const QString link = tmp.filePath(QStringLiteral("runtime"));
    // The link leads to a folder this user owns, so being a link is the only reason to refuse it.
    QFile::link(tmp.path(), link);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(link));
    const QString folder = winsys::mutexFolder();
    // An unset variable reads as null and must be unset again, since an empty value is not the
    // same.
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_FALSE(folder.startsWith(link));
}
