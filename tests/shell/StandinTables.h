#pragma once
// The record, copy, loan and master tables that other parts of the system create, as
// stand-ins while a test needs them: the ones it had to create are dropped again, so the
// test database stays as the installation makes it.
#include <QStringList>

#include "tests/support/TestDb.h"

namespace bokla::test {

class StandinTables {
public:
    StandinTables() {
        for (const char* t : {"book", "book_local", "book_marc", "rental", "m_possess", "m_estimate"})
            if (scalar(QStringLiteral("select to_regclass('public.%1') is null").arg(QLatin1String(t))).toBool())
                mCreated << QLatin1String(t);
        exec(QString::fromUtf8(readFile(sourceDir() + QStringLiteral("tests/shell/data/bgupdate-standin-tables.sql"))));
    }
    ~StandinTables() {
        for (const QString& t : mCreated) exec(QStringLiteral("drop table if exists ") + t);
    }

private:
    QStringList mCreated;
};

}  // namespace bokla::test
