#pragma once
// The copy of the work database into the live database, a COPY stream per table between a
// session on each, in one transaction of the live database: either every table is replaced
// or none is.
#include <QString>
#include <QStringList>
#include <functional>

namespace bokla {
class TfWaitMes;
namespace db {
class Connection;
}
}  // namespace bokla

namespace bokla::migrate {

// How the copy's sessions reach both databases (the databases: the connections' own).
struct TDbLink {
    QString host, port, user, password;
    // The data source's TLS check ("SSLmode") and libpq options ("pqopt": the server's
    // certificate), so these sessions check the server as the program's own connections do.
    QString sslmode, pqopt;
};
// The installation's server and credentials.
TDbLink cfDbLink();

// Tables that the copy never carries (compared without regard to case; "tmp_" ones too).
bool cfIsNotCopied(const QString& table);
// An identifier quoted for SQL text.
QString cfQuoteIdent(const QString& name);

// 1 copied, 0 cancelled in the wait dialog, -1 failed (the failing statement is in the
// failure log). Unless 1, the live database is as before. Tables of the work database
// that the live database lacks are not copied. With the copied data the live database gets
// the mark of its final pass still to run (source: the old version, 5 or 6).
int fTransferWorkDb(db::Connection& work, db::Connection& live, const TDbLink& link, TfWaitMes* wait, int source = 5);

// Test seam: sees every wait text of the copy.
extern std::function<void(const QString&)> gCopyWaitTextHook;
// Test seam: sees the text of every statement the copy's sessions run.
extern std::function<void(const QString&)> gCopyStatementHook;

// Rows of the copy between two looks at the wait dialog (a page, as its text counts them).
constexpr int kCopyPageRows = 1000;

}  // namespace bokla::migrate
