/*
 * Judges roster records against the library's masters, keeps the list and the choices in two work
 * tables, and turns the records into m_user rows. Each cell check returns a TCellCheck: its value
 * is what an import stores, its state whether the cell blocks its row. pCheckGridAllValue runs
 * these checks field by field, fExecuteCheck turns the result into a go or a message code, and
 * fExecuteAll checks once more and writes in batches inside one transaction. The masters have to
 * be loaded before a check. A record's index in the roster is also its row_no in the work table,
 * which ties pSave to the clean-up after an import.
 */
#include "users/UserTextInData.h"

#include <QRegularExpression>

#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/MsgBox.h"
#include "foundation/SearchKey.h"
#include "foundation/TextConv.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "users/UserReplUpData.h"

namespace bokla {

namespace {

// Rows one statement writes: the rule runs per row here, the writes go in bound arrays.
constexpr int kWriteBatch = 1000;
const QChar kOk = QLatin1Char('0');
const QChar kBad = QLatin1Char('1');
// The user number is already held by a user or by another record. This blocks a row only while
// overwrite is off, whereas kBad blocks it in both cases.
const QChar kTaken = QLatin1Char('2');

// The statements in this file name :lib and :ck but bind neither, so they depend on cfWorkQuery
// for both values.
QueryPtr userTextInDataQuery(const QString& sql) { return cfWorkQuery(sql); }

// Accepts ASCII digits with one optional sign and no blanks. This is stricter than toInt, which
// skips surrounding white space, and it says nothing about range: a long run of digits passes and
// can still overflow later.
bool isInteger(const QString& t) {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return re.match(t).hasMatch();
}

// The integer a text stands for, directly or once made half-width.
bool integerText(const QString& t, QString& digits) {
    if (isInteger(t)) {
        digits = t;
        return true;
    }
    const QString h = cfZenToHank(t);
    if (isInteger(h)) {
        digits = h;
        return true;
    }
    return false;
}

// Brings a number to the width of a master id. With len 3, "+7" loses its sign and becomes "007";
// "0012" is already longer and stays as it is, so it cannot match a three-character id.
QString padded(const QString& digits, int len) {
    QString d = digits;
    if (d.startsWith(QLatin1Char('+'))) d.remove(0, 1);
    return len > d.size() ? QString(len - d.size(), QLatin1Char('0')) + d : d;
}

// A text that reads as an integer is compared with imp_id alone and does not fall back to the
// names; other text must equal a grade name exactly. The returned pointer leads into m.grades, so
// it lasts only as long as that vector is unchanged.
const TRosterMasters::Row* findGrade(const QString& text, const TRosterMasters& m) {
    QString digits;
    if (integerText(text, digits)) {
        bool ok = false;
        const int n = digits.toInt(&ok);
        // A number too large for int names no grade.
        if (!ok) return nullptr;
        for (const auto& g : m.grades)
            if (g.impId == n) return &g;
        return nullptr;
    }
    for (const auto& g : m.grades)
        if (g.name == text) return &g;
    return nullptr;
}

// Picks the grade with the lowest positive imp_id. With imp_ids 3, 1, 1 in id order the second row
// is taken, because the comparison is strict. Null is returned only when there are no grades.
const TRosterMasters::Row* firstGrade(const TRosterMasters& m) {
    const TRosterMasters::Row* best = nullptr;
    for (const auto& g : m.grades)  // by id, so the first of equal imp_id wins
        if (g.impId > 0 && (!best || g.impId < best->impId)) best = &g;
    // When no grade has a positive imp_id, the lowest id stands in, which relies on the order by
    // id in cfLoadRosterMasters.
    if (!best && !m.grades.isEmpty()) best = &m.grades.first();
    return best;
}

bool namesFirstGrade(const QString& text, const TRosterMasters& m, const TRosterMasters::Row& first) {
    QString digits;
    if (integerText(text, digits)) {
        bool ok = false;
        // toInt gives 0 on overflow, so ok is read after the call to keep such a number from
        // equalling an imp_id of 0.
        return digits.toInt(&ok) == first.impId && ok;
    }
    return text == first.name;
}

// Finds a class or kind by padded id when the text is an integer, otherwise by exact name. An
// integer without a matching id is not tried as a name. With halfWidth false, full-width digits
// count as a name.
const TRosterMasters::Row* findCoded(const QString& text, const QVector<TRosterMasters::Row>& rows, int len,
                                     bool halfWidth) {
    QString digits;
    // The comma expression fills digits in the branch that skips integerText, so both branches
    // leave the number in the same place.
    const bool integer = halfWidth ? integerText(text, digits) : (isInteger(text) && (digits = text, true));
    if (integer) {
        const QString id = padded(digits, len);
        for (const auto& r : rows)
            if (r.id == id) return &r;
        return nullptr;
    }
    for (const auto& r : rows)
        if (r.name == text) return &r;
    return nullptr;
}

// "3年" gives "3"; a text without the mark is returned whole.
QString beforeNen(const QString& t) {
    const int i = t.indexOf(QStringLiteral("年"));
    return i < 0 ? t : t.left(i);
}

// "1年2組", "2組" and "2" all give "2". The grade is cut off first, so the class mark is sought only
// in what follows it.
QString classPart(const QString& t) {
    QString s = t;
    const int i = s.indexOf(QStringLiteral("年"));
    if (i >= 0) s = s.mid(i + 1);
    const int k = s.indexOf(QStringLiteral("組"));
    if (k >= 0) s = s.left(k);
    return s;
}
}  // namespace

// An import needs a user number, a name, a reading, a grade, a class and an attendance number. A
// surname or a given name alone satisfies the name, likewise for the reading, and the combined
// grade and class item counts for both of its parts.
bool cfRosterRequiredAssigned(const TRosterAssign& a) {
    auto has = [&](std::initializer_list<int> items) {
        for (int x : a)
            for (int i : items)
                if (x == i) return true;
        return false;
    };
    return has({riUserId}) && has({riName, riSurname, riGivenName}) && has({riYomi, riSurnameYomi, riGivenYomi}) &&
           has({riGrade, riGradeClass}) && has({riClass, riGradeClass}) && has({riAttend});
}

TRosterMasters cfLoadRosterMasters() {
    TRosterMasters m;
    // A missing or non-numeric size becomes 0, and then no user number can pass the length test in
    // fCheckUserId.
    m.idLength = cfGetM_Library(true).value(QStringLiteral("useridsize")).toInt();
    m.classLen = cfGetCodeLen(QStringLiteral("m_class")).toInt();
    m.kindLen = cfGetCodeLen(QStringLiteral("m_kind_user1")).toInt();
    auto rows = [](const QString& sql, bool withImp) {
        QVector<TRosterMasters::Row> v;
        auto q = userTextInDataQuery(sql);
        q->open();
        for (; !q->eof(); q->next()) {
            TRosterMasters::Row r;
            r.id = q->str(QStringLiteral("id"));
            r.name = q->str(QStringLiteral("name"));
            // A null imp_id leaves the default of Row in place. The flag keeps the class and kind
            // queries, which do not select this column, from being asked for it.
            if (withImp && !q->isNull(QStringLiteral("imp_id"))) r.impId = q->i32(QStringLiteral("imp_id"));
            v << r;
        }
        return v;
    };
    m.grades = rows(QStringLiteral("select id, grade_name as name, imp_id from m_grade where lib_id = :lib and "
                                   "valid_flg = 1 order by id"),
                    true);
    m.classes = rows(QStringLiteral("select id, class_name as name from m_class where lib_id = :lib and valid_flg = 1 "
                                    "order by id"),
                     false);
    m.kinds =
        rows(QStringLiteral("select id, kind_name as name from m_kind_user1 where lib_id = :lib and valid_flg = 1 "
                            "order by id"),
             false);
    // Unlike the masters above, users are read without a valid_flg condition, so the number of an
    // invalid user counts as taken too.
    auto q = userTextInDataQuery(QStringLiteral("select id from m_user where lib_id = :lib"));
    q->open();
    for (; !q->eof(); q->next()) m.userIds.insert(q->str(QStringLiteral("id")));
    return m;
}

// The form of a user number under which the records of one list are compared. Empty texts share
// the empty key, which does no harm to the duplicate count because fCheckUserId rejects an empty
// number before it asks about other records.
QString cfRosterIdKey(const QString& text, const TRosterMasters& m, const TRosterOptions& o) {
    if (text.isEmpty()) return QString();
    return cfBarcodeToUserId(text, o.checkDigit, qMax(m.idLength, 1), false);
}

// inOtherRecord answers whether another record of the list uses the number; it may be left empty,
// and then only the existing users are consulted.
TCellCheck fCheckUserId(const QString& text, const std::function<bool(const QString&)>& inOtherRecord,
                        const TRosterMasters& m, const TRosterOptions& o) {
    TCellCheck c;
    QString id = text;
    // The length is tested after this cut. With an idLength of 4, "12345" becomes "1234" and fits,
    // while "1234" becomes "123" and is rejected.
    if (o.checkDigit && !id.isEmpty()) id.chop(1);  // the check digit is not verified
    c.value = id;
    if (id.isEmpty() || id.size() != m.idLength) {
        c.state = kBad;
        return c;
    }
    if (inOtherRecord && inOtherRecord(id)) {
        c.state = kTaken;
        return c;
    }
    if (m.userIds.contains(id)) c.state = kTaken;
    static const QRegularExpression bad(QStringLiteral("[^0-9:/\\-]"));
    // Set after the lookup among the users so that it replaces kTaken: overwrite lets a taken
    // number through, but not one marked bad here.
    if (bad.match(id).hasMatch()) c.state = kBad;
    return c;
}

// The value is the shortened text even when the cell is marked bad. Length is counted in UTF-16
// units, so a character outside the basic plane counts as two.
TCellCheck fCheckLength(const QString& text, int len) {
    TCellCheck c;
    c.value = cfRosterCut(text, len);
    if (text.size() > len) c.state = kBad;
    return c;
}

// In this mode the first grade alone is accepted. An empty cell is an error here, while
// fCheckGrade lets it pass, and without grades in the master every cell fails.
TCellCheck fCheckAnnuasGrade(const QString& text, const TRosterMasters& m) {
    TCellCheck c;
    const QString t = beforeNen(text);
    const TRosterMasters::Row* first = firstGrade(m);
    if (!first || t.isEmpty() || !namesFirstGrade(t, m, *first)) {
        c.state = kBad;
        return c;
    }
    c.value = first->id;
    return c;
}

TCellCheck fCheckGrade(const QString& text, const TRosterMasters& m, bool annuus) {
    if (annuus) return fCheckAnnuasGrade(text, m);
    TCellCheck c;
    const QString t = beforeNen(text);
    // An empty grade is no error; its value stays empty, and fGetExecuteList then leaves grade_id
    // out.
    if (t.isEmpty()) return c;
    if (const auto* g = findGrade(t, m))
        c.value = g->id;
    else
        c.state = kBad;
    return c;
}

TCellCheck fCheckClass(const QString& text, const TRosterMasters& m) {
    TCellCheck c;
    if (text.isEmpty()) return c;
    // With a classLen of 2, "1年2組" is reduced to "2" and looked up as id "02". Full-width digits
    // are accepted here.
    if (const auto* r = findCoded(classPart(text), m.classes, m.classLen, true))
        c.value = r->id;
    else
        c.state = kBad;
    return c;
}

// The text itself is kept as the value, so "+05" passes and becomes 5 only when fExecuteAll
// converts it. An empty cell passes and leaves attend_no out of the insert.
TCellCheck fCheckAttend(const QString& text) {
    TCellCheck c;
    c.value = text;
    if (text.isEmpty()) return c;
    bool ok = false;
    const int n = text.toInt(&ok);
    // attend_no is a smallint: a larger number is a format problem, not a failed import
    if (!isInteger(text) || !ok || n < -32768 || n > 32767) c.state = kBad;
    return c;
}

// The text has to match a table entry exactly, so variants not listed are errors. An empty cell
// maps to "0", which is a value, so an assigned sex column is written even for blank cells.
TCellCheck fCheckSex(const QString& text) {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> h;
        for (const char16_t* t :
             {u"", u"未指定", u"指定なし", u"指定無し", u"空 白", u"空白", u"0", u"-", u"－", u"不明"})
            h.insert(QString::fromUtf16(t), QStringLiteral("0"));
        for (const char16_t* t : {u"1", u"M", u"m", u"男", u"男性"})
            h.insert(QString::fromUtf16(t), QStringLiteral("1"));
        for (const char16_t* t : {u"2", u"F", u"f", u"女", u"女性"})
            h.insert(QString::fromUtf16(t), QStringLiteral("2"));
        return h;
    }();
    TCellCheck c;
    const auto it = table.constFind(text);
    if (it == table.cend())
        c.state = kBad;
    else
        c.value = it.value();
    return c;
}

TCellCheck fCheckKindUser(const QString& text, const TRosterMasters& m) {
    TCellCheck c;
    // A blank kind is no error: fExecuteAll fills in the default kind for such a record if one is
    // set.
    if (text.isEmpty()) return c;
    if (const auto* r = findCoded(text, m.kinds, m.kindLen, false))
        c.value = r->id;
    else
        c.state = kBad;
    return c;
}

// Splits a combined text into two ids. In "1年2組" the marks stand at 1 and 3, so the grade is "1"
// and the class is the one character from position 2. Both marks are required, and what follows
// the second is ignored.
TCellCheck fCheckGradeClass(const QString& text, const TRosterMasters& m, bool annuus) {
    TCellCheck c;
    if (text.isEmpty()) return c;
    const int nen = text.indexOf(QStringLiteral("年"));
    // The search starts behind the grade mark, so the length of the class part cannot become
    // negative.
    const int kumi = nen < 0 ? -1 : text.indexOf(QStringLiteral("組"), nen + 1);
    if (nen < 0 || kumi < 0) {
        c.state = kBad;
        return c;
    }
    const QString gradePart = cfJTrim(text.left(nen));
    const QString cls = text.mid(nen + 1, kumi - nen - 1);
    const auto* g = findGrade(gradePart, m);
    const auto* first = firstGrade(m);
    const auto* k = findCoded(cls, m.classes, m.classLen, true);
    // Both parts must be found or neither value is set. In the annual mode the grade must also be
    // the one firstGrade picks, compared by id.
    if (!g || (annuus && (!first || g->id != first->id)) || !k) {
        c.state = kBad;
        return c;
    }
    c.value = g->id;
    c.value2 = k->id;
    return c;
}

// Goes through the list one field at a time, because the assigned item decides the check for a
// whole column and the duplicate count needs all records beforehand. The result is parallel to
// roster.records, struck out ones included, so it must be rebuilt once records or assignments
// change.
TRosterCheck pCheckGridAllValue(const TRoster& roster, const TRosterMasters& m, const TRosterOptions& o) {
    TRosterCheck out;
    const int n = roster.records.size();
    out.cells.resize(n);
    out.rowError.fill(false, n);
    const auto& items = pCreateComboItemArrayList();
    for (int f = 0; f < kRosterFields; ++f) {
        const int item = roster.assign[f];
        // A field without a valid item is skipped entirely, so its texts cannot make a row fail.
        if (item <= riNone || item >= items.size()) continue;
        const TComboItemClass& it = items.at(item);
        QHash<QString, int> keys;  // user numbers of the records not struck out
        if (it.ItemCheck == vrUserId)
            for (const auto& r : roster.records)
                if (!r.deleted) ++keys[cfRosterIdKey(r.fields.at(f), m, o)];
        for (int r = 0; r < n; ++r) {
            const TRosterRecord& rec = roster.records.at(r);
            const QString& t = rec.fields.at(f);
            TCellCheck& c = out.cells[r][f];
            switch (it.ItemCheck) {
            case vrUserId: {
                // The count includes the record itself, so its own share is taken off. Two live
                // records with the same number give 2 - 1 = 1 and both are taken; a single one
                // gives 0. A struck out record was not counted and has nothing to subtract.
                const QString own = rec.deleted ? QString() : cfRosterIdKey(t, m, o);
                c = fCheckUserId(
                    t, [&](const QString& id) { return keys.value(id) - (own == id ? 1 : 0) > 0; }, m, o);
                break;
            }
            case vrLength:
                c = fCheckLength(t, it.ItemCheckLen);
                break;
            case vrGrade:
                c = fCheckGrade(t, m, o.annuus);
                break;
            case vrClass:
                c = fCheckClass(t, m);
                break;
            case vrAttend:
                c = fCheckAttend(t);
                break;
            case vrSex:
                c = fCheckSex(t);
                break;
            case vrKindUser:
                c = fCheckKindUser(t, m);
                break;
            case vrGradeClass:
                c = fCheckGradeClass(t, m, o.annuus);
                break;
            default:
                c.value = t;
                break;
            }
            // Applied to the raw text after the item's own check, so a value the file reader
            // treats as an error stays bad whatever that check decided.
            if (cfRosterErrorValue(t)) c.state = kBad;
        }
    }
    for (int r = 0; r < n; ++r) {
        bool bad = false;
        for (const TCellCheck& c : out.cells.at(r))
            if (c.state == kBad || (c.state == kTaken && !o.overwrite)) bad = true;
        out.rowError[r] = bad;
        // A struck out row keeps its error mark but is left out of the count, so striking out a
        // faulty row can clear the way for the import.
        if (bad && !roster.records.at(r).deleted) ++out.errorCount;
    }
    return out;
}

// An empty result means the import may start. Missing assignments are reported first; assignment
// conflicts and row errors share the second code.
QString fExecuteCheck(const TRoster& roster, const TRosterCheck& check) {
    if (!cfRosterRequiredAssigned(roster.assign)) return QStringLiteral("00048");
    if (cfRosterHasConflict(roster.assign) || check.errorCount > 0) return QStringLiteral("00049");
    return QString();
}

// The result begins with a comma, so it can be appended directly to a fixed column list:
// "col%1_value" gives ", col1_value, col2_value" and so on. Using it for both columns and values
// keeps the two in the same order.
QString cfRosterColumnList(const QString& pattern) {
    QString list;
    for (int i = 1; i <= kRosterFields; ++i) list += QStringLiteral(", ") + pattern.arg(i);
    return list;
}

// The names count from 1, as those that cfRosterColumnList makes from ":c%1" do, while the array
// counts from 0.
void cpBindRosterAssign(db::Query& q, const TRosterAssign& assign) {
    for (int i = 0; i < kRosterFields; ++i) q.bind(QStringLiteral("c%1").arg(i + 1), assign[i]);
}

TRosterAssign cfReadRosterAssign(db::Query& q) {
    TRosterAssign assign{};
    const int items = pCreateComboItemArrayList().size();
    for (int i = 0; i < kRosterFields; ++i) {
        const int v = q.i32(QStringLiteral("cbo_col%1_index").arg(i + 1));
        // A stored index outside the present item list is treated as unassigned, so it cannot be
        // used to look up an item that does not exist.
        assign[i] = v >= 0 && v < items ? v : riNone;
    }
    return assign;
}

QStringList cfReadRosterFields(db::Query& q) {
    QStringList fields;
    for (int i = 0; i < kRosterFields; ++i) fields << q.str(QStringLiteral("col%1_value").arg(i + 1));
    return fields;
}

// Replaces what is stored for this workstation. The deletes and inserts share one transaction, so
// the choices and the list change together.
void pSave(const TUserTextInSaved& s) {
    db::Transaction tx(*pconMain);
    userTextInDataQuery(QStringLiteral("delete from tmp_user_textin_main where lib_id = :lib and client_key = :ck"))
        ->exec();
    const QString cols = cfRosterColumnList(QStringLiteral("cbo_col%1_index")),
                  vals = cfRosterColumnList(QStringLiteral(":c%1"));
    auto m = userTextInDataQuery(
        QStringLiteral("insert into tmp_user_textin_main (lib_id, client_key, file_name, file_select, "
                       "file_charset, sheet_name, rdo_syori_mode, chk_userid_checkdigit, chk_userid_overwrite, "
                       "cbo_kind_user1_index%1) values (:lib, :ck, :file, 1, :charset, null, :mode, :digit, "
                       ":over, :kind%2)")
            .arg(cols, vals));
    m->bind(QStringLiteral("file"), s.fileName.isEmpty() ? QVariant() : QVariant(s.fileName));
    m->bind(QStringLiteral("charset"), s.charset == rcUtf8 ? 1 : 0);
    m->bind(QStringLiteral("mode"), s.mode == 1 ? 1 : 0);
    m->bind(QStringLiteral("digit"), s.checkDigit ? 1 : 0);
    m->bind(QStringLiteral("over"), s.overwrite ? 1 : 0);
    m->bind(QStringLiteral("kind"), s.kindIndex);
    cpBindRosterAssign(*m, s.roster.assign);
    m->exec();
    // Runs even when there is no list, so that saving without one also removes the rows stored
    // earlier.
    userTextInDataQuery(QStringLiteral("delete from tmp_user_textin_grid where lib_id = :lib and client_key = :ck"))
        ->exec();
    if (s.hasList) {
        // One statement of one array a column per batch of rows, not one statement a row.
        const QString gcols = cfRosterColumnList(QStringLiteral("col%1_value"));
        const QString gvals = cfRosterColumnList(QStringLiteral("cast(:v%1 as text[])"));
        // u.* is matched by position, so the arrays in unnest must follow the order of the column
        // list: row number, strike-out mark, then the fields.
        auto g = userTextInDataQuery(
            QStringLiteral("insert into tmp_user_textin_grid (lib_id, client_key, row_no, row_del%1) "
                           "select :lib, :ck, u.* from unnest(cast(:row as int[]), cast(:del as text[])%2) u")
                .arg(gcols, gvals));
        const int n = s.roster.records.size();
        // 2500 records are written as rows 0 to 999, 1000 to 1999 and 2000 to 2499, with the same
        // statement bound anew each time.
        for (int from = 0; from < n; from += kWriteBatch) {
            const int to = std::min(n, from + kWriteBatch);
            QStringList rows, dels;
            std::vector<QStringList> values(kRosterFields);
            for (int r = from; r < to; ++r) {
                const TRosterRecord& rec = s.roster.records.at(r);
                // The index in the roster, counted from 0; fExecuteAll deletes work rows by the
                // same number.
                rows << QString::number(r);
                dels << (rec.deleted ? QStringLiteral("1") : QStringLiteral("0"));
                // value(i) gives an empty text for a record with too few fields. Each array thus
                // gets one entry per row, which keeps the arrays aligned in unnest.
                for (int i = 0; i < kRosterFields; ++i) values[size_t(i)] << rec.fields.value(i);
            }
            g->bind(QStringLiteral("row"), cfTextArrayLiteral(rows));
            g->bind(QStringLiteral("del"), cfTextArrayLiteral(dels));
            for (int i = 0; i < kRosterFields; ++i)
                g->bind(QStringLiteral("v%1").arg(i + 1), cfTextArrayLiteral(values[size_t(i)]));
            g->exec();
        }
    }
    tx.commit();
}

bool pLoad(TUserTextInSaved& s) {
    // Reset before the query, so a return of false leaves the defaults and not the caller's
    // earlier state.
    s = TUserTextInSaved{};
    auto m = userTextInDataQuery(
        QStringLiteral("select * from tmp_user_textin_main where lib_id = :lib and client_key = :ck"));
    m->open();
    if (m->eof()) return false;
    s.charset = m->i32(QStringLiteral("file_charset")) == 1 ? rcUtf8 : rcSjis;
    s.fileName = m->str(QStringLiteral("file_name"));
    s.mode = m->i32(QStringLiteral("rdo_syori_mode")) == 1 ? 1 : 0;
    s.checkDigit = m->i32(QStringLiteral("chk_userid_checkdigit")) == 1;
    s.overwrite = m->i32(QStringLiteral("chk_userid_overwrite")) == 1;
    s.kindIndex = m->i32(QStringLiteral("cbo_kind_user1_index"));
    s.roster.assign = cfReadRosterAssign(*m);
    auto g = userTextInDataQuery(
        QStringLiteral("select * from tmp_user_textin_grid where lib_id = :lib and client_key = :ck order by "
                       "row_no"));
    g->open();
    for (; !g->eof(); g->next()) {
        TRosterRecord r;
        r.deleted = g->str(QStringLiteral("row_del")) == QLatin1String("1");
        r.fields = cfReadRosterFields(*g);
        // The count is not stored and has to be rebuilt from the marks.
        if (r.deleted) ++s.roster.deletedCount;
        s.roster.records << r;
    }
    s.hasList = !s.roster.records.isEmpty();
    // Only the raw fields are stored, so what pSetSeimei derives from them is worked out again
    // here. It needs the assignments, the records and their fields to be in place.
    pSetSeimei(s.roster);
    return true;
}

// Removes the list but leaves the saved choices in the main table.
void cpClearUserTextInGrid() {
    userTextInDataQuery(QStringLiteral("delete from tmp_user_textin_grid where lib_id = :lib and client_key = :ck"))
        ->exec();
}

// fGetExecuteList: column and value in field order; an empty value leaves the column out.
QVector<QPair<QString, QString>> fGetExecuteList(const TRosterRecord& rec,
                                                 const std::array<TCellCheck, kRosterFields>& cells,
                                                 const TRosterAssign& assign,
                                                 const std::function<QString(const QString&)>& nameKey) {
    auto key = [&nameKey](const QString& t) { return nameKey ? nameKey(t) : cfMkStr(t); };
    QVector<QPair<QString, QString>> list;
    // A column appears at most once: a later field replaces an earlier entry, and an empty later
    // value removes it. This keeps the insert's column list free of duplicates.
    auto set = [&](const QString& column, const QString& value) {
        for (int i = 0; i < list.size(); ++i)
            if (list[i].first == column) {
                list.remove(i);
                break;
            }
        if (!value.isEmpty()) list << qMakePair(column, value);
    };
    for (int f = 0; f < kRosterFields; ++f) {
        const TCellCheck& c = cells.at(f);
        switch (assign[f]) {
        case riUserId:
            set(QStringLiteral("id"), c.value);
            break;
        case riName:
            set(QStringLiteral("user_name"), c.value);
            set(QStringLiteral("user_name_key"), cfRosterCut(key(c.value), kRosterNameLen));
            break;
        // Either part writes the joined name and not its own cell, so with both assigned the
        // second merely replaces the first. rec.name must have been set by pSetSeimei beforehand;
        // the reading below works the same way.
        case riSurname:
        case riGivenName:
            set(QStringLiteral("user_name"), rec.name);
            set(QStringLiteral("user_name_key"), cfRosterCut(key(rec.name), kRosterNameLen));
            break;
        case riYomi:
            set(QStringLiteral("user_name_yomi"), c.value);
            set(QStringLiteral("user_name_yomi_key"), cfRosterCut(key(c.value), kRosterNameLen));
            break;
        case riSurnameYomi:
        case riGivenYomi:
            set(QStringLiteral("user_name_yomi"), rec.yomi);
            set(QStringLiteral("user_name_yomi_key"), cfRosterCut(key(rec.yomi), kRosterNameLen));
            break;
        case riGrade:
            set(QStringLiteral("grade_id"), c.value);
            break;
        case riClass:
            set(QStringLiteral("class_id"), c.value);
            break;
        // One cell supplies both columns, with the grade in value and the class in value2.
        case riGradeClass:
            set(QStringLiteral("grade_id"), c.value);
            set(QStringLiteral("class_id"), c.value2);
            break;
        case riAttend:
            set(QStringLiteral("attend_no"), c.value);
            break;
        case riSex:
            set(QStringLiteral("sex"), c.value);
            break;
        case riKindUser:
            set(QStringLiteral("kind_user1_id"), c.value);
            break;
        default:
            break;
        }
    }
    return list;
}

namespace {

// One insert a column list: rows whose empty values leave the same columns out go together,
// so that every left-out column keeps its default as a single-row insert would.
struct TInsertGroup {
    // columns[i] belongs to values[i], and each of those lists is as long as upDates, since unnest
    // pairs the entries by position.
    QStringList columns;
    std::vector<QStringList> values;  // one list a column, a row an entry
    QStringList upDates;
};

// Column names are spliced into the statement, which is possible because they come from the fixed
// names in fGetExecuteList; the values are bound. For the columns id and attend_no the select part
// ends in "u.p0, cast(u.p1 as int)".
void insertGroup(const TInsertGroup& g, int newFlg) {
    QString cols = QStringLiteral("lib_id, up_date, zaigaku_flg, valid_flg, new_student_flg");
    QString sel = QStringLiteral(":lib, cast(u.up as date), 1, 1, :newflg");
    QString arrays = QStringLiteral("cast(:up as text[])");
    QString names = QStringLiteral("up");
    for (int i = 0; i < g.columns.size(); ++i) {
        const QString& col = g.columns.at(i);
        // The values travel as text arrays, and PostgreSQL does not turn text into a number by
        // itself in an insert from a select.
        const bool number = col == QLatin1String("attend_no") || col == QLatin1String("sex");
        cols += QStringLiteral(", ") + col;
        sel += number ? QStringLiteral(", cast(u.p%1 as int)").arg(i) : QStringLiteral(", u.p%1").arg(i);
        arrays += QStringLiteral(", cast(:p%1 as text[])").arg(i);
        names += QStringLiteral(", p%1").arg(i);
    }
    auto ins = userTextInDataQuery(
        QStringLiteral("insert into m_user (%1) select %2 from unnest(%3) as u(%4)").arg(cols, sel, arrays, names));
    ins->bind(QStringLiteral("newflg"), newFlg);
    ins->bind(QStringLiteral("up"), cfTextArrayLiteral(g.upDates));
    for (int i = 0; i < g.columns.size(); ++i)
        ins->bind(QStringLiteral("p%1").arg(i), cfTextArrayLiteral(g.values[size_t(i)]));
    ins->exec();
}

}  // namespace

// Imports the records not struck out and returns their number. The check made here supplies the
// values, but its errors are not tested, so fExecuteCheck must have passed for the same roster and
// options before the call.
int fExecuteAll(TRoster& roster, const TRosterMasters& m, const TUserTextInRun& run) {
    // Has to come before the check and the column lists, which take the joined name and reading
    // from the record.
    pSetSeimei(roster);
    const TRosterCheck check = pCheckGridAllValue(roster, m, run.options);
    int total = 0;
    for (const auto& r : roster.records)
        if (!r.deleted) ++total;
    db::Transaction tx(*pconMain);
    // The batch's numbers joined as rows: a kept statement's generic plan of "= any(array)" may
    // read every user for each batch, a join looks each number up.
    auto readUp = userTextInDataQuery(QStringLiteral(
        "select u.id, u.up_date from unnest(cast(:ids as text[])) as t(id) join m_user u on u.lib_id = :lib and u.id = t.id"
        " where u.up_date is not null"));
    auto del = userTextInDataQuery(QStringLiteral(
        "delete from m_user u using unnest(cast(:ids as text[])) as t(id) where u.lib_id = :lib and u.id = t.id"));
    auto delRows = userTextInDataQuery(
        QStringLiteral("delete from tmp_user_textin_grid g using unnest(cast(:rows as int[])) as t(row_no)"
                       " where g.lib_id = :lib and g.client_key = :ck and g.row_no = t.row_no"));
    // The date for users without an earlier up_date: for a nendo of 2024 it is 2024-04-01.
    const QString defaultUp = QDate(run.nendo, 4, 1).toString(Qt::ISODate);
    // A negative flag means that the caller made no choice, and the annual mode then decides.
    const int newFlg = run.newStudentFlg >= 0 ? run.newStudentFlg : (run.options.annuus ? 1 : 0);
    const auto nameKey = cfMkStrReader();
    // The log line's text read once, filled in as cfGetMsg fills it.
    const QString logText = cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"), QStringLiteral("%1"),
                                     QStringLiteral("%2"), QStringLiteral("%3"));
    auto logLine = [&logText](const QString& id, const QString& what) {
        QString t = logText;
        t.replace(QLatin1String("%1"), id);
        t.replace(QLatin1String("%2"), what);
        t.replace(QLatin1String("%3"), QString());
        return t;
    };
    int done = 0;
    QList<int> imported;
    const int n = roster.records.size();
    // The inner loop advances from. Struck out rows do not count towards a batch, so one batch can
    // span more than kWriteBatch rows of the list.
    for (int from = 0; from < n;) {
        // The records of one batch: each one's columns by the rule, the writes after.
        QList<int> records;
        QStringList ids;
        QVector<QVector<QPair<QString, QString>>> lists;
        for (; from < n && records.size() < kWriteBatch; ++from) {
            const TRosterRecord& rec = roster.records.at(from);
            if (rec.deleted) continue;
            // Called before the record is added, hence the 1: the first record of the second batch
            // reports 1000 + 0 + 1 = 1001.
            if (run.progress) run.progress(done + records.size() + 1, total);
            auto list = fGetExecuteList(rec, check.cells.at(from), roster.assign, nameKey);
            bool hasKind = false;
            QString id;
            for (const auto& p : list) {
                if (p.first == QLatin1String("kind_user1_id")) hasKind = true;
                if (p.first == QLatin1String("id")) id = p.second;
            }
            // The default applies when the kind is unassigned as well as when its cell was blank,
            // because both leave the column out of the list.
            if (!hasKind && !run.defaultKind.isEmpty())
                list << qMakePair(QStringLiteral("kind_user1_id"), run.defaultKind);
            // records, ids and lists grow together; the index k below addresses the same record in
            // all three.
            records << from;
            ids << id;
            lists << list;
        }
        // Reached when the remaining rows are all struck out, so no statements run for an empty
        // batch.
        if (records.isEmpty()) break;
        QHash<QString, QString> kept;  // up_date of the users an overwrite replaces
        if (run.options.overwrite) {
            // The dates must be read before the delete below removes the rows that hold them.
            readUp->bind(QStringLiteral("ids"), cfTextArrayLiteral(ids));
            readUp->open();
            for (; !readUp->eof(); readUp->next())
                kept.insert(readUp->str(QStringLiteral("id")),
                            readUp->value(QStringLiteral("up_date")).toDate().toString(Qt::ISODate));
            // A number repeated in a later batch is handled here too: the user inserted by the
            // earlier batch is read and deleted, and its up_date passes on to the later record.
            del->bind(QStringLiteral("ids"), cfTextArrayLiteral(ids));
            del->exec();
        }
        // An overwrite lets a number come twice: the later record replaces the earlier one.
        QHash<QString, int> last;
        if (run.options.overwrite)
            for (int k = 0; k < ids.size(); ++k) last.insert(ids.at(k), k);
        std::vector<TInsertGroup> groups;
        QHash<QString, size_t> groupOf;
        QStringList logs;
        for (int k = 0; k < records.size(); ++k) {
            if (run.options.overwrite) logs << run.caption + logLine(ids.at(k), QStringLiteral("削除"));
            // Logged before the skip, so a record replaced by a later one in its batch still has
            // its log line, as it also stays in the count returned.
            logs << run.caption + logLine(ids.at(k), QStringLiteral("登録"));
            if (run.options.overwrite && last.value(ids.at(k)) != k) continue;
            const auto& list = lists.at(k);
            QStringList columns;
            for (const auto& p : list) columns << p.first;
            // The order of the columns is part of the key, so values can be appended by position
            // within a group.
            const QString key = columns.join(QLatin1Char(','));
            auto it = groupOf.constFind(key);
            if (it == groupOf.cend()) {
                TInsertGroup g;
                g.columns = columns;
                g.values.resize(size_t(columns.size()));
                groups.push_back(std::move(g));
                it = groupOf.insert(key, groups.size() - 1);
            }
            // Taken only after a possible push_back, which may move the groups in memory; groupOf
            // holds indices for the same reason.
            TInsertGroup& g = groups[it.value()];
            for (int i = 0; i < list.size(); ++i) {
                const auto& p = list.at(i);
                // Converting through int turns a text such as "+05" into "5" before it goes into
                // the array.
                const bool number = p.first == QLatin1String("attend_no") || p.first == QLatin1String("sex");
                g.values[size_t(i)] << (number ? QString::number(p.second.toInt()) : p.second);
            }
            // A replaced user keeps the earlier date; a new one, or one whose date was null, gets
            // the default.
            g.upDates << kept.value(ids.at(k), defaultUp);
        }
        for (const TInsertGroup& g : groups) insertGroup(g, newFlg);
        cpSetOpaLogs(run.sender, logs);
        imported << records;
        done += records.size();
    }
    // The work rows go in one statement at the end: one pass over the list, not one a write.
    if (run.forgetRows) {
        // A caller that supplies this function takes over the removal and receives indices into
        // the roster. It runs before the commit.
        run.forgetRows(imported);
    } else if (!imported.isEmpty()) {
        // The indices serve as row_no, so the stored grid must be the one pSave wrote for this
        // same roster.
        QStringList rows;
        for (int r : imported) rows << QString::number(r);
        delRows->bind(QStringLiteral("rows"), cfTextArrayLiteral(rows));
        delRows->exec();
    }
    tx.commit();
    return done;
}

}  // namespace bokla
