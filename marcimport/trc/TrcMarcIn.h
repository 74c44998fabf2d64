#pragma once
// "TRC MARC取込": reads a TRC MARC file, package or TOOLi-S delivery into this
// workstation's work tables, lists it for review and imports it into the catalogue. The
// same screen is the one window of the TrcLoader program.
#include <QString>
#include <functional>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "marcimport/trc/TrcImport.h"
#include "marcimport/trc/TrcRead.h"

namespace bokla {

// The running program is TrcLoader (its file name, without regard to case or ".exe").
bool cfTrcToolMode();

// Registers the TRC MARC import screen under its navigation code.
void registerTrcScreens();

class TfTrcMarcIn : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfTrcMarcIn(QWidget* owner = nullptr);

    void rgpMarcformatClick();
    // Reads a file: fromButton asks for it first; otherwise the path in edtFilePath.
    void btFilePathClick(bool fromButton);
    void btDelivSearchClick();
    void btnClearClick();
    void btnTorikomiAllClick();
    void btAccnReNumClick();
    void pRefreshList(int keepNum);
    void pSetEnabled();

    trc::TTrcFormat format() const;
    trc::TTrcPolicy policy() const;

    bool mToolMode = false;
    QString pstrTRC_Kind_Book, pstrTRC_Kind_Book_Foreign, pstrTRC_Kind_Local;

    QGroupBox* rgpMarcformat = nullptr;
    QButtonGroup* formatChoice = nullptr;
    QGroupBox* rgpChkDgt = nullptr;
    QButtonGroup* checkDigitChoice = nullptr;
    QLineEdit* edtFilePath = nullptr;
    QPushButton* btFilePath = nullptr;
    QPushButton* btDelivSearch = nullptr;
    QPushButton* btnClear = nullptr;
    QComboBox* cboSort = nullptr;
    QTableWidget* grdList = nullptr;
    QLabel* lblCnt = nullptr;
    QLineEdit* edtLAccn = nullptr;
    QPushButton* btAccnReNum = nullptr;
    QGroupBox* grpAccnUpdate = nullptr;
    QRadioButton* rbtAccnUpdate0 = nullptr;
    QRadioButton* rbtAccnUpdate1 = nullptr;
    QRadioButton* rbtAccnUpdate2 = nullptr;
    QWidget* pnlLocalAll = nullptr;
    QComboBox* cboAllEstimateId = nullptr;
    QComboBox* cboAllReceptId = nullptr;
    QComboBox* cboAllHonPossessId = nullptr;
    QComboBox* cboAllHonPutplaceId = nullptr;
    QLineEdit* edtRecedate = nullptr;
    QPushButton* btnTorikomiAll = nullptr;
    QPushButton* imgEnd = nullptr;

    // Test seam for the open dialog: empty means cancelled.
    std::function<QString()> chooseOpenFile;

protected:
    void FormCreate() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    void buildChoices();
    void buildFileRow();
    void buildList();
    void buildLocal();
    void fillList(int keepNum);
    void gridClicked(int row, int column);
    void saveAccn();
    void moveRow(int step);
    bool fLocalInfo(trc::TTrcLocalInfo& info);
    void resetLocal();
    void pFillPutplace();
    bool readPackage(const QString& path, QString& marcPath, QString& sideFolder);
    bool readChosen(const QString& path);
    int rowBookId(int row) const;
    int mSort = 0;
};

}  // namespace bokla
