/*
 * Unpacks a downloaded package into a folder and reports the outcome as one status plus a text for
 * the log. extractPackage drives the work: a ZIP is listed and then unpacked, while a
 * self-extracting program has to pass verifyPackageSignature before the 7z archiver is started on
 * it. The checker's name and the certificate chain are read from the settings on each check.
 * Nothing is kept between calls, and the calling thread is blocked while the checker runs.
 */
#include "platform/tooli/TooliPackage.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "foundation/SettingsFile.h"
#include "platform/archive/SevenZip.h"
#include "platform/archive/Zip.h"

namespace bokla::tooli {

namespace {
// A checker that fetches revocation lists may wait on the network; it gets this long.
constexpr int kVerifyMs = 120000;
}  // namespace

QString packageStatusText(TPackageStatus s) {
    switch (s) {
    case TPackageStatus::Ok:
        return QStringLiteral("OK");
    case TPackageStatus::Missing:
        return QStringLiteral("Package not found");
    case TPackageStatus::NoEntry:
        return QStringLiteral("Package is empty");
    case TPackageStatus::BadSignature:
        return QStringLiteral("Package signature does not verify");
    case TPackageStatus::UnsafeEntry:
        return QStringLiteral("Unsafe path in package");
    case TPackageStatus::Damaged:
        return QStringLiteral("Package is damaged");
    case TPackageStatus::ExtractorMissing:
        return QStringLiteral("Archiver cannot be started");
    }
    return QString();
}

QString trustedChainPath() {
    const QString p =
        cfIni_WR(QStringLiteral("TOOLiS"), QStringLiteral("TrustedChain"), QStringLiteral("TOOLiSChain.pem"), 1);
    // GetPath() is joined without a separator, so the folder it returns has to end with one.
    return QDir::isAbsolutePath(p) ? p : GetPath() + p;
}

QString signCheckProgram() {
    return cfIni_WR(QStringLiteral("TOOLiS"), QStringLiteral("SignCheck"), QStringLiteral("osslsigncode"), 1);
}

TPackageStatus verifyPackageSignature(const QString& path, QString* report) {
    auto say = [report](const QString& t) {
        if (report) *report = t;
    };
    // Tested before the chain, so an absent package gives Missing and not BadSignature; report is
    // left untouched then.
    if (!QFileInfo(path).isFile()) return TPackageStatus::Missing;
    const QString chain = trustedChainPath();
    if (!QFileInfo(chain).isFile()) {
        say(QStringLiteral("trusted chain not found: ") + chain);
        return TPackageStatus::BadSignature;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(signCheckProgram(),
            {QStringLiteral("verify"), QStringLiteral("-CAfile"), chain, QStringLiteral("-in"), path});
    if (!p.waitForStarted(-1)) {
        // Without the checker nothing is trusted.
        say(signCheckProgram() + QStringLiteral(" cannot be started"));
        return TPackageStatus::BadSignature;
    }
    // A checker that reads its input meets the end of it at once instead of waiting for text.
    p.closeWriteChannel();
    if (!p.waitForFinished(kVerifyMs)) {
        p.kill();
        // kill() does not wait for the end, and a QProcess should not be destroyed while its
        // process still runs.
        p.waitForFinished(-1);
        say(QStringLiteral("signature check timed out"));
        return TPackageStatus::BadSignature;
    }
    say(QString::fromLocal8Bit(p.readAll()));
    // After a crash the exit code means nothing, so both conditions are needed.
    const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return ok ? TPackageStatus::Ok : TPackageStatus::BadSignature;
}

TPackageStatus extractPackage(const QString& package, TPackageForm form, const QString& folder, QString* detail) {
    auto say = [detail](const QString& t) {
        if (detail) *detail = t;
    };
    if (!QFileInfo(package).isFile()) return TPackageStatus::Missing;
    if (form == TPackageForm::Zip) {
        QStringList names;
        archive::ZipStatus s = archive::zipEntryNames(package, names);
        if (s == archive::ZipStatus::Ok && names.isEmpty()) return TPackageStatus::NoEntry;
        // From here s is the status of the last step tried, so the text and the switch below serve
        // a failed listing and a failed extraction alike.
        if (s == archive::ZipStatus::Ok) s = archive::zipExtractAll(package, folder, QString());
        say(archive::zipStatusText(s));
        switch (s) {
        case archive::ZipStatus::Ok:
            return TPackageStatus::Ok;
        case archive::ZipStatus::NotFound:
            return TPackageStatus::Missing;
        case archive::ZipStatus::UnsafePath:
            return TPackageStatus::UnsafeEntry;
        // Several statuses fold into Damaged here; detail keeps the text that tells them apart.
        default:
            return TPackageStatus::Damaged;
        }
    }
    QString report;
    const TPackageStatus v = verifyPackageSignature(package, &report);
    if (v != TPackageStatus::Ok) {
        say(report);
        return v;
    }
    // Only the archive inside the program is read, never the program's own sections.
    const archive::SevenZipResult r =
        archive::runSevenZip({QStringLiteral("x"), QStringLiteral("-t7z"), QStringLiteral("-y"),
                              QStringLiteral("-o") + folder, QStringLiteral("--"), package},
                             QString(), folder);
    say(r.message);
    // Comes before the exit code, which says nothing about an archiver that never ran.
    if (!r.started) return TPackageStatus::ExtractorMissing;
    if (r.exitCode == 0) return TPackageStatus::Ok;
    // The unsafe case is recognised by the wording of the message alone: if that wording changes,
    // it is reported as Damaged.
    return r.message.contains(QLatin1String("Unsafe path")) ? TPackageStatus::UnsafeEntry : TPackageStatus::Damaged;
}

bool isFileInside(const QString& path, const QString& folder) {
    const QFileInfo f(path);
    if (path.isEmpty() || f.isSymLink() || !f.isFile()) return false;
    // Resolving both paths means a linked folder on the way to the file cannot make it seem
    // inside. The result is empty when the folder does not exist.
    const QString dir = QFileInfo(folder).canonicalFilePath();
    const QString file = f.canonicalFilePath();
    // The added slash keeps sibling names apart: with folder /t/pkg, the file /t/pkg2/a.txt does
    // not match. Without the test for an empty dir, the prefix would be a bare slash, which any
    // absolute Unix path starts with.
    return !dir.isEmpty() && file.startsWith(dir + QLatin1Char('/'));
}

}  // namespace bokla::tooli
