#pragma once
// The archive wrapper: pack and unpack requests as console-archiver command lines, run
// by the "7zz" program.
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace bokla {

class TplArchiever7ZIP : public QObject {
    Q_OBJECT
public:
    explicit TplArchiever7ZIP(QWidget* owner);
    ~TplArchiever7ZIP() override;

    // Runs a command line ("x -r ... -o"dest" -p"pw""); true when the archiver ran. The
    // outcome is judged from the message (a wrong password contains "Password Error").
    bool Execute(const QString& command, QString& message);
    bool UnPackFiles(const QString& source, const QString& destination, QString& message);
    bool UnPackFiles2(const QString& source, const QString& destination, const QString& password, QString& message);
    bool PackFiles(const QStringList& sources, const QString& destination, QString& message);
    bool PackFiles(const QString& source, const QString& destination, QString& message);
    QString GetVersion();
    // The deepest common folder (trailing "/"); the entries become relative to it.
    static QString GetBasePath(QStringList& list);
    static QString AddQuotedStr(const QString& text);
    // The archiver program is there.
    bool available() const { return FDllHandle; }

private:
    bool FDllHandle = false;
    QWidget* FHandle = nullptr;
};

}  // namespace bokla
