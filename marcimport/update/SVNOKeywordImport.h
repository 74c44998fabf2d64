#pragma once
// Keywords of the library's records completed from the MARC service by their SV number,
// one record per tick while the screen is open.
#include <QSet>

#include "marcimport/update/QueueForm.h"

class QCheckBox;
class QPushButton;

namespace bokla {

class TfSVNOKeywordImport : public TfMarcQueueForm {
    Q_OBJECT
public:
    explicit TfSVNOKeywordImport(QWidget* owner = nullptr);

    void btnDownloadClick();
    int fShowKeywordCount();
    void pImportNextKeyword();

    QPushButton* btnDownload = nullptr;
    QCheckBox* chk_All = nullptr;
    QLabel* lblSVNO1 = nullptr;
    QLabel* lblSVNO3 = nullptr;
    QLabel* lbl_NotApply = nullptr;
    QLabel* lbl_WaitApply = nullptr;
    QLabel* lbl_FinApply = nullptr;
    QLabel* lbl_NewApply = nullptr;
    QLabel* lbl_allNN = nullptr;
    // Records that failed during this opening, tried again at the next one.
    QSet<int> mSkipped;

protected:
    void FormCreate() override;
    bool tick() override;

private:
    bool mServiceFault = false;
};

}  // namespace bokla
