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
    ~TfComMsgBoxError() override;

    QString pstrMsg;
    QString mstrInput;
    QLabel* lblMsg = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* btnYes = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    // The box's key hook, on the whole application while the box is open.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool mHooked = false;
    void unhook();
};

}  // namespace bokla
