/*
 * Asks how a changed record is to be registered, as an edited record (0) or as the library's own
 * (1), and which numbers to reset in the second case. The choice is held in the radio group and
 * the reset boxes until 登録 copies it to the public members, which the caller reads after the
 * dialog closes.
 */
#include "catalogue/Book_EditKind.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace bokla {

TfBook_EditKind::TfBook_EditKind(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBook_EditKind"));
    setWindowTitle(QStringLiteral("書誌登録"));
    setProperty("dialogStyle", true);
    resize(420, 260);
    auto* lay = new QVBoxLayout(this);
    rgBookKind = new QGroupBox(QStringLiteral("書誌情報が変更されています。"), this);
    rgBookKind->setObjectName(QStringLiteral("rgBookKind"));
    auto* items = new QVBoxLayout(rgBookKind);
    mKinds = new QButtonGroup(this);
    const char16_t* captions[] = {u"修正書誌として登録する", u"独自書誌として登録する"};
    for (int i = 0; i < 2; ++i) {
        auto* r = new QRadioButton(QString::fromUtf16(captions[i]), rgBookKind);
        r->setObjectName(QStringLiteral("rgBookKind%1").arg(i));
        // The id is the value later returned in bookkindChk, so the order of the captions must not
        // change.
        mKinds->addButton(r, i);
        items->addWidget(r);
    }
    lay->addWidget(rgBookKind);
    auto* boxes = new QHBoxLayout;
    mBoxes = new TResetBoxes(this, boxes);
    mBoxes->setEnabled(false);
    lay->addLayout(boxes);
    auto* buttons = new QHBoxLayout;
    auto* btUp = new QPushButton(QStringLiteral("登録"), this);
    btUp->setObjectName(QStringLiteral("btUp"));
    auto* btClose = new QPushButton(QStringLiteral("戻る"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    buttons->addStretch();
    for (QPushButton* b : {btUp, btClose}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    connect(mKinds, &QButtonGroup::idToggled, this, [this](int, bool on) {
        // A switch of choice fires twice, for the button going off and the one going on; only the
        // second matters.
        if (on) kindChanged();
    });
    connect(btUp, &QPushButton::clicked, this, [this] {
        canFlg = 0;
        // checkedId is -1 when no button is checked, which max turns into 0, the edited record.
        bookkindChk = std::max(0, mKinds->checkedId());
        // The boxes are read whatever the kind, so their values mean something only together with
        // bookkindChk.
        pblnIsbnChk = mBoxes->cbIsbn->isChecked();
        pblnMarcChk = mBoxes->cbSvno->isChecked();
        accept();
    });
    connect(btClose, &QPushButton::clicked, this, [this] {
        canFlg = 1;
        reject();
    });
}

void TfBook_EditKind::setBookKindItems(const QStringList& items) {
    // A shorter list leaves the remaining caption as it was, and items after the second are
    // ignored.
    for (int i = 0; i < 2 && i < items.size(); ++i) mKinds->button(i)->setText(items[i]);
}

void TfBook_EditKind::FormShow() {
    mKinds->button(0)->setChecked(true);
    // Called directly because setChecked sends no signal when the first button is already checked.
    kindChanged();
}

// The reset boxes can be used only for an own record, id 1.
void TfBook_EditKind::kindChanged() { mBoxes->setEnabled(mKinds->checkedId() == 1); }

}  // namespace bokla
