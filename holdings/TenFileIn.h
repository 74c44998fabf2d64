#pragma once
// The inventory file dialog: a path chosen or typed, then every number of the file recorded.
#include <QDialog>

class QLineEdit;

namespace bokla {

class TfTenFileIn : public QDialog {
    Q_OBJECT
public:
    explicit TfTenFileIn(QWidget* parent = nullptr);
    QLineEdit* edtFileName = nullptr;

    // "実行": I/00032 without a path, I/00033 for no such file; else the import, then closes.
    void SpeedButton1Click();
};

}  // namespace bokla
