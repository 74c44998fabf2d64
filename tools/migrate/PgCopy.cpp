/*
 * Streams table rows between two PostgreSQL databases over libpq and runs the few statements
 * around that. A TPgSession owns one connection from its constructor to its destructor. cfCopyRows
 * puts the target into copy-in first, then the source into copy-out, and hands each row buffer
 * straight across. Whatever way the loop ends, a copy that was cancelled or completed is read to
 * its last result, because libpq takes no new command on a connection before that.
 */
#include "tools/migrate/PgCopy.h"

#include <libpq-fe.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "tools/migrate/TransferWorkDb.h"

namespace bokla::migrate {

namespace {
// For calls that report failure without a result, where the reason is found on the connection
// alone.
[[noreturn]] void fail(PGconn* pg, const char* what) {
    QString reason = QString::fromUtf8(PQerrorMessage(pg)).trimmed();
    throw std::runtime_error((QString::fromLatin1(what) + QStringLiteral(": ") + reason).toStdString());
}

// The result of a statement or a copy's end; throws unless it is want.
void expect(PGconn* pg, PGresult* r, ExecStatusType want, const char* what) {
    // Takes over r and clears it on both paths, so callers must not touch it afterwards. A null r
    // counts as a failure.
    const bool ok = r && PQresultStatus(r) == want;
    if (!ok) {
        // Copied before PQclear, as the message belongs to the result.
        const QString reason = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(pg)).trimmed();
        PQclear(r);
        throw std::runtime_error((QString::fromLatin1(what) + QStringLiteral(": ") + reason).toStdString());
    }
    PQclear(r);
}

// Reads results until the connection has none left (after a copy).
void drain(PGconn* pg) {
    while (PGresult* r = PQgetResult(pg)) PQclear(r);
}
}  // namespace

TPgSession::TPgSession(const TDbLink& link, const QString& database) {
    const QByteArray host = link.host.toUtf8(), port = link.port.toUtf8(), db = database.toUtf8(),
                     user = link.user.toUtf8(), password = link.password.toUtf8();
    // Keys and values pair up by index and are bare pointers, so the byte arrays behind them must
    // live until the connect below.
    std::vector<const char*> keys{"dbname", "client_encoding", "connect_timeout", "application_name"};
    std::vector<const char*> values{db.constData(), "UTF8", "10", "BoklaMigrate"};
    auto add = [&](const char* key, const QByteArray& value) {
        if (value.isEmpty()) return;  // libpq's own default (its password file, for one)
        keys.push_back(key);
        values.push_back(value.constData());
    };
    add("host", host);
    add("port", port);
    add("user", user);
    add("password", password);
    const QByteArray sslmode = link.sslmode.trimmed().toUtf8();
    add("sslmode", sslmode);
    // The data source's own libpq options (its server certificate), parsed by libpq itself.
    std::vector<QByteArray> extra;
    if (!link.pqopt.trimmed().isEmpty()) {
        char* err = nullptr;
        PQconninfoOption* opts = PQconninfoParse(link.pqopt.toUtf8().constData(), &err);
        if (!opts) {
            const std::string reason = err ? err : "out of memory";
            PQfreemem(err);
            throw std::runtime_error("the data source's pqopt is not valid: " + reason);
        }
        // Options that pqopt does not name have a null value and are skipped; a password in it is
        // ignored in favour of the link's own.
        for (PQconninfoOption* o = opts; o->keyword; ++o)
            if (o->val && *o->val && std::strcmp(o->keyword, "password") != 0) {
                extra.push_back(QByteArray(o->keyword));
                extra.push_back(QByteArray(o->val));
            }
        PQconninfoFree(opts);
        for (size_t i = 0; i + 1 < extra.size(); i += 2) add(extra[i].constData(), extra[i + 1]);
    }
    // The null key tells libpq where the arrays end.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The last argument 0 makes libpq take dbname as a plain name, not as a connection string to
    // be expanded.
    mPg = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!mPg) throw std::runtime_error("no memory for a database session");
    if (PQstatus(mPg) != CONNECTION_OK) {
        // The reason is copied before PQfinish frees it. The connection is closed here because no
        // destructor runs when a constructor throws.
        const std::string reason = PQerrorMessage(mPg);
        PQfinish(mPg);
        mPg = nullptr;
        throw std::runtime_error("connect to " + db.toStdString() + ": " + reason);
    }
}

TPgSession::~TPgSession() {
    if (mPg) PQfinish(mPg);
}

void TPgSession::exec(const QString& sql, const QStringList& params) {
    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    texts.reserve(size_t(params.size()));
    for (const QString& p : params) {
        texts.push_back(p.toUtf8());
        values.push_back(texts.back().constData());
    }
    const QByteArray text = sql.toUtf8();
    PGresult* r = PQexecParams(mPg, text.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    // A statement that returns rows has succeeded too; the rows are dropped.
    if (r && PQresultStatus(r) == PGRES_TUPLES_OK) {
        PQclear(r);
        return;
    }
    expect(mPg, r, PGRES_COMMAND_OK, "statement");
}

QStringList TPgSession::column(const QString& sql) {
    PGresult* r = PQexec(mPg, sql.toUtf8().constData());
    // expect throws in this case, so r holds rows from here on.
    if (!r || PQresultStatus(r) != PGRES_TUPLES_OK) expect(mPg, r, PGRES_TUPLES_OK, "query");
    QStringList out;
    for (int i = 0; i < PQntuples(r); ++i) out << QString::fromUtf8(PQgetvalue(r, i, 0));
    PQclear(r);
    return out;
}

bool cfCopyRows(TPgSession& from, const QString& copyOut, TPgSession& to, const QString& copyIn,
                const std::function<bool(qint64)>& beforeRow) {
    PGconn* in = to.mPg;
    PGconn* out = from.mPg;
    expect(in, PQexec(in, copyIn.toUtf8().constData()), PGRES_COPY_IN, "copy in");
    PGresult* r = PQexec(out, copyOut.toUtf8().constData());
    if (!r || PQresultStatus(r) != PGRES_COPY_OUT) {
        // The target already waits for rows; ending its copy with an error text makes the server
        // give it up before the source's reason is thrown.
        PQputCopyEnd(in, "the rows could not be read");
        drain(in);
        expect(out, r, PGRES_COPY_OUT, "copy out");
    }
    PQclear(r);
    char* buf = nullptr;
    qint64 k = 0;
    for (;; ++k) {
        // Asked before the read, so after n rows it is asked once more with k = n, before the end
        // is noticed.
        if (beforeRow && !beforeRow(k)) {
            PQputCopyEnd(in, "cancelled");
            drain(in);
            // Cancelling spares sending the rest of the table; rows already on their way must
            // still be read off.
            if (PGcancel* c = PQgetCancel(out)) {
                char why[256];
                PQcancel(c, why, int(sizeof why));
                PQfreeCancel(c);
            }
            while (PQgetCopyData(out, &buf, 0) > 0) PQfreemem(buf);
            drain(out);
            return false;
        }
        const int n = PQgetCopyData(out, &buf, 0);
        if (n < 0) break;
        // The buffer is freed before the outcome is looked at, so a failed send does not leak it.
        const int sent = PQputCopyData(in, buf, n);
        PQfreemem(buf);
        if (sent != 1) fail(in, "copy in");
    }
    // The end of the rows read: -1 done (its result follows), -2 a broken read.
    expect(out, PQgetResult(out), PGRES_COMMAND_OK, "copy out");
    drain(out);
    if (PQputCopyEnd(in, nullptr) != 1) fail(in, "copy in");
    // Sending the end is not enough: errors in the rows, such as a violated constraint, show up in
    // this result.
    expect(in, PQgetResult(in), PGRES_COMMAND_OK, "copy in");
    drain(in);
    return true;
}

}  // namespace bokla::migrate
