#pragma once
// The tagged MARC text files loaded into the MARC database: a first line naming
// the file (with its date), then records of "tag + indicators + $code value..."
// lines, each record ended by an empty line. Pure reading; the database side is
// MarcDataImport.
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace bokla {

struct TMarcTextRecord {
    QStringList names;   // column names, "tg" + tag (+ subfield code), lower case
    QStringList values;  // parallel to names
    int line = 0;        // lines read after the first when the record ended
    QString error;       // English reason the record cannot be stored; empty when it can
    int indexOf(const QString& name) const { return names.indexOf(name); }
    QHash<QString, int> at;  // names to their index, kept by cpAddMarcLine
};

struct TMarcTextFile {
    QString firstLine;
    QList<TMarcTextRecord> records;
    int lineCount = 0;  // lines after the first
};

// A name the file may yield: "tg", three letters or digits, at most one more.
bool cfMarcColumnNameValid(const QString& name);
// Adds one line of a record: repeated subfields are joined with "//", a field
// without subfields may come once. Lines of four characters or fewer yield
// nothing.
void cpAddMarcLine(TMarcTextRecord& record, const QString& line);
// Splits decoded text into the first line and its records. The last record
// counts even when no empty line follows it; empty lines in a row make no
// record.
TMarcTextFile cfParseMarcText(const QString& text);

// The same records one at a time, over text that outlives the reader: a file at the size cap
// costs its text and one record, never a list of its lines or records.
class TMarcTextReader {
public:
    explicit TMarcTextReader(const QString& text);
    const QString& firstLine() const { return mFirstLine; }
    int lineCount() const { return mLineCount; }  // lines after the first
    // The next record; false after the last.
    bool next(TMarcTextRecord& record);

private:
    bool nextLine(QStringView& line);
    const QString& mText;
    qsizetype mPos = 0;
    int mLine = 0;  // lines read after the first
    QString mFirstLine;
    int mLineCount = 0;
};

struct TMarcIsbnSplit {
    QString kuni, seek, cd;
};
// The three ISBN columns derived from tg010a: first, middle and last character,
// or full-width blanks when it holds nothing but full-width blanks.
TMarcIsbnSplit cfMarcIsbnSplit(const QString& tg010a);

// The file's date: characters 4 to 11 of the first line as yyyymmdd; invalid
// when they are not a real date.
QDate cfMarcFileDate(const QString& firstLine);

}  // namespace bokla
