// The table of contents of a MARC package's dump (pg_restore --list) as the MARC restore
// reads it: what may load, and the list of the entries it loads.
#include <QByteArray>
#include <QSet>

#include "tests/fuzz/FuzzTarget.h"
#include "tools/data/BoklaMarcRestore/MarcRestore.h"

BOKLA_FUZZ_TARGET(marc_toc) {
    const QByteArray toc = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray useList;
    const QString why = bokla::marcrestore::cfMarcTocRefusal(toc, &useList);
    if (!why.isEmpty()) return 0;
    // What is loaded is entries of the package, never a line the reader made up, and never
    // an entry it passes over.
    QSet<QByteArray> lines;
    for (const QByteArray& l : toc.split('\n')) lines.insert(l.endsWith('\r') ? l.chopped(1) : l);
    for (const QByteArray& l : useList.split('\n')) {
        if (l.isEmpty()) continue;
        if (!lines.contains(l) || l.startsWith(';')) __builtin_trap();
        // "id; tableoid oid KIND ...": the kind, not a name that holds its word
        const QByteArray kind = l.split(' ').value(3);
        if (kind == "FUNCTION" || kind == "EXTENSION" || kind == "COMMENT" || kind == "SCHEMA") __builtin_trap();
    }
    if (useList.isEmpty()) __builtin_trap();  // accepted: it has a table
    return 0;
}
