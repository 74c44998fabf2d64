/*
 * Turns a saved reply file into a typed reply in three steps: the bytes become text with uniform
 * line ends, the text passes a bounds check and the XML parser, and the elements under the root
 * are sorted into records. cfLoadMarcReply runs the whole path and shows the message boxes, while
 * cfReadMarcReply works on text alone and shows nothing. Unreadable input leaves by
 * TMarcReplyError, which cfLoadMarcReply does not catch, so its callers must be ready for it.
 */
#include "catalogue/SorvikFunc2010.h"

#include <QDomDocument>
#include <QFile>
#include <QStringDecoder>

#include "foundation/MsgBox.h"
#include "foundation/TextConv.h"
#include "marcsearch/ReplyBounds.h"

namespace bokla {

QString cfLoadUtf8Text(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TMarcReplyError(("cannot read the reply file " + path + ": " + f.errorString()).toStdString());
    // Three bytes of UTF-8 per character at most: past that it cannot keep to the bounds.
    const qint64 cap = qint64(TReplyBounds().maxChars) * 3;
    if (f.size() > cap) throw TMarcReplyError(("the reply file is too large: " + path).toStdString());
    // The limit is given to the read as well, so a file that grows after the size test still
    // cannot bring in more than cap bytes.
    return cfUtf8TextLines(f.read(cap));
}

QString cfUtf8TextLines(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QStringDecoder dec(QStringDecoder::Utf8);
    const QString all = dec(bytes);
    if (all.isEmpty()) return QString();
    // Lines as a text-file reader yields them: CR LF, LF or CR ends a line.
    QString out;
    // Room for the CR characters added where lines end in a single character; only a hint, as the
    // string grows when there are more.
    out.reserve(all.size() + all.size() / 16);
    qsizetype start = 0;
    const qsizetype n = all.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = all.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out += QStringView(all).mid(start, i - start);
            out += QLatin1String("\r\n");
            // CR LF counts as one line end: in "a\r\nb" the index moves on to the LF and the next
            // line starts at 3. Without this step an empty line would appear between the two.
            if (c == QLatin1Char('\r') && i + 1 < n && all.at(i + 1) == QLatin1Char('\n')) ++i;
            start = i + 1;
        }
    }
    // Only a last line without a line end is left here, so "a" and "a\n" both give "a\r\n".
    if (start < n) {
        out += QStringView(all).mid(start);
        out += QLatin1String("\r\n");
    }
    return out;
}

int cfMarcRoleCode(const QString& code) {
    bool ok = false;
    // The leading zero makes empty text read as 0 and leaves "12" as 12, since the base is ten. A
    // signed code such as "-1" becomes "0-1" and is refused.
    const int v = (QLatin1Char('0') + code.trimmed()).toInt(&ok);
    if (!ok) throw TMarcReplyError(("not a role code: " + code).toStdString());
    return v;
}

namespace {

TMarcReplyRecord bookOf(const QDomElement& e) {
    TMarcReplyRecord r;
    // Direct children only; when a name repeats, the first one's text is kept.
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (!r.book.contains(c.tagName())) r.book.insert(c.tagName(), cfGetXmlNodeText(c, QString()));
    return r;
}

TMarcReplyWriter writerOf(const QDomElement& e) {
    return {cfGetXmlNodeText(e, QStringLiteral("m24_m25_name")), cfGetXmlNodeText(e, QStringLiteral("m24_m25_namey")),
            cfGetXmlNodeText(e, QStringLiteral("m24_m36_code"))};
}

TMarcReplyKeyword keywordOf(const QDomElement& e) {
    return {cfGetXmlNodeText(e, QStringLiteral("m20_name")), cfGetXmlNodeText(e, QStringLiteral("m20_namey"))};
}

}  // namespace

TMarcReply cfReadMarcReply(const QString& text) {
    TMarcReply reply;
    QDomDocument doc;
    // A document without any element has no root: it yields nothing.
    if (text.trimmed().isEmpty()) return reply;
    // The DOM reader resolves no external entity; a DTD cannot fetch anything. A reply nested
    // or grown past a record's needs is refused before the document is built.
    const QString over = cfReplyOverBounds(text);
    if (!over.isEmpty()) throw TMarcReplyError(over.toStdString());
    QString error;
    int line = 0, column = 0;
    if (!doc.setContent(text, &error, &line, &column))
        throw TMarcReplyError(QStringLiteral("the reply is not well-formed XML (line %1, column %2): %3")
                                  .arg(line)
                                  .arg(column)
                                  .arg(error)
                                  .toStdString());
    const QDomElement root = doc.documentElement();
    if (root.isNull() || root.tagName().compare(QLatin1String("marcsearch_block"), Qt::CaseInsensitive) != 0)
        return reply;
    if (cfGetXmlNodeText(root, QStringLiteral("status")).compare(QLatin1String("g000"), Qt::CaseInsensitive) != 0) {
        reply.kind = TMarcReply::Failed;
        reply.errorMessage = cfGetXmlNodeText(root, QStringLiteral("ErrorMessage"));
        return reply;
    }
    const QString count = cfGetXmlNodeText(root, QStringLiteral("hit_count"));
    bool ok = false;
    reply.hitCount = count.toInt(&ok);
    // A failed conversion leaves 0 in hitCount, which would pass for NoHit below if it did not
    // throw here.
    if (!ok) throw TMarcReplyError(("hit_count is not a whole number: " + count).toStdString());
    if (reply.hitCount <= 0) {
        reply.kind = TMarcReply::NoHit;
        return reply;
    }
    reply.kind = TMarcReply::Found;
    bool haveSingle = false;
    // Books, writers and keywords are siblings, so position alone ties them together. For book A,
    // writer X, book B, writer Y, the records are A with X and B with Y, while single is A with
    // both X and Y. A writer ahead of the first book reaches only single. The number of records is
    // not compared with hitCount, so Found can come with an empty list.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("m23_book")) {
            reply.records.append(bookOf(e));
            if (!haveSingle) {
                reply.single.book = reply.records.back().book;
                haveSingle = true;
            }
        } else if (tag == QLatin1String("m24_bookwriter")) {
            const TMarcReplyWriter w = writerOf(e);
            reply.single.writers.append(w);
            if (!reply.records.isEmpty()) reply.records.back().writers.append(w);
        } else if (tag == QLatin1String("m20_keyword")) {
            const TMarcReplyKeyword k = keywordOf(e);
            reply.single.keywords.append(k);
            if (!reply.records.isEmpty()) reply.records.back().keywords.append(k);
        }
    }
    return reply;
}

bool cfLoadMarcReply(QWidget* parent, const QString& path, TMarcReply& reply, QString& text) {
    if (path.isEmpty()) {
        cfMsgBox(parent, QStringLiteral("I"), QStringLiteral("00191"), mtInformation, mbOK, QStringLiteral("OK"));
        return false;
    }
    text = cfLoadUtf8Text(path);
    // Deleted before parsing, so a malformed reply leaves no file behind, though text already
    // holds its contents. If the load itself throws, the file stays.
    QFile::remove(path);
    reply = cfReadMarcReply(text);
    if (reply.kind == TMarcReply::Failed) {
        cfMsgBox2(parent, reply.errorMessage, QString(), QString(), mtError, mbOK, QStringLiteral("OK"));
        return false;
    }
    // NoHit also returns true, so a caller must look at kind before it uses the records.
    return reply.kind != TMarcReply::NotReply;
}

}  // namespace bokla
