#pragma once
// The reservation management screen: the list of reservations and holds by grade and class,
// by class name, or the holds without a reserver; copies scanned onto and off the hold shelf;
// holds and reservations cancelled from the list; the reservation notices and the
// reservation and hold lists printed.
#include "foundation/ReportFrame.h"
#include "foundation/WidgetFwd.h"
#include "search/ReserveShelf.h"

namespace bokla {

class TfReserveKanri : public TfReportFrame {
    Q_OBJECT
public:
    explicit TfReserveKanri(QWidget* owner = nullptr);

    int fFindProcess() const { return mintFindProcess; }

    // Grid columns by index.
    enum { colTorikesi = 8, colPutAccn = 9, colTorikesi2 = 10, colSyosai = 11 };

protected:
    void FormCreate() override;
    void FormClose() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildControls();
    void buildFilters();
    void buildShelf();
    void buildNotices();
    bool fSetComboControlData();
    // Each entry carries its id as item data (no fNewStr texts to free, so no fComboBoxDispose);
    // no list here filters by a parent (OyaName, OyaId).
    bool pSetOtherCombo(QComboBox* combo, const QString& TBName, bool nullchk, const QString& NameField);
    bool fInitControl();
    void rbtnTujyoOrGakkyuInsatuClick();
    void btnFindClick();
    bool fInsertFindDataToTmpTable(bool blnCreate);
    bool fCountYoyakuToriokiKensu();
    bool fReserveNoUserWarning();
    bool fReopenGrid();
    void pShowRows(int rowid);
    bool pRefreshList(int rowid);
    void DBGrid1CellClick(int row, int col);
    bool fConfirmCancel(const QStringList& lines, bool& flag);
    void pScan(QLineEdit* field, bool add);
    // The two scan fields share pScan; leaving one clears its result line (editToriokiExit),
    // and its focus colour (editToriokiEnter) is cpFocusColor's.
    void editToriokiTuikaKeyDown() { pScan(editToriokiTuika, true); }
    void editToriokiTorikesiKeyDown() { pScan(editToriokiTorikesi, false); }
    void btnToriokiAllDeleteClick();
    void pFailure(const std::exception& e);
    int fCurrentRowid() const;

    // Notices
    bool fGetOsiraseComment();
    bool fCheckCommentLength();
    bool fUpdateOsiraseComment();
    void btnSaveCommentClick();
    void btnOsiraseInsatuClick();
    bool fCheckOsirase(bool twoPerSheet);
    bool fPrintOsirase2();
    bool fPrintOsirase4();
    // Lists
    void btnItiranInsatuClick(bool holds);
    void btnYoyakuItiranInsatuClick() { btnItiranInsatuClick(false); }
    void btnToriokiItiranInsatuClick() { btnItiranInsatuClick(true); }
    bool fCheckItiran(int intArgCheckMode);
    bool fPrintItiran(bool holds, bool blnArgKaiPage);
    // The two lists share one print routine.
    bool fPrintYoyakuItiran(bool blnArgKaiPage) { return fPrintItiran(false, blnArgKaiPage); }
    bool fPrintToriokiItiran(bool blnArgKaiPage) { return fPrintItiran(true, blnArgKaiPage); }

    int mintFindProcess = -1;
    bool mblnSQLUpdate = false;
    bool mblnReserveCancelConfirm = true;
    bool mblnToriokiCancelConfirm = true;
    // The conditions of the last extraction, kept in place of its statement text
    // (mstrCreateReserveListSQL, mstrReserveListSQL) so that the list can be filled again the
    // same way; mintFindProcess is the extraction mode (intArgJyoken).
    TReserveListCond mCreateCond;
    bool mHaveCond = false;
    QVector<TReserveKanriRow> mRows;

    QRadioButton* rbtnTujyoInsatu = nullptr;
    QComboBox* cmbGakunen = nullptr;
    QComboBox* cmbClass = nullptr;
    QCheckBox* cbxNenKumiJyun = nullptr;
    QRadioButton* rbtnGakkyuName = nullptr;
    QComboBox* cmbGakkyuName = nullptr;
    QRadioButton* rbtnTorioki = nullptr;
    QWidget* pnlMesReserveNoUser = nullptr;
    QLabel* lblMesReserveNoUser = nullptr;
    QPushButton* btnFind = nullptr;
    QLabel* lblYoyakuKensu = nullptr;
    QLabel* lblToriokiKensu = nullptr;
    QTableWidget* DBGrid1 = nullptr;
    QGroupBox* grpInsatu = nullptr;
    QPushButton* btnYoyakuItiranInsatu = nullptr;
    QPushButton* btnToriokiItiranInsatu = nullptr;
    QCheckBox* cbxKumiKaiPage = nullptr;
    QGroupBox* grpTorioki = nullptr;
    QLineEdit* editToriokiTuika = nullptr;
    QLineEdit* editToriokiTorikesi = nullptr;
    QLabel* lblToriokiTuikaMessage = nullptr;
    QLabel* lblToriokiTorikesiMessage = nullptr;
    QPushButton* btnToriokiAllDelete = nullptr;
    QGroupBox* grpOsiraseInsatu = nullptr;
    QLineEdit* editCommentJyodan = nullptr;
    QLineEdit* editCommentGedan = nullptr;
    QRadioButton* rbtn2Men = nullptr;
    QRadioButton* rbtn4Men = nullptr;
    QPushButton* btnSaveComment = nullptr;
    QPushButton* btnOsiraseInsatu = nullptr;
};

void registerReserveKanriScreen();

}  // namespace bokla
