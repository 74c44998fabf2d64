#pragma once
// The frame of the two MARC queue screens: heading and notes, the "現在の状況" counters, the
// no-data panel, and the timer that works one title per tick while the screen is open.
#include <QString>
#include <QStringList>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

class TfMarcQueueForm : public TfBaseForm {
    Q_OBJECT
public:
    TfMarcQueueForm(QWidget* owner, const QString& name, const QString& caption, const QStringList& notes);

    void Timer1Timer();
    // Shows a text in the no-data panel, moved over the counters.
    void pShowNoData(const QString& text);
    bool running() const;

    QTimer* Timer1 = nullptr;
    bool Read1Keyword_active = false;
    QWidget* frmCount = nullptr;
    QLabel* pnl_noData = nullptr;

protected:
    // A counter line of the frame: its caption and the label that shows "n冊 ".
    QLabel* addCounter(const QString& caption, const char* name);
    static QString counted(int n);
    // Starts the timer at the interval the settings key asks for.
    void startQueue(const QString& iniKey);
    // True when the service is set up; else the librarian, who asked for it, is told so.
    bool pServiceAsked(bool setUp);
    // One title; false stops the queue until the screen is opened again.
    virtual bool tick() = 0;
    void FormClose() override;

private:
    int mCounters = 0;
    bool mStopped = false;
};

}  // namespace bokla
