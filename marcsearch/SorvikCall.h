#pragma once
// The main application's calls of the MARC search library: the arguments are taken
// from the current library's settings the same way for every caller.
#include <QString>

namespace bokla {

struct TSorvikArgs {
    QString url;  // m_network.marc_uri
    QString protocol;
    QString useProxy;  // "1" or "0"
    QString proxyHost;
    QString proxyPort;
    QString proxyUser;
    QString proxyPassword;  // plain, never shown or logged
    QString proxyBasic;     // "1" or "0"
    QString libraryId;
    QString libraryPwd;
};
// Read afresh from m_network and m_library of the current library.
TSorvikArgs cfSorvikArgs();

// Record search by ISBN, or by MARC number when the ISBN is empty: the reply file's path or empty.
QString cfSorvikSearchEx(const QString& isbn, const QString& marcNo);
// Title search: the reply file's path or empty.
QString cfSorvikSearchEx2(const QString& title);
// MARC-number lookup at the given address: the reply text or empty.
QString cfSorvikSearchEx3(const QString& address, const QString& isbn);

}  // namespace bokla
