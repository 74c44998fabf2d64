#pragma once
// The bibliographic update of a holding without its screen: the holding found by its
// accession number, a record of the library's MARC source loaded into the workstation's
// work record, and the holding's record replaced by it in one transaction (unchanged,
// replaced in place, split off for this copy, or joined to an equal record).
#include <QString>
#include <QStringList>

class QWidget;

namespace bokla {

struct TTOOLiSettings;

// The fifteen columns two records are compared on, in the screen's order.
const QStringList& cfUpdateComparedColumns();

// The current library's holding with that accession number that is not a borrowed
// inter-library copy: its book_id, 0 when there is none.
int cfUpdateHoldingBookId(const QString& accn);

// The compared columns whose text differs between the stored record and the work record.
QStringList cfUpdateDifferences(int bookId);

enum class TUpdateLookup { Found, Cancelled, NotFound };
// The ISBN as typed (half-width, trimmed, "-" removed) searched at the library's source
// (marc_select read afresh) and loaded into the work record, reset first. marcText is the
// MARC text that goes with a web-service or MARC-database record.
TUpdateLookup cfLoadUpdateRecord(QWidget* owner, const QString& isbn, const TTOOLiSettings& tooli, QString& marcText);

struct TUpdateResult {
    QString message;  // the result area's text
    bool changed = false;
    int bookId = 0;      // the record that now carries the copy
    QStringList report;  // the reservation report of a split; empty when none
};
// Replaces the holding's record by the work record in one transaction; any error rolls it
// back whole and is thrown. Updates of records are taken one at a time across workstations.
TUpdateResult cfReplaceHoldingRecord(const QString& accn, const QString& marcText);
// Writes the report into the UserData folder after the commit: its path.
QString cfWriteReserveReport(const QStringList& lines);

}  // namespace bokla
