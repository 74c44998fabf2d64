// The title search at the MARC web service (the fake service), driven as the allocation
// screen opens it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "catalogue/SelectMarc.h"
#include "foundation/Scramble.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "tests/catalogue/AllocTest.h"
#include "tests/fakes/marc/MarcServiceFake.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A title-search reply: the hit count the service tells and the records it sends.
QByteArray titleReply(int hits, int records, const QByteArray& status = "g000", const QByteArray& extra = {}) {
    // The hit count and the number of records are separate arguments because the dialog takes its
    // label from the count and its rows from the records. The extra elements go before the books.
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<marcsearch_block>\n<status>" + status +
                   "</status>\n<hit_count>" + QByteArray::number(hits) + "</hit_count>\n" + extra;
    // Codes count up from 2000001, so a grid row with index n has the code 2000001 + n.
    for (int i = 1; i <= records; ++i)
        x += "<m23_book><m23_code>" + QByteArray::number(2000000 + i) + "</m23_code><m23_bname>本の" +
             QByteArray::number(i) +
             "</m23_bname><m23_nname>叢書</m23_nname><m23_pname>出版社</m23_pname>"
             "<m23_pdate>2020.4</m23_pdate><m23_price>1200</m23_price></m23_book>\n";
    return x + "</marcsearch_block>\n";
}

class MarcTitleSearch : public ::testing::Test {
protected:
    // The fake service is a member and so is already built when this runs; its address can be
    // written to the network row before any dialog opens.
    void SetUp() override {
        QueryPtr q = cfMkQuery(false);
        q->setSql(QStringLiteral(
            "update m_network set marc_uri = :m, protocol = '1.1', proxy_port = '-0' where lib_id = '001'"));
        q->bind(QStringLiteral("m"), service.searchUrl());
        q->exec();
        q->execSql(QStringLiteral(
            "update m_library set license_key = 'L0001', passwd = 'pw', marc_select = 1 where id = '001'"));
        writeIni(QStringLiteral("[Sorvik]\r\nConnectTimeout=5\r\nReadTimeout=5\r\n"));
    }
    void TearDown() override {
        exec(QStringLiteral("update m_network set marc_uri = '' where lib_id = '001'"));
        exec(QStringLiteral("update m_library set license_key = '', passwd = null where id = '001'"));
        // The settings are read again only after both rows have been put back. In the other order
        // the next test could still work with the address of a fake that is gone.
        cfGetM_Network(true);
        cfGetM_Library(true);
        writeIni(QString());
    }
    // Types the title, presses 検索 and returns the count label.
    QString search(QWidget* w, const QString& title) {
        auto* edit = child<QLineEdit>(w, "edtTitle");
        // One dialog is searched several times, and the keystrokes would otherwise be added to the
        // title left from the search before.
        edit->clear();
        typeInField(edit, title);
        press(w, "btSearch");
        return child<QLabel>(w, "lblCnt")->text();
    }
    // gtest builds these anew for each test, so every test starts with its own service, messages
    // and rows.
    fakes::MarcServiceFake service;
    MsgRecorder recorder;
    TestRows rows;
};

}  // namespace

TEST_F(MarcTitleSearch, ListsAtMost300RowsWithTheCountTheServiceTells) {
    // 450 records are really sent, so the limit of 300 has to be applied to the rows received.
    // Exactly 300 is the edge: all of them fit, and the label has no second sentence.
    service.setTitleReply("たくさん", titleReply(450, 450));
    service.setTitleReply("ちょうど", titleReply(300, 300));
    // The status is accepted in either case; G000 counts as success just as g000 does.
    service.setTitleReply("おおもじ", titleReply(1, 1, "G000"));
    service.setTitleReply("なし", titleReply(0, 0));
    // A status other than g000 makes the search fail, and the message box shows the ErrorMessage
    // text of the reply.
    service.setTitleReply("だめ", titleReply(0, 0, "e100", "<ErrorMessage>認証できません</ErrorMessage>\n"));
    TfSelectMarc dialog;
    ModalDriver drive;
    drive.when("bokla::TfSelectMarc", [&](QWidget* w) {
        EXPECT_EQ(child<QLabel>(w, "lblMsg")->text(),
                  QStringLiteral("書名（漢字またはヨミ）を入力して検索してください。最大300件まで表示します。"));
        auto* grid = child<QTableWidget>(w, "DBGrid2");
        struct Case {
            const char* name;
            QString title;
            QString label;
            int rows;
        } cases[] = {
            {"450 hits", QStringLiteral("たくさん"), QStringLiteral("450件見つかりました。300件まで表示しています。"),
             300},
            {"300 hits", QStringLiteral("ちょうど"), QStringLiteral("300件見つかりました。"), 300},
            {"status in upper case", QStringLiteral("おおもじ"), QStringLiteral("1件見つかりました。"), 1},
            {"no hit", QStringLiteral("なし"), QStringLiteral("0件見つかりました。"), 0},
            {"error status", QStringLiteral("だめ"), QStringLiteral("検索に失敗しました"), 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Clearing in each round leaves only the last case's messages after the loop. The
            // check below expects exactly one, so the error case must stay last.
            recorder.calls.clear();
            EXPECT_EQ(search(w, c.title), c.label);
            EXPECT_EQ(grid->rowCount(), c.rows);
            // The limit holds for the work table too: rows past the 300th are not stored there,
            // and a search without result leaves it empty.
            EXPECT_EQ(scalar(QStringLiteral("select count(*) from tmp_search_marc2")).toInt(), c.rows);
        }
        // The service's own text in an error box.
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls.back().text, QStringLiteral("認証できません"));
        // The error case left the grid empty, so the long list is fetched again before a row is
        // chosen.
        search(w, QStringLiteral("たくさん"));
        // Index 299 is the 300th row; its name shows that the order of the reply is kept up to the
        // limit.
        EXPECT_EQ(grid->item(299, 0)->text(), QStringLiteral("本の300"));
        // Row index 2 is the third record, 2000000 + 3, which is the number expected in pSvno
        // after the dialog closes.
        doubleClickCell(grid, 2, 0);
    });
    execGuarded(dialog);
    EXPECT_TRUE(drive.idle());
    EXPECT_EQ(dialog.pSvno, QStringLiteral("2000003"));
    const auto seen = service.seen();
    // back() on an empty list is undefined, so the test stops here if no request came in.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().field("Qw1"), QStringLiteral("たくさん").toUtf8());
}

TEST_F(MarcTitleSearch, FirstNamedAuthorWithItsRoleAndLeavingWithoutAChoice) {
    // The master gives the role its number, so the reply has to be put together with that number
    // at run time.
    const int author = rows.addWriterDiv(QStringLiteral("作"));
    const QByteArray code = QByteArray::number(author);
    // Authors are siblings of the books and belong to the book before them, so 前の人, which stands
    // before the first book, belongs to none. Book 1 has three authors and shows the first. Book 2
    // starts with an author whose name is empty, so 次の人 is taken, with that author's own code 999
    // and not the code of the skipped one. Book 3 has a role code that is not a number.
    service.setTitleReply(
        "ぐり",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><marcsearch_block><status>g000</status><hit_count>3</hit_count>"
        "<m24_bookwriter><m24_m25_name>前の人</m24_m25_name></m24_bookwriter>"
        "<m23_book><m23_code>1</m23_code><m23_bname>三人</m23_bname></m23_book>"
        "<m24_bookwriter><m24_m25_name>一人目</m24_m25_name><m24_m36_code>" +
            code +
            "</m24_m36_code></m24_bookwriter>"
            "<m24_bookwriter><m24_m25_name>二人目</m24_m25_name></m24_bookwriter>"
            "<m24_bookwriter><m24_m25_name>三人目</m24_m25_name></m24_bookwriter>"
            "<m23_book><m23_code>2</m23_code><m23_bname>名なし</m23_bname></m23_book>"
            "<m24_bookwriter><m24_m25_name></m24_m25_name><m24_m36_code>" +
            code +
            "</m24_m36_code></m24_bookwriter>"
            "<m24_bookwriter><m24_m25_name>次の人</m24_m25_name><m24_m36_code>999</m24_m36_code></m24_bookwriter>"
            "<m23_book><m23_code>3</m23_code><m23_bname>役割が数でない</m23_bname></m23_book>"
            "<m24_bookwriter><m24_m25_name>某</m24_m25_name><m24_m36_code>x</m24_m36_code></m24_bookwriter>"
            "</marcsearch_block>");
    TfSelectMarc dialog;
    ModalDriver drive;
    drive.when("bokla::TfSelectMarc", [&](QWidget* w) {
        EXPECT_EQ(search(w, QStringLiteral("ぐり")), QStringLiteral("3件見つかりました。"));
        auto* grid = child<QTableWidget>(w, "DBGrid2");
        // Only the code from the master gives a role in the brackets. The codes 999 and x leave
        // them empty, and neither stops the search.
        EXPECT_EQ(column(grid, 2), (QStringList{QStringLiteral("一人目【作】"), QStringLiteral("次の人【】"),
                                                QStringLiteral("某【】")}));
        // sortno follows the order of the books in the reply, starting at 1.
        EXPECT_EQ(scalar(QStringLiteral("select string_agg(sortno::text, ',' order by sortno) from tmp_search_marc2"))
                      .toString(),
                  QStringLiteral("1,2,3"));
        doubleClickCell(grid, 0, 0);
    });
    execGuarded(dialog);
    EXPECT_EQ(dialog.pSvno, QStringLiteral("1"));
    // Shown again: the last list, on the last choice; 戻る leaves without one.
    drive.when("bokla::TfSelectMarc", [&](QWidget* w) {
        // The dialog object is the same as before and no search is made, so the three rows must
        // have been kept from the first showing.
        EXPECT_EQ(child<QTableWidget>(w, "DBGrid2")->rowCount(), 3);
        press(w, "btCancel");
    });
    execGuarded(dialog);
    EXPECT_TRUE(drive.idle());
    // The first showing left 1 in pSvno. Leaving with the cancel button has to empty it, or the
    // caller would take the old choice for a new one.
    EXPECT_EQ(dialog.pSvno, QString());
}

TEST_F(MarcTitleSearch, NoAnswerAndABlankTitle) {
    TfSelectMarc dialog;
    ModalDriver drive;
    drive.when("bokla::TfSelectMarc", [&](QWidget* w) {
        // A title of blanks alone is stripped to nothing and refused with the same message as an
        // empty one.
        search(w, QStringLiteral("  "));
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00043"));
        EXPECT_EQ(child<QLineEdit>(w, "edtTitle")->text(), QString());
        // The address is changed while the dialog is open, so the next search has to use the new
        // one. No service is expected at that port, so the connection fails.
        exec(QStringLiteral("update m_network set marc_uri = 'http://127.0.0.1:1/marc/search' where lib_id = '001'"));
        search(w, QStringLiteral("ぐり"));
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00191"));
        // After a failed connection the grid is empty, and the dialog stays open until it is
        // cancelled.
        EXPECT_EQ(child<QTableWidget>(w, "DBGrid2")->rowCount(), 0);
        press(w, "btCancel");
    });
    execGuarded(dialog);
    EXPECT_TRUE(drive.idle());
}
