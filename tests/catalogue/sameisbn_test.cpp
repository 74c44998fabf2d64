// Several records for one ISBN: the own collection, a service reply, rows of the MARC
// database; and the detail view opened from the list.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "catalogue/Book_Detail.h"
#include "catalogue/SelectIsbn.h"
#include "catalogue/SelectIsbn2.h"
#include "catalogue/SelectIsbn3.h"
#include "tests/catalogue/AllocTest.h"
#include "foundation/FuncBook.h"
#include "foundation/Queries.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Adds a book through TestRows and then sets the columns the list shows, with a fixed updtime so
// that the date column can be compared. Returns the book_id; rows stays responsible for the
// record.
int addIsbnRecord(TestRows& rows, const QString& title, const QString& isbn, const QString& isbn13, int editKind) {
    const int id = rows.addRecord({.title = title});
    QueryPtr q = cfMkQuery(false);
    q->setSql(QStringLiteral("update book set isbn = :i, isbn13 = :j, edit_kind = :k, sub_title = :s,"
                             " updtime = timestamp '2026-05-06 10:00:00' where book_id = :id"));
    // An empty string is stored as a database null, passed as a null QVariant that keeps the
    // string type. This gives records that have just one of the two numbers, or neither.
    auto nullable = [](const QString& v) {
        return v.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v);
    };
    q->bind(QStringLiteral("i"), nullable(isbn));
    q->bind(QStringLiteral("j"), nullable(isbn13));
    q->bind(QStringLiteral("k"), editKind);
    q->bind(QStringLiteral("s"), title + QStringLiteral("の副"));
    q->bind(QStringLiteral("id"), id);
    q->exec();
    return id;
}

}  // namespace

// The first record matches by ISBN10 alone, the second by ISBN13 alone and the third by both, so
// finding three rows proves that either number is enough and that a record matching twice is
// listed once.
TEST(SameIsbn, OwnRecordsChosenByDoubleClickWithTheDetailOnTheWay) {
    TestRows rows;
    // The last argument is the edit kind; 0, 1 and 2 appear in the list's first column as マーク, 修正
    // and 独自.
    const int marcKind = addIsbnRecord(rows, QStringLiteral("一冊目"), QStringLiteral("4000000011"), QString(), 0);
    const int edited = addIsbnRecord(rows, QStringLiteral("二冊目"), QString(), QStringLiteral("9784000000019"), 1);
    const int own =
        addIsbnRecord(rows, QStringLiteral("三冊目"), QStringLiteral("4000000011"), QStringLiteral("9784000000019"), 2);
    // This record has neither number and must stay out of the list, which the count of 3 below
    // confirms.
    addIsbnRecord(rows, QStringLiteral("空のISBN"), QString(), QString(), 0);
    exec(QStringLiteral("update book set page = '48p', size = '26cm', publica = '出版社' where book_id = %1")
             .arg(edited));

    TfSelectIsbn dialog;
    dialog.pIsbn10 = QStringLiteral("4000000011");
    dialog.pIsbn13 = QStringLiteral("9784000000019");
    ModalDriver drive;
    QStringList detail;
    // The handlers are registered before the dialog runs, because execGuarded does not return
    // until it closes. They follow the windows in turn: the list, the detail, then the list again.
    drive.when("bokla::TfSelectIsbn", [&](QWidget* w) {
        auto* grid = child<QTableWidget>(w, "DBGrid1");
        EXPECT_EQ(child<QLabel>(w, "lblCnt")->text(), QStringLiteral("3 件あります"));
        EXPECT_EQ(column(grid, 0),
                  (QStringList{QStringLiteral("マーク"), QStringLiteral("修正"), QStringLiteral("独自")}));
        // This is the updtime that addIsbnRecord stored, shown without its time of day.
        EXPECT_EQ(column(grid, 1).first(), QStringLiteral("2026/05/06"));
        EXPECT_EQ(column(grid, 2).first(), QStringLiteral("詳細"));
        EXPECT_EQ(column(grid, 3),
                  (QStringList{QStringLiteral("一冊目"), QStringLiteral("二冊目"), QStringLiteral("三冊目")}));
        QTest::keyClick(grid, Qt::Key_F5);  // the last row
        EXPECT_EQ(grid->currentRow(), 2);
        QTest::keyClick(grid, Qt::Key_F2);
        EXPECT_EQ(grid->currentRow(), 0);
        // The click opens a second modal window, so it is put off with later(); made directly, it
        // would keep this handler from returning until that window had closed.
        later(w, [grid] { clickCell(grid, 1, 2); });
    });
    drive.when("bokla::TfBook_Detail", [&](QWidget* w) {
        // The texts are gathered here and compared after the dialogs have closed.
        for (const char* f : {"title1_disp", "publica_disp", "page_disp", "isbn_disp"})
            detail << static_cast<TfBook_Detail*>(w)->fieldText(QString::fromLatin1(f));
        press(w, "btClose");
    });
    bool openAfterDetail = false;
    drive.when("bokla::TfSelectIsbn", [&](QWidget* w) {
        // The list must still be showing once the detail is closed: looking at a record does not
        // choose it. Only the double click that follows does.
        openAfterDetail = w->isVisible();
        doubleClickCell(child<QTableWidget>(w, "DBGrid1"), 1, 3);
    });
    execGuarded(dialog);
    EXPECT_TRUE(drive.idle());
    EXPECT_TRUE(openAfterDetail);
    // The second record has no ISBN10, and its ISBN text therefore starts with two blanks: they
    // belong to the ISBN13 part, not to a join between two present parts.
    EXPECT_EQ(detail,
              (QStringList{QStringLiteral("二冊目"), QStringLiteral("出版社"),
                           QStringLiteral("ページ:48p  大きさ:26cm"), QStringLiteral("  ISBN13桁:9784000000019")}));
    // Rows count from 0, so the double click on row 1 yields the second record's book_id.
    EXPECT_EQ(dialog.pBookId, edited);
    Q_UNUSED(marcKind);
    Q_UNUSED(own);

    // 中止 gives no choice even with a row selected.
    TfSelectIsbn again;
    again.pIsbn10 = QStringLiteral("4000000011");
    drive.when("bokla::TfSelectIsbn", [&](QWidget* w) {
        // A single click on the title column selects the row without closing the dialog.
        clickCell(child<QTableWidget>(w, "DBGrid1"), 1, 3);
        press(w, "btCancel");
    });
    execGuarded(again);
    EXPECT_TRUE(drive.idle());
    // -1 is the value that stands for no choice; callers must test for it before using pBookId.
    EXPECT_EQ(again.pBookId, -1);
}

TEST(SameIsbn, CountLabelAndDetailTexts) {
    TestRows rows;
    // One statement makes the 1,234 books, with ids 800001 to 801234, enough for the count label
    // to need its thousands separator.
    exec(QStringLiteral("insert into book (book_id, title1, isbn, valid_flg)"
                        " select 800000 + g, '多数' || g, '4999999999', 1 from generate_series(1, 1234) g"));
    // The rows were inserted by plain SQL and not through addRecord, so their removal has to be
    // registered here.
    rows.onCleanup([] { exec(QStringLiteral("delete from book where isbn = '4999999999'")); });
    TfSelectIsbn dialog;
    dialog.pIsbn10 = QStringLiteral("4999999999");
    ModalDriver drive;
    drive.when("bokla::TfSelectIsbn", [&](QWidget* w) {
        EXPECT_EQ(child<QLabel>(w, "lblCnt")->text(), QStringLiteral("1,234 件あります"));
        press(w, "btCancel");
    });
    execGuarded(dialog);
    EXPECT_TRUE(drive.idle());

    struct Case {
        const char* name;
        // A default QVariant stands for a null column.
        QVariant page, size, isbn, isbn13;
        QString pageText, isbnText;
    } cases[] = {
        {"both", QStringLiteral("48p"), QStringLiteral("26cm"), QStringLiteral("4000000011"),
         QStringLiteral("9784000000019"), QStringLiteral("ページ:48p  大きさ:26cm"),
         QStringLiteral("ISBN10桁:4000000011  ISBN13桁:9784000000019")},
        {"size without pages", QVariant(), QStringLiteral("26cm"), QVariant(), QVariant(),
         QStringLiteral("  大きさ:26cm"), QString()},
        {"pages only", QStringLiteral("48p"), QVariant(), QStringLiteral("4000000011"), QVariant(),
         QStringLiteral("ページ:48p"), QStringLiteral("ISBN10桁:4000000011")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two blanks go in front of the second part whether or not the first is there: a size
        // without pages gives two blanks and then 大きさ:26cm. Pages alone leave no blanks behind.
        EXPECT_EQ(cfDetailPageText(c.page, c.size), c.pageText);
        EXPECT_EQ(cfDetailIsbnText(c.isbn, c.isbn13), c.isbnText);
    }
    // A record that is not valid shows an empty window.
    const int invalid = rows.addRecord({.title = QStringLiteral("無効")});
    // The record exists and its id is valid; only the flag is changed. The view still opens and
    // can be closed, with an empty title instead of an error.
    exec(QStringLiteral("update book set valid_flg = 0 where book_id = %1").arg(invalid));
    TfBook_Detail view;
    view.pBook_id = invalid;
    drive.when("bokla::TfBook_Detail", [&](QWidget* w) {
        EXPECT_EQ(static_cast<TfBook_Detail*>(w)->fieldText(QStringLiteral("title1_disp")), QString());
        press(w, "btClose");
    });
    execGuarded(view);
    EXPECT_TRUE(drive.idle());
}

TEST(SameIsbn, ServiceReplyRecordsInDocumentOrder) {
    TestRows rows;
    // The role is a row added for this test, so its code is known only at run time and is filled
    // into the reply through %1.
    const int role = rows.addWriterDiv(QStringLiteral("文"));
    const TMarcReply reply = cfReadMarcReply(
        QStringLiteral(
            "<marcsearch_block><status>g000</status><hit_count>3</hit_count>"
            "<m23_book><m23_code>11</m23_code><m23_bname> 一 </m23_bname><m23_nname>叢書</m23_nname><m23_price>900</m23_price></m23_book>"
            "<m24_bookwriter><m24_m25_name></m24_m25_name></m24_bookwriter>"
            "<m24_bookwriter><m24_m25_name>二番目</m24_m25_name><m24_m36_code>%1</m24_m36_code></m24_bookwriter>"
            "<m23_book><m23_code>12</m23_code><m23_bname>二</m23_bname></m23_book>"
            "<m24_bookwriter><m24_m25_name>不明役</m24_m25_name><m24_m36_code>777</m24_m36_code></m24_bookwriter>"
            "<m23_book><m23_code>13</m23_code><m23_bname>三</m23_bname></m23_book>"
            "</marcsearch_block>")
            .arg(role));
    TfSelectIsbn2 dialog;
    dialog.pIsbn10 = QStringLiteral("4000000011");
    // The dialog is given the reply already parsed, so its list depends on the grouping done by
    // cfReadMarcReply: each author belongs to the book before it.
    dialog.pReply = reply;
    ModalDriver drive;
    drive.when("bokla::TfSelectIsbn2", [&](QWidget* w) {
        // Only the ISBN10 was given; the ISBN13 is worked out from it. 978 and the first nine
        // digits make 978400000001, the weighted sum is 9 + 21 + 8 + 12 + 3 = 53, and the check
        // digit is 60 - 53 = 7.
        EXPECT_EQ(child<QLineEdit>(w, "edtIsbn13")->text(), QStringLiteral("9784000000017"));
        EXPECT_EQ(child<QLabel>(w, "lblCnt")->text(), QStringLiteral("同一ISBNの本は3つあります"));
        auto* grid = child<QTableWidget>(w, "DBGrid1");
        EXPECT_EQ(column(grid, 0), (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));
        EXPECT_EQ(column(grid, 1).first(), QStringLiteral("叢書"));
        // The author with an empty name is left out, a role code that finds no role gives empty
        // brackets, and a book without authors gives an empty cell.
        EXPECT_EQ(column(grid, 2),
                  (QStringList{QStringLiteral("二番目【文】"), QStringLiteral("不明役【】"), QString()}));
        // The query runs while the dialog is open, when tmp_search_marc holds its rows: sortno
        // counts from 1 in document order and jpno is the record's m23_code.
        EXPECT_EQ(
            scalar(QStringLiteral("select string_agg(sortno || ':' || jpno, ',' order by sortno) from tmp_search_marc"))
                .toString(),
            QStringLiteral("1:11,2:12,3:13"));
        press(w, "btClose");
    });
    execGuarded(dialog);
    EXPECT_TRUE(drive.idle());
    // Closing with the button leaves pSvno empty, which tells the caller that nothing was chosen.
    EXPECT_EQ(dialog.pSvno, QString());

    TfSelectIsbn2 choose;
    choose.pReply = reply;
    drive.when("bokla::TfSelectIsbn2", [&](QWidget* w) { doubleClickCell(child<QTableWidget>(w, "DBGrid1"), 2, 0); });
    execGuarded(choose);
    EXPECT_TRUE(drive.idle());
    // The choice is handed back as the record's code, not its row: row 2 is the third book, whose
    // m23_code is 13.
    EXPECT_EQ(choose.pSvno, QStringLiteral("13"));
}

TEST(SameIsbn, MarcDatabaseRowsOfTheCallersQuery) {
    // This comes first so that the rows added and the query opened below both use the test's own
    // MARC database.
    useOwnMarcDb();
    TestRows rows;
    addMarcRow(rows, {{"tg001", "S0001"},
                      {"tg010a", "4-00-000001-1"},
                      {"tg251a", "甲"},
                      {"tg251b", "甲の副"},
                      {"tg751b", "山田//鈴木"},
                      {"tg270b", "出版"},
                      {"tg270d", "2001"},
                      {"tg360c", "800"}});
    addMarcRow(rows, {{"tg001", "S0002"}, {"tg010a", "4-00-000001-1"}, {"tg251a", "乙"}});
    // The marc table is read through cfMkQuery(true), while addIsbnRecord reaches the book table
    // with false.
    QueryPtr q = cfMkQuery(true);
    q->setSql(QStringLiteral("select * from marc where tg010a = :i order by tg001"));
    // The stored number has hyphens and is matched as it stands. The dialog gets the plain form in
    // pIsbn10, so the rows it lists come from the query.
    q->bind(QStringLiteral("i"), QStringLiteral("4-00-000001-1"));
    q->open();
    TfSelectIsbn3 dialog;
    dialog.pIsbn10 = QStringLiteral("4000000011");
    // The dialog receives a plain pointer to an open query that q still owns, so q must outlive
    // the run of the dialog.
    dialog.pQuery = q.get();
    ModalDriver drive;
    drive.when("bokla::TfSelectIsbn3", [&](QWidget* w) {
        auto* grid = child<QTableWidget>(w, "DBGrid1");
        EXPECT_EQ(column(grid, 0), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
        EXPECT_EQ(column(grid, 1).first(), QStringLiteral("甲の副"));
        // The author field is shown as stored, with its double slash, and is not split into names.
        EXPECT_EQ(column(grid, 2).first(), QStringLiteral("山田//鈴木"));
        EXPECT_EQ(column(grid, 5).first(), QStringLiteral("800"));
        doubleClickCell(grid, 1, 0);
    });
    execGuarded(dialog);
    EXPECT_TRUE(drive.idle());
    // The order by tg001 puts S0002 on row 1, and pSvno carries that row's tg001.
    EXPECT_EQ(dialog.pSvno, QStringLiteral("S0002"));
}
