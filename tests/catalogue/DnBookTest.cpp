/*
 * Prepares library 001 for the allocation tests and removes what they leave behind. Settings are
 * saved column by column, overwritten, and written back at the end of the scope, with the library
 * caches read again after each change. Registered records are recognised by an id above the
 * highest one at the start. The choice dialogs are replaced by functions that note the call and
 * return an answer the test has set.
 */
#include "tests/catalogue/DnBookTest.h"

#include <QApplication>
#include <QTest>

#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "tests/support/TestDb.h"

namespace bokla::test {

namespace {

void runBound(const QString& sql, const QVariantMap& params) {
    db::Query q(*pconMain);
    q.setSql(sql);
    q.bind(params);
    q.exec();
}

void refreshCaches() {
    cfGetM_Library(true);
    cfGetM_Library_Yobi(true);
    cfGetM_Network(true);
}

}  // namespace

// Every column has to be saved before the first update below, otherwise the test's own value would
// be restored. A test that changes a further column through set must have it in these lists, or
// the change outlives the scope.
AllocationLibrary::AllocationLibrary(int marcSelect, const QString& serviceUrl, int accnSize) {
    for (const char* c : {"marc_select", "license_key", "passwd", "accnsize", "marc_id", "marc_pass"})
        save(QStringLiteral("m_library"), QStringLiteral("id = '001'"), QLatin1String(c));
    for (const char* c :
         {"marc_uri", "protocol", "proxy_addr", "proxy_port", "proxy_user", "proxy_password", "proxy_basic"})
        save(QStringLiteral("m_network"), QStringLiteral("lib_id = '001'"), QLatin1String(c));
    for (const char* c : {"smallint_6", "smallint_7", "varchar_1"})
        save(QStringLiteral("m_library_yobi"), QStringLiteral("id = '001'"), QLatin1String(c));
    runBound(QStringLiteral("update m_library set marc_select = :s, license_key = 'L0001', passwd = 'pw', accnsize = :n"
                            " where id = '001'"),
             {{QStringLiteral("s"), marcSelect}, {QStringLiteral("n"), accnSize}});
    runBound(
        QStringLiteral("update m_network set marc_uri = :u, protocol = '1.1', proxy_port = '-0' where lib_id = '001'"),
        {{QStringLiteral("u"), serviceUrl}});
    exec(QStringLiteral("update m_library_yobi set smallint_7 = 0, varchar_1 = '1111110' where id = '001'"));
    refreshCaches();
}

AllocationLibrary::~AllocationLibrary() {
    // Written back in reverse order through a bound value, so a saved null returns as null and
    // text needs no quoting.
    for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it)
        runBound(QStringLiteral("update %1 set %2 = :v where %3").arg(it->table, it->column, it->where),
                 {{QStringLiteral("v"), it->value}});
    refreshCaches();
}

// The m_network table is keyed by lib_id, the other tables used here by id. The caches are read
// again so that the code under test sees the change at once.
void AllocationLibrary::set(const QString& table, const QString& assignments) {
    exec(QStringLiteral("update %1 set %2 where %3 = '001'")
             .arg(table, assignments,
                  table == QLatin1String("m_network") ? QStringLiteral("lib_id") : QStringLiteral("id")));
    refreshCaches();
}

// A missing row is saved as an empty value; the later update then matches nothing and does no
// harm.
void AllocationLibrary::save(const QString& table, const QString& where, const QString& column) {
    db::Query q(*pconMain);
    q.openSql(QStringLiteral("select %1 from %2 where %3").arg(column, table, where));
    mSaved.push_back({table, where, column, q.eof() ? QVariant() : q.value(0)});
}

// With 120 as the highest id, everything from 121 on belongs to the scope. The object must
// therefore exist before the test registers anything.
RegisteredRows::RegisteredRows() {
    mMark = scalar(QStringLiteral("select coalesce(max(book_id), 0) from book")).toInt();
}

RegisteredRows::~RegisteredRows() {
    const QVariantMap p{{QStringLiteral("m"), mMark}};
    // Copies without a record number have no id to compare with the mark, so they are deleted as
    // well. Copies go before the records they belong to.
    runBound(QStringLiteral("delete from book_local where book_id > :m or book_id is null"), p);
    for (const char* t : {"book_writer", "book_keyword", "book_item", "book_contents", "book_studylist",
                          "book_aboutwriter", "book_marc", "book_review", "book"})
        runBound(QStringLiteral("delete from %1 where book_id > :m").arg(QLatin1String(t)), p);
}

// The highest id counts as the newest because records take rising numbers.
int RegisteredRows::bookOf(const QString& jpno) {
    return cfGetSqlValue(QString(), QStringLiteral("select coalesce(max(book_id), 0) from book where jpno = :j"),
                         {{QStringLiteral("j"), jpno}})
        .toInt();
}

void toggle(QWidget* box) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
}

// The real links are copied before they are replaced, so a test can still call them. The
// replacements hold a pointer to this object, which must stay where it is while they are in use.
// Answers and flags are read at the time of the call, so a test may change them after
// construction.
LinkRecorder::LinkRecorder() : original(dnBookLinks()) {
    TDnBookLinks& l = dnBookLinks();
    l.bookSelect = [this](QWidget*, const QString& jpno) {
        bookSelects.push_back(jpno);
        return bookSelectAnswer;
    };
    l.saiHikiate = [this](QWidget*) {
        ++saiHikiates;
        return saiHikiateAnswer;
    };
    l.localSetteiFlags = [this] { return flags; };
}

}  // namespace bokla::test
