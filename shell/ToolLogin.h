#pragma once
// The start of a separate program that works on the catalogue: it connects as the main
// program does and logs the operator in with the main program's login, then takes that
// operator's only library. Nothing is read or written before an operator is logged in.
#include <QString>

namespace bokla {

namespace db {
class Connection;
}

enum class TToolStart { Ready, NoConnection, NoLogin };

// con becomes pconMain while the start is Ready (reset otherwise). A server that cannot be
// reached shows connectFailText; a connection refused shows E/00001 with the reason.
TToolStart cfToolConnectAndLogin(db::Connection& con, const QString& connectFailText);

}  // namespace bokla
