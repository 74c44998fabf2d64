/*
 * Turns the dumps of an older backup into records and says how each table of records is written. A
 * reader passes its lines to cpReadDumpRows, often through readInto, where applyRow converts
 * columns by a list of TMap entries, and leaves its records in the run under the target table's
 * name. Readers share that store, so order counts: groups before users and operators, loans before
 * returns and reservations, the first dump of titles before those completing it. For writing,
 * cfWriterDef hands out a table's columns, filter, completion and follow-up.
 */
#include "tools/migrate/Transfers.h"

#include <algorithm>

#include <QRegularExpression>

#include "foundation/FuncBook.h"
#include "foundation/Scramble.h"
#include "foundation/SearchKey.h"
#include "foundation/Session.h"
#include "foundation/db/Query.h"
#include "shell/Login.h"
#include "tools/migrate/AdjustPasses.h"
#include "tools/migrate/MigrateRun.h"

namespace bokla::migrate {

// The older flag counts 0 as valid, so the sense is turned round: "0" gives "1", and anything
// else, an empty value included, gives "0".
QString cfOldValid(const QString& old) { return old == QLatin1String("0") ? QStringLiteral("1") : QStringLiteral("0"); }

// A number above 0 becomes "1"; 0, a negative, an empty value or text that is no 32-bit integer
// becomes empty. So "3" gives "1" and "0" gives an empty text. Callers that need a plain 0 or 1
// test the result for emptiness, as TConv::Sync0 does.
QString cfOldSync(const QString& old) {
    bool ok = false;
    const int n = old.toInt(&ok);
    return ok && n > 0 ? QStringLiteral("1") : QString();
}

// Unlike cfOldValid, a value that is neither "0" nor "1" becomes empty and not "0", so an unknown
// setting stays apart from the two known ones.
QString cfOldInverted(const QString& old) {
    if (old == QLatin1String("0")) return QStringLiteral("1");
    if (old == QLatin1String("1")) return QStringLiteral("0");
    return QString();
}

namespace {
// How an old column becomes a record field.
enum class TConv {
    AsRead,
    Valid,
    // A row that is not flagged has the field set to empty, not left out.
    Sync,
    // As Sync, but a row that is not flagged gets "0" in place of the empty value.
    Sync0,
    // Passed on unchanged, except that an empty value leaves the field as it was.
    Time,
    Inverted,
    // The first ten characters, which is the date in "2015/04/07 0:00:00"; an empty value leaves
    // the field as it was.
    Date10,
    // Through the run's widen with the master of the entry; an empty code stays empty.
    Width,
    // As Width, but widen is told to fill an empty code too. The ids of the simple code masters
    // and of the shelves use it.
    WidthFill,
    // A fixed "1" wherever the dump has the column, whatever the column holds.
    One,
    // Must be an integer; anything else, an empty value included, throws a TDumpError.
    Int,
    // What follows the last backslash or colon of a path.
    FileName,
    // As Date10, but an empty value is set as well.
    Cut10,
    Yen
};
// One column of a dump and the field it fills. The texts are bare pointers, so what they point to
// must live until the entry has been used: string literals do, and readCodeMaster keeps the names
// it builds alive for this.
struct TMap {
    const char* old;
    const char* field;
    TConv conv;
    const char* master = nullptr;  // Width: the master whose code width applies
};

// Converts one row into a record by the entries, in their order. A column the row lacks is
// skipped, so a default set on the record beforehand survives for a missing column and for the
// conversions that ignore an empty value (Time, Date10). With the others an empty column replaces
// the default: an empty m01_validflg, for one, goes through cfOldValid and gives "0".
void applyRow(TMigrateRun& run, const TDumpRow& row, TRecord& r, const QList<TMap>& maps) {
    for (const TMap& m : maps) {
        const QString name = QLatin1String(m.old);
        if (!row.v.contains(name)) continue;
        const QString v = row.value(name);
        const QString field = QLatin1String(m.field);
        switch (m.conv) {
        case TConv::AsRead:
            r.set(field, v);
            break;
        case TConv::Valid:
            r.set(field, cfOldValid(v));
            break;
        case TConv::Sync:
            r.set(field, cfOldSync(v));
            break;
        case TConv::Time:
            if (!v.isEmpty()) r.set(field, v);
            break;
        case TConv::Inverted:
            r.set(field, cfOldInverted(v));
            break;
        case TConv::Date10:
            if (!v.isEmpty()) r.set(field, v.left(10));
            break;
        case TConv::Width:
            r.set(field, run.widen(QLatin1String(m.master), v));
            break;
        case TConv::One:
            r.set(field, QStringLiteral("1"));
            break;
        case TConv::Sync0:
            r.set(field, cfOldSync(v).isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
            break;
        case TConv::FileName: {
            // Either separator may be the last one, hence the larger position. In "C:\img\a.bmp"
            // it is 6, which leaves "a.bmp". Both searches give -1 when nothing is found, so a
            // bare file name is kept whole by mid(0).
            const qsizetype cut = std::max(v.lastIndexOf(u'\\'), v.lastIndexOf(u':'));
            r.set(field, v.mid(cut + 1));
            break;
        }
        case TConv::Cut10:
            r.set(field, v.left(10));
            break;
        case TConv::Yen:
            r.set(field, fDecodeYenEscape(v));
            break;
        case TConv::WidthFill:
            r.set(field, run.widen(QLatin1String(m.master), v, true));
            break;
        case TConv::Int: {
            bool ok = false;
            // Going through a number also brings the text to one form: "007" becomes "7".
            const int n = v.toInt(&ok);
            if (!ok) throw TDumpError(("not an integer for " + name + ": " + v).toStdString());
            r.set(field, QString::number(n));
            break;
        }
        }
    }
}

// The reading loop of one dump into one array: a record per row, "001" as its library,
// the row's values through the column table; then the array sorted by id.
void readInto(TMigrateRun& run, const QString& dump, const QStringList& lines, const QString& table,
              const QList<TMap>& maps, const std::function<void(TRecord&)>& defaults,
              const std::function<void(TRecord&)>& afterRow,
              const std::function<bool(const TRecord&, const TRecord&)>& less = {}) {
    // Emptied first, so that reading a dump again does not double its records. While rows are
    // read, afterRow may call the fEnsure methods, which work on other tables than this one.
    TRecords& out = run.rec(table);
    out.clear();
    cpReadDumpRows(
        dump, lines,
        [&](const TDumpRow& row) {
            TRecord r;
            r.inData = row.inData;
            r.set(QStringLiteral("lib_id"), QStringLiteral("001"));
            // The order of the next steps counts: defaults first, so that columns present in the
            // row replace them, then the conversions, and afterRow last, on the stored record,
            // where it sees the converted values and can still change them or refuse the row by
            // throwing.
            if (defaults) defaults(r);
            applyRow(run, row, r, maps);
            out << r;
            if (afterRow) afterRow(out.last());
        },
        run.progress.line);
    // Both sorts are stable, so records that compare equal keep the order of the dump. An order
    // that answers false for every pair therefore keeps the whole dump order, which readM25Writer
    // and readM24Bookwriter make use of.
    if (less)
        std::stable_sort(out.begin(), out.end(), less);
    else
        std::stable_sort(out.begin(), out.end(), [](const TRecord& a, const TRecord& b) {
            // Ids compare as text, which is number order only while they have one width: "010"
            // comes after "009", but "10" comes before "9". Readers that convert their id with
            // TConv::Int therefore bring an order of their own.
            return a.value(QStringLiteral("id")) < b.value(QStringLiteral("id"));
        });
}

const QString kId = QStringLiteral("id");
}  // namespace

// Reads the user groups. No column is mapped to valid_flg, so every group starts as valid. The
// flags for sum, update and commend have the opposite sense in the dump and are turned round;
// readM22User later looks at update_flg in the new sense. Each code is noted with addCode as met
// in this run, in the widened form that users and loans refer to.
void readM14Authuser(TMigrateRun& run, const QStringList& lines) {
    readInto(
        run, QStringLiteral("m14_authuser"), lines, QStringLiteral("m_kind_user1"),
        {{"m14_code", "id", TConv::Width, "m_kind_user1"},
         {"m14_name", "kind_name", TConv::AsRead},
         {"m14_groupflg", "kind_flg", TConv::AsRead},
         {"m14_sumflg", "sum_flg", TConv::Inverted},
         {"m14_updateflg", "update_flg", TConv::Inverted},
         {"m14_m19_commendflg", "commend_flg", TConv::Inverted},
         {"m14_syncflg", "sync_flg", TConv::Sync},
         {"m14_instime", "instime", TConv::Time},
         {"m14_updtime", "updtime", TConv::Time}},
        [](TRecord& r) { r.set(QStringLiteral("valid_flg"), QStringLiteral("1")); },
        [&run](TRecord& r) { run.addCode(QStringLiteral("m_kind_user1"), r.value(kId)); });
}

// The default "0" for valid_flg remains only if the dump has no m01_validflg column; otherwise
// cfOldValid decides, and an old "0" becomes "1". The id is widened by the master m_grade, exactly
// as the grade codes of users, loans and awards are, which is what lets them meet.
void readM01Grade(TMigrateRun& run, const QStringList& lines) {
    readInto(
        run, QStringLiteral("m01_grade"), lines, QStringLiteral("m_grade"),
        {{"m01_code", "id", TConv::Width, "m_grade"},
         {"m01_agename", "age_name", TConv::AsRead},
         {"m01_name", "grade_name", TConv::AsRead},
         {"m01_impnum", "imp_id", TConv::AsRead},
         {"m01_note", "note", TConv::AsRead},
         {"m01_validflg", "valid_flg", TConv::Valid},
         {"m01_syncflg", "sync_flg", TConv::Sync},
         {"m01_instime", "instime", TConv::Time},
         {"m01_updtime", "updtime", TConv::Time}},
        [](TRecord& r) { r.set(QStringLiteral("valid_flg"), QStringLiteral("0")); },
        [&run](TRecord& r) { run.addCode(QStringLiteral("m_grade"), r.value(kId)); });
}

// Works like the grades, with one step more: once the columns are converted, the name is replaced
// by what cfClassName makes of it. The id is noted for the users and loans that refer to the
// class.
void readM02Class(TMigrateRun& run, const QStringList& lines) {
    readInto(
        run, QStringLiteral("m02_class"), lines, QStringLiteral("m_class"),
        {{"m02_code", "id", TConv::Width, "m_class"},
         {"m02_name", "class_name", TConv::AsRead},
         {"m02_valid", "valid_flg", TConv::Valid},
         {"m02_syncflg", "sync_flg", TConv::Sync},
         {"m02_instime", "instime", TConv::Time},
         {"m02_updtime", "updtime", TConv::Time}},
        [](TRecord& r) { r.set(QStringLiteral("valid_flg"), QStringLiteral("0")); },
        [&run](TRecord& r) {
            r.set(QStringLiteral("class_name"), cfClassName(r.value(QStringLiteral("class_name"))));
            run.addCode(QStringLiteral("m_class"), r.value(kId));
        });
}

// Takes the closing 組 off a class name: "1組" and " 1 組 " both become "1". A name that is nothing
// but 組 is kept, because nothing would remain of it, and a name without the suffix comes back
// exactly as given, its outer blanks included.
QString cfClassName(const QString& oldName) {
    const QString name = oldName.trimmed();
    const QString suffix = QStringLiteral("組");
    return name.size() > suffix.size() && name.endsWith(suffix) ? name.chopped(suffix.size()).trimmed() : oldName;
}

// Besides the users this builds m_user_history, so the groups must have been read before. The
// fields ending in _old hold the previous year's grade, class, number and date; the writer of
// m_user has no columns for them, they serve the history records below. User ids are taken as
// read, not widened, and are upper-cased only in the work database, by upperUserIds.
void readM22User(TMigrateRun& run, const QStringList& lines) {
    run.rec(QStringLiteral("m_user_history")).clear();
    readInto(
        run, QStringLiteral("m22_user"), lines, QStringLiteral("m_user"),
        {{"m22_code", "id", TConv::AsRead},
         {"m22_m14_code", "kind_user1_id", TConv::Width, "m_kind_user1"},
         {"m22_m01_code", "grade_id", TConv::Width, "m_grade"},
         {"m22_m02_code", "class_id", TConv::Width, "m_class"},
         {"m22_number", "attend_no", TConv::AsRead},
         {"m22_m01_code_old", "grade_id_old", TConv::Width, "m_grade"},
         {"m22_m02_code_old", "class_id_old", TConv::Width, "m_class"},
         {"m22_number_old", "attend_no_old", TConv::AsRead},
         {"m22_update", "up_date", TConv::Date10},
         {"m22_update_old", "up_date_old", TConv::Date10},
         {"m22_name", "user_name", TConv::AsRead},
         {"m22_namey", "user_name_yomi", TConv::AsRead},
         {"m22_sex", "sex", TConv::AsRead},
         {"m22_graduationflg", "zaigaku_flg", TConv::One},
         {"m22_validflg", "valid_flg", TConv::Valid},
         {"m22_syncflg", "sync_flg", TConv::Sync},
         {"m22_instime", "instime", TConv::Time},
         {"m22_updtime", "updtime", TConv::Time}},
        [](TRecord& r) {
            r.set(QStringLiteral("valid_flg"), QStringLiteral("0"));
            r.set(QStringLiteral("new_student_flg"), QStringLiteral("0"));
        },
        [&run](TRecord& r) {
            // The codes of the previous year are ensured as well as the present ones, since they
            // go into the history records. An empty code is passed like any other.
            run.fEnsureKindUser1(r.value(QStringLiteral("kind_user1_id")));
            run.fEnsureGrade(r.value(QStringLiteral("grade_id")));
            run.fEnsureClass(r.value(QStringLiteral("class_id")));
            run.fEnsureGrade(r.value(QStringLiteral("grade_id_old")));
            run.fEnsureClass(r.value(QStringLiteral("class_id_old")));
        });
    const TRecords& users = run.rec(QStringLiteral("m_user"));
    const TRecords& groups = run.rec(QStringLiteral("m_kind_user1"));
    // Without users or without groups there is nothing to derive, and the history stays empty as
    // cleared at the start.
    if (users.isEmpty() || groups.isEmpty()) return;
    TRecords& history = run.rec(QStringLiteral("m_user_history"));
    for (const TRecord& u : users) {
        const QString g = u.value(QStringLiteral("kind_user1_id"));
        if (g.isEmpty()) continue;
        const auto it = std::find_if(groups.begin(), groups.end(), [&](const TRecord& x) { return x.value(kId) == g; });
        // A history is kept for groups whose update_flg is "1", which readM14Authuser makes from
        // an old "0". A user of such a group gets exactly one record here, even when the previous
        // date is empty; withUpDate passes over that one at writing. Users with an empty or
        // unknown group code get none.
        if (it == groups.end() || it->value(QStringLiteral("update_flg")) != QLatin1String("1")) continue;
        TRecord h;
        h.set(QStringLiteral("lib_id"), u.value(QStringLiteral("lib_id")));
        h.set(QStringLiteral("user_id"), u.value(kId));
        h.set(QStringLiteral("up_date"), u.value(QStringLiteral("up_date_old")));
        h.set(QStringLiteral("grade_id"), u.value(QStringLiteral("grade_id_old")));
        h.set(QStringLiteral("class_id"), u.value(QStringLiteral("class_id_old")));
        h.set(QStringLiteral("attend_no"), u.value(QStringLiteral("attend_no_old")));
        h.set(QStringLiteral("valid_flg"), QStringLiteral("1"));
        history << h;
    }
}

namespace {
// The code masters of one layout: code, name, valid flag, sync flag, times.
void readCodeMaster(TMigrateRun& run, const QStringList& lines, const char* dump, const char* table, bool syncZero,
                    QList<TMap> extra = {}) {
    // The first three characters of the dump's name are the prefix of its columns: "m03_resource"
    // gives "m03", and from it "m03_code", "m03_name" and so on. A dump with a longer prefix
    // cannot be read this way.
    const QByteArray p = QByteArray(dump).left(3);
    static thread_local QList<QByteArray> keep;  // the column names below point into these
    // Each call replaces the names of the call before, whose column list was used up when its
    // readInto returned. The pointers below are taken after this assignment, so they point into
    // the new names.
    keep = {p + "_code", p + "_name", p + "_valid", p + "_syncflg", p + "_instime", p + "_updtime"};
    // The table's own name serves as the master, so the ids get the width of the master they
    // belong to. An empty id is filled, so that the record still has a key.
    QList<TMap> maps{{keep[0].constData(), "id", TConv::WidthFill, table},
                     {keep[1].constData(), "kind_name", TConv::AsRead},
                     {keep[2].constData(), "valid_flg", TConv::Valid},
                     {keep[3].constData(), "sync_flg", syncZero ? TConv::Sync0 : TConv::Sync},
                     {keep[4].constData(), "instime", TConv::Time},
                     {keep[5].constData(), "updtime", TConv::Time}};
    maps << extra;
    const QString t = QLatin1String(table);
    readInto(
        run, QLatin1String(dump), lines, t, maps,
        [syncZero](TRecord& r) {
            // With syncZero the sync flag ends as "0" or "1" in every case: the default covers a
            // dump without the column, Sync0 a value that is empty or 0. Without syncZero it can
            // stay empty or unset.
            r.set(QStringLiteral("valid_flg"), QStringLiteral("0"));
            if (syncZero) r.set(QStringLiteral("sync_flg"), QStringLiteral("0"));
        },
        [&run, t](TRecord& r) { run.addCode(t, r.value(kId)); });
}
}  // namespace

// The only one of the five dumps of this layout with a column of its own; present_flg also appears
// as the extra column in the writer of m_estimate.
void readM03Resource(TMigrateRun& run, const QStringList& lines) {
    readCodeMaster(run, lines, "m03_resource", "m_estimate", false,
                   {{"m03_presentflag", "present_flg", TConv::AsRead}});
}
void readM04Receive(TMigrateRun& run, const QStringList& lines) {
    readCodeMaster(run, lines, "m04_receive", "m_recept", false);
}
void readM37Present(TMigrateRun& run, const QStringList& lines) {
    readCodeMaster(run, lines, "m37_present", "m_present", false);
}
// The only caller that asks for a sync flag that is always "0" or "1". The search_flg of this
// table is not read from the dump; searchablePlace sets it just before the record is written.
void readM05Location(TMigrateRun& run, const QStringList& lines) {
    readCodeMaster(run, lines, "m05_location", "m_possess", true);
}
void readM06Cause(TMigrateRun& run, const QStringList& lines) {
    readCodeMaster(run, lines, "m06_cause", "m_loss", false);
}

// A place code counts only within its possess code, so both together make up the noted code and
// the sort order. Both are widened with empty codes filled. A possess code without a master of its
// own gets a placeholder, so this reader belongs after readM05Location. No column is mapped to
// valid_flg, so every place starts as valid.
void readM31Bookshelf(TMigrateRun& run, const QStringList& lines) {
    readInto(
        run, QStringLiteral("m31_bookshelf"), lines, QStringLiteral("m_putplace"),
        {{"m31_m05_code", "possess_id", TConv::WidthFill, "m_possess"},
         {"m31_code", "id", TConv::WidthFill, "m_putplace"},
         {"m31_name", "kind_name", TConv::AsRead},
         {"m31_syncflg", "sync_flg", TConv::Sync0},
         {"m31_instime", "instime", TConv::Time},
         {"m31_updtime", "updtime", TConv::Time}},
        [](TRecord& r) {
            r.set(QStringLiteral("valid_flg"), QStringLiteral("1"));
            r.set(QStringLiteral("sync_flg"), QStringLiteral("0"));
        },
        [&run](TRecord& r) {
            const QString possess = r.value(QStringLiteral("possess_id"));
            run.fEnsureSimple(QStringLiteral("m_possess"), possess);
            // The joined text, such as "01 003", always has at least the blank in it, so addCode
            // could not recognise a missing place code as empty. That is why the place code is
            // tested here.
            if (!r.value(kId).isEmpty()) run.addCode(QStringLiteral("m_putplace"), possess + u' ' + r.value(kId));
        },
        [](const TRecord& a, const TRecord& b) {
            // By possess code first. Places under different possess codes may share an id, so ids
            // decide only between places of the same possess code.
            const QString pa = a.value(QStringLiteral("possess_id")), pb = b.value(QStringLiteral("possess_id"));
            return pa != pb ? pa < pb : a.value(QStringLiteral("id")) < b.value(QStringLiteral("id"));
        });
}

// Role ids become plain integers and are therefore sorted as numbers, 9 before 10. In the work
// database roleNamesOf matches them with the writerdiv_id of authors and items to fill in the
// role's name.
void readM36Writerdiv(TMigrateRun& run, const QStringList& lines) {
    readInto(
        run, QStringLiteral("m36_writerdiv"), lines, QStringLiteral("m_writerdiv"),
        {{"m36_code", "id", TConv::Int},
         {"m36_name", "kind_name", TConv::AsRead},
         {"m36_syncflg", "sync_flg", TConv::Sync},
         {"m36_instime", "instime", TConv::Time},
         {"m36_updtime", "updtime", TConv::Time}},
        {},
        [](TRecord& r) {
            // TConv::Int has already refused an empty or non-numeric value, so an empty id at this
            // point means that the row has no m36_code column at all. The same goes for the
            // "missing" checks of the other readers that use TConv::Int.
            if (r.value(kId).isEmpty()) throw TDumpError("author role without a code");
        },
        [](const TRecord& a, const TRecord& b) { return a.value(kId).toInt() < b.value(kId).toInt(); });
}

// Compares as text, which works because the year comes first and month and day have two digits. A
// value before 1900, such as "1899/12/30 0:00:00", is treated as no date and gives an empty text,
// as an empty value does. Otherwise the first ten characters are the date, and a time behind them
// is cut off.
QString cfOldDate(const QString& value) {
    if (value.isEmpty() || value < QLatin1String("1900/01/01")) return QString();
    return value.left(10);
}

// Takes hours and minutes from a value that ends in h:mm:ss. From "2015/04/07 9:05:00" the last
// eight characters are " 9:05:00", the first five of those " 9:05", trimmed "9:05"; at four
// characters it gets a zero in front and becomes "09:05". A value ending in "13:05:00" gives
// "13:05" without that step.
QString cfOldTime(const QString& value) {
    QString t = value.right(8).left(5).trimmed();
    if (t.size() == 4) t.prepend(u'0');
    return t;
}

namespace {
// The loan ids widened to one length, so that they compare as numbers when compared as text.
int loanIdLength(const TRecords& loans) {
    // The longest old_id decides. Without loans the length is 0.
    int l = 0;
    for (const TRecord& r : loans) l = std::max(l, int(r.value(QStringLiteral("old_id")).size()));
    return l;
}
// With l = 4, "57" first becomes "000057", and its last four characters are "0057". The prefix is
// l zeros long, so that even an empty text is filled to the full length.
QString widenTo(const QString& text, int l) { return (QString(l, u'0') + text).right(l); }

// A loan's return reference marks it as returned (a number above 0).
bool markedReturned(const QString& ref, bool renumbered) {
    // An empty reference means that the loan names no return at all.
    if (ref.isEmpty()) return false;
    // Without renumbering the reference is compared as a number; text that is no number counts as
    // 0 and so as not returned.
    if (!renumbered) return ref.toInt() > 0;
    // With renumbering a reference may be too long for an int, so it is compared as text with a 1
    // padded to its own length: "0000" is below "0001", while "0007" is not. A "-1" is below "01",
    // because the minus sign sorts before the digits.
    return ref >= QString(ref.size() - 1, u'0') + u'1';
}
}  // namespace

// Reads the loans. Without renumbering, the old code itself becomes the id; with it, the code is
// only kept as old_id and the ids are given out at the end, when every code is known. The field
// d02_code keeps the reference to the return, by which readD02Return finds the loan and
// cpCompleteLoanRecord sees that it was returned. Neither old_id nor d02_code is a column of the
// writer; they only link the records while the run lasts.
void readD01Lend(TMigrateRun& run, const QStringList& lines) {
    TRecords& loans = run.rec(QStringLiteral("rental"));
    loans.clear();
    const bool renumber = run.renumberLoanIds;
    cpReadDumpRows(
        QStringLiteral("d01_lend"), lines,
        [&](const TDumpRow& row) {
            TRecord r;
            r.inData = row.inData;
            r.set(QStringLiteral("lib_id"), QStringLiteral("001"));
            r.set(QStringLiteral("extend_cnt"), QStringLiteral("0"));
            const QString code = row.value(QStringLiteral("d01_code"));
            if (renumber) {
                r.set(QStringLiteral("old_id"), code);
            } else {
                bool ok = false;
                const int id = code.toInt(&ok);
                // Ids beyond 32 bits would all become 0 and collide: the renumbering option is the way.
                if (!ok && !code.isEmpty())
                    throw TUserError(
                        QStringLiteral("E"), QStringLiteral("00001"), ("loan id beyond 32 bits: " + code).toStdString(),
                        QStringLiteral(
                            "貸出ID「%1」は変換できません。「貸出IDが「2147483647」を超える場合」を選んで変換してください。")
                            .arg(code));
                // An empty code and -1 both become 0. Such a loan is not found by readD03Reserve,
                // which looks for ids above 0.
                r.set(QStringLiteral("id"), ok && id != -1 ? QString::number(id) : QStringLiteral("0"));
            }
            r.set(QStringLiteral("accn"), row.value(QStringLiteral("d01_m30_code")));
            // Leaves the field unset for an empty value, so that the record has no entry for it,
            // where a plain set would store an empty one.
            auto setNe = [&](const char* field, const QString& v) {
                if (!v.isEmpty()) r.set(QLatin1String(field), v);
            };
            setNe("user_id", row.value(QStringLiteral("d01_m22_code")));
            const QString lend = row.value(QStringLiteral("d01_lendday"));
            // Date and time go together: when cfOldDate finds no usable date, the time is not set
            // either.
            if (!cfOldDate(lend).isEmpty()) {
                r.set(QStringLiteral("rental_date"), cfOldDate(lend));
                r.set(QStringLiteral("rental_time"), cfOldTime(lend));
            }
            r.set(QStringLiteral("term_date"), cfOldDate(row.value(QStringLiteral("d01_planday"))));
            setNe("l_ren_id", row.value(QStringLiteral("d01_m30_stopflg")));
            const QString ext = row.value(QStringLiteral("d01_extension"));
            if (!ext.isEmpty()) {
                // An empty extension leaves the count at the "0" set above. One that is there but
                // not an integer stops the reading, so that it cannot pass for 0.
                bool ok = false;
                const int n = ext.toInt(&ok);
                if (!ok) throw TDumpError(("d01_extension not an integer: " + ext).toStdString());
                r.set(QStringLiteral("extend_cnt"), QString::number(n));
            }
            setNe("u_kind_user1_id",
                  run.widen(QStringLiteral("m_kind_user1"), row.value(QStringLiteral("d01_m14_code"))));
            setNe("u_grade_id", run.widen(QStringLiteral("m_grade"), row.value(QStringLiteral("d01_m01_code"))));
            setNe("u_class_id", run.widen(QStringLiteral("m_class"), row.value(QStringLiteral("d01_m02_code"))));
            setNe("u_sex", row.value(QStringLiteral("d01_sex")));
            r.set(QStringLiteral("valid_flg"), cfOldValid(row.value(QStringLiteral("d01_valid"))));
            setNe("instime", row.value(QStringLiteral("d01_instime")));
            setNe("updtime", row.value(QStringLiteral("d01_updtime")));
            r.set(QStringLiteral("sync_flg"), cfOldSync(row.value(QStringLiteral("d01_syncflg"))).isEmpty()
                                                  ? QStringLiteral("0")
                                                  : QStringLiteral("1"));
            setNe("d02_code", row.value(QStringLiteral("d01_d02_code")));
            // The codes are ensured in their widened form, taken from the record, because that is
            // the form in which the masters hold them. A field that setNe left unset is passed on
            // as empty.
            run.fEnsureKindUser1(r.value(QStringLiteral("u_kind_user1_id")));
            run.fEnsureGrade(r.value(QStringLiteral("u_grade_id")));
            run.fEnsureClass(r.value(QStringLiteral("u_class_id")));
            loans << r;
        },
        run.progress.line);
    if (!renumber || loans.isEmpty()) return;
    // Widening first makes text order the same as number order, with no need to convert codes
    // beyond 32 bits. The codes "3000000000", "25" and "7" are brought to ten characters, sort as
    // 0000000007, 0000000025, 3000000000 and get the ids 1, 2 and 3. old_id stays in this widened
    // form, and readD03Reserve looks loans up by it.
    const int l = loanIdLength(loans);
    for (TRecord& r : loans) r.set(QStringLiteral("old_id"), widenTo(r.value(QStringLiteral("old_id")), l));
    std::stable_sort(loans.begin(), loans.end(), [](const TRecord& a, const TRecord& b) {
        return a.value(QStringLiteral("old_id")) < b.value(QStringLiteral("old_id"));
    });
    // Ids run from 1 without gaps in the sorted order, so even two loans with the same old code
    // end up with different ids.
    for (int i = 0; i < loans.size(); ++i) loans[i].set(QStringLiteral("id"), QString::number(i + 1));
}

// Completes a loan (loan true) or a reservation (loan false). For loans it has to run after
// readD02Return, because it fills in a return only where that reader left none. The accession
// number sits in a different field for each kind, accn or put_accn, while user_id is shared by
// both.
void cpCompleteLoanRecord(const TMigrateRun& run, TRecord& r, bool loan) {
    if (loan && markedReturned(r.value(QStringLiteral("d02_code")), run.renumberLoanIds) &&
        r.value(QStringLiteral("return_date")).isEmpty() && r.value(QStringLiteral("return_time")).isEmpty()) {
        // The loan refers to a return, but no row gave its day, so its own lending day and time
        // stand in. A loan of 2015/04/07 at 09:05 with the reference "12" and no return day gets
        // the return 2015/04/07, 09:05. If either the date or the time is already there, both are
        // left alone.
        r.set(QStringLiteral("return_date"), r.value(QStringLiteral("rental_date")));
        r.set(QStringLiteral("return_time"), r.value(QStringLiteral("rental_time")));
    }
    const QString accn = loan ? QStringLiteral("accn") : QStringLiteral("put_accn");
    // cpCompleteHolding pads the numbers of the copies through the same fPadAccn, so loans,
    // reservations and copies go on matching each other.
    r.set(accn, run.fPadAccn(r.value(accn)));
    const QString user = r.value(QStringLiteral("user_id"));
    // Derived from user_id as it is at this moment. Without a user the field is set to empty and
    // cfCryptStr is not called.
    r.set(QStringLiteral("user_id_2"), user.isEmpty() ? QString() : cfCryptStr(user, cfUserIdCryptKey(), true));
}

// Adds the return day to loans already read, so it has to follow readD01Lend. A row is passed over
// without a message when its code is not a number from 1 up, its day is empty or before 1900, it
// is not valid, or no valid loan refers to it. Nothing is added to the loans here, which keeps the
// positions in byReturn true while the rows are read.
void readD02Return(TMigrateRun& run, const QStringList& lines) {
    TRecords& loans = run.rec(QStringLiteral("rental"));
    // The first loan of each return reference, found without a pass over all loans per row.
    QHash<QString, qsizetype> byReturn;
    // Walking backwards inserts the lowest position last, and insert replaces an entry with the
    // same key, so the first loan of each reference is the one that stays.
    for (qsizetype i = loans.size() - 1; i >= 0; --i) byReturn.insert(loans[i].value(QStringLiteral("d02_code")), i);
    cpReadDumpRows(
        QStringLiteral("d02_return"), lines,
        [&](const TDumpRow& row) {
            const QString code = row.value(QStringLiteral("d02_code"));
            bool ok = false;
            // toInt runs first and sets ok for the second test. The number serves only this check;
            // the lookup below goes by the text, so both dumps must write the reference in the
            // same way.
            if (code.toInt(&ok) < 1 || !ok) return;
            const QString day = row.value(QStringLiteral("d02_returnday"));
            if (day.isEmpty() || day.left(10) < QLatin1String("1900/01/01")) return;
            if (row.value(QStringLiteral("d02_valid")) != QLatin1String("0")) return;
            const auto found = byReturn.constFind(code);
            if (found == byReturn.constEnd()) return;
            TRecord* it = &loans[*found];
            // This flag was already converted by readD01Lend, so valid is "1" here, while
            // d02_valid above is still in the old sense, where valid is "0".
            if (it->value(QStringLiteral("valid_flg")) != QLatin1String("1")) return;
            it->set(QStringLiteral("return_date"), day.left(10));
            it->set(QStringLiteral("return_time"), cfOldTime(day));
            const QString upd = row.value(QStringLiteral("d02_updtime"));
            if (!upd.isEmpty()) it->set(QStringLiteral("updtime"), upd);
            // The source line of the loan also takes in that of the return. What stands before the
            // first " 【" of the return's line is replaced by the name of its dump, so the joined
            // line names both origins.
            it->inData += QStringLiteral("/d02_return 【") + row.inData.section(QStringLiteral(" 【"), 1);
        },
        run.progress.line);
}

// Reads the reservations and links each to a loan to get the lending date, so the loans must have
// been read and, with renumbering, must already have their widened old_id. The place of a
// reservation among those of its book is worked out at the end, when all are there and sorted.
void readD03Reserve(TMigrateRun& run, const QStringList& lines) {
    TRecords& res = run.rec(QStringLiteral("reserve"));
    const TRecords& loans = run.rec(QStringLiteral("rental"));
    res.clear();
    QStringList books;
    const bool renumber = run.renumberLoanIds;
    // The old ids were all widened to one length by readD01Lend, so the longest of them gives that
    // same length again.
    const int l = renumber ? loanIdLength(loans) : 0;
    cpReadDumpRows(
        QStringLiteral("d03_reserve"), lines,
        [&](const TDumpRow& row) {
            TRecord r;
            r.inData = row.inData;
            r.set(QStringLiteral("lib_id"), QStringLiteral("001"));
            bool ok = false;
            const int id = row.value(QStringLiteral("d03_code")).toInt(&ok);
            if (!ok)
                throw TDumpError(("d03_code not an integer: " + row.value(QStringLiteral("d03_code"))).toStdString());
            r.set(QStringLiteral("id"), QString::number(id));
            const QString book = row.value(QStringLiteral("d03_j23_code"));
            r.set(QStringLiteral("book_id"), book);
            // Each book once, in the order of first appearance; the numbering at the end goes
            // through this list.
            if (!books.contains(book)) books << book;
            if (!row.value(QStringLiteral("d03_m22_code")).isEmpty())
                r.set(QStringLiteral("user_id"), row.value(QStringLiteral("d03_m22_code")));
            r.set(QStringLiteral("reserve_date"), cfOldDate(row.value(QStringLiteral("d03_reserveday"))));
            r.set(QStringLiteral("put_accn"), row.value(QStringLiteral("d03_m30_code")));
            r.set(QStringLiteral("valid_flg"), cfOldValid(row.value(QStringLiteral("d03_valid"))));
            if (!row.value(QStringLiteral("d03_instime")).isEmpty())
                r.set(QStringLiteral("instime"), row.value(QStringLiteral("d03_instime")));
            if (!row.value(QStringLiteral("d03_updtime")).isEmpty())
                r.set(QStringLiteral("updtime"), row.value(QStringLiteral("d03_updtime")));
            // Only a valid reservation looks for its loan, and only a valid loan passes its date
            // on. In every other case rental_date stays unset.
            if (r.value(QStringLiteral("valid_flg")) == QLatin1String("1")) {
                const QString loanRef = row.value(QStringLiteral("d03_d01_code"));
                const TRecord* met = nullptr;
                if (!renumber) {
                    // An empty reference or one that is no number gives 0, and 0 refers to no
                    // loan. Without renumbering the loans kept their old codes as ids, so the
                    // number can be compared directly.
                    const int n = loanRef.toInt();
                    if (n > 0)
                        for (const TRecord& x : loans)
                            if (x.value(QStringLiteral("id")).toInt() == n) {
                                met = &x;
                                break;
                            }
                } else if (!loanRef.isEmpty()) {
                    // Brings the reference to the form of old_id: when the loans were widened to
                    // ten characters, "25" is looked up as "0000000025". The new ids are of no use
                    // here, as the dump knows only the old codes.
                    const QString w = widenTo(loanRef, l);
                    for (const TRecord& x : loans)
                        if (x.value(QStringLiteral("old_id")) == w) {
                            met = &x;
                            break;
                        }
                }
                if (met && met->value(QStringLiteral("valid_flg")) == QLatin1String("1"))
                    r.set(QStringLiteral("rental_date"), met->value(QStringLiteral("rental_date")));
            }
            res << r;
        },
        run.progress.line);
    // The numbering below follows this order, so the sort has to come first. Ids compare as
    // numbers, which puts reservation 9 before 10.
    std::stable_sort(res.begin(), res.end(), [](const TRecord& a, const TRecord& b) {
        return a.value(QStringLiteral("id")).toInt() < b.value(QStringLiteral("id")).toInt();
    });
    for (const QString& book : books) {
        // Counts from 1 for each book: reservations 3, 5 and 9 of one book get 1, 2 and 3. The
        // invalid ones are counted too, while the writer passes over them, so if 5 is invalid the
        // numbers written are 1 and 3.
        int n = 0;
        for (TRecord& r : res)
            if (r.value(QStringLiteral("book_id")) == book) r.set(QStringLiteral("sort_no"), QString::number(++n));
    }
}

namespace {
// Compares as numbers; an id that is empty or no number counts as 0 and so comes first.
bool byBookId(const TRecord& a, const TRecord& b) {
    return a.value(QStringLiteral("book_id")).toInt() < b.value(QStringLiteral("book_id")).toInt();
}
// The search keys of a whole dump with one read of the library's key rules.
using TKeyMaker = std::function<QString(const QString&)>;
// Sets the key field from the already converted source field. An empty source leaves the key unset
// and does not store an empty one.
void keyOf(const TKeyMaker& mkStr, TRecord& r, const char* from, const char* key) {
    const QString v = r.value(QLatin1String(from));
    if (!v.isEmpty()) r.set(QLatin1String(key), mkStr(v));
}

// A later dump of the titles: each row completes the first title of its id.
void completeBooks(TMigrateRun& run, const QString& dump, const QStringList& lines,
                   const QList<QPair<const char*, const char*>>& fields, bool addSource) {
    // Adds no titles: a row whose id has no title is skipped, while a code that is no integer
    // throws with the name of the dump. So the titles of readJ23Book1 must be there before, and
    // the positions gathered in first stay true throughout.
    TRecords& books = run.rec(QStringLiteral("book"));
    // The first title of each id, found without a pass over all titles per row.
    QHash<int, qsizetype> first;
    // From the back, so that for titles with the same id the first one is left in the table, just
    // as for the return references in readD02Return.
    for (qsizetype i = books.size() - 1; i >= 0; --i)
        first.insert(books[i].value(QStringLiteral("book_id")).toInt(), i);
    cpReadDumpRows(
        dump, lines,
        [&](const TDumpRow& row) {
            bool ok = false;
            const int id = row.value(QStringLiteral("j23_code")).toInt(&ok);
            if (!ok)
                throw TDumpError(("j23_code not an integer in " + dump + ": " + row.value(QStringLiteral("j23_code")))
                                     .toStdString());
            const auto found = first.constFind(id);
            if (found == first.constEnd()) return;
            TRecord* it = &books[*found];
            // Unlike applyRow this does not ask whether the row has the column: each listed field
            // is set on every match. If two rows have the same id, the later one replaces the
            // values of the earlier.
            for (const auto& f : fields) it->set(QLatin1String(f.second), row.value(QLatin1String(f.first)));
            if (addSource) it->inData += u'/' + row.inData;
        },
        run.progress.line);
}
}  // namespace

// The first two characters decide, in upper or lower case: "nn0123" gives 0, "NX0123" gives 1, and
// anything else, an empty number included, gives 2. placeholderTitle uses the same 2 for its title
// without a number.
int cfEditKind(const QString& jpno) {
    const QString p = jpno.left(2).toUpper();
    return p == QLatin1String("NN") ? 0 : p == QLatin1String("NX") ? 1 : 2;
}

// No column of the dump is mapped to an id, so the records are numbered from 1 as they are read.
void readM25Writer(TMigrateRun& run, const QStringList& lines) {
    // Kept outside the callback so that the count runs on from row to row. The order passed at the
    // end never puts one record before another, which keeps the dump order; the default order by
    // id as text would put 10 before 9.
    int n = 0;
    readInto(
        run, QStringLiteral("m25_writer"), lines, QStringLiteral("m_writername"),
        {{"m25_name", "writer_name", TConv::AsRead},
         {"m25_namey", "writer_namey", TConv::AsRead},
         {"m25_syncflg", "sync_flg", TConv::Sync},
         {"m25_instime", "instime", TConv::Time},
         {"m25_updtime", "updtime", TConv::Time}},
        {}, [&n](TRecord& r) { r.set(QStringLiteral("id"), QString::number(++n)); },
        [](const TRecord&, const TRecord&) { return false; });
}

// Creates the title records, which the other j23 readers only complete, so it has to run before
// them. Every row must have an integer id. Titles with the same id are all kept; the later readers
// then complete the first of them.
void readJ23Book1(TMigrateRun& run, const QStringList& lines) {
    readInto(
        run, QStringLiteral("j23_book1"), lines, QStringLiteral("book"),
        {{"j23_code", "book_id", TConv::Int},
         {"j23_bname", "title1", TConv::AsRead},
         {"j23_bnamey", "title1_yomi", TConv::AsRead},
         {"j23_bnamey2", "title1_yomi2", TConv::AsRead},
         {"j23_rname", "n_title", TConv::AsRead},
         {"j23_rnamey", "n_title_yomi", TConv::AsRead},
         {"j23_fname", "sub_title", TConv::AsRead},
         {"j23_fnamey", "sub_title_yomi", TConv::AsRead},
         {"j23_nname", "serise", TConv::AsRead},
         {"j23_nnamey", "serise_yomi", TConv::AsRead},
         {"j23_nname2", "serise2", TConv::AsRead},
         {"j23_nnamey2", "serise2_yomi", TConv::AsRead},
         {"j23_nname3", "servol2", TConv::AsRead},
         {"j23_nnamey3", "servol2_yomi", TConv::AsRead},
         {"j23_svno_code", "jpno", TConv::AsRead},
         {"j23_isbn10", "isbn", TConv::AsRead},
         {"j23_isbn13", "isbn13", TConv::AsRead},
         {"j23_cnote", "naiyou", TConv::AsRead},
         {"j23_cnotey", "naiyou_yomi", TConv::AsRead},
         {"j23_keywordrealloc", "keywordrealloc", TConv::AsRead},
         {"j23_keywordreallocd", "keywordreallocd", TConv::AsRead},
         {"j23_instime", "instime", TConv::Time},
         {"j23_updtime", "updtime", TConv::Time}},
        {},
        [](TRecord& r) {
            if (r.value(QStringLiteral("book_id")).isEmpty()) throw TDumpError("j23_code missing");
            // No column is mapped to input_date, so it takes over the value of instime; if that
            // was not set, input_date is set to empty.
            r.set(QStringLiteral("input_date"), r.value(QStringLiteral("instime")));
        },
        byBookId);
}

// Completes the titles with a second set of columns, all taken over as read. That includes
// kind_book_id, which is not widened the way the codes of copies and users are. The source line of
// the row is appended to that of the title.
void readJ23Book2(TMigrateRun& run, const QStringList& lines) {
    completeBooks(run, QStringLiteral("j23_book2"), lines,
                  {{"j23_onamey", "titledefault"},
                   {"j23_version", "han"},
                   {"j23_pname", "publica"},
                   {"j23_pnamey", "publica_yomi"},
                   {"j23_sname", "hanbaisya"},
                   {"j23_snamey", "hanbaisya_yomi"},
                   {"j23_pdate", "pubyear"},
                   {"j23_page", "page"},
                   {"j23_size", "size"},
                   {"j23_price", "price"},
                   {"j23_ndc", "class_mark"},
                   {"j23_volume", "vol_mark"},
                   {"j23_MARC_ndc", "marc_ndc"},
                   {"j23_note", "chuki"},
                   {"j23_keyword", "keyword"},
                   {"j23_keywordy", "keyword_yomi"},
                   {"j23_m15_code", "kind_book_id"}},
                  true);
}
// Takes no field and no source line from this dump. What remains is the check that every row's
// j23_code is an integer, and the progress of the line bar.
void readJ23Book3(TMigrateRun& run, const QStringList& lines) {
    completeBooks(run, QStringLiteral("j23_book3"), lines, {}, false);
}
void readJ23Book4(TMigrateRun& run, const QStringList& lines) {
    completeBooks(run, QStringLiteral("j23_book4"), lines, {{"j23_rpage", "real_page"}, {"j23_year", "sk_pubyear"}},
                  true);
}
void readJ23Book6(TMigrateRun& run, const QStringList& lines) {
    completeBooks(run, QStringLiteral("j23_book6"), lines,
                  {{"j23_writerlist", "writerlist"}, {"j23_writerylist", "writerlist_yomi"}}, true);
}

// The number of a keyword within its title is not read from the dump; it is given after the sort.
// The key maker is created once and used for every row, and it must outlive readInto, whose
// callback holds a reference to it.
void readM20Keyword(TMigrateRun& run, const QStringList& lines) {
    const TKeyMaker mkStr = cfMkStrReader();
    readInto(
        run, QStringLiteral("m20_keyword"), lines, QStringLiteral("book_keyword"),
        {{"m20_j23_code", "book_id", TConv::Int},
         {"m20_name", "keyword", TConv::AsRead},
         {"m20_namey", "keyword_yomi", TConv::AsRead},
         {"m20_instime", "instime", TConv::Time},
         {"m20_updtime", "updtime", TConv::Time}},
        {},
        [&mkStr](TRecord& r) {
            if (r.value(QStringLiteral("book_id")).isEmpty()) throw TDumpError("m20_j23_code missing");
            // Made from the converted values, so this has to be done after the columns are
            // applied. An empty keyword or reading gets no key.
            keyOf(mkStr, r, "keyword", "keyword_key");
            keyOf(mkStr, r, "keyword_yomi", "keyword_yomi_key");
        },
        byBookId);
    // Relies on the sort by book, which brings the keywords of one title together, and on its
    // being stable, which keeps them in dump order within the title. Book ids 5, 5 and 8 give the
    // numbers 1, 2 and 1. last starts empty and no book_id is empty after the check above, so the
    // very first record starts at 1.
    QString last;
    int seq = 0;
    for (TRecord& r : run.rec(QStringLiteral("book_keyword"))) {
        const QString b = r.value(QStringLiteral("book_id"));
        seq = b == last ? seq + 1 : 1;
        last = b;
        r.set(QStringLiteral("seq"), QString::number(seq));
    }
}

// The position of an author within the title comes from m24_line, so the records need no numbering
// and stay in dump order. Book and position must both be there; a 0 in either passes this reader,
// but withBookAndSeq leaves such a record out at writing. The name of the role is not read:
// bookWriterRoleNames fills it in from writerdiv_id once the table is written.
void readM24Bookwriter(TMigrateRun& run, const QStringList& lines) {
    const TKeyMaker mkStr = cfMkStrReader();
    readInto(
        run, QStringLiteral("m24_bookwriter"), lines, QStringLiteral("book_writer"),
        {{"m24_j23_code", "book_id", TConv::Int},
         {"m24_line", "seq", TConv::Int},
         {"m24_m25_name", "writer_name", TConv::AsRead},
         {"m24_m25_namey", "writer_namey", TConv::AsRead},
         {"m24_m36_code", "writerdiv_id", TConv::AsRead},
         {"m24_instime", "instime", TConv::Time},
         {"m24_updtime", "updtime", TConv::Time}},
        {},
        [&mkStr](TRecord& r) {
            if (r.value(QStringLiteral("book_id")).isEmpty() || r.value(QStringLiteral("seq")).isEmpty())
                throw TDumpError("m24_j23_code or m24_line missing");
            keyOf(mkStr, r, "writer_name", "writer_name_key");
            keyOf(mkStr, r, "writer_namey", "writer_namey_key");
        },
        [](const TRecord&, const TRecord&) { return false; });
}

// As with the authors, m27_line is the position, and the name of the role is filled in after
// writing, by bookItemRoleNames. Two things differ: no search keys are made here, and the writer
// has no filter.
void readM27Item(TMigrateRun& run, const QStringList& lines) {
    readInto(
        run, QStringLiteral("m27_item"), lines, QStringLiteral("book_item"),
        {{"m27_j23_code", "book_id", TConv::Int},
         {"m27_line", "seq", TConv::Int},
         {"m27_bname", "title", TConv::AsRead},
         {"m27_bnamey", "title_yomi", TConv::AsRead},
         {"m27_fname", "sub_title", TConv::AsRead},
         {"m27_fnamey", "sub_title_yomi", TConv::AsRead},
         {"m27_wname", "writer_name", TConv::AsRead},
         {"m27_wnamey", "writer_namey", TConv::AsRead},
         {"m27_m36_code", "writerdiv_id", TConv::AsRead}},
        {},
        [](TRecord& r) {
            if (r.value(QStringLiteral("book_id")).isEmpty() || r.value(QStringLiteral("seq")).isEmpty())
                throw TDumpError("m27_j23_code or m27_line missing");
        },
        byBookId);
}

QString cfLabelText(const QString& value) {
    // Two backslashes before an n become one. Each round makes the text shorter, so the loop ends,
    // and it has to repeat because a replacement can leave a new pair behind: three backslashes
    // and an n take two rounds. A single backslash before an n is left as it is.
    QString s = value;
    while (s.contains(QLatin1String("\\\\n"))) s.replace(QLatin1String("\\\\n"), QLatin1String("\\n"));
    return s;
}

// Separate from readM30Collection, whose records still hold the accession number as read from the
// dump.
void cpCompleteHolding(const TMigrateRun& run, TRecord& r) {
    r.set(QStringLiteral("accn"), run.fPadAccn(r.value(QStringLiteral("accn"))));
}

// Reads the copies, again with a loop of its own, since many fields depend on the value found.
// Invalid copies are kept with valid_flg "0", and the writer has no filter that would drop them.
// Codes without a master get placeholders at the end of each row. The records hold the book_id but
// are not checked against the titles.
void readM30Collection(TMigrateRun& run, const QStringList& lines) {
    TRecords& out = run.rec(QStringLiteral("book_local"));
    out.clear();
    cpReadDumpRows(
        QStringLiteral("m30_collection"), lines,
        [&](const TDumpRow& row) {
            TRecord r;
            r.inData = row.inData;
            r.set(QStringLiteral("lib_id"), QStringLiteral("001"));
            auto v = [&](const char* c) { return row.value(QLatin1String(c)); };
            // copy sets the field even from an empty column, whereas code and date1900 set it only
            // when there is a value to store.
            auto copy = [&](const char* c, const char* f) { r.set(QLatin1String(f), v(c)); };
            auto code = [&](const char* c, const char* f, const char* master) {
                const QString x = v(c);
                if (!x.isEmpty()) r.set(QLatin1String(f), run.widen(QLatin1String(master), x));
            };
            // whole decides whether the full value or just its first ten characters are compared
            // with the bound; the part stored is the date in both cases. "1899/12/30" is below the
            // bound as text and leaves the field unset.
            auto date1900 = [&](const char* c, const char* f, bool whole) {
                const QString x = v(c);
                if (!x.isEmpty() && (whole ? x : x.left(10)) >= QLatin1String("1900/01/01"))
                    r.set(QLatin1String(f), x.left(10));
            };
            copy("m30_code", "accn");
            bool ok = false;
            const int book = v("m30_j23_code").toInt(&ok);
            // A missing or non-numeric title id stops the reading, while 0 is accepted:
            // placeholderTitle later adds a title 0 for such copies.
            if (!ok) throw TDumpError(("m30_j23_code not an integer: " + v("m30_j23_code")).toStdString());
            r.set(QStringLiteral("book_id"), QString::number(book));
            // A -1 stands for no code. Without this test it would be widened and ensured like any
            // other code and so get a placeholder master. The same holds for the place in the next
            // line.
            if (v("m30_m05_code") != QLatin1String("-1")) code("m30_m05_code", "hon_possess_id", "m_possess");
            if (v("m30_m31_code") != QLatin1String("-1")) code("m30_m31_code", "hon_putplace_id", "m_putplace");
            const QString loss = v("m30_remove");
            bool lossOk = false;
            const int lossN = loss.toInt(&lossOk);
            // Here the value must be a number other than -1; any other text counts as no loss
            // code. The number serves only the test, the code stored is widened from the text.
            if (lossOk && lossN != -1) code("m30_remove", "loss_id", "m_loss");
            copy("m30_another", "betu_mark");
            copy("m30_ndc", "class_mark");
            copy("m30_writermarc", "auth_mark");
            copy("m30_volmarc", "vol_mark");
            code("m30_m03_code", "estimate_id", "m_estimate");
            code("m30_m04_code", "recept_id", "m_recept");
            date1900("m30_receiveday", "rece_date", false);
            date1900("m30_checkday", "cond_date", false);
            date1900("m30_removeday", "loss_date", false);
            copy("m30_price", "price");
            copy("m30_furnishings", "old_accn");
            copy("m30_price2", "zeinuki_price");
            copy("m30_stopflg", "ren_id");
            r.set(QStringLiteral("note"), fDecodeYenEscape(v("m30_info")));
            copy("m30_closeflg", "open_flg");
            if (!v("m30_inputday").isEmpty()) r.set(QStringLiteral("input_date"), v("m30_inputday").left(10));
            code("m30_m37_code", "present_id", "m_present");
            copy("m30_unknownflg", "unknown_flg");
            copy("m30_libmarc", "lib_mark");
            date1900("m30_unknownday", "unknown_date", true);
            copy("m30_lossflg", "lost_id");
            date1900("m30_lossday", "lost_date", true);
            if (!v("m30_m22_code").isEmpty()) copy("m30_m22_code", "unknown_user_id");
            r.set(QStringLiteral("label_str"), cfLabelText(v("m30_label_str")));
            copy("m30_askmarc_str", "askmarc_str");
            r.set(QStringLiteral("valid_flg"), cfOldValid(v("m30_valid")));
            r.set(QStringLiteral("sync_flg"),
                  cfOldSync(v("m30_syncflg")).isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
            if (!v("m30_instime").isEmpty()) copy("m30_instime", "instime");
            if (!v("m30_updtime").isEmpty()) copy("m30_updtime", "updtime");
            const QString possess = r.value(QStringLiteral("hon_possess_id"));
            run.fEnsureSimple(QStringLiteral("m_possess"), possess);
            // A place is ensured only together with its possess code, as it has no meaning alone.
            // The other masters can be called with an empty code.
            if (!possess.isEmpty()) run.fEnsurePutplace(possess, r.value(QStringLiteral("hon_putplace_id")));
            run.fEnsureSimple(QStringLiteral("m_loss"), r.value(QStringLiteral("loss_id")));
            run.fEnsureSimple(QStringLiteral("m_estimate"), r.value(QStringLiteral("estimate_id")));
            run.fEnsureSimple(QStringLiteral("m_recept"), r.value(QStringLiteral("recept_id")));
            run.fEnsureSimple(QStringLiteral("m_present"), r.value(QStringLiteral("present_id")));
            out << r;
        },
        run.progress.line);
    std::stable_sort(out.begin(), out.end(), byBookId);
}

// The image column may hold a whole path; only the file name is kept. Empty start and end dates
// leave their fields unset, while the numbers pass as read and meet their limits only in the
// writer's columns.
void readM19Commend(TMigrateRun& run, const QStringList& lines) {
    readInto(
        run, QStringLiteral("m19_commend"), lines, QStringLiteral("m_commend"),
        {{"m19_code", "id", TConv::Int},
         {"m19_lend", "rental_cnt", TConv::AsRead},
         {"m19_name1", "msg1", TConv::AsRead},
         {"m19_name2", "msg2", TConv::AsRead},
         {"m19_name3", "msg3", TConv::AsRead},
         {"m19_image", "image", TConv::FileName},
         {"m19_commendflg", "commend_flg", TConv::AsRead},
         {"m19_Start_month", "start_month", TConv::AsRead},
         {"m19_Start_Date", "start_date", TConv::Date10},
         {"m19_End_Date", "end_date", TConv::Date10},
         {"m19_syncflg", "sync_flg", TConv::Sync},
         {"m19_instime", "instime", TConv::Time},
         {"m19_updtime", "updtime", TConv::Time}},
        {},
        [](TRecord& r) {
            if (r.value(kId).isEmpty()) throw TDumpError("m19_code missing");
        },
        [](const TRecord& a, const TRecord& b) { return a.value(kId).toInt() < b.value(kId).toInt(); });
}

// A calendar record has no id, so the day itself gives the order; as the year comes first, text
// order is date order. Cut10 sets the day even when it is empty, so every row that has the column
// also has an sdate.
void readM10Calendar(TMigrateRun& run, const QStringList& lines) {
    readInto(run, QStringLiteral("m10_calendar"), lines, QStringLiteral("m_calen"),
             {{"m10_code", "sdate", TConv::Cut10},
              {"m10_closeflag", "y_flg", TConv::AsRead},
              {"m10_syncflg", "sync_flg", TConv::Sync},
              {"m10_instime", "instime", TConv::Time},
              {"m10_updtime", "updtime", TConv::Time}},
             {}, {}, [](const TRecord& a, const TRecord& b) {
                 return a.value(QStringLiteral("sdate")) < b.value(QStringLiteral("sdate"));
             });
}

namespace {
// Leaves exactly one default, the first record in sorted order, or none if the array is empty.
// cpApplyDefaultPatterns relies on the mark being on the first record when it moves it.
void firstIsDefault(TRecords& recs) {
    for (TRecord& r : recs) r.set(QStringLiteral("defautflag"), QStringLiteral("0"));
    if (!recs.isEmpty()) recs.first().set(QStringLiteral("defautflag"), QStringLiteral("1"));
}
}  // namespace

// Of the three ndc tables this is the one that goes on into the live database; cfIsNotCopied holds
// back m_ndc_mid and m_ndc_small. For m_ndc_big the copy takes and replaces only the rows with ndc
// 0.
void readM07Ndcbig(TMigrateRun& run, const QStringList& lines) {
    readInto(run, QStringLiteral("m07_ndcbig"), lines, QStringLiteral("m_ndc_big"),
             {{"m07_code", "id", TConv::AsRead},
              {"m07_name", "kind_name", TConv::AsRead},
              {"m07_m09_code", "color_id", TConv::AsRead},
              {"m07_syncflg", "sync_flg", TConv::Sync},
              {"m07_instime", "instime", TConv::Time},
              {"m07_updtime", "updtime", TConv::Time}},
             {}, {});
}

// Sorted by ndc_big_id alone. Since the sort is stable, the entries under one big class keep their
// order from the dump.
void readM07bNdcmid(TMigrateRun& run, const QStringList& lines) {
    readInto(run, QStringLiteral("m07b_ndcmid"), lines, QStringLiteral("m_ndc_mid"),
             {{"m07b_m07_code", "ndc_big_id", TConv::AsRead},
              {"m07b_code", "id", TConv::AsRead},
              {"m07b_name", "kind_name", TConv::AsRead},
              {"m07b_syncflg", "sync_flg", TConv::Sync},
              {"m07b_instime", "instime", TConv::Time},
              {"m07b_updtime", "updtime", TConv::Time}},
             {}, {}, [](const TRecord& a, const TRecord& b) {
                 return a.value(QStringLiteral("ndc_big_id")) < b.value(QStringLiteral("ndc_big_id"));
             });
}

void readM08Ndc(TMigrateRun& run, const QStringList& lines) {
    readInto(run, QStringLiteral("m08_ndc"), lines, QStringLiteral("m_ndc_small"),
             {{"m08_code", "id", TConv::AsRead},
              {"m08_name", "kind_name", TConv::AsRead},
              {"m08_syncflg", "sync_flg", TConv::Sync},
              {"m08_instime", "instime", TConv::Time},
              {"m08_updtime", "updtime", TConv::Time}},
             {}, {});
}

// The ids stay text as read and are sorted as such. cpApplyDefaultPatterns compares them as
// numbers, so "01" answers to pattern code 1 as well. The default mark is set only after the sort,
// because it goes to the first record.
void readM39Askmarc(TMigrateRun& run, const QStringList& lines) {
    readInto(run, QStringLiteral("m39_askmarc"), lines, QStringLiteral("m_askmarc"),
             {{"m39_code", "id", TConv::AsRead},
              {"m39_factor1", "factor1", TConv::AsRead},
              {"m39_stop1", "stop1", TConv::AsRead},
              {"m39_factor2", "factor2", TConv::AsRead},
              {"m39_stop2", "stop2", TConv::AsRead},
              {"m39_factor3", "factor3", TConv::AsRead},
              {"m39_stop3", "stop3", TConv::AsRead},
              {"m39_factor4", "factor4", TConv::AsRead},
              {"m39_stop4", "stop4", TConv::AsRead},
              {"m39_factor5", "factor5", TConv::AsRead}},
             {}, {});
    firstIsDefault(run.rec(QStringLiteral("m_askmarc")));
}

void readM38Label(TMigrateRun& run, const QStringList& lines) {
    readInto(
        run, QStringLiteral("m38_label"), lines, QStringLiteral("m_bk_label"),
        {{"m38_code", "id", TConv::Int},
         {"m38_1factorleft", "factorleft1", TConv::AsRead},
         {"m38_1stop", "stop1", TConv::AsRead},
         {"m38_1factorright", "factorright1", TConv::AsRead},
         {"m38_2factorleft", "factorleft2", TConv::AsRead},
         {"m38_2stop", "stop2", TConv::AsRead},
         {"m38_2factorright", "factorright2", TConv::AsRead},
         {"m38_3factorleft", "factorleft3", TConv::AsRead},
         {"m38_3stop", "stop3", TConv::AsRead},
         {"m38_3factorright", "factorright3", TConv::AsRead},
         {"m38_step", "step", TConv::AsRead},
         {"m38_NDC_marc", "ndc_marc", TConv::AsRead},
         {"m38_NDC_marc1", "ndc_marc1", TConv::AsRead},
         {"m38_type", "oldtype", TConv::AsRead},
         {"m38_syncflg", "sync_flg", TConv::Sync},
         {"m38_instime", "instime", TConv::Time},
         {"m38_updtime", "updtime", TConv::Time}},
        {},
        [](TRecord& r) {
            if (r.value(kId).isEmpty()) throw TDumpError("m38_code missing");
        },
        [](const TRecord& a, const TRecord& b) { return a.value(kId).toInt() < b.value(kId).toInt(); });
    // The sort above compares ids as numbers, so the pattern with the smallest id gets the mark, 2
    // before 10.
    firstIsDefault(run.rec(QStringLiteral("m_bk_label")));
}

namespace {
QString mapped(const QString& v, std::initializer_list<std::pair<const char*, const char*>> table,
               const QString& otherwise) {
    // The first matching pair wins. A value not listed, an empty one included, gives otherwise.
    for (const auto& t : table)
        if (v == QLatin1String(t.first)) return QLatin1String(t.second);
    return otherwise;
}
}  // namespace

// Fills three tables from one dump: the library, its fifteen margin records and its class record.
// The margins are laid out before the reading, so they exist even if the dump has no row. The two
// pattern codes go into the run and not into a record, because the patterns they name are in other
// dumps; cpApplyDefaultPatterns brings the two together later.
void readM13Library(TMigrateRun& run, const QStringList& lines) {
    TRecords& libs = run.rec(QStringLiteral("m_library"));
    TRecords& margins = run.rec(QStringLiteral("m_lib_margin"));
    TRecords& classes = run.rec(QStringLiteral("m_lib_class"));
    libs.clear();
    margins.clear();
    classes.clear();
    run.labelPatternCode = run.askmarcPatternCode = 0;
    // The margin with id i sits at position i - 1, on which all the index arithmetic below relies.
    for (int i = 1; i <= 15; ++i)
        margins << TRecord{{{QStringLiteral("lib_id"), QStringLiteral("001")},
                            {QStringLiteral("id"), QString::number(i)},
                            {QStringLiteral("leftmargin"), QStringLiteral("0")},
                            {QStringLiteral("topmargin"), QStringLiteral("0")}},
                           QString()};
    const QString delstr =
        QStringLiteral("【】『』「」「」・、。，．’”！？＆＜＞（）／：；｛｝＃＄￥｜＿＊＋－ー［］＝～");
    static const QList<TMap> maps{{"m13_code", "license_key", TConv::AsRead},
                                  {"m13_m12_code", "area_cd", TConv::AsRead},
                                  {"m13_m12_seg_cd", "area_seg_cd", TConv::AsRead},
                                  {"m13_password", "passwd", TConv::AsRead},
                                  {"m13_post", "zip", TConv::AsRead},
                                  {"m13_address", "addr1", TConv::AsRead},
                                  {"m13_tell1", "tel", TConv::AsRead},
                                  {"m13_email", "email", TConv::AsRead},
                                  {"m13_name", "libname", TConv::AsRead},
                                  {"m13_namey", "libnamey", TConv::AsRead},
                                  {"m13_libname", "barname", TConv::AsRead},
                                  {"m13_rate", "rate", TConv::AsRead},
                                  {"m13_tax", "tax", TConv::AsRead},
                                  {"m13_cal_flg", "cal_flg", TConv::AsRead},
                                  {"m13_keepmonth", "keepmonth", TConv::AsRead},
                                  {"m13_equipflg01", "accnsize", TConv::AsRead},
                                  {"m13_equipflg09", "bklabel_type", TConv::AsRead},
                                  {"m13_equipflg11", "backcolor_id", TConv::AsRead},
                                  {"m13_equipflg11m", "mojicolor_id", TConv::AsRead},
                                  {"m13_equipflg12", "l_digit_kind", TConv::AsRead},
                                  {"m13_equipflg13", "l_digit_hifun", TConv::AsRead},
                                  {"m13_equipflg15", "auth_d", TConv::AsRead},
                                  {"m13_userflg01", "useridsize", TConv::AsRead},
                                  {"m13_userflg02", "user_digit_kind", TConv::AsRead},
                                  {"m13_userflg03", "user_digit_hifun", TConv::AsRead},
                                  {"m13_comup1", "rese_comment_up", TConv::AsRead},
                                  {"m13_comdn1", "rese_comment_down", TConv::AsRead},
                                  {"m13_comup2", "loose_comment_up", TConv::AsRead},
                                  {"m13_comdn2", "loose_comment_down", TConv::AsRead},
                                  {"m13_default2", "def_cardimg", TConv::FileName},
                                  {"m13_url", "url", TConv::AsRead},
                                  {"m13_tax2", "tax2", TConv::AsRead},
                                  {"m13_equipflg26", "fumei_check_flg", TConv::AsRead},
                                  {"m13_syncflg", "sync_flg", TConv::Sync},
                                  {"m13_instime", "instime", TConv::Time},
                                  {"m13_updtime", "updtime", TConv::Time}};
    cpReadDumpRows(
        QStringLiteral("m13_library"), lines,
        [&](const TDumpRow& row) {
            TRecord r;
            r.inData = row.inData;
            // Fixed starting values. None of the entries in maps names one of these fields, so
            // applyRow does not touch them and they are written as they stand here.
            for (const auto& d : {std::pair<const char*, QString>{"id", QStringLiteral("001")},
                                  {"kind", QStringLiteral("1")},
                                  {"k_class", QStringLiteral("0")},
                                  {"sorvi_ehon_class", QStringLiteral("0")},
                                  {"book_barcode", QStringLiteral("0")},
                                  {"user_barcode", QStringLiteral("0")},
                                  {"auto_keep", QStringLiteral("0")},
                                  {"free_reserve", QStringLiteral("0")},
                                  {"delstr", delstr}})
                r.set(QLatin1String(d.first), d.second);
            applyRow(run, row, r, maps);
            auto v = [&](const char* c) { return row.value(QLatin1String(c)); };
            // The choices have other numbers now: 0, 1 and 2 become 5, 3 and 4, and any other
            // value becomes 3. The column is tested first, since a missing one would otherwise
            // also come out as 3; so the field stays unset.
            if (row.v.contains(QStringLiteral("m13_equipflg03")))
                r.set(QStringLiteral("auth_ime"),
                      mapped(v("m13_equipflg03"), {{"0", "5"}, {"1", "3"}, {"2", "4"}}, QStringLiteral("3")));
            // Each choice moves up by one, 0 to 1 and so on up to 2 to 3; any other value gives 1.
            if (row.v.contains(QStringLiteral("m13_equipflg04")))
                r.set(QStringLiteral("auth_len"),
                      mapped(v("m13_equipflg04"), {{"0", "1"}, {"1", "2"}, {"2", "3"}}, QStringLiteral("1")));
            // Only the values 0 to 3 are taken over, the first column into l_barprint_type and the
            // second into l_barprint_lno. With anything else the field stays unset.
            for (const char* c : {"m13_equipflg24", "m13_equipflg25"}) {
                const QString x = v(c);
                if (x == QLatin1String("0") || x == QLatin1String("1") || x == QLatin1String("2") ||
                    x == QLatin1String("3"))
                    r.set(QLatin1String(QByteArray(c) == "m13_equipflg24" ? "l_barprint_type" : "l_barprint_lno"), x);
            }
            // The service password never reaches a log, not even inside the source line.
            const QString pw = r.value(QStringLiteral("passwd"));
            // Has to come before the record is stored and before cls takes its copy of the source
            // line. Only the line is masked; the passwd field keeps its value for the writer.
            if (!pw.isEmpty()) r.inData.replace(pw, QStringLiteral("********"));
            libs << r;
            TRecord cls{
                {{QStringLiteral("lib_id"), QStringLiteral("001")}, {QStringLiteral("len"), QStringLiteral("0")}},
                r.inData};
            if (row.v.contains(QStringLiteral("m13_equipflg02"))) {
                // 0, 1 and 2 go up by one and 3 becomes 0. An unknown value gives an empty text,
                // and the length then stays at the "0" set above.
                const QString len =
                    mapped(v("m13_equipflg02"), {{"0", "1"}, {"1", "2"}, {"2", "3"}, {"3", "0"}}, QString());
                if (!len.isEmpty()) cls.set(QStringLiteral("len"), len);
            }
            classes << cls;
            // Ten pairs of columns, from m13_lftmargin01 to m13_topmargin10, go to the margins 1
            // to 10. The value is divided by 100 as an integer, so "1250" gives 12 and "99" gives
            // 0; a value that is no number gives 0 as well.
            for (int i = 1; i <= 10; ++i) {
                const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
                for (const char* side : {"lft", "top"}) {
                    const QString col = QStringLiteral("m13_%1margin%2").arg(QLatin1String(side), n);
                    if (row.v.contains(col))
                        margins[i - 1].set(QLatin1String(QByteArray(side) == "lft" ? "leftmargin" : "topmargin"),
                                           QString::number(row.value(col).toInt() / 100));
                }
            }
            // A code that is no number becomes 0, which counts as no pattern named.
            if (row.v.contains(QStringLiteral("m13_m38_code"))) run.labelPatternCode = v("m13_m38_code").toInt();
            if (row.v.contains(QStringLiteral("m13_m39_code"))) run.askmarcPatternCode = v("m13_m39_code").toInt();
        },
        run.progress.line);
    std::stable_sort(libs.begin(), libs.end(), [](const TRecord& a, const TRecord& b) {
        return a.value(QStringLiteral("license_key")) < b.value(QStringLiteral("license_key"));
    });
    // The class records are numbered in the order of the dump, independently of the sort of the
    // libraries just above.
    for (int i = 0; i < classes.size(); ++i) classes[i].set(QStringLiteral("id"), QString::number(i + 1));
    // The dump has no columns for the margins 11 to 15. Margins 11 and 12 are fixed at 10, and 13
    // to 15 take the values of margin 1, so this must wait until the rows have been read and
    // margin 1 has its final values.
    for (int id : {11, 12}) {
        margins[id - 1].set(QStringLiteral("leftmargin"), QStringLiteral("10"));
        margins[id - 1].set(QStringLiteral("topmargin"), QStringLiteral("10"));
    }
    for (int id : {13, 14, 15}) {
        margins[id - 1].set(QStringLiteral("leftmargin"), margins[0].value(QStringLiteral("leftmargin")));
        margins[id - 1].set(QStringLiteral("topmargin"), margins[0].value(QStringLiteral("topmargin")));
    }
}

// Moves the default mark to the patterns named by the library's row. It needs the library and both
// pattern dumps read before, in whatever order among themselves, because readM13Library resets the
// codes and firstIsDefault the marks. With a code of 0, or one that no pattern has, the first
// pattern stays the default.
void cpApplyDefaultPatterns(TMigrateRun& run) {
    auto apply = [](TRecords& recs, int code) {
        if (code <= 0) return;
        for (int i = 0; i < recs.size(); ++i)
            if (recs[i].value(kId).toInt() == code) {
                recs[i].set(QStringLiteral("defautflag"), QStringLiteral("1"));
                // firstIsDefault put the mark on the first record, so that is the only one to
                // clear, unless it is itself the pattern named. recs[0] exists here, as a match
                // has been found.
                if (i != 0) recs[0].set(QStringLiteral("defautflag"), QStringLiteral("0"));
                return;
            }
    };
    apply(run.rec(QStringLiteral("m_bk_label")), run.labelPatternCode);
    apply(run.rec(QStringLiteral("m_askmarc")), run.askmarcPatternCode);
}

// The grade is widened and ensured like that of a user, and an empty one stays empty. The records
// have no id, so they are sorted by title. Only sentense goes through fDecodeYenEscape; the other
// texts are taken as read.
void readM54Award(TMigrateRun& run, const QStringList& lines) {
    readInto(
        run, QStringLiteral("m54_award"), lines, QStringLiteral("m_award"),
        {{"m54_title", "title", TConv::AsRead},
         {"m54_word", "word", TConv::AsRead},
         {"m54_sentense", "sentense", TConv::Yen},
         {"m54_wakudata", "wakudata", TConv::AsRead},
         {"m54_m01_code", "grade_id", TConv::Width, "m_grade"},
         {"m54_prnt_m01", "prnt_m01", TConv::AsRead},
         {"m54_prnt_m02", "prnt_m02", TConv::AsRead},
         {"m54_prnt_m22", "prnt_m22", TConv::AsRead},
         {"m54_prnt_cnt", "prnt_cnt", TConv::AsRead},
         {"m54_count_s", "count_s", TConv::AsRead},
         {"m54_count_e", "count_e", TConv::AsRead},
         {"m54_footer", "footer", TConv::AsRead},
         {"m54_syncflg", "sync_flg", TConv::Sync},
         {"m54_instime", "instime", TConv::Time},
         {"m54_updtime", "updtime", TConv::Time}},
        {}, [&run](TRecord& r) { run.fEnsureGrade(r.value(QStringLiteral("grade_id"))); },
        [](const TRecord& a, const TRecord& b) {
            return a.value(QStringLiteral("title")) < b.value(QStringLiteral("title"));
        });
}

// Pairs each present menu item (group, item) with an old one (oldGroup, oldItem). Item -1 is the
// group's own row. A first pair of 0, 0 marks an old item that has no present one; a second pair
// of 0, 0 marks a present row without an old one. readM18Authoperate lays out rights in this order
// and readM42Opemenu looks up the old pairs. A group's own row must stay before its items and the
// items of a group together, because readM42Opemenu scans forward from that row.
const QList<TMenuConv>& cfMenuConv() {
    static const QList<TMenuConv> table = [] {
        QList<TMenuConv> t;
        auto e = [&t](int g, int i, int og, int oi) { t.append({g, i, og, oi}); };
        e(1, -1, 0, 0);
        e(1, 1, 1, 1);
        e(2, -1, 0, 0);
        e(2, 1, 2, 1);
        e(3, -1, 0, 0);
        e(3, 1, 3, 1);
        // Old items 3/2 and 3/3 have no present one, so the next that has, old 3/4, becomes 3/2.
        e(0, 0, 3, 2);
        e(0, 0, 3, 3);
        e(3, 2, 3, 4);
        e(3, 3, 3, 5);
        e(3, 4, 3, 6);
        // Old 3/7 is not in the table at all; readM42Opemenu drops a pair it cannot find just like
        // one paired with 0, 0.
        e(3, 5, 3, 8);
        e(0, 0, 3, 9);
        e(3, 6, 3, 10);
        e(3, 7, 3, 11);
        e(3, 8, 0, 0);
        e(4, -1, 0, 0);
        for (int k = 1; k <= 12; ++k) e(4, k, 4, k);
        e(5, -1, 0, 0);
        for (int k = 1; k <= 7; ++k) e(5, k, 5, k);
        e(0, 0, 5, 8);
        // With old item 5/8 gone, those after it move down by one: old 5/9 is now 5/8, and old
        // 5/12 is 5/11.
        for (int k = 8; k <= 11; ++k) e(5, k, 5, k + 1);
        e(5, 12, 0, 0);
        e(6, -1, 0, 0);
        for (int k = 1; k <= 5; ++k) e(6, k, 6, k);
        e(0, 0, 6, 6);
        e(0, 0, 6, 7);
        e(6, 6, 6, 8);
        e(0, 0, 6, 9);
        e(0, 0, 6, 10);
        e(6, 7, 6, 11);
        e(6, 8, 6, 12);
        e(7, -1, 0, 0);
        e(7, 1, 7, 1);
        e(7, 2, 7, 2);
        e(7, 3, 7, 5);
        e(7, 4, 7, 6);
        e(7, 5, 7, 7);
        e(7, 6, 7, 8);
        e(7, 7, 7, 10);
        e(0, 0, 7, 12);
        e(0, 0, 7, 13);
        e(0, 0, 7, 14);
        e(0, 0, 7, 16);
        e(7, 8, 0, 0);
        e(7, 9, 0, 0);
        return t;
    }();
    return table;
}

namespace {
// toInt gives 0 for an empty value, for text that is no number and for a number beyond 32 bits, so
// no reader using this stops on a bad value.
int intOr0(const QString& v) { return v.toInt(); }
// Moves a choice down by two: "2" gives "0" and "5" gives "3". Everything below 2, and text that
// is no number, gives "0".
QString shifted(const QString& v) {
    const int n = intOr0(v);
    return QString::number(n >= 2 ? n - 2 : 0);
}
}  // namespace

// Reads the operators and lays out their menu rights, all switched off. The groups must have been
// read before, because the list of user groups an operator may search is checked against them.
// readM42Opemenu has to come after, since it only changes rights laid out here and adds none. The
// password is kept as read; the writer hashes it.
void readM18Authoperate(TMigrateRun& run, const QStringList& lines) {
    TRecords& ops = run.rec(QStringLiteral("m_authoperate"));
    TRecords& rights = run.rec(QStringLiteral("m_opemenu"));
    ops.clear();
    rights.clear();
    const TRecords& groups = run.rec(QStringLiteral("m_kind_user1"));
    static const QList<std::pair<const char*, const char*>> ints{
        {"m18_counter01", "valid_search_user"}, {"m18_counter03", "valid_return"}, {"m18_counter04", "valid_lost"},
        {"m18_counter05", "cancel_rental"},     {"m18_counter12", "popup_time"},   {"m18_counter35", "renret_dsp_no"},
        {"m18_counter37", "popup_time_rental"}, {"m18_counter38", "loose_rental"}};
    static const QList<std::pair<const char*, const char*>> shifts{
        {"m18_counter14", "msgtype_rese_wait"}, {"m18_counter15", "msgtype_ret_rese"},
        {"m18_counter17", "msgtype_kintai"},    {"m18_counter18", "msgtype_me_ren"},
        {"m18_counter19", "msgtype_other_ren"}, {"m18_counter20", "msgtype_ren_rese"},
        {"m18_counter22", "msgtype_unknown"},   {"m18_counter23", "msgtype_lost"},
        {"m18_counter24", "msgtype_loss"},      {"m18_counter39", "msgtype_loose"}};
    cpReadDumpRows(
        QStringLiteral("m18_authoperate"), lines,
        [&](const TDumpRow& row) {
            TRecord r;
            r.inData = row.inData;
            auto v = [&](const char* c) { return row.value(QLatin1String(c)); };
            r.set(QStringLiteral("lib_id"), QStringLiteral("001"));
            r.set(QStringLiteral("kind"), QStringLiteral("1"));
            r.set(QStringLiteral("id"), QString::number(intOr0(v("m18_code"))));
            r.set(QStringLiteral("passwd"), v("m18_password"));
            r.set(QStringLiteral("auth_name"), v("m18_name"));
            r.set(QStringLiteral("msg_rese_return"), v("m18_counter09"));
            // For both lists a missing or non-numeric value gives "0", so these fields are always
            // set.
            for (const auto& c : ints) r.set(QLatin1String(c.second), QString::number(intOr0(v(c.first))));
            for (const auto& c : shifts) r.set(QLatin1String(c.second), shifted(v(c.first)));
            // The sense is turned round: 0 gives "1" and any other number "0". As a missing value
            // counts as 0, it gives "1" too.
            r.set(QStringLiteral("rental_inf_dsp"),
                  intOr0(v("m18_counter31")) == 0 ? QStringLiteral("1") : QStringLiteral("0"));
            QStringList list;
            // The columns m18_searchm22_01 to m18_searchm22_10 each name one group; an empty value
            // or "0" names none. A code is widened before the comparison, as the group ids are. A
            // group that does not exist is left out of the list and gets no placeholder.
            for (int i = 1; i <= 10; ++i) {
                const QString x = row.value(QStringLiteral("m18_searchm22_%1").arg(i, 2, 10, QLatin1Char('0')));
                if (x.isEmpty() || x == QLatin1String("0")) continue;
                const QString code = run.widen(QStringLiteral("m_kind_user1"), x);
                if (std::any_of(groups.begin(), groups.end(), [&](const TRecord& g) { return g.value(kId) == code; }))
                    list << code;
            }
            if (!list.isEmpty() && list.size() == groups.size()) list.clear();  // every group: no limit
            r.set(QStringLiteral("search_user_list"), list.join(u','));
            if (!v("m18_instime").isEmpty()) r.set(QStringLiteral("instime"), v("m18_instime"));
            if (!v("m18_updtime").isEmpty()) r.set(QStringLiteral("updtime"), v("m18_updtime"));
            // The login password never reaches a log, not even inside the source line.
            const QString pw = r.value(QStringLiteral("passwd"));
            // Masks the source line before the record is stored. The passwd field itself stays,
            // because cfUntypeablePasswords and hashedPassword still work from it.
            if (!pw.isEmpty()) r.inData.replace(pw, QStringLiteral("********"));
            // An operator needs an id above 0. A code that is no number has become 0 by now, so
            // its row is dropped as well.
            if (r.value(kId).toInt() > 0) ops << r;
        },
        run.progress.line);
    std::stable_sort(ops.begin(), ops.end(),
                     [](const TRecord& a, const TRecord& b) { return a.value(kId).toInt() < b.value(kId).toInt(); });
    // One right for each present row of the menu table, the group rows included, and all of them
    // "0". The rights of one operator stand together, and within them those of one group, which
    // the last loop of readM42Opemenu depends on.
    for (const TRecord& op : ops)
        for (const TMenuConv& m : cfMenuConv()) {
            if (m.group == 0 && m.item == 0) continue;
            rights << TRecord{{{QStringLiteral("authoperate_id"), op.value(kId)},
                               {QStringLiteral("menudiv_id"), QString::number(m.group)},
                               {QStringLiteral("menu_id"), QString::number(m.item)},
                               {QStringLiteral("valid_flg"), QStringLiteral("0")}},
                              QString()};
        }
}

// Carries over which menu items an operator may use. The old pair is translated by cfMenuConv; if
// it has no present item, or the operator has no rights laid out, the row changes nothing. Present
// items without an old one keep the "0" from readM18Authoperate. The group rows are settled last,
// when all their items are known.
void readM42Opemenu(TMigrateRun& run, const QStringList& lines) {
    TRecords& rights = run.rec(QStringLiteral("m_opemenu"));
    cpReadDumpRows(
        QStringLiteral("m42_opemenu"), lines,
        [&](const TDumpRow& row) {
            const QString op = QString::number(intOr0(row.value(QStringLiteral("m42_m18_code"))));
            const int og = intOr0(row.value(QStringLiteral("m42_m40_code"))),
                      oi = intOr0(row.value(QStringLiteral("m42_m41_code")));
            const auto& table = cfMenuConv();
            const auto m = std::find_if(table.begin(), table.end(),
                                        [&](const TMenuConv& c) { return c.oldGroup == og && c.oldItem == oi; });
            if (m == table.end() || (m->group == 0 && m->item == 0)) return;
            for (TRecord& r : rights)
                if (r.value(QStringLiteral("authoperate_id")) == op &&
                    r.value(QStringLiteral("menudiv_id")).toInt() == m->group &&
                    r.value(QStringLiteral("menu_id")).toInt() == m->item) {
                    // Only "1" switches the right on. This flag already has the present sense, so
                    // it does not go through cfOldValid.
                    r.set(QStringLiteral("valid_flg"), row.value(QStringLiteral("m42_validflg")) == QLatin1String("1")
                                                           ? QStringLiteral("1")
                                                           : QStringLiteral("0"));
                    r.set(QStringLiteral("instime"), row.value(QStringLiteral("m42_instime")));
                    r.set(QStringLiteral("updtime"), row.value(QStringLiteral("m42_updtime")));
                    break;
                }
        },
        run.progress.line);
    // A group's own row is on when at least one of its items is. The scan starts just after that
    // row and ends at the next operator or group, so it relies on the order in which the rights
    // were laid out. If operator 3 has item 5/4 on, the row 5/-1 of operator 3 becomes "1"; if all
    // items of a group are off, its row stays "0".
    for (qsizetype i = 0; i < rights.size(); ++i) {
        if (rights[i].value(QStringLiteral("menu_id")) != QLatin1String("-1")) continue;
        const QString op = rights[i].value(QStringLiteral("authoperate_id")),
                      g = rights[i].value(QStringLiteral("menudiv_id"));
        for (qsizetype j = i + 1; j < rights.size() && rights[j].value(QStringLiteral("authoperate_id")) == op &&
                                  rights[j].value(QStringLiteral("menudiv_id")) == g;
             ++j)
            if (rights[j].value(QStringLiteral("valid_flg")) == QLatin1String("1")) {
                rights[i].set(QStringLiteral("valid_flg"), QStringLiteral("1"));
                break;
            }
    }
}

// Accepts 1 to kPasswordMaxDigits digits and nothing else, so an empty password counts as not
// typeable. The pattern is compiled once, at the first call.
bool cfKeypadTypeable(const QString& digits) {
    static const QRegularExpression keypad(QStringLiteral("^[0-9]{1,%1}$").arg(kPasswordMaxDigits));
    return keypad.match(digits).hasMatch();
}

// Works on the records as read, where passwd is still the old text. It is brought to its keypad
// form by cfPasswdDigits first, the same form that hashedPassword turns into a hash. Each entry
// holds the id and the name, not the password.
QStringList cfUntypeablePasswords(const TRecords& operators) {
    QStringList out;
    for (const TRecord& r : operators)
        if (!cfKeypadTypeable(cfPasswdDigits(r.value(QStringLiteral("passwd")))))
            out << QStringLiteral("%1　%2").arg(r.value(QStringLiteral("id")), r.value(QStringLiteral("auth_name")));
    return out;
}

// Makes the same kind of list from the operators stored in a database. Here a plain password is
// tested just as it is stored, without cfPasswdDigits, and a hashed one cannot be tested and is
// passed over.
QStringList cfUntypeableStoredPasswords(db::Connection& con) {
    QStringList out;
    db::Query q(con);
    q.openSql(QStringLiteral("select id, auth_name, passwd from m_authoperate order by id"));
    for (; !q.eof(); q.next()) {
        const QString pw = q.str(QStringLiteral("passwd"));
        if (pw.startsWith(QLatin1String("$argon2")) || cfKeypadTypeable(pw)) continue;  // a hash was made from digits
        out << QStringLiteral("%1　%2").arg(q.str(QStringLiteral("id")), q.str(QStringLiteral("auth_name")));
    }
    return out;
}

namespace {
// The library the converted rows belong to.
QString convertedLibrary() { return pstrLibCode.isEmpty() ? QStringLiteral("001") : pstrLibCode; }
}  // namespace

namespace {
// Shorthands of the column builders, for the table of writers below.
TColumn wText(const char* n) { return cText(QLatin1String(n)); }
TColumn wTextNe(const char* n) { return cTextNe(QLatin1String(n)); }
TColumn wInt(const char* n) { return cInt(QLatin1String(n)); }
TColumn wIntNot1(const char* n) { return cIntNot1(QLatin1String(n)); }
TColumn wIntIn(const char* n, int lo, int hi) { return cIntIn(QLatin1String(n), lo, hi); }
TColumn wIntNonNeg(const char* n) { return cIntNonNeg(QLatin1String(n)); }
QList<TColumn> wTexts(std::initializer_list<const char*> names) {
    QList<TColumn> out;
    for (const char* n : names) out << wTextNe(n);
    return out;
}
// Makes one column per name, in the order given. make is a plain function pointer taking just the
// name, so builders with limits, such as wIntIn, cannot be used here and are listed one by one.
QList<TColumn> wEach(TColumn (*make)(const char*), std::initializer_list<const char*> names) {
    QList<TColumn> out;
    for (const char* n : names) out << make(n);
    return out;
}
const TColumn kSync = cIntIn(QStringLiteral("sync_flg"), 0, 100);
const QList<TColumn> kTimes{cTextNe(QStringLiteral("instime")), cTextNe(QStringLiteral("updtime"))};

// The five code masters of one shape: library, code, name, [own columns,] valid, sync, times.
QList<TColumn> codeMaster(const QList<TColumn>& own = {}) {
    return QList<TColumn>{wText("lib_id"), wText("id"), wTextNe("kind_name")} + own +
           QList<TColumn>{wInt("valid_flg"), kSync} + kTimes;
}

// Filters: the records a writer passes over.
bool validOnly(const TRecord& r) { return r.value(QStringLiteral("valid_flg")) == QLatin1String("1"); }
// Text that is no number counts as 0, so missing values and zeros are dropped alike.
bool withBookAndSeq(const TRecord& r) {
    return r.value(QStringLiteral("book_id")).toInt() != 0 && r.value(QStringLiteral("seq")).toInt() != 0;
}
// A previous year without its date has nothing to record (the key needs the date).
bool withUpDate(const TRecord& r) { return !r.value(QStringLiteral("up_date")).isEmpty(); }

// Completions: values set just before a record is written.
void searchablePlace(TRecord& r) { r.set(QStringLiteral("search_flg"), QStringLiteral("1")); }
// Neither field is read from the dump. edit_kind follows from jpno through cfEditKind, and
// marc_kind is the same for every converted title.
void bookKinds(TRecord& r) {
    r.set(QStringLiteral("edit_kind"), QString::number(cfEditKind(r.value(QStringLiteral("jpno")))));
    r.set(QStringLiteral("marc_kind"), QStringLiteral("SVK"));
}
// Operator passwords are kept as salted hashes, as the login keeps them; the old letters "A"
// and "B" stand for 0 and 1 on the keypad.
void hashedPassword(TRecord& r) {
    const QString pw = cfPasswdDigits(r.value(QStringLiteral("passwd")));
    // An empty password is not hashed, and the field stays as it was. The hash is salted, so two
    // operators with the same password still have different values stored.
    if (!pw.isEmpty()) r.set(QStringLiteral("passwd"), cfHashPassword(pw));
}
// The keys follow the live library's expression table and deleted characters.
void userNameKeys(TRecord& r) {
    // An empty name or reading gives an empty key without a call of cfMkStr.
    const QString name = r.value(QStringLiteral("user_name")), yomi = r.value(QStringLiteral("user_name_yomi"));
    r.set(QStringLiteral("user_name_key"), name.isEmpty() ? QString() : cfMkStr(name));
    r.set(QStringLiteral("user_name_yomi_key"), yomi.isEmpty() ? QString() : cfMkStr(yomi));
}

// Follow-ups after a table's last row.
// The role's name is the converted library's own: its role master is written first and
// replaces the live one in the copy, so the live names of today are not the ones the school
// will have (a new installation has none at all).
void roleNamesOf(db::Connection& work, const char* table) {
    // Works in the database after the rows are written, matching writerdiv_id with the ids of the
    // role master within the converted library. Rows whose role is unknown or has no name are left
    // as they are. A table name cannot be bound as a parameter, so it is put into the statement's
    // text; both callers pass a fixed name.
    db::Query q(work);
    q.setSql(QStringLiteral("update %1 w set writerdiv_name = d.kind_name from m_writerdiv d"
                            " where d.lib_id = :lib and d.id = w.writerdiv_id and d.kind_name is not null")
                 .arg(QLatin1String(table)));
    q.bind(QStringLiteral("lib"), convertedLibrary());
    q.exec();
}
void bookWriterRoleNames(db::Connection& work) { roleNamesOf(work, "book_writer"); }
void bookItemRoleNames(db::Connection& work) { roleNamesOf(work, "book_item"); }
// Copies without a title get the placeholder title 0 (the missing copies' user ids follow
// their users after the users are written).
void placeholderTitle(db::Connection& work) {
    // Adds one title at most, and only if a copy with book_id 0 exists, so a second call adds
    // nothing. The edit_kind 2 is what cfEditKind gives for a title without a number.
    db::Query q(work);
    q.execSql(QStringLiteral("INSERT INTO book (book_id, edit_kind) SELECT 0, 2"
                             " WHERE EXISTS (SELECT 1 FROM book_local WHERE lib_id = '001' AND book_id = 0)"
                             "   AND NOT EXISTS (SELECT 1 FROM book WHERE book_id = 0)"));
}
// The user ids upper-cased, and the rows written before them following their users.
void upperUserIds(db::Connection& work) {
    const QString lib = convertedLibrary();
    // A negative result of cfUpperUserIds skips the second step, so the tables written before keep
    // the ids they have.
    if (cfUpperUserIds(work, lib) >= 0) cfFollowUserIds(work, lib);
}
// The users' ids were upper-cased after their table was written: the history follows.
void historyFollowsUsers(db::Connection& work) {
    // Only this one table is named, because upperUserIds has already dealt with the tables written
    // before the users.
    cfFollowUserIds(work, convertedLibrary(), {QStringLiteral("m_user_history")});
}

// What is known of a table for writing, filled in by position in the list below: the columns in
// their order, then filter, completion and follow-up. A null pointer means that the table has
// none, and it must be written out where a later member is to be given.
struct TWriterSpec {
    QList<TColumn> columns;
    bool (*filter)(const TRecord&) = nullptr;
    void (*complete)(TRecord&) = nullptr;
    void (*after)(db::Connection&) = nullptr;
};

// Every writer by its table. The user ids of loans and reservations follow their users once
// those are written (upperUserIds), instead of being upper-cased on their own: an id
// upper-cased alone could name another person.
const QHash<QString, TWriterSpec>& writerSpecs() {
    // Built at the first call and kept, so kSync and kTimes of this file are set before they are
    // copied into it, provided that no call is made while the program's static objects are still
    // being set up.
    static const QHash<QString, TWriterSpec> specs{
        {QStringLiteral("m_grade"),
         {QList<TColumn>{wText("lib_id"), wText("id"), wTextNe("age_name"), wTextNe("grade_name"), wIntNot1("imp_id"),
                         wTextNe("note"), wInt("valid_flg"), kSync} +
          kTimes}},
        {QStringLiteral("m_class"),
         {QList<TColumn>{wText("lib_id"), wText("id"), wTextNe("class_name"), wInt("valid_flg"), kSync} + kTimes}},
        {QStringLiteral("m_kind_user1"),
         {QList<TColumn>{wText("lib_id"), wText("id"), wTextNe("kind_name"), wIntIn("kind_flg", 0, 1),
                         wIntIn("sum_flg", 0, 1), wIntIn("update_flg", 0, 1), wIntIn("commend_flg", 0, 1),
                         wInt("valid_flg"), kSync} +
          kTimes}},
        {QStringLiteral("m_estimate"), {codeMaster({wIntIn("present_flg", 0, 1)})}},
        {QStringLiteral("m_recept"), {codeMaster()}},
        {QStringLiteral("m_present"), {codeMaster()}},
        {QStringLiteral("m_possess"), {codeMaster({wInt("search_flg")}), nullptr, searchablePlace}},
        {QStringLiteral("m_loss"), {codeMaster()}},
        {QStringLiteral("m_putplace"),
         {QList<TColumn>{wText("lib_id"), wText("possess_id"), wText("id"), wTextNe("kind_name"), wInt("valid_flg"),
                         kSync} +
          kTimes}},
        {QStringLiteral("m_writerdiv"),
         {QList<TColumn>{wText("lib_id"), wInt("id"), wTextNe("kind_name"), kSync} + kTimes}},
        {QStringLiteral("rental"),
         {QList<TColumn>{wText("lib_id"), wInt("id"), wTextNe("accn"), wTextNe("user_id"), wTextNe("rental_date"),
                         wTextNe("rental_time"), wTextNe("term_date"), wTextNe("return_date"), wInt("extend_cnt"),
                         wTextNe("return_time"), wTextNe("l_ren_id"), wTextNe("u_kind_user1_id"), wTextNe("u_grade_id"),
                         wTextNe("u_class_id"), wIntNot1("u_sex"), wText("user_id_2"), wInt("valid_flg"), kSync} +
              kTimes,
          validOnly}},
        {QStringLiteral("reserve"),
         {QList<TColumn>{wText("lib_id"), wInt("id"), wText("book_id"), wTextNe("user_id"), wTextNe("reserve_date"),
                         wTextNe("rental_date"), wInt("sort_no"), wTextNe("put_accn"), wText("user_id_2"),
                         wInt("valid_flg")} +
              kTimes,
          validOnly}},
        {QStringLiteral("book"),
         {QList<TColumn>{wInt("book_id")} + wTexts({"input_date",     "title1",          "title1_yomi",
                                                    "title1_yomi2",   "n_title",         "n_title_yomi",
                                                    "sub_title",      "sub_title_yomi",  "titledefault",
                                                    "serise",         "serise_yomi",     "serise2",
                                                    "serise2_yomi",   "servol2",         "servol2_yomi",
                                                    "writerlist",     "writerlist_yomi", "han",
                                                    "publica",        "publica_yomi",    "hanbaisya",
                                                    "hanbaisya_yomi", "pubyear",         "page"}) +
              QList<TColumn>{wIntNot1("real_page")} +
              wTexts({"size", "price", "class_mark", "vol_mark", "marc_ndc", "jpno"}) +
              QList<TColumn>{wInt("edit_kind")} +
              wTexts({"isbn", "isbn13", "chuki", "naiyou", "naiyou_yomi", "keyword", "keyword_yomi"}) +
              QList<TColumn>{wText("marc_kind"), wIntIn("keywordrealloc", 0, 1)} +
              wTexts({"keywordreallocd", "kind_book_id", "sk_pubyear"}) + kTimes,
          nullptr, bookKinds}},
        // The current table keeps no update time of a keyword.
        {QStringLiteral("book_keyword"),
         {QList<TColumn>{wInt("book_id"), wInt("seq")} +
          wTexts({"keyword", "keyword_yomi", "keyword_key", "keyword_yomi_key", "instime"})}},
        {QStringLiteral("m_writername"),
         {QList<TColumn>{wText("lib_id"), wInt("id"), wTextNe("writer_name"), wTextNe("writer_namey"), kSync} +
          kTimes}},
        // The role and its name go together.
        {QStringLiteral("book_writer"),
         {QList<TColumn>{wInt("book_id"), wInt("seq")} +
              wTexts({"writer_name", "writer_namey", "writer_name_key", "writer_namey_key"}) +
              QList<TColumn>{wIntNot1("writerdiv_id"), TColumn{QStringLiteral("writerdiv_name"), TCond::IntNotMinus1,
                                                               false, 0, 0, QStringLiteral("writerdiv_id")}} +
              kTimes,
          withBookAndSeq, nullptr, bookWriterRoleNames}},
        {QStringLiteral("book_item"),
         {QList<TColumn>{wInt("book_id"), wInt("seq")} +
              wTexts({"title", "title_yomi", "sub_title", "sub_title_yomi", "writer_name", "writer_namey"}) +
              QList<TColumn>{wIntNot1("writerdiv_id"), TColumn{QStringLiteral("writerdiv_name"), TCond::IntNotMinus1,
                                                               false, 0, 0, QStringLiteral("writerdiv_id")}},
          nullptr, nullptr, bookItemRoleNames}},
        {QStringLiteral("m_authoperate"),
         {QList<TColumn>{wInt("id"), wText("lib_id"), wTextNe("login_id"), wText("passwd"), wText("auth_name")} +
              wEach(wInt, {"kind", "valid_search_user", "valid_return", "valid_lost", "cancel_rental"}) +
              QList<TColumn>{wText("msg_rese_return")} +
              wEach(wInt, {"popup_time", "msgtype_rese_wait", "msgtype_ret_rese", "msgtype_kintai", "msgtype_me_ren",
                           "msgtype_other_ren", "msgtype_ren_rese", "msgtype_unknown", "msgtype_lost", "msgtype_loss",
                           "rental_inf_dsp", "renret_dsp_no", "popup_time_rental", "loose_rental", "msgtype_loose"}) +
              QList<TColumn>{wTextNe("search_user_list")} + kTimes,
          nullptr, hashedPassword}},
        {QStringLiteral("m_opemenu"),
         {QList<TColumn>{wInt("authoperate_id"), wInt("menudiv_id"), wInt("menu_id"), wInt("valid_flg")} + kTimes}},
        {QStringLiteral("m_library"),
         {QList<TColumn>{wText("id"), wInt("kind")} +
          wTexts({"license_key", "passwd", "zip", "addr1", "tel", "email", "libname", "libnamey", "barname"}) +
          wEach(wIntNot1, {"area_cd", "area_seg_cd", "rate", "tax", "keepmonth", "accnsize"}) +
          QList<TColumn>{wIntIn("cal_flg", 0, 2), wIntIn("auth_ime", 1, 5), wIntIn("auth_len", 1, 3), wInt("k_class"),
                         wInt("sorvi_ehon_class"), wIntIn("bklabel_type", 0, 4), wIntNot1("backcolor_id"),
                         wIntNot1("mojicolor_id"), wIntIn("l_digit_kind", 0, 4), wIntIn("l_digit_hifun", 0, 2),
                         wIntIn("auth_d", 0, 1), wIntIn("useridsize", 5, 10), wIntIn("user_digit_kind", 0, 5),
                         wIntIn("user_digit_hifun", 0, 1)} +
          wTexts({"rese_comment_up", "rese_comment_down", "loose_comment_up", "loose_comment_down", "def_cardimg",
                  "url"}) +
          QList<TColumn>{wIntIn("tax2", 0, 1), wIntIn("book_barcode", 0, 1), wIntIn("user_barcode", 0, 1)} +
          wEach(wIntNot1, {"l_barprint_type", "l_barprint_lno", "fumei_check_flg"}) +
          QList<TColumn>{wText("auto_keep"), wText("free_reserve"), wText("delstr"), kSync} + kTimes}},
        {QStringLiteral("m_lib_margin"), {{wText("lib_id"), wInt("id"), wInt("leftmargin"), wInt("topmargin")}}},
        {QStringLiteral("m_lib_class"), {{wText("lib_id"), wInt("id"), wInt("len")}}},
        {QStringLiteral("m_award"),
         {QList<TColumn>{wText("lib_id"), wText("title")} + wTexts({"word", "sentense", "wakudata", "grade_id"}) +
          wEach(wIntNonNeg, {"prnt_m01", "prnt_m02", "prnt_m22", "prnt_cnt", "count_s", "count_e"}) +
          QList<TColumn>{wTextNe("footer"), kSync} + kTimes}},
        {QStringLiteral("m_ndc_big"),
         {QList<TColumn>{wText("lib_id"), wText("id"), wTextNe("kind_name"), wIntNot1("color_id"), kSync} + kTimes}},
        {QStringLiteral("m_ndc_mid"),
         {QList<TColumn>{wText("lib_id"), wText("ndc_big_id"), wTextNe("id"), wTextNe("kind_name"), kSync} + kTimes}},
        {QStringLiteral("m_ndc_small"),
         {QList<TColumn>{wText("lib_id"), wText("id"), wTextNe("kind_name"), kSync} + kTimes}},
        {QStringLiteral("m_askmarc"),
         {QList<TColumn>{wText("lib_id"), wText("id"), wInt("defautflag")} +
          wEach(wIntNot1,
                {"factor1", "stop1", "factor2", "stop2", "factor3", "stop3", "factor4", "stop4", "factor5"})}},
        // The current table keeps no sync flag of a label pattern.
        {QStringLiteral("m_bk_label"),
         {QList<TColumn>{wText("lib_id"), wInt("id"), wInt("defautflag")} +
          wEach(wIntNot1, {"factorleft1", "stop1", "factorright1", "factorleft2", "stop2", "factorright2",
                           "factorleft3", "stop3", "factorright3", "step", "ndc_marc", "ndc_marc1", "oldtype"}) +
          kTimes}},
        {QStringLiteral("m_commend"),
         {QList<TColumn>{wText("lib_id"), wInt("id"), wIntNot1("rental_cnt")} +
          wTexts({"msg1", "msg2", "msg3", "image"}) +
          QList<TColumn>{wIntIn("commend_flg", 0, 2), wIntNot1("start_month"), wTextNe("start_date"),
                         wTextNe("end_date"), kSync} +
          kTimes}},
        {QStringLiteral("m_calen"),
         {QList<TColumn>{wText("lib_id"), wText("sdate"), wIntIn("y_flg", 0, 1), kSync} + kTimes}},
        {QStringLiteral("book_local"),
         {QList<TColumn>{wText("lib_id"), wText("accn"), wInt("book_id")} +
              wTexts({"hon_possess_id", "hon_putplace_id", "loss_id", "betu_mark", "class_mark", "auth_mark",
                      "vol_mark", "estimate_id", "recept_id", "rece_date", "cond_date", "loss_date"}) +
              QList<TColumn>{wIntNonNeg("price"), wTextNe("old_accn"), wIntNonNeg("zeinuki_price"),
                             wIntIn("ren_id", 0, 1), wTextNe("note"), wIntIn("open_flg", 0, 1), wTextNe("input_date"),
                             wTextNe("present_id"), wIntIn("unknown_flg", 0, 2), wTextNe("lib_mark"),
                             wTextNe("unknown_date"), wIntIn("lost_id", 0, 1), wTextNe("lost_date"),
                             wTextNe("unknown_user_id"), wTextNe("label_str"), wTextNe("askmarc_str"),
                             wInt("valid_flg"), kSync} +
              kTimes,
          nullptr, nullptr, placeholderTitle}},
        {QStringLiteral("m_user"),
         {QList<TColumn>{wText("lib_id"), wText("id"), wTextNe("kind_user1_id"), wTextNe("grade_id"),
                         wTextNe("class_id"), wIntNot1("attend_no"), wTextNe("up_date"), wTextNe("user_name"),
                         wTextNe("user_name_yomi"), wTextNe("user_name_key"), wTextNe("user_name_yomi_key"),
                         wIntNot1("sex"), wIntIn("zaigaku_flg", 0, 1), wInt("valid_flg"), kSync} +
              kTimes + QList<TColumn>{wInt("new_student_flg")},
          nullptr, userNameKeys, upperUserIds}},
        {QStringLiteral("m_user_history"),
         {QList<TColumn>{wText("lib_id"), wText("user_id"), wText("up_date"), wTextNe("grade_id"), wTextNe("class_id"),
                         wIntNot1("attend_no"), wInt("valid_flg")} +
              kTimes,
          withUpDate, nullptr, historyFollowsUsers}},
    };
    return specs;
}
}  // namespace

// Builds a writer's definition from the spec of the table. Filter, completion and follow-up are
// assigned only where the spec has them; otherwise they stay as TWriterDef makes them.
TWriterDef cfWriterDef(const QString& table) {
    TWriterDef s;
    s.table = table;
    const auto it = writerSpecs().constFind(table);
    // A table without a spec is not reported here: the definition comes back with its name and no
    // columns added. A misspelt table name therefore shows only in how the caller deals with such
    // a definition.
    if (it == writerSpecs().constEnd()) return s;
    s.columns = it->columns;
    if (it->filter) s.filter = it->filter;
    if (it->complete) s.complete = it->complete;
    if (it->after) s.after = it->after;
    return s;
}

}  // namespace bokla::migrate
