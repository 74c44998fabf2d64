#pragma once
// The import work tables of one workstation: reset, one mapped record written as a work
// title with its copy, a whole file read into them, and the list the screen shows.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "marcimport/trc/TrcRead.h"

namespace bokla::trc {

// The tables a reading resets (tmp_marcbook_marc is replaced row by row instead).
const QStringList& trcWorkTables();
// Deletes this workstation's rows of the work tables; one statement on pconMain.
void cpClearTrcWork(const QString& clientKey);

// The library's settings the mapper needs (accession-number size, class rules, widths).
TTrcSettings cfTrcSettings(TTrcFormat format, bool checkDigit);

// Writes a mapped record as work title recNo of clientKey with its copy of libId, into work
// tables the reading emptied (its MARC text row is replaced); one round trip. mkStr makes
// the search keys of the author rows. Throws on a database error.
void cpWriteTrcRecord(const QString& clientKey, const QString& libId, int recNo, const TTrcRecord& r,
                      const TColumnWidths& widths, const std::function<QString(const QString&)>& mkStr = {});

struct TTrcReadResult {
    TTrcSplit split = TTrcSplit::Ok;
    int calls = 0;       // mapper calls made
    QList<int> skipped;  // work numbers whose record could not be mapped or written
};

// Resets the work tables and reads the lines into them in one transaction on pconMain:
// each record in a savepoint of its own, so a record that fails leaves nothing behind and
// the others stay. progress(n) after every record and poll() after every ordinary line; false
// from either stops the reading, keeping the records read so far.
TTrcReadResult cfReadTrcIntoWork(const QString& clientKey, const QString& libId, const QStringList& lines,
                                 const TTrcSides& sides, const TTrcSettings& s,
                                 const std::function<bool(int)>& progress = {}, const std::function<bool()>& poll = {});
// The same, the lines read one at a time from a MARC file's bytes (never held as a list).
TTrcReadResult cfReadTrcIntoWork(const QString& clientKey, const QString& libId, const QByteArray& bytes,
                                 const TTrcSides& sides, const TTrcSettings& s,
                                 const std::function<bool(int)>& progress = {}, const std::function<bool()>& poll = {});

// The list query of the screen for sort 0..3 (any other: 3), with :ck and :lib to bind.
QString cfTrcListSql(int sort);

// The accession number typed for a copy: zero-padded to accnSize (above 0), a longer one
// keeping its last accnSize characters; empty stays empty.
QString cfTrcPadAccn(const QString& typed, int accnSize);
// The number after n of accnSize digits; false when it would need more digits.
bool cfTrcNextAccn(const QString& n, int accnSize, QString& next);
// Saves a copy's accession number (padded) / turns its exclusion on or off.
void cpSetTrcAccn(const QString& clientKey, int bookId, const QString& accn, int accnSize);
void cpToggleTrcExclusion(const QString& clientKey, const QString& libId, int bookId);

enum class TTrcNumbering { Done, Cancelled, Overflow };
// Numbers the listed copies in the list's order from start (padded), skipping excluded ones
// and, with blankOnly, copies that have a number; in one transaction. poll() after every row,
// false stops (the numbers given so far stay).
TTrcNumbering cfTrcRenumber(const QString& clientKey, const QString& libId, int sort, const QString& start,
                            bool blankOnly, int accnSize, const std::function<bool()>& poll = {});

}  // namespace bokla::trc
