/*
 * Exercises the warning given at start when the machine date lies 90 days or more after the last
 * saved run. The cases go from the bare day count, through saving and reading the time in date_3
 * of m_library_yobi, to the two answers in the dialog and a whole start of TfMain. They share
 * library row '001', the machine date hook and the globals pstrLibCode and pconMain, so a test
 * writes the saved time it relies on before the check and takes its hooks away at the end.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "shell/DateWarning.h"
#include "shell/Main.h"
#include "tests/shell/ShellTest.h"

using namespace bokla;

namespace {
// An empty ts becomes SQL null, the state of a library with no saved run.
void setSaved(const QString& ts) {
    test::exec(ts.isEmpty() ? QStringLiteral("update m_library_yobi set date_3 = null where id = '001'")
                            : QStringLiteral("update m_library_yobi set date_3 = '%1' where id = '001'").arg(ts));
}
QString savedText() {
    return test::scalar(
               QStringLiteral("select to_char(date_3, 'YYYY/MM/DD HH24:MI:SS') from m_library_yobi where id = '001'"))
        .toString();
}
}  // namespace

TEST(DateWarning, NinetyDaysOrMore) {
    // days is 0 whenever no warning is due, not the real distance: 2024-03-30 is 89 days after
    // 2024-01-01 and gives 0, the next day gives 90. A clock set back and an invalid saved date
    // also give 0.
    struct Case {
        QDate saved;
        QDate today;
        int days;
    };
    const std::vector<Case> cases = {
        {{2024, 1, 1}, {2024, 3, 31}, 90}, {{2024, 1, 1}, {2024, 3, 30}, 0}, {{2024, 1, 1}, {2023, 6, 1}, 0},
        {{2024, 1, 1}, {2025, 1, 1}, 366}, {QDate(), {2024, 3, 31}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cfDateWarningDays(c.saved, c.today), c.days) << c.today.toString().toStdString();
}

TEST(DateWarning, SavedRunTimeAndServerClock) {
    pstrLibCode = QStringLiteral("001");
    setSaved(QString());
    EXPECT_FALSE(cfGetSaveDateTime().isValid());
    cpSetSaveDateTime();
    const QDateTime server = cfGetSysDateTime();
    ASSERT_TRUE(server.isValid());
    // The two times are read one after the other, so a few seconds between them are allowed.
    EXPECT_LE(qAbs(cfGetSaveDateTime2().secsTo(server)), 5);
    EXPECT_EQ(cfGetSysDate().date(), server.date());
    // A library without its spare row: nothing saved, nothing read.
    pstrLibCode = QStringLiteral("999");
    cpSetSaveDateTime();
    EXPECT_FALSE(cfGetSaveDateTime().isValid());
    pstrLibCode = QStringLiteral("001");
}

TEST(DateWarning, WarningAcceptOrDecline) {
    struct Case {
        const char* button;
        bool starts;
    };
    // With this date a run saved on 2024-01-01 is exactly 90 days old, the smallest age that
    // warns.
    setMachineDateHook([] { return QDate(2024, 3, 31); });
    for (const Case& c : {Case{"btnExecute", true}, Case{"btnCancel", false}}) {
        setSaved(QStringLiteral("2024-01-01 10:00:00"));
        test::ModalDriver drive;
        QString shown;
        drive.when("bokla::TfDateWarning", [&](QWidget* w) {
            shown = w->findChild<QLabel*>(QStringLiteral("lblMachineDate"))->text();
            w->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        });
        EXPECT_EQ(cfCheckSystemDate(nullptr), c.starts);
        EXPECT_TRUE(drive.idle());
        EXPECT_EQ(shown, QStringLiteral("現在のマシン日付　[2024/03/31]（前回実行より90日経過）"));
    }
    setSaved(QStringLiteral("2024-01-02 10:00:00"));
    EXPECT_TRUE(cfCheckSystemDate(nullptr));  // 89 days: no warning
    setMachineDateHook(nullptr);
}

TEST(DateWarning, DeclinedStartClosesAndKeepsTheSavedTime) {
    db::Connection* saved = pconMain;
    setSystemCheckHook([](QWidget*) {
        pblnNormalVer = true;  // a stand-alone installation
        return 1;
    });
    setMachineDateHook([] { return QDate(2030, 1, 1); });
    setSaved(QStringLiteral("2024-01-01 10:00:00"));
    test::ModalDriver drive;
    drive.when("bokla::TfDateWarning",
               [](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click(); });
    {
        TfMain m;
        m.show();
        ASSERT_TRUE(drive.finish());
        QElapsedTimer t;
        t.start();
        while (!m.startupDone() && t.elapsed() < 5000) QApplication::processEvents();
        EXPECT_FALSE(m.isVisible());
    }
    // The form worked with shared connections of its own; they are closed before the test's
    // pointer returns, and savedText() reads after both steps.
    cpCloseAllCaches();
    pconMain = saved;
    EXPECT_EQ(savedText(), QStringLiteral("2024/01/01 10:00:00"));
    setMachineDateHook(nullptr);
    setSystemCheckHook(nullptr);
}
