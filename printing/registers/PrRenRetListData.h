#pragma once
// The three lists of the loan and return screen: the copies out on loan now, the loans and
// returns processed in a period, and one copy's or one title's loan history; the conditions
// of each extraction are kept as values so that a print runs exactly them again, every value
// bound. Also the small rules of the screen's fields (period presets, times, grade-class text).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>

namespace bokla {

// The loan period of an extraction; times are "hh:nn" or empty (no time).
struct TRenRetPeriod {
    bool all = false;  // the whole period: no date condition
    QDate from, to;
    QString timeFrom, timeTo;
};

// Which copies: also those borrowed from another school, only our own, only borrowed ones.
enum class TIllOption { Both = 0, OwnOnly = 1, IllOnly = 2 };

// The group filter of a page. Combo choices: empty no condition, "NULL" the blank item, else the id.
struct TRenRetGroup {
    bool spClassMode = false;
    QString gradeId, classId, spClassId;
    bool nenKumiSort = false;  // ordered by grade, class and number
};

struct TRentalListCond {
    TRenRetPeriod period;
    QString userFrom, userTo;  // empty: open end
    int ichijiRental = 0;      // 0 temporary loans left out, 1 counted too, 2 only them
    TRenRetGroup group;
    bool notNormal = false;  // only copies not for ordinary loan
    TIllOption ill = TIllOption::Both;
    int privLevel2 = 0;   // 1: by user number instead of attendance number
    bool privChk = true;  // the operator may see pupils' names
};

struct TRentalHistoryCond {
    TRenRetPeriod period;
    int ichijiRental = 0;
    TRenRetGroup group;
    bool notNormal = false;
    TIllOption ill = TIllOption::Both;
    bool returnOnly = false;
    bool privChk = true;
};

struct TBookHistoryCond {
    QString accn;  // one of the two is given
    QString jpno;
    int ichijiRental = 0;
    TIllOption ill = TIllOption::Both;
    bool privChk = true;
};

struct TRentalListRow {
    qint64 order_no = 0;
    QString accn, title1, user_id, user_name;
    QString grade_id, grade_name, class_id, class_name, spclass_id, spclass_name;
    QString attend_no;  // empty when NULL
    QDate rental_date, term_date;
    QString naiyou, note, askmarc_str, ren_id, ren_id_name, rental_time;
};

struct TRentalHistoryRow {
    QDate rental_return_date;
    QString rental_return_time;
    QString rental_mark, return_mark;  // the mark of the row's event, the other empty
    QString accn, title1, user_id;
    QString grade_id, grade_name, class_id, class_name, spclass_id, spclass_name;
    QString attend_no, user_name;
    QDate rental_date;  // return rows: the loan's date
};

struct TBookHistoryRow {
    QDate rental_date;
    QString rental_time, accn, user_id;
    QString grade_id, grade_name, class_id, class_name, spclass_id, spclass_name;
    QString attend_no, user_name, title1;
    QDate return_date;  // invalid while out
};

using TRentalListRows = QVector<TRentalListRow>;
using TRentalHistoryRows = QVector<TRentalHistoryRow>;
using TBookHistoryRows = QVector<TBookHistoryRow>;

// The current library's loans under the conditions, in the order the conditions choose.
TRentalListRows cfRentalListRows(const TRentalListCond& cond);
// Loans and returns of the period, one row per event. Empty at protection level 4 or 5,
// where loan histories are not shown.
TRentalHistoryRows cfRentalHistoryRows(const TRentalHistoryCond& cond);
// Every valid loan of the copy or of the title's copies, by accession number and date;
// empty at protection level 4 or 5.
TBookHistoryRows cfBookHistoryRows(const TBookHistoryCond& cond);

// The library's protection level (0, 4 or 5), read afresh.
int cfRenRetPrivLevel();

// The period presets: "１週間" 168 hours before now, "１ヶ月" and "３ヶ月" calendar months
// before today (the day clamped to the month's end).
enum class TRenRetPreset { Week, Month, ThreeMonths };
QDate cfRenRetPresetFrom(TRenRetPreset preset, const QDateTime& now);

// A time field's text as "hh:nn" into hhnn, empty for the empty mask "  :  "; false when
// the text is no time.
bool cfRenRetTime(const QString& text, QString& hhnn);

// "3年2組5番": the grade without its "年" and the class without its "組", each given back its
// mark, the number with "番", full-width digits made half-width; a part only when not empty.
QString cfRenRetNenKumiBan(const QString& gradeName, const QString& className, const QString& attendNo);

}  // namespace bokla
