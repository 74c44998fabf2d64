/*
 * Finds the pupils without a place in the new school year and takes them out of the library. One
 * shared condition, leaverFrom, drives the leavers list and the queries for their open loans and
 * set-aside copies, so the three agree on who is leaving. pKakuninExecute uses one transaction per
 * pupil: loans are settled, holds listed and cancelled, and the user is made invalid last, because
 * the condition no longer matches an invalid user. Report lines gather in the result and go to
 * dated text files, also when a run breaks off. Two separate functions confirm or delete
 * first-years registered in advance.
 */
#include "users/SinkyuKakunin.h"

#include <QDir>
#include <QFile>

#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/FuncReserve.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "users/SinkyuData.h"
#include "users/UserReplUpData.h"

namespace bokla {

namespace {

// The statements here name :lib without binding it, so cfWorkQuery has to supply that value.
QueryPtr sinkyuKakuninQuery(const QString& sql) { return cfWorkQuery(sql); }

// The leavers' condition on m_user a joined with its group b: every pupil not placed for the
// new year, also one whose up_date lies between the two years or was never set.
QString leaverFrom() {
    // The text starts at the from clause and ends inside the where conditions, so callers can put
    // a select list before it and add and-terms after it. The part filled in for %1 brings the
    // :new parameter, which callers bind to the new-year date. A user without a group has a null
    // update_flg, which coalesce turns into 0, so such a user is not a leaver.
    return QStringLiteral(" from m_user a left join m_kind_user1 b on (b.lib_id = a.lib_id and b.id = a.kind_user1_id)"
                          " where a.lib_id = :lib and a.valid_flg = 1 and %1 and coalesce(b.update_flg, 0) = 1")
        .arg(cfSinkyuNotPlacedSql(QStringLiteral("a")));
}

int protectionLevel() {
    // A library without a row here gets level 0. Only level 5 is treated differently, in
    // settleLoans.
    auto q = sinkyuKakuninQuery(QStringLiteral("select smallint_3 from m_library_yobi where id = :lib"));
    q->open();
    return q->eof() ? 0 : q->i32(QStringLiteral("smallint_3"));
}

QString sinkyuKakuninDateText(const QDate& d) { return d.toString(QStringLiteral("yyyy/MM/dd")); }

}  // namespace

QString cfSinkyuLastGradeId() {
    // max() over no rows gives null, so coalesce moves on from the pupil grades to any valid grade
    // and then to ''. The outer select has no from clause and returns exactly one row, so no eof
    // test is needed.
    auto q = sinkyuKakuninQuery(
        QStringLiteral("select coalesce((select max(id) from m_grade where lib_id = :lib and valid_flg = 1 "
                       "and imp_id > 0), (select max(id) from m_grade where lib_id = :lib and "
                       "valid_flg = 1), '') as id"));
    q->open();
    return q->str(QStringLiteral("id"));
}

QVector<TLeaver> pKakuninOpenList(const QDate& today) {
    const QString last = cfSinkyuLastGradeId();
    // The joins for the display names are spliced in ahead of the where clause. replace() changes
    // each " where " it finds, so the shared condition, including the part from
    // cfSinkyuNotPlacedSql, may contain that text only once.
    auto q = sinkyuKakuninQuery(
        QStringLiteral("select a.id, a.user_name, a.grade_id, g.grade_name, c.class_name, a.attend_no, "
                       "b.kind_name, a.sex") +
        leaverFrom().replace(QStringLiteral(" where "),
                             QStringLiteral(" left join m_grade g on (g.lib_id = a.lib_id and g.id = a.grade_id)"
                                            " left join m_class c on (c.lib_id = a.lib_id and c.id = a.class_id)"
                                            " left join m_spclass s on (s.lib_id = a.lib_id and s.id = a.spclass_id)"
                                            " where ")) +
        QStringLiteral(" order by a.grade_id, a.class_id, a.attend_no, a.id"));
    q->bind(QStringLiteral("new"), cfSinkyuNewYearDate(today));
    q->open();
    QVector<TLeaver> out;
    for (; !q->eof(); q->next()) {
        TLeaver l;
        l.id = q->str(QStringLiteral("id"));
        l.userName = q->str(QStringLiteral("user_name"));
        l.gradeId = q->str(QStringLiteral("grade_id"));
        l.gradeName = q->str(QStringLiteral("grade_name"));
        l.className = q->str(QStringLiteral("class_name"));
        l.attendNo = q->str(QStringLiteral("attend_no"));
        l.kindName = q->str(QStringLiteral("kind_name"));
        // A null sex is read as 0 and shows －, as does a value other than 1 or 2.
        const int sex = q->isNull(QStringLiteral("sex")) ? 0 : q->i32(QStringLiteral("sex"));
        l.sex = sex == 1 ? QStringLiteral("男") : sex == 2 ? QStringLiteral("女") : QStringLiteral("－");
        // The empty test matters when no valid grade exists: last is then '' and a pupil without a
        // grade would otherwise count as a graduate.
        l.graduate = !l.gradeId.isEmpty() && l.gradeId == last;
        out << l;
    }
    return out;
}

QVector<TLeaverLoan> cfLeaverLoans(const QString& userId, const QDate& today) {
    // The leavers' condition becomes a subselect that is again called a; it takes a.* because the
    // outer order by needs the grade, class and attendance columns. An empty uid makes the added
    // term true for each leaver. Copy and book are left joined, so a loan whose catalogue entry is
    // missing still appears, with an empty title.
    auto q = sinkyuKakuninQuery(QStringLiteral("select a.id, a.user_name, r.accn, r.id as rental_id, r.rental_date, "
                                               "coalesce(k.title1, '') as title1 from rental r join (select a.*") +
                                leaverFrom() +
                                QStringLiteral(" and (:uid = '' or a.id = :uid)) a on (r.user_id = a.id) "
                                               "left join book_local l on (l.lib_id = r.lib_id and l.accn = r.accn) "
                                               "left join book k on (k.book_id = l.book_id) "
                                               "where r.lib_id = :lib and r.valid_flg = 1 and r.return_date is null "
                                               "order by a.grade_id, a.class_id, a.attend_no, a.id, r.id"));
    q->bind(QStringLiteral("new"), cfSinkyuNewYearDate(today));
    q->bind(QStringLiteral("uid"), userId);
    q->open();
    QVector<TLeaverLoan> out;
    for (; !q->eof(); q->next())
        out << TLeaverLoan{q->str(QStringLiteral("id")),        q->str(QStringLiteral("user_name")),
                           q->str(QStringLiteral("accn")),      q->str(QStringLiteral("title1")),
                           q->i32(QStringLiteral("rental_id")), q->value(QStringLiteral("rental_date")).toDate()};
    return out;
}

QVector<TLeaverHold> cfLeaverHolds(const QString& userId, const QDate& today) {
    // Reservations without a put_accn are left out, as no copy is set aside for them. The title
    // comes straight from the reservation's book_id, not by way of the copy as in cfLeaverLoans.
    auto q =
        sinkyuKakuninQuery(QStringLiteral("select a.id, a.user_name, v.put_accn, v.id as reserve_id, v.reserve_date, "
                                          "coalesce(k.title1, '') as title1 from reserve v join (select a.*") +
                           leaverFrom() +
                           QStringLiteral(" and (:uid = '' or a.id = :uid)) a on (v.user_id = a.id) "
                                          "left join book k on (k.book_id = v.book_id) "
                                          "where v.lib_id = :lib and v.valid_flg = 1 and v.put_accn is not null "
                                          "order by a.grade_id, a.class_id, a.attend_no, a.id, v.id"));
    q->bind(QStringLiteral("new"), cfSinkyuNewYearDate(today));
    q->bind(QStringLiteral("uid"), userId);
    q->open();
    QVector<TLeaverHold> out;
    for (; !q->eof(); q->next())
        out << TLeaverHold{q->str(QStringLiteral("id")),         q->str(QStringLiteral("user_name")),
                           q->str(QStringLiteral("put_accn")),   q->str(QStringLiteral("title1")),
                           q->i32(QStringLiteral("reserve_id")), q->value(QStringLiteral("reserve_date")).toDateTime()};
    return out;
}

bool cfLeaverHasBooks(const QString& userId, const QDate& today) {
    // The holds are queried only when there are no loans.
    return !cfLeaverLoans(userId, today).isEmpty() || !cfLeaverHolds(userId, today).isEmpty();
}

namespace {

// Ends one leaver's open loans and adds a report line for each. With lcLost at level 3, for
// example, the loan gets today as return_date, and the copy gets lost_id 1, today as lost_date and
// the pupil's id in unknown_user_id. At level 5 the loan row is deleted, and the copy is marked
// lost without the pupil's id.
void settleLoans(const QString& userId, const TKakuninRun& run, int level, QStringList& lines) {
    const QString date = sinkyuKakuninDateText(run.today);
    const QString hhnn = run.start.toString(QStringLiteral("hh:mm"));
    auto loan = sinkyuKakuninQuery(
        level == 5 ? QStringLiteral("delete from rental where lib_id = :lib and id = :id")
                   : QStringLiteral("update rental set sync_flg = 1, return_date = :d, return_time = :t, "
                                    "updtime = current_timestamp, edit_date = :d "
                                    "where lib_id = :lib and id = :id"));
    // An empty holding means the copy row needs no change, as for a forced return; book is then
    // null and the loop skips it.
    QString holding;
    if (run.choice == lcLost)
        holding = level == 5 ? QStringLiteral("lost_id = 1, lost_date = :d")
                             : QStringLiteral("lost_id = 1, lost_date = :d, unknown_user_id = :uid");
    else if (run.choice == lcMissing)
        holding = QStringLiteral("unknown_flg = 1, unknown_date = :d");
    auto book =
        holding.isEmpty()
            ? nullptr
            : sinkyuKakuninQuery(QStringLiteral("update book_local set sync_flg = 1, %1, "
                                                "updtime = current_timestamp where lib_id = :lib and accn = :accn")
                                     .arg(holding));
    // lcNone would also come out as 強制返却, but pKakuninExecute does not call this function for it.
    const QString word = run.choice == lcLost      ? QStringLiteral("紛失")
                         : run.choice == lcMissing ? QStringLiteral("不明")
                                                   : QStringLiteral("強制返却");
    // The loans are read into a vector before the first change, so closing or deleting rows does
    // not disturb the loop.
    for (const TLeaverLoan& l : cfLeaverLoans(userId, run.today)) {
        loan->bind(QStringLiteral("id"), l.rentalId);
        // The delete statement has neither :d nor :t, so only the update gets them.
        if (level != 5) {
            loan->bind(QStringLiteral("d"), run.today);
            loan->bind(QStringLiteral("t"), hhnn);
        }
        loan->exec();
        if (book) {
            book->bind(QStringLiteral("d"), run.today);
            // Only the lost case outside level 5 has :uid in its text.
            if (book->hasParameter(QStringLiteral("uid"))) book->bind(QStringLiteral("uid"), l.userId);
            book->bind(QStringLiteral("accn"), l.accn);
            book->exec();
        }
        // The first field is empty, so the line starts with a tab and the word stands in the
        // second column.
        lines << QStringList{QString(), word, date, l.userId, l.userName, l.accn, l.title}.join(QLatin1Char('\t'));
    }
}

}  // namespace

// The list is fixed before the loop and narrowed to userId if one is given; an id that is not a
// leaver leaves nothing to do. Pass a fresh result: the file writer appends all lines it holds, so
// those of an earlier run would be written twice.
void pKakuninExecute(const QString& userId, const TKakuninRun& run, TKakuninResult& result) {
    const int level = protectionLevel();
    const QString date = sinkyuKakuninDateText(run.today);
    const QString time = run.start.toString(QStringLiteral("hh:mm:ss"));
    QVector<TLeaver> leavers = pKakuninOpenList(run.today);
    if (!userId.isEmpty())
        leavers.erase(std::remove_if(leavers.begin(), leavers.end(), [&](const TLeaver& l) { return l.id != userId; }),
                      leavers.end());
    try {
        int n = 0;
        for (const TLeaver& l : leavers) {
            // Called before the transaction opens, so a throw from here stops between two pupils
            // with nothing half done. n also counts pupils skipped below.
            if (run.progress) run.progress(++n, int(leavers.size()));
            // The lines stay in these local lists until the commit, so a pupil whose transaction
            // fails leaves no line in the files.
            QStringList loans, holds;
            db::Transaction tx(*pconMain);
            // The row lock keeps a second workstation from taking the same pupil out at once.
            auto lock = sinkyuKakuninQuery(
                QStringLiteral("select valid_flg from m_user where lib_id = :lib and id = :id for update"));
            lock->bind(QStringLiteral("id"), l.id);
            lock->open();
            if (lock->eof() || lock->i32(QStringLiteral("valid_flg")) != 1) continue;  // taken out meanwhile
            // With lcNone the open loans stay as they are and get no line. Loans and holds must
            // both be read before valid_flg is cleared, since their queries see only valid users.
            if (run.choice != lcNone) settleLoans(l.id, run, level, loans);
            for (const TLeaverHold& h : cfLeaverHolds(l.id, run.today))
                holds << QStringList{QString(), QStringLiteral("取置解除"), date, h.userId, h.userName, h.accn, h.title}
                             .join(QLatin1Char('\t'));
            // Set-aside copies go on to the next waiting reservation, as on any user's cancel.
            auto rq = sinkyuKakuninQuery(QStringLiteral("select 1"));
            cfCancelUserReservePut(*rq, l.id);
            auto off = sinkyuKakuninQuery(QStringLiteral("update m_user set valid_flg = 0, updtime = now() "
                                                         "where lib_id = :lib and id = :id"));
            off->bind(QStringLiteral("id"), l.id);
            off->exec();
            tx.commit();
            result.loanLines << loans;
            result.holdLines << holds;
            result.leaverLines << QStringList{date + QLatin1Char(' ') + time,
                                              l.graduate ? QStringLiteral("卒業") : QStringLiteral("転出"), l.id,
                                              l.userName}
                                      .join(QLatin1Char('\t'));
            ++result.leavers;
        }
    } catch (...) {
        // The pupils committed so far stay taken out, so their lines are written before the error
        // goes on to the caller.
        cpKakuninWriteFiles(result, run);
        throw;
    }
    cpKakuninWriteFiles(result, run);
}

// Each list has its own file per day, such as 転出卒業__20240401.txt for 1 April 2024. Leaver lines
// carry their own date and time; the loan and hold lines have only the date, so each run puts a
// heading with its start time above them.
QStringList cpKakuninWriteFiles(const TKakuninResult& result, const TKakuninRun& run) {
    const QString day = run.today.toString(QStringLiteral("yyyyMMdd"));
    const QString head = QStringLiteral("#処理日時\t") + sinkyuKakuninDateText(run.today) + QLatin1Char(' ') +
                         run.start.toString(QStringLiteral("hh:mm:ss"));
    QDir().mkpath(cfGetUserDataPath());
    QStringList written;
    auto write = [&](const QString& name, QStringList lines, bool withHead) {
        // Without lines no file is created, and its path is not returned.
        if (lines.isEmpty()) return;
        if (withHead) lines.prepend(head);
        const QString path = QDir(cfGetUserDataPath()).filePath(name + day + QStringLiteral(".txt"));
        // Opening with WriteOnly empties a file, so that is done only to create a missing one;
        // lines from an earlier run on the same day stay.
        QFile f(path);
        // Personal data: nobody but the owner reads the file, set before anything is in it.
        if (!f.exists() && f.open(QIODevice::WriteOnly)) f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        cpAppendTextFile(path, lines, false);
        written << path;
    };
    write(QStringLiteral("転出卒業__"), result.leaverLines, false);
    write(QStringLiteral("貸出中_要確認__"), result.loanLines, true);
    write(QStringLiteral("取置本_要確認__"), result.holdLines, true);
    return written;
}

int pNewStdRegisterPreRegistered(const QDate& today) {
    db::Transaction tx(*pconMain);
    // Clearing new_student_flg takes the rows out of this condition, so a repeated call does not
    // count them again. A null up_date fails the comparison, and such a pupil is left alone.
    auto q = sinkyuKakuninQuery(QStringLiteral("update m_user set up_date = :new, new_student_flg = 0, updtime = now() "
                                               "where lib_id = :lib and new_student_flg = 1 and up_date <= :new"));
    q->bind(QStringLiteral("new"), cfSinkyuNewYearDate(today));
    const int n = int(q->exec());
    tx.commit();
    return n;
}

// Removes the rows for good, unlike leavers, who only get valid_flg 0. The condition is the one
// used for registering, so pupils already registered are not touched.
int pNewStdDeletePreRegistered(const QDate& today) {
    db::Transaction tx(*pconMain);
    auto q = sinkyuKakuninQuery(
        QStringLiteral("delete from m_user where lib_id = :lib and new_student_flg = 1 and up_date <= :new"));
    q->bind(QStringLiteral("new"), cfSinkyuNewYearDate(today));
    const int n = int(q->exec());
    tx.commit();
    return n;
}

}  // namespace bokla
