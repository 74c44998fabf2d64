/*
 * Routes each library call to the backend currently installed, after checking the number of
 * arguments. Two process-wide slots hold the state: the shipped backend, made once and kept, and
 * the current one, which starts out as the shipped one. Whether the shipped backend is in use is
 * decided by comparing the two pointers.
 */
#include "platform/tooli/TOOLiLink.h"

#include <mutex>

#include "foundation/Logs.h"

namespace bokla::tooli {

namespace {

// Without the vendor's client there is no service: every call answers with nothing, which
// the callers take for "no reply" (message I/00191).
class TUnavailableBackend : public TOOLiLinkBackend {
public:
    QString call(TOOLiCall function, const TOOLiArgs&) override {
        // Logged once per backend object, with the name of the first function called; later calls
        // return empty without a log line.
        std::call_once(mLogged, [function] {
            cpSetSysErrLog2(nullptr, QStringLiteral("TOOLi-S client library not installed (") +
                                         tooliCallName(function) + QStringLiteral(")"));
        });
        return QString();
    }

private:
    std::once_flag mLogged;
};

std::shared_ptr<TOOLiLinkBackend>& shipped() {
    static std::shared_ptr<TOOLiLinkBackend> b = std::make_shared<TUnavailableBackend>();
    return b;
}

std::shared_ptr<TOOLiLinkBackend>& current() {
    static std::shared_ptr<TOOLiLinkBackend> b = shipped();
    return b;
}

}  // namespace

// A new enumerator needs its case here and in tooliCallName(); without one its count is 0 and
// call() turns down a non-empty argument list.
int tooliArgCount(TOOLiCall call) {
    switch (call) {
    case TOOLiCall::searchItiran:
    case TOOLiCall::searchItiran2:
        return 26;
    case TOOLiCall::searchSyosai:
    case TOOLiCall::downloadDelivFile:
        return 19;
    case TOOLiCall::downloadMarc:
    case TOOLiCall::searchDeliv:
        return 20;
    }
    return 0;
}

QString tooliCallName(TOOLiCall call) {
    switch (call) {
    case TOOLiCall::searchItiran:
        return QStringLiteral("searchItiran");
    case TOOLiCall::searchItiran2:
        return QStringLiteral("searchItiran2");
    case TOOLiCall::searchSyosai:
        return QStringLiteral("searchSyosai");
    case TOOLiCall::downloadMarc:
        return QStringLiteral("downloadMarc");
    case TOOLiCall::searchDeliv:
        return QStringLiteral("searchDeliv");
    case TOOLiCall::downloadDelivFile:
        return QStringLiteral("downloadDelivFile");
    }
    return QString();
}

std::shared_ptr<TOOLiLinkBackend> setTOOLiLinkBackend(std::shared_ptr<TOOLiLinkBackend> backend) {
    std::shared_ptr<TOOLiLinkBackend> previous = current();
    current() = backend ? std::move(backend) : shipped();
    // The shipped backend is reported as null, so handing the returned value back to this function
    // restores the earlier state in either case.
    return previous == shipped() ? nullptr : previous;
}

bool tooliLinkIsShipped() { return current() == shipped(); }

QString call(TOOLiCall function, const TOOLiArgs& args) {
    if (args.size() != tooliArgCount(function)) return QString();
    // This copy of the pointer keeps the backend alive until the reply is back, even if the
    // backend is replaced during its own call.
    std::shared_ptr<TOOLiLinkBackend> b = current();
    return b->call(function, args);
}

}  // namespace bokla::tooli
