#include "tools/data/BoklaLoanIntake/LoanIntake.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "foundation/FuncLoan.h"
#include "foundation/FuncReserve.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/archive/Limits.h"
#include "shell/DateWarning.h"

namespace bokla::loanintake {

namespace {
const QString kBlank19 = QString(19, QLatin1Char(' '));

bool readDateTime(const QString& text, QDateTime& out) {
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(\\d{4})/(\\d{1,2})/(\\d{1,2})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return false;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid()) return false;
    QTime t(0, 0, 0);
    if (!m.captured(4).isEmpty()) {
        t = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
        if (!t.isValid()) return false;
    }
    out = QDateTime(d, t);
    return true;
}

// A stored value of 8 to 10 characters read as a date, 16 to 19 as a date and time.
bool readStored(const QString& stored, QDateTime& out) {
    const qsizetype n = stored.size();
    if (!((n >= 8 && n <= 10) || (n >= 16 && n <= 19))) return false;
    return readDateTime(stored, out);
}

bool isWholeNumber(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,9}$"));
    return re.match(s).hasMatch();
}

db::Connection& con() { return *pconMain; }
}  // namespace

QString cfNormalizeDateTime(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('-'), QLatin1Char('/'));
    QDateTime dt;
    if (!readDateTime(v, dt)) return kBlank19;
    return dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QStringList cfSplitLine(const QString& line) {
    if (line.isEmpty()) return {};
    return line.split(line.contains(QLatin1Char('\t')) ? QLatin1Char('\t') : QLatin1Char(','));
}

bool cfDecodeLoanBytes(const QByteArray& bytes, bool utf8, QStringList& lines, QString& why) {
    QString text;
    if (!cfDecodeTextStrict(bytes, utf8, text, why)) return false;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // the final line end
    return true;
}

bool cfReadLoanFile(const QString& path, bool utf8, QStringList& lines, QString& why, QString& code, QString& p1) {
    const QFileInfo info(path);
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    QByteArray bytes;
    if (!info.isFile()) {
        code = QStringLiteral("00033");
        why = path + QStringLiteral(": the file does not exist");
    } else if (info.size() > cap) {
        code = QStringLiteral("00613");
        p1 = QString::number(cap >> 20);
        why = QStringLiteral("%1: %2 bytes, more than the %3 bytes a text file may have").arg(path).arg(info.size()).arg(cap);
    } else if (!archive::readWholeFile(path, bytes, cap)) {
        code = QStringLiteral("00614");
        why = path + QStringLiteral(": the file cannot be read");
    } else if (!cfDecodeLoanBytes(bytes, utf8, lines, why)) {
        code = QStringLiteral("00615");
        p1 = utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Shift-JIS");
        why = path + QStringLiteral(": ") + why;
    }
    return code.isEmpty();
}

QVector<TRentalImport> cfParseLines(const QStringList& lines, const TProgress& cancelled) {
    QVector<TRentalImport> recs;
    recs.reserve(lines.size());
    qsizetype idLen = 0;
    for (const QString& line : lines) {
        const QStringList f = cfSplitLine(line);
        TRentalImport r;
        r.strInText = line;
        if (f.size() > 0) r.strInId = f.at(0);
        idLen = std::max(idLen, r.strInId.size());
        if (f.size() > 1) r.strInUserId = f.at(1);
        if (f.size() > 2) r.strInAccn = f.at(2);
        r.strInRentalDateTime = f.size() < 4 ? kBlank19 : cfNormalizeDateTime(f.at(3));
        if (f.size() >= 5) r.strInTermDate = cfNormalizeDateTime(f.at(4));
        if (f.size() >= 6 && !f.at(5).isEmpty()) r.strInReturnDateTime = cfNormalizeDateTime(f.at(5));
        recs.push_back(r);
        if (cancelled && cancelled(int(recs.size()))) return {};
    }
    for (TRentalImport& r : recs) {
        const QString padded = r.strInId.rightJustified(idLen, QLatin1Char('0'));
        r.strSortKey = r.strInRentalDateTime + padded.right(idLen);
    }
    std::stable_sort(recs.begin(), recs.end(),
                     [](const TRentalImport& a, const TRentalImport& b) { return a.strSortKey < b.strSortKey; });
    if (cancelled && cancelled(int(recs.size()))) return {};
    return recs;
}

QString cfNormalizeAccn(const QString& accn, bool checkDigit, int accnsize) {
    QString a = accn;
    if (!a.isEmpty() && checkDigit && a.size() > accnsize) a.chop(1);
    return a.rightJustified(accnsize, QLatin1Char('0')).right(accnsize);
}

void cpEnsureWorkTable() {
    db::Query q(con());
    q.execSql(QStringLiteral(
        "create table if not exists public.tmp_rental_import ("
        " client_key character varying(50) not null, seq integer not null, in_id text, in_userid text,"
        " in_accn text, in_rentaldatetime text, in_returndatetime text, in_termdate text, in_text text,"
        " status smallint, constraint tmp_rental_import_pkey primary key (client_key, seq))"));
    q.execSql(QStringLiteral("alter table public.tmp_rental_import add column if not exists in_text text"));
}

void cpClearWorkRows(const QString& clientKey) {
    cpDeleteTmp(con(), QStringLiteral("tmp_rental_import"), clientKey);
}

int cfStoreRows(const QVector<TRentalImport>& rows, bool checkDigit, const QString& clientKey,
                const TProgress& cancelled) {
    db::Query q(con());
    q.setSql(QStringLiteral("select accnsize from m_library where id = :lib"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.open();
    const int accnsize = q.eof() ? 0 : q.i32(QStringLiteral("accnsize"));
    q.close();
    QSet<QString> users, copies;
    db::Query look(con());
    db::Query ins(con());
    ins.setSql(QStringLiteral(
        "insert into tmp_rental_import (client_key, seq, in_id, in_userid, in_accn, in_rentaldatetime,"
        " in_returndatetime, in_termdate, status, in_text) values (:pclient_key, :pseq, :pin_id, :pin_userid,"
        " :pin_accn, :pin_rentaldatetime, :pin_returndatetime, :pin_termdate, :pstatus, :pin_text)"));
    int errors = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const TRentalImport& r = rows.at(i);
        int status = isWholeNumber(r.strInId) ? 0 : 1;
        if (status == 0) {
            if (r.strInUserId.isEmpty()) {
                status = 1;
            } else if (!users.contains(r.strInUserId)) {
                look.setSql(QStringLiteral("select 1 from m_user where lib_id = :lib and id = :id"));
                look.bind(QStringLiteral("lib"), pstrLibCode);
                look.bind(QStringLiteral("id"), r.strInUserId);
                look.open();
                if (look.eof()) status = 1;
                else users.insert(r.strInUserId);
                look.close();
            }
        }
        const QString accn = cfNormalizeAccn(r.strInAccn, checkDigit, accnsize);
        if (status == 0) {
            if (r.strInAccn.isEmpty() || accn.isEmpty()) {
                status = 1;
            } else if (!copies.contains(accn)) {
                look.setSql(QStringLiteral("select 1 from book_local where lib_id = :lib and accn = :accn"));
                look.bind(QStringLiteral("lib"), pstrLibCode);
                look.bind(QStringLiteral("accn"), accn);
                look.open();
                if (look.eof()) status = 1;
                else copies.insert(accn);
                look.close();
            }
        }
        QDateTime dt;
        if (!readStored(r.strInRentalDateTime, dt)) status = 1;
        for (const QString* v : {&r.strInReturnDateTime, &r.strInTermDate}) {
            const qsizetype n = v->size();
            if (((n >= 8 && n <= 10) || (n >= 16 && n <= 19)) && !readStored(*v, dt)) status = 1;
            else if (!v->isEmpty() && !((n >= 8 && n <= 10) || (n >= 16 && n <= 19))) status = 1;
        }
        ins.clearParams();
        ins.bind(QStringLiteral("pclient_key"), clientKey);
        ins.bind(QStringLiteral("pseq"), i + 1);
        ins.bind(QStringLiteral("pin_id"), r.strInId);
        ins.bind(QStringLiteral("pin_userid"), r.strInUserId);
        ins.bind(QStringLiteral("pin_accn"), accn);
        ins.bind(QStringLiteral("pin_rentaldatetime"), r.strInRentalDateTime);
        ins.bind(QStringLiteral("pin_returndatetime"), r.strInReturnDateTime);
        ins.bind(QStringLiteral("pin_termdate"), r.strInTermDate);
        ins.bind(QStringLiteral("pstatus"), status);
        ins.bind(QStringLiteral("pin_text"), r.strInText);
        ins.exec();
        if (status == 1) ++errors;
        if (cancelled && cancelled(i + 1)) break;
    }
    return errors;
}

QString cfShownDateTime(const QString& stored) {
    QDateTime dt;
    if (!readStored(stored, dt)) return {};
    return stored.size() <= 10 ? dt.toString(QStringLiteral("yyyy/MM/dd")) : dt.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

QString cfShownDate(const QString& stored) {
    QDateTime dt;
    if (!readStored(stored, dt)) return {};
    return dt.toString(QStringLiteral("yyyy/MM/dd"));
}

namespace {
struct WorkRow {
    int seq = 0;
    int status = 0;
    QString userId, accn, loan, term, ret, text;
};

// The copy's open loan, if any: its id and start as "yyyy/mm/dd hh:nn".
bool openLoanOf(db::Query& q, const QString& accn, int& id, QString& start) {
    q.setSql(QStringLiteral(
        "select id, to_char(rental_date, 'YYYY/MM/DD') || ' ' || coalesce(nullif(rental_time, ''), '00:00') as st"
        " from rental where lib_id = :lib and accn = :accn and valid_flg = 1 and return_date is null"
        " order by rental_date desc, rental_time desc limit 1"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("accn"), accn);
    q.open();
    const bool found = !q.eof();
    if (found) {
        id = q.i32(QStringLiteral("id"));
        start = q.str(QStringLiteral("st"));
    }
    q.close();
    return found;
}

void closeLoan(db::Query& q, int id, const QString& at, const QDateTime& saved) {
    q.setSql(QStringLiteral(
        "update rental set return_date = to_date(:d, 'YYYY/MM/DD'), return_time = :t, sync_flg = 1, updtime = :u"
        " where lib_id = :lib and id = :id"));
    q.bind(QStringLiteral("d"), at.left(10));
    q.bind(QStringLiteral("t"), at.mid(11, 5));
    q.bind(QStringLiteral("u"), saved);
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("id"), id);
    q.exec();
}
}  // namespace

TImportResult cfImportRows(const QString& clientKey, bool deleteAll) {
    TImportResult res;
    QDateTime saved = cfGetSaveDateTime();
    if (!saved.isValid()) saved = QDateTime::currentDateTime();
    saved = QDateTime(saved.date(), QTime(saved.time().hour(), saved.time().minute(), saved.time().second()));
    db::Connection& c = con();
    db::Transaction tx(c);
    db::Query q(c);
    db::Query q2(c);
    if (deleteAll) {
        q.setSql(QStringLiteral("delete from rental where lib_id = :lib"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.exec();
    }
    q.setSql(QStringLiteral(
        "select seq, coalesce(status, 0) as status, in_userid, in_accn, in_rentaldatetime, in_termdate,"
        " in_returndatetime, in_text from tmp_rental_import where client_key = :ck order by seq"));
    q.bind(QStringLiteral("ck"), clientKey);
    q.open();
    QVector<WorkRow> rows;
    for (; !q.eof(); q.next())
        rows.push_back({q.i32(QStringLiteral("seq")), q.i32(QStringLiteral("status")), q.str(QStringLiteral("in_userid")),
                        q.str(QStringLiteral("in_accn")), q.str(QStringLiteral("in_rentaldatetime")),
                        q.str(QStringLiteral("in_termdate")), q.str(QStringLiteral("in_returndatetime")),
                        q.str(QStringLiteral("in_text"))});
    q.close();
    QStringList rejects, touched;
    QSet<int> written;
    const QString editDate = saved.toString(QStringLiteral("yyyy/MM/dd"));
    for (const WorkRow& r : rows) {
        if (r.status != 0) {
            ++res.errors;
            rejects << r.text;
            continue;
        }
        const QString loan = cfShownDateTime(r.loan);
        TRentalInfo info;
        info.rentaldate = loan.left(10);
        info.rentaltime = loan.size() == 16 ? loan.right(5) : QStringLiteral("00:00");
        info.editdate = editDate;
        info.extendcnt = QStringLiteral("0");
        info.rental_flg = QStringLiteral("3");
        const QString term = cfShownDate(r.term);
        if (!term.isEmpty()) {
            info.termdate = term;
        } else {
            q2.setSql(QStringLiteral(
                "select coalesce(l.rental_date, 0) as days from m_user u"
                " join m_use_limit l on l.lib_id = u.lib_id and l.kind_user_id = u.kind_user1_id"
                " where u.lib_id = :lib and u.id = :id"));
            q2.bind(QStringLiteral("lib"), pstrLibCode);
            q2.bind(QStringLiteral("id"), r.userId);
            q2.open();
            const int days = q2.eof() ? 0 : q2.i32(QStringLiteral("days"));
            q2.close();
            info.termdate = QDate::fromString(info.rentaldate, QStringLiteral("yyyy/MM/dd")).addDays(days).toString(QStringLiteral("yyyy/MM/dd"));
        }
        const QString ret = cfShownDateTime(r.ret);
        if (!ret.isEmpty()) {
            info.returndate = ret.left(10);
            info.returntime = ret.size() == 16 ? ret.right(5) : QStringLiteral("00:00");
        }
        int closings = 0;
        bool ok = false;
        // A row that cannot be written is undone to its savepoint and goes to the reject file.
        try {
            db::Savepoint sp(c, QStringLiteral("loan_row"));
            ok = db::runGuarded(c, [&] {
            closings = 0;
            // The database keeps one open loan per copy: the loan that began earlier ends
            // when the later one begins.
            int openId = 0;
            QString openStart;
            const QString start = info.rentaldate + QLatin1Char(' ') + info.rentaltime;
            if (openLoanOf(q2, r.accn, openId, openStart)) {
                if (openStart <= start) {
                    closeLoan(q2, openId, start, saved);
                    ++closings;
                } else if (info.returndate.isEmpty()) {
                    info.returndate = openStart.left(10);
                    info.returntime = openStart.mid(11, 5);
                    ++closings;
                }
            }
            cfInsertRental(r.accn, r.userId, info);
            });
            if (ok) sp.release();
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok) {
            ++res.errors;
            rejects << r.text;
            continue;
        }
        ++res.written;
        res.returns += closings + (ret.isEmpty() ? 0 : 1);
        if (!touched.contains(r.accn)) touched << r.accn;
        written.insert(r.seq);
    }
    q.setSql(QStringLiteral("delete from tmp_rental_import where client_key = :ck and seq = any(string_to_array(:seqs, ',')::int[])"));
    QStringList seqs;
    for (int s : written) seqs << QString::number(s);
    q.bind(QStringLiteral("ck"), clientKey);
    q.bind(QStringLiteral("seqs"), seqs.join(QLatin1Char(',')));
    q.exec();

    for (const QString& accn : touched) {
        q.setSql(QStringLiteral(
            "select id, rental_date, rental_time, return_date is null as open from rental"
            " where lib_id = :lib and accn = :accn and valid_flg = 1 order by rental_date desc, rental_time desc"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("accn"), accn);
        q.open();
        QString newer;
        bool newestOpen = false;
        bool first = true;
        QVector<QPair<int, QString>> toClose;
        for (; !q.eof(); q.next()) {
            const QString start = q.value(QStringLiteral("rental_date")).toDate().toString(QStringLiteral("yyyy/MM/dd")) +
                                  QLatin1Char(' ') + q.str(QStringLiteral("rental_time"));
            const bool open = q.value(QStringLiteral("open")).toBool();
            if (first) newestOpen = open;
            else if (open) toClose.push_back({q.i32(QStringLiteral("id")), newer});
            newer = start;
            first = false;
        }
        q.close();
        for (const auto& [id, at] : toClose) {
            closeLoan(q2, id, at, saved);
            ++res.returns;
        }
        if (!newestOpen) continue;
        q.setSql(QStringLiteral(
            "update reserve set put_accn = null, updtime = :u where lib_id = :lib and id = (select id from reserve"
            " where lib_id = :lib and put_accn = :accn and rental_date is null and valid_flg = 1 order by id limit 1)"));
        q.bind(QStringLiteral("u"), saved);
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("accn"), accn);
        q.exec();
        q.setSql(QStringLiteral("select book_id from book_local where lib_id = :lib and accn = :accn"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("accn"), accn);
        q.open();
        const bool found = !q.eof();
        const int bookId = found ? q.i32(QStringLiteral("book_id")) : 0;
        q.close();
        if (found) cfReorderReservePutAccn(q2, bookId, -1, false);
    }

    const QString dir = cfGetUserDataPath();
    res.logPath = dir + QStringLiteral("貸出履歴取込_") + saved.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".txt");
    if (res.errors > 0)
        res.rejectPath = dir + QStringLiteral("貸出履歴取込エラー") + saved.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
    tx.commit();
    // The files follow the committed loans; a failed write is reported by the caller.
    cpAppendTextFile(res.logPath,
                     {saved.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QStringLiteral(" 貸出取込レコード数 = ") +
                      QString::number(res.written) + QStringLiteral(", 貸出数 = ") + QString::number(res.written) +
                      QStringLiteral(", 返却数 = ") + QString::number(res.returns)},
                     false);
    if (res.errors > 0) cpWriteTextLines(res.rejectPath, rejects, true);
    return res;
}

}  // namespace bokla::loanintake
