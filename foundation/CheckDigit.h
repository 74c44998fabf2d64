#pragma once
// Barcode symbol sets (1: NW-7, otherwise CODE39) and check characters.
#include <QString>

namespace bokla {

// Only the characters of the symbol set, in their order.
QString cfBarcodeSymbolFilter(const QString& code, int symbolSet);

QString cfCalcCDMod10(const QString& digits, int weight, bool digitSums);
QString cfCalcCDMod11(const QString& digits, int startWeight, bool digitSums);
QString cfCalcCDMod10W2(const QString& digits, bool digitSums);
// Methods: 1 modulus 10 (weights 2,1), 2 modulus 11 (weights 1-8), 3 modulus 11
// (weights 2-9), 4 modulus 10 over all but the first character, 5 always "0", other none.
QString cfMkBarcodeCD(const QString& code, int mode, int length, int symbolSet, int method, int dashMode,
                      const QString& prefix);
bool cfChkBarcodeCD(const QString& code, int symbolSet, int method);
bool cfChkNdc(const QString& classMark);

}  // namespace bokla
