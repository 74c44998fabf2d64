/*
 * Shows the pictures of a folder as thumbnails and hands back the file name of the chosen one. The
 * pstrSet and pintSet fields must be set before FormCreate, which sizes the window from them and
 * loads the list through cfImageNames. A double click stores the name in pstrGetFileName and
 * accepts; the back button empties it and rejects.
 */
#include "printing/reading/ReadingRecordImage.h"

#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

#include "foundation/Logs.h"
#include "foundation/MsgBox.h"

namespace bokla {

TfSelectImage::TfSelectImage(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSelectImage"));
    setWindowTitle(QStringLiteral("画像選択"));
    lstImage = new QListWidget(this);
    lstImage->setObjectName(QStringLiteral("lstImage"));
    lstImage->setViewMode(QListView::IconMode);
    lstImage->setResizeMode(QListView::Adjust);
    lstImage->setMovement(QListView::Static);
    lstImage->setWordWrap(true);
    connect(lstImage, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) { pChoose(it->text()); });
    auto* back = new QPushButton(QStringLiteral("戻る"), this);
    back->setObjectName(QStringLiteral("btnBack"));
    // Keeps the Enter key from pressing this button as the dialog's default.
    back->setAutoDefault(false);
    connect(back, &QPushButton::clicked, this, [this] {
        pstrGetFileName.clear();
        reject();
    });
}

QStringList TfSelectImage::cfImageNames(const QString& path, const QString& filter, const QString& ending) {
    QStringList names;
    const QStringList all = QDir(path).entryList({filter.isEmpty() ? QStringLiteral("*.*") : filter}, QDir::Files, QDir::Name);
    for (const QString& f : all) {
        if (!ending.isEmpty() && !f.endsWith(ending, Qt::CaseInsensitive)) continue;
        // The type is judged by the last three letters in any case: "a.JPG" passes, while "a.jpeg"
        // ends in "peg" and is left out.
        const QString ext = f.right(3).toLower();
        if (ext != QLatin1String("gif") && ext != QLatin1String("bmp") && ext != QLatin1String("jpg")) continue;
        names << f;
        if (names.size() == 4096) break;
    }
    return names;
}

void TfSelectImage::FormCreate() {
    TfBaseForm::FormCreate();
    setWindowTitle(pstrSetTitleName.isEmpty() ? QStringLiteral("画像選択") : pstrSetTitleName);
    // Thumbnails of 100 by 80 give cells of 116 by 112; with four columns the list is 494 wide and
    // 346 high.
    const int cellW = pintSetThumW + 16, cellH = pintSetThumH + 24 + 8;
    const int cols = qMax(1, pintSetImgYokoN);
    lstImage->setIconSize(QSize(pintSetThumW, pintSetThumH));
    lstImage->setGridSize(QSize(cellW, cellH));
    const int w = qMin(cols * cellW + 30, 1000);
    lstImage->setGeometry(8, 8, w, qMin(3 * cellH + 10, 600));
    findChild<QPushButton*>(QStringLiteral("btnBack"))->setGeometry(w - 92, lstImage->height() + 16, 100, 30);
    setFixedSize(w + 16, lstImage->height() + 56);
    if (!QDir(pstrSetPath).exists()) {
        cpSetSysErrLog2(this, QStringLiteral("picture folder missing: ") + pstrSetPath);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), QString());
        return;
    }
    for (const QString& f : cfImageNames(pstrSetPath, pstrSetFilter, pstrSetFilterExt)) {
        // Folder and name are joined directly, so pstrSetPath must end with a separator. A file
        // that cannot be read still gets an item, without a picture.
        const QImage img(pstrSetPath + f);
        auto* it = new QListWidgetItem(QIcon(QPixmap::fromImage(
                                           img.scaled(pintSetThumW, pintSetThumH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))),
                                       f, lstImage);
        it->setSizeHint(QSize(cellW, cellH));
    }
}

void TfSelectImage::pChoose(const QString& name) {
    pstrGetFileName = name;
    accept();
}

}  // namespace bokla
