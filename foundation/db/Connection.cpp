/*
 * Carries the ODBC side of the database layer: connection strings, sessions, transactions,
 * savepoints, kept statement handles and the counting of writes to watched tables. A connect goes
 * from the stored string through toOdbcString and withLinkChecks to the driver, and a failed ODBC
 * call that goes through check comes out as a DbError. Connection holds the transaction state, and
 * Transaction and Savepoint are scope guards over it that undo the work unless told to keep it.
 * The schema generation and the watched tables are shared by the connections of the process under
 * atomics and a mutex, while each Connection owns its statement cache, which has to be emptied
 * before its session ends.
 */
#include "foundation/db/Connection.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

#include <QHash>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

#include <odbcinst.h>

#include "foundation/db/DbError.h"
#include "foundation/db/Odbc.h"
#include "foundation/db/Query.h"
#include "foundation/db/StatementCache.h"
#include "sql.h"

namespace bokla::db {

namespace odbc {

// One environment serves the whole process, made on the first call. When the lambda throws, the
// static stays unset and the next call tries again.
SQLHENV environment() {
    static SQLHENV env = [] {
        SQLHENV e = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e)))
            throw DbError(QStringLiteral("HY001"), QStringLiteral("ODBC environment could not be allocated"));
        // ODBC wants the version declared before a connection handle is allocated on the
        // environment.
        SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return e;
    }();
    return env;
}

// A negative length (SQL_NTS is one) means the text ends at a zero, which is then searched for.
// The characters are copied, so the caller may reuse its buffer.
QString fromW(const SQLWCHAR* s, qsizetype len) {
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
    if (len < 0) {
        len = 0;
        while (s[len]) ++len;
    }
    return QString(reinterpret_cast<const QChar*>(s), len);
}

// The pointer looks into s itself: it holds only while s lives unchanged.
const SQLWCHAR* toW(const QString& s) { return reinterpret_cast<const SQLWCHAR*>(s.utf16()); }

// SQL_NO_DATA passes as success, since an empty result is no error. Otherwise up to five
// diagnostic records are joined into one message, and the state is the first one's, unless a later
// record has a class 08 state.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
    SQLWCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLWCHAR text[1024];
    SQLSMALLINT len = 0;
    QString firstState;
    QStringList messages;
    int firstNative = 0;
    for (SQLSMALLINT rec = 1; rec <= 5; ++rec) {
        SQLRETURN r = SQLGetDiagRecW(handleType, handle, rec, state, &native, text,
                                     SQLSMALLINT(sizeof(text) / sizeof(text[0])), &len);
        if (!SQL_SUCCEEDED(r)) break;
        const QString st = fromW(state, 5);
        // A lost connection outranks whatever the server said last: callers must end.
        if (firstState.isEmpty() ||
            (st.startsWith(QLatin1String("08")) && !firstState.startsWith(QLatin1String("08")))) {
            firstState = st;
            firstNative = int(native);
        }
        // len is the full length of the message even when the buffer cut it short, so it is capped
        // at the 1023 characters that fit before the final zero.
        messages << fromW(text, qMin<qsizetype>(len, 1023));
    }
    // A handle may have no records to give, an invalid one for instance. The general state and the
    // caller's own word then stand in.
    if (firstState.isEmpty()) firstState = QStringLiteral("HY000");
    if (messages.isEmpty()) messages << QString::fromLatin1(what);
    throw DbError(firstState, messages.join(QLatin1Char('\n')), firstNative);
}

}  // namespace odbc

using namespace odbc;

namespace {
// Splits "key=value;..." where a value may be braced ("{a;b}}c}" is "a;b}c").
QList<QPair<QString, QString>> splitAttributes(const QString& cs) {
    // Keys are trimmed, values are not. Order and duplicates are kept, so the callers decide which
    // of two equal keys counts.
    QList<QPair<QString, QString>> out;
    qsizetype i = 0;
    const qsizetype n = cs.size();
    while (i < n) {
        const qsizetype eq = cs.indexOf(QLatin1Char('='), i);
        const qsizetype semi = cs.indexOf(QLatin1Char(';'), i);
        // In "abc;DSN=x" the first "=" is at 7 and the first ";" at 3, so reading goes on at 4
        // with "DSN".
        if (eq < 0 || (semi >= 0 && semi < eq)) {  // a piece without "=": skipped
            if (semi < 0) break;
            i = semi + 1;
            continue;
        }
        const QString key = cs.mid(i, eq - i).trimmed();
        i = eq + 1;
        QString value;
        if (i < n && cs.at(i) == QLatin1Char('{')) {
            ++i;
            while (i < n) {
                const QChar c = cs.at(i);
                if (c == QLatin1Char('}')) {
                    if (i + 1 < n && cs.at(i + 1) == QLatin1Char('}')) {
                        value += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += c;
                ++i;
            }
            // The semicolon found earlier may lie inside the braces, so the end is looked for
            // again from behind them. Text between the closing brace and that semicolon is
            // dropped.
            const qsizetype next = cs.indexOf(QLatin1Char(';'), i);
            i = next < 0 ? n : next + 1;
        } else {
            const qsizetype end = semi < 0 ? n : semi;
            value = cs.mid(i, end - i);
            // Without a closing semicolon this becomes n + 1, which ends the loop.
            i = end + 1;
        }
        out.append({key, value});
    }
    return out;
}
}  // namespace

// The reverse of what splitAttributes reads: "a;b}c" becomes "{a;b}}c}". Only the closing brace is
// doubled, as only that one could end the value early. Pass plain values: one already braced would
// be braced again.
QString Connection::odbcValue(const QString& v) {
    static const QString special = QStringLiteral(";{}=");
    bool brace = v.startsWith(QLatin1Char(' ')) || v.endsWith(QLatin1Char(' '));
    for (QChar c : v) brace = brace || special.contains(c);
    if (!brace) return v;
    QString e = v;
    e.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + e + QLatin1Char('}');
}

// "Provider=X;User ID=u;Data Source=tosho;" becomes "DSN=tosho;UID=u;". Once a string counts as
// ADO-style, a key without a branch below is dropped, so a new setting needs its own branch.
QString Connection::toOdbcString(const QString& cs) {
    if (!cs.contains(QLatin1String("Data Source="), Qt::CaseInsensitive) &&
        !cs.contains(QLatin1String("Provider="), Qt::CaseInsensitive))
        return cs;
    QStringList out;
    for (const auto& [rawKey, val] : splitAttributes(cs)) {
        const QString key = rawKey.toLower();
        if (key == QLatin1String("data source"))
            out << QStringLiteral("DSN=") + odbcValue(val);
        else if (key == QLatin1String("server"))
            out << QStringLiteral("Servername=") + odbcValue(val);
        else if (key == QLatin1String("database"))
            out << QStringLiteral("Database=") + odbcValue(val);
        else if (key == QLatin1String("user id"))
            out << QStringLiteral("UID=") + odbcValue(val);
        else if (key == QLatin1String("password"))
            out << QStringLiteral("PWD=") + odbcValue(val);
        else if (key == QLatin1String("port"))
            out << QStringLiteral("Port=") + odbcValue(val);
        else if (key == QLatin1String("pqopt"))
            out << QStringLiteral("pqopt=") + odbcValue(val);  // libpq's own
        // Provider and Persist Security Info mean nothing to ODBC.
    }
    // DSN first: the driver manager needs it before the rest.
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        // Only a DSN entry moves ahead; the stable sort leaves the others in the order they were
        // given.
        return a.startsWith(QLatin1String("DSN=")) && !b.startsWith(QLatin1String("DSN="));
    });
    return out.join(QLatin1Char(';')) + QLatin1Char(';');
}

QString Connection::withLinkChecks(const QString& odbcStr) {
    // libpq's own settings, in the connection's pqopt or else the data source's: ours are
    // added to them, never in place of them (a server certificate lives there).
    QStringList kept;
    QString dsn;
    QString pqopt;
    bool ownPqopt = false;
    for (const auto& [key, val] : splitAttributes(odbcStr)) {
        // Taken out of the list here and put back once at the end, merged with the checks. If the
        // key comes twice, the last value counts.
        if (key.compare(QLatin1String("pqopt"), Qt::CaseInsensitive) == 0) {
            pqopt = val;
            ownPqopt = true;
            continue;
        }
        if (key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0) dsn = val;
        kept << key + QLatin1Char('=') + odbcValue(val);
    }
    // The result carries a pqopt of its own in every case, so the data source's options have to be
    // read and merged here. A pqopt in the string, even an empty one, stops this lookup.
    if (!ownPqopt && !dsn.isEmpty()) {
        char buf[2048] = {0};
        const QByteArray name = dsn.toUtf8();
        if (SQLGetPrivateProfileString(name.constData(), "pqopt", "", buf, int(sizeof buf), "odbc.ini") > 0)
            pqopt = QString::fromUtf8(buf);
    }
    // A dead link shows within seconds instead of after the system's retransmissions (about
    // a quarter of an hour): probes while a reply is awaited, and a limit on unacknowledged data.
    static const char* const checks[][2] = {{"keepalives", "1"},
                                            {"keepalives_idle", "2"},
                                            {"keepalives_interval", "1"},
                                            {"keepalives_count", "2"},
                                            {"tcp_user_timeout", "4000"}};
    // On an idle link the first probe goes out after 2 seconds and two unanswered ones, 1 second
    // apart, end it: about 4 seconds. tcp_user_timeout counts milliseconds, so 4000 gives the same
    // limit.
    QStringList opts;
    if (!pqopt.trimmed().isEmpty()) opts << pqopt.trimmed();
    for (const auto& [key, value] : checks) {
        // An option already set wins. With "keepalives_idle=30" the 30 stays and the other four
        // are added: "keepalives" does not match there, because an "=" must follow the name.
        const QRegularExpression named(QStringLiteral("(^|\\s)%1\\s*=").arg(QLatin1String(key)));
        if (!pqopt.contains(named)) opts << QLatin1String(key) + QLatin1Char('=') + QLatin1String(value);
    }
    kept << QStringLiteral("pqopt=") + odbcValue(opts.join(QLatin1Char(' ')));
    return kept.join(QLatin1Char(';')) + QLatin1Char(';');
}

namespace {
constexpr int kStatementCacheSize = 100;
constexpr int kReconnectTimeout = 4;  // seconds
std::atomic<quint64> gSchemaGeneration{0};

struct Watched {
    QString name;  // lower case
    std::atomic<quint64> writes{0};
};
std::mutex gWatchMutex;
// A deque, because the atomic in Watched cannot be moved: growing at the end leaves the entries
// where they are.
std::deque<Watched> gWatched;  // never shrinks: indices stay valid

bool identChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Matches whole words only: "setting" is found in "from setting where" but not in "settings". A
// name inside a literal or an SQL comment matches too, which at worst counts a write too many.
bool namesWord(const QString& text, const QString& word) {
    for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + word.size();
        if ((at == 0 || !identChar(text[at - 1])) && (end >= text.size() || !identChar(text[end]))) return true;
    }
    return false;
}
}  // namespace

quint64 schemaGeneration() { return gSchemaGeneration.load(std::memory_order_acquire); }
// Each StatementCache compares this number with its own in sync(), so raising it makes every cache
// drop its statements at its next sync.
void schemaChanged() { gSchemaGeneration.fetch_add(1, std::memory_order_acq_rel); }

// Gives indices into gWatched. As that list only grows, an equal size means an equal list, and the
// remembered result still holds. The readOnly names are taken out after remembering, so one entry
// serves calls with different readOnly lists.
QList<int> watchedTablesIn(const QString& sql, const QStringList& readOnly) {
    // A text runs many times (the counter's writes at every scan): its tables are looked for
    // again only when more tables are watched than when it was last looked at.
    struct Seen {
        size_t watched = 0;
        QList<int> tables;
    };
    thread_local QHash<QString, Seen> seen;
    std::lock_guard lock(gWatchMutex);
    const auto it = seen.constFind(sql);
    QList<int> out;
    if (it != seen.constEnd() && it->watched == gWatched.size()) {
        out = it->tables;
    } else {
        for (int i = 0; i < int(gWatched.size()); ++i)
            if (namesWord(sql, gWatched[size_t(i)].name)) out << i;
        if (seen.size() >= 1024) seen.clear();
        seen.insert(sql, Seen{gWatched.size(), out});
    }
    if (!readOnly.isEmpty())
        out.removeIf([&](int i) { return readOnly.contains(gWatched[size_t(i)].name, Qt::CaseInsensitive); });
    return out;
}

void noteTableWrites(const QList<int>& tables) {
    std::lock_guard lock(gWatchMutex);
    for (int i : tables) gWatched[size_t(i)].writes.fetch_add(1);
}

// Names nobody has asked about through tableWriteCount have no entry and are passed over.
void noteTablesWritten(const QStringList& tables) {
    std::lock_guard lock(gWatchMutex);
    for (Watched& w : gWatched)
        if (tables.contains(w.name, Qt::CaseInsensitive)) w.writes.fetch_add(1);
}

// The first question about a table starts the watch and gives 0; earlier writes are not counted. A
// cache has to take the count before it reads its rows: taken afterwards, it would hide a write
// made in between.
quint64 tableWriteCount(const QString& table) {
    const QString name = table.toLower();
    std::lock_guard lock(gWatchMutex);
    for (const Watched& w : gWatched)
        if (w.name == name) return w.writes.load();
    gWatched.emplace_back().name = name;
    return 0;
}

// The handle leaves the cache and belongs to the caller until give(). The same text run nested
// meanwhile finds nothing here and needs a handle of its own. The list entry is erased first,
// since the index entry holds the iterator to it.
void* StatementCache::take(const QString& key) {
    const auto it = mIndex.constFind(key);
    if (it == mIndex.constEnd()) return nullptr;
    void* stmt = it.value()->stmt;
    mLru.erase(it.value());
    mIndex.erase(it);
    return stmt;
}

void StatementCache::give(const QString& key, void* stmt) {
    if (mCapacity <= 0 || mIndex.contains(key)) {  // a second handle of a text that ran nested
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return;
    }
    mLru.push_front({key, stmt});
    mIndex.insert(key, mLru.begin());
    trim();
}

// The oldest entry is at the back. Its key is still needed for the index, so it is popped last. A
// negative capacity counts as 0.
void StatementCache::trim() {
    while (int(mLru.size()) > std::max(0, mCapacity)) {
        SQLFreeHandle(SQL_HANDLE_STMT, mLru.back().stmt);
        mIndex.remove(mLru.back().key);
        mLru.pop_back();
    }
}

void StatementCache::clear() {
    for (const Entry& e : mLru) SQLFreeHandle(SQL_HANDLE_STMT, e.stmt);
    mLru.clear();
    mIndex.clear();
    columns.clear();
    serverStatements.clear();
}

// Run before take(), this keeps a statement prepared against the old schema from being used again.
void StatementCache::sync() {
    const quint64 g = schemaGeneration();
    if (g == mGeneration) return;
    clear();
    mGeneration = g;
}

// Only hashes are kept. Two texts with one hash, or the clearing at 4096, merely shift the moment
// a text counts as run before.
bool StatementCache::ranBefore(const QString& key) {
    const size_t h = qHash(key);
    if (mRan.contains(h)) return true;
    if (mRan.size() >= 4096) mRan.clear();
    mRan.insert(h);
    return false;
}

void StatementCache::setCapacity(int n) {
    mCapacity = n;
    trim();
}

Connection::Connection() : mCache(std::make_unique<StatementCache>(kStatementCacheSize)) {}

Connection::~Connection() {
    try {
        close();
    } catch (...) {}
}

void Connection::open(const QString& cs) {
    mConnStr = cs;
    open();
}

// A new open forgets the old session's settings, while reconnect() replays them. If the connect
// fails, mLost stays false, so beginTransaction() reports 08003 and does not try to connect.
void Connection::open() {
    close();
    mSessionSets.clear();
    mLost = false;
    openHandle();
}

void Connection::reconnect() {
    // Saved first, because openHandle() resets mInTrans.
    const bool inTrans = mInTrans;
    // The dead session's handles go; its transaction was rolled back by the server.
    if (mDbc) {
        // The statements are freed before SQLDisconnect, which drops whatever statements the
        // connection still has; freeing them later would touch dead handles.
        SQLHDBC dbc = mDbc;
        mDbc = nullptr;
        mOpen = false;
        mCache->clear();
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    mReleases.clear();
    // Resets the flag on the throwing ways out too. While it is set, openHandle() uses the shorter
    // login time-out.
    struct Flag {
        bool& f;
        ~Flag() { f = false; }
    } flag{mReconnecting = true};
    try {
        openHandle();
        // Replayed before autocommit goes off: inside the failed transaction the settings would be
        // undone by the rollback that has to end it.
        for (const QString& sql : mSessionSets) Query(*this).execSql(sql);
        if (inTrans)
            check(SQLSetConnectAttrW(mDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_HANDLE_DBC, mDbc, "begin");
    } catch (const DbError& e) {
        // The handle is set here when the connect worked but a later step failed. mInTrans is
        // kept, so that a commit() still meets the lost transaction and throws.
        if (mDbc) {
            SQLDisconnect(mDbc);
            SQLFreeHandle(SQL_HANDLE_DBC, mDbc);
            mDbc = nullptr;
        }
        mOpen = false;
        mLost = true;
        mInTrans = inTrans;
        mFailed = inTrans;
        throw DbError(QStringLiteral("08001"), QStringLiteral("the database server cannot be reached: ") + e.message(),
                      e.nativeError());
    }
    mLost = false;
    mInTrans = inTrans;
    // Marked failed because the earlier statements are gone: commit() then refuses, and the caller
    // cannot take the rest for the whole.
    mFailed = inTrans;
    mTransStatements = 0;
}

void Connection::openHandle() {
    SQLHDBC dbc = SQL_NULL_HDBC;
    check(SQLAllocHandle(SQL_HANDLE_DBC, environment(), &dbc), SQL_HANDLE_ENV, environment(), "alloc dbc");
    // A reconnect waits less: a counter on a dead link must say so within seconds.
    const int loginTimeout = mReconnecting ? std::min(mLoginTimeout, kReconnectTimeout) : mLoginTimeout;
    // With the default of 10 seconds a reconnect waits 4; a time-out set to 3 stays 3.
    SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeout)), 0);
    QString odbcStr = withLinkChecks(toOdbcString(mConnStr));
    // The driver's own statement-level rollback costs a SAVEPOINT before every statement
    // of a transaction; the program sets its savepoints where it goes on after an error.
    if (!odbcStr.isEmpty() && !odbcStr.endsWith(QLatin1Char(';'))) odbcStr += QLatin1Char(';');
    odbcStr += QStringLiteral("Protocol=7.4-0;");
    SQLSMALLINT outLen = 0;
    SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR*>(toW(odbcStr)), SQL_NTS, nullptr, 0, &outLen,
                                     SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        // The diagnostics sit on the handle, so check() has to read them before it is freed.
        try {
            check(rc, SQL_HANDLE_DBC, dbc, "connect");
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            throw;
        }
    }
    // The members are set before the first statement, since the Query below runs on this
    // connection and close() needs the handle to undo the connect.
    mDbc = dbc;
    mOpen = true;
    mInTrans = false;
    mFailed = false;
    mTransStatements = 0;
    // cfAddQuote's literals are safe only with standard strings, whatever the database says.
    try {
        Query(*this).execSql(QStringLiteral("set standard_conforming_strings = on"));
    } catch (...) {
        // A session without the quoting rule is not kept.
        close();
        throw;
    }
}

// Without a handle nothing changes, so a connection whose reconnect failed keeps its lost state.
void Connection::close() {
    if (!mDbc) return;
    SQLHDBC dbc = mDbc;
    mDbc = nullptr;
    mOpen = false;
    mLost = false;
    if (mInTrans) SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    mInTrans = false;
    mFailed = false;
    mReleases.clear();
    // The rollback took the writes back, so caches that read them have to read again.
    if (!mWatchedInTrans.isEmpty()) noteTableWrites(std::exchange(mWatchedInTrans, {}));
    mCache->clear();  // its statements lived in the session that ends here
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

bool Connection::isOpen() const { return mOpen && mDbc; }

// Connects again only after a failed reconnect and outside a transaction. No "begin" is sent from
// here: with autocommit off, the next statement starts the transaction. Nesting is refused, which
// is why TWorkUnit asks inTransaction() first.
void Connection::beginTransaction() {
    if (!isOpen() && mLost && !mInTrans) reconnect();
    if (!isOpen()) throw DbError(QStringLiteral("08003"), QStringLiteral("connection is not open"));
    if (mInTrans) throw DbError(QStringLiteral("25001"), QStringLiteral("a transaction is already active"));
    check(SQLSetConnectAttrW(mDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, mDbc, "begin");
    mInTrans = true;
    mFailed = false;
    mTransStatements = 0;
    mReleases.clear();
}

void Connection::endTransaction(bool commit) {
    // Makes a second commit or rollback harmless, such as the one from ~Transaction after a
    // refused commit.
    if (!mInTrans) return;
    if (!mDbc) {
        // Lost with its session: the server rolled it back.
        mInTrans = false;
        mFailed = false;
        mReleases.clear();
        // A rollback has its result already and returns quietly; a commit has to report that the
        // work is gone.
        if (commit)
            throw DbError(QStringLiteral("08003"),
                          QStringLiteral("the connection was lost: the transaction was rolled back"));
        return;
    }
    // Read before the flags are reset. A refused commit is sent as a rollback and reported at the
    // end, once the connection can be used again.
    const bool refused = commit && mFailed;
    if (refused) commit = false;
    mInTrans = false;
    mFailed = false;
    mReleases.clear();
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, mDbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
    SQLSetConnectAttrW(mDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    // Other connections see the writes now, or the rollback takes them back.
    if (!mWatchedInTrans.isEmpty()) noteTableWrites(std::exchange(mWatchedInTrans, {}));
    check(rc, SQL_HANDLE_DBC, mDbc, commit ? "commit" : "rollback");
    if (refused)
        throw DbError(QStringLiteral("25P02"),
                      QStringLiteral("a statement of the transaction failed: the transaction was rolled back"));
}

// Counted now and again when the transaction ends. Say the count goes from 5 to 6 here: another
// connection may still read the old rows at 6, and the 7 after the commit makes it read again.
void Connection::wroteWatchedTables(const QList<int>& tables) {
    noteTableWrites(tables);
    if (!mInTrans) return;
    for (int t : tables)
        if (!mWatchedInTrans.contains(t)) mWatchedInTrans << t;
}

void Connection::setStatementCacheSize(int n) { mCache->setCapacity(n); }
int Connection::cachedStatements() const { return mCache->size(); }

void Connection::commit() { endTransaction(true); }
void Connection::rollback() { endTransaction(false); }

Savepoint::Savepoint(Connection& c, const QString& name) : mConn(c), mName(quoteIdent(name)) {
    // The releases held back go first, in the same round trip, in the order they were made:
    // innermost first, since releasing an outer savepoint ends the ones inside it.
    QString sql;
    // With a and then b held back, a new savepoint c sends "release savepoint a; release savepoint
    // b; savepoint c". The names were quoted when their savepoints were made.
    for (const QString& name : mConn.mReleases)
        sql += QStringLiteral("release savepoint ") + name + QStringLiteral("; ");
    mConn.mReleases.clear();
    Query(mConn).execSql(sql + QStringLiteral("savepoint ") + mName);
}

Savepoint::~Savepoint() {
    if (mDone) return;
    try {
        rollback();
        release();
    } catch (...) {
        // The connection is gone; the transaction ends with it.
    }
}

void Savepoint::rollback() {
    // Every release held back came after this savepoint: those savepoints go with it.
    mConn.mReleases.clear();
    Query(mConn).execSql(QStringLiteral("rollback to savepoint ") + mName);
}

void Savepoint::release() {
    // Set before the early return, so the destructor does nothing more in either case.
    mDone = true;
    // Kept work stays as it is whether released now or at the end: the release waits for
    // the next savepoint's round trip. A connection that failed since can only roll back.
    if (!mConn.inTransaction() || mConn.transactionFailed()) return;
    mConn.mReleases << mName;
}

bool runGuarded(Connection& c, const std::function<void()>& body) {
    // Outside a transaction no savepoint can be set, and in autocommit mode a failed statement
    // does not block the next one.
    if (!c.inTransaction()) {
        try {
            body();
            return true;
        } catch (const DbError&) {
            return false;
        }
    }
    // Exceptions other than DbError pass through to the caller, and the destructor of sp undoes
    // the work on the way.
    Savepoint sp(c, QStringLiteral("bokla_guarded"));
    try {
        body();
    } catch (const DbError&) {
        sp.rollback();
        sp.release();
        return false;
    }
    sp.release();
    return true;
}

// When this throws because a transaction is already active, no Transaction exists and its
// destructor does not run, so the outer transaction is left alone.
Transaction::Transaction(Connection& c) : mConn(c) { mConn.beginTransaction(); }

Transaction::~Transaction() {
    if (!mDone) {
        try {
            mConn.rollback();
        } catch (...) {}
    }
}

void Transaction::commit() {
    mConn.commit();
    // Reached only when the commit went through; after a throw the destructor still calls
    // rollback().
    mDone = true;
}

}  // namespace bokla::db
