/*
 * Turns the bytes of a TRC MARC file and its side files into records held in memory. The cut
 * decodes the text, reads it line by line and hands one TTrcCall per record and holding section to
 * a callback. TTrcSides has to be filled before calls are mapped, because cfMapTrcRecord looks up
 * the side blocks by the record number it has just taken from the book lines. The T formats and
 * the U format share the cut and the mapping entry point, but each has its own rules for holdings,
 * contents and side files.
 */
#include "marcimport/trc/TrcRead.h"

#include <QFileInfo>
#include <utility>

#include "foundation/TextConv.h"

namespace bokla::trc {

namespace {

// The full-width space: it separates words in contents text and joins the parts of titles, authors
// and readings.
const QString kSpace = QStringLiteral("　");
// The stored record text ends its lines this way, whatever line ends the file had.
const QString kCrlf = QStringLiteral("\r\n");

QString slashes(const QString& v) { return cfTooliSlashes(v); }
QString noBrackets(const QString& v) { return cfTooliNoBrackets(v); }

// Without half-width blanks and control characters at either end (full-width spaces stay).
QString trimmed(const QString& v) { return v.trimmed(); }

// An empty marker matches nothing here; Qt's own startsWith is true for an empty text, which would
// make every line a header.
bool startsWith(QStringView line, const QString& marker) { return !marker.isEmpty() && line.startsWith(marker); }

void addLines(QString& text, const TTrcLines& lines) {
    lines.forEach([&](QStringView l) {
        text += l;
        text += kCrlf;
    });
}

// The text so far already ends in a line break, so the leading one makes a blank line before the
// heading. An empty block leaves no heading behind.
void addSection(QString& text, const char* heading, const TTrcLines& lines) {
    if (lines.isEmpty()) return;
    text += kCrlf + QString::fromLatin1(heading) + kCrlf;
    addLines(text, lines);
}

// The lines of a contents block that have a tag and a subfield code: the contents rules read
// no others, and a block of empty lines is not made a list. One past the lines read, so that
// the rules log the cut.
QStringList taggedLines(const TTrcLines& block) {
    QStringList out;
    block.forEach([&](QStringView l) {
        if (l.size() >= 4 && out.size() <= kTooliSectionLines) out << l.toString();
    });
    return out;
}

// A line of a holding section split into its fields; a line too short to have a value is
// not copied (the holding rules skip lines without a value).
bool holdingLine(QStringView line, TTFormatLine& l) {
    if (line.size() <= 9) return false;
    l = cfSplitTFormatLine(line.toString());
    return !l.value.isEmpty();
}

// The holding lines of the T formats.
void mapTHolding(TTrcRecord& r, const TTrcLines& local, const TTrcSettings& s) {
    auto& row = r.rec.local;
    // Widths count characters, and a column without a configured width (0) is kept whole.
    auto cutTo = [&](const QString& column, const QString& v) {
        const int w = s.widths.value(QStringLiteral("local.") + column, 0);
        return w > 0 ? v.left(w) : v;
    };
    local.forEach([&](QStringView line) {
        TTFormatLine l;
        if (!holdingLine(line, l)) return;
        const QString k = l.key.left(4);
        if (k == QLatin1String("907A")) {
            QString v = trimmed(cfZenToHank(l.value));
            if (v.isEmpty()) return;
            // The check digit is dropped before padding, since cfTrcAccn keeps the right-hand end:
            // with size 8, "123456" becomes "12345" and then "00012345". Delivery numbers are left
            // whole.
            if (s.format != TTrcFormat::Delivery && s.checkDigit) v.chop(1);
            row.insert(QStringLiteral("accn"), cfTrcAccn(v, s.accnSize));
            r.holdingSet = true;
        } else if (k == QLatin1String("909A") || k == QLatin1String("910A") || k == QLatin1String("911A")) {
            const QString v = trimmed(l.value);
            if (v.isEmpty()) return;
            const QString column = k == QLatin1String("909A")   ? QStringLiteral("class_mark")
                                   : k == QLatin1String("910A") ? QStringLiteral("auth_mark")
                                                                : QStringLiteral("vol_mark");
            row.insert(column, cutTo(column, v));
            r.holdingSet = true;
        } else if (k == QLatin1String("913A") || k == QLatin1String("914A")) {
            const QString v = trimmed(cfZenToHank(l.value));
            if (v.isEmpty()) return;
            const QString digits = cfPicupStr(v, QStringLiteral("0123456789"));
            if (k == QLatin1String("913A")) {
                r.price913 = digits;
                // The flag is set for any value that is not blank, even one that leaves no digits,
                // so the flag and the text have to be read together.
                r.hasPrice913 = true;
                r.holdingSet = true;
            } else {
                r.price914 = digits;
                // Unlike 913A, a 914A line on its own leaves holdingSet false, so it does not
                // switch off the holding defaults.
                r.hasPrice914 = true;
            }
        }
    });
}

// A field of the U holding line's bytes; what the value does not reach stays empty.
QString field(const QByteArray& bytes, int from, int width) {
    // The width may run past the end: mid() then returns the bytes that are there, so a shortened
    // last field is still read.
    if (from >= bytes.size()) return QString();
    return cfFromSysCodePage(bytes.mid(from, width));
}

void mapUHolding(TTrcRecord& r, const TTrcLines& local, const TTrcSettings& s) {
    auto& row = r.rec.local;
    // The number field is 9 bytes wide unless the library's numbers are longer; every later field
    // then moves right by the difference. With accnSize 12, d is 3: the number takes bytes 0 to
    // 11, class_mark starts at 14 and the price at 44.
    const int d = s.accnSize <= 9 ? 0 : s.accnSize - 9;
    local.forEach([&](QStringView line) {
        TTFormatLine l;
        if (!line.startsWith(QLatin1String("990A")) || !holdingLine(line, l)) return;
        // Positions in this line count code page bytes, not characters: a full-width character
        // takes two, so the value is cut as bytes and each field is decoded by itself.
        const QByteArray b = cfToSysCodePage(l.value);
        QString accn = trimmed(cfZenToHank(field(b, 0, 9 + d)));
        if (!accn.isEmpty()) {
            // Only numbers of up to 9 characters lose a check digit; in the widened layout the
            // whole field is the number.
            if (s.accnSize <= 9 && s.format != TTrcFormat::Delivery && s.checkDigit) accn.chop(1);
            row.insert(QStringLiteral("accn"), cfTrcAccn(accn, s.accnSize));
        }
        const struct {
            const char* column;
            int from, width;
        } marks[] = {{"class_mark", 11, 8}, {"auth_mark", 19, 8}, {"vol_mark", 27, 10}};
        for (const auto& m : marks) {
            const QString v = trimmed(field(b, m.from + d, m.width));
            const QString column = QString::fromLatin1(m.column);
            const int w = s.widths.value(QStringLiteral("local.") + column, 0);
            if (!v.isEmpty()) row.insert(column, w > 0 ? v.left(w) : v);
        }
        const QString price = trimmed(cfZenToHank(field(b, 41 + d, 6)));
        if (!price.isEmpty()) {
            r.price913 = cfPicupStr(price, QStringLiteral("0123456789"));
            r.hasPrice913 = true;
        }
        // Any 990A line with a value counts as a holding, even if all its fields are blank.
        r.holdingSet = true;
    });
}

// The contents items of a U record from its "kanji.DAT" and "kana.DAT" lines.
void mapUContents(TTooliRecord& r, const TTrcLines& kanji, const TTrcLines& kana) {
    // Lines are joined without a separator, so an item broken over two lines becomes whole again.
    // Column 12 holds the kind of line and the text starts at column 15.
    QString text;
    kanji.forEach([&](QStringView l) {
        const QChar kind = l.size() > 12 ? l.at(12) : QChar();
        if (kind == QLatin1Char('1') || kind == QLatin1Char('2')) text += cfJTrim(l.mid(15).toString());
    });
    struct Group {
        QString title, author, role;
    };
    QList<Group> groups;
    if (!text.isEmpty()) {
        text.replace(QStringLiteral("　　"), kSpace);
        // Without a full stop there is no grouping, so each word is a title of its own and "∥" is
        // not looked for.
        if (!text.contains(QStringLiteral("．"))) {
            for (const QString& w : text.split(kSpace)) {
                const QString t = cfJTrim(w);
                if (!t.isEmpty()) groups.append({t, QString(), QString()});
            }
        } else {
            for (const QString& piece : text.split(QStringLiteral("．"))) {
                Group g;
                for (const QString& word : cfJTrim(piece).split(kSpace)) {
                    const QString w = cfJTrim(word);
                    if (w.isEmpty()) continue;
                    const qsizetype bar = w.indexOf(QStringLiteral("∥"));
                    if (bar < 0) {
                        g.title += (g.title.isEmpty() ? QString() : kSpace) + w;
                        continue;
                    }
                    const QString name = cfJTrim(w.left(bar));
                    if (g.author.isEmpty()) {
                        g.author = name;
                        g.role = cfJTrim(w.mid(bar + 1));
                    } else {
                        g.author += kSpace + name;
                        // One role cannot stand for several authors, so from the second author on
                        // the group has none.
                        g.role.clear();
                    }
                    g.author = noBrackets(slashes(g.author));
                }
                if (!g.title.isEmpty() || !g.author.isEmpty()) groups.append(g);
            }
        }
    }
    int n = 0;
    for (const Group& g : groups) {
        for (const QString& piece : g.title.split(kSpace)) {
            TTooliItem& item = r.items[++n];
            item.columns.insert(QStringLiteral("title"), cfJTrim(piece));
            if (!g.author.isEmpty()) item.columns.insert(QStringLiteral("writer_name"), g.author);
            if (!g.role.isEmpty()) {
                item.roleState = TTooliItem::Role;
                item.role = cfJTrim(noBrackets(g.role));
            }
        }
    }
    // Readings: entries of kind A (title, "^", page) and B (author), in item order.
    QStringList entries[2];
    QString lastSeq[2];
    // Needed besides lastSeq: a first line too short for a sequence number would equal the empty
    // lastSeq, and last() would be called on an empty list.
    bool started[2] = {false, false};
    kana.forEach([&](QStringView l) {
        const QChar kind = l.size() > 12 ? l.at(12) : QChar();
        const int k = kind == QLatin1Char('A') ? 0 : kind == QLatin1Char('B') ? 1 : -1;
        if (k < 0) return;
        const QString seq = l.mid(13, 4).toString();
        const QString t = cfJTrim(l.mid(20).toString());
        // A line repeating the sequence number of the previous line of its kind continues that
        // entry. Kinds A and B are followed separately, so they may alternate.
        if (started[k] && seq == lastSeq[k])
            entries[k].last() += kSpace + t;
        else
            entries[k].append(t);
        started[k] = true;
        lastSeq[k] = seq;
    });
    // Matching is by position, not by sequence number: the first entry goes to item 1, the second
    // to item 2. "ハル^12" gives the reading ハル and page 12; without "^" the page is stored empty.
    for (qsizetype i = 0; i < entries[0].size(); ++i) {
        const QString& e = entries[0].at(i);
        const qsizetype caret = e.indexOf(QLatin1Char('^'));
        const QString reading = caret < 0 ? e : e.left(caret);
        const QString page = caret < 0 ? QString() : e.mid(caret + 1);
        auto& c = r.items[int(i) + 1].columns;
        c.insert(QStringLiteral("title_yomi"), cfJTrim(slashes(cfHankToZen(reading))));
        c.insert(QStringLiteral("page"), cfJTrim(page));
    }
    for (qsizetype i = 0; i < entries[1].size(); ++i)
        r.items[int(i) + 1].columns.insert(QStringLiteral("writer_namey"),
                                           noBrackets(slashes(cfJTrim(cfHankToZen(entries[1].at(i))))));
}

}  // namespace

TTrcMarkers cfTrcMarkers(TTrcFormat f) {
    // U has one header for both kinds of book, and its holding marker is an ordinary field tag,
    // not a section header.
    if (f == TTrcFormat::U) return {QStringLiteral("###"), QStringLiteral("###"), QStringLiteral("990A")};
    return {QStringLiteral("***MB"), QStringLiteral("***MF"), QStringLiteral("***ML")};
}

namespace {
// The bytes a format's text is decoded from: a UTF-8 byte-order mark is no part of it.
QByteArrayView trcTextBytes(const QByteArray& bytes, TTrcFormat f) {
    // The result is a view into the caller's bytes, so they must outlive it.
    QByteArrayView b(bytes);
    if (f != TTrcFormat::U && b.startsWith("\xEF\xBB\xBF")) b = b.sliced(3);
    return b;
}
}  // namespace

// The base gets the decoded text and the bytes it came from; both leave out the byte-order mark,
// so that they describe the same content.
TTrcText::TTrcText(const QByteArray& bytes, TTrcFormat f)
    : TTextLines(f == TTrcFormat::U ? cfFromSysCodePage(bytes) : QString::fromUtf8(trcTextBytes(bytes, f)),
                 trcTextBytes(bytes, f)) {}

QStringList cfTrcFileLines(const QByteArray& bytes, TTrcFormat f) { return TTrcText(bytes, f).toList(); }

TTrcLines::TTrcLines(const QStringList& lines) {
    for (const QString& l : lines) append(l);
}

// The line must not contain a line feed: "a\nb" would count as one line, forEach would give "a"
// and then take "b" for the next line, and the real last line would be lost.
void TTrcLines::append(QStringView line) {
    mText += line;
    mText += u'\n';
    ++mCount;
}

void TTrcLines::clear() {
    mText.clear();
    mCount = 0;
}

QString TTrcLines::value(qsizetype i) const {
    QString out;
    qsizetype n = 0;
    forEach([&](QStringView l) {
        if (n++ == i) out = l.toString();
    });
    return out;
}

QStringList TTrcLines::toList() const {
    QStringList out;
    out.reserve(mCount);
    forEach([&](QStringView l) { out << l.toString(); });
    return out;
}

namespace {

// The cut of cfSplitTrcLines over lines handed out by next, one at a time.
TTrcSplit splitLines(const std::function<bool(QStringView&)>& next, TTrcFormat f,
                     const std::function<bool(const TTrcCall&)>& record, const std::function<bool()>& poll) {
    QStringView line;
    if (!next(line)) return TTrcSplit::NoLines;
    const TTrcMarkers m = cfTrcMarkers(f);
    // The first line decides: a file that starts with anything but a book header, even a blank
    // line, is refused before the callback is called.
    if (!startsWith(line, m.book) && !startsWith(line, m.foreign)) return TTrcSplit::WrongKind;
    TTrcCall call;
    bool holding = false;
    // recNo counts calls, not books. The callback gets a reference to a call that is reused
    // afterwards, so it must copy what it wants to keep.
    auto flush = [&] {
        ++call.recNo;
        return record(call);
    };
    bool first = true;
    do {
        if (startsWith(line, m.book) || startsWith(line, m.foreign)) {
            // The first header has no record before it; each later one hands over the previous
            // record with its last holding section, or with an empty one.
            if (!std::exchange(first, false)) {
                if (!flush()) return TTrcSplit::Cancelled;
                holding = false;
            }
            call.book.clear();
            call.book.append(line);
            call.local.clear();
        } else if (startsWith(line, m.local)) {
            // A further holding section first hands over the one before it while book stays: a T
            // record with two sections gives two calls with the same book lines.
            if (!call.local.isEmpty() && !flush()) return TTrcSplit::Cancelled;
            call.local.clear();
            call.local.append(line);
            // In the T formats everything up to the next book header belongs to the holding. A U
            // holding is a single line, so the lines after it go back to book.
            if (f != TTrcFormat::U) holding = true;
        } else {
            (holding ? call.local : call.book).append(line);
            if (poll && !poll()) return TTrcSplit::Cancelled;
        }
    } while (next(line));
    // No header follows the last record, so it is handed over here.
    return flush() ? TTrcSplit::Ok : TTrcSplit::Cancelled;
}

std::function<bool(QStringView&)> listLines(const QStringList& lines) {
    // Holds the list by reference and hands out views into it: the list must outlive the returned
    // function.
    return [&lines, i = qsizetype(0)](QStringView& line) mutable {
        if (i >= lines.size()) return false;
        line = lines.at(i++);
        return true;
    };
}

}  // namespace

TTrcSplit cfSplitTrcLines(const QStringList& lines, TTrcFormat f, const std::function<bool(const TTrcCall&)>& record,
                          const std::function<bool()>& poll) {
    return splitLines(listLines(lines), f, record, poll);
}

TTrcSplit cfSplitTrcText(const QByteArray& bytes, TTrcFormat f, const std::function<bool(const TTrcCall&)>& record,
                         const std::function<bool()>& poll) {
    TTrcText text(bytes, f);
    return splitLines([&](QStringView& l) { return text.next(l); }, f, record, poll);
}

// Adds to what is already indexed: on a second read the T files keep the first block of a number,
// while the U files append to it. f only sets the decoding; which sets the marker and the index
// rules.
void TTrcSides::read(TTrcSideFile which, const QByteArray& bytes, TTrcFormat f) {
    TTrcText text(bytes, f);
    const TNext next = [&](QStringView& l) { return text.next(l); };
    switch (which) {
    case TTrcSideFile::NyTitle:
        return index(next, QStringLiteral("***CT"), mNyTitle);
    case TTrcSideFile::NyAuth:
        return index(next, QStringLiteral("***CA"), mNyAuth);
    case TTrcSideFile::Mokuji:
        return index(next, QStringLiteral("***CC"), mMokuji);
    case TTrcSideFile::Kanji:
        return indexU(next, mKanji);
    case TTrcSideFile::Kana:
        return indexU(next, mKana);
    }
}

void TTrcSides::index(const QStringList& lines, const QString& marker, TBlocks& out) {
    index(listLines(lines), marker, out);
}

void TTrcSides::indexU(const QStringList& lines, TBlocks& out) { indexU(listLines(lines), out); }

void TTrcSides::index(const TNext& next, const QString& marker, TBlocks& out) {
    QString current;
    bool open = false;
    for (QStringView l; next(l);) {
        // Only a line of three stars can be a header: the others are not upper-cased.
        if (l.startsWith(u"***") && l.left(5).toString().toUpper() == marker) {
            const QString no = l.mid(5, 8).toString();
            if (!open || no != current) {
                current = no;
                // A number met again later keeps its first block.
                open = !out.contains(no);
            }
        }
        if (open) out[current].append(l);
    }
}

void TTrcSides::indexU(const TNext& next, TBlocks& out) {
    for (QStringView l; next(l);) {
        // Lines of one number are gathered even when they are not adjacent. They are stored whole,
        // number included, because mapUContents reads fixed columns counted from the start of the
        // line.
        const QString no = cfJTrim(l.left(12).toString());
        // A line without a record number belongs to no record (no record is looked up by an empty number).
        if (!no.isEmpty()) out[no].append(l);
    }
}

QString cfTrcAccn(const QString& number, int accnSize) {
    // Fifteen zeros are put in front and the right-hand end is kept: with size 8, "12345" gives
    // "00012345" and "1234567890" gives "34567890". Size 0 or less returns the number as it came,
    // without the half-width conversion.
    const QString v = QString(15, QLatin1Char('0')) + cfZenToHank(number);
    return accnSize > 0 ? v.right(accnSize) : number;
}

TTrcRecord cfMapTrcRecord(const TTrcCall& call, const TTrcSides& sides, const TTrcSettings& s) {
    const bool u = s.format == TTrcFormat::U;
    TTagMapVariant variant;
    variant.kind = u ? QStringLiteral("TRC") : QStringLiteral("TID");
    variant.trcImport = true;
    variant.roleSeparator = u ? QStringLiteral("∥") : QStringLiteral("‖");
    variant.halfYears = u;
    TTrcRecord r;
    r.rec = cfMapTooliMarc([&](const TTooliLineVisit& visit) { call.book.forEach(visit); }, s.rule, s.ndc10, s.widths,
                           variant);
    // Has to follow the book mapping, which supplies the number that all side lookups below depend
    // on.
    r.marcNo = r.rec.book.value(QStringLiteral("jpno"));
    if (u)
        mapUHolding(r, call.local, s);
    else
        mapTHolding(r, call.local, s);

    QString raw;
    addLines(raw, call.book);
    if (u) {
        // A record without a number gets no side data, but the holding and the book are still
        // mapped.
        const TTrcLines kanji = r.marcNo.isEmpty() ? TTrcLines() : sides.kanji(r.marcNo);
        const TTrcLines kana = r.marcNo.isEmpty() ? TTrcLines() : sides.kana(r.marcNo);
        mapUContents(r.rec, kanji, kana);
        addSection(raw, "-----KANJI.DAT-----", kanji);
        addSection(raw, "-----KANA.DAT-----", kana);
    } else {
        if (!call.local.isEmpty()) {
            raw += kCrlf;
            addLines(raw, call.local);
        }
        if (!r.marcNo.isEmpty()) {
            // The stored text gets the blocks whole, while the contents rules see only their
            // tagged lines.
            const TTrcLines t = sides.nyTitle(r.marcNo), a = sides.nyAuth(r.marcNo), m = sides.mokuji(r.marcNo);
            cpReadTooliSection(r.rec, TTooliCompanion::NyTitle, taggedLines(t));
            cpReadTooliSection(r.rec, TTooliCompanion::NyAuth, taggedLines(a));
            // An item's author without a role part has no role, not role 0.
            for (TTooliItem& item : r.rec.items)
                if (item.roleState == TTooliItem::Role && item.role.isEmpty()) item.roleState = TTooliItem::NoRole;
            // Read after the role correction above, which therefore covers only items present once
            // titles and authors are in.
            cpReadTooliSection(r.rec, TTooliCompanion::Mokuji, taggedLines(m));
            addSection(raw, "-----NYTITLE.TXT-----", t);
            addSection(raw, "-----NYAUTH.TXT-----", a);
            addSection(raw, "-----MOKUJI.TXT-----", m);
        }
    }
    r.rec.marcText = raw;
    return r;
}

QString cfTrcPackageBaseName(const QString& packageFileName) {
    // Folder and last extension go first. "ab123r.zip" gives "AB123R" and then "AB123"; a name
    // ending in Z, O or M stays whole; "ab12.345.zip" gives "AB12.345", which is cut at its first
    // dot to "AB12".
    QString name = QFileInfo(packageFileName).completeBaseName().toUpper();
    // back() must not be called on an empty text, which a name such as ".zip" leaves.
    if (name.isEmpty()) return name;
    const QChar last = name.back();
    if (last == QLatin1Char('R') || last == QLatin1Char('S') || last == QLatin1Char('U')) {
        name.chop(1);
    } else if (last != QLatin1Char('Z') && last != QLatin1Char('O') && last != QLatin1Char('M')) {
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        if (dot >= 0) name = name.left(dot);
    }
    return name;
}

}  // namespace bokla::trc
