#pragma once
// Shared pieces of the shell tests: modal dialogs driven from a timer, a recording speech
// engine, and a test operator with chosen rights.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <deque>
#include <functional>

#include "foundation/FuncPCTK.h"
#include "tests/support/TestDb.h"
#include "tests/support/Voice.h"

namespace bokla::test {

// Runs each step when a modal widget of its class is on top; steps run inside the
// modal's own event loop.
class ModalDriver {
public:
    using Step = std::function<void(QWidget*)>;
    ModalDriver() {
        mTimer.setInterval(10);
        QObject::connect(&mTimer, &QTimer::timeout, [this] { tick(); });
        mTimer.start();
    }
    void when(const char* className, Step step) { mSteps.push_back({className, std::move(step)}); }
    bool idle() const { return mSteps.empty(); }
    // Processes events until every step ran (or the time is up).
    bool finish(int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (!mSteps.empty() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
        return mSteps.empty();
    }

private:
    void tick() {
        if (mSteps.empty() || mBusy) return;
        QWidget* top = QApplication::activeModalWidget();
        if (!top || !top->isVisible() || !top->inherits(mSteps.front().first)) return;
        Step s = std::move(mSteps.front().second);
        mSteps.pop_front();
        mBusy = true;
        s(top);
        mBusy = false;
    }
    QTimer mTimer;
    std::deque<std::pair<const char*, Step>> mSteps;
    bool mBusy = false;
};

// A global put back as it was when the scope ends.
template <typename T>
class ScopedRestore {
public:
    explicit ScopedRestore(T& ref) : mRef(ref), mSaved(ref) {}
    ScopedRestore(T& ref, T value) : mRef(ref), mSaved(ref) { mRef = std::move(value); }
    ~ScopedRestore() { mRef = mSaved; }

private:
    T& mRef;
    T mSaved;
};

// The settings file starts empty and is emptied again at the end of the scope.
struct IniGuard {
    IniGuard() { writeIni(QString()); }
    ~IniGuard() { writeIni(QString()); }
};

// A test operator of library "001" with the keypad password digits and rights: groups
// (menu_id -1) and items given as {group, item, valid}.
struct Right {
    int group;
    int item;
    int valid;
};
void makeOperator(int id, const QString& name, const QString& digits, const std::vector<Right>& rights,
                  int speechOff = 1, int startGroup = 0);

}  // namespace bokla::test
