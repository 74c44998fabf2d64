#pragma once
// The record sources of the allocation: an ISBN looked up in the own collection and at the
// library's MARC source (the MARC web service, the MARC database or TOOLi-S), the record
// found mapped into the work record.
#include <QString>

class QWidget;

namespace bokla {

struct TMarcReply;
struct TTOOLiSettings;

// MARC sources of a library (marc_select); any other value is TOOLi-S.
constexpr int kMarcService = 1;
constexpr int kMarcDb = 2;

// The texts of the source panel.
QString cfOwnRecordCaption(const QString& jpno);   // "蔵書書誌　" + jpno
QString cfMarcRecordCaption(const QString& jpno);  // "ＭＡＲＣ　" + jpno

// What a lookup left in the work record.
struct TIsbnLookup {
    bool found = false;    // the work record holds the record found
    bool handled = false;  // a message or a choice was shown already
    QString caption;       // the source panel's text when found
};

// An ISBN lookup from the value without hyphens, the work record reset first (holding
// defaults kept). marcText is the screen's MARC memo: a MARC lookup replaces it.
TIsbnLookup cpLookupIsbn(QWidget* owner, const QString& value, int source, bool localFirst,
                         const TTOOLiSettings& settings, QString& marcText);

// The own collection by ISBN-10 or ISBN-13 (all records): 0 none, a book_id, -1 several and
// none chosen (or the choice deferred by the input-inheritance setting).
int fGetLocalBookIdByIsbn(QWidget* owner, const QString& value);
// The MARC web service by ISBN, or by SVNO when the ISBN is empty: true with the reply of
// the one record to map; hits counts the reply's records.
bool fSearchMarcService(QWidget* owner, const QString& isbn, const QString& svno, int& hits, QString& marcText,
                        TMarcReply& reply);
// The MARC database by ISBN: the record's tg001, "-1" when a choice was not made, empty
// when none; marcText becomes that record's MARC text (empty for none).
QString pGetMarcDbJpnoByIsbn(QWidget* owner, const QString& value, QString& marcText);
QString pGetJpnoByBookId(int bookId);
// TOOLi-S by ISBN: the record number to download, empty for none; handled when a choice or
// the record's detail was shown (a status message is not).
QString pSearchTooliByIsbn(QWidget* owner, const QString& isbn, const TTOOLiSettings& settings, bool& handled);

// Loads a stored record (own collection) into the work record: its caption.
QString cfLoadOwnRecord(int bookId);

}  // namespace bokla
