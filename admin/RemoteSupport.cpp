/*
 * Shows the support desk's direct number and hands one of two configured web pages to the desktop.
 * The constructor lays out two group boxes of fixed texts and wires one button in each. Both
 * button handlers end in openPage, which resolves the address through cfSupportPageUrl, stops with
 * a message when that is empty, and otherwise opens the page and writes an operation-log line. The
 * handlers differ only in the flag that picks the page and in the wording logged.
 */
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

namespace {}  // namespace

QUrl cfSupportPageUrl(bool remote) {
    const QString key = remote ? QStringLiteral("RemoteSupportUrl") : QStringLiteral("SupportUrl");
    // Strict parsing makes Qt turn down a malformed address instead of repairing it, and the trim
    // takes off stray blanks that it would stumble over. An entry written without its scheme
    // parses as a relative path with no host, so the test below refuses it too.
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
    // openPage puts this title in front of its log text, so a change here also changes the
    // operation log.
    setWindowTitle(QStringLiteral("リモートメンテナンス＆サポート情報"));
    setFixedSize(1024, 768);
    cfAddScreenHeading(this, QStringLiteral("ﾘﾓｰﾄﾒﾝﾃﾅﾝｽ＆ｻﾎﾟｰﾄ情報"));
    cfWrappedLabel(this, nullptr, QStringLiteral("サポートデスクからの遠隔操作を受けます。"), QRect(24, 64, 900, 24));

    auto* remote = cfPlaced<QGroupBox>(this, nullptr, QRect(24, 100, 976, 250));
    cfWrappedLabel(remote, nullptr,
                   QStringLiteral("リモートサポートはサポートデスクよりお客様のPCを直接操作しサポートします。"),
                   QRect(20, 16, 930, 24));
    cfWrappedLabel(
        remote, nullptr,
        QStringLiteral(
            "お客様のセキュリティ環境によってはリモートサポートできない可能性もありますのであらかじめご了承ください。"),
        QRect(20, 44, 930, 24));
    cfWrappedLabel(
        remote, nullptr,
        QStringLiteral(
            "この操作にはサポートデスク側の受信準備が必要になるため、サポートデスクに確認をとってから行ってください。"),
        QRect(20, 72, 930, 24));
    cfWrappedLabel(
        remote, nullptr,
        QStringLiteral("リモートサポートは、サポート直通番号に電話して弊社サポートの指示に従って操作ください。"),
        QRect(20, 100, 930, 24));
    auto* remoteButton = cfPlacedButton(remote, "btOpenRemotePage", QStringLiteral("リモートサポート準備ページへ"),
                                        QRect(20, 140, 320, 56));
    cfWrappedLabel(remote, nullptr, QStringLiteral("サポートデスク 直通番号"), QRect(380, 146, 220, 24));
    // The number is read once, while the screen is built; the page addresses are resolved at each
    // press.
    lblRemoteSupportTel = cfWrappedLabel(remote, nullptr, cfSupportTel(), QRect(600, 140, 340, 40));
    lblRemoteSupportTel->setObjectName(QStringLiteral("lblRemoteSupportTel"));
    // The size is relative to the label's own font: 9 points become 15.
    QFont big = lblRemoteSupportTel->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    lblRemoteSupportTel->setFont(big);

    auto* support = cfPlaced<QGroupBox>(this, nullptr, QRect(24, 370, 976, 220));
    cfWrappedLabel(support, nullptr, QStringLiteral("サポートページへジャンプします。"), QRect(20, 16, 930, 24));
    cfWrappedLabel(
        support, nullptr,
        QStringLiteral("Bokla7のアップデート情報やその他お知らせ、告知を行っていますので定期的に確認をお願いします。"),
        QRect(20, 44, 930, 24));
    cfWrappedLabel(support, nullptr, QStringLiteral("サポートページからは最新のマニュアルの確認や更新情報が見れます。"),
                   QRect(20, 72, 930, 24));
    auto* supportButton =
        cfPlacedButton(support, "btOpenSupportPage", QStringLiteral("サポートページへ"), QRect(20, 120, 320, 56));

    connect(remoteButton, &QPushButton::clicked, this, &TfRemoteSupport::btOpenRemotePageClick);
    connect(supportButton, &QPushButton::clicked, this, &TfRemoteSupport::btOpenSupportPageClick);
}

void TfRemoteSupport::btOpenRemotePageClick() {
    openPage(true, QStringLiteral("リモートサポート準備ページを表示しました。"));
}

void TfRemoteSupport::btOpenSupportPageClick() { openPage(false, QStringLiteral("サポートページを表示しました。")); }

void TfRemoteSupport::openPage(bool remote, const QString& done) {
    const QUrl url = cfSupportPageUrl(remote);
    // An empty address covers both a missing entry and one that was refused. The message names the
    // page concerned, and neither the desktop nor the log is reached.
    if (url.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00680"), mtInformation, mbOK, QString(),
                 remote ? QStringLiteral("リモートサポート準備ページ") : QStringLiteral("サポートページ"));
        return;
    }
    // As before, whether a browser came up is not examined.
    cfOpenDocument(url);
    // Written after the hand-over, so the line records that the page was requested.
    cpSetOpaLog(this, windowTitle() + done);
}

}  // namespace bokla
