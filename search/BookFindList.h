#pragma once
// The search result list (caption "検索結果"): the rows the latest search of this
// workstation left in tmp_book_find_list, ten records a page, each with the state of its
// copies, a reservation button and (staff mode) an edit button; six sorts; the printed
// list "蔵書検索結果一覧".
//
// A search screen opens it over itself once its fill has counted rows:
//
//   TfBookFindList list(this);   // reads the rows when it is first shown
//   cpPopupParent(&list, this);
//   list.exec();
//
// or lets cpRunBookFind (below) do the whole step: fill, count, the "no match" box or the
// list. Staff mode is the shell's open menu group 3 (pintDispMenu).
#include <QColor>
#include <QVector>

#include "foundation/BaseForm.h"
#include "foundation/FuncLoan.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

struct TBookFindCond;

// Status codes of a record in the list.
enum : int {
    findFree = 0,              // 貸出可
    findRestricted = 1,        // 禁帯
    findUnavailable = 2,       // 閲覧不可
    findOnLoan = 3,            // 貸出中
    findRestrictedOnLoan = 4,  // 禁帯貸出
    findHeld = 5,              // 取置中
};

struct TBookFindState {
    int status = findUnavailable;
    bool reserveOffered = false;  // reservations offered however free_reserve is set
};

// The state of a record from its listed copies (cpGetAccnList) and its open reservations
// without a held copy, by the first rule that applies: every copy out (on loan here or at
// another school), every other copy held, every other copy missing, else the waiting
// reservations against the free copies. A record with no listed copy is 閲覧不可.
TBookFindState cfBookFindState(const typAccnListInfo& copies, int waitingReservations);

// One row of the list with what is worked out from its copies.
struct TBookFindRow {
    int row_id = 0;
    int book_id = 0;
    QString title1, publica, pubyear, class_mark, auth_mark, vol_mark, sub_title, writer_name;
    bool calculated = false;  // the fields below are filled
    int calc_status_flg = findUnavailable;
    QString status_str;        // row_id, CR LF, the status word
    QString seikyu_kigo_disp;  // the call number of the first listed copy
    bool reserve_btn_flg = false;
    bool editable = false;  // a valid copy in any library that is not borrowed (pnlEdit)
};

// The workstation's rows of the current library, numbered and ordered by the sort mode
// (0 title, 2 publisher, 4 year; odd modes descending).
QVector<TBookFindRow> cfReadBookFindList(int sortMode, const QString& clientKey);
// Fills the calculated fields of a row (copies with withdrawn ones in staff mode).
void cpCalcBookFindRow(TBookFindRow& row, bool staffMode);

QString cfBookFindStatusWord(int status);
QColor cfBookFindStatusColor(int status);

class TfBookFindList : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBookFindList(QWidget* owner = nullptr);
    ~TfBookFindList() override;

    static constexpr int kPanels = 10;

    int mintNowSortMode = 0;
    int mintFreeReserveFlg = 0;

    const QVector<TBookFindRow>& rows() const { return mRows; }
    int currentRow() const { return mCur; }  // index into rows(), -1 when empty
    int topRow() const { return mTop; }      // first row shown

protected:
    void FormShow() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    struct Panel;
    void buildHeader();
    void buildGrid();
    void buildLegend();
    void buildPaging();
    bool pOpenList();
    void pSetSort(int mode);
    void pShowCaptions();
    void pMoveTo(int cur, int top);
    void pPageKey(int key);
    void pRefresh();
    void pPaintPanel(Panel& p, int index);
    void pSetPageButtons();
    void pOpenDetail(int index);
    void pReserveClick(int index);
    void pEditClick(int index);
    void btnPirntClick();
    bool fPrintCheck();
    void pPrint();
    TBookFindRow& calculated(int index);
    bool staffMode() const;

    QVector<TBookFindRow> mRows;
    bool mShown = false;
    int mCur = -1;
    int mTop = 0;
    QVector<Panel*> mPanels;

    QLabel* lblFindCount = nullptr;
    QLabel* lblFindCountText = nullptr;
    QPushButton* btnPirnt = nullptr;
    QPushButton* pnlTitle = nullptr;
    QPushButton* pnlPublica = nullptr;
    QPushButton* pnlPubYear = nullptr;
    QFrame* DBCtrlGrid1 = nullptr;
    QPushButton* imgFindFirst = nullptr;
    QPushButton* imgPrev = nullptr;
    QPushButton* imgNext = nullptr;
    QPushButton* imgFindLast = nullptr;
    QPushButton* imgBack = nullptr;
};

// The step every search screen ends with: fills the result table with the condition and
// counts it; no row shows "条件に一致する書誌が見つかりませんでした。", rows open the
// list modally over form. Returns the count, -1 after a failure (already shown).
int cpRunBookFind(QWidget* form, const TBookFindCond& cond);

}  // namespace bokla
