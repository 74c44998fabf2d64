#pragma once
// Operation and error logs.
#include <QString>
#include <QStringList>
#include <exception>

class QObject;

namespace bokla {

// Operation and error logs. They never throw: a row that cannot be written goes to
// standard error and to the local log file (size-capped, one older generation kept).
void cpSetOpaLog(const QObject* sender, const QString& text);
// Many rows of one sender in one statement, in the order given.
void cpSetOpaLogs(const QObject* sender, const QStringList& texts);
void cpSetSysErrLog(const QObject* sender, const std::exception& error);
void cpSetSysErrLog2(const QObject* sender, const QString& text);
// Closes the error log's own connection (kept between rows).
void cpCloseSysErrLog();
// "BoklaLog.txt" in the program folder; the older generation is "BoklaLog.1.txt".
QString cfLocalLogPath();
QString cfClassName(const QObject* sender);

}  // namespace bokla
