#include "search/BookFindTable.h"

#include "foundation/Func.h"
#include "foundation/MsgBox.h"
#include "foundation/SearchKey.h"
#include "foundation/WorkUnit.h"

namespace bokla {

namespace {

// The copy conditions every search keeps (see the header). A borrowed-book row without its
// borrowing reads as brw_status -1, a null brw_read or ret_read as -1: each passes.
const char kFillSql[] =
    "insert into tmp_book_find_list \r\n"
    "select distinct cast(:lib_id as varchar), cast(:client_key as varchar), book.book_id, 0 \r\n"
    "     , book.title1, book.publica, book.pubyear, book.class_mark, book.auth_mark, book.vol_mark \r\n"
    "     , null, book.sub_title, book.writerlist \r\n"
    "  from book \r\n"
    "       inner join book_local local on local.lib_id = :lib_id and local.book_id = book.book_id \r\n"
    "       left join m_possess on m_possess.lib_id = local.lib_id and m_possess.id = local.hon_possess_id \r\n"
    "       left join ill_borrow_book on ill_borrow_book.accn = local.accn \r\n"
    "       left join ill_borrow on ill_borrow.id = ill_borrow_book.id \r\n"
    " where book.valid_flg = 1 \r\n"
    "   and local.valid_flg = 1 \r\n"
    "   and local.open_flg = 0 \r\n"
    "   and (m_possess.id is null or m_possess.search_flg = 1) \r\n"
    "   and nullif(local.loss_id, '') is null \r\n"
    "   and (ill_borrow_book.accn is null \r\n"
    "        or (coalesce(ill_borrow.brw_status, -1) in (-1, 1) \r\n"
    "            and coalesce(ill_borrow_book.brw_read, -1) in (-1, 1, 2, 3) \r\n"
    "            and coalesce(ill_borrow_book.ret_read, -1) not in (1, 2))) \r\n";

}  // namespace

void cpShowSearchFailure(QWidget* form, const std::exception& e) {
    cpSetSysErrLog(form, e);
    const auto* d = dynamic_cast<const db::DbError*>(&e);
    cfMsgBox(form, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"),
             d ? d->message() : QString::fromUtf8(e.what()));
}

QString TBookFindCond::bind(const QVariant& value) {
    const QString name = QStringLiteral("c") + QString::number(params.size() + 1);
    params.insert(name, value);
    return QLatin1Char(':') + name;
}

QString TBookFindCond::likeTerm(const QString& column, const QString& word, int kind) {
    return column + QStringLiteral(" like ") + bind(cfMkLikePattern(word, kind));
}

void TBookFindCond::addWordRow(const QString& column, const QStringList& words, int kind) {
    if (words.isEmpty()) return;
    QStringList terms;
    for (const QString& w : words) terms << QLatin1Char('(') + likeTerm(column, w, kind) + QLatin1Char(')');
    sql += QStringLiteral(" and (") + terms.join(QStringLiteral(" and ")) + QStringLiteral(" ) ");
}

QStringList cfSplitFindWords(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char(' '), QChar(0x3000));
    QStringList words;
    for (QString w : s.split(QChar(0x3000))) {
        qsizetype i = 0;
        while (i < w.size() && w.at(i) < QLatin1Char(' ')) ++i;
        w = w.mid(i);
        if (!w.isEmpty()) words << cfMkStr(w);
    }
    return words;
}

QString cfBookFindFillSql(const QString& condition) { return QString::fromUtf8(kFillSql) + condition; }

void cpFillBookFindList(const TBookFindCond& cond, const QString& clientKey) {
    TWorkUnit work(*pconMain);
    db::Query del(*pconMain);
    del.setSql(QStringLiteral("delete from tmp_book_find_list where lib_id = :lib_id and client_key = :client_key"));
    del.bind(QStringLiteral("lib_id"), pstrLibCode);
    del.bind(QStringLiteral("client_key"), clientKey);
    del.exec();
    db::Query ins(*pconMain);
    ins.setSql(cfBookFindFillSql(cond.sql));
    ins.bind(QStringLiteral("lib_id"), pstrLibCode);
    ins.bind(QStringLiteral("client_key"), clientKey);
    for (auto it = cond.params.constBegin(); it != cond.params.constEnd(); ++it) ins.bind(it.key(), it.value());
    ins.exec();
    work.commit();
}

int cfCountBookFindList(const QString& clientKey) {
    return cfGetSqlValue(QString(),
                         QStringLiteral("select count(*) from tmp_book_find_list"
                                        " where lib_id = :lib_id and client_key = :client_key"),
                         {{QStringLiteral("lib_id"), pstrLibCode}, {QStringLiteral("client_key"), clientKey}})
        .toInt();
}

bool fFindBookAndInsertTmpTable(QWidget* form, const TBookFindCond& cond) {
    try {
        cpFillBookFindList(cond);
        return true;
    } catch (const std::exception& e) {
        cpShowSearchFailure(form, e);
        return false;
    }
}

int fCheckTmpBookFindListCount(QWidget* form) {
    try {
        return cfCountBookFindList();
    } catch (const std::exception& e) {
        cpShowSearchFailure(form, e);
        return -1;
    }
}

}  // namespace bokla
