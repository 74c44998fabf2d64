// A title of 200,000 characters, written by the two writers of a record: the TRC import and the
// record's save. Each write computes the record's search keys and their pieces for the indexes;
// every step must stay linear in the text, so each write takes well under a second.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "catalogue/Book.h"
#include "foundation/Func2.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "marcimport/trc/TrcImport.h"
#include "marcimport/trc/TrcRead.h"
#include "marcimport/trc/TrcWork.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::trc;

namespace {

// Kanji and kana: a multibyte text, where a walk from the start costs the most.
QString longTitle() { return QString::fromUtf8("図書館のほん").repeated(200000 / 6) + QStringLiteral("終わ"); }

struct LongTitle : ::testing::Test {
    void SetUp() override {
        key = cfGetClientKey();
        accnSize = scalar(QStringLiteral("select accnsize from m_library where id = '001'")).toInt();
        exec(QStringLiteral("update m_library set accnsize = 8 where id = '001'"));
        cfGetM_Library(true);
        cpClearTrcWork(key);
    }
    void TearDown() override {
        cpClearTrcWork(key);
        const QString mine = QStringLiteral("(select book_id from book where jpno = 'TRLONG01')");
        exec(QStringLiteral("delete from book_local where book_id in ") + mine);
        for (const char* t :
             {"book_writer", "book_item", "book_contents", "book_marc", "book_studylist", "book_aboutwriter"})
            exec(QStringLiteral("delete from %1 where book_id in ").arg(QLatin1String(t)) + mine);
        exec(QStringLiteral("delete from book where jpno = 'TRLONG01'"));
        exec(QStringLiteral("update m_library set accnsize = %1 where id = '001'").arg(accnSize));
        cfGetM_Library(true);
    }
    QString key;
    int accnSize = 0;
};

}  // namespace

TEST_F(LongTitle, TheTrcImportWritesItInWellUnderASecond) {
    const QString title = longTitle();
    ASSERT_GE(title.size(), 200000);
    const QStringList lines = {QStringLiteral("***MB"), QStringLiteral("080A0001 TRLONG01"),
                               QStringLiteral("251A0001 ") + title, QStringLiteral("***ML"),
                               QStringLiteral("907A0001 779")};
    cfReadTrcIntoWork(key, pstrLibCode, lines, {}, cfTrcSettings(TTrcFormat::Delivery, false));
    ASSERT_TRUE(cfTrcPreCheck(key, pstrLibCode).isEmpty());
    TTrcImportOptions o;
    o.local = {QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("01"), QDate(2026, 12, 1)};
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(cfTrcImport(key, pstrLibCode, o).written, 1);
    EXPECT_LT(took.elapsed(), 1000) << "ms";
    EXPECT_EQ(scalar(QStringLiteral("select length(title1) from book where jpno = 'TRLONG01'")).toInt(), title.size());
}

TEST_F(LongTitle, TheRecordSaveWritesItInWellUnderASecond) {
    TestRows rows;
    RecordRow r;
    r.title = QStringLiteral("短い書名");
    const int id = rows.addRecord(r);
    const QString title = longTitle();
    cpLoadBookWriters(id);
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(cpPostBook(id, {{QStringLiteral("title1"), title}}).refused);
    EXPECT_LT(took.elapsed(), 1000) << "ms";
    cpClearBookWriters();
    EXPECT_EQ(scalar(QStringLiteral("select length(title1) from book where book_id = %1").arg(id)).toInt(),
              title.size());
    // The pieces of the new title find the record through its index.
    EXPECT_EQ(scalar(QStringLiteral(
                         "select count(*) from book where book_id = %1 and marc_short_grams(sk_title) @> array['終わ']")
                         .arg(id))
                  .toInt(),
              1);
}
