#pragma once
// A stand-in for the terminal maker's driver: terminals in cradles, each with its files.
#include <QHash>
#include <QString>
#include <functional>

#include "platform/handheld/HandyTerminal.h"

namespace bokla::test {

struct HandyFakeState {
    int terminals = 1;
    int id = 17;
    bool connectFails = false;
    bool transferFails = false;
    bool retryWhenNone = false;
    int appearOnSearch = 0;            // found from this search on (1 = the first), 0 = at once
    QHash<QString, QByteArray> files;  // the terminal's files by name ("2:TENKEN_HANDY.TXT")
    int searches = 0, connects = 0, disconnects = 0, fetches = 0, removals = 0;
    int pausedMs = 0;  // the cradle's pauses asked for (none is slept)
    // Told of each call as it arrives ("search", "connect", "id", "get", "remove", "disconnect").
    std::function<void(const QString&)> onCall;
};

class HandyFake : public THandyBackend {
public:
    explicit HandyFake(HandyFakeState& s) : mS(s) {}
    int searchTerminals() override;
    bool connectTerminal() override;
    int terminalId() override;
    bool getFile(const QString& remote, const QString& localPath) override;
    bool removeFile(const QString& remote) override;
    void disconnectTerminal() override;
    bool retrySearchWhenNone() const override { return mS.retryWhenNone; }
    void pause(int ms) override { mS.pausedMs += ms; }

private:
    void told(const char* call) {
        if (mS.onCall) mS.onCall(QLatin1String(call));
    }
    HandyFakeState& mS;
};

}  // namespace bokla::test
