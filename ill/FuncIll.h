#pragma once
// The client of the inter-library-loan server: one form POST per request, its reply read
// into one result record; the book lines that travel in the "data" field and the small
// text and date utilities the inter-library-loan code uses on them. No state, no table,
// no message: the callers decide what a reply means, retry and show messages.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "foundation/Queries.h"

class QWidget;

namespace bokla {

// Status and message of a reply that never arrived.
extern const QString kIllBusyNetwork;
extern const QString kIllBusyMessage;
// The status of a request not sent because no server address is set.
extern const QString kIllNoAddress;
// The wait for reply data, and the time a whole request may take, in milliseconds (test
// seams; 18000 and 60000 in the program).
extern int pintIllReadTimeoutMs;
extern int pintIllTotalTimeoutMs;
// A stand-in for the network (the fuzz target): the reply body to a form sent to a script
// address, false for an exchange that failed. Unset: the request goes out.
using TIllExchange = std::function<bool(const QString& url, const QByteArray& form, QByteArray& reply)>;
extern TIllExchange pIllExchangeHook;

struct TIllRetSchool {
    QString strRetStatus, strRetMessage, strRetDate;
    int intCount = 0;
    QStringList sltId, sltSCode, sltSName, sltSYomi;
};
struct TIllRetIllCode {
    QString strRetStatus, strRetMessage, strRetDate, strIllCode;
};
struct TIllRetLend {
    QString strRetStatus, strRetMessage, strRetDate;
    int intCount = 0;
};
struct TIllRetLendCancel {
    QString strRetStatus, strRetMessage, strRetDate;
    int intCount = 0;
    QString strIllCode;
};
struct TIllRetLendReturnList {
    QString strRetStatus, strRetMessage, strRetDate;
    QStringList sltIllCode;
};
struct TIllRetLendReturn {
    QString strRetStatus, strRetMessage, strRetDate;
    int intCount = 0;
    QString strIllCode;
    QStringList sltData;
};
struct TIllRetLendReturnInspect {
    QString strRetStatus, strRetMessage, strRetDate;
    int intCount = 0;
    QString strIllCode;   // not filled
    QStringList sltData;  // not filled
};
struct TIllRetBorrowList {
    QString strRetStatus, strRetMessage, strRetDate;
    QStringList sltIllCode;
};
struct TIllRetBorrow {
    QString strRetStatus, strRetMessage, strRetDate;
    int intCount = 0;
    QString strIllCode, strRentalDate, strTermDate;
    QStringList sltData;
};
struct TIllRetBorrowInspect {
    QString strRetStatus, strRetMessage, strRetDate;
    int intCount = 0;
};
struct TIllRetBorrowReturn {
    QString strRetStatus, strRetMessage, strRetDate;
    int intCount = 0;
    QString strIllCode;  // not filled
};
struct TIllRetRestoreData {
    QString strRetStatus, strRetMessage, strRetDate;
    int intCount = 0;
    int intDCount = 0;
    QString strRetNextNo;
    QStringList sltData;
};

// The connection settings every caller holds: the base address ([InterLibLoan] "ILURL"),
// the school's code and password (m_library), the HTTP settings (m_network).
struct TIllSettings {
    QString pstrIllURL;
    QString pstrLicenseKey;
    QString pstrLibPasswd;
    QString pstrProtocolVersion;
    QString pstrProxyUse;
    QString pstrProxyAddr;
    QString pstrProxyPort;
    QString pstrProxyUser;
    QString pstrProxyPassword;
    int pintProxyBasic = 0;
};
// From the settings file and the cached rows of the current library (requeried). There is
// no built-in address: without [InterLibLoan] "ILURL" no request is sent.
TIllSettings cfGetIllSettings();
// The settings file names the school's inter-library-loan server ([InterLibLoan] "ILURL"); the
// built-in default is the maker's, which a new installation does not reach.
bool cfIllServerSetUp();

// The request operations. Each takes the connection settings (the base address, the
// school's code and password, the HTTP and proxy settings), its own arguments and fills the
// record; the script is the operation's own under the base address; none raises.
void cfIllSchoolSearch(const TIllSettings& s, const QString& olname, TIllRetSchool& ret);
void cfIllGetIllCode(const TIllSettings& s, TIllRetIllCode& ret);
void cfIllLend(const TIllSettings& s, const QString& alcode, const QString& ilcode, int count, const QDate& lendDate,
               const QDate& termDate, const QString& data, TIllRetLend& ret);
void cfIllLendCancel(const TIllSettings& s, const QString& ilcode, int count, TIllRetLendCancel& ret);
void cfIllLendReturnList(const TIllSettings& s, TIllRetLendReturnList& ret);
void cfIllLendReturn(const TIllSettings& s, const QString& ilcode, TIllRetLendReturn& ret);
void cfIllLendReturnInspect(const TIllSettings& s, const QString& ilcode, int count, const QString& data,
                            TIllRetLendReturnInspect& ret);
void cfIllBorrowList(const TIllSettings& s, TIllRetBorrowList& ret);
void cfIllBorrow(const TIllSettings& s, const QString& ilcode, TIllRetBorrow& ret);
void cfIllBorrowInspect(const TIllSettings& s, const QString& ilcode, int count, const QString& data,
                        TIllRetBorrowInspect& ret);
void cfIllBorrowReturn(const TIllSettings& s, const QString& ilcode, int count, const QString& data,
                       TIllRetBorrowReturn& ret);
void cfIllRestoreData(const TIllSettings& s, int start, TIllRetRestoreData& ret);

// The reply readers behind the operations (reply body as received).
enum class TIllScript {
    School,
    IllCode,
    Lend,
    LendCancel,
    LendReturnList,
    LendReturn,
    LendReturnInspect,
    BorrowList,
    Borrow,
    BorrowInspect,
    BorrowReturn,
    RestoreData
};
// Everything a reply can carry; each operation copies the fields of its record.
struct TIllReply {
    QString status, message, date, ilcode, next, lddate, pldate;
    int count = 0;
    int dcount = 0;
    QStringList ilcodes, data, ids, codes, names, yomis;
};
// A reply of more than its cap is refused as a failed exchange; what its rows may take in
// memory is kIllParseFactor times the cap, past which it is read as no reply at all.
qint64 cfIllReplyCap(TIllScript script);
constexpr qint64 kIllParseFactor = 6;
TIllReply cfIllReadReply(TIllScript script, const QByteArray& body);
// The operation's script address: the base address and its script ("school.php" ...).
QString cfIllScriptUrl(const TIllSettings& s, TIllScript script);
// The split of a school line or a list of codes: items end at a comma or a run of blanks
// and control characters; a quoted item runs to its closing quote.
QStringList cfIllSplitItems(const QString& line);
// A form value as sent: UTF-8, percent-encoded except the unreserved characters.
QByteArray cfIllFormValue(const QString& value);

// A statement on the main connection, not yet run.
QueryPtr cfIllSql(const QString& sql);
// A read by the key :id (a lending, a borrowing or a library), the statement open.
QueryPtr cfIllQueryById(const QString& sql, const QVariant& id);

// Opens the report id on the template file of the xls folder at its sheet: one page mode, "&P / &N ページ" in
// the footer, no save button in the preview.
void cpIllReportBegin(QWidget* owner, int& id, const QString& templateFile, const QString& sheet);

// One lend line (fields joined by backslash and "t").
QString cfMakeIllLendData(int detailNo, const QString& illCode, const QString& ownCode, const QString& ownName,
                          const QString& brwCode, const QString& brwName, const QString& accn, const QString& barcode,
                          const QString& isbn13, const QString& isbn, const QString& title, const QString& titleYomi,
                          const QString& volMark, const QString& series, const QString& seriesYomi,
                          const QStringList& authors, const QStringList& authorYomis, const QString& publisher,
                          const QString& publisherYomi, const QString& pubDate, const QString& classMark,
                          const QString& pages, const QString& price, const QString& callNumber);
// One return line; the own school name is not written.
QString cfMakeIllReturnData(int detailNo, const QString& illCode, const QString& lenCode, const QString& ownCode,
                            const QString& ownName, const QString& accn, const QString& barcode, const QString& state);

QString cfIllGetField(const QString& line, int n);
QString cfIllHankField(const QString& text, int limit);
QString cfIllZenField(const QString& text, int limit);
QString cfIllPubYear(const QString& text);
bool cfIllChkDate(const QString& text);
// The date, an invalid (null) date when the text is not one.
QDate cfIllStrToDate(const QString& text);
// The text to show for a reply's message (kind "E", code "00001"); a reply without one, or a
// request never sent for want of an address, gets a message of its own.
QString cfIllErrMessage(const QString& status, const QString& message);

// "ok" in any letter case.
bool cfIllStatusOk(const QString& status);
// Up to three tries of a request: ask(reply) sends it into a fresh reply; true once the centre answers "ok".
template <class Reply, class Ask>
bool cfIllTryThrice(Reply& reply, Ask ask) {
    for (int i = 0; i < 3; ++i) {
        reply = Reply();
        ask(reply);
        if (cfIllStatusOk(reply.strRetStatus)) return true;
    }
    return false;
}

}  // namespace bokla
