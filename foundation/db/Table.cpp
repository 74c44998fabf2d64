/*
 * Keeps all rows of one table in memory and walks those that pass a filter. load() reads the rows,
 * then applyFilter() turns the filter text into conditions and lists the passing row numbers in
 * mVisible, which mPos steps through. Every new read or filter change on an open table therefore
 * puts the cursor back on the first visible row. Edits go to the database by primary key first and
 * to the held row afterwards.
 */
#include "foundation/db/Table.h"

#include <QRegularExpression>

#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"

namespace bokla::db {

namespace {

struct Cond {
    QString field;
    QString text;  // the literal's value
    bool number = false;
};

// "a = 'x' and b = 2": the only filter shape the program uses.
std::vector<Cond> parseFilter(const QString& f) {
    // For "a = 'x' and b = 2" the loop runs twice, giving {a, "x", text} and {b, "2", number}; a
    // blank filter gives no conditions.
    std::vector<Cond> out;
    const QString s = f.trimmed();
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto skipWs = [&] {
        while (i < n && s[i].isSpace()) ++i;
    };
    while (true) {
        skipWs();
        if (i >= n) break;
        Cond c;
        const qsizetype fs = i;
        while (i < n && (s[i].isLetterOrNumber() || s[i] == QLatin1Char('_'))) ++i;
        c.field = s.mid(fs, i - fs);
        skipWs();
        if (c.field.isEmpty() || i >= n || s[i] != QLatin1Char('='))
            throw DbError(QStringLiteral("42601"), QStringLiteral("unsupported filter: ") + f);
        ++i;
        skipWs();
        if (i < n && s[i] == QLatin1Char('\'')) {
            ++i;
            while (i < n) {
                if (s[i] == QLatin1Char('\'')) {
                    // A doubled quote stands for one quote inside the literal, so 'a''b' yields
                    // a'b; a single one ends it.
                    if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) {
                        c.text += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    break;
                }
                c.text += s[i++];
            }
            if (i >= n) throw DbError(QStringLiteral("42601"), QStringLiteral("unterminated filter literal: ") + f);
            ++i;
        } else {
            // An unquoted value runs to the next space; whether it really is a number shows only
            // in matches().
            const qsizetype vs = i;
            while (i < n && !s[i].isSpace()) ++i;
            c.text = s.mid(vs, i - vs);
            c.number = true;
        }
        out.push_back(c);
        skipWs();
        if (i >= n) break;
        if (s.mid(i, 3).compare(QLatin1String("and"), Qt::CaseInsensitive) != 0)
            throw DbError(QStringLiteral("42601"), QStringLiteral("unsupported filter: ") + f);
        i += 3;
    }
    return out;
}

bool matches(const QVariant& v, const Cond& c) {
    // A null satisfies no condition, not even a comparison with ''.
    if (v.isNull()) return false;
    if (c.number) {
        bool ok = false;
        // Compared as doubles, so 2 also matches 2.0; a literal that does not parse matches no
        // row.
        const double want = c.text.toDouble(&ok);
        return ok && v.toDouble() == want;
    }
    return v.toString() == c.text;
}

}  // namespace

Table::Table(Connection& conn) : mConn(conn) {}
Table::~Table() = default;

void Table::setFilter(const QString& f) {
    mFilter = f;
    // On a closed table the text is only stored; open() parses it, and only when filtering is on.
    if (mOpen) applyFilter();
}

void Table::setFiltered(bool on) {
    mFiltered = on;
    if (mOpen) applyFilter();
}

void Table::load() {
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    // Checked before any SQL is built: "a.b" passes, "a b" throws.
    if (!valid.match(mName).hasMatch())
        throw DbError(QStringLiteral("42602"), QStringLiteral("invalid table name: ") + mName);
    const quint64 writes = tableWriteCount(mName);  // before the read: a write during it reads again
    Query q(mConn);
    q.openSql(QStringLiteral("select * from ") + quoteIdent(mName));
    mRows = q.rowSet();
    ++mReads;
    mWritesAtRead = writes;
    mReadAt.start();
}

bool Table::refresh(int maxAgeMs) {
    // With maxAgeMs 0 the age test cannot hold, so every call reads again.
    if (mOpen && mReadAt.isValid() && mReadAt.elapsed() < maxAgeMs && tableWriteCount(mName) == mWritesAtRead)
        return false;
    requery();
    return true;
}

void Table::applyFilter() {
    mVisible.clear();
    mPos = 0;
    if (!mFiltered || mFilter.trimmed().isEmpty()) {
        for (int r = 0; r < mRows.rowCount(); ++r) mVisible.push_back(r);
        return;
    }
    const auto conds = parseFilter(mFilter);
    // Field names are resolved once, ahead of the row loop, so an unknown one throws even when the
    // table has no rows.
    std::vector<int> cols;
    for (const auto& c : conds) {
        const int idx = mRows.columnIndex(c.field);
        if (idx < 0) throw DbError(QStringLiteral("42703"), QStringLiteral("filter field not found: ") + c.field);
        cols.push_back(idx);
    }
    for (int r = 0; r < mRows.rowCount(); ++r) {
        bool ok = true;
        for (size_t k = 0; k < conds.size() && ok; ++k) ok = matches(mRows.rows[r][cols[k]], conds[k]);
        if (ok) mVisible.push_back(r);
    }
}

void Table::open() {
    if (mOpen) return;
    load();
    // Set only after load() returned, so a failed read leaves the table closed.
    mOpen = true;
    applyFilter();
}

void Table::close() {
    mOpen = false;
    mRows = RowSet();
    mVisible.clear();
    mPos = 0;
}

void Table::requery() {
    if (!mOpen) {
        open();
        return;
    }
    load();
    applyFilter();
}

bool Table::next() {
    // Stops one past the last visible row, the position eof() tests for.
    if (mPos < int(mVisible.size())) ++mPos;
    return !eof();
}

QVariant Table::fieldByName(const QString& field) const {
    if (!mOpen) throw DbError(QStringLiteral("HY010"), QStringLiteral("table is not open: ") + mName);
    const int c = mRows.columnIndex(field);
    if (c < 0) throw DbError(QStringLiteral("42703"), QStringLiteral("field not found: ") + field);
    if (eof()) throw DbError(QStringLiteral("24000"), QStringLiteral("no current row in ") + mName);
    return mRows.rows[mVisible[mPos]][c];
}

void Table::setValue(const QString& field, const QVariant& value) {
    fieldByName(field);  // checks row and field
    const int c = mRows.columnIndex(field);
    // mPos counts visible rows, not held ones: with mVisible {2, 5} and mPos 1 the row edited is
    // 5.
    const int row = mVisible[mPos];
    const QStringList keys = primaryKeyColumns(mConn, mName);
    QStringList where;
    // Two key columns give "... = :k0 and ... = :k1", bound below in the same order from the held
    // row.
    for (int k = 0; k < keys.size(); ++k) where << quoteIdent(keys[k]) + QStringLiteral(" = :k") + QString::number(k);
    Query u(mConn);
    u.setSql(QStringLiteral("update ") + quoteIdent(mName) + QStringLiteral(" set ") + quoteIdent(mRows.columns[c]) +
             QStringLiteral(" = :v where ") + where.join(QStringLiteral(" and ")));
    u.bind(QStringLiteral("v"), value);
    for (int k = 0; k < keys.size(); ++k)
        u.bind(QStringLiteral("k") + QString::number(k), mRows.rows[row][mRows.columnIndex(keys[k])]);
    u.exec();
    // Reached only when exec() did not throw, so a failed update leaves the old value held. The
    // filter is not run again, so the row stays visible and current even if it no longer matches.
    mRows.rows[row][c] = value;
}

}  // namespace bokla::db
