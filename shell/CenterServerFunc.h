#pragma once
// Database naming of stand-alone and centre-server installations; the school settings
// file "BOKLADB.ini" inside the archive "dbname.zip".
#include <QString>

namespace bokla {

// "tosho": the administration database, the stand-alone database and the stem of every
// school's database; the centre server is marked by stem + "999". Tests use a scratch stem.
extern QString pstrDBNameStem;

// The archive passwords of "dbname.zip", as stored (scrambled): [Archive] "DbNamePassword"
// and "DbNamePasswordOld" (the previous generation's) of the settings file.
QString cfGetDbNameZipPassword(bool previous);

int cfDataBaseNameInitialize(const QString& server);
void cfGetDataBaseName(const QString& server, QString& name);
void cfDBIni_WR(const QString& section, const QString& key, const QString& value, QString& result,
                const QString& folder, int mode);
bool cfUnZipFile(const QString& archive, const QString& destFolder, const QString& password, QString& message);
int cfCheckSchool(const QString& schoolId, const QString& password, QString& message, const QString& server);
bool ProgramIsCenterServer();
void cfGetServerClientKbn(QString& kind);
// The same for a server (already through cfCheckLocalHost) and a client key; no globals.
QString cfServerClientKind(const QString& server, const QString& clientKey);

}  // namespace bokla
