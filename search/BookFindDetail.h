#pragma once
// The record detail: one record in full with every copy the current library holds of it,
// each copy's state in one word, four counts and, where the operator and the library allow,
// the borrower of a copy on loan. Reserves the title or opens the book editor.
#include <QColor>
#include <QVector>
#include <optional>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// The states of a copy in the detail, indexes of the word table.
enum TCopyState : int {
    csMissing = 0,
    csLost = 1,
    csHeld = 2,
    csLent = 3,
    csOnShelf = 4,
    csRestrictedHeld = 5,
    csRestrictedLent = 6,
    csRestricted = 7,
    csClaimed = 8,
    csWithdrawn = 9,
    csIllLent = 10,
    csIllSetAside = 11,
};
QString cfCopyStateWord(int state);
QColor cfCopyStateColor(int state);

struct TCopyFacts {
    QString renId;        // "0" the ordinary loan kind
    bool onLoan = false;  // an open loan in the library
    int illState = 0;     // 1 or 3 while an open inter-library lending lists the copy
    bool held = false;    // named as an open reservation's copy
    int unknownFlg = 0;
    int lostId = 0;
    QString lossId;
};
// The copy's state, first rule that applies. While reseOnly (open reservations without a
// set-aside copy) is above 0, a free copy is claimed by one of them and reseOnly decreases.
int cfCopyState(const TCopyFacts& f, int& reseOnly);

struct TCopyCounts {
    int rentalCan = 0;  // "貸出可能冊数"
    int rentalCnt = 0;  // "貸出中冊数"
    int reserve = 0;    // "予約冊数": users waiting
    int torioki = 0;    // "取置冊数"
    bool allLendableOut = false;
};
// Counts over the record's listed copies (withdrawn ones only in staff mode).
TCopyCounts pCountCopies(int bookId, bool staffMode);

struct TDetailCopy {
    QString accn;
    QString posKindName;
    QString placeKindName;
    QString seikyuKigo;
    QString rentalDate;
    QString termDate;
    QString userId;  // the borrower of an open loan
    int state = csOnShelf;
};
// The current library's copies of the record in accession order with their states; the
// first reseOnly free copies are claimed by waiting reservations.
QVector<TDetailCopy> cfDetailCopies(int bookId, bool staffMode, int reseOnly);

struct TBorrowerView {
    bool panel = false;     // pnlUser shown
    bool userInfo = false;  // heading, number and class shown
    bool name = false;      // the name shown
    QString illText;        // the inter-library words instead of the user
};
// What clicking a copy shows. A setting that could not be read is nullopt and hides what it
// guards: the borrower (rental_inf_dsp), the name (priv_chk), the panel from a search (the
// library's privacy level).
TBorrowerView cfBorrowerView(int state, std::optional<int> rentalInfDsp, std::optional<int> privChk,
                             std::optional<int> privLevel, bool managementMode);

struct TBorrower {
    QString id;
    QString nen_kumi_ban;
    QString user_name;
};
// The valid user of the library with the number; empty when there is none (the borrower
// query, fGetRentalUserDataSQL).
TBorrower cfGetBorrower(const QString& userId);

struct TDetailRecord {
    bool found = false;
    QString title1, writerlist, sub_title, serise, naiyou, publica, pubyear, keyword, jpno, introduction;
    QString page_disp, isbn_disp, keyword_str, studylist_str, aboutwriter_str;
};
// The record and copy queries (fSetDetaiDataGetSQL) are cfDetailRecord and cfDetailCopies.
TDetailRecord cfDetailRecord(int bookId);

// The library's privacy level (m_library_yobi.smallint_3, a null read as 0); none when the
// row cannot be read.
std::optional<int> cfLibraryPrivacyLevel();

class TfBookFindDetail : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBookFindDetail(QWidget* owner = nullptr);

    void pSetBookID(int bookId) { mintBookID = bookId; }
    int fGetBookID() const { return mintBookID; }
    // -1: opened from reservation management; otherwise the result list's status of the record.
    void pSetStatusFlg(int flg) { mintStatusFlg = flg; }
    int fGetStatusFlg() const { return mintStatusFlg; }
    void pSetStatusString(const QString& s) { mstrStatusString = s; }
    QString fGetStatusString() const { return mstrStatusString; }
    void pSetStatusControl(QWidget* memo) { mobjStatusMemoControl = memo; }
    QWidget* fGetStatusControl() const { return mobjStatusMemoControl; }

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;

private:
    void buildHeader();
    void buildRecordArea();
    void buildUserPanel();
    void buildCopyArea();
    bool managementMode() const { return mintStatusFlg == -1; }
    bool staffMode() const;
    bool fGetReserveSetting();
    bool fInitControl();
    void fKengenSetting();
    // The operator's rental_inf_dsp and priv_chk of m_authoperate.
    std::optional<int> fGetLoginUserDispUserKengen() const;
    std::optional<int> fGetLoginUserPrivCheckKengen() const;
    void pShowCounts(const TCopyCounts& c);
    void pShowCopies();
    void pShowRecord(const TDetailRecord& r);
    void DBGrid1CellClick(int row);
    void imgReserveClick();
    void imgBookClick();

    bool pblnInitialize = true;
    int mintBookID = 0;
    int mintStatusFlg = 0;
    QString mstrStatusString;
    QWidget* mobjStatusMemoControl = nullptr;
    int mintFreeReserveFlg = 0;
    int mintReseOnly = 0;
    QVector<TDetailCopy> mCopies;

    QPushButton* imgReserve = nullptr;
    QPushButton* imgBook = nullptr;
    QPushButton* HelpImg = nullptr;
    QPushButton* imgBack = nullptr;
    QLabel* Label11 = nullptr;
    QWidget* Panel3 = nullptr;
    QLabel* DBMemoStatus = nullptr;
    QWidget* pnlUser = nullptr;
    QLabel* lbl_reninfo = nullptr;
    QList<QWidget*> mUserInfo;  // the captions and values of number and class
    QLabel* lblDispUserName = nullptr;
    QLabel* userIdValue = nullptr;
    QLabel* nenKumiBanValue = nullptr;
    QLabel* userNameValue = nullptr;
    QLabel* lbl_illinfo = nullptr;
    QLabel* lblRentalCan = nullptr;
    QLabel* lblRentalCnt = nullptr;
    QLabel* lblReserve = nullptr;
    QLabel* lblTorioki = nullptr;
    QTableWidget* DBGrid1 = nullptr;
};

}  // namespace bokla
