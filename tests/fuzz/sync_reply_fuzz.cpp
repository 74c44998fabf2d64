// Fuzz target: the online catalogue's replies as the sync tool reads them (reply codes and
// the request time of a full re-send).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzTarget.h"
#include "tools/sync/OpalixDbSync/DBSyncFunc.h"

BOKLA_FUZZ_TARGET(sync_reply) {
    using namespace bokla::dbsync;
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const int code = cfReplyCode(reply);
    if (code != -1 && code != 0 && code != 1 && code != 8 && code != 9) __builtin_trap();
    // the time is upper-cased text of the reply, or the no-request time
    const QString time = cfParseSyncRequest(reply);
    if (time.toUpper() != time || (time != kNoRequest && !reply.toUpper().contains(time))) __builtin_trap();
    return 0;
}
