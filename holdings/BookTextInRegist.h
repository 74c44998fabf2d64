#pragma once
// Registering checked import rows as bibliographic records and copies: the values of the
// record and the copy built from a row, the record and copy actions, one row on its own
// (its own transaction, with the re-allocation dialog) and every acceptable row in one run.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "foundation/CallNumber.h"

#include "holdings/TextInRow.h"

class QWidget;

namespace bokla {

class TTextInChecker;

// One column value waiting to be written: datatype "int", "date", "double" or empty for text.
struct TRecordValue {
    QString field;
    QString datatype;
    QString value;
};
using TRecordValues = QList<TRecordValue>;

// Record actions and copy actions of a row.
enum class TRecordAction { Use, New, Replace };
struct TTextInAction {
    TRecordAction record = TRecordAction::New;
    bool changeCopy = false;  // the existing copy is changed (else a copy is inserted)
    bool cleanUp = false;     // an existing copy and its former record go first
};
// rowKind 0 マーク, 1 修正, 2 独自; foundKind -1 when no record has the MARC number.
TTextInAction cfTextInAction(int rowKind, int foundKind, bool copyExists);

struct TTextInWriter {
    QString name, nameKey, reading, readingKey, divId, divName;
};
struct TTextInKeyword {
    QString keyword, reading, keywordKey, readingKey;
};

class TTextInRegister {
public:
    explicit TTextInRegister(TTextInChecker& checker) : mChk(checker) {}

    int dataKind = 0;        // of the rows read on the extended tab
    int batchRows = 1000;    // work rows a batch of cpRegisterAllRows
    bool ndcUpdate = false;  // NDC、著者記号を設定にあわせる
    int mauth_len = 1;
    QString mstrlicense_key;

    TRecordValues mrecBook, mrecLocal;
    QList<TTextInWriter> mWriters;
    QList<TTextInKeyword> mKeywords;
    QString mstrSk_keyword;

    // Library values and the search-key rules, read afresh for a run; the run's local MARC
    // serial starts afresh.
    void pStartRun();
    // Before the run's commit: the counter of local MARC serials takes the run's last one.
    void pFinishRun();
    // A new local MARC number: the first of a run from the library's counter (its row stays
    // locked until the run's transaction ends), the next ones counted on from it.
    QString fNewLocalJpno();
    // The row's record values (when the record is written) and copy values.
    void pBuildRowValues(const TTextInRow& row, bool noteOption, bool recordWritten, bool keywordsWanted);
    // One row on its own: the re-allocation dialog when the copy exists (false: stopped, nothing
    // written), then one transaction. It takes the row's values directly (no work rows filled
    // by pSetRecordValues first). Throws on a database error after the rollback.
    bool fRegisterWorkRows(QWidget* owner, const TTextInRow& row, bool noteOption);
    // One row inside the caller's transaction.
    void pRegisterRow(const TTextInRow& row, bool noteOption);
    // Rows in row order inside the caller's transaction, with what one pRegisterRow a row
    // writes: new records with new copies a batch at a time, a row that meets an existing
    // record or copy (or one of an earlier row of the batch) on its own.
    void pRegisterRows(const QList<TTextInRow>& rows, bool noteOption);

    QString fMakeSearchKey(const QString& text) const;

private:
    TTextInChecker& mChk;
    qlonglong mintMaxZZId = -1;
    std::function<QString(const QString&)> mKeyOf;  // the search-key rule of the run
    std::optional<TCallNumberPatterns> mPatterns;   // the call-number patterns of the run
    QString mZZHead;
    QHash<QString, QString> mPubyearSort;      // pubyear text -> its sort key, for the run
    QHash<QString, QSet<QString>> mDefaulted;  // table -> its columns with a default
    // A new record with its new copy, waiting to be written with its batch.
    struct TBatchRow {
        TRecordValues book, local;
        QList<TTextInWriter> writers;
        QList<TTextInKeyword> keywords;
        int bookId = 0;
    };
    // The table's columns with a default, read once a run.
    const QSet<QString>& defaulted(const QString& table);
    void prepareRow(const TTextInRow& row, bool noteOption, bool recordWritten, bool keywordsWanted);
    void writeBatch(QList<TBatchRow>& batch);
    void writeRow(const TTextInRow& row, bool noteOption, bool copyExists, int copyBookId, bool copyShared);
    void addWriters(const TTextInRow& row);
    void addKeywords(const TTextInRow& row);
    void pAddWriters(const TTextInRow& row) { addWriters(row); }
    void pAddKeywords(const TTextInRow& row) { addKeywords(row); }
};

// Inserts the listed columns with one bound parameter each.
void pInsertValues(const QString& table, const TRecordValues& values);

// The rows to register of a run: no error and no warning, in row order.
QList<TTextInRow> cfTextInRowsToRegister();
int cfTextInRowsToRegisterCount();
// Whether one of them has a note (not blanks only).
bool cfTextInRowsToRegisterHaveNote();

struct TTextInRunResult {
    int registered = 0;
    bool rowFailed = false;  // a row found no free master code and stays with its flags
    bool cancelled = false;  // rolled back, nothing kept
};
// Every acceptable row in one transaction; progress gets n of total after each row and
// returns false to cancel (everything, masters made during the run included, is rolled back).
// A database error rolls back and is thrown.
TTextInRunResult cpRegisterAllRows(TTextInChecker& checker, TTextInRegister& reg, bool noteOption,
                                   const std::function<bool(int, int)>& progress = {});

}  // namespace bokla
