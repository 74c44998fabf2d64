// A reply of the MARC web service as the search library reads it (line split, the
// record-search check, the reply-document check).
#include <QByteArray>
#include <QStringList>

#include "marcsearch/SorvikProtocol.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(sorvik_reply) {
    using namespace bokla::sorvik;
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = cfReplyLines(body);
    TSearchData1 d;
    // every record number comes from a line of the reply
    if (cfCheckSearchReply(lines, d) && d.MarcNo.size() > lines.size()) __builtin_trap();
    cfIsReplyDocument(lines);
    return 0;
}
