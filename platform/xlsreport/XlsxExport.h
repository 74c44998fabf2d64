#pragma once
// Writes the sheet model as an ".xlsx" workbook.
#include <QSet>
#include <QString>

namespace bokla::xls {

struct Workbook;

// True when the whole file was written; a failed write leaves no file behind.
bool writeXlsx(const Workbook& wb, const QString& path, QString* error);

// Spreadsheet sheet names: at most 31 characters, none of []:*?/\ , unique ignoring case.
QString sheetName(const QString& wanted, QSet<QString>& used);
// A header or footer of a spreadsheet: "&L" left "&C" centre "&R" right.
QString headerText(const QString parts[3]);

}  // namespace bokla::xls
