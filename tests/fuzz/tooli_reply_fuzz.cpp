// Fuzz target: the line-tagged replies of the TOOLi-S client library as the client reads
// them (list searches with and without items, the detail, the delivery list).
#include <cstddef>
#include <cstdint>

#include "catalogue/FuncTOOLi.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(tooli_reply) {
    using namespace bokla;
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const TTOOLiRetIchiran2 list = cfTOOLiReadIchiran(reply, true);
    // the parallel lists stay parallel
    for (const QStringList* l : {&list.sltBibStatList, &list.sltTitleList, &list.sltVolList, &list.sltAuthList,
                                 &list.sltPublicaList, &list.sltPubYearList, &list.sltPriceList})
        if (l->size() != list.sltMarcList.size()) __builtin_trap();
    const TTOOLiRetIchiran2 count = cfTOOLiReadIchiran(reply, false);
    if (!count.sltMarcList.isEmpty() || count.strStatusCode != list.strStatusCode ||
        count.intHitsCnt != list.intHitsCnt)
        __builtin_trap();
    if (reply.trimmed().isEmpty() && list.strStatusCode != kTOOLiBusy) __builtin_trap();
    const TTOOLiRetSyosai detail = cfTOOLiReadSyosai(reply);
    if ((detail.strStatusCode == kTOOLiBusy) != reply.isEmpty()) __builtin_trap();
    const TTOOLiRetDeliv deliv = cfTOOLiReadDeliv(reply);
    for (const QStringList* l : {&deliv.sltDelivDateList, &deliv.sltEntryCntList, &deliv.sltMarcPathList})
        if (l->size() != deliv.sltMarcDivList.size()) __builtin_trap();
    return 0;
}
