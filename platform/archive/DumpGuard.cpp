#include "platform/archive/DumpGuard.h"

#include <QRegularExpression>
#include <cstring>

namespace bokla::archive {

qint64 gMaxDumpBytes = qint64(16) * 1024 * 1024 * 1024;

namespace {
bool wordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           (static_cast<unsigned char>(c) >= 0x80);
}

bool tagStart(char c) { return wordChar(c) && c != '$' && !(c >= '0' && c <= '9'); }

// "\restrict KEY" and "\unrestrict KEY", as pg_dump writes them around a dump.
bool restrictLine(const QByteArray& t) {
    qsizetype n = 0;
    if (t.startsWith("\\restrict "))
        n = 10;
    else if (t.startsWith("\\unrestrict "))
        n = 12;
    else
        return false;
    if (n >= t.size()) return false;
    for (qsizetype i = n; i < t.size(); ++i) {
        const char c = t.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

bool anyOf(const QByteArray& w, std::initializer_list<const char*> list) {
    for (const char* l : list)
        if (w == l) return true;
    return false;
}

// The kinds of object a database holds, as pg_dump creates, alters, drops and comments them.
// Not aggregates, operators, casts, collations, languages, rules, foreign servers and the
// like: the program's schema has none, and one of them would change what a plain call or
// comparison of the program runs.
bool ownObjectKind(const QByteArrayList& w, int at) {
    const QByteArray k = w.value(at);
    if (anyOf(k, {"TABLE", "SEQUENCE", "INDEX", "FUNCTION", "PROCEDURE", "VIEW", "MATERIALIZED", "SCHEMA", "TYPE",
                  "DOMAIN", "EXTENSION", "TRIGGER", "POLICY", "COLUMN", "CONSTRAINT"}))
        return true;
    if (k == "DEFAULT") return w.value(at + 1) == "PRIVILEGES";
    // The procedural language of older servers' dumps, plpgsql only.
    if (k == "LANGUAGE") return w.value(at + 1) == "PLPGSQL";
    if (k == "PROCEDURAL") return w.value(at + 1) == "LANGUAGE" && w.value(at + 2) == "PLPGSQL";
    return false;
}

// Tables only (the MARC database): a table, sequence or index, a constraint or default
// added to a table, a sequence given to its column.
QString tablesOnlyRefusal(const QByteArrayList& w) {
    const QByteArray first = w.value(0);
    auto no = [&](const char* what) {
        return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLatin1(w.mid(0, 3).join(' '));
    };
    if (first == "CREATE") {
        int at = 1;
        if (anyOf(w.value(at), {"UNIQUE", "UNLOGGED"})) ++at;
        return anyOf(w.value(at), {"TABLE", "SEQUENCE", "INDEX"}) ? QString() : no("not a table, sequence or index");
    }
    if (first == "ALTER") {
        if (!anyOf(w.value(1), {"TABLE", "SEQUENCE"})) return no("not a table or sequence altered");
        for (const QByteArray& word : w)
            if (anyOf(word,
                      {"OWNER", "TRIGGER", "RULE", "POLICY", "ROW", "ENABLE", "DISABLE", "INHERIT", "ATTACH", "REPLICA",
                       "SECURITY", "RENAME", "SCHEMA", "TABLESPACE", "ACCESS", "OF", "LOGGED", "UNLOGGED", "FORCE"}))
                return no("a table change pg_dump does not write for a table of records");
        return QString();
    }
    if (anyOf(first, {"COPY", "SET", "SELECT", "INSERT"}) || first.isEmpty()) return QString();
    return no("not a table, sequence or index");
}

// Words that may stand before "(" in tables only: reserved words (never a function's name),
// types with a length, keys, index methods, and the calls a table of records has (its
// sequence's next value, the time).
bool parenAfterWordAllowed(const QByteArray& word, const QByteArray& qualifier) {
    if (word == "MARC_SHORT_GRAMS") return qualifier.isEmpty() || qualifier == "PUBLIC";
    if (!qualifier.isEmpty() && qualifier != "PG_CATALOG") return false;
    return anyOf(word,
                 {"VARCHAR", "VARYING",  "CHARACTER", "CHAR",  "BPCHAR",   "NUMERIC", "DECIMAL", "TIMESTAMP", "TIME",
                  "BIT",     "INTERVAL", "FLOAT",     "KEY",   "UNIQUE",   "BTREE",   "GIN",     "GIST",      "HASH",
                  "BRIN",    "INCLUDE",  "WITH",      "CHECK", "IDENTITY", "VALUES",  "ANY",     "ALL",       "SOME",
                  "DEFAULT", "AND",      "OR",        "NOT",   "IN",       "IS",      "AS",      "CASE",      "WHEN",
                  "THEN",    "ELSE",     "BETWEEN",   "LIKE",  "ESCAPE",   "CAST",    "NEXTVAL", "NOW"});
}

// The settings a dump's head sets, today's and older servers'.
bool dumpSetting(const QString& name) {
    static const QStringList names{QStringLiteral("statement_timeout"),
                                   QStringLiteral("lock_timeout"),
                                   QStringLiteral("idle_in_transaction_session_timeout"),
                                   QStringLiteral("transaction_timeout"),
                                   QStringLiteral("client_encoding"),
                                   QStringLiteral("standard_conforming_strings"),
                                   QStringLiteral("check_function_bodies"),
                                   QStringLiteral("xmloption"),
                                   QStringLiteral("client_min_messages"),
                                   QStringLiteral("row_security"),
                                   QStringLiteral("search_path"),
                                   QStringLiteral("default_tablespace"),
                                   QStringLiteral("default_table_access_method"),
                                   QStringLiteral("default_with_oids"),
                                   QStringLiteral("escape_string_warning"),
                                   QStringLiteral("synchronous_commit")};
    return names.contains(name.toLower());
}

// Empty when pg_dump writes such a statement for a database's own objects; else why not.
// Anything about roles, databases, tablespaces, server settings or another session is
// refused: a restore touches the target database only.
QString statementRefusal(const QByteArrayList& w, const QByteArray& text) {
    const QByteArray first = w.value(0);
    auto no = [&](const char* what) {
        return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLatin1(w.mid(0, 3).join(' '));
    };
    if (first.isEmpty()) return QString();  // ";" alone
    if (first == "CREATE" || first == "ALTER" || first == "DROP") {
        int at = 1;
        if (first == "CREATE" && w.value(1) == "OR" && w.value(2) == "REPLACE") at = 3;
        if (first == "CREATE" && anyOf(w.value(at), {"UNIQUE", "UNLOGGED", "TRUSTED", "CONSTRAINT"})) ++at;
        return ownObjectKind(w, at) ? QString() : no("not an object of the database");
    }
    if (first == "COMMENT" || first == "SECURITY") {
        // COMMENT ON kind ..., SECURITY LABEL [FOR p] ON kind ...
        const int on = int(w.indexOf("ON"));
        return on > 0 && ownObjectKind(w, on + 1) ? QString() : no("not an object of the database");
    }
    if (first == "GRANT" || first == "REVOKE") {
        // Privileges on an object; without ON it hands out a role, which is the cluster's.
        const int on = int(w.indexOf("ON"));
        if (on < 0) return no("a role granted or revoked");
        const QByteArray k = w.value(on + 1);
        if (anyOf(k, {"DATABASE", "TABLESPACE", "PARAMETER"})) return no("privileges outside the database");
        return QString();
    }
    if (first == "COPY" || first == "REFRESH") return QString();
    if (first == "SET") {
        static const QRegularExpression set(QStringLiteral("^SET\\s+([A-Za-z_]+)\\s*(=|\\s+TO\\s)"),
                                            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = set.match(QString::fromUtf8(text));
        return m.hasMatch() && dumpSetting(m.captured(1)) ? QString() : no("a setting pg_dump does not make");
    }
    if (first == "SELECT") {
        // The search path and the sequences' values; nothing else is called.
        static const QRegularExpression call(
            QStringLiteral("^SELECT\\s+pg_catalog\\.(set_config\\('search_path',\\s*'[^']*',\\s*false\\)|"
                           "setval\\('[^']+',\\s*-?[0-9]+,\\s*(true|false)\\))\\s*$"));
        return call.match(QString::fromUtf8(text)).hasMatch() ? QString() : no("a call pg_dump does not make");
    }
    return no("a statement pg_dump does not write");
}

bool blankOrComment(const QByteArray& t) {
    const QByteArray s = t.trimmed();
    return s.isEmpty() || s.startsWith("--");
}
}  // namespace

bool DumpGuard::refuse(const QString& why) {
    if (mReason.isEmpty()) mReason = why;
    return false;
}

bool DumpGuard::endWord() {
    if (mWord.isEmpty()) return true;
    const QByteArray w = mWord.toUpper();
    mWord.clear();
    ++mWords;
    if (mWords == 1) {
        mFirst = w;
        static const char* const control[] = {"BEGIN", "START",   "COMMIT",    "END",    "ROLLBACK",
                                              "ABORT", "PREPARE", "SAVEPOINT", "RELEASE"};
        for (const char* c : control)
            if (w == c) return refuse(QStringLiteral("transaction control in the dump: ") + QString::fromLatin1(w));
    } else if (mWords == 2) {
        mSecond = w;
    } else if (mWords == 3) {
        mThird = w;
    }
    if (mWordList.size() < kKeptWords) mWordList << w;
    // pg_dump's INSERT carries literals only: after VALUES no name, so no call, no subquery.
    if (mFirst == "INSERT" && mWords > 1) {
        if (mInsertValues && !anyOf(w, {"NULL", "TRUE", "FALSE", "DEFAULT"}) && !(w.at(0) >= '0' && w.at(0) <= '9'))
            mInsertUnsafe = true;
        if (w == "VALUES") mInsertValues = true;
    }
    return true;
}

bool DumpGuard::line(const QByteArray& text) {
    if (refused()) return false;
    if (mInCopy) {
        if (text == "\\.") mInCopy = false;
        return true;
    }
    const bool atStart = mState == State::Top && !mInStatement;
    if (atStart && restrictLine(text)) return true;
    if (mEndSeen) return blankOrComment(text) ? true : refuse(QStringLiteral("statements after the end line"));
    if (atStart && text == "-- PostgreSQL database dump complete") {
        mEndSeen = true;
        return true;
    }
    bool startCopy = false;
    const qsizetype n = text.size();
    qsizetype copyFrom = -1;  // where this line's COPY statement begins
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text.at(i);
        const char next = i + 1 < n ? text.at(i + 1) : '\0';
        switch (mState) {
        case State::Single:
            if (c == '\\') return refuse(QStringLiteral("backslash in a string literal"));
            if (c == '\'') {
                if (next == '\'')
                    ++i;
                else
                    mState = State::Top;
            }
            continue;
        case State::Double:
            if (c == '"') {
                if (next == '"')
                    ++i;
                else {
                    mState = State::Top;
                    nameToken(QByteArray(), true);
                }
            }
            continue;
        case State::Dollar:
            if (c == '$' && text.mid(i, mTag.size()) == mTag) {
                i += mTag.size() - 1;
                mState = State::Top;
            }
            continue;
        case State::Block:
            if (c == '/' && next == '*') {
                ++mDepth;
                ++i;
            } else if (c == '*' && next == '/') {
                ++i;
                if (--mDepth == 0) mState = State::Top;
            }
            continue;
        case State::Top:
            break;
        }
        if (startCopy) {
            if (c != ' ' && c != '\t') return refuse(QStringLiteral("text after a COPY statement"));
            continue;
        }
        if (wordChar(c) && !(c == '$' && mWord.isEmpty())) {
            if (!mInStatement && mWords == 0) copyFrom = i;
            mInStatement = true;
            if ((mWords < kKeptWords || mFirst == "INSERT") && mWord.size() < 64) mWord += c;
            if (mName.size() < 64) mName += c;
            mInName = true;
            continue;
        }
        endName();
        if (c == '-' && next == '-') {
            if (!endWord()) return false;
            break;  // the rest of the line is a comment
        }
        if (c == '/' && next == '*') {
            if (!endWord()) return false;
            mState = State::Block;
            mDepth = 1;
            ++i;
            continue;
        }
        if (!endWord()) return false;
        if (c == ' ' || c == '\t' || c == '\f' || c == '\v') continue;
        if (c == '\\') return refuse(QStringLiteral("psql meta-command in the dump"));
        // SELECT is judged by its whole text (the search path, the sequences' values).
        if (mObjects == DumpObjects::TablesOnly && c == '(' && mFirst != "SELECT" && !parenAllowed())
            return refuse(QStringLiteral("a call in a table of records: ") + QString::fromLatin1(mLastName.left(64)));
        if (c == '.') {
            mAfterDot = true;
        } else if (c != '"') {
            mLastIsName = mAfterDot = false;
        }
        if (c == ':' && next == ':') {
            mInStatement = true;
            ++i;
            continue;
        }
        if (c == ':' && (tagStart(next) || next == '\'' || next == '"' || next == '{'))
            return refuse(QStringLiteral("psql variable in the dump"));
        mInStatement = true;
        if (c == '\'') {
            mState = State::Single;
        } else if (c == '"') {
            mState = State::Double;
        } else if (c == '$') {
            qsizetype j = i + 1;
            if (j < n && tagStart(text.at(j)))
                while (j < n && wordChar(text.at(j)) && text.at(j) != '$') ++j;
            if (j < n && text.at(j) == '$') {
                // a copy: the line may point into the splitter's chunk, and the tag outlives it
                mTag = QByteArray(text.constData() + i, j - i + 1);
                mState = State::Dollar;
                i = j;
            }
        } else if (c == ';') {
            if (!endWord()) return false;
            // SET and SELECT are judged by their text, which pg_dump writes on one line.
            const QByteArray whole = copyFrom >= 0 ? text.mid(copyFrom, i - copyFrom) : QByteArray();
            QString why = statementRefusal(mWordList, whole);
            if (why.isEmpty() && mObjects == DumpObjects::TablesOnly) why = tablesOnlyRefusal(mWordList);
            if (mFirst == "INSERT")
                why = mWordList.value(1) == "INTO" && mInsertValues && !mInsertUnsafe
                          ? QString()
                          : QStringLiteral("an INSERT other than of literal values");
            if (!why.isEmpty()) return refuse(why);
            if (mFirst == "COPY") {
                static const QRegularExpression copyIn(QStringLiteral("^COPY\\s+\\S.*\\s+FROM\\s+stdin$"),
                                                       QRegularExpression::CaseInsensitiveOption);
                if (copyFrom < 0 || !copyIn.match(QString::fromUtf8(text.mid(copyFrom, i - copyFrom))).hasMatch())
                    return refuse(QStringLiteral("a COPY other than COPY ... FROM stdin"));
                startCopy = true;
            }
            if (mFirst == "CREATE" && (mSecond == "TABLE" || (mSecond == "UNLOGGED" && mThird == "TABLE"))) ++mTables;
            mInStatement = false;
            mWords = 0;
            mWordList.clear();
            mInsertValues = mInsertUnsafe = false;
            mFirst.clear();
            mSecond.clear();
            mThird.clear();
            mLastIsName = mAfterDot = false;
            mHead.clear();
            mParens = 0;
        }
    }
    if (mState == State::Top) endName();
    if (mState == State::Top && !endWord()) return false;
    // A COPY statement must stand on one line, as pg_dump writes it.
    if (mInStatement && mFirst == "COPY") return refuse(QStringLiteral("a COPY statement over several lines"));
    if (startCopy) mInCopy = true;
    return true;
}

void DumpGuard::endName() {
    if (!mInName) return;
    mInName = false;
    nameToken(mName.toUpper(), false);
    mName.clear();
}

void DumpGuard::nameToken(const QByteArray& word, bool quoted) {
    if (mAfterDot && mLastIsName) {
        mQualifier = mLastName;
    } else {
        mQualifier.clear();
        mHead = mLastIsName ? mLastName : QByteArray();
    }
    mLastName = quoted ? QByteArray("\"") : word;
    mLastIsName = true;
    mAfterDot = false;
}

bool DumpGuard::parenAllowed() {
    const bool first = mParens++ == 0;
    if (!mLastIsName || mAfterDot) return true;  // a parenthesis of an expression, no call
    // The table's name before its column list.
    if (first && anyOf(mHead, {"TABLE", "COPY", "INTO"})) return true;
    if (mHead == "REFERENCES") return true;
    return mLastName != "\"" && parenAfterWordAllowed(mLastName, mQualifier);
}

bool DumpGuard::complete() const {
    return !refused() && mEndSeen && !mInCopy && !mInStatement && mState == State::Top && mTables > 0;
}

QString DumpGuard::reason() const {
    if (refused()) return mReason;
    if (!mEndSeen || mInCopy || mInStatement || mState != State::Top) return QStringLiteral("the dump is not complete");
    if (mTables == 0) return QStringLiteral("the dump creates no table");
    return QString();
}

bool LineSplitter::feed(const char* data, qsizetype size) {
    if (mOverLimit) return false;
    mTotal += size;
    if (mTotal > gMaxDumpBytes) {
        mOverLimit = true;
        return false;
    }
    qsizetype i = 0;
    if (!mStarted) {
        // The byte-order mark may come split over the first calls.
        static const QByteArray bom("\xEF\xBB\xBF");
        while (i < size && mPart.size() < 3) mPart += data[i++];
        if (mPart.size() < 3 && bom.startsWith(mPart)) return true;
        mStarted = true;
        const QByteArray held = mPart == bom ? QByteArray() : mPart;
        mPart.clear();
        if (!cut(held.constData(), held.size())) return false;
    }
    return cut(data + i, size - i);
}

bool LineSplitter::cut(const char* data, qsizetype size) {
    qsizetype start = 0;
    if (mAfterCr && size > 0) {
        mAfterCr = false;
        if (data[0] == '\n') start = 1;
    }
    // The line ends are found with memchr: a dump has few "\r", so the next one is looked
    // up again only once passed.
    const char* const end = data + size;
    const char* nextCr =
        size > start ? static_cast<const char*>(std::memchr(data + start, '\r', size_t(size - start))) : nullptr;
    while (start < size) {
        const char* from = data + start;
        if (nextCr && nextCr < from) nextCr = static_cast<const char*>(std::memchr(from, '\r', size_t(end - from)));
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', size_t(nextCr ? nextCr - from : end - from)));
        const char* stop = lf ? lf : nextCr;
        if (!stop) break;
        const qsizetype i = stop - data;
        if (mPart.isEmpty()) {
            // A whole line inside the chunk goes out without a copy.
            if (i - start > kMaxDumpLine) {
                mOverLimit = true;
                return false;
            }
            if (!mSink(QByteArray::fromRawData(from, i - start))) return false;
        } else {
            mPart.append(from, i - start);
            if (mPart.size() > kMaxDumpLine) {
                mOverLimit = true;
                return false;
            }
            if (!mSink(mPart)) return false;
            mPart.truncate(0);
        }
        start = i + 1;
        if (*stop == '\r') {
            if (start < size) {
                if (data[start] == '\n') ++start;
            } else {
                mAfterCr = true;
            }
        }
    }
    mPart.append(data + start, size - start);
    if (mPart.size() > kMaxDumpLine) {
        mOverLimit = true;
        return false;
    }
    return true;
}

bool LineSplitter::finish() {
    if (mOverLimit) return false;
    mStarted = true;
    if (mPart.isEmpty()) return true;
    const QByteArray last = mPart;
    mPart.clear();
    return mSink(last);
}

}  // namespace bokla::archive
