// Fuzz target: a saved reply file of the MARC web service as the catalogue reads it
// (UTF-8 lines, the reply document, its records and role codes).
#include <cstddef>
#include <cstdint>

#include "catalogue/SorvikFunc2010.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(marc_reply_doc) {
    using namespace bokla;
    const QString text = cfUtf8TextLines(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!text.isEmpty() && !text.endsWith(QLatin1String("\r\n"))) __builtin_trap();
    try {
        const TMarcReply reply = cfReadMarcReply(text);
        qsizetype grouped = 0;
        for (const TMarcReplyRecord& r : reply.records) grouped += r.writers.size();
        if (grouped > reply.single.writers.size()) __builtin_trap();
        if (!reply.records.isEmpty() && reply.kind != TMarcReply::Found) __builtin_trap();
        for (const TMarcReplyWriter& w : reply.single.writers) {
            try {
                cfMarcRoleCode(w.roleCode);
            } catch (const TMarcReplyError&) {}
        }
    } catch (const TMarcReplyError&) {}
    return 0;
}
