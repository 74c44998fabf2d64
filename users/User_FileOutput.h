#pragma once
// Writes the library's users, or a chosen part, as a CSV or tab-separated roster.

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

class TfUser_FileOutput : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfUser_FileOutput(QWidget* owner = nullptr);
    QString pstr_CsvPath;
    bool pblnSpClass = false;
    // The file the next output writes.
    QString outputFileName() const { return mFileName; }

protected:
    void FormCreate() override;

private:
    void makeFileName();
    void btn_OutputFileClick();
    QComboBox* cmb_kind_user1_id = nullptr;
    QComboBox* cmb_grade = nullptr;
    QComboBox* cmb_class = nullptr;
    QCheckBox* chk_OutputValid = nullptr;
    QCheckBox* chk_OutputGraduation = nullptr;
    QRadioButton* rdo_kugiri_comma = nullptr;
    QRadioButton* rdo_kugiri_tab = nullptr;
    QRadioButton* rbtSjis = nullptr;
    QRadioButton* rbtUtf8 = nullptr;
    QLabel* lbl_OutputFileName = nullptr;
    QString mFileName;
};

}  // namespace bokla
