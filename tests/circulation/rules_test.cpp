// The loan rules against the database: the decision in the order of its checks, the
// reservations a loan meets, the write and its undo, due dates over the calendar, awards.
#include <gtest/gtest.h>

#include <functional>

#include "circulation/LoanRules.h"
#include "tests/circulation/CircTest.h"
#include "foundation/Func.h"
#include "foundation/Queries.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A fixed day, a Thursday, handed to every decision and limit read, so that the due dates and
// month counts below do not depend on the clock.
const QString kToday = QStringLiteral("2026/12/10");

// The refusal of kind RefuseAuto, which the overdue cases with loose_rental 0 expect.
TRentalPop RA(const char* c) { return {TPopKind::RefuseAuto, QLatin1String(c)}; }

// Turns the pop-ups into one line of kind number and code, so that a single comparison covers
// their number, order and kind, and a failure prints readably.
std::string show(const Pops& pops) {
    std::string s;
    for (const TRentalPop& p : pops) s += std::to_string(int(p.kind)) + ":" + p.code.toStdString() + " ";
    return s;
}

// Settings where nothing is announced: every reaction "do nothing".
TRentalSettings quiet() {
    TRentalSettings s;
    // With 1 an overdue loan is left to msgtype_loose, which is silent here; with 0 it refuses the
    // loan with 00115 whatever msgtype_loose says.
    s.loose_rental = 1;
    s.msgtype_loss = s.msgtype_lost = s.msgtype_unknown = s.msgtype_kintai = s.msgtype_ren_rese = 3;
    s.msgtype_me_ren = s.msgtype_other_ren = s.msgtype_loose = 3;
    s.msgtype_rese_wait = 3;
    return s;
}

// One counter scene: a user of a group with limits (2 ordinary, 7 restricted, one
// extension each, 7 days) and the copy about to be scanned.
struct RulesScene {
    TestRows rows;
    QString group;
    QString user;
    // A second user of the same group, for loans and reservations that stand in the way of the
    // first.
    QString other;
    QString accn;
    int bookId = 0;
    // A case changes single reactions here before decide() reads them; since every case has a
    // scene of its own, nothing carries over.
    TRentalSettings s = quiet();
    // scan.list points at this member, so the scene must not be copied or moved once decide() has
    // run.
    TRentalDataList list;
    // Filled by decide() and then passed to pSetRental as it is; a test may change a field between
    // the two.
    TRentalScan scan;

    explicit RulesScene(bool limits = true) {
        group = rows.addGroup(QStringLiteral("規則"), limits);
        UserRow u;
        u.group = group;
        user = rows.addUser(u);
        // Made from the same row as the first user, so both have the same group and the same
        // limits.
        other = rows.addUser(u);
        bookId = rows.addBook(QStringLiteral("貸す本"));
        CopyRow c;
        c.bookId = bookId;
        accn = rows.addCopy(c);
    }
    // Makes further copies for the loans that fill up a limit; the copy that gets scanned remains
    // accn. A renId of "1" makes a restricted copy, "0" an ordinary one.
    QString copy(const QString& renId = QStringLiteral("0")) {
        CopyRow c;
        c.renId = renId;
        return rows.addCopy(c);
    }
    // Sets the due date directly, so that a case can put it exactly one day before, on or after
    // kToday without counting through the calendar.
    void due(int loanId, const char* date) {
        exec(QStringLiteral("update rental set term_date = '%1' where id = %2").arg(QLatin1String(date)).arg(loanId));
    }
    // The copy in a lending to another school of the given state, marked with ill_flg.
    void lentToSchool(int illFlg, int lenStatus) {
        // The lending takes the next free number, and the same number ties the book row to it.
        const int id = scalar(QStringLiteral("select coalesce(max(id), 0) + 1 from ill_lend")).toInt();
        exec(QStringLiteral("insert into ill_lend (id, len_status) values (%1, %2)").arg(id).arg(lenStatus));
        exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, ret_read) values (%1, 1, '%2', 0)")
                 .arg(id)
                 .arg(accn));
        setCopy(QStringLiteral("ill_flg = %1").arg(illFlg));
        // The number is captured by value, because the cleanup runs long after this function has
        // ended. The book row is deleted before the lending it belongs to.
        rows.onCleanup([id] {
            exec(QStringLiteral("delete from ill_lend_book where id = %1").arg(id));
            exec(QStringLiteral("delete from ill_lend where id = %1").arg(id));
        });
    }
    // The text is the assignment part of an update, such as "lost_id = 1, unknown_flg = 1", and it
    // applies to the scanned copy alone.
    void setCopy(const QString& set) {
        exec(QStringLiteral("update book_local set %1 where lib_id = '001' and accn = '%2'").arg(set, accn));
    }
    // The default day is two days before kToday, so with a period of seven days the loan counts
    // towards a limit without being overdue. Kind 2 makes a temporary loan.
    int loan(const QString& accn_, const QString& uid, QDate date = QDate(2026, 12, 8), int kind = 1) {
        LoanRow l;
        l.accn = accn_;
        l.userId = uid;
        l.rentalDate = date;
        l.rentalFlg = kind;
        return rows.addLoan(l);
    }
    // Does what a scan at the counter does up to the write: reads the user's loans, fills the
    // scan, reads the limits for the day and asks fChkRental. The answers stand for the operator's
    // replies; a question without one ends in Ask.
    TRentalDecision decide(const TRentalAnswers& answers = {}) {
        // Loaded anew at each call, so what an earlier write had noted in the list for its undo is
        // gone afterwards.
        list = pGetRentalData(user);
        scan.userId = user;
        scan.accn = accn;
        scan.date = kToday;
        scan.time = QStringLiteral("10:15");
        scan.list = &list;
        // The limits are read here and not in the constructor, because a case may have changed or
        // deleted the group's row in between.
        cpGetUseLimit(group, scan.limits, kToday);
        return fChkRental(scan, s, answers);
    }
};

struct Case {
    const char* name;
    std::function<void(RulesScene&)> arrange;
    // The replies by message code. A question that is missing here counts as not yet asked.
    TRentalAnswers answers;
    TRentalDecision::Result result;
    // The full list in order, up to the point where the decision stops.
    Pops pops;
    // The code of the success message. It is compared only when the result is Lend: 00112 for a
    // new loan, while the cases of a rescanned or taken-back copy name another.
    const char* success = "00112";
};

using Res = TRentalDecision;

}  // namespace

// Adds nothing of its own: the scenes are made inside the tests, because many tests need a fresh
// one for each case.
class Rules : public ::testing::Test {
protected:
};

// Each case builds a scene, changes what it is about and compares the result, the pop-ups and the
// success code. Nothing is written to the loans by the decision, so the cases need no undo.
TEST_F(Rules, DecisionInTheOrderOfItsChecks) {
    const Case cases[] = {
        {"a copy on the shelf", [](RulesScene&) {}, {}, Res::Lend, {}},
        // The group lends two ordinary copies and seven restricted ones.
        {"ordinary: one under the limit", [](RulesScene& w) { w.loan(w.copy(), w.user); }, {}, Res::Lend, {}},
        {"ordinary limit reached",
         [](RulesScene& w) {
             // Two open ordinary loans meet the limit of two, so the scanned copy would be the
             // third.
             w.loan(w.copy(), w.user);
             w.loan(w.copy(), w.user);
         },
         {},
         Res::Refused,
         {RN("00108")}},
        {"ordinary: one over the limit",
         [](RulesScene& w) {
             // Three loans are more than the limit allows; the check must refuse beyond the limit
             // as well as exactly at it.
             for (int i = 0; i < 3; ++i) w.loan(w.copy(), w.user);
         },
         {},
         Res::Refused,
         {RN("00108")}},
        {"temporary loans do not count towards the ordinary limit",
         [](RulesScene& w) {
             // One ordinary loan and two temporary ones: three are open but one counts, which
             // leaves room under the limit of two.
             w.loan(w.copy(), w.user);
             w.loan(w.copy(), w.user, QDate(2026, 12, 8), 2);
             w.loan(w.copy(), w.user, QDate(2026, 12, 8), 2);
         },
         {},
         Res::Lend,
         {}},
        {"restricted loans do not count towards the ordinary limit",
         [](RulesScene& w) {
             // Four loans are open, but the three restricted ones belong to the other limit, so
             // one of two is used.
             w.loan(w.copy(), w.user);
             for (int i = 0; i < 3; ++i) w.loan(w.copy(QStringLiteral("1")), w.user);
         },
         {},
         Res::Lend,
         {}},
        {"restricted: one under its limit",
         [](RulesScene& w) {
             // Six of seven are used. Setting ren_id on the scanned copy is what makes the
             // decision look at the restricted limit.
             for (int i = 0; i < 6; ++i) w.loan(w.copy(QStringLiteral("1")), w.user);
             w.setCopy("ren_id = '1'");
         },
         {},
         Res::Lend,
         {}},
        {"restricted: at its limit",
         [](RulesScene& w) {
             // The seventh loan fills the limit, and the refusal has its own code, 00109, where
             // the ordinary limit has 00108.
             for (int i = 0; i < 7; ++i) w.loan(w.copy(QStringLiteral("1")), w.user);
             w.setCopy("ren_id = '1'");
         },
         {},
         Res::Refused,
         {RN("00109")}},
        {"restricted: temporary restricted loans do not count",
         [](RulesScene& w) {
             // Seven restricted copies are out, but the temporary one is left out of the count:
             // six of seven.
             for (int i = 0; i < 6; ++i) w.loan(w.copy(QStringLiteral("1")), w.user);
             w.loan(w.copy(QStringLiteral("1")), w.user, QDate(2026, 12, 8), 2);
             w.setCopy("ren_id = '1'");
         },
         {},
         Res::Lend,
         {}},
        {"due yesterday, loose_rental 0: overdue",
         [](RulesScene& w) {
             // The first of three cases around the boundary. Due on the 9th with today the 10th is
             // overdue.
             w.due(w.loan(w.copy(), w.user), "2026-12-09");
             w.s.loose_rental = 0;
         },
         {},
         Res::Refused,
         {RA("00115")}},
        {"due today, loose_rental 0: not overdue",
         [](RulesScene& w) {
             // A loan may be kept through its due day, so the comparison must be "before today"
             // and not "up to today".
             w.due(w.loan(w.copy(), w.user), "2026-12-10");
             w.s.loose_rental = 0;
         },
         {},
         Res::Lend,
         {}},
        {"due tomorrow, loose_rental 0: not overdue",
         [](RulesScene& w) {
             w.due(w.loan(w.copy(), w.user), "2026-12-11");
             w.s.loose_rental = 0;
         },
         {},
         Res::Lend,
         {}},
        {"due yesterday, loose_rental 1, announced",
         [](RulesScene& w) {
             // The same overdue loan as with loose_rental 0, but now msgtype_loose decides: 0
             // announces it and the copy is still lent.
             w.due(w.loan(w.copy(), w.user), "2026-12-09");
             w.s.msgtype_loose = 0;
         },
         {},
         Res::Lend,
         {A("00130")}},
        {"due today, loose_rental 1: nothing announced",
         [](RulesScene& w) {
             // The announcement is switched on and must still stay away, because a loan due today
             // is not overdue.
             w.due(w.loan(w.copy(), w.user), "2026-12-10");
             w.s.msgtype_loose = 0;
         },
         {},
         Res::Lend,
         {}},
        {"lent to another school, first lent status, lending asked",
         [](RulesScene& w) { w.lentToSchool(1, 0); },
         {},
         Res::Refused,
         {A("00122"), R("00195")}},
        {"lent to another school, first lent status, lending sent",
         [](RulesScene& w) { w.lentToSchool(1, 2); },
         {},
         Res::Refused,
         {A("00122"), R("00195")}},
        {"lent to another school, second lent status",
         [](RulesScene& w) { w.lentToSchool(3, 1); },
         {},
         Res::Refused,
         {A("00122"), R("00195")}},
        {"a lending to another school that is over", [](RulesScene& w) { w.lentToSchool(1, 3); }, {}, Res::Lend, {}},
        {"borrowed from another school: lent at the counter",
         [](RulesScene& w) { w.lentToSchool(2, 1); },
         {},
         Res::Lend,
         {}},
        {"restricted copy while the ordinary limit is reached",
         [](RulesScene& w) {
             // The ordinary limit is used up, but a restricted copy is measured against its own
             // limit.
             w.loan(w.copy(), w.user);
             w.loan(w.copy(), w.user);
             w.setCopy("ren_id = '1'");
         },
         {},
         Res::Lend,
         {}},
        {"restricted copy announced",
         [](RulesScene& w) {
             // The four restricted cases from here on go through the reaction to a restricted
             // copy: 0 announces and lends, 1 asks, 2 stops.
             w.setCopy("ren_id = '1'");
             w.s.msgtype_kintai = 0;
         },
         {},
         Res::Lend,
         {A("00164")}},
        {"restricted copy asked, no",
         [](RulesScene& w) {
             // The reply "no" turns the question into a refusal, and 00127 closes it.
             w.setCopy("ren_id = '1'");
             w.s.msgtype_kintai = 1;
         },
         {{"00165", false}},
         Res::Refused,
         {Q("00165"), R("00127")}},
        {"restricted copy asked, not yet answered",
         [](RulesScene& w) {
             // The same setting without a reply: the decision stops at the question, and the
             // caller has to decide again with the answer.
             w.setCopy("ren_id = '1'");
             w.s.msgtype_kintai = 1;
         },
         {},
         Res::Ask,
         {Q("00165")}},
        {"restricted copy stopped",
         [](RulesScene& w) {
             w.setCopy("ren_id = '1'");
             w.s.msgtype_kintai = 2;
         },
         {},
         Res::Refused,
         {N("00166"), R("00127")}},
        {"restricted limit reached",
         [](RulesScene& w) {
             // The limit is lowered to 1, so that a single restricted loan reaches it.
             exec(QStringLiteral("update m_use_limit set rental_cnt2 = 1 where kind_user_id = '%1'").arg(w.group));
             w.loan(w.copy(QStringLiteral("1")), w.user);
             w.setCopy("ren_id = '1'");
         },
         {},
         Res::Refused,
         {RN("00109")}},
        {"a group without limits, ordinary copy",
         [](RulesScene& w) { exec(QStringLiteral("delete from m_use_limit where kind_user_id = '%1'").arg(w.group)); },
         {},
         Res::Refused,
         {RN("00108")}},
        {"a group without limits, restricted copy",
         [](RulesScene& w) {
             // Without a row of limits nothing may be lent; the class of the copy still chooses
             // between the two codes.
             exec(QStringLiteral("delete from m_use_limit where kind_user_id = '%1'").arg(w.group));
             w.setCopy("ren_id = '1'");
         },
         {},
         Res::Refused,
         {RN("00109")}},
        {"overdue, loose_rental 0",
         [](RulesScene& w) {
             // Lent on 1 November for seven days and so long overdue by kToday.
             w.loan(w.copy(), w.user, QDate(2026, 11, 1));
             w.s.loose_rental = 0;
         },
         {},
         Res::Refused,
         {RA("00115")}},
        {"overdue, loose_rental 0, rescanning a copy the user has",
         [](RulesScene& w) {
             // The overdue loan is the scanned copy itself. The refusal comes before the rescan is
             // looked at, so the loan cannot be extended out of being overdue.
             w.loan(w.accn, w.user, QDate(2026, 11, 1));
             w.s.loose_rental = 0;
         },
         {},
         Res::Refused,
         {RA("00115")}},
        {"overdue, loose_rental 1, announced",
         [](RulesScene& w) {
             w.loan(w.copy(), w.user, QDate(2026, 11, 1));
             w.s.msgtype_loose = 0;
         },
         {},
         Res::Lend,
         {A("00130")}},
        {"overdue, loose_rental 1, asked, no",
         [](RulesScene& w) {
             // A "no" to the overdue question refuses the loan in the same way as the restricted
             // one: the question, then 00127.
             w.loan(w.copy(), w.user, QDate(2026, 11, 1));
             w.s.msgtype_loose = 1;
         },
         {{"00161", false}},
         Res::Refused,
         {Q("00161"), R("00127")}},
        {"overdue, loose_rental 1, stopped",
         [](RulesScene& w) {
             w.loan(w.copy(), w.user, QDate(2026, 11, 1));
             w.s.msgtype_loose = 2;
         },
         {},
         Res::Refused,
         {N("00162"), R("00127")}},
        {"overdue only with a temporary loan",
         [](RulesScene& w) {
             // The overdue loan is a temporary one, and these do not block a loan even with
             // loose_rental 0.
             w.loan(w.copy(), w.user, QDate(2026, 11, 1), 2);
             w.s.loose_rental = 0;
         },
         {},
         Res::Lend,
         {}},
        {"withdrawn copy stopped",
         [](RulesScene& w) {
             // The withdrawn mark has its own reaction; 2 stops the loan.
             w.setCopy("loss_id = '01'");
             w.s.msgtype_loss = 2;
         },
         {},
         Res::Refused,
         {N("00190"), R("00127")}},
        {"lost copy asked, yes",
         [](RulesScene& w) {
             // After the "yes" a further notice, 00203, follows the question and the copy is lent.
             w.setCopy("lost_id = 1");
             w.s.msgtype_lost = 1;
         },
         {{"00201", true}},
         Res::Lend,
         {Q("00201"), N("00203")}},
        {"unknown copy announced",
         [](RulesScene& w) {
             w.setCopy("unknown_flg = 1");
             w.s.msgtype_unknown = 0;
         },
         {},
         Res::Lend,
         {A("00196")}},
        {"lost before unknown",
         [](RulesScene& w) {
             // The unknown mark is set to stop the loan, yet the copy is lent: once the lost mark
             // has been dealt with, the unknown mark is no longer looked at.
             w.setCopy("lost_id = 1, unknown_flg = 1");
             w.s.msgtype_lost = 0;
             w.s.msgtype_unknown = 2;
         },
         {},
         Res::Lend,
         {A("00200")}},
        {"copy lent to another school",
         [](RulesScene& w) {
             // Makes the same rows as lentToSchool(1, 1), the one state between 0 and 2 that the
             // cases further up leave out.
             const int id = scalar(QStringLiteral("select coalesce(max(id), 0) + 1 from ill_lend")).toInt();
             exec(QStringLiteral("insert into ill_lend (id, len_status) values (%1, 1)").arg(id));
             exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, ret_read) values (%1, 1, '%2', 0)")
                      .arg(id)
                      .arg(w.accn));
             w.setCopy("ill_flg = 1");
             w.rows.onCleanup([id] {
                 exec(QStringLiteral("delete from ill_lend_book where id = %1").arg(id));
                 exec(QStringLiteral("delete from ill_lend where id = %1").arg(id));
             });
         },
         {},
         Res::Refused,
         {A("00122"), R("00195")}},
        {"own copy rescanned, announced",
         [](RulesScene& w) {
             // Announcing does not extend the loan: with 0 the scan ends in a refusal, and an
             // extension needs the question or the silent 3.
             w.loan(w.accn, w.user);
             w.s.msgtype_me_ren = 0;
         },
         {},
         Res::Refused,
         {A("00167"), R("00118")}},
        {"own copy rescanned, asked, yes",
         [](RulesScene& w) {
             // The "yes" makes it an extension, which has 00120 as its success code.
             w.loan(w.accn, w.user);
             w.s.msgtype_me_ren = 1;
         },
         {{"00119", true}},
         Res::Lend,
         {Q("00119")},
         "00120"},
        {"own copy rescanned, extension limit reached",
         [](RulesScene& w) {
             // One extension is allowed and one has been made. The reaction is the silent 3, so
             // the refusal comes from the count alone.
             exec(QStringLiteral("update rental set extend_cnt = 1 where id = %1").arg(w.loan(w.accn, w.user)));
         },
         {},
         Res::Refused,
         {RN("00110")}},
        {"restricted copy rescanned, extension limit reached",
         [](RulesScene& w) {
             // The restricted class has a count of its own, and so a code of its own.
             w.setCopy("ren_id = '1'");
             exec(QStringLiteral("update rental set extend_cnt = 1 where id = %1").arg(w.loan(w.accn, w.user)));
         },
         {},
         Res::Refused,
         {RN("00111")}},
        {"another user's loan, announced",
         [](RulesScene& w) {
             // The same rule as for the user's own copy: an announcement alone refuses, and the
             // other loan stays as it is.
             w.loan(w.accn, w.other);
             w.s.msgtype_other_ren = 0;
         },
         {},
         Res::Refused,
         {A("00122"), R("00195")}},
        {"another user's loan, asked, yes",
         [](RulesScene& w) {
             // After the "yes" the copy is taken back from the other user and lent anew, with
             // 00124 as the success code.
             w.loan(w.accn, w.other);
             w.s.msgtype_other_ren = 1;
         },
         {{"00123", true}},
         Res::Lend,
         {Q("00123")},
         "00124"},
        {"another user's loan, stopped",
         [](RulesScene& w) {
             // Stopping shows the same 00122 as announcing does, but as another kind of pop-up,
             // and it closes with 00127 in place of 00195.
             w.loan(w.accn, w.other);
             w.s.msgtype_other_ren = 2;
         },
         {},
         Res::Refused,
         {N("00122"), R("00127")}},
        {"own temporary loan, asked, yes",
         [](RulesScene& w) {
             // A temporary loan of the user's own is not extended but replaced by an ordinary one:
             // it has its own question and the success code of a take-back.
             w.loan(w.accn, w.user, QDate(2026, 12, 8), 2);
             w.s.msgtype_me_ren = 1;
         },
         {{"00207", true}},
         Res::Lend,
         {Q("00207")},
         "00124"},
        {"a reservation waits, announced",
         [](RulesScene& w) {
             // The waiting reservation belongs to the other user and names no copy, so it has a
             // claim on the one being scanned.
             w.rows.addReservation(w.bookId, w.other, QString());
             w.s.msgtype_ren_rese = 0;
         },
         {},
         Res::Refused,
         {A("00169"), R("00127")}},
        {"a reservation waits, asked, no: lent anyway",
         [](RulesScene& w) {
             // Here "no" lends: the question is whether to keep the copy for the reservation, so
             // the answers work the other way round than in the cases above.
             w.rows.addReservation(w.bookId, w.other, QString());
             w.s.msgtype_ren_rese = 1;
         },
         {{"00137", false}},
         Res::Lend,
         {Q("00137")}},
        {"a reservation waits, asked, yes: kept for it",
         [](RulesScene& w) {
             // "Yes" keeps the copy, so the loan is refused with a notice in between.
             w.rows.addReservation(w.bookId, w.other, QString());
             w.s.msgtype_ren_rese = 1;
         },
         {{"00137", true}},
         Res::Refused,
         {Q("00137"), N("00168"), R("00127")}},
        {"an anonymous reservation holds the copy",
         [](RulesScene& w) {
             // The reaction is set to stop, but a hold without a user does not block the loan; it
             // is only mentioned with 00204.
             w.rows.addReservation(w.bookId, QString(), w.accn);
             w.s.msgtype_ren_rese = 2;
         },
         {},
         Res::Lend,
         {N("00204")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each case. Its rows go at the end of the round, so the limits and
        // loans of one case do not reach the next.
        RulesScene w;
        c.arrange(w);
        const TRentalDecision d = w.decide(c.answers);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(show(d.pops), show(c.pops));
        // The success code is looked at only for a loan that is granted, so the refused cases can
        // leave the default in place.
        if (d.result == Res::Lend) EXPECT_EQ(d.successCode, QLatin1String(c.success));
    }
}

// The scanned copy is out to another user. The decision only notes which loan to take back;
// pSetRental closes or deletes it together with the new loan, and cpCancelRental brings it back.
TEST_F(Rules, TakingBackIsPartOfTheWriteAndItsUndo) {
    // Level 5 deletes a returned loan and level 0 keeps it, so the undo has to reopen a row in one
    // case and make it again in the other.
    for (const int level : {0, 5}) {
        SCOPED_TRACE(level);
        PrivacyLevel privacy(level);
        RulesScene w;
        const int otherLoan = w.loan(w.accn, w.other);
        // The silent 3 takes the copy back without a question.
        w.s.msgtype_other_ren = 3;
        // Refused after the take-back was decided: the other loan stays open.
        w.loan(w.copy(), w.user, QDate(2026, 11, 1));
        // The user's overdue loan now stops the decision after the other user's loan has been
        // dealt with.
        w.s.msgtype_loose = 2;
        EXPECT_EQ(w.decide().result, Res::Refused);
        EXPECT_TRUE(
            scalar(QStringLiteral("select return_date is null from rental where id = %1").arg(otherLoan)).toBool());

        // Only this reaction changes. The same scene can be decided again, because the refusal
        // left nothing behind.
        w.s.msgtype_loose = 3;
        TRentalDecision d = w.decide();
        ASSERT_EQ(d.result, Res::Lend);
        // The id is all the decision carries of the other loan; until the write, that loan is
        // untouched.
        EXPECT_EQ(d.takeBackId, otherLoan);
        // The level belongs to the scan, and decide() does not set it.
        w.scan.privLevel = level;
        const int id = pSetRental(w.scan, d, w.list);
        EXPECT_EQ(
            scalar(QStringLiteral("select count(*) from rental where id = %1 and return_date is null").arg(otherLoan))
                .toInt(),
            0);
        // Open or not, the row itself must be gone at level 5 and still be there at level 0.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental where id = %1").arg(otherLoan)).toInt(),
                  level == 5 ? 0 : 1);
        // The new loan goes to the front of the list, ahead of the overdue one that was loaded
        // from the table.
        ASSERT_EQ(w.list.first().id, QString::number(id));
        // The element remembers that a loan was taken back, so that its undo has something to
        // restore.
        EXPECT_TRUE(w.list.first().returnflg);

        // One call undoes both halves: the new loan is deleted and the other one is open again
        // under its old id, even where level 5 had deleted the row.
        cpCancelRental(w.list.first());
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental where id = %1").arg(id)).toInt(), 0);
        EXPECT_EQ(
            scalar(QStringLiteral("select user_id from rental where id = %1 and return_date is null").arg(otherLoan))
                .toString(),
            w.other);
    }
}

// The write here consists of a take-back, a reservation to close and the new loan. The connection
// breaks at the insert, and all of it must be gone afterwards, as it is when the server drops an
// open transaction.
TEST_F(Rules, AConnectionLostMidWriteLeavesNothing) {
    RulesScene w;
    const int otherLoan = w.loan(w.accn, w.other);
    // The user's own waiting reservation gives the plan steps to run, so the test also covers the
    // reservation part.
    w.rows.addReservation(w.bookId, w.user, QString());
    w.s.msgtype_other_ren = 3;
    TRentalDecision d = w.decide();
    ASSERT_EQ(d.result, Res::Lend);
    // Without steps here the check of the reservation at the end would prove nothing.
    ASSERT_FALSE(d.reserve.ok.isEmpty());
    // Taken before the trigger exists and compared once it has been dropped.
    const int before = scalar(QStringLiteral("select count(*) from rental")).toInt();
    exec(QStringLiteral("create function rental_kill() returns trigger language plpgsql as $$ begin"
                        " perform pg_terminate_backend(pg_backend_pid()); return new; end $$"));
    exec(QStringLiteral(
        "create trigger rental_kill before insert on rental for each row execute function rental_kill()"));
    // Removes the trigger whatever happens, since a trigger left behind would end the connection
    // at every later loan. It first opens the connection again if need be. A destructor must not
    // throw, so an error is reported as a test failure instead.
    struct Drop {
        ~Drop() {
            try {
                if (!pconMain->isOpen()) pconMain->open();
                exec(QStringLiteral("drop trigger if exists rental_kill on rental"));
                exec(QStringLiteral("drop function if exists rental_kill()"));
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    } drop;
    EXPECT_ANY_THROW(pSetRental(w.scan, d, w.list));
    // The server has ended this session, so the connection is closed and opened anew before
    // anything can be read.
    pconMain->close();
    pconMain->open();
    // Dropped before the checks already; "if exists" lets the guard above do it a second time at
    // the end.
    exec(QStringLiteral("drop trigger if exists rental_kill on rental"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental")).toInt(), before);
    // The take-back was part of the same transaction, so the other user's loan must be open.
    EXPECT_TRUE(scalar(QStringLiteral("select return_date is null from rental where id = %1").arg(otherLoan)).toBool());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from reserve where lib_id = '001' and user_id = '%1'"
                                    " and rental_date is null")
                         .arg(w.user))
                  .toInt(),
              1);
    // The list in memory must not show a loan that the database does not have.
    EXPECT_EQ(w.list.size(), 0);
}

// Follows one copy through a new loan, an extension and the undo of the extension, with the due
// date and count checked at each step.
TEST_F(Rules, NewLoanExtensionAndTheirUndo) {
    RulesScene w;
    // Lending a lost copy shows that it has been found, so the loan is expected to clear the mark
    // and to log it.
    w.setCopy("lost_id = 1");
    TRentalDecision d = w.decide();
    ASSERT_EQ(d.result, Res::Lend);
    const int id = pSetRental(w.scan, d, w.list);
    // 2026/12/10 + 7 days is a Thursday.
    EXPECT_EQ(scalar(QStringLiteral("select to_char(term_date, 'YYYY/MM/DD') || ' ' || rental_time || ' ' || extend_cnt"
                                    " from rental where id = %1")
                         .arg(id))
                  .toString(),
              QStringLiteral("2026/12/17 10:15 0"));
    EXPECT_EQ(scalar(QStringLiteral("select lost_id from book_local where accn = '%1'").arg(w.accn)).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select be_state from book_local_statuschange_log where accn = '%1'").arg(w.accn))
                  .toInt(),
              2);
    ASSERT_EQ(w.list.size(), 1);
    EXPECT_EQ(w.list[0].nowflg, 1);
    // The title is in the new element although the list was not loaded again after the write.
    EXPECT_EQ(w.list[0].title1, QStringLiteral("貸す本"));

    // A list loaded afresh has no undo yet: the extension's undo restores the due date and count.
    w.s.msgtype_me_ren = 3;
    // The same copy is now the user's own, and with the silent 3 the decision becomes an extension
    // without a question.
    d = w.decide();
    ASSERT_TRUE(d.extension);
    // The extension adds seven days to the due date: 17 December becomes the 24th, and the count
    // goes from 0 to 1.
    pSetRental(w.scan, d, w.list);
    EXPECT_EQ(
        scalar(QStringLiteral("select to_char(term_date, 'YYYY/MM/DD') || ' ' || extend_cnt from rental where id = %1")
                   .arg(id))
            .toString(),
        QStringLiteral("2026/12/24 1"));
    // Only the extension is undone: the loan stays, due on the 17th again and with a count of 0.
    cpCancelRental(w.list[0]);
    EXPECT_EQ(
        scalar(QStringLiteral("select to_char(term_date, 'YYYY/MM/DD') || ' ' || extend_cnt from rental where id = %1")
                   .arg(id))
            .toString(),
        QStringLiteral("2026/12/17 0"));
}

// A loan and its extension are made on the same list. The element keeps the undo of the loan, so
// cancelling it removes the loan and does not merely step back to the state before the extension.
TEST_F(Rules, AnElementKeepsTheUndoOfItsFirstAction) {
    RulesScene w;
    TRentalDecision d = w.decide();
    // A list kept by the test itself, so that the later decision can work on it without loading it
    // again.
    TRentalDataList held = pGetRentalData(w.user);
    const int id = pSetRental(w.scan, d, held);
    w.s.msgtype_me_ren = 3;
    w.list = held;
    // decide() would load a fresh list and lose the undo of the first write, so the scan is
    // pointed at the kept list and fChkRental is called directly.
    w.scan.list = &held;
    d = fChkRental(w.scan, w.s, {});
    ASSERT_TRUE(d.extension);
    pSetRental(w.scan, d, held);
    // The extension changes the element that is there and does not add a second one.
    EXPECT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].extendcnt, QStringLiteral("1"));
    cpCancelRental(held[0]);
    // No row left at all: with the undo of the extension the loan would still be here, due a week
    // earlier.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental where id = %1").arg(id)).toInt(), 0);
}

namespace {

// The state of a reservation as the table shows it: the copy it holds ("-" none), "!"
// when invalid, "R" when closed by a loan.
QString reserveState(int id, const QMap<QString, QString>& names) {
    // Examples: "X" holds the other copy, "-R" was closed by a loan and holds none, "S!" names the
    // scanned copy but is invalid.
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select coalesce(put_accn, '-') as p, valid_flg, rental_date is not null as r from reserve"
                            " where lib_id = '001' and id = :id"));
    q.bind(QStringLiteral("id"), id);
    q.open();
    // Kept apart from "-", so that a deleted reservation is not taken for a waiting one.
    if (q.eof()) return QStringLiteral("gone");
    const QString p = q.str(QStringLiteral("p"));
    // A copy that has no short name shows up with its full number, and "-" passes through
    // unchanged.
    return names.value(p, p) + (q.i32(QStringLiteral("valid_flg")) == 1 ? QString() : QStringLiteral("!")) +
           (q.value(QStringLiteral("r")).toBool() ? QStringLiteral("R") : QString());
}

struct ReserveCase {
    const char* name;
    QStringList queue;  // "who:copy", who m(e), o(ther), a(nonymous); copy S scanned, X other, - none
    TReserveOutcome outcome;
    // The state of the same rows after the plan's ok steps, in the order of queue.
    QStringList after;
    // The plan adds a new reservation without a user, to keep the copy that nobody in the queue
    // needs any more.
    bool freeSetAside = false;
};

}  // namespace

// For each queue the plan is made, its ok steps are run and the rows compared; then the cancel
// steps are run and the rows must be as they were before.
TEST_F(Rules, ReservationsMetAtLoan) {
    using O = TReserveOutcome;
    // When the scanned copy leaves, the other held copies move up. With "o:S", "o:X" the first row
    // loses S and takes X, and the second is left waiting. With "o:S", "m:X" the user's own row
    // closes and its X goes to the first row.
    const ReserveCase cases[] = {
        {"no rows", {}, O::None, {}},
        {"no U; an anonymous row holds the copy", {"a:S"}, O::AnonymousHold, {"S!"}},
        {"no U; a user's row holds the copy: the copies move up", {"o:S", "o:X"}, O::Conflict, {"X", "-"}},
        {"no U; nobody holds it; a row waits", {"o:-"}, O::Conflict, {"-"}},
        {"no U; nobody holds it; nobody waits", {"o:X"}, O::Free, {"X"}},
        {"U holds the scanned copy", {"m:S"}, O::Own, {"-R"}},
        {"U holds another copy; B holds this one", {"o:S", "m:X"}, O::Own, {"X", "-R"}},
        {"U holds another copy; B waits", {"o:-", "m:X"}, O::Own, {"X", "-R"}},
        {"U holds another copy; nobody waits", {"m:X"}, O::Own, {"-R"}, true},
        {"U waits; a row holds the copy; the last holder is anonymous",
         {"o:S", "a:X", "m:-"},
         O::Conflict,
         {"X", "X!", "-R"}},
        {"U waits first; nobody holds it", {"m:-", "o:-"}, O::Own, {"-R", "-"}},
        {"U waits behind another; nobody holds it", {"o:-", "m:-"}, O::Conflict, {"-", "-R"}},
    };
    for (const ReserveCase& c : cases) {
        SCOPED_TRACE(c.name);
        RulesScene w;
        CopyRow x;
        x.bookId = w.bookId;
        const QString xAccn = w.rows.addCopy(x);
        // Copy numbers differ from run to run, so the two are mapped to the letters used in the
        // table.
        const QMap<QString, QString> names{{w.accn, QStringLiteral("S")}, {xAccn, QStringLiteral("X")}};
        QVector<int> ids;
        for (int i = 0; i < c.queue.size(); ++i) {
            // The part before the colon chooses the user and the part after it the copy; anything
            // but m and o gives a reservation without a user.
            const QString who = c.queue[i].section(QLatin1Char(':'), 0, 0);
            const QString put = c.queue[i].section(QLatin1Char(':'), 1);
            const QString uid = who == QLatin1String("m") ? w.user : who == QLatin1String("o") ? w.other : QString();
            const int id = w.rows.addReservation(w.bookId, uid,
                                                 put == QLatin1String("S")   ? w.accn
                                                 : put == QLatin1String("X") ? xAccn
                                                                             : QString());
            // The place in the queue is set from the order in the table and not left to the way
            // the rows were made.
            exec(QStringLiteral("update reserve set sort_no = %1 where lib_id = '001' and id = %2").arg(i + 1).arg(id));
            ids << id;
        }
        QStringList before;
        for (int id : ids) before << reserveState(id, names);
        const int rowsBefore = scalar(QStringLiteral("select count(*) from reserve")).toInt();

        // Only makes the steps; the table changes when they are run below.
        const TReservePlan plan = cfPlanReserve(w.user, w.accn, kToday);
        EXPECT_EQ(int(plan.outcome), int(c.outcome));
        cpRunStepsInTransaction(plan.ok);
        QStringList after;
        for (int id : ids) after << reserveState(id, names);
        EXPECT_EQ(after, c.after);
        // Counts new rows over the whole table, because a reservation added by the plan is not
        // among ids.
        const int added = scalar(QStringLiteral("select count(*) from reserve")).toInt() - rowsBefore;
        EXPECT_EQ(added, c.freeSetAside ? 1 : 0);
        if (c.freeSetAside) {
            // The user's own row has a rental date by now, so the new one is the only row found.
            // It has no user, holds X and stands at place 2, behind the one row that was there.
            EXPECT_EQ(scalar(QStringLiteral("select coalesce(user_id, '') || put_accn || ':' || sort_no || ':' ||"
                                            " l_class_mark from reserve where lib_id = '001' and book_id = %1"
                                            " and rental_date is null")
                                 .arg(w.bookId))
                          .toString(),
                      xAccn + QStringLiteral(":2:913"));
        }
        // Run on the changed table, right after the ok steps: the cancel steps are made for that
        // state.
        cpRunStepsInTransaction(plan.cancel);
        QStringList undone;
        for (int id : ids) undone << reserveState(id, names);
        EXPECT_EQ(undone, before);
        // The reservation that was added must be deleted again and not merely closed.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from reserve")).toInt(), rowsBefore);
    }
}

// The book has no reservations, so the new one must start the queue at place 1. The case above
// shows the same step behind an existing row, where it gets place 2.
TEST_F(Rules, FreeSetAsideOfABookWithoutReservationsIsFirst) {
    RulesScene w;
    TSqlStep ins, del;
    // Fills in two steps without running them: the insert and the delete that takes it back.
    cpMkFreePutSql(w.accn, ins, del);
    cpRunStepsInTransaction({ins});
    // Read as place and user in one text: "1-" is place 1 without a user.
    EXPECT_EQ(scalar(QStringLiteral("select sort_no::text || coalesce(user_id, '-') from reserve"
                                    " where lib_id = '001' and put_accn = '%1'")
                         .arg(w.accn))
                  .toString(),
              QStringLiteral("1-"));
    cpRunStepsInTransaction({del});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from reserve where put_accn = '%1'").arg(w.accn)).toInt(), 0);
}

// The rule behind the dates: a Saturday or Sunday is closed unless the calendar has an open row
// for it, a weekday is open unless it has a closed row, and a date that falls on a closed day
// moves on to the next open one.
TEST_F(Rules, DueDatesOverTheCalendar) {
    // A library of its own, so that the calendar rows made here do not meet those of library 001.
    LibraryScope lib(QStringLiteral("T02"));
    struct Day {
        const char* date;
        // 0 is an open day; 1 and 2 are both treated as closed.
        int flg;
    };
    const Day days[] = {
        {"2026-12-06", 0},  // an open Sunday
        {"2026-12-08", 2},  // a closed Tuesday
        {"2026-12-14", 1}, {"2026-12-15", 1}, {"2026-12-16", 1}, {"2026-12-17", 1}, {"2026-12-18", 1},  // closed week
        {"2026-12-29", 1}, {"2026-12-30", 1}, {"2026-12-31", 1}, {"2027-01-01", 1},                     // year end
        {"2026-02-02", 1},
    };
    for (const Day& d : days)
        exec(QStringLiteral("insert into m_calen (lib_id, sdate, y_flg) values ('T02', '%1', %2)")
                 .arg(d.date)
                 .arg(d.flg));
    struct Rows {
        ~Rows() { exec(QStringLiteral("delete from m_calen where lib_id = 'T02'")); }
    } cleanup;
    struct DueCase {
        const char* name;
        QDate base;
        int days;
        QDate due;
    };
    // 21 November plus 7 is Saturday the 28th, which moves to Monday the 30th. 7 December plus 7
    // is the 14th, closed until the 18th, then comes the weekend: the 21st. 24 December plus 5 is
    // the 29th, closed until New Year's Day, then the weekend: 4 January.
    const DueCase cases[] = {
        {"a weekday without a row", {2026, 12, 3}, 7, {2026, 12, 10}},
        {"a Saturday without a row moves to Monday", {2026, 11, 21}, 7, {2026, 11, 30}},
        {"a Sunday with an open row", {2026, 11, 29}, 7, {2026, 12, 6}},
        {"a weekday with a closed row", {2026, 12, 1}, 7, {2026, 12, 9}},
        {"across a closed week and its weekend", {2026, 12, 7}, 7, {2026, 12, 21}},
        {"over the month end to the first Monday", {2026, 1, 25}, 7, {2026, 2, 3}},
        {"over the year end", {2026, 12, 24}, 5, {2027, 1, 4}},
        {"no days: today when open", {2026, 12, 10}, 0, {2026, 12, 10}},
    };
    for (const DueCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fGetOpenDate(c.days, c.base), c.due);
    }
    // A restricted loan of 12 December plus one day is Sunday the 13th and moves to the 21st. The
    // extension counts 14 days from the due date of 1 December, which gives the 15th in the closed
    // week and so the 21st as well. Counted from the 20th it would end in January.
    TUseLimitRec l;
    l.rental_date = 7;
    l.rental_date2 = 1;
    l.extend_date = 14;
    l.extend_date2 = 3;
    // A restricted copy's one day lands on a Sunday before the closed week.
    EXPECT_EQ(cfNewLoanDueDate(l, QStringLiteral("1"), QStringLiteral("2026/12/12")), QStringLiteral("2026/12/21"));
    // An extension counts from the current due date, not from today.
    EXPECT_EQ(cfExtensionDueDate(l, QStringLiteral("0"), QStringLiteral("2026/12/01"), QStringLiteral("2026/12/20")),
              QStringLiteral("2026/12/21"));
    // Between these two days the special period replaces the usual count with one fixed due date.
    l.sp_start_date = QStringLiteral("2026/12/01");
    l.sp_end_date = QStringLiteral("2026/12/31");
    l.sp_term_date = QStringLiteral("2027/01/12");
    EXPECT_EQ(cfNewLoanDueDate(l, QStringLiteral("0"), QStringLiteral("2026/12/12")), l.sp_term_date);
    // The special date holds for an extension and for the restricted class as well.
    EXPECT_EQ(cfExtensionDueDate(l, QStringLiteral("1"), QStringLiteral("2026/12/15"), QStringLiteral("2026/12/12")),
              l.sp_term_date);
    // With no special date given the usual count applies even inside the period: 12 December plus
    // 7 is Saturday the 19th, and the next open day is Monday the 21st.
    l.sp_term_date.clear();
    EXPECT_EQ(cfNewLoanDueDate(l, QStringLiteral("0"), QStringLiteral("2026/12/12")), QStringLiteral("2026/12/21"));
}

// The same calendar rules seen from the written loan: the due date is read from the row that
// pSetRental made and from the element in the list.
TEST_F(Rules, TheWrittenDueDateTakesTheCopysClassAndTheCalendar) {
    // The group: seven days for an ordinary copy, one for a restricted one.
    struct DueCase {
        const char* name;
        const char* renId;
        const char* loanDate;
        std::vector<const char*> closed;  // days of the calendar marked closed
        const char* due;
        // Has a default, so that the cases without an open day can leave it out.
        std::vector<const char*> open = {};  // days of the calendar marked open
    };
    // Friday the 11th plus one day is a Saturday, so the loan is due on Monday the 14th, or on the
    // 15th if that Monday is closed. With an open row for the Saturday it stays on the 12th.
    const DueCase cases[] = {
        {"ordinary copy: the group's period", "0", "2026/12/10", {}, "2026/12/17"},
        {"restricted copy: its own period", "1", "2026/12/10", {}, "2026/12/11"},
        {"restricted copy lent on a Friday: over the weekend", "1", "2026/12/11", {}, "2026/12/14"},
        {"restricted copy: over the weekend and a closed Monday", "1", "2026/12/11", {"2026-12-14"}, "2026/12/15"},
        {"ordinary copy due on a closed day: the next open one", "0", "2026/12/10", {"2026-12-17"}, "2026/12/18"},
        {"ordinary copy: the day before a closed day is kept", "0", "2026/12/10", {"2026-12-18"}, "2026/12/17"},
        {"restricted copy lent on a Friday: an open Saturday", "1", "2026/12/11", {}, "2026/12/12", {"2026-12-12"}},
        {"ordinary copy due on a closed day before an open Sunday",
         "0",
         "2026/12/12",
         {"2026-12-19"},
         "2026/12/20",
         {"2026-12-20"}},
    };
    for (const DueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cleanup below deletes every row of these weeks, so the test stops here if the
        // calendar already has some. They would also shift the expected dates.
        ASSERT_EQ(scalar(QStringLiteral("select count(*) from m_calen where lib_id = '001'"
                                        " and sdate between '2026-12-10' and '2026-12-31'"))
                      .toInt(),
                  0);
        // Declared before the rows are inserted, so that it also clears them when an insert throws
        // or an ASSERT ends the test.
        struct Calendar {
            ~Calendar() {
                exec(QStringLiteral(
                    "delete from m_calen where lib_id = '001' and sdate between '2026-12-10' and '2026-12-31'"));
            }
        } calendar;
        for (const char* d : c.closed)
            exec(QStringLiteral("insert into m_calen (lib_id, sdate, y_flg) values ('001', '%1', 1)")
                     .arg(QLatin1String(d)));
        for (const char* d : c.open)
            exec(QStringLiteral("insert into m_calen (lib_id, sdate, y_flg) values ('001', '%1', 0)")
                     .arg(QLatin1String(d)));
        RulesScene w;
        w.setCopy(QStringLiteral("ren_id = '%1'").arg(QLatin1String(c.renId)));
        // Decided for kToday; the day of the loan is set afterwards, because decide() would
        // overwrite it.
        TRentalDecision d = w.decide();
        ASSERT_EQ(d.result, Res::Lend);
        // pSetRental counts the due date from this day.
        w.scan.date = QLatin1String(c.loanDate);
        const int id = pSetRental(w.scan, d, w.list);
        ASSERT_GT(id, 0);
        EXPECT_EQ(scalar(QStringLiteral("select to_char(term_date, 'YYYY/MM/DD') from rental where id = %1").arg(id))
                      .toString(),
                  QLatin1String(c.due));
        // The list must show the date that was stored, moved over the closed days in the same way.
        EXPECT_EQ(w.list.value(0).termdate, QLatin1String(c.due));
    }
}

// An award for two loans must fire on the second loan of the month, and neither on the first nor
// on the third.
TEST_F(Rules, AnAwardFiresOnlyAtItsCount) {
    RulesScene w;
    exec(QStringLiteral("insert into m_commend (lib_id, id, commend_flg, rental_cnt, image, msg1, msg2, msg3) values"
                        " ('001', 1, 0, 2, 'star.png', 'おめでとう', '2さつ', ''),"
                        " ('001', 2, 2, 2, '../../etc/passwd', 'a', 'b', 'c'),"
                        " ('001', 3, null, 2, '', '', '', '')"));
    // The second award counts within dates of its own, and these take in the loans of December.
    exec(QStringLiteral("update m_commend set start_date = '2026-12-01', end_date = '2026-12-31' where id = 2"));
    struct Rows {
        ~Rows() { exec(QStringLiteral("delete from m_commend where lib_id = '001'")); }
    } cleanup;
    const QDate today(2026, 12, 10);
    w.loan(w.copy(), w.user, QDate(2026, 11, 30));  // last month: not counted
    w.loan(w.copy(), w.user, today);
    // Two loans in all, but the one of 30 November is outside the month, so the count is 1.
    EXPECT_TRUE(pChkCommend(w.user, today).isEmpty());
    w.loan(w.copy(), w.user, today);
    const QVector<TCommendHit> hits = pChkCommend(w.user, today);
    // Checked with ASSERT before the elements are read. Three awards ask for two loans and two of
    // them fire.
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].id, 1);
    EXPECT_TRUE(hits[0].image.endsWith(QStringLiteral("Data/Image005/star.png")));
    EXPECT_TRUE(hits[1].image.isEmpty());  // a path in the data is refused
    // A third loan takes the count past 2. The comparison is for equality, so the award is not
    // shown again at every later loan.
    w.loan(w.copy(), w.user, today);
    EXPECT_TRUE(pChkCommend(w.user, today).isEmpty());
}

// The texts about the user's loans, made by pShowRentalCount from the loaded list, the limits and
// the flag of the group.
TEST_F(Rules, CountsShownForTheUser) {
    RulesScene w;
    // Switches on the sums for the group, which cfGroupSumFlg reads below.
    exec(QStringLiteral("update m_kind_user1 set sum_flg = 1 where id = '%1'").arg(w.group));
    w.loan(w.copy(), w.user, QDate(2026, 12, 2));
    w.loan(w.copy(QStringLiteral("1")), w.user, QDate(2026, 12, 3));
    TUseLimitRec l;
    cpGetUseLimit(w.group, l, kToday);
    const TRentalDataList list = pGetRentalData(w.user);
    TRentalCount c = pShowRentalCount(w.user, list, l, 0, 0, cfGroupSumFlg(w.group), QDate(2026, 12, 10));
    // Both loans are open and both were made in December, so all three numbers are 2.
    EXPECT_EQ(c.lendSum, QStringLiteral("貸出中 2点  月間貸出 2点  累積貸出 2点"));
    // One of two ordinary loans is used, which leaves 1.
    EXPECT_EQ(c.baseCnt, QStringLiteral("1"));  // the restricted copy is not counted
    // With 2 and 1 in place of the two zeros, the number of open loans is all that remains of the
    // text, and the remaining count is empty.
    c = pShowRentalCount(w.user, list, l, 2, 1, true, QDate(2026, 12, 10));
    EXPECT_EQ(c.lendSum, QStringLiteral("貸出中 2点  "));
    EXPECT_TRUE(c.baseCnt.isEmpty());
    // The second ordinary loan uses up the limit, so the label says that no more can be borrowed
    // and the number beside it is hidden.
    w.loan(w.copy(), w.user, QDate(2026, 12, 4));
    c = pShowRentalCount(w.user, pGetRentalData(w.user), l, 0, 0, false, QDate(2026, 12, 10));
    EXPECT_EQ(c.baseLabel, QStringLiteral("図書はこれ以上借りられません"));
    EXPECT_FALSE(c.baseCntVisible);
}

// With the school year as the basis of the cumulative count (smallint_2 = 1), a day in
// January to March still belongs to the year that began the April before.
TEST_F(Rules, TheSchoolYearCountTakesMarchIntoTheYearThatEnds) {
    // Read before the change, so that the library's own setting can be put back.
    const QVariant basis =
        scalar(QStringLiteral("select smallint_2 from m_library_yobi where id = '%1'").arg(pstrLibCode));
    // Puts the setting back, null included, and has the record read again, so that later tests
    // count on the basis the library really has.
    struct Restore {
        QVariant basis;
        ~Restore() {
            exec(QStringLiteral("update m_library_yobi set smallint_2 = %1 where id = '%2'")
                     .arg(basis.isNull() ? QStringLiteral("null") : basis.toString(), pstrLibCode));
            cfGetM_Library_Yobi(true);
        }
    } restore{basis};
    exec(QStringLiteral("update m_library_yobi set smallint_2 = 1 where id = '%1'").arg(pstrLibCode));
    // The counts work from the loaded record, so the new basis takes effect only after this.
    cfGetM_Library_Yobi(true);
    RulesScene w;
    exec(QStringLiteral("update m_kind_user1 set sum_flg = 1 where id = '%1'").arg(w.group));
    // The days lie on both sides of two boundaries: the last of March and the first of April, in
    // 2026 and in 2027.
    for (const QDate& d :
         {QDate(2026, 3, 31), QDate(2026, 4, 1), QDate(2026, 10, 10), QDate(2027, 3, 10), QDate(2027, 4, 1)})
        w.loan(w.copy(), w.user, d);
    struct Case {
        const char* name;
        QDate today;
        int cumulative;
    };
    // The year from 1 April 2026 to 31 March 2027 holds three loans: 1 April, 10 October and 10
    // March. In January the result is 3 as well, so the count covers the whole school year and
    // does not stop at the given day. On 1 April 2027 the new year begins with its one loan.
    for (const Case& c :
         {Case{"March of the year's end", QDate(2027, 3, 15), 3}, Case{"its last day", QDate(2027, 3, 31), 3},
          Case{"January", QDate(2027, 1, 5), 3}, Case{"the first day of the next year", QDate(2027, 4, 1), 1},
          Case{"the March before", QDate(2026, 3, 31), 1}}) {
        SCOPED_TRACE(c.name);
        const TRentalCounts n = cfReadRentalCounts(w.user, c.today);
        EXPECT_EQ(n.cumulative, c.cumulative);
        // The same number must come out at the end of the text that is shown for the user.
        const TRentalCount shown = cfRentalCountText(n, {}, TUseLimitRec{}, 0, 0, true);
        EXPECT_TRUE(shown.lendSum.endsWith(QStringLiteral("累積貸出 %1点").arg(c.cumulative)))
            << shown.lendSum.toStdString();
    }
}

namespace {
// Compares field by field, so a field added to TUseLimitRec is compared only once it is named here
// too.
bool sameLimits(const TUseLimitRec& a, const TUseLimitRec& b) {
    return a.rental_date == b.rental_date && a.rental_cnt == b.rental_cnt && a.extend_cnt == b.extend_cnt &&
           a.extend_date == b.extend_date && a.reserve_cnt == b.reserve_cnt && a.rental_date2 == b.rental_date2 &&
           a.rental_cnt2 == b.rental_cnt2 && a.extend_cnt2 == b.extend_cnt2 && a.extend_date2 == b.extend_date2 &&
           a.reserve_cnt2 == b.reserve_cnt2 && a.sp_start_date == b.sp_start_date && a.sp_end_date == b.sp_end_date &&
           a.sp_term_date == b.sp_term_date;
}
// One line for each loan, so that a single comparison covers the number, the order and the
// contents of the loans, and a difference can be read in the failure.
std::string loansText(const TRentalDataList& list) {
    std::string s;
    for (const TRentalData& e : list)
        s += QStringList{e.id, e.accn, e.rentaldate, e.rentaltime, e.termdate, e.extendcnt, e.title1, e.title1_yomi}
                 .join(QLatin1Char('|'))
                 .toStdString() +
             "\n";
    return s;
}
}  // namespace

// The user scan and the counts after a loan each read in one statement what the separate
// reads give, for users with and without loans, holds, a group or awards reached.
TEST_F(Rules, OneStatementReadsGiveWhatTheSeparateReadsGive) {
    // cfReadLendUser and cfReadAfterLoan are compared with the functions that read each part
    // separately. A change to one of those must be made in the joint statement too, or this test
    // fails.
    const QDate today(2026, 12, 10);
    // The first award counts the month and the second the year from April. The third, with
    // start_month 13 and a count of 0, is there so that both ways of reading must treat such a row
    // alike.
    exec(QStringLiteral("insert into m_commend (lib_id, id, commend_flg, start_month, rental_cnt, msg1) values"
                        " ('001', 1, 0, null, 2, '今月2冊'), ('001', 2, 1, 4, 3, '3冊'), ('001', 3, 1, 13, 0, 'x')"));
    struct Awards {
        ~Awards() { exec(QStringLiteral("delete from m_commend where lib_id = '001'")); }
    } awards;
    struct UserCase {
        const char* name;
        std::function<void(RulesScene&)> arrange;
    };
    const UserCase cases[] = {
        {"no loans, no holds", [](RulesScene&) {}},
        {"loans of both classes, a temporary loan, a returned one and a hold",
         [](RulesScene& w) {
             exec(QStringLiteral("update m_kind_user1 set sum_flg = 1 where id = '%1'").arg(w.group));
             w.due(w.loan(w.copy(), w.user, QDate(2026, 12, 2)), "2026-12-05");
             w.loan(w.copy(QStringLiteral("1")), w.user, QDate(2026, 12, 9));
             w.loan(w.copy(), w.user, QDate(2026, 12, 9), 2);
             LoanRow back;
             // A loan that was already returned: it belongs in the month and year counts but not
             // in the list of open loans.
             back.accn = w.copy();
             back.userId = w.user;
             back.open = false;
             back.rentalDate = QDate(2026, 5, 1);
             w.rows.addLoan(back);
             // Holds the scene's copy for the user, so that the titles on the hold shelf are not
             // empty in this case.
             w.rows.addReservation(w.bookId, w.user, w.accn);
         }},
        {"a special period in force",
         [](RulesScene& w) {
             // A special period that takes in the day of the test, so that its dates are among the
             // limits compared.
             exec(QStringLiteral("update m_use_limit set sp_start_date = '2026-12-01', sp_end_date = '2026-12-31',"
                                 " sp_term_date = '2027-01-08', sp_rental_cnt = 9 where kind_user_id = '%1'")
                      .arg(w.group));
             w.loan(w.copy(), w.user, QDate(2026, 12, 10));
         }},
    };
    for (const UserCase& c : cases) {
        SCOPED_TRACE(c.name);
        RulesScene w;
        c.arrange(w);
        // The list depends on the kind asked for, so both kinds are compared.
        for (int kind : {1, 2}) {
            const TLendUserRead r = cfReadLendUser(w.user, kind, today, true);
            ASSERT_TRUE(r.found);
            EXPECT_EQ(r.id, w.user);
            EXPECT_EQ(r.group, w.group);
            // Filled through the pointer: the readings come from the same call as the titles and
            // must match them in order.
            QStringList readings;
            EXPECT_EQ(r.toriokiTitles, pGetToriokiTitles(w.user, &readings));
            EXPECT_EQ(r.toriokiReadings, readings);
            EXPECT_EQ(loansText(r.list), loansText(pGetRentalData(w.user, kind)));
            EXPECT_EQ(r.sumFlg, cfGroupSumFlg(w.group));
            TUseLimitRec l;
            // The separate read takes the day as text, while the joint one takes the date itself.
            cpGetUseLimit(w.group, l, cfDateStr(today));
            EXPECT_TRUE(sameLimits(r.limits, l));
            const TRentalCounts n = cfReadRentalCounts(w.user, today);
            EXPECT_EQ(r.counts.month, n.month);
            EXPECT_EQ(r.counts.cumulative, n.cumulative);
            EXPECT_EQ(r.counts.openOrdinary, n.openOrdinary);
        }
        const TAfterLoanRead a = cfReadAfterLoan(w.user, today, true);
        EXPECT_EQ(a.toriokiTitles, pGetToriokiTitles(w.user));
        const TRentalCounts n = cfReadRentalCounts(w.user, today);
        EXPECT_EQ(a.counts.month, n.month);
        EXPECT_EQ(a.counts.openOrdinary, n.openOrdinary);
        QList<int> ids, expected;
        // The awards are compared by their ids and in order, since both ways should show them in
        // the same order.
        for (const TCommendHit& h : a.awards) ids << h.id;
        for (const TCommendHit& h : pChkCommend(w.user, today)) expected << h.id;
        EXPECT_EQ(ids, expected);
        // With the last argument false the awards are left out, whatever the user has reached.
        EXPECT_TRUE(cfReadAfterLoan(w.user, today, false).awards.isEmpty());
    }
    // The loans reach the awards of the month (2) and of the school year (3) by themselves.
    RulesScene w;
    // Two loans in December reach the award for 2 in the month. Together with the one in June
    // there are three since April, which reaches the award for 3. The row with month 13 must not
    // fire.
    w.loan(w.copy(), w.user, QDate(2026, 6, 1));
    w.loan(w.copy(), w.user, QDate(2026, 12, 1));
    w.loan(w.copy(), w.user, today);
    QList<int> ids;
    for (const TCommendHit& h : cfReadAfterLoan(w.user, today, true).awards) ids << h.id;
    EXPECT_EQ(ids, (QList<int>{1, 2}));
}

// The reads after a loan come with the write when the loan is that one statement; with the
// other writes they are read after it. Either way they give what the separate reads give
// after the loan, the new loan counted.
TEST_F(Rules, TheReadsAfterALoanGiveWhatTheSeparateReadsGive) {
    const QDate today(2026, 12, 10);
    // The same two awards as in the test before: 2 loans in the month, and 3 in the year from
    // April.
    exec(QStringLiteral("insert into m_commend (lib_id, id, commend_flg, start_month, rental_cnt, msg1) values"
                        " ('001', 1, 0, null, 2, '今月2冊'), ('001', 2, 1, 4, 3, '3冊')"));
    struct Awards {
        ~Awards() { exec(QStringLiteral("delete from m_commend where lib_id = '001'")); }
    } awards;
    struct AfterCase {
        const char* name;
        std::function<void(RulesScene&)> arrange;
        QList<int> awardIds;
    };
    const AfterCase cases[] = {
        {"a plain new loan reaching the awards of the month and of the year",
         [](RulesScene& w) {
             // Returned loans of June and December. With the new loan of 10 December that makes
             // two in the month and three in the year, so both awards are reached by this very
             // loan.
             for (const QDate day : {QDate(2026, 6, 1), QDate(2026, 12, 1)}) {
                 LoanRow back;
                 back.accn = w.copy();
                 back.userId = w.user;
                 back.open = false;
                 back.rentalDate = day;
                 w.rows.addLoan(back);
             }
             w.loan(w.copy(), w.user, QDate(2026, 12, 2), 2);  // temporary: not counted
             CopyRow held;                                     // a copy of another book on the hold shelf for the user
             // Another book than the scanned one, so this hold fills the list of titles without
             // touching the reservations that the loan itself meets.
             held.bookId = w.rows.addBook(QStringLiteral("取り置きの本"));
             w.rows.addReservation(held.bookId, w.user, w.rows.addCopy(held));
         },
         {1, 2}},
        {"an extension", [](RulesScene& w) { w.loan(w.accn, w.user, QDate(2026, 12, 1)); }, {}},
        {"the user's own copy from the hold shelf",
         [](RulesScene& w) {
             // This loan and the new one make two in December, while the year count of 2 stays
             // below 3: the first award alone fires.
             w.loan(w.copy(), w.user, QDate(2026, 12, 3));
             // The user's own reservation holds the scanned copy, so the loan also has to close it
             // and is more than a single write.
             w.rows.addReservation(w.bookId, w.user, w.accn);
         },
         {1}},
    };
    for (const AfterCase& c : cases) {
        SCOPED_TRACE(c.name);
        RulesScene w;
        c.arrange(w);
        const TRentalDecision d = w.decide();
        ASSERT_EQ(d.result, Res::Lend);
        TAfterLoanRead after;
        // Passing the last argument as true asks for the awards too; the result of 0 would mean
        // that no loan was written.
        ASSERT_NE(pSetRental(w.scan, d, w.list, after, true), 0);
        // Read after the write, so that the new loan is counted here as well.
        const TAfterLoanRead alone = cfReadAfterLoan(w.user, today, true);
        EXPECT_EQ(after.toriokiTitles, alone.toriokiTitles);
        EXPECT_EQ(after.toriokiReadings, alone.toriokiReadings);
        EXPECT_EQ(after.counts.month, alone.counts.month);
        EXPECT_EQ(after.counts.cumulative, alone.counts.cumulative);
        EXPECT_EQ(after.counts.openOrdinary, alone.counts.openOrdinary);
        QList<int> ids, aloneIds;
        for (const TCommendHit& h : after.awards) ids << h.id;
        for (const TCommendHit& h : alone.awards) aloneIds << h.id;
        EXPECT_EQ(ids, aloneIds);
        // Compared with fixed ids too, so that two reads which both miss an award do not pass. An
        // extension is no new loan, so it leaves the month at 1 and reaches none.
        EXPECT_EQ(ids, c.awardIds);
    }
}

// A card is a valid user's id exactly; the hand-over's id matches whatever its case.
TEST_F(Rules, TheUserScansReadFindsACardOnlyByItsExactId) {
    // The id is stored in mixed case, so that an exact comparison and one that ignores case give
    // different results for the same user.
    const QDate today(2026, 12, 10);
    TestRows rows;
    UserRow u;
    u.id = QStringLiteral("CARDx1");
    rows.addUser(u);
    UserRow gone;
    gone.id = QStringLiteral("CARDX2");
    // The id is right to the letter, so that only the valid flag can be the reason why this user
    // is not found.
    gone.valid = 0;
    rows.addUser(gone);
    struct CardCase {
        const char* name;
        const char* id;
        // True for a scanned card, which must match exactly; false for an id handed over by
        // another screen.
        bool card;
        bool found;
    };
    const CardCase cases[] = {
        {"the exact id", "CARDx1", true, true},
        {"another case of a card", "CARDX1", true, false},
        {"another case of a hand-over", "cardx1", false, true},
        {"an invalid user", "CARDX2", true, false},
        {"no such user", "NOSUCH", true, false},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TLendUserRead r = cfReadLendUser(QLatin1String(c.id), 1, today, c.card);
        EXPECT_EQ(r.found, c.found);
        // The id comes back as it is stored and not as it was typed: "cardx1" gives "CARDx1".
        if (c.found) EXPECT_EQ(r.id, QStringLiteral("CARDx1"));
        QString stored;
        // The check of a card on its own must agree with the joint read on who is a user; the
        // hand-over is not compared, because it follows the looser rule.
        if (c.card) EXPECT_EQ(cfChkUserId(QLatin1String(c.id), stored), c.found);
    }
}
