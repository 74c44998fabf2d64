#pragma once
// The frame the backup and restore screens share: heading, header and guidance lines, the
// read-only path with its "参照" button, the hidden message panel and the footer, the work
// folder removed on creation, and the announcements on first show and on close.
#include <QString>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

class TfDataFileForm : public TfBaseForm {
    Q_OBJECT
public:
    struct TTexts {
        QString caption, header, guide, pathLabel, footer;
    };
    TfDataFileForm(QWidget* owner, const char* objectName, const TTexts& texts);

    QLineEdit* edtFilePath = nullptr;
    QPushButton* btFilePath = nullptr;
    QLabel* pnlMsg = nullptr;

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    // Called on every show, before the announcement of the first.
    virtual void pShowing() {}
    virtual void btFilePathPressed() = 0;
    // The big button that starts the work.
    QPushButton* addStartButton(const char* name, const QString& caption, int y);

private:
    bool mSpoken = false;
};

}  // namespace bokla
