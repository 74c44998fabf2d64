#pragma once
// The return of one copy at the counter: the open loan closed (or deleted at privacy level 5),
// lost and unknown marks cleared with their log row, and the copy set aside for the head of
// its book's waiting queue; all in one transaction. The undo reopens the loan and frees the
// reservation it set aside. Pop-ups are returned in order for the screen to show.
#include <QString>
#include <QVector>

#include "foundation/FuncLoan.h"

namespace bokla {

// One row of the return list (the latest return first).
struct TReturnData {
    QString id;
    QString accn;
    QString returndate;
    QString title1;
    QString user_id;
    QString user_name;
    QString reserve_id;  // the reservation this return set the copy aside for; empty when none
    QString rental_flg;
    QString rentaldate;
    QString termdate;
    QString title1_yomi;  // the title's stored reading, spoken by the speech-guided screen
};
using ArrayReturnData = QVector<TReturnData>;

// The operator's and library's settings the return reads.
struct TReturnSettings {
    int priv_chk = 0;
    int msgtype_loose = 0;
    int msgtype_ret_rese = 0;
    QString msg_rese_return;
    int renret_dsp_no = 0;
    int return_time = 0;      // m_authoperate_yobi.smallint_2, tenths of a second
    int completion_time = 0;  // smallint_8
    int ichiji_mode = 0;      // smallint_4
};
// requery: the cached operator rows are read from the database first (the reset does).
TReturnSettings cfReadReturnSettings(bool requery = true);

// One pop-up: mode as the circulation pop-up takes it, a message code or a text.
struct TReturnPop {
    int mode = 0;
    QString code;
    QString text;  // the operator's own text; empty: the message of code
    int time = 0;
    bool second = false;  // through the return screens' pop-up that Space and Enter do not answer
    bool operator==(const TReturnPop& o) const {
        return mode == o.mode && code == o.code && text == o.text && time == o.time && second == o.second;
    }
};

struct TReturnResult {
    bool returned = false;  // false: no open loan of the copy (message 00072)
    TReturnData element;
    QString userNameYomi;
    QString grade;
    QString groupId;            // the borrower's kind_user1_id
    TUseLimitRec limits;        // that group's limits on the return date
    int openCount = 0;          // the borrower's open loans after the return
    QString serverDate;         // the database server's date, "yyyy/mm/dd"
    bool illCopy = false;       // lent to or borrowed from another school: never set aside
    bool unclassified = false;  // classify: not a lendable copy, nothing written or shown
    QVector<TReturnPop> pops;
};

// date "yyyy/mm/dd" and time "hh:nn" of the return. The library's auto_keep is read with the
// loan, so it is the current value.
// classify: the scanned code is not classified yet (cfChkBarcodeKind); the copy's read says
// whether it is a lendable copy (as cfChkAccn mode 1), and a code that is not one comes back
// unclassified, to be classified apart.
TReturnResult pSetReturn(const QString& accn, const TReturnSettings& s, int privLevel, const QString& date,
                         const QString& time, bool classify = false);
// Reopens the loan and frees its set-aside reservation, in one transaction.
void cpCancelReturn(const TReturnData& e, const QString& today);

}  // namespace bokla
