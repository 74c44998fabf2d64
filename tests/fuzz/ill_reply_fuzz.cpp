// Fuzz target: the replies of the inter-library-loan server as every request reads them,
// and the history rows the restore splits into fields.
#include <cstddef>
#include <cstdint>

#include "ill/FuncIll.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(ill_reply) {
    using namespace bokla;
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    for (TIllScript s :
         {TIllScript::School, TIllScript::IllCode, TIllScript::Lend, TIllScript::LendCancel, TIllScript::LendReturnList,
          TIllScript::LendReturn, TIllScript::LendReturnInspect, TIllScript::BorrowList, TIllScript::Borrow,
          TIllScript::BorrowInspect, TIllScript::BorrowReturn, TIllScript::RestoreData}) {
        const TIllReply r = cfIllReadReply(s, body);
        // rows only where the script has them; school items come in order
        if (s != TIllScript::School && !(r.ids.isEmpty() && r.codes.isEmpty() && r.names.isEmpty())) __builtin_trap();
        if (r.codes.size() > r.ids.size() || r.names.size() > r.codes.size()) __builtin_trap();
        if (s == TIllScript::School && r.count <= 0 && !r.ids.isEmpty()) __builtin_trap();
        for (const QString& row : r.data)
            for (int n = 0; n < 32; ++n) {
                const QString f = cfIllGetField(row, n);
                if (f.contains(QLatin1Char('\t'))) __builtin_trap();
            }
        for (const QString& line : r.data) {
            cfIllStrToDate(line.left(8));
            // an empty message is looked up in the message table, which the fuzzer has not
            if (!line.isEmpty() && r.status != kIllNoAddress) cfIllErrMessage(r.status, line);
        }
    }
    return 0;
}
