#pragma once
// The roster reader shared by the user import and the promotion wizard: the kinds of roster
// file, the column items with their header words, the reading of text and workbook rosters
// into records of up to 25 fields, the header rule and the kinds' fixed layouts, the
// conflict rule and the joined names. Nothing here writes; the screens add their own value
// rules, grids, work tables and writing.
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <functional>

class QByteArray;
class QWidget;

namespace bokla {

class TExcelBook;

constexpr int kRosterFields = 25;
constexpr int kRosterNameLen = 250;

// Roster kinds as stored in file_select.
enum TRosterKind : int {
    rkStandard = 1,
    rkEducom = 2,
    rkDigital = 3,
    rkSuzuki = 4,
    rkSchoolOffice = 5,
    rkSystemD = 6,  // the promotion wizard's own kind, kept apart from the standard file
};
enum TRosterCharset : int { rcSjis = 0, rcUtf8 = 1 };
bool cfRosterKindIsText(int kind);

// Column items (fixed numbers, stored per field position).
enum TRosterItem : int {
    riNone = 0,
    riUserId = 1,
    riName = 2,
    riSurname = 3,
    riGivenName = 4,
    riYomi = 5,
    riSurnameYomi = 6,
    riGivenYomi = 7,
    riGrade = 8,
    riClass = 9,
    riAttend = 10,
    riSex = 11,
    riKindUser = 12,
    riGradeClass = 13,
};
// Value rules of the items.
enum TRosterRule : int { vrNone, vrUserId, vrLength, vrGrade, vrClass, vrAttend, vrSex, vrKindUser, vrGradeClass };

struct TComboItemClass {
    int ItemNo = 0;
    QString ItemName;
    int ItemCheck = vrNone;
    int ItemCheckLen = 0;
    QStringList MatchList;
    QString SQLColumn;
};
// Items 0 to 13 in item order (the import screen offers 0 to 12).
const QVector<TComboItemClass>& pCreateComboItemArrayList();
// The item whose header words hold the text once normalised (full width, katakana, no
// full-width spaces, letter case ignored); 0 when none.
int fMatchItemIndex(const QString& text);

struct TGridColumnClass {
    int ComboboxIndex = 0;
    int ComboBoxErrorFlg = 0;
};

using TRosterAssign = std::array<int, kRosterFields>;  // item per field position 1..25 (index 0..24)

struct TRosterRecord {
    QStringList fields;  // kRosterFields texts
    bool deleted = false;
    QString name;  // joined name and reading (pSetSeimei)
    QString yomi;
};

struct TRoster {
    QVector<TRosterRecord> records;
    TRosterAssign assign{};
    int deletedCount = 0;
    // A workbook ended at a blank row with filled rows below it: that row (from 1), else 0.
    int blankRowWithDataBelow = 0;
};

// Cut to n UTF-16 units without splitting a surrogate pair.
QString cfRosterCut(const QString& text, int n);

// The lines of a text roster as fields: "#" lines left out, TAB or comma per line, fields
// trimmed of half- and full-width spaces. A field that begins with a double quote is read
// as a quoted field (a separator inside it stays, "" is one quote). Fields past the 25th
// and lines past one more than a sheet's rows (kExcelMaxRows) are not read.
QVector<QStringList> cfSplitRosterText(const QString& text);
// The file's bytes as text: code page 932 or UTF-8 (a byte-order mark skipped); false with
// a reason for bytes that are not of that encoding.
bool cfDecodeRosterText(const QByteArray& bytes, int charset, QString& text, QString& why);
// Whether a field holds a spreadsheet's error value ("#N/A", "#VALUE!", …): a workbook gives
// it for an error cell and for a formula without a stored result; such a field is in error.
bool cfRosterErrorValue(const QString& text);
// Rows of the active sheet as fields until the first blank row ("#" rows left out).
// false with a reason when the sheet has more rows than a roster may.
bool cfReadRosterSheet(const TExcelBook& book, QVector<QStringList>& rows, int& blankRowWithDataBelow, QString& why);

// Picks a sheet of a workbook with several: its position from 1, 0 for a cancelled choice.
using TSheetChooser = std::function<int(TExcelBook& book)>;
enum class TReadResult { Read, Cancelled, Failed };
// The message of a refused roster file, for the librarian: kind and code of message_mst and
// its %1. The English reason with the path is the why of the read, for the error log.
struct TRosterFileError {
    QString kind = QStringLiteral("E");
    QString code;  // 00401 not text, 00402 not of the chosen code page, 00403 empty, 00404 too
                   // large, 00405 not a readable workbook, 00406 too many rows, 00407 unreadable;
                   // I/00033 missing
    QString arg;
};
// pSetGridValue without the grid: reads the file of the kind, applies the header rule and
// the kind's fixed layout. Nothing is written. A file larger than its cap of archiveLimits(),
// not text, of another code page, holding no line or too many is refused.
TReadResult cfReadRoster(const QString& path, int kind, int charset, const TSheetChooser& chooser, TRoster& out,
                         QString& why, TRosterFileError* error = nullptr);
// The two halves of cfReadRoster once the file is open: a text roster's bytes, and an open
// workbook (its sheet chosen when it has several). The why carries no path.
TReadResult cfReadRosterText(const QByteArray& bytes, int kind, int charset, TRoster& out, QString& why,
                             TRosterFileError& error);
TReadResult cfReadRosterBook(TExcelBook& book, int kind, const TSheetChooser& chooser, TRoster& out, QString& why,
                             TRosterFileError& error);
// A refused roster file: the reason to the error log, the message in a box.
void cpShowRosterFileError(QWidget* owner, const QString& why, const TRosterFileError& error);
// The header rule and fixed layout on records already read (used by cfReadRoster).
void cpApplyRosterHeader(int kind, const QVector<QStringList>& lines, TRoster& out);

// pCheckComboBoxValue: 1 per position in conflict.
std::array<int, kRosterFields> pCheckComboBoxValue(const TRosterAssign& assign);
bool cfRosterHasConflict(const TRosterAssign& assign);

// Strikes the record out, or brings it back; the deleted count follows.
void cpToggleRosterRecord(TRoster& roster, int record);

// pSetSeimei: the joined names and readings of every record.
void pSetSeimei(TRoster& roster);

}  // namespace bokla
