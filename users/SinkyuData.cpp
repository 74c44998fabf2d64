/*
 * Takes a roster file through promotion to the new school year: the rows are read, matched against
 * m_user, checked, and then written in one transaction. The match vector runs parallel to the
 * roster's records, so one index names the same row in both, and that index is also the row_no of
 * the saved copy. Matching has to come before cfSinkyuCheckAll, whose result fFileInExecuteCheck
 * needs before fFileInExecuteAll writes anything. Between sessions the wizard's step, file
 * settings and rows are kept in promotion, promotion_file and promotion_filedata. New pupils take
 * a shorter path at the end, which hands the roster to the shared import with its options
 * adjusted.
 */
#include "users/SinkyuData.h"

#include <QHash>

#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/SearchKey.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "users/UserReplUpData.h"

namespace bokla {

namespace {

// cfSinkyuCheckAll compares these codes with the states the shared fCheck functions return, so the
// values must stay the same as theirs.
const QChar kOk = QLatin1Char('0');
const QChar kBad = QLatin1Char('1');
const QChar kTaken = QLatin1Char('2');

// The statements built here use :lib without binding it themselves, so they rely on cfWorkQuery to
// supply the library id.
QueryPtr sinkyuDataQuery(const QString& sql) { return cfWorkQuery(sql); }

// The rightmost field tied to the item, -1 when none.
int fieldOf(const TRosterAssign& assign, int item) {
    // Searching from the end makes the last column win: an item assigned to fields 2 and 5 gives
    // 5.
    for (int f = kRosterFields - 1; f >= 0; --f)
        if (assign[f] == item) return f;
    return -1;
}

bool isLive(const TSinkyuList& list, int r) { return !list.roster.records.at(r).deleted; }

// Blank or non-numeric text becomes a NULL of integer type rather than 0: " 12 " gives 12, "12a"
// gives NULL.
QVariant intOrNull(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? QVariant(v) : QVariant(QMetaType::fromType<int>());
}

// Only a truly empty text becomes NULL; a text of blanks is bound as it stands.
QVariant sinkyuDataTextOrNull(const QString& text) {
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

}  // namespace

// Removes half-width and full-width (U+3000) spaces anywhere in the text, not just at its ends, so
// a name typed with either space or with none compares equal. Tabs and other white space stay.
QString cfSinkyuNoBlanks(QString t) {
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x3000));
    return t;
}

// The state number is the index into this list, so its order is tied to the ss constants. State 0
// shows as blank, and a number outside the list gives an empty text instead of failing.
QString cfSinkyuStateText(int state) {
    static const QStringList texts = {QString(),
                                      QStringLiteral("進級済"),
                                      QStringLiteral("不一致"),
                                      QStringLiteral("同・進"),
                                      QStringLiteral("同名有"),
                                      QStringLiteral("選択済"),
                                      QStringLiteral("選・進"),
                                      QStringLiteral("転入生")};
    return state >= 0 && state < texts.size() ? texts.at(state) : QString();
}

// The match list is rebuilt whatever the read returned, so match and records have the same length
// even after a failed read.
TReadResult cfSinkyuReadRoster(const QString& path, int kind, int charset, const TSheetChooser& chooser,
                               TSinkyuList& out, QString& why, TRosterFileError* error) {
    out = TSinkyuList{};
    const TReadResult r = cfReadRoster(path, kind, charset, chooser, out.roster, why, error);
    cpSinkyuStartList(out);
    return r;
}

// Gives each record a fresh, unmatched entry and drops all earlier matches. The checks and the
// update index match by record number without testing its size, so this must run whenever the
// records are replaced.
void cpSinkyuStartList(TSinkyuList& list) {
    list.match = QVector<TSinkyuMatch>(list.roster.records.size());
    pSetSeimei(list.roster);
}

namespace {
TCellCheck sinkyuCheckValue(int item, const QString& text, const TRosterMasters& m) {
    TCellCheck c;
    switch (item) {
    case riUserId:
        // The raw text cut to the id length: blanks count here (the matching removes them).
        c.value = cfBarcodeToUserId(text, false, m.idLength, false);
        // Two different failures: nothing usable as an id gives kBad, while kTaken here marks an
        // id that m.userIds does not contain. A known id keeps the default state.
        if (c.value.isEmpty())
            c.state = kBad;
        else if (!m.userIds.contains(c.value))
            c.state = kTaken;
        return c;
    case riName:
    case riYomi:
        return fCheckLength(text, kRosterNameLen);
    case riGrade:
        return fCheckGrade(text, m, false);
    case riClass:
        return fCheckClass(text, m);
    case riAttend:
        return fCheckAttend(text);
    case riSex:
        return fCheckSex(text);
    case riKindUser:
        return fCheckKindUser(text, m);
    case riGradeClass:
        return fCheckGradeClass(text, m, false);
    // Items without a rule, an unassigned column among them, pass their text through with the
    // default state.
    default:
        c.value = text;
        return c;
    }
}
}  // namespace

// An error value in the cell overrides the item's own check, so it is bad even where the text
// would pass, for example as a name. Columns not assigned to any item are exempt, since their
// content is not used.
TCellCheck cfSinkyuCheckCell(int item, const QString& text, const TRosterMasters& m) {
    TCellCheck c = sinkyuCheckValue(item, text, m);
    if (item != riNone && cfRosterErrorValue(text)) c.state = kBad;
    return c;
}

// Builds one result for the whole list: a check per cell, marks per row and the counts. Deleted
// rows get cell checks and marks too, but they add nothing to the counts. The result is indexed by
// record number and is valid only for the list as it was when checked.
TSinkyuCheck cfSinkyuCheckAll(const TSinkyuList& list, const TRosterMasters& m) {
    TSinkyuCheck k;
    const auto& recs = list.roster.records;
    const int n = recs.size();
    k.conflict = pCheckComboBoxValue(list.roster.assign);
    k.cells.resize(n);
    k.duplicate.fill(false, n);
    k.rowMark.fill(false, n);
    k.rowError.fill(false, n);
    for (int r = 0; r < n; ++r)
        for (int f = 0; f < kRosterFields; ++f)
            k.cells[r][f] = cfSinkyuCheckCell(list.roster.assign[f], recs.at(r).fields.value(f), m);
    // Two live rows placing the same user: both marked.
    if (n > 1) {
        QHash<QString, QVector<int>> byId;
        for (int r = 0; r < n; ++r) {
            const int s = list.match.at(r).state;
            // These states do not name one user: the id is empty or several ids joined by commas.
            // Grouping them would report two unknown rows as duplicates of each other.
            if (!isLive(list, r) || s == ssUnknown || s == ssSamePlaced || s == ssSameName) continue;
            byId[list.match.at(r).userId] << r;
        }
        // When rows 3 and 7 both resolve to the same id, both are flagged, because nothing here
        // can tell which of them is right.
        for (const auto& rows : byId)
            if (rows.size() > 1)
                for (int r : rows) k.duplicate[r] = true;
    }
    // When no column holds the id this is -1, which equals no field index, so the loop below then
    // skips nothing.
    const int idField = fieldOf(list.roster.assign, riUserId);
    for (int r = 0; r < n; ++r) {
        const bool live = isLive(list, r);
        bool error = false;
        if (k.duplicate.at(r)) {
            k.rowMark[r] = true;
            error = true;
        }
        // An unknown pupil counts as an error but leaves rowMark alone. fFileInExecuteCheck reads
        // rowMark separately and reports the unknown state with a message of its own.
        if (live && list.match.at(r).state == ssUnknown) error = true;
        for (int f = 0; f < kRosterFields; ++f) {
            if (f == idField) continue;  // an unknown id shows in the match state instead
            if (k.cells[r][f].state != kOk) {
                k.rowMark[r] = true;
                error = true;
            }
        }
        // A deleted row may keep its rowMark, but it is never an error, so it cannot hold up the
        // update.
        k.rowError[r] = live && error;
        if (k.rowError[r]) ++k.errorCount;
        if (live && list.match.at(r).state == ssUnknown) ++k.unknownCount;
        if (live && (list.match.at(r).state == ssSamePlaced || list.match.at(r).state == ssSameName)) ++k.sameNameCount;
    }
    return k;
}

// The order is the priority, since pFileInMatchRow stops at the first column that finds somebody:
// the id, then the name field, then the composed name column. A column whose assignment conflicts
// is left out. The results are grid column numbers, not field indexes.
QVector<int> fFileInSearchColumns(const TRosterAssign& assign) {
    const auto conflict = pCheckComboBoxValue(assign);
    QVector<int> cols;
    for (int item : {int(riUserId), int(riName)}) {
        const int f = fieldOf(assign, item);
        if (f >= 0 && !conflict[f]) cols << kSinkyuFirstDataColumn + f;
    }
    cols << kSinkyuNameColumn;
    return cols;
}

// Tries the search columns in turn and sets the record's state from the first one with a hit.
// Whatever state the record had is replaced, ssTransferIn included. With empty searchColumns it
// works them out from the assignment; pFileInMatchAllRows passes them in so that this happens once
// per list.
void pFileInMatchRow(TSinkyuList& list, int record, const QVector<int>& searchColumns, const QDate& today) {
    const QVector<int> cols = searchColumns.isEmpty() ? fFileInSearchColumns(list.roster.assign) : searchColumns;
    const TRosterRecord& rec = list.roster.records.at(record);
    TSinkyuMatch& mt = list.match[record];
    mt.foundColumn = 0;
    const int idColumn = kSinkyuFirstDataColumn + fieldOf(list.roster.assign, riUserId);
    const QDate newYear = cfSinkyuNewYearDate(today);
    QStringList ids;
    bool placed = false;
    for (int col : cols) {
        // The composed name is kept in the record itself; the other columns map back to a field by
        // taking off the grid's offset.
        const QString raw = col == kSinkyuNameColumn ? rec.name : rec.fields.value(col - kSinkyuFirstDataColumn);
        const QString value = cfSinkyuNoBlanks(raw);
        // A blank cell is passed over, so a row without an id can still be found by its name.
        if (value.isEmpty()) continue;
        const bool byId = col == idColumn;
        // The left join with coalesce turns a missing kind into update_flg 0, so pupils without a
        // kind are not found, just like those whose kind has the flag off.
        auto q = sinkyuDataQuery(
            QStringLiteral("select a.id, a.up_date from m_user a left join m_kind_user1 b on (b.lib_id = :lib and "
                           "b.id = a.kind_user1_id) where a.lib_id = :lib and %1 = :v and a.valid_flg = 1 and "
                           "coalesce(b.update_flg, 0) = 1 order by a.grade_id, a.class_id, a.attend_no, a.id")
                .arg(byId ? QStringLiteral("a.id") : QStringLiteral("a.user_name_key")));
        // The name goes through cfMkStr because the update code below fills user_name_key with
        // cfMkStr as well; the plain name would not be comparable with that key.
        q->bind(QStringLiteral("v"), byId ? value : cfMkStr(value));
        q->open();
        if (q->isEmpty()) continue;
        for (; !q->eof(); q->next()) {
            ids << q->str(QStringLiteral("id"));
            const QDate up = q->value(QStringLiteral("up_date")).toDate();
            // One placed pupil among several hits is enough: of three pupils with the same name,
            // one already placed makes the row ssSamePlaced.
            if (cfSinkyuPlaced(up, newYear)) placed = true;
        }
        mt.foundColumn = col;
        break;
    }
    if (ids.isEmpty()) {
        // No column found anyone; foundColumn keeps the 0 set at the start.
        mt.state = ssUnknown;
        mt.userId.clear();
    } else if (ids.size() > 1) {
        mt.state = placed ? ssSamePlaced : ssSameName;
        // The candidates are kept as one comma-joined text. fFileInExecuteAll throws on an id with
        // a comma, so such a row must be settled to one pupil first.
        mt.userId = ids.join(QLatin1Char(','));
    } else {
        mt.state = placed ? ssPlaced : ssFound;
        mt.userId = ids.first();
    }
}

// Resizing first guarantees an entry for each record, which pFileInMatchRow needs because it
// writes into match by index. Deleted rows are matched as well.
void pFileInMatchAllRows(TSinkyuList& list, const QDate& today) {
    list.match.resize(list.roster.records.size());
    const QVector<int> cols = fFileInSearchColumns(list.roster.assign);
    for (int r = 0; r < list.roster.records.size(); ++r) pFileInMatchRow(list, r, cols, today);
}

// The new year is 1 April of the calendar year of today, whatever the month: both 10 February 2024
// and 10 May 2024 give 1 April 2024.
QDate cfSinkyuNewYearDate(const QDate& today) { return QDate(today.year(), 4, 1); }
// One year before the new year's date; promoteUser files the old placement in the history under
// it.
QDate cfSinkyuOldYearDate(const QDate& today) { return QDate(today.year() - 1, 4, 1); }
// The day itself counts as placed, because promotion writes exactly that date into up_date. An
// invalid date, which a NULL column gives, means not placed.
bool cfSinkyuPlaced(const QDate& upDate, const QDate& newYear) { return upDate.isValid() && upDate >= newYear; }
// The SQL form of "not cfSinkyuPlaced"; the two must change together. The caller has to bind :new
// to the new year's date, and the alias goes into the statement as plain text.
QString cfSinkyuNotPlacedSql(const QString& alias) {
    return QStringLiteral("(%1.up_date is null or %1.up_date < :new)").arg(alias);
}

// Returns the first reason not to run, or a result without code and text when there is none.
// Column conflicts come first, then the live rows in list order, then missing grade or class. The
// check passed in must have been made from this same list.
TSinkyuRefusal fFileInExecuteCheck(const TSinkyuList& list, const TSinkyuCheck& check, const TSinkyuRun& run) {
    TSinkyuRefusal no;
    const TRosterAssign& a = list.roster.assign;
    for (int f = 0; f < kRosterFields; ++f)
        if (check.conflict[f]) {
            no.code = QStringLiteral("00049");
            return no;
        }
    const int gradeF = fieldOf(a, riGrade), classF = fieldOf(a, riClass), gcF = fieldOf(a, riGradeClass);
    const int nameF = fieldOf(a, riName);
    // A combined grade and class column can stand in for either single column, so a value is
    // missing from the outset only when neither kind is assigned.
    bool gradeMissing = gradeF < 0 && gcF < 0, classMissing = classF < 0 && gcF < 0;
    for (int r = 0; r < list.roster.records.size(); ++r) {
        if (!isLive(list, r)) continue;
        const TRosterRecord& rec = list.roster.records.at(r);
        const int s = list.match.at(r).state;
        // Set before the tests so that a refusal inside the loop points at the row that caused it.
        no.record = r;
        if (s == ssUnknown) {
            no.code = QStringLiteral("00131");
            return no;
        }
        if (s == ssSamePlaced || s == ssSameName) {
            no.code = QStringLiteral("00132");
            return no;
        }
        // Only a pupil who moved in needs a name from the roster, since the others already have a
        // record in m_user. Both the composed name and the name field must be blank to refuse.
        if (s == ssTransferIn && cfSinkyuNoBlanks(rec.name).isEmpty() &&
            (nameF < 0 || cfSinkyuNoBlanks(rec.fields.value(nameF)).isEmpty())) {
            no.text = QStringLiteral("転入生の名前がありません。");
            return no;
        }
        if (check.rowMark.at(r)) {
            no.code = QStringLiteral("00049");
            return no;
        }
        // A single grade or class column takes precedence over the combined one. One live row with
        // an empty cell is enough to require the page default: 29 filled rows and one blank still
        // refuse with 00023 when no grade is chosen.
        const int g = gradeF >= 0 ? gradeF : gcF, c = classF >= 0 ? classF : gcF;
        if (g >= 0 && rec.fields.value(g).isEmpty()) gradeMissing = true;
        if (c >= 0 && rec.fields.value(c).isEmpty()) classMissing = true;
    }
    // The remaining reasons concern the page's choices and not a row. The class is reported only
    // when the grade is in order, so one message appears at a time.
    no.record = -1;
    if (gradeMissing && run.gradeDefault.isEmpty()) {
        no.code = QStringLiteral("00023");
        no.arg = QStringLiteral("学年");
    } else if (classMissing && run.classDefault.isEmpty()) {
        no.code = QStringLiteral("00023");
        no.arg = QStringLiteral("クラス");
    }
    return no;
}

namespace {

using TExecList = QVector<QPair<QString, QString>>;

// Removes the column from the list and returns its value, so that the caller can treat it apart
// and it is not written a second time. The had flag tells an absent column from one with an empty
// value.
QString take(TExecList& list, const QString& column, bool* had = nullptr) {
    for (int i = 0; i < list.size(); ++i)
        if (list[i].first == column) {
            const QString v = list[i].second;
            list.remove(i);
            if (had) *had = true;
            return v;
        }
    if (had) *had = false;
    return QString();
}

bool has(const TExecList& list, const QString& column) {
    for (const auto& p : list)
        if (p.first == column) return true;
    return false;
}

// The row's columns for m_user: the roster's values, then the page's defaults.
TExecList executeList(const TRosterRecord& rec, const std::array<TCellCheck, kRosterFields>& cells,
                      const TRosterAssign& assign, const TSinkyuRun& run) {
    TExecList list = fGetExecuteList(rec, cells, assign);
    take(list, QStringLiteral("id"));  // the user id is never changed
    // The keys are derived from the names when the row is written; a key left in the list could
    // put the same column into a statement twice.
    take(list, QStringLiteral("user_name_key"));
    take(list, QStringLiteral("user_name_yomi_key"));
    // A default is added only when the list lacks the column altogether; the value of a column
    // already there is not looked at.
    if (!has(list, QStringLiteral("grade_id")) && !run.gradeDefault.isEmpty())
        list << qMakePair(QStringLiteral("grade_id"), run.gradeDefault);
    if (!has(list, QStringLiteral("class_id")) && !run.classDefault.isEmpty())
        list << qMakePair(QStringLiteral("class_id"), run.classDefault);
    if (!has(list, QStringLiteral("kind_user1_id")) && !run.kindDefault.isEmpty())
        list << qMakePair(QStringLiteral("kind_user1_id"), run.kindDefault);
    return list;
}

void bindValue(db::Query& q, const QString& name, const QString& column, const QString& value) {
    if (column == QLatin1String("attend_no") || column == QLatin1String("sex"))
        q.bind(name, intOrNull(value));
    else
        q.bind(name, sinkyuDataTextOrNull(value));
}

// Inserts the pupil as already placed, with up_date on the new year's date and no history row. The
// list is taken by value because name, reading and attendance number are removed from it; what is
// left follows the fixed columns as :p0, :p1 and so on.
void insertTransferIn(const QString& id, TExecList list, const TSinkyuRun& run) {
    const QString name = take(list, QStringLiteral("user_name"));
    const QString yomi = take(list, QStringLiteral("user_name_yomi"));
    QString cols = QStringLiteral("lib_id, id, zaigaku_flg, up_date, valid_flg, new_student_flg, instime, updtime, "
                                  "user_name, user_name_key, user_name_yomi, user_name_yomi_key, attend_no");
    QString vals = QStringLiteral(":lib, :id, 1, :up, 1, 0, now(), now(), :name, :namekey, :yomi, :yomikey, :attend");
    const QString attend = take(list, QStringLiteral("attend_no"));
    for (int i = 0; i < list.size(); ++i) {
        cols += QStringLiteral(", ") + list[i].first;
        vals += QStringLiteral(", :p%1").arg(i);
    }
    auto q = sinkyuDataQuery(QStringLiteral("insert into m_user (%1) values (%2)").arg(cols, vals));
    q->bind(QStringLiteral("id"), id);
    q->bind(QStringLiteral("up"), cfSinkyuNewYearDate(run.today));
    q->bind(QStringLiteral("name"), sinkyuDataTextOrNull(name));
    // The cut comes after cfMkStr so that the length limit holds for the key itself.
    q->bind(QStringLiteral("namekey"), sinkyuDataTextOrNull(cfRosterCut(cfMkStr(name), kRosterNameLen)));
    q->bind(QStringLiteral("yomi"), sinkyuDataTextOrNull(yomi));
    q->bind(QStringLiteral("yomikey"), sinkyuDataTextOrNull(cfRosterCut(cfMkStr(yomi), kRosterNameLen)));
    q->bind(QStringLiteral("attend"), intOrNull(attend));
    // The numbering must follow the same list in the same order as the loop that built the
    // placeholders, so nothing may be taken out in between.
    for (int i = 0; i < list.size(); ++i) bindValue(*q, QStringLiteral("p%1").arg(i), list[i].first, list[i].second);
    q->exec();
}

// false when the pupil is already placed for the new year: left as they are, since a
// second promotion in the same year would raise the grade once more.
bool promoteUser(const QString& id, TExecList list, const TSinkyuRun& run) {
    const QDate oldYear = cfSinkyuOldYearDate(run.today);
    // The row lock keeps a second workstation's promotion of the same pupil waiting.
    auto cur =
        sinkyuDataQuery(QStringLiteral("select grade_id, class_id, attend_no, user_name, user_name_yomi, up_date "
                                       "from m_user where lib_id = :lib and id = :id for update"));
    cur->bind(QStringLiteral("id"), id);
    cur->open();
    // The pupil may have been removed since matching; throwing here leaves the whole run without
    // its commit.
    if (cur->eof()) throw std::runtime_error(("promotion: user " + id + " no longer exists").toStdString());
    // Tested on the locked row and not on the match state, which may be older than another
    // workstation's promotion.
    if (cfSinkyuPlaced(cur->value(QStringLiteral("up_date")).toDate(), cfSinkyuNewYearDate(run.today))) return false;
    // One history row per pupil and school year: a second run only renews its time.
    auto hist = sinkyuDataQuery(QStringLiteral(
        "insert into m_user_history (lib_id, user_id, up_date, grade_id, class_id, attend_no, valid_flg, sync_flg, "
        "instime, updtime) values (:lib, :id, :old, :grade, :class, :attend, 1, null, now(), now()) "
        "on conflict (lib_id, user_id, up_date) do update set updtime = now()"));
    hist->bind(QStringLiteral("id"), id);
    hist->bind(QStringLiteral("old"), oldYear);
    // The history takes grade, class and number from the row just read, so it holds the placement
    // from before the update below.
    hist->bind(QStringLiteral("grade"), cur->value(QStringLiteral("grade_id")));
    hist->bind(QStringLiteral("class"), cur->value(QStringLiteral("class_id")));
    hist->bind(QStringLiteral("attend"), cur->isNull(QStringLiteral("attend_no"))
                                             ? QVariant(QMetaType::fromType<int>())
                                             : QVariant(cur->i32(QStringLiteral("attend_no"))));
    hist->exec();

    QStringList sets;
    QVector<QPair<QString, QVariant>> binds;
    // Keeps the SET list and the binds in step: the placeholder is named after the number of binds
    // so far, so the first column becomes :p0 and the second :p1.
    auto add = [&](const QString& column, const QVariant& v) {
        const QString p = QStringLiteral("p%1").arg(binds.size());
        sets << column + QStringLiteral(" = :") + p;
        binds << qMakePair(p, v);
    };
    bool hadAttend = false;
    const QString attend = take(list, QStringLiteral("attend_no"), &hadAttend);
    for (const auto& [column, value] : list) {
        if (column == QLatin1String("user_name") || column == QLatin1String("user_name_yomi")) {
            // A name that differs only in blanks keeps the stored spelling.
            if (cfSinkyuNoBlanks(value) == cfSinkyuNoBlanks(cur->str(column))) continue;
            add(column, sinkyuDataTextOrNull(value));
            // The key changes together with its name, as pFileInMatchRow searches by
            // user_name_key; user_name gives user_name_key and user_name_yomi gives
            // user_name_yomi_key.
            add(column + QStringLiteral("_key"), sinkyuDataTextOrNull(cfRosterCut(cfMkStr(value), kRosterNameLen)));
        } else if (column == QLatin1String("sex")) {
            add(column, intOrNull(value));
        } else {
            add(column, sinkyuDataTextOrNull(value));
        }
    }
    // Written for every promoted pupil. Without a number in the row, attend is empty and becomes
    // NULL, so the number from the old class does not stay.
    add(QStringLiteral("attend_no"), intOrNull(attend));
    // This date marks the pupil as placed, so a repeated run returns false above instead of
    // promoting again.
    add(QStringLiteral("up_date"), cfSinkyuNewYearDate(run.today));
    auto upd = sinkyuDataQuery(QStringLiteral("update m_user set %1, updtime = now() where lib_id = :lib and id = :id")
                                   .arg(sets.join(QStringLiteral(", "))));
    for (const auto& [p, v] : binds) upd->bind(p, v);
    upd->bind(QStringLiteral("id"), id);
    upd->exec();
    return true;
}

}  // namespace

// Writes the live rows in list order and returns how many were handled. It does not stop for the
// errors in its own check, which it uses for the cell values, so fFileInExecuteCheck has to have
// passed beforehand.
int fFileInExecuteAll(TSinkyuList& list, const TRosterMasters& m, const TSinkyuRun& run) {
    pSetSeimei(list.roster);
    const TSinkyuCheck check = cfSinkyuCheckAll(list, m);
    int total = 0;
    for (int r = 0; r < list.roster.records.size(); ++r)
        if (isLive(list, r)) ++total;
    db::Transaction tx(*pconMain);
    auto delRow = sinkyuDataQuery(QStringLiteral("delete from promotion_filedata where lib_id = :lib and state = 1 and "
                                                 "row_no = :row"));
    int done = 0;
    for (int r = 0; r < list.roster.records.size(); ++r) {
        if (!isLive(list, r)) continue;
        // Called before the row is written, counting from 1; an exception thrown from it skips the
        // commit at the end.
        if (run.progress) run.progress(done + 1, total);
        const TSinkyuMatch& mt = list.match.at(r);
        TExecList values = executeList(list.roster.records.at(r), check.cells.at(r), list.roster.assign, run);
        // A last guard against unknown rows and rows with several candidates, whose id is empty or
        // holds a comma.
        if (mt.userId.isEmpty() || mt.userId.contains(QLatin1Char(',')))
            throw std::runtime_error("promotion: a row without one user reached the update");
        bool changed = true;
        if (mt.state == ssTransferIn)
            insertTransferIn(mt.userId, values, run);
        else
            changed = promoteUser(mt.userId, values, run);
        // The record index is the row_no that pFileInSave stored. The saved row goes in the same
        // transaction as the pupil's update, also when the pupil was already placed.
        delRow->bind(QStringLiteral("row"), r);
        delRow->exec();
        if (changed)
            cpSetOpaLog(run.sender, run.caption + cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"), mt.userId,
                                                           QStringLiteral("更新")));
        // Pupils left as they were count too: 30 live rows with 2 already placed return 30 but log
        // 28.
        ++done;
    }
    tx.commit();
    return done;
}

// Reads back the saved wizard step. A process of -1 means that none is stored or that the value
// lies outside 0 to 4; an inputType other than 1 or 2 becomes 0.
void pLoadProcess(int& process, int& inputType) {
    process = -1;
    inputType = 0;
    auto q = sinkyuDataQuery(QStringLiteral("select state, deal from promotion where lib_id = :lib"));
    q->open();
    if (q->eof()) return;
    const int s = q->i32(QStringLiteral("state")), d = q->i32(QStringLiteral("deal"));
    if (!q->isNull(QStringLiteral("state")) && s >= 0 && s <= 4) process = s;
    if (d == 1 || d == 2) inputType = d;
}

// The conflict clause keeps one row per library, so each save replaces the last.
void pSaveProcess(int process, int inputType) {
    auto q = sinkyuDataQuery(
        QStringLiteral("insert into promotion (lib_id, state, deal) values (:lib, :s, :d) "
                       "on conflict (lib_id) do update set state = excluded.state, deal = excluded.deal"));
    q->bind(QStringLiteral("s"), process);
    q->bind(QStringLiteral("d"), inputType);
    q->exec();
}

// Replaces everything saved under this state in one transaction, so settings and rows always
// belong together. State 1 stores the grade and class choices and the match results; other states
// store the check digit and overwrite options instead and leave those columns NULL.
void pFileInSave(const TSinkyuSaved& s) {
    const bool promotionList = s.state == 1;
    db::Transaction tx(*pconMain);
    auto delFile = sinkyuDataQuery(QStringLiteral("delete from promotion_file where lib_id = :lib and state = :st"));
    delFile->bind(QStringLiteral("st"), s.state);
    delFile->exec();
    const QString cols = cfRosterColumnList(QStringLiteral("cbo_col%1_index")),
                  vals = cfRosterColumnList(QStringLiteral(":c%1"));
    auto ins = sinkyuDataQuery(
        QStringLiteral("insert into promotion_file (lib_id, state, file_name, file_select, file_charset, "
                       "cbo_grade_index, cbo_class_index, cbo_kind_user1_index, chk_userid_chkdgt, "
                       "chk_userid_overwrite%1) values (:lib, :st, :fn, :sel, :cs, :gi, :ci, :ki, :cd, "
                       ":ow%2)")
            .arg(cols, vals));
    ins->bind(QStringLiteral("st"), s.state);
    ins->bind(QStringLiteral("fn"), sinkyuDataTextOrNull(s.fileName));
    ins->bind(QStringLiteral("sel"), s.fileSelect);
    // Stores 1 only for UTF-8 with a text kind of file, and 0 otherwise; pFileInLoad applies the
    // same condition when reading it back.
    ins->bind(QStringLiteral("cs"), s.charset == rcUtf8 && cfRosterKindIsText(s.fileSelect) ? 1 : 0);
    ins->bind(QStringLiteral("gi"), promotionList ? QVariant(s.gradeIndex) : QVariant(QMetaType::fromType<int>()));
    ins->bind(QStringLiteral("ci"), promotionList ? QVariant(s.classIndex) : QVariant(QMetaType::fromType<int>()));
    ins->bind(QStringLiteral("ki"), s.kindIndex);
    ins->bind(QStringLiteral("cd"),
              promotionList ? QVariant(QMetaType::fromType<int>()) : QVariant(s.checkDigit ? 1 : 0));
    ins->bind(QStringLiteral("ow"),
              promotionList ? QVariant(QMetaType::fromType<int>()) : QVariant(s.overwrite ? 1 : 0));
    cpBindRosterAssign(*ins, s.list.roster.assign);
    ins->exec();
    auto delRows =
        sinkyuDataQuery(QStringLiteral("delete from promotion_filedata where lib_id = :lib and state = :st"));
    delRows->bind(QStringLiteral("st"), s.state);
    delRows->exec();
    const QString dcols = cfRosterColumnList(QStringLiteral("col%1_value")),
                  dvals = cfRosterColumnList(QStringLiteral(":v%1"));
    auto row = sinkyuDataQuery(
        QStringLiteral("insert into promotion_filedata (lib_id, state, row_no, row_del, user_id_jyoutai, "
                       "user_id, get_userid_col%1) values (:lib, :st, :row, :del, :js, :uid, :gc%2)")
            .arg(dcols, dvals));
    const auto& recs = s.list.roster.records;
    for (int r = 0; r < recs.size(); ++r) {
        // Using value() gives a default entry when match is shorter than the records, so a list
        // that was never matched can still be saved.
        const TSinkyuMatch mt = s.list.match.value(r);
        row->bind(QStringLiteral("st"), s.state);
        row->bind(QStringLiteral("row"), r);
        row->bind(QStringLiteral("del"), recs.at(r).deleted ? QStringLiteral("1") : QStringLiteral("0"));
        row->bind(QStringLiteral("js"),
                  promotionList ? QVariant(QString::number(mt.state)) : QVariant(QMetaType::fromType<QString>()));
        row->bind(QStringLiteral("uid"),
                  promotionList ? QVariant(mt.userId) : QVariant(QMetaType::fromType<QString>()));
        row->bind(QStringLiteral("gc"), promotionList
                                            ? QVariant(mt.foundColumn > 0 ? QString::number(mt.foundColumn) : QString())
                                            : QVariant(QMetaType::fromType<QString>()));
        // Fields count from 0 but the table's columns from 1, so field 0 goes to :v1.
        for (int f = 0; f < kRosterFields; ++f) row->bind(QStringLiteral("v%1").arg(f + 1), recs.at(r).fields.value(f));
        row->exec();
    }
    tx.commit();
}

// Returns false when nothing is saved under the state; s has been reset by then and carries only
// the state number.
bool pFileInLoad(int state, TSinkyuSaved& s) {
    s = TSinkyuSaved{};
    s.state = state;
    auto f = sinkyuDataQuery(QStringLiteral("select * from promotion_file where lib_id = :lib and state = :st"));
    f->bind(QStringLiteral("st"), state);
    f->open();
    if (f->eof()) return false;
    s.fileName = f->str(QStringLiteral("file_name"));
    const int sel = f->i32(QStringLiteral("file_select"));
    // A file kind outside the known range falls back to rkStandard.
    s.fileSelect = sel >= rkEducom && sel <= rkSystemD ? sel : rkStandard;
    s.charset = cfRosterKindIsText(s.fileSelect) && f->i32(QStringLiteral("file_charset")) == 1 ? rcUtf8 : rcSjis;
    s.gradeIndex = f->i32(QStringLiteral("cbo_grade_index"));
    s.classIndex = f->i32(QStringLiteral("cbo_class_index"));
    s.kindIndex = f->i32(QStringLiteral("cbo_kind_user1_index"));
    s.checkDigit = f->i32(QStringLiteral("chk_userid_chkdgt")) == 1;
    s.overwrite = f->i32(QStringLiteral("chk_userid_overwrite")) == 1;
    s.list.roster.assign = cfReadRosterAssign(*f);
    // Reading by row_no restores the order the list was saved in; record and match are appended in
    // pairs below to keep them parallel.
    auto rows = sinkyuDataQuery(
        QStringLiteral("select * from promotion_filedata where lib_id = :lib and state = :st order by row_no"));
    rows->bind(QStringLiteral("st"), state);
    rows->open();
    for (; !rows->eof(); rows->next()) {
        TRosterRecord rec;
        rec.fields = cfReadRosterFields(*rows);
        rec.deleted = rows->str(QStringLiteral("row_del")) == QLatin1String("1");
        if (rec.deleted) ++s.list.roster.deletedCount;
        TSinkyuMatch mt;
        bool ok = false;
        const int js = rows->str(QStringLiteral("user_id_jyoutai")).toInt(&ok);
        // An empty, non-numeric or out-of-range state loads as ssUnknown, so the row has to be
        // matched again before it can be promoted.
        mt.state = ok && js >= ssFound && js <= ssTransferIn ? js : ssUnknown;
        mt.userId = rows->str(QStringLiteral("user_id"));
        mt.foundColumn = rows->str(QStringLiteral("get_userid_col")).toInt();
        s.list.roster.records << rec;
        s.list.match << mt;
    }
    pSetSeimei(s.list.roster);
    return true;
}

// Deletes the library's saved rows, file settings and step for all states at once, in one
// transaction so that no partial wizard state remains.
void cpSinkyuClearAll() {
    db::Transaction tx(*pconMain);
    for (const QString& t :
         {QStringLiteral("promotion_filedata"), QStringLiteral("promotion_file"), QStringLiteral("promotion")})
        sinkyuDataQuery(QStringLiteral("delete from %1 where lib_id = :lib").arg(t))->exec();
    tx.commit();
}

// Works on a copy of the options, so the caller's setting is untouched. fNewStdExecuteAll forces
// the same flag; the two must agree, or rows would be written under another rule than the one they
// were checked with.
TRosterCheck cfNewStdCheckAll(const TRoster& roster, const TRosterMasters& m, const TRosterOptions& options) {
    TRosterOptions o = options;
    o.annuus = true;  // the first-grade rule
    return pCheckGridAllValue(roster, m, o);
}

int fNewStdExecuteAll(TRoster& roster, const TRosterMasters& m, const TNewStdRun& run) {
    TUserTextInRun r;
    r.options = run.options;
    r.options.annuus = true;
    r.newStudentFlg = 0;  // real pupils of the new year, not registered in advance
    // The calendar year of today, the same year cfSinkyuNewYearDate uses: February 2024 gives
    // 2024.
    r.nendo = run.today.year();
    r.defaultKind = run.defaultKind;
    r.caption = run.caption;
    r.sender = run.sender;
    r.progress = run.progress;
    // Declared outside the callback, which captures it by reference, so it has to live until
    // fExecuteAll returns. State 3 limits the delete to the saved rows of the new pupils' list.
    auto del = sinkyuDataQuery(
        QStringLiteral("delete from promotion_filedata p using unnest(cast(:rows as int[])) as t(row_no)"
                       " where p.lib_id = :lib and p.state = 3 and p.row_no = t.row_no"));
    r.forgetRows = [&](const QList<int>& records) {
        // The numbers go in as one array, so records 3 and 5 are removed by a single statement;
        // with no records nothing is sent.
        if (records.isEmpty()) return;
        QStringList rows;
        for (int record : records) rows << QString::number(record);
        del->bind(QStringLiteral("rows"), cfTextArrayLiteral(rows));
        del->exec();
    };
    return fExecuteAll(roster, m, r);
}

}  // namespace bokla
