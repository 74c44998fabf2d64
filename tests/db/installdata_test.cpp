// The installation data a new school starts from (db/data, db/marc_demo.sql and the sounds
// made at build time), checked against the routines that read it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "catalogue/ConvNdc.h"
#include "catalogue/DnBookIsbn.h"
#include "foundation/CallNumber.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/NumDate.h"
#include "foundation/SearchKey.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "search/SearchUser.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::test;

namespace {

QString text(const QString& sql) { return scalar(sql).toString(); }

// ISBN-13 check digit: weights 1 and 3 alternating over the first twelve digits.
bool validIsbn13(const QString& isbn) {
    if (isbn.size() != 13) return false;
    int sum = 0;
    for (int i = 0; i < 13; ++i) {
        if (!isbn.at(i).isDigit()) return false;
        if (i < 12) sum += isbn.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    }
    return (10 - sum % 10) % 10 == isbn.at(12).digitValue();
}

}  // namespace

// Rebuilding the demo books' keys changes nothing: they were stored as the catalogue makes them.
TEST(InstallData, DemoBooksCarryTheSearchKeysTheCatalogueMakes) {
    const QString keys = QStringLiteral(
        "select concat_ws('|', sk_title, sk_publica, sk_keyword, sk_auth, sk_studylist, sk_naiyou, sk_introduction,"
        " sk_aboutwriter, sk_kenmei) from book where book_id = %1");
    for (int id : {1, 2, 3}) {
        SCOPED_TRACE(id);
        const QString stored = text(keys.arg(id));
        EXPECT_FALSE(text(QStringLiteral("select sk_title from book where book_id = %1").arg(id)).isEmpty());
        cpUpdSearchKeyWord(id);
        EXPECT_EQ(text(keys.arg(id)), stored);
    }
    // The search's contains pattern over the title key finds the book by its reading in katakana.
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select book_id from book where sk_title like :p order by book_id"));
    q->bind(QStringLiteral("p"), cfMkLikePattern(cfMkStr(QStringLiteral("アオムシ")), 2));
    q->open();
    ASSERT_FALSE(q->eof());
    EXPECT_EQ(q->i32(QStringLiteral("book_id")), 2);
}

// The default patterns give every copy a call number and a label; the demo copies hold them.
TEST(InstallData, CopiesGetTheirCallNumberAndLabelFromTheDefaultPatterns) {
    struct Case {
        const char* name;
        QString classMark, authMark, volMark;
        QString callNumber, label;
    };
    const Case cases[] = {
        {"class and author", QStringLiteral("913"), QStringLiteral("ナ"), QString(), QStringLiteral("913 ナ"),
         QStringLiteral("913\\nナ\\n")},
        {"with a volume", QStringLiteral("726"), QStringLiteral("エ"), QStringLiteral("2"), QStringLiteral("726 エ"),
         QStringLiteral("726\\nエ\\n2")},
        {"picture book mark", QStringLiteral("E"), QStringLiteral("カ"), QString(), QStringLiteral("E カ"),
         QStringLiteral("E\\nカ\\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfMakeAskMarc(c.classMark, c.authMark, c.volMark, QStringLiteral("2026/04/01")), c.callNumber);
        EXPECT_EQ(cfMakeLabelMarc(c.classMark, c.authMark, c.volMark, QStringLiteral("2026/04/01")), c.label);
    }
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select accn, class_mark, auth_mark, vol_mark, askmarc_str, label_str from book_local"
                             " where lib_id = '001' order by accn"));
    q->open();
    int copies = 0;
    for (; !q->eof(); q->next(), ++copies) {
        SCOPED_TRACE(q->str(QStringLiteral("accn")).toStdString());
        const QString cls = q->str(QStringLiteral("class_mark")), auth = q->str(QStringLiteral("auth_mark")),
                      vol = q->str(QStringLiteral("vol_mark"));
        EXPECT_EQ(q->str(QStringLiteral("askmarc_str")), cfMakeAskMarc(cls, auth, vol, QString()));
        EXPECT_EQ(q->str(QStringLiteral("label_str")), cfMakeLabelMarc(cls, auth, vol, QString()));
    }
    EXPECT_EQ(copies, 5);
}

// The class-number picker has a name for every main class and division and at least one
// section under each division, in both editions; the rules save into the library's row.
TEST(InstallData, NdcNamesFillThePickerAndTheRulesHaveTheirRow) {
    for (int edition : {0, 1}) {
        SCOPED_TRACE(edition);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_ndc_big where lib_id = '001' and ndc = %1"
                                        " and coalesce(kind_name, '') <> ''")
                             .arg(edition))
                      .toInt(),
                  10);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_ndc_mid where lib_id = '001' and ndc = %1"
                                        " and coalesce(kind_name, '') <> ''")
                             .arg(edition))
                      .toInt(),
                  100);
        // Every division with its sections (the picker's "id like big + mid%").
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_ndc_mid m where m.lib_id = '001' and m.ndc = %1"
                                        " and not exists (select 1 from m_ndc_small s where s.lib_id = m.lib_id"
                                        " and s.ndc = m.ndc and s.id like m.ndc_big_id || m.id || '_')")
                             .arg(edition))
                      .toInt(),
                  0);
        EXPECT_EQ(
            text(QStringLiteral("select kind_name from m_ndc_small where lib_id = '001' and ndc = %1 and id = '913'")
                     .arg(edition)),
            QStringLiteral("小説．物語"));
    }
    EXPECT_EQ(scalar(QStringLiteral("select len from m_lib_class where lib_id = '001' and id = 1")).toInt(), 0);
    const TNdcRule before = cfGetNdcRule();
    cpSaveNdcRule({2, before.ehon, before.kClass});
    EXPECT_EQ(scalar(QStringLiteral("select len from m_lib_class where lib_id = '001' and id = 1")).toInt(), 2);
    EXPECT_EQ(cfConvNdc(QStringLiteral("913.6")), QStringLiteral("91"));
    cpSaveNdcRule(before);
    EXPECT_EQ(cfConvNdc(QStringLiteral("913.6")), QStringLiteral("913.6"));
}

// The elementary school's grades are the codes its school-type button makes valid, numbered
// 1 to 6 for the roster import; class names leave "組" to the display.
TEST(InstallData, GradesAndClassesAsTheSchoolSays) {
    EXPECT_EQ(text(QStringLiteral("select string_agg(id || '=' || imp_id, ',' order by id) from m_grade"
                                  " where lib_id = '001' and valid_flg = 1")),
              QStringLiteral("006=1,007=2,008=3,009=4,010=5,011=6,099=0"));
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from m_user u where lib_id = '001' and not exists (select 1"
                              " from m_grade g where g.lib_id = u.lib_id and g.id = u.grade_id and g.valid_flg = 1)"))
            .toInt(),
        0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_class where class_name like '%組'")).toInt(), 0);
    const auto found = cfSearchUsers(QStringLiteral("アオキ"), QString());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].nen_kumi_ban_str, QStringLiteral("１年１組1番"));
}

// The demo library takes its records from the MARC database, which holds a few hundred
// records with valid, distinct ISBNs; a scanned ISBN, in either form, finds its record.
TEST(InstallData, MarcDatabaseAnswersAScannedIsbn) {
    EXPECT_EQ(cfGetM_Library(true).i32(QStringLiteral("marc_select")), kMarcDb);
    useMarcDatabase();  // as scripts/pg-local creates it
    auto q = cfMkQuery(true);
    q->setSql(QStringLiteral("select tg001, tg010a, tg251a, tg551a, tg677a from marc order by tg001"));
    q->open();
    int records = 0, invalid = 0;
    QSet<QString> isbns;
    for (; !q->eof(); q->next(), ++records) {
        const QString isbn = q->str(QStringLiteral("tg010a"));
        if (!validIsbn13(isbn)) ++invalid;
        isbns.insert(isbn);
        EXPECT_FALSE(q->str(QStringLiteral("tg251a")).isEmpty());
        EXPECT_FALSE(q->str(QStringLiteral("tg551a")).isEmpty());
    }
    EXPECT_GE(records, 200);
    EXPECT_EQ(invalid, 0);
    EXPECT_EQ(isbns.size(), records);
    struct Case {
        const char* name;
        QString scanned;
        QString record;
    };
    const Case cases[] = {
        {"ISBN-13 of the first record", QStringLiteral("9784860000004"), QStringLiteral("DEMO0000")},
        {"ISBN-10 of a later one", cfISBN13To10(QStringLiteral("9784860001506")), QStringLiteral("DEMO0150")},
        {"an ISBN the database lacks", QStringLiteral("9784860009990"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString marcText;
        EXPECT_EQ(pGetMarcDbJpnoByIsbn(nullptr, c.scanned, marcText), c.record);
        EXPECT_EQ(marcText.isEmpty(), c.record.isEmpty());
    }
}

// The sounds the counter and the voice screens play lie in the build's program folder as
// the installation puts them: "sa.wav", "sb.wav", "sc.wav" beside the programs, the loan and
// return sounds in "Sound/". Each is a short PCM wave.
TEST(InstallData, SoundsAreShortPcmWaves) {
    // The tests run beside the programs (BOKLA_BIN_DIR names that folder under CTest).
    QString bin = qEnvironmentVariable("BOKLA_BIN_DIR", QCoreApplication::applicationDirPath());
    bin = QDir::fromNativeSeparators(bin) + QLatin1Char('/');
    for (const char* name : {"sa.wav", "sb.wav", "sc.wav", "Sound/pui.wav", "Sound/pikoon2.wav", "Sound/buuu.wav"}) {
        SCOPED_TRACE(name);
        QFile f(bin + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        ASSERT_GT(b.size(), 44);
        EXPECT_EQ(b.left(4), QByteArray("RIFF"));
        EXPECT_EQ(b.mid(8, 8), QByteArray("WAVEfmt "));
        auto u32 = [&](int at) {
            return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
                   quint32(quint8(b[at + 3])) << 24;
        };
        EXPECT_EQ(quint8(b[20]), 1);  // PCM
        const double seconds = double(u32(40)) / double(u32(28));
        EXPECT_GT(seconds, 0.05);
        EXPECT_LT(seconds, 1.5);
        EXPECT_EQ(u32(40) + 44, quint32(b.size()));
    }
}
