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
enum class ZipStatus { Ok, NotFound, NoEntry, WrongPassword, Damaged, UnsafePath, WriteError, NotEncrypted, Stopped, TooLarge };

// A short text of a status, for messages and logs.
QString zipStatusText(ZipStatus s);

// One entry: its name inside the archive and the file on disk.
using ZipEntry = QPair<QString, QString>;

// Writes a new archive (an old file is replaced) with maximum compression.
ZipStatus zipFiles(const QString& archivePath, const QList<ZipEntry>& entries, const QString& password,
                   ZipCrypt crypt);

// The names of the entries, in archive order.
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
// of the settings file, shared by the programs that write and read the archives.
QString backupPasswordStored();

// A relative entry name that stays inside its folder.
bool isSafeEntryName(const QString& name);

}  // namespace bokla::archive
