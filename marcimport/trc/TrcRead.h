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
#include <QStringView>
#include <functional>
#include <initializer_list>

#include "catalogue/ConvNdc.h"
#include "catalogue/DnBookTooli.h"
#include "foundation/TextFile.h"

namespace bokla::trc {

// The formats of the screen's choice, by index.
enum class TTrcFormat { Delivery = 0, TUtf8 = 1, U = 2 };

struct TTrcMarkers {
    QString book;
    QString foreign;
    QString local;
};
TTrcMarkers cfTrcMarkers(TTrcFormat f);

// The lines of a MARC or side file handed out one at a time from the decoded text, so that a
// file of millions of short lines is never held as a list: UTF-8 (a byte-order mark dropped)
// for the T formats, code page 932 for the U format. Lines end in CR LF, CR or LF; a final
// line break ends the last line.
class TTrcText : public TTextLines {
public:
    TTrcText(const QByteArray& bytes, TTrcFormat f);
};

// The lines of a MARC or side file as a list (small files and checks).
QStringList cfTrcFileLines(const QByteArray& bytes, TTrcFormat f);

// Lines of a record or holding section held as one text, each followed by a line feed: a line
// costs its characters and one more, where a list would hold an object for every line (a
// record of millions of empty lines stays within a few times its bytes). Lines hold no line
// breaks.
class TTrcLines {
public:
    TTrcLines() = default;
    TTrcLines(const QStringList& lines);
    TTrcLines(std::initializer_list<QString> lines) : TTrcLines(QStringList(lines)) {}

    void append(QStringView line);
    void clear();
    qsizetype size() const { return mCount; }
    bool isEmpty() const { return mCount == 0; }
    // Line i, or an empty text when there is none.
    QString value(qsizetype i) const;
    QString first() const { return value(0); }
    QStringList toList() const;

    // Calls f with every line in order.
    template <class F>
    void forEach(F&& f) const {
        const QStringView t(mText);
        qsizetype at = 0;
        for (qsizetype n = 0; n < mCount; ++n) {
            const qsizetype end = t.indexOf(u'\n', at);
            f(t.mid(at, end - at));
            at = end + 1;
        }
    }

    friend bool operator==(const TTrcLines& a, const QStringList& b) { return a.toList() == b; }

private:
    QString mText;
    qsizetype mCount = 0;
};

// One call of the record mapper: the work number, the record's lines (header first) and
// the lines of one holding section (empty when the record has none).
struct TTrcCall {
    int recNo = 0;
    TTrcLines book;
    TTrcLines local;
};

enum class TTrcSplit { Ok, NoLines, WrongKind, Cancelled };
// Cuts the lines into mapper calls in file order. record gets each call and poll is asked
// after every ordinary line; either returning false stops the cut (Cancelled).
TTrcSplit cfSplitTrcLines(const QStringList& lines, TTrcFormat f, const std::function<bool(const TTrcCall&)>& record,
                          const std::function<bool()>& poll = {});
// The same, the lines read one at a time from a file's bytes: the import keeps no more than
// the decoded text and the record being cut.
TTrcSplit cfSplitTrcText(const QByteArray& bytes, TTrcFormat f, const std::function<bool(const TTrcCall&)>& record,
                         const std::function<bool()>& poll = {});

enum class TTrcSideFile { NyTitle, NyAuth, Mokuji, Kanji, Kana };

// The side files, their blocks found once by record number.
class TTrcSides {
public:
    void setNyTitle(const QStringList& lines) { index(lines, QStringLiteral("***CT"), mNyTitle); }
    void setNyAuth(const QStringList& lines) { index(lines, QStringLiteral("***CA"), mNyAuth); }
    void setMokuji(const QStringList& lines) { index(lines, QStringLiteral("***CC"), mMokuji); }
    void setKanji(const QStringList& lines) { indexU(lines, mKanji); }
    void setKana(const QStringList& lines) { indexU(lines, mKana); }
    // A side file's bytes, read a line at a time in the encoding of format f.
    void read(TTrcSideFile which, const QByteArray& bytes, TTrcFormat f);

    // A record's block: its header line and the lines up to the next header of another
    // number (T formats), or its lines (U format). Empty when the record has none.
    TTrcLines nyTitle(const QString& no) const { return mNyTitle.value(no); }
    TTrcLines nyAuth(const QString& no) const { return mNyAuth.value(no); }
    TTrcLines mokuji(const QString& no) const { return mMokuji.value(no); }
    TTrcLines kanji(const QString& no) const { return mKanji.value(no); }
    TTrcLines kana(const QString& no) const { return mKana.value(no); }

private:
    using TBlocks = QHash<QString, TTrcLines>;
    using TNext = std::function<bool(QStringView&)>;
    static void index(const TNext& next, const QString& marker, TBlocks& out);
    static void indexU(const TNext& next, TBlocks& out);
    static void index(const QStringList& lines, const QString& marker, TBlocks& out);
    static void indexU(const QStringList& lines, TBlocks& out);
    TBlocks mNyTitle, mNyAuth, mMokuji, mKanji, mKana;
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
