/*
 * Reads the unpacking caps from the settings file, counts unpacked bytes against them, and reads
 * whole files under a cap. A budget keeps its own copy of the caps; an unpacker calls startEntry()
 * before each entry and then add() for its bytes. Once either returns false, the unpacking has to
 * stop.
 */
#include "platform/archive/Limits.h"

#include <QFile>

#include "foundation/IniFile.h"
#include "foundation/SettingsFile.h"

namespace bokla::archive {

namespace {
// With unit 1 << 20, "16" gives 16777216; "", "0", "-5" and "16 MB" keep def.
qint64 setting(const IniFile& ini, const char* key, qint64 def, qint64 unit) {
    bool ok = false;
    const qint64 v =
        ini.value(QStringLiteral("Archive"), QString::fromLatin1(key), QString()).trimmed().toLongLong(&ok);
    return ok && v > 0 ? v * unit : def;
}
}  // namespace

TArchiveLimits archiveLimits() {
    TArchiveLimits l;
    IniFile ini(GetPath() + QStringLiteral("BOKLALogin.ini"));
    ini.load();
    l.maxEntryBytes = setting(ini, "MaxEntryMB", l.maxEntryBytes, 1 << 20);
    l.maxTotalBytes = setting(ini, "MaxTotalMB", l.maxTotalBytes, 1 << 20);
    l.maxEntries = setting(ini, "MaxEntries", l.maxEntries, 1);
    l.maxTextFileBytes = setting(ini, "MaxTextFileMB", l.maxTextFileBytes, 1 << 20);
    l.maxWorkbookBytes = setting(ini, "MaxWorkbookMB", l.maxWorkbookBytes, 1 << 20);
    l.maxSyncReplyBytes = setting(ini, "MaxSyncReplyKB", l.maxSyncReplyBytes, 1 << 10);
    l.maxIllReplyBytes = setting(ini, "MaxIllReplyKB", l.maxIllReplyBytes, 1 << 10);
    l.maxIllRestoreBytes = setting(ini, "MaxIllRestoreKB", l.maxIllRestoreBytes, 1 << 10);
    return l;
}

// Tests the declared size against what is left but does not count it, as only add() moves mTotal:
// with 500 MB of 512 MB written, an entry declaring 20 MB is refused.
bool TUnpackBudget::startEntry(qint64 declaredBytes) {
    mEntry = 0;
    if (++mEntries > mLimits.maxEntries) return false;
    return declaredBytes <= mLimits.maxEntryBytes && mTotal + declaredBytes <= mLimits.maxTotalBytes;
}

bool TUnpackBudget::add(qint64 bytes) {
    mEntry += bytes;
    mTotal += bytes;
    return mEntry <= mLimits.maxEntryBytes && mTotal <= mLimits.maxTotalBytes;
}

bool readWholeFile(const QString& path, QByteArray& data, qint64 maxBytes) {
    data.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // The size on disk may change under us: never read more than the cap and one byte.
    if (f.size() > maxBytes) return false;
    // The one byte more tells a file that grew past the cap from one that just fits it.
    data = f.read(maxBytes + 1);
    if (data.size() > maxBytes || f.error() != QFileDevice::NoError) {
        data.clear();
        return false;
    }
    return true;
}

}  // namespace bokla::archive
