#pragma once
// The account and the system a tool runs on, as the version-up tools report them.
#include <QString>

namespace bokla {

// True when the account belongs to the administrators (544: the superuser or a member of
// "sudo", "wheel" or "admin"), elevated or not. A failing system call throws.
bool cfIsInAdminGroup(int relativeId);
// "Admin" or "Other".
bool cfGetAdminText(QString& text);
// The account's name, at most 64 characters.
bool cfGetUserName(QString& text);
// The system's version: major, minor and the rest as the build text. Always 1.
int cfGetWindowsVersion(int& major, int& minor, QString& build);
// The system's name and version; empty where the system has no name of the table.
bool cfGetOsText(QString& text);
// The name the version table gives major.minor.
QString cfWindowsName(int major, int minor);

}  // namespace bokla
