#pragma once
// Carrying a copy over to a new accession number, with its current loan, the reservation
// that set it aside and its book-list entries.
#include <QString>
#include <QVector>

#include "foundation/BaseForm.h"

class QLineEdit;

namespace bokla {

// Which field a refusal sends the focus to.
enum class TAccnCngField { None, Old, New };
struct TAccnCngCheck {
    QString code;  // I/ message code; empty when the change may go
    TAccnCngField focus = TAccnCngField::None;
};
// While the switch is 1 (the bulk holdings update's book editor is open), every carry-over done is
// recorded, so the caller's own list can follow the new numbers.
struct TAccnChangeList {
    QString oldaccn, newaccn;
};
extern int pintAccnChangeRecord;
extern QVector<TAccnChangeList> paryAccnChangeList;

// The checks in their order: both numbers given (I/00021), the new one of the library's
// length in digits (I/00100), not the old one (I/00157), a valid copy under the old one
// (I/00138), none under the new one (I/00145).
TAccnCngCheck fChkAccnCng(const QString& oldAccn, const QString& newAccn, int accnKeta);
// The change in one transaction: the open loan, the set-aside reservation and the book-list
// entries of the current library follow, then the copy itself. Checked again inside the
// transaction; returns the refusal, or an empty code when done.
TAccnCngCheck cpAccnCng(const QString& oldAccn, const QString& newAccn, int accnKeta);

class TfBookAccn_Cng : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBookAccn_Cng(QWidget* owner = nullptr);
    QString pOldAccn;
    QString pNewAccn;
    int intAccnKeta = 0;
    void btRunClick();

protected:
    // The base form logs the opening and the closing.
    void FormCreate() override;
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    // Enter in the new number: normalised; false after I/00100.
    bool pNewEnter();
    QLineEdit* edtOldAccn = nullptr;
    QLineEdit* edtNewAccn = nullptr;
    bool mNewModified = false;
};

}  // namespace bokla
