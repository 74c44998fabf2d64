#pragma once
// The user search dialog: a user found by name or reading when the card is not at hand;
// the chosen number goes back to the screen that opened it (modal result 3).
#include <QVector>

#include "foundation/BaseForm.h"

class QLineEdit;
class QTableWidget;

namespace bokla {

class TGridNavigator;

struct TSearchUserRow {
    QString id;
    QString nen_kumi_ban_str;
    QString user_name;
};

// The "年組番" text of the user alias u (grade joined as g, class as c): each part that is
// missing is left out instead of blanking the whole text.
QString cfNenKumiBanSql();

// Enrolled valid users of the library whose name or reading key contains the text (made
// a search key by cfMkStr), limited to the groups of the comma list (empty: every group),
// ordered by number (the user query, fSetUserDataGetSQL). Throws on a database failure.
QVector<TSearchUserRow> cfSearchUsers(const QString& text, const QString& groupList);

class TfSearchUser : public TfBaseForm {
    Q_OBJECT
public:
    static constexpr int mrChosen = 3;

    explicit TfSearchUser(QWidget* owner = nullptr);
    QString fGetUserId() const { return mstrUserId; }
    void pSetUserId(const QString& id) { mstrUserId = id; }

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    void buildControls();
    void fInitControl();
    bool fCheckData();
    bool fFindUser();
    void btnUserFindClick();
    void editUserYomiKeyDown() { btnUserFindClick(); }
    void DBGrid1KeyDown() {
        if (!mRows.isEmpty()) fSetUserIdAndCloseForm();
    }
    void fSetUserIdAndCloseForm();
    void btnCloseClick() { done(QDialog::Accepted); }
    void pClearGrid();

    bool pblnInitialize = true;
    QString mstrUserId;
    QVector<TSearchUserRow> mRows;
    QLineEdit* editUserYomi = nullptr;
    QTableWidget* DBGrid1 = nullptr;
    TGridNavigator* DBNavigator1 = nullptr;
};

// Registers the dialog as the user search of the screens that offer one.
void registerSearchUserDialog();

}  // namespace bokla
