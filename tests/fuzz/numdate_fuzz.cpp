// ISBNs, page counts, dates and eras as they come in MARC records, files and typed fields.
// The text is split at line ends into the fields the routines take.
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "foundation/NumDate.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

// The eras of the installation data, so that the era routines need no database.
void loadEras() {
    if (!bokla::mNengouList.isEmpty()) return;
    const struct {
        int y, m, d;
        const char16_t* name;
        const char* alpha;
    } eras[] = {{1868, 1, 25, u"明治", "M"},
                {1912, 7, 30, u"大正", "T"},
                {1926, 12, 25, u"昭和", "S"},
                {1989, 1, 8, u"平成", "H"},
                {2019, 5, 1, u"令和", "R"}};
    for (const auto& e : eras)
        bokla::mNengouList.append({QDate(e.y, e.m, e.d), QString::fromUtf16(e.name), QString::fromLatin1(e.alpha)});
}

}  // namespace

BOKLA_FUZZ_TARGET(numdate) {
    loadEras();
    using namespace bokla;
    const QStringList f = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n');
    const QString t = f.value(0);
    cfISBN13To10(t);
    cfISBN10To13(t);
    QString isbn10, isbn13;
    cfConvISBN(t, isbn10, isbn13);
    cfGetRealPage(t);
    QDate date;
    if (cfTryStrToDate(t, date)) {
        QString era;
        int y = 0, m = 0, d = 0;
        cpConvWareki(1, date, era, y, m, d);
        cfDateToWarekiAlpha(date);
    }
    QString half, year, iso;
    cpConvDateStr(t, half, year, iso);
    cfTime_Chk(t);
    fCommaStr(t);
    cfIncNumStr(t, f.value(1).size());
    cfChkNumKeta(t, f.value(1).size());
    cfChkAccnKeta(t, f.value(1).size());
    // an era date typed as four fields: era name, year, month, day
    try {
        cfChkWareki(t, f.value(1), f.value(2), f.value(3));
    } catch (const std::invalid_argument&) {}
    QDate back;
    QString era = t;
    int y = f.value(1).toInt(), m = f.value(2).toInt(), d = f.value(3).toInt();
    try {
        cpConvWareki(2, back, era, y, m, d);
    } catch (const std::invalid_argument&) {}
    const double v = t.toDouble();
    if (std::abs(v) < 1e15) {
        cpSisha(v);
        cpKiriage(v);
        cpKirisute(v);
    }
    return 0;
}
