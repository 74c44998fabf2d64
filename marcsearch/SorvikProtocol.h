#pragma once
// The wire side of the MARC search library: requests, the attempt plan over routes,
// the reply check, the reply file and the access log.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace bokla::sorvik {

enum class TExport { searchData, searchDataEx, searchData2, searchDataEx2, searchData3, searchDataEx3 };
QString cfExportName(TExport e);

// Query-value encoding of bytes: letters, digits and !$'()*-.@_ stay, a space is "+".
QByteArray cfQueryEncode(const QByteArray& bytes);
// HTML form encoding of a text's UTF-8 bytes: letters, digits and *-._ stay.
QByteArray cfFormEncode(const QByteArray& text);
// A text in the system code page (code page 932).
QByteArray cfAnsiBytes(const QString& text);

struct TRequest {
    QByteArray url;
    bool post = false;
    QByteArray body;  // form fields of a POST
};
// Record search by ISBN, or by MARC number when the ISBN is empty; posted as a form or sent as a GET.
TRequest cfRecordSearchRequest(const QString& url, const QString& id, const QString& pwd, const QString& isbn,
                               const QString& marcNo, bool post);
TRequest cfTitleSearchRequest(const QString& url, const QString& id, const QString& pwd, const QString& title);
// MARC-number lookup: the id goes into the URL, password and ISBN into the form.
TRequest cfMarcNoLookupRequest(const QString& url, const QString& id, const QString& pwd, const QString& isbn);

// Reply bytes as UTF-8 lines (a byte-order mark skipped, any line break).
QStringList cfReplyLines(const QByteArray& body);

struct TSearchData1 {
    QString StatusCode;
    int hitCnt = 0;
    int resultCnt = 0;
    QStringList MarcNo;
};
// The record-search check, read up to the first empty line; false when a hit count is no number.
bool cfCheckSearchReply(const QStringList& lines, TSearchData1& data);
// True when the text is a well-formed document whose root is marcsearch_block.
bool cfIsReplyDocument(const QStringList& lines);

// Program folder (BOKLA_HOME, else the running program's folder) with a trailing "/".
QString cfProgramFolder();
// This user's private folder under the program folder ("tmp", "SorvikLog"), made when
// missing; empty when it cannot be made or is not the user's own.
QString cfUserFolder(const QString& base);
QString cfReplyFilePath();  // empty when the folder cannot be had
QString cfAccessLogPath(const QDate& day);
// One access-log entry when the switch file exists; failures are ignored.
void cpSorvikLog(const QString& text);

struct TProxyArgs {
    int mode = 0;  // 1 = discover the routes
    QString use;   // "1" = through host and port
    QString host;
    QString port;
    bool credentials = false;  // the "Ex" forms
    QString user;
    QString password;
    QString basic;  // "1" = basic authentication at once
};

struct TCall {
    TExport exp = TExport::searchDataEx;
    TRequest request;
    bool http11 = false;
    TProxyArgs proxy;
};
// Runs the attempt plan; the reply file's path, the reply text of a lookup, or empty.
// The plan keeps to cfSorvikBounds() and ends at once when this thread's cancel flag is set.
QString cfRunPlan(const TCall& call);

// How long a call may take, from [Sorvik] of the settings file: "ConnectTimeout" (s, 10),
// "ReadTimeout" (s without a byte, 10), "TryTimeout" (s per attempt, 10) and "TotalTimeout"
// (s for every attempt and route together, 25): a silent service holds a call under 30 s.
struct TSorvikBounds {
    int connectSec = 10;
    int readSec = 10;
    int trySec = 10;
    int totalSec = 25;
};
TSorvikBounds cfSorvikBounds();

// The cancel flag of this thread's calls (non-zero: stop); null for none.
void cpSetCancelFlag(const int32_t* flag);

}  // namespace bokla::sorvik
