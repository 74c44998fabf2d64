#pragma once
// A downloaded TOOLi-S package mapped into the work record: "marc.TXT" (a T-format record)
// and its companion files "nytitle.TXT", "nyauth.TXT", "mokuji.TXT". The package is read
// into memory first; the work record is written at the end in one transaction.
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <stdexcept>

#include "catalogue/ConvNdc.h"
#include "catalogue/DnBookMarcXml.h"
#include "foundation/TextFile.h"

class QWidget;

namespace bokla {

// A package whose content cannot be mapped (an occurrence number that is not a number).
class TTooliMarcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One T-format line: key (tag, subfield, occurrence), indicator and value without
// trailing blanks.
struct TTFormatLine {
    QString key;
    QString tag;
    QString sub;
    QString occ;
    QString indicator;
    QString value;
};
TTFormatLine cfSplitTFormatLine(const QString& line);
// Every "／" and "/" a full-width space; every square and tortoise-shell bracket removed.
QString cfTooliSlashes(QString v);
QString cfTooliNoBrackets(QString v);

// An author row: a name from an author line, a reading from a reading line, met by number.
struct TTooliWriter {
    QString name;
    bool hasName = false;
    QString role;  // when the name came with exactly one role part
    bool hasRole = false;
    QString reading;
    bool hasReading = false;
};

// A contained work of the companion files. Columns hold the values written (absent: null).
struct TTooliItem {
    QMap<QString, QString> columns;
    enum RoleState { NoRole, Role, Cleared } roleState = NoRole;
    QString role;  // RoleState Role: the role name, empty when the name had none
};

struct TTooliRecord {
    QMap<QString, QString> book;  // tmp_book columns (absent: null)
    // The TRC import: the publication year whose sort key the writer derives (270D after the
    // last 770D), and the lines that could not be mapped.
    QString pubyearForSort;
    int realPage = -1;             // tmp_book.real_page, -1: not written
    QMap<QString, QString> local;  // tmp_book_local columns
    QMap<int, TTooliWriter> writers;
    QMap<int, QMap<QString, QString>> studylist;
    QMap<int, QString> aboutwriter;
    QMap<int, TTooliItem> items;
    QStringList contents;
    QString marcText;  // the MARC text row's text
};

// Widths of the columns that are cut: "column" of tmp_book, "local.column" of tmp_book_local.
using TColumnWidths = QHash<QString, int>;
TColumnWidths cfTooliColumnWidths();
// The same for any pair of work tables.
TColumnWidths cfWorkColumnWidths(const QString& bookTable, const QString& localTable);

// How the TRC MARC file import reads the same tag map: its record kind, the volume sort key
// made from 690D/551C, the first 270B/770A only, the publication-year sort key from 270D, the
// role separator of its format and half-width years (U format).
struct TTagMapVariant {
    QString kind = QStringLiteral("TIS");
    bool trcImport = false;
    QString roleSeparator = QStringLiteral("‖");
    bool halfYears = false;
};

// Maps the lines of "marc.TXT" (the first is the header line). Throws TTooliMarcError.
TTooliRecord cfMapTooliMarc(const QStringList& lines, const TNdcRule& rule, bool ndc10, const TColumnWidths& widths,
                            const TTagMapVariant& variant = {});
// The same for a record too long to hold as a list: each(visit) calls visit with every line,
// the header first.
using TTooliLineVisit = std::function<void(QStringView)>;
using TTooliLines = std::function<void(const TTooliLineVisit&)>;
TTooliRecord cfMapTooliMarc(const TTooliLines& each, const TNdcRule& rule, bool ndc10, const TColumnWidths& widths,
                            const TTagMapVariant& variant = {});

enum class TTooliCompanion { NyTitle, NyAuth, Mokuji };
// Reads the record's section of a companion file into the items or contents; true when the
// file holds the record's marker line.
bool cpReadTooliCompanion(TTooliRecord& record, TTooliCompanion which, const QStringList& lines, const QString& marcNo);
// The same for a file's text read line by line: only the record's section is held.
bool cpReadTooliCompanion(TTooliRecord& record, TTooliCompanion which, const TTextLines& text, const QString& marcNo);
// The lines of one record's section that are read, far more than a real record's part holds:
// a section of millions of tagged lines would take gigabytes as fields. Past it the rest is
// logged and left.
constexpr qsizetype kTooliSectionLines = 20000;
// Reads lines that are already the record's section (its header line excluded).
void cpReadTooliSection(TTooliRecord& record, TTooliCompanion which, const QStringList& section);
// The MARC text row: the lines of "marc.TXT", then each companion file that held the
// record's marker under its heading line. An empty list stands for a file not found.
QString cfTooliMarcText(const QStringList& marc, const QStringList& nytitle, bool nytitleFound,
                        const QStringList& nyauth, bool nyauthFound, const QStringList& mokuji, bool mokujiFound);
// The same from the files' texts; a companion file not found or without the record's marker
// is nullptr.
QString cfTooliMarcText(const TTextLines& marc, const TTextLines* nytitle, const TTextLines* nyauth,
                        const TTextLines* mokuji);

// The lines of a UTF-8 file's bytes (a byte-order mark dropped; a final line break ends the
// last line).
QStringList cfTooliTextLines(const QByteArray& bytes);
// The same text decoded once, its lines read one at a time (a package file of millions of
// empty lines is never held as a list).
TTextLines cfTooliText(const QByteArray& bytes);

// The child rows of a mapped record by table ("writer", "item", "contents", "studylist",
// "aboutwriter"), each with its seq, and the author lists of its author rows. Role names not
// yet in the role master are added to it.
struct TTooliRows {
    QList<QPair<QString, QVariantMap>> children;
    TWriterLists lists;
};
// mkStr normalises the search keys (cfMkStr when not given).
TTooliRows cfTooliChildRows(const TTooliRecord& record, const std::function<QString(const QString&)>& mkStr = {});
// Text columns as bound values.
QVariantMap cfTextColumns(const QMap<QString, QString>& columns);

// Writes the mapped record into this workstation's work record (reset by the caller) in one
// transaction, with the author lists, author mark, copy's volume mark, prices and the MARC
// text row (marc_kind "TIS", jpno marcNo).
void cpWriteTooliRecord(const TTooliRecord& record, const QString& marcNo);

// The package of a chosen record (downloaded into cfTOOLiMarcDownloadPath) into the work
// record. True when the work record was filled; false with the message shown (none for a
// missing package). A database error is thrown and leaves the work record as it was. The
// package is opened in a folder of its own below the download folder, removed at the end;
// the package file is removed once it was opened.
bool fSetTmpBookFromTooli(QWidget* parent, const QString& marcNo, const QString& packagePath);

}  // namespace bokla
