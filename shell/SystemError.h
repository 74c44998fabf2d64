#pragma once
// The start-up error dialog: what to check when the database does not answer.
#include <QDialog>

class QPushButton;
class QLabel;

namespace bokla {

class TfSystemError : public QDialog {
    Q_OBJECT
public:
    explicit TfSystemError(QWidget* parent = nullptr);
    QLabel* lblMessage = nullptr;
    QPushButton* btnYes = nullptr;
    static QStringList messageLines();

protected:
    void changeEvent(QEvent* e) override;

private:
    bool mActivated = false;
};

}  // namespace bokla
