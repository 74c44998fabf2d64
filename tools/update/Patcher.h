#pragma once
// The update tool: installs the cabinet that lies beside it into the installed system,
// after its checks and the wait for running programs, with every replaced file kept for
// recovery and put back when the update fails.
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace bokla::update {

// True when a process of this program name runs (letter case ignored).
bool cfProcessRuns(const QString& name);
// Ends every process of this program name (not this one); the number ended.
int cfEndProcesses(const QString& name);

class TfMain : public QWidget {
    Q_OBJECT
public:
    enum TOutcome { NotRun, Refused, Failed, Done };
    // toolFolder: where the cabinet lies (the tool's own folder when empty).
    explicit TfMain(const QString& toolFolder = QString(), QWidget* parent = nullptr);

    QString mstrCabFile;
    QLabel* lblVersion;
    QLabel* lblInfo[6];
    QPushButton* btnClose;
    QTimer* timFormStart;
    // The pauses of the waiting loops.
    int endWaitMs = 200;
    int programWaitMs = 500;
    TOutcome outcome = NotRun;
    // Whether a program of that name runs (the process list).
    std::function<bool(const QString&)> processRuns = cfProcessRuns;
    std::function<int(const QString&)> endProcesses = cfEndProcesses;

    // The programs the update waits for, in order.
    static const QStringList& waitList();
    // The installed version as a number (0 without the program folder).
    int fVerCheck(const QString& programFolder) const;
    // The whole update, once.
    void timFormStartTimer();

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool refuse(const QString& line1, const QString& line2);
    bool waitFor(const QString& name, bool endIt);
    QString mToolFolder;
    QString mErrorText;
};

}  // namespace bokla::update
