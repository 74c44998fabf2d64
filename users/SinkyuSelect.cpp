/*
 * Runs the user lookups behind the promotion's small dialogs and writes one dialog's result back
 * into the in-memory list. The lookups open a query, copy its rows into plain structs and return
 * them, so no cursor outlives a call. Nothing here writes to the database: cpSinkyuApplyChoice
 * changes only the TSinkyuList it is given. The empty class id that ends the result of
 * cfPreRegisteredClasses is understood by cfPreRegisteredUsers as the pupils without a class, so
 * the two must change together.
 */
#include "users/SinkyuSelect.h"

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/SearchKey.h"
#include "foundation/db/Query.h"
#include "users/UserReplUpData.h"

namespace bokla {

namespace {

// The statements below use :lib but never bind it, so they rely on cfWorkQuery to supply the
// library.
QueryPtr sinkyuSelectQuery(const QString& sql) { return cfWorkQuery(sql); }

// Null and codes other than 1 and 2 give an empty text; fGetUserData passes that on, while
// cfPreRegisteredUsers replaces it with a dash.
QString sexText(const QVariant& v) {
    if (v.isNull()) return QString();
    return v.toInt() == 1 ? QStringLiteral("男") : v.toInt() == 2 ? QStringLiteral("女") : QString();
}

}  // namespace

// An empty gradeId makes the first half of the grade condition true, so the whole library is
// searched.
QString fGetMaxUserId(const QString& gradeId, int length) {
    auto q = sinkyuSelectQuery(
        QStringLiteral("select max(id) as id from m_user where lib_id = :lib and (:g = '' or grade_id = :g)"));
    q->bind(QStringLiteral("g"), gradeId);
    q->open();
    // An aggregate without group by returns one row even when no user matches, so no eof test is
    // needed; the empty id tells that case apart.
    const QString id = q->str(QStringLiteral("id"));
    if (id.isEmpty()) return QString();
    // Puts length zeros in front and keeps the last length characters: "123" with length 5 becomes
    // "00000123", then "00123".
    return (QString(length, QLatin1Char('0')) + id).right(length);
}

// valid_flg is left out of the condition on purpose of the count: an id held by an invalid user is
// still in use.
bool cfSinkyuIdInUse(const QString& id) {
    auto q = sinkyuSelectQuery(QStringLiteral("select count(*) as cnt from m_user where lib_id = :lib and id = :id"));
    q->bind(QStringLiteral("id"), id);
    q->open();
    return q->i32(QStringLiteral("cnt")) > 0;
}

// Tries id, name key and reading key in turn and stops at the first column that finds someone, so
// a word matching an id never reaches the name searches. An empty word returns nothing, since its
// pattern would be "%%" and match everybody.
QVector<TSinkyuCandidate> fGetUserData(const QString& word, const QStringList& takenIds, const QDate& today) {
    QVector<TSinkyuCandidate> out;
    if (word.isEmpty()) return out;
    const QString key = cfMkStr(word);
    const QList<QPair<QString, QString>> searches = {{QStringLiteral("a.id"), word},
                                                     {QStringLiteral("a.user_name_key"), key},
                                                     {QStringLiteral("a.user_name_yomi_key"), key}};
    for (const auto& [column, text] : searches) {
        // The search key can be empty although the word is not; its pattern would then match every
        // non-null key.
        if (text.isEmpty()) continue;
        // Only the column name, taken from the fixed list above, is put into the SQL text; the
        // typed word is bound. The coalesce drops users whose kind is missing.
        auto q = sinkyuSelectQuery(
            QStringLiteral(
                "select a.id, a.user_name, a.user_name_yomi, g.grade_name, c.class_name, a.attend_no, a.sex, "
                "b.kind_name, a.up_date from m_user a "
                "left join m_kind_user1 b on (b.lib_id = a.lib_id and b.id = a.kind_user1_id) "
                "left join m_grade g on (g.lib_id = a.lib_id and g.id = a.grade_id) "
                "left join m_class c on (c.lib_id = a.lib_id and c.id = a.class_id) "
                "where a.lib_id = :lib and a.valid_flg = 1 and coalesce(b.update_flg, 0) = 1 and "
                "%1 like :w escape '\\' order by a.grade_id, a.class_id, a.attend_no, a.id")
                .arg(column));
        // Escaping pairs with the escape clause of the statement, so a "%" or "_" in the word is
        // matched literally.
        q->bind(QStringLiteral("w"), QLatin1Char('%') + cfLikeEscape(text) + QLatin1Char('%'));
        q->open();
        for (; !q->eof(); q->next()) {
            TSinkyuCandidate c;
            c.id = q->str(QStringLiteral("id"));
            c.userName = q->str(QStringLiteral("user_name"));
            c.userNameYomi = q->str(QStringLiteral("user_name_yomi"));
            c.gradeName = q->str(QStringLiteral("grade_name"));
            c.className = q->str(QStringLiteral("class_name"));
            c.attendNo = q->str(QStringLiteral("attend_no"));
            c.sex = sexText(q->value(QStringLiteral("sex")));
            c.kindName = q->str(QStringLiteral("kind_name"));
            const QDate up = q->value(QStringLiteral("up_date")).toDate();
            // Compares calendar years: with today in April 2024, an up_date of 1 April 2024 counts
            // as placed and one of 1 April 2023 does not. Placed pupils stay in the result and are
            // only flagged.
            c.placed = (up.isValid() && up.year() == today.year()) || takenIds.contains(c.id);
            out << c;
        }
        if (!out.isEmpty()) break;
    }
    return out;
}

// record must be a valid index into list.match, as it is not checked here. TennyuFlg is tested
// first, so it wins when both flags are set.
void cpSinkyuApplyChoice(TSinkyuList& list, int record, const TUserInfo& info) {
    if (info.UserId.isEmpty()) return;
    TSinkyuMatch& m = list.match[record];
    m.userId = info.UserId;
    m.state = info.TennyuFlg ? ssTransferIn : info.SinkyuFlg ? ssChosenPlaced : ssChosen;
}

// Class ids are collected from the users and the name is joined afterwards, so an id without a row
// in m_class is still listed, with an empty name.
QVector<TPreRegisteredClass> cfPreRegisteredClasses(const QDate& today) {
    auto q = sinkyuSelectQuery(
        QStringLiteral("select d.class_id, coalesce(c.class_name, '') as class_name from (select distinct "
                       "class_id from m_user where lib_id = :lib and new_student_flg = 1 and up_date <= :new "
                       "and class_id is not null) d left join m_class c on (c.lib_id = :lib and "
                       "c.id = d.class_id) order by d.class_id"));
    q->bind(QStringLiteral("new"), cfSinkyuNewYearDate(today));
    q->open();
    QVector<TPreRegisteredClass> out;
    for (; !q->eof(); q->next())
        out << TPreRegisteredClass{q->str(QStringLiteral("class_id")), q->str(QStringLiteral("class_name"))};
    // Added even when no class was found, so the result is never empty.
    out << TPreRegisteredClass{QString(), QStringLiteral("該当なし")};
    return out;
}

// An empty classId selects the pupils whose class_id is null. Invalid users are listed too, which
// is why each row carries its validity as text.
QVector<TPreRegistered> cfPreRegisteredUsers(const QString& classId, const QDate& today) {
    auto q = sinkyuSelectQuery(
        QStringLiteral("select a.valid_flg, a.id, a.attend_no, a.sex, a.user_name, a.user_name_yomi, "
                       "b.kind_name from m_user a left join m_kind_user1 b on (b.lib_id = a.lib_id and "
                       "b.id = a.kind_user1_id) where a.lib_id = :lib and a.new_student_flg = 1 and "
                       "a.up_date <= :new and ((:c = '' and a.class_id is null) or a.class_id = :c) "
                       "order by a.class_id, a.attend_no, a.id"));
    // The same date limit as in cfPreRegisteredClasses, so that a class offered there has its
    // pupils here.
    q->bind(QStringLiteral("new"), cfSinkyuNewYearDate(today));
    q->bind(QStringLiteral("c"), classId);
    q->open();
    QVector<TPreRegistered> out;
    for (; !q->eof(); q->next()) {
        TPreRegistered p;
        p.validName = q->i32(QStringLiteral("valid_flg")) == 1 ? QStringLiteral("有効") : QStringLiteral("無効");
        p.userId = q->str(QStringLiteral("id"));
        p.attendNo = q->str(QStringLiteral("attend_no"));
        const QString sex = sexText(q->value(QStringLiteral("sex")));
        p.sex = sex.isEmpty() ? QStringLiteral("－") : sex;
        p.userName = q->str(QStringLiteral("user_name"));
        p.userNameYomi = q->str(QStringLiteral("user_name_yomi"));
        p.kindName = q->str(QStringLiteral("kind_name"));
        out << p;
    }
    return out;
}

}  // namespace bokla
