#pragma once
// The register screen: the accession, missing, lost and withdrawal registers and the
// extended-text file of the current library's copies, counted, printed (PrGenboOut.h) or
// written to files, each optionally with a condition file.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "foundation/ReportFrame.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

enum class TLedgerKind { LibA, LibB, LibC, UnKnown, Loss, Except, ExceptN, Tamsel };
enum class TTamselSelect { Normal, UnKnown, Lost, Except };
enum class TLedgerOut { Print, Tsv, Csv, Xls, Txt };

// The selection of one register run. Every value is bound when the statement runs; dates are
// null when their field shows the blank mask.
struct TLedgerCond {
    TLedgerKind kind = TLedgerKind::LibA;
    TTamselSelect tamsel = TTamselSelect::Normal;
    QString accnFrom, accnTo, yomiFrom, yomiTo;
    QDate receFrom, receTo, instFrom, instTo, updFrom, updTo, lostFrom, lostTo, lossFrom, lossTo;
    QString priceFrom, priceTo;  // digits; empty: open
    int renId = 0;               // 0 any, 1 "空 白", 2 "通常", 3 "禁帯出"
    QString classMark;           // the head of the class mark, typed characters literal
    // Master choices as cfGetMasterComboId gives them: "" no condition, "NULL" the blank item.
    QString possessId, putplaceId, estimateId;
    QString receptColumn;                     // "recept_id", "present_id" or empty (no condition)
    QString receptId;                         // "NULL" or the id
    bool unknownFlg = false, lostId = false;  // registers A, B and C include them
    int order = 1;                            // the option number of the kind's order group
};

// One row of registers A, B, C and of the missing, lost and withdrawal registers; each kind
// reads the fields its columns give. Dates "yyyy/mm/dd", empty when NULL.
struct TLedgerRec {
    QString strAccn;
    int intBookId = 0;
    QString strAskMarcStr, strNote;
    qint64 curPrice = 0;  // whole yen: book_local.price is an integer column
    QString strReceDate, strReceptId, strReceptName, strEstimateName, strUnKnownDate, strUnKnownUserName, strLostDate,
        strLossId, strLossName, strLossDate, strOldAccn, strClassMark, strCondDate;
    QString strNTitle, strNaiyou, strPublica, strPubyear, strIsbn, strIsbn13, strWriterList, strSize, strPage;
};
using TLibLedgerARec = TLedgerRec;
using TLibLedgerBRec = TLedgerRec;
using TLibLedgerCRec = TLedgerRec;
using TUnKnownLedgerRec = TLedgerRec;
using TLossLedgerRec = TLedgerRec;
using TExceptLedgerRec = TLedgerRec;

// One copy of the extended text, its 37 fields in file order, and the title id.
struct TTamselRec {
    QStringList fields;  // 37 texts
    int intBook_Id = 0;
};

// The rows of the last extraction: one kind's records, or the extended text's.
struct TLedgerData {
    QVector<TLedgerRec> rows;
    QVector<TTamselRec> tamsel;
    qint64 mcurPriceTotal = 0;
    int size(TLedgerKind kind) const { return int(kind == TLedgerKind::Tamsel ? tamsel.size() : rows.size()); }
    void clear() {
        rows.clear();
        tamsel.clear();
        mcurPriceTotal = 0;
    }
};

// The statement of the selection (0 the count, 1 the rows) with its named parameters, lines
// separated by CR LF.
struct TLedgerSql {
    QString text;
    QVector<QPair<QString, QVariant>> params;
};
TLedgerSql fCreateLedgerSQL(const TLedgerCond& cond, int intOutMode);
// The rows the selection lists.
int fGetLedgerCount(const TLedgerCond& cond);
// Reads the rows of the selection into data (emptied first), in the order of the kind; the
// records a few thousand at a time (in a transaction of its own when none is open).
void fGetLedgerData(const TLedgerCond& cond, TLedgerData& data);
// The title's writers from book_writer by seq: "name∥role//name…" and "reading//reading…".
void pGetWriterList(int bookId, QString& writers, QString& readings);
// The caption of the kind's order option ("受入日・蔵書番号"); register A's fixed order and the
// extended text's as the condition file names them.
QString cfLedgerOrderCaption(TLedgerKind kind, int order);
// "蔵書台帳A_" … "拡張版テキスト_除籍_".
QString cfLedgerPrefix(TLedgerKind kind, TTamselSelect sel);

class TfPrGenbo : public TfReportFrame {
    Q_OBJECT
public:
    explicit TfPrGenbo(QWidget* owner);
    ~TfPrGenbo() override;

    TLedgerData mData;
    int mintReceptMax = 0;
    int mintFumeiCheckFlg = 0;
    QString mstrLibName, mstrOutFileName, mstrCondFileName;
    // The moment the names were stamped with (the hook tests set).
    static std::function<QDateTime()> cfNowHook;

    TLedgerKind fKind() const;
    TLedgerOut fOut() const;
    TLedgerCond fCurrentCond() const;
    void rbtLedgerTypeClick();
    void rbtOutTypeClick();
    void cmbNowPossessIdChange();
    void btnCountCheckClick();
    void btnExecuteClick();
    bool fInputCheck();
    // The lines of the condition file; empty when no condition is in effect.
    QStringList fConditionLines() const;
    bool fCreateConditionFile(const QString& folder);

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void pBuildKinds();
    void pBuildFormats();
    void pBuildConditions();
    void pBuildOrders();
    void pBuildOutput();
    void pGetLibrary();
    void pNormaliseAccn(QLineEdit* e);
    QRadioButton* fOrderRadio(TLedgerKind kind) const;
    bool fUtf8() const;

    QVector<QRadioButton*> mKinds;     // in TLedgerKind order
    QVector<QRadioButton*> mFormats;   // in TLedgerOut order
    QVector<QGroupBox*> mOrderGroups;  // in TLedgerKind order, none for the extended text
    QVector<QVector<QRadioButton*>> mOrders;
    QVector<QRadioButton*> mTamsel;  // in TTamselSelect order
    QLineEdit *edtAccnFrom = nullptr, *edtAccnTo = nullptr, *edtNTitleYomiFrom = nullptr, *edtNTitleYomiTo = nullptr;
    QLineEdit *edtReceDateFrom = nullptr, *edtReceDateTo = nullptr, *edtInstimeFrom = nullptr, *edtInstimeTo = nullptr;
    QLineEdit *edtUpdtimeFrom = nullptr, *edtUpdtimeTo = nullptr, *edtLostDateFrom = nullptr, *edtLostDateTo = nullptr;
    QLineEdit *edtLossDateFrom = nullptr, *edtLossDateTo = nullptr, *edtPriceFrom = nullptr, *edtPriceTo = nullptr;
    QLineEdit* edtClassMark = nullptr;
    QComboBox *cmbRenId = nullptr, *cmbNowPossessId = nullptr, *cmbNowPutplaceId = nullptr, *cmbEstimateId = nullptr,
              *cmbReceptPresentId = nullptr;
    QCheckBox *chkUnknownFlg = nullptr, *chkLostId = nullptr, *chkOutConditionFile = nullptr;
    QGroupBox* grpTamselSelect = nullptr;
    QRadioButton *rgEncodeSjis = nullptr, *rgEncodeUtf8 = nullptr;
    TOutputPlace mOut;
    QLabel* lblKensu = nullptr;
    QPushButton *btnCountCheck = nullptr, *btnExecute = nullptr, *btnAskMarcMastMente = nullptr;
};

}  // namespace bokla
