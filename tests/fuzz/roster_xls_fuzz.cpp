// ".xls" workbooks on any bytes, read as a roster sheet is read: the file through the
// workbook reader, every sheet (up to three) as rows of 25 cells until the first blank row,
// then the value rules over the records.
#include <QByteArray>
#include <QTemporaryFile>

#include "tests/fuzz/FuzzTarget.h"
#include "users/FuncExcel.h"
#include "users/UserTextInData.h"

BOKLA_FUZZ_TARGET(roster_xls)
{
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
        if (!book.activate(s)) continue;
        TRoster r;
        QVector<QStringList> rows;
        int blank = 0;
        QString why;
        if (!cfReadRosterSheet(book, rows, blank, why)) continue;
        for (int row = 1; row <= rows.size() && row <= 64; ++row) book.cellIsError(row, 1);
        cpApplyRosterHeader(rkSchoolOffice, rows, r);
        pCheckGridAllValue(r, TRosterMasters{}, TRosterOptions{});
    }
    return 0;
}
