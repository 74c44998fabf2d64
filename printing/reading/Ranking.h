#pragma once
// Rankings of readers and of titles over a loan period: this workstation's rows of
// tmp_user_ranking and tmp_book_ranking filled and ranked in one transaction, read back
// with the shown range, and printed into "利用者別順位.xls" and "書誌別順位.xls".
#include <QDate>
#include <QString>
#include <QVector>
#include <functional>

#include "foundation/GroupFilter.h"

namespace bokla {

namespace db {
class Connection;
}

// The rank limits of the range combos; the first is no limit.
struct TRankRangeRec {
    int intRankMax;
    const char* strDispName;
};
extern const TRankRangeRec kRankRanges[8];

// The group of a ranking; in special-class mode the first item asks for some special class.
using TRankGroup = TGroupChoice;

struct TUserRankCond {
    QDate from, to;
    int ichiji = 0;          // 0 temporary loans left out, 1 counted too, 2 only them
    QString classMark;       // the head of the copies' class mark, typed characters literal
    QString cntFrom, cntTo;  // digits; empty: open. cntFrom above 0 keeps users with a loan
    bool byPages = false;    // ranked by pages read
    TRankGroup group;
    bool nenKumiSort = false;
    bool privChk = true;  // names may be shown
};

struct TBookRankCond {
    QDate from, to;
    bool receUse = false;
    QDate receFrom, receTo;
    int ichiji = 0;
    QString classMark;
    QString cntFrom, cntTo;
    bool byPages = false;
    TRankGroup group;  // on the loan's own placement
    bool notRenId = true, notUnknown = false, notLost = true, notLoss = true;
    bool withInvalidUsers = false;
};

struct TUserRankRow {
    int global_rank = 0, grade_rank = 0, class_rank = 0;
    QString user_id, grade_id, grade_name, class_id, class_name, attend_no, spclass_id, spclass_name, sex_name,
        user_name;
    int rental_cnt = 0, page_cnt = 0;
};
struct TBookRankRow {
    int ranking = 0, book_id = 0;
    QString title1, naiyou, writerlist, publica, askmarc_str;
    int rental_cnt = 0, page_cnt = 0;
};

// The number of a loan-count text (0 when empty or not a number).
int cfRankCount(const QString& text);
// Replaces the workstation's rows with the ranked users (or titles) in one transaction;
// returns how many were ranked.
int cpFillUserRanking(db::Connection& conn, const TUserRankCond& cond, const QString& clientKey);
int cpFillBookRanking(db::Connection& conn, const TBookRankCond& cond, const QString& clientKey);
// The workstation's rows in the loan-count range and the group, up to the rank limit
// (0: none), in the shown order.
QVector<TUserRankRow> cfReadUserRanking(const TUserRankCond& cond, const QString& clientKey, int rankLimit);
QVector<TBookRankRow> cfReadBookRanking(const TBookRankCond& cond, const QString& clientKey, int rankLimit);
// Removes the workstation's rows of both tables.
void cpDeleteRankingRows(db::Connection& conn, const QString& clientKey);

// The reports: 30 users or 15 titles a page, pages per sheet as the paging routines count
// them; step(n, total) after each row, false cancels. True unless cancelled.
struct TRankHead {
    QString printed;  // "印刷日 yyyy/mm/dd"
    QString ichiji;   // empty: not written
    QString cond;     // the condition text
    bool classNewPage = false;
    bool spClassMode = false;
    bool outPages = true;  // titles: the page-count column
    int perSheet = 10;
};
bool cpFillUserRankReport(int id, const QVector<TUserRankRow>& rows, const TRankHead& head,
                          const std::function<bool(int, int)>& step = {});
bool cpFillBookRankReport(int id, const QVector<TBookRankRow>& rows, const TRankHead& head,
                          const std::function<bool(int, int)>& step = {});

}  // namespace bokla
