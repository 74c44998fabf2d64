#pragma once
// Executing a pending lending: an ILL code from the server, every copy marked lent to the
// partner with its description line, the lending sent and recorded as lent.
#include <QDateTime>
#include <QDialog>
#include <QString>

#include "foundation/WidgetFwd.h"
#include "ill/FuncIll.h"
#include "ill/IllOutcome.h"

namespace bokla {

// The outcome with the ILL code the lending went out under.
struct TIllLendExec : TIllOutcome {
    QString illCode;
};
// Up to three attempts. The lending is sent without holding a row; once the server accepted
// it, it is recorded in one transaction, the lending and its copies locked and read again: a
// lending changed meanwhile on another workstation is cancelled at the server instead (I/91400).
// The ILL code once obtained is kept for the next attempts, so a lost reply never leaves a
// second lending at the server.
TIllLendExec cfIllExecuteLend(const TIllSettings& s, const QString& ownName, int lendId);

// The returns the partners sent back: every lent lending the server lists turns returned
// (status 2) with the books the partner reported missing marked, in one transaction. A code
// whose receipt request fails marks nothing and stays lent. Up to three tries of the list;
// false with the message for the librarian when none answered.
bool cfIllFetchReceipts(const TIllSettings& s, QString& message);

// The template of the lending slip, in the template folder.
extern const char kIllLendSlipTemplate[];
// Fills the lending slip of a lending into a new report (23 books a page, the heading on
// every page, the count on the last); the caller shows and releases it.
void cpFillIllLendSlip(QWidget* owner, int& id, int lendId, const QDateTime& printed);

class TfInterLibLoanRental : public QDialog {
    Q_OBJECT
public:
    explicit TfInterLibLoanRental(QWidget* owner = nullptr);
    int pintSetId = -1;
    TIllSettings settings;
    QString pstrLibName;
    bool pblnExec = false;
    QString pstrIllCode;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void btnRentalExecClick();
    QLabel* lblBrwLibName = nullptr;
    QLabel* lblTermDate = nullptr;
    QTableWidget* DBGrid1 = nullptr;
    QPushButton* btnRentalExec = nullptr;
};

}  // namespace bokla
