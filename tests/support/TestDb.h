#pragma once
// Test support: every test binary gets a fresh database made from db/ and a program
// folder of its own (BOKLA_HOME); pconMain is connected to that database.
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "foundation/MsgBox.h"

namespace bokla::test {

// The test database's name (unique per binary run).
QString dbName();
// The program folder of this run (BOKLA_HOME), with a trailing "/".
QString homeDir();
// The checkout's root folder.
QString sourceDir();
// Runs SQL on the test database through the shared connection.
void exec(const QString& sql);
QVariant scalar(const QString& sql);
// Runs SQL as the cluster's superuser (roles the program's user may not make); fails the
// test when it does not run.
void superExec(const QString& sql);
// The program role's password of the test server: the settings give none, the programs
// find it in the password file of scripts/pg-local env (PGPASSFILE).
QString serverPassword();
// A whole file written (its folder made first) or read; the written path comes back.
QString writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);
// Writes BOKLALogin.ini from scratch.
void writeIni(const QString& text);
// Makes a further database from db/ (for restores and naming tests); dropped at exit.
QString makeDatabase(const QString& suffix);
// Makes a MARC database as the installation does (scripts/pg-local createdb marcdb...);
// dropped at exit.
QString makeMarcDatabase();
// Points the program's MARC connection at such a database, made once per test binary.
void useMarcDatabase();
void dropDatabase(const QString& name);

// Message boxes answered by the test and recorded.
class MsgRecorder {
public:
    MsgRecorder();
    ~MsgRecorder();
    std::vector<MsgBoxCall> calls;
    std::function<int(const MsgBoxCall&)> answer;  // default: the first button's result
    QString lastCode() const { return calls.empty() ? QString() : calls.back().kind + calls.back().code; }
};

}  // namespace bokla::test
