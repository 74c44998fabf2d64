/*
 * Reads and edits a four-level tree of one library: three category tables and the list of books
 * under a third-level category. A place in the tree is a TBookItemParent, and the helpers turn it
 * into a table name, a where clause and the matching binds, so one set of functions serves several
 * levels. The adds and moves open a transaction, lock the parent row and only then read the
 * numbers they build on. The library comes from the session's pstrLibCode, not from the caller. A
 * scan passes from text clean-up to the copy lookup, the lock, the duplicate check and the insert.
 */
#include "printing/reading/BookListData.h"

#include "foundation/Barcode.h"
#include "foundation/Session.h"
#include "foundation/TextConv.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// Indexed by level, which starts at 1, so slot 0 is only a filler.
const char* const blKTables[] = {"", "book_item1", "book_item2", "book_item3", "book_list"};
// Indexed from 0: entry i is the column that holds the id of the ancestor at level i + 1. A row of
// level n therefore uses the first n - 1 entries.
const char* const blKParentCols[] = {"book_item1_id", "book_item2_id", "book_item3_id"};

QString blTableOf(const TBookItemParent& p) { return QLatin1String(blKTables[p.level]); }

// "lib_id = :lid and book_item1_id = :b1 ..." for the rows under the parent.
QString blParentWhere(const TBookItemParent& p, const QString& alias = QString()) {
    const QString a = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    QString w = a + QStringLiteral("lib_id = :lid");
    // Level 3 with alias t gives "t.lib_id = :lid and t.book_item1_id = :b1 and t.book_item2_id =
    // :b2"; level 1 gives the library alone.
    for (int i = 0; i < p.level - 1; ++i)
        w += QStringLiteral(" and %1%2 = :b%3").arg(a, QLatin1String(blKParentCols[i])).arg(i + 1);
    return w;
}

// Fills exactly the placeholders blParentWhere writes for the same p, so the two must be called
// with the same level and their loops must change together.
void blBindParent(db::Query& q, const TBookItemParent& p) {
    q.bind(QStringLiteral("lid"), pstrLibCode);
    const int ids[] = {p.b1, p.b2, p.b3};
    for (int i = 0; i < p.level - 1; ++i) q.bind(QStringLiteral("b%1").arg(i + 1), ids[i]);
}

// The parent row locked for the rest of the transaction (the library's first level by an
// advisory lock); false when the parent is gone.
bool blLockParent(db::Connection& c, const TBookItemParent& p) {
    // Must run inside a transaction, as both kinds of lock last until it ends. First-level rows
    // have no parent row to lock, so a key made from the library code stands in for one.
    db::Query q(c);
    if (p.level == 1) {
        q.setSql(QStringLiteral("select pg_advisory_xact_lock(hashtext('book_item1:' || :lid))"));
        q.bind(QStringLiteral("lid"), pstrLibCode);
        q.open();
        return true;
    }
    // The parent is itself a row one level up: for level 3 with b1 = 5 and b2 = 7 this locks the
    // book_item2 row with book_item1_id = 5 and id = 7. If another transaction deletes that row
    // while this one waits, the select comes back empty and the result is false.
    const TBookItemParent up{p.level - 1, p.b1, p.b2, p.b3};
    const int ids[] = {p.b1, p.b2, p.b3};
    q.setSql(
        QStringLiteral("select 1 from %1 where %2 and id = :pid for update").arg(blTableOf(up), blParentWhere(up)));
    blBindParent(q, up);
    q.bind(QStringLiteral("pid"), ids[p.level - 2]);
    q.open();
    return !q.isEmpty();
}

// The number of shown books under a category row of the alias.
QString blBookCountSql(int level, const QString& alias) {
    // The subquery is tied to the outer row by its ancestors' columns and, at the last step, by
    // its own id. Level 2 with alias t compares book_item1_id with t.book_item1_id and
    // book_item2_id with t.id. Only the book entry's own valid_flg is tested, not the flags of the
    // categories between.
    QString w = QStringLiteral("bl.lib_id = %1.lib_id").arg(alias);
    for (int i = 0; i < level; ++i)
        w += QStringLiteral(" and bl.%1 = %2.%3")
                 .arg(QLatin1String(blKParentCols[i]), alias,
                      i == level - 1 ? QStringLiteral("id") : QLatin1String(blKParentCols[i]));
    return QStringLiteral("(select count(bl.id) from book_list bl where %1 and bl.valid_flg = 1)").arg(w);
}

struct blTOrderRow {
    int id, sortNo;
};

QVector<blTOrderRow> blOrderRows(db::Connection& c, const TBookItemParent& p, bool shownOnly) {
    db::Query q(c);
    q.setSql(QStringLiteral("select id, coalesce(sort_no, 0) as sort_no from %1 where %2%3 order by sort_no, id")
                 .arg(blTableOf(p), blParentWhere(p), shownOnly ? QStringLiteral(" and valid_flg = 1") : QString()));
    blBindParent(q, p);
    q.open();
    QVector<blTOrderRow> out;
    for (; !q.eof(); q.next()) out.push_back({q.i32(QStringLiteral("id")), q.i32(QStringLiteral("sort_no"))});
    return out;
}

void blSetSortNo(db::Connection& c, const TBookItemParent& p, int id, int sortNo) {
    db::Query q(c);
    // The parent's conditions are needed beside the id, because ids are numbered per parent and
    // the same id can occur under another one.
    q.setSql(QStringLiteral("update %1 set sort_no = :s where %2 and id = :id").arg(blTableOf(p), blParentWhere(p)));
    blBindParent(q, p);
    q.bind(QStringLiteral("s"), sortNo);
    q.bind(QStringLiteral("id"), id);
    q.exec();
}

// max + 1 of id and sort number over every row of the parent, hidden ones included.
std::pair<int, int> blNextIdAndSort(db::Connection& c, const TBookItemParent& p) {
    // Call it with the parent locked; otherwise two workstations could read the same maximum and
    // insert the same id. An aggregate without grouping returns one row even for an empty parent,
    // which then gives 1 and 1.
    db::Query q(c);
    q.setSql(
        QStringLiteral("select coalesce(max(id), 0) as maxid, coalesce(max(sort_no), 0) as maxsort_no from %1 where %2")
            .arg(blTableOf(p), blParentWhere(p)));
    blBindParent(q, p);
    q.open();
    return {q.i32(QStringLiteral("maxid")) + 1, q.i32(QStringLiteral("maxsort_no")) + 1};
}

// The row swapped with its shown neighbour, all inside the caller's transaction.
bool blMoveRow(db::Connection& c, const TBookItemParent& p, int id, bool up) {
    QVector<blTOrderRow> shown = blOrderRows(c, p, true);
    int at = -1;
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i].id == id) at = i;
    const int other = up ? at - 1 : at + 1;
    // Covers an id that is not among the shown rows as well as the first row going up and the last
    // going down. Nothing has been written at this point.
    if (at < 0 || other < 0 || other >= shown.size()) return false;
    if (shown[at].sortNo == shown[other].sortNo) {
        // Equal numbers cannot be swapped: number every row of the parent apart, in order.
        const QVector<blTOrderRow> all = blOrderRows(c, p, false);
        // Hidden rows are numbered too, so they keep their place. With ids 1, 2, 3 all at 0 and 2
        // hidden, the numbers become 1, 2, 3; moving id 3 up then gives it 1 and gives id 1 the 3.
        for (int i = 0; i < all.size(); ++i)
            if (all[i].sortNo != i + 1) blSetSortNo(c, p, all[i].id, i + 1);
        // Read again because the swap below needs the new numbers. The positions at and other
        // still hold, as the renumbering keeps the order.
        shown = blOrderRows(c, p, true);
    }
    // Both writes take their numbers from the list in memory, so the first update does not disturb
    // the second.
    blSetSortNo(c, p, shown[at].id, shown[other].sortNo);
    blSetSortNo(c, p, shown[other].id, shown[at].sortNo);
    return true;
}

}  // namespace

QVector<TBookItemRow> cfReadBookItems(db::Connection& c, const TBookItemParent& p) {
    db::Query q(c);
    // All four parts go in through one arg call, so text already inserted is not searched again
    // for place markers. Levels 1 and 2 select an empty show_name to keep the result's columns the
    // same.
    q.setSql(
        QStringLiteral("select t.id, coalesce(t.sort_no, 0) as sort_no, t.kind_name, %1 as show_name, %2 as book_cnt"
                       " from %3 t where %4 and t.valid_flg = 1 order by t.sort_no, t.id")
            .arg(p.level == 3 ? QStringLiteral("t.show_name") : QStringLiteral("''"),
                 blBookCountSql(p.level, QStringLiteral("t")), blTableOf(p), blParentWhere(p, QStringLiteral("t"))));
    blBindParent(q, p);
    q.open();
    QVector<TBookItemRow> out;
    for (; !q.eof(); q.next())
        out.push_back({q.i32(QStringLiteral("id")), q.i32(QStringLiteral("sort_no")),
                       q.str(QStringLiteral("kind_name")), q.str(QStringLiteral("show_name")),
                       q.i32(QStringLiteral("book_cnt"))});
    return out;
}

int cfAddBookItem(db::Connection& c, const TBookItemParent& p, const QString& name, const QString& showName) {
    db::Transaction t(c);
    if (!blLockParent(c, p)) return 0;
    // Must follow the lock, which makes a second workstation wait here until this insert is
    // committed and counted in the maximum.
    const auto [id, sortNo] = blNextIdAndSort(c, p);
    // The two lists are built in step: each column needs its value at the same position. showName
    // is used at level 3 and ignored elsewhere.
    QStringList cols{QStringLiteral("lib_id")}, vals{QStringLiteral(":lid")};
    for (int i = 0; i < p.level - 1; ++i) {
        cols << QLatin1String(blKParentCols[i]);
        vals << QStringLiteral(":b%1").arg(i + 1);
    }
    cols << QStringLiteral("id") << QStringLiteral("sort_no") << QStringLiteral("kind_name")
         << QStringLiteral("valid_flg");
    vals << QStringLiteral(":id") << QStringLiteral(":s") << QStringLiteral(":name") << QStringLiteral("1");
    if (p.level == 3) {
        cols << QStringLiteral("show_name");
        vals << QStringLiteral(":show");
    }
    db::Query q(c);
    q.setSql(QStringLiteral("insert into %1 (%2) values (%3)")
                 .arg(blTableOf(p), cols.join(QStringLiteral(", ")), vals.join(QStringLiteral(", "))));
    blBindParent(q, p);
    q.bind(QStringLiteral("id"), id);
    q.bind(QStringLiteral("s"), sortNo);
    q.bind(QStringLiteral("name"), name);
    if (p.level == 3) q.bind(QStringLiteral("show"), showName);
    q.exec();
    t.commit();
    return id;
}

void cpSaveBookItem(db::Connection& c, const TBookItemParent& p, int id, const QString& name, const QString& showName) {
    // A single update without a parent lock, since it touches neither ids nor sort numbers. An id
    // that no longer exists matches no row, and nothing is reported.
    db::Query q(c);
    q.setSql(
        QStringLiteral("update %1 set kind_name = :name%2, updtime = now() where %3 and id = :id")
            .arg(blTableOf(p), p.level == 3 ? QStringLiteral(", show_name = :show") : QString(), blParentWhere(p)));
    blBindParent(q, p);
    q.bind(QStringLiteral("name"), name);
    if (p.level == 3) q.bind(QStringLiteral("show"), showName);
    q.bind(QStringLiteral("id"), id);
    q.exec();
}

void cpDeleteBookItem(db::Connection& c, const TBookItemParent& p, int id) {
    db::Transaction t(c);
    // The row first, then its descendants level by level: a workstation adding under any of
    // them holds that row's lock, so its addition is either waited for and deleted with the
    // rest, or finds its parent gone.
    const int ids[] = {p.b1, p.b2, p.b3};
    // The ids from the top category down to the row itself. There is room for three, so p.level
    // must be 1 to 3; single books go through cpDeleteBookListEntry.
    int path[3] = {0, 0, 0};
    for (int i = 0; i < p.level - 1; ++i) path[i] = ids[i];
    path[p.level - 1] = id;
    // The same ids serve each table, but the last one is matched against id in the row's own table
    // and against the parent column below it. For level 2 with b1 = 5 and id = 7, book_item2 is
    // filtered by book_item1_id = 5 and id = 7, then book_item3 and book_list by book_item1_id = 5
    // and book_item2_id = 7.
    for (int level = p.level; level <= 4; ++level) {
        QString w = QStringLiteral("lib_id = :lid");
        for (int i = 0; i < p.level; ++i)
            w += QStringLiteral(" and %1 = :k%2")
                     .arg(i == level - 1 ? QStringLiteral("id") : QLatin1String(blKParentCols[i]))
                     .arg(i);
        db::Query q(c);
        q.setSql(QStringLiteral("delete from %1 where %2").arg(QLatin1String(blKTables[level]), w));
        q.bind(QStringLiteral("lid"), pstrLibCode);
        for (int i = 0; i < p.level; ++i) q.bind(QStringLiteral("k%1").arg(i), path[i]);
        q.exec();
    }
    t.commit();
}

bool cfMoveBookItem(db::Connection& c, const TBookItemParent& p, int id, bool up) {
    db::Transaction t(c);
    // The lock keeps the order still between reading the neighbours and writing the swapped
    // numbers. False here means the parent is gone; false from blMoveRow means there was no
    // neighbour to swap with.
    if (!blLockParent(c, p)) return false;
    const bool moved = blMoveRow(c, p, id, up);
    t.commit();
    return moved;
}

QVector<TBookListRow> cfReadBookList(db::Connection& c, const TBookItemParent& p) {
    db::Query q(c);
    // The copy and its title are joined in brackets first, so they are found together or not at
    // all. As the outer join is a left join, an entry whose copy is missing or no longer valid
    // still appears, with title, author and places null. A putplace id is looked up together with
    // its possess id.
    q.setSql(QStringLiteral("select t.id, coalesce(t.sort_no, 0) as sort_no, t.accn, coalesce(t.book_id, 0) as book_id,"
                            " left(b.title1, 250) as title, left(b.writerlist, 250) as auth,"
                            " left(mp.kind_name, 250) as hon_possess, left(pp.kind_name, 250) as hon_putplace"
                            " from book_list t"
                            " left join (book_local bk join book b on b.book_id = bk.book_id)"
                            "   on bk.lib_id = t.lib_id and bk.accn = t.accn and bk.valid_flg = 1"
                            " left join m_possess mp on mp.lib_id = bk.lib_id and mp.id = bk.hon_possess_id"
                            " left join m_putplace pp on pp.lib_id = bk.lib_id and pp.possess_id = bk.hon_possess_id"
                            "   and pp.id = bk.hon_putplace_id"
                            " where %1 and t.valid_flg = 1 order by t.sort_no, t.id")
                 .arg(blParentWhere(p, QStringLiteral("t"))));
    blBindParent(q, p);
    q.open();
    QVector<TBookListRow> out;
    for (; !q.eof(); q.next())
        out.push_back({q.i32(QStringLiteral("id")), q.i32(QStringLiteral("sort_no")), q.str(QStringLiteral("accn")),
                       q.i32(QStringLiteral("book_id")), q.str(QStringLiteral("title")), q.str(QStringLiteral("auth")),
                       q.str(QStringLiteral("hon_possess")), q.str(QStringLiteral("hon_putplace"))});
    return out;
}

TBookScan cfAddBookScan(db::Connection& c, const TBookItemParent& p, const QString& text) {
    TBookScan r;
    // Width conversion comes before trimming and the empty test, so both see the converted text.
    // The two refusals below return without touching the database.
    const QString trimmed = cfZenToHank(text).trimmed();
    if (trimmed.isEmpty()) {
        r.msgKind = QStringLiteral("I");
        r.msgCode = QStringLiteral("00021");
        return r;
    }
    r.accn = cfMkAccn(trimmed, 0, true);
    if (r.accn.isEmpty()) {
        r.msgKind = QStringLiteral("I");
        r.msgCode = QStringLiteral("00100");
        return r;
    }
    return cfAddBookAccn(c, p, r.accn);
}

TBookScan cfAddBookAccn(db::Connection& c, const TBookItemParent& p, const QString& accn) {
    TBookScan r;
    r.accn = accn;
    db::Transaction t(c);
    {
        // The copy must be valid and joined to a book. The coalesce lets a null ill_flg pass,
        // since null <> 2 would not be true and would drop the row.
        db::Query q(c);
        q.setSql(QStringLiteral("select bk.accn, bk.book_id from book_local bk join book b on b.book_id = bk.book_id"
                                " where bk.lib_id = :lid and bk.accn = :accn and bk.valid_flg = 1"
                                " and coalesce(bk.ill_flg, 0) <> 2"));
        q.bind(QStringLiteral("lid"), pstrLibCode);
        q.bind(QStringLiteral("accn"), r.accn);
        q.open();
        if (q.isEmpty()) {
            r.msgKind = QStringLiteral("I");
            r.msgCode = QStringLiteral("00020");
            return r;
        }
        r.bookId = q.i32(QStringLiteral("book_id"));
    }
    if (!blLockParent(c, p)) {
        // The target was deleted meanwhile on another workstation.
        r.msgKind = QStringLiteral("I");
        r.msgCode = QStringLiteral("00020");
        return r;
    }
    {
        db::Query q(c);
        // Done under the lock, so no other add can slip in between this check and the insert.
        // Matching on book_id refuses a second copy of a title: if one copy of book 40 is listed,
        // another accession number of book 40 is a duplicate. Hidden entries do not count.
        q.setSql(
            QStringLiteral("select 1 from book_list where %1 and valid_flg = 1 and (book_id = :bid or accn = :accn)")
                .arg(blParentWhere(p)));
        blBindParent(q, p);
        q.bind(QStringLiteral("bid"), r.bookId);
        q.bind(QStringLiteral("accn"), r.accn);
        q.open();
        if (!q.isEmpty()) {
            r.msgText = kBookListDuplicate;
            return r;
        }
    }
    const auto [id, sortNo] = blNextIdAndSort(c, p);
    db::Query q(c);
    // Names all three parent ids, which blBindParent binds only for p.level 4.
    q.setSql(QStringLiteral("insert into book_list (lib_id, book_item1_id, book_item2_id, book_item3_id, id, sort_no,"
                            " book_id, accn, valid_flg) values (:lid, :b1, :b2, :b3, :id, :s, :bid, :accn, 1)"));
    blBindParent(q, p);
    q.bind(QStringLiteral("id"), id);
    q.bind(QStringLiteral("s"), sortNo);
    q.bind(QStringLiteral("bid"), r.bookId);
    q.bind(QStringLiteral("accn"), r.accn);
    q.exec();
    t.commit();
    // Set after the commit, so added() is true only for an entry that has been stored.
    r.newId = id;
    return r;
}

void cpDeleteBookListEntry(db::Connection& c, const TBookItemParent& p, int id) {
    db::Query q(c);
    // The remaining entries keep their sort numbers. The gap does no harm, as display needs only
    // their order and a move swaps the numbers of two shown neighbours.
    q.setSql(QStringLiteral("delete from book_list where %1 and id = :id").arg(blParentWhere(p)));
    blBindParent(q, p);
    q.bind(QStringLiteral("id"), id);
    q.exec();
}

void cpDeleteAllBookList(db::Connection& c, const TBookItemParent& p) {
    db::Query q(c);
    // The table is fixed but the filter follows p.level, so the level must be 4. A lower one would
    // widen the delete: level 1 leaves only the library condition and would match its whole
    // book_list.
    q.setSql(QStringLiteral("delete from book_list where %1").arg(blParentWhere(p)));
    blBindParent(q, p);
    q.exec();
}

}  // namespace bokla
