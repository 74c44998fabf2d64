#pragma once
// What a reply document of a peer may be before a document is built of it: a record
// needs a few levels and some thousand elements; a reply nested or grown past that is
// refused in one streaming pass (a DOM of 200,000 nested elements takes minutes).
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

namespace bokla {

struct TReplyBounds {
    qsizetype maxChars = 8 * 1024 * 1024;
    int maxDepth = 32;
    qsizetype maxElements = 200000;
};

// Empty when the text keeps to the bounds (or is no XML at all: the reader says so
// later); otherwise why not, for the log.
inline QString cfReplyOverBounds(QStringView text, const TReplyBounds& b = TReplyBounds()) {
    if (text.size() > b.maxChars) return QStringLiteral("the reply is larger than %1 characters").arg(b.maxChars);
    QXmlStreamReader xml(text.toString());
    int depth = 0;
    qsizetype elements = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > b.maxDepth)
                return QStringLiteral("the reply is nested deeper than %1 levels").arg(b.maxDepth);
            if (++elements > b.maxElements)
                return QStringLiteral("the reply has more than %1 elements").arg(b.maxElements);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return QString();
}

}  // namespace bokla
