#pragma once
// Start-up checks: single instance, database server, database naming, school set-up.
class QWidget;

namespace bokla {

// > 0 when the program may start; 0 or less when it must close (the user was told why).
int cfSystemCheck(QWidget* owner);
// True in a centre-server installation.
bool ProgramIsCenterServer();

}  // namespace bokla
