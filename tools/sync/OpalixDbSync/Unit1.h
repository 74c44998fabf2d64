#pragma once
// One run of the sync tool, as the launcher starts it: no window, no command line.
namespace bokla::dbsync {

// From the settings on, on the main connection: service settings and account, the sync
// switch, the full re-send handshake, the loans, places and holdings passes, the finish.
void cpSyncRunSteps();
// The whole run of the program; its exit code (0 also when the run ends early by design).
int cfSyncMain();

}  // namespace bokla::dbsync
