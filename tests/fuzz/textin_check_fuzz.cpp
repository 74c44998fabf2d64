// The row checks that need no database, on any field text a file may carry: receive dates,
// ISBNs, codes, accession lengths and the counts of the flags. The first byte picks the
// options, the rest is cut at TAB into fields.
#include <QDate>
#include <QString>
#include <QStringList>

#include "foundation/NumDate.h"
#include "holdings/BookTextInCheck.h"
#include "holdings/BookTextInRead.h"
#include "holdings/BookTextInRegist.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(textin_check) {
    if (size < 1) return 0;
    using namespace bokla;
    // The era table as the installation has it, so the date check needs no database.
    if (mNengouList.isEmpty())
        mNengouList = {{QDate(1868, 9, 8), QStringLiteral("明治"), QStringLiteral("M")},
                       {QDate(1912, 7, 30), QStringLiteral("大正"), QStringLiteral("T")},
                       {QDate(1926, 12, 25), QStringLiteral("昭和"), QStringLiteral("S")},
                       {QDate(1989, 1, 8), QStringLiteral("平成"), QStringLiteral("H")}};
    const std::uint8_t pick = data[0];
    const QStringList f =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)).split(QLatin1Char('\t'));
    TTextInChecker c;
    c.opt.extended = pick & 1;
    c.opt.isbnStrict = pick & 2;
    c.opt.digit = pick & 4;
    c.mintAccn_len = pick >> 4;
    const int flag = c.fCheckReceDate(f.value(0));
    if (flag != 0 && flag != -2) __builtin_trap();
    const int isbn = c.fCheckIsbn(f.value(1));
    if (isbn != 0 && isbn != -2) __builtin_trap();
    const QString code = TTextInChecker::cfPadCode(f.value(2), pick % 5);
    if (pick % 5 > 0 && !code.isEmpty() && code.size() != pick % 5) __builtin_trap();
    c.fAccnCut_ctl(f.value(3));
    TTextInRow row;
    for (int i = 0; i < C_TEXTIN_FLAGS.size(); ++i) row.flag[C_TEXTIN_FLAGS.at(i)] = f.value(4 + i).toInt();
    TTextInChecker::pSetErrorCount(row);
    if (row.error_count < 0 || row.error_count > C_TEXTIN_FLAGS.size() || row.worning_count > 2) __builtin_trap();
    cfTextInAction(pick % 3, int(pick % 4) - 1, pick & 8);
    return 0;
}
