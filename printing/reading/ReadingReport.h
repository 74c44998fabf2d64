#pragma once
// The print run the statistics screens share: the report opened from its template, filled
// under "印刷準備中" with a cancel button, then previewed, or discarded when cancelled; and
// the database error shown without its reason.
#include <QString>
#include <functional>
#include <stdexcept>

class QWidget;

namespace bokla {

struct TReadingReport {
    QString templatePath;  // the full path
    QString sheet;         // the template sheet of the first page
    QString caption;       // the preview's caption
    QString saveName;      // the preview's save name
    int canvasScale = 0;   // 0: not set
};
// The step given to fill is asked after each entry (n from 1 of total) and false cancels.
using TReadingStep = std::function<bool(int n, int total)>;
// Runs the report; fill returns false when cancelled. The report is always released and mpID
// back at 0; an error is thrown on after the release.
void cpRunReadingReport(QWidget* screen, int& mpID, const TReadingReport& report,
                        const std::function<bool(int id, const TReadingStep& step)>& fill);
// Logs the error and shows E/00001 with the SQL state only.
void cpShowReadingError(QWidget* screen, const std::exception& e);

}  // namespace bokla
