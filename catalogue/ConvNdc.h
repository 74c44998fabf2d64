#pragma once
// Class-number conversion: the library's three rules turn a MARC class number into the
// library's own, and the dialog that edits them.
#include <QString>

#include "foundation/BaseForm.h"

class QComboBox;
class QPushButton;

namespace bokla {

struct TNdcRule {
    int len = 0;     // digits kept: 1, 2, 3, 0 = all
    int ehon = 0;    // 1: "E" becomes "913"
    int kClass = 0;  // 1: a leading "K" is dropped
};

// Read afresh on every call (m_library requeried); no m_lib_class row means all digits.
void cpGetNdcRule(int& len, int& ehon, int& kClass);
TNdcRule cfGetNdcRule();

// The rule itself; tc: a TOOLi-S record, where "C" is a picture book too.
QString cfConvNdcWith(const QString& text, const TNdcRule& rule, bool tc);
QString cfConvNdc(const QString& text);
QString cfConvNdcEC(const QString& text);

// Saves the rules: the digits only into an existing m_lib_class row (never added).
void cpSaveNdcRule(const TNdcRule& rule);

class TfConvNdc : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfConvNdc(QWidget* owner = nullptr);

protected:
    void FormShow() override;

private:
    void buildLists();
    void buildButtons();
    void btUpdClick();
    void changed();

    QComboBox* cboNdcLen = nullptr;
    QComboBox* cboEhon_class = nullptr;
    QComboBox* cboK_Class = nullptr;
    QPushButton* btUpd = nullptr;
    QPushButton* btClose = nullptr;
    bool mLoading = false;
};

}  // namespace bokla
