// Runs the schema upgrade on a database from the command line (installation, test
// template):
//   BoklaVersionUp [--database NAME] [--library ID]
// Without --library the database's only library is taken.
#include <QCoreApplication>
#include <cstdio>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUp.h"

namespace {
// Returns the exit status 1, so that main can report and leave in one statement.
int fail(const QString& text) {
    std::fprintf(stderr, "BoklaVersionUp: %s\n", text.toLocal8Bit().constData());
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString database = bokla::pstrDBNameMain;
    QString library;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        // An option given last, without its value, fails this test and ends in the usage message.
        if (a == QLatin1String("--database") && !args.isEmpty())
            database = args.takeFirst();
        else if (a == QLatin1String("--library") && !args.isEmpty())
            library = args.takeFirst();
        else
            return fail(QStringLiteral("usage: BoklaVersionUp [--database NAME] [--library ID]"));
    }
    try {
        bokla::db::Connection con;
        bokla::cpOpenSettingsDatabase(con, database);
        if (library.isEmpty()) {
            bokla::db::Query q(con);
            q.openSql(QStringLiteral("select id from m_library order by id"));
            // With 0 or 2 libraries there is no single one to take, so the program stops before
            // the upgrade changes anything.
            if (q.recordCount() != 1) {
                bokla::pconMain = nullptr;
                return fail(
                    QStringLiteral("the database has %1 libraries: name one with --library").arg(q.recordCount()));
            }
            library = q.str(QStringLiteral("id"));
        }
        // The upgrade takes no argument; the library reaches it through this global, which
        // therefore has to be set first.
        bokla::pstrLibCode = library;
        bokla::cpDataBaseVersionUp();
        // The caches are closed while the connection is still open; the global pointer is cleared
        // before con goes out of scope.
        bokla::cpCloseAllCaches();
        bokla::pconMain = nullptr;
        return 0;
    } catch (const std::exception& e) {
        // The connection declared in the try block is already destroyed here, so the global
        // pointer must not keep its address.
        bokla::pconMain = nullptr;
        return fail(QString::fromUtf8(e.what()));
    }
}
