/*
 * Stands in for the TOOLi-S link with answers worked out from the public fields a test fills in.
 * call() notes the call, then looks for a queued failure, then for a queued reply, and failing
 * both makes an answer from records, generated and deliveries. Searches answer with XML text; the
 * two download calls save a file into the program's folder and answer with its path, or with an
 * empty string when none was saved. Nothing is locked, so a test and the program have to take
 * turns.
 */
#include "tests/fakes/tooli/TooliFake.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace bokla::fakes {

using tooli::TOOLiCall;

namespace {
// The value goes in as it stands, so one holding & or < must be given already escaped; attrs
// brings its own leading space.
QString line(const QString& tag, const QString& value, const QString& attrs = QString()) {
    return QLatin1Char('<') + tag + attrs + QLatin1Char('>') + value + QStringLiteral("</") + tag +
           QStringLiteral(">\r\n");
}

QString statusBlock(const QString& code) {
    return QStringLiteral("<status>\r\n") + line(QStringLiteral("code"), code) +
           line(QStringLiteral("message"), QStringLiteral("OK")) + QStringLiteral("</status>\r\n");
}
}  // namespace

QString TooliFake::dataDir() { return QStringLiteral(BOKLA_FAKES_DIR "/tooli/data/"); }

QString TooliFake::canned(const QString& file) {
    QFile f(dataDir() + file);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("no canned reply " + file.toStdString());
    return QString::fromUtf8(f.readAll());
}

void TooliFake::queueReply(TOOLiCall function, const QString& text) { mQueued.emplace_back(function, text); }
void TooliFake::queueFailure(TOOLiCall function) { mFailures.push_back(function); }

std::vector<TooliFake::Call> TooliFake::callsOf(TOOLiCall function) const {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.function == function) out.push_back(c);
    return out;
}

QString TooliFake::call(TOOLiCall function, const tooli::TOOLiArgs& args) {
    calls.push_back({function, args});
    // A queued failure goes before a queued reply for the same function, and the reply then waits
    // for the following call. Entries for other functions are passed over and stay.
    for (auto it = mFailures.begin(); it != mFailures.end(); ++it)
        if (*it == function) {
            mFailures.erase(it);
            throw std::runtime_error("connection reset");
        }
    for (auto it = mQueued.begin(); it != mQueued.end(); ++it)
        if (it->first == function) {
            // Copied out first, since erase() destroys the entry.
            const QString text = it->second;
            mQueued.erase(it);
            return text;
        }
    switch (function) {
    case TOOLiCall::searchItiran:
        return listReply(args, false);
    case TOOLiCall::searchItiran2:
        return listReply(args, true);
    case TOOLiCall::searchSyosai:
        return detailReply(args.at(0).toString());
    case TOOLiCall::downloadMarc:
        return download(args);
    case TOOLiCall::searchDeliv:
        return deliveryList();
    case TOOLiCall::downloadDelivFile:
        return deliveryFile(args);
    }
    return QString();
}

TooliFake::Record TooliFake::generatedRecord(int i) const {
    Record r;
    // Record 12 becomes G0000012; detailReply() depends on this form to rebuild a record from its
    // number.
    r.marcNo = QStringLiteral("G%1").arg(i, 7, 10, QLatin1Char('0'));
    r.title = QStringLiteral("生成の本%1").arg(i);
    r.author = QStringLiteral("著者%1").arg(i);
    r.publisher = QStringLiteral("出版社");
    r.pubYear = QStringLiteral("2020");
    r.price = QStringLiteral("1000");
    return r;
}

QList<TooliFake::Record> TooliFake::found(const tooli::TOOLiArgs& args) const {
    const QString isbn = args.at(0).toString(), title = args.at(2).toString(), author = args.at(3).toString(),
                  publisher = args.at(4).toString();
    QList<Record> out;
    for (const Record& r : records) {
        // An empty term matches everything, and the given ones must all match: the ISBN exactly,
        // the words anywhere in their field.
        if (!isbn.isEmpty() && r.isbn != isbn) continue;
        if (!title.isEmpty() && !r.title.contains(title)) continue;
        if (!author.isEmpty() && !r.author.contains(author)) continue;
        if (!publisher.isEmpty() && !r.publisher.contains(publisher)) continue;
        out << r;
    }
    return out;
}

QString TooliFake::listReply(const tooli::TOOLiArgs& args, bool items) const {
    const QList<Record> hits = found(args);
    const int total = int(hits.size()) + generated;
    // start counts from 1, and 0 or text that is no number is taken as 1.
    const int start = qMax(1, args.at(7).toInt());
    QString body;
    int n = 0;
    if (items) {
        for (int i = start - 1; i < total && n < pageSize; ++i, ++n) {
            // Records found come first, generated ones after them. With 3 hits, 100 generated, 50
            // to a page and start 51, i runs from 50 to 99 and gives generated records 48 to 97.
            const Record r = i < hits.size() ? hits.at(i) : generatedRecord(i - int(hits.size()) + 1);
            body += line(QStringLiteral("item"), r.marcNo, QStringLiteral(" division=\"1\""));
            body += line(QStringLiteral("bib-status"), r.bibStatus);
            body += line(QStringLiteral("title"), r.title);
            if (!r.vol.isEmpty()) body += line(QStringLiteral("vol"), r.vol);
            body += line(QStringLiteral("author"), r.author);
            body += line(QStringLiteral("publisher"), r.publisher);
            body += line(QStringLiteral("pub-year"), r.pubYear);
            body += line(QStringLiteral("price"), r.price);
        }
    }
    // Without items n stays 0, so searchItiran reports the hits but a result-count of 0.
    // reportedHits changes the count told, not the items listed.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<response>\r\n") + statusBlock(status) +
           line(QStringLiteral("hits-count"), QString::number(reportedHits >= 0 ? reportedHits : total)) +
           line(QStringLiteral("result-count"), QString::number(n)) + body + QStringLiteral("</response>\r\n");
}

QString TooliFake::detailReply(const QString& marcNo) const {
    QList<Record> all = records;
    // The number is turned back into its record, whatever generated says. G12 makes G0000012,
    // which does not equal G12, so that reply is empty.
    if (marcNo.startsWith(QLatin1Char('G'))) all << generatedRecord(marcNo.mid(1).toInt());
    for (const Record& r : all) {
        if (r.marcNo != marcNo) continue;
        if (!r.detail.isEmpty()) return r.detail;
        return QStringLiteral("<response>\r\n") + line(QStringLiteral("isbn"), r.isbn) +
               line(QStringLiteral("title"), r.title, QStringLiteral(" line=\"2\"")) +
               line(QStringLiteral("author"), r.author) + line(QStringLiteral("publisher"), r.publisher) +
               line(QStringLiteral("pub-year"), r.pubYear) + line(QStringLiteral("price"), r.price) +
               QStringLiteral("</response>\r\n");
    }
    return QStringLiteral("<response>\r\n</response>\r\n");
}

QString TooliFake::download(const tooli::TOOLiArgs& args) {
    if (!packagePathAnswer.isEmpty()) return packagePathAnswer;
    const QString marcNo = args.at(0).toString();
    const bool zip = args.last().toInt() == 3;
    for (const Record& r : records) {
        if (r.marcNo != marcNo || r.package.isEmpty()) continue;
        QDir().mkpath(downloadFolder);
        const QString target =
            downloadFolder + QLatin1Char('/') + marcNo + (zip ? QStringLiteral(".zip") : QStringLiteral(".exe"));
        // QFile::copy() does not overwrite, so a package left from an earlier download has to go
        // first.
        QFile::remove(target);
        if (!QFile::copy(r.package, target)) return QString();
        return target;
    }
    return QString();
}

QString TooliFake::deliveryList() const {
    QString body = QStringLiteral("<result-data>\r\n");
    // value() gives an empty string past the end, so a short list yields empty elements.
    for (const QStringList& d : deliveries)
        body += line(QStringLiteral("marc-division"), d.value(0)) + line(QStringLiteral("delivery-date"), d.value(1)) +
                line(QStringLiteral("entry-count"), d.value(2)) + line(QStringLiteral("marc-path"), d.value(3));
    return QStringLiteral("<response>\r\n") + statusBlock(status) + body +
           QStringLiteral("</result-data>\r\n</response>\r\n");
}

QString TooliFake::deliveryFile(const tooli::TOOLiArgs& args) {
    const QString peerPath = args.at(0).toString();
    QDir().mkpath(deliveryFolder);
    // Just the file name of the peer's path is kept: a/b/D1.dat is saved as D1.dat in
    // deliveryFolder. The content names the full path, so a test can tell which delivery it got.
    const QString target = deliveryFolder + QLatin1Char('/') + QFileInfo(peerPath).fileName();
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
    f.write("delivery of " + peerPath.toUtf8() + "\r\n");
    return target;
}

}  // namespace bokla::fakes
