#pragma once
// The grade and class (or special class) filter of the report screens: the plain panel when
// the library has no special class, else the group box with the two radio buttons; set up,
// enabled and read the same way on every screen. With it the condition a master combo's
// choice makes, and the statistics screens' captions, combos and periods.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>
#include <functional>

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
// The filter's behaviour on controls a screen built itself: the two radio buttons exclusive,
// a click on them running onClick (cpGroupFilterClick when empty), a grade chosen refilling
// the class list beside it.
void cpWireGroupFilter(TfReportFrame* form, TGroupFilter& g, std::function<void()> onClick = {});
// Fills the lists for the library's special classes and shows the panel that fits.
void cpSetupGroupFilter(TGroupFilter& g, const QVector<TSpClassRec>& spClasses);
// The radio buttons' effect: the grade and class lists (and the sort box) or the
// special-class list enabled.
void cpGroupFilterClick(TGroupFilter& g);
TGroupChoice cfGroupChoice(const TGroupFilter& g);

// A choice of a master combo on a column: "" nothing, "NULL" the column IS NULL, else the
// column equals the id, bound as name.
void cpAddChoiceCondition(QStringList& where, QVariantMap& binds, const QString& column, const QString& id,
                          const QString& name);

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
