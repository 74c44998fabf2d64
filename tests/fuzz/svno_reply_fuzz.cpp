// Replies of the SV-number lookup as the bulk update reads them.
#include <QString>
#include <cstdlib>

#include "marcimport/update/QueueRules.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(svno_reply) {
    const bokla::TSvnoAnswer a =
        bokla::cfReadSvnoReply(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (a.ok && a.serviceFault) std::abort();  // a number never comes with a fault
    return 0;
}
