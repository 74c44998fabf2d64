#pragma once
// The TOOLi-S service as its client library answers the program: a catalogue of records
// found by ISBN or by title, author and publisher words, list pages of at most pageSize
// items, record details, packages saved into the download folder, deliveries. A canned
// reply text may be queued for the next call of a function. Every call is recorded.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <deque>
#include <memory>
#include <vector>

#include "platform/tooli/TOOLiLink.h"

namespace bokla::fakes {

class TooliFake : public tooli::TOOLiLinkBackend {
public:
    struct Record {
        QString marcNo;
        QString isbn;  // 13 digits
        QString title;
        QString vol;
        QString author;
        QString publisher;
        QString pubYear;
        QString price;
        QString bibStatus = QStringLiteral("1");
        QString detail;   // the detail reply; empty: one made from the fields above
        QString package;  // the file delivered as this record's package
    };
    struct Call {
        tooli::TOOLiCall function;
        tooli::TOOLiArgs args;
    };

    QList<Record> records;
    // Further records that match every search, made when listed: "G" + seven digits.
    int generated = 0;
    int pageSize = 50;
    QString status = QStringLiteral("0");
    // The hit count reported instead of the number found (-1: the number found).
    int reportedHits = -1;
    // Where packages and delivery files are saved (the program's folders).
    QString downloadFolder;
    QString deliveryFolder;
    // A path answered by downloadMarc instead of the saved package (a peer's own path).
    QString packagePathAnswer;
    // Deliveries: division, date, count, path.
    QList<QStringList> deliveries;

    void queueReply(tooli::TOOLiCall function, const QString& text);
    // The next call of the function throws.
    void queueFailure(tooli::TOOLiCall function);
    std::vector<Call> callsOf(tooli::TOOLiCall function) const;
    std::vector<Call> calls;

    QString call(tooli::TOOLiCall function, const tooli::TOOLiArgs& args) override;

    // A reply text of data/ (UTF-8).
    static QString canned(const QString& file);
    static QString dataDir();

private:
    QList<Record> found(const tooli::TOOLiArgs& args) const;
    Record generatedRecord(int i) const;
    QString listReply(const tooli::TOOLiArgs& args, bool items) const;
    QString detailReply(const QString& marcNo) const;
    QString download(const tooli::TOOLiArgs& args);
    QString deliveryList() const;
    QString deliveryFile(const tooli::TOOLiArgs& args);
    std::deque<QPair<tooli::TOOLiCall, QString>> mQueued;
    std::deque<tooli::TOOLiCall> mFailures;
};

// A backend installed for one scope; the shipped one is back at the end.
class TooliBackendScope {
public:
    explicit TooliBackendScope(std::shared_ptr<tooli::TOOLiLinkBackend> backend) {
        tooli::setTOOLiLinkBackend(std::move(backend));
    }
    ~TooliBackendScope() { tooli::setTOOLiLinkBackend(nullptr); }
};

}  // namespace bokla::fakes
