/*
 * Runs the BoklaUnpack program as a child process on archives built in a temporary folder, and
 * compares its exit code and standard output with the expected ones. An archive is packed with a
 * plain password, while the child gets its key through BOKLA_ARCHIVE_PASSWORD in encoded form, or
 * finds the installation's own key when that variable is unset.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "foundation/Scramble.h"
#include "platform/archive/Zip.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
struct UnpackRun {
    // Stays apart from 0 and 1, the two exit codes the tests expect; a crash is reported as -1 as
    // well.
    int code = -1;
    QByteArray out;
};

QString unpacker() { return QCoreApplication::applicationDirPath() + QStringLiteral("/BoklaUnpack"); }

UnpackRun unpack(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(unpacker(), args);
    // QProcess goes on buffering the child's output during this wait, so a full pipe cannot stall
    // the child before the output is read below.
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

// The environment of a restore's unpacker: the archive key only, no database password.
QProcessEnvironment envWith(const QString& archivePassword = QString()) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Variables inherited from the shell that runs the tests would otherwise decide which key the
    // child uses.
    e.remove(QStringLiteral("PGPASSWORD"));
    e.remove(QStringLiteral("BOKLA_ARCHIVE_PASSWORD"));
    if (!archivePassword.isEmpty()) e.insert(QStringLiteral("BOKLA_ARCHIVE_PASSWORD"), archivePassword);
    return e;
}

// The default name holds a space, a quote and a dollar sign, so a path that passed through a shell
// unquoted would not arrive intact.
QString archiveOf(QTemporaryDir& dir, const QByteArray& dump, const QString& password,
                  const QString& name = QStringLiteral("b a'ck $up.kzp7"),
                  archive::ZipCrypt crypt = archive::ZipCrypt::Aes256) {
    const QString f = test::writeFile(dir.filePath(QStringLiteral("dump")), dump);
    const QString arc = dir.filePath(name);
    archive::zipFiles(arc, {{QStringLiteral("dump"), f}}, password, crypt);
    QFile::remove(f);
    return arc;
}
}  // namespace

TEST(BoklaUnpack, WritesTheDumpOnlyForTheRightArchiveKey) {
    const QString backupPassword = cfDecodeLocal(archive::backupPasswordStored());
    QTemporaryDir dir;
    const QString arc = archiveOf(dir,
                                  "\xEF\xBB\xBF"
                                  "a\r\nb\rc\n図書",
                                  backupPassword);
    const QString other = archiveOf(dir, "x\n", QStringLiteral("own pw"), QStringLiteral("other.bzp7"));
    const QString plain = archiveOf(dir, "x\n", backupPassword, QStringLiteral("plain.kzp7"), archive::ZipCrypt::None);
    // The input has a byte order mark, CR LF, a lone CR and no final newline; the output has no
    // mark, LF throughout and a closed last line.
    const QByteArray dump = "a\nb\nc\n図書\n";
    struct Case {
        const char* what;
        QStringList args;
        QProcessEnvironment env;
        int code;
        QByteArray out;
    } cases[] = {
        {"the installation's key", {arc}, envWith(), 0, dump},
        {"no database password needed", {arc}, envWith(archive::backupPasswordStored()), 0, dump},
        {"no arguments", {}, envWith(), 1, {}},
        {"empty path", {QString()}, envWith(), 1, {}},
        {"not an archive", {dir.filePath(QStringLiteral("nothing"))}, envWith(), 1, {}},
        {"wrong archive key", {arc}, envWith(cfEncodeLocal(QStringLiteral("nope"))), 1, {}},
        {"given archive key", {other}, envWith(cfEncodeLocal(QStringLiteral("own pw"))), 0, "x\n"},
        {"unencrypted entry", {plain}, envWith(), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UnpackRun r = unpack(c.args, c.env);
        EXPECT_EQ(r.code, c.code);
        // Failing cases expect empty output, so nothing may be written before the key or the entry
        // is refused.
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(BoklaUnpack, OidClausesOfOlderDumpsAreDropped) {
    QTemporaryDir dir;
    // The clause stands here twice: ending a CREATE TABLE, where it goes and its semicolon stays,
    // and as a COPY data row, which must survive unchanged.
    const QString arc =
        archiveOf(dir, "CREATE TABLE t (a int)\nWITH (OIDS=TRUE);\nCOPY t (a) FROM stdin;\nWITH (OIDS=TRUE);\n\\.\n",
                  cfDecodeLocal(archive::backupPasswordStored()));
    const UnpackRun r = unpack({arc}, envWith());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QByteArray("CREATE TABLE t (a int)\n;\nCOPY t (a) FROM stdin;\nWITH (OIDS=TRUE);\n\\.\n"));
}

// A dump larger than the memory the unpacker may use still streams out whole.
TEST(BoklaUnpack, StreamsADumpLargerThanItsMemoryLimit) {
    QTemporaryDir dir;
    QByteArray dump;
    const QByteArray row = "12345\tthe same row of a large table, again and again\n";
    // 200 << 20 is 209715200 bytes, more than the 180 << 20 of address space that prlimit grants
    // the child below.
    dump.reserve(200 << 20);
    while (dump.size() < (200 << 20)) dump += row;
    const QString arc = archiveOf(dir, dump, cfDecodeLocal(archive::backupPasswordStored()));
    const qsizetype size = dump.size();
    dump = QByteArray();
    QProcess p;
    p.setProcessEnvironment(envWith());
    // The libraries alone take about 100 MB of address space.
    p.start(QStringLiteral("prlimit"),
            {QStringLiteral("--as=") + QString::number(180 << 20), QStringLiteral("--"), unpacker(), arc});
    // Adds up chunk sizes without keeping the chunks; bytesAvailable catches data already buffered
    // when the wait returns false.
    qint64 total = 0;
    while (p.waitForReadyRead(60000) || p.bytesAvailable() > 0) total += p.readAllStandardOutput().size();
    p.waitForFinished(60000);
    total += p.readAllStandardOutput().size();
    EXPECT_EQ(p.exitCode(), 0);
    // The rows are ASCII and end in LF, so normalising line ends leaves the length unchanged.
    EXPECT_EQ(total, size);
}
