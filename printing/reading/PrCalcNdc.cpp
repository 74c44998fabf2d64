/*
 * Counts one library's book copies per NDC class over a period and prints the figures into a
 * spreadsheet template. The print button checks the dates and turns the widgets into a
 * TCalcNdcCond; cfGetCalcNdcRows then runs one statement, sums the totals and has cpCalcNdcRates
 * work out the shares. The form holds rows and totals until cpFillCalcNdcReport has written them
 * page by page inside the report callback. The computing and filling functions do not touch the
 * form. FormCreate must run before the combos are read, because it sets mintReceptMax, which
 * divides the supplier and donor list.
 */
#include "printing/reading/PrCalcNdc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/Func.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "platform/xlsreport/XlsReport.h"
#include "foundation/GroupFilter.h"
#include "printing/reading/ReadingReport.h"

namespace bokla {

const char kCalcNdcTemplate[] = "分類別統計一覧.xls";

namespace {

const QString kSheet = QStringLiteral("分類別統計一覧");
const QString kBlank = QStringLiteral("空 白");
// Slots run from 0 to 20. Slot 20 may hold a class row on a page that does not carry the totals.
const int kSlots = 21;      // class rows of a page, the totals in the last
// Tied to kSlots: slot 20 is sheet row 27, so slot 0 is row 7. If one constant changes, the other
// has to follow, or the totals label and the totals figures land on different rows.
const int kTotalsRow = 27;  // the sheet row of the last slot, from 0

// The column is qualified with its table for the condition and passed bare as the last argument.
// The entries added to binds share one name space with lib, alpha, numonly, dfrom and dto, which
// are bound later on the same query.
void masterCondition(QStringList& where, QVariantMap& binds, const QString& column, const QString& id) {
    cpAddChoiceCondition(where, binds, QStringLiteral("book_local.") + column, id, column);
}

// An SQL sum over no matching copies is NULL, not 0, so an empty class arrives here as a null
// value.
double number(const QVariant& v) { return v.isNull() ? 0.0 : v.toDouble(); }

// The first row, in class order, with the largest count takes the rounding.
void shares(TCalcNdcRows& rows, int TCalcNdcRec::*count, int TCalcNdcRec::*rate, bool TCalcNdcRec::*adj,
            TCalcNdcRec& total) {
    // Set before the early return, so an empty stock shows 0 and not an older share.
    total.*rate = 0;
    // A total of 0 would be the divisor below. The row shares are left at the 0 that
    // cpCalcNdcRates has just put there.
    if (rows.isEmpty() || total.*count == 0) return;
    int top = 0;
    // The strict comparison keeps the earliest row when several share the largest count.
    for (int i = 1; i < rows.size(); ++i)
        if (rows[i].*count > rows[top].*count) top = i;
    // The flag marks the row that takes the remainder, even when the remainder equals its own
    // rounded share.
    rows[top].*adj = true;
    int sum = 0;
    for (int i = 0; i < rows.size(); ++i) {
        TCalcNdcRec& r = rows[i];
        // The top row is worked out last from what the others leave over; a row without copies
        // keeps its 0.
        if (i == top || r.*count == 0) continue;
        // trunc(count * 1000 / total + 0.5) in whole numbers
        r.*rate = int((qint64(r.*count) * 2000 + total.*count) / (qint64(total.*count) * 2));
        // Example of the half-up step: 1 copy of 16 is 62.5 thousandths, and (2000 + 16) / 32
        // gives 63. The 64-bit product is needed because count * 2000 passes the int range above
        // 1,073,741 copies.
        sum += r.*rate;
    }
    // With counts 1, 1, 1 the two later rows get (2000 + 3) / 6 = 333 each, sum is 666, and the
    // first row takes 334, so the printed column adds up to 1000.
    rows[top].*rate = 1000 - sum;
    total.*rate = sum + rows[top].*rate;
}

// A cell is found by its marker text, with dy as the row offset; callers pass the slot number, or
// 0 for the page head.
void put(int id, const QString& marker, int dy, const QString& text) { cpPutCellText(id, marker, 0, dy, text); }

void putNumber(int id, const QString& marker, int dy, double value) { cpPutCellNumber(id, marker, 0, dy, value); }

// The ten numbers of a row, in the markers' order.
void putNumbers(int id, const TCalcNdcRec& r, int dy) {
    putNumber(id, QStringLiteral("**集計期間前冊数"), dy, r.intNdcBookLocalCount);
    // Thousandths are written as a fraction, 334 as 0.334. The divisor must stay floating point,
    // since whole-number division would turn each share below 1000 into 0.
    putNumber(id, QStringLiteral("**集計期間前割合"), dy, r.intNdcBookLocalRate / 1000.0);
    putNumber(id, QStringLiteral("**集計期間前金額"), dy, r.exdNdcBookLocalPrice);
    putNumber(id, QStringLiteral("**期間内受入冊数"), dy, r.intNdcBookLocalInCount);
    putNumber(id, QStringLiteral("**期間内受入金額"), dy, r.exdNdcBookLocalInPrice);
    putNumber(id, QStringLiteral("**期間内除籍冊数"), dy, r.intNdcBookLocalOutCount);
    putNumber(id, QStringLiteral("**期間内除籍金額"), dy, r.exdNdcBookLocalOutPrice);
    putNumber(id, QStringLiteral("**集計期間後冊数"), dy, r.intNdcBookLocalTotalCount);
    putNumber(id, QStringLiteral("**集計期間後割合"), dy, r.intNdcBookLocalTotalRate / 1000.0);
    putNumber(id, QStringLiteral("**集計期間後金額"), dy, r.exdNdcBookLocalTotalPrice);
}

// The first page uses the sheet the report was opened with, so a new one is begun only for later
// pages. The head is written again each time because a new page starts with its markers unfilled.
void beginPage(int id, const TCalcNdcHead& head, bool first) {
    if (!first) XlsReportPageBegin(id, kSheet, QStringLiteral("1"));
    put(id, QStringLiteral("**購入期間"), 0, head.period);
    put(id, QStringLiteral("**財源"), 0, head.funding);
    put(id, QStringLiteral("**所蔵場所"), 0, head.location);
}

// The name part of a master item, without the blanks and the code kept behind it.
QString nameOf(const QComboBox* c) { return cfGetMasterComboName(c).trimmed(); }

}  // namespace

// The database does the grouping and this function does the summing: the choices become
// conditions, the statement returns one row per class, the kept rows are added into total, and the
// shares come last because they need the finished totals. Nothing is caught here; btnPrintClick
// handles exceptions.
TCalcNdcRows cfGetCalcNdcRows(const TCalcNdcCond& c, TCalcNdcRec& total, const std::function<void(int)>& onRow) {
    // The library condition is unconditional, so the list joined into the statement is never
    // empty.
    QStringList where = {QStringLiteral("book_local.lib_id = :lib")};
    QVariantMap binds;
    masterCondition(where, binds, QStringLiteral("estimate_id"), c.estimateId);
    masterCondition(where, binds, QStringLiteral("hon_possess_id"), c.possessId);
    masterCondition(where, binds, QStringLiteral("hon_putplace_id"), c.putplaceId);
    masterCondition(where, binds, QStringLiteral("recept_id"), c.receptId);
    masterCondition(where, binds, QStringLiteral("present_id"), c.presentId);
    where << QStringLiteral("book_local.valid_flg = 1") << QStringLiteral("coalesce(book_local.ill_flg, 0) <> 2");
    // One pass over the copies: each copy's class, then the four measures per class.
    const QString sql =
        QStringLiteral(
            "with cls as ("
            "  select id, kind_name from m_ndc_big"
            "   where lib_id = :lib and ndc = (select ndc_select from m_library where id = :lib)"
            "     and (:alpha = 1 or id in ('0', '1', '2', '3', '4', '5', '6', '7', '8', '9'))),"
            " copies as ("
            "  select case when :numonly = 1 and regexp_replace(class_mark, '[a-z]|[A-Z]', '', 'g') <> ''"
            "              then substr(regexp_replace(class_mark, '[a-z]|[A-Z]', '', 'g'), 1, 1)"
            "              else upper(substr(class_mark, 1, 1)) end as c,"
            "         rece_date, loss_id, loss_date, price"
            "    from book_local where %1),"
            " tagged as (select coalesce(cls.id, 'ZZ') as ndc_id, copies.* from copies left join cls on cls.id = copies.c)"
            " select k.id as ndc_id, k.kind_name as ndc_name,"
            "   count(t.ndc_id) filter (where t.rece_date < :dfrom and (t.loss_id is null or t.loss_date >= :dfrom)) as c1,"
            "   sum(t.price) filter (where t.rece_date < :dfrom and (t.loss_id is null or t.loss_date >= :dfrom)) as p1,"
            "   count(t.ndc_id) filter (where t.rece_date >= :dfrom and t.rece_date <= :dto) as c2,"
            "   sum(t.price) filter (where t.rece_date >= :dfrom and t.rece_date <= :dto) as p2,"
            "   count(t.ndc_id) filter (where t.loss_date >= :dfrom and t.loss_date <= :dto and t.loss_id is not null) as c3,"
            "   sum(t.price) filter (where t.loss_date >= :dfrom and t.loss_date <= :dto and t.loss_id is not null) as p3,"
            "   count(t.ndc_id) filter (where t.rece_date <= :dto and (t.loss_id is null or t.loss_date > :dto)) as c4,"
            "   sum(t.price) filter (where t.rece_date <= :dto and (t.loss_id is null or t.loss_date > :dto)) as p4"
            "  from (select id, kind_name from cls union all select 'ZZ', 'NDC不明') k"
            "       left join tagged t on t.ndc_id = k.id"
            " group by k.id, k.kind_name order by k.id collate \"C\"")
            .arg(where.join(QStringLiteral(" and ")));
    // In the statement above, a class mark is reduced to one character. With numonly "E913" loses
    // its letter and counts as 9, while "E" alone has nothing left and falls back to its
    // upper-cased first letter. A character that matches no listed class, or a missing mark,
    // becomes ZZ. Classes are left-joined to copies, so a class without copies still yields a row,
    // and counting t.ndc_id makes it 0. The "C" collation puts digits before letters and ZZ last.
    auto q = cfMkQuery();
    q->setSql(sql);
    // The map holds a value just for those combos that added a condition.
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) q->bind(it.key(), it.value());
    // The statement uses lib, dfrom and dto in several places, but each is bound once by name.
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("alpha"), c.alphaUse ? 1 : 0);
    q->bind(QStringLiteral("numonly"), c.numberOnly ? 1 : 0);
    // Both ends belong to the period. For April 1 to April 30, a copy received in March and
    // withdrawn on April 30 counts as held at the beginning and as withdrawn, but not as held at
    // the end.
    q->bind(QStringLiteral("dfrom"), c.from);
    q->bind(QStringLiteral("dto"), c.to);
    q->open();
    TCalcNdcRows rows;
    // The caller's record is overwritten whole, so figures of an earlier run cannot add up with
    // these.
    total = TCalcNdcRec{};
    total.strNdcName = QStringLiteral("合計");
    for (; !q->eof(); q->next()) {
        TCalcNdcRec r;
        r.strNdcID = q->str(QStringLiteral("ndc_id"));
        r.strNdcName = q->str(QStringLiteral("ndc_name"));
        r.intNdcBookLocalCount = q->i32(QStringLiteral("c1"));
        r.exdNdcBookLocalPrice = number(q->value(QStringLiteral("p1")));
        r.intNdcBookLocalInCount = q->i32(QStringLiteral("c2"));
        r.exdNdcBookLocalInPrice = number(q->value(QStringLiteral("p2")));
        r.intNdcBookLocalOutCount = q->i32(QStringLiteral("c3"));
        r.exdNdcBookLocalOutPrice = number(q->value(QStringLiteral("p3")));
        r.intNdcBookLocalTotalCount = q->i32(QStringLiteral("c4"));
        r.exdNdcBookLocalTotalPrice = number(q->value(QStringLiteral("p4")));
        // The end figures need no test of their own: a copy held at the end was received either
        // before the period, and counts in c1, or within it, and counts in c2. This holds as long
        // as the period does not end before it starts, which fInputCheck ensures for the form.
        if (r.intNdcBookLocalCount == 0 && r.exdNdcBookLocalPrice == 0 && r.intNdcBookLocalInCount == 0 &&
            r.exdNdcBookLocalInPrice == 0 && r.intNdcBookLocalOutCount == 0 && r.exdNdcBookLocalOutPrice == 0)
            continue;
        // Summed from the kept rows, so the total count equals the sum of the row counts, which
        // the shares rely on to reach 1000.
        total.intNdcBookLocalCount += r.intNdcBookLocalCount;
        total.exdNdcBookLocalPrice += r.exdNdcBookLocalPrice;
        total.intNdcBookLocalInCount += r.intNdcBookLocalInCount;
        total.exdNdcBookLocalInPrice += r.exdNdcBookLocalInPrice;
        total.intNdcBookLocalOutCount += r.intNdcBookLocalOutCount;
        total.exdNdcBookLocalOutPrice += r.exdNdcBookLocalOutPrice;
        total.intNdcBookLocalTotalCount += r.intNdcBookLocalTotalCount;
        total.exdNdcBookLocalTotalPrice += r.exdNdcBookLocalTotalPrice;
        rows.push_back(r);
        // Called after the row is stored, so the first call reports 1.
        if (onRow) onRow(int(rows.size()));
    }
    cpCalcNdcRates(rows, total);
    return rows;
}

// Clears earlier shares and flags first, so calling it again on the same rows gives the same
// result.
void cpCalcNdcRates(TCalcNdcRows& rows, TCalcNdcRec& total) {
    for (TCalcNdcRec& r : rows) {
        r.intNdcBookLocalRate = r.intNdcBookLocalTotalRate = 0;
        r.blnAdjFlg1 = r.blnAdjFlg2 = false;
    }
    // The two stocks are rounded independently; the row with the largest count, and so the flagged
    // row, can differ between them.
    shares(rows, &TCalcNdcRec::intNdcBookLocalCount, &TCalcNdcRec::intNdcBookLocalRate, &TCalcNdcRec::blnAdjFlg1,
           total);
    shares(rows, &TCalcNdcRec::intNdcBookLocalTotalCount, &TCalcNdcRec::intNdcBookLocalTotalRate,
           &TCalcNdcRec::blnAdjFlg2, total);
}

bool cpFillCalcNdcReport(int id, const TCalcNdcRows& rows, const TCalcNdcRec& total, const TCalcNdcHead& head,
                         const std::function<bool()>& step) {
    // Starting as if a page were full lets the first row open page one through the same branch as
    // later pages.
    int slot = kSlots;
    bool first = true;
    for (const TCalcNdcRec& r : rows) {
        if (slot >= kSlots) {
            beginPage(id, head, first);
            first = false;
            slot = 0;
        }
        // ZZ is an internal key that keeps the row last in order; the number cell stays blank and
        // the name cell says what the row is.
        put(id, QStringLiteral("**分類番号"), slot, r.strNdcID == QLatin1String("ZZ") ? QString() : r.strNdcID);
        put(id, QStringLiteral("**分類"), slot, r.strNdcName);
        putNumbers(id, r, slot);
        // Asked after the row is written. On a cancel the totals are not written and the report is
        // left part filled.
        if (step && !step()) return false;
        ++slot;
    }
    // The totals need slot 20 free. After 20 rows slot is 20 and they go on the same page; after
    // 21 rows it is 21 and they get a page of their own. With no rows at all, first is still true
    // and a page is opened for them.
    if (first || slot >= kSlots) beginPage(id, head, first);
    // The label is placed by sheet position instead of by marker, across columns 0 and 1. The
    // calls after it carry no position, so this one must come first.
    XlsReportPos(id, 0, kTotalsRow, 1, kTotalsRow);
    XlsReportAttrPutJoint(id, 1);
    XlsReportAttrPutPosHorz(id, 22);
    XlsReportPutValueStringW2(id, total.strNdcName);
    // Offset 20 from the markers has to reach the same sheet row as kTotalsRow.
    putNumbers(id, total, kSlots - 1);
    return true;
}

// ---- the screen ----

TfPrCalcNdc::TfPrCalcNdc(QWidget* owner)
    : TfReportFrame(owner, QStringLiteral("分類別統計印刷"), QStringLiteral("NDC分類毎の本の冊数を閲覧、印刷します。"),
                    TReportFrameStyle{"BackImg1", true, QString()}) {
    setObjectName(QStringLiteral("fPrCalcNdc"));
    pBuildConditions();
    // Must follow pBuildConditions, which creates the field.
    pSetFirstFocus(edtCalcDateFrom);
}

TfPrCalcNdc::~TfPrCalcNdc() = default;

void TfPrCalcNdc::pBuildConditions() {
    cfPlacedLabel(this, nullptr,
                  QStringLiteral("条件を入れて[集計印刷]を押すと、NDC分類毎の本の冊数のプレビューが表示されます。"),
                  QRect(20, 70, 900, 20));
    auto* box = cfPlaced<QGroupBox>(this, "grpCondition", QStringLiteral("条件設定"), QRect(20, 100, 984, 300));
    const TPeriodFields period =
        cfAddPeriodFields(this, box, QStringLiteral("集計期間"), QStringLiteral("edtCalcDateFrom"),
                          QStringLiteral("edtCalcDateTo"), 0, 20, 30);
    edtCalcDateFrom = period.from;
    edtCalcDateTo = period.to;
    // Each entry holds the address of a member pointer, so the loop below can create the combo and
    // store it in the form in one step.
    const struct {
        const char* caption;
        const char* name;
        QComboBox** combo;
    } rows[] = {{"財源", "cmbEstimateId", &cmbEstimateId},
                {"受入先・寄贈者", "cmbReceptPresentId", &cmbReceptPresentId},
                {"場所", "cmbNowPossessId", &cmbNowPossessId},
                {"排架場所", "cmbNowPutplaceId", &cmbNowPutplaceId}};
    // The combos sit at 70, 104, 138 and 172. A fifth would start at 206 and run into the check
    // box at 214.
    int y = 70;
    for (const auto& r : rows) {
        cfPlacedLabel(box, nullptr, QString::fromUtf8(r.caption), QRect(20, y, 120, 24));
        *r.combo = cfPlaced<QComboBox>(box, r.name, QRect(150, y, 300, 24));
        cpSetComboDropWidth(*r.combo, true);
        y += 34;
    }
    // This signal also fires for changes made by code, so filling the combo in FormCreate runs the
    // handler too. The shelf combo it clears already exists, because the loop above made all four.
    connect(cmbNowPossessId, &QComboBox::currentIndexChanged, this, [this] { cmbNowPossessIdChange(); });
    chkNdcAlphaUse = cfPlaced<QCheckBox>(box, "chkNdcAlphaUse",
                                         QStringLiteral("「Ａ」－「Ｚ」も分類する（集計が０のものは省略されます。）"),
                                         QRect(20, 214, 560, 24));
    chkNumberOnly = cfPlaced<QCheckBox>(
        box, "chkNumberOnly", QStringLiteral("数字以外の値を無視して、最初の数字で分類する"), QRect(20, 246, 560, 24));
    btnPrint = cfPlacedButton(this, "btnPrint", QStringLiteral("集計印刷"), QRect(804, 420, 200, 50));
    connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
}

void TfPrCalcNdc::FormCreate() {
    TfReportFrame::FormCreate();
    mblnFormVoice = false;
    cpSetComboMasterCond(cmbEstimateId, QStringLiteral("m_estimate"), QStringLiteral("kind_name"), QString(), kBlank,
                         QString(), QString());
    cmbEstimateId->setCurrentIndex(0);
    cpSetComboMasterCond(cmbNowPossessId, QStringLiteral("m_possess"), QStringLiteral("kind_name"), QString(), kBlank,
                         QString(), QString());
    cmbNowPossessId->setCurrentIndex(0);
    // Shelves depend on the chosen place, so the list starts empty; index -1 is read as no
    // condition.
    cmbNowPutplaceId->clear();
    cmbNowPutplaceId->setCurrentIndex(-1);
    // The index of the donor heading inside the combined list. fCurrentCond and fHeadTexts both
    // need it to tell supplier entries from donor entries.
    mintReceptMax = cfSetComboRecept(cmbReceptPresentId, QString(), kBlank);
    cmbReceptPresentId->setCurrentIndex(0);
    const QString today = cfDateStr(QDate::currentDate());
    edtCalcDateFrom->setText(today);
    edtCalcDateTo->setText(today);
    chkNdcAlphaUse->setChecked(true);
    chkNumberOnly->setChecked(false);
}

void TfPrCalcNdc::FormClose() {
    // Rows can still be here when the template check stopped a print before its callback ran.
    maryCalcNdc.clear();
    TfReportFrame::FormClose();
}

void TfPrCalcNdc::cmbNowPossessIdChange() {
    cmbNowPutplaceId->clear();
    // The first two entries name no particular place, so they get no shelves. From index 2 on, the
    // list is limited to shelves whose possess_id is the chosen place.
    if (cmbNowPossessId->currentIndex() >= 2)
        cpSetComboMasterCond(cmbNowPutplaceId, QStringLiteral("m_putplace"), QStringLiteral("kind_name"), QString(),
                             kBlank, cfGetMasterComboId(cmbNowPossessId), QStringLiteral("possess_id"));
    cmbNowPutplaceId->setCurrentIndex(-1);
}

bool TfPrCalcNdc::fInputCheck() {
    const QString what = QStringLiteral("集計期間");
    // Stops at the first field that fails, and runs before the texts are parsed below.
    if (!fInputCheckDate(edtCalcDateFrom, true, what) || !fInputCheckDate(edtCalcDateTo, true, what)) return false;
    const QDate from = QDate::fromString(edtCalcDateFrom->text(), QStringLiteral("yyyy/MM/dd"));
    const QDate to = QDate::fromString(edtCalcDateTo->text(), QStringLiteral("yyyy/MM/dd"));
    // Equal dates pass, giving a period of one day.
    if (from > to) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00154"), mtInformation, mbOK, QStringLiteral("OK"));
        edtCalcDateFrom->setFocus();
        return false;
    }
    return true;
}

TCalcNdcCond TfPrCalcNdc::fCurrentCond() const {
    TCalcNdcCond c;
    c.from = QDate::fromString(edtCalcDateFrom->text(), QStringLiteral("yyyy/MM/dd"));
    c.to = QDate::fromString(edtCalcDateTo->text(), QStringLiteral("yyyy/MM/dd"));
    c.estimateId = cmbEstimateId->currentIndex() < 0 ? QString() : cfGetMasterComboId(cmbEstimateId);
    c.possessId = cmbNowPossessId->currentIndex() < 0 ? QString() : cfGetMasterComboId(cmbNowPossessId);
    c.putplaceId = cmbNowPutplaceId->currentIndex() < 0 ? QString() : cfGetMasterComboId(cmbNowPutplaceId);
    // Index 0, 1 and the donor heading add nothing; the blank items ask for NULL.
    const int i = cmbReceptPresentId->currentIndex(), m = mintReceptMax;
    // Example with m = 6: index 2 is the blank supplier, 3 to 5 are suppliers, 6 is the heading, 7
    // the blank donor and 8 onwards donors. As one chain it sets at most one of receptId and
    // presentId.
    if (i == 2)
        c.receptId = QStringLiteral("NULL");
    else if (i > 2 && i < m)
        c.receptId = cfGetMasterComboId(cmbReceptPresentId);
    else if (i == m + 1)
        c.presentId = QStringLiteral("NULL");
    else if (i > m + 1)
        c.presentId = cfGetMasterComboId(cmbReceptPresentId);
    c.alphaUse = chkNdcAlphaUse->isChecked();
    c.numberOnly = chkNumberOnly->isChecked();
    return c;
}

TCalcNdcHead TfPrCalcNdc::fHeadTexts() const {
    TCalcNdcHead h;
    h.period = edtCalcDateFrom->text() + QStringLiteral("～") + edtCalcDateTo->text();
    const QString all = QStringLiteral("全て");
    const QString slash = QStringLiteral("／");
    // With nothing chosen, this and the supplier part together read "全て／全て".
    h.funding = (cmbEstimateId->currentIndex() <= 0 ? all : nameOf(cmbEstimateId)) + slash;
    const int ri = cmbReceptPresentId->currentIndex();
    // Same limits as in fCurrentCond: entries that add no condition must print as "全て", or the
    // head would not match the figures.
    h.funding += ri <= 1 || ri == mintReceptMax ? all : nameOf(cmbReceptPresentId);
    h.location = (cmbNowPossessId->currentIndex() <= 0 ? all : nameOf(cmbNowPossessId)) + slash;
    h.location += cmbNowPutplaceId->currentIndex() <= 0 ? all : nameOf(cmbNowPutplaceId);
    return h;
}

bool TfPrCalcNdc::fGetCalcNdcData() {
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    // Called from inside the row loop; handling events there lets the wait message repaint while
    // this thread is busy.
    maryCalcNdc = cfGetCalcNdcRows(fCurrentCond(), mrecCalcNdcTtl, [wait](int n) {
        wait->pSetCount(n, 0, QStringLiteral("抽出中"));
        QCoreApplication::processEvents();
    });
    // A failure leaves as an exception, so reaching this line means the rows are complete.
    return true;
}

void TfPrCalcNdc::btnPrintClick() {
    if (!fInputCheck()) return;
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    wait->pStart(this, QStringLiteral("抽出中"), false);
    try {
        fGetCalcNdcData();
    } catch (const std::exception& e) {
        // The wait message is ended on both paths before a message box or the preview opens.
        wait->pEnd();
        cpShowReadingError(this, e);
        return;
    }
    wait->pEnd();
    // Happens when each class was left out as empty; no report is opened then.
    if (maryCalcNdc.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    pOutCalcNdcPrint();
}

void TfPrCalcNdc::pOutCalcNdcPrint() {
    if (!fCheckTemplate(QString::fromUtf8(kCalcNdcTemplate))) return;
    // Read from the widgets once, before the report runs, so each page carries the same head.
    const TCalcNdcHead head = fHeadTexts();
    TReadingReport r;
    r.templatePath = cfGetXlsPath() + QString::fromUtf8(kCalcNdcTemplate);
    r.sheet = r.caption = kSheet;
    r.saveName = cfGetUserDataPath() + QString::fromUtf8(kCalcNdcTemplate);
    r.canvasScale = 6;
    try {
        cpRunReadingReport(this, mpID, r, [this, &head](int id, const TStatStep& step) {
            // Taken before the rows are cleared, as the fixed total for the progress display.
            const int total = int(maryCalcNdc.size());
            int n = 0;
            const bool done =
                cpFillCalcNdcReport(id, maryCalcNdc, mrecCalcNdcTtl, head, [&] { return step(++n, total); });
            // Dropped whether the fill finished or was cancelled. A further print is not affected,
            // because btnPrintClick extracts again.
            maryCalcNdc.clear();
            return done;
        });
    } catch (const std::exception& e) {
        cpShowReadingError(this, e);
    }
}

}  // namespace bokla
