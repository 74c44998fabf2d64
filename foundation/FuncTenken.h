#pragma once
// One stock-check scan: recorded once per accession number of the library, in scan order,
// and the copy marked as checked.
#include <QString>
#include <QVector>

namespace bokla {

namespace db {
class Query;
}

// A place of the stock-check scope, as the scope table holds it: the text "NULL" stands for
// copies without a home place (or shelf location); an empty putplace_id takes the whole place.
struct TTenkenPlace {
    QString possess_id;
    QString putplace_id;
};
// No places: every copy is in scope.
using TTenkenScope = QVector<TTenkenPlace>;

// The scope as a condition over book_local's hon_possess_id / hon_putplace_id (empty for
// every place), its values as parameters :tpN / :tsN that cpBindTenkenScope binds. Built
// afresh from the scope rows where it is needed instead of kept as text (pstrTenkenWhere).
QString cfTenkenScopeSql(const TTenkenScope& scope);
void cpBindTenkenScope(db::Query& query, const TTenkenScope& scope);

// 0 when recorded (or blank), -1 when the copy exists but lies outside the scope (nothing
// written). renumber moves a number scanned again to the end of the scan order.
// The scope's ids are bound as values; one unit of work.
int cfSetTenken(db::Query& query, const QString& accn, bool renumber, const TTenkenScope& scope = {});

}  // namespace bokla
