// Fuzz target: a reply of the online catalogue's sync service on its whole way through the
// sync tool: taken in pieces within its cap, read as text, its code and its request time,
// and that time written to a settings file, which must keep its one key.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "foundation/IniFile.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tools/sync/OpalixDbSync/DBSyncFunc.h"

BOKLA_FUZZ_TARGET(sync_transport) {
    using namespace bokla;
    using namespace bokla::dbsync;
    if (size < 2) return 0;
    // The first byte picks the cap (up to 16 KB), the second the size of the pieces.
    const qsizetype cap = qsizetype(data[0]) * 64 + 1;
    const size_t piece = size_t(data[1] % 64) + 1;
    data += 2;
    size -= 2;
    TReplySink sink(cap);
    bool refused = false;
    for (size_t at = 0; at < size; at += piece)
        if (!sink.add(reinterpret_cast<const char*>(data) + at, qsizetype(std::min(piece, size - at)))) {
            refused = true;
            break;
        }
    if (refused != (qsizetype(size) > cap) || sink.over() != refused) __builtin_trap();
    // Nothing past the cap is kept, and a refused reply keeps nothing at all.
    if (sink.bytes().size() > cap || (refused && !sink.bytes().isEmpty())) __builtin_trap();
    if (refused) return 0;

    const QString reply = QString::fromUtf8(sink.bytes());
    const int code = cfReplyCode(reply);
    if (code != -1 && code != 0 && code != 1 && code != 8 && code != 9) __builtin_trap();
    bool malformed = false;
    const QString time = cfSyncRequestFromReply(sink.bytes(), &malformed);
    if (time != kNoRequest && !cfIsSyncRequestTime(time)) __builtin_trap();
    if (malformed && time != kNoRequest) __builtin_trap();

    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bokla-fuzz-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("sync.ini"));
    QFile::remove(path);
    IniFile ini(path);
    if (!ini.setValue(QStringLiteral("Luncher"), QStringLiteral("SyncReqDateTime"), time)) __builtin_trap();
    // Whatever the service sent, it is taken as it is or refused: never a line of its own.
    ini.setValue(QStringLiteral("Luncher"), QStringLiteral("Reply"), reply);
    ini.save();
    IniFile back(path);
    if (!back.load() || back.sections() != QStringList{QStringLiteral("Luncher")}) __builtin_trap();
    const QStringList keys = back.keys(QStringLiteral("Luncher"));
    if (keys.isEmpty() || keys.size() > 2 || keys.first() != QStringLiteral("SyncReqDateTime")) __builtin_trap();
    if (back.value(QStringLiteral("Luncher"), QStringLiteral("SyncReqDateTime"), QString()) != time) __builtin_trap();
    return 0;
}
