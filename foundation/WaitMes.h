#pragma once
#include <QDialog>
#include <QPointer>

#include "foundation/WidgetFwd.h"

namespace bokla {

// The one progress dialog of the program (fWaitMes), shown above the working screen.
class TfWaitMes : public QDialog {
    Q_OBJECT
public:
    explicit TfWaitMes(QWidget* parent = nullptr);

    void pStart(QWidget* form, const QString& task, bool cancellable);
    void pSetCount(int current, int total, const QString& label);
    void pEnd();

    bool LoopFlg = true;

    QLabel* Mes = nullptr;
    QLabel* HitRec = nullptr;
    QLabel* Label1 = nullptr;
    QFrame* pnlCancelBase = nullptr;
    QPushButton* BitBtn1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void reject() override {}  // Esc does not end the operation

private:
    void pGiveBackActivation();
    // The window the dialog was shown above: active again once the dialog is gone.
    QPointer<QWidget> mOver;
};

extern TfWaitMes* fWaitMes;

// The progress text of pSetCount.
QString cfWaitMesCountText(int current, int total, const QString& label);

// The busy cursor for one scope, gone again on every way out.
struct TBusyCursor {
    TBusyCursor();
    ~TBusyCursor();
};

}  // namespace bokla
