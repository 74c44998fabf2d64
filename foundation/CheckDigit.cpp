/*
 * Filters barcode text down to its symbol set and computes or verifies the check character.
 * cfMkBarcodeCD trims and filters first, then picks the calculation by method; cfChkBarcodeCD
 * verifies by rebuilding the code and comparing.
 */
#include "foundation/CheckDigit.h"

namespace bokla {

namespace {

int digitValue(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - u'0' : -1; }

// Replaces a two-digit product by its digit sum, 14 by 5, when digitSums is set.
int weighed(int product, bool digitSums) { return product > 9 && digitSums ? product / 10 + product % 10 : product; }

QString mod10Check(int sum) { return QString::number(sum % 10 == 0 ? 0 : 10 - sum % 10); }

}  // namespace

QString cfBarcodeSymbolFilter(const QString& code, int symbolSet) {
    static const QString nw7 = QStringLiteral("0123456789-$/:+.");
    static const QString code39 = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-$/:+. ");
    const QString& set = symbolSet == 1 ? nw7 : code39;
    QString out;
    for (QChar c : code)
        if (set.contains(c)) out += c;
    return out;
}

// Weights alternate from the rightmost digit, and non-digits count as 0 but keep their place.
// "1234" with weight 2 sums 8 + 3 + 4 + 1 = 16, so the check is 4.
QString cfCalcCDMod10(const QString& digits, int weight, bool digitSums) {
    int sum = 0;
    for (int i = 0; i < digits.size(); ++i) {
        const int d = std::max(digitValue(digits.at(digits.size() - 1 - i)), 0);
        sum += weighed(d * (i % 2 == 0 ? weight : 1), digitSums);
    }
    return mod10Check(sum);
}

QString cfCalcCDMod11(const QString& digits, int startWeight, bool digitSums) {
    int sum = 0;
    for (int i = 0; i < digits.size(); ++i) {
        const int d = std::max(digitValue(digits.at(digits.size() - 1 - i)), 0);
        // The weight climbs leftwards and restarts after eight places. From 2, "1234" gives 8 + 9
        // + 8 + 5 = 30, remainder 8, check 3.
        sum += weighed(d * (startWeight + i % 8), digitSums);
    }
    const int r = sum % 11;
    return QString::number(r <= 1 ? 0 : 11 - r);
}

// Leaves out the first character; a non-digit among the rest yields "X" instead of a sum.
QString cfCalcCDMod10W2(const QString& digits, bool digitSums) {
    int sum = 0;
    for (int i = int(digits.size()) - 1, k = 0; i >= 1; --i, ++k) {
        const int d = digitValue(digits.at(i));
        if (d < 0) return QStringLiteral("X");
        sum += k % 2 == 0 ? weighed(d * 2, digitSums) : d;
    }
    return mod10Check(sum);
}

QString cfMkBarcodeCD(const QString& code, int mode, int length, int symbolSet, int method, int dashMode,
                      const QString& prefix) {
    // Cutting to the rightmost length characters comes before filtering, so the result can be
    // shorter. Negative lengths become 0 because right() would return the whole string.
    const QString kept = cfBarcodeSymbolFilter((prefix + code).right(std::max(length, 0)), symbolSet);
    QString check;
    switch (method) {
    case 1:
        check = cfCalcCDMod10(kept, 2, true);
        break;
    case 2:
        check = cfCalcCDMod11(kept, 1, false);
        break;
    case 3:
        check = cfCalcCDMod11(kept, 2, false);
        break;
    case 4:
        check = cfCalcCDMod10W2(kept, true);
        break;
    case 5:
        check = QStringLiteral("0");
        break;
    default:
        break;
    }
    const bool dash = dashMode == 2 || (dashMode == 1 && mode != 1);
    return kept + (dash ? QStringLiteral("-") : QString()) + check;
}

bool cfChkBarcodeCD(const QString& code, int symbolSet, int method) {
    // Method 5 passes whatever the code holds, even an empty one.
    if (method == 5) return true;
    if (code.isEmpty()) return false;
    const QString body = code.left(code.size() - 1);
    return code == cfMkBarcodeCD(body, 1, int(body.size()), symbolSet, method, 0, QString());
}

bool cfChkNdc(const QString&) { return true; }

}  // namespace bokla
