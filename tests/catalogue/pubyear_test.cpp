// Publication-year entry: how a stored value opens, what an entry gives, and the dialog
// driven by its keys.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "catalogue/Book_Pubyear.h"
#include "foundation/NumDate.h"
#include "tests/catalogue/DnBookTest.h"
#include "tests/support/Typing.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The era after Heisei in the era table for the scope.
class ReiwaEra {
public:
    // Inserts the row only when a count finds none, so a database that already has this era gets
    // no second row. Each test that needs it makes one of these first, before any call that reads
    // the eras.
    ReiwaEra() {
        mAdded = scalar(QStringLiteral("select count(*) from m_nengou where nengou = '令和'")).toInt() == 0;
        if (mAdded)
            exec(QStringLiteral("insert into m_nengou (start_date, nengou, alpha) values ('2019-05-01', '令和', 'R')"));
        // The eras are also held in a list in memory. It is emptied and read again after the
        // insert, so the functions under test see the same eras as the table.
        mNengouList.clear();
        cpReadNengou();
    }
    // Undoes the constructor in the same order: the row goes first, then the list is read again.
    // Read before the delete, the list would still hold the added era in later tests.
    ~ReiwaEra() {
        if (mAdded) exec(QStringLiteral("delete from m_nengou where nengou = '令和'"));
        mNengouList.clear();
        cpReadNengou();
    }

private:
    // True only if this object inserted the row; a row that was there beforehand is left in the
    // table.
    bool mAdded = false;
};

}  // namespace

TEST(PubyearRule, StoredValuesOpenInTheirForm) {
    ReiwaEra era;
    struct Case {
        const char* name;
        QString text;
        bool standard;
        QString eraName, year, month, day;
    };
    // The case 平成40/1/1 depends on the added era: 平成1 is 1989, so year 40 would be 2028, past the
    // next era's start on 2019-05-01. The accepted cases keep the digits as stored: month "04"
    // stays "04" and "4" stays "4".
    const std::vector<Case> cases{
        {"western date", QStringLiteral("2015/04/01"), true, kPubyearWestern, QStringLiteral("2015"),
         QStringLiteral("04"), QStringLiteral("01")},
        {"year alone is no date", QStringLiteral("2015"), false, {}, {}, {}, {}},
        {"era date", QStringLiteral("平成10/4/1"), true, QStringLiteral("平成"), QStringLiteral("10"),
         QStringLiteral("4"), QStringLiteral("1")},
        {"era date after the next era began", QStringLiteral("平成40/1/1"), false, {}, {}, {}, {}},
        {"era name of three characters", QStringLiteral("平成元10/4/1"), false, {}, {}, {}, {}},
        {"era year that is no number", QStringLiteral("平成X/4/1"), false, {}, {}, {}, {}},
        {"impossible western date", QStringLiteral("2015/02/30"), false, {}, {}, {}, {}},
        {"empty", QString(), false, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPubyearParts p = cfSplitPubyear(c.text);
        EXPECT_EQ(p.standard, c.standard);
        // For a refused value only the flag is checked; what the parts then hold is not laid down
        // here.
        if (!c.standard) continue;
        EXPECT_EQ(p.era, c.eraName);
        EXPECT_EQ(p.year, c.year);
        EXPECT_EQ(p.month, c.month);
        EXPECT_EQ(p.day, c.day);
    }
}

TEST(PubyearRule, StandardEntries) {
    ReiwaEra era;
    struct Case {
        const char* name;
        QString eraName, year, month, day;
        bool valid;
        QString value;
    };
    // 平成 began on 1989-01-08, so 平成1/1/7 misses it by one day. 昭和100 would be 2025, long after
    // that era ended. Accepted values are joined with slashes as typed, without zeros added, and
    // only an era date carries its name in front.
    const std::vector<Case> cases{
        {"western as typed", kPubyearWestern, QStringLiteral("2015"), QStringLiteral("4"), QStringLiteral("1"), true,
         QStringLiteral("2015/4/1")},
        {"western year alone", kPubyearWestern, QStringLiteral("2015"), {}, {}, false, {}},
        {"era date", QStringLiteral("平成"), QStringLiteral("10"), QStringLiteral("4"), QStringLiteral("1"), true,
         QStringLiteral("平成10/4/1")},
        {"before the era began",
         QStringLiteral("平成"),
         QStringLiteral("1"),
         QStringLiteral("1"),
         QStringLiteral("7"),
         false,
         {}},
        {"era year 100",
         QStringLiteral("昭和"),
         QStringLiteral("100"),
         QStringLiteral("1"),
         QStringLiteral("1"),
         false,
         {}},
        {"era year that is no number",
         QStringLiteral("平成"),
         QStringLiteral("十"),
         QStringLiteral("1"),
         QStringLiteral("1"),
         false,
         {}},
        {"no era chosen", QString(), QStringLiteral("10"), QStringLiteral("4"), QStringLiteral("1"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker put in beforehand shows that the output argument is written only on success; a
        // refused entry must leave the caller's text as it was.
        QString value = QStringLiteral("untouched");
        EXPECT_EQ(cfPubyearStandard(c.eraName, c.year, c.month, c.day, value), c.valid);
        EXPECT_EQ(value, c.valid ? c.value : QStringLiteral("untouched"));
    }
}

namespace {

// Runs one modal showing: the value goes in through pinYear, the drive function acts as the user,
// and the result is read from poutYear after the dialog has closed.
struct Dialog {
    QString pinYear;
    std::function<void(TfBook_Pubyear&)> drive;
    QString run() {
        TfBook_Pubyear d;
        d.pinYear = pinYear;
        bool open = false;
        // exec() blocks until the dialog closes, so the steps are queued beforehand and run inside
        // its event loop.
        QTimer::singleShot(100, &d, [&] {
            open = d.isVisible();
            drive(d);
        });
        // Closes a dialog that the steps left open, so a failed step cannot hang the test run.
        // With the dialog as context, the timer is dropped once the dialog is destroyed.
        QTimer::singleShot(5000, &d, [&] { d.reject(); });
        d.exec();
        EXPECT_TRUE(open);
        return d.poutYear;
    }
};

// The name must be the object name of a child of type W; findChild gives null otherwise, and the
// callers use the result directly.
template <class W>
W* pubyearChild(QWidget& d, const char* name) {
    return d.findChild<W*>(QLatin1String(name));
}

void click(QWidget& d, const char* name) { QTest::mouseClick(pubyearChild<QPushButton>(d, name), Qt::LeftButton); }

// Empties the field by key before typing, so the old text cannot mix with the new. An empty text
// just leaves the field cleared.
void retype(QWidget& d, const char* name, const QString& text) {
    auto* e = pubyearChild<QLineEdit>(d, name);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    typeInto(e, text);
}

}  // namespace

TEST(PubyearDialog, OpensInTheFormOfTheValueAndReturnsTheEntry) {
    MsgRecorder boxes;
    bool shownStandard = false;
    QString shownEra;
    Dialog western{QStringLiteral("2015/04/01"), [&](TfBook_Pubyear& d) {
                       shownStandard = pubyearChild<QCheckBox>(d, "cbNormal")->isChecked() &&
                                       !pubyearChild<QLineEdit>(d, "edtFree")->isEnabled();
                       shownEra = pubyearChild<QComboBox>(d, "cboNengou")->currentText();
                       EXPECT_EQ(pubyearChild<QLineEdit>(d, "edtMonth")->text(), QStringLiteral("04"));
                       // Switch to the era calendar and type another date.
                       auto* era = pubyearChild<QComboBox>(d, "cboNengou");
                       era->setCurrentIndex(era->findText(QStringLiteral("平成")));
                       retype(d, "edtYear", QStringLiteral("10"));
                       // The blank in front of the 4 must not reach the result, which is expected
                       // as 平成10/4/1.
                       retype(d, "edtMonth", QStringLiteral(" 4"));
                       retype(d, "edtDay", QStringLiteral("1"));
                       click(d, "btUpd");
                   }};
    EXPECT_EQ(western.run(), QStringLiteral("平成10/4/1"));
    EXPECT_TRUE(shownStandard);
    EXPECT_EQ(shownEra, kPubyearWestern);

    // A year alone opens in free form and comes back unchanged.
    bool shownFree = false;
    Dialog yearOnly{QStringLiteral("2015"), [&](TfBook_Pubyear& d) {
                        shownFree = pubyearChild<QCheckBox>(d, "cbFree")->isChecked() &&
                                    !pubyearChild<QLineEdit>(d, "edtYear")->isEnabled();
                        EXPECT_EQ(pubyearChild<QLineEdit>(d, "edtFree")->text(), QStringLiteral("2015"));
                        click(d, "btUpd");
                    }};
    EXPECT_EQ(yearOnly.run(), QStringLiteral("2015"));
    EXPECT_TRUE(shownFree);

    // Free text is never checked.
    Dialog freeText{QStringLiteral("2015"), [&](TfBook_Pubyear& d) {
                        retype(d, "edtFree", QStringLiteral("c2015 [ca.]"));
                        click(d, "btUpd");
                    }};
    EXPECT_EQ(freeText.run(), QStringLiteral("c2015 [ca.]"));
    // The recorder has been in place since the start of the test, so this covers all three
    // showings.
    EXPECT_TRUE(boxes.calls.empty());
}

TEST(PubyearDialog, RefusedEntriesKeepTheOldValue) {
    MsgRecorder boxes;
    // A year alone in standard form is refused; the dialog stays open; 戻る returns the old value.
    bool stayed = false, yearFocused = false;
    Dialog refused{QStringLiteral("2015/04/01"), [&](TfBook_Pubyear& d) {
                       // With month and day emptied only the year 2015 is left, which the standard
                       // form does not accept.
                       retype(d, "edtMonth", QString());
                       retype(d, "edtDay", QString());
                       click(d, "btUpd");
                       // Noted between the two clicks, because btClose ends the showing.
                       stayed = d.isVisible();
                       yearFocused = pubyearChild<QLineEdit>(d, "edtYear")->hasFocus();
                       click(d, "btClose");
                   }};
    EXPECT_EQ(refused.run(), QStringLiteral("2015/04/01"));
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(yearFocused);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00013"));

    // Clearing all three fields keeps the old value.
    Dialog cleared{QStringLiteral("平成10/4/1"), [&](TfBook_Pubyear& d) {
                       // A lone blank counts as empty. With the year gone too, the entry is taken
                       // as no change, unlike the year alone above.
                       for (const char* f : {"edtYear", "edtMonth", "edtDay"}) retype(d, f, QStringLiteral(" "));
                       click(d, "btUpd");
                   }};
    EXPECT_EQ(cleared.run(), QStringLiteral("平成10/4/1"));

    // Switching a standard value to free form by its box takes the free text.
    Dialog switched{QStringLiteral("2015/04/01"), [&](TfBook_Pubyear& d) {
                        // Only cbNormal is clicked; cbFree must follow by itself and enable the
                        // free field, which could not be typed into while disabled.
                        toggle(pubyearChild<QCheckBox>(d, "cbNormal"));
                        EXPECT_TRUE(pubyearChild<QCheckBox>(d, "cbFree")->isChecked());
                        EXPECT_TRUE(pubyearChild<QLineEdit>(d, "edtFree")->isEnabled());
                        retype(d, "edtFree", QStringLiteral("2015年春"));
                        click(d, "btUpd");
                    }};
    EXPECT_EQ(switched.run(), QStringLiteral("2015年春"));
}
