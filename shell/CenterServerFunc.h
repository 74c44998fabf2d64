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
// The school's password against the hash in m_school, read by the administration role; a
// school's own role, which cannot reach that database, logs in to its own one with it.
int cfCheckSchool(const QString& schoolId, const QString& password, QString& message, const QString& server);
// A centre school's login role ("bokla_001" for school "001").
QString cfSchoolRole(const QString& schoolId);
// Keeps the hash of a centre school's password in m_school (on pconMain, the
// administration database).
void cpSetSchoolPassword(const QString& schoolId, const QString& password);
bool ProgramIsCenterServer();
void cfGetServerClientKbn(QString& kind);
// The same for a server (already through cfCheckLocalHost) and a client key; no globals.
QString cfServerClientKind(const QString& server, const QString& clientKey);

}  // namespace bokla
