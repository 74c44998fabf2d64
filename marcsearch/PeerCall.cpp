#include "marcsearch/PeerCall.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/Logs.h"
#include "foundation/SettingsFile.h"
#include "foundation/IniFile.h"
#include "foundation/WaitMes.h"

namespace bokla {

namespace {
struct TPeerState {
    int32_t cancel = 0;  // read by the worker with an atomic load
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    void stop() { __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED); }
    bool waitDone(int ms) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done; });
    }
};

// A quick answer never shows the dialog nor runs the screen's events.
constexpr int kQuietMs = 300;
}  // namespace

bool cpRunPeerCall(QWidget* parent, const QString& task, int boundMs, std::function<void(const int32_t* cancel)> work) {
    auto state = std::make_shared<TPeerState>();
    std::thread([state, work = std::move(work)] {
        try {
            work(&state->cancel);
        } catch (...) {
            // The caller's work catches its own failures; nothing may leave the thread.
        }
        std::lock_guard<std::mutex> lock(state->m);
        state->done = true;
        state->cv.notify_all();
    }).detach();

    QElapsedTimer clock;
    clock.start();
    if (state->waitDone(std::min(kQuietMs, boundMs))) return true;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    const bool screen = app && QThread::currentThread() == app->thread();
    if (!screen) {
        if (state->waitDone(int(std::max<qint64>(0, boundMs - clock.elapsed())))) return true;
        state->stop();
        return false;
    }
    std::unique_ptr<TfWaitMes> own;
    TfWaitMes* wait = fWaitMes;
    if (!wait) {
        own = std::make_unique<TfWaitMes>(parent);
        wait = own.get();
    }
    // Under a dialog already shown by a longer task the call only watches its cancel.
    const bool mine = !wait->isVisible();
    if (mine) wait->pStart(parent, task, true);
    bool done = false;
    while (!(done = state->waitDone(20)) && wait->LoopFlg && clock.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
    const bool cancelled = !wait->LoopFlg;
    if (mine) wait->pEnd();
    if (done) return true;
    state->stop();
    cpSetSysErrLog2(nullptr, QStringLiteral("remote call ") +
                                 (cancelled ? QStringLiteral("cancelled: ") : QStringLiteral("timed out: ")) + task);
    return false;
}

namespace {
int boundMs(const QString& section, int defSec) {
    IniFile ini(GetPath() + QStringLiteral("BOKLALogin.ini"));
    ini.load();
    bool ok = false;
    const int v = ini.value(section, QStringLiteral("TotalTimeout"), QString()).trimmed().toInt(&ok);
    return (ok && v > 0 ? v : defSec) * 1000;
}
}  // namespace

int cfTooliCallBoundMs() { return boundMs(QStringLiteral("TOOLiS"), 25); }

// The library keeps to the same setting itself; the wait ends a little after it.
int cfSorvikCallBoundMs() { return boundMs(QStringLiteral("Sorvik"), 25) + 2000; }

}  // namespace bokla
