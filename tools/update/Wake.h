#pragma once
// The small program of an update medium: checks the account, then starts the installed
// update tool on the medium's cabinet with the administrator's rights (pkexec) and waits
// until it has ended.
#include <QDialog>
#include <QPushButton>
#include <QString>

namespace bokla::update {

// The account-control reading by the caller's rule (true: the newer systems' rule); false
// where it cannot be read, as on this platform, which has no account control.
bool cfIsUacOnByRule(bool newerRule);

class TfWakeup : public QDialog {
    Q_OBJECT
public:
    explicit TfWakeup(QWidget* parent = nullptr);
    QPushButton* Button1;
    // The update tool's exit code; -1 when it was not started.
    int patcherExit = -1;
    void ExecInstall();

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool mStarted = false;
};

}  // namespace bokla::update
