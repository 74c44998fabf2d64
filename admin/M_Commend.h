#pragma once
// The loan commendations of the library: a frame picture and three short lines that the loan
// screen shows to a reader whose loans of a period reach a set number.
#include <QDate>
#include <QString>
#include <QVariant>
#include <QVector>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

namespace db {
class Connection;
}

constexpr int kCommendMaxId = 100;

struct TCommendListRec {
    int intId = 0;
    QString strMes;
    QString strCondition;
};

// One row of m_commend as the screen edits it.
struct TCommendRow {
    int id = 0;
    int rentalCnt = 0;
    QString msg1, msg2, msg3, image;
    QVariant commendFlg;  // null: not yet set
    int startMonth = 0;
    QDate startDate, endDate;
};

// The condition column: count and period ("月間", "年間", "期間指定"; nothing when not set).
QString cfCommendCondition(int rentalCnt, const QVariant& commendFlg);
// Adds the library's next commendation (highest code + 1); 0 when that would be above 100.
// Two workstations adding at once get two codes.
int cfAddCommend(db::Connection& con, const QString& lib);
// Stores the row under oldId, renumbered to row.id; false when another row has that code.
bool cfSaveCommend(db::Connection& con, const QString& lib, int oldId, const TCommendRow& row);
bool cfReadCommend(db::Connection& con, const QString& lib, int id, TCommendRow& row);
// The frame picture's full path when the stored name is a plain file name of image set 5.
QString cfCommendImagePath(const QString& name);

class TfCommendSampleView : public QDialog {
    Q_OBJECT
public:
    explicit TfCommendSampleView(QWidget* owner = nullptr);
    QString pstrFileName, pstrMsg1, pstrMsg2, pstrMsg3;
    QLabel *imgSample = nullptr, *lblMsg[3] = {};

protected:
    void showEvent(QShowEvent* e) override;
};

class TfM_Commend : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfM_Commend(QWidget* owner = nullptr);

    void pGetCommend();
    void pSetSelectedData(int intId);
    void btnCommendAddClick();
    void btnCommendUpdClick();
    void btnCommendDelClick();
    bool fCheckNewIdExist(const QString& strNewId);
    bool fInputCheckDate(QLineEdit* edit);
    bool fInputCheck();
    void btnSelectImageClick();
    void btnSampleImageShowClick();
    void rdbCommendFlgClick();
    void sgDataMouseUp(int row);
    void EditFromChange();

    QVector<TCommendListRec> maryCommendList;
    bool mblnSelectedImage = false;
    QString lblOldId = QStringLiteral("0");  // the code of the loaded row (a hidden label once)

    QTableWidget* sgData = nullptr;
    QLineEdit *edtId = nullptr, *edtRentalCnt = nullptr, *edtMsg[3] = {}, *edtStartDate = nullptr,
              *edtEndDate = nullptr, *edtImage = nullptr;
    QRadioButton* rdbCommendFlg[3] = {};
    QComboBox* cmbStartMonth = nullptr;
    QWidget *pnlKikan = nullptr, *pnlSample = nullptr;
    QLabel *lblStart = nullptr, *lblImage = nullptr, *imgSample = nullptr, *lblMsg[3] = {};
    QPushButton *btnSelectImage = nullptr, *btnSampleImageShow = nullptr, *btnCommendAdd = nullptr,
                *btnCommendUpd = nullptr, *btnCommendDel = nullptr, *btnCalendar1 = nullptr, *btnCalendar2 = nullptr;

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;

private:
    void buildControls();
    void pShowPreview(const QString& path);
    void pMarkChanged();
    void pSelectRowOf(int id);
    // The list read again with the row of that code loaded and current.
    void pShowStored(int id);
    int currentRow() const;
    bool mLoading = false;
    bool mFirstActivation = true;
};

}  // namespace bokla
