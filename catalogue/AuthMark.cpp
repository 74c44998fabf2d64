/*
 * Shows the current library's author-mark settings in a small dialog and writes them back to its
 * m_library row. The first showing reads the row afresh and turns its codes into list positions;
 * the set button turns the positions back into codes, saves them and closes the dialog. That
 * button stays hidden until the user changes something, and a loading flag keeps the dialog's own
 * filling from counting as a change. The two translations and the order of the list entries must
 * agree.
 */
#include "catalogue/AuthMark.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/WorkRecord.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

// The :lib value is not passed in here; cfWorkQuery has to supply it.
void cpSetAuthMarkSettings(int ime, int len, bool voiced) {
    cfWorkQuery(QStringLiteral(
                    "update m_library set auth_ime = case when :ime = 0 then auth_ime else :ime end, auth_len = :len,"
                    " auth_d = :d, auth_roma = 2 where id = :lib"),
                {{QStringLiteral("ime"), ime}, {QStringLiteral("len"), len}, {QStringLiteral("d"), voiced ? 1 : 0}})
        ->exec();
    // Reads the row into the cache again, so later users of the cached settings see the new
    // values.
    cfGetM_Library(true);
}

TfAuthMark::TfAuthMark(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fAuthMark"));
    setWindowTitle(QStringLiteral("著者記号作成"));
    setProperty("dialogStyle", true);
    resize(360, 180);
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cboAuth_len = new QComboBox(this);
    cboAuth_len->setObjectName(QStringLiteral("cboAuth_len"));
    cboAuth_len->addItems({QStringLiteral("１桁"), QStringLiteral("２桁"), QStringLiteral("３桁")});
    cboAuth_ime = new QComboBox(this);
    cboAuth_ime->setObjectName(QStringLiteral("cboAuth_ime"));
    // The positions are 0 hiragana, 1 katakana and 2 romaji. FormShow and btUpdClick both count on
    // this order.
    cboAuth_ime->addItems({QStringLiteral("ひらがな"), QStringLiteral("カタカナ"), QStringLiteral("ローマ字  ")});
    cbAuth_d = new QCheckBox(QStringLiteral("著者記号に濁音を利用する"), this);
    cbAuth_d->setObjectName(QStringLiteral("cbAuth_d"));
    form->addRow(QStringLiteral("文字数"), cboAuth_len);
    form->addRow(QStringLiteral("文字種"), cboAuth_ime);
    form->addRow(QString(), cbAuth_d);
    lay->addLayout(form);
    auto* buttons = new QHBoxLayout;
    btUpd = new QPushButton(QStringLiteral("設定"), this);
    btUpd->setObjectName(QStringLiteral("btUpd"));
    auto* close = new QPushButton(QStringLiteral("中止"), this);
    close->setObjectName(QStringLiteral("btClose"));
    buttons->addStretch();
    for (QPushButton* b : {btUpd, close}) {
        // Keeps Enter in one of the boxes from pressing a button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    auto changed = [this] {
        if (!mLoading) btUpd->setVisible(true);
    };
    connect(cboAuth_len, &QComboBox::currentIndexChanged, this, changed);
    connect(cboAuth_ime, &QComboBox::currentIndexChanged, this, changed);
    connect(cbAuth_d, &QCheckBox::toggled, this, changed);
    connect(btUpd, &QPushButton::clicked, this, [this] { btUpdClick(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
}

void TfAuthMark::FormShow() {
    if (!pblnInitialize) return;
    pblnInitialize = false;
    mLoading = true;
    db::Table& lib = cfGetM_Library(true);
    int ime = lib.i32(QStringLiteral("auth_ime"));
    int len = lib.i32(QStringLiteral("auth_len"));
    // Zero stands for a setting not made yet: the dialog then offers katakana and one character.
    if (ime == 0) ime = 3;
    if (len == 0) len = 1;
    // Code 3 selects position 1, 4 position 2 and 5 position 0. An unknown code selects nothing,
    // and saving then passes 0, which leaves the stored code as it was.
    cboAuth_ime->setCurrentIndex(ime == 3 ? 1 : ime == 4 ? 2 : ime == 5 ? 0 : -1);
    // A length of 2 gives position 1; a stored 7 is held to position 2, the longest on offer.
    cboAuth_len->setCurrentIndex(qBound(0, len - 1, 2));
    cbAuth_d->setChecked(lib.i32(QStringLiteral("auth_d")) == 1);
    // Filling the boxes is not a change, so the button is hidden until the user makes one.
    btUpd->setVisible(false);
    mLoading = false;
}

void TfAuthMark::btUpdClick() {
    // The reverse of the mapping in FormShow: position 0 is code 5, 1 is code 3 and 2 is code 4.
    static const int imes[] = {5, 3, 4};
    const int i = cboAuth_ime->currentIndex();
    cpSetAuthMarkSettings(i >= 0 && i < 3 ? imes[i] : 0, cboAuth_len->currentIndex() + 1, cbAuth_d->isChecked());
    accept();
}

}  // namespace bokla
