#pragma once
// The bulk user import without widgets, on the rosters of users/RosterFile: the required
// items, the per-cell value rules, the work tables of the import screen and the import
// itself (one transaction). Everything works on pconMain and pstrLibCode.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <functional>

#include "users/RosterFile.h"

class QObject;

namespace bokla {

namespace db {
class Query;
}

// The roster columns of the work tables: the item of each field (cbo_col1_index …) and a
// record's field texts (col1_value …). The list is ", name1, …, name25" of the pattern.
QString cfRosterColumnList(const QString& pattern);
void cpBindRosterAssign(db::Query& q, const TRosterAssign& assign);  // :c1 … :c25
// The stored items, an unknown one read as none.
TRosterAssign cfReadRosterAssign(db::Query& q);
QStringList cfReadRosterFields(db::Query& q);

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
    int nendo = 0;        // school year of up_date
    QString defaultKind;  // the screen's group, empty for none
    QString caption;      // the form's caption for the operation log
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
