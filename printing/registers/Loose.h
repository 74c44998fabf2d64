#pragma once
// The overdue screen: the overdue loans of a chosen due date in this workstation's rows of
// tmp_loose_list, the forced return, missing and lost actions, the overdue list and the
// reminder letters (LoosePrint.h), and the saved comment lines.
#include <QDate>
#include <QString>
#include <QStringList>

#include "foundation/PupilGroup.h"
#include "foundation/ReportFrame.h"
#include "foundation/WidgetFwd.h"
#include "foundation/GroupFilter.h"

namespace bokla {

namespace db {
class Connection;
}

// The conditions of one extraction, kept so that each print rebuilds the work rows with
// exactly them. Every value is bound when the statement runs.
struct TLooseCond {
    QDate termDate;            // loans due on or before it
    int ichijiRental = 0;      // 0 temporary loans left out, 1 counted too, 2 only them
    QStringList kindUserIds;   // user groups; empty: no condition
    bool spClassMode = false;  // the special-class combo decides instead of grade and class
    // Combo choices: empty no condition, "NULL" the blank item (the column is NULL), else the id.
    QString gradeId, classId, spClassId;
    bool nenKumiSort = false;  // ordered by grade, class and number
    bool privChk = true;       // the operator may see pupils' names
};

// One row of the list, in the order of the extraction.
struct TLooseRow : TPupilGroupRec {
    int order_no = 0;
    int rental_id = 0;
    QString accn, title1, user_id, user_name;
    QString attend_no;  // empty when NULL
    QDate rental_date, term_date;
    QString naiyo, vol_mark, ren_id;
    int reserve_cnt = 0;
};
using TLooseRows = QVector<TLooseRow>;

// The order of the rows: "spclass_id, ..." in special-class mode, by grade, class and number
// when asked, else by due date.
QString cfLooseListSort(const TLooseCond& cond);
// Replaces the workstation's rows of tmp_loose_list with the overdue loans of the current
// library under the conditions, in one transaction; returns how many were found.
int cpFillLooseList(const TLooseCond& cond, const QString& clientKey);
int cpFillLooseList(db::Connection& conn, const TLooseCond& cond, const QString& clientKey);
// The workstation's rows, numbered in the given order (a cfLooseListSort text).
TLooseRows cfReadLooseList(const QString& clientKey, const QString& sort);

enum class TLooseAction { Return, Unknown, Lost };
// Ends the loan by force in one transaction: the loan closed with the server's date and time,
// for missing and lost the copy marked, the work row removed. False, with nothing changed,
// when the loan is no longer open or valid (returned meanwhile elsewhere) or the copy's row
// is gone. Database errors are thrown after the rollback.
bool cfLooseActionExecute(db::Connection& conn, TLooseAction action, int rentalId, const QString& accn,
                          const QString& userId, const QString& clientKey);

// The library's comment lines of the reminder letters; empty when the library has no row.
void cpGetLooseComments(QString& up, QString& down);
// Saves both lines for the current library (a row is made when there is none), bound as typed.
void cpSaveLooseComments(const QString& up, const QString& down);

class TfLoose : public TfReportFrame {
    Q_OBJECT
public:
    explicit TfLoose(QWidget* owner);
    ~TfLoose() override;

    // State the prints and the actions rely on.
    QString mstrKindUserId;
    TLooseCond mLooseCond;  // the conditions of the last extraction
    QString mstrLooseListSort;
    int mintIchijiRental = 0;

    void btnLooseSearchClick();
    void pGetLooseData();
    void btnSelectGroupClick();
    void btnDelayPrnClick();
    void btnLoosePrnClick();
    void btnLooseCommentSaveClick();
    bool fGridRowReturnExecute(const QString& strReturnId);
    bool fGridRowUnKnownExecute(const QString& strReturnId, const QString& strAccn);
    bool fGridRowLostExecute(const QString& strReturnId, const QString& strAccn, const QString& strUserId);
    // A click released on a cell of the list (row from 0, column of the grid).
    void dbgLooseListCellClick(int row, int column);
    const TLooseRows& listRows() const { return mRows; }

protected:
    void FormCreate() override;

private:
    void pBuildConditions();
    void pBuildList();
    void pBuildPrints();
    void pFillGroupCombos();
    void rbtGradeClassOrSpClassSelectClick();
    void pUpdateClassNewPage(QCheckBox* box);
    TLooseCond fCurrentCond() const;
    // Opens the list of the work rows; false when it failed (told and logged).
    bool pOpenList();
    // Rebuilds the work rows with the last extraction's conditions under "抽出中"; false when
    // that failed (told).
    bool fRebuild();
    bool fAction(TLooseAction action, const QString& id, const QString& accn, const QString& userId);
    void pLoose2SheetPrint();
    void pLoose4SheetPrint();
    void pLetters(bool twoFaces);

    TLooseRows mRows;
    QLineEdit* edtTermdate = nullptr;
    QPushButton* btnSelectGroup = nullptr;
    QLabel* lblSearchUserList = nullptr;
    QComboBox* cboIchijiRental = nullptr;
    TGroupFilter mGroup;
    QLabel* lblGradeNameEx = nullptr;
    QLabel* lblGradeNameExNen = nullptr;
    QLabel* lblClassNameExKumi = nullptr;
    QLabel* lblSpClassNameEx = nullptr;
    QPushButton* btnLooseSearch = nullptr;
    QLabel* lblLooseCount = nullptr;
    QTableWidget* dbgLooseList = nullptr;
    QCheckBox* chkDelayClassNewPage = nullptr;
    QPushButton* btnDelayPrn = nullptr;
    QLineEdit* edtLooseCommentUp = nullptr;
    QLineEdit* edtLooseCommentDown = nullptr;
    QRadioButton* rbt2SheetPrint = nullptr;
    QRadioButton* rbt4SheetPrint = nullptr;
    QCheckBox* chkDuplicate = nullptr;
    QPushButton* btnLooseCommentSave = nullptr;
    QPushButton* btnLoosePrn = nullptr;
    QString mstrLooseCommentUp, mstrLooseCommentDown;
};

}  // namespace bokla
