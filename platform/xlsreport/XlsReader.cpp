/*
 * Reads the cell values of a BIFF5 or BIFF8 workbook into memory. openData() takes the workbook
 * stream out of its compound file, parse() walks the workbook-wide records for date system, code
 * page, number formats, shared strings and sheet offsets, and parseSheet() then reads the cells at
 * each offset. Text cells hold an index into mStrings, where the shared strings come first and the
 * cells' own texts follow, so the workbook-wide part has to be complete before the first sheet.
 * value() makes the text of a cell on request from its number and format.
 */
#include "platform/xlsreport/XlsReader.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>
#include <cstring>
#include <mutex>

namespace bokla {
namespace {

// What one workbook may make us hold: everything below comes from the file, which anyone
// can write, so counts are checked as they are read and nothing is sized by a declared count.
constexpr qint64 kMaxStreamBytes = 64LL << 20;
constexpr qint64 kMaxCells = 1 << 20;    // cells written, over every sheet: 65,536 rows of 16 columns
constexpr qint64 kMaxStrings = 1 << 20;  // texts held: shared strings and cell texts
constexpr int kMaxSheets = 4096;
// The longest body accepted for one record; longer content has to go on in CONTINUE records.
constexpr int kMaxRecordBytes = 8224;
// BIFF5 sheets end at a lower row than BIFF8 ones, so parseSheet() picks the limit by version.
constexpr int kBiff8Rows = 65536, kBiff5Rows = 16384, kMaxCols = xlsread::kMaxCols;

// The record types the reader acts on or has to recognise; others are stepped over by their
// length.
enum : quint16 {
    recFormula = 0x0006,
    recEof = 0x000A,
    recDateMode = 0x0022,
    recFilePass = 0x002F,
    recContinue = 0x003C,
    recCodePage = 0x0042,
    recDimension = 0x0200,
    recBoundSheet = 0x0085,
    recMulRk = 0x00BD,
    recRString = 0x00D6,
    recXf = 0x00E0,
    recSst = 0x00FC,
    recLabelSst = 0x00FD,
    recNumber = 0x0203,
    recLabel = 0x0204,
    recBoolErr = 0x0205,
    recString = 0x0207,
    recArray = 0x0221,
    recTable = 0x0236,
    recRk = 0x027E,
    recFormat = 0x041E,
    recShrFmla = 0x04BC,
    recBof = 0x0809,
};

constexpr quint8 kErrNoResult = 0x2A;  // shown as #N/A: the workbook holds no value to give

// Puts the number together byte by byte, low byte first, so neither the host's byte order nor
// alignment matters. These helpers check no length: the caller must know that the bytes are there.
quint16 u16(const char* p) { return quint16(uchar(p[0]) | uchar(p[1]) << 8); }
quint32 u32(const char* p) { return quint32(u16(p)) | quint32(u16(p + 2)) << 16; }
double f64(const char* p) {
    const quint64 bits = quint64(u32(p)) | quint64(u32(p + 4)) << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// An RK packs a number into 30 bits and two flags: bit 1 marks an integer, bit 0 a value to be
// divided by 100. 49383 has both set; shifted right by 2 it is 12345, which gives 123.45.
double rkValue(quint32 rk) {
    double d;
    if (rk & 2) {
        // The shift is done on a signed value, so negative integers keep their sign.
        d = double(qint32(rk) >> 2);
    } else {
        // The 30 bits are the top of a double whose lower 34 bits are zero.
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, 8);
    }
    return rk & 1 ? d / 100 : d;
}

struct Record {
    quint16 type = 0;
    qint64 at = 0;  // first byte of the body
    int len = 0;
};

// The record at pos; false at the end of the stream or for one that runs past it.
bool recordAt(const QByteArray& s, qint64 pos, Record& r) {
    if (pos + 4 > s.size()) return false;
    r.type = u16(s.constData() + pos);
    r.len = u16(s.constData() + pos + 2);
    r.at = pos + 4;
    // Too long and past the end both come out as false; recordFault() tells them apart.
    return r.len <= kMaxRecordBytes && r.at + r.len <= s.size();
}

// Repeats the tests of recordAt() in the same order to name the one that failed. Call it after a
// refusal, as the last message is given without a test.
QString recordFault(const QByteArray& s, qint64 pos) {
    if (pos + 4 > s.size()) return QStringLiteral("the workbook record at byte %1 is cut short").arg(pos);
    if (u16(s.constData() + pos + 2) > kMaxRecordBytes)
        return QStringLiteral("the workbook record at byte %1 is longer than the format allows").arg(pos);
    return QStringLiteral("the workbook record at byte %1 runs past the end of its stream").arg(pos);
}

// The body of a record and the CONTINUE records after it, read as one: a text that runs
// over a record's end goes on in the next with a fresh option byte.
class Segments {
public:
    // Keeps a reference, so the stream has to outlive the object.
    Segments(const QByteArray& s) : mS(s) {}
    // Segments must be added in stream order and lie inside the stream, as those from recordAt()
    // do; reading does not check them again.
    void add(qint64 at, int len) { mSegments.push_back({at, len}); }
    // Steps over used-up and empty segments and is false once no byte is left.
    bool more() {
        while (mIndex < mSegments.size() && mPos >= mSegments[mIndex].second) {
            ++mIndex;
            mPos = 0;
        }
        return mIndex < mSegments.size();
    }
    // Crosses into the next segment unnoticed, so the numbers built from it may be split between
    // two records.
    bool u8(quint8& v) {
        if (!more()) return false;
        v = uchar(mS.at(mSegments[mIndex].first + mPos++));
        return true;
    }
    bool u16v(quint16& v) {
        quint8 a, b;
        if (!u8(a) || !u8(b)) return false;
        v = quint16(a | b << 8);
        return true;
    }
    bool u32v(quint32& v) {
        quint16 a, b;
        if (!u16v(a) || !u16v(b)) return false;
        v = quint32(a) | quint32(b) << 16;
        return true;
    }
    // Goes segment by segment, not byte by byte, so a huge count from the file costs little before
    // it fails at the end. No option byte is expected at a boundary here, unlike in chars().
    bool skip(qint64 n) {
        while (n > 0) {
            if (!more()) return false;
            const qint64 step = std::min<qint64>(n, mSegments[mIndex].second - mPos);
            mPos += int(step);
            n -= step;
        }
        return true;
    }
    // count characters, one or two bytes each; characters that go on in the next segment
    // start it with their own option byte
    bool chars(int count, bool wide, QString& out) {
        out.clear();
        // The reservation is capped, because count comes from the file and need not be backed by
        // data.
        out.reserve(std::min(count, 4096));
        for (int i = 0; i < count; ++i) {
            // The boundary is tested here and not through more(), which would move on silently and
            // let the option byte be read as a character. Of 10 characters, 6 may stand here with
            // one byte each and the other 4 in the next segment with two, so wide is set afresh.
            if (mIndex < mSegments.size() && mPos >= mSegments[mIndex].second) {
                quint8 opt;
                if (!u8(opt)) return false;
                wide = opt & 1;
                // No character was read in this round, so the count is put back.
                --i;
                continue;
            }
            if (wide) {
                quint16 c;
                if (!u16v(c)) return false;
                out += QChar(c);
            } else {
                quint8 c;
                if (!u8(c)) return false;
                // A one-byte character is the low half of a UTF-16 unit, so no code page is
                // involved.
                out += QChar(c);
            }
        }
        return true;
    }
    // A BIFF8 text: a count of 8 or 16 bits, the option byte, runs and phonetic data skipped.
    bool unicode(bool shortCount, QString& out) {
        quint16 cch = 0;
        quint8 opt = 0;
        if (shortCount) {
            quint8 c;
            if (!u8(c)) return false;
            cch = c;
        } else if (!u16v(cch)) {
            return false;
        }
        if (!u8(opt)) return false;
        quint16 runs = 0;
        quint32 ext = 0;
        // The sizes of the runs and the phonetic data stand before the characters, the data itself
        // after them. Both have to be skipped in full, at 4 bytes a run, or the next shared string
        // would start in the wrong place.
        if ((opt & 0x08) && !u16v(runs)) return false;
        if ((opt & 0x04) && !u32v(ext)) return false;
        return chars(cch, opt & 1, out) && skip(qint64(runs) * 4) && skip(ext);
    }

private:
    const QByteArray& mS;
    std::vector<std::pair<qint64, int>> mSegments;
    size_t mIndex = 0;
    int mPos = 0;
};

// The text of a LABEL, STRING or BOUNDSHEET name from bytes of one record (BIFF5: 8-bit
// characters in the workbook's code page).
bool biff5Text(const char* p, qint64 left, bool shortCount, const QByteArray& codec, QString& out) {
    const int head = shortCount ? 1 : 2;
    if (left < head) return false;
    const int cch = shortCount ? uchar(p[0]) : u16(p);
    // left counts the bytes to the record's end, so a declared length beyond it is refused and not
    // read from the next record.
    if (left < head + cch) return false;
    // cch counts bytes, not characters; in a double-byte code page the text comes out shorter.
    const QByteArray bytes(p + head, cch);
    QStringDecoder dec(codec.constData());
    // A code page without a decoder is read as Latin-1 and not refused.
    out = dec.isValid() ? dec.decode(bytes) : QString::fromLatin1(bytes);
    return true;
}

// Gives the decoder name for a code page number; 1250 becomes windows-1250 through the default. A
// name the decoder does not know is no error here, as biff5Text() has its fallback.
QByteArray codecFor(quint16 cp) {
    switch (cp) {
    case 932:
        return "windows-31j";
    case 367:
        return "US-ASCII";
    case 10000:
        return "macintosh";
    case 1200:
        return "UTF-16LE";
    case 0x8000:
        return "macintosh";
    case 0x8001:
        return "windows-1252";
    default:
        return "windows-" + QByteArray::number(cp);
    }
}

QString errorText(quint8 code) {
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    // Codes not listed end here, kErrNoResult among them.
    default:
        return QStringLiteral("#N/A");
    }
}

// Excel's general format: integers without a point, other numbers with up to 15 digits.
QString generalText(double v) {
    if (!std::isfinite(v)) return QString();
    // Below 1e15 a whole number fits qint64 and shows all its digits; from there on the general
    // form takes over, and 1e15 reads 1e+15. Fifteen digits also hide binary residue: 0.1 + 0.2
    // shows as 0.3.
    if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

}  // namespace

bool XlsReader::open(const QString& path) {
    mSheets.clear();
    mError.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        mError = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    // Checked before reading, so that an oversized file is not loaded first.
    if (f.size() > kMaxStreamBytes) {
        mError = QStringLiteral("%1: the workbook is larger than %2 bytes").arg(path).arg(kMaxStreamBytes);
        return false;
    }
    // Asks for one byte more than allowed, so a file that grew after the size check is still
    // noticed.
    const QByteArray data = f.read(kMaxStreamBytes + 1);
    if (data.size() > kMaxStreamBytes || f.error() != QFileDevice::NoError) {
        mError = QStringLiteral("%1: the workbook cannot be read").arg(path);
        return false;
    }
    if (!openData(data)) {
        // openData() clears and sets mError itself, so the path is put in front afterwards.
        mError = path + QStringLiteral(": ") + mError;
        return false;
    }
    return true;
}

// Resets what an earlier workbook left, so one reader can open several in turn; the earlier
// contents are gone even when this call fails.
bool XlsReader::openData(const QByteArray& data) {
    mSheets.clear();
    mStrings.clear();
    mSharedStrings = 0;
    mXfFormat.clear();
    mFormats.clear();
    mBiff8 = true;
    m1904 = false;
    mCodec = "windows-1252";
    mError.clear();
    static std::once_flag once;
    // The library start and the log handler apply to the whole process, so they are set up once
    // however many readers there are.
    std::call_once(once, [] {
        gsf_init();
        // the library's complaints about a damaged container would reach the terminal; the
        // reason the caller gets is ours
        g_log_set_handler(
            "libgsf:msole", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_MESSAGE),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });

    // FALSE leaves the buffer with data: the library reads it in place and does not free it, so
    // data has to stay alive until ole is released.
    GsfInput* mem = gsf_input_memory_new(reinterpret_cast<const guint8*>(data.constData()), data.size(), FALSE);
    if (!mem) {
        mError = QStringLiteral("the workbook cannot be read");
        return false;
    }
    GError* err = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(mem, &err);
    // ole holds its own reference to the input, so ours is dropped at once, on success and on
    // failure alike.
    g_object_unref(mem);
    if (!ole) {
        mError = QStringLiteral("not a compound file: %1").arg(QString::fromUtf8(err ? err->message : "unknown"));
        if (err) g_error_free(err);
        return false;
    }
    // "Workbook" of BIFF8, "Book" of BIFF5; Excel matches the names without regard to case
    int pick = -1;
    const int children = gsf_infile_num_children(ole);
    // The outer loop looks for Workbook among the children before it tries Book, so a file holding
    // both is read as BIFF8.
    for (int want = 0; want < 2 && pick < 0; ++want)
        for (int i = 0; i < children && pick < 0; ++i) {
            const char* n = gsf_infile_name_by_index(ole, i);
            if (n && QString::fromUtf8(n).compare(QLatin1String(want ? "Book" : "Workbook"), Qt::CaseInsensitive) == 0)
                pick = i;
        }
    QByteArray stream;
    if (pick >= 0) {
        GsfInput* child = gsf_infile_child_by_index(ole, pick);
        if (child) {
            const gsf_off_t size = gsf_input_size(child);
            // The size comes from the file, so it is checked before the buffer is sized by it. An
            // empty stream passes here and is refused by parse() for want of a header.
            if (size < 0 || size > kMaxStreamBytes) {
                mError = QStringLiteral("the workbook stream is too large");
            } else {
                stream.resize(qsizetype(size));
                if (size > 0 && !gsf_input_read(child, size_t(size), reinterpret_cast<guint8*>(stream.data())))
                    mError = QStringLiteral("the workbook stream is damaged");
            }
            g_object_unref(child);
        } else {
            mError = QStringLiteral("the workbook stream cannot be opened");
        }
    } else {
        mError = QStringLiteral("the compound file holds no workbook");
    }
    // Released ahead of the error test, so the failure paths above need no release of their own.
    g_object_unref(ole);
    if (!mError.isEmpty()) return false;
    if (!parse(stream)) {
        // A failed parse leaves no half-read sheets for the caller to find.
        mSheets.clear();
        mStrings.clear();
        return false;
    }
    return true;
}

bool XlsReader::parse(const QByteArray& s) {
    Record r;
    // Four bytes are enough, as just the version in the second pair is used.
    if (!recordAt(s, 0, r) || r.type != recBof || r.len < 4) {
        mError = QStringLiteral("the workbook stream does not begin with a BIFF header");
        return false;
    }
    const quint16 version = u16(s.constData() + r.at);
    if (version == 0x0500)
        mBiff8 = false;
    else if (version != 0x0600) {
        mError = QStringLiteral("BIFF version %1 is not read").arg(version, 4, 16, QLatin1Char('0'));
        return false;
    }
    if (mBiff8) mCodec = "UTF-16LE";
    // a legitimate workbook reads each byte once; sheets that overlap are refused before the
    // work grows with their count
    qint64 budget = 2 * s.size() + 4096;
    // One allowance for the whole workbook, counted down by the sheets in turn.
    qint64 cellBudget = kMaxCells;
    auto damaged = [&](qint64 at) {
        mError = QStringLiteral("the workbook record at byte %1 is damaged").arg(at);
        return false;
    };
    qint64 pos = r.at + r.len;
    for (;;) {
        if (pos + 4 > s.size()) break;  // no EOF: what was read stands
        if (!recordAt(s, pos, r)) {
            mError = recordFault(s, pos);
            return false;
        }
        // Each record is charged with its 4-byte header. parseSheet() goes on with what is left,
        // so bytes read again through a second sheet use up the same allowance.
        budget -= 4 + r.len;
        const char* p = s.constData() + r.at;
        pos = r.at + r.len;
        if (r.type == recEof) break;
        switch (r.type) {
        case recFilePass:
            mError = QStringLiteral("the workbook is encrypted");
            return false;
        case recDateMode:
            if (r.len >= 2) m1904 = u16(p) == 1;
            break;
        case recCodePage:
            // BIFF8 texts are UTF-16 and do not depend on the code page.
            if (r.len >= 2 && !mBiff8) mCodec = codecFor(u16(p));
            break;
        case recXf:
            // XF records carry no number of their own: the position is the number that cells refer
            // to, so they must be kept in file order. A cell's 16-bit reference cannot reach past
            // 0x10000 entries.
            if (r.len >= 4 && mXfFormat.size() < 0x10000) mXfFormat.push_back(u16(p + 2));
            break;
        case recFormat: {
            // The format number takes two bytes and the text follows. r.at - 4 is the record's
            // header, the position that errors name.
            if (r.len < 3) return damaged(r.at - 4);
            QString code;
            if (mBiff8) {
                Segments pc(s);
                pc.add(r.at + 2, r.len - 2);
                if (!pc.unicode(false, code)) return damaged(r.at - 4);
            } else if (!biff5Text(p + 2, r.len - 2, true, mCodec, code)) {
                return damaged(r.at - 4);
            }
            // quoted texts, escaped characters, colours and locales say nothing of dates
            QString t;
            for (int i = 0; i < code.size(); ++i) {
                const QChar c = code.at(i);
                if (c == QLatin1Char('"')) {
                    const int e = code.indexOf(QLatin1Char('"'), i + 1);
                    // An unclosed quote swallows the rest of the code and ends the loop; an
                    // unclosed bracket below does the same.
                    i = e < 0 ? code.size() : e;
                } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
                    // The character after the sign belongs to it and is skipped too.
                    ++i;
                } else if (c == QLatin1Char('[')) {
                    const int e = code.indexOf(QLatin1Char(']'), i + 1);
                    static const QRegularExpression elapsed(QStringLiteral("^(h+|m+|s+)$"),
                                                            QRegularExpression::CaseInsensitiveOption);
                    // Bracketed elapsed times such as [mm] count as hours here, so that a lone m
                    // in them is not taken for a month.
                    if (elapsed.match(code.mid(i + 1, e < 0 ? -1 : e - i - 1)).hasMatch()) t += QLatin1Char('h');
                    i = e < 0 ? code.size() : e;
                } else {
                    t += c.toLower();
                }
            }
            // The word general and the exponent signs contain g and e, which would pass for era
            // letters below: without this, 0.00E+00 would read as a date.
            t.remove(QLatin1String("general")).remove(QLatin1String("e+")).remove(QLatin1String("e-"));
            const bool date = t.contains(QLatin1Char('y')) || t.contains(QLatin1Char('d')) ||
                              t.contains(QLatin1Char('e')) || t.contains(QLatin1Char('g'));
            const bool time = t.contains(QLatin1Char('h')) || t.contains(QLatin1Char('s'));
            // m is a month unless hours or seconds stand beside it: mm/dd is a date, mm:ss a time,
            // and yyyy/mm/dd hh:mm both.
            const bool month = t.contains(QLatin1Char('m'));
            NumberShape shape = NumberShape::General;
            if ((date || (month && !time)) && time)
                shape = NumberShape::DateTime;
            else if (date || (month && !time))
                shape = NumberShape::Date;
            else if (time)
                shape = NumberShape::Time;
            // Kept by format number; shapeOf() gets there from a cell through its XF entry.
            mFormats.insert(u16(p), shape);
            break;
        }
        case recBoundSheet: {
            if (r.len < 7) return damaged(r.at - 4);
            if (p[5] != 0) break;  // charts, macro and module sheets hold no cells
            if (int(mSheets.size()) >= kMaxSheets) {
                mError = QStringLiteral("the workbook has more than %1 sheets").arg(kMaxSheets);
                return false;
            }
            Sheet sh;
            // The sheet's cells are left for later, because they may refer to shared strings that
            // are not read yet.
            sh.offset = u32(p);
            if (mBiff8) {
                Segments pc(s);
                pc.add(r.at + 6, r.len - 6);
                if (!pc.unicode(true, sh.name)) return damaged(r.at - 4);
            } else if (!biff5Text(p + 6, r.len - 6, true, mCodec, sh.name)) {
                return damaged(r.at - 4);
            }
            mSheets.push_back(sh);
            break;
        }
        case recSst: {
            // The body starts with two 4-byte counts, the second being the number of distinct
            // texts.
            if (!mBiff8 || r.len < 8) return damaged(r.at - 4);
            Segments pc(s);
            pc.add(r.at + 8, r.len - 8);
            Record c;
            // The CONTINUE records are taken in here, so pos and the budget have to move on with
            // them.
            while (recordAt(s, pos, c) && c.type == recContinue) {
                pc.add(c.at, c.len);
                budget -= 4 + c.len;
                pos = c.at + c.len;
            }
            const quint32 unique = u32(p + 4);
            // The declared count is merely an upper limit: the loop also ends when the bytes run
            // out, so a huge count costs nothing.
            for (quint32 i = 0; i < unique && pc.more(); ++i) {
                if (mStrings.size() >= kMaxStrings) {
                    mError = QStringLiteral("the workbook has more than %1 texts").arg(kMaxStrings);
                    return false;
                }
                QString t;
                if (!pc.unicode(false, t)) {
                    mError = QStringLiteral("the shared strings of the workbook are damaged");
                    return false;
                }
                mStrings << t;
            }
            break;
        }
        default:
            break;
        }
        // Tested after the switch, so the CONTINUE records taken in with the shared strings are
        // counted too.
        if (budget < 0) return damaged(r.at - 4);
    }
    // Marks where the shared strings end, because parseSheet() appends the cells' own texts to the
    // same list.
    mSharedStrings = mStrings.size();
    for (Sheet& sh : mSheets)
        if (!parseSheet(s, sh, budget, cellBudget)) return false;
    return true;
}

bool XlsReader::parseSheet(const QByteArray& s, Sheet& sh, qint64& budget, qint64& cellBudget) {
    auto fail = [&](const QString& why) {
        mError = QStringLiteral("sheet \"%1\": %2").arg(sh.name, why);
        return false;
    };
    Record r;
    if (!recordAt(s, sh.offset, r) || r.type != recBof)
        return fail(QStringLiteral("no sheet header where the workbook says"));
    const int maxRows = mBiff8 ? kBiff8Rows : kBiff5Rows;
    const qint64 sstCount = mSharedStrings;  // texts of other sheets' cells are no shared strings
    qint64 pending = -1;                     // a formula whose text result is in the STRING record that follows
    // Cells go into the sheet through here, so the limits, the cell allowance and the treatment of
    // empty texts hold for every kind of cell.
    auto put = [&](int row, int col, Cell c, QString* text = nullptr) -> bool {
        if (row >= maxRows || col >= kMaxCols) return fail(QStringLiteral("a cell beyond the sheet's limits"));
        // Counts writes and not distinct cells, so a cell written twice costs two.
        if (--cellBudget < 0) return fail(QStringLiteral("more than %1 cells").arg(kMaxCells));
        // Must match the key that cell() looks up: row 2, column 1 gives 2 * 1048576 + 1 =
        // 2097153.
        const qint64 key = qint64(row) << 20 | col;
        if (text) {
            if (text->isEmpty()) {
                // An empty text counts as no cell. Removing the key also clears an earlier write
                // there, such as the placeholder of a formula awaiting its text.
                sh.cells.remove(key);
                return true;
            }
            if (mStrings.size() >= kMaxStrings) return fail(QStringLiteral("more than %1 texts").arg(kMaxStrings));
            c.text = qint32(mStrings.size());
            mStrings << *text;
        }
        // The same rule for a shared string that is empty.
        if (c.kind == Text && c.text >= 0 && mStrings.at(c.text).isEmpty()) {
            sh.cells.remove(key);
            return true;
        }
        sh.cells.insert(key, c);
        // The extent follows from the cells written, not from what the DIMENSION record declares.
        sh.rows = std::max(sh.rows, row + 1);
        sh.cols = std::max(sh.cols, col + 1);
        return true;
    };
    // Ends the wait for a formula's text: the cell is left showing #N/A and a later STRING record
    // is no longer taken for its result.
    auto noResult = [&] {
        if (pending < 0) return;
        auto it = sh.cells.find(pending);
        if (it != sh.cells.end()) {
            it->kind = Error;
            it->code = kErrNoResult;
        }
        pending = -1;
    };
    int depth = 1;  // charts inside a sheet bring their own header and end
    qint64 pos = r.at + r.len;
    while (pos + 4 <= s.size()) {  // no EOF: what was read stands
        if (!recordAt(s, pos, r)) return fail(recordFault(s, pos));
        budget -= 4 + r.len;
        // The budget is shared by the sheets, so running out means that bytes were read more than
        // once.
        if (budget < 0) return fail(QStringLiteral("the sheets of the workbook overlap"));
        const char* p = s.constData() + r.at;
        pos = r.at + r.len;
        if (r.type == recBof) {
            ++depth;
            continue;
        }
        if (r.type == recEof) {
            if (--depth == 0) break;
            continue;
        }
        // Records of an embedded chart are passed over, so that its cells do not land in the
        // sheet.
        if (depth != 1) continue;
        // A shared formula, array or table record may stand between a formula and its STRING
        // record, so these do not end the wait.
        if (pending >= 0 && r.type != recString && r.type != recShrFmla && r.type != recArray && r.type != recTable &&
            r.type != recContinue)
            noResult();
        // Most cell records begin with row, column and XF. A record too short for them gets zeros
        // here, and the cases below test their own length before using them.
        const int row = r.len >= 6 ? u16(p) : 0, col = r.len >= 6 ? u16(p + 2) : 0;
        Cell c;
        c.xf = r.len >= 6 ? u16(p + 4) : 0;
        switch (r.type) {
        case recDimension: {
            // a sheet that says it holds more cells than the reader keeps is not a roster
            const qint64 rows = mBiff8 ? (r.len >= 14 ? qint64(u32(p + 4)) - qint64(u32(p)) : 0)
                                       : (r.len >= 10 ? qint64(u16(p + 2)) - qint64(u16(p)) : 0);
            // Rows come first, as 4-byte numbers in BIFF8 and 2-byte ones in BIFF5, so the columns
            // begin at 8 or 4. The ends are exclusive, so a difference is already the count.
            const int cat = mBiff8 ? 8 : 4;
            const qint64 cols = r.len >= cat + 4 ? qint64(u16(p + cat + 2)) - qint64(u16(p + cat)) : 0;
            // 65,536 rows of 16 columns come to exactly the limit and pass; 17 columns do not.
            if (rows > 0 && cols > 0 && rows * cols > kMaxCells)
                return fail(QStringLiteral("the sheet declares %1 x %2 cells, more than %3")
                                .arg(rows)
                                .arg(cols)
                                .arg(kMaxCells));
            break;
        }
        case recNumber:
            if (r.len < 14) return fail(QStringLiteral("a number cell is damaged"));
            c.number = f64(p + 6);
            if (!put(row, col, c)) return false;
            break;
        case recRk:
            if (r.len < 10) return fail(QStringLiteral("a number cell is damaged"));
            c.number = rkValue(u32(p + 6));
            if (!put(row, col, c)) return false;
            break;
        case recMulRk: {
            // Row and first column take 4 bytes, each cell 6 (XF, then RK), and the last column 2,
            // so three cells make 24 bytes. Any other remainder means a damaged record.
            if (r.len < 6 || (r.len - 6) % 6) return fail(QStringLiteral("a row of number cells is damaged"));
            const int n = (r.len - 6) / 6;
            for (int i = 0; i < n; ++i) {
                Cell m;
                m.xf = u16(p + 4 + 6 * i);
                m.number = rkValue(u32(p + 6 + 6 * i));
                if (!put(row, col + i, m)) return false;
            }
            break;
        }
        case recLabelSst: {
            if (r.len < 10) return fail(QStringLiteral("a text cell is damaged"));
            const quint32 index = u32(p + 6);
            // Compared with the shared strings alone, since mStrings by now may also hold texts of
            // cells read earlier.
            if (index >= quint64(sstCount)) return fail(QStringLiteral("a text cell names a missing shared string"));
            c.kind = Text;
            c.text = qint32(index);
            if (!put(row, col, c)) return false;
            break;
        }
        case recLabel:
        case recRString: {
            QString t;
            if (r.len < 8) return fail(QStringLiteral("a text cell is damaged"));
            if (mBiff8) {
                // The text has to fit in this record; bytes left after it are not read.
                Segments pc(s);
                pc.add(r.at + 6, r.len - 6);
                if (!pc.unicode(false, t)) return fail(QStringLiteral("a text cell is damaged"));
            } else if (!biff5Text(p + 6, r.len - 6, false, mCodec, t)) {
                return fail(QStringLiteral("a text cell is damaged"));
            }
            c.kind = Text;
            if (!put(row, col, c, &t)) return false;
            break;
        }
        case recBoolErr:
            if (r.len < 8) return fail(QStringLiteral("a boolean cell is damaged"));
            // The last byte says whether the one before it is an error code or a truth value.
            c.kind = p[7] ? Error : Bool;
            c.code = quint8(p[6]);
            if (!put(row, col, c)) return false;
            break;
        case recFormula: {
            if (r.len < 20) return fail(QStringLiteral("a formula cell is damaged"));
            const char* v = p + 6;
            // 0xFFFF in the top two bytes would make the double a NaN, so it can mark a result
            // that is no number without clashing with a real one.
            if (u16(v + 6) != 0xFFFF) {
                c.number = f64(v);
            } else if (uchar(v[0]) == 0) {
                // the text comes in the STRING record; until it does the cell has no result
                c.kind = Error;
                c.code = kErrNoResult;
                // The placeholder is stored at once, so the STRING record finds the cell's XF
                // there and a missing record leaves an error, not a gap.
                if (!put(row, col, c)) return false;
                pending = qint64(row) << 20 | col;
                break;
            } else if (uchar(v[0]) == 1) {
                c.kind = Bool;
                c.code = quint8(v[2]);
            } else if (uchar(v[0]) == 2) {
                c.kind = Error;
                c.code = quint8(v[2]);
            } else if (uchar(v[0]) == 3) {
                QString empty;
                c.kind = Text;
                // An empty text result is stored as no cell at all, so hasValue() is false for it.
                if (!put(row, col, c, &empty)) return false;
                break;
            } else {
                c.kind = Error;
                c.code = kErrNoResult;
            }
            if (!put(row, col, c)) return false;
            break;
        }
        case recString: {
            // A STRING record that no formula waits for is passed over.
            if (pending < 0) break;
            QString t;
            bool ok;
            if (mBiff8) {
                Segments pc(s);
                pc.add(r.at, r.len);
                Record n;
                // A long result goes on in CONTINUE records, which are taken in here and charged
                // to the budget.
                while (recordAt(s, pos, n) && n.type == recContinue) {
                    pc.add(n.at, n.len);
                    budget -= 4 + n.len;
                    pos = n.at + n.len;
                }
                ok = pc.unicode(false, t);
            } else {
                ok = biff5Text(p, r.len, false, mCodec, t);
            }
            const qint64 key = pending;
            pending = -1;
            if (!ok) return fail(QStringLiteral("the text result of a formula is damaged"));
            Cell f;
            f.kind = Text;
            // The STRING record carries no position or format, so both come from the waiting
            // formula: the key gives row and column, the placeholder the XF.
            if (auto it = sh.cells.constFind(key); it != sh.cells.constEnd()) f.xf = it->xf;
            if (!put(int(key >> 20), int(key & 0xFFFFF), f, &t)) return false;
            break;
        }
        default:
            break;
        }
    }
    // A formula may be the last cell record of the sheet, with nothing after it to end the wait.
    noResult();
    return true;
}

XlsReader::NumberShape XlsReader::shapeOf(quint16 xf) const {
    // An XF number the workbook does not define shows the number plainly.
    if (xf >= mXfFormat.size()) return NumberShape::General;
    const quint16 fmt = mXfFormat[xf];
    // The workbook's own FORMAT record comes before the built-in meaning of the same number.
    if (auto it = mFormats.constFind(fmt); it != mFormats.constEnd()) return *it;
    // the built-in formats, Japanese ones included
    switch (fmt) {
    case 14:
    case 15:
    case 16:
    case 17:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 34:
    case 35:
    case 36:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 57:
    case 58:
        return NumberShape::Date;
    case 18:
    case 19:
    case 20:
    case 21:
    case 32:
    case 33:
    case 45:
    case 46:
    case 47:
    case 55:
    case 56:
        return NumberShape::Time;
    case 22:
        return NumberShape::DateTime;
    default:
        return NumberShape::General;
    }
}

QString XlsReader::value(int sheet, int row, int col) const {
    const Cell* c = cell(sheet, row, col);
    if (!c) return QString();
    switch (c->kind) {
    case Text:
        return c->text >= 0 && c->text < mStrings.size() ? mStrings.at(c->text) : QString();
    case Bool:
        // Truth values read as 1 and 0, yet isNumber() is false for them.
        return c->code ? QStringLiteral("1") : QStringLiteral("0");
    case Error:
        return errorText(c->code);
    case Number:
        break;
    }
    const NumberShape shape = shapeOf(c->xf);
    // Numbers outside the range of dates are shown plainly even when the cell has a date format.
    if (shape == NumberShape::General || !std::isfinite(c->number) || c->number < 0 || c->number > 2958466)
        return generalText(c->number);
    qint64 day = qint64(std::floor(c->number));
    // Rounded to whole seconds, which may fill up the day: 0.999999 of a day gives 86400, so it is
    // carried over to midnight of the next day.
    qint64 secs = std::llround((c->number - double(day)) * 86400.0);
    if (secs >= 86400) {
        ++day;
        secs -= 86400;
    }
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                             .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(secs % 60, 2, 10, QLatin1Char('0'));
    // A time format drops the whole days: 1.5 reads 12:00:00.
    if (shape == NumberShape::Time) return time;
    QString date;
    // The 1904 system counts from 0 at 1904/01/01. In the other one, day 59 is 1900/02/28 and day
    // 61 is 1900/03/01, so the base moves back a day after the extra day 60 to keep both right.
    if (m1904)
        date = QDate(1904, 1, 1).addDays(day).toString(QStringLiteral("yyyy/MM/dd"));
    else if (day == 60)
        date = QStringLiteral("1900/02/29");  // Excel counts the leap day 1900 never had
    else
        date = QDate(1899, 12, day < 60 ? 31 : 30).addDays(day).toString(QStringLiteral("yyyy/MM/dd"));
    return shape == NumberShape::Date ? date : date + QLatin1Char(' ') + time;
}

// Also true for a formula whose text result did not come.
bool XlsReader::isError(int sheet, int row, int col) const {
    const Cell* c = cell(sheet, row, col);
    return c && c->kind == Error;
}

// Also true for dates and times, which are stored as numbers although value() shows them
// formatted.
bool XlsReader::isNumber(int sheet, int row, int col) const {
    const Cell* c = cell(sheet, row, col);
    return c && c->kind == Number;
}

}  // namespace bokla
