// Holdings from a synthetic old dump: conversions, placeholder masters, the accession-number
// adjustment and the placeholder title.
#include <gtest/gtest.h>

#include "foundation/Queries.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "shell/Login.h"
#include "tools/migrate/MigrateRun.h"
#include "tools/migrate/Transfers.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

// The read functions turn the lines of a dump into records held by run, fWriteTable() puts the
// records of one table into the work database, and the cases read the result by SQL. Place 1 is
// read with its name, while place 7 occurs only in the copies and has to get a placeholder.
TEST(HoldingsTransfer, CopiesAndTheirMasters) {
    MsgRecorder boxes;  // a failing writer answers its box
    rebuildWorkDb();
    TMigrateRun run(*pconMain, workDb());
    // Place codes are widened to three digits: '1' and '7' become 001 and 007, while '001' in the
    // last copy is already full and meets the named place.
    run.codeWidth = {{QStringLiteral("m_possess"), 3}};
    // Accession numbers are filled on the left with the character 0 up to six places: '12' becomes
    // 000012, and an empty number becomes 000000.
    run.mintAccnPlus = 6;
    run.accnFill = QStringLiteral("0");
    readM05Location(run, {QStringLiteral("--"), QStringLiteral("TABLE m05_location"), QStringLiteral("--"),
                          QStringLiteral("m05_code,m05_name"), QStringLiteral("'1','本館'"), QStringLiteral("end")});
    const QString header = QStringLiteral(
        "m30_code,m30_j23_code,m30_m05_code,m30_m31_code,m30_remove,m30_receiveday,m30_inputday,m30_price,m30_stopflg,m30_info,"
        "m30_label_str,m30_valid,m30_unknownflg");
    // Values follow the header's thirteen columns. Copy 12 carries an unusable reason, a receipt
    // day before 1900 and two backslash forms: one backslash before n is a line break, written as
    // CR LF, while three before n are one literal backslash and an n. Copy 13 carries -1 and
    // out-of-range numbers. Copy 14 has a price with a comma, which the quotes keep as one value.
    // The last copy has no number of its own.
    readM30Collection(
        run, {QStringLiteral("--"), QStringLiteral("TABLE m30_collection"), QStringLiteral("--"), header,
              QStringLiteral("'12',5,'7','A','abc','1899/03/01','1899/03/01',1500,0,'一行目\\n二行目','x\\\\\\n',1,2"),
              QStringLiteral("'13',0,'-1','','-1','2001/04/01','',-5,2,'','',0,3"),
              QStringLiteral("'14',5,'7','A','02','','','1,500','','','',0,0"),
              QStringLiteral("'',5,'001','A','','','',0,1,'','',0,0"), QStringLiteral("end")});
    for (const char* t : {"book_local", "m_possess", "m_putplace", "m_loss"}) {
        SCOPED_TRACE(t);
        TWriterDef def = cfWriterDef(QLatin1String(t));
        if (QByteArray(t) == "book_local") def.complete = [&run](TRecord& r) { cpCompleteHolding(run, r); };
        ASSERT_TRUE(fWriteTable(workDb(), def, run.rec(QLatin1String(t))));
    }
    // string_agg() skips nulls, so coalesce() puts a '-' where a value was left out and keeps the
    // positions readable. The order is by accession number, which puts the last dump row, 000000,
    // first: the places '001', '7', '-1' and '7' of copies 000000, 000012, 000013 and 000014 read
    // 001,007,-,007.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"accession numbers padded, empty one filled",
         QStringLiteral("select string_agg(accn, ',' order by accn) from book_local"),
         QStringLiteral("000000,000012,000013,000014")},
        {"invalid copy written with valid_flg 0",
         QStringLiteral("select valid_flg from book_local where accn = '000012'"), QStringLiteral("0")},
        {"place widened, -1 left out",
         QStringLiteral("select string_agg(coalesce(hon_possess_id, '-'), ',' order by accn) from book_local"),
         QStringLiteral("001,007,-,007")},
        {"placeholder place after the sorted ones",
         QStringLiteral("select string_agg(id || ':' || kind_name, ',' order by id) from m_possess"),
         QStringLiteral("001:本館,007:名称未定:007")},
        {"shelf placeholders per place",
         QStringLiteral("select string_agg(possess_id || '/' || id, ',' order by possess_id) from m_putplace"),
         QStringLiteral("001/A,007/A")},
        {"reason abc and -1 left out, 02 kept",
         QStringLiteral("select string_agg(coalesce(loss_id, '-'), ',' order by accn) from book_local"),
         QStringLiteral("-,-,-,02")},
        {"receipt before 1900 left out, input date kept",
         QStringLiteral(
             "select coalesce(rece_date::text, '-') || '|' || input_date from book_local where accn = '000012'"),
         QStringLiteral("-|1899-03-01")},
        {"prices: 1500 kept; -5 and 1,500 left out",
         QStringLiteral("select string_agg(coalesce(price::text, '-'), ',' order by accn) from book_local"),
         QStringLiteral("0,1500,-,-")},
        {"loan kind 0..1 only",
         QStringLiteral("select string_agg(coalesce(ren_id::text, '-'), ',' order by accn) from book_local"),
         QStringLiteral("1,0,-,-")},
        {"missing flag 0..2, 3 left to the default",
         QStringLiteral("select string_agg(coalesce(unknown_flg::text, '-'), ',' order by accn) from book_local"),
         QStringLiteral("0,2,0,0")},
        {"note of two lines", QStringLiteral("select note from book_local where accn = '000012'"),
         QStringLiteral("一行目\r\n二行目")},
        {"label: three backslashes before n become one",
         QStringLiteral("select label_str from book_local where accn = '000012'"), QStringLiteral("x\\n")},
        {"placeholder title 0", QStringLiteral("select edit_kind from book where book_id = 0"), QStringLiteral("2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
}

TEST(AwardsAndCalendarTransfer, MessagesAndClosedDays) {
    MsgRecorder boxes;  // a failing writer answers its box
    rebuildWorkDb();
    TMigrateRun run(*pconMain, workDb());
    // Award 10 has a count of -1, a full path, period kind 3, a month in letters and a time after
    // the date; of these only star.bmp and 2011-04-01 survive. Award 1 has the path d:pic.png,
    // where the file name follows the drive's colon with no backslash, and must still give
    // pic.png.
    readM19Commend(
        run,
        {QStringLiteral("--"), QStringLiteral("TABLE m19_commend"), QStringLiteral("--"),
         QStringLiteral("m19_code,m19_lend,m19_name1,m19_image,m19_commendflg,m19_Start_month,m19_Start_Date"),
         QStringLiteral("10,-1,'a','C:\\data\\img\\star.bmp',3,x,'2011/04/01 10:00:00'"),
         QStringLiteral("2,0,'b','',2,4,''"), QStringLiteral("1,5,'c','d:pic.png','',,''"), QStringLiteral("end")});
    readM10Calendar(run, {QStringLiteral("--"), QStringLiteral("TABLE m10_calendar"), QStringLiteral("--"),
                          QStringLiteral("m10_code,m10_closeflag"), QStringLiteral("'2011/05/03 00:00:00',1"),
                          QStringLiteral("'2011/05/01',2"), QStringLiteral("'2011/05/02',0"), QStringLiteral("end")});
    for (const char* t : {"m_commend", "m_calen"}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(fWriteTable(workDb(), cfWriterDef(QLatin1String(t)), run.rec(QLatin1String(t))));
    }
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"ids in order, counts -1 left out",
         QStringLiteral(
             "select string_agg(id || ':' || coalesce(rental_cnt::text, '-'), ',' order by id) from m_commend"),
         QStringLiteral("1:5,2:0,10:-")},
        {"picture file name only",
         QStringLiteral("select string_agg(coalesce(image, '-'), ',' order by id) from m_commend"),
         QStringLiteral("pic.png,-,star.bmp")},
        {"period kind 0..2, month a number",
         QStringLiteral(
             "select string_agg(coalesce(commend_flg::text, '-') || '/' || coalesce(start_month::text, '-'), ','"
             " order by id) from m_commend"),
         QStringLiteral("-/-,2/4,-/-")},
        {"start date cut to the date", QStringLiteral("select start_date::text from m_commend where id = 10"),
         QStringLiteral("2011-04-01")},
        {"closed days kept, 2 left to the default",
         QStringLiteral(
             "select string_agg(sdate || ':' || coalesce(y_flg::text, '-'), ',' order by sdate) from m_calen"),
         QStringLiteral("2011-05-01:-,2011-05-02:0,2011-05-03:1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
}

// Four small dumps are read into one run, with a refused one in between; row order is then checked
// in the records and the default patterns in the tables. The defaults follow two rules:
// call-number patterns choose the first code as text, label patterns the lowest number, so codes 2
// and 10 give opposite winners.
TEST(ClassAndPatternTransfer, NdcNamesAndDefaultPatterns) {
    rebuildWorkDb();
    TMigrateRun run(*pconMain, workDb());
    // Puts a header and its rows into the frame the readers are given throughout. Appending a list
    // to a list adds its rows one by one, so each row stays a line of its own.
    auto dump = [](const QString& t, const QString& h, const QStringList& rows) {
        QStringList l{QStringLiteral("--"), QStringLiteral("TABLE ") + t, QStringLiteral("--"), h};
        return l << rows << QStringLiteral("end");
    };
    readM07Ndcbig(run, dump(QStringLiteral("m07_ndcbig"), QStringLiteral("m07_code,m07_name,m07_m09_code"),
                            {QStringLiteral("'1','哲学',3"), QStringLiteral("'0','総記',abc")}));
    // The parents come as 2, 1, 2. Sorting by parent must be stable: b of parent 1 moves to the
    // front, and a and c of parent 2 stay in the order they had.
    readM07bNdcmid(run,
                   dump(QStringLiteral("m07b_ndcmid"), QStringLiteral("m07b_m07_code,m07b_code,m07b_name"),
                        {QStringLiteral("'2','1','a'"), QStringLiteral("'1','2','b'"), QStringLiteral("'2','3','c'")}));
    // Code 2 has the factors 1, -1 and 0, and code 10 has x, nothing and 2; the expected 1-0 and
    // --2 are these with '-' for a value left out. As text 10 sorts before 2, which makes 10 the
    // default.
    readM39Askmarc(run,
                   dump(QStringLiteral("m39_askmarc"), QStringLiteral("m39_code,m39_factor1,m39_stop1,m39_factor2"),
                        {QStringLiteral("'2',1,-1,0"), QStringLiteral("'10',x,,2")}));
    readM38Label(run, dump(QStringLiteral("m38_label"), QStringLiteral("m38_code,m38_1factorleft,m38_step"),
                           {QStringLiteral("10,1,2"), QStringLiteral("2,-1,x")}));
    EXPECT_ANY_THROW(
        readM38Label(run, dump(QStringLiteral("m38_label"), QStringLiteral("m38_code"), {QStringLiteral("'x'")})));
    // The good dump is read a second time after the refused one. The label case below expects
    // exactly the patterns 2 and 10, so neither the failed read nor the repetition may leave extra
    // records in run.
    readM38Label(run, dump(QStringLiteral("m38_label"), QStringLiteral("m38_code,m38_1factorleft,m38_step"),
                           {QStringLiteral("10,1,2"), QStringLiteral("2,-1,x")}));
    QStringList mid;  // rows of one parent keep their dump order
    for (const TRecord& r : run.rec(QStringLiteral("m_ndc_mid"))) mid << r.value(QStringLiteral("kind_name"));
    EXPECT_EQ(mid, (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    MsgRecorder boxes;
    for (const char* t : {"m_ndc_big", "m_ndc_mid", "m_askmarc", "m_bk_label"}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(fWriteTable(workDb(), cfWriterDef(QLatin1String(t)), run.rec(QLatin1String(t))));
    }
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"colour 3 written, letters left out",
         QStringLiteral(
             "select string_agg(id || ':' || coalesce(color_id::text, '-'), ',' order by id) from m_ndc_big"),
         QStringLiteral("0:-,1:3")},
        {"second level written", QStringLiteral("select count(*) from m_ndc_mid"), QStringLiteral("3")},
        {"call-number default: 10 before 2 as text",
         QStringLiteral("select string_agg(id || ':' || defautflag, ',' order by id) from m_askmarc"),
         QStringLiteral("2:0,10:1")},
        {"factors: 0 written; -1, empty and words left out",
         QStringLiteral(
             "select string_agg(coalesce(factor1::text, '-') || coalesce(stop1::text, '-') || coalesce(factor2::text, '-'), ','"
             " order by id) from m_askmarc"),
         QStringLiteral("1-0,--2")},
        {"label default: 2 before 10 as numbers",
         QStringLiteral(
             "select string_agg(id || ':' || defautflag || ':' || coalesce(step::text, '-'), ',' order by id) from m_bk_label"),
         QStringLiteral("2:1:-,10:0:2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
}

// Second-level rows without their code (two under one parent) are written without one, and
// the transfer goes on.
TEST(ClassAndPatternTransfer, SecondLevelRowsWithoutCode) {
    rebuildWorkDb();
    TMigrateRun run(*pconMain, workDb());
    // Both rows without a code hang under parent 1, so an empty code treated as a value would
    // occur twice under one parent; as null the two rows can stand side by side.
    readM07bNdcmid(run, {QStringLiteral("--"), QStringLiteral("TABLE m07b_ndcmid"), QStringLiteral("--"),
                         QStringLiteral("m07b_m07_code,m07b_code,m07b_name"), QStringLiteral("'1','','総記一般'"),
                         QStringLiteral("'1','','その他'"), QStringLiteral("'1','2','b'"), QStringLiteral("end")});
    MsgRecorder boxes;
    ASSERT_TRUE(fWriteTable(workDb(), cfWriterDef(QStringLiteral("m_ndc_mid")), run.rec(QStringLiteral("m_ndc_mid"))));
    EXPECT_TRUE(boxes.calls.empty());
    // Concatenating null gives null, which string_agg() would drop, so coalesce() keeps the rows
    // without a code visible. They have no id to sort by, hence the order by name.
    EXPECT_EQ(
        workScalar(
            QStringLiteral(
                "select string_agg(coalesce(id, '-') || ':' || kind_name, ',' order by kind_name) from m_ndc_mid"))
            .toString(),
        QStringLiteral("2:b,-:その他,-:総記一般"));
}

// One m13_library row feeds three tables: the library, its margins and its class-mark length. The
// label patterns and certificates are read after it, and m_grade is filled from a grade code in a
// certificate, with no grade dump read.
TEST(LibraryTransfer, SettingsMarginsClassLengthAndCertificates) {
    rebuildWorkDb();
    MsgRecorder boxes;
    TMigrateRun run(*pconMain, workDb());
    run.codeWidth = {{QStringLiteral("m_grade"), 2}};
    auto dump = [](const QString& t, const QString& h, const QStringList& rows) {
        QStringList l{QStringLiteral("--"), QStringLiteral("TABLE ") + t, QStringLiteral("--"), h};
        return l << rows << QStringLiteral("end");
    };
    // Left margin 1 is 1550 and left margin 3 is -150: divided by 100 and cut towards zero they
    // give 15 and -1, not -2. The top margin x is no number and becomes 0. The picture path is
    // reduced to card.bmp.
    readM13Library(
        run, dump(QStringLiteral("m13_library"),
                  QStringLiteral(
                      "m13_code,m13_password,m13_name,m13_equipflg03,m13_equipflg04,m13_equipflg02,m13_lftmargin01,"
                      "m13_lftmargin03,m13_topmargin03,m13_equipflg24,m13_userflg01,m13_default2,m13_m38_code,m13_tax"),
                  {QStringLiteral("'L1','s3cret','旧図書館',0,9,3,1550,-150,x,5,4,'C:\\img\\card.bmp',10,300")}));
    readM38Label(run, dump(QStringLiteral("m38_label"), QStringLiteral("m38_code"),
                           {QStringLiteral("2"), QStringLiteral("10")}));
    // Has to follow both reads: the library row names label pattern 10, and the pattern records
    // must be there to be marked. By the label rule alone the lowest number, 2, would be the
    // default.
    cpApplyDefaultPatterns(run);
    // Grade '1' is widened to 01 and, being unknown, brings a placeholder grade. The count x is
    // left out while 0 is kept, and an empty sentence or grade reads back as null.
    readM54Award(run,
                 dump(QStringLiteral("m54_award"), QStringLiteral("m54_title,m54_sentense,m54_m01_code,m54_prnt_cnt"),
                      {QStringLiteral("'賞','一行\\n二行','1',x"), QStringLiteral("'A賞','','',0")}));
    EXPECT_FALSE(run.rec(QStringLiteral("m_library")).first().inData.contains(QLatin1String("s3cret")));
    for (const char* t : {"m_library", "m_lib_margin", "m_lib_class", "m_bk_label", "m_award", "m_grade"}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(fWriteTable(workDb(), cfWriterDef(QLatin1String(t)), run.rec(QLatin1String(t))));
    }
    // concat_ws() skips nulls together with their separator, so columns that may be null are
    // wrapped in coalesce() to keep the others in place. It prints a boolean as t, while || in the
    // operators test gives true.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"fixed values and mapped flags",
         QStringLiteral(
             "select concat_ws('|', id, kind, license_key, libname, auth_ime, auth_len, k_class, book_barcode, auto_keep,"
             " coalesce(l_barprint_type::text, '-'), coalesce(useridsize::text, '-'), def_cardimg, tax, length(delstr) > 30) from m_library"),
         QStringLiteral("001|1|L1|旧図書館|5|1|0|0|0|-|-|card.bmp|300|t")},
        {"margins: /100 truncated, 11-12 ten, 13-15 like 1",
         QStringLiteral(
             "select string_agg(id || ':' || leftmargin || '/' || topmargin, ',' order by id) from m_lib_margin where id in (1, 2, 3, 11, 13, 15)"),
         QStringLiteral("1:15/0,2:0/0,3:-1/0,11:10/10,13:15/0,15:15/0")},
        {"class-mark length 3 -> 0", QStringLiteral("select id || ':' || len from m_lib_class"), QStringLiteral("1:0")},
        {"library names label pattern 10 as the default",
         QStringLiteral("select string_agg(id || ':' || defautflag, ',' order by id) from m_bk_label"),
         QStringLiteral("2:0,10:1")},
        {"certificates: sentence lines, grade filled, prnt_cnt x left out",
         QStringLiteral(
             "select string_agg(title || ':' || coalesce(grade_id, '-') || ':' || coalesce(prnt_cnt::text, '-') || ':' ||"
             " coalesce(replace(sentense, E'\\r\\n', '/'), '-'), ',' order by title) from m_award"),
         QStringLiteral("A賞:-:0:-,賞:01:-:一行/二行")},
        {"placeholder grade for the certificate", QStringLiteral("select grade_name from m_grade where id = '01'"),
         QStringLiteral("名称未定:01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
}

// Groups are read first, because the operators' search lists are checked against them; operators
// come next and bring a full set of menu rows with them; the old rights then switch rows that
// already exist. A change of this order would leave the lists or the rights without their
// counterpart.
TEST(OperatorsTransfer, OperatorsRightsAndTheMenuTable) {
    rebuildWorkDb();
    MsgRecorder boxes;
    TMigrateRun run(*pconMain, workDb());
    run.codeWidth = {{QStringLiteral("m_kind_user1"), 2}};
    auto dump = [](const QString& t, const QString& h, const QStringList& rows) {
        QStringList l{QStringLiteral("--"), QStringLiteral("TABLE ") + t, QStringLiteral("--"), h};
        return l << rows << QStringLiteral("end");
    };
    readM14Authuser(run, dump(QStringLiteral("m14_authuser"), QStringLiteral("m14_code"),
                              {QStringLiteral("'1'"), QStringLiteral("'2'"), QStringLiteral("'3'")}));
    // Operator 5 names the groups 1, 3 and 9: 9 is unknown and goes, leaving 01,03. Operator 2
    // names all three known groups, which is stored as no list at all. The codes abc and 0 are no
    // operators, and their rows are dropped.
    readM18Authoperate(
        run, dump(QStringLiteral("m18_authoperate"),
                  QStringLiteral(
                      "m18_code,m18_password,m18_name,m18_counter14,m18_counter31,m18_searchm22_01,m18_searchm22_02,"
                      "m18_searchm22_03"),
                  {QStringLiteral("5,'4321','五',4,5,1,3,9"), QStringLiteral("2,'','二',1,,1,2,3"),
                   QStringLiteral("abc,'9','x',0,0,0,0,0"), QStringLiteral("0,'8','y',0,0,0,0,0")}));
    // Of the 70 entries in the menu table 58 have a group or item other than 0. Both operators get
    // a row for each of these before any old right is read, hence 2 * 58 = 116 records.
    int menuItems = 0;
    for (const TMenuConv& m : cfMenuConv()) menuItems += (m.group != 0 || m.item != 0) ? 1 : 0;
    EXPECT_EQ(cfMenuConv().size(), 70);
    EXPECT_EQ(menuItems, 58);
    EXPECT_EQ(run.rec(QStringLiteral("m_opemenu")).size(), 2 * 58);
    EXPECT_FALSE(run.rec(QStringLiteral("m_authoperate")).last().inData.contains(QLatin1String("4321")));
    // Old (3,4) is new (3,2), and switching it on also switches on the header row with menu_id -1.
    // Old (3,2) and (7,3) switch nothing on, and operator 9 was not among the operators read, so
    // its right has no row to act on.
    readM42Opemenu(run, dump(QStringLiteral("m42_opemenu"),
                             QStringLiteral("m42_m18_code,m42_m40_code,m42_m41_code,m42_validflg"),
                             {QStringLiteral("5,3,4,1"), QStringLiteral("5,3,2,1"), QStringLiteral("5,7,3,1"),
                              QStringLiteral("9,3,4,1")}));
    for (const char* t : {"m_authoperate", "m_opemenu"}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(fWriteTable(workDb(), cfWriterDef(QLatin1String(t)), run.rec(QLatin1String(t))));
    }
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"operators in id order, codes 0 and abc dropped",
         QStringLiteral("select string_agg(id::text, ',' order by id) from m_authoperate"), QStringLiteral("2,5")},
        {"message type shifted, display switch inverted",
         QStringLiteral(
             "select string_agg(id || ':' || msgtype_rese_wait || ':' || rental_inf_dsp, ',' order by id) from m_authoperate"),
         QStringLiteral("2:0:1,5:2:0")},
        {"search groups: known ones; all of them means none",
         QStringLiteral(
             "select string_agg(id || ':' || coalesce(search_user_list, '-'), ',' order by id) from m_authoperate"),
         QStringLiteral("2:-,5:01,03")},
        {"password hashed, empty one empty",
         QStringLiteral(
             "select string_agg(id || ':' || (passwd = '') || ':' || (passwd like '%4321%'), ',' order by id) from m_authoperate"),
         QStringLiteral("2:true:false,5:false:false")},
        {"old (3,4) switches on (3,2) and its header; (3,2) and (7,3) change nothing",
         QStringLiteral(
             "select string_agg(menudiv_id || '/' || menu_id, ',' order by menudiv_id, menu_id) from m_opemenu"
             " where authoperate_id = 5 and valid_flg = 1"),
         QStringLiteral("3/-1,3/2")},
        {"an operator without old rights keeps all off",
         QStringLiteral("select count(*) from m_opemenu where authoperate_id = 2 and valid_flg = 1"),
         QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
    // The query above shows only that the digits are not in the stored text. Checking the hash
    // against 4321 shows that the old password still matches.
    const QString hash = workScalar(QStringLiteral("select passwd from m_authoperate where id = 5")).toString();
    EXPECT_TRUE(cfVerifyPassword(hash, QStringLiteral("4321")));
}
