/*
 * Reads and writes user rows and gives the user screens their shared helpers for combos, keys,
 * error boxes and cell colours. Most SQL goes through query(), which fills in the library.
 * cfSaveUser does not validate, so cfCheckUserInput has to run first, and the answer to the
 * question raised by cfNeedsPushDown arrives as its push mode. Save, delete and transfer report
 * through TUserResult, which cpShowUserResult turns into a box; the plain readers let exceptions
 * through, to be caught by a wrapper such as cfUserStep. The export builds its lines in memory, so
 * they can be checked for lost characters before being written.
 */
#include "users/UserData.h"

#include <algorithm>

#include "foundation/TextFile.h"
#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/FuncLoan.h"
#include "foundation/FuncReserve.h"
#include "foundation/NumDate.h"
#include "foundation/SearchKey.h"
#include "foundation/TextConv.h"

namespace bokla {

namespace {

// Counted in QString's UTF-16 units, because the cut is made with left().
constexpr int kNameMax = 20;

const QString kLib = QStringLiteral("lib");

// Binds the library when the statement names :lib, so callers bind just their own parameters. A
// statement without :lib gets no library filter from here.
QueryPtr query(const QString& sql) {
    auto q = cfMkQuery(false);
    q->setSql(sql);
    if (q->hasParameter(kLib)) q->bind(kLib, pstrLibCode);
    return q;
}

// Stores an empty choice as NULL, which is what the "is null" filters of cfUserExportLines look
// for.
QVariant textOrNull(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Turns the typed number into an int within the signed 16-bit range, or a typed NULL. " 12 " gives
// 12; "12a", "" and "40000" give NULL.
QVariant attendParam(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < -32768 || n > 32767) return QVariant(QMetaType::fromType<int>());
    return n;
}

// Keeps "none chosen" as an int-typed NULL; a plain toInt() would have turned it into 0.
QVariant sexParam(const QVariant& v) { return v.isNull() ? QVariant(QMetaType::fromType<int>()) : QVariant(v.toInt()); }

// Builds a refusal: ok keeps its default of false, and field names the control to focus, if there
// is one.
TUserResult message(const QString& kind, const QString& code, const QString& p1 = QString(),
                    const QString& field = QString()) {
    TUserResult r;
    r.kind = kind;
    r.code = code;
    r.p1 = p1;
    r.field = field;
    return r;
}

TUserResult done() {
    TUserResult r;
    r.ok = true;
    return r;
}

// Logs the exception and hands its text on as p1 of E/00001, so the writing routines return a
// result instead of throwing database errors.
TUserResult dbFailure(const std::exception& e) {
    cpSetSysErrLog(nullptr, e);
    return message(QStringLiteral("E"), QStringLiteral("00001"), QString::fromUtf8(e.what()));
}

// Does not look at valid_flg, so an invalid user still occupies its number.
bool idExists(const QString& id) {
    auto q = query(QStringLiteral("select id from m_user where lib_id = :lib and id = :id"));
    q->bind(QStringLiteral("id"), id);
    q->open();
    return !q->eof();
}

// Makes one value fit a row of the export. With a comma as separator, a"b becomes "a""b", and =1+2
// becomes "'=1+2". A value such as -5 also starts like a formula and gets the apostrophe.
QString csvField(const QString& v, const QString& sep) {
    // A value a spreadsheet would run as a formula is kept as text by a leading apostrophe.
    static const QString formulaLead = QStringLiteral("=+-@");
    // The emptiness test has to come first, since front() must not be called on an empty string.
    const bool formula = !v.isEmpty() && formulaLead.contains(v.front());
    // A separator, quote or line break inside a value would break the row apart.
    if (!formula && !v.contains(sep) && !v.contains(QLatin1Char('"')) && !v.contains(QLatin1Char('\r')) &&
        !v.contains(QLatin1Char('\n')))
        return v;
    QString q = formula ? QLatin1Char('\'') + v : v;
    // Inner quotes are doubled before the outer pair is added; the other way round would double
    // the enclosing quotes too.
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

}  // namespace

// The kind decides just the year, through the flag passed to cfGetNendo; a returned 2024 gives 1
// April 2024.
QDate cfUserUpDate(int kind, const QDate& today) { return QDate(cfGetNendo(kind == tsNewStudent, today), 4, 1); }

// A setting that is missing or not a number comes out as 0.
int cfUserIdLength() { return cfGetM_Library().value(QStringLiteral("useridsize")).toInt(); }

QString cfUserIdCaption(int length) {
    return QStringLiteral("利用者番号（") + cfHankToZen(QString::number(length)) + QStringLiteral("桁）");
}

// True when upper-casing changes the text: "a0000001" gives true, "A0000001" and "71500001" give
// false. Delete and transfer use this to decide whether loans and reservations follow the number.
bool cfHasLowerLetter(const QString& id) { return id != id.toUpper(); }

// Stops at the first failed rule, so the user sees one message at a time. The input is altered
// only once the checks have passed.
TUserResult cfCheckUserInput(TUserInput& in, bool adding, int idLength) {
    if (in.kind_user1_id.isEmpty()) {
        TUserResult r;
        r.text = QStringLiteral("利用者グループは必須です。");
        r.field = QStringLiteral("cmbKindUser");
        return r;
    }
    if (in.id.size() != idLength)
        return message(QStringLiteral("E"), QStringLiteral("00005"), QString::number(idLength),
                       QStringLiteral("editUserId"));
    try {
        // The lookup is made for a new user alone; when editing, the number is expected to exist
        // already.
        if (adding && idExists(in.id))
            return message(QStringLiteral("E"), QStringLiteral("00004"), QString(), QStringLiteral("editUserId"));
    } catch (const std::exception& e) {
        return dbFailure(e);
    }
    // Overlong names are shortened, not refused. This has to happen before cfSaveUser, which
    // derives the search keys from the names it is given.
    in.user_name = in.user_name.left(kNameMax);
    in.user_name_yomi = in.user_name_yomi.left(kNameMax);
    return done();
}

// Without a grade, a class or a usable attendance number there is no place to collide with, so the
// answer is false before the database is asked. Database errors are not caught here.
bool cfNeedsPushDown(const TUserInput& in) {
    if (!in.valid || in.kind != tsNormal || in.grade_id.isEmpty() || in.class_id.isEmpty()) return false;
    const QVariant attend = attendParam(in.attend_no);
    if (attend.isNull()) return false;
    // Leaving out the user's own id lets an existing user be saved again at an unchanged number
    // without raising the question.
    auto q = query(
        QStringLiteral("select count(*) as cnt from m_user where lib_id = :lib and id <> :id and grade_id = :grade"
                       " and class_id = :class and attend_no = :attend and valid_flg = 1 and new_student_flg = 0"));
    q->bind(QStringLiteral("id"), in.id);
    q->bind(QStringLiteral("grade"), in.grade_id);
    q->bind(QStringLiteral("class"), in.class_id);
    q->bind(QStringLiteral("attend"), attend);
    q->open();
    return q->i32(QStringLiteral("cnt")) > 0;
}

// Shifts the class when asked, then writes the row. pmNoPush and pmNone both skip the shift and go
// straight to the write.
TUserResult cfSaveUser(const TUserInput& in, bool adding, int pushMode, QStringList* notices) {
    // The default result is a failure with neither code nor text, so cpShowUserResult stays silent
    // and the caller still sees that nothing was saved.
    if (pushMode == pmCancel) return TUserResult();
    // Taken once, so the shifted rows and the saved row carry the same time.
    const QDateTime now = QDateTime::currentDateTime();
    try {
        // The push-down belongs to the save: a failed save leaves the numbers as they were.
        db::Transaction tx(*pconMain);
        if (pushMode == pmMixed || pushMode == pmBySex) {
            bool push = true;
            // cfNeedsPushDown counts both sexes, so the place may be held by someone of the other
            // sex. This counts again within the sex; with nobody found, or no sex chosen, no
            // numbers move, the notice is added and the save goes on.
            if (pushMode == pmBySex) {
                auto q = query(QStringLiteral(
                    "select count(*) as cnt from m_user where lib_id = :lib and id <> :id and grade_id = :grade"
                    " and class_id = :class and attend_no = :attend and valid_flg = 1 and new_student_flg = 0"
                    " and sex = :sex"));
                q->bind(QStringLiteral("id"), in.id);
                q->bind(QStringLiteral("grade"), in.grade_id);
                q->bind(QStringLiteral("class"), in.class_id);
                q->bind(QStringLiteral("attend"), attendParam(in.attend_no));
                q->bind(QStringLiteral("sex"), sexParam(in.sex));
                q->open();
                push = !in.sex.isNull() && q->i32(QStringLiteral("cnt")) > 0;
                if (!push && notices) notices->append(QStringLiteral("I00080"));
            }
            if (push) {
                // Moves up everyone from the wanted number on, gaps included: saving at 5 turns 5,
                // 6, 8 into 6, 7, 9. It has to run before the row is written, or the saved user
                // would be moved as well. A user going from 8 to 5 is briefly 9 here, and the
                // update below then sets 5.
                QString sql = QStringLiteral(
                    "update m_user set attend_no = attend_no + 1, updtime = :now where lib_id = :lib"
                    " and grade_id = :grade and class_id = :class and attend_no >= :attend and valid_flg = 1"
                    " and new_student_flg = 0");
                // The extra condition and its bind further down depend on the same test and must
                // change together.
                if (pushMode == pmBySex) sql += QStringLiteral(" and sex = :sex");
                auto q = query(sql);
                q->bind(QStringLiteral("now"), now);
                q->bind(QStringLiteral("grade"), in.grade_id);
                q->bind(QStringLiteral("class"), in.class_id);
                q->bind(QStringLiteral("attend"), attendParam(in.attend_no));
                if (pushMode == pmBySex) q->bind(QStringLiteral("sex"), sexParam(in.sex));
                q->exec();
            }
        }
        QueryPtr q;
        if (adding) {
            q = query(QStringLiteral(
                "insert into m_user (lib_id, id, kind_user1_id, grade_id, class_id, attend_no, spclass_id, up_date,"
                " new_student_flg, user_name, user_name_yomi, user_name_key, user_name_yomi_key, sex, zaigaku_flg,"
                " valid_flg, instime, updtime) values (:lib, :id, :grp, :grade, :class, :attend, :spclass, :up,"
                " :newflg, :name, :yomi, :namekey, :yomikey, :sex, 1, :valid, :now, :now)"));
            q->bind(QStringLiteral("up"), cfUserUpDate(in.kind));
            // The flag keeps users registered in advance out of the collision count and the shift,
            // which both ask for new_student_flg = 0.
            q->bind(QStringLiteral("newflg"), in.kind == tsNewStudent ? 1 : 0);
        } else {
            QString sql = QStringLiteral(
                "update m_user set kind_user1_id = :grp, grade_id = :grade, class_id = :class, attend_no = :attend,"
                " spclass_id = :spclass, user_name = :name, user_name_yomi = :yomi, user_name_key = :namekey,"
                " user_name_yomi_key = :yomikey, sex = :sex, valid_flg = :valid, updtime = :now");
            // Saving an existing user as normal leaves up_date and new_student_flg untouched; the
            // new-student kind sets both. The :up parameter exists in that case alone, hence the
            // matching test around its bind.
            if (in.kind == tsNewStudent) sql += QStringLiteral(", up_date = :up, new_student_flg = 1");
            sql += QStringLiteral(" where lib_id = :lib and id = :id");
            q = query(sql);
            if (in.kind == tsNewStudent) q->bind(QStringLiteral("up"), cfUserUpDate(in.kind));
        }
        // Insert and update use the same names for the parameters from here on, so one block of
        // binds serves both; a name dropped from one statement would break this.
        q->bind(QStringLiteral("id"), in.id);
        q->bind(QStringLiteral("grp"), textOrNull(in.kind_user1_id));
        q->bind(QStringLiteral("grade"), textOrNull(in.grade_id));
        q->bind(QStringLiteral("class"), textOrNull(in.class_id));
        q->bind(QStringLiteral("attend"), attendParam(in.attend_no));
        q->bind(QStringLiteral("spclass"), textOrNull(in.spclass_id));
        q->bind(QStringLiteral("name"), in.user_name);
        q->bind(QStringLiteral("yomi"), in.user_name_yomi);
        // The keys must come from the same cfMkStr that cfFindUsers applies to the search text,
        // otherwise a saved name could not be found.
        q->bind(QStringLiteral("namekey"), cfMkStr(in.user_name));
        q->bind(QStringLiteral("yomikey"), cfMkStr(in.user_name_yomi));
        q->bind(QStringLiteral("sex"), sexParam(in.sex));
        q->bind(QStringLiteral("valid"), in.valid ? 1 : 0);
        q->bind(QStringLiteral("now"), now);
        // An update that hits no row ends here without a commit, so a shift made above is not kept
        // either.
        if (q->exec() != 1) return message(QStringLiteral("E"), QStringLiteral("00006"));
        // An existing user saved as invalid also has reservations cancelled, before the commit, so
        // that the two changes belong together.
        if (!adding && !in.valid) {
            auto r = cfMkQuery(false);
            cfCancelUserReservePut(*r, in.id);
        }
        tx.commit();
        return done();
    } catch (const std::exception& e) {
        return dbFailure(e);
    }
}

// One row is enough for the answer, and the limit covers the union as a whole. A loan counts while
// it has no return date, a reservation while it has no rental date. Database errors reach the
// caller.
bool cfUserHasRecords(const QString& id) {
    auto q = query(QStringLiteral(
        "select 1 from rental where lib_id = :lib and user_id = :id and rental_date is not null"
        " and return_date is null and valid_flg = 1"
        " union all select 1 from reserve where lib_id = :lib and user_id = :id and reserve_date is not null"
        " and rental_date is null and valid_flg = 1 limit 1"));
    q->bind(QStringLiteral("id"), id);
    q->open();
    return !q->eof();
}

// Does not ask cfUserHasRecords itself; a caller that wants to warn about open loans has to do so
// beforehand.
TUserResult cfDeleteUser(const QString& id) {
    const QDateTime now = QDateTime::currentDateTime();
    try {
        // One unit: a user whose row stays keeps its loans and reservations.
        db::Transaction tx(*pconMain);
        const QString twin = cfGetUserIdOtherCase(id);
        // References are cleared only for a number without lower-case letters and without a twin.
        // With a twin they stay, because the twin takes over the upper-case number they hold.
        if (!cfHasLowerLetter(id) && twin.isEmpty()) {
            for (const char* table : {"rental", "reserve"}) {
                // The reference becomes an empty string, not NULL, and the loan or reservation row
                // itself remains.
                auto q = query(QStringLiteral("update %1 set user_id = '', updtime = :now where lib_id = :lib"
                                              " and user_id = :id")
                                   .arg(QLatin1String(table)));
                q->bind(QStringLiteral("now"), now);
                q->bind(QStringLiteral("id"), id);
                q->exec();
            }
        }
        // The valid_flg condition is the guard against deleting a valid user: no row matches,
        // E/00007 is returned, and the references cleared above are not committed.
        auto del = query(QStringLiteral("delete from m_user where lib_id = :lib and id = :id and valid_flg = 0"));
        del->bind(QStringLiteral("id"), id);
        if (del->exec() != 1) return message(QStringLiteral("E"), QStringLiteral("00007"));
        // Has to follow the delete, which frees the upper-case number that the twin receives.
        if (!twin.isEmpty() && cfUpdUserIdUpper(twin) != 1)
            return message(QStringLiteral("E"), QStringLiteral("00007"));
        tx.commit();
        return done();
    } catch (const std::exception& e) {
        return dbFailure(e);
    }
}

// Gives a user a new number and carries the references along. oldId is an in-out parameter: it may
// have been replaced by the decoded number even when the transfer is then refused.
TUserResult cfTransferUserId(QString& oldId, const QString& newId, int idLength) {
    const QDateTime now = QDateTime::currentDateTime();
    try {
        // The text is tried as a stored number first and decoded as a card code only if that
        // fails, so a number that exists as typed is not reinterpreted.
        if (!idExists(oldId)) {
            oldId = cfBarcodeToUserId(oldId, false, idLength, true);
            if (!idExists(oldId))
                return message(QStringLiteral("E"), QStringLiteral("00006"), QString(), QStringLiteral("edt_id_old"));
        }
        if (newId.size() != idLength)
            return message(QStringLiteral("E"), QStringLiteral("00005"), QString::number(idLength),
                           QStringLiteral("edt_id_new"));
        // Also refuses a transfer to the same number, since that number exists.
        if (idExists(newId))
            return message(QStringLiteral("E"), QStringLiteral("00004"), QString(), QStringLiteral("edt_id_new"));
        const QString twin = cfGetUserIdOtherCase(oldId);
        // The twin's rewrite is part of the unit, so the outcome is all or nothing.
        db::Transaction tx(*pconMain);
        // Binds the same three values each time, so a statement passed in has to contain :now,
        // :old and :new.
        auto run = [&](const QString& sql) {
            auto q = query(sql);
            q->bind(QStringLiteral("now"), now);
            q->bind(QStringLiteral("old"), oldId);
            q->bind(QStringLiteral("new"), newId);
            return q->exec();
        };
        if (run(QStringLiteral("update m_user set id = :new, updtime = :now where lib_id = :lib and id = :old")) != 1)
            return message(QStringLiteral("E"), QStringLiteral("00006"), QString(), QStringLiteral("edt_id_old"));
        // An old number with lower-case letters leaves the references alone. Unlike in
        // cfDeleteUser, a twin does not stop them from moving: they follow the transferred user.
        if (!cfHasLowerLetter(oldId)) {
            // Table and column pairs that hold a user number. The first yields "update rental set
            // user_id = :new ... and user_id = :old"; another column that stores user numbers
            // would need an entry here.
            const char* const refs[][2] = {{"rental", "user_id"},
                                           {"rental", "l_unknown_user_id"},
                                           {"reserve", "user_id"},
                                           {"reserve", "l_unknown_user_id"},
                                           {"book_local", "unknown_user_id"}};
            for (const auto& r : refs)
                run(QStringLiteral("update %1 set %2 = :new, updtime = :now where lib_id = :lib and %2 = :old")
                        .arg(QLatin1String(r[0]), QLatin1String(r[1])));
        }
        // Runs after the old number has been given up, so the twin can take its upper-case form.
        if (!twin.isEmpty() && cfUpdUserIdUpper(twin) != 1)
            return message(QStringLiteral("E"), QStringLiteral("00006"), QString(), QStringLiteral("edt_id_old"));
        tx.commit();
        return done();
    } catch (const std::exception& e) {
        return dbFailure(e);
    }
}

// Builds the conditions from whichever inputs are filled; given both a number and a name, a user
// has to match both. With neither, the library's users are listed, the invalid ones just when
// withInvalid is set.
QVector<TUserFindRow> cfFindUsers(const QString& userId, const QString& name, bool withInvalid) {
    // In SQL, joining text with a NULL gives NULL, so a missing grade, class or number blanks the
    // whole label through coalesce instead of leaving a fragment. The left joins keep such users
    // in the result.
    QString sql =
        QStringLiteral("select u.id as user_id, u.user_name,"
                       " coalesce(g.grade_name || c.class_name || '組' || u.attend_no::text || '番', '') as nenkumiban,"
                       " u.grade_id, u.class_id, u.new_student_flg"
                       " from m_user u left join m_grade g on g.lib_id = u.lib_id and g.id = u.grade_id"
                       " left join m_class c on c.lib_id = u.lib_id and c.id = u.class_id where u.lib_id = :lib");
    if (!withInvalid) sql += QStringLiteral(" and u.valid_flg = 1");
    // A lone "_" with no name is a special search for numbers containing an underscore. Together
    // with a name it counts as an ordinary number.
    const bool underscore = userId == QStringLiteral("_") && name.isEmpty();
    if (underscore)
        sql += QStringLiteral(" and u.id like '%!_%' escape '!'");
    else if (!userId.isEmpty())
        sql += QStringLiteral(" and upper(u.id) = :id");
    if (!name.isEmpty())
        sql +=
            QStringLiteral(" and (u.user_name_key like :pat escape '!' or u.user_name_yomi_key like :pat escape '!')");
    sql += QStringLiteral(" order by u.id");
    auto q = query(sql);
    // These tests repeat the ones that built the text, so a parameter is bound exactly when it
    // occurs. Upper-casing both sides lets one search find both case twins.
    if (!underscore && !userId.isEmpty()) q->bind(QStringLiteral("id"), userId.toUpper());
    // The text is normalised first and escaped afterwards, so the escape characters are not
    // themselves run through cfMkStr.
    if (!name.isEmpty())
        q->bind(QStringLiteral("pat"), QLatin1Char('%') + cfUserLikeEscape(cfMkStr(name)) + QLatin1Char('%'));
    q->open();
    QVector<TUserFindRow> rows;
    for (; !q->eof(); q->next()) {
        TUserFindRow r;
        r.user_id = q->str(QStringLiteral("user_id"));
        r.user_name = q->str(QStringLiteral("user_name"));
        r.nenkumiban = q->str(QStringLiteral("nenkumiban"));
        r.grade_id = q->str(QStringLiteral("grade_id"));
        r.class_id = q->str(QStringLiteral("class_id"));
        r.new_student_flg = q->i32(QStringLiteral("new_student_flg"));
        rows.push_back(r);
    }
    return rows;
}

bool cfHasSpClass() {
    auto q = query(QStringLiteral("select 1 from m_spclass where lib_id = :lib and valid_flg = 1 limit 1"));
    q->open();
    return !q->eof();
}

// Returns a time line, a heading line and then one line per user. The two functions that look for
// unmapped characters rely on this layout: data starts at index 2, and the heading at index 1
// reveals the separator.
QStringList cfUserExportLines(const TUserExportCond& c, const QDateTime& now) {
    const QString sep = c.tab ? QStringLiteral("\t") : QStringLiteral(",");
    QStringList lines;
    lines << QStringLiteral("#処理日時") + sep + now.toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
    QStringList head = {QStringLiteral("利用者コード"), QStringLiteral("利用者名"),      QStringLiteral("利用者名ヨミ"),
                        QStringLiteral("学年"),         QStringLiteral("クラス"),        QStringLiteral("出席番号"),
                        QStringLiteral("性別"),         QStringLiteral("利用者グループ")};
    if (c.spClass) head << QStringLiteral("学級名");
    lines << head.join(sep);

    // The left joins keep users whose grade, class, group or special class is unset or has no
    // master row; inner joins would drop them from the export.
    QString sql = QStringLiteral(
        "select u.id, u.user_name, u.user_name_yomi, g.grade_name, c.class_name, u.attend_no, u.sex, k.kind_name,"
        " s.spclass_name, u.valid_flg, u.zaigaku_flg from m_user u"
        " left join m_kind_user1 k on k.lib_id = u.lib_id and k.id = u.kind_user1_id"
        " left join m_grade g on g.lib_id = u.lib_id and g.id = u.grade_id"
        " left join m_class c on c.lib_id = u.lib_id and c.id = u.class_id"
        " left join m_spclass s on s.lib_id = u.lib_id and s.id = u.spclass_id where u.lib_id = :lib");
    if (!c.group.isEmpty()) sql += QStringLiteral(" and u.kind_user1_id = :grp");
    // Tells three cases apart: kBlankId asks for users without a grade, an empty text sets no
    // condition, and other values must match.
    if (c.grade == kBlankId)
        sql += QStringLiteral(" and u.grade_id is null");
    else if (!c.grade.isEmpty())
        sql += QStringLiteral(" and u.grade_id = :grade");
    if (c.classId == kBlankId)
        sql += QStringLiteral(" and u.class_id is null");
    else if (!c.classId.isEmpty())
        sql += QStringLiteral(" and u.class_id = :class");
    if (!c.withLeft) sql += QStringLiteral(" and u.zaigaku_flg = 1");
    if (!c.withInvalid) sql += QStringLiteral(" and u.valid_flg = 1");
    sql += QStringLiteral(" order by u.grade_id, u.class_id, u.attend_no, u.id");
    auto q = query(sql);
    if (!c.group.isEmpty()) q->bind(QStringLiteral("grp"), c.group);
    // kBlankId became "is null" above and left no parameter, so it is excluded here as well.
    if (!c.grade.isEmpty() && c.grade != kBlankId) q->bind(QStringLiteral("grade"), c.grade);
    if (!c.classId.isEmpty() && c.classId != kBlankId) q->bind(QStringLiteral("class"), c.classId);
    q->open();
    for (; !q->eof(); q->next()) {
        QString id = q->str(QStringLiteral("id"));
        // Invalid is tested before having left, so a user who is both gets just the first mark:
        // 71500001 becomes #無効_71500001.
        if (q->i32(QStringLiteral("valid_flg")) == 0)
            id = QStringLiteral("#無効_") + id;
        else if (q->i32(QStringLiteral("zaigaku_flg")) == 0)
            id = QStringLiteral("#卒業転出_") + id;
        const int sex = q->i32(QStringLiteral("sex"));
        QStringList f = {id,
                         q->str(QStringLiteral("user_name")),
                         q->str(QStringLiteral("user_name_yomi")),
                         q->str(QStringLiteral("grade_name")),
                         q->str(QStringLiteral("class_name")),
                         q->str(QStringLiteral("attend_no")),
                         sex == 1   ? QStringLiteral("男")
                         : sex == 2 ? QStringLiteral("女")
                                    : QStringLiteral("指定無し"),
                         q->str(QStringLiteral("kind_name"))};
        // Follows the same flag as the heading, which keeps the columns aligned.
        if (c.spClass) f << q->str(QStringLiteral("spclass_name"));
        // Escaping comes last, once the marks are in place and before the join, so that separators
        // inside values are not taken for column breaks.
        for (QString& v : f) v = csvField(v, sep);
        lines << f.join(sep);
    }
    return lines;
}

// Tests character by character, because a converted whole line would not show whether a "?" was
// there from the start. Index 2, the first user, is reported as "3".
QStringList cfUserExportUnmappedRows(const QStringList& lines) {
    QStringList rows;
    for (int i = 2; i < lines.size(); ++i) {
        // Whole code points are needed; split surrogate halves would be converted as separate,
        // meaningless characters.
        const QList<uint> chars = lines[i].toUcs4();
        const bool lost = std::any_of(chars.begin(), chars.end(), [](uint ch) {
            // ASCII is skipped, so a real "?" in a name is not mistaken for a lost character.
            return ch >= 0x80 && cfToSysCodePage(QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch), 1)) ==
                                     QByteArrayLiteral("?");
        });
        if (lost) rows << QString::number(i + 1);
    }
    return rows;
}

// Expects rows as returned by cfUserExportUnmappedRows for the same lines. The separator is read
// from the heading line, so the caller need not pass it.
QString cfUserExportUnmappedText(const QStringList& lines, const QStringList& rows, int shown) {
    QStringList parts;
    for (int k = 0; k < rows.size() && k < shown; ++k) {
        const int line = rows[k].toInt();
        // The user number is the first field; a quoted one keeps its quotes out of the text.
        QString id = lines.value(line - 1).section(
            lines.value(1).contains(QLatin1Char('\t')) ? QStringLiteral("\t") : QStringLiteral(","), 0, 0);
        id.remove(QLatin1Char('"'));
        parts << rows[k] + QStringLiteral("行目（利用者コード ") + id + QStringLiteral("）");
    }
    QString text = parts.join(QStringLiteral("\n"));
    // With 12 rows and shown at 10, the text ends in "ほか 2 行".
    if (rows.size() > shown) text += QStringLiteral("\nほか %1 行").arg(rows.size() - shown);
    return text;
}

// In a Qt format without an AM/PM mark, hh is the 24-hour clock, so morning and afternoon exports
// get different names.
QString cfUserExportFileName(const QDateTime& now, bool tab) {
    return cfGetUserDataPath() + QStringLiteral("利用者_") + now.toString(QStringLiteral("yyyyMMddhhmmss")) +
           (tab ? QStringLiteral(".txt") : QStringLiteral(".csv"));
}

void cpWriteUserExport(const QString& path, const QStringList& lines, bool utf8) {
    cpWriteTextLines(path, lines, utf8);
}

}  // namespace bokla

#include <QColor>
#include <cmath>
#include <QComboBox>
#include <QKeyEvent>
#include <QWidget>

#include "foundation/MsgBox.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

// Turns 50%_a! into 50!%!_a!!, so that wildcards in the input match literally. The result is meant
// for a LIKE with escape '!'; without that clause the added marks would be searched for as text.
QString cfUserLikeEscape(const QString& text) {
    QString r;
    for (QChar c : text) {
        if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_')) r += QLatin1Char('!');
        r += c;
    }
    return r;
}

// Clearing and refilling changes the combo's current index, so slots connected to it can run
// during the load. If the query throws, the lead items are already in place.
void cpFillUserCombo(QComboBox* combo, const QString& table, const QString& nameColumn,
                     const QList<QPair<QString, QString>>& lead) {
    combo->clear();
    for (const auto& l : lead) combo->addItem(l.first, l.second);
    // Table and column names are the program's own; the library is bound.
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select id, %1 as name from %2 where lib_id = :lib and valid_flg = 1 order by id")
                  .arg(nameColumn, table));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next()) combo->addItem(q->str(QStringLiteral("name")), q->str(QStringLiteral("id")));
}

// Catches std::exception and types derived from it. What the step did before throwing is not
// undone here, so a step that must be whole needs its own transaction.
bool cfUserStep(QWidget* form, const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        cpSetSysErrLog(form, e);
        cfMsgBox(form, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QString::fromUtf8(e.what()));
        return false;
    }
}

bool cfUserScreenKey(QWidget* form, QKeyEvent* e) {
    if (e->key() == Qt::Key_F12) {
        form->close();
        return true;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        // The next control that Tab would reach.
        QWidget* w = form->focusWidget();
        // The focus chain is a ring, so coming back to the start means no other control qualifies.
        // Hidden or disabled controls and those in another window are passed over.
        for (QWidget* n = w ? w->nextInFocusChain() : nullptr; n && n != w; n = n->nextInFocusChain()) {
            if ((n->focusPolicy() & Qt::TabFocus) && n->isVisible() && n->isEnabled() && n->window() == form) {
                n->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        // Enter counts as handled even when the focus found nowhere to go, so it does not go on to
        // other key handling.
        return true;
    }
    return false;
}

// Own text takes precedence over a code. A failure with neither, as cfSaveUser returns for
// pmCancel, shows nothing.
void cpShowUserResult(QWidget* parent, const TUserResult& r) {
    if (r.ok) return;
    if (!r.text.isEmpty())
        cfMsgBox2(parent, r.text, QString(), QString(), mtError, mbOK, QString());
    else if (!r.code.isEmpty())
        cfMsgBox(parent, r.kind, r.code, r.kind == QStringLiteral("E") ? mtError : mtInformation, mbOK, QString(),
                 r.p1);
}

QColor cfTextColourOn(const QColor& background) {
    // relative luminance, then the stronger of the two contrasts
    auto channel = [](int v) {
        // Undoes the sRGB curve, because the weights below apply to linear light and not to the
        // stored 0 to 255 values.
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double l =
        0.2126 * channel(background.red()) + 0.7152 * channel(background.green()) + 0.0722 * channel(background.blue());
    // Compares the contrast of black with that of white; the balance tips near a luminance of
    // 0.18. Pure red has 0.2126, which is about 5.3 against 4.0, so black; pure blue has 0.0722,
    // about 2.4 against 8.6, so white.
    return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace bokla
