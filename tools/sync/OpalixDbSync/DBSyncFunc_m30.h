#pragma once
// The holdings pass: removed copies through the key list, then every flagged holding with
// its bibliographic record, keywords, writers and contents items, 500 holdings a request.
#include <QString>
#include <QStringList>

#include "tools/sync/OpalixDbSync/DBSyncFunc.h"

namespace bokla::dbsync {

void pSyncM30();
void pResetM30();
// The lines of the next batch of flagged holdings (at most limit) and the keys sent; for
// the pass and for measuring the reading alone.
struct THoldingBatch {
    QString lines;
    TSentKeys sent;
};
bool cfBuildHoldingBatch(THoldingBatch& batch, int limit = 500);

}  // namespace bokla::dbsync
