#include "foundation/Func.h"

#include <cxxabi.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QtEndian>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QDateTime>
#include <QElapsedTimer>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <QSoundEffect>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <stdexcept>
#include <typeinfo>

#include "foundation/IniFile.h"

namespace bokla {

TWindowVar precWindowVar;
QString pstrSystemCFontName = QStringLiteral("MS UI Gothic");
QString pstrSystemTxFontName = QStringLiteral("MS UI Gothic");

db::Connection* pconMain = nullptr;
db::Connection* pconMarcDb = nullptr;
QString pstrLibCode;
TAuthoperate precAuthoperate;
QList<TAcsLibrary> paryAcsLibrary;

namespace {
TablePtr mtblM_Library;
TablePtr mtblM_Library_Yobi;
TablePtr mtblM_Network;
TablePtr mtblM_Authoperate;
TablePtr mtblM_Authoperate_Yobi;

db::Connection& mainConnection() {
    if (!pconMain) throw db::DbError(QStringLiteral("08003"), QStringLiteral("no main connection"));
    return *pconMain;
}

db::Connection& marcConnection() {
    if (!pconMarcDb) throw db::DbError(QStringLiteral("08003"), QStringLiteral("no MARC connection"));
    if (!pconMarcDb->isOpen()) {
        if (pconMarcDb->connectionString().isEmpty()) pconMarcDb->setConnectionString(cfDbConnecStringMarc(QString()));
        pconMarcDb->open();
    }
    return *pconMarcDb;
}
}  // namespace

QueryPtr cfMkQuery(bool marc) {
    return std::make_unique<db::Query>(marc ? marcConnection() : mainConnection());
}

QueryPtr cfMkUpdQuery() { return std::make_unique<db::Query>(mainConnection()); }

TablePtr cfMkTable(bool marc) {
    return std::make_unique<db::Table>(marc ? marcConnection() : mainConnection());
}

namespace {
// Table names are the program's own; anything else is refused before it reaches SQL.
const QString& checkedIdentifier(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    if (!re.match(name).hasMatch())
        throw db::DbError(QStringLiteral("42602"), QStringLiteral("invalid table name: ") + name);
    return name;
}

void bindAll(db::Query& q, const QVariantMap& params) {
    for (auto it = params.cbegin(); it != params.cend(); ++it) q.bind(it.key(), it.value());
}
}  // namespace

QVariant cfGetSqlValue(const QString& table, const QString& statement) {
    return cfGetSqlValue(table, statement, QVariantMap());
}

QVariant cfGetSqlValue(const QString& table, const QString& statement, const QVariantMap& params) {
    auto q = cfMkQuery(false);
    q->setSql(statement.isEmpty() ? QStringLiteral("SELECT count(*) FROM ") + checkedIdentifier(table) : statement);
    bindAll(*q, params);
    q->open();
    if (q->eof()) return QVariant(0);
    return q->value(0);
}

void cpExecuteSQL(const QString& statement) {
    auto q = cfMkQuery(false);
    q->execSql(statement);
}

void cpDeleteTmp(const QString& table, const QString& condition) { cpDeleteTmp(table, condition, QVariantMap()); }

void cpDeleteTmp(const QString& table, const QString& condition, const QVariantMap& params) {
    QString sql = QStringLiteral("delete from ") + checkedIdentifier(table) + QStringLiteral(" where client_key = :client_key");
    if (!condition.isEmpty()) sql += QStringLiteral(" and (") + condition + QLatin1Char(')');
    auto q = cfMkQuery(false);
    q->setSql(sql);
    q->bind(QStringLiteral("client_key"), cfGetClientKey());
    bindAll(*q, params);
    q->exec();
}

void cpSetClientKeyFilter(db::Table& table, const QString& condition) {
    table.setFiltered(false);
    QString f = QStringLiteral("client_key = ") + cfAddQuote(cfGetClientKey());
    if (!condition.isEmpty()) f += QStringLiteral(" and ") + condition;
    table.setFilter(f);
    table.setFiltered(true);
}

void cpClearParams(db::Query& query) { query.clearParams(); }

QVariant cfGetCodeLen(const QString& master) {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select code_len from master_mng where mastername = :m"));
    q->bind(QStringLiteral("m"), master);
    q->open();
    if (q->eof()) return QVariant(0);
    return q->value(0);
}

// ---- settings caches ----

namespace {
void narrow(db::Table& t, const QString& wanted) {
    if (t.active()) {
        if (t.filter() != wanted) {
            t.close();
            t.setFiltered(false);
            t.setFilter(wanted);
            t.setFiltered(true);
            t.open();
        }
    } else {
        t.setFilter(wanted);
        t.setFiltered(true);
        t.open();
    }
}

constexpr int kSettingsFreshMs = 1000;

int cacheOperatorId() { return precAuthoperate.id == 9999 ? 1 : precAuthoperate.id; }
}  // namespace

db::Table& cfGetMasterAdo(const QString& tableName, bool requery) {
    const QString name = tableName.toLower();
    TablePtr* cache = nullptr;
    QString field;
    if (name == QLatin1String("m_library")) {
        cache = &mtblM_Library;
        field = QStringLiteral("id");
    } else if (name == QLatin1String("m_library_yobi")) {
        cache = &mtblM_Library_Yobi;
        field = QStringLiteral("id");
    } else if (name == QLatin1String("m_network")) {
        cache = &mtblM_Network;
        field = QStringLiteral("lib_id");
    } else {
        throw std::invalid_argument(("no settings cache for table " + tableName).toStdString());
    }
    if (!*cache) {
        *cache = cfMkTable(false);
        (*cache)->setTableName(tableName);
    }
    db::Table& t = **cache;
    const QString wanted = field + QStringLiteral(" = ") + cfAddQuote(pstrLibCode);
    narrow(t, wanted);
    if (requery) {
        // Scans ask for a re-read each time: the row is read again only when it may have
        // changed, through this program at once, from another workstation within a second.
        t.refresh(kSettingsFreshMs);
        if (name != QLatin1String("m_network")) {
            for (int attempt = 1;; ++attempt) {
                try {
                    (void)t.fieldByName(QStringLiteral("id")).toString();
                    break;
                } catch (const db::DbError&) {
                    if (attempt >= 11) throw;
                    t.close();
                    t.setFiltered(false);
                    t.setFilter(wanted);
                    t.setFiltered(true);
                    t.open();
                }
            }
        }
    }
    return t;
}

db::Table& cfGetM_Library(bool requery) { return cfGetMasterAdo(QStringLiteral("m_library"), requery); }
db::Table& cfGetM_Library_Yobi(bool requery) { return cfGetMasterAdo(QStringLiteral("m_library_yobi"), requery); }
db::Table& cfGetM_Network(bool requery) { return cfGetMasterAdo(QStringLiteral("m_network"), requery); }
void cpCloseM_Library() { mtblM_Library.reset(); }
void cpCloseM_Library_Yobi() { mtblM_Library_Yobi.reset(); }
void cpCloseM_Network() { mtblM_Network.reset(); }

namespace {
db::Table& operatorCache(TablePtr& cache, const QString& expected, const QString& tableName, bool requery) {
    if (tableName.toLower() != expected)
        throw std::invalid_argument(("no operator cache for table " + tableName).toStdString());
    if (!cache) {
        cache = cfMkTable(false);
        cache->setTableName(tableName);
    }
    narrow(*cache, QStringLiteral("id = ") + QString::number(cacheOperatorId()));
    if (requery) cache->requery();
    return *cache;
}
}  // namespace

db::Table& cfGetAuthoperateAdo(const QString& tableName, bool requery) {
    return operatorCache(mtblM_Authoperate, QStringLiteral("m_authoperate"), tableName, requery);
}
db::Table& cfGetAuthoperateYobiAdo(const QString& tableName, bool requery) {
    return operatorCache(mtblM_Authoperate_Yobi, QStringLiteral("m_authoperate_yobi"), tableName, requery);
}
db::Table& cfGetM_Authoperate(bool requery) { return cfGetAuthoperateAdo(QStringLiteral("m_authoperate"), requery); }
db::Table& cfGetM_Authoperate_Yobi(bool requery) {
    return cfGetAuthoperateYobiAdo(QStringLiteral("m_authoperate_yobi"), requery);
}
void cpCloseM_Authoperate() { mtblM_Authoperate.reset(); }
void cpCloseM_Authoperate_Yobi() { mtblM_Authoperate_Yobi.reset(); }

void cpCloseAllCaches() {
    cpCloseM_Library();
    cpCloseM_Library_Yobi();
    cpCloseM_Network();
    cpCloseM_Authoperate();
    cpCloseM_Authoperate_Yobi();
}

void cpGetAcsLibrary(int operatorId) {
    paryAcsLibrary.clear();
    auto op = cfMkQuery(false);
    op->addLine(QStringLiteral("select * "));
    op->addLine(QStringLiteral("  from m_authoperate "));
    op->addLine(QStringLiteral(" where id = ") + QString::number(operatorId));
    op->open();
    if (op->eof()) return;
    const QString libId = op->str(QStringLiteral("lib_id"));
    auto lib = cfMkQuery(false);
    lib->addLine(QStringLiteral("select * "));
    lib->addLine(QStringLiteral("  from m_library "));
    lib->addLine(QStringLiteral(" where kind = 1"));
    if (!libId.isEmpty()) lib->addLine(QStringLiteral("   and id = ") + cfAddQuote(libId));
    lib->open();
    for (; !lib->eof(); lib->next())
        paryAcsLibrary.append({lib->str(QStringLiteral("id")), lib->str(QStringLiteral("libname"))});
}

// ---- settings file and folders ----

QString cfIni_WR(const QString& section, const QString& key, const QString& value, int mode) {
    if (mode < 1 || mode > 4) return QString();
    IniFile ini(GetPath() + QStringLiteral("BOKLALogin.ini"));
    const bool exists = ini.load();
    switch (mode) {
    case 1:
        return ini.value(section, key, value);
    case 2:
        ini.setValue(section, key, value);
        ini.save();
        return value;
    case 3:
        if (exists && ini.removeKey(section, key)) ini.save();
        return value;
    default:
        if (exists && ini.removeSection(section)) ini.save();
        return value;
    }
}

QString GetPath() {
    QString p = qEnvironmentVariable("BOKLA_HOME");
    if (p.isEmpty()) p = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    p = QDir::fromNativeSeparators(p);
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}

QString cfGetXlsPath() { return GetPath() + QStringLiteral("Data/Xls/"); }
QString cfGetSoundPath() { return GetPath() + QStringLiteral("Sound/"); }

QString cfGetUserDataPath() {
    const QString p = GetPath() + QStringLiteral("UserData/");
    QDir().mkpath(p);
    return p;
}

QString cfGetImagePath(int set) { return GetPath() + QStringLiteral("Data/Image00") + QString::number(set) + QLatin1Char('/'); }

void cpAppendTextFile(const QString& fileName, const QStringList& lines, bool systemCodePage) {
    QString text;
    QFile in(fileName);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read " + fileName + ": " + in.errorString()).toStdString());
        const QByteArray raw = in.readAll();
        in.close();
        if (raw.startsWith("\xEF\xBB\xBF")) {
            text = QString::fromUtf8(raw.mid(3));
        } else if (systemCodePage) {
            QStringDecoder dec("windows-31j");
            text = dec.isValid() ? QString(dec(raw)) : QString::fromLocal8Bit(raw);
        } else {
            text = QString::fromUtf8(raw);
        }
    }
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QStringLiteral("\r\n");
    for (const QString& l : lines) text += l + QStringLiteral("\r\n");
    QByteArray out;
    if (systemCodePage) {
        QStringEncoder enc("windows-31j");
        out = enc.isValid() ? QByteArray(enc(text)) : text.toLocal8Bit();
    } else {
        out = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    }
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size())
        throw std::runtime_error(("cannot write " + fileName + ": " + f.errorString()).toStdString());
}

namespace {
// The sound's length from its WAV header (byte rate at offset 28); 0 when unreadable.
qint64 waveMilliseconds(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray head = f.read(44);
    if (head.size() < 44 || !head.startsWith("RIFF")) return 0;
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(head.constData() + at); };
    const quint32 byteRate = u32(28);
    return byteRate ? (f.size() - 44) * 1000 / byteRate : 0;
}
}  // namespace

// Plays synchronously, as the counter expects: no key or click is handled meanwhile (they
// wait in the queue, so a scan typed during the sound comes after the current one).
namespace {
TPlayWaveHook gPlayWaveHook;
}

void setPlayWaveHook(TPlayWaveHook hook) { gPlayWaveHook = std::move(hook); }

void cpPlayWave(const QString& fileName) {
    if (!QFileInfo::exists(fileName)) throw std::runtime_error(("file not found: " + fileName).toStdString());
    if (gPlayWaveHook) return gPlayWaveHook(fileName);
    QSoundEffect effect;
    effect.setSource(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
    QEventLoop loop;
    QObject::connect(&effect, &QSoundEffect::playingChanged, &loop, [&] {
        if (!effect.isPlaying()) loop.quit();
    });
    QObject::connect(&effect, &QSoundEffect::statusChanged, &loop, [&] {
        if (effect.status() == QSoundEffect::Error) loop.quit();
        else if (effect.status() == QSoundEffect::Ready && !effect.isPlaying()) effect.play();
    });
    // Without a sound device the effect never reports its end: the sound's own length
    // (and a margin) bounds the wait, 15 s at most.
    const qint64 length = waveMilliseconds(fileName);
    QTimer::singleShot(length > 0 ? int(qMin<qint64>(length + 500, 15000)) : 15000, &loop, &QEventLoop::quit);
    if (effect.status() == QSoundEffect::Ready) effect.play();
    if (effect.status() != QSoundEffect::Error) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Not a Windows system: no version the callers know.
QString cfGetOSVersion() { return QString(); }

QString cfDateStr(const QDate& d) { return d.toString(QStringLiteral("yyyy/MM/dd")); }
QString cfDateText(const QVariant& v) { return v.isNull() ? QString() : cfDateStr(v.toDate()); }
QString cfDateTimeStr(const QDateTime& dt) { return dt.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")); }

// ---- logs ----

QString cfClassName(const QObject* sender) {
    if (!sender) return QString();
    QString n = QString::fromLatin1(sender->metaObject()->className());
    const int colon = int(n.lastIndexOf(QLatin1String("::")));
    return colon >= 0 ? n.mid(colon + 2) : n;
}

namespace {
const QString kOpaLogSql = QStringLiteral(
    "insert into operation_log (syori_date, lib_id, authoperate_id, ip, kino, naiyo)  values (now(), :lib_id, "
    ":authoperate_id, :ip, :kino, :naiyo); ");
const QString kErrLogSql = QStringLiteral(
    "insert into syserr_log (syori_date, lib_id, authoperate_id, ip, kino, naiyo)  values (now(), :lib_id, "
    ":authoperate_id, :ip, :kino, :naiyo); ");

// A row as the caller sees it: the globals are read on the caller's thread.
struct LogRow {
    QString libId;
    int operatorId = 0;
    QString ip;
    QString kino;
    QString naiyo;
};

LogRow makeRow(const QObject* sender, const QString& text) {
    return {pstrLibCode, precAuthoperate.id, cfGetLocalIP(), cfClassName(sender), text};
}

void bindLogRow(db::Query& q, const LogRow& row) {
    q.bind(QStringLiteral("lib_id"), row.libId);
    q.bind(QStringLiteral("authoperate_id"), row.operatorId);
    q.bind(QStringLiteral("ip"), row.ip);
    q.bind(QStringLiteral("kino"), row.kino);
    q.bind(QStringLiteral("naiyo"), row.naiyo);
}

// A log that cannot be written must not replace the error being handled: the row goes
// to standard error and to a small local file of the program folder instead.
constexpr qint64 kLocalLogCap = 1024 * 1024;  // bytes; one older generation is kept
constexpr int kStderrCut = 2000;              // characters of a row's text on standard error

QString oneLine(QString t) {
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    t.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    t.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return t;
}

void logFallback(const char* table, const LogRow& row, const char* why) {
    const QString head = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) + QLatin1Char('\t') +
                         QLatin1String(table) + QLatin1Char('\t') + row.libId + QLatin1Char('\t') +
                         QString::number(row.operatorId) + QLatin1Char('\t') + row.ip + QLatin1Char('\t') + row.kino +
                         QLatin1Char('\t');
    const QString tail = QLatin1Char('\t') + oneLine(QString::fromUtf8(why)) + QLatin1Char('\n');
    const QString text = oneLine(row.naiyo);
    std::fprintf(stderr, "[log not written] %s", (head + text.left(kStderrCut) + tail).toUtf8().constData());
    const QByteArray bytes = (head + text + tail).toUtf8();
    static std::mutex fileLock;
    std::lock_guard lock(fileLock);
    try {
        const QString path = cfLocalLogPath();
        QFileInfo info(path);
        if (info.exists() && info.size() + bytes.size() > kLocalLogCap) {
            const QString older = path.left(path.size() - 4) + QStringLiteral(".1.txt");
            QFile::remove(older);
            QFile::rename(path, older);
        }
        QFile f(path);
        const bool fresh = !f.exists();
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        // Rows may name pupils: for the workstation's owner only.
        if (fresh) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(bytes);
    } catch (...) {
        // Standard error has the row already.
    }
}

QString demangledClass(const std::exception& e) {
    const char* raw = typeid(e).name();
    int status = 0;
    char* d = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    QString n = QString::fromLatin1(status == 0 && d ? d : raw);
    std::free(d);
    const int colon = int(n.lastIndexOf(QLatin1String("::")));
    return colon >= 0 ? n.mid(colon + 2) : n;
}

QString errorMessage(const std::exception& e) {
    if (auto* de = dynamic_cast<const db::DbError*>(&e)) return de->message();
    return QString::fromUtf8(e.what());
}
}  // namespace

void cpSetOpaLog(const QObject* sender, const QString& text) {
    const LogRow row = makeRow(sender, text);
    try {
        // Inside a unit of work a failed log row must not abort the work: the row goes to
        // the file instead.
        db::Connection& conn = mainConnection();
        std::optional<db::Savepoint> sp;
        if (conn.inTransaction()) sp.emplace(conn, QStringLiteral("bokla_opa_log"));
        db::Query q(conn);
        q.setSql(kOpaLogSql);
        bindLogRow(q, row);
        q.exec();
        if (sp) sp->release();
    } catch (const std::exception& e) {
        logFallback("operation_log", row, e.what());
    } catch (...) {
        logFallback("operation_log", row, "unknown error");
    }
}

namespace {
// The error log's own connection lives on a thread of its own: kept between rows, not
// tried again for a while after the server could not be reached, and never waited for
// longer than a moment, so that a screen whose server is gone shows its message at once.
constexpr int kErrLogWaitMs = 900;
constexpr int kErrLogLoginTimeout = 2;  // seconds; libpq waits no less
constexpr qint64 kErrLogRetryMs = 30000;

struct ErrLogJob {
    enum State { Pending, Written, Failed, Abandoned };
    QString connStr;  // empty: close the connection
    LogRow row;
    std::mutex m;
    std::condition_variable cv;
    State state = Pending;
    std::string why;
};

class ErrLogWriter {
public:
    // Left running at exit: a connect that hangs must not hold up the program's end.
    static ErrLogWriter& instance() {
        static ErrLogWriter* w = new ErrLogWriter;
        return *w;
    }

    // False when the worker has been stuck on an earlier row for longer than a caller waits.
    bool submit(const std::shared_ptr<ErrLogJob>& job, bool evenIfBusy = false) {
        std::lock_guard lock(mMutex);
        if (!evenIfBusy && mBusy.isValid() && mBusy.elapsed() > kErrLogWaitMs) return false;
        mQueue.push_back(job);
        mCv.notify_one();
        return true;
    }

private:
    ErrLogWriter() : mThread([this] { run(); }) { mThread.detach(); }

    void run() {
        for (;;) {
            std::shared_ptr<ErrLogJob> job;
            {
                std::unique_lock lock(mMutex);
                mCv.wait(lock, [this] { return !mQueue.empty(); });
                job = mQueue.front();
                mQueue.pop_front();
                mBusy.start();
            }
            std::string why;
            const bool ok = job->connStr.isEmpty() ? (closeConnection(), true) : write(*job, why);
            {
                std::lock_guard lock(mMutex);
                mBusy.invalidate();
            }
            std::lock_guard lock(job->m);
            if (job->state == ErrLogJob::Abandoned) continue;  // the caller has written the file
            job->state = ok ? ErrLogJob::Written : ErrLogJob::Failed;
            job->why = why;
            job->cv.notify_all();
        }
    }

    void closeConnection() {
        mCon.reset();
        mConnStr.clear();
        mSinceFailure.invalidate();
    }

    db::Connection* connection(const QString& connStr) {
        if (mConnStr != connStr) {  // another server or database: start afresh
            closeConnection();
            mConnStr = connStr;
        }
        if (mCon && mCon->isOpen()) return mCon.get();
        if (mSinceFailure.isValid() && mSinceFailure.elapsed() < kErrLogRetryMs) return nullptr;
        auto con = std::make_unique<db::Connection>();
        con->setLoginTimeout(kErrLogLoginTimeout);
        try {
            con->open(connStr);
        } catch (...) {
            mSinceFailure.start();
            throw;
        }
        mSinceFailure.invalidate();
        mCon = std::move(con);
        return mCon.get();
    }

    bool write(ErrLogJob& job, std::string& why) {
        try {
            const bool kept = mCon && mCon->isOpen() && mConnStr == job.connStr;
            db::Connection* con = connection(job.connStr);
            if (!con) {
                why = "database server not reachable";
                return false;
            }
            try {
                insert(*con, job.row);
            } catch (const db::DbError& e) {
                if (!kept || !e.isConnectionError()) throw;
                // The kept connection went stale (a server restart): one fresh try.
                mCon.reset();
                con = connection(job.connStr);
                if (!con) throw;
                insert(*con, job.row);
            }
            return true;
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
            why = "unknown error";
        }
        return false;
    }

    static void insert(db::Connection& con, const LogRow& row) {
        db::Query q(con);
        q.setSql(kErrLogSql);
        bindLogRow(q, row);
        q.exec();
    }

    std::mutex mMutex;
    std::condition_variable mCv;
    std::deque<std::shared_ptr<ErrLogJob>> mQueue;
    QElapsedTimer mBusy;  // valid while a row is being written
    std::unique_ptr<db::Connection> mCon;
    QString mConnStr;
    QElapsedTimer mSinceFailure;  // valid while backing off
    std::thread mThread;
};

// Waits for the job at most waitMs; false and abandoned when it is not done by then.
bool awaitJob(ErrLogJob& job, int waitMs, std::string& why) {
    std::unique_lock lock(job.m);
    if (!job.cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return job.state != ErrLogJob::Pending; })) {
        job.state = ErrLogJob::Abandoned;
        why = "no answer from the database server in time";
        return false;
    }
    why = job.why;
    return job.state == ErrLogJob::Written;
}
}  // namespace

void cpSetSysErrLog2(const QObject* sender, const QString& text) {
    // Own connection: an error of the shared one must still be recorded.
    auto job = std::make_shared<ErrLogJob>();
    job->row = makeRow(sender, text);
    std::string why = "database server not answering";
    try {
        job->connStr = cfDbConnecString(QString(), QString());
        if (ErrLogWriter::instance().submit(job) && awaitJob(*job, kErrLogWaitMs, why)) return;
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown error";
    }
    logFallback("syserr_log", job->row, why.c_str());
}

void cpCloseSysErrLog() {
    auto job = std::make_shared<ErrLogJob>();
    std::string why;
    // Waits for the rows before it, at most as long as a connect may take.
    ErrLogWriter::instance().submit(job, true);
    awaitJob(*job, (kErrLogLoginTimeout + 3) * 1000, why);
}

QString cfLocalLogPath() { return GetPath() + QStringLiteral("BoklaLog.txt"); }

void cpSetSysErrLog(const QObject* sender, const std::exception& error) {
    const QString sep = QStringLiteral("\u051E\u051E");
    cpSetSysErrLog2(sender, demangledClass(error) + sep + errorMessage(error) + sep);
}

}  // namespace bokla
