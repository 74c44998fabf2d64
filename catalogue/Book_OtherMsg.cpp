/*
 * Asks for a go-ahead together with two reset tick boxes and leaves the answer in public fields.
 * The caller runs the dialog and then reads pblnOk before the other two flags, which are set only
 * by OK.
 */
#include "catalogue/Book_OtherMsg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace bokla {

TfBook_OtherMsg::TfBook_OtherMsg(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBook_OtherMsg"));
    setWindowTitle(QStringLiteral("初期化指定"));
    setProperty("dialogStyle", true);
    resize(360, 180);
    auto* lay = new QVBoxLayout(this);
    auto* boxes = new QVBoxLayout;
    mBoxes = new TResetBoxes(this, boxes);
    lay->addLayout(boxes);
    auto* buttons = new QHBoxLayout;
    auto* btOk = new QPushButton(QStringLiteral("OK"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    auto* btClose = new QPushButton(QStringLiteral("戻る"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    buttons->addStretch();
    for (QPushButton* b : {btOk, btClose}) {
        // Keeps Enter pressed elsewhere in the dialog from triggering one of these buttons.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    // The ticks are copied before accept, so they are ready when the caller gets control back.
    connect(btOk, &QPushButton::clicked, this, [this] {
        pblnOk = true;
        pblnIsbnChk = mBoxes->cbIsbn->isChecked();
        pblnMarcChk = mBoxes->cbSvno->isChecked();
        accept();
    });
    connect(btClose, &QPushButton::clicked, this, [this] { reject(); });
}

void TfBook_OtherMsg::FormShow() {
    if (!pblnInitialize) return;
    pblnInitialize = false;
    pblnOk = false;
}

}  // namespace bokla
