#pragma once
// The online catalogue's sync service on the loopback: the numbered requests of each pass
// word (authentication 1, data 2, end of data 3, key list 4) under /dbsync4/, the full
// re-send request check and finish calls, with replies from a script the test gives.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <vector>

#include "tests/fakes/FakeHttp.h"

namespace bokla::fakes {

class OpalixFake : public FakeHttpServer {
public:
    // One request as the service read it.
    struct TSeen {
        QByteArray method;
        QByteArray script;                                // "dbsync4_m30_2.php", "dbsync4_sync_req.php" ...
        QByteArray word;                                  // "m30", "d01", "m05"; empty for the re-send calls
        int number = 0;                                   // 1 to 4; 0 for the re-send calls
        QList<std::pair<QByteArray, QByteArray>> query;   // decoded
        QList<std::pair<QByteArray, QByteArray>> fields;  // the body's fields, "%XX" decoded only
        QByteArray rawBody;
        QByteArray version;                    // "HTTP/1.0", "HTTP/1.1"
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray queryValue(const QByteArray& name) const;
        QByteArray field(const QByteArray& name) const;
        // The data field (M30D, D01D, M05D, M30C, D01C) as text.
        QString data() const;
        // Lines of the data that begin with kind + TAB (the loans lines: kind empty, every line).
        QStringList lines(const QString& kind = QString()) const;
    };
    // How one request is answered: a reply body, no answer at all, an HTTP error, or a reply
    // that never ends: Flood sends body as fast as it is taken, Trickle one byte of body
    // every 100 ms (each with a Content-Length when declared is 0 or more).
    struct TReply {
        enum Kind { Body, Silent, HttpError, Flood, Trickle } kind = Body;
        QByteArray body;
        qint64 declared = -1;
    };
    using TScript = std::function<TReply(const TSeen& request, int dataCount)>;

    OpalixFake();
    ~OpalixFake() override;

    // The data address as the settings hold it, and the host of the re-send calls.
    QString dataAddress() const { return baseUrl() + QStringLiteral("/dbsync4/dbsync4.php"); }
    QString host() const { return baseUrl(); }

    // Replaces the default answers: "Auth Ok Recv" to 1, "Sync Ok" to 2 to 4, "NONE" (or
    // the request time set) to the request check, "OK" to the finish. dataCount counts the data requests so far,
    // this one included.
    void setScript(TScript script);
    static TReply defaultReply(const TSeen& request);
    // The request check's answer: "SYNC " + time, or NONE when empty.
    void setRequestTime(const QByteArray& time);

    std::vector<TSeen> seen() const;
    std::vector<TSeen> seen(const QByteArray& word, int number) const;
    int count(const QByteArray& word, int number) const { return int(seen(word, number).size()); }

protected:
    bool answer(const THttpRequest& request, QByteArray& response) override;
    void sendMore(const std::function<bool(const QByteArray&)>& send) override;

private:
    mutable std::mutex mLock;
    TScript mScript;
    QByteArray mRequestTime;
    std::vector<TSeen> mSeen;
    int mDataCount = 0;
    TReply mEndless;  // the reply answer() began and sendMore() goes on with
};

}  // namespace bokla::fakes
