#pragma once
// The network settings of the library (m_network): service addresses, the proxy, the HTTP
// version and the online-catalogue switch, and the chain of connection tests.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// How the requests of the tests go out: the values on the screen.
struct TNetSettings {
    bool http10 = false;
    bool useProxy = false;
    QString proxyAddr;
    int proxyPort = 0;
    QString proxyUser;
    QString proxyPassword;  // plain, never logged
    bool proxyBasic = false;
};
struct TNetReply {
    bool ok = false;  // a reply with a 2xx status came
    long status = 0;
    QString text;   // read as code page 932
    QString error;  // the transport's or the status's reason, for the log
};
// cancel: the transfer ends once it turns non-zero (read from the request's thread).
TNetReply cfNetGet(const TNetSettings& s, const QString& url, const int32_t* cancel = nullptr);
TNetReply cfNetPost(const TNetSettings& s, const QString& url, const QByteArray& body, const QByteArray& contentType,
                    const int32_t* cancel = nullptr);

// An address warns while it is not empty and starts with neither "http://" nor "https://".
bool cfUrlWarns(const QString& text);
// "=", "<", ">", ";" and "&" as their full-width forms.
QString fSqlStrConv1(const QString& in_str);
// The sync endpoint with an older endpoint address of the service ([Luncher] SyncServiceHost or
// SyncServiceHost2) replaced by the current one on SyncServiceHost; unchanged while that is unset.
QString cfCurrentSyncEndpoint(const QString& stored);
// The address of one sync test request: every ".php" becomes "_m30_<stp>.php", then the test
// account's id and the options.
QString cfSyncTestAddress(const QString& endpoint, int stp, const QString& urlOpt);
// The reply of the sync endpoint accepted ("Sync Ok", "Auth Ok Recv", "Auth Ok RRcv" in its BODY).
bool fServer_Res_mxx(const QString& RecvStr);
// The test account of the sync tests: settings [NetworkTest] "ID" and "Password", empty when
// unset (the sync tests are then not sent).
QString cfSyncTestId();
QString cfSyncTestPassword();

class TfNetwork : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfNetwork(QWidget* owner = nullptr);

    bool fInitControl();
    bool fGetNetworkSetting();
    bool fSaveSetting();
    bool fCheckData() const;
    bool fCheckSettingSaved();
    void btSettingClick();
    void btTestClick();
    bool fTusinTest();
    bool fTestInternet();
    bool fTestMarc();
    bool fTestOpalix();
    bool fTestVersionUp();
    bool fTestDokiData();
    bool fTestDokiData2();
    bool fTestStat_m30(const QString& strArgDokiDataServerURI);
    bool fTestPost_m30(const QString& strArgDokiDataServerURI, int TestSize);
    QString fTestServer_IO_m30(const QString& strArgDokiDataServerURI, int stp, const QString& url_opt,
                               const QString& PostName, const QString& PostStr);

    int mintMarcSelect = 0;
    QLineEdit *editMARC_URI = nullptr, *editDoki_URI = nullptr, *editKyoikuSystem_URI = nullptr,
              *editVerup_URI = nullptr, *editVerupDownload_URI = nullptr, *editProxyAddress = nullptr,
              *editProxyPort = nullptr, *editProxyUser = nullptr, *editProxyPassword = nullptr;
    QLabel* lblChui[10] = {};  // lblChui1 .. lblChui9 at 1..9
    QLabel *Label7 = nullptr, *Label8 = nullptr, *lblProxyUser = nullptr, *lblProxyPassword = nullptr;
    QRadioButton *rbtnUseProxy = nullptr, *rbtnNoUseProxy = nullptr, *rbtnHTTP1_0 = nullptr, *rbtnHTTP1_1 = nullptr;
    QCheckBox *cbxProxyBasic = nullptr, *cbxUseOpalix = nullptr, *cbxKyoikuSystem = nullptr, *cbxMarcSearch = nullptr,
              *cbxOpalix = nullptr, *cbxVersionUp = nullptr, *cbxZousyoDokiData = nullptr;
    QGroupBox *grpProxySetting = nullptr, *grpTestResult = nullptr;
    QPlainTextEdit* memTestResult = nullptr;
    QPushButton *btSetting = nullptr, *btTest = nullptr;

protected:
    void FormCreate() override;
    void FormClose() override;

private:
    void buildControls();
    void memo(const QString& line);
    void urlChanged(QLineEdit* edit, int label);
    void proxyChanged();
    void portChanged();
    void proxyRadio();
    void basicClick();
    void opalixClick(QCheckBox* sender);
    TNetSettings settings() const;
    QString portText() const;
    void failLines(const QString& address);
    // One request on a worker thread under the progress dialog, whose cancel ends it.
    TNetReply pRequest(const std::function<TNetReply(const int32_t*)>& request);
    // A GET with its start and protocol lines, and the two received lines on a reply.
    TNetReply pGetPage(const QString& address, const QString& startLine);
    bool pSyncTest(const QString& kind, const std::function<bool(const QString&)>& run);
    void error(const std::exception& e);
};

}  // namespace bokla
