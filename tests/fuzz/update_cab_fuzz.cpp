// Fuzz target: what the update tools read from outside: an update cabinet's entry names
// (libgcab through cfCabEntries, each name checked), the update server's answer text, and
// what the signature step reads: the signed version inside and a certificate.
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzTarget.h"
#include "tools/update/CabPlace.h"
#include "tools/update/Refresh.h"
#include "tools/update/UpdateTrust.h"

BOKLA_FUZZ_TARGET(update_cab) {
    using namespace bokla::update;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.cab"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(bytes);
    }
    try {
        for (const QString& name : cfCabEntries(path)) {
            // A safe name never climbs out of the folder it is expanded into.
            if (cfIsSafeEntryName(name) &&
                (name.startsWith(QLatin1Char('/')) || name.split(QLatin1Char('/')).contains(QStringLiteral(".."))))
                __builtin_trap();
        }
    } catch (const TUpdateError&) {}
    QString version, sizeText;
    if (cfParseVersionAnswer(QString::fromUtf8(bytes), version, sizeText) && version.contains(QLatin1String("<br>")))
        __builtin_trap();
    (void)cfVersionToInt3(version);
    // The signature step's own reading: the signed version of the cabinet's main program, as
    // the name and the server's answer are compared with it, and a certificate's fingerprint.
    {
        QFile f(dir.filePath(QStringLiteral("BoklaDesk.ex_")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(bytes);
    }
    const QString signedVersion = cfExpandedVersion(dir.path());
    if (!signedVersion.isEmpty() && !cfIsVersionText(signedVersion)) __builtin_trap();
    for (const QString& v : {signedVersion, version}) {
        const QString other = QStringLiteral("7.1.0");
        if (cfCompareVersions(v, v) != 0 || cfCompareVersions(v, other) != -cfCompareVersions(other, v))
            __builtin_trap();
    }
    const QString pin = cfCertificateSha256(path);
    if (!pin.isEmpty() && pin.size() != 64) __builtin_trap();
    return 0;
}
