#pragma once
// Copies dealt to the reservations of their title outside the counter, and reservations
// that follow copies when records are split or merged. All on pstrLibCode; each call is
// one unit of work (inside the caller's transaction when it holds one).
#include <QString>
#include <QStringList>
#include <QVector>

namespace bokla {

namespace db {
class Connection;
class Query;
}

// Takes the library's reservation lock until the end of the connection's transaction:
// writers that give out reservation ids or queue numbers (MAX + 1) and check a user's
// open reservations hold it, so two workstations never give out one number twice.
void cpLockReserveIds(db::Connection& conn);
// The same lock as a statement of its own, the library bound as lib (":lib", ":p1").
QString cfLockReserveIdsSql(const QString& lib);
// The same lock taken once the rows a locking query ("select ... for update") selects are
// held, in one statement: the order the counter takes them in (a copy or its loan first).
QString cfLockReserveIdsAfterSql(const QString& lib, const QString& lockRows);

// The library's next reservation id and the title's next queue number among its valid rows.
// The caller holds cpLockReserveIds in its transaction.
int cfNextReserveId(db::Connection& conn);
int cfNextReserveSortNo(db::Connection& conn, int bookId);
// The same as scalar sub-selects; lib and book are parameters or columns of the statement.
QString cfNextReserveIdSql(const QString& lib);
QString cfNextReserveSortNoSql(const QString& lib, const QString& book);

// The columns of reserve that copy a row when the reservation is written, without their
// prefix and in the table's order: u_x the user's x, l_x the copy's x.
struct TReserveSnapshotColumns {
    QStringList user;
    QStringList copy;
};
TReserveSnapshotColumns cfReserveSnapshotColumns(db::Connection& conn);

struct TReserveOrder {
    int intId = 0;
    QString strPutAccn;
    QString strNewPutAccn;
};

struct TReserveBook {
    int intBookId = 0;
    int intReserveId = 0;
    int intSortNo = 0;
    QString strPutAccn;
};

// Gives the copy to the first waiting reservation of the title without a copy, from queue
// position firstSortNo on (-1: the whole queue). Nobody waiting: with keepWhenNone the copy
// stays on the shelf as a reservation without a user. Returns the reserve rows written.
int cfSetReservePutAccn(db::Query& query, int bookId, const QString& accn, int firstSortNo, bool keepWhenNone,
                        bool workList);
// Moves the set-aside copies of the title to the front of its queue, in their order;
// returns the reservations whose copy changed.
int cfReorderReservePutAccn(db::Query& query, int bookId, int firstSortNo, bool workList);
// Cancels the user's reservations and passes their copies on; returns the rows cancelled.
int cfCancelUserReservePut(db::Query& query, const QString& userId);

struct TReserveTougouList {
    int book_id = 0;
    QString accn;  // empty: every reservation of the record
};

struct TToriokiOnlyList {
    QString lib_id;
    int id = 0;
    QString put_accn;
};

// The reservations holding the copy move to the new record; true when a valid one moved.
bool cfMoveReserveBook(int oldBookId, const QString& accn, int newBookId);
// Merges the queues of the listed records into the new record's queue; true when a valid,
// not yet lent reservation of another record than the first entry's was among them.
bool cfReserveTougou(int newBookId, const QVector<TReserveTougouList>& list);

}  // namespace bokla
