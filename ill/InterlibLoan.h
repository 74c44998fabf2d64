#pragma once
// The inter-library-loan screen: the open lendings and borrowings of the school, and a
// pending lending put together by scanning copies. Every request to the server runs on the
// UI thread after the handler returned; a server that does not answer is told on the screen.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QStringList>
#include <QVector>
#include <functional>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "ill/FuncIll.h"
#include "ill/IllBorrow.h"
#include "ill/IllFinished.h"
#include "ill/IllLend.h"

namespace bokla {

// One row of a lending list.
struct TIllLendRow {
    int id = 0;
    QString illCode, brwLibId, brwLibName;
    QString insDate, rentalDate, termDate;
    int lenStatus = 0;
    int bookCnt = 0;
};
// The pending lendings (status 0) or the lent and returned ones (1, 2, with an ILL code).
QVector<TIllLendRow> cfIllLendRows(bool pending);
// One row of the open borrowings (status 0, 1).
struct TIllBorrowRow {
    int id = 0;
    QString lenLibName, rentalDate, termDate, borrowDate;
    int brwStatus = 0;
    int bookCnt = 0;
};
QVector<TIllBorrowRow> cfIllBorrowRows();

// The books of a lending with their titles and call numbers from the catalogue.
struct TIllLendBookRow {
    int detailNo = 0;
    QString accn, title, seikyu;
    int retRead = 0;
};
QVector<TIllLendBookRow> cfIllLendBooks(int lendId);

// The restore mark read at opening: none, a restore due here, or one running on another
// machine. A set mark whose date is older than the saved run time (or missing) is due.
enum class TIllRestoreState { None, Due, Elsewhere };
TIllRestoreState cfIllRestoreState(const QVariant& mark, const QDateTime& markTime, const QDateTime& saved);
TIllRestoreState cfIllReadRestoreState(const QString& libId);

// A server request under the shared wait dialog: "相互貸借サーバー通信中" first, then the
// step's text; the dialog is hidden again in every case, also when the body throws.
void cpIllRequest(QWidget* form, const QString& step, const std::function<void()>& body);

class TfInterlibLoan : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfInterlibLoan(QWidget* owner = nullptr);
    int mintProcess = 0;
    int mintActiveTab = 1;
    TIllSettings settings;
    QString pstrLibName;
    // The lending open in mode 1 or 2 (0: none), the borrowing open in mode 4.
    int currentLend() const { return mLendId; }
    int currentBorrow() const { return mBorrowId; }
    // True once the opening requests have ended (answered or not).
    bool activationDone() const { return mActivationDone; }

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildMain();
    void buildLend();
    void pSetProcess();
    void pSetTab(int tab);
    void pLoadLists();
    void pActivationRequest();
    void pShowServerFailure(const QString& text);
    void btnLendNewClick();
    void dbgLend1DblClick(int row);
    void dbgLend1CellClick(int row, int col);
    void edtLendAccnEnter();
    void cmbBrwLibChanged(int index);
    void pLoadLendBooks();
    void pSetLendEntryButton();
    void btnLendEntryClick();
    void btnLendRefreshClick();
    // True when the server is set up; else the librarian, who asked for it, is told so.
    bool pServerAsked();
    void PrevImage1Click();
    // The lent and returned lendings (mode 2), the borrowing side (mode 4).
    void buildBorrow();
    void pSetLendMode2(const TIllLendRow& row);
    void dbgLend2DblClick(int row);
    void dbgLend2CellClick(int row, int col);
    void dbgLendBookCellClick(int row, int col);
    void edtLendSeekAccnEnter();
    void btnLendClearClick();
    void btnBorrowRefreshClick();
    void dbgBorrowDblClick(int row);
    void dbgBorrowCellClick(int row, int col);
    void edtBorrowSeekAccnEnter();
    void pSetBorrowMode();
    void pSetBorrowCount();
    void edtBorrowAccnEnter();
    void dbgBorrowBookCellClick(int row, int col);
    void btnBorrowEntryClick();
    void pInfo(const QString& text);
    // The restore at opening and the hidden restore entry; false when the screen closes.
    bool pRestoreCheck();
    void UraLblDblClick();
    void btnReSyncClick();
    void pCloseLater();
    // The finished lendings (mode 3, side 0) and borrowings (mode 5, side 1).
    void buildEnd(int side);
    void pSetEndMode(int side);
    void btnEndExtractClick(int side);
    void pEndBooks(int side);
    // The side's finished records for its date condition into its list; false (told) when the read failed.
    bool fEndRefresh(int side);
    void dbgEndCellClick(int side, int row, int col);
    void btnEndPrintClick(int side);
    const TIllLendRow* fLend2Row() const;

    bool pblnInitialize = true;
    bool mActivationDone = false;
    int mLendId = 0;
    int mBorrowId = 0;
    QString pstrBarCode;  // a code scanned in a seek field, processed once its lending is open
    QVector<TIllLendRow> mLend1, mLend2;
    QVector<TIllBorrowRow> mBorrow;
    QStringList mSchoolCodes, mSchoolNames;

    QWidget* pnlLendBorrow = nullptr;
    QWidget* pnlLend = nullptr;
    QWidget* pnlTab1Base = nullptr;
    QWidget* pnlTab2Base = nullptr;
    QPushButton* pnlTab1 = nullptr;
    QPushButton* pnlTab2 = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblIllStatus = nullptr;
    QTableWidget* dbgLend1 = nullptr;
    QTableWidget* dbgLend2 = nullptr;
    QTableWidget* dbgBorrow = nullptr;
    QTableWidget* dbgLendBook = nullptr;
    QLineEdit* edtLendSeekAccn = nullptr;
    QLineEdit* edtBorrowSeekAccn = nullptr;
    QLineEdit* edtLendAccn = nullptr;
    QLineEdit* edtTermDate = nullptr;
    QComboBox* cmbBrwLib = nullptr;
    QLabel* lblBrwLibName = nullptr;
    QPushButton* btnLendEntry = nullptr;
    QPushButton* btnLendClear = nullptr;
    QLabel* UraLbl = nullptr;
    QPushButton* btnReSync = nullptr;
    int ura_cnt = 0;
    QLabel *Label4 = nullptr, *Label7 = nullptr, *lblBrwLibStatus = nullptr;
    QList<QWidget*> mMode1Only;  // the school and return-date controls
    QWidget* pnlLendBarcode = nullptr;
    QWidget* pnlBorrow = nullptr;
    QLabel *lblLenLibStatus = nullptr, *lblBorrowCntTtl = nullptr, *lblBorrowCnt = nullptr, *lblBorrowCntTtl2 = nullptr,
           *lblBorrowCnt2 = nullptr;
    QTableWidget* dbgBorrowBook = nullptr;
    QLineEdit* edtBorrowAccn = nullptr;
    QPushButton* btnBorrowEntry = nullptr;
    QVector<TIllBorrowBookRow> mBorrowBooks;
    TIllBorrowHead mBorrowHead;
    struct TEndPanel {
        QWidget* panel = nullptr;
        QLineEdit *from = nullptr, *to = nullptr;
        QTableWidget *list = nullptr, *books = nullptr;
        QPushButton* print = nullptr;
        QVector<TIllFinishedRow> rows;
    } mEnd[2];
};

}  // namespace bokla
