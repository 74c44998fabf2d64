/*
 * Runs a dialog of clickable tiles that turns a design letter into a tile and back. The subclass
 * supplies letter, tileOf and setLetter; the first showEvent reads the passed letter and marks its
 * tile, clicks move the mark, and btSaveClick hands the new letter back before accepting. Going
 * back rejects the dialog and leaves the letter untouched.
 */
#include "admin/SelectLogin.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace bokla {

TfDesignTiles::TfDesignTiles(QWidget* owner, const QString& caption, const QStringList& tileCaptions) : QDialog(owner) {
    setWindowTitle(caption);
    setModal(true);
    resize(180 * int(tileCaptions.size()) + 40, 300);
    for (int n = 0; n < tileCaptions.size(); ++n) {
        auto* t = new QFrame(this);
        t->setObjectName(QStringLiteral("pnlTile%1").arg(n + 1));
        t->setProperty("tag", n);
        t->setFrameShape(QFrame::Box);
        t->setGeometry(20 + n * 180, 20, 170, 200);
        auto* l = new QLabel(tileCaptions.at(n), t);
        l->setGeometry(8, 170, 154, 24);
        // Clicks on the caption fall through to the tile, which is the widget being watched.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        t->installEventFilter(this);
        tiles << t;
    }
    btSave = new QPushButton(QStringLiteral("変更を保存する"), this);
    btSave->setObjectName(QStringLiteral("btSave"));
    btSave->setGeometry(width() - 300, 240, 150, 40);
    btSave->hide();
    btReturn = new QPushButton(QStringLiteral("戻る"), this);
    btReturn->setObjectName(QStringLiteral("btReturn"));
    btReturn->setGeometry(width() - 140, 240, 120, 40);
    for (QPushButton* b : {btSave, btReturn}) b->setAutoDefault(false);
    connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(); });
    connect(btReturn, &QPushButton::clicked, this, &QDialog::reject);
    // No tile yet: letter and tileOf belong to the subclass, which is not constructed at this
    // point, so showEvent makes the real selection.
    pSelectTile(-1);
}

void TfDesignTiles::pSelectTile(int n) {
    mSelected = n;
    for (int i = 0; i < tiles.size(); ++i)
        tiles[i]->setStyleSheet(
            QStringLiteral("QFrame#%1 { background: %2; }")
                .arg(tiles[i]->objectName(), i == n ? QStringLiteral("rgb(255,112,112)") : QStringLiteral("white")));
}

void TfDesignTiles::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (mActivated) return;
    mActivated = true;
    mPassedIn = tileOf(letter());
    pSelectTile(mPassedIn);
}

void TfDesignTiles::tileClick(int n) {
    pSelectTile(n);
    // Once shown, the save button stays, even if the user clicks back to the tile passed in.
    if (n != mPassedIn) btSave->show();
}

bool TfDesignTiles::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease) {
        // The cast pointer is only compared with the tiles, so another kind of object simply gives
        // -1.
        const int n = tiles.indexOf(static_cast<QFrame*>(o));
        if (n >= 0) {
            tileClick(n);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfDesignTiles::btSaveClick() {
    // Tile 2 becomes 'A' + 2 = "C"; with no tile selected the letter is "A".
    setLetter(mSelected < 0 ? QStringLiteral("A") : QString(QChar(u'A' + mSelected)));
    accept();
}

TfSelectLogin::TfSelectLogin(QWidget* owner)
    : TfDesignTiles(owner, QStringLiteral("ログインデザイン設定"),
                    {QStringLiteral("ログイン画面A"), QStringLiteral("ログイン画面B")}) {
    setObjectName(QStringLiteral("fSelectLogin"));
}

}  // namespace bokla
