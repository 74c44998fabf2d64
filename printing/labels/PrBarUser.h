#pragma once
// The user barcode screen (navigation code 503): a print list of users by scan or by
// conditions, in grade, class, attendance number and user id order; the four layouts, the
// items, margins, start position and card picture; printing with or without class breaks.
#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/WidgetFwd.h"
#include "printing/labels/LabelScreen.h"
#include "printing/labels/PrBarUserRun.h"

namespace bokla {

class TPictureButton;

// The margin id of m_lib_margin for a layout.
int cfUserLayoutMarginId(int layout);
// The list's sort key of a user: grade, class, attendance number (without "番") and id, each
// left-padded with "0" to 20 characters.
QString cfUserSortKey(const QString& gradeId, const QString& classId, const QString& attendNo, const QString& userId);

// Notes for operators who save the preview as a file.
class TfGuidance1 : public QDialog {
    Q_OBJECT
public:
    explicit TfGuidance1(QWidget* owner = nullptr);
    void btCloseClick() { close(); }
};

class TfPrBarUser : public TfLabelScreen {
    Q_OBJECT
public:
    explicit TfPrBarUser(QWidget* owner = nullptr);
    ~TfPrBarUser() override;

    QStringList mlstuser_id;
    int pint_user_id_length = 0;
    QString pstr_leftmargin, pstr_topmargin;
    QString pstr_def_cardimg, pstr_def_cardimg_org;
    QString pstr_barname;
    int pint_user_barcode = 0, pint_user_digit_kind = 0, pint_user_digit_hifun = 0;
    QList<TPrBarUserRec> paryPrBarUser;
    TUserLabelResult mLastRun;

    void btnAccnAddClick();
    void btn_newClick();
    void btn_removeClick();
    void btn_clearClick();
    void btn_search_condition_clearClick();
    void btn_save_print_marginClick();
    void btn_select_card_noneClick();
    void btn_save_cardClick();
    // Sets the chosen card picture as the picture chooser hands it back.
    void pChooseCardImage(const QString& name);
    void btn_print_Click(bool breakPerClass);
    bool fDeleteGridRowData(int intRow);
    int fLayout() const;
    void Panel4Click();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void FormCreate() override;
    void FormClose() override;

private:
    void buildControls();
    void fInitScreen();
    void fInitCombo();
    void pGetPrintMargin();
    void pGetLibrarySetting();
    bool fSavePrintMargin();
    bool fSaveCardImage();
    void pSelectLayout(int layout);
    void pShowItems();
    void pShowCardButtons();
    void pMarginChange(QLineEdit* field);
    void cmb_gradeChange();
    bool fInputCheck();
    QString fGetuser_idSQLWhere(QStringList& names, QList<QVariant>& values) const;
    void pByConditions(bool add);
    void pStringGridDataDisplay(const QString& sql, const QStringList& names, const QList<QVariant>& values,
                                bool withProgress);
    void pDataDisplayAfter();
    void pRemoveByQuery(const QString& sql, const QStringList& names, const QList<QVariant>& values);
    void pCount();

    QLineEdit* edt_user_id_input = nullptr;
    QLineEdit* edt_user_id_min = nullptr;
    QLineEdit* edt_user_id_max = nullptr;
    QComboBox* cmb_kind_user1_id = nullptr;
    QComboBox* cmb_grade = nullptr;
    QComboBox* cmb_class = nullptr;
    QLineEdit* edt_attend_no = nullptr;
    QComboBox* cmbSpclass = nullptr;
    QLineEdit* med_dates[4] = {};
    QCheckBox* chk_DispValid_flg = nullptr;
    QRadioButton* rdo_layout[4] = {};
    QCheckBox* chk_print_item_user_name = nullptr;
    QCheckBox* chk_print_item_user_name_yomi = nullptr;
    QCheckBox* chk_print_item_barname = nullptr;
    QCheckBox* chk_print_item_grade_name = nullptr;
    QCheckBox* chk_print_item_class_name = nullptr;
    QCheckBox* chk_print_item_attend_no = nullptr;
    QCheckBox* chk_print_item_push_row = nullptr;
    QPushButton* btn_save_print_item = nullptr;
    QGroupBox* grp_Print_Image = nullptr;
    QGroupBox* grp_card = nullptr;
    QLabel* imgSample = nullptr;
    QLabel* lblSampleName = nullptr;
    QLabel* lblSampleYomi = nullptr;
    QLabel* lblSampleSchool = nullptr;
    QLabel* lblSampleGrade = nullptr;
    QPushButton* btn_save_card = nullptr;
    QPushButton* btn_select_card_none = nullptr;
    QLineEdit* edt_print_margin_left = nullptr;
    QLineEdit* edt_print_margin_top = nullptr;
    QPushButton* btn_save_print_margin = nullptr;
    QComboBox* cmb_print_start_tate = nullptr;
    QComboBox* cmb_print_start_yoko = nullptr;
    QLabel* lblUserCnt = nullptr;
    QTableWidget* grd_List = nullptr;
    QFrame* Panel4 = nullptr;
    TPictureButton* BackImg1 = nullptr;
    bool mblnLoading = false;
};

}  // namespace bokla
