// Book-list categories and books against the real database: numbering, moves with equal and
// hidden neighbours, cascading deletes, scans and two workstations at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QSet>

#include "foundation/Func2.h"
#include "foundation/db/Connection.h"
#include "tests/printing/reading/BookListTest.h"

using namespace bokla;
using namespace bokla::test;

namespace bltest {

// Keeps the rows in the order the read function returned them, so comparing the result with a
// QList checks the order as well as which rows are there.
QList<int> idsOf(const QVector<TBookItemRow>& rows) {
    QList<int> out;
    for (const auto& r : rows) out << r.id;
    return out;
}

QList<int> idsOf(const QVector<TBookListRow>& rows) {
    QList<int> out;
    for (const auto& r : rows) out << r.id;
    return out;
}

// Counts with plain SQL and no condition on valid_flg, so hidden rows count here although the read
// functions leave them out. The table name goes into the statement as text and the table needs a
// book_item1_id column. That rules out book_item1 itself, which the delete test queries by id.
int countUnder(int b1, const char* table) {
    return scalar(QStringLiteral("select count(*) from %1 where lib_id = '%2' and book_item1_id = %3")
                      .arg(QLatin1String(table), pstrLibCode)
                      .arg(b1))
        .toInt();
}

}  // namespace bltest

using namespace bltest;

// Follows one division's targets through hiding, adding, moving and saving. Each step starts from
// the order the last one left, so the steps can't be rearranged without working out the expected
// lists again.
TEST(BookListItems, NewRowsTakeMaxPlusOneAndMovesStepOverEqualAndHiddenNeighbours) {
    TestRows rows;
    BookListTree tree(rows);
    const int b2 = tree.addDivision(QStringLiteral("区分"), 4);
    const TBookItemParent t = tree.targets(b2);
    EXPECT_EQ(idsOf(cfReadBookItems(*pconMain, t)), (QList<int>{1, 2, 3, 4}));

    // Target 4 hidden; the highest id then still counts for the next one.
    exec(
        QStringLiteral(
            "update book_item3 set valid_flg = 0 where lib_id = '%1' and book_item1_id = %2 and book_item2_id = %3 and id = 4")
            .arg(pstrLibCode)
            .arg(tree.b1)
            .arg(b2));
    // The new id comes from the highest stored id, hidden or not: 4 is hidden but still in the
    // table, so the next is 5. Counting only the three visible rows would give 4 and collide with
    // the hidden one.
    EXPECT_EQ(cfAddBookItem(*pconMain, t, QStringLiteral("5年")), 5);
    EXPECT_EQ(idsOf(cfReadBookItems(*pconMain, t)), (QList<int>{1, 2, 3, 5}));

    // ▼ on 3 steps over the hidden 4 and swaps with 5.
    EXPECT_TRUE(cfMoveBookItem(*pconMain, t, 3, false));
    // From 1, 2, 3, 5 the visible neighbour below 3 is 5, so these two change places. Had the move
    // stopped at the hidden 4, the visible list would look unchanged to the user.
    EXPECT_EQ(idsOf(cfReadBookItems(*pconMain, t)), (QList<int>{1, 2, 5, 3}));
    EXPECT_FALSE(cfMoveBookItem(*pconMain, t, 3, false));  // already the last
    EXPECT_FALSE(cfMoveBookItem(*pconMain, t, 1, true));   // already the first

    // Equal sort numbers: 1 and 2 share one; ▼ on 1 moves it below 2 only.
    exec(
        QStringLiteral(
            "update book_item3 set sort_no = 1 where lib_id = '%1' and book_item1_id = %2 and book_item2_id = %3 and id in (1, 2)")
            .arg(pstrLibCode)
            .arg(tree.b1)
            .arg(b2));
    // Swapping two equal sort numbers would change nothing, so the move has to tell them apart as
    // well. The list 1, 2, 5, 3 becomes 2, 1, 5, 3: row 1 passes its equal neighbour and doesn't
    // jump over 5.
    EXPECT_TRUE(cfMoveBookItem(*pconMain, t, 1, false));
    EXPECT_EQ(idsOf(cfReadBookItems(*pconMain, t)), (QList<int>{2, 1, 5, 3}));
    EXPECT_TRUE(cfMoveBookItem(*pconMain, t, 1, true));
    EXPECT_EQ(idsOf(cfReadBookItems(*pconMain, t)), (QList<int>{1, 2, 5, 3}));
    // Five rows exist, the hidden 4 among them, and the query doesn't filter on valid_flg. Five
    // distinct numbers therefore mean that the tie between 1 and 2 is gone and that no visible row
    // shares a number with the hidden one.
    EXPECT_EQ(
        scalar(
            QStringLiteral(
                "select count(distinct sort_no) from book_item3 where lib_id = '%1' and book_item1_id = %2 and book_item2_id = %3")
                .arg(pstrLibCode)
                .arg(tree.b1)
                .arg(b2))
            .toInt(),
        5);

    // A saved name sets updtime; a move left it alone.
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "select count(*) from book_item3 where lib_id = '%1' and book_item1_id = %2 and updtime <> instime")
                   .arg(pstrLibCode)
                   .arg(tree.b1))
            .toInt(),
        0);
    // Must come after the updtime check above, which expects no changed row in the whole
    // classification. In the order 1, 2, 5, 3 the saved target 2 sits at index 1, which is why
    // after[1] is read below.
    cpSaveBookItem(*pconMain, t, 2, QStringLiteral("２年"), QStringLiteral("低学年"));
    const auto after = cfReadBookItems(*pconMain, t);
    EXPECT_EQ(after[1].kindName, QStringLiteral("２年"));
    EXPECT_EQ(after[1].showName, QStringLiteral("低学年"));
}

// Three entries are spread over two divisions, and a1 is listed in both. A delete that went by
// accession number instead of by place in the tree would take the entry in the other division too,
// and the counts would show it.
TEST(BookListItems, DeletesTakeEverythingUnderTheRowAndNothingBeside) {
    TestRows rows;
    BookListTree tree(rows);
    const int d1 = tree.addDivision(QStringLiteral("一"), 2);
    const int d2 = tree.addDivision(QStringLiteral("二"), 2);
    CopyRow c;
    const QString a1 = rows.addCopy(c), a2 = rows.addCopy(c);
    ASSERT_TRUE(cfAddBookAccn(*pconMain, tree.books(d1, 1), a1).added());
    ASSERT_TRUE(cfAddBookAccn(*pconMain, tree.books(d1, 2), a2).added());
    // The same copy is accepted again here, because a listing in another division doesn't make it
    // a duplicate.
    ASSERT_TRUE(cfAddBookAccn(*pconMain, tree.books(d2, 1), a1).added());

    // One target: only its books go.
    cpDeleteBookItem(*pconMain, tree.targets(d1), 1);
    EXPECT_EQ(idsOf(cfReadBookItems(*pconMain, tree.targets(d1))), (QList<int>{2}));
    EXPECT_EQ(cfReadBookList(*pconMain, tree.books(d1, 2)).size(), 1);
    // Three entries less the one under target 1 of d1 leaves two: a2 under target 2 of d1, and a1
    // in d2. The bookCnt of a division adds up the books of its targets, so both divisions now
    // show 1.
    EXPECT_EQ(countUnder(tree.b1, "book_list"), 2);
    const auto divs = cfReadBookItems(*pconMain, tree.divisions());
    EXPECT_EQ(divs[0].bookCnt, 1);
    EXPECT_EQ(divs[1].bookCnt, 1);

    // A division with targets and books.
    cpDeleteBookItem(*pconMain, tree.divisions(), d1);
    EXPECT_EQ(idsOf(cfReadBookItems(*pconMain, tree.divisions())), (QList<int>{d2}));
    EXPECT_EQ(countUnder(tree.b1, "book_list"), 1);
    // Only the two targets of d2 are left; those of d1 went with their division.
    EXPECT_EQ(countUnder(tree.b1, "book_item3"), 2);

    // A classification whose children hold no books.
    cpDeleteAllBookList(*pconMain, tree.books(d2, 1));
    // Emptying the list takes the books but keeps the targets, so the next delete meets a
    // classification with divisions and targets and no books at all.
    EXPECT_EQ(cfReadBookItems(*pconMain, tree.divisions())[0].bookCnt, 0);
    // The top level has no parent, so the level number 1 is enough and the ids above stay at their
    // defaults.
    cpDeleteBookItem(*pconMain, {1}, tree.b1);
    for (const char* t : {"book_item2", "book_item3", "book_list"}) EXPECT_EQ(countUnder(tree.b1, t), 0) << t;
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_item1 where lib_id = '%1' and id = %2")
                         .arg(pstrLibCode)
                         .arg(tree.b1))
                  .toInt(),
              0);
    // The starting classifications stay.
    EXPECT_GE(scalar(QStringLiteral("select count(*) from book_item3 where lib_id = '%1' and book_item1_id in (1, 2)")
                         .arg(pstrLibCode))
                  .toInt(),
              24);
}

// Runs a row of scans against one list. Apart from the first, none may add an entry, so the list
// must still hold a single book when the table is done.
TEST(BookListBooks, ScansAreNormalisedAndRefusedWithTheirMessages) {
    TestRows rows;
    BookListTree tree(rows);
    const int d = tree.addDivision(QStringLiteral("区分"), 1);
    const TBookItemParent p = tree.books(d, 1);
    CopyRow c;
    const QString accn = rows.addCopy(c);
    // addCopy() hands back only the accession number, so the title's id is read from the database.
    // With it in c, the next addCopy() makes a second copy of the same title instead of a new
    // title.
    c.bookId = scalar(QStringLiteral("select book_id from book_local where accn = '%1'").arg(accn)).toInt();
    const QString sameTitle = rows.addCopy(c);
    CopyRow w;
    w.valid = 0;
    w.lossId = QStringLiteral("01");
    const QString withdrawn = rows.addCopy(w);
    CopyRow ill;
    ill.illFlg = 2;
    const QString borrowed = rows.addCopy(ill);
    QString wide;
    // Shifts each digit to its full-width form, which starts at U+FF10: '7' becomes U+FF17. This
    // works only while accession numbers consist of digits.
    for (QChar ch : accn) wide += QChar(ch.unicode() - u'0' + 0xFF10);

    // The order of the cases matters. The first puts accn on the list, and the three duplicate
    // cases after it are refused only because that entry is there.
    struct Case {
        const char* name;
        QString text;
        QString code;   // kind + code, or the literal text
        QString shown;  // the number the field shows; empty: not checked
    } cases[] = {
        {"blanks and start/stop characters around", QStringLiteral("  A") + accn + QStringLiteral("B "), QString(),
         accn},
        {"the same number again", accn, kBookListDuplicate, accn},
        {"another copy of a listed title", sameTitle, kBookListDuplicate, sameTitle},
        {"full-width digits", wide, kBookListDuplicate, accn},
        {"a withdrawn copy", withdrawn, QStringLiteral("I00020"), {}},
        {"a number of no copy", QStringLiteral("99999999"), QStringLiteral("I00020"), {}},
        {"a copy borrowed from another school", borrowed, QStringLiteral("I00020"), {}},
        {"full-width blanks only", QStringLiteral("　　　"), QStringLiteral("I00021"), {}},
        {"nothing", QString(), QStringLiteral("I00021"), {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const TBookScan r = cfAddBookScan(*pconMain, p, k.text);
        EXPECT_EQ(r.added(), k.code.isEmpty());
        // A refusal carries either a literal text or a kind and a code, and the text is compared
        // when there is one. For an added book all of them are empty, which matches the empty code
        // of the first case.
        EXPECT_EQ(r.msgText.isEmpty() ? r.msgKind + r.msgCode : r.msgText, k.code);
        if (!k.shown.isEmpty()) EXPECT_EQ(r.accn, k.shown);
    }
    const auto list = cfReadBookList(*pconMain, p);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].accn, accn);
    EXPECT_EQ(list[0].title, QStringLiteral("テストの本"));

    // A copy withdrawn later drops out of the list and the counts and comes back as "new".
    exec(QStringLiteral("update book_list set valid_flg = 0 where lib_id = '%1' and accn = '%2'")
             .arg(pstrLibCode, accn));
    EXPECT_TRUE(cfReadBookList(*pconMain, p).isEmpty());
    EXPECT_EQ(cfReadBookItems(*pconMain, tree.targets(d))[0].bookCnt, 0);
    // sameTitle was refused as a duplicate in the table above. Now the only entry of that title is
    // hidden and no longer counts, so the copy is taken. The hidden entry still holds id 1, which
    // makes the new id 2.
    const TBookScan again = cfAddBookScan(*pconMain, p, sameTitle);
    EXPECT_EQ(again.newId, 2);  // above the hidden entry
    cpDeleteAllBookList(*pconMain, p);
    // countUnder() sees hidden rows too, so zero means that clearing the list removed the hidden
    // entry along with the visible one.
    EXPECT_EQ(countUnder(tree.b1, "book_list"), 0);
}

TEST(BookListBooks, MovesOfBooksSkipHiddenEntries) {
    TestRows rows;
    BookListTree tree(rows);
    const int d = tree.addDivision(QStringLiteral("区分"), 1);
    const TBookItemParent p = tree.books(d, 1);
    // Without a given book id each copy gets a title of its own; copies of one title would be
    // refused as duplicates and stop the test here.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(cfAddBookAccn(*pconMain, p, rows.addCopy()).added());
    // Entry ids start again under each target. Classification and id are enough to hit one row
    // here because the tree has just one division with one target.
    exec(QStringLiteral("update book_list set valid_flg = 0 where lib_id = '%1' and book_item1_id = %2 and id = 2")
             .arg(pstrLibCode)
             .arg(tree.b1));
    EXPECT_EQ(idsOf(cfReadBookList(*pconMain, p)), (QList<int>{1, 3}));
    // Entry 1 passes the hidden 2 and changes places with 3, giving 3, 1.
    EXPECT_TRUE(cfMoveBookItem(*pconMain, p, 1, false));
    EXPECT_EQ(idsOf(cfReadBookList(*pconMain, p)), (QList<int>{3, 1}));
    cpDeleteBookListEntry(*pconMain, p, 3);
    EXPECT_EQ(idsOf(cfReadBookList(*pconMain, p)), (QList<int>{1}));
}

// Two connections add to the same target at the same moment. Each round offers four copies of
// three titles, so exactly three adds must succeed whichever thread comes first.
TEST(BookListBooks, TwoWorkstationsAddingAtOnceKeepIdsOrderAndTitlesUnique) {
    TestRows rows;
    BookListTree tree(rows);
    const int d = tree.addDivision(QStringLiteral("区分"), 1);
    const TBookItemParent p = tree.books(d, 1);
    db::Connection a, b;
    a.open(cfDbConnecString(QString(), dbName()));
    b.open(cfDbConnecString(QString(), dbName()));
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        // All copies are made before the threads start. The threads then use only their own
        // connection, the parent they read, and the two atomic counters.
        const QString own1 = rows.addCopy(), own2 = rows.addCopy();
        CopyRow c;
        const QString shared = rows.addCopy(c);
        c.bookId = scalar(QStringLiteral("select book_id from book_local where accn = '%1'").arg(shared)).toInt();
        const QString sharedTwin = rows.addCopy(c);
        std::atomic<int> errors{0}, added{0};
        auto add = [&](db::Connection& conn, const QString& mine, const QString& common) {
            // An exception that leaves a thread function ends the whole program, so it is caught
            // and counted here and checked after the joins.
            try {
                for (const QString& n : {mine, common})
                    if (cfAddBookAccn(conn, p, n).added()) ++added;
            } catch (const std::exception&) {
                ++errors;
            }
        };
        std::thread ta([&] { add(a, own1, shared); });
        std::thread tb([&] { add(b, own2, sharedTwin); });
        ta.join();
        tb.join();
        EXPECT_EQ(errors.load(), 0);
        EXPECT_EQ(added.load(), 3);  // one of the two copies of the shared title
    }
    // 15 rounds with three accepted titles each make 45. The distinct counts below must reach the
    // same figure: a shared sort_no would mean two adds took the same number, and a shared book_id
    // that both twins got in.
    EXPECT_EQ(countUnder(tree.b1, "book_list"), 45);
    EXPECT_EQ(scalar(QStringLiteral(
                         "select count(distinct sort_no) from book_list where lib_id = '%1' and book_item1_id = %2")
                         .arg(pstrLibCode)
                         .arg(tree.b1))
                  .toInt(),
              45);
    EXPECT_EQ(scalar(QStringLiteral(
                         "select count(distinct book_id) from book_list where lib_id = '%1' and book_item1_id = %2")
                         .arg(pstrLibCode)
                         .arg(tree.b1))
                  .toInt(),
              45);
}

// One thread deletes a division while the other adds a book and a target to it. Either may win, so
// the outcome of the adds isn't checked, only that nothing throws and no row is left without its
// parent.
TEST(BookListItems, TwoWorkstationsAddingAndDeletingLeaveNoOrphans) {
    TestRows rows;
    BookListTree tree(rows);
    db::Connection a, b;
    a.open(cfDbConnecString(QString(), dbName()));
    b.open(cfDbConnecString(QString(), dbName()));
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        // Each round needs a division of its own, since the delete takes it away.
        const int d = tree.addDivision(QStringLiteral("区分"), 1);
        const QString accn = rows.addCopy();
        std::atomic<int> errors{0};
        std::thread ta([&] {
            try {
                cpDeleteBookItem(a, tree.divisions(), d);
            } catch (const std::exception&) {
                ++errors;
            }
        });
        std::thread tb([&] {
            try {
                cfAddBookAccn(b, tree.books(d, 1), accn);
                cfAddBookItem(b, tree.targets(d), QStringLiteral("追加"));
            } catch (const std::exception&) {
                ++errors;
            }
        });
        ta.join();
        tb.join();
        EXPECT_EQ(errors.load(), 0);
        // Looks for books whose target is gone; the next query looks for targets whose division is
        // gone. Both cover the whole classification, so leftovers of earlier rounds would show
        // too.
        EXPECT_EQ(
            scalar(QStringLiteral(
                       "select count(*) from book_list bl where lib_id = '%1' and book_item1_id = %2 and not exists"
                       " (select 1 from book_item3 t where t.lib_id = bl.lib_id and t.book_item1_id = bl.book_item1_id"
                       " and t.book_item2_id = bl.book_item2_id and t.id = bl.book_item3_id)")
                       .arg(pstrLibCode)
                       .arg(tree.b1))
                .toInt(),
            0);
        EXPECT_EQ(
            scalar(QStringLiteral(
                       "select count(*) from book_item3 t where lib_id = '%1' and book_item1_id = %2 and not exists"
                       " (select 1 from book_item2 d where d.lib_id = t.lib_id and d.book_item1_id = t.book_item1_id"
                       " and d.id = t.book_item2_id)")
                       .arg(pstrLibCode)
                       .arg(tree.b1))
                .toInt(),
            0);
    }
}

TEST(BookListItems, TwoWorkstationsAddingTargetsAtOnceTakeTurnsOnTheNumbers) {
    TestRows rows;
    BookListTree tree(rows);
    // Starts with no targets, so the rows counted at the end are exactly those the two threads
    // added.
    const int d = tree.addDivision(QStringLiteral("区分"), 0);
    db::Connection a, b;
    a.open(cfDbConnecString(QString(), dbName()));
    b.open(cfDbConnecString(QString(), dbName()));
    std::atomic<int> errors{0};
    // Each thread appends to its own list, because two threads must not write to one QList without
    // a lock.
    QList<int> idsA, idsB;
    auto add = [&](db::Connection& conn, QList<int>& ids) {
        for (int k = 0; k < 20; ++k) {
            try {
                ids << cfAddBookItem(conn, tree.targets(d), QStringLiteral("同時"));
            } catch (const std::exception&) {
                ++errors;
            }
        }
    };
    std::thread ta([&] { add(a, idsA); });
    std::thread tb([&] { add(b, idsB); });
    ta.join();
    tb.join();
    EXPECT_EQ(errors.load(), 0);
    const auto shown = cfReadBookItems(*pconMain, tree.targets(d));
    ASSERT_EQ(shown.size(), 40);
    // A set drops repeats, so it reaches 40 only if all 2 x 20 rows differ. Two threads reading
    // the same highest number before either wrote would leave fewer.
    QSet<int> ids, sorts;
    for (const auto& r : shown) {
        ids << r.id;
        sorts << r.sortNo;
    }
    EXPECT_EQ(ids.size(), 40);
    EXPECT_EQ(sorts.size(), 40);
}
