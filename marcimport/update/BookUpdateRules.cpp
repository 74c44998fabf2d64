/*
 * Replaces the bibliographic record of one copy with the one held in the work tables (tmp_book and
 * its companions). cfLoadUpdateRecord first fills the work record from the library's MARC source,
 * cfUpdateDifferences compares it with a stored record, and cfReplaceHoldingRecord writes it in
 * one transaction. That last step either overwrites the old record, splits the copy off to a new
 * one, or joins it to an equal record that already exists. The helpers share the work record
 * rather than passing its fields along, so it must be loaded before a replacement starts.
 * Reservations touched by a split come back as report lines, which cfWriteReserveReport can put in
 * a file.
 */
#include "marcimport/update/BookUpdateRules.h"

#include <QDateTime>
#include <QVector>

#include "catalogue/DnBookIsbn.h"
#include "catalogue/DnBookLinks.h"
#include "catalogue/DnBookMarcDb.h"
#include "catalogue/DnBookMarcXml.h"
#include "catalogue/FuncTOOLi.h"
#include "catalogue/SorvikFunc2010.h"
#include "catalogue/WorkRecord.h"
#include "foundation/FuncBook.h"
#include "foundation/FuncReserve.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/SearchKey.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"

namespace bokla {

namespace {

// Tables of a record, in the order they are written.
const char* const kRecordTables[] = {"book_aboutwriter", "book_contents", "book_item",      "book_keyword",
                                     "book_marc",        "book_review",   "book_studylist", "book_writer"};

// For statements whose rows are not needed; rows() opens the query instead, so that callers can
// read the first row straight away.
QueryPtr run(const QString& sql, const QVariantMap& params = {}) {
    QueryPtr q = cfWorkQuery(sql, params);
    q->exec();
    return q;
}

QueryPtr rows(const QString& sql, const QVariantMap& params = {}) {
    QueryPtr q = cfWorkQuery(sql, params);
    q->open();
    return q;
}

QVariantMap id(int bookId) { return {{QStringLiteral("id"), bookId}}; }

void delBookData(int bookId) {
    run(QStringLiteral("delete from book where book_id = :id"), id(bookId));
    for (const char* t : kRecordTables) {
        // Reviews belong to a library, so only this library's rows are deleted; the other tables
        // lose every row of the record.
        const bool review = QLatin1String(t) == QLatin1String("book_review");
        run(QStringLiteral("delete from %1 where book_id = :id%2")
                .arg(QLatin1String(t), review ? QStringLiteral(" and lib_id = :lib") : QString()),
            id(bookId));
    }
}

// The work record written as record bookId (its book row inserted by insertBookRow first).
void insertBookRow(int bookId) {
    // The four excluded columns are given their own values in the insert below. Left in the shared
    // list they would be named twice and the statement would fail.
    const QString cols =
        cfWorkSharedColumns(QStringLiteral("book"), {QStringLiteral("book_id"), QStringLiteral("edit_kind"),
                                                     QStringLiteral("instime"), QStringLiteral("updtime")})
            .join(QStringLiteral(", "));
    run(QStringLiteral("insert into book (book_id, ") + cols +
            QStringLiteral(", edit_kind, instime, updtime) select :id, ") + cols +
            QStringLiteral(", 0, now(), now() from tmp_book where ") + kWorkBookWhere,
        id(bookId));
}

void copyChildren(int bookId, const QString& jpno, const QString& marcText) {
    for (const char* t : kRecordTables) {
        const QString stored = QLatin1String(t);
        const bool review = stored == QLatin1String("book_review");
        const QString cols = cfWorkSharedColumns(stored, {QStringLiteral("book_id")}).join(QStringLiteral(", "));
        run(QStringLiteral("insert into ") + stored + QStringLiteral(" (book_id, ") + cols +
                QStringLiteral(") select :id, ") + cols + QStringLiteral(" from tmp_") + stored +
                QStringLiteral(" where ") + kWorkBookWhere +
                (review ? QStringLiteral(" and lib_id = :lib") : QString()),
            id(bookId));
    }
    // The search keys are rebuilt once the child rows are in place. The raw MARC text is stored
    // only if the source gave one, which the TOOLi path of cfLoadUpdateRecord does not.
    cpUpdSearchKeyWord(bookId);
    if (!marcText.isEmpty()) cpSetBookMarc(bookId, jpno, marcText, QStringLiteral("SVK"));
}

// The copy (and the library's reading-list rows of it) under bookId.
void moveCopy(const QString& accn, int bookId) {
    const QVariantMap p{{QStringLiteral("id"), bookId}, {QStringLiteral("accn"), accn}};
    // Only this copy moves; other copies of its former record keep their book_id. sync_flg is set
    // on the copy, while the reading-list rows just get a new updtime.
    run(QStringLiteral(
            "update book_local set book_id = :id, sync_flg = 1, updtime = now() where lib_id = :lib and accn = :accn"),
        p);
    run(QStringLiteral("update book_list set book_id = :id, updtime = now() where lib_id = :lib and accn = :accn"), p);
}

void flagCopiesOf(int bookId) {
    run(QStringLiteral("update book_local set sync_flg = 1, updtime = now() where lib_id = :lib and book_id = :id"),
        id(bookId));
}

struct TOld {
    int bookId = 0;
    QString accn, jpno, title;
};

// Records with the work record's MARC number: differing ones get a local number, equal ones
// are merged into the first. -1 when none is equal.
int mergeSameMarc(db::Connection& c, const TOld& old, bool shared, const QString& jpno, bool& merged) {
    merged = false;
    // An empty result here also makes the caller write the work record as a record of its own.
    if (jpno.isEmpty()) return -1;  // an empty number joins unrelated records
    QueryPtr same = rows(QStringLiteral("select book_id from book where jpno = :jpno order by book_id"),
                         {{QStringLiteral("jpno"), jpno}});
    QList<int> candidates;
    const QString prefix = cfGetM_Library(true).str(QStringLiteral("license_key"));
    for (; !same->eof(); same->next()) {
        const int b = same->i32(QStringLiteral("book_id"));
        // Say records 5, 8 and 12 carry the number and 8 differs: 8 gets a new local number and
        // keeps its copies, 5 and 12 become candidates, 5 is kept as the lowest id, and the copies
        // of 12 move to 5 before 12 is deleted.
        if (cfUpdateDifferences(b).isEmpty()) {
            candidates << b;
            continue;
        }
        run(QStringLiteral("update book set jpno = :jpno, edit_kind = 2, updtime = now() where book_id = :id"),
            {{QStringLiteral("id"), b}, {QStringLiteral("jpno"), cfGetNewJpnoOn(c, prefix)}});
        flagCopiesOf(b);
    }
    if (candidates.isEmpty()) return -1;
    const int keep = candidates.first();
    for (int i = 1; i < candidates.size(); ++i) {
        // The record goes: copies and reading-list rows of every library follow it.
        const QVariantMap p{{QStringLiteral("id"), candidates[i]}, {QStringLiteral("keep"), keep}};
        run(QStringLiteral("update book_local set book_id = :keep, sync_flg = 1, updtime = now() where book_id = :id"),
            p);
        run(QStringLiteral("update book_list set book_id = :keep, updtime = now() where book_id = :id"), p);
        delBookData(candidates[i]);
    }
    QVector<TReserveTougouList> list;
    // The old record is entered with the accession number when it stays behind for other copies,
    // and without one when this was its only copy.
    list.push_back({old.bookId, shared ? old.accn : QString()});
    for (int b : candidates) list.push_back({b, QString()});
    merged = cfReserveTougou(keep, list);
    return keep;
}

QString count3(int n) { return QStringLiteral("%1冊").arg(n, 3, 10, QLatin1Char(' ')); }

// Both sides of a split with waiting reservations: the three lines of the report.
QStringList reserveReport(const TOld& old, int newId, const QString& newJpno, const QString& newTitle) {
    const QString waiting = QStringLiteral(
        "select count(*) as n from reserve where lib_id = :lib and book_id = :id and rental_date is null and valid_flg = 1");
    // A count query returns one row even when nothing matches, so the value is read without
    // testing eof.
    const int r1 = rows(waiting, id(old.bookId))->i32(QStringLiteral("n"));
    const int r2 = rows(waiting + QStringLiteral(" and put_accn = :accn"),
                        {{QStringLiteral("id"), newId}, {QStringLiteral("accn"), old.accn}})
                       ->i32(QStringLiteral("n"));
    // A report is made only if reservations wait on both sides. With 2 on the old record and 1 for
    // this copy, the first line shows the total of 3 and the next two show 2 and 1.
    if (r1 == 0 || r2 == 0) return {};
    const QString tab = QStringLiteral("\t");
    return {QStringLiteral("元書誌") + tab + QString::number(r1 + r2) + QStringLiteral("冊") + tab + old.title,
            QStringLiteral(" ") + tab + old.jpno + tab + count3(r1) + tab + old.title,
            QStringLiteral(" ") + tab + newJpno + tab + count3(r2) + tab + newTitle};
}

// One record per ISBN: other records lose the work record's ISBNs.
void clearIsbnElsewhere(int carrier) {
    const QString i10 = cfWorkBookValue(QStringLiteral("isbn")).toString().trimmed();
    const QString i13 = cfWorkBookValue(QStringLiteral("isbn13")).toString().trimmed();
    // With both numbers blank there is nothing to clear. The query also tests each number for
    // blank, so a record without an ISBN-10 does not match others that have an empty one.
    if (i10.isEmpty() && i13.isEmpty()) return;
    // The ISBNs are cleared in one statement that hands the changed ids on to the copies. The book
    // rows are changed whichever library uses them, but only this library's copies are flagged.
    run(QStringLiteral("with x as (update book set isbn = null, isbn13 = null, updtime = now() where book_id <> :id"
                       " and ((:i10 <> '' and isbn = :i10) or (:i13 <> '' and isbn13 = :i13)) returning book_id)"
                       " update book_local set sync_flg = 1, updtime = now() where lib_id = :lib"
                       " and book_id in (select book_id from x)"),
        {{QStringLiteral("id"), carrier}, {QStringLiteral("i10"), i10}, {QStringLiteral("i13"), i13}});
}

// Turns "4-86389-169-5" into "4863891695", so the length checks in cfLoadUpdateRecord count no
// hyphens.
QString withoutHyphens(const QString& typed) { return cfZenToHank(typed).trimmed().remove(QLatin1Char('-')); }

}  // namespace

// Each name must be a column of both book and tmp_book, since cfUpdateDifferences builds its query
// from them. The MARC number is not listed and is compared separately; a change in any other
// unlisted column does not count as a difference.
const QStringList& cfUpdateComparedColumns() {
    static const QStringList cols{
        QStringLiteral("title1"),          QStringLiteral("title1_yomi"), QStringLiteral("writerlist"),
        QStringLiteral("writerlist_yomi"), QStringLiteral("isbn"),        QStringLiteral("isbn13"),
        QStringLiteral("isbn_set"),        QStringLiteral("isbn13_set"),  QStringLiteral("class_mark"),
        QStringLiteral("marc_ndc"),        QStringLiteral("price"),       QStringLiteral("publica"),
        QStringLiteral("publica_yomi"),    QStringLiteral("pubyear"),     QStringLiteral("real_page")};
    return cols;
}

int cfUpdateHoldingBookId(const QString& accn) {
    QueryPtr q = rows(QStringLiteral("select book_id from book_local where lib_id = :lib and accn = :accn"
                                     " and coalesce(ill_flg, 0) <> 2"),
                      {{QStringLiteral("accn"), accn}});
    // 0 means that no copy was found. Copies with ill_flg 2 are passed over, and a null flag
    // counts as 0.
    return q->eof() ? 0 : q->i32(QStringLiteral("book_id"));
}

QStringList cfUpdateDifferences(int bookId) {
    QStringList parts;
    for (const QString& c : cfUpdateComparedColumns())
        parts << QStringLiteral("coalesce(b.%1::text, '') is distinct from coalesce(t.%1::text, '') as %1").arg(c);
    QueryPtr q = rows(
        QStringLiteral("select ") + parts.join(QStringLiteral(", ")) +
            QStringLiteral(" from book b, tmp_book t where b.book_id = :id and t.client_key = :ck and t.book_id = 1"),
        id(bookId));
    // No row means that the stored record or the work record is absent; every column is then
    // reported, so the two can never pass as equal.
    if (q->eof()) return cfUpdateComparedColumns();
    QStringList out;
    for (const QString& c : cfUpdateComparedColumns())
        if (q->value(c).toBool()) out << c;
    return out;
}

TUpdateLookup cfLoadUpdateRecord(QWidget* owner, const QString& isbn, const TTOOLiSettings& tooli, QString& marcText) {
    // Cleared before the search, so that a lookup without a result does not leave an earlier title
    // in the work tables.
    pClearWorkRecord(true);
    marcText.clear();
    QString value = withoutHyphens(isbn);
    const int source = cfGetM_Library(true).fieldByName(QStringLiteral("marc_select")).toInt();
    if (source == kMarcService) {
        if (value.size() < 10) return TUpdateLookup::NotFound;
        if (value.size() == 13) value = cfISBN13To10(value);
        // A 979 number has no ISBN-10: asking with nothing would ask for no record at all.
        if (value.isEmpty()) return TUpdateLookup::NotFound;
        int hits = 0;
        TMarcReply reply;
        if (fSearchMarcService(owner, value, QString(), hits, marcText, reply)) {
            pSetTmpBookFromMarcXml(reply);
            return TUpdateLookup::Found;
        }
        marcText.clear();
        // Hits without a chosen record mean the user was offered something and took none, which is
        // told apart from finding nothing.
        return hits > 0 ? TUpdateLookup::Cancelled : TUpdateLookup::NotFound;
    }
    if (source == kMarcDb) {
        const QString number = pGetMarcDbJpnoByIsbn(owner, value, marcText);
        if (number == QLatin1String("-1")) return TUpdateLookup::Cancelled;
        if (number.isEmpty()) return TUpdateLookup::NotFound;
        pSetTmpBookFromMarcDb(number, marcText);
        return TUpdateLookup::Found;
    }
    // Asterisks are dropped only for counting; the search still receives them. Lengths 9 and 12
    // pass as well as the full 10 and 13.
    const int length = QString(value).remove(QLatin1Char('*')).size();
    if (length != 9 && length != 10 && length != 12 && length != 13) return TUpdateLookup::NotFound;
    bool offered = false;
    const QString number = dnBookLinks().tooliSearchByIsbn(owner, value, tooli, offered);
    if (!number.isEmpty() && dnBookLinks().tooliDownload(owner, number, tooli)) return TUpdateLookup::Found;
    // Also reached when a number was chosen but its download failed; the offered flag alone then
    // decides the result.
    return offered ? TUpdateLookup::Cancelled : TUpdateLookup::NotFound;
}

TUpdateResult cfReplaceHoldingRecord(const QString& accn, const QString& marcText) {
    db::Connection& c = cfMainConnection();
    db::Transaction t(c);
    // Replacements read records and then rewrite, renumber or delete them: one at a time.
    run(QStringLiteral("select pg_advisory_xact_lock(hashtext('bokla.book_update'))"));
    // The copy's row is locked until the transaction ends, so its book_id cannot change between
    // this read and moveCopy.
    QueryPtr h = rows(
        QStringLiteral("select l.book_id, b.jpno, b.title1 from book_local l join book b on b.book_id = l.book_id"
                       " where l.lib_id = :lib and l.accn = :accn and coalesce(l.ill_flg, 0) <> 2 for update of l"),
        {{QStringLiteral("accn"), accn}});
    if (h->eof()) throw std::runtime_error("the holding or its record is gone");
    // Number and title are kept now because the old record may be deleted below, and the report
    // still needs them.
    TOld old{h->i32(QStringLiteral("book_id")), accn, h->str(QStringLiteral("jpno")), h->str(QStringLiteral("title1"))};
    const QString newJpno = cfWorkBookValue(QStringLiteral("jpno")).toString();
    const QString newTitle = cfWorkBookValue(QStringLiteral("title1")).toString();
    TUpdateResult r;
    // Nothing to replace: only the copy's updtime changes, and r.changed is not set. The number
    // must match too, because cfUpdateDifferences does not look at it.
    if (newJpno == old.jpno && cfUpdateDifferences(old.bookId).isEmpty()) {
        run(QStringLiteral("update book_local set updtime = now() where lib_id = :lib and accn = :accn"),
            {{QStringLiteral("accn"), accn}});
        t.commit();
        r.message = QStringLiteral("書誌を更新しました。");
        r.bookId = old.bookId;
        return r;
    }
    r.changed = true;
    // Copies of every library count: a record another library still uses is not deleted.
    const bool shared = rows(QStringLiteral("select count(*) as n from book_local where book_id = :id"), id(old.bookId))
                            ->i32(QStringLiteral("n")) > 1;
    // Deleted before mergeSameMarc runs, so the old record cannot turn up there as its own match.
    // When shared it stays, and if it has the same number with other contents it is renumbered
    // there.
    if (!shared) delBookData(old.bookId);
    bool merged = false;
    const int keep = mergeSameMarc(c, old, shared, newJpno, merged);
    // An equal record already exists, so the work record is not written at all; the copy just
    // moves to it.
    if (keep >= 0) {
        moveCopy(accn, keep);
        if (shared) r.report = reserveReport(old, keep, newJpno, newTitle);
        if (shared)
            r.message = !r.report.isEmpty() || merged
                            ? QStringLiteral("書誌を分離し、違う複本の蔵書になりました。予約があります。")
                            : QStringLiteral("書誌を分離し、違う複本の蔵書になりました。");
        else
            r.message = merged ? QStringLiteral("複本の蔵書になりました。予約があります。")
                               : QStringLiteral("複本の蔵書になりました。");
        r.bookId = keep;
    } else {
        // An unshared record was deleted above, and its id is used again for the new contents. A
        // shared one stays for the other copies, and this copy gets a new id from cfInsertNewBook.
        int newId = old.bookId;
        if (shared) {
            newId = cfInsertNewBook(c, insertBookRow);
            r.message = QStringLiteral("書誌を分離しました。");
            if (cfMoveReserveBook(old.bookId, accn, newId)) {
                r.message += QStringLiteral(" 予約があります。");
                r.report = reserveReport(old, newId, newJpno, newTitle);
            }
        } else {
            insertBookRow(newId);
            r.message = QStringLiteral("書誌を更新しました。");
        }
        // Needs the book row written in either branch above. The copy is moved last, once its
        // record is complete.
        copyChildren(newId, newJpno, marcText);
        moveCopy(accn, newId);
        r.bookId = newId;
    }
    // Runs for both outcomes with the record that now carries the copy. After a split the old
    // record therefore loses its ISBNs if they equal those of the work record.
    clearIsbnElsewhere(r.bookId);
    t.commit();
    return r;
}

QString cfWriteReserveReport(const QStringList& lines) {
    // No lines, no file: the empty path tells the caller that there is no report to open.
    if (lines.isEmpty()) return QString();
    const QString path = cfGetUserDataPath() + QStringLiteral("書誌分離予約あり__") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) +
                         QStringLiteral(".txt");
    cpAppendTextFile(path, lines, true);
    return path;
}

}  // namespace bokla
