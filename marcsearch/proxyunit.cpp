#include "marcsearch/proxyunit.h"

#include <QRegularExpression>
#include <QUrl>

namespace bokla::sorvik {

namespace {
bool proxyBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 0x20; }

QString envValue(const char* lower, const char* upper) {
    QString v = qEnvironmentVariable(lower);
    if (v.trimmed().isEmpty()) v = qEnvironmentVariable(upper);
    return v.trimmed();
}

// "http://user:secret@proxy:8080/" -> "proxy:8080": credentials of the variable are
// never used, discovered proxies go without them.
QString routeOfProxyUrl(QString entry) {
    const int scheme = entry.indexOf(QLatin1String("://"));
    if (scheme >= 0) entry = entry.mid(scheme + 3);
    const int slash = entry.indexOf(QLatin1Char('/'));
    if (slash >= 0) entry.truncate(slash);
    const int at = entry.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) entry = entry.mid(at + 1);
    return entry;
}
}  // namespace

TProxySettings cfUserProxySettings(const QString& url) {
    TProxySettings s;
    const bool https = url.trimmed().startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    const QString proxy = https ? envValue("https_proxy", "HTTPS_PROXY") : envValue("http_proxy", "HTTP_PROXY");
    if (!proxy.isEmpty()) {
        QStringList parts = proxy.split(QLatin1Char(';'));
        for (QString& p : parts) p = routeOfProxyUrl(p.trimmed());
        s.proxy = parts.join(QLatin1Char(';'));
    }
    s.bypass = envValue("no_proxy", "NO_PROXY").replace(QLatin1Char(','), QLatin1Char(';'));
    return s;
}

QStringList cfSplitProxyEntries(const QString& list) {
    QStringList out;
    int i = 0;
    const int n = int(list.size());
    while (i < n) {
        const int start = i;
        while (i < n && !proxyBlank(list[i]) && list[i] != QLatin1Char(';')) ++i;
        out << list.mid(start, i - start);
        while (i < n && proxyBlank(list[i])) ++i;
        if (i < n && list[i] == QLatin1Char(';')) {
            if (i + 1 == n) out << QString();
            ++i;
            while (i < n && proxyBlank(list[i])) ++i;
        }
    }
    return out;
}

void cpParseProxyList(const QString& proxy, const QString& bypass, const QString& url, QStringList& hosts,
                      QStringList& ports) {
    hosts.clear();
    ports.clear();
    if (proxy.trimmed().isEmpty()) {
        hosts << QString();
        ports << QString();
        return;
    }
    for (const QString& e : cfSplitProxyEntries(proxy)) {
        const int colon = e.indexOf(QLatin1Char(':'));
        hosts << (colon < 0 ? e : e.left(colon).trimmed());
        ports << (colon < 0 ? QString() : e.mid(colon + 1).trimmed());
    }
    if (bypass.trimmed().isEmpty()) return;
    const QString host = QUrl(url.trimmed()).host();
    for (QString e : cfSplitProxyEntries(bypass)) {
        // An empty entry (a final ";") would match every host.
        if (e.isEmpty()) continue;
        e.replace(QLatin1String("."), QLatin1String("\\.")).replace(QLatin1String("*"), QLatin1String(".*"));
        const QRegularExpression re(e);
        if (!re.isValid()) continue;
        if (re.match(host).hasMatch()) {
            hosts = QStringList{QString()};
            ports = QStringList{QString()};
            return;
        }
    }
}

bool getProxyList(int mode, const QString& url, QStringList& hosts, QStringList& ports) {
    hosts.clear();
    ports.clear();
    // Automatic detection and configuration scripts would take the proxy from the
    // network or run a downloaded script: not offered on this platform.
    if (mode == 1 || mode == 2) return false;
    const TProxySettings s = cfUserProxySettings(url);
    cpParseProxyList(s.proxy, s.bypass, url, hosts, ports);
    return true;
}

}  // namespace bokla::sorvik
