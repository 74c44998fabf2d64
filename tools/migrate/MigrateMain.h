#pragma once
// The converter's main window (two pages: the older backups and the V6 ones) and its
// progress window.
#include <QDialog>
#include <QString>
#include <functional>

#include "foundation/BaseForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace bokla::db {
class Connection;
}

namespace bokla::migrate {

class TMigrateRun;
class TV5Archive;

class TfBoklaMigrateSplash : public QDialog {
    Q_OBJECT
public:
    explicit TfBoklaMigrateSplash(QWidget* parent = nullptr);
    void pShow();
    QLabel* lblMessageMain = nullptr;
    QLabel* lblMessage = nullptr;
    QLabel* lblWaitMessage = nullptr;
    QProgressBar* pgbTotalProcess = nullptr;
    QProgressBar* pgbProcess = nullptr;
};

class TfBoklaMigrateMain : public TfBaseForm {
    Q_OBJECT
public:
    TfBoklaMigrateMain(db::Connection& live, db::Connection& work, QWidget* parent = nullptr);
    ~TfBoklaMigrateMain() override;
    // Asks for the backup file (title, filter); tests answer it.
    static std::function<QString(QWidget*, const QString&, const QString&)> gPickFile;
    // Asks for the older backup's password (the prompt); false when left. Tests answer it.
    static std::function<bool(QWidget*, const QString& prompt, QString& password)> gAskPassword;

    void btnV5R3FileSelectClick();
    void btnV6FileSelectClick();
    void btnBOKLAV5R3ConvertClick();
    void btnBOKLAV6ConvertClick();
    void cbAccnPlusClick();
    void BackImgClick();
    // At start: a final pass that a run left unfinished is told of and, when the librarian
    // says so, run on from the step it stopped at.
    void pCheckUnfinishedConversion();
    bool running() const { return mRunning; }

    QTabWidget* pgcSelectConvVer = nullptr;
    QLineEdit* edtV5R3FileName = nullptr;
    QLineEdit* edtV6FileName = nullptr;
    QPushButton* btnV5R3FileSelect = nullptr;
    QPushButton* btnV6FileSelect = nullptr;
    QCheckBox* cbAccnPlus = nullptr;
    QGroupBox* gbAccnPlus = nullptr;
    QComboBox* cboBarSize = nullptr;
    QLineEdit* edtAccnPlus = nullptr;
    QCheckBox* cbRenIdStrToReNum = nullptr;
    QPushButton* btnBOKLAV5R3Convert = nullptr;
    QPushButton* btnBOKLAV6Convert = nullptr;
    QPushButton* BackImg = nullptr;
    TfBoklaMigrateSplash* splash = nullptr;
    int pintPrgPos = 0;

private:
    QWidget* buildV5Page();
    QWidget* buildV6Page();
    void fStepProgress(const QString& caption);
    bool fOpenV5Archive(TV5Archive& archive, const QString& path);
    // The end report of a run: the converted operators whose password the keypad cannot type.
    void pReportUntypeablePasswords(const TMigrateRun& run);
    db::Connection& mLive;
    db::Connection& mWork;
    bool mRunning = false;
};

}  // namespace bokla::migrate
