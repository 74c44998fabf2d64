#pragma once
// A record of the MARC web service's reply mapped into the work record.
#include <QString>

namespace bokla {

struct TMarcReply;
struct TMarcReplyRecord;

// Fills the reset work record from the reply's one record (its first m23_book with every
// author and keyword of the document).
void pSetTmpBookFromMarcXml(const TMarcReply& reply);
// Author rows and the author lists; returns the first author reading that is not empty.
// A role code that is not a whole number throws after the rows before it are written.
QString fSetTmpWriterFromMarcXml(const TMarcReplyRecord& record);
void pSetTmpKeywordFromMarcXml(const TMarcReplyRecord& record);

// Author lists as the record shows them: names joined by "," with the role in "【" "】",
// readings joined by ",".
struct TWriterLists {
    QString names;
    QString readings;
    QString firstReading;
    void add(const QString& name, const QString& reading, const QString& role);
};

}  // namespace bokla
