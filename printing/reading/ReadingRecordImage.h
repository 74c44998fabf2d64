#pragma once
// The picture chooser ("画像選択"): the pictures of a folder as thumbnails with their names;
// a double click chooses one.
#include <QString>

#include "foundation/BaseForm.h"

class QListWidget;

namespace bokla {

class TfSelectImage : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSelectImage(QWidget* owner);

    QString pstrSetTitleName;
    QString pstrSetPath;                        // ends in "/"
    QString pstrSetFilter = QStringLiteral("*.*");
    QString pstrSetFilterExt;                   // required ending of the name; empty: none
    int pintSetThumW = 189, pintSetThumH = 114, pintSetImgYokoN = 4;
    QString pstrGetFileName;                    // the chosen name, empty when none

    // The names the chooser offers, in name order: matching the filter and the ending, and
    // ending in "gif", "bmp" or "jpg"; at most 4096.
    static QStringList cfImageNames(const QString& path, const QString& filter, const QString& ending);
    void pChoose(const QString& name);

protected:
    void FormCreate() override;

private:
    QListWidget* lstImage = nullptr;
};

}  // namespace bokla
