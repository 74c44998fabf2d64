#pragma once
// Bulk deletion of the current library's data: all loans, all reservations, the invalid or all
// users with their loans and reservations, or the catalogue and holdings with everything that
// hangs on them; chosen on the screen, confirmed on a summary and by a number typed back, and
// done in one transaction. Copies lent or borrowed between schools stay, with their records.
#include <QString>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

struct TDataDeleteChoice {
    bool book = false;
    bool rental = false;
    bool reserve = false;
    bool userParent = false;
    bool userValid = false;  // users: only the invalid ones
    bool userAll = false;    // users: all of them
};

// The summary's four texts: books, loans, reservations, users.
struct TDataDeleteSummary {
    QString book, rental, reserve, user;
};
TDataDeleteSummary cfDataDeleteSummary(const TDataDeleteChoice& c);

// The deletion in one transaction; throws (and deletes nothing) when any step fails. Copies set
// aside for invalid users who are deleted go to the next waiting reservation of their record.
void cpDataDelete(const TDataDeleteChoice& c);

class TfDataAllDelete : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfDataAllDelete(QWidget* owner = nullptr);
    bool fInitControl();
    bool fCheckData();

protected:
    void FormCreate() override;
    void FormClose() override;

private:
    void cbxBookAndUserParentClick();
    void cbxRentalAndReserveClick();
    void btnExecuteClick();
    QCheckBox* cbxBook = nullptr;
    QCheckBox* cbxRental = nullptr;
    QCheckBox* cbxReserve = nullptr;
    QCheckBox* cbxUserParent = nullptr;
    QLabel* lblBook = nullptr;
    QLabel* lblRental = nullptr;
    QLabel* lblReserve = nullptr;
    QGroupBox* grpUser = nullptr;
    QRadioButton* rbtUserValid = nullptr;
    QRadioButton* rbtUserAll = nullptr;
};

class TfDataAllDeleteKakunin : public TfBaseDialog {
    Q_OBJECT
public:
    explicit TfDataAllDeleteKakunin(QWidget* owner = nullptr);
    void pSetCheckBoxStatus(bool blnArgBook, bool blnArgRental, bool blnArgReserve, bool blnArgUserParent,
                            bool blnArgUserValid, bool blnArgUserAll);
    bool fInitControl();
    bool fDataDelete();

protected:
    void FormShow() override;

private:
    void btnExecuteClick();
    TDataDeleteChoice mChoice;
    QLabel* lblBookMsg = nullptr;
    QLabel* lblRentalMsg = nullptr;
    QLabel* lblReserveMsg = nullptr;
    QLabel* lblUserMsg = nullptr;
};

class TfDataAllDeleteCheck : public TfBaseDialog {
    Q_OBJECT
public:
    explicit TfDataAllDeleteCheck(QWidget* owner = nullptr);
    static constexpr int mrConfirmed = 100, mrStopped = 200;
    QString number() const;

protected:
    void FormShow() override;

private:
    void btJikkouClick();
    QLabel* lblNo = nullptr;
    QLabel* lblRandomNo = nullptr;
    QLineEdit* edtNo = nullptr;
};

}  // namespace bokla
