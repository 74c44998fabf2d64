#pragma once
// Rules of the user rows: the school-year start date, saving with the attendance-number
// push-down, deletion with the case twin, number transfer, search and export. Everything
// works on pconMain and pstrLibCode; every writing routine is one transaction.
#include <QDate>
#include <functional>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace bokla {

// Registration kind of the register: a normal user or a first-year registered in advance.
enum TTorokuSyubetu : int { tsNormal = 0, tsNewStudent = 1 };

// up_date of a saved user: "yyyy/04/01" of the school year (normal) or the calendar year.
QDate cfUserUpDate(int kind, const QDate& today = QDate::currentDate());
// useridsize of the library settings.
int cfUserIdLength();
// "利用者番号（８桁）".
QString cfUserIdCaption(int length);
bool cfHasLowerLetter(const QString& id);

// What the register's detail holds; an empty id text is NULL.
struct TUserInput {
    QString id;
    QString kind_user1_id;
    QString grade_id;
    QString class_id;
    QString spclass_id;
    QString attend_no;  // not a whole number: NULL
    QVariant sex;       // null: none chosen
    QString user_name;
    QString user_name_yomi;
    bool valid = true;
    int kind = tsNormal;
};

// The outcome of a rule: a message code (kind + code + %1) or the screen's own text.
struct TUserResult {
    bool ok = false;
    QString kind;
    QString code;
    QString p1;
    QString text;   // a plain error text instead of a code
    QString field;  // the control that gets the focus
    bool failed() const { return !ok; }
};

// Push-down answers of the push-down dialog; pmNone is no question asked.
enum TPushMode : int { pmCancel = -1, pmMixed = 0, pmBySex = 1, pmNoPush = 2, pmNone = 3 };

// Input checks of a save, in the register's order (names and readings are cut to 20).
TUserResult cfCheckUserInput(TUserInput& in, bool adding, int idLength);
// Whether saving asks the push-down question: another valid user of the class at that number.
bool cfNeedsPushDown(const TUserInput& in);
// Push-down (when mode asks for it) and insert or update, in one transaction. notices gets
// I/00080 when the push-down by sex found nobody of that sex.
TUserResult cfSaveUser(const TUserInput& in, bool adding, int pushMode, QStringList* notices = nullptr);
// The register's insert and update: the save as a new user or over the existing one.
inline TUserResult fInsert_m_user(const TUserInput& in, int pushMode, QStringList* notices = nullptr) {
    return cfSaveUser(in, true, pushMode, notices);
}
inline TUserResult fUpdate_m_user(const TUserInput& in, int pushMode, QStringList* notices = nullptr) {
    return cfSaveUser(in, false, pushMode, notices);
}
// Deletes an invalid user: references cleared or kept for the case twin, which then takes
// the upper-case number; all or nothing.
TUserResult cfDeleteUser(const QString& id);
// The register's delete; the loans and reservations it clears are its fUpdate_rental and
// fUpdate_reserve.
inline TUserResult fDelete_m_user(const QString& id) { return cfDeleteUser(id); }
// Whether the user has an open loan or a pending reservation in the library.
bool cfUserHasRecords(const QString& id);

// Number transfer. oldId may be a scanned card code: the stored number found is written back.
TUserResult cfTransferUserId(QString& oldId, const QString& newId, int idLength);

// One row of the user search.
struct TUserFindRow {
    QString user_id;
    QString user_name;
    QString nenkumiban;
    QString grade_id;
    QString class_id;
    int new_student_flg = 0;
};
QVector<TUserFindRow> cfFindUsers(const QString& userId, const QString& name, bool withInvalid);

// Export conditions; a group, grade or class id of "" is no condition, kBlankId is NULL.
inline const QString kBlankId = QStringLiteral(":NULL");
struct TUserExportCond {
    QString group;
    QString grade;
    QString classId;
    bool withInvalid = false;
    bool withLeft = true;  // 停止も出力する
    bool tab = false;
    bool utf8 = false;
    bool spClass = false;
};
// The export's lines, the first two included; only the two when no user matches.
QStringList cfUserExportLines(const TUserExportCond& c, const QDateTime& now);
// The file name in the data folder: "利用者_yyyymmddhhmmss.csv" or ".txt".
QString cfUserExportFileName(const QDateTime& now, bool tab);
// Line numbers (1-based, as text) of the data rows holding a character that code page 932
// lacks, which its export would write as "?".
QStringList cfUserExportUnmappedRows(const QStringList& lines);
// Those rows for a message: "3行目（利用者コード 71500001）" one a line, at most shown of them.
QString cfUserExportUnmappedText(const QStringList& lines, const QStringList& rows, int shown = 10);
// Writes the lines (CR LF, code page 932 or UTF-8 with BOM), readable by the owner only.
void cpWriteUserExport(const QString& path, const QStringList& lines, bool utf8);
// Libraries with a valid special class show and export the 学級名.
bool cfHasSpClass();

}  // namespace bokla

class QWidget;
namespace bokla {
// Shows a rule's refusal (its code's message or its own text) as an error box.
void cpShowUserResult(QWidget* parent, const TUserResult& r);
}  // namespace bokla

class QComboBox;
class QKeyEvent;
namespace bokla {
// A LIKE pattern's text with "%", "_" and the escape character "!" escaped (escape '!').
QString cfUserLikeEscape(const QString& text);
// A master combo of the current library's valid rows by id: the lead items (caption, data)
// first, then each row's name with its id as the item's data.
void cpFillUserCombo(QComboBox* combo, const QString& table, const QString& nameColumn,
                     const QList<QPair<QString, QString>>& lead);
// The user screens' keys: F12 closes, Enter moves to the next control. True when taken.
bool cfUserScreenKey(QWidget* form, QKeyEvent* e);
// Runs one step of a user screen: a failure is logged and shown as E/00001; false then.
bool cfUserStep(QWidget* form, const std::function<void()>& f);
}  // namespace bokla

class QColor;
namespace bokla {
// The text colour of a grid cell the screen paints itself: black or white, whichever stands
// out more from the background. The desktop's palette may give light text (a dark theme)
// that would vanish on the grids' fixed light colours.
QColor cfTextColourOn(const QColor& background);
}  // namespace bokla
