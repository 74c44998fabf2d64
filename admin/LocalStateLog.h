#pragma once
// The log of copies whose missing or lost state was cleared at a loan or a return: the rows
// by change date, former state and accession-number range, printed, written to a file and
// deleted one by one or as extracted.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// The conditions of one extraction; an empty text or a null date adds nothing.
struct TStateLogCond {
    QDate changeFrom;
    QDate changeTo;    // the whole day is included
    int beState = -1;  // 0 normal, 1 missing, 2 lost; -1 any
    QString accnFrom;
    QString accnTo;
};

// One log row as the list shows it (the row's own key first, for deleting it).
struct TStateLogRow {
    QString key;         // the row's place in the table, valid while it is not moved
    QString changeDate;  // "yyyy/mm/dd hh:mm:ss"
    QString accn;
    QString title;
    QString beStateStr;
    QString sousa;  // "返却時" or "貸出時"
    QString userId;
    QString nowStateStr;
    QString newUpdtime;
    // The columns the file and the print take, in the grid's order.
    QStringList shown() const { return {changeDate, accn, title, beStateStr, sousa, userId, nowStateStr, newUpdtime}; }
};

// The rows of the current library, ordered by change date.
QVector<TStateLogRow> cfStateLogRows(const TStateLogCond& cond);
// Deletes one row; false when it is no longer there.
bool cfDeleteStateLogRow(const TStateLogRow& row);
// Deletes every row of the extraction in one transaction; the number deleted.
qint64 cfDeleteStateLog(const TStateLogCond& cond);

// "通常", "不明", "紛失" for 0, 1, 2; empty otherwise.
QString cfBeStateText(int beState);

struct TStateLogFileOpt {
    bool tab = false;         // else comma
    bool apostrophe = false;  // "'" before the finder's number and the accession number
};
// The file's lines: the processing time, the headings, then one line a row, every value
// quoted so that a comma, a tab or a quote in a title keeps its field.
QStringList cfStateLogFileLines(const QVector<TStateLogRow>& rows, const TStateLogFileOpt& opt, const QDateTime& now);
// The output file: the user-data folder + "蔵書状態変更記録_" + now + ".csv" or ".txt".
QString cfStateLogFileName(bool tab, const QDateTime& now);
// The list printed on the template "蔵書状態変更記録一覧", 30 rows a page; false when the
// operator cancelled. The report is left open in id for the caller's preview or file.
bool cfFillStateLogReport(QWidget* owner, int& id, const QVector<TStateLogRow>& rows, const QDate& today, int perSheet,
                          const std::function<bool(int, int)>& step = {});

class TfLocalStateLog : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfLocalStateLog(QWidget* owner = nullptr);

    int mpID = 0;
    // The rows on the screen, as the last extraction found them.
    const QVector<TStateLogRow>& rows() const { return mRows; }
    bool listOpen() const { return mOpen; }

    static const QStringList& gridTitles();

protected:
    void FormCreate() override;
    void FormClose() override;

private:
    void buildConditions();
    void buildButtons();
    void btSearchClick();
    void btPrintClick();
    void btFileClick();
    void btAllDeleteClick();
    void DBGrid2CellClick(int row, int col);
    bool fReadConditions(TStateLogCond& cond);
    void pShowRows();

    TStateLogCond mstrWhere;  // the conditions of the last extraction
    QVector<TStateLogRow> mRows;
    bool mOpen = false;

    QLineEdit* edt_change_date_from = nullptr;
    QLineEdit* edt_change_date_to = nullptr;
    QComboBox* cbo_be_state = nullptr;
    QLineEdit* edt_accn_from = nullptr;
    QLineEdit* edt_accn_to = nullptr;
    QTableWidget* DBGrid2 = nullptr;
    QLabel* lblRecordCount = nullptr;
    QPushButton* btSearch = nullptr;
    QPushButton* btPrint = nullptr;
    QPushButton* btFile = nullptr;
    QPushButton* btAllDelete = nullptr;
};

// The file-output dialog of the log screen.
class TfLocalStateLog_FileOutput : public TfBaseDialog {
    Q_OBJECT
public:
    TfLocalStateLog_FileOutput(QWidget* owner, const QVector<TStateLogRow>& rows);
    QString outputFileName() const { return mFileName; }

protected:
    void FormCreate() override;

private:
    void makeFileName();
    void btn_OutputFileClick();
    QVector<TStateLogRow> mRows;
    QString mFileName;
    QRadioButton* rbtTabSelect = nullptr;
    QRadioButton* rbtCommaSelect = nullptr;
    QRadioButton* rbtAddQuote = nullptr;
    QRadioButton* rbtNonQuote = nullptr;
    QRadioButton* rbtUtf8 = nullptr;
    QRadioButton* rbtSjis = nullptr;
    QLabel* lblOutputFileName = nullptr;
};

}  // namespace bokla
