#include "circulation/ReturnRules.h"

#include "circulation/RenCommon.h"
#include "circulation/RentalMsgBox.h"
#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/FuncLoan.h"
#include "foundation/FuncReserve.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

#include <optional>

namespace bokla {

namespace {

QueryPtr returnQuery(const QString& sql) {
    auto q = cfMkQuery(false);
    q->setSql(sql);
    return q;
}

// 0 an auto-close pop-up, 1 or 2 a notice, anything else nothing.
void addByType(QVector<TReturnPop>& pops, int type, const QString& code, const QString& text, int time,
               bool second = false) {
    if (type == 0)
        pops << TReturnPop{rmAutoClose, code, text, time, second};
    else if (type == 1 || type == 2)
        pops << TReturnPop{rmNotice, code, text, -1, second};
}

}  // namespace

TReturnSettings cfReadReturnSettings(bool requery) {
    TReturnSettings s;
    db::Table& op = cfGetM_Authoperate(requery);
    s.priv_chk = cfCounterSetting(op, "priv_chk");
    s.msgtype_loose = cfCounterSetting(op, "msgtype_loose");
    s.msgtype_ret_rese = cfCounterSetting(op, "msgtype_ret_rese");
    s.renret_dsp_no = cfCounterSetting(op, "renret_dsp_no");
    if (op.recordCount() > 0 && op.hasField(QStringLiteral("msg_rese_return")))
        s.msg_rese_return = op.value(QStringLiteral("msg_rese_return")).toString();
    db::Table& yobi = cfGetM_Authoperate_Yobi(requery);
    s.return_time = cfCounterSetting(yobi, "smallint_2");
    s.completion_time = cfCounterSetting(yobi, "smallint_8");
    s.ichiji_mode = cfCounterSetting(yobi, "smallint_4");
    return s;
}

namespace {
// The waiting queue of the copy's book as the return reads it: reservations holding this very
// copy first (sort key 0), then those waiting without a copy (sort key 1), each in queue order.
const QString kReturnQueueSql =
    QStringLiteral("select 0 as sort_key, a.id, a.sort_no from reserve a"
                   " where a.lib_id = :lib and a.rental_date is null and a.put_accn = :accn and a.valid_flg = 1"
                   " union all "
                   "select 1 as sort_key, a.id, a.sort_no"
                   "  from reserve a inner join book_local b on a.lib_id = b.lib_id and a.book_id = b.book_id"
                   " where a.lib_id = :lib and a.rental_date is null and a.put_accn is null and b.accn = :accn"
                   "   and a.valid_flg = 1 and b.valid_flg = 1"
                   " order by sort_key, sort_no, id limit 1");
// Whether somebody waits for the loan's copy (a the loan, b its copy): a reservation holds it
// or waits for a copy of its book.
const QString kReservedSql =
    QStringLiteral("exists (select 1 from reserve v where v.lib_id = a.lib_id and v.rental_date is null"
                   "         and v.valid_flg = 1 and (v.put_accn = a.accn"
                   "              or (v.put_accn is null and v.book_id = b.book_id and b.valid_flg = 1)))");
// The library's auto_keep, read where it is used so that it is the current value.
const QString kAutoKeepSql = QStringLiteral("(select l.auto_keep from m_library l where l.id = :lib)");

// How much of the return the statement that closes the loan is.
enum class TClose {
    Alone,  // the whole return: it closes only a loan that writes nothing else
    Deal,   // the whole return with the copy dealt to the queue's head, under the reservation lock
    First,  // the first write of the return's transaction
};

// The open loan of the copy read, locked and closed in one statement (or deleted at privacy
// level 5): the borrower's other open loans, the server's date and the borrower's group
// limits come with it, as they were before the close. Alone: the loan is closed only when
// the return writes nothing else (no lost or unknown mark to clear, nobody waiting for the
// copy). Deal: the loan's row is held and then the reservation lock taken, by a statement
// sent ahead in the same request, so that the closing statement begins after both and reads
// the queue as the lock shows it; the loan is closed only when the return writes nothing
// else but the reservation step (no mark to clear, no copy of a lending), and the copy is
// dealt to the head of the queue ("head_key", "put_id"). "closed" says whether it closed it.
// classify: the copy's check comes first ("lendable"), and no loan is closed without it; the
// statement then gives one row, with a null id when there is no open loan.
QueryPtr closeLoanQuery(const QString& accn, int privLevel, const QString& date, const QString& time, TClose how,
                        bool classify) {
    const bool alone = how != TClose::First;
    const bool deal = how == TClose::Deal;
    const QString close =
        privLevel == 5 ? QStringLiteral("delete from rental r using loan where r.lib_id = :lib and r.id = loan.id")
                       // The loan is exported: the return is flagged for the sync.
                       : QStringLiteral("update rental r set return_date = cast(:rdate as date), return_time = :rtime,"
                                        " updtime = current_timestamp, edit_date = cast(:rdate as date), sync_flg = 1"
                                        "  from loan where r.lib_id = :lib and r.id = loan.id");
    // Copies of a lending (ill_flg 1 to 3) take the long way: their lending state decides.
    const QString onlyAlone =
        alone ? (deal ? QStringLiteral(" and coalesce(loan.ill_flg, 0) not in (1, 2, 3)")
                      : QStringLiteral(" and not loan.reserved")) +
                    QStringLiteral(" and (coalesce(loan.loss_id, '') <> ''"
                                   " or (coalesce(loan.lost_id, 0) = 0 and coalesce(loan.unknown_flg, 0) = 0))")
              : QString();
    // The head of the queue and the copy set aside for it, once the loan is closed.
    const QString dealt =
        deal ? QStringLiteral(", head as (") + kReturnQueueSql +
                   QStringLiteral("), put as (update reserve v set put_accn = :accn, updtime = current_timestamp"
                                  "  from head, loan where v.lib_id = :lib and v.id = head.id and head.sort_key = 1"
                                  "   and (loan.rental_flg = 2 or coalesce(") +
                   kAutoKeepSql + QStringLiteral(", 0) = 0) and exists (select 1 from closed) returning v.id)")
             : QString();
    const QString dealtColumns =
        deal ? QStringLiteral(", (select sort_key from head) as head_key, (select id from put) as put_id") : QString();
    // Alone: a loan somebody waits for is neither locked nor closed (its return is the next
    // request's), so that this statement writes nothing for it; "waiting" says it is there.
    const QString skipWaited = how == TClose::Alone ? QStringLiteral(" and not ") + kReservedSql : QString();
    const QString waitingColumn = how == TClose::Alone
                                      ? QStringLiteral(", loan.id is null and exists (select 1") + cfOpenLoanFrom() +
                                            QStringLiteral(" and ") + kReservedSql + QStringLiteral(") as waiting")
                                      : QString();
    auto q = returnQuery(
        (classify ? QStringLiteral("with copy as (select ") + cfLendableCopySql() + QStringLiteral(" as lendable), ")
                  : QStringLiteral("with ")) +
        QStringLiteral(
            "loan as (select a.id, a.accn, a.rental_date, a.term_date, coalesce(a.rental_flg, 1) rental_flg, c.title1, c.title1_yomi,"
            "       d.id as user_id, d.kind_user1_id, d.user_name, d.user_name_yomi, e.grade_name, f.class_name,"
            "       b.loss_id, b.lost_id, b.unknown_flg, b.ill_flg, b.ill_return_date,"
            "       (select count(x.id) from rental x where x.lib_id = a.lib_id and x.user_id = coalesce(d.id, '')"
            "           and x.id <> a.id and x.return_date is null and x.valid_flg = 1) as open_cnt,"
            "       ") +
        kReservedSql + QStringLiteral(" as reserved, current_date as server_date, ") +
        cfUseLimitRowSql(QStringLiteral("d.kind_user1_id")) + QStringLiteral(" as limits") + cfOpenLoanFrom() +
        (classify ? QStringLiteral(" and (select lendable from copy)") : QString()) + skipWaited +
        QStringLiteral(" order by a.id limit 1 for update of a), closed as (") + close + onlyAlone +
        QStringLiteral(" returning r.id)") + dealt +
        (classify ? QStringLiteral(" select copy.lendable, loan.*, (select count(*) from closed) as closed") +
                        dealtColumns + waitingColumn + QStringLiteral(" from copy left join loan on true")
                  : QStringLiteral(" select loan.*, (select count(*) from closed) as closed") + dealtColumns +
                        waitingColumn +
                        (how == TClose::Alone ? QStringLiteral(" from (select 1) one left join loan on true")
                                              : QStringLiteral(" from loan"))));
    if (deal) {
        // The loan's row before the reservation lock, as the long way takes them.
        q->setLead(cfLockReserveIdsAfterSql(QStringLiteral(":lib"),
                                            QStringLiteral("select 1 from rental where lib_id = :lib and accn = :accn"
                                                           " and return_date is null and valid_flg = 1 for update")));
        // The library row is only read: its cache (the barcode rules) stays as it is.
        q->setReadsOnly({QStringLiteral("m_library")});
    }
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    if (privLevel != 5) {
        q->bind(QStringLiteral("rdate"), date);
        q->bind(QStringLiteral("rtime"), time);
    }
    q->open();
    return q;
}
}  // namespace

TReturnResult pSetReturn(const QString& accn, const TReturnSettings& s, int privLevel, const QString& date,
                         const QString& time, bool classify) {
    TReturnResult r;
    const QString lib = pstrLibCode;
    const int msgTime = s.return_time * 100;
    // A return that closes the loan and nothing else is that one statement, atomic by itself;
    // one somebody waits for is the next request, which holds the loan's row and the
    // reservation lock before its statement closes the loan and deals the copy. Anything more
    // (a mark cleared, a copy of a lending) is read again, locked and written in one
    // transaction: a second workstation returning the same copy waits for the loan row, then
    // finds no open loan instead of writing the return twice.
    QueryPtr q;
    std::optional<db::Transaction> tr;
    // Classified by the first statement: the code stays a copy for the rest of the return.
    bool classifying = classify;
    const auto notCopy = [&] {
        const bool no = classifying && !q->value(QStringLiteral("lendable")).toBool();
        classifying = false;
        return no;
    };
    // The reservation step came with the close: head_key and put_id say what it did.
    bool dealt = false;
    if (!pconMain->inTransaction()) {
        q = closeLoanQuery(accn, privLevel, date, time, TClose::Alone, classifying);
        if (notCopy()) {
            r.unclassified = true;
            return r;
        }
        const auto notClosed = [&] {
            return !q->eof() && !q->isNull(QStringLiteral("id")) && q->i32(QStringLiteral("closed")) == 0;
        };
        if (!q->eof() && q->isNull(QStringLiteral("id")) && q->value(QStringLiteral("waiting")).toBool()) {
            // Somebody waits for the copy: the return with its reservation step, read again.
            q = closeLoanQuery(accn, privLevel, date, time, TClose::Deal, false);
            dealt = true;
        }
        if (notClosed()) {
            q.reset();
            dealt = false;
        }
    }
    if (!q) {
        tr.emplace(*pconMain);
        q = closeLoanQuery(accn, privLevel, date, time, TClose::First, classifying);
        if (notCopy()) {
            r.unclassified = true;
            return r;  // nothing written: the transaction rolls back
        }
    }
    if (q->eof() || q->isNull(QStringLiteral("id"))) {
        r.pops << TReturnPop{rmAutoClose, QStringLiteral("00072"), QString(), msgTime};
        return r;
    }
    TReturnData& e = r.element;
    e.id = q->str(QStringLiteral("id"));
    e.accn = q->str(QStringLiteral("accn"));
    e.returndate = date;
    e.title1 = q->str(QStringLiteral("title1"));
    e.title1_yomi = q->str(QStringLiteral("title1_yomi"));
    e.user_id = q->str(QStringLiteral("user_id"));
    e.user_name = q->str(QStringLiteral("user_name"));
    e.rental_flg = q->str(QStringLiteral("rental_flg"));
    e.rentaldate = cfDateText(q->value(QStringLiteral("rental_date")));
    e.termdate = cfDateText(q->value(QStringLiteral("term_date")));
    r.serverDate = cfDateText(q->value(QStringLiteral("server_date")));
    // The borrower's other open loans: the count shown after this one is closed.
    r.openCount = q->i32(QStringLiteral("open_cnt"));
    r.userNameYomi = q->str(QStringLiteral("user_name_yomi"));
    r.groupId = q->str(QStringLiteral("kind_user1_id"));
    cpUseLimitFromJson(q->str(QStringLiteral("limits")), r.limits, date);
    r.grade = q->str(QStringLiteral("grade_name")).trimmed();
    const QString cls = q->str(QStringLiteral("class_name")).trimmed();
    if (!cls.isEmpty()) r.grade += cls + QStringLiteral("組");

    if (!e.termdate.isEmpty() && e.termdate < date)
        addByType(r.pops, s.msgtype_loose, QStringLiteral("00194"), QString(), msgTime);

    const int borrowed = q->i32(QStringLiteral("ill_flg"));
    const bool borrowedBack = !q->isNull(QStringLiteral("ill_return_date"));
    const bool withdrawn = !q->str(QStringLiteral("loss_id")).isEmpty();
    const bool lost = !withdrawn && q->i32(QStringLiteral("lost_id")) != 0;
    const bool unknown = !withdrawn && !lost && q->i32(QStringLiteral("unknown_flg")) != 0;
    if (lost || unknown) {
        cpClearLostFlg(e.accn);
        cpSetStatusChangeLog(e.accn, e.user_id, -1, e.id.toInt(), lost ? 2 : 1, lost ? 5 : 4);
        r.pops << TReturnPop{rmAutoClose, lost ? QStringLiteral("00200") : QStringLiteral("00196"), QString(), msgTime};
    }

    r.returned = true;
    r.pops << TReturnPop{rmAutoClose, QStringLiteral("00208"), QString(), s.completion_time * 100};

    // Copies lent to or borrowed from another school are never set aside (the copy's row came
    // with the loan). Only a copy marked as lent out can belong to a lending.
    const int ill = borrowed == 1 || borrowed == 3 ? cfGetIllLendStatus(accn) : 0;
    const bool illCopy = ill == 1 || ill == 3 || (borrowed == 2 && borrowedBack);
    r.illCopy = illCopy;
    if (dealt) {
        // The statement that closed the loan read the queue under the lock and dealt the copy.
        if (!q->isNull(QStringLiteral("put_id"))) e.reserve_id = q->str(QStringLiteral("put_id"));
        if (!q->isNull(QStringLiteral("head_key")))
            addByType(r.pops, s.msgtype_ret_rese, QStringLiteral("00114"), s.msg_rese_return.trimmed(), msgTime, true);
    } else if (!illCopy && q->value(QStringLiteral("reserved")).toBool()) {
        // The queue is read under the library's reservation lock, so two copies of one book
        // returned at two workstations go to two places, never both to the first.
        cpLockReserveIds(*pconMain);
        // The library's auto_keep comes with the queue, so it is the current value (read
        // apart from the statement that closes the loan, which would count as writing it).
        auto c = returnQuery(QStringLiteral("select t.*, ") + kAutoKeepSql + QStringLiteral(" as auto_keep from (") +
                             kReturnQueueSql + QStringLiteral(") t"));
        c->bind(QStringLiteral("lib"), lib);
        c->bind(QStringLiteral("accn"), accn);
        c->open();
        if (!c->eof()) {
            const bool waiting = c->i32(QStringLiteral("sort_key")) == 1;
            const bool temporary = e.rental_flg == QLatin1String("2");
            const int autoKeep = c->i32(QStringLiteral("auto_keep"));
            if (waiting && (temporary || autoKeep == 0)) {
                cpRunSteps({TSqlStep{QStringLiteral("update reserve set put_accn = :p3, updtime = current_timestamp"
                                                    " where lib_id = :p1 and id = :p2"),
                                     {lib, c->i32(QStringLiteral("id")), accn}}});
                e.reserve_id = c->str(QStringLiteral("id"));
            }
            addByType(r.pops, s.msgtype_ret_rese, QStringLiteral("00114"), s.msg_rese_return.trimmed(), msgTime, true);
        }
    }
    if (tr) tr->commit();
    return r;
}

void cpCancelReturn(const TReturnData& e, const QString& today) {
    const QString lib = pstrLibCode;
    TSqlSteps steps;
    steps << TSqlStep{QStringLiteral("update rental set return_date = null, return_time = null,"
                                     " updtime = current_timestamp, edit_date = cast(:p3 as date), sync_flg = 1"
                                     " where lib_id = :p1 and id = :p2"),
                      {lib, e.id.toInt(), today}};
    if (!e.reserve_id.isEmpty())
        steps << TSqlStep{QStringLiteral("update reserve set put_accn = null, updtime = current_timestamp"
                                         " where lib_id = :p1 and id = :p2"),
                          {lib, e.reserve_id.toInt()}};
    cpRunUndoSteps(e.id.toInt(), steps);
}

}  // namespace bokla
