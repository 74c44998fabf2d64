/*
 * Runs one exchange with the handheld terminal behind a modal notice. The caller sets m_intOption,
 * then shows the dialog; the first showEvent queues pExchange, which fetches or removes the file,
 * reports its steps in InfLbl and closes the dialog. The outcome is left in the public fields,
 * since the dialog ends with accept after a failure too.
 */
#include "holdings/HandyTusin.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "foundation/Logs.h"
#include "foundation/SettingsFile.h"
#include "foundation/MsgBox.h"
#include "platform/handheld/HandyTerminal.h"

namespace bokla {

// The terminal is kept by reference and must outlive the dialog.
TfHandyTusin::TfHandyTusin(QWidget* parent, THandyBackend& terminal, const QString& recvFolder)
    : TTenkenLoggedDialog(parent), mTerminal(terminal), mRecvFolder(recvFolder) {
    setObjectName(QStringLiteral("fHandyTusin"));
    setWindowTitle(QStringLiteral("通信中"));
    // Nothing to close it with: it closes itself when the exchange ends.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(460, 150);
    auto* notice = new QLabel(QStringLiteral("置き台からハンディターミナルをはずさないでください。"), this);
    notice->setObjectName(QStringLiteral("lblNotice"));
    QFont bold = notice->font();
    bold.setBold(true);
    notice->setFont(bold);
    notice->setStyleSheet(QStringLiteral("color: red;"));
    notice->setGeometry(16, 16, 430, 28);
    InfLbl = new QLabel(this);
    InfLbl->setObjectName(QStringLiteral("InfLbl"));
    InfLbl->setGeometry(16, 60, 430, 28);
    mStop = new QPushButton(QStringLiteral("中止"), this);
    mStop->setObjectName(QStringLiteral("btStop"));
    mStop->setGeometry(350, 104, 90, 32);
    mStop->hide();
    m_strWindowsVersion = cfGetOSVersion();
    pLogOpened();
}

void TfHandyTusin::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A dialog can be shown more than once, for instance after being hidden; the exchange must
    // start just once.
    if (mStarted) return;
    mStarted = true;
    m_blnTenkenFileExistsFlg = false;
    // Once the dialog is on the screen, so that its status lines are seen.
    QTimer::singleShot(0, this, [this] { pExchange(); });
}

void TfHandyTusin::pExchange() {
    try {
        const THandyExchange x =
            cfHandyExchange(mTerminal, m_intOption == 1 ? THandyOption::Remove : THandyOption::Fetch, mRecvFolder,
                            [this](const QString& line) {
                                mShown << line;
                                InfLbl->setText(line);
                                // Draws the line at once instead of waiting for the event loop,
                                // which does not turn while this function is busy.
                                InfLbl->repaint();
                            });
        m_intRetryCnt = x.retries;
        m_blnSyoriKekkaFlg = x.ok;
        m_blnTenkenFileExistsFlg = x.fileFetched;
        // An error text can come with the result; it is shown while the dialog is still open, and
        // the fields above are already set.
        if (!x.error.isEmpty())
            cfMsgBox2(this, x.error, QStringLiteral("E"), QString(), mtError, mbOK, QStringLiteral("OK"));
    } catch (const std::exception& e) {
        m_blnSyoriKekkaFlg = false;
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"),
                 QString::fromUtf8(e.what()));
    }
    // Has to be set before accept, because closeEvent refuses a close until then.
    mFinished = true;
    accept();
}

void TfHandyTusin::keyPressEvent(QKeyEvent* e) {
    // Esc would end the dialog while the terminal is still talking.
    if (e->key() == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Refuses a close from the window system, such as Alt+F4, during the exchange.
void TfHandyTusin::closeEvent(QCloseEvent* e) {
    if (!mFinished) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

}  // namespace bokla
