// Scanned and typed codes: start/stop characters, user ids, check digits of every method.
// The first byte picks the symbol set, method and lengths, the rest is the code.
#include <QString>

#include "foundation/Barcode.h"
#include "foundation/CheckDigit.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(barcode) {
    if (size < 1) return 0;
    using namespace bokla;
    const int symbolSet = data[0] & 3, method = (data[0] >> 2) % 7, length = (data[0] >> 5) + 1;
    const QString code = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    cfDelStartStop(code);
    cfBarcodeToUserId(code, true, length, true);
    cfBarcodeToUserId(code, false, length, data[0] & 1);
    cfCmpLen(code, length);
    cfDate_Chk(code);
    cfInt_Chk(code);
    cfBarcodeSymbolFilter(code, symbolSet);
    cfCalcCDMod10(code, length, method & 1);
    cfCalcCDMod11(code, length, method & 1);
    cfCalcCDMod10W2(code, method & 1);
    cfChkBarcodeCD(code, symbolSet, method);
    cfMkBarcodeCD(code, method % 3, length * 2, symbolSet, method, data[0] & 1, code.left(2));
    cfChkNdc(code);
    return 0;
}
