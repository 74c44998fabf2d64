#pragma once
// The grade and class (or special class) filter of the statistics screens' pages: the plain
// panel when the library has no special class, else the group box with "通常印刷" and
// "学級名による印刷"; set up, enabled and read the same way on every page.
#include <QString>
#include <QVector>

#include "foundation/WidgetFwd.h"

namespace bokla {

class TfReportFrame;
struct TSpClassRec;

// The choice read from a filter. Combo texts: "" the first item, "NULL" the blank item,
// else the id.
struct TGroupChoice {
    bool spClassMode = false;
    QString gradeId, classId, spClassId;
};

struct TGroupFilter {
    QWidget* pnlNormal = nullptr;
    QComboBox* grade = nullptr;
    QComboBox* cls = nullptr;
    QCheckBox* sort = nullptr;  // "年組番の順に表示", only where asked
    QGroupBox* pnlEx = nullptr;
    QRadioButton* rbtNormal = nullptr;
    QRadioButton* rbtSp = nullptr;
    QComboBox* gradeEx = nullptr;
    QComboBox* clsEx = nullptr;
    QCheckBox* sortEx = nullptr;
    QComboBox* spEx = nullptr;
    bool withSpClasses = false;  // the library has special classes (set by the set-up)
};

// Builds the controls named after prefix ("CN" gives cmbCNGradeName ...) at y in box; a
// grade chosen refills the class list beside it, a radio button enables its combos.
void cpBuildGroupFilter(TfReportFrame* form, QWidget* box, TGroupFilter& g, const QString& prefix, int y,
                        const QString& normalCaption, bool withSort);
// Fills the lists for the library's special classes and shows the panel that fits.
void cpSetupGroupFilter(TGroupFilter& g, const QVector<TSpClassRec>& spClasses);
// The radio buttons' effect: the grade and class lists (and the sort box) or the
// special-class list enabled.
void cpGroupFilterClick(TGroupFilter& g);
TGroupChoice cfGroupChoice(const TGroupFilter& g);

// A period of two date fields with their calendar buttons (tags tagFrom and tagFrom + 1,
// named "btnCalendar<tag + 1>"), the caption at x, y and "～" between them.
struct TPeriodFields {
    QLabel* caption = nullptr;
    QLineEdit* from = nullptr;
    QLineEdit* to = nullptr;
    QPushButton* calFrom = nullptr;
    QPushButton* calTo = nullptr;
};
TPeriodFields cfAddPeriodFields(TfReportFrame* form, QWidget* box, const QString& caption, const QString& fromName,
                                const QString& toName, int tagFrom, int x, int y);

}  // namespace bokla
