#pragma once
// The call-number pattern master (m_askmarc): the library's patterns, one in force, added,
// changed, renamed and deleted; and its dialog.
#include <QList>
#include <QString>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

struct TAskMarcPatternRec {
    int intId = 0, intDefautFlag = 0;
    int intFactor[5] = {0, 0, 0, 0, 0};
    int intStop[4] = {0, 0, 0, 0};
};

// The patterns of the current library by id; inForce is the position of the first flagged
// one (later flags read as 0), the first when none is flagged, -1 when there are none.
QList<TAskMarcPatternRec> cfGetAskMarc(int& inForce);
// The list text of a pattern: names of the factors joined by the signs of the separators.
QString cfAskMarcContent(const TAskMarcPatternRec& r);
// The sample: sample values joined by the signs ("451/サイ/1").
QString cfAskMarcSampleText(const TAskMarcPatternRec& r);

// What a change of the master answered: done, or the message refused with.
struct TAskMarcResult {
    bool done = false;
    int id = 0;
    QString msgKind, msgCode;
};
// A new pattern, every factor none: the highest code plus one (taken under the library's
// lock, so two workstations never get the same); refused with E/00016 beyond 100.
TAskMarcResult cfAskMarcAdd();
// Saves the factors of the pattern loaded as oldId under the code newId; I/00179 when
// newId is another pattern's.
TAskMarcResult cfAskMarcSave(int oldId, int newId, const TAskMarcPatternRec& r);
// Deletes a pattern not in force (I/00140 for the one in force, read again here).
TAskMarcResult cfAskMarcDelete(int id);
// Puts the pattern in force: every other flag of the library cleared, in one transaction.
TAskMarcResult cfAskMarcSetDefault(int id);

class TfAskMarcMastMente : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfAskMarcMastMente(QWidget* owner = nullptr);
    bool pblnModFlg = false;
    QList<TAskMarcPatternRec> maryAskMarc;
    int mintDefAskMarcIdx = -1;

    void btnAskMarcAddClick();
    void btnAskMarcSaveClick();
    void btnAskMarcDelClick();
    void btnAskMarcDefSetClick();
    void pSetAskMarc(int id);

protected:
    void FormCreate() override;

private:
    void pGetAskMarc();
    bool pShowInForce();
    void pShowPattern(int id);
    void pStringGridDataDisplay(int selectId);
    void pSetSampleImage();
    void changed();
    TAskMarcPatternRec chosen() const;
    bool report(const TAskMarcResult& r);
    QTableWidget* sgData = nullptr;
    QLineEdit* edtId = nullptr;
    QLabel* lblOldId = nullptr;
    QLabel* lblSample = nullptr;
    QComboBox* cmbFactor[5] = {};
    QComboBox* cmbStop[4] = {};
    QPushButton *btnAskMarcAdd = nullptr, *btnAskMarcSave = nullptr, *btnAskMarcDel = nullptr,
                *btnAskMarcDefSet = nullptr;
    bool mLoading = false;
};

}  // namespace bokla
