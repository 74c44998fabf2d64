// Replays the seed inputs of the reply-document fuzz target: no input may crash the reader.
#include <gtest/gtest.h>

#include <QDir>

#include "tests/support/TestDb.h"

#define LLVMFuzzerTestOneInput replyDocTarget
#include "tests/fuzz/catalogue/marc_reply_doc_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(CatalogueFuzzSeeds, EverySeedReplays) {
    const QString dir = bokla::test::sourceDir() + QStringLiteral("tests/fuzz/catalogue/seeds/reply");
    const QStringList files = QDir(dir).entryList(QDir::Files);
    EXPECT_FALSE(files.isEmpty());
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        const QByteArray data = bokla::test::readFile(dir + QLatin1Char('/') + f);
        EXPECT_EQ(replyDocTarget(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())), 0);
    }
}
