/*
 * Plays the terminal driver from a HandyFakeState that the test owns and can change between calls.
 * Each method here reports its call through told, the counted ones after raising their counter,
 * before the result is worked out, so failed calls are seen too.
 */
#include "tests/fakes/handheld/HandyFake.h"

#include <QFile>

namespace bokla::test {

int HandyFake::searchTerminals() {
    ++mS.searches;
    told("search");
    // With appearOnSearch = 3, the first two searches find 0.
    return mS.searches >= mS.appearOnSearch ? mS.terminals : 0;
}

bool HandyFake::connectTerminal() {
    ++mS.connects;
    told("connect");
    return !mS.connectFails;
}

bool HandyFake::getFile(const QString& remote, const QString& localPath) {
    ++mS.fetches;
    told("get");
    if (mS.transferFails || !mS.files.contains(remote)) return false;
    QFile f(localPath);
    if (!f.open(QIODevice::WriteOnly)) return false;
    return f.write(mS.files.value(remote)) == mS.files.value(remote).size();
}

bool HandyFake::removeFile(const QString& remote) {
    ++mS.removals;
    told("remove");
    if (mS.transferFails) return false;
    mS.files.remove(remote);
    return true;
}

int HandyFake::terminalId() {
    told("id");
    return mS.id;
}

void HandyFake::disconnectTerminal() {
    ++mS.disconnects;
    told("disconnect");
}

}  // namespace bokla::test
