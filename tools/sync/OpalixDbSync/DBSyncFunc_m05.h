#pragma once
// The storage-place pass: at most 500 flagged valid places, one request a run.
namespace bokla::dbsync {

void pSyncM05();
void pResetM05();

}  // namespace bokla::dbsync
