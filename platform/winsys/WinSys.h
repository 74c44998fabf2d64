#pragma once
// Operating-system services the programs share: named mutexes, the process list,
// starting a program and waiting for it, computer and host names.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace bokla::winsys {

// Named mutexes of one installation: lock files in a folder keyed by the program folder,
// so every program of the installation sees the same names. A lock is released when its
// process ends, so a crashed owner leaves the mutex free. The folder belongs to the user
// and only the user can write to it (XDG_RUNTIME_DIR, else "bokla-<uid>" in the temporary
// folder), so another user cannot hold a lock of ours.
QString mutexFolder();
QString mutexLockPath(const QString& name);
// True when no other process owns the mutex; never keeps ownership.
bool mutexFree(const QString& name);
// Takes ownership without waiting; held until the process ends.
bool mutexTake(const QString& name);

// File names of the executables of all running processes; false when /proc cannot be read.
bool processList(QStringList& names);
// Compared without regard to case, as the process names of the original platform.
bool processExists(const QString& exeName);

// Starts argv[0] with the remaining arguments (no shell) in the working folder, waits
// without limit and returns the exit code; -1 when it could not be started or crashed.
// env empty: the caller's environment. Without showOutput the program's output is dropped.
int execAndWait(const QStringList& argv, const QString& workDir, const QProcessEnvironment& env = QProcessEnvironment(),
                bool showOutput = true);

// This computer's host name as the network stack reports it.
QString hostName();
// The first IPv4 address of a name in dotted form; empty when it does not resolve.
QString resolveIPv4(const QString& name);
// A valid dotted IPv4 address (four numbers 0..255).
bool isDottedIPv4(const QString& text);

// A debugger is attached to this process (a tracer, on Linux).
bool debuggerPresent();

}  // namespace bokla::winsys
