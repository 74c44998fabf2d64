// Fuzz target: what the update tools read from outside: an update cabinet's entry names
// (libgcab through cfCabEntries, each name checked) and the update server's answer text.
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzTarget.h"
#include "tools/update/CabPlace.h"
#include "tools/update/Refresh.h"

BOKLA_FUZZ_TARGET(update_cab)
{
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
            if (cfIsSafeEntryName(name) && (name.startsWith(QLatin1Char('/')) || name.split(QLatin1Char('/')).contains(QStringLiteral(".."))))
                __builtin_trap();
        }
    } catch (const TUpdateError&) {
    }
    QString version, sizeText;
    if (cfParseVersionAnswer(QString::fromUtf8(bytes), version, sizeText) && version.contains(QLatin1String("<br>"))) __builtin_trap();
    (void)cfVersionToInt3(version);
    return 0;
}
