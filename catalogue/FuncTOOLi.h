#pragma once
// The door to the TOOLi-S MARC service: the wrappers of the client library's six calls,
// the reply records they read from its line-tagged replies, and the download folders.
#include <QString>
#include <QStringList>

namespace bokla {

// The connection settings every wrapper takes, in the library's order. User and password
// are in their stored (scrambled) form; the proxy password is plain. None of them is ever
// shown or logged.
struct TTOOLiSettings {
    QString strTOOLiUser;
    QString strTOOLiPass;
    QString strTOOLiUrl;            // not used: the address is a setting of the installation
    int intUseInternetSetting = 0;  // not used
    QString strProxyUse = QStringLiteral("0");
    QString strProxyAddr;
    QString strProxyPort;
    QString strProxyUser;
    QString strProxyPass;
    int intProxyBasic = 0;
    int pkg_version = 2;
};

// The settings as the callers fill them: m_library (account), m_network (proxy, as
// cfSorvikArgs reads it), m_library_yobi (package form), all read afresh.
TTOOLiSettings cfTOOLiSettings();
// The settings with the package form read afresh for one call: a screen keeps its settings
// while it is open, and a package must be asked for in the form it is then opened in.
TTOOLiSettings cfTOOLiWithPkgVersion(TTOOLiSettings s);
// 3 when the library takes its packages as ZIP archives (m_library_yobi.smallint_6 = 3), else 2.
int cfTOOLiPkgVersion();
// The service address: [TOOLiS] "Address" of the settings file, stored scrambled.
QString cfTOOLiServiceAddress();

struct TTOOLiRetIchiran {
    QString strStatusCode;
    int intHitsCnt = 0;
    int intResultCnt = 0;
};

struct TTOOLiRetIchiran2 : TTOOLiRetIchiran {
    QStringList sltBibStatList;
    QStringList sltMarcList;
    QStringList sltTitleList;
    QStringList sltVolList;
    QStringList sltAuthList;
    QStringList sltPublicaList;
    QStringList sltPubYearList;
    QStringList sltPriceList;
};

struct TTOOLiRetSyosai {
    QString strStatusCode;
    QString strTarget;
    QString strIsbn;
    QString strTitleYomi;
    QString strTitle;
    QString strTitle2;
    QString strAuthor;
    QString strPublisher;
    QString strPubYear;
    QString strPage;
    QString strSize;
    QString strPrice;
    QString strNdc;
    QString strENdc;
    QString strSubject;
    QString strNotes;
    QString strContent;
    QString strAuthIntro;
    QString strNdc10;
    QString strENdc10;
};

struct TTOOLiRetDeliv {
    QString strStatusCode;
    QStringList sltMarcDivList;
    QStringList sltDelivDateList;
    QStringList sltEntryCntList;
    QStringList sltMarcPathList;
    QStringList sltMarcFileNameList;  // never filled
};

// The status of a reply that did not come.
inline const QString kTOOLiBusy = QStringLiteral("Busy Internet");

// A list search the service completed (status "0", "1001" or "1004"); otherwise the text
// the search dialogs show for its status ("-1001": no connection), withDetail adding " [詳細]".
bool cfTOOLiCompleted(const QString& status);
QString cfTOOLiFailureText(const QString& status, bool withDetail);

// Readers of reply texts (no database, no service).
TTOOLiRetIchiran2 cfTOOLiReadIchiran(const QString& reply, bool withItems);
TTOOLiRetSyosai cfTOOLiReadSyosai(const QString& reply);
TTOOLiRetDeliv cfTOOLiReadDeliv(const QString& reply);

// The wrappers. The two ignored integers are kept where the callers pass them.
TTOOLiRetIchiran cfTOOLiSearchIchiran(const QString& strIsbn, int ignored0, const QString& strTitle,
                                      const QString& strAuth, const QString& strPublica, const QString& strStPubYear,
                                      const QString& strEdPubYear, int ignored1, const TTOOLiSettings& settings);
TTOOLiRetIchiran2 cfTOOLiSearchIchiran2(const QString& strIsbn, int ignored0, const QString& strTitle,
                                        const QString& strAuth, const QString& strPublica, const QString& strStPubYear,
                                        const QString& strEdPubYear, int intStartPos, const TTOOLiSettings& settings);
TTOOLiRetSyosai cfTOOLiSearchSyosai(const QString& strMarcNo, const TTOOLiSettings& settings);
// The path of the package the library saved; empty unless it is a regular file inside the
// download folder.
QString cfTOOLiMarcDownLoad(const QString& strMarcNo, const TTOOLiSettings& settings);
TTOOLiRetDeliv cfTOOLiSearchDelivery(const TTOOLiSettings& settings);
// The path of the delivery file the library saved; empty unless it is a regular file inside
// one of the two TOOLi-S folders.
QString cfTOOLiDeliveryDownLoad(const QString& strMarcPath, const TTOOLiSettings& settings);

// The program folder followed by "marc_download_tmp" / "deliv_download_extract"; neither
// made nor checked.
QString cfTOOLiMarcDownloadPath();
QString cfTOOLiDelivExtractPath();

}  // namespace bokla
