#pragma once
// The registers of inter-library loan: the books lent to partner schools and those borrowed
// from them, in progress, finished or all, counted, printed through the report engine or
// written as TSV, CSV or XLS.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

#include "foundation/ReportFrame.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// The six register kinds, in the order of the screen's buttons.
enum class TIllLedgerKind { Lend12, Lend3, Lend123, Brw1, Brw2, Brw12 };
enum class TIllLedgerOut { Print, Tsv, Csv, Xls };

inline bool cfIllLedgerIsLend(TIllLedgerKind k) { return int(k) < 3; }
// "完了" and "全て" carry the return date.
inline bool cfIllLedgerHasReturn(TIllLedgerKind k) { return k != TIllLedgerKind::Lend12 && k != TIllLedgerKind::Brw1; }

// One register row; for a borrowing strRentalDate holds the borrow date.
struct TIllLedgerRec {
    QString strLibName;
    int intStatus = 0;
    QString strAccn, strAskMarc, strTitle, strWriterList, strRentalDate, strTermDate, strReturnDate, strBarcode;
};
using TIllLedgerLendRec = TIllLedgerRec;
using TIllLedgerBorrowRec = TIllLedgerRec;

// The selection of one run; null dates are open bounds, an empty libId any partner.
struct TIllLedgerCond {
    TIllLedgerKind kind = TIllLedgerKind::Lend12;
    QString libId;
    QDate renFrom, renTo, retFrom, retTo;
    int order = 1;  // 1 to 5
};

struct TIllLedgerSql {
    QString text;
    QVector<QPair<QString, QVariant>> params;
};
// The register statement (lines ending in CR LF) with its bound values; the sort order only
// when withOrder.
TIllLedgerSql fMkLedgerSql(const TIllLedgerCond& cond, bool withOrder);
int fGetCount(const TIllLedgerCond& cond);
QVector<TIllLedgerRec> fGetLedgerData(const TIllLedgerCond& cond);
// The partners of every lending and borrowing (lib_id, lib_name), by id.
QVector<QPair<QString, QString>> cfIllLedgerPartners();

// The words of the file name and the print layout of a kind.
QString cfIllLedgerKindWord(TIllLedgerKind k);
QString cfIllLedgerStatusWord(TIllLedgerKind k);
struct TIllLedgerLayout {
    QString templateFile, sheet, caption, title, xlsTemplate, xlsSheet;
};
TIllLedgerLayout cfIllLedgerLayout(TIllLedgerKind k);

// Called after each row with its number and the total; false cancels.
using TIllLedgerStep = std::function<bool(int n, int total)>;
// Fills a report begun on the kind's template: 18 rows a page of 23 template rows, ten
// pages a sheet, the heading on every page, a barcode picture per book. False when cancelled.
bool cpFillIllLedgerPrint(int id, TIllLedgerKind kind, const QVector<TIllLedgerRec>& rows, const QDate& today,
                          const TIllLedgerStep& step = {});
// The heading and row lines of a TSV or CSV file, every value quoted.
QStringList cfIllLedgerTextLines(TIllLedgerKind kind, const QVector<TIllLedgerRec>& rows, const QString& sep,
                                 const TIllLedgerStep& step = {});
// Fills the XLS template and writes the file; false when nothing was written.
bool cfWriteIllLedgerXls(QWidget* owner, const QString& templatePath, TIllLedgerKind kind,
                         const QVector<TIllLedgerRec>& rows, const QString& path, const TIllLedgerStep& step = {});

class TfPrIllGenbo : public TfReportFrame {
    Q_OBJECT
public:
    explicit TfPrIllGenbo(QWidget* owner);
    ~TfPrIllGenbo() override;

    QStringList psltIllCode;
    QString mstrOutFileName;
    QVector<TIllLedgerRec> maryIllLedgerLend, maryIllLedgerBorrow;
    // The moment the file names are stamped with (a test hook).
    static std::function<QDateTime()> cfNowHook;

    TIllLedgerKind fKind() const;
    TIllLedgerOut fOut() const;
    TIllLedgerCond fCurrentCond() const;
    void rbtIllLedgerTypeClick();
    void rbtOutTypeClick();
    bool fChkInput();
    void btnCountCheckClick();
    void btnExecuteClick();

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;

private:
    void pBuildKinds();
    void pBuildConditions();
    void pBuildOutput();
    void pPrintLedger(const QVector<TIllLedgerRec>& rows);
    void pOutputText(const QVector<TIllLedgerRec>& rows);
    void pOutputXls(const QVector<TIllLedgerRec>& rows);

    QVector<QRadioButton*> mKinds;    // in TIllLedgerKind order
    QVector<QRadioButton*> mFormats;  // in TIllLedgerOut order
    QVector<QRadioButton*> mOrders;   // rbtOdr1 .. rbtOdr5
    QRadioButton *rgEncodeSjis = nullptr, *rgEncodeUtf8 = nullptr;
    QComboBox* cmbIllName = nullptr;
    QLabel *lblLenBrwDate = nullptr, *lblReturnDate = nullptr, *lblReturnDate2 = nullptr;
    QLineEdit *edtRenRetDateFrom = nullptr, *edtRenRetDateTo = nullptr, *edtReturnDateFrom = nullptr,
              *edtReturnDateTo = nullptr;
    QPushButton *btnCalendar3 = nullptr, *btnCalendar4 = nullptr;
    TOutputPlace mOut;
    QLabel* lblKensu = nullptr;
    QPushButton *btnCountCheck = nullptr, *btnExecute = nullptr;
    bool mblnActivate = true;
};

}  // namespace bokla
