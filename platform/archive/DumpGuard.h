#pragma once
// Checks a plain SQL dump, line by line, before psql may run it, and splits a byte stream
// into lines with bounded memory.
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <functional>

namespace bokla::archive {

// The largest dump a restore reads (uncompressed bytes); a test lowers it through a guard.
extern qint64 gMaxDumpBytes;
// The longest line a dump may hold (COPY rows included).
constexpr qsizetype kMaxDumpLine = 256 * 1024 * 1024;

// Lexes the dump as psql would (quotes, dollar quotes, comments, COPY data) and refuses
// what pg_dump never writes: a backslash outside COPY data, comments and dollar or double
// quotes (save "\restrict KEY" / "\unrestrict KEY" lines and the "\." end of COPY data),
// psql variables, transaction control (the caller owns the transaction), a COPY other
// than "COPY ... FROM stdin;" ending its line, statements after the end line, and every
// statement outside what pg_dump writes for a database's own objects (roles, databases,
// tablespaces, server settings, SET ROLE, DO, calls other than the search path and the
// sequences' values).
enum class DumpObjects {
    Database,    // what pg_dump writes for a database of the program
    TablesOnly,  // tables, their rows, sequences and indexes, calling no function but a few built-in ones
};

class DumpGuard {
public:
    explicit DumpGuard(DumpObjects objects = DumpObjects::Database) : mObjects(objects) {}
    // A line without its line end; false once refused (see reason()).
    bool line(const QByteArray& text);
    // The dump ended at a statement boundary after pg_dump's end line and created a table.
    bool complete() const;
    bool refused() const { return !mReason.isEmpty(); }
    // Between statements: the next line begins a statement of its own.
    bool atStatementStart() const { return mState == State::Top && !mInStatement && !mInCopy; }
    // Why it was refused or is not complete (for the log, English).
    QString reason() const;
    int tablesCreated() const { return mTables; }

private:
    enum class State { Top, Single, Double, Dollar, Block };
    bool refuse(const QString& why);
    bool endWord();
    // Tables only: the names read, to tell a call "f(" from a column list or a type's length.
    void endName();
    void nameToken(const QByteArray& word, bool quoted);
    bool parenAllowed();

    DumpObjects mObjects;
    QByteArray mName;  // the word being read, for the names
    bool mInName = false;
    QByteArray mLastName;   // the last name read (upper case; "\"" when quoted)
    QByteArray mQualifier;  // the word before its dot
    QByteArray mHead;       // the word before the (qualified) name
    bool mLastIsName = false, mAfterDot = false;
    int mParens = 0;  // parentheses opened in the statement

    State mState = State::Top;
    QByteArray mTag;  // of the open dollar quote
    int mDepth = 0;   // of nested block comments
    bool mInCopy = false;
    bool mEndSeen = false;
    bool mInStatement = false;  // a statement has begun and not yet ended with ";"
    static constexpr int kKeptWords = 16;
    int mWords = 0;    // words read of the current statement (up to kKeptWords)
    QByteArray mWord;  // the word being read
    QByteArray mFirst, mSecond, mThird;
    QByteArrayList mWordList;  // the first kKeptWords words, upper case
    bool mInsertValues = false, mInsertUnsafe = false;
    QByteArray mCopyText;  // the text of a COPY statement
    int mTables = 0;
    QString mReason;
};

// Cuts a byte stream into lines: "\r", "\n" or "\r\n" end a line; a byte-order mark at the
// start is dropped. Refuses lines longer than kMaxDumpLine and streams over gMaxDumpBytes.
// A line handed to the sink may point into the caller's chunk: it is valid during the call only.
class LineSplitter {
public:
    using Sink = std::function<bool(const QByteArray& line)>;
    explicit LineSplitter(Sink sink) : mSink(std::move(sink)) {}
    // False when the sink stopped or a limit was passed.
    bool feed(const char* data, qsizetype size);
    // The last line without a line end; false as above.
    bool finish();
    bool overLimit() const { return mOverLimit; }
    qint64 total() const { return mTotal; }

private:
    bool cut(const char* data, qsizetype size);
    Sink mSink;
    QByteArray mPart;
    qint64 mTotal = 0;
    bool mStarted = false;
    bool mAfterCr = false;
    bool mOverLimit = false;
};

}  // namespace bokla::archive
