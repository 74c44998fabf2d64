// The TOOLi-S search dialogs against the client library's test backend, opened as the
// allocation screen opens them and driven by keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "catalogue/SelectTooli.h"
#include "catalogue/SelectTooliIsbn.h"
#include "catalogue/SelectTooli_Detail.h"
#include "foundation/Func2.h"
#include "foundation/SettingsCache.h"
#include "tests/catalogue/CatalogueTest.h"
#include "tests/fakes/tooli/TooliFake.h"
#include "tests/shell/ShellTest.h"
#include "tests/catalogue/AllocTest.h"

using namespace bokla;
using namespace bokla::test;
using bokla::fakes::TooliFake;
using bokla::tooli::TOOLiCall;

namespace {

// Text as the input method commits it.
void tooliTypeInto(QLineEdit* e, const QString& text) {
    // Selecting the whole text and pressing Delete empties the field first, so the committed text
    // replaces what an earlier step typed instead of being added to it. The text then arrives as
    // an input method event because the Japanese strings used here have no single key to click.
    // sendEvent delivers it at once, so the field holds the new text when the function returns.
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QInputMethodEvent ev;
    ev.setCommitString(text);
    QApplication::sendEvent(e, &ev);
}

QTableView* grid(QWidget* w) { return child<QTableView>(w, "DBGrid2"); }
int gridRows(QWidget* w) { return grid(w)->model()->rowCount(); }
// Rows and columns count from 0. A cell holding null and one holding an empty string both come
// back as an empty string, so a comparison with QString() can't tell them apart.
QString cell(QWidget* w, int row, int column) { return grid(w)->model()->index(row, column).data().toString(); }
QString label(QWidget* w, const char* name) { return child<QLabel>(w, name)->text(); }

// A double click on the current row: press and release, then the second press.
void doubleClick(QTableView* g) {
    // visualRect answers in viewport coordinates, which is why both clicks below go to the
    // viewport and not to the view. The grid needs a valid current row that is scrolled into view,
    // otherwise the point misses it.
    const QPoint at = g->visualRect(g->currentIndex()).center();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
}

// The same after the step that asks for it has returned (the detail dialog it opens is
// modal).
void doubleClickCurrentRow(QWidget* w) {
    QTableView* g = grid(w);
    // A zero timer fires once control is back in the event loop, that is, after the calling step
    // has ended. Clicking directly would block that step inside the detail dialog. The grid is the
    // timer's context object, so nothing is clicked if the grid is gone by then.
    QTimer::singleShot(0, g, [g] {
        const QRect r = g->visualRect(g->currentIndex());
        doubleClick(g);
    });
}

// Member order matters: scope is built from fake, so fake has to be declared before it, and
// destruction in reverse order ends the scope before the fake and the row cleanup go.
class TooliDialogs : public ::testing::Test {
protected:
    TestRows rows;
    MsgRecorder boxes;
    std::shared_ptr<TooliFake> fake = std::make_shared<TooliFake>();
    fakes::TooliBackendScope scope{fake};

    void SetUp() override {
        // The two tables hold the result lists of the two dialogs. Both are cleaned for this
        // client key whichever dialog a test opens, so no list is carried over into the next test.
        rows.onCleanup([] {
            for (const char* t : {"tmp_search_marc", "tmp_search_marc2"})
                exec(QStringLiteral("delete from %1 where client_key = '%2'").arg(QLatin1String(t), cfGetClientKey()));
        });
    }
    QStringList boxTexts() const {
        QStringList out;
        // A box with a code is noted as its kind and code, such as I00191, and a box without one
        // by its full text. Expected lists in the tests mix both forms, in the order in which the
        // boxes came up.
        for (const MsgBoxCall& c : boxes.calls) out << (c.code.isEmpty() ? c.text : c.kind + c.code);
        return out;
    }
    int listRows(const char* table) {
        return scalar(QStringLiteral("select count(*) from %1 where client_key = '%2'")
                          .arg(QLatin1String(table), cfGetClientKey()))
            .toInt();
    }
};

}  // namespace

// One search is followed through three pages, the detail dialog and a second opening of the same
// dialog object. With 120 records the pages bring 50, 50 and 20 rows.
TEST_F(TooliDialogs, TitleSearchPagesByFiftyAndHandsBackTheChosenRecord) {
    fake->generated = 120;
    TfSelectTooli dialog;  // made once, as the allocation screen does
    dialog.In_Settings(cfTOOLiSettings());
    ModalDriver drive;
    // Steps are registered before exec because exec doesn't return until the dialog closes; what
    // the test does inside the dialog has to happen in these callbacks.
    drive.when("bokla::TfSelectTooli", [&](QWidget* w) {
        // One character between full-width spaces is refused; the focus goes back to it.
        tooliTypeInto(child<QLineEdit>(w, "edtTitle"), QStringLiteral("　本　"));
        press(w, "btSearch");
        EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("検索キーは２文字以上入力してください。")});
        EXPECT_EQ(w->focusWidget(), child<QLineEdit>(w, "edtTitle"));
        // The refused key is three characters long, but one is left once the full-width spaces are
        // taken off. The empty call list shows that the refusal comes before the service is asked.
        EXPECT_TRUE(fake->calls.empty());

        tooliTypeInto(child<QLineEdit>(w, "edtTitle"), QStringLiteral("の本"));
        tooliTypeInto(child<QLineEdit>(w, "edtAuth"), QStringLiteral("著者"));
        press(w, "btSearch");
        // The refusal is still box 0, so this message is box 1. value() gives an empty string if
        // the box is absent, which fails the comparison without reading past the end of the list.
        EXPECT_EQ(boxTexts().value(1), QStringLiteral("検索結果が120件あります。最初の50件を表示します。"));
        EXPECT_EQ(gridRows(w), 50);
        EXPECT_EQ(label(w, "lblCnt"), QStringLiteral("件数：50/120"));
        auto* next = child<QPushButton>(w, "btnNext50");
        EXPECT_TRUE(next->isVisible());
        EXPECT_EQ(next->text(), QStringLiteral("次の50件"));
        EXPECT_EQ(w->focusWidget(), grid(w));
        // Column 3 shows the title, a full-width space and the volume, as the row with 上 in the
        // ISBN test shows. These records show no volume, so the space is left at the end.
        EXPECT_EQ(cell(w, 0, 3), QStringLiteral("生成の本1　"));
        QTest::keyClick(grid(w), Qt::Key_Down);
        QTest::keyClick(grid(w), Qt::Key_Down);
        EXPECT_EQ(grid(w)->currentIndex().row(), 2);

        // After this press 100 of 120 rows are listed, so the button offers the remaining 20. The
        // next press leaves 120 - 120 = 0, and the button disappears.
        press(w, "btnNext50");
        EXPECT_EQ(gridRows(w), 100);
        EXPECT_EQ(next->text(), QStringLiteral("次の20件"));
        EXPECT_EQ(label(w, "lblCnt"), QStringLiteral("件数：100/120"));
        EXPECT_EQ(grid(w)->currentIndex().row(), 2);  // the row kept
        press(w, "btnNext50");
        EXPECT_EQ(gridRows(w), 120);
        EXPECT_FALSE(next->isVisible());
        EXPECT_EQ(label(w, "lblCnt"), QStringLiteral("件数：120/120"));
        EXPECT_EQ(cell(w, 119, 3), QStringLiteral("生成の本120　"));
        // The pages asked for: from 1, 51 and 101.
        QStringList starts;
        // Argument 7 of the call is the position the page starts from. A list that looked right
        // but had fetched the same page twice would show here.
        for (const auto& c : fake->callsOf(TOOLiCall::searchItiran2)) starts << c.args.at(7).toString();
        EXPECT_EQ(starts, (QStringList{QStringLiteral("1"), QStringLiteral("51"), QStringLiteral("101")}));
        // The last call is the one for the third page, so this checks that the author typed for
        // the first search is sent along with later pages too.
        EXPECT_EQ(fake->callsOf(TOOLiCall::searchItiran2).back().args.at(3).toString(), QStringLiteral("著者"));
        doubleClickCurrentRow(w);
    });
    drive.when("bokla::TfSelectTooli_Detail", [&](QWidget* w) {
        // The grid's current row is 2, counted from 0, which makes it the third record: title 3,
        // author 3 and record number G0000003.
        EXPECT_EQ(label(w, "lblTitle"), QStringLiteral("生成の本3"));
        EXPECT_EQ(label(w, "lblAuthor"), QStringLiteral("著者3"));
        QTest::keyClick(w, Qt::Key_Return);  // Enter downloads
    });
    dialog.exec();
    ASSERT_TRUE(drive.idle());
    // The answers are read from the dialog after it has closed, as its caller would read them. The
    // 120 rows in tmp_search_marc2 show that the list outlives the dialog's closing, which the
    // second opening below depends on.
    EXPECT_TRUE(dialog.DownLoadExec());
    EXPECT_EQ(dialog.GetMarcNo(), QStringLiteral("G0000003"));
    EXPECT_EQ(dialog.pstrTitle, QStringLiteral("の本"));
    EXPECT_EQ(listRows("tmp_search_marc2"), 120);

    // Shown again: the same list, placed on the chosen record, no download yet; it stays
    // open until Esc.
    bool openAfterAWhile = false;
    drive.when("bokla::TfSelectTooli", [&](QWidget* w) {
        EXPECT_FALSE(dialog.DownLoadExec());
        EXPECT_TRUE(dialog.GetMarcNo().isEmpty());
        EXPECT_EQ(gridRows(w), 120);
        EXPECT_EQ(grid(w)->currentIndex().row(), 2);
        EXPECT_EQ(child<QLineEdit>(w, "edtTitle")->text(), QStringLiteral("の本"));
        // The 300 ms give a dialog that closes itself on reopening time to do so before its
        // visibility is noted. The flag is captured by reference and lives in the test body, so
        // it's still there when the timer fires inside exec.
        QTimer::singleShot(300, w, [&openAfterAWhile, w] {
            openAfterAWhile = w->isVisible();
            QTest::keyClick(grid(w), Qt::Key_Escape);
        });
    });
    dialog.exec();
    ASSERT_TRUE(drive.idle());
    EXPECT_TRUE(openAfterAWhile);
    EXPECT_FALSE(dialog.DownLoadExec());
    EXPECT_TRUE(dialog.GetMarcNo().isEmpty());
}

TEST_F(TooliDialogs, TitleSearchOutcomesOfTheService) {
    struct Case {
        const char* name;
        std::function<void(TooliFake&)> setUp;
        int rows;
        QString count;  // lblCnt
        QStringList boxes;
        bool next;
    } cases[] = {
        {"40000 hits: nothing listed",
         [](TooliFake& f) {
             f.reportedHits = 40000;
             f.generated = 60;
         },
         0,
         QStringLiteral("該当資料が多すぎます　条件の絞込みを行ってください"),
         {},
         false},
        {"39999 hits: the first page",
         [](TooliFake& f) {
             // The reported number of hits is set apart from the records on offer: 60 records are
             // enough to fill a page of 50, whatever total is reported. The limit lies between
             // 39,999, which lists the first page, and 40,000, which lists nothing.
             f.reportedHits = 39999;
             f.generated = 60;
         },
         50,
         QStringLiteral("件数：50/39,999"),
         {QStringLiteral("検索結果が39999件あります。最初の50件を表示します。")},
         true},
        {"no hit", [](TooliFake&) {}, 0, QStringLiteral("0件見つかりました。"), {}, false},
        {"fewer than fifty", [](TooliFake& f) { f.generated = 7; }, 7, QStringLiteral("件数：7/7"), {}, false},
        {"a completed search with status 1004",
         [](TooliFake& f) {
             // The status decides, not the presence of records. Both rows are listed under 1004,
             // while the same two records stay unlisted under -1001 and 2001, each with its own
             // message in lblCnt.
             f.generated = 2;
             f.status = QStringLiteral("1004");
         },
         2,
         QStringLiteral("件数：2/2"),
         {},
         false},
        {"no connection",
         [](TooliFake& f) {
             f.generated = 2;
             f.status = QStringLiteral("-1001");
         },
         0,
         QStringLiteral("TOOLi-Sの接続に失敗しました"),
         {},
         false},
        {"a failed search",
         [](TooliFake& f) {
             f.generated = 2;
             f.status = QStringLiteral("2001");
         },
         0,
         QStringLiteral("TOOLi-S検索に失敗しました"),
         {},
         false},
        {"no reply",
         [](TooliFake& f) { f.queueReply(TOOLiCall::searchItiran, QStringLiteral(" \r\n")); },
         0,
         QStringLiteral("検索中です"),
         {QStringLiteral("I00191")},
         false},
        {"no criteria", [](TooliFake&) {}, 0, QString(), {QStringLiteral("I00043")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *fake = TooliFake();
        // The fake was just reset by assignment to the object itself, so the backend scope goes on
        // using the same one. The reset has to come before setUp, or a status or queued reply of
        // the previous case would carry over.
        c.setUp(*fake);
        boxes.calls.clear();
        TfSelectTooli dialog;
        // show is enough here because no step opens a modal dialog. The dialog must be visible
        // though: isVisible on the button is false as long as its window is hidden, which would
        // make the check of c.next meaningless.
        dialog.show();
        // The case is picked by its name, so renaming "no criteria" would make it type a publisher
        // and search like the others.
        if (QString::fromLatin1(c.name) != QLatin1String("no criteria"))
            tooliTypeInto(child<QLineEdit>(&dialog, "edtPublica"), QStringLiteral("出版社"));
        press(&dialog, "btSearch");
        EXPECT_EQ(gridRows(&dialog), c.rows);
        // Grid and table are compared with the same number, so rows stored without being shown, or
        // shown without being stored, are both noticed.
        EXPECT_EQ(listRows("tmp_search_marc2"), c.rows);
        EXPECT_EQ(label(&dialog, "lblCnt"), c.count);
        EXPECT_EQ(boxTexts(), c.boxes);
        EXPECT_EQ(child<QPushButton>(&dialog, "btnNext50")->isVisible(), c.next);
        dialog.close();
    }
}

TEST_F(TooliDialogs, SameIsbnListAppendsItsPagesAndSkipsRecordsThatCannotBeLoaded) {
    fake->generated = 70;
    TooliFake::Record locked;
    locked.marcNo = QStringLiteral("T0000001");
    locked.isbn = QStringLiteral("9784033280103");
    locked.title = QStringLiteral("取り寄せできない本");
    locked.vol = QStringLiteral("上");
    locked.bibStatus = QStringLiteral("0");
    // The copy keeps ISBN and volume, so both records answer the same search and differ in title,
    // number and status. Together with the 70 generated ones this makes 72.
    TooliFake::Record open = locked;
    open.marcNo = QStringLiteral("T0000002");
    open.title = QStringLiteral("取り寄せできる本");
    open.bibStatus = QStringLiteral("1");
    open.detail = TooliFake::canned(QStringLiteral("detail-multiline.txt"));
    fake->records << locked << open;

    TfSelectTooliIsbn dialog;
    // The number is given with hyphens and ten digits. The dialog drops the hyphens for edtIsbn10
    // and derives the other form: 978 in front of 403328010 gives a weighted sum of 77, hence
    // check digit 3 and 9784033280103, the form the search is sent with.
    dialog.SetIsbn(QStringLiteral("4-03-328010-3"));
    dialog.In_Settings(cfTOOLiSettings());
    ModalDriver drive;
    drive.when("bokla::TfSelectTooliIsbn", [&](QWidget* w) {
        EXPECT_EQ(child<QLineEdit>(w, "edtIsbn10")->text(), QStringLiteral("4033280103"));
        EXPECT_EQ(child<QLineEdit>(w, "edtIsbn13")->text(), QStringLiteral("9784033280103"));
        EXPECT_EQ(fake->callsOf(TOOLiCall::searchItiran).at(0).args.at(0).toString(), QStringLiteral("9784033280103"));
        EXPECT_EQ(label(w, "lblMsg"),
                  QStringLiteral("一覧から書誌を選択してください。行をダブルクリックすると選択できます。"));
        EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("検索結果が72件あります。最初の50件を表示します。")});
        EXPECT_EQ(label(w, "lblCnt"), QStringLiteral("同一ISBNの本は72つあります"));
        EXPECT_EQ(gridRows(w), 50);
        // The two records added by hand come before the generated ones. Status 0 gives row 0 its ×
        // in column 2, and status 1 leaves the cell of row 1 empty.
        EXPECT_EQ(cell(w, 0, 2), QStringLiteral("×"));
        EXPECT_EQ(cell(w, 0, 3), QStringLiteral("取り寄せできない本　上"));
        EXPECT_EQ(cell(w, 1, 2), QString());
        auto* next = child<QPushButton>(w, "btnNext50");
        EXPECT_EQ(next->text(), QStringLiteral("次の22件"));
        press(w, "btnNext50");
        EXPECT_EQ(gridRows(w), 72);
        EXPECT_FALSE(next->isVisible());
        EXPECT_EQ(label(w, "lblCnt"), QStringLiteral("同一ISBNの本は72つあります"));
        // Page two under page one, in the dialog's own list.
        EXPECT_EQ(scalar(QStringLiteral("select string_agg(sortno::text, ',' order by sortno) from tmp_search_marc"
                                        " where client_key = '%1' and sortno in (1, 50, 51, 72)")
                             .arg(cfGetClientKey()))
                      .toString(),
                  QStringLiteral("1,50,51,72"));
        // This dialog keeps its list in tmp_search_marc. The title search's table staying empty
        // shows that the two lists don't mix under one client key.
        EXPECT_EQ(listRows("tmp_search_marc2"), 0);

        // The row that cannot be loaded opens nothing.
        grid(w)->setFocus();
        QTest::keyClick(grid(w), Qt::Key_Home);
        // This double click can be made directly because no dialog is expected to open and block
        // the step. The missing searchSyosai call shows that the row is turned down before its
        // detail is asked for.
        doubleClick(grid(w));
        EXPECT_TRUE(fake->callsOf(TOOLiCall::searchSyosai).empty());
        QTest::keyClick(grid(w), Qt::Key_Down);
        doubleClickCurrentRow(w);
    });
    drive.when("bokla::TfSelectTooli_Detail", [&](QWidget* w) {
        // This opener leaves subject and notes out.
        EXPECT_EQ(label(w, "lblKenmei"), QString());
        EXPECT_FALSE(child<QPlainTextEdit>(w, "memEtc")->toPlainText().contains(QStringLiteral("すでに改行あり")));
        EXPECT_TRUE(child<QPlainTextEdit>(w, "memEtc")->toPlainText().contains(QStringLiteral("1950年生まれ")));
        QTest::keyClick(w, Qt::Key_F12);
    });
    dialog.exec();
    ASSERT_TRUE(drive.idle());
    EXPECT_TRUE(dialog.DownLoadExec());
    EXPECT_EQ(dialog.GetMarcNo(), QStringLiteral("T0000002"));
}

TEST_F(TooliDialogs, SameIsbnListWithoutAnswer) {
    struct Case {
        const char* name;
        std::function<void(TooliFake&)> setUp;
        QString count;
        QStringList boxes;
    } cases[] = {
        {"no reply",
         [](TooliFake& f) { f.queueReply(TOOLiCall::searchItiran, QString()); },
         QString(),
         {QStringLiteral("I00191")}},
        {"a failed search",
         [](TooliFake& f) { f.status = QStringLiteral("9"); },
         QStringLiteral("TOOLi-S検索に失敗しました [詳細]"),
         {}},
        {"no record of that ISBN", [](TooliFake&) {}, QStringLiteral("0件見つかりました。"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *fake = TooliFake();
        // The dialog searches as it opens, without a button press, so the fake has to be prepared
        // before exec.
        c.setUp(*fake);
        boxes.calls.clear();
        TfSelectTooliIsbn dialog;
        dialog.SetIsbn(QStringLiteral("9784033280103"));
        ModalDriver drive;
        drive.when("bokla::TfSelectTooliIsbn", [&](QWidget* w) {
            // Without a reply the label stays empty here, whereas the title search leaves its
            // 検索中です standing. In both dialogs the box I00191 tells the user.
            EXPECT_EQ(label(w, "lblCnt"), c.count);
            EXPECT_EQ(gridRows(w), 0);
            QTest::keyClick(w, Qt::Key_Escape);
        });
        dialog.exec();
        ASSERT_TRUE(drive.idle());
        EXPECT_EQ(boxTexts(), c.boxes);
        EXPECT_FALSE(dialog.DownLoadExec());
    }
}

TEST_F(TooliDialogs, DetailKeysAndTheLibrarysNdcEdition) {
    // The value is read before the update below and captured by copy, so the cleanup can put it
    // back, null included, even if the test stops early.
    const QVariant ndc = scalar(QStringLiteral("select ndc_select from m_library where id = '001'"));
    rows.onCleanup([ndc] {
        exec(QStringLiteral("update m_library set ndc_select = %1 where id = '001'")
                 .arg(ndc.isNull() ? QStringLiteral("null") : ndc.toString()));
        cfGetM_Library(true);
    });
    exec(QStringLiteral("update m_library set ndc_select = 1 where id = '001'"));
    const TTOOLiRetSyosai detail = cfTOOLiReadSyosai(TooliFake::canned(QStringLiteral("detail-multiline.txt")));
    struct Case {
        const char* name;
        Qt::Key key;
        bool download;
    } cases[] = {{"Enter downloads", Qt::Key_Return, true},
                 {"F12 downloads", Qt::Key_F12, true},
                 {"Esc goes back", Qt::Key_Escape, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfSelectTooli_Detail form;
        // With true as the last argument the notes box holds the line すでに改行あり, which the detail
        // dialog opened from the ISBN list doesn't show.
        cpSetTooliDetail(form, detail, true);
        ModalDriver drive;
        drive.when("bokla::TfSelectTooli_Detail", [&](QWidget* w) {
            EXPECT_EQ(label(w, "lblNdc"), QStringLiteral("913.7"));
            EXPECT_EQ(label(w, "lblTitleYomi"), QStringLiteral("ハジメ ノ ホン"));
            EXPECT_EQ(label(w, "lblIsbn"), QStringLiteral("9784000000019"));
            EXPECT_EQ(label(w, "lblTarget"), QStringLiteral("一般"));
            // Line breaks are compared exactly. The second 著者紹介 heading follows the first one's
            // text directly, without a break before it.
            EXPECT_EQ(child<QPlainTextEdit>(w, "memEtc")->toPlainText(),
                      QStringLiteral("【内容紹介】\nはらぺこの\nあおむしが\nたべる話。\n【内容】\nすでに改行あり\n"
                                     "【著者紹介】\n1950年生まれ。【著者紹介】\n二度目"));
            QTest::keyClick(w, c.key);
        });
        form.exec();
        ASSERT_TRUE(drive.idle());
        EXPECT_EQ(form.DownLoadExec(), c.download);
    }
}
