// The settings-file reader: "BOKLALogin.ini" and its kin are edited by hand.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/IniFile.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(inifile) {
    // Made once per process and shared by all runs, so each run writes over the same file.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bokla-fuzz-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("fuzz.ini"));
    {
        // The block closes the file, so the bytes are written out before load reads them.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    bokla::IniFile ini(path);
    if (!ini.load()) return 0;
    const QStringList sections = ini.sections();
    for (const QString& s : sections)
        for (const QString& k : ini.keys(s)) ini.value(s, k, QString());
    // the edits the program makes, on whatever the file holds
    const QString first = sections.value(0, QStringLiteral("System"));
    ini.setValue(first, QStringLiteral("Key"), QStringLiteral("value"));
    // Reads the key just set under another letter case.
    ini.value(first, QStringLiteral("key"), QStringLiteral("d"));
    ini.removeKey(first, ini.keys(first).value(0));
    // The list was taken before the edits; a file with fewer than two sections gives the name
    // Other instead.
    ini.removeSection(sections.value(1, QStringLiteral("Other")));
    ini.save();
    return 0;
}
