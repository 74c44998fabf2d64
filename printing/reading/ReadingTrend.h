#pragma once
// The reading-trend statistics: loans of a period counted per class or per person, by NDC
// column or by month, aggregated into printed lines with subtotals and totals, and written
// into their templates. The screen is PrReadingList.h.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <functional>

namespace bokla {

enum class TTrendKind { ClassNdc, PersonNdc, ClassMonth, PersonMonth };

// The template file (also the save name), its sheet and the preview caption of a kind.
struct TTrendReport {
    QString file, sheet, caption;
};
TTrendReport cfTrendReport(TTrendKind kind);

// The choices of one run; every value is bound when the statement runs.
struct TTrendCond {
    QDate from, to;           // the period; month statistics: window 0's first to window 11's last day
    QDate startMonth;         // month statistics: the first day of window 0
    bool nowClass = false;    // current placement (always for the personal statistics)
    bool useInvalid = false;  // class statistics: graduated and invalid users count too
    int ichiji = 0;           // 0 temporary loans left out, 1 counted too, 2 only them
    bool spClassMode = false;
    // "" no condition, "NULL" the column is NULL, else the id.
    QString gradeId, classId, spClassId;
    bool zeroSkip = false;  // personal statistics: users without counted loans are not listed
    bool privChk = true;    // names may be shown
};

// One printed line. counts: NDC 0..9, E, other, total; or months 1..12, total.
struct TTrendLine {
    int intStatus = 0;  // 0 a class or person line, 1 a subtotal / class total, 2 the grand total
    QString strGradeId, strGradeName, strClassId, strClassName, strSpClassId, strSpClassName;
    QString strAttendNo, strUserId, strUserName;
    QString userKey;  // m_user.id of a person line: persons are told apart by it
    std::array<int, 13> counts{};
};
using TTrendLines = QVector<TTrendLine>;

// The count column of a first class-mark character: 0..9 its digit, 10 "E", 11 anything else.
int cfNdcColumn(const QString& mark);
// The twelve windows from the first day of the start month, and their labels ("4月").
struct TMonthWindow {
    QDate first, last;
    QString label;
};
QVector<TMonthWindow> cfMonthWindows(const QDate& startMonth);

// Runs the kind's statement and aggregates its rows into the printed lines.
TTrendLines cfGetTrendLines(TTrendKind kind, const TTrendCond& cond);

// The heading texts of every page.
struct TTrendHead {
    QString period;      // "yyyy/mm/dd～yyyy/mm/dd"
    QString ichiji;      // "[一時貸出をカウントしない]" ...; empty: not written
    QStringList months;  // month statistics: the twelve labels
};
// Writes the lines into the open report, sheets begun from the kind's template sheet;
// step(n, total) is asked after each line and false cancels. True unless cancelled.
bool cpFillTrendReport(int id, TTrendKind kind, const TTrendLines& lines, bool spClassMode, const TTrendHead& head,
                       const std::function<bool(int, int)>& step = {});

}  // namespace bokla
