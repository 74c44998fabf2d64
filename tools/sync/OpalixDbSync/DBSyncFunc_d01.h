#pragma once
// The loans pass: removed loans through the key list, then every flagged valid loan, 500
// a request, and the key list rebuilt.
namespace bokla::dbsync {

void pSyncD01();
void pResetD01();

}  // namespace bokla::dbsync
