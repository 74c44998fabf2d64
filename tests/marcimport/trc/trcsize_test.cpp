// A TRC delivery at the text cap in its worst shapes, read as the import reads it (a line at a
// time from the file's bytes): cut into records and mapped in little memory and in seconds.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "marcimport/trc/TrcRead.h"
#include "platform/archive/Limits.h"
#include "tests/fakes/ZipBomb.h"

using namespace bokla;
using namespace bokla::trc;

TEST(TrcReader, AFileAtTheCapInAnyShapeIsCutAndMappedInLittleMemory) {
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    struct Case {
        const char* name;
        TTrcFormat format;
        QByteArray lead, unit;
        TTrcSplit split;
    } cases[] = {
        {"T: one long line", TTrcFormat::Delivery, "***MB", "a", TTrcSplit::Ok},
        {"T: markers only", TTrcFormat::Delivery, "", "***MB\n", TTrcSplit::Ok},
        {"T: holding sections only", TTrcFormat::Delivery, "***MB\n", "***ML\n", TTrcSplit::Ok},
        {"T: newlines only", TTrcFormat::Delivery, "", "\n", TTrcSplit::WrongKind},
        {"T: CR LF only", TTrcFormat::TUtf8, "", "\r\n", TTrcSplit::WrongKind},
        {"T: one record of empty lines", TTrcFormat::Delivery, "***MB\n", "\n", TTrcSplit::Ok},
        {"T: one holding section of CR LF", TTrcFormat::TUtf8, "***MB\r\n***ML\r\n", "\r\n", TTrcSplit::Ok},
        {"T: one record of one-blank lines", TTrcFormat::Delivery, "***MB\n", " \n", TTrcSplit::Ok},
        {"U: separators only", TTrcFormat::U, "###", "#", TTrcSplit::Ok},
        {"U: markers only", TTrcFormat::U, "", "###\r\n", TTrcSplit::Ok},
        {"U: newlines only", TTrcFormat::U, "", "\n", TTrcSplit::WrongKind},
        {"U: CR LF only", TTrcFormat::U, "", "\r\n", TTrcSplit::WrongKind},
        {"U: one record of CR LF", TTrcFormat::U, "###\r\n", "\r\n", TTrcSplit::Ok},
        {"U: one record of CR only", TTrcFormat::U, "###\r", "\r", TTrcSplit::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.lead + c.unit.repeated(int((cap - c.lead.size()) / c.unit.size()));
        fakes::resetPeakRss();
        const qint64 before = fakes::peakRssKb();
        QElapsedTimer took;
        took.start();
        {
            TTrcSides sides;
            TTrcSettings s;
            s.format = c.format;
            s.accnSize = 8;
            qint64 records = 0;
            const TTrcSplit split = cfSplitTrcText(bytes, c.format, [&](const TTrcCall& call) {
                try {
                    cfMapTrcRecord(call, sides, s);
                } catch (const std::exception&) {  // a line the mapper refuses is the import's to report
                }
                return ++records > 0;
            });
            EXPECT_EQ(split, c.split);
            EXPECT_EQ(records > 0, c.split == TTrcSplit::Ok);
        }
        EXPECT_LT(fakes::peakRssKb() - before, 256 * 1024) << "KiB";
        EXPECT_LT(took.elapsed(), 20000) << "ms";
    }
}

// The side files of both formats in the same shapes: indexed a line at a time, lines of no
// record's block never held.
TEST(TrcReader, SideFilesAtTheCapAreIndexedInLittleMemory) {
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    struct Case {
        const char* name;
        TTrcSideFile file;
        TTrcFormat format;
        QByteArray lead, unit;
        qsizetype blockLines;  // lines of record 00000001's block, -1: as many as the file has
    } cases[] = {
        {"nytitle: newlines only", TTrcSideFile::NyTitle, TTrcFormat::TUtf8, "", "\n", 0},
        {"nyauth: CR LF only", TTrcSideFile::NyAuth, TTrcFormat::TUtf8, "", "\r\n", 0},
        {"mokuji: one block of empty lines", TTrcSideFile::Mokuji, TTrcFormat::TUtf8, "***CC00000001\n", "\n", -1},
        {"kanji: CR LF only", TTrcSideFile::Kanji, TTrcFormat::U, "", "\r\n", 0},
        {"kana: one record's lines", TTrcSideFile::Kana, TTrcFormat::U, "", "00000001\r\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype units = (cap - c.lead.size()) / c.unit.size();
        const QByteArray bytes = c.lead + c.unit.repeated(int(units));
        fakes::resetPeakRss();
        const qint64 before = fakes::peakRssKb();
        QElapsedTimer took;
        took.start();
        {
            TTrcSides sides;
            sides.read(c.file, bytes, c.format);
            const QString no = QStringLiteral("00000001");
            const qsizetype n = c.file == TTrcSideFile::Mokuji ? sides.mokuji(no).size()
                                : c.file == TTrcSideFile::Kana
                                    ? sides.kana(no).size()
                                    : sides.nyTitle(no).size() + sides.nyAuth(no).size() + sides.kanji(no).size();
            EXPECT_EQ(n, c.blockLines < 0 ? units + (c.lead.isEmpty() ? 0 : 1) : c.blockLines);
        }
        EXPECT_LT(fakes::peakRssKb() - before, 256 * 1024) << "KiB";
        EXPECT_LT(took.elapsed(), 20000) << "ms";
    }
}

// A record's contents block at the cap in tagged lines: only the lines a real block can hold
// are made fields, and each chapter's later lines under its number stop at the rows' cap
// (the block's million lines as fields took gigabytes, the rows grew with their square).
TEST(TrcReader, AContentsBlockOfTaggedLinesAtTheCapIsMappedInLittleMemory) {
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    const QByteArray head = "***CCTR000010\n";
    const QByteArray chapter = "201A0001 章\n", under = "301A0001 節\n";
    const QByteArray chapters = head + chapter.repeated(5000);
    const QByteArray mokuji = chapters + under.repeated(int((cap - chapters.size()) / under.size()));
    fakes::resetPeakRss();
    const qint64 before = fakes::peakRssKb();
    QElapsedTimer took;
    took.start();
    {
        TTrcSides sides;
        sides.read(TTrcSideFile::Mokuji, mokuji, TTrcFormat::TUtf8);
        TTrcSettings s;
        s.format = TTrcFormat::TUtf8;
        s.accnSize = 8;
        QStringList contents;
        cfSplitTrcText("***MB\n080A0001 TR000010\n251A0001 目次のある本\n", TTrcFormat::TUtf8,
                       [&](const TTrcCall& call) {
                           contents = cfMapTrcRecord(call, sides, s).rec.contents;
                           return true;
                       });
        ASSERT_EQ(contents.size(), 10000);
        EXPECT_EQ(contents.first(), QStringLiteral("章"));
        EXPECT_EQ(contents.at(1), QStringLiteral("節"));
        EXPECT_EQ(contents.last(), QStringLiteral("節"));
    }
    EXPECT_LT(fakes::peakRssKb() - before, 256 * 1024) << "KiB";
    EXPECT_LT(took.elapsed(), 20000) << "ms";
}
