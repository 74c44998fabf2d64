/*
 * Supplies scoped changes for the search tests: another open menu group, a block of numbered
 * records with one copy each, and the result list's template in the program's Excel folder. They
 * touch a global value, database tables and a real folder, so the destructors or the TestRows
 * cleanup put things back when the scope ends.
 */
#include "tests/search/SearchTest.h"

#include <QDir>
#include <QFile>

#include "shell/Main.h"
#include "foundation/SettingsFile.h"

namespace bokla::test {

// The old group is saved in the initializer, before the body overwrites it, so nested scopes
// unwind to the right value.
MenuGroup::MenuGroup(int group) : mOld(pintDispMenu) { pintDispMenu = group; }
MenuGroup::~MenuGroup() { pintDispMenu = mOld; }

QVector<int> addNumberedRecords(TestRows& rows, const QString& prefix, int n) {
    // Ids start above 900000 even when the table is empty or its ids are small: with a maximum of
    // 1200 and n = 3 the records are 900001 to 900003.
    const int first =
        scalar(QStringLiteral("select greatest(coalesce(max(book_id), 0), 900000) + 1 from book")).toInt();
    const QString accnBase = QStringLiteral("N%1").arg(first);
    db::Query q(*pconMain);
    // lpad also cuts longer text, so g = 1000 would give 100 again; titles and copy numbers stay
    // distinct for n up to 1000.
    q.setSql(QStringLiteral("insert into book (book_id, title1, sub_title, publica, pubyear, writerlist, valid_flg)"
                            " select :first + g, :prefix || lpad(g::text, 3, '0'), '副題' || g, '出版社' || (g % 7),"
                            " (2000 + g % 20)::text, '著者' || g, 1 from generate_series(0, :n - 1) g"));
    q.bind(QStringLiteral("first"), first);
    q.bind(QStringLiteral("prefix"), prefix);
    q.bind(QStringLiteral("n"), n);
    q.exec();
    q.setSql(
        QStringLiteral("insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, ren_id, open_flg,"
                       " lost_id, unknown_flg, askmarc_str)"
                       " select '001', :base || lpad(g::text, 3, '0'), :first + g, 1, '01', '0', 0, 0, 0,"
                       " '913 ' || g from generate_series(0, :n - 1) g"));
    q.bind(QStringLiteral("base"), accnBase);
    q.bind(QStringLiteral("first"), first);
    q.bind(QStringLiteral("n"), n);
    q.exec();
    rows.onCleanup([first, n] {
        exec(QStringLiteral("delete from book_local where book_id between %1 and %2").arg(first).arg(first + n - 1));
        exec(QStringLiteral("delete from book where book_id between %1 and %2").arg(first).arg(first + n - 1));
    });
    QVector<int> ids;
    for (int i = 0; i < n; ++i) ids << first + i;
    return ids;
}

ListTemplate::ListTemplate() {
    QDir().mkpath(cfGetXlsPath());
    const QString name = QStringLiteral("蔵書検索結果一覧.xls");
    // QFile::copy does not overwrite, so a file left in the folder would make the copy fail.
    QFile::remove(cfGetXlsPath() + name);
    if (!QFile::copy(sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name))
        ADD_FAILURE() << "template not copied";
}

ListTemplate::~ListTemplate() { QFile::remove(cfGetXlsPath() + QStringLiteral("蔵書検索結果一覧.xls")); }

}  // namespace bokla::test
