#pragma once
// 書誌テーブル: a ".bzp7" archive of this library's catalogue, loaded into a scratch database
// (never the main one), copied into this workstation's work rows, listed one row per copy
// and registered copy by copy as new records.
#include <QString>

class QWidget;

namespace bokla {

// Archive tables the import reads, without their "_io" ending.
extern const char* const kBookTableIoTables[8];

class TBookTableImport {
public:
    explicit TBookTableImport(QWidget* owner = nullptr) : mOwner(owner) {}

    // Reads the archive at path and lists its copies in tmp_book_tablein; false after a
    // message when nothing was listed.
    bool fReadBookTable(const QString& path);

    // Registers the listed copy oldAccn as newAccn, inside the caller's transaction. Empty ids
    // leave the copy's masters unset. prevBook -1 makes a new record (its id comes back in
    // bookRef); otherwise only the copy is added to that record. Raises on a database error.
    bool fRegisterTableRow(const QString& oldAccn, const QString& newAccn, const QString& possessId,
                           const QString& presentId, const QString& receptId, const QString& estimateId,
                           int& bookRef, int prevBook);

    // The names of a listed row resolved (masters created when missing) and the row registered.
    bool fRegisterListedRow(int rowNo, int& bookRef, int prevBook);

    // The all-rows run: rows without errors in record order, copies of one archive record
    // sharing one new record; one transaction. The number registered, -1 on failure (reported).
    int fRegisterAll();

    // Checks a listed row: the accession number must be free in this library.
    static void pCheckRow(int rowNo);

private:
    QWidget* mOwner;
};

}  // namespace bokla
