#pragma once
// The school set-up dialog of a centre-server installation.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace bokla {

class TfSchoolSet : public QDialog {
    Q_OBJECT
public:
    explicit TfSchoolSet(QWidget* parent = nullptr);
    void cpGetServerName(const QString& server) { mSvName = server; }
    bool cfCancel() const { return mCancelFlg; }

    QLineEdit* edtSchoolNo = nullptr;
    QLineEdit* edtPassword = nullptr;
    QPushButton* btnSet = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void reject() override;

private:
    void pSet();
    bool mblnActivate = true;
    bool mCancelFlg = true;
    QString mSvName;
};

}  // namespace bokla
