// The withdrawal screen opened by its navigation code and driven as a librarian does: scan copies into the
// list, withdraw them, change the date, undo; the loan history of a copy.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "foundation/ScreenKit.h"
#include "holdings/Holdings.h"
#include "holdings/LocalWaste.h"
#include "holdings/OtherCond.h"
#include "holdings/Waste.h"
#include "shell/Navigation.h"
#include "tests/holdings/WasteTest.h"
#include "tests/search/SearchTest.h"
#include "tests/support/FirstActivation.h"
#include "tests/support/Typing.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Holds the screen registration for one run. The constructor registers the holdings screens and
// the destructor takes code 411 away again, so each run starts from its own registration.
struct WasteRegistered {
    WasteRegistered() { registerHoldingsScreens(); }
    ~WasteRegistered() { cpUnregisterScreen(411); }
};

// The screen made by code 411 and run modally; fn drives it from inside.
void runWaste(const std::function<void(TfWaste*)>& fn) {
    // Declared before the screen, so it is destroyed after it: the dialog is deleted while code
    // 411 is still registered.
    WasteRegistered registered;
    std::unique_ptr<QDialog> screen(cfCreateScreen(411, nullptr, QString()));
    ASSERT_NE(screen, nullptr);
    // The callback has to be set before exec(), which blocks until the dialog closes; everything
    // fn does happens inside that modal loop.
    whenModal<TfWaste>([&](TfWaste* s) {
        // Focus and key handling depend on the active window, so the screen is made active and the
        // pending events are handled before fn touches a field.
        QApplication::setActiveWindow(s);
        QCoreApplication::processEvents();
        fn(s);
        // Closes the screen so that exec() returns. A test that has already left the screen
        // itself, as the F12 test does, skips this.
        if (s->isVisible()) s->reject();
    });
    screen->exec();
}

// A refused number stays in the field: the librarian empties it before the next scan.
void scan(TfWaste* s, const QString& accn) {
    s->edtAccn->clear();
    scanInto(s->edtAccn, accn);
}

// Reads column 3, the copy's number, from the top row down. Comparing the result with a list
// therefore checks the order of the rows as well as their content.
QStringList gridAccns(QTableWidget* g) {
    QStringList a;
    for (int r = 0; r < g->rowCount(); ++r) a << g->item(r, 3)->text();
    return a;
}

// Index 0 is the undo entry and the reasons start at index 1. While the list is withdrawn, "変更なし"
// stands last, so that entry is reached through count() - 1 and not by a fixed index.
void chooseReason(TfWaste* s, int index) { s->cboLossId->setCurrentIndex(index); }

// setText replaces the whole content, so a date left from an earlier step needs no clearing first.
void typeDate(QLineEdit* f, const QString& date) {
    f->setFocus();
    f->setText(date);
}

}  // namespace

// One list goes through its states in a single opening: empty, three copies not withdrawn, all
// withdrawn, replaced by one other copy, withdrawn and undone. Each step relies on the list the
// step before left behind.
TEST(WasteScreen, ScanWithdrawChangeTheDateAndUndo) {
    TestRows rows;
    emptyListAtEnd(rows);
    const QStringList open = addCopies(rows, 3);
    const QString gone = addCopies(rows, 1, QStringLiteral("002"))[0];
    MsgRecorder boxes;
    // Captured by reference, so changing it in the middle of the run changes how the next question
    // is answered.
    bool cancelQuestion = true;
    boxes.answer = [&](const MsgBoxCall& c) {
        // Cancel is tested before Yes because the replace question is told by its Cancel button.
        // It gets mrCancel while the flag is true and mrYes later; other questions get mrYes and
        // plain notices mrOk.
        if (c.buttons & mbCancel) return cancelQuestion ? mrCancel : mrYes;
        return (c.buttons & mbYes) ? mrYes : mrOk;
    };
    runWaste([&](TfWaste* s) {
        EXPECT_FALSE(s->btListItemLoss->isEnabled());
        EXPECT_EQ(s->cboLossId->itemText(0).trimmed(), QStringLiteral("除籍解除"));
        // The selection starts on the first real reason and not on the undo entry at index 0.
        EXPECT_EQ(s->cboLossId->currentIndex(), 1);

        scan(s, QString());
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00021"));
        // With the list still empty a withdrawn copy is refused outright. The same scan further
        // down gets a question instead, because by then the list holds copies.
        scan(s, gone);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("除籍のデータをリストに追加できません。"));
        for (const QString& a : open) scan(s, a);
        // Scanned in the order 0, 1, 2 and shown as 2, 1, 0: a new copy goes in at the top. An
        // accepted number also leaves the scan field empty.
        EXPECT_EQ(gridAccns(s->DBGrid1), (QStringList{open[2], open[1], open[0]}));
        EXPECT_EQ(s->lblGridCount->text(), QStringLiteral("選択数 3件"));
        EXPECT_TRUE(s->edtAccn->text().isEmpty());
        // A number already in the list is answered with I00055, and a number no copy has with
        // I00020; neither adds a row, as the count of 3 below shows.
        scan(s, open[1]);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00055"));
        scan(s, QStringLiteral("NOSUCH01"));
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00020"));
        // A withdrawn copy offers to replace the list; Cancel keeps it.
        scan(s, gone);
        EXPECT_TRUE(boxes.calls.back().text.startsWith(QStringLiteral("除籍のデータをリストに追加します。")));
        EXPECT_EQ(boxes.calls.back().defaultButton, QStringLiteral("Cancel"));
        EXPECT_EQ(s->DBGrid1->rowCount(), 3);
        // The button was disabled on the empty list and is enabled now that rows are there.
        // Without this, the clicks below would do nothing.
        ASSERT_TRUE(s->btListItemLoss->isEnabled());

        // Withdraw all three with the first reason and a date.
        chooseReason(s, 1);
        typeDate(s->edtLossdate, QStringLiteral("2026/04/02"));
        QTest::mouseClick(s->btListItemLoss, Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00019"));
        for (const QString& a : open) EXPECT_EQ(lossOf(a).lossId, QStringLiteral("001"));
        EXPECT_EQ(s->DBGrid1->item(0, 2)->text(), QStringLiteral("除籍"));
        EXPECT_EQ(s->DBGrid1->currentRow(), 0);
        // "変更なし" is offered only after the listed copies have become withdrawn; the next step
        // needs it as the last entry.
        ASSERT_EQ(s->cboLossId->itemText(s->cboLossId->count() - 1), QStringLiteral("変更なし"));

        // The date change through "変更なし".
        chooseReason(s, s->cboLossId->count() - 1);
        typeDate(s->edtLossdate, QStringLiteral("2026/04/05"));
        QTest::mouseClick(s->btListItemLoss, Qt::LeftButton);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("除籍日の更新が完了しました。"));
        // The new date replaces 2026/04/02 on all three copies.
        for (const QString& a : open) EXPECT_EQ(lossOf(a).lossDate, QStringLiteral("2026/04/05"));

        // A copy not withdrawn joins after Yes: the withdrawn ones go and "変更なし" with them.
        CopyRow extra;
        const QString more = rows.addCopy(extra);
        // From here the replace question is answered with Yes. The list is all withdrawn at this
        // point, so scanning a copy that is not withdrawn raises that question.
        cancelQuestion = false;
        scan(s, more);
        EXPECT_EQ(gridAccns(s->DBGrid1), QStringList{more});
        EXPECT_NE(s->cboLossId->itemText(s->cboLossId->count() - 1), QStringLiteral("変更なし"));
        // With "変更なし" removed, the entry that was selected no longer exists, and the selection
        // goes back to the first reason.
        EXPECT_EQ(s->cboLossId->currentIndex(), 1);

        // Undo on a list that holds nothing withdrawn is refused; after withdrawing it works.
        chooseReason(s, 0);
        // Choosing the undo entry changes the button's caption and disables the date field, since
        // an undo takes no date. Choosing a reason enables the field again.
        EXPECT_EQ(s->btListItemLoss->text(), QStringLiteral("確認リストの本を\r\n全て除籍解除"));
        EXPECT_FALSE(s->edtLossdate->isEnabled());
        QTest::mouseClick(s->btListItemLoss, Qt::LeftButton);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("除籍解除できるデータが確認リストにありません。"));
        // Index 2 is the second reason, which is why the copy ends with "002". Today's date is
        // used because it does not count as a future date.
        chooseReason(s, 2);
        EXPECT_TRUE(s->edtLossdate->isEnabled());
        typeDate(s->edtLossdate, today());
        QTest::mouseClick(s->btListItemLoss, Qt::LeftButton);
        EXPECT_EQ(lossOf(more).lossId, QStringLiteral("002"));
        // The undo refused a moment ago is accepted now, because the withdrawal in between turned
        // the list into a withdrawn one.
        chooseReason(s, 0);
        QTest::mouseClick(s->btListItemLoss, Qt::LeftButton);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("除籍の解除が完了しました。"));
        EXPECT_TRUE(lossOf(more).lossId.isEmpty());
    });
    // The list stays for the next opening.
    runWaste([&](TfWaste* s) { EXPECT_EQ(s->DBGrid1->rowCount(), 1); });
}

// Fills the list by a range of numbers, removes a row by a click and tries a date of tomorrow,
// which has to leave the copies unchanged.
TEST(WasteScreen, FutureDateRemoveRowAndConditionAdd) {
    TestRows rows;
    emptyListAtEnd(rows);
    // With smallint_7 at 0 a withdrawal date after today is refused; with 1 it is accepted. The
    // test sets it so that the result does not depend on the library's own setting.
    LibrarySpare restrict("smallint_7", 0);
    const QStringList a = addCopies(rows, 3);
    MsgRecorder boxes;
    runWaste([&](TfWaste* s) {
        // Both ends of the range belong to it: from a[0] to a[2] brings in three copies.
        s->edtAccnFrom->setText(a[0]);
        s->edtAccnTo->setText(a[2]);
        QTest::mouseClick(s->btListAdd, Qt::LeftButton);
        EXPECT_EQ(gridAccns(s->DBGrid1), (QStringList{a[2], a[1], a[0]}));
        // Removing the last row stands the grid on the row before it.
        QTableWidgetItem* last = s->DBGrid1->item(2, 0);
        // A click in column 0 removes the row. visualItemRect gives viewport coordinates, so the
        // click goes to the viewport and not to the table itself. Row 2 holds a[0], the first copy
        // added.
        QTest::mouseClick(s->DBGrid1->viewport(), Qt::LeftButton, {}, s->DBGrid1->visualItemRect(last).center());
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00213"));
        EXPECT_EQ(gridAccns(s->DBGrid1), (QStringList{a[2], a[1]}));
        // Row 2 no longer exists, so the current row becomes 1, the new last row.
        EXPECT_EQ(s->DBGrid1->currentRow(), 1);

        typeDate(s->edtLossdate, dayFromToday(1));
        QTest::mouseClick(s->btListItemLoss, Qt::LeftButton);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("未来の日付が入力されています。"));
        EXPECT_TRUE(lossOf(a[1]).lossId.isEmpty());
        // The refusal puts the focus back on the date field, ready for the correction.
        EXPECT_EQ(s->focusWidget(), s->edtLossdate);
    });
}

// A library without withdrawal reasons: nothing is selected and the run is refused.
TEST(WasteScreen, NoReasonDefinedIsRefused) {
    TestRows rows;
    emptyListAtEnd(rows);
    // Switches off the two reasons, so the combo box is left with the undo entry alone.
    exec(QStringLiteral(
        "update m_loss set valid_flg = 0 where lib_id = '001' and valid_flg = 1 and id in ('001', '002')"));
    // The m_loss rows are not created by this test, and others withdraw with "001" and "002", so
    // both must be made valid again.
    rows.onCleanup(
        [] { exec(QStringLiteral("update m_loss set valid_flg = 1 where lib_id = '001' and id in ('001', '002')")); });
    const QString copy = addCopies(rows, 1)[0];
    MsgRecorder boxes;
    runWaste([&](TfWaste* s) {
        EXPECT_EQ(s->cboLossId->count(), 1);
        // Nothing is selected, not even the remaining entry; otherwise the button would start an
        // undo that nobody chose.
        EXPECT_EQ(s->cboLossId->currentIndex(), -1);
        scan(s, copy);
        // The date is valid on purpose, so that the missing reason is what the run is refused for.
        typeDate(s->edtLossdate, today());
        QTest::mouseClick(s->btListItemLoss, Qt::LeftButton);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("除籍事由が登録されていません。"));
        // F12 leaves the screen as the back picture does.
        QTest::keyClick(s->edtAccn, Qt::Key_F12);
        EXPECT_FALSE(s->isVisible());
    });
    EXPECT_TRUE(lossOf(copy).lossId.isEmpty());
    EXPECT_TRUE(lossOf(copy).lossDate.isEmpty());
}

// The loan history shows borrowers as the library's level and the operator's right allow.
TEST(WasteScreen, LoanHistoryShowsBorrowersAsAllowed) {
    TestRows rows;
    const int book = rows.addBook(QStringLiteral("履歴の本"));
    CopyRow c;
    c.bookId = book;
    const QString accn = rows.addCopy(c);
    UserRow u;
    u.name = QStringLiteral("借りた　人");
    const QString user = rows.addUser(u);
    // The false marks the loan as returned; the day given is the loan date the grid must show in
    // its first column.
    rows.addLoan({accn, user, false, 1, QDate(2026, 5, 1)});
    struct Case {
        const char* name;
        int level;
        QString settings;
        bool unreadable;  // the operator's row cannot be read
        bool columns;
        QString shownName;
    };
    // Columns are shown at level 0 alone, and the name needs priv_chk = 1 as well. A right that is
    // 0, null or in another library's row leaves the name empty while the reader's number is still
    // shown.
    const std::vector<Case> cases = {
        {"level 0, right to names", 0, QStringLiteral("priv_chk = 1"), false, true, u.name},
        {"level 0, protected operator", 0, QStringLiteral("priv_chk = 0"), false, true, QString()},
        {"level 0, right null", 0, QStringLiteral("priv_chk = null"), false, true, QString()},
        {"level 0, operator of another library", 0, QStringLiteral("lib_id = '002', priv_chk = 1"), true, true,
         QString()},
        {"level 1", 1, QStringLiteral("priv_chk = 1"), false, false, QString()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Level and operator belong to the loop body and are set before the dialog is made, so
        // each case opens the history under its own settings.
        LibrarySpare level("smallint_3", k.level);
        WasteOperator op(k.settings);
        MsgRecorder boxes;
        TfLocalWaste history;
        history.ppSetAccn(accn);
        // Filled inside the callback while the dialog is open and compared after exec() has
        // returned.
        bool hidden = false;
        QString id, name;
        whenModal<TfLocalWaste>([&](TfLocalWaste* w) {
            QApplication::setActiveWindow(w);
            QCoreApplication::processEvents();
            ASSERT_EQ(w->DBGrid1->rowCount(), 1);
            EXPECT_EQ(w->DBGrid1->item(0, 0)->text(), QStringLiteral("2026/05/01"));
            hidden = w->DBGrid1->isColumnHidden(4);
            id = w->DBGrid1->item(0, 3)->text();
            name = w->DBGrid1->item(0, 4)->text();
            w->reject();
        });
        history.exec();
        EXPECT_EQ(!hidden, k.columns);
        // At level 1 the cell texts themselves must be empty. Hiding the columns alone would leave
        // the reader's data in the grid.
        EXPECT_EQ(id, k.columns ? user : QString());
        EXPECT_EQ(name, k.shownName);
    }
}

// Double click opens the history; with the other copies shown the single withdrawal is refused.
TEST(WasteScreen, HistoryFromTheListRefusesWhileCopiesAreShown) {
    TestRows rows;
    emptyListAtEnd(rows);
    const int book = rows.addBook(QStringLiteral("複本の本"));
    QStringList copies;
    for (int i = 0; i < 3; ++i) {
        CopyRow c;
        c.bookId = book;
        copies << rows.addCopy(c);
    }
    // The list is filled before the screen exists; the screen finds the row when it opens, because
    // the list is stored in the database.
    cpWasteAdd({copies[0]});
    MsgRecorder boxes;
    runWaste([&](TfWaste* s) {
        ASSERT_EQ(s->DBGrid1->rowCount(), 1);
        // Proves that the double click opened the dialog. If it did not, none of the checks inside
        // the callback would run and the test would pass without them.
        bool opened = false;
        whenModal<TfLocalWaste>([&](TfLocalWaste* w) {
            opened = true;
            QApplication::setActiveWindow(w);
            QCoreApplication::processEvents();
            EXPECT_EQ(w->lblAccn->text(), copies[0]);
            EXPECT_FALSE(w->pnlLoss->isVisible());
            QTest::mouseClick(w->chkLossBtDisp, Qt::LeftButton);
            EXPECT_TRUE(w->pnlLoss->isVisible());
            // Showing the other copies counts all three of the title. In that state the single
            // withdrawal answers I00029; once the box is unchecked, the same date and button
            // succeed with I00019.
            w->chkDuplicate->setChecked(true);
            EXPECT_EQ(w->lblDuplicateTotal->text(), QStringLiteral("3"));
            w->edtLossdate->setText(today());
            QTest::mouseClick(w->btItemLoss, Qt::LeftButton);
            EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00029"));
            w->chkDuplicate->setChecked(false);
            QTest::mouseClick(w->btItemLoss, Qt::LeftButton);
            EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00019"));
            w->reject();
        });
        // Column 3 is used because a click in column 0 would remove the row before the history
        // could open.
        QTableWidgetItem* item = s->DBGrid1->item(0, 3);
        const QPoint at = s->DBGrid1->visualItemRect(item).center();
        QTest::mouseClick(s->DBGrid1->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(s->DBGrid1->viewport(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(opened);
    });
    // Only the copy whose history was open is withdrawn; another copy of the same title stays as
    // it was.
    EXPECT_EQ(lossOf(copies[0]).lossId, QStringLiteral("001"));
    EXPECT_TRUE(lossOf(copies[1]).lossId.isEmpty());
}

// The condition buttons: no condition asks first (No keeps the list), remove by conditions, a borrowed
// inter-library copy refused at the scan, the list cleared after Yes only.
TEST(WasteScreen, ConditionButtonsAndClearingTheList) {
    TestRows rows;
    emptyListAtEnd(rows);
    const QStringList a = addCopies(rows, 4);
    CopyRow ill;
    ill.illFlg = 2;
    const QString borrowed = rows.addCopy(ill);
    MsgRecorder boxes;
    // Captured by reference: No for the first questions, then Yes for the last clearing of the
    // list.
    int answer = mrNo;
    boxes.answer = [&](const MsgBoxCall& c) { return (c.buttons & mbYes) ? answer : mrOk; };
    runWaste([&](TfWaste* s) {
        // With no condition entered the add asks first, and its default button is No. The answer
        // here is No, so nothing is added.
        QTest::mouseClick(s->btListAdd, Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00068"));
        EXPECT_EQ(boxes.calls.back().defaultButton, QStringLiteral("No"));
        EXPECT_EQ(s->DBGrid1->rowCount(), 0);

        s->edtAccnFrom->setText(a[0]);
        s->edtAccnTo->setText(a[3]);
        QTest::mouseClick(s->btListAdd, Qt::LeftButton);
        EXPECT_EQ(s->DBGrid1->rowCount(), 4);
        // The same range fields serve adding and removing: taking out a[1] to a[2] from the four
        // leaves a[3] and a[0], still newest first.
        s->edtAccnFrom->setText(a[1]);
        s->edtAccnTo->setText(a[2]);
        QTest::mouseClick(s->btListDel, Qt::LeftButton);
        EXPECT_EQ(gridAccns(s->DBGrid1), (QStringList{a[3], a[0]}));

        scan(s, borrowed);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("相互貸借での借入本は追加できません。"));
        EXPECT_EQ(s->DBGrid1->rowCount(), 2);

        // An impossible date in a condition field is refused before anything is selected.
        s->edtRecedateFrom->setText(QStringLiteral("2026/13/01"));
        QTest::mouseClick(s->btListAdd, Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00013"));
        QTest::mouseClick(s->btConditionClear, Qt::LeftButton);
        EXPECT_TRUE(cfDateFieldText(s->edtRecedateFrom).isEmpty());
        EXPECT_TRUE(s->edtAccnFrom->text().isEmpty());

        QTest::mouseClick(s->btListClear, Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00215"));
        // Still two rows: neither the refused date nor the No to the clearing has touched the
        // list.
        EXPECT_EQ(s->DBGrid1->rowCount(), 2);
        answer = mrYes;
        QTest::mouseClick(s->btListClear, Qt::LeftButton);
        EXPECT_EQ(s->DBGrid1->rowCount(), 0);
        EXPECT_FALSE(s->btListItemLoss->isEnabled());
    });
}

// A detailed condition set through the dialog narrows the add by conditions; its wildcards are plain text.
// "条件削除" empties the slot again.
TEST(WasteScreen, DetailedConditionSlotNarrowsTheAdd) {
    TestRows rows;
    emptyListAtEnd(rows);
    const QStringList a = addCopies(rows, 3);
    // The first value contains "A%_" literally. "AB_9" does not, but would match if % and _ worked
    // as SQL wildcards, and the third copy has no old number. A correct search therefore finds the
    // first copy alone.
    const QString oldAccns[] = {QStringLiteral("XA%_9"), QStringLiteral("AB_9"), QString()};
    for (int i = 0; i < 3; ++i)
        exec(QStringLiteral("update book_local set old_accn = %1 where lib_id = '001' and accn = %2")
                 .arg(oldAccns[i].isEmpty() ? QStringLiteral("null") : cfAddQuote(oldAccns[i]), cfAddQuote(a[i])));
    MsgRecorder boxes;
    runWaste([&](TfWaste* s) {
        // One free slot is offered at a time: the second button appears once the first slot is
        // filled and goes away when that slot is emptied.
        ASSERT_FALSE(s->btConditionAdd[0]->isHidden());
        EXPECT_TRUE(s->btConditionAdd[1]->isHidden());
        whenModal<TfOtherCond>([](TfOtherCond* d) {
            d->findChild<QRadioButton*>(QStringLiteral("rbtCondSel28"))->click();
            typeInto(d->edtStr, QStringLiteral("A%_"));
            d->findChild<QPushButton*>(QStringLiteral("btAppend"))->click();
        });
        QTest::mouseClick(s->btConditionAdd[0], Qt::LeftButton);
        EXPECT_EQ(s->lblCondition[0]->text(), QStringLiteral("備品番号:含む「A%_」"));
        EXPECT_FALSE(s->btConditionAdd[1]->isHidden());

        // The range covers all three copies, so any copy left out is left out by the detailed
        // condition.
        s->edtAccnFrom->setText(a[0]);
        s->edtAccnTo->setText(a[2]);
        QTest::mouseClick(s->btListAdd, Qt::LeftButton);
        EXPECT_EQ(gridAccns(s->DBGrid1), QStringList{a[0]});

        whenModal<TfOtherCond>([](TfOtherCond* d) { d->findChild<QPushButton*>(QStringLiteral("btDelete"))->click(); });
        QTest::mouseClick(s->btConditionAdd[0], Qt::LeftButton);
        EXPECT_TRUE(s->lblCondition[0]->text().isEmpty());
        EXPECT_TRUE(s->btConditionAdd[1]->isHidden());
        // With the slot empty the same range adds the other two. The copy already listed is not
        // added twice and stays at the bottom.
        QTest::mouseClick(s->btListAdd, Qt::LeftButton);
        EXPECT_EQ(gridAccns(s->DBGrid1), (QStringList{a[2], a[1], a[0]}));
    });
}

// A listed copy on loan is named before the withdrawal: No leaves the list as it was, Yes withdraws.
TEST(WasteScreen, ACopyOnLoanIsAskedAboutFirst) {
    TestRows rows;
    emptyListAtEnd(rows);
    const QString reader = rows.addUser();
    const QString lent = addCopies(rows, 1)[0];
    rows.addLoan({lent, reader});
    MsgRecorder boxes;
    int answer = mrNo;
    // The question is recognized by its code without the leading letter, while lastCode() gives
    // the code with it, as "I00611".
    boxes.answer = [&](const MsgBoxCall& c) { return c.code == QLatin1String("00611") ? answer : mrOk; };
    runWaste([&](TfWaste* s) {
        scan(s, lent);
        chooseReason(s, 1);
        typeDate(s->edtLossdate, today());
        QTest::mouseClick(s->btListItemLoss, Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00611"));
        EXPECT_TRUE(boxes.calls.back().text.contains(lent));
        EXPECT_TRUE(boxes.calls.back().text.contains(QStringLiteral("貸出中")));
        EXPECT_TRUE(lossOf(lent).lossId.isEmpty());
        // The list, reason and date are still in place after No, so a second click is enough to
        // withdraw.
        answer = mrYes;
        QTest::mouseClick(s->btListItemLoss, Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00019"));
        EXPECT_FALSE(lossOf(lent).lossId.isEmpty());
    });
}

// Opened as the program opens it, with its progress dialog over the first filling: nothing is said before
// anything is typed, and the scan field waits for the number.
TEST(WasteScreen, FirstOpeningSaysNothing) {
    TestRows rows;
    emptyListAtEnd(rows);
    addCopies(rows, 2);
    MsgRecorder boxes;
    // Declared before the screen, and the screen is deleted before the old pointer is put back, so
    // fWaitMes points to a living dialog for as long as the screen exists.
    TfWaitMes wait;
    TfWaitMes* const before = fWaitMes;
    fWaitMes = &wait;
    // The opening is written out here instead of using runWaste, which would activate the window
    // itself and so hide a problem with the first focus.
    WasteRegistered registered;
    std::unique_ptr<QDialog> screen(cfCreateScreen(411, nullptr, QString()));
    ASSERT_NE(screen, nullptr);
    bool settled = false;
    whenModal<TfWaste>([&](TfWaste* s) {
        // Waits until the screen has finished activating, the progress dialog is gone and the scan
        // field of the focused window has the focus. If that does not happen within the limit,
        // settled stays false and the screen is still closed.
        settled = test::firstactivation::settle(
            [&] {
                return s->blnActivated && !wait.isVisible() && QGuiApplication::focusWindow() == s->windowHandle() &&
                       s->edtAccn->hasFocus();
            },
            10000);
        if (s->isVisible()) s->reject();
    });
    screen->exec();
    screen.reset();
    fWaitMes = before;
    EXPECT_TRUE(settled);
    // On failure the code of the last box is printed; with no box recorded, an empty text is used
    // instead.
    EXPECT_EQ(boxes.calls.size(), 0u) << (boxes.calls.empty() ? "" : qPrintable(boxes.lastCode()));
}
