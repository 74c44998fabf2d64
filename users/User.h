/*
 * Declares the register screen as a Qt form: grade and class tabs, a user grid, and a detail area
 * that is browsed, added to or edited. The overrides of TfBaseForm and the Qt event handlers are
 * the ways in; the private methods build the widgets, load rows and switch modes. Form-wide state
 * sits in plain members, so a change to one method has to be weighed against the others that read
 * the same flags.
 */
#pragma once
// The user register: users listed by grade and class, kept one at a time.
#include <QStringList>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "users/UserData.h"

class QTabBar;

namespace bokla {

namespace db {
// A forward declaration is enough here because bindTab takes the query by reference.
class Query;
}

class TfUser : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfUser(QWidget* owner = nullptr);

    // These public members have no setter, so code holding the form can change them without the
    // form being told.
    int mintUserIdLength = 0;
    QStringList parrGradeId, parrGradeName, parrClassId, parrClassName;
    int pintSelectGradeIdx = 0;
    int pintSelectClassIdx = 0;
    bool mblnAddFlg = false;
    bool mblnChangeEventFlg = false;
    bool pblnSet = false;
    // A plain int that carries a TTorokuSyubetu value; it starts as a normal user, not a new
    // student.
    int rgrpTorokuSyubetu = tsNormal;

    QString currentUserId() const;

protected:
    void FormCreate() override;
    void FormClose() override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    enum Mode { mBrowse, mAdd, mEdit };
    void buildTop();
    void buildTabs();
    void buildList();
    void buildDetail();
    void buildButtons();
    void fillMasters();
    QString tabCondition() const;
    void bindTab(db::Query& q) const;
    void loadList(const QString& keepId = QString());
    void loadCounts();
    void loadMaxima();
    void reloadAll(const QString& keepId = QString());
    void setMode(Mode m);
    void clearDetail();
    void fillDetail(int row);
    void applyGroupRule();
    void showHelp();
    void duplicateCheck();
    bool confirmLeave();
    void selectTabs(const QString& gradeId, const QString& classId, int newStudent);
    void tabChanged(bool grade, int index);
    void markChanged();
    void nameChanged(const QString& text);

    void btnAddClick();
    void btnSaveClick();
    void btnCancelClick();
    void btnDeleteClick();
    void btnUserFindClick();
    void btn_hikitsugiClick();
    void btn_OutputFileClick();
    void openRow();

    // The widget pointers start null, so nothing may go through them until the widgets have been
    // created and assigned.
    QTabBar* tabGrade = nullptr;
    QTabBar* tabClass = nullptr;
    QTableWidget* dbgridUserItiran = nullptr;
    QCheckBox* cbxDispValid = nullptr;
    QLabel* lblMan = nullptr;
    QLabel* lblWoman = nullptr;
    QLabel* lblNone = nullptr;
    QLabel* lblTotal = nullptr;
    QLabel* lblMaxId = nullptr;
    QLabel* lblMaxGradeId = nullptr;
    QComboBox* cmbKindUser = nullptr;
    QComboBox* cmbGrade = nullptr;
    QComboBox* cmbClass = nullptr;
    QComboBox* cmbSex = nullptr;
    QComboBox* cmbSpclass = nullptr;
    QLabel* lblSpclass = nullptr;
    QLabel* lblUserId = nullptr;
    QLineEdit* editAttendNo = nullptr;
    QLineEdit* editUserId = nullptr;
    QLineEdit* editUserName = nullptr;
    QLineEdit* editUserNameYomi = nullptr;
    QRadioButton* rbtnValidFlgYuko = nullptr;
    QRadioButton* rbtnValidFlgMuko = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnDelete = nullptr;
    QFrame* pnlDelete = nullptr;
    QCheckBox* cbxDeleteFlg = nullptr;
    QTextEdit* redHelp1 = nullptr;
    QTextEdit* redHelp2 = nullptr;
    QTextEdit* redDetailHelp = nullptr;
    Mode mMode = mBrowse;
    bool mTabGuard = false;
};

}  // namespace bokla
