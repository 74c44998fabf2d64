#include "users/UserTextInData.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include "foundation/TextFile.h"
#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/Func2.h"
#include "foundation/MsgBox.h"
#include "foundation/SearchKey.h"
#include "foundation/TextConv.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/archive/Limits.h"
#include "users/FuncExcel.h"
#include "users/UserReplUpData.h"

namespace bokla {

namespace {

constexpr int kNameLen = 250;
// Rows one statement writes: the rule runs per row here, the writes go in bound arrays.
constexpr int kWriteBatch = 1000;
const QChar kOk = QLatin1Char('0');
const QChar kBad = QLatin1Char('1');
const QChar kTaken = QLatin1Char('2');

QueryPtr userTextInDataQuery(const QString& sql) { return cfWorkQuery(sql); }

bool isInteger(const QString& t) {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return re.match(t).hasMatch();
}

// The integer a text stands for, directly or once made half-width.
bool integerText(const QString& t, QString& digits) {
    if (isInteger(t)) {
        digits = t;
        return true;
    }
    const QString h = cfZenToHank(t);
    if (isInteger(h)) {
        digits = h;
        return true;
    }
    return false;
}

// Cut to n UTF-16 units without splitting a surrogate pair.
QString cut(const QString& t, int n) {
    if (t.size() <= n) return t;
    if (n > 0 && t.at(n - 1).isHighSurrogate()) --n;
    return t.left(n);
}

QString padded(const QString& digits, int len) {
    QString d = digits;
    if (d.startsWith(QLatin1Char('+'))) d.remove(0, 1);
    return len > d.size() ? QString(len - d.size(), QLatin1Char('0')) + d : d;
}

const TRosterMasters::Row* findGrade(const QString& text, const TRosterMasters& m) {
    QString digits;
    if (integerText(text, digits)) {
        bool ok = false;
        const int n = digits.toInt(&ok);
        if (!ok) return nullptr;
        for (const auto& g : m.grades)
            if (g.impId == n) return &g;
        return nullptr;
    }
    for (const auto& g : m.grades)
        if (g.name == text) return &g;
    return nullptr;
}

const TRosterMasters::Row* firstGrade(const TRosterMasters& m) {
    const TRosterMasters::Row* best = nullptr;
    for (const auto& g : m.grades)  // by id, so the first of equal imp_id wins
        if (g.impId > 0 && (!best || g.impId < best->impId)) best = &g;
    if (!best && !m.grades.isEmpty()) best = &m.grades.first();
    return best;
}

bool namesFirstGrade(const QString& text, const TRosterMasters& m, const TRosterMasters::Row& first) {
    QString digits;
    if (integerText(text, digits)) {
        bool ok = false;
        return digits.toInt(&ok) == first.impId && ok;
    }
    return text == first.name;
}

const TRosterMasters::Row* findCoded(const QString& text, const QVector<TRosterMasters::Row>& rows, int len,
                                     bool halfWidth) {
    QString digits;
    const bool integer = halfWidth ? integerText(text, digits) : (isInteger(text) && (digits = text, true));
    if (integer) {
        const QString id = padded(digits, len);
        for (const auto& r : rows)
            if (r.id == id) return &r;
        return nullptr;
    }
    for (const auto& r : rows)
        if (r.name == text) return &r;
    return nullptr;
}

QString beforeNen(const QString& t) {
    const int i = t.indexOf(QStringLiteral("年"));
    return i < 0 ? t : t.left(i);
}

QString classPart(const QString& t) {
    QString s = t;
    const int i = s.indexOf(QStringLiteral("年"));
    if (i >= 0) s = s.mid(i + 1);
    const int k = s.indexOf(QStringLiteral("組"));
    if (k >= 0) s = s.left(k);
    return s;
}

// Fixed field positions (from 1) of the kinds and their items.
QVector<QPair<int, int>> fixedLayout(int kind) {
    switch (kind) {
    case rkEducom:
        return {{1, riUserId}, {3, riGrade}, {4, riClass}, {5, riAttend}, {17, riName}, {18, riYomi}};
    case rkDigital:
        return {{2, riSurname}, {3, riGivenName}, {4, riSurnameYomi}, {5, riGivenYomi},
                {6, riGrade},   {7, riClass},     {8, riAttend},       {9, riSex}};
    case rkSuzuki:
        return {{1, riGrade}, {2, riClass}, {3, riAttend}, {4, riName}, {5, riYomi}, {6, riSex}};
    case rkSchoolOffice:
        return {{1, riGradeClass}, {2, riAttend}, {4, riName}, {5, riYomi}};
    case rkSystemD:
        return {{1, riName}, {2, riYomi}, {3, riGrade}, {4, riClass}, {5, riAttend}};
    default:
        return {};
    }
}

QStringList fitted(QStringList f) {
    while (f.size() > kRosterFields) f.removeLast();
    while (f.size() < kRosterFields) f << QString();
    return f;
}

// One line's fields: a field opening with a double quote runs to its closing quote. Fields
// past the last one a roster has are not made: a line of millions of separators stays small.
QStringList splitLine(QStringView line) {
    const QChar sep = line.contains(QLatin1Char('\t')) ? QLatin1Char('\t') : QLatin1Char(',');
    QStringList out;
    QString field;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (out.size() < kRosterFields) {
        field.clear();
        if (i < n && line.at(i) == QLatin1Char('"')) {
            qsizetype j = i + 1;
            QString inner;
            bool closed = false;
            while (j < n) {
                if (line.at(j) == QLatin1Char('"')) {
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
                field = inner;
                i = j;
            }
            // an unclosed quote is an ordinary character
        }
        const qsizetype s = line.indexOf(sep, i);
        field += line.mid(i, s < 0 ? n - i : s - i);
        out << cfJTrim(field);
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
    return text.startsWith(QLatin1Char('#')) && errors.contains(text);
}

bool cfRosterKindIsText(int kind) { return kind == rkStandard || kind == rkSuzuki; }

const QVector<TComboItemClass>& pCreateComboItemArrayList() {
    static const QVector<TComboItemClass> items = [] {
        QVector<TComboItemClass> v;
        auto pCreateComboItemArray = [&v](int no, const char16_t* name, int rule, int len,
                                          std::initializer_list<const char16_t*> words, const char* column) {
            TComboItemClass c;
            c.ItemNo = no;
            c.ItemName = QString::fromUtf16(name);
            c.ItemCheck = rule;
            c.ItemCheckLen = len;
            for (const char16_t* w : words) c.MatchList << QString::fromUtf16(w);
            c.SQLColumn = QLatin1String(column);
            v << c;
        };
        pCreateComboItemArray(0, u"", vrNone, 0, {}, "");
        pCreateComboItemArray(1, u"利用者番号", vrUserId, 0, {u"利用者コード", u"利用者番号", u"利用番号", u"ｉｄ"}, "id");
        pCreateComboItemArray(2, u"利用者名(姓・名)", vrLength, kNameLen,
                              {u"利用者名", u"利用者", u"名前", u"氏名", u"ｕｓｅｒ＿ｎａｍｅ"}, "user_name");
        pCreateComboItemArray(3, u"利用者名(姓のみ)", vrNone, 0,
                              {u"利用者名（姓ノミ）", u"利用者名（姓）", u"利用者（姓ノミ）", u"利用者（姓）", u"名前（姓ノミ）",
                               u"名前（姓）", u"氏名（姓ノミ）", u"氏名（姓）"},
                              "user_name");
        pCreateComboItemArray(4, u"利用者名(名のみ)", vrNone, 0,
                              {u"利用者名（名ノミ）", u"利用者名（名）", u"利用者（名ノミ）", u"利用者（名）", u"名前（名ノミ）",
                               u"名前（名）", u"氏名（名ノミ）", u"氏名（名）"},
                              "user_name");
        pCreateComboItemArray(5, u"利用者名ヨミ(姓・名)", vrLength, kNameLen,
                              {u"利用者名ヨミ", u"利用者ヨミ", u"名前ヨミ", u"氏名ヨミ", u"ｕｓｅｒ＿ｎａｍｅ＿ｙｏｍｉ"},
                              "user_name_yomi");
        pCreateComboItemArray(6, u"利用者名ヨミ(姓のみ)", vrNone, 0,
                              {u"利用者名ヨミ（姓ノミ）", u"利用者名ヨミ（姓）", u"利用者ヨミ（姓ノミ）", u"利用者ヨミ（姓）",
                               u"名前ヨミ（姓ノミ）", u"名前ヨミ（姓）", u"氏名ヨミ（姓ノミ）", u"氏名ヨミ（姓）"},
                              "user_name_yomi");
        pCreateComboItemArray(7, u"利用者名ヨミ(名のみ)", vrNone, 0,
                              {u"利用者名ヨミ（名ノミ）", u"利用者名ヨミ（名）", u"利用者ヨミ（名ノミ）", u"利用者ヨミ（名）",
                               u"名前ヨミ（名ノミ）", u"名前ヨミ（名）", u"氏名ヨミ（名ノミ）", u"氏名ヨミ（名）"},
                              "user_name_yomi");
        pCreateComboItemArray(8, u"学年", vrGrade, 0, {u"学年", u"年", u"ｇｒａｄｅ＿ｉｄ"}, "grade_id");
        pCreateComboItemArray(9, u"クラス", vrClass, 0, {u"クラス", u"組", u"ｃｌａｓｓ＿ｉｄ"}, "class_id");
        pCreateComboItemArray(10, u"出席番号", vrAttend, 0, {u"出席番号", u"番号", u"ａｔｔｅｎｄ＿ｎｏ"}, "attend_no");
        pCreateComboItemArray(11, u"性別", vrSex, 0, {u"性別", u"性", u"ｓｅｘ"}, "sex");
        pCreateComboItemArray(12, u"利用者グループ", vrKindUser, 0,
                              {u"利用者グループ", u"利用者権限", u"権限", u"ｋｉｎｄ＿ｕｓｅｒ１＿ｉｄ"}, "kind_user1_id");
        pCreateComboItemArray(13, u"学年・クラス", vrGradeClass, 0, {u"学年・クラス", u"年・組"}, "grade_id");
        return v;
    }();
    return items;
}

int fMatchItemIndex(const QString& text) {
    const QString norm = cfHiraToKana(cfHankToZen(text)).remove(QChar(0x3000));
    if (norm.isEmpty()) return 0;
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
        if (end < n && text.at(end) == QLatin1Char('\r') && end + 1 < n && text.at(end + 1) == QLatin1Char('\n')) ++end;
        start = end + 1;
        if (line.startsWith(QLatin1Char('#'))) continue;
        out << (line.isEmpty() ? QStringList() : splitLine(line));
    }
    return out;
}

bool cfDecodeRosterText(const QByteArray& bytes, int charset, QString& text, QString& why) {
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
            if (blank && !cfJTrim(f.last()).isEmpty()) blank = false;
        }
        if (blank) {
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
        for (int i = 0; i < first.size() && i < kRosterFields; ++i) out.assign[i] = fMatchItemIndex(first.at(i));
        if (!first.isEmpty() && fMatchItemIndex(first.at(0)) > 0) {
            out.records.first().deleted = true;
            out.deletedCount = 1;
        }
    }
    for (const auto& [pos, item] : fixedLayout(kind)) out.assign[pos - 1] = item;
}

namespace {

// Bytes no text roster holds: NUL and the other control characters but TAB, line ends,
// form feed and the end-of-file mark of old editors.
bool looksBinary(const QByteArray& b) {
    for (char ch : b) {
        const uchar c = uchar(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) return true;
    }
    return false;
}

bool allBlank(const QVector<QStringList>& lines) {
    for (const QStringList& l : lines)
        for (const QString& f : l)
            if (!cfJTrim(f).isEmpty()) return false;
    return true;
}

}  // namespace

TReadResult cfReadRoster(const QString& path, int kind, int charset, const TSheetChooser& chooser, TRoster& out,
                         QString& why, TRosterFileError* error) {
    out = TRoster{};
    TRosterFileError ignored;
    TRosterFileError& err = error ? *error : ignored;
    err = TRosterFileError{};
    auto refuse = [&](const char* code, const QString& reason, const QString& arg = QString()) {
        err.code = QLatin1String(code);
        err.arg = arg;
        why = path + QStringLiteral(": ") + reason;
        return TReadResult::Failed;
    };
    const QFileInfo info(path);
    if (!info.isFile()) {
        err.kind = QStringLiteral("I");
        return refuse("00033", QStringLiteral("the file does not exist"));
    }
    const bool text = cfRosterKindIsText(kind);
    const archive::TArchiveLimits caps = archive::archiveLimits();
    const qint64 cap = text ? caps.maxTextFileBytes : caps.maxWorkbookBytes;
    if (info.size() > cap)
        return refuse("00404", QStringLiteral("the file is larger than %1 bytes").arg(cap), QString::number(cap >> 20));
    QVector<QStringList> lines;
    if (text) {
        QByteArray bytes;
        if (!archive::readWholeFile(path, bytes, cap)) {
            if (QFileInfo(path).size() > cap)
                return refuse("00404", QStringLiteral("the file is larger than %1 bytes").arg(cap), QString::number(cap >> 20));
            return refuse("00407", QStringLiteral("the file cannot be read"));
        }
        if (looksBinary(bytes)) return refuse("00401", QStringLiteral("the file holds control bytes: not a text file"));
        QString decoded, reason;
        if (!cfDecodeRosterText(bytes, charset, decoded, reason))
            return refuse("00402", reason, charset == rcUtf8 ? QStringLiteral("UTF-8") : QStringLiteral("SJIS"));
        bytes.clear();
        lines = cfSplitRosterText(decoded);
        if (lines.size() > kExcelMaxRows)
            return refuse("00406", QStringLiteral("more than %1 lines").arg(kExcelMaxRows), QString::number(kExcelMaxRows));
    } else {
        TExcelBook book;
        if (!book.open(path)) {
            why = book.errorString();
            err.code = QStringLiteral("00405");
            return TReadResult::Failed;
        }
        if (book.sheetNames().isEmpty()) return refuse("00405", QStringLiteral("the workbook has no sheet"));
        int sheet = 1;
        if (book.sheetNames().size() != 1) {
            sheet = chooser ? chooser(book) : 0;
            if (sheet <= 0) return TReadResult::Cancelled;
        }
        if (!book.activate(sheet)) return refuse("00405", QStringLiteral("the sheet cannot be read"));
        QString reason;
        if (!cfReadRosterSheet(book, lines, out.blankRowWithDataBelow, reason))
            return refuse("00406", reason, QString::number(kExcelMaxRows));
    }
    if (allBlank(lines)) {
        out = TRoster{};
        return refuse("00403", QStringLiteral("the file holds no roster line"));
    }
    const int blank = out.blankRowWithDataBelow;
    cpApplyRosterHeader(kind, lines, out);
    out.blankRowWithDataBelow = blank;
    return TReadResult::Read;
}

void cpShowRosterFileError(QWidget* owner, const QString& why, const TRosterFileError& error) {
    cpSetSysErrLog2(owner, why);
    cfMsgBox(owner, error.kind, error.code.isEmpty() ? QStringLiteral("00405") : error.code, mtError, mbOK, QString(),
             error.arg);
}

std::array<int, kRosterFields> pCheckComboBoxValue(const TRosterAssign& a) {
    std::array<int, kRosterFields> flag{};
    QHash<int, int> count;
    for (int item : a)
        if (item != riNone) ++count[item];
    auto has = [&](int item) { return count.value(item) > 0; };
    auto mark = [&](int item) {
        for (int i = 0; i < kRosterFields; ++i)
            if (a[i] == item) flag[i] = 1;
    };
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > 1) mark(it.key());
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

bool cfRosterRequiredAssigned(const TRosterAssign& a) {
    auto has = [&](std::initializer_list<int> items) {
        for (int x : a)
            for (int i : items)
                if (x == i) return true;
        return false;
    };
    return has({riUserId}) && has({riName, riSurname, riGivenName}) && has({riYomi, riSurnameYomi, riGivenYomi}) &&
           has({riGrade, riGradeClass}) && has({riClass, riGradeClass}) && has({riAttend});
}

TRosterMasters cfLoadRosterMasters() {
    TRosterMasters m;
    m.idLength = cfGetM_Library(true).value(QStringLiteral("useridsize")).toInt();
    m.classLen = cfGetCodeLen(QStringLiteral("m_class")).toInt();
    m.kindLen = cfGetCodeLen(QStringLiteral("m_kind_user1")).toInt();
    auto rows = [](const QString& sql, bool withImp) {
        QVector<TRosterMasters::Row> v;
        auto q = userTextInDataQuery(sql);
        q->open();
        for (; !q->eof(); q->next()) {
            TRosterMasters::Row r;
            r.id = q->str(QStringLiteral("id"));
            r.name = q->str(QStringLiteral("name"));
            if (withImp && !q->isNull(QStringLiteral("imp_id"))) r.impId = q->i32(QStringLiteral("imp_id"));
            v << r;
        }
        return v;
    };
    m.grades = rows(QStringLiteral("select id, grade_name as name, imp_id from m_grade where lib_id = :lib and "
                                   "valid_flg = 1 order by id"),
                    true);
    m.classes = rows(QStringLiteral("select id, class_name as name from m_class where lib_id = :lib and valid_flg = 1 "
                                    "order by id"),
                     false);
    m.kinds = rows(QStringLiteral("select id, kind_name as name from m_kind_user1 where lib_id = :lib and valid_flg = 1 "
                                  "order by id"),
                   false);
    auto q = userTextInDataQuery(QStringLiteral("select id from m_user where lib_id = :lib"));
    q->open();
    for (; !q->eof(); q->next()) m.userIds.insert(q->str(QStringLiteral("id")));
    return m;
}

QString cfRosterIdKey(const QString& text, const TRosterMasters& m, const TRosterOptions& o) {
    if (text.isEmpty()) return QString();
    return cfBarcodeToUserId(text, o.checkDigit, qMax(m.idLength, 1), false);
}

TCellCheck fCheckUserId(const QString& text, const std::function<bool(const QString&)>& inOtherRecord,
                        const TRosterMasters& m, const TRosterOptions& o) {
    TCellCheck c;
    QString id = text;
    if (o.checkDigit && !id.isEmpty()) id.chop(1);  // the check digit is not verified
    c.value = id;
    if (id.isEmpty() || id.size() != m.idLength) {
        c.state = kBad;
        return c;
    }
    if (inOtherRecord && inOtherRecord(id)) {
        c.state = kTaken;
        return c;
    }
    if (m.userIds.contains(id)) c.state = kTaken;
    static const QRegularExpression bad(QStringLiteral("[^0-9:/\\-]"));
    if (bad.match(id).hasMatch()) c.state = kBad;
    return c;
}

TCellCheck fCheckLength(const QString& text, int len) {
    TCellCheck c;
    c.value = cut(text, len);
    if (text.size() > len) c.state = kBad;
    return c;
}

TCellCheck fCheckAnnuasGrade(const QString& text, const TRosterMasters& m) {
    TCellCheck c;
    const QString t = beforeNen(text);
    const TRosterMasters::Row* first = firstGrade(m);
    if (!first || t.isEmpty() || !namesFirstGrade(t, m, *first)) {
        c.state = kBad;
        return c;
    }
    c.value = first->id;
    return c;
}

TCellCheck fCheckGrade(const QString& text, const TRosterMasters& m, bool annuus) {
    if (annuus) return fCheckAnnuasGrade(text, m);
    TCellCheck c;
    const QString t = beforeNen(text);
    if (t.isEmpty()) return c;
    if (const auto* g = findGrade(t, m))
        c.value = g->id;
    else
        c.state = kBad;
    return c;
}

TCellCheck fCheckClass(const QString& text, const TRosterMasters& m) {
    TCellCheck c;
    if (text.isEmpty()) return c;
    if (const auto* r = findCoded(classPart(text), m.classes, m.classLen, true))
        c.value = r->id;
    else
        c.state = kBad;
    return c;
}

TCellCheck fCheckAttend(const QString& text) {
    TCellCheck c;
    c.value = text;
    if (text.isEmpty()) return c;
    bool ok = false;
    const int n = text.toInt(&ok);
    // attend_no is a smallint: a larger number is a format problem, not a failed import
    if (!isInteger(text) || !ok || n < -32768 || n > 32767) c.state = kBad;
    return c;
}

TCellCheck fCheckSex(const QString& text) {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> h;
        for (const char16_t* t : {u"", u"未指定", u"指定なし", u"指定無し", u"空 白", u"空白", u"0", u"-", u"－", u"不明"})
            h.insert(QString::fromUtf16(t), QStringLiteral("0"));
        for (const char16_t* t : {u"1", u"M", u"m", u"男", u"男性"}) h.insert(QString::fromUtf16(t), QStringLiteral("1"));
        for (const char16_t* t : {u"2", u"F", u"f", u"女", u"女性"}) h.insert(QString::fromUtf16(t), QStringLiteral("2"));
        return h;
    }();
    TCellCheck c;
    const auto it = table.constFind(text);
    if (it == table.cend())
        c.state = kBad;
    else
        c.value = it.value();
    return c;
}

TCellCheck fCheckKindUser(const QString& text, const TRosterMasters& m) {
    TCellCheck c;
    if (text.isEmpty()) return c;
    if (const auto* r = findCoded(text, m.kinds, m.kindLen, false))
        c.value = r->id;
    else
        c.state = kBad;
    return c;
}

TCellCheck fCheckGradeClass(const QString& text, const TRosterMasters& m, bool annuus) {
    TCellCheck c;
    if (text.isEmpty()) return c;
    const int nen = text.indexOf(QStringLiteral("年"));
    const int kumi = nen < 0 ? -1 : text.indexOf(QStringLiteral("組"), nen + 1);
    if (nen < 0 || kumi < 0) {
        c.state = kBad;
        return c;
    }
    const QString gradePart = cfJTrim(text.left(nen));
    const QString cls = text.mid(nen + 1, kumi - nen - 1);
    const auto* g = findGrade(gradePart, m);
    const auto* first = firstGrade(m);
    const auto* k = findCoded(cls, m.classes, m.classLen, true);
    if (!g || (annuus && (!first || g->id != first->id)) || !k) {
        c.state = kBad;
        return c;
    }
    c.value = g->id;
    c.value2 = k->id;
    return c;
}

TRosterCheck pCheckGridAllValue(const TRoster& roster, const TRosterMasters& m, const TRosterOptions& o) {
    TRosterCheck out;
    const int n = roster.records.size();
    out.cells.resize(n);
    out.rowError.fill(false, n);
    const auto& items = pCreateComboItemArrayList();
    for (int f = 0; f < kRosterFields; ++f) {
        const int item = roster.assign[f];
        if (item <= riNone || item >= items.size()) continue;
        const TComboItemClass& it = items.at(item);
        QHash<QString, int> keys;  // user numbers of the records not struck out
        if (it.ItemCheck == vrUserId)
            for (const auto& r : roster.records)
                if (!r.deleted) ++keys[cfRosterIdKey(r.fields.at(f), m, o)];
        for (int r = 0; r < n; ++r) {
            const TRosterRecord& rec = roster.records.at(r);
            const QString& t = rec.fields.at(f);
            TCellCheck& c = out.cells[r][f];
            switch (it.ItemCheck) {
            case vrUserId: {
                const QString own = rec.deleted ? QString() : cfRosterIdKey(t, m, o);
                c = fCheckUserId(
                    t, [&](const QString& id) { return keys.value(id) - (own == id ? 1 : 0) > 0; }, m, o);
                break;
            }
            case vrLength: c = fCheckLength(t, it.ItemCheckLen); break;
            case vrGrade: c = fCheckGrade(t, m, o.annuus); break;
            case vrClass: c = fCheckClass(t, m); break;
            case vrAttend: c = fCheckAttend(t); break;
            case vrSex: c = fCheckSex(t); break;
            case vrKindUser: c = fCheckKindUser(t, m); break;
            case vrGradeClass: c = fCheckGradeClass(t, m, o.annuus); break;
            default: c.value = t; break;
            }
            if (cfRosterErrorValue(t)) c.state = kBad;
        }
    }
    for (int r = 0; r < n; ++r) {
        bool bad = false;
        for (const TCellCheck& c : out.cells.at(r))
            if (c.state == kBad || (c.state == kTaken && !o.overwrite)) bad = true;
        out.rowError[r] = bad;
        if (bad && !roster.records.at(r).deleted) ++out.errorCount;
    }
    return out;
}

QString fExecuteCheck(const TRoster& roster, const TRosterCheck& check) {
    if (!cfRosterRequiredAssigned(roster.assign)) return QStringLiteral("00048");
    if (cfRosterHasConflict(roster.assign) || check.errorCount > 0) return QStringLiteral("00049");
    return QString();
}

void pSetSeimei(TRoster& roster) {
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
        if (!x.isEmpty() && !y.isEmpty()) return cut(x + QLatin1Char(' ') + y, kNameLen);
        return cut(x.isEmpty() ? y : x, kNameLen);
    };
    for (TRosterRecord& r : roster.records) {
        r.name = join(r, sur, given);
        r.yomi = join(r, surY, givenY);
    }
}

void pSave(const TUserTextInSaved& s) {
    db::Transaction tx(*pconMain);
    userTextInDataQuery(QStringLiteral("delete from tmp_user_textin_main where lib_id = :lib and client_key = :ck"))->exec();
    QString cols, vals;
    for (int i = 1; i <= kRosterFields; ++i) {
        cols += QStringLiteral(", cbo_col%1_index").arg(i);
        vals += QStringLiteral(", :c%1").arg(i);
    }
    auto m = userTextInDataQuery(QStringLiteral("insert into tmp_user_textin_main (lib_id, client_key, file_name, file_select, "
                                  "file_charset, sheet_name, rdo_syori_mode, chk_userid_checkdigit, chk_userid_overwrite, "
                                  "cbo_kind_user1_index%1) values (:lib, :ck, :file, 1, :charset, null, :mode, :digit, "
                                  ":over, :kind%2)")
                       .arg(cols, vals));
    m->bind(QStringLiteral("file"), s.fileName.isEmpty() ? QVariant() : QVariant(s.fileName));
    m->bind(QStringLiteral("charset"), s.charset == rcUtf8 ? 1 : 0);
    m->bind(QStringLiteral("mode"), s.mode == 1 ? 1 : 0);
    m->bind(QStringLiteral("digit"), s.checkDigit ? 1 : 0);
    m->bind(QStringLiteral("over"), s.overwrite ? 1 : 0);
    m->bind(QStringLiteral("kind"), s.kindIndex);
    for (int i = 0; i < kRosterFields; ++i) m->bind(QStringLiteral("c%1").arg(i + 1), s.roster.assign[i]);
    m->exec();
    userTextInDataQuery(QStringLiteral("delete from tmp_user_textin_grid where lib_id = :lib and client_key = :ck"))->exec();
    if (s.hasList) {
        // One statement of one array a column per batch of rows, not one statement a row.
        QString gcols, gvals;
        for (int i = 1; i <= kRosterFields; ++i) {
            gcols += QStringLiteral(", col%1_value").arg(i);
            gvals += QStringLiteral(", cast(:v%1 as text[])").arg(i);
        }
        auto g = userTextInDataQuery(QStringLiteral("insert into tmp_user_textin_grid (lib_id, client_key, row_no, row_del%1) "
                                                    "select :lib, :ck, u.* from unnest(cast(:row as int[]), cast(:del as text[])%2) u")
                                         .arg(gcols, gvals));
        const int n = s.roster.records.size();
        for (int from = 0; from < n; from += kWriteBatch) {
            const int to = std::min(n, from + kWriteBatch);
            QStringList rows, dels;
            std::vector<QStringList> values(kRosterFields);
            for (int r = from; r < to; ++r) {
                const TRosterRecord& rec = s.roster.records.at(r);
                rows << QString::number(r);
                dels << (rec.deleted ? QStringLiteral("1") : QStringLiteral("0"));
                for (int i = 0; i < kRosterFields; ++i) values[size_t(i)] << rec.fields.value(i);
            }
            g->bind(QStringLiteral("row"), cfTextArrayLiteral(rows));
            g->bind(QStringLiteral("del"), cfTextArrayLiteral(dels));
            for (int i = 0; i < kRosterFields; ++i) g->bind(QStringLiteral("v%1").arg(i + 1), cfTextArrayLiteral(values[size_t(i)]));
            g->exec();
        }
    }
    tx.commit();
}

bool pLoad(TUserTextInSaved& s) {
    s = TUserTextInSaved{};
    auto m = userTextInDataQuery(QStringLiteral("select * from tmp_user_textin_main where lib_id = :lib and client_key = :ck"));
    m->open();
    if (m->eof()) return false;
    s.charset = m->i32(QStringLiteral("file_charset")) == 1 ? rcUtf8 : rcSjis;
    s.fileName = m->str(QStringLiteral("file_name"));
    s.mode = m->i32(QStringLiteral("rdo_syori_mode")) == 1 ? 1 : 0;
    s.checkDigit = m->i32(QStringLiteral("chk_userid_checkdigit")) == 1;
    s.overwrite = m->i32(QStringLiteral("chk_userid_overwrite")) == 1;
    s.kindIndex = m->i32(QStringLiteral("cbo_kind_user1_index"));
    const int items = pCreateComboItemArrayList().size();
    for (int i = 0; i < kRosterFields; ++i) {
        const int v = m->i32(QStringLiteral("cbo_col%1_index").arg(i + 1));
        s.roster.assign[i] = v >= 0 && v < items ? v : riNone;
    }
    auto g = userTextInDataQuery(QStringLiteral("select * from tmp_user_textin_grid where lib_id = :lib and client_key = :ck order by "
                                  "row_no"));
    g->open();
    for (; !g->eof(); g->next()) {
        TRosterRecord r;
        r.deleted = g->str(QStringLiteral("row_del")) == QLatin1String("1");
        for (int i = 0; i < kRosterFields; ++i) r.fields << g->str(QStringLiteral("col%1_value").arg(i + 1));
        if (r.deleted) ++s.roster.deletedCount;
        s.roster.records << r;
    }
    s.hasList = !s.roster.records.isEmpty();
    pSetSeimei(s.roster);
    return true;
}

void cpClearUserTextInGrid() {
    userTextInDataQuery(QStringLiteral("delete from tmp_user_textin_grid where lib_id = :lib and client_key = :ck"))->exec();
}


// fGetExecuteList: column and value in field order; an empty value leaves the column out.
QVector<QPair<QString, QString>> fGetExecuteList(const TRosterRecord& rec, const std::array<TCellCheck, kRosterFields>& cells,
                                                 const TRosterAssign& assign,
                                                 const std::function<QString(const QString&)>& nameKey) {
    auto key = [&nameKey](const QString& t) { return nameKey ? nameKey(t) : cfMkStr(t); };
    QVector<QPair<QString, QString>> list;
    auto set = [&](const QString& column, const QString& value) {
        for (int i = 0; i < list.size(); ++i)
            if (list[i].first == column) {
                list.remove(i);
                break;
            }
        if (!value.isEmpty()) list << qMakePair(column, value);
    };
    for (int f = 0; f < kRosterFields; ++f) {
        const TCellCheck& c = cells.at(f);
        switch (assign[f]) {
        case riUserId: set(QStringLiteral("id"), c.value); break;
        case riName:
            set(QStringLiteral("user_name"), c.value);
            set(QStringLiteral("user_name_key"), cut(key(c.value), kNameLen));
            break;
        case riSurname:
        case riGivenName:
            set(QStringLiteral("user_name"), rec.name);
            set(QStringLiteral("user_name_key"), cut(key(rec.name), kNameLen));
            break;
        case riYomi:
            set(QStringLiteral("user_name_yomi"), c.value);
            set(QStringLiteral("user_name_yomi_key"), cut(key(c.value), kNameLen));
            break;
        case riSurnameYomi:
        case riGivenYomi:
            set(QStringLiteral("user_name_yomi"), rec.yomi);
            set(QStringLiteral("user_name_yomi_key"), cut(key(rec.yomi), kNameLen));
            break;
        case riGrade: set(QStringLiteral("grade_id"), c.value); break;
        case riClass: set(QStringLiteral("class_id"), c.value); break;
        case riGradeClass:
            set(QStringLiteral("grade_id"), c.value);
            set(QStringLiteral("class_id"), c.value2);
            break;
        case riAttend: set(QStringLiteral("attend_no"), c.value); break;
        case riSex: set(QStringLiteral("sex"), c.value); break;
        case riKindUser: set(QStringLiteral("kind_user1_id"), c.value); break;
        default: break;
        }
    }
    return list;
}


namespace {

// One insert a column list: rows whose empty values leave the same columns out go together,
// so that every left-out column keeps its default as a single-row insert would.
struct TInsertGroup {
    QStringList columns;
    std::vector<QStringList> values;  // one list a column, a row an entry
    QStringList upDates;
};

void insertGroup(const TInsertGroup& g, int newFlg) {
    QString cols = QStringLiteral("lib_id, up_date, zaigaku_flg, valid_flg, new_student_flg");
    QString sel = QStringLiteral(":lib, cast(u.up as date), 1, 1, :newflg");
    QString arrays = QStringLiteral("cast(:up as text[])");
    QString names = QStringLiteral("up");
    for (int i = 0; i < g.columns.size(); ++i) {
        const QString& col = g.columns.at(i);
        const bool number = col == QLatin1String("attend_no") || col == QLatin1String("sex");
        cols += QStringLiteral(", ") + col;
        sel += number ? QStringLiteral(", cast(u.p%1 as int)").arg(i) : QStringLiteral(", u.p%1").arg(i);
        arrays += QStringLiteral(", cast(:p%1 as text[])").arg(i);
        names += QStringLiteral(", p%1").arg(i);
    }
    auto ins = userTextInDataQuery(
        QStringLiteral("insert into m_user (%1) select %2 from unnest(%3) as u(%4)").arg(cols, sel, arrays, names));
    ins->bind(QStringLiteral("newflg"), newFlg);
    ins->bind(QStringLiteral("up"), cfTextArrayLiteral(g.upDates));
    for (int i = 0; i < g.columns.size(); ++i) ins->bind(QStringLiteral("p%1").arg(i), cfTextArrayLiteral(g.values[size_t(i)]));
    ins->exec();
}

}  // namespace

int fExecuteAll(TRoster& roster, const TRosterMasters& m, const TUserTextInRun& run) {
    pSetSeimei(roster);
    const TRosterCheck check = pCheckGridAllValue(roster, m, run.options);
    int total = 0;
    for (const auto& r : roster.records)
        if (!r.deleted) ++total;
    db::Transaction tx(*pconMain);
    auto readUp = userTextInDataQuery(
        QStringLiteral("select id, up_date from m_user where lib_id = :lib and id = any(cast(:ids as text[])) and up_date is not null"));
    auto del = userTextInDataQuery(QStringLiteral("delete from m_user where lib_id = :lib and id = any(cast(:ids as text[]))"));
    auto delRows = userTextInDataQuery(QStringLiteral("delete from tmp_user_textin_grid where lib_id = :lib and client_key = :ck and "
                                                      "row_no = any(cast(:rows as int[]))"));
    const QString defaultUp = QDate(run.nendo, 4, 1).toString(Qt::ISODate);
    const int newFlg = run.newStudentFlg >= 0 ? run.newStudentFlg : (run.options.annuus ? 1 : 0);
    const auto nameKey = cfMkStrReader();
    // The log line's text read once, filled in as cfGetMsg fills it.
    const QString logText = cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"), QStringLiteral("%1"), QStringLiteral("%2"),
                                     QStringLiteral("%3"));
    auto logLine = [&logText](const QString& id, const QString& what) {
        QString t = logText;
        t.replace(QLatin1String("%1"), id);
        t.replace(QLatin1String("%2"), what);
        t.replace(QLatin1String("%3"), QString());
        return t;
    };
    int done = 0;
    QList<int> imported;
    const int n = roster.records.size();
    for (int from = 0; from < n;) {
        // The records of one batch: each one's columns by the rule, the writes after.
        QList<int> records;
        QStringList ids;
        QVector<QVector<QPair<QString, QString>>> lists;
        for (; from < n && records.size() < kWriteBatch; ++from) {
            const TRosterRecord& rec = roster.records.at(from);
            if (rec.deleted) continue;
            if (run.progress) run.progress(done + records.size() + 1, total);
            auto list = fGetExecuteList(rec, check.cells.at(from), roster.assign, nameKey);
            bool hasKind = false;
            QString id;
            for (const auto& p : list) {
                if (p.first == QLatin1String("kind_user1_id")) hasKind = true;
                if (p.first == QLatin1String("id")) id = p.second;
            }
            if (!hasKind && !run.defaultKind.isEmpty()) list << qMakePair(QStringLiteral("kind_user1_id"), run.defaultKind);
            records << from;
            ids << id;
            lists << list;
        }
        if (records.isEmpty()) break;
        QHash<QString, QString> kept;  // up_date of the users an overwrite replaces
        if (run.options.overwrite) {
            readUp->bind(QStringLiteral("ids"), cfTextArrayLiteral(ids));
            readUp->open();
            for (; !readUp->eof(); readUp->next())
                kept.insert(readUp->str(QStringLiteral("id")), readUp->value(QStringLiteral("up_date")).toDate().toString(Qt::ISODate));
            del->bind(QStringLiteral("ids"), cfTextArrayLiteral(ids));
            del->exec();
        }
        // An overwrite lets a number come twice: the later record replaces the earlier one.
        QHash<QString, int> last;
        if (run.options.overwrite)
            for (int k = 0; k < ids.size(); ++k) last.insert(ids.at(k), k);
        std::vector<TInsertGroup> groups;
        QHash<QString, size_t> groupOf;
        QStringList logs;
        for (int k = 0; k < records.size(); ++k) {
            if (run.options.overwrite) logs << run.caption + logLine(ids.at(k), QStringLiteral("削除"));
            logs << run.caption + logLine(ids.at(k), QStringLiteral("登録"));
            if (run.options.overwrite && last.value(ids.at(k)) != k) continue;
            const auto& list = lists.at(k);
            QStringList columns;
            for (const auto& p : list) columns << p.first;
            const QString key = columns.join(QLatin1Char(','));
            auto it = groupOf.constFind(key);
            if (it == groupOf.cend()) {
                TInsertGroup g;
                g.columns = columns;
                g.values.resize(size_t(columns.size()));
                groups.push_back(std::move(g));
                it = groupOf.insert(key, groups.size() - 1);
            }
            TInsertGroup& g = groups[it.value()];
            for (int i = 0; i < list.size(); ++i) {
                const auto& p = list.at(i);
                const bool number = p.first == QLatin1String("attend_no") || p.first == QLatin1String("sex");
                g.values[size_t(i)] << (number ? QString::number(p.second.toInt()) : p.second);
            }
            g.upDates << kept.value(ids.at(k), defaultUp);
        }
        for (const TInsertGroup& g : groups) insertGroup(g, newFlg);
        cpSetOpaLogs(run.sender, logs);
        imported << records;
        done += records.size();
    }
    // The work rows go in one statement at the end: one pass over the list, not one a write.
    if (run.forgetRows) {
        run.forgetRows(imported);
    } else if (!imported.isEmpty()) {
        QStringList rows;
        for (int r : imported) rows << QString::number(r);
        delRows->bind(QStringLiteral("rows"), cfTextArrayLiteral(rows));
        delRows->exec();
    }
    tx.commit();
    return done;
}

}  // namespace bokla
