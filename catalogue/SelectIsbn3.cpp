/*
 * Supplies the shared ISBN dialog with candidates read from a query that the caller opened and
 * still owns.
 */
#include "catalogue/SelectIsbn3.h"

#include "foundation/db/Query.h"

namespace bokla {

// The second column shows sub_title here, so serise is filled below but not displayed by this
// dialog.
TfSelectIsbn3::TfSelectIsbn3(QWidget* owner)
    : TfSelectIsbnMarc(owner, QStringLiteral("fSelectIsbn3"), QStringLiteral("副書名"), QStringLiteral("sub_title")) {}

QList<TCandidateRow> TfSelectIsbn3::candidates() {
    QList<TCandidateRow> rows;
    if (!pQuery) return rows;
    // Starting with first() lists rows the caller has already stepped over; afterwards the query
    // stands at its end.
    for (pQuery->first(); !pQuery->eof(); pQuery->next()) {
        TCandidateRow r;
        r.jpno = pQuery->str(QStringLiteral("tg001"));
        r.title1 = pQuery->str(QStringLiteral("tg251a"));
        r.sub_title = pQuery->str(QStringLiteral("tg251b"));
        r.serise = pQuery->str(QStringLiteral("tg281a"));
        r.publica = pQuery->str(QStringLiteral("tg270b"));
        r.pubyear = pQuery->str(QStringLiteral("tg270d"));
        r.price = pQuery->str(QStringLiteral("tg360c"));
        if (!pQuery->str(QStringLiteral("tg751b")).isEmpty()) r.writerlist = pQuery->str(QStringLiteral("tg751b"));
        rows << r;
    }
    return rows;
}

}  // namespace bokla
