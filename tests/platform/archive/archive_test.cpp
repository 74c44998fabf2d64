/*
 * Checks archives and database dumps from outside, at the places where they are read, unpacked or
 * refused. Archives are made with the program's own writer, with libzip directly or as bombs, then
 * read back through the zip functions, the console archiver or libzip, and both the status and
 * what is left on disk are compared. Dumps go as bytes into a LineSplitter, which hands complete
 * lines to a DumpGuard; the verdict counts only after the last piece was fed and finish() gave out
 * an unended line. Two things outlast a single test and are put back by scope objects: the
 * settings file, from which the caps are read, and the global dump size limit.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "platform/archive/DumpFilter.h"
#include "platform/archive/DumpGuard.h"
#include "platform/archive/Limits.h"
#include "platform/archive/SevenZip.h"
#include "platform/archive/Zip.h"
#include "tests/fakes/ZipBomb.h"
#include "tests/support/TestDb.h"

using namespace bokla::archive;

namespace {
using bokla::test::writeFile;

// An archive with an entry name of our choosing, as an outside tool could make it.
QString rawZip(const QString& path, const char* entryName) {
    int err = 0;
    // ZIP_TRUNCATE drops an archive already at this path. The caller writes bad.zip once for each
    // bad name, and without the flag the entries of earlier rounds would still be in it.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // The last argument 0 leaves the buffer with the caller. A literal exists as long as the
    // program, so it is still there when zip_close reads it.
    zip_source_t* s = zip_source_buffer(z, "evil\n", 5, 0);
    zip_file_add(z, entryName, s, 0);
    zip_close(z);
    return path;
}
}  // namespace

TEST(Zip, RoundTripAndWrongPasswordPerEncryption) {
    QTemporaryDir dir;
    // The same archive path serves both encryptions, so zipFiles also has to replace an archive
    // that is already there. The password holds a letter outside ASCII, which writer and reader
    // must turn into the same bytes.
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
    // The end record of a zip is 22 bytes: the four of its signature and 18 more. With all 18
    // zero, its entry counts, directory size, directory offset and comment length are zero too, so
    // the archive is valid and has nothing in it.
    const QString empty = dir.filePath(QStringLiteral("empty.zip"));
    // libzip writes no file for an archive without entries; an empty central directory is one.
    writeFile(empty, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    EXPECT_EQ(zipReadFirstEntry(empty, QString(), data), ZipStatus::NoEntry);
}

TEST(Zip, EntryNamesThatLeaveTheFolderAreRefused) {
    // Names are judged with both kinds of slash and with drive letters, whatever the platform. A
    // colon counts at the start of the whole name, so ":x" is refused while "a/:x" passes. ".." is
    // refused even where the path would stay inside, as in "a/../b".
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {{"dump", true},         {"a/b/c.txt", true}, {"a/../b", false}, {"../x", false},
                 {"/etc/passwd", false}, {"..\\x", false},    {"C:/x", false},   {"", false},
                 {":x", false},          {":/x", false},      {"a/:x", true}};
    for (const Case& c : cases) EXPECT_EQ(isSafeEntryName(QString::fromLatin1(c.name)), c.safe) << c.name;
    // A zero character would end the name early for a function that takes C strings, so the name
    // checked and the name written could differ.
    EXPECT_FALSE(isSafeEntryName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));

    QTemporaryDir dir;
    // A name that starts with ":" would be unpacked inside the folder by the archiver, but Qt
    // takes it for a resource path: the caps' watch and the clean-up would never see it.
    for (const char* bad : {"../escaped.txt", "/tmp/escaped_bokla.txt", ":unwatched.txt"}) {
        const QString arc = rawZip(dir.filePath(QStringLiteral("bad.zip")), bad);
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        EXPECT_EQ(zipExtractAll(arc, out, QString()), ZipStatus::UnsafePath) << bad;
        // "x" unpacks with the stored folders and "e" drops them. The refusal must not depend on
        // the command, so both have to fail for each name.
        for (const char* cmd : {"x", "e"}) {
            const SevenZipResult r = runSevenZip(
                {QString::fromLatin1(cmd), QStringLiteral("-y"), arc, QStringLiteral("-o") + out}, QString());
            EXPECT_NE(r.exitCode, 0) << bad << " " << cmd;
        }
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escaped.txt"))));
        // Hidden and system entries are counted as well, otherwise a leftover whose name starts
        // with a dot would pass for an empty folder.
        EXPECT_TRUE(QDir(out).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) << bad;
    }
    // The absolute name points out of the temporary folder, so it is looked up on its own. A file
    // of that name left from elsewhere would fail the test too.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/escaped_bokla.txt")));
}

TEST(SevenZip, WrongPasswordSaysPasswordErrorAndTheRightOneUnpacks) {
    QTemporaryDir dir;
    const QString file = writeFile(dir.filePath(QStringLiteral("BOKLADB.ini")), "[DataBase]\nschool_id=7\n");
    const QString arc = dir.filePath(QStringLiteral("dbname.zip"));
    // Spaces, quotes and a dollar sign in the password show that it reaches the archiver
    // unchanged: a shell or a second splitting of the command line would alter it.
    ASSERT_EQ(
        zipFiles(arc, {{QStringLiteral("BOKLADB.ini"), file}}, QStringLiteral("pw \"q\" $x"), ZipCrypt::Traditional),
        ZipStatus::Ok);
    const QString out = dir.filePath(QStringLiteral("out"));
    SevenZipResult r = runSevenZip({QStringLiteral("x"), QStringLiteral("-y"), arc, QStringLiteral("-o") + out},
                                   QStringLiteral("wrong"));
    EXPECT_TRUE(r.message.contains(QStringLiteral("Password Error"))) << r.message.toStdString();
    // -aoa overwrites without asking, so whatever the first attempt left in the folder cannot stop
    // this one or stand in for its result.
    r = runSevenZip(
        {QStringLiteral("x"), QStringLiteral("-aoa"), QStringLiteral("-y"), arc, QStringLiteral("-o") + out},
        QStringLiteral("pw \"q\" $x"));
    EXPECT_EQ(r.exitCode, 0) << r.message.toStdString();
    EXPECT_FALSE(r.message.contains(QStringLiteral("Password Error")));
    QFile f(out + QStringLiteral("/BOKLADB.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[DataBase]\nschool_id=7\n"));
}

TEST(SevenZip, CommandLinesSplitLikeTheConsoleArchiver) {
    // Quotes group without splitting, so -o"c d" becomes the one argument -oc d. A doubled quote
    // inside a quoted part gives one quote character, a lone "" gives an empty argument, and
    // several blanks separate just once.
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
        // The filter remembers whether it is inside COPY data, so each case starts with a new one.
        DumpFilter f;
        EXPECT_EQ(f.line(c.in), QByteArray(c.out)) << c.in;
    }
    // One filter takes the next four lines in order: COPY ... FROM stdin switches the rewriting
    // off, the line \. switches it on again, and the same clause that stayed in the data is then
    // removed.
    DumpFilter f;
    EXPECT_EQ(f.line("COPY public.t (a) FROM stdin;"), "COPY public.t (a) FROM stdin;");
    EXPECT_EQ(f.line("x WITH (OIDS=TRUE);"), "x WITH (OIDS=TRUE);");  // data stays as it is
    EXPECT_EQ(f.line("\\."), "\\.");
    EXPECT_EQ(f.line(") WITH (OIDS=TRUE);"), ");");
    // The title line at the head of a dump is a shorter form of its end line, so a cut-off dump
    // with the title alone must not count as complete.
    EXPECT_TRUE(dumpIsComplete("...\n--\n-- PostgreSQL database dump complete\n--\n\n"));
    EXPECT_FALSE(dumpIsComplete("--\n-- PostgreSQL database dump\n--\nCREATE TABLE"));
}

namespace {
// The head and end of a dump as pg_dump writes it.
const QByteArray kHead = "--\n-- PostgreSQL database dump\n--\n\n\\restrict Ab12\nSET statement_timeout = 0;\n"
                         "SELECT pg_catalog.set_config('search_path', '', false);\n";
// This table has to pass, though it holds what is refused elsewhere: a semicolon inside a string,
// and a COPY row with \! in it, which is data there and no command. The cases add their own lines
// behind it, so a refusal comes from those lines.
const QByteArray kTable = "CREATE TABLE public.t (\n    a integer,\n    b text DEFAULT 'x;y'::text\n);\n"
                          "COPY public.t (a, b) FROM stdin;\n1\t\\N\n2\tback\\\\slash \\! id\n\\.\n";
const QByteArray kEnd = "\n--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict Ab12\n\n";

struct GuardRun {
    bool accepted;  // no line refused
    bool complete;
    QString reason;
};

// Feeds the dump as one piece. The callback both stores and returns the guard's answer, so a
// refused line also tells the splitter to stop. The result asks for the guard's own refusal
// besides the last answer, because finish() is called even after a refusal and may bring one more
// line.
GuardRun guard(const QByteArray& dump) {
    DumpGuard g;
    bool ok = true;
    LineSplitter split([&](const QByteArray& l) { return ok = g.line(l); });
    split.feed(dump.constData(), dump.size());
    split.finish();
    return {ok && !g.refused(), g.complete(), g.reason()};
}
}  // namespace

TEST(DumpGuard, OnlyWhatPgDumpWritesPasses) {
    struct Case {
        const char* name;
        QByteArray body;  // between head and end
        bool accepted;
        // Not the same as accepted: a dump of comments, or of a sequence alone, has no refused
        // line and a proper end line, yet is incomplete because it creates no table.
        bool complete;
    } cases[] = {
        {"a table with COPY data", kTable, true, true},
        {"function body with BEGIN and backslashes",
         kTable + "CREATE FUNCTION public.f() RETURNS void\n"
                  "    LANGUAGE plpgsql AS $_$\nBEGIN\n  PERFORM '\\!';\nEND;\n$_$;\n",
         true, true},
        {"names with quotes, dots and backslashes",
         "CREATE TABLE public.\"Foo\" (a int);\nCREATE TABLE public.\"x.y\\\" (\"a;b\" int);\n"
         "-- Name: x\\y; Type: TABLE\nCOPY public.\"x.y\\\" (\"a;b\") FROM stdin;\n\\.\n",
         true, true},
        {"casts and array slices", kTable + "CREATE VIEW public.v AS\n SELECT ('{1,2}'::int[])[1:2] AS a;\n", true,
         true},
        {"shell escape", kTable + "\\! id\n", false, false},
        {"shell escape after a statement", kTable + "SET client_min_messages = warning; \\! id\n", false, false},
        {"client-side copy", kTable + "\\copy public.t to '/tmp/x'\n", false, false},
        {"backslash in a string literal", kTable + "SELECT 'a\\' \\! id --';\n", false, false},
        {"psql variable", kTable + "SELECT :foo;\n", false, false},
        {"psql quoted variable", kTable + "SELECT :'foo';\n", false, false},
        {"commit in the middle", kTable + "COMMIT;\n", false, false},
        {"commit after a statement", kTable + "set client_min_messages = warning; commit;\n", false, false},
        {"rollback", kTable + "ROLLBACK;\n", false, false},
        {"copy to a program", kTable + "COPY public.t TO PROGRAM 'id';\n", false, false},
        {"copy from a server file", kTable + "COPY public.t FROM '/etc/passwd';\n", false, false},
        {"copy with a comment hiding the source", kTable + "COPY public.t FROM '/etc/passwd' /* FROM stdin */;\n",
         false, false},
        {"copy data after the statement on its line", "CREATE TABLE t (a int);\nCOPY t (a) FROM stdin; 1\n\\.\n", false,
         false},
        {"no table", "CREATE SEQUENCE public.s;\n", true, false},
        {"comments only", "-- nothing\n", true, false},
        {"string left open", kTable + "SELECT 'open\n", false, false},  // the end swallowed, up to a backslash
    };
    // The backslash cases turn on standard SQL strings, in which a backslash escapes nothing: 'a\'
    // is closed by its second quote, so the \! behind it is a live command. For colons, the casts
    // :: and the slice [1:2] pass while :foo and :'foo' are refused as psql variables.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuardRun r = guard(kHead + c.body + kEnd);
        EXPECT_EQ(r.accepted, c.accepted) << r.reason.toStdString();
        EXPECT_EQ(r.complete, c.complete) << r.reason.toStdString();
    }
}

TEST(DumpGuard, TheEndLineMustCloseTheDump) {
    EXPECT_FALSE(guard(kHead + kTable).complete);  // cut off before the end line
    // Nothing but the dump's own closing may follow the end line: a statement after it is refused,
    // not just ignored.
    EXPECT_FALSE(guard(kHead + kTable + kEnd + "DROP TABLE public.t;\n").accepted);
    // The end line inside a string is no end line.
    EXPECT_FALSE(guard(kHead + kTable + "SELECT '\n-- PostgreSQL database dump complete\n").complete);
    // In COPY data it is data.
    EXPECT_FALSE(
        guard(kHead + "CREATE TABLE t (a text);\nCOPY t (a) FROM stdin;\n-- PostgreSQL database dump complete\n")
            .complete);
}

TEST(LineSplitter, LineEndsByteOrderMarkAndLimits) {
    struct Case {
        const char* name;
        // The cut itself is what is tested. In "a\r", "\nb\r", "", "\n" each "\n" belongs to the
        // "\r" of an earlier piece, even across the empty one, so two lines come out and not four.
        // A first byte \xEF may begin a byte-order mark and has to wait, but belongs to the line
        // once "z" follows.
        QList<QByteArray> chunks;
        QList<QByteArray> lines;
    } cases[] = {
        {"unix, windows and old mac line ends", {"a\nb\r\nc\rd"}, {"a", "b", "c", "d"}},
        {"CRLF split over chunks", {"a\r", "\nb\r", "", "\n"}, {"a", "b"}},
        {"byte-order mark split over chunks",
         {"\xEF", "\xBB",
          "\xBF"
          "x\n"},
         {"x"}},
        {"a short start that is no mark",
         {"\xEF", "z\n"},
         {"\xEF"
          "z"}},
        {"empty lines kept", {"\n\n"}, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> got;
        LineSplitter split([&](const QByteArray& l) {
            got << QByteArray(l.constData(), l.size());  // valid during the call only
            return true;
        });
        for (const QByteArray& ch : c.chunks) ASSERT_TRUE(split.feed(ch.constData(), ch.size()));
        // finish() gives out a last line without a line end, such as the "d" of the first case.
        ASSERT_TRUE(split.finish());
        EXPECT_EQ(got, c.lines);
    }
    // Lowers the global dump limit for the rest of the test. The reference is bound and the old
    // value read before the body sets the new one, and the destructor puts the old one back
    // however the test is left, so later tests keep the normal limit.
    struct Limit {
        qint64& value;
        qint64 old;
        explicit Limit(qint64 v) : value(gMaxDumpBytes), old(gMaxDumpBytes) { value = v; }
        ~Limit() { value = old; }
    } limit(10);
    LineSplitter split([](const QByteArray&) { return true; });
    // The limit counts the whole stream and not one piece: 6 bytes stay below 10, the next 6 make
    // 12 and are refused, and overLimit() then tells this stop from one asked for by the callback.
    EXPECT_TRUE(split.feed("12345\n", 6));
    EXPECT_FALSE(split.feed("67890\n", 6));
    EXPECT_TRUE(split.overLimit());
}

TEST(Zip, StreamingReadRefusesAnUnencryptedEntry) {
    QTemporaryDir dir;
    // 3 MiB and a tail of 3 bytes, 3,145,731 in all: too much for one chunk of 1 MiB, and a lost
    // last piece would show in the total.
    const QString file = writeFile(dir.filePath(QStringLiteral("dump")), QByteArray(3 << 20, 'd') + "end");
    struct Case {
        const char* name;
        ZipCrypt crypt;
        QString password;
        ZipStatus status;
    } cases[] = {
        {"AES", ZipCrypt::Aes256, QStringLiteral("pw"), ZipStatus::Ok},
        {"traditional", ZipCrypt::Traditional, QStringLiteral("pw"), ZipStatus::Ok},
        {"wrong password", ZipCrypt::Aes256, QStringLiteral("other"), ZipStatus::WrongPassword},
        {"not encrypted", ZipCrypt::None, QStringLiteral("pw"), ZipStatus::NotEncrypted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString arc = dir.filePath(QStringLiteral("a.zip"));
        ASSERT_EQ(zipFiles(arc, {{QStringLiteral("dump"), file}}, QStringLiteral("pw"), c.crypt), ZipStatus::Ok);
        qint64 total = 0, biggest = 0;
        // The closing true asks for an encrypted entry. Without encryption the password would
        // never be tested, so the read answers NotEncrypted instead of handing out the text.
        const ZipStatus s = zipStreamFirstEntry(
            arc, c.password,
            [&](const char*, qsizetype n) {
                total += n;
                biggest = qMax<qint64>(biggest, n);
                return true;
            },
            true);
        EXPECT_EQ(s, c.status);
        if (c.status == ZipStatus::Ok) {
            EXPECT_EQ(total, (3 << 20) + 3);
            EXPECT_LE(biggest, 1 << 20);  // in chunks, never whole
        }
    }
}

namespace {
using bokla::fakes::TBombEntry;

// Settings of the program folder for one scope; the old file comes back at the end.
struct IniGuard {
    QString path = bokla::test::homeDir() + QStringLiteral("BOKLALogin.ini");
    QByteArray old;
    // Tells a missing settings file from an empty one. Both leave old empty, but the first has to
    // be removed again at the end and the second written back.
    bool had = false;
    explicit IniGuard(const QByteArray& text) {
        QFile f(path);
        had = f.open(QIODevice::ReadOnly);
        if (had) old = f.readAll();
        f.close();
        writeFile(path, text);
    }
    ~IniGuard() {
        if (had)
            writeFile(path, old);
        else
            QFile::remove(path);
    }
};

QByteArray marcLines(qsizetype bytes) {
    const QByteArray line("251A0001 題名の行がいくらでも続くパッケージ\r\n");
    // One line more than the division gives, so there are enough bytes before the cut. The line is
    // 62 bytes in UTF-8: for 1024 bytes, 1024 / 62 = 16, so 17 lines make 1054 and 30 are cut off.
    // The cut may fall inside a character; only the size matters to the callers.
    QByteArray b = line.repeated(bytes / line.size() + 1);
    b.truncate(bytes);
    return b;
}

QStringList filesBelow(const QString& dir) {
    QStringList out;
    // Folders are listed as well as files, so a count taken from this includes each folder that
    // was made. Hidden entries are asked for so that no leftover is missed.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    return out;
}
}  // namespace

// Outside archives that unpack to far more than they weigh: the caps refuse them on the
// bytes written, memory stays bounded and the output folder is left as it was.
TEST(ArchiveLimits, BombsAreRefusedWithBoundedMemoryAndNothingLeft) {
    constexpr qint64 MiB = 1 << 20;
    struct Case {
        const char* name;
        // An entry's bytes are repeated as often as its third value says: 1 MiB times 1024 is 1
        // GiB. A fourth value such as 1000 is the size the archive declares, which lets an entry
        // claim far less than it unpacks to.
        QList<TBombEntry> entries;
        qint64 maxArchiveBytes;
    } cases[] = {
        {"1 GiB of lines in about 2 MB", {{"marc.TXT", marcLines(MiB), 1024}}, 4 * MiB},
        {"1 GiB of lines declared as 1 KB", {{"marc.TXT", marcLines(MiB), 1024, 1000}}, 4 * MiB},
        {"3 GiB of zeros declared as 1 KB", {{"marc.TXT", QByteArray(MiB, '\0'), 3072, 1000}}, 8 * MiB},
        {"small entries adding up past the total",
         {{"a.TXT", marcLines(MiB), 200, 0}, {"b.TXT", marcLines(MiB), 200, 0}, {"c.TXT", marcLines(MiB), 200, 0}},
         4 * MiB},
        {"100,000 tiny entries", {}, 64 * MiB},
    };
    // Filled in here because the list is too long to write out. The index is the place of the
    // "100,000 tiny entries" case, so a case added before it has to move the index too.
    for (int i = 0; i < 100000; ++i)
        cases[4].entries.append({QByteArray("e") + QByteArray::number(i) + ".TXT", QByteArray("x"), 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString bomb = dir.filePath(QStringLiteral("bomb.zip"));
        // The archive's own size is checked first, to show that the case is indeed a small file
        // with a large content.
        EXPECT_LT(bokla::fakes::writeZipBomb(bomb, c.entries), c.maxArchiveBytes);
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        // Reset only after the bomb is written, so that the peak measured is that of the
        // extraction and not of building the archive.
        bokla::fakes::resetPeakRss();
        EXPECT_EQ(zipExtractAll(bomb, out, QString()), ZipStatus::TooLarge);
        // The peak is in KB, so the bound is 256 MiB: a quarter of the smallest of the gigabyte
        // cases, which therefore cannot have been held whole.
        EXPECT_LT(bokla::fakes::peakRssKb(), 256 * 1024);
        EXPECT_EQ(filesBelow(out), QStringList());
    }
}

TEST(ArchiveLimits, TheCapsComeFromTheSettingsAndArchivesWithinThemUnpack) {
    // Has to be in place before archiveLimits() and the calls below, which take their caps from
    // the settings.
    IniGuard ini("[Archive]\nMaxEntryMB=1\nMaxTotalMB=2\nMaxEntries=3\nMaxTextFileMB=1\nMaxWorkbookMB=5\n");
    const TArchiveLimits l = archiveLimits();
    EXPECT_EQ(l.maxWorkbookBytes, 5 << 20);
    EXPECT_EQ(l.maxEntryBytes, 1 << 20);
    EXPECT_EQ(l.maxTotalBytes, 2 << 20);
    EXPECT_EQ(l.maxEntries, 3);
    constexpr qint64 KiB = 1024;
    struct Case {
        const char* name;
        // Against the caps of 1 MiB an entry and 2 MiB in all: 1025 times 1 KiB is 1,049,600
        // bytes, 1024 over the entry cap. Entries of 1000 KiB each fit on their own, two make 2000
        // KiB and still fit within 2048, and the third brings the total to 3000.
        QList<TBombEntry> entries;
        ZipStatus want;
    } cases[] = {
        {"three entries within every cap",
         {{"a/1.TXT", marcLines(900 * KiB), 1}, {"b.TXT", marcLines(KiB), 1}, {"c.TXT", marcLines(KiB), 1}},
         ZipStatus::Ok},
        {"an entry just past the entry cap", {{"a.TXT", marcLines(KiB), 1025}}, ZipStatus::TooLarge},
        {"an entry past the cap that declares less", {{"a.TXT", marcLines(KiB), 1025, 10}}, ZipStatus::TooLarge},
        {"a fourth entry", {{"a", "x"}, {"b", "x"}, {"c", "x"}, {"d", "x"}}, ZipStatus::TooLarge},
        {"the total past its cap in the third entry",
         {{"a/1.TXT", marcLines(KiB), 1000, 0}, {"b.TXT", marcLines(KiB), 1000, 0}, {"c.TXT", marcLines(KiB), 1000, 0}},
         ZipStatus::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString arc = dir.filePath(QStringLiteral("a.zip"));
        bokla::fakes::writeZipBomb(arc, c.entries);
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        // A refused extraction has to take back its own files only; this one was there before and
        // must survive.
        writeFile(out + QStringLiteral("/there-before.txt"), "kept");
        EXPECT_EQ(zipExtractAll(arc, out, QString()), c.want);
        // The list of names keeps to the entry cap too (a restore reads it first).
        QStringList names;
        // Listing names unpacks nothing, so only the number of entries can refuse it: the archives
        // with an oversized entry or total still give their names.
        EXPECT_EQ(zipEntryNames(arc, names), c.entries.size() > 3 ? ZipStatus::TooLarge : ZipStatus::Ok);
        const QStringList files = filesBelow(out);
        if (c.want == ZipStatus::Ok)
            EXPECT_EQ(files.size(), 5);  // three files, the folder "a", the old file
        else
            EXPECT_EQ(files, QStringList{out + QStringLiteral("/there-before.txt")});
    }
    // A file read whole: refused above its cap before anything is read.
    QTemporaryDir dir;
    QByteArray data;
    // The cap itself is still allowed: 1,048,576 bytes are read, and one byte more is refused.
    EXPECT_TRUE(readWholeFile(writeFile(dir.filePath(QStringLiteral("ok")), marcLines(1 << 20)), data));
    EXPECT_EQ(data.size(), 1 << 20);
    EXPECT_FALSE(readWholeFile(writeFile(dir.filePath(QStringLiteral("big")), marcLines((1 << 20) + 1)), data));
    // The buffer still held the 1 MiB of the read before, so a refusal has to empty it; a caller
    // must not find the old text there.
    EXPECT_TRUE(data.isEmpty());
    EXPECT_FALSE(readWholeFile(dir.filePath(QStringLiteral("none")), data));
    const QString arc = dir.filePath(QStringLiteral("one.zip"));
    bokla::fakes::writeZipBomb(arc, {{"marc.TXT", marcLines(KiB), 1025, 10}});
    // Reading an entry into memory keeps to the entry cap as extraction does, and goes by the real
    // 1025 KiB, not by the 10 bytes declared.
    EXPECT_EQ(zipReadFirstEntry(arc, QString(), data), ZipStatus::TooLarge);
}

// The console archiver: entries over the caps by count or declared size are refused before
// it runs; a file growing past the entry cap is stopped by the kernel; nothing is left.
TEST(ArchiveLimits, SevenZipExtractionKeepsToTheCaps) {
    IniGuard ini("[Archive]\nMaxEntryMB=1\nMaxTotalMB=2\nMaxEntries=3\n");
    QTemporaryDir dir;
    auto make7z = [&](const QString& name, const QList<std::pair<QString, qsizetype>>& files) {
        const QString src = dir.filePath(name + QStringLiteral(".src"));
        QStringList args{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-mx1"), dir.filePath(name)};
        for (const auto& [f, size] : files) {
            writeFile(src + QLatin1Char('/') + f, marcLines(size));
            args << f;
        }
        // The archiver runs in the source folder, so the bare names in args are found and are
        // stored without a path.
        const SevenZipResult r = runSevenZip(args, QString(), src);
        EXPECT_EQ(r.exitCode, 0) << r.message.toStdString();
        return dir.filePath(name);
    };
    struct Case {
        const char* name;
        QList<std::pair<QString, qsizetype>> files;
        bool ok;
    } cases[] = {
        {"within the caps", {{QStringLiteral("marc.TXT"), 500000}, {QStringLiteral("mokuji.TXT"), 1000}}, true},
        {"an entry over the entry cap", {{QStringLiteral("marc.TXT"), (1 << 20) + 1}}, false},
        {"four entries",
         {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 1}, {QStringLiteral("c"), 1}, {QStringLiteral("d"), 1}},
         false},
        {"the total over its cap",
         {{QStringLiteral("a"), 900000}, {QStringLiteral("b"), 900000}, {QStringLiteral("c"), 900000}},
         false},
    };
    // Numbers the archives and output folders. The archiver's "a" command adds to an archive that
    // exists, so a name used twice would carry files of one case into the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString arc = make7z(QStringLiteral("p%1.7z").arg(++n), c.files);
        const QString out = dir.filePath(QStringLiteral("out%1").arg(n));
        QDir().mkpath(out);
        const SevenZipResult r = runSevenZip({QStringLiteral("x"), QStringLiteral("-t7z"), QStringLiteral("-y"),
                                              QStringLiteral("-o") + out, QStringLiteral("--"), arc},
                                             QString());
        EXPECT_EQ(r.exitCode == 0, c.ok) << r.message.toStdString();
        // The files lie flat in the archive, so no folder adds to the count.
        EXPECT_EQ(filesBelow(out).size(), c.ok ? c.files.size() : 0);
    }
}

// The restore reads the dump in pieces as the pipe gives them: wherever a piece ends (inside
// a line end "\r\n", a byte-order mark, a dollar quote, a COPY end look-alike or a restrict
// line), the lines and the verdict are those of the whole text.
TEST(LineSplitter, EveryCutOfTheStreamGivesTheWholeTextsVerdict) {
    // Each piece is a trap for a bad cut: a semicolon in a dollar quote, the row value \.x that
    // only begins like the end of COPY data, and the word commit inside a string. It ends in a
    // lone "\r", so the "\n" at the start of kEnd completes one line end, while before "\! id" the
    // "\r" ends the line alone.
    const QByteArray body = "CREATE FUNCTION public.f() RETURNS text LANGUAGE sql AS $fn$SELECT 'a;b'$fn$;\r\n"
                            "COPY public.t (a, b) FROM stdin;\r\n3\t\\.x\n\\.\r\n"
                            "COMMENT ON TABLE public.t IS 'commit';\r";
    struct Case {
        const char* name;
        QByteArray dump;
        bool accepted, complete;
    } cases[] = {
        {"mixed line ends and a byte-order mark", "\xEF\xBB\xBF" + kHead + kTable + body + kEnd, true, true},
        {"a meta-command after CRLF lines", kHead + kTable + body + "\\! id\r\n" + kEnd, false, false},
        {"a COPY end look-alike leaves the data open",
         kHead + "CREATE TABLE t (a text);\r\nCOPY t (a) FROM stdin;\r\n\\. \r\n" + kEnd, true, false},
        {"transaction control", kHead + kTable + "\r\nCOMMIT;\r\n" + kEnd, false, false},
        {"a restrict line without its key", "\\restrict \r\n" + kTable + kEnd, false, false},
    };
    // Feeds the dump in pieces that end at the given offsets, which must ascend; the dump's size
    // is added as the last one, so an empty list means one piece. A refused line ends the feeding,
    // and finish() is then left out so that no further line is recorded.
    auto run = [](const QByteArray& dump, const QList<qsizetype>& cuts, QList<QByteArray>& lines) {
        DumpGuard g;
        bool ok = true;
        LineSplitter split([&](const QByteArray& l) {
            lines << QByteArray(l.constData(), l.size());
            return ok = g.line(l);
        });
        qsizetype from = 0;
        for (const qsizetype at : cuts + QList<qsizetype>{dump.size()}) {
            if (!split.feed(dump.constData() + from, at - from)) break;
            from = at;
        }
        if (ok) split.finish();
        return GuardRun{ok && !g.refused(), g.complete(), g.reason()};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> wholeLines;
        const GuardRun whole = run(c.dump, {}, wholeLines);
        EXPECT_EQ(whole.accepted, c.accepted) << whole.reason.toStdString();
        EXPECT_EQ(whole.complete, c.complete) << whole.reason.toStdString();
        // The cuts at 0 and at the full size each make one empty piece, which must change nothing.
        // Every cut runs the whole dump again, so the texts are kept short, and ASSERT stops at
        // the first cut that differs instead of reporting each one.
        for (qsizetype at = 0; at <= c.dump.size(); ++at) {
            QList<QByteArray> lines;
            const GuardRun cut = run(c.dump, {at}, lines);
            ASSERT_EQ(cut.accepted, whole.accepted) << "cut at " << at;
            ASSERT_EQ(cut.complete, whole.complete) << "cut at " << at;
            ASSERT_EQ(cut.reason, whole.reason) << "cut at " << at;
            ASSERT_EQ(lines, wholeLines) << "cut at " << at;
        }
        QList<qsizetype> everyByte;
        // Cuts at 1 up to size - 1, with the size added by run, give pieces of one byte each, so
        // every state the splitter and the guard keep has to last from one call to the next.
        for (qsizetype at = 1; at < c.dump.size(); ++at) everyByte << at;
        QList<QByteArray> lines;
        const GuardRun bytes = run(c.dump, everyByte, lines);
        EXPECT_EQ(bytes.accepted, whole.accepted);
        EXPECT_EQ(bytes.complete, whole.complete);
        EXPECT_EQ(lines, wholeLines);
    }
}

namespace {
// An archive of two entries made by libzip with the method and strength of the case: the
// first a small one, the second the entry under test.
QString aesZip(const QString& path, const QByteArray& bytes, zip_uint16_t em, zip_int32_t method) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const QByteArray* b : {static_cast<const QByteArray*>(nullptr), &bytes}) {
        const QByteArray data = b ? *b : QByteArray("first\n");
        zip_source_t* s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t i = zip_file_add(z, b ? "second" : "first", s, 0);
        // Compression and encryption are set for each entry by its index, so both entries of the
        // archive are alike in all but their content.
        zip_set_file_compression(z, zip_uint64_t(i), method, 1);
        zip_file_set_encryption(z, zip_uint64_t(i), em, "pw");
        if (b) zip_close(z);  // the buffers are read here
    }
    return path;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

// AES entries are decrypted, inflated and checked past libzip: every strength, stored and
// deflated, sizes around the block and chunk sizes, the second entry of an archive included.
TEST(Zip, AesEntriesReadToTheByte) {
    QTemporaryDir dir;
    QByteArray noise;
    // Digits that hardly compress and are the same on every run, so a failure can be repeated. The
    // product is taken in 64 bits because it soon exceeds an int. The loop goes past 1 MiB + 40
    // bytes, enough for the longest piece cut from it below, 1 MiB + 17.
    for (int i = 0; noise.size() < (1 << 20) + 40; ++i)
        noise += QByteArray::number(qint64(i) * 2654435761 % 1000003, 36);
    struct Case {
        const char* name;
        zip_uint16_t em;
        zip_int32_t method;
        QByteArray bytes;
    } cases[] = {
        {"AES-256 deflated text over chunks", ZIP_EM_AES_256, ZIP_CM_DEFLATE,
         QByteArray("insert 1;\n").repeated(400000)},
        {"AES-256 deflated noise", ZIP_EM_AES_256, ZIP_CM_DEFLATE, noise},
        {"AES-256 stored, not a block multiple", ZIP_EM_AES_256, ZIP_CM_STORE, noise.left((1 << 20) + 17)},
        {"AES-128 one byte", ZIP_EM_AES_128, ZIP_CM_DEFLATE, QByteArray("x")},
        {"AES-192 one block", ZIP_EM_AES_192, ZIP_CM_STORE, noise.left(16)},
        {"AES-256 empty", ZIP_EM_AES_256, ZIP_CM_DEFLATE, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString arc = aesZip(dir.filePath(QStringLiteral("a.zip")), c.bytes, c.em, c.method);
        const QString out = dir.filePath(QStringLiteral("out"));
        // Cleared for each case, otherwise files unpacked by the case before could pass for this
        // one's.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        ASSERT_EQ(zipExtractAll(arc, out, QStringLiteral("pw")), ZipStatus::Ok);
        EXPECT_EQ(readAll(out + QStringLiteral("/first")), QByteArray("first\n"));
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, up to 4,000,000
        // bytes, on a failure.
        EXPECT_TRUE(readAll(out + QStringLiteral("/second")) == c.bytes);
        QDir().mkpath(dir.filePath(QStringLiteral("out2")));
        EXPECT_EQ(zipExtractAll(arc, dir.filePath(QStringLiteral("out2")), QStringLiteral("pv")),
                  ZipStatus::WrongPassword);
    }
}

// A changed byte anywhere in the stored bytes of an AES entry fails the read, however far
// the text had come.
TEST(Zip, AesEntriesWithAChangedByteFail) {
    QTemporaryDir dir;
    // 13 bytes times 200,000 are 2,600,000, so the entry is longer than one chunk of 1 MiB.
    const QByteArray text = QByteArray("copy row\t1\t2\n").repeated(200000);
    const QString clean = dir.filePath(QStringLiteral("clean.zip"));
    ASSERT_EQ(zipFiles(clean, {{QStringLiteral("dump"), writeFile(dir.filePath(QStringLiteral("dump")), text)}},
                       QStringLiteral("pw"), ZipCrypt::Aes256),
              ZipStatus::Ok);
    const QByteArray bytes = readAll(clean);
    // The central directory follows the entry's data; its offset is in the end record.
    const auto* e = reinterpret_cast<const uchar*>(bytes.constData() + bytes.size() - 22);
    // Four bytes, lowest first. The cast to uint keeps a high last byte from being shifted into
    // the sign of an int.
    const qsizetype cd = qsizetype(e[16] | (e[17] << 8) | (e[18] << 16) | (uint(e[19]) << 24));
    // The local header has 30 fixed bytes, then the name, then the extra fields, whose length is
    // in bytes 28 and 29, lowest first. Another entry name would need another number than 4.
    const qsizetype dataAt = 30 + 4 + (uchar(bytes[28]) | (uchar(bytes[29]) << 8));  // "dump" and the extra fields
    struct Case {
        const char* name;
        // AES-256 data begins with 16 bytes of salt and 2 of password check, so the encrypted text
        // starts at 18. The last 10 bytes before the central directory are the authentication
        // code, which makes cd - 11 the last text byte and cd - 1 the last byte of the code.
        qsizetype at;
    } cases[] = {
        {"salt", dataAt},
        {"password check", dataAt + 16},
        {"first block", dataAt + 18},
        {"middle", dataAt + (cd - dataAt) / 2},
        {"last text byte", cd - 11},
        {"authentication code", cd - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray changed = bytes;
        // Flipping one bit changes the byte whatever its value was.
        changed[c.at] = char(changed[c.at] ^ 0x20);
        const QString arc = writeFile(dir.filePath(QStringLiteral("changed.zip")), changed);
        qint64 total = 0;
        // The authentication code lies behind the text, so chunks may have reached the sink before
        // the read fails. A caller may rely on them only once the status is Ok.
        const ZipStatus s = zipStreamFirstEntry(
            arc, QStringLiteral("pw"),
            [&](const char*, qsizetype n) {
                total += n;
                return true;
            },
            true);
        // Which failure it is stays open: a changed salt or check looks like a wrong password, a
        // changed text byte like damage.
        EXPECT_NE(s, ZipStatus::Ok);
        QByteArray data;
        EXPECT_NE(zipReadFirstEntry(arc, QStringLiteral("pw"), data), ZipStatus::Ok);
    }
    qint64 total = 0;
    // The unchanged archive reads to its full length, so the failures above come from the changed
    // byte alone.
    EXPECT_EQ(zipStreamFirstEntry(
                  clean, QStringLiteral("pw"),
                  [&](const char*, qsizetype n) {
                      total += n;
                      return true;
                  },
                  true),
              ZipStatus::Ok);
    EXPECT_EQ(total, text.size());
}

namespace {
// The entry as libzip itself decrypts and inflates it: a reader of its own for what the
// streamed writer makes.
QByteArray libzipRead(const QString& path, const char* password, int& error) {
    error = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's headers more strictly on opening, so a
    // streamed entry with sizes that do not agree fails here. If it does not open, error holds
    // libzip's code.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z) return QByteArray();
    QByteArray data;
    if (zip_file_t* f = zip_fopen_index_encrypted(z, 0, 0, password)) {
        char buf[65536];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) data.append(buf, qsizetype(n));
        // A negative count is a failed read, unlike 0 at the end. The data so far is still
        // returned, so callers have to look at error as well.
        if (n < 0) error = -1;
        zip_fclose(f);
    } else {
        error = zip_error_code_zip(zip_get_error(z));
    }
    // Closes without writing anything back.
    zip_discard(z);
    return data;
}
}  // namespace

// A streamed AES entry, deflated in blocks on several threads, is one whole entry for libzip
// and for the reader here, whatever the size and however the reads come.
TEST(Zip, StreamedAesEntriesReadBackWithLibzip) {
    QTemporaryDir dir;
    QByteArray noise;
    for (int i = 0; noise.size() < (3 << 20) + 100; ++i)
        noise += QByteArray::number(qint64(i) * 2654435761 % 1000003, 36) + ' ';
    // The repeated line is 15 bytes, so the text is over 4,500,000 bytes and spans more than four
    // blocks of 1 MiB, with characters of several bytes falling on the borders.
    const QByteArray text =
        QByteArray("COPY public.t (a, b) FROM stdin;\n") + QByteArray("1\tタイトル\n").repeated(300000);
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 readSize;  // the most one read hands over
    } cases[] = {
        {"empty", QByteArray(), 1 << 20},
        {"one byte", QByteArray("x"), 1 << 20},
        {"one block exactly", noise.left(1 << 20), 1 << 20},
        {"one block and a byte, in odd reads", noise.left((1 << 20) + 1), 65521},
        {"text over several blocks", text, 1 << 20},
        {"noise over several blocks, small reads", noise, 4099},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString arc = dir.filePath(QStringLiteral("s.kzp7"));
        qint64 at = 0;
        // Gives at most what is asked for, what the case allows and what is left; 0 tells the
        // writer that the text has ended. With 65521 bytes a read, the 1,048,577 bytes take 17
        // reads and none ends on the block border, so the writer has to fill its blocks across
        // reads.
        const ZipReader read = [&](char* data, qint64 size) -> qint64 {
            const qint64 n = std::min({size, c.readSize, qint64(c.bytes.size()) - at});
            std::memcpy(data, c.bytes.constData() + at, size_t(n));
            at += n;
            return n;
        };
        ASSERT_EQ(zipStream(arc, QStringLiteral("dump.sql"), read, QStringLiteral("pässword"), ZipCrypt::Aes256,
                            kBackupLevel),
                  ZipStatus::Ok);
        // The archive holds a whole database, so neither the group nor others may read it.
        EXPECT_EQ(QFile::permissions(arc) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        int error = 0;
        EXPECT_TRUE(libzipRead(arc, "pässword", error) == c.bytes);
        EXPECT_EQ(error, 0);
        libzipRead(arc, "other", error);
        EXPECT_EQ(error, ZIP_ER_WRONGPASSWD);
        QByteArray streamed;
        EXPECT_EQ(zipStreamFirstEntry(
                      arc, QStringLiteral("pässword"),
                      [&](const char* d, qsizetype n) {
                          streamed.append(d, n);
                          return true;
                      },
                      true),
                  ZipStatus::Ok);
        EXPECT_TRUE(streamed == c.bytes);
        QStringList names;
        EXPECT_EQ(zipEntryNames(arc, names), ZipStatus::Ok);
        EXPECT_EQ(names, QStringList{QStringLiteral("dump.sql")});
    }
}

// An entry of many more chunks than a read keeps in flight comes out whole and in order,
// deflated or stored; a sink that says no ends the read at once, its threads with it.
TEST(Zip, LongAesEntriesStreamInOrderAndStopWhenTold) {
    QTemporaryDir dir;
    QByteArray noise;
    // More than 9 MiB in chunks of at most 1 MiB makes at least ten of them. Noise is used because
    // repeated text could hide two chunks in the wrong order.
    for (int i = 0; noise.size() < (9 << 20) + 5; ++i)
        noise += QByteArray::number(qint64(i) * 2654435761 % 1000003, 36) + ' ';
    const QString arc = dir.filePath(QStringLiteral("d.kzp7"));
    qint64 at = 0;
    const ZipReader read = [&](char* data, qint64 size) -> qint64 {
        const qint64 n = std::min(size, qint64(noise.size()) - at);
        std::memcpy(data, noise.constData() + at, size_t(n));
        at += n;
        return n;
    };
    ASSERT_EQ(zipStream(arc, QStringLiteral("dump.sql"), read, QStringLiteral("pw"), ZipCrypt::Aes256, kBackupLevel),
              ZipStatus::Ok);
    QByteArray streamed;
    EXPECT_EQ(zipStreamFirstEntry(
                  arc, QStringLiteral("pw"),
                  [&](const char* d, qsizetype n) {
                      streamed.append(d, n);
                      return true;
                  },
                  true),
              ZipStatus::Ok);
    EXPECT_TRUE(streamed == noise);
    int chunks = 0;
    EXPECT_EQ(zipStreamFirstEntry(
                  arc, QStringLiteral("pw"), [&](const char*, qsizetype) { return ++chunks < 2; }, true),
              ZipStatus::Stopped);
    EXPECT_EQ(chunks, 2);
    // Stored: every chunk a copy of its own.
    const QByteArray six = noise.left((6 << 20) + 3);
    const QString storedArc = aesZip(dir.filePath(QStringLiteral("s.zip")), six, ZIP_EM_AES_256, ZIP_CM_STORE);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    ASSERT_EQ(zipExtractAll(storedArc, out, QStringLiteral("pw")), ZipStatus::Ok);
    EXPECT_TRUE(readAll(out + QStringLiteral("/second")) == six);
}

// A read that fails half-way leaves no archive, and no part of one beside it.
TEST(Zip, AStreamedAesEntryWhoseReadFailsLeavesNothing) {
    QTemporaryDir dir;
    const QString arc = writeFile(dir.filePath(QStringLiteral("s.kzp7")), "an older archive");
    qint64 calls = 0;
    const ZipReader read = [&](char* data, qint64 size) -> qint64 {
        // Five reads succeed and the sixth reports a failure with -1, so the writer is well under
        // way when it has to give up.
        if (++calls > 5) return -1;
        std::memset(data, 'a', size_t(size));
        return size;
    };
    EXPECT_EQ(zipStream(arc, QStringLiteral("dump.sql"), read, QStringLiteral("pw"), ZipCrypt::Aes256, kBackupLevel),
              ZipStatus::WriteError);
    // The older archive at this path is gone too: after a failed run nothing there can be taken
    // for the new backup. Hidden files are listed to find a temporary part as well.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}
