/*
 * Turns the records of the last extraction into the printed registers, the quoted or tab-separated
 * text lines and the rows of an xls file. Printing opens a report on the kind's template and then
 * fills it page by page. One page walk serves both the page count and the fill, so the total in
 * the headings agrees with the pages produced. The text and xls outputs share one function for a
 * record's values, whose column order has to match the headings. The extended text takes its own
 * route and reads keywords from the database while its lines are built.
 */
#include "printing/registers/PrGenboOut.h"

#include <QLocale>

#include "foundation/TextFile.h"
#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/NumDate.h"
#include "foundation/db/Query.h"
#include "platform/xlsreport/SheetExport.h"
#include "platform/xlsreport/XlsPage.h"
#include "platform/xlsreport/XlsReport.h"
#include "users/UserData.h"

namespace bokla {

namespace {

const int kSheetPages = 10;  // the registers always put ten pages on a sheet

bool isExcept(TLedgerKind k) { return k == TLedgerKind::Except || k == TLedgerKind::ExceptN; }

// Selects the cell dy sheet rows below the marker, then writes to the selected cell; the two calls
// depend on that order.
void putMarker(int id, const QString& marker, int dy, const QString& value) {
    XlsReportCell(id, marker, 0, dy);
    XlsReportPutValueStringW2(id, value);
}

// Plain digits for the file outputs: 1500 gives "1500", where cfLedgerMoney gives "1,500" for the
// printed sheet.
QString price(qint64 v) { return QString::number(v); }

// The slash stays even when size or page is empty, so two empty values give "/".
QString sizePage(const TLedgerRec& r) { return r.strSize + QStringLiteral("/") + r.strPage; }

// The page break key of a record; empty when the kind breaks on the row count only.
QString pageKey(TLedgerKind kind, const TLedgerRec& r, int order) {
    // Register A breaks on supplier and date whatever the order option. The unit separator 0x1f
    // keeps id and date apart, so two different pairs cannot join into the same key.
    if (kind == TLedgerKind::LibA) return r.strReceptId + QChar(0x1f) + r.strReceDate;
    // Only options 7 to 9 break on a date, and the switch below picks the date that belongs to the
    // kind.
    if (order < 7 || order > 9) return QString();
    switch (kind) {
    case TLedgerKind::LibB:
    case TLedgerKind::LibC:
        return r.strReceDate;
    case TLedgerKind::UnKnown:
        return r.strUnKnownDate;
    case TLedgerKind::Loss:
        return r.strLostDate;
    case TLedgerKind::Except:
    case TLedgerKind::ExceptN:
        return r.strLossDate;
    default:
        return QString();
    }
}

// Under options 7 to 9 a blank date counts as a key too: undated rows stay together and the first
// dated row after them opens a new page.
bool breaksOnKey(TLedgerKind kind, int order) { return kind == TLedgerKind::LibA || (order >= 7 && order <= 9); }

// Calls f(i, newPage) for every record in order.
template <class F>
void walkPages(TLedgerKind kind, const TLedgerData& data, int order, int rowsPerPage, F f) {
    int k = 0;
    QString key;
    for (int i = 0; i < data.rows.size(); ++i) {
        const QString now = pageKey(kind, data.rows[i], order);
        // With 10 rows a page and 23 records, pages start at records 0, 10 and 20. If the key
        // changes at record 4 only, they start at 0, 4 and 14, because the row count restarts with
        // every new page.
        const bool newPage = i == 0 || k >= rowsPerPage || (breaksOnKey(kind, order) && now != key);
        if (newPage) k = 0;
        key = now;
        // The callback also receives k, the zero-based row on the page, and ends the walk by
        // returning false.
        if (!f(i, newPage, k)) return;
        ++k;
    }
}

// "      2" for 2: right-aligned in seven characters.
QString right7(int n) { return QStringLiteral("%1").arg(n, 7); }

}  // namespace

// Gives template file, sheet, caption, records per page and the block size for cpXlsPageStart. The
// numbers belong to the template's form: registers A and B hold 10 records of two sheet rows each,
// the ExceptN form 16 of one row. Change them only together with the template.
TLedgerLayout cfLedgerLayout(TLedgerKind kind) {
    switch (kind) {
    case TLedgerKind::LibA:
        return {QStringLiteral("蔵書台帳A.xls"), QStringLiteral("蔵書台帳A"), QStringLiteral("図書台帳（Ａ）"), 10, 27};
    case TLedgerKind::LibB:
        return {QStringLiteral("蔵書台帳B.xls"), QStringLiteral("蔵書台帳B"), QStringLiteral("図書台帳（Ｂ）"), 10, 28};
    case TLedgerKind::LibC:
        return {QStringLiteral("蔵書台帳C.xls"), QStringLiteral("蔵書台帳C"), QStringLiteral("図書台帳（Ｃ）"), 27, 61};
    case TLedgerKind::UnKnown:
        return {QStringLiteral("不明台帳.xls"), QStringLiteral("不明台帳"), QStringLiteral("不明台帳"), 10, 26};
    case TLedgerKind::Loss:
        return {QStringLiteral("紛失台帳.xls"), QStringLiteral("紛失台帳"), QStringLiteral("紛失台帳"), 10, 26};
    case TLedgerKind::Except:
        return {QStringLiteral("除籍台帳.xls"), QStringLiteral("除籍台帳"), QStringLiteral("除籍台帳"), 10, 26};
    case TLedgerKind::ExceptN:
        return {QStringLiteral("物品関係内訳書.xls"), QStringLiteral("物品関係内訳書"),
                QStringLiteral("物品関係内訳書"), 16, 22};
    case TLedgerKind::Tamsel:
        // The extended text has no printed form, so it gets the empty layout below.
        break;
    }
    return {};
}

QString cfLedgerXlsTemplate(TLedgerKind kind) {
    QString name = cfLedgerLayout(kind).templateFile;
    // Cuts the four characters ".xls" and appends the new ending: "不明台帳.xls" becomes
    // "不明台帳xls.xls". The kind must have a layout, since an empty name has no ending to cut.
    return name.left(name.size() - 4) + QStringLiteral("xls.xls");
}

// The English locale is fixed so that the grouping does not follow the machine's settings: 1234567
// gives "1,234,567".
QString cfLedgerMoney(qint64 v) { return QLocale(QLocale::English).toString(v); }

// A dry run of the walk that the fill uses. Order and rows per page must be the same in both, or
// the printed total would differ from the real pages. No records give 0.
int cfLedgerPageCount(TLedgerKind kind, const TLedgerData& data, int order, int rowsPerPage) {
    int pages = 0;
    walkPages(kind, data, order, rowsPerPage, [&](int, bool newPage, int) {
        if (newPage) ++pages;
        return true;
    });
    return pages;
}

int cfOpenLedgerReport(QWidget* owner, const TLedgerLayout& layout) {
    int id = 0;
    XlsReportCreate(owner, id);
    // From here on the report exists, so a failure in any step releases it before the exception
    // goes on. After a normal return the caller holds the id and has to release it.
    try {
        XlsReportPutFileName(id, cfGetXlsPath() + layout.templateFile);
        XlsReportOptionPutCanvasScale(id, 6);
        XlsReportOptionPutExcelMode(id, 0);
        XlsReportOptionPutProgressDialog(id, 1);
        XlsReportOptionPutViewCaption(id, layout.caption);
        XlsReportStartFile(id);
        XlsReportPageBegin(id, layout.sheet, QStringLiteral("1"));
        // The suggested save name keeps the template's file name but points to the user data
        // folder, not to the template's own.
        XlsReportOptionPutSaveName(id, cfGetUserDataPath() + layout.templateFile);
    } catch (...) {
        XlsReportRelease(id);
        throw;
    }
    return id;
}

// Needs an id opened with the layout of the same kind. Returns false when step asked to stop; the
// pages filled up to then remain in the report.
bool cpFillLedgerPrint(int id, TLedgerKind kind, const TLedgerData& data, const TLedgerPrintOpt& opt,
                       const TLedgerStep& step) {
    const TLedgerLayout lay = cfLedgerLayout(kind);
    const bool goods = kind == TLedgerKind::ExceptN;
    const bool libKind = kind == TLedgerKind::LibA || kind == TLedgerKind::LibB || kind == TLedgerKind::LibC;
    // Counted before the fill because the first page's heading already shows the total.
    const int pages = cfLedgerPageCount(kind, data, opt.order, lay.rows);
    const int total = int(data.rows.size());
    // The ExceptN form prints this sum of the listed rows, while registers A, B and C print the
    // total kept in data.
    qint64 allPrices = 0;
    for (const TLedgerRec& r : data.rows) allPrices += r.curPrice;
    int page = 0, onPage = 0;
    qint64 pageSum = 0;
    bool cancelled = false;
    // Writes into the page that is current, so it must run before the report moves on. Register C
    // is absent because its subtotal is written row by row further down; the missing, lost and
    // Except registers get none.
    const auto subtotals = [&] {
        if (kind == TLedgerKind::LibA || kind == TLedgerKind::LibB)
            putMarker(id, QStringLiteral("**小計"), 0, cfLedgerMoney(pageSum) + QStringLiteral("円"));
        if (goods) {
            putMarker(id, QStringLiteral("**小計数量"), 0, cfLedgerMoney(onPage));
            putMarker(id, QStringLiteral("**小計価格"), 0, cfLedgerMoney(pageSum) + QStringLiteral("円"));
        }
    };
    walkPages(kind, data, opt.order, lay.rows, [&](int i, bool newPage, int k) {
        const TLedgerRec& r = data.rows[i];
        if (newPage) {
            // The finished page is closed first, while pageSum, onPage and page still describe it.
            // Resetting them earlier would print zero subtotals and pass the wrong page number.
            if (i > 0) {
                subtotals();
                cpXlsPageNext(id, page, kSheetPages);
            }
            pageSum = 0;
            onPage = 0;
            ++page;
            cpXlsPageStart(id, lay.sheet, lay.block, page, kSheetPages, 0);
            if (goods) {
                putMarker(id, QStringLiteral("**t葉中p枚"), 0,
                          QStringLiteral("（") + right7(pages) + QStringLiteral("　葉中") + right7(page) +
                              QStringLiteral("　枚）"));
                putMarker(id, QStringLiteral("**学校名"), 0, QStringLiteral("（校(園)名　") + opt.libName);
                // Quantity and price here cover the whole register and repeat on every page; the
                // page's own figures come from subtotals.
                putMarker(id, QStringLiteral("**合計数量"), 0, cfLedgerMoney(total));
                putMarker(id, QStringLiteral("**合計価格"), 0, cfLedgerMoney(allPrices) + QStringLiteral("円"));
            } else {
                putMarker(id, QStringLiteral("**印刷日"), 0,
                          QStringLiteral("印刷日 ") + cfDateStr(opt.today) +
                              QStringLiteral(" (%1/%2)").arg(page).arg(pages));
                putMarker(id, QStringLiteral("**学校名"), 0, opt.libName);
                if (kind == TLedgerKind::LibA) {
                    // The first record can speak for the whole page, because register A starts a
                    // new page whenever supplier or date changes.
                    putMarker(id, QStringLiteral("**受入年月日"), 0, r.strReceDate);
                    putMarker(id, QStringLiteral("**受入先"), 0, QStringLiteral("受入先　") + r.strReceptName);
                }
                if (libKind)
                    putMarker(id, QStringLiteral("**総計"), 0,
                              cfLedgerMoney(data.mcurPriceTotal) + QStringLiteral("円"));
                if (!opt.condFileName.isEmpty())
                    putMarker(id, QStringLiteral("**条件ファイル"), 0, QStringLiteral("条件：") + opt.condFileName);
                // From level 2 on, H5 is emptied on each page and the rows below leave out the
                // reporter. Both tests must use the same limit.
                if (kind == TLedgerKind::Loss && opt.privLevel >= 2) putMarker(id, QStringLiteral("H5"), 0, QString());
            }
        }
        if (goods) {
            const QDate rece = QDate::fromString(r.strReceDate, QStringLiteral("yyyy/MM/dd"));
            // A copy without receive date leaves the era cell blank.
            putMarker(id, QStringLiteral("**受入年月日"), k, rece.isValid() ? cfDateToWarekiAlpha(rece) : QString());
            putMarker(id, QStringLiteral("**品名"), k, r.strNTitle);
            putMarker(id, QStringLiteral("**規格品質"), k, r.strPublica);
            // A record is one copy, so the quantity is always 1 and unit price and amount are
            // equal.
            putMarker(id, QStringLiteral("**数量"), k, QStringLiteral("1"));
            putMarker(id, QStringLiteral("**単位"), k, QStringLiteral("冊"));
            putMarker(id, QStringLiteral("**単価"), k, cfLedgerMoney(r.curPrice));
            putMarker(id, QStringLiteral("**価格"), k, cfLedgerMoney(r.curPrice));
            putMarker(id, QStringLiteral("**細分類"), k, QStringLiteral("9\r\n（閲覧用図書）"));
            putMarker(id, QStringLiteral("**備品番号"), k, r.strOldAccn);
            putMarker(id, QStringLiteral("**備考"), k, r.strClassMark);
        } else {
            // These forms use two sheet rows per record: the fourth record of a page, k = 3, is
            // written 6 rows below the markers.
            const int dy = 2 * k;
            const bool a = kind == TLedgerKind::LibA, c = kind == TLedgerKind::LibC;
            // Register A shows supplier and date once in the page heading, so its rows omit them.
            if (!a) {
                putMarker(id, QStringLiteral("**受入先"), dy, r.strReceptName);
                putMarker(id, QStringLiteral("**受入日付"), dy, r.strReceDate);
            }
            putMarker(id, QStringLiteral("**蔵書番号"), dy, r.strAccn);
            putMarker(id, QStringLiteral("**書名　巻次"), dy, r.strNTitle);
            putMarker(id, QStringLiteral("**著者名"), dy, r.strWriterList);
            putMarker(id, QStringLiteral("**各巻書名・独立著作"), dy, r.strNaiyou);
            putMarker(id, QStringLiteral("**出版社"), dy, r.strPublica);
            if (!c) putMarker(id, QStringLiteral("**出版年"), dy, r.strPubyear);
            putMarker(id, QStringLiteral("**価格"), dy, cfLedgerMoney(r.curPrice));
            putMarker(id, QStringLiteral("**請求記号"), dy, r.strAskMarcStr);
            if (!c && !isExcept(kind)) {
                putMarker(id, QStringLiteral("**ＩＳＢＮ"), dy, r.strIsbn);
                putMarker(id, QStringLiteral("**新ＩＳＢＮ"), dy, r.strIsbn13);
            }
            if (kind != TLedgerKind::Loss) putMarker(id, QStringLiteral("**備考"), dy, r.strNote);
            if (!a && !c) putMarker(id, QStringLiteral("**ｻｲｽﾞ/ﾍﾟｰｼﾞ"), dy, sizePage(r));
            if (!a) putMarker(id, QStringLiteral("**財源"), dy, r.strEstimateName);
            if (kind == TLedgerKind::UnKnown) putMarker(id, QStringLiteral("**不明処理日"), dy, r.strUnKnownDate);
            if (kind == TLedgerKind::Loss) {
                putMarker(id, QStringLiteral("**紛失処理日"), dy, r.strLostDate);
                if (opt.privLevel <= 1) putMarker(id, QStringLiteral("**紛失届者"), dy, r.strUnKnownUserName);
            }
            if (kind == TLedgerKind::Except) {
                putMarker(id, QStringLiteral("**除籍日付"), dy, r.strLossDate);
                putMarker(id, QStringLiteral("**除籍事由"), dy, r.strLossName);
                putMarker(id, QStringLiteral("**点検日"), dy, r.strCondDate);
            }
        }
        // Added after the page change above, so a record that opens a page counts towards the new
        // page.
        pageSum += r.curPrice;
        ++onPage;
        // Overwritten after each record, so the last one leaves the page's sum: prices 1000 and
        // 500 write "1,000円", then "1,500円".
        if (kind == TLedgerKind::LibC)
            putMarker(id, QStringLiteral("**小計"), 0, cfLedgerMoney(pageSum) + QStringLiteral("円"));
        // The record is already on the sheet when step is asked, so a stop takes effect after it.
        if (step && !step(i + 1, total)) {
            cancelled = true;
            return false;
        }
        return true;
    });
    // Inside the walk subtotals are written only when a next page begins, so the last page needs
    // its own call. With no records there is no page to write on.
    if (!cancelled && total > 0) subtotals();
    cfXlsPageNext(id, page, kSheetPages);
    // Reached after a stop and with no records as well, so the page begun in cfOpenLedgerReport is
    // ended in those cases too.
    XlsReportPageEnd(id);
    return !cancelled;
}

QString fAddDblQuote(const QString& value) { return cfCsvQuoted(value); }

// The columns must match cfLedgerFileValues one by one; a column added, moved or dropped here
// needs the same change there.
QStringList cfLedgerFileHeadings(TLedgerKind kind) {
    const QStringList a{QStringLiteral("蔵書番号"), QStringLiteral("書名　巻次"),
                        QStringLiteral("著者名"),   QStringLiteral("各巻書名・独立著作"),
                        QStringLiteral("出版社"),   QStringLiteral("出版年"),
                        QStringLiteral("価格"),     QStringLiteral("請求記号"),
                        QStringLiteral("ＩＳＢＮ"), QStringLiteral("新ＩＳＢＮ"),
                        QStringLiteral("備考"),     QStringLiteral("受入年月日"),
                        QStringLiteral("受入先")};
    // These 15 columns are the common start for register B and the missing, lost and Except
    // registers, which append their own after them.
    const QStringList b = a + QStringList{QStringLiteral("サイズ／ページ"), QStringLiteral("財源")};
    switch (kind) {
    case TLedgerKind::LibA:
        return a;
    case TLedgerKind::LibB:
        return b;
    case TLedgerKind::LibC:
        return {QStringLiteral("蔵書番号"),   QStringLiteral("書名　巻次"),
                QStringLiteral("著者名"),     QStringLiteral("各巻書名・独立著作"),
                QStringLiteral("出版社"),     QStringLiteral("価格"),
                QStringLiteral("請求記号"),   QStringLiteral("備考"),
                QStringLiteral("受入年月日"), QStringLiteral("受入先"),
                QStringLiteral("財源")};
    case TLedgerKind::UnKnown:
        return b + QStringList{QStringLiteral("不明処理日")};
    case TLedgerKind::Loss:
        return b + QStringList{QStringLiteral("紛失届者"), QStringLiteral("紛失処理日")};
    case TLedgerKind::Except:
        return b + QStringList{QStringLiteral("除籍日付"), QStringLiteral("除籍事由"), QStringLiteral("点検日")};
    case TLedgerKind::ExceptN:
        return {QStringLiteral("蔵書番号"), QStringLiteral("品名"),       QStringLiteral("規格品質"),
                QStringLiteral("数量"),     QStringLiteral("単位"),       QStringLiteral("単価"),
                QStringLiteral("価格"),     QStringLiteral("受入年月日"), QStringLiteral("細分類"),
                QStringLiteral("備品番号"), QStringLiteral("備考")};
    case TLedgerKind::Tamsel:
        break;
    }
    return {};
}

QStringList cfLedgerFileValues(TLedgerKind kind, const TLedgerRec& r, int privLevel) {
    const QStringList a{r.strAccn,    r.strNTitle,       r.strWriterList, r.strNaiyou, r.strPublica,
                        r.strPubyear, price(r.curPrice), r.strAskMarcStr, r.strIsbn,   r.strIsbn13,
                        r.strNote,    r.strReceDate,     r.strReceptName};
    const QStringList b = a + QStringList{sizePage(r), r.strEstimateName};
    switch (kind) {
    case TLedgerKind::LibA:
        return a;
    case TLedgerKind::LibB:
        return b;
    case TLedgerKind::LibC:
        return {r.strAccn,       r.strNTitle, r.strWriterList, r.strNaiyou,     r.strPublica,     price(r.curPrice),
                r.strAskMarcStr, r.strNote,   r.strReceDate,   r.strReceptName, r.strEstimateName};
    case TLedgerKind::UnKnown:
        return b + QStringList{r.strUnKnownDate};
    case TLedgerKind::Loss:
        // The reporter's text is blanked from level 2 on but its place stays, so the processing
        // date remains under its heading.
        return b + QStringList{privLevel >= 2 ? QString() : r.strUnKnownUserName, r.strLostDate};
    case TLedgerKind::Except:
        return b + QStringList{r.strLossDate, r.strLossName, r.strCondDate};
    case TLedgerKind::ExceptN:
        // The classification stands on one line here, while the printed form breaks it after the
        // 9.
        return {r.strAccn,           r.strNTitle,          r.strPublica,
                QStringLiteral("1"), QStringLiteral("冊"), price(r.curPrice),
                price(r.curPrice),   r.strReceDate,        QStringLiteral("9（閲覧用図書）"),
                r.strOldAccn,        r.strClassMark};
    case TLedgerKind::Tamsel:
        break;
    }
    return {};
}

QStringList cfLedgerTextLines(TLedgerKind kind, const TLedgerData& data, const QString& sep, int privLevel,
                              const TLedgerStep& step) {
    const auto line = [&sep](const QStringList& values) {
        QStringList q;
        q.reserve(values.size());
        for (const QString& v : values) q << fAddDblQuote(v);
        return q.join(sep);
    };
    // The heading line comes first, so an empty selection still gives one line.
    QStringList lines{line(cfLedgerFileHeadings(kind))};
    const int n = int(data.rows.size());
    for (int i = 0; i < n; ++i) {
        // Called before each line is built; its result is not read here, unlike in
        // cpFillLedgerPrint.
        if (step) step(i + 1, n);
        lines << line(cfLedgerFileValues(kind, data.rows[i], privLevel));
    }
    return lines;
}

QStringList cfTamselLines(TTamselSelect sel, const TLedgerData& data, const QDateTime& now, const TLedgerStep& step) {
    // The exchange format has no quoting: a TAB or line break inside a value becomes a blank.
    const auto clean = [](QString v) {
        // Each character is replaced singly, so a CR LF pair becomes two blanks and the length
        // stays the same.
        for (QChar& ch : v)
            if (ch == QLatin1Char('\t') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) ch = QLatin1Char(' ');
        return v;
    };
    const QString tab = QStringLiteral("\t");
    QStringList lines;
    // Indexed by TTamselSelect, so the order must follow that enum. Normal has no tag and no
    // heading line; the test below keeps its null entry from being read.
    const char* tags[] = {nullptr, ";不明", ";紛失", ";除籍"};
    if (sel != TTamselSelect::Normal)
        lines << QString::fromUtf8(tags[int(sel)]) + tab + QStringLiteral("処理日時 ") +
                     now.toString(QStringLiteral("yyyyMMdd HH:mm:ss"));
    // One statement serves all copies: it is bound to the next title id, opened, read to the end
    // and closed in each round.
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select keyword, keyword_yomi from book_keyword where book_id = :id order by seq"));
    const int n = int(data.tamsel.size());
    for (int i = 0; i < n; ++i) {
        if (step) step(i + 1, n);
        const TTamselRec& r = data.tamsel[i];
        QStringList f;
        f.reserve(r.fields.size());
        for (const QString& v : r.fields) f << clean(v);
        lines << f.join(tab);
        q->bind(QStringLiteral("id"), r.intBook_Id);
        q->open();
        // Keyword lines follow directly after their copy's line and start with a TAB, which leaves
        // the first column empty. Two copies of one title each get the full set of keywords.
        for (; !q->eof(); q->next())
            lines << tab + QStringLiteral("m20_keyword") + tab + clean(q->str(QStringLiteral("keyword"))) + tab +
                         clean(q->str(QStringLiteral("keyword_yomi")));
        q->close();
    }
    return lines;
}

void cpWriteLedgerLines(const QString& path, const QStringList& lines, bool utf8) {
    // The same writer as the user export: CR LF, code page 932 or UTF-8 with BOM, owner only.
    cpWriteUserExport(path, lines, utf8);
}

bool cfWriteLedgerXls(QWidget* owner, const QString& templatePath, TLedgerKind kind, const TLedgerData& data,
                      int privLevel, const QString& path, const TLedgerStep& step) {
    // A reporter hidden by the protection level leaves the cell as it is.
    const int kept = kind == TLedgerKind::Loss && privLevel >= 2 ? 15 : -1;
    return cfWriteSheetXls(
        owner, templatePath, cfLedgerLayout(kind).sheet, int(data.rows.size()),
        [&](int i) { return cfLedgerFileValues(kind, data.rows[i], privLevel); }, step, path, kept);
}

}  // namespace bokla
