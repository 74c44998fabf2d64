// A whole school's older backup converted as the program converts it, then used: the
// librarian logs in with the old password and the counter lends and takes back a copy.
#include <gtest/gtest.h>

#include <QDate>
#include <QSet>
#include <QTemporaryDir>

#include "circulation/LoanRules.h"
#include "circulation/ReturnRules.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "shell/Login.h"
#include "tests/tools/migrate/SchoolArchive.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/MigrateRun.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

namespace {
// A fifth of the whole school keeps the binary quick; bench_migrate converts the whole one.
constexpr int kDivisor = 5;

// Copies the value on construction and puts it back on destruction, so a global changed by the
// test returns to its old state even when an ASSERT ends the test early. It holds a reference, so
// the variable must outlive it.
template <class T>
struct Restore {
    T& ref;
    T saved;
    explicit Restore(T& r) : ref(r), saved(r) {}
    ~Restore() { ref = saved; }
};
}  // namespace

TEST(WholeSchoolConversion, AConvertedSchoolYearLogsInLendsAndTakesBack) {
    workDb();
    // The same in-memory school is written into the archive and later used to work out the
    // expected values, so nothing may change it between the two.
    const TSchool school = cfMakeSchool(cfSchoolSize(kDivisor));
    QTemporaryDir dir;
    const QString kzp = dir.filePath(QStringLiteral("school.kzp"));
    cpWriteSchoolArchive(school, kzp);

    LiveConversion conv(QStringLiteral("whole"));
    // The login further down works on these two globals. Both guards are declared after `conv`, so
    // they put the old values back before the conversion fixture is destroyed.
    Restore<QString> lib(pstrLibCode);
    Restore<TAuthoperate> op(precAuthoperate);
    // An empty text means the conversion went through. The comparison is made as std::string so
    // that a failure prints the returned text readably.
    ASSERT_EQ(conv.convert(kzp).toStdString(), std::string());
    EXPECT_TRUE(conv.boxes.calls.empty());
    const TMigrateRun& run = conv.run;
    auto liveValue = [&](const QString& sql) { return conv.value(sql); };
    // Three figures worked out from the source: users in group "1" are the pupils, each user with
    // an old grade yields one history row, and a loan without a valid return date is still out.
    int pupils = 0, history = 0, stillOut = 0;
    for (const TSchoolUser& u : school.users) {
        pupils += u.group == QLatin1String("1");
        history += !u.oldGrade.isEmpty();
    }
    for (const TSchoolLoan& l : school.loans) stillOut += !l.returned.isValid();

    // Every row the school wrote arrives; the placeholders and defaults the conversion adds
    // are counted where it adds them.
    struct Count {
        // Expected numbers come from the generated school where its size decides them. The small
        // fixed ones belong to masters whose row count does not depend on the divisor.
        const char* table;
        qsizetype expected;
    } counts[] = {
        {"m_user", school.users.size()},
        {"m_user_history", history},
        {"m_grade", school.grades.size()},
        {"m_class", school.classes.size()},
        {"m_kind_user1", 2},
        {"m_use_limit", 2},
        {"book", school.records.size()},
        {"book_local", school.copies.size()},
        {"book_writer", school.bookWriters},
        {"book_keyword", school.keywords},
        {"book_item", school.items},
        {"m_writername", school.writerNames.size()},
        {"rental", school.loans.size()},
        {"reserve", school.reserves.size()},
        {"m_authoperate", school.operators.size()},
        {"m_calen", school.calendar.size()},
        {"m_commend", school.commends},
        {"m_award", school.awards},
        {"m_writerdiv", 4},
        {"m_possess", 2},
        {"m_putplace", 5},
        {"m_estimate", 2},
        {"m_recept", 1},
        {"m_present", 1},
        {"m_loss", 3},
        {"m_askmarc", 2},
        {"m_bk_label", 2},
        {"m_library", 1},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each
    // table that differs, and the trace names it.
    for (const Count& c : counts) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(liveValue(QStringLiteral("select count(*) from ") + QLatin1String(c.table)),
                  QString::number(c.expected));
    }

    // A few rows exactly.
    const QString g = QStringLiteral("m_grade"), k = QStringLiteral("m_class");
    const TSchoolUser& second = school.users[1];  // a second-year pupil, with last year's class
    // The history expectation below needs a pupil who was at the school last year. Should the
    // generator ever order its users differently, the test stops here instead of comparing the
    // wrong person.
    ASSERT_EQ(second.grade, QStringLiteral("2"));
    const TSchoolRecord& rec = school.records[0];
    const TSchoolCopy& copy = school.copies[0];
    // The first returned loan and the first open one are picked as samples. Both iterators are
    // dereferenced later, so the ASSERTs that follow must rule out end() first.
    const auto returned = std::find_if(school.loans.begin(), school.loans.end(),
                                       [](const TSchoolLoan& l) { return l.returned.isValid(); });
    const auto open = std::find_if(school.loans.begin(), school.loans.end(),
                                   [](const TSchoolLoan& l) { return !l.returned.isValid(); });
    ASSERT_NE(returned, school.loans.end());
    ASSERT_NE(open, school.loans.end());
    // A loanId above 0 marks a reservation that a loan has met; its converted row must carry the
    // lending date of that loan.
    const auto met = std::find_if(school.reserves.begin(), school.reserves.end(),
                                  [](const TSchoolReserve& r) { return r.loanId > 0; });
    ASSERT_NE(met, school.reserves.end());
    // Builds from the source the same pipe-separated text that loanSql reads from the database. A
    // loan's copy and user are positions counted from 0 in the school's lists, and the user id is
    // upper-cased because the conversion stores it that way.
    const auto loanText = [&](const TSchoolLoan& l) {
        return QStringList{school.copies[l.copy].accn, school.users[l.user].id.toUpper(), l.lent.toString(Qt::ISODate),
                           l.due.toString(Qt::ISODate),
                           l.returned.isValid() ? l.returned.toString(Qt::ISODate) : QStringLiteral("out")}
            .join(u'|');
    };
    // concat_ws skips nulls, so without the coalesce an open loan would give four fields instead
    // of five. The word "out" fills the place on both sides, and %1 takes the loan's id.
    const QString loanSql = QStringLiteral(
        "select concat_ws('|', accn, user_id, rental_date, term_date, coalesce(return_date::text, 'out'))"
        " from rental where id = %1");
    // Each entry compares one database text with one built from the source, several columns joined
    // by '|', so a single comparison covers a row. Codes pass through run.widen because the
    // conversion stores them in widened form. In the copy's label the separator is a backslash
    // followed by the letter n, not a line break.
    struct Spot {
        const char* name;
        QString sql, expected;
    } spots[] = {
        {"a pupil: id upper-cased, codes widened",
         QStringLiteral(
             "select concat_ws('|', kind_user1_id, grade_id, class_id, attend_no, user_name, user_name_yomi) from m_user"
             " where id = '%1'")
             .arg(second.id.toUpper()),
         QStringList{run.widen(QStringLiteral("m_kind_user1"), QStringLiteral("1")), run.widen(g, second.grade),
                     run.widen(k, second.cls), QString::number(second.attend), second.name, second.yomi}
             .join(u'|')},
        {"the pupil's last year",
         QStringLiteral(
             "select concat_ws('|', up_date, grade_id, class_id, attend_no) from m_user_history where user_id = '%1'")
             .arg(second.id.toUpper()),
         QStringList{QStringLiteral("2024-04-01"), run.widen(g, second.oldGrade), run.widen(k, second.oldCls),
                     QString::number(second.oldAttend)}
             .join(u'|')},
        // The writers' reading list is made again from the record's writers, comma-separated.
        {"a record with its publisher and writers",
         QStringLiteral(
             "select concat_ws('|', title1, title1_yomi, publica, pubyear, class_mark, writerlist_yomi, isbn13) from book"
             " where book_id = 1"),
         QStringList{rec.title, rec.yomi, rec.publisher, rec.pubyear, rec.ndc, rec.writerYomi.join(u','), rec.isbn13}
             .join(u'|')},
        // The roles are named from the school's own role master (the new installation has none).
        {"its writers with their roles", QStringLiteral("select writerlist from book where book_id = 1"),
         [&] {
             // The writer at position i gets the role at position i, giving a text like
             // first【著】,second【絵】. The array has two entries, so this check needs a first record
             // with no more than two writers.
             const char16_t* const roles[] = {u"著", u"絵"};
             QStringList l;
             for (int i = 0; i < rec.writers.size(); ++i)
                 l << rec.writers[i] + u'【' + QString::fromUtf16(roles[i]) + u'】';
             return l.join(u',');
         }()},
        {"its author",
         QStringLiteral(
             "select concat_ws('|', writer_name, writer_namey, writerdiv_id) from book_writer where book_id = 1 and seq = 1"),
         QStringList{rec.writers[0], rec.writerYomi[0], QStringLiteral("1")}.join(u'|')},
        {"a copy",
         QStringLiteral(
             "select concat_ws('|', book_id, hon_possess_id, hon_putplace_id, class_mark, price, rece_date, label_str)"
             " from book_local where accn = '%1'")
             .arg(copy.accn),
         QStringList{QString::number(copy.record), run.widen(QStringLiteral("m_possess"), copy.possess),
                     run.widen(QStringLiteral("m_putplace"), copy.shelf), rec.ndc, QString::number(copy.price),
                     copy.received.toString(Qt::ISODate), rec.ndc + QStringLiteral("\\n") + rec.yomi.left(1)}
             .join(u'|')},
        {"a returned loan", loanSql.arg(returned->id), loanText(*returned)},
        {"a loan still out", loanSql.arg(open->id), loanText(*open)},
        {"loans still out", QStringLiteral("select count(*) from rental where return_date is null"),
         QString::number(stillOut)},
        {"a reservation met by a loan",
         QStringLiteral("select concat_ws('|', book_id, user_id, rental_date) from reserve where id = %1").arg(met->id),
         QStringList{QString::number(met->record), school.users[met->user].id.toUpper(),
                     std::find_if(school.loans.begin(), school.loans.end(),
                                  [&](const TSchoolLoan& l) { return l.id == met->loanId; })
                         ->lent.toString(Qt::ISODate)}
             .join(u'|')},
        {"closed days", QStringLiteral("select count(*) from m_calen where y_flg = 1"),
         QString::number(
             std::count_if(school.calendar.begin(), school.calendar.end(), [](const auto& d) { return d.second; }))},
        {"the counter operator's rights",
         QStringLiteral(
             "select string_agg(menudiv_id || '/' || menu_id, ',' order by menudiv_id, menu_id) from m_opemenu"
             " where authoperate_id = 2 and valid_flg = 1"),
         QStringLiteral("1/-1,1/1,2/-1,2/1")},
    };
    // Runs the rows one after another and goes on after a mismatch; std::string keeps both texts
    // readable in the failure message.
    for (const Spot& s : spots) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(liveValue(s.sql).toStdString(), s.expected.toStdString());
    }

    // The login screen's check, with the old keypad passwords ("A" and "B" are 0 and 1).
    precAuthoperate = TAuthoperate{};
    // The operator record has just been cleared, so the ids checked below must come from the
    // logins themselves. A password that belongs to no operator is refused.
    EXPECT_FALSE(cfCheckLogin(QStringLiteral("passwd"), QStringLiteral("4321")));
    // No operator name is given, so the password alone picks the operator: 019 leads to operator
    // 3. ASSERT is used because precAuthoperate says nothing useful after a failed login.
    ASSERT_TRUE(cfCheckLogin(QStringLiteral("passwd"), QStringLiteral("019")));
    EXPECT_EQ(precAuthoperate.id, 3);
    // A second login takes the place of the first: the record now holds operator 1, who stays
    // logged in for the counter work below.
    ASSERT_TRUE(cfCheckLogin(QStringLiteral("passwd"), QStringLiteral("1234")));
    EXPECT_EQ(precAuthoperate.id, 1);
    EXPECT_EQ(precAuthoperate.auth_name, QStringLiteral("司書"));
    EXPECT_EQ(pstrLibCode, QStringLiteral("001"));

    // Read once and passed on, so that the reading, the lending and the return agree on the date
    // even when midnight falls within the run.
    const QDate today = QDate::currentDate();
    // The loan screen shows a borrower's converted loan with its title and due date.
    const TLendUserRead borrower = cfReadLendUser(school.users[open->user].id.toUpper(), 1, today);
    ASSERT_TRUE(borrower.found);
    const TSchoolCopy& lent = school.copies[open->copy];
    // The copy's number is the link between the borrower's list and the source loan; the list may
    // hold other loans of the same person as well.
    const auto shown = std::find_if(borrower.list.begin(), borrower.list.end(),
                                    [&](const TRentalData& e) { return e.accn == lent.accn; });
    ASSERT_NE(shown, borrower.list.end());
    // A copy names its record by a number counted from 1, while the list is counted from 0: record
    // 1 is school.records[0]. Users and copies, by contrast, are referred to by position.
    EXPECT_EQ(shown->title1, school.records[lent.record - 1].title);
    // The screen's list carries dates as yyyy/MM/dd text, unlike the ISO form the database checks
    // above use.
    EXPECT_EQ(shown->termdate, open->due.toString(QStringLiteral("yyyy/MM/dd")));

    // The counter: a pupil with nothing out borrows a copy on the shelf whose title nobody
    // waits for, as the loan screen does, and the return screen takes it back.
    QSet<int> busyUsers, busyCopies, waited;
    // Open loans alone make a user or a copy busy; both sets hold positions in the school's lists,
    // the same numbers the searches below count through.
    for (const TSchoolLoan& l : school.loans)
        if (!l.returned.isValid()) {
            busyUsers << l.user;
            busyCopies << l.copy;
        }
    // Reservations that a loan has already met count as well. That passes over more titles than
    // strictly needed, but leaves no doubt that nobody is waiting for the one chosen.
    for (const TSchoolReserve& r : school.reserves) waited << r.record;
    // The search runs over the first `pupils` positions, so it depends on the pupils standing
    // ahead of the other users in the school's list.
    int pupil = 0;
    while (pupil < pupils && busyUsers.contains(pupil)) ++pupil;
    int shelf = 0;
    // A copy is suitable when it is not out, has no cause entered and its title is not reserved.
    // The size test stands first, so the copy is not read once the index has reached the end.
    while (shelf < school.copies.size() && (busyCopies.contains(shelf) || !school.copies[shelf].cause.isEmpty() ||
                                            waited.contains(school.copies[shelf].record)))
        ++shelf;
    // Each search stops at its bound when nothing suits. Without these two checks the next line
    // would read past the usable entries.
    ASSERT_LT(pupil, pupils);
    ASSERT_LT(shelf, school.copies.size());
    const QString userId = school.users[pupil].id.toUpper(), accn = school.copies[shelf].accn;
    // The borrower is read afresh as the loan screen would do it. The empty list confirms that the
    // pupil chosen from the source has nothing out in the database either.
    TLendUserRead user = cfReadLendUser(userId, 1, today);
    ASSERT_TRUE(user.found);
    EXPECT_EQ(user.name, school.users[pupil].name);
    EXPECT_TRUE(user.list.isEmpty());
    // The scan gathers what the check needs. Its list is a pointer to the borrower's own list, not
    // a copy, so `user` must stay alive while the scan is in use, and the same list goes to
    // pSetRental.
    TRentalScan scan;
    scan.userId = user.id;
    scan.accn = accn;
    scan.date = today.toString(QStringLiteral("yyyy/MM/dd"));
    scan.time = QStringLiteral("10:00");
    scan.list = &user.list;
    scan.limits = user.limits;
    // fChkRental only decides and pSetRental then writes, so the decision has to be Lend before
    // going on. When it is not, the code of the last message is printed; the isEmpty test is there
    // because last() needs an element.
    const TRentalDecision d = fChkRental(scan, cfReadRentalSettings(true));
    ASSERT_EQ(d.result, TRentalDecision::Lend) << (d.pops.isEmpty() ? std::string() : d.pops.last().code.toStdString());
    // A result of 0 would mean that nothing was lent.
    EXPECT_NE(pSetRental(scan, d, user.list), 0);
    // Exactly one open row for this pupil and copy shows that the loan was written, and written
    // once.
    EXPECT_EQ(liveValue(QStringLiteral(
                            "select count(*) from rental where user_id = '%1' and accn = '%2' and return_date is null")
                            .arg(userId, accn)),
              QStringLiteral("1"));
    // The return is made by the copy's number alone, on the day of the loan and half an hour after
    // it. The result must name the borrower, which it can only get from the open loan.
    const TReturnResult back = pSetReturn(accn, cfReadReturnSettings(), 0, scan.date, QStringLiteral("10:30"));
    EXPECT_TRUE(back.returned);
    EXPECT_EQ(back.element.user_id, userId);
    // Asked without the user id, so an open loan of this copy by anyone would be noticed.
    EXPECT_EQ(
        liveValue(QStringLiteral("select count(*) from rental where accn = '%1' and return_date is null").arg(accn)),
        QStringLiteral("0"));
}
