#pragma once
// A record of the local MARC database ("marcdb", table marc) mapped into the work record.
#include <QString>

namespace bokla {

// Fills the reset work record from the marc row with that tg001; marcText becomes the
// record's MARC text. Nothing is written and marcText is kept when there is no such row.
void pSetTmpBookFromMarcDb(const QString& marcNo, QString& marcText);
// Author rows from the responsibility text (tg251f) and the names and readings (tg751b,
// tg751a); returns the first reading that is not empty.
QString pSetTmpWriterFromMarcDb(const QString& responsibility, const QString& names, const QString& readings);
// The id of the current library's role of that name, as text; empty when there is none.
QString fGetWriterDivIdByName(const QString& roleName);
// One line "<column>value</column>" CR LF per column of the row, in the table's order;
// empty when there is no such row.
QString fGetMarcDbText(const QString& marcNo);

}  // namespace bokla
