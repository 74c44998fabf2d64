#pragma once
// The reader of holdings text files: encoding, lines, fields, header directives, data-kind
// markers and keyword lines, and the storing of the rows in tmp_book_textin.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "holdings/TextInRow.h"

namespace bokla {

// What a read needs of the screen.
struct TTextInReadOptions {
    bool extended = false;  // the 拡張形式 tab: directives and kind markers count
    bool utf8 = false;      // the tab's encoding choice reads UTF-8
    int dataKind = 0;       // 0 normal, 1 不明, 2 紛失, 3 除籍 (after the kind check)
};

// Defaults and switched-off options gathered from the header directives.
struct TTextInDirectives {
    QString place, shelf, recept, estimate;
    bool possessOff = false, receptOff = false, estimateOff = false;
};

struct TTextInFile {
    QList<TTextInRow> rows;
    TTextInDirectives directives;
};

// Characters up to U+0020 off both ends; a value of half- and full-width blanks only is empty.
QString fTrim(const QString& value);
// The field at index (trimmed when asked), empty when the line has none.
QString fGetStringItem(const QStringList& fields, int index, bool trim);
// A line cut at TAB when it holds one, else at comma; no quoting.
QStringList cfSplitTextInLine(const QString& line);
// A file the librarian picked, read whole within the cap of the settings (archiveLimits,
// maxTextFileBytes). Refused: code is the message of the box ("00033" missing, "00613" too large
// with p1 the cap in MB, "00614" unreadable, "00616" empty) and why the reason for the error log.
struct TPickedFile {
    QByteArray bytes;
    QString code, p1, why;
    bool ok() const { return code.isEmpty(); }
};
TPickedFile cfReadPickedFile(const QString& path);

// The file's lines: UTF-8 when its name holds "UTF8" (any case) or utf8Choice, a byte-order
// mark first skipped; otherwise a byte-order mark decides, else code page 932. False with the
// reason when the bytes are not text in that code page (a binary file, the other code page).
bool cfTextInDecode(const QByteArray& bytes, const QString& fileName, bool utf8Choice, QStringList& lines,
                    QString& why);
// The same, with no lines for a file that is not text.
QStringList cfTextInLines(const QByteArray& bytes, const QString& fileName, bool utf8Choice);
// A holdings file read and decoded, or refused as above ("00615" not text in the code page, p1 its name).
struct TTextInFileLines {
    QStringList lines;
    QString code, p1, why;
    bool ok() const { return code.isEmpty(); }
};
TTextInFileLines cfReadTextInFile(const QString& path, bool utf8Choice);
// The kind check on the header's markers; dataKind is set to 0 first and to the file's kind
// when it is accepted. The normal tab accepts at once.
bool fCheckFileKind(const QStringList& lines, bool extended, int chosenKind, int& dataKind);
// One header line on the extended tab.
void pReadDirective(const QString& line, TTextInDirectives& d);
// book_kind of a MARC number.
QString cfTextInBookKind(const QString& marcNo);
// The rows of a file (not yet checked), in line order.
TTextInFile cfParseTextIn(const QStringList& lines, const TTextInReadOptions& opt);
// The same one row at a time; the header's directives are read when it is made. The lines
// must outlive it.
class TTextInParser {
public:
    TTextInParser(const QStringList& lines, const TTextInReadOptions& opt);
    const TTextInDirectives& directives() const { return mDirectives; }
    // The next row with its keyword lines; false after the last.
    bool next(TTextInRow& row);

private:
    const QStringList& mLines;
    TTextInReadOptions mOpt;
    bool mKindFile;
    qsizetype mLine = 0;
    int mCounter = 1;
    QList<TTextInRow> mHeaderRows;
    qsizetype mHeaderNext = 0;
    std::optional<TTextInRow> mPending;
    TTextInDirectives mDirectives;
};

// Replaces this workstation's rows of the current library by the rows of the lines: each row is
// checked (check) and stored; progress gets the line counter and returns false to stop (rows
// stored until then stay); directives hears the header's directives before any row is checked;
// prepare hears each batch of rows before they are checked, and no rows after the last. Returns
// the directives for the screen's options.
TTextInDirectives pSetGridValue(const QStringList& lines, const TTextInReadOptions& opt,
                                const std::function<void(TTextInRow&)>& check,
                                const std::function<bool(int counter)>& progress = {},
                                const std::function<void(const TTextInDirectives&)>& directives = {},
                                const std::function<void(const QList<TTextInRow>&)>& prepare = {});

// Work-table access for this workstation and the current library.
void cpStoreTextInRow(const TTextInRow& row, bool insert);
// Stored rows saved again, as cpStoreTextInRow saves each, in one statement.
void cpStoreTextInRows(const QList<TTextInRow>& rows);
QList<TTextInRow> cfLoadTextInRows(const QString& extraWhere = QString());
// At most limit rows after the row number afterRowNo, in row order.
QList<TTextInRow> cfLoadTextInRows(const QString& extraWhere, int afterRowNo, int limit);
void cpDeleteTextInRows(const QString& extraWhere = QString());

}  // namespace bokla
