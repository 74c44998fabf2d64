#pragma once
// The loan award window: a picture with three lines that closes itself after its time.
#include <QDialog>

class QLabel;
class QTimer;

namespace bokla {

class TfCommendView : public QDialog {
    Q_OBJECT
public:
    explicit TfCommendView(QWidget* owner = nullptr);

    bool pblnInitialize = true;
    int fmTop = 0;
    int fmleft = 0;
    QString pstrFileName;
    QString pstrMsg1, pstrMsg2, pstrMsg3;
    int pintTimer = 0;  // milliseconds

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLabel* imgSample = nullptr;
    QLabel* lblMsg1 = nullptr;
    QLabel* lblMsg2 = nullptr;
    QLabel* lblMsg3 = nullptr;
    QTimer* Timer1 = nullptr;
};

// Opens an award window over the screen without waiting; a time of 0 shows nothing.
TfCommendView* cfShowCommend(QWidget* screen, const QString& file, const QString& msg1, const QString& msg2,
                             const QString& msg3, int timeMs);

}  // namespace bokla
