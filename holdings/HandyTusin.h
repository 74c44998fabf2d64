#pragma once
// The dialog shown while the handheld terminal in its cradle is talked to: it finds the
// terminal, fetches or deletes its inventory file, shows each step and closes itself.
#include <QString>
#include <QStringList>

#include "holdings/TenkenDialog.h"

class QLabel;
class QPushButton;

namespace bokla {

class THandyBackend;

class TfHandyTusin : public TTenkenLoggedDialog {
    Q_OBJECT
public:
    // recvFolder: where a fetched file lands (the program folder, RecvFolder of the control).
    TfHandyTusin(QWidget* parent, THandyBackend& terminal, const QString& recvFolder);

    int m_intOption = 0;                    // 0 fetch the file, 1 delete it on the terminal
    bool m_blnSyoriKekkaFlg = false;        // the exchange ended successfully
    bool m_blnTenkenFileExistsFlg = false;  // a file was fetched
    int m_intRetryCnt = 0;                  // repeated terminal searches
    QString m_strWindowsVersion;

    QLabel* InfLbl = nullptr;
    // The status lines in the order InfLbl showed them.
    QStringList statusShown() const { return mShown; }

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void pExchange();
    THandyBackend& mTerminal;
    QString mRecvFolder;
    QPushButton* mStop = nullptr;
    QStringList mShown;
    bool mStarted = false;
    bool mFinished = false;
};

}  // namespace bokla
