/*
 * Decides whether an update file is signed by the one certificate the installation pins. Both
 * checks load the pin first and return Missing without it, then let a command-line tool verify the
 * file. For a cabinet the tool compares the signer's hash itself; for a detached signature the
 * signer's certificate is written out and compared here. A checker that is absent, fails or runs
 * too long gives Refused, and report, when given, receives a reason or the tool's output.
 */
#include "tools/update/UpdateTrust.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "foundation/IniFile.h"

namespace bokla::update {

namespace {

// Milliseconds one checker may run before it is killed and counted as failed.
constexpr int kCheckMs = 60000;

// A relative value is put behind the program folder: "certs/ca.pem" under "/opt/app" gives
// "/opt/app/certs/ca.pem". If the value ends up empty the result is the folder itself, which pin()
// turns down because it is no file.
QString setting(const QString& programFolder, const QString& key, const QString& def) {
    const QString folder = QDir::cleanPath(programFolder) + QLatin1Char('/');
    IniFile ini(folder + QStringLiteral("BOKLALogin.ini"));
    ini.load();
    const QString p = ini.value(QStringLiteral("Update"), key, def).trimmed();
    return QDir::isAbsolutePath(p) ? p : folder + p;
}

// Only the system's own checkers: a program of that name in the caller's PATH is not trusted.
QString tool(const QString& name) {
    return QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/local/bin")});
}

struct TPin {
    TTrust status = TTrust::Ok;
    QString chain, sha256;
};

// The settings and both files are read again for each check, so nothing is cached between calls.
// Ok needs the chain file to exist and the signer's certificate to decode, hence sha256 is not
// empty then.
TPin pin(const QString& programFolder, QString* report) {
    TPin p;
    p.chain = cfUpdateChainFile(programFolder);
    p.sha256 = cfCertificateSha256(cfUpdateSignerFile(programFolder));
    if (!QFileInfo(p.chain).isFile() || p.sha256.isEmpty()) {
        if (report) *report = QStringLiteral("no update certificate in the installation: ") + p.chain;
        p.status = TTrust::Missing;
    }
    return p;
}

// True only when the tool ended normally with exit code 0. Once it has ended, report holds its
// output and error text together, on success too.
bool runChecker(const QString& name, const QStringList& args, QString* report) {
    const QString program = tool(name);
    if (program.isEmpty()) {
        if (report) *report = name + QStringLiteral(" not found");
        return false;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(-1)) {
        if (report) *report = program + QStringLiteral(" cannot be started");
        return false;
    }
    // Gives the tool end-of-file on its input, so that a prompt cannot hold it until the time-out.
    p.closeWriteChannel();
    if (!p.waitForFinished(kCheckMs)) {
        p.kill();
        // Waits until the killed process is gone, so that the QProcess is not destroyed while it
        // still runs.
        p.waitForFinished(-1);
        if (report) *report = QStringLiteral("signature check timed out");
        return false;
    }
    if (report) *report = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

QString cfUpdateChainFile(const QString& programFolder) {
    return setting(programFolder, QStringLiteral("TrustedChain"), QStringLiteral("BoklaUpdateCA.pem"));
}

QString cfUpdateSignerFile(const QString& programFolder) {
    return setting(programFolder, QStringLiteral("Signer"), QStringLiteral("BoklaUpdateSigner.pem"));
}

QString cfCertificateSha256(const QString& pemFile) {
    QFile f(pemFile);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    // At most 1 MiB is read; a certificate whose end mark lies beyond that counts as none.
    const QByteArray text = f.read(1 << 20);
    const QByteArray begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    const qsizetype b = text.indexOf(begin);
    const qsizetype e = b < 0 ? -1 : text.indexOf(end, b);
    if (e < 0) return QString();
    // The strict decoding accepts no white space, so simplified() turns line breaks into single
    // spaces and replace() removes them. A stray character then gives an empty result instead of
    // the hash of a damaged certificate.
    const auto der =
        QByteArray::fromBase64Encoding(text.mid(b + begin.size(), e - b - begin.size()).simplified().replace(' ', ""),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!der || der.decoded.isEmpty()) return QString();
    return QString::fromLatin1(QCryptographicHash::hash(der.decoded, QCryptographicHash::Sha256).toHex());
}

// The arguments go to the tool as a list without a shell, so spaces or quotes in a path need no
// escaping.
TTrust cfCheckUpdateSignature(const QString& programFolder, const QString& file, QString* report) {
    const TPin p = pin(programFolder, report);
    if (p.status != TTrust::Ok) return p.status;
    // The leaf hash pins the one signing certificate: another certificate of the chain fails.
    return runChecker(QStringLiteral("osslsigncode"),
                      {QStringLiteral("verify"), QStringLiteral("-CAfile"), p.chain,
                       QStringLiteral("-require-leaf-hash"), QStringLiteral("sha256:") + p.sha256,
                       QStringLiteral("-in"), file},
                      report)
               ? TTrust::Ok
               : TTrust::Refused;
}

TTrust cfCheckDetachedSignature(const QString& programFolder, const QString& file, const QString& signature,
                                QString* report) {
    const TPin p = pin(programFolder, report);
    if (p.status != TTrust::Ok) return p.status;
    if (!QFileInfo(signature).isFile()) {
        if (report) *report = QStringLiteral("no signature: ") + signature;
        return TTrust::Refused;
    }
    // The folder and signer.pem are removed when the function returns, so the comparison below has
    // to happen before that.
    QTemporaryDir dir;
    const QString signer = dir.filePath(QStringLiteral("signer.pem"));
    // -binary keeps openssl from converting line ends in the content, which would change the
    // signed bytes. -purpose any lifts the e-mail signing purpose it otherwise expects. The
    // content goes to /dev/null because only the exit code and the signer's certificate are
    // needed.
    if (!dir.isValid() || !runChecker(QStringLiteral("openssl"),
                                      {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                                       QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                                       signature, QStringLiteral("-content"), file, QStringLiteral("-CAfile"), p.chain,
                                       QStringLiteral("-purpose"), QStringLiteral("any"), QStringLiteral("-signer"),
                                       signer, QStringLiteral("-out"), QStringLiteral("/dev/null")},
                                      report))
        return TTrust::Refused;
    // The chain alone would accept any certificate issued under it. An unreadable signer file
    // hashes to an empty text, which cannot match because pin() has ruled out an empty sha256.
    if (cfCertificateSha256(signer) != p.sha256) {
        if (report) *report = QStringLiteral("signed by another certificate than the installation's");
        return TTrust::Refused;
    }
    return TTrust::Ok;
}

}  // namespace bokla::update
