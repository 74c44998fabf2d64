#pragma once
// The spine-label style editor: the library's label pattern as choices, the saved and the
// changed sample side by side; saving rewrites the label text of every copy.
#include <QImage>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "printing/labels/BkLabelCommon.h"

namespace bokla {

// Saves the pattern as the library's one in force (other flags cleared) and rewrites
// label_str of every copy of the library from it, all in one transaction; returns the
// number of copies read.
qint64 cfSaveBkLabel(const TBkLabelRec& pattern);

// The "段数" item of a pattern, and its step, frame and picture style back.
int cfBkLabelStepItem(int step, int frameOut, int oldType);
void cfBkLabelStepOf(int item, int& step, int& frameOut, int& oldType);

class TfSelectBkLabel : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSelectBkLabel(QWidget* owner = nullptr);
    int pintSelectMode = 0;
    TBkLabelRec pGet;  // the pattern as last loaded
    int mintDefBkLabelIdx = -1;
    QImage mImgNow, mImgNew;

    void btnBkLabelSaveClick();
    void btnNdcBigMastMenteClick();
    TBkLabelRec fChosen() const;

protected:
    void FormCreate() override;

private:
    void pGetBkLabel();
    void pSetBkLabel();
    void cmbBkLabelChange();
    QImage pSetSampleImage() const;
    QLineEdit* edtId = nullptr;
    QComboBox *cmbStep = nullptr, *cmbNdcMarc = nullptr, *cmbPrintNdc = nullptr, *cmbNdc = nullptr;
    QComboBox *cmbFactorLeft[3] = {}, *cmbStop[3] = {}, *cmbFactorRight[3] = {};
    QLabel *imgNow = nullptr, *imgNew = nullptr;
    QPushButton* btnBkLabelSave = nullptr;
    TNdcColors mColors;
    bool pblnInitialize = true;
};

}  // namespace bokla
