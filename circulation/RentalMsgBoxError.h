#pragma once
// The box raised when something was scanned into a counter pop-up: it returns only to a
// deliberate yes (key Y, a scanned "1100", or a mouse click on yes).
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace bokla {

class TfRentalMsgBoxError : public QDialog {
    Q_OBJECT
public:
    explicit TfRentalMsgBoxError(QWidget* owner);
    int pResult = 7;  // 6 yes, 7 no

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void evaluate();
    void finish(int result);

    QPushButton* btnYes = nullptr;
    QPushButton* btnNo = nullptr;
    QLineEdit* edtBarCode = nullptr;
    bool mdownFlg = false;
};

}  // namespace bokla
