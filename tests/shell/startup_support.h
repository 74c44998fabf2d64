#pragma once
// Shared pieces of the start-up tests: another process holding a mutex, modal dialogs
// answered by the test, the installation's tools beside the program folder.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <functional>
#include <map>

#include "foundation/SettingsFile.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "platform/winsys/WinSys.h"

namespace bokla::test {

struct OtherHolder {
    QProcess p;
    QString mName;
    explicit OtherHolder(const QString& name) : mName(name) {
        p.start(QStringLiteral("flock"), {QStringLiteral("-x"), QStringLiteral("-o"), winsys::mutexLockPath(name),
                                          QStringLiteral("sleep"), QStringLiteral("30")});
        p.waitForStarted();
        for (int i = 0; i < 100 && winsys::mutexFree(name); ++i) QThread::msleep(20);
    }
    ~OtherHolder() {
        p.kill();
        p.waitForFinished();
        // Under load the kernel may drop the dead owner's lock a moment after its end is seen.
        for (int i = 0; i < 250 && !winsys::mutexFree(mName); ++i) QThread::msleep(20);
    }
};

// Answers each modal dialog by its object name and records the order they came in.
class DialogDriver {
public:
    std::vector<QString> seen;
    std::map<QString, std::function<void(QDialog*)>> actions;
    DialogDriver() {
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // The progress dialog keeps input to itself while it shows; it asks nothing.
            if (!d || d == fWaitMes || d->property("answered").toBool() || !d->isVisible()) return;
            d->setProperty("answered", true);
            seen.push_back(d->objectName());
            auto it = actions.find(d->objectName());
            if (it != actions.end())
                it->second(d);
            else
                d->reject();
        });
        mTimer.start(5);
    }
    static void click(QDialog* d, const char* button) {
        if (auto* b = d->findChild<QPushButton*>(QString::fromLatin1(button))) b->click();
    }

private:
    QTimer mTimer;
};

// The programs of the build beside the test program, linked into the program folder.
inline void linkTool(const QString& name) {
    const QString target = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    QFile::remove(GetPath() + name);
    QFile::link(target, GetPath() + name);
}

inline QStringList texts(const std::vector<MsgBoxCall>& calls) {
    QStringList t;
    for (const MsgBoxCall& c : calls) t << c.text;
    return t;
}

}  // namespace bokla::test
