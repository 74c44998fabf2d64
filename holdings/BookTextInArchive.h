#pragma once
// 書誌テーブル: a ".bzp7" archive of this library's catalogue, loaded into a scratch database
// (never the main one), copied into this workstation's work rows, listed one row per copy
// and registered copy by copy as new records.
#include <QString>

#include "foundation/WidgetFwd.h"
#include "holdings/BookTextInCheck.h"

namespace bokla {

// Archive tables the import reads, without their "_io" ending.
extern const char* const kBookTableIoTables[8];

class TBookTableImport {
public:
    explicit TBookTableImport(QWidget* owner = nullptr) : mOwner(owner) {}

    // Reads the archive at path and lists its copies in tmp_book_tablein; false after a
    // message when nothing was listed, or silently when the operator cancelled the copy (the
    // list then stays as it was).
    bool fReadBookTable(const QString& path);

    // Registers the listed copy oldAccn as newAccn, inside the caller's transaction. Empty ids
    // leave the copy's masters unset. prevBook -1 makes a new record (its id comes back in
    // bookRef); otherwise only the copy is added to that record. Raises on a database error.
    bool fRegisterTableRow(const QString& oldAccn, const QString& newAccn, const QString& possessId,
                           const QString& presentId, const QString& receptId, const QString& estimateId, int& bookRef,
                           int prevBook);

    // The names of a listed row resolved (masters created when missing) and the row registered.
    bool fRegisterListedRow(int rowNo, int& bookRef, int prevBook);

    // The all-rows run: every row checked, then the rows without errors in record order,
    // copies of one archive record sharing one new record, in one transaction. The number
    // registered; kTableRunFailed (reported, nothing kept) or kTableRunCancelled (nothing kept).
    static constexpr int kTableRunFailed = -1, kTableRunCancelled = -2;
    int fRegisterAll();

    // A click on a row's 取込 cell: checked, its masters made, asked, registered alone in a
    // transaction of its own. True when the row was registered.
    bool fRegisterClickedRow(int rowNo);

    // Checks every listed row (再チェック).
    void pDBDataCheck2();

    TTextInChecker mChk;

private:
    void pPrepareChecker();
    QWidget* mOwner;
    bool mPrepared = false;
};
}  // namespace bokla

#include <QWidget>
#include <functional>

namespace bokla {

// The 書誌テーブル tab of 蔵書テキスト取込: the archive file box, its read and re-check buttons
// and the list of this workstation's archive copies (DBFix2 / DBGrid2).
class TBookTableTab : public QWidget {
    Q_OBJECT
public:
    explicit TBookTableTab(QWidget* parent = nullptr);

    QLineEdit* edtFilePathBookTbl = nullptr;
    QTableWidget* DBFix2 = nullptr;
    QTableWidget* DBGrid2 = nullptr;
    // The screen's counts: all rows and rows with errors.
    std::function<void(int all, int errors)> onCount;

    void btFilePathBookTblClick();
    // The read of a chosen archive (what 参照読込 does after the dialog).
    void pReadArchive(const QString& path);
    void SpeedButton1Click();
    // 一括取込 on this tab.
    void btnTorikomiAllClick();
    // A click on a cell of the list; column 1 is 取込.
    void DBGrid2CellClick(int row, int column);
    // クリア on this tab, once the operator said Yes.
    void btnClearClick();
    void pRefresh();

private:
    // 蔵書番号 typed over in the list.
    void pAccnEdited(int row, const QString& text);
    QList<int> mRowNos;
    bool mFilling = false;
};

}  // namespace bokla
