#pragma once
// The inter-library-loan server on the loopback: the request scripts under one base
// address, answered in the reply lines the client reads ("status:", "errmsg:", "count:",
// "next:", "data:" ...), from the schools and the history the test gives it.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <deque>
#include <mutex>

#include "tests/fakes/FakeHttp.h"

namespace bokla::fakes {

class IllServerFake : public FakeHttpServer {
public:
    // How the next requests are answered: Normal from the data, Silent never, Status with
    // the queued status word ("e12", "e99" ...) and no data, HttpError with status 500.
    enum class TMode { Normal, Silent, Status, HttpError };

    IllServerFake(const QByteArray& olcode, const QByteArray& password, int port = 0);
    ~IllServerFake() override;

    // Base address ending in "/".
    QString url() const { return baseUrl() + QStringLiteral("/bridla/"); }

    // A further school with its own password; lendings between the schools travel through
    // lend, borrow, confirm, return and receipt like at the real server.
    void addAccount(const QByteArray& olcode, const QByteArray& password);
    void addSchool(const QByteArray& id, const QByteArray& code, const QByteArray& name, const QByteArray& yomi);
    // One history row of restore.php, TAB-separated, 31 fields.
    void addHistory(const QByteArray& row);
    void setPageSize(int rows);
    // The total the first page announces (-1: the real number).
    void setAnnouncedTotal(int total);
    // The word of the last page's "next:" ("end" by default).
    void setEndWord(const QByteArray& word);
    // An empty history answers restore.php with this status ("e14" by default).
    void setNoHistoryStatus(const QByteArray& status);
    void queue(TMode mode, int count = 1, const QByteArray& status = QByteArray());
    // Every request to the script answered with this body as it stands (empty: as usual).
    void setReply(const QByteArray& script, const QByteArray& body);

    // Each request as the server read it: the script and its decoded fields, in order.
    struct TSeen {
        QByteArray script;
        QByteArray query;
        QList<std::pair<QByteArray, QByteArray>> fields;
        QByteArray field(const QByteArray& name) const;
        bool has(const QByteArray& name) const;
    };
    std::vector<TSeen> seen() const;
    int count(const QByteArray& script) const;

protected:
    bool answer(const THttpRequest& request, QByteArray& response) override;

private:
    // One lending as the server keeps it: lent, fetched by the borrower, confirmed there,
    // returned, its return confirmed by the lender; or cancelled before it was fetched.
    struct TLending {
        QByteArray code, lender, borrower, lddate, pldate;
        QList<QByteArray> lines, returnLines;
        int count = 0;
        bool cancelled = false, accepted = false, returned = false, received = false;
    };
    QByteArray reply(const TSeen& s);
    QByteArray exchange(const TSeen& s, const QByteArray& head);
    bool knows(const QByteArray& code, const QByteArray& password) const;
    QByteArray mCode, mPassword;
    QList<std::pair<QByteArray, QByteArray>> mAccounts;
    QList<TLending> mLendings;
    int mNextCode = 0;
    mutable std::mutex mLock;
    QList<QList<QByteArray>> mSchools;
    QList<QByteArray> mHistory;
    int mPageSize = 100;
    int mAnnounced = -1;
    QByteArray mEndWord = "end";
    QByteArray mNoHistory = "e14";
    std::deque<std::pair<TMode, QByteArray>> mQueue;
    QMap<QByteArray, QByteArray> mReplies;
    std::vector<TSeen> mSeen;
};

}  // namespace bokla::fakes
