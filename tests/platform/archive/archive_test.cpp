#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/archive/DumpFilter.h"
#include "platform/archive/SevenZip.h"
#include "platform/archive/Zip.h"
#include "tests/support/TestDb.h"

using namespace bokla::archive;

namespace {
using bokla::test::writeFile;

// An archive with an entry name of our choosing, as an outside tool could make it.
QString rawZip(const QString& path, const char* entryName) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    zip_source_t* s = zip_source_buffer(z, "evil\n", 5, 0);
    zip_file_add(z, entryName, s, 0);
    zip_close(z);
    return path;
}
}  // namespace

TEST(Zip, RoundTripAndWrongPasswordPerEncryption) {
    QTemporaryDir dir;
    const QString file = writeFile(dir.filePath(QStringLiteral("in/dump")), QByteArray("select 1;\n").repeated(100));
    for (ZipCrypt crypt : {ZipCrypt::Traditional, ZipCrypt::Aes256}) {
        const QString arc = dir.filePath(QStringLiteral("a.zip"));
        ASSERT_EQ(zipFiles(arc, {{QStringLiteral("dump"), file}}, QStringLiteral("pässword"), crypt), ZipStatus::Ok);
        QByteArray data;
        QString name;
        EXPECT_EQ(zipReadFirstEntry(arc, QStringLiteral("pässword"), data, &name), ZipStatus::Ok);
        EXPECT_EQ(name, QStringLiteral("dump"));
        EXPECT_EQ(data, QByteArray("select 1;\n").repeated(100));
        EXPECT_EQ(zipReadFirstEntry(arc, QStringLiteral("other"), data), ZipStatus::WrongPassword);
        EXPECT_EQ(zipStatusText(ZipStatus::WrongPassword), QStringLiteral("Password Error"));
    }
}

TEST(Zip, MissingEmptyAndDamagedArchives) {
    QTemporaryDir dir;
    QByteArray data;
    EXPECT_EQ(zipReadFirstEntry(dir.filePath(QStringLiteral("none.zip")), QString(), data), ZipStatus::NotFound);
    const QString junk = writeFile(dir.filePath(QStringLiteral("junk.zip")), "not a zip at all");
    EXPECT_EQ(zipReadFirstEntry(junk, QString(), data), ZipStatus::Damaged);
    const QString empty = dir.filePath(QStringLiteral("empty.zip"));
    // libzip writes no file for an archive without entries; an empty central directory is one.
    writeFile(empty, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    EXPECT_EQ(zipReadFirstEntry(empty, QString(), data), ZipStatus::NoEntry);
}

TEST(Zip, EntryNamesThatLeaveTheFolderAreRefused) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {{"dump", true},       {"a/b/c.txt", true}, {"a/../b", false}, {"../x", false},
                 {"/etc/passwd", false}, {"..\\x", false},   {"C:/x", false},   {"", false}};
    for (const Case& c : cases) EXPECT_EQ(isSafeEntryName(QString::fromLatin1(c.name)), c.safe) << c.name;

    QTemporaryDir dir;
    for (const char* bad : {"../escaped.txt", "/tmp/escaped_bokla.txt"}) {
        const QString arc = rawZip(dir.filePath(QStringLiteral("bad.zip")), bad);
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        EXPECT_EQ(zipExtractAll(arc, out, QString()), ZipStatus::UnsafePath) << bad;
        const SevenZipResult r = runSevenZip({QStringLiteral("x"), QStringLiteral("-y"), arc, QStringLiteral("-o") + out}, QString());
        EXPECT_NE(r.exitCode, 0) << bad;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escaped.txt"))));
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/escaped_bokla.txt")));
}

TEST(SevenZip, WrongPasswordSaysPasswordErrorAndTheRightOneUnpacks) {
    QTemporaryDir dir;
    const QString file = writeFile(dir.filePath(QStringLiteral("BOKLADB.ini")), "[DataBase]\nschool_id=7\n");
    const QString arc = dir.filePath(QStringLiteral("dbname.zip"));
    ASSERT_EQ(zipFiles(arc, {{QStringLiteral("BOKLADB.ini"), file}}, QStringLiteral("pw \"q\" $x"), ZipCrypt::Traditional),
              ZipStatus::Ok);
    const QString out = dir.filePath(QStringLiteral("out"));
    SevenZipResult r = runSevenZip({QStringLiteral("x"), QStringLiteral("-y"), arc, QStringLiteral("-o") + out},
                                   QStringLiteral("wrong"));
    EXPECT_TRUE(r.message.contains(QStringLiteral("Password Error"))) << r.message.toStdString();
    r = runSevenZip({QStringLiteral("x"), QStringLiteral("-aoa"), QStringLiteral("-y"), arc, QStringLiteral("-o") + out},
                    QStringLiteral("pw \"q\" $x"));
    EXPECT_EQ(r.exitCode, 0) << r.message.toStdString();
    EXPECT_FALSE(r.message.contains(QStringLiteral("Password Error")));
    QFile f(out + QStringLiteral("/BOKLADB.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[DataBase]\nschool_id=7\n"));
}

TEST(SevenZip, CommandLinesSplitLikeTheConsoleArchiver) {
    struct Case {
        const char* line;
        QStringList args;
    } cases[] = {
        {"x -r \"a b.zip\" -o\"c d\"", {"x", "-r", "a b.zip", "-oc d"}},
        {"-p\"say \"\"hi\"\"\"", {"-psay \"hi\""}},
        {"a  \"\"  b", {"a", "", "b"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitCommandLine(QString::fromUtf8(c.line)), c.args) << c.line;
}

TEST(DumpFilter, OidClausesGoOutsideCopyData) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {") WITH (OIDS=TRUE);", ");"},
        {")\tWITH (oids=true);", ");"},
        {"WITH (OIDS=TRUE);", ";"},
        {") WITH OIDS;", ");"},
        {") WITHOUT OIDS;", ") WITHOUT OIDS;"},
        {") WITH (OIDS=FALSE);", ") WITH (OIDS=FALSE);"},
        {"SET default_with_oids = true;", "SET default_with_oids = false;"},
        {"CREATE TABLE t (a int);", "CREATE TABLE t (a int);"},
    };
    for (const Case& c : cases) {
        DumpFilter f;
        EXPECT_EQ(f.line(c.in), QByteArray(c.out)) << c.in;
    }
    DumpFilter f;
    EXPECT_EQ(f.line("COPY public.t (a) FROM stdin;"), "COPY public.t (a) FROM stdin;");
    EXPECT_EQ(f.line("x WITH (OIDS=TRUE);"), "x WITH (OIDS=TRUE);");  // data stays as it is
    EXPECT_EQ(f.line("\\."), "\\.");
    EXPECT_EQ(f.line(") WITH (OIDS=TRUE);"), ");");
    EXPECT_TRUE(dumpIsComplete("...\n--\n-- PostgreSQL database dump complete\n--\n\n"));
    EXPECT_FALSE(dumpIsComplete("--\n-- PostgreSQL database dump\n--\nCREATE TABLE"));
}
