#include "platform/archive/SevenZip.h"

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "foundation/SettingsFile.h"
#include "platform/archive/Limits.h"
#include "platform/archive/Zip.h"

namespace bokla::archive {

namespace {
// The files an extraction makes, watched against the caps while the archiver runs.
struct TExtractWatch {
    TArchiveLimits limits;
    QStringList files;  // absolute paths the listed entries unpack to
    qint64 written() const {
        qint64 n = 0;
        for (const QString& f : files) n += QFileInfo(f).size();
        return n;
    }
    void removeAll() const {
        // Folders only when empty: one may have been there before.
        for (const QString& f : files)
            if (!QFileInfo(f).isDir()) QFile::remove(f);
        for (auto it = files.crbegin(); it != files.crend(); ++it)
            if (QFileInfo(*it).isDir()) QDir().rmdir(*it);
    }
};

SevenZipResult overLimits(SevenZipResult r) {
    r.exitCode = 2;
    r.message = QStringLiteral("ERROR: Archive over the size limits");
    return r;
}

// The listing read as it comes, each line given to the check, the archiver stopped at the first
// refused line; only the listing's first 64 KB are kept as the message.
void readListing(QProcess& p, TSevenZipListingCheck& check, QString& message) {
    constexpr qsizetype kKept = 64 << 10;
    QByteArray pending, kept;
    bool stopped = false;
    const auto take = [&](bool last) {
        const QByteArray chunk = p.readAll();
        if (kept.size() < kKept) kept += chunk.left(kKept - kept.size());
        pending += chunk;
        qsizetype start = 0;
        for (qsizetype nl; !stopped && (nl = pending.indexOf('\n', start)) >= 0; start = nl + 1)
            stopped = !check.line(QString::fromLocal8Bit(pending.constData() + start, nl - start));
        pending.remove(0, start);
        if (!stopped && pending.size() > kKept) stopped = !check.tooLong();
        if (last && !stopped && !pending.isEmpty()) stopped = !check.line(QString::fromLocal8Bit(pending));
    };
    while (!stopped && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        take(false);
    }
    if (stopped) {
        p.kill();
        p.waitForFinished(-1);
    } else {
        p.waitForFinished(-1);
        take(true);
    }
    message = QString::fromLocal8Bit(kept);
}

SevenZipResult runRaw(const QStringList& args, const QString& password, bool withPassword, const QString& workDir,
                      const TExtractWatch* watch = nullptr, TSevenZipListingCheck* listing = nullptr) {
    SevenZipResult r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    if (watch) {
        // The kernel stops the archiver at the first file that grows past the entry cap.
        const rlim_t cap = rlim_t(watch->limits.maxEntryBytes);
        p.setChildProcessModifier([cap] {
            const rlimit fsize{cap, cap};
            setrlimit(RLIMIT_FSIZE, &fsize);
            const rlimit core{0, 0};
            setrlimit(RLIMIT_CORE, &core);
        });
    }
    p.start(sevenZipProgram(), args);
    if (!p.waitForStarted(-1)) {
        r.message = QStringLiteral("7zz cannot be started");
        return r;
    }
    r.started = true;
    // Answers the password prompt, if any; an unencrypted archive never reads it.
    if (withPassword) p.write(password.toUtf8() + '\n');
    p.closeWriteChannel();
    bool over = false;
    if (watch) {
        while (!p.waitForFinished(200)) {
            if (watch->written() > watch->limits.maxTotalBytes) {
                over = true;
                p.kill();
                p.waitForFinished(-1);
                break;
            }
        }
        // A file past the entry cap ends the archiver by a signal.
        if (!over) over = p.exitStatus() != QProcess::NormalExit || watch->written() > watch->limits.maxTotalBytes;
        if (over) {
            watch->removeAll();
            return overLimits(r);
        }
    } else if (listing) {
        readListing(p, *listing, r.message);
    } else {
        p.waitForFinished(-1);
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (!listing) r.message = QString::fromLocal8Bit(p.readAll());
    if (r.message.contains(QLatin1String("Wrong password"), Qt::CaseInsensitive))
        r.message += QStringLiteral("\nPassword Error");
    return r;
}

// The archive-type switches ("-t7z"): the listing must open the archive as the extraction
// will, or a self-extracting program lists as its program sections.
QStringList typeSwitches(const QStringList& args) {
    QStringList out;
    for (int i = 1; i < args.size() && args.at(i) != QLatin1String("--"); ++i)
        if (args.at(i).startsWith(QLatin1String("-t"))) out << args.at(i);
    return out;
}

// The output folder of "-o": the working folder when none is given.
QString outputFolder(const QStringList& args) {
    for (int i = 1; i < args.size() && args.at(i) != QLatin1String("--"); ++i)
        if (args.at(i).startsWith(QLatin1String("-o"))) return args.at(i).mid(2);
    return QStringLiteral(".");
}

// The archive named after the command and its switches.
QString archiveArgument(const QStringList& args) {
    const int names = int(args.indexOf(QStringLiteral("--")));
    if (names > 0) return names + 1 < args.size() ? args.at(names + 1) : QString();
    for (int i = 1; i < args.size(); ++i)
        if (!args.at(i).startsWith(QLatin1Char('-'))) return args.at(i);
    return QString();
}
}  // namespace

QString sevenZipProgram() {
    return cfIni_WR(QStringLiteral("Archive"), QStringLiteral("SevenZip"), QStringLiteral("7zz"), 1);
}

SevenZipResult runSevenZip(const QStringList& argsIn, const QString& password, const QString& workDir) {
    QStringList args = argsIn;
    const QString cmd = args.isEmpty() ? QString() : args.first().toLower();
    const bool hasPassword = !password.isEmpty();
    if (cmd == QLatin1String("a") && hasPassword) args.insert(1, QStringLiteral("-p"));
    if (cmd == QLatin1String("x") || cmd == QLatin1String("e")) {
        const QString archive = archiveArgument(args);
        const QStringList listArgs = QStringList{QStringLiteral("l"), QStringLiteral("-ba"), QStringLiteral("-slt")} +
                                     typeSwitches(args) + QStringList{QStringLiteral("--"), archive};
        const QString out =
            QDir(workDir.isEmpty() ? QDir::currentPath() : workDir).absoluteFilePath(outputFolder(args));
        TExtractWatch watch;
        watch.limits = archiveLimits();
        TSevenZipListingCheck check(cmd == QLatin1String("e"), out, watch.limits);
        SevenZipResult list = runRaw(listArgs, password, hasPassword, workDir, nullptr, &check);
        // A refused entry refuses the archive, even from a listing that then failed.
        const TSevenZipListing& checked = check.finish();
        if (checked.verdict == TSevenZipListing::OverLimits) return overLimits(list);
        if (checked.verdict == TSevenZipListing::Unsafe) {
            list.exitCode = 2;
            list.message = QStringLiteral("ERROR: Unsafe path in archive : ") + checked.unsafePath;
            return list;
        }
        if (!list.started || list.exitCode != 0) return list;
        watch.files = checked.files;
        return runRaw(args, password, hasPassword, workDir, &watch);
    }
    return runRaw(args, password, hasPassword, workDir);
}

TSevenZipListingCheck::TSevenZipListingCheck(bool flat, const QString& out, const TArchiveLimits& limits)
    : mFlat(flat), mOut(out), mBudget(limits) {}

// An entry ends at its size line or at the next entry's path.
bool TSevenZipListingCheck::entry(qint64 declared) {
    if (mPath.isEmpty()) return true;
    // Joined as text: QDir takes a name that starts with ":" for a resource path.
    mResult.files << QDir::cleanPath(mOut + QLatin1Char('/') + (mFlat ? QFileInfo(mPath).fileName() : mPath));
    mPath.clear();
    return mBudget.startEntry(declared) || refuse(TSevenZipListing::OverLimits);
}

bool TSevenZipListingCheck::refuse(TSevenZipListing::Verdict v, const QString& path) {
    mResult.verdict = v;
    mResult.unsafePath = path;
    mResult.files.clear();
    mPath.clear();
    return false;
}

bool TSevenZipListingCheck::line(QStringView l) {
    if (mResult.verdict != TSevenZipListing::Fits) return false;
    if (l.startsWith(u"Path = ")) {
        if (!entry(0)) return false;
        const QString path = l.mid(7).trimmed().toString();
        if (!isSafeEntryName(path)) return refuse(TSevenZipListing::Unsafe, path);
        mPath = path;
    } else if (l.startsWith(u"Size = ") && !mPath.isEmpty()) {
        return entry(l.mid(7).trimmed().toLongLong());
    }
    return true;
}

const TSevenZipListing& TSevenZipListingCheck::finish() {
    if (mResult.verdict == TSevenZipListing::Fits) entry(0);
    return mResult;
}

TSevenZipListing checkSevenZipListing(const QString& listing, bool flat, const QString& out,
                                      const TArchiveLimits& limits) {
    TSevenZipListingCheck check(flat, out, limits);
    for (QStringView l : QStringView(listing).split(u'\n'))
        if (!check.line(l)) break;
    return check.finish();
}

QList<CommandToken> splitCommandTokens(const QString& line) {
    QList<CommandToken> out;
    CommandToken cur;
    bool inQuotes = false, have = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            if (inQuotes && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                cur.text += c;
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            if (!have) cur.quoted = true;
            have = true;
        } else if (c == QLatin1Char(' ') && !inQuotes) {
            if (have) out << cur;
            cur = CommandToken();
            have = false;
        } else {
            cur.text += c;
            have = true;
        }
    }
    if (have) out << cur;
    return out;
}

QStringList splitCommandLine(const QString& line) {
    QStringList out;
    for (const CommandToken& t : splitCommandTokens(line)) out << t.text;
    return out;
}

}  // namespace bokla::archive
