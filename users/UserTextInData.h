#pragma once
// Roster files and the bulk user import without widgets: the readers (text rosters in code
// page 932 or UTF-8, workbooks), the column items with their header words, the header and
// conflict rules, the per-cell value rules, the work tables of the import screen and the
// import itself (one transaction). Everything works on pconMain and pstrLibCode.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <functional>

class QObject;
class QWidget;

namespace bokla {

class TExcelBook;


constexpr int kRosterFields = 25;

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
bool cfReadRosterSheet(const TExcelBook& book, QVector<QStringList>& rows, int& blankRowWithDataBelow,
                       QString& why);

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
// A refused roster file: the reason to the error log, the message in a box.
void cpShowRosterFileError(QWidget* owner, const QString& why, const TRosterFileError& error);
// The header rule and fixed layout on records already read (used by cfReadRoster).
void cpApplyRosterHeader(int kind, const QVector<QStringList>& lines, TRoster& out);

// pCheckComboBoxValue: 1 per position in conflict.
std::array<int, kRosterFields> pCheckComboBoxValue(const TRosterAssign& assign);
bool cfRosterHasConflict(const TRosterAssign& assign);
// The import screen's required items are all assigned.
bool cfRosterRequiredAssigned(const TRosterAssign& assign);

// What the value rules look up, read once per check of the list.
struct TRosterMasters {
    struct Row {
        QString id;
        QString name;
        int impId = -1;  // -1: NULL
    };
    QVector<Row> grades;  // valid grades by id
    QVector<Row> classes;
    QVector<Row> kinds;
    QSet<QString> userIds;
    int idLength = 0;
    int classLen = 0;
    int kindLen = 0;
};
TRosterMasters cfLoadRosterMasters();

struct TRosterOptions {
    bool checkDigit = false;  // 利用者番号の末尾をチェックデジットとする
    bool overwrite = false;   // state 2 then counts as 0
    bool annuus = false;      // 新１年生事前登録
};

// One field's check: state '0', '1' or '2' and the values to store.
struct TCellCheck {
    QChar state = QLatin1Char('0');
    QString value;
    QString value2;  // the class of item 13
};
// inOtherRecord: whether another record not struck out holds that number (cfRosterIdKey).
TCellCheck fCheckUserId(const QString& text, const std::function<bool(const QString&)>& inOtherRecord,
                        const TRosterMasters& m, const TRosterOptions& o);
TCellCheck fCheckLength(const QString& text, int len);
TCellCheck fCheckGrade(const QString& text, const TRosterMasters& m, bool annuus);
TCellCheck fCheckAnnuasGrade(const QString& text, const TRosterMasters& m);
TCellCheck fCheckClass(const QString& text, const TRosterMasters& m);
TCellCheck fCheckAttend(const QString& text);
TCellCheck fCheckSex(const QString& text);
TCellCheck fCheckKindUser(const QString& text, const TRosterMasters& m);
TCellCheck fCheckGradeClass(const QString& text, const TRosterMasters& m, bool annuus);
// The user number of a field as compared between records: cfBarcodeToUserId with the
// check digit dropped when the option is on, else cut to the length.
QString cfRosterIdKey(const QString& text, const TRosterMasters& m, const TRosterOptions& o);

// The states of every field of every record (states[record][field]); rowStatus '1' for a
// record with a field in state 1 or 2 (state 2 counts as 0 under the overwrite option).
struct TRosterCheck {
    QVector<std::array<TCellCheck, kRosterFields>> cells;
    QVector<bool> rowError;
    int errorCount = 0;  // error records not struck out
};
TRosterCheck pCheckGridAllValue(const TRoster& roster, const TRosterMasters& m, const TRosterOptions& o);
// fExecuteCheck: "" when the list may be imported, else the refusal's code: "00048" a required
// item is not assigned, "00049" a conflict or an error record not struck out.
QString fExecuteCheck(const TRoster& roster, const TRosterCheck& check);
// fGetExecuteList: the m_user columns and values of one record in field order; an empty
// value leaves its column out. nameKey makes the name keys (cfMkStr when empty).
QVector<QPair<QString, QString>> fGetExecuteList(const TRosterRecord& rec,
                                                 const std::array<TCellCheck, kRosterFields>& cells,
                                                 const TRosterAssign& assign,
                                                 const std::function<QString(const QString&)>& nameKey = {});
// pSetSeimei: the joined names and readings of every record.
void pSetSeimei(TRoster& roster);

// The import screen's choices and list as kept in the work tables.
struct TUserTextInSaved {
    QString fileName;
    int charset = rcSjis;
    int mode = 0;  // 0 normal, 1 new first-years
    bool checkDigit = false;
    bool overwrite = false;
    int kindIndex = 0;
    TRoster roster;
    bool hasList = false;  // 読込件数 not 0
};
// pSave: both work tables in one transaction; throws on failure (nothing changed then).
void pSave(const TUserTextInSaved& s);
// pLoad: false when this workstation has no saved choices. Rows come in row_no order.
bool pLoad(TUserTextInSaved& s);
// Deletes this workstation's list rows (一括クリア); the choices stay.
void cpClearUserTextInGrid();

struct TUserTextInRun {
    TRosterOptions options;
    int nendo = 0;             // school year of up_date
    QString defaultKind;       // the screen's group, empty for none
    QString caption;           // the form's caption for the operation log
    const QObject* sender = nullptr;
    std::function<void(int n, int total)> progress;
    int newStudentFlg = -1;  // new_student_flg written; -1: 1 for the advance registration, else 0
    // Deletes the stored work rows of records imported; empty: the import screen's own rows.
    std::function<void(const QList<int>& records)> forgetRows;
};
// fExecuteAll: every record not struck out into m_user, in one transaction; the imported
// records' work rows (row_no = position) are deleted with it. Throws on any failure, with
// nothing of the import kept.
int fExecuteAll(TRoster& roster, const TRosterMasters& m, const TUserTextInRun& run);

}  // namespace bokla
