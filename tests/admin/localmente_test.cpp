// Accession-number maintenance: the repair of blanks at the ends, in order and only where the
// new number is free, carrying loans, reservations and book-list entries; the list of numbers
// left, the related copies matched as text, and the screen's question before anything changes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTableWidget>

#include "admin/LocalMente.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "tests/admin/AdminTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

QString accnOfLoan(int id) {
    return scalar(QStringLiteral("select accn from rental where lib_id = %1 and id = %2")
                      .arg(cfAddQuote(pstrLibCode))
                      .arg(id))
        .toString();
}

QStringList accnsOf(const QVector<TLocalMenteRow>& rows) {
    QStringList out;
    for (const TLocalMenteRow& r : rows) out << r.accn;
    return out;
}

bool copyExists(const QString& accn) {
    return scalar(QStringLiteral("select count(*) from book_local where lib_id = %1 and accn = %2")
                      .arg(cfAddQuote(pstrLibCode), cfAddQuote(accn)))
               .toInt() == 1;
}

}  // namespace

TEST(LocalMente, RepairsRunInOrderWhereTheNewNumberIsFreeAndTakeTheCopysRowsAlong) {
    TestRows rows;
    const QString user = rows.addUser({});
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
    // "123 " and "123": the shorter number is taken, so the blank becomes "_".
    const QString taken = rows.addCopy({QStringLiteral("T") + stamp});
    const QString trailing = rows.addCopy({taken + QStringLiteral(" ")});
    // " 456" alone: the blank goes.
    const QString leading = rows.addCopy({QStringLiteral(" L") + stamp});
    // "789　　": one blank by the second repair, the other turned into "_" by the sixth.
    const QString twoWide = rows.addCopy({QStringLiteral("W") + stamp + QStringLiteral("　　")});
    // A copy borrowed from another school stays as it is.
    CopyRow ill;
    ill.accn = QStringLiteral("I") + stamp + QStringLiteral(" ");
    ill.illFlg = 2;
    const QString borrowed = rows.addCopy(ill);
    const int loan = rows.addLoan({leading, user, true, 1, QDate(2024, 5, 1)});
    const int history = rows.addLoan({twoWide, user, false, 1, QDate(2024, 4, 1)});
    const int reserve = rows.addReservation(
        0 + scalar(QStringLiteral("select book_id from book_local where accn = ") + cfAddQuote(leading)).toInt(), user,
        leading);
    (void)reserve;

    EXPECT_EQ(cfAccnRepairCount(), 3);
    const QVector<TAccnRepair> done = cfRepairAccns(nullptr);
    ASSERT_EQ(done.size(), 4);
    EXPECT_TRUE(copyExists(taken + QStringLiteral("_")));
    EXPECT_TRUE(copyExists(QStringLiteral("L") + stamp));
    EXPECT_TRUE(copyExists(QStringLiteral("W") + stamp + QStringLiteral("_")));
    EXPECT_TRUE(copyExists(borrowed));
    EXPECT_FALSE(copyExists(trailing));
    // The open loan, the history and the reservation follow their copies.
    EXPECT_EQ(accnOfLoan(loan), QStringLiteral("L") + stamp);
    EXPECT_EQ(accnOfLoan(history), QStringLiteral("W") + stamp + QStringLiteral("_"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from reserve where put_accn = ") +
                     cfAddQuote(QStringLiteral("L") + stamp))
                  .toInt(),
              1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from operation_log where naiyo like '蔵書番号修正(%") + stamp +
                     QStringLiteral("%'"))
                  .toInt(),
              4);
    // What is left for the librarian: the two "_" numbers; the borrowed copy is not listed.
    const QStringList listed = accnsOf(cfProblemAccns());
    EXPECT_TRUE(listed.contains(taken + QStringLiteral("_")));
    EXPECT_TRUE(listed.contains(QStringLiteral("W") + stamp + QStringLiteral("_")));
    EXPECT_FALSE(listed.contains(borrowed));
    EXPECT_EQ(cfAccnRepairCount(), 0);
    // Clean-up of the renamed copies (the builder knows the old numbers).
    for (const QString& a : {taken + QStringLiteral("_"), QStringLiteral("L") + stamp,
                             QStringLiteral("W") + stamp + QStringLiteral("_")}) {
        exec(QStringLiteral("delete from reserve where put_accn = ") + cfAddQuote(a));
        exec(QStringLiteral("delete from book_local where accn = ") + cfAddQuote(a));
    }
}

TEST(LocalMente, RelatedCopiesMatchTheCoreAsTextNotAsAPattern) {
    TestRows rows;
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
    const QString problem = rows.addCopy({QStringLiteral("_P%") + stamp + QStringLiteral(" ")});
    const QString same = rows.addCopy({QStringLiteral("xP%") + stamp});
    const QString wildcardOnly = rows.addCopy({QStringLiteral("xPz") + stamp});
    const QStringList related = accnsOf(cfRelatedAccns(problem));
    EXPECT_TRUE(related.contains(problem));
    EXPECT_TRUE(related.contains(same));
    EXPECT_FALSE(related.contains(wildcardOnly)) << "a '%' in the number is no wildcard";
    // Only marks: the empty core is in every number.
    EXPECT_EQ(
        cfRelatedAccns(QStringLiteral("_ 　")).size(),
        scalar(QStringLiteral("select count(*) from book_local where lib_id = ") + cfAddQuote(pstrLibCode)).toInt());
}

TEST(LocalMente, DeletingACopyTakesItsBookListEntriesInOneGo) {
    TestRows rows;
    const QString accn = rows.addCopy({});
    exec(QStringLiteral(
             "insert into book_list (lib_id, book_item1_id, book_item2_id, book_item3_id, id, book_id, accn, sort_no)"
             " select lib_id, 9991, 9992, 9993, 1, book_id, accn, 1 from book_local where accn = ") +
         cfAddQuote(accn));
    cpDeleteLocal(accn);
    EXPECT_FALSE(copyExists(accn));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_list where accn = ") + cfAddQuote(accn)).toInt(), 0);
}

TEST(LocalMente, TheScreenAsksBeforeRepairingAndNoChangesNothing) {
    AdminScreens screens;
    MsgRecorder boxes;
    TestRows rows;
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
    const QString blank = rows.addCopy({QStringLiteral("S") + stamp + QStringLiteral(" ")});
    boxes.answer = [](const MsgBoxCall&) { return mrNo; };
    {
        Screen s(710);
        ASSERT_TRUE(s.form);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00681"));
        EXPECT_TRUE(copyExists(blank));
        auto* grid = s.child<QTableWidget>("DBGrid2");
        bool listed = false;
        for (int r = 0; r < grid->rowCount(); ++r)
            listed = listed || grid->item(r, TfLocalMente::colAccn)->text() == blank;
        EXPECT_TRUE(listed);
    }
    boxes.answer = [](const MsgBoxCall&) { return mrYes; };
    {
        Screen s(710);
        EXPECT_FALSE(copyExists(blank));
        EXPECT_TRUE(copyExists(QStringLiteral("S") + stamp));
    }
    exec(QStringLiteral("delete from book_local where accn = ") + cfAddQuote(QStringLiteral("S") + stamp));
}
