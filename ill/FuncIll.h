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

#include "foundation/Queries.h"

class QWidget;

namespace bokla {

// Status and message of a reply that never arrived.
extern const QString kIllBusyNetwork;
extern const QString kIllBusyMessage;
// The wait for reply data, in milliseconds (a test seam; 18000 in the program).
extern int pintIllReadTimeoutMs;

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
    QString strIllCode;  // not filled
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
// The base address when the settings file names none.
extern const QString kIllDefaultURL;
// From the settings file and the cached rows of the current library (requeried).
TIllSettings cfGetIllSettings();

// The request operations. Each takes the full script address, the school's code, the
// password (the name filter for the school search), its own arguments, the HTTP settings,
// and fills the record; none raises.
void cfIllSchoolSearch(const QString& url, const QString& olcode, const QString& olname, const QString& protocol,
                       const QString& proxyUse, const QString& proxyAddr, const QString& proxyPort,
                       const QString& proxyUser, const QString& proxyPassword, int proxyBasic, TIllRetSchool& ret);
void cfIllGetIllCode(const QString& url, const QString& olcode, const QString& passwd, const QString& protocol,
                     const QString& proxyUse, const QString& proxyAddr, const QString& proxyPort,
                     const QString& proxyUser, const QString& proxyPassword, int proxyBasic, TIllRetIllCode& ret);
void cfIllLend(const QString& url, const QString& olcode, const QString& passwd, const QString& alcode,
               const QString& ilcode, int count, const QDate& lendDate, const QDate& termDate, const QString& data,
               const QString& protocol, const QString& proxyUse, const QString& proxyAddr, const QString& proxyPort,
               const QString& proxyUser, const QString& proxyPassword, int proxyBasic, TIllRetLend& ret);
void cfIllLendCancel(const QString& url, const QString& olcode, const QString& passwd, const QString& ilcode, int count,
                     const QString& protocol, const QString& proxyUse, const QString& proxyAddr,
                     const QString& proxyPort, const QString& proxyUser, const QString& proxyPassword, int proxyBasic,
                     TIllRetLendCancel& ret);
void cfIllLendReturnList(const QString& url, const QString& olcode, const QString& passwd, const QString& protocol,
                         const QString& proxyUse, const QString& proxyAddr, const QString& proxyPort,
                         const QString& proxyUser, const QString& proxyPassword, int proxyBasic,
                         TIllRetLendReturnList& ret);
void cfIllLendReturn(const QString& url, const QString& olcode, const QString& passwd, const QString& ilcode,
                     const QString& protocol, const QString& proxyUse, const QString& proxyAddr,
                     const QString& proxyPort, const QString& proxyUser, const QString& proxyPassword, int proxyBasic,
                     TIllRetLendReturn& ret);
void cfIllLendReturnInspect(const QString& url, const QString& olcode, const QString& passwd, const QString& ilcode,
                            int count, const QString& data, const QString& protocol, const QString& proxyUse,
                            const QString& proxyAddr, const QString& proxyPort, const QString& proxyUser,
                            const QString& proxyPassword, int proxyBasic, TIllRetLendReturnInspect& ret);
void cfIllBorrowList(const QString& url, const QString& olcode, const QString& passwd, const QString& protocol,
                     const QString& proxyUse, const QString& proxyAddr, const QString& proxyPort,
                     const QString& proxyUser, const QString& proxyPassword, int proxyBasic, TIllRetBorrowList& ret);
void cfIllBorrow(const QString& url, const QString& olcode, const QString& passwd, const QString& ilcode,
                 const QString& protocol, const QString& proxyUse, const QString& proxyAddr, const QString& proxyPort,
                 const QString& proxyUser, const QString& proxyPassword, int proxyBasic, TIllRetBorrow& ret);
void cfIllBorrowInspect(const QString& url, const QString& olcode, const QString& passwd, const QString& ilcode,
                        int count, const QString& data, const QString& protocol, const QString& proxyUse,
                        const QString& proxyAddr, const QString& proxyPort, const QString& proxyUser,
                        const QString& proxyPassword, int proxyBasic, TIllRetBorrowInspect& ret);
void cfIllBorrowReturn(const QString& url, const QString& olcode, const QString& passwd, const QString& ilcode,
                       int count, const QString& data, const QString& protocol, const QString& proxyUse,
                       const QString& proxyAddr, const QString& proxyPort, const QString& proxyUser,
                       const QString& proxyPassword, int proxyBasic, TIllRetBorrowReturn& ret);
void cfIllRestoreData(const QString& url, const QString& olcode, const QString& passwd, int start,
                      const QString& protocol, const QString& proxyUse, const QString& proxyAddr,
                      const QString& proxyPort, const QString& proxyUser, const QString& proxyPassword, int proxyBasic,
                      TIllRetRestoreData& ret);

// The reply readers behind the operations (reply body as received).
enum class TIllScript {
    School, IllCode, Lend, LendCancel, LendReturnList, LendReturn, LendReturnInspect, BorrowList, Borrow,
    BorrowInspect, BorrowReturn, RestoreData
};
// Everything a reply can carry; each operation copies the fields of its record.
struct TIllReply {
    QString status, message, date, ilcode, next, lddate, pldate;
    int count = 0;
    int dcount = 0;
    QStringList ilcodes, data, ids, codes, names, yomis;
};
TIllReply cfIllReadReply(TIllScript script, const QByteArray& body);
// The split of a school line or a list of codes: items end at a comma or a run of blanks
// and control characters; a quoted item runs to its closing quote.
QStringList cfIllSplitItems(const QString& line);
// A form value as sent: UTF-8, percent-encoded except the unreserved characters.
QByteArray cfIllFormValue(const QString& value);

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
// The text to show for a reply's message (kind "E", code "00001").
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
