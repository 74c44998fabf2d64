#pragma once
// The detailed book search (caption "くわしい検索", navigation codes 102 and 308): up to five
// item rows of words combined with AND, or one exact number (ISBN, MARC number, accession
// number, and for staff the equipment number). Either search fills the workstation's result
// table and opens the result list over the screen. Staff mode is the processing menu
// (pintDispMenu 3); every other menu group is the pupils' mode.
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "search/BookFindTable.h"

namespace bokla {

class TfBookFindSyosai : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBookFindSyosai(QWidget* owner = nullptr);
    ~TfBookFindSyosai() override;

    static constexpr int kRows = 5;

    // The input check of the item rows (false) or the number (true); a refusal is shown and
    // moves the focus.
    bool fCheckData(bool numberMode);
    // The search condition of the mode, every word and number a bound value.
    TBookFindCond fMakeSQLWhere(bool numberMode);

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildRows();
    void buildNumber();
    void buildButtons();
    void fInitControl();
    void pItemChanged(int row);
    // The three boxes of the rows from first on.
    void pDisableRowsFrom(int first);
    void pNormaliseAccn();
    void pSearch(bool numberMode);
    void leaveTo(int menu, int form);
    void imgBackClick();
    bool staffMode() const;

    bool mInitOk = false;
    bool mShown = false;
    bool mSettingUp = false;

    QLabel* lblBanner = nullptr;
    QComboBox* cmbFindKoumoku[kRows] = {};
    QLineEdit* editFindKoumoku[kRows] = {};
    QComboBox* cmbLikeKind[kRows] = {};
    QComboBox* cmbNumber = nullptr;
    QLineEdit* editNumber = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* btnKoumokuFind = nullptr;
    QPushButton* btnNumberFind = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* imgKaniButton = nullptr;
    QPushButton* imgSyosaiButton = nullptr;
    QPushButton* imgLogout = nullptr;
    QPushButton* RenImg = nullptr;
    QPushButton* RetImg = nullptr;
    QPushButton* imgBack = nullptr;
};

void registerBookFindSyosaiScreen();

}  // namespace bokla
