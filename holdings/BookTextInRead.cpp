/*
 * Turns the text of a holdings import file into rows and keeps them in the work table
 * tmp_book_textin, separated by library code and client key. Bytes are read under a size cap,
 * decoded to lines, and handed to a parser that gives out one row per data line. pSetGridValue
 * drives an import: it clears the old rows, then parses, checks and inserts a batch at a time. The
 * other functions load, update or delete what was stored. The column lists at the top are shared
 * by the parser, the SQL text and the loader, so their order and names bind all three.
 */
#include "holdings/BookTextInRead.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <utility>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/TextFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "platform/archive/Limits.h"

namespace bokla {

// The index in this list is the column index in a file line, so an entry added or removed in the
// middle shifts every field after it. The empty name at index 1 keeps that column's place without
// storing it; the parser looks there for the keyword mark.
const QStringList C_TEXTIN_FIELDS = {QStringLiteral("rece_date"),    QString(),
                                     QStringLiteral("accn"),         QStringLiteral("title"),
                                     QStringLiteral("title_yomi"),   QStringLiteral("sub_title"),
                                     QStringLiteral("serise"),       QStringLiteral("serise_yomi"),
                                     QStringLiteral("vol_no"),       QStringLiteral("class_mark"),
                                     QStringLiteral("auth_mark"),    QStringLiteral("vol_mark"),
                                     QStringLiteral("isbn"),         QStringLiteral("writer"),
                                     QStringLiteral("writer_yomi"),  QStringLiteral("publica"),
                                     QStringLiteral("publica_yomi"), QStringLiteral("possess"),
                                     QStringLiteral("recept"),       QStringLiteral("estimate"),
                                     QStringLiteral("pubyear"),      QStringLiteral("price"),
                                     QStringLiteral("size"),         QStringLiteral("page"),
                                     QStringLiteral("marc_no"),      QStringLiteral("ren_id"),
                                     QStringLiteral("chuki"),        QStringLiteral("sub_title_yomi"),
                                     QStringLiteral("naiyou"),       QStringLiteral("naiyou_yomi"),
                                     QStringLiteral("keyword"),      QStringLiteral("keyword_yomi"),
                                     QStringLiteral("note1"),        QStringLiteral("note2"),
                                     QStringLiteral("putplace")};

// The file's named columns, then three that no file column supplies: the parser derives book_kind,
// sets media to a constant and gathers book_keyword from keyword lines.
static QStringList textColumns() {
    QStringList l;
    for (const QString& f : C_TEXTIN_FIELDS)
        if (!f.isEmpty()) l << f;
    l << QStringLiteral("book_kind") << QStringLiteral("media") << QStringLiteral("book_keyword");
    return l;
}
// Built from C_TEXTIN_FIELDS during static initialization, which runs in order of definition
// within a file, so it has to stay below that list.
const QStringList C_TEXTIN_TEXTS = textColumns();

const QStringList C_TEXTIN_FLAGS = {QStringLiteral("rece_date_flg"),  QStringLiteral("accn_flg"),
                                    QStringLiteral("class_mark_flg"), QStringLiteral("isbn_flg"),
                                    QStringLiteral("writer_flg"),     QStringLiteral("possess_flg"),
                                    QStringLiteral("recept_flg"),     QStringLiteral("estimate_flg"),
                                    QStringLiteral("marc_no_flg"),    QStringLiteral("putplace_flg")};

// Cuts control characters and ASCII spaces from both ends. A full-width space is not cut from a
// text that has other characters, but a text of nothing except spaces of either width becomes
// empty.
QString fTrim(const QString& value) {
    qsizetype b = 0, e = value.size();
    while (b < e && value.at(b).unicode() <= 0x20) ++b;
    while (e > b && value.at(e - 1).unicode() <= 0x20) --e;
    const QString t = value.mid(b, e - b);
    for (QChar c : t)
        if (c != QChar(0x20) && c != QChar(0x3000)) return t;
    return QString();
}

// An index beyond the line's last field gives an empty string, so a short line simply has empty
// trailing columns.
QString fGetStringItem(const QStringList& fields, int index, bool trim) {
    if (index < 0 || index >= fields.size()) return QString();
    return trim ? fTrim(fields.at(index)) : fields.at(index);
}

// One tab anywhere makes the whole line tab-separated and leaves its commas as data: "a,b", a tab
// and "c" give two fields. Quotes have no meaning here, so a comma inside quotes still splits a
// line without tabs.
QStringList cfSplitTextInLine(const QString& line) {
    return line.split(line.contains(QLatin1Char('\t')) ? QLatin1Char('\t') : QLatin1Char(','));
}

// The tests run from cheap to costly: existence and size are settled before any byte is read. A
// failure is reported through code, p1 and why.
TPickedFile cfReadPickedFile(const QString& path) {
    TPickedFile f;
    const QFileInfo info(path);
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    if (!info.isFile()) {
        f.code = QStringLiteral("00033");
        f.why = path + QStringLiteral(": the file does not exist");
    } else if (info.size() > cap) {
        f.code = QStringLiteral("00613");
        // The shift by 20 turns bytes into mebibytes for the message: a cap of 10485760 would show
        // as 10.
        f.p1 = QString::number(cap >> 20);
        f.why = QStringLiteral("%1: %2 bytes, more than the %3 bytes a text file may have")
                    .arg(path)
                    .arg(info.size())
                    .arg(cap);
    } else if (!archive::readWholeFile(path, f.bytes, cap)) {
        f.code = QStringLiteral("00614");
        f.why = path + QStringLiteral(": the file cannot be read");
    } else if (f.bytes.isEmpty()) {
        f.code = QStringLiteral("00616");
        f.why = path + QStringLiteral(": the file is empty");
    }
    // A failed read may have left part of the content, so a result with an error carries no bytes.
    if (!f.ok()) f.bytes.clear();
    return f;
}

// The encoding is chosen in a fixed order: the user's choice, "UTF8" in the file name or a UTF-8
// byte-order mark lead to strict UTF-8, another byte-order mark to the encoding it names, and the
// rest to the strict decoder's non-UTF-8 mode. On failure lines stays empty and why says what went
// wrong.
bool cfTextInDecode(const QByteArray& bytes, const QString& fileName, bool utf8Choice, QStringList& lines,
                    QString& why) {
    lines.clear();
    // Only the last path part is tested, so a folder with UTF8 in its name does not decide the
    // encoding.
    const QString base = fileName.section(QLatin1Char('/'), -1);
    QString text;
    const auto bom = QStringConverter::encodingForData(bytes);
    if (utf8Choice || base.contains(QLatin1String("UTF8"), Qt::CaseInsensitive) || bom == QStringConverter::Utf8) {
        if (!cfDecodeTextStrict(bytes, true, text, why)) return false;
    } else if (bom) {
        // Stateless makes a sequence cut off at the end of the data an error instead of something
        // held back for a next call.
        QStringDecoder dec(*bom, QStringDecoder::Flag::Stateless);
        text = dec(bytes);
        // The conversion happens when the result is assigned to text, so the error state means
        // something only after that line.
        if (dec.hasError()) {
            why = QStringLiteral("the file is not text in the encoding its byte-order mark names");
            return false;
        }
        // A mark left in the text would become the first character of the first line and hide a
        // leading semicolon from the header tests.
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    } else if (!cfDecodeTextStrict(bytes, false, text, why)) {
        return false;
    }
    // Pairs go first: replacing single carriage returns before them would make two breaks of each
    // CR LF and add a blank line, which the parser counts in its row numbers.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Blank lines inside the text are kept because they count towards row numbers. "a" with two
    // breaks after it splits into three parts and keeps two, "a" and an empty line.
    lines = text.split(QLatin1Char('\n'));
    // The line break after the last line opens no further line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return true;
}

// The reason of a failure is dropped here, so an undecodable file looks the same as one without
// lines; cfReadTextInFile keeps the two apart.
QStringList cfTextInLines(const QByteArray& bytes, const QString& fileName, bool utf8Choice) {
    QStringList lines;
    QString why;
    cfTextInDecode(bytes, fileName, utf8Choice, lines, why);
    return lines;
}

// Joins reading and decoding, with either step's failure in the same three fields. The lines are
// empty whenever code is set.
TTextInFileLines cfReadTextInFile(const QString& path, bool utf8Choice) {
    TTextInFileLines out;
    const TPickedFile f = cfReadPickedFile(path);
    if (!f.ok()) {
        out.code = f.code;
        out.p1 = f.p1;
        out.why = f.why;
        return out;
    }
    QString why;
    if (!cfTextInDecode(f.bytes, path, utf8Choice, out.lines, why)) {
        const QString base = path.section(QLatin1Char('/'), -1);
        out.code = QStringLiteral("00615");
        // The choice and the file name are tested as in cfTextInDecode; a change to that rule has
        // to be made here too.
        out.p1 = utf8Choice || base.contains(QLatin1String("UTF8"), Qt::CaseInsensitive) ? QStringLiteral("UTF-8")
                                                                                         : QStringLiteral("Shift-JIS");
        out.why = path + QStringLiteral(": ") + why;
    }
    return out;
}

// Compares the kind marks in the leading semicolon lines with the kind the user chose. It accepts
// no mark with choice 0, or exactly one mark that belongs to the choice. With chosenKind 2, a
// single ";紛失" gives dataKind 2, while ";除籍", a second mark or no mark is refused. Outside the
// extended form nothing is tested and the kind is 0.
bool fCheckFileKind(const QStringList& lines, bool extended, int chosenKind, int& dataKind) {
    dataKind = 0;
    if (!extended) return true;
    static const char16_t* const names[] = {u";不明", u";紛失", u";除籍"};
    int count = 0;
    bool chosenSeen = false;
    for (const QString& line : lines) {
        // The header ends at the first line without a semicolon, so marks further down are not
        // seen.
        if (!line.startsWith(QLatin1Char(';'))) break;
        for (int k = 1; k <= 3; ++k) {
            // Occurrences are counted, not lines, so the same mark twice on one line makes 2 and
            // is refused.
            const qsizetype n = line.count(QString::fromUtf16(names[k - 1]));
            count += int(n);
            if (n > 0 && k == chosenKind) chosenSeen = true;
        }
    }
    if (count == 0 && chosenKind == 0) return true;
    if (count == 1 && chosenSeen) {
        dataKind = chosenKind;
        return true;
    }
    return false;
}

// The three suppressing lines must match as a whole; one with an extra field or trailing space has
// no effect. Default lines are split and take their values from the fields after the head.
void pReadDirective(const QString& line, TTextInDirectives& d) {
    if (line == QStringLiteral(";抑制：未知の場所")) {
        d.possessOff = true;
        return;
    }
    if (line == QStringLiteral(";抑制：未知の受入先")) {
        d.receptOff = true;
        return;
    }
    if (line == QStringLiteral(";抑制：未知の財源")) {
        d.estimateOff = true;
        return;
    }
    const QStringList f = cfSplitTextInLine(line);
    const QString head = f.value(0);
    if (head == QStringLiteral(";デフォルト場所")) {
        // Place and shelf are taken together from the first line that names a place. A later line
        // cannot change the shelf alone, which would pair it with another line's place.
        if (d.place.isEmpty()) {
            d.place = f.value(1);
            d.shelf = f.value(2);
        }
    } else if (head == QStringLiteral(";デフォルト受入先")) {
        if (d.recept.isEmpty()) d.recept = f.value(1);
    } else if (head == QStringLiteral(";デフォルト財源")) {
        if (d.estimate.isEmpty()) d.estimate = f.value(1);
    }
}

// Only the first two characters after trimming count, in either case: "nn123" is マーク. An empty
// number falls to 独自.
QString cfTextInBookKind(const QString& marcNo) {
    const QString k = marcNo.trimmed().left(2).toUpper();
    if (k == QLatin1String("NN")) return QStringLiteral("マーク");
    if (k == QLatin1String("NX")) return QStringLiteral("修正");
    return QStringLiteral("独自");
}

// Consumes the leading semicolon lines at once, so directives() is complete before the first call
// of next(). In a data-kind file each such line becomes a numbered row holding only its first
// field as accn. Otherwise these lines take no row number, and outside the extended form they are
// skipped unread.
TTextInParser::TTextInParser(const QStringList& lines, const TTextInReadOptions& opt)
    : mLines(lines), mOpt(opt), mKindFile(opt.extended && opt.dataKind != 0) {
    for (; mLine < lines.size() && lines.at(mLine).startsWith(QLatin1Char(';')); ++mLine) {
        if (mKindFile) {
            TTextInRow r;
            r.rowNo = mCounter++;
            r.text.insert(QStringLiteral("accn"), cfSplitTextInLine(lines.at(mLine)).value(0));
            mHeaderRows << r;
        } else if (opt.extended) {
            pReadDirective(lines.at(mLine), mDirectives);
        }
    }
}

// Gives out the header rows first, then the data rows. A data row is held in mPending until the
// following data line or the end of the file, because keyword lines after it still add to it.
bool TTextInParser::next(TTextInRow& out) {
    if (mHeaderNext < mHeaderRows.size()) {
        out = std::move(mHeaderRows[mHeaderNext++]);
        if (mHeaderNext == mHeaderRows.size()) mHeaderRows.clear();
        return true;
    }
    const TTextInDirectives& d = mDirectives;
    // The counter moves with the line, also over blank and keyword lines. If a data line has
    // number 5 and one keyword line follows, the next data line is row 7.
    for (; mLine < mLines.size(); ++mLine, ++mCounter) {
        const QString& line = mLines.at(mLine);
        // A blank line carries nothing: it only counts.
        if (line.trimmed().isEmpty()) continue;
        const QStringList f = cfSplitTextInLine(line);
        if (f.size() >= 2 && f.at(1).toLower() == QLatin1String("m20_keyword")) {
            // A keyword line before any data line has no row to join.
            if (!mPending) continue;
            QString& kw = mPending->text[QStringLiteral("book_keyword")];
            // Each keyword line adds two tab-separated parts, and a missing part stays empty but
            // keeps its tab, so the pairs stay in step. Lines with a, b and then c alone give a,
            // b, c and an empty fourth part.
            QString pair = f.value(2) + QLatin1Char('\t') + f.value(3);
            if (f.size() == 3) pair = f.value(2) + QLatin1Char('\t');
            if (f.size() == 2) pair = QStringLiteral("\t");
            if (!kw.isEmpty()) kw += QLatin1Char('\t');
            kw += pair;
            continue;
        }
        TTextInRow r;
        r.rowNo = mCounter;
        r.text.reserve(C_TEXTIN_TEXTS.size());
        // Every named column gets an entry, even where the line is too short. Only book_keyword
        // can be absent from a data row, and it is then stored as NULL.
        for (int n = 0; n < C_TEXTIN_FIELDS.size(); ++n)
            if (!C_TEXTIN_FIELDS.at(n).isEmpty()) r.text.insert(C_TEXTIN_FIELDS.at(n), fGetStringItem(f, n, true));
        r.text.insert(QStringLiteral("book_kind"), cfTextInBookKind(r[QStringLiteral("marc_no")]));
        // This entry also tells data rows from header rows: pSetGridValue treats a row without it
        // as a possible header.
        r.text.insert(QStringLiteral("media"), QStringLiteral("図書"));
        if (mOpt.extended && !mKindFile) {
            // Defaults replace only fields that are empty after trimming; a value in the file
            // wins.
            auto fill = [&](const char* col, const QString& def) {
                QString& v = r.text[QString::fromLatin1(col)];
                if (v.isEmpty()) v = def;
            };
            fill("possess", d.place);
            fill("putplace", d.shelf);
            fill("recept", d.recept);
            fill("estimate", d.estimate);
        }
        // A row is complete when the next data line (or the end) shows that no keyword line follows.
        const bool had = mPending.has_value();
        if (had) out = std::move(*mPending);
        mPending = std::move(r);
        if (had) {
            // The return skips the loop's own step, so line and counter are moved here. Without
            // this the same line would be parsed again and its row given out twice.
            ++mLine;
            ++mCounter;
            return true;
        }
    }
    // The last data row has no successor to push it out, so it leaves here; the call after that
    // finds nothing pending and ends the parse.
    if (!mPending) return false;
    out = std::move(*mPending);
    mPending.reset();
    return true;
}

// Holds all rows in memory and touches no database. The directives can be taken before the loop
// because the parser's constructor has already read them.
TTextInFile cfParseTextIn(const QStringList& lines, const TTextInReadOptions& opt) {
    TTextInFile out;
    TTextInParser parser(lines, opt);
    out.directives = parser.directives();
    TTextInRow r;
    while (parser.next(r)) out.rows << std::move(r);
    return out;
}

namespace {

// The one place that fixes the column order: texts, flags, then the two counts. The prefix makes
// the same list serve as placeholders with ":" or as columns of the unnested rows with "r.".
QString columnList(const QString& prefix = QString()) {
    QStringList l;
    for (const QString& c : C_TEXTIN_TEXTS) l << prefix + c;
    for (const QString& c : C_TEXTIN_FLAGS) l << prefix + c;
    l << prefix + QStringLiteral("worning_count") << prefix + QStringLiteral("error_count");
    return l.join(QStringLiteral(", "));
}

// Binds the full set of names that both the insert and the update use. A text the row has no entry
// for goes in as NULL, which keeps it distinct from an empty one.
void bindRow(db::Query& q, const TTextInRow& row) {
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("ck"), cfGetClientKey());
    q.bind(QStringLiteral("row_no"), row.rowNo);
    for (const QString& c : C_TEXTIN_TEXTS) {
        auto it = row.text.constFind(c);
        if (it == row.text.constEnd())
            q.bindNull(c);
        else
            q.bind(c, *it);
    }
    for (const QString& c : C_TEXTIN_FLAGS) q.bind(c, row.flg(c));
    q.bind(QStringLiteral("worning_count"), row.worning_count);
    q.bind(QStringLiteral("error_count"), row.error_count);
}

}  // namespace

// The update finds its row by library, client key and row number, and changes nothing when that
// row is not stored.
void cpStoreTextInRow(const TTextInRow& row, bool insert) {
    static const QString ins = QStringLiteral("insert into tmp_book_textin (lib_id, client_key, row_no, ") +
                               columnList() + QStringLiteral(") values (:lib, :ck, :row_no, ") +
                               columnList(QStringLiteral(":")) + QStringLiteral(")");
    static const QString upd = [] {
        QStringList sets;
        for (const QString& c : C_TEXTIN_TEXTS + C_TEXTIN_FLAGS) sets << c + QStringLiteral(" = :") + c;
        sets << QStringLiteral("worning_count = :worning_count") << QStringLiteral("error_count = :error_count");
        return QStringLiteral("update tmp_book_textin set ") + sets.join(QStringLiteral(", ")) +
               QStringLiteral(" where lib_id = :lib and client_key = :ck and row_no = :row_no");
    }();
    db::Query q(*pconMain);
    q.setSql(insert ? ins : upd);
    bindRow(q, row);
    q.exec();
}

namespace {

// Rows a statement when the rows of a file are stored.
constexpr qsizetype kTextInStoreBatch = 500;

// The work table's columns in their order, as a row value of its type lists them.
QStringList workColumns() {
    // A row value must list exactly the columns of its type in their order, so they are asked from
    // the PostgreSQL catalogue. System columns have numbers below 1, and dropped columns keep an
    // entry there, hence the two conditions.
    QStringList cols;
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select attname from pg_attribute where attrelid = cast('tmp_book_textin' as regclass)"
                            " and attnum > 0 and not attisdropped order by attnum"));
    q.open();
    for (; !q.eof(); q.next()) cols << q.value(0).toString();
    return cols;
}

// The rows as the text of an array of the work table's row type: every text the row has (empty
// too) quoted, a text it lacks and the columns it does not fill left empty (NULL). A field's
// double quote or backslash is escaped for the row value and again for the array.
QString rowsArray(const QList<TTextInRow>& rows, const QStringList& columns) {
    enum Kind { None, RowNo, Text, Flag, Warnings, Errors };
    struct Col {
        Kind kind;
        QString name;
    };
    // Each column's kind is settled once, before the loop over the rows. Columns of kind None,
    // such as lib_id and client_key, stay NULL in the array; the statement supplies those two from
    // its own parameters.
    QList<Col> cols;
    for (const QString& c : columns) {
        Kind k = None;
        if (c == QLatin1String("row_no"))
            k = RowNo;
        else if (C_TEXTIN_TEXTS.contains(c))
            k = Text;
        else if (C_TEXTIN_FLAGS.contains(c))
            k = Flag;
        else if (c == QLatin1String("worning_count"))
            k = Warnings;
        else if (c == QLatin1String("error_count"))
            k = Errors;
        cols << Col{k, c};
    }
    QString out;
    // The string's size is its capacity while it is being filled, and used is the part already
    // written.
    qsizetype used = 0;
    // Room for at least n more characters; the pointer to write them at.
    auto room = [&](qsizetype n) {
        // Growing may move the buffer, so a pointer from an earlier call is stale afterwards; w is
        // taken anew from each call.
        if (out.size() < used + n) out.resize(std::max(out.size() * 2, used + n));
        return reinterpret_cast<char16_t*>(out.data()) + used;
    };
    auto number = [](char16_t* w, int v) {
        char buf[12];
        int len = 0;
        // Negating as unsigned also works for the smallest int, whose positive value does not fit
        // an int.
        unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
        do buf[len++] = char('0' + u % 10);
        while ((u /= 10) != 0);
        if (v < 0) *w++ = u'-';
        while (len > 0) *w++ = char16_t(buf[--len]);
        return w;
    };
    auto latin = [](char16_t* w, const char* s) {
        while (*s) *w++ = char16_t(*s++);
        return w;
    };
    char16_t* w = room(2);
    *w++ = u'{';
    used = 1;
    QList<const QString*> texts(cols.size(), nullptr);
    for (qsizetype n = 0; n < rows.size(); ++n) {
        const TTextInRow& r = rows.at(n);
        texts.fill(nullptr);
        // An upper bound for the row, since the writing below tests no limits. 8 covers the comma
        // and brackets around the row, and 16 per column covers a comma with either a sign and ten
        // digits or the quotes of a text. A character takes at most four places: three backslashes
        // and itself.
        qsizetype need = 8 + cols.size() * 16;
        for (qsizetype i = 0; i < cols.size(); ++i) {
            if (cols.at(i).kind != Text) continue;
            auto it = r.text.constFind(cols.at(i).name);
            if (it == r.text.constEnd()) continue;
            texts[i] = &*it;
            need += it->size() * 4;
        }
        w = room(need);
        if (n > 0) *w++ = u',';
        w = latin(w, "\"(");
        for (qsizetype i = 0; i < cols.size(); ++i) {
            if (i > 0) *w++ = u',';
            const Col& c = cols.at(i);
            switch (c.kind) {
            case None:
                break;
            case RowNo:
                w = number(w, r.rowNo);
                break;
            case Flag:
                w = number(w, r.flg(c.name));
                break;
            case Warnings:
                w = number(w, r.worning_count);
                break;
            case Errors:
                w = number(w, r.error_count);
                break;
            case Text: {
                if (!texts.at(i)) break;
                w = latin(w, "\\\"");
                for (const QChar ch : *texts.at(i)) {
                    // A quote in a text is written as three backslashes and the quote. The array
                    // reader turns that into one backslash and the quote, and the row reader into
                    // the quote alone. A backslash becomes four and comes back as one in the same
                    // way.
                    if (ch == u'"' || ch == u'\\') w = latin(w, "\\\\\\");
                    *w++ = ch.unicode();
                }
                w = latin(w, "\\\"");
                break;
            }
            }
        }
        w = latin(w, ")\"");
        used = w - reinterpret_cast<char16_t*>(out.data());
    }
    w = room(1);
    *w++ = u'}';
    // Cuts off the spare room; without this the unused tail would be sent as part of the array.
    out.resize(used + 1);
    return out;
}

// Rows in one statement, as cpStoreTextInRow stores each; a batch the database refuses is stored
// row by row.
void storeRows(const QList<TTextInRow>& rows, bool insert) {
    if (rows.isEmpty()) return;
    static const QString ins = QStringLiteral("insert into tmp_book_textin (lib_id, client_key, row_no, ") +
                               columnList() + QStringLiteral(") select :lib, :ck, r.row_no, ") +
                               columnList(QStringLiteral("r.")) +
                               QStringLiteral(" from unnest(cast(:rows as tmp_book_textin[])) r");
    static const QString upd = [] {
        QStringList sets;
        // The column names are cut back out of columnList, so the separator here must match the
        // one it joins with.
        for (const QString& c : columnList().split(QStringLiteral(", "))) sets << c + QStringLiteral(" = r.") + c;
        return QStringLiteral("update tmp_book_textin t set ") + sets.join(QStringLiteral(", ")) +
               QStringLiteral(" from unnest(cast(:rows as tmp_book_textin[])) r"
                              " where t.lib_id = :lib and t.client_key = :ck and t.row_no = r.row_no");
    }();
    try {
        const QString array = rowsArray(rows, workColumns());
        db::Query q(*pconMain);
        q.setSql(insert ? ins : upd);
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("ck"), cfGetClientKey());
        q.bind(QStringLiteral("rows"), array);
        q.exec();
        return;
    } catch (const db::DbError&) {
        // After an error PostgreSQL refuses every further statement until the transaction is
        // rolled back. Storing row by row would then fail with that refusal and hide the real
        // cause.
        if (pconMain->inTransaction()) throw;  // the caller's transaction is spoilt: its error stands
    }
    // Outside a transaction the failed statement left nothing behind, so no row is inserted twice.
    // A row that is refused again raises its own error, and the rows before it stay stored.
    for (const TTextInRow& r : rows) cpStoreTextInRow(r, insert);
}

void storeTextInRows(const QList<TTextInRow>& rows) { storeRows(rows, true); }

}  // namespace

// Updates only: rows that are not yet in the work table are not added.
void cpStoreTextInRows(const QList<TTextInRow>& rows) { storeRows(rows, false); }

QList<TTextInRow> cfLoadTextInRows(const QString& extraWhere) { return cfLoadTextInRows(extraWhere, -1, 0); }

// For paging, pass the last row number of the previous page as afterRowNo. A negative afterRowNo
// or a limit of 0 or less switches that bound off. The parentheses around extraWhere keep an "or"
// in it from reaching rows of another library or client.
QList<TTextInRow> cfLoadTextInRows(const QString& extraWhere, int afterRowNo, int limit) {
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select row_no, ") + columnList() +
             QStringLiteral(" from tmp_book_textin where lib_id = :lib and client_key = :ck") +
             (extraWhere.isEmpty() ? QString() : QStringLiteral(" and (") + extraWhere + QStringLiteral(")")) +
             (afterRowNo >= 0 ? QStringLiteral(" and row_no > :after") : QString()) +
             QStringLiteral(" order by row_no") + (limit > 0 ? QStringLiteral(" limit :limit") : QString()));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("ck"), cfGetClientKey());
    if (afterRowNo >= 0) q.bind(QStringLiteral("after"), afterRowNo);
    if (limit > 0) q.bind(QStringLiteral("limit"), limit);
    q.open();
    // By position, in the order of the select list: row_no, the texts, the flags, the counts.
    QList<TTextInRow> rows;
    // With 37 texts and 10 flags, row_no is value 0, the texts are 1 to 37, the flags 38 to 47 and
    // the counts 48 and 49.
    const int texts = int(C_TEXTIN_TEXTS.size()), flags = int(C_TEXTIN_FLAGS.size());
    for (; !q.eof(); q.next()) {
        TTextInRow r;
        r.rowNo = q.value(0).toInt();
        for (int i = 0; i < texts; ++i) {
            const QVariant v = q.value(1 + i);
            // A NULL gets no entry, so a row loaded and stored again keeps its NULLs.
            if (!v.isNull()) r.text.insert(C_TEXTIN_TEXTS.at(i), v.toString());
        }
        for (int i = 0; i < flags; ++i) r.flag.insert(C_TEXTIN_FLAGS.at(i), q.value(1 + texts + i).toInt());
        r.worning_count = q.value(1 + texts + flags).toInt();
        r.error_count = q.value(2 + texts + flags).toInt();
        rows << std::move(r);
    }
    return rows;
}

// Without a condition this removes all rows of the current library and client key.
void cpDeleteTextInRows(const QString& extraWhere) {
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("delete from tmp_book_textin where lib_id = :lib and client_key = :ck") +
             (extraWhere.isEmpty() ? QString() : QStringLiteral(" and (") + extraWhere + QStringLiteral(")")));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("ck"), cfGetClientKey());
    q.exec();
}

// The order of the calls matters: directives are handed over before any row is checked, and
// prepare sees a whole batch before check sees its rows. Rows of an earlier import are deleted
// even if the new file gives none.
TTextInDirectives pSetGridValue(const QStringList& lines, const TTextInReadOptions& opt,
                                const std::function<void(TTextInRow&)>& check, const std::function<bool(int)>& progress,
                                const std::function<void(const TTextInDirectives&)>& directives,
                                const std::function<void(const QList<TTextInRow>&)>& prepare) {
    TTextInParser parser(lines, opt);
    if (directives) directives(parser.directives());
    cpDeleteTextInRows();
    const bool kindFile = opt.extended && opt.dataKind != 0;
    // The file is parsed, checked and stored a batch at a time, so that only a batch of rows is
    // held; rows checked before a stop or a failure are stored all the same.
    struct Unprepare {
        // On leaving the function, whether by the end, a stop or an exception, prepare is called
        // with no rows so that what it read ahead is forgotten. This runs in a destructor, so an
        // exception from that call would end the program.
        const std::function<void(const QList<TTextInRow>&)>& f;
        ~Unprepare() {
            if (f) f({});
        }
    } unprepare{prepare};
    QList<TTextInRow> batch, checked;
    bool more = true;
    while (more) {
        batch.clear();
        // The batch size is tested before parser.next(), since a row drawn for a full batch would
        // be lost. A file of exactly 500 rows leaves more true, and the next round ends on an
        // empty batch.
        TTextInRow r;
        while (batch.size() < kTextInStoreBatch && (more = parser.next(r))) batch << std::move(r);
        if (batch.isEmpty()) break;
        if (prepare) prepare(batch);
        try {
            // A semicolon at the start of accn is not enough to make a header, because a data line
            // may have one too; the missing media entry decides.
            for (TTextInRow& row : batch) {
                // The header rows of a data-kind file are kept as they stand, unchecked.
                const bool header = kindFile && row[QStringLiteral("accn")].startsWith(QLatin1Char(';')) &&
                                    !row.text.contains(QStringLiteral("media"));
                if (!header && check) check(row);
                checked << std::move(row);
                // The row just checked is already in checked, so a stop still stores it. The rest
                // of the batch is dropped.
                if (progress && !progress(checked.last().rowNo)) {
                    more = false;
                    break;
                }
            }
        } catch (...) {
            // A row whose check threw was not yet added, so only rows checked before it are
            // stored, and then the error goes on to the caller.
            storeTextInRows(std::exchange(checked, {}));
            throw;
        }
        // The exchange leaves checked empty, so the next batch does not insert these rows a second
        // time.
        storeTextInRows(std::exchange(checked, {}));
    }
    return parser.directives();
}

}  // namespace bokla
