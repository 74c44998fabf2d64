/*
 * Lets the user pick one picture of a folder by double click. cfSelectImage fills the pstrSet
 * fields and runs the dialog; the first showEvent reads them, so they must be set before the
 * dialog is shown. pListFolder then builds one cell for each file that cfSelectImageFiles returns
 * and tags its widgets with the file name. eventFilter takes the name from the widget that was
 * hit, stores it in pstrGetFileName and accepts.
 */
#include "admin/SelectImage.h"

#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>

#include "foundation/BaseForm.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/SettingsFile.h"

namespace bokla {

namespace {
// The first pictures found, no more: each one is loaded in full when the dialog opens.
constexpr int kMaxPictures = 4096;
}

QStringList cfSelectImageFiles(const QString& folder, const QString& mask, const QString& ending) {
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return {};
    // "*.*" is every name on the system the masks come from, also one without a dot.
    const QString pattern = mask.isEmpty() || mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    QStringList out;
    for (const QString& f : dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::Name)) {
        // With the ending "_s.jpg" a name of six or more characters must carry it, while "a.jpg",
        // with five, passes this test.
        if (!ending.isEmpty() && f.size() >= ending.size() && !f.endsWith(ending, Qt::CaseSensitive)) continue;
        // Only pictures, by their lower-case ending: a Thumbs.db or a readme beside them is no entry.
        const QString last3 = f.right(3);
        if (last3 != QLatin1String("gif") && last3 != QLatin1String("bmp") && last3 != QLatin1String("jpg")) continue;
        out << f;
        if (out.size() == kMaxPictures) break;
    }
    return out;
}

TfSelectImage::TfSelectImage(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fSelectImage"));
    setWindowTitle(QStringLiteral("画像選択"));
    resize(820, 600);
    auto* guide = new QLabel(QStringLiteral("画像をダブルクリックして選んでください。"), this);
    guide->setGeometry(12, 8, 600, 28);
    scb_All = new QScrollArea(this);
    scb_All->setObjectName(QStringLiteral("scb_All"));
    scb_All->setGeometry(12, 40, 796, 500);
    mGrid = new QWidget;
    scb_All->setWidget(mGrid);
    btn_Close = new QPushButton(QStringLiteral("戻る"), this);
    btn_Close->setObjectName(QStringLiteral("btn_Close"));
    btn_Close->setGeometry(678, 552, 130, 36);
    btn_Close->setAutoDefault(false);
    connect(btn_Close, &QPushButton::clicked, this, [this] {
        // An empty name tells the caller that nothing was chosen, also when an earlier run of the
        // same dialog left one.
        pstrGetFileName.clear();
        reject();
    });
}

void TfSelectImage::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A dialog can be shown more than once; without this mark the cells would be added again below
    // the first set.
    if (mActivated) return;
    mActivated = true;
    if (!pstrSetTitleName.isEmpty()) setWindowTitle(pstrSetTitleName);
    // Zero or less means the default. For the pictures per row this also keeps the divisions in
    // pListFolder from dividing by zero.
    intThumW = pintSetThumW > 0 ? pintSetThumW : 189;
    intThumH = pintSetThumH > 0 ? pintSetThumH : 114;
    intImgYokoN = pintSetImgYokoN > 0 ? pintSetImgYokoN : 4;
    pListFolder();
}

void TfSelectImage::pListFolder() {
    const QStringList files = cfSelectImageFiles(pstrSetPath, pstrSetFilter, pstrSetFilterExt);
    const int cellH = intThumH + 24;
    for (const QString& name : files) {
        QPixmap pm;
        // Path and name are joined as they stand, so pstrSetPath must end with a separator.
        if (!pm.load(pstrSetPath + name)) {
            cpSetSysErrLog2(this, QStringLiteral("picture picker: cannot load %1").arg(pstrSetPath + name));
            cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                     QStringLiteral("画像を読み込めません：") + name);
            // The first picture that fails to load ends the list; the cells made before it stay
            // and can be chosen.
            break;
        }
        const int i = pintImageCount;
        auto* cell = new QWidget(mGrid);
        cell->setAutoFillBackground(true);
        QPalette pal = cell->palette();
        pal.setColor(QPalette::Window, Qt::white);
        cell->setPalette(pal);
        // With the defaults a cell is 189 by 138 and four fit in a row: picture 5 falls in column
        // 1, row 1, at x = 1 * 191 + 1 = 192 and y = 1 * 140 + 1 = 141.
        cell->setGeometry((i % intImgYokoN) * (intThumW + 2) + 1, (i / intImgYokoN) * (cellH + 2) + 1, intThumW, cellH);
        cell->setCursor(Qt::PointingHandCursor);
        auto* img = new QLabel(cell);
        img->setGeometry(0, 0, intThumW, intThumH);
        img->setScaledContents(true);
        img->setPixmap(pm);
        auto* lbl = new QLabel(name, cell);
        lbl->setObjectName(QStringLiteral("lblNm%1").arg(i));
        lbl->setGeometry(0, intThumH, intThumW, 24);
        lbl->setAlignment(Qt::AlignCenter);
        // The labels cover the cell, so a double click may land on any of the three; all carry the
        // name and are watched.
        for (QWidget* w : std::initializer_list<QWidget*>{cell, img, lbl}) {
            w->setProperty("pictureName", name);
            w->installEventFilter(this);
        }
        // The grid is already visible here, and a child added to a visible parent stays hidden
        // until it is shown.
        cell->show();
        paryPnlWk << cell;
        paryImgDt << img;
        parylblNm << lbl;
        ++pintImageCount;
    }
    // Rounded up: 5 pictures at 4 per row give (5 + 3) / 4 = 2 rows, none gives 0. The scroll area
    // takes its range from the size set below.
    const int rows = (pintImageCount + intImgYokoN - 1) / intImgYokoN;
    mGrid->resize(intImgYokoN * (intThumW + 2) + 2, rows * (cellH + 2) + 2);
}

bool TfSelectImage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        const QVariant name = watched->property("pictureName");
        if (name.isValid()) {
            pstrGetFileName = name.toString();
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString cfSelectImage(QWidget* screen, const QString& title, int imageSet, const QString& mask) {
    TfSelectImage picker(screen);
    picker.pstrSetTitleName = title;
    picker.pstrSetFilter = mask;
    picker.pstrSetPath = cfGetImagePath(imageSet);
    cpPopupParent(&picker, screen);
    picker.exec();
    return picker.pstrGetFileName;
}

}  // namespace bokla
