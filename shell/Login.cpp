#include "shell/Login.h"

#include "foundation/Func.h"

namespace bokla {

int fAutoLogin() { return -1; }

// Until the login screen exists the program works as operator 1 of library "001".
void cpRunLogin(QWidget*, int) {
    precAuthoperate = TAuthoperate{1, QStringLiteral("001"), 1, QString()};
    pstrLibCode = QStringLiteral("001");
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select auth_name, lib_id from m_authoperate where id = 1"));
    q->open();
    if (!q->eof()) precAuthoperate.auth_name = q->str(QStringLiteral("auth_name"));
}

}  // namespace bokla
