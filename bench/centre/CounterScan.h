#pragma once
// One loan at a counter through the routines the loan screen calls: the user card (user
// row, hold shelf, loan list, group limits, counts), then the book (classification, the
// ordered decision, the write in one transaction, counts). On the main connection.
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
    QString uid;
    if (!cfChkUserId(card, uid)) throw std::runtime_error("user not found");
    auto u = cfMkQuery(false);
    u->setSql(QStringLiteral("select kind_user1_id from m_user where lib_id = :lib and upper(id) = :id and valid_flg = 1"));
    u->bind(QStringLiteral("lib"), pstrLibCode);
    u->bind(QStringLiteral("id"), uid.toUpper());
    u->open();
    if (u->eof()) throw std::runtime_error("user not valid");
    const QString group = u->str(QStringLiteral("kind_user1_id"));
    const QString date = today.toString(QStringLiteral("yyyy/MM/dd"));
    const int privLevel = cfGetPrivLevel();
    pGetToriokiTitles(uid);
    TRentalDataList list = pGetRentalData(uid);
    const bool sumFlg = cfGroupSumFlg(group);
    TUseLimitRec limits;
    cpGetUseLimit(group, limits);
    const int loose = fChkLoose(list, settings.loose_rental, date);
    pShowRentalCount(uid, list, limits, loose, privLevel, sumFlg, today);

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
    out.loanId = pSetRental(scan, d, list);
    out.lent = true;
    pShowRentalCount(uid, list, limits, loose, privLevel, sumFlg, today);
    return out;
}

}  // namespace bokla::bench
