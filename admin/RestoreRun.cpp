#include "admin/RestoreRun.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/Func2.h"
#include "foundation/Func.h"
#include "foundation/PlayWave.h"
#include "foundation/SettingsCache.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Table.h"
#include "foundation/TextConv.h"
#include "foundation/Scramble.h"
#include "foundation/NumDate.h"
#include "foundation/CheckDigit.h"
#include "foundation/Barcode.h"
#include "foundation/MasterList.h"
#include "foundation/ImeReading.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/archive/Zip.h"
#include "shell/BookAutoUpdate.h"
#include "shell/DateWarning.h"
#include "shell/FuncSync.h"
#include "shell/Main.h"
#include "shell/StartUpBackup.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUp.h"

namespace bokla {

namespace {
// Work tables whose live rows give way to the backup's (when it holds them).
const QStringList kSharedWorkTables = {QStringLiteral("tmp_book_textin"),
                                       QStringLiteral("tmp_local_replup"),
                                       QStringLiteral("tmp_marcbook_marc"),
                                       QStringLiteral("tmp_marcbook"),
                                       QStringLiteral("tmp_marcbook_aboutwriter"),
                                       QStringLiteral("tmp_marcbook_contents"),
                                       QStringLiteral("tmp_marcbook_item"),
                                       QStringLiteral("tmp_marcbook_keyword"),
                                       QStringLiteral("tmp_marcbook_local"),
                                       QStringLiteral("tmp_marcbook_local_yobi"),
                                       QStringLiteral("tmp_marcbook_studylist"),
                                       QStringLiteral("tmp_marcbook_writer"),
                                       QStringLiteral("tmp_marcdeliv"),
                                       QStringLiteral("tmp_waste"),
                                       QStringLiteral("tmp_user_textin_main"),
                                       QStringLiteral("tmp_user_textin_grid"),
                                       QStringLiteral("tmp_user_replup")};
}  // namespace

const QStringList kRestoreKeptWorkTables =
    QStringList{QStringLiteral("tmp_sync_book_local"), QStringLiteral("tmp_sync_rental")} + kSharedWorkTables;

const QStringList kRestoreDroppedWhenMissing = {QStringLiteral("book_item1"), QStringLiteral("book_item2"),
                                                QStringLiteral("book_item3")};
const QStringList kRestoreEmptiedWhenMissing = {QStringLiteral("book_list"),       QStringLiteral("ill_lend"),
                                                QStringLiteral("ill_lend_book"),   QStringLiteral("ill_borrow"),
                                                QStringLiteral("ill_borrow_book"), QStringLiteral("readers_inter")};

TIllAfterRestore pfIllAfterRestore;
std::function<void(const char* point)> pfRestoreRunWatch;
int TRestoreRun::pauseMs = 500;

namespace {

// The rows of a table go to the live database in batches of about this many.
constexpr qint64 kRowsPerBatch = 1000;
// A live table of at most this many bytes is emptied by DELETE rather than TRUNCATE.
constexpr qint64 kDeletedUpTo = 64 * 1024;
const QString kTempFolderFailed = QStringLiteral("テンポラリフォルダの作成に失敗しました。");
const QString kBackupFailed = QStringLiteral("バックアップファイルが作成できません。");
const QString kRestoreFailed = QStringLiteral("リストア処理が失敗しました。");
const QString kNoBackupFile =
    QStringLiteral("リストア処理が失敗しました。\n正常なバックアップファイルではありません。");
const QString kNoConnection = QStringLiteral("データベースに接続できません。");
// Keeps a second restore of the same database waiting until the first has ended.
constexpr int kRestoreLockKey = 14115;

// Work tables of the backup that are copied although their name begins with "tmp_".
const QStringList kCopiedWorkTables = kSharedWorkTables + QStringList{QStringLiteral("tmp_book_tablein"),
                                                                      QStringLiteral("tmp_bookio_book"),
                                                                      QStringLiteral("tmp_bookio_book_aboutwriter"),
                                                                      QStringLiteral("tmp_bookio_book_contents"),
                                                                      QStringLiteral("tmp_bookio_book_item"),
                                                                      QStringLiteral("tmp_bookio_book_keyword"),
                                                                      QStringLiteral("tmp_bookio_book_local"),
                                                                      QStringLiteral("tmp_bookio_book_studylist"),
                                                                      QStringLiteral("tmp_bookio_book_writer")};

// Logs and exchange tables keep their live rows.
const QStringList kNotCopied = {QStringLiteral("syserr_log"),       QStringLiteral("operation_log"),
                                QStringLiteral("verup_log"),        QStringLiteral("book_aboutwriter_io"),
                                QStringLiteral("book_contents_io"), QStringLiteral("book_item_io"),
                                QStringLiteral("book_keyword_io"),  QStringLiteral("book_studylist_io"),
                                QStringLiteral("book_writer_io"),   QStringLiteral("book_io"),
                                QStringLiteral("book_local_io"),    QStringLiteral("m_estimate_io"),
                                QStringLiteral("m_possess_io"),     QStringLiteral("m_present_io"),
                                QStringLiteral("m_recept_io"),      QStringLiteral("m_library_io")};

QString qualified(const QString& table) { return QStringLiteral("public.") + exactIdent(table); }

QString number(qint64 n) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(n); }

void watch(const char* point) {
    if (pfRestoreRunWatch) pfRestoreRunWatch(point);
}

// The columns of every table of schema public in their order, by table; with key, the
// primary-key columns in key order instead; copyableOnly: no generated column.
QMap<QString, QStringList> columnsByTable(db::Query& q, bool key, bool copyableOnly) {
    q.close();
    q.openSql(key ? QStringLiteral("SELECT c.relname, a.attname FROM pg_index i"
                                   " JOIN pg_class c ON c.oid = i.indrelid"
                                   " JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey)"
                                   " WHERE c.relnamespace = 'public'::regnamespace AND i.indisprimary"
                                   " ORDER BY c.relname, array_position(cast(i.indkey AS int2[]), a.attnum)")
                  : QStringLiteral("SELECT c.relname, a.attname FROM pg_class c"
                                   " JOIN pg_attribute a ON a.attrelid = c.oid"
                                   " WHERE c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r', 'p')"
                                   " AND a.attnum > 0 AND NOT a.attisdropped") +
                        (key || !copyableOnly ? QString() : QStringLiteral(" AND a.attgenerated = ''")) +
                        (key ? QString() : QStringLiteral(" ORDER BY c.relname, a.attnum")));
    QMap<QString, QStringList> cols;
    for (; !q.eof(); q.next()) cols[q.str(QStringLiteral("relname"))] << q.str(QStringLiteral("attname"));
    q.close();
    return cols;
}

// The row counts of tables, in one statement.
QList<qint64> rowCounts(db::Query& q, const QStringList& tables) {
    QList<qint64> counts(tables.size(), 0);
    if (tables.isEmpty()) return counts;
    QStringList parts;
    for (int i = 0; i < tables.size(); ++i)
        parts << QStringLiteral("SELECT %1 AS i, pg_catalog.count(*) AS reccnt FROM %2")
                     .arg(i)
                     .arg(qualified(tables.at(i)));
    q.close();
    q.openSql(parts.join(QStringLiteral(" UNION ALL ")));
    for (; !q.eof(); q.next()) counts[q.i32(QStringLiteral("i"))] = q.i64(QStringLiteral("reccnt"));
    q.close();
    return counts;
}

// The rows of the cursor bokla_copy, read on a thread of their own: the live database inserts
// one batch while the next is read. A batch is one array literal of record texts, closed
// once it holds about kCharsPerBatch characters; at most two wait, so memory stays bounded.
class TRestoreRunFeed {
public:
    struct Batch {
        QString rows;
        qint64 first = 1, count = 0;  // the place of its first row, its number of rows
    };
    explicit TRestoreRunFeed(db::Query& from) : mFrom(from), mThread([this] { read(); }) {}
    ~TRestoreRunFeed() {
        {
            const std::lock_guard<std::mutex> l(mMutex);
            mStop = true;
        }
        mChanged.notify_all();
        mThread.join();
    }
    // The next batch; false after the last. Throws what stopped the reading.
    bool next(Batch& b) {
        std::unique_lock<std::mutex> l(mMutex);
        mChanged.wait(l, [this] { return !mReady.empty() || mDone; });
        if (mError) std::rethrow_exception(mError);
        if (mReady.empty()) return false;
        b = std::move(mReady.front());
        mReady.pop_front();
        mChanged.notify_all();
        return true;
    }

private:
    static constexpr qsizetype kCharsPerBatch = 1 << 20;
    static constexpr int kMaxWaiting = 2;

    void read() {
        try {
            qint64 place = 1;
            qint64 fetch = kRowsPerBatch;
            for (bool more = true; more;) {
                Batch b;
                b.first = place;
                b.rows.reserve(kCharsPerBatch + (kCharsPerBatch >> 2));
                b.rows += QLatin1Char('{');
                while (b.rows.size() < kCharsPerBatch) {
                    {
                        const std::lock_guard<std::mutex> l(mMutex);
                        if (mStop) return;
                    }
                    mFrom.openSql(QStringLiteral("FETCH ") + QString::number(fetch) +
                                  QStringLiteral(" FROM bokla_copy"));
                    if (mFrom.eof()) {
                        more = false;
                        break;
                    }
                    for (; !mFrom.eof(); mFrom.next(), ++b.count) {
                        if (b.count > 0) b.rows += QLatin1Char(',');
                        b.rows += QLatin1Char('"');
                        for (const QChar ch : mFrom.str(QStringLiteral("r"))) {
                            if (ch == QLatin1Char('"') || ch == QLatin1Char('\\')) b.rows += QLatin1Char('\\');
                            b.rows += ch;
                        }
                        b.rows += QLatin1Char('"');
                    }
                    mFrom.close();
                    // Long rows come fewer at a time.
                    fetch = std::clamp<qint64>(kCharsPerBatch * b.count / std::max<qsizetype>(1, b.rows.size()), 1,
                                               kRowsPerBatch);
                }
                if (b.count == 0) break;
                b.rows += QLatin1Char('}');
                place += b.count;
                std::unique_lock<std::mutex> l(mMutex);
                mChanged.wait(l, [this] { return mReady.size() < kMaxWaiting || mStop; });
                if (mStop) return;
                mReady.push_back(std::move(b));
                mChanged.notify_all();
            }
        } catch (...) {
            const std::lock_guard<std::mutex> l(mMutex);
            mError = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> l(mMutex);
            mDone = true;
        }
        mChanged.notify_all();
    }

    db::Query& mFrom;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<Batch> mReady;
    bool mStop = false, mDone = false;
    std::exception_ptr mError;
    std::thread mThread;  // last: starts once the rest is made
};

QString identList(const QStringList& names) {
    QStringList q;
    for (const QString& n : names) q << exactIdent(n);
    return q.join(QStringLiteral(", "));
}

// The live sequences take the backup's state; a serial column never hands out an id that
// a copied row holds.
void copySequences(db::Query& from, db::Query& to, const QStringList& copied) {
    from.close();
    from.openSql(
        QStringLiteral("SELECT sequencename, last_value, start_value FROM pg_sequences WHERE schemaname = 'public'"));
    struct Seq {
        QString name;
        QVariant last, start;
    };
    QList<Seq> seqs;
    for (; !from.eof(); from.next())
        seqs.append({from.str(QStringLiteral("sequencename")), from.value(QStringLiteral("last_value")),
                     from.value(QStringLiteral("start_value"))});
    from.close();
    for (const Seq& s : seqs) {
        to.close();
        to.setSql(QStringLiteral("SELECT setval(c.oid, cast(:v as bigint), cast(:called as boolean)) FROM pg_class c"
                                 " WHERE c.oid = to_regclass(cast(:s as text)) AND c.relkind = 'S'"));
        to.bind(QStringLiteral("s"), qualified(s.name));
        to.bind(QStringLiteral("v"), s.last.isNull() ? s.start.toLongLong() : s.last.toLongLong());
        to.bind(QStringLiteral("called"), s.last.isNull() ? QStringLiteral("false") : QStringLiteral("true"));
        to.open();
        to.close();
    }
    to.openSql(QStringLiteral(
        "SELECT c.relname AS tab, a.attname AS col, pg_get_serial_sequence(format('public.%I', c.relname), a.attname) AS seq"
        "  FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid"
        " WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped"
        "   AND pg_get_serial_sequence(format('public.%I', c.relname), a.attname) IS NOT NULL"));
    QList<QStringList> serials;
    for (; !to.eof(); to.next())
        serials.append({to.str(QStringLiteral("tab")), to.str(QStringLiteral("col")), to.str(QStringLiteral("seq"))});
    to.close();
    for (const QStringList& s : serials) {
        if (!copied.contains(s.at(0))) continue;
        to.setSql(
            QStringLiteral("SELECT setval(cast(:s as regclass), x.m) FROM (SELECT max(%1) AS m FROM %2) x"
                           " WHERE x.m IS NOT NULL AND x.m > coalesce(pg_sequence_last_value(cast(:s as regclass)), 0)")
                .arg(exactIdent(s.at(1)), qualified(s.at(0))));
        to.bind(QStringLiteral("s"), s.at(2));
        to.open();
        to.close();
    }
}

// The secondary indexes of a live table that back no constraint, saved as the statements that
// make them again (with their comments) and dropped: the copy fills the table without them and
// builds each once at the end, inside the same transaction. Primary keys, unique constraints,
// indexes a constraint uses and indexes with settings the definition does not carry stay.
QStringList restoreRunDropIndexes(db::Query& q, const QString& table) {
    q.close();
    q.setSql(QStringLiteral(
        "SELECT format('%s.%I', n.nspname, c.relname) AS name, pg_get_indexdef(i.indexrelid) AS def,"
        "       CASE WHEN d.description IS NOT NULL"
        "            THEN format('COMMENT ON INDEX %s.%I IS %L', n.nspname, c.relname, d.description) END AS note"
        "  FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_namespace n ON n.oid = c.relnamespace"
        "  LEFT JOIN pg_description d ON d.objoid = i.indexrelid AND d.classoid = 'pg_class'::regclass AND d.objsubid = 0"
        " WHERE i.indrelid = to_regclass(cast(:t as text)) AND NOT i.indisprimary AND i.indisvalid AND i.indisready"
        "   AND NOT i.indisclustered AND NOT i.indisreplident AND c.reltablespace = 0"
        "   AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.indexrelid)"
        "   AND NOT EXISTS (SELECT 1 FROM pg_depend e WHERE e.refclassid = 'pg_class'::regclass AND e.refobjid = i.indexrelid)"
        "   AND NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = i.indexrelid AND a.attstattarget >= 0)"
        " ORDER BY c.relname"));
    q.bind(QStringLiteral("t"), qualified(table));
    q.open();
    QStringList names, make;
    for (; !q.eof(); q.next()) {
        names << q.str(QStringLiteral("name"));
        make << q.str(QStringLiteral("def"));
        if (!q.isNull(QStringLiteral("note"))) make << q.str(QStringLiteral("note"));
    }
    q.close();
    if (!names.isEmpty()) q.execSql(QStringLiteral("DROP INDEX ") + names.join(QStringLiteral(", ")));
    return make;
}

// Empties live tables, each held as a TRUNCATE holds it until the transaction ends. A TRUNCATE makes
// new files for the table and each of its indexes, which the commit then flushes one by one: a table
// already empty keeps its files, and a small one without triggers, rules or row policies has its rows
// deleted instead. A few statements for all of them: the round trips of one table each cost more than
// a small table's rows.
void restoreRunEmpty(db::Query& q, const QStringList& tables) {
    if (tables.isEmpty()) return;
    QStringList names, probes;
    for (int i = 0; i < tables.size(); ++i) {
        names << qualified(tables.at(i));
        // Rows of inheriting tables only, or a table of a hierarchy: truncated.
        probes << QStringLiteral("SELECT %1 AS i, coalesce((SELECT (c.relkind = 'r' AND NOT c.relispartition"
                                 " AND NOT c.relhassubclass AND NOT c.relhastriggers AND NOT c.relhasrules"
                                 " AND NOT c.relrowsecurity AND pg_relation_size(c.oid) <= %2)::int FROM pg_class c"
                                 " WHERE c.oid = (SELECT tableoid FROM ONLY %3 LIMIT 1)), 0) AS small"
                                 " WHERE EXISTS (SELECT 1 FROM %3)")
                      .arg(i)
                      .arg(kDeletedUpTo)
                      .arg(names.last());
    }
    q.close();
    q.execSql(QStringLiteral("LOCK TABLE ") + names.join(QStringLiteral(", ")) +
              QStringLiteral(" IN ACCESS EXCLUSIVE MODE"));
    q.openSql(probes.join(QStringLiteral(" UNION ALL ")));
    QStringList truncated, deleted;
    for (; !q.eof(); q.next())
        (q.i32(QStringLiteral("small")) ? deleted : truncated) << names.at(q.i32(QStringLiteral("i")));
    q.close();
    if (!truncated.isEmpty()) q.execSql(QStringLiteral("TRUNCATE TABLE ") + truncated.join(QStringLiteral(", ")));
    if (deleted.isEmpty()) return;
    QStringList parts;
    for (int i = 0; i < deleted.size(); ++i)
        parts << QStringLiteral("d%1 AS (DELETE FROM %2)").arg(i).arg(deleted.at(i));
    q.execSql(QStringLiteral("WITH ") + parts.join(QStringLiteral(", ")) + QStringLiteral(" SELECT 1"));
}

// The work folder goes on every way out.
struct TWorkFolder {
    QString path;
    ~TWorkFolder() {
        if (!path.isEmpty()) cpDeleteDirectory(path);
    }
};

}  // namespace

bool cfRestoreCopiesTable(const QString& table) {
    if (table.startsWith(QLatin1String("tmp_"))) return kCopiedWorkTables.contains(table);
    return !kNotCopied.contains(table);
}

bool cfSetIllRestoreLock(const QString& libId) {
    const QDateTime saved = cfGetSaveDateTime();
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("UPDATE m_library_yobi SET smallint_5 = 1, date_4 = :saved WHERE id = :id"));
    if (saved.isValid())
        q->bind(QStringLiteral("saved"), saved);
    else
        q->bindNull(QStringLiteral("saved"), QMetaType::QDateTime);
    q->bind(QStringLiteral("id"), libId);
    q->exec();
    return true;
}

bool cfResetIllRestoreLock(const QString& libId, bool done) {
    auto q = cfMkQuery();
    q->setSql(done ? QStringLiteral("UPDATE m_library_yobi SET smallint_5 = NULL, date_4 = NULL WHERE id = :id")
                   : QStringLiteral("UPDATE m_library_yobi SET smallint_5 = 1, date_4 = NULL WHERE id = :id"));
    q->bind(QStringLiteral("id"), libId);
    q->exec();
    return true;
}

TRestoreRun::TRestoreRun(QWidget* owner, TfWaitMes* progress) : mOwner(owner), mProgress(progress) {
    onProgress = [this](const QString& text) { return cfWaitMesProgress(mProgress, text); };
}

bool TRestoreRun::progress(const QString& text) { return onProgress ? onProgress(text) : true; }

void TRestoreRun::pause() {
    if (pauseMs > 0) QThread::msleep(pauseMs);
}

void TRestoreRun::fail(const QString& text) {
    cfMsgBox(mOwner, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), text);
}

int TRestoreRun::fExecuteBackup() {
    const QString asked = cfIni_WR(QStringLiteral("Login"), QStringLiteral("RestoreBk"), QString(), 1);
    if (asked.isEmpty() || asked == QLatin1String("0")) return 1;
    TWorkFolder work{cfGetTmpDbDataIoDir()};
    if (!QDir(work.path).exists()) {
        fail(kTempFolderFailed);
        return -1;
    }
    const QString name =
        QStringLiteral("BoklaV7R1_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString error;
    switch (cfDataBaseBackup(mOwner, cfGetAppPath() + QStringLiteral("/backup/"), name, false, mProgress, error)) {
    case 1:
        return 1;
    case 0:
        cfMsgBox(mOwner, QStringLiteral("I"), QStringLiteral("00148"), mtInformation, mbOK, QString());
        return 0;
    default:
        fail(error.isEmpty() ? kBackupFailed : error);
        return -1;
    }
}

void TRestoreRun::pCreateTempDataBase(const QString& name) {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("SELECT datname FROM pg_database WHERE datname = :name"));
    q->bind(QStringLiteral("name"), name);
    q->open();
    const bool exists = !q->eof();
    q->close();
    if (exists) {
        cfDropAllTables(name);  // false also when it holds no table
        return;
    }
    // The work database as the live one: its owner, encoding and sort order.
    q->openSql(QStringLiteral("SELECT pg_get_userbyid(datdba) AS owner, datcollate, datctype FROM pg_database"
                              " WHERE datname = current_database()"));
    const QString owner = q->str(QStringLiteral("owner"));
    const QString collate = q->str(QStringLiteral("datcollate"));
    const QString ctype = q->str(QStringLiteral("datctype"));
    q->close();
    q->execSql(QStringLiteral("CREATE DATABASE ") + exactIdent(name) + QStringLiteral("\r\nWITH OWNER = ") +
               exactIdent(owner) + QStringLiteral("\r\nTEMPLATE = template0\r\nENCODING = 'UTF8'") +
               QStringLiteral("\r\nLC_COLLATE = ") + cfAddQuote(collate) + QStringLiteral("\r\nLC_CTYPE = ") +
               cfAddQuote(ctype) + QStringLiteral("\r\nCONNECTION LIMIT = -1;"));
}

int TRestoreRun::fExecuteRestore(const QString& archivePath) {
    mLibId = pstrLibCode;
    if (!progress(QStringLiteral("データベースリストア中"))) return 0;
    // A book-table import elsewhere may be using the work database this restore empties.
    const TWorkDataBaseLock workLock(*pconMain);
    if (!workLock.held()) {
        fail(kWorkDataBaseBusy);
        return -1;
    }
    TWorkFolder work{cfGetTmpDbDataIoDir()};
    if (!QDir(work.path).exists()) {
        fail(kTempFolderFailed);
        return -1;
    }
    try {
        pCreateTempDataBase(pstrDBNameTemp);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        fail(kRestoreFailed);
        return -1;
    }
    // Only an archive of ours: its one entry is a plain name, never a path.
    QStringList entries;
    if (archive::zipEntryNames(archivePath, entries) != archive::ZipStatus::Ok || entries.isEmpty() ||
        !archive::isSafeEntryName(entries.first()) || entries.first().contains(QLatin1Char('/')) ||
        entries.first().contains(QLatin1Char('\\'))) {
        cpSetSysErrLog2(nullptr, QStringLiteral("restore: not a backup archive: ") + archivePath);
        fail(kNoBackupFile);
        return -1;
    }
    {
        // The load streams the dump into the work database in one transaction of its own.
        const RestoreWatch outer = gRestoreWatch;
        gRestoreWatch = [outer](RestoreStep step, qint64 a, qint64 b, qint64 bytes) {
            if (outer) outer(step, a, b, bytes);
            if (step == RestoreStep::Streaming) watch("load");
        };
        QString error;
        const int rc = cfRestoreArchive(archivePath, pstrDBNameTemp, QString(), error, [this] {
            return cfMsgBox(mOwner, QStringLiteral("I"), QStringLiteral("00290"), mtConfirmation, mbYesNo,
                            QStringLiteral("mbNo")) == mrYes;
        });
        gRestoreWatch = outer;
        if (rc == 0) {
            cfMsgBox(mOwner, QStringLiteral("I"), QStringLiteral("00148"), mtInformation, mbOK, QString());
            return 0;
        }
        if (rc != 1) {
            fail(error == archive::zipStatusText(archive::ZipStatus::WrongPassword)
                     ? kNoBackupFile
                     : (error.isEmpty() ? kRestoreFailed : error));
            return -1;
        }
    }
    if (!progress(QString())) {
        try {
            pCreateTempDataBase(pstrDBNameTemp);
        } catch (const std::exception& e) {
            cpSetSysErrLog(nullptr, e);  // the next restore empties it again
        }
        cfMsgBox(mOwner, QStringLiteral("I"), QStringLiteral("00148"), mtInformation, mbOK, QString());
        return 0;
    }
    if (mProgress && mProgress->pnlCancelBase) {
        mProgress->pnlCancelBase->hide();
        mProgress->repaint();
    }
    // Copy, upgrade, pending updates and sync marks commit together or not at all.
    db::Connection& live = *pconMain;
    live.beginTransaction();
    if (fCopyDbData() != 1) {
        if (!cfDropAllTables(pstrDBNameTemp)) fail(kRestoreFailed);
        return -1;
    }
    try {
        cfSetIllRestoreLock(mLibId);
        progress(QStringLiteral("テーブルバージョンアップ中"));
        pause();
        cpDataBaseVersionUp();
        progress(QStringLiteral("巻記号、著者記号更新中"));
        pause();
        fRestoreDataUpdate();
        cpSetSyncFlgAll();
        watch("commit");
        live.commit();
    } catch (const std::exception& e) {
        if (live.inTransaction()) {
            try {
                live.rollback();
            } catch (const std::exception&) {
                // The connection is gone: the server has rolled back.
            }
        }
        cpSetSysErrLog(nullptr, e);
        cpSetVerUpLog(QStringLiteral("restore"), QStringLiteral("failed "), &e);
        fail(kRestoreFailed);
        if (!cfDropAllTables(pstrDBNameTemp)) fail(kRestoreFailed);
        return -1;
    }
    // The inter-library-loan history comes from the server, as a unit of work of its own;
    // until it has, the mark keeps the restore due.
    progress(QStringLiteral("相互貸借データ確認中"));
    pause();
    bool restored = false;
    if (pfIllAfterRestore) {
        try {
            restored = pfIllAfterRestore(mOwner, mProgress, mLibId);
        } catch (const std::exception& e) {
            cpSetSysErrLog(nullptr, e);
            restored = false;
        }
    }
    try {
        cfResetIllRestoreLock(mLibId, restored);
        if (restored) cpSetSyncFlgAll();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
    if (!cfDropAllTables(pstrDBNameTemp)) fail(kRestoreFailed);
    return 1;
}

int TRestoreRun::fCopyDbData() {
    db::Connection& live = *pconMain;
    auto rollbackLive = [&] {
        try {
            if (live.inTransaction()) live.rollback();
        } catch (const std::exception& e) {
            cpSetSysErrLog(nullptr, e);
        }
    };
    // The work database holds what the archive brought: read as the load role, by names of
    // the system catalogue and schema public only.
    std::unique_ptr<db::Connection> con;
    cpConnectLoadedDataBase(pstrDBNameTemp, con);
    if (!con) {
        rollbackLive();
        fail(kNoConnection);
        return -1;
    }
    int result = -1;
    try {
        db::Query qryFrom(*con);
        db::Query qryTo(live);
        // One snapshot of the work database for the counts and the rows.
        con->beginTransaction();
        qryFrom.execSql(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        // A row policy the dump put on a table would run its functions: it stops the copy instead.
        qryFrom.execSql(QStringLiteral("SET LOCAL row_security = off"));
        if (fRestoreDBVersionCheck(qryFrom, qryTo)) {
            fCopyAllTable(qryFrom, qryTo);
            result = 1;
        } else {
            rollbackLive();
        }
        con->rollback();
    } catch (const std::exception& e) {
        rollbackLive();
        cpSetSysErrLog(nullptr, e);
        try {
            cpSetVerUpLog(QStringLiteral("fCopyDbData"), QStringLiteral("failed "), &e);
        } catch (const std::exception&) {
            // The error log has the reason.
        }
        fail(kRestoreFailed);
        result = -1;
    }
    cpDisConnectDataBase(con);
    return result;
}

bool TRestoreRun::fRestoreDBVersionCheck(db::Query& qryFrom, db::Query& qryTo) {
    auto version = [](db::Query& q, QList<int>& v) {
        if (!cfCheckTableExists(q, QStringLiteral("sys_version"))) return false;
        q.openSql(QStringLiteral("select db_major, db_minor, db_revision from public.sys_version"));
        if (q.eof()) return false;
        v = {q.i32(QStringLiteral("db_major")), q.i32(QStringLiteral("db_minor")),
             q.i32(QStringLiteral("db_revision"))};
        q.close();
        return true;
    };
    QList<int> from, to;
    // A dump without its version is no backup of this system; said, not passed over.
    if (!version(qryFrom, from)) {
        fail(kNoBackupFile);
        return false;
    }
    if (!version(qryTo, to)) {
        fail(kRestoreFailed);
        return false;
    }
    if (from == to) return true;
    cfMsgBox(mOwner, QStringLiteral("I"), QStringLiteral("00150"), mtInformation, mbOK, QString());
    return false;
}

int TRestoreRun::fCopyAllTable(db::Query& qryFrom, db::Query& qryTo) {
    qryTo.close();
    qryTo.setSql(QStringLiteral("SELECT pg_advisory_xact_lock(:k)"));
    qryTo.bind(QStringLiteral("k"), kRestoreLockKey);
    qryTo.open();
    qryTo.close();
    // The indexes are built again after the copy: room for their sorts, for this transaction only.
    qryTo.openSql(
        QStringLiteral("SELECT set_config('maintenance_work_mem', '256MB', true)"
                       " WHERE pg_size_bytes(current_setting('maintenance_work_mem')) < pg_size_bytes('256MB')"));
    qryTo.close();

    // Both catalogues at once: a school's database has a few large tables among many small ones.
    QStringList liveTables, workTables;
    cfGetTableList(qryTo, liveTables);
    cfGetTableList(qryFrom, workTables);
    const QMap<QString, QStringList> workCols = columnsByTable(qryFrom, false, false),
                                     workKeys = columnsByTable(qryFrom, true, false),
                                     liveCols = columnsByTable(qryTo, false, false),
                                     liveCopyable = columnsByTable(qryTo, false, true);

    QStringList emptied;
    for (const QString& t : liveTables)
        if (t.startsWith(QLatin1String("tmp_")) && !kRestoreKeptWorkTables.contains(t)) emptied << t;
    for (const QString& t : kRestoreDroppedWhenMissing + kRestoreEmptiedWhenMissing) {
        if (workTables.contains(t) || !liveTables.contains(t)) continue;
        if (kRestoreDroppedWhenMissing.contains(t))
            qryTo.execSql(QStringLiteral("DROP TABLE ") + qualified(t));
        else
            emptied << t;
    }
    QStringList copied;
    for (const QString& t : workTables)
        if (cfRestoreCopiesTable(t)) copied << t;
    // Every copied table is emptied, those the backup holds no rows of included.
    for (const QString& t : copied)
        if (!emptied.contains(t)) emptied << t;
    // Counted first: a table of the backup that cannot be read stops the copy before anything is emptied.
    const QList<qint64> counts = rowCounts(qryFrom, copied);
    restoreRunEmpty(qryTo, emptied);

    const int total = int(workTables.size());
    int n = 0;
    for (const QString& t : workTables) {
        ++n;
        const QString head = QString::number(n) + QLatin1Char('/') + QString::number(total) + QStringLiteral("  ") + t;
        progress(head + QStringLiteral("テーブルリストア準備中"));
        const qsizetype at = copied.indexOf(t);
        if (at < 0) continue;
        const qint64 count = counts.at(at);
        progress(head + QStringLiteral("テーブルリストア準備中"));
        // Columns of the same name on both sides; a live-only column keeps its default.
        QStringList cols;
        for (const QString& c : workCols.value(t))
            if (liveCopyable.value(t).contains(c)) cols << c;
        if (count == 0 || cols.isEmpty()) continue;
        const QStringList key = workKeys.value(t);
        const QString list = identList(cols);
        // The rows travel as the text of their records: the work database writes them, the
        // live one reads them back into a row type of the shared columns with the live types:
        // the live table's own when both sides have the same columns, else one made for the copy.
        const bool ownType = workCols.value(t) == liveCols.value(t);
        if (!ownType)
            qryTo.execSql(QStringLiteral("CREATE TEMP TABLE bokla_copy_row AS SELECT ") + list +
                          QStringLiteral(" FROM ") + qualified(t) + QStringLiteral(" WITH NO DATA"));
        qryFrom.execSql(QStringLiteral("DECLARE bokla_copy NO SCROLL CURSOR FOR SELECT s::text AS r FROM (SELECT ") +
                        identList(ownType ? workCols.value(t) : cols) + QStringLiteral(" FROM ") + qualified(t) +
                        (key.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + identList(key)) +
                        QStringLiteral(") s"));
        // The rows the sync marks would rewrite at the end take the mark as they are copied.
        const bool marked = kSyncFlgTables.contains(t) && cols.contains(QStringLiteral("sync_flg")) &&
                            cols.contains(QStringLiteral("lib_id")) && cols.contains(QStringLiteral("valid_flg"));
        QStringList values;
        for (const QString& c : cols)
            values << (marked && c == QLatin1String("sync_flg")
                           ? QStringLiteral(
                                 "CASE WHEN u.lib_id = :lib_id AND u.valid_flg = 1 THEN 1 ELSE u.sync_flg END")
                           : QStringLiteral("u.") + exactIdent(c));
        // A table of one batch keeps its indexes: building them again costs more than its rows.
        const QStringList indexes = count > kRowsPerBatch ? restoreRunDropIndexes(qryTo, t) : QStringList();
        // Serial columns keep the backup's values.
        qryTo.setSql(QStringLiteral("INSERT INTO ") + qualified(t) + QStringLiteral(" (") + list +
                     QStringLiteral(") OVERRIDING SYSTEM VALUE SELECT ") + values.join(QStringLiteral(", ")) +
                     QStringLiteral(" FROM unnest(cast(:rows AS ") +
                     (ownType ? qualified(t) : QStringLiteral("pg_temp.bokla_copy_row")) + QStringLiteral("[])) u"));
        if (marked) qryTo.bind(QStringLiteral("lib_id"), mLibId);
        {
            TRestoreRunFeed feed(qryFrom);
            TRestoreRunFeed::Batch b;
            while (feed.next(b)) {
                // Every thousandth row is announced, as the screen always has.
                for (qint64 page = (b.first + 998) / 1000 * 1000 + 1; page < b.first + b.count; page += 1000)
                    progress(head + QStringLiteral("リストア中(") + number(page) + QLatin1Char('/') + number(count) +
                             QLatin1Char(')'));
                qryTo.bind(QStringLiteral("rows"), b.rows);
                b.rows.clear();
                qryTo.exec();
                watch("copy");
            }
        }
        if (!ownType) qryTo.execSql(QStringLiteral("DROP TABLE pg_temp.bokla_copy_row"));
        for (const QString& make : indexes) qryTo.execSql(make);
        qryFrom.execSql(QStringLiteral("CLOSE bokla_copy"));
    }
    copySequences(qryFrom, qryTo, copied);
    return 1;
}

int TRestoreRun::fRestoreDataUpdate() {
    auto q = cfMkQuery();
    // Nothing else runs them now: the background update is stopped and the tables are held
    // by this transaction; a start mark left in the backup would keep them from running.
    q->setSql(QStringLiteral("UPDATE m_library_yobi SET"
                             " date_1 = CASE WHEN coalesce(varchar_2, '') = '' THEN NULL ELSE date_1 END,"
                             " date_5 = CASE WHEN coalesce(varchar_3, '') = '' THEN NULL ELSE date_5 END,"
                             " date_6 = CASE WHEN coalesce(varchar_4, '') = '' THEN NULL ELSE date_6 END"
                             " WHERE id = :id"));
    q->bind(QStringLiteral("id"), mLibId);
    q->exec();
    auto due = [&](const char* column) {
        q->close();
        q->setSql(QStringLiteral("SELECT coalesce(%1, '') AS v FROM m_library_yobi WHERE id = :id")
                      .arg(QLatin1String(column)));
        q->bind(QStringLiteral("id"), mLibId);
        q->open();
        const bool d = !q->eof() && q->str(QStringLiteral("v")).isEmpty();
        q->close();
        return d;
    };
    tBookAutoUpdate update(mLibId);
    update.setPauses(false);
    db::Connection& conn = *pconMain;
    if (due("varchar_2")) {
        progress(QStringLiteral("巻記号、著者記号更新中"));
        pause();
        while (due("varchar_2") && update.fBookAutoUpdate_Auth_Vol(conn)) {}
    }
    if (due("varchar_3")) {
        progress(QStringLiteral("検索文字更新中"));
        pause();
        while (due("varchar_3") && update.fBookAutoUpdate_SkItem(conn)) {}
    }
    // One batch; the background update continues from its checkpoint.
    if (due("varchar_4")) {
        progress(QStringLiteral("所蔵 空白区分更新中"));
        pause();
        update.fBookAutoUpdate_MarcLocalKbn(conn);
    }
    if (conn.transactionFailed()) throw std::runtime_error("the pending data updates failed");
    return 1;
}

const QString kWorkDataBaseBusy = QStringLiteral(
    "他の端末でデータベースのリストアまたは書誌テーブルの読込が行われています。終わってからやり直してください。");

TWorkDataBaseLock::TWorkDataBaseLock(db::Connection& live) : mConn(live), mName(pstrDBNameTemp) {
    db::Query q(mConn);
    q.setSql(QStringLiteral("SELECT pg_try_advisory_lock(hashtext('work database'), hashtext(:name))::int AS got"));
    q.bind(QStringLiteral("name"), mName);
    q.open();
    mHeld = q.value(QStringLiteral("got")).toInt() == 1;
}

TWorkDataBaseLock::~TWorkDataBaseLock() {
    if (!mHeld) return;
    try {
        db::Query q(mConn);
        q.setSql(QStringLiteral("SELECT pg_advisory_unlock(hashtext('work database'), hashtext(:name))"));
        q.bind(QStringLiteral("name"), mName);
        q.open();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);  // the lock ends with the session
    }
}

}  // namespace bokla
