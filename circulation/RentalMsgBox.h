#pragma once
// The counter pop-up: a borderless window that may close by itself, is answered by mouse,
// key or a scanned yes/no code, and keeps what a scanner types into it for the next scan.
#include <QDialog>
#include <functional>

#include "foundation/WidgetFwd.h"

namespace bokla {

enum : int { rmAutoClose = 0, rmQuestion = 1, rmNotice = 2, rmNone = 3 };

// time: milliseconds for mode 0, -1 for the operator's popup_time x 100.
// True for yes, OK, or when nothing was shown; false for no.
bool cfRentalMsgBox(QWidget* owner, int mode, const QString& text, int time);
// The return screens' variant: Escape answers, Space and an empty Enter do nothing.
bool cfRentalMsgBox2(QWidget* owner, int mode, const QString& text, int time);
// The same with the text of message I/code, read from the server once while a counter
// screen is open.
bool cfRentalMsgBoxCode(QWidget* owner, int mode, const QString& code, int time);
// Forgets the texts read: a counter screen opening reads them anew.
void cpForgetRentalMsgTexts();

// Tests answer shown pop-ups here instead of a window (the hook's answer is returned).
struct RentalMsgCall {
    int mode = 0;
    QString code;  // empty when shown by text
    QString text;
    int time = 0;
};
using RentalMsgHook = std::function<bool(const RentalMsgCall&)>;
void setRentalMsgBoxHook(RentalMsgHook hook);

// A picture button of the pop-up: a label that answers a click.
class TPictureButton;

class TfRentalMsgBox : public QDialog {
    Q_OBJECT
public:
    TfRentalMsgBox(QWidget* owner, int mode, const QString& text, int time, bool variant2);
    bool answer() const { return mAnswer; }
    QString scannedText() const;

    bool pblnSpaceUse = true;
    bool pblnEnterUse = true;
    bool pblnEscapeUse = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void done(int r) override;

private:
    void build(int mode, const QString& text, int time, bool variant2);
    void answerAndClose(bool yes);
    void edtBarCodeKeyDown(int key);
    void unexpectedInput();

    QLabel* imgBook = nullptr;
    QLabel* lblMsg = nullptr;
    TPictureButton* imgNo = nullptr;
    TPictureButton* imgYes = nullptr;
    QLabel* imgEnterMsg = nullptr;
    QLineEdit* edtBarCode = nullptr;
    QTimer* Timer1 = nullptr;
    bool mAnswer = true;
    int mMode = 0;
};

}  // namespace bokla
