// Text rosters on any bytes through the roster reader: both encodings, a free and a fixed layout,
// then every value rule over the records, as the import screen runs them after a read.
#include <QByteArray>

#include "tests/fuzz/FuzzTarget.h"
#include "users/UserTextInData.h"

BOKLA_FUZZ_TARGET(roster_text) {
    using namespace bokla;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const TRosterMasters masters = [] {
        TRosterMasters m;
        m.idLength = 8;
        m.classLen = 2;
        m.kindLen = 2;
        m.grades = {{"006", QStringLiteral("１年"), 1}, {"099", QStringLiteral("教職員"), 0}};
        m.classes = {{"01", QStringLiteral("１"), -1}};
        m.kinds = {{"01", QStringLiteral("児童"), -1}};
        m.userIds = {QStringLiteral("20260001")};
        return m;
    }();
    for (int charset : {rcSjis, rcUtf8}) {
        for (int kind : {rkStandard, rkSchoolOffice}) {
            TRoster r;
            QString why;
            TRosterFileError error;
            if (cfReadRosterText(bytes, kind, charset, r, why, error) != TReadResult::Read) continue;
            pCheckComboBoxValue(r.assign);
            pSetSeimei(r);
            TRosterOptions o;
            o.checkDigit = kind == rkSchoolOffice;
            const TRosterCheck c = pCheckGridAllValue(r, masters, o);
            fExecuteCheck(r, c);
        }
    }
    return 0;
}
