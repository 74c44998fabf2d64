#pragma once
// The launcher's settings form: the switches of the schedule, the start-up wait, the
// versions of the system's programs, an update prepared from a medium, and the version
// list and update log of this workstation.
#include <QDialog>
#include <QPointer>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;

namespace bokla::launch {

class TfLunch;

// "0.0.0.0" unless the file's version is read: its text, or the four numbers.
QString fGetVersion(const QString& file);

// The launcher has no login and no main connection: its forms are plain dialogs, not the
// screens' base form (which logs every opening to the database).
class TfConfig : public QDialog {
    Q_OBJECT
public:
    explicit TfConfig(TfLunch* lunch);

    void pSetVersionLabel();

    bool createEventFlg = false;
    int sec = 0;
    bool timerExec = false;
    bool CloseButtonFlg = false;

    QCheckBox *chkAutoRun, *chkSync, *chkBackup, *chkBackupSend, *chkSendFileDelete, *chkUpdateLunch, *chkUpdateMain;
    QComboBox* cboStartupWait;
    QPlainTextEdit* memSavePath;
    QPushButton *btSavePath, *btClose, *btUpdateLunch, *btUpdateMain, *btVersionLog, *btNewVersionCheck,
        *btSystemVersion, *btUpdateHistory, *btCloseLunch;
    QLabel* pnlBackupSendMsg;
    QLabel *lblMainVersion, *lblSyncVersion, *lblBackupVersion, *lblLunchVersion;
    QLabel *lblCurrentVersionTitle, *lblCurrentVersion, *lblNewVersionTitle, *lblNewVersion;
    QTimer* Timer1;

    // The folder dialog (title, starting folder); tests answer for it.
    static std::function<QString(QWidget*, const QString&, const QString&)> gPickFolder;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    QWidget* makeSwitches();
    QWidget* makeVersions();
    QWidget* makeUpdates();
    QCheckBox* addSwitch(const char* name, const QString& caption, const char* key, bool onlyWhenOn);
    void pWriteStartupWait();
    void pMediaUpdate();
    void btSavePathClick();
    void btNewVersionCheckClick();
    void btCloseClick();
    void btCloseLunchClick();
    void Timer1Timer();
    QPointer<TfLunch> mLunch;
};

class TfVersionList : public QDialog {
    Q_OBJECT
public:
    explicit TfVersionList(QWidget* parent = nullptr);
    QPlainTextEdit* memVersion;
    QPushButton* btClose;
};

class TfVersionLog : public QDialog {
    Q_OBJECT
public:
    explicit TfVersionLog(QWidget* parent = nullptr);
    QTableWidget* dbgLogList;
    QPushButton* Button1;
};

}  // namespace bokla::launch
