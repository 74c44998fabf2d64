// Temporary loans: the decision without limits or extensions, the due date by the operator's
// mode, and the screen driven by scans, where a copy taken from the hold shelf moves the
// queue up silently and its cancel puts every reservation back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "circulation/Circulation.h"
#include "circulation/IchijiRental.h"
#include "circulation/LoanRules.h"
#include "circulation/RentalMsgBox.h"
#include "shell/Main.h"
#include "shell/Navigation.h"
#include "tests/circulation/CircTest.h"
#include "foundation/Func.h"
#include "foundation/Queries.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Checks temporary loans at two levels. The IchijiRules tests call the decision, due date, write
// and cancel functions directly and read the resulting rows, while the IchijiScreen tests scan
// codes into a real TfIchijiRental and compare its grid and labels, the recorded pop-ups and the
// database. Both levels build their users and copies with IchijiScene, and reserveState turns a
// reservation row into a short string that can be compared before and after. In the screen tests
// the operator must be logged in before the screen opens, and a user is scanned before a book.
QString ichijiToday() { return cfDateStr(QDate::currentDate()); }

// A counter operator in temporary-loan mode 2; every reaction "do nothing" unless a test sets one.
struct IchijiCounter : CounterOperator {
    // The base writes both strings as the set lists of SQL updates, so each must remain a valid
    // list of assignments. msgtype_ren_rese, msgtype_loose and msgtype_rese_wait are 1 here, not
    // 3, so the hold shelf test, which accepts 00112 as the sole pop-up, also proves that they
    // raise no question for a temporary loan.
    explicit IchijiCounter(TestRows& rows)
        : CounterOperator(
              rows, QStringLiteral("一時係"), 5,
              QStringLiteral("loose_rental = 0, msgtype_loss = 3, msgtype_lost = 3, msgtype_unknown = 3,"
                             " msgtype_kintai = 3, msgtype_ren_rese = 1, msgtype_me_ren = 3,"
                             " msgtype_other_ren = 3, msgtype_loose = 1, msgtype_rese_wait = 1, priv_chk = 1,"
                             " cancel_rental = 0, valid_return = 0, valid_lost = 0"),
              QStringLiteral("smallint_1 = 5, smallint_4 = 2")) {}
};

// One user of a group with limits, the copy S to scan and a second copy X of its book.
struct IchijiScene {
    // Held by reference, so the TestRows must be declared before the scene and outlive it.
    TestRows& rows;
    // user and other belong to the same group and therefore share its limits; accn is the copy
    // called S in the tests.
    QString group, user, other, accn, copyX;
    int bookId = 0;
    explicit IchijiScene(TestRows& r) : rows(r) {
        group = rows.addGroup(QStringLiteral("一時"), true);
        UserRow u;
        u.group = group;
        user = rows.addUser(u);
        other = rows.addUser(u);
        bookId = rows.addBook(QStringLiteral("一時の本"));
        CopyRow c;
        c.bookId = bookId;
        accn = rows.addCopy(c);
        // The same CopyRow gives a second copy with its own accession number under the same
        // bookId, so a reservation of the book can be moved from S to X.
        copyX = rows.addCopy(c);
    }
    // Adds a loan directly, bypassing the decision; kind 1 is an ordinary loan and 2 a temporary
    // one. The result is the id of the rental row, which the cancel test compares with takeBackId.
    int loan(const QString& a, const QString& uid, int kind, QDate date = QDate::currentDate()) {
        LoanRow l;
        l.accn = a;
        l.userId = uid;
        l.rentalFlg = kind;
        l.rentalDate = date;
        return rows.addLoan(l);
    }
    // Changes copy S only. The text goes unquoted into the update, so string values need their own
    // quotes, as in ren_id = '1'.
    void setCopy(const QString& set) {
        exec(QStringLiteral("update book_local set %1 where lib_id = '001' and accn = '%2'").arg(set, accn));
    }
    // The user's temporary-loan scan of the copy S today.
    TRentalScan scan(TRentalDataList& list, int mode) const {
        TRentalScan s;
        s.userId = user;
        s.accn = accn;
        s.date = cfDateStr(QDate::currentDate());
        s.time = QStringLiteral("10:15");
        // Only the address is kept: the caller's list has to live as long as the scan is used.
        s.list = &list;
        s.kind = 2;
        s.ichijiMode = mode;
        // The limits are read from the database at this moment, so a test that changes m_use_limit
        // must do so before it calls scan().
        cpGetUseLimit(group, s.limits);
        return s;
    }
};

// Gives the copy a reservation holds (S, X, "-" for none, otherwise the accession number), then
// "!" when valid_flg is not 1 and "R" when rental_date is set. A valid reservation waiting without
// a copy reads "-", an invalid one still naming copy S reads "S!", and a deleted row reads "gone".
QString reserveState(int id, const IchijiScene& w) {
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select coalesce(put_accn, '-') as p, valid_flg, rental_date is not null as r from reserve"
                            " where lib_id = '001' and id = :id"));
    q.bind(QStringLiteral("id"), id);
    q.open();
    if (q.eof()) return QStringLiteral("gone");
    const QString p = q.str(QStringLiteral("p"));
    const QString name = p == w.accn ? QStringLiteral("S") : p == w.copyX ? QStringLiteral("X") : p;
    return name + (q.i32(QStringLiteral("valid_flg")) == 1 ? QString() : QStringLiteral("!")) +
           (q.value(QStringLiteral("r")).toBool() ? QStringLiteral("R") : QString());
}

// Unlike IchijiCounter this touches no database row: the rule tests pass the settings straight to
// the decision. A case then changes a single reaction, so a pop-up it expects can be traced to
// that field.
TRentalSettings ichijiQuiet() {
    TRentalSettings s;
    s.msgtype_loss = s.msgtype_lost = s.msgtype_unknown = s.msgtype_kintai = s.msgtype_ren_rese = 3;
    s.msgtype_me_ren = s.msgtype_other_ren = s.msgtype_loose = 3;
    return s;
}

}  // namespace

TEST(IchijiRules, DecisionWithoutLimitsOrExtensions) {
    struct Case {
        const char* name;
        // Runs before the loan list and the scan are built, so the rows it changes are seen by
        // both; settings and mode are references, and changes to them reach the decision.
        std::function<void(IchijiScene&, TRentalSettings&, int& mode)> arrange;
        // Replies keyed by pop-up code. An answered question is still listed in pops, so a case
        // with a reply expects its Q entry as well.
        TRentalAnswers answers;
        TRentalDecision::Result result;
        Pops pops;
        // Checked only for cases that end in Lend; 00124 replaces it when the operator agreed to
        // take back another user's loan.
        const char* success = "00112";
        bool takesBack = false;
    };
    using Res = TRentalDecision;
    const Case cases[] = {
        {"a copy on the shelf", [](IchijiScene&, TRentalSettings&, int&) {}, {}, Res::Lend, {}},
        {"over the group's limit and overdue, loose_rental 0: lent all the same",
         [](IchijiScene& w, TRentalSettings& s, int&) {
             // The limit of 0 is exceeded by the one loan already out, and that loan dates from
             // 2020, so both obstacles apply at once and neither may produce a pop-up.
             exec(QStringLiteral("update m_use_limit set rental_cnt = 0 where kind_user_id = '%1'").arg(w.group));
             w.loan(w.rows.addCopy(), w.user, 1, QDate(2020, 1, 6));
             s.loose_rental = 0;
             s.msgtype_loose = 0;
         },
         {},
         Res::Lend,
         {}},
        {"the user's own ordinary loan of the copy",
         [](IchijiScene& w, TRentalSettings&, int&) { w.loan(w.accn, w.user, 1); },
         {},
         Res::Refused,
         {RN("00205")}},
        {"the user's own temporary loan of the copy",
         [](IchijiScene& w, TRentalSettings&, int&) { w.loan(w.accn, w.user, 2); },
         {},
         Res::Refused,
         {RN("00205")}},
        {"another user's loan taken back silently",
         [](IchijiScene& w, TRentalSettings&, int&) { w.loan(w.accn, w.other, 2); },
         {},
         Res::Lend,
         {},
         "00112",
         true},
        {"another user's loan, asked, yes",
         [](IchijiScene& w, TRentalSettings& s, int&) {
             // Same situation as the silent case above except for the reaction: 1 asks 00123
             // first, and the yes changes the success code to 00124.
             w.loan(w.accn, w.other, 1);
             s.msgtype_other_ren = 1;
         },
         {{"00123", true}},
         Res::Lend,
         {Q("00123")},
         "00124",
         true},
        {"another user's loan announced and refused",
         [](IchijiScene& w, TRentalSettings& s, int&) {
             w.loan(w.accn, w.other, 1);
             s.msgtype_other_ren = 0;
         },
         {},
         Res::Refused,
         {A("00122"), R("00195")}},
        {"restricted copy stopped, mode 3 lends it after a notice",
         [](IchijiScene& w, TRentalSettings& s, int& mode) {
             // The next case has the same copy and the same reaction 2; only the mode differs.
             // Mode 3 turns the stop into notice 00164 and lends, mode 2 gives 00166 and refuses
             // with 00127.
             w.setCopy(QStringLiteral("ren_id = '1'"));
             s.msgtype_kintai = 2;
             mode = 3;
         },
         {},
         Res::Lend,
         {N("00164")}},
        {"restricted copy stopped, mode 2",
         [](IchijiScene& w, TRentalSettings& s, int&) {
             w.setCopy(QStringLiteral("ren_id = '1'"));
             s.msgtype_kintai = 2;
         },
         {},
         Res::Refused,
         {N("00166"), R("00127")}},
        {"lost copy asked, yes",
         [](IchijiScene& w, TRentalSettings& s, int&) {
             w.setCopy(QStringLiteral("lost_id = 1"));
             s.msgtype_lost = 1;
         },
         {{"00201", true}},
         Res::Lend,
         {Q("00201"), N("00203")}},
        {"lent to another school",
         [](IchijiScene& w, TRentalSettings&, int&) {
             // Takes the next free id, since ill_lend needs a head row and a detail row that share
             // it.
             const int id = scalar(QStringLiteral("select coalesce(max(id), 0) + 1 from ill_lend")).toInt();
             exec(QStringLiteral("insert into ill_lend (id, len_status) values (%1, 1)").arg(id));
             exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, ret_read) values (%1, 1, '%2', 0)")
                      .arg(id)
                      .arg(w.accn));
             // The id is captured by value because the cleanup runs after this function has
             // returned. The one arg call fills both %1 places.
             w.rows.onCleanup([id] {
                 exec(QStringLiteral("delete from ill_lend_book where id = %1; delete from ill_lend where id = %1")
                          .arg(id));
             });
             w.setCopy(QStringLiteral("ill_flg = 1"));
         },
         {},
         Res::Refused,
         {A("00122"), R("00195")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New rows for each case, so a copy marked lost or restricted, or a limit set to 0,
        // belongs to that case's own copy and group.
        TestRows rows;
        IchijiScene w(rows);
        TRentalSettings s = ichijiQuiet();
        int mode = 2;
        c.arrange(w, s, mode);
        // The 2 asks for the temporary loans; without it the function lists the ordinary ones, as
        // the screen test on the list shows.
        TRentalDataList list = pGetRentalData(w.user, 2);
        TRentalScan scan = w.scan(list, mode);
        const TRentalDecision d = fChkIchijiRental(scan, s, c.answers);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.pops, c.pops);
        // A refused case has nothing to write, so the remaining checks apply to Lend alone.
        if (d.result != TRentalDecision::Lend) continue;
        EXPECT_EQ(d.successCode, QLatin1String(c.success));
        EXPECT_EQ(d.takeBackId != 0, c.takesBack);
        // The write: a temporary loan due on its loan date in modes 2 and 3.
        const int id = pSetRental(scan, d, list);
        // Kind and due date are joined into one string, for example "2 2031/01/03", so a single
        // comparison checks both.
        EXPECT_EQ(scalar(QStringLiteral("select rental_flg || ' ' || to_char(term_date, 'YYYY/MM/DD') from rental"
                                        " where lib_id = '001' and id = %1")
                             .arg(id))
                      .toString(),
                  QStringLiteral("2 ") + ichijiToday());
    }
}

TEST(IchijiRules, DueDateByMode) {
    TUseLimitRec l;
    // Ordinary copies get rental_date, restricted ones (renId "1") rental_date2; different values
    // show which of the two was used.
    l.rental_date = 1;
    l.rental_date2 = 3;
    // A special period in force that would fix another due date for ordinary loans.
    l.sp_start_date = QStringLiteral("2031/01/01");
    l.sp_end_date = QStringLiteral("2031/01/31");
    // The loan date 2031/01/03 lies inside this period, yet no expected due date is 2031/02/10.
    l.sp_term_date = QStringLiteral("2031/02/10");
    struct Case {
        const char* name;
        int mode;
        const char* renId;
        const char* due;
    };
    // 2031/01/03 is a Friday; no calendar rows, so Saturdays and Sundays are closed.
    const Case cases[] = {
        {"mode 1, one day from a Friday: Monday", 1, "0", "2031/01/06"},
        {"mode 1, restricted copy: its own period", 1, "1", "2031/01/06"},
        {"mode 2: the loan date", 2, "0", "2031/01/03"},
        {"mode 3: the loan date", 3, "1", "2031/01/03"},
    };
    // In mode 1, Friday the 3rd plus 1 day is Saturday the 4th, which moves past Sunday to Monday
    // the 6th. The restricted copy gets 3 days and lands on Monday the 6th directly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfIchijiDueDate(l, QLatin1String(c.renId), QStringLiteral("2031/01/03"), c.mode),
                  QLatin1String(c.due));
    }
    // With 3 days both kinds of copy fell on the 6th, so that result could not tell the periods
    // apart. Four days give the 7th, which is reachable only through rental_date2.
    l.rental_date2 = 4;  // Friday + 4 is Tuesday
    EXPECT_EQ(cfIchijiDueDate(l, QStringLiteral("1"), QStringLiteral("2031/01/03"), 1), QStringLiteral("2031/01/07"));
}

TEST(IchijiRules, CancelReopensTheLoanItTookBack) {
    TestRows rows;
    IchijiScene w(rows);
    const int otherLoan = w.loan(w.accn, w.other, 1);
    // Starts empty, so the loan that pSetRental adds is the first entry and can be handed to the
    // cancel below.
    TRentalDataList list;
    TRentalScan scan = w.scan(list, 2);
    const TRentalDecision d = fChkIchijiRental(scan, ichijiQuiet());
    // Asserted, not just expected: without a loan to take back, the steps below would prove
    // nothing.
    ASSERT_EQ(d.takeBackId, otherLoan);
    // One call does both halves: it closes the other user's loan by setting its return date and
    // writes the new temporary loan.
    pSetRental(scan, d, list);
    EXPECT_FALSE(
        scalar(QStringLiteral("select return_date is null from rental where id = %1").arg(otherLoan)).toBool());
    cpCancelRental(list.first());
    // Looks for the open loan by copy, not by id: after the cancel the copy must be out to the
    // other user again.
    EXPECT_EQ(scalar(QStringLiteral("select user_id from rental where lib_id = '001' and accn = '%1'"
                                    " and return_date is null")
                         .arg(w.accn))
                  .toString(),
              w.other);
}

namespace {

class IchijiScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The operator comes first so that its settings are the current ones before a test opens
        // the screen.
        counter = std::make_unique<IchijiCounter>(rows);
        scene = std::make_unique<IchijiScene>(rows);
    }
    void TearDown() override {
        // The screen goes first, while its operator is still logged in; resetting counter then
        // puts the previous operator back.
        form.reset();
        scene.reset();
        counter.reset();
    }
    // Not part of SetUp, because the menu test creates its own screen. The fields are found by
    // object name, so renaming one in the form leaves a null pointer here.
    void open() {
        form = openScreen<TfIchijiRental>();
        sno = form->findChild<QLineEdit*>(QStringLiteral("edtSno"));
        bno = form->findChild<QLineEdit*>(QStringLiteral("edtBno"));
        grid = form->findChild<QTableWidget*>(QStringLiteral("DrawGrid1"));
    }
    static void scan(QLineEdit* field, const QString& code) { scanInto(field, code); }
    // The rectangle is in viewport coordinates, hence the click on the viewport and not on the
    // table. The cell must hold an item.
    void click(int row, int col) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, col)).center());
    }
    QString label(const char* name) { return form->findChild<QLabel*>(QLatin1String(name))->text(); }

    // Declared first and so destroyed last, after the scene and operator that were built from it.
    TestRows rows;
    std::unique_ptr<IchijiCounter> counter;
    std::unique_ptr<IchijiScene> scene;
    // No answer function is set, so every recorded pop-up is answered yes and the cancel and the
    // forced return go through.
    PopRecorder pops;
    MsgRecorder boxes;
    std::unique_ptr<TfIchijiRental> form;
    // These three point into form, which owns them; they are valid only between open() and the
    // reset in TearDown.
    QLineEdit* sno = nullptr;
    QLineEdit* bno = nullptr;
    QTableWidget* grid = nullptr;
};

}  // namespace

TEST_F(IchijiScreen, OpensAsTheMenuDoesAndStaysOpen) {
    pintNextForm = 0;
    // A marker that differs from the expected empty label: if the inspection never ran, the check
    // below would fail instead of passing by accident.
    QString loaded = QStringLiteral("?");
    EXPECT_TRUE(openedByMenuStaysOpen(203, scene->user, "edtSno", [&](QDialog* screen) {
        EXPECT_TRUE(qobject_cast<TfIchijiRental*>(screen));
        loaded = screen->findChild<QLabel*>(QStringLiteral("lblUserId"))->text();
    }));
    EXPECT_TRUE(loaded.isEmpty());  // no user is handed over to this screen
    // Closing with F12 must not request another screen.
    EXPECT_EQ(pintNextForm, 0);
}

// A temporary loan fulfils no reservation and asks nothing about one; the cancel of the
// loan on the screen's list restores every reservation it moved.
TEST_F(IchijiScreen, HoldShelfMovesSilentlyAndTheCancelRestoresIt) {
    struct Case {
        const char* name;
        QStringList queue;  // who:copy, in queue order; m the scanning user, o another, a none
        // One reserveState string per queue entry, in the same order.
        QStringList after;
    };
    // In the second case S is scanned: the first reservation changes from S to X, which leaves the
    // second with "-". In the last, the hold without a user keeps its copy but loses valid_flg,
    // hence "S!".
    const Case cases[] = {
        {"not on the hold shelf while another waits", {"o:-"}, {"-"}},
        {"K holds the copy, L another: K takes L's copy, L waits", {"o:S", "o:X"}, {"X", "-"}},
        {"the user's own reservation holds it as the last holder: it waits again and stays open", {"m:S"}, {"-"}},
        {"a free hold of the copy is dropped", {"a:S"}, {"S!"}},
    };
    // Opened once for all cases, so each one also shows that scanning the next user works on a
    // screen already used.
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRows caseRows;
        IchijiScene w(caseRows);
        QVector<int> ids;
        QStringList before;
        for (int i = 0; i < c.queue.size(); ++i) {
            // An entry is split at the colon: "o:X" gives who = "o" and put = "X". Each "o" adds a
            // new user, so two waiting entries belong to different people, and "a" leaves the user
            // id empty.
            const QString who = c.queue[i].section(QLatin1Char(':'), 0, 0);
            const QString put = c.queue[i].section(QLatin1Char(':'), 1);
            const QString uid = who == QLatin1String("m")   ? w.user
                                : who == QLatin1String("o") ? w.rows.addUser()
                                                            : QString();
            const int id = w.rows.addReservation(w.bookId, uid,
                                                 put == QLatin1String("S")   ? w.accn
                                                 : put == QLatin1String("X") ? w.copyX
                                                                             : QString());
            // Sets the queue position explicitly, so the order of the case list decides who comes
            // first.
            exec(QStringLiteral("update reserve set sort_no = %1 where lib_id = '001' and id = %2").arg(i + 1).arg(id));
            ids << id;
            before << reserveState(id, w);
        }
        // The recorder is shared by the cases; without the clear, the comparison with exactly one
        // 00112 would fail from the second case on.
        pops.calls.clear();
        scan(sno, w.user);
        ASSERT_EQ(label("lblUserId"), w.user);
        scan(bno, w.accn);
        EXPECT_EQ(pops.codes(), QStringList{QStringLiteral("00112")});
        const QString loan =
            scalar(QStringLiteral("select id || ' ' || rental_flg || ' ' || to_char(term_date, 'YYYY/MM/DD')"
                                  " from rental where lib_id = '001' and accn = '%1'"
                                  " and return_date is null")
                       .arg(w.accn))
                .toString();
        // section from 1 drops the id, which is not predictable, and leaves kind and due date.
        EXPECT_EQ(loan.section(QLatin1Char(' '), 1), QStringLiteral("2 ") + ichijiToday());
        QStringList after;
        for (int id : ids) after << reserveState(id, w);
        EXPECT_EQ(after, c.after);
        // Row 0 is present even when nothing is listed, so one loan makes two rows and loans start
        // at row 1.
        ASSERT_EQ(grid->rowCount(), 2);
        EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral(" ") + w.accn);
        EXPECT_TRUE(label("lblLend_sum").isEmpty());

        click(1, 0);  // the cancel mark
        EXPECT_EQ(pops.codes().last(), QStringLiteral("00105"));
        // Counts returned loans too: a cancel removes the row altogether, whereas the forced
        // return in the next test closes the loan.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental where lib_id = '001' and accn = '%1'").arg(w.accn))
                      .toInt(),
                  0);
        QStringList undone;
        for (int id : ids) undone << reserveState(id, w);
        EXPECT_EQ(undone, before);
        EXPECT_EQ(grid->rowCount(), 1);
    }
}

TEST_F(IchijiScreen, ListsTemporaryLoansOnlyAndKeepsCountsEmpty) {
    const QString ordinary = rows.addCopy();
    scene->loan(ordinary, scene->user, 1);
    const QString older = rows.addCopy();
    // Three days old, so that the loan made today has to be placed above it.
    scene->loan(older, scene->user, 2, QDate::currentDate().addDays(-3));
    open();
    scan(sno, scene->user);
    // The user has two loans out, but only the temporary one adds a row.
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral(" ") + older);
    scan(bno, scene->accn);
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral(" ") + scene->accn);  // newest first
    EXPECT_EQ(grid->columnCount(), 8);                                       // no extension column
    for (const char* l : {"lblLend_sum", "lblMediaLendBase", "lblMediaLendBaseCnt"})
        EXPECT_TRUE(label(l).isEmpty()) << l;
    // The loan screen's list never shows temporary loans.
    EXPECT_EQ(pGetRentalData(scene->user).size(), 1);
    // The user's own temporary loan again: refused, nothing closes it.
    scan(bno, scene->accn);
    // The refusal must leave the list as it was, with neither a second entry nor a closed loan.
    EXPECT_EQ(pops.codes().last(), QStringLiteral("00205"));
    EXPECT_EQ(grid->rowCount(), 3);
    // Force return from the list.
    click(2, 1);
    EXPECT_EQ(pops.codes().last(), QStringLiteral("00106"));
    EXPECT_FALSE(
        scalar(QStringLiteral("select return_date is null from rental where lib_id = '001' and accn = '%1'").arg(older))
            .toBool());
    // The older loan stood in row 2 below the new one; once returned it leaves the list.
    EXPECT_EQ(grid->rowCount(), 2);
}

TEST_F(IchijiScreen, ModeCodesAndKeys) {
    open();
    scan(sno, scene->user);
    ASSERT_EQ(label("lblUserId"), scene->user);
    // "0010" resets this screen.
    scan(bno, QStringLiteral("0010"));
    EXPECT_TRUE(label("lblUserId").isEmpty());
    EXPECT_TRUE(form->isVisible());
    // F3 resets too while temporary loans are in use.
    scan(sno, scene->user);
    // Sent to the book field, which shows that the key works wherever the cursor is left after a
    // user scan.
    QTest::keyClick(bno, Qt::Key_F3);
    EXPECT_TRUE(label("lblUserId").isEmpty());
    EXPECT_TRUE(form->isVisible());
    // A book before any user: the information box.
    scan(bno, scene->accn);
    // Read from the message box recorder, since this code does not come through the circulation
    // pop-ups. The F3 above has just cleared the user, which creates the situation.
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00144"));
    // "0001" opens the loan screen without the user.
    scan(sno, scene->user);
    scan(bno, QStringLiteral("0001"));
    EXPECT_FALSE(form->isVisible());
    // The screen only hides and leaves the code of the next one here. The empty parameter shows
    // that the scanned user is not passed on.
    EXPECT_EQ(pintNextForm, 202);
    EXPECT_TRUE(pstrNextParam.isEmpty());
    // These globals outlive the test, so the pending request is cleared for whichever test runs
    // next.
    pintNextForm = 0;
    pintNextMenu = 0;
}
