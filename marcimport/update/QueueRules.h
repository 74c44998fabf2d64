#pragma once
// The two queues that complete records from the MARC service, kept in columns of book and
// worked one title at a time: SV numbers of titles taken from TRC MARC (looked up by ISBN,
// merged into a record that has the number already), and keywords by SV number.
#include <QSet>
#include <QString>
#include <functional>

class QWidget;

namespace bokla {

// ---- SV numbers ----

struct TSvnoCounts {
    int notApplied = 0, waiting = 0, finished = 0, noIsbn = 0;
};
TSvnoCounts cfSvnoCounts();
// Whether any title came from TRC MARC.
bool cfHasTrcRecords();
// Queues the titles without an SV number that have an ISBN and were not tried today.
int cpQueueSvno();
// The lookup address: the library's own, else the online catalogue's script.
QString cfSvnoLookupUrl();
// The services are set up for this library: the MARC web service has its address
// (m_network.marc_uri); the SV-number lookup has an address of its own or goes with the MARC
// web service. A new installation has neither, and its screens ask nothing of them.
bool cfMarcServiceSetUp();
bool cfSvnoServiceSetUp();

// A lookup's answer: ok with the number (possibly empty), or not with the text to show.
// serviceFault: the answer says nothing of the record (an account error, no reply), so
// the record is not used up by it.
struct TSvnoAnswer {
    bool ok = false;
    QString text;
    bool serviceFault = false;
};
TSvnoAnswer cfReadSvnoReply(const QString& reply);
using TSvnoLookup = std::function<QString(const QString& url, const QString& isbn)>;
// The lookup through the MARC search library; tests replace it.
TSvnoLookup& svnoLookup();
TSvnoAnswer fGetSvno(const QString& url, const QString& isbn);

struct TSvnoStep {
    bool took = false;  // a queued title was taken
    int bookId = 0;
    QString isbn, title;
    TSvnoAnswer answer;
    bool merged = false;  // the title went into the record that has its number
};
// Takes the next queued title (never one another workstation is taking), asks for its
// number and stores it or merges. A lookup that says nothing of the title puts it back.
// shown is called with the title before the lookup.
TSvnoStep cfReallocOne(const QString& url, const std::function<void(const TSvnoStep&)>& shown = {});

// ---- keywords ----

struct TKeywordCounts {
    int notApplied = 0, waiting = 0, finished = 0, lastWeek = 0, edited = 0;
};
TKeywordCounts cfKeywordCounts();
// Queues the records handled before the last seven days, or every record.
int cpQueueKeywords(bool all);

struct TKeywordStep {
    int bookId = 0;  // 0: nothing waiting
    QString svno;
    enum Outcome { Nothing, Done, ServiceFault, RecordFault } outcome = Nothing;
    int added = 0;
};
// The next waiting record (skipped ones left out), its keywords fetched and added with the
// done mark in one transaction. A fault of the service leaves the record waiting. shown is
// called with the record before it is asked for.
TKeywordStep cfImportNextKeyword(QWidget* owner, const QSet<int>& skipped,
                                 const std::function<void(const TKeywordStep&)>& shown = {});

}  // namespace bokla
