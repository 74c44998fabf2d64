#include "platform/archive/Zip.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <ctime>
#include <memory>

#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "platform/archive/Limits.h"

namespace bokla::archive {

namespace {
struct ZipCloser {
    zip_t* z = nullptr;
    ~ZipCloser() {
        if (z) zip_discard(z);
    }
};

ZipStatus openRead(const QString& path, ZipCloser& zc) {
    if (!QFileInfo(path).isFile()) return ZipStatus::NotFound;
    int err = 0;
    zc.z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    return zc.z ? ZipStatus::Ok : ZipStatus::Damaged;
}

// An entry handed to the sink in chunks of at most 1 MiB.
ZipStatus streamEntry(zip_t* z, zip_uint64_t index, const QString& password, const ZipSink& sink, bool needEncrypted) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, 0, &st) != 0) return ZipStatus::Damaged;
    const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    if (needEncrypted && !encrypted) return ZipStatus::NotEncrypted;
    const QByteArray pw = password.toUtf8();
    zip_file_t* f = encrypted ? zip_fopen_index_encrypted(z, index, 0, pw.constData()) : zip_fopen_index(z, index, 0);
    if (!f) {
        const int ze = zip_error_code_zip(zip_get_error(z));
        return (ze == ZIP_ER_WRONGPASSWD || ze == ZIP_ER_NOPASSWD) ? ZipStatus::WrongPassword : ZipStatus::Damaged;
    }
    constexpr zip_uint64_t kChunk = 1 << 20;
    std::unique_ptr<char[]> buf(new char[kChunk]);
    zip_int64_t n;
    while ((n = zip_fread(f, buf.get(), kChunk)) > 0) {
        if (!sink(buf.get(), qsizetype(n))) {
            zip_fclose(f);
            return ZipStatus::Stopped;
        }
    }
    zip_fclose(f);
    if (n < 0) {
        // Traditional encryption checks only one byte up front: a wrong password then shows as
        // whatever the garbage does (bad CRC, bad deflate data), which a damaged entry cannot be
        // told apart from.
        return encrypted ? ZipStatus::WrongPassword : ZipStatus::Damaged;
    }
    return ZipStatus::Ok;
}

ZipStatus readEntry(zip_t* z, zip_uint64_t index, const QString& password, QByteArray& data) {
    data.clear();
    const qint64 cap = archiveLimits().maxTextFileBytes;
    const ZipStatus s = streamEntry(z, index, password, [&](const char* d, qsizetype n) {
        if (data.size() + n > cap) return false;
        data.append(d, n);
        return true;
    }, false);
    if (s == ZipStatus::Stopped) {
        data.clear();
        return ZipStatus::TooLarge;
    }
    return s;
}

// What an unpacking wrote, removed again unless it is kept.
class TWritten {
public:
    explicit TWritten(const QString& folder) : mRoot(QDir(folder).absolutePath()) {}
    ~TWritten() {
        if (mKeep) return;
        for (auto it = mFiles.crbegin(); it != mFiles.crend(); ++it) QFile::remove(*it);
        for (auto it = mDirs.crbegin(); it != mDirs.crend(); ++it) QDir().rmdir(*it);
    }
    // Makes the folder and the missing ones above it inside the root, noting each it made.
    bool makeDir(const QString& path) {
        const QString abs = QDir::cleanPath(QDir(mRoot).absoluteFilePath(path));
        QStringList missing;
        for (QString d = abs; d.size() > mRoot.size() && !QFileInfo(d).exists(); d = QFileInfo(d).path()) missing.prepend(d);
        for (const QString& d : missing) {
            if (!QDir().mkdir(d)) return false;
            mDirs << d;
        }
        return QFileInfo(abs).isDir();
    }
    void file(const QString& path) { mFiles << path; }
    void keep() { mKeep = true; }

private:
    QString mRoot;
    QStringList mFiles, mDirs;
    bool mKeep = false;
};
}  // namespace

QString zipStatusText(ZipStatus s) {
    switch (s) {
    case ZipStatus::Ok: return QStringLiteral("OK");
    case ZipStatus::NotFound: return QStringLiteral("Archive not found");
    case ZipStatus::NoEntry: return QStringLiteral("Archive is empty");
    case ZipStatus::WrongPassword: return QStringLiteral("Password Error");
    case ZipStatus::Damaged: return QStringLiteral("Archive is damaged");
    case ZipStatus::UnsafePath: return QStringLiteral("Unsafe path in archive");
    case ZipStatus::WriteError: return QStringLiteral("Write error");
    case ZipStatus::NotEncrypted: return QStringLiteral("Archive is not encrypted");
    case ZipStatus::Stopped: return QStringLiteral("Stopped");
    case ZipStatus::TooLarge: return QStringLiteral("Archive is over the size limits");
    }
    return QString();
}

QString backupPasswordStored() {
    const QString section = QStringLiteral("Archive"), key = QStringLiteral("Password");
    const QString stored = cfIni_WR(section, key, QString(), 1);
    if (!stored.isEmpty()) return stored;
    // An installation without a password of its own gets one, made here once: a key no other
    // installation shares.
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString made;
    for (int i = 0; i < 24; ++i) made += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet - 1))]);
    return cfIni_WR(section, key, cfEncodeLocal(made), 2);
}

QString legacyBackupPasswordStored() { return cfEncodeLocal(QStringLiteral("bokla-backup")); }

bool isSafeEntryName(const QString& name) {
    if (name.isEmpty()) return false;
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.startsWith(QLatin1Char('/'))) return false;
    if (n.size() >= 2 && n.at(1) == QLatin1Char(':')) return false;  // a drive letter
    const QStringList parts = n.split(QLatin1Char('/'));
    for (const QString& p : parts)
        if (p == QLatin1String("..")) return false;
    return true;
}

ZipStatus zipFiles(const QString& archivePath, const QList<ZipEntry>& entries, const QString& password,
                   ZipCrypt crypt) {
    QFile::remove(archivePath);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return ZipStatus::WriteError;
    const QByteArray pw = password.toUtf8();
    for (const ZipEntry& e : entries) {
        zip_source_t* src = zip_source_file(z, QFile::encodeName(e.second).constData(), 0, -1);
        if (!src) {
            zip_discard(z);
            return ZipStatus::NotFound;
        }
        const zip_int64_t idx = zip_file_add(z, e.first.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(src);
            zip_discard(z);
            return ZipStatus::WriteError;
        }
        zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_DEFLATE, 9);
        if (crypt != ZipCrypt::None) {
            const zip_uint16_t m = crypt == ZipCrypt::Aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
            if (zip_file_set_encryption(z, zip_uint64_t(idx), m, pw.constData()) != 0) {
                zip_discard(z);
                return ZipStatus::WriteError;
            }
        }
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        QFile::remove(archivePath);
        return ZipStatus::WriteError;
    }
    ownerOnly(archivePath);
    return ZipStatus::Ok;
}

namespace {
// The bytes of a streamed entry as libzip asks for them: once, from the start, to the end.
struct StreamState {
    const ZipReader* read;
    bool failed = false;
    zip_error_t error;
};

zip_int64_t streamSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* st = static_cast<StreamState*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN: return 0;
    case ZIP_SOURCE_READ: {
        if (st->failed) return -1;
        const qint64 n = (*st->read)(static_cast<char*>(data), qint64(std::min<zip_uint64_t>(len, 1 << 30)));
        if (n < 0) {
            st->failed = true;
            zip_error_set(&st->error, ZIP_ER_READ, 0);
            return -1;
        }
        return n;
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* zs = static_cast<zip_stat_t*>(data);
        zip_stat_init(zs);
        zs->mtime = time(nullptr);
        zs->valid |= ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&st->error, data, len);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&st->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}
}  // namespace

void ownerOnly(const QString& path) { QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner); }

ZipStatus zipStream(const QString& archivePath, const QString& entryName, const ZipReader& read, const QString& password,
                    ZipCrypt crypt, int level) {
    QFile::remove(archivePath);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return ZipStatus::WriteError;
    StreamState st{&read};
    zip_error_init(&st.error);
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* src = zip_source_function_create(streamSource, &st, &e);
    zip_error_fini(&e);
    const QByteArray pw = password.toUtf8();
    auto fail = [&](ZipStatus status) {
        zip_discard(z);
        zip_error_fini(&st.error);
        QFile::remove(archivePath);
        return status;
    };
    if (!src) return fail(ZipStatus::WriteError);
    const zip_int64_t idx = zip_file_add(z, entryName.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
        zip_source_free(src);
        return fail(ZipStatus::WriteError);
    }
    zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_DEFLATE, zip_uint32_t(std::clamp(level, 1, 9)));
    if (crypt != ZipCrypt::None) {
        const zip_uint16_t m = crypt == ZipCrypt::Aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
        if (zip_file_set_encryption(z, zip_uint64_t(idx), m, pw.constData()) != 0) return fail(ZipStatus::WriteError);
    }
    // The source is read here, compressed and encrypted as it comes; libzip writes a
    // temporary file and renames it into place only when everything succeeded.
    if (zip_close(z) != 0) return fail(ZipStatus::WriteError);  // z is still open then
    if (st.failed) {
        zip_error_fini(&st.error);
        QFile::remove(archivePath);
        return ZipStatus::WriteError;
    }
    zip_error_fini(&st.error);
    ownerOnly(archivePath);
    return ZipStatus::Ok;
}

ZipStatus zipEntryNames(const QString& archivePath, QStringList& names) {
    names.clear();
    ZipCloser zc;
    const ZipStatus s = openRead(archivePath, zc);
    if (s != ZipStatus::Ok) return s;
    const zip_int64_t n = zip_get_num_entries(zc.z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* nm = zip_get_name(zc.z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        names << (nm ? QString::fromUtf8(nm) : QString());
    }
    return ZipStatus::Ok;
}

ZipStatus zipReadFirstEntry(const QString& archivePath, const QString& password, QByteArray& data,
                            QString* entryName) {
    data.clear();
    ZipCloser zc;
    const ZipStatus s = openRead(archivePath, zc);
    if (s != ZipStatus::Ok) return s;
    if (zip_get_num_entries(zc.z, 0) < 1) return ZipStatus::NoEntry;
    if (entryName) {
        const char* nm = zip_get_name(zc.z, 0, ZIP_FL_ENC_GUESS);
        *entryName = nm ? QString::fromUtf8(nm) : QString();
    }
    return readEntry(zc.z, 0, password, data);
}

ZipStatus zipStreamFirstEntry(const QString& archivePath, const QString& password, const ZipSink& sink,
                              bool needEncrypted) {
    ZipCloser zc;
    const ZipStatus s = openRead(archivePath, zc);
    if (s != ZipStatus::Ok) return s;
    if (zip_get_num_entries(zc.z, 0) < 1) return ZipStatus::NoEntry;
    return streamEntry(zc.z, 0, password, sink, needEncrypted);
}

ZipStatus zipExtractAll(const QString& archivePath, const QString& folder, const QString& password) {
    ZipCloser zc;
    const ZipStatus s = openRead(archivePath, zc);
    if (s != ZipStatus::Ok) return s;
    const zip_int64_t n = zip_get_num_entries(zc.z, 0);
    TUnpackBudget budget;
    if (n > budget.limits().maxEntries) return ZipStatus::TooLarge;
    QStringList names;
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* nm = zip_get_name(zc.z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = nm ? QString::fromUtf8(nm) : QString();
        if (!isSafeEntryName(name)) return ZipStatus::UnsafePath;
        names << name;
    }
    QDir dir(folder);
    TWritten written(folder);
    for (zip_int64_t i = 0; i < n; ++i) {
        QString name = names.at(int(i));
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString target = dir.filePath(name);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zc.z, zip_uint64_t(i), 0, &st) != 0) return ZipStatus::Damaged;
        // The declared size refuses early; the bytes written decide.
        const zip_uint64_t huge = zip_uint64_t(1) << 62;
        const qint64 declared = !(st.valid & ZIP_STAT_SIZE) ? 0 : qint64(std::min(st.size, huge));
        if (!budget.startEntry(declared)) return ZipStatus::TooLarge;
        if (name.endsWith(QLatin1Char('/'))) {
            if (!written.makeDir(name)) return ZipStatus::WriteError;
            continue;
        }
        // Streamed to the file: an entry of an outside archive may unpack to far more than memory.
        if (!written.makeDir(QFileInfo(name).path())) return ZipStatus::WriteError;
        QFile out(target);
        const bool existed = out.exists();
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return ZipStatus::WriteError;
        if (!existed) written.file(target);
        bool ok = true, over = false;
        const ZipStatus r = streamEntry(zc.z, zip_uint64_t(i), password, [&](const char* d, qsizetype len) {
            if (!budget.add(len)) {
                over = true;
                return false;
            }
            ok = out.write(d, len) == len;
            return ok;
        }, false);
        out.close();
        if (over) {
            out.remove();
            return ZipStatus::TooLarge;
        }
        if (!ok) return ZipStatus::WriteError;
        if (r != ZipStatus::Ok) return r;
    }
    written.keep();
    return ZipStatus::Ok;
}

}  // namespace bokla::archive
