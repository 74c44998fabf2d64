// Fuzz target: a proxy list, a bypass list and a service URL (separated by NUL bytes)
// turned into routes.
#include <cstddef>
#include <cstdint>

#include "marcsearch/proxyunit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bokla::sorvik;
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    QStringList hosts, ports;
    cpParseProxyList(QString::fromUtf8(parts.value(0)), QString::fromUtf8(parts.value(1)),
                     QString::fromUtf8(parts.value(2)), hosts, ports);
    if (hosts.isEmpty() || hosts.size() != ports.size()) __builtin_trap();
    return 0;
}
