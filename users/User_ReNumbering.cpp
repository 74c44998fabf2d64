/*
 * Asks how attendance numbers are to be pushed along and returns the answer in two public fields;
 * it changes no numbers itself. OK sets pblnModFlg and the mode, then accepts, while the cancel
 * button clears the flag and rejects.
 */
#include "users/User_ReNumbering.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace bokla {

TfUser_ReNumbering::TfUser_ReNumbering(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fUser_ReNumbering"));
    setWindowTitle(QStringLiteral("出席番号の押し出し"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("出席番号の押し出しを実行します。"), this));
    lay->addWidget(new QLabel(QStringLiteral("出席番号の付け方を選択して下さい。"), this));
    const char16_t* texts[3] = {u"男女混合での連番", u"男女別々での連番（例：男が1番から、女がn番から）",
                                u"押し出しをしない"};
    // The index of a button is its mode number, which btnOKClick relies on. The three share one
    // parent, so Qt keeps them exclusive without a button group.
    for (int i = 0; i < 3; ++i) {
        rbt[i] = new QRadioButton(QString::fromUtf16(texts[i]), this);
        rbt[i]->setObjectName(QStringLiteral("rbtMode%1").arg(i));
        lay->addWidget(rbt[i]);
    }
    rbt[0]->setChecked(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    lay->addWidget(ok);
    lay->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        pblnModFlg = false;
        reject();
    });
}

void TfUser_ReNumbering::btnOKClick() {
    pblnModFlg = true;
    // The last choice, no pushing, gives 2 and still counts as an OK.
    pintGetPushMode = rbt[0]->isChecked() ? 0 : rbt[1]->isChecked() ? 1 : 2;
    accept();
}

}  // namespace bokla
