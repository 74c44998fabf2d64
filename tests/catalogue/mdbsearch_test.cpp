// Title searches in the MARC database: the words, literal characters, the 300-row list,
// the trigram indexes giving the same rows as the plain condition, and the dialog.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "catalogue/CandidateList.h"
#include "catalogue/SelectMdb.h"
#include "tests/catalogue/AllocTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

class MdbSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useOwnMarcDb(); }
    QStringList listedNumbers() {
        QStringList out;
        const db::RowSet r = cfReadCandidates(QStringLiteral("tmp_search_marc2"));
        for (int i = 0; i < r.rowCount(); ++i) out << r.value(i, QStringLiteral("jpno")).toString();
        return out;
    }
    void marcExec(const QString& sql) {
        QueryPtr q = cfMkQuery(true);
        q->execSql(sql);
    }
    TestRows rows;
    MsgRecorder recorder;
};

}  // namespace

TEST_F(MdbSearch, WordsPatternsAndLiteralCharacters) {
    const QString guri = addMarcRow(rows, {{"tg251a", "ぐりとぐら"}, {"tg551a", "グリ ト グラ"}});
    const QString shabon = addMarcRow(rows, {{"tg251a", "しゃぼん玉"}, {"tg551a", "シヤボンダマ"}});
    const QString halfPercent = addMarcRow(rows, {{"tg251a", "50%の力"}});
    const QString halfFiveHundred = addMarcRow(rows, {{"tg251a", "500の力"}});
    const QString fullPercent = addMarcRow(rows, {{"tg251a", "５０％オフ"}});
    const QString fullFiveHundred = addMarcRow(rows, {{"tg251a", "５００円"}});
    const QString underscore = addMarcRow(rows, {{"tg251a", "A_B"}});
    const QString underscoreLike = addMarcRow(rows, {{"tg251a", "AXB"}});
    const QString backslash = addMarcRow(rows, {{"tg251a", "C\\D"}});
    const QString apostrophe = addMarcRow(rows, {{"tg251a", "ロック’ン・ロール"}});
    const QString bothInTitle = addMarcRow(rows, {{"tg251a", "宇宙の図鑑"}});
    const QString splitOverColumns = addMarcRow(rows, {{"tg251a", "宇宙の話"}, {"tg251b", "図鑑"}});
    const QString inSubtitleReading = addMarcRow(rows, {{"tg251a", "別の本"}, {"tg561a", "ウチユウ ズカン"}});
    struct Case {
        const char* name;
        QString title;
        int kind;
        QStringList found;
    } cases[] = {
        {"one word in the reading", QStringLiteral("グラ"), 1, {guri}},
        {"small katakana typed, large ones stored", QStringLiteral("シャボン"), 1, {shabon}},
        {"half-width katakana typed", QStringLiteral("ｼｬﾎﾞﾝ"), 1, {shabon}},
        {"two words in one column only", QStringLiteral("宇宙 図鑑"), 1, {bothInTitle}},
        {"two blanks are one separator", QStringLiteral("宇宙  図鑑"), 1, {bothInTitle}},
        {"reading words of the subtitle", QStringLiteral("ウチュウ　ズカン"), 1, {inSubtitleReading}},
        {"percent typed: literal, in full width", QStringLiteral("50%"), 1, {fullPercent}},
        {"percent at the start: literal", QStringLiteral("50%"), 2, {halfPercent}},
        {"underscore at the start: literal", QStringLiteral("A_B"), 2, {underscore}},
        {"backslash at the start: literal", QStringLiteral("C\\D"), 2, {backslash}},
        {"apostrophe searched as the typographic one", QStringLiteral("ロック'ン"), 2, {apostrophe}},
        {"begins with: the subtitle", QStringLiteral("図鑑"), 2, {splitOverColumns}},
        {"begins with: not inside", QStringLiteral("の力"), 2, {}},
        {"quote in a contains search is only a character", QStringLiteral("x' or '1'='1"), 1, {}},
    };
    Q_UNUSED(halfFiveHundred);
    Q_UNUSED(fullFiveHundred);
    Q_UNUSED(underscoreLike);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TMdbSearch found = cfSearchMdb(c.title, c.kind);
        EXPECT_EQ(listedNumbers(), c.found);
        EXPECT_EQ(found.hits, c.found.size());
        EXPECT_EQ(found.listed, c.found.size());
    }
}

// The indexes change how rows are found, never which: the same list as the plain condition.
TEST_F(MdbSearch, TrigramIndexesServeContainsSearchesWithTheSameRows) {
    marcExec(QStringLiteral("insert into marc (tg001, tg251a, tg551a, tg251b, tg561a)"
                            " select 'IX' || lpad(g::text, 5, '0'),"
                            " (array['宇宙の図鑑', '恐竜のひみつ', 'ねこの冒険', '図書館のなぞ'])[1 + g % 4] || g,"
                            " (array['ウチユウノズカン', 'キヨウリユウノヒミツ', 'ネコノボウケン', 'トショカンノナゾ'])[1 + g % 4],"
                            " case when g % 3 = 0 then '宇宙をさがせ' end, case when g % 3 = 0 then 'ウチユウヲサガセ' end"
                            " from generate_series(1, 400) g"));
    rows.onCleanup([this] { marcExec(QStringLiteral("delete from marc where tg001 like 'IX%'")); });
    marcExec(QStringLiteral("analyze marc"));
    QueryPtr plan = cfMkQuery(true);
    plan->execSql(QStringLiteral("set enable_seqscan = off"));
    plan->openSql(QStringLiteral("explain select tg001 from marc where tg251a like '%図書館%' or tg551a like '%図書館%'"));
    QString text;
    for (; !plan->eof(); plan->next()) text += plan->value(0).toString() + QLatin1Char('\n');
    EXPECT_TRUE(text.contains(QStringLiteral("marc_tg251a_trgm"))) << text.toStdString();
    marcExec(QStringLiteral("reset enable_seqscan"));

    for (const auto& [title, kind] : {std::pair{QStringLiteral("図書館"), 1}, std::pair{QStringLiteral("宇宙 図鑑"), 1},
                                      std::pair{QStringLiteral("ウチュウ"), 1}, std::pair{QStringLiteral("の"), 1},
                                      std::pair{QStringLiteral("恐竜"), 2}}) {
        SCOPED_TRACE(title.toStdString());
        marcExec(QStringLiteral("set enable_seqscan = off"));
        const TMdbSearch indexed = cfSearchMdb(title, kind);
        const QStringList withIndex = listedNumbers();
        marcExec(QStringLiteral("reset enable_seqscan"));
        marcExec(QStringLiteral("set enable_bitmapscan = off"));
        marcExec(QStringLiteral("set enable_indexscan = off"));
        const TMdbSearch plain = cfSearchMdb(title, kind);
        marcExec(QStringLiteral("reset enable_bitmapscan"));
        marcExec(QStringLiteral("reset enable_indexscan"));
        EXPECT_GT(plain.hits, 0);
        EXPECT_EQ(indexed.hits, plain.hits);
        EXPECT_EQ(withIndex, listedNumbers());
    }
}

// The allocation screen opens the dialog for each MARC search and reads pSvno afterwards.
TEST_F(MdbSearch, DialogSearchesListsAtMost300AndHandsBackTheChoice) {
    marcExec(QStringLiteral("insert into marc (tg001, tg251a, tg281a, tg251f, tg270b, tg270d, tg360c)"
                            " select 'MANY' || lpad(g::text, 4, '0'), 'たくさんの本' || g, '叢書', '著者∥著', '出版社',"
                            " '2020', '1200' from generate_series(1, 450) g"));
    rows.onCleanup([this] { marcExec(QStringLiteral("delete from marc where tg001 like 'MANY%'")); });
    const QString first = addMarcRow(rows, {{"tg001", "B0001"}, {"tg251a", "ぐりとぐら"}});
    const QString second = addMarcRow(rows, {{"tg001", "B0002"}, {"tg251a", "ぐりとぐらのえんそく"}});
    TfSelectMdb dialog;
    ModalDriver drive;
    bool stayedOpen = false;
    drive.when("bokla::TfSelectMdb", [&](QWidget* w) {
        EXPECT_EQ(child<QLabel>(w, "lblMsg")->text(),
                  QStringLiteral("書名を入力し、部分一致か前方一致を選んで検索してください。最大300件まで表示します。"));
        typeInField(child<QLineEdit>(w, "edtTitle"), QStringLiteral("   "));
        press(w, "btSearch");
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00043"));
        EXPECT_EQ(child<QLineEdit>(w, "edtTitle")->text(), QString());
        typeInField(child<QLineEdit>(w, "edtTitle"), QStringLiteral("たくさんの本"));
        press(w, "btSearch");
        auto* grid = child<QTableWidget>(w, "DBGrid2");
        EXPECT_EQ(grid->rowCount(), 300);
        EXPECT_EQ(child<QLabel>(w, "lblCnt")->text(), QStringLiteral("450件見つかりました。300件まで表示しています。"));
        EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("たくさんの本1"));
        EXPECT_EQ(grid->item(299, 0)->text(), QStringLiteral("たくさんの本300"));
        EXPECT_EQ(column(grid, 2).first(), QStringLiteral("著者∥著"));
        press(w, "btClear");
        typeInField(child<QLineEdit>(w, "edtTitle"), QStringLiteral("ぐりと"));
        press(w, "btSearchF");
        EXPECT_EQ(child<QLabel>(w, "lblCnt")->text(), QStringLiteral("2件見つかりました。"));
        stayedOpen = w->isVisible();
        doubleClickCell(grid, 1, 0);
    });
    execGuarded(dialog);
    EXPECT_TRUE(drive.idle());
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(dialog.pSvno, second);

    // The next showing keeps the list on the last choice; 戻る gives no choice.
    drive.when("bokla::TfSelectMdb", [&](QWidget* w) {
        auto* grid = child<QTableWidget>(w, "DBGrid2");
        EXPECT_EQ(column(grid, 0), (QStringList{QStringLiteral("ぐりとぐら"), QStringLiteral("ぐりとぐらのえんそく")}));
        EXPECT_EQ(grid->currentRow(), 1);
        press(w, "btCancel");
    });
    EXPECT_EQ(execGuarded(dialog), QDialog::Rejected);
    EXPECT_TRUE(drive.idle());
    EXPECT_EQ(dialog.pSvno, QString());
    Q_UNUSED(first);
}
