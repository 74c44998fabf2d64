#pragma once
// What the two pipe tools of a backup share: the archive key they take, and a main in which a closed pipe
// and any failure end the run with exit code 1.
#include <csignal>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "platform/archive/Zip.h"

namespace bokla::pipetool {

// BOKLA_ARCHIVE_PASSWORD (scrambled, as stored), never the command line; without it the installation's.
inline QString storedKey() {
    const QString stored = qEnvironmentVariable("BOKLA_ARCHIVE_PASSWORD");
    return stored.isEmpty() ? archive::backupPasswordStored() : stored;
}

template <class Run>
int main(int argc, char** argv, Run run) {
    // A closed pipe is a write error, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments());
    } catch (...) {
        return 1;
    }
}

}  // namespace bokla::pipetool
