#pragma once
// Search texts and search keys: the normalisation rule of the library, key lists of
// backquoted words, LIKE patterns over them and the rebuilding of a book's keys.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace bokla {

namespace db {
class Connection;
}

struct TExpressionRecord {
    QString d_name;
    QString r_name;
};
// Caches of cfMkStr2: the delete characters and the replacement rules as last read.
extern QString mCutList;
extern QList<TExpressionRecord> mExpression;

// Source columns of the book row, in order.
extern const QStringList C_ARY_SKTITLE;
extern const QStringList C_ARY_SKPUBLICA;
extern const QStringList C_ARY_SKNAIYOU;
extern const QStringList C_ARY_SKINTRODUCTION;

// Line breaks to blanks, upper case, full width, hiragana, the library's replacement
// rules, its delete characters out, full-width blanks out. Reads the rules every call.
QString cfMkStr(const QString& text);
// The same with the given rules and delete characters (read by the caller).
QString cfMkStrWith(const QString& text, const QList<TExpressionRecord>& rules, const QString& delstr);
// cfMkStr with the rules and delete characters read once, for many texts of one job.
std::function<QString(const QString&)> cfMkStrReader();
// The same with the rules and delete characters cached; reload refreshes both first.
QString cfMkStr2(const QString& text, bool reload);
// A word (already normalised) as " like '<pattern>'" for a key list: mode 1 a word that
// begins with it, 2 contains it, 3 ends with it, 4 equals it; empty for any other mode.
QString cfMkLikeWord(const QString& word, int mode);
// The same pattern unquoted, for a bound parameter; empty for any other mode.
QString cfMkLikePattern(const QString& word, int mode);
// The word wrapped as a key-list entry.
QString cfKeyWord(const QString& word);
// Rebuilds and writes the nine search keys of the book; mkStr, when given, normalises the
// texts instead of cfMkStr (a reader of cfMkStrReader for many books of one job).
void cpUpdSearchKeyWord(int bookId, const std::function<QString(const QString&)>& mkStr = {});
// The same for many books on conn (inside the caller's transaction): a page of books read
// and written a statement at a time, each book given the keys cpUpdSearchKeyWord gives it;
// without mkStr the library's rules are read once on conn.
void cpUpdSearchKeyWords(db::Connection& conn, const QList<int>& bookIds,
                         const std::function<QString(const QString&)>& mkStr = {});

}  // namespace bokla
