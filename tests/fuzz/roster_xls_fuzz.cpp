// ".xls" workbooks on any bytes through freexl, read as a roster sheet is read: every sheet,
// rows of 25 cells until the first blank row.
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
    // freexl reads from a path; the compound file's signature is kept so that mutations
    // reach the workbook stream
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!bytes.startsWith("\xD0\xCF\x11\xE0")) bytes.prepend("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    f.write(bytes);
    f.close();
    TExcelBook book;
    if (!book.open(f.fileName())) return 0;
    for (int s = 1; s <= book.sheetNames().size() && s <= 3; ++s) {
        if (!book.activate(s)) continue;
        QVector<QStringList> rows;
        int blank = 0;
        QString why;
        cfReadRosterSheet(book, rows, blank, why);
    }
    return 0;
}
