#pragma once
// The caps on what an outside archive may unpack to and on a file read whole, shared by
// every unpacker and every reader of a file a user picks: a small archive must never fill
// the disk or the memory, a chosen file never the memory.
#include <QString>
#include <QtGlobal>

namespace bokla::archive {

struct TArchiveLimits {
    qint64 maxEntryBytes = 256LL << 20;     // one entry, as written
    qint64 maxTotalBytes = 512LL << 20;     // every entry of one archive together
    qint64 maxEntries = 10000;              // entries of one archive
    qint64 maxTextFileBytes = 16LL << 20;   // a file of an archive or a text file a user picks, read whole
    qint64 maxWorkbookBytes = 16LL << 20;   // a workbook a user picks (".xls", ".xlsx")
    qint64 maxSyncReplyBytes = 64LL << 10;  // one reply of the online catalogue's sync service
    qint64 maxIllReplyBytes = 1LL << 20;    // a reply of the inter-library-loan server: lists, a lending's books
    qint64 maxIllRestoreBytes = 8LL << 20;  // one page of its history
};

// [Archive] "MaxEntryMB", "MaxTotalMB", "MaxEntries", "MaxTextFileMB", "MaxWorkbookMB",
// "MaxSyncReplyKB", "MaxIllReplyKB", "MaxIllRestoreKB" of the settings file;
// a missing, zero or unreadable value keeps the default.
TArchiveLimits archiveLimits();

// Counts what an unpacker writes against the caps.
class TUnpackBudget {
public:
    explicit TUnpackBudget(const TArchiveLimits& limits = archiveLimits()) : mLimits(limits) {}
    const TArchiveLimits& limits() const { return mLimits; }
    // A new entry with its declared size; false when the count or the size is over.
    bool startEntry(qint64 declaredBytes);
    // Bytes written into the current entry; false once the entry or the total is over.
    bool add(qint64 bytes);

private:
    TArchiveLimits mLimits;
    qint64 mEntries = 0;
    qint64 mEntry = 0;
    qint64 mTotal = 0;
};

// Reads a whole file of at most limits.maxTextFileBytes; false when it is larger, missing
// or cannot be read (nothing of a larger file is read).
bool readWholeFile(const QString& path, QByteArray& data, qint64 maxBytes = archiveLimits().maxTextFileBytes);

}  // namespace bokla::archive
