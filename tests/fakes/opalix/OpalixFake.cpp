/*
 * Plays the catalogue's sync service for one test. answer() breaks a request into a TSeen, records
 * it and picks a reply under mLock, from the script when one is set and from the built-in answers
 * otherwise. An ordinary reply goes out whole; for an endless one answer() writes the headers and
 * leaves the reply in mEndless, which sendMore() takes over and feeds out until the peer stops
 * taking it. Recorded requests are handed out as copies.
 */
#include "tests/fakes/opalix/OpalixFake.h"

#include <QRegularExpression>
#include <chrono>
#include <thread>
#include <utility>

namespace bokla::fakes {

namespace {
// Values lose their %XX but keep a plus sign, and names are not decoded: M30D=a%09b+c gives M30D
// with a, TAB, b+c. A part without = becomes a name with a null value.
QList<std::pair<QByteArray, QByteArray>> rawFields(const QByteArray& body) {
    QList<std::pair<QByteArray, QByteArray>> out;
    if (body.isEmpty()) return out;
    for (const QByteArray& f : body.split('&')) {
        const qsizetype eq = f.indexOf('=');
        out.append(
            {f.left(eq < 0 ? f.size() : eq), eq < 0 ? QByteArray() : QByteArray::fromPercentEncoding(f.mid(eq + 1))});
    }
    return out;
}

// On a repeated name the first wins. Null means absent, which data() relies on to try the next
// name.
QByteArray valueOf(const QList<std::pair<QByteArray, QByteArray>>& list, const QByteArray& name) {
    for (const auto& [n, v] : list)
        if (n == name) return v;
    return QByteArray();
}
}  // namespace

QByteArray OpalixFake::TSeen::queryValue(const QByteArray& name) const { return valueOf(query, name); }
QByteArray OpalixFake::TSeen::field(const QByteArray& name) const { return valueOf(fields, name); }

QString OpalixFake::TSeen::data() const {
    for (const char* n : {"M30D", "D01D", "M05D", "M31D", "M30C", "D01C"})
        if (!field(n).isNull()) return QString::fromUtf8(field(n));
    return QString();
}

QStringList OpalixFake::TSeen::lines(const QString& kind) const {
    QStringList out;
    for (const QString& l : data().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (kind.isEmpty() || l.startsWith(kind + QLatin1Char('\t'))) out << l;
    return out;
}

OpalixFake::OpalixFake() { start(); }
// Stops while the members are still there: after this body mLock and mScript are gone and answer()
// no longer reaches this class.
OpalixFake::~OpalixFake() { stop(); }

void OpalixFake::setScript(TScript script) {
    std::lock_guard<std::mutex> g(mLock);
    mScript = std::move(script);
}

void OpalixFake::setRequestTime(const QByteArray& time) {
    std::lock_guard<std::mutex> g(mLock);
    mRequestTime = time;
}

OpalixFake::TReply OpalixFake::defaultReply(const TSeen& r) {
    if (r.number == 1) return {TReply::Body, "<HTML><BODY>Auth Ok Recv</BODY></HTML>"};
    if (r.number >= 2) return {TReply::Body, "<HTML><BODY>Sync Ok</BODY></HTML>"};
    if (r.script == "dbsync4_sync_req.php") return {TReply::Body, "<HTML><BODY>NONE</BODY></HTML>"};
    return {TReply::Body, "<HTML><BODY>OK</BODY></HTML>"};
}

std::vector<OpalixFake::TSeen> OpalixFake::seen() const {
    std::lock_guard<std::mutex> g(mLock);
    return mSeen;
}

std::vector<OpalixFake::TSeen> OpalixFake::seen(const QByteArray& word, int number) const {
    std::vector<TSeen> out;
    // Works on the copy seen() returns; mLock is not recursive, so holding it around that call
    // would hang.
    for (const TSeen& s : seen())
        if (s.word == word && s.number == number) out.push_back(s);
    return out;
}

bool OpalixFake::answer(const THttpRequest& request, QByteArray& response) {
    TSeen s;
    s.method = request.method;
    const qsizetype q = request.target.indexOf('?');
    const QByteArray path = q < 0 ? request.target : request.target.left(q);
    s.query = splitFields(q < 0 ? QByteArray() : request.target.mid(q + 1));
    s.script = path.mid(path.lastIndexOf('/') + 1);
    s.rawBody = request.body;
    s.version = request.version;
    s.headers = request.headers;
    s.fields = rawFields(request.body);
    static const QRegularExpression numbered(QStringLiteral("^dbsync4_([a-z0-9]+)_([1-4])\\.php$"));
    const auto m = numbered.match(QString::fromLatin1(s.script));
    if (m.hasMatch()) {
        s.word = m.captured(1).toLatin1();
        s.number = m.captured(2).toInt();
    }
    TReply reply;
    {
        std::lock_guard<std::mutex> g(mLock);
        // Counted and recorded before the path is looked at, so a data request outside /dbsync4/
        // still counts although it gets a 500.
        if (s.number == 2) ++mDataCount;
        mSeen.push_back(s);
        if (!path.startsWith("/dbsync4/")) {
            reply = {TReply::HttpError, QByteArray()};
        } else if (s.script == "dbsync4_sync_req.php" && !mScript) {
            reply = {TReply::Body, "<HTML><BODY>" +
                                       (mRequestTime.isEmpty() ? QByteArray("NONE") : "SYNC " + mRequestTime) +
                                       "</BODY></HTML>"};
        } else {
            // The script runs with mLock held, so it must not call seen(), count() or the setters
            // of this fake.
            reply = mScript ? mScript(s, mDataCount) : defaultReply(s);
        }
    }
    if (reply.kind == TReply::Silent) return false;
    mEndless = TReply{};
    if (reply.kind == TReply::Flood || reply.kind == TReply::Trickle) {
        const qint64 length = reply.declared;
        response = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n" +
                   (length >= 0 ? "Content-Length: " + QByteArray::number(length) + "\r\n" : QByteArray()) + "\r\n";
        mEndless = reply;
        return true;
    }
    response = reply.kind == TReply::HttpError ? httpResponse(500, "error", "text/plain")
                                               : httpResponse(200, reply.body, "text/html; charset=utf-8");
    return true;
}

void OpalixFake::sendMore(const std::function<bool(const QByteArray&)>& send) {
    const TReply r = std::exchange(mEndless, TReply{});
    const QByteArray unit = r.body.isEmpty() ? QByteArray("<BODY>Sync Ok</BODY>\n") : r.body;
    if (r.kind == TReply::Flood) {
        // Whole units are added until the chunk holds at least 64 KiB: the 21-byte default needs
        // 3121 of them, 65541 bytes.
        QByteArray chunk;
        while (chunk.size() < 65536) chunk += unit;
        while (send(chunk)) {}
    } else if (r.kind == TReply::Trickle) {
        for (qsizetype i = 0; send(unit.mid(i % unit.size(), 1)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace bokla::fakes
