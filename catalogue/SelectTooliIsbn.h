/*
 * Declares a result list dialog whose only search key is an ISBN, to be set before the form is
 * shown.
 */
#pragma once
// The TOOLi-S records that share one ISBN, 50 at a time.
#include "catalogue/FuncTOOLi.h"
#include "catalogue/SelectTooli.h"

namespace bokla {

class TfSelectTooliIsbn : public TTooliListForm {
    Q_OBJECT
public:
    explicit TfSelectTooliIsbn(QWidget* owner = nullptr);
    void SetIsbn(const QString& v) { pstrIsbn = v; }

    // Derived from pstrIsbn in FormShow; fetchPage reads it for later pages too.
    QString pstrIsbn13;

protected:
    void FormCreate() override;
    void FormShow() override;
    TTOOLiRetIchiran2 fetchPage(int start) override;
    bool detailWithSubject() const override { return false; }

private:
    QString pstrIsbn;
    QLabel* lblMsg = nullptr;
    QLineEdit* edtIsbn10 = nullptr;
    QLineEdit* edtIsbn13 = nullptr;
};

}  // namespace bokla
