/*
 * Checks the shell's archive helpers against real files in temporary folders: the wrapper round
 * the external 7-Zip program, the zip that carries the database settings file, and the unzip
 * helper. The tests make an archive one way and look at it another way, with the zip reader or a
 * 7zz listing, and where they unpack it they compare the bytes. The wrapper answers with a result
 * and a message text, and both have to be read. The program 7zz must be installed, since two tests
 * start it directly.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "platform/archive/Zip.h"
#include "shell/CenterServerFunc.h"
#include "shell/Func7ZIP.h"
#include "shell/FuncZip.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
using test::readFile;
using test::writeFile;
}  // namespace

TEST(Archiever7ZIP, BasePathAndQuoting) {
    // GetBasePath changes the list it is given: it finds the folder the paths share and cuts it
    // off the entries. Here /a/b/x.txt and /a/c/y.txt give /a/ and leave b/x.txt and c/y.txt. For
    // a single file the base is that file's own folder.
    QStringList list{QStringLiteral("/a/b/x.txt"), QStringLiteral("/a/c/y.txt")};
    EXPECT_EQ(TplArchiever7ZIP::GetBasePath(list), QStringLiteral("/a/"));
    EXPECT_EQ(list, (QStringList{QStringLiteral("b/x.txt"), QStringLiteral("c/y.txt")}));
    QStringList one{QStringLiteral("/a/b/x.txt")};
    EXPECT_EQ(TplArchiever7ZIP::GetBasePath(one), QStringLiteral("/a/b/"));
    QStringList none;
    EXPECT_EQ(TplArchiever7ZIP::GetBasePath(none), QString());
    // Quotes inside the text are doubled and the whole is put in quotes.
    EXPECT_EQ(TplArchiever7ZIP::AddQuotedStr(QStringLiteral("say \"hi\"")), QStringLiteral("\"say \"\"hi\"\"\""));
}

TEST(Archiever7ZIP, PackAndUnpackWithAwkwardPathsAndPasswords) {
    QTemporaryDir dir;
    // Spaces, quotes and $ would be split or expanded on a shell command line, so they stand in
    // the folder, the archive names and the password.
    const QString base = dir.filePath(QStringLiteral("a \"q\" $x"));
    writeFile(base + QStringLiteral("/b/x.txt"), "one");
    writeFile(base + QStringLiteral("/c/y.txt"), "two");
    TplArchiever7ZIP arc(nullptr);
    ASSERT_TRUE(arc.available());
    const QString dest = dir.filePath(QStringLiteral("out 'z'.zip"));
    QString message;
    ASSERT_TRUE(arc.PackFiles({base + QStringLiteral("/b/x.txt"), base + QStringLiteral("/c/y.txt")}, dest, message));
    QStringList names;
    ASSERT_EQ(archive::zipEntryNames(dest, names), archive::ZipStatus::Ok) << message.toStdString();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("b/x.txt"), QStringLiteral("c/y.txt")}));
    const QString out = dir.filePath(QStringLiteral("un \"packed\""));
    ASSERT_TRUE(arc.UnPackFiles(dest, out, message));
    EXPECT_EQ(readFile(out + QStringLiteral("/c/y.txt")), QByteArray("two"));

    // Password-protected, as the restore screen and the naming archive use it.
    const QString locked = dir.filePath(QStringLiteral("locked.zip"));
    archive::zipFiles(locked, {{QStringLiteral("x.txt"), base + QStringLiteral("/b/x.txt")}},
                      QStringLiteral("p \"w\" $1"), archive::ZipCrypt::Traditional);
    // A wrong password still gives true, so a caller has to look for it in the message text.
    EXPECT_TRUE(arc.UnPackFiles2(locked, dir.filePath(QStringLiteral("o1")), QStringLiteral("wrong"), message));
    EXPECT_TRUE(message.contains(QStringLiteral("Password Error")));
    EXPECT_TRUE(arc.UnPackFiles2(locked, dir.filePath(QStringLiteral("o2")), QStringLiteral("p \"w\" $1"), message));
    EXPECT_FALSE(message.contains(QStringLiteral("Password Error")));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("o2/x.txt"))), QByteArray("one"));
}

TEST(Archiever7ZIP, DestinationWithoutExtensionIsA7zArchive) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("src/f.txt")), "text");
    TplArchiever7ZIP arc(nullptr);
    QString message;
    const QString dest = dir.filePath(QStringLiteral("plain"));
    // dest has no extension, so the archive is written as plain.7z. A folder is packed by its
    // contents: the entry is f.txt, not src/f.txt.
    ASSERT_TRUE(arc.PackFiles(dir.filePath(QStringLiteral("src")), dest, message));
    QProcess p;
    // The archiver names it as its type.
    p.start(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-slt"), dest + QStringLiteral(".7z")});
    p.waitForFinished();
    const QString listing = QString::fromUtf8(p.readAll());
    EXPECT_TRUE(listing.contains(QStringLiteral("Type = 7z"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("Path = f.txt"))) << listing.toStdString();
}

TEST(Archiever7ZIP, MissingArchiverFailsEveryOperation) {
    // The setting must be written before arc is made and removed before the last check, where a
    // new object has to find the real archiver again.
    const QString ini = GetPath() + QStringLiteral("BOKLALogin.ini");
    writeFile(ini, "[Archive]\nSevenZip=/no/such/7zz\n");
    TplArchiever7ZIP arc(nullptr);
    QString message;
    EXPECT_FALSE(arc.UnPackFiles(QStringLiteral("x.zip"), QStringLiteral("/tmp"), message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_TRUE(arc.GetVersion().isEmpty());
    QFile::remove(ini);
    EXPECT_TRUE(TplArchiever7ZIP(nullptr).GetVersion().startsWith(QStringLiteral("Ver. ")));
}

TEST(FuncZip, DbNameArchiveHoldsTheSettingsFileWithoutFolder) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    writeFile(folder + QStringLiteral("BOKLADB.ini"), "[DataBase]\nschool_id=3\n");
    cpMakeDbNameZip(folder, folder);
    QStringList names;
    ASSERT_EQ(archive::zipEntryNames(folder + QStringLiteral("dbname.zip"), names), archive::ZipStatus::Ok);
    EXPECT_EQ(names, QStringList{QStringLiteral("BOKLADB.ini")});
    QByteArray data;
    // Reading with the password x must fail, which shows that the entry is encrypted.
    EXPECT_EQ(archive::zipReadFirstEntry(folder + QStringLiteral("dbname.zip"), QStringLiteral("x"), data),
              archive::ZipStatus::WrongPassword);
    QProcess p;
    p.start(QStringLiteral("7zz"),
            {QStringLiteral("l"), QStringLiteral("-slt"), folder + QStringLiteral("dbname.zip")});
    p.waitForFinished();
    EXPECT_TRUE(QString::fromUtf8(p.readAll()).contains(QStringLiteral("ZipCrypto")));
    QString message;
    // The password of this zip is kept encoded; cfUnZipFile takes it decoded.
    EXPECT_TRUE(cfUnZipFile(folder + QStringLiteral("dbname.zip"), folder + QStringLiteral("out"),
                            cfDecodeLocal(cfGetDbNameZipPassword(false)), message));
    EXPECT_EQ(readFile(folder + QStringLiteral("out/BOKLADB.ini")), QByteArray("[DataBase]\nschool_id=3\n"));
}
