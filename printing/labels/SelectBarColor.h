#pragma once
// The band colour dialog of the book labels: the colours of m_color as swatches in a
// background group and a text group, a sample band with the library name; it hands the
// two chosen colour ids back and stores nothing.
#include <QColor>
#include <QList>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

class TfSelectBarColor : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSelectBarColor(QWidget* owner = nullptr);

    // A colour of the dialog's lists: the swatch colour and the colour its name is written in.
    struct TColorRec {
        int intColorCode = -1;
        QString strColorName;
        QColor clrColorRGBv;
        QColor clrColorRGBm;
    };
    QList<TColorRec> maryBackColor, maryForeColor;
    int pintBackColorCode = -1;
    int pintForeColorCode = -1;
    QString pstrLibName;
    QColor pclrBackRGB;
    bool pblnModFlg = false;

    void pSelectBackColor(int intBackColorCode);
    void pSelectForeColor(int intForeColorCode);

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;

private:
    void pGetColor();
    void pSetSwatches(QGroupBox* box, const QList<TColorRec>& list, const QString& prefix, bool back);
    void pMark(QGroupBox* box, const QString& prefix, const QList<TColorRec>& list, int code);
    QGroupBox* grpBack = nullptr;
    QGroupBox* grpFore = nullptr;
    QLabel* pnlSample = nullptr;
};

}  // namespace bokla
