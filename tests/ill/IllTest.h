/*
 * Puts the test database and a few process-wide variables into a known state for one test, and
 * undoes this when the objects that set it go out of scope. The library fixture writes its
 * database rows before it calls cfGetM_Library, and its destructor keeps to the same order. Two
 * smaller guards swap pconMain and pIllExchangeHook, so that the code under test works on another
 * connection or gets its answers from the test. The restore helper signs in with the key and
 * password the fixture has written, so a test needs a living fixture before it calls it.
 */
#pragma once
// The inter-library-loan tests' library: "001" registered at the server as "S001", its
// inter-library-loan tables emptied, rows of the history as the server sends them.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/PlayWave.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "foundation/TextConv.h"
#include "foundation/Scramble.h"
#include "foundation/NumDate.h"
#include "foundation/CheckDigit.h"
#include "foundation/Barcode.h"
#include "foundation/MasterList.h"
#include "foundation/ImeReading.h"
#include "ill/FuncIll.h"
#include "ill/IllDataRestore.h"
#include "tests/fakes/ill/IllServerFake.h"
#include "tests/support/TestDb.h"

namespace bokla::test {

// Truncated one by one without cascade, so PostgreSQL would refuse a table here that another
// table's foreign key refers to.
inline const QStringList kIllTables = {QStringLiteral("ill_lend"), QStringLiteral("ill_lend_book"),
                                       QStringLiteral("ill_borrow"), QStringLiteral("ill_borrow_book"),
                                       QStringLiteral("ill_borrow_book_log")};

// Copies the restore re-creates carry accession numbers beginning "ZI"; they go at the end.
inline void removeIllCopies() {
    // Writers and books are found through book_local, so its rows must go last: with them gone,
    // both subqueries would be empty and the other rows would stay.
    exec(QStringLiteral(
        "delete from book_writer where book_id in (select book_id from book_local where accn like 'ZI%')"));
    exec(QStringLiteral("delete from book where book_id in (select book_id from book_local where accn like 'ZI%')"));
    exec(QStringLiteral("delete from book_local where accn like 'ZI%'"));
}

// A school's account at a server, without a proxy.
inline TIllSettings illAccountAt(const QString& url, const QString& code, const QString& passwd,
                                 const QString& protocol = QStringLiteral("1.1")) {
    TIllSettings s;
    s.pstrIllURL = url;
    s.pstrLicenseKey = code;
    s.pstrLibPasswd = passwd;
    s.pstrProtocolVersion = protocol;
    s.pstrProxyUse = QStringLiteral("0");
    return s;
}

// The program's main connection for one scope: another workstation's, in a test.
class MainConnectionScope {
public:
    // Keeps only the address, so the connection must outlive the scope. The previous pointer comes
    // back at the end, which lets scopes nest.
    explicit MainConnectionScope(db::Connection& c) : mOld(pconMain) { pconMain = &c; }
    ~MainConnectionScope() { pconMain = mOld; }
    MainConnectionScope(const MainConnectionScope&) = delete;
    MainConnectionScope& operator=(const MainConnectionScope&) = delete;

private:
    db::Connection* mOld;
};

// The server's side of an exchange given by the test (no network), reset at the end of scope.
struct ExchangeHook {
    // Unlike MainConnectionScope this does not remember an earlier hook: the end of any scope
    // leaves the hook empty, so an inner one also ends the outer one's effect.
    explicit ExchangeHook(TIllExchange hook) { pIllExchangeHook = std::move(hook); }
    ~ExchangeHook() { pIllExchangeHook = {}; }
};

// A second workstation, for the length of a call, on the thread that asks the server.
template <class F>
auto asWorkstation(db::Connection& c, F f) {
    // Lives until f has returned and its result is made; the old connection comes back when f
    // throws, too.
    MainConnectionScope workstation(c);
    return f();
}

// Declare it first in a test: locals are destroyed in reverse order, so its cleanup then runs
// after that of the other helpers.
class IllLibrary {
public:
    IllLibrary() {
        // Must be read before the update below overwrites it, as the destructor writes it back.
        mOldKey = scalar(QStringLiteral("select coalesce(license_key, '') from m_library where id = '001'")).toString();
        // The key and password are those runIllRestore sends. Size 8 fits the tests' numbers, such
        // as ZI000801.
        exec(QStringLiteral("update m_library set license_key = 'S001', passwd = 'pw', accnsize = 8 where id = '001'"));
        for (const QString& t : kIllTables) exec(QStringLiteral("truncate table ") + t);
        exec(QStringLiteral("update m_library_yobi set smallint_5 = null, date_4 = null where id = '001'"));
        cfGetM_Library(true);
        mPause = pintIllRestorePauseMs;
        pintIllRestorePauseMs = 0;
    }
    ~IllLibrary() {
        pintIllRestorePauseMs = mPause;
        for (const QString& t : kIllTables) exec(QStringLiteral("truncate table ") + t);
        removeIllCopies();
        // Copies still marked here have numbers outside "ZI". They are not the tests' to delete,
        // so only their loan columns are cleared.
        exec(QStringLiteral(
            "update book_local set ill_flg = null, ill_lib_id = null, ill_lib_name = null,"
            " ill_term_date = null, ill_barcode = null, ill_return_date = null where ill_flg is not null"));
        exec(QStringLiteral("update m_library set license_key = '%1', passwd = null where id = '001'").arg(mOldKey));
        cfGetM_Library(true);
    }

private:
    QString mOldKey;
    int mPause = 0;
};

// One row of restore.php: 31 TAB-separated fields.
struct HistRow {
    QByteArray kind = "L";
    QByteArray code;
    QByteArray accn;
    QByteArray barcode;
    QByteArray lender = "S001", lenderName = "ボクラ小学校";
    QByteArray borrower = "S002", borrowerName = "となり小学校";
    QByteArray title = "相互貸借の本";
    QByteArray missing;
    QByteArray lent = "2026/04/01", due = "2026/04/30", returned, inspected;
    QByteArray line(int seq = 1) const {
        // Without a barcode the accession number serves as one: ZI000801 then fills fields 8 and
        // 9, and field 10 is its length, 8. The length counts characters after decoding, not UTF-8
        // bytes.
        const QByteArray bar = barcode.isEmpty() ? accn : barcode;
        QList<QByteArray> f = {QByteArray::number(seq),
                               kind,
                               code,
                               lender,
                               lenderName,
                               borrower,
                               borrowerName,
                               accn,
                               bar,
                               QByteArray::number(QString::fromUtf8(bar).size()),
                               "9784000000001",
                               "4000000001",
                               title,
                               "ソウゴタイシャクノホン",
                               "　",
                               "　",
                               "　",
                               "山田太郎//佐藤花子【絵】",
                               "ヤマダタロウ//サトウハナコ",
                               "ボクラ出版",
                               "ボクラシュッパン",
                               "2024.03",
                               "913",
                               "120",
                               "1200",
                               "913ヤ",
                               missing.isEmpty() ? " " : missing,
                               lent,
                               due,
                               returned,
                               inspected};
        // Fields are known by position alone, and a TAB inside a member would shift those after
        // it. No line end is added.
        return f.join('\t');
    }
};

inline bool runIllRestore(const fakes::IllServerFake& server, int accnsize = 8) {
    return cfIllDataRestore(nullptr, nullptr, illAccountAt(server.url(), QStringLiteral("S001"), QStringLiteral("pw")),
                            accnsize, QStringLiteral("001"), false);
}

}  // namespace bokla::test
