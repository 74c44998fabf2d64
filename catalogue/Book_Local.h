#pragma once
// The holding editor: one copy of book_local (holding mode, pstrAccn given) or the copy being
// registered (work mode), with call number and spine label kept in step with the marks.
#include <QDate>
#include <QString>
#include <QVariantMap>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// What storing a copy may refuse: a message code (I/...) or the Part's own text, the column
// whose field gets the focus; clearLossDate when the withdrawal date goes with a notice.
struct TBookLocalCheck {
    QString code;
    QString text;
    QString column;
    bool clearLossDate = false;
    bool refused() const { return !code.isEmpty() || (!text.isEmpty() && !clearLossDate); }
};
// The date checks before a store, in their order. Date texts are "yyyy/MM/dd" or blank (the
// empty mask); unknownEditable / lostEditable say whether those dates may be entered;
// futureAllowed is m_library_yobi.smallint_7 not 0.
TBookLocalCheck fChkBookLocal(const QVariantMap& row, bool unknownEditable, bool lostEditable, const QDate& today,
                              bool futureAllowed);

// Stores the changed columns of the copy of the current library in one transaction: texts
// cleaned (the note keeps its line breaks), the class mark normalised, sync_flg 1, and the
// copy's book-list entry given the copy's valid_flg.
void cpPostBookLocal(const QString& accn, const QVariantMap& changed);
// The same cleaning on this workstation's work copy row.
void cpPostWorkLocal(const QVariantMap& changed);

class TfBook_Local : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBook_Local(QWidget* owner = nullptr);
    QString pstrAccn;

    // Returns false when a check refused the store (the editor stays open).
    bool imgPostClick();
    void BackImg1Click();
    void btToAccnClick();
    bool changed() const { return mEditing; }

protected:
    void FormCreate() override;
    // The first showing does the work of the first activation: the dialog is modal.
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool workMode() const { return pstrAccn.isEmpty(); }
    void pLoad();
    void pShow();
    void pSetEditing();
    void pEdited(const QString& column, const QVariant& value);
    void pRebuildMarks();
    void pStatusRules();
    void pFillPutplace();
    void pBuildIllBlock(QVBoxLayout* lay);
    QLineEdit* edit(const QString& column);
    QComboBox* combo(const QString& column);

    bool pblnInitialize = true;
    bool mblnChangeEvent = true;
    bool mLoading = false;
    bool mEditing = false;
    bool mClosing = false;
    QVariantMap mRow;
    QVariantMap mChanged;
    QMap<QString, QWidget*> mWidgets;
    QCheckBox* cbAskmarc = nullptr;
    QCheckBox* cbLabel = nullptr;
    QLabel* lblRentalCondition = nullptr;
    QLabel* lblToAccnNote = nullptr;
    QGroupBox* grpIll = nullptr;
    QLabel* lblIllLibName = nullptr;
    QLabel* lblRecord = nullptr;
    QWidget* pnlRecord = nullptr;
    QPushButton* btToAccn = nullptr;
    QPushButton* imgPost = nullptr;
    QPushButton* BackImg1 = nullptr;
};

}  // namespace bokla
