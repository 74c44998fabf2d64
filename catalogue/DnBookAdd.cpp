#include "catalogue/DnBookAdd.h"

#include "catalogue/DnBookLinks.h"
#include "catalogue/LocalSettei.h"
#include "catalogue/WorkRecord.h"
#include "foundation/CallNumber.h"
#include "foundation/Barcode.h"
#include "foundation/Func.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/FuncBook.h"
#include "foundation/SearchKey.h"
#include "foundation/TextConv.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

namespace {

QString workText(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// The record's tables in the order registration copies them.
const char* const kRecordTables[] = {"book_aboutwriter", "book_contents", "book_item",      "book_keyword",
                                     "book_marc",        "book_review",   "book_studylist", "book_writer"};

// A row of a statement as names and values.
QVariantMap rowOf(const db::Query& q) {
    QVariantMap row;
    for (const QString& c : q.fieldNames()) row.insert(c, q.value(c));
    return row;
}

// The current library's copy with :accn. Records are shared by the libraries of a database:
// copies of every library count.
const QString kAccnCopy =
    QStringLiteral("select true as accn_found, l.book_id as accn_book_id, l.ill_flg as accn_ill_flg,"
                   " (select count(*) from book_local o where o.book_id = l.book_id) as accn_copies"
                   " from book_local l where l.lib_id = :lib and l.accn = :accn");

// What the checks read besides the work rows (tmp_book b, tmp_book_local l): the server's
// date, the number's copy and the flags the reset after the registration needs. A plain
// select: a statement that may write m_library_yobi would make the settings cache read it again.
const QString kCheckColumns =
    QStringLiteral(" l.input_date, now()::timestamp as sysdate, a.*,"
                   " (select y.varchar_1 from m_library_yobi y where y.id = :lib) as settei_flags");
const QString kCheckJoin = QStringLiteral(" left join (") + kAccnCopy + QStringLiteral(") a on true");

// The work title row and copy row as the registration reads them, in one statement with the
// library's call-number patterns (and, with checkAccn, what the checks read for that
// number); a missing row reads as nulls (has_book / has_local false). Two workstations
// registering the same MARC number wait here for each other, so the second finds the first
// one's record (a wait of more than a few seconds ends with an error); the number a
// hand-edited TOOLi-S record loses is not locked.
QVariantMap readWork(bool changedByHand, const QString& checkAccn = QString()) {
    const bool checks = !checkAccn.isEmpty();
    QueryPtr q = cfWorkQuery(
        QStringLiteral(
            "select b.client_key is not null as has_book, l.client_key is not null as has_local,"
            " b.edit_kind, b.marc_kind, b.jpno, b.isbn, b.isbn13, b.isbn_set, b.isbn13_set, b.title1, b.writerlist,"
            " b.publica, b.marc_ndc, b.class_mark, b.price, b.pubyear, b.real_page,"
            " l.class_mark as l_class_mark, l.auth_mark as l_auth_mark, l.vol_mark as l_vol_mark, l.rece_date as l_rece_date,"
            " l.rece_date,"
            // The lock's timeout is set by the row the lock's row is joined with, so before it.
            " (select count(*) from (select pg_advisory_xact_lock(hashtext('book.jpno'), hashtext(w.jpno))"
            "  from tmp_book w, (select set_config('lock_timeout', '5s', true)) t"
            "  where w.client_key = :ck and w.book_id = 1 and w.jpno <> ''"
            "  and not (:hand = 1 and w.edit_kind is null and w.marc_kind = 'TIS')) k) as locked, ") +
        cfCallNumberPatternColumns() + (checks ? QLatin1Char(',') + kCheckColumns : QString()) +
        QStringLiteral(" from (select 1) one left join tmp_book b on b.client_key = :ck and b.book_id = 1"
                       " left join tmp_book_local l on l.client_key = :ck and l.lib_id = :lib") +
        (checks ? kCheckJoin : QString()));
    q->bind(QStringLiteral("hand"), changedByHand ? 1 : 0);
    if (checks) q->bind(QStringLiteral("accn"), checkAccn);
    q->open();
    return rowOf(*q);
}

// Step 7: the edit kind of the work record; a TOOLi-S record edited by hand loses its MARC
// kind and number (clearMarc: written with the marks in the caller's transaction).
int editKindOfWork(const QVariantMap& w, bool changedByHand, bool& clearMarc) {
    clearMarc = false;
    if (!w.value(QStringLiteral("has_book")).toBool()) return 2;
    const QVariant kind = w.value(QStringLiteral("edit_kind"));
    if (workText(w.value(QStringLiteral("jpno"))).trimmed().isEmpty()) return 2;
    if (kind.isNull()) {
        if (!changedByHand) return 0;
        if (workText(w.value(QStringLiteral("marc_kind"))) == QLatin1String("TIS")) {
            clearMarc = true;
            return 2;
        }
        return 1;
    }
    const int k = kind.toInt();
    if (k != 0) return k;
    return changedByHand ? 1 : 0;
}

// Writes to the work rows, run as parts of the statement that follows them.
struct TWorkWrites {
    QStringList parts;  // data-modifying parts of a with clause
    QVariantMap params;
};

// Steps 8 and 9: normalised class marks, the call-number and label texts of the copy, and the
// MARC kind and number emptied when step 7 says so. w takes the new values.
TWorkWrites normaliseMarks(QVariantMap& w, bool clearMarc) {
    QStringList parts;
    QVariantMap p;
    if (w.value(QStringLiteral("has_book")).toBool()) {
        w[QStringLiteral("marc_ndc")] = cfNormStr(workText(w.value(QStringLiteral("marc_ndc"))));
        w[QStringLiteral("class_mark")] = cfNormStr(workText(w.value(QStringLiteral("class_mark"))));
        p.insert(QStringLiteral("ndc"), w.value(QStringLiteral("marc_ndc")));
        p.insert(QStringLiteral("bcm"), w.value(QStringLiteral("class_mark")));
        QString sets = QStringLiteral("marc_ndc = :ndc, class_mark = :bcm");
        if (clearMarc) {
            sets += QStringLiteral(", marc_kind = :none, jpno = :none");
            p.insert(QStringLiteral("none"), QString());
            w[QStringLiteral("marc_kind")] = QVariant();
            w[QStringLiteral("jpno")] = QVariant();
        }
        parts << QStringLiteral("n_book as (update tmp_book set ") + sets + QStringLiteral(" where ") + kWorkBookWhere +
                     QLatin1Char(')');
    }
    if (w.value(QStringLiteral("has_local")).toBool()) {
        const QString classMark = cfNormStr(workText(w.value(QStringLiteral("l_class_mark"))));
        const QString authMark = workText(w.value(QStringLiteral("l_auth_mark")));
        const QString volMark = workText(w.value(QStringLiteral("l_vol_mark")));
        const QDate rece = w.value(QStringLiteral("l_rece_date")).toDate();
        const QString receText = rece.isValid() ? cfDateStr(rece) : QString();
        p.insert(QStringLiteral("lcm"), classMark);
        QString ask, label;
        TCallNumberPatterns(w.value(kAskMarcPatternColumn), w.value(kLabelPatternColumn))
            .make(classMark, authMark, volMark, receText, ask, label);
        p.insert(QStringLiteral("ask"), ask);
        p.insert(QStringLiteral("label"), label);
        parts << QStringLiteral(
                     "n_local as (update tmp_book_local set class_mark = :lcm, askmarc_str = :ask, label_str = :label"
                     " where ") +
                     kWorkLocalWhere + QLatin1Char(')');
    }
    return {parts, p};
}

struct TSameBook {
    int result = 0;  // 1 stored record, 0 new record, -1 cancelled
    int bookId = -2;
    int editKind = 0;
    bool overwrite = false;
    bool isbnReset = false;
    bool marcNoReset = false;
    bool held = false;  // the copy written with the search
};

// The work copy's columns a holding takes over: all but those the registration sets itself.
QStringList holdingColumns() {
    return cfWorkSharedColumns(QStringLiteral("book_local"),
                               {QStringLiteral("lib_id"), QStringLiteral("accn"), QStringLiteral("book_id"),
                                QStringLiteral("sync_flg"), QStringLiteral("valid_flg")});
}

// Step 17 as part of the search's statement: the holding from the work copy under the equal
// record s. The statement reads the work copy as it was before the marks' update, so the
// marks come from the values it writes.
QString holdingPart() {
    return cfWorkStatementText(QStringLiteral("holding with the search"), [](bool& keep) {
        const QStringList cols = holdingColumns();
        QStringList values;
        for (const QString& c : cols) {
            if (c == QLatin1String("class_mark"))
                values << QStringLiteral("cast(:lcm as varchar)");
            else if (c == QLatin1String("askmarc_str"))
                values << QStringLiteral("cast(:ask as varchar)");
            else if (c == QLatin1String("label_str"))
                values << QStringLiteral("cast(:label as varchar)");
            else
                values << QStringLiteral("w.") + c;
        }
        keep = !cols.isEmpty();
        return QStringLiteral("h as (insert into book_local (lib_id, accn, book_id, sync_flg, valid_flg, ") +
               cols.join(QStringLiteral(", ")) + QStringLiteral(") select :lib, :accn, s.book_id, 1, 1, ") +
               values.join(QStringLiteral(", ")) +
               QStringLiteral(" from tmp_book_local w, s where w.client_key = :ck and w.lib_id = :lib returning 1)");
    });
}

// The same record: equal in the compared columns, or chosen in TfBook_Select. before is
// written in the statement that looks for the equal record; with holdAccn (the marks of
// before updating the work copy), so is the copy filed under an equal record found.
TSameBook fFindSameBook(QWidget* owner, const QString& jpno, const QVariantMap& w, const TWorkWrites& before,
                        const QString& holdAccn) {
    TSameBook out;
    const bool none = !w.value(QStringLiteral("has_book")).toBool();
    static const char* const kText[] = {"isbn",    "isbn13",   "isbn_set",   "isbn13_set", "title1", "writerlist",
                                        "publica", "marc_ndc", "class_mark", "price",      "pubyear"};
    static const QString search = [] {
        QString sql =
            QStringLiteral("select b.book_id, b.edit_kind from book b left join book_local l on l.book_id = b.book_id"
                           " where b.jpno = :j and coalesce(b.real_page, 0) = :real_page"
                           " and coalesce(b.edit_kind, 0) <> 2 and coalesce(l.ill_flg, 0) <> 2");
        for (const char* c : kText) sql += QStringLiteral(" and coalesce(b.%1, '') = :%1").arg(QLatin1String(c));
        return sql + QStringLiteral(" order by b.book_id limit 1");
    }();
    QStringList parts = before.parts;
    QVariantMap params = before.params;
    QString sql = search;
    if (!holdAccn.isEmpty()) {
        parts << QStringLiteral("s as (") + search + QLatin1Char(')') << holdingPart();
        params.insert(QStringLiteral("accn"), holdAccn);
        sql = QStringLiteral("select s.book_id, s.edit_kind, (select count(*) from h) as held from s");
    }
    if (!parts.isEmpty()) sql = QStringLiteral("with ") + parts.join(QStringLiteral(", ")) + QLatin1Char(' ') + sql;
    QueryPtr same = cfWorkQuery(sql, params);
    same->bind(QStringLiteral("j"), jpno);
    same->bind(QStringLiteral("real_page"), none ? 0 : w.value(QStringLiteral("real_page")).toInt());
    for (const char* c : kText) {
        const QString name = QLatin1String(c);
        same->bind(name, none ? QString() : workText(w.value(name)));
    }
    same->open();
    if (!same->eof()) {
        out.result = 1;
        out.bookId = same->i32(QStringLiteral("book_id"));
        out.editKind = same->i32(QStringLiteral("edit_kind"));
        if (!holdAccn.isEmpty() && same->i32(QStringLiteral("held")) != 1)
            throw db::DbError(QStringLiteral("02000"), QStringLiteral("the work copy of this workstation is missing"));
        out.held = !holdAccn.isEmpty();
        return out;
    }
    QueryPtr any = cfWorkQuery(QStringLiteral("select 1 from book b left join book_local l on l.book_id = b.book_id"
                                              " where b.jpno = :j and coalesce(l.ill_flg, 0) <> 2 limit 1"));
    any->bind(QStringLiteral("j"), jpno);
    any->open();
    if (any->eof()) return out;  // 0, -2
    const TBookSelectChoice c = dnBookLinks().bookSelect(owner, jpno);
    if (c.cancelled) {
        out.result = -1;
        return out;
    }
    if (c.ownRecord) {
        out.bookId = -1;
        out.isbnReset = c.isbnReset;
        out.marcNoReset = c.marcNoReset;
        return out;
    }
    out.result = 1;
    out.bookId = c.bookId;
    out.overwrite = c.overwrite;
    out.editKind = cfGetSqlValue(QString(), QStringLiteral("select edit_kind from book where book_id = :id"),
                                 {{QStringLiteral("id"), c.bookId}})
                       .toInt();
    return out;
}

// Step 15 for the book row: a new row, or the stored row overwritten.
void writeBook(int bookId, bool overwrite, int editKind, bool isbnReset, const QString& jpno) {
    QStringList cols = cfWorkSharedColumns(QStringLiteral("book"),
                                           {QStringLiteral("book_id"), QStringLiteral("edit_kind"),
                                            QStringLiteral("isbn"), QStringLiteral("isbn13"), QStringLiteral("jpno")});
    if (overwrite) {
        cols.removeAll(QStringLiteral("instime"));
        cols.removeAll(QStringLiteral("updtime"));
    }
    const QString list = cols.join(QStringLiteral(", "));
    const QString isbn = isbnReset ? QStringLiteral("null, null") : QStringLiteral("isbn, isbn13");
    QueryPtr q;
    if (overwrite) {
        q = cfWorkQuery(QStringLiteral("update book set (") + list +
                        QStringLiteral(", edit_kind, isbn, isbn13, jpno, updtime) = (select ") + list +
                        QStringLiteral(", :kind, ") + isbn + QStringLiteral(", :jpno, now() from tmp_book where ") +
                        kWorkBookWhere + QStringLiteral(") where book_id = :id"));
    } else {
        q = cfWorkQuery(QStringLiteral("insert into book (book_id, ") + list +
                        QStringLiteral(", edit_kind, isbn, isbn13, jpno)"
                                       " select :id, ") +
                        list + QStringLiteral(", :kind, ") + isbn + QStringLiteral(", :jpno from tmp_book where ") +
                        kWorkBookWhere);
    }
    q->bind(QStringLiteral("id"), bookId);
    q->bind(QStringLiteral("kind"), editKind);
    q->bind(QStringLiteral("jpno"), jpno);
    q->exec();
}

// Step 15 for the child tables: the stored rows replaced by the work rows.
void writeChildren(int bookId) {
    for (const char* t : kRecordTables) {
        const QString stored = QLatin1String(t);
        const bool review = stored == QLatin1String("book_review");
        QueryPtr del = cfWorkQuery(QStringLiteral("delete from ") + stored + QStringLiteral(" where book_id = :id") +
                                   (review ? QStringLiteral(" and lib_id = :lib") : QString()));
        del->bind(QStringLiteral("id"), bookId);
        del->exec();
        const QString cols = cfWorkSharedColumns(stored, {QStringLiteral("book_id")}).join(QStringLiteral(", "));
        QueryPtr ins = cfWorkQuery(QStringLiteral("insert into ") + stored + QStringLiteral(" (book_id, ") + cols +
                                   QStringLiteral(") select :id, ") + cols + QStringLiteral(" from tmp_") + stored +
                                   QStringLiteral(" where ") + kWorkBookWhere +
                                   (review ? QStringLiteral(" and lib_id = :lib") : QString()));
        ins->bind(QStringLiteral("id"), bookId);
        ins->exec();
    }
}

// Step 17: the holding row from the work copy.
void writeHolding(const QString& accn, int bookId) {
    const QString cols = holdingColumns().join(QStringLiteral(", "));
    QueryPtr q = cfWorkQuery(QStringLiteral("insert into book_local (lib_id, accn, book_id, sync_flg, valid_flg, ") +
                             cols + QStringLiteral(") select :lib, :accn, :id, 1, 1, ") + cols +
                             QStringLiteral(" from tmp_book_local where ") + kWorkLocalWhere);
    q->bind(QStringLiteral("accn"), accn);
    q->bind(QStringLiteral("id"), bookId);
    if (q->exec() != 1)
        throw db::DbError(QStringLiteral("02000"), QStringLiteral("the work copy of this workstation is missing"));
}

// fGetAccnBook's answer from a row with the columns of kAccnCopy.
bool accnCopyOf(const QVariantMap& q, int& bookId, bool& shared) {
    if (!q.value(QStringLiteral("accn_found")).toBool()) return false;
    shared = false;
    if (q.value(QStringLiteral("accn_ill_flg")).toInt() == 2) {
        bookId = -9999;
        return true;
    }
    bookId = q.value(QStringLiteral("accn_book_id")).toInt();
    shared = q.value(QStringLiteral("accn_copies")).toInt() > 1;
    return true;
}

// The accession number's own checks, before anything is read: false when refused.
bool accnTextChecked(const QString& accnText, int keta, TAccnCheck& c) {
    c.focus = TAccnField::Accn;
    const QString text = cfZenToHank(accnText).trimmed();
    if (text.isEmpty()) {
        c.msgCode = QStringLiteral("00021");
        c.clearAccn = true;
        return false;
    }
    const QString accn = cfBarcodeToAccn(text, keta, true);
    if (accn.isEmpty()) {
        c.msgCode = QStringLiteral("00100");
        c.clearAccn = true;
        return false;
    }
    c.accn = accn;
    if (!cfChkNumKeta(accn, keta)) {
        c.msgCode = QStringLiteral("00100");
        return false;
    }
    return true;
}

// The checks on the work row's dates and title and the number's copy, from a row with the
// columns of kCheckColumns and the work rows' input_date, rece_date and title1.
void rowChecked(const QVariantMap& w, TAccnCheck& c) {
    if (cfGetM_Library_Yobi(true).i32(QStringLiteral("smallint_7")) == 0) {
        const QDate today = w.value(QStringLiteral("sysdate")).toDateTime().date();
        const struct {
            const char* column;
            TAccnField field;
        } kDates[] = {{"input_date", TAccnField::InputDate}, {"rece_date", TAccnField::ReceDate}};
        for (const auto& d : kDates) {
            const QDate v = w.value(QLatin1String(d.column)).toDate();
            if (v.isValid() && v > today) {
                c.msgText = QStringLiteral("未来の日付が入力されています。");
                c.focus = d.field;
                return;
            }
        }
    }
    if (workText(w.value(QStringLiteral("title1"))).isEmpty()) {
        c.msgText = QStringLiteral("書名を入力してください。");
        c.focus = TAccnField::Title;
        return;
    }
    c.setteiFlags = w.value(QStringLiteral("settei_flags"));
    int bookId = 0;
    bool shared = false;
    if (accnCopyOf(w, bookId, shared)) {
        if (bookId == -9999) {
            c.msgText = QStringLiteral("借入蔵書番号のため登録できません。");
            c.focus = TAccnField::None;
            return;
        }
        c.reallocate = true;
        c.oldBookId = bookId;
        c.oldShared = shared;
    }
    c.ok = true;
    c.focus = TAccnField::None;
}

}  // namespace

bool fGetAccnBook(const QString& accn, int& bookId, bool& shared) {
    QueryPtr q = cfWorkQuery(kAccnCopy);
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    return !q->eof() && accnCopyOf(rowOf(*q), bookId, shared);
}

TAccnCheck cfCheckAccnAdd(const QString& accnText, int keta) {
    TAccnCheck c;
    if (!accnTextChecked(accnText, keta, c)) return c;
    // The work row's dates and title with what kCheckColumns reads, at once.
    QueryPtr w = cfWorkQuery(QStringLiteral("select l.rece_date, b.title1,") + kCheckColumns +
                             QStringLiteral(" from (select 1) one"
                                            " left join tmp_book_local l on l.client_key = :ck and l.lib_id = :lib"
                                            " left join tmp_book b on b.client_key = :ck and b.book_id = 1") +
                             kCheckJoin);
    w->bind(QStringLiteral("accn"), c.accn);
    w->open();
    rowChecked(rowOf(*w), c);
    return c;
}

void pDeleteBookRecord(int bookId) {
    for (const char* t : {"book", "book_aboutwriter", "book_contents", "book_item", "book_keyword", "book_marc",
                          "book_review", "book_studylist", "book_writer"}) {
        const bool review = qstrcmp(t, "book_review") == 0;
        QueryPtr q =
            cfWorkQuery(QStringLiteral("delete from ") + QLatin1String(t) + QStringLiteral(" where book_id = :id") +
                        (review ? QStringLiteral(" and lib_id = :lib") : QString()));
        q->bind(QStringLiteral("id"), bookId);
        q->exec();
    }
}

namespace {
// The registration from the work rows read (readWork) in the open transaction t.
TAccnAdd registerWork(QWidget* owner, const TAccnCheck& check, bool changedByHand, const QString& marcText,
                      QVariantMap& work, db::Transaction& t) {
    TAccnAdd out;
    bool clearMarc = false;
    const int workKind = editKindOfWork(work, changedByHand, clearMarc);
    const TWorkWrites marks = normaliseMarks(work, clearMarc);

    if (check.reallocate) {
        QueryPtr del = cfWorkQuery(QStringLiteral("delete from book_local where lib_id = :lib and accn = :accn"));
        del->bind(QStringLiteral("accn"), check.accn);
        del->exec();
        // Asked again inside the unit: another workstation may have filed a copy under the
        // record since the check, and that copy must not lose it.
        if (!check.oldShared &&
            !cfGetSqlValue(QString(), QStringLiteral("select exists (select 1 from book_local where book_id = :id)"),
                           {{QStringLiteral("id"), check.oldBookId}})
                 .toBool())
            pDeleteBookRecord(check.oldBookId);
    }

    const QString jpno = workText(work.value(QStringLiteral("jpno")));
    // Without a MARC text to store first, a copy filed under an equal record is written by
    // the search's statement (the marks then come from the update of the work copy).
    const bool holdWithSearch = marcText.isEmpty() && work.value(QStringLiteral("has_local")).toBool();
    const TSameBook same = fFindSameBook(owner, jpno, work, marks, holdWithSearch ? check.accn : QString());
    if (same.result == -1) {
        out.cancelled = true;
        return out;  // rolled back: the work record is as it was
    }
    int editKind = workKind;
    if (same.result == 1) {
        out.mode = same.overwrite ? TAccnAdd::Overwrite : TAccnAdd::Reuse;
        if (!same.overwrite) editKind = same.editKind;
    } else if (same.bookId == -1) {
        editKind = 2;
    }

    if (out.mode != TAccnAdd::Reuse) {
        const QString stored = same.marcNoReset || jpno.trimmed().isEmpty()
                                   ? cfGetNewJpno(cfGetM_Library(false).str(QStringLiteral("license_key")))
                                   : jpno;
        if (out.mode == TAccnAdd::New) {
            out.bookId =
                cfInsertNewBook(*pconMain, [&](int id) { writeBook(id, false, editKind, same.isbnReset, stored); });
        } else {
            out.bookId = same.bookId;
            writeBook(out.bookId, true, editKind, same.isbnReset, stored);
        }
        writeChildren(out.bookId);
        cpUpdSearchKeyWord(out.bookId);
    } else {
        out.bookId = same.bookId;
    }
    if (!marcText.isEmpty()) cpSetBookMarc(out.bookId, jpno, marcText, QStringLiteral("SVK"));
    if (!same.held) writeHolding(check.accn, out.bookId);
    t.commit();
    out.stored = true;
    out.editKind = editKind;
    out.setteiFlags = check.setteiFlags;
    return out;
}
}  // namespace

TAccnAdd cpAccnAdd(QWidget* owner, const TAccnCheck& check, bool changedByHand, const QString& marcText) {
    db::Transaction t(*pconMain);
    QVariantMap work = readWork(changedByHand);
    return registerWork(owner, check, changedByHand, marcText, work, t);
}

TAccnAdd cpCheckThenAccnAdd(QWidget* owner, const QString& accnText, int keta, bool changedByHand,
                            const QString& marcText, TAccnCheck& check) {
    check = TAccnCheck();
    if (!accnTextChecked(accnText, keta, check)) return {};
    db::Transaction t(*pconMain);
    // The checks read with the work rows: one statement fewer for a number not registered yet.
    QVariantMap work = readWork(changedByHand, check.accn);
    rowChecked(work, check);
    if (!check.ok || check.reallocate) return {};  // rolled back: the caller says why or asks first
    return registerWork(owner, check, changedByHand, marcText, work, t);
}

QueryPtr cpResetAfterAccnAdd(const QString& select, const QVariantMap& params, const QVariant& setteiFlags) {
    const QString flags = cfLocalSetteiFlagsOf(setteiFlags);
    const struct {
        int position;
        const char* column;
    } kInherited[] = {{2, "rece_date"},   {1, "hon_possess_id"}, {4, "hon_putplace_id"},
                      {5, "estimate_id"}, {3, "present_id"},     {6, "recept_id"}};
    QStringList cleared;
    for (const auto& k : kInherited)
        if (!cfSetteiFlag(flags, k.position)) cleared << QLatin1String(k.column);
    // The reset and the values not carried over, in one statement, with the caller's read.
    if (!select.isEmpty()) return cfClearWorkRecordThen(select, params, cleared);
    cpClearWorkRecordExcept(false, cleared);
    return nullptr;
}

}  // namespace bokla
