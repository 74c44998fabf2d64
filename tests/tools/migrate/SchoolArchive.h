#pragma once
// A whole synthetic school as an older backup (".kzp"): grades and classes, pupils and staff,
// records with their writers, keywords and contents, copies, a school year of loans and
// returns, reservations, the code masters, awards, the calendar, the library row, operators
// and their menu rights. Made from a seed, so every run writes the same archive; the model
// is kept for the checks and the benchmark.
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace bokla::test {

// The whole school is 300 pupils, 4,000 records and 5,000 copies; a divisor makes a smaller one.
struct TSchoolSize {
    int pupils = 300;
    int staff = 20;
    int records = 4000;
    int copies = 5000;
};
TSchoolSize cfSchoolSize(int divisor);

struct TSchoolUser {
    QString id;  // as the old system kept it (pupils in lower case)
    QString group, grade, cls, name, yomi;
    int attend = 0, sex = 1;
    QString oldGrade, oldCls;  // last year's, empty for the first grade and staff
    int oldAttend = 0;
};
struct TSchoolRecord {
    int id = 0;
    QString title, yomi, publisher, publisherYomi, pubyear, ndc, isbn13;
    QStringList writers, writerYomi;  // the first the author, a second the illustrator
    QString keyword;
    int items = 0;  // contents items
};
struct TSchoolCopy {
    QString accn;
    int record = 0;
    QString possess, shelf, resource, receive, present, cause;  // cause: withdrawn
    int price = 0;
    QDate received;
};
struct TSchoolLoan {
    int id = 0;
    int copy = 0;               // index into copies
    int user = 0;               // index into users
    QDate lent, due, returned;  // returned null: still out
    int returnId = 0;
};
struct TSchoolReserve {
    int id = 0;
    int record = 0;
    int user = 0;
    QDate day;
    int loanId = 0;  // the loan that met it, 0 while waiting
};
struct TSchoolOperator {
    int id = 0;
    QString password, name;         // password as the old keypad kept it ("A"/"B" for 0/1)
    QList<QPair<int, int>> rights;  // old (group, item) marked valid
};

struct TSchool {
    QDate asOf;  // the day the backup was taken
    QStringList grades, classes;
    QList<TSchoolUser> users;
    QStringList writerNames, writerYomi;  // the author-name list
    QList<TSchoolRecord> records;
    QList<TSchoolCopy> copies;
    QList<TSchoolLoan> loans;
    QList<TSchoolReserve> reserves;
    QList<TSchoolOperator> operators;
    QList<QPair<QDate, bool>> calendar;  // every day of the school year, closed or not
    int commends = 0, awards = 0;
    int keywords = 0, bookWriters = 0, items = 0;
    // Old dumps by name: header and rows, as written into the archive.
    QHash<QString, QPair<QString, QStringList>> dumps;
};

TSchool cfMakeSchool(const TSchoolSize& size, quint32 seed = 20261219);
// Writes the archive: one ".DAT" entry per dump the converter reads (a header only where
// the school has no rows), encrypted as the old version's when a password is given. The
// entries' files go into the folder of the archive.
void cpWriteSchoolArchive(const TSchool& school, const QString& path, const QString& password = QString());

}  // namespace bokla::test
