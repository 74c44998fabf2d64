// The bulk holdings update opened by its navigation code and driven as a librarian does: scan copies into
// the change list, go to the change page, change one item for every listed copy, and set a detailed
// condition through the dialog.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include "catalogue/Book.h"
#include "catalogue/BookAccn_Cng.h"
#include "catalogue/Book_Local.h"
#include "foundation/CallNumber.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "holdings/Holdings.h"
#include "holdings/LocalReplUp.h"
#include "shell/Navigation.h"
#include "tests/holdings/WasteTest.h"
#include "tests/search/SearchTest.h"
#include "tests/catalogue/AllocTest.h"
#include "tests/support/Typing.h"
#include "tests/support/Voice.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Makes the holdings screens known to cfCreateScreen for one scope and takes code 305 out again at
// its end. An instance has to be alive when a screen is created by its code, which is why
// runReplUp makes one first.
struct ReplUpRegistered {
    ReplUpRegistered() { registerHoldingsScreens(); }
    ~ReplUpRegistered() { cpUnregisterScreen(305); }
};

// Creates the screen by its code, runs it modally and hands it to fn from inside the modal loop.
// Everything fn does is therefore done to a live, active screen, and runReplUp returns after the
// screen has closed. Database checks written after the call see the state the closed screen left
// behind.
void runReplUp(const std::function<void(TfLocalReplUp*)>& fn) {
    ReplUpRegistered registered;
    // Declared after the registration, so the screen is destroyed before code 305 is unregistered.
    std::unique_ptr<QDialog> screen(cfCreateScreen(305, nullptr, QString()));
    ASSERT_NE(screen, nullptr);
    // Has to be set up before exec(), because exec() does not return until the screen is closed.
    whenModal<TfLocalReplUp>([&](TfLocalReplUp* s) {
        // The window system's activation of the progress dialog the first activation showed
        // may still be queued: delivered in the middle of a case, it would leave the screen
        // inactive for a moment, and a field given the focus then would not get it.
        QWindowSystemInterface::flushWindowSystemEvents();
        QCoreApplication::processEvents();
        QApplication::setActiveWindow(s);
        QCoreApplication::processEvents();
        fn(s);
        // A case may have closed the screen itself, as the F12 check does. Otherwise the screen is
        // rejected here so that exec() returns. An ASSERT failing inside fn leaves just fn, so
        // this line is still reached and the test does not hang.
        if (s->isVisible()) s->reject();
    });
    screen->exec();
}

// Empties the field first, so that what an earlier scan left in it cannot become part of this
// number. With an empty accn this becomes an empty scan, which the screen answers with a message
// of its own.
void scan(TfLocalReplUp* s, const QString& accn) {
    s->edtAccn->clear();
    scanInto(s->edtAccn, accn);
}

// Reads one value of a copy of library 001 as text. The column is pasted into the statement as it
// stands, so an SQL expression works too, such as the to_char call DateLabelsChoicesAndNotes uses
// for a date. A null value comes back as empty text.
QString replUpCopyText(const QString& accn, const char* column) {
    return scalar(QStringLiteral("select %1 from book_local where lib_id = '001' and accn = '%2'")
                      .arg(QLatin1String(column), accn))
        .toString();
}

// The recalculation settings of this workstation for one scope.
struct ReplUpRecalcSettings {
    // Takes the texts "1" and "0": with "1" the change run offers that recalculation, with "0" it
    // leaves it out. The object has to be made before the screen is opened and kept until the run
    // is over, because the question asked depends on both keys.
    ReplUpRecalcSettings(const char* askmarc, const char* label) {
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_askmarc"), QLatin1String(askmarc), 2);
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_label"), QLatin1String(label), 2);
    }
    ~ReplUpRecalcSettings() {
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_askmarc"), QString(), 3);
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_label"), QString(), 3);
    }
};

// Scans the copies and goes to the change page with item n chosen.
void replUpToItem(TfLocalReplUp* s, const QStringList& copies, int item) {
    for (const QString& a : copies) scan(s, a);
    s->NextImage1->click();
    // The item number is padded to two digits to match the buttons' object names: item 9 looks for
    // rbtExecSel09.
    auto* b = s->findChild<QRadioButton*>(QStringLiteral("rbtExecSel%1").arg(item, 2, 10, QLatin1Char('0')));
    // A failure here ends this helper but not the case that called it.
    ASSERT_NE(b, nullptr);
    b->click();
}

QColor replUpPanelColour(QWidget* w) { return w->palette().color(QPalette::Window); }

}  // namespace

// The progress dialog's cancel after the first hundred undoes the run and says so; the page stays.
TEST(ReplUpScreen, CancelUndoesTheWholeRun) {
    TestRows rows;
    // The change list is kept in the database, not in the screen, so rows left by another case
    // would be listed and changed here as well. It is emptied before the case and again at
    // cleanup.
    fdel_row();
    rows.onCleanup([] { fdel_row(); });
    const QStringList copies = addCopies(rows, 150);
    // The list is filled through the rule function instead of 150 scans on the screen. It gives
    // back a message code, and an empty one means the copy was listed. The screen opened
    // afterwards finds the rows in the database.
    for (const QString& a : copies) ASSERT_EQ(cpReplUpAddScan(a, false), QString());
    MsgRecorder boxes;
    runReplUp([&](TfLocalReplUp* s) {
        s->NextImage1->click();
        ASSERT_TRUE(s->pnlReplExec->isVisible());
        auto* note = s->findChild<QRadioButton*>(QStringLiteral("rbtExecSel18"));
        ASSERT_NE(note, nullptr);
        note->click();
        typeInto(s->edtStr, QStringLiteral("取消"));
        // The click on btExecute returns when the run is over, so the cancel has to come from an
        // event handled during the run. A timer with interval 0 fires whenever events are
        // processed, which lets it look at the progress dialog between batches.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &watch, [&watch] {
            // The run makes its own progress dialog and the case holds no pointer to it, so it is
            // looked for among the top-level windows. With 150 copies the batches end at 100 and
            // at 150, so "100/150" is the one point where a finished batch can still be cancelled.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<TfWaitMes*>(w);
                    p && p->isVisible() && p->HitRec->text().endsWith(QStringLiteral("100/150"))) {
                    p->BitBtn1->click();
                    // Stopped at the first hit, because the second run below also passes 100/150
                    // and has to go through to the end.
                    watch.stop();
                    return;
                }
        });
        watch.start(0);
        s->btExecute->click();
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00610"));
        // Counts in the database, not in the list: 0 shows that the hundred copies changed before
        // the cancel were put back too.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local where lib_id = '001' and note like '%取消%'"))
                      .toInt(),
                  0);
        EXPECT_TRUE(s->pnlReplExec->isVisible());
        // Run again without a cancel: every copy changes.
        s->btExecute->click();
        // The page kept the chosen item and the typed value after the cancel, so the second click
        // needed no new input.
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00015"));
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local where lib_id = '001' and note like '%取消%'"))
                      .toInt(),
                  150);
    });
}

// Walks the whole path once. The refusals come first, while the list is empty or a number repeats,
// then a change of the note for both copies, then a detailed condition set from the list page. The
// order matters: the empty-list message can be had just before the first scan.
TEST(ReplUpScreen, ScanChangeAndSlot) {
    TestRows rows;
    fdel_row();
    rows.onCleanup([] { fdel_row(); });
    const QStringList copies = addCopies(rows, 2);
    MsgRecorder boxes;
    // Boxes that offer Yes are questions and are answered with Yes, the others with OK. Without
    // the distinction a question would get an answer that is not among its buttons.
    boxes.answer = [](const MsgBoxCall& c) { return (c.buttons & mbYes) ? mrYes : mrOk; };
    runReplUp([&](TfLocalReplUp* s) {
        EXPECT_EQ(s->windowTitle(), QStringLiteral("蔵書一括変更"));
        // With nothing listed there is nothing to change, so the way to the change page is refused
        // with I00022.
        s->NextImage1->click();
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00022"));
        scan(s, QString());
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00021"));
        for (const QString& a : copies) scan(s, a);
        scan(s, copies[0]);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00055"));
        // The repeated scan was refused and left the list alone: two rows, not three. The latest
        // scan stands on top, so row 0 holds copies[1]. Column 3 is the accession number
        // throughout this file.
        EXPECT_EQ(s->DBGrid1->rowCount(), 2);
        EXPECT_EQ(s->DBGrid1->item(0, 3)->text(), copies[1]);
        EXPECT_EQ(s->lblGridCount->text(), QStringLiteral("選択数 2冊"));

        s->NextImage1->click();
        ASSERT_TRUE(s->pnlReplExec->isVisible());
        EXPECT_EQ(s->edtItemName->text(), QStringLiteral("2冊"));
        // The page's note names its buttons in blue.
        auto* note2 = s->findChild<QTextEdit*>(QStringLiteral("RichEdit2"));
        ASSERT_NE(note2, nullptr);
        for (const QString& word : {QStringLiteral("実行"), QStringLiteral("最初から")}) {
            SCOPED_TRACE(word.toStdString());
            // A found word comes back as a selection with the cursor at its end, and charFormat()
            // describes the character before the cursor. What is compared is thus the colour of
            // the word's last character. A null cursor would mean the word is not in the note.
            QTextCursor at = note2->document()->find(word);
            ASSERT_FALSE(at.isNull());
            EXPECT_EQ(at.charFormat().foreground().color(), QColor(Qt::blue));
        }
        // Nothing can be run until an item is chosen; the click on item 18 below enables the
        // button.
        EXPECT_FALSE(s->btExecute->isEnabled());
        auto* note = s->findChild<QRadioButton*>(QStringLiteral("rbtExecSel18"));
        ASSERT_NE(note, nullptr);
        note->click();
        ASSERT_TRUE(s->btExecute->isEnabled());
        s->cboInsert->setCurrentIndex(2);
        typeInto(s->edtStr, QStringLiteral("要修理"));
        s->btExecute->click();
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00015"));
        s->PrevImage2->click();
        EXPECT_TRUE(s->pnlSelectBook->isVisible());

        // A detailed condition set through the dialog shows in its slot and opens the next one.
        bool pinkWhileTyped = false, whiteAfter = false;
        whenModal<TfOtherCond>([&](TfOtherCond* d) {
            // A date item's fields show the focus colour.
            // (the dialog is not the active window offscreen: the focus events are sent as the window system would)
            d->findChild<QRadioButton*>(QStringLiteral("rbtCondSel34"))->click();
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason), out(QEvent::FocusOut, Qt::TabFocusReason);
            // sendEvent delivers the event before it returns, so the event can live on the stack
            // and the colour can be read on the next line.
            QApplication::sendEvent(d->edtDateFrom, &in);
            pinkWhileTyped = d->edtDateFrom->palette().color(QPalette::Base) == QColor(255, 182, 193);
            QApplication::sendEvent(d->edtDateFrom, &out);
            whiteAfter = d->edtDateFrom->palette().color(QPalette::Base) == QColor(Qt::white);
            // Changing from the date item to item 28 before appending means the condition is built
            // from the text field, and the date fields tried out above do not enter it.
            d->findChild<QRadioButton*>(QStringLiteral("rbtCondSel28"))->click();
            typeInto(d->edtStr, QStringLiteral("A%_"));
            d->findChild<QPushButton*>(QStringLiteral("btAppend"))->click();
        });
        s->btConditionAdd[0]->click();
        EXPECT_TRUE(pinkWhileTyped);
        EXPECT_TRUE(whiteAfter);
        // The slot shows the wildcard characters as they were typed, without the escaping a search
        // needs.
        EXPECT_EQ(s->maryOtherCond[0].dispCondition, QStringLiteral("備品番号:含む「A%_」"));
        // isHidden() asks for the button's own state, whatever its parents show. With slot 0
        // filled, slot 1 is offered and slot 2 still waits for slot 1.
        EXPECT_FALSE(s->btConditionAdd[1]->isHidden());
        EXPECT_TRUE(s->btConditionAdd[2]->isHidden());
    });
    // Read after the screen has closed, so this is what the run stored, not what a field shows.
    for (const QString& a : copies)
        EXPECT_EQ(scalar(QStringLiteral("select note from book_local where lib_id = '001' and accn = '%1'").arg(a))
                      .toString(),
                  QStringLiteral("要修理"));
}

// Spaces typed around a condition are not part of it: the class mark finds its copies all the same.
TEST(ReplUpScreen, ConditionTextsAreTrimmed) {
    TestRows rows;
    fdel_row();
    rows.onCleanup([] { fdel_row(); });
    const QStringList copies = addCopies(rows, 3);
    // Two of the three copies get the class mark. The third one must stay out of the list, which
    // shows that the condition still selects after trimming.
    exec(QStringLiteral("update book_local set class_mark = 'Q97' where lib_id = '001' and accn in ('%1', '%2')")
             .arg(copies[0], copies[1]));
    MsgRecorder boxes;
    boxes.answer = [](const MsgBoxCall& c) { return (c.buttons & mbYes) ? mrYes : mrOk; };
    runReplUp([&](TfLocalReplUp* s) {
        typeInto(s->edtClassMark, QStringLiteral(" Q97 "));
        s->btListAdd->click();
        QStringList listed;
        for (int r = 0; r < s->DBGrid1->rowCount(); ++r) listed << s->DBGrid1->item(r, 3)->text();
        // The order of listing is not the point here, so the numbers are sorted before the
        // comparison. That relies on copies[0] sorting before copies[1].
        listed.sort();
        EXPECT_EQ(listed, (QStringList{copies[0], copies[1]}));
    });
}

// The wording of the question follows which recalculations are offered, and one answer holds for
// both. Each case changes the volume mark and then looks at the question asked and at which of the
// two stored marks was made anew.
TEST(ReplUpScreen, RecalculationQuestionFollowsTheSettings) {
    const QString both = QStringLiteral("請求記号と背ラベル記号の再計算も行いますか？");
    struct Case {
        const char* name;
        const char *askmarc, *label;
        int answer;
        QString question;
        bool askmarcMade, labelMade;
    };
    const std::vector<Case> cases = {
        {"both offered, yes", "1", "1", mrYes, both, true, true},
        {"both offered, no", "1", "1", mrNo, both, false, false},
        {"call number only", "1", "0", mrYes, QStringLiteral("請求記号の再計算も行いますか？"), true, false},
        {"label only", "0", "1", mrYes, QStringLiteral("背ラベル記号の再計算も行いますか？"), false, true},
        {"neither: nothing asked", "0", "0", mrYes, QString(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, like the rows below, so each case opens a new screen under its own
        // settings and cleans up before the next.
        ReplUpRecalcSettings settings(c.askmarc, c.label);
        TestRows rows;
        fdel_row();
        rows.onCleanup([] { fdel_row(); });
        const QString a = rows.addCopy();
        // The text 'old' cannot come out of a calculation, so a mark that still reads 'old' was
        // left alone.
        exec(QStringLiteral("update book_local set auth_mark = 'ナ', askmarc_str = 'old', label_str = 'old'"
                            " where lib_id = '001' and accn = '%1'")
                 .arg(a));
        MsgRecorder boxes;
        boxes.answer = [&](const MsgBoxCall& m) { return (m.buttons & mbYes) ? c.answer : mrOk; };
        runReplUp([&](TfLocalReplUp* s) {
            replUpToItem(s, {a}, 9);
            typeInto(s->edtStr, QStringLiteral("2"));
            s->btExecute->click();
        });
        QStringList asked;
        // Other questions may be asked on the way, so just those with the ending shared by the
        // three recalculation texts are collected. An empty question in the case stands for none
        // asked.
        for (const MsgBoxCall& m : boxes.calls)
            if (m.text.endsWith(QStringLiteral("行いますか？"))) asked << m.text;
        EXPECT_EQ(asked, c.question.isEmpty() ? QStringList() : QStringList{c.question});
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00015"));
        EXPECT_EQ(replUpCopyText(a, "vol_mark"), QStringLiteral("2"));
        // The expected marks are made with the new volume mark "2", so they match if the
        // recalculation runs after the change and not before it.
        const QString ask = cfMakeAskMarc(QStringLiteral("913"), QStringLiteral("ナ"), QStringLiteral("2"),
                                          QStringLiteral("2026/04/01"));
        const QString label = cfMakeLabelMarc(QStringLiteral("913"), QStringLiteral("ナ"), QStringLiteral("2"),
                                              QStringLiteral("2026/04/01"));
        EXPECT_EQ(replUpCopyText(a, "askmarc_str"), c.askmarcMade ? ask : QStringLiteral("old"));
        EXPECT_EQ(replUpCopyText(a, "label_str"), c.labelMade ? label : QStringLiteral("old"));
    }
}

// Goes through the options of the class-mark and author-mark items and the two recalculation
// buttons on one screen. It runs a K removal and a call-number recalculation on the way, and the
// database is checked once the screen is closed.
TEST(ReplUpScreen, MarkOptionsAndRecalculationButtons) {
    // With both offers off no recalculation question comes up, which the count of boxes after the
    // K removal relies on.
    ReplUpRecalcSettings settings("0", "0");
    TestRows rows;
    fdel_row();
    rows.onCleanup([] { fdel_row(); });
    const QString a = rows.addCopy();
    exec(QStringLiteral("update book_local set class_mark = 'k913', auth_mark = 'ナ', vol_mark = '3',"
                        " askmarc_str = 'old', label_str = 'old' where lib_id = '001' and accn = '%1'")
             .arg(a));
    MsgRecorder boxes;
    boxes.answer = [](const MsgBoxCall& c) { return (c.buttons & mbYes) ? mrYes : mrOk; };
    runReplUp([&](TfLocalReplUp* s) {
        replUpToItem(s, {a}, 7);
        ASSERT_TRUE(s->chkDelK->isVisible());
        ASSERT_TRUE(s->chkNdcCut->isVisible());
        EXPECT_FALSE(s->chkAuthRemake->isVisible());
        EXPECT_TRUE(s->cboInsert->isVisible());
        // Either class-mark option takes the typed value and the insert mode away.
        for (QCheckBox* option : {s->chkNdcCut, s->chkDelK}) {
            option->click();
            EXPECT_FALSE(s->cboInsert->isVisible());
            EXPECT_FALSE(s->edtStr->isEnabled());
            option->click();
            EXPECT_TRUE(s->cboInsert->isVisible());
            EXPECT_TRUE(s->edtStr->isEnabled());
        }
        s->chkDelK->click();
        // The number of boxes is taken just before the run. One more afterwards, the I00015 with
        // its count of one copy, proves that nothing was asked in between.
        const size_t before = boxes.calls.size();
        s->btExecute->click();
        // No value is typed, and none is asked for.
        ASSERT_EQ(boxes.calls.size(), before + 1);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00015"));
        EXPECT_TRUE(boxes.calls.back().text.contains(QStringLiteral("1冊")));

        // The author-mark options exclude each other.
        s->findChild<QRadioButton*>(QStringLiteral("rbtExecSel08"))->click();
        EXPECT_FALSE(s->chkDelK->isVisible());
        s->chkAuthRemake->click();
        EXPECT_FALSE(s->edtStr->isEnabled());
        // Ticking the second option unticks the first, and the value field stays disabled because
        // one option is still on. It is enabled again when the last one is unticked.
        s->chkAuthCut->click();
        EXPECT_FALSE(s->chkAuthRemake->isChecked());
        EXPECT_FALSE(s->edtStr->isEnabled());
        s->chkAuthCut->click();
        EXPECT_TRUE(s->edtStr->isEnabled());

        // Each recalculation button with its own item.
        s->findChild<QRadioButton*>(QStringLiteral("rbtExecSel10"))->click();
        EXPECT_TRUE(s->btUpdLabel_Str->isVisible());
        EXPECT_FALSE(s->btUpdAskmarc_Str->isVisible());
        s->findChild<QRadioButton*>(QStringLiteral("rbtExecSel11"))->click();
        EXPECT_FALSE(s->btUpdLabel_Str->isVisible());
        ASSERT_TRUE(s->btUpdAskmarc_Str->isVisible());
        s->btUpdAskmarc_Str->click();
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00015"));
        s->findChild<QRadioButton*>(QStringLiteral("rbtExecSel00"))->click();
        EXPECT_FALSE(s->btUpdAskmarc_Str->isVisible());
        EXPECT_TRUE(s->lblRentalOK->isVisible());
        EXPECT_FALSE(s->lblStr->isVisible());
    });
    // The two runs build on each other: 'k913' became '913', and the call number was then made
    // from the stored '913'. The label kept 'old' because its own button was not pressed.
    EXPECT_EQ(replUpCopyText(a, "class_mark"), QStringLiteral("913"));
    EXPECT_EQ(replUpCopyText(a, "askmarc_str"), cfMakeAskMarc(QStringLiteral("913"), QStringLiteral("ナ"),
                                                              QStringLiteral("3"), QStringLiteral("2026/04/01")));
    EXPECT_EQ(replUpCopyText(a, "label_str"), QStringLiteral("old"));
}

TEST(ReplUpScreen, DoubleClickOpensTheEditorAndTheListFollowsACarryOver) {
    TestRows rows;
    fdel_row();
    rows.onCleanup([] { fdel_row(); });
    // own is scanned first and newer second, so own stands in row 1. That makes its move to the
    // top visible after the change of number.
    const QString own = rows.addCopy(), newer = rows.addCopy();
    // Marks as the copy editor would make them, so that opening it changes nothing.
    exec(
        QStringLiteral("update book_local set askmarc_str = %1, label_str = %2 where lib_id = '001' and accn = '%3'")
            .arg(cfAddQuote(cfMakeAskMarc(QStringLiteral("913"), QString(), QString(), QStringLiteral("2026/04/01"))),
                 cfAddQuote(cfMakeLabelMarc(QStringLiteral("913"), QString(), QString(), QStringLiteral("2026/04/01"))),
                 own));
    // Adds a large offset and pads to the old width, since an accession number keeps its leading
    // zeros: 0001234 would become 0701234. The check below makes sure the number is not taken.
    const QString fresh = QString::number(own.toLongLong() + 700000).rightJustified(own.size(), QLatin1Char('0'));
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from book_local where accn = '%1'").arg(fresh)).toInt(), 0);
    // The copy ends up under a number that rows was not told of, so its removal is added here.
    rows.onCleanup([fresh] { exec(QStringLiteral("delete from book_local where accn = '%1'").arg(fresh)); });
    MsgRecorder boxes;
    QString opened;
    runReplUp([&](TfLocalReplUp* s) {
        scan(s, own);
        scan(s, newer);
        ASSERT_EQ(s->DBGrid1->item(1, 3)->text(), own);
        // The librarian carries the copy over to a new number from the editor's holding.
        whenModal<TfBook>([&](TfBook* w) {
            opened = w->pstrAccn;
            // Each dialog's handler is set up before the click that opens the dialog, because that
            // click does not return until the dialog is closed. The chain runs from the title
            // editor to the holding editor to the number change.
            whenModal<TfBook_Local>([&](TfBook_Local* d) {
                whenModal<TfBookAccn_Cng>([&](TfBookAccn_Cng* c) {
                    auto* e = child<QLineEdit>(c, "edtNewAccn");
                    e->setFocus();
                    QTest::keyClicks(e, fresh);
                    QTest::mouseClick(child<QPushButton>(c, "btRun"), Qt::LeftButton);
                });
                later(d, [d] {
                    QTest::mouseClick(child<QPushButton>(d, "btToAccn"), Qt::LeftButton);
                    // Queued after the click, so the holding editor is closed once the number
                    // change inside it is done. The title editor is closed in the same way.
                    later(d, [d] { d->reject(); });
                });
            });
            later(w, [w] {
                QTest::mouseClick(child<QPushButton>(w, "btLocalEdit"), Qt::LeftButton);
                later(w, [w] { w->reject(); });
            });
        });
        doubleClickCell(s->DBGrid1, 1, 3);
        // The screen has switched the recording of number changes off again and used up what was
        // recorded, so the next editor starts with an empty record.
        EXPECT_EQ(pintAccnChangeRecord, 0);
        EXPECT_TRUE(paryAccnChangeList.isEmpty());
        // The renumbered copy is on top, marked, and the cursor went with it.
        ASSERT_EQ(s->DBGrid1->rowCount(), 2);
        EXPECT_EQ(s->DBGrid1->item(0, 3)->text(), fresh);
        EXPECT_EQ(s->DBGrid1->item(0, 3)->background().color(), QColor(255, 128, 128));
        EXPECT_EQ(s->DBGrid1->currentRow(), 0);
        EXPECT_EQ(s->DBGrid1->item(1, 3)->text(), newer);
    });
    EXPECT_EQ(opened, own);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00019"));
}

TEST(ReplUpScreen, BorrowedCopyDoesNotOpenTheEditor) {
    TestRows rows;
    fdel_row();
    rows.onCleanup([] { fdel_row(); });
    CopyRow ill;
    ill.illFlg = 2;
    const QString borrowed = rows.addCopy(ill);
    MsgRecorder boxes;
    boxes.answer = [](const MsgBoxCall& c) { return (c.buttons & mbYes) ? mrYes : mrOk; };
    runReplUp([&](TfLocalReplUp* s) {
        // The switch has to be on for a borrowed copy to be listed at all; the scan would be
        // refused otherwise.
        if (!s->chkillFlg->isChecked()) s->chkillFlg->click();
        scan(s, borrowed);
        ASSERT_EQ(s->DBGrid1->rowCount(), 1);
        // Any window that opens is closed again and counted, so nothing waits for it.
        int opened = 0;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // The screen itself runs modally and is the active modal widget as long as nothing
            // else opens, so it is left out of the count.
            if (QWidget* m = QApplication::activeModalWidget(); m && m != s) {
                ++opened;
                m->close();
            }
        });
        closer.start(10);
        doubleClickCell(s->DBGrid1, 0, 3);
        // Gives the 10 ms timer several turns, so an editor opened with a delay would be noticed
        // too.
        QTest::qWait(50);
        closer.stop();
        EXPECT_EQ(opened, 0);
    });
}

TEST(ReplUpScreen, ColoursAndVoice) {
    VoiceGuard voice(true);
    TestRows rows;
    fdel_row();
    rows.onCleanup([] { fdel_row(); });
    const QString a = rows.addCopy(), b = rows.addCopy();
    // The rows are written straight into the table before the screen opens, which sets the mark of
    // a renumbered copy without renumbering one. The higher row_no is shown first, so b stands in
    // row 0 and the marked a in row 1.
    exec(QStringLiteral("insert into tmp_local_replup (lib_id, client_key, row_no, accn, color_flg)"
                        " values ('001', %1, 1, '%2', 1), ('001', %1, 2, '%3', null)")
             .arg(cfAddQuote(cfGetClientKey()), a, b));
    MsgRecorder boxes;
    boxes.answer = [](const MsgBoxCall& c) { return (c.buttons & mbYes) ? mrNo : mrOk; };
    const QColor own(25, 150, 116), loanIn(255, 162, 117);
    runReplUp([&](TfLocalReplUp* s) {
        for (QFrame* f : {s->pnlTop, s->pnlBottom, s->pnlExecBottom}) EXPECT_EQ(replUpPanelColour(f), own);
        // With a list, No to the question keeps the switch and the colours.
        s->chkillFlg->show();
        s->chkillFlg->click();
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00216"));
        // The click itself has already turned the switch on when the question appears, so a No has
        // to turn it back.
        EXPECT_FALSE(s->chkillFlg->isChecked());
        EXPECT_EQ(replUpPanelColour(s->pnlTop), own);
        EXPECT_EQ(s->DBGrid1->rowCount(), 2);

        // The fields being typed into are pink, white again after.
        for (QLineEdit* e : {s->edtAccn, s->edtRecedateFrom, s->edtUpdtimeTo}) {
            e->setFocus();
            QCoreApplication::processEvents();
            EXPECT_EQ(e->palette().color(QPalette::Base), QColor(255, 182, 193));
            s->edtClassMark->setFocus();
            QCoreApplication::processEvents();
            EXPECT_EQ(e->palette().color(QPalette::Base), QColor(Qt::white));
        }

        // Odd rows on the button face, even rows grey, the renumbered copy's number red.
        s->DBGrid1->clearSelection();
        const QImage img = s->DBGrid1->viewport()->grab().toImage();
        auto at = [&](int row, int col) {
            // Samples the bottom left corner of the cell, one pixel in from each edge, where the
            // number's characters do not reach.
            const QRect r = s->DBGrid1->visualItemRect(s->DBGrid1->item(row, col));
            return QColor(img.pixel(r.left() + 1, r.bottom() - 1));
        };
        EXPECT_EQ(at(0, 1), s->DBGrid1->palette().color(QPalette::Button));
        EXPECT_EQ(at(1, 1), QColor(201, 201, 201));
        EXPECT_EQ(s->DBGrid1->item(1, 3)->text(), a);
        EXPECT_EQ(at(1, 3), QColor(255, 128, 128));

        // Yes empties the list and the panels take the loan-in colour.
        boxes.answer = [](const MsgBoxCall& c) { return (c.buttons & mbYes) ? mrYes : mrOk; };
        s->chkillFlg->click();
        EXPECT_TRUE(s->chkillFlg->isChecked());
        EXPECT_EQ(s->DBGrid1->rowCount(), 0);
        for (QFrame* f : {s->pnlTop, s->pnlBottom, s->pnlExecBottom}) EXPECT_EQ(replUpPanelColour(f), loanIn);
        // F12 anywhere goes back.
        pressKey(s->edtAccn, Qt::Key_F12);
        EXPECT_FALSE(s->isVisible());
    });
    const auto spoken = voice.log.spoken();
    // front() and back() need entries to read. The first announcement names the screen, the last
    // the menu it goes back to.
    ASSERT_GE(spoken.size(), 2u);
    EXPECT_TRUE(spoken.front().contains(QStringLiteral("蔵書一括変更")));
    EXPECT_TRUE(spoken.back().contains(QStringLiteral("装備処理メニュー")));
}

TEST(ReplUpScreen, RowRemovalKeepsTheCursorAndTheDeletionSwitch) {
    TestRows rows;
    fdel_row();
    rows.onCleanup([] { fdel_row(); });
    CopyRow invalid;
    invalid.valid = 0;
    const QStringList copies = {rows.addCopy(invalid), rows.addCopy(invalid), rows.addCopy(invalid)};
    MsgRecorder boxes;
    // Captured by reference, so the case can turn the answer from No to Yes while the screen is
    // open.
    int answer = mrNo;
    boxes.answer = [&](const MsgBoxCall& c) { return (c.buttons & mbYes) ? answer : mrOk; };
    runReplUp([&](TfLocalReplUp* s) {
        // The latest scan is on top, so rows 0 to 2 hold copies[2], copies[1] and copies[0].
        for (const QString& a : copies) scan(s, a);
        ASSERT_EQ(s->DBGrid1->rowCount(), 3);
        // No keeps the row.
        clickCell(s->DBGrid1, 0, 0);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00213"));
        EXPECT_EQ(s->DBGrid1->rowCount(), 3);
        // The last row goes and the cursor stands on the one before it.
        answer = mrYes;
        clickCell(s->DBGrid1, 2, 0);
        ASSERT_EQ(s->DBGrid1->rowCount(), 2);
        EXPECT_EQ(s->DBGrid1->currentRow(), 1);
        EXPECT_EQ(s->DBGrid1->item(1, 3)->text(), copies[1]);
        // A middle row goes: the cursor takes the next one.
        scan(s, copies[0]);
        // After copies[0] was scanned again the rows are copies[0], copies[2], copies[1]. Removing
        // row 1 takes copies[2] out, and the cursor lands on copies[1], which moved up into its
        // place.
        clickCell(s->DBGrid1, 1, 0);
        ASSERT_EQ(s->DBGrid1->rowCount(), 2);
        EXPECT_EQ(s->DBGrid1->item(s->DBGrid1->currentRow(), 3)->text(), copies[1]);

        // Every listed copy is invalid: the deletion is offered, and its switch takes the change away.
        s->NextImage1->click();
        ASSERT_TRUE(s->pnlDeleteOK->isVisible());
        s->findChild<QRadioButton*>(QStringLiteral("rbtExecSel17"))->click();
        ASSERT_TRUE(s->btExecute->isEnabled());
        EXPECT_FALSE(s->btDeleteExec->isVisible());
        // The switch trades the change for the deletion in both directions: one of the two run
        // buttons is usable at a time, and unticking brings back the change with the item chosen
        // before.
        s->chkRemoveExec->click();
        EXPECT_TRUE(s->btDeleteExec->isVisible());
        EXPECT_FALSE(s->btExecute->isEnabled());
        EXPECT_FALSE(s->pnlReplTitle->isVisible());
        s->chkRemoveExec->click();
        EXPECT_FALSE(s->btDeleteExec->isVisible());
        EXPECT_TRUE(s->btExecute->isEnabled());
        EXPECT_TRUE(s->pnlReplTitle->isVisible());
    });
}

// The change page's status dates are named by their item, the acceptance date offers its two choices, and the
// list page explains its switches and conditions.
TEST(ReplUpScreen, DateLabelsChoicesAndNotes) {
    TestRows rows;
    fdel_row();
    rows.onCleanup([] { fdel_row(); });
    const QStringList copies = addCopies(rows, 1);
    // The two dates start out different, with no acceptance date at all, so the value read at the
    // end can have come from input_date alone.
    exec(QStringLiteral("update book_local set input_date = date '2025-05-05', rece_date = null where accn = '%1'")
             .arg(copies[0]));
    MsgRecorder boxes;
    runReplUp([&](TfLocalReplUp* s) {
        QStringList texts;
        for (QLabel* l : s->pnlSelectBook->findChildren<QLabel*>()) texts << l->text();
        for (const char* note : {"左にチェックがあると在架の本以外にチェックの", "状態の本を検索対象にします。",
                                 "「検索条件を使用して変更リストへ追加する」で条件を複数設定",
                                 "した場合AND検索（どちらの条件も満たす本を検索する）で検索します。",
                                 "[戻る]ボタンを押して画面を移動しても変更リストは消えません。"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(note))) << note;
        replUpToItem(s, copies, 1);
        auto* label = s->findChild<QLabel*>(QStringLiteral("lblSetDate"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), QStringLiteral("不明日"));
        s->findChild<QRadioButton*>(QStringLiteral("rbtExecSel02"))->click();
        EXPECT_EQ(label->text(), QStringLiteral("紛失日"));
        s->findChild<QRadioButton*>(QStringLiteral("rbtExecSel12"))->click();
        EXPECT_FALSE(label->isVisible());
        auto* byDate = s->findChild<QRadioButton*>(QStringLiteral("rbtDateSet"));
        auto* same = s->findChild<QRadioButton*>(QStringLiteral("rbtSameAsInput"));
        ASSERT_TRUE(byDate && same);
        EXPECT_EQ(byDate->text(), QStringLiteral("日付指定"));
        EXPECT_EQ(same->text(), QStringLiteral("登録日と同じ日に"));
        EXPECT_TRUE(byDate->isVisible() && byDate->isChecked());
        EXPECT_TRUE(s->edtDate->isEnabled());
        // Taking the registration date needs no typed date, so the field is disabled and the run
        // goes through without one.
        same->click();
        EXPECT_FALSE(s->edtDate->isEnabled());
        boxes.answer = [](const MsgBoxCall& c) { return (c.buttons & mbYes) ? mrNo : mrOk; };
        s->btExecute->click();
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00015"));
        byDate->click();
        EXPECT_TRUE(s->edtDate->isEnabled());
    });
    EXPECT_EQ(replUpCopyText(copies[0], "to_char(rece_date, 'yyyy/mm/dd')"), QStringLiteral("2025/05/05"));
}
