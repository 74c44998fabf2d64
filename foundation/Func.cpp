#include "foundation/Func.h"

#include <cxxabi.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QtEndian>
#include <QFile>
#include <QFileInfo>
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

QVariant cfGetSqlValue(const QString& table, const QString& statement) {
    auto q = cfMkQuery(false);
    q->setSql(statement.isEmpty() ? QStringLiteral("SELECT count(*) FROM ") + table : statement);
    q->open();
    if (q->eof()) return QVariant(0);
    return q->value(0);
}

void cpExecuteSQL(const QString& statement) {
    auto q = cfMkQuery(false);
    q->execSql(statement);
}

void cpDeleteTmp(const QString& table, const QString& condition) {
    QString sql = QStringLiteral("delete from ") + table + QStringLiteral(" where client_key = ") +
                  cfAddQuote(cfGetClientKey());
    if (!condition.isEmpty()) sql += QStringLiteral(" and ") + condition;
    cpExecuteSQL(sql);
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
        t.requery();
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
void cpPlayWave(const QString& fileName) {
    if (!QFileInfo::exists(fileName)) throw std::runtime_error(("file not found: " + fileName).toStdString());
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

void bindLogRow(db::Query& q, const QObject* sender, const QString& text) {
    q.bind(QStringLiteral("lib_id"), pstrLibCode);
    q.bind(QStringLiteral("authoperate_id"), precAuthoperate.id);
    q.bind(QStringLiteral("ip"), cfGetLocalIP());
    q.bind(QStringLiteral("kino"), cfClassName(sender));
    q.bind(QStringLiteral("naiyo"), text);
}

// A log that cannot be written must not replace the error being handled.
void logFallback(const char* table, const QObject* sender, const QString& text, const char* why) {
    std::fprintf(stderr, "[%s not written: %s] %s: %s\n", table, why, cfClassName(sender).toUtf8().constData(),
                 text.toUtf8().constData());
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
    try {
        db::Query q(mainConnection());
        q.setSql(kOpaLogSql);
        bindLogRow(q, sender, text);
        q.exec();
    } catch (const std::exception& e) {
        logFallback("operation_log", sender, text, e.what());
    }
}

void cpSetSysErrLog2(const QObject* sender, const QString& text) {
    // Own connection: an error of the shared one must still be recorded.
    try {
        db::Connection con;
        con.open(cfDbConnecString(QString(), QString()));
        db::Query q(con);
        q.setSql(kErrLogSql);
        bindLogRow(q, sender, text);
        q.exec();
    } catch (const std::exception& e) {
        logFallback("syserr_log", sender, text, e.what());
    }
}

void cpSetSysErrLog(const QObject* sender, const std::exception& error) {
    const QString sep = QStringLiteral("\u051E\u051E");
    cpSetSysErrLog2(sender, demangledClass(error) + sep + errorMessage(error) + sep);
}

}  // namespace bokla
