// The inter-library-loan screen's finished lendings (mode 3) and borrowings (mode 5).
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "foundation/Barcode.h"
#include "foundation/Func.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "ill/IllFinished.h"
#include "ill/InterlibLoan.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

// Lists finished lendings (side 0) and finished borrowings (side 1) by date range, shows the books
// of the selected record, and deletes or prints records. Both sides share the same methods, and
// the side number picks the panel in mEnd and the texts. An extraction checks the date fields,
// then fEndRefresh reads the records into rows and draws them; pEndBooks and the delete click find
// their record by using the grid row as an index into rows, so grid and rows must stay in the same
// order. Printing hands over the rows already read, without asking the database again.
void TfInterlibLoan::buildEnd(int side) {
    const bool borrow = side == 1;
    TEndPanel& e = mEnd[side];
    e.panel = cfPlaced<QWidget>(this, borrow ? QStringLiteral("pnlBorrowEnd") : QStringLiteral("pnlLendEnd"),
                                QRect(0, 84, 1024, 684));
    cfPlacedLabel(e.panel, nullptr, borrow ? QStringLiteral("借入期間") : QStringLiteral("貸出期間"),
                  QRect(16, 4, 90, 28));
    e.from = cfDateField(e.panel, borrow ? "edtBorrowDateFrom" : "edtRentalDateFrom", QRect(110, 4, 130, 28));
    cfCalendarButton(e.panel, borrow ? "btnCalendar3" : "btnCalendar1", e.from, QRect(244, 4, 32, 28));
    cfPlacedLabel(e.panel, nullptr, QStringLiteral("～"), QRect(284, 4, 20, 28));
    e.to = cfDateField(e.panel, borrow ? "edtBorrowDateTo" : "edtRentalDateTo", QRect(308, 4, 130, 28));
    cfCalendarButton(e.panel, borrow ? "btnCalendar4" : "btnCalendar2", e.to, QRect(442, 4, 32, 28));
    auto* extract = cfPlacedButton(e.panel, borrow ? "btnBorrowEndExtract" : "btnLendEndExtract",
                                   QStringLiteral("抽出"), QRect(490, 2, 110, 32));
    // The side is captured by value because the click comes long after buildEnd has returned.
    connect(extract, &QPushButton::clicked, this, [this, side] { btnEndExtractClick(side); });
    e.print = cfPlacedButton(e.panel, borrow ? "btnBorrowEndPrint" : "btnLendEndPrint", QStringLiteral("印刷"),
                             QRect(880, 2, 120, 32));
    connect(e.print, &QPushButton::clicked, this, [this, side] { btnEndPrintClick(side); });
    e.list = cfStripedGrid(e.panel, borrow ? "dbgBorrow3" : "dbgLend3",
                           {QStringLiteral("削除"), borrow ? QStringLiteral("借入日") : QStringLiteral("貸出日"),
                            QStringLiteral("返却日"), QStringLiteral("相手学校名"), QStringLiteral("冊数")},
                           QRect(16, 44, 992, 260));
    e.list->setColumnWidth(0, 60);
    e.list->setColumnWidth(3, 480);
    connect(e.list, &QTableWidget::cellClicked, this, [this, side](int r, int c) { dbgEndCellClick(side, r, c); });
    // The handler writes to e.books, which is only created by the next statement; nothing in
    // between may move the current cell of the list.
    connect(e.list, &QTableWidget::currentCellChanged, this, [this, side] { pEndBooks(side); });
    e.books = cfStripedGrid(e.panel, borrow ? "dbgBorrow3Book" : "dbgLend3Book",
                            {borrow ? QStringLiteral("蔵書コード") : QStringLiteral("蔵書番号"), QStringLiteral("書名"),
                             QStringLiteral("請求記号")},
                            QRect(16, 312, 992, 310));
    e.books->setColumnWidth(1, 640);
    cfBackButton(e.panel, this, borrow ? "Image2" : "PrevImage3", [this] {
        mintProcess = 0;
        pSetProcess();
    })->setGeometry(16, 630, 80, 44);
}

// Opens the screen for one side with empty conditions: nothing is read until the extract button is
// pressed. The title is set after pSetProcess, so the text chosen here is the one that stays.
void TfInterlibLoan::pSetEndMode(int side) {
    TEndPanel& e = mEnd[side];
    mintProcess = side == 0 ? 3 : 5;
    pSetProcess();
    lblTitle->setText(side == 0 ? QStringLiteral("相互貸借（貸出完了）") : QStringLiteral("相互貸借（借入完了）"));
    // The rows are emptied before the grid, because removing grid rows can move the current cell
    // and so run pEndBooks, which then finds no record and asks the database nothing.
    e.rows.clear();
    e.list->setRowCount(0);
    e.books->setRowCount(0);
    e.from->clear();
    e.to->clear();
    e.print->setEnabled(false);
    e.from->setFocus();
}

void TfInterlibLoan::btnEndExtractClick(int side) {
    TEndPanel& e = mEnd[side];
    const QString f = cfDateFieldText(e.from), t = cfDateFieldText(e.to);
    // Only a search with both dates empty needs the confirmation, with No as the default. With
    // just an end date of 2024/03/31 the question is skipped and only that date is checked.
    if (f.isEmpty() && t.isEmpty()) {
        if (cfMsgBox2(this,
                      QStringLiteral("条件が指定されていません。抽出に時間が掛かる事がありますがよろしいですか？"),
                      QString(), QString(), mtConfirmation, mbYesNo, QStringLiteral("No")) != mrYes)
            return;
    }
    for (QLineEdit* d : {e.from, e.to}) {
        const QString v = cfDateFieldText(d);
        if (!v.isEmpty() && !cfDate_Chk(v)) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QStringLiteral("OK"));
            d->setFocus();
            return;
        }
    }
    // A failed read has already been told by fEndRefresh, so the handler just ends.
    if (!fEndRefresh(side)) return;
    if (e.rows.isEmpty()) {
        e.books->setRowCount(0);
        e.from->setFocus();
    } else {
        // The cell may already be the current one from an earlier extraction, in which case no
        // change signal comes; the explicit pEndBooks call makes sure the books belong to the new
        // first row.
        e.list->setCurrentCell(0, 1);
        pEndBooks(side);
        e.list->setFocus();
    }
}

void TfInterlibLoan::pEndBooks(int side) {
    TEndPanel& e = mEnd[side];
    const int r = e.list->currentRow();
    QVector<TIllFinishedBook> books;
    // With no current row (-1), or a row beyond the records, the book list is simply emptied. The
    // same happens after a failed read, so the books of another record do not stay on view.
    if (r >= 0 && r < e.rows.size()) {
        try {
            books = cfIllFinishedBooks(side == 1, e.rows[r].id);
        } catch (const std::exception& ex) {
            cpErrorBox(this, ex);
        }
    }
    e.books->setRowCount(int(books.size()));
    for (int i = 0; i < books.size(); ++i) {
        e.books->setItem(i, 0, new QTableWidgetItem(books[i].accn));
        e.books->setItem(i, 1, new QTableWidgetItem(books[i].title));
        e.books->setItem(i, 2, new QTableWidgetItem(books[i].seikyu));
    }
}

void TfInterlibLoan::dbgEndCellClick(int side, int row, int col) {
    TEndPanel& e = mEnd[side];
    // Column 0 holds the delete button; clicks on the other columns only select.
    if (col != 0 || row < 0 || row >= e.rows.size()) return;
    if (cfMsgBox2(this, QStringLiteral("完了済データを削除します。よろしいですか？"), QString(), QString(),
                  mtConfirmation, mbYesNo, QStringLiteral("No")) != mrYes)
        return;
    QString reason;
    bool failed = false;
    // Two kinds of failure end in the same message. A borrowing can be refused with an outcome
    // whose text is appended to the message, while an exception on either side leaves the reason
    // empty.
    try {
        if (side == 0) {
            cfIllDeleteFinishedLend(e.rows[row].id);
        } else {
            const TIllOutcome r = cfIllDeleteFinishedBorrow(e.rows[row].id);
            failed = !r.ok;
            reason = r.message;
        }
    } catch (const std::exception& ex) {
        // The technical reason goes to the error log only.
        cpSetSysErrLog(this, ex);
        failed = true;
    }
    if (failed) {
        cfMsgBox2(this, QStringLiteral("完了済みデータの削除でエラーが発生しました。\r\n") + reason, QString(),
                  QString(), mtError, mbOK, QStringLiteral("OK"));
        return;
    }
    // The list again with its own condition.
    fEndRefresh(side);
    // Deleting row 0 of three leaves the current cell on row 0, which now shows a different
    // record, and no change signal is sure to come. The books are therefore loaded again by hand.
    pEndBooks(side);
}

bool TfInterlibLoan::fEndRefresh(int side) {
    TEndPanel& e = mEnd[side];
    const auto day = [](const QLineEdit* d) {
        return QDate::fromString(cfDateFieldText(d), QStringLiteral("yyyy/MM/dd"));
    };
    try {
        // An empty date field parses to an invalid QDate, and that is how a missing bound is
        // passed on. The rows are replaced before the grid is resized, since shrinking it can
        // trigger pEndBooks, which must already see the new records. If the read throws, rows and
        // grid both keep their former content.
        e.rows = cfIllFinishedRows(side == 1, day(e.from), day(e.to));
    } catch (const std::exception& ex) {
        cpErrorBox(this, ex);
        return false;
    }
    e.list->setRowCount(int(e.rows.size()));
    for (int r = 0; r < e.rows.size(); ++r) {
        const TIllFinishedRow& x = e.rows[r];
        e.list->setItem(r, 0, cfGridButtonItem(QStringLiteral("削除")));
        const QStringList v{x.date, x.returnDate, x.libName, QStringLiteral("%1冊").arg(x.bookCnt)};
        // The values start at column 1 because column 0 is taken by the delete button.
        for (int c = 0; c < v.size(); ++c) e.list->setItem(r, c + 1, new QTableWidgetItem(v[c]));
    }
    e.print->setEnabled(!e.rows.isEmpty());
    return true;
}

void TfInterlibLoan::btnEndPrintClick(int side) {
    TEndPanel& e = mEnd[side];
    if (!QDir(cfGetXlsPath()).exists()) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00012"), mtError, mbOK, QString());
        return;
    }
    // Folder and template name are joined without a separator, so one of the two has to supply it.
    if (!QFile::exists(cfGetXlsPath() + cfIllFinishedTemplate(side == 1))) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00013"), mtError, mbOK, QString());
        return;
    }
    const int keep = e.list->currentRow();
    int id = 0;
    try {
        cpFillIllFinishedList(this, id, side == 1, e.rows, QDateTime::currentDateTime());
    } catch (const std::exception& ex) {
        // The id starts at 0; a failure before the report received its number leaves nothing to
        // release.
        if (id) XlsReportRelease(id);
        cpErrorBox(this, ex);
        return;
    }
    // The row selected before the fill is made current again; -1 means that none was selected.
    if (keep >= 0) e.list->setCurrentCell(keep, 1);
    XlsReportOptionPutViewCaption(id, side == 0 ? QStringLiteral("他館貸出リスト") : QStringLiteral("他館借入リスト"));
    XlsReportOutPreView(id, precWindowVar.WindowL, precWindowVar.WindowT, precWindowVar.WindowW, precWindowVar.WindowH);
    XlsReportRelease(id);
}

}  // namespace bokla
