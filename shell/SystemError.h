#pragma once
// The start-up error dialog: what to check when the database does not answer.
#include "shell/StartupDialog.h"

class QPushButton;
class QLabel;

namespace bokla {

class TfSystemError : public TStartupDialog {
    Q_OBJECT
public:
    explicit TfSystemError(QWidget* parent = nullptr);
    QLabel* lblMessage = nullptr;
    QPushButton* btnYes = nullptr;
    static QStringList messageLines();
};

}  // namespace bokla
