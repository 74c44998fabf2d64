#pragma once
// Rows a test needs, with free ids, removed again at the end of the scope (with the loans,
// reservations and log rows that name them).
#include <QDate>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

namespace bokla::test {

struct UserRow {
    QString id;  // empty: a free id
    QString group = QStringLiteral("01");
    QString grade = QStringLiteral("006");
    QString classId = QStringLiteral("1");
    int sex = 1;
    int valid = 1;
    int enrolled = 1;  // zaigaku_flg
    QString name = QStringLiteral("テスト　利用者");
    QString spclass;        // empty: none
    QVariant attendNo = 1;  // null: none
    int newStudent = 0;     // new_student_flg
    QString yomi;
};

struct CopyRow {
    QString accn;    // empty: a free number
    int bookId = 0;  // 0: a new title
    QString renId = QStringLiteral("0");
    QString possess = QStringLiteral("01");
    int valid = 1;
    int openFlg = 0;
    int lost = 0;
    int unknown = 0;
    QString lossId;    // empty: not withdrawn
    QVariant illFlg;   // null: none
    QString putplace;  // hon_putplace_id; empty: none
    // Further code columns of the copy (estimate_id, recept_id, present_id ...) and their codes.
    std::vector<std::pair<QString, QString>> codes;
};

struct LoanRow {
    QString accn;
    QString userId;
    bool open = true;
    QVariant rentalFlg = 1;
    QDate rentalDate = QDate(2026, 12, 1);
};

// A stored bibliographic record with child rows.
struct RecordRow {
    QString title = QStringLiteral("テストの本");
    QString writerlistYomi;
    QString volMark;
    QString price;
    QString classMark;
    QString jpno;
    QList<QPair<QString, QString>> writers;  // name, reading
    QStringList keywords;
    QString marc;  // a book_marc row when not empty
};

struct ReserveRow {
    int bookId = 0;
    QString userId;   // empty: a reservation without a user
    QString putAccn;  // empty: no copy set aside
    int sortNo = 1;
    int valid = 1;
    QDate rentalDate;  // null: not lent yet
};

class TestRows {
public:
    TestRows() = default;
    ~TestRows();
    TestRows(const TestRows&) = delete;
    TestRows& operator=(const TestRows&) = delete;

    int addOperator(const QString& name = QStringLiteral("テスト係"), int popupTime = 0);
    QString addGroup(const QString& name, bool withLimits);
    int addBook(const QString& title = QStringLiteral("テストの本"));
    QString addUser(UserRow u = {});
    QString addCopy(CopyRow c = {});
    int addLoan(const LoanRow& l);
    int addReservation(int bookId, const QString& userId, const QString& putAccn, int validFlg = 1);
    int addRecord(const RecordRow& r);
    // An author role of the current library; returns its id.
    int addWriterDiv(const QString& name);
    // Every work-table row of that workstation removed at the end of the scope.
    void removeWorkRecordAtEnd(const QString& clientKey);
    int addReserve(const ReserveRow& r);
    // A library row (copied from "001") with its spare row; removed with its data.
    QString addLibrary();
    // Any further clean-up, run with the others (last added first).
    void onCleanup(std::function<void()> f) { mCleanups.push_back(std::move(f)); }

private:
    std::vector<std::function<void()>> mCleanups;
};

}  // namespace bokla::test
