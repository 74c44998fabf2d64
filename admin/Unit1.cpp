/*
 * Writes single test records into the main database: a book with its copy, a user, or a loan. Each
 * routine takes a plain struct, and the debug form works on the same structs: their defaults fill
 * its edit fields, and a button press gathers the texts into a struct again for the matching
 * routine. A loan is refused unless its user and its copy are found, so those two are made first.
 * The default ids fit together: user 000001 borrows copy 00001.
 */
#include "admin/Unit1.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/WorkRecord.h"
#include "foundation/FuncLoan.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

// The copy's row needs the id of the book row, so the book goes in first: cfInsertNewBook hands
// the lambda an id to insert under, and the id it returns links the copy.
int cfMakeTestBook(const TTestBook& b) {
    db::Connection& conn = cfMainConnection();
    db::Transaction t(conn);
    const int id = cfInsertNewBook(conn, [&](int bookId) {
        db::Query q(conn);
        // Only the title and the kind vary; every test book carries the same ISBN in its four
        // spellings.
        q.setSql(QStringLiteral(
            "insert into book (book_id, input_date, title1, kind_book_id, isbn, isbn_b, isbn13, isbn13_b)"
            " values (:id, now(), :title, :kind, '4860970683', '486-097-0683', '9784860970680',"
            " '978-486-097-0680')"));
        q.bind(QStringLiteral("id"), bookId);
        q.bind(QStringLiteral("title"), b.title1);
        q.bind(QStringLiteral("kind"), b.kindBook);
        q.exec();
    });
    db::Query q(conn);
    // The doubled backslash in the label text puts a backslash and an n into the SQL, not a line
    // break.
    q.setSql(QStringLiteral(
        "insert into book_local (lib_id, accn, book_id, now_possess_id, now_putplace_id, betu_mark, class_mark, auth_mark,"
        " vol_mark, estimate_id, recept_id, present_id, rece_date, input_date, price, zeinuki_price, ren_id,"
        " condition_id, open_flg, ownflg, lost_id, lib_mark, label_str, askmarc_str, valid_flg)"
        " values (:lib, :accn, :id, '0', '0', 'A', '333', 'ﾁ', '1', '1', '1', '1', now(), now(), 2100, 2000, '0',"
        " '0', 0, 0, 0, 'T', 'E\\nル\\n', '2011/ル/', 1)"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("accn"), b.accn);
    q.bind(QStringLiteral("id"), id);
    q.exec();
    // Reached only when neither insert has thrown, so a book without its copy is not committed.
    t.commit();
    return id;
}

// An id that is already taken is not looked for here; the insert itself has to settle it.
void cpMakeTestUser(const TTestUser& u) {
    db::Transaction t(cfMainConnection());
    QueryPtr q = cfMkUpdQuery();
    q->setSql(QStringLiteral("insert into m_user (lib_id, id, kind_user1_id, grade_id, class_id, attend_no, up_date,"
                             " user_name, sex, zaigaku_flg, valid_flg)"
                             " values (:lib, :id, :grp, :grade, :cls, :no, date '2010-04-01', :name, 1, 1, 1)"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), u.id);
    q->bind(QStringLiteral("grp"), u.group);
    q->bind(QStringLiteral("grade"), u.grade);
    q->bind(QStringLiteral("cls"), u.classId);
    q->bind(QStringLiteral("no"), u.attendNo);
    q->bind(QStringLiteral("name"), u.name);
    q->exec();
    t.commit();
}

// The user is checked before the copy, so when both are missing the refusal names the user. Either
// refusal returns 0 before anything is written.
int cfMakeTestRental(const TTestRental& r, QString& refusal) {
    // The caller may pass a string still holding an earlier refusal, and a non-empty text means
    // the loan was refused.
    refusal.clear();
    QString stored;
    if (!cfGetUserIdNoCase(r.userId, stored)) {
        refusal = QStringLiteral("利用者番号がない");
        return 0;
    }
    if (!cfChkAccn(r.accn, 0)) {
        refusal = QStringLiteral("所蔵がない");
        return 0;
    }
    TRentalInfo info;
    // Dates travel as text: 2010-04-01 with 7 days gives "2010/04/01" and the term "2010/04/08".
    // The struct's date has no default, and an invalid date turns both texts into empty strings.
    info.rentaldate = r.date.toString(QStringLiteral("yyyy/MM/dd"));
    info.rentaltime = r.time;
    info.termdate = r.date.addDays(r.days).toString(QStringLiteral("yyyy/MM/dd"));
    return cfInsertRental(r.accn, r.userId, info);
}

#ifndef NDEBUG
TForm1::TForm1(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("簡易作成（書誌、所蔵、貸出）"));
    auto* all = new QVBoxLayout(this);
    all->addWidget(new QLabel(QStringLiteral("項目追加は自由です。"), this));
    // Builds one titled box with its rows and button. Each row passes the address of a member
    // pointer, so creating the field also sets the member; the three calls below set all fourteen
    // before a click can read them.
    const auto group = [&](const QString& title,
                           std::initializer_list<std::pair<QLineEdit**, std::pair<const char*, QString>>> rows,
                           const QString& button, void (TForm1::*click)()) {
        auto* box = new QGroupBox(title, this);
        auto* form = new QFormLayout(box);
        for (const auto& [field, spec] : rows) {
            *field = cfPlaced<QLineEdit>(box, spec.first, spec.second);
            form->addRow(QString::fromUtf8(spec.first), *field);
        }
        auto* b = new QPushButton(button, box);
        form->addRow(b);
        // Connecting by member pointer needs no meta-object for this class; the string form with
        // SLOT() would not find the handlers.
        connect(b, &QPushButton::clicked, this, click);
        all->addWidget(box);
    };
    const TTestBook book;
    const TTestUser user;
    const TTestRental rental;
    group(QStringLiteral("書誌・所蔵"),
          {{&accn, {"accn", book.accn}},
           {&title1, {"title1", book.title1}},
           {&kind_book1_id, {"kind_book1_id", book.kindBook}}},
          QStringLiteral("書誌・所蔵作成"), &TForm1::btnBookClick);
    group(QStringLiteral("利用者"),
          {{&user_id2, {"user_id2", user.id}},
           {&user_name, {"user_name", user.name}},
           {&grade_id, {"grade_id", user.grade}},
           {&class_id, {"class_id", user.classId}},
           {&attend_no, {"attend_no", QString::number(user.attendNo)}},
           {&kind_user1_id, {"kind_user1_id", user.group}}},
          QStringLiteral("利用者データ作成"), &TForm1::btnUserClick);
    // The loan date starts as today because TTestRental leaves its date unset.
    group(QStringLiteral("貸出"),
          {{&user_id, {"user_id", rental.userId}},
           {&accn2, {"accn2", rental.accn}},
           {&rentaldate, {"rentaldate", QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"))}},
           {&rentaltime, {"rentaltime", rental.time}},
           {&rentalNisuu, {"rentalNisuu", QString::number(rental.days)}}},
          QStringLiteral("貸出レコード作成"), &TForm1::btnRentalClick);
}

void TForm1::btnBookClick() {
    try {
        cfMakeTestBook({accn->text(), title1->text(), kind_book1_id->text()});
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
}

void TForm1::btnUserClick() {
    try {
        // An attendance number that is not a number becomes 0 through toInt.
        cpMakeTestUser({user_id2->text(), user_name->text(), grade_id->text(), class_id->text(),
                        attend_no->text().toInt(), kind_user1_id->text()});
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
}

void TForm1::btnRentalClick() {
    try {
        QString refusal;
        // Text that does not fit yyyy/MM/dd gives an invalid date, and a day count that is not a
        // number gives 0, which makes the term date the loan date.
        cfMakeTestRental({user_id->text(), accn2->text(),
                          QDate::fromString(rentaldate->text(), QStringLiteral("yyyy/MM/dd")), rentaltime->text(),
                          rentalNisuu->text().toInt()},
                         refusal);
        // A refusal comes back as text and not as an exception, so it gets its own message; a
        // written loan shows none.
        if (!refusal.isEmpty()) QMessageBox::information(this, windowTitle(), refusal);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
}
#endif

}  // namespace bokla
