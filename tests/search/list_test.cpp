// The result list: the state of each record from its copies, loans and reservations; the
// pages, the sorts and the buttons; the printed list with its limit.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "catalogue/Book.h"
#include "foundation/WaitMes.h"
#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsPreview.h"
#include "search/BookFindDetail.h"
#include "search/BookFindList.h"
#include "search/BookFindReserve.h"
#include "search/BookFindTable.h"
#include "tests/search/SearchTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

const QString kWs = cfGetClientKey();

// One record with copies as a case asks; the list's routine works out its row.
struct Title {
    // Held by reference, so the TestRows must be declared before the Title and outlive it. What a
    // Title adds is registered there for clean-up.
    TestRows& rows;
    int book = 0;
    QStringList copies;
    explicit Title(TestRows& r) : rows(r) { book = rows.addBook(QStringLiteral("状態の本")); }
    // set changes the copy after its record is filled in and before it is stored. The number
    // returned can go straight into lend() or hold(), as in t.lend(t.copy()).
    QString copy(std::function<void(CopyRow&)> set = {}) {
        CopyRow c;
        c.bookId = book;
        if (set) set(c);
        copies << rows.addCopy(c);
        return copies.back();
    }
    // Each loan gets a user of its own, so two loans of one title do not depend on the rules for a
    // single borrower.
    void lend(const QString& accn) {
        LoanRow l;
        l.accn = accn;
        l.userId = rows.addUser();
        rows.addLoan(l);
    }
    // A reservation that names a copy is one held for collection. waiting() passes an empty copy
    // number instead: the reservation is on the title and no copy has been set aside.
    void hold(const QString& accn) { rows.addReservation(book, rows.addUser(), accn); }
    void waiting() { rows.addReservation(book, rows.addUser(), QString()); }
    void lentToAnotherSchool(const QString& accn) {
        // A loan to another school is spread over three tables: the flag on the copy, the head of
        // the loan, and its line with ret_read 0 for the copy.
        exec(QStringLiteral("update book_local set ill_flg = 1 where lib_id = '001' and accn = '%1'").arg(accn));
        // Takes an id above those in use, and above 800000 in any case: an empty table or a
        // maximum of 12 gives 800001, a maximum of 800005 gives 800006.
        const int id =
            scalar(QStringLiteral("select greatest(coalesce(max(id), 0), 800000) + 1 from ill_lend")).toInt();
        exec(QStringLiteral("insert into ill_lend (id, len_status) values (%1, 1)").arg(id));
        exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, ret_read) values (%1, 1, '%2', 0)")
                 .arg(id)
                 .arg(accn));
        // The id is captured by value because the clean-up runs long after this method has
        // returned. The line is deleted before the head it belongs to.
        rows.onCleanup([id] {
            exec(QStringLiteral("delete from ill_lend_book where id = %1").arg(id));
            exec(QStringLiteral("delete from ill_lend where id = %1").arg(id));
        });
    }
};

// Fills in just the row number and the record id; cpCalcBookFindRow() works out the rest from the
// database. Each call reads afresh, so a test can change a copy and call again.
TBookFindRow calc(int book, bool staff = false) {
    TBookFindRow r;
    r.row_id = 1;
    r.book_id = book;
    cpCalcBookFindRow(r, staff);
    return r;
}

// The text begins with " and" because it is appended to a query. A title prefix of its own keeps
// each test's list to its own records; the prefix must not hold % or _, which LIKE would take as
// wildcards.
TBookFindCond titled(const QString& prefix) {
    TBookFindCond c;
    c.sql = QStringLiteral(" and book.title1 like ") + c.bind(prefix + QLatin1Char('%'));
    return c;
}

// Waits up to a minute and returns the standard output. A program that cannot be started gives an
// empty string, so a missing tool shows up as a failed expectation on the text.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The list opened over nothing, as a search screen opens it, driven from inside its loop.
void withList(const std::function<void(TfBookFindList*)>& fn) {
    TfBookFindList list;
    // Set before exec(), which blocks until the list closes. The list reads its rows on opening,
    // so tests fill it before they call this helper.
    whenModal<TfBookFindList>([&](TfBookFindList* l) {
        QApplication::setActiveWindow(l);
        fn(l);
        // Ends exec() for a driver that returned without closing the list, also when it returned
        // early.
        if (l->isVisible()) l->reject();
    });
    list.exec();
}

QPushButton* button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QLatin1String(name)); }
QWidget* grid(QWidget* w) { return w->findChild<QWidget*>(QStringLiteral("DBCtrlGrid1")); }
// The index is the place on the page, from 0 to 9, not the row in the result. With eleven rows,
// panel 9 of the second page shows row 10.
QWidget* panel(QWidget* w, int i) { return w->findChild<QWidget*>(QStringLiteral("pnlRecord%1").arg(i)); }
QString panelText(QWidget* w, int i, const char* field) {
    return panel(w, i)->findChild<QLabel*>(QLatin1String(field))->text();
}
QList<bool> pageButtons(QWidget* w) {
    return {button(w, "imgFindFirst")->isEnabled(), button(w, "imgPrev")->isEnabled(),
            button(w, "imgNext")->isEnabled(), button(w, "imgFindLast")->isEnabled()};
}

}  // namespace

// Works out the row of a title for each mix of copies, loans and reservations, and compares the
// state word, the text of the status box and the offer of a reservation.
TEST(BookFindState, StateOfARecordFromItsCopies) {
    // offered is checked apart from the word because one does not follow from the other: 貸出中
    // occurs below both with and without an offer.
    struct Case {
        const char* name;
        std::function<void(Title&)> setup;
        const char* word;
        bool offered;
    };
    const Case cases[] = {
        {"two copies on the shelf",
         [](Title& t) {
             t.copy();
             t.copy();
         },
         "貸出可", false},
        {"both normal copies on loan",
         [](Title& t) {
             // The inner call creates the copy and the outer one lends it, so both copies are out
             // and nothing is left on the shelf.
             t.lend(t.copy());
             t.lend(t.copy());
         },
         "貸出中", true},
        {"only copy restricted and on loan",
         [](Title& t) { t.lend(t.copy([](CopyRow& c) { c.renId = QStringLiteral("1"); })); }, "禁帯貸出", false},
        {"one on loan, the other held",
         [](Title& t) {
             t.lend(t.copy());
             t.hold(t.copy());
         },
         "取置中", true},
        {"only copy held for a reservation", [](Title& t) { t.hold(t.copy()); }, "取置中", true},
        {"one on the shelf, one reservation waiting",
         [](Title& t) {
             // One free copy less one waiting reservation leaves none, so the title counts as 貸出中
             // although the copy stands on the shelf.
             t.copy();
             t.waiting();
         },
         "貸出中", false},
        {"two on the shelf, one reservation waiting",
         [](Title& t) {
             // Two free copies less one waiting reservation leave one, so the word stays 貸出可.
             t.copy();
             t.copy();
             t.waiting();
         },
         "貸出可", false},
        {"only free copy restricted", [](Title& t) { t.copy([](CopyRow& c) { c.renId = QStringLiteral("1"); }); },
         "禁帯", false},
        {"all copies missing",
         [](Title& t) {
             t.copy([](CopyRow& c) { c.unknown = 1; });
             t.copy([](CopyRow& c) { c.lost = 1; });
         },
         "閲覧不可", false},
        {"one missing, one on loan",
         [](Title& t) {
             // The missing copy decides the word, yet the lent one can still come back, so the
             // reservation is offered all the same.
             t.copy([](CopyRow& c) { c.unknown = 1; });
             t.lend(t.copy());
         },
         "閲覧不可", true},
        {"lent to another school", [](Title& t) { t.lentToAnotherSchool(t.copy()); }, "貸出中", true},
        {"no listed copy any longer", [](Title& t) { t.copy([](CopyRow& c) { c.openFlg = 1; }); }, "閲覧不可", false},
        {"no copy at all", [](Title&) {}, "閲覧不可", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so the rows of one case are cleaned up before the next is set
        // up.
        TestRows rows;
        Title t(rows);
        c.setup(t);
        const TBookFindRow r = calc(t.book);
        EXPECT_EQ(cfBookFindStatusWord(r.calc_status_flg), QString::fromUtf8(c.word));
        // The status text is the row number, a line break and the word. The number is 1 because
        // calc() gives its row that id.
        EXPECT_EQ(r.status_str, QStringLiteral("1\r\n") + QString::fromUtf8(c.word));
        EXPECT_EQ(r.reserve_btn_flg, c.offered);
    }
}

TEST(BookFindState, CallNumberAndEditButtonFromTheCopies) {
    TestRows rows;
    Title t(rows);
    // The copy with the higher number is added first on purpose. A routine that took the first
    // copy stored would show 913 ア 2 and fail below.
    const QString second = t.copy([](CopyRow& c) { c.accn = QStringLiteral("7770000002"); });
    const QString first = t.copy([](CopyRow& c) { c.accn = QStringLiteral("7770000001"); });
    exec(QStringLiteral("update book_local set askmarc_str = '913 ア 2' where accn = '%1'").arg(second));
    exec(QStringLiteral("update book_local set askmarc_str = '913 ア 1' where accn = '%1'").arg(first));
    TBookFindRow r = calc(t.book);
    EXPECT_EQ(r.seikyu_kigo_disp, QStringLiteral("913 ア 1"));
    EXPECT_TRUE(r.editable);
    // Withdrawn copies count for the call number in staff mode only.
    exec(QStringLiteral("update book_local set loss_id = '01' where accn = '%1'").arg(first));
    // The copy with the lowest number is now withdrawn. Without staff mode the call number falls
    // to the next copy; with it the withdrawn copy still counts.
    EXPECT_EQ(calc(t.book, false).seikyu_kigo_disp, QStringLiteral("913 ア 2"));
    EXPECT_EQ(calc(t.book, true).seikyu_kigo_disp, QStringLiteral("913 ア 1"));
    // Only copies borrowed from another school: nothing to edit.
    Title borrowed(rows);
    borrowed.copy([](CopyRow& c) { c.illFlg = 2; });
    EXPECT_FALSE(calc(borrowed.book).editable);
}

// Checks the two sides of the page limit: ten rows fit on one page, the eleventh brings the paging
// buttons to life.
TEST(BookFindListScreen, PagesOfTenByButtonsAndKeys) {
    TestRows rows;
    removeFindRowsAtEnd(rows, kWs);
    addNumberedRecords(rows, QStringLiteral("頁の本"), 11);
    struct Case {
        int rows;
        QList<bool> firstPage;  // first, previous, next, last
    };
    for (const Case& c : {Case{10, {false, false, false, false}}, Case{11, {false, false, true, true}}}) {
        SCOPED_TRACE(c.rows);
        TBookFindCond cond = titled(QStringLiteral("頁の本"));
        // Leaves out the last of the eleven records, 000 to 010, so that exactly ten remain and no
        // paging button may be enabled.
        if (c.rows == 10) cond.sql += QStringLiteral(" and book.title1 <> ") + cond.bind(QStringLiteral("頁の本010"));
        cpFillBookFindList(cond);
        withList([&](TfBookFindList* l) {
            EXPECT_EQ(l->findChild<QLabel*>(QStringLiteral("lblFindCount"))->text(), QString::number(c.rows));
            EXPECT_EQ(pageButtons(l), c.firstPage);
            EXPECT_EQ(panelText(l, 0, "DBTitle1"), QStringLiteral("頁の本000"));
            EXPECT_EQ(panelText(l, 0, "DBMemoStatus"), QStringLiteral("1\r\n貸出可"));
            if (c.rows == 10) {
                EXPECT_TRUE(panel(l, 9)->isVisible());
                // Leaves the driver only; withList() then closes the list and the loop goes on
                // with eleven rows.
                return;
            }
            QTest::mouseClick(button(l, "imgNext"), Qt::LeftButton);
            // The extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ(pageButtons(l), (QList<bool>{true, true, false, false}));
            // The last page is kept full: it shows rows 1 to 10, not row 10 alone, so the eleventh
            // record stands in the bottom panel.
            EXPECT_EQ(panelText(l, 9, "DBTitle1"), QStringLiteral("頁の本010"));
            // The focus has to return to the grid after a click on a button, or the paging keys
            // would no longer reach it.
            EXPECT_TRUE(grid(l)->hasFocus());
            pressKey(grid(l), Qt::Key_Home);
            EXPECT_EQ(l->topRow(), 0);
            EXPECT_EQ(l->currentRow(), 0);
            pressKey(grid(l), Qt::Key_End);
            EXPECT_EQ(l->currentRow(), 10);
            // The number in the status box counts through the whole result, so the bottom panel
            // reads 11 and not 10.
            EXPECT_EQ(panelText(l, 9, "DBMemoStatus"), QStringLiteral("11\r\n貸出可"));
            pressKey(grid(l), Qt::Key_PageUp);
            EXPECT_EQ(l->topRow(), 0);
            pressKey(grid(l), Qt::Key_PageDown);
            // The top row stops at 11 - 10 = 1, so that ten panels stay filled, instead of moving
            // on by a whole page to 10.
            EXPECT_EQ(l->topRow(), 1);
        });
    }
}

TEST(BookFindListScreen, HeadersSortSixWays) {
    TestRows rows;
    removeFindRowsAtEnd(rows, kWs);
    addNumberedRecords(rows, QStringLiteral("並べる本"), 3);
    // Publishers and years that order differently from the titles.
    exec(QStringLiteral(
        "update book set publica = case title1 when '並べる本000' then 'う社' when '並べる本001' then 'あ社'"
        " else 'い社' end, pubyear = case title1 when '並べる本000' then '2001' when '並べる本001' then '2003'"
        " else '2002' end where title1 like '並べる本%'"));
    cpFillBookFindList(titled(QStringLiteral("並べる本")));
    withList([](TfBookFindList* l) {
        // Joins the last digits of the three titles as shown, so "012" means the order of the
        // records 000, 001, 002.
        auto order = [l] {
            QStringList t;
            for (int i = 0; i < 3; ++i) t << panelText(l, i, "DBTitle1").right(1);
            return t.join(QString());
        };
        struct Step {
            const char* header;
            const char* order;
            const char* title;
            const char* publisher;
            const char* year;
        };
        // The steps build on each other: a click on a new header sorts upwards, a second click on
        // it turns the order round. The publishers run あ, い, う for records 1, 2, 0, giving "120";
        // the years 2001, 2002, 2003 belong to 0, 2, 1, giving "021".
        const Step steps[] = {
            {nullptr, "012", "▼  書名  △", "▽  出版社  △", "▽  出版年  △"},
            {"pnlTitle", "210", "▽  書名  ▲", "▽  出版社  △", "▽  出版年  △"},
            {"pnlTitle", "012", "▼  書名  △", "▽  出版社  △", "▽  出版年  △"},
            {"pnlPublica", "120", "▽  書名  △", "▼  出版社  △", "▽  出版年  △"},
            {"pnlPublica", "021", "▽  書名  △", "▽  出版社  ▲", "▽  出版年  △"},
            {"pnlPubYear", "021", "▽  書名  △", "▽  出版社  △", "▼  出版年  △"},
            {"pnlPubYear", "120", "▽  書名  △", "▽  出版社  △", "▽  出版年  ▲"},
            {"pnlTitle", "012", "▼  書名  △", "▽  出版社  △", "▽  出版年  △"},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.header ? s.header : "opened");
            if (s.header) QTest::mouseClick(button(l, s.header), Qt::LeftButton);
            EXPECT_EQ(order(), QString::fromUtf8(s.order));
            // The filled mark shows the direction, ▼ on the left for upwards and ▲ on the right
            // for downwards. The captions are needed to tell the sorts apart, as "021" is the
            // order both for publishers downwards and for years upwards.
            EXPECT_EQ(button(l, "pnlTitle")->text(), QString::fromUtf8(s.title));
            EXPECT_EQ(button(l, "pnlPublica")->text(), QString::fromUtf8(s.publisher));
            EXPECT_EQ(button(l, "pnlPubYear")->text(), QString::fromUtf8(s.year));
            // The rows are numbered anew after each sort, so the top panel shows 1 whichever
            // record stands there.
            EXPECT_EQ(panelText(l, 0, "DBMemoStatus").left(1), QStringLiteral("1"));
        }
        EXPECT_EQ(l->findChild<QLabel*>(QStringLiteral("lblFindCount"))->text(), QStringLiteral("3"));
    });
}

TEST(BookFindListScreen, ReservationAndEditButtons) {
    TestRows rows;
    MsgRecorder boxes;
    removeFindRowsAtEnd(rows, kWs);
    const QVariant oldFree = scalar(QStringLiteral("select free_reserve from m_library where id = '001'"));
    // Puts the old setting back, writing null if it was null, and reads the library record again
    // so the program does not go on with the test's value.
    rows.onCleanup([oldFree] {
        exec(QStringLiteral("update m_library set free_reserve = %1 where id = '001'")
                 .arg(oldFree.isNull() ? QStringLiteral("null") : oldFree.toString()));
        cfGetM_Library(true);
    });
    exec(QStringLiteral("update m_library set free_reserve = 0 where id = '001'"));
    // The program keeps the library record in memory; true makes it read the row again after the
    // direct update.
    cfGetM_Library(true);
    Title out(rows);  // both copies on loan: reservations offered
    out.lend(out.copy());
    out.lend(out.copy());
    Title restricted(rows);  // only a restricted copy on the shelf: not offered
    restricted.copy([](CopyRow& c) { c.renId = QStringLiteral("1"); });
    Title borrowed(rows);  // only a copy borrowed from another school
    borrowed.copy([](CopyRow& c) { c.illFlg = 2; });
    // The titles are numbered so that sorting by title puts the three records in a known order:
    // panel 0 is the lent one, panel 1 the restricted one, panel 2 the borrowed one.
    exec(QStringLiteral("update book set title1 = case book_id when %1 then 'ボタンの本1' when %2 then 'ボタンの本2'"
                        " else 'ボタンの本3' end where book_id in (%1, %2, %3)")
             .arg(out.book)
             .arg(restricted.book)
             .arg(borrowed.book));
    cpFillBookFindList(titled(QStringLiteral("ボタンの本")));
    {
        // The group applies to the list opened inside this block. Pupils get no edit button, even
        // on a record whose copies could be edited.
        MenuGroup pupils(1);
        withList([&](TfBookFindList* l) {
            QPushButton* reserve1 = panel(l, 0)->findChild<QPushButton*>(QStringLiteral("pnlReserve"));
            QPushButton* reserve2 = panel(l, 1)->findChild<QPushButton*>(QStringLiteral("pnlReserve"));
            EXPECT_FALSE(panel(l, 0)->findChild<QPushButton*>(QStringLiteral("pnlEdit"))->isVisible());
            QTest::mouseClick(reserve2, Qt::LeftButton);
            EXPECT_TRUE(boxes.calls.empty()) << "refused without a word";
            int reserved = 0;
            whenModal<TfBookFindReserve>([&](TfBookFindReserve* r) {
                reserved = r->fGetBookID();
                r->close();
            });
            // Returns once the driver above has noted the record id and closed the reservation
            // screen, so reserved is set by the next line.
            QTest::mouseClick(reserve1, Qt::LeftButton);
            EXPECT_EQ(reserved, out.book);
        });
    }
    {
        MenuGroup staff(3);
        // The recorder is shared with the block above, so it is emptied before the expectations
        // for staff.
        boxes.calls.clear();
        withList([&](TfBookFindList* l) {
            QPushButton* edit1 = panel(l, 0)->findChild<QPushButton*>(QStringLiteral("pnlEdit"));
            QPushButton* edit3 = panel(l, 2)->findChild<QPushButton*>(QStringLiteral("pnlEdit"));
            EXPECT_TRUE(edit1->isVisible());
            EXPECT_TRUE(edit1->isEnabled());
            // The third title has nothing but a copy borrowed from another school, so its button
            // is shown but cannot be pressed.
            EXPECT_FALSE(edit3->isEnabled());
            // 編集 opens the record editor on the record's copy.
            QString editedAccn;
            int editedBook = -1;
            whenModal<TfBook>(
                [&](TfBook* b) {
                    editedAccn = b->pstrAccn;
                    editedBook = b->currentBookId();
                    b->close();
                },
                "record editor");
            QTest::mouseClick(edit1, Qt::LeftButton);
            EXPECT_EQ(editedBook, out.book);
            EXPECT_FALSE(editedAccn.isEmpty());
            EXPECT_TRUE(boxes.calls.empty());
            // A double click on a record opens its detail with the row's state.
            int detailBook = 0, detailStatus = -2;
            QString detailText;
            // A watch serves for one opening, so this is called again before each of the two ways
            // into the detail.
            auto seeDetail = [&] {
                whenModal<TfBookFindDetail>([&](TfBookFindDetail* d) {
                    detailBook = d->fGetBookID();
                    detailStatus = d->fGetStatusFlg();
                    detailText = d->fGetStatusString();
                    d->close();
                });
            };
            seeDetail();
            QTest::mouseDClick(panel(l, 1)->findChild<QLabel*>(QStringLiteral("DBTitle1")), Qt::LeftButton);
            EXPECT_EQ(detailBook, restricted.book);
            EXPECT_EQ(detailStatus, 1);
            // The detail receives the row's own status text, so the 2 is the place of the record
            // in the list and not a count of copies.
            EXPECT_EQ(detailText, QStringLiteral("2\r\n禁帯"));
            // The click that opens the detail also has to make its record the current row.
            EXPECT_EQ(l->currentRow(), 1);
            // So does a click on its status box.
            seeDetail();
            QTest::mouseClick(panel(l, 2)->findChild<QLabel*>(QStringLiteral("DBMemoStatus")), Qt::LeftButton);
            EXPECT_EQ(detailBook, borrowed.book);
            EXPECT_EQ(l->currentRow(), 2);
        });
    }
}

// Holds what the print tests share. GoogleTest builds a new fixture for each test, so the rows,
// recorded boxes and output folder start fresh, and the temporary folder removes the saved PDF
// with itself.
class BookFindPrint : public ::testing::Test {
protected:
    TestRows rows;
    MsgRecorder boxes;
    ListTemplate templ;
    QTemporaryDir out;
    void SetUp() override { removeFindRowsAtEnd(rows, kWs); }

    // Prints; at the preview saves a PDF (empty path: just closes it). Returns the preview's pages, -1 for none.
    int print(TfBookFindList* l, const QString& pdf) {
        // Stays -1 if no preview opens, which is how the refused, cancelled and failed prints are
        // told from a real page count.
        int pages = -1;
        QPointer<QTimer> watch = whenModal<TfXlsPreview>(
            [&](TfXlsPreview* p) {
                pages = p->pageCount();
                EXPECT_EQ(p->windowTitle(), QStringLiteral("蔵書検索結果一覧"));
                if (!pdf.isEmpty()) {
                    // The watch for the save dialog is set before the save action is triggered,
                    // because the dialog blocks until it is closed.
                    whenModal<QFileDialog>(
                        [&](QFileDialog* d) {
                            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                            ASSERT_NE(name, nullptr);
                            name->setFocus();
                            name->setText(pdf);
                            pressKey(name, Qt::Key_Return);
                        },
                        "save dialog");
                    p->findChild<QAction*>(QStringLiteral("actSave"))->trigger();
                }
                // Closes the preview, so that the click on the print button below can return.
                p->findChild<QAction*>(QStringLiteral("actClose"))->trigger();
            },
            "preview");
        // The screen's button really has the object name btnPirnt, and the look-up needs that
        // exact spelling.
        QTest::mouseClick(button(l, "btnPirnt"), Qt::LeftButton);
        // A watch that never fired would still refer to this method's locals and could catch a
        // later preview. If the timer is already gone, the QPointer is null and the delete does
        // nothing.
        delete watch.data();  // a print that showed no preview
        return pages;
    }
};

// 99 is the largest result that can be printed: nine full pages of ten and a tenth with nine.
TEST_F(BookFindPrint, NinetyNineRowsMakeTenPagesTheLastWithNine) {
    addNumberedRecords(rows, QStringLiteral("印刷の本"), 99);
    cpFillBookFindList(titled(QStringLiteral("印刷の本")));
    const QString pdf = out.filePath(QStringLiteral("list.pdf"));
    withList([&](TfBookFindList* l) { EXPECT_EQ(print(l, pdf), 10); });
    EXPECT_TRUE(boxes.calls.empty());
    ASSERT_TRUE(QFile::exists(pdf));
    // The word boundary keeps a count such as 100 from passing as 10. The check needs the pdfinfo
    // program on the machine, and the ones below need pdftotext.
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+10\\b"))));
    // Passes the same page as first and last, and "-" to send the text to standard output. Each
    // record prints its title once, so counting the common prefix counts the records.
    auto titlesOnPage = [&](int page) {
        const QString text = run(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                  QString::number(page), QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        return int(text.count(QStringLiteral("印刷の本")));
    };
    EXPECT_EQ(titlesOnPage(1), 10);
    EXPECT_EQ(titlesOnPage(10), 9);
    const QString first =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                          QStringLiteral("1"), QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    for (const char* s : {"蔵書検索結果一覧", "印刷の本000", "副題0", "出版社0", "著者0", "913 0", "1 / 10 ページ"})
        EXPECT_TRUE(first.contains(QString::fromUtf8(s))) << s;
    EXPECT_FALSE(first.contains(QStringLiteral("**")));
}

// One row more than the test above: 100 is the first count that is refused, with a single message
// box and no preview.
TEST_F(BookFindPrint, HundredRowsAreRefused) {
    addNumberedRecords(rows, QStringLiteral("多すぎる本"), 100);
    cpFillBookFindList(titled(QStringLiteral("多すぎる本")));
    withList([&](TfBookFindList* l) { EXPECT_EQ(print(l, QString()), -1); });
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls.back().text, QStringLiteral("100件以上は印刷できません。検索で絞り込んで下さい。"));
}

TEST_F(BookFindPrint, CancelShowsNothing) {
    // Fifty rows lie well under the limit, so a missing preview can only come from the cancelling.
    addNumberedRecords(rows, QStringLiteral("中止する本"), 50);
    cpFillBookFindList(titled(QStringLiteral("中止する本")));
    withList([&](TfBookFindList* l) {
        // The cancel button of the progress dialog, pressed as soon as it is there.
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [l] {
            for (TfWaitMes* w : l->findChildren<TfWaitMes*>())
                if (w->isVisible()) QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
        });
        // With an interval of 0 the timer fires on each pass of the event loop, also in a loop
        // that runs during the print, so the button is pressed as soon as the progress dialog is
        // visible. The timer ends with this driver.
        press.start(0);
        EXPECT_EQ(print(l, QString()), -1);
    });
    // Cancelling is the user's own choice, so it must end without a message.
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(BookFindPrint, MissingTemplateIsTold) {
    addNumberedRecords(rows, QStringLiteral("型のない本"), 2);
    cpFillBookFindList(titled(QStringLiteral("型のない本")));
    // Removed after the list is filled and before the print, so the print is the step that meets
    // the missing file. The file name is joined straight to the path, which therefore has to end
    // in a separator.
    QFile::remove(cfGetXlsPath() + QStringLiteral("蔵書検索結果一覧.xls"));
    withList([&](TfBookFindList* l) { EXPECT_EQ(print(l, QString()), -1); });
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("E00013"));
}
