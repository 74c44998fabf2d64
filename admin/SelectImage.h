#pragma once
// The picture picker: the pictures of one folder as thumbnails with their names; a double
// click returns the file's name.
#include <QDialog>
#include <QString>
#include <QVector>

#include "foundation/WidgetFwd.h"

class QScrollArea;

namespace bokla {

// The pictures of a folder: files that match the mask (letter case kept; "*.*" every name),
// end exactly with the ending when they are at least as long, and end in "gif", "bmp" or
// "jpg" written small; in name order, the first 4096.
QStringList cfSelectImageFiles(const QString& folder, const QString& mask, const QString& ending);

class TfSelectImage : public QDialog {
    Q_OBJECT
public:
    explicit TfSelectImage(QWidget* owner = nullptr);

    QString pstrSetPath, pstrSetTitleName, pstrSetFilter, pstrSetFilterExt;
    int pintSetThumW = 0, pintSetThumH = 0, pintSetImgYokoN = 0;
    QString pstrGetFileName;

    int intThumW = 0, intThumH = 0, intImgYokoN = 0;
    int pintImageCount = 0;
    QVector<QWidget*> paryPnlWk;
    QVector<QLabel*> paryImgDt, parylblNm;

    QScrollArea* scb_All = nullptr;
    QPushButton* btn_Close = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pListFolder();
    bool mActivated = false;
    QWidget* mGrid = nullptr;
};

// The picker opened over a screen for one image set's folder (its pictures matching the mask,
// every one when empty); the chosen name, empty when the user went back.
QString cfSelectImage(QWidget* screen, const QString& title, int imageSet, const QString& mask = QString());

}  // namespace bokla
