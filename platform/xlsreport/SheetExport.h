#pragma once
// A list written as an ".xls" workbook on a template: one row a record from its second row
// on, one cell a value, then saved.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace bokla {

// valuesOf(i) gives record i's cells from column 0; the column keptColumn (-1: none) keeps
// the template's cell. step(n, total) is told after each record. True when the file was
// written; an error is thrown on after the report is released.
bool cfWriteSheetXls(QWidget* owner, const QString& templatePath, const QString& sheet, int rows,
                     const std::function<QStringList(int)>& valuesOf, const std::function<bool(int, int)>& step,
                     const QString& path, int keptColumn = -1);

}  // namespace bokla
