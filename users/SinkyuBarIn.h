#pragma once
// Step 1 of the promotion wizard by barcode: the pupils of one new class scanned in the
// order of their new attendance numbers (or a whole class carried up, or a pupil who moved
// in added), numbered, and written in one transaction with one history row per pupil.
#include <QDate>
#include <QVector>
#include <QWidget>
#include <functional>

#include "foundation/WidgetFwd.h"

namespace bokla {

// One row of the barcode list (the grid's columns 4 to 22).
struct TBarInRow {
    bool tennyu = false;   // a pupil who moved in: inserted, no history
    QString userId;        // 4
    QString newGradeName;  // 6
    QString newClassName;  // 7
    QString attendNo;      // 8, the new attendance number
    QString oldGradeName;  // 9
    QString oldClassName;  // 10
    QString oldAttendNo;   // 11
    QString userName;      // 12
    QString sexName;       // 13
    QString kindName;      // 14
    QString newGradeId;    // 16
    QString oldGradeId;    // 17
    QString newClassId;    // 18
    QString oldClassId;    // 19
    QString sexCode;       // 20
    QString kindId;        // 21
    QString userNameYomi;  // 22
};

// The library's grades below 99 that are valid, by id (id, grade_name).
QVector<QPair<QString, QString>> cfBarInGradeList();
// The grade n places after (before for n < 0) the given one; empty when none.
QPair<QString, QString> cfBarInGradeStep(const QVector<QPair<QString, QString>>& grades, const QString& gradeId, int n);

// The valid pupil with that stored id as an existing row (no new values yet); false when none.
bool cfBarInReadUser(const QString& id, TBarInRow& row);
// The pupils of the grade (and the class when given) not placed in the new year yet.
QVector<TBarInRow> cfBarInClassRows(const QString& gradeId, const QString& classId, const QDate& today);

struct TBarInRun {
    QDate today = QDate::currentDate();
    QString caption;
    const QObject* sender = nullptr;
    std::function<void(int n, int total)> progress;  // may throw to cancel: nothing is kept then
};
// Every row in list order in one transaction: pupils placed in the new year with their old
// placement kept once per year in m_user_history, pupils who moved in inserted. Throws on
// any failure with nothing of it kept.
void fBarInExecuteAll(const QVector<TBarInRow>& rows, const TBarInRun& run);

class TSinkyuBarInPage : public QWidget {
    Q_OBJECT
public:
    explicit TSinkyuBarInPage(QWidget* form);

    void pInitialize();  // grade list, boxes on their first item, empty list
    int rowCount() const { return mRows.size(); }
    void clearList();
    const QVector<TBarInRow>& rows() const { return mRows; }
    // Next is blocked while the list holds rows.
    std::function<void(bool blocked)> onBlockNext;
    QHBoxLayout* navRow = nullptr;

    QComboBox* cboBarInGrade = nullptr;
    QComboBox* cboClass = nullptr;
    QPushButton* btBarInRead = nullptr;
    QLabel* lblBarInUserId = nullptr;
    QLineEdit* edtBarInUserId = nullptr;
    QPushButton* btBarInAddTennyu = nullptr;
    QPushButton* btBarInClear = nullptr;
    QPushButton* btBarInMochiagari = nullptr;
    QPushButton* btBarInRenban = nullptr;
    QPushButton* btBarInUpdate = nullptr;
    QTableWidget* stgBarIn = nullptr;
    int mintBarInDataCount = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void btBarInReadClick();
    void edtBarInUserIdKeyPress();
    void btBarInMochiagariClick();
    void btBarInAddTennyuClick();
    void btBarInRenbanClick();
    void stgBarInMouseUp(int row, int col);
    void stgBarInKeyPress(QKeyEvent* k);
    void btBarInClearClick();
    void btBarInUpdateClick();
    void pLayout();
    void pDraw();
    bool chosen() const;
    // The row goes on the list into the new grade and class chosen above it.
    void pAddToChosenClass(TBarInRow r);

    QWidget* mForm;
    QVector<TBarInRow> mRows;
    QVector<QPair<QString, QString>> mlstBarInGrade;
};

}  // namespace bokla
