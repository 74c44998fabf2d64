#pragma once
// The logon program's sequence: wait the configured seconds, apply a cabinet waiting in
// "BoklaV71" while no program of the system runs, then start the launcher or the main
// program. Its small window shows the step; there is no message loop.
#include <QDialog>
#include <QString>

class QLabel;

namespace bokla::update {

class TfStartup : public QDialog {
    Q_OBJECT
public:
    explicit TfStartup(QWidget* parent = nullptr);
    void ppSetMainLabel(const QString& text);
    void ppSetGuideLabe(const QString& text);
    QLabel* lblMain;
    QLabel* lblGuide;
    QLabel* lblVersion;
};

class TStartupRun {
public:
    // The pauses between the steps, so that each step can be read.
    int stepWaitMs = 500;
    // The running program's own file name (its new version is left as a pending copy).
    QString ownProgram = QStringLiteral("BoklaBoot");
    // The database answered at the start: only then are the steps logged.
    bool logging = false;
    // The start-up sequence; form may be null.
    void run(TfStartup* form);
    // Applies a cabinet from the incoming folder with its log rows; false when it failed.
    bool applyCab(const QString& cab);

private:
    void pause(int ms);
    void guide(TfStartup* form, const QString& text);
};

// [Luncher] "StartupWait" as seconds; 0 when it is not a positive integer.
int cfStartupWaitSeconds();

}  // namespace bokla::update
