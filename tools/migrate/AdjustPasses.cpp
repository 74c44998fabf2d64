/*
 * Adjusts converted library data in two ordered lists of steps, a first pass and a final pass.
 * runPass takes the steps one after another with one shared context and stops at the first that
 * throws, turning its place in the list into a negative result. While a step runs, execStep and
 * the helpers note the current statement, group and book in the thread's gState, from which the
 * log entry is made. Later steps build on earlier ones, so the lists' order matters. A mark table
 * lets an interrupted final pass go on where it stopped. The functions at the end upper-case user
 * ids and their references outside the passes.
 */
#include "tools/migrate/AdjustPasses.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <limits>

#include "foundation/FuncBook.h"
#include "foundation/Logs.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/SearchKey.h"
#include "foundation/TextConv.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/Login.h"
#include "shell/StartUpFunc.h"
#include "tools/migrate/ConvLog.h"

namespace bokla::migrate {

namespace {
// What a step was doing when it failed: the statement and, for steps of several groups,
// the group's number; the log's table text and key info.
struct TStepState {
    // execStep sets this. Code that opens a query directly has to set it itself, otherwise the log
    // of a failure shows the statement before it.
    QString sql;
    // 0 stands for no group. For a step defined as grouped, a number above 0 is put in front of
    // the error message, as in "(3)".
    int group = 0;
    QString key;
};

// One line of a pass. The name goes into the progress text and the log, logTable is the table text
// of the log entry, and grouped lets the group number into the error message. The place in the
// list counts as well: it makes the result code and is the number by which a step is replaced.
struct TStepDef {
    const char* name;
    const char* logTable;
    bool grouped;
    TAdjustStep run;
};

// Points at the state runPass holds for the running step and is null at other times, so the
// helpers test it before writing. cpPresetPubyearSort runs step code without a state. Being per
// thread, it keeps passes on different threads out of each other's log entries.
thread_local TStepState* gState = nullptr;

// The statement is noted before it runs, so after a failure the state holds the one that failed.
// Parameters the statement does not name are passed over, which lets cpAdjNewMenuItems hand the
// same set to two different statements.
qint64 execStep(db::Connection& con, const QString& sql, const QHash<QString, QVariant>& params = {}) {
    if (gState) gState->sql = sql;
    db::Query q(con);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        if (q.hasParameter(it.key())) q.bind(it.key(), it.value());
    return q.exec();
}

void group(int n) {
    if (gState) gState->group = n;
}

// A table that is not in the current schema gives an empty set and no error. The steps use this to
// add a column once, or to leave columns that are not there out of an update. PostgreSQL stores
// unquoted names in lower case, so the names asked for are in lower case too.
QSet<QString> columnsOf(db::Connection& con, const QString& table) {
    db::Query q(con);
    q.setSql(QStringLiteral("select column_name from information_schema.columns"
                            " where table_schema = current_schema() and table_name = :t"));
    q.bind(QStringLiteral("t"), table);
    q.open();
    QSet<QString> cols;
    for (; !q.eof(); q.next()) cols << q.str(QStringLiteral("column_name"));
    return cols;
}

QHash<QString, QVariant> lib(const TAdjustContext& c) { return {{QStringLiteral("lib"), c.libId}}; }

// ---- first pass, short steps
void cpAdjLibraryYobi(TAdjustContext& c) {
    // Later steps only update this row. Without it the mark that cpAdjPossess sets would change no
    // row and be lost. A row that is already there is left as it is.
    execStep(c.con,
             QStringLiteral("insert into m_library_yobi (id) select :lib where not exists"
                            " (select 1 from m_library_yobi where id = :lib)"),
             lib(c));
}

void cpAdjPossess(TAdjustContext& c) {
    db::Query q(c.con);
    q.setSql(QStringLiteral("select smallint_1 from m_library_yobi where id = :lib"));
    q.bind(QStringLiteral("lib"), c.libId);
    q.open();
    // Any value other than 0 in smallint_1 says the places have been done, so a repeated run does
    // not turn search_flg on again where it was cleared in the meantime.
    if (!q.eof() && q.i32(QStringLiteral("smallint_1")) != 0) return;
    execStep(c.con,
             QStringLiteral("update m_possess set search_flg = 1, sync_flg = 1, updtime = now()"
                            " where lib_id = :lib and valid_flg = 1 and coalesce(search_flg, 0) <> 1"),
             lib(c));
    // The mark comes after the update: if that fails, the mark stays unset and the next run does
    // the places again.
    execStep(c.con, QStringLiteral("update m_library_yobi set smallint_1 = 1 where id = :lib"), lib(c));
}

// Blanks around user ids: one character of an id per statement, into a free id.
void cpAdjUserIdBlanks(TAdjustContext& c) {
    struct G {
        const char* test;
        const char* newId;
    };
    const QString h = QStringLiteral(" "), f = QString(QChar(0x3000));
    // This order gives the group numbers. Groups 1 and 2 take a narrow or wide blank off the end,
    // 3 and 4 take one off the front, and 5 to 8 go through the same four cases with an
    // underscore.
    const QList<QPair<QString, bool>> kinds{{h, true}, {f, true}, {h, false}, {f, false}};  // (blank, at the end)
    int n = 0;
    // The blank is first simply dropped. An id that still has one afterwards, because its shorter
    // form was taken or because it had several, gets an underscore in that place. With "A1" and
    // "A1 " both present, the second cannot become "A1" and ends as "A1_".
    for (int underscore = 0; underscore < 2; ++underscore) {
        for (const auto& k : kinds) {
            group(++n);
            const QString test =
                k.second ? QStringLiteral("right(u.id, 1) = :b") : QStringLiteral("left(u.id, 1) = :b");
            const QString newId =
                underscore
                    ? (k.second ? QStringLiteral("left(u.id, -1) || '_'") : QStringLiteral("'_' || substr(u.id, 2)"))
                    : (k.second ? QStringLiteral("left(u.id, -1)") : QStringLiteral("substr(u.id, 2)"));
            // The test looks at the ids as they stood before the statement. That is enough: the
            // ids it changes share the same blank in the same place, so two different ids remain
            // different once it is dropped or replaced.
            execStep(c.con,
                     QStringLiteral("update m_user u set id = %1 where u.lib_id = :lib and %2 and not exists"
                                    " (select 1 from m_user x where x.lib_id = u.lib_id and x.id = %1)")
                         .arg(newId, test),
                     {{QStringLiteral("lib"), c.libId}, {QStringLiteral("b"), k.first}});
        }
    }
    // This group has nothing to do with blanks. It clears the flag for the library's users
    // whatever it was before.
    group(9);
    execStep(c.con, QStringLiteral("update m_user set new_student_flg = 0 where lib_id = :lib"), lib(c));
    group(0);
}

// Every group gets a limits row with the defaults, and rows of groups that are gone go.
void cpAdjUseLimit(TAdjustContext& c) {
    group(1);
    // Groups that already have a limits row keep it; the defaults go to groups without one.
    // cpAdjSpRentalCnt later copies the loan counts of these rows, so it has to run after this
    // step.
    execStep(c.con,
             QStringLiteral(
                 "insert into m_use_limit (lib_id, kind_user_id, rental_date, rental_cnt, extend_cnt, extend_date,"
                 " reserve_cnt, rental_date2, rental_cnt2, extend_cnt2, extend_date2, reserve_cnt2)"
                 " select g.lib_id, g.id, 7, 2, 1, 7, 5, 1, 7, 1, 7, 1 from m_kind_user1 g where g.lib_id = :lib"
                 " and not exists (select 1 from m_use_limit u where u.lib_id = g.lib_id and u.kind_user_id = g.id)"),
             lib(c));
    group(2);
    execStep(c.con,
             QStringLiteral("delete from m_use_limit u where u.lib_id = :lib and not exists"
                            " (select 1 from m_kind_user1 g where g.lib_id = u.lib_id and g.id = u.kind_user_id)"),
             lib(c));
    group(0);
}

// Of several open loans of one copy only the latest stays open; the others return when lent.
void cpAdjOpenLoans(TAdjustContext& c) {
    // The work tables keep only their primary keys: without this index each loan would scan
    // every loan for later ones of its copy.
    execStep(c.con, QStringLiteral("create index if not exists conv_rental_lib_accn on rental (lib_id, accn)"));
    // Up-to-date statistics let the planner see that the new index pays for the lookup in the next
    // statement.
    execStep(c.con, QStringLiteral("analyze rental"));
    // Loans are ordered by date, then time, then id, so one of two loans is the later even when
    // date and time agree. With open loans of one copy from 1 and 3 April, the first is closed
    // with 1 April as its return date. The later loan need not be open: an open loan older than a
    // returned one is closed too. Rows with an id of 0 or below are not closed, yet they count as
    // later loans.
    execStep(
        c.con,
        QStringLiteral(
            "update rental r set sync_flg = 1, return_date = r.rental_date, return_time = r.rental_time,"
            " updtime = now(), edit_date = now()"
            " where r.lib_id = :lib and r.id > 0 and r.return_date is null and r.valid_flg = 1"
            "   and exists (select 1 from rental o where o.lib_id = r.lib_id and o.accn = r.accn and o.valid_flg = 1"
            "     and (o.rental_date > r.rental_date"
            "       or (o.rental_date = r.rental_date and o.rental_time > r.rental_time)"
            "       or (o.rental_date = r.rental_date and o.rental_time = r.rental_time and o.id > r.id)))"),
        lib(c));
}

// Reservations and the copies held for them.
void cpAdjReserve(TAdjustContext& c) {
    // Goes into a pattern as "and%1and", so the blank at each end is needed to keep the words
    // apart.
    const QString waiting = QStringLiteral(" valid_flg = 1 and rental_date is null ");
    // The following groups take a filled put_accn as a copy being held, so it is first removed
    // from reservations that have already been lent.
    group(1);
    execStep(c.con,
             QStringLiteral("update reserve set put_accn = null, updtime = now()"
                            " where lib_id = :lib and rental_date is not null and coalesce(put_accn, '') <> ''"),
             lib(c));
    // A copy can be held for one reservation at a time. Of several waiting ones of a book that
    // name the same copy, the one with the lowest sort_no keeps it.
    group(2);
    execStep(
        c.con,
        QStringLiteral(
            "update reserve r set put_accn = null where r.lib_id = :lib and r.valid_flg = 1"
            " and r.rental_date is null and r.put_accn is not null"
            " and r.sort_no > (select min(x.sort_no) from reserve x where x.lib_id = r.lib_id and x.book_id = r.book_id"
            "   and x.put_accn = r.put_accn and x.valid_flg = 1 and x.rental_date is null)"),
        lib(c));
    // A copy that is out on loan cannot be held for someone, so the waiting reservation loses it
    // and goes on waiting.
    group(3);
    execStep(c.con,
             QStringLiteral("update reserve set put_accn = null where lib_id = :lib and%1and put_accn in"
                            " (select accn from rental where lib_id = :lib and return_date is null and valid_flg = 1)")
                 .arg(waiting),
             lib(c));
    group(4);
    // Held copies go to the front of their book's queue, keeping their order.
    db::Query books(c.con);
    // Finds just the books in which a waiting reservation without a copy stands before one that
    // has a copy. It has to be read after groups 1 to 3, since those take copies away and so
    // change which books are out of order.
    books.setSql(QStringLiteral(
        "select distinct h.book_id from reserve h join reserve n on n.lib_id = h.lib_id and n.book_id = h.book_id"
        " where h.lib_id = :lib and h.valid_flg = 1 and h.rental_date is null and coalesce(h.put_accn, '') <> ''"
        "   and n.valid_flg = 1 and n.rental_date is null and coalesce(n.put_accn, '') = '' and n.sort_no < h.sort_no"
        " order by h.book_id"));
    books.bind(QStringLiteral("lib"), c.libId);
    books.open();
    for (; !books.eof(); books.next()) {
        db::Query q(c.con);
        q.setSql(QStringLiteral(
            "select id, coalesce(put_accn, '') as put_accn from reserve where lib_id = :lib and book_id = :b and"
            " valid_flg = 1 and rental_date is null and reserve_date is not null order by sort_no"));
        q.bind(QStringLiteral("lib"), c.libId);
        q.bind(QStringLiteral("b"), books.value(QStringLiteral("book_id")));
        q.open();
        QList<QPair<int, QString>> a;
        for (; !q.eof(); q.next()) a.append({q.i32(QStringLiteral("id")), q.str(QStringLiteral("put_accn"))});
        // held takes the copies in queue order, and b is the column as it should be: the copies
        // first, then empty places up to the length of the queue. A queue of none, C1, none, C2
        // becomes C1, C2, none, none.
        QStringList held, b;
        for (const auto& x : a)
            if (!x.second.isEmpty()) held << x.second;
        b = held;
        while (b.size() < a.size()) b << QString();
        for (int i = 0; i < a.size(); ++i) {
            // The copy moves, not the reservation: sort_no and user stay where they are, and rows
            // that already have the right copy are not written. An empty place is stored as null
            // because group 5 asks for null.
            if (a[i].second == b[i]) continue;
            execStep(c.con, QStringLiteral("update reserve set put_accn = :p where lib_id = :lib and id = :id"),
                     {{QStringLiteral("p"), b[i].isEmpty() ? QVariant() : QVariant(b[i])},
                      {QStringLiteral("lib"), c.libId},
                      {QStringLiteral("id"), a[i].first}});
        }
    }
    // Comes after the copies have moved. A waiting reservation without a user is deleted only when
    // no copy is left on it, and the moves above may have taken one from it or given it one.
    group(5);
    execStep(c.con,
             QStringLiteral(
                 "delete from reserve where lib_id = :lib and valid_flg = 1 and user_id is null and rental_date is null"
                 " and put_accn is null"),
             lib(c));
    group(0);
}

// ASCII letters of search keys upper-cased (other characters as they are).
QString asciiUpper(const QString& column) {
    // translate pairs the two alphabets letter by letter, so the outcome does not depend on the
    // locale of the database as that of upper() does.
    return QStringLiteral("translate(%1, 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')").arg(column);
}
// Rows whose two keys are already in upper case are skipped, so a second run writes nothing. "is
// distinct from" treats two nulls as equal, so rows with null keys are skipped as well. Without
// byLibrary the whole table is done and no parameter is bound.
void upperKeys(TAdjustContext& c, const char* table, const char* k1, const char* k2, bool byLibrary) {
    const QString a = QLatin1String(k1), b = QLatin1String(k2);
    execStep(c.con,
             QStringLiteral("update %1 set %2 = %3, %4 = %5 where %6(%2 is distinct from %3 or %4 is distinct from %5)")
                 .arg(QLatin1String(table), a, asciiUpper(a), b, asciiUpper(b),
                      byLibrary ? QStringLiteral("lib_id = :lib and ") : QString()),
             byLibrary ? lib(c) : QHash<QString, QVariant>{});
}
void cpAdjUserNameKeys(TAdjustContext& c) { upperKeys(c, "m_user", "user_name_key", "user_name_yomi_key", true); }
void cpAdjKeywordKeys(TAdjustContext& c) { upperKeys(c, "book_keyword", "keyword_key", "keyword_yomi_key", false); }
void cpAdjWriterKeys(TAdjustContext& c) { upperKeys(c, "book_writer", "writer_name_key", "writer_namey_key", false); }

// The keyword rows of every title numbered 1 to n in their order (through negative numbers,
// so no two rows share a key on the way).
void cpAdjKeywordSeq(TAdjustContext& c) {
    // PostgreSQL checks a unique key row by row, so going straight to 1 to n could meet a number
    // another row still has. A title with 1, 3, 7 becomes -1, -2, -3 here and 1, 2, 3 in the
    // second statement.
    execStep(c.con, QStringLiteral("update book_keyword k set seq = -n.rn from (select book_id, seq,"
                                   " row_number() over (partition by book_id order by seq) as rn from book_keyword) n"
                                   " where k.book_id = n.book_id and k.seq = n.seq"));
    execStep(c.con, QStringLiteral("update book_keyword set seq = -seq where seq < 0"));
}

// The rule of asciiUpper for text already read into the program: "abcé" gives "ABCé".
QString asciiUpperText(const QString& s) {
    QString out = s;
    for (QChar& ch : out)
        if (ch >= u'a' && ch <= u'z') ch = QChar(ch.unicode() - 32);
    return out;
}

// The converter's key writer is the catalogue's, so a converted record gets the keys a saved one
// gets; it takes a page of books at a time.
void cpUpdSearchKeyWord2(db::Connection& con, const QList<int>& bookIds,
                         const std::function<QString(const QString&)>& mkStr) {
    cpUpdSearchKeyWords(con, bookIds, mkStr);
}

// The local record numbers: "ZZ", the library code and a serial, 20 characters in all. The
// largest serial is read once; the numbers given out by this run follow it.
class TLocalJpnos {
public:
    // The serial takes what the prefix leaves of the 20 characters, but at least one. A library
    // code of 8 characters makes a prefix of 10 and a serial of 10 digits.
    TLocalJpnos(db::Connection& con, const QString& code)
        : mCon(con), mPrefix(QStringLiteral("ZZ") + code), mWidth(std::max(1, 20 - int(mPrefix.size()))) {}
    QString cfNewLocalJpno() {
        // Below 0 means the largest serial has not been read yet. The first call reads it and
        // later calls count on in memory, so a number stored by someone else in the meantime is
        // not noticed. After a last serial of 41 and with a width of 10, the next is 0000000042.
        if (mNext < 0) mNext = lastSerial() + 1;
        return mPrefix + QStringLiteral("%1").arg(mNext++, mWidth, 10, QLatin1Char('0')).right(mWidth);
    }

private:
    int lastSerial() {
        db::Query q(mCon);
        // The largest text is also the largest number, because the serials are padded with zeros
        // to one width. When no number has the prefix, max gives null, the text is empty and the
        // count starts from 0, so the first serial is 1.
        q.setSql(QStringLiteral("select max(jpno) from book where jpno like :p escape '\\'"));
        QString like = mPrefix;
        // The library code becomes part of a like pattern, so characters with a meaning there are
        // escaped. The backslash has to come first, or the ones put in for percent and underscore
        // would be doubled.
        like.replace(QLatin1String("\\"), QLatin1String("\\\\"))
            .replace(QLatin1String("%"), QLatin1String("\\%"))
            .replace(QLatin1String("_"), QLatin1String("\\_"));
        q.bind(QStringLiteral("p"), like + u'%');
        q.open();
        const QString last = q.value(0).toString().trimmed();
        return last.isEmpty() ? 0 : last.right(mWidth).trimmed().toInt();
    }
    db::Connection& mCon;
    const QString mPrefix;
    const int mWidth;
    int mNext = -1;
};

// The author and keyword rows of the books from..to (book ids), grouped by book in seq order.
QHash<int, QList<QStringList>> rowsOfBooks(db::Connection& con, const QString& columns, const QString& table, int from,
                                           int to) {
    db::Query q(con);
    q.setSql(QStringLiteral("select book_id, %1 from %2 where book_id >= :a and book_id <= :b order by book_id, seq")
                 .arg(columns, table));
    q.bind(QStringLiteral("a"), from);
    q.bind(QStringLiteral("b"), to);
    q.open();
    // The number of columns is taken from the commas, so the list has to consist of plain column
    // names; an expression with a comma inside would count as two. Value 0 is the book_id, which
    // is why the loop starts at 1.
    const int n = int(columns.count(u',')) + 1;
    QHash<int, QList<QStringList>> out;
    for (; !q.eof(); q.next()) {
        QStringList row;
        for (int i = 1; i <= n; ++i) row << q.value(i).toString();
        out[q.i32(QStringLiteral("book_id"))].append(row);
    }
    return out;
}

// The columns cpAdjBookKeys compares and writes. The set lists, the record fields and the
// parameters are made from these names, and the values built for a title must have exactly the
// same ones: with one more or one less, no title would equal what is stored and each would be
// written on every run.
const char* const kBookKeyColumns[] = {"jpno",       "writerlist", "writerlist_yomi", "sk_title",
                                       "sk_keyword", "sk_publica", "sk_auth"};

// Record numbers, author lists and search keys of every title rebuilt from its rows, a page of
// 500 titles at a time: their rows read in two statements, the changed titles written in one.
void cpAdjBookKeys(TAdjustContext& c) {
    // Every word stands between two backquotes of its own, so two neighbours meet with two
    // backquotes in a row. Empty words leave no pair behind.
    auto keyList = [](const QStringList& words) {
        QString out;
        for (const QString& w : words)
            if (!w.isEmpty()) out += u'`' + w + u'`';
        return out;
    };
    struct TBook {
        int id;
        QString key;
        // stored is what the row holds now and values what it ought to hold; a title is written
        // when the two differ.
        QHash<QString, QString> stored, values;
    };
    // Lives as long as the whole step, so the numbers go on from page to page without reading the
    // largest serial again.
    TLocalJpnos local(c.con, c.licenseKey);
    QString sets, fields, batchSets;
    // One list of names gives three texts: "jpno = :jpno" for writing a single title, "jpno =
    // x.jpno" for the batch, and ", jpno text" for the record definition, where the comma follows
    // the book_id.
    for (const char* col : kBookKeyColumns) {
        const QString name = QLatin1String(col), sep = sets.isEmpty() ? QString() : QStringLiteral(", ");
        sets += QStringLiteral("%1%2 = :%2").arg(sep, name);
        batchSets += QStringLiteral("%1%2 = x.%2").arg(sep, name);
        fields += QStringLiteral(", %1 text").arg(name);
    }
    const QString oneBook = QStringLiteral("update book set %1 where book_id = :b").arg(sets);
    // json_to_recordset turns a single bound text into a table, so a page needs one statement
    // however many of its titles have changed.
    const QString batch =
        QStringLiteral("update book b set %1 from json_to_recordset(cast(:rows as json)) as x(book_id int%2)"
                       " where b.book_id = x.book_id")
            .arg(batchSets, fields);
    // Starts at the smallest int so that ids of 0 or below are read too. Going on by the last id,
    // not by an offset, keeps the pages right while titles are being written.
    int last = std::numeric_limits<int>::min();
    for (;;) {
        db::Query page(c.con);
        page.setSql(QStringLiteral(
            "select book_id, jpno, sk_title, sk_publica, sk_keyword, sk_auth, writerlist, writerlist_yomi"
            " from book where book_id > :last order by book_id limit 500"));
        page.bind(QStringLiteral("last"), last);
        page.open();
        if (page.eof()) break;
        QList<TBook> books;
        for (; !page.eof(); page.next()) {
            TBook b;
            b.id = page.i32(QStringLiteral("book_id"));
            b.key = QStringLiteral("book_id:%1\r\njpno   :%2\r\n").arg(b.id).arg(page.str(QStringLiteral("jpno")));
            for (const char* col : kBookKeyColumns) b.stored.insert(QLatin1String(col), page.str(QLatin1String(col)));
            books.append(b);
        }
        const int first = books.first().id;
        last = books.last().id;
        // The page holds the next ids in order without leaving a title out, so the range from
        // first to last covers just its titles and two queries fetch the rows for the whole page.
        const auto writers = rowsOfBooks(
            c.con, QStringLiteral("writer_name, writer_namey, writerdiv_name, writer_name_key, writer_namey_key"),
            QStringLiteral("book_writer"), first, last);
        const auto keywords = rowsOfBooks(c.con, QStringLiteral("keyword_key, keyword_yomi_key"),
                                          QStringLiteral("book_keyword"), first, last);
        QJsonArray rows;
        QList<const TBook*> changed;
        for (TBook& b : books) {
            if (gState) gState->key = b.key;
            // Line breaks are taken out before the number is tested, so one that consists of
            // nothing else counts as missing. A title without a number gets the next local one.
            QString jpno = b.stored.value(QStringLiteral("jpno"));
            jpno.remove(u'\r').remove(u'\n');
            if (jpno.isEmpty()) jpno = local.cfNewLocalJpno();
            QString list, yomi;
            QStringList authKeys, kwKeys;
            for (const QStringList& w : writers.value(b.id)) {
                // Once either list has text, the comma goes into both, so an author without a
                // reading still takes a place. Names A and B with a reading b for the second alone
                // give "A,B" and ",b".
                if (!list.isEmpty() || !yomi.isEmpty()) {
                    list += u',';
                    yomi += u',';
                }
                list += w[0];
                // The text of writerdiv_name follows the name in brackets in the name list; the
                // reading list goes without it.
                if (!w[2].isEmpty()) list += QStringLiteral("【") + w[2] + QStringLiteral("】");
                yomi += w[1];
                authKeys << w[3] << w[4];
            }
            // These keys and the writer keys above have been upper-cased by cpAdjKeywordKeys and
            // cpAdjWriterKeys. If this step ran before those two, sk_keyword and sk_auth would be
            // built from the old spelling.
            for (const QStringList& k : keywords.value(b.id)) kwKeys << k[0] << k[1];
            b.values = {{QStringLiteral("jpno"), jpno},
                        {QStringLiteral("writerlist"), list},
                        {QStringLiteral("writerlist_yomi"), yomi},
                        {QStringLiteral("sk_title"), asciiUpperText(b.stored.value(QStringLiteral("sk_title")))},
                        {QStringLiteral("sk_keyword"), keyList(kwKeys)},
                        {QStringLiteral("sk_publica"), asciiUpperText(b.stored.value(QStringLiteral("sk_publica")))},
                        {QStringLiteral("sk_auth"), keyList(authKeys)}};
            // Titles that are already right are left out, so running the step again reads much and
            // writes little.
            if (b.values == b.stored) continue;
            QJsonObject row{{QStringLiteral("book_id"), b.id}};
            for (auto it = b.values.cbegin(); it != b.values.cend(); ++it) row.insert(it.key(), it.value());
            rows.append(row);
            // The list keeps addresses into books. This holds because books gets no further
            // elements once the page has been read.
            changed.append(&b);
        }
        // last has already moved to the end of this page, so going on here reads the next one.
        if (changed.isEmpty()) continue;
        try {
            execStep(c.con, batch,
                     {{QStringLiteral("rows"), QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))}});
        } catch (const std::exception&) {
            // The page's statement failed whole: the titles again one by one, so the failure
            // names its title and the ones before it are written.
            for (const TBook* b : changed) {
                if (gState) gState->key = b->key;
                QHash<QString, QVariant> params{{QStringLiteral("b"), b->id}};
                for (auto it = b->values.cbegin(); it != b->values.cend(); ++it) params.insert(it.key(), it.value());
                // For the title at fault this throws again, out of the step, with that title's key
                // in the state for the log.
                execStep(c.con, oneBook, params);
            }
        }
    }
}

// ---- the server-administration operator
const char* const kServerAdminName = "サーバー管理";

// A right of an operator, appended when the operator has none for that item (a right already
// there is left as it is).
void cpAddOpemenuIfMissing(db::Connection& con, int operatorId, int group, int item, int valid) {
    db::Query q(con);
    q.setSql(
        QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values (:o, :g, :i, :v)"
                       " on conflict (authoperate_id, menudiv_id, menu_id) do nothing"));
    q.bind(QStringLiteral("o"), operatorId);
    q.bind(QStringLiteral("g"), group);
    q.bind(QStringLiteral("i"), item);
    q.bind(QStringLiteral("v"), valid);
    q.exec();
}

// The rights of a new server-administration operator: per group the group row (-1) and its
// items, with the items that are allowed.
void addServerAdminRights(db::Connection& con, int operatorId) {
    // items is the highest item number of the group and allowed lists the rows that get valid_flg
    // 1, where -1 is the group row itself.
    struct Group {
        int group, items;
        QList<int> allowed;
    };
    // A group with an empty allowed list still gets its rows, switched off. The entry {3, 8, {-1,
    // 7}} writes rows -1 and 1 to 8, of which -1 and 7 are on. Group 7 is on throughout.
    const QList<Group> groups{{1, 1, {}},
                              {2, 1, {}},
                              {3, 8, {-1, 7}},
                              {4, 12, {12}},
                              {5, 12, {}},
                              {6, 8, {}},
                              {7, 9, {-1, 1, 2, 3, 4, 5, 6, 7, 8, 9}}};
    try {
        for (const Group& g : groups)
            for (int item = -1; item <= g.items; ++item)
                if (item != 0) cpAddOpemenuIfMissing(con, operatorId, g.group, item, g.allowed.contains(item) ? 1 : 0);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);  // the rights appended so far stay; the step still succeeds
    }
}

// A stored password may be a hash, which SQL cannot compare with the digits, so they are verified
// one by one. The operators of every library are looked at.
bool anyOperatorHasPassword(db::Connection& con, const QString& digits) {
    db::Query q(con);
    q.openSql(QStringLiteral("select passwd from m_authoperate where coalesce(passwd, '') <> ''"));
    for (; !q.eof(); q.next())
        if (cfVerifyPassword(q.str(QStringLiteral("passwd")), digits)) return true;
    return false;
}

// The old server-administration operator (id 0, its default password) moves to a free id
// below 100 with a password no other operator has, and gets the default rights.
void cpAdjServerAdmin(TAdjustContext& c) {
    const QString name = QString::fromUtf8(kServerAdminName);
    const QString defaultPassword = cfServerAdminDefaultPassword();
    group(1);
    QString stored;
    {
        db::Query q(c.con);
        q.setSql(
            QStringLiteral("select passwd from m_authoperate where id = 0 and lib_id = :lib and auth_name = :name"));
        q.bind(QStringLiteral("lib"), c.libId);
        q.bind(QStringLiteral("name"), name);
        if (gState) gState->sql = q.sql();
        q.open();
        // Ends at the first operator whose password is the default one. The stored text itself is
        // kept, because the delete in group 4 uses it to hit the row that was tested here.
        for (; !q.eof() && stored.isEmpty(); q.next())
            if (cfVerifyPassword(q.str(QStringLiteral("passwd")), defaultPassword))
                stored = q.str(QStringLiteral("passwd"));
    }
    // No operator 0 of that name still has the default password, so there is nothing to move and
    // serverAdminId keeps the value it came with.
    if (stored.isEmpty()) {
        group(0);
        return;
    }
    group(2);
    {
        db::Query q(c.con);
        q.setSql(QStringLiteral("select count(*) from m_opemenu where authoperate_id = 0"));
        if (gState) gState->sql = q.sql();
        q.open();
        // Operator 0 already has rights, so it is in use and stays where it is. Its id is still
        // noted, because cpAdjNewMenuItems gives one item to this operator alone.
        if (q.value(0).toInt() > 0) {
            c.serverAdminId = 0;
            group(0);
            return;
        }
    }
    group(3);
    int newId = 99;
    {
        // Operator ids are unique over all libraries, so every library's ids count as taken.
        db::Query q(c.con);
        q.setSql(QStringLiteral("select distinct id from m_authoperate where id < 100 order by id desc"));
        if (gState) gState->sql = q.sql();
        q.open();
        // Walks down from 99 as long as the ids follow without a gap and stops at the first hole.
        // Ids 99, 98 and 95 leave newId at 97. If 99 to 1 are all taken, the result is 0, the id
        // that the delete in group 4 sets free.
        for (; !q.eof() && newId > 0; q.next()) {
            const int id = q.i32(QStringLiteral("id"));
            if (id > newId) continue;
            if (id != newId) break;
            --newId;
        }
        newId = std::max(newId, 0);
    }
    group(4);
    // The old operator has to go before group 5 looks for a free password: while it is there, the
    // default password would be found taken by the operator being replaced.
    execStep(c.con,
             QStringLiteral(
                 "delete from m_authoperate where id = 0 and lib_id = :lib and auth_name = :name and passwd = :stored"),
             {{QStringLiteral("lib"), c.libId}, {QStringLiteral("name"), name}, {QStringLiteral("stored"), stored}});
    group(5);
    QString password = defaultPassword;
    {
        const QChar filler = cfServerAdminPasswordFiller();
        const int candidates = 6;
        int k = 0;
        // Tries the default password as it is, then with one to five fillers added. If all six are
        // in use, the one with six fillers is taken.
        for (; k < candidates && anyOperatorHasPassword(c.con, password); ++k) password += filler;
        if (k == candidates) password = defaultPassword + QString(candidates, filler);
    }
    group(6);
    execStep(
        c.con,
        QStringLiteral(
            "insert into m_authoperate (id, lib_id, auth_name, passwd, valid_search_user, valid_return, valid_lost,"
            " cancel_rental, msg_rese_return, popup_time, msgtype_rese_wait, msgtype_ret_rese, loose_rental, msgtype_loose,"
            " msgtype_kintai, msgtype_me_ren, msgtype_other_ren, msgtype_ren_rese, msgtype_unknown, msgtype_lost, msgtype_loss,"
            " priv_chk, search_openflg, skuser, rental_inf_dsp, renret_dsp_no)"
            " values (:id, :lib, :name, :passwd, 0, 0, 0, 0, :msg, 10, 0, 0, 0, 0, 2, 2, 0, 2, 0, 0, 2, 1, 1, 0, 0, 1)"),
        {{QStringLiteral("id"), newId},
         {QStringLiteral("lib"), c.libId},
         {QStringLiteral("name"), name},
         {QStringLiteral("passwd"), cfHashPassword(password)},
         {QStringLiteral("msg"), QStringLiteral("この本は予約されています。予約棚に置いてください。")}});
    // cpAdjNewMenuItems, further down the same pass, reads this id, so it has to come after this
    // step.
    c.serverAdminId = newId;
    group(0);
    // Outside the numbered groups: addServerAdminRights logs a database error itself and does not
    // pass it on, so the operator made above stands even if some rights are missing.
    addServerAdminRights(c.con, newId);
}

// Spare operator settings completed from the operator's pop-up time.
void cpAdjAuthoperateYobi(TAdjustContext& c) {
    // Operators without a row get a full one. The step comes after cpAdjServerAdmin so that the
    // operator made there is included.
    execStep(
        c.con,
        QStringLiteral(
            "insert into m_authoperate_yobi (id, smallint_1, smallint_2, smallint_3, smallint_8, smallint_4, smallint_5)"
            " select a.id, a.popup_time, a.popup_time, a.popup_time, a.popup_time, 0, 0 from m_authoperate a"
            " where a.lib_id = :lib and not exists (select 1 from m_authoperate_yobi y where y.id = a.id)"),
        lib(c));
    // For rows that were there before, coalesce fills the null columns alone and leaves stored
    // values untouched. The last condition keeps complete rows from being written again.
    execStep(
        c.con,
        QStringLiteral(
            "update m_authoperate_yobi y set smallint_1 = coalesce(y.smallint_1, a.popup_time),"
            " smallint_2 = coalesce(y.smallint_2, a.popup_time), smallint_3 = coalesce(y.smallint_3, a.popup_time),"
            " smallint_8 = coalesce(y.smallint_8, a.popup_time), smallint_4 = coalesce(y.smallint_4, 0),"
            " smallint_5 = coalesce(y.smallint_5, 0) from m_authoperate a"
            " where a.id = y.id and a.lib_id = :lib and (y.smallint_1 is null or y.smallint_2 is null or y.smallint_3 is null"
            "   or y.smallint_4 is null or y.smallint_5 is null or y.smallint_8 is null)"),
        lib(c));
}

// Rights of operators that no longer exist (in any library) go.
void cpAdjOpemenuOrphans(TAdjustContext& c) {
    execStep(
        c.con,
        QStringLiteral(
            "delete from m_opemenu m where not exists (select 1 from m_authoperate a where a.id = m.authoperate_id)"));
}

// Five menu items of the current version, with a right for every operator.
void cpAdjNewMenuItems(TAdjustContext& c) {
    struct Item {
        int group, item;
        const char* caption;
        int valid;  // 0 off, 1 as the operator's first item of group 3, 2 the server-administration operator only
    };
    static const Item items[] = {{3, 9, "蔵書書誌更新", 1},
                                 {3, 10, "蔵書書誌更新（一括）", 0},
                                 {7, 10, "蔵書番号メンテナンス", 1},
                                 {7, 11, "貸出返却時の蔵書状態変更記録", 0},
                                 {7, 12, "リモートメンテナンス＆サポート情報", 2}};
    db::Query has(c.con);
    has.openSql(QStringLiteral("select count(*) from m_authoperate"));
    // Without operators there is nobody to give a right to, and the menu texts are left alone as
    // well.
    if (has.value(0).toInt() == 0) return;
    has.openSql(
        QStringLiteral("select count(*) from pg_tables where schemaname = current_schema() and tablename = 'm_menu'"));
    const bool menuTable = has.value(0).toInt() > 0;  // the converted data may not carry the menu table
    for (const Item& it : items) {
        const QHash<QString, QVariant> p{{QStringLiteral("g"), it.group},
                                         {QStringLiteral("i"), it.item},
                                         {QStringLiteral("cap"), QString::fromUtf8(it.caption)},
                                         {QStringLiteral("admin"), c.serverAdminId}};
        if (menuTable)
            execStep(c.con,
                     QStringLiteral("insert into m_menu (menudiv_id, id, btn_name) select :g, :i, :cap"
                                    " where not exists (select 1 from m_menu where menudiv_id = :g and id = :i)"),
                     p);
        // This is a piece of SQL worked out for each operator a. For valid 1 it copies that
        // operator's right to item 1 of group 3, and an operator without such a row gets 0. It
        // counts only where a row is added, since a right already there is kept.
        const QString valid =
            it.valid == 0 ? QStringLiteral("0")
            : it.valid == 1
                ? QStringLiteral("coalesce((select o.valid_flg from m_opemenu o where o.authoperate_id = a.id"
                                 " and o.menudiv_id = 3 and o.menu_id = 1 limit 1), 0)")
                : QStringLiteral("case when a.id = :admin then 1 else 0 end");
        execStep(c.con,
                 QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg)"
                                " select a.id, :g, :i, %1 from (select distinct id from m_authoperate) a"
                                " where not exists (select 1 from m_opemenu o where o.authoperate_id = a.id"
                                "   and o.menudiv_id = :g and o.menu_id = :i) order by a.id")
                     .arg(valid),
                 p);
    }
}

}  // namespace

// Each upper-case "A" becomes "0" and each "B" "1"; every other character stays.
QString cfPasswdDigits(const QString& passwd) {
    // Works on a copy, and length and order stay the same: "AB12" gives "0112".
    QString out = passwd;
    for (QChar& ch : out) {
        if (ch == u'A')
            ch = u'0';
        else if (ch == u'B')
            ch = u'1';
    }
    return out;
}

namespace {

// Letters of old passwords as digits ("A" 0, "B" 1); hashed passwords are left alone (the
// converter's own writer hashes the digits).
void cpAdjPasswords(TAdjustContext& c) {
    // All operators or none: a run cut short must not leave some keypads mapped.
    db::Transaction t(c.con);
    // A hashed password was written by this version and has no letters to map.
    QList<QPair<int, QString>> plain;
    db::Query q(c.con);
    // The pattern picks exactly the texts that cfPasswdDigits would change. Once mapped they have
    // no A or B left, so a second run finds nothing. A null password meets neither condition and
    // is passed over.
    q.openSql(QStringLiteral(
        "select id, passwd from m_authoperate where passwd not like '$argon2%' and passwd ~ '[AB]' order by id"));
    for (; !q.eof(); q.next()) plain.append({q.i32(QStringLiteral("id")), q.str(QStringLiteral("passwd"))});
    // The list has been read to its end, and the query is closed before the same table is updated.
    q.close();
    for (const auto& [id, passwd] : plain)
        execStep(c.con, QStringLiteral("update m_authoperate set passwd = :p where id = :id"),
                 {{QStringLiteral("p"), cfPasswdDigits(passwd)}, {QStringLiteral("id"), id}});
    t.commit();
}

// Only the levels 1, 2 and 3 are set back to 0; null and other values stay.
void cpAdjPrivacyLevel(TAdjustContext& c) {
    execStep(c.con,
             QStringLiteral("update m_library_yobi set smallint_3 = 0 where id = :lib and smallint_3 in (1, 2, 3)"),
             lib(c));
}

void cpAdjSpRentalCnt(TAdjustContext& c) {
    // Either column may already exist, so both are asked for first; adding an existing column
    // would be an error and end the pass.
    const QSet<QString> cols = columnsOf(c.con, QStringLiteral("m_use_limit"));
    if (!cols.contains(QStringLiteral("sp_rental_cnt")))
        execStep(c.con, QStringLiteral("alter table m_use_limit add column sp_rental_cnt smallint"));
    if (!cols.contains(QStringLiteral("sp_rental_cnt2")))
        execStep(c.con, QStringLiteral("alter table m_use_limit add column sp_rental_cnt2 smallint"));
    // Fills null values only, so a count that was set earlier stays. Coming after cpAdjUseLimit,
    // it also covers the rows that step has added.
    execStep(c.con,
             QStringLiteral(
                 "update m_use_limit set sp_rental_cnt = rental_cnt where lib_id = :lib and sp_rental_cnt is null"),
             lib(c));
    execStep(c.con,
             QStringLiteral(
                 "update m_use_limit set sp_rental_cnt2 = rental_cnt2 where lib_id = :lib and sp_rental_cnt2 is null"),
             lib(c));
}

void cpAdjNdcBig(TAdjustContext& c) {
    // The column itself shows that the table has its new form, so a repeated run leaves both the
    // column and the key alone.
    if (columnsOf(c.con, QStringLiteral("m_ndc_big")).contains(QStringLiteral("ndc"))) return;
    execStep(c.con, QStringLiteral("alter table m_ndc_big add column ndc smallint"));
    // A primary key column cannot hold null, so the existing rows need a value before ndc joins
    // the key. The old key is dropped next, because a table can have just one.
    execStep(c.con, QStringLiteral("update m_ndc_big set ndc = 0"));
    execStep(c.con, QStringLiteral("alter table m_ndc_big drop constraint m_ndc_big_pkey"));
    execStep(c.con,
             QStringLiteral("alter table m_ndc_big add constraint m_ndc_big_pkey primary key (lib_id, ndc, id)"));
}

// Copies that have a loss_id but no date get the day of the run; a date already stored is kept.
void cpAdjLossDate(TAdjustContext& c) {
    execStep(c.con,
             QStringLiteral("update book_local set loss_date = :today where lib_id = :lib"
                            " and coalesce(loss_id, '') <> '' and loss_date is null"),
             {{QStringLiteral("lib"), c.libId}, {QStringLiteral("today"), QDate::currentDate()}});
}

// Menu group 5 of the current version: items 8, 9 and 10 become one (allowed when any of them
// was), then every item takes its new number. Shifting again would scramble the numbers, so
// the step runs once on each filling of the work database: its mark is a table the copy
// never carries and the next filling drops with all the others.
const char* const kMenuGroup5Mark = "tmp_conv_menu_group5";

void cpAdjMenuGroup5(TAdjustContext& c) {
    db::Query has(c.con);
    has.setSql(QStringLiteral("select count(*) from pg_tables where schemaname = current_schema() and tablename = :t"));
    has.bind(QStringLiteral("t"), QLatin1String(kMenuGroup5Mark));
    has.open();
    if (has.value(0).toInt() > 0) return;
    // The renumbering and its mark are committed together. A step cut short leaves neither, so it
    // can start again from the old numbers.
    db::Transaction t(c.con);
    // Unlike the other steps that add rights, this one overwrites an existing row, since item 8
    // takes on the combined meaning. It has to see items 9 and 10, so they are deleted afterwards.
    execStep(
        c.con,
        QStringLiteral(
            "insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg)"
            " select a.id, 5, 8, case when exists (select 1 from m_opemenu o where o.authoperate_id = a.id"
            "   and o.menudiv_id = 5 and o.menu_id in (8, 9, 10) and o.valid_flg = 1) then 1 else 0 end"
            " from (select distinct id from m_authoperate where lib_id = :lib) a order by a.id"
            " on conflict (authoperate_id, menudiv_id, menu_id) do update set valid_flg = excluded.valid_flg, updtime = now()"),
        lib(c));
    execStep(c.con,
             QStringLiteral("delete from m_opemenu where menudiv_id = 5 and menu_id in (9, 10)"
                            " and authoperate_id in (select id from m_authoperate where lib_id = :lib)"),
             lib(c));
    // Old and new numbers overlap, so the items first move out of the way by 100. Otherwise old
    // item 1, renamed to 6, would be caught again when old item 6 becomes 3. The group row -1
    // keeps its number.
    execStep(c.con,
             QStringLiteral("update m_opemenu set menu_id = menu_id + 100 where menudiv_id = 5 and menu_id > -1"));
    // Pairs of shifted and final number: {101, 6} turns old item 1 into 6. There is no pair for
    // 109 and 110, because items 9 and 10 have gone into 8.
    static const int renumber[][2] = {{101, 6}, {102, 7}, {103, 10}, {104, 1}, {105, 2},
                                      {106, 3}, {107, 5}, {108, 4},  {111, 9}, {112, 8}};
    for (const auto& r : renumber)
        execStep(c.con, QStringLiteral("update m_opemenu set menu_id = :to where menudiv_id = 5 and menu_id = :from"),
                 {{QStringLiteral("from"), r[0]}, {QStringLiteral("to"), r[1]}});
    execStep(c.con,
             QStringLiteral("create table %1 (done_at timestamp default now())").arg(QLatin1String(kMenuGroup5Mark)));
    t.commit();
}

// ---- final pass
void cpAdjLabelFrame(TAdjustContext& c) {
    execStep(c.con, QStringLiteral("update m_bk_label set frameout = 1 where frameout is null"));
}

// ---- final pass, the records
const QString kWideBlank = QString(QChar(0x3000));

// Two texts joined by a wide blank; an empty side adds nothing, so a missing reading never
// wipes the one there is.
QString joinWide(const QString& a, const QString& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return a + kWideBlank + b;
}

void bookKey(int bookId, const QString& jpno) {
    if (gState) gState->key = QStringLiteral("book_id:%1\r\njpno   :%2\r\n").arg(bookId).arg(jpno);
}

// Forgets the last book of the sub-step before, so that a failing statement over many books is not
// logged under a book it has nothing to do with.
void subStep(TAdjustContext& c, int n) {
    if (gState) gState->key.clear();
    cfWaitMesProgress2(c.wait, c.caption + QStringLiteral(" %1/7").arg(n));
}

// The books of a condition, one at a time in book order; each row handed to the callback.
template <class F>
void eachBook(TAdjustContext& c, const QString& columns, const QString& where, F f) {
    // Reads a new page after the last id each time, so the callback may change the very columns
    // the condition tests, as localTrcRecords does: a book that no longer fits does not shift the
    // ones after it, and none is handed over twice.
    int last = std::numeric_limits<int>::min();
    for (;;) {
        db::Query page(c.con);
        page.setSql(QStringLiteral(
                        "select book_id, jpno, %1 from book where book_id > :last and (%2) order by book_id limit 500")
                        .arg(columns, where));
        page.bind(QStringLiteral("last"), last);
        if (gState) gState->sql = page.sql();
        page.open();
        if (page.eof()) return;
        for (; !page.eof(); page.next()) {
            last = page.i32(QStringLiteral("book_id"));
            // Set before the callback runs, so a statement that fails inside it is logged with
            // this book.
            bookKey(last, page.str(QStringLiteral("jpno")));
            f(page);
        }
    }
}

// The volume title of the old version merged into the title.
void mergeVolumeTitles(TAdjustContext& c) {
    eachBook(c, QStringLiteral("title1, title1_yomi, n_title, n_title_yomi"),
             QStringLiteral("coalesce(n_title, '') <> ''"), [&](db::Query& b) {
                 const QString t = b.str(QStringLiteral("title1")), ty = b.str(QStringLiteral("title1_yomi"));
                 const QString n = b.str(QStringLiteral("n_title")), ny = b.str(QStringLiteral("n_title_yomi"));
                 QString title = t, yomi = ty;
                 // The volume title replaces the title, but its reading takes over only when there
                 // is one; the old reading is kept otherwise.
                 const auto takeVolume = [&] {
                     title = n;
                     if (!ny.isEmpty()) yomi = ny;
                 };
                 const auto join = [&] {
                     title = joinWide(t, n);
                     yomi = joinWide(ty, ny);
                 };
                 // Compares by length first. Equal texts stay, and a title that already contains
                 // the volume title stays. A volume title that contains the title replaces it:
                 // "History" with "History 2" becomes "History 2". Anything else is joined:
                 // "History" with "Maps" becomes both with a wide blank between.
                 if (t.isEmpty())
                     takeVolume();
                 else if (t.size() == n.size()) {
                     if (t != n) join();
                 } else if (t.size() > n.size()) {
                     if (!t.contains(n)) join();
                 } else if (n.contains(t)) {
                     takeVolume();
                 } else {
                     join();
                 }
                 if (title == t && yomi == ty) return;
                 execStep(c.con, QStringLiteral("update book set title1 = :t, title1_yomi = :y where book_id = :id"),
                          {{QStringLiteral("t"), title},
                           {QStringLiteral("y"), yomi},
                           {QStringLiteral("id"), b.value(QStringLiteral("book_id"))}});
             });
    // The old columns are emptied after the last title. If the pass breaks off before this, the
    // next run meets titles that already equal or contain their volume title and leaves them as
    // they are, so nothing is joined twice.
    execStep(c.con, QStringLiteral("update book set n_title = null, n_title_yomi = null"
                                   " where coalesce(n_title, '') <> '' or coalesce(n_title_yomi, '') <> ''"));
}

// The column trimmed, a wide blank and the addition (or the addition alone).
QString wideAppended(const char* column, const char* addition) {
    // A null or empty column gives the addition alone. This case is needed because || with a null
    // on one side makes the whole text null.
    return QStringLiteral("case when coalesce(%1, '') = '' then %2 else btrim(%1) || '%3' || %2 end")
        .arg(QLatin1String(column), QLatin1String(addition), kWideBlank);
}
// "column := column trimmed, a wide blank and the addition".
QString appendWide(const char* column, const char* addition) {
    return QLatin1String(column) + QStringLiteral(" = ") + wideAppended(column, addition);
}

void mergeReadingsAndSeries(TAdjustContext& c) {
    subStep(c, 2);
    // In an update the right-hand sides see the row as it was, so title1_yomi2 can be appended and
    // emptied in the same statement. Once it is empty, a second run passes the row over.
    execStep(c.con, QStringLiteral("update book set %1, title1_yomi2 = null where coalesce(title1_yomi2, '') <> ''")
                        .arg(appendWide("title1_yomi", "title1_yomi2")));
    subStep(c, 3);
    // One statement: a pass cut short and run again never appends a volume twice.
    execStep(c.con,
             QStringLiteral("update book set serise2 = case when coalesce(servol2, '') = '' then serise2 else %1 end,"
                            " serise2_yomi = case when coalesce(servol2_yomi, '') = '' then serise2_yomi else %2 end,"
                            " servol2 = null, servol2_yomi = null"
                            " where coalesce(servol2, '') <> '' or coalesce(servol2_yomi, '') <> ''")
                 .arg(wideAppended("serise2", "servol2"), wideAppended("serise2_yomi", "servol2_yomi")));
}

// A volume mark that is a whole number above 0 of at most six characters, as six digits;
// empty for any other mark.
QString cfVolumeSortKey(const QString& mark) {
    const QString half = cfZenToHank(mark);
    for (const QChar ch : {QChar(0xFF65), QChar(u'.'), QChar(u'-'), QChar(u'+'), QChar(u'E')})
        if (half.contains(ch)) return QString();
    // Measured before trimming, so blanks count towards the six characters.
    if (half.size() > 6) return QString();
    bool ok = false;
    const double v = half.trimmed().toDouble(&ok);
    if (!ok || !(v > 0)) return QString();
    // The fixed width makes the keys sort as text in the order of the numbers: "12" gives
    // "000012", which comes after "000009". A mark of "0" or "A1" has already left with an empty
    // result.
    const QString key = QString::number(qRound64(v)).rightJustified(6, QLatin1Char('0'));
    return key.size() <= 6 ? key : QString();
}

// A key column of the books written a page at a time; a page that fails goes again one book
// at a time, so the failure names its book and the ones before it are written.
struct TBookKey {
    int id;
    QString jpno, key;
};
void writeBookKeys(TAdjustContext& c, const char* column, const QList<TBookKey>& keys) {
    const QString col = QLatin1String(column);
    // "is distinct from" leaves books alone that already have this key, and it also works when the
    // stored or the new key is null. That makes a repeated run, or one after cpPresetPubyearSort,
    // cheap.
    const QString one =
        QStringLiteral("update book set %1 = :k where book_id = :id and %1 is distinct from :k").arg(col);
    const QString page =
        QStringLiteral(
            "update book b set %1 = x.k from json_to_recordset(cast(:rows as json)) as x(book_id int, k text)"
            " where b.book_id = x.book_id and b.%1 is distinct from x.k")
            .arg(col);
    constexpr qsizetype kPage = 500;
    for (qsizetype from = 0; from < keys.size(); from += kPage) {
        const QList<TBookKey> part = keys.mid(from, kPage);
        QJsonArray rows;
        // A null key is sent as a JSON null and empties the column, while an empty but not null
        // key is stored as an empty text.
        for (const TBookKey& k : part)
            rows.append(QJsonObject{{QStringLiteral("book_id"), k.id},
                                    {QStringLiteral("k"), k.key.isNull() ? QJsonValue() : QJsonValue(k.key)}});
        try {
            execStep(c.con, page,
                     {{QStringLiteral("rows"), QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))}});
        } catch (const std::exception&) {
            for (const TBookKey& k : part) {
                // The state has to name this book before its statement runs, because an exception
                // leaves the step from there.
                bookKey(k.id, k.jpno);
                execStep(c.con, one, {{QStringLiteral("k"), k.key}, {QStringLiteral("id"), k.id}});
            }
        }
    }
}

void volumeSortKeys(TAdjustContext& c) {
    subStep(c, 4);
    // The keys are gathered while reading and written afterwards, so writeBookKeys can send them
    // 500 at a time and not with one statement per book.
    QList<TBookKey> keys;
    eachBook(c, QStringLiteral("vol_mark"), QStringLiteral("vol_mark is not null"), [&](db::Query& b) {
        const QString key = cfVolumeSortKey(b.str(QStringLiteral("vol_mark")));
        // A mark without a key is left out of the list, so whatever vol_sort the book has stays.
        if (key.isEmpty()) return;
        keys.append({b.i32(QStringLiteral("book_id")), b.str(QStringLiteral("jpno")), key});
    });
    writeBookKeys(c, "vol_sort", keys);
}

// The year key the catalogue makes when a record is saved (once for each year text: the
// books of a school share few).
// The publication-year sort keys of c's books, the eras read from erasFrom.
void pubyearKeys(TAdjustContext& c, db::Connection& erasFrom) {
    // The eras may come from a different database than the books: cpPresetPubyearSort reads them
    // from the live one while it writes to the work database, and the final pass uses one
    // connection for both.
    db::Query eras(erasFrom);
    QHash<QString, QString> known;
    QList<TBookKey> keys;
    eachBook(c, QStringLiteral("pubyear"), QStringLiteral("coalesce(pubyear, '') <> ''"), [&](db::Query& b) {
        const QString year = b.str(QStringLiteral("pubyear"));
        auto it = known.constFind(year);
        if (it == known.constEnd()) it = known.insert(year, cfGetPubyearSort(eras, year));
        keys.append({b.i32(QStringLiteral("book_id")), b.str(QStringLiteral("jpno")), it.value()});
    });
    writeBookKeys(c, "pubyear_sort", keys);
}
void pubyearSortKeys(TAdjustContext& c) {
    subStep(c, 5);
    pubyearKeys(c, c.con);
}

// Records still bound to a TRC MARC record become local ones with a local record number.
void localTrcRecords(TAdjustContext& c) {
    subStep(c, 6);
    eachBook(c, QStringLiteral("edit_kind"), QStringLiteral("edit_kind = 1 and marc_kind = 'TRC'"), [&](db::Query& b) {
        db::Transaction t(c.con);  // the serial taken and the record numbered together
        const QString jpno = cfGetNewJpnoOn(c.con, c.licenseKey);
        // With edit_kind 2 the book drops out of the condition above. As each book has its own
        // transaction, a pass cut short goes on with the records that are still bound.
        execStep(c.con,
                 QStringLiteral("update book set edit_kind = 2, marc_kind = null, jpno = :j where book_id = :id"),
                 {{QStringLiteral("j"), jpno}, {QStringLiteral("id"), b.value(QStringLiteral("book_id"))}});
        t.commit();
    });
}

// Every record's nine search keys, with this library's word rules and delete characters, the
// way the catalogue writes them when a record is saved.
void rebuildSearchKeys(TAdjustContext& c) {
    subStep(c, 7);
    db::Query count(c.con);
    count.openSql(QStringLiteral("select count(*) from book"));
    // Serves the progress text, and with no books the word rules are not read at all.
    const qint64 total = count.value(0).toLongLong();
    QList<TExpressionRecord> rules;
    if (total > 0) {
        db::Query q(c.con);
        q.setSql(QStringLiteral(
            "select d_name, r_name from m_kind_expression where lib_id = :lib and use_flg = 1 order by id"));
        q.bind(QStringLiteral("lib"), c.libId);
        if (gState) gState->sql = q.sql();
        q.open();
        for (; !q.eof(); q.next()) rules.append({q.str(QStringLiteral("d_name")), q.str(QStringLiteral("r_name"))});
    }
    // Holds its own copies of the rules and delete characters and is used for every page.
    const auto mkStr = [rules, delstr = c.delstr](const QString& text) { return cfMkStrWith(text, rules, delstr); };
    qint64 n = 0;
    // The key writer works on the shared connection: this database's for the step.
    db::Connection* const shared = pconMain;
    pconMain = &c.con;
    // Puts the shared connection back on every way out of the function, also when writing a page
    // throws.
    struct Restore {
        db::Connection* saved;
        ~Restore() { pconMain = saved; }
    } restore{shared};
    QList<int> page;
    const auto writePage = [&] {
        if (page.isEmpty()) return;
        // The key writer runs its statements without going through execStep, so the log gets this
        // description of its work.
        if (gState)
            gState->sql =
                QStringLiteral("update book set sk_title, sk_publica, sk_keyword, sk_auth, sk_studylist, sk_naiyou,"
                               " sk_introduction, sk_aboutwriter, sk_kenmei where book_id = any(:book_ids)");
        try {
            cpUpdSearchKeyWord2(c.con, page, mkStr);
        } catch (const std::exception&) {
            // A page is written as a whole, so the log names its first and last book. The
            // exception goes on to runPass, which ends the pass.
            cpWriteAdjustSqlLog(
                gState ? gState->sql : QString(),
                {{QStringLiteral("book_id"), QStringLiteral("%1-%2").arg(page.first()).arg(page.last())}});
            throw;
        }
        page.clear();
    };
    eachBook(c, QStringLiteral("1 as one"), QStringLiteral("true"), [&](db::Query& b) {
        ++n;
        page.append(b.i32(QStringLiteral("book_id")));
        if (page.size() == 1000) writePage();
        // The first, the last and every hundredth book move the progress text; doing so for each
        // book would slow the pass down.
        if (n == 1 || n % 100 == 0 || n == total)
            cfWaitMesProgress2(c.wait, c.caption + QStringLiteral(" 7/7 (%1/%2)").arg(n).arg(total));
    });
    // Writes the ids left over after the last full thousand; an empty rest is passed over.
    writePage();
    // The statement that follows concerns the library, so a failure there should not be logged
    // with the last book.
    if (gState) gState->key.clear();
    // The main program's background pass over the books of this version is then done.
    execStep(c.con,
             QStringLiteral(
                 "update m_library_yobi set integer_2 = null, varchar_3 = '7.0.19', date_5 = null where id = :lib"),
             lib(c));
}

// The titles, readings and series are merged first, because the search keys of the last sub-step
// are made from the finished records. The progress numbers 1 to 7 follow this order; 2 and 3 both
// belong to mergeReadingsAndSeries.
void cpAdjBooks(TAdjustContext& c) {
    subStep(c, 1);
    mergeVolumeTitles(c);
    mergeReadingsAndSeries(c);
    volumeSortKeys(c);
    pubyearSortKeys(c);
    localTrcRecords(c);
    rebuildSearchKeys(c);
}

// Applies to the whole of m_network, without a library condition. For source 5 the sync3_flag is
// switched on too; for other sources that column is not named and keeps its value.
void cpAdjNetwork(TAdjustContext& c) {
    execStep(c.con,
             QStringLiteral("update m_network set versionup_sv_version_uri = '', versionup_sv_download_uri = '',"
                            " kyoiku_system_uri = :uri%1")
                 .arg(c.source == 5 ? QStringLiteral(", sync3_flag = 1") : QString()),
             {{QStringLiteral("uri"), cfProductSiteUri()}});
}

// Sets the value for all operators of the library, including the 1 that cpAdjServerAdmin stores
// for the operator it makes.
void cpAdjRenretDisp(TAdjustContext& c) {
    execStep(c.con, QStringLiteral("update m_authoperate set renret_dsp_no = 2 where lib_id = :lib"), lib(c));
}

void cpAdjLibrary(TAdjustContext& c) {
    // The statements below are put together from the columns that are really there, since naming a
    // missing one would make the whole update fail.
    const QSet<QString> libCols = columnsOf(c.con, QStringLiteral("m_library"));
    // Set without asking for the column, so the list is never empty. A tax of null or 0 becomes
    // 500; other values stay.
    QStringList sets{QStringLiteral("tax = case when coalesce(tax, 0) = 0 then 500 else tax end")};
    for (const char* col : {"marc_select"})
        if (libCols.contains(QLatin1String(col))) sets << QLatin1String(col) + QStringLiteral(" = 1");
    for (const char* col : {"marc_id", "marc_pass"})
        if (libCols.contains(QLatin1String(col))) sets << QLatin1String(col) + QStringLiteral(" = ''");
    if (libCols.contains(QStringLiteral("pr_local_bar"))) sets << QStringLiteral("pr_local_bar = null");
    execStep(c.con, QStringLiteral("update m_library set %1 where id = :lib").arg(sets.join(QStringLiteral(", "))),
             lib(c));
    QStringList cleared;
    // The gaps in these lists are intended to be kept: smallint_2 and 3, varchar_1, 3 and 5, and
    // date_3 are not cleared. Among them are smallint_3, which cpAdjPrivacyLevel sets, and
    // varchar_3, which rebuildSearchKeys has just written. smallint_1, the mark of cpAdjPossess,
    // is cleared.
    for (int i : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})
        cleared << QStringLiteral("smallint_%1").arg(i);
    for (int i = 1; i <= 10; ++i) cleared << QStringLiteral("integer_%1").arg(i) << QStringLiteral("text_%1").arg(i);
    for (int i : {2, 4, 6, 7, 8, 9, 10}) cleared << QStringLiteral("varchar_%1").arg(i);
    for (int i : {1, 2, 4, 5, 6, 7, 8, 9, 10}) cleared << QStringLiteral("date_%1").arg(i);
    const QSet<QString> yobiCols = columnsOf(c.con, QStringLiteral("m_library_yobi"));
    QStringList yobiSets;
    for (const QString& col : cleared)
        if (yobiCols.contains(col)) yobiSets << col + QStringLiteral(" = null");
    if (!yobiSets.isEmpty())
        execStep(
            c.con,
            QStringLiteral("update m_library_yobi set %1 where id = :lib").arg(yobiSets.join(QStringLiteral(", "))),
            lib(c));
}

void cpAdjMargins(TAdjustContext& c) {
    // Row 16 takes the number 19. If the library already has a row 19, both stay as they are,
    // since the change would give two rows the same number.
    execStep(c.con,
             QStringLiteral("update m_lib_margin set id = 19 where lib_id = :lib and id = 16 and not exists"
                            " (select 1 from m_lib_margin x where x.lib_id = :lib and x.id = 19)"),
             lib(c));
}

// The order carries dependencies: the m_library_yobi row before the steps that update it, the
// server operator before the menu items, the limits rows before their extra counts, the
// upper-cased keys before the book keys. Result codes and replacements go by the place in this
// list, so a step put in between shifts the numbers of those behind it. The fourth step fails with
// -604.
std::vector<TStepDef>& firstSteps() {
    static std::vector<TStepDef> steps{
        {"図書館マスタ調整", "m_library_yobi", false, cpAdjLibraryYobi},
        {"場所マスタ調整", "m_possess", false, cpAdjPossess},
        {"利用者調整", "m_user", true, cpAdjUserIdBlanks},
        {"権限マスタ調整", "m_authoperate/m_opemenu", true, cpAdjServerAdmin},
        {"操作権限マスタ調整", "m_authoperate_yobi", false, cpAdjAuthoperateYobi},
        {"メニューマスタ調整①", "m_opemenu", false, cpAdjOpemenuOrphans},
        {"メニューマスタ調整②", "m_opemenu", false, cpAdjNewMenuItems},
        {"貸出／返却調整", "rental", false, cpAdjOpenLoans},
        {"予約調整", "reserve", true, cpAdjReserve},
        {"利用者グループ調整", "m_kind_user1/m_use_limit", true, cpAdjUseLimit},
        {"個人情報設定調整", "m_library_yobi", false, cpAdjPrivacyLevel},
        {"利用者グループ貸出設定調整", "m_use_limit", false, cpAdjSpRentalCnt},
        {"利用者キーワード調整", "m_user", false, cpAdjUserNameKeys},
        {"書誌キーワード調整", "book_keyword", false, cpAdjKeywordKeys},
        {"書誌著書調整", "book_writer", false, cpAdjWriterKeys},
        {"書誌調整", "book", false, cpAdjBookKeys},
        {"書誌キーワード連番調整", "book_keyword", false, cpAdjKeywordSeq},
        {"パスワード調整", "m_authoperate", false, cpAdjPasswords},
        {"NDC分類調整", "m_ndc_big", false, cpAdjNdcBig},
        {"メニュー調整", "m_opemenu", false, cpAdjMenuGroup5},
        {"除籍日調整", "book_local", false, cpAdjLossDate},
    };
    return steps;
}

// The mark table stores a place in this list, so with a changed order a pending pass would resume
// at a different step. cpAdjLibrary comes after cpAdjBooks and leaves varchar_3, which that step
// writes, untouched.
std::vector<TStepDef>& finalSteps() {
    static std::vector<TStepDef> steps{
        {"背ラベルパターン調整", "m_bk_label", false, cpAdjLabelFrame},
        {"書誌調整", "book", false, cpAdjBooks},
        {"ネットワーク設定調整", "m_network", false, cpAdjNetwork},
        {"操作権限マスタ調整", "m_authoperate", false, cpAdjRenretDisp},
        {"図書館マスタ調整", "m_library/m_library_yobi", false, cpAdjLibrary},
        {"余白マスタ調整", "m_lib_margin", false, cpAdjMargins},
    };
    return steps;
}

// Keyed by pass times 100 plus the step counted from 1: the third step of the final pass is 203.
QHash<int, TAdjustStep>& replacements() {
    static QHash<int, TAdjustStep> r;
    return r;
}

int runPass(int pass, std::vector<TStepDef>& steps, TAdjustContext& ctx, TfWaitMes* wait, QString& errorText,
            int firstStep = 1, const std::function<void(int done)>& stepDone = {}) {
    const int total = int(steps.size());
    // firstStep counts from 1, and values below that start at the beginning. A value beyond the
    // list runs nothing and gives 0, the result of a complete pass.
    for (int i = std::max(firstStep, 1) - 1; i < total; ++i) {
        const TStepDef& s = steps[size_t(i)];
        const QString name = QString::fromUtf8(s.name);
        ctx.wait = wait;
        ctx.caption = QStringLiteral("%1/%2 %3").arg(i + 1).arg(total).arg(name);
        cfWaitMesProgress2(wait, ctx.caption);
        // New for each step, so a step that fails before its first statement is not logged with
        // one of the step before.
        TStepState state;
        gState = &state;
        try {
            const auto r = replacements().constFind(pass * 100 + i + 1);
            (r != replacements().constEnd() ? r.value() : s.run)(ctx);
            // Taken away before stepDone, whose statements are not the step's own. The call is
            // still inside the try, so an error in it counts as a failure of this step.
            gState = nullptr;
            if (stepDone) stepDone(i + 1);
        } catch (const std::exception& e) {
            // The state object is still read below; only the pointer goes, so that nothing writes
            // to the object while the failure is being logged.
            gState = nullptr;
            cpSetSysErrLog(nullptr, e);
            QString content = name;
            // From the third step of the final pass on, the log has the step's name without the
            // statement.
            if (!(pass == 2 && i >= 2)) content += QStringLiteral("\r\n") + state.sql;
            QString key = state.key;
            // The very first step has a text of its own that names the library whose row was to be
            // added, and it takes the place of the statement.
            if (pass == 1 && i == 0)
                content = name + QStringLiteral("\r\nid:") + ctx.libId + QStringLiteral(" レコードの追加");
            cpWriteAdjustLog(QString::fromUtf8(s.logTable), key, content);
            QString msg = QString::fromUtf8(e.what());
            if (s.grouped && state.group > 0) msg = QStringLiteral("(%1)").arg(state.group) + msg;
            errorText = QStringLiteral("lib_id:") + ctx.libId + QStringLiteral("\r\nMessage:") + msg;
            // The second step gives -602 in the first pass and -702 in the final one. The steps
            // after it are not run.
            return (pass == 1 ? -601 : -701) - i;
        }
    }
    return 0;
}
}  // namespace

// In running order: the name at index 0 belongs to step 1, the number that cpReplaceAdjustStep
// takes. The list is built on the first call and then kept.
const QStringList& cfFirstPassStepNames() {
    static const QStringList names = [] {
        QStringList n;
        for (const auto& s : firstSteps()) n << QString::fromUtf8(s.name);
        return n;
    }();
    return names;
}

const QStringList& cfFinalPassStepNames() {
    static const QStringList names = [] {
        QStringList n;
        for (const auto& s : finalSteps()) n << QString::fromUtf8(s.name);
        return n;
    }();
    return names;
}

// An empty function removes the replacement, and the built-in step runs again. The step counts
// from 1, as in the progress text.
void cpReplaceAdjustStep(int pass, int step, TAdjustStep replacement) {
    if (replacement)
        replacements().insert(pass * 100 + step, std::move(replacement));
    else
        replacements().remove(pass * 100 + step);
}

// cpAdjNetwork stores this in kyoiku_system_uri. Without the setting the fallback is an empty
// text.
QString cfProductSiteUri() {
    return cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("ProductSiteUri"), QString(), 1);
}

QString cfServerAdminDefaultPassword() {
    const QString v =
        cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("ServerAdminPassword"), QString(), 1).trimmed();
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,7}$"));
    // One to seven ASCII digits are accepted, after trimming; any other setting, an empty one
    // included, gives the built-in value. The pattern names 0 to 9 because a digit class could
    // take in digits of other scripts.
    return digits.match(v).hasMatch() ? v : QStringLiteral("99");
}

QChar cfServerAdminPasswordFiller() {
    const QString v =
        cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("ServerAdminPasswordFiller"), QString(), 1).trimmed();
    // Exactly one ASCII digit is accepted. isDigit alone would also let full-width digits through,
    // so the code has to be below 128.
    return v.size() == 1 && v.at(0).isDigit() && v.at(0).unicode() < 128 ? v.at(0) : QLatin1Char('9');
}

// Works for the library with the lowest id, the first row of m_library. If the table cannot be
// read or is empty the result is -999, which lies outside the codes of the steps.
int cfFirstAdjustPass(db::Connection& con, TfWaitMes* wait, QString& errorText) {
    TAdjustContext ctx{con};
    db::Query q(con);
    try {
        q.openSql(QStringLiteral("select id, license_key from m_library order by id"));
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        cpWriteAdjustSqlLog(q.sql(), {});
        return -999;
    }
    if (q.eof()) return -999;
    ctx.libId = q.str(QStringLiteral("id"));
    ctx.licenseKey = q.str(QStringLiteral("license_key"));
    return runPass(1, firstSteps(), ctx, wait, errorText);
}

// A row in this table stands for a final pass that still has steps to do.
const char* const kFinalPassMarkTable = "conv_final_pass";

void cpPrepareFinalPassMark(db::Connection& live) {
    db::Query q(live);
    // Makes the table if it is missing and writes no row, so by itself it leaves nothing pending.
    q.execSql(QStringLiteral("create table if not exists %1 (source smallint not null, next_step smallint not null,"
                             " marked_at timestamp not null default now())")
                  .arg(QLatin1String(kFinalPassMarkTable)));
}

namespace {
bool hasFinalPassMark(db::Connection& con) {
    db::Query q(con);
    // to_regclass gives null for a table that does not exist, where selecting from it would be an
    // error.
    q.setSql(QStringLiteral("select to_regclass(:t) is not null as has"));
    q.bind(QStringLiteral("t"), QStringLiteral("public.") + QLatin1String(kFinalPassMarkTable));
    q.open();
    return q.value(QStringLiteral("has")).toBool();
}
}  // namespace

// 0 means that nothing is pending, and source is then left unchanged. Otherwise the result is the
// step to hand to cfFinalAdjustPass as firstStep, together with the source. Of several rows the
// newest counts.
int cfPendingFinalPass(db::Connection& live, int& source) {
    if (!hasFinalPassMark(live)) return 0;
    db::Query q(live);
    q.openSql(QStringLiteral("select source, next_step from %1 order by marked_at desc limit 1")
                  .arg(QLatin1String(kFinalPassMarkTable)));
    if (q.eof()) return 0;
    source = q.i32(QStringLiteral("source"));
    return q.i32(QStringLiteral("next_step"));
}

// Does the year keys of the final pass ahead of time. When that pass comes to them, writeBookKeys
// skips the books whose key is already right. There is no step state here, so a failure goes to
// the system log alone.
void cpPresetPubyearSort(db::Connection& work, db::Connection& live) {
    TAdjustContext c{work};
    try {
        pubyearKeys(c, live);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);  // the final pass writes them on the live database
    }
}

// An empty m_library gives -999, while a database error in reading it goes to the caller as an
// exception. Later errors are caught in runPass and come back as a code with errorText.
int cfFinalAdjustPass(db::Connection& con, TfWaitMes* wait, QString& errorText, int source, int firstStep) {
    TAdjustContext ctx{con};
    ctx.source = source;
    db::Query q(con);
    q.openSql(QStringLiteral("select id, license_key, delstr from m_library order by id"));
    if (q.eof()) return -999;
    ctx.libId = q.str(QStringLiteral("id"));
    ctx.licenseKey = q.str(QStringLiteral("license_key"));
    ctx.delstr = q.str(QStringLiteral("delstr"));
    q.close();
    // Asked once before the steps: on a database without the table the pass runs in the same way
    // but keeps no mark.
    const bool marked = hasFinalPassMark(con);
    const QString table = QLatin1String(kFinalPassMarkTable);
    const int total = int(finalSteps().size());
    const int result = runPass(2, finalSteps(), ctx, wait, errorText, firstStep, [&](int done) {
        if (!marked) return;
        db::Query m(con);
        // The mark moves on after a step has succeeded, so a failed step is the one a resumed pass
        // starts with. Of the six steps, finishing the second stores 3, and finishing the sixth
        // empties the table, after which nothing is pending.
        if (done == total)
            m.execSql(QStringLiteral("delete from %1").arg(table));
        else
            m.execSql(QStringLiteral("update %1 set next_step = %2").arg(table).arg(done + 1));
    });
    return result;
}

namespace {
// One statement per (table, column) of the pattern (%1 table, %2 column, :lib bound): the rows
// changed, -1 after a database error.
int upperRefs(db::Connection& con, const QString& libId, const QList<QPair<const char*, const char*>>& refs,
              const QString& pattern) {
    // Counts rows over all the references, so one user can account for many. After an error the
    // count is dropped and -1 returned.
    int changed = 0;
    try {
        for (const auto& r : refs) {
            db::Query q(con);
            q.setSql(pattern.arg(QLatin1String(r.first), QLatin1String(r.second)));
            q.bind(QStringLiteral("lib"), libId);
            changed += int(q.exec());
        }
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return -1;
    }
    return changed;
}
}  // namespace

// kind 0 takes all five references, 1 those of rental, 2 those of reserve and 3 that of
// book_local; another value runs no statement and gives 0. The ids are upper-cased whether or not
// such a user exists, which is the difference from cfFollowUserIds.
int cfUpperUserIdRefs(db::Connection& con, const QString& libId, int kind) {
    struct Ref {
        int kind;
        const char* table;
        const char* column;
    };
    static const Ref refs[] = {{1, "rental", "user_id"},
                               {1, "rental", "l_unknown_user_id"},
                               {2, "reserve", "user_id"},
                               {2, "reserve", "l_unknown_user_id"},
                               {3, "book_local", "unknown_user_id"}};
    QList<QPair<const char*, const char*>> chosen;
    for (const Ref& r : refs)
        if (kind == 0 || r.kind == kind) chosen.append(qMakePair(r.table, r.column));
    return upperRefs(con, libId, chosen,
                     QStringLiteral("update %1 t set %2 = upper(t.%2) where t.lib_id = :lib and t.%2 <> upper(t.%2)"));
}

int cfUpperUserIds(db::Connection& con, const QString& libId) {
    try {
        db::Query forms(con);
        // Counts forms and not users: "ab1", "Ab1" and "cd2" make 2. This count is the result even
        // where a form stays unused because a user has it already, so it is not the number of ids
        // changed.
        forms.setSql(QStringLiteral(
            "select count(distinct upper(id)) as n from m_user where lib_id = :lib and id <> upper(id)"));
        forms.bind(QStringLiteral("lib"), libId);
        forms.open();
        const int n = forms.i32(QStringLiteral("n"));
        forms.close();
        if (n == 0) return 0;
        // All groups in one statement: the newest user of each takes the form, unless a user
        // has it already (then no one of the group does).
        db::Query q(con);
        // distinct on keeps the first row of each form in the given order, and a user without
        // updtime counts as the newest. Of "ab1" and "Ab1" the newer becomes "AB1" and the other
        // keeps its spelling; with "AB1" already there, neither changes.
        q.setSql(QStringLiteral("update m_user u set id = c.f from ("
                                " select distinct on (upper(id)) id, upper(id) as f from m_user where lib_id = :lib"
                                " order by upper(id), updtime desc nulls first) c"
                                " where u.lib_id = :lib and u.id = c.id and c.id <> c.f"
                                " and not exists (select 1 from m_user x where x.lib_id = :lib and x.id = c.f)"));
        q.bind(QStringLiteral("lib"), libId);
        q.exec();
        return n;
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return -1;
    }
}

// Belongs after cfUpperUserIds. A reference changes only when no user has its present id and one
// has the upper-case form, so references to a user who kept his spelling stay with him. An empty
// list of tables means all of them.
int cfFollowUserIds(db::Connection& con, const QString& libId, const QStringList& only) {
    static const QList<QPair<const char*, const char*>> all{{"rental", "user_id"},
                                                            {"rental", "l_unknown_user_id"},
                                                            {"reserve", "user_id"},
                                                            {"reserve", "l_unknown_user_id"},
                                                            {"book_local", "unknown_user_id"},
                                                            {"m_user_history", "user_id"}};
    QList<QPair<const char*, const char*>> refs;
    for (const auto& r : all)
        if (only.isEmpty() || only.contains(QLatin1String(r.first))) refs << r;
    // Tables just written have no statistics: without them each reference looks up the users
    // by scanning them all.
    try {
        db::Query q(con);
        // m_user is included whatever the choice, because both lookups of the update go to it. A
        // table with two reference columns is named once.
        QStringList tables{QStringLiteral("m_user")};
        for (const auto& r : refs)
            if (!tables.contains(QLatin1String(r.first))) tables << QLatin1String(r.first);
        q.execSql(QStringLiteral("analyze ") + tables.join(QStringLiteral(", ")));
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);  // slower, the same result
    }
    return upperRefs(
        con, libId, refs,
        QStringLiteral("update %1 t set %2 = upper(t.%2) where t.lib_id = :lib and t.%2 <> upper(t.%2)"
                       " and not exists (select 1 from m_user u where u.lib_id = t.lib_id and u.id = t.%2)"
                       " and exists (select 1 from m_user u where u.lib_id = t.lib_id and u.id = upper(t.%2))"));
}

}  // namespace bokla::migrate
