#pragma once
// Helpers of the holdings import tests: the sample files, reading one into the work table.
#include <QFile>
#include <QString>
#include <QStringList>

#include "holdings/BookTextInCheck.h"
#include "holdings/BookTextInRead.h"
#include "tests/support/TestDb.h"

namespace bokla::test {

inline QString textInData(const QString& name) { return sourceDir() + QStringLiteral("tests/holdings/data/") + name; }

inline QStringList textInLines(const QString& name, bool utf8 = false) {
    QFile f(textInData(name));
    f.open(QIODevice::ReadOnly);
    return cfTextInLines(f.readAll(), textInData(name), utf8);
}

// This workstation's import rows empty before and after.
struct EmptyTextIn {
    EmptyTextIn() { cpDeleteTextInRows(); }
    ~EmptyTextIn() { cpDeleteTextInRows(); }
};

// Reads a sample into the work table with the checks, as the screen does.
inline void readInto(TTextInChecker& chk, const QString& name, const TTextInReadOptions& opt = {}) {
    chk.pReadLibrary();
    chk.pRequeryMasters();
    pSetGridValue(textInLines(name, opt.utf8), opt, [&](TTextInRow& r) { chk.pCheckAll(r); });
}

}  // namespace bokla::test

#include "tests/search/SearchTest.h"

namespace bokla::test {

// Records and copies made by registrations of the accession numbers with this prefix, removed.
inline void removeRegistered(const QString& accnPrefix) {
    exec(QStringLiteral(
             "delete from book_writer where book_id in (select book_id from book_local where accn like '%1%')")
             .arg(accnPrefix));
    exec(QStringLiteral(
             "delete from book_keyword where book_id in (select book_id from book_local where accn like '%1%')")
             .arg(accnPrefix));
    exec(QStringLiteral("delete from book where book_id in (select book_id from book_local where accn like '%1%')")
             .arg(accnPrefix));
    exec(QStringLiteral("delete from book_local where accn like '%1%'").arg(accnPrefix));
}

}  // namespace bokla::test
