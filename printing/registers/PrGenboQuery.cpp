// The register query: one statement text for the count and the rows, every condition bound.
#include <optional>

#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/Func2.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "printing/registers/PrGenbo.h"

namespace bokla {

namespace {

// Ends each line added to the statement; a condition that yields no text therefore leaves a blank
// line, which SQL ignores.
const QString kEol = QStringLiteral("\r\n");

// Gathers the statement text and its bound values into the caller's TLedgerSql. It holds that
// object by reference, so the object must outlive the builder. The condition helpers call param
// while they format their text, which keeps the placeholders and the stored values in step.
class SqlBuilder {
public:
    explicit SqlBuilder(TLedgerSql& out) : mOut(out) {}
    // A parameter name for the value, registered with it.
    QString param(const QVariant& v) {
        // The number follows from the values registered so far, so a name is unique within its
        // statement: the first value is stored as p1 and written as :p1, the next as p2. The
        // stored name has no colon because openLedger hands it to bind as it is.
        const QString name = QStringLiteral("p%1").arg(mOut.params.size() + 1);
        mOut.params.append({name, v});
        return QLatin1Char(':') + name;
    }
    void line(const QString& text) { mOut.text += text + kEol; }

private:
    TLedgerSql& mOut;
};

bool isExceptKind(TLedgerKind k) { return k == TLedgerKind::Except || k == TLedgerKind::ExceptN; }
bool isLib(TLedgerKind k) { return k == TLedgerKind::LibA || k == TLedgerKind::LibB || k == TLedgerKind::LibC; }

// The columns are built up by stages: every register starts from the same base list, LibA stops
// there, and the others append what their screens and files need. A master table named here must
// also be joined in joins() for the same kind, or the statement fails. For example
// m_loss.kind_name is listed for the two Except kinds only, and only they join m_loss.
QString selectList(TLedgerKind kind) {
    if (kind == TLedgerKind::Tamsel)
        return QStringLiteral(
            "select book_local.rece_date, book_local.accn, book.book_id, book.title1, book.title1_yomi, book.sub_title,"
            " book.serise, book.serise_yomi, book.serise2, book.serise2_yomi, book.servol2, book.servol2_yomi,"
            " book.hanbaisya, book.hanbaisya_yomi, book.vol_mark, book_local.class_mark, book_local.auth_mark,"
            " book_local.vol_mark as lvol_mark,"
            " case when coalesce(trim(book.isbn13), '') = '' then book.isbn else book.isbn13 end as isbn,"
            " book.writerlist, book.writerlist_yomi, book.publica, book.publica_yomi, m_possess.kind_name as possess_name,"
            " m_recept.kind_name as recept_name, m_estimate.kind_name as estimate_name, book.pubyear, book.price,"
            " book.size, book.page, book.jpno, book_local.ren_id, book.chuki, book.sub_title_yomi, book.naiyou,"
            " book.naiyou_yomi, book.keyword, book.keyword_yomi, book_local.note, m_putplace.kind_name as putplace_name");
    QString s = QStringLiteral(
        "select book_local.accn, book_local.book_id, book_local.askmarc_str, book_local.note, book_local.price,"
        " book_local.rece_date, book_local.recept_id, m_recept.kind_name as recept_name, book.title1, book.naiyou,"
        " book.publica, book.pubyear, book.isbn, book.isbn13, book.writerlist");
    if (kind == TLedgerKind::LibA) return s;
    s += QStringLiteral(", m_estimate.kind_name as estimate_name, book_local.unknown_flg, book_local.unknown_date,"
                        " book.size, book.page");
    if (kind == TLedgerKind::UnKnown) s += QStringLiteral(", book_local.cond_date");
    if (kind == TLedgerKind::Loss || isExceptKind(kind))
        s += QStringLiteral(", m_user.user_name as unknown_user_name, book_local.lost_id, book_local.lost_date,"
                            " book_local.cond_date");
    if (isExceptKind(kind))
        s += QStringLiteral(", book_local.loss_id, m_loss.kind_name as loss_name, book_local.loss_date,"
                            " book_local.old_accn, book_local.class_mark");
    return s;
}

// Left joins, so that a copy whose id is NULL or has no master row still appears, with an empty
// name. An inner join would drop it from the rows while fGetLedgerCount, which uses none of these
// joins, still counted it.
QStringList joins(TLedgerKind kind) {
    // Ids are looked up together with lib_id, so a copy takes the name from its own library's
    // master even when another library uses the same id.
    const auto master = [](const char* table, const char* column) {
        return QStringLiteral("left join %1 on %1.lib_id = book_local.lib_id and %1.id = book_local.%2")
            .arg(QLatin1String(table), QLatin1String(column));
    };
    QStringList j{master("m_recept", "recept_id")};
    if (kind == TLedgerKind::LibA) return j;
    j << master("m_estimate", "estimate_id");
    if (kind == TLedgerKind::Tamsel) {
        // A shelf place is identified by its possess_id as well as its own id, so it needs the
        // extra condition that the two-key helper does not write.
        j << master("m_possess", "hon_possess_id")
          << QStringLiteral("left join m_putplace on m_putplace.lib_id = book_local.lib_id"
                            " and m_putplace.possess_id = book_local.hon_possess_id"
                            " and m_putplace.id = book_local.hon_putplace_id");
        return j;
    }
    if (kind == TLedgerKind::Loss || isExceptKind(kind)) j << master("m_user", "unknown_user_id");
    if (isExceptKind(kind)) j << master("m_loss", "loss_id");
    return j;
}

// Sorts copies into states by three columns, with NULL flags counted as 0. A set loss_id outranks
// the other two, and lost_id outranks unknown_flg: a copy with unknown_flg 1 and lost_id 1 is in
// the lost set and not in the unknown one, and once loss_id is filled it is found only among the
// withdrawn. The extended text reuses the same sets through its own selection.
QStringList kindConditions(const TLedgerCond& c) {
    const QString notLost = QStringLiteral("COALESCE(book_local.lost_id, 0) = 0");
    const QString notWithdrawn = QStringLiteral("book_local.loss_id IS NULL");
    const QStringList unknown{QStringLiteral("COALESCE(book_local.unknown_flg, 0) > 0"), notLost, notWithdrawn};
    const QStringList lost{QStringLiteral("COALESCE(book_local.lost_id, 0) = 1"), notWithdrawn};
    const QStringList withdrawn{QStringLiteral("book_local.loss_id IS NOT NULL")};
    switch (c.kind) {
    case TLedgerKind::LibA:
    case TLedgerKind::LibB:
    case TLedgerKind::LibC:
        return {notWithdrawn};
    case TLedgerKind::UnKnown:
        return unknown;
    case TLedgerKind::Loss:
        return lost;
    case TLedgerKind::Except:
    case TLedgerKind::ExceptN:
        return withdrawn;
    case TLedgerKind::Tamsel:
        switch (c.tamsel) {
        case TTamselSelect::Normal:
            return {notWithdrawn, QStringLiteral("COALESCE(book_local.unknown_flg, 0) = 0"), notLost};
        case TTamselSelect::UnKnown:
            return unknown;
        case TTamselSelect::Lost:
            return lost;
        case TTamselSelect::Except:
            return withdrawn;
        }
    }
    return {};
}

// " and col = :p", " and col IS NULL" or nothing, for a master choice.
QString masterCondition(SqlBuilder& b, const QString& column, const QString& id) {
    // An empty id means no choice and adds nothing, while the word NULL asks for copies that have
    // no value in the column. The column name goes into the text itself and cannot be bound, so
    // callers must pass only names fixed in the code.
    if (id.isEmpty()) return QString();
    if (id == QLatin1String("NULL")) return QStringLiteral(" and book_local.%1 IS NULL").arg(column);
    return QStringLiteral(" and book_local.%1 = %2").arg(column, b.param(id));
}

// Both ends are inclusive, and an invalid QVariant means that the end is open. With from 100 and
// to 200 the result is two conditions, >= and <=; with neither it is an empty string.
QString range(SqlBuilder& b, const QString& column, const QVariant& from, const QVariant& to) {
    QString s;
    if (from.isValid()) s += QStringLiteral(" and %1 >= %2").arg(column, b.param(from));
    if (to.isValid()) s += QStringLiteral(" and %1 <= %2").arg(column, b.param(to));
    return s;
}

// Turns an empty field into the invalid QVariant that range reads as an open end; otherwise an
// empty upper bound would be compared as a real value.
QVariant textOrNone(const QString& t) { return t.isEmpty() ? QVariant() : QVariant(t); }

// Digits only (the field takes nothing else; a pasted text is cut to its digits).
QVariant priceOrNone(const QString& t) {
    // "1,500" becomes 1500. Full-width digits are dropped too, since they lie above 127. A text
    // without any ASCII digit, or with a number too large for 64 bits, fails the conversion and
    // sets no limit.
    QString d;
    for (QChar ch : t)
        if (ch.isDigit() && ch.unicode() < 128) d += ch;
    bool ok = false;
    const qlonglong v = d.toLongLong(&ok);
    return ok ? QVariant(v) : QVariant();
}

// The date that orders 4 to 9 sort on. LibA and Tamsel never get here because orderBy returns for
// them first, so the default serves the two Except kinds.
QString dateColumnOf(TLedgerKind kind) {
    switch (kind) {
    case TLedgerKind::LibB:
    case TLedgerKind::LibC:
        return QStringLiteral("book_local.rece_date");
    case TLedgerKind::UnKnown:
        return QStringLiteral("book_local.unknown_date");
    case TLedgerKind::Loss:
        return QStringLiteral("book_local.lost_date");
    default:
        return QStringLiteral("book_local.loss_date");
    }
}

// LibA and the extended text have one fixed order; the others follow the order number. Each
// variant ends in accn, so that copies with equal dates, titles or writers keep a stable sequence
// from one run to the next.
QString orderBy(const TLedgerCond& c) {
    if (c.kind == TLedgerKind::LibA)
        return QStringLiteral("book_local.recept_id, book_local.rece_date, book_local.accn");
    if (c.kind == TLedgerKind::Tamsel) return QStringLiteral("book_local.accn");
    const QString accn = QStringLiteral("book_local.accn");
    const QString title = QStringLiteral("book.title1_yomi, ") + accn;
    const QString writer = QStringLiteral("book.writerlist_yomi, ") + accn;
    const QString d = dateColumnOf(c.kind) + QStringLiteral(", ");
    const QString cond = QStringLiteral("book_local.cond_date, ");
    // Orders 10 to 12 sort on cond_date and are not offered to LibB and LibC. A number outside the
    // kind's range falls back to 1, the plain accn order.
    const int maxOrder = (c.kind == TLedgerKind::LibB || c.kind == TLedgerKind::LibC) ? 9 : 12;
    const int o = (c.order >= 1 && c.order <= maxOrder) ? c.order : 1;
    switch (o) {
    case 2:
        return title;
    case 3:
        return writer;
    // 4 and 7, 5 and 8, and 6 and 9 sort alike. They differ in the page break on the date, which
    // cfLedgerOrderCaption names for 7 to 9 and which is no matter of the statement.
    case 4:
    case 7:
        return d + accn;
    case 5:
    case 8:
        return d + title;
    case 6:
    case 9:
        return d + writer;
    case 10:
        return cond + accn;
    case 11:
        return cond + title;
    case 12:
        return cond + writer;
    default:
        return accn;
    }
}

// Runs the statement built for the mode, 0 for the count and anything else for the full rows, and
// binds the values by the names under which the builder stored them.
QueryPtr openLedger(const TLedgerCond& cond, int mode) {
    const TLedgerSql sql = fCreateLedgerSQL(cond, mode);
    auto q = cfMkQuery();
    q->setSql(sql.text);
    for (const auto& [name, value] : sql.params) q->bind(name, value);
    q->open();
    return q;
}

QString trimmed(const QVariant& v) { return v.toString().trimmed(); }

}  // namespace

// Day bounds: from midnight up to (not including) the midnight after the last day, so that a
// stamp of 23:59:59.5 still belongs to its day.
static QString fMakeFromToDateSQL(SqlBuilder& b, const QString& strItem, const QDate& from, const QDate& to,
                                  bool addDateTime) {
    // Only the stamped columns use addDateTime. With it, a last day of 2024-03-31 becomes <
    // 2024-04-01 00:00; without it the column is compared as a plain date with <=. An invalid date
    // leaves its end open.
    QString s;
    if (from.isValid())
        s += QStringLiteral(" and %1 >= %2")
                 .arg(strItem, b.param(addDateTime ? QVariant(QDateTime(from, QTime(0, 0))) : QVariant(from)));
    if (to.isValid()) {
        if (addDateTime)
            s += QStringLiteral(" and %1 < %2").arg(strItem, b.param(QDateTime(to.addDays(1), QTime(0, 0))));
        else
            s += QStringLiteral(" and %1 <= %2").arg(strItem, b.param(to));
    }
    return s;
}

// Builds the statement for both uses from one set of conditions, so the count and the rows agree.
// Mode 0 selects accn alone, without the master joins and the ordering. The conditions may
// therefore refer only to book_local and book: one on a master table would work for the rows and
// break the count.
TLedgerSql fCreateLedgerSQL(const TLedgerCond& c, int intOutMode) {
    TLedgerSql out;
    SqlBuilder b(out);
    if (intOutMode == 0) {
        b.line(QStringLiteral("select book_local.accn from book_local"));
        b.line(QStringLiteral("inner join book on book.book_id = book_local.book_id"));
    } else {
        b.line(selectList(c.kind));
        b.line(QStringLiteral("from book_local"));
        b.line(QStringLiteral("inner join book on book.book_id = book_local.book_id"));
        for (const QString& j : joins(c.kind)) b.line(j);
    }
    // These limits hold for every kind: the session's own library, valid copies, and no copy whose
    // ill_flg is 2. A NULL ill_flg is read as 0 and so passes.
    b.line(QStringLiteral("where book_local.lib_id = %1 and book_local.valid_flg = 1"
                          " and coalesce(book_local.ill_flg, 0) <> 2")
               .arg(b.param(pstrLibCode)));
    for (const QString& k : kindConditions(c)) b.line(QStringLiteral(" and ") + k);
    b.line(range(b, QStringLiteral("book_local.accn"), textOrNone(c.accnFrom), textOrNone(c.accnTo)));
    b.line(range(b, QStringLiteral("book.title1_yomi"), textOrNone(c.yomiFrom), textOrNone(c.yomiTo)));
    b.line(fMakeFromToDateSQL(b, QStringLiteral("book_local.rece_date"), c.receFrom, c.receTo, false));
    b.line(fMakeFromToDateSQL(b, QStringLiteral("book_local.input_date"), c.instFrom, c.instTo, true));
    b.line(fMakeFromToDateSQL(b, QStringLiteral("book_local.updtime"), c.updFrom, c.updTo, true));
    b.line(fMakeFromToDateSQL(b, QStringLiteral("book_local.lost_date"), c.lostFrom, c.lostTo, true));
    b.line(fMakeFromToDateSQL(b, QStringLiteral("book_local.loss_date"), c.lossFrom, c.lossTo, true));
    b.line(range(b, QStringLiteral("book_local.price"), priceOrNone(c.priceFrom), priceOrNone(c.priceTo)));
    // 1 takes copies whose ren_id is NULL, 2 those with '0' and 3 those with '1'; another number
    // sets no condition.
    switch (c.renId) {
    case 1:
        b.line(QStringLiteral(" and book_local.ren_id IS NULL"));
        break;
    case 2:
        b.line(QStringLiteral(" and book_local.ren_id = '0'"));
        break;
    case 3:
        b.line(QStringLiteral(" and book_local.ren_id = '1'"));
        break;
    default:
        break;
    }
    // Typed "%" and "_" are characters of the class mark, not wildcards.
    if (!c.classMark.isEmpty())
        b.line(QStringLiteral(" and book_local.class_mark LIKE %1").arg(b.param(cfLikePattern(c.classMark, 1))));
    // For these three an empty id sets no condition, and NULL selects copies without a value.
    for (const auto& [column, id] : {std::pair{QStringLiteral("hon_possess_id"), c.possessId},
                                     std::pair{QStringLiteral("hon_putplace_id"), c.putplaceId},
                                     std::pair{QStringLiteral("estimate_id"), c.estimateId}}) {
        const QString s = masterCondition(b, column, id);
        if (!s.isEmpty()) b.line(s);
    }
    // The column name comes from the condition record and is written into the text, so only these
    // two names are let through; another one sets no condition. Unlike the choices above, an empty
    // receptId here means copies without a value, because choosing the column already asks for a
    // condition.
    if (c.receptColumn == QLatin1String("recept_id") || c.receptColumn == QLatin1String("present_id"))
        b.line(masterCondition(b, c.receptColumn, c.receptId.isEmpty() ? QStringLiteral("NULL") : c.receptId));
    // kindConditions removes only withdrawn copies from these three registers, so unknown and lost
    // ones are left out here unless the user asked to include them.
    if (isLib(c.kind)) {
        if (!c.unknownFlg) b.line(QStringLiteral(" and COALESCE(book_local.unknown_flg, 0) = 0"));
        if (!c.lostId) b.line(QStringLiteral(" and COALESCE(book_local.lost_id, 0) = 0"));
    }
    if (intOutMode != 0) b.line(QStringLiteral("order by ") + orderBy(c));
    return out;
}

// Opens the count form of the statement and takes the number of accn rows it returns, so the
// result is the number of copies and not of titles.
int fGetLedgerCount(const TLedgerCond& cond) {
    auto q = openLedger(cond, 0);
    return q->recordCount();
}

// Joins a book's writers in seq order with // and puts ∥ before a writer's role when there is one:
// two writers A with role 著 and B give A∥著//B. Names and readings are collected separately, and an
// empty one is skipped without leaving a separator behind. Both outputs are cleared first, so a
// book without writers yields two empty strings.
void pGetWriterList(int bookId, QString& writers, QString& readings) {
    writers.clear();
    readings.clear();
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select writer_name, writer_namey, writerdiv_name from book_writer"
                             " where book_id = :id order by seq"));
    q->bind(QStringLiteral("id"), bookId);
    q->open();
    for (; !q->eof(); q->next()) {
        const QString name = trimmed(q->value(QStringLiteral("writer_name")));
        if (!name.isEmpty()) {
            if (!writers.isEmpty()) writers += QStringLiteral("//");
            writers += name;
            const QString div = trimmed(q->value(QStringLiteral("writerdiv_name")));
            if (!div.isEmpty()) writers += QStringLiteral("∥") + div;
        }
        const QString yomi = trimmed(q->value(QStringLiteral("writer_namey")));
        if (!yomi.isEmpty()) {
            if (!readings.isEmpty()) readings += QStringLiteral("//");
            readings += yomi;
        }
    }
}

namespace {

// Once either part has text, both separators are written, so that each part keeps its place: head
// S with an empty a and b 3 gives S////3. With both parts empty the head stands alone.
QString joinedWithTwo(const QString& head, const QString& a, const QString& b) {
    if ((a + b).isEmpty()) return head;
    return head + QStringLiteral("//") + a + QStringLiteral("//") + b;
}

// Makes one copy's line of the extended text. The fields are positional, so a value may not be
// moved or left out; the empty strings and the constant 1 hold their places. The writers come from
// pGetWriterList, which runs a further query for each copy.
TTamselRec tamselOf(const db::Query& q) {
    const auto s = [&q](const char* f) { return q.str(QLatin1String(f)); };
    TTamselRec r;
    r.intBook_Id = q.i32(QStringLiteral("book_id"));
    const QDate rece = q.value(QStringLiteral("rece_date")).toDate();
    QString writers, readings;
    pGetWriterList(r.intBook_Id, writers, readings);
    QString publica = s("publica"), publicaYomi = s("publica_yomi");
    // A distributor is appended to the publisher after //, and its reading to the publisher's
    // reading in the same way, each only when it has text.
    if (!s("hanbaisya").isEmpty()) publica += QStringLiteral("//") + s("hanbaisya");
    if (!s("hanbaisya_yomi").isEmpty()) publicaYomi += QStringLiteral("//") + s("hanbaisya_yomi");
    QString note = s("note");
    // A CR LF inside the note becomes the two characters backslash and n, so that it does not
    // split the copy's line in the file.
    note.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    r.fields = {rece.isValid() ? rece.toString(QStringLiteral("yyyyMMdd")) : QString(),
                QStringLiteral("1"),
                s("accn"),
                s("title1"),
                s("title1_yomi"),
                s("sub_title"),
                joinedWithTwo(s("serise"), s("serise2"), s("servol2")),
                joinedWithTwo(s("serise_yomi"), s("serise2_yomi"), s("servol2_yomi")),
                s("vol_mark"),
                s("class_mark"),
                s("auth_mark"),
                s("lvol_mark"),
                s("isbn"),
                writers,
                readings,
                publica,
                publicaYomi,
                s("possess_name"),
                s("recept_name"),
                s("estimate_name"),
                s("pubyear"),
                s("price"),
                s("size"),
                s("page"),
                s("jpno"),
                s("ren_id"),
                s("chuki"),
                s("sub_title_yomi"),
                s("naiyou"),
                s("naiyou_yomi"),
                s("keyword"),
                s("keyword_yomi"),
                note,
                QString(),
                s("putplace_name"),
                QString(),
                QString()};
    return r;
}

// One reader serves every register although their select lists differ: a column that the kind did
// not select is found missing by hasField and gives an empty string. Only book_id and price are
// read without that test, so they must stay in the base list of selectList.
TLedgerRec ledgerOf(const db::Query& q) {
    const auto s = [&q](const char* f) { return q.hasField(QLatin1String(f)) ? q.str(QLatin1String(f)) : QString(); };
    const auto d = [&q](const char* f) {
        return q.hasField(QLatin1String(f)) ? cfDateText(q.value(QLatin1String(f))) : QString();
    };
    TLedgerRec r;
    r.strAccn = s("accn");
    r.intBookId = q.i32(QStringLiteral("book_id"));
    r.strAskMarcStr = s("askmarc_str");
    r.strNote = s("note");
    // A NULL price converts to 0, so it adds nothing to the total that fGetLedgerData sums up.
    r.curPrice = q.value(QStringLiteral("price")).toLongLong();
    r.strReceDate = d("rece_date");
    r.strReceptId = s("recept_id");
    r.strReceptName = s("recept_name");
    r.strEstimateName = s("estimate_name");
    r.strUnKnownDate = d("unknown_date");
    r.strUnKnownUserName = s("unknown_user_name");
    r.strLostDate = d("lost_date");
    r.strLossId = s("loss_id");
    r.strLossName = s("loss_name");
    r.strLossDate = d("loss_date");
    r.strOldAccn = s("old_accn");
    r.strClassMark = s("class_mark");
    r.strCondDate = d("cond_date");
    r.strNTitle = s("title1");
    r.strNaiyou = s("naiyou");
    r.strPublica = s("publica");
    r.strPubyear = s("pubyear");
    r.strIsbn = s("isbn");
    r.strIsbn13 = s("isbn13");
    r.strWriterList = s("writerlist");
    r.strSize = s("size");
    r.strPage = s("page");
    return r;
}

}  // namespace

// Replaces the contents of data. The extended text fills only data.tamsel, from one ordinary
// result; the registers fill data.rows and the price total through a cursor, which takes the steps
// below in this order: declare, measure, rewind, fetch in batches, close.
void fGetLedgerData(const TLedgerCond& cond, TLedgerData& data) {
    data.clear();
    if (cond.kind == TLedgerKind::Tamsel) {
        auto q = openLedger(cond, 1);
        data.tamsel.reserve(q->recordCount());
        for (; !q->eof(); q->next()) data.tamsel.append(tamselOf(*q));
        return;
    }
    // The rows a few thousand at a time through a cursor: a register of a hundred thousand copies
    // is then held once, as its records, and not also as the statement's whole result.
    const TLedgerSql sql = fCreateLedgerSQL(cond, 1);
    auto q = cfMkQuery();
    db::Connection& conn = q->connection();
    std::optional<db::Transaction> tx;
    // Such a cursor lives only inside a transaction, so one is opened here when the connection has
    // none. If the caller already has one it is used as it is, and committing it stays with the
    // caller.
    if (!conn.inTransaction()) tx.emplace(conn);
    q->setSql(QStringLiteral("declare bokla_ledger_rows scroll cursor for ") + sql.text);
    for (const auto& [name, value] : sql.params) q->bind(name, value);
    q->exec();
    // the records' array made once at its size (a growing one is held twice while it moves)
    const qint64 rows = q->execSql(QStringLiteral("move forward all in bokla_ledger_rows"));
    if (rows > 0) data.rows.reserve(rows);
    // The move above left the cursor behind its last row. Without going back to the position
    // before the first, the fetches below would find nothing.
    q->execSql(QStringLiteral("move absolute 0 in bokla_ledger_rows"));
    q->setSql(QStringLiteral("fetch forward 5000 from bokla_ledger_rows"));
    // Each open runs the same fetch again and gets the next batch, since the cursor keeps its
    // position. 12000 copies arrive as 5000, 5000 and 2000, and the fourth fetch is empty and ends
    // the loop.
    for (;;) {
        q->open();
        if (q->eof()) break;
        for (; !q->eof(); q->next()) {
            data.rows.append(ledgerOf(*q));
            data.mcurPriceTotal += data.rows.back().curPrice;
        }
        q->close();
    }
    q->close();
    // Frees the cursor's name. In a caller's longer transaction it would otherwise stay open, and
    // the next register could not declare it again.
    q->execSql(QStringLiteral("close bokla_ledger_rows"));
    if (tx) tx->commit();
}

// The caption for an order number, in groups of three that end in accn, title or writer: 1 to 3
// without a date, 4 to 6 with the kind's date, 7 to 9 with that date and a page break, from 10 on
// with the check date. Order 8 of the lost register gives 紛失処理日（改頁）・書名ヨミ順. The groups must match
// the cases in orderBy.
QString cfLedgerOrderCaption(TLedgerKind kind, int order) {
    if (kind == TLedgerKind::LibA) return QStringLiteral("受入先コード（改頁）・受入日（改頁）・蔵書番号");
    if (kind == TLedgerKind::Tamsel) return QStringLiteral("蔵書番号");
    QString date = QStringLiteral("受入日");
    if (kind == TLedgerKind::UnKnown) date = QStringLiteral("不明処理日");
    if (kind == TLedgerKind::Loss) date = QStringLiteral("紛失処理日");
    if (isExceptKind(kind)) date = QStringLiteral("除籍日");
    const QString tails[] = {QStringLiteral("蔵書番号"), QStringLiteral("書名ヨミ順"), QStringLiteral("著者ヨミ順")};
    if (order <= 3) return tails[qBound(1, order, 3) - 1];
    if (order <= 6) return date + QStringLiteral("・") + tails[order - 4];
    if (order <= 9) return date + QStringLiteral("（改頁）・") + tails[order - 7];
    // The lost register's twelfth caption is spelt so on the screen.
    if (order == 12 && kind == TLedgerKind::Loss) return QStringLiteral("点検日・著名ヨミ順");
    return QStringLiteral("点検日・") + tails[qBound(10, order, 12) - 10];
}

// The register kinds return their own prefix and ignore sel. Only the extended text goes on to the
// second switch, where a normal selection gets the prefix without a state.
QString cfLedgerPrefix(TLedgerKind kind, TTamselSelect sel) {
    switch (kind) {
    case TLedgerKind::LibA:
        return QStringLiteral("蔵書台帳A_");
    case TLedgerKind::LibB:
        return QStringLiteral("蔵書台帳B_");
    case TLedgerKind::LibC:
        return QStringLiteral("蔵書台帳C_");
    case TLedgerKind::UnKnown:
        return QStringLiteral("不明台帳_");
    case TLedgerKind::Loss:
        return QStringLiteral("紛失台帳_");
    case TLedgerKind::Except:
        return QStringLiteral("除籍台帳_");
    case TLedgerKind::ExceptN:
        return QStringLiteral("除籍台帳N_");
    case TLedgerKind::Tamsel:
        break;
    }
    switch (sel) {
    case TTamselSelect::UnKnown:
        return QStringLiteral("拡張版テキスト_不明_");
    case TTamselSelect::Lost:
        return QStringLiteral("拡張版テキスト_紛失_");
    case TTamselSelect::Except:
        return QStringLiteral("拡張版テキスト_除籍_");
    default:
        return QStringLiteral("拡張版テキスト_");
    }
}

}  // namespace bokla
