// The inter-library-loan screen's lent lendings (mode 2) and its borrowing side (mode 4).
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "admin/RestoreRun.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "ill/FuncIll.h"
#include "foundation/db/Table.h"
#include "ill/IllDataRestore.h"
#include "shell/DateWarning.h"
#include "shell/Login.h"
#include "foundation/ScreenKit.h"
#include "foundation/TextConv.h"
#include "ill/IllBorrow.h"
#include "ill/IllLendReturn.h"
#include "ill/InterLibLoanBorrow.h"
#include "ill/InterlibLoan.h"

namespace bokla {

namespace {

// Runs the screen's lent and returned lendings (mode 2), its borrowings (mode 4) and the restore
// of the inter-library-loan data. A double click in a list or a scanned code stores the id in
// mLendId or mBorrowId, sets mintProcess and then calls pSetProcess, in that order, because the
// mode's methods read the stored id. In mode 4 pSetBorrowMode loads the head, and pSetBorrowCount
// reloads the books after every accepted change and decides whether the entry button is enabled.
// Server calls pass through cpIllRequest, which shows the wait dialog and lets exceptions through
// to the handler.
const QColor kSkyBlue(166, 202, 240);

// The English locale groups the digits, so 1234 becomes 1,234冊.
QString sidesCount(int n) { return QStringLiteral("%1冊").arg(QLocale(QLocale::English).toString(n)); }

void sidesCells(QTableWidget* g, int r, const QStringList& v) {
    // The table takes ownership of each item and deletes the one it replaces, so refilling a row
    // needs no clean-up.
    for (int c = 0; c < v.size(); ++c) g->setItem(r, c, new QTableWidgetItem(v[c]));
}

}  // namespace

void cpIllRequest(QWidget* form, const QString& step, const std::function<void()>& body) {
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(form);
    wait->pStart(form, QStringLiteral("相互貸借サーバー通信中"), false);
    wait->Mes->setText(QStringLiteral("ただいま") + step + QStringLiteral("です。"));
    // The body blocks the UI thread, so an ordinary update would only be drawn after the request;
    // repaint draws the text at once.
    wait->Mes->repaint();
    try {
        body();
    } catch (...) {
        wait->pEnd();
        // The exception goes on to the caller, which restores its cursor and shows the error once
        // the dialog is gone.
        throw;
    }
    wait->pEnd();
}

void TfInterlibLoan::pInfo(const QString& text) {
    cfMsgBox2(this, text, QString(), QString(), mtInformation, mbOK, QStringLiteral("OK"));
}

void TfInterlibLoan::buildBorrow() {
    pnlBorrow = cfPlaced<QWidget>(this, "pnlBorrow", QRect(0, 84, 1024, 684));
    lblLenLibStatus = cfPlacedLabel(pnlBorrow, "lblLenLibStatus", QString(), QRect(16, 0, 990, 28));
    lblBorrowCntTtl = cfPlacedLabel(pnlBorrow, "lblBorrowCntTtl", QString(), QRect(16, 36, 100, 28));
    lblBorrowCnt = cfPlacedLabel(pnlBorrow, "lblBorrowCnt", QString(), QRect(120, 36, 100, 28));
    lblBorrowCntTtl2 = cfPlacedLabel(pnlBorrow, "lblBorrowCntTtl2", QString(), QRect(240, 36, 100, 28));
    lblBorrowCnt2 = cfPlacedLabel(pnlBorrow, "lblBorrowCnt2", QString(), QRect(344, 36, 100, 28));
    cfPlacedLabel(pnlBorrow, nullptr, QStringLiteral("蔵書番号"), QRect(16, 72, 90, 28));
    edtBorrowAccn = cfPlaced<QLineEdit>(pnlBorrow, "edtBorrowAccn", QRect(110, 72, 220, 28));
    connect(edtBorrowAccn, &QLineEdit::returnPressed, this, [this] { edtBorrowAccnEnter(); });
    btnBorrowEntry = cfPlacedButton(pnlBorrow, "btnBorrowEntry", QStringLiteral("受入"), QRect(860, 68, 140, 36));
    connect(btnBorrowEntry, &QPushButton::clicked, this, [this] { btnBorrowEntryClick(); });
    dbgBorrowBook = cfStripedGrid(
        pnlBorrow, "dbgBorrowBook",
        {QString(), QStringLiteral("蔵書番号"), QStringLiteral("書名"), QStringLiteral("請求記号"), QString()},
        QRect(16, 112, 992, 510));
    dbgBorrowBook->setColumnWidth(0, 60);
    dbgBorrowBook->setColumnWidth(2, 560);
    connect(dbgBorrowBook, &QTableWidget::cellClicked, this, [this](int r, int c) { dbgBorrowBookCellClick(r, c); });
    cfBackButton(pnlBorrow, this, "PrevImage4", [this] {
        // A half-typed code is dropped on leaving, so it does not wait in the field of the next
        // borrowing.
        edtBorrowAccn->clear();
        mintProcess = 0;
        pSetProcess();
    })->setGeometry(16, 630, 80, 44);
}

// ---- lent and returned lendings ----

const TIllLendRow* TfInterlibLoan::fLend2Row() const {
    // The pointer leads into mLend2 and is valid only until that list is next assigned. Null means
    // that the open lending is not in the list as last read.
    for (const TIllLendRow& r : mLend2)
        if (r.id == mLendId) return &r;
    return nullptr;
}

// Status 2 is a returned lending whose copies are inspected by scanning; any other status only
// shows the books. The scan field, the entry button and column 4 of the book list are therefore
// available for status 2 alone.
void TfInterlibLoan::pSetLendMode2(const TIllLendRow& row) {
    const bool back = row.lenStatus == 2;
    for (QWidget* w : mMode1Only) w->hide();
    lblBrwLibStatus->show();
    lblBrwLibStatus->setText(row.brwLibName + QStringLiteral("　　貸出日 ") + row.rentalDate +
                             QStringLiteral("　　返却予定日 ") + row.termDate);
    Label4->setText(back ? QStringLiteral("他館から返却された本を検品します。")
                         : QStringLiteral("他館に貸し出しをしている本の一覧です。"));
    Label7->setText(back ? QStringLiteral("登録したら「受入」を押してください。相互貸借が完了します。") : QString());
    lblTitle->setText(back ? QStringLiteral("相互貸借（貸出本返却）") : QStringLiteral("相互貸借（貸出）"));
    pnlLendBarcode->setVisible(back);
    edtLendAccn->setEnabled(back);
    dbgLendBook->setColumnHidden(4, !back);
    btnLendClear->hide();
    btnLendEntry->setVisible(back);
    btnLendEntry->setText(QStringLiteral("受入"));
    pLoadLendBooks();
    pSetLendEntryButton();
    (back ? static_cast<QWidget*>(edtLendAccn) : dbgLendBook)->setFocus();
}

void TfInterlibLoan::dbgLend2DblClick(int row) {
    if (row < 0 || row >= mLend2.size()) return;
    edtLendSeekAccn->clear();
    mLendId = mLend2[row].id;
    mintProcess = 2;
    pSetProcess();
}

void TfInterlibLoan::dbgLend2CellClick(int row, int col) {
    // Only a lending that is still out (status 1) can be cancelled from the list; on a returned
    // one the click in column 0 does nothing.
    if (col != 0 || row < 0 || row >= mLend2.size() || mLend2[row].lenStatus != 1) return;
    if (cfMsgBox2(this, QStringLiteral("貸出中データを取消します。よろしいですか？"), QString(), QString(),
                  mtConfirmation, mbYesNo, QStringLiteral("No")) != mrYes)
        return;
    setCursor(Qt::WaitCursor);
    TIllOutcome r;
    try {
        const int id = mLend2[row].id;
        // A refusal by the server comes back in r with its message, while an exception leaves
        // through the catch below. The lists are read again in both cases, as the state of the
        // lending may have changed before the failure.
        cpIllRequest(this, QStringLiteral("相互貸借 貸出取消中"), [&] { r = cfIllCancelLentLend(settings, id); });
    } catch (const std::exception& e) {
        unsetCursor();
        cpErrorBox(this, e);
        pLoadLists();
        return;
    }
    unsetCursor();
    pInfo(r.ok ? QStringLiteral("貸出中データを取消しました。") : r.message);
    pLoadLists();
}

void TfInterlibLoan::dbgLendBookCellClick(int row, int col) {
    // The book list is shared with mode 2, where column 0 must not remove anything, hence the test
    // for mode 1.
    if (mintProcess != 1 || col != 0 || row < 0 || row >= dbgLendBook->rowCount()) return;
    try {
        const QVector<TIllLendBookRow> books = cfIllLendBooks(mLendId);
        // The detail number is taken from a fresh read by row index, so cfIllLendBooks has to
        // deliver the books in the order the grid shows. A row beyond the fresh list removes
        // nothing.
        if (row < books.size()) cfIllRemoveLendBook(mLendId, books[row].detailNo);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    pLoadLendBooks();
    btnLendClear->setEnabled(dbgLendBook->rowCount() > 0);
    pSetLendEntryButton();
    edtLendAccn->setFocus();
}

void TfInterlibLoan::btnLendClearClick() {
    // The question defaults to No, since a yes empties the whole pending lending and not just one
    // row.
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00180"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    try {
        cfIllClearPendingLend(mLendId);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    pLoadLendBooks();
    btnLendClear->setEnabled(false);
    btnLendEntry->setEnabled(false);
}

void TfInterlibLoan::edtLendSeekAccnEnter() {
    const QString scanned = edtLendSeekAccn->text();
    // Selecting the refused text lets the next scan overwrite it. The lambda returns void, which
    // allows the checks below to tell the reason and leave in one statement.
    const auto refuse = [this](const QString& text) {
        pInfo(text);
        edtLendSeekAccn->selectAll();
        edtLendSeekAccn->setFocus();
    };
    // The test runs on the converted and trimmed text, so a field holding only blanks counts as
    // empty.
    if (cfZenToHank(scanned).trimmed().isEmpty()) return refuse(cfGetMsg(QStringLiteral("I"), QStringLiteral("00021")));
    const QString accn = cfIllScanAccn(scanned);
    if (accn.isEmpty()) return refuse(cfGetMsg(QStringLiteral("I"), QStringLiteral("00100")));
    edtLendSeekAccn->setText(accn);
    int id = 0;
    try {
        id = cfIllSeekLending(accn);
        if (id > 0) {
            // The list may be older than the lending just found. It is read again and mLendId set
            // first, because fLend2Row looks for exactly that id in exactly that list.
            mLend2 = cfIllLendRows(false);
            mLendId = id;
            // A returned lending takes the scan as the copy's inspection.
            if (const TIllLendRow* r = fLend2Row(); r && r->lenStatus == 2) cfIllLendReturnScan(id, accn);
        }
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return;
    }
    // An id of 0 means no lending holds this copy. Nothing has been changed up to here, so the
    // screen stays in its present mode.
    if (id == 0) return refuse(QStringLiteral("他館貸出中データにありません。"));
    edtLendSeekAccn->clear();
    mintProcess = 2;
    pSetProcess();
}

// ---- borrowing ----

void TfInterlibLoan::btnBorrowRefreshClick() {
    if (!pServerAsked()) return;
    setCursor(Qt::WaitCursor);
    try {
        cpIllRequest(this, QStringLiteral("借入データ取得中"), [this] {
            const TIllOutcome r = cfIllFetchBorrowings(settings);
            // An answer that reports a failure is shown from inside the request, while an
            // exception is shown by the catch after the wait dialog has closed. The lists are
            // reloaded either way.
            if (!r.ok) pShowServerFailure(r.message);
        });
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    unsetCursor();
    pLoadLists();
}

void TfInterlibLoan::dbgBorrowDblClick(int row) {
    if (row < 0 || row >= mBorrow.size()) return;
    edtBorrowSeekAccn->clear();
    mBorrowId = mBorrow[row].id;
    mintProcess = 4;
    pSetProcess();
}

void TfInterlibLoan::dbgBorrowCellClick(int row, int col) {
    // Column 0 cancels only borrowings not yet accepted (status 0); an accepted one has to go
    // through the return in mode 4.
    if (col != 0 || row < 0 || row >= mBorrow.size() || mBorrow[row].brwStatus != 0) return;
    if (cfMsgBox2(this, QStringLiteral("未検品データを取消します。よろしいですか？"), QString(), QString(),
                  mtConfirmation, mbYesNo, QStringLiteral("No")) != mrYes)
        return;
    try {
        // A false result means that nothing was deleted; no message appears then, and the reloaded
        // list shows the current state.
        if (cfIllDeleteUnacceptedBorrow(mBorrow[row].id)) pInfo(QStringLiteral("未検品データを取り消しました。"));
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    pLoadLists();
}

void TfInterlibLoan::edtBorrowSeekAccnEnter() {
    const QString scanned = edtBorrowSeekAccn->text();
    if (cfZenToHank(scanned).trimmed().isEmpty()) {
        pInfo(cfGetMsg(QStringLiteral("I"), QStringLiteral("00021")));
        edtBorrowSeekAccn->setFocus();
        return;
    }
    int id = 0;
    try {
        id = cfIllSeekBorrowing(scanned);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return;
    }
    if (id == 0) {
        pInfo(QStringLiteral("この資料は借入していません。"));
        edtBorrowSeekAccn->selectAll();
        edtBorrowSeekAccn->setFocus();
        return;
    }
    // The scan that found the borrowing also counts as the first scan of its books. It is kept
    // here, before pSetProcess, and pSetBorrowMode plays it back once the borrowing is loaded.
    pstrBarCode = scanned;
    edtBorrowSeekAccn->clear();
    mBorrowId = id;
    mintProcess = 4;
    pSetProcess();
}

void TfInterlibLoan::pSetBorrowMode() {
    try {
        mBorrowHead = cfIllBorrowHead(mBorrowId);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    // Status 1 means the books were accepted and are now being returned; otherwise they are being
    // accepted. The same controls serve both directions, and only the texts and column 4 differ.
    const bool back = mBorrowHead.brwStatus == 1;
    lblTitle->setText(back ? QStringLiteral("相互貸借（借入本返却）") : QStringLiteral("相互貸借（借入）"));
    lblLenLibStatus->setText(mBorrowHead.lenLibName +
                             (back ? QStringLiteral("　　借入日 ") + mBorrowHead.borrowDate
                                   : QStringLiteral("　　貸出日 ") + mBorrowHead.rentalDate) +
                             QStringLiteral("　　返却予定日 ") + mBorrowHead.termDate);
    lblBorrowCntTtl->setText(back ? QStringLiteral("返却予定本") : QStringLiteral("借入予定本"));
    lblBorrowCntTtl2->setText(back ? QStringLiteral("未返却本") : QStringLiteral("未検品本"));
    btnBorrowEntry->setText(back ? QStringLiteral("返却") : QStringLiteral("受入"));
    dbgBorrowBook->setColumnHidden(4, !back);
    pSetBorrowCount();
    edtBorrowAccn->setFocus();
    // This has to come last, since handling the scan refreshes the books by the head loaded above.
    // The code is put into the field because edtBorrowAccnEnter reads it from there, and
    // pstrBarCode is emptied first so that the scan is not played again at the next opening.
    if (!pstrBarCode.isEmpty()) {
        edtBorrowAccn->setText(pstrBarCode);
        pstrBarCode.clear();
        edtBorrowAccnEnter();
    }
}

// Reads the books of the open borrowing again and redraws grid, counters and entry button
// together. Which mark counts as read depends on the direction: retRead for a return, brwRead for
// an acceptance.
void TfInterlibLoan::pSetBorrowCount() {
    int unread = 0;
    try {
        mBorrowBooks = cfIllBorrowBooks(mBorrowId);
        unread = cfIllBorrowUnreadCount(mBorrowId);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    const bool back = mBorrowHead.brwStatus == 1;
    dbgBorrowBook->setRowCount(int(mBorrowBooks.size()));
    for (int r = 0; r < mBorrowBooks.size(); ++r) {
        const TIllBorrowBookRow& b = mBorrowBooks[r];
        const int read = back ? b.retRead : b.brwRead;
        sidesCells(dbgBorrowBook, r, {QString(), b.accn, b.title, b.seikyu, QString()});
        // Only a read book offers to take the mark back; an unread one gets an empty cell, and
        // dbgBorrowBookCellClick ignores clicks on it.
        dbgBorrowBook->setItem(r, 0, cfGridButtonItem(read ? QStringLiteral("取消") : QString()));
        // A book can be declared missing only during a return and only while its mark is 1. With
        // retRead 2 the button disappears and the row turns red.
        dbgBorrowBook->setItem(r, 4, cfGridButtonItem(back && read == 1 ? QStringLiteral("不明") : QString()));
        if (!read) continue;
        // The two directions differ for marks above 2: a brwRead of 3 is drawn red, a retRead of 3
        // only gets the blue background.
        const bool red = back ? read == 2 : read >= 2;
        // Only accession number, title and call number (columns 1 to 3) are coloured; the button
        // columns keep their look.
        for (int c = 1; c < 4; ++c) {
            dbgBorrowBook->item(r, c)->setBackground(kSkyBlue);
            if (red) dbgBorrowBook->item(r, c)->setForeground(Qt::red);
        }
    }
    lblBorrowCnt->setText(sidesCount(int(mBorrowBooks.size())));
    lblBorrowCnt2->setText(sidesCount(unread));
    // With five books and one unread the button stays disabled; it opens when the unread count
    // reaches 0. The test for an empty list is needed because a borrowing without books also has
    // no unread ones.
    btnBorrowEntry->setEnabled(unread == 0 && !mBorrowBooks.isEmpty());
}

void TfInterlibLoan::edtBorrowAccnEnter() {
    const QString scanned = edtBorrowAccn->text();
    if (cfZenToHank(scanned).trimmed().isEmpty()) {
        pInfo(cfGetMsg(QStringLiteral("I"), QStringLiteral("00021")));
        edtBorrowAccn->setFocus();
        return;
    }
    TIllOutcome sc;
    try {
        sc = cfIllBorrowScan(mBorrowId, scanned);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return;
    }
    // A notice is independent of success: it can accompany an accepted scan, and a refused scan
    // may show both messages one after the other.
    if (!sc.notice.isEmpty()) pInfo(sc.notice);
    if (!sc.ok) pInfo(cfIllOutcomeText(sc));
    // The code stays selected only when the scan was refused and the outcome does not ask for the
    // field to be cleared; in all other cases the field is emptied for the next copy.
    if (!sc.ok && !sc.clearField)
        edtBorrowAccn->selectAll();
    else
        edtBorrowAccn->clear();
    edtBorrowAccn->setFocus();
    // A scan that matched no book of this borrowing changes nothing in the list, so the reload is
    // skipped.
    if (sc.found) pSetBorrowCount();
}

void TfInterlibLoan::dbgBorrowBookCellClick(int row, int col) {
    if (row < 0 || row >= mBorrowBooks.size()) return;
    // This refers into mBorrowBooks, which pSetBorrowCount replaces, so b must not be used after
    // that call.
    const TIllBorrowBookRow& b = mBorrowBooks[row];
    const bool back = mBorrowHead.brwStatus == 1;
    try {
        // The click is checked against the same marks that decide the button texts in
        // pSetBorrowCount; a click on an empty button cell ends in the last branch without
        // touching the data.
        if (col == 0 && (back ? b.retRead : b.brwRead) != 0) {
            cpIllBorrowBookUnread(mBorrowId, b.detailNo);
        } else if (col == 4 && back && b.retRead == 1) {
            if (cfMsgBox2(this, QStringLiteral("不明にして返却処理をします。よろしいですか"), QString(), QString(),
                          mtConfirmation, mbYesNo, QStringLiteral("No")) != mrYes)
                return;
            cpIllBorrowBookMissing(mBorrowId, b.detailNo);
        } else {
            return;
        }
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    pSetBorrowCount();
    // The refill replaced the items, so the clicked row is selected again before the focus returns
    // to the scan field.
    dbgBorrowBook->selectRow(row);
    edtBorrowAccn->setFocus();
}

void TfInterlibLoan::btnBorrowEntryClick() {
    edtBorrowAccn->clear();
    // The button is disabled for the duration of the dialog or request, so a second press cannot
    // start the same step twice. The paths that stay in this mode enable it again.
    btnBorrowEntry->setEnabled(false);
    if (mBorrowHead.brwStatus == 0) {
        TfInterLibLoanBorrow dlg(this);
        dlg.pintSetId = mBorrowId;
        dlg.settings = settings;
        dlg.pstrLibName = pstrLibName;
        dlg.exec();
        // pblnExec tells whether the dialog carried out the acceptance. If not, the borrowing
        // stays open as it was; otherwise the screen goes back to mode 0.
        if (!dlg.pblnExec) {
            btnBorrowEntry->setEnabled(true);
            return;
        }
        mintProcess = 0;
        pSetProcess();
        return;
    }
    setCursor(Qt::WaitCursor);
    TIllOutcome r;
    try {
        cpIllRequest(this, QStringLiteral("相互貸借 借入返却中"),
                     [&] { r = cfIllReturnBorrow(settings, pstrLibName, mBorrowId); });
    } catch (const std::exception& e) {
        unsetCursor();
        btnBorrowEntry->setEnabled(true);
        cpErrorBox(this, e);
        return;
    }
    unsetCursor();
    btnBorrowEntry->setEnabled(true);
    // After a refused return the borrowing stays open with its scans, so the librarian can press
    // the button again.
    if (!r.ok) {
        pInfo(r.message);
        return;
    }
    pInfo(QStringLiteral("借入返却処理が終了しました。"));
    mintProcess = 0;
    pSetProcess();
}

}  // namespace bokla

// ---- the restore mark and the hidden restore ----

namespace bokla {

TIllRestoreState cfIllRestoreState(const QVariant& mark, const QDateTime& markTime, const QDateTime& saved) {
    // A missing mark time counts as older than the saved time, but equal times do not. Without a
    // saved time, a valid mark time is never older.
    const bool later = !markTime.isValid() || (saved.isValid() && saved > markTime);
    // With mark 1 set at 10:00, a saved time of 11:00 gives Due and one of 09:00 gives Elsewhere.
    // Mark 1 without any time is Due as well.
    if (!mark.isNull() && mark.toInt() == 1) return later ? TIllRestoreState::Due : TIllRestoreState::Elsewhere;
    // Even without the mark, a restore is due when a mark time exists and the saved time is later,
    // for instance 10:00 against 11:00. With no mark and no time there is nothing to do.
    return markTime.isValid() && later ? TIllRestoreState::Due : TIllRestoreState::None;
}

TIllRestoreState cfIllReadRestoreState(const QString& libId) {
    QueryPtr q = cfIllQueryById(QStringLiteral("select smallint_5, date_4 from m_library_yobi where id = :id"), libId);
    if (q->eof()) return TIllRestoreState::None;
    return cfIllRestoreState(q->value(QStringLiteral("smallint_5")), q->value(QStringLiteral("date_4")).toDateTime(),
                             cfGetSaveDateTime());
}

void TfInterlibLoan::pCloseLater() {
    // The zero timer lets the running handler return to the event loop before the form closes;
    // with this as context, the call is dropped if the form is destroyed first.
    QTimer::singleShot(0, this, [this] { close(); });
}

namespace {
int sidesAccnSize() {
    db::Table& lib = cfGetM_Library(true);
    return lib.eof() ? 0 : lib.i32(QStringLiteral("accnsize"));
}
}  // namespace

// True lets the opening go on, which includes the case that the mark could not be read. False
// means that the screen is already due to close, so the caller must stop its own work.
bool TfInterlibLoan::pRestoreCheck() {
    TIllRestoreState st = TIllRestoreState::None;
    try {
        st = cfIllReadRestoreState(pstrLibCode);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return true;
    }
    if (st == TIllRestoreState::None) return true;
    if (st == TIllRestoreState::Elsewhere) {
        pInfo(QStringLiteral("他のマシンで相互貸借データリストアを実行中です。"));
        pCloseLater();
        return false;
    }
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    wait->pStart(this, QStringLiteral("相互貸借データリストア実行中"), false);
    bool ok = false;
    try {
        ok = cfIllDataRestore(this, wait, settings, sidesAccnSize(), pstrLibCode, true);
        // The lock is released inside the try, so a failing release counts as a failed restore and
        // closes the screen too.
        if (ok) cfResetIllRestoreLock(pstrLibCode, true);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        ok = false;
    }
    wait->pEnd();
    if (!ok) pCloseLater();
    return ok;
}

bool TfInterlibLoan::eventFilter(QObject* o, QEvent* e) {
    // QLabel has no signal for a double click, so the event is caught here; returning true ends
    // its handling.
    if (o == UraLbl && e->type() == QEvent::MouseButtonDblClick) {
        UraLblDblClick();
        return true;
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfInterlibLoan::UraLblDblClick() {
    if (++ura_cnt < 3) return;
    // The count restarts before the right is checked, so a refused operator needs three more
    // double clicks for the next attempt. For a permitted one, every third double click shows or
    // hides the button.
    ura_cnt = 0;
    // Rebuilding every inter-library-loan table is for an operator with the system-management right.
    if (!cfMayOpenScreen(701)) return;
    btnReSync->setVisible(!btnReSync->isVisible());
}

void TfInterlibLoan::btnReSyncClick() {
    setCursor(Qt::WaitCursor);
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    bool ok = false;
    try {
        // The lock is set before the restore starts, so that another machine reading the mark can
        // see it as running. The release afterwards is told whether the restore succeeded.
        cfSetIllRestoreLock(pstrLibCode);
        wait->pStart(this, QStringLiteral("相互貸借データリストア実行中"), false);
        ok = cfIllDataRestore(this, wait, settings, sidesAccnSize(), pstrLibCode, false);
        cfResetIllRestoreLock(pstrLibCode, ok);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        ok = false;
    }
    wait->pEnd();
    unsetCursor();
    // A restore that failed closes the screen, as its lists can no longer be relied on.
    if (!ok) {
        pCloseLater();
        return;
    }
    QString message;
    bool fetched = false;
    try {
        fetched = cfIllFetchReceipts(settings, message);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
    }
    // Restored tables alone are not enough: if the receipts cannot be fetched, the lock is reset
    // with a failure result and the screen closes. An empty message, as after an exception before
    // any text was set, is not shown.
    if (!fetched) {
        if (!message.isEmpty()) pInfo(message);
        cfResetIllRestoreLock(pstrLibCode, false);
        pCloseLater();
        return;
    }
    // The refresh fetches the borrowings under its own wait dialog and then reloads the lists, so
    // the rebuilt data appears without reopening the screen.
    btnBorrowRefreshClick();
}

}  // namespace bokla
