#pragma once
// The background data update: brings existing records up to date in batches of 300
// books, one batch of one step per run, on a connection of its own.
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include "foundation/SearchKey.h"

namespace bokla {

namespace db {
class Connection;
class Query;
}  // namespace db

class tBookAutoUpdate : public QThread {
    Q_OBJECT
public:
    static constexpr int kBatchSize = 300;
    enum Step { AuthVol = 1, SkItem = 2, MarcLocalKbn = 3 };

    // libId: the library to work for, a copy kept for the whole run. An empty connection
    // string means the main database's (cfDbConnecString).
    explicit tBookAutoUpdate(const QString& libId, const QString& connectionString = QString(),
                             QObject* parent = nullptr);

    // Each runs one batch of its step; true when at least one book was completed.
    bool fBookAutoUpdate_Auth_Vol(db::Connection& conn);
    bool fBookAutoUpdate_SkItem(db::Connection& conn);
    bool fBookAutoUpdate_MarcLocalKbn(db::Connection& conn);

    const QString& libId() const { return mLibId; }
    // Off: no pause after each write (a run that holds the tables, such as a restore's).
    void setPauses(bool on) { mPauses = on; }

protected:
    void run() override;  // Execute

private:
    enum class Start { Started, Taken, Failed };
    bool fGetStepState(Step step, db::Query& q, int& checkpoint);
    Start fSetStepStart(Step step, db::Query& q);
    void fSetStepResult(Step step, int result, int checkpoint, db::Query& exec, db::Query& read);
    void pUpdateAuthVolMark(db::Connection& conn, int bookId, const QStringList& lines);
    QString fMkSearchKey(const QString& text, const QString& delstr) const;
    // Claims the step, runs batch(checkpoint, complete) and writes the result.
    template <class Batch>
    bool runStep(db::Connection& conn, Step step, Batch batch);
    bool stopRequested() const { return isInterruptionRequested(); }

    QString mLibId;
    QString mConnStr;
    QList<TExpressionRecord> mRules;
    bool mPauses = true;
};

}  // namespace bokla
