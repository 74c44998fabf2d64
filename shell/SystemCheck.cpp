#include "shell/SystemCheck.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QThread>

#include "foundation/BaseForm.h"

#include "foundation/Func.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "platform/winsys/WinSys.h"
#include "shell/CenterServerFunc.h"
#include "shell/Main.h"
#include "shell/SchoolSet.h"
#include "shell/ServerSet.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemError.h"

namespace bokla {

namespace {
const QString kError = QStringLiteral("エラー");

TRetrySleep& retrySleep() {
    static TRetrySleep s = [](int ms) { QThread::msleep(ulong(ms)); };
    return s;
}

QWidget* gOwner = nullptr;

TfWaitMes* waitDialog() {
    if (!fWaitMes) {
        static TfWaitMes* own = new TfWaitMes();
        fWaitMes = own;
    }
    return fWaitMes;
}

bool cancelled() { return !waitDialog()->LoopFlg; }

void info(const QString& text) { cpStartupInfo(gOwner, text); }

void moveDbNameXx() {
    const QString xx = GetPath() + QStringLiteral("dbnamexx.zip");
    if (QFileInfo::exists(xx)) cpMoveFileTo(xx, cfGetAppPath(), QStringLiteral("dbname.zip"));
}
}  // namespace

void cpStartupInfo(QWidget* owner, const QString& text) {
    cfMsgBox2(owner, text, QStringLiteral("I"), QString(), mtInformation, mbOK, QStringLiteral("OK"));
}

void cpStartupDialogStyle(QWidget* dialog) {
    cpInitializeFormStyle(dialog);
    if (QScreen* s = QGuiApplication::primaryScreen()) dialog->move(s->geometry().center() - dialog->rect().center());
}

void cpSetRetrySleep(TRetrySleep sleep) {
    retrySleep() = sleep ? std::move(sleep) : TRetrySleep([](int ms) { QThread::msleep(ulong(ms)); });
}

int cfSystemCheck(QWidget* owner) {
    gOwner = owner;
    cpLoadDatasourceCredentials();
    const bool deskFree = cfMutexFree(QStringLiteral("BoklaDesk"));
    const bool storeFree = cfMutexFree(QStringLiteral("BoklaV5R2_BookStore"));
    if (!deskFree && !storeFree) {
        info(QStringLiteral("Bokla関連のソフトウェアが既に起動しています"));
        return 0;
    }
    if (!deskFree) {
        info(QStringLiteral("Boklaが既に起動しています"));
        return 0;
    }
    if (!storeFree) {
        info(QStringLiteral("Varnokが既に起動しています"));
        return 0;
    }
    // Into the folder the sound player reads.
    cpMoveSoundFiles(GetPath(), cfGetSoundPath());
    if (!cfDataBaseCheck(owner)) return -1;
    return cfMutexTake(QStringLiteral("BoklaDesk")) ? 1 : 0;
}

void cpMoveSoundFiles(const QString& sourceFolder, const QString& destFolder) {
    for (const QString& mask : {QStringLiteral("*.wav"), QStringLiteral("*.mid")}) {
        QStringList files;
        if (!cfGetFileList(nullptr, files, sourceFolder, mask)) continue;
        if (!files.isEmpty()) QDir().mkpath(destFolder);
        for (const QString& f : files) cpMoveFileTo(QDir(sourceFolder).filePath(f), destFolder, f);
    }
}

bool cfDataBaseCheck(QWidget* owner) {
    if (owner) gOwner = owner;
    QString server;
    const int r = cfDataBaseServerCheck(gOwner, server);
    if (r == 0) return false;
    if (r == 1) return true;
    TfServerSet dlg(gOwner);
    dlg.exec();
    if (dlg.cfCancel()) {
        info(QStringLiteral("データベース接続がキャンセルされたため、Boklaが起動できません。"));
        return false;
    }
    return true;
}

int cfDataBaseServerCheck(QWidget* owner, QString& server) {
    if (owner) gOwner = owner;
    TfWaitMes* w = waitDialog();
    const QString task = QStringLiteral("データベース確認中");
    w->pStart(gOwner, task, true);
    const QString configured = cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1);
    if (configured.isEmpty() || !cfServerConnecTest(cfCheckLocalHost(configured))) {
        w->pEnd();
        TfServerSet dlg(gOwner);
        dlg.exec();
        w->pStart(gOwner, task, true);
        if (dlg.cfCancel()) {
            w->pEnd();
            info(QStringLiteral("データベース接続がキャンセルされたため、Boklaが起動できません。"));
            return 0;
        }
    }
    server = cfCheckLocalHost(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1));
    if (cfConnectTest3(server) != 1) {
        bool ok = false;
        for (int n = 2; n <= 10 && !ok; ++n) {
            // The label is in a layout; the retry text replaces the task line in place.
            w->Mes->setText(QStringLiteral("接続に失敗しました。\r\n") + QStringLiteral("30") + QStringLiteral("秒後にリトライします。"));
            w->repaint();
            QCoreApplication::processEvents();
            if (cancelled() || !cfRetryWait()) {
                w->pEnd();
                return -1;
            }
            w->Mes->setText(QStringLiteral("ただいまリトライ") + QString::number(n) + QStringLiteral("回目です。"));
            w->repaint();
            if (cfConnectTest3(server) == 1) {
                ok = true;
                break;
            }
            QCoreApplication::processEvents();
            if (cancelled()) {
                w->pEnd();
                return -1;
            }
        }
        if (!ok) {
            QCoreApplication::processEvents();
            w->pEnd();
            info(QStringLiteral("通信が不安定です。ネットワークケーブル等の接続機器の確認をお願いします。"));
            TfSystemError err(gOwner);
            err.exec();
            return -1;
        }
    }
    if (cfDataBaseNameInitialize(QString()) == -1) {
        w->pEnd();
        TfSchoolSet dlg(gOwner);
        dlg.cpGetServerName(server);
        dlg.exec();
        w->pStart(gOwner, task, true);
        if (dlg.cfCancel()) {
            w->pEnd();
            info(QStringLiteral("学校設定がキャンセルされたため、Boklaが起動できません。"));
            return 0;
        }
        moveDbNameXx();
    }
    w->pEnd();
    return 1;
}

int cfConnectTest3(const QString& server) {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        if (cancelled()) return 0;
        QString code;
        if (cfServerAndDBConnectTest(server, code)) return 1;
    }
    QCoreApplication::processEvents();
    return -1;
}

bool cfRetryWait() {
    for (int i = 0; i < 300; ++i) {
        QCoreApplication::processEvents();
        if (cancelled()) return false;
        retrySleep()(100);
    }
    QCoreApplication::processEvents();
    return !cancelled();
}

bool cfServerConnecTest(const QString& server) {
    if (server.isEmpty()) return true;
    const QString r = server.count(QLatin1Char('.')) == 3 ? cfGetHostName(server) : cfGetIPAdress(server);
    return !r.startsWith(kError);
}

QString cfGetIPAdress(const QString& name) {
    const QString a = winsys::resolveIPv4(name);
    return a.isEmpty() ? kError : a;
}

QString cfGetHostName(const QString& address) { return winsys::isDottedIPv4(address) ? address : kError; }

bool cfServerAndDBConnectTest(const QString& server, QString& code) {
    code.clear();
    if (server.isEmpty() || cfServerConnecTest(server)) {
        const bool ok = cfDataBaseConnectTest(server);
        if (!ok) code = QStringLiteral("00060");
        return ok;
    }
    code = QStringLiteral("00059");
    return false;
}

bool cfServerAndDBConnectTest2() {
    const QString s = cfCheckLocalHost(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1));
    if (s.isEmpty() || cfServerConnecTest(s)) return cfDataBaseConnectTest(s);
    return false;
}

bool cfDataBaseConnectTest(const QString& server) {
    try {
        cpLoadDatasourceCredentials();
        db::Connection con;
        con.open(cfDbConnecString(server, pstrDBNameStem));
        db::Query q(con);
        q.setSql(QStringLiteral("select datname from pg_database where datname = :marker "));
        q.bind(QStringLiteral("marker"), pstrDBNameStem + QStringLiteral("999"));
        q.open();
        pblnNormalVer = q.eof();
        q.close();
        con.close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace bokla
