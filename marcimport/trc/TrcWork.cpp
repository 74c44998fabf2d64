/*
 * Fills the import work tables of one client key from TRC MARC records and serves the list and
 * numbering of the copies read. readIntoWork clears the tables, lets a splitter call back once for
 * each record, maps each call and collects the results in pages; gatherTrcRecord turns a mapped
 * record into rows of a TWorkRows, whose write sends them as one statement text. A page that fails
 * is rolled back and written again record by record, so that only the failing records are left
 * out. The list query, exclusion and numbering then work on the stored rows, where torikomi_flg -1
 * marks an excluded copy.
 */
#include "marcimport/trc/TrcWork.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "catalogue/WorkRecord.h"
#include "foundation/Logs.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/SearchKey.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"

namespace bokla::trc {

namespace {

// Numbers go as JSON numbers and dates as ISO text, which depends on no locale; a type not listed
// goes as its text, which the table's row type converts when the statement runs. Null is tested
// first because toString would make an empty text of it, and to the database that is a value, not
// a null.
QJsonValue jsonOf(const QVariant& v) {
    if (v.isNull()) return QJsonValue(QJsonValue::Null);
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Double:
        return v.toDouble();
    default:
        return v.toString();
    }
}

// Work rows of many records, written a table and column set per statement: every value goes
// in one bound JSON text, typed by the table's own row type.
class TWorkRows {
public:
    // Rows share a group only when table and column set agree. QVariantMap keeps its keys sorted,
    // so rows with the same columns give the same key in whatever order they were filled: book_id
    // and lib_id always join to "book_id,lib_id". A row with one more column opens a group, and so
    // a statement, of its own.
    void insert(const QString& table, const QVariantMap& values) {
        const QString key = table + QLatin1Char('|') + values.keys().join(QLatin1Char(','));
        auto it = mGroups.find(key);
        if (it == mGroups.end()) {
            it = mGroups.insert(key, Group{table, values.keys(), {}});
            // A QHash has no order of its own, so the first use of each group is remembered here
            // and write follows it.
            mOrder << key;
        }
        QJsonObject row;
        for (auto v = values.cbegin(); v != values.cend(); ++v) row.insert(v.key(), jsonOf(v.value()));
        it->rows.append(row);
    }
    // A record's MARC text row: its text bound as it is, not in the JSON text (which would
    // hold a text of line breaks several times over while it is sent).
    void insertMarc(int recNo, const QString& kind, const QString& jpno, const QString& marc) {
        mMarc.append({recNo, kind, jpno, marc});
    }
    // write goes by this list: with no number in it nothing is sent, whatever rows were inserted,
    // and its numbers select the old MARC rows to delete. Each gathered record must therefore be
    // added.
    void addRecord(int recNo) { mRecords << recNo; }
    bool isEmpty() const { return mRecords.isEmpty(); }
    void clear() {
        mGroups.clear();
        mOrder.clear();
        mRecords.clear();
        mMarc.clear();
    }
    // The records' MARC text rows are replaced by key; the reading emptied the other tables.
    void write(const QString& clientKey) const {
        if (mRecords.isEmpty()) return;
        // Records 3, 4 and 7 become the array literal {3,4,7}, so one parameter serves any number
        // of records.
        QStringList ids;
        for (int n : mRecords) ids << QString::number(n);
        QString sql = QStringLiteral(
            "delete from tmp_marcbook_marc where client_key = :ck and book_id = any(cast(:ids as int[])); ");
        QVariantMap values = {
            {QStringLiteral("ck"), clientKey},
            {QStringLiteral("ids"), QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}')}};
        if (!mMarc.isEmpty()) {
            QStringList rows;
            // arg(i) fills every %1 in the text: row 0 binds :mb0, :mk0, :mj0 and :mt0, row 1 the
            // next four. :ck is shared by all rows and by the delete above.
            for (qsizetype i = 0; i < mMarc.size(); ++i) {
                const Marc& m = mMarc.at(i);
                rows << QStringLiteral("(:ck, :mb%1, :mk%1, :mj%1, :mt%1)").arg(i);
                values.insert(QStringLiteral("mb%1").arg(i), m.recNo);
                values.insert(QStringLiteral("mk%1").arg(i), m.kind);
                values.insert(QStringLiteral("mj%1").arg(i), m.jpno);
                values.insert(QStringLiteral("mt%1").arg(i), m.marc);
            }
            sql +=
                QStringLiteral("insert into tmp_marcbook_marc (client_key, book_id, marc_kind, jpno, marc) values ") +
                rows.join(QStringLiteral(", ")) + QStringLiteral("; ");
        }
        int n = 0;
        for (const QString& key : mOrder) {
            const Group& g = mGroups[key];
            const QString param = QStringLiteral("rows%1").arg(n++);
            // Only the group's own columns are named. A column the rows don't carry is left to the
            // table's default, whereas selecting it from json_populate_recordset would write a
            // null. That is why rows of different column sets can't share a statement.
            sql += QStringLiteral(
                       "insert into %1 (%2) select %2 from json_populate_recordset(null::%1, cast(:%3 as json)); ")
                       .arg(g.table, g.columns.join(QStringLiteral(", ")), param);
            values.insert(param, QString::fromUtf8(QJsonDocument(g.rows).toJson(QJsonDocument::Compact)));
        }
        QueryPtr q = cfMkUpdQuery();
        q->setSql(sql);
        for (auto it = values.cbegin(); it != values.cend(); ++it) q->bind(it.key(), it.value());
        q->exec();
    }

private:
    struct Group {
        QString table;
        QStringList columns;
        QJsonArray rows;
    };
    struct Marc {
        int recNo;
        QString kind, jpno, marc;
    };
    QHash<QString, Group> mGroups;
    QStringList mOrder;
    QList<int> mRecords;
    QList<Marc> mMarc;
};

// The sort key of a publication year; the eras are read once for each text of one reading.
QString pubyearSort(const QString& text, QHash<QString, QString>* cache) {
    // The key is cached uncut; the caller shortens it to the column's width. Without a cache every
    // call runs the lookup.
    if (cache) {
        auto it = cache->constFind(text);
        if (it != cache->constEnd()) return *it;
    }
    QueryPtr era = cfMkQuery();
    const QString sort = cfGetPubyearSort(*era, text);
    if (cache) cache->insert(text, sort);
    return sort;
}

// The work rows of a mapped record as work title recNo of clientKey with its copy of libId.
void gatherTrcRecord(TWorkRows& rows, const QString& clientKey, const QString& libId, int recNo, const TTrcRecord& r,
                     const TColumnWidths& widths, const std::function<QString(const QString&)>& mkStr,
                     QHash<QString, QString>* pubyears) {
    const QVariantMap key = {{QStringLiteral("client_key"), clientKey}, {QStringLiteral("book_id"), recNo}};
    // The key goes in last, so client_key and book_id replace any values the row already had under
    // those names.
    auto keyed = [&](QVariantMap row) {
        row.insert(key);
        return row;
    };
    const TTooliRows children = cfTooliChildRows(r.rec, mkStr);
    for (const auto& [table, row] : children.children) rows.insert(QStringLiteral("tmp_marcbook_") + table, keyed(row));
    rows.insertMarc(recNo, r.rec.book.value(QStringLiteral("marc_kind")), r.marcNo, r.rec.marcText);

    QVariantMap book = cfTextColumns(r.rec.book);
    // A negative page number means there is none and leaves the column out; 0 is written.
    if (r.rec.realPage >= 0) book.insert(QStringLiteral("real_page"), r.rec.realPage);
    book.insert(QStringLiteral("writerlist"), children.lists.names);
    book.insert(QStringLiteral("writerlist_yomi"), children.lists.readings);
    if (!r.rec.pubyearForSort.isEmpty()) {
        // A width missing from the map reads as 0 and leaves the sort key uncut; with a width of
        // 8, a longer key keeps its first 8 characters.
        const int w = widths.value(QStringLiteral("pubyear_sort"), 0);
        const QString sort = pubyearSort(r.rec.pubyearForSort, pubyears);
        book.insert(QStringLiteral("pubyear_sort"), w > 0 ? sort.left(w) : sort);
    }
    book.insert(QStringLiteral("edit_kind"), 0);
    book.insert(QStringLiteral("torikomi_flg"), 0);

    QVariantMap local = cfTextColumns(r.rec.local);
    local.insert(QStringLiteral("lib_id"), libId);
    local.insert(QStringLiteral("rece_date"), QDate::currentDate());
    local.insert(QStringLiteral("torikomi_flg"), 0);
    // convPrice gets a copy of the digits and fills two amounts. withTax stores both, as price and
    // zeinuki_price; otherwise only price is stored, from the second amount. The casts drop a
    // fraction, so 1234.5 becomes 1234. All calls write to the same row, so a later one replaces
    // the price of an earlier one.
    auto prices = [&](const QString& digits, bool withTax) {
        QString text = digits;
        double price = 0, before = 0;
        recordHooks().convPrice(text, price, before);
        if (withTax) {
            local.insert(QStringLiteral("price"), qlonglong(price));
            local.insert(QStringLiteral("zeinuki_price"), qlonglong(before));
        } else {
            local.insert(QStringLiteral("price"), qlonglong(before));
        }
    };
    if (r.hasPrice913) prices(r.price913, true);
    if (r.hasPrice914) prices(r.price914, false);
    // With holdingSet false, the copy's author mark, volume mark and price are derived from the
    // bibliographic part instead. The author mark comes from the readings in children, which must
    // be built before this point.
    if (!r.holdingSet) {
        local.insert(QStringLiteral("auth_mark"), recordHooks().convAuthMarc(children.lists.readings));
        local.insert(QStringLiteral("vol_mark"), cfHankToZen(r.rec.book.value(QStringLiteral("vol_mark"))));
        prices(r.rec.book.value(QStringLiteral("price")), true);
    }
    rows.insert(QStringLiteral("tmp_marcbook_local_yobi"), keyed({{QStringLiteral("lib_id"), libId}}));
    rows.insert(QStringLiteral("tmp_marcbook_local"), keyed(local));
    rows.insert(QStringLiteral("tmp_marcbook"), keyed(book));
    rows.addRecord(recNo);
}

}  // namespace

// The clearing and the analyze after a large reading both walk this list, so a table added here
// takes part in both and needs a client_key column for the delete.
const QStringList& trcWorkTables() {
    static const QStringList t = {
        "tmp_marcbook",         "tmp_marcbook_aboutwriter", "tmp_marcbook_contents",   "tmp_marcbook_item",
        "tmp_marcbook_keyword", "tmp_marcbook_local",       "tmp_marcbook_local_yobi", "tmp_marcbook_studylist",
        "tmp_marcbook_writer"};
    return t;
}

// The nine deletes form one text, with :ck bound once for all of them; rows of other client keys
// stay.
void cpClearTrcWork(const QString& clientKey) {
    QString sql;
    for (const QString& t : trcWorkTables())
        sql += QStringLiteral("delete from ") + t + QStringLiteral(" where client_key = :ck; ");
    QueryPtr q = cfMkUpdQuery();
    q->setSql(sql);
    q->bind(QStringLiteral("ck"), clientKey);
    q->exec();
}

// Only an ndc_select of 1 turns ndc10 on. The widths are read here once so that a whole reading
// can use them without asking the database again for each record.
TTrcSettings cfTrcSettings(TTrcFormat format, bool checkDigit) {
    TTrcSettings s;
    s.format = format;
    s.checkDigit = checkDigit;
    db::Table& lib = cfGetM_Library(true);
    s.accnSize = lib.i32(QStringLiteral("accnsize"));
    s.ndc10 = lib.i32(QStringLiteral("ndc_select")) == 1;
    s.rule = cfGetNdcRule();
    s.widths = cfWorkColumnWidths(QStringLiteral("tmp_marcbook"), QStringLiteral("tmp_marcbook_local"));
    return s;
}

// Opens no transaction or savepoint itself: an error passes straight to the caller, who has to
// roll back. A cache of publication years would serve a single record only, so none is given.
void cpWriteTrcRecord(const QString& clientKey, const QString& libId, int recNo, const TTrcRecord& r,
                      const TColumnWidths& widths, const std::function<QString(const QString&)>& mkStr) {
    TWorkRows rows;
    gatherTrcRecord(rows, clientKey, libId, recNo, r, widths, mkStr, nullptr);
    rows.write(clientKey);
}

namespace {

using TRecordSink = std::function<bool(const TTrcCall&)>;
using TSplit = std::function<TTrcSplit(const TRecordSink&)>;

// Works in two stages: the splitter's callback maps a record at once and adds it to page, and
// writePage stores a full page. Either stage may reject a record, and both report it through
// leaveOut. As the clearing is in the same transaction, other connections see the old rows until
// it commits.
TTrcReadResult readIntoWork(const QString& clientKey, const QString& libId, const TSplit& split, const TTrcSides& sides,
                            const TTrcSettings& s, const std::function<bool(int)>& progress) {
    TTrcReadResult result;
    db::Connection& conn = *pconMain;
    TWorkUnit unit(conn);
    cpClearTrcWork(clientKey);
    const auto mkStr = cfMkStrReader();
    QHash<QString, QString> pubyears;
    constexpr int kPage = 200;
    // A page also ends at this many characters of MARC text: every holding section of a record
    // carries the record's whole text, so a long record of many copies would fill it many times.
    constexpr qsizetype kPageChars = 4 << 20;
    qsizetype pageChars = 0;
    QList<QPair<int, TTrcRecord>> page;  // mapped, not yet written
    auto leaveOut = [&](int recNo, const std::exception& e) {
        // The record is left out whole; the reading goes on and names it at the end.
        result.skipped << recNo;
        cpSetSysErrLog2(nullptr,
                        QStringLiteral("TRC MARC record %1 not read: %2").arg(recNo).arg(QString::fromUtf8(e.what())));
    };
    auto writePage = [&] {
        if (page.isEmpty()) return;
        // After a failed statement PostgreSQL accepts nothing more in the transaction until it is
        // rolled back to a savepoint. This one gives the page such a point and keeps the pages
        // written before it.
        db::Savepoint sp(conn, QStringLiteral("trc_page"));
        try {
            TWorkRows rows;
            for (const auto& [recNo, rec] : page)
                gatherTrcRecord(rows, clientKey, libId, recNo, rec, s.widths, mkStr, &pubyears);
            rows.write(clientKey);
            sp.release();
        } catch (const std::exception&) {
            // Some record of the page does not fit: each goes again on its own.
            sp.rollback();
            sp.release();
            // The failed statement held the whole page and doesn't tell which record was at fault,
            // so each is gathered and sent again alone. With one bad record among 200, the other
            // 199 are stored.
            for (const auto& [recNo, rec] : page) {
                db::Savepoint one(conn, QStringLiteral("trc_record"));
                try {
                    TWorkRows single;
                    gatherTrcRecord(single, clientKey, libId, recNo, rec, s.widths, mkStr, &pubyears);
                    single.write(clientKey);
                    one.release();
                } catch (const std::exception& e) {
                    // Rolling back to a savepoint leaves the savepoint in place, so it is released
                    // as well. leaveOut follows once the transaction is usable again.
                    one.rollback();
                    one.release();
                    leaveOut(recNo, e);
                }
            }
        }
        page.clear();
        pageChars = 0;
    };
    result.split = split([&](const TTrcCall& call) {
        ++result.calls;
        try {
            // The mapper runs before the append, so when it throws, page and pageChars are
            // unchanged and the record is only named in skipped.
            page.append({call.recNo, cfMapTrcRecord(call, sides, s)});
            pageChars += page.last().second.rec.marcText.size();
        } catch (const std::exception& e) {
            leaveOut(call.recNo, e);
        }
        // A page ends at whichever limit comes first, 200 records or 4 << 20 = 4194304 characters.
        // progress is also asked after a record that was left out; when it stops the split, the
        // records still in page are written by the call below.
        if (page.size() >= kPage || pageChars >= kPageChars) writePage();
        return !progress || progress(call.recNo);
    });
    writePage();
    // Mapping failures are noted at once, write failures only when their page is stored. If record
    // 7 fails to map and record 3 of the same page fails to write, the list reads 7, 3 until it is
    // sorted.
    std::sort(result.skipped.begin(), result.skipped.end());
    unit.commit();
    // A file of thousands of records fills tables the planner last saw nearly empty; the list,
    // the checks and the import join them (the import a page of titles at a time: a table
    // thought small would be read whole for every page).
    if (!conn.inTransaction() && result.calls > 100) {
        QueryPtr q = cfMkUpdQuery();
        QString sql = QStringLiteral("analyze tmp_marcbook_marc");
        for (const QString& t : trcWorkTables()) sql += QStringLiteral("; analyze ") + t;
        q->execSql(sql);
    }
    return result;
}

}  // namespace

// The two overloads differ only in the splitter they wrap. The lambda may capture by reference
// because readIntoWork calls it before returning.
TTrcReadResult cfReadTrcIntoWork(const QString& clientKey, const QString& libId, const QStringList& lines,
                                 const TTrcSides& sides, const TTrcSettings& s,
                                 const std::function<bool(int)>& progress, const std::function<bool()>& poll) {
    return readIntoWork(
        clientKey, libId, [&](const TRecordSink& sink) { return cfSplitTrcLines(lines, s.format, sink, poll); }, sides,
        s, progress);
}

TTrcReadResult cfReadTrcIntoWork(const QString& clientKey, const QString& libId, const QByteArray& bytes,
                                 const TTrcSides& sides, const TTrcSettings& s,
                                 const std::function<bool(int)>& progress, const std::function<bool()>& poll) {
    return readIntoWork(
        clientKey, libId, [&](const TRecordSink& sink) { return cfSplitTrcText(bytes, s.format, sink, poll); }, sides,
        s, progress);
}

// The chosen order goes in twice, for row_number and for the final sort, so that num follows the
// rows as listed; book_id at the end settles ties. accn_chk looks for the same number on another
// copy that isn't excluded: if copies 5 and 8 share one, both are marked, and excluding 8 clears
// the mark on 5. book_chk marks a jpno that also occurs with a different title, a null title
// counting as different from a filled one.
QString cfTrcListSql(int sort) {
    QString order;
    switch (sort) {
    case 0:
        order = QStringLiteral("l.book_id");
        break;
    case 1:
        order = QStringLiteral("l.accn, b.jpno, b.title1, l.book_id");
        break;
    case 2:
        order = QStringLiteral("b.jpno, b.title1, l.accn, l.book_id");
        break;
    default:
        order = QStringLiteral("b.title1, b.jpno, l.accn, l.book_id");
        break;
    }
    return QStringLiteral(
               "select b.client_key, b.book_id, b.title1, b.sub_title, b.writerlist, b.publica, b.pubyear, b.isbn, b.jpno,"
               "       l.lib_id, l.torikomi_flg, l.accn, row_number() over (order by %1) as num,"
               "       case when l.torikomi_flg = -1 then '除外' else '対象' end as torikomi_str,"
               "       case when coalesce(l.accn, '') <> '' and ("
               "              exists (select 1 from tmp_marcbook_local o where o.client_key = l.client_key and o.lib_id = :lib"
               "                         and o.book_id <> l.book_id and o.accn = l.accn and coalesce(o.torikomi_flg, 0) <> -1)"
               "           or exists (select 1 from book_local h where h.lib_id = :lib and h.accn = l.accn and h.ill_flg = 2))"
               "            then 1 else 0 end as accn_chk,"
               "       case when coalesce(b.jpno, '') <> '' and exists ("
               "              select 1 from tmp_marcbook ob join tmp_marcbook_local ol"
               "                  on ol.client_key = ob.client_key and ol.book_id = ob.book_id"
               "               where ob.client_key = b.client_key and ob.jpno = b.jpno and ob.title1 is distinct from b.title1"
               "                 and ol.lib_id = :lib and coalesce(ol.torikomi_flg, 0) <> -1)"
               "            then 1 else 0 end as book_chk"
               "  from tmp_marcbook b join tmp_marcbook_local l on l.client_key = b.client_key and l.book_id = b.book_id"
               " where b.client_key = :ck"
               " order by %1")
        .arg(order);
}

QString cfTrcPadAccn(const QString& typed, int accnSize) {
    if (typed.isEmpty() || accnSize <= 0) return typed;
    // For a size of 8, "123" becomes "00000000123" and then "00000123", while "123456789" loses
    // its first digit.
    return (QString(accnSize, QLatin1Char('0')) + typed).right(accnSize);
}

// Adds one from the right, carrying over each 9. With size 4, "0199" turns into "0200", is
// stripped to "200" and padded again; "9999" grows to "10000" and gives false, leaving next
// untouched.
bool cfTrcNextAccn(const QString& n, int accnSize, QString& next) {
    // Decimal digits by hand: numbers may be 20 digits long; what is no number counts as 0.
    QString digits = n;
    for (QChar c : digits)
        if (!c.isDigit() || c.unicode() > 0x7f) {
            // isDigit also accepts digits of other scripts, hence the extra ASCII test. The break
            // must follow at once, since the loop is walking the very string that was just
            // replaced.
            digits = QStringLiteral("0");
            break;
        }
    if (digits.isEmpty()) digits = QStringLiteral("0");
    qsizetype i = digits.size() - 1;
    for (; i >= 0; --i) {
        if (digits.at(i) != QLatin1Char('9')) {
            digits[i] = QChar(digits.at(i).unicode() + 1);
            break;
        }
        digits[i] = QLatin1Char('0');
    }
    if (i < 0) digits.prepend(QLatin1Char('1'));
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    // Compared after the leading zeros are gone, so only significant digits count against the
    // size. A size of 0 or less sets no limit.
    if (accnSize > 0 && digits.size() > accnSize) return false;
    next = cfTrcPadAccn(digits, accnSize);
    return true;
}

// A blank number is stored as null, not as an empty text. One that already has the full length
// passes through the padding unchanged.
void cpSetTrcAccn(const QString& clientKey, int bookId, const QString& accn, int accnSize) {
    QueryPtr q = cfMkUpdQuery();
    q->setSql(QStringLiteral("update tmp_marcbook_local set accn = :accn where client_key = :ck and book_id = :id"));
    const QString padded = cfTrcPadAccn(accn.trimmed(), accnSize);
    if (padded.isEmpty())
        q->bindNull(QStringLiteral("accn"));
    else
        q->bind(QStringLiteral("accn"), padded);
    q->bind(QStringLiteral("ck"), clientKey);
    q->bind(QStringLiteral("id"), bookId);
    q->exec();
}

// A null flag is not equal to -1, so the first toggle excludes such a copy just as it does one
// with 0.
void cpToggleTrcExclusion(const QString& clientKey, const QString& libId, int bookId) {
    QueryPtr q = cfMkUpdQuery();
    q->setSql(
        QStringLiteral("update tmp_marcbook_local set torikomi_flg = case when torikomi_flg = -1 then 0 else -1 end"
                       " where client_key = :ck and lib_id = :lib and book_id = :id"));
    q->bind(QStringLiteral("ck"), clientKey);
    q->bind(QStringLiteral("lib"), libId);
    q->bind(QStringLiteral("id"), bookId);
    q->exec();
}

// The list is opened before the first update, so its order and its accn values are those from
// before the numbering, even when the list is sorted by accn.
TTrcNumbering cfTrcRenumber(const QString& clientKey, const QString& libId, int sort, const QString& start,
                            bool blankOnly, int accnSize, const std::function<bool()>& poll) {
    TWorkUnit unit(*pconMain);
    QueryPtr list = cfMkQuery();
    list->setSql(cfTrcListSql(sort));
    list->bind(QStringLiteral("ck"), clientKey);
    list->bind(QStringLiteral("lib"), libId);
    list->open();
    QString n = cfTrcPadAccn(start, accnSize);
    TTrcNumbering result = TTrcNumbering::Done;
    bool spent = false;  // the last number was given and has no successor
    for (; !list->eof(); list->next()) {
        // An excluded copy uses up no number, and poll isn't asked for it.
        if (list->i32(QStringLiteral("torikomi_flg")) == -1) continue;
        if (!blankOnly || list->str(QStringLiteral("accn")).isEmpty()) {
            // Overflow is reported only when a further copy needs a number. With size 4 and start
            // 9998, two copies get 9998 and 9999 and the result is Done; a third one makes it
            // Overflow.
            if (spent) {
                result = TTrcNumbering::Overflow;
                break;
            }
            cpSetTrcAccn(clientKey, list->i32(QStringLiteral("book_id")), n, accnSize);
            // n may be input and output at once because cfTrcNextAccn works on a copy and assigns
            // the result last.
            spent = !cfTrcNextAccn(n, accnSize, n);
        }
        if (poll && !poll()) {
            result = TTrcNumbering::Cancelled;
            break;
        }
    }
    // Reached for all three outcomes, so numbers given before a stop or an overflow are kept.
    unit.commit();
    return result;
}

}  // namespace bokla::trc
