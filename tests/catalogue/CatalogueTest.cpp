/*
 * Changes the surroundings of a catalogue test for one scope and puts them back afterwards. The
 * guards save a value in their constructor and restore it in their destructor, so nested guards
 * must end in reverse order, as local variables do. Rows are handled differently: their deletion
 * is handed to TestRows when they are made or announced, and runs with its clean-up. The
 * work-record readers at the end look only at the rows of the client key they are given.
 */
#include "tests/catalogue/CatalogueTest.h"

#include <QFile>

#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"

namespace bokla::test {

// The previous key is copied before sCurrent is overwritten. With "A" set and "B" nested inside
// it, the end of "B" brings the hook back to "A".
Workstation::Workstation(TestRows& rows, const QString& key) : mKey(key), mPrevious(sCurrent) {
    rows.removeWorkRecordAtEnd(key);
    sCurrent = key;
    setWorkClientKeyHook([key] { return key; });
}

Workstation::~Workstation() {
    sCurrent = mPrevious;
    // An empty key means there was no outer workstation, so the hook itself is removed.
    if (mPrevious.isEmpty())
        setWorkClientKeyHook(nullptr);
    else
        setWorkClientKeyHook([k = mPrevious] { return k; });
}

NdcRules::NdcRules(int len, int ehon, int kClass, bool hasRow) {
    mEhon = scalar(QStringLiteral("select sorvi_ehon_class from m_library where id = '001'"));
    mK = scalar(QStringLiteral("select k_class from m_library where id = '001'"));
    // The word 'none' records that there is no row to put back; the cast to text lets it share a
    // column with the length.
    mLen = scalar(
        QStringLiteral("select coalesce((select len::text from m_lib_class where lib_id = '001' and id = 1), 'none')"));
    exec(QStringLiteral("update m_library set sorvi_ehon_class = %1, k_class = %2 where id = '001'")
             .arg(ehon)
             .arg(kClass));
    exec(QStringLiteral("delete from m_lib_class where lib_id = '001' and id = 1"));
    if (hasRow) exec(QStringLiteral("insert into m_lib_class (lib_id, id, len) values ('001', 1, %1)").arg(len));
}

NdcRules::~NdcRules() {
    // A null has to be written as the word null, since its text is empty and would leave the
    // assignment without a value.
    auto lit = [](const QVariant& v) { return v.isNull() ? QStringLiteral("null") : v.toString(); };
    exec(QStringLiteral("update m_library set sorvi_ehon_class = %1, k_class = %2 where id = '001'")
             .arg(lit(mEhon), lit(mK)));
    exec(QStringLiteral("delete from m_lib_class where lib_id = '001' and id = 1"));
    if (mLen.toString() != QLatin1String("none"))
        exec(QStringLiteral("insert into m_lib_class (lib_id, id, len) values ('001', 1, %1)").arg(mLen.toString()));
    // Reads the library row again, so the cache does not go on serving the test's rules.
    cfGetM_Library(true);
}

// The replacements make their input visible in the result: mark "X" becomes "AM[X]", and price
// text " 1200 " gives 1200 before and 2400 as the price. Blank text leaves both numbers as they
// were.
MarkHooks::MarkHooks() : mSaved(recordHooks()) {
    recordHooks().convAuthMarc = [](const QString& r) { return QStringLiteral("AM[") + r + QLatin1Char(']'); };
    recordHooks().convPrice = [](QString& text, double& price, double& before) {
        text = text.trimmed();
        if (text.isEmpty()) return;
        before = text.toDouble();
        price = before * 2;
    };
}

MarkHooks::~MarkHooks() { recordHooks() = mSaved; }

void useOwnMarcDb() { useMarcDatabase(); }

QString addMarcRow(TestRows& rows, QVariantMap columns) {
    // Counts for the whole run, giving A000001, A000002 and so on; a caller's own tg001 uses up no
    // number.
    static int serial = 0;
    if (!columns.contains(QStringLiteral("tg001")))
        columns.insert(QStringLiteral("tg001"), QStringLiteral("A%1").arg(++serial, 6, 10, QLatin1Char('0')));
    QStringList names, marks;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        names << it.key();
        // Each column name serves as its own parameter name, so the bind loop below can use the
        // same keys.
        marks << QLatin1Char(':') + it.key();
    }
    QueryPtr q = cfMkQuery(true);
    q->setSql(QStringLiteral("insert into marc (%1) values (%2)").arg(names.join(','), marks.join(',')));
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) q->bind(it.key(), it.value());
    q->exec();
    const QString id = columns.value(QStringLiteral("tg001")).toString();
    // Runs after this function has returned, so the id is captured by copy.
    rows.onCleanup([id] {
        QueryPtr d = cfMkQuery(true);
        d->setSql(QStringLiteral("delete from marc where tg001 = :no"));
        d->bind(QStringLiteral("no"), id);
        d->exec();
    });
    return id;
}

void removeRecordAtEnd(TestRows& rows, int bookId) {
    rows.onCleanup([bookId] {
        // The child tables come first and book last, so no child row is left pointing at a deleted
        // record.
        for (const char* t : {"book_writer", "book_keyword", "book_item", "book_contents", "book_studylist",
                              "book_aboutwriter", "book_marc", "book_review", "book"})
            exec(QStringLiteral("delete from %1 where book_id = %2").arg(QLatin1String(t)).arg(bookId));
    });
}

namespace {
// Gives an empty value when the workstation has no such row. Table, condition and column become
// part of the statement text; only the key is bound.
QVariant workValue(const QString& table, const QString& where, const QString& clientKey, const QString& column) {
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select %1 from %2 where client_key = :k and %3").arg(column, table, where));
    q.bind(QStringLiteral("k"), clientKey);
    q.open();
    return q.eof() ? QVariant() : q.value(0);
}
}  // namespace

QVariant workBook(const QString& clientKey, const QString& column) {
    return workValue(QStringLiteral("tmp_book"), QStringLiteral("book_id = 1"), clientKey, column);
}

QVariant workLocal(const QString& clientKey, const QString& column) {
    return workValue(QStringLiteral("tmp_book_local"), QStringLiteral("lib_id = '001'"), clientKey, column);
}

}  // namespace bokla::test
