/*
 * Keeps one filtered table per kind of settings row and hands out references to it, so that
 * repeated reads share the open row. A getter creates its table on first use, narrows it to the
 * current library or operator, and reads it again when asked. The cpClose functions drop the
 * tables, so a reference must not be kept across them. cpGetAcsLibrary stands apart: it fills
 * paryAcsLibrary from its own queries.
 */
#include "foundation/SettingsCache.h"

#include <stdexcept>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {
TablePtr mtblM_Library;
TablePtr mtblM_Library_Yobi;
TablePtr mtblM_Network;
TablePtr mtblM_Authoperate;
TablePtr mtblM_Authoperate_Yobi;
}  // namespace

namespace {
// Runs at every get, which is how a change of library or operator reaches a cached table. An open
// table with the wanted filter is left alone; with another filter it is closed first and reopened
// on the new row.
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

// Operator 9999 shares the settings row of operator 1.
int cacheOperatorId() { return precAuthoperate.id == 9999 ? 1 : precAuthoperate.id; }
}  // namespace

// The name is matched without regard to case, and any table but these three throws. m_network is
// filtered by lib_id, the other two by id.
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
            // Reads id as a probe that the row is usable. Attempts 1 to 10 reopen the table after
            // a failure; the eleventh passes the error on to the caller.
            for (int attempt = 1;; ++attempt) {
                try {
                    (void)t.fieldByName(QStringLiteral("id")).toString();
                    break;
                } catch (const db::DbError&) {
                    if (attempt >= 11) throw;
                    // Reopens by hand, since narrow would do nothing for an active table whose
                    // filter is already the wanted one.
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
// After a reset the next getter builds and opens a new table.
void cpCloseM_Library() { mtblM_Library.reset(); }
void cpCloseM_Library_Yobi() { mtblM_Library_Yobi.reset(); }
void cpCloseM_Network() { mtblM_Network.reset(); }

namespace {
// expected must be in lower case, as it is compared with the lowered name. The check keeps a cache
// from being set up for another table.
db::Table& operatorCache(TablePtr& cache, const QString& expected, const QString& tableName, bool requery) {
    if (tableName.toLower() != expected)
        throw std::invalid_argument(("no operator cache for table " + tableName).toStdString());
    if (!cache) {
        cache = cfMkTable(false);
        cache->setTableName(tableName);
    }
    narrow(*cache, QStringLiteral("id = ") + QString::number(cacheOperatorId()));
    // Asks for the row again outright, without the freshness limit used for the library tables.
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

// The list is cleared first, so an unknown operator ends up with no libraries and not with those
// of the previous one.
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
    // An operator without a lib_id gets every library of kind 1. With one, the list holds just
    // that library, and stays empty if its kind is not 1.
    if (!libId.isEmpty()) lib->addLine(QStringLiteral("   and id = ") + cfAddQuote(libId));
    lib->open();
    for (; !lib->eof(); lib->next())
        paryAcsLibrary.append({lib->str(QStringLiteral("id")), lib->str(QStringLiteral("libname"))});
}

}  // namespace bokla
