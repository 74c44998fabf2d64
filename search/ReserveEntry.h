#pragma once
// Reserving one record for one user: who may reserve it, the write (a copy that waits on the
// hold shelf without reserver goes to the user, else a new row joins the end of the queue),
// the queue as the reservation screen shows it and the staff's moves in it. All on
// pstrLibCode.
#include <QString>
#include <QVector>
#include <optional>

namespace bokla {

namespace db {
class Connection;
}

enum class TReserveRefusal { None, NoUser, AlreadyReserved, OverLimit, NoCopy };
// The text of the information box for a refusal (empty for None).
QString cfReserveRefusalText(TReserveRefusal r);

struct TReserveCheck {
    TReserveRefusal refusal = TReserveRefusal::None;
    QString userId;  // the user number as stored, in upper case
};
// The user (valid, of the library; the number already cut from the scan) and the limits:
// no open reservation of the record yet, and the group's reserve_cnt (none or null: no
// limit) not below the open reservations + 1. Throws on a database failure.
TReserveCheck fCheckReserve(int bookId, const QString& userId);

struct TReserveWrite {
    TReserveRefusal refusal = TReserveRefusal::None;
    int reserveId = 0;
    bool heldCopyTaken = false;  // a hold without reserver went to the user
};
// One unit of work on conn under the library's reservation lock: the limits are checked
// again (another workstation may have reserved meanwhile), then the row is written with
// the user's and the copy's columns. A record without a valid copy is refused. Throws on
// a database failure (nothing written).
TReserveWrite fReserve(db::Connection& conn, int bookId, const QString& userId);

struct TReserveQueueRow {
    int id = 0;
    int sort_no = 0;
    QString user_id;
    QString user_name;     // empty under privacy protection
    QString reserve_date;  // "yyyy/mm/dd hh:mm:ss"
    QString put_accn;
    QString put_status;  // "取置中" when a copy is set aside
};
// The record's open reservations (holds without reserver too) in queue order.
QVector<TReserveQueueRow> cfReserveQueue(int bookId, bool hideNames);
// Users waiting for the record.
int cfReserveUserCount(int bookId);
// Copies of the record on loan in the library (the screen's loan count, qryCnt6).
int cfRecordRentalCount(int bookId);

// A column of the logged-in operator's row of the current library (m_authoperate); none
// when the value is null, the row missing or the read failed (logged), so that callers
// fail closed.
std::optional<int> cfOperatorSetting(const char* column);

// The logged-in operator's right to the reservation management menu item (group 4, item 3),
// read for the operator of the current library only.
bool cfReserveManageRight();

// Moves the reservation one place up or down the record's queue: it swaps queue number and
// set-aside copy with its neighbour, in one transaction. False, with nothing written, when the
// row is at that end, is no user's, or the neighbour is a hold without reserver.
bool cfMoveReserve(int bookId, int reserveId, bool up);
// The screen's name for the move; the neighbour checks (fPrevReserveToriokiCheck,
// fNextReserveToriokiCheck) are the queue walk inside cfMoveReserve.
inline bool pChangeReserveSortNo(int bookId, int reserveId, bool up) { return cfMoveReserve(bookId, reserveId, up); }

}  // namespace bokla
