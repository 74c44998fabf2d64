// Loan-history files as the import reads them: any bytes, in either code page. The first byte
// picks the code page, the check-digit choice and the accession-number length.
#include <QByteArray>
#include <QString>

#include "tests/fuzz/FuzzTarget.h"
#include "tools/data/BoklaLoanIntake/LoanIntake.h"

BOKLA_FUZZ_TARGET(loan_file) {
    if (size < 1) return 0;
    using namespace bokla::loanintake;
    const std::uint8_t pick = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QStringList lines;
    QString why;
    if (!cfDecodeLoanBytes(bytes, pick & 1, lines, why)) return 0;
    const QVector<TRentalImport> recs = cfParseLines(lines);
    if (recs.size() != lines.size()) __builtin_trap();
    const int accnsize = 1 + (pick >> 2) % 20;
    for (int i = 0; i < recs.size(); ++i) {
        const TRentalImport& r = recs.at(i);
        // Every loan value is the normalised form or blanks, and the order holds.
        if (r.strInRentalDateTime.size() != 19) __builtin_trap();
        if (i > 0 && recs.at(i - 1).strSortKey > r.strSortKey) __builtin_trap();
        if (cfNormalizeAccn(r.strInAccn, pick & 2, accnsize).size() != accnsize) __builtin_trap();
        cfShownDateTime(r.strInReturnDateTime);
        cfShownDate(r.strInTermDate);
    }
    return 0;
}
