/*
 * Builds an invented school library in memory and writes it out as an archive of table dumps. A
 * size and a seed go in; users, records, copies, a year of loans and reservations are made first,
 * and the rows of the dumps are then derived from them, so the objects and the dumps tell the same
 * story. The order of building matters: copies point at records, loans at copies and users,
 * reservations at loans. Writing goes through the reader table of the migration, makes one text
 * file for each entry and packs them, with or without a password.
 */
#include "tests/tools/migrate/SchoolArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <stdexcept>

#include "platform/archive/Zip.h"
#include "tools/migrate/MigrateRun.h"
#include "tools/migrate/Transfers.h"

namespace bokla::test {

// Scales the default counts down, for example by 10 for a tenth of the school. A divisor of 0 or
// less counts as 1. Each count has a floor, so a large divisor still leaves six pupils, two staff,
// eight records and ten copies, enough for loans to happen.
TSchoolSize cfSchoolSize(int divisor) {
    const int d = std::max(1, divisor);
    TSchoolSize s;
    s.pupils = std::max(6, s.pupils / d);
    s.staff = std::max(2, s.staff / d);
    s.records = std::max(8, s.records / d);
    s.copies = std::max(10, s.copies / d);
    return s;
}

namespace {
// Tables come in pairs, text and reading, and the same index must be used for both. Inserting an
// entry in one means inserting its reading at the same place in the other, and adjusting the
// literal counts, such as below(12), that draw from them.
const char16_t* const kSurnames[] = {u"佐藤", u"鈴木", u"高橋", u"田中", u"伊藤", u"渡辺",
                                     u"山本", u"中村", u"小林", u"加藤", u"吉田", u"山田"};
const char16_t* const kSurnameYomi[] = {u"サトウ",   u"スズキ",   u"タカハシ", u"タナカ", u"イトウ", u"ワタナベ",
                                        u"ヤマモト", u"ナカムラ", u"コバヤシ", u"カトウ", u"ヨシダ", u"ヤマダ"};
const char16_t* const kGiven[] = {u"太郎", u"花子", u"一郎", u"陽菜", u"蓮", u"結衣", u"大翔", u"葵", u"湊", u"凛"};
const char16_t* const kGivenYomi[] = {u"タロウ", u"ハナコ", u"イチロウ", u"ヒナ",   u"レン",
                                      u"ユイ",   u"ヒロト", u"アオイ",   u"ミナト", u"リン"};
const char16_t* const kTitleHead[] = {u"はじめての", u"ふしぎな", u"ちいさな", u"おおきな",
                                      u"たのしい",   u"あおい",   u"しろい",   u"まいにちの"};
const char16_t* const kTitleHeadYomi[] = {u"ハジメテノ", u"フシギナ", u"チイサナ", u"オオキナ",
                                          u"タノシイ",   u"アオイ",   u"シロイ",   u"マイニチノ"};
const char16_t* const kTitleNoun[] = {u"うみ",   u"もり",   u"ほし", u"きょうりゅう", u"でんしゃ",
                                      u"おばけ", u"さかな", u"むし", u"そら",         u"まち"};
const char16_t* const kTitleNounYomi[] = {u"ウミ",   u"モリ",   u"ホシ", u"キョウリュウ", u"デンシャ",
                                          u"オバケ", u"サカナ", u"ムシ", u"ソラ",         u"マチ"};
const char16_t* const kPublishers[] = {u"こども書房", u"みどり社",   u"あおぞら出版",
                                       u"学びの森",   u"ひかり書店", u"つばさ館"};
const char16_t* const kPublisherYomi[] = {u"コドモショボウ", u"ミドリシャ",     u"アオゾラシュッパン",
                                          u"マナビノモリ",   u"ヒカリショテン", u"ツバサカン"};
// Indexed directly with a number from 0 to 9 and not through pick, so it must keep at least ten
// entries.
const char* const kNdc[] = {"913", "933", "480", "460", "290", "210", "007", "410", "726", "375"};
const char16_t* const kKeywords[] = {u"動物", u"宇宙", u"昔話", u"科学", u"歴史", u"乗り物", u"料理", u"季節"};

// Quotes a text for a dump row without escaping anything, so a text passed in must not contain an
// apostrophe.
QString q(const QString& text) { return u'\'' + text + u'\''; }
QString n(int v) { return QString::number(v); }
QString day(const QDate& d) { return d.toString(QStringLiteral("yyyy/MM/dd")); }
// Counts the minutes from nine o'clock: minute 353 gives 14:53:00, as 353 / 60 is 5 and the rest
// is 53. The loans stay below 360 minutes and so end before 15:00.
QString stamp(const QDate& d, int minute) {
    return day(d) + QStringLiteral(" %1:%2:00")
                        .arg(9 + minute / 60, 2, 10, QLatin1Char('0'))
                        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}
template <size_t N>
QString pick(const char16_t* const (&a)[N], int i) {
    // The table size comes from the array type and the index wraps round, so 13 in a table of
    // twelve gives entry 1. Callers can pass a running number that is larger than the table; it
    // must not be negative.
    return QString::fromUtf16(a[size_t(i) % N]);
}

// Closed are Saturdays and Sundays (days 6 and 7 in Qt), 21 July to 31 August, and 25 December to
// 7 January. The winter break is tested in two parts because the limits are built from the year of
// the day itself.
bool closedDay(const QDate& d) {
    if (d.dayOfWeek() >= 6) return true;
    const QDate summerFrom(d.year(), 7, 21), summerTo(d.year(), 8, 31);
    const QDate winterFrom(d.year(), 12, 25), winterTo(d.year(), 12, 31);
    return (d >= summerFrom && d <= summerTo) || (d >= winterFrom && d <= winterTo) || (d.month() == 1 && d.day() <= 7);
}
}  // namespace

// The same size and seed give the same school, as all chance comes from this one generator. The
// draws are taken in sequence, so adding, removing or moving a single call of below changes
// everything generated after it.
TSchool cfMakeSchool(const TSchoolSize& size, quint32 seed) {
    QRandomGenerator rng(seed);
    // Gives a number from 0 to k - 1. A k of 0 or less is raised to 1 and gives 0.
    auto below = [&rng](int k) { return int(rng.bounded(quint32(std::max(1, k)))); };
    TSchool s;
    const QDate yearFrom(2025, 4, 1), yearTo(2026, 3, 31);
    // The day the data stands for. The calendar runs on to 31 March, but no loan or return is
    // dated later than this day.
    s.asOf = QDate(2026, 3, 10);
    s.grades = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    s.classes = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    // The second value is true for a closed day. The loan loop and the calendar dump both read it.
    for (QDate d = yearFrom; d <= yearTo; d = d.addDays(1)) s.calendar.append({d, closedDay(d)});

    // Pupils spread over the grades and classes, staff after them.
    QHash<QString, int> attend;
    // The grade changes with each pupil and the class after three: pupils 0, 1, 2 go to class 1 of
    // grades 1, 2, 3, pupil 3 to class 2 of grade 1, and pupil 9 is back in class 1 of grade 1
    // with attendance number 2.
    for (int i = 0; i < size.pupils; ++i) {
        TSchoolUser u;
        u.id = QStringLiteral("s%1").arg(i + 1, 5, 10, QLatin1Char('0'));
        u.group = QStringLiteral("1");
        u.grade = s.grades[i % 3];
        u.cls = s.classes[(i / 3) % 3];
        // A missing key starts at 0 in the hash, so the first pupil of a class gets number 1. That
        // leaves 0 free to mean no number, as the staff have it.
        u.attend = ++attend[u.grade + u'/' + u.cls];
        const int sn = below(12), gn = below(10);
        u.name = pick(kSurnames, sn) + QStringLiteral("　") + pick(kGiven, gn);
        u.yomi = pick(kSurnameYomi, sn) + QStringLiteral("　") + pick(kGivenYomi, gn);
        u.sex = 1 + i % 2;
        // Pupils above the first grade also get last year's place: one grade lower, with a class
        // and number drawn at random. First-graders keep these fields empty.
        if (u.grade != QLatin1String("1")) {
            u.oldGrade = QString::number(u.grade.toInt() - 1);
            u.oldCls = s.classes[below(3)];
            u.oldAttend = 1 + below(35);
        }
        s.users << u;
    }
    // Staff have neither grade nor class. They are appended after the pupils, so index size.pupils
    // + k is a member of staff; the loans rely on this.
    for (int i = 0; i < size.staff; ++i) {
        TSchoolUser u;
        u.id = QStringLiteral("T%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        u.group = QStringLiteral("2");
        const int sn = below(12);
        u.name = pick(kSurnames, sn) + QStringLiteral("　先生");
        u.yomi = pick(kSurnameYomi, sn) + QStringLiteral("　センセイ");
        u.sex = 1 + below(2);
        s.users << u;
    }

    // Writers: one name for about every six records.
    const int writers = std::max(4, size.records / 6);
    // The surname moves on with each writer and the given name after twelve, which makes 120
    // different names. From index 120 on a number is added, so 120 gives the first name again with
    // a 1 behind it and names stay distinct.
    for (int i = 0; i < writers; ++i) {
        s.writerNames << pick(kSurnames, i) + pick(kGiven, i / 12) + (i >= 120 ? QString::number(i / 120) : QString());
        s.writerYomi << pick(kSurnameYomi, i) + pick(kGivenYomi, i / 12) +
                            (i >= 120 ? QString::number(i / 120) : QString());
    }
    for (int i = 0; i < size.records; ++i) {
        TSchoolRecord r;
        r.id = i + 1;
        // Eight heads and ten nouns give 80 titles, then the volume number rises. Record index 85
        // takes head 5, noun 0 and volume 1, so its title differs from that of index 5.
        const int h = i % 8, w = (i / 8) % 10, vol = i / 80;
        r.title = pick(kTitleHead, h) + pick(kTitleNoun, w) + (vol ? QStringLiteral(" %1").arg(vol) : QString());
        r.yomi = pick(kTitleHeadYomi, h) + pick(kTitleNounYomi, w) + (vol ? QStringLiteral(" %1").arg(vol) : QString());
        const int p = below(6);
        r.publisher = pick(kPublishers, p);
        r.publisherYomi = pick(kPublisherYomi, p);
        r.pubyear = QString::number(2005 + below(20));
        r.ndc = QLatin1String(kNdc[below(10)]);
        // The index is added to a ten-digit base behind the prefix, so each record gets its own
        // number of thirteen digits.
        r.isbn13 = QStringLiteral("978%1").arg(4000000000LL + i, 10, 10, QLatin1Char('0'));
        const int a = below(writers);
        r.writers << s.writerNames[a];
        r.writerYomi << s.writerYomi[a];
        // About three records in ten get a second writer. Names and readings are appended
        // together, so the two lists keep the same length and order.
        if (below(10) < 3) {
            const int b = below(writers);
            r.writers << s.writerNames[b];
            r.writerYomi << s.writerYomi[b];
        }
        // Counts links between records and writers, not writers. The total equals the number of
        // rows in m24_bookwriter.
        s.bookWriters += int(r.writers.size());
        if (below(10) < 4) {
            r.keyword = pick(kKeywords, below(8));
            ++s.keywords;
        }
        // About one record in twenty is a collection of three parts. The running total equals the
        // rows written to m27_item.
        if (below(20) == 0) {
            r.items = 3;
            s.items += 3;
        }
        s.records << r;
    }
    // Every record has a copy; the rest are second copies of records picked at random.
    for (int i = 0; i < size.copies; ++i) {
        TSchoolCopy c;
        c.accn = QString::number(100001 + i);
        // Holds the record's id, which starts at 1, so looking up the record later needs c.record
        // - 1.
        c.record = i < size.records ? i + 1 : 1 + below(size.records);
        c.possess = below(10) == 0 ? QStringLiteral("2") : QStringLiteral("1");
        // Location 2 has the single shelf 1 and location 1 has shelves 1 to 4, matching the rows
        // of m31_bookshelf. A new shelf has to be added in both places.
        c.shelf = c.possess == QLatin1String("2") ? QStringLiteral("1") : QString::number(1 + below(4));
        c.resource = QString::number(1 + below(2));
        c.receive = QStringLiteral("1");
        if (below(20) == 0) c.present = QStringLiteral("1");
        // About one copy in fifty gets a cause, one of the three codes in m06_cause. Such a copy
        // is skipped when loans are drawn and is dumped with a removal day.
        if (below(50) == 0) c.cause = QString::number(1 + below(3));
        c.price = 800 + 100 * below(15);
        // The day stops at 28 so that the date exists in February as well.
        c.received = QDate(2005 + below(20), 1 + below(12), 1 + below(28));
        s.copies << c;
    }

    // A school year of loans: on each open day some pupils (and now and then a teacher)
    // borrow a copy on the shelf; most come back within three weeks, a few never.
    QList<bool> out(s.copies.size(), false);
    // Counts the loans each user has out; together with the flags per copy it keeps a copy from
    // being lent twice at once and a user from having more than two.
    QList<int> openOf(s.users.size(), 0);
    QList<int> open;  // loan indexes still out
    int returnId = 0;
    // Attempts per open day, not loans: a user with two books out or a search without a free copy
    // uses one up. With 100 pupils it is 18.
    const int perDay = std::max(2, size.pupils * 18 / 100);
    for (const auto& cd : s.calendar) {
        const QDate d = cd.first;
        if (d < QDate(2025, 4, 8) || d > s.asOf) continue;
        // Returns are booked before new loans, so a copy that comes back today can go out again
        // today. After a removal k stays where it is, because the next entry has moved into that
        // place.
        for (int k = 0; k < open.size();) {
            TSchoolLoan& l = s.loans[open[k]];
            if (l.returned.isValid() && l.returned <= d) {
                out[l.copy] = false;
                --openOf[l.user];
                open.removeAt(k);
            } else {
                ++k;
            }
        }
        if (cd.second) continue;
        for (int k = 0; k < perDay; ++k) {
            // About one attempt in ten is made for a member of staff, found behind the pupils in
            // the user list.
            const int user = below(10) == 0 ? size.pupils + below(size.staff) : below(size.pupils);
            if (openOf[user] >= 2) continue;
            int copy = -1;
            // Draws at most twenty times. In a small library all copies may be out, and a search
            // without a limit would then not end.
            for (int tries = 0; tries < 20 && copy < 0; ++tries) {
                const int c = below(int(s.copies.size()));
                if (!out[c] && s.copies[c].cause.isEmpty()) copy = c;
            }
            if (copy < 0) continue;
            TSchoolLoan l;
            l.id = int(s.loans.size()) + 1;
            l.copy = copy;
            l.user = user;
            l.lent = d;
            l.due = d.addDays(14);
            // One loan in about twenty-five gets no return date at all. The others come back 3 to
            // 22 days after lending, moved on to the next open day: a book due back in by 25 July
            // 2025 is returned on 1 September.
            if (below(25) != 0) {
                QDate r = d.addDays(3 + below(20));
                while (closedDay(r)) r = r.addDays(1);
                // A return that would fall after the day of the data has not happened yet, so the
                // loan stays out with returnId 0. Return numbers follow the order of lending, not
                // the order of return.
                if (r <= s.asOf) {
                    l.returned = r;
                    l.returnId = ++returnId;
                }
            }
            out[copy] = true;
            ++openOf[user];
            // Taken before the append, so the size is the index the new loan is about to get. Its
            // id is one higher.
            open << int(s.loans.size());
            s.loans << l;
        }
    }
    // Reservations: some met by a later loan of the title, some still waiting for a copy
    // that is out.
    QHash<int, int> lastLoanOfRecord;
    for (const TSchoolLoan& l : s.loans) lastLoanOfRecord[s.copies[l.copy].record] = l.id;
    // Both loops go on with the same counter, so reservation numbers are unique across waiting and
    // met ones.
    int reserveId = 0;
    // At the end of the year the open list holds just the loans not returned. The waiting
    // reservations are spread evenly over it: with ten wanted and forty open, indexes 0, 4, 8 and
    // so on are used. An empty list gives none.
    for (int k = 0; k < std::max(2, size.pupils / 10) && k < open.size(); ++k) {
        const TSchoolLoan& l = s.loans[open[k * open.size() / std::max(2, size.pupils / 10)]];
        TSchoolReserve r;
        r.id = ++reserveId;
        r.record = s.copies[l.copy].record;
        // The pupil after the borrower does the waiting. The remainder leads the last pupil back
        // to the first and turns a member of staff into a pupil index.
        r.user = (l.user + 1) % size.pupils;
        r.day = l.lent.addDays(1);
        s.reserves << r;
    }
    for (int k = 0; k < std::max(2, size.pupils / 10); ++k) {
        const TSchoolLoan& l = s.loans[k * s.loans.size() / std::max(2, size.pupils / 10)];
        TSchoolReserve r;
        r.id = ++reserveId;
        r.record = s.copies[l.copy].record;
        r.user = l.user;
        r.day = l.lent.addDays(-2);
        // The link to the loan marks the reservation as met. It was made by the borrower of that
        // loan, two days before the lending.
        r.loanId = l.id;
        s.reserves << r;
    }

    s.operators = {{1, QStringLiteral("1234"), QStringLiteral("司書"), {}},
                   {2, QStringLiteral("2580"), QStringLiteral("図書委員"), {{1, 1}, {2, 1}}},
                   {3, QStringLiteral("AB9"), QStringLiteral("教頭"), {{3, 1}, {4, 1}, {4, 2}, {7, 1}}}};
    // The first operator receives each old menu right of the conversion table. Entries with an old
    // group of 0 or less are left out.
    for (const migrate::TMenuConv& m : migrate::cfMenuConv())
        if (m.oldGroup > 0) s.operators[0].rights.append({m.oldGroup, m.oldItem});
    // The two totals must agree with the three rows written to m19_commend and the three to
    // m54_award below.
    s.commends = 3;
    s.awards = 3;

    // The dumps.
    auto& d = s.dumps;
    const QString ins = QStringLiteral("'2025/03/20 12:00:00'");
    // A dump is a pair of a column line and its rows. The values of a row have to stand in the
    // order of the columns, so a new column needs its value at the same place in each row.
    d[QStringLiteral("m14_authuser")] = {
        QStringLiteral("m14_code,m14_name,m14_groupflg,m14_sumflg,m14_updateflg,m14_m19_commendflg,"
                       "m14_syncflg,m14_instime,m14_updtime"),
        {QStringLiteral("'1','児童',0,0,0,0,0,%1,%1").arg(ins),
         QStringLiteral("'2','教職員',1,1,1,1,0,%1,%1").arg(ins)}};
    // The two codes 1 before the times name the rows with code 1 in m38_label and m39_askmarc,
    // both written further down.
    d[QStringLiteral("m13_library")] = {
        QStringLiteral(
            "m13_code,m13_name,m13_namey,m13_libname,m13_post,m13_address,m13_tell1,m13_tax,m13_keepmonth,m13_equipflg01,"
            "m13_userflg01,m13_m38_code,m13_m39_code,m13_instime,m13_updtime"),
        {QStringLiteral(
             "'L2025001','緑が丘小学校','ミドリガオカショウガッコウ','緑が丘小','1234567','東京都緑区1-2-3','0312345678',"
             "10,3,6,6,1,1,%1,%1")
             .arg(ins)}};
    QStringList ops, menus;
    for (const TSchoolOperator& o : s.operators) {
        // Handing several texts to one arg call replaces them in a single pass, so a percent sign
        // with a digit inside a name or password is not taken for a place marker.
        ops << QStringLiteral("%1,%2,%3,%4,%4").arg(o.id).arg(q(o.password), q(o.name), ins);
        for (const auto& r : o.rights)
            menus << QStringLiteral("%1,%2,%3,1,%4,%4").arg(o.id).arg(r.first).arg(r.second).arg(ins);
    }
    d[QStringLiteral("m18_authoperate")] = {QStringLiteral("m18_code,m18_password,m18_name,m18_instime,m18_updtime"),
                                            ops};
    d[QStringLiteral("m42_opemenu")] = {
        QStringLiteral("m42_m18_code,m42_m40_code,m42_m41_code,m42_validflg,m42_instime,m42_updtime"), menus};
    QStringList rows;
    for (int i = 0; i < s.writerNames.size(); ++i)
        rows << QStringLiteral("%1,%2,0,%3,%3").arg(q(s.writerNames[i]), q(s.writerYomi[i]), ins);
    d[QStringLiteral("m25_writer")] = {QStringLiteral("m25_name,m25_namey,m25_syncflg,m25_instime,m25_updtime"), rows};
    // Six small tables share one layout and differ in the prefix of their columns: m06 gives
    // m06_code, m06_name and so on. Both flags are written as 0.
    auto codes = [&](const char* dump, const char* prefix, std::initializer_list<QPair<QString, QString>> list) {
        QStringList r;
        for (const auto& c : list) r << QStringLiteral("%1,%2,0,0,%3,%3").arg(q(c.first), q(c.second), ins);
        const QString p = QLatin1String(prefix);
        d[QLatin1String(dump)] = {QStringLiteral("%1_code,%1_name,%1_valid,%1_syncflg,%1_instime,%1_updtime").arg(p),
                                  r};
    };
    codes("m03_resource", "m03",
          {{QStringLiteral("1"), QStringLiteral("公費")}, {QStringLiteral("2"), QStringLiteral("ＰＴＡ")}});
    codes("m04_receive", "m04", {{QStringLiteral("1"), QStringLiteral("緑が丘書店")}});
    codes("m37_present", "m37", {{QStringLiteral("1"), QStringLiteral("卒業生一同")}});
    codes("m05_location", "m05",
          {{QStringLiteral("1"), QStringLiteral("図書室")}, {QStringLiteral("2"), QStringLiteral("学級文庫")}});
    codes("m06_cause", "m06",
          {{QStringLiteral("1"), QStringLiteral("破損")},
           {QStringLiteral("2"), QStringLiteral("紛失")},
           {QStringLiteral("3"), QStringLiteral("寄贈")}});
    d[QStringLiteral("m31_bookshelf")] = {
        QStringLiteral("m31_m05_code,m31_code,m31_name,m31_syncflg,m31_instime,m31_updtime"),
        {QStringLiteral("'1','1','絵本の棚',0,%1,%1").arg(ins), QStringLiteral("'1','2','読み物の棚',0,%1,%1").arg(ins),
         QStringLiteral("'1','3','調べ学習の棚',0,%1,%1").arg(ins),
         QStringLiteral("'1','4','新着の棚',0,%1,%1").arg(ins), QStringLiteral("'2','1','教室の棚',0,%1,%1").arg(ins)}};
    d[QStringLiteral("m36_writerdiv")] = {
        QStringLiteral("m36_code,m36_name,m36_syncflg,m36_instime,m36_updtime"),
        {QStringLiteral("1,'著',0,%1,%1").arg(ins), QStringLiteral("2,'絵',0,%1,%1").arg(ins),
         QStringLiteral("3,'文',0,%1,%1").arg(ins), QStringLiteral("4,'訳',0,%1,%1").arg(ins)}};
    // The list was copied into an earlier dump, so it can be emptied and used again. Leaving out
    // one of these clears would carry the rows of one table into the next.
    rows.clear();
    const char16_t* const big[] = {u"総記", u"哲学", u"歴史", u"社会科学", u"自然科学",
                                   u"技術", u"産業", u"芸術", u"言語",     u"文学"};
    for (int i = 0; i < 10; ++i)
        rows << QStringLiteral("'%1',%2,%1,0,%3,%3").arg(i).arg(q(QString::fromUtf16(big[i])), ins);
    d[QStringLiteral("m07_ndcbig")] = {
        QStringLiteral("m07_code,m07_name,m07_m09_code,m07_syncflg,m07_instime,m07_updtime"), rows};
    QStringList mids, smalls;
    // One loop makes the two lower levels of the classification. For 91 the middle row is '9','91'
    // and the small row '910', so the small codes go in tens from 000 to 990.
    for (int i = 0; i < 100; ++i) {
        mids << QStringLiteral("'%1','%2',%3,0,%4,%4")
                    .arg(i / 10)
                    .arg(i, 2, 10, QLatin1Char('0'))
                    .arg(q(QStringLiteral("中分類%1").arg(i)), ins);
        smalls << QStringLiteral("'%1',%2,0,%3,%3")
                      .arg(i * 10, 3, 10, QLatin1Char('0'))
                      .arg(q(QStringLiteral("分類%1").arg(i * 10)), ins);
    }
    d[QStringLiteral("m07b_ndcmid")] = {
        QStringLiteral("m07b_m07_code,m07b_code,m07b_name,m07b_syncflg,m07b_instime,m07b_updtime"), mids};
    d[QStringLiteral("m08_ndc")] = {QStringLiteral("m08_code,m08_name,m08_syncflg,m08_instime,m08_updtime"), smalls};
    d[QStringLiteral("m39_askmarc")] = {
        QStringLiteral("m39_code,m39_factor1,m39_stop1,m39_factor2,m39_stop2,m39_factor3"),
        {QStringLiteral("'1',1,0,2,0,3"), QStringLiteral("'2',1,1,2,0,0")}};
    d[QStringLiteral("m38_label")] = {
        QStringLiteral("m38_code,m38_1factorleft,m38_1stop,m38_1factorright,m38_step,m38_type,m38_instime,m38_updtime"),
        {QStringLiteral("1,1,0,2,3,0,%1,%1").arg(ins), QStringLiteral("2,2,0,1,2,1,%1,%1").arg(ins)}};
    d[QStringLiteral("m19_commend")] = {
        QStringLiteral("m19_code,m19_lend,m19_name1,m19_name2,m19_commendflg,m19_syncflg,m19_instime,m19_updtime"),
        {QStringLiteral("1,10,'10さつ','よくよみました',1,0,%1,%1").arg(ins),
         QStringLiteral("2,50,'50さつ','すばらしい',1,0,%1,%1").arg(ins),
         QStringLiteral("3,100,'100さつ','読書名人',1,0,%1,%1").arg(ins)}};
    rows.clear();
    for (const auto& cd : s.calendar)
        rows << QStringLiteral("'%1',%2,0,%3,%3").arg(day(cd.first)).arg(cd.second ? 1 : 0).arg(ins);
    d[QStringLiteral("m10_calendar")] = {QStringLiteral("m10_code,m10_closeflag,m10_syncflg,m10_instime,m10_updtime"),
                                         rows};
    const char16_t* const gradeNames[] = {u"一年", u"二年", u"三年"};
    rows.clear();
    for (int i = 0; i < 3; ++i)
        rows << QStringLiteral("%1,'小学',%2,%3,0,0,%4,%4")
                    .arg(q(s.grades[i]), q(QString::fromUtf16(gradeNames[i])))
                    .arg(i + 1)
                    .arg(ins);
    d[QStringLiteral("m01_grade")] = {
        QStringLiteral("m01_code,m01_agename,m01_name,m01_impnum,m01_validflg,m01_syncflg,m01_instime,m01_updtime"),
        rows};
    const char16_t* const classNames[] = {u"一組", u"二組", u"三組"};
    rows.clear();
    for (int i = 0; i < 3; ++i)
        rows << QStringLiteral("%1,%2,0,0,%3,%3").arg(q(s.classes[i]), q(QString::fromUtf16(classNames[i])), ins);
    d[QStringLiteral("m02_class")] = {QStringLiteral("m02_code,m02_name,m02_valid,m02_syncflg,m02_instime,m02_updtime"),
                                      rows};
    rows.clear();
    // One list element per column, eighteen in all. An attendance number of 0 is written as an
    // empty text, and last year's date is filled only for users who have an old grade.
    for (const TSchoolUser& u : s.users)
        rows << QStringList{q(u.id),
                            q(u.group),
                            q(u.grade),
                            q(u.cls),
                            u.attend ? n(u.attend) : QStringLiteral("''"),
                            q(u.oldGrade),
                            q(u.oldCls),
                            u.oldAttend ? n(u.oldAttend) : QStringLiteral("''"),
                            QStringLiteral("'2025/04/01 00:00:00'"),
                            u.oldGrade.isEmpty() ? QStringLiteral("''") : QStringLiteral("'2024/04/01 00:00:00'"),
                            q(u.name),
                            q(u.yomi),
                            n(u.sex),
                            QStringLiteral("0"),
                            QStringLiteral("0"),
                            QStringLiteral("0"),
                            ins,
                            ins}
                    .join(u',');
    d[QStringLiteral("m22_user")] = {
        QStringLiteral("m22_code,m22_m14_code,m22_m01_code,m22_m02_code,m22_number,m22_m01_code_old,"
                       "m22_m02_code_old,m22_number_old,m22_update,m22_update_old,m22_name,m22_namey,m22_sex,"
                       "m22_graduationflg,m22_validflg,m22_syncflg,m22_instime,m22_updtime"),
        rows};
    rows.clear();
    // Each grade gets its own range of books read: 20 to 39, 40 to 59 and 60 to 79. The text and
    // the lower limit come from the same formula and so agree.
    for (int i = 0; i < 3; ++i)
        rows << QStringLiteral("%1,'賞',%2,%3,1,1,1,1,%4,%5,0,%6,%6")
                    .arg(q(QStringLiteral("%1年生多読賞").arg(i + 1)),
                         q(QStringLiteral("あなたは%1冊読みました").arg(20 * (i + 1))), q(s.grades[i]))
                    .arg(20 * (i + 1))
                    .arg(20 * (i + 1) + 19)
                    .arg(ins);
    d[QStringLiteral("m54_award")] = {
        QStringLiteral("m54_title,m54_word,m54_sentense,m54_m01_code,m54_prnt_m01,m54_prnt_m02,m54_prnt_m22,"
                       "m54_prnt_cnt,m54_count_s,m54_count_e,m54_syncflg,m54_instime,m54_updtime"),
        rows};
    QStringList lend, back;
    for (const TSchoolLoan& l : s.loans) {
        const TSchoolUser& u = s.users[l.user];
        // Spreads the loans over the opening hours without a random draw: loan 50 gives minute
        // 350, loan 60 gives 420 less 360, which is 60 or ten o'clock. The return uses the same
        // minute.
        const int minute = (l.id * 7) % 360;
        lend << QStringList{n(l.id),
                            q(s.copies[l.copy].accn),
                            q(u.id),
                            q(stamp(l.lent, minute)),
                            q(day(l.due)),
                            QStringLiteral("0"),
                            q(u.group),
                            q(u.grade),
                            q(u.cls),
                            n(u.sex),
                            QStringLiteral("0"),
                            q(stamp(l.lent, minute)),
                            q(stamp(l.lent, minute)),
                            QStringLiteral("0"),
                            l.returnId ? n(l.returnId) : QStringLiteral("0")}
                    .join(u',');
        // Only returned loans get a row in d02_return. The last column of the loan row holds the
        // same number, or 0 while the book is out.
        if (l.returnId)
            back << QStringLiteral("%1,%2,0,%3")
                        .arg(l.returnId)
                        .arg(q(stamp(l.returned, minute)), q(stamp(l.returned, minute)));
    }
    d[QStringLiteral("d01_lend")] = {
        QStringLiteral("d01_code,d01_m30_code,d01_m22_code,d01_lendday,d01_planday,d01_extension,d01_m14_code,"
                       "d01_m01_code,d01_m02_code,d01_sex,d01_valid,d01_instime,d01_updtime,d01_syncflg,d01_d02_code"),
        lend};
    d[QStringLiteral("d02_return")] = {QStringLiteral("d02_code,d02_returnday,d02_valid,d02_updtime"), back};
    rows.clear();
    // The reservation names the record, not a copy, so the copy column stays empty. The loan
    // column is 0 while the reservation is waiting.
    for (const TSchoolReserve& r : s.reserves)
        rows << QStringLiteral("%1,%2,%3,%4,'',0,%5,%6,%6")
                    .arg(r.id)
                    .arg(r.record)
                    .arg(q(s.users[r.user].id), q(stamp(r.day, 0)), r.loanId ? n(r.loanId) : QStringLiteral("0"), ins);
    d[QStringLiteral("d03_reserve")] = {
        QStringLiteral("d03_code,d03_j23_code,d03_m22_code,d03_reserveday,d03_m30_code,d03_valid,d03_d01_code,"
                       "d03_instime,d03_updtime"),
        rows};
    QStringList b1, b2, b3, b4, b6, kw, bw, it;
    // One pass fills the tables that hang on a record, so the five book tables get the same ids in
    // the same order.
    for (const TSchoolRecord& r : s.records) {
        b1 << QStringLiteral("%1,%2,%3,'',%4,%5,%5").arg(r.id).arg(q(r.title), q(r.yomi), q(r.isbn13), ins);
        b2 << QStringLiteral("%1,%2,%3,%4,'%5p','22cm',%6,%7")
                  .arg(r.id)
                  .arg(q(r.publisher), q(r.publisherYomi), q(r.pubyear))
                  .arg(32 + r.id % 200)
                  .arg(q(QString::number(1000 + 100 * (r.id % 10))), q(r.ndc));
        b3 << n(r.id);
        // The page count repeats the formula of the second table, 32 plus the remainder by 200, so
        // record 13 has 45 pages in both. Change the two together.
        b4 << QStringLiteral("%1,%2,%3").arg(r.id).arg(32 + r.id % 200).arg(q(r.pubyear));
        b6 << QStringLiteral("%1,%2,%3")
                  .arg(r.id)
                  .arg(q(r.writers.join(QStringLiteral("／"))), q(r.writerYomi.join(QStringLiteral("／"))));
        // The writer's position is used twice, as the line number and as the role code, so the
        // first writer gets role 1 and the second role 2 of m36_writerdiv.
        for (int w = 0; w < r.writers.size(); ++w)
            bw << QStringLiteral("%1,%2,%3,%4,%5,%6,%6")
                      .arg(r.id)
                      .arg(w + 1)
                      .arg(q(r.writers[w]), q(r.writerYomi[w]))
                      .arg(w + 1)
                      .arg(ins);
        if (!r.keyword.isEmpty()) kw << QStringLiteral("%1,%2,'',%3,%3").arg(r.id).arg(q(r.keyword), ins);
        for (int k = 0; k < r.items; ++k)
            it << QStringLiteral("%1,%2,%3,%4,%5,%6,1")
                      .arg(r.id)
                      .arg(k + 1)
                      .arg(q(QStringLiteral("第%1話").arg(k + 1)), q(QStringLiteral("ダイ%1ワ").arg(k + 1)),
                           q(r.writers[0]), q(r.writerYomi[0]));
    }
    d[QStringLiteral("j23_book1")] = {
        QStringLiteral("j23_code,j23_bname,j23_bnamey,j23_svno_code,j23_isbn13,j23_instime,j23_updtime"), b1};
    d[QStringLiteral("j23_book2")] = {
        QStringLiteral("j23_code,j23_pname,j23_pnamey,j23_pdate,j23_page,j23_size,j23_price,j23_ndc"), b2};
    d[QStringLiteral("j23_book3")] = {QStringLiteral("j23_code"), b3};
    d[QStringLiteral("j23_book4")] = {QStringLiteral("j23_code,j23_rpage,j23_year"), b4};
    d[QStringLiteral("j23_book6")] = {QStringLiteral("j23_code,j23_writerlist,j23_writerylist"), b6};
    d[QStringLiteral("m20_keyword")] = {QStringLiteral("m20_j23_code,m20_name,m20_namey,m20_instime,m20_updtime"), kw};
    d[QStringLiteral("m24_bookwriter")] = {
        QStringLiteral("m24_j23_code,m24_line,m24_m25_name,m24_m25_namey,m24_m36_code,m24_instime,m24_updtime"), bw};
    d[QStringLiteral("m27_item")] = {
        QStringLiteral("m27_j23_code,m27_line,m27_bname,m27_bnamey,m27_wname,m27_wnamey,m27_m36_code"), it};
    rows.clear();
    for (const TSchoolCopy& c : s.copies) {
        // The copy takes its class number and the first character of the title's reading from its
        // record. They fill two columns of their own and the label text.
        const TSchoolRecord& r = s.records[c.record - 1];
        rows << QStringList{q(c.accn),
                            n(c.record),
                            q(c.possess),
                            q(c.shelf),
                            c.cause.isEmpty() ? QStringLiteral("-1") : q(c.cause),
                            c.cause.isEmpty() ? QStringLiteral("''") : QStringLiteral("'2025/03/25'"),
                            q(r.ndc),
                            q(r.yomi.left(1)),
                            q(c.resource),
                            q(c.receive),
                            q(day(c.received)),
                            n(c.price),
                            QStringLiteral("0"),
                            QStringLiteral("0"),
                            q(day(c.received)),
                            q(c.present),
                            QStringLiteral("0"),
                            QStringLiteral("0"),
                            q(r.ndc + QStringLiteral("\\\\n") + r.yomi.left(1)),
                            QStringLiteral("0"),
                            QStringLiteral("0"),
                            ins,
                            ins}
                    .join(u',');
    }
    d[QStringLiteral("m30_collection")] = {
        QStringLiteral(
            "m30_code,m30_j23_code,m30_m05_code,m30_m31_code,m30_remove,m30_removeday,m30_ndc,m30_writermarc,m30_m03_code,"
            "m30_m04_code,m30_receiveday,m30_price,m30_stopflg,m30_closeflg,m30_inputday,m30_m37_code,m30_unknownflg,"
            "m30_lossflg,m30_label_str,m30_valid,m30_syncflg,m30_instime,m30_updtime"),
        rows};
    return s;
}

// Writes the parts into the folder of the archive, packs them there and deletes them afterwards.
// Files named like the parts in that folder are overwritten, and the folder must exist.
void cpWriteSchoolArchive(const TSchool& school, const QString& path, const QString& password) {
    const QDir dir = QFileInfo(path).absoluteDir();
    QList<archive::ZipEntry> entries;
    int k = 0;
    // The reader table decides what is written and in which order. A dump whose name is not in the
    // table is left out, so a new table needs an entry there as well.
    for (const migrate::TReaderDef& r : migrate::cfReaderTable()) {
        // A table the school has no dump for still gets its file, with a stand-alone x_code column
        // and no rows.
        const auto it = school.dumps.constFind(r.dump);
        QStringList lines{QStringLiteral("--"), QStringLiteral("TABLE ") + r.dump, QStringLiteral("--"),
                          it == school.dumps.constEnd() ? QStringLiteral("x_code") : it->first};
        if (it != school.dumps.constEnd()) lines << it->second;
        lines << QStringLiteral("----------(") + r.dump + QStringLiteral(")----------");
        // Parts are called T001.DAT, T002.DAT and so on. The number says nothing about the
        // content; the table name stands in the second line and the closing line of the file.
        const QString name = QStringLiteral("T%1.DAT").arg(++k, 3, 10, QLatin1Char('0'));
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) ||
            f.write((lines.join(QLatin1String("\r\n")) + QStringLiteral("\r\n")).toUtf8()) < 0)
            throw std::runtime_error(("cannot write " + dir.filePath(name)).toStdString());
        // Closed before packing, so that buffered text has reached the disk when the archive reads
        // the file.
        f.close();
        entries.append({name, dir.filePath(name)});
    }
    // An empty password means a plain archive, any other the traditional zip encryption. If
    // packing fails the exception leaves the parts on disk.
    if (archive::zipFiles(path, entries, password,
                          password.isEmpty() ? archive::ZipCrypt::None : archive::ZipCrypt::Traditional) !=
        archive::ZipStatus::Ok)
        throw std::runtime_error(("cannot write " + path).toStdString());
    for (const auto& e : entries) QFile::remove(e.second);
}

}  // namespace bokla::test
