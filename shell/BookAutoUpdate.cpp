/*
 * Brings stored book data up to date in the background, in three resumable steps: search keys in
 * book, author and volume marks of the copies, and the copies' empty classification ids. A run
 * opens its own connection and tries the steps in that order; the first one that completes a
 * record ends the run. Each step goes through runStep, which claims it, hands a limited batch to
 * the step's lambda and stores the outcome. Version, mark and checkpoint are kept in the library's
 * row of m_library_yobi, so a later run, on this or another workstation, continues from there.
 */
#include "shell/BookAutoUpdate.h"

#include <QMap>
#include <QRegularExpression>

#include "foundation/CallNumber.h"
#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// The m_library_yobi columns that hold one step's state. The names are spliced into the SQL text,
// so they have to be constants from the code. The done text must begin with 7, because that first
// character is what the queries take as finished.
struct TStepColumns {
    const char* version;
    const char* mark;
    const char* checkpoint;
    const char* done;
};

TStepColumns columns(tBookAutoUpdate::Step step) {
    switch (step) {
    case tBookAutoUpdate::AuthVol:
        return {"varchar_2", "date_1", "integer_1", "7.0.14"};
    case tBookAutoUpdate::SkItem:
        return {"varchar_3", "date_5", "integer_2", "7.0.19"};
    default:
        return {"varchar_4", "date_6", "integer_3", "7.0.20"};
    }
}

// Leaves the database and the server to the interactive work.
void pauseAfterWrite() { QThread::msleep(10); }

// An absent entry counts as "1", so the text it controls is rebuilt unless the setting says
// otherwise.
QString setting(const char* key) {
    return cfIni_WR(QStringLiteral("Login"), QLatin1String(key), QStringLiteral("1"), 1);
}

// Keeps the difference between NULL and empty text: a null string is bound as NULL, an empty but
// non-null one as text.
void bindText(db::Query& q, const QString& name, const QString& value) {
    if (value.isNull())
        q.bindNull(name);
    else
        q.bind(name, value);
}

}  // namespace

// An empty library id becomes "001". An empty connection string is kept as it is and replaced by
// the default one in run().
tBookAutoUpdate::tBookAutoUpdate(const QString& libId, const QString& connectionString, QObject* parent)
    : QThread(parent), mLibId(libId.isEmpty() ? QStringLiteral("001") : libId), mConnStr(connectionString) {}

// Executes in the new thread, so the connection is opened here and not in the constructor, which
// runs in the creator's thread.
void tBookAutoUpdate::run() {
    try {
        db::Connection conn;
        conn.open(mConnStr.isEmpty() ? cfDbConnecString(QString(), QString()) : mConnStr);
        // Each step returns true when it completed at least one record, and that ends the chain.
        // If the search keys handled 300 books, the marks are not tried in this run; once the key
        // step is finished it returns false at once and the next step gets its turn. The stop
        // request is checked before each step.
        if (!stopRequested() && !fBookAutoUpdate_SkItem(conn) && !stopRequested() && !fBookAutoUpdate_Auth_Vol(conn) &&
            !stopRequested())
            fBookAutoUpdate_MarcLocalKbn(conn);
        conn.close();
    } catch (...) {
        // Quiet by design: the next run, a minute later, starts after the last checkpoint.
    }
}

// True means there is nothing to do now: the library has no row, the step is finished, or it is
// marked as running today. checkpoint is written only when the result is false; a NULL there
// becomes 0, the start of the table.
bool tBookAutoUpdate::fGetStepState(Step step, db::Query& q, int& checkpoint) {
    const TStepColumns c = columns(step);
    q.clearSql();
    q.addLine(QStringLiteral("SELECT %1 AS verno").arg(QLatin1String(c.version)));
    q.addLine(QStringLiteral("     , %1 AS editdate").arg(QLatin1String(c.mark)));
    q.addLine(QStringLiteral("     , %1 AS book_id").arg(QLatin1String(c.checkpoint)));
    // The mark is the server's time, so its day is compared with the server's today.
    q.addLine(QStringLiteral("     , (%1::date >= current_date) AS running").arg(QLatin1String(c.mark)));
    q.addLine(QStringLiteral("  FROM m_library_yobi"));
    q.addLine(QStringLiteral(" WHERE id = :id"));
    q.bind(QStringLiteral("id"), mLibId);
    q.open();
    if (q.eof()) return true;
    const QString verno = q.str(QStringLiteral("verno"));
    if (verno.startsWith(QLatin1Char('7'))) return true;
    // A mark from an earlier day does not block. A workstation switched off yesterday in the
    // middle of a batch leaves its mark behind, and today the step can be claimed again.
    if (!q.isNull(QStringLiteral("editdate")) && q.value(QStringLiteral("running")).toBool()) return true;
    checkpoint = q.isNull(QStringLiteral("book_id")) ? 0 : q.i32(QStringLiteral("book_id"));
    q.close();
    return false;
}

tBookAutoUpdate::Start tBookAutoUpdate::fSetStepStart(Step step, db::Query& q) {
    const TStepColumns c = columns(step);
    try {
        // The mark is taken only where no workstation holds it today: two workstations that
        // read the state at the same moment cannot both start the step.
        q.clearSql();
        q.addLine(QStringLiteral("UPDATE m_library_yobi"));
        q.addLine(QStringLiteral("   SET %1 = NOW()").arg(QLatin1String(c.mark)));
        q.addLine(QStringLiteral(" WHERE id = :id"));
        q.addLine(QStringLiteral("   AND (%1 IS NULL OR %1::date < current_date)").arg(QLatin1String(c.mark)));
        q.addLine(QStringLiteral("   AND coalesce(%1, '') NOT LIKE '7%'").arg(QLatin1String(c.version)));
        q.bind(QStringLiteral("id"), mLibId);
        // The number of changed rows is the answer: 1 means this thread set the mark, 0 that the
        // WHERE clause found the step held or finished. Of two simultaneous updates the second
        // waits for the row and then tests the new mark.
        return q.exec() == 1 ? Start::Started : Start::Taken;
    } catch (const std::exception&) {
        return Start::Failed;
    }
}

// Closes a claimed step. Result 3 stores the done version and clears the checkpoint; 1 and 2 both
// leave the version NULL and store the checkpoint. The mark is cleared in either case, so the next
// run can continue the same day.
void tBookAutoUpdate::fSetStepResult(Step step, int result, int checkpoint, db::Query& exec, db::Query& read) {
    const TStepColumns c = columns(step);
    read.clearSql();
    read.addLine(QStringLiteral("SELECT %1 AS verno").arg(QLatin1String(c.version)));
    read.addLine(QStringLiteral("  FROM m_library_yobi"));
    read.addLine(QStringLiteral(" WHERE id = :id"));
    read.bind(QStringLiteral("id"), mLibId);
    read.open();
    // A step that another workstation finished stays finished.
    if (!read.eof() && read.str(QStringLiteral("verno")).startsWith(QLatin1Char('7'))) return;
    read.close();
    exec.clearSql();
    exec.addLine(QStringLiteral("UPDATE m_library_yobi"));
    exec.addLine(QStringLiteral("   SET %1 = :verno").arg(QLatin1String(c.version)));
    exec.addLine(QStringLiteral("     , %1 = NULL").arg(QLatin1String(c.mark)));
    exec.addLine(QStringLiteral("     , %1 = :book_id").arg(QLatin1String(c.checkpoint)));
    exec.addLine(QStringLiteral(" WHERE id = :id"));
    if (result == 3) {
        exec.bind(QStringLiteral("verno"), QString::fromLatin1(c.done));
        exec.bindNull(QStringLiteral("book_id"), QMetaType::Int);
    } else {
        exec.bindNull(QStringLiteral("verno"));
        exec.bind(QStringLiteral("book_id"), checkpoint);
    }
    exec.bind(QStringLiteral("id"), mLibId);
    exec.exec();
}

// The frame shared by the three steps. batch gets the checkpoint and a callback that it must call
// after each record, in ascending id order; it returns true when no records are left. A callback
// result of false asks the batch to stop. The return value tells run() whether any record was
// completed, not whether the step is finished.
template <class Batch>
bool tBookAutoUpdate::runStep(db::Connection& conn, Step step, Batch batch) {
    db::Query read(conn);
    db::Query exec(conn);
    int checkpoint = 0;
    if (fGetStepState(step, read, checkpoint)) return false;
    switch (fSetStepStart(step, exec)) {
    // Nothing is written back here, because the mark belongs to the workstation that holds the
    // step.
    case Start::Taken:
        return false;
    case Start::Failed:
        fSetStepResult(step, 1, checkpoint, exec, read);
        return false;
    case Start::Started:
        break;
    }
    // Starts at the old checkpoint, so a batch that fails before its first record stores the same
    // position again.
    int last = checkpoint;
    int completed = 0;
    bool finished = false;
    try {
        // The position moves only after a record is done. With checkpoint 1200, if books 1201 and
        // 1202 complete and 1203 throws, last is 1202 and completed is 2; the result is 2 and the
        // next run begins after 1202, with 1203 again.
        finished = batch(checkpoint, [&](int bookId) {
            last = bookId;
            ++completed;
            return !stopRequested();
        });
    } catch (const std::exception&) {
        finished = false;  // the books done so far still count
    }
    fSetStepResult(step, finished ? 3 : (completed > 0 ? 2 : 1), last, exec, read);
    // Also true for the final short batch; the next run then finds the step finished and passes
    // on.
    return completed > 0;
}

// Depends on mRules, which the search-key step loads for each batch, so it must not be called
// before that.
QString tBookAutoUpdate::fMkSearchKey(const QString& text, const QString& delstr) const {
    return cfMkStrWith(text, mRules, delstr);
}

// Rebuilds the nine sk_ columns of a batch of books. The texts come from the book row itself and
// from four child tables; a book is written only if a rebuilt value differs from the stored one.
bool tBookAutoUpdate::fBookAutoUpdate_SkItem(db::Connection& conn) {
    return runStep(conn, SkItem, [&](int checkpoint, auto complete) {
        db::Query q(conn);
        q.setSql(QStringLiteral("SELECT delstr FROM m_library WHERE id = :id"));
        q.bind(QStringLiteral("id"), mLibId);
        q.open();
        const QString delstr = q.eof() ? QString() : q.str(QStringLiteral("delstr"));

        q.clearSql();
        q.addLine(QStringLiteral("SELECT book_id"));
        // The selected columns come from the same lists that the rebuild below reads, so a column
        // added to a list is fetched as well. book_id stands first, which lets each further line
        // begin with a comma.
        for (const QStringList* l : {&C_ARY_SKTITLE, &C_ARY_SKPUBLICA, &C_ARY_SKNAIYOU, &C_ARY_SKINTRODUCTION})
            for (const QString& col : *l) q.addLine(QStringLiteral("     , ") + col + QLatin1Char(' '));
        for (const char* col :
             {"writer_kanji", "keyword", "keyword_yomi", "sk_title", "sk_publica", "sk_naiyou", "sk_introduction",
              "sk_kenmei", "sk_keyword", "sk_auth", "sk_studylist", "sk_aboutwriter"})
            q.addLine(QStringLiteral("     , ") + QLatin1String(col));
        q.addLine(QStringLiteral("  FROM book"));
        q.addLine(QStringLiteral(" WHERE book_id > :checkpoint"));
        // The ascending order is needed for the checkpoint: all ids up to the last completed one
        // must have been handled.
        q.addLine(QStringLiteral(" ORDER BY book_id LIMIT %1").arg(kBatchSize));
        q.bind(QStringLiteral("checkpoint"), checkpoint);
        q.open();
        if (q.eof()) return true;
        const int rows = q.recordCount();

        // The list is a member and outlives the batch; without clearing, a second run on the same
        // object would add the rules twice.
        mRules.clear();
        {
            db::Query r(conn);
            r.addLine(QStringLiteral("SELECT id"));
            r.addLine(QStringLiteral("     , d_name"));
            r.addLine(QStringLiteral("     , r_name"));
            r.addLine(QStringLiteral("  FROM m_kind_expression"));
            r.addLine(QStringLiteral(" WHERE lib_id  = :id"));
            r.addLine(QStringLiteral("   AND use_flg = 1"));
            r.addLine(QStringLiteral(" ORDER BY id"));
            r.bind(QStringLiteral("id"), mLibId);
            r.open();
            for (; !r.eof(); r.next())
                mRules.append({r.str(QStringLiteral("d_name")), r.str(QStringLiteral("r_name"))});
        }

        // The child rows of the whole batch, four reads instead of four per book.
        q.last();
        // The last id closes the range for the child reads. The cursor must return to the first
        // row afterwards, because the update loop starts from the current one.
        const int lastId = q.i32(QStringLiteral("book_id"));
        q.first();
        // Keyed by book id. A book without child rows has no entry and gets empty text from
        // value() later.
        QMap<int, QString> skKeyword, skAuth, skStudylist, skAboutwriter;
        // Adds the WHERE clause itself, so the SQL passed in must not have one. The range is open
        // below and closed above: with checkpoint 600 and last id 930 it reads books 601 to 930.
        // Ordering by seq keeps the joined text the same from run to run; otherwise the comparison
        // below would see changes that are none.
        auto children = [&](const QString& sql, auto each) {
            db::Query c(conn);
            c.setSql(sql + QStringLiteral(" WHERE book_id > :lo AND book_id <= :hi ORDER BY book_id, seq"));
            c.bind(QStringLiteral("lo"), checkpoint);
            c.bind(QStringLiteral("hi"), lastId);
            c.open();
            for (; !c.eof(); c.next()) each(c);
        };
        auto key = [&](const QString& v) { return cfKeyWord(v); };
        // Keywords and writers are read from their stored key columns and go straight to key().
        // Study-list titles and writer notes are plain text and pass through fMkSearchKey first.
        children(QStringLiteral("SELECT book_id, keyword_key, keyword_yomi_key FROM book_keyword"), [&](db::Query& c) {
            skKeyword[c.i32(QStringLiteral("book_id"))] +=
                key(c.str(QStringLiteral("keyword_key"))) + key(c.str(QStringLiteral("keyword_yomi_key")));
        });
        children(QStringLiteral("SELECT book_id, writer_name_key, writer_namey_key FROM book_writer"),
                 [&](db::Query& c) {
                     for (const char* col : {"writer_name_key", "writer_namey_key"}) {
                         const QString v = c.str(QLatin1String(col));
                         if (!v.isEmpty()) skAuth[c.i32(QStringLiteral("book_id"))] += key(v);
                     }
                 });
        children(QStringLiteral("SELECT book_id, title, title_yomi FROM book_studylist"), [&](db::Query& c) {
            for (const char* col : {"title", "title_yomi"}) {
                const QString v = c.str(QLatin1String(col));
                if (!v.isEmpty()) skStudylist[c.i32(QStringLiteral("book_id"))] += key(fMkSearchKey(v, delstr));
            }
        });
        children(QStringLiteral("SELECT book_id, aboutwriter FROM book_aboutwriter"), [&](db::Query& c) {
            const QString v = c.str(QStringLiteral("aboutwriter"));
            if (!v.isEmpty()) skAboutwriter[c.i32(QStringLiteral("book_id"))] += key(fMkSearchKey(v, delstr));
        });

        // One statement for the whole batch; just the bound values change from book to book.
        db::Query u(conn);
        u.addLine(QStringLiteral("UPDATE book"));
        u.addLine(QStringLiteral("   SET sk_title        = :sk_title"));
        u.addLine(QStringLiteral("     , sk_publica      = :sk_publica"));
        u.addLine(QStringLiteral("     , sk_naiyou       = :sk_naiyou"));
        u.addLine(QStringLiteral("     , sk_introduction = :sk_introduction"));
        u.addLine(QStringLiteral("     , sk_kenmei       = :sk_kenmei"));
        u.addLine(QStringLiteral("     , sk_keyword      = :sk_keyword"));
        u.addLine(QStringLiteral("     , sk_auth         = :sk_auth"));
        u.addLine(QStringLiteral("     , sk_studylist    = :sk_studylist"));
        u.addLine(QStringLiteral("     , sk_aboutwriter  = :sk_aboutwriter"));
        u.addLine(QStringLiteral(" WHERE book_id = :book_id"));
        for (; !q.eof(); q.next()) {
            const int bookId = q.i32(QStringLiteral("book_id"));
            // Joins the keys of the non-empty columns in list order, from the row where q stands.
            // Starting with a non-null empty string gives a book without such texts an empty
            // value, not NULL.
            auto list = [&](const QStringList& cols) {
                QString k = QStringLiteral("");
                for (const QString& col : cols) {
                    const QString v = q.str(col);
                    if (!v.isEmpty()) k += key(fMkSearchKey(v, delstr));
                }
                return k;
            };
            // The writer rows come first and writer_kanji is added at the end; a changed order
            // would make stored values look different and rewrite them.
            QString auth = skAuth.value(bookId, QStringLiteral(""));
            const QString kanji = fMkSearchKey(q.str(QStringLiteral("writer_kanji")), delstr);
            if (!kanji.isEmpty()) auth += key(kanji);
            const QList<QPair<QString, QString>> values = {
                {QStringLiteral("sk_title"), list(C_ARY_SKTITLE)},
                {QStringLiteral("sk_publica"), list(C_ARY_SKPUBLICA)},
                {QStringLiteral("sk_naiyou"), list(C_ARY_SKNAIYOU)},
                {QStringLiteral("sk_introduction"), list(C_ARY_SKINTRODUCTION)},
                {QStringLiteral("sk_kenmei"), list({QStringLiteral("keyword"), QStringLiteral("keyword_yomi")})},
                {QStringLiteral("sk_keyword"), skKeyword.value(bookId, QStringLiteral(""))},
                {QStringLiteral("sk_auth"), auth},
                {QStringLiteral("sk_studylist"), skStudylist.value(bookId, QStringLiteral(""))},
                {QStringLiteral("sk_aboutwriter"), skAboutwriter.value(bookId, QStringLiteral(""))}};
            // NULL counts as different even when the new value is empty, so NULL columns are
            // filled with empty text once. An unchanged book causes neither a write nor a pause.
            bool same = true;
            for (const auto& [col, value] : values)
                if (q.isNull(col) || q.str(col) != value) same = false;
            if (!same) {
                for (const auto& [col, value] : values) u.bind(col, value);
                u.bind(QStringLiteral("book_id"), bookId);
                u.exec();
                if (mPauses) pauseAfterWrite();
            }
            // Called for unchanged books too, so that the checkpoint moves past them.
            if (!complete(bookId)) return false;
        }
        // A full batch may have more behind it, so the step stays open. If exactly one full batch
        // was left, the next run reads no rows and finishes at the eof test above.
        return rows < kBatchSize;
    });
}

// Reads the stored MARC text of the TID records and passes each local section to
// pUpdateAuthVolMark. A record whose text does not start with the expected header is not evaluated
// but still counts as completed, so it does not hold up the checkpoint.
bool tBookAutoUpdate::fBookAutoUpdate_Auth_Vol(db::Connection& conn) {
    return runStep(conn, AuthVol, [&](int checkpoint, auto complete) {
        db::Query q(conn);
        q.addLine(QStringLiteral("select book_marc.book_id as bid,book_marc.marc as marc "));
        q.addLine(QStringLiteral("from book_marc left join book "));
        q.addLine(QStringLiteral("on book_marc.book_id = book.book_id "));
        q.addLine(QStringLiteral("where book_marc.marc_kind = 'TID' "));
        q.addLine(QStringLiteral("and book_marc.book_id > :checkpoint "));
        q.addLine(QStringLiteral(" and book_marc.instime >= '2016-08-15' "));
        q.addLine(QStringLiteral("order by book_marc.book_id LIMIT %1").arg(kBatchSize));
        q.bind(QStringLiteral("checkpoint"), checkpoint);
        q.open();
        if (q.eof()) return true;
        const int rows = q.recordCount();
        // The two-character break stands first in the pattern; otherwise "\r\n" would be split
        // twice and leave an empty line in between.
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
        for (; !q.eof(); q.next()) {
            const int bookId = q.i32(QStringLiteral("bid"));
            const QStringList lines = q.str(QStringLiteral("marc")).split(lineBreak);
            if (!lines.isEmpty() && lines.first().startsWith(QLatin1String("***MB"))) {
                // A "***ML" line opens a section; lines before the first belong to none.
                QStringList section;
                // Tells "no section yet" from "a section without lines", which the empty list
                // alone cannot do.
                bool open = false;
                for (int i = 1; i < lines.size(); ++i) {
                    if (lines.at(i).startsWith(QLatin1String("***ML"))) {
                        // A new header hands over the section collected before it. The last
                        // section has no header after it and is handed over behind the loop.
                        if (open) pUpdateAuthVolMark(conn, bookId, section);
                        section.clear();
                        open = true;
                    } else if (open) {
                        section << lines.at(i);
                    }
                }
                pUpdateAuthVolMark(conn, bookId, section);
            }
            if (!complete(bookId)) return false;
        }
        // Like the other two steps: a batch of fewer than 300 records is the last.
        return rows < kBatchSize;
    });
}

// Works in two stages: it stores the marks found in the section on the library's copies of the
// book, then rebuilds the call-number and label texts from what is stored. The second stage also
// runs when the section has no marks.
void tBookAutoUpdate::pUpdateAuthVolMark(db::Connection& conn, int bookId, const QStringList& lines) {
    QString auth;
    QString vol;
    for (const QString& line : lines) {
        // The tag takes the first four characters and the value starts at the tenth. "910A", five
        // blanks and "N  " give the tag 910A and the value "N" after the trailing blanks are cut.
        // A shorter line gives an empty value and is skipped, so it cannot clear a mark found
        // earlier.
        QString value = line.mid(9);
        while (value.endsWith(QLatin1Char(' '))) value.chop(1);
        if (value.isEmpty()) continue;
        const QString tag = line.left(4);
        if (tag == QLatin1String("910A"))
            auth = cfZenToHank(value).trimmed();
        else if (tag == QLatin1String("911A"))
            vol = cfZenToHank(value).trimmed();
    }
    // With neither mark in the section the stored ones stay. With just one of them, the other is
    // bound as NULL and replaces what the copy had.
    if (!auth.isEmpty() || !vol.isEmpty()) {
        db::Query u(conn);
        // The copies change, so they are sent to the online catalogue again.
        u.addLine(QStringLiteral("UPDATE book_local"));
        u.addLine(QStringLiteral("   SET auth_mark = :auth, vol_mark = :vol, sync_flg = 1"));
        u.addLine(QStringLiteral(" WHERE lib_id = :lib_id and book_id = :book_id"));
        // IS DISTINCT FROM also compares NULL, where <> would give no answer. Copies that already
        // have both marks are not touched and not flagged for sending.
        u.addLine(QStringLiteral("   AND (auth_mark IS DISTINCT FROM :auth OR vol_mark IS DISTINCT FROM :vol)"));
        bindText(u, QStringLiteral("auth"), auth.isEmpty() ? QString() : auth);
        bindText(u, QStringLiteral("vol"), vol.isEmpty() ? QString() : vol);
        u.bind(QStringLiteral("lib_id"), mLibId);
        u.bind(QStringLiteral("book_id"), bookId);
        if (u.exec() > 0 && mPauses) pauseAfterWrite();
    }
    const bool askmarc = setting("edit_askmarc") == QLatin1String("1");
    const bool label = setting("edit_label") == QLatin1String("1");
    // If neither text is maintained, there is nothing to rebuild and the copies need not be read.
    if (!askmarc && !label) return;
    // Read after the update above, so the rows already carry the new marks.
    db::Query c(conn);
    c.addLine(QStringLiteral("SELECT accn,book_id,askmarc_str,class_mark,auth_mark,vol_mark,rece_date,label_str"));
    c.addLine(QStringLiteral("  FROM book_local "));
    c.addLine(QStringLiteral(" WHERE lib_id = :lib_id and book_id = :book_id"));
    c.bind(QStringLiteral("lib_id"), mLibId);
    c.bind(QStringLiteral("book_id"), bookId);
    c.open();
    db::Query u(conn);
    u.setSql(QStringLiteral("UPDATE book_local SET askmarc_str = :askmarc, label_str = :label, sync_flg = 1 "
                            "WHERE lib_id = :lib_id AND accn = :accn"));
    for (; !c.eof(); c.next()) {
        const QString date = c.isNull(QStringLiteral("rece_date"))
                                 ? QString()
                                 : cfDateStr(c.value(QStringLiteral("rece_date")).toDate());
        const QString cls = c.str(QStringLiteral("class_mark"));
        const QString a = c.str(QStringLiteral("auth_mark"));
        const QString v = c.str(QStringLiteral("vol_mark"));
        const QVariant oldAsk = c.value(QStringLiteral("askmarc_str"));
        const QVariant oldLabel = c.value(QStringLiteral("label_str"));
        // A switched-off text keeps its old value and therefore compares equal below. The calls
        // pass the thread's own connection and library id.
        const QVariant newAsk = askmarc ? QVariant(cfMakeAskMarc(conn, mLibId, cls, a, v, date)) : oldAsk;
        const QVariant newLabel = label ? QVariant(cfMakeLabelMarc(conn, mLibId, cls, a, v, date)) : oldLabel;
        // NULL and empty text both give an empty string, so the null state is compared as well.
        auto same = [](const QVariant& x, const QVariant& y) {
            return x.isNull() == y.isNull() && x.toString() == y.toString();
        };
        // Unchanged copies are passed over; a write would flag them for sending again without
        // need.
        if (same(newAsk, oldAsk) && same(newLabel, oldLabel)) continue;
        bindText(u, QStringLiteral("askmarc"), newAsk.isNull() ? QString() : newAsk.toString());
        bindText(u, QStringLiteral("label"), newLabel.isNull() ? QString() : newLabel.toString());
        u.bind(QStringLiteral("lib_id"), mLibId);
        u.bind(QStringLiteral("accn"), c.str(QStringLiteral("accn")));
        u.exec();
        if (mPauses) pauseAfterWrite();
    }
}

// Fills the empty estimate, possession and receipt ids of copies whose book has a TRC or TID
// record. The value is the lowest valid id of the matching master table for this library; ids
// already set are kept.
bool tBookAutoUpdate::fBookAutoUpdate_MarcLocalKbn(db::Connection& conn) {
    return runStep(conn, MarcLocalKbn, [&](int checkpoint, auto complete) {
        QVariant lowest[3];
        // The three arrays belong together by index: masters[0] supplies fields[0] through
        // lowest[0]. A change of order in one of them has to be made in the others.
        const char* masters[3] = {"m_estimate", "m_possess", "m_recept"};
        const char* fields[3] = {"estimate_id", "hon_possess_id", "recept_id"};
        for (int i = 0; i < 3; ++i) {
            db::Query m(conn);
            // MIN over no matching rows still returns one row, with NULL, so an empty master
            // leaves its entry null. The table name is spliced in because SQL does not accept it
            // as a parameter.
            m.setSql(QStringLiteral("SELECT MIN(id) AS lowest FROM ") + QLatin1String(masters[i]) +
                     QStringLiteral(" WHERE lib_id = :lib_id AND valid_flg = 1"));
            m.bind(QStringLiteral("lib_id"), mLibId);
            m.open();
            if (!m.eof()) lowest[i] = m.value(QStringLiteral("lowest"));
        }
        // Without a single default there is nothing to fill in, and the step counts as finished.
        if (lowest[0].isNull() && lowest[1].isNull() && lowest[2].isNull()) return true;

        db::Query q(conn);
        q.addLine(QStringLiteral("SELECT book_id"));
        q.addLine(QStringLiteral("  FROM book_marc"));
        q.addLine(QStringLiteral(" WHERE book_id    > :checkpoint"));
        q.addLine(QStringLiteral("   AND (marc_kind = 'TRC' OR"));
        q.addLine(QStringLiteral("        marc_kind = 'TID')"));
        q.addLine(QStringLiteral(" ORDER BY book_id LIMIT %1").arg(kBatchSize));
        q.bind(QStringLiteral("checkpoint"), checkpoint);
        q.open();
        if (q.eof()) return true;
        const int rows = q.recordCount();
        db::Query c(conn);
        c.addLine(QStringLiteral("SELECT accn, estimate_id, hon_possess_id, recept_id"));
        c.addLine(QStringLiteral("  FROM book_local"));
        c.addLine(QStringLiteral(" WHERE lib_id = :lib_id AND book_id = :book_id"));
        c.addLine(QStringLiteral("   AND (estimate_id IS NULL OR hon_possess_id IS NULL OR recept_id IS NULL)"));
        c.addLine(QStringLiteral(" ORDER BY accn"));
        for (; !q.eof(); q.next()) {
            const int bookId = q.i32(QStringLiteral("book_id"));
            c.bind(QStringLiteral("lib_id"), mLibId);
            c.bind(QStringLiteral("book_id"), bookId);
            c.open();
            for (; !c.eof(); c.next()) {
                // Assigning book_id its own value gives the statement a first item, so each
                // optional field can be added with a leading comma, and the SQL stays valid when
                // none is.
                QString sql = QStringLiteral("UPDATE book_local SET book_id = :book_id");
                QList<QPair<QString, QVariant>> sets;
                // A field is added when the copy has none and the master offers a value. With
                // estimate_id and recept_id empty and lowest holding 1, NULL and 3, both are
                // added, as 1 and 3; an empty hon_possess_id would stay NULL.
                for (int i = 0; i < 3; ++i)
                    if (c.isNull(QLatin1String(fields[i])) && !lowest[i].isNull()) {
                        sql += QStringLiteral(", %1 = :%1").arg(QLatin1String(fields[i]));
                        sets.append({QLatin1String(fields[i]), lowest[i].toString()});
                    }
                // The copy is flagged for sending only if a field is really filled in.
                if (!sets.isEmpty()) sql += QStringLiteral(", sync_flg = 1");
                // The accession number is unique only within a library.
                sql += QStringLiteral(" WHERE lib_id = :lib_id AND accn = :accn");
                // Built anew for each copy, because the SQL text depends on which fields are
                // empty.
                db::Query u(conn);
                u.setSql(sql);
                u.bind(QStringLiteral("book_id"), bookId);
                for (const auto& [name, value] : sets) u.bind(name, value);
                u.bind(QStringLiteral("lib_id"), mLibId);
                u.bind(QStringLiteral("accn"), c.str(QStringLiteral("accn")));
                u.exec();
                if (mPauses) pauseAfterWrite();
            }
            // The query is closed and then bound and opened again for the next book; its SQL text
            // is set once, before the loop.
            c.close();
            // Reported after all copies of the book, so an error among them leaves the checkpoint
            // before this book and the next run takes it again.
            if (!complete(bookId)) return false;
        }
        return rows < kBatchSize;
    });
}

}  // namespace bokla
