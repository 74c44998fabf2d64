#pragma once
// Shared pieces of the circulation tests.
#include <QString>

#include "foundation/Func.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

// The current library for one scope.
class LibraryScope {
public:
    explicit LibraryScope(const QString& lib) : mOld(pstrLibCode) { pstrLibCode = lib; }
    ~LibraryScope() { pstrLibCode = mOld; }

private:
    QString mOld;
};

// The privacy level of library 001 for one scope (the cached settings row follows).
class PrivacyLevel {
public:
    explicit PrivacyLevel(int level) {
        mOld = scalar(QStringLiteral("select smallint_3 from m_library_yobi where id = '001'"));
        set(QString::number(level));
    }
    ~PrivacyLevel() { set(mOld.isNull() ? QStringLiteral("null") : mOld.toString()); }

private:
    static void set(const QString& v) {
        exec(QStringLiteral("update m_library_yobi set smallint_3 = %1 where id = '001'").arg(v));
        cfGetM_Library_Yobi(true);
    }
    QVariant mOld;
};

}  // namespace bokla::test
