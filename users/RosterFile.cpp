/*
 * Reads a roster from a text file or a workbook into records of exactly 25 fields and works out
 * which item each field position holds. cfReadRoster checks that the file exists and fits its size
 * cap, then hands over to cfReadRosterText or cfReadRosterBook; both bring the data down to plain
 * lines, which rosterFromLines turns into records through cpApplyRosterHeader. A refusal comes
 * back as Failed with an English reason and a message code. The remaining functions work on the
 * finished roster: the conflict check looks only at assign, and pSetSeimei joins names by it, so
 * both results go stale when assign changes.
 */
#include "users/RosterFile.h"

#include <QFileInfo>
#include <QSet>
#include <QWidget>

#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/TextConv.h"
#include "foundation/TextFile.h"
#include "platform/archive/Limits.h"
#include "users/FuncExcel.h"

namespace bokla {

// A high surrogate in the last kept place would lose its partner, so the cut moves back by one.
// With n = 250 and a high surrogate at index 249, 249 units are kept.
QString cfRosterCut(const QString& t, int n) {
    if (t.size() <= n) return t;
    if (n > 0 && t.at(n - 1).isHighSurrogate()) --n;
    return t.left(n);
}

namespace {

// Fixed field positions (from 1) of the kinds and their items.
QVector<QPair<int, int>> fixedLayout(int kind) {
    // Positions must stay within 1 to kRosterFields, because cpApplyRosterHeader writes each item
    // to assign[pos - 1].
    switch (kind) {
    case rkEducom:
        return {{1, riUserId}, {3, riGrade}, {4, riClass}, {5, riAttend}, {17, riName}, {18, riYomi}};
    case rkDigital:
        return {{2, riSurname}, {3, riGivenName}, {4, riSurnameYomi}, {5, riGivenYomi},
                {6, riGrade},   {7, riClass},     {8, riAttend},      {9, riSex}};
    case rkSuzuki:
        return {{1, riGrade}, {2, riClass}, {3, riAttend}, {4, riName}, {5, riYomi}, {6, riSex}};
    case rkSchoolOffice:
        // Grade and class share one field here. Adding riGrade or riClass to this layout would
        // make pCheckComboBoxValue report a conflict with riGradeClass.
        return {{1, riGradeClass}, {2, riAttend}, {4, riName}, {5, riYomi}};
    case rkSystemD:
        return {{1, riName}, {2, riYomi}, {3, riGrade}, {4, riClass}, {5, riAttend}};
    // rkStandard ends here: it has no fixed positions, so its items come from the header words
    // alone.
    default:
        return {};
    }
}

// Drops fields from the end or adds empty ones until there are exactly 25. pSetSeimei reads
// fields.at(i) for whatever position assign names, so a shorter list would be read past its end.
QStringList fitted(QStringList f) {
    while (f.size() > kRosterFields) f.removeLast();
    while (f.size() < kRosterFields) f << QString();
    return f;
}

// One line's fields: a field opening with a double quote runs to its closing quote. Fields
// past the last one a roster has are not made: a line of millions of separators stays small.
QStringList splitLine(QStringView line) {
    // The choice is made afresh for each line. One TAB anywhere, even inside quotes, makes TAB the
    // separator, and the commas of that line are then plain text.
    const QChar sep = line.contains(QLatin1Char('\t')) ? QLatin1Char('\t') : QLatin1Char(',');
    QStringList out;
    QString field;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (out.size() < kRosterFields) {
        field.clear();
        // The quote counts only as the very first character of the field. In a, "b,c" a space
        // comes first, so the comma inside the quotes still separates.
        if (i < n && line.at(i) == QLatin1Char('"')) {
            qsizetype j = i + 1;
            QString inner;
            bool closed = false;
            while (j < n) {
                if (line.at(j) == QLatin1Char('"')) {
                    // This test must come before the closing one, or a doubled quote would end the
                    // field: "a""b" gives a"b.
                    if (j + 1 < n && line.at(j + 1) == QLatin1Char('"')) {
                        inner += QLatin1Char('"');
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                inner += line.at(j++);
            }
            if (closed) {
                // Only a closed quote moves i forward. Otherwise inner is dropped and the field is
                // read again from its quote: an unclosed "ab,c gives the two fields "ab and c.
                field = inner;
                i = j;
            }
            // an unclosed quote is an ordinary character
        }
        const qsizetype s = line.indexOf(sep, i);
        // Text between the closing quote and the next separator is joined to the field, so "ab"c,d
        // gives abc and d.
        field += line.mid(i, s < 0 ? n - i : s - i);
        out << cfJTrim(field);
        // The end is tested after the field is stored, so a separator at the end of the line
        // yields one more, empty field: "a," gives two.
        if (s < 0) break;
        i = s + 1;
    }
    return out;
}

}  // namespace

bool cfRosterErrorValue(const QString& text) {
    static const QSet<QString> errors{QStringLiteral("#NULL!"), QStringLiteral("#DIV/0!"), QStringLiteral("#VALUE!"),
                                      QStringLiteral("#REF!"),  QStringLiteral("#NAME?"),  QStringLiteral("#NUM!"),
                                      QStringLiteral("#N/A")};
    // The whole text must match, letter case included. The test for "#" spares ordinary fields the
    // set lookup.
    return text.startsWith(QLatin1Char('#')) && errors.contains(text);
}

// This one test picks the reading path and the size cap in cfReadRoster, and the name filter of
// the file dialog. A new text kind has to be added here.
bool cfRosterKindIsText(int kind) { return kind == rkStandard || kind == rkSuzuki; }

const QVector<TComboItemClass>& pCreateComboItemArrayList() {
    // Built on the first call and shared from then on. The place in the list must equal ItemNo:
    // cfRosterCellPrompt indexes by item number, and the item boxes use it as their row.
    static const QVector<TComboItemClass> items = [] {
        QVector<TComboItemClass> v;
        auto pCreateComboItemArray = [&v](int no, const char16_t* name, int rule, int len,
                                          std::initializer_list<const char16_t*> words, const char* column) {
            TComboItemClass c;
            c.ItemNo = no;
            c.ItemName = QString::fromUtf16(name);
            c.ItemCheck = rule;
            c.ItemCheckLen = len;
            // Words must be written in the form fMatchItemIndex normalises to: full width, and
            // katakana for hiragana. A word holding のみ instead of ノミ would never match.
            for (const char16_t* w : words) c.MatchList << QString::fromUtf16(w);
            c.SQLColumn = QLatin1String(column);
            v << c;
        };
        pCreateComboItemArray(0, u"", vrNone, 0, {}, "");
        pCreateComboItemArray(1, u"利用者番号", vrUserId, 0, {u"利用者コード", u"利用者番号", u"利用番号", u"ｉｄ"},
                              "id");
        pCreateComboItemArray(2, u"利用者名(姓・名)", vrLength, kRosterNameLen,
                              {u"利用者名", u"利用者", u"名前", u"氏名", u"ｕｓｅｒ＿ｎａｍｅ"}, "user_name");
        // The surname and given name items carry no length rule of their own; pSetSeimei cuts the
        // joined text to kRosterNameLen instead.
        pCreateComboItemArray(3, u"利用者名(姓のみ)", vrNone, 0,
                              {u"利用者名（姓ノミ）", u"利用者名（姓）", u"利用者（姓ノミ）", u"利用者（姓）",
                               u"名前（姓ノミ）", u"名前（姓）", u"氏名（姓ノミ）", u"氏名（姓）"},
                              "user_name");
        pCreateComboItemArray(4, u"利用者名(名のみ)", vrNone, 0,
                              {u"利用者名（名ノミ）", u"利用者名（名）", u"利用者（名ノミ）", u"利用者（名）",
                               u"名前（名ノミ）", u"名前（名）", u"氏名（名ノミ）", u"氏名（名）"},
                              "user_name");
        pCreateComboItemArray(
            5, u"利用者名ヨミ(姓・名)", vrLength, kRosterNameLen,
            {u"利用者名ヨミ", u"利用者ヨミ", u"名前ヨミ", u"氏名ヨミ", u"ｕｓｅｒ＿ｎａｍｅ＿ｙｏｍｉ"},
            "user_name_yomi");
        pCreateComboItemArray(6, u"利用者名ヨミ(姓のみ)", vrNone, 0,
                              {u"利用者名ヨミ（姓ノミ）", u"利用者名ヨミ（姓）", u"利用者ヨミ（姓ノミ）",
                               u"利用者ヨミ（姓）", u"名前ヨミ（姓ノミ）", u"名前ヨミ（姓）", u"氏名ヨミ（姓ノミ）",
                               u"氏名ヨミ（姓）"},
                              "user_name_yomi");
        pCreateComboItemArray(7, u"利用者名ヨミ(名のみ)", vrNone, 0,
                              {u"利用者名ヨミ（名ノミ）", u"利用者名ヨミ（名）", u"利用者ヨミ（名ノミ）",
                               u"利用者ヨミ（名）", u"名前ヨミ（名ノミ）", u"名前ヨミ（名）", u"氏名ヨミ（名ノミ）",
                               u"氏名ヨミ（名）"},
                              "user_name_yomi");
        pCreateComboItemArray(8, u"学年", vrGrade, 0, {u"学年", u"年", u"ｇｒａｄｅ＿ｉｄ"}, "grade_id");
        pCreateComboItemArray(9, u"クラス", vrClass, 0, {u"クラス", u"組", u"ｃｌａｓｓ＿ｉｄ"}, "class_id");
        pCreateComboItemArray(10, u"出席番号", vrAttend, 0, {u"出席番号", u"番号", u"ａｔｔｅｎｄ＿ｎｏ"}, "attend_no");
        pCreateComboItemArray(11, u"性別", vrSex, 0, {u"性別", u"性", u"ｓｅｘ"}, "sex");
        pCreateComboItemArray(12, u"利用者グループ", vrKindUser, 0,
                              {u"利用者グループ", u"利用者権限", u"権限", u"ｋｉｎｄ＿ｕｓｅｒ１＿ｉｄ"},
                              "kind_user1_id");
        pCreateComboItemArray(13, u"学年・クラス", vrGradeClass, 0, {u"学年・クラス", u"年・組"}, "grade_id");
        return v;
    }();
    return items;
}

int fMatchItemIndex(const QString& text) {
    // Spaces go last, once the half-width ones have become full-width. "氏名 (姓のみ)" turns into
    // "氏名（姓ノミ）" and so gives item 3.
    const QString norm = cfHiraToKana(cfHankToZen(text)).remove(QChar(0x3000));
    if (norm.isEmpty()) return 0;
    // Words are compared as a whole, so 利用者名ヨミ is not taken for 利用者名. The first item that matches
    // wins, so a word should stand under one item only.
    for (const TComboItemClass& item : pCreateComboItemArrayList())
        for (const QString& w : item.MatchList)
            if (norm.compare(w, Qt::CaseInsensitive) == 0) return item.ItemNo;
    return 0;
}

QVector<QStringList> cfSplitRosterText(const QString& text) {
    QVector<QStringList> out;
    const int n = text.size();
    int start = 0;
    // one line more than a roster may have is enough for the reader to refuse the file
    while (start < n && out.size() <= kExcelMaxRows) {
        int end = start;
        while (end < n && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n')) ++end;
        const QStringView line = QStringView(text).mid(start, end - start);
        // CR LF counts as one line end. Without this step the LF would end a second, empty line
        // after every real one.
        if (end < n && text.at(end) == QLatin1Char('\r') && end + 1 < n && text.at(end + 1) == QLatin1Char('\n')) ++end;
        start = end + 1;
        // Comment lines are skipped before they are stored, so they do not count towards the row
        // limit. Only a "#" in the very first place counts, not one after a space or a quote.
        if (line.startsWith(QLatin1Char('#'))) continue;
        // An empty line is kept as an empty list; it counts as a line and later becomes a record
        // of 25 empty fields.
        out << (line.isEmpty() ? QStringList() : splitLine(line));
    }
    return out;
}

bool cfDecodeRosterText(const QByteArray& bytes, int charset, QString& text, QString& why) {
    // Any charset value other than rcUtf8 is read as SJIS.
    return cfDecodeTextStrict(bytes, charset == rcUtf8, text, why);
}

bool cfReadRosterSheet(const TExcelBook& book, QVector<QStringList>& rows, int& blankRowWithDataBelow, QString& why) {
    rows.clear();
    blankRowWithDataBelow = 0;
    const int used = book.usedRows();
    for (int r = 1;; ++r) {
        if (r > kExcelMaxRows) {
            why = QStringLiteral("the sheet has more than %1 rows").arg(kExcelMaxRows);
            rows.clear();
            return false;
        }
        QStringList f;
        bool blank = true;
        for (int c = 1; c <= kRosterFields; ++c) {
            f << book.cellText(r, c);
            // Trimming serves the blank test only; the cell text is stored as it came, unlike the
            // fields of a text roster.
            if (blank && !cfJTrim(f.last()).isEmpty()) blank = false;
        }
        if (blank) {
            // The reading stops at the first blank row, but filled rows further down are noted for
            // the caller. With rows 1 to 3 and 6 filled, three rows are returned and
            // blankRowWithDataBelow is 4.
            for (int below = r + 1; below <= used && below <= kExcelMaxRows; ++below)
                if (!book.rowBlank(below, kRosterFields)) {
                    blankRowWithDataBelow = r;
                    break;
                }
            return true;
        }
        // cpExcelReadRow joins the cells by TAB: a row is a comment when its first cell is one
        // (an error value such as "#N/A" is not a comment: the row is kept and shown in error)
        if (f.first().startsWith(QLatin1Char('#')) && !book.cellIsError(r, 1)) continue;
        rows << f;
    }
}

void cpApplyRosterHeader(int kind, const QVector<QStringList>& lines, TRoster& out) {
    // The roster is rebuilt from nothing, so earlier strike-outs, joined names and hand-made
    // assignments are lost.
    out.records.clear();
    out.assign.fill(riNone);
    out.deletedCount = 0;
    for (const QStringList& l : lines) {
        TRosterRecord r;
        r.fields = fitted(l);
        out.records << r;
    }
    if (!lines.isEmpty()) {
        const QStringList& first = lines.first();
        // Items are sought in the first line only, whatever the kind. A line of 学年, 組, 番号 sets the
        // first three positions to 8, 9 and 10.
        for (int i = 0; i < first.size() && i < kRosterFields; ++i) out.assign[i] = fMatchItemIndex(first.at(i));
        // The first field alone decides whether line one is a header. The header stays in the
        // records, struck out, so record indexes still follow the lines read and the user can
        // bring it back.
        if (!first.isEmpty() && fMatchItemIndex(first.at(0)) > 0) {
            out.records.first().deleted = true;
            out.deletedCount = 1;
        }
    }
    // The fixed layout comes last so that it overrules the header words. Positions it does not
    // name keep what the header gave them.
    for (const auto& [pos, item] : fixedLayout(kind)) out.assign[pos - 1] = item;
}

namespace {

// Bytes no text roster holds: NUL and the other control characters but TAB, line ends,
// form feed and the end-of-file mark of old editors.
bool looksBinary(const QByteArray& b) {
    for (char ch : b) {
        // The cast matters: where char is signed, the lead byte of a Japanese character would be
        // negative and pass for a control byte.
        const uchar c = uchar(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) return true;
    }
    return false;
}

bool allBlank(const QVector<QStringList>& lines) {
    // True for an empty list too, so a file of nothing but "#" lines is refused in the same way as
    // an empty one.
    for (const QStringList& l : lines)
        for (const QString& f : l)
            if (!cfJTrim(f).isEmpty()) return false;
    return true;
}

}  // namespace

namespace {

TReadResult refuseRoster(TRosterFileError& err, QString& why, const char* code, const QString& reason,
                         const QString& arg = QString()) {
    // err.kind is left alone, so a caller that wants another kind than the default "E" sets it
    // before or after this call. reason may be why itself.
    err.code = QLatin1String(code);
    err.arg = arg;
    why = reason;
    return TReadResult::Failed;
}

// The lines read, whichever the kind: refused when they hold nothing, else the header rule.
TReadResult rosterFromLines(int kind, const QVector<QStringList>& lines, TRoster& out, QString& why,
                            TRosterFileError& err) {
    const int blank = out.blankRowWithDataBelow;
    // A sheet whose first row is blank arrives here with no lines and is refused, even when
    // blankRowWithDataBelow is set; the reset clears that number as well.
    if (allBlank(lines)) {
        out = TRoster{};
        return refuseRoster(err, why, "00403", QStringLiteral("the file holds no roster line"));
    }
    cpApplyRosterHeader(kind, lines, out);
    out.blankRowWithDataBelow = blank;
    return TReadResult::Read;
}

}  // namespace

TReadResult cfReadRosterText(const QByteArray& bytes, int kind, int charset, TRoster& out, QString& why,
                             TRosterFileError& err) {
    out = TRoster{};
    // Tested on the raw bytes before decoding, so that a workbook or an image is reported as not
    // text rather than as a wrong code page. UTF-16 text fails here too, by the NUL bytes of its
    // ASCII characters.
    if (looksBinary(bytes))
        return refuseRoster(err, why, "00401", QStringLiteral("the file holds control bytes: not a text file"));
    QString decoded;
    if (!cfDecodeRosterText(bytes, charset, decoded, why))
        return refuseRoster(err, why, "00402", why,
                            charset == rcUtf8 ? QStringLiteral("UTF-8") : QStringLiteral("SJIS"));
    const QVector<QStringList> lines = cfSplitRosterText(decoded);
    if (lines.size() > kExcelMaxRows)
        return refuseRoster(err, why, "00406", QStringLiteral("more than %1 lines").arg(kExcelMaxRows),
                            QString::number(kExcelMaxRows));
    return rosterFromLines(kind, lines, out, why, err);
}

TReadResult cfReadRosterBook(TExcelBook& book, int kind, const TSheetChooser& chooser, TRoster& out, QString& why,
                             TRosterFileError& err) {
    out = TRoster{};
    if (book.sheetNames().isEmpty())
        return refuseRoster(err, why, "00405", QStringLiteral("the workbook has no sheet"));
    int sheet = 1;
    // A single sheet is taken without asking. With several, a missing chooser counts as a
    // cancelled choice, and Cancelled leaves why and err untouched.
    if (book.sheetNames().size() != 1) {
        sheet = chooser ? chooser(book) : 0;
        if (sheet <= 0) return TReadResult::Cancelled;
    }
    if (!book.activate(sheet)) return refuseRoster(err, why, "00405", QStringLiteral("the sheet cannot be read"));
    QVector<QStringList> lines;
    if (!cfReadRosterSheet(book, lines, out.blankRowWithDataBelow, why))
        return refuseRoster(err, why, "00406", why, QString::number(kExcelMaxRows));
    return rosterFromLines(kind, lines, out, why, err);
}

TReadResult cfReadRoster(const QString& path, int kind, int charset, const TSheetChooser& chooser, TRoster& out,
                         QString& why, TRosterFileError* error) {
    out = TRoster{};
    TRosterFileError ignored;
    // A null error pointer is replaced by a local, so the code below can fill err without testing
    // for it.
    TRosterFileError& err = error ? *error : ignored;
    err = TRosterFileError{};
    const QFileInfo info(path);
    const bool text = cfRosterKindIsText(kind);
    const archive::TArchiveLimits caps = archive::archiveLimits();
    const qint64 cap = text ? caps.maxTextFileBytes : caps.maxWorkbookBytes;
    TReadResult res = TReadResult::Failed;
    if (!info.isFile()) {
        err.kind = QStringLiteral("I");
        res = refuseRoster(err, why, "00033", QStringLiteral("the file does not exist"));
    } else if (info.size() > cap) {
        // The message takes the cap in units of 1,048,576 bytes, rounded down: a cap of 10485760
        // shows as 10. The logged reason gives the bytes.
        res = refuseRoster(err, why, "00404", QStringLiteral("the file is larger than %1 bytes").arg(cap),
                           QString::number(cap >> 20));
    } else if (text) {
        QByteArray bytes;
        // The cap is passed on because the file may grow after the size test. The failure branch
        // makes a new QFileInfo, since info may still hold the old size.
        if (archive::readWholeFile(path, bytes, cap))
            res = cfReadRosterText(bytes, kind, charset, out, why, err);
        else if (QFileInfo(path).size() > cap)  // grown since it was looked at
            res = refuseRoster(err, why, "00404", QStringLiteral("the file is larger than %1 bytes").arg(cap),
                               QString::number(cap >> 20));
        else
            res = refuseRoster(err, why, "00407", QStringLiteral("the file cannot be read"));
    } else {
        TExcelBook book;
        if (!book.open(path)) {
            why = book.errorString();
            err.code = QStringLiteral("00405");
            return TReadResult::Failed;
        }
        res = cfReadRosterBook(book, kind, chooser, out, why, err);
    }
    // The readers above give reasons without a path, so it is put in front here, once, and only
    // for a failure.
    if (res == TReadResult::Failed) why = path + QStringLiteral(": ") + why;
    return res;
}

void cpShowRosterFileError(QWidget* owner, const QString& why, const TRosterFileError& error) {
    // An error without a code is still shown, under 00405.
    cpSetSysErrLog2(owner, why);
    cfMsgBox(owner, error.kind, error.code.isEmpty() ? QStringLiteral("00405") : error.code, mtError, mbOK, QString(),
             error.arg);
}

std::array<int, kRosterFields> pCheckComboBoxValue(const TRosterAssign& a) {
    std::array<int, kRosterFields> flag{};
    QHash<int, int> count;
    // riNone is not counted: any number of positions may be left unassigned.
    for (int item : a)
        if (item != riNone) ++count[item];
    auto has = [&](int item) { return count.value(item) > 0; };
    auto mark = [&](int item) {
        for (int i = 0; i < kRosterFields; ++i)
            if (a[i] == item) flag[i] = 1;
    };
    // An item used twice marks all its positions: riGrade at indexes 0 and 3 sets flag[0] and
    // flag[3].
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > 1) mark(it.key());
    // A combined item and one of its parts exclude each other, wherever they stand. riSurname
    // beside riGivenName is no pair here and stays allowed.
    const int pairs[][2] = {{riGradeClass, riGrade}, {riGradeClass, riClass}, {riName, riSurname},
                            {riName, riGivenName},   {riYomi, riSurnameYomi}, {riYomi, riGivenYomi}};
    for (const auto& p : pairs)
        if (has(p[0]) && has(p[1])) {
            mark(p[0]);
            mark(p[1]);
        }
    return flag;
}

bool cfRosterHasConflict(const TRosterAssign& a) {
    for (int f : pCheckComboBoxValue(a))
        if (f) return true;
    return false;
}

void cpToggleRosterRecord(TRoster& roster, int record) {
    // record must be a valid index. Changing deleted anywhere else without the count would put
    // deletedCount out of step.
    TRosterRecord& r = roster.records[record];
    r.deleted = !r.deleted;
    roster.deletedCount += r.deleted ? 1 : -1;
}

void pSetSeimei(TRoster& roster) {
    // Gives the first position holding the item, or -1. When an item is assigned twice, the later
    // position is ignored.
    auto firstField = [&](int item) {
        for (int i = 0; i < kRosterFields; ++i)
            if (roster.assign[i] == item) return i;
        return -1;
    };
    const int sur = firstField(riSurname), given = firstField(riGivenName);
    const int surY = firstField(riSurnameYomi), givenY = firstField(riGivenYomi);
    auto join = [](const TRosterRecord& r, int a, int b) {
        const QString x = a < 0 ? QString() : r.fields.at(a);
        const QString y = b < 0 ? QString() : r.fields.at(b);
        // The space is added only between two filled parts: "A" and "B" give "A B", while "A" and
        // an empty part give "A". With neither column assigned the result is empty and replaces
        // any earlier name.
        if (!x.isEmpty() && !y.isEmpty()) return cfRosterCut(x + QLatin1Char(' ') + y, kRosterNameLen);
        return cfRosterCut(x.isEmpty() ? y : x, kRosterNameLen);
    };
    for (TRosterRecord& r : roster.records) {
        r.name = join(r, sur, given);
        r.yomi = join(r, surY, givenY);
    }
}

}  // namespace bokla
