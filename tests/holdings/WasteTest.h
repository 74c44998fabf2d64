#pragma once
// Shared pieces of the withdrawal tests: the library's spare settings and the logged-in operator for one
// scope, the list and the copies' withdrawal columns read back.
#include <QDate>
#include <QStringList>
#include <QVariant>

#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/Func2.h"
#include "foundation/db/Query.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

// Spare settings of library 001 (m_library_yobi) for one scope: privacy level smallint_3, future dates
// smallint_7.
class LibrarySpare {
public:
    LibrarySpare(const char* column, const QVariant& value) : mColumn(QLatin1String(column)) {
        mOld = scalar(QStringLiteral("select %1 from m_library_yobi where id = '001'").arg(mColumn));
        set(value);
    }
    ~LibrarySpare() { set(mOld); }

private:
    void set(const QVariant& v) {
        exec(QStringLiteral("update m_library_yobi set %1 = %2 where id = '001'")
                 .arg(mColumn, v.isNull() ? QStringLiteral("null") : v.toString()));
        cfGetM_Library_Yobi(true);
    }
    QString mColumn;
    QVariant mOld;
};

// An operator of library 001 logged in for the scope; settings are columns of its row.
struct WasteOperator {
    TestRows rows;
    int old = precAuthoperate.id;
    explicit WasteOperator(const QString& settings) {
        precAuthoperate.id = rows.addOperator(QStringLiteral("除籍係"));
        if (!settings.isEmpty())
            exec(QStringLiteral("update m_authoperate set %1 where id = %2").arg(settings).arg(precAuthoperate.id));
        cfGetM_Authoperate(true);
    }
    ~WasteOperator() {
        precAuthoperate.id = old;
        cfGetM_Authoperate(true);
    }
};

// This workstation's list emptied now and at the end of the scope.
inline void emptyListAtEnd(TestRows& rows) {
    auto clear = [] {
        exec(QStringLiteral("delete from tmp_waste where lib_id = '001' and client_key = ") +
             cfAddQuote(cfGetClientKey()));
    };
    clear();
    rows.onCleanup(clear);
}

inline QStringList addCopies(TestRows& rows, int n, const QString& lossId = QString()) {
    QStringList a;
    for (int i = 0; i < n; ++i) {
        CopyRow c;
        c.lossId = lossId;
        a << rows.addCopy(c);
    }
    return a;
}

struct LossColumns {
    QString lossId;
    QString lossDate;  // yyyy/MM/dd or empty
    int syncFlg = 0;
};
inline LossColumns lossOf(const QString& accn) {
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select loss_id, loss_date, sync_flg from book_local where lib_id = '001' and accn = :a"));
    q.bind(QStringLiteral("a"), accn);
    q.open();
    return {q.str(QStringLiteral("loss_id")), cfDateText(q.value(QStringLiteral("loss_date"))),
            q.i32(QStringLiteral("sync_flg"))};
}

inline QString today() { return cfDateStr(scalar(QStringLiteral("select current_date")).toDate()); }
inline QString dayFromToday(int days) {
    return cfDateStr(scalar(QStringLiteral("select current_date + %1").arg(days)).toDate());
}

}  // namespace bokla::test
