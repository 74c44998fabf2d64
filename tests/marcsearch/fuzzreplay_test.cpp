// Replays the seed inputs of the library's fuzz targets: no input may crash a reader.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/support/TestDb.h"

#define LLVMFuzzerTestOneInput replyTarget
#include "tests/fuzz/marcsearch/sorvik_reply_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput proxyListTarget
#include "tests/fuzz/marcsearch/sorvik_proxylist_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(SorvikFuzzSeeds, EverySeedReplays) {
    struct Target {
        const char* folder;
        int (*run)(const uint8_t*, size_t);
    };
    const Target targets[] = {{"reply", replyTarget}, {"proxylist", proxyListTarget}};
    for (const Target& t : targets) {
        const QString dir = bokla::test::sourceDir() + QStringLiteral("tests/fuzz/marcsearch/seeds/") + QLatin1String(t.folder);
        const QStringList files = QDir(dir).entryList(QDir::Files);
        EXPECT_FALSE(files.isEmpty()) << t.folder;
        for (const QString& f : files) {
            SCOPED_TRACE((QLatin1String(t.folder) + QLatin1Char('/') + f).toStdString());
            const QByteArray data = bokla::test::readFile(dir + QLatin1Char('/') + f);
            EXPECT_EQ(t.run(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())), 0);
        }
    }
}
