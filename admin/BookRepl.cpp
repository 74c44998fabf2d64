/*
 * Finds book records without copies, keeps them in tmp_bookrepl under this client's key, and
 * deletes them singly or together. cfFindEmptyRecords writes the list, cfEmptyRecordList reads it
 * back, and the form's grid mirrors the rows held in mRows. Since the list can be older than the
 * data, pDeleteBookKanrenData tests a record again before deleting it; its caller must hold a
 * transaction open, as pDeleteAll and dbgListCellClick do. Searching and deleting both end by
 * reading the list again, after an error as well.
 */
#include "admin/BookRepl.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "foundation/Func2.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// Has to stand in a statement where book carries the alias b. No library is named, so a copy in
// any library makes the test fail.
const char kNoCopy[] = "not exists (select 1 from book_local bl where bl.book_id = b.book_id)";

}  // namespace

int cfFindEmptyRecords() {
    // Removing the old list and writing the new one are committed together, so the old list is not
    // given up for good before its replacement is in place.
    db::Transaction t(cfMainConnection());
    QueryPtr del = cfMkUpdQuery();
    del->setSql(QStringLiteral("delete from tmp_bookrepl where client_key = :key"));
    del->bind(QStringLiteral("key"), cfGetClientKey());
    del->exec();
    // One statement numbers the records in book_id order.
    QueryPtr ins = cfMkUpdQuery();
    ins->setSql(QStringLiteral("insert into tmp_bookrepl (client_key, row_no, book_id)"
                               " select :key, row_number() over (order by b.book_id), b.book_id from book b where ") +
                QLatin1String(kNoCopy));
    ins->bind(QStringLiteral("key"), cfGetClientKey());
    // Books 12, 40 and 57 without copies become rows 1, 2 and 3, and the result is 3.
    const int n = int(ins->exec());
    t.commit();
    return n;
}

QVector<TBookReplRow> cfEmptyRecordList(bool onlyEmpty) {
    QueryPtr q = cfMkQuery();
    q->addLine(QStringLiteral("select t.row_no, t.book_id, b.book_id is not null as present,"));
    q->addLine(QStringLiteral(
        "       left(b.title1, 255) as title1, b.isbn, b.isbn13, left(b.writerlist, 255) as writerlist"));
    q->addLine(QStringLiteral("  from tmp_bookrepl t left join book b on b.book_id = t.book_id"));
    q->addLine(QStringLiteral(" where t.client_key = :key"));
    // For a list row whose book is gone the join gives a null b.book_id, which matches no copy, so
    // kNoCopy alone would let the row through; the null test drops it.
    if (onlyEmpty) q->addLine(QStringLiteral("   and b.book_id is not null and ") + QLatin1String(kNoCopy));
    q->addLine(QStringLiteral(" order by t.row_no"));
    q->bind(QStringLiteral("key"), cfGetClientKey());
    q->open();
    QVector<TBookReplRow> rows;
    for (; !q->eof(); q->next()) {
        TBookReplRow r;
        r.rowNo = q->i32(QStringLiteral("row_no"));
        r.bookId = q->i32(QStringLiteral("book_id"));
        r.exists = q->value(QStringLiteral("present")).toBool();
        // The text fields stay empty for a missing book, but the row is still returned so that it
        // can be cleared from the list.
        if (r.exists) {
            r.title1 = q->str(QStringLiteral("title1"));
            r.isbn = q->str(QStringLiteral("isbn"));
            r.isbn13 = q->str(QStringLiteral("isbn13"));
            r.writerlist = q->str(QStringLiteral("writerlist"));
        }
        rows << r;
    }
    return rows;
}

bool pDeleteBookKanrenData(db::Query& query, int bookId) {
    const auto run = [&](const QString& sql) {
        query.setSql(sql);
        query.bind(QStringLiteral("book"), bookId);
        // lib and key occur in only some of the statements, so each is bound only when the current
        // SQL has it.
        if (query.hasParameter(QStringLiteral("lib"))) query.bind(QStringLiteral("lib"), pstrLibCode);
        if (query.hasParameter(QStringLiteral("key"))) query.bind(QStringLiteral("key"), cfGetClientKey());
        return query.exec();
    };
    // Still empty, checked under a lock on the record: a copy added on another workstation
    // since the list was made keeps its record.
    query.setSql(QStringLiteral("select b.book_id from book b where b.book_id = :book and ") + QLatin1String(kNoCopy) +
                 QStringLiteral(" for update of b"));
    query.bind(QStringLiteral("book"), bookId);
    query.open();
    const bool exists =
        cfGetSqlValue(QStringLiteral("book"), QStringLiteral("select count(*) from book where book_id = :b"),
                      {{QStringLiteral("b"), bookId}})
            .toInt() > 0;
    const bool empty = !query.eof();
    query.close();
    // There are three outcomes. A record still without copies is deleted with its child rows and
    // gives true; one that has gained a copy is kept and gives false; one already gone has its
    // leftover child rows removed but gives false, since no record was deleted here.
    if (empty || !exists) {
        run(QStringLiteral("delete from book where book_id = :book"));
        for (const char* table : {"book_aboutwriter", "book_contents", "book_item", "book_keyword", "book_marc"})
            run(QStringLiteral("delete from %1 where book_id = :book").arg(QLatin1String(table)));
        run(QStringLiteral("delete from book_review where lib_id = :lib and book_id = :book"));
        for (const char* table : {"book_studylist", "book_writer"})
            run(QStringLiteral("delete from %1 where book_id = :book").arg(QLatin1String(table)));
    }
    run(QStringLiteral("delete from tmp_bookrepl where client_key = :key and book_id = :book"));
    return empty;
}

int pDeleteAll() {
    db::Transaction t(cfMainConnection());
    QueryPtr q = cfMkUpdQuery();
    QVector<int> ids;
    // The ids are copied out first because each pass removes its own row from the list. Passing
    // false also brings in records that are gone or have gained a copy; those leave the list
    // without being counted, so 5 rows with one such record give 4.
    for (const TBookReplRow& r : cfEmptyRecordList(false)) ids << r.bookId;
    int n = 0;
    for (int i = 0; i < ids.size(); ++i) {
        if (fWaitMes) fWaitMes->pSetCount(i + 1, int(ids.size()), QStringLiteral("一括削除中"));
        if (pDeleteBookKanrenData(*q, ids[i])) ++n;
    }
    t.commit();
    return n;
}

TfBookRepl::TfBookRepl(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBookRepl"));
    setWindowTitle(QStringLiteral("空書誌データ"));
    setFixedSize(1024, 768);
    cfAddScreenHeading(this, QStringLiteral("空書誌データ"));
    cfPlacedLabel(this, nullptr, QStringLiteral("蔵書のない書誌データを処理します。"), QRect(24, 60, 900, 24));
    cfPlacedLabel(this, nullptr, QStringLiteral("注意：この作業は弊社サポートから指示のあった場合に行ってください。"),
                  QRect(24, 86, 900, 24))
        ->setStyleSheet(QStringLiteral("color: #c00000;"));
    dbgList =
        cfStripedGrid(this, "dbgList",
                      {QStringLiteral("行番号"), QStringLiteral("削除"), QStringLiteral("書名"),
                       QStringLiteral("ＩＳＢＮ１０桁"), QStringLiteral("ＩＳＢＮ１３桁"), QStringLiteral("著者名")},
                      QRect(24, 170, 976, 500));
    const int widths[] = {60, 50, 380, 120, 140, 200};
    for (int c = 0; c < 6; ++c) dbgList->setColumnWidth(c, widths[c]);
    connect(dbgList, &QTableWidget::cellClicked, this, [this](int r, int c) { dbgListCellClick(r, c); });
    auto* find = cfPlacedButton(this, "btnFind", QStringLiteral("空書誌リストアップ"), QRect(24, 116, 220, 44));
    auto* all = cfPlacedButton(this, "btnAllDel", QStringLiteral("一括削除"), QRect(780, 116, 220, 44));
    connect(find, &QPushButton::clicked, this, &TfBookRepl::btnFindClick);
    connect(all, &QPushButton::clicked, this, &TfBookRepl::btnAllDelClick);
    auto* count = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("　レコード"), QRect(24, 680, 200, 44));
    lblRecordCount =
        cfPlacedLabel(count, "lblRecordCount", QStringLiteral("(件数が表示されます)"), QRect(10, 16, 180, 24));
}

void TfBookRepl::FormCreate() {
    TfBaseForm::FormCreate();
    // Opening shows the list left by an earlier search, without records that have since gone or
    // gained a copy; later refreshes pass false and show all rows still listed.
    pGridDataDisplay(true);
}

void TfBookRepl::pGridDataDisplay(bool initFlg) {
    try {
        mRows = cfEmptyRecordList(initFlg);
    } catch (const std::exception& e) {
        // Emptying mRows keeps it in step with the grid, since a clicked grid row is used as an
        // index into it.
        mRows.clear();
        cpErrorBox(this, e);
    }
    dbgList->setRowCount(int(mRows.size()));
    for (int r = 0; r < mRows.size(); ++r) {
        const TBookReplRow& x = mRows[r];
        // The row number runs over the list as it is now, without the gaps deletions left.
        const QStringList v{QString::number(r + 1), QString(), x.title1, x.isbn, x.isbn13, x.writerlist};
        for (int c = 0; c < v.size(); ++c) dbgList->setItem(r, c, new QTableWidgetItem(v[c]));
        // Replaces the blank item the loop has just put in this column; a record that is gone gets
        // no caption.
        dbgList->setItem(r, colMoji, cfGridButtonItem(x.exists ? QStringLiteral("削除") : QString()));
        for (int c : {3, 4}) dbgList->item(r, c)->setTextAlignment(Qt::AlignCenter);
    }
    lblRecordCount->setText(QString::number(mRows.size()));
}

// The work under the progress dialog, then the list shown again, whatever came of it.
void TfBookRepl::pRunListed(const QString& task, const std::function<void()>& work) {
    TfWaitMes wait(this);
    wait.pStart(this, task, false);
    try {
        work();
    } catch (const std::exception& e) {
        // The progress display ends before the error box opens. Both kinds of work commit as their
        // last step, so after a failure the list is read again to show where it stands.
        wait.pEnd();
        cpErrorBox(this, e);
        pGridDataDisplay(false);
        return;
    }
    pGridDataDisplay(false);
    wait.pEnd();
}

void TfBookRepl::btnFindClick() {
    pRunListed(QStringLiteral("抽出中"), [] { cfFindEmptyRecords(); });
}

void TfBookRepl::dbgListCellClick(int row, int col) {
    if (mRows.isEmpty() || col != colMoji || row < 0 || row >= mRows.size()) return;
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    lblRecordCount->setText(QStringLiteral("0"));
    try {
        db::Transaction t(cfMainConnection());
        QueryPtr q = cfMkUpdQuery();
        // The result is not needed: whether the record was deleted or kept, its row leaves the
        // list, and the refresh below shows that.
        pDeleteBookKanrenData(*q, mRows[row].bookId);
        t.commit();
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    pGridDataDisplay(false);
}

void TfBookRepl::btnAllDelClick() {
    if (mRows.isEmpty()) return;
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00151"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    pRunListed(QStringLiteral("一括削除中"), [] { pDeleteAll(); });
}

}  // namespace bokla
