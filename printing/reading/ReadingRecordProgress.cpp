/*
 * Keeps the sheet's templates in the database, builds its texts and fills one report page per
 * pupil. Class data is held in arrays of twelve whose index is the class row, and the column
 * names, the cell markers, the default names and the counts share that order. cpFillAyumi picks
 * the sheet, its height and the period line once, then for each pupil gets the counts and writes
 * frame, title, names, counts and comments. The counts come from cfAyumiCounts unless the caller
 * passes a function of its own.
 */
#include "printing/reading/ReadingRecordProgress.h"

#include <QDir>
#include <QLocale>
#include <memory>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/xlsreport/XlsPage.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

namespace {

// The index is the class row. Loading, saving and the generated statement go through this list, so
// a change of order here would move stored names to other rows.
const char* const kClassColumns[kAyumiRows] = {"class_0", "class_1", "class_2", "class_3", "class_4", "class_5",
                                               "class_6", "class_7", "class_8", "class_9", "class_e", "class_etc"};
// Joined to the markers "**ndc", "**Zclass" and "**class"; row 10 gives "**classE" and row 11
// "**classEtc", which have to exist in the template in that spelling.
const char* const kRowSuffix[kAyumiRows] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "E", "Etc"};

QString valueText(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// Text in another form gives an invalid date and no error, so callers have to pass "yyyy/MM/dd".
QDate dayOf(const QString& t) { return QDate::fromString(t, QStringLiteral("yyyy/MM/dd")); }

// The fixed English locale gives comma groups whatever the workstation's locale is; a negative
// difference keeps its sign.
QString grouped(int n) { return QLocale(QLocale::English).toString(n); }

// The class row of a copy's class mark: its first character "0" to "9" or "E", else the rest.
int rowOf(const QString& mark) {
    // A loan without a copy row arrives here as an empty mark, because its NULL was turned into
    // empty text.
    if (mark.isEmpty()) return kAyumiRows - 1;
    const QChar c = mark.front();
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    // The comparison is exact: a small "e" falls through to the rest.
    if (c == QLatin1Char('E')) return 10;
    return kAyumiRows - 1;
}

// The value goes to the cell selected last, so selecting the marker has to come first.
void putValue(int id, const QString& marker, const QString& value) {
    XlsReportCell(id, marker, 0, 0);
    XlsReportPutValueStringW2(id, value);
}

}  // namespace

std::array<QString, kAyumiRows> cfAyumiDefaultClassNames() {
    return {QStringLiteral("総記"),     QStringLiteral("哲学"),       QStringLiteral("歴史"),
            QStringLiteral("社会科学"), QStringLiteral("自然科学"),   QStringLiteral("技術・工学"),
            QStringLiteral("産業"),     QStringLiteral("芸術・美術"), QStringLiteral("言語"),
            QStringLiteral("文学"),     QStringLiteral("絵本"),       QStringLiteral("その他")};
}

QVector<TReadersInterRec> cfGetReadersInter() {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select * from readers_inter where lib_id = :lib order by template_name"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    QVector<TReadersInterRec> out;
    for (; !q->eof(); q->next()) {
        TReadersInterRec r;
        r.strTemplateName = valueText(q->value(QStringLiteral("template_name")));
        r.strWakuData = valueText(q->value(QStringLiteral("wakudata")));
        r.strTitle = valueText(q->value(QStringLiteral("title")));
        // NULL converts to 0, which is the kind without comment lines.
        r.intCommentKind = q->value(QStringLiteral("comment_kind")).toInt();
        r.strComment1 = valueText(q->value(QStringLiteral("comment1")));
        r.strComment2 = valueText(q->value(QStringLiteral("comment2")));
        r.strComment3 = valueText(q->value(QStringLiteral("comment3")));
        for (int i = 0; i < kAyumiRows; ++i)
            r.strClass[size_t(i)] = valueText(q->value(QLatin1String(kClassColumns[i])));
        out.push_back(r);
    }
    return out;
}

void cpSaveReadersInter(const TReadersInterRec& r) { cpSaveReadersInter(*pconMain, r); }

// Inserts the template or, when the library already has one of that name, overwrites it through
// the conflict clause. An update sets updtime and leaves instime as first stored; both ways set
// sync_flg to 1. The overload without a connection passes pconMain.
void cpSaveReadersInter(db::Connection& conn, const TReadersInterRec& r) {
    QStringList cols, params, sets;
    // One loop builds the column list, the placeholders and the update list, so the three stay in
    // step. For class_0 it yields "class_0", ":pclass_0" and "class_0 = excluded.class_0".
    for (const char* c : kClassColumns) {
        cols << QLatin1String(c);
        params << QStringLiteral(":p") + QLatin1String(c);
        sets << QStringLiteral("%1 = excluded.%1").arg(QLatin1String(c));
    }
    // Built on the connection passed in, not with cfMkQuery, so the statement runs where the
    // caller wants it.
    auto q = std::make_unique<db::Query>(conn);
    q->setSql(
        QStringLiteral(
            "insert into readers_inter (lib_id, template_name, wakudata, title, comment_kind, comment1, comment2,"
            " comment3, %1, sync_flg, instime, updtime)"
            " values (:plib_id, :ptemplate_name, :pwakudata, :ptitle, :pcomment_kind, :pcomment1, :pcomment2,"
            " :pcomment3, %2, 1, now(), now())"
            " on conflict (lib_id, template_name) do update set wakudata = excluded.wakudata,"
            " title = excluded.title, comment_kind = excluded.comment_kind, comment1 = excluded.comment1,"
            " comment2 = excluded.comment2, comment3 = excluded.comment3, %3, sync_flg = 1, updtime = now()")
            .arg(cols.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")), sets.join(QStringLiteral(", "))));
    // The library comes from the session, not from the record, so a template is stored under the
    // library in use.
    q->bind(QStringLiteral("plib_id"), pstrLibCode);
    q->bind(QStringLiteral("ptemplate_name"), r.strTemplateName);
    q->bind(QStringLiteral("pwakudata"), r.strWakuData);
    q->bind(QStringLiteral("ptitle"), r.strTitle);
    q->bind(QStringLiteral("pcomment_kind"), r.intCommentKind);
    q->bind(QStringLiteral("pcomment1"), r.strComment1);
    q->bind(QStringLiteral("pcomment2"), r.strComment2);
    q->bind(QStringLiteral("pcomment3"), r.strComment3);
    for (int i = 0; i < kAyumiRows; ++i)
        q->bind(QStringLiteral("p") + QLatin1String(kClassColumns[i]), r.strClass[size_t(i)]);
    q->exec();
}

void cpDeleteReadersInter(const QString& templateName) {
    auto q = cfMkQuery();
    // Both key columns are in the condition; a template of the same name in another library stays.
    q->setSql(QStringLiteral("delete from readers_inter where lib_id = :lib and template_name = :name"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("name"), templateName);
    q->exec();
}

QStringList cfAyumiFrameList(const QString& folder) {
    QStringList out;
    for (const QString& f : QDir(folder).entryList({QStringLiteral("syo_ayumi_*.gif")}, QDir::Files, QDir::Name))
        if (f.endsWith(QLatin1String("gif"))) out << f;  // the listing's match ignores case
    return out;
}

bool cfAyumiHigher(const QString& frame) {
    // The ending is tested first, so the four characters chopped off are the extension:
    // "syo_ayumi_2H.GIF" leaves "syo_ayumi_2H" and counts as higher.
    return frame.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive) &&
           frame.chopped(4).endsWith(QLatin1Char('h'), Qt::CaseInsensitive);
}

bool cfAyumiFrameNameOk(const QString& frame) {
    // Stricter about case than cfAyumiHigher, as the prefix and ".gif" have to be in small
    // letters. Separators and ".." are turned down so that the name, joined to the frame folder,
    // means a file directly in it.
    return frame.startsWith(QLatin1String("syo_ayumi_")) && frame.endsWith(QLatin1String(".gif")) &&
           !frame.contains(QLatin1Char('/')) && !frame.contains(QLatin1Char('\\')) &&
           !frame.contains(QLatin1String(".."));
}

QString cfAyumiSheet(bool higher, int commentKind) {
    // Kind 0 is raised to 1: a lower-grade sheet without comments is "低学年用1行", the same as with
    // one line.
    const int lines = qBound(1, commentKind, 3);
    return (higher ? QStringLiteral("高学年用") : QStringLiteral("低学年用")) + QString::number(lines) +
           QStringLiteral("行");
}

// These heights belong to the sheets cfAyumiSheet names, so kinds 0 and 1 share one value.
// Changing the rows of a template sheet means changing the number here.
int cfAyumiPageRows(int commentKind) {
    if (commentKind == 2) return 35;
    if (commentKind == 3) return 37;
    return 34;
}

// From 2024/04/01 the last day that passes is 2025/03/31. A period within this limit does not
// overlap its own dates a year earlier, which cfAyumiCounts counts beside it.
bool cfAyumiPeriodOk(const QDate& from, const QDate& to) { return to < from.addMonths(12); }

QString cfAyumiPeriodLine(const QString& fromText, const QString& toText, bool lower) {
    const QDate f = dayOf(fromText), t = dayOf(toText);
    const QString y = lower ? QStringLiteral("ねん") : QStringLiteral("年");
    const QString m = lower ? QStringLiteral("がつ") : QStringLiteral("月");
    const QString d = lower ? QStringLiteral("にち") : QStringLiteral("日");
    auto day = [&](const QDate& x) { return QStringLiteral(" %1%2 %3%4").arg(x.month()).arg(m).arg(x.day()).arg(d); };
    const QString from = QString::number(f.year()) + y + day(f);
    // The year is left out of the second date when the first four characters of both texts agree.
    // 2024/04/01 to 2025/03/31 differ, so the end reads "2025年 3月 31日".
    const QString to = fromText.left(4) == toText.left(4) ? day(t) : QString::number(t.year()) + y + day(t);
    return (lower ? QStringLiteral("きかん：") : QStringLiteral("期間：")) + from + QStringLiteral("　～　") + to;
}

QString cfAyumiUserLine(const TReadingUserRow& u, bool lower) {
    QString head;
    if (!u.grade_name.trimmed().isEmpty()) {
        QString g = u.grade_name.trimmed();
        // The grade name carries its own "年", so it is replaced inside the text, while the class
        // and number units are appended below.
        if (lower) g.replace(QStringLiteral("年"), QStringLiteral("ねん"));
        head += g + QStringLiteral(" ");
    }
    if (!u.class_name.trimmed().isEmpty())
        head += u.class_name.trimmed() + (lower ? QStringLiteral("くみ ") : QStringLiteral("組 "));
    if (!u.attend_no.trimmed().isEmpty())
        head += u.attend_no.trimmed() + (lower ? QStringLiteral("ばん") : QStringLiteral("番"));
    // Trimming the head drops the blank left after the grade or class when the attendance number
    // is missing.
    QString line = head.trimmed() + QStringLiteral("　") + u.user_name + QStringLiteral("（") + u.user_name_yomi +
                   QStringLiteral("）");
    // A name that itself begins with a full-width space would otherwise stand two spaces from the
    // head.
    line.replace(QStringLiteral("　　"), QStringLiteral("　"));
    // The longer prefix goes first; removing "小学" from "小学校6年" would leave "校6年".
    if (line.startsWith(QStringLiteral("小学校"))) line.remove(0, 3);
    if (line.startsWith(QStringLiteral("小学"))) line.remove(0, 2);
    return line;
}

int TAyumiCounts::total() const {
    int n = 0;
    for (int v : cur) n += v;
    return n;
}

int TAyumiCounts::prevTotal() const {
    int n = 0;
    for (int v : prev) n += v;
    return n;
}

// Runs one query per pupil and spreads its groups over the class rows of both periods. The left
// join keeps loans whose copy row is gone; their first character is NULL and they end in the last
// row.
TAyumiCounts cfAyumiCounts(const TReadingCond& c, const QString& userId) {
    const QDate f = dayOf(c.dateFrom), t = dayOf(c.dateTo);
    // One statement for both periods: each loan is classed by the first character of its
    // copy's class mark and counted in every period it falls in.
    auto q = cfMkQuery();
    q->setSql(
        QStringLiteral(
            "select substring(book_local.class_mark, 1, 1) as head,"
            "       sum(case when rental.rental_date >= :cf and rental.rental_date <= :ct then 1 else 0 end) as cur,"
            "       sum(case when rental.rental_date >= :pf and rental.rental_date <= :pt then 1 else 0 end) as prev"
            "  from rental left join book_local on rental.lib_id = book_local.lib_id and rental.accn = book_local.accn"
            " where rental.lib_id = :lib and rental.user_id = :uid"
            "   and ((rental.rental_date >= :cf and rental.rental_date <= :ct)"
            "     or (rental.rental_date >= :pf and rental.rental_date <= :pt))%1 and rental.valid_flg = 1"
            " group by 1")
            .arg(cfIchijiCondition(c.ichijiRental)));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("uid"), userId);
    q->bind(QStringLiteral("cf"), f);
    q->bind(QStringLiteral("ct"), t);
    // The earlier period is the same dates moved back twelve months: 2024/04/01 to 2025/03/31 is
    // set against 2023/04/01 to 2024/03/31. A 29 February becomes the 28th.
    q->bind(QStringLiteral("pf"), f.addMonths(-12));
    q->bind(QStringLiteral("pt"), t.addMonths(-12));
    q->open();
    TAyumiCounts out;
    for (; !q->eof(); q->next()) {
        const int row = rowOf(valueText(q->value(QStringLiteral("head"))));
        // Added, not assigned, because several groups can share a row: "K" with 2 loans and NULL
        // with 1 make 3 in the last row.
        out.cur[size_t(row)] += q->value(QStringLiteral("cur")).toInt();
        out.prev[size_t(row)] += q->value(QStringLiteral("prev")).toInt();
    }
    return out;
}

bool cpFillAyumi(int id, const TReadingUserRows& users, const TReadingCond& cond, const TAyumiPrintOpt& opt,
                 const std::function<bool(int)>& step, const std::function<TAyumiCounts(const QString&)>& countsOf) {
    const QString sheet = cfAyumiSheet(opt.higher, opt.commentKind);
    const int rows = cfAyumiPageRows(opt.commentKind);
    const QString period = cfAyumiPeriodLine(cond.dateFrom, cond.dateTo, !opt.higher);
    XlsReportPageBegin(id, sheet, QStringLiteral("1"));
    int i = 0;
    for (const TReadingUserRow& u : users) {
        ++i;
        // Asked before and after a pupil's page, with the same number both times, so a cancel is
        // noticed soon. It returns at once and skips the closing calls after the loop.
        if (step && !step(i)) return false;
        // Pages count from 1, so the page before this one is finished under i - 1; the first has
        // none before it.
        if (i > 1) cpXlsPageNext(id, i - 1, opt.perSheet);
        cpXlsPageStart(id, sheet, rows, i, opt.perSheet, 0);
        // A caller's function takes the place of the database query for this pupil.
        const TAyumiCounts n = countsOf ? countsOf(u.user_id) : cfAyumiCounts(cond, u.user_id);
        XlsReportCell(id, QStringLiteral("A1"), 0, 0);
        // Drawn before the title, whose rectangle covers almost the same area. The picture handle
        // is not needed after drawing and is released at once; a null image leaves the page
        // without a frame.
        if (!opt.frame.isNull()) XlsReportReleasePicture(XlsReportCanvasDraw2(id, opt.frame, 0, 0, 178, 25, 1, -1, -1));
        XlsReportCell(id, QStringLiteral("A1"), 0, 0);
        XlsReportCanvasTextRect(id, 0, opt.higher ? -2 : 2, 178, 24, 22, 1, 0, -1);
        // The rounded gothic of the title is drawn with the gothic the installation has.
        XlsReportCanvasTextOut2W(id, opt.title, 1, 24, -1, -1, -1);
        putValue(id, QStringLiteral("**期間"), period);
        putValue(id, QStringLiteral("**利用者"), cfAyumiUserLine(u, !opt.higher));
        // The totals of both periods are needed before the loop, since each row's share is worked
        // out from them.
        const int z = n.prevTotal(), t = n.total();
        for (int r = 0; r < kAyumiRows; ++r) {
            const QString c = QLatin1String(kRowSuffix[r]);
            const int prev = n.prev[size_t(r)], cur = n.cur[size_t(r)];
            putValue(id, QStringLiteral("**ndc") + c + QStringLiteral("name"), opt.classNames[size_t(r)]);
            putValue(id, QStringLiteral("**Zclass") + c, grouped(prev));
            putValue(id, QStringLiteral("**class") + c, grouped(cur));
            // Negative when fewer loans were made than the year before: 3 after 5 gives "-2".
            putValue(id, QStringLiteral("**class") + c + QStringLiteral("Add"), grouped(cur - prev));
            if (opt.higher) {
                // Whole-number division cuts the fraction off, so three rows with one loan each
                // show 33％ and add up to 99, not 100. A total of zero shows 0％ and avoids dividing
                // by zero.
                putValue(id, QStringLiteral("**Zclass") + c + QStringLiteral("r"),
                         QString::number(z ? prev * 100 / z : 0) + QStringLiteral("％"));
                putValue(id, QStringLiteral("**class") + c + QStringLiteral("r"),
                         QString::number(t ? cur * 100 / t : 0) + QStringLiteral("％"));
            }
        }
        putValue(id, QStringLiteral("**ZclassTotal"), grouped(z));
        putValue(id, QStringLiteral("**classTotal"), grouped(t));
        putValue(id, QStringLiteral("**classTotalAdd"), grouped(t - z));
        // Kind 0 writes no comment though it uses the one-line sheet, and the upper bound keeps k
        // within the three comments. The markers count from 1.
        for (int k = 0; k < qBound(0, opt.commentKind, 3); ++k)
            putValue(id, QStringLiteral("**コメント") + QString::number(k + 1), opt.comment[k]);
        if (step && !step(i)) return false;
    }
    // Here i is the number of the last page, or 0 when there were no pupils.
    cfXlsPageNext(id, i, opt.perSheet);
    XlsReportPageEnd(id);
    return true;
}

}  // namespace bokla
