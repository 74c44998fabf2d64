#pragma once
// The reservation list of a workstation (tmp_reserve_kanri_list) and the hold shelf: the
// extraction, the counters, putting a copy on the shelf or taking it off, cancelling a hold
// or a reservation with its copy passed on, and the rows of the notices and of the two lists.
// All on pstrLibCode and this workstation's client key. Every write is one unit of work under
// the library's reservation lock (cpLockReserveIds), the lock loans and returns take, so two
// workstations never set one copy aside twice nor deal one queue at once. The routines throw
// on a database failure, with nothing written.
#include <QString>
#include <QStringList>
#include <QVector>

#include "foundation/PupilGroup.h"

namespace bokla {

namespace db {
class Connection;
}

// What the list is made of: 0 grade and class, 1 class name, 2 holds without a reserver.
struct TReserveListCond {
    int mode = 0;
    QString gradeId;    // empty: any
    QString classId;    // empty: any
    QString spclassId;  // empty: every user in some class name
    bool nenKumiJyun = false;
    bool hideNames = true;
};

// Empties this workstation's list and fills it by the condition, in one transaction;
// returns the rows listed.
int fInsertFindDataToTmpTable(db::Connection& conn, const TReserveListCond& cond);

// One row of the list as the grid shows it.
struct TReserveKanriRow {
    int rowid = 0;
    int reserve_id = 0;
    int sort_no = 0;
    QString svno;
    QString title1;
    QString user_id;
    QString user_name;
    QString nen_kumi_ban;
    int reserve_status = 0;
    QString reserve_status_str;
    QString reserve_date;  // "yyyy/mm/dd" or empty
    int book_id = 0;
    QString torikesi;   // "取消" where the reservation can be cancelled
    QString torikesi2;  // "取消" where the hold can be cancelled
    QString put_accn;   // read live from reserve
};
// mode: the extraction mode of the list (2 has no reservation cancel).
QVector<TReserveKanriRow> cfReadReserveKanriList(db::Connection& conn, int mode, bool hideNames);

struct TReserveCounts {
    int reservations = 0;  // waiting rows and held rows with a user
    int holds = 0;         // held rows, with or without a reserver
    int rows = 0;          // every row of the list
};
TReserveCounts cfCountYoyakuTorioki(db::Connection& conn);
// Open holds of the library without a reserver (the whole library, not the list).
int cfCountReserveNoUser(db::Connection& conn);

// The outcome of a scan onto or off the hold shelf. A refusal writes nothing.
struct TShelfOutcome {
    bool done = false;
    QStringList refusal;   // lines of the information box; empty when none
    QString missing;       // I 00026 insert: nothing could be written
    QString notice;        // I 00019 insert after the commit
    QString resultLine;    // the line beside the scan field
    bool rebuild = false;  // the list must be extracted again
};
// Puts the copy (a valid copy of the library) on the hold shelf: for the first waiting
// reservation of its title, or as a hold without a reserver when nobody waits. listMode is
// the extraction mode on screen (-1 none yet).
TShelfOutcome fUpdateReserveStatus(db::Connection& conn, const QString& strArgAccn, int listMode);
// Takes the copy off the hold shelf.
TShelfOutcome fUpdateReserveCancelStatus(db::Connection& conn, const QString& strArgAccn, int listMode);

// Removes the hold of one reservation and passes its copy on (see the screen's grid).
void fDeleteSelectToriokiData(db::Connection& conn, bool blnReserveCancel, int reserveId, int listMode);
// The grid's reservation cancel: the hold removed with its copy passed to the next waiting
// reservation, then the reservation cancelled and dropped from the list; one transaction.
void fCancelReservation(db::Connection& conn, int reserveId, int listMode);
// The grid's cancel under the screen's own name for it.
inline void fDeleteSelectReserveData(db::Connection& conn, int reserveId, int listMode) {
    fCancelReservation(conn, reserveId, listMode);
}
// Whether a later reservation of the row's title waits (held: a later one holds a copy).
bool cfLaterReservation(db::Connection& conn, int reserveId, bool held);

// Removes every hold of the list; returns the rows handled (0 none).
int fDeleteToriokiAllData(db::Connection& conn, int listMode);

// A held row of the list for the notices, in print order.
struct TOsiraseRow {
    int rowid = 0;
    int reserve_id = 0;
    QString title;
    QString vol;
    int sort_max = 0;
    QString user_id;
    QString user_name;
    QString nen_kumi_ban;
    QString reserve_date;  // "yyyy/mm/dd" or empty
    QString comment_up;
    QString comment_down;
};
QVector<TOsiraseRow> cfReadOsiraseRows(db::Connection& conn);
// Held rows of this workstation's list (status 1), or every row (status -1).
int cfCountListRows(db::Connection& conn, int status);

// The notice comments of the library; an empty text is stored as null.
QStringList cfGetOsiraseComment(db::Connection& conn);
void fUpdateOsiraseComment(db::Connection& conn, const QString& up, const QString& down);

// A row of the reservation or hold list.
struct TItiranRow : TPupilGroupRec {
    int rowid = 0;
    QString title;  // title1 and vol
    QString naiyou;
    QString note;
    QString call_number;
    QString user_id;
    QString user_name;
    QString nen_kumi_ban;
    QString reserve_date;  // "yyyy/mm/dd" or empty
    QString reserve_status;
    int sort_no = 0;
    int sort_max = 0;
    bool first_waiting = false;  // the title's first waiting row of the list
    QString due_date;            // of the title's copy on loan due first, on the first waiting row
    QString due_accn;
};
// holdsOnly: the hold list; else the reservation list.
QVector<TItiranRow> cfReadItiranRows(db::Connection& conn, bool holdsOnly, bool hideNames);

}  // namespace bokla
