#pragma once
// One loan at a counter through the routines the loan screen calls: the user card (user
// row, hold shelf, loan list, group limits, counts in one statement), then the book
// (classification, the ordered decision, the write, then hold shelf, counts and awards in
// one statement). On the main connection.
#include <QDate>
#include <QString>
#include <stdexcept>

#include "circulation/LoanRules.h"
#include "foundation/Barcode.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/FuncLoan.h"
#include "foundation/db/Query.h"

namespace bokla::bench {

struct TCounterLoan {
    bool lent = false;
    int loanId = 0;
    QString refusal;  // the message codes shown, "kind:code" joined by ","
};

inline TCounterLoan lendAtCounter(const QString& card, const QString& bookCode, const TRentalSettings& settings,
                                  const QDate& today, const QString& time) {
    // The user card as the loan screen reads it: one statement.
    const TLendUserRead u = cfReadLendUser(card, 1, today, true);
    if (!u.found) throw std::runtime_error("user not found");
    const QString uid = u.id;
    const QString date = today.toString(QStringLiteral("yyyy/MM/dd"));
    const int privLevel = cfGetPrivLevel();
    TRentalDataList list = u.list;
    const bool sumFlg = u.sumFlg;
    const TUseLimitRec limits = u.limits;
    const int loose = fChkLoose(list, settings.loose_rental, date);
    cfRentalCountText(u.counts, list, limits, loose, privLevel, sumFlg);

    QString other;
    if (cfChkBarcodeKind(bookCode, other) != 1) throw std::runtime_error("copy not found");
    TRentalScan scan;
    scan.userId = uid;
    scan.accn = cfMkAccn(bookCode, 0, true);
    scan.date = date;
    scan.time = time;
    scan.list = &list;
    scan.limits = limits;
    scan.privLevel = privLevel;
    const TRentalDecision d = fChkRental(scan, settings);
    TCounterLoan out;
    if (d.result != TRentalDecision::Lend) {
        for (const TRentalPop& p : d.pops) {
            if (!out.refusal.isEmpty()) out.refusal += QLatin1Char(',');
            out.refusal += QString::number(int(p.kind)) + QLatin1Char(':') + p.code;
        }
        if (out.refusal.isEmpty()) out.refusal = QStringLiteral("refused");
        return out;
    }
    // The write, then the hold shelf, counts and awards after the loan, as the screen reads them.
    TAfterLoanRead after;
    out.loanId = pSetRental(scan, d, list, after, privLevel == 0 && sumFlg);
    out.lent = true;
    cfRentalCountText(after.counts, list, limits, loose, privLevel, sumFlg);
    return out;
}

}  // namespace bokla::bench
