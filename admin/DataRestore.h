#pragma once
// The restore screen: a backup archive chosen by the operator replaces the live data, after
// a retyped confirmation number (TfDataRestore_Check). The run itself is TRestoreRun.
#include <QString>

#include "admin/DataFileForm.h"
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

class TfDataRestore_Check : public TfBaseDialog {
    Q_OBJECT
public:
    explicit TfDataRestore_Check(QWidget* owner = nullptr);
    bool pfGetJikkouFlg() const { return mJikkouFlg; }
    void btJikkouClick();
    void btCancelClick();

    QLabel* lblRandomNo = nullptr;
    QString lblNo;  // the number as text (a hidden label of the form)
    QLineEdit* edtNo = nullptr;
    QPushButton* btJikkou = nullptr;
    QPushButton* btCancel = nullptr;

protected:
    void FormShow() override;

private:
    bool mJikkouFlg = false;
    bool mDrawn = false;
};

class TfDataRestore : public TfDataFileForm {
    Q_OBJECT
public:
    explicit TfDataRestore(QWidget* owner = nullptr);

    void btFilePathClick();
    void imgRestoreClick();

    QPushButton* imgRestore = nullptr;

protected:
    void FormShow() override;
    void btFilePathPressed() override { btFilePathClick(); }
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool mShown = false;
    QString mPathHint;  // how the read-only path gets its file
};

}  // namespace bokla
