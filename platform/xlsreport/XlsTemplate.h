#pragma once
// Report templates: a JSON text describing sheets, styles and the page block
// (the format is described in README.md next to this file).
#include "platform/xlsreport/XlsModel.h"

namespace bokla::xls {

// Fills `out` with the template's sheets; false with a reason in `error`.
bool loadTemplate(const QString& path, Workbook& out, QString* error);
bool parseTemplate(const QByteArray& text, Workbook& out, QString* error);

}  // namespace bokla::xls
