#include "admin/RemoteSupport.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "foundation/Help.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"

namespace bokla {

namespace {

QLabel* supportText(QWidget* parent, const QString& t, int x, int y, int w, int h = 24) {
    auto* l = new QLabel(t, parent);
    l->setWordWrap(true);
    l->setGeometry(x, y, w, h);
    return l;
}

}  // namespace

QUrl cfSupportPageUrl(bool remote) {
    const QString key = remote ? QStringLiteral("RemoteSupportUrl") : QStringLiteral("SupportUrl");
    const QUrl url(cfIni_WR(QStringLiteral("Support"), key, QString(), 1).trimmed(), QUrl::StrictMode);
    // Only a web page: a file, a program or another scheme is never handed to the desktop.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return QUrl();
    return url;
}

QString cfSupportTel() {
    return cfIni_WR(QStringLiteral("Support"), QStringLiteral("SupportTel"), QString(), 1).trimmed();
}

TfRemoteSupport::TfRemoteSupport(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fRemoteSupport"));
    setWindowTitle(QStringLiteral("リモートメンテナンス＆サポート情報"));
    setFixedSize(1024, 768);
    cfAddScreenHeading(this, QStringLiteral("ﾘﾓｰﾄﾒﾝﾃﾅﾝｽ＆ｻﾎﾟｰﾄ情報"));
    supportText(this, QStringLiteral("サポートデスクからの遠隔操作を受けます。"), 24, 64, 900);

    auto* remote = new QGroupBox(this);
    remote->setGeometry(24, 100, 976, 250);
    supportText(remote, QStringLiteral("リモートサポートはサポートデスクよりお客様のPCを直接操作しサポートします。"),
                20, 16, 930);
    supportText(
        remote,
        QStringLiteral(
            "お客様のセキュリティ環境によってはリモートサポートできない可能性もありますのであらかじめご了承ください。"),
        20, 44, 930);
    supportText(
        remote,
        QStringLiteral(
            "この操作にはサポートデスク側の受信準備が必要になるため、サポートデスクに確認をとってから行ってください。"),
        20, 72, 930);
    supportText(
        remote,
        QStringLiteral("リモートサポートは、サポート直通番号に電話して弊社サポートの指示に従って操作ください。"), 20,
        100, 930);
    auto* remoteButton = new QPushButton(QStringLiteral("リモートサポート準備ページへ"), remote);
    remoteButton->setObjectName(QStringLiteral("btOpenRemotePage"));
    remoteButton->setAutoDefault(false);
    remoteButton->setGeometry(20, 140, 320, 56);
    supportText(remote, QStringLiteral("サポートデスク 直通番号"), 380, 146, 220);
    lblRemoteSupportTel = supportText(remote, cfSupportTel(), 600, 140, 340, 40);
    lblRemoteSupportTel->setObjectName(QStringLiteral("lblRemoteSupportTel"));
    QFont big = lblRemoteSupportTel->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    lblRemoteSupportTel->setFont(big);

    auto* support = new QGroupBox(this);
    support->setGeometry(24, 370, 976, 220);
    supportText(support, QStringLiteral("サポートページへジャンプします。"), 20, 16, 930);
    supportText(
        support,
        QStringLiteral("Bokla7のアップデート情報やその他お知らせ、告知を行っていますので定期的に確認をお願いします。"),
        20, 44, 930);
    supportText(support, QStringLiteral("サポートページからは最新のマニュアルの確認や更新情報が見れます。"), 20, 72,
                930);
    auto* supportButton = new QPushButton(QStringLiteral("サポートページへ"), support);
    supportButton->setObjectName(QStringLiteral("btOpenSupportPage"));
    supportButton->setAutoDefault(false);
    supportButton->setGeometry(20, 120, 320, 56);

    connect(remoteButton, &QPushButton::clicked, this, &TfRemoteSupport::btOpenRemotePageClick);
    connect(supportButton, &QPushButton::clicked, this, &TfRemoteSupport::btOpenSupportPageClick);
}

void TfRemoteSupport::btOpenRemotePageClick() {
    openPage(true, QStringLiteral("リモートサポート準備ページを表示しました。"));
}

void TfRemoteSupport::btOpenSupportPageClick() { openPage(false, QStringLiteral("サポートページを表示しました。")); }

void TfRemoteSupport::openPage(bool remote, const QString& done) {
    const QUrl url = cfSupportPageUrl(remote);
    if (url.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00680"), mtInformation, mbOK, QString(),
                 remote ? QStringLiteral("リモートサポート準備ページ") : QStringLiteral("サポートページ"));
        return;
    }
    // As before, whether a browser came up is not examined.
    cfOpenDocument(url);
    cpSetOpaLog(this, windowTitle() + done);
}

}  // namespace bokla
