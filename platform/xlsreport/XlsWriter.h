#pragma once
// Writes the sheet model as an Excel 97-2003 workbook: BIFF8 records in an OLE compound file.
#include <QByteArray>
#include <QString>

namespace bokla::xls {

struct Workbook;

// The "Workbook" stream alone; empty with a reason in error when the model does not fit the
// format (more than 65,536 rows or 256 columns on a sheet, a text longer than 32,767 characters).
QByteArray biff8Stream(const Workbook& wb, QString* error);
// True when the whole file was written; a failed write leaves no file behind.
bool writeXls(const Workbook& wb, const QString& path, QString* error);

// ".pdf" a PDF, ".xls" this format, any other name an ".xlsx" workbook.
bool writeWorkbookFile(const Workbook& wb, const QString& path, QString* error);

}  // namespace bokla::xls
