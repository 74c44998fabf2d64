#pragma once
// A program folder of its own for the targets that unpack archives, with small caps so that
// a bomb ends quickly: 4 MB an entry, 8 MB in all, 64 entries, 1 MB a text file.
#include <QFile>
#include <QTemporaryDir>

namespace bokla::fuzz {

inline const QTemporaryDir& smallCapsHome() {
    static QTemporaryDir dir;
    static const bool made = [] {
        QFile ini(dir.filePath(QStringLiteral("BOKLALogin.ini")));
        if (!ini.open(QIODevice::WriteOnly)) return false;
        ini.write("[Archive]\nMaxEntryMB=4\nMaxTotalMB=8\nMaxEntries=64\nMaxTextFileMB=1\n");
        qputenv("BOKLA_HOME", dir.path().toLocal8Bit());
        return true;
    }();
    (void)made;
    return dir;
}

}  // namespace bokla::fuzz
