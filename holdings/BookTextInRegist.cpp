/*
 * Turns the checked rows of tmp_book_textin into book records with their writers and keywords, and
 * into copies in book_local. cpRegisterAllRows drives a run: pStartRun, then one transaction that
 * loads rows in batches, makes their masters, hands them to pRegisterRows and takes them off the
 * work table. A row whose accession or MARC number is already known goes through writeRow on its
 * own; the others are gathered and written together by writeBatch. Both ways read their values
 * from members that prepareRow refills for the next row, so these must be used or copied first.
 * pFinishRun has to come before the commit.
 */
#include "holdings/BookTextInRegist.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "catalogue/DnBookAdd.h"
#include "catalogue/SaiHikiateMsg.h"
#include "catalogue/WorkRecord.h"
#include "foundation/CallNumber.h"
#include "foundation/Func.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "foundation/FuncBook.h"
#include "foundation/FuncMark.h"
#include "foundation/MsgBox.h"
#include "foundation/SearchKey.h"
#include "holdings/BookTextInCheck.h"
#include "holdings/BookTextInRead.h"

namespace bokla {

namespace {

// Which work rows a run registers.
const QString kTextInToRegister = QStringLiteral("worning_count = 0 and error_count = 0 and media is not null");

// Full-width on purpose: fields are split by it only after cfHankToZen has run over them.
const QString kRegistSep = QStringLiteral("／／");

QString zen(const QString& s) { return cfHankToZen(s.trimmed()); }
QString han(const QString& s) { return cfZenToHank(s).trimmed(); }

// Appends one entry to mrecBook or mrecLocal (pAddBookValue, pAddLocalValue).
void add(TRecordValues& list, const QString& field, const QString& value, const QString& type = QString()) {
    // The struct takes its members in the order field, type, value, while the parameters put the
    // value before the type.
    list << TRecordValue{field, type, value};
}

QString today() { return cfDateStr(QDate::currentDate()); }

// An empty datatype binds as text. Text that is not a number becomes 0 under "int" or "double", so
// callers check before they choose these types. jsonValue makes the same conversions for batches;
// the two must stay in step, or a row would be stored differently depending on the way it took.
QVariant typed(const TRecordValue& v) {
    if (v.datatype == QLatin1String("int")) return v.value.toInt();
    if (v.datatype == QLatin1String("double")) return v.value.toDouble();
    if (v.datatype == QLatin1String("date")) {
        QDate d;
        if (cfTryStrToDate(v.value, d)) return d;
        // A date that cannot be read is bound as a null that still carries the date type.
        return QVariant(QMetaType::fromType<QDate>());
    }
    return v.value;
}

// The numbers are the values of book.edit_kind and the rowKind of cfTextInAction. Any other text,
// an empty one included, counts as 2.
int rowEditKind(const QString& bookKind) {
    if (bookKind == QStringLiteral("マーク")) return 0;
    if (bookKind == QStringLiteral("修正")) return 1;
    return 2;
}

// Updates only the listed columns, so every other column of the stored row stays.
void updateValues(const QString& table, const TRecordValues& values, const QString& where, const QVariantMap& keys) {
    // Only the column names are quoted. table and where go into the statement as they are, so they
    // must be fixed text of the program, and the names in keys must not look like v0, v1 and so
    // on, which the values use.
    QStringList sets;
    for (int i = 0; i < values.size(); ++i)
        sets << db::quoteIdent(values.at(i).field) + QStringLiteral(" = :v%1").arg(i);
    // Added whatever the values are, so the set list has an entry even when values is empty.
    sets << QStringLiteral("updtime = now()");
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("update ") + table + QStringLiteral(" set ") + sets.join(QStringLiteral(", ")) +
             QStringLiteral(" where ") + where);
    for (int i = 0; i < values.size(); ++i) q.bind(QStringLiteral("v%1").arg(i), typed(values.at(i)));
    for (auto it = keys.begin(); it != keys.end(); ++it) q.bind(it.key(), it.value());
    q.exec();
}

// Keeps a column out of an update, so that the stored row's own value stays.
void dropField(TRecordValues& list, const QString& field) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const TRecordValue& v) { return v.field == field; }),
               list.end());
}

}  // namespace

namespace {

// The insert of pInsertValues with a clause after its values; the rows it wrote.
qint64 insertValues(const QString& table, const TRecordValues& values, const QString& tail) {
    // The result matters when tail holds "on conflict do nothing": 0 then means that the row met
    // an existing one and was not written, which is no error.
    QStringList cols, params;
    for (int i = 0; i < values.size(); ++i) {
        cols << db::quoteIdent(values.at(i).field);
        params << QStringLiteral(":v%1").arg(i);
    }
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("insert into ") + table + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
             QStringLiteral(") values (") + params.join(QStringLiteral(", ")) + QStringLiteral(")") + tail);
    for (int i = 0; i < values.size(); ++i) q.bind(QStringLiteral("v%1").arg(i), typed(values.at(i)));
    q.exec();
    return q.rowsAffected();
}

// The record under the next free number. A number another workstation took first is passed
// over by the insert itself, not by a savepoint: thousands of written savepoints in one
// transaction make every later statement of it slower.
int insertNewRecord(const TRecordValues& values) {
    // With 500 as the highest number, 501 is tried. When the insert writes no row because 501 has
    // been taken meanwhile, the next round reads the maximum again. The loop gives up with the
    // code of a unique violation once attempt has reached 20, so it cannot run forever.
    for (int attempt = 0;; ++attempt) {
        // Planned afresh each time: a plan kept from the run's first rows, when the table may
        // have been nearly empty, reads the whole table for every record the run adds.
        db::Query next(*pconMain);
        next.planForValues();
        next.openSql(QStringLiteral("select coalesce(max(book_id), 0) + 1 from book"));
        const int id = next.value(0).toInt();  // taken afresh, no mintMaxBookId kept between rows
        TRecordValues v = values;
        // The number goes on a copy: were it put into values, a second attempt would list book_id
        // twice and the insert would fail.
        v.prepend(TRecordValue{QStringLiteral("book_id"), QStringLiteral("int"), QString::number(id)});
        if (insertValues(QStringLiteral("book"), v, QStringLiteral(" on conflict (book_id) do nothing")) > 0) return id;
        if (attempt >= 20)
            throw db::DbError(QStringLiteral("23505"), QStringLiteral("no free record number after 20 tries"));
    }
}

}  // namespace

void pInsertValues(const QString& table, const TRecordValues& values) { insertValues(table, values, QString()); }

// rowKind comes from rowEditKind; foundKind is the edit_kind of the record with the row's MARC
// number, or -1 when there is none. Row 0 with found 0 or 1 uses the record as it is. Row 1 with
// found 0 or 1, and row 2 with found 2, replace its values. Every other pair makes a new record,
// for example row 0 with found 2, row 2 with found 0, or any row with -1.
TTextInAction cfTextInAction(int rowKind, int foundKind, bool copyExists) {
    TTextInAction a;
    const bool marcRecord = foundKind == 0 || foundKind == 1;
    if ((rowKind == 0 && marcRecord))
        a.record = TRecordAction::Use;
    else if ((rowKind == 1 && marcRecord) || (rowKind == 2 && foundKind == 2))
        a.record = TRecordAction::Replace;
    else
        a.record = TRecordAction::New;
    // With a new record an existing copy is deleted and inserted again; with a kept or replaced
    // record it is updated in place. At most one of the two flags is set, and neither when there
    // is no copy.
    if (a.record == TRecordAction::New)
        a.cleanUp = copyExists;
    else
        a.changeCopy = copyExists;
    return a;
}

// mKeyOf is set by pStartRun; before any run the key is made by cfMkStr2 directly.
QString TTextInRegister::fMakeSearchKey(const QString& text) const {
    return mKeyOf ? mKeyOf(text) : cfMkStr2(text, false);
}

// Sets up what stays the same for a run and forgets what an earlier run cached, so that changed
// library settings, eras or column defaults are seen. Calling it in the middle of a run would lose
// the serial that pFinishRun has yet to store.
void TTextInRegister::pStartRun() {
    db::Table& lib = cfGetM_Library(true);
    mauth_len = lib.value(QStringLiteral("auth_len")).toInt();
    // Author marks may be cut to this length in pBuildRowValues; a length of 0 would leave them
    // empty.
    if (mauth_len == 0) mauth_len = 1;
    mstrlicense_key = lib.value(QStringLiteral("license_key")).toString();
    cfMkStr2(QString(), true);  // the library's rules and delete characters for this run
    mKeyOf = cfMkStrReader();   // read once even when the library has no rules
    // Once this exists, pBuildRowValues makes the call number and label strings through it instead
    // of through the two separate functions.
    mPatterns.emplace(cfMkQuery()->connection(), pstrLibCode);
    cfConvClassMark(QString(), true);
    // -1 means that no local MARC number has been made yet: the next fNewLocalJpno asks the
    // database, and pFinishRun has nothing to store.
    mintMaxZZId = -1;
    mPubyearSort.clear();
    mDefaulted.clear();
}

// The columns of book or book_local that have a default, read for both tables in one query and
// kept for the run. byColumns needs them because a batch insert gives null, not the default, to a
// column that a row does not list. The result refers into mDefaulted, so don't hold it across a
// call that may add to or clear that hash.
const QSet<QString>& TTextInRegister::defaulted(const QString& table) {
    if (!mDefaulted.isEmpty()) return mDefaulted[table];
    db::Query q(*pconMain);
    q.openSql(
        QStringLiteral("select c.relname, a.attname from pg_attrdef d join pg_attribute a on a.attrelid = d.adrelid"
                       " and a.attnum = d.adnum join pg_class c on c.oid = d.adrelid"
                       " where d.adrelid in ('book'::regclass, 'book_local'::regclass)"));
    for (; !q.eof(); q.next()) mDefaulted[q.str(QStringLiteral("relname"))].insert(q.str(QStringLiteral("attname")));
    return mDefaulted[table];
}

// Only the first number of a run comes from cfGetNewJpno. Later ones are counted up in memory,
// which spares a statement for each row, so the table of serials lags behind until pFinishRun.
QString TTextInRegister::fNewLocalJpno() {
    if (mintMaxZZId < 0) {
        const QString first = cfGetNewJpno(mstrlicense_key);
        mZZHead = QStringLiteral("ZZ") + mstrlicense_key;
        bool ok = false;
        // What follows the head must be a plain number, since the next numbers are made by
        // counting on from it. An empty or mixed rest ends the run with a message.
        mintMaxZZId = first.mid(mZZHead.size()).toLongLong(&ok);
        if (!ok)
            throw TUserError(QStringLiteral("E"), QStringLiteral("00092"),
                             "local MARC number without a numeric serial: " + first.toStdString(), first);
        return first;
    }
    // Head and serial together have 20 characters. With a head of 8, width is 12 and serial 42
    // becomes 000000000042.
    const int width = 20 - int(mZZHead.size());
    const QString serial = QString::number(++mintMaxZZId);
    // rightJustified pads but does not shorten, so without this check a serial that is too long
    // would give a number of more than 20 characters.
    if (serial.size() > width) throw std::out_of_range("local MARC serials used up for " + mZZHead.toStdString());
    return mZZHead + serial.rightJustified(width, QLatin1Char('0'));
}

// Stores the last serial counted in memory; call it in the transaction that wrote the records, so
// that both stand or go together. greatest keeps a higher serial already in the table from being
// set back. It only updates, so the prefix must have its row by then.
void TTextInRegister::pFinishRun() {
    if (mintMaxZZId < 0) return;
    db::Query q(*pconMain);
    q.setSql(QStringLiteral(
        "update local_jpno_serial set last_serial = greatest(last_serial, :serial) where prefix = :prefix"));
    q.bind(QStringLiteral("serial"), mintMaxZZId);
    q.bind(QStringLiteral("prefix"), mZZHead);
    q.exec();
}

// Cuts the writer and reading texts into entries paired by position, fills mWriters for
// book_writer, and adds the list and search key columns to mrecBook. When both texts are empty it
// adds no column at all.
void TTextInRegister::addWriters(const TTextInRow& row) {
    mWriters.clear();
    QString w = cfHankToZen(row[QStringLiteral("writer")]);
    QString y = cfHankToZen(row[QStringLiteral("writer_yomi")]);
    if (w.isEmpty() && y.isEmpty()) return;
    // With the split option a full-width semicolon separates writers too, by being turned into the
    // usual separator first.
    if (mChk.opt.split) {
        w.replace(QStringLiteral("；"), kRegistSep);
        y.replace(QStringLiteral("；"), kRegistSep);
    }
    QStringList names = w.split(kRegistSep), readings = y.split(kRegistSep);
    if (w.isEmpty()) names.clear();
    if (y.isEmpty()) readings.clear();
    // On the extended tab empty items are dropped, and pairing goes by the position among what is
    // left: A, empty, C gives two writers. On the normal tab the empty item keeps its place and
    // gives a third entry.
    if (mChk.opt.extended) {
        names.removeAll(QString());
        readings.removeAll(QString());
    }
    const bool ignoreRoles = mChk.opt.extended && mChk.opt.writerIgnore;
    const qsizetype n = qMax(names.size(), readings.size());
    for (qsizetype i = 0; i < n; ++i) {
        TTextInWriter wr;
        const QString item = names.value(i);
        // A role follows the name after U+2225. It counts only when there are exactly two parts.
        const QStringList parts = item.split(QChar(0x2225));
        if (parts.size() == 2) {
            const QString role = parts.at(1).trimmed();
            const QString id = mChk.fGetWriterDiv(role);
            wr.name = parts.at(0).trimmed();
            // A role that fGetWriterDiv knows is stored with its id and name. An unknown one gets
            // id 0 and no role name; the writer's name is then the part before the mark or, when
            // roles are ignored, the whole item with the mark in it.
            if (!id.isEmpty()) {
                wr.divId = id;
                wr.divName = role;
            } else {
                wr.divId = QStringLiteral("0");
                if (ignoreRoles) wr.name = item.trimmed();
            }
        } else {
            // No role here, so divId stays empty and is stored as null, unlike the 0 of an unknown
            // role. With three or more parts the first is the name, unless roles are ignored and
            // the whole item is kept.
            wr.name = ignoreRoles ? item.trimmed() : parts.value(0).trimmed();
        }
        wr.nameKey = fMakeSearchKey(wr.name);
        wr.reading = readings.value(i).trimmed();
        wr.readingKey = fMakeSearchKey(wr.reading);
        mWriters << wr;
    }
    QString list, listYomi, sk;
    for (const TTextInWriter& wr : mWriters) {
        // Both lists get their comma at the same moment, so the same place in each means the same
        // writer. A with role r and reading a, followed by B without a reading, gives "A【r】,B" and
        // "a,".
        if (!list.isEmpty() || !listYomi.isEmpty()) {
            list += QLatin1Char(',');
            listYomi += QLatin1Char(',');
        }
        list += wr.name + (wr.divName.isEmpty() ? QString() : QStringLiteral("【") + wr.divName + QStringLiteral("】"));
        listYomi += wr.reading;
        if (!wr.nameKey.isEmpty()) sk += cfKeyWord(wr.nameKey);
        if (!wr.readingKey.isEmpty()) sk += cfKeyWord(wr.readingKey);
    }
    add(mrecBook, QStringLiteral("writerlist"), list);
    add(mrecBook, QStringLiteral("writerlist_yomi"), listYomi);
    add(mrecBook, QStringLiteral("sk_auth"), sk);
}

// The text holds keyword, reading, keyword, reading and so on, parted by TABs. The members are
// cleared before the early return, so that a row without keywords does not take over those of the
// row before.
void TTextInRegister::addKeywords(const TTextInRow& row) {
    mKeywords.clear();
    mstrSk_keyword.clear();
    const QString kw = row[QStringLiteral("book_keyword")];
    if (kw.isEmpty()) return;
    const QStringList items = kw.split(QLatin1Char('\t'));
    for (qsizetype i = 0; i < items.size(); i += 2) {
        TTextInKeyword k;
        k.keyword = items.at(i).trimmed();
        // value gives an empty text past the end, so a last keyword without a reading is still
        // taken.
        k.reading = items.value(i + 1).trimmed();
        if (k.keyword.isEmpty() && k.reading.isEmpty()) continue;
        k.keywordKey = fMakeSearchKey(k.keyword);
        k.readingKey = fMakeSearchKey(k.reading);
        if (!k.keywordKey.isEmpty()) mstrSk_keyword += cfKeyWord(k.keywordKey);
        if (!k.readingKey.isEmpty()) mstrSk_keyword += cfKeyWord(k.readingKey);
        mKeywords << k;
    }
    // Without any key no entry is added, so replacing a record leaves its stored sk_keyword
    // untouched.
    if (!mstrSk_keyword.isEmpty()) add(mrecBook, QStringLiteral("sk_keyword"), mstrSk_keyword);
}

// Appends to mrecBook and mrecLocal what the row says; prepareRow has emptied them and put in the
// first entries. A column listed here overwrites the stored one in an update, even with an empty
// text, while a column left out keeps its value. That is why some values are added always and
// others only when filled.
void TTextInRegister::pBuildRowValues(const TTextInRow& row, bool noteOption, bool recordWritten, bool keywordsWanted) {
    const bool ext = mChk.opt.extended;
    TRecordValues& b = mrecBook;
    TRecordValues& l = mrecLocal;
    mWriters.clear();
    mKeywords.clear();
    mstrSk_keyword.clear();

    add(b, QStringLiteral("edit_kind"), QString::number(rowEditKind(row[QStringLiteral("book_kind")])),
        QStringLiteral("int"));
    add(b, QStringLiteral("marc_kind"), QStringLiteral("SVK"));
    add(b, QStringLiteral("kind_book_id"), QStringLiteral("1"));
    const QString title = zen(row[QStringLiteral("title")]), titleYomi = zen(row[QStringLiteral("title_yomi")]),
                  sub = zen(row[QStringLiteral("sub_title")]);
    add(b, QStringLiteral("title1"), title);
    add(b, QStringLiteral("title1_yomi"), titleYomi);
    add(b, QStringLiteral("sub_title"), sub);
    // "A／／B" fills the first two columns. Empty parts add no entry and parts after the third are
    // dropped. The parts are also handed back for the title search key, which takes the first two.
    auto split3 = [&](const QString& text, const QStringList& cols, QStringList& parts) {
        parts = zen(text).split(kRegistSep);
        for (int i = 0; i < 3; ++i)
            if (!parts.value(i).isEmpty()) add(b, cols.at(i), parts.value(i));
    };
    QStringList ser, serYomi;
    split3(row[QStringLiteral("serise")],
           {QStringLiteral("serise"), QStringLiteral("serise2"), QStringLiteral("servol2")}, ser);
    split3(row[QStringLiteral("serise_yomi")],
           {QStringLiteral("serise_yomi"), QStringLiteral("serise2_yomi"), QStringLiteral("servol2_yomi")}, serYomi);
    const QString vol = han(row[QStringLiteral("vol_no")]);
    if (!vol.isEmpty()) {
        bool num = false;
        const double v = vol.toDouble(&num);
        // Volume "2.5" gives volno 2.5, vol_sort "000003" (rounded and padded to six digits for
        // sorting as text) and vol_mark "2.5". A volume that is not a number gets vol_mark only,
        // as written.
        if (num) {
            add(b, QStringLiteral("volno"), QString::number(v), QStringLiteral("double"));
            add(b, QStringLiteral("vol_sort"), QString::number(qRound64(v)).rightJustified(6, QLatin1Char('0')));
            add(b, QStringLiteral("vol_mark"), QString::number(v));
        } else {
            add(b, QStringLiteral("vol_mark"), vol);
        }
    }
    const QString marcNdc = cfNormStr(row[QStringLiteral("class_mark")].trimmed());
    // marc_ndc keeps the mark of the file; only class_mark is converted, and only on the extended
    // tab with ndcUpdate on. The converted mark is also used for the copy and for its call number
    // and label.
    const QString classMark = ext && ndcUpdate ? cfNormStr(cfConvClassMark(marcNdc, false)) : marcNdc;
    add(b, QStringLiteral("marc_ndc"), marcNdc);
    add(b, QStringLiteral("class_mark"), classMark);
    QString i10, i13;
    // A readable number fills both columns. Otherwise the extended tab without the strict option
    // keeps the first 13 characters of the raw text in isbn13 and does not list isbn; in the
    // remaining cases both are set empty.
    if (cfConvISBN(row[QStringLiteral("isbn")], i10, i13)) {
        add(b, QStringLiteral("isbn13"), i13);
        add(b, QStringLiteral("isbn"), i10);
    } else if (ext && !mChk.opt.isbnStrict) {
        add(b, QStringLiteral("isbn13"), row[QStringLiteral("isbn")].left(13));
    } else {
        add(b, QStringLiteral("isbn13"), QString());
        add(b, QStringLiteral("isbn"), QString());
    }
    add(b, QStringLiteral("isbn13_b"), QStringLiteral("by BookTextIn"));
    if (recordWritten) addWriters(row);
    if (keywordsWanted) addKeywords(row);
    QStringList pub, pubYomi;
    auto split2 = [&](const QString& text, const QString& c1, const QString& c2, QStringList& parts) {
        parts = zen(text).split(kRegistSep);
        if (!parts.value(0).isEmpty()) add(b, c1, parts.value(0));
        if (!parts.value(1).isEmpty()) add(b, c2, parts.value(1));
    };
    split2(row[QStringLiteral("publica")], QStringLiteral("publica"), QStringLiteral("hanbaisya"), pub);
    split2(row[QStringLiteral("publica_yomi")], QStringLiteral("publica_yomi"), QStringLiteral("hanbaisya_yomi"),
           pubYomi);
    const QString pubyear = han(row[QStringLiteral("pubyear")]);
    add(b, QStringLiteral("pubyear"), pubyear);
    {
        // The eras are read once a text within a run: a file repeats its years.
        auto known = mPubyearSort.constFind(pubyear);
        if (known == mPubyearSort.constEnd()) {
            db::Query eraQuery(*pconMain);
            known = mPubyearSort.insert(pubyear, cfGetPubyearSort(eraQuery, pubyear));
        }
        add(b, QStringLiteral("pubyear_sort"), *known);
    }
    QString half, year, iso;
    cpConvDateStr(pubyear, half, year, iso);
    add(b, QStringLiteral("sync_year"), year);
    add(b, QStringLiteral("sync_pymd"), iso);
    add(b, QStringLiteral("price"), han(row[QStringLiteral("price")]));
    add(b, QStringLiteral("size"), han(row[QStringLiteral("size")]));
    const QString page = han(row[QStringLiteral("page")]);
    add(b, QStringLiteral("page"), page);
    add(b, QStringLiteral("real_page"), QString::number(cfGetRealPage(page)), QStringLiteral("int"));
    // A MARC number beginning with NN, NX or ZZ is kept as written; the case of these letters
    // matters only for the test. Any other, or an empty one, is replaced by a new local number, so
    // the stored jpno can differ from the row's marc_no.
    const QString marcNo = row[QStringLiteral("marc_no")].trimmed();
    const QString head = marcNo.left(2).toUpper();
    const bool marcKept = head == QLatin1String("NN") || head == QLatin1String("NX") || head == QLatin1String("ZZ");
    add(b, QStringLiteral("jpno"), marcKept ? marcNo : fNewLocalJpno());
    // The order of these names matters: the title search key below takes the first four by index,
    // and the two keyword texts at the end stay out of it.
    QStringList more;
    for (const char* c : {"chuki", "sub_title_yomi", "naiyou", "naiyou_yomi", "keyword", "keyword_yomi"}) {
        const QString v = zen(row[QString::fromLatin1(c)]);
        add(b, QString::fromLatin1(c), v);
        more << v;
    }
    QString skTitle;
    for (const QString& v : {title, titleYomi, sub, ser.value(0), ser.value(1), serYomi.value(0), serYomi.value(1),
                             more.at(0), more.at(1), more.at(2), more.at(3)})
        if (!v.isEmpty()) skTitle += cfKeyWord(fMakeSearchKey(v));
    add(b, QStringLiteral("sk_title"), skTitle);
    QString skPub;
    for (const QString& v : {pub.value(0), pub.value(1), pubYomi.value(0), pubYomi.value(1)})
        if (!v.isEmpty()) skPub += cfKeyWord(fMakeSearchKey(v));
    add(b, QStringLiteral("sk_publica"), skPub);

    // The copy.
    add(l, QStringLiteral("accn"), mChk.fAccnCut_ctl(row[QStringLiteral("accn")]).trimmed());
    QString rece = row[QStringLiteral("rece_date")];
    if (!rece.isEmpty()) {
        // Slashes are taken out and put back, so yyyymmdd and yyyy/mm/dd end up alike. On the
        // extended tab a date that cannot be read, or lies before 1900 or from 2100 on, becomes
        // today; on the normal tab an unreadable one is bound as null by typed. An empty date adds
        // no entry, so a changed copy keeps its own.
        rece.remove(QLatin1Char('/'));
        rece = rece.left(4) + QLatin1Char('/') + rece.mid(4, 2) + QLatin1Char('/') + rece.mid(6);
        QDate d;
        const bool ok = cfTryStrToDate(rece, d);
        if (ext && (!ok || d < QDate(1900, 1, 1) || d >= QDate(2100, 1, 1))) rece = today();
        add(l, QStringLiteral("rece_date"), rece, QStringLiteral("date"));
    }
    add(l, QStringLiteral("class_mark"), classMark);
    QString auth = zen(row[QStringLiteral("auth_mark")]);
    // The cut to the library's length goes together with the class mark conversion above: both
    // happen under the same condition.
    if (ext && ndcUpdate) auth = auth.left(mauth_len);
    const QString volMark = zen(row[QStringLiteral("vol_mark")]);
    add(l, QStringLiteral("auth_mark"), auth);
    add(l, QStringLiteral("vol_mark"), volMark);
    QString id;
    QString placeId;
    // placeId is also the key for the put place below, which is looked up within its possess
    // place. Without a possess id no put place is stored, whatever the row says.
    if (!row[QStringLiteral("possess")].isEmpty() &&
        mChk.fGetMasterId(TTextInMaster::Possess, row[QStringLiteral("possess")], placeId, false, false) == 0 &&
        !placeId.isEmpty())
        add(l, QStringLiteral("hon_possess_id"), placeId);
    if (!row[QStringLiteral("putplace")].isEmpty() && !placeId.isEmpty() &&
        mChk.fGetPutPlaceId(placeId, QString(), row[QStringLiteral("putplace")], id, false) == 0 && !id.isEmpty())
        add(l, QStringLiteral("hon_putplace_id"), id);
    // As with the places, a lookup that fails or gives no id adds no entry, so a new copy gets the
    // column's default and a changed copy keeps what it has.
    if (mChk.fGetMasterId(TTextInMaster::Recept, row[QStringLiteral("recept")], id, false, false) == 0 && !id.isEmpty())
        add(l, QStringLiteral("recept_id"), id);
    if (mChk.fGetMasterId(TTextInMaster::Estimate, row[QStringLiteral("estimate")], id, false, false) == 0 &&
        !id.isEmpty())
        add(l, QStringLiteral("estimate_id"), id);
    // The record keeps the price as text, the copy needs a number: "1,200円" gives 1200. A price
    // without digits adds no entry.
    QString digits;
    for (QChar c : han(row[QStringLiteral("price")]))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    if (!digits.isEmpty()) add(l, QStringLiteral("price"), digits, QStringLiteral("int"));
    add(l, QStringLiteral("zeinuki_price"), QStringLiteral("0"), QStringLiteral("int"));
    // Only the first character counts: 禁 or 1, half- or full-width, sets the flag, anything else
    // clears it. The entry is always there, so a changed copy loses a flag that the file does not
    // set.
    const QString ren = row[QStringLiteral("ren_id")].trimmed().left(1);
    add(l, QStringLiteral("ren_id"),
        ren == QStringLiteral("禁") || ren == QStringLiteral("1") || ren == QStringLiteral("１") ? QStringLiteral("1")
                                                                                                 : QStringLiteral("0"));
    if (noteOption && !row[QStringLiteral("note1")].isEmpty()) {
        QString note = row[QStringLiteral("note1")];
        // A backslash followed by n in the file stands for a line break. It is replaced before zen
        // runs over the text, which trims as well, so breaks at either end go.
        note.replace(QLatin1String("\\n"), QLatin1String("\n"));
        add(l, QStringLiteral("note"), zen(note));
    }
    const QString date = rece.isEmpty() ? QString() : rece;
    QString askMarc, label;  // fMakeAskMarcStr, fMakeLabelStr
    // Without a run there are no patterns, and each string is made by its own function from the
    // same four values.
    if (mPatterns) {
        mPatterns->make(classMark, auth, volMark, date, askMarc, label);
    } else {
        askMarc = cfMakeAskMarc(classMark, auth, volMark, date);
        label = cfMakeLabelMarc(classMark, auth, volMark, date);
    }
    add(l, QStringLiteral("askmarc_str"), askMarc);
    add(l, QStringLiteral("label_str"), label);
    // The kinds are those of the read options: 1 不明, 2 紛失, 3 除籍. Kind 0 and the normal tab add
    // nothing here, so a changed copy keeps the marks it has.
    if (ext && dataKind == 1) add(l, QStringLiteral("unknown_flg"), QStringLiteral("1"), QStringLiteral("int"));
    if (ext && dataKind == 2) add(l, QStringLiteral("lost_id"), QStringLiteral("1"), QStringLiteral("int"));
    if (ext && dataKind == 3) add(l, QStringLiteral("loss_id"), QStringLiteral("09"));
}

// Fills the value members for one row; nothing is written yet except what fNewLocalJpno may ask of
// the database. With recordWritten false mrecBook is still built, but without date, flag and
// writers. The caller must know the action for the record first, since the last two arguments
// depend on it.
void TTextInRegister::prepareRow(const TTextInRow& row, bool noteOption, bool recordWritten, bool keywordsWanted) {
    mrecBook.clear();
    mrecLocal.clear();
    if (recordWritten) {
        add(mrecBook, QStringLiteral("input_date"), today(), QStringLiteral("date"));
        add(mrecBook, QStringLiteral("valid_flg"), QStringLiteral("1"), QStringLiteral("int"));
    }
    add(mrecLocal, QStringLiteral("lib_id"), pstrLibCode);
    add(mrecLocal, QStringLiteral("sync_flg"), QStringLiteral("1"), QStringLiteral("int"));
    add(mrecLocal, QStringLiteral("valid_flg"), QStringLiteral("1"), QStringLiteral("int"));
    add(mrecLocal, QStringLiteral("input_date"), today(), QStringLiteral("date"));
    pBuildRowValues(row, noteOption, recordWritten, keywordsWanted);
}

// Writes one row at once and needs an open transaction. It looks up the record by MARC number,
// picks the action, clears away what is replaced, builds the values and writes record, writers,
// keywords and last the copy, which needs the record's number.
void TTextInRegister::writeRow(const TTextInRow& row, bool noteOption, bool copyExists, int copyBookId,
                               bool copyShared) {
    const QString accn = mChk.fAccnCut_ctl(row[QStringLiteral("accn")]).trimmed();
    const int rowKind = rowEditKind(row[QStringLiteral("book_kind")]);
    int foundId = 0, foundKind = -1;
    const QString marcNo = row[QStringLiteral("marc_no")].trimmed();
    if (!marcNo.isEmpty()) {
        db::Query q(*pconMain);
        // Of several records with the number the lowest edit_kind wins, so a 0 is taken before a
        // 2. PostgreSQL sorts nulls last in this order, and a null counts as 2. Without a MARC
        // number nothing is looked up and foundKind stays -1, which leads to a new record.
        q.setSql(QStringLiteral("select book_id, edit_kind from book where jpno = :jpno order by edit_kind limit 1"));
        q.bind(QStringLiteral("jpno"), marcNo);
        q.open();
        if (!q.eof()) {
            foundId = q.i32(QStringLiteral("book_id"));
            foundKind = q.isNull(QStringLiteral("edit_kind")) ? 2 : q.i32(QStringLiteral("edit_kind"));
        }
    }
    const TTextInAction act = cfTextInAction(rowKind, foundKind, copyExists);
    if (act.cleanUp) {
        // The copy goes before the count below, which would otherwise find this very copy and keep
        // the former record for good. copyShared, known from before the delete, saves the count
        // when the library has another copy of the record.
        db::Query del(*pconMain);
        del.setSql(QStringLiteral("delete from book_local where lib_id = :lib and accn = :accn"));
        del.bind(QStringLiteral("lib"), pstrLibCode);
        del.bind(QStringLiteral("accn"), accn);
        del.exec();
        // The former record goes only when nothing else refers to it: no copy of any library,
        // no reservation.
        const bool referred =
            copyShared || cfGetSqlValue(QString(),
                                        QStringLiteral("select (select count(*) from book_local where book_id = :id)"
                                                       " + (select count(*) from reserve where book_id = :id)"),
                                        {{QStringLiteral("id"), copyBookId}})
                                  .toInt() > 0;
        // This comes before the new record is numbered. When the deleted record had the highest
        // number, the new one takes that number again.
        if (!referred) pDeleteBookRecord(copyBookId);
    }
    const bool written = act.record != TRecordAction::Use;
    // A record that has keywords keeps them and the file's are left aside; only a new record or
    // one without keywords gets the row's.
    bool keywordsWanted = true;
    if (act.record != TRecordAction::New)
        keywordsWanted =
            cfGetSqlValue(QString(), QStringLiteral("select count(*) from book_keyword where book_id = :id"),
                          {{QStringLiteral("id"), foundId}})
                .toInt() == 0;

    prepareRow(row, noteOption, written, keywordsWanted);

    int bookId = foundId;
    if (act.record == TRecordAction::New) {
        bookId = insertNewRecord(mrecBook);
    } else if (act.record == TRecordAction::Replace) {
        TRecordValues v = mrecBook;
        // A replaced record keeps its stored valid_flg; the 1 from prepareRow is meant for new
        // records.
        dropField(v, QStringLiteral("valid_flg"));
        updateValues(QStringLiteral("book"), v, QStringLiteral("book_id = :id"), {{QStringLiteral("id"), bookId}});
    } else if (!mstrSk_keyword.isEmpty()) {
        // A used record is left as it is, except that its search key has to follow the keywords
        // inserted below.
        updateValues(QStringLiteral("book"), {TRecordValue{QStringLiteral("sk_keyword"), QString(), mstrSk_keyword}},
                     QStringLiteral("book_id = :id"), {{QStringLiteral("id"), bookId}});
    }
    // Writers are replaced as a whole. The delete runs for a new record too, since its number may
    // have belonged to a deleted one.
    if (written) {
        db::Query del(*pconMain);
        del.setSql(QStringLiteral("delete from book_writer where book_id = :id"));
        del.bind(QStringLiteral("id"), bookId);
        del.exec();
        db::Query ins(*pconMain);
        ins.setSql(QStringLiteral("insert into book_writer (book_id, seq, writer_name, writer_namey, writer_name_key,"
                                  " writer_namey_key, writerdiv_id, writerdiv_name, valid_flg)"
                                  " values (:id, :seq, :n, :y, :nk, :yk, :div, :divname, 1)"));
        int seq = 0;
        for (const TTextInWriter& w : mWriters) {
            ins.bind(QStringLiteral("id"), bookId);
            ins.bind(QStringLiteral("seq"), ++seq);
            ins.bind(QStringLiteral("n"), w.name);
            ins.bind(QStringLiteral("y"), w.reading);
            ins.bind(QStringLiteral("nk"), w.nameKey);
            ins.bind(QStringLiteral("yk"), w.readingKey);
            // Null says that the item named no role; an unknown role has the id 0 and is stored as
            // such.
            if (w.divId.isEmpty())
                ins.bindNull(QStringLiteral("div"), QMetaType::Int);
            else
                ins.bind(QStringLiteral("div"), w.divId.toInt());
            if (w.divName.isEmpty())
                ins.bindNull(QStringLiteral("divname"));
            else
                ins.bind(QStringLiteral("divname"), w.divName);
            ins.exec();
        }
    }
    // No delete is needed: mKeywords is filled only when the record had no keywords, so seq can
    // start at 1.
    if (!mKeywords.isEmpty()) {
        db::Query ins(*pconMain);
        ins.setSql(QStringLiteral("insert into book_keyword (book_id, seq, keyword, keyword_yomi, keyword_key,"
                                  " keyword_yomi_key, valid_flg) values (:id, :seq, :k, :y, :kk, :yk, 1)"));
        int seq = 0;
        for (const TTextInKeyword& k : mKeywords) {
            ins.bind(QStringLiteral("id"), bookId);
            ins.bind(QStringLiteral("seq"), ++seq);
            ins.bind(QStringLiteral("k"), k.keyword);
            ins.bind(QStringLiteral("y"), k.reading);
            ins.bind(QStringLiteral("kk"), k.keywordKey);
            ins.bind(QStringLiteral("yk"), k.readingKey);
            ins.exec();
        }
    }
    mrecLocal.prepend(TRecordValue{QStringLiteral("book_id"), QStringLiteral("int"), QString::number(bookId)});
    if (act.changeCopy) {
        // lib_id and accn find the copy and are therefore not set. book_id stays in the list, so
        // the copy is tied to the record chosen for this row.
        TRecordValues v = mrecLocal;
        dropField(v, QStringLiteral("lib_id"));
        dropField(v, QStringLiteral("accn"));
        updateValues(QStringLiteral("book_local"), v, QStringLiteral("lib_id = :lib and accn = :accn"),
                     {{QStringLiteral("lib"), pstrLibCode}, {QStringLiteral("accn"), accn}});
    } else {
        pInsertValues(QStringLiteral("book_local"), mrecLocal);
    }
}

namespace {

// shared says that this library has more than one copy of the record; copies of other libraries
// are not counted here but by writeRow, before it deletes a record.
struct TCopy {
    bool exists = false;
    int bookId = 0;
    bool shared = false;
};

// The lock of "for update" keeps other workstations from changing the copy until the transaction
// ends. No row gives exists false and book id 0.
TCopy findCopy(const QString& accn) {
    TCopy c;
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select l.book_id, (select count(*) from book_local o where o.lib_id = l.lib_id"
                            " and o.book_id = l.book_id) as copies from book_local l"
                            " where l.lib_id = :lib and l.accn = :accn for update"));
    q.planForValues();  // the run's own copies make the table grow under a kept plan
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("accn"), accn);
    q.open();
    if (q.eof()) return c;
    c.exists = true;
    c.bookId = q.i32(QStringLiteral("book_id"));
    c.shared = q.i32(QStringLiteral("copies")) > 1;
    return c;
}

}  // namespace

// Registers a single row in a transaction of its own, asking first when the accession number is
// taken. False means that the user declined and nothing was written.
bool TTextInRegister::fRegisterWorkRows(QWidget* owner, const TTextInRow& row, bool noteOption) {
    const QString accn = mChk.fAccnCut_ctl(row[QStringLiteral("accn")]).trimmed();
    if (findCopy(accn).exists) {
        TfSaiHikiateMsg dlg(owner);
        dlg.exec();
        if (!dlg.pblnAdd) return false;
    }
    db::Transaction t(*pconMain);
    // A serial left from an earlier run may have been passed by another workstation meanwhile, so
    // the first number is asked for afresh.
    mintMaxZZId = -1;
    // Looked up again because the copy may have changed while the dialog was open; the lock taken
    // here lasts until the commit.
    const TCopy c = findCopy(accn);
    writeRow(row, noteOption, c.exists, c.bookId, c.shared);
    pFinishRun();
    t.commit();
    return true;
}

// Opens no transaction and stores no serial: the caller has to do both, as cpRegisterAllRows does.
void TTextInRegister::pRegisterRow(const TTextInRow& row, bool noteOption) {
    const TCopy c = findCopy(mChk.fAccnCut_ctl(row[QStringLiteral("accn")]).trimmed());
    writeRow(row, noteOption, c.exists, c.bookId, c.shared);
}

namespace {

// A value as the column takes it from json_populate_recordset, converted as typed() binds it.
QJsonValue jsonValue(const TRecordValue& v) {
    // The counterpart of typed for a batch. Numbers go as JSON numbers, dates as ISO text that
    // PostgreSQL reads into the date column, and unreadable dates as JSON null.
    if (v.datatype == QLatin1String("int")) return v.value.toInt();
    if (v.datatype == QLatin1String("double")) return v.value.toDouble();
    if (v.datatype == QLatin1String("date")) {
        QDate d;
        if (cfTryStrToDate(v.value, d)) return d.toString(Qt::ISODate);
        return QJsonValue::Null;
    }
    return v.value;
}

QString jsonText(const QJsonArray& a) { return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)); }

// Rows of one table in one insert, every column any of them lists; a row that does not list a
// column gets null there, which is its default (rows are grouped by the columns with another
// default they list). With returning: the first returned column of the rows written.
QSet<int> insertGroup(const QString& table, const QList<TRecordValues*>& rows, const QString& tail) {
    // The column list is the union over the rows, in the order of first appearance. Rows listing
    // a, b and a, c give a, b, c, with c null in the first row and b null in the second. The
    // table's own row type in json_populate_recordset gives the values their column types, so the
    // table name has to be fixed text.
    QStringList cols, from;
    QSet<QString> seen;
    for (const TRecordValues* r : rows)
        for (const TRecordValue& v : *r) {
            if (seen.contains(v.field)) continue;
            seen.insert(v.field);
            cols << db::quoteIdent(v.field);
            from << QStringLiteral("r.") + db::quoteIdent(v.field);
        }
    QJsonArray list;
    for (const TRecordValues* r : rows) {
        QJsonObject o;
        for (const TRecordValue& v : *r) o.insert(v.field, jsonValue(v));
        list.append(o);
    }
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("insert into ") + table + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
             QStringLiteral(") select ") + from.join(QStringLiteral(", ")) +
             QStringLiteral(" from json_populate_recordset(null::") + table +
             QStringLiteral(", cast(:rows as json)) r") + tail);
    q.bind(QStringLiteral("rows"), jsonText(list));
    QSet<int> written;
    // Without "returning" in the tail the result is empty and says nothing about the rows written.
    if (tail.contains(QLatin1String("returning"))) {
        q.open();
        for (; !q.eof(); q.next()) written.insert(q.value(0).toInt());
    } else {
        q.exec();
    }
    return written;
}

// The rows grouped by which of the columns with a default (other than null) they list, in the
// order each group first appears.
QList<QList<TRecordValues*>> byColumns(const QList<TRecordValues*>& rows, const QSet<QString>& defaulted) {
    // With defaults on a and b, rows listing a, then a and b, then a give two groups: first and
    // third, and second. In one insert the missing b would become null instead of its default. The
    // groups hold pointers into the caller's rows, which must stay where they are while the groups
    // are used.
    QHash<QString, int> index;
    QList<QList<TRecordValues*>> groups;
    for (TRecordValues* r : rows) {
        QStringList listed;
        for (const TRecordValue& v : *r)
            if (defaulted.contains(v.field)) listed << v.field;
        // Sorted so that the order in which a row lists its columns does not open another group.
        listed.sort();
        const QString key = listed.join(QLatin1Char(','));
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            it = index.insert(key, int(groups.size()));
            groups.append(QList<TRecordValues*>());
        }
        groups[*it] << r;
    }
    return groups;
}

}  // namespace

// Writes the gathered rows with a few statements and empties the batch; an empty batch does
// nothing. It knows new records and new copies only, so pRegisterRows must keep out rows that meet
// an existing copy or record.
void TTextInRegister::writeBatch(QList<TBatchRow>& batch) {
    if (batch.isEmpty()) return;
    // Records take the next free numbers in row order. When another workstation took one of
    // them first (the insert passes it over, after waiting for that workstation's commit), the
    // batch's records just written go again and the batch is numbered afresh, in row order.
    QList<TRecordValues*> rows;
    for (TBatchRow& r : batch) {
        // The empty number holds the first place, so that each attempt only has to set
        // first().value. It also lets the grouping, done once for all attempts, count book_id
        // among the listed columns.
        r.book.prepend(TRecordValue{QStringLiteral("book_id"), QStringLiteral("int"), QString()});
        rows << &r.book;
    }
    const auto groups = byColumns(rows, defaulted(QStringLiteral("book")));
    for (int attempt = 0;; ++attempt) {
        if (attempt > 20)
            throw db::DbError(QStringLiteral("23505"), QStringLiteral("no free record numbers after 20 tries"));
        db::Query next(*pconMain);
        next.planForValues();
        next.openSql(QStringLiteral("select coalesce(max(book_id), 0) + 1 from book"));
        int id = next.value(0).toInt();
        // Numbers rise from one statement to the next, so that two workstations that meet on a
        // number wait for each other in one order only.
        QSet<int> written;
        for (const auto& group : groups) {
            // Numbers run on from group to group. With rows 1 and 3 in one group, row 2 in another
            // and 100 as the highest number, rows 1 and 3 get 101 and 102, and row 2 gets 103.
            for (TRecordValues* r : group) r->first().value = QString::number(id++);
            written += insertGroup(QStringLiteral("book"), group,
                                   QStringLiteral(" on conflict (book_id) do nothing returning book_id"));
        }
        // Fewer numbers back than rows means that at least one was taken by someone else. What
        // this attempt wrote is deleted by its returned numbers, so the other workstation's
        // records are not touched.
        if (written.size() == batch.size()) break;
        QStringList mine;
        for (int w : written) mine << QString::number(w);
        db::Query undo(*pconMain);
        undo.setSql(
            QStringLiteral("delete from book b using unnest(cast(:ids as int[])) i(id) where b.book_id = i.id"));
        undo.bind(QStringLiteral("ids"), cfTextArrayLiteral(mine));
        undo.exec();
    }
    // From here on the numbers are final; writers, keywords and copies all take theirs from
    // bookId.
    for (TBatchRow& r : batch) r.bookId = r.book.first().value.toInt();

    QStringList ids;
    QJsonArray writers, keywords;
    // An empty role name is stored as null, as writeRow does.
    auto orNull = [](const QString& s) { return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s); };
    for (const TBatchRow& r : batch) {
        ids << QString::number(r.bookId);
        int seq = 0;
        for (const TTextInWriter& w : r.writers)
            writers.append(QJsonObject{
                {QStringLiteral("book_id"), r.bookId},
                {QStringLiteral("seq"), ++seq},
                {QStringLiteral("n"), w.name},
                {QStringLiteral("y"), w.reading},
                {QStringLiteral("nk"), w.nameKey},
                {QStringLiteral("yk"), w.readingKey},
                {QStringLiteral("div"), w.divId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(w.divId.toInt())},
                {QStringLiteral("divname"), orNull(w.divName)}});
        seq = 0;
        for (const TTextInKeyword& k : r.keywords)
            keywords.append(QJsonObject{{QStringLiteral("book_id"), r.bookId},
                                        {QStringLiteral("seq"), ++seq},
                                        {QStringLiteral("k"), k.keyword},
                                        {QStringLiteral("y"), k.reading},
                                        {QStringLiteral("kk"), k.keywordKey},
                                        {QStringLiteral("yk"), k.readingKey}});
    }
    {
        // Writers a former record of the same number left behind go, as for a record on its own.
        db::Query del(*pconMain);
        del.setSql(
            QStringLiteral("delete from book_writer w using unnest(cast(:ids as int[])) i(id) where w.book_id = i.id"));
        del.bind(QStringLiteral("ids"), cfTextArrayLiteral(ids));
        del.exec();
    }
    // Each list in one insert from the rows of its JSON array.
    auto insertAll = [](const QString& sql, const QJsonArray& list) {
        // Rows without writers or keywords are common input; an empty list needs no statement.
        if (list.isEmpty()) return;
        db::Query ins(*pconMain);
        ins.setSql(sql);
        ins.bind(QStringLiteral("rows"), jsonText(list));
        ins.exec();
    };
    insertAll(
        QStringLiteral("insert into book_writer (book_id, seq, writer_name, writer_namey, writer_name_key,"
                       " writer_namey_key, writerdiv_id, writerdiv_name, valid_flg)"
                       " select book_id, seq, n, y, nk, yk, div, divname, 1 from json_to_recordset(cast(:rows as json))"
                       " as r(book_id int, seq int, n text, y text, nk text, yk text, div int, divname text)"),
        writers);
    insertAll(QStringLiteral("insert into book_keyword (book_id, seq, keyword, keyword_yomi, keyword_key,"
                             " keyword_yomi_key, valid_flg) select book_id, seq, k, y, kk, yk, 1"
                             " from json_to_recordset(cast(:rows as json))"
                             " as r(book_id int, seq int, k text, y text, kk text, yk text)"),
              keywords);
    QList<TRecordValues*> copies;
    for (TBatchRow& r : batch) {
        // The copy's book_id can be added only now that the record's number stands.
        r.local.prepend(TRecordValue{QStringLiteral("book_id"), QStringLiteral("int"), QString::number(r.bookId)});
        copies << &r.local;
    }
    for (const auto& group : byColumns(copies, defaulted(QStringLiteral("book_local"))))
        insertGroup(QStringLiteral("book_local"), group, QString());
    batch.clear();
}

// Rows that meet nothing are gathered; a row that meets a stored or an earlier row is written on
// its own. The result is that of writing the rows one by one in order. Needs an open transaction
// and leaves the storing of the serial to the caller.
void TTextInRegister::pRegisterRows(const QList<TTextInRow>& rows, bool noteOption) {
    if (rows.isEmpty()) return;
    // What the rows meet in the database, read once for the batch: copies by accession number
    // and records by MARC number.
    QStringList accns, jpnos;
    // accns gets an entry for every row and is read by the row's index further down. jpnos skips
    // empty numbers, so it serves the query only.
    for (const TTextInRow& r : rows) {
        accns << mChk.fAccnCut_ctl(r[QStringLiteral("accn")]).trimmed();
        const QString m = r[QStringLiteral("marc_no")].trimmed();
        if (!m.isEmpty()) jpnos << m;
    }
    QSet<QString> met;  // accession and MARC numbers a row cannot be batched with
    {
        db::Query q(*pconMain);
        q.setSql(QStringLiteral("select l.accn from unnest(cast(:accns as text[])) a(accn)"
                                " join book_local l on l.lib_id = :lib and l.accn = a.accn"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("accns"), cfTextArrayLiteral(accns));
        q.open();
        // The letters a and j keep the two kinds apart in one set: accession number 123 and MARC
        // number 123 do not meet.
        for (; !q.eof(); q.next()) met.insert(QStringLiteral("a") + q.str(QStringLiteral("accn")));
    }
    if (!jpnos.isEmpty()) {
        db::Query q(*pconMain);
        q.setSql(QStringLiteral(
            "select distinct b.jpno from unnest(cast(:jpnos as text[])) j(jpno) join book b on b.jpno = j.jpno"));
        q.bind(QStringLiteral("jpnos"), cfTextArrayLiteral(jpnos));
        q.open();
        for (; !q.eof(); q.next()) met.insert(QStringLiteral("j") + q.str(QStringLiteral("jpno")));
    }
    QList<TBatchRow> batch;
    // The number to be stored, which may be a new local one rather than the row's marc_no.
    auto jpnoOf = [](const TRecordValues& book) {
        for (const TRecordValue& v : book)
            if (v.field == QLatin1String("jpno")) return v.value;
        return QString();
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TTextInRow& row = rows.at(i);
        const QString accnKey = QStringLiteral("a") + accns.at(i);
        const QString marcNo = row[QStringLiteral("marc_no")].trimmed();
        const QString jpnoKey = QStringLiteral("j") + marcNo;
        if (met.contains(accnKey) || (!marcNo.isEmpty() && met.contains(jpnoKey))) {
            // Rows before it are written first: it may meet one of them.
            writeBatch(batch);
            // If row 3 has the MARC number of row 1, rows 1 and 2 are written first; writeRow then
            // finds the record of row 1 and uses or replaces it, or makes another, as
            // cfTextInAction says.
            pRegisterRow(row, noteOption);
            met.insert(accnKey);
            if (!marcNo.isEmpty()) met.insert(jpnoKey);
            // mrecBook still holds the values of the row just written, the number made for it
            // included.
            if (!mrecBook.isEmpty()) met.insert(QStringLiteral("j") + jpnoOf(mrecBook));
            continue;
        }
        // No record was met, so this is the case in which writeRow would make a new record: the
        // record is written and the row's keywords are wanted.
        prepareRow(row, noteOption, true, true);
        TBatchRow b;
        // Copies are taken because the next prepareRow empties these members.
        b.book = mrecBook;
        b.local = mrecLocal;
        b.writers = mWriters;
        b.keywords = mKeywords;
        // Remembered before the row is in the database, so that a later row of the same list with
        // one of these numbers takes the single way.
        met.insert(accnKey);
        met.insert(QStringLiteral("j") + jpnoOf(b.book));
        batch << std::move(b);
    }
    writeBatch(batch);
}

QList<TTextInRow> cfTextInRowsToRegister() { return cfLoadTextInRows(kTextInToRegister); }

// Has the same condition as the loading of the rows, so the total given to progress fits the rows
// that the run will read.
int cfTextInRowsToRegisterCount() {
    return cfGetSqlValue(
               QString(),
               QStringLiteral("select count(*) from tmp_book_textin where lib_id = :lib and client_key = :ck and (") +
                   kTextInToRegister + QStringLiteral(")"),
               {{QStringLiteral("lib"), pstrLibCode}, {QStringLiteral("ck"), cfGetClientKey()}})
        .toInt();
}

bool cfTextInRowsToRegisterHaveNote() {
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select note1 from tmp_book_textin where lib_id = :lib and client_key = :ck and (") +
             kTextInToRegister + QStringLiteral(") and note1 <> ''"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("ck"), cfGetClientKey());
    q.open();
    // The query leaves out null and empty notes; trimmed also takes off full-width blanks, so a
    // note of blanks does not count. The first real note ends the search.
    for (; !q.eof(); q.next())
        if (!q.str(QStringLiteral("note1")).trimmed().isEmpty()) return true;
    return false;
}

// A run is committed as a whole. When progress returns false or an exception passes through, the
// records, copies, masters and error marks go, and the work rows are back. A row whose masters
// fail does not stop the run: it stays in the work table with its errors. progress may be empty.
TTextInRunResult cpRegisterAllRows(TTextInChecker& checker, TTextInRegister& reg, bool noteOption,
                                   const std::function<bool(int, int)>& progress) {
    TTextInRunResult out;
    reg.pStartRun();
    // Masters made during the run go with a rollback: the cached lists are read again after it.
    struct Requery {
        TTextInChecker& c;
        bool done = false;
        // Runs on the cancel return and on an exception alike. After a commit done is set and the
        // cached lists stay as they are.
        ~Requery() {
            if (!done) c.pRequeryMasters();
        }
    } requery{checker};
    {
        // The inner block ends the transaction before requery is destroyed. In the other order the
        // lists would be read again with the masters of the run still in them.
        db::Transaction t(*pconMain);
        const int total = cfTextInRowsToRegisterCount();
        int n = 0, after = -1;
        // The work rows are read, registered and taken off a batch at a time; progress hears
        // between batches.
        for (;;) {
            // A limit below 1 would load nothing, and the loop would take that for the end of the
            // rows.
            QList<TTextInRow> rows = cfLoadTextInRows(kTextInToRegister, after, std::max(1, reg.batchRows));
            if (rows.isEmpty()) break;
            // Going on after the last row number passes over the failed rows, which stay in the
            // table while the registered ones are deleted; an offset would lose its place.
            after = rows.last().rowNo;
            QList<TTextInRow> ready;
            QStringList done;
            for (TTextInRow& row : rows) {
                ++n;
                if (checker.fMakeMasters(row) < 0) {
                    TTextInChecker::pSetErrorCount(row);
                    // Saved at once as an update, so the screen can show the errors after the
                    // commit.
                    cpStoreTextInRow(row, false);
                    out.rowFailed = true;
                    continue;
                }
                // The row number is noted before the row is moved into ready.
                done << QString::number(row.rowNo);
                ready << std::move(row);
            }
            reg.pRegisterRows(ready, noteOption);
            out.registered += int(ready.size());
            {
                db::Query del(*pconMain);
                del.setSql(QStringLiteral("delete from tmp_book_textin t using unnest(cast(:rows as int[])) r(row_no)"
                                          " where t.lib_id = :lib and t.client_key = :ck and t.row_no = r.row_no"));
                del.bind(QStringLiteral("lib"), pstrLibCode);
                del.bind(QStringLiteral("ck"), cfGetClientKey());
                del.bind(QStringLiteral("rows"), cfTextArrayLiteral(done));
                del.exec();
            }
            // n counts the failed rows too, so it reaches the total. The question comes after a
            // whole batch, not after each row.
            if (progress && !progress(n, total)) {
                out.cancelled = true;
                // The rollback takes back the rows and the error marks, so the result must not
                // report either.
                out.registered = 0;
                out.rowFailed = false;
                return out;
            }
        }
        // Inside the transaction, so the serial is stored if and only if the records that use the
        // numbers are.
        reg.pFinishRun();
        t.commit();
    }
    // Reached only after the commit: the masters made in the run now exist, and the lists in the
    // checker need no second reading.
    requery.done = true;
    return out;
}

}  // namespace bokla
