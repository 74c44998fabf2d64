/*
 * Builds and runs a two-panel choice of grade and class and turns the result into SQL conditions.
 * cpBuildGroupFilter creates and wires the controls; cpSetupGroupFilter must follow, since it
 * notes whether special classes exist, shows the panel that fits and fills the lists.
 * cfGroupChoice then reads the panel picked by that flag, and cpAddChoiceCondition turns one id of
 * the choice into a where clause. The state lives in the caller's TGroupFilter, whose address the
 * signal handlers keep. cfAddPeriodFields stands apart and lays out a pair of date fields.
 */
#include "foundation/GroupFilter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "foundation/MasterList.h"
#include "foundation/ReportFrame.h"
#include "foundation/ScreenKit.h"

namespace bokla {

// Both panels are built over the same place in box, whatever the library has; cpSetupGroupFilter
// later decides which one shows. g must stay at its address while form lives, because the wiring
// at the end captures a pointer to it.
void cpBuildGroupFilter(TfReportFrame* form, QWidget* box, TGroupFilter& g, const QString& prefix, int y,
                        const QString& normalCaption, bool withSort) {
    g.pnlNormal = cfPlaced<QWidget>(box, QStringLiteral("pnl%1GradeClassNormal").arg(prefix), QRect(8, y, 560, 30));
    cfPlacedLabel(g.pnlNormal, nullptr, QStringLiteral("学年・クラス"), QRect(2, 2, 90, 24));
    g.grade = cfPlaced<QComboBox>(g.pnlNormal, QStringLiteral("cmb%1GradeName").arg(prefix), QRect(96, 2, 130, 24));
    cfPlacedLabel(g.pnlNormal, nullptr, QStringLiteral("年"), QRect(230, 2, 16, 24));
    g.cls = cfPlaced<QComboBox>(g.pnlNormal, QStringLiteral("cmb%1ClassName").arg(prefix), QRect(250, 2, 110, 24));
    cfPlacedLabel(g.pnlNormal, nullptr, QStringLiteral("組"), QRect(364, 2, 16, 24));
    g.pnlEx = cfPlaced<QGroupBox>(box, QStringLiteral("pnl%1GradeClassEx").arg(prefix), QRect(8, y - 9, 524, 64));
    g.rbtNormal = cfPlacedRadio(g.pnlEx, QStringLiteral("rbt%1GradeClassSelect").arg(prefix), normalCaption,
                                QRect(6, 4, 120, 24));
    g.gradeEx = cfPlaced<QComboBox>(g.pnlEx, QStringLiteral("cmb%1GradeNameEx").arg(prefix), QRect(130, 4, 120, 24));
    cfPlacedLabel(g.pnlEx, nullptr, QStringLiteral("年"), QRect(254, 4, 16, 24));
    g.clsEx = cfPlaced<QComboBox>(g.pnlEx, QStringLiteral("cmb%1ClassNameEx").arg(prefix), QRect(272, 4, 100, 24));
    cfPlacedLabel(g.pnlEx, nullptr, QStringLiteral("組"), QRect(376, 4, 16, 24));
    g.rbtSp = cfPlacedRadio(g.pnlEx, QStringLiteral("rbt%1SpClassSelect").arg(prefix),
                            QStringLiteral("学級名による印刷"), QRect(6, 34, 120, 24));
    cfPlacedLabel(g.pnlEx, nullptr, QStringLiteral("学級名"), QRect(130, 34, 50, 24));
    g.spEx = cfPlaced<QComboBox>(g.pnlEx, QStringLiteral("cmb%1SpClassNameEx").arg(prefix), QRect(184, 34, 208, 24));
    // Without a sort box the two pointers keep the null they start with, so code that uses them
    // has to test first, as cpGroupFilterClick does.
    if (withSort) {
        g.sort = cfPlaced<QCheckBox>(g.pnlNormal, QStringLiteral("chk%1NenKumiSort").arg(prefix),
                                     QStringLiteral("年組番の順に表示"), QRect(390, 2, 160, 24));
        g.sortEx = cfPlaced<QCheckBox>(g.pnlEx, QStringLiteral("chk%1NenKumiSortEx").arg(prefix),
                                       QStringLiteral("年組番の順に表示"), QRect(396, 4, 124, 24));
    }
    cpWireGroupFilter(form, g);
}

void cpWireGroupFilter(TfReportFrame* form, TGroupFilter& g, std::function<void()> onClick) {
    // The group makes the two radio buttons exclusive even when a screen has given them different
    // parents; pnlEx owns it.
    auto* radios = new QButtonGroup(g.pnlEx);
    radios->addButton(g.rbtNormal);
    radios->addButton(g.rbtSp);
    TGroupFilter* gp = &g;
    // The default handler captures the pointer, not a copy, so it acts on the controls g holds at
    // the time of the click.
    if (!onClick) onClick = [gp] { cpGroupFilterClick(*gp); };
    for (QRadioButton* r : {g.rbtNormal, g.rbtSp}) QObject::connect(r, &QRadioButton::clicked, form, onClick);
    // activated comes only from a choice by the user, so the setCurrentIndex calls of the set-up
    // do not refill the class lists.
    QObject::connect(g.grade, qOverload<int>(&QComboBox::activated), form,
                     [gp] { TfReportFrame::pGradeChange(gp->grade, gp->cls); });
    QObject::connect(g.gradeEx, qOverload<int>(&QComboBox::activated), form,
                     [gp] { TfReportFrame::pGradeChange(gp->gradeEx, gp->clsEx); });
}

// Can be run again with another list: the flag, the visible panel and the entries chosen are all
// set anew. The grade and class lists of both panels are filled, the hidden one's too; the
// special-class list only when its panel shows.
void cpSetupGroupFilter(TGroupFilter& g, const QVector<TSpClassRec>& spClasses) {
    g.withSpClasses = !spClasses.isEmpty();
    g.pnlEx->setVisible(g.withSpClasses);
    g.pnlNormal->setVisible(!g.withSpClasses);
    if (g.withSpClasses) {
        TfReportFrame::cpSetSpClassCombo(g.spEx);
        g.spEx->setCurrentIndex(0);
    }
    for (QComboBox* c : {g.grade, g.gradeEx}) {
        TfReportFrame::cpSetGradeCombo(c);
        c->setCurrentIndex(0);
    }
    for (QComboBox* c : {g.cls, g.clsEx}) {
        TfReportFrame::cpSetClassCombo(c);
        c->setCurrentIndex(0);
    }
    if (g.withSpClasses) {
        // setChecked does not emit clicked, so the enabling has to be called by hand here. It is
        // cpGroupFilterClick that runs, not an onClick passed to cpWireGroupFilter.
        g.rbtNormal->setChecked(true);
        cpGroupFilterClick(g);
    }
}

void cpGroupFilterClick(TGroupFilter& g) {
    const bool normal = g.rbtNormal->isChecked();
    g.gradeEx->setEnabled(normal);
    g.clsEx->setEnabled(normal);
    if (g.sortEx) g.sortEx->setEnabled(normal);
    g.spEx->setEnabled(!normal);
}

// Fields that do not belong to the active mode stay empty, so cpAddChoiceCondition adds nothing
// for them. The flag is tested before the radio buttons because these count only when the group
// box is in use.
TGroupChoice cfGroupChoice(const TGroupFilter& g) {
    TGroupChoice c;
    if (!g.withSpClasses) {
        c.gradeId = cfGetMasterComboId(g.grade);
        c.classId = cfGetMasterComboId(g.cls);
    } else if (g.rbtSp->isChecked()) {
        c.spClassMode = true;
        c.spClassId = cfGetMasterComboId(g.spEx);
    } else {
        c.gradeId = cfGetMasterComboId(g.gradeEx);
        c.classId = cfGetMasterComboId(g.clsEx);
    }
    return c;
}

// Only id is bound; column and name become part of the SQL text. With column "grade_id", name "g"
// and id "3" the clause is "grade_id = :g" and binds holds g = "3"; with id "NULL" it is "grade_id
// is null" and nothing is bound. Each name may be used once per query, since insert replaces an
// earlier value.
void cpAddChoiceCondition(QStringList& where, QVariantMap& binds, const QString& column, const QString& id,
                          const QString& name) {
    if (id.isEmpty()) return;
    if (id == QLatin1String("NULL")) {
        where << column + QStringLiteral(" is null");
        return;
    }
    where << column + QStringLiteral(" = :") + name;
    binds.insert(name, id);
}

TPeriodFields cfAddPeriodFields(TfReportFrame* form, QWidget* box, const QString& caption, const QString& fromName,
                                const QString& toName, int tagFrom, int x, int y) {
    TPeriodFields p;
    p.caption = cfPlacedLabel(box, nullptr, caption, QRect(x, y, 90, 24));
    p.from = cfDateField(box, fromName.toLatin1().constData(), QRect(x + 94, y, 100, 24));
    // The button's name counts from one above the tag: tagFrom 4 gives tags 4 and 5, named
    // btnCalendar5 and btnCalendar6. Two periods on one form therefore need tagFrom values at
    // least 2 apart.
    p.calFrom =
        form->addCalendar(tagFrom, p.from, QStringLiteral("btnCalendar%1").arg(tagFrom + 1).toLatin1().constData());
    // addCalendar is given no position, so the button is placed beside its field here.
    p.calFrom->setGeometry(x + 196, y, 24, 24);
    cfPlacedLabel(box, nullptr, QStringLiteral("～"), QRect(x + 226, y, 20, 24));
    p.to = cfDateField(box, toName.toLatin1().constData(), QRect(x + 248, y, 100, 24));
    p.calTo =
        form->addCalendar(tagFrom + 1, p.to, QStringLiteral("btnCalendar%1").arg(tagFrom + 2).toLatin1().constData());
    p.calTo->setGeometry(x + 350, y, 24, 24);
    for (QLineEdit* e : {p.from, p.to}) form->cpBindFocusColours(e);
    return p;
}

}  // namespace bokla
