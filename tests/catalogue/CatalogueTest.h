#pragma once
// Guards for the catalogue tests: a workstation's key, the library's class-number rules,
// the record hooks and a MARC database of this binary's own.
#include <QString>
#include <QVariant>

#include "catalogue/WorkRecord.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

// The first value a query gives, as text and as a number.
inline QString text(const QString& sql) { return scalar(sql).toString(); }
inline int number(const QString& sql) { return scalar(sql).toInt(); }

// Work-record routines run as the named workstation; its rows go at the end of the scope.
class Workstation {
public:
    Workstation(TestRows& rows, const QString& key);
    ~Workstation();
    // Runs f as this workstation (for two side by side).
    template <class F>
    void as(F f) {
        setWorkClientKeyHook([k = mKey] { return k; });
        f();
        setWorkClientKeyHook([k = sCurrent] { return k; });
    }
    const QString& key() const { return mKey; }

private:
    QString mKey;
    QString mPrevious;
    static inline QString sCurrent;
};

// The library's rules set for one scope; hasRow false removes the m_lib_class row.
class NdcRules {
public:
    NdcRules(int len, int ehon, int kClass, bool hasRow = true);
    ~NdcRules();

private:
    QVariant mEhon, mK, mLen;
};

// Author marks and prices that show what they were given.
class MarkHooks {
public:
    MarkHooks();
    ~MarkHooks();

private:
    TRecordHooks mSaved;
};

// A database with the MARC schema, pconMarcDb pointed at it for the binary's run.
void useOwnMarcDb();
// A marc row of that database, removed at the end of the scope; returns its tg001 (made
// unique when not given).
QString addMarcRow(TestRows& rows, QVariantMap columns);

// A record made by the code under test removed at the end of the scope, with its child rows.
void removeRecordAtEnd(TestRows& rows, int bookId);

QVariant workBook(const QString& clientKey, const QString& column);
QVariant workLocal(const QString& clientKey, const QString& column);

}  // namespace bokla::test
