// Sets an operator's keypad password, or the maintenance password, at installation:
//   BoklaPasswd [--database NAME] <operator id>
//   BoklaPasswd --maintenance
//   BoklaPasswd --datasource
//   BoklaPasswd --school <school number>
// The password is read from standard input as the keys pressed on the keypad (1 to 11
// of the digits 0-9), never from the command line; it is stored only as a hash.
// --datasource reads the database role and its password (two lines) and keeps them,
// scrambled, in the folder's settings file, where every program of the folder reads them.
// --school reads a centre school's password (one line) and keeps its hash in m_school of
// the administration database "tosho".
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "shell/CenterServerFunc.h"
#include "shell/Login.h"
#include "shell/StartUpFunc.h"

namespace {
int fail(const char* text) {
    std::fprintf(stderr, "BoklaPasswd: %s\n", text);
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bokla::cpUseInstallationOdbc();
    QStringList args = QCoreApplication::arguments().mid(1);
    bool maintenance = false;
    bool datasource = false;
    QString school;
    QString database = bokla::pstrDBNameMain;
    QString id;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--maintenance"))
            maintenance = true;
        else if (a == QLatin1String("--datasource"))
            datasource = true;
        else if (a == QLatin1String("--database") && !args.isEmpty())
            database = args.takeFirst();
        else if (a == QLatin1String("--school") && !args.isEmpty())
            school = args.takeFirst();
        else
            id = a;
    }
    if (datasource) {
        QTextStream in(stdin);
        const QString user = in.readLine().trimmed();
        const QString pass = in.readLine();
        if (user.isEmpty() || pass.isEmpty())
            return fail("データベースの利用者名とパスワードを1行ずつ入力してください。");
        bokla::cfIni_WR(QStringLiteral("Database"), QStringLiteral("User"), bokla::cfEncodeLocal(user), 2);
        bokla::cfIni_WR(QStringLiteral("Database"), QStringLiteral("Password"), bokla::cfEncodeLocal(pass), 2);
        return 0;
    }
    if (!school.isEmpty()) {
        const QString pass = QTextStream(stdin).readLine();
        if (pass.isEmpty()) return fail("パスワードが入力されていません。");
        try {
            bokla::cpLoadDatasourceCredentials();
            bokla::db::Connection con;
            con.open(bokla::cfDbConnecString(QString(), database));
            bokla::pconMain = &con;
            bokla::cpSetSchoolPassword(school, pass);
            bokla::pconMain = nullptr;
            return 0;
        } catch (const std::exception& e) {
            bokla::pconMain = nullptr;
            std::fprintf(stderr, "BoklaPasswd: パスワードを設定できません。(%s)\n", e.what());
            return 1;
        }
    }
    bool idOk = false;
    const int operatorId = id.toInt(&idOk);
    if (!maintenance && !idOk)
        return fail(
            "使い方: BoklaPasswd [--database データベース名] <操作者番号> | BoklaPasswd --maintenance | BoklaPasswd --datasource | BoklaPasswd --school <学校No.>");

    const QString keys = QTextStream(stdin).readLine().trimmed();
    if (keys.isEmpty() || keys.size() > bokla::kPasswordMaxDigits)
        return fail("パスワードはテンキーの数字1～11桁です。");
    QString digits;
    for (QChar c : keys) {
        if (!c.isDigit()) return fail("パスワードはテンキーの数字1～11桁です。");
        digits += bokla::cfKeypadDigit(c.digitValue());
    }
    try {
        if (maintenance) {
            bokla::cpSetMaintenancePassword(digits);
            return 0;
        }
        bokla::db::Connection con;
        bokla::cpOpenSettingsDatabase(con, database);
        const bokla::TSetPasswordResult r = bokla::cfSetOperatorPassword(operatorId, digits);
        bokla::pconMain = nullptr;
        switch (r) {
        case bokla::TSetPasswordResult::Ok:
            return 0;
        case bokla::TSetPasswordResult::Duplicate:
            return fail("このパスワードは他の操作者が使っています。");
        case bokla::TSetPasswordResult::NoOperator:
            return fail("この番号の操作者は登録されていません。");
        case bokla::TSetPasswordResult::Empty:
            return fail("パスワードが入力されていません。");
        }
    } catch (const std::exception& e) {
        // The reason stays beside the message for whoever installs.
        std::fprintf(stderr, "BoklaPasswd: パスワードを設定できません。(%s)\n", e.what());
    }
    return 1;
}
