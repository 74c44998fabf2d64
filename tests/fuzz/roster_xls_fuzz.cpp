// ".xls" workbooks on any bytes through the roster reader: every sheet (up to three) read
// as a roster of its kind, then the value rules over the records.
#include <QByteArray>
#include <QTemporaryFile>

#include "tests/fuzz/FuzzTarget.h"
#include "users/FuncExcel.h"
#include "users/UserTextInData.h"

BOKLA_FUZZ_TARGET(roster_xls) {
    using namespace bokla;
    QTemporaryFile f;
    if (!f.open()) return 0;
    // the reader takes a path; the compound file's signature is kept so that mutations
    // reach the container and the workbook stream
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!bytes.startsWith("\xD0\xCF\x11\xE0")) bytes.prepend("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    f.write(bytes);
    f.close();
    TExcelBook book;
    if (!book.open(f.fileName())) return 0;
    for (int s = 1; s <= book.sheetNames().size() && s <= 3; ++s) {
        TRoster r;
        QString why;
        TRosterFileError error;
        if (cfReadRosterBook(
                book, rkSchoolOffice, [s](TExcelBook&) { return s; }, r, why, error) != TReadResult::Read)
            continue;
        for (int row = 1; row <= r.records.size() && row <= 64; ++row) book.cellIsError(row, 1);
        pCheckGridAllValue(r, TRosterMasters{}, TRosterOptions{});
    }
    return 0;
}
