#pragma once
// Single test records for a developer: a record with one copy, a user, or a loan. The form is
// built into debug builds only, and nothing in the program opens it; the writing routines are
// plain routines the tests use.
#include <QDate>
#include <QString>

#include <QDialog>

class QLineEdit;

namespace bokla {

struct TTestBook {
    QString accn = QStringLiteral("00001");
    QString title1 = QStringLiteral("書名００１");
    QString kindBook = QStringLiteral("1");
};
struct TTestUser {
    QString id = QStringLiteral("000001");
    QString name = QStringLiteral("利用者名0001");
    QString grade = QStringLiteral("006");
    QString classId = QStringLiteral("01");
    int attendNo = 1;
    QString group = QStringLiteral("01");
};
struct TTestRental {
    QString userId = QStringLiteral("000001");
    QString accn = QStringLiteral("00001");
    QDate date;
    QString time = QStringLiteral("11:00");
    int days = 7;
};

// The record and its copy in one transaction; the record's id. Throws and writes nothing when
// either cannot be written.
int cfMakeTestBook(const TTestBook& b);
void cpMakeTestUser(const TTestUser& u);
// The loan's id; empty refusal text when written, else "利用者番号がない" or "所蔵がない".
int cfMakeTestRental(const TTestRental& r, QString& refusal);

#ifndef NDEBUG
// No Q_OBJECT: the class exists in debug builds only, which the meta-object compiler cannot see.
class TForm1 : public QDialog {
public:
    explicit TForm1(QWidget* owner = nullptr);

private:
    void btnBookClick();
    void btnUserClick();
    void btnRentalClick();
    QLineEdit *accn, *title1, *kind_book1_id;
    QLineEdit *user_id2, *user_name, *grade_id, *class_id, *attend_no, *kind_user1_id;
    QLineEdit *user_id, *accn2, *rentaldate, *rentaltime, *rentalNisuu;
};
#endif

}  // namespace bokla
