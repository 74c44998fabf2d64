/*
 * Declares a start-up dialog whose line edit and three buttons are public pointers, null until
 * assigned.
 */
#pragma once
// The server-setting dialog of the start-up.
#include "shell/StartupDialog.h"

// Forward declarations suffice for pointers; code calling into these widgets needs their full Qt
// headers.
class QLineEdit;
class QPushButton;

namespace bokla {

class TfServerSet : public TStartupDialog {
    Q_OBJECT
public:
    explicit TfServerSet(QWidget* parent = nullptr);

    QLineEdit* edtServer = nullptr;
    QPushButton* btnConnect = nullptr;
    QPushButton* btnSet = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void pConnectTest();
    void pSet();
};

}  // namespace bokla
