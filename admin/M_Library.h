#pragma once
// The library master: name, codes and password, barcode formats, reservation and hold rules,
// loan-count accumulation, future dates, the protection level and the two designs.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// The protection list from the present level: only it and the higher ones.
QStringList cfPrivLevelChoices(int level);
// The level a choice of that list sets; -1 for the first entry (no change).
int cfPrivLevelTarget(int level, int chosenIndex);
// Raises the library's level and purges history in one transaction: at 5 every returned
// loan, above 2 the holding state-change log. The row is locked and the level read again,
// so a raise made meanwhile elsewhere is not undone. Returns the level found before.
int cpRaisePrivLevel(const QString& libId, int newLevel);

class TfM_Library : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfM_Library(QWidget* owner = nullptr);

    int mintPrivLevel = 0;
    bool mblnPrivLevelUpd = false;
    QString mstrSelectLogin;
    QString mstrSelectBack;
    struct TColor {
        int id = 0;
        QString name;
        unsigned color = 0;
        QString vbRepId;
    };
    QList<TColor> maryBackColor;
    QList<TColor> maryForeColor;

    bool editing() const { return !mEdits.isEmpty() || !mYobiEdits.isEmpty(); }
    void imgPostClick();
    void btChangeClick();
    void btLoginClick();
    void btBackClick();
    void cboPrivLevelChange();
    void pSetPrivLevelList();

    QLineEdit* edit(const char* name) const;
    QComboBox* combo(const char* name) const;
    QPushButton* imgPost = nullptr;
    QPushButton* btChange = nullptr;
    QPushButton* btLogin = nullptr;
    QPushButton* btBack = nullptr;
    QComboBox* cboPrivLevel = nullptr;
    QLabel* lblPrivComment = nullptr;
    QLabel* lblAccnPlus = nullptr;
    QLabel* lblLibNameImage = nullptr;

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void done(int r) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildFields();
    void buildLists();
    void loadRows();
    void pLock(bool locked);
    void pSetCdEnabled(bool book);
    void markEdit(const QString& column, const QVariant& value, bool yobi = false);
    void pUpdateImgPost();
    void cancelEdits();
    bool postEdits();
    QMap<QString, QVariant> mEdits;
    QMap<QString, QVariant> mYobiEdits;
    QMap<QString, QVariant> mRow;
    QMap<QString, QVariant> mYobiRow;
    bool mDesignChanged = false;
    bool mLoading = false;
    bool mLocked = true;
    bool mActivated = false;
    QButtonGroup* rgReserve = nullptr;
    QButtonGroup* rgTorioki = nullptr;
    QButtonGroup* rgRentalRuisekiSum = nullptr;
};

}  // namespace bokla
