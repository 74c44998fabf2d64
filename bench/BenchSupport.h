#pragma once
// Shared pieces of the benchmark programs: percentiles, the figure lines, the arguments
// and a database of their own that is dropped at the end.
#include <QCoreApplication>
#include <QMap>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/Func2.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla::bench {

inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

inline void line(const char* name, const std::vector<double>& ms, double baseline) {
    const double med = percentile(ms, 0.5);
    std::printf("%-34s median %10.3f ms  p95 %10.3f ms  ratio %8.1f\n", name, med, percentile(ms, 0.95),
                baseline > 0 ? med / baseline : 0.0);
}

// "--name value" pairs, with the defaults given.
inline QMap<QString, int> intArgs(QMap<QString, int> values) {
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2)
        if (args[i].startsWith(QLatin1String("--")) && values.contains(args[i].mid(2))) values[args[i].mid(2)] = args[i + 1].toInt();
    return values;
}

// The value of "--name value", or the default.
inline QString textArg(const QString& name, const QString& fallback) {
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == QStringLiteral("--") + name) return args[i + 1];
    return fallback;
}

inline QString sourceDir() {
    QString src = qEnvironmentVariable("BOKLA_SOURCE_DIR", QStringLiteral(BOKLA_SOURCE_DIR_FALLBACK));
    return src.endsWith(QLatin1Char('/')) ? src : src + QLatin1Char('/');
}

// A database owned by the installation's role, named after the program and its process:
// empty, or a copy of a template database (one that pg-local createdb made).
class Database {
public:
    explicit Database(const QString& prefix, const QString& templ = QString())
        : mName(prefix + QStringLiteral("_%1").arg(QCoreApplication::applicationPid())) {
        mAdmin.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
        db::Query admin(mAdmin);
        admin.execSql(QStringLiteral("create database ") + mName +
                      (templ.isEmpty() ? QStringLiteral(" owner boklauser template template0 encoding 'UTF8'"
                                                        " lc_collate 'C' lc_ctype 'C.UTF-8'")
                                       : QStringLiteral(" owner boklauser template ") + db::quoteIdent(templ)));
    }
    ~Database() {
        try {
            db::Query admin(mAdmin);
            admin.execSql(QStringLiteral("drop database if exists ") + mName + QStringLiteral(" with (force)"));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench: %s\n", e.what());
        }
    }
    const QString& name() const { return mName; }
    QString connectionString() const { return cfDbConnecString(QString(), mName); }

private:
    QString mName;
    db::Connection mAdmin;
};

}  // namespace bokla::bench
