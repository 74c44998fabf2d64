#pragma once
// Loan data maintenance: the library's loans extracted by grade, class, loan and return
// dates; a loan deleted, a return taken back (the loan is out again), or every extracted
// loan still out, or every extracted returned one, deleted at once.
#include <QDate>
#include <QString>
#include <QVector>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// A blank code or a null date adds nothing.
struct TRentalMenteCond {
    QString gradeId;
    QString classId;
    QDate rentalFrom, rentalTo;  // both ends included
    QDate returnFrom, returnTo;
    // The condition as the operation log records it.
    QString text() const;
};

struct TRentalMenteRow {
    int id = 0;
    QString accn, userId;
    QString title, userName, gakunen, className, ban;
    QString rentalDate, rentalTime, termDate, returnDate, returnTime;
    bool returned() const { return !returnDate.isEmpty(); }
};

// The loans of the current library meeting the condition: by loan time at protection level
// 0, by loan date and number above it. User names only when withNames.
QVector<TRentalMenteRow> cfRentalMenteRows(const TRentalMenteCond& cond, int privLevel, bool withNames);
// Deletes one loan of the library, with its operation-log line; false when it was gone.
bool cfDeleteRentalRow(QObject* sender, int id);

enum class TTakeBack { Done, NotLatest, Gone };
// Takes back the return of the loan: refused unless it is the copy's latest return and no later
// loan of the copy is out. Checked and written in one transaction under the copy's loan rows.
TTakeBack cfTakeBackReturn(QObject* sender, int id);
// Deletes every loan of the condition that is still out (returned false) or was returned, in
// one transaction, and logs the condition; the number deleted.
qint64 fDeleteExtracted(QObject* sender, const TRentalMenteCond& cond, bool returned);

class TfRentalDataMente : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfRentalDataMente(QWidget* owner = nullptr);

    enum {
        colDelete = 0,
        colTitle = 3,
        colUserId = 5,
        colUserName = 6,
        colGakunen = 7,
        colClass = 8,
        colBan = 9,
        colRentalTime = 11,
        colReturn = 13,
        colReturnTime = 15
    };
    const QVector<TRentalMenteRow>& rows() const { return mRows; }

protected:
    void FormCreate() override;
    void FormClose() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildConditions();
    void buildGrid();
    void pApplyPrivacy();
    void pResetConditions();
    void pExtract(bool empty);
    void pShowRows(int keepId = 0);
    void btnFindClick();
    void btnClearClick();
    void btnDeleteClick(bool returned);
    void gridCellClick(int row, int col);
    bool fReadConditions(TRentalMenteCond& cond);

    int mintPrivLevel = 0;
    bool mblnPrivChk = false;
    TRentalMenteCond mCond;  // the last extraction's, which the bulk deletions use
    QVector<TRentalMenteRow> mRows;

    QComboBox* cmbGakunen = nullptr;
    QComboBox* cmbClass = nullptr;
    QWidget* pnlGradeClass = nullptr;
    QLineEdit* edtRentalDateFrom = nullptr;
    QLineEdit* edtRentalDateTo = nullptr;
    QLineEdit* edtReturnDateFrom = nullptr;
    QLineEdit* edtReturnDateTo = nullptr;
    QTableWidget* dbgRLRentalList = nullptr;
    QLabel* lblRecordCount = nullptr;
    QPushButton* btnFind = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnRentalDel = nullptr;
    QPushButton* btnAllDel = nullptr;
};

}  // namespace bokla
