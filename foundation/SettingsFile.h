#pragma once
// The settings file and the program folders.
#include <QString>
#include <QStringList>

namespace bokla {

// Settings file "BOKLALogin.ini" (modes: 1 read, 2 write, 3 delete key, 4 erase section).
QString cfIni_WR(const QString& section, const QString& key, const QString& value, int mode);

// Program folders, each with a trailing "/". GetPath is BOKLA_HOME when set.
QString GetPath();
QString cfGetXlsPath();
QString cfGetSoundPath();
QString cfGetUserDataPath();
QString cfGetImagePath(int set);
void cpAppendTextFile(const QString& fileName, const QStringList& lines, bool systemCodePage);
QString cfGetOSVersion();

}  // namespace bokla
