#include "foundation/TextFile.h"

#include <QStringDecoder>

namespace bokla {

bool cfDecodeTextStrict(const QByteArray& bytes, bool utf8, QString& text, QString& why) {
    text.clear();
    QByteArray b = bytes;
    if (utf8 && b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    if (b.contains('\0')) {
        why = QStringLiteral("the file holds NUL bytes: it is no text file");
        return false;
    }
    QStringDecoder dec(utf8 ? "UTF-8" : "windows-31j", QStringConverter::Flag::Stateless);
    if (!dec.isValid()) {
        why = QStringLiteral("no decoder for the text encoding");
        return false;
    }
    text = dec.decode(b);
    if (dec.hasError()) {
        why = utf8 ? QStringLiteral("the file is not UTF-8 text") : QStringLiteral("the file is not Shift-JIS text");
        text.clear();
        return false;
    }
    return true;
}

}  // namespace bokla
