// The book-status screen driven by scans: who has a copy, which school has it, or that it
// waits on the hold shelf; it writes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "circulation/Circulation.h"
#include "circulation/RentalMsgBox.h"
#include "circulation/RentalState.h"
#include "shell/Main.h"
#include "shell/Navigation.h"
#include "tests/circulation/CircTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Fixture for the status screen: one pupil in a class made for the run and one book, from which
// the tests make as many copies as they need. A test adds its loans first, then calls open() and
// scans. The pointers bno and grid belong to the form, so they are null before open() and dangle
// once the form is reset.
class StateScreen : public ::testing::Test {
protected:
    void SetUp() override {
        counter = std::make_unique<CounterOperator>(rows, QStringLiteral("状況係"), 5, QStringLiteral("priv_chk = 1"),
                                                    QStringLiteral("smallint_4 = 0"));
        // A class of its own, so the grade text reads plainly.
        cls = QStringLiteral("T%1").arg(QCoreApplication::applicationPid() % 1000);
        // The class name 3 and the attendance number 12 set below come back in the expected grade
        // text as "3組" and "12番".
        exec(QStringLiteral("insert into m_class (lib_id, id, class_name) values ('001', '%1', '3')").arg(cls));
        const QString c = cls;
        // The lambda holds its own copy of the id instead of reaching through the fixture: cls is
        // declared after rows and is therefore destroyed before it.
        rows.onCleanup([c] { exec(QStringLiteral("delete from m_class where lib_id = '001' and id = '%1'").arg(c)); });
        UserRow u;
        u.classId = cls;
        u.attendNo = 12;
        u.name = QStringLiteral("山田　花子");
        pupil = rows.addUser(u);
        bookId = rows.addBook(QStringLiteral("状況の本"));
    }
    void TearDown() override {
        // The screen goes before the operator it was opened under, and both go while rows, which
        // the operator was built on, is still alive.
        form.reset();
        counter.reset();
    }
    // Another copy of the fixture's one book, so copies made in the same test share bookId and
    // differ only in their number.
    QString copy() {
        CopyRow c;
        c.bookId = bookId;
        return rows.addCopy(c);
    }
    void open() {
        form = openScreen<TfRentalState>();
        bno = form->findChild<QLineEdit*>(QStringLiteral("edtBno"));
        grid = form->findChild<QTableWidget*>(QStringLiteral("DrawGrid1"));
    }
    void scan(const QString& code) { scanInto(bno, code); }
    // The data row's texts in columns 0, 3, 4, 5, 6, 7; empty while only the heading shows.
    QStringList row() const {
        // Row 0 is the heading, so fewer than two rows means no copy is listed; the early return
        // also keeps item(1, c) from being a null pointer.
        if (grid->rowCount() < 2) return {};
        QStringList out;
        for (int c : {0, 3, 4, 5, 6, 7}) out << grid->item(1, c)->text();
        return out;
    }

    // Declared first so that it is destroyed last, after the members that were built with it.
    TestRows rows;
    std::unique_ptr<CounterOperator> counter;
    PopRecorder pops;
    QString cls, pupil;
    int bookId = 0;
    std::unique_ptr<TfRentalState> form;
    QLineEdit* bno = nullptr;
    QTableWidget* grid = nullptr;
};

}  // namespace

TEST_F(StateScreen, OpensAsTheMenuDoesAndStaysOpen) {
    // Cleared first, so that the 0 checked at the end shows that opening the screen asked for no
    // other one.
    pintNextForm = 0;
    EXPECT_TRUE(openedByMenuStaysOpen(204, QString(), "edtBno",
                                      [](QDialog* screen) { EXPECT_TRUE(qobject_cast<TfRentalState*>(screen)); }));
    EXPECT_EQ(pintNextForm, 0);
}

// One screen, scanned in this order: a row stays shown until the next copy that is lent
// or at another school.
TEST_F(StateScreen, WhatTheCounterIsTold) {
    const QString lent = copy();
    LoanRow l;
    l.accn = lent;
    l.userId = pupil;
    // A fixed date, so the expected texts can be written out: lent on 2026/12/01, due seven days
    // later on 2026/12/08.
    l.rentalDate = QDate(2026, 12, 1);
    rows.addLoan(l);
    exec(QStringLiteral("update rental set extend_cnt = 1 where lib_id = '001' and accn = '%1'").arg(lent));

    const QString away = copy();
    // Flag 1 with a lending of status 0 is the case on hold: the loan date column then reads
    // "(貸出保留中)". The copy further down has flag 3 and status 1, and shows the lending's
    // rental_date there.
    exec(QStringLiteral("update book_local set ill_flg = 1, ill_lib_name = '北小学校', ill_term_date = '2026-12-20'"
                        " where lib_id = '001' and accn = '%1'")
             .arg(away));
    // The next free id, or 1 when the table is empty. The second lending takes the id after it:
    // with a highest id of 7, the two are 8 and 9.
    const int lending = scalar(QStringLiteral("select coalesce(max(id), 0) + 1 from ill_lend")).toInt();
    exec(QStringLiteral("insert into ill_lend (id, len_status) values (%1, 0)").arg(lending));
    exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, ret_read) values (%1, 1, '%2', 0)")
             .arg(lending)
             .arg(away));
    rows.onCleanup([lending] {
        // One arg() fills both statements, because QString replaces each occurrence of the same
        // place marker.
        exec(
            QStringLiteral("delete from ill_lend_book where id = %1; delete from ill_lend where id = %1").arg(lending));
    });
    const QString awayLent = copy();
    exec(QStringLiteral("update book_local set ill_flg = 3, ill_lib_name = '南小学校', ill_term_date = '2027-01-15'"
                        " where lib_id = '001' and accn = '%1'")
             .arg(awayLent));
    exec(QStringLiteral("insert into ill_lend (id, len_status, rental_date) values (%1, 1, '2026-12-05')")
             .arg(lending + 1));
    exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, ret_read) values (%1, 1, '%2', 0)")
             .arg(lending + 1)
             .arg(awayLent));
    rows.onCleanup([lending] {
        exec(QStringLiteral("delete from ill_lend_book where id = %1; delete from ill_lend where id = %1")
                 .arg(lending + 1));
    });

    const QString held = copy();
    rows.addReservation(bookId, rows.addUser(), held);
    // The same book as the held copy, so a reservation exists for the title, but not with this
    // copy's number in put_accn. It must therefore give 00072 and not 00139.
    const QString free = copy();

    struct Case {
        const char* name;
        QString code;
        QString pop;        // the notice shown, empty for none
        QStringList shown;  // accn, name, grade, loan date, due date, extensions
    };
    // The screen puts a space before each value, so a cell without one, such as the grade for
    // another school, holds a single space and not an empty text.
    const QString sp = QStringLiteral(" ");
    // The expectations depend on the order. The three pop-up cases in the middle repeat awayLent's
    // row because that was the last scan to fill the list; a case inserted before them that fills
    // it changes what they must expect. The held copy is scanned again after the reset to show
    // that its notice adds no row of its own.
    const Case cases[] = {
        {"on loan to a pupil: grade, class and number",
         lent,
         QString(),
         {sp + lent, sp + QStringLiteral("山田　花子"), sp + QStringLiteral("１年3組\r\n12番"),
          sp + QStringLiteral("2026/12/01"), sp + QStringLiteral("2026/12/08"), sp + QStringLiteral("1")}},
        {"at another school, the lending on hold",
         away,
         QString(),
         {sp + away, sp + QStringLiteral("北小学校"), sp, sp + QStringLiteral("(貸出保留中)"),
          sp + QStringLiteral("2026/12/20"), sp + QStringLiteral("0")}},
        {"at another school, lent",
         awayLent,
         QString(),
         {sp + awayLent, sp + QStringLiteral("南小学校"), sp, sp + QStringLiteral("2026/12/05"),
          sp + QStringLiteral("2027/01/15"), sp + QStringLiteral("0")}},
        {"on the hold shelf: the earlier row stays",
         held,
         QStringLiteral("00139"),
         {sp + awayLent, sp + QStringLiteral("南小学校"), sp, sp + QStringLiteral("2026/12/05"),
          sp + QStringLiteral("2027/01/15"), sp + QStringLiteral("0")}},
        {"neither lent nor held",
         free,
         QStringLiteral("00072"),
         {sp + awayLent, sp + QStringLiteral("南小学校"), sp, sp + QStringLiteral("2026/12/05"),
          sp + QStringLiteral("2027/01/15"), sp + QStringLiteral("0")}},
        {"an unknown number",
         QStringLiteral("ZZZ"),
         QStringLiteral("00071"),
         {sp + awayLent, sp + QStringLiteral("南小学校"), sp, sp + QStringLiteral("2026/12/05"),
          sp + QStringLiteral("2027/01/15"), sp + QStringLiteral("0")}},
        {"after the reset only the heading", QStringLiteral("1000"), QString(), {}},
        {"on the hold shelf after a reset: still only the heading", held, QStringLiteral("00139"), {}},
    };
    // Counted after the test's own loan was added, so a difference at the end can only come from
    // after this point.
    const int loansBefore = scalar(QStringLiteral("select count(*) from rental")).toInt();
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, last() would still give the code of an earlier case, and a scan that shows
        // no notice could not be told from one that repeats it.
        pops.calls.clear();
        scan(c.code);
        EXPECT_EQ(pops.last(), c.pop);
        EXPECT_EQ(row(), c.shown);
        EXPECT_TRUE(bno->text().isEmpty());
        EXPECT_TRUE(form->isVisible());
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental")).toInt(), loansBefore);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from reserve where put_accn = '%1'").arg(held)).toInt(), 1);
}

TEST_F(StateScreen, PrivacyHidesTheNumberAndTheExtensions) {
    PrivacyLevel privacy(4);
    const QString lent = copy();
    LoanRow l;
    l.accn = lent;
    l.userId = pupil;
    rows.addLoan(l);
    // The fixture's operator starts with priv_chk = 1; it is switched off before open(), so the
    // screen has the setting from its first scan.
    counter->set(QStringLiteral("priv_chk = 0"));
    open();
    scan(lent);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 3)->text(), QString());                       // the name is not shown
    // The pupil does have number 12, so its absence here is the screen's doing; the line break
    // that would precede it stays in the text.
    EXPECT_EQ(grid->item(1, 4)->text(), QStringLiteral(" １年3組\r\n"));  // no number
    EXPECT_TRUE(grid->isColumnHidden(7));
    EXPECT_EQ(grid->columnWidth(2), 385);
}

TEST_F(StateScreen, CardsAndKeysLeadToTheOtherScreens) {
    open();
    // Temporary loans off: F4 does nothing, F3 resets this screen.
    QTest::keyClick(bno, Qt::Key_F4);
    QTest::keyClick(bno, Qt::Key_F3);
    EXPECT_TRUE(form->isVisible());
    // isHidden() asks whether the widget itself was hidden, whereas isVisible() would also be
    // false if just a parent were not shown.
    EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("IchijiImgV6"))->isHidden());
    pintNextForm = 0;
    // A user's card in the book field closes this screen and leaves the next one in the globals:
    // form 202, the number under which the loan screen is opened, with the card's number as its
    // parameter.
    scan(pupil);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(pintNextForm, 202);
    EXPECT_EQ(pstrNextParam, pupil);
    // These globals outlive the form, so they are put back to keep a later test in the same
    // process from starting with a pending screen or user.
    pintNextForm = 0;
    pintNextMenu = 0;
    pstrNextParam.clear();
}
