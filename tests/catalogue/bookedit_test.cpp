// Editing stored records and their copies against the real database: the record post, the
// child rows and their search keys, the authors, the accession-number carry-over, the date
// rules of a copy, splitting a copy off and merging one in.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "catalogue/AuthMark.h"
#include "catalogue/Book.h"
#include "catalogue/BookAccn_Cng.h"
#include "catalogue/Book_Int.h"
#include "catalogue/Book_Item_Entry.h"
#include "catalogue/Book_Local.h"
#include "catalogue/Book_writer.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/Func2.h"
#include "foundation/SearchKey.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/DbError.h"
#include "tests/catalogue/CatalogueTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The column is pasted into the statement as SQL, so an expression such as coalesce(marc_kind, '')
// works as well as a plain name.
QString bookValue(int id, const QString& column) {
    return text(QStringLiteral("select %1 from book where book_id = %2").arg(column).arg(id));
}
int accnKeta() { return number(QStringLiteral("select coalesce(accnsize, 0) from m_library where id = '001'")); }
// A free accession number of the library's length.
QString freeAccn() {
    // With a length of 8 the first candidate is 6 followed by 0000001. Nothing is reserved: two
    // calls without a copy stored in between return the same number. rightJustified does not
    // shorten, so the length must leave room for the digits.
    const int keta = accnKeta();
    for (qlonglong n = 1;; ++n) {
        const QString a = QStringLiteral("6") + QString::number(n).rightJustified(keta - 1, QLatin1Char('0'));
        if (number(QStringLiteral("select count(*) from book_local where accn = '%1'").arg(a)) == 0) return a;
    }
}

// A database failure inside the unit of work: the named table refuses the statement.
class Failing {
public:
    // The trigger is a row trigger, so it fires only when the statement touches at least one row;
    // a test must therefore have a matching row in place. Its name is fixed, which allows one
    // instance per table at a time.
    Failing(const QString& table, const QString& op) : mTable(table) {
        exec(QStringLiteral("create or replace function bokla_test_fail() returns trigger language plpgsql as "
                            "$$ begin raise exception 'injected failure'; end $$"));
        exec(QStringLiteral(
                 "create trigger bokla_test_fail before %1 on %2 for each row execute function bokla_test_fail()")
                 .arg(op, table));
    }
    // Dropping the trigger at the end of the scope lets later checks and the clean-up write to the
    // table again. The function remains and is replaced by the next use.
    ~Failing() { exec(QStringLiteral("drop trigger if exists bokla_test_fail on %1").arg(mTable)); }

private:
    QString mTable;
};

// Puts a settings text in place for one scope and leaves an empty one behind, so that a switch set
// for one case does not reach the next.
class BookeditIni {
public:
    explicit BookeditIni(const QString& text) { writeIni(text); }
    ~BookeditIni() { writeIni(QString()); }
};

// The order of the members matters: ws is built from rows, and since members are destroyed in
// reverse, rows goes last, after the workstation and the hooks.
struct Fixture {
    TestRows rows;
    // This name is the client_key under which the tests look for the work rows in the tmp_ tables.
    Workstation ws{rows, QStringLiteral("WS-EDIT")};
    MarkHooks marks;
};

}  // namespace

TEST(BookEditKind, FollowsTheMarcSource) {
    struct Case {
        const char* name;
        QString marcKind;
        // A QVariant rather than an int, so that a null edit_kind can be tried; it is treated like
        // 0 and ends as 1.
        QVariant editKind;
        int kind;
        QString jpno;
        QString marc;
    } cases[] = {
        {"TRC as received", QStringLiteral("TRC"), 0, 2, QString(), QString()},
        {"TIS as received", QStringLiteral("TIS"), 0, 2, QString(), QString()},
        {"TID edited once", QStringLiteral("TID"), 1, 2, QString(), QString()},
        {"TRC already own", QStringLiteral("TRC"), 2, 2, QStringLiteral("T123"), QStringLiteral("TRC")},
        {"Sorvik as received", QStringLiteral("SVK"), 0, 1, QStringLiteral("T123"), QStringLiteral("SVK")},
        {"Sorvik own", QStringLiteral("SVK"), 2, 2, QStringLiteral("T123"), QStringLiteral("SVK")},
        {"no source, null kind", QString(), QVariant(), 1, QStringLiteral("T123"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the number T123, so an empty expected jpno means the rule removed
        // it. TRC, TIS and TID records not yet of kind 2 lose number and source and become kind 2;
        // a Sorvik record keeps both and goes from 0 to 1.
        QVariantMap row = {{QStringLiteral("marc_kind"), c.marcKind},
                           {QStringLiteral("edit_kind"), c.editKind},
                           {QStringLiteral("jpno"), QStringLiteral("T123")}};
        // Changes the map in place, so the three expectations read the same row that was passed
        // in.
        cpBookEditKind(row);
        EXPECT_EQ(row.value(QStringLiteral("edit_kind")).toInt(), c.kind);
        EXPECT_EQ(row.value(QStringLiteral("jpno")).toString(), c.jpno);
        EXPECT_EQ(row.value(QStringLiteral("marc_kind")).toString(), c.marc);
    }
}

TEST(BookPost, ATrcRecordEditedBecomesTheLibrarysOwnWithANewLocalNumber) {
    Fixture f;
    const int id = f.rows.addRecord({.title = QStringLiteral("古い書名"),
                                     .jpno = QStringLiteral("TRC00001"),
                                     .writers = {{QStringLiteral("山田太郎"), QStringLiteral("ヤマダタロウ")}}});
    // The record is given the state of one received from TRC and never edited, which is the state
    // that calls for a new local number.
    exec(QStringLiteral("update book set marc_kind = 'TRC', edit_kind = 0 where book_id = %1").arg(id));
    const QString accn = f.rows.addCopy({.bookId = id});
    // Cleared first, so that the 1 found further down can only have been set by the post.
    exec(QStringLiteral("update book_local set sync_flg = 0 where accn = '%1'").arg(accn));
    // The post takes the authors from the workstation's work rows, so they have to be loaded
    // before it; the checks below find the author stored and the work rows gone.
    cpLoadBookWriters(id);
    // The input carries a line break in the title and full-width digits between blanks in the
    // class mark, so the stored values show the cleaning: " ９１３ " becomes "913".
    const TBookPost post = cpPostBook(id, {{QStringLiteral("title1"), QStringLiteral("新しい\r\n書名")},
                                           {QStringLiteral("class_mark"), QStringLiteral(" ９１３ ")}});
    // Stops the test here, because a refused post has no new number for the following lines to
    // compare.
    ASSERT_FALSE(post.refused);
    // The new number begins with ZZ and the licence key of the library and is 20 characters long
    // in total.
    const QString prefix =
        QStringLiteral("ZZ") + text(QStringLiteral("select license_key from m_library where id = '001'"));
    EXPECT_TRUE(post.jpno.startsWith(prefix)) << post.jpno.toStdString();
    EXPECT_EQ(post.jpno.size(), 20);
    EXPECT_EQ(bookValue(id, QStringLiteral("jpno")), post.jpno);
    EXPECT_EQ(bookValue(id, QStringLiteral("edit_kind")), QStringLiteral("2"));
    EXPECT_EQ(bookValue(id, QStringLiteral("coalesce(marc_kind, '')")), QString());
    EXPECT_EQ(bookValue(id, QStringLiteral("title1")), QStringLiteral("新しい書名"));  // no line break stored
    EXPECT_EQ(bookValue(id, QStringLiteral("class_mark")), QStringLiteral("913"));
    // The search keys follow at once; the authors came back from the work rows.
    EXPECT_TRUE(bookValue(id, QStringLiteral("sk_title")).contains(QStringLiteral("アタラシイ")) ||
                bookValue(id, QStringLiteral("sk_title")).contains(QStringLiteral("新しい書名")));
    EXPECT_EQ(
        number(
            QStringLiteral("select count(*) from book_writer where book_id = %1 and writer_name = '山田太郎'").arg(id)),
        1);
    EXPECT_EQ(number(QStringLiteral("select count(*) from tmp_book_writer where client_key = 'WS-EDIT'")), 0);
    EXPECT_EQ(number(QStringLiteral("select sync_flg from book_local where accn = '%1'").arg(accn)), 1);
    // A second edit keeps the number: the record is the library's own now.
    cpLoadBookWriters(id);
    // The first post emptied the work rows, hence the second load just above. The record now has
    // edit_kind 2, so posting a price returns the same number instead of drawing another.
    EXPECT_EQ(cpPostBook(id, {{QStringLiteral("price"), QStringLiteral("1500")}}).jpno, post.jpno);
}

TEST(BookPost, AnEmptyTitleOrAFailureWritesNothing) {
    Fixture f;
    const int id = f.rows.addRecord({.title = QStringLiteral("そのままの本"),
                                     .jpno = QStringLiteral("TRC00002"),
                                     .writers = {{QStringLiteral("著者一"), QStringLiteral("チョシャイチ")}}});
    exec(QStringLiteral("update book set marc_kind = 'TRC', edit_kind = 0 where book_id = %1").arg(id));
    // The copy is needed for the injected failure: the trigger on book_local fires per row, and
    // without a holding the update would touch none.
    const QString accn = f.rows.addCopy({.bookId = id});
    // The whole row is cast to one text, so a change in whatever column would show in the
    // comparison at the end.
    const QString before = text(QStringLiteral("select row(b.*)::text from book b where book_id = %1").arg(id));
    cpLoadBookWriters(id);
    // A title of blanks counts as empty. The post answers with refused instead of throwing, and
    // writes nothing.
    EXPECT_TRUE(cpPostBook(id, {{QStringLiteral("title1"), QStringLiteral("  ")}}).refused);
    {
        // The holdings refuse their author mark: the whole post is undone.
        Failing fail(QStringLiteral("book_local"), QStringLiteral("update"));
        EXPECT_THROW(cpPostBook(id, {{QStringLiteral("title1"), QStringLiteral("変えた書名")}}), db::DbError);
    }
    EXPECT_EQ(text(QStringLiteral("select row(b.*)::text from book b where book_id = %1").arg(id)), before);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_writer where book_id = %1").arg(id)), 1);
    // A transaction left open after the exception would swallow the statements that follow on the
    // same connection, so the failed post must have ended it.
    EXPECT_FALSE(pconMain->inTransaction());
}

TEST(BookPost, AuthorMarksOfTheHoldingsFollowTheSetting) {
    struct Case {
        const char* name;
        const char* ini;
        // The text in brackets is the reading the mark was made from, so the first case also shows
        // that the newly posted reading was used and not an earlier one.
        QString mark;
    } cases[] = {
        {"default on", "", QStringLiteral("AM[スズキ]")},
        {"switched off", "[Login]\r\nremake_writermarc=0\r\n", QStringLiteral("OLD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Written before the post and emptied when the loop body ends. An empty text stands for
        // the default, under which the marks are remade.
        BookeditIni ini(QString::fromUtf8(c.ini));
        const int id = f.rows.addRecord({.title = QStringLiteral("著者記号の本")});
        const QString accn = f.rows.addCopy({.bookId = id});
        // A known old mark makes both outcomes visible: it is either replaced by the post or still
        // there.
        exec(QStringLiteral("update book_local set auth_mark = 'OLD' where accn = '%1'").arg(accn));
        cpLoadBookWriters(id);
        cpPostBook(id, {{QStringLiteral("writerlist_yomi"), QStringLiteral("スズキ")}});
        EXPECT_EQ(text(QStringLiteral("select auth_mark from book_local where accn = '%1'").arg(accn)), c.mark);
    }
}

TEST(BookChildRows, SeqAfterDeletionsAndOnTheWorkRecord) {
    Fixture f;
    const int id = f.rows.addRecord({.title = QStringLiteral("細目の本")});
    f.rows.addCopy({.bookId = id});
    // A seq of -1 asks for a new row; the call picks the next number and returns it, here 1, 2 and
    // 3.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(
            cpPostBookChild(TBookChild::Item, 0, id, -1, {{QStringLiteral("title"), QStringLiteral("細目%1").arg(i)}}),
            i);
    cpDeleteBookChild(TBookChild::Item, 0, id, 3);
    // The next number is the highest one in use plus one. With rows 1 and 2 left it is 3, and
    // after row 2 is deleted as well it is 2, so numbers at the end are given out again.
    EXPECT_EQ(cfNextChildSeq(TBookChild::Item, 0, id), 3);
    cpDeleteBookChild(TBookChild::Item, 0, id, 2);
    EXPECT_EQ(cfNextChildSeq(TBookChild::Item, 0, id), 2);
    // The apostrophe would end a string literal if the title were pasted into the statement, so
    // this also tries the handling of quotes. The row takes the free number 2, which makes 3 the
    // next.
    cpPostBookChild(TBookChild::Item, 0, id, -1, {{QStringLiteral("title"), QStringLiteral("細目2'")}});
    EXPECT_EQ(cfNextChildSeq(TBookChild::Item, 0, id), 3);
    // The work table counts every row of the workstation, whatever its book_id.
    exec(QStringLiteral(
        "insert into tmp_book_keyword (client_key, book_id, seq, keyword) values ('WS-EDIT', 2, 7, 'x')"));
    // The second argument 1 selects the work table. The row with seq 7 belongs to book_id 2 but
    // still counts, so the new row gets 8; it is stored under book_id 1 although -1 was passed.
    EXPECT_EQ(cpPostBookChild(TBookChild::Keyword, 1, -1, -1, {{QStringLiteral("keyword"), QStringLiteral("ねこ")}}),
              8);
    // The expected key takes the same way through the database as the stored one, so both sides
    // are compared in the form in which the database returns them.
    EXPECT_EQ(
        text(QStringLiteral("select keyword_key from tmp_book_keyword where client_key = 'WS-EDIT' and book_id = 1")),
        text(QStringLiteral("select '%1'").arg(cfMkStr(QStringLiteral("ねこ")))));
}

TEST(BookChildRows, SearchKeysFollowPostsAndDeletions) {
    Fixture f;
    const int id = f.rows.addRecord({.title = QStringLiteral("キーワードの本")});
    const QString accn = f.rows.addCopy({.bookId = id});
    // The flag is set to 0 before each change, here and again before the deletion, so that the
    // post and the deletion must each raise it themselves.
    exec(QStringLiteral("update book_local set sync_flg = 0 where accn = '%1'").arg(accn));
    const int seq = cpPostBookChild(TBookChild::Keyword, 0, id, -1,
                                    {{QStringLiteral("keyword"), QStringLiteral("うみがめ")},
                                     {QStringLiteral("keyword_yomi"), QStringLiteral("ウミガメ")}});
    // The search column holds the normalised form, so the keyword is put through cfMkStr before
    // looking for it.
    EXPECT_TRUE(bookValue(id, QStringLiteral("sk_keyword")).contains(cfMkStr(QStringLiteral("うみがめ"))));
    EXPECT_EQ(number(QStringLiteral("select sync_flg from book_local where accn = '%1'").arg(accn)), 1);
    exec(QStringLiteral("update book_local set sync_flg = 0 where accn = '%1'").arg(accn));
    cpDeleteBookChild(TBookChild::Keyword, 0, id, seq);
    // Deleting the row must rebuild the key of the record too, or a search would still find the
    // book by a keyword it no longer has.
    EXPECT_FALSE(bookValue(id, QStringLiteral("sk_keyword")).contains(cfMkStr(QStringLiteral("うみがめ"))));
    EXPECT_EQ(number(QStringLiteral("select sync_flg from book_local where accn = '%1'").arg(accn)), 1);

    struct Case {
        const char* name;
        TBookChild kind;
        QString column;
        QString stored;
    } lines[] = {
        {"contents keep their line breaks", TBookChild::Contents, QStringLiteral("contents"),
         QStringLiteral("第一章\r\n第二章")},
        {"a study subject stays on one line", TBookChild::StudyList, QStringLiteral("title"),
         QStringLiteral("第一章第二章")},
    };
    for (const Case& c : lines) {
        SCOPED_TRACE(c.name);
        // Both kinds get the same text with a line break, so the different stored values come from
        // the kind alone.
        const int s = cpPostBookChild(c.kind, 0, id, -1, {{c.column, QStringLiteral("第一章\r\n第二章")}});
        // The table name is taken from the description of the kind, which lets one query serve
        // both cases.
        EXPECT_EQ(text(QStringLiteral("select %1 from %2 where book_id = %3 and seq = %4")
                           .arg(c.column, cfBookChildKind(c.kind).table)
                           .arg(id)
                           .arg(s)),
                  c.stored);
    }
}

TEST(BookWriters, NumberingCleaningListAndLookup) {
    Fixture f;
    const int role = f.rows.addWriterDiv(QStringLiteral("編"));
    cpPostWriterRow(1, {.name = QStringLiteral("Ａさん"), .namey = QStringLiteral("エー")});
    cpPostWriterRow(1, {.name = QStringLiteral("B"), .namey = QStringLiteral("ビー")});
    cpPostWriterRow(1, {.name = QStringLiteral("C"), .namey = QStringLiteral("シー")});
    cpDeleteWriterRow(1, 2);
    // The number after the highest row is used and gaps stay: with 1 and 3 left, the next is 4 and
    // not 2.
    EXPECT_EQ(cfNextWriterSeq(1), 4);
    const int seq = cpPostWriterRow(1, {.name = QStringLiteral("べつの\n著者"),
                                        .namey = QStringLiteral("ベツノ"),
                                        .divId = role,
                                        .divName = QStringLiteral("編")});
    EXPECT_EQ(seq, 4);
    // The line break in the name is removed, and the key compared below is made from this cleaned
    // name and not from the text as typed.
    EXPECT_EQ(text(QStringLiteral("select writer_name from tmp_book_writer where client_key = 'WS-EDIT' and seq = 4")),
              QStringLiteral("べつの著者"));
    EXPECT_EQ(
        text(QStringLiteral("select writer_name_key from tmp_book_writer where client_key = 'WS-EDIT' and seq = 4")),
        cfMkStr(QStringLiteral("べつの著者")));
    QString list, yomi;
    cpWriterListOf(1, list, yomi);
    // Names are joined by commas in the order of seq, with the role appended in 【】. The readings
    // are joined the same way but carry no role.
    EXPECT_EQ(list, QStringLiteral("Ａさん,C,べつの著者【編】"));
    EXPECT_EQ(yomi, QStringLiteral("エー,シー,ベツノ"));

    // The lookup: any record's authors, the own library's name list only.
    const int id = f.rows.addRecord({.title = QStringLiteral("探す本"),
                                     .writers = {{QStringLiteral("探偵作家"), QStringLiteral("タンテイサッカ")}}});
    // The key is filled with the form cfMkStr produces, so that the stored author can be matched
    // by the normalised search text.
    exec(QStringLiteral("update book_writer set writer_name_key = '%1' where book_id = %2")
             .arg(cfMkStr(QStringLiteral("探偵作家")))
             .arg(id));
    // The second name begins with the searched text as well but belongs to library 999, so it must
    // be missing from the result.
    exec(QStringLiteral(
        "insert into m_writername (lib_id, id, writer_name, writer_namey) values ('001', 1, '探偵一', 'タンテイイチ'),"
        " ('999', 2, '探偵二', 'タンテイニ')"));
    f.rows.onCleanup([] { exec(QStringLiteral("delete from m_writername where id in (1, 2)")); });
    QStringList names;
    for (const auto& p : cfFindWriters(QStringLiteral("探偵"))) names << p.first;
    // The entry from the library's own name list is expected before the author found in a record.
    EXPECT_EQ(names, (QStringList{QStringLiteral("探偵一"), QStringLiteral("探偵作家")}));
    // A percent sign has to be taken as a plain character; read as a LIKE wildcard it would return
    // every name.
    EXPECT_TRUE(cfFindWriters(QStringLiteral("%")).isEmpty());
}

TEST(AccnCarryOver, Checks) {
    Fixture f;
    const int keta = accnKeta();
    // No copy carries the number in gone, so it serves both as a free new number and as an old
    // number that does not exist.
    const QString a = f.rows.addCopy({}), b = f.rows.addCopy({}), gone = freeAccn();
    // One digit longer than the library's length, so it fails on the length before existence
    // matters.
    const QString wrong = QString(keta + 1, QLatin1Char('1'));
    struct Case {
        const char* name;
        QString oldAccn, newAccn, code;
        // The field that gets the focus with the message; None goes with an empty code, when the
        // change may go ahead.
        TAccnCngField focus;
    } cases[] = {
        {"no old number", QString(), gone, QStringLiteral("00021"), TAccnCngField::Old},
        {"no new number", a, QString(), QStringLiteral("00021"), TAccnCngField::New},
        {"new number of the wrong length", a, wrong, QStringLiteral("00100"), TAccnCngField::New},
        {"new equals old", a, a, QStringLiteral("00157"), TAccnCngField::New},
        {"no copy under the old number", gone, a, QStringLiteral("00138"), TAccnCngField::Old},
        {"a copy under the new number", a, b, QStringLiteral("00145"), TAccnCngField::New},
        {"free new number", a, gone, QString(), TAccnCngField::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order of the checks is part of the result. Going from gone to a breaks two rules, as
        // no copy has the old number and the new one is taken, and 00138 for the old number must
        // win.
        const TAccnCngCheck r = fChkAccnCng(c.oldAccn, c.newAccn, keta);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.focus, c.focus);
    }
}

TEST(AccnCarryOver, MovesTheLoanHistoryAndTheCurrentReservation) {
    Fixture f;
    const int id = f.rows.addRecord({.title = QStringLiteral("引継の本")});
    const QString accn = f.rows.addCopy({.bookId = id});
    const QString user = f.rows.addUser();
    const int returned =
        f.rows.addLoan({.accn = accn, .userId = user, .open = false, .rentalDate = QDate(2026, 10, 1)});
    const int cancelled =
        f.rows.addLoan({.accn = accn, .userId = user, .open = false, .rentalDate = QDate(2026, 9, 1)});
    // Marks this loan as cancelled, which is what keeps it under the old number while the returned
    // and the open loan move.
    exec(QStringLiteral("update rental set valid_flg = 0 where lib_id = '001' and id = %1").arg(cancelled));
    const int open = f.rows.addLoan({.accn = accn, .userId = user});
    // The two reservations differ only in the last argument: the one with 1 follows the copy, and
    // the one with 0 keeps its put_accn.
    const int held = f.rows.addReservation(id, user, accn, 1);
    const int oldHold = f.rows.addReservation(id, user, accn, 0);
    exec(QStringLiteral(
             "insert into book_list (lib_id, book_item1_id, book_item2_id, book_item3_id, id, book_id, accn, valid_flg)"
             " values ('001', 1, 1, 1, 990001, %1, '%2', 1)")
             .arg(id)
             .arg(accn));
    f.rows.onCleanup([] { exec(QStringLiteral("delete from book_list where id = 990001")); });
    const QString fresh = freeAccn();
    // These rows end up under a number the fixture did not hand out, so they are deleted here. The
    // lambda copies fresh because that variable is destroyed before f, whose destruction runs the
    // clean-up.
    f.rows.onCleanup([fresh] {
        exec(QStringLiteral("delete from rental where accn = '%1'").arg(fresh));
        exec(QStringLiteral("delete from book_local where accn = '%1'").arg(fresh));
    });
    // An empty code reports success; the changed rows are then looked up by id, since their
    // accession number is what moves.
    EXPECT_TRUE(cpAccnCng(accn, fresh, accnKeta()).code.isEmpty());
    auto rentalAccn = [](int loan) {
        return text(QStringLiteral("select accn from rental where lib_id = '001' and id = %1").arg(loan));
    };
    auto putAccn = [](int r) {
        return text(QStringLiteral("select put_accn from reserve where lib_id = '001' and id = %1").arg(r));
    };
    EXPECT_EQ(rentalAccn(open), fresh);
    EXPECT_EQ(rentalAccn(returned), fresh);
    EXPECT_EQ(rentalAccn(cancelled), accn);
    EXPECT_EQ(putAccn(held), fresh);
    EXPECT_EQ(putAccn(oldHold), accn);
    EXPECT_EQ(text(QStringLiteral("select accn from book_list where id = 990001")), fresh);
    // The copy stays on its record: only its number changes, and book_id is the same as before.
    EXPECT_EQ(
        number(QStringLiteral("select count(*) from book_local where accn = '%1' and book_id = %2").arg(fresh).arg(id)),
        1);
}

TEST(AccnCarryOver, AFailureLeavesEverythingUnderTheOldNumber) {
    Fixture f;
    const QString accn = f.rows.addCopy({});
    const QString user = f.rows.addUser();
    // An open and a returned loan are both set up, so that the check covers the current loan as
    // well as the history.
    const int open = f.rows.addLoan({.accn = accn, .userId = user});
    const int returned =
        f.rows.addLoan({.accn = accn, .userId = user, .open = false, .rentalDate = QDate(2026, 10, 1)});
    {
        // Refusing the update of book_local breaks the carry-over at the copy itself. Whichever
        // tables were written before that, the loans must read the old number again.
        Failing fail(QStringLiteral("book_local"), QStringLiteral("update"));
        EXPECT_THROW(cpAccnCng(accn, freeAccn(), accnKeta()), db::DbError);
    }
    EXPECT_EQ(text(QStringLiteral("select accn from rental where lib_id = '001' and id = %1").arg(open)), accn);
    EXPECT_EQ(text(QStringLiteral("select accn from rental where lib_id = '001' and id = %1").arg(returned)), accn);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where accn = '%1'").arg(accn)), 1);
}

TEST(BookLocalCheck, WithdrawalAndDateRules) {
    // The check takes today as an argument, so a fixed date keeps the cases valid whatever day the
    // tests run.
    const QDate today(2026, 12, 17);
    struct Case {
        const char* name;
        // A row without a key stands for a field that was not filled, and "    /  /  " is the
        // empty date mask. With a reason given, the mask asks for a date, while 2026/13/40 has
        // digits but is no date and yields 00013.
        QVariantMap row;
        // The unknown and lost dates are checked only while their fields are editable: 2026/02/30
        // is refused with unknownEditable true and passed over with false. future lets 2026/12/18
        // through, one day after today.
        bool unknownEditable, lostEditable, future;
        // A refusal carries either a message code or a ready text, the other being empty, and
        // column names the field concerned.
        QString code, text, column;
        // True only for a withdrawal date without a reason, where the date is to be cleared.
        bool clear;
    } cases[] = {
        {"nothing set", {}, false, false, false, QString(), QString(), QString(), false},
        {"reason without date",
         {{QStringLiteral("loss_id"), QStringLiteral("01")},
          {QStringLiteral("loss_date"), QStringLiteral("    /  /  ")}},
         false,
         false,
         false,
         QString(),
         QStringLiteral("除籍日を入力してください。"),
         QStringLiteral("loss_date"),
         false},
        {"reason, date of today",
         {{QStringLiteral("loss_id"), QStringLiteral("01")},
          {QStringLiteral("loss_date"), QStringLiteral("2026/12/17")}},
         false,
         false,
         false,
         QString(),
         QString(),
         QString(),
         false},
        {"reason, date of tomorrow",
         {{QStringLiteral("loss_id"), QStringLiteral("01")},
          {QStringLiteral("loss_date"), QStringLiteral("2026/12/18")}},
         false,
         false,
         false,
         QString(),
         QStringLiteral("未来の日付が入力されています。"),
         QStringLiteral("loss_date"),
         false},
        {"tomorrow allowed by the library",
         {{QStringLiteral("loss_id"), QStringLiteral("01")},
          {QStringLiteral("loss_date"), QStringLiteral("2026/12/18")}},
         false,
         false,
         true,
         QString(),
         QString(),
         QString(),
         false},
        {"reason, no date but digits",
         {{QStringLiteral("loss_id"), QStringLiteral("01")},
          {QStringLiteral("loss_date"), QStringLiteral("2026/13/40")}},
         false,
         false,
         false,
         QStringLiteral("00013"),
         QString(),
         QStringLiteral("loss_date"),
         false},
        {"date without reason",
         {{QStringLiteral("loss_date"), QStringLiteral("2026/04/01")}},
         false,
         false,
         false,
         QString(),
         QStringLiteral("除籍日をクリアします。"),
         QStringLiteral("loss_date"),
         true},
        {"unknown date not a date",
         {{QStringLiteral("unknown_date"), QStringLiteral("2026/02/30")}},
         true,
         false,
         false,
         QStringLiteral("00013"),
         QString(),
         QStringLiteral("unknown_date"),
         false},
        {"unknown date while not editable",
         {{QStringLiteral("unknown_date"), QStringLiteral("2026/02/30")}},
         false,
         false,
         false,
         QString(),
         QString(),
         QString(),
         false},
        {"lost date in the future",
         {{QStringLiteral("lost_date"), QStringLiteral("2027/01/01")}},
         false,
         true,
         false,
         QString(),
         QStringLiteral("未来の日付が入力されています。"),
         QStringLiteral("lost_date"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBookLocalCheck r = fChkBookLocal(c.row, c.unknownEditable, c.lostEditable, today, c.future);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.column, c.column);
        EXPECT_EQ(r.clearLossDate, c.clear);
    }
}

TEST(BookLocalPost, CleansNormalisesFlagsAndMovesTheBookList) {
    Fixture f;
    const int id = f.rows.addRecord({.title = QStringLiteral("所蔵の本")});
    const QString accn = f.rows.addCopy({.bookId = id});
    // Starts at 0, so that the 1 checked below proves that the post itself flagged the copy.
    exec(QStringLiteral("update book_local set sync_flg = 0 where accn = '%1'").arg(accn));
    exec(QStringLiteral(
             "insert into book_list (lib_id, book_item1_id, book_item2_id, book_item3_id, id, book_id, accn, valid_flg)"
             " values ('001', 1, 1, 1, 990002, %1, '%2', 1)")
             .arg(id)
             .arg(accn));
    f.rows.onCleanup([] { exec(QStringLiteral("delete from book_list where id = 990002")); });
    // The values exercise the cleaning: full-width digits and point become "493.9", the note loses
    // the control character but keeps its line break, and an empty price is stored as null.
    cpPostBookLocal(accn, {{QStringLiteral("class_mark"), QStringLiteral("４９３．９")},
                           {QStringLiteral("valid_flg"), 0},
                           {QStringLiteral("note"), QStringLiteral("一行目\r\n二行目\x01")},
                           {QStringLiteral("price"), QStringLiteral("")},
                           {QStringLiteral("loss_date"), QString()}});
    EXPECT_EQ(text(QStringLiteral("select class_mark from book_local where accn = '%1'").arg(accn)),
              QStringLiteral("493.9"));
    EXPECT_EQ(text(QStringLiteral("select note from book_local where accn = '%1'").arg(accn)),
              QStringLiteral("一行目\r\n二行目"));
    EXPECT_EQ(number(QStringLiteral("select sync_flg from book_local where accn = '%1'").arg(accn)), 1);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where accn = '%1' and price is null").arg(accn)),
              1);
    // Setting the copy's valid_flg to 0 must carry over to its row in book_list, which began with
    // 1.
    EXPECT_EQ(number(QStringLiteral("select valid_flg from book_list where id = 990002")), 0);
}

TEST(BookSeparate, TheCopyTakesEveryChildRowAndItsCirculationOntoANewRecord) {
    struct Case {
        const char* name;
        bool resetIsbn, resetMarc;
        QString jpno;
        // A blank number is the special case: although it is to be kept, " " is no usable number,
        // so the new record gets one starting with ZZ.
        bool keepsIsbn, keepsJpno;
    } cases[] = {
        {"both reset", true, true, QStringLiteral("SV1"), false, false},
        {"both kept", false, false, QStringLiteral("SV2"), true, true},
        {"kept, blank number", false, false, QStringLiteral(" "), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const int id = f.rows.addRecord({.title = QStringLiteral("分ける本"),
                                         .jpno = c.jpno,
                                         .writers = {{QStringLiteral("分離作家"), QStringLiteral("ブンリサッカ")}},
                                         .keywords = {QStringLiteral("わける")},
                                         .marc = QStringLiteral("MARCTEXT")});
        // SVK with edit_kind 0 is the state as received; the split turns the kind into 2 and
        // leaves the source as it is.
        exec(QStringLiteral(
                 "update book set isbn = '4000000000', isbn13 = '9784000000000', marc_kind = 'SVK', edit_kind = 0"
                 " where book_id = %1")
                 .arg(id));
        exec(QStringLiteral("insert into book_item (book_id, seq, title) values (%1, 1, '細目')").arg(id));
        // One review belongs to library 001 and one to 999. The new record may receive only the
        // first, so its joined text must be exactly "mine".
        exec(
            QStringLiteral(
                "insert into book_review (lib_id, book_id, seq, review) values ('001', %1, 1, 'mine'), ('999', %1, 1, 'theirs')")
                .arg(id));
        // A second copy stays behind, which shows that the split touches the named copy alone.
        const QString stays = f.rows.addCopy({.bookId = id});
        const QString moves = f.rows.addCopy({.bookId = id});
        const QString user = f.rows.addUser();
        const int loan = f.rows.addLoan({.accn = moves, .userId = user});
        const int hold = f.rows.addReservation(id, user, moves, 1);
        const int newId = cpBookSeparate(id, moves, c.resetIsbn, c.resetMarc);
        // The fixture does not know the new record, so it is registered for removal at once,
        // before a failing assertion can leave the test.
        removeRecordAtEnd(f.rows, newId);
        ASSERT_NE(newId, id);
        EXPECT_EQ(number(QStringLiteral("select book_id from book_local where accn = '%1'").arg(moves)), newId);
        EXPECT_EQ(number(QStringLiteral("select sync_flg from book_local where accn = '%1'").arg(moves)), 1);
        EXPECT_EQ(number(QStringLiteral("select book_id from book_local where accn = '%1'").arg(stays)), id);
        // The loan names the copy, so it is found under the new record.
        EXPECT_EQ(
            number(QStringLiteral(
                       "select l.book_id from rental r join book_local l on l.lib_id = r.lib_id and l.accn = r.accn"
                       " where r.lib_id = '001' and r.id = %1")
                       .arg(loan)),
            newId);
        // A reservation carries its own book_id, unlike a loan, so the split has to change it in
        // the row itself.
        EXPECT_EQ(number(QStringLiteral("select book_id from reserve where lib_id = '001' and id = %1").arg(hold)),
                  newId);
        EXPECT_EQ(bookValue(newId, QStringLiteral("edit_kind")), QStringLiteral("2"));
        EXPECT_EQ(bookValue(newId, QStringLiteral("marc_kind")), QStringLiteral("SVK"));
        EXPECT_EQ(bookValue(newId, QStringLiteral("title1")), QStringLiteral("分ける本"));
        // Comparing equality with a flag covers both directions in one line: the ISBN must be
        // there when kept and differ when reset.
        EXPECT_EQ(bookValue(newId, QStringLiteral("coalesce(isbn, '')")) == QStringLiteral("4000000000"), c.keepsIsbn);
        EXPECT_EQ(bookValue(newId, QStringLiteral("jpno")) == c.jpno, c.keepsJpno);
        if (!c.keepsJpno) EXPECT_TRUE(bookValue(newId, QStringLiteral("jpno")).startsWith(QStringLiteral("ZZ")));
        for (const char* t : {"book_writer", "book_keyword", "book_item", "book_marc"})
            EXPECT_EQ(
                number(QStringLiteral("select count(*) from %1 where book_id = %2").arg(QLatin1String(t)).arg(newId)),
                1)
                << t;
        EXPECT_EQ(text(QStringLiteral("select string_agg(review, ',') from book_review where book_id = %1").arg(newId)),
                  QStringLiteral("mine"));
        // The child rows are copied and not moved: the original still has both reviews and its
        // author.
        EXPECT_EQ(number(QStringLiteral("select count(*) from book_review where book_id = %1").arg(id)), 2);
        EXPECT_EQ(number(QStringLiteral("select count(*) from book_writer where book_id = %1").arg(id)), 1);
        // The reviews were inserted by plain SQL, so they are deleted by hand before the fixture
        // of this round ends.
        exec(QStringLiteral("delete from book_review where book_id = %1").arg(id));
    }
}

TEST(BookSeparate, AnInjectedFailureLeavesBothRecordsAsTheyWere) {
    Fixture f;
    const int id = f.rows.addRecord(
        {.title = QStringLiteral("失敗する分離"), .writers = {{QStringLiteral("甲"), QStringLiteral("コウ")}}});
    const QString accn = f.rows.addCopy({.bookId = id});
    f.rows.addCopy({.bookId = id});
    // Whole tables are counted, because a half-made record would have an id the test never learns.
    const int books = number(QStringLiteral("select count(*) from book"));
    const int writers = number(QStringLiteral("select count(*) from book_writer"));
    {
        // The new record needs an author row, so refusing that insert stops the split midway, and
        // the new book row must vanish with the rest.
        Failing fail(QStringLiteral("book_writer"), QStringLiteral("insert"));
        EXPECT_THROW(cpBookSeparate(id, accn, true, true), db::DbError);
    }
    EXPECT_EQ(number(QStringLiteral("select count(*) from book")), books);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_writer")), writers);
    EXPECT_EQ(number(QStringLiteral("select book_id from book_local where accn = '%1'").arg(accn)), id);
    EXPECT_FALSE(pconMain->inTransaction());
}

TEST(BookMerge, ChecksAndTheMove) {
    Fixture f;
    const int keta = accnKeta();
    const int target = f.rows.addRecord({.title = QStringLiteral("受ける本")});
    const int other = f.rows.addRecord(
        {.title = QStringLiteral("渡す本"), .writers = {{QStringLiteral("乙"), QStringLiteral("オツ")}}});
    const QString own = f.rows.addCopy({.bookId = target});
    const QString moving = f.rows.addCopy({.bookId = other});
    // Withdrawn and borrowed copies belong to the other record like the movable one, so their
    // refusal with 00053 comes from valid and illFlg alone.
    const QString withdrawn = f.rows.addCopy({.bookId = other, .valid = 0});
    const QString borrowed = f.rows.addCopy({.bookId = other, .illFlg = 2});
    struct Case {
        const char* name;
        QString accn, code;
    } cases[] = {
        {"empty", QString(), QStringLiteral("00021")},
        {"wrong length", QString(keta + 1, QLatin1Char('1')), QStringLiteral("00100")},
        {"withdrawn copy", withdrawn, QStringLiteral("00053")},
        {"borrowed from another library", borrowed, QStringLiteral("00053")},
        {"a copy of the record itself", own, QStringLiteral("00055")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call returns an empty string for success and otherwise the message code, so a
        // refused merge needs no exception.
        EXPECT_EQ(cpBookInt(target, c.accn, keta), c.code);
    }
    const QString user = f.rows.addUser();
    const int hold = f.rows.addReservation(other, user, moving, 1);
    {
        // The reservation hangs on the moving copy, so the merge has to update it and meets the
        // trigger. The copy must then still belong to the other record.
        Failing fail(QStringLiteral("reserve"), QStringLiteral("update"));
        EXPECT_THROW(cpBookInt(target, moving, keta), db::DbError);
    }
    EXPECT_EQ(number(QStringLiteral("select book_id from book_local where accn = '%1'").arg(moving)), other);
    // The same call succeeds once the trigger is gone, so the failed attempt left nothing behind
    // that would block a repeat.
    EXPECT_EQ(cpBookInt(target, moving, keta), QString());
    EXPECT_EQ(number(QStringLiteral("select book_id from book_local where accn = '%1'").arg(moving)), target);
    EXPECT_EQ(number(QStringLiteral("select book_id from reserve where lib_id = '001' and id = %1").arg(hold)), target);
    // The record left behind keeps its rows.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_writer where book_id = %1").arg(other)), 1);
}

// A merged copy's hold joins the receiving record's queue numbered afresh: no two reservations share a number.
TEST(BookMerge, AHeldCopyJoinsTheReceivingQueue) {
    Fixture f;
    const int keta = accnKeta();
    const int target = f.rows.addRecord({.title = QStringLiteral("受ける本")});
    const int other = f.rows.addRecord({.title = QStringLiteral("渡す本")});
    const QString own = f.rows.addCopy({.bookId = target});
    const QString moving = f.rows.addCopy({.bookId = other});
    const QString u1 = f.rows.addUser(), u2 = f.rows.addUser(), u3 = f.rows.addUser(), u4 = f.rows.addUser();
    // Both queues start with numbers 1 and 2, one reservation holding a copy and one waiting, so
    // simply moving the held one would give two reservations the number 1.
    const int holdsOwn = f.rows.addReserve({.bookId = target, .userId = u1, .putAccn = own, .sortNo = 1});
    const int waits = f.rows.addReserve({.bookId = target, .userId = u2, .sortNo = 2});
    const int holdsMoving = f.rows.addReserve({.bookId = other, .userId = u3, .putAccn = moving, .sortNo = 1});
    const int waitsOther = f.rows.addReserve({.bookId = other, .userId = u4, .sortNo = 2});
    EXPECT_EQ(cpBookInt(target, moving, keta), QString());
    // Puts record, place in the queue and held copy into one text, with - for a reservation that
    // holds none, so that one comparison covers all three.
    auto at = [](int id) {
        return text(QStringLiteral("select book_id || ':' || sort_no || ':' || coalesce(put_accn, '-') from reserve"
                                   " where lib_id = '001' and id = %1")
                        .arg(id));
    };
    const QString t = QString::number(target), o = QString::number(other);
    EXPECT_EQ(at(holdsOwn), t + QStringLiteral(":1:") + own);
    // Reservations holding a copy come before those waiting: the own hold keeps 1, the merged one
    // gets 2, and the waiting one moves from 2 to 3.
    EXPECT_EQ(at(holdsMoving), t + QStringLiteral(":2:") + moving);
    EXPECT_EQ(at(waits), t + QStringLiteral(":3:-"));
    EXPECT_EQ(at(waitsOther), o + QStringLiteral(":2:-"));  // waiting for its own record, it stays
    // Groups the open reservations of the record by number and counts the numbers used more than
    // once; none may be.
    EXPECT_EQ(
        number(QStringLiteral("select count(*) from (select sort_no from reserve where lib_id = '001' and book_id = %1"
                              " and valid_flg = 1 and rental_date is null group by sort_no having count(*) > 1) d")
                   .arg(target)),
        0);
    EXPECT_FALSE(pconMain->inTransaction());
}

TEST(AuthMarkSettings, SavingAlwaysWritesRomanStyleTwo) {
    Fixture f;
    // The original values are kept in a temporary table, which exists only in this database
    // session, so the restore has to run on the same connection.
    exec(QStringLiteral(
        "create temporary table auth_saved as select auth_ime, auth_len, auth_d, auth_roma from m_library where id = '001'"));
    // The values are put back before the table holding them is dropped, and the cached library row
    // is read again last.
    f.rows.onCleanup([] {
        exec(QStringLiteral("update m_library m set auth_ime = s.auth_ime, auth_len = s.auth_len, auth_d = s.auth_d,"
                            " auth_roma = s.auth_roma from auth_saved s where m.id = '001'"));
        exec(QStringLiteral("drop table auth_saved"));
        cfGetM_Library(true);
    });
    // auth_roma starts at 1, a value other than the expected 2, so the check can tell that saving
    // wrote it.
    exec(QStringLiteral("update m_library set auth_roma = 1, auth_ime = 5 where id = '001'"));
    cpSetAuthMarkSettings(0, 2, true);
    // The row reads (5,2,1,2): auth_ime still has its 5, the length is the 2 passed in, true is
    // stored as 1, and auth_roma became 2 though the call does not name it.
    EXPECT_EQ(
        text(QStringLiteral("select row(auth_ime, auth_len, auth_d, auth_roma)::text from m_library where id = '001'")),
        QStringLiteral("(5,2,1,2)"));
}

// Two workstations carry the same copy over at the same moment: the second waits for the
// first and then finds no copy under the old number, instead of reporting a change it did
// not make.
TEST(AccnCarryOver, TwoWorkstationsAtOnce) {
    Fixture f;
    const QString accn = f.rows.addCopy({});
    const QString firstNew = freeAccn();
    f.rows.onCleanup([firstNew] { exec(QStringLiteral("delete from book_local where accn = '%1'").arg(firstNew)); });
    db::Connection other;
    other.open(cfDbConnecString(QString(), dbName()));
    db::Query pid(*pconMain);
    pid.openSql(QStringLiteral("select pg_backend_pid()"));
    // The backend id of the main connection is fetched before the thread starts, because from then
    // until the join that connection belongs to the thread.
    const int mainPid = pid.value(0).toInt();
    other.beginTransaction();
    db::Query first(other);
    first.setSql(QStringLiteral("update book_local set accn = :n where lib_id = '001' and accn = :o"));
    first.bind(QStringLiteral("n"), firstNew);
    first.bind(QStringLiteral("o"), accn);
    // The update is not committed yet, so its lock on the row makes the second workstation wait.
    // One changed row confirms that the lock is really held.
    ASSERT_EQ(first.exec(), 1);
    QString secondNew = QString(accnKeta(), QLatin1Char('3'));
    // Carries the result or the exception from the thread to the test, where get() returns the one
    // or throws the other again.
    std::promise<TAccnCngCheck> result;
    std::thread second([&] {
        try {
            result.set_value(cpAccnCng(accn, secondNew, accnKeta()));
        } catch (...) {
            // An exception leaving a thread function ends the whole program through
            // std::terminate, so it is handed to the promise instead.
            result.set_exception(std::current_exception());
        }
    });
    bool waited = false;
    db::Query locks(other);
    // Polls up to 600 times with 50 ms between, about 30 seconds, and stops as soon as the main
    // connection is seen waiting for a lock. The query runs on the other connection, as the main
    // one is blocked.
    for (int i = 0; i < 600 && !waited; ++i) {
        locks.setSql(QStringLiteral("select count(*) from pg_locks where not granted and pid = :p"));
        locks.bind(QStringLiteral("p"), mainPid);
        locks.open();
        waited = locks.value(0).toInt() > 0;
        if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The commit comes even if no wait was seen, since it releases the row; without it the join
    // below could block for good.
    other.commit();
    second.join();
    // Checked after the join, so that the thread has ended before results are looked at. Without
    // an observed wait the two changes would merely have run one after the other.
    EXPECT_TRUE(waited);
    // Once the lock is released, PostgreSQL's default isolation looks at the committed row, whose
    // number is now firstNew, so nothing is left under the old number and 00138 is reported.
    EXPECT_EQ(result.get_future().get().code, QStringLiteral("00138"));
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where accn = '%1'").arg(firstNew)), 1);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where accn = '%1'").arg(secondNew)), 0);
}
