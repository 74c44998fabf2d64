#pragma once
// The error box of speech-guided operation: confirmed with "Y", Enter, or the "yes" mode
// barcode; the "repeat" mode barcode repeats the spoken message.
#include <QDialog>

class QLabel;
class QPushButton;

namespace bokla {

class TfComMsgBoxError : public QDialog {
    Q_OBJECT
public:
    explicit TfComMsgBoxError(QWidget* popupParent = nullptr);

    QString pstrMsg;
    QString mstrInput;
    QLabel* lblMsg = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* btnYes = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    // The box's keys, seen before its button (the form's key preview).
    void pKeyDown(int& key);
};

}  // namespace bokla
