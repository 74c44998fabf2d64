/*
 * Maps the single record of a MARC web service reply into the work record. pSetTmpBookFromMarcXml
 * takes the elements by name, converts them and collects them in two maps, for the book and the
 * local part, which it writes at the end. The author and keyword rows are written by two helpers
 * as they are read, before those maps. TWriterLists joins authors into the comma-separated lists
 * and remembers the first reading for the author mark; the MARC database mapping uses it too.
 */
#include "catalogue/DnBookMarcXml.h"

#include <cmath>

#include "catalogue/ConvNdc.h"
#include "catalogue/SorvikFunc2010.h"
#include "catalogue/WorkRecord.h"
#include "foundation/Queries.h"
#include "foundation/NumDate.h"
#include "foundation/SearchKey.h"
#include "foundation/TextConv.h"

namespace bokla {

void TWriterLists::add(const QString& name, const QString& reading, const QString& role) {
    // Both lists get their comma together, even when a reading is empty, so entries stay in step.
    // Adding A with reading a and role 著, then B with neither, gives "A【著】,B" and "a,".
    if (!names.isEmpty() || !readings.isEmpty()) {
        names += QLatin1Char(',');
        readings += QLatin1Char(',');
    }
    names += name;
    readings += reading;
    if (!role.isEmpty()) names += QStringLiteral("【") + role + QStringLiteral("】");
    // Passes over authors without a reading, so the result can belong to a later author than the
    // first.
    if (firstReading.isEmpty()) firstReading = reading;
}

QString fSetTmpWriterFromMarcXml(const TMarcReplyRecord& record) {
    TWriterLists lists;
    int seq = 0;
    for (const TMarcReplyWriter& w : record.writers) {
        // The id and the name of the role go into the row without a check, unlike the MARC
        // database mapping, which leaves out a role the library does not know.
        const int role = cfMarcRoleCode(w.roleCode);
        const QString roleName = recordHooks().writerDivName(role);
        cpAppendWorkRow(QStringLiteral("tmp_book_writer"), {{QStringLiteral("seq"), ++seq},
                                                            {QStringLiteral("writer_name"), w.name},
                                                            {QStringLiteral("writer_namey"), w.namey},
                                                            {QStringLiteral("writer_name_key"), cfMkStr(w.name)},
                                                            {QStringLiteral("writer_namey_key"), cfMkStr(w.namey)},
                                                            {QStringLiteral("writerdiv_id"), role},
                                                            {QStringLiteral("writerdiv_name"), roleName}});
        lists.add(w.name, w.namey, roleName);
    }
    cpSetWorkBook({{QStringLiteral("writerlist"), lists.names}, {QStringLiteral("writerlist_yomi"), lists.readings}});
    return lists.firstReading;
}

// Writes one row per keyword of the reply, numbered from 1. The joined keyword text in the book's
// own columns comes from other elements, m23_keyword and m23_keywordy.
void pSetTmpKeywordFromMarcXml(const TMarcReplyRecord& record) {
    int seq = 0;
    for (const TMarcReplyKeyword& k : record.keywords)
        cpAppendWorkRow(QStringLiteral("tmp_book_keyword"), {{QStringLiteral("seq"), ++seq},
                                                             {QStringLiteral("keyword"), k.name},
                                                             {QStringLiteral("keyword_yomi"), k.namey},
                                                             {QStringLiteral("keyword_key"), cfMkStr(k.name)},
                                                             {QStringLiteral("keyword_yomi_key"), cfMkStr(k.namey)},
                                                             {QStringLiteral("valid_flg"), 1}});
}

namespace {

// A volume that reads as a number: its sort key of six digits and its shortest form.
bool volumeNumber(const QString& half, double& v) {
    bool ok = false;
    v = half.trimmed().toDouble(&ok);
    return ok && std::isfinite(v);
}

QString sortKey(double v) {
    // Rounds to a whole number, halves away from zero, then pads: 2.5 gives "000003" and -3 gives
    // "-000003". Longer numbers are not cut, so 1234567 keeps its seven digits.
    const long long n = std::llround(v);
    return (n < 0 ? QStringLiteral("-") : QString()) + QStringLiteral("%1").arg(std::llabs(n), 6, 10, QLatin1Char('0'));
}

}  // namespace

void pSetTmpBookFromMarcXml(const TMarcReply& reply) {
    // Reads only the single record, so the reply must already be narrowed to one, as
    // fSearchMarcService does before it returns true.
    const TMarcReplyRecord& r = reply.single;
    QVariantMap book;
    QVariantMap local;

    // The inner call writes the author rows and lists as well as giving the reading from which the
    // mark is made.
    local.insert(QStringLiteral("auth_mark"), recordHooks().convAuthMarc(fSetTmpWriterFromMarcXml(r)));

    QString price = r.value(QStringLiteral("m23_price"));
    double withTax = 0, beforeTax = 0;
    recordHooks().convPrice(price, withTax, beforeTax);
    // Stored after the hook has run, because it receives the text by reference and may rewrite it.
    book.insert(QStringLiteral("price"), price);
    local.insert(QStringLiteral("price"), qlonglong(withTax));
    local.insert(QStringLiteral("zeinuki_price"), qlonglong(beforeTax));

    pSetTmpKeywordFromMarcXml(r);

    const QString volume = r.value(QStringLiteral("m23_volume"));
    if (!volume.isEmpty()) {
        const QString half = cfZenToHank(volume);
        double v = 0;
        if (volumeNumber(half, v)) {
            // Drops leading and trailing zeros: "０３" becomes "3" with sort key "000003", and
            // "1.50" becomes "1.5" with sort key "000002". The local mark is the same number in
            // full-width digits.
            const QString shortest = QString::number(v, 'g', 15);
            book.insert(QStringLiteral("vol_sort"), sortKey(v));
            book.insert(QStringLiteral("vol_mark"), shortest);
            local.insert(QStringLiteral("vol_mark"), cfHankToZen(shortest));
        } else {
            // A volume such as "上" is kept as text and gets no sort key. The book takes the
            // half-width form, the local part the text as it came.
            book.insert(QStringLiteral("vol_mark"), half);
            local.insert(QStringLiteral("vol_mark"), volume);
        }
    }

    const QVariantMap isbn = cfIsbnColumns(r.value(QStringLiteral("m23_isbn")));
    for (auto it = isbn.cbegin(); it != isbn.cend(); ++it) book.insert(it.key(), it.value());

    const QString ndc = r.value(QStringLiteral("m23_ndc"));
    const QString classMark = cfConvNdc(ndc);
    book.insert(QStringLiteral("class_mark"), classMark);
    local.insert(QStringLiteral("class_mark"), classMark);
    // The number as the service gave it, only made half-width, is kept beside the converted class
    // mark.
    book.insert(QStringLiteral("marc_ndc"), cfZenToHank(ndc));

    const QString pubyear = cfZenToHank(r.value(QStringLiteral("m23_pdate")));
    QueryPtr yearQuery = cfMkQuery();
    book.insert(QStringLiteral("pubyear"), pubyear);
    book.insert(QStringLiteral("pubyear_sort"), cfGetPubyearSort(*yearQuery, pubyear));
    book.insert(QStringLiteral("sync_year"), cfZenToHank(r.value(QStringLiteral("m23_year"))));
    book.insert(QStringLiteral("sync_pymd"), r.value(QStringLiteral("m23_pymd")));
    book.insert(QStringLiteral("jpno"), cfZenToHank(r.value(QStringLiteral("m23_code"))));
    book.insert(QStringLiteral("marc_kind"), QStringLiteral("SVK"));

    static const struct {
        const char* element;
        const char* column;
        // True where the text is made half-width before it is stored: page, size and han.
        bool half;
    } kText[] = {
        {"m23_bname", "title1", false},
        {"m23_bnamey", "title1_yomi", false},
        {"m23_fname", "sub_title", false},
        {"m23_fnamey", "sub_title_yomi", false},
        {"m23_nname", "serise", false},
        {"m23_nnamey", "serise_yomi", false},
        {"m23_nname2", "serise2", false},
        {"m23_nnamey2", "serise2_yomi", false},
        {"m23_nname3", "serise3", false},
        {"m23_nnamey3", "serise3_yomi", false},
        {"m23_cnote", "naiyou", false},
        {"m23_cnotey", "naiyou_yomi", false},
        {"m23_keyword", "keyword", false},
        {"m23_keywordy", "keyword_yomi", false},
        {"m23_onamey", "titledefault", false},
        {"m23_note", "chuki", false},
        {"m23_pname", "publica", false},
        {"m23_pnamey", "publica_yomi", false},
        {"m23_sname", "hanbaisya", false},
        {"m23_snamey", "hanbaisya_yomi", false},
        {"m23_page", "page", true},
        {"m23_size", "size", true},
        {"m23_version", "han", true},
    };
    for (const auto& t : kText) {
        const QString v = r.value(QString::fromLatin1(t.element));
        // An empty element is skipped, so its column is not set here at all, rather than
        // overwritten with an empty text.
        if (!v.isEmpty()) book.insert(QString::fromLatin1(t.column), t.half ? cfZenToHank(v) : v);
    }
    const QString yomi2 = r.value(QStringLiteral("m23_bnamey2"));
    if (!yomi2.isEmpty()) {
        // Must follow the loop above, which puts the first reading into book. The second is joined
        // to it with a full-width space, or stands alone when there is no first.
        const QString yomi = book.value(QStringLiteral("title1_yomi")).toString();
        book.insert(QStringLiteral("title1_yomi"), yomi.isEmpty() ? yomi2 : yomi + QStringLiteral("　") + yomi2);
    }
    const QString rpage = r.value(QStringLiteral("m23_rpage"));
    // The page number comes from an element of its own here, not from the page text as in the MARC
    // database mapping.
    if (!rpage.isEmpty()) book.insert(QStringLiteral("real_page"), cfGetRealPage(rpage));
    book.insert(QStringLiteral("kind_book_id"), QStringLiteral("1"));

    // The maps hold just the columns set above, and the author lists are not put into them:
    // fSetTmpWriterFromMarcXml has already written those.
    cpSetWorkBook(book);
    cpSetWorkLocal(local);
}

}  // namespace bokla
