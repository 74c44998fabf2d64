#pragma once
// The bulk bibliographic update: titles taken from TRC MARC get the SV number of the MARC
// service by their ISBN, one title per tick while the screen is open.
#include "marcimport/update/QueueForm.h"

class QPushButton;

namespace bokla {

class TfBookUpdateAll : public TfMarcQueueForm {
    Q_OBJECT
public:
    explicit TfBookUpdateAll(QWidget* owner = nullptr);

    void btnDownloadClick();
    int fShowCount();
    int fReallocOne();

    QString mstrGetSvnoUrl;
    QPushButton* btnDownload = nullptr;
    QWidget* pnl_execISBN = nullptr;
    QLabel* lblSVNO3 = nullptr;
    QLabel* lblSVNO4 = nullptr;
    QLabel* lbl_NotApply = nullptr;
    QLabel* lbl_WaitApply = nullptr;
    QLabel* lbl_FinApply = nullptr;
    QLabel* lbl_NoIsbn = nullptr;

protected:
    void FormCreate() override;
    bool tick() override;
};

}  // namespace bokla
