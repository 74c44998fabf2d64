#pragma once
// Routes to the MARC service found from the user's proxy settings.
#include <QString>
#include <QStringList>

namespace bokla::sorvik {

// The user's fixed proxy settings in the form the route rules read them: a list of
// "host:port" entries and a bypass list, both separated by ";" or blanks.
struct TProxySettings {
    QString proxy;
    QString bypass;
};

// The platform's fixed settings for a service URL: the scheme's proxy variable
// (http_proxy or https_proxy, then upper case) without scheme, credentials and path,
// and no_proxy with its commas as separators.
TProxySettings cfUserProxySettings(const QString& url);

// Splits a list the way the settings write it: at ";" and at runs of blanks; an empty
// entry between two ";" or after a final ";" is kept.
QStringList cfSplitProxyEntries(const QString& list);

// The route rules for one proxy list and bypass list: parallel lists of hosts and
// ports, an empty host being the direct route.
void cpParseProxyList(const QString& proxy, const QString& bypass, const QString& url, QStringList& hosts,
                      QStringList& ports);

// Discovery mode 1 (automatic detection), 2 (configuration script) or any other (the
// fixed settings). False when the mode does not apply; the lists are cleared first.
bool getProxyList(int mode, const QString& url, QStringList& hosts, QStringList& ports);

}  // namespace bokla::sorvik
