#pragma once
// The statistics screens' print run: the report opened from its template, filled under
// "印刷準備中" with a cancel button, then previewed, or discarded when cancelled; and the
// database error shown without its reason.
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>

#include "foundation/GroupFilter.h"
#include "foundation/WidgetFwd.h"
#include "printing/reading/ReportRun.h"

namespace bokla {

struct TReadingReport {
    QString templatePath;  // the full path
    QString sheet;         // the template sheet of the one page; empty: fill makes the pages
    QString caption;       // the preview's caption
    QString saveName;      // the preview's save name
    int canvasScale = 0;   // 0: not set
    bool hideSaveButton = false;
};
// The print run of a report opened from its template (ReportRun.h); fill returns false when
// cancelled.
void cpRunReadingReport(QWidget* screen, int& mpID, const TReadingReport& report,
                        const std::function<bool(int id, const TStatStep& step)>& fill);
void cpRunReadingReport(QWidget* screen, int& mpID, const TReadingReport& report,
                        const std::function<TReportEnd(int id, const TStatStep& step)>& fill);
// The temporary-loan option on rental: " and ..." for 0 (left out) and 2 (only them).
QString cfIchijiCondition(int option);  // with the reading records (ReadingRecord.cpp)
// A column's value as text, empty for NULL.
QString cfFieldText(const QVariant& v);
// The marker's cell moved dx columns and dy rows gets the text or the number.
void cpPutCellText(int id, const QString& marker, int dx, int dy, const QString& value);
void cpPutCellNumber(int id, const QString& marker, int dx, int dy, double value);
// The library's protection level of personal data (smallint_3 of m_library_yobi), 0 when unset.
int cfLibraryPrivLevel();
// Pupils' names with their loans may be shown: the operator has the privacy right and the
// library does not keep loan histories out of sight (protection level below 4).
bool cfPersonalHistoryShown();
// A number as "#,##0".
QString cfGrouped(int n);
// Makes a placed field a loan-count field: three characters, right-aligned, digits only
// (typed or pasted), a text of two or more digits rewritten as its number ("007" reads 7).
QLineEdit* cfStatCountEdit(QLineEdit* e);
// A tab panel of the statistics screens: a strip that answers a click.
class TTabStrip : public QLabel {
public:
    TTabStrip(QWidget* parent, const QString& text, std::function<void()> onClick);

protected:
    void mousePressEvent(QMouseEvent*) override;

private:
    std::function<void()> mClick;
};
// Logs the error and shows E/00001 with the SQL state only.
void cpShowReadingError(QWidget* screen, const std::exception& e);

}  // namespace bokla
