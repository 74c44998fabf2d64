// Fuzz target: a reply of the MARC web service as the search library reads it
// (line split, the record-search check, the reply-document check).
#include <cstddef>
#include <cstdint>

#include "marcsearch/SorvikProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bokla::sorvik;
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = cfReplyLines(body);
    TSearchData1 d;
    if (cfCheckSearchReply(lines, d) && d.MarcNo.size() > lines.size()) __builtin_trap();
    cfIsReplyDocument(lines);
    return 0;
}
