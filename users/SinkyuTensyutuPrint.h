#pragma once
// The printed list of books still lent to the leavers of the promotion: every open loan of
// every leaver, 25 loans a page, through the report engine.
#include <QDate>
#include <QString>
#include <QVector>
#include <functional>

class QWidget;

namespace bokla {

extern const char kLeaverLoanTemplate[];  // 卒業生・転出生へ貸出中の蔵書一覧.xls

struct TLeaverLoanPrintRow {
    QString accn, title1, naiyou, askmarc, renId, note;
    QString userId, userName, gradeName, className, attendNo;
    QDate rentalDate, termDate;
};
// Every open loan of every leaver, by grade, class, attendance number, user and copy.
QVector<TLeaverLoanPrintRow> cfLeaverLoanPrintRows(const QDate& today);
// "6年1組3番" from the names (each mark once, full-width digits made half-width).
QString cfLeaverNenKumiBan(const QString& gradeName, const QString& className, const QString& attendNo);
// A report on the template with the list's page set-up; the caller releases it.
int cfOpenLeaverLoanReport(QWidget* owner, const QString& templatePath);
// Fills the report's pages; step(n, total) returning false cancels. true unless cancelled.
bool cpFillLeaverLoanList(int id, const QVector<TLeaverLoanPrintRow>& rows, const QDate& today, int perSheet,
                          const std::function<bool(int, int)>& step = {});

}  // namespace bokla
