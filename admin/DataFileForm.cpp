#include "admin/DataFileForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/FuncPCTK.h"
#include "foundation/ScreenKit.h"
#include "shell/StartUpFunc.h"

namespace bokla {

TfDataFileForm::TfDataFileForm(QWidget* owner, const char* objectName, const TTexts& texts) : TfBaseForm(owner) {
    setObjectName(QLatin1String(objectName));
    setWindowTitle(texts.caption);
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    cfAddScreenHeading(this, windowTitle());
    addLabel("lblHeader", texts.header, QRect(16, 60, 992, 30));
    addLabel("lblGuide", texts.guide, QRect(16, 96, 992, 44));
    addLabel("lblFilePath", texts.pathLabel, QRect(16, 160, 200, 26));
    edtFilePath = new QLineEdit(this);
    edtFilePath->setObjectName(QStringLiteral("edtFilePath"));
    edtFilePath->setReadOnly(true);
    edtFilePath->setGeometry(16, 188, 820, 30);
    btFilePath = new QPushButton(QStringLiteral("参照"), this);
    btFilePath->setObjectName(QStringLiteral("btFilePath"));
    btFilePath->setAutoDefault(false);
    btFilePath->setGeometry(848, 188, 100, 30);
    connect(btFilePath, &QPushButton::clicked, this, [this] { btFilePathPressed(); });
    pnlMsg = addLabel("pnlMsg", QString(), QRect(352, 460, 320, 40));
    pnlMsg->setAlignment(Qt::AlignCenter);
    addLabel("lblFooter", texts.footer, QRect(16, 700, 992, 30));
}

QLabel* TfDataFileForm::addLabel(const char* name, const QString& text, const QRect& r) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(r);
    l->setWordWrap(true);
    return l;
}

QPushButton* TfDataFileForm::addStartButton(const char* name, const QString& caption, int y) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(352, y, 320, 80);
    return b;
}

void TfDataFileForm::FormCreate() {
    TfBaseForm::FormCreate();
    cpDeleteDirectory(cfGetAppPath() + QStringLiteral("/tmpdbdataio"));
}

void TfDataFileForm::FormShow() {
    pnlMsg->hide();
    pShowing();
    if (mSpoken) return;
    mSpoken = true;
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, windowTitle());
}

void TfDataFileForm::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("システム管理メニュー"));
}

}  // namespace bokla
