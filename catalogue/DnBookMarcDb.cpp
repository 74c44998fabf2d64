/*
 * Maps one row of the marc table into the work record and renders the same row as tagged text.
 * pSetTmpBookFromMarcDb reads the row once, collects columns in two maps, one for the book and one
 * for the local part, and writes them at the end. On the way it calls pSetTmpWriterFromMarcDb,
 * which writes the author rows and both author lists itself and returns the reading for the author
 * mark. The MARC text comes last and reads the row afresh, so a failure there cannot undo the
 * mapping.
 */
#include "catalogue/DnBookMarcDb.h"

#include <QStringList>

#include "catalogue/ConvNdc.h"
#include "catalogue/DnBookMarcXml.h"
#include "catalogue/WorkRecord.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/NumDate.h"
#include "foundation/SearchKey.h"
#include "foundation/TextConv.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

QueryPtr marcRow(const QString& marcNo) {
    // The marc table is queried through cfMkQuery(true), while m_writerdiv below uses cfMkQuery()
    // without an argument.
    QueryPtr q = cfMkQuery(true);
    q->setSql(QStringLiteral("select * from marc where tg001 = :no"));
    q->bind(QStringLiteral("no"), marcNo);
    q->open();
    return q;
}

// Items between "//"; an empty text has none, empty items between separators are kept.
QStringList items(const QString& text) {
    QStringList out;
    cpSplit(text, QStringLiteral("//"), out);
    return out;
}

// Builds the MARC text line by line, so a failure leaves what was built.
void buildMarcText(const QString& marcNo, QString& text) {
    QueryPtr q = marcRow(marcNo);
    if (q->eof()) return;
    // A null value still gives its pair of tags with nothing between them, so the text names every
    // column of the row.
    for (const QString& c : q->fieldNames())
        text += QLatin1Char('<') + c + QLatin1Char('>') + q->value(c).toString() + QStringLiteral("</") + c +
                QStringLiteral(">\r\n");
}

}  // namespace

QString fGetWriterDivIdByName(const QString& roleName) {
    QueryPtr q = cfMkQuery();
    // Ordered by id, so when a library has several roles of one name, the first in that order is
    // taken.
    q->setSql(QStringLiteral("select id from m_writerdiv where lib_id = :lib and kind_name = :name order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("name"), roleName);
    q->open();
    return q->eof() ? QString() : q->str(QStringLiteral("id"));
}

QString fGetMarcDbText(const QString& marcNo) {
    QString text;
    buildMarcText(marcNo, text);
    return text;
}

// Names and readings come in two parallel lists, while roles stand only in the responsibility
// text. Roles are therefore used only when that text agrees with both lists; otherwise the authors
// are written from the name list without roles.
QString pSetTmpWriterFromMarcDb(const QString& responsibility, const QString& names, const QString& readings) {
    QString resp = responsibility;
    // The full-width comma separates authors just as "//" does, so it is turned into one before
    // splitting.
    resp.replace(QStringLiteral("，"), QStringLiteral("//"));
    const QStringList respItems = items(resp);
    const QStringList nameItems = items(names);
    const QStringList readingItems = items(readings);

    struct Item {
        QString name;
        QString role;
    };
    QList<Item> parsed;
    for (const QString& it : respItems) {
        Item p;
        // An empty item still takes its place in parsed, so that positions keep matching those of
        // the name and reading lists.
        if (!it.isEmpty()) {
            const QStringList parts = it.split(QStringLiteral("∥"));
            p.name = parts.at(0);
            if (parts.size() >= 2) p.role = parts.at(1);
        }
        parsed.append(p);
    }
    // An author without a role takes that of the next one, working backwards so that it passes
    // along a whole group. "A//B∥著，C∥訳" gives A and B 著 and C 訳. Authors after the last role stay
    // without one.
    for (int i = int(parsed.size()) - 2; i >= 0; --i)
        if (parsed[i].role.isEmpty()) parsed[i].role = parsed[i + 1].role;

    // All three lists must have the same length and the names must be equal, compared before
    // trimming. Three authors with two readings therefore do not match, and no role is used.
    bool match = parsed.size() == nameItems.size() && parsed.size() == readingItems.size();
    for (int i = 0; match && i < parsed.size(); ++i) match = parsed[i].name == nameItems[i];

    TWriterLists lists;
    const int count = int(match ? parsed.size() : nameItems.size());
    for (int i = 0; i < count; ++i) {
        const QString name = match ? parsed[i].name.trimmed() : nameItems[i].trimmed();
        // Without a match there may be fewer readings than names. The reading columns are then
        // left out of the row instead of being written empty; surplus readings are ignored.
        const bool haveReading = i < readingItems.size();
        const QString reading = haveReading ? readingItems[i].trimmed() : QString();
        QVariantMap row = {{QStringLiteral("seq"), i + 1},
                           {QStringLiteral("writer_name"), name},
                           {QStringLiteral("writer_name_key"), cfMkStr(name)}};
        if (haveReading) {
            row.insert(QStringLiteral("writer_namey"), reading);
            row.insert(QStringLiteral("writer_namey_key"), cfMkStr(reading));
        }
        QString role;
        if (match && !parsed[i].role.isEmpty()) {
            const QString id = fGetWriterDivIdByName(parsed[i].role);
            // A role the library does not have is dropped from the row and from the author list
            // alike, so a name is never shown with a role that has no id.
            if (!id.isEmpty()) {
                role = parsed[i].role;
                row.insert(QStringLiteral("writerdiv_id"), id.toInt());
                row.insert(QStringLiteral("writerdiv_name"), role);
            }
        }
        cpAppendWorkRow(QStringLiteral("tmp_book_writer"), row);
        lists.add(name, reading, role);
    }
    // Runs even when there was no author, so both list columns are always set.
    cpSetWorkBook({{QStringLiteral("writerlist"), lists.names}, {QStringLiteral("writerlist_yomi"), lists.readings}});
    return lists.firstReading;
}

void pSetTmpBookFromMarcDb(const QString& marcNo, QString& marcText) {
    QueryPtr m = marcRow(marcNo);
    // Left before anything is written, so an unknown number changes neither the work record nor
    // marcText.
    if (m->eof()) return;
    auto col = [&](const char* c) { return m->str(QString::fromLatin1(c)); };
    QVariantMap book;
    QVariantMap local;

    QString half, year, date;
    cpConvDateStr(col("tg270d"), half, year, date);
    QueryPtr yearQuery = cfMkQuery();
    book.insert(QStringLiteral("pubyear"), half);
    book.insert(QStringLiteral("sync_year"), year);
    book.insert(QStringLiteral("sync_pymd"), date);
    book.insert(QStringLiteral("pubyear_sort"), cfGetPubyearSort(*yearQuery, half));

    const QString classMark = cfConvNdc(col("tg677a"));
    book.insert(QStringLiteral("class_mark"), classMark);
    local.insert(QStringLiteral("class_mark"), classMark);
    // Keeps the source's own number, only made half-width, beside the converted class mark.
    book.insert(QStringLiteral("marc_ndc"), cfZenToHank(col("tg677a").trimmed()));

    // The hook gets the price text by reference and may change it, so it is stored only after the
    // call.
    QString price = col("tg360c");
    double withTax = 0, beforeTax = 0;
    recordHooks().convPrice(price, withTax, beforeTax);
    book.insert(QStringLiteral("price"), price);
    // The conversion cuts off the fraction: 1234.9 is stored as 1234.
    local.insert(QStringLiteral("price"), qlonglong(withTax));
    local.insert(QStringLiteral("zeinuki_price"), qlonglong(beforeTax));

    // More than a calculation: the inner call also writes the author rows and lists. The mark is
    // made from the first reading that is not empty.
    local.insert(QStringLiteral("auth_mark"),
                 recordHooks().convAuthMarc(pSetTmpWriterFromMarcDb(col("tg251f"), col("tg751b"), col("tg751a"))));

    book.insert(QStringLiteral("jpno"), cfZenToHank(col("tg001")));
    book.insert(QStringLiteral("marc_kind"), QStringLiteral("SVK"));
    const QVariantMap isbn = cfIsbnColumns(col("tg010a"));
    for (auto it = isbn.cbegin(); it != isbn.cend(); ++it) book.insert(it.key(), it.value());

    static const struct {
        const char* source;
        const char* column;
    } kTrimmed[] = {
        {"tg251a", "title1"},      {"tg551a", "title1_yomi"},    {"tg551b", "title1_yomi2"},
        {"tg251b", "sub_title"},   {"tg561a", "sub_title_yomi"}, {"tg281a", "serise"},
        {"tg581a", "serise_yomi"}, {"tg281s", "serise2"},        {"tg581s", "serise2_yomi"},
        {"tg281t", "serise3"},     {"tg581t", "serise3_yomi"},   {"tg377a", "naiyou"},
        {"tg377b", "naiyou_yomi"}, {"tg650b", "keyword"},        {"tg650a", "keyword_yomi"},
        {"tg350a", "chuki"},       {"tg270b", "publica"},        {"tg770a", "publica_yomi"},
        {"tg271b", "hanbaisya"},   {"tg771a", "hanbaisya_yomi"},
    };
    // A null source column is skipped and its target is not set; an empty text that is not null is
    // written as empty.
    for (const auto& t : kTrimmed)
        if (!m->isNull(QString::fromLatin1(t.source)))
            book.insert(QString::fromLatin1(t.column), col(t.source).trimmed());
    // One source column serves twice, as the page text and as the page number that cfGetRealPage
    // takes from it.
    if (!m->isNull(QStringLiteral("tg275a"))) {
        const QString page = col("tg275a").trimmed();
        book.insert(QStringLiteral("page"), page);
        book.insert(QStringLiteral("real_page"), cfGetRealPage(page));
    }
    if (!m->isNull(QStringLiteral("tg275b"))) book.insert(QStringLiteral("size"), cfZenToHank(col("tg275b")));
    book.insert(QStringLiteral("kind_book_id"), QStringLiteral("1"));

    cpSetWorkBook(book);
    cpSetWorkLocal(local);

    marcText.clear();
    // The text is built straight into marcText, so when reading fails the lines finished so far
    // are kept. The error is logged and goes no further, since the work record is already filled.
    try {
        buildMarcText(marcNo, marcText);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
}

}  // namespace bokla
