#pragma once
// The server-setting dialog of the start-up.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace bokla {

class TfServerSet : public QDialog {
    Q_OBJECT
public:
    explicit TfServerSet(QWidget* parent = nullptr);
    bool cfCancel() const { return mCancelFlg; }

    QLineEdit* edtServer = nullptr;
    QPushButton* btnConnect = nullptr;
    QPushButton* btnSet = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void reject() override;

private:
    void pConnectTest();
    void pSet();
    bool mCancelFlg = true;
    bool mActivated = false;
};

}  // namespace bokla
