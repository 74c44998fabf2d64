#pragma once
// Small helpers the user tests share.
#include <QString>
#include <QVariant>

#include "tests/support/TestDb.h"

namespace bokla::test {

// The first value a query gives, as text and as a number.
inline QString str(const QString& sql) { return scalar(sql).toString(); }
inline int num(const QString& sql) { return scalar(sql).toInt(); }

// A sample file of the user tests' data folder.
inline QString dataFile(const QString& name) { return sourceDir() + QStringLiteral("tests/users/data/") + name; }

}  // namespace bokla::test
