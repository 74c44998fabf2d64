#include "foundation/SearchKey.h"

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

QString mCutList;
QList<TExpressionRecord> mExpression;

const QStringList C_ARY_SKTITLE = {
    QStringLiteral("title1"),      QStringLiteral("title1_yomi"),  QStringLiteral("title_kanji"),
    QStringLiteral("sub_title"),   QStringLiteral("sub_title_yomi"), QStringLiteral("serise"),
    QStringLiteral("serise_yomi"), QStringLiteral("serise2"),      QStringLiteral("serise2_yomi"),
    QStringLiteral("serise3"),     QStringLiteral("serise3_yomi"), QStringLiteral("chuki"),
    QStringLiteral("naiyou"),      QStringLiteral("naiyou_yomi")};
const QStringList C_ARY_SKPUBLICA = {QStringLiteral("publica"), QStringLiteral("publica_yomi"),
                                     QStringLiteral("hanbaisya"), QStringLiteral("hanbaisya_yomi")};
const QStringList C_ARY_SKNAIYOU = {QStringLiteral("naiyou"), QStringLiteral("naiyou_yomi")};
const QStringList C_ARY_SKINTRODUCTION = {QStringLiteral("introduction")};

namespace {

QList<TExpressionRecord> readExpressions() {
    QList<TExpressionRecord> rules;
    auto q = cfMkQuery();
    q->addLine(QStringLiteral("select id,d_name,r_name "));
    q->addLine(QStringLiteral("  from m_kind_expression "));
    q->addLine(QStringLiteral(" where lib_id = :lib_id"));
    q->addLine(QStringLiteral("   and use_flg = 1"));
    q->addLine(QStringLiteral(" order by id"));
    q->bind(QStringLiteral("lib_id"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next()) rules.append({q->str(QStringLiteral("d_name")), q->str(QStringLiteral("r_name"))});
    return rules;
}

QString libraryDelstr(bool requery) {
    db::Table& lib = cfGetM_Library(requery);
    return lib.eof() ? QString() : lib.str(QStringLiteral("delstr"));
}

QString normalise(const QString& text, const QList<TExpressionRecord>& rules, const QString& delstr) {
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s = s.toUpper();
    s = cfHankToZen(s);
    s = cfKanaToHira(s);
    for (const TExpressionRecord& r : rules)
        if (!r.d_name.isEmpty()) s.replace(r.d_name, r.r_name);
    const QString cut = cfHankToZen(cfZenToHank(delstr).toUpper());
    for (int i = 0; i < cut.size();) {
        const int n = (cut.at(i).isHighSurrogate() && i + 1 < cut.size()) ? 2 : 1;
        s.remove(cut.mid(i, n));
        i += n;
    }
    s.remove(u'　');
    return s;
}

}  // namespace

QString cfMkStrWith(const QString& text, const QList<TExpressionRecord>& rules, const QString& delstr) {
    return normalise(text, rules, delstr);
}

QString cfMkStr(const QString& text) { return normalise(text, readExpressions(), libraryDelstr(false)); }

std::function<QString(const QString&)> cfMkStrReader() {
    return [rules = readExpressions(), delstr = libraryDelstr(false)](const QString& text) { return normalise(text, rules, delstr); };
}

QString cfMkStr2(const QString& text, bool reload) {
    if (reload) {
        mCutList = libraryDelstr(true);
        mExpression.clear();
    }
    if (mExpression.isEmpty()) mExpression = readExpressions();
    return normalise(text, mExpression, mCutList);
}

QString cfKeyWord(const QString& word) { return QLatin1Char('`') + word + QLatin1Char('`'); }

QString cfMkLikePattern(const QString& word, int mode) {
    QString prefix;
    QString suffix;
    switch (mode) {
    case 1: prefix = QStringLiteral("%`"); suffix = QStringLiteral("%`%"); break;
    case 2: prefix = QStringLiteral("%`%"); suffix = QStringLiteral("%`%"); break;
    case 3: prefix = QStringLiteral("%`%"); suffix = QStringLiteral("`%"); break;
    case 4: prefix = QStringLiteral("%`"); suffix = QStringLiteral("`%"); break;
    default: return QString();
    }
    return prefix + cfLikeEscape(word) + suffix;
}

QString cfMkLikeWord(const QString& word, int mode) {
    const QString p = cfMkLikePattern(word, mode);
    return p.isEmpty() ? QString() : QStringLiteral(" like ") + cfAddQuote(p);
}

void cpUpdSearchKeyWord(int bookId, const std::function<QString(const QString&)>& mkStr) {
    const auto norm = [&](const QString& v) { return mkStr ? mkStr(v) : cfMkStr(v); };
    auto q = cfMkQuery();
    q->addLine(QStringLiteral("select book_id "));
    const QList<const QStringList*> lists = {&C_ARY_SKTITLE, &C_ARY_SKPUBLICA, &C_ARY_SKNAIYOU, &C_ARY_SKINTRODUCTION};
    // Columns read twice (naiyou) come back once per name; the values are the same.
    for (const QStringList* l : lists)
        for (const QString& c : *l) q->addLine(QStringLiteral("     , ") + c + QLatin1Char(' '));
    q->addLine(QStringLiteral("     , writer_kanji "));
    q->addLine(QStringLiteral("     , keyword "));
    q->addLine(QStringLiteral("     , keyword_yomi "));
    q->addLine(QStringLiteral("  from book"));
    q->addLine(QStringLiteral(" where book_id = :book_id"));
    q->bind(QStringLiteral("book_id"), bookId);
    q->open();

    const bool found = !q->eof();
    auto normalisedList = [&](const QStringList& columns) {
        QString key;
        if (!found) return key;
        for (const QString& c : columns) {
            const QString v = q->str(c);
            if (!v.isEmpty()) key += cfKeyWord(norm(v));
        }
        return key;
    };
    const QString skTitle = normalisedList(C_ARY_SKTITLE);
    const QString skPublica = normalisedList(C_ARY_SKPUBLICA);
    const QString skNaiyou = normalisedList(C_ARY_SKNAIYOU);
    const QString skIntroduction = normalisedList(C_ARY_SKINTRODUCTION);
    const QString skKenmei = normalisedList({QStringLiteral("keyword"), QStringLiteral("keyword_yomi")});
    const QString writerKanji = found ? q->str(QStringLiteral("writer_kanji")) : QString();
    q->close();

    auto child = [&](const QStringList& lines) {
        q->clearSql();
        for (const QString& l : lines) q->addLine(l);
        q->bind(QStringLiteral("book_id"), bookId);
        q->open();
    };

    QString skKeyword;
    child({QStringLiteral("select keyword_key "), QStringLiteral("     , keyword_yomi_key "),
           QStringLiteral("  from book_keyword"), QStringLiteral(" where book_id = :book_id"),
           QStringLiteral(" order by seq ")});
    for (; !q->eof(); q->next())
        skKeyword += cfKeyWord(q->str(QStringLiteral("keyword_key"))) + cfKeyWord(q->str(QStringLiteral("keyword_yomi_key")));
    q->close();

    QString skAuth;
    child({QStringLiteral("select writer_name_key "), QStringLiteral("     , writer_namey_key "),
           QStringLiteral("  from book_writer"), QStringLiteral(" where book_id = :book_id"),
           QStringLiteral(" order by seq ")});
    for (; !q->eof(); q->next())
        for (const QString& c : {QStringLiteral("writer_name_key"), QStringLiteral("writer_namey_key")}) {
            const QString v = q->str(c);
            if (!v.isEmpty()) skAuth += cfKeyWord(v);
        }
    q->close();
    const QString kanji = norm(writerKanji);
    if (!kanji.isEmpty()) skAuth += cfKeyWord(kanji);

    QString skStudylist;
    child({QStringLiteral("select title"), QStringLiteral("     , title_yomi"), QStringLiteral("  from book_studylist"),
           QStringLiteral(" where book_id = :book_id"), QStringLiteral(" order by seq")});
    for (; !q->eof(); q->next())
        for (const QString& c : {QStringLiteral("title"), QStringLiteral("title_yomi")}) {
            const QString v = q->str(c);
            if (!v.isEmpty()) skStudylist += cfKeyWord(norm(v));
        }
    q->close();

    QString skAboutwriter;
    child({QStringLiteral("select aboutwriter"), QStringLiteral("  from book_aboutwriter"),
           QStringLiteral(" where book_id = :book_id"), QStringLiteral(" order by seq")});
    for (; !q->eof(); q->next()) {
        const QString v = q->str(QStringLiteral("aboutwriter"));
        if (!v.isEmpty()) skAboutwriter += cfKeyWord(norm(v));
    }
    q->close();

    auto u = cfMkQuery();
    u->addLine(QStringLiteral("update book "));
    u->addLine(QStringLiteral("   set sk_title        = :sk_title "));
    u->addLine(QStringLiteral("     , sk_publica      = :sk_publica "));
    u->addLine(QStringLiteral("     , sk_keyword      = :sk_keyword "));
    u->addLine(QStringLiteral("     , sk_auth         = :sk_auth "));
    u->addLine(QStringLiteral("     , sk_studylist    = :sk_studylist "));
    u->addLine(QStringLiteral("     , sk_naiyou       = :sk_naiyou "));
    u->addLine(QStringLiteral("     , sk_introduction = :sk_introduction "));
    u->addLine(QStringLiteral("     , sk_aboutwriter  = :sk_aboutwriter "));
    u->addLine(QStringLiteral("     , sk_kenmei       = :sk_kenmei "));
    u->addLine(QStringLiteral(" where book_id = :book_id"));
    // An empty list is written as the empty text, not NULL.
    auto notNull = [](const QString& v) { return v.isNull() ? QStringLiteral("") : v; };
    u->bind(QStringLiteral("sk_title"), notNull(skTitle));
    u->bind(QStringLiteral("sk_publica"), notNull(skPublica));
    u->bind(QStringLiteral("sk_keyword"), notNull(skKeyword));
    u->bind(QStringLiteral("sk_auth"), notNull(skAuth));
    u->bind(QStringLiteral("sk_studylist"), notNull(skStudylist));
    u->bind(QStringLiteral("sk_naiyou"), notNull(skNaiyou));
    u->bind(QStringLiteral("sk_introduction"), notNull(skIntroduction));
    u->bind(QStringLiteral("sk_aboutwriter"), notNull(skAboutwriter));
    u->bind(QStringLiteral("sk_kenmei"), notNull(skKenmei));
    u->bind(QStringLiteral("book_id"), bookId);
    u->exec();
}

}  // namespace bokla
