/*
 * Works out which databases an installation uses and checks a school's identity. A stand-alone
 * installation uses the plain stem as its name; a centre-server one unpacks an id and password
 * from an archive into a scratch folder, has them verified and appends the id to the stem.
 * Verification tries the stored hash first and falls back to a login under the school's own role.
 * The names are shared globals, so the stem must be right before initialising, and the main name
 * counts only after a return of 1.
 */
#include "shell/CenterServerFunc.h"

#include <QDir>
#include <QRegularExpression>
#include <stdexcept>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "foundation/IniFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/Queries.h"
#include "shell/Func7ZIP.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"

namespace bokla {

QString pstrDBNameStem = QStringLiteral("tosho");

// The built-in default is scrambled like a stored entry, because the caller passes whatever comes
// back through cfDecodeLocal.
QString cfGetDbNameZipPassword(bool previous) {
    return previous ? cfIni_WR(QStringLiteral("Archive"), QStringLiteral("DbNamePasswordOld"),
                               cfEncodeLocal(QStringLiteral("bokla-school-v5")), 1)
                    : cfIni_WR(QStringLiteral("Archive"), QStringLiteral("DbNamePassword"),
                               cfEncodeLocal(QStringLiteral("bokla-school")), 1);
}

bool ProgramIsCenterServer() { return !pblnNormalVer; }

// Returns 1 with, for school "001", the names "tosho001", "tosho001tmp" and "tosho001chk". On -1
// these three stay empty, having been cleared first, while the administration and pstrDBNameMarc
// names are already set.
int cfDataBaseNameInitialize(const QString& server) {
    pstrDBNameMain.clear();
    pstrDBNameTemp.clear();
    pstrDBNameCheck.clear();
    pstrDBNameAdmin = pstrDBNameStem;
    pstrDBNameMarc = QStringLiteral("marcdb");
    QString name;
    if (ProgramIsCenterServer()) {
        cfGetDataBaseName(server, name);
        if (name.isEmpty()) return -1;
    } else {
        name = pstrDBNameStem;
    }
    pstrDBNameMain = name;
    pstrDBNameTemp = name + QStringLiteral("tmp");
    pstrDBNameCheck = name + QStringLiteral("chk");
    return 1;
}

void cfGetDataBaseName(const QString& server, QString& name) {
    name.clear();
    const QString work = GetPath() + QStringLiteral("tmpiniread");
    // Leftovers of an interrupted run go first, or an old BOKLADB.ini could be read when this
    // unpacking fails.
    cpDeleteDirectory(work);
    QDir().mkpath(work);
    try {
        const QString archive = GetPath() + QStringLiteral("dbname.zip");
        QString message;
        cfUnZipFile(archive, work, cfDecodeLocal(cfGetDbNameZipPassword(false)), message);
        // An archive still locked with the previous password is recognised by the unpacker's
        // message text and tried once more.
        if (message.contains(QLatin1String("Password Error")))
            cfUnZipFile(archive, work, cfDecodeLocal(cfGetDbNameZipPassword(true)), message);
        QString id, pwd;
        cfDBIni_WR(QStringLiteral("DataBase"), QStringLiteral("school_id"), QString(), id, work, 1);
        cfDBIni_WR(QStringLiteral("DataBase"), QStringLiteral("school_pwd"), QString(), pwd, work, 1);
        QString checkMessage;
        if (!id.isEmpty() && !pwd.isEmpty() && cfCheckSchool(id, pwd, checkMessage, server) != -1)
            name = pstrDBNameStem + id;
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        name.clear();
    }
    // Runs after success and failure alike, because the folder holds the school's password in
    // unpacked form.
    cpDeleteDirectory(work);
}

// Mode 1 reads with value as the default, 2 writes, 3 removes the key, 4 the whole section; other
// modes do nothing. In mode 2 result is set only after the save, so an exception while writing
// leaves the caller's text as it was.
void cfDBIni_WR(const QString& section, const QString& key, const QString& value, QString& result,
                const QString& folder, int mode) {
    QString dir = folder.isEmpty() ? GetPath() : folder;
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    IniFile ini(dir + QStringLiteral("BOKLADB.ini"));
    ini.load();
    try {
        switch (mode) {
        case 1:
            result = ini.value(section, key, value);
            break;
        case 2:
            if (!ini.setValue(section, key, value))
                throw std::invalid_argument("BOKLADB.ini: a key or value with a line break refused");
            ini.save();
            result = value;
            break;
        case 3:
            ini.removeKey(section, key);
            ini.save();
            break;
        case 4:
            ini.removeSection(section);
            ini.save();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        // An unwritable folder leaves no file; the callers check for it.
        cpSetSysErrLog(nullptr, e);
    }
}

bool cfUnZipFile(const QString& archive, const QString& destFolder, const QString& password, QString& message) {
    message.clear();
    TplArchiever7ZIP arc(nullptr);
    return arc.UnPackFiles2(archive, destFolder, password, message);
}

QString cfSchoolRole(const QString& schoolId) { return QStringLiteral("bokla_") + schoolId; }

void cpSetSchoolPassword(const QString& schoolId, const QString& password) {
    auto q = cfMkQuery(false);
    // One statement serves both a new school and a changed password: on an existing id the
    // conflict clause replaces just the hash.
    q->setSql(QStringLiteral("insert into m_school (id, pwd) values (:id, :pwd) "
                             "on conflict (id) do update set pwd = excluded.pwd"));
    q->bind(QStringLiteral("id"), schoolId);
    q->bind(QStringLiteral("pwd"), cfHashPassword(password));
    q->exec();
}

// Returns 1 for a match and -1 otherwise, with the reason in message. A malformed id, an unknown
// id and a wrong password share one text.
int cfCheckSchool(const QString& schoolId, const QString& password, QString& message, const QString& server) {
    if (schoolId.isEmpty()) {
        message = QStringLiteral("「学校No.」が入力されていません。");
        return -1;
    }
    if (password.isEmpty()) {
        message = QStringLiteral("「パスワード」が入力されていません。");
        return -1;
    }
    const QString wrong = QStringLiteral("「学校No.」または「パスワード」が違います。");
    // A school number names a role and a database: digits and letters only.
    static const QRegularExpression kSchoolId(QStringLiteral("^[0-9A-Za-z]{1,20}$"));
    if (!kSchoolId.match(schoolId).hasMatch()) {
        message = wrong;
        return -1;
    }
    std::unique_ptr<db::Connection> con;
    cpConnectDataBase(pstrDBNameStem, con, server);
    if (con) {
        int result = -1;
        bool readable = true;
        try {
            db::Query q(*con);
            q.setSql(QStringLiteral("select pwd from m_school where id = :p_id"));
            q.bind(QStringLiteral("p_id"), schoolId);
            q.open();
            if (!q.eof() && cfVerifyPassword(q.str(QStringLiteral("pwd")), password))
                result = 1;
            else
                message = wrong;
        } catch (const std::exception& e) {
            // A role that may not read the hashes checks by its own login below.
            cpSetSysErrLog(nullptr, e);
            // Only a failed read leads on to the login; a wrong password keeps readable true, and
            // its -1 is final.
            readable = false;
        }
        cpDisConnectDataBase(con);
        if (readable) return result;
    }
    // A school's own role: the server checks the password against the verifier it keeps.
    try {
        db::Connection own;
        own.open(cfDbConnecStringAs(server, pstrDBNameStem + schoolId, cfSchoolRole(schoolId), password));
        own.close();
        return 1;
    } catch (const std::exception& e) {
        cpSetSysErrLog2(nullptr, QStringLiteral("cfCheckSchool: ") + QString::fromUtf8(e.what()));
        // The server's wording is what separates a rejected password from a database that cannot
        // be reached.
        message = QString::fromUtf8(e.what()).contains(QLatin1String("password authentication failed"))
                      ? wrong
                      : QStringLiteral("データベースに接続できません。");
    }
    return -1;
}

void cfGetServerClientKbn(QString& kind) {
    kind = cfServerClientKind(
        cfCheckLocalHost(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1)),
        cfGetClientKey());
}

// Gives "1" when server and client resolve to the same address, "2" when they differ. Lookups
// report failure as text starting with "エラー"; unchecked, two failed ones could compare equal and
// pass for one machine.
QString cfServerClientKind(const QString& server, const QString& clientKey) {
    const QString serverAddr = cfGetIPAdress(server);
    if (serverAddr.startsWith(QLatin1String("エラー"))) return QString();
    if (cfGetHostName(serverAddr).startsWith(QLatin1String("エラー"))) return QString();
    const QString clientAddr = cfGetIPAdress(cfCheckLocalHost(clientKey));
    if (clientAddr.startsWith(QLatin1String("エラー"))) return QString();
    return serverAddr == clientAddr ? QStringLiteral("1") : QStringLiteral("2");
}

}  // namespace bokla
