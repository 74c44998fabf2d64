#pragma once
// The yearly promotion without widgets: the wizard's work tables (its step, the reading
// settings and both lists), the checks and matching of the promotion list against m_user,
// and the update that moves every listed pupil into the new school year with one history
// row each. The wizard screen calls these; everything works on pconMain and pstrLibCode.
#include <QDate>
#include <QString>
#include <QVector>
#include <array>
#include <functional>

#include "users/RosterFile.h"
#include "users/UserTextInData.h"

class QObject;

namespace bokla {

// Match states of a promotion row (user_id_jyoutai).
enum TSinkyuState : int {
    ssFound = 0,         // one user, not yet placed this year
    ssPlaced = 1,        // 進級済
    ssUnknown = 2,       // 不一致
    ssSamePlaced = 3,    // 同・進
    ssSameName = 4,      // 同名有
    ssChosen = 5,        // 選択済
    ssChosenPlaced = 6,  // 選・進
    ssTransferIn = 7,    // 転入生
};
QString cfSinkyuStateText(int state);

// The grid column that holds the joined name; fields 1 to 25 stand in columns 4 to 28.
constexpr int kSinkyuNameColumn = 29;
constexpr int kSinkyuFirstDataColumn = 4;

struct TSinkyuMatch {
    int state = ssUnknown;
    QString userId;       // the matched id, or the candidates joined by ","
    int foundColumn = 0;  // grid column whose value found the match, 0 none
};

// The promotion list: the roster's records (fields, deleted mark, joined names) and the
// match of each record.
struct TSinkyuList {
    TRoster roster;
    QVector<TSinkyuMatch> match;  // one per record
};

// Reads a roster of the kind into the list (header row marked deleted, the kind's layout);
// the matches are reset to "no user".
TReadResult cfSinkyuReadRoster(const QString& path, int kind, int charset, const TSheetChooser& chooser,
                               TSinkyuList& out, QString& why, TRosterFileError* error = nullptr);
// A roster just read as a list: no record matched yet, the names joined.
void cpSinkyuStartList(TSinkyuList& list);
// A name or number as the matching compares it: without half- and full-width spaces.
QString cfSinkyuNoBlanks(QString text);

// The promotion list's rule for one cell of the item.
TCellCheck cfSinkyuCheckCell(int item, const QString& text, const TRosterMasters& m);

struct TSinkyuCheck {
    QVector<std::array<TCellCheck, kRosterFields>> cells;
    std::array<int, kRosterFields> conflict{};
    QVector<bool> duplicate;  // the matched id repeats another live row's
    QVector<bool> rowMark;    // column 0 of the status grid
    QVector<bool> rowError;
    int errorCount = 0;
    int unknownCount = 0;   // 不一致: live rows in state 2
    int sameNameCount = 0;  // 同名有: live rows in state 3 or 4
};
// Every cell, the duplicate ids, the row states and the counters.
TSinkyuCheck cfSinkyuCheckAll(const TSinkyuList& list, const TRosterMasters& m);

// The grid columns searched, in order: user id, name (each only when tied and not in
// conflict), then the joined name.
QVector<int> fFileInSearchColumns(const TRosterAssign& assign);
// Matches one record (deleted records too) against the valid users whose group is promoted;
// "this year" is the calendar year of today.
void pFileInMatchRow(TSinkyuList& list, int record, const QVector<int>& searchColumns, const QDate& today);
void pFileInMatchAllRows(TSinkyuList& list, const QDate& today);

// School-year dates of the promotion: the new year's and the year before's 1 April.
QDate cfSinkyuNewYearDate(const QDate& today);
QDate cfSinkyuOldYearDate(const QDate& today);
// A pupil is placed for the new year once up_date has reached its 1 April; everybody else
// (an older year, a day between, no date at all) is still to be placed or leaves.
bool cfSinkyuPlaced(const QDate& upDate, const QDate& newYear);
// The same as a condition on m_user under alias, with the new-year date bound as :new.
QString cfSinkyuNotPlacedSql(const QString& alias);

// What the update needs of the page besides the list.
struct TSinkyuRun {
    QDate today = QDate::currentDate();
    QString gradeDefault;  // id of cboFileInGrade, empty for 指定無し
    QString classDefault;  // id of cboFileInClass, empty for 指定無し
    QString kindDefault;   // id of cboFileInKindUser, empty to keep each pupil's group
    QString caption;       // the form's caption for the operation log
    const QObject* sender = nullptr;
    std::function<void(int n, int total)> progress;
};

// The pre-check's refusal: a message code ("" to go on) with its %1, or a box text.
struct TSinkyuRefusal {
    QString code;
    QString arg;
    QString text;  // 転入生の名前がありません。
    int record = -1;
    bool ok() const { return code.isEmpty() && text.isEmpty(); }
};
TSinkyuRefusal fFileInExecuteCheck(const TSinkyuList& list, const TSinkyuCheck& check, const TSinkyuRun& run);

// The update of every live record in one transaction: history row (kept once per pupil and
// year), m_user placed in the new year, transferred-in pupils inserted, the stored rows of
// the records done deleted. A pupil already placed for the new year is left as they are
// (their row is done all the same). Throws on any failure with nothing of it kept. Returns
// the records done.
int fFileInExecuteAll(TSinkyuList& list, const TRosterMasters& m, const TSinkyuRun& run);

// The wizard's step and way of promotion (promotion row of the library).
void pLoadProcess(int& process, int& inputType);
void pSaveProcess(int process, int inputType);

// A list with its reading settings, as kept in promotion_file / promotion_filedata.
struct TSinkyuSaved {
    int state = 1;  // 1 the promotion list, 3 the first-year list
    QString fileName;
    int fileSelect = rkStandard;
    int charset = rcSjis;
    int gradeIndex = 0;
    int classIndex = 0;
    int kindIndex = 0;
    bool checkDigit = false;  // first-year list only
    bool overwrite = false;
    TSinkyuList list;
};
// Stores one list in one transaction; throws on failure with the stored list unchanged.
void pFileInSave(const TSinkyuSaved& s);
// false when the library has no stored settings for that list.
bool pFileInLoad(int state, TSinkyuSaved& s);
// Completion of the wizard: every work row of the library goes.
void cpSinkyuClearAll();

// The first-year list (state 3) is checked like the import screen's list, with the grade
// limited to the first grade; its pre-check is fExecuteCheck.
TRosterCheck cfNewStdCheckAll(const TRoster& roster, const TRosterMasters& m, const TRosterOptions& options);
struct TNewStdRun {
    TRosterOptions options;  // checkDigit and overwrite of the page
    QDate today = QDate::currentDate();
    QString defaultKind;  // id of cboNewStdKindUser
    QString caption;
    const QObject* sender = nullptr;
    std::function<void(int n, int total)> progress;
};
// Every live record into m_user as a pupil of the new year, in one transaction with the
// stored rows of the records done. Throws on any failure with nothing of it kept.
int fNewStdExecuteAll(TRoster& roster, const TRosterMasters& m, const TNewStdRun& run);

}  // namespace bokla
