/*
 * Inserts test rows straight into the database over pconMain and takes them out again when the
 * TestRows object ends. Each add method picks a free id above what is stored, inserts the row
 * through run(), registers a clean-up that deletes by that id, and returns the id for the test to
 * pass to later calls. The clean-ups run newest first, so what was added on top of a row goes
 * before it. Rows belong to the library in pstrLibCode at the time of the call, so that must be
 * set first.
 */
#include "tests/support/TestRows.h"

#include <cstdio>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SearchKey.h"

namespace bokla::test {

namespace {

// Binds the values by position as p1, p2 and so on, so the statement has to name them that way. A
// name may occur more than once in the statement, as :p5 does in addLoan, and takes the same value
// each time.
void run(const QString& sql, const QVariantList& params = {}) {
    db::Query q(*pconMain);
    q.setSql(sql);
    for (int i = 0; i < params.size(); ++i) q.bind(QStringLiteral("p") + QString::number(i + 1), params[i]);
    q.exec();
}

// First column of the first row, or an invalid QVariant when there is no row. The id queries here
// are aggregates with coalesce, so they give one row even on an empty table.
QVariant value(const QString& sql) {
    db::Query q(*pconMain);
    q.openSql(sql);
    return q.eof() ? QVariant() : q.value(0);
}

// The next number of the builder's own series: "prefix" + digits, kept apart from other data.
QString nextCode(const QString& table, const QString& column, const QString& prefix, int width) {
    // The pattern lets only codes of exactly this prefix and width through, so the cast to bigint
    // meets digits alone. For m_user with prefix "7" and width 8 it reads substr(id, 2) where id
    // matches '^7[0-9]{7}$'. The two-argument arg() fills %1 and %2 in one go; the later calls
    // fill %3, %4 and %5 in that order.
    const QString sql =
        QStringLiteral("select coalesce(max(substr(%2, %3)::bigint), 0) + 1 from %1 where %2 ~ '^%4[0-9]{%5}$'")
            .arg(table, column)
            .arg(prefix.size() + 1)
            .arg(prefix)
            .arg(width - prefix.size());
    // Zeros fill the number up to the width left after the prefix: prefix "9", width 4 and number
    // 12 give "9012". With no code of the series stored, the number is 1 and the result "9001".
    return prefix + QStringLiteral("%1").arg(value(sql).toLongLong(), width - int(prefix.size()), 10, QLatin1Char('0'));
}

// An empty string is bound as a typed NULL, so an empty member of a row struct means no value in
// the column rather than an empty text.
QVariant nullable(const QString& s) { return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s); }

}  // namespace

// Runs the clean-ups in reverse, so rows that refer to others go first: a copy made by addCopy is
// deleted before the book made for it.
TestRows::~TestRows() {
    for (auto it = mCleanups.rbegin(); it != mCleanups.rend(); ++it) {
        // Caught one by one, so a failed delete does not keep the remaining clean-ups from
        // running, and no database error leaves the destructor, which would end the test binary.
        try {
            (*it)();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "test rows not removed: %s\n", e.what());
        }
    }
}

// Ids start at 100: a highest id of 5 gives 100, one of 120 gives 121. Id 9999 is left out of the
// maximum, since counting it would push each new operator to 10000 or more.
int TestRows::addOperator(const QString& name, int popupTime) {
    const int id =
        value(QStringLiteral("select greatest(coalesce(max(id), 0), 99) + 1 from m_authoperate where id <> 9999"))
            .toInt();
    run(QStringLiteral("insert into m_authoperate (id, lib_id, passwd, auth_name, kind, popup_time)"
                       " values (:p1, :p2, null, :p3, 0, :p4)"),
        {id, pstrLibCode, name, popupTime});
    // The id is captured by value because the clean-up runs long after this call has returned.
    // Rows under that id in m_authoperate_yobi go too, though nothing is inserted there here.
    onCleanup([id] {
        run(QStringLiteral("delete from m_authoperate_yobi where id = :p1"), {id});
        run(QStringLiteral("delete from m_authoperate where id = :p1"), {id});
    });
    return id;
}

// Gives the group a four-character id, "9001" for the first. Without limits it has no m_use_limit
// row at all, which is a different case from a row of zeros; the clean-up's delete then simply
// matches nothing.
QString TestRows::addGroup(const QString& name, bool withLimits) {
    const QString id = nextCode(QStringLiteral("m_kind_user1"), QStringLiteral("id"), QStringLiteral("9"), 4);
    run(QStringLiteral("insert into m_kind_user1 (lib_id, id, kind_name, valid_flg) values (:p1, :p2, :p3, 1)"),
        {pstrLibCode, id, name});
    if (withLimits)
        run(QStringLiteral(
                "insert into m_use_limit (lib_id, kind_user_id, rental_date, rental_cnt, extend_cnt,"
                " extend_date, reserve_cnt, rental_date2, rental_cnt2, extend_cnt2, extend_date2, reserve_cnt2,"
                " sp_rental_cnt, sp_rental_cnt2) values (:p1, :p2, 7, 2, 1, 7, 5, 1, 7, 1, 7, 1, 2, 7)"),
            {pstrLibCode, id});
    // A copy of the library code as it is now: pstrLibCode is global, and a test may have switched
    // libraries by the time the clean-up runs.
    const QString lib = pstrLibCode;
    onCleanup([lib, id] {
        run(QStringLiteral("delete from m_use_limit where lib_id = :p1 and kind_user_id = :p2"), {lib, id});
        run(QStringLiteral("delete from m_kind_user1 where lib_id = :p1 and id = :p2"), {lib, id});
    });
    return id;
}

// Ids begin at 900001 and otherwise follow the highest one in the table, whoever stored it.
// addRecord numbers its books the same way, so both can be used in one test.
int TestRows::addBook(const QString& title) {
    const int id = value(QStringLiteral("select greatest(coalesce(max(book_id), 0), 900000) + 1 from book")).toInt();
    run(QStringLiteral("insert into book (book_id, title1, valid_flg) values (:p1, :p2, 1)"), {id, title});
    onCleanup([id] { run(QStringLiteral("delete from book where book_id = :p1"), {id}); });
    return id;
}

// Takes the row by value so that an empty id can be filled in without touching the caller's
// struct. An id given by the test is used as it stands and has to be free.
QString TestRows::addUser(UserRow u) {
    if (u.id.isEmpty()) u.id = nextCode(QStringLiteral("m_user"), QStringLiteral("id"), QStringLiteral("7"), 8);
    // The two key columns are derived from the name and its reading with cfMkStr, so they agree
    // with the texts stored beside them. An empty group, grade or class becomes NULL, and so does
    // a null attendNo.
    run(QStringLiteral("insert into m_user (lib_id, id, kind_user1_id, grade_id, class_id, sex, user_name, valid_flg,"
                       " zaigaku_flg, attend_no, up_date, new_student_flg, user_name_yomi, user_name_key,"
                       " user_name_yomi_key) values (:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9, :p10,"
                       " date '2026-04-01', :p11, :p12, :p13, :p14)"),
        {pstrLibCode, u.id, nullable(u.group), nullable(u.grade), nullable(u.classId), u.sex, u.name, u.valid,
         u.enrolled, u.attendNo.isNull() ? QVariant(QMetaType::fromType<int>()) : QVariant(u.attendNo.toInt()),
         u.newStudent, u.yomi, cfMkStr(u.name), cfMkStr(u.yomi)});
    if (!u.spclass.isEmpty())
        run(QStringLiteral("update m_user set spclass_id = :p3 where lib_id = :p1 and id = :p2"),
            {pstrLibCode, u.id, u.spclass});
    const QString lib = pstrLibCode, id = u.id;
    // Loans and reservations are deleted by user, not by id, so those made by the code under test
    // go as well. They go before the user row they name.
    onCleanup([lib, id] {
        run(QStringLiteral("delete from rental where lib_id = :p1 and user_id = :p2"), {lib, id});
        run(QStringLiteral("delete from reserve where lib_id = :p1 and user_id = :p2"), {lib, id});
        run(QStringLiteral("delete from m_user where lib_id = :p1 and id = :p2"), {lib, id});
    });
    return u.id;
}

QString TestRows::addCopy(CopyRow c) {
    // Must come before the copy's own clean-up is registered: addBook registers its clean-up
    // first, so the book is deleted after the copy.
    if (c.bookId == 0) c.bookId = addBook();
    if (c.accn.isEmpty())
        c.accn = nextCode(QStringLiteral("book_local"), QStringLiteral("accn"), QStringLiteral("8"), 8);
    run(QStringLiteral("insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, ren_id, open_flg,"
                       " lost_id, unknown_flg, loss_id, class_mark, price, rece_date)"
                       " values (:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9, :p10, '913', 1200, date '2026-04-01')"),
        {pstrLibCode, c.accn, c.bookId, c.valid, nullable(c.possess), c.renId, c.openFlg, c.lost, c.unknown,
         nullable(c.lossId)});
    // Written only when the test gives a value; otherwise the column keeps what the insert left in
    // it.
    if (!c.illFlg.isNull()) {
        run(QStringLiteral("update book_local set ill_flg = :p3 where lib_id = :p1 and accn = :p2"),
            {pstrLibCode, c.accn, c.illFlg.toInt()});
    }
    // Added to the copy's own list so that the loop below writes it too. Being last, it wins over
    // a hon_putplace_id already among the codes.
    if (!c.putplace.isEmpty()) c.codes.emplace_back(QStringLiteral("hon_putplace_id"), c.putplace);
    // Column names are the test's own; the codes are bound.
    for (const auto& [column, code] : c.codes)
        run(QStringLiteral("update book_local set %1 = :p3 where lib_id = :p1 and accn = :p2").arg(column),
            {pstrLibCode, c.accn, code});
    const QString lib = pstrLibCode, accn = c.accn;
    // Reservations are matched by the copy set aside. One that names only the title is not touched
    // here and depends on its own clean-up.
    onCleanup([lib, accn] {
        run(QStringLiteral("delete from rental where lib_id = :p1 and accn = :p2"), {lib, accn});
        run(QStringLiteral("delete from reserve where lib_id = :p1 and put_accn = :p2"), {lib, accn});
        run(QStringLiteral("delete from book_local_statuschange_log where lib_id = :p1 and accn = :p2"), {lib, accn});
        run(QStringLiteral("delete from book_local where lib_id = :p1 and accn = :p2"), {lib, accn});
    });
    return c.accn;
}

// The copy should be stored first, since l_ren_id is read from its book_local row and comes out
// NULL when there is none. Loan ids are counted within the library, so the clean-up needs both
// library and id.
int TestRows::addLoan(const LoanRow& l) {
    const int id =
        value(QStringLiteral("select coalesce(max(id), 0) + 1 from rental where lib_id = ") + cfAddQuote(pstrLibCode))
            .toInt();
    // The loan is due seven days after it starts, and a closed one came back after three: the
    // default date 2026-12-01 gives 2026-12-08 as the term and 2026-12-04 as the return. An open
    // loan has a NULL return date.
    run(QStringLiteral("insert into rental (lib_id, id, accn, user_id, rental_date, term_date, return_date, rental_flg,"
                       " extend_cnt, valid_flg, sync_flg, l_ren_id)"
                       " values (:p1, :p2, :p3, :p4, :p5, :p5 + 7, :p6, :p7, 0, 1, 1,"
                       " (select ren_id from book_local where lib_id = :p1 and accn = :p3))"),
        {pstrLibCode, id, l.accn, l.userId, l.rentalDate,
         l.open ? QVariant(QMetaType::fromType<QDate>()) : QVariant(l.rentalDate.addDays(3)),
         l.rentalFlg.isNull() ? QVariant(QMetaType::fromType<int>()) : l.rentalFlg});
    const QString lib = pstrLibCode;
    onCleanup([lib, id] { run(QStringLiteral("delete from rental where lib_id = :p1 and id = :p2"), {lib, id}); });
    return id;
}

// The short form, with sort_no fixed at 1 and no rental_date or instime given; addReserve lets the
// test choose the order and the lending date.
int TestRows::addReservation(int bookId, const QString& userId, const QString& putAccn, int validFlg) {
    const int id =
        value(QStringLiteral("select coalesce(max(id), 0) + 1 from reserve where lib_id = ") + cfAddQuote(pstrLibCode))
            .toInt();
    run(QStringLiteral("insert into reserve (lib_id, id, book_id, user_id, reserve_date, sort_no, put_accn, valid_flg)"
                       " values (:p1, :p2, :p3, :p4, now(), 1, :p5, :p6)"),
        {pstrLibCode, id, bookId, nullable(userId), nullable(putAccn), validFlg});
    const QString lib = pstrLibCode;
    onCleanup([lib, id] { run(QStringLiteral("delete from reserve where lib_id = :p1 and id = :p2"), {lib, id}); });
    return id;
}

int TestRows::addReserve(const ReserveRow& r) {
    const int id =
        value(QStringLiteral("select coalesce(max(id), 0) + 1 from reserve where lib_id = ") + cfAddQuote(pstrLibCode))
            .toInt();
    // The id is added to instime as seconds because now() stands still within a transaction. Ids 4
    // and 5 made in the same transaction thus get times one second apart, in the order they were
    // added.
    run(QStringLiteral("insert into reserve (lib_id, id, book_id, user_id, reserve_date, sort_no, put_accn, valid_flg,"
                       " rental_date, instime) values (:p1, :p2, :p3, :p4, now(), :p5, :p6, :p7, :p8,"
                       " now() + make_interval(secs => :p2))"),
        {pstrLibCode, id, r.bookId, nullable(r.userId), r.sortNo, nullable(r.putAccn), r.valid,
         r.rentalDate.isNull() ? QVariant(QMetaType::fromType<QDate>()) : QVariant(r.rentalDate)});
    const QString lib = pstrLibCode;
    onCleanup([lib, id] { run(QStringLiteral("delete from reserve where lib_id = :p1 and id = :p2"), {lib, id}); });
    return id;
}

QString TestRows::addLibrary() {
    const QString id = nextCode(QStringLiteral("m_library"), QStringLiteral("id"), QStringLiteral("9"), 3);
    // Going through a temporary table copies each column of library "001" without naming it, and
    // only the id is changed before the row goes back. That library has to exist, or nothing is
    // copied. A temporary table belongs to its session, so these statements must share one
    // connection; the drop lets the method be called again.
    run(QStringLiteral("create temporary table tmp_lib_copy as select * from m_library where id = '001'"));
    run(QStringLiteral("update tmp_lib_copy set id = :p1"), {id});
    run(QStringLiteral("insert into m_library select * from tmp_lib_copy"));
    run(QStringLiteral("drop table tmp_lib_copy"));
    run(QStringLiteral("insert into m_library_yobi (id) values (:p1)"), {id});
    // Clears the listed tables by library before the library itself, whoever wrote the rows. Users
    // and groups are not in the list; those made by this class have their own clean-ups.
    onCleanup([id] {
        for (const char* t :
             {"rental", "reserve", "book_local_statuschange_log", "book_local", "book_review", "tenken"})
            run(QStringLiteral("delete from %1 where lib_id = :p1").arg(QLatin1String(t)), {id});
        run(QStringLiteral("delete from m_library_yobi where id = :p1"), {id});
        run(QStringLiteral("delete from m_library where id = :p1"), {id});
    });
    return id;
}

int TestRows::addRecord(const RecordRow& r) {
    const int id = value(QStringLiteral("select greatest(coalesce(max(book_id), 0), 900000) + 1 from book")).toInt();
    run(QStringLiteral(
            "insert into book (book_id, title1, writerlist_yomi, vol_mark, price, class_mark, jpno, valid_flg)"
            " values (:p1, :p2, :p3, :p4, :p5, :p6, :p7, 1)"),
        {id, r.title, nullable(r.writerlistYomi), nullable(r.volMark), nullable(r.price), nullable(r.classMark),
         nullable(r.jpno)});
    // seq counts from 1 in the order of the list, for writers and keywords alike.
    for (int i = 0; i < r.writers.size(); ++i)
        run(QStringLiteral(
                "insert into book_writer (book_id, seq, writer_name, writer_namey) values (:p1, :p2, :p3, :p4)"),
            {id, i + 1, r.writers[i].first, r.writers[i].second});
    for (int i = 0; i < r.keywords.size(); ++i)
        run(QStringLiteral("insert into book_keyword (book_id, seq, keyword) values (:p1, :p2, :p3)"),
            {id, i + 1, r.keywords[i]});
    if (!r.marc.isEmpty())
        run(QStringLiteral("insert into book_marc (book_id, marc_kind, jpno, marc) values (:p1, 'SVK', :p2, :p3)"),
            {id, nullable(r.jpno), r.marc});
    onCleanup([id] {
        // The book comes last, after the tables that name it. The list is wider than what is
        // inserted above, so child rows a test adds to the record later are removed too.
        for (const char* t : {"book_writer", "book_keyword", "book_item", "book_contents", "book_studylist",
                              "book_aboutwriter", "book_marc", "book"})
            run(QStringLiteral("delete from %1 where book_id = :p1").arg(QString::fromLatin1(t)), {id});
    });
    return id;
}

int TestRows::addWriterDiv(const QString& name) {
    // The maximum is taken over all libraries, so the number is new in the whole table and the
    // clean-up can delete by id alone. The first is 901.
    const int id = value(QStringLiteral("select greatest(coalesce(max(id), 0), 900) + 1 from m_writerdiv")).toInt();
    run(QStringLiteral("insert into m_writerdiv (lib_id, id, kind_name) values (:p1, :p2, :p3)"),
        {pstrLibCode, id, name});
    onCleanup([id] { run(QStringLiteral("delete from m_writerdiv where id = :p1"), {id}); });
    return id;
}

// Deletes nothing when called; it only registers the clean-up, so it can be called before the work
// rows exist.
void TestRows::removeWorkRecordAtEnd(const QString& clientKey) {
    onCleanup([clientKey] {
        for (const char* t :
             {"tmp_book", "tmp_book_writer", "tmp_book_keyword", "tmp_book_item", "tmp_book_contents",
              "tmp_book_studylist", "tmp_book_aboutwriter", "tmp_book_marc", "tmp_book_review", "tmp_book_local"})
            run(QStringLiteral("delete from %1 where client_key = :p1").arg(QString::fromLatin1(t)), {clientKey});
    });
}

}  // namespace bokla::test
