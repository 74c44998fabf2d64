#pragma once
// Input-inheritance settings: which acceptance values of a registered copy the allocation
// keeps for the next one, whether several own-collection candidates wait for later, and
// the library's purchase-price settings.
#include <QVariant>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// The seven flags when the library has none yet: the first six on, the seventh off.
inline const QString kLocalSetteiDefault = QStringLiteral("1111110");

// The library's flag text (m_library_yobi.varchar_1), read into the cache; a missing row or
// text is created with the default first.
QString cfGetLocalSettei();
// The flag at position (1 to 7) of a flag text; a text too short reads as off.
bool cfSetteiFlag(const QString& flags, int position);
// One flag: reread takes the text afresh (cfGetLocalSettei), otherwise the cached text is
// used; an empty cache reads as off.
bool cfGetSetteiPossess(bool reread);   // 1 home place
bool cfGetSetteiReceDate(bool reread);  // 2 acceptance date
bool cfGetSetteiPresent(bool reread);   // 3 donor
bool cfGetSetteiPutplace(bool reread);  // 4 shelving place
bool cfGetSetteiEstimate(bool reread);  // 5 funding source
bool cfGetSetteiRecept(bool reread);    // 6 supplier
bool cfGetSetteiFukusuu(bool reread);   // 7 several own candidates: no choice dialog
// Empties the cache (as at the end of the program).
void cpClearLocalSetteiCache();

// A percentage typed by the operator in hundredths of a percent, truncated ("10.005" is
// 1000); full-width digits count. False when the text is no number.
bool cfPercentHundredths(const QString& text, int& hundredths);
// Hundredths of a percent as the field shows them: 1000 "10", 1050 "10.5".
QString cfHundredthsText(int hundredths);

struct TLocalSettei {
    QString flags;   // seven "1"/"0"
    QVariant rate;   // hundredths of a percent, null for none (100%)
    QVariant tax;    // hundredths of a percent, null for none
    int calFlg = 0;  // 0 truncate, 1 round half up, 2 round up
    int tax2 = 0;    // 1 purchase prices include tax
};
// Writes the flags (into the library's existing spare row) and the price settings, as one
// unit of work.
void cpSaveLocalSettei(const TLocalSettei& s);

class TfLocalSettei : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfLocalSettei(QWidget* owner = nullptr);

protected:
    void FormCreate() override;

private:
    void buildFlags();
    void buildPrice();
    void changed();
    void btUpdClick();

    QCheckBox* cbPossess = nullptr;
    QCheckBox* cbRece_date = nullptr;
    QCheckBox* cbPresent = nullptr;
    QCheckBox* cbPutplace = nullptr;
    QCheckBox* cbEstimate = nullptr;
    QCheckBox* cbRecept = nullptr;
    QCheckBox* cbFukusuu = nullptr;
    QLineEdit* edtTax = nullptr;
    QLineEdit* edtRate = nullptr;
    QCheckBox* cbTax2 = nullptr;
    QComboBox* cboCal_flg = nullptr;
    QPushButton* btUpd = nullptr;
    QPushButton* btClose = nullptr;
    bool mLoading = false;
};

}  // namespace bokla
