/*
 * Asks whether an existing registration should be allocated again, and makes the operator confirm
 * twice. Ticking the box only reveals the confirming button; pressing that button sets pblnAdd and
 * accepts, while the cancel button clears it and rejects.
 */
#include "catalogue/SaiHikiateMsg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/MsgBox.h"

namespace bokla {

TfSaiHikiateMsg::TfSaiHikiateMsg(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSaiHikiateMsg"));
    setWindowTitle(QStringLiteral("再引当"));
    setProperty("dialogStyle", true);
    resize(440, 220);
    auto* lay = new QVBoxLayout(this);
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setWordWrap(true);
    lay->addWidget(lblMsg);
    cbSaiHikiate = new QCheckBox(QStringLiteral("再引当をする"), this);
    cbSaiHikiate->setObjectName(QStringLiteral("cbSaiHikiate"));
    lay->addWidget(cbSaiHikiate);
    auto* buttons = new QHBoxLayout;
    pnlSaihikiate = new QPushButton(QStringLiteral("再引当"), this);
    pnlSaihikiate->setObjectName(QStringLiteral("pnlSaihikiate"));
    // Starts hidden to match the unticked box; from then on the toggled signal below keeps the two
    // in step, so removing the tick hides it again.
    pnlSaihikiate->hide();
    auto* pnlCancel = new QPushButton(QStringLiteral("登録中止"), this);
    pnlCancel->setObjectName(QStringLiteral("pnlCancel"));
    buttons->addStretch();
    for (QPushButton* b : {pnlSaihikiate, pnlCancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    connect(cbSaiHikiate, &QCheckBox::toggled, pnlSaihikiate, &QWidget::setVisible);
    connect(pnlCancel, &QPushButton::clicked, this, [this] {
        pblnAdd = false;
        reject();
    });
    connect(pnlSaihikiate, &QPushButton::clicked, this, [this] {
        pblnAdd = true;
        accept();
    });
}

void TfSaiHikiateMsg::FormShow() {
    if (!pblnInitialize) return;
    pblnInitialize = false;
    lblMsg->setText(cfGetMsg(QStringLiteral("I"), QStringLiteral("00064")));
    // Set before the operator can act, so closing the dialog without either button also leaves the
    // answer at no.
    pblnAdd = false;
}

}  // namespace bokla
