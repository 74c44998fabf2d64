#pragma once
// Password-protected ZIP archives through libzip.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

namespace bokla::archive {

enum class ZipCrypt { None, Traditional, Aes256 };

// TooLarge: over the caps of archiveLimits() (entries, an entry's or the total size as written).
enum class ZipStatus {
    Ok,
    NotFound,
    NoEntry,
    WrongPassword,
    Damaged,
    UnsafePath,
    WriteError,
    NotEncrypted,
    Stopped,
    TooLarge
};

// A short text of a status, for messages and logs.
QString zipStatusText(ZipStatus s);

// One entry: its name inside the archive and the file on disk.
using ZipEntry = QPair<QString, QString>;

// Writes a new archive (an old file is replaced) with maximum compression.
ZipStatus zipFiles(const QString& archivePath, const QList<ZipEntry>& entries, const QString& password, ZipCrypt crypt);

// Writes a new archive of one entry whose bytes come from `read` (up to size bytes into data;
// 0 at the end, -1 on a failure), compressed and encrypted as they come, never whole in
// memory or on disk; deflate at `level` (1 fastest .. 9 smallest). A failure of read, or of
// the writing, leaves no archive.
using ZipReader = std::function<qint64(char* data, qint64 size)>;
ZipStatus zipStream(const QString& archivePath, const QString& entryName, const ZipReader& read,
                    const QString& password, ZipCrypt crypt, int level);
// The deflate level of database backups: fast enough to keep up with pg_dump, so a backup
// takes about as long as the dump alone.
constexpr int kBackupLevel = 1;
// The written archives are readable by their owner only (0600).
void ownerOnly(const QString& path);

// The names of the entries, in archive order; TooLarge above the entry cap of archiveLimits().
ZipStatus zipEntryNames(const QString& archivePath, QStringList& names);

// The first entry (in archive order) read into memory, at most the text-file cap of
// archiveLimits(); the password is checked against it.
ZipStatus zipReadFirstEntry(const QString& archivePath, const QString& password, QByteArray& data,
                            QString* entryName = nullptr);

// The first entry handed to `sink` in chunks, never whole in memory. With `needEncrypted`
// an entry stored without encryption is refused (NotEncrypted). Stopped: the sink said no.
using ZipSink = std::function<bool(const char* data, qsizetype size)>;
ZipStatus zipStreamFirstEntry(const QString& archivePath, const QString& password, const ZipSink& sink,
                              bool needEncrypted);

// Unpacks every entry below the folder, streamed, within archiveLimits(). Nothing is
// written when any entry name is absolute or climbs out with ".."; on any failure what was
// written (files and the folders made for them) is removed again.
ZipStatus zipExtractAll(const QString& archivePath, const QString& folder, const QString& password);

// The archive password of database backups as stored (scrambled): [Archive] "Password"
// of the settings file, shared by the programs that write and read the archives. Made at
// random (and written there) the first time an installation without one asks.
QString backupPasswordStored();
// The built-in password of the archives written before installations had their own (stored
// form): only tried on an archive the installation's password does not open.
QString legacyBackupPasswordStored();

// A relative entry name that stays inside its folder.
bool isSafeEntryName(const QString& name);

}  // namespace bokla::archive
