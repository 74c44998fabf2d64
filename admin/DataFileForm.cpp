/*
 * Lays out the common frame of screens that work with a data file: heading, guide texts, path
 * field with its browse button, and a message panel. A derived screen supplies the texts, adds its
 * start button and fills in pShowing and btFilePathPressed.
 */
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
    cfWrappedLabel(this, "lblHeader", texts.header, QRect(16, 60, 992, 30));
    cfWrappedLabel(this, "lblGuide", texts.guide, QRect(16, 96, 992, 44));
    cfWrappedLabel(this, "lblFilePath", texts.pathLabel, QRect(16, 160, 200, 26));
    edtFilePath = cfPlaced<QLineEdit>(this, "edtFilePath", QRect(16, 188, 820, 30));
    // Read-only by default, so the path comes from the browse button; a derived screen may lift
    // this, as TfDataBackup does.
    edtFilePath->setReadOnly(true);
    btFilePath = cfPlacedButton(this, "btFilePath", QStringLiteral("参照"), QRect(848, 188, 100, 30));
    // Called through a lambda, so the derived class's override answers the click.
    connect(btFilePath, &QPushButton::clicked, this, [this] { btFilePathPressed(); });
    pnlMsg = cfWrappedLabel(this, "pnlMsg", QString(), QRect(352, 460, 320, 40));
    pnlMsg->setAlignment(Qt::AlignCenter);
    cfWrappedLabel(this, "lblFooter", texts.footer, QRect(16, 700, 992, 30));
}

QPushButton* TfDataFileForm::addStartButton(const char* name, const QString& caption, int y) {
    auto* b = cfPlacedButton(this, name, caption, QRect(352, y, 320, 80));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Clears out temporary files that an earlier run may have left.
void TfDataFileForm::FormCreate() {
    TfBaseForm::FormCreate();
    cpDeleteDirectory(cfGetAppPath() + QStringLiteral("/tmpdbdataio"));
}

// pShowing runs at each showing, but the title is spoken only at the first, which mSpoken records.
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
