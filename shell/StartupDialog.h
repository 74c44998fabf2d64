#pragma once
// What the start-up dialogs (server, school, start-up error) share: the cancel flag, the
// style and centring at their first showing, and the form's keys.
#include <QDialog>

class QPushButton;

namespace bokla {

class TStartupDialog : public QDialog {
    Q_OBJECT
public:
    explicit TStartupDialog(QWidget* parent = nullptr);
    // True unless the dialog ended by a successful set-up (set again at every showing).
    bool cfCancel() const { return mCancelFlg; }

protected:
    // The button Esc presses.
    void setCancelButton(QPushButton* button);
    // The set-up succeeded: the flag is cleared and the dialog closes.
    void pSucceeded();
    void showEvent(QShowEvent* e) override;

private:
    bool mCancelFlg = true;
    bool mStyled = false;
    QPushButton* mCancelButton = nullptr;
};

}  // namespace bokla
