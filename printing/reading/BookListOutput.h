#pragma once
// The loan workbook of book lists: one row per user, one column per listed book, and in each
// cell the user's latest loan of that title within the period.
#include <QPair>
#include <QString>
#include <QVector>
#include <functional>

class QWidget;

namespace bokla {

namespace db {
class Connection;
}

inline constexpr char kBookListTemplate[] = "ブックリスト統計.xls";

struct TBookListOutCond {
    QString dateFrom, dateTo;  // "yyyy/MM/dd"; empty: no bound
    QString gradeId, classId;  // empty: no condition; "NULL": users without one
    int b1 = 0, b2 = 0;        // the classification and division
    QString kind1Name, kind2Name;
    QVector<QPair<int, QString>> targets;  // id and kind_name, in display order
};

// "期間：" with the bounds given, or "全て".
QString cfBookListPeriodText(const QString& from, const QString& to);
// Fills the template and writes the workbook to path; false when the file could not be
// written. progress(step, current, total) is told of each user (step 1) and target (step 2).
bool cfWriteBookListWorkbook(QWidget* owner, db::Connection& c, const TBookListOutCond& cond, const QString& path,
                             const std::function<void(int, int, int)>& progress = {});

}  // namespace bokla
