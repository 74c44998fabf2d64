#pragma once
// The NDC class-number picker: a main class, then a division, then a section, from the
// library's class-name tables.
#include "foundation/BaseForm.h"

class QTableWidget;

namespace bokla {

class TfLocalNdcSet : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfLocalNdcSet(QWidget* owner = nullptr);
    // In and out: the class number; the caller writes it back when it differs.
    QString pstrNdc;

protected:
    // The first showing does the work of the first activation: the dialog is modal, the two
    // come together.
    void FormShow() override;

private:
    QTableWidget* buildGrid(const char* name, const QString& title);
    void fillBig();
    void fillMid(const QString& big);
    void fillSmall(const QString& big, const QString& mid);
    void cellSelected(QTableWidget* grid, int row);
    void choose(QTableWidget* grid);
    void btSelectClick();
    static QString idOf(QTableWidget* grid, int row);
    static bool inDataRow(QTableWidget* grid);

    QTableWidget* sgBig = nullptr;
    QTableWidget* sgMid = nullptr;
    QTableWidget* sgSmall = nullptr;
    bool mblnAutoSet = false;
    bool pblnInitialize = true;
};

}  // namespace bokla
