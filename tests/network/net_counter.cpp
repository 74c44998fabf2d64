// A workstation's counter for the network test: lends through the loan screen's routines
// on the connection the program folder's settings name (BOKLA_HOME, its BOKLALogin.ini and
// data sources), or tells a copy's state.
//   net_counter lend CARD BOOK    -> "lent ID" or "refused CODES"
//   net_counter state BOOK        -> "lent USER" or "free"
//   net_counter probe             -> "connected" or "refused CODE TEXT" (the start-up test)
//   net_counter school ID         -> "ok" or "refused MESSAGE": the school set-up dialog's
//                                    check of a centre school, the password on standard input
//   net_counter restore DUMP LIVE WORK -> "restored" or "refused REASON": the restore's load
//                                    of a dump (archived here with the folder's key) into the
//                                    work database WORK, logged in to LIVE as the folder's role
//   net_counter screenrestore LIVE -> "restored" or "refused TEXTS": the restore screen's run
//                                    on LIVE with a backup of it just made (boxes answered Yes)
#include <QStringList>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include <QTemporaryDir>

#include "admin/RestoreRun.h"
#include "bench/centre/CounterScan.h"
#include "foundation/MsgBox.h"
#include "foundation/Scramble.h"
#include "platform/archive/Zip.h"
#include "shell/StartUpFunc.h"
#include "foundation/Func2.h"
#include "foundation/db/Connection.h"
#include "foundation/SettingsFile.h"
#include "shell/CenterServerFunc.h"
#include "shell/SystemCheck.h"

using namespace bokla;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const bool lend = a.size() == 4 && a[1] == QLatin1String("lend");
    const bool state = a.size() == 3 && a[1] == QLatin1String("state");
    if (a.size() == 2 && a[1] == QLatin1String("probe")) {
        // The program's own connection test at start-up, on the folder's server setting.
        QString code;
        const QString server =
            cfCheckLocalHost(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1));
        if (cfServerAndDBConnectTest(server, code))
            std::printf("connected\n");
        else
            std::printf("refused %s %s\n", qPrintable(code), qPrintable(cfLoginRefusalText(code)));
        return 0;
    }
    if (a.size() == 3 && a[1] == QLatin1String("school")) {
        cpLoadDatasourceCredentials();
        const QString pass = QTextStream(stdin).readLine();
        QString message;
        const QString server =
            cfCheckLocalHost(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1));
        if (cfCheckSchool(a[2], pass, message, server) == 1)
            std::printf("ok\n");
        else
            std::printf("refused %s\n", qPrintable(message));
        return 0;
    }
    if (a.size() == 5 && a[1] == QLatin1String("restore")) {
        db::Connection live;
        try {
            cpLoadDatasourceCredentials();
            live.open(cfDbConnecString(QString(), a[3]));
            pconMain = &live;
            pstrDBNameMain = a[3];
            QTemporaryDir dir;
            const QString arc = dir.filePath(QStringLiteral("r.kzp7"));
            archive::zipFiles(arc, {{QStringLiteral("dump"), a[2]}}, cfDecodeLocal(cfGetBackupPasswordStored()),
                              archive::ZipCrypt::Aes256);
            TRestoreRun(nullptr, nullptr).pCreateTempDataBase(a[4]);
            // Every error-log row of this restore, not only the last: a later row (a clean-up's)
            // would hide the load's own reason.
            auto mark = cfMkQuery(false);
            mark->openSql(QStringLiteral("select count(*) as n from syserr_log"));
            const qlonglong before = mark->i64(QStringLiteral("n"));
            QString error;
            if (cfRestoreArchive(arc, a[4], QString(), error) == 1) {
                std::printf("restored\n");
            } else {
                auto q = cfMkQuery(false);
                q->openSql(
                    QStringLiteral("select naiyo from syserr_log order by syori_date, ctid offset %1").arg(before));
                QStringList logged;
                for (; !q->eof(); q->next()) logged << q->str(QStringLiteral("naiyo")).simplified();
                std::printf("refused %s\n", qPrintable(logged.isEmpty() ? error : logged.join(QStringLiteral(" | "))));
            }
        } catch (const std::exception& e) {
            std::printf("refused %s\n", e.what());
        }
        pconMain = nullptr;
        return 0;
    }
    if (a.size() == 3 && a[1] == QLatin1String("screenrestore")) {
        db::Connection live;
        QStringList boxes;
        setMsgBoxHook([&](const MsgBoxCall& c) {
            boxes << c.kind + c.code + QLatin1Char(' ') + c.text.simplified();
            return (c.buttons & mbYes) ? mrYes : mrOk;
        });
        try {
            cpLoadDatasourceCredentials();
            live.open(cfDbConnecString(QString(), a[2]));
            pconMain = &live;
            pstrDBNameMain = a[2];
            pstrDBNameTemp = a[2] + QStringLiteral("tmp");
            pstrLibCode = QStringLiteral("001");
            TRestoreRun::pauseMs = 0;
            QTemporaryDir dir;
            QString error;
            if (cfDataBaseBackup(nullptr, dir.path() + QLatin1Char('/'), QStringLiteral("b"), false, nullptr, error) !=
                1) {
                std::printf("refused backup %s\n", qPrintable(error));
            } else if (TRestoreRun(nullptr, nullptr).fExecuteRestore(dir.filePath(QStringLiteral("b.kzp7"))) == 1) {
                std::printf("restored\n");
            } else {
                auto q = cfMkQuery(false);
                q->openSql(QStringLiteral("select naiyo from syserr_log order by syori_date desc limit 1"));
                std::printf("refused %s / %s\n", qPrintable(boxes.join(QLatin1Char('|'))),
                            qPrintable(q->eof() ? QString() : q->str(QStringLiteral("naiyo")).simplified()));
            }
        } catch (const std::exception& e) {
            std::printf("refused %s\n", e.what());
        }
        pconMain = nullptr;
        return 0;
    }
    if (!lend && !state) {
        std::fprintf(
            stderr,
            "usage: net_counter lend CARD BOOK | state BOOK | probe | school ID | restore DUMP LIVE WORK | screenrestore LIVE\n");
        return 2;
    }
    db::Connection main;
    try {
        cpLoadDatasourceCredentials();
        // The server of [Login] dbServer, the data source "tosho" of the folder.
        main.open(cfDbConnecString(QString(), QString()));
        pconMain = &main;
        pstrLibCode = QStringLiteral("001");
        if (lend) {
            TRentalSettings s;
            s.msgtype_other_ren = 0;  // a copy lent to someone else is refused, not taken back
            const bench::TCounterLoan r =
                bench::lendAtCounter(a[2], a[3], s, QDate::currentDate(), QStringLiteral("10:00"));
            if (r.lent)
                std::printf("lent %d\n", r.loanId);
            else
                std::printf("refused %s\n", qPrintable(r.refusal));
        } else {
            auto q = cfMkQuery(false);
            q->setSql(QStringLiteral("select user_id from rental where lib_id = :lib and accn = :accn"
                                     " and return_date is null"));
            q->bind(QStringLiteral("lib"), pstrLibCode);
            q->bind(QStringLiteral("accn"), cfMkAccn(a[2], 0, true));
            q->open();
            if (q->eof())
                std::printf("free\n");
            else
                std::printf("lent %s\n", qPrintable(q->str(QStringLiteral("user_id"))));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "net_counter: %s\n", e.what());
        pconMain = nullptr;
        return 1;
    }
    pconMain = nullptr;
    return 0;
}
