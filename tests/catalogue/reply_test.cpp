// The MARC service's reply document: loading the saved file and reading the records.
#include <gtest/gtest.h>

#include <QFile>

#include "catalogue/SorvikFunc2010.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::test;

namespace {
// Nothing is put between sourceDir() and the rest, so sourceDir() has to end with a slash.
QString dataFile(const QString& name) { return sourceDir() + QStringLiteral("tests/catalogue/data/") + name; }
// The text passes through cfLoadUtf8Text, the loader that the first test pins down, so the parser
// tests read CR LF line ends and no byte-order mark, just as a saved reply is read.
QString dataText(const QString& name) { return cfLoadUtf8Text(dataFile(name)); }
}  // namespace

TEST(LoadUtf8Text, LinesEndInCrLf) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"LF lines, last one too", "a\nb\n", QStringLiteral("a\r\nb\r\n")},
        {"last line without break", "a\nb", QStringLiteral("a\r\nb\r\n")},
        {"CR LF kept", "a\r\nb\r\n", QStringLiteral("a\r\nb\r\n")},
        {"byte-order mark dropped", "\xEF\xBB\xBF\xE5\x9B\xB3\xE6\x9B\xB8\n", QStringLiteral("図書\r\n")},
        {"no byte-order mark", "\xE5\x9B\xB3\xE6\x9B\xB8\n", QStringLiteral("図書\r\n")},
        {"empty line kept", "a\n\nb", QStringLiteral("a\r\n\r\nb\r\n")},
        {"empty file", "", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // writeFile hands back the path it wrote, and each case reuses the same file. A break is
        // added after the last line even if the file had none, while an empty file has no line and
        // so gains no break. QString() compares equal to an empty string, so null and empty are
        // not told apart.
        EXPECT_EQ(cfLoadUtf8Text(writeFile(homeDir() + QStringLiteral("tmp/marc_log.txt"), c.bytes)), c.text);
    }
    // A missing file throws, which keeps it distinct from an empty file, whose result is ordinary
    // empty text.
    EXPECT_THROW(cfLoadUtf8Text(homeDir() + QStringLiteral("tmp/none.txt")), TMarcReplyError);
}

TEST(MarcReply, ThreeRecordsGroupedInDocumentOrder) {
    const TMarcReply r = cfReadMarcReply(dataText(QStringLiteral("reply-three-records.xml")));
    ASSERT_EQ(r.kind, TMarcReply::Found);
    EXPECT_EQ(r.hitCount, 3);
    ASSERT_EQ(r.records.size(), 3);
    // The full-width letters and digits come through as they stand; the reader does not narrow
    // them.
    EXPECT_EQ(r.records[0].value(QStringLiteral("m23_code")), QStringLiteral("ＳＶ０００１"));
    EXPECT_EQ(r.records[0].value(QStringLiteral("m23_ndc")), QStringLiteral("E"));  // trimmed
    EXPECT_EQ(r.records[0].writers.size(), 2);
    // The author between the second and the third m23_book is the second record's.
    ASSERT_EQ(r.records[1].writers.size(), 1);
    EXPECT_EQ(r.records[1].writers[0].name, QStringLiteral("二冊目の著者"));
    EXPECT_EQ(r.records[1].keywords.size(), 1);
    EXPECT_EQ(r.records[2].writers.size(), 1);
    EXPECT_TRUE(r.records[2].keywords.isEmpty());
    // The one-record reader takes the first book and every author and keyword.
    EXPECT_EQ(r.single.value(QStringLiteral("m23_bname")), QStringLiteral("はらぺこあおむし"));
    // All authors of the document land in the one record: 2 + 1 + 1 from the three grouped records
    // make 4.
    EXPECT_EQ(r.single.writers.size(), 4);
    EXPECT_EQ(r.single.keywords.size(), 2);
    // Asking for a field that the reply did not have gives an empty string, so callers need no
    // check beforehand.
    EXPECT_EQ(r.single.value(QStringLiteral("m23_missing")), QString());
}

TEST(MarcReply, OutcomesOfTheStatusAndCount) {
    struct Case {
        const char* name;
        const char* file;
        TMarcReply::Kind kind;
        QString error;
    } cases[] = {
        {"capital status and mixed-case root", "reply-no-hit.xml", TMarcReply::NoHit, QString()},
        {"failure status carries the service's text", "reply-failed.xml", TMarcReply::Failed,
         QStringLiteral("認証に失敗しました")},
        {"another root yields nothing", "reply-other-root.xml", TMarcReply::NotReply, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TMarcReply r = cfReadMarcReply(dataText(QString::fromLatin1(c.file)));
        // A failed or foreign reply is an ordinary result told apart by its kind, and its records
        // stay empty; the service's text is filled in for Failed alone.
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.errorMessage, c.error);
        EXPECT_TRUE(r.records.isEmpty());
    }
    // These two files end in an exception instead of a kind, so a caller has to handle both ways
    // out. Empty text, below, is not an error of that sort: it reads as NotReply.
    EXPECT_THROW(cfReadMarcReply(dataText(QStringLiteral("reply-broken.xml"))), TMarcReplyError);
    EXPECT_THROW(cfReadMarcReply(dataText(QStringLiteral("reply-bad-count.xml"))), TMarcReplyError);
    EXPECT_EQ(cfReadMarcReply(QString()).kind, TMarcReply::NotReply);
}

TEST(MarcReply, BookWithoutCodeHasAnEmptyNumber) {
    const TMarcReply r = cfReadMarcReply(QStringLiteral(
        "<marcsearch_block><status>g000</status><hit_count>1</hit_count><m23_book><m23_bname>A</m23_bname></m23_book>"
        "</marcsearch_block>"));
    ASSERT_EQ(r.records.size(), 1);
    // The book is still kept as a record when its code is absent, so code that uses the number as
    // a key must expect an empty one.
    EXPECT_EQ(r.records[0].value(QStringLiteral("m23_code")), QString());
}

TEST(MarcReply, RoleCodes) {
    struct Case {
        const char* name;
        QString code;
        int role;
    } cases[] = {{"missing code", QString(), 0},
                 {"blanks around", QStringLiteral(" 3 "), 3},
                 {"plain", QStringLiteral("12"), 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfMarcRoleCode(c.code), c.role);
    }
    // The results fit a zero put in front of the trimmed code: a missing code reads as 0, 12 as
    // 012, and x1 is no number.
    EXPECT_THROW(cfMarcRoleCode(QStringLiteral("x1")), TMarcReplyError);
    EXPECT_THROW(cfMarcRoleCode(QStringLiteral("-1")), TMarcReplyError);  // "0-1"
}

TEST(MarcReply, SavedFileIsReadDeletedAndAFailureShown) {
    // The recorder has to exist before the first load, since it collects the messages shown from
    // then on. Its count runs through the whole test.
    MsgRecorder boxes;
    TMarcReply reply;
    QString text;
    // Without a path there is nothing to read: the result is false and one message is shown.
    EXPECT_FALSE(cfLoadMarcReply(nullptr, QString(), reply, text));
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00191"));

    const QString path = homeDir() + QStringLiteral("tmp/marc_log.txt");
    // The sample is copied first because loading deletes the file it reads.
    writeFile(path, readFile(dataFile(QStringLiteral("reply-failed.xml"))));
    EXPECT_FALSE(cfLoadMarcReply(nullptr, path, reply, text));
    EXPECT_FALSE(QFile::exists(path));
    // One message came from the empty path and one from the failed reply.
    ASSERT_EQ(boxes.calls.size(), 2u);
    EXPECT_EQ(boxes.calls.back().text, QStringLiteral("認証に失敗しました"));

    writeFile(path, readFile(dataFile(QStringLiteral("reply-no-hit.xml"))));
    // A search without hits counts as success and shows no message, so the caller must look at
    // reply.kind before using the records.
    EXPECT_TRUE(cfLoadMarcReply(nullptr, path, reply, text));
    EXPECT_EQ(reply.kind, TMarcReply::NoHit);
    EXPECT_EQ(boxes.calls.size(), 2u);

    writeFile(path, readFile(dataFile(QStringLiteral("reply-three-records.xml"))));
    EXPECT_TRUE(cfLoadMarcReply(nullptr, path, reply, text));
    EXPECT_EQ(reply.records.size(), 3);
    // The last argument receives the whole loaded text, with the CR LF that the loader puts after
    // the last line.
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("</marcsearch_block>\r\n")));
    EXPECT_EQ(boxes.calls.size(), 2u);
}
