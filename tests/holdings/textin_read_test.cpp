// Holdings text files read into the work table: line forms, encodings, directives, kind
// markers and keyword lines, from one small file per case.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <stdexcept>

#include "foundation/Func2.h"
#include "foundation/TextConv.h"
#include "holdings/BookTextInRead.h"
#include "tests/holdings/TextInTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// QList::value gives a default-made row for an index past the end, so a missing row shows up as an
// empty text in the comparison instead of a crash.
QString at(const TTextInFile& f, int i, const char* col) { return f.rows.value(i)[QString::fromLatin1(col)]; }

}  // namespace

// Each case goes the whole way from file to row: textInLines decodes and splits the file,
// cfParseTextIn turns the lines into rows, and a few columns of the first and the last row are
// compared.
TEST(TextInRead, LineForms) {
    // accn and title are looked up in the first row, but other is looked up in the last one under
    // otherColumn. rows is the number of data rows, without header lines.
    struct Case {
        const char* name;
        const char* file;
        bool utf8Choice;
        int rows;
        QString accn, title, other;
        const char* otherColumn;
    };
    // The separator is chosen for the line as a whole: in the third case the TAB splits, so
    // "2024/04/01,メモ" stays in one field and lands in rece_date with its comma. A quote has no
    // special meaning either and is stored with the value.
    const Case cases[] = {
        {"tab line in code page 932", "tab-line-cp932.txt", false, 1, "10000001", "はらぺこあおむし",
         "世界の絵本//第2集//3", "serise"},
        {"comma line in code page 932", "comma-line-cp932.csv", false, 1, "10000001", "はらぺこあおむし", "絵本の棚",
         "putplace"},
        {"a TAB wins over an earlier comma", "comma-then-tab.txt", false, 1, "10000002", "本の題", "2024/04/01,メモ",
         "rece_date"},
        {"quotes stay part of the value", "quotes-kept.csv", false, 1, "\"10000003\"", "\"引用の本\"", "", "sub_title"},
        {"full-width blanks: kept around a word, a blank field empty", "blanks-fullwidth.txt", false, 1, "10000004",
         "\u3000本\u3000", "", "title_yomi"},
        {"UTF-8 chosen, its byte-order mark skipped", "utf8-bom.txt", true, 1, "10000007", "UTF8の本", "", "isbn"},
        {"utf8 in the file name in lower case", "list-utf8.txt", false, 1, "10000008", "名前でUTF8", "", "isbn"},
        {"a UTF-16 byte-order mark decides", "utf16-bom.txt", false, 1, "10000009", "十六ビットの本", "", "isbn"},
        {"CR, LF and CR LF end lines", "mixed-line-ends.txt", false, 3, "10000010", "一行目", "三行目", "title"},
        {"an empty file", "empty.txt", false, 0, "", "", "", "title"},
        {"header lines only", "header-only.txt", false, 0, "", "", "", "title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTextInReadOptions opt;
        opt.utf8 = c.utf8Choice;
        const TTextInFile f = cfParseTextIn(textInLines(QString::fromLatin1(c.file), c.utf8Choice), opt);
        // ASSERT leaves the whole test at the first case with a wrong row count, because the
        // checks below index by that count.
        ASSERT_EQ(f.rows.size(), c.rows);
        if (c.rows == 0) continue;
        EXPECT_EQ(at(f, 0, "accn"), c.accn);
        EXPECT_EQ(at(f, 0, "title"), c.title);
        // With three rows this is index 2, which shows that CR, LF and CR LF each ended a line and
        // none was counted twice. With one row it is the same row as above.
        EXPECT_EQ(at(f, c.rows - 1, c.otherColumn), c.other);
        EXPECT_EQ(at(f, 0, "media"), QStringLiteral("図書"));
    }
}

// Reads the file of the first case above and checks further columns. Values are kept as they are
// written in the file; changing them into stored form is left to the registration.
TEST(TextInRead, EveryFieldOfTheLayout) {
    const TTextInFile f = cfParseTextIn(textInLines(QStringLiteral("tab-line-cp932.txt")), {});
    ASSERT_EQ(f.rows.size(), 1);
    const TTextInRow& r = f.rows.first();
    EXPECT_EQ(r.rowNo, 1);
    // The kind follows from the MARC number of the line: NN12345678 begins with NN, which
    // cfTextInBookKind calls マーク.
    EXPECT_EQ(r[QStringLiteral("book_kind")], QStringLiteral("マーク"));
    EXPECT_EQ(r[QStringLiteral("rece_date")], QStringLiteral("2024/04/01"));
    EXPECT_EQ(r[QStringLiteral("writer")], QStringLiteral("エリック・カール∥作//もり ひさし∥訳"));
    // Sign and comma stay in the work table; registering the same line stores the price 1200.
    EXPECT_EQ(r[QStringLiteral("price")], QStringLiteral("￥1,200"));
    EXPECT_EQ(r[QStringLiteral("marc_no")], QStringLiteral("NN12345678"));
    EXPECT_EQ(r[QStringLiteral("ren_id")], QStringLiteral("禁帯出"));
    // The value holds a backslash and the letter n, two characters, and no line break. It becomes
    // one only when the remark is registered.
    EXPECT_EQ(r[QStringLiteral("note1")], QStringLiteral("寄贈\\n2024"));
    EXPECT_EQ(r[QStringLiteral("possess")], QStringLiteral("図書室"));
}

TEST(TextInRead, KeywordLinesJoinTheRowBefore) {
    const TTextInFile f = cfParseTextIn(textInLines(QStringLiteral("keyword-pairs.txt")), {});
    ASSERT_EQ(f.rows.size(), 2);
    // Two keyword lines are joined by a TAB into one text of word and reading in turn. The second
    // word has no reading, so the text ends in a TAB; cutting that off would break the pairs.
    EXPECT_EQ(f.rows[0][QStringLiteral("book_keyword")], QStringLiteral("こんちゅう\tコンチュウ\tずかん\t"));
    EXPECT_EQ(f.rows[0].rowNo, 1);
    // The keyword lines count: the next data line is line 4.
    EXPECT_EQ(f.rows[1].rowNo, 4);
    EXPECT_TRUE(f.rows[1][QStringLiteral("book_keyword")].isEmpty());
}

// The same lines are parsed twice, with and without the extended option, so that any difference
// comes from the option and not from the file.
TEST(TextInRead, DirectivesOnTheExtendedTabOnly) {
    const QStringList lines = textInLines(QStringLiteral("directives.txt"));
    TTextInReadOptions ext;
    ext.extended = true;
    const TTextInFile e = cfParseTextIn(lines, ext);
    ASSERT_EQ(e.rows.size(), 3);
    // The first default place wins; an empty field takes the default, a filled one keeps its value.
    EXPECT_EQ(e.rows[0][QStringLiteral("possess")], QStringLiteral("書庫"));
    EXPECT_EQ(e.rows[0][QStringLiteral("putplace")], QStringLiteral("書庫の棚"));
    EXPECT_EQ(e.rows[0][QStringLiteral("recept")], QStringLiteral("書店"));
    EXPECT_EQ(e.rows[0][QStringLiteral("estimate")], QStringLiteral("寄贈"));
    EXPECT_EQ(e.rows[1][QStringLiteral("possess")], QStringLiteral("図書室"));
    EXPECT_TRUE(e.directives.possessOff);
    EXPECT_FALSE(e.directives.receptOff) << "a blank after the directive makes it a comment";
    // A ";" line after the header is a data line.
    EXPECT_EQ(e.rows[2][QStringLiteral("rece_date")], QStringLiteral(";デフォルト財源"));
    // Numbering starts at the first data row; the directive lines before it take no number.
    EXPECT_EQ(e.rows[0].rowNo, 1);

    // Without the option there are still three rows: the directives before the header do not turn
    // into data, they just set no default and no switch.
    const TTextInFile n = cfParseTextIn(lines, {});
    ASSERT_EQ(n.rows.size(), 3);
    EXPECT_TRUE(n.rows[0][QStringLiteral("possess")].isEmpty());
    EXPECT_FALSE(n.directives.possessOff);
}

// On the extended tab the marker in the file must agree with the chosen kind: 通常 (0) wants no
// marker, 不明 (1) wants exactly one of its own. The normal tab accepts without regard to markers.
TEST(TextInRead, DataKindMarkers) {
    struct Case {
        const char* name;
        const char* file;
        bool extended;
        int chosen;
        bool accepted;
        int dataKind;
    };
    const Case cases[] = {
        {"不明 chosen, one ;不明 marker", "kind-missing.txt", true, 1, true, 1},
        {"通常 chosen, a marker in the file", "kind-missing.txt", true, 0, false, 0},
        {"紛失 chosen, a ;不明 marker", "kind-missing.txt", true, 2, false, 0},
        {"two markers", "kind-two-markers.txt", true, 1, false, 0},
        {"normal tab accepts at once", "kind-two-markers.txt", false, 0, true, 0},
        {"no marker, 通常", "directives.txt", true, 0, true, 0},
        {"no marker, 不明 chosen", "directives.txt", true, 1, false, 0},
        {"empty file, 通常", "empty.txt", true, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -1, so the comparison also shows that the function sets the kind when it
        // refuses the file, namely to 0.
        int kind = -1;
        EXPECT_EQ(fCheckFileKind(textInLines(QString::fromLatin1(c.file)), c.extended, c.chosen, kind), c.accepted);
        EXPECT_EQ(kind, c.dataKind);
    }
    // The check and the parser are separate steps. The parser does not drop the marker line: it
    // becomes row 1 with the marker as its accession number, and the real data follow as rows 2
    // and 3.
    TTextInReadOptions opt;
    opt.extended = true;
    opt.dataKind = 1;
    const TTextInFile f = cfParseTextIn(textInLines(QStringLiteral("kind-missing.txt")), opt);
    ASSERT_EQ(f.rows.size(), 3);
    EXPECT_EQ(f.rows[0][QStringLiteral("accn")], QStringLiteral(";不明"));
    EXPECT_EQ(f.rows[1].rowNo, 2);
    EXPECT_EQ(f.rows[2].rowNo, 3);
    EXPECT_EQ(f.rows[2][QStringLiteral("accn")], QStringLiteral("10000015"));
}

TEST(TextInRead, TrimAndBookKind) {
    // ASCII blanks, TAB and CR go from both ends. Full-width blanks stay beside a word, but a text
    // made of nothing else counts as empty.
    EXPECT_EQ(fTrim(QStringLiteral(" \t本 \r")), QStringLiteral("本"));
    EXPECT_EQ(fTrim(QStringLiteral("\u3000 \u3000")), QString());
    EXPECT_EQ(fTrim(QStringLiteral("\u3000本\u3000")), QStringLiteral("\u3000本\u3000"));
    struct Case {
        const char* marc;
        const char* kind;
    };
    // The first two letters decide, after leading blanks and regardless of case. A number that is
    // empty or has a single letter must not be read past its end and falls to 独自.
    for (const Case& c : {Case{"NN123", "マーク"}, Case{" nn123", "マーク"}, Case{"NX1", "修正"}, Case{"ZZ001", "独自"},
                          Case{"", "独自"}, Case{"N", "独自"}}) {
        SCOPED_TRACE(c.marc);
        EXPECT_EQ(cfTextInBookKind(QString::fromUtf8(c.marc)), QString::fromUtf8(c.kind));
    }
}

// Stored rows belong to this workstation and library; a second read replaces them.
TEST(TextInRead, StoredPerWorkstation) {
    EmptyTextIn empty;
    // Planted by SQL under a foreign client_key, so that the reads below can be seen to leave it
    // alone.
    exec(QStringLiteral(
        "insert into tmp_book_textin (lib_id, client_key, row_no, accn) values ('001', '0-other', 1, 'x')"));
    TTextInChecker chk;
    readInto(chk, QStringLiteral("mixed-line-ends.txt"));
    // The first file gives three rows and this one two. Loading two rows afterwards, not five,
    // proves the replacement.
    readInto(chk, QStringLiteral("keyword-pairs.txt"));
    const QList<TTextInRow> rows = cfLoadTextInRows();
    ASSERT_EQ(rows.size(), 2);
    // The number from the file is stored, gap included; rows are not renumbered on the way into
    // the table.
    EXPECT_EQ(rows[1].rowNo, 4);
    EXPECT_EQ(rows[0][QStringLiteral("book_keyword")], QStringLiteral("こんちゅう\tコンチュウ\tずかん\t"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tmp_book_textin where client_key = '0-other'")).toInt(), 1);
    exec(QStringLiteral("delete from tmp_book_textin where client_key = '0-other'"));
}

// Files that are no holdings text are refused with a message of the table and the reason for the log; the
// message never holds the path.
TEST(TextInRead, FilesThatAreNoHoldingsText) {
    QTemporaryDir dir;
    // One valid line with date, an empty field, accession number and title. The cases reuse its
    // bytes, so they differ only in the chosen encoding, the file name or the size.
    const QByteArray cp932 = cfToSysCodePage(QStringLiteral("2024/04/01\t\t10000001\tはらぺこあおむし\r\n"));
    writeIni(QStringLiteral("[Archive]\nMaxTextFileMB=1\n"));
    // The destructor writes the settings again even when an ASSERT leaves the test early, so the
    // cap of 1 MB does not stay in force for the tests after it.
    struct IniBack {
        ~IniBack() { writeIni(QString()); }
    } iniBack;
    // Grows by whole valid lines until it has more than 1048576 bytes, so that size is the one
    // reason to refuse it.
    QByteArray big;
    while (big.size() <= (1 << 20)) big += cp932;
    // An empty code means the file is accepted. p1 is the value put into the message: the encoding
    // that was tried, or the cap in megabytes.
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
        bool utf8;
        QString code, p1;
    };
    // The binary case passes its length of 18 because the bytes contain zeros; without it the
    // array would end after the first eight. In the third case the file name asks for UTF-8
    // although the choice says otherwise.
    const Case cases[] = {
        {"binary", QStringLiteral("nouhin.txt"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xd8", 18), false,
         QStringLiteral("00615"), QStringLiteral("Shift-JIS")},
        {"code page 932 read as UTF-8", QStringLiteral("nouhin.txt"), cp932, true, QStringLiteral("00615"),
         QStringLiteral("UTF-8")},
        {"code page 932 named as UTF-8", QStringLiteral("nouhin-utf8.txt"), cp932, false, QStringLiteral("00615"),
         QStringLiteral("UTF-8")},
        {"empty", QStringLiteral("empty.txt"), QByteArray(), false, QStringLiteral("00616"), QString()},
        {"over the cap of the settings", QStringLiteral("big.txt"), big, false, QStringLiteral("00613"),
         QStringLiteral("1")},
        {"code page 932 as chosen", QStringLiteral("good.txt"), cp932, false, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir.filePath(c.file), c.bytes);
        const TTextInFileLines f = cfReadTextInFile(path, c.utf8);
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.p1, c.p1);
        if (c.code.isEmpty()) {
            ASSERT_EQ(f.lines.size(), 1);
            EXPECT_TRUE(f.lines[0].contains(QStringLiteral("はらぺこあおむし")));
            continue;
        }
        EXPECT_TRUE(f.lines.isEmpty());
        // The full path belongs in the reason for the log. The text for the user is built from
        // code and p1 alone, and below it may not hold a single slash.
        EXPECT_TRUE(f.why.contains(path)) << f.why.toStdString();
        const QString box = cfGetMsg(QStringLiteral("I"), f.code, f.p1);
        EXPECT_FALSE(box.isEmpty());
        EXPECT_FALSE(box.contains(QLatin1Char('/'))) << box.toStdString();
    }
    // A file that cannot be found has a code of its own, apart from the codes for unsuitable
    // content.
    EXPECT_EQ(cfReadTextInFile(dir.filePath(QStringLiteral("none.txt")), false).code, QStringLiteral("00033"));
}

// A long file is stored a batch at a time: every row as read and checked, absent fields absent,
// awkward texts whole; a stop keeps the rows up to it, a failing check the rows before it.
TEST(TextInRead, ALongFileStoredAsReadAcrossBatches) {
    EmptyTextIn empty;
    QStringList lines;
    const int n = 1203;
    for (int i = 1; i <= n; ++i) {
        // Starts with 35 empty fields and fills a few by position; the joined line therefore has
        // the full number of TABs even where the last fields are empty.
        QStringList f(35);
        // Days run from 01 to 28, so each date exists: row 27 gives 28 and row 28 gives 01 again.
        f[0] = QStringLiteral("2024/04/%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        f[2] = QString::number(70000000 + i);
        // Every third title is full of characters with a meaning in SQL or array text, and one
        // character outside the 16-bit range. They must come back unchanged.
        f[3] = i % 3 == 0 ? QStringLiteral("引用\"符\\と'𠮷, (括弧) {波}\\\"NULL%1").arg(i)
                          : QStringLiteral("本%1").arg(i);
        // The word NULL as a value has to stay a text and not turn into a database null.
        if (i % 7 == 0) f[5] = QStringLiteral("NULL");
        if (i % 2) f[13] = QStringLiteral("やまだ　はなこ");
        lines << f.join(QLatin1Char('\t'));
    }
    // Stands in for the real check with a result that depends on the row number, so that a flag
    // stored with the wrong row is noticed: row 5 gets -2 and one error, row 6 gets 0 and none.
    auto flagged = [](TTextInRow& r) {
        r.flag[QStringLiteral("accn_flg")] = r.rowNo % 5 == 0 ? -2 : 0;
        r.error_count = r.rowNo % 5 == 0;
    };
    std::map<int, TTextInRow> expected;
    // The copy is taken inside the check callback after the flags are set, so it is the row just
    // as it goes to be stored.
    pSetGridValue(lines, {}, [&](TTextInRow& r) {
        flagged(r);
        expected[r.rowNo] = r;
    });
    const QList<TTextInRow> rows = cfLoadTextInRows();
    ASSERT_EQ(rows.size(), n);
    for (const TTextInRow& r : rows) {
        SCOPED_TRACE(r.rowNo);
        const TTextInRow& e = expected.at(r.rowNo);
        EXPECT_EQ(r.text, e.text);
        EXPECT_EQ(r.flg(QStringLiteral("accn_flg")), e.flg(QStringLiteral("accn_flg")));
        EXPECT_EQ(r.error_count, e.error_count);
    }
    // Absent stays null, empty stays empty.
    for (const QString& col : C_TEXTIN_TEXTS) {
        // Counted in the database itself: a column the row does not contain must be null, and one
        // it contains without text must be ''.
        int absent = 0, empty = 0;
        for (const auto& [no, e] : expected) {
            absent += !e.text.contains(col);
            empty += e.text.contains(col) && e.text.value(col).isEmpty();
        }
        SCOPED_TRACE(col.toStdString());
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from tmp_book_textin where client_key = '%1' and %2 is null")
                             .arg(cfGetClientKey(), col))
                      .toInt(),
                  absent);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from tmp_book_textin where client_key = '%1' and %2 = ''")
                             .arg(cfGetClientKey(), col))
                      .toInt(),
                  empty);
    }
    // Index 2 is row 3, the first with the awkward title; index 6 is row 7, the first whose
    // subtitle is the word NULL.
    EXPECT_EQ(rows[2][QStringLiteral("title")], QStringLiteral("引用\"符\\と'𠮷, (括弧) {波}\\\"NULL3"));
    EXPECT_EQ(rows[6][QStringLiteral("sub_title")], QStringLiteral("NULL"));

    // A 0 in stopAt or failAt switches that way of ending off, since rows are numbered from 1.
    struct Case {
        const char* name;
        int stopAt, failAt, kept;
    };
    // The stop callback says no after row 700 is taken, so 700 rows stay. The check throws before
    // row 650 is taken, so 649 stay, including those of a batch not yet full.
    for (const Case& c : {Case{"stopped", 700, 0, 700}, Case{"failed", 0, 650, 649}}) {
        SCOPED_TRACE(c.name);
        auto check = [&](TTextInRow& r) {
            if (r.rowNo == c.failAt) throw std::runtime_error("check failed");
            flagged(r);
        };
        if (c.failAt)
            EXPECT_THROW(pSetGridValue(lines, {}, check), std::runtime_error);
        else
            pSetGridValue(lines, {}, check, [&](int row) { return row < c.stopAt; });
        // The full read above left 1203 rows. Finding just the kept ones shows that a read cut
        // short has also replaced what was there.
        const QList<TTextInRow> kept = cfLoadTextInRows();
        ASSERT_EQ(kept.size(), c.kept);
        EXPECT_EQ(kept.back().rowNo, c.kept);
    }
}
