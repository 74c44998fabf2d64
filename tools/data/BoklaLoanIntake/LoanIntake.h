#pragma once
// The loan-history import: a text file of loans read into this workstation's rows of
// tmp_rental_import, checked against the library's users and copies, then written to rental.
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace bokla::loanintake {

struct TRentalImport {
    QString strInId;
    QString strInUserId;
    QString strInAccn;
    QString strInRentalDateTime;
    QString strInReturnDateTime;
    QString strInTermDate;
    QString strSortKey;
    QString strInText;
};

// "yyyy/mm/dd hh:nn:ss" of a date ("/" or "-") with an optional "hh:nn" or "hh:nn:ss";
// 19 blanks when it cannot be read.
QString cfNormalizeDateTime(const QString& value);
// Split at tabs when the line holds one, else at commas; an empty line has no fields.
QStringList cfSplitLine(const QString& line);
// The file's lines, decoded strictly in code page 932 or UTF-8 within the size cap of a file
// a user picks. Refused: false, code the message of kind "I" ("00033" missing, "00613" too
// large with p1 the cap in MB, "00614" unreadable, "00615" not text of the code page p1) and
// why the English reason for the error log.
bool cfReadLoanFile(const QString& path, bool utf8, QStringList& lines, QString& why, QString& code, QString& p1);
bool cfDecodeLoanBytes(const QByteArray& bytes, bool utf8, QStringList& lines, QString& why);
// The lines as records, sorted into loan order (loan time, then the loan number as a number;
// equal keys keep their file order). cancelled is asked after each line with its number; true
// stops (empty result).
using TProgress = std::function<bool(int done)>;
QVector<TRentalImport> cfParseLines(const QStringList& lines, const TProgress& cancelled = {});
// Reads the file (refused as cfReadLoanFile, and with "91500" and p1 the most lines when it has
// more lines than a loan history may) into this workstation's rows, in loan order and checked,
// holding one batch of lines at a time; empty lines are skipped. reading is asked after
// each line (true: nothing is stored), storing after each row stored (true: the rows so far stay).
struct TReadOutcome {
    int errors = 0;
    bool stopped = false;
};
bool cfReadLoanFileToWork(const QString& path, bool utf8, bool checkDigit, const QString& clientKey, TReadOutcome& out,
                          QString& why, QString& code, QString& p1, const TProgress& reading = {},
                          const TProgress& storing = {});
// The accession number as the library keeps it.
QString cfNormalizeAccn(const QString& accn, bool checkDigit, int accnsize);

// Creates the work table when missing (and its in_text column).
void cpEnsureWorkTable();
void cpClearWorkRows(const QString& clientKey);
// Checks and stores the records, already in loan order, as this workstation's rows; returns the
// number in error. cancelled (asked after each row with its number) true keeps the rows stored
// so far.
int cfStoreRows(const QVector<TRentalImport>& rows, bool checkDigit, const QString& clientKey,
                const TProgress& cancelled = {});

struct TImportResult {
    int written = 0;
    int returns = 0;
    int errors = 0;
    QString rejectPath;  // empty when no line failed
    QString logPath;
};
// Writes every good row into rental in one transaction (with deleteAll the library's loans are
// removed first, in the same transaction), closes superseded loans, releases set-asides, writes
// the count log and the reject file. Throws, with nothing changed, when the transaction fails.
TImportResult cfImportRows(const QString& clientKey, bool deleteAll);

// Shown values of a stored date-time: "yyyy/mm/dd" or "yyyy/mm/dd hh:nn"; empty when unreadable.
QString cfShownDateTime(const QString& stored);
QString cfShownDate(const QString& stored);

}  // namespace bokla::loanintake
