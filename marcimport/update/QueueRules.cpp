/*
 * Works off two queues held in columns of book. For SV numbers, cpQueueSvno sets local_betu_mark
 * to '1', and cfReallocOne takes one marked title, asks fGetSvno for its number and hands a found
 * number to storeSvno; local_class keeps the day of the try. For keywords, cpQueueKeywords sets
 * keywordrealloc to 1, and cfImportNextKeyword fetches a record's keywords and sets the mark to 0
 * together with the rows it adds. The queue state lives in the database, so row locks keep
 * workstations apart, and each step's result tells the caller whether the title or the service
 * failed.
 */
#include "marcimport/update/QueueRules.h"

#include <QStringList>
#include <QVector>

#include "catalogue/SorvikFunc2010.h"
#include "foundation/FuncBook.h"
#include "foundation/FuncReserve.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/SearchKey.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "marcsearch/SorvikCall.h"

namespace bokla {

namespace {

// The online catalogue's lookup script, when the library names no address of its own.
const QString kDefaultSvnoUrl = QStringLiteral("https://opalix.bokla.example/is_sv/is_sv.php");

// Text, not a date: local_class is written with it when a title is taken and compared with it when
// titles are queued, so both uses must keep one format.
const QString kToday = QStringLiteral("to_char(current_date, 'YYYY/MM/DD')");
const QString kCandidate = QStringLiteral("marc_kind = 'TRC' and edit_kind <> 2");
const QString kHasIsbn = QStringLiteral("(trim(coalesce(isbn, '')) <> '' or trim(coalesce(isbn13, '')) <> '')");

QueryPtr statement(const QString& text, const QVariantMap& params = {}) {
    QueryPtr q = cfMkQuery();
    q->setSql(text);
    for (auto it = params.begin(); it != params.end(); ++it) q->bind(it.key(), it.value());
    return q;
}

QueryPtr readRows(const QString& text, const QVariantMap& params = {}) {
    QueryPtr q = statement(text, params);
    q->open();
    return q;
}

qint64 execute(const QString& text, const QVariantMap& params = {}) { return statement(text, params)->exec(); }

// The title with the number: its number stored, or it is merged into the record that has it,
// with its copies, reading-list rows and reservations, in one transaction.
bool storeSvno(int bookId, const QString& number) {
    db::Connection& c = cfMainConnection();
    db::Transaction t(c);
    // The same lock as the bibliographic update: both renumber and delete records.
    execute(QStringLiteral("select pg_advisory_xact_lock(hashtext('bokla.book_update'))"));
    // Records with edit_kind 2 are not merged into; if several others hold the number, the one
    // with the lowest book_id is kept.
    QueryPtr other = readRows(
        QStringLiteral("select book_id from book where jpno = :n and coalesce(edit_kind, 0) <> 2 and book_id <> :id"
                       " order by book_id limit 1"),
        {{QStringLiteral("n"), number}, {QStringLiteral("id"), bookId}});
    bool merged = false;
    if (other->eof()) {
        execute(QStringLiteral("update book set jpno = :n, updtime = now() where book_id = :id"),
                {{QStringLiteral("n"), number}, {QStringLiteral("id"), bookId}});
        cpSetSyncFlgBookLocal(bookId);
    } else {
        const int keep = other->i32(QStringLiteral("book_id"));
        // Reservations and reading-list rows go to the kept record before cpDeleteBookData is
        // called for the other, while they can still be found by its book_id.
        cfReserveTougou(keep, {{keep, QString()}, {bookId, QString()}});
        execute(QStringLiteral(
                    "update book_list set book_id = :keep, updtime = now() where lib_id = :lib and book_id = :id"),
                {{QStringLiteral("keep"), keep}, {QStringLiteral("id"), bookId}, {QStringLiteral("lib"), pstrLibCode}});
        cpDeleteBookData(keep, bookId);
        merged = true;
    }
    t.commit();
    return merged;
}

}  // namespace

// ---- SV numbers ----

TSvnoCounts cfSvnoCounts() {
    // The filters are independent, so the figures need not add up: a title with an ISBN, no number
    // and the mark '1' counts both as not applied and as waiting.
    QueryPtr q =
        readRows(QStringLiteral("select count(*) filter (where coalesce(jpno, '') not like 'NN%' and ") + kHasIsbn +
                 QStringLiteral(") as a, count(*) filter (where local_betu_mark = '1') as b,"
                                " count(*) filter (where jpno like 'NN%') as c,"
                                " count(*) filter (where not ") +
                 kHasIsbn + QStringLiteral(") as d from book where ") + kCandidate);
    return {q->i32(QStringLiteral("a")), q->i32(QStringLiteral("b")), q->i32(QStringLiteral("c")),
            q->i32(QStringLiteral("d"))};
}

bool cfHasTrcRecords() {
    return !readRows(QStringLiteral("select 1 from book where marc_kind = 'TRC' limit 1"))->eof();
}

// A title whose lookup ended today without a number carries today's date in local_class and is
// passed over, so queueing again on the same day does not ask for it twice; from the next day on
// it is queued again.
int cpQueueSvno() {
    return int(execute(QStringLiteral("update book set local_betu_mark = '1' where ") + kCandidate +
                       QStringLiteral(" and coalesce(jpno, '') not like 'NN%' and ") + kHasIsbn +
                       QStringLiteral(" and coalesce(local_class, '') <> ") + kToday));
}

QString cfSvnoLookupUrl() {
    const QString own = cfGetM_Library_Yobi(true).str(QStringLiteral("varchar_5")).trimmed();
    return own.isEmpty() ? kDefaultSvnoUrl : own;
}

bool cfMarcServiceSetUp() { return !cfGetM_Network(true).str(QStringLiteral("marc_uri")).trimmed().isEmpty(); }

bool cfSvnoServiceSetUp() {
    return !cfGetM_Library_Yobi(true).str(QStringLiteral("varchar_5")).trimmed().isEmpty() || cfMarcServiceSetUp();
}

// A non-blank reply that does not start with "error", in upper or lower case, is a success, and
// its first five characters are cut off: "12345NN01 " gives the number "NN01". A blank reply
// counts as a service fault. In an error reply the two characters after "Error:" are the code, so
// "Error:25" gives "25".
TSvnoAnswer cfReadSvnoReply(const QString& reply) {
    if (reply.left(5).toUpper() != QLatin1String("ERROR")) {
        if (reply.trimmed().isEmpty()) return {false, QStringLiteral("Error:XX　エラー原因不明"), true};
        return {true, reply.mid(5).trimmed(), false};
    }
    struct Code {
        const char* code;
        const char* text;
        bool service;
    };
    static const Code codes[] = {{"20", "Error:20　ＩＤ不正", true},
                                 {"21", "Error:21　ＩＤパラメータ未設定", true},
                                 {"22", "Error:22　ＰＷ不正", true},
                                 {"23", "Error:23　ＰＷパラメータ未設定", true},
                                 {"25", "Error:25　認証失敗", true},
                                 {"30", "Error:30　ＩＳＢＮ不正", false},
                                 {"31", "Error:31　ＩＳＢＮパラメータ未設定", false}};
    const QString code = reply.mid(6, 2);
    // Code 10 is a valid answer with no number: the title is done and nothing is stored.
    if (code == QLatin1String("10")) return {true, QString(), false};
    for (const Code& c : codes)
        if (code == QLatin1String(c.code)) return {false, QString::fromUtf8(c.text), c.service};
    return {false, QString(), false};
}

TSvnoLookup& svnoLookup() {
    static TSvnoLookup f = [](const QString& url, const QString& isbn) { return cfSorvikSearchEx3(url, isbn); };
    return f;
}

// An exception from the lookup becomes an answer with serviceFault set, so cfReallocOne puts the
// title back in the queue.
TSvnoAnswer fGetSvno(const QString& url, const QString& isbn) {
    try {
        return cfReadSvnoReply(svnoLookup()(url, isbn));
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return {false, cfErrorMessage(e), true};
    }
}

// The update clears the mark and writes today's date before the lookup, so the title is out of the
// queue while the service is asked. Joining with n returns local_class as it was before the
// update, which is needed to undo the take.
TSvnoStep cfReallocOne(const QString& url, const std::function<void(const TSvnoStep&)>& shown) {
    TSvnoStep s;
    // Taken in one statement: a title another workstation is taking is passed over; a title
    // whose ISBN went blank leaves the queue instead of holding it up.
    QueryPtr q =
        readRows(QStringLiteral(
                     "with n as (select book_id, local_class as old_class from book where local_betu_mark = '1' and ") +
                 kCandidate +
                 QStringLiteral(" order by book_id limit 1 for update skip locked)"
                                " update book b set local_betu_mark = '0', local_class = case when ") +
                 kHasIsbn + QStringLiteral(" then ") + kToday +
                 QStringLiteral(
                     " else b.local_class end from n where b.book_id = n.book_id"
                     " returning b.book_id, trim(coalesce(b.isbn, '')) as isbn, trim(coalesce(b.isbn13, '')) as isbn13,"
                     " b.title1, n.old_class"));
    if (q->eof()) return s;
    s.took = true;
    s.bookId = q->i32(QStringLiteral("book_id"));
    s.isbn = q->str(QStringLiteral("isbn"));
    if (s.isbn.isEmpty()) s.isbn = q->str(QStringLiteral("isbn13"));
    s.title = q->str(QStringLiteral("title1"));
    const QVariant oldClass = q->value(QStringLiteral("old_class"));
    if (s.isbn.isEmpty()) return s;
    if (shown) shown(s);
    s.answer = fGetSvno(url, s.isbn);
    // Error:25 brings back the mark and the old local_class. Error:30 concerns the title itself,
    // so it stays unmarked with today's date and cpQueueSvno leaves it out until tomorrow.
    if (!s.answer.ok) {
        // Nothing was learnt of the title: it waits for the next try.
        if (s.answer.serviceFault)
            execute(QStringLiteral("update book set local_betu_mark = '1', local_class = :c where book_id = :id"),
                    {{QStringLiteral("c"), oldClass.isNull() ? QVariant(QMetaType::fromType<QString>()) : oldClass},
                     {QStringLiteral("id"), s.bookId}});
        return s;
    }
    if (!s.answer.text.isEmpty()) s.merged = storeSvno(s.bookId, s.answer.text);
    return s;
}

// ---- keywords ----

TKeywordCounts cfKeywordCounts() {
    // The last week is today and the six days before it: on the 10th, lastWeek counts from the
    // start of the 4th. The filters overlap, so a record can be both finished and in the last
    // week.
    QueryPtr q = readRows(QStringLiteral(
        "select count(*) filter (where coalesce(edit_kind, 0) = 0 and keywordreallocd is null) as a,"
        " count(*) filter (where coalesce(edit_kind, 0) = 0 and keywordrealloc = 1) as b,"
        " count(*) filter (where coalesce(edit_kind, 0) = 0 and keywordrealloc = 0 and keywordreallocd is not null) as c,"
        " count(*) filter (where coalesce(edit_kind, 0) = 0 and keywordreallocd >= current_date - 6) as d,"
        " count(*) filter (where coalesce(edit_kind, 0) <> 0) as e"
        " from book where valid_flg = 1"));
    return {q->i32(QStringLiteral("a")), q->i32(QStringLiteral("b")), q->i32(QStringLiteral("c")),
            q->i32(QStringLiteral("d")), q->i32(QStringLiteral("e"))};
}

// The cut-off matches lastWeek: on the 10th, records handled before the 4th are queued. With all
// false, a record never handled has a null date, fails the comparison and is not marked here, but
// cfImportNextKeyword takes a null keywordrealloc as waiting too.
int cpQueueKeywords(bool all) {
    return int(execute(
        QStringLiteral("update book set keywordrealloc = 1 where coalesce(edit_kind, 0) = 0 and valid_flg = 1") +
        (all ? QString() : QStringLiteral(" and keywordreallocd < current_date - 6"))));
}

TKeywordStep cfImportNextKeyword(QWidget* owner, const QSet<int>& skipped,
                                 const std::function<void(const TKeywordStep&)>& shown) {
    TKeywordStep s;
    QStringList ids;
    for (int id : skipped) ids << QString::number(id);
    // A record without a number cannot be asked for: it is passed over, not waited on.
    QueryPtr next = readRows(
        QStringLiteral("select book_id, jpno from book where coalesce(edit_kind, 0) = 0"
                       " and (keywordrealloc is null or keywordrealloc <> 0) and valid_flg = 1"
                       " and trim(coalesce(jpno, '')) <> ''") +
        (ids.isEmpty() ? QString()
                       : QStringLiteral(" and book_id not in (") + ids.join(QLatin1Char(',')) + QLatin1Char(')')) +
        QStringLiteral(" order by book_id limit 1"));
    if (next->eof()) return s;
    s.bookId = next->i32(QStringLiteral("book_id"));
    s.svno = next->str(QStringLiteral("jpno")).trimmed();
    if (shown) shown(s);
    TMarcReply reply;
    try {
        // The service is asked before the transaction opens, so the record is not locked during
        // the wait. An empty path or a Failed reply is put down to the service, other load
        // failures to this record.
        const QString path = cfSorvikSearchEx(QString(), s.svno);
        QString text;
        if (!cfLoadMarcReply(owner, path, reply, text)) {
            s.outcome = path.isEmpty() || reply.kind == TMarcReply::Failed ? TKeywordStep::ServiceFault
                                                                           : TKeywordStep::RecordFault;
            return s;
        }
    } catch (const std::exception& e) {
        cpErrorBox(owner, e);
        s.outcome = TKeywordStep::RecordFault;
        return s;
    }
    try {
        db::Connection& c = cfMainConnection();
        db::Transaction t(c);
        // Another workstation may be handling the record: the second one finds it done.
        QueryPtr mine = readRows(QStringLiteral("select keywordrealloc from book where book_id = :id for update"),
                                 {{QStringLiteral("id"), s.bookId}});
        // The row lock makes a second workstation wait until the first commits; it then reads 0
        // and reports Done with nothing added.
        if (mine->eof() ||
            (!mine->isNull(QStringLiteral("keywordrealloc")) && mine->i32(QStringLiteral("keywordrealloc")) == 0)) {
            s.outcome = TKeywordStep::Done;
            return s;
        }
        // Numbering goes on after the highest seq: with 3 stored, new rows get 4, 5 and so on. The
        // lock on the book row keeps another import of this record from handing out the same
        // numbers.
        int seq =
            readRows(QStringLiteral("select coalesce(max(seq), 0) + 1 as s from book_keyword where book_id = :id"),
                     {{QStringLiteral("id"), s.bookId}})
                ->i32(QStringLiteral("s"));
        if (reply.hitCount > 0) {
            for (const TMarcReplyKeyword& k : reply.single.keywords) {
                const QString word = k.name.trimmed(), reading = k.namey.trimmed();
                if (word.isEmpty()) continue;
                const QVariantMap p{
                    {QStringLiteral("id"), s.bookId}, {QStringLiteral("k"), word}, {QStringLiteral("y"), reading}};
                // The reading is part of the comparison, so one word with two readings gives two
                // rows. A pair repeated within the reply is caught as well, since the query sees
                // the rows just inserted.
                if (!readRows(QStringLiteral("select 1 from book_keyword where book_id = :id and keyword = :k"
                                             " and coalesce(keyword_yomi, '') = :y"),
                              p)
                         ->eof())
                    continue;
                QVariantMap row = p;
                row.insert(QStringLiteral("seq"), seq++);
                row.insert(QStringLiteral("kk"), cfMkStr(word));
                row.insert(QStringLiteral("yk"), cfMkStr(reading));
                execute(
                    QStringLiteral(
                        "insert into book_keyword (book_id, seq, keyword, keyword_yomi, keyword_key, keyword_yomi_key,"
                        " valid_flg, instime) values (:id, :seq, :k, :y, :kk, :yk, 1, now())"),
                    row);
                ++s.added;
            }
        }
        // Reached with no hits or no new words too, so a record without keywords leaves the queue
        // instead of being asked for at every tick.
        execute(QStringLiteral("update book set keywordrealloc = 0, keywordreallocd = now() where book_id = :id"),
                {{QStringLiteral("id"), s.bookId}});
        cpSetSyncFlgBookLocal(s.bookId);
        cpUpdSearchKeyWord(s.bookId);
        t.commit();
        s.outcome = TKeywordStep::Done;
    } catch (const std::exception& e) {
        cpErrorBox(owner, e);
        s.outcome = TKeywordStep::RecordFault;
        // The rows counted so far were not committed.
        s.added = 0;
    }
    return s;
}

}  // namespace bokla
