#pragma once
// The stock inventory: its scope, counts, file intake, start over and finish, and the screen
// that leads staff through the five steps of an inventory.
#include <QString>

#include "foundation/BaseForm.h"
#include "foundation/FuncTenken.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

class TPictureButton;

// The stock inventory under its navigation code.
void registerInventoryScreens();

// The library's scope rows of tenken_ob, in id order.
TTenkenScope cfReadTenkenScope();
// Copies of the inventory population in scope: intFlg 0 every one, 1 checked, 2 unchecked.
int fTenAllData(int intFlg);
// The population query's run and text are fTenAllData and cfTenkenScopeSql
// (fTenAllDataWithGetQuery2); this is the first under the screen's name.
inline int fTenAllDataWithGetQuery(int intFlg) { return fTenAllData(intFlg); }
// "場所：全て", "場所：<place>", or "場所：<place>／排架場所：<shelf>，<shelf>".
QString fTenPlaceCaption();

struct TTenkenCounts {
    int zousyo = 0;   // 蔵書の冊数
    int taisyo = 0;   // 点検対象の冊数
    int tenChk = 0;   // 点検済みの冊数
    int tenNot = 0;   // 未点検の冊数
    int ren = 0;      // 貸出中の冊数
    int err = 0;      // エラーの件数
    int rece = 0;     // 期間中の受入冊数
    int unknown = 0;  // 不明本の冊数
    int record = 0;   // 読取った総数
};
// periodStart / periodEnd: "yyyy/mm/dd" or empty for no bound.
TTenkenCounts cfTenkenCounts(const QString& periodStart = QString(), const QString& periodEnd = QString());
// Checked copies in scope.
inline int fGetTenkenSumiCount() { return cfTenkenCounts().tenChk; }

// Records every number of the file (normalised, not renumbered). refused gets the numbers
// outside the scope. False when the file is refused (too large, unreadable, empty, not text)
// or the database fails part-way: the numbers recorded before the failure stay recorded. The
// reason goes to the error log, the box says it in Japanese.
bool Exec_Tenken(QWidget* owner, const QString& strArgImportFilePath, int* refused = nullptr);
// Numbers Exec_Tenken records in one transaction.
inline constexpr int kTenkenSlice = 50000;

// The terminal's driver is installed (the environment check; its box shown when not).
bool fCheckHandyKankyo(QWidget* owner);
// Fetches the terminal's file into folder, records it, keeps it in TENKEN_HANDY_BK and
// offers to delete it on the terminal; a file left by a failed run is offered first.
// True when numbers were taken in.
bool fHandyImport(QWidget* owner, const QString& folder);

struct TTenkenAuto {
    bool ret = false, rece = false, renC = false;
    QString start, end;  // "yyyy/mm/dd" or empty
};
// Takes back every automatic mark in scope, then marks by the options (scanned copies untouched):
// the "off" and "on" passes (pAutoCheckPass) run in one unit of work.
void pAutoCheckSet(const TTenkenAuto& options);
// Re-marks scanned copies whose mark was lost, or that were registered after their scan.
void pCheckFlgRepair();

// Start over and finish: marks taken back, scans and scope deleted, one transaction.
void cpTenkenClear();

// The library's copy is out on an open inter-library lending (the scan warns).
bool cfTenkenIllLent(const QString& accn);

// Moves a fetched terminal file into folder as "TENKEN_HANDY_yyyymmdd_nnn.txt", nnn one past
// the highest of today's names there; never overwrites. Returns the new path, empty on failure.
QString Tenken_Move(const QString& T_Data, const QString& strFolder);

class TfBookCheck_Cond : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBookCheck_Cond(QWidget* parent = nullptr);

    int pintProcess = -1;

    // Records one scanned number as the scan field does (messages included).
    void cpTenData_Set(const QString& str_Accn);
    void pCnt_Show();
    void pShowProcess();
    TTenkenAuto options() const;

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildPage1(QWidget* page);
    void buildPage2(QWidget* page);
    void buildPage3(QWidget* page);
    void buildPage4(QWidget* page);
    void buildPage5(QWidget* page);
    void NextImageClick(QObject* sender);
    void PrevImageClick();
    void EndImageClick();
    void BackImageClick() { close(); }
    void btTenSetClick();
    void btBackupClick(QLineEdit* folder);
    void btSelectDirectoryClick(QLineEdit* folder);
    void pShowPlaceCaption();
    void btFileInClick();
    void btHandyImportClick();
    void btTenListClick();
    void btNotListClick();
    void btErrListClick();
    void btHumeiDaichoClick();
    void edtAccnKeyDown();
    void btHumeiClick();
    void btClearClick(int row);
    void dgTenListCellClick(int row, int col);
    // The scan rows with their shown fields (Disp_Title, Disp_seikyu, Disp_Poss, Disp_Put,
    // Disp_State) read by one query, so no Show_qry look-ups per row.
    void refreshList();
    bool fDateCheck(QLineEdit* field);
    bool hasScans() const;

    QStackedWidget* mPages = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* mStep[5] = {};
    QLabel* mStepMark[5] = {};
    QTextEdit* redInfoStart = nullptr;
    QTextEdit* redInfoResume = nullptr;
    QLabel* lblTaisyou = nullptr;
    QLineEdit* edtSt = nullptr;
    QLineEdit* edtEd = nullptr;
    QCheckBox* chkRet = nullptr;
    QCheckBox* chkRece = nullptr;
    QCheckBox* chkRenC = nullptr;
    QLineEdit* edtBackupFolder = nullptr;
    QLineEdit* edtBackupFolder2 = nullptr;
    QLineEdit* edtAccn = nullptr;
    QTableWidget* dgTenList = nullptr;
    TPictureButton* NextImage0 = nullptr;
    TPictureButton* NextImage1 = nullptr;
    TPictureButton* StartImage = nullptr;
    QLabel* mCount[9] = {};
};

}  // namespace bokla
