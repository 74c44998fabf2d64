/*
 * Reads and writes zip archives, with or without encryption, in pieces so that large entries need
 * little memory. Reading goes through streamEntry(), which hands the text to a sink: WinZip-AES
 * entries go to a threaded reader if their place in the file can be confirmed, and the others to
 * libzip. Writing one AES-256 entry from a reader goes through ZipAesWriter, which builds the
 * archive's records itself; the other writes use libzip. Extraction checks all names first, counts
 * bytes against a TUnpackBudget and takes back what it made if it fails.
 */
#include "platform/archive/Zip.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <cstring>
#include <ctime>
#include <memory>

#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "platform/archive/Limits.h"

namespace bokla::archive {

namespace {
// Owns an archive opened for reading, so every return path releases it; discarding is enough as
// there are no changes to write.
struct ZipCloser {
    zip_t* z = nullptr;
    ~ZipCloser() {
        if (z) zip_discard(z);
    }
};

// A missing file or a folder is NotFound; once the file is there, whatever reason libzip has for
// not opening it counts as Damaged.
ZipStatus openRead(const QString& path, ZipCloser& zc) {
    if (!QFileInfo(path).isFile()) return ZipStatus::NotFound;
    int err = 0;
    zc.z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    return zc.z ? ZipStatus::Ok : ZipStatus::Damaged;
}

// WinZip AES: the key stream is AES of a little-endian block counter from 1 (a counter mode
// of its own), and HMAC-SHA1 over the encrypted bytes authenticates them. Bulk calls: libzip
// encrypts one block per call.
class ZipAesCtr {
public:
    // key: the key, then the authentication key, each keyLen bytes (16, 24 or 32).
    bool init(const uchar* key, int keyLen) {
        // ECB is used only to encrypt counter blocks, which gives the key stream. OpenSSL's own
        // CTR mode counts big-endian and would not match this format.
        const EVP_CIPHER* cipher = keyLen == 16   ? EVP_aes_128_ecb()
                                   : keyLen == 24 ? EVP_aes_192_ecb()
                                                  : EVP_aes_256_ecb();
        mMacKind.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
        mMac.reset(mMacKind ? EVP_MAC_CTX_new(mMacKind.get()) : nullptr);
        char sha1[] = "SHA1";
        // The length 0 lets OpenSSL measure the digest's name itself, so sha1 must end in a NUL.
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, sha1, 0),
                                     OSSL_PARAM_construct_end()};
        return mAes && mMac && EVP_EncryptInit_ex(mAes.get(), cipher, nullptr, key, nullptr) == 1 &&
               EVP_CIPHER_CTX_set_padding(mAes.get(), 0) == 1 &&
               EVP_MAC_init(mMac.get(), key + keyLen, size_t(keyLen), params) == 1;
    }
    // data ^= the next n bytes of the key stream; every call but the last whole blocks.
    bool apply(uchar* data, qsizetype n) {
        // Rounded up to whole blocks: 20 bytes take 2 blocks, and the counter moves on by 2. The
        // 12 unused stream bytes are lost, which is why a short piece may only come last.
        const qsizetype blocks = (n + 15) / 16;
        // The buffer is cleared on every call because it still holds the last key stream, and the
        // upper eight bytes of each counter block must be zero.
        mStream.assign(size_t(blocks * 16), 0);
        for (qsizetype b = 0; b < blocks; ++b) {
            ++mCounter;
            for (int k = 0; k < 8; ++k) mStream[size_t(b * 16 + k)] = uchar(mCounter >> (8 * k));
        }
        int len = 0;
        if (EVP_EncryptUpdate(mAes.get(), mStream.data(), &len, mStream.data(), int(blocks * 16)) != 1) return false;
        for (qsizetype i = 0; i < n; ++i) data[i] ^= mStream[size_t(i)];
        return true;
    }
    // The encrypted bytes, in order.
    bool authenticate(const uchar* data, qsizetype n) { return EVP_MAC_update(mMac.get(), data, size_t(n)) == 1; }
    // The stored authentication code: the first ten bytes of the HMAC.
    bool code(uchar (&out)[10]) {
        uchar full[EVP_MAX_MD_SIZE];
        size_t len = 0;
        // HMAC-SHA1 gives 20 bytes, of which the first ten are kept. This ends the calculation, so
        // it may be called only after the last authenticate().
        if (EVP_MAC_final(mMac.get(), full, &len, sizeof full) != 1 || len < sizeof out) return false;
        std::memcpy(out, full, sizeof out);
        return true;
    }

private:
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> mAes{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mMacKind{nullptr, EVP_MAC_free};
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> mMac{nullptr, EVP_MAC_CTX_free};
    quint64 mCounter = 0;
    std::vector<uchar> mStream;
};

// The stored bytes of a WinZip-AES entry, read past libzip: libzip decrypts one AES block
// per call of a table implementation, several times slower than inflating. The entry's
// place comes from the central directory and must agree with what libzip read there;
// anything unexpected leaves the entry to libzip.
struct ZipAesSpan {
    // The span covers the salt, the password verifier, the encrypted bytes and the authentication
    // code, not the encrypted bytes alone.
    qint64 dataAt = 0, dataSize = 0;
    int version = 0;  // AE-1 keeps the CRC, AE-2 leaves it to the authentication code
};

// These put numbers together byte by byte, so they work at any address and on any host byte order.
// The bytes 50 4B 03 04 give 0x04034b50.
quint16 zipLe16(const uchar* p) { return quint16(p[0] | (p[1] << 8)); }
quint32 zipLe32(const uchar* p) { return quint32(zipLe16(p)) | (quint32(zipLe16(p + 2)) << 16); }
quint64 zipLe64(const uchar* p) { return quint64(zipLe32(p)) | (quint64(zipLe32(p + 4)) << 32); }

class ZipRawFile {
public:
    // If the open fails, mSize stays 0 and isOpen() is false; an empty file is also treated as not
    // open.
    explicit ZipRawFile(const QString& path) : mFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
        if (mFd >= 0) mSize = qint64(::lseek(mFd, 0, SEEK_END));
    }
    ~ZipRawFile() {
        if (mFd >= 0) ::close(mFd);
    }
    // The object owns the descriptor: a copy would close it a second time.
    ZipRawFile(const ZipRawFile&) = delete;
    ZipRawFile& operator=(const ZipRawFile&) = delete;
    bool isOpen() const { return mFd >= 0 && mSize > 0; }
    qint64 size() const { return mSize; }
    // Exactly n bytes at `at`, or false.
    bool read(qint64 at, void* to, qint64 n) const {
        // Written as a subtraction because at + n could overflow with offsets taken from the
        // archive.
        if (at < 0 || n < 0 || at > mSize || n > mSize - at) return false;
        auto* p = static_cast<char*>(to);
        while (n > 0) {
            // pread() uses no shared file position, so the decrypting thread can read without a
            // lock. A short read continues where it stopped; end of file before n bytes is a
            // failure.
            const ssize_t r = ::pread(mFd, p, size_t(n), off_t(at));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            p += r;
            at += r;
            n -= r;
        }
        return true;
    }

private:
    int mFd = -1;
    qint64 mSize = 0;
};

// The zip64 field of a central record: the sizes and the offset that did not fit in 32 bits.
bool zipAesZip64(const uchar* extra, qsizetype len, quint64& size, quint64& compSize, quint64& offset) {
    // Each extra field is a two-byte id, a two-byte length and its data. A field that runs past
    // the end makes the whole record unusable.
    for (qsizetype i = 0; i + 4 <= len;) {
        const quint16 id = zipLe16(extra + i), n = zipLe16(extra + i + 2);
        if (i + 4 + n > len) return false;
        if (id == 0x0001) {
            const uchar* f = extra + i + 4;
            qsizetype at = 0;
            // Only values that are 0xFFFFFFFF in the record are present here, and in this order.
            // If only the offset is, it stands in the first eight bytes, not at byte 16.
            for (quint64* v : {&size, &compSize, &offset}) {
                if (*v != 0xFFFFFFFFu) continue;
                if (at + 8 > n) return false;
                *v = zipLe64(f + at);
                at += 8;
            }
            return true;
        }
        i += 4 + n;
    }
    // Without a zip64 field the 32-bit values must be real ones; a marker left in any of them
    // means that the place is unknown.
    return size != 0xFFFFFFFFu && compSize != 0xFFFFFFFFu && offset != 0xFFFFFFFFu;
}

bool zipAesLocate(const ZipRawFile& f, zip_uint64_t index, const zip_stat_t& st, ZipAesSpan& span) {
    // The end record, at most a comment's length from the end.
    const qint64 tailSize = std::min<qint64>(f.size(), 22 + 65535 + 20);
    // Room for the 22-byte end record, the longest comment and the 20-byte zip64 locator before
    // it. A smaller file is read whole.
    QByteArray tail(tailSize, '\0');
    if (!f.read(f.size() - tailSize, tail.data(), tailSize)) return false;
    const auto* t = reinterpret_cast<const uchar*>(tail.constData());
    qsizetype eocd = -1;
    // Searches from the end, and accepts a signature only if its comment ends exactly where the
    // file does. The same four bytes inside a comment are thus passed over unless their length
    // fits too. Without a comment the first try, at tailSize - 22, matches.
    for (qsizetype i = tailSize - 22; i >= 0; --i)
        if (zipLe32(t + i) == 0x06054b50u && i + 22 + zipLe16(t + i + 20) == tailSize) {
            eocd = i;
            break;
        }
    if (eocd < 0) return false;
    quint64 entries = zipLe16(t + eocd + 10), cdAt = zipLe32(t + eocd + 16);
    // A full 16-bit count or 32-bit offset sends us to the zip64 end record. Its locator stands
    // directly before the normal end record and holds the record's position at byte 8.
    if (entries == 0xFFFFu || cdAt == 0xFFFFFFFFu) {
        uchar loc[20], z64[56];
        if (eocd < 20) return false;
        std::memcpy(loc, t + eocd - 20, 20);
        if (zipLe32(loc) != 0x07064b50u || !f.read(qint64(zipLe64(loc + 8)), z64, 56) || zipLe32(z64) != 0x06064b50u)
            return false;
        entries = zipLe64(z64 + 32);
        cdAt = zipLe64(z64 + 48);
    }
    if (index >= entries) return false;
    // The records before the entry's own.
    qint64 at = qint64(cdAt);
    uchar rec[46];
    // Records vary in length, so reaching entry k means stepping over all before it: 46 fixed
    // bytes plus name, extra field and comment. The signature is checked at each step, so a wrong
    // length ends the walk.
    for (zip_uint64_t k = 0;; ++k) {
        if (!f.read(at, rec, 46) || zipLe32(rec) != 0x02014b50u) return false;
        if (k == index) break;
        at += 46 + zipLe16(rec + 28) + zipLe16(rec + 30) + zipLe16(rec + 32);
    }
    const quint16 nameLen = zipLe16(rec + 28), extraLen = zipLe16(rec + 30);
    QByteArray extra(extraLen, '\0');
    if (!f.read(at + 46 + nameLen, extra.data(), extraLen)) return false;
    const auto* e = reinterpret_cast<const uchar*>(extra.constData());
    quint64 size = zipLe32(rec + 24), compSize = zipLe32(rec + 20), offset = zipLe32(rec + 42);
    // Method 99 only says that the entry is AES-encrypted; the real compression method is in the
    // 0x9901 field read below.
    if (zipLe16(rec + 10) != 99 || !zipAesZip64(e, extraLen, size, compSize, offset)) return false;
    // The AES field: version, "AE", strength, the method under the encryption.
    int strength = 0, method = -1;
    for (qsizetype i = 0; i + 4 <= extraLen;) {
        const quint16 id = zipLe16(e + i), n = zipLe16(e + i + 2);
        if (i + 4 + n > extraLen) return false;
        if (id == 0x9901 && n == 7 && e[i + 6] == 'A' && e[i + 7] == 'E') {
            span.version = zipLe16(e + i + 4);
            strength = e[i + 8];
            method = zipLe16(e + i + 9);
        }
        i += 4 + n;
    }
    static const int kStrength[] = {0, ZIP_EM_AES_128, ZIP_EM_AES_192, ZIP_EM_AES_256};
    // The range test on strength comes before it is used as an index into kStrength. An entry
    // without an AES field fails here too, as version is still 0.
    if ((span.version != 1 && span.version != 2) || strength < 1 || strength > 3 ||
        kStrength[strength] != st.encryption_method || method != st.comp_method)
        return false;
    // Agreement with libzip on sizes and CRC shows that both looked at the same record; otherwise
    // false leaves the entry to libzip.
    if (size != st.size || compSize != st.comp_size || zipLe32(rec + 16) != st.crc) return false;
    uchar local[30];
    if (!f.read(qint64(offset), local, 30) || zipLe32(local) != 0x04034b50u) return false;
    // The local header's own name and extra lengths count here, since its extra field may differ
    // in length from the central one.
    span.dataAt = qint64(offset) + 30 + zipLe16(local + 26) + zipLe16(local + 28);
    span.dataSize = qint64(compSize);
    return span.dataAt <= f.size() && span.dataSize <= f.size() - span.dataAt;
}

// Decrypts (AES in WinZip's counter mode, the counter little-endian from 1), checks the
// authentication code, inflates and checks size and CRC. The sink has the text as it comes,
// before the code at the end is checked, as with libzip; a failure afterwards fails the read.
ZipStatus zipAesStream(const ZipRawFile& f, const ZipAesSpan& span, const zip_stat_t& st, const QByteArray& password,
                       const ZipSink& sink) {
    const int keyLen = st.encryption_method == ZIP_EM_AES_128 ? 16 : st.encryption_method == ZIP_EM_AES_192 ? 24 : 32;
    const int saltLen = keyLen / 2;
    constexpr int kPwv = 2, kAuth = 10;
    // For AES-256 the extras are 16 + 2 + 10 = 28 bytes, so a span of 1000 bytes holds 972
    // encrypted ones. A span too short for the extras is damaged.
    const qint64 cipherSize = span.dataSize - saltLen - kPwv - kAuth;
    if (cipherSize < 0) return ZipStatus::Damaged;
    // Sized for AES-256, the largest case: 16 bytes of salt and 2 of verifier in head; two 32-byte
    // keys and the verifier in key.
    uchar head[18], key[66];
    if (!f.read(span.dataAt, head, saltLen + kPwv)) return ZipStatus::Damaged;
    if (PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()), head, saltLen, 1000, 2 * keyLen + kPwv,
                               key) != 1)
        return ZipStatus::Damaged;
    // Two bytes let about one wrong password in 65536 through. Such a password shows up only
    // later, so failures further down are reported as WrongPassword as well.
    if (CRYPTO_memcmp(key + 2 * keyLen, head + saltLen, kPwv) != 0) return ZipStatus::WrongPassword;
    ZipAesCtr aes;
    if (!aes.init(key, keyLen)) return ZipStatus::Damaged;
    const bool deflated = st.comp_method == ZIP_CM_DEFLATE;
    z_stream zs{};
    // Negative window bits select raw deflate, as zip entries carry no zlib header or trailer.
    if (deflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK) return ZipStatus::Damaged;
    struct TInflateEnd {
        z_stream& s;
        bool on;
        ~TInflateEnd() {
            if (on) inflateEnd(&s);
        }
    } inflateEnd_{zs, deflated};
    // A multiple of the block size, so every read but the last starts a block.
    constexpr qint64 kRead = 1 << 20;
    constexpr qsizetype kOut = 1 << 20;
    // Reading and decrypting, and the CRC, run on threads of their own beside this one, which
    // inflates and feeds the sink: inflating is the one step that must go in line. A few
    // buffers of each kind go round, so memory stays bounded.
    constexpr int kBuffers = 4;
    // The buffers, the lock and the queues are declared before stages, so its destructor joins the
    // threads before any of them is destroyed.
    std::unique_ptr<uchar[]> inBuf[kBuffers], outBuf[kBuffers];
    for (int b = 0; b < kBuffers; ++b) {
        inBuf[b].reset(new uchar[kRead]);
        outBuf[b].reset(new uchar[kOut]);
    }
    std::mutex lock;
    std::condition_variable changed;
    // A buffer's number is in one queue at most, and whoever took it out owns the buffer. Input
    // buffers go from freeIn to decrypted and back, output buffers from freeOut to toCheck and
    // back. The starting numbers must match kBuffers.
    std::deque<int> freeIn{0, 1, 2, 3}, freeOut{0, 1, 2, 3};
    std::deque<std::pair<int, qint64>> decrypted, toCheck;  // buffer, length (-1: unreadable)
    bool stop = false, noMoreOut = false;
    uLong crc = crc32_z(0, nullptr, 0);
    std::thread decrypter([&] {
        for (qint64 done = 0; done < cipherSize;) {
            int b;
            {
                std::unique_lock<std::mutex> l(lock);
                changed.wait(l, [&] { return stop || !freeIn.empty(); });
                if (stop) return;
                b = freeIn.front();
                freeIn.pop_front();
            }
            const qint64 n = std::min(kRead, cipherSize - done);
            // The code covers the encrypted bytes, so authenticate() must run before apply()
            // changes the buffer in place.
            const bool ok = f.read(span.dataAt + saltLen + kPwv + done, inBuf[b].get(), n) &&
                            aes.authenticate(inBuf[b].get(), n) && aes.apply(inBuf[b].get(), n);
            done += n;
            {
                std::lock_guard<std::mutex> l(lock);
                // Pieces are queued in file order by the one decrypting thread. A failed piece is
                // sent as -1 instead of being dropped, or the inflating side would wait for it for
                // ever.
                decrypted.emplace_back(b, ok ? n : -1);
            }
            changed.notify_all();
            if (!ok) return;
        }
    });
    std::thread checker([&] {
        for (;;) {
            std::pair<int, qint64> piece;
            {
                std::unique_lock<std::mutex> l(lock);
                changed.wait(l, [&] { return stop || noMoreOut || !toCheck.empty(); });
                // The thread leaves only when the queue is empty, so pieces handed over before the
                // end are still counted in the CRC.
                if (toCheck.empty()) return;
                piece = toCheck.front();
                toCheck.pop_front();
            }
            // One thread takes the pieces in order, so crc needs no lock; it may be read elsewhere
            // only after the join.
            crc = crc32_z(crc, outBuf[piece.first].get(), size_t(piece.second));
            {
                std::lock_guard<std::mutex> l(lock);
                freeOut.push_back(piece.first);
            }
            changed.notify_all();
        }
    });
    // Both threads end on every way out; on success the CRC is complete once they have.
    struct TStages {
        std::mutex& lock;
        std::condition_variable& changed;
        bool& stop;
        bool& noMoreOut;
        std::thread& a;
        std::thread& b;
        void end(bool abandon) {
            {
                // The flag is set under the lock so that a thread between testing its condition
                // and going to sleep cannot miss the wake-up. Joining happens outside it, as the
                // threads need the lock to finish.
                std::lock_guard<std::mutex> l(lock);
                (abandon ? stop : noMoreOut) = true;
            }
            changed.notify_all();
            if (a.joinable()) a.join();
            if (b.joinable()) b.join();
        }
        ~TStages() { end(true); }
    } stages{lock, changed, stop, noMoreOut, decrypter, checker};
    // Waits for a free buffer, which holds this thread back when the CRC thread is slower.
    auto take = [&](std::deque<int>& from) {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [&] { return !from.empty(); });
        const int b = from.front();
        from.pop_front();
        return b;
    };
    quint64 written = 0;
    bool ended = !deflated;
    for (qint64 done = 0; done < cipherSize;) {
        std::pair<int, qint64> piece;
        {
            std::unique_lock<std::mutex> l(lock);
            changed.wait(l, [&] { return !decrypted.empty(); });
            piece = decrypted.front();
            decrypted.pop_front();
        }
        if (piece.second < 0) return ZipStatus::WrongPassword;
        const qint64 n = piece.second;
        uchar* data = inBuf[piece.first].get();
        done += n;
        auto hand = [&](int b, qsizetype got) {
            {
                std::lock_guard<std::mutex> l(lock);
                toCheck.emplace_back(b, got);
            }
            changed.notify_all();
        };
        auto giveBack = [&](std::deque<int>& to, int b) {
            {
                std::lock_guard<std::mutex> l(lock);
                to.push_back(b);
            }
            changed.notify_all();
        };
        if (!deflated) {
            // Stored: the CRC thread needs a copy, the decrypted buffer goes back at once.
            const int o = take(freeOut);
            std::memcpy(outBuf[o].get(), data, size_t(n));
            giveBack(freeIn, piece.first);
            written += quint64(n);
            hand(o, qsizetype(n));
            // The CRC thread may already have put this buffer back in freeOut while the sink still
            // reads it. That does no harm: both only read, and this thread alone refills buffers,
            // after the sink has returned.
            if (!sink(reinterpret_cast<const char*>(outBuf[o].get()), qsizetype(n))) return ZipStatus::Stopped;
            continue;
        }
        zs.next_in = data;
        zs.avail_in = uInt(n);
        // Until the input is taken and the output did not fill up (zlib may hold more).
        while (!ended) {
            // Each turn needs a fresh output buffer, as the last one may still be waiting for its
            // CRC.
            const int o = take(freeOut);
            zs.next_out = outBuf[o].get();
            zs.avail_out = uInt(kOut);
            const int r = inflate(&zs, Z_NO_FLUSH);
            const qsizetype got = kOut - qsizetype(zs.avail_out);
            // Z_BUF_ERROR with no input left is no failure: the last turn filled the output
            // exactly and zlib had nothing more to give. Any other error means that the text is
            // garbage, which a wrong password also causes.
            if (r != Z_OK && r != Z_STREAM_END && !(r == Z_BUF_ERROR && zs.avail_in == 0))
                return ZipStatus::WrongPassword;
            if (got > 0) {
                written += quint64(got);
                hand(o, got);
                if (!sink(reinterpret_cast<const char*>(outBuf[o].get()), got)) return ZipStatus::Stopped;
            } else {
                giveBack(freeOut, o);
            }
            if (r == Z_BUF_ERROR) break;
            ended = r == Z_STREAM_END;
            // With room left in the output, zlib has given all it can for this piece. A full
            // output with no input left needs one more turn, as zlib may still hold text.
            if (zs.avail_in == 0 && zs.avail_out > 0) break;
        }
        // Bytes after the end of the deflate stream: not what was written.
        if (zs.avail_in > 0) return ZipStatus::WrongPassword;
        giveBack(freeIn, piece.first);
    }
    // The threads must be joined before the next lines: the decrypting thread feeds the HMAC that
    // code() ends, and the other one writes crc.
    stages.end(false);
    uchar code[kAuth], stored[kAuth];
    if (!aes.code(code) || !f.read(span.dataAt + span.dataSize - kAuth, stored, kAuth) ||
        CRYPTO_memcmp(code, stored, kAuth) != 0)
        return ZipStatus::WrongPassword;
    // A deflate stream without its end mark or of another length fails even if the code matched.
    // AE-2 entries skip the CRC, as they do not store a usable one.
    if (!ended || written != st.size || (span.version == 1 && crc != st.crc)) return ZipStatus::WrongPassword;
    return ZipStatus::Ok;
}

// An entry handed to the sink in chunks of at most 1 MiB.
ZipStatus streamEntry(zip_t* z, const QString& archivePath, zip_uint64_t index, const QString& password,
                      const ZipSink& sink, bool needEncrypted) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, 0, &st) != 0) return ZipStatus::Damaged;
    // st.valid says which fields libzip filled in; without the flag the entry is treated as not
    // encrypted.
    const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    if (needEncrypted && !encrypted) return ZipStatus::NotEncrypted;
    // All of these are compared or used by the direct reader, so an entry that lacks one is left
    // to libzip.
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if (encrypted && (st.valid & needed) == needed &&
        (st.encryption_method == ZIP_EM_AES_128 || st.encryption_method == ZIP_EM_AES_192 ||
         st.encryption_method == ZIP_EM_AES_256) &&
        (st.comp_method == ZIP_CM_DEFLATE || st.comp_method == ZIP_CM_STORE)) {
        const ZipRawFile raw(archivePath);
        ZipAesSpan span;
        // Only a failed zipAesLocate() falls through to libzip. Once zipAesStream() runs its
        // result is final, because the sink may already have text and a second try would hand it
        // over twice.
        if (raw.isOpen() && zipAesLocate(raw, index, st, span))
            return zipAesStream(raw, span, st, password.toUtf8(), sink);
    }
    const QByteArray pw = password.toUtf8();
    zip_file_t* f = encrypted ? zip_fopen_index_encrypted(z, index, 0, pw.constData()) : zip_fopen_index(z, index, 0);
    if (!f) {
        const int ze = zip_error_code_zip(zip_get_error(z));
        return (ze == ZIP_ER_WRONGPASSWD || ze == ZIP_ER_NOPASSWD) ? ZipStatus::WrongPassword : ZipStatus::Damaged;
    }
    constexpr zip_uint64_t kChunk = 1 << 20;
    std::unique_ptr<char[]> buf(new char[kChunk]);
    zip_int64_t n;
    // zip_fread() gives 0 at the end and a negative number on an error, such as a CRC that does
    // not match; n is looked at again after the loop.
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

// Collects an entry in memory up to maxTextFileBytes. The sink here stops for one reason only, the
// cap, so Stopped can be turned into TooLarge.
ZipStatus readEntry(zip_t* z, const QString& archivePath, zip_uint64_t index, const QString& password,
                    QByteArray& data) {
    data.clear();
    const qint64 cap = archiveLimits().maxTextFileBytes;
    const ZipStatus s = streamEntry(
        z, archivePath, index, password,
        [&](const char* d, qsizetype n) {
            // Tested before appending, so data never grows past the cap; an entry of exactly cap
            // bytes still passes.
            if (data.size() + n > cap) return false;
            data.append(d, n);
            return true;
        },
        false);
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
        // Files go first and then folders, the newest first, so an inner folder is gone before its
        // parent. rmdir() fails on a folder that holds something else, which therefore stays.
        for (auto it = mFiles.crbegin(); it != mFiles.crend(); ++it) QFile::remove(*it);
        for (auto it = mDirs.crbegin(); it != mDirs.crend(); ++it) QDir().rmdir(*it);
    }
    // Makes the folder and the missing ones above it inside the root, noting each it made.
    bool makeDir(const QString& path) {
        const QString abs = QDir::cleanPath(QDir(mRoot).absoluteFilePath(path));
        QStringList missing;
        // Climbs from the wanted folder until one exists or the root is reached. With root /t and
        // only /t/a there, "a/b/c" gives /t/a/b and then /t/a/b/c, the order in which they must be
        // made.
        for (QString d = abs; d.size() > mRoot.size() && !QFileInfo(d).exists(); d = QFileInfo(d).path())
            missing.prepend(d);
        for (const QString& d : missing) {
            if (!QDir().mkdir(d)) return false;
            mDirs << d;
        }
        // False if a file already has the folder's name. For "." no folder is missing and the root
        // itself is tested.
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

// The wrong-password text is the same "Password Error" that runSevenZip() adds to its message. The
// return after the switch serves values outside the enum.
QString zipStatusText(ZipStatus s) {
    switch (s) {
    case ZipStatus::Ok:
        return QStringLiteral("OK");
    case ZipStatus::NotFound:
        return QStringLiteral("Archive not found");
    case ZipStatus::NoEntry:
        return QStringLiteral("Archive is empty");
    case ZipStatus::WrongPassword:
        return QStringLiteral("Password Error");
    case ZipStatus::Damaged:
        return QStringLiteral("Archive is damaged");
    case ZipStatus::UnsafePath:
        return QStringLiteral("Unsafe path in archive");
    case ZipStatus::WriteError:
        return QStringLiteral("Write error");
    case ZipStatus::NotEncrypted:
        return QStringLiteral("Archive is not encrypted");
    case ZipStatus::Stopped:
        return QStringLiteral("Stopped");
    case ZipStatus::TooLarge:
        return QStringLiteral("Archive is over the size limits");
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
    // Draws 24 characters from the operating system's random source. The alphabet leaves out I, O,
    // l, 0 and 1, which are easily confused; the - 1 keeps its closing NUL from being drawn.
    QString made;
    for (int i = 0; i < 24; ++i)
        made += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet - 1))]);
    return cfIni_WR(section, key, cfEncodeLocal(made), 2);
}

QString legacyBackupPasswordStored() { return cfEncodeLocal(QStringLiteral("bokla-backup")); }

// Decides on the name's text alone, without looking at the disk. zipExtractAll() and the 7zz
// listing check both rely on it, so a change here affects both kinds of archive.
bool isSafeEntryName(const QString& name) {
    if (name.isEmpty()) return false;
    QString n = name;
    // Backslashes are turned first, so "a\..\b" is split like "a/../b" and refused.
    // zipExtractAll() makes the same change before it builds a path.
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.startsWith(QLatin1Char('/'))) return false;
    if (n.size() >= 2 && n.at(1) == QLatin1Char(':')) return false;  // a drive letter
    // Qt takes a path that starts with ":" for one of its resources, never inside the folder
    // (an unpacking would not see what it writes); no file name on disk holds a NUL.
    if (n.startsWith(QLatin1Char(':')) || n.contains(QChar(0))) return false;
    const QStringList parts = n.split(QLatin1Char('/'));
    // Only a whole part equal to ".." is refused; "a..b" and "..." are ordinary names.
    for (const QString& p : parts)
        if (p == QLatin1String("..")) return false;
    return true;
}

ZipStatus zipFiles(const QString& archivePath, const QList<ZipEntry>& entries, const QString& password,
                   ZipCrypt crypt) {
    // Any earlier archive goes at once, so after a failure no old one can be taken for the new
    // one. libzip writes the new file in zip_close().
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
        // The archive takes over the source only when the add succeeds, so it is freed by hand
        // here and nowhere later.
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
    // After a failed close the archive is still open and must be discarded, or it would leak.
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
    // Points to the caller's reader, so the state may be used only while zipStream() runs.
    const ZipReader* read;
    bool failed = false;
    zip_error_t error;
};

zip_int64_t streamSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* st = static_cast<StreamState*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        return 0;
    case ZIP_SOURCE_READ: {
        // Once the reader has failed it is not called again; further reads fail at once.
        if (st->failed) return -1;
        const qint64 n = (*st->read)(static_cast<char*>(data), qint64(std::min<zip_uint64_t>(len, 1 << 30)));
        if (n < 0) {
            st->failed = true;
            zip_error_set(&st->error, ZIP_ER_READ, 0);
            return -1;
        }
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    // Gives only a time and leaves the size unset, as the length of the stream is not known until
    // it ends.
    case ZIP_SOURCE_STAT: {
        auto* zs = static_cast<zip_stat_t*>(data);
        zip_stat_init(zs);
        zs->mtime = time(nullptr);
        zs->valid |= ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&st->error, data, len);
    case ZIP_SOURCE_FREE:
        // Nothing to free: the state is a local variable of zipStream(), which releases the error
        // itself.
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&st->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}
}  // namespace

void ownerOnly(const QString& path) { QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner); }

namespace {
// A streamed entry written as WinZip AES-256 (AE-1: the CRC is kept) without libzip, which
// compresses and encrypts on one thread, one AES block per call: the text is cut into blocks
// deflated on several threads (each primed with the end of the one before and ended on a byte
// boundary, so together they are one deflate stream), then encrypted in bulk, in order.
void zipPut16(QByteArray& b, quint32 v) {
    // Lowest byte first, the counterpart of zipLe16(): 99 is written as 63 00 in hex.
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
void zipPut32(QByteArray& b, quint32 v) {
    zipPut16(b, v & 0xFFFF);
    zipPut16(b, v >> 16);
}
void zipPut64(QByteArray& b, quint64 v) {
    zipPut32(b, quint32(v & 0xFFFFFFFFu));
    zipPut32(b, quint32(v >> 32));
}

// A job belongs to one thread at a time: to the writer until it is queued, to a worker until done
// is set, and then to the writer again.
struct ZipDeflateJob {
    QByteArray in, dict, out;
    bool last = false, done = false, failed = false;
    uLong crc = 0;
};

void zipDeflateOne(ZipDeflateJob& j, int level) {
    j.crc = crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(j.in.constData()), size_t(j.in.size()));
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        j.failed = true;
        return;
    }
    // The dictionary is the text just before this block, so matches can reach back over the cut as
    // in a single stream. The reader has that text in its window by then.
    if (!j.dict.isEmpty() &&
        deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(j.dict.constData()), uInt(j.dict.size())) != Z_OK)
        j.failed = true;
    // The 64 bytes leave room for the flush marker beyond deflateBound(), so one deflate() call is
    // enough.
    j.out.resize(qsizetype(deflateBound(&zs, uLong(j.in.size()))) + 64);
    zs.next_in = reinterpret_cast<Bytef*>(j.in.data());
    zs.avail_in = uInt(j.in.size());
    zs.next_out = reinterpret_cast<Bytef*>(j.out.data());
    zs.avail_out = uInt(j.out.size());
    // A sync flush ends on a whole byte without closing the stream, so the next block can follow
    // directly; only the last block writes the end mark.
    const int r = deflate(&zs, j.last ? Z_FINISH : Z_SYNC_FLUSH);
    // A full output buffer counts as a failure, because the flush might then be incomplete and the
    // joined stream broken.
    if (j.last ? r != Z_STREAM_END : (r != Z_OK || zs.avail_in != 0 || zs.avail_out == 0)) j.failed = true;
    j.out.truncate(j.out.size() - qsizetype(zs.avail_out));
    deflateEnd(&zs);
}

// Writes one archive with one entry and is used once. Only the thread in write() touches the file,
// the cipher and the totals; the workers do nothing but deflate jobs.
class ZipAesWriter {
public:
    ZipAesWriter(const QString& path, const QByteArray& password, int level)
        : mFile(path), mPassword(password), mLevel(level) {}
    // An early return from write() leaves workers running, and destroying a joinable std::thread
    // would end the program.
    ~ZipAesWriter() { stopWorkers(); }
    ZipStatus write(const QString& entryName, const ZipReader& read);

private:
    bool putOut(const QByteArray& b) {
        // The first failed write is remembered and blocks all later ones.
        if (!mFailed && mFile.write(b) != b.size()) mFailed = true;
        return !mFailed;
    }
    bool encryptOut(QByteArray& data);
    void startWorkers();
    void stopWorkers();
    // The oldest block, once deflated, goes out encrypted.
    bool drainOne();

    QFile mFile;
    QByteArray mPassword;
    int mLevel;
    bool mFailed = false;
    ZipAesCtr mAes;
    quint64 mSize = 0, mCompSize = 0;
    uLong mCrc = 0;
    QByteArray mHeld;  // deflated bytes short of a whole block
    std::mutex mLock;
    std::condition_variable mChanged;
    // Each job is put in both queues: workers take from mTodo in any timing, while mOrder keeps
    // the order of the text for writing. mOrder is changed only by the writing thread.
    std::deque<std::shared_ptr<ZipDeflateJob>> mOrder, mTodo;
    // Blocks written out, their buffers kept for the next ones.
    std::vector<std::shared_ptr<ZipDeflateJob>> mFree;
    std::vector<std::thread> mWorkers;
    bool mStop = false;
};

void ZipAesWriter::startWorkers() {
    // hardware_concurrency() may return 0 when the number is unknown, and the lower bound then
    // still gives one worker.
    const int n = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    for (int i = 0; i < n; ++i)
        mWorkers.emplace_back([this] {
            for (;;) {
                std::shared_ptr<ZipDeflateJob> j;
                {
                    std::unique_lock<std::mutex> l(mLock);
                    mChanged.wait(l, [&] { return mStop || !mTodo.empty(); });
                    if (mTodo.empty()) return;
                    j = mTodo.front();
                    mTodo.pop_front();
                }
                zipDeflateOne(*j, mLevel);
                {
                    std::lock_guard<std::mutex> l(mLock);
                    j->done = true;
                }
                mChanged.notify_all();
            }
        });
}

void ZipAesWriter::stopWorkers() {
    {
        std::lock_guard<std::mutex> l(mLock);
        mStop = true;
        // Jobs not yet begun are dropped, so a waiting worker finds mTodo empty and leaves. On
        // success drainOne() has emptied it before. A second call finds no threads and does
        // nothing.
        mTodo.clear();
    }
    mChanged.notify_all();
    for (std::thread& t : mWorkers) t.join();
    mWorkers.clear();
}

bool ZipAesWriter::encryptOut(QByteArray& data) {
    const qsizetype n = data.size();
    if (n == 0) return true;
    auto* d = reinterpret_cast<uchar*>(data.data());
    // Encrypts first and then authenticates, as the code covers the encrypted bytes; the reading
    // side does it the other way round.
    if (!mAes.apply(d, n) || !mAes.authenticate(d, n)) return false;
    mCompSize += quint64(n);
    return putOut(data);
}

bool ZipAesWriter::drainOne() {
    std::shared_ptr<ZipDeflateJob> j;
    {
        std::unique_lock<std::mutex> l(mLock);
        // Waits for the front job even if later ones are done, since the blocks must reach the
        // file in the order of the text.
        mChanged.wait(l, [&] { return mOrder.front()->done; });
        j = mOrder.front();
        mOrder.pop_front();
    }
    if (j->failed) return false;
    // Joins the CRCs of two neighbouring pieces from the length of the second, so each worker
    // could compute its own without waiting for the others.
    mCrc = crc32_combine(mCrc, j->crc, z_off_t(j->in.size()));
    mSize += quint64(j->in.size());
    // Every part but the last is a whole number of cipher blocks: the counter stays in step.
    mHeld += j->out;
    // With 5 bytes held and 100 new ones, 96 go out and 9 wait for the next block. The last block
    // sends everything, as no further key stream is needed.
    const qsizetype whole = j->last ? mHeld.size() : mHeld.size() / 16 * 16;
    QByteArray part = mHeld.left(whole);
    mHeld.remove(0, whole);
    // The job is used again for a later block, so its flags must be cleared, or drainOne() would
    // take that one for finished.
    j->done = j->failed = j->last = false;
    j->dict.clear();
    mFree.push_back(std::move(j));
    return encryptOut(part);
}

// Writes a header with empty sizes, the salt and verifier, the encrypted blocks, the code and the
// directory, and then goes back to fill in the header. On failure the incomplete file stays;
// zipStream() removes it.
ZipStatus ZipAesWriter::write(const QString& entryName, const ZipReader& read) {
    if (!mFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) return ZipStatus::WriteError;
    // Done before any content is written, so the data is never readable to others under looser
    // rights.
    ownerOnly(mFile.fileName());
    // The key from the password and a salt of its own (as WinZip: PBKDF2-SHA1, 1000 rounds).
    uchar salt[16], key[66];
    if (RAND_bytes(salt, sizeof salt) != 1 || PKCS5_PBKDF2_HMAC_SHA1(mPassword.constData(), int(mPassword.size()), salt,
                                                                     sizeof salt, 1000, sizeof key, key) != 1)
        return ZipStatus::WriteError;
    if (!mAes.init(key, 32)) return ZipStatus::WriteError;

    const QByteArray name = entryName.toUtf8();
    const QDateTime now = QDateTime::currentDateTime();
    // DOS time packs hours, minutes and half seconds: 13:45:30 gives 13 * 2048 + 45 * 32 + 15 =
    // 28079. Odd seconds are rounded down.
    const quint32 dosTime = quint32(now.time().hour() << 11 | now.time().minute() << 5 | now.time().second() / 2);
    const quint32 dosDate =
        quint32(std::max(0, now.date().year() - 1980) << 9 | now.date().month() << 5 | now.date().day());
    // Eleven bytes in the layout that zipAesLocate() reads back: id, length 7, version, "AE",
    // strength and real method.
    QByteArray aesField;
    zipPut16(aesField, 0x9901);
    zipPut16(aesField, 7);
    zipPut16(aesField, 1);  // AE-1
    aesField += "AE";
    aesField += char(3);  // AES-256
    zipPut16(aesField, ZIP_CM_DEFLATE);
    // The local header's sizes are written when known; its zip64 field holds them whatever their size.
    auto localHeader = [&](quint32 crc, quint64 size, quint64 compSize) {
        QByteArray h;
        zipPut32(h, 0x04034b50u);
        zipPut16(h, 51);
        zipPut16(h, 0x0001 | 0x0800);  // encrypted, UTF-8 name
        zipPut16(h, 99);
        zipPut16(h, dosTime);
        zipPut16(h, dosDate);
        zipPut32(h, crc);
        zipPut32(h, 0xFFFFFFFFu);
        zipPut32(h, 0xFFFFFFFFu);
        zipPut16(h, quint32(name.size()));
        zipPut16(h, 20 + quint32(aesField.size()));
        h += name;
        zipPut16(h, 0x0001);
        zipPut16(h, 16);
        zipPut64(h, size);
        zipPut64(h, compSize);
        h += aesField;
        return h;
    };
    if (!putOut(localHeader(0, 0, 0))) return ZipStatus::WriteError;
    // The reader needs the salt to derive the keys and the two bytes after them to test the
    // password, so both stand before the encrypted data.
    QByteArray head(reinterpret_cast<const char*>(salt), sizeof salt);
    head += QByteArray(reinterpret_cast<const char*>(key + 64), 2);
    if (!putOut(head)) return ZipStatus::WriteError;

    startWorkers();
    mCrc = crc32_z(0, nullptr, 0);
    constexpr qint64 kBlock = 1 << 20;
    // Limits the blocks in memory: four workers allow nine, enough to keep them busy while the
    // oldest is written.
    const size_t inFlight = 2 * mWorkers.size() + 1;
    QByteArray dict;
    for (bool end = false; !end;) {
        std::shared_ptr<ZipDeflateJob> j;
        if (mFree.empty()) {
            j = std::make_shared<ZipDeflateJob>();
        } else {
            j = std::move(mFree.back());
            mFree.pop_back();
        }
        j->in.resize(kBlock);
        qint64 got = 0;
        // The reader may return less than asked, so the block is filled in a loop and only 0 means
        // the end. Text of exactly 2 MiB makes a third, empty block, which still carries the end
        // mark of the stream.
        while (got < kBlock) {
            const qint64 n = read(j->in.data() + got, kBlock - got);
            if (n < 0) return ZipStatus::WriteError;
            if (n == 0) {
                end = true;
                break;
            }
            got += n;
        }
        j->in.truncate(got);
        j->last = end;
        j->dict = dict;
        // Deflate looks back at most 32 KiB, so the last 32768 bytes are all that the next block
        // can use.
        dict = j->in.size() >= 32768 ? j->in.right(32768) : (dict + j->in).right(32768);
        {
            std::lock_guard<std::mutex> l(mLock);
            mOrder.push_back(j);
            mTodo.push_back(j);
        }
        mChanged.notify_all();
        // Writes out the oldest blocks once the limit is reached; after the last block it empties
        // the queue, so that the totals, the CRC and the code are complete.
        while (mOrder.size() >= inFlight || (end && !mOrder.empty()))
            if (!drainOne()) return ZipStatus::WriteError;
    }
    stopWorkers();
    uchar code[10];
    if (!mAes.code(code)) return ZipStatus::WriteError;
    if (!putOut(QByteArray(reinterpret_cast<const char*>(code), sizeof code))) return ZipStatus::WriteError;
    // The stored size includes the 16-byte salt, the 2-byte verifier and the 10-byte code: 1000
    // encrypted bytes are stored as 1028.
    const quint64 stored = mCompSize + 16 + 2 + 10;
    const qint64 cdAt = mFile.pos();
    // The central directory: 32-bit fields, or the zip64 field for what does not fit.
    const bool big = mSize >= 0xFFFFFFFFu || stored >= 0xFFFFFFFFu;
    // If either size is too large, both go here and both 32-bit fields get the marker. The text's
    // size comes first, the order zipAesZip64() expects.
    QByteArray zip64;
    if (big) {
        zipPut16(zip64, 0x0001);
        zipPut16(zip64, 16);
        zipPut64(zip64, mSize);
        zipPut64(zip64, stored);
    }
    QByteArray cd;
    zipPut32(cd, 0x02014b50u);
    zipPut16(cd, 0x0300 | 51);  // made on Unix
    zipPut16(cd, 51);
    zipPut16(cd, 0x0001 | 0x0800);
    zipPut16(cd, 99);
    zipPut16(cd, dosTime);
    zipPut16(cd, dosDate);
    zipPut32(cd, quint32(mCrc));
    zipPut32(cd, big ? 0xFFFFFFFFu : quint32(stored));
    zipPut32(cd, big ? 0xFFFFFFFFu : quint32(mSize));
    zipPut16(cd, quint32(name.size()));
    zipPut16(cd, quint32(zip64.size() + aesField.size()));
    zipPut16(cd, 0);
    zipPut16(cd, 0);
    zipPut16(cd, 0);
    // The upper 16 bits of this field hold the Unix file mode.
    zipPut32(cd, 0100600u << 16);  // rw for the owner
    zipPut32(cd, 0);               // the local header is the file's start
    cd += name + zip64 + aesField;
    const bool bigEnd = big || quint64(cdAt) >= 0xFFFFFFFFu;
    QByteArray end;
    if (bigEnd) {
        const qint64 z64At = cdAt + cd.size();
        zipPut32(end, 0x06064b50u);
        // The record's size without its own first 12 bytes: 56 - 12 = 44.
        zipPut64(end, 44);
        zipPut16(end, 0x0300 | 51);
        zipPut16(end, 45);
        zipPut32(end, 0);
        zipPut32(end, 0);
        zipPut64(end, 1);
        zipPut64(end, 1);
        zipPut64(end, quint64(cd.size()));
        zipPut64(end, quint64(cdAt));
        // The locator must directly precede the normal end record, as readers look for it 20 bytes
        // before that one.
        zipPut32(end, 0x07064b50u);
        zipPut32(end, 0);
        zipPut64(end, quint64(z64At));
        zipPut32(end, 1);
    }
    zipPut32(end, 0x06054b50u);
    zipPut16(end, 0);
    zipPut16(end, 0);
    zipPut16(end, 1);
    zipPut16(end, 1);
    zipPut32(end, quint32(cd.size()));
    zipPut32(end, bigEnd ? 0xFFFFFFFFu : quint32(cdAt));
    zipPut16(end, 0);
    if (!putOut(cd) || !putOut(end)) return ZipStatus::WriteError;
    // The local header with what is known now.
    if (!mFile.seek(0) || !putOut(localHeader(quint32(mCrc), mSize, stored))) return ZipStatus::WriteError;
    // Buffered data may fail to reach the disk only now, so the flush must be checked before
    // success is reported.
    if (!mFile.flush()) return ZipStatus::WriteError;
    mFile.close();
    return mFailed ? ZipStatus::WriteError : ZipStatus::Ok;
}
}  // namespace

ZipStatus zipStream(const QString& archivePath, const QString& entryName, const ZipReader& read,
                    const QString& password, ZipCrypt crypt, int level) {
    QFile::remove(archivePath);
    if (crypt == ZipCrypt::Aes256) {
        // Written beside its place and renamed into it only when whole.
        const QString part = archivePath + QStringLiteral(".part");
        ZipStatus st;
        // The writer's scope ends before the rename or removal below, so its threads are joined
        // and the file is closed. An exception, for instance from the reader, also leaves no part
        // file.
        try {
            ZipAesWriter w(part, password.toUtf8(), std::clamp(level, 1, 9));
            st = w.write(entryName, read);
        } catch (...) {
            QFile::remove(part);
            throw;
        }
        // QFile::rename() does not replace an existing file; it works here because the old archive
        // was removed at the start.
        if (st == ZipStatus::Ok && !QFile::rename(part, archivePath)) st = ZipStatus::WriteError;
        if (st != ZipStatus::Ok) QFile::remove(part);
        return st;
    }
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return ZipStatus::WriteError;
    // libzip keeps a pointer to this state, so it must live until the archive is closed or
    // discarded.
    StreamState st{&read};
    zip_error_init(&st.error);
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* src = zip_source_function_create(streamSource, &st, &e);
    zip_error_fini(&e);
    const QByteArray pw = password.toUtf8();
    // The archive is discarded first, as that releases the source, which still refers to st.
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
    // An archive of more entries than any of ours is refused before its names are listed.
    if (n > archiveLimits().maxEntries) return ZipStatus::TooLarge;
    for (zip_int64_t i = 0; i < n; ++i) {
        // A name that libzip cannot give becomes an empty string, so positions in names still
        // match the entry indexes.
        const char* nm = zip_get_name(zc.z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        names << (nm ? QString::fromUtf8(nm) : QString());
    }
    return ZipStatus::Ok;
}

// The name is set before the content is read, so it is known even when the password turns out
// wrong.
ZipStatus zipReadFirstEntry(const QString& archivePath, const QString& password, QByteArray& data, QString* entryName) {
    data.clear();
    ZipCloser zc;
    const ZipStatus s = openRead(archivePath, zc);
    if (s != ZipStatus::Ok) return s;
    if (zip_get_num_entries(zc.z, 0) < 1) return ZipStatus::NoEntry;
    if (entryName) {
        const char* nm = zip_get_name(zc.z, 0, ZIP_FL_ENC_GUESS);
        *entryName = nm ? QString::fromUtf8(nm) : QString();
    }
    return readEntry(zc.z, archivePath, 0, password, data);
}

// The sink may have received text before an error is found, so its output counts only when this
// returns Ok.
ZipStatus zipStreamFirstEntry(const QString& archivePath, const QString& password, const ZipSink& sink,
                              bool needEncrypted) {
    ZipCloser zc;
    const ZipStatus s = openRead(archivePath, zc);
    if (s != ZipStatus::Ok) return s;
    if (zip_get_num_entries(zc.z, 0) < 1) return ZipStatus::NoEntry;
    return streamEntry(zc.z, archivePath, 0, password, sink, needEncrypted);
}

ZipStatus zipExtractAll(const QString& archivePath, const QString& folder, const QString& password) {
    ZipCloser zc;
    const ZipStatus s = openRead(archivePath, zc);
    if (s != ZipStatus::Ok) return s;
    const zip_int64_t n = zip_get_num_entries(zc.z, 0);
    TUnpackBudget budget;
    if (n > budget.limits().maxEntries) return ZipStatus::TooLarge;
    QStringList names;
    // All names are checked before anything is written, so one bad name refuses the archive with
    // the folder untouched.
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
        // A size of 2^63 or more would turn negative in qint64 and pass the budget's test; cut to
        // 2^62 it stays positive. An unknown size counts as 0 and is left to add().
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
        // Noted before the content arrives, so a half-written file is removed on failure. A file
        // that was there before is not noted.
        if (!existed) written.file(target);
        bool ok = true, over = false;
        const ZipStatus r = streamEntry(
            zc.z, archivePath, zip_uint64_t(i), password,
            [&](const char* d, qsizetype len) {
                // Both reasons for stopping come back as Stopped, so over and ok record which it
                // was.
                if (!budget.add(len)) {
                    over = true;
                    return false;
                }
                ok = out.write(d, len) == len;
                return ok;
            },
            false);
        out.close();
        if (over) {
            out.remove();
            return ZipStatus::TooLarge;
        }
        if (!ok) return ZipStatus::WriteError;
        if (r != ZipStatus::Ok) return r;
    }
    // Reached only after the last entry; every earlier return lets the destructor remove the new
    // files and folders.
    written.keep();
    return ZipStatus::Ok;
}

}  // namespace bokla::archive
