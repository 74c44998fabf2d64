#pragma once
// The school's whole inter-library-loan history fetched from the server and the five
// inter-library-loan tables rebuilt from it, with the lent marks of the catalogue brought
// in line and missing lent or borrowed copies re-created. One transaction on pconMain.
#include <QDate>
#include <QString>
#include <QStringList>

#include "ill/FuncIll.h"

class QWidget;

namespace bokla {

class TfWaitMes;

// The pause before the fetch, in milliseconds (a test seam; 500 in the program).
extern int pintIllRestorePauseMs;

// True when the tables were rebuilt and committed; false after a message (or silently when
// the safety backup could not start, or the server's paging broke off).
// The history comes from the server of the settings, under the school's code and password.
bool cfIllDataRestore(QWidget* form, TfWaitMes* wait, const TIllSettings& s, int accnsize, const QString& libId,
                      bool backupFirst);

// The TAB book line of a restore row: the detail number, the ILL code, the row's fields 3
// to 8, the length of field 8, its fields 10 to 26 (given in that order: 23 values).
QString cfMakeIllBookDetail(int detailNo, const QString& illCode, const QStringList& rowFields);

// A work borrowing and one of its books, as the restore has written them.
struct TIllWorkBorrow {
    int id = 0;
    QString illCode;
    int brwStatus = 0;
    QDate borrowDate, returnDate;
};
struct TIllWorkBorrowBook {
    int detailNo = 0;
    QString bookDetail;
    int brwRead = 0;
    int retRead = 0;
};
// Appends the book's work log row with the next id of logId; false on a database error.
bool cfAddIllRestoreBorrowLog(const TIllWorkBorrow& borrow, const TIllWorkBorrowBook& book, int& logId);

// The inter-library-loan part of the database restore: when the server lists the school
// (up to three school.php requests), its history restored. Set as the restore run's hook.
bool cfIllRestoreAfterDbRestore(QWidget* owner, TfWaitMes* wait, const QString& libId);

}  // namespace bokla
