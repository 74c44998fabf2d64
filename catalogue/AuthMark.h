#pragma once
// The library's author-mark settings: length, script and voiced kana.
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// Writes the settings to the current library's row: ime 5, 3 or 4 (0 leaves it alone),
// len 1 to 3, voiced 1 or 0; auth_roma always 2.
void cpSetAuthMarkSettings(int ime, int len, bool voiced);

class TfAuthMark : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfAuthMark(QWidget* owner = nullptr);
    void btUpdClick();

protected:
    // The first showing does the work of the first activation: the dialog is modal.
    void FormShow() override;

private:
    bool pblnInitialize = true;
    bool mLoading = false;
    QComboBox* cboAuth_len = nullptr;
    QComboBox* cboAuth_ime = nullptr;
    QCheckBox* cbAuth_d = nullptr;
    QPushButton* btUpd = nullptr;
};

}  // namespace bokla
