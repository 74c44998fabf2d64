// The loan screen driven as the counter drives it: scans are typed characters and Enter,
// pop-ups are answered by keys or by the recorder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "circulation/Circulation.h"
#include "circulation/Rental.h"
#include "circulation/RentalMsgBox.h"
#include "shell/AppError.h"
#include "shell/Main.h"
#include "shell/Navigation.h"
#include "foundation/Func2.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Connection.h"
#include "tests/circulation/CircTest.h"
#include "tests/support/LinkRelay.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A counter operator of its own, logged in for the scope; every reaction "do nothing"
// unless a test sets one.
struct Counter {
    TestRows rows;
    CounterOperator op{
        rows, QStringLiteral("係"), 10,
        QStringLiteral("loose_rental = 1, msgtype_loss = 3, msgtype_lost = 3, msgtype_unknown = 3,"
                       " msgtype_kintai = 3, msgtype_ren_rese = 3, msgtype_me_ren = 3, msgtype_other_ren = 3,"
                       " msgtype_loose = 3, msgtype_rese_wait = 0, priv_chk = 1"),
        QStringLiteral("smallint_1 = 5, smallint_3 = 0, smallint_4 = 0")};
    void set(const QString& s) { op.set(s); }
};

void scan(QLineEdit* field, const QString& code) { scanInto(field, code); }

int openLoans(const QString& user) {
    return scalar(QStringLiteral("select count(*) from rental where lib_id = '001' and user_id = '%1'"
                                 " and return_date is null")
                      .arg(user))
        .toInt();
}

class RentalScreen : public ::testing::Test {
protected:
    void SetUp() override {
        counter = std::make_unique<Counter>();
        group = rows.addGroup(QStringLiteral("画面"), true);
        UserRow u;
        u.group = group;
        user = rows.addUser(u);
        other = rows.addUser(u);
        book = rows.addCopy();
        book2 = rows.addCopy();
    }
    void open() {
        form = openScreen<TfRental>();
        sno = form->findChild<QLineEdit*>(QStringLiteral("edtSno"));
        bno = form->findChild<QLineEdit*>(QStringLiteral("edtBno"));
        grid = form->findChild<QTableWidget*>(QStringLiteral("DrawGrid1"));
    }
    QString label(const char* name) { return form->findChild<QLabel*>(QLatin1String(name))->text(); }
    void TearDown() override { form.reset(); }

    std::unique_ptr<Counter> counter;
    TestRows rows;
    PopRecorder pops;
    MsgRecorder boxes;
    QString group, user, other, book, book2;
    std::unique_ptr<TfRental> form;
    QLineEdit* sno = nullptr;
    QLineEdit* bno = nullptr;
    QTableWidget* grid = nullptr;
};

}  // namespace

TEST_F(RentalScreen, OpensAsTheMenuDoesWithTheHandedOverUser) {
    pintNextForm = 0;
    QString loaded;
    EXPECT_TRUE(openedByMenuStaysOpen(202, user, "edtBno", [&](QDialog* screen) {
        loaded = screen->findChild<QLabel*>(QStringLiteral("lblUserId"))->text();
    }));
    EXPECT_EQ(loaded, user);
    EXPECT_EQ(pintNextForm, 0);
}

TEST_F(RentalScreen, UserCardThenBooks) {
    open();
    scan(sno, user);
    EXPECT_EQ(label("lblUserId"), user);
    EXPECT_TRUE(bno->hasFocus());
    scan(bno, book);
    scan(bno, book2);
    EXPECT_EQ(openLoans(user), 2);
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral(" ") + book2);  // newest first
    EXPECT_TRUE(label("lblLend_sum").startsWith(QStringLiteral("貸出中 2点")));
    EXPECT_EQ(label("lblMediaLendBase"), QStringLiteral("図書はこれ以上借りられません"));
    EXPECT_EQ(pops.codes(), (QStringList{QStringLiteral("00112"), QStringLiteral("00112")}));
    // The third ordinary copy is over the group's limit of two.
    const QString third = rows.addCopy();
    scan(bno, third);
    EXPECT_EQ(openLoans(user), 2);
    EXPECT_EQ(pops.codes().last(), QStringLiteral("00108"));
    EXPECT_TRUE(bno->text().isEmpty());
}

// The grid keeps its cells from one user to the next: each one must show the new user's
// value, the cancel picture only on the loans made here.
TEST_F(RentalScreen, TheNextUsersListReplacesEveryCellOfTheLast) {
    const QString older = rows.addCopy();
    rows.addLoan({older, other, true, 1, QDate::currentDate().addDays(-1)});
    open();
    scan(sno, user);
    scan(bno, book);
    scan(bno, book2);
    ASSERT_EQ(grid->rowCount(), 3);
    auto picture = [&](int row, int col) { return grid->item(row, col)->data(Qt::DecorationRole).value<QPixmap>(); };
    ASSERT_FALSE(picture(1, 0).isNull());  // lent here: it may be cancelled
    scan(sno, other);
    ASSERT_EQ(label("lblUserId"), other);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral(" ") + older);
    EXPECT_TRUE(picture(1, 0).isNull());
    EXPECT_FALSE(picture(1, 1).isNull());
    EXPECT_FALSE(grid->item(1, 6)->text().trimmed().isEmpty());  // its due date
    // Back to the first user: both loans again, in the cells the other user's row used.
    scan(sno, user);
    ASSERT_EQ(grid->rowCount(), 3);
    QStringList shown{grid->item(1, 3)->text(), grid->item(2, 3)->text()};
    shown.sort();
    QStringList lent{QStringLiteral(" ") + book, QStringLiteral(" ") + book2};
    lent.sort();
    EXPECT_EQ(shown, lent);
}

// Whatever the rows were before (another user's list, a loan added above them, rows added
// or taken away), every cell shows the list as it is now: texts, pictures, colour and
// alignment as a row written afresh has them.
TEST_F(RentalScreen, EveryRowShowsTheListAfterAnySequenceOfScans) {
    const QString none = rows.addUser([&] {
        UserRow u;
        u.group = group;
        return u;
    }());
    const QString c1 = rows.addCopy(), c2 = rows.addCopy(), c3 = rows.addCopy();
    rows.addLoan({c1, user, true, 1, QDate::currentDate().addDays(-1)});
    rows.addLoan({c2, other, true, 1, QDate::currentDate().addDays(-2)});
    rows.addLoan({c3, other, true, 1, QDate::currentDate().addDays(-3)});
    struct Step {
        bool card;  // a user's card, else a book label
        QString code;
    };
    struct Case {
        const char* name;
        QVector<Step> steps;
    };
    const QVector<Case> cases{
        {"two loans on an empty list", {{true, none}, {false, book}, {false, book2}}},
        {"a shorter list, then a loan above its row", {{true, other}, {true, user}, {false, book}}},
        {"a longer list after a shorter one, then an empty one and a loan",
         {{true, user}, {true, other}, {true, none}, {false, book2}}},
        {"back to a user lent to here", {{true, none}, {false, book}, {true, other}, {true, none}}},
    };
    const QColor body = cfWinColor(0xC0FFFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("delete from rental where accn in ('%1', '%2')").arg(book, book2));
        open();
        for (const Step& step : c.steps) {
            scan(step.card ? sno : bno, step.code);
            const TRentalDataList& list = form->rentalData();
            ASSERT_EQ(grid->rowCount(), 1 + list.size()) << qPrintable(step.code);
            for (int r = 0; r < list.size(); ++r) {
                SCOPED_TRACE(r);
                const int row = r + 1;
                auto cell = [&](int col) { return grid->item(row, col); };
                auto picture = [&](int col) { return cell(col)->data(Qt::DecorationRole).value<QPixmap>(); };
                for (int col = 0; col < grid->columnCount(); ++col) {
                    ASSERT_NE(cell(col), nullptr) << col;
                    EXPECT_EQ(cell(col)->background().color(), body) << col;
                }
                EXPECT_EQ(picture(0).isNull(), list[r].nowflg != 1);
                for (int col : {1, 2, 4}) EXPECT_FALSE(picture(col).isNull()) << col;
                const int last = grid->columnCount() - 1;  // after the extensions' column
                for (int col : {3, 5, 6, 7, 8}) EXPECT_TRUE(picture(col).isNull()) << col;
                EXPECT_EQ(cell(3)->text(), QStringLiteral(" ") + list[r].accn);
                EXPECT_EQ(cell(5)->text(), QStringLiteral(" ") + list[r].title1);
                EXPECT_EQ(cell(6)->text(), QStringLiteral(" ") + list[r].termdate);
                EXPECT_EQ(cell(7)->text(), list[r].extendcnt + QStringLiteral(" "));
                EXPECT_EQ(cell(7)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
                EXPECT_TRUE(cell(last)->text().isEmpty());
                EXPECT_EQ(cell(6)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
                EXPECT_EQ(cell(3)->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));
                EXPECT_EQ(grid->rowHeight(row), 43);
            }
        }
        form.reset();
    }
}

// The scan field that has the focus is drawn in the counter's yellow, the other in the
// window's colours; the colour follows the focus from field to field.
TEST_F(RentalScreen, TheFocusedScanFieldIsDrawnYellow) {
    open();
    const QColor yellow(0xF9, 0xF5, 0x86);
    auto inside = [](QLineEdit* f) { return f->grab().toImage().pixelColor(f->width() - 6, f->height() / 2); };
    sno->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sno->hasFocus(); }));
    EXPECT_EQ(inside(sno), yellow);
    EXPECT_NE(inside(bno), yellow);
    scan(sno, user);
    ASSERT_TRUE(bno->hasFocus());
    EXPECT_EQ(inside(bno), yellow);
    EXPECT_NE(inside(sno), yellow);
    EXPECT_EQ(inside(sno), sno->palette().color(QPalette::Base));
}

// The screen keeps the operator's settings from scan to scan while their cached rows stay
// as they were read; once either row is read again, the next scan goes by it.
TEST_F(RentalScreen, ASettingReadAgainWhileTheScreenIsOpenRulesTheNextScan) {
    const QString third = rows.addCopy();
    counter->set(QStringLiteral("priv_chk = 1"));
    open();
    scan(sno, user);
    scan(bno, book);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_FALSE(grid->item(1, 5)->text().trimmed().isEmpty());  // the title is shown
    ASSERT_FALSE(pops.calls.empty());
    EXPECT_EQ(pops.calls.back().time, 500);
    // Titles hidden and another completion time: each takes effect at the next scan.
    counter->set(QStringLiteral("priv_chk = 0"));
    scan(bno, book2);
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral(" ") + book2);
    EXPECT_TRUE(grid->item(1, 5)->text().isEmpty());
    counter->op.setYobi(QStringLiteral("smallint_1 = 7"));
    scan(sno, other);
    scan(bno, third);
    EXPECT_EQ(openLoans(other), 1);
    EXPECT_EQ(pops.calls.back().code, QStringLiteral("00112"));
    EXPECT_EQ(pops.calls.back().time, 700);
}

// Each pop-up shows its own message's text, read once while the screen is open; a screen
// opened later reads the texts again.
TEST_F(RentalScreen, PopUpsShowTheirOwnTextsAndANewScreenReadsThemAgain) {
    const QString before = cfGetMsg(QStringLiteral("I"), QStringLiteral("00070"));
    struct Restore {
        QString text;
        ~Restore() {
            exec(QStringLiteral("update message_mst set msg_text = '%1' where msg_syu = 'I' and msg_cd = '00070'")
                     .arg(QString(text).replace(QLatin1Char('\''), QLatin1String("''"))));
        }
    } restore{before};
    open();
    // An unknown card, the user, an unknown book code; twice, so each text is asked again.
    for (int round = 0; round < 2; ++round) {
        scan(sno, QStringLiteral("NOSUCHUSER"));
        scan(sno, user);
        scan(bno, QStringLiteral("ZZZ"));
    }
    ASSERT_EQ(pops.codes(), (QStringList{QStringLiteral("00070"), QStringLiteral("00071"), QStringLiteral("00070"),
                                         QStringLiteral("00071")}));
    for (const RentalMsgCall& c : pops.calls) {
        EXPECT_FALSE(c.text.isEmpty()) << c.code.toStdString();
        EXPECT_EQ(c.text, cfGetMsg(QStringLiteral("I"), c.code)) << c.code.toStdString();
    }
    exec(QStringLiteral("update message_mst set msg_text = '別の文' where msg_syu = 'I' and msg_cd = '00070'"));
    form.reset();
    open();
    scan(sno, QStringLiteral("NOSUCHUSER"));
    ASSERT_EQ(pops.last(), QStringLiteral("00070"));
    EXPECT_EQ(pops.calls.back().text, QStringLiteral("別の文"));
}

TEST_F(RentalScreen, UnknownCodesAndNoUser) {
    open();
    scan(bno, book);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00144"));
    EXPECT_EQ(openLoans(user), 0);
    scan(sno, QStringLiteral("NOSUCHUSER"));
    EXPECT_EQ(pops.codes().last(), QStringLiteral("00070"));
    EXPECT_TRUE(label("lblUserId").isEmpty());
    scan(sno, user);
    scan(bno, QStringLiteral("ZZZ"));
    EXPECT_EQ(pops.codes().last(), QStringLiteral("00071"));
    // A user's card in the book field switches the user without lending.
    scan(bno, other);
    EXPECT_EQ(label("lblUserId"), other);
    EXPECT_EQ(openLoans(other), 0);
}

TEST_F(RentalScreen, AnOverdueUserWhoMayNotBorrowStillSwitchesByCard) {
    // The code is classified before the overdue stop: a card or an unknown code in the book
    // field of such a user is a card or an unknown code, a copy is refused.
    counter->set(QStringLiteral("loose_rental = 0"));
    rows.addLoan({rows.addCopy(), user, true, 1, QDate::currentDate().addDays(-30)});
    open();
    scan(sno, user);
    ASSERT_EQ(label("lblUserId"), user);
    scan(bno, QStringLiteral("ZZZ"));
    EXPECT_EQ(pops.codes().last(), QStringLiteral("00071"));
    scan(bno, book);
    EXPECT_EQ(pops.codes().last(), QStringLiteral("00115"));
    EXPECT_EQ(openLoans(user), 1);
    scan(bno, other);
    EXPECT_EQ(label("lblUserId"), other);
    EXPECT_EQ(openLoans(other), 0);
}

TEST_F(RentalScreen, RescanAskedAndAnsweredByScanningYes) {
    counter->set(QStringLiteral("msgtype_me_ren = 1"));
    setRentalMsgBoxHook({});  // real pop-ups, answered by keys
    open();
    scan(sno, user);
    scan(bno, book);
    ASSERT_EQ(openLoans(user), 1);
    QStringList seen;
    // Each pop-up that opens gets "1100" + Enter: yes to the question, and the auto-close
    // success pop-up is left to close itself.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != QLatin1String("fRentalMsgBox")) return;
        auto* msg = w->findChild<QLabel*>(QStringLiteral("lblMsg"));
        if (seen.contains(msg->text())) return;
        seen << msg->text();
        if (!w->findChild<QWidget*>(QStringLiteral("imgYes"))->isHidden()) {
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edtBarCode"));
            QTest::keyClicks(edit, QStringLiteral("1100"));
            QTest::keyClick(edit, Qt::Key_Return);
        }
    });
    poll.start(50);
    scan(bno, book);
    poll.stop();
    EXPECT_EQ(scalar(QStringLiteral("select extend_cnt from rental where accn = '%1'").arg(book)).toInt(), 1);
    EXPECT_EQ(form->rentalData().first().extendcnt, QStringLiteral("1"));
    ASSERT_GE(seen.size(), 2);
    EXPECT_EQ(seen[0], cfGetMsg(QStringLiteral("I"), QStringLiteral("00119")));
    EXPECT_EQ(seen[1], cfGetMsg(QStringLiteral("I"), QStringLiteral("00120")));
}

TEST_F(RentalScreen, ListActions) {
    open();
    scan(sno, user);
    scan(bno, book);
    scan(bno, book2);
    ASSERT_EQ(grid->rowCount(), 3);
    // Cancel the newest loan (row 1), then force the other back as lost.
    const QRect cancel = grid->visualItemRect(grid->item(1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cancel.center());
    EXPECT_EQ(pops.codes().last(), QStringLiteral("00105"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental where accn = '%1'").arg(book2)).toInt(), 0);
    ASSERT_EQ(grid->rowCount(), 2);
    const QRect lost = grid->visualItemRect(grid->item(1, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, lost.center());
    EXPECT_EQ(pops.codes().last(), QStringLiteral("00107"));
    EXPECT_EQ(openLoans(user), 0);
    EXPECT_EQ(scalar(QStringLiteral("select lost_id || ':' || unknown_user_id || ':' || sync_flg from book_local"
                                    " where accn = '%1'")
                         .arg(book))
                  .toString(),
              QStringLiteral("1:") + user + QStringLiteral(":1"));
    EXPECT_EQ(
        scalar(QStringLiteral("select naiyo_id from book_local_statuschange_log where accn = '%1'").arg(book)).toInt(),
        3);
    EXPECT_EQ(grid->rowCount(), 1);
}

TEST_F(RentalScreen, HoldShelfNoticeAndModeBarcodes) {
    const int bookId = scalar(QStringLiteral("select book_id from book_local where accn = '%1'").arg(book2)).toInt();
    rows.addReservation(bookId, user, book2);
    open();
    scan(sno, user);
    EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("pnlTorioki"))->isVisible());
    EXPECT_EQ(pops.codes().last(), QStringLiteral("00113"));
    EXPECT_TRUE(label("lblToriokiMsg").startsWith(QStringLiteral("テストの本")));
    // "0001" framed by start and stop characters resets the screen.
    scan(bno, QStringLiteral("A0001B"));
    EXPECT_TRUE(label("lblUserId").isEmpty());
    EXPECT_TRUE(sno->hasFocus());
    scan(sno, QStringLiteral("0100"));
    EXPECT_EQ(form->result(), int(QDialog::Accepted));
    EXPECT_EQ(pintNextForm, 201);
    pintNextForm = 0;
    pintNextMenu = 0;
}

TEST_F(RentalScreen, ClearsItselfAfterIdle) {
    writeIni(QStringLiteral("[Login]\r\nrental_disp_clear=1\r\n"));
    struct Ini {
        ~Ini() { writeIni(QString()); }
    } ini;
    open();
    scan(sno, user);
    ASSERT_EQ(label("lblUserId"), user);
    for (int i = 0; i < 40 && !label("lblUserId").isEmpty(); ++i) QTest::qWait(100);
    EXPECT_TRUE(label("lblUserId").isEmpty());
}

TEST_F(RentalScreen, UserSearchSaysItIsNotThereYet) {
    open();
    QTest::mouseClick(form->findChild<QWidget*>(QStringLiteral("pnlUserSearch")), Qt::LeftButton);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I90001"));
}

namespace {
// The database server restarted under the open screen. By default every session of the
// test database is ended by the server, as a restart ends them, leaving the other test
// binaries' databases alone; BOKLA_TEST_RESTART_SERVER=1 restarts the private cluster
// itself (scripts/pg-local stop, start).
void restartServer() {
    if (qEnvironmentVariableIntValue("BOKLA_TEST_RESTART_SERVER") == 1) {
        for (const char* step : {"stop", "start"}) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(sourceDir() + QStringLiteral("scripts/pg-local"), {QLatin1String(step)});
            p.waitForFinished(120000);
            ASSERT_EQ(p.exitCode(), 0) << p.readAll().constData();
        }
        return;
    }
    superExec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where datname = '") + dbName() +
              QStringLiteral("'"));
    QThread::msleep(200);
}
}  // namespace

TEST_F(RentalScreen, TheNextScanLendsAfterTheServerRestarted) {
    // The program's own error handler, as BoklaDesk installs it.
    cpSetScreenErrorHandler(pAppException);
    struct Handler {
        ~Handler() { cpSetScreenErrorHandler({}); }
    } handler;
    open();
    scan(sno, user);
    ASSERT_EQ(label("lblUserId"), user);
    restartServer();
    scan(bno, book);
    EXPECT_EQ(openLoans(user), 1);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral(" ") + book);
    EXPECT_EQ(pops.codes(), QStringList{QStringLiteral("00112")});
    EXPECT_TRUE(boxes.calls.empty()) << boxes.calls[0].text.toStdString();
    EXPECT_FALSE(cfAppTerminating());
}

// The installed demo operator (operator 1 of the installation data), not a test operator:
// a copy lent to someone else is refused in a pop-up that stays long enough to read, the
// pupil's name and the titles of the own loans are shown, and the count has its number.
TEST(RentalScreenDemoOperator, SeesRefusalsNamesAndTitles) {
    TestRows rows;
    PopRecorder pops;
    MsgRecorder boxes;
    struct Demo {
        int old = precAuthoperate.id;
        Demo() {
            precAuthoperate.id = 1;
            refresh();
        }
        ~Demo() {
            precAuthoperate.id = old;
            refresh();
        }
        static void refresh() {
            cfGetM_Authoperate(true);
            cfGetM_Authoperate_Yobi(true);
        }
    } demo;
    const QString group = rows.addGroup(QStringLiteral("見本"), true);
    UserRow u;
    u.group = group;
    u.name = QStringLiteral("図書　太郎");
    const QString pupil = rows.addUser(u);
    const QString someoneElse = rows.addUser(u);
    const QString title = QStringLiteral("ふしぎな森の本");
    CopyRow c;
    c.bookId = rows.addBook(title);
    const QString mine = rows.addCopy(c);
    const QString lentElsewhere = rows.addCopy();
    rows.addLoan({lentElsewhere, someoneElse});

    auto form = openScreen<TfRental>();
    auto* sno = form->findChild<QLineEdit*>(QStringLiteral("edtSno"));
    auto* bno = form->findChild<QLineEdit*>(QStringLiteral("edtBno"));
    scanInto(sno, pupil);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblUserName"))->text(), u.name);
    const QString count = form->findChild<QLabel*>(QStringLiteral("lblMediaLendBaseCnt"))->text();
    EXPECT_FALSE(count.isEmpty());
    scanInto(bno, mine);
    auto* grid = form->findChild<QTableWidget*>(QStringLiteral("DrawGrid1"));
    ASSERT_GE(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 5)->text().trimmed(), title);
    pops.calls.clear();
    scanInto(bno, lentElsewhere);
    ASSERT_FALSE(pops.calls.empty());
    EXPECT_EQ(pops.calls.front().code, QStringLiteral("00122"));
    EXPECT_GE(pops.calls.front().time, 2000);  // milliseconds
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental where lib_id = '001' and accn = '%1'"
                                    " and return_date is null and user_id = '%2'")
                         .arg(lentElsewhere, pupil))
                  .toInt(),
              0);
}

// The link to the server breaks while two books are scanned, the second while the first
// one's statement waits: each is refused with the server's message (a real box, answered
// with Enter), the number stays in the field, and the second scan is neither taken by the
// first box as its answer nor lost. With the link back the same screen lends both.
TEST_F(RentalScreen, ALostLinkRefusesEachScanWithTheMessageAndKeepsItsNumber) {
    LinkRelay relay(qEnvironmentVariableIntValue("BOKLA_PGPORT"));
    db::Connection linked;
    linked.open(cfDbConnecString(QString(), dbName()) + QStringLiteral("Port=%1;").arg(relay.port()));
    struct Restore {
        db::Connection* was = pconMain;
        ~Restore() {
            pconMain = was;
            cpSetScreenErrorHandler({});
        }
    } restore;
    pconMain = &linked;
    cpSetScreenErrorHandler(pAppException);
    setMsgBoxHook(nullptr);         // real boxes: what a scan typed meanwhile would answer
    auto loansSeenByServer = [&] {  // on the test's own connection
        pconMain = restore.was;
        const int n = openLoans(user);
        pconMain = &linked;
        return n;
    };
    open();
    scan(sno, user);
    ASSERT_EQ(label("lblUserId"), user);

    QStringList shown;  // each box's text and the book field's text while it is up
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->property("read").toBool()) return;
        box->setProperty("read", true);
        shown << box->text() + QLatin1Char('|') + bno->text();
        QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Return); });
    });
    poll.start(20);
    relay.cut();
    queueScan(form->windowHandle(), book);
    queueScan(form->windowHandle(), book2);
    const QString lost = QStringLiteral("サーバーへ接続できません。|");
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 60000);
    EXPECT_EQ(shown, (QStringList{lost + book, lost + book2}));
    EXPECT_EQ(bno->text(), book2);
    EXPECT_EQ(bno->selectedText(), book2);  // the next scan replaces it
    EXPECT_EQ(loansSeenByServer(), 0);

    relay.restore();
    QTest::keyClick(bno, Qt::Key_Return);  // the kept number again
    scan(bno, book);
    EXPECT_EQ(loansSeenByServer(), 2);
    EXPECT_EQ(shown.size(), 2);
    EXPECT_TRUE(bno->text().isEmpty());
}

// A counter's statement waits for another workstation's lock at most the screen's time-out:
// the scan is refused with a message, its number kept; the setting lasts as long as the screen.
TEST_F(RentalScreen, AStatementWaitsAtMostTheCountersTimeOutWhileTheScreenIsOpen) {
    const QString before = scalar(QStringLiteral("show statement_timeout")).toString();
    open();
    scan(sno, user);
    ASSERT_EQ(label("lblUserId"), user);
    EXPECT_EQ(scalar(QStringLiteral("show statement_timeout")).toString(), QStringLiteral("8s"));
    db::Connection other;
    other.open(cfDbConnecString(QString(), dbName()));
    db::Transaction holding(other);
    db::Query lock(other);
    lock.setSql(QStringLiteral("select 1 from m_user where lib_id = '001' and id = :id for update"));
    lock.bind(QStringLiteral("id"), user);
    lock.open();
    scan(bno, book);
    other.rollback();
    EXPECT_EQ(openLoans(user), 0);
    EXPECT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(bno->text(), book);
    form.reset();
    EXPECT_EQ(scalar(QStringLiteral("show statement_timeout")).toString(), before);
}
