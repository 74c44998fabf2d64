#include <gtest/gtest.h>

#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/PlayWave.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "foundation/TextConv.h"
#include "foundation/Scramble.h"
#include "foundation/NumDate.h"
#include "foundation/CheckDigit.h"
#include "foundation/Barcode.h"
#include "foundation/MasterList.h"
#include "foundation/ImeReading.h"
#include "ill/IllBook.h"
#include "tests/ill/IllTest.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using test::scalar;

namespace {

// A borrowed book's line in the TAB form, with the fields a case sets.
QString bookLine(const QString& accn, const QString& vol, const QString& authors, const QString& readings,
                 const QString& lender = QStringLiteral("S009")) {
    QStringList f(26, QStringLiteral(" "));
    f[0] = QStringLiteral("1");
    f[1] = QStringLiteral("S009-1");
    f[2] = lender;
    f[3] = QStringLiteral("むこう小学校");
    f[6] = accn;
    f[7] = QStringLiteral("B") + accn;
    f[11] = QStringLiteral("借りた本");
    f[13] = vol;
    f[16] = authors;
    f[17] = readings;
    f[23] = QStringLiteral("1200");
    return f.join(QLatin1Char('\t'));
}

bool enter(const QString& line) {
    pconMain->beginTransaction();
    try {
        cfIllAddBorrowBook(QStringLiteral("S001"), line, QStringLiteral("0"), QDate(2026, 5, 1), 0, QString(), QString());
        pconMain->commit();
        return true;
    } catch (const std::exception&) {
        pconMain->rollback();
        return false;
    }
}

}  // namespace

TEST(IllBook, ABorrowedBookBecomesABookAndACopyOfTheLender) {
    test::IllLibrary lib;
    test::exec(QStringLiteral("delete from m_writerdiv where lib_id = '001' and kind_name = 'テスト役'"));
    struct Case {
        const char* name;
        QString vol, authors, readings;
        QString volSort, writers;
    } cases[] = {
        {"a plain number volume", QStringLiteral("3"), QStringLiteral("山田太郎"), QStringLiteral("ヤマダタロウ"),
         QStringLiteral("000003"), QStringLiteral("1:山田太郎:ヤマダタロウ:-")},
        {"full-width digits", QStringLiteral("３"), QString(), QString(), QString(), QString()},
        {"two authors, three readings, a role", QStringLiteral("上"), QStringLiteral("山田太郎//佐藤花子【テスト役】"),
         QStringLiteral("ヤマダタロウ//サトウハナコ//スズキ"), QString(),
         QStringLiteral("1:山田太郎:ヤマダタロウ:-,2:佐藤花子:サトウハナコ:テスト役,3:-:スズキ:-")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString accn = QStringLiteral("ZI00080") + QString::number(++n);
        ASSERT_TRUE(enter(bookLine(accn, c.vol, c.authors, c.readings)));
        EXPECT_EQ(scalar(QStringLiteral("select l.ill_flg || ':' || l.ill_lib_id || ':' || l.ill_barcode || ':' || l.ren_id"
                                        " || ':' || l.open_flg || ':' || l.ill_term_date || ':' || coalesce(b.vol_sort, '')"
                                        " from book_local l join book b on b.book_id = l.book_id where l.accn = '%1'").arg(accn))
                      .toString(),
                  QStringLiteral("2:S009:B%1:0:0:2026-05-01:%2").arg(accn, c.volSort));
        EXPECT_EQ(scalar(QStringLiteral("select coalesce(string_agg(w.seq || ':' || coalesce(w.writer_name, '-') || ':' ||"
                                        " coalesce(w.writer_namey, '-') || ':' || coalesce(w.writerdiv_name, '-'), ',' order by w.seq), '')"
                                        " from book_writer w join book_local l on l.book_id = w.book_id where l.accn = '%1'").arg(accn))
                      .toString(),
                  c.writers);
    }
    // The role is made once.
    ASSERT_TRUE(enter(bookLine(QStringLiteral("ZI000809"), QString(), QStringLiteral("誰か【テスト役】"), QString())));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_writerdiv where lib_id = '001' and kind_name = 'テスト役'")).toInt(), 1);
    test::exec(QStringLiteral("delete from m_writerdiv where lib_id = '001' and kind_name = 'テスト役'"));
}

TEST(IllBook, OnlyABorrowedCopyOfTheSameLenderGivesWay) {
    test::IllLibrary lib;
    test::TestRows rows;
    const QString line = bookLine(QStringLiteral("ZI000811"), QString(), QString(), QString());
    ASSERT_TRUE(enter(line));
    const int first = scalar(QStringLiteral("select book_id from book_local where accn = 'ZI000811'")).toInt();
    ASSERT_TRUE(enter(line));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) || ':' || max(book_id) from book_local where accn = 'ZI000811'")).toString(),
              QStringLiteral("1:%1").arg(first));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book where book_id = %1").arg(first)).toInt(), 1);
    // Another lender's book, or an own copy, under that number is refused and nothing changes.
    EXPECT_FALSE(enter(bookLine(QStringLiteral("ZI000811"), QString(), QString(), QString(), QStringLiteral("S007"))));
    const QString own = rows.addCopy({.valid = 0});
    const int ownBook = scalar(QStringLiteral("select book_id from book_local where accn = '%1'").arg(own)).toInt();
    EXPECT_FALSE(enter(bookLine(own, QString(), QString(), QString())));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local where accn = '%1' and book_id = %2 and ill_flg is null")
                         .arg(own).arg(ownBook)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book where book_id = %1").arg(ownBook)).toInt(), 1);
}

TEST(IllBook, TheLogIsStampedOnlyWhereItsRowExists) {
    test::IllLibrary lib;
    EXPECT_FALSE(cfIllUpdBorrowLog(QStringLiteral("NONE"), 1, 1, -1));
    EXPECT_TRUE(cfIllAddBorrowLog(QStringLiteral("S009-1"), 1, QStringLiteral("line")));
    EXPECT_TRUE(cfIllUpdBorrowLog(QStringLiteral("S009-1"), 1, 2, 3));
    EXPECT_TRUE(cfIllUpdBorrowLog(QStringLiteral("S009-1"), 1, 4, 2));
    EXPECT_EQ(scalar(QStringLiteral("select id || ':' || inp_kbn || ':' || ret_kbn || ':' || (accept_time is not null)"
                                    " || ':' || (return_time is not null) || ':' || (inspect_time is null)"
                                    " from ill_borrow_book_log")).toString(),
              QStringLiteral("1:3:2:true:true:true"));
}
