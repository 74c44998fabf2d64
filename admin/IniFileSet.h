#pragma once
// The settings of this workstation in the settings file: the database server (checked before
// it is kept), automatic login with its operator, the title read aloud, and the loan sounds.
#include <QString>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

struct TIniInfo {
    QString strDbServer;
    bool AutoLoginFlg = false;
    QString strUserId;
    int intShowMenu = -1;
    int intTitleRead = 1;
};

// The server check: the name (or dotted address) found, then the main database open there
// with the version this program works on. False with "00059" (server) or "00060" (database).
bool fCheckConnect(const QString& strSvName, QString& strErrMsg);
// The database at the server has the version 7.0.0 in sys_version.
bool fConnectDataBase(const QString& strSvName);

class TfIniFileSet : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfIniFileSet(QWidget* owner = nullptr);

    void pReadIniFile();
    void pWriteIniFile();
    void pAutoLoginAndOtherEnabledOn(bool autoLogin);
    void pAutoLoginAndOtherEnabledOff();
    void pInitUserIdCombobox(const QString& defaultId);
    QString fGetComboBoxUserId(int itemIndex) const;
    void pSetPassword(const QString& pass);
    bool fInputCheck();
    void btConnectClick();
    bool btUpdateClick();
    void rdoAutoLoginClick();
    void cboUserIdChange();
    void cboTitleChange();
    void edtPassDummyClick();
    void btSelectSoundClick();

    TIniInfo mrecIni;
    QString mstrPassword;  // only while the screen is open
    bool mblnServerChanged = false;

    QLineEdit *edtServer = nullptr, *edtPassDummy = nullptr;
    QPushButton *btConnect = nullptr, *btSelectSound = nullptr, *btUpdate = nullptr;
    QRadioButton *rdoAutoLoginOff = nullptr, *rdoAutoLoginOn = nullptr;
    QComboBox *cboUserId = nullptr, *cboTitle = nullptr;
    QLabel *lblNoChange = nullptr, *lblAutoLogin[5] = {}, *lblOther1 = nullptr, *lblTitle = nullptr;
    QGroupBox* grpOther = nullptr;

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    bool FormCloseQuery();
};

}  // namespace bokla
