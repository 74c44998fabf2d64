// The class-number picker, the input-inheritance settings and the record choice dialogs,
// each opened as its caller opens it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "catalogue/Book_EditKind.h"
#include "catalogue/Book_OtherMsg.h"
#include "catalogue/Book_Select.h"
#include "catalogue/LocalNdcSet.h"
#include "catalogue/LocalSettei.h"
#include "catalogue/SaiHikiateMsg.h"
#include "tests/catalogue/AllocTest.h"
#include "foundation/Func2.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Class names of the library in both editions; the library's source and edition set.
class NdcTables {
public:
    // Both settings are packed into one number so that a single query saves them: source 1 and
    // edition 1 are read as 11. This relies on ndc_select being a single digit, since the
    // destructor splits the number by ten.
    NdcTables(int marcSelect, int ndcSelect) {
        mSaved = scalar(QStringLiteral("select marc_select * 10 + ndc_select from m_library where id = '001'")).toInt();
        exec(QStringLiteral("update m_library set marc_select = %1, ndc_select = %2 where id = '001'")
                 .arg(marcSelect)
                 .arg(ndcSelect));
        // The installation's class names stand aside while the test's own are in place.
        for (const char* t : {"m_ndc_big", "m_ndc_mid", "m_ndc_small"})
            exec(QStringLiteral("update %1 set lib_id = '001~' where lib_id = '001'").arg(QLatin1String(t)));
        // Both editions get the same ids and differ in the suffix, 九 for ndc 0 and 十 for ndc 1, so
        // a text read from a list tells which edition it was taken from.
        for (int ed = 0; ed < 2; ++ed) {
            const QString tag = ed == 0 ? QStringLiteral("九") : QStringLiteral("十");
            // Class 7 has an empty name on purpose: the list of main classes is expected to leave
            // it out, which makes 8 row 0 and 9 row 1.
            exec(QStringLiteral("insert into m_ndc_big (lib_id, ndc, id, kind_name) values ('001', %1, '8', '言語%2'),"
                                " ('001', %1, '9', '文学%2'), ('001', %1, '7', '')")
                     .arg(ed)
                     .arg(tag));
            // A division stores its second digit alone. The expected text 91 is put together from
            // ndc_big_id 9 and id 1, whereas a section in m_ndc_small holds its full three digits.
            exec(QStringLiteral("insert into m_ndc_mid (lib_id, ndc, ndc_big_id, id, kind_name) values"
                                " ('001', %1, '9', '0', '文学総記%2'), ('001', %1, '9', '1', '日本文学%2')")
                     .arg(ed)
                     .arg(tag));
            exec(QStringLiteral(
                     "insert into m_ndc_small (lib_id, ndc, id, kind_name) values ('001', %1, '911', '詩歌%2'),"
                     " ('001', %1, '913', '小説%2'), ('001', %1, '914', '評論%2'), ('001', %1, '901', '文学理論%2')")
                     .arg(ed)
                     .arg(tag));
        }
        // The library row was changed by plain SQL, past the settings cache, so it has to be read
        // afresh before a dialog is built on it.
        cfGetM_Library(true);
    }
    // The test's rows must go before the installation's rows get their lib_id back. In the other
    // order the delete for '001' would take the installation's class names with it.
    ~NdcTables() {
        for (const char* t : {"m_ndc_big", "m_ndc_mid", "m_ndc_small"}) {
            exec(QStringLiteral("delete from %1 where lib_id = '001'").arg(QLatin1String(t)));
            exec(QStringLiteral("update %1 set lib_id = '001' where lib_id = '001~'").arg(QLatin1String(t)));
        }
        // Undoes the packing of the constructor: a saved 11 gives 11 / 10 = 1 for marc_select and
        // 11 % 10 = 1 for ndc_select.
        exec(QStringLiteral("update m_library set marc_select = %1, ndc_select = %2 where id = '001'")
                 .arg(mSaved / 10)
                 .arg(mSaved % 10));
        cfGetM_Library(true);
    }

private:
    int mSaved = 0;
};

// Gives the first cell of the current row, or a null string when no row is current; that compares
// equal to the QString() the cases use for "nothing selected". A current row must have an item in
// column 0.
QString current(QTableWidget* g) { return g->currentRow() >= 0 ? g->item(g->currentRow(), 0)->text() : QString(); }

// The price settings and flags of the library put back at the end of the scope.
class PriceSettings {
public:
    // Nulls are spelled out as the word null because concat_ws skips null arguments, which would
    // shift the later fields. A null rate with tax 800, cal_flg 1 and tax2 0 reads "null|800|1|0"
    // and still splits into four parts.
    PriceSettings() {
        mRow =
            scalar(
                QStringLiteral(
                    "select concat_ws('|', coalesce(rate::text, 'null'), coalesce(tax::text, 'null'),"
                    " coalesce(cal_flg::text, 'null'), coalesce(tax2::text, 'null')) from m_library where id = '001'"))
                .toString()
                .split(QLatin1Char('|'));
        mFlags = scalar(QStringLiteral("select coalesce(varchar_1, 'null') from m_library_yobi where id = '001'"))
                     .toString();
    }
    // The saved parts go back into the statement without quotes, so digits become numbers and the
    // word null becomes a real NULL.
    ~PriceSettings() {
        exec(QStringLiteral("update m_library set rate = %1, tax = %2, cal_flg = %3, tax2 = %4 where id = '001'")
                 .arg(mRow[0], mRow[1], mRow[2], mRow[3]));
        // An upsert restores the flags whether or not the row still exists when the scope ends.
        // The text is quoted unless it is the word null, which has to reach the database as NULL.
        exec(QStringLiteral(
                 "insert into m_library_yobi (id, varchar_1) values ('001', %1) on conflict (id) do update set"
                 " varchar_1 = excluded.varchar_1")
                 .arg(mFlags == QLatin1String("null") ? mFlags : cfAddQuote(mFlags)));
        // Library row and flags are cached separately, so both caches are renewed; otherwise the
        // next test could still read this test's values.
        cfGetM_Library(true);
        cpClearLocalSetteiCache();
    }

private:
    // Holds rate, tax, cal_flg and tax2 in that order; the destructor picks them by index 0 to 3.
    QStringList mRow;
    QString mFlags;
};

QString flags() { return scalar(QStringLiteral("select varchar_1 from m_library_yobi where id = '001'")).toString(); }
// Rate and tax may be null and then show as the word null. cal_flg and tax2 must hold a value,
// because concat_ws would drop a null and shorten the text.
QString prices() {
    return scalar(QStringLiteral(
                      "select concat_ws('|', coalesce(rate::text, 'null'), coalesce(tax::text, 'null'), cal_flg, tax2)"
                      " from m_library where id = '001'"))
        .toString();
}

}  // namespace

// The expected texts mix editions on purpose: with marc_select 1 the main classes carry 九, while
// divisions and sections follow ndc_select 1 and carry 十.
TEST(NdcPicker, PresetsPositionTheListsAndTheChoiceComesBack) {
    NdcTables tables(1, 1);  // the web service, 10th edition
    struct Case {
        const char* name;
        QString preset;
        QString big, mid, small;
        // Runs while the dialog is open and must end by closing it, since the modal call does not
        // return before that.
        std::function<void(QWidget*)> act;
        QString result;
    } cases[] = {
        {"913: 9, then 91, then the section ending in 3", QStringLiteral("913"), QStringLiteral("9:文学九"),
         QStringLiteral("91:日本文学十"), QStringLiteral("913:小説十"), [](QWidget* w) { press(w, "btSelect"); },
         QStringLiteral("913")},
        {"one character: divisions listed, none selected", QStringLiteral("9"), QStringLiteral("9:文学九"), QString(),
         QString(), [](QWidget* w) { press(w, "btSelect"); }, QStringLiteral("9")},
        {"a division chosen by double click", QString(), QString(), QString(), QString(),
         [](QWidget* w) {
             // Row 1 is class 9, and clicking it fills the divisions. Row 0 of those is 90, and
             // the double click takes it and closes the dialog without btSelect, so the result is
             // "90".
             auto* big = child<QTableWidget>(w, "sgBig");
             clickCell(big, 1, 0);
             auto* mid = child<QTableWidget>(w, "sgMid");
             doubleClickCell(mid, 0, 0);
         },
         QStringLiteral("90")},
        {"戻る leaves the field", QStringLiteral("913"), QStringLiteral("9:文学九"), QStringLiteral("91:日本文学十"),
         QStringLiteral("913:小説十"), [](QWidget* w) { press(w, "btClose"); }, QStringLiteral("913")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfLocalNdcSet dialog;
        // pstrNdc is input and output at once: the preset is placed here before opening, and the
        // choice is read from the same member afterwards.
        dialog.pstrNdc = c.preset;
        ModalDriver drive;
        // The handler has to be registered before the dialog runs, because execGuarded blocks
        // until the dialog is closed.
        drive.when("bokla::TfLocalNdcSet", [&](QWidget* w) {
            auto* big = child<QTableWidget>(w, "sgBig");
            // Main classes of a Sorvik source from the 9th edition, the empty name left out.
            EXPECT_EQ(column(big, 0), (QStringList{QStringLiteral("8:言語九"), QStringLiteral("9:文学九")}));
            EXPECT_EQ(current(big), c.big);
            EXPECT_EQ(current(child<QTableWidget>(w, "sgMid")), c.mid);
            EXPECT_EQ(current(child<QTableWidget>(w, "sgSmall")), c.small);
            // Without a preset no main class is current yet, so the divisions are compared only
            // where a preset has filled them.
            if (!c.preset.isEmpty())
                EXPECT_EQ(column(child<QTableWidget>(w, "sgMid"), 0),
                          (QStringList{QStringLiteral("90:文学総記十"), QStringLiteral("91:日本文学十")}));
            c.act(w);
        });
        execGuarded(dialog);
        // The expectations inside the handler count for nothing if it never ran, so the driver is
        // asked whether anything is still pending.
        EXPECT_TRUE(drive.idle());
        EXPECT_EQ(dialog.pstrNdc, c.result);
    }
}

TEST(NdcPicker, TooliSourceTakesMainClassesOfTheEditionInForce) {
    // The edition is the same as in the test above and only the source differs, so the change of
    // the main classes from 九 to 十 comes from marc_select alone.
    NdcTables tables(0, 1);
    TfLocalNdcSet dialog;
    ModalDriver drive;
    drive.when("bokla::TfLocalNdcSet", [&](QWidget* w) {
        EXPECT_EQ(column(child<QTableWidget>(w, "sgBig"), 0),
                  (QStringList{QStringLiteral("8:言語十"), QStringLiteral("9:文学十")}));
        press(w, "btClose");
    });
    execGuarded(dialog);
    EXPECT_TRUE(drive.idle());
}

TEST(InputSettings, DefaultFlagsCreatedWhenMissing) {
    PriceSettings keep;
    exec(QStringLiteral("update m_library_yobi set varchar_1 = null where id = '001'"));
    // Reading afresh finds a null text and stores the default "1111110": the first flag is on, and
    // the seventh, for Fukusuu, is off.
    EXPECT_TRUE(cfGetSetteiPossess(true));
    EXPECT_EQ(flags(), QStringLiteral("1111110"));
    EXPECT_FALSE(cfGetSetteiFukusuu(false));
    // This update goes past the cache, which is why the next call with false still sees the old
    // first flag as on.
    exec(QStringLiteral("update m_library_yobi set varchar_1 = '0000001' where id = '001'"));
    EXPECT_TRUE(cfGetSetteiPossess(false));  // the cache until read afresh
    // Passing true reloads the text, now "0000001". The call after it passes false and already
    // finds the seventh flag on in the renewed cache.
    EXPECT_FALSE(cfGetSetteiReceDate(true));
    EXPECT_TRUE(cfGetSetteiFukusuu(false));
    cpClearLocalSetteiCache();
    EXPECT_FALSE(cfGetSetteiFukusuu(false));  // an empty cache reads as off

    // A library without its spare row gets one.
    TestRows rows;
    const QString lib = rows.addLibrary();
    exec(QStringLiteral("delete from m_library_yobi where id = '%1'").arg(lib));
    const QString saved = pstrLibCode;
    // The current library is a global, so it is switched just for the one call and put back before
    // the checks; later tests depend on its old value.
    pstrLibCode = lib;
    EXPECT_EQ(cfGetLocalSettei(), QStringLiteral("1111110"));
    pstrLibCode = saved;
    EXPECT_EQ(scalar(QStringLiteral("select varchar_1 from m_library_yobi where id = '%1'").arg(lib)).toString(),
              QStringLiteral("1111110"));
}

// A flag of the text as the allocation reads it: a text too short reads as off.
TEST(InputSettings, FlagPositions) {
    // Positions count from 1: "1111110" is on at 1 and off at 7. "111111" has no seventh
    // character, and position 0 lies outside the text, so both read as off.
    const struct {
        const char* flags;
        int position;
        bool on;
    } cases[] = {{"1111110", 1, true}, {"1111110", 7, false}, {"0000001", 7, true}, {"0000001", 6, false},
                 {"111111", 7, false}, {"", 1, false},        {"1111111", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.flags) + " at " + std::to_string(c.position));
        EXPECT_EQ(cfSetteiFlag(QString::fromLatin1(c.flags), c.position), c.on);
    }
}

TEST(InputSettings, PercentTexts) {
    struct Case {
        const char* name;
        QString text;
        bool ok;
        // Percentages are kept as whole hundredths: 8.5 is 850, and 10.005 loses its third decimal
        // and becomes 1000. This value and the shown text are not looked at when ok is false.
        int hundredths;
        QString shown;
    } cases[] = {
        {"10.005 percent is stored as 1000 and shown as 10", QStringLiteral("10.005"), true, 1000,
         QStringLiteral("10")},
        {"a decimal that binary rounding would cut short", QStringLiteral("10.01"), true, 1001,
         QStringLiteral("10.01")},
        {"80", QStringLiteral("80"), true, 8000, QStringLiteral("80")},
        {"full-width digits", QStringLiteral("８．５"), true, 850, QStringLiteral("8.5")},
        {"not a number", QStringLiteral("十"), false, 0, QString()},
        {"a lone point", QStringLiteral("."), false, 0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int v = 0;
        EXPECT_EQ(cfPercentHundredths(c.text, v), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(v, c.hundredths);
        // The way back drops trailing zeros of the fraction, and the point too if nothing is left
        // behind it: 850 gives "8.5", 8000 gives "80".
        EXPECT_EQ(cfHundredthsText(v), c.shown);
    }
}

// The allocation screen's "入力設定" opens the dialog modally.
TEST(InputSettings, DialogValidatesEverythingBeforeSaving) {
    PriceSettings keep;
    // The tax is stored in hundredths, so 800 has to appear as "8" in the dialog, and the null
    // rate as an empty field.
    exec(QStringLiteral("update m_library set rate = null, tax = 800, cal_flg = 1, tax2 = 0 where id = '001'"));
    exec(QStringLiteral("update m_library_yobi set varchar_1 = '1111110' where id = '001'"));
    MsgRecorder recorder;
    TfLocalSettei dialog;
    ModalDriver drive;
    drive.when("bokla::TfLocalSettei", [&](QWidget* w) {
        auto* upd = child<QPushButton>(w, "btUpd");
        // The save button stays hidden until something has been changed, and it disappears again
        // after a successful save.
        EXPECT_TRUE(upd->isHidden());
        EXPECT_EQ(child<QLineEdit>(w, "edtTax")->text(), QStringLiteral("8"));
        EXPECT_EQ(child<QLineEdit>(w, "edtRate")->text(), QString());
        EXPECT_EQ(child<QComboBox>(w, "cboCal_flg")->currentText(), QStringLiteral("四捨五入"));
        EXPECT_FALSE(child<QCheckBox>(w, "cbFukusuu")->isChecked());
        auto* possess = child<QCheckBox>(w, "cbPossess");
        possess->setFocus();
        // A key press goes through the widget as a user's input does. setChecked would not emit
        // clicked, so a handler tied to that signal would be passed over.
        QTest::keyClick(possess, Qt::Key_Space);
        EXPECT_FALSE(upd->isHidden());
        auto* tax = child<QLineEdit>(w, "edtTax");
        tax->clear();
        typeInField(tax, QStringLiteral("abc"));
        press(w, "btUpd");
        // The invalid tax is refused with message I00014 and the focus returns to that field,
        // leaving the dialog open for the correction.
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00014"));
        EXPECT_EQ(w->focusWidget(), tax);
        // Nothing saved: neither the flag of the same click nor the prices.
        EXPECT_EQ(flags(), QStringLiteral("1111110"));
        tax->clear();
        typeInField(tax, QStringLiteral("10.005"));
        typeInField(child<QLineEdit>(w, "edtRate"), QStringLiteral("80"));
        auto* tax2 = child<QCheckBox>(w, "cbTax2");
        tax2->setFocus();
        QTest::keyClick(tax2, Qt::Key_Space);
        press(w, "btUpd");
        // The field is rewritten with the value as stored: 10.005 was cut to 1000 hundredths,
        // which reads "10".
        EXPECT_EQ(tax->text(), QStringLiteral("10"));
        EXPECT_TRUE(upd->isHidden());
        press(w, "btClose");
    });
    execGuarded(dialog);
    EXPECT_TRUE(drive.idle());
    // One press saved flags and prices together: the first flag went from 1 to 0, rate 80 became
    // 8000, tax became 1000, cal_flg kept its 1 and tax2 was switched on.
    EXPECT_EQ(flags(), QStringLiteral("0111110"));
    EXPECT_EQ(prices(), QStringLiteral("8000|1000|1|1"));

    // An emptied rate is stored as null and shown empty again.
    TfLocalSettei again;
    // The first handler has been used up, so a new one is registered under the same class name for
    // the second dialog.
    drive.when("bokla::TfLocalSettei", [&](QWidget* w) {
        auto* rate = child<QLineEdit>(w, "edtRate");
        EXPECT_EQ(rate->text(), QStringLiteral("80"));
        rate->clear();
        press(w, "btUpd");
        press(w, "btClose");
    });
    execGuarded(again);
    EXPECT_TRUE(drive.idle());
    EXPECT_EQ(prices(), QStringLiteral("null|1000|1|1"));
}

TEST(RecordChoice, BookSelectCopyOverwriteOwnAndCancel) {
    TestRows rows;
    const int a = rows.addRecord({.title = QStringLiteral("甲"), .jpno = QStringLiteral("SV100")});
    const int b = rows.addRecord({.title = QStringLiteral("乙"), .jpno = QStringLiteral("SV100")});
    // The readings run against the order of creation: 乙 was added second but reads ア, so it must
    // be listed first. This separates sorting by reading from sorting by book_id.
    exec(QStringLiteral("update book set title1_yomi = 'ア' where book_id = %1").arg(b));
    exec(QStringLiteral("update book set title1_yomi = 'イ' where book_id = %1").arg(a));
    struct Case {
        const char* name;
        std::function<void(QWidget*)> act;
        // canFlg 0 means a choice was made and 1 that the dialog was left. Kind 1 is the library's
        // own record, 2 a listed record, and 0 goes with leaving.
        int canFlg, kind;
        QString bookId;
        bool overwrite, isbn, marcNo;
    } cases[] = {
        {"own record with both boxes", [](QWidget* w) { press(w, "btUp"); }, 0, 1, QString(), false, true, true},
        {"own record without new number",
         [](QWidget* w) {
             // The box starts ticked, so one Space clears it: the number flag comes back false
             // while the untouched ISBN flag stays true.
             auto* svno = child<QCheckBox>(w, "cbSvno");
             svno->setFocus();
             QTest::keyClick(svno, Qt::Key_Space);
             press(w, "btUp");
         },
         0, 1, QString(), false, true, false},
        {"grid clicks ignored while the own record is chosen",
         [](QWidget* w) {
             // The grid is disabled until rdoSyusei is chosen, so this click on the copy column
             // must neither pick a row nor close the dialog.
             clickCell(child<QTableWidget>(w, "DBGrid"), 0, 0);
             EXPECT_TRUE(w->isVisible());
             press(w, "btClose");
         },
         1, 0, QString(), false, false, false},
        {"copy of the first row",
         [](QWidget* w) {
             // Choosing this button enables the grid. Column 0 then copies the row and column 1
             // overwrites it, while a click on the title in column 3 leaves the dialog open.
             child<QRadioButton>(w, "rdoSyusei")->click();
             clickCell(child<QTableWidget>(w, "DBGrid"), 0, 3);  // no action column
             EXPECT_TRUE(w->isVisible());
             clickCell(child<QTableWidget>(w, "DBGrid"), 0, 0);
         },
         0, 2, QString::number(b), false, false, false},
        {"overwrite of the second row",
         [](QWidget* w) {
             child<QRadioButton>(w, "rdoSyusei")->click();
             clickCell(child<QTableWidget>(w, "DBGrid"), 1, 1);
         },
         0, 2, QString::number(a), true, false, false},
        {"the close box", [](QWidget* w) { w->close(); }, 1, 0, QString(), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfBook_Select dialog;
        dialog.In_jpno(QStringLiteral("SV100"));
        ModalDriver drive;
        drive.when("bokla::TfBook_Select", [&](QWidget* w) {
            EXPECT_EQ(column(child<QTableWidget>(w, "DBGrid"), 3),
                      (QStringList{QStringLiteral("乙"), QStringLiteral("甲")}));
            EXPECT_EQ(column(child<QTableWidget>(w, "DBGrid"), 0).first(), QStringLiteral("複本"));
            EXPECT_FALSE(child<QTableWidget>(w, "DBGrid")->isEnabled());
            c.act(w);
        });
        execGuarded(dialog);
        EXPECT_TRUE(drive.idle());
        EXPECT_EQ(dialog.canFlg, c.canFlg);
        EXPECT_EQ(dialog.Out_BookKind(), c.kind);
        EXPECT_EQ(dialog.Out_BookId(), c.bookId);
        EXPECT_EQ(dialog.Out_OverWriteFlg(), c.overwrite);
        EXPECT_EQ(dialog.Out_IsbnCheckFlg(), c.isbn);
        EXPECT_EQ(dialog.Out_MarcNoCheckFlg(), c.marcNo);
    }
}

TEST(RecordChoice, EditKindReallocateAndSplitOff) {
    ModalDriver drive;
    TfBook_EditKind kind;
    kind.setBookKindItems({QStringLiteral("修正書誌として登録する。"), QStringLiteral("独自書誌として登録する。")});
    drive.when("bokla::TfBook_EditKind", [&](QWidget* w) {
        auto* isbn = child<QCheckBox>(w, "cbIsbn");
        // The ISBN box can be used only once the second kind is chosen; it is disabled on opening
        // and enabled by the click on rgBookKind1.
        EXPECT_FALSE(isbn->isEnabled());
        EXPECT_EQ(child<QRadioButton>(w, "rgBookKind0")->text(), QStringLiteral("修正書誌として登録する。"));
        child<QRadioButton>(w, "rgBookKind1")->click();
        EXPECT_TRUE(isbn->isEnabled());
        isbn->setFocus();
        QTest::keyClick(isbn, Qt::Key_Space);
        press(w, "btUp");
    });
    execGuarded(kind);
    EXPECT_EQ(kind.canFlg, 0);
    EXPECT_EQ(kind.bookkindChk, 1);
    // The single Space cleared a box that started ticked, while the number box was not touched and
    // keeps its tick.
    EXPECT_FALSE(kind.pblnIsbnChk);
    EXPECT_TRUE(kind.pblnMarcChk);
    TfBook_EditKind cancelled;
    drive.when("bokla::TfBook_EditKind", [&](QWidget* w) { press(w, "btClose"); });
    execGuarded(cancelled);
    EXPECT_EQ(cancelled.canFlg, 1);

    // Re-allocating takes the tick and then the button; the close box is no re-allocation.
    for (bool viaButton : {true, false}) {
        SCOPED_TRACE(viaButton ? "tick, then 再引当" : "close box");
        TfSaiHikiateMsg again;
        drive.when("bokla::TfSaiHikiateMsg", [&](QWidget* w) {
            EXPECT_EQ(child<QLabel>(w, "lblMsg")->text(), cfGetMsg(QStringLiteral("I"), QStringLiteral("00064")));
            auto* go = child<QPushButton>(w, "pnlSaihikiate");
            // The button appears only after the tick, so re-allocating takes two deliberate steps.
            EXPECT_TRUE(go->isHidden());
            if (!viaButton) {
                w->close();
                return;
            }
            auto* tick = child<QCheckBox>(w, "cbSaiHikiate");
            tick->setFocus();
            QTest::keyClick(tick, Qt::Key_Space);
            EXPECT_FALSE(go->isHidden());
            press(w, "pnlSaihikiate");
        });
        execGuarded(again);
        EXPECT_TRUE(drive.idle());
        EXPECT_EQ(again.pblnAdd, viaButton);
    }

    TfBook_OtherMsg split;
    drive.when("bokla::TfBook_OtherMsg", [&](QWidget* w) {
        auto* svno = child<QCheckBox>(w, "cbSvno");
        svno->setFocus();
        QTest::keyClick(svno, Qt::Key_Space);
        press(w, "btOk");
    });
    execGuarded(split);
    // The box cleared before btOk reaches only pblnMarcChk; the ISBN flag keeps its initial true.
    EXPECT_TRUE(split.pblnOk);
    EXPECT_TRUE(split.pblnIsbnChk);
    EXPECT_FALSE(split.pblnMarcChk);
    TfBook_OtherMsg back;
    drive.when("bokla::TfBook_OtherMsg", [&](QWidget* w) { press(w, "btClose"); });
    execGuarded(back);
    EXPECT_TRUE(drive.idle());
    EXPECT_FALSE(back.pblnOk);
}
