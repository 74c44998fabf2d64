/*
 * Joins pages of several PDF documents into one by copying their objects under new numbers.
 * joinPdfPages opens each document twice: first to count its objects and list its pages, so that
 * the new numbers are known, then to copy. A Source maps the file, follows the cross-reference
 * sections from the newest back and walks the page tree; Scanner cuts the bytes into tokens for
 * both the parsing and the copying. The old catalogues and page tree nodes become null objects,
 * and one new page tree, catalogue and cross-reference table are written after the copies.
 */
#include "platform/xlsreport/XlsRenderJoin.h"

#include <QFile>
#include <QHash>
#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace bokla::xls {
namespace {

// The documents joined are the painters' own, as Qt writes them (a cross-reference table,
// perhaps an update appended by the text mending): every object is copied byte for byte
// with its references renumbered, nothing is held but one document's map at a time.

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
// strchr also finds the zero that ends its list, so '\0' counts as a delimiter here; isRegular is
// not changed by that, as isSpace holds '\0' too.
bool isDelimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr; }
bool isRegular(char c) { return !isSpace(c) && !isDelimiter(c); }

// Digits only: a sign or a decimal point makes it no integer, which is enough to tell object
// numbers, generations and counts.
bool isInteger(const QByteArray& t) {
    if (t.isEmpty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// Scans PDF tokens of a byte range.
struct Scanner {
    const char* d;
    // After next() `at` stands directly behind the token returned; copyObject relies on this to
    // find the gap between two tokens.
    qint64 at, end;
    // The next token; empty at the end. Strings and hex strings come whole.
    QByteArray next() {
        while (at < end && (isSpace(d[at]) || d[at] == '%')) {
            if (d[at] == '%')
                while (at < end && d[at] != '\n' && d[at] != '\r') ++at;
            else
                ++at;
        }
        if (at >= end) return {};
        const qint64 from = at;
        const char c = d[at];
        // Parentheses nest: in "(a(b)c)" the depth goes 1, 2, 1, 0 and the string ends at the last
        // one. The character after a backslash is skipped, so "\)" closes nothing.
        if (c == '(') {
            int depth = 0;
            for (; at < end; ++at) {
                if (d[at] == '\\')
                    ++at;
                else if (d[at] == '(')
                    ++depth;
                else if (d[at] == ')' && --depth == 0)
                    break;
            }
            // A string left open runs to the end of the range, and after a final backslash `at` is
            // even beyond it; the clamp brings it back.
            at = std::min(end, at + 1);
        } else if (c == '<' || c == '>') {
            // "<<" and ">>" are tokens of their own; a single "<" opens a hex string, taken up to
            // its ">".
            if (at + 1 < end && d[at + 1] == c)
                at += 2;
            else if (c == '<') {
                while (at < end && d[at] != '>') ++at;
                at = std::min(end, at + 1);
            } else
                ++at;
        } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == ')') {
            ++at;
        } else {
            // The slash stays part of the name, so keys are looked up as "/Type", not "Type".
            if (c == '/') ++at;
            while (at < end && isRegular(d[at])) ++at;
        }
        return QByteArray(d + from, int(at - from));
    }
};

// A value of a dictionary as far as the joining needs it: a reference, an array of
// references, a name, or something else kept as its text.
struct Value {
    int ref = -1;
    std::vector<int> refs;
    QByteArray text;
};

// Parses "<< /Key value ... >>" from the scanner, after its "<<".
bool parseDict(Scanner& s, QHash<QByteArray, Value>& out);

// `first` is the value's first token, already taken from the scanner. A nested dictionary is read
// only to get past it: its text is kept as "<<" and its entries are dropped.
bool parseValue(Scanner& s, QByteArray first, Value& v) {
    if (first == "<<") {
        QHash<QByteArray, Value> inner;
        v.text = "<<";
        return parseDict(s, inner);
    }
    if (first == "[") {
        v.text = "[";
        std::vector<QByteArray> items;
        for (QByteArray t = s.next(); t != "]"; t = s.next()) {
            if (t.isEmpty()) return false;
            // The two integers before an R are the object and its generation. "[3 0 R 7 0 R]"
            // gives refs 3 and 7 and leaves items empty.
            if (t == "R" && items.size() >= 2 && isInteger(items[items.size() - 2]) && isInteger(items.back())) {
                v.refs.push_back(items[items.size() - 2].toInt());
                items.resize(items.size() - 2);
            } else if (t == "<<" || t == "[") {
                Value inner;
                if (!parseValue(s, t, inner)) return false;
            } else {
                items.push_back(t);
            }
        }
        return true;
    }
    if (isInteger(first)) {
        // "n g R" or a number
        const qint64 back = s.at;
        const QByteArray g = s.next();
        if (isInteger(g)) {
            const qint64 back2 = s.at;
            if (s.next() == "R") {
                v.ref = first.toInt();
                return true;
            }
            s.at = back2;
        }
        s.at = back;
    }
    v.text = first;
    return !first.isEmpty();
}

// A range that ends before ">>" yields an empty token, which is no key, so the parse fails there.
// A key given twice keeps its later value.
bool parseDict(Scanner& s, QHash<QByteArray, Value>& out) {
    for (QByteArray key = s.next(); key != ">>"; key = s.next()) {
        if (!key.startsWith('/')) return false;
        Value v;
        if (!parseValue(s, s.next(), v)) return false;
        out.insert(key, v);
    }
    return true;
}

struct Source {
    QFile file;
    // Points into the mapping held by `file`, so it is good only while the Source lives.
    const char* d = nullptr;
    qint64 size = 0;
    // While the sections are read, -2 marks a number that none has named yet; open turns what is
    // left of these into -1.
    std::vector<qint64> offsets;  // by object number, -1 none
    std::set<qint64> bounds;      // where objects and cross-reference sections begin
    int root = -1, info = -1;
    std::vector<int> pages;  // page objects in order
    std::set<int> tree;      // the catalogue and the page tree's nodes, not copied
    qint64 headerEnd = 0;
    QString error;

    bool fail(const QString& why) {
        error = QStringLiteral("%1: %2").arg(file.fileName(), why);
        return false;
    }

    bool open(const QString& path) {
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
        size = file.size();
        d = size > 0 ? reinterpret_cast<const char*>(file.map(0, size)) : nullptr;
        if (!d) return fail(QStringLiteral("cannot be mapped"));
        const QByteArray tail(d + std::max<qint64>(0, size - 64), int(std::min<qint64>(64, size)));
        const int sx = tail.lastIndexOf("startxref");
        if (sx < 0) return fail(QStringLiteral("no startxref"));
        // The number behind "startxref" (nine characters) is the offset of the newest
        // cross-reference section.
        qint64 xref = tail.mid(sx + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
        // A /Prev chain that returns to a section already read would never end; a repeated offset
        // is reported as a bad table instead.
        std::set<qint64> seen;
        while (xref > 0) {
            if (!seen.insert(xref).second || !readSection(xref, &xref))
                return fail(QStringLiteral("bad cross-reference table"));
        }
        for (qint64& o : offsets)
            if (o == -2) o = -1;
        if (root < 0) return fail(QStringLiteral("no catalogue"));
        // What lies before the first object or section is the file's header, which joinPdfPages
        // takes over from the first document.
        headerEnd = bounds.empty() ? 0 : *bounds.begin();
        QHash<QByteArray, Value> cat;
        if (!dictOf(root, cat) || !cat.contains("/Pages")) return fail(QStringLiteral("no page tree"));
        // The joined document gets a new catalogue with only these two entries. Any other entry
        // would be lost silently, so the document is refused.
        for (auto it = cat.cbegin(); it != cat.cend(); ++it)
            if (it.key() != "/Type" && it.key() != "/Pages")
                return fail(QStringLiteral("catalogue entry %1").arg(QString::fromLatin1(it.key())));
        tree.insert(root);
        return walkPages(cat.value("/Pages").ref, 0);
    }

    // One cross-reference section and its trailer; `prev` the section before it, 0 none.
    bool readSection(qint64 at, qint64* prev) {
        *prev = 0;
        bounds.insert(at);
        Scanner s{d, at, size};
        if (s.next() != "xref") return false;
        for (;;) {
            const qint64 back = s.at;
            const QByteArray first = s.next();
            if (first == "trailer") break;
            const QByteArray count = s.next();
            if (!isInteger(first) || !isInteger(count)) return false;
            s.at = back;
            s.next();
            s.next();
            while (s.at < size && isSpace(d[s.at])) ++s.at;
            const qint64 n0 = first.toLongLong(), n = count.toLongLong();
            // Entries are exactly 20 bytes long, so the whole subsection is checked against the
            // file size before it is indexed; the cap on object numbers bounds the resize below.
            if (n0 < 0 || n < 0 || n0 + n > 10000000 || s.at + n * 20 > size) return false;
            if (qint64(offsets.size()) < n0 + n) offsets.resize(size_t(n0 + n), -2);
            for (qint64 i = 0; i < n; ++i) {
                const char* e = d + s.at + i * 20;
                const qint64 off = QByteArray(e, 10).toLongLong();
                // An entry is a 10-digit offset, a space, a 5-digit generation, a space and the
                // kind, which is therefore at 17: 'n' in use, 'f' free.
                const bool used = e[17] == 'n';
                // An object replaced by a later section still ends the range of the object before
                // it, so its offset is a bound as well.
                if (used) bounds.insert(off);
                // a later section's entry stands over an earlier one's
                if (offsets[size_t(n0 + i)] == -2) offsets[size_t(n0 + i)] = used && off > 0 ? off : -1;
            }
            s.at += n * 20;
        }
        if (s.next() != "<<") return false;
        QHash<QByteArray, Value> trailer;
        if (!parseDict(s, trailer)) return false;
        // The sections come newest first, so the first /Root and /Info found are the valid ones
        // and older ones must not replace them.
        if (root < 0 && trailer.contains("/Root")) root = trailer.value("/Root").ref;
        if (info < 0 && trailer.contains("/Info")) info = trailer.value("/Info").ref;
        if (trailer.contains("/Prev")) *prev = trailer.value("/Prev").text.toLongLong();
        return true;
    }

    // The byte range of an object: from its offset to the next object or section.
    bool range(int n, qint64* from, qint64* to) const {
        if (n <= 0 || n >= int(offsets.size()) || offsets[size_t(n)] < 0 || offsets[size_t(n)] >= size) return false;
        *from = offsets[size_t(n)];
        const auto it = bounds.upper_bound(*from);
        *to = it == bounds.end() ? size : *it;
        return true;
    }

    bool dictOf(int n, QHash<QByteArray, Value>& out) const {
        qint64 from = 0, to = 0;
        if (!range(n, &from, &to)) return false;
        Scanner s{d, from, to};
        if (!isInteger(s.next()) || !isInteger(s.next()) || s.next() != "obj" || s.next() != "<<") return false;
        return parseDict(s, out);
    }

    // Goes depth first through /Kids, which gives the pages in reading order. The depth limit ends
    // a tree whose kids lead back to a parent.
    bool walkPages(int node, int depth) {
        QHash<QByteArray, Value> dict;
        if (depth > 32 || !dictOf(node, dict)) return fail(QStringLiteral("bad page tree node %1").arg(node));
        if (dict.value("/Type").text == "/Page") {
            pages.push_back(node);
            return true;
        }
        tree.insert(node);
        for (int kid : dict.value("/Kids").refs)
            if (!walkPages(kid, depth + 1)) return false;
        return true;
    }
};

// Copies object n of the source as `number`, its references moved by `base`, a page's
// parent made `parent`.
QByteArray copyObject(const Source& src, int n, int number, int base, int parent, bool page) {
    qint64 from = 0, to = 0;
    // A number without an object is still filled, with null, so that the new table can list every
    // number as in use.
    if (!src.range(n, &from, &to)) return QByteArray::number(number) + " 0 obj\nnull\nendobj\n";
    Scanner s{src.d, from, to};
    s.next();
    s.next();
    if (s.next() != "obj") return {};
    QByteArray out = QByteArray::number(number) + " 0 obj";
    // Where an integer was put in `out`, so that it can be rewritten once an R turns out to follow
    // two tokens later.
    struct Int {
        qsizetype pos, len;
        int value;
    };
    std::vector<Int> ints;
    QByteArray lastName;
    qint64 copied = s.at;
    for (;;) {
        const QByteArray t = s.next();
        // the spaces, line ends and comments before the token as they were
        out.append(src.d + copied, int(s.at - t.size() - copied));
        copied = s.at;
        if (t.isEmpty()) break;
        // Stream data may hold bytes that look like a reference, so nothing is renumbered from
        // here on. The stream's dictionary stands before it and has already been done.
        if (t == "stream") {
            // the data and the rest of the object as they are
            out.append(t);
            out.append(src.d + s.at, int(to - s.at));
            return out;
        }
        if (isInteger(t)) {
            ints.push_back(Int{out.size(), t.size(), t.toInt()});
            out.append(t);
            continue;
        }
        if (t == "R" && ints.size() >= 2) {
            // With base 40, "5 0 R" becomes "45 0 R". The /Parent of a page goes to the new root,
            // because the old tree nodes are written as null.
            const Int& obj = ints[ints.size() - 2];
            const int to = page && lastName == "/Parent" ? parent : obj.value + base;
            out.replace(obj.pos, obj.len, QByteArray::number(to));
        }
        if (t.startsWith('/'))
            lastName = t;
        else if (t != "R")
            lastName.clear();
        // An R counts only directly after its integers. Clearing is also needed because a
        // replacement of another length makes the noted positions stale.
        ints.clear();
        out.append(t);
    }
    return out;
}

}  // namespace

bool joinPdfPages(const std::vector<QString>& docs, const std::vector<PageRun>& runs, QIODevice& out, QString* error) {
    const auto failed = [&](const QString& why) {
        if (error) *error = QStringLiteral("cannot join the pages: %1").arg(why);
        return false;
    };
    // the numbers of the documents' objects one after the other, then the new tree and catalogue
    std::vector<int> bases;
    std::vector<std::vector<int>> pages;
    int info = -1, total = 0;
    QByteArray header;
    for (size_t i = 0; i < docs.size(); ++i) {
        Source src;
        if (!src.open(docs[i])) return failed(src.error);
        bases.push_back(total);
        pages.push_back(src.pages);
        if (i == 0) {
            header = QByteArray(src.d, int(src.headerEnd));
            if (src.info > 0) info = src.info;
        }
        // Object 0 is not counted. Documents of 10 and 7 objects get the bases 0 and 10, so object
        // 3 of the second becomes 13, the new root 18 and the catalogue 19.
        total += int(src.offsets.size()) - 1;
    }
    const int root = total + 1, catalogue = total + 2;
    int count = 0;
    for (const PageRun& r : runs) {
        // The runs are checked before the first byte is written, so a bad run leaves `out`
        // untouched; a later failure leaves a partial document there.
        if (r.doc < 0 || r.doc >= int(docs.size()) || r.first < 0 || r.count < 0 ||
            r.first + r.count > int(pages[size_t(r.doc)].size()))
            return failed(
                QStringLiteral("page run %1+%2 of document %3 is not there").arg(r.first).arg(r.count).arg(r.doc));
        count += r.count;
    }
    // Offsets by new object number, entry 0 unused. `pos` counts from the first byte written here,
    // so `out` has to stand at its start.
    std::vector<qint64> at(size_t(catalogue) + 1, 0);
    qint64 pos = 0;
    const auto write = [&](const QByteArray& b) {
        if (out.write(b) != b.size()) return false;
        pos += b.size();
        return true;
    };
    if (!write(header)) return failed(out.errorString());
    for (size_t i = 0; i < docs.size(); ++i) {
        Source src;
        if (!src.open(docs[i])) return failed(src.error);
        const std::set<int> pageSet(src.pages.begin(), src.pages.end());
        // Every object is copied, also those of pages that no run names; such pages are only left
        // out of the new tree's kids.
        for (int n = 1; n < int(src.offsets.size()); ++n) {
            const int number = bases[i] + n;
            const QByteArray obj = src.tree.count(n) ? QByteArray::number(number) + " 0 obj\nnull\nendobj\n"
                                                     : copyObject(src, n, number, bases[i], root, pageSet.count(n) > 0);
            if (obj.isEmpty()) return failed(QStringLiteral("%1: object %2 unreadable").arg(docs[i]).arg(n));
            at[size_t(number)] = pos;
            if (!write(obj)) return failed(out.errorString());
        }
    }
    QByteArray kids;
    for (const PageRun& r : runs)
        for (int k = r.first; k < r.first + r.count; ++k)
            kids += QByteArray::number(bases[size_t(r.doc)] + pages[size_t(r.doc)][size_t(k)]) + " 0 R\n";
    at[size_t(root)] = pos;
    if (!write(QByteArray::number(root) + " 0 obj\n<<\n/Type /Pages\n/Kids \n[\n" + kids + "]\n/Count " +
               QByteArray::number(count) + "\n/ProcSet [/PDF /Text /ImageB /ImageC]\n>>\nendobj\n"))
        return failed(out.errorString());
    at[size_t(catalogue)] = pos;
    if (!write(QByteArray::number(catalogue) + " 0 obj\n<<\n/Type /Catalog\n/Pages " + QByteArray::number(root) +
               " 0 R\n>>\nendobj\n"))
        return failed(out.errorString());
    const qint64 xref = pos;
    // Entry 0 is the head of the free list. Each line has to be 20 bytes, hence the padded offset
    // and the space before the line end.
    QByteArray table = "xref\n0 " + QByteArray::number(catalogue + 1) + "\n0000000000 65535 f \n";
    for (int n = 1; n <= catalogue; ++n)
        table += QByteArray::number(at[size_t(n)]).rightJustified(10, '0') + " 00000 n \n";
    table += "trailer\n<<\n/Size " + QByteArray::number(catalogue + 1) + "\n";
    if (info > 0) table += "/Info " + QByteArray::number(bases[0] + info) + " 0 R\n";
    table +=
        "/Root " + QByteArray::number(catalogue) + " 0 R\n>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    if (!write(table)) return failed(out.errorString());
    return true;
}

}  // namespace bokla::xls
