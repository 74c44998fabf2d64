#pragma once
// The MARC web service on the loopback: record searches (form POST or GET), title
// searches and MARC-number lookups, answered from the canned files of data/.
#include <QByteArray>
#include <QList>
#include <QString>
#include <deque>
#include <map>

#include "tests/fakes/FakeHttp.h"

namespace bokla::fakes {

class MarcServiceFake : public FakeHttpServer {
public:
    // How the next connections are answered.
    enum class TMode { Normal, Silent, ServerError, HtmlPage, Truncated, TruncatedNoLength, Oversized };

    explicit MarcServiceFake(const QByteArray& libraryId = "L0001", const QByteArray& password = "pw");
    ~MarcServiceFake() override;

    void queue(TMode mode, int count = 1);
    // A title search for that word is answered with the reply given (before titles.tsv).
    void setTitleReply(const QByteArray& word, const QByteArray& reply);
    QString searchUrl() const { return baseUrl() + QStringLiteral("/marc/search"); }
    QString lookupUrl() const { return baseUrl() + QStringLiteral("/marc/svno"); }

    // Each answered request as the service reads it: its fields decoded, in order.
    struct TSeen {
        QByteArray method;
        QByteArray path;
        QList<std::pair<QByteArray, QByteArray>> fields;
        QByteArray field(const QByteArray& name) const;
        bool has(const QByteArray& name) const;
    };
    std::vector<TSeen> seen() const;

    static QString dataDir();
    static QByteArray canned(const QString& file);

protected:
    bool answer(const THttpRequest& request, QByteArray& response) override;

private:
    QByteArray search(const TSeen& s) const;
    QByteArray lookup(const TSeen& s) const;
    QByteArray mId;
    QByteArray mPassword;
    mutable std::mutex mLock;
    std::deque<TMode> mQueue;
    QByteArray mOversized;  // made when queued, so the answer itself is quick
    std::vector<TSeen> mSeen;
    std::map<QByteArray, QByteArray> mTitleReplies;
};

}  // namespace bokla::fakes
