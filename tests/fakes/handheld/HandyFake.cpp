#include "tests/fakes/handheld/HandyFake.h"

#include <QFile>

namespace bokla::test {

int HandyFake::searchTerminals() {
    ++mS.searches;
    return mS.searches >= mS.appearOnSearch ? mS.terminals : 0;
}

bool HandyFake::connectTerminal() {
    ++mS.connects;
    return !mS.connectFails;
}

bool HandyFake::getFile(const QString& remote, const QString& localPath) {
    ++mS.fetches;
    if (mS.transferFails || !mS.files.contains(remote)) return false;
    QFile f(localPath);
    if (!f.open(QIODevice::WriteOnly)) return false;
    return f.write(mS.files.value(remote)) == mS.files.value(remote).size();
}

bool HandyFake::removeFile(const QString& remote) {
    ++mS.removals;
    if (mS.transferFails) return false;
    mS.files.remove(remote);
    return true;
}

}  // namespace bokla::test
