/*
 * Declares the dialog that takes a school's number and password. cpGetServerName, despite its
 * name, stores the server the entries are checked against, so call it before exec.
 */
#pragma once
// The school set-up dialog of a centre-server installation.
#include "shell/StartupDialog.h"

class QLineEdit;
class QPushButton;

namespace bokla {

class TfSchoolSet : public TStartupDialog {
    Q_OBJECT
public:
    explicit TfSchoolSet(QWidget* parent = nullptr);
    void cpGetServerName(const QString& server) { mSvName = server; }

    QLineEdit* edtSchoolNo = nullptr;
    QLineEdit* edtPassword = nullptr;
    QPushButton* btnSet = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void pSet();
    QString mSvName;
};

}  // namespace bokla
