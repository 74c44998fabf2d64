// The online-catalogue sync screen: the switch in the settings file, the size the sync tool
// left in its marker files, the counts of this library only and the mark that sends all again.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "admin/OpalixSync.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "shell/VersionUp.h"
#include "tests/admin/AdminTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

struct SyncRows : ::testing::Test {
    TableSnapshot snapshot{"rental", "book_local", "m_possess", "m_network"};
    AdminScreens screens;
    MsgRecorder recorder;
    void SetUp() override {
        // The rows of all libraries go, so the counts below depend on nothing but the rows
        // inserted here.
        exec(QStringLiteral("delete from rental; delete from book_local; delete from m_possess"));
        // Library 001: three valid loans (one sent, one of a borrowed copy), one invalid; four
        // valid copies (two sent, one borrowed and waiting). Library 002 has rows of its own.
        exec(QStringLiteral(
            "insert into book_local (lib_id, accn, valid_flg, sync_flg, ill_flg) values"
            " ('001', 'A1', 1, 0, null), ('001', 'A2', 1, null, 0), ('001', 'A3', 1, 1, 0), ('001', 'A4', 1, 1, 2),"
            " ('001', 'A5', 0, 0, 0), ('002', 'A1', 1, 1, 0), ('002', 'A9', 1, 1, 0)"));
        // In these tables sync_flg 1 means waiting to be sent, and 0 or null means sent. Loan 1 is
        // therefore the sent one, while 2 and 5 wait. Loan 3 belongs to the borrowed copy A4, and
        // ZZ has no row in book_local.
        exec(QStringLiteral(
            "insert into rental (lib_id, id, accn, valid_flg, sync_flg) values"
            " ('001', 1, 'A1', 1, 0), ('001', 2, 'A3', 1, 1), ('001', 3, 'A4', 1, 1), ('001', 4, 'A2', 0, 0),"
            " ('001', 5, 'ZZ', 1, 1), ('002', 40, 'A1', 1, 0), ('002', 41, 'A9', 1, 1)"));
        // All three start as sent, so the resend test can tell exactly which of them it marked.
        exec(QStringLiteral("insert into m_possess (lib_id, id, valid_flg, sync_flg) values"
                            " ('001', '91', 1, 0), ('001', '92', 0, 0), ('002', '91', 1, 0)"));
        cpCloseAllCaches();
    }
    void TearDown() override {
        writeIni(QString());
        cpCloseAllCaches();
        // The screen looks for the markers in the program's own directory, so one left behind
        // would change the size shown in a later test. GetPath() ends with a slash, which is why
        // the name is simply appended.
        for (const QString& f : QDir(GetPath()).entryList({QStringLiteral("DbSyncSize_*.txt")}))
            QFile::remove(GetPath() + f);
    }
};

QString text(Screen& s, const char* name) { return s.child<QLabel>(name)->text(); }

}  // namespace

TEST(SyncSize, TheFirstMarkerInTheOrderGivesTheSize) {
    // Marker n stands for 512 KB halved n times: 3 gives 64, 7 gives 4 and 9 gives 1. Number 99
    // means no communication and goes before the sizes. Among several sizes the smallest wins, so
    // 1 and 7 together show 4 KB and not 256.
    struct Case {
        const char* name;
        std::vector<int> markers;
        const char* shown;
    } cases[] = {
        {"no marker: the whole megabyte", {}, "１ＭＢ"},
        {"marker 0", {0}, "５１２ＫＢ"},
        {"marker 3", {3}, "６４ＫＢ"},
        {"marker 9", {9}, "１ＫＢ"},
        {"99 beats 3", {3, 99}, "通信不可状態"},
        {"the smaller size named first wins", {1, 7}, "４ＫＢ"},
        {"an unknown number counts as none", {42}, "１ＭＢ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // The content is the same in every case; the number in the file name decides.
        for (int n : c.markers) writeFile(dir.path() + QStringLiteral("/DbSyncSize_%1.txt").arg(n), "x");
        EXPECT_EQ(cfSyncSizeText(dir.path() + QLatin1Char('/')), QString::fromUtf8(c.shown));
    }
}

TEST_F(SyncRows, CountsAreOfThisLibraryAndLeaveBorrowedCopiesOut) {
    const TSyncCounts c = cfSyncCounts(*pconMain, QStringLiteral("001"));
    EXPECT_EQ(c.loanMax, 5);  // 002's loan 41 is not this library's number
    // Loans 1, 2, 5 (the holding of 5 is missing: not borrowed); 3 is of a borrowed copy.
    EXPECT_EQ(c.loansAll, 3);
    EXPECT_EQ(c.loansSent, 1);
    // A1, A2 and A3 count. A4 is borrowed (ill_flg 2) and A5 is invalid. A null ill_flg, as on A1,
    // means not borrowed.
    EXPECT_EQ(c.booksAll, 3);
    // A1 with 0 and A2 with null are both sent; A3 is waiting.
    EXPECT_EQ(c.booksSent, 2);
    // Both libraries have a copy A1, so matching loans to copies by accn without the library would
    // mix the two.
    const TSyncCounts other = cfSyncCounts(*pconMain, QStringLiteral("002"));
    EXPECT_EQ(other.loansAll, 2);
    EXPECT_EQ(other.booksAll, 2);
    // One loan of three is sent, so something still waits. With the switch off the counts do not
    // matter, and in the last line nothing waits because each total equals its sent number.
    EXPECT_EQ(cfSyncStatusText(true, c), QStringLiteral("同期待（自機）"));
    EXPECT_EQ(cfSyncStatusText(false, c), QStringLiteral("自機同期なし"));
    EXPECT_EQ(cfSyncStatusText(true, TSyncCounts{9, 4, 4, 2, 2}), QStringLiteral("同期完了"));
}

TEST_F(SyncRows, SwitchOnlyExactOnAndOnlyWhenApplied) {
    // Zero means that the library takes part in the online catalogue, which enables the box and
    // shows the resend button.
    exec(QStringLiteral("update m_network set sync3_flag = 0 where lib_id = '001'"));
    struct Case {
        const char* name;
        QString ini;
        bool checked;
        const char* status;
    } cases[] = {
        {"no key", QString(), false, "自機同期なし"},
        {"lower-case on counts as off", QStringLiteral("[Luncher]\r\nSync_m30=on\r\n"), false, "自機同期なし"},
        {"On", QStringLiteral("[Luncher]\r\nSync_m30=On\r\n"), true, "同期待（自機）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.ini);
        cpCloseAllCaches();
        Screen s(704);
        ASSERT_TRUE(s.form);
        auto* box = s.child<QCheckBox>("chk_Sync_local");
        EXPECT_TRUE(box->isEnabled());
        EXPECT_EQ(box->isChecked(), c.checked);
        EXPECT_EQ(text(s, "lbl_status"), QString::fromUtf8(c.status));
        EXPECT_TRUE(s.child<QWidget>("pnl_NotSyncMode")->isHidden());
        EXPECT_FALSE(s.child<QPushButton>("btLocalAll")->isHidden());
        // Ten hyphens stand in for the time of the last sync while the settings have none.
        EXPECT_EQ(text(s, "lbl_LastSync"), QStringLiteral("----------"));
    }
    // Ticking the box alone changes nothing; the apply button writes the key.
    writeIni(QString());
    cpCloseAllCaches();
    Screen s(704);
    auto* apply = s.child<QPushButton>("btnSync_local_set");
    // The apply button shows only while a change of the box is waiting to be written, and goes
    // again after the click.
    EXPECT_TRUE(apply->isHidden());
    s.child<QCheckBox>("chk_Sync_local")->click();
    EXPECT_FALSE(apply->isHidden());
    EXPECT_TRUE(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Sync_m30"), QString(), 1).isEmpty());
    apply->click();
    EXPECT_TRUE(apply->isHidden());
    EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Sync_m30"), QString(), 1), QStringLiteral("On"));
    // The status follows at once, without reopening the screen; it says waiting because the
    // fixture has unsent rows.
    EXPECT_EQ(text(s, "lbl_status"), QStringLiteral("同期待（自機）"));
    s.child<QCheckBox>("chk_Sync_local")->click();
    apply->click();
    // Switching off writes "Off" and does not remove the key.
    EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Sync_m30"), QString(), 1), QStringLiteral("Off"));
}

TEST_F(SyncRows, ALibraryWithoutTheCatalogueSeesNeitherSwitchNorResend) {
    // sync3_flag is not set here, unlike in the tests around it: the row of the test database must
    // describe a library without the catalogue. The key says On, and the box must still be
    // unticked and disabled.
    writeIni(QStringLiteral("[Luncher]\r\nSync_m30=On\r\nLastSyncTime=2026/12/01 10:20:30\r\n"));
    writeFile(GetPath() + QStringLiteral("DbSyncSize_99.txt"), "x");
    writeFile(GetPath() + QStringLiteral("DbSyncSize_3.txt"), "x");
    cpCloseAllCaches();
    Screen s(704);
    ASSERT_TRUE(s.form);
    EXPECT_FALSE(s.child<QCheckBox>("chk_Sync_local")->isEnabled());
    EXPECT_FALSE(s.child<QCheckBox>("chk_Sync_local")->isChecked());
    EXPECT_FALSE(s.child<QWidget>("pnl_NotSyncMode")->isHidden());
    EXPECT_TRUE(s.child<QPushButton>("btLocalAll")->isHidden());
    EXPECT_EQ(text(s, "lbl_SyncSize"), QStringLiteral("通信不可状態"));
    EXPECT_EQ(text(s, "lbl_LastSync"), QStringLiteral("2026/12/01 10:20:30"));
    // The counts are shown even without the catalogue. The d01 labels are the loans, 3 in all less
    // 1 sent leaving 2 waiting; the m30 labels are the copies, 2 of them sent.
    EXPECT_EQ(text(s, "lbl_d01_all"), QStringLiteral("3"));
    EXPECT_EQ(text(s, "lbl_d01_SyncWait"), QStringLiteral("2"));
    EXPECT_EQ(text(s, "lbl_m30_SyncFin"), QStringLiteral("2"));
}

TEST_F(SyncRows, ResendMarksThisLibrarysValidRowsOnly) {
    exec(QStringLiteral("update m_network set sync3_flag = 0 where lib_id = '001'"));
    Screen s(704);
    ASSERT_TRUE(s.form);
    s.child<QPushButton>("btLocalAll")->click();
    // Resending sets sync_flg to 1, so nothing counts as sent any more and all three copies wait.
    EXPECT_EQ(text(s, "lbl_d01_SyncFin"), QStringLiteral("0"));
    EXPECT_EQ(text(s, "lbl_m30_SyncWait"), QStringLiteral("3"));
    // Four and not the three that the screen counts: loan 3 of the borrowed copy is marked too,
    // since the mark asks only for the library and a valid row.
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from rental where lib_id = '001' and valid_flg = 1 and sync_flg = 1"))
            .toInt(),
        4);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_possess where sync_flg = 1")).toInt(), 1);
    // The other library's rows and the invalid ones are left alone.
    EXPECT_EQ(scalar(QStringLiteral("select sync_flg from book_local where lib_id = '001' and accn = 'A5'")).toInt(),
              0);
    // The two left at 0 are the invalid place 92 of this library and place 91 of library 002.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_possess where sync_flg = 0")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select sync_flg from rental where lib_id = '001' and id = 4")).toInt(), 0);
    // Loan 40 began at 0, so a resend without the library condition would show here. Loan 41 was
    // already 1 and would prove nothing.
    EXPECT_EQ(scalar(QStringLiteral("select sync_flg from rental where lib_id = '002' and id = 40")).toInt(), 0);
}
