#pragma once
// Reading records: the pupils of a loan period with their loan counts in this workstation's
// rows of tmp_reading_user, their loans, the book-list label of a title, and the filling of
// the reading-record sheets ("読書記録.xls").
#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVector>
#include <functional>

namespace bokla {

namespace db {
class Connection;
}

// The conditions of one extraction, kept so that every output runs it again with exactly
// them. Every value is bound when the statement runs.
struct TReadingCond {
    QString dateFrom, dateTo;      // "yyyy/mm/dd" as typed
    QString userIdFrom, userIdTo;  // empty: no bound
    bool spClassMode = false;      // the special-class combo decides instead of grade and class
    // Combo choices: empty no condition, "NULL" the blank item (the column is NULL), else the id.
    QString gradeId, classId, spClassId;
    int ichijiRental = 0;  // 0 temporary loans left out, 1 counted too, 2 only them
    bool privChk = true;   // the operator may see pupils' names
    // The list's loan-count range; -1: no bound.
    int countFrom = 1, countTo = -1;
    int sortOdr = 0;  // 0 to 3, as the order buttons
};

struct TReadingUserRow {
    QString user_id, grade_id, grade_name, class_id, class_name, spclass_id, spclass_name;
    QString attend_no;  // empty when NULL
    QString user_name, user_name_yomi;
    int rental_cnt = 0;
};
using TReadingUserRows = QVector<TReadingUserRow>;

struct TReadingLoan {
    QDate rental_date;
    QString rental_time, accn, title1, naiyou, writerlist, askmarc_str, grade_name;
    int book_id = 0;
};
using TReadingLoans = QVector<TReadingLoan>;

// The list's order by the order buttons: 0 count first, 1 grade then count, 2 grade, class
// then count, 3 grade, class and number.
QString cfReadingUserSort(int sortOdr);
// The temporary-loan condition on rental for the option (empty for 1).
QString cfIchijiCondition(int ichijiRental);

// Replaces the workstation's rows of tmp_reading_user with every valid pupil of a counted user
// group that passes the conditions, with the number of counted loans in the period (0 too),
// in one transaction; returns how many rows were stored.
int cpFillReadingUser(db::Connection& conn, const TReadingCond& cond, const QString& clientKey);
int cpFillReadingUser(const TReadingCond& cond, const QString& clientKey);
// The workstation's rows within the count range, in the condition's order.
TReadingUserRows cfReadReadingUsers(const TReadingCond& cond, const QString& clientKey);
// The pupil's counted loans of the period whose copy and title both exist, by date, time and
// accession number.
TReadingLoans cfReadingLoans(const TReadingCond& cond, const QString& userId);
// The target's short label of the title's first book-list entry; empty when it is in no list.
QString cfBookListShowName(int bookId);

// "1年 2組 3番" from the pupil's present grade, class and number; a part only when not empty.
QString cfReadingNenKumiBan(const TReadingUserRow& u);

extern const char kReadingTemplate[];  // "読書記録.xls"

struct TReadingPrintOpt {
    QImage header, footer;  // frame pictures; null pictures draw nothing
    bool accnOut = false;   // "蔵書番号を印刷する"
    bool nenKumiBan = false;
    bool showIchiji = false;  // the temporary-loan option is offered to the operator
};

// Called after each loan row and each pupil; false ends the print as cancelled.
using TReadingStep = std::function<bool(int pages)>;

// Fills the open report with every pupil's pages: 20 loan rows on a pupil's first page, 22 on
// each continuation page, "(p / n 頁 )" and the total on the last page. The loans come from
// loansOf (the database's when not given). Returns false when cancelled; pages counts the
// pages begun.
bool cpFillReadingRecord(int id, const TReadingUserRows& users, const TReadingCond& cond, const TReadingPrintOpt& opt,
                         int& pages, const TReadingStep& step = {},
                         const std::function<TReadingLoans(const QString&)>& loansOf = {},
                         const std::function<QString(int)>& showNameOf = {});

// Pages of a pupil's record for n printed loans (0 for none).
int cfReadingRecordPages(int loans);

// The reading-record file: "読書記録_" + now as "yyyymmddhhmmss" + ".csv" or ".txt" in the
// user-data folder.
QString cfReadingFileName(bool tab, const QDateTime& now);
// Its lines (without line ends): the stamp, the headings, then a line per loan of every valid
// pupil matching the number and group conditions (no group or count rule), every field quoted
// as the registers' files are. ichijiShown is the temporary-loan option, -1 when the operator is
// not offered it; addQuote puts an apostrophe before the user number and the accession number.
QStringList cfReadingFileLines(const TReadingCond& cond, int ichijiShown, bool tab, bool addQuote, const QDateTime& now,
                               const std::function<void(int)>& step = {});

}  // namespace bokla
