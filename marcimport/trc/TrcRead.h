#pragma once
// TRC MARC files as the import reads them, before anything reaches the database: the lines
// of a file in its format's encoding, the cut into records and holding sections, the side
// files' blocks by record number and the mapping of one record with one holding into a row
// set held in memory.
#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

#include "catalogue/ConvNdc.h"
#include "catalogue/DnBookTooli.h"

namespace bokla::trc {

// The formats of the screen's choice, by index.
enum class TTrcFormat { Delivery = 0, TUtf8 = 1, U = 2 };

struct TTrcMarkers {
    QString book;
    QString foreign;
    QString local;
};
TTrcMarkers cfTrcMarkers(TTrcFormat f);

// The lines of a MARC or side file: UTF-8 (a byte-order mark dropped) for the T formats,
// code page 932 for the U format. A final line break ends the last line.
QStringList cfTrcFileLines(const QByteArray& bytes, TTrcFormat f);

// One call of the record mapper: the work number, the record's lines (header first) and
// the lines of one holding section (empty when the record has none).
struct TTrcCall {
    int recNo = 0;
    QStringList book;
    QStringList local;
};

enum class TTrcSplit { Ok, NoLines, WrongKind, Cancelled };
// Cuts the lines into mapper calls in file order. record gets each call and poll is asked
// after every ordinary line; either returning false stops the cut (Cancelled).
TTrcSplit cfSplitTrcLines(const QStringList& lines, TTrcFormat f, const std::function<bool(const TTrcCall&)>& record,
                          const std::function<bool()>& poll = {});

// The side files, their blocks found once by record number.
class TTrcSides {
public:
    void setNyTitle(const QStringList& lines) { index(lines, QStringLiteral("***CT"), mNyTitle); }
    void setNyAuth(const QStringList& lines) { index(lines, QStringLiteral("***CA"), mNyAuth); }
    void setMokuji(const QStringList& lines) { index(lines, QStringLiteral("***CC"), mMokuji); }
    void setKanji(const QStringList& lines) { indexU(lines, mKanji); }
    void setKana(const QStringList& lines) { indexU(lines, mKana); }

    // A record's block: its header line and the lines up to the next header of another
    // number (T formats), or its lines (U format). Empty when the record has none.
    QStringList nyTitle(const QString& no) const { return mNyTitle.value(no); }
    QStringList nyAuth(const QString& no) const { return mNyAuth.value(no); }
    QStringList mokuji(const QString& no) const { return mMokuji.value(no); }
    QStringList kanji(const QString& no) const { return mKanji.value(no); }
    QStringList kana(const QString& no) const { return mKana.value(no); }

private:
    static void index(const QStringList& lines, const QString& marker, QHash<QString, QStringList>& out);
    static void indexU(const QStringList& lines, QHash<QString, QStringList>& out);
    QHash<QString, QStringList> mNyTitle, mNyAuth, mMokuji, mKanji, mKana;
};

struct TTrcSettings {
    TTrcFormat format = TTrcFormat::Delivery;
    bool checkDigit = false;
    int accnSize = 0;
    TNdcRule rule;
    bool ndc10 = false;
    TColumnWidths widths;
};

// One mapped record with its holding. Amounts stay texts here: the writer turns them into
// prices by the library's tax settings.
struct TTrcRecord {
    TTooliRecord rec;
    QString marcNo;           // the record number (080A, half-width)
    bool holdingSet = false;  // a holding line gave a value: no holding defaults
    QString price913;         // digits of 913A (price and price before tax)
    QString price914;         // digits of 914A (price before tax only)
    bool hasPrice913 = false;
    bool hasPrice914 = false;
};

// Maps one call. Throws TTooliMarcError when a line cannot be mapped.
TTrcRecord cfMapTrcRecord(const TTrcCall& call, const TTrcSides& sides, const TTrcSettings& s);

// The accession number of a holding line's value: zero-padded or cut on the left to size.
QString cfTrcAccn(const QString& number, int accnSize);

// Format 0 packages: the base name of the MARC file inside, from the package's file name.
QString cfTrcPackageBaseName(const QString& packageFileName);

}  // namespace bokla::trc
