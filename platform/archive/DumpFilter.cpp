#include "platform/archive/DumpFilter.h"

#include <QRegularExpression>

namespace bokla::archive {

QByteArray DumpFilter::line(const QByteArray& text) {
    if (mInCopy) {
        if (text == "\\.") mInCopy = false;
        return text;
    }
    if (text.startsWith("COPY ") && text.endsWith("FROM stdin;")) {
        mInCopy = true;
        return text;
    }
    const QByteArray upper = text.toUpper();
    if (!upper.contains("OIDS")) return text;
    static const QRegularExpression withOids(
        QStringLiteral("\\s*WITH\\s*(\\(\\s*OIDS\\s*=\\s*TRUE\\s*\\)|OIDS)(?=\\s*;?\\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression setOids(QStringLiteral("^(\\s*SET\\s+default_with_oids\\s*=\\s*)true"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString s = QString::fromUtf8(text);
    const QString before = s;
    s.replace(withOids, QString());
    s.replace(setOids, QStringLiteral("\\1false"));
    if (s == before) return text;
    mChanged = true;
    return s.toUtf8();
}

bool dumpIsComplete(const QByteArray& dump) {
    const QByteArray tail = dump.right(512);
    return tail.contains("-- PostgreSQL database dump complete");
}

}  // namespace bokla::archive
