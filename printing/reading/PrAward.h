/*
 * Declares the award screen on top of TfReportFrame and hooks into the frame's life cycle through
 * FormCreate and FormClose. The conditions and award records are public and can be changed from
 * outside, while the extracted pupils stay private and are handed out read-only. The widget
 * pointers are plain members that start as null, so code using them depends on the controls having
 * been created first.
 */
#pragma once
// The award screen: the pupils who borrowed enough in a period (Award.h), the certificate
// templates of the library with a small preview, the margins per paper, and the
// certificates of every listed pupil.
#include <QVector>

#include "foundation/ReportFrame.h"
#include "foundation/WidgetFwd.h"
#include "printing/reading/Award.h"
#include "foundation/GroupFilter.h"

namespace bokla {

class TfPrAward : public TfReportFrame {
    Q_OBJECT
public:
    explicit TfPrAward(QWidget* owner);
    ~TfPrAward() override;

    TAwardCond mAwardCond;  // the conditions of the last extraction
    QVector<TAwardRec> maryAwardRec;

    void btnSearchClick();
    void pGetAwardUserData();
    void pGetAward(bool select, const QString& title);
    void cmbTitleChange(int index);
    void btnAwardSaveClick();
    void btnAwardDeleteClick();
    void btnSelectImageClick();
    void pSetAwardImage();
    void cmbPaperSizeChange();
    void btn_save_print_marginClick();
    void btnAwardPrintClick();
    // Returns a reference to the live list, not a copy: it changes with the screen's own list and
    // must not be used after the screen is destroyed. Copy it to keep a snapshot.
    const QVector<TAwardUser>& listed() const { return mUsers; }

protected:
    void FormCreate() override;
    void FormClose() override;

private:
    void pBuildConditions();
    void pBuildList();
    void pBuildTemplateBox();
    void pShowUsers();
    void pLoadFrame(const QString& file);
    QString fFramePath() const;
    int fMarginField(QLineEdit* e);

    QVector<TAwardUser> mUsers;
    QLineEdit *edtRentalDateFrom = nullptr, *edtRentalDateTo = nullptr, *edtCountS = nullptr, *edtCountE = nullptr;
    TGroupFilter mGroup;
    QComboBox* cboIchijiRental = nullptr;
    QPushButton* btnSearchAwardUser = nullptr;
    QTableWidget* dbgAwardUser = nullptr;
    QComboBox* cmbPaperSize = nullptr;
    QLineEdit *edt_print_margin_left = nullptr, *edt_print_margin_top = nullptr;
    QPushButton *btn_save_print_margin = nullptr, *btnAwardPrint = nullptr;
    QComboBox* cmbTitle = nullptr;
    QLineEdit *edtWord = nullptr, *edtFooter = nullptr;
    QPlainTextEdit* memSentense = nullptr;
    QLabel* lblWakudata = nullptr;
    QPushButton *btnSelectImage = nullptr, *btnAwardSave = nullptr, *btnAwardDelete = nullptr;
    QCheckBox *chkPrntM01 = nullptr, *chkPrntM02 = nullptr, *chkPrntM22 = nullptr, *chkPrntCnt = nullptr;
    QLabel *imgAwardSample = nullptr, *memImgWord = nullptr, *memImgGrandClassAttend = nullptr,
           *memImgUserName = nullptr, *memImgRentalCount = nullptr, *memImgSentense = nullptr, *memImgFooter = nullptr;
    // Held by value, so no cleanup is needed. A default-constructed QImage is null, and isNull()
    // therefore tells whether there is a picture to work with.
    QImage mFrame;
};

}  // namespace bokla
