// The own-collection search: accession numbers, readings, a record once however many
// copies, numeric order, the book-number entry.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "catalogue/SelectLocal.h"
#include "foundation/SearchKey.h"
#include "foundation/Queries.h"
#include "tests/catalogue/AllocTest.h"
#include "tests/support/Typing.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A record with search keys made from its title, author and keyword, and its copies.
int addKeyedRecord(TestRows& rows, const QString& title, const QString& author, const QString& keyword, int id = 0) {
    // An id of 0 leaves the numbering to TestRows; any other id inserts the row under exactly that
    // number, which the ordering case needs.
    if (id == 0)
        id = rows.addRecord({.title = title});
    else {
        // The title is spliced between quotes here, so a title passed with a fixed id must not
        // hold a single quote. The update below binds its values and has no such limit.
        exec(QStringLiteral("insert into book (book_id, title1, valid_flg) values (%1, '%2', 1)").arg(id).arg(title));
        // TestRows did not insert this row, so its deletion is registered by hand. The lambda
        // takes id by value because it runs after this function has returned.
        rows.onCleanup([id] { exec(QStringLiteral("delete from book where book_id = %1").arg(id)); });
    }
    QueryPtr q = cfMkQuery(false);
    q->setSql(
        QStringLiteral("update book set sk_title = :t, sk_auth = :a, sk_keyword = :k, writerlist = :w, edit_kind = 2"
                       " where book_id = :id"));
    // The stored keys are made with the program's own key functions, so the cases below can type
    // hiragana or half-width kana and still expect a match.
    q->bind(QStringLiteral("t"), cfKeyWord(cfMkStr(title)));
    q->bind(QStringLiteral("a"), cfKeyWord(cfMkStr(author)));
    q->bind(QStringLiteral("k"), cfKeyWord(cfMkStr(keyword)));
    q->bind(QStringLiteral("w"), author);
    q->bind(QStringLiteral("id"), id);
    q->exec();
    return id;
}

// Reads the result list that cfSearchLocal leaves in tmp_search_marc, in sortno order. With no
// rows string_agg gives null, which becomes an empty string, and SkipEmptyParts turns that into an
// empty list rather than a list with one empty entry.
QStringList listedIds() {
    return scalar(QStringLiteral("select string_agg(jpno, ',' order by sortno) from tmp_search_marc"))
        .toString()
        .split(QLatin1Char(','), Qt::SkipEmptyParts);
}

}  // namespace

TEST(LocalSearch, ReadingsCopiesAndOrder) {
    TestRows rows;
    const int three =
        addKeyedRecord(rows, QStringLiteral("ウチュウノズカン"), QStringLiteral("ヤマダ"), QStringLiteral("ホシ"));
    // Three copies on one record: a search that listed copies instead of records would show this
    // id three times.
    for (int i = 0; i < 3; ++i) rows.addCopy({.bookId = three});
    // ウチュウ stands only in the author here, so the plain title search must leave this record out.
    const int author =
        addKeyedRecord(rows, QStringLiteral("キョウリュウ"), QStringLiteral("ウチュウ タロウ"), QString());
    rows.addCopy({.bookId = author});
    // Ids whose text order differs from their number order.
    const int small = addKeyedRecord(rows, QStringLiteral("ホシノウチュウ"), QString(), QString(), 9999990);
    // As text 10000001 comes before 9999990, because 1 sorts before 9; as a number it comes after.
    // The first case expects the number order, so sorting the ids as strings would fail it.
    const int large = addKeyedRecord(rows, QStringLiteral("ウチュウトホシ"), QString(), QString(), 10000001);
    rows.addCopy({.bookId = small});
    rows.addCopy({.bookId = large});
    // This title and the next two also contain ウチュウ, yet no case expects them: a record without
    // copies, one whose only copy has illFlg 2 and one whose only copy is not valid stay out of
    // the list.
    const int noCopy = addKeyedRecord(rows, QStringLiteral("ウチュウノナイホン"), QString(), QString());
    const int otherSchool = addKeyedRecord(rows, QStringLiteral("ウチュウノカリモノ"), QString(), QString());
    rows.addCopy({.bookId = otherSchool, .illFlg = 2});
    const int invalidCopy = addKeyedRecord(rows, QStringLiteral("ウチュウノムコウ"), QString(), QString());
    rows.addCopy({.bookId = invalidCopy, .valid = 0});
    Q_UNUSED(noCopy);
    const auto ids = [](std::initializer_list<int> l) {
        QStringList s;
        for (int i : l) s << QString::number(i);
        return s;
    };
    // Words within one field must all match: ウチュウ ズカン finds only the first record. Separate fields
    // widen the result: ノズカン matches one title, タロウ another record's author, and both are listed.
    // ホシ as keyword skips the two records that have it only in the title. Taken as wildcards, %
    // would match every title and ウ_ュウ would match ウチュウ, so both expect an empty list.
    struct Case {
        const char* name;
        QString title, author, keyword;
        QStringList found;
    } cases[] = {
        {"one title word: each record once, by number", QStringLiteral("ウチュウ"), {}, {}, ids({three, small, large})},
        {"two title words", QStringLiteral("ウチュウ ズカン"), {}, {}, ids({three})},
        {"hiragana and half-width typed", QStringLiteral("うちゅう　ｽﾞｶﾝ"), {}, {}, ids({three})},
        {"title or author", QStringLiteral("ノズカン"), QStringLiteral("タロウ"), {}, ids({three, author})},
        {"keyword only", {}, {}, QStringLiteral("ホシ"), ids({three})},
        {"percent is a character", QStringLiteral("%"), {}, {}, {}},
        {"underscore is a character", QStringLiteral("ウ_ュウ"), {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The searches run one after another on the same table, so each call has to replace the
        // rows of the one before. The returned hit count must agree with the rows listed.
        const TLocalSearch found = cfSearchLocal(c.title, c.author, c.keyword);
        EXPECT_EQ(listedIds(), c.found);
        EXPECT_EQ(found.hits, c.found.size());
    }
}

TEST(LocalSearch, AccessionNumbersByScanAndTheDialogsResult) {
    TestRows rows;
    MsgRecorder recorder;
    const int record = addKeyedRecord(rows, QStringLiteral("ウチュウノズカン"), QString(), QString());
    const QString accn = rows.addCopy({.bookId = record});
    // The borrowed copy belongs to the same record as the good one, so a refusal can only come
    // from the copy itself and not from its record.
    const QString borrowed = rows.addCopy({.bookId = record, .illFlg = 2});
    struct Case {
        const char* name;
        QString scan;
        QString message;  // empty: the dialog closes with the record
    } cases[] = {
        {"empty field", QString(), QStringLiteral("I00021")},
        {"copy borrowed from another school", borrowed, QStringLiteral("I00053")},
        {"no such copy", QStringLiteral("99999999"), QStringLiteral("I00053")},
        {"the copy", accn, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder outlives the rounds. Clearing it makes lastCode empty when a case shows no
        // message, which is what the last case expects.
        recorder.calls.clear();
        TfSelectLocal dialog;
        ModalDriver drive;
        bool stayedOpen = false;
        // The handler is registered before the dialog runs, because execGuarded returns only once
        // the dialog has closed.
        drive.when("bokla::TfSelectLocal", [&](QWidget* w) {
            auto* edit = child<QLineEdit>(w, "edtAccn");
            EXPECT_EQ(w->focusWidget(), edit);
            // pblnBookId is not set in this test, so the book-number field has to stay hidden.
            EXPECT_FALSE(child<QLineEdit>(w, "edtBookid")->isVisible());
            // The scan is sent to the window and not to the field, so it lands in edtAccn only
            // while that field has the focus, as checked above. The events must be processed
            // before the visibility is read.
            queueScan(w->windowHandle(), c.scan);
            QApplication::processEvents();
            stayedOpen = w->isVisible();
            // A refused scan leaves the dialog open, and without this press it would not return.
            // An accepted scan has already closed it.
            if (w->isVisible()) press(w, "btCancel");
        });
        const int result = execGuarded(dialog);
        EXPECT_TRUE(drive.idle());
        EXPECT_EQ(recorder.lastCode(), c.message);
        EXPECT_EQ(stayedOpen, !c.message.isEmpty());
        // A cancelled dialog reports -1, so a caller can tell it from a chosen record.
        EXPECT_EQ(dialog.pBook_id, c.message.isEmpty() ? record : -1);
        EXPECT_EQ(result, c.message.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST(LocalSearch, ReadingSearchListDetailAndBookNumber) {
    TestRows rows;
    MsgRecorder recorder;
    const int record = addKeyedRecord(rows, QStringLiteral("ウチュウノズカン"), QStringLiteral("ヤマダ"), QString());
    for (int i = 0; i < 3; ++i) rows.addCopy({.bookId = record});
    TfSelectLocal dialog;
    // Makes the dialog show edtBookid, which the steps below type into.
    dialog.pblnBookId = 1;
    ModalDriver drive;
    drive.when("bokla::TfSelectLocal", [&](QWidget* w) {
        EXPECT_EQ(child<QLabel>(w, "lblMsg")->text(),
                  QStringLiteral("蔵書番号を読み取るか入力するか、ヨミで検索してください。最大300件まで表示します。"));
        // With nothing typed in any field the search is refused. This is recorder.calls[0], so the
        // two messages checked further down are at 1 and 2.
        press(w, "btSearch");
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00043"));
        // The blanks around the word are stripped, and the field itself shows the stripped text
        // after the search.
        typeInField(child<QLineEdit>(w, "edtTitle"), QStringLiteral(" ウチュウ "));
        press(w, "btSearch");
        EXPECT_EQ(child<QLineEdit>(w, "edtTitle")->text(), QStringLiteral("ウチュウ"));
        EXPECT_EQ(child<QLabel>(w, "lblCnt")->text(), QStringLiteral("1件見つかりました。"));
        auto* grid = child<QTableWidget>(w, "DBGrid2");
        EXPECT_EQ(grid->rowCount(), 1);
        EXPECT_EQ(column(grid, 0).first(), QStringLiteral("独自"));
        EXPECT_EQ(column(grid, 5).first(), QStringLiteral("ヤマダ"));
        auto* bookid = child<QLineEdit>(w, "edtBookid");
        EXPECT_TRUE(bookid->isVisible());
        // An empty number and one that is not all digits give different messages, 00057 and 00065.
        // The total of three calls also proves that the successful search showed none.
        for (const char* text : {"", "12x"}) {
            bookid->clear();
            typeInField(bookid, QString::fromLatin1(text));
            QTest::keyClick(bookid, Qt::Key_Return);
        }
        EXPECT_EQ(recorder.calls.size(), 3u);
        EXPECT_EQ(recorder.calls[1].code, QStringLiteral("00057"));
        EXPECT_EQ(recorder.calls[2].code, QStringLiteral("00065"));
        // The click opens the detail window, which is modal, so it is put off until this handler
        // has returned.
        later(w, [grid] { clickCell(grid, 0, 2); });
    });
    drive.when("bokla::TfBook_Detail", [&](QWidget* w) { press(w, "btClose"); });
    // The same dialog is driven a second time once the detail window is closed. Opening the detail
    // must not choose the record; the double click does that and closes the dialog.
    drive.when("bokla::TfSelectLocal", [&](QWidget* w) { doubleClickCell(child<QTableWidget>(w, "DBGrid2"), 0, 3); });
    execGuarded(dialog);
    EXPECT_TRUE(drive.idle());
    EXPECT_EQ(dialog.pBook_id, record);

    // A second dialog takes the record straight from its number, with no search before it.
    TfSelectLocal byNumber;
    byNumber.pblnBookId = 1;
    drive.when("bokla::TfSelectLocal", [&](QWidget* w) {
        auto* bookid = child<QLineEdit>(w, "edtBookid");
        typeInField(bookid, QString::number(record));
        QTest::keyClick(bookid, Qt::Key_Return);
    });
    execGuarded(byNumber);
    EXPECT_TRUE(drive.idle());
    EXPECT_EQ(byNumber.pBook_id, record);
}
