#pragma once
// Every folder's screens under their navigation codes: the program, the manual pages'
// pictures and the screen tests open the same set.
namespace bokla {

void cpRegisterAllScreens();

}  // namespace bokla
