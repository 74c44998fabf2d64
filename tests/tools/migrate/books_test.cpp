// Bibliographic records from synthetic old dumps: titles completed by later dumps, keyword
// sequence numbers, authors with the current library's role names, items, the name list.
#include <gtest/gtest.h>

#include "foundation/Queries.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/MigrateRun.h"
#include "tools/migrate/Transfers.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

namespace {
// Lays the rows out as a table of the old dump: a TABLE line between two -- lines, the header with
// the column names, the rows, and end as the last line. Values are given in the form of the dump,
// so text carries its own single quotes.
QStringList bookDump(const QString& table, const QString& header, const QStringList& rows) {
    QStringList l{QStringLiteral("--"), QStringLiteral("TABLE ") + table, QStringLiteral("--"), header};
    return l << rows << QStringLiteral("end");
}
}  // namespace

// The readers gather records in run, and fWriteTable puts them into the work database afterwards.
// The role master is read before authors and items, because their role names come from it.
TEST(BooksTransfer, RecordsKeywordsAuthorsItems) {
    MsgRecorder boxes;  // a failing writer answers its box
    rebuildWorkDb();
    exec(QStringLiteral(
        "insert into m_writerdiv (lib_id, id, kind_name) values ('001', 901, '監修') on conflict do nothing"));
    TMigrateRun run(*pconMain, workDb());
    // The school's own name of role 901 wins over the live library's of today.
    readM36Writerdiv(run, bookDump(QStringLiteral("m36_writerdiv"), QStringLiteral("m36_code,m36_name"),
                                   {QStringLiteral("901,'編'")}));
    // The old codes 77, 12 and 5 are not kept: the ids become 1, 2 and 3 in the order of the rows.
    // An empty flag and 0 both read back as 0.
    readM25Writer(run, bookDump(QStringLiteral("m25_writer"), QStringLiteral("m25_code,m25_name,m25_syncflg"),
                                {QStringLiteral("77,'X',0"), QStringLiteral("12,'Y',1"), QStringLiteral("5,'Z',")}));
    // Three titles for three edit kinds: a number starting with NN gives 0, nx9 gives 1 and an
    // empty one 2.
    readJ23Book1(run, bookDump(QStringLiteral("j23_book1"),
                               QStringLiteral("j23_code,j23_bname,j23_svno_code,j23_keywordrealloc,j23_instime"),
                               {QStringLiteral("7,'七','NN123',2,'2010/01/01 10:00:00'"),
                                QStringLiteral("3,'三','nx9',1,''"), QStringLiteral("5,'五','',0,''")}));
    // The second row of title 7 overrides the first: the empty name clears 'first' and page 12
    // replaces 10. Code 99 has no title in the first dump, so no book comes of it.
    readJ23Book2(
        run, bookDump(QStringLiteral("j23_book2"), QStringLiteral("j23_code,j23_pname,j23_page"),
                      {QStringLiteral("7,'first',10"), QStringLiteral("7,'','12'"), QStringLiteral("99,'nobody',1")}));
    readJ23Book4(run, bookDump(QStringLiteral("j23_book4"), QStringLiteral("j23_code,j23_rpage"),
                               {QStringLiteral("7,abc"), QStringLiteral("3,120")}));
    // The row of title 3 stands between those of 7 to show that the count runs per title: D still
    // gets 3, after A1 and B2.
    readM20Keyword(run, bookDump(QStringLiteral("m20_keyword"), QStringLiteral("m20_j23_code,m20_name"),
                                 {QStringLiteral("7,'A'"), QStringLiteral("7,'B'"), QStringLiteral("3,'C'"),
                                  QStringLiteral("7,'D'")}));
    readM24Bookwriter(run, bookDump(QStringLiteral("m24_bookwriter"),
                                    QStringLiteral("m24_j23_code,m24_line,m24_m25_name,m24_m36_code"),
                                    {QStringLiteral("7,1,'甲',901"), QStringLiteral("7,2,'乙',3"),
                                     QStringLiteral("7,0,'丙',1"), QStringLiteral("3,1,'丁',''")}));
    readM27Item(run,
                bookDump(QStringLiteral("m27_item"), QStringLiteral("m27_j23_code,m27_line,m27_bname,m27_m36_code"),
                         {QStringLiteral("7,0,'細目',901")}));
    // The line number x cannot be read and the reader throws. The same four rows are then read
    // once more, and the list expected below has each author once, so the first reading must not
    // remain beside the second.
    EXPECT_ANY_THROW(
        readM24Bookwriter(run, bookDump(QStringLiteral("m24_bookwriter"), QStringLiteral("m24_j23_code,m24_line"),
                                        {QStringLiteral("7,x")})));
    readM24Bookwriter(run, bookDump(QStringLiteral("m24_bookwriter"),
                                    QStringLiteral("m24_j23_code,m24_line,m24_m25_name,m24_m36_code"),
                                    {QStringLiteral("7,1,'甲',901"), QStringLiteral("7,2,'乙',3"),
                                     QStringLiteral("7,0,'丙',1"), QStringLiteral("3,1,'丁',''")}));
    for (const char* t : {"m_writerdiv", "book", "book_keyword", "m_writername", "book_writer", "book_item"}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(fWriteTable(workDb(), cfWriterDef(QLatin1String(t)), run.rec(QLatin1String(t))));
    }
    // Each query returns one text. Nulls are spelled out as null or -, because string_agg would
    // pass over them and a missing value would look like a missing row.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"edit kinds NN, nx, empty",
         QStringLiteral(
             "select string_agg(book_id || ':' || edit_kind || ':' || marc_kind, ',' order by book_id) from book"),
         QStringLiteral("3:1:SVK,5:2:SVK,7:0:SVK")},
        {"a later row replaces values, empty ones too",
         QStringLiteral("select coalesce(publica, 'null') || '|' || page from book where book_id = 7"),
         QStringLiteral("null|12")},
        {"real page not a number left out",
         QStringLiteral("select string_agg(coalesce(real_page::text, 'null'), ',' order by book_id) from book"),
         QStringLiteral("120,null,null")},
        {"keywordrealloc 2 left out",
         QStringLiteral("select coalesce(keywordrealloc::text, 'null') from book where book_id = 7"),
         QStringLiteral("null")},
        {"input date from instime", QStringLiteral("select input_date::date::text from book where book_id = 7"),
         QStringLiteral("2010-01-01")},
        {"keyword sequence per title",
         QStringLiteral("select string_agg(book_id || keyword || seq, ',' order by book_id, seq) from book_keyword"),
         QStringLiteral("3C1,7A1,7B2,7D3")},
        {"keyword keys made", QStringLiteral("select count(*) from book_keyword where keyword_key is not null"),
         QStringLiteral("4")},
        {"name list numbered anew, sync 0 left out",
         QStringLiteral(
             "select string_agg(id || writer_name || coalesce(sync_flg::text, '-'), ',' order by id) from m_writername"),
         QStringLiteral("1X0,2Y1,3Z0")},
        {"author line 0 not written; role names from the school's role master",
         QStringLiteral(
             "select string_agg(book_id || '/' || seq || ':' || coalesce(writerdiv_id::text, '-') || ':' || coalesce(writerdiv_name, '-'), ','"
             " order by book_id, seq) from book_writer"),
         QStringLiteral("3/1:-:-,7/1:901:編,7/2:3:")},
        {"item line 0 written, its role named", QStringLiteral("select seq || title || writerdiv_name from book_item"),
         QStringLiteral("0細目編")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
    // The live database is not rebuilt like the work one, so the row added at the start has to go.
    exec(QStringLiteral("delete from m_writerdiv where id = 901"));
}

// A later dump completes the first title of an id only, however many share it.
TEST(BooksTransfer, LaterDumpsCompleteTheFirstTitleOfAnId) {
    TMigrateRun run(*pconMain, workDb());
    readJ23Book1(run, bookDump(QStringLiteral("j23_book1"), QStringLiteral("j23_code,j23_bname"),
                               {QStringLiteral("4,'甲'"), QStringLiteral("2,'丙'"), QStringLiteral("4,'乙'")}));
    readJ23Book2(run, bookDump(QStringLiteral("j23_book2"), QStringLiteral("j23_code,j23_pname"),
                               {QStringLiteral("4,'出版社'"), QStringLiteral("2,'書房'")}));
    QStringList got;
    // Taken in the order the records have, without sorting: the titles are expected by id, 2
    // before 4, and the two with id 4 as they were read. Only 甲, the first of them, gets the
    // publisher.
    for (const TRecord& r : run.rec(QStringLiteral("book")))
        got << r.value(QStringLiteral("title1")) + u':' + r.value(QStringLiteral("publica"));
    EXPECT_EQ(got.join(u','), QStringLiteral("丙:書房,甲:出版社,乙:"));
}
