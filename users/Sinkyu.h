#pragma once
// The promotion wizard: five steps (start with a backup offered, promotion by roster file
// or by barcode, the leavers checked and taken out, the new first-years, done) that a
// librarian walks once a year. The step is kept per library, so the wizard resumes where it
// was left; completion clears its work rows.
#include <QVector>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

class TPictureButton;
class TSinkyuBarInPage;
class TSinkyuFileInPage;
class TSinkyuNewStdPage;
struct TLeaver;

class TfSinkyu : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSinkyu(QWidget* owner = nullptr);
    ~TfSinkyu() override;

    int pintProcess = -1;   // -1 nothing saved, 0 start, 1 promote, 2 leavers, 3 first-years, 4 done
    int pintInputType = 0;  // 0 not chosen, 1 roster file, 2 barcodes
    bool pblnEnd = false;
    bool pblnInitialize = false;
    bool pblnDispInit = true;
    int mintUserIdKeta = 0;
    int mintClassKeta = 0;
    int mintKakuninPrivLevel = 0;
    QString mstrKakuninStGradeId, mstrKakuninEdGradeId;
    int pintExcel = 0;

    TSinkyuFileInPage* pnlSinkyu2_1 = nullptr;
    TSinkyuBarInPage* pnlSinkyu2_2 = nullptr;
    TSinkyuNewStdPage* pnlSinkyu4 = nullptr;

public slots:
    void NextImageClick();
    void PrevImageClick();
    void EndImageClick();
    void imgBackClick();

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormActivate() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    void reject() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildStartPage();
    void buildCheckPage();
    void buildDonePage();
    TPictureButton* navButton(QWidget* page, QLayout* row, const char* name, const QString& file);
    void addPrevButton(QHBoxLayout* row, QWidget* page, const char* name);
    void pDispProcess();
    void pSetNextBlocked(TPictureButton* live, TPictureButton* grey, bool blocked);
    bool FormCloseQuery();
    bool confirmationPending() const;
    void btBackupClick();
    void btSelectDirectoryClick();
    void rbtInputTypeClick();
    void pKakuninOpenList();
    void dbgKakuninCellClick(int row, int col);
    void pKakuninExecute(bool all);
    int pPreRegisteredCount();

    QStackedWidget* mStack = nullptr;
    QLabel* lblTitle = nullptr;
    TPictureButton* BackImage = nullptr;
    TPictureButton* HelpImg = nullptr;
    QLabel* imgProcess[5] = {};
    QLabel* lblProcess[5] = {};
    QLabel* lblProcessB[5] = {};
    QWidget* pnlSinkyu1 = nullptr;
    QWidget* pnlSinkyu3 = nullptr;
    QWidget* pnlSinkyu5 = nullptr;
    QWidget* pnlInfo = nullptr;
    QLineEdit* edtBackupDir = nullptr;
    QRadioButton* rbtInputType_File = nullptr;
    QRadioButton* rbtInputType_Barcode = nullptr;
    QWidget* pnlInputType_File = nullptr;
    QWidget* pnlInputType_Barcode = nullptr;
    QTableWidget* dbgKakunin = nullptr;
    QPushButton* btKakuninExec = nullptr;
    TPictureButton* NextImage2_1 = nullptr;
    TPictureButton* NextImage2_1B = nullptr;
    TPictureButton* NextImage2_2 = nullptr;
    TPictureButton* NextImage2_2B = nullptr;
    TPictureButton* NextImage3 = nullptr;
    TPictureButton* NextImage3B = nullptr;
    QVector<TLeaver>* mLeavers = nullptr;
};

void registerSinkyuScreen();

}  // namespace bokla
