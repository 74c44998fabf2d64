#pragma once
// The converter's tests: a work database beside the test database, rebuilt from conv.zip.
#include <QString>
#include <QVariant>
#include <memory>

#include "foundation/Func2.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "tests/support/TestDb.h"
#include "tools/migrate/WorkDb.h"

namespace bokla::test {

// Made once per binary (as the installation makes it) and connected.
inline db::Connection& workDb() {
    static std::unique_ptr<db::Connection> con = [] {
        const QString name = makeDatabase(QStringLiteral("tmp"));
        pstrDBNameTemp = name;
        auto c = std::make_unique<db::Connection>();
        c->open(cfDbConnecString(QString(), name));
        return c;
    }();
    return *con;
}

inline void workExec(const QString& sql) {
    db::Query q(workDb());
    q.execSql(sql);
}

inline QVariant workScalar(const QString& sql) {
    db::Query q(workDb());
    q.openSql(sql);
    return q.eof() ? QVariant() : q.value(0);
}

inline void rebuildWorkDb() { migrate::cpRebuildWorkDb(workDb(), QStringLiteral(BOKLA_CONV_ZIP)); }

}  // namespace bokla::test
