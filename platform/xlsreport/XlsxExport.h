#pragma once
// Writes the sheet model as an ".xlsx" workbook.
#include <QString>

namespace bokla::xls {

struct Workbook;

// True when the whole file was written; a failed write leaves no file behind.
bool writeXlsx(const Workbook& wb, const QString& path, QString* error);

}  // namespace bokla::xls
