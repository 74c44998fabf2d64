/*
 * Serves a bibliographic search and a plain-text number lookup from canned files, and can spoil
 * its replies on demand. answer() takes one queued mode, reads the fields in the way the path
 * needs, records them, and lets search() or lookup() choose the content. Queue, title replies and
 * recorded requests are shared with the test under mLock, which answer() releases before it calls
 * search(), since search() locks it too.
 */
#include "tests/fakes/marc/MarcServiceFake.h"

#include <QFile>
#include <QRegularExpression>

namespace bokla::fakes {

namespace {
QByteArray xml(const QString& file) { return MarcServiceFake::canned(file); }

// Only plain keys name a canned file.
bool plainKey(const QByteArray& key) {
    // The key becomes part of a file name, so one with a dot or a slash must not match.
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z-]+$"));
    return re.match(QString::fromLatin1(key)).hasMatch();
}

QByteArray cannedOr(const QString& file, const QString& fallback) {
    return QFile::exists(MarcServiceFake::dataDir() + file) ? xml(file) : xml(fallback);
}
}  // namespace

QByteArray MarcServiceFake::TSeen::field(const QByteArray& name) const {
    for (const auto& [n, v] : fields)
        if (n == name) return v;
    return QByteArray();
}

bool MarcServiceFake::TSeen::has(const QByteArray& name) const {
    for (const auto& f : fields)
        if (f.first == name) return true;
    return false;
}

MarcServiceFake::MarcServiceFake(const QByteArray& libraryId, const QByteArray& password)
    : mId(libraryId), mPassword(password) {
    // Started last, when the id and password that requests are checked against are already set.
    start();
}

MarcServiceFake::~MarcServiceFake() { stop(); }

void MarcServiceFake::queue(TMode mode, int count) {
    std::lock_guard<std::mutex> l(mLock);
    // Built on first use and kept with its HTTP header, so later oversized replies need not be put
    // together again.
    if (mode == TMode::Oversized && mOversized.isEmpty()) {
        // A well-formed reply of 40 MiB: a comment before the status.
        mOversized = xml(QStringLiteral("no-hit.xml"));
        mOversized.insert(mOversized.indexOf("<status>"), "<!--" + QByteArray(40 * 1024 * 1024, 'x') + "-->\n");
        mOversized = httpResponse(200, mOversized);
    }
    for (int i = 0; i < count; ++i) mQueue.push_back(mode);
}

void MarcServiceFake::setTitleReply(const QByteArray& word, const QByteArray& reply) {
    std::lock_guard<std::mutex> l(mLock);
    mTitleReplies[word] = reply;
}

std::vector<MarcServiceFake::TSeen> MarcServiceFake::seen() const {
    std::lock_guard<std::mutex> l(mLock);
    return mSeen;
}

QString MarcServiceFake::dataDir() { return QStringLiteral(BOKLA_FAKES_DIR "/marc/data/"); }

// A file that cannot be opened gives an empty body, not an error.
QByteArray MarcServiceFake::canned(const QString& file) {
    QFile f(dataDir() + file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool MarcServiceFake::answer(const THttpRequest& request, QByteArray& response) {
    TMode mode = TMode::Normal;
    {
        std::lock_guard<std::mutex> l(mLock);
        if (!mQueue.empty()) {
            mode = mQueue.front();
            mQueue.pop_front();
        }
    }
    // These first three modes answer before the request is parsed, so such requests do not appear
    // in seen().
    if (mode == TMode::Silent) return false;
    if (mode == TMode::ServerError) {
        response = httpResponse(500, "<html><body>500</body></html>", "text/html");
        return true;
    }
    if (mode == TMode::HtmlPage) {
        response = httpResponse(200, xml(QStringLiteral("portal.html")), "text/html; charset=utf-8");
        return true;
    }

    TSeen s;
    s.method = request.method;
    const qsizetype q = request.target.indexOf('?');
    s.path = q < 0 ? request.target : request.target.left(q);
    const QByteArray query = q < 0 ? QByteArray() : request.target.mid(q + 1);
    if (s.path == "/marc/svno") {
        // id in the URL; password and ISBN query-encoded, then form-encoded.
        s.fields = splitFields(query);
        // Undoes the second layer of encoding: a value that is still "%2D" after splitFields
        // becomes "-". The id from the URL does not get this step.
        for (auto& f : splitFields(request.body)) s.fields.append({f.first, percentDecode(f.second)});
    } else if (request.method == "POST") {
        s.fields = splitFields(request.body);
        for (auto& f : s.fields) f.second = percentDecode(f.second);
    } else {
        s.fields = splitFields(query);
    }
    {
        std::lock_guard<std::mutex> l(mLock);
        mSeen.push_back(s);
    }
    QByteArray body;
    if (s.path == "/marc/search") {
        body = search(s);
    } else if (s.path == "/marc/svno") {
        // The lookup returns before the modes below, so a queued truncated or oversized mode is
        // used up here without effect.
        response = httpResponse(200, lookup(s), "text/plain; charset=utf-8");
        return true;
    } else {
        response = httpResponse(404, "<html><body>404</body></html>", "text/html");
        return true;
    }
    if (mode == TMode::Truncated) {
        // Cuts half the body's size off the end of the complete response: a body of 1000 bytes
        // loses its last 500.
        response = httpResponse(200, body).chopped(body.size() / 2);
    } else if (mode == TMode::Oversized) {
        std::lock_guard<std::mutex> l(mLock);
        response = mOversized;
    } else if (mode == TMode::TruncatedNoLength) {
        // With no length in the header, the closed connection marks the end, so the client can
        // notice the cut only in the XML itself.
        response =
            "HTTP/1.1 200 Fake\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + body.left(body.size() / 2);
    } else {
        response = httpResponse(200, body);
    }
    return true;
}

QByteArray MarcServiceFake::search(const TSeen& s) const {
    // Checked first, so wrong credentials hide any other mistake in the request.
    if (s.field("LibraryId") != mId || s.field("LibraryPwd") != mPassword) return xml(QStringLiteral("error-auth.xml"));
    const QByteArray op = s.field("Operation");
    const QByteArray kind = s.field("Qc1");
    const QByteArray word = s.field("Qw1");
    // The parameters must match exactly. Qc1=ISBN with Qw1=123 reads isbn-123.xml, or no-hit.xml
    // if there is none; any other Qc1 ends at error-request.xml.
    if (op == "E1" && s.field("Version") == "1.0.1" && s.field("Start") == "1" && s.field("Count") == "99") {
        if (word.isEmpty() || !plainKey(word)) return xml(QStringLiteral("no-hit.xml"));
        if (kind == "ISBN")
            return cannedOr(QStringLiteral("isbn-%1.xml").arg(QString::fromLatin1(word)), QStringLiteral("no-hit.xml"));
        if (kind == "SVNO")
            return cannedOr(QStringLiteral("svno-%1.xml").arg(QString::fromLatin1(word)), QStringLiteral("no-hit.xml"));
    }
    if (op == "ES" && s.field("Version") == "1.0.0" && s.field("Start") == "1" && s.field("Count") == "300" &&
        kind == "BNAME") {
        {
            std::lock_guard<std::mutex> l(mLock);
            // Replies set by the test come before titles.tsv, so they can replace a canned title.
            // Both need the word to match byte for byte.
            const auto it = mTitleReplies.find(word);
            if (it != mTitleReplies.end()) return it->second;
        }
        // titles.tsv: a title (UTF-8) and its reply file, one pair a line.
        for (const QByteArray& line : xml(QStringLiteral("titles.tsv")).split('\n')) {
            const QList<QByteArray> cols = line.split('\t');
            // Lines without exactly two columns are skipped; trimming removes a carriage return
            // left at the end of the file name.
            if (cols.size() == 2 && cols[0] == word) return xml(QString::fromLatin1(cols[1].trimmed()));
        }
        return xml(QStringLiteral("no-hit.xml"));
    }
    return xml(QStringLiteral("error-request.xml"));
}

// The checks run in the order id, password, ISBN, and the first failure decides. A missing id
// gives 21 and a wrong one 20; the password has 23 and 22 in the same way. A missing ISBN counts
// as an empty one.
QByteArray MarcServiceFake::lookup(const TSeen& s) const {
    if (!s.has("id")) return "ERROR:21";
    if (s.field("id") != mId) return "ERROR:20";
    if (!s.has("pw")) return "ERROR:23";
    if (s.field("pw") != mPassword) return "ERROR:22";
    const QByteArray isbn = s.field("isbn");
    if (isbn.isEmpty()) return "ERROR:31";
    if (!plainKey(isbn)) return "ERROR:30";
    const QString file = QStringLiteral("lookup-%1.txt").arg(QString::fromLatin1(isbn));
    return QFile::exists(dataDir() + file) ? xml(file) : QByteArray("ERROR:10");
}

}  // namespace bokla::fakes
