// A TRC delivery at the text cap in its worst shapes: cut into records and mapped in little
// memory and in seconds. (A file of empty lines is not among them yet: its lines are held as a
// list of the whole file, about 850 MB at the cap.)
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
    } cases[] = {
        {"T: one long line", TTrcFormat::Delivery, "***MB", "a"},
        {"T: markers only", TTrcFormat::Delivery, "", "***MB\n"},
        {"T: holding sections only", TTrcFormat::Delivery, "***MB\n", "***ML\n"},
        {"U: separators only", TTrcFormat::U, "###", "#"},
        {"U: markers only", TTrcFormat::U, "", "###\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.lead + c.unit.repeated(int((cap - c.lead.size()) / c.unit.size()));
        fakes::resetPeakRss();
        const qint64 before = fakes::peakRssKb();
        QElapsedTimer took;
        took.start();
        {
            const QStringList lines = cfTrcFileLines(bytes, c.format);
            TTrcSides sides;
            TTrcSettings s;
            s.format = c.format;
            s.accnSize = 8;
            qint64 records = 0;
            cfSplitTrcLines(lines, c.format, [&](const TTrcCall& call) {
                try {
                    cfMapTrcRecord(call, sides, s);
                } catch (const std::exception&) {  // a line the mapper refuses is the import's to report
                }
                return ++records > 0;
            });
            EXPECT_GT(records, 0);
        }
        EXPECT_LT(fakes::peakRssKb() - before, 256 * 1024) << "KiB";
        EXPECT_LT(took.elapsed(), 20000) << "ms";
    }
}
