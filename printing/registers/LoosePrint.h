#pragma once
// The overdue list ("延滞督促一覧.xls") and the reminder letters ("督促状.xls") filled into an
// open report from the rows of the overdue screen; the screen opens the report, shows the
// progress and the preview.
#include <QDate>
#include <QString>
#include <functional>

#include "printing/registers/Loose.h"

namespace bokla {

// Called after each row with its number and the total; false ends the print as cancelled.
using TLooseStep = std::function<bool(int n, int total)>;

struct TDelayPrintOpt {
    QDate today;
    bool classNewPage = false;  // a page per grade and class
    bool spClassGroup = false;  // a page per special class, headed with its name
    bool showIchiji = false;    // the temporary-loan option is offered to the operator
    int ichijiRental = 0;
    int perSheet = 10;
};

struct TLetterOpt {
    QDate today;
    bool duplicate = false;  // every letter twice, the copy on the next face
    QString commentUp, commentDown;
};

// "1年2組5番" from the grade and class names and the number; a part only when not empty.
QString cfNenKumiBan(const QString& gradeName, const QString& className, const QString& attendNo);

// The template sheets and files.
extern const char kDelayTemplate[];
extern const char kLetterTemplate[];

// Fills the begun sheet "延滞督促一覧" of the report with the rows; false when cancelled.
bool cpFillDelayList(int id, const TLooseRows& rows, const TDelayPrintOpt& opt, const TLooseStep& step = {});
// Fills the begun sheet "督促状2面" or "督促状4面"; false when cancelled.
bool cpFillLetters2(int id, const TLooseRows& rows, const TLetterOpt& opt, const TLooseStep& step = {});
bool cpFillLetters4(int id, const TLooseRows& rows, const TLetterOpt& opt, const TLooseStep& step = {});

// Opens a report on the template and begins its sheet as the prints do (centred, margins,
// footer when given); the caller releases it.
int cfOpenLooseReport(QWidget* owner, const QString& templateFile, const QString& sheet, bool pageFooter);

}  // namespace bokla
