/*
 * Brings the books and copies of a book-table archive into the live database in two stages, and
 * drives both from a tab with two grids side by side. Reading restores the archive into a scratch
 * database, copies its tables into work tables under this workstation's client_key, builds a list
 * with a row per copy and checks it. Registering reads the list and the work tables back and
 * inserts the copies under new record ids. The stages share their state through those tables, so
 * the tab can use a fresh import object for each action and then reload the grids. The checker has
 * to be prepared before it is used.
 */
#include "holdings/BookTextInArchive.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <memory>

#include "admin/RestoreRun.h"
#include "catalogue/WorkRecord.h"
#include "foundation/BaseForm.h"
#include "foundation/CallNumber.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/Func2.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "holdings/BookTextInCheck.h"
#include "shell/StartUpBackup.h"
#include "shell/StartUpFunc.h"

namespace bokla {

// Each name serves three places: book is read from book_io in the archive, kept in
// tmp_bookio_book, and registered into book. The array order is also the copying order, with the
// record ahead of its dependent rows.
const char* const kBookTableIoTables[8] = {"book",         "book_aboutwriter", "book_contents",  "book_item",
                                           "book_keyword", "book_local",       "book_studylist", "book_writer"};

namespace {

const QString kRestoreFailed = QStringLiteral("リストア処理が失敗しました。");
const QString kImportFailed = QStringLiteral("書誌テーブル取込処理が失敗しました。");
const QString kOtherLibrary = QStringLiteral("図書館コードが一致しないため、取り込めません。");

void fail(QWidget* owner, const QString& text) {
    cfMsgBox2(owner, text, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"));
}

QString name(const char* t) { return QLatin1String(t); }

// Column name -> type as the server writes it, of a table of schema public.
QList<QPair<QString, QString>> columnsOf(db::Connection& c, const QString& table) {
    db::Query q(c);
    // format_type gives the type with its modifier, such as character varying(20), so the text can
    // go straight into a cast. PostgreSQL numbers its system columns below 1 and keeps dropped
    // ones in the catalogue, hence both filters. An unknown table gives an empty list.
    q.setSql(QStringLiteral("select a.attname::text as n, format_type(a.atttypid, a.atttypmod) as t "
                            "from pg_attribute a join pg_class r on r.oid = a.attrelid "
                            "join pg_namespace s on s.oid = r.relnamespace "
                            "where s.nspname = 'public' and r.relname = :t and a.attnum > 0 and not a.attisdropped "
                            "order by a.attnum"));
    q.bind(QStringLiteral("t"), table);
    q.open();
    QList<QPair<QString, QString>> out;
    for (; !q.eof(); q.next()) out.append({q.str(QStringLiteral("n")), q.str(QStringLiteral("t"))});
    return out;
}

// Counts real tables in schema public; a view of the same name does not count, because pg_tables
// does not list views.
bool tableExists(db::Connection& c, const QString& table) {
    db::Query q(c);
    q.setSql(QStringLiteral("select count(*) from pg_tables where schemaname = 'public' and tablename = :t"));
    q.bind(QStringLiteral("t"), table);
    q.open();
    return q.value(0).toInt() > 0;
}

// Inserts one row: values by column, each cast to the column's type on the server.
void insertRow(db::Connection& c, const QString& table, const QList<QPair<QString, QString>>& cols,
               const QHash<QString, QVariant>& values) {
    // names, marks and params grow in step, so the nth column meets the nth placeholder. With
    // book_id 7, a null title1 and isbn X, the statement lists (book_id, isbn) and the values
    // cast(:p0 as integer), cast(:p1 as text), given those column types.
    QStringList names, marks;
    int i = 0;
    QVariantMap params;
    for (const auto& col : cols) {
        // The loop runs over the target's columns: a key in values that the table lacks is
        // ignored, and a column with no value or a null is left out and takes its server default.
        // Archives with extra or missing columns therefore still load.
        auto it = values.constFind(col.first);
        if (it == values.constEnd() || it->isNull()) continue;
        const QString p = QStringLiteral("p") + QString::number(i++);
        names << col.first;
        // An explicit cast to a length-limited character type cuts an overlong value on the server
        // instead of raising an error.
        marks << QStringLiteral("cast(:") + p + QStringLiteral(" as ") + col.second + QLatin1Char(')');
        QVariant v = *it;
        // Values from another connection keep their server type only for binary columns.
        if (col.second != QLatin1String("bytea")) v = v.toString();
        // The original value is tested too, since v may already be a string here. ISO text makes
        // the cast independent of the server's date style.
        if (v.typeId() == QMetaType::QDate || it->typeId() == QMetaType::QDate) v = it->toDate().toString(Qt::ISODate);
        params.insert(p, v);
    }
    db::Query q(c);
    q.setSql(QStringLiteral("insert into ") + table + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
             QStringLiteral(") values (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
    for (auto it = params.cbegin(); it != params.cend(); ++it) q.bind(it.key(), it.value());
    q.exec();
}

QHash<QString, QVariant> rowValues(const db::Query& q) {
    QHash<QString, QVariant> v;
    for (const QString& f : q.fieldNames()) v.insert(f, q.value(f));
    return v;
}

// The scratch database's connection for the time of a read.
struct TScratch {
    std::unique_ptr<db::Connection> conn;
    ~TScratch() { cpDisConnectDataBase(conn); }
};

// The program's progress dialog for one stage, closed on every way out and before a box.
struct TTableWait {
    TTableWait(QWidget* form, const QString& task, bool cancel) {
        if (fWaitMes) fWaitMes->pStart(form, task, cancel);
    }
    // May be called early, before a message box; clearing open keeps the destructor from closing a
    // dialog that another stage has started since.
    void end() {
        if (fWaitMes && open) fWaitMes->pEnd();
        open = false;
    }
    ~TTableWait() { end(); }
    bool open = true;
};

// Shows n of total; false once the operator has pressed the dialog's cancel button.
bool tableStep(int n, int total, const QString& label) {
    // Without a progress dialog there is nothing to cancel, so the work goes on.
    if (!fWaitMes) return true;
    fWaitMes->pSetCount(n, total, label);
    // Pending events run before LoopFlg is read, so a click on cancel that is waiting in the queue
    // takes effect at this very step.
    QApplication::processEvents();
    return fWaitMes->LoopFlg;
}

// Ends a run the operator cancelled; never reported.
struct TTableCancelled {};

const QString kTableFull = QStringLiteral("IDが最大数に達しているため、取込できません。");

// hon_possess_id is not tested for: it reaches its table through the last line, as would an
// unknown column. A further id column needs a test of its own.
QString masterTableOf(const QString& idColumn) {
    if (idColumn == QLatin1String("estimate_id")) return QStringLiteral("m_estimate_io");
    if (idColumn == QLatin1String("recept_id")) return QStringLiteral("m_recept_io");
    if (idColumn == QLatin1String("present_id")) return QStringLiteral("m_present_io");
    return QStringLiteral("m_possess_io");
}

}  // namespace

// Puts the checker back to default options and rereads the library and the masters, so that checks
// see current data. mPrepared lets fRegisterListedRow do this itself when it is called on an
// unprepared object.
void TBookTableImport::pPrepareChecker() {
    mChk.opt = TTextInCheckOptions{};
    mChk.pReadLibrary();
    mChk.pRequeryMasters();
    mPrepared = true;
}

// Returns true only once the new list is committed. Failures show a message and return false; a
// cancel returns false silently. The work tables are touched only after the restore and the
// library comparison have succeeded, so an unusable file leaves the earlier list as it was.
bool TBookTableImport::fReadBookTable(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        cfMsgBox(mOwner, QStringLiteral("I"), QStringLiteral("00033"), mtInformation, mbOK, QStringLiteral("OK"));
        return false;
    }
    const QString ck = cfGetClientKey();
    const QString scratchName = pstrDBNameTemp;
    TTableWait wait(mOwner, QStringLiteral("読み込み中"), true);
    // Closes the progress dialog before the box appears and returns false, so that a failing step
    // can leave with a single return statement.
    auto refuse = [&](const QString& text) {
        wait.end();
        fail(mOwner, text);
        return false;
    };
    // The scratch database is shared with the restore and the reads of other workstations.
    std::unique_ptr<TWorkDataBaseLock> lock;
    try {
        lock = std::make_unique<TWorkDataBaseLock>(*pconMain);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return refuse(kRestoreFailed);
    }
    // An exception above means the lock could not be tried at all; here it was tried and somebody
    // else has it, which gets its own message.
    if (!lock->held()) return refuse(kWorkDataBaseBusy);
    // The dump runs only in the scratch database, checked first, as the program's user.
    try {
        TRestoreRun(mOwner, nullptr).pCreateTempDataBase(scratchName);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return refuse(kRestoreFailed);
    }
    QString error;
    // Only a result of 1 counts as restored. The detailed reason goes to the log with the path,
    // while the operator sees the general message.
    if (cfRestoreArchive(path, scratchName, QString(), error) != 1) {
        cpSetSysErrLog2(nullptr, QStringLiteral("book table archive not restored: ") + path + QStringLiteral(" (") +
                                     error + QStringLiteral(")"));
        return refuse(kRestoreFailed);
    }
    // Declared after the lock and therefore destroyed before it: the scratch connection is closed
    // while the scratch database is still reserved for this workstation.
    TScratch scratch;
    try {
        // What the archive brought is read as the load role, read only, by qualified names.
        cpConnectLoadedDataBase(scratchName, scratch.conn);
        if (!scratch.conn) return refuse(kRestoreFailed);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return refuse(kRestoreFailed);
    }
    // Source and target are two connections to two databases, so no single insert-select can span
    // them; rows travel through memory with rowValues and insertRow.
    db::Connection& src = *scratch.conn;
    db::Connection& live = *pconMain;
    try {
        // Row policies are off there: a policy the archive put on a table stops the read.
        if (!tableExists(src, QStringLiteral("book_io")) || !tableExists(src, QStringLiteral("m_library_io"))) {
            cpSetSysErrLog2(nullptr, QStringLiteral("book table archive without book_io or m_library_io: ") + path);
            return refuse(kImportFailed);
        }
        db::Query lib(src);
        lib.openSql(QStringLiteral("select cast(license_key as text) as k from public.m_library_io limit 1"));
        // An m_library_io without a row gives an empty key and is refused, just like a key that
        // differs from this library's.
        const QString theirs = lib.eof() ? QString() : lib.str(QStringLiteral("k")).toUpper();
        const QString ours = cfGetSqlValue(QStringLiteral("m_library"),
                                           QStringLiteral("select license_key from m_library where id = :lib"),
                                           {{QStringLiteral("lib"), pstrLibCode}})
                                 .toString();
        if (theirs.isEmpty() || theirs != ours) return refuse(kOtherLibrary);
        // Done before the transaction below, so a failure to read the masters is reported while
        // the old list is still untouched.
        pPrepareChecker();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return refuse(kImportFailed);
    }

    try {
        db::Transaction tr(live);
        // Emptying the old list belongs to the same transaction as filling the new one; if a later
        // step throws, the old rows come back.
        cpDeleteTmp(QStringLiteral("tmp_book_tablein"));
        for (const char* t : kBookTableIoTables) cpDeleteTmp(QStringLiteral("tmp_bookio_") + name(t));
        // Names of the exporting library's masters, by id.
        QHash<QString, QHash<QString, QString>> masters;
        // Collects kind names as masters[table][id], for example masters["m_recept_io"]["3"]. They
        // are needed because the exporter's ids mean nothing in this library's own masters; the
        // name is what carries over.
        for (const QString& m : {QStringLiteral("m_estimate_io"), QStringLiteral("m_recept_io"),
                                 QStringLiteral("m_present_io"), QStringLiteral("m_possess_io")}) {
            // A master table the archive lacks is skipped; lookups in it then find nothing.
            if (!tableExists(src, m)) continue;
            db::Query q(src);
            q.openSql(
                QStringLiteral("select cast(id as text) as id, cast(kind_name as text) as kind_name from public.") + m);
            for (; !q.eof(); q.next())
                masters[m].insert(q.str(QStringLiteral("id")), q.str(QStringLiteral("kind_name")));
        }
        int copied = 0;
        for (const char* t : kBookTableIoTables) {
            const QString from = name(t) + QStringLiteral("_io");
            // A table missing from the archive is no error; its work table just stays empty for
            // this client.
            if (!tableExists(src, from)) continue;
            const QString work = QStringLiteral("tmp_bookio_") + name(t);
            // The columns come from the work table, not from the archive, so insertRow takes over
            // just what the two have in common.
            const auto cols = columnsOf(live, work);
            const bool local = name(t) == QLatin1String("book_local");
            db::Query q(src);
            q.openSql(QStringLiteral("select * from public.") + from);
            for (; !q.eof(); q.next()) {
                // The total is passed as 0 because the rows are not counted beforehand. The cancel
                // is thrown so that it leaves both loops and the transaction at once, and its type
                // is no std::exception, so it misses the handler that reports failures.
                if (!tableStep(++copied, 0, QStringLiteral("読み込み中"))) throw TTableCancelled{};
                QHash<QString, QVariant> v = rowValues(q);
                v.remove(QStringLiteral("client_key"));
                if (local) {
                    for (const QString& idCol : {QStringLiteral("estimate_id"), QStringLiteral("recept_id"),
                                                 QStringLiteral("present_id"), QStringLiteral("hon_possess_id")}) {
                        // take removes the id from the row. It is put back below only when its
                        // name is found; an id without a master entry is dropped.
                        const QVariant id = v.take(idCol);
                        if (id.isNull()) continue;
                        // value returns a hash by value, kept alive by the reference for as long
                        // as the iterator found is in use. A table that was not read gives an
                        // empty hash.
                        const auto& names = masters.value(masterTableOf(idCol));
                        auto found = names.constFind(id.toString());
                        if (found == names.constEnd()) continue;
                        // recept_id becomes recept_name and hon_possess_id becomes
                        // hon_possess_name, the columns the list is built from and the masters are
                        // later looked up by.
                        QString nameCol = idCol;
                        nameCol.replace(QStringLiteral("_id"), QStringLiteral("_name"));
                        v.insert(nameCol, *found);
                        v.insert(idCol, id.toString());
                    }
                }
                // The rows take this workstation's key in place of whatever the archive held,
                // because the later queries select by it.
                v.insert(QStringLiteral("client_key"), ck);
                insertRow(live, work, cols, v);
            }
        }
        // Builds one list row per copy, numbered from 1 in the order of accn: a record with three
        // copies gives three rows with the same title. A copy whose record is not in the archive
        // stays listed through the left join, with empty title and kind, and takes its price from
        // the copy instead of the record.
        db::Query list(live);
        // The copy's number is stored twice. accn can be edited in the grid, while old_accn keeps
        // the archive's number and remains the key to the row in tmp_bookio_book_local. The three
        // title parts are joined with full-width spaces, which stay even when a part is empty.
        list.setSql(QStringLiteral(
            "insert into tmp_book_tablein (client_key, row_no, book_kind, accn, old_accn, book_id, title, title_yomi, "
            "sub_title, serise, naiyou, jpno, isbn, writerlist, writerlist_yomi, publica, publica_yomi, pubyear, size, "
            "page, sub_title_yomi, serise_yomi, naiyou_yomi, keyword, keyword_yomi, chuki, price, rece_date, class_mark, "
            "auth_mark, vol_mark, recept_name, estimate_name, hon_possess_name, present_name, accn_flg, writer_flg, "
            "possess_flg, recept_flg, estimate_flg, present_flg, error_count) "
            "select :ck, row_number() over (order by l.accn), "
            "case when b.book_id is null then null when b.edit_kind = 0 then 'マーク' when b.edit_kind = 1 then '修正' "
            "else '独自' end, l.accn, l.accn, l.book_id, "
            "case when b.book_id is not null then coalesce(b.title1, '') || '　' || coalesce(b.title2, '') || '　' || "
            "coalesce(b.title3, '') end, "
            "case when b.book_id is not null then coalesce(b.title1_yomi, '') || '　' || coalesce(b.title2_yomi, '') || "
            "'　' || coalesce(b.title3_yomi, '') end, "
            "b.sub_title, b.serise, b.naiyou, b.jpno, b.isbn, b.writerlist, b.writerlist_yomi, b.publica, "
            "b.publica_yomi, b.pubyear, b.size, b.page, b.sub_title_yomi, b.serise_yomi, b.naiyou_yomi, b.keyword, "
            "b.keyword_yomi, b.chuki, case when b.book_id is null then cast(l.price as text) else b.price end, "
            "l.rece_date, l.class_mark, l.auth_mark, l.vol_mark, l.recept_name, l.estimate_name, l.hon_possess_name, "
            "l.present_name, 0, 0, 0, 0, 0, 0, 0 "
            "from tmp_bookio_book_local l left join tmp_bookio_book b on b.client_key = l.client_key and b.book_id = l.book_id "
            "where l.client_key = :ck"));
        list.bind(QStringLiteral("ck"), ck);
        list.exec();
        // Rows whose record came with the archive are checked now; the others on a re-check.
        QList<int> toCheck;
        {
            // Row numbers are gathered first and the query ends with its block, so the loop below
            // does not rewrite the table while it is being read.
            db::Query rows(live);
            rows.setSql(QStringLiteral("select t.row_no from tmp_book_tablein t where t.client_key = :ck and exists "
                                       "(select 1 from tmp_bookio_book b where b.client_key = t.client_key and "
                                       "b.book_id = t.book_id) order by t.row_no"));
            rows.bind(QStringLiteral("ck"), ck);
            rows.open();
            for (; !rows.eof(); rows.next()) toCheck << rows.i32(QStringLiteral("row_no"));
        }
        int n = 0;
        for (int rowNo : toCheck) {
            // The counter starts again for the check, now with a known total. A cancel here undoes
            // the copying too, since both belong to one transaction.
            if (!tableStep(++n, int(toCheck.size()), QStringLiteral("読み込み中"))) throw TTableCancelled{};
            TTableInRow r = cfLoadTableInRow(rowNo);
            mChk.pCheckAll2(r);
            cpStoreTableInRow(r);
        }
        tr.commit();
    } catch (const TTableCancelled&) {
        return false;  // rolled back: the earlier list stays
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return refuse(kImportFailed);
    }
    return true;
}

void TBookTableImport::pDBDataCheck2() {
    pPrepareChecker();
    // The result of tableStep is dropped, so this check cannot be cancelled; the callers here open
    // their dialog without a cancel button to match.
    mChk.pDBDataCheck2([](int n, int total) { tableStep(n, total, QStringLiteral("読み込み中")); });
}

// Registers one copy, found by oldAccn, under newAccn. With prevBook 0 or higher it joins that
// existing record; with a negative value a new record is made. bookRef receives the record used.
// It opens no transaction, so the caller must hold one; failures arrive as exceptions, not as a
// false result.
bool TBookTableImport::fRegisterTableRow(const QString& oldAccn, const QString& newAccn, const QString& possessId,
                                         const QString& presentId, const QString& receptId, const QString& estimateId,
                                         int& bookRef, int prevBook) {
    db::Connection& live = *pconMain;
    const QString ck = cfGetClientKey();
    // Looked up by old_accn, because accn may have been typed over since the read.
    const QVariant archiveId =
        cfGetSqlValue(QStringLiteral("tmp_book_tablein"),
                      QStringLiteral("select book_id from tmp_book_tablein where client_key = :ck and old_accn = :a"),
                      {{QStringLiteral("ck"), ck}, {QStringLiteral("a"), oldAccn}});
    const QHash<QString, QString> ids{{QStringLiteral("hon_possess_id"), possessId},
                                      {QStringLiteral("present_id"), presentId},
                                      {QStringLiteral("recept_id"), receptId},
                                      {QStringLiteral("estimate_id"), estimateId}};
    // Copies the matching work rows into the live table of the same name under bookId. Copies are
    // found by their archive number, rows of the other tables by the archive's record id.
    auto copyTable = [&](const QString& t, int bookId) {
        const bool local = t == QLatin1String("book_local");
        const auto cols = columnsOf(live, t);
        QSet<QString> has;
        for (const auto& c : cols) has.insert(c.first);
        db::Query q(live);
        // The dependent tables are read by seq, so their rows are inserted in the archive's
        // sequence; book and book_local are read without an order.
        q.setSql(QStringLiteral("select * from tmp_bookio_") + t + QStringLiteral(" where client_key = :ck and ") +
                 (local ? QStringLiteral("accn = :k") : QStringLiteral("book_id = :k")) +
                 (local || t == QLatin1String("book") ? QString() : QStringLiteral(" order by seq")));
        q.bind(QStringLiteral("ck"), ck);
        q.bind(QStringLiteral("k"), local ? QVariant(oldAccn) : QVariant(archiveId.toInt()));
        q.open();
        for (; !q.eof(); q.next()) {
            QHash<QString, QVariant> v = rowValues(q);
            v.remove(QStringLiteral("client_key"));
            // Replaces the archive's record id. If archive record 120 becomes 5031 here, its copy,
            // writer and keyword rows are all written with 5031, which keeps them tied together.
            v.insert(QStringLiteral("book_id"), bookId);
            if (local) {
                v.insert(QStringLiteral("accn"), newAccn);
                // An id resolved in this library's masters takes the place of the exporter's id
                // that the read left in the work row.
                for (auto it = ids.cbegin(); it != ids.cend(); ++it)
                    if (!it.value().isEmpty()) v.insert(it.key(), it.value());
            }
            // The copied rows belong to this library and count as valid, whatever the archive
            // said.
            if (has.contains(QStringLiteral("lib_id"))) v.insert(QStringLiteral("lib_id"), pstrLibCode);
            if (has.contains(QStringLiteral("valid_flg"))) v.insert(QStringLiteral("valid_flg"), 1);
            // Tables with neither column are not asked for the date and the marks, which they need
            // not have.
            if (has.contains(QStringLiteral("askmarc_str")) || has.contains(QStringLiteral("label_str"))) {
                const QString date =
                    q.value(QStringLiteral("rece_date")).toDate().toString(QStringLiteral("yyyy/MM/dd"));
                const QString cm = q.str(QStringLiteral("class_mark")), am = q.str(QStringLiteral("auth_mark")),
                              vm = q.str(QStringLiteral("vol_mark"));
                // Both strings are built afresh from the marks and the date instead of being taken
                // over from the archive. A copy without a date passes an empty date text.
                if (has.contains(QStringLiteral("askmarc_str")))
                    v.insert(QStringLiteral("askmarc_str"), cfMakeAskMarc(cm, am, vm, date));
                if (has.contains(QStringLiteral("label_str")))
                    v.insert(QStringLiteral("label_str"), cfMakeLabelMarc(cm, am, vm, date));
            }
            insertRow(live, t, cols, v);
        }
    };
    // The record and its dependent rows went in with the first copy, so a further copy adds
    // nothing but its own book_local row.
    if (prevBook >= 0) {
        copyTable(QStringLiteral("book_local"), prevBook);
        bookRef = prevBook;
        return true;
    }
    // The highest id is read inside the transaction; a concurrent insert of the same id retries.
    const bool hasRecord =
        cfGetSqlValue(QStringLiteral("tmp_bookio_book"),
                      QStringLiteral("select count(*) from tmp_bookio_book where client_key = :ck and book_id = :b"),
                      {{QStringLiteral("ck"), ck}, {QStringLiteral("b"), archiveId.toInt()}})
            .toInt() > 0;
    // The callback has to do its inserts under the id it is handed and keep nothing between calls,
    // since a retry runs it again.
    bookRef = cfInsertNewBook(live, [&](int id) {
        // Without its record the copy still takes its id, so that the next record never gets it.
        if (!hasRecord)
            insertRow(live, QStringLiteral("book"), columnsOf(live, QStringLiteral("book")),
                      {{QStringLiteral("book_id"), id}, {QStringLiteral("valid_flg"), 1}});
        // The list includes book_local, so the copy itself is inserted here as well. When the
        // record did not come with the archive, the pass for book finds no row and the bare record
        // made above stands.
        for (const char* t : kBookTableIoTables) copyTable(name(t), id);
    });
    return true;
}

// Registers a listed row by its number, turning master names into ids first. Returns false only if
// the row is no longer listed; a master that cannot be resolved throws, so that the caller's
// transaction is undone.
bool TBookTableImport::fRegisterListedRow(int rowNo, int& bookRef, int prevBook) {
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select * from tmp_book_tablein where client_key = :ck and row_no = :row"));
    q.bind(QStringLiteral("ck"), cfGetClientKey());
    q.bind(QStringLiteral("row"), rowNo);
    q.open();
    if (q.eof()) return false;
    if (!mPrepared) pPrepareChecker();
    TTextInChecker& checker = mChk;
    auto resolve = [&](TTextInMaster m, const QString& column) {
        const QString value = q.str(column).trimmed();
        QString id;
        // A blank name is allowed and gives an empty id without a lookup.
        if (value.isEmpty()) return QString();
        // Both callers in this class have run fMakeMasters2 on the row before, so a name is
        // normally found here; anything else ends the registration instead of storing a copy
        // without its master.
        const int rc = checker.fGetMasterId(m, value, id, true, true);
        if (rc != kMasterFound) throw std::runtime_error("master not made: " + column.toStdString());
        return id;
    };
    const QString estimate = resolve(TTextInMaster::Estimate, QStringLiteral("estimate_name"));
    const QString recept = resolve(TTextInMaster::Recept, QStringLiteral("recept_name"));
    const QString present = resolve(TTextInMaster::Present, QStringLiteral("present_name"));
    const QString possess = resolve(TTextInMaster::Possess, QStringLiteral("hon_possess_name"));
    // The order is possess, present, recept, estimate. All four are plain strings, so a swap would
    // compile and store ids in the wrong columns.
    return fRegisterTableRow(q.str(QStringLiteral("old_accn")), q.str(QStringLiteral("accn")), possess, present, recept,
                             estimate, bookRef, prevBook);
}

// Registers the rows without errors in one transaction. Returns how many went in, 0 when none
// qualified, kTableRunCancelled after a cancel or kTableRunFailed after an error; in the last two
// cases no registration stays.
int TBookTableImport::fRegisterAll() {
    const QString ck = cfGetClientKey();
    db::Connection& live = *pconMain;
    int done = 0;
    try {
        {
            // Every row checked first: a copy without its record was not checked by the read.
            TTableWait check(mOwner, QStringLiteral("データチェック中"), false);
            pDBDataCheck2();
        }
        // Opened after the check, so the flags the check stored remain in the list even if the run
        // is cancelled or fails.
        db::Transaction tr(live);
        QList<QPair<int, int>> rows;  // row, archive record
        {
            db::Query q(live);
            // Sorting by book_id puts the copies of one archive record next to each other, which
            // the sharing of the new record below depends on. Rows with errors are left in the
            // list.
            q.setSql(QStringLiteral("select row_no, book_id from tmp_book_tablein where client_key = :ck and "
                                    "error_count = 0 order by book_id, old_accn, row_no"));
            q.bind(QStringLiteral("ck"), ck);
            q.open();
            for (; !q.eof(); q.next()) rows.append({q.i32(QStringLiteral("row_no")), q.i32(QStringLiteral("book_id"))});
        }
        if (rows.isEmpty()) {
            cfMsgBox(mOwner, QStringLiteral("I"), QStringLiteral("00177"), mtInformation, mbOK, QStringLiteral("OK"));
            return 0;
        }
        TTableWait wait(mOwner, QStringLiteral("データ取込中"), true);
        // The record made for the copy registered just before, shared by the next copy of it.
        int prevArchive = -1, prevBook = -1;
        for (int i = 0; i < rows.size(); ++i) {
            const int rowNo = rows.at(i).first, archive = rows.at(i).second;
            if (!tableStep(i + 1, int(rows.size()), QStringLiteral("一括取込実行中"))) throw TTableCancelled{};
            TTableInRow row = cfLoadTableInRow(rowNo);
            // A negative result means a master could not be given an id. The row is stored with
            // its error and stays listed while the run goes on. prevArchive and prevBook are left
            // alone, so the next copy of the same record can still share it.
            if (mChk.fMakeMasters2(row) < 0) {
                TTextInChecker::pSetErrorCount2(row);
                cpStoreTableInRow(row);
                cfMsgBox2(mOwner, kTableFull, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK,
                          QStringLiteral("OK"));
                continue;
            }
            int book = -1;
            // Copies of archive records 12, 12 and 15 get prevBook -1, then the new id made for
            // the first, then -1 again: two records for three copies.
            if (!fRegisterListedRow(rowNo, book, prevBook >= 0 && archive == prevArchive ? prevBook : -1))
                throw std::runtime_error("listed archive row vanished during the run");
            prevArchive = archive;
            prevBook = book;
            // -1 marks a registered row, apart from 0 for no errors and positive counts. The
            // marked rows are deleted together before the commit, so the mark is not seen outside
            // this run.
            row.error_count = -1;
            cpStoreTableInRow(row);
            ++done;
        }
        cpDeleteTmp(QStringLiteral("tmp_book_tablein"), QStringLiteral("error_count = -1"));
        tr.commit();
    } catch (const TTableCancelled&) {
        return kTableRunCancelled;  // the whole run rolled back, masters made during it too
    } catch (const std::exception& e) {
        // Reported, unlike a silent rollback: nothing of the run stays.
        cpSetSysErrLog(nullptr, e);
        fail(mOwner, kImportFailed);
        return kTableRunFailed;
    }
    return done;
}

// Registers a single row after a fresh check and a question to the operator. Returns false when
// the row is gone, has errors, is declined or fails; the caller reloads the list in any case.
bool TBookTableImport::fRegisterClickedRow(int rowNo) {
    try {
        pPrepareChecker();
        TTableInRow row = cfLoadTableInRow(rowNo);
        // List rows are numbered from 1, so a row number of 0 means nothing was loaded.
        if (row.rowNo == 0) return false;
        mChk.pCheckAll2(row);
        // Stored before the errors are tested, so that a refused row shows its red cells after the
        // reload.
        cpStoreTableInRow(row);
        if (row.error_count > 0) {
            cfMsgBox(mOwner, QStringLiteral("I"), QStringLiteral("00175"), mtInformation, mbOK, QStringLiteral("OK"));
            return false;
        }
        // Masters made here stay even when the question is answered No.
        if (mChk.fMakeMasters2(row) < 0) {
            TTextInChecker::pSetErrorCount2(row);
            cpStoreTableInRow(row);
            cfMsgBox2(mOwner, kTableFull, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK,
                      QStringLiteral("OK"));
            return false;
        }
        // Asked before the transaction opens, so none is held open while the operator decides.
        if (cfMsgBox2(mOwner, QStringLiteral("取り込んでもよろしいですか？"), QStringLiteral("E"),
                      QStringLiteral("00001"), mtConfirmation, mbYesNo, QStringLiteral("Yes")) != mrYes)
            return false;
        db::Transaction tr(*pconMain);
        int book = -1;
        // The -1 gives this copy a new record of its own; sharing one between copies is done only
        // in fRegisterAll.
        if (!fRegisterListedRow(rowNo, book, -1)) throw std::runtime_error("listed archive row vanished");
        // Only the list row goes. The work rows stay, because other listed copies of the same
        // record still need them.
        cpDeleteTmp(QStringLiteral("tmp_book_tablein"), QStringLiteral("row_no = :r"), {{QStringLiteral("r"), rowNo}});
        tr.commit();
        return true;
    } catch (const std::exception& e) {
        // Rolled back, and said so.
        cpSetSysErrLog(nullptr, e);
        fail(mOwner, kImportFailed);
        return false;
    }
}

}  // namespace bokla

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTableWidget>
#include <QVBoxLayout>

namespace bokla {

namespace {

// Ties a grid column to a field of tmp_book_tablein. An empty field name marks the cell that acts
// as the 取込 button.
struct TListCol {
    const char* column;
    const char16_t* caption;
};
// Positions matter here: the click handler tests for column 1, the 取込 cell, and the edit handler
// for column 3, accn. Moving an entry means changing those numbers too.
const TListCol kFix2[] = {
    {"row_no", u"行番号"}, {"", u"取込"}, {"book_kind", u"書誌種別"}, {"accn", u"蔵書番号"}, {"title", u"書名"}};
// These columns are handled by name, so their order affects the display alone.
const TListCol kGrid2[] = {
    {"sub_title", u"副書名"},
    {"serise", u"シリーズ名"},
    {"naiyou", u"内容注記"},
    {"rece_date", u"受入日付"},
    {"recept_name", u"受入先名"},
    {"estimate_name", u"財源名"},
    {"hon_possess_name", u"場所名"},
    {"present_name", u"寄贈者名"},
    {"title_yomi", u"書名ヨミ"},
    {"class_mark", u"ＮＤＣ分類"},
    {"auth_mark", u"著者記号"},
    {"vol_mark", u"巻記号"},
    {"isbn", u"ＩＳＢＮ"},
    {"writerlist", u"著者名"},
    {"writerlist_yomi", u"著者名ヨミ"},
    {"publica", u"出版社"},
    {"publica_yomi", u"出版社ヨミ"},
    {"pubyear", u"出版年"},
    {"price", u"定価"},
    {"size", u"サイズ"},
    {"page", u"ページ数"},
    {"chuki", u"注記"},
    {"jpno", u"ＪＰ Ｎｏ．"},
    {"keyword", u"件名"},
    {"keyword_yomi", u"件名ヨミ"},
};

QTableWidget* makeList(QTableWidget* g, const TListCol* cols, int n) {
    g->setColumnCount(n);
    QStringList caps;
    for (int i = 0; i < n; ++i) caps << QString::fromUtf16(cols[i].caption);
    g->setHorizontalHeaderLabels(caps);
    g->verticalHeader()->hide();
    // Editing is off for both grids at first; the constructor turns it back on for DBFix2.
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    return g;
}

// The columns coloured red by their own flag; 行番号 by the row's error count.
const char* tableFlagOf(const QString& column) {
    // Keys are list columns, values the flag fields beside them. A column not entered here,
    // present_name for one, gets no red of its own.
    static const QHash<QString, const char*> flags{{QStringLiteral("accn"), "accn_flg"},
                                                   {QStringLiteral("writerlist"), "writer_flg"},
                                                   {QStringLiteral("hon_possess_name"), "possess_flg"},
                                                   {QStringLiteral("recept_name"), "recept_flg"},
                                                   {QStringLiteral("estimate_name"), "estimate_flg"}};
    return flags.value(column, nullptr);
}

// Fills row r of one grid from the query's current record. pRefresh calls it once per grid before
// moving on, which keeps the two grids showing the same copy on the same line.
void fillRow(QTableWidget* g, int r, const TListCol* cols, int n, const db::Query& q) {
    const bool error = q.i32(QStringLiteral("error_count")) > 0;
    // Odd records on the button face, even ones light grey.
    const QColor plain = r % 2 == 0 ? g->palette().color(QPalette::Button) : QColor(201, 201, 201);
    for (int i = 0; i < n; ++i) {
        const QString col = QLatin1String(cols[i].column);
        QString text = col.isEmpty() ? QStringLiteral("取込") : q.str(col).left(255);
        // A date is shown as 2024/04/01 whatever text form the driver gives; a null date keeps the
        // plain text.
        if (col == QLatin1String("rece_date") && !q.isNull(col))
            text = q.value(col).toDate().toString(QStringLiteral("yyyy/MM/dd"));
        auto* it = new QTableWidgetItem(text);
        const char* flag = tableFlagOf(col);
        // A flag counts as an error only at -2; other values leave the cell in its row colour.
        const bool red = (col == QLatin1String("row_no") && error) || (flag && q.i32(QString::fromLatin1(flag)) == -2);
        it->setBackground(red ? QColor(255, 0, 0) : plain);
        // Only the number the copy will get may be typed over.
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (col == QLatin1String("accn") && g->objectName() == QLatin1String("DBFix2")) f |= Qt::ItemIsEditable;
        it->setFlags(f);
        // The grid takes ownership of the item. setItem also raises itemChanged, which the
        // constructor's handler ignores because pRefresh has set mFilling.
        g->setItem(r, i, it);
    }
}

}  // namespace

TBookTableTab::TBookTableTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tbsBookTbl"));
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("読込ファイル名"), this));
    edtFilePathBookTbl = cfPlaced<QLineEdit>(this, "edtFilePathBookTbl");
    edtFilePathBookTbl->setReadOnly(true);
    top->addWidget(edtFilePathBookTbl, 1);
    auto* read = cfPlaced<QPushButton>(this, "btFilePathBookTbl", QStringLiteral("参照読込"));
    connect(read, &QPushButton::clicked, this, [this] { btFilePathBookTblClick(); });
    top->addWidget(read);
    auto* recheck = cfPlaced<QPushButton>(this, "SpeedButton1", QStringLiteral("再チェック"));
    connect(recheck, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    top->addWidget(recheck);
    lay->addLayout(top);
    auto* lists = new QHBoxLayout;
    DBFix2 = makeList(cfPlaced<QTableWidget>(this, "DBFix2"), kFix2, int(std::size(kFix2)));
    DBGrid2 = makeList(cfPlaced<QTableWidget>(this, "DBGrid2"), kGrid2, int(std::size(kGrid2)));
    lists->addWidget(DBFix2, 2);
    lists->addWidget(DBGrid2, 5);
    lay->addLayout(lists, 1);
    // Only DBFix2 is connected, despite the handler's name: the 取込 cell is there, while column 1
    // of DBGrid2 is ordinary data.
    connect(DBFix2, &QTableWidget::cellClicked, this, [this](int r, int c) { DBGrid2CellClick(r, c); });
    DBFix2->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    // Without the mFilling test, loading the grid would write each number straight back to the
    // database as if it had been typed.
    connect(DBFix2, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        if (!mFilling && it->column() == 3) pAccnEdited(it->row(), it->text());
    });
}

void TBookTableTab::btFilePathBookTblClick() {
    const QString shown = edtFilePathBookTbl->text();
    QFileDialog dlg(this, QString(), shown.isEmpty() ? QString() : QFileInfo(shown).absolutePath(),
                    QStringLiteral("書誌テーブル ファイル(*.bzp7)"));
    dlg.setObjectName(QStringLiteral("OpenDialog2"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (!shown.isEmpty()) dlg.selectFile(shown);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    pReadArchive(dlg.selectedFiles().constFirst());
}

// The path is shown even if the read then fails. After a failure or a cancel the grids are left
// alone, as they still match the list kept in the database.
void TBookTableTab::pReadArchive(const QString& path) {
    edtFilePathBookTbl->setText(path);
    TBookTableImport imp(window());
    if (imp.fReadBookTable(path)) pRefresh();
}

void TBookTableTab::SpeedButton1Click() {
    if (mRowNos.isEmpty()) return;
    try {
        TTableWait wait(window(), QStringLiteral("データチェック中"), false);
        TBookTableImport(window()).pDBDataCheck2();
    } catch (const std::exception& e) {
        if (fWaitMes) fWaitMes->pEnd();
        cpScreenError(window(), e);
    }
    // Runs after an error too, so that the grids show what the table really holds.
    pRefresh();
}

void TBookTableTab::btnTorikomiAllClick() {
    if (mRowNos.isEmpty()) return;
    // The result is not needed: failures have been reported inside, and the reload shows which
    // rows are left.
    TBookTableImport(window()).fRegisterAll();
    pRefresh();
}

void TBookTableTab::DBGrid2CellClick(int row, int column) {
    if (column != 1 || row < 0 || row >= mRowNos.size()) return;
    // The grid line is translated to row_no, as the two drift apart: once row 2 of 1, 2, 3 is
    // registered, the second line holds row_no 3.
    TBookTableImport(window()).fRegisterClickedRow(mRowNos.at(row));
    pRefresh();
}

void TBookTableTab::btnClearClick() {
    try {
        // Empties the list alone; the copied archive rows in the tmp_bookio_ tables stay until the
        // next read.
        cpDeleteTmp(QStringLiteral("tmp_book_tablein"));
    } catch (const std::exception& e) {
        cpScreenError(window(), e);
    }
    pRefresh();
}

// Writes the typed number to accn and leaves old_accn as the link to the archive's copy. The
// colours do not change until a check has run and the grid is reloaded.
void TBookTableTab::pAccnEdited(int row, const QString& text) {
    if (row < 0 || row >= mRowNos.size()) return;
    try {
        // Saved as typed (within the column's width); the next check judges it.
        db::Query q(*pconMain);
        q.setSql(QStringLiteral("update tmp_book_tablein set accn = :a where client_key = :ck and row_no = :r"));
        q.bind(QStringLiteral("a"), text.left(20));
        q.bind(QStringLiteral("ck"), cfGetClientKey());
        q.bind(QStringLiteral("r"), mRowNos.at(row));
        q.exec();
    } catch (const std::exception& e) {
        cpScreenError(window(), e);
    }
}

void TBookTableTab::pRefresh() {
    // Set for the whole reload and put back on the way out, also when the query throws.
    const QScopedValueRollback<bool> filling(mFilling, true);
    DBFix2->setRowCount(0);
    DBGrid2->setRowCount(0);
    // Rebuilt together with the grid lines, so that index r in mRowNos is the row_no shown on line
    // r; the click and edit handlers rely on this.
    mRowNos.clear();
    int errors = 0;
    try {
        db::Query q(*pconMain);
        q.setSql(QStringLiteral("select * from tmp_book_tablein where client_key = :ck order by client_key, row_no"));
        q.bind(QStringLiteral("ck"), cfGetClientKey());
        q.open();
        DBFix2->setRowCount(q.recordCount());
        DBGrid2->setRowCount(q.recordCount());
        for (int r = 0; !q.eof(); q.next(), ++r) {
            mRowNos << q.i32(QStringLiteral("row_no"));
            if (q.i32(QStringLiteral("error_count")) > 0) ++errors;
            fillRow(DBFix2, r, kFix2, int(std::size(kFix2)), q);
            fillRow(DBGrid2, r, kGrid2, int(std::size(kGrid2)), q);
        }
    } catch (const std::exception& e) {
        cpScreenError(window(), e);
    }
    // Reported after a failed query as well, with the rows reached so far, so the counts shown
    // elsewhere do not keep old figures. Nothing happens if no receiver is set.
    if (onCount) onCount(int(mRowNos.size()), errors);
}

}  // namespace bokla
