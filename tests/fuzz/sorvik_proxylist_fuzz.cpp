// A proxy list, a bypass list and a service URL (separated by NUL bytes) turned into
// routes, as the search library reads them from the settings.
#include <QByteArray>
#include <QList>
#include <QStringList>

#include "marcsearch/proxyunit.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(sorvik_proxylist) {
    using namespace bokla::sorvik;
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    QStringList hosts, ports;
    cpParseProxyList(QString::fromUtf8(parts.value(0)), QString::fromUtf8(parts.value(1)),
                     QString::fromUtf8(parts.value(2)), hosts, ports);
    // at least the direct route, and a port for every host
    if (hosts.isEmpty() || hosts.size() != ports.size()) __builtin_trap();
    return 0;
}
