#pragma once
// A call of a remote service made off the screen's thread: the screen stays drawn, the
// progress dialog offers its cancel, and the librarian waits at most the bound.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace bokla {

// Runs work on a worker thread and waits for it; from the screen's thread, the progress
// dialog (its cancel button) shows once the call takes longer than a moment. work gets a
// flag that turns non-zero when the caller stops waiting. False: cancelled or over boundMs
// (the worker then ends on its own and its result is dropped).
bool cpRunPeerCall(QWidget* parent, const QString& task, int boundMs, std::function<void(const int32_t* cancel)> work);

// The same with a result; whenStopped when the call was cancelled or ran out of time.
template <class T>
T cfRunPeerCall(QWidget* parent, const QString& task, int boundMs, std::function<T(const int32_t* cancel)> work,
                T whenStopped = T()) {
    auto result = std::make_shared<T>();
    const bool done =
        cpRunPeerCall(parent, task, boundMs, [result, work](const int32_t* cancel) { *result = work(cancel); });
    return done ? *result : whenStopped;
}

// The bound of a TOOLi-S call: [TOOLiS] "TotalTimeout" of the settings file, seconds, default 25.
int cfTooliCallBoundMs();
// The wait for a MARC web-service call: its [Sorvik] "TotalTimeout" and a little more.
int cfSorvikCallBoundMs();

}  // namespace bokla
