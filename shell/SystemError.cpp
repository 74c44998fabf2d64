/*
 * Builds a dialog of fixed Japanese text that explains why the database may be unreachable at
 * start-up, with checks for three causes: a broken database, the network, and too little memory or
 * disk space. The constructor joins the lines into one label above a single button. Nothing is
 * tested here, so the text names possible causes and not a finding.
 */
#include "shell/SystemError.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bokla {

// Static, so the text can be read without making a dialog. Full-width spaces do the indenting:
// three before a numbered cause, four before its advice. A sentence too long for one row is split
// over two entries, because each entry becomes one row of the label.
QStringList TfSystemError::messageLines() {
    const QString in3 = QStringLiteral("　　　");
    const QString in4 = QStringLiteral("　　　　");
    return {
        QStringLiteral("起動時にデータベース構造に致命的なエラーを見つけました。"),
        QStringLiteral("データベース接続中に「通信エラー」が発生したかデータベースが壊れています。"),
        QStringLiteral("原因は"),
        in3 + QStringLiteral("(1)データベースが壊れた"),
        in4 + QStringLiteral("データベースがインストールされているサーバでBoklaを起動してください。"),
        in4 + QStringLiteral("正常に動作した場合はネットワークの問題が考えられます。"),
        in4 + QStringLiteral("ネットワーク管理者にご相談ください。"),
        in4 + QStringLiteral("もし、サーバでもエラーが出る場合は、データベースが壊れている可能性があります。"),
        in4 + QStringLiteral("データベースの再インストールを行ってください。"),
        in4 + QStringLiteral("この場合、全てのデータが消えますので、バックアップデータのリストアが必要になります。"),
        in3 + QStringLiteral("(2)ネットワークに問題がある場合"),
        in4 + QStringLiteral("次の点を確認してください。"),
        in4 + QStringLiteral("・サーバが起動していること"),
        in4 + QStringLiteral("・ネットワーク上でサーバが確認できること"),
        in4 + QStringLiteral(
                  "もし、サーバが確認できないときは、ネットワークに重大な問題が発生している可能性があります。"),
        in4 + QStringLiteral("ネットワーク管理者にご相談ください。"),
        in4 + QStringLiteral("20～30分後にBoklaを起動してください。状況が同じであれば「(1)データベースが壊れた」"),
        in4 + QStringLiteral(
                  "を再度確認してください。それでもエラーになる場合はクライアントの再インストールをお願いします。"),
        in3 + QStringLiteral("(3)コンピュータのメモリ不足・ハードディスク容量不足で負荷が大きい場合"),
        in4 + QStringLiteral(
                  "サーバ、クライアントのどちらかでメモリの空き容量が少ない、ハードディスクの空き容量が少ない場合は"),
        in4 + QStringLiteral("動作が不安定になります。"),
        QStringLiteral("などが考えられます。(1)～(3)の項目の確認をお願いします。"),
    };
}

TfSystemError::TfSystemError(QWidget* parent) : TStartupDialog(parent) {
    setObjectName(QStringLiteral("fSystemError"));
    setWindowTitle(QStringLiteral("起動時データベースエラー"));
    auto* lay = new QVBoxLayout(this);
    // The label and the button get the dialog as parent, so Qt deletes them with it.
    lblMessage = new QLabel(messageLines().join(QLatin1Char('\n')), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lay->addWidget(lblMessage);
    btnYes = new QPushButton(QStringLiteral("はい"), this);
    btnYes->setObjectName(QStringLiteral("btnYes"));
    lay->addWidget(btnYes, 0, Qt::AlignHCenter);
    // Information only: はい (or Esc) closes it.
    connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
    setCancelButton(btnYes);
}

}  // namespace bokla
