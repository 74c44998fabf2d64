// A whole older backup of a small school, from its archive to the live database: every dump
// read, every table written, the passes and the copy.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <QDate>

#include "circulation/LoanRules.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "platform/archive/Zip.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/MigrateRun.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

namespace {
// Dumps with rows; every other dump the readers ask for holds its header only.
const QHash<QString, QPair<QString, QStringList>>& schoolDumps() {
    // Keyed by dump name; each value is the header line and the data rows, whose fields follow the
    // header's order. The codes tie the rows together: copies 101 and 102 both belong to book 2,
    // and the loan names copy 101 and pupil s001, so changing a code here means changing the rows
    // that refer to it and the expected values below.
    static const QHash<QString, QPair<QString, QStringList>> d{
        {QStringLiteral("m14_authuser"),
         {QStringLiteral("m14_code,m14_name,m14_updateflg"), {QStringLiteral("'P','児童',0")}}},
        {QStringLiteral("m13_library"),
         {QStringLiteral("m13_code,m13_name,m13_tax"), {QStringLiteral("'L1','旧小学校',0")}}},
        {QStringLiteral("m18_authoperate"),
         {QStringLiteral("m18_code,m18_password,m18_name"), {QStringLiteral("1,'1234','司書'")}}},
        {QStringLiteral("m42_opemenu"),
         {QStringLiteral("m42_m18_code,m42_m40_code,m42_m41_code,m42_validflg"), {QStringLiteral("1,3,1,1")}}},
        {QStringLiteral("m05_location"),
         {QStringLiteral("m05_code,m05_name,m05_valid"), {QStringLiteral("'1','本館',0")}}},
        {QStringLiteral("m01_grade"),
         {QStringLiteral("m01_code,m01_name,m01_validflg"), {QStringLiteral("'1','一年',0")}}},
        {QStringLiteral("m02_class"),
         {QStringLiteral("m02_code,m02_name,m02_valid"), {QStringLiteral("'1','一組',0")}}},
        {QStringLiteral("m22_user"),
         {QStringLiteral("m22_code,m22_m14_code,m22_m01_code,m22_m02_code,m22_name,m22_validflg"),
          {QStringLiteral("'s001','P','1','1','山田',0"), QStringLiteral("'s002','P','1','1','鈴木',0")}}},
        {QStringLiteral("j23_book1"),
         {QStringLiteral("j23_code,j23_bname"), {QStringLiteral("1,'はらぺこ'"), QStringLiteral("2,'ぐりとぐら'")}}},
        {QStringLiteral("m30_collection"),
         {QStringLiteral("m30_code,m30_j23_code,m30_m05_code,m30_valid"),
          {QStringLiteral("'100',1,'1',0"), QStringLiteral("'101',2,'1',0"), QStringLiteral("'102',2,'1',0")}}},
        {QStringLiteral("d01_lend"),
         {QStringLiteral("d01_code,d01_m30_code,d01_m22_code,d01_lendday,d01_planday,d01_valid,d01_d02_code"),
          {QStringLiteral("1,'101','s001','2024/04/10 10:00:00','2024/04/24',0,''")}}},
    };
    return d;
}
}  // namespace

// Builds an archive with one file for each entry of the reader table, converts it into a live
// database, compares what arrived there, and then makes a new loan on the converted data.
TEST(SchoolConversion, OldBackupIntoTheLiveDatabase) {
    workDb();
    QTemporaryDir dir;
    QList<archive::ZipEntry> entries;
    int n = 0;
    for (const TReaderDef& r : cfReaderTable()) {
        const auto it = schoolDumps().constFind(r.dump);
        // A dump without rows still needs a header line; x_code is a column that none of the
        // filled dumps has.
        const QString header = it == schoolDumps().constEnd() ? QStringLiteral("x_code") : it->first;
        QStringList lines{QStringLiteral("--"), QStringLiteral("TABLE ") + r.dump, QStringLiteral("--"), header};
        if (it != schoolDumps().constEnd()) lines << it->second;
        lines << QStringLiteral("----------(") + r.dump + QStringLiteral(")----------");
        // The file names are just numbered, T1.DAT, T2.DAT and so on, so the table's name stands
        // only inside the file, in its TABLE line and its closing line.
        const QString name = QStringLiteral("T%1.DAT").arg(++n);
        entries.append({name, writeFile(dir.filePath(name),
                                        (lines.join(QLatin1String("\r\n")) + QStringLiteral("\r\n")).toUtf8())});
    }
    const QString kzp = dir.filePath(QStringLiteral("school.kzp"));
    // Nothing after this can work without the archive, so a failure ends the test here.
    ASSERT_EQ(archive::zipFiles(kzp, entries, QString(), archive::ZipCrypt::None), archive::ZipStatus::Ok);

    LiveConversion conv(QStringLiteral("school"));
    // convert returns an empty string on success; comparing as std::string lets gtest print the
    // returned text when it is not empty.
    ASSERT_EQ(conv.convert(kzp).toStdString(), std::string());
    EXPECT_TRUE(conv.boxes.calls.empty());
    const TMigrateRun& run = conv.run;
    auto liveValue = [&](const QString& sql) { return conv.value(sql); };
    // Some values change on the way: tax 0 becomes 500, s001 becomes S001, and the operator's
    // single right 3/1 becomes four menu rows. Group, grade and class codes are expected through
    // run.widen, because their final width is decided by the conversion and is not fixed here. The
    // counts 2|3 are the two books and their three copies.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"library", QStringLiteral("select libname || '|' || tax from m_library"), QStringLiteral("旧小学校|500")},
        {"pupils, codes brought to the current widths",
         QStringLiteral(
             "select string_agg(id || ':' || kind_user1_id || '/' || grade_id || '/' || class_id, ',' order by id) from m_user"),
         QStringLiteral("S001:%1/%2/%3,S002:%1/%2/%3")
             .arg(run.widen(QStringLiteral("m_kind_user1"), QStringLiteral("P")),
                  run.widen(QStringLiteral("m_grade"), QStringLiteral("1")),
                  run.widen(QStringLiteral("m_class"), QStringLiteral("1")))},
        {"titles and copies", QStringLiteral("select count(*) || '|' || (select count(*) from book_local) from book"),
         QStringLiteral("2|3")},
        {"the open loan, its pupil upper-cased",
         QStringLiteral("select accn || ':' || user_id || ':' || coalesce(return_date::text, 'open') from rental"),
         QStringLiteral("101:S001:open")},
        {"operator with the converted right, its header and the two new items it implies",
         QStringLiteral(
             "select string_agg(menudiv_id || '/' || menu_id, ',' order by menudiv_id, menu_id) from m_opemenu"
             " where authoperate_id = 1 and valid_flg = 1"),
         QStringLiteral("3/-1,3/1,3/9,7/10")},
        {"group limits made",
         QStringLiteral("select count(*) from m_use_limit where kind_user_id = '%1'")
             .arg(run.widen(QStringLiteral("m_kind_user1"), QStringLiteral("P"))),
         QStringLiteral("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(liveValue(c.sql), c.expected);
    }
    EXPECT_TRUE(QFile::exists(GetPath() + QStringLiteral("versionupexec.txt")));

    // The counter lends a converted copy to a converted pupil, as the loan screen does.
    const QString lib = pstrLibCode;
    // The loan functions work with this global library code. It is put back at the end of the
    // test, so the checks in between are EXPECT ones: an ASSERT would return early and leave 001
    // set for the tests that follow.
    pstrLibCode = QStringLiteral("001");
    // The pupil's current loans are read first, since the scan points to this list and pSetRental
    // is handed the same one. S002 has no loan in the dumps.
    TRentalDataList list = pGetRentalData(QStringLiteral("S002"));
    TRentalScan scan;
    scan.userId = QStringLiteral("S002");
    // Copy 100 is free; 101 is already out to S001 through the converted loan.
    scan.accn = QStringLiteral("100");
    scan.date = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    scan.time = QStringLiteral("10:00");
    scan.list = &list;
    // The limits are filled in by hand here, not read from m_use_limit, so the decision does not
    // depend on the rows the conversion made.
    scan.limits.rental_date = 14;
    scan.limits.rental_cnt = 5;
    scan.limits.rental_cnt2 = 5;
    TRentalSettings settings;
    const TRentalDecision d = fChkRental(scan, settings);
    EXPECT_EQ(d.result, TRentalDecision::Lend);
    // The loan is stored only after a Lend decision; with another result the query below finds no
    // row and fails as well.
    if (d.result == TRentalDecision::Lend) EXPECT_NE(pSetRental(scan, d, list), 0);
    EXPECT_EQ(liveValue(QStringLiteral(
                  "select count(*) from rental where user_id = 'S002' and accn = '100' and return_date is null")),
              QStringLiteral("1"));
    pstrLibCode = lib;
}
