/*
 * Takes a downloaded TOOLi-S package to rows of the work record. The package is unpacked into a
 * temporary folder and the lines of marc.TXT go one by one through TMapper into a TTooliRecord.
 * The sections of the companion files then add items and contents to that record, so they have to
 * be read after the mapping. The whole text is joined for storage, cfTooliChildRows turns the
 * record into table rows, and cpWriteTooliRecord writes them in one work unit. Line sources are
 * visitor functions over text held elsewhere, so that text must outlive them.
 */
#include "catalogue/DnBookTooli.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "catalogue/DnBookMarcXml.h"
#include "catalogue/FuncTOOLi.h"
#include "catalogue/WorkRecord.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/FuncBook.h"
#include "foundation/MsgBox.h"
#include "foundation/NumDate.h"
#include "foundation/SearchKey.h"
#include "foundation/TextConv.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "platform/archive/Limits.h"
#include "platform/tooli/TooliPackage.h"

namespace bokla {

namespace {

const QString kSpace = QStringLiteral("　");

QString half(const QString& v) { return cfZenToHank(v); }

QString slashes(const QString& v) { return cfTooliSlashes(v); }
QString noBrackets(const QString& v) { return cfTooliNoBrackets(v); }

// append: a null column takes the value, otherwise a full-width space and the value follow.
void append(QMap<QString, QString>& row, const QString& column, const QString& v, const QString& sep = kSpace) {
    // Whether the column exists decides here, not whether it is empty: a column holding an empty
    // string still gets the separator before the new value. No width is applied, unlike in
    // setBookCut.
    auto it = row.find(column);
    if (it == row.end())
        row.insert(column, v);
    else
        *it += sep + v;
}

// Text that is not a number gives 0, which itemOf then reports as no item.
int itemNumber(const QString& tag) {
    bool ok = false;
    const int n = tag.toInt(&ok);
    return ok ? n : 0;
}

// Rows of the study list and the notes on authors are keyed by this number: "0001" gives 1.
// Anything that is not a number throws, which stops the mapping of the whole record;
// fSetTmpBookFromTooli catches it and reports a broken file.
int occurrence(const TTFormatLine& l) {
    bool ok = false;
    const int n = l.occ.toInt(&ok);
    if (!ok || n < -32768 || n > 32767)
        throw TTooliMarcError("occurrence number is not a number: " + l.key.toStdString());
    return n;
}

// Maps one record. One object must see its lines in file order, because class, author numbers and
// volume sorting depend on lines read before.
class TMapper {
public:
    TMapper(const TNdcRule& rule, bool ndc10, const TColumnWidths& widths, const TTagMapVariant& variant)
        : mRule(rule), mNdc10(ndc10), mWidths(widths), mVariant(variant) {}

    void line(const TTFormatLine& l);
    TTooliRecord record;

private:
    // The size test also guards the at(0) calls made after a successful match, here and in
    // classLine.
    bool sub(const char* subs) const { return mL->sub.size() == 1 && QLatin1String(subs).contains(mL->sub.at(0)); }
    bool p(const char* prefix) const { return mL->tag.startsWith(QLatin1String(prefix)); }
    bool is(const char* tag) const { return mL->tag == QLatin1String(tag); }
    // Tags are compared as text. With the length fixed at three, text order equals number order
    // for tags made of digits.
    bool range(const char* lo, const char* hi) const {
        return mL->tag.size() == 3 && mL->tag >= QLatin1String(lo) && mL->tag <= QLatin1String(hi);
    }
    // A column without a known width gives 0 and is left uncut, so an empty width map turns
    // cutting off altogether.
    QString cut(const QString& column, const QString& v) const {
        const int w = mWidths.value(column, 0);
        return w > 0 ? v.left(w) : v;
    }
    void setBook(const QString& c, const QString& v) { record.book.insert(c, v); }
    void setBookCut(const QString& c, const QString& v) { record.book.insert(c, cut(c, v)); }
    void appendBook(const QString& c, const QString& v) { append(record.book, c, v); }
    void isbn(const QString& ten, const QString& thirteen, bool set);
    void takeClass(const QString& halfValue);
    void setClass(const QString& halfValue);
    void classLine();
    void author();
    void reading();
    bool trcLine();

    TNdcRule mRule;
    bool mNdc10;
    TColumnWidths mWidths;
    TTagMapVariant mVariant;
    // Points at the caller's line while line() runs; the matching helpers and the branch methods
    // read it, so none of them may be called before line() has set it.
    const TTFormatLine* mL = nullptr;
    // Kept between lines because F and W lines depend on the class taken before them; "K" marks do
    // not change it.
    QString mClass;    // the current class value
    // Set by D lines under NDC 10 and tested by G lines. A G line does not change it, so several G
    // lines meet the same test.
    QString mClass10;  // the NDC-10 value
    // Names and readings are counted apart, and equal counts share a row: the second reading goes
    // to the second name, whatever lines lie between them.
    int mAuthors = 0;
    int mReadings = 0;
};

// Fills the ten and thirteen digit columns as a pair. Once both hold something, later lines are
// ignored, so the first complete number wins. A result of neither 10 nor 13 characters sets
// nothing.
void TMapper::isbn(const QString& ten, const QString& thirteen, bool set) {
    if (!record.book.value(ten).isEmpty() && !record.book.value(thirteen).isEmpty()) return;
    QString h = half(mL->value);
    // The cut comes before the hyphens go: a ten digit number with its three hyphens, such as
    // 4-00-123456-7, is just 13 characters long, and whatever follows it is dropped.
    if (set) h = h.left(13);
    const QString prefix = mL->indicator == QLatin1String("1")   ? QStringLiteral("978")
                           : mL->indicator == QLatin1String("2") ? QStringLiteral("979")
                                                                 : QString();
    // With indicator 1 a ten digit value becomes "978" and ten digits, thus 13 characters, and
    // takes the second branch. Without a prefix the same value stays at 10 and takes the first.
    const QString v = prefix + h.remove(QLatin1Char('-'));
    if (v.size() == 10) {
        setBook(ten, v);
        setBook(thirteen, cfISBN10To13(v));
    } else if (v.size() == 13) {
        setBook(thirteen, v);
        setBook(ten, cfISBN13To10(v));
    }
}

// Also makes the value current for later F and W lines, which setClass alone does not.
void TMapper::takeClass(const QString& h) {
    mClass = h;
    setClass(h);
}

// The MARC class and the class marks it gives; the current class value stays.
void TMapper::setClass(const QString& h) {
    setBookCut(QStringLiteral("marc_ndc"), h);
    const QString c = cfConvNdcWith(h.trimmed(), mRule, true);
    setBookCut(QStringLiteral("class_mark"), c);
    // The same mark is cut a second time, since the local table has its own width under the
    // "local." key of the width map.
    record.local.insert(QStringLiteral("class_mark"), cut(QStringLiteral("local.class_mark"), c));
}

// Later lines refine earlier ones. C sets the class; D replaces it when NDC 10 is selected; F and
// G replace it only under the picture book rule and when the class they look at is exactly "E" or
// "C". An F line that comes before its C line finds an empty class and does nothing.
void TMapper::classLine() {
    const QString h = half(mL->value);
    const bool picture = mRule.ehon == 1;
    const QChar s = mL->sub.at(0);
    if (s == QLatin1Char('C')) {
        takeClass(h);
    } else if (s == QLatin1Char('F')) {
        if (picture && (mClass == QLatin1String("E") || mClass == QLatin1String("C"))) takeClass(h);
    } else if (s == QLatin1Char('D')) {
        if (mNdc10) {
            mClass10 = h;
            takeClass(h);
        }
    } else if (s == QLatin1Char('G')) {
        if (picture && mNdc10 && (mClass10 == QLatin1String("E") || mClass10 == QLatin1String("C"))) takeClass(h);
    } else if (s == QLatin1Char('W')) {
        // The mark goes in front of the current class, which itself stays as it was: after class
        // "913" a W line starting with K gives "K913", and a second such line gives "K913" again
        // instead of "KK913".
        if (h.startsWith(QLatin1Char('K')) || h.startsWith(QLatin1Char('k')))
            setClass(half(QStringLiteral("K") + mClass));
    }
}

void TMapper::author() {
    TTooliWriter& w = record.writers[++mAuthors];
    // Brackets go before the split, so a role written as ［著］ arrives as 著. The role is taken only
    // when there are exactly two parts; with three, the name is kept and the role is left unset.
    const QStringList parts = noBrackets(slashes(mL->value)).split(mVariant.roleSeparator);
    w.name = parts.at(0).trimmed();
    w.hasName = true;
    if (parts.size() == 2) {
        w.role = parts.at(1).trimmed();
        w.hasRole = true;
    }
}

// A reading beyond the last name makes a row of its own that has no name; hasName then stays unset
// and the name columns are left out of the row.
void TMapper::reading() {
    TTooliWriter& w = record.writers[++mReadings];
    w.reading = slashes(mL->value).trimmed();
    w.hasReading = true;
}

// A whole volume number of at least six digits; halves away from zero.
QString volumeSort(const QString& text) {
    // "12" gives "000012", "2.5" gives "000003" and "1234567" keeps its seven digits. Text that is
    // not a number gives an empty string, which callers take as nothing to store. The size limit
    // is tested before rounding because a larger double might not fit the integer.
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) > 1e15) return QString();
    const qlonglong n = qRound64(d);
    const QString digits = QString::number(n < 0 ? -n : n).rightJustified(6, QLatin1Char('0'));
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

// The lines the file import reads otherwise; true when the line was one of them.
bool TMapper::trcLine() {
    const QString& v = mL->value;
    const QString year = mVariant.halfYears ? half(v) : v;
    if (is("690") && sub("D")) {
        const QString vol = cut(QStringLiteral("vol_mark"), half(v).trimmed());
        setBook(QStringLiteral("vol_mark"), vol);
        // A sort value from an earlier 551 line is kept; the volume mark supplies one only when
        // there is none yet.
        if (record.book.value(QStringLiteral("vol_sort")).isEmpty()) {
            const QString s = volumeSort(vol);
            if (!s.isEmpty()) setBook(QStringLiteral("vol_sort"), s);
        }
    } else if (is("551") && sub("C")) {
        bool ok = false;
        const double d = v.trimmed().toDouble(&ok);
        // Numbers of -1 and below are dropped. Unlike the general branch, fractions are accepted
        // here and rounded, and the result is padded to six digits.
        const QString s = ok && d > -1 ? volumeSort(v) : QString();
        if (!s.isEmpty()) appendBook(QStringLiteral("vol_sort"), s);
    } else if (is("270") && sub("D")) {
        const QString y = cut(QStringLiteral("pubyear"), year);
        setBook(QStringLiteral("pubyear"), y);
        // Holds the year as a source for sorting until a 770 D line brings a sort year of its own
        // and clears it. The later of the two lines decides.
        record.pubyearForSort = y;
    } else if (is("770") && sub("D")) {
        setBookCut(QStringLiteral("pubyear_sort"), year);
        record.pubyearForSort.clear();
    } else if (p("75") && sub("R")) {
        // In this variant R lines under 75x count as readings too and so advance the reading
        // number; the general branch takes A, P and Y.
        reading();
    } else {
        return false;
    }
    return true;
}

// The first matching branch takes the line, so the order of branches matters wherever conditions
// overlap. Setting mL comes first, because the conditions themselves read it. Lines that match
// nothing are ignored.
void TMapper::line(const TTFormatLine& l) {
    mL = &l;
    const QString& v = l.value;
    if (is("080") && sub("A")) {
        setBook(QStringLiteral("jpno"), half(v));
        // The kind is set together with the number, so a record without an 080 A line has neither
        // column.
        setBook(QStringLiteral("marc_kind"), mVariant.kind);
    } else if (is("010") && sub("A")) {
        isbn(QStringLiteral("isbn"), QStringLiteral("isbn13"), false);
    } else if (is("010") && sub("F")) {
        isbn(QStringLiteral("isbn_set"), QStringLiteral("isbn13_set"), true);
    } else if ((p("25") && sub("ABD")) || (p("29") && sub("AD"))) {
        appendBook(QStringLiteral("title1"), slashes(v));
    } else if ((p("55") && sub("ADFG")) || (p("45") && sub("AFGR")) || (p("59") && sub("ADFGR"))) {
        appendBook(QStringLiteral("title1_yomi"), slashes(v));
    } else if ((p("55") || p("59")) && sub("B")) {
        appendBook(QStringLiteral("title_kanji"), v);
    } else if (mVariant.trcImport && trcLine()) {
    } else if (is("690") && sub("D")) {
        // Reached when trcLine is off for the variant; otherwise it has already taken the line in
        // the condition above, whose branch is empty for that reason.
        setBookCut(QStringLiteral("vol_mark"), half(v));
    } else if (is("551") && sub("C")) {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        // The text is stored as it stands, without padding. It must read as a whole number of zero
        // or more: "3" is kept, "2.5" and "-1" are dropped.
        if (ok && n > -1) appendBook(QStringLiteral("vol_sort"), v);
    } else if (is("281") && sub("ABDG")) {
        appendBook(QStringLiteral("serise"), v);
    } else if ((is("581") && sub("ADFGR")) || ((is("481") || is("461")) && sub("AFGR"))) {
        appendBook(QStringLiteral("serise_yomi"), slashes(v));
    } else if (is("282") && sub("ABDG")) {
        appendBook(QStringLiteral("serise2"), v);
    } else if ((is("582") && sub("ADFGR")) || ((is("482") || is("462")) && sub("AFGR"))) {
        appendBook(QStringLiteral("serise2_yomi"), slashes(v));
    } else if (range("283", "289") && sub("ABDG")) {
        appendBook(QStringLiteral("serise3"), v);
    } else if ((range("583", "589") && sub("ADFGR")) || ((range("483", "489") || range("463", "469")) && sub("AFGR"))) {
        appendBook(QStringLiteral("serise3_yomi"), slashes(v));
    } else if (range("581", "589") && sub("Z")) {
        appendBook(QStringLiteral("serise_tenkyo"), slashes(v));
    } else if (((p("25") || p("28") || p("29")) && sub("F")) || (is("265") && sub("F"))) {
        author();
    } else if ((p("75") && sub("APY")) || (is("760") && sub("APRY")) || ((p("78") || p("79")) && sub("APRY"))) {
        reading();
    } else if (p("75") && sub("B")) {
        appendBook(QStringLiteral("writer_kanji"), slashes(v));
    } else if (l.key == QLatin1String("270B0001")) {
        // The whole key is compared, so only occurrence 0001 names the publisher. A line with 0002
        // matches no branch and cannot overwrite it.
        setBook(QStringLiteral("publica"), v);
    } else if (l.key == QLatin1String("770A0001")) {
        setBook(QStringLiteral("publica_yomi"), slashes(v));
    } else if (is("270") && sub("D")) {
        setBookCut(QStringLiteral("pubyear"), v);
    } else if (is("770") && sub("D")) {
        setBookCut(QStringLiteral("pubyear_sort"), v);
    } else if (is("677") && sub("CFDGW")) {
        classLine();
    } else if (is("275") && sub("A")) {
        // Brackets are removed only as a pair around the whole text: "〔320p〕" becomes "320p",
        // while "〔8〕,320p" stays as it is. The page count is taken from the text after the cut, so
        // it agrees with what the column holds.
        QString page = half(v).trimmed();
        if (page.size() >= 2 && page.startsWith(QStringLiteral("〔")) && page.endsWith(QStringLiteral("〕")))
            page = page.mid(1, page.size() - 2);
        page = cut(QStringLiteral("page"), page);
        setBook(QStringLiteral("page"), page);
        record.realPage = cfGetRealPage(page);
    } else if (is("360") && sub("B")) {
        // The first character is dropped whatever it is: "¥1500" becomes "1500".
        setBookCut(QStringLiteral("price"), half(v).mid(1));
    } else if (range("291", "299") && sub("BG")) {
        appendBook(QStringLiteral("sub_title"), slashes(v));
    } else if ((range("491", "499") || range("471", "479")) && sub("AFGR")) {
        appendBook(QStringLiteral("sub_title_yomi"), slashes(v));
    } else if (is("377") && sub("AL")) {
        appendBook(QStringLiteral("naiyou"), v);
    } else if ((is("650") && sub("BR")) || (is("651") && sub("BR")) || ((is("658") || is("659")) && sub("B"))) {
        append(record.book, QStringLiteral("keyword"), slashes(v), QStringLiteral(","));
    } else if ((is("650") || is("651") || is("658") || is("659")) && sub("A")) {
        append(record.book, QStringLiteral("keyword_yomi"), slashes(v), QStringLiteral(","));
    } else if ((is("261") && sub("A")) || (is("342") && sub("AB"))) {
        appendBook(QStringLiteral("titledefault"), v);
    } else if ((is("275") && sub("E")) || (is("350") && sub("A"))) {
        appendBook(QStringLiteral("chuki"), v);
    } else if (is("275") && sub("B")) {
        setBookCut(QStringLiteral("size"), half(v));
    } else if (is("265") && sub("AB")) {
        appendBook(QStringLiteral("han"), v);
    } else if (is("641") && sub("ABC")) {
        // A, B and C lines with the same occurrence number fill one row, in whatever order they
        // come; a repeated subfield replaces the earlier value.
        QMap<QString, QString>& row = record.studylist[occurrence(l)];
        const QChar s = l.sub.at(0);
        row.insert(s == QLatin1Char('B')   ? QStringLiteral("title")
                   : s == QLatin1Char('A') ? QStringLiteral("title_yomi")
                                           : QStringLiteral("page"),
                   v);
    } else if (is("377") && sub("G")) {
        // G overwrites and J fills in only when nothing is there, so G wins whichever of the two
        // comes first.
        setBook(QStringLiteral("introduction"), v);
    } else if (is("377") && sub("J")) {
        if (record.book.value(QStringLiteral("introduction")).isEmpty()) setBook(QStringLiteral("introduction"), v);
    } else if (p("75") && sub("J")) {
        // One text for each occurrence number, the last one winning; the number later becomes the
        // row's seq.
        record.aboutwriter.insert(occurrence(l), v);
    }
}

QString markerOf(TTooliCompanion which) {
    switch (which) {
    case TTooliCompanion::NyTitle:
        return QStringLiteral("***CT");
    case TTooliCompanion::NyAuth:
        return QStringLiteral("***CA");
    case TTooliCompanion::Mokuji:
        return QStringLiteral("***CC");
    }
    return QString();
}

// The case of the two letters does not matter: "***ct" matches "***CT". The length test comes
// first because most work is saved on ordinary lines.
bool isMarker(QStringView line, const QString& marker) {
    return line.size() >= 5 && line.startsWith(u"***") && line.left(5).toString().toUpper() == marker;
}

// The item number of a tag in [lo, hi] read as a whole number less offset; 0 when none.
int itemOf(const QString& tag, const char* lo, const char* hi, int offset) {
    // The offset lets a reading find its title: tag 012 gives item 12, and tag 512 with offset 500
    // gives 12 as well. Tag 500 lies in neither of the ranges used.
    if (tag.size() != 3 || tag < QLatin1String(lo) || tag > QLatin1String(hi)) return 0;
    const int n = itemNumber(tag) - offset;
    return n > 0 ? n : 0;
}

// Titles from 001 to 499 and their readings from 501 to 999 meet in the same item. Repeated lines
// are joined in file order, and a reading without a title still creates its item.
void readNyTitle(TTooliRecord& r, const QList<TTFormatLine>& section) {
    for (const TTFormatLine& l : section) {
        const QString s = l.sub;
        if (int n = itemOf(l.tag, "001", "499", 0); n > 0 && s.size() == 1 && QStringLiteral("ABDP").contains(s)) {
            QMap<QString, QString>& c = r.items[n].columns;
            const QString col = (s == QLatin1String("A") || s == QLatin1String("D")) ? QStringLiteral("title")
                                : s == QLatin1String("B")                            ? QStringLiteral("sub_title")
                                                                                     : QStringLiteral("page");
            append(c, col, l.value);
        } else if (int m = itemOf(l.tag, "501", "999", 500);
                   m > 0 && s.size() == 1 && QStringLiteral("AGR").contains(s)) {
            append(r.items[m].columns,
                   s == QLatin1String("G") ? QStringLiteral("sub_title_yomi") : QStringLiteral("title_yomi"),
                   slashes(l.value));
        }
    }
}

void readNyAuth(TTooliRecord& r, const QList<TTFormatLine>& section) {
    for (const TTFormatLine& l : section) {
        const QString s = l.sub;
        if (int n = itemOf(l.tag, "001", "499", 0); n > 0 && s == QLatin1String("F")) {
            TTooliItem& item = r.items[n];
            const QStringList parts = noBrackets(slashes(l.value)).split(QStringLiteral("‖"));
            const QString name = parts.at(0).trimmed();
            // The first name of an item brings its role along. From the second name on, the names
            // are joined and the role is cleared, which cfTooliChildRows later writes as null
            // columns. If the first name was empty, the next one takes its place together with its
            // role.
            if (item.columns.value(QStringLiteral("writer_name")).isEmpty()) {
                item.columns.insert(QStringLiteral("writer_name"), name);
                item.roleState = TTooliItem::Role;
                item.role = parts.size() >= 2 ? parts.at(1).trimmed() : QString();
            } else {
                item.columns[QStringLiteral("writer_name")] += kSpace + name;
                item.roleState = TTooliItem::Cleared;
                item.role.clear();
            }
        } else if (int m = itemOf(l.tag, "501", "999", 500);
                   m > 0 && s.size() == 1 && QStringLiteral("APRY").contains(s)) {
            // A and R lines hold readings of the title, P and Y lines readings of the author; both
            // belong to the item numbered 500 below the tag.
            const bool title = s == QLatin1String("A") || s == QLatin1String("R");
            append(r.items[m].columns, title ? QStringLiteral("title_yomi") : QStringLiteral("writer_namey"),
                   slashes(l.value));
        }
    }
}

// Each chapter takes every later line under its number, so the rows grow with the square of
// the lines; a real table of contents stays far below this.
constexpr qsizetype kMaxContentsRows = 10000;

void readMokuji(TTooliRecord& r, const QList<TTFormatLine>& section) {
    // The lines under a chapter number, in file order, found without scanning the section again.
    QHash<QString, QList<int>> under;
    // Positions are added in rising order, which the binary search further down relies on.
    for (int j = 0; j < section.size(); ++j) {
        const TTFormatLine& l = section.at(j);
        if (l.tag.startsWith(QLatin1Char('3')) && l.sub == QLatin1String("A")) under[l.tag.mid(1, 2)] << j;
    }
    // False means that the row did not fit. Exactly kMaxContentsRows rows are therefore accepted
    // without a log entry.
    const auto add = [&r](const QString& value) {
        if (r.contents.size() >= kMaxContentsRows) return false;
        r.contents << value;
        return true;
    };
    for (int i = 0; i < section.size(); ++i) {
        const TTFormatLine& chapter = section.at(i);
        if (!chapter.tag.startsWith(QLatin1Char('2')) || chapter.sub != QLatin1String("A")) continue;
        bool room = add(chapter.value);
        // The lines under it run to the end of the section, past the next chapter line.
        const QList<int> lines = under.value(chapter.tag.mid(1, 2));
        // Starts at the first line placed after the chapter itself: with lines at positions 1 and
        // 4 and the chapter at 3, only the one at 4 is taken.
        for (auto j = std::upper_bound(lines.cbegin(), lines.cend(), i); room && j != lines.cend(); ++j)
            room = add(section.at(*j).value);
        // The rows read so far stay in the record; returning here also keeps the message from
        // being logged once for every further chapter.
        if (!room) {
            cpSetSysErrLog2(
                nullptr,
                QStringLiteral("TOOLi-S contents: more than %1 rows, the rest not read").arg(kMaxContentsRows));
            return;
        }
    }
}

// A file of the package folder found whatever the case of its name, as on the original's
// file system; links and folders are not files here.
QString packageFile(const QString& folder, const QString& name) {
    // Looks at the top level of the folder only. An empty result means no such file, and the
    // callers test for that.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : entries)
        if (f.fileName().compare(name, Qt::CaseInsensitive) == 0 && !f.isSymLink() && f.isFile()) return f.filePath();
    return QString();
}

// A file of the package read whole: refused above the text-file cap before it is read.
bool readText(const QString& path, TTextLines& text) {
    QByteArray bytes;
    if (!archive::readWholeFile(path, bytes)) return false;
    text = cfTooliText(bytes);
    return true;
}

// The record's section of a companion file, its lines handed out by each: the lines after the
// record's marker up to the next marker. Lines under four characters carry no tag and subfield
// for the rules to read and are not kept.
bool readCompanion(TTooliRecord& r, TTooliCompanion which, const TTooliLines& each, const QString& marcNo) {
    const QString marker = markerOf(which);
    // Moves forward only, from Before through In to After. The walk cannot be stopped from inside,
    // so the lines after the section are still visited and dropped.
    enum { Before, In, After } at = Before;
    QStringList section;
    each([&](QStringView l) {
        if (at == After) return;
        if (at == Before) {
            // The eight characters behind the marker must equal the record's number, as in
            // "***CT12345678". Sections of other records are passed over while still at Before.
            if (isMarker(l, marker) && l.mid(5, 8) == marcNo) at = In;
        } else if (isMarker(l, marker)) {
            at = After;
        } else if (l.size() >= 4 && section.size() <= kTooliSectionLines) {
            section << l.toString();  // one past the cap, so that the section says it is cut
        }
    });
    // False when the file has no section for this record. A section found but empty still counts
    // as found.
    if (at == Before) return false;
    cpReadTooliSection(r, which, section);
    return true;
}

// The returned function keeps a reference to the list, not a copy: it must not be used after the
// list is gone. The overload below has the same rule.
TTooliLines eachOf(const QStringList& lines) {
    return [&lines](const TTooliLineVisit& visit) {
        for (const QString& l : lines) visit(l);
    };
}

TTooliLines eachOf(const TTextLines& text) {
    return [&text](const TTooliLineVisit& visit) { text.forEach(visit); };
}

// Borrows its lines through each, so the text behind a part must live until marcTextOf has
// returned.
struct TMarcTextPart {
    TTooliLines each;
    qsizetype chars = 0;  // an upper bound of the part's length in the row
};

// "marc.TXT"'s lines, then each companion part under its heading line, every line ending in
// CR LF.
QString marcTextOf(const TMarcTextPart& marc, const TMarcTextPart* const (&parts)[3]) {
    static const char* const headings[] = {"-----NYTITLE.TXT-----", "-----NYAUTH.TXT-----", "-----MOKUJI.TXT-----"};
    const QString crlf = QStringLiteral("\r\n");
    QString text;
    qsizetype size = marc.chars;
    // 26 covers the extra characters of a part: CR LF for the blank line, a heading of at most 21
    // characters and its own CR LF, which makes 25. Reserving the whole size first avoids copying
    // a long text as it grows.
    for (const TMarcTextPart* p : parts)
        if (p) size += p->chars + 26;
    text.reserve(size);
    const auto line = [&](QStringView l) {
        text += l;
        text += crlf;
    };
    marc.each(line);
    // The index ties each part to its heading, so callers must pass titles, authors and contents
    // in this order. A null part leaves out its heading too, while an empty one still gets it.
    for (int i = 0; i < 3; ++i) {
        if (!parts[i]) continue;
        text += crlf;
        line(QString::fromLatin1(headings[i]));
        parts[i]->each(line);
    }
    return text;
}

TMarcTextPart partOf(const QStringList& lines) {
    qsizetype n = 0;
    for (const QString& l : lines) n += l.size() + 2;
    return {eachOf(lines), n};
}

TMarcTextPart partOf(const TTextLines& text) { return {eachOf(text), text.chars() + 2 * text.lineCount()}; }

const QString kNoMarcFile = QStringLiteral("ダウンロードしたファイル中にMARCファイルがありません。");
const QString kBrokenMarcFile = QStringLiteral("ダウンロードしたMARCファイルが壊れています。");
const QString kBadSignature = QStringLiteral("ダウンロードしたファイルの署名を確認できませんでした。");

void inform(QWidget* parent, const QString& text) {
    cfMsgBox2(parent, text, QString(), QString(), mtInformation, mbOK, QStringLiteral("OK"));
}

// A null that keeps its integer type, for a column that is to be written as null and not left out
// of the row.
const QVariant kNullInt = QVariant(QMetaType::fromType<int>());

}  // namespace

QVariantMap cfTextColumns(const QMap<QString, QString>& columns) {
    QVariantMap m;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) m.insert(it.key(), it.value());
    return m;
}

QString cfTooliSlashes(QString v) {
    v.replace(QStringLiteral("／"), kSpace);
    v.replace(QLatin1Char('/'), kSpace);
    return v;
}

QString cfTooliNoBrackets(QString v) {
    for (const char16_t* b : {u"[", u"]", u"［", u"］", u"〔", u"〕"}) v.remove(QString::fromUtf16(b));
    return v;
}

// Fixed columns: "281A0001 歴史" splits into tag 281, subfield A, occurrence 0001, a blank indicator
// and the value 歴史. A short line gives empty parts instead of failing.
TTFormatLine cfSplitTFormatLine(const QString& line) {
    TTFormatLine l;
    l.key = line.left(8);
    l.tag = l.key.left(3);
    l.sub = l.key.mid(3, 1);
    l.occ = l.key.mid(4, 4);
    l.indicator = line.mid(8, 1);
    QString v = line.mid(9);
    // Removes trailing blanks and control characters up to U+0020; a full-width space at the end
    // is kept, as is everything at the start.
    qsizetype n = v.size();
    while (n > 0 && v.at(n - 1).unicode() <= 0x20) --n;
    l.value = v.left(n);
    return l;
}

TColumnWidths cfTooliColumnWidths() {
    return cfWorkColumnWidths(QStringLiteral("tmp_book"), QStringLiteral("tmp_book_local"));
}

// The query returns only columns with a length limit, so the others are missing from the map and
// TMapper leaves them uncut.
TColumnWidths cfWorkColumnWidths(const QString& bookTable, const QString& localTable) {
    TColumnWidths w;
    QueryPtr q = cfMkQuery();
    q->setSql(
        QStringLiteral("select table_name, column_name, character_maximum_length as w from information_schema.columns"
                       " where table_schema = current_schema() and table_name in (:book, :local)"
                       " and character_maximum_length is not null"));
    q->bind(QStringLiteral("book"), bookTable);
    q->bind(QStringLiteral("local"), localTable);
    q->open();
    for (; !q->eof(); q->next())
        w.insert((q->str(QStringLiteral("table_name")) == localTable ? QStringLiteral("local.") : QString()) +
                     q->str(QStringLiteral("column_name")),
                 q->i32(QStringLiteral("w")));
    return w;
}

TTooliRecord cfMapTooliMarc(const QStringList& lines, const TNdcRule& rule, bool ndc10, const TColumnWidths& widths,
                            const TTagMapVariant& variant) {
    return cfMapTooliMarc(eachOf(lines), rule, ndc10, widths, variant);
}

TTooliRecord cfMapTooliMarc(const TTooliLines& each, const TNdcRule& rule, bool ndc10, const TColumnWidths& widths,
                            const TTagMapVariant& variant) {
    TMapper m(rule, ndc10, widths, variant);
    bool header = true;
    each([&](QStringView line) {
        // The first line is skipped without looking at it; exchange gives true once and false from
        // then on.
        if (std::exchange(header, false)) return;
        // Only characters 10 on carry a value: a shorter line is skipped uncopied.
        if (line.size() <= 9) return;
        const TTFormatLine l = cfSplitTFormatLine(line.toString());
        // Lines that hold nothing but blanks stop here, so they add no empty names, separators or
        // counts to the record.
        if (!l.value.isEmpty()) m.line(l);
    });
    return m.record;
}

bool cpReadTooliCompanion(TTooliRecord& r, TTooliCompanion which, const QStringList& lines, const QString& marcNo) {
    return readCompanion(r, which, eachOf(lines), marcNo);
}

bool cpReadTooliCompanion(TTooliRecord& r, TTooliCompanion which, const TTextLines& text, const QString& marcNo) {
    return readCompanion(r, which, eachOf(text), marcNo);
}

// Expects the lines of a single record without the marker. readCompanion hands over at most one
// line more than the limit, which is enough to have the cut logged here.
void cpReadTooliSection(TTooliRecord& r, TTooliCompanion which, const QStringList& lines) {
    if (lines.size() > kTooliSectionLines)
        cpSetSysErrLog2(nullptr, QStringLiteral("TOOLi-S companion section: %1 lines, only the first %2 read")
                                     .arg(lines.size())
                                     .arg(kTooliSectionLines));
    QList<TTFormatLine> section;
    for (qsizetype i = 0; i < lines.size() && i < kTooliSectionLines; ++i) section << cfSplitTFormatLine(lines.at(i));
    switch (which) {
    case TTooliCompanion::NyTitle:
        readNyTitle(r, section);
        break;
    case TTooliCompanion::NyAuth:
        readNyAuth(r, section);
        break;
    case TTooliCompanion::Mokuji:
        readMokuji(r, section);
        break;
    }
}

QString cfTooliMarcText(const QStringList& marc, const QStringList& nytitle, bool nytitleFound,
                        const QStringList& nyauth, bool nyauthFound, const QStringList& mokuji, bool mokujiFound) {
    const TMarcTextPart t = partOf(nytitle), a = partOf(nyauth), m = partOf(mokuji);
    // The found flags, not the length of the lists, decide whether a part and its heading appear.
    const TMarcTextPart* const parts[3] = {nytitleFound ? &t : nullptr, nyauthFound ? &a : nullptr,
                                           mokujiFound ? &m : nullptr};
    return marcTextOf(partOf(marc), parts);
}

QString cfTooliMarcText(const TTextLines& marc, const TTextLines* nytitle, const TTextLines* nyauth,
                        const TTextLines* mokuji) {
    // The parts have to stay alive while marcTextOf follows the pointers to them, hence variables
    // here and not temporaries.
    std::optional<TMarcTextPart> t, a, m;
    if (nytitle) t = partOf(*nytitle);
    if (nyauth) a = partOf(*nyauth);
    if (mokuji) m = partOf(*mokuji);
    const TMarcTextPart* const parts[3] = {t ? &*t : nullptr, a ? &*a : nullptr, m ? &*m : nullptr};
    return marcTextOf(partOf(marc), parts);
}

QStringList cfTooliTextLines(const QByteArray& bytes) { return cfTooliText(bytes).toList(); }

TTextLines cfTooliText(const QByteArray& bytes) {
    QByteArrayView b(bytes);
    // The byte order mark is cut before decoding, so that the text and the bytes passed along with
    // it begin at the same character.
    if (b.startsWith("\xEF\xBB\xBF")) b = b.sliced(3);
    return TTextLines(QString::fromUtf8(b), b);
}

// Builds the child rows and, from the same author rows, the joined lists, so the two agree. A
// column whose source was absent is left out of its row instead of being set to an empty string.
TTooliRows cfTooliChildRows(const TTooliRecord& r, const std::function<QString(const QString&)>& mkStr) {
    const auto key = [&](const QString& v) { return mkStr ? mkStr(v) : cfMkStr(v); };
    TTooliRows out;
    auto add = [&](const char* table, int seq, QVariantMap row) {
        // For rows that come from a map, seq is the map's key, so gaps in the numbering of the
        // source remain; contents rows are counted from 1.
        row.insert(QStringLiteral("seq"), seq);
        out.children.append({QString::fromLatin1(table), row});
    };
    // The author lists from the author rows in their order.
    for (auto it = r.writers.cbegin(); it != r.writers.cend(); ++it) {
        const TTooliWriter& w = it.value();
        QVariantMap row;
        if (w.hasName) {
            row.insert(QStringLiteral("writer_name"), w.name);
            row.insert(QStringLiteral("writer_name_key"), key(w.name));
        }
        if (w.hasRole) {
            const QString id = cfGetWriterDiv(w.role);
            row.insert(QStringLiteral("writerdiv_id"), id.toInt());
            // A role whose id comes back as "0" is stored with that id and an empty name, so it
            // does not show up in the author lists either.
            row.insert(QStringLiteral("writerdiv_name"), id == QLatin1String("0") ? QString() : w.role);
        }
        if (w.hasReading) {
            row.insert(QStringLiteral("writer_namey"), w.reading);
            row.insert(QStringLiteral("writer_namey_key"), key(w.reading));
        }
        add("writer", it.key(), row);
        out.lists.add(row.value(QStringLiteral("writer_name")).toString(),
                      row.value(QStringLiteral("writer_namey")).toString(),
                      row.value(QStringLiteral("writerdiv_name")).toString());
    }
    for (auto it = r.studylist.cbegin(); it != r.studylist.cend(); ++it)
        add("studylist", it.key(), cfTextColumns(it.value()));
    for (auto it = r.aboutwriter.cbegin(); it != r.aboutwriter.cend(); ++it)
        add("aboutwriter", it.key(), {{QStringLiteral("aboutwriter"), it.value()}});
    for (auto it = r.items.cbegin(); it != r.items.cend(); ++it) {
        const TTooliItem& item = it.value();
        QVariantMap row = cfTextColumns(item.columns);
        // Three cases: a role is looked up and written, a cleared role writes both columns as
        // null, and an item without any name line gets neither column.
        if (item.roleState == TTooliItem::Role) {
            const QString id = cfGetWriterDiv(item.role);
            row.insert(QStringLiteral("writerdiv_id"), id.toInt());
            row.insert(QStringLiteral("writerdiv_name"), id == QLatin1String("0") ? QString() : item.role);
        } else if (item.roleState == TTooliItem::Cleared) {
            row.insert(QStringLiteral("writerdiv_id"), kNullInt);
            row.insert(QStringLiteral("writerdiv_name"), QVariant(QMetaType::fromType<QString>()));
        }
        add("item", it.key(), row);
    }
    int seq = 0;
    for (const QString& c : r.contents) add("contents", ++seq, {{QStringLiteral("contents"), c}});
    return out;
}

// Writes all tables within one work unit. Commit is the last statement, so an exception on the way
// leaves it uncalled.
void cpWriteTooliRecord(const TTooliRecord& r, const QString& marcNo) {
    TWorkUnit unit(*pconMain);
    QVariantMap book = cfTextColumns(r.book);
    // A negative value stands for no page count and leaves the column out; 0 is written.
    if (r.realPage >= 0) book.insert(QStringLiteral("real_page"), r.realPage);
    const TTooliRows rows = cfTooliChildRows(r);
    for (const auto& [table, row] : rows.children) cpAppendWorkRow(QStringLiteral("tmp_book_") + table, row);
    const TWriterLists& lists = rows.lists;
    cpAppendWorkRow(QStringLiteral("tmp_book_marc"), {{QStringLiteral("marc_kind"), QStringLiteral("TIS")},
                                                      {QStringLiteral("jpno"), marcNo},
                                                      {QStringLiteral("marc"), r.marcText}});
    book.insert(QStringLiteral("writerlist"), lists.names);
    book.insert(QStringLiteral("writerlist_yomi"), lists.readings);

    QVariantMap local;
    for (auto it = r.local.cbegin(); it != r.local.cend(); ++it) local.insert(it.key(), it.value());
    local.insert(QStringLiteral("auth_mark"), recordHooks().convAuthMarc(lists.readings));
    // The local table takes the volume mark in full-width form, while the book row keeps the
    // half-width one.
    local.insert(QStringLiteral("vol_mark"), cfHankToZen(r.book.value(QStringLiteral("vol_mark"))));
    // A copy, so whatever convPrice does to its argument does not reach the record; the book row
    // built above has its own price as well.
    QString price = r.book.value(QStringLiteral("price"));
    double withTax = 0, beforeTax = 0;
    recordHooks().convPrice(price, withTax, beforeTax);
    // The cast drops any fraction: 1650.9 is stored as 1650.
    local.insert(QStringLiteral("price"), qlonglong(withTax));
    local.insert(QStringLiteral("zeinuki_price"), qlonglong(beforeTax));

    cpSetWorkBook(book);
    cpSetWorkLocal(local);
    unit.commit();
}

// True only once the record has been written. False means that the reason was logged, shown to the
// user or both; a work folder that cannot be made, a missing extractor and failures of the
// database writes leave as exceptions.
bool fSetTmpBookFromTooli(QWidget* parent, const QString& marcNo, const QString& packagePath) {
    const TNdcRule rule = cfGetNdcRule();
    const bool ndc10 = cfGetM_Library(true).i32(QStringLiteral("ndc_select")) == 1;
    const tooli::TPackageForm form =
        cfTOOLiPkgVersion() == 3 ? tooli::TPackageForm::Zip : tooli::TPackageForm::SelfExtracting;
    const QString downloads = cfTOOLiMarcDownloadPath();
    auto log = [](const QString& t) { cpSetSysErrLog2(nullptr, QStringLiteral("TOOLi-S package: ") + t); };

    if (!QFileInfo(packagePath).isFile()) {
        log(QStringLiteral("not found: ") + packagePath);
        return false;
    }
    // Only a package in our own download folder is opened, and only that file is removed.
    if (!tooli::isFileInside(packagePath, downloads)) {
        log(QStringLiteral("outside the download folder: ") + packagePath);
        return false;
    }
    // Links are resolved once, so that the file unpacked and the file removed at the end are the
    // same one. The existence test has to come first, as a missing file has no canonical path.
    const QString package = QFileInfo(packagePath).canonicalFilePath();
    // Unpacked files live here and vanish with this object on every way out, including exceptions.
    QTemporaryDir work(downloads + QStringLiteral("/open-XXXXXX"));
    if (!work.isValid())
        throw std::runtime_error("TOOLi-S package folder cannot be made: " + work.errorString().toStdString());

    QString detail;
    const tooli::TPackageStatus opened = tooli::extractPackage(package, form, work.path(), &detail);
    // Once it was opened the package is spent, whatever the outcome.
    struct Spent {
        // Refers to package, which is declared earlier and therefore outlives it. With the flag
        // off, an early return leaves the download in place; once it is on, the file goes even
        // when the database write throws.
        const QString& path;
        bool on = false;
        ~Spent() {
            if (on) QFile::remove(path);
        }
    } spent{package};
    auto broken = [&](const QString& why) {
        log(why);
        inform(parent, kBrokenMarcFile);
        return false;
    };

    switch (opened) {
    case tooli::TPackageStatus::Ok:
        break;
    case tooli::TPackageStatus::Missing:
        log(QStringLiteral("not found: ") + package);
        return false;
    case tooli::TPackageStatus::NoEntry:
        // An empty package is spent too: left behind it would be offered again and again.
        spent.on = true;
        inform(parent, kNoMarcFile);
        return false;
    case tooli::TPackageStatus::BadSignature:
        log(QStringLiteral("signature does not verify: ") + detail);
        inform(parent, kBadSignature);
        // The flag is still off here, so a package with a signature that does not verify stays in
        // the download folder.
        return false;
    case tooli::TPackageStatus::ExtractorMissing:
        throw std::runtime_error("Exec Error " + detail.toStdString());
    case tooli::TPackageStatus::UnsafeEntry:
    case tooli::TPackageStatus::Damaged:
        spent.on = true;
        return broken(tooli::packageStatusText(opened) + QStringLiteral(": ") + detail);
    }

    const QString marcPath = packageFile(work.path(), QStringLiteral("marc.TXT"));
    if (marcPath.isEmpty()) {
        // The two forms differ here: a self-extracting package without marc.TXT is left where it
        // is, a zip archive is removed and logged as broken.
        if (form == tooli::TPackageForm::SelfExtracting) {
            inform(parent, kNoMarcFile);
            return false;
        }
        spent.on = true;
        return broken(QStringLiteral("marc.TXT missing from the archive"));
    }
    spent.on = true;
    TTextLines marc;
    if (!readText(marcPath, marc)) return broken(QStringLiteral("marc.TXT cannot be read"));
    if (marc.isEmpty()) {
        inform(parent, kBrokenMarcFile);
        return false;
    }
    TTooliRecord record;
    try {
        // Replaces the whole record, so this must come before the companions add their items to
        // it. Only TTooliMarcError becomes a message; other exceptions pass through.
        record = cfMapTooliMarc(eachOf(marc), rule, ndc10, cfTooliColumnWidths());
    } catch (const TTooliMarcError& e) {
        return broken(QString::fromUtf8(e.what()));
    }
    const struct {
        const char* name;
        TTooliCompanion which;
    } companions[] = {{"nytitle.TXT", TTooliCompanion::NyTitle},
                      {"nyauth.TXT", TTooliCompanion::NyAuth},
                      {"mokuji.TXT", TTooliCompanion::Mokuji}};
    TTextLines texts[3];
    // Points into texts, so both arrays must stay as they are until the MARC text has been joined.
    const TTextLines* found[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
        const QString path = packageFile(work.path(), QString::fromLatin1(companions[i].name));
        // A companion file may be absent, but one that is present and cannot be read stops the
        // import before anything is written.
        if (path.isEmpty()) continue;
        if (!readText(path, texts[i]))
            return broken(QString::fromLatin1(companions[i].name) + QStringLiteral(" cannot be read"));
        // Controls what goes into the stored text as well: a companion file without a section for
        // this number is left out, one with a section goes in whole, including other records'
        // sections.
        if (cpReadTooliCompanion(record, companions[i].which, texts[i], marcNo)) found[i] = &texts[i];
    }
    record.marcText = cfTooliMarcText(marc, found[0], found[1], found[2]);
    // The files' texts are not needed for the write, which copies the MARC text again.
    marc = TTextLines();
    // Must follow the joining above: from here on the pointers in found lead to emptied texts.
    for (TTextLines& t : texts) t = TTextLines();
    cpWriteTooliRecord(record, marcNo);
    return true;
}

}  // namespace bokla
