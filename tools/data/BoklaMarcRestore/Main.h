#pragma once
// The MARC database restore window: pick the package, restore it.
#include <QString>
#include <functional>

#include "foundation/BaseForm.h"

class QLineEdit;
class QPushButton;

namespace bokla::marcrestore {

class TfMain : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    // Asks for the package; tests answer it.
    static std::function<QString(QWidget*)> gPickFile;
    // The MARC database restored into; the installation's by default.
    static QString gDatabase;

    // The start-up checks; false when the program must end.
    bool FormShowChecks();
    void btFilePathClick();
    void btRestoreClick();

    QLineEdit* edtFilePath = nullptr;
    QPushButton* btFilePath = nullptr;
    QPushButton* btRestore = nullptr;
    QPushButton* BackImg = nullptr;
};

}  // namespace bokla::marcrestore
