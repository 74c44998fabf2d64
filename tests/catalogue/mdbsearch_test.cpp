// Title searches in the MARC database: the words, literal characters, the 300-row list,
// the indexes giving the same rows as the plain condition, the list's values, and the dialog.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "catalogue/CandidateList.h"
#include "catalogue/SelectMdb.h"
#include "shell/ShortPieces.h"
#include "tests/catalogue/AllocTest.h"
#include "foundation/Queries.h"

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

// The indexes change how rows are found, never which: the dialog's list and count are those
// of the plain condition (the LIKEs alone, read without index scans), and the plans use the
// trigram indexes for longer words and the short-piece indexes for words of one or two
// characters (which give no trigram).
TEST_F(MdbSearch, IndexedSearchesGiveThePlainConditionsRows) {
    marcExec(QStringLiteral(
        "insert into marc (tg001, tg251a, tg551a, tg251b, tg561a)"
        " select 'IX' || lpad(g::text, 5, '0'),"
        " (array['宇宙の図鑑', '恐竜のひみつ', 'ねこの冒険', '図書館のなぞ', '𠮷田くんの猫', '子猫と宇宙'])[1 + g % 6] || g,"
        " (array['ウチユウ ノ ズカン', 'キヨウリユウ ノ ヒミツ', 'ネコ ノ ボウケン', 'トショカン ノ ナゾ',"
        "        'ヨシダクン ノ ネコ', 'コネコ ト ウチユウ'])[1 + g % 6],"
        " case when g % 3 = 0 then '宇宙をさがせ' end, case when g % 3 = 0 then 'ウチユウ ヲ サガセ' end"
        " from generate_series(1, 420) g"));
    rows.onCleanup([this] { marcExec(QStringLiteral("delete from marc where tg001 like 'IX%'")); });
    marcExec(QStringLiteral("analyze marc"));
    auto plain = [this](const QString& title, int kind) {
        const TMdbCondition c = cfMdbCondition(title, kind, false);
        marcExec(QStringLiteral("set enable_bitmapscan = off"));
        marcExec(QStringLiteral("set enable_indexscan = off"));
        QueryPtr q = cfMkQuery(true);
        q->setSql(QStringLiteral("select tg001 from marc where ") + c.where + QStringLiteral(" order by tg001"));
        for (auto it = c.params.cbegin(); it != c.params.cend(); ++it) q->bind(it.key(), it.value());
        q->open();
        marcExec(QStringLiteral("reset enable_bitmapscan"));
        marcExec(QStringLiteral("reset enable_indexscan"));
        QStringList out;
        for (; !q->eof(); q->next()) out << q->str(QStringLiteral("tg001"));
        return out;
    };
    auto plan = [this](const QString& title, int kind) {
        const TMdbCondition c = cfMdbCondition(title, kind);
        QueryPtr q = cfMkQuery(true);
        q->setSql(QStringLiteral("explain ") + cfMdbFirstPageSql(c.where));
        for (auto it = c.params.cbegin(); it != c.params.cend(); ++it) q->bind(it.key(), it.value());
        q->open();
        QString text;
        for (; !q->eof(); q->next()) text += q->value(0).toString() + QLatin1Char('\n');
        return text;
    };
    struct Case {
        const char* name;
        QString title;
        int kind;
        const char* index;  // an index the plan reads
    } cases[] = {
        {"a word of three characters", QStringLiteral("図書館"), 1, "marc_tg251a_trgm"},
        {"a kanji alone", QStringLiteral("猫"), 1, "marc_tg251a_grams"},
        {"two words of two characters", QStringLiteral("宇宙 図鑑"), 1, "marc_tg251a_grams"},
        {"a short and a long word", QStringLiteral("宇宙 さがせ"), 1, nullptr},
        {"an empty word between two", QStringLiteral("宇宙   図鑑"), 1, "marc_tg251a_grams"},
        {"a character beyond 16 bits", QStringLiteral("𠮷田"), 1, "marc_tg251a_grams"},
        {"a reading, small kana typed", QStringLiteral("ウチュウ"), 1, "marc_tg551a_trgm"},
        {"a reading of two characters", QStringLiteral("ネコ"), 1, "marc_tg551a_grams"},
        {"a word in most titles", QStringLiteral("の"), 1, nullptr},
        {"the same word twice", QStringLiteral("猫 猫"), 1, nullptr},
        {"begins with", QStringLiteral("恐竜"), 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        marcExec(QStringLiteral("set enable_seqscan = off"));
        const TMdbSearch indexed = cfSearchMdb(c.title, c.kind);
        const QString text = c.index ? plan(c.title, c.kind) : QString();
        marcExec(QStringLiteral("reset enable_seqscan"));
        const QStringList all = plain(c.title, c.kind);
        EXPECT_GT(all.size(), 0);
        EXPECT_EQ(indexed.hits, all.size());
        EXPECT_EQ(listedNumbers(), all.mid(0, 300));
        if (c.index) EXPECT_TRUE(text.contains(QLatin1String(c.index))) << text.toStdString();
    }
}

// A MARC database made before the short-word index (no piece function) is searched by the
// plain condition and gives the same rows; the change is rolled back afterwards.
TEST_F(MdbSearch, OlderDatabaseWithoutPieceFunctionStillSearches) {
    const QString cat = addMarcRow(rows, {{"tg251a", "子猫のなつやすみ"}});
    addMarcRow(rows, {{"tg251a", "犬のなつやすみ"}});
    cfSearchMdb(QStringLiteral("猫"), 1);
    ASSERT_EQ(listedNumbers(), QStringList{cat});
    db::Transaction tr(*pconMarcDb);
    marcExec(QStringLiteral("drop function marc_short_grams(text) cascade"));
    const TMdbSearch found = cfSearchMdb(QStringLiteral("猫"), 1);
    EXPECT_EQ(found.hits, 1);
    EXPECT_EQ(listedNumbers(), QStringList{cat});
}

// The list holds what the record holds, character for character, and an absent value stays
// absent.
TEST_F(MdbSearch, ListKeepsEveryCharacterAndAbsentValues) {
    const QString odd = QStringLiteral("引用\"符\\と,{括弧} NULL");
    const QString no = addMarcRow(rows, {{"tg251a", odd}, {"tg281a", "NULL"}, {"tg270b", ""}, {"tg360c", "1,200"}});
    cfSearchMdb(QStringLiteral("引用"), 2);
    const db::RowSet r = cfReadCandidates(QStringLiteral("tmp_search_marc2"));
    ASSERT_EQ(r.rowCount(), 1);
    EXPECT_EQ(r.value(0, QStringLiteral("jpno")).toString(), no);
    EXPECT_EQ(r.value(0, QStringLiteral("title1")).toString(), odd);
    EXPECT_EQ(r.value(0, QStringLiteral("serise")).toString(), QStringLiteral("NULL"));
    EXPECT_TRUE(r.value(0, QStringLiteral("writerlist")).isNull());
    EXPECT_FALSE(r.value(0, QStringLiteral("publica")).isNull());
    EXPECT_EQ(r.value(0, QStringLiteral("publica")).toString(), QString());
    EXPECT_EQ(r.value(0, QStringLiteral("price")).toString(), QStringLiteral("1,200"));
    EXPECT_EQ(r.value(0, QStringLiteral("sortno")).toInt(), 1);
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
        EXPECT_EQ(
            child<QLabel>(w, "lblMsg")->text(),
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

// The piece function is one: the MARC database's schema makes the same function as the
// catalogue's upgrade, so a piece condition means the same in both.
TEST_F(MdbSearch, PieceFunctionIsTheSameInBothDatabases) {
    auto definition = [](bool marc) {
        QueryPtr q = cfMkQuery(marc);
        q->setSql(QStringLiteral("select pg_get_functiondef(to_regprocedure(:f)) as d"));
        q->bind(QStringLiteral("f"), QStringLiteral("public.%1(text)").arg(QLatin1String(kShortPiecesFunction)));
        q->open();
        return q->str(QStringLiteral("d"));
    };
    const QString marc = definition(true);
    EXPECT_FALSE(marc.isEmpty());
    EXPECT_EQ(marc, definition(false));
}

// A short word held by most titles is searched by the plain condition once the index's
// statistics show it, and finds the same rows either way.
TEST_F(MdbSearch, ACommonShortWordReadsTheTable) {
    db::Transaction tr(*pconMarcDb);  // the rows and statistics go with the rollback
    marcExec(QStringLiteral("insert into marc (tg001, tg251a) select 'ZC' || lpad(g::text, 8, '0'),"
                            " case when g % 2 = 0 then '日本のむかしばなし' || g when g % 30 = 1 then '星のせかい' || g"
                            " else 'せかいの' || g end"
                            " from generate_series(1, 12000) g"));
    marcExec(QStringLiteral("analyze marc"));
    const TMdbSearch common = cfSearchMdb(QStringLiteral("日本"), 1);
    EXPECT_EQ(common.hits, 6000);
    EXPECT_FALSE(cfShortPiecesSelective(*pconMarcDb, QStringLiteral("marc_tg251a_grams"), {QStringLiteral("日本")},
                                        kMdbPieceShare));
    EXPECT_TRUE(cfShortPiecesSelective(*pconMarcDb, QStringLiteral("marc_tg251a_grams"), {QStringLiteral("鯨")},
                                       kMdbPieceShare));
    // The condition the search runs follows the same rule; a begins-with never looks pieces up.
    const auto looksUpPieces = [](const QString& title, int kind) {
        return cfMdbSearchCondition(title, kind).where.contains(QLatin1String(kShortPiecesFunction));
    };
    EXPECT_FALSE(looksUpPieces(QStringLiteral("日本"), 1));
    EXPECT_TRUE(looksUpPieces(QStringLiteral("鯨"), 1));
    EXPECT_TRUE(looksUpPieces(QStringLiteral("鯨 日本"), 1));  // the rarest piece decides
    EXPECT_FALSE(looksUpPieces(QStringLiteral("鯨"), 2));
    // A few percent of the titles, more rows than the table has pages: the four look-ups make
    // one bitmap read in page order, still cheaper than the table with its LIKEs.
    EXPECT_TRUE(looksUpPieces(QStringLiteral("星"), 1));
    EXPECT_EQ(cfSearchMdb(QStringLiteral("星"), 1).hits, 400);
}
