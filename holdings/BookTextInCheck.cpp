/*
 * Checks the rows of a holdings import waiting in this workstation's work tables, and finds or
 * makes the master codes they name. A check returns a flag: 0 passes, -2 is an error, and a value
 * below -999 is a warning that an existing record has other titles. pReadLibrary supplies the code
 * lengths and pRequeryMasters the master lists, so both come before checking. Text rows run in
 * batches with their copies and records looked up beforehand, while archive rows are loaded,
 * checked and stored singly. Making a master reloads the lists, so the next row finds it.
 */
#include "holdings/BookTextInCheck.h"

#include <QDate>
#include <algorithm>
#include <utility>

#include "foundation/Barcode.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "foundation/FuncLoan.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "holdings/BookTextInRead.h"

namespace bokla {

namespace {

const QString kSep = QStringLiteral("／／");  // "//" made full width

// The name is pasted into SQL text by makeCode, so it has to come from these fixed literals and
// not from row data.
QString tableOf(TTextInMaster m) {
    switch (m) {
    case TTextInMaster::Possess:
        return QStringLiteral("m_possess");
    case TTextInMaster::Recept:
        return QStringLiteral("m_recept");
    case TTextInMaster::Estimate:
        return QStringLiteral("m_estimate");
    case TTextInMaster::Present:
        return QStringLiteral("m_present");
    }
    return QString();
}

// A shelf code length of 0 in master_mng stands for the two digits the masters are kept with.
int shelfLen(int len) { return len > 0 ? len : 2; }

// Mask 010 gives the text -1010. The leading 1 keeps the mask's zeros when the text becomes a
// number, and as a difference is reported only for a mask other than 000, the flags run from -1001
// to -1111, clear of the error value -2.
QString isoFlag(const QString& mask) { return QStringLiteral("-1") + mask; }

}  // namespace

// A number is looked up as a code first, then (unless codeOnly) as a name, as the resolver does; shelves
// within their place.
bool TTextInChecker::findItem(const QList<TItem>& items, const QString& text, int len, const QString* place,
                              QString& id, bool codeOnly) {
    // With len 3 the text 7 is looked for as code 007 in the first pass. If no code matches, the
    // second pass looks for an item named 7, but codeOnly stops before it. Text that is no number
    // has an empty code, so the first pass matches nothing. The id is written only on a match.
    const bool number = cfInt_Chk(text.trimmed());
    const QString code = number ? cfPadCode(text, len) : QString();
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && number && codeOnly) break;
        for (const TItem& it : items) {
            if (place && it.possess != *place) continue;
            if (pass == 0 ? (!code.isEmpty() && it.id == code) : it.name == text) {
                id = it.id;
                return true;
            }
        }
    }
    return false;
}

// The lengths stay as read here until the next call, and fCheckAccn and the code look-ups compare
// against them, so this has to run before rows are checked. The length of m_present is not kept:
// codeLen asks for it at each call.
void TTextInChecker::pReadLibrary() {
    db::Table& lib = cfGetM_Library(true);
    mintAccn_len = lib.value(QStringLiteral("accnsize")).toInt();
    mintPossess_len = cfGetCodeLen(QStringLiteral("m_possess")).toInt();
    mintRecept_len = cfGetCodeLen(QStringLiteral("m_recept")).toInt();
    mintEstimate_len = cfGetCodeLen(QStringLiteral("m_estimate")).toInt();
    mintPutPlace_len = shelfLen(cfGetCodeLen(QStringLiteral("m_putplace")).toInt());
}

// Reloads the valid masters of this library and drops the remembered dates. Rows come in id order
// and look-ups stop at the first match, so of two masters with one name the lower id is taken.
void TTextInChecker::pRequeryMasters() {
    mReceDates.clear();
    auto load = [](const QString& sql) {
        QList<TItem> items;
        db::Query q(*pconMain);
        q.setSql(sql);
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.open();
        for (; !q.eof(); q.next())
            items << TItem{q.hasField(QStringLiteral("possess_id")) ? q.str(QStringLiteral("possess_id")) : QString(),
                           q.str(QStringLiteral("id")), q.str(QStringLiteral("kind_name"))};
        return items;
    };
    const QString tail = QStringLiteral(" where lib_id = :lib and valid_flg = 1 order by id");
    mPossess = load(QStringLiteral("select id, kind_name from m_possess") + tail);
    mRecept = load(QStringLiteral("select id, kind_name from m_recept") + tail);
    mEstimate = load(QStringLiteral("select id, kind_name from m_estimate") + tail);
    mPresent = load(QStringLiteral("select id, kind_name from m_present") + tail);
    mPutplace = load(QStringLiteral("select possess_id, id, kind_name from m_putplace") + tail);
}

// Returns the live member list, not a copy. pRequeryMasters replaces its contents, so an item or
// iterator taken from it must not be used after a reload.
const QList<TTextInChecker::TItem>& TTextInChecker::list(TTextInMaster m) const {
    switch (m) {
    case TTextInMaster::Possess:
        return mPossess;
    case TTextInMaster::Recept:
        return mRecept;
    case TTextInMaster::Estimate:
        return mEstimate;
    case TTextInMaster::Present:
        break;
    }
    return mPresent;
}

int TTextInChecker::codeLen(TTextInMaster m) const {
    switch (m) {
    case TTextInMaster::Possess:
        return mintPossess_len;
    case TTextInMaster::Recept:
        return mintRecept_len;
    case TTextInMaster::Estimate:
        return mintEstimate_len;
    case TTextInMaster::Present:
        break;
    }
    return cfGetCodeLen(QStringLiteral("m_present")).toInt();
}

// Brings a typed number to the form codes are stored in. With len 3, +0012 becomes 012 and 12345
// becomes 345; with len 0 the zeros are stripped and nothing is padded, giving 12. A sign other
// than one leading plus, a full-width digit or blank text gives an empty string, which callers
// treat as no code.
QString TTextInChecker::cfPadCode(const QString& text, int len) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('+'))) t.remove(0, 1);
    for (QChar c : t)
        if (!c.isDigit() || c.unicode() > 0x7F) return QString();
    while (t.size() > 1 && t.startsWith(QLatin1Char('0'))) t.remove(0, 1);
    // Only blank text or a lone plus gets here empty, since the loop above leaves the last zero
    // standing: 000 with len 2 shrinks to 0 and is padded to 00.
    if (t.isEmpty()) return QString();
    // A longer number keeps its last digits.
    if (len > 0 && t.size() > len) return t.right(len);
    return len > 0 ? QString(len - t.size(), QLatin1Char('0')) + t : t;
}

// An empty date passes, and so does any date in an extended import. Otherwise the answer is 0 or
// -2.
int TTextInChecker::fCheckReceDate(const QString& text) const {
    if (text.isEmpty() || opt.extended) return 0;
    // A delivery has few dates: each is parsed once.
    auto known = mReceDates.constFind(text);
    if (known != mReceDates.constEnd()) return *known;
    const int flag = receDateFlag(text);
    // The cap bounds the memory used by a file full of differing dates; past 4096 entries a new
    // text is simply parsed each time. pRequeryMasters empties the store.
    if (mReceDates.size() < 4096) mReceDates.insert(text, flag);
    return flag;
}

// Slashes are taken out and put back at fixed places, so 20240105 and 2024/01/05 both become
// 2024/01/05. Month and day therefore need two digits: 2024/1/5 turns into 2024/15/ before it is
// parsed. A date that parses but yields no era from cpConvWareki is an error too.
int TTextInChecker::receDateFlag(const QString& text) {
    QString s = text;
    s.remove(QLatin1Char('/'));
    s = s.left(4) + QLatin1Char('/') + s.mid(4, 2) + QLatin1Char('/') + s.mid(6);
    QDate d;
    if (!cfTryStrToDate(s, d)) return -2;
    QString era;
    int y = 0, m = 0, dd = 0;
    cpConvWareki(1, d, era, y, m, dd);
    return era.isEmpty() ? -2 : 0;
}

// Drops the check character from a number when the import expects one. With a length of 8, a text
// of 9 or more characters keeps its first 8, and a shorter one is left as it is. Copies are looked
// up by this cut form, so pPrefetch has to key its map with it as well.
QString TTextInChecker::fAccnCut_ctl(const QString& accn) const {
    if (opt.digit && accn.size() >= mintAccn_len + 1) return accn.left(mintAccn_len);
    return accn;
}

// In a batch the map has three answers: a known copy, a number known to have no copy (which counts
// as not lent in), and a number that was not looked up, which falls through to the database.
bool TTextInChecker::fNotLentIn(const QString& accn) const {
    if (mPrefetched) {
        auto it = mCopies.constFind(accn);
        if (it != mCopies.constEnd()) return !(*it && (*it)->lentIn);
    }
    return cfGetSqlValue(QString(),
                         QStringLiteral("select count(*) from book_local where lib_id = :lib and accn = :accn"
                                        " and valid_flg = 1 and ill_flg = 2"),
                         {{QStringLiteral("lib"), pstrLibCode}, {QStringLiteral("accn"), accn}})
               .toInt() == 0;
}

// Returns -2 for a wrong length, a number cfChkAccnKeta refuses, or a lent-in copy. With a length
// of 8 and check characters on, the text must have exactly 9 characters.
int TTextInChecker::fCheckAccn(const TTextInRow& row) const {
    const QString accn = row[QStringLiteral("accn")];
    const int len = mintAccn_len + (opt.digit ? 1 : 0);
    if (accn.size() != len || !cfChkAccnKeta(accn, len)) return -2;
    // The lent-in test takes the number without its check character, as the comparison does.
    if (!fNotLentIn(fAccnCut_ctl(accn))) return -2;
    // A number already in use is no error here. It passes when the titles agree, and becomes a
    // warning carrying the mask when they differ.
    QString mask;
    return fCompareExisting(row, true, mask) == 2 ? isoFlag(mask).toInt() : 0;
}

// Finds the record already held, by copy number or by marc_no, and compares its titles with the
// row's. Returns 0 when there is none, 1 when all agree and 2 when something differs; the mask
// stays empty for 0.
int TTextInChecker::fCompareExisting(const TTextInRow& row, bool byAccn, QString& mask) const {
    mask.clear();
    if (mPrefetched) {
        if (byAccn) {
            auto it = mCopies.constFind(fAccnCut_ctl(row[QStringLiteral("accn")]));
            if (it != mCopies.constEnd()) return *it && (*it)->titles ? compareTitles(row, *(*it)->titles, mask) : 0;
        } else {
            auto it = mRecords.constFind(row[QStringLiteral("marc_no")]);
            if (it != mRecords.constEnd()) return *it ? compareTitles(row, **it, mask) : 0;
        }
    }
    // Reached outside a batch, or for a value the batch did not look up. A batch entry marked as
    // not found has already returned 0 above, so it costs no query.
    db::Query q(*pconMain);
    if (byAccn) {
        q.setSql(QStringLiteral("select b.title1, b.sub_title, b.serise, b.serise2, b.servol2 from book_local l"
                                " join book b on b.book_id = l.book_id"
                                " where l.lib_id = :lib and l.accn = :accn and l.valid_flg = 1"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("accn"), fAccnCut_ctl(row[QStringLiteral("accn")]));
    } else {
        // Several records can share one number, and the one with the lowest edit_kind is compared.
        // The query in pPrefetch picks by the same order; change both together, or a row would be
        // flagged differently in a batch than alone.
        q.setSql(QStringLiteral("select title1, sub_title, serise, serise2, servol2 from book"
                                " where jpno = :jpno and valid_flg = 1 order by edit_kind limit 1"));
        q.bind(QStringLiteral("jpno"), row[QStringLiteral("marc_no")]);
    }
    q.open();
    if (q.eof()) return 0;
    return compareTitles(row,
                         {q.str(QStringLiteral("title1")), q.str(QStringLiteral("sub_title")),
                          q.str(QStringLiteral("serise")), q.str(QStringLiteral("serise2")),
                          q.str(QStringLiteral("servol2"))},
                         mask);
}

// The row's texts are trimmed and widened before comparing, while the stored titles are taken as
// they are. The mask has one digit each for title, subtitle and series, 1 meaning different: a row
// that differs in its subtitle alone gives 010 and the result 2.
int TTextInChecker::compareTitles(const TTextInRow& row, const TTitles& t, QString& mask) const {
    const QString title = cfHankToZen(row[QStringLiteral("title")].trimmed());
    const QString sub = cfHankToZen(row[QStringLiteral("sub_title")].trimmed());
    QStringList parts = cfHankToZen(row[QStringLiteral("serise")].trimmed()).split(kSep);
    while (parts.size() > 3) parts[1] += kSep + parts.takeAt(2);  // the third part keeps the rest
    QString mine, theirs;
    // Series parts the row lacks count as empty. The tab after each part keeps the borders apart,
    // so AB followed by an empty part does not equal A followed by B.
    for (int i = 0; i < 3; ++i) mine += parts.value(i) + QLatin1Char('\t');
    for (const QString* c : {&t.serise, &t.serise2, &t.servol2}) theirs += *c + QLatin1Char('\t');
    mask = QString(title == t.title1 ? u'0' : u'1') + QChar(sub == t.sub_title ? u'0' : u'1') +
           QChar(mine == theirs ? u'0' : u'1');
    return mask == QLatin1String("000") ? 1 : 2;
}

// Text that cfConvISBN cannot convert is an error, except in an extended import without
// isbnStrict. There up to 19 characters are let through as they stand, and 20 or more are flagged.
int TTextInChecker::fCheckIsbn(const QString& text) const {
    if (text.isEmpty()) return 0;
    QString i10, i13;
    if (cfConvISBN(text, i10, i13)) return 0;
    if (!opt.extended || opt.isbnStrict) return -2;
    return text.size() < 20 ? 0 : -2;
}

// Gives the id of a role name, or an empty string when there is none or the id reads as 0. During
// a batch each answer is remembered, the empty ones too, so a role repeated over many rows is
// queried once.
QString TTextInChecker::fGetWriterDiv(const QString& role) const {
    if (mPrefetched) {
        auto it = mWriterDivs.constFind(role);
        if (it != mWriterDivs.constEnd()) return *it;
    }
    const QVariant v =
        cfGetSqlValue(QString(), QStringLiteral("select id from m_writerdiv where lib_id = :lib and kind_name = :n"),
                      {{QStringLiteral("lib"), pstrLibCode}, {QStringLiteral("n"), role}});
    const QString id = v.isNull() || v.toInt() == 0 ? QString() : v.toString();
    if (mPrefetched) mWriterDivs.insert(role, id);
    return id;
}

// Looks up the copies and records of a whole batch with two queries, replacing what the previous
// batch left. An empty list just clears everything and returns the look-ups to the database.
void TTextInChecker::pPrefetch(const QList<TTextInRow>& rows) {
    mPrefetched = false;
    mCopies.clear();
    mRecords.clear();
    mWriterDivs.clear();
    if (rows.isEmpty()) return;
    QStringList accns, jpnos;
    for (const TTextInRow& r : rows) {
        const QString a = fAccnCut_ctl(r[QStringLiteral("accn")]);
        if (!mCopies.contains(a)) {
            // Each number starts as looked up and not found, and the query below fills in those
            // that exist. Without these entries, every new number would be queried again row by
            // row. The contains test sends a repeated number only once.
            mCopies.insert(a, std::nullopt);
            accns << a;
        }
        const QString m = r[QStringLiteral("marc_no")];
        if (!m.isEmpty() && !mRecords.contains(m)) {
            mRecords.insert(m, std::nullopt);
            jpnos << m;
        }
    }
    {
        // The copy as the lent-in test and the comparison each read it. The numbers are joined as
        // rows: a plan kept for "= any" of a bound array goes through every copy of the library.
        db::Query q(*pconMain);
        // An invalid copy comes back with both lent_in and compared false, so it behaves like no
        // copy at all, just as the single queries leave it out. The left join keeps a copy without
        // a book record, since the lent-in test still needs it.
        q.setSql(
            QStringLiteral("select l.accn, l.valid_flg = 1 and l.ill_flg = 2 as lent_in, l.valid_flg = 1 and"
                           " b.book_id is not null as compared, b.title1, b.sub_title, b.serise, b.serise2, b.servol2"
                           " from unnest(cast(:accns as text[])) a(accn)"
                           " join book_local l on l.lib_id = :lib and l.accn = a.accn"
                           " left join book b on b.book_id = l.book_id"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("accns"), cfTextArrayLiteral(accns));
        q.open();
        for (; !q.eof(); q.next()) {
            TKnownCopy c;
            c.lentIn = q.value(QStringLiteral("lent_in")).toBool();
            if (q.value(QStringLiteral("compared")).toBool())
                c.titles = TTitles{q.str(QStringLiteral("title1")), q.str(QStringLiteral("sub_title")),
                                   q.str(QStringLiteral("serise")), q.str(QStringLiteral("serise2")),
                                   q.str(QStringLiteral("servol2"))};
            mCopies[q.str(QStringLiteral("accn"))] = c;
        }
    }
    if (!jpnos.isEmpty()) {
        db::Query q(*pconMain);
        // The distinct on keeps the first row of each jpno, which by this order is the one with
        // the lowest edit_kind.
        q.setSql(
            QStringLiteral("select distinct on (b.jpno) b.jpno, b.title1, b.sub_title, b.serise, b.serise2, b.servol2"
                           " from unnest(cast(:jpnos as text[])) j(jpno) join book b on b.jpno = j.jpno"
                           " where b.valid_flg = 1 order by b.jpno, b.edit_kind"));
        q.bind(QStringLiteral("jpnos"), cfTextArrayLiteral(jpnos));
        q.open();
        for (; !q.eof(); q.next())
            mRecords[q.str(QStringLiteral("jpno"))] = TTitles{
                q.str(QStringLiteral("title1")), q.str(QStringLiteral("sub_title")), q.str(QStringLiteral("serise")),
                q.str(QStringLiteral("serise2")), q.str(QStringLiteral("servol2"))};
    }
    // Set last, so that if a query above throws, the half-filled maps are not used and the checks
    // ask the database.
    mPrefetched = true;
}

// Authors are separated by the full-width double slash, and also by the full-width semicolon for
// archive rows or when opt.split is set. Each is a name, optionally followed by U+2225 and a role.
// A name alone passes. An unknown role is an error unless the row is from an archive or an
// extended import ignores it.
int TTextInChecker::fCheckWriter(const QString& list, bool archiveTab) const {
    QString s = cfHankToZen(list);
    if (opt.split || archiveTab) s.replace(QStringLiteral("；"), kSep);
    if (s.isEmpty()) return 0;
    for (const QString& author : s.split(kSep)) {
        // Splitting an empty text would give one empty part and pass as a plain name. Giving it no
        // parts sends it, like an author with three or more, to the stricter test at the end of
        // the loop, so a doubled or trailing separator is flagged outside extended imports.
        const QStringList parts = author.isEmpty() ? QStringList() : author.split(QChar(0x2225));
        if (parts.size() == 1) continue;
        if (parts.size() == 2) {
            if (!fGetWriterDiv(parts.at(1).trimmed()).isEmpty()) continue;
            if (archiveTab || (opt.extended && opt.writerIgnore)) continue;
            return -2;
        }
        if (archiveTab || !opt.extended) return -2;
    }
    return 0;
}

// A result of 0 does not mean a master was found: the id is empty for blank text and for an
// unknown one that unknownOk lets pass. A number is tried as a code only, so one that matches no
// code counts as unknown even if a master has it as its name.
int TTextInChecker::checkMaster(TTextInMaster m, const QString& text, QString& id, bool unknownOk) const {
    id.clear();
    if (text.isEmpty() || findItem(list(m), text, codeLen(m), nullptr, id, true)) return 0;
    return unknownOk ? 0 : -2;
}

// Archive rows name their masters by the exporting library's names: never a code, and an
// unknown name is made at registration, so it never flags.
int TTextInChecker::checkMasterByName(TTextInMaster m, const QString& text, QString& id) const {
    id.clear();
    for (const TItem& it : list(m))
        if (it.name == text) {
            id = it.id;
            break;
        }
    return 0;
}

int TTextInChecker::fCheckPresent(const QString& text, QString& id) const {
    return checkMasterByName(TTextInMaster::Present, text, id);
}

// An unknown name passes in an extended import unless its error option is set, because
// fMakeMasters then makes the master. The two checks below follow the same rule with their own
// options.
int TTextInChecker::fCheckPossess(const QString& text, QString& id) const {
    return checkMaster(TTextInMaster::Possess, text, id, opt.extended && !opt.possessErr);
}
int TTextInChecker::fCheckRecept(const QString& text, QString& id) const {
    return checkMaster(TTextInMaster::Recept, text, id, opt.extended && !opt.receptErr);
}
int TTextInChecker::fCheckEstimate(const QString& text, QString& id) const {
    return checkMaster(TTextInMaster::Estimate, text, id, opt.extended && !opt.estimateErr);
}

// A shelf code means something only within its place, so the place is resolved first. A shelf with
// an unknown or empty place is an error, unless an extended import may make both; shelves follow
// the option of places, possessErr.
int TTextInChecker::fCheckPutPlace(const QString& place, const QString& shelf, QString& id) const {
    id.clear();
    QString pid;
    if (fCheckPossess(place, pid) == -2 && !shelf.trimmed().isEmpty()) return -2;
    if (shelf.isEmpty()) return 0;
    if (!pid.isEmpty() && findItem(mPutplace, shelf, mintPutPlace_len, &pid, id, true)) return 0;
    return opt.extended && !opt.possessErr ? 0 : -2;
}

// Only numbers starting with NN, NX or ZZ are compared with the records held; others pass without
// a look-up. The result is 0 or a warning, and -2 can come only from the length test in pCheckAll.
int TTextInChecker::fCheckMarcNo(const TTextInRow& row) const {
    const QString m = row[QStringLiteral("marc_no")];
    if (m.isEmpty()) return 0;
    const QString head = m.left(2);
    if (head != QLatin1String("NN") && head != QLatin1String("NX") && head != QLatin1String("ZZ")) return 0;
    QString mask;
    return fCompareExisting(row, false, mask) == 2 ? isoFlag(mask).toInt() : 0;
}

namespace {

// book_local.accn, book.jpno, book.isbn; the marks, the volume and the book's varchar(50) columns;
// by column name.
const QList<std::pair<QString, int>>& fieldLengths() {
    // Built once and sorted by name, so the over-long columns are reported in name order.
    static const QList<std::pair<QString, int>> lengths = [] {
        QList<std::pair<QString, int>> l = {
            {QStringLiteral("accn"), 20},       {QStringLiteral("marc_no"), 40},   {QStringLiteral("isbn"), 20},
            {QStringLiteral("class_mark"), 50}, {QStringLiteral("auth_mark"), 50}, {QStringLiteral("vol_mark"), 50},
            {QStringLiteral("vol_no"), 50},     {QStringLiteral("pubyear"), 50},   {QStringLiteral("price"), 50},
            {QStringLiteral("size"), 50},       {QStringLiteral("page"), 50}};
        std::sort(l.begin(), l.end());
        return l;
    }();
    return lengths;
}

}  // namespace

// 0 means this table sets no limit for the column, not that it must be empty.
int cfTextInFieldLength(const QString& column) {
    for (const auto& [name, len] : fieldLengths())
        if (name == column) return len;
    return 0;
}

// Text of exactly the limit passes. QString counts UTF-16 units, so a character outside the basic
// plane counts as two, which makes the test stricter than the database's count of characters.
QStringList cfTextInOverLength(const TTextInRow& row) {
    QStringList over;
    for (const auto& [name, len] : fieldLengths()) {
        auto it = row.text.constFind(name);
        if (it != row.text.constEnd() && it->size() > len) over << name;
    }
    return over;
}

// Relies on pCheckAll having put -2 into the flags of over-long columns, so these are counted
// once, through the flag. Two flags at -2 plus one over-long column without a flag give 3.
void TTextInChecker::pSetErrorCount(TTextInRow& row) {
    int errors = 0;
    for (const QString& f : C_TEXTIN_FLAGS)
        if (row.flg(f) == -2) ++errors;
    // A field too long for its column: its flag says so where it has one, else it counts by itself.
    for (const QString& col : cfTextInOverLength(row)) {
        const QString flag = col + QStringLiteral("_flg");
        if (!C_TEXTIN_FLAGS.contains(flag)) ++errors;
    }
    row.error_count = errors;
    // Warnings are the title differences from fCheckAccn and fCheckMarcNo, so the count is 0 to 2
    // and does not add to the errors.
    row.worning_count =
        (row.flg(QStringLiteral("accn_flg")) < -999 ? 1 : 0) + (row.flg(QStringLiteral("marc_no_flg")) < -999 ? 1 : 0);
}

// Fills every flag of a row in memory; storing it is left to the caller. The ids found on the way
// are dropped, as only the flags matter here.
void TTextInChecker::pCheckAll(TTextInRow& row) const {
    QString id;
    row.flag.reserve(C_TEXTIN_FLAGS.size());
    row.flag[QStringLiteral("rece_date_flg")] = fCheckReceDate(row[QStringLiteral("rece_date")]);
    row.flag[QStringLiteral("accn_flg")] = fCheckAccn(row);
    row.flag[QStringLiteral("class_mark_flg")] = fCheckClassMark(row[QStringLiteral("class_mark")]);
    row.flag[QStringLiteral("isbn_flg")] = fCheckIsbn(row[QStringLiteral("isbn")]);
    row.flag[QStringLiteral("writer_flg")] = fCheckWriter(row[QStringLiteral("writer")]);
    row.flag[QStringLiteral("possess_flg")] = fCheckPossess(row[QStringLiteral("possess")], id);
    row.flag[QStringLiteral("recept_flg")] = fCheckRecept(row[QStringLiteral("recept")], id);
    row.flag[QStringLiteral("estimate_flg")] = fCheckEstimate(row[QStringLiteral("estimate")], id);
    row.flag[QStringLiteral("marc_no_flg")] = fCheckMarcNo(row);
    row.flag[QStringLiteral("putplace_flg")] =
        fCheckPutPlace(row[QStringLiteral("possess")], row[QStringLiteral("putplace")], id);
    // Has to follow the checks: it overwrites their result, even a warning such as -1010, because
    // an over-long value is an error whatever else was found. The count comes after it for the
    // same reason.
    for (const QString& col : cfTextInOverLength(row)) {
        const QString flag = col + QStringLiteral("_flg");
        if (C_TEXTIN_FLAGS.contains(flag)) row.flag[flag] = -2;
    }
    pSetErrorCount(row);
}

TTableInRow cfLoadTableInRow(int rowNo) {
    db::Query q(*pconMain);
    q.setSql(
        QStringLiteral("select row_no, accn, writerlist, hon_possess_name, recept_name, present_name, estimate_name,"
                       " accn_flg, writer_flg, possess_flg, recept_flg, estimate_flg, present_flg, error_count"
                       " from tmp_book_tablein where client_key = :ck and row_no = :row"));
    q.bind(QStringLiteral("ck"), cfGetClientKey());
    q.bind(QStringLiteral("row"), rowNo);
    q.open();
    TTableInRow r;
    // A row that is gone comes back as a default one, which pDBDataCheck2 recognises by its row
    // number 0.
    if (q.eof()) return r;
    r.rowNo = q.i32(QStringLiteral("row_no"));
    r.accn = q.str(QStringLiteral("accn"));
    r.writerlist = q.str(QStringLiteral("writerlist"));
    r.hon_possess_name = q.str(QStringLiteral("hon_possess_name"));
    r.recept_name = q.str(QStringLiteral("recept_name"));
    r.present_name = q.str(QStringLiteral("present_name"));
    r.estimate_name = q.str(QStringLiteral("estimate_name"));
    r.accn_flg = q.i32(QStringLiteral("accn_flg"));
    r.writer_flg = q.i32(QStringLiteral("writer_flg"));
    r.possess_flg = q.i32(QStringLiteral("possess_flg"));
    r.recept_flg = q.i32(QStringLiteral("recept_flg"));
    r.estimate_flg = q.i32(QStringLiteral("estimate_flg"));
    r.present_flg = q.i32(QStringLiteral("present_flg"));
    r.error_count = q.i32(QStringLiteral("error_count"));
    return r;
}

// Writes back only the flags and the error count. A changed number or name in r is not saved by
// this.
void cpStoreTableInRow(const TTableInRow& r) {
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("update tmp_book_tablein set accn_flg = :a, writer_flg = :w, possess_flg = :p,"
                            " recept_flg = :r, estimate_flg = :e, present_flg = :d, error_count = :n"
                            " where client_key = :ck and row_no = :row"));
    q.bind(QStringLiteral("a"), r.accn_flg);
    q.bind(QStringLiteral("w"), r.writer_flg);
    q.bind(QStringLiteral("p"), r.possess_flg);
    q.bind(QStringLiteral("r"), r.recept_flg);
    q.bind(QStringLiteral("e"), r.estimate_flg);
    q.bind(QStringLiteral("d"), r.present_flg);
    q.bind(QStringLiteral("n"), r.error_count);
    q.bind(QStringLiteral("ck"), cfGetClientKey());
    q.bind(QStringLiteral("row"), r.rowNo);
    q.exec();
}

// Stricter than fCheckAccn: an archive copy is registered as new, so a number already held is an
// error and not a warning. The last query counts the stored list, this row included, so one hit is
// the row itself and two mean a duplicate. An edited number must therefore be stored before the
// row is checked.
int TTextInChecker::fCheckAccn2(const TTableInRow& row) const {
    if (!cfChkAccnKeta(row.accn, mintAccn_len) || !fNotLentIn(row.accn)) return -2;
    // Any copy of the library, withdrawn ones too, already has the number.
    if (cfGetSqlValue(QString(), QStringLiteral("select count(*) from book_local where lib_id = :lib and accn = :accn"),
                      {{QStringLiteral("lib"), pstrLibCode}, {QStringLiteral("accn"), row.accn}})
            .toInt() > 0)
        return -2;
    // Two listed copies given the same number.
    if (cfGetSqlValue(QString(),
                      QStringLiteral("select count(*) from tmp_book_tablein where client_key = :ck and accn = :accn"),
                      {{QStringLiteral("ck"), cfGetClientKey()}, {QStringLiteral("accn"), row.accn}})
            .toInt() >= 2)
        return -2;
    return 0;
}

void TTextInChecker::pSetErrorCount2(TTableInRow& row) {
    int errors = 0;
    for (int f : {row.accn_flg, row.writer_flg, row.possess_flg, row.recept_flg, row.present_flg, row.estimate_flg})
        if (f == -2) ++errors;
    row.error_count = errors;
}

// The master checks return 0 here, so checking finds errors only in the number and the writers. A
// -2 in a master flag comes from fMakeMasters2, and a new check clears it.
void TTextInChecker::pCheckAll2(TTableInRow& row) const {
    QString id;
    row.accn_flg = fCheckAccn2(row);
    row.writer_flg = fCheckWriter(row.writerlist, true);
    row.possess_flg = checkMasterByName(TTextInMaster::Possess, row.hon_possess_name, id);
    row.recept_flg = checkMasterByName(TTextInMaster::Recept, row.recept_name, id);
    row.present_flg = fCheckPresent(row.present_name, id);
    row.estimate_flg = checkMasterByName(TTextInMaster::Estimate, row.estimate_name, id);
    pSetErrorCount2(row);
}

void TTextInChecker::pDBDataCheck2(const std::function<void(int, int)>& progress) {
    pRequeryMasters();
    // The row numbers are collected first, so the reading query is finished before the loop
    // updates the same table. The masters are loaded once for the whole run.
    QList<int> rows;
    {
        db::Query q(*pconMain);
        q.setSql(QStringLiteral("select row_no from tmp_book_tablein where client_key = :ck order by row_no"));
        q.bind(QStringLiteral("ck"), cfGetClientKey());
        q.open();
        for (; !q.eof(); q.next()) rows << q.i32(QStringLiteral("row_no"));
    }
    int n = 0;
    for (int rowNo : rows) {
        if (progress) progress(++n, int(rows.size()));
        TTableInRow r = cfLoadTableInRow(rowNo);
        if (r.rowNo == 0) continue;
        pCheckAll2(r);
        cpStoreTableInRow(r);
    }
}

// Checks this workstation's text rows page by page. The total serves only the progress display,
// which counts header rows as well.
void TTextInChecker::pDBDataCheck(const std::function<void(int, int)>& progress) {
    pRequeryMasters();
    const int total =
        cfGetSqlValue(QString(),
                      QStringLiteral("select count(*) from tmp_book_textin where lib_id = :lib and client_key = :ck"),
                      {{QStringLiteral("lib"), pstrLibCode}, {QStringLiteral("ck"), cfGetClientKey()}})
            .toInt();
    // Clears the batch look-ups on every way out, exceptions included. Otherwise a later check of
    // a single row would be answered from old results instead of the database.
    struct Forget {
        TTextInChecker& c;
        ~Forget() { c.pPrefetch({}); }
    } forget{*this};
    // A batch of rows at a time: read, looked up at once, checked and saved.
    int n = 0, after = -1;
    for (;;) {
        QList<TTextInRow> rows = cfLoadTextInRows(QString(), after, 500);
        if (rows.isEmpty()) break;
        // Moves on by the last row read, not the last one checked, so a page made up of header
        // rows alone does not come round again.
        after = rows.last().rowNo;
        pPrefetch(rows);
        QList<TTextInRow> checked;
        for (TTextInRow& r : rows) {
            if (progress) progress(++n, total);
            // The header rows of a data-kind file stay unchecked.
            if (!r.text.contains(QStringLiteral("media"))) continue;
            pCheckAll(r);
            checked << std::move(r);
        }
        cpStoreTextInRows(checked);
    }
}

namespace {

// Tells makeCode whether the code of an invalid master may get a new name: copies still pointing
// at it would silently change their meaning. A place must also have no shelves under it. A value
// outside the enum gives false, so nothing is reused by accident.
bool unusedMaster(TTextInMaster m, const QString& id) {
    switch (m) {
    case TTextInMaster::Possess:
        return cfCntBookLocal(pstrLibCode, QStringLiteral("hon_possess_id"), id) == 0 &&
               cfCntBookLocalLoss(pstrLibCode, QStringLiteral("hon_possess_id"), id) == 0 &&
               cfCntPutplace(pstrLibCode, id) == 0;
    case TTextInMaster::Recept:
        return cfCntBookLocal(pstrLibCode, QStringLiteral("recept_id"), id) == 0 &&
               cfCntBookLocalLoss(pstrLibCode, QStringLiteral("recept_id"), id) == 0;
    case TTextInMaster::Estimate:
        return cfCntBookLocal(pstrLibCode, QStringLiteral("estimate_id"), id) == 0 &&
               cfCntBookLocalLoss(pstrLibCode, QStringLiteral("estimate_id"), id) == 0;
    case TTextInMaster::Present:
        return cfCntBookLocal(pstrLibCode, QStringLiteral("present_id"), id) == 0;
    }
    return false;
}

// Runs a write inside the open transaction so that a refusal leaves it usable; -1 when refused.
int guardedWrite(const std::function<void()>& body) {
    // A write can fail in two ways, by an exception or by runGuarded returning false. Both are
    // logged and become -1, so the caller sees one kind of refusal.
    try {
        if (db::runGuarded(*pconMain, body)) return 0;
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return -1;
    }
    cpSetSysErrLog2(nullptr, QStringLiteral("holdings import: a master row was refused by the database"));
    return -1;
}

// Walks the codes of a master (of one place for shelves) upwards from 1 and makes the first free
// one, or revives an invalid row that reusable accepts on the way; the row gets the name.
int makeCode(const QString& table, const QString& place, int len, const QString& name, bool placeFlags,
             const std::function<bool(const QString&)>& reusable, QString& id) {
    // Returns 0 with the id set, kMasterFull when the codes are used up, or kMasterRefused. The id
    // is not touched on failure. The scope text is shared by the select and the update, so both
    // have to bind pid exactly when the table is the shelves.
    const bool shelf = table == QLatin1String("m_putplace");
    const QString scope =
        QStringLiteral(" where lib_id = :lib") + (shelf ? QStringLiteral(" and possess_id = :pid") : QString());
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select id, valid_flg from ") + table + scope +
             QStringLiteral(" and id > :zeros order by id"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    if (shelf) q.bind(QStringLiteral("pid"), place);
    q.bind(QStringLiteral("zeros"), QString(qMax(len, 1), QLatin1Char('0')));
    q.open();
    // Rows 001, 002 and 004 move the counter to 3, which is below 4, so the walk stops and 003 is
    // made. This relies on text order being number order, as it is for codes padded to one length.
    // The query leaves out the all-zero code, and ids that are not positive numbers are skipped.
    qlonglong counter = 1;
    for (; !q.eof(); q.next()) {
        bool ok = false;
        const qlonglong n = q.str(QStringLiteral("id")).toLongLong(&ok);
        if (!ok || n <= 0) continue;
        if (counter < n) break;
        const QString rowId = q.str(QStringLiteral("id"));
        // An invalid row met before the first gap is taken over if nothing uses it. One still in
        // use keeps its code, and the counter goes past it.
        if (reusable && q.i32(QStringLiteral("valid_flg")) == 0 && reusable(rowId)) {
            if (guardedWrite([&] {
                    db::Query u(*pconMain);
                    u.setSql(QStringLiteral("update ") + table +
                             QStringLiteral(" set kind_name = :name, valid_flg = 1, sync_flg = 1, updtime = now()") +
                             (placeFlags ? QStringLiteral(", search_flg = 1") : QString()) + scope +
                             QStringLiteral(" and id = :id"));
                    u.bind(QStringLiteral("name"), name);
                    u.bind(QStringLiteral("lib"), pstrLibCode);
                    if (shelf) u.bind(QStringLiteral("pid"), place);
                    u.bind(QStringLiteral("id"), rowId);
                    u.exec();
                }) != 0)
                return kMasterRefused;
            id = rowId;
            return 0;
        }
        ++counter;
    }
    // With length 2 the codes end at 99: a counter of 100 has three digits and means full. A
    // length of 0 sets no limit.
    if (len > 0 && QString::number(counter).size() > len) return kMasterFull;
    const QString code =
        len > 0 ? QString::number(counter).rightJustified(len, QLatin1Char('0')) : QString::number(counter);
    // The insert does not name valid_flg, so a new row gets the column's default. pRequeryMasters
    // loads only rows where it is 1.
    if (guardedWrite([&] {
            db::Query ins(*pconMain);
            ins.setSql(QStringLiteral("insert into ") + table + QStringLiteral(" (lib_id, ") +
                       (shelf ? QStringLiteral("possess_id, ") : QString()) +
                       QStringLiteral("id, kind_name, sync_flg") +
                       (placeFlags ? QStringLiteral(", search_flg") : QString()) + QStringLiteral(") values (:lib, ") +
                       (shelf ? QStringLiteral(":pid, ") : QString()) + QStringLiteral(":id, :name, 1") +
                       (placeFlags ? QStringLiteral(", 1") : QString()) + QStringLiteral(")"));
            ins.bind(QStringLiteral("lib"), pstrLibCode);
            if (shelf) ins.bind(QStringLiteral("pid"), place);
            ins.bind(QStringLiteral("id"), code);
            ins.bind(QStringLiteral("name"), name);
            ins.exec();
        }) != 0)
        return kMasterRefused;
    id = code;
    return 0;
}

}  // namespace

// Resolves a value to a master id, making the master when create is set. Unlike the check, a
// number that matches no code is then tried as a name, and if that fails too it becomes the name
// of a new master. An empty value gives 0 with an empty id, so callers must look at the id as
// well.
int TTextInChecker::fGetMasterId(TTextInMaster m, const QString& value, QString& id, bool create, bool byNameOnly) {
    id.clear();
    if (value.isEmpty()) return 0;
    const QString table = tableOf(m);
    // Look-ups use the lengths read with the library; a code is made with the length as it is now.
    int len = codeLen(m);
    // Names from an archive belong to another library, so a name that happens to be a number must
    // not be taken for a code of this one.
    if (byNameOnly) {
        for (const TItem& it : list(m))
            if (it.name == value) {
                id = it.id;
                return 0;
            }
    } else if (findItem(list(m), value, len, nullptr, id)) {
        return 0;
    }
    if (!create) return kMasterUnknown;
    len = cfGetCodeLen(table).toInt();

    const int r = makeCode(
        table, QString(), len, value, m == TTextInMaster::Possess,
        [m](const QString& code) { return unusedMaster(m, code); }, id);
    // Without the reload the next row with the same name would not find the new master and would
    // make a second one.
    if (r == 0) pRequeryMasters();
    return r;
}

// The place may be given by id or by name, the id being preferred. Without a place or without a
// shelf there is nothing to resolve, and the result is 0 with an empty id.
int TTextInChecker::fGetPutPlaceId(const QString& placeId, const QString& placeName, const QString& shelf, QString& id,
                                   bool create) {
    id.clear();
    if ((placeId.isEmpty() && placeName.isEmpty()) || shelf.isEmpty()) return 0;
    QString pid = placeId;
    if (pid.isEmpty()) {
        // Failures of the place get codes of their own, so that kMasterFull and kMasterUnknown
        // from this method refer to the shelf.
        const int r = fGetMasterId(TTextInMaster::Possess, placeName, pid, create, false);
        if (r == kMasterFull) return kMasterPlaceFull;
        if (r == kMasterUnknown) return kMasterPlaceUnknown;
        if (r == kMasterRefused) return kMasterRefused;
    }
    // A shelf written as its code is found by the code, as the check finds it.
    if (findItem(mPutplace, shelf, mintPutPlace_len, &pid, id)) return 0;
    if (!create) return kMasterUnknown;
    // Shelves are never reused: only the first free code under the place.
    const int r = makeCode(QStringLiteral("m_putplace"), pid, mintPutPlace_len, shelf, true, {}, id);
    if (r == 0) pRequeryMasters();
    return r;
}

// Makes the masters a text row lacks, for those kinds whose error option is off, and stores the
// row. The result is minus the number of kinds that were full: -2 here means two of them and is
// not the error flag. Outside an extended import, or with all three options set, the row is left
// alone.
int TTextInChecker::fMakeMasters(TTextInRow& row) {
    if (!opt.extended || (opt.possessErr && opt.receptErr && opt.estimateErr)) return 0;
    int full = 0;
    QString id;
    if (!opt.possessErr) {
        row.flag[QStringLiteral("possess_flg")] = 0;
        row.flag[QStringLiteral("putplace_flg")] = 0;
        QString pid;
        // A shelf is tried only if its place was not full, so one row adds at most one for the
        // pair.
        if (fGetMasterId(TTextInMaster::Possess, row[QStringLiteral("possess")], pid, true, false) == kMasterFull) {
            row.flag[QStringLiteral("possess_flg")] = -2;
            ++full;
        } else if (fGetPutPlaceId(pid, pid.isEmpty() ? row[QStringLiteral("possess")] : QString(),
                                  row[QStringLiteral("putplace")], id, true) == kMasterFull) {
            row.flag[QStringLiteral("putplace_flg")] = -2;
            ++full;
        }
    }
    auto make = [&](bool errOpt, TTextInMaster m, const char* col, const char* flg) {
        if (errOpt) return;
        row.flag[QString::fromLatin1(flg)] = 0;
        if (fGetMasterId(m, row[QString::fromLatin1(col)], id, true, false) == kMasterFull) {
            row.flag[QString::fromLatin1(flg)] = -2;
            ++full;
        }
    };
    make(opt.receptErr, TTextInMaster::Recept, "recept", "recept_flg");
    make(opt.estimateErr, TTextInMaster::Estimate, "estimate", "estimate_flg");
    cpStoreTextInRow(row, false);
    return -full;
}

// The archive counterpart: it does not depend on the import options, looks masters up by trimmed
// name only, and covers four kinds, so the result runs from 0 to -4. An empty name makes nothing
// and leaves its flag at 0.
int TTextInChecker::fMakeMasters2(TTableInRow& row) {
    int full = 0;
    QString id;
    auto make = [&](TTextInMaster m, const QString& name, int& flag) {
        flag = 0;
        if (fGetMasterId(m, name.trimmed(), id, true, true) == kMasterFull) {
            flag = -2;
            ++full;
        }
    };
    make(TTextInMaster::Possess, row.hon_possess_name, row.possess_flg);
    make(TTextInMaster::Recept, row.recept_name, row.recept_flg);
    make(TTextInMaster::Estimate, row.estimate_name, row.estimate_flg);
    make(TTextInMaster::Present, row.present_name, row.present_flg);
    cpStoreTableInRow(row);
    return -full;
}

}  // namespace bokla
