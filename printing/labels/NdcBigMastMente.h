#pragma once
// The NDC top-class master: the names of the classes of the edition in force and the colour
// their spine labels are framed and marked in, with the number of copies in each class.
#include <QColor>
#include <QList>
#include <QString>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

struct TNdcColorRec {
    int intId = 0;
    QString strKindName;
    int intRvalue = 0, intGvalue = 0, intBvalue = 0;
    QColor clrColor, clrFontColor;
};
struct TNdcBigRec {
    QString strId, strId2, strKindName;
    int intAccnCnt = 0;
    int intColorId = -1;
    int intColorIndex = 0;  // position + 1 among the offered colours, 0 none
    QColor clrColor, clrFontColor;
};

// The colours offered for spine labels (colorflg1 = 1), by id.
QList<TNdcColorRec> cfGetNdcColors();
// The classes "0" to "Z" of the library and edition in force, then "不明" ({) and
// "書誌なし" (}); copies counted in the current library.
QList<TNdcBigRec> cfGetNdcBig(const QList<TNdcColorRec>& colors);
// Writes the class's name and colour (colorId < 0: none), inserting the row when missing.
void cfSaveNdcBig(const QString& id, const QString& name, int colorId);

class TfNdcBigMastMente : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfNdcBigMastMente(QWidget* owner = nullptr);
    bool pblnModFlg = false;
    QList<TNdcColorRec> maryColor;
    QList<TNdcBigRec> maryNdcBig;
    void pSetNdcBig(const QString& id);
    void btnUpdateClick();

protected:
    void FormCreate() override;
    void FormShow() override;

private:
    void pStringGridDataDisplay(const QString& select);
    QTableWidget* sgData = nullptr;
    QLineEdit *edtId = nullptr, *edtKindName = nullptr;
    QComboBox* cmbColorId = nullptr;
    QPushButton* btnUpdate = nullptr;
    bool mLoading = false;
};

}  // namespace bokla
