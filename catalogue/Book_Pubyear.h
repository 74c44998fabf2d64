#pragma once
// Publication-year entry: a date in the western calendar or in a Japanese era (standard
// form), or any text (free form).
#include <QString>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

inline const QString kPubyearWestern = QStringLiteral("西暦");

// A stored publication year read as the dialog opens it.
struct TPubyearParts {
    bool standard = false;  // a western date or a valid era date
    QString era;            // "西暦" or the era name
    QString year, month, day;
};
TPubyearParts cfSplitPubyear(const QString& text);

// The standard-form value of an entry (parts as typed, trimmed by the caller); false when it
// is no valid date of that calendar. An empty era counts as an era (that never exists).
bool cfPubyearStandard(const QString& era, const QString& year, const QString& month, const QString& day,
                       QString& value);

class TfBook_Pubyear : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBook_Pubyear(QWidget* owner = nullptr);
    QString pinYear;
    QString poutYear;
    bool pblnInitialize = true;

protected:
    // The first showing does the work of the first activation: the dialog is modal, the two
    // come together.
    void FormShow() override;

private:
    void buildStandard();
    void buildButtons();
    void pSetMode(bool standard);
    void cbNormalClick(bool on) { pSetMode(on); }
    void cbFreeClick(bool on) { pSetMode(!on); }
    void btUpdClick();

    QCheckBox* cbNormal = nullptr;
    QCheckBox* cbFree = nullptr;
    QComboBox* cboNengou = nullptr;
    QLineEdit* edtYear = nullptr;
    QLineEdit* edtMonth = nullptr;
    QLineEdit* edtDay = nullptr;
    QLineEdit* edtFree = nullptr;
    QPushButton* btUpd = nullptr;
    QPushButton* btClose = nullptr;
};

}  // namespace bokla
