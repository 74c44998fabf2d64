#pragma once
// What the register screen makes of its rows: the printed registers and the goods statement
// filled into an open report, the delimited text files, the XLS file and the extended text.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

#include "printing/registers/PrGenbo.h"

namespace bokla {

// Called after each row with its number and the total; false ends the print as cancelled.
using TLedgerStep = std::function<bool(int n, int total)>;

struct TLedgerLayout {
    QString templateFile, sheet, caption;
    int rows = 10;   // records a page takes
    int block = 27;  // template rows of one page
};
// The print layout of a kind (the extended text has none), and the XLS file's template.
TLedgerLayout cfLedgerLayout(TLedgerKind kind);
QString cfLedgerXlsTemplate(TLedgerKind kind);

struct TLedgerPrintOpt {
    QDate today;
    QString libName;
    QString condFileName;  // named in the header when not empty
    int privLevel = 0;     // 2 or more hides the lost-book reporter
    int order = 1;
};

// The pages the records make under the kind's breaks.
int cfLedgerPageCount(TLedgerKind kind, const TLedgerData& data, int order, int rowsPerPage);
// Fills the begun sheet of the kind's template; false when cancelled.
bool cpFillLedgerPrint(int id, TLedgerKind kind, const TLedgerData& data, const TLedgerPrintOpt& opt,
                       const TLedgerStep& step = {});
// Opens a report on the layout's template with its sheet begun; the caller releases it.
int cfOpenLedgerReport(QWidget* owner, const TLedgerLayout& layout);

// "#,##0".
QString cfLedgerMoney(qint64 v);
// A value enclosed in double quotes, those inside doubled; a leading "=", "+", "-" or "@"
// gets an apostrophe first so that a spreadsheet keeps it as text.
QString fAddDblQuote(const QString& value);
// The headings and the values of a kind's file columns (privLevel 2 or more leaves the
// reporter empty).
QStringList cfLedgerFileHeadings(TLedgerKind kind);
QStringList cfLedgerFileValues(TLedgerKind kind, const TLedgerRec& r, int privLevel);
// The lines of a TSV, CSV or TXT file, headings first.
QStringList cfLedgerTextLines(TLedgerKind kind, const TLedgerData& data, const QString& sep, int privLevel,
                              const TLedgerStep& step = {});
// The extended text's lines: the optional first line stamped with now, then each copy's line
// and its keyword lines.
QStringList cfTamselLines(TTamselSelect sel, const TLedgerData& data, const QDateTime& now,
                          const TLedgerStep& step = {});
// Writes lines ending in CR LF in code page 932 or UTF-8 with BOM; throws when it fails.
void cpWriteLedgerLines(const QString& path, const QStringList& lines, bool utf8);
// Fills the XLS template of the kind and writes it; false when nothing was written.
bool cfWriteLedgerXls(QWidget* owner, const QString& templatePath, TLedgerKind kind, const TLedgerData& data,
                      int privLevel, const QString& path, const TLedgerStep& step = {});

}  // namespace bokla
