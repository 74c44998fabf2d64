// The tagged MARC text files a librarian picks for the MARC database: any bytes, decoded
// as the import decodes them, must split into records whose every stored name is one the
// import accepts, or a record that says why it is refused.
#include <QByteArray>
#include <QString>
#include <cstdlib>

#include "foundation/TextFile.h"
#include "marcimport/MarcText.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(marc_text) {
    using namespace bokla;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString text, why;
    if (!cfDecodeTextStrict(bytes, false, text, why)) text = QString::fromLatin1(bytes);
    const TMarcTextFile file = cfParseMarcText(text);
    for (const TMarcTextRecord& r : file.records) {
        if (r.names.size() != r.values.size()) std::abort();
        for (const QString& n : r.names)
            if (!cfMarcColumnNameValid(n)) std::abort();
    }
    cfMarcFileDate(file.firstLine);
    cfMarcIsbnSplit(text.left(16));
    return 0;
}
