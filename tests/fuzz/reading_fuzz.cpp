// What the speech engine is given for a text: titles, names and notices come from imported
// records and settings, so any text, with readings attached or half-made marks, must read.
// The first byte cuts the rest into a text and a stored reading.
#include <QByteArray>
#include <QString>

#include "foundation/FuncPCTK.h"
#include "platform/voice/Reading.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(reading) {
    if (size < 1 || !bokla::voice::readingAvailable()) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype cut = text.isEmpty() ? 0 : data[0] % text.size();
    using namespace bokla;
    voice::kanaReading(text);
    voice::kanaReading(cfVoiceReading(text.left(cut), text.mid(cut)) + text.left(cut));
    cfVoiceWrittenText(text);
    return 0;
}
