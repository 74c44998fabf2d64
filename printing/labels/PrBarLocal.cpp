/*
 * Lets the user build a list of book numbers and print them as barcode labels on a chosen paper,
 * with margins, start position, label image and band colours. The sorted number list is the
 * master; the runs shown in the grid are derived from it and go with it into the print job. Paper
 * and image depend on each other: paper 5 and image 4 belong together, and a change of one moves
 * the other. Settings come from the library's row and margin table on opening and go back through
 * the save buttons. After a successful print the runs are added to a history, from which the next
 * start number can be picked.
 */
#include "printing/labels/PrBarLocal.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTime>
#include <algorithm>

#include "foundation/Barcode.h"
#include "foundation/BaseForm.h"
#include "foundation/CheckDigit.h"
#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/FuncLoan.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Query.h"
#include "printing/labels/SelectBarColor.h"

namespace bokla {

namespace {

// Twenty zeros used as left padding, which matches the longest number length the screen accepts; a
// longer length could not be filled up from it.
const QString kZeros = QStringLiteral("00000000000000000000");

// Accepts ASCII digits alone, so full-width digits, signs and an empty text are refused. The digit
// arithmetic below depends on this.
bool allDigits(const QString& t) {
    if (t.isEmpty()) return false;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// A count field: its whole number, 0 when it is none.
qint64 countOf(const QLineEdit* field) {
    const QString t = field->text().trimmed();
    return allDigits(t) ? t.toLongLong() : 0;
}

// Takes the low byte of the number, so 300 becomes 44, and turns null or non-numeric text into 0.
int colorNumber(const QVariant& v) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n & 0xFF : 0;
}

// The position in this table is the paper number used throughout: it is stored with the library
// and selects labels per sheet, margin rows and start positions. A new paper has to keep the
// existing order and be handled in those functions too.
const char16_t* const kPapers[] = {u"図書・児童　バーコードラベル",
                                   u"ヒサゴ「ＯＰ８７１／ＧＢ８７１／ＳＢ８７１」",
                                   u"ヒサゴ「ＦＳＣＯＰ８７１／ＦＳＣＧＢ８７１」",
                                   u"キハラ「６０６９０－６」",
                                   u"エーワン「28388/28368/28648/31165」",
                                   u"ナナワード「ＬＤＷ２１ＱＧＦ」"};

// Inserts the library's row (kind 1) or updates the given columns; sync_flg 1, updtime now.
void saveLibraryColumns(const QList<QPair<QString, QVariant>>& columns) {
    // The column names are pasted into the SQL and so must be fixed names from the code, while the
    // values are bound under P plus the column name. When the update touches no row, the insert
    // writes the same columns. Errors are left to the caller, which shows the message.
    TWorkUnit unit(*pconMain);
    QueryPtr q = cfMkQuery();
    QStringList sets, names, values;
    for (const auto& c : columns) {
        sets << c.first + QStringLiteral(" = :P") + c.first;
        names << c.first;
        values << QStringLiteral(":P") + c.first;
    }
    q->setSql(QStringLiteral("update m_library set %1, sync_flg = 1, updtime = now() where id = :Pid")
                  .arg(sets.join(QStringLiteral(", "))));
    q->bind(QStringLiteral("Pid"), pstrLibCode);
    for (const auto& c : columns) q->bind(QStringLiteral("P") + c.first, c.second);
    if (q->exec() == 0) {
        q->setSql(QStringLiteral("insert into m_library (id, kind, %1, sync_flg, instime, updtime)"
                                 " values (:Pid, 1, %2, 1, now(), now())")
                      .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
        q->bind(QStringLiteral("Pid"), pstrLibCode);
        for (const auto& c : columns) q->bind(QStringLiteral("P") + c.first, c.second);
        q->exec();
    }
    unit.commit();
    cfGetM_Library(true);
}

// The result is a flag: valid when a row exists, invalid when not, in which case left and top keep
// their values. A null column comes back as -1, so callers can tell a missing value from a margin
// of 0.
QVariant marginRow(int id, int& left, int& top) {
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select leftmargin, topmargin from m_lib_margin where lib_id = :Plib_id and id = :Pid"));
    q->bind(QStringLiteral("Plib_id"), pstrLibCode);
    q->bind(QStringLiteral("Pid"), id);
    q->open();
    if (q->eof()) return QVariant();
    left = q->isNull(QStringLiteral("leftmargin")) ? -1 : q->i32(QStringLiteral("leftmargin"));
    top = q->isNull(QStringLiteral("topmargin")) ? -1 : q->i32(QStringLiteral("topmargin"));
    return true;
}

}  // namespace

// ---- rules ----

QString fMakeBookCheckDigit(const QString& strBarCode, int intBarType, int intAccnSize, int intBook_barcode,
                            int intL_digit_kind, int intL_digit_hifun) {
    return cfMkBarcodeCD(strBarCode, intBarType, intAccnSize, intBook_barcode, intL_digit_kind, intL_digit_hifun,
                         kZeros);
}

// Cuts the text to the number length, replaces it by 0 when it is empty or holds a non-digit, and
// pads it on the left. With length 8, "123" gives 00000123 and "12A" gives 00000000.
QString cfAccnFitStart(const QString& text, int accnSize) {
    const QString cut = text.left(accnSize);
    const QString digits = allDigits(cut) ? cut : QStringLiteral("0");
    return (kZeros + digits).right(accnSize);
}

// Adds n digit by digit on the text, so numbers of twenty digits work although they do not fit a
// 64-bit integer. The whole of n enters at the last digit and its rest moves left: 0005 plus 120
// makes 125, leaves 5 and carries 12, then leaves 2 and carries 1, giving 0125. A carry left over
// at the front returns an empty text. The input must consist of digits.
QString cfAccnStep(const QString& accn, qint64 n) {
    QString out = accn;
    qint64 carry = n;
    for (int i = int(out.size()) - 1; i >= 0 && carry > 0; --i) {
        const qint64 d = out.at(i).unicode() - u'0' + carry;
        out[i] = QChar(u'0' + int(d % 10));
        carry = d / 10;
    }
    return carry > 0 ? QString() : out;
}

// The list must be sorted and hold numbers of one length, because then text order equals number
// order and both the search and the merge work. Returns false when nothing new was added, so the
// caller can skip the repaint.
bool cfAccnPrnAdd(QStringList& list, const QString& start, qint64 count, int accnSize) {
    if (count <= 0) return false;
    QStringList added;
    QString n = cfAccnFitStart(start, accnSize);
    // a run stops at the largest number of the length rather than wrapping to 000...
    for (qint64 i = 0; i < count && !n.isEmpty(); ++i) {
        // Numbers already listed are passed over but still use up the count: three numbers from
        // 0005 with 0006 present add just 0005 and 0007.
        if (!std::binary_search(list.cbegin(), list.cend(), n)) added << n;
        n = cfAccnStep(n, 1);
    }
    if (added.isEmpty()) return false;
    // The new numbers were produced in rising order, so one merge of two sorted lists keeps the
    // result sorted without duplicates.
    QStringList merged;
    merged.reserve(list.size() + added.size());
    std::merge(list.cbegin(), list.cend(), added.cbegin(), added.cend(), std::back_inserter(merged));
    list = merged;
    return true;
}

bool cfAccnPrnDel(QStringList& list, const QString& start, qint64 count, int accnSize) {
    if (count <= 0 || list.isEmpty()) return false;
    const QString first = cfAccnFitStart(start, accnSize);
    // Both ends belong to the range, hence count - 1: five numbers from 0010 reach 0014. If that
    // passes the largest number, the range ends at the row of nines.
    QString last = cfAccnStep(first, count - 1);
    if (last.isEmpty()) last = QString(accnSize, QLatin1Char('9'));
    const qsizetype before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const QString& a) { return a >= first && a <= last; }),
               list.end());
    return list.size() != before;
}

// Joins neighbours that differ by one into a run: 0001, 0002, 0003 and 0007 become a run of three
// from 0001 and a run of one from 0007. The list has to be sorted, as each number is compared with
// just the one before it.
QList<TAccnRangeRec> cfAccnRanges(const QStringList& list) {
    QList<TAccnRangeRec> out;
    QString prev;
    for (const QString& a : list) {
        if (!out.isEmpty() && !prev.isEmpty() && cfAccnStep(prev, 1) == a)
            ++out.last().intPrnCnt;
        else
            out << TAccnRangeRec{a, 1, false};
        prev = a;
    }
    return out;
}

// The totals are columns times rows and must agree with pSetStartRows: 4 by 11 for paper 4, 3 by 7
// for paper 5, and 4 by 9 for the others.
int cfLabelsPerSheet(int paper) { return paper == 4 ? 44 : paper == 5 ? 21 : 36; }

// Gives the margin table row that holds the whole millimetres of a paper. The clamp turns an index
// of -1, an empty selection, into paper 0.
int cfPaperMarginId(int paper) {
    static const int ids[] = {1, 13, 14, 15, 11, 16};
    return ids[std::clamp(paper, 0, 5)];
}

// The quarter millimetres sit in separate rows of the same margin table, so paper 0 uses row 2002
// and paper 5 row 2007.
int cfPaperQuarterId(int paper) { return std::clamp(paper, 0, 5) + 2002; }

// Whole millimetres, used when the library has no margin row for the paper.
void cfPaperDefaultMargins(int paper, int& left, int& top) {
    if (paper == 4) {
        left = 9;
        top = 9;
    } else if (paper == 5) {
        left = 19;
        top = 13;
    } else {
        left = 10;
        top = 32;
    }
}

// Reads the last number of a run from the end of a history line and returns the one after it. With
// length 4, a line ending in "0001 - 0012" gives 0013. If the tail is not made of digits, counting
// starts from zeros and gives 0001. This relies on pGetHistBarCnse putting the number last.
QString cfHistNextStart(const QString& line, int accnSize) {
    const QString last = line.right(accnSize);
    const QString n = allDigits(last) ? (kZeros + last).right(accnSize) : QString(accnSize, QLatin1Char('0'));
    return cfAccnStep(n, 1);  // empty past the largest number
}

void pSetHistBarCnse(const QList<TAccnRangeRec>& ranges) {
    if (ranges.isEmpty()) return;
    // The advisory lock below lasts until its transaction ends, so the lock and the inserts must
    // share this unit.
    TWorkUnit unit(*pconMain);
    QueryPtr q = cfMkQuery();
    // one numbering at a time per library, so two workstations never take the same id
    q->setSql(QStringLiteral("select pg_advisory_xact_lock(hashtext('hist_bar_cnse'), hashtext(:lib))"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    // The aggregate returns one row even for a library without history, which gives id 1. Later
    // inserts in the loop see the earlier ones, so the runs get consecutive ids.
    q->setSql(QStringLiteral("insert into hist_bar_cnse (lib_id, id, st_accn, ed_accn, pr_dt, pr_tm, cp_name)"
                             " select :lib, coalesce(max(id), 0) + 1, :Pst_accn, :Ped_accn, now(), :Ppr_tm, :Pcp_name"
                             " from hist_bar_cnse where lib_id = :lib"));
    const QString time = QTime::currentTime().toString(QStringLiteral("hh:mm"));
    const QString comp = cfGetCompName();
    for (const TAccnRangeRec& r : ranges) {
        // The last number is included, so a run of 12 from 0001 ends at 0012. A step past the
        // largest number falls back to the start number.
        QString end = r.intPrnCnt <= 1 ? r.strStAccn : cfAccnStep(r.strStAccn, r.intPrnCnt - 1);
        if (end.isEmpty()) end = r.strStAccn;
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("Pst_accn"), r.strStAccn);
        q->bind(QStringLiteral("Ped_accn"), end);
        q->bind(QStringLiteral("Ppr_tm"), time);
        q->bind(QStringLiteral("Pcp_name"), comp);
        q->exec();
    }
    unit.commit();
}

// Returns the twenty newest entries, newest first. Missing dates and times are replaced by blanks
// of the same width, so the numbers start at the same column. The line must end with the last
// number, as cfHistNextStart reads it from there.
QStringList pGetHistBarCnse() {
    QStringList lines;
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select pr_dt, pr_tm, st_accn, ed_accn from hist_bar_cnse where lib_id = :lib"
                             " order by id desc LIMIT 20 OFFSET 0"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next()) {
        const QString date = cfDateText(q->value(QStringLiteral("pr_dt"))).left(10);
        const QString tm = q->str(QStringLiteral("pr_tm"));
        QString line = (date.trimmed().isEmpty() ? QString(10, QLatin1Char(' ')) : date) + QLatin1Char(' ') +
                       (q->isNull(QStringLiteral("pr_tm")) ? QString(5, QLatin1Char(' ')) : tm) +
                       QStringLiteral(" | 印刷 ") + q->str(QStringLiteral("st_accn"));
        const QString st = q->str(QStringLiteral("st_accn")).trimmed();
        const QString ed = q->str(QStringLiteral("ed_accn")).trimmed();
        // A run of one number is shown without an end, and its start number is then the last thing
        // on the line.
        if (!ed.isEmpty() && ed != st) line += QStringLiteral(" - ") + q->str(QStringLiteral("ed_accn"));
        lines << line;
    }
    return lines;
}

// colorflg2 says where a colour may be used: 1 puts it in both lists, 2 in the background list and
// 3 in the text list.
void cfGetBandColors(QList<TColorRec>& back, QList<TColorRec>& fore) {
    back.clear();
    fore.clear();
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select id, kind_name, rvalue, gvalue, bvalue, vb_rep_id, colorflg2 from m_color"
                             " where colorflg2 in (1, 2, 3)"));
    q->open();
    for (; !q->eof(); q->next()) {
        TColorRec c;
        c.intColorCode = q->i32(QStringLiteral("id"));
        c.strColorName = q->str(QStringLiteral("kind_name"));
        c.clrColorRGB =
            QColor(colorNumber(q->value(QStringLiteral("rvalue"))), colorNumber(q->value(QStringLiteral("gvalue"))),
                   colorNumber(q->value(QStringLiteral("bvalue"))));
        c.intVbRepId = q->i32(QStringLiteral("vb_rep_id"));
        const int use = q->i32(QStringLiteral("colorflg2"));
        if (use == 1 || use == 2) back << c;
        if (use == 1 || use == 3) fore << c;
    }
}

// ---- the screen ----

TfPrBarLocal::TfPrBarLocal(QWidget* owner) : TfLabelScreen(owner, "fPrBarLocal", QStringLiteral("蔵書バーコード印刷")) {
    // The build steps come first because the calls after them take the widgets they create.
    buildHeading();
    buildPaper();
    buildImage();
    buildList();
    buildHistory();
    pSetBackButton(imgClose);  // "imgClose", not the kit's "imgBack" that cfFMKey presses
    pSetFirstActivation(QStringLiteral("蔵書バーコード印刷"), cmbPaperType);
    pDigitsOnly({edtLeftMargin, edtTopMargin});
    pMarkFocus(edtAccnBara);
    // The number fields have no length limit of their own, since the length depends on the
    // library's setting; Enter cuts the text to it.
    pOnEnter(edtAccnRenSt, [this] {
        if (edtAccnRenSt->text().size() > mintAccnSize) edtAccnRenSt->setText(edtAccnRenSt->text().left(mintAccnSize));
    });
    // Enter adds the number to the list as the button does and empties the field, ready for the
    // next number.
    pOnEnter(edtAccnBara, [this] {
        if (edtAccnBara->text().size() > mintAccnSize) edtAccnBara->setText(edtAccnBara->text().left(mintAccnSize));
        btnAccnBaraAddClick();
        edtAccnBara->clear();
    });
}

TfPrBarLocal::~TfPrBarLocal() = default;

void TfPrBarLocal::buildHeading() {
    THeadingStyle style;
    style.backName = "imgClose";
    const THeading h = cfAddScreenHeading(this, windowTitle(), style);
    HelpImg = h.help;
    imgClose = h.back;
}

void TfPrBarLocal::buildPaper() {
    auto* box = cfPlaced<QGroupBox>(this, "grpPaper", QStringLiteral("用紙と余白"), QRect(16, 60, 490, 250));
    cmbPaperType = cfPlaced<QComboBox>(box, "cmbPaperType", QRect(12, 28, 466, 28));
    for (const char16_t* p : kPapers) cmbPaperType->addItem(QString::fromUtf16(p));
    // Connected after the entries are added, so filling the box does not set it off. The signal
    // also fires when code changes the selection, and mblnLoading holds the handler back for those
    // changes.
    connect(cmbPaperType, &QComboBox::currentIndexChanged, this, [this] {
        if (!mblnLoading) cmbPaperTypeChange();
    });

    // Builds one margin line and returns its two controls: a field for 0 to 99 whole millimetres
    // and a box for the fraction. It is the position in the box, 0 to 3, that is stored and put in
    // the job, not the text.
    auto margin = [&](const char* edit, const char* quarter, int y, const QString& text) {
        cfPlacedLabel(box, nullptr, text, QRect(12, y, 80, 26));
        auto* e = cfPlaced<QLineEdit>(box, edit, QRect(96, y, 48, 26));
        e->setMaxLength(2);
        e->installEventFilter(this);
        connect(e, &QLineEdit::textChanged, this, [this, e] { EditFromChange(e); });
        cfPlacedLabel(box, nullptr, QStringLiteral("."), QRect(148, y, 8, 26));
        auto* c = cfPlaced<QComboBox>(box, quarter, QRect(160, y, 60, 26));
        c->addItems({QStringLiteral("00"), QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("75")});
        cfPlacedLabel(box, nullptr, QStringLiteral("mm"), QRect(226, y, 30, 26));
        return std::make_pair(e, c);
    };
    std::tie(edtLeftMargin, cmbLeftMargin) = margin("edtLeftMargin", "cmbLeftMargin", 66, QStringLiteral("左余白"));
    std::tie(edtTopMargin, cmbTopMargin) = margin("edtTopMargin", "cmbTopMargin", 98, QStringLiteral("上余白"));

    btnPaperMarginSave =
        cfPlacedButton(box, "btnPaperMarginSave", QStringLiteral("用紙と余白を記憶"), QRect(300, 66, 178, 58));
    connect(btnPaperMarginSave, &QPushButton::clicked, this, [this] { btnPaperMarginSaveClick(); });

    cfPlacedLabel(box, nullptr, QStringLiteral("印刷開始位置"), QRect(12, 140, 100, 26));
    cmbPrStartRow = cfPlaced<QComboBox>(box, "cmbPrStartRow", QRect(120, 140, 100, 26));
    cmbPrStartCol = cfPlaced<QComboBox>(box, "cmbPrStartCol", QRect(230, 140, 100, 26));

    lblOutDate = cfPlacedLabel(box, nullptr, QStringLiteral("出力日付"), QRect(12, 180, 80, 26));
    lblOutDate->setObjectName(QStringLiteral("lblOutDate"));
    edtOutDate = cfDateField(box, "edtOutDate", QRect(96, 180, 120, 26));
    btnCalendar = cfCalendarButton(box, "btnCalendar", edtOutDate);
    btnCalendar->setGeometry(222, 180, 30, 26);
}

void TfPrBarLocal::buildImage() {
    auto* box = cfPlaced<QGroupBox>(this, "grpImage", QStringLiteral("印刷イメージ"), QRect(16, 316, 490, 200));
    grpImage = new QButtonGroup(this);
    const struct {
        const char* name;
        const char16_t* caption;
    } images[] = {{"rdbImgBoklaV5R2", u"Bokla V5R2"},
                  {"rdbImgBoklaV5R1", u"Bokla V5"},
                  {"rdbImgTamsel", u"Tamsel"},
                  {"rdbImgVarnok", u"Varnok"},
                  {"rdbImgVLT", u"ＶＬＴ"}};
    // The group id is the image number, and the order here must stay as it is because that number
    // is saved with the library. The buttons are laid out three to a line, so image 4 lands in the
    // second column of the second line.
    for (int i = 0; i < 5; ++i) {
        rdbImg[i] = cfPlacedRadio(box, images[i].name, QString::fromUtf16(images[i].caption),
                                  QRect(12 + (i % 3) * 150, 28 + (i / 3) * 32, 140, 28));
        grpImage->addButton(rdbImg[i], i);
    }
    // idClicked reports clicks and not setChecked, so code can select an image through pSetImage
    // without running the handler.
    connect(grpImage, &QButtonGroup::idClicked, this, [this](int) { rdbBarPrintNoClick(); });
    btnBarPrintNoSave =
        cfPlacedButton(box, "btnBarPrintNoSave", QStringLiteral("印刷イメージを記憶する"), QRect(300, 60, 178, 30));
    connect(btnBarPrintNoSave, &QPushButton::clicked, this, [this] { btnBarPrintNoSaveClick(); });

    cfPlacedLabel(box, nullptr, QStringLiteral("バーコード帯色"), QRect(12, 110, 110, 26));
    lblLibNameImage = cfPlacedLabel(box, "lblLibNameImage", QStringLiteral("未選択"), QRect(12, 140, 220, 34));
    lblLibNameImage->setAlignment(Qt::AlignCenter);
    btnColorChange = cfPlacedButton(box, "btnColorChange", QStringLiteral("色の変更"), QRect(244, 140, 110, 34));
    connect(btnColorChange, &QPushButton::clicked, this, [this] { btnColorChangeClick(); });
    btnColorSave = cfPlacedButton(box, "btnColorSave", QStringLiteral("色の変更を記憶"), QRect(362, 140, 116, 34));
    connect(btnColorSave, &QPushButton::clicked, this, [this] { btnColorSaveClick(); });
}

void TfPrBarLocal::buildList() {
    auto* ren = cfPlaced<QGroupBox>(this, "grpAccnRen", QStringLiteral("連番印刷"), QRect(520, 60, 488, 90));
    auto field = [this](QWidget* parent, const char* name, int x, int y, int w) {
        auto* e = cfPlaced<QLineEdit>(parent, name, QRect(x, y, w, 28));
        e->installEventFilter(this);
        return e;
    };
    cfPlacedLabel(ren, nullptr, QStringLiteral("開始番号"), QRect(12, 24, 70, 28));
    edtAccnRenSt = field(ren, "edtAccnRenSt", 84, 24, 200);
    // This count is in sheets, unlike the one in the box below, which counts single numbers.
    cfPlacedLabel(ren, nullptr, QStringLiteral("枚数"), QRect(292, 24, 40, 28));
    edtAccnRenPrnSheet = field(ren, "edtAccnRenPrnSheet", 332, 24, 60);
    edtAccnRenPrnSheet->setMaxLength(5);
    connect(edtAccnRenPrnSheet, &QLineEdit::textChanged, this, [this] { EditFromChange(edtAccnRenPrnSheet); });
    btnAccnRenAdd = cfPlacedButton(ren, "btnAccnRenAdd", QStringLiteral("印刷リストに追加"), QRect(300, 56, 176, 28));
    connect(btnAccnRenAdd, &QPushButton::clicked, this, [this] { btnAccnRenAddClick(); });

    auto* bara = cfPlaced<QGroupBox>(this, "grpAccnBara", QStringLiteral("バラ印刷"), QRect(520, 156, 488, 90));
    cfPlacedLabel(bara, nullptr, QStringLiteral("蔵書番号"), QRect(12, 24, 70, 28));
    edtAccnBara = field(bara, "edtAccnBara", 84, 24, 200);
    cfPlacedLabel(bara, nullptr, QStringLiteral("枚数"), QRect(292, 24, 40, 28));
    edtAccnBaraPrn = field(bara, "edtAccnBaraPrn", 332, 24, 60);
    edtAccnBaraPrn->setMaxLength(5);
    connect(edtAccnBaraPrn, &QLineEdit::textChanged, this, [this] { EditFromChange(edtAccnBaraPrn); });
    btnAccnBaraAdd =
        cfPlacedButton(bara, "btnAccnBaraAdd", QStringLiteral("印刷リストに追加"), QRect(120, 56, 176, 28));
    connect(btnAccnBaraAdd, &QPushButton::clicked, this, [this] { btnAccnBaraAddClick(); });
    btnAccnBaraDel =
        cfPlacedButton(bara, "btnAccnBaraDel", QStringLiteral("印刷リストから削除"), QRect(300, 56, 176, 28));
    connect(btnAccnBaraDel, &QPushButton::clicked, this, [this] { btnAccnBaraDelClick(); });

    sgData = cfStripedGrid(this, "sgData", {QStringLiteral("蔵書番号"), QStringLiteral("枚数"), QStringLiteral("削除")},
                           QRect(520, 252, 340, 264));
    sgData->setColumnWidth(0, 207);
    sgData->setColumnWidth(1, 55);
    sgData->setColumnWidth(2, 48);
    connect(sgData, &QTableWidget::cellClicked, this, [this](int row, int col) { sgDataClick(row, col); });

    btnPrint = cfPlacedButton(this, "btnPrint", QStringLiteral("印　　刷"), QRect(872, 456, 136, 60));
    connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
}

void TfPrBarLocal::buildHistory() {
    cfPlacedLabel(this, nullptr, QStringLiteral("最近の印刷記録（※印刷が失敗しても記録には残っています）"),
                  QRect(16, 524, 600, 24));
    lbxPrintLog = cfPlaced<QListWidget>(this, "lbxPrintLog", QRect(16, 550, 600, 200));
    connect(lbxPrintLog, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* it) { lbxPrintLogClick(lbxPrintLog->row(it)); });
    cfPlacedLabel(this, nullptr, QStringLiteral("最大の蔵書番号"), QRect(632, 550, 120, 26));
    edtMaxAccn = cfPlaced<QLineEdit>(this, "edtMaxAccn", QRect(632, 580, 220, 28));
    edtMaxAccn->setReadOnly(true);
    lblMaxAccnNotValid =
        cfPlacedLabel(this, "lblMaxAccnNotValid", QStringLiteral("この本は無効状態です"), QRect(632, 612, 220, 24));
    lblMaxAccnNotValid->setStyleSheet(QStringLiteral("color: red;"));
}

// The order of loading matters: the colours come before the library's row, which looks its colour
// ids up in them, and the library's row comes before the margins, which depend on its paper.
// mblnLoading keeps the paper handler still meanwhile, so its rules are applied by hand at the
// end.
void TfPrBarLocal::FormCreate() {
    TfLabelScreen::FormCreate();
    mblnLoading = true;
    msltAccn.clear();
    maryAccnRange.clear();
    edtAccnRenSt->clear();
    edtAccnBara->clear();
    edtAccnRenPrnSheet->setText(QStringLiteral("1"));
    edtAccnBaraPrn->setText(QStringLiteral("1"));
    cmbPaperType->setCurrentIndex(0);
    mintPaperTypeStk = 0;
    edtLeftMargin->clear();
    edtTopMargin->clear();
    pSetStartRows(9);
    btnColorSave->hide();
    btnBarPrintNoSave->hide();
    btnPrint->setEnabled(false);
    rdbImg[0]->setChecked(true);
    pSetDateControls(false);
    pGetColor();
    fGetMaxAccn();
    pGetLibrary();
    pGetLibMargin();
    pGetQuarterMargin(cmbPaperType->currentIndex());
    pShowHistory();
    pStringGridDataDisplay();
    mblnLoading = false;
    // the paper rules once for the paper in force
    const int paper = cmbPaperType->currentIndex();
    // The stored paper can be 5 while the stored image is another one; the image then follows the
    // paper.
    if (paper == 5) pSetImage(4);
    pSetDateControls(paper == 5);
    pSetStartRows(paper == 4 ? 11 : paper == 5 ? 7 : 9);
    btnBarPrintNoSave->setVisible(fSelectedImage() != mintBarPrintNo);
}

void TfPrBarLocal::FormClose() {
    TfLabelScreen::FormClose();
    msltAccn.clear();
    maryAccnRange.clear();
    maryBackColor.clear();
    maryForeColor.clear();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("装備処理メニュー"));
}

// Turns the text into a plain whole number while it is typed: "007" becomes 7 and "1a" becomes 0,
// while an empty field is left alone so it can be retyped. The setText call triggers this method
// again, and the comparison ends it there because the text is then already in its final form.
void TfPrBarLocal::EditFromChange(QLineEdit* field) {
    const QString t = field->text();
    if (t.trimmed().isEmpty()) return;
    const QString whole = QString::number(allDigits(t.trimmed()) ? t.trimmed().toLongLong() : 0);
    if (whole != t) field->setText(whole);
}

void TfPrBarLocal::pGetColor() { cfGetBandColors(maryBackColor, maryForeColor); }

// Looks at numbers of exactly the library's length, since with equal lengths the byte order of the
// "C" collation is also the number order. With mixed lengths, 9 would rank above 10.
void TfPrBarLocal::fGetMaxAccn() {
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select max(accn collate \"C\") as accn from book_local where lib_id = :lib"
                             " and length(accn) = :size and coalesce(ill_flg, 0) <> 2"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    const QVariant size =
        cfGetSqlValue(QStringLiteral("m_library"), QStringLiteral("select accnsize from m_library where id = :lib"),
                      {{QStringLiteral("lib"), pstrLibCode}});
    const int n = size.toInt();
    q->bind(QStringLiteral("size"), n >= 1 && n <= 20 ? n : 20);
    q->open();
    // max() returns a row even when no book matches, so the null test is the one that detects an
    // empty result.
    if (q->eof() || q->isNull(QStringLiteral("accn"))) {
        edtMaxAccn->setText(QStringLiteral("蔵書登録がありません"));
        lblMaxAccnNotValid->hide();
        return;
    }
    const QString accn = q->str(QStringLiteral("accn"));
    edtMaxAccn->setText(accn);
    lblMaxAccnNotValid->setVisible(!cfChkAccn(accn, 0));
}

// Sets the defaults first, so a missing row or an unusable column leaves a working value behind.
// The Stk fields hold the saved state that later changes are compared with. It needs the colour
// lists loaded and mblnLoading set, because it changes the paper box.
void TfPrBarLocal::pGetLibrary() {
    mstrLibname.clear();
    mintAccnSize = 20;
    mintBackColor_Id = mintForeColor_Id = mintBackColor_IdStk = mintForeColor_IdStk = -1;
    mintL_digit_kind = mintL_digit_hifun = mintBook_barcode = 0;
    mstrMaxAccn = QString(20, QLatin1Char('9'));
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select barname, accnsize, l_barprint_lno, l_barprint_type, backcolor_id, mojicolor_id,"
                             " l_digit_kind, l_digit_hifun, book_barcode from m_library where id = :Pid"));
    q->bind(QStringLiteral("Pid"), pstrLibCode);
    q->open();
    if (q->eof()) return;
    if (!q->str(QStringLiteral("barname")).isEmpty()) mstrLibname = q->str(QStringLiteral("barname"));
    const int size = q->i32(QStringLiteral("accnsize"));
    // Lengths outside 1 to 20 are ignored and 20 stays in force. The largest number is a row of
    // nines of the same length, so it can be compared as text.
    if (!q->isNull(QStringLiteral("accnsize")) && size >= 1 && size <= 20) {
        mintAccnSize = size;
        mstrMaxAccn = QString(size, QLatin1Char('9'));
    }
    // A saved colour counts when it is still among the offered ones; otherwise the id stays -1,
    // meaning none chosen.
    if (!q->isNull(QStringLiteral("backcolor_id")) && !maryBackColor.isEmpty()) {
        for (const TColorRec& c : maryBackColor)
            if (c.intColorCode == q->i32(QStringLiteral("backcolor_id"))) {
                mintBackColor_Id = mintBackColor_IdStk = c.intColorCode;
                mclrBackColor = c.clrColorRGB;
                mintBackColor = c.intVbRepId;
            }
    }
    if (!q->isNull(QStringLiteral("mojicolor_id")) && !maryForeColor.isEmpty()) {
        for (const TColorRec& c : maryForeColor)
            if (c.intColorCode == q->i32(QStringLiteral("mojicolor_id"))) {
                mintForeColor_Id = mintForeColor_IdStk = c.intColorCode;
                mclrForeColor = c.clrColorRGB;
                mintForeColor = c.intVbRepId;
            }
    }
    pShowBand();
    const int lno = q->i32(QStringLiteral("l_barprint_lno"));
    if (q->isNull(QStringLiteral("l_barprint_lno")) || lno < 0 || lno > 4) {
        pSetImage(0);
    } else {
        pSetImage(lno);
        mintBarPrintNo = lno;
    }
    const int type = q->i32(QStringLiteral("l_barprint_type"));
    int paper = 0;
    // Image 4 needs paper 5, so it overrides whatever paper is stored.
    if (fSelectedImage() == 4)
        paper = 5;
    else if (!q->isNull(QStringLiteral("l_barprint_type")) && type >= 0 && type <= 5)
        paper = type;
    cmbPaperType->setCurrentIndex(paper);
    mintPaperTypeStk = paper;
    const int kind = q->i32(QStringLiteral("l_digit_kind"));
    if (kind >= 0 && kind <= 5) mintL_digit_kind = kind;
    const int hifun = q->i32(QStringLiteral("l_digit_hifun"));
    if (hifun >= 0 && hifun <= 2) mintL_digit_hifun = hifun;
    const int bc = q->i32(QStringLiteral("book_barcode"));
    if (bc == 0 || bc == 1) mintBook_barcode = bc;
    btnBarPrintNoSave->hide();
}

// Shows the chosen pair as a sample, captioned with the background colour's name. The style is
// cleared when neither colour is chosen, so an earlier sample does not remain.
void TfPrBarLocal::pShowBand() {
    const bool any = mintBackColor_Id != -1 || mintForeColor_Id != -1;
    QString name = QStringLiteral("未選択");
    for (const TColorRec& c : maryBackColor)
        if (c.intColorCode == mintBackColor_Id) name = c.strColorName;
    lblLibNameImage->setText(name);
    lblLibNameImage->setStyleSheet(
        any ? QStringLiteral("background-color: %1; color: %2;").arg(mclrBackColor.name(), mclrForeColor.name())
            : QString());
}

void TfPrBarLocal::pGetLibMargin() {
    const int paper = cmbPaperType->currentIndex();
    // Zero stands in for a null margin in an existing row. The paper's default margins are used
    // when there is no row at all.
    edtLeftMargin->setText(QStringLiteral("0"));
    edtTopMargin->setText(QStringLiteral("0"));
    int left = 0, top = 0;
    if (marginRow(cfPaperMarginId(paper), left, top).isValid()) {
        if (left >= 0) edtLeftMargin->setText(QString::number(left));
        if (top >= 0) edtTopMargin->setText(QString::number(top));
    } else {
        cfPaperDefaultMargins(paper, left, top);
        edtLeftMargin->setText(QString::number(left));
        edtTopMargin->setText(QString::number(top));
    }
}

void TfPrBarLocal::pGetQuarterMargin(int paper) {
    int left = 0, top = 0;
    if (!marginRow(cfPaperQuarterId(paper), left, top).isValid()) left = top = 0;
    // The clamp keeps the stored value inside the four entries and turns the -1 of a null column
    // into the first one.
    cmbLeftMargin->setCurrentIndex(std::clamp(left, 0, 3));
    cmbTopMargin->setCurrentIndex(std::clamp(top, 0, 3));
}

// The row count also tells the paper: 11 for paper 4, 7 for paper 5 and 9 for the others. Changing
// between papers of nine rows leaves the chosen start row as it is, while 11 and 7 rebuild the box
// and go back to the first row.
void TfPrBarLocal::pSetStartRows(int count) {
    static const char16_t* const digits[] = {u"１", u"２", u"３", u"４",   u"５",  u"６",
                                             u"７", u"８", u"９", u"１０", u"１１"};
    if (cmbPrStartRow->count() != count || count != 9) {
        cmbPrStartRow->clear();
        for (int i = 0; i < count; ++i) cmbPrStartRow->addItem(QString::fromUtf16(digits[i]) + QStringLiteral("行目"));
        cmbPrStartRow->setCurrentIndex(0);
    }
    // paper 5 has three columns: a fourth would start outside the sheet
    const int cols = count == 7 ? 3 : 4;
    if (cmbPrStartCol->count() != cols) {
        cmbPrStartCol->clear();
        for (int i = 0; i < cols; ++i) cmbPrStartCol->addItem(QString::fromUtf16(digits[i]) + QStringLiteral("列目"));
        cmbPrStartCol->setCurrentIndex(0);
    }
}

void TfPrBarLocal::pSetDateControls(bool on) {
    lblOutDate->setEnabled(on);
    edtOutDate->setEnabled(on);
    btnCalendar->setEnabled(on);
}

int TfPrBarLocal::fSelectedImage() const { return grpImage->checkedId(); }

void TfPrBarLocal::pSetImage(int image) {
    if (image >= 0 && image <= 4) rdbImg[image]->setChecked(true);
}

// Changes the paper on behalf of an image click, without the question cmbPaperTypeChange would
// ask. The former loading flag is put back rather than cleared, so a call made during loading does
// not end it. The image and the date controls are left to the caller.
void TfPrBarLocal::pSelectPaper(int paper) {
    const bool was = mblnLoading;
    mblnLoading = true;
    cmbPaperType->setCurrentIndex(paper);
    mblnLoading = was;
    pGetQuarterMargin(paper);
    pGetLibMargin();
    mintPaperTypeStk = paper;
    pSetStartRows(paper == 4 ? 11 : paper == 5 ? 7 : 9);
}

// mintPaperTypeStk still holds the paper in force before the change, so it decides whether to ask
// and what to go back to. It is set to the new paper once the change is accepted.
void TfPrBarLocal::cmbPaperTypeChange() {
    const int paper = cmbPaperType->currentIndex();
    pGetQuarterMargin(paper);
    const bool special = paper == 4 || paper == 5;
    const bool fromSpecial = (mintPaperTypeStk == 4 || mintPaperTypeStk == 5) && paper <= 3;
    // The question is asked when numbers are listed and the change leads to paper 4 or 5, or away
    // from them. A change from 0 to 1 passes without it, and one from 4 to 5 asks.
    if (!msltAccn.isEmpty() && paper != mintPaperTypeStk && (special || fromSpecial)) {
        if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00153"), mtInformation, mbOKCancel,
                     QStringLiteral("Cancel")) != mrOk) {
            mblnLoading = true;
            cmbPaperType->setCurrentIndex(mintPaperTypeStk);
            mblnLoading = false;
            // The quarter margins were already loaded for the new paper and have to be read back.
            // The whole millimetres are loaded after the question, so they still belong to the old
            // paper.
            pGetQuarterMargin(mintPaperTypeStk);
            if (mintPaperTypeStk == 5)
                pSetImage(4);
            else if (fSelectedImage() == 4)
                pSetImage(0);
            pSetDateControls(mintPaperTypeStk == 5);
            return;
        }
    }
    // Keeps paper and image paired: paper 5 brings image 4, and leaving it while image 4 is
    // selected falls back to image 0.
    if (paper == 5)
        pSetImage(4);
    else if (fSelectedImage() == 4)
        pSetImage(0);
    pSetDateControls(paper == 5);
    pGetLibMargin();
    mintPaperTypeStk = paper;
    pSetStartRows(paper == 4 ? 11 : paper == 5 ? 7 : 9);
    btnBarPrintNoSave->setVisible(fSelectedImage() != mintBarPrintNo);
}

// The other direction of the pairing: image 4 selects paper 5, and another image leaves paper 5
// for paper 0. Clicks that fit the present paper leave the paper and its margins untouched.
void TfPrBarLocal::rdbBarPrintNoClick() {
    const int image = fSelectedImage();
    if (image == 4) {
        if (cmbPaperType->currentIndex() != 5) pSelectPaper(5);
        pSetDateControls(true);
    } else {
        if (cmbPaperType->currentIndex() == 5) pSelectPaper(0);
        pSetDateControls(false);
    }
    btnBarPrintNoSave->setVisible(image != mintBarPrintNo);
}

// The number list is changed first and the runs are then worked out anew, because new numbers can
// close a gap between two runs. If nothing changed, the grid is not repainted.
void TfPrBarLocal::pAccnPrnAdd(const QString& strAccRenSt, qint64 intAccnRenPrn) {
    if (!cfAccnPrnAdd(msltAccn, strAccRenSt, intAccnRenPrn, mintAccnSize)) return;
    maryAccnRange = cfAccnRanges(msltAccn);
    pStringGridDataDisplay();
}

void TfPrBarLocal::pAccnPrnDel(const QString& strAccRenSt, qint64 intAccnRenPrn) {
    if (!cfAccnPrnDel(msltAccn, strAccRenSt, intAccnRenPrn, mintAccnSize)) return;
    maryAccnRange = cfAccnRanges(msltAccn);
    pStringGridDataDisplay();
}

void TfPrBarLocal::btnAccnRenAddClick() {
    // Sheets are turned into numbers by the paper's labels per sheet: 2 sheets of paper 4 give 88
    // numbers. The chosen start position does not reduce this.
    const qint64 count = countOf(edtAccnRenPrnSheet) * cfLabelsPerSheet(cmbPaperType->currentIndex());
    if (count <= 0) return;
    pAccnPrnAdd(edtAccnRenSt->text(), count);
}

void TfPrBarLocal::btnAccnBaraAddClick() {
    const qint64 count = countOf(edtAccnBaraPrn);
    if (count <= 0) return;
    pAccnPrnAdd(edtAccnBara->text(), count);
}

// Removes as many consecutive numbers as the count field says, starting from the number in the
// field, after a question that has No as its default.
void TfPrBarLocal::btnAccnBaraDelClick() {
    const qint64 count = countOf(edtAccnBaraPrn);
    if (count == 0 || msltAccn.isEmpty()) return;
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00185"), mtInformation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    pAccnPrnDel(edtAccnBara->text(), count);
}

void TfPrBarLocal::pStringGridDataDisplay() {
    // An empty list still shows one blank row, which is why sgDataClick checks the row against the
    // runs and not against the grid.
    const int rows = std::max<int>(1, int(maryAccnRange.size()));
    sgData->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        const bool data = r < maryAccnRange.size();
        const QString texts[3] = {data ? maryAccnRange[r].strStAccn : QString(),
                                  data ? QString::number(maryAccnRange[r].intPrnCnt) : QString(),
                                  data ? QStringLiteral("削除") : QString()};
        const Qt::Alignment align[3] = {Qt::AlignCenter, Qt::AlignRight | Qt::AlignVCenter, Qt::AlignCenter};
        for (int c = 0; c < 3; ++c) {
            auto* it = new QTableWidgetItem(texts[c]);
            it->setTextAlignment(align[c]);
            sgData->setItem(r, c, it);
        }
    }
    btnPrint->setEnabled(!maryAccnRange.isEmpty());
    pDataDisplayAfter();
}

void TfPrBarLocal::sgDataClick(int row, int col) {
    // Column 2 carries the delete caption; clicks elsewhere or on the blank row do nothing.
    if (col != 2 || maryAccnRange.isEmpty() || row < 0 || row >= maryAccnRange.size()) return;
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtInformation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    pDeleteGridRowData(row);
}

void TfPrBarLocal::pDeleteGridRowData(int intRow) {
    if (intRow < 0 || intRow >= maryAccnRange.size()) return;
    // A copy is taken because the entry is removed from the list below. The remaining runs need no
    // new calculation: taking out a whole run cannot make its neighbours adjacent.
    const TAccnRangeRec run = maryAccnRange.at(intRow);
    cfAccnPrnDel(msltAccn, run.strStAccn, run.intPrnCnt, mintAccnSize);
    maryAccnRange.removeAt(intRow);
    if (msltAccn.isEmpty()) maryAccnRange.clear();
    // the print button keeps its state; printing with no runs is refused by the run
    const bool enabled = btnPrint->isEnabled();
    pStringGridDataDisplay();
    btnPrint->setEnabled(enabled);
}

void TfPrBarLocal::btnPaperMarginSaveClick() {
    const int paper = cmbPaperType->currentIndex();
    try {
        // This unit spans the library columns and both margin rows, so a failure in one of them
        // reaches the handler before the commit here. The quarter margins are saved as box
        // positions under their own row id.
        TWorkUnit unit(*pconMain);
        saveLibraryColumns({{QStringLiteral("accnsize"), mintAccnSize}, {QStringLiteral("l_barprint_type"), paper}});
        const int left = int(countOf(edtLeftMargin)), top = int(countOf(edtTopMargin));
        cpSaveLibMargin(cfPaperMarginId(paper), left, top, false);
        cpSaveLibMargin(cfPaperQuarterId(paper), cmbLeftMargin->currentIndex(), cmbTopMargin->currentIndex(), true);
        unit.commit();
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QStringLiteral("用紙と余白を保存できませんでした。"));
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00186"), mtInformation, mbOK, QString(),
             QStringLiteral("用紙と余白"));
}

void TfPrBarLocal::btnBarPrintNoSaveClick() {
    // With no image selected the group reports -1, which is saved as image 0.
    const int image = std::max(0, fSelectedImage());
    try {
        saveLibraryColumns({{QStringLiteral("l_barprint_lno"), image}});
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QStringLiteral("印刷イメージを保存できませんでした。"));
        return;
    }
    // The remembered image changes after the save has succeeded; on an error the button stays
    // visible and the user can try again.
    mintBarPrintNo = image;
    btnBarPrintNoSave->hide();
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00186"), mtInformation, mbOK, QString(),
             QStringLiteral("印刷イメージ"));
}

void TfPrBarLocal::btnColorChangeClick() {
    TfSelectBarColor dlg(this);
    dlg.pintBackColorCode = mintBackColor_Id;
    dlg.pintForeColorCode = mintForeColor_Id;
    dlg.pstrLibName = mstrLibname;
    cpPopupParent(&dlg, this);
    dlg.exec();
    // Without a change reported by the dialog, the present colours stay. Otherwise the new codes
    // are looked up in the lists to refresh the screen colour and the number passed to the print
    // job.
    if (!dlg.pblnModFlg) return;
    mintBackColor_Id = dlg.pintBackColorCode;
    mintForeColor_Id = dlg.pintForeColorCode;
    for (const TColorRec& c : maryBackColor)
        if (c.intColorCode == mintBackColor_Id) {
            mclrBackColor = c.clrColorRGB;
            mintBackColor = c.intVbRepId;
        }
    for (const TColorRec& c : maryForeColor)
        if (c.intColorCode == mintForeColor_Id) {
            mclrForeColor = c.clrColorRGB;
            mintForeColor = c.intVbRepId;
        }
    pShowBand();
    pUpdateColorSave();
}

void TfPrBarLocal::pUpdateColorSave() {
    // Offers the save while the chosen pair differs from the saved one, so going back to the saved
    // colours hides the button again.
    btnColorSave->setVisible(mintBackColor_Id != mintBackColor_IdStk || mintForeColor_Id != mintForeColor_IdStk);
}

void TfPrBarLocal::btnColorSaveClick() {
    try {
        saveLibraryColumns(
            {{QStringLiteral("backcolor_id"), mintBackColor_Id}, {QStringLiteral("mojicolor_id"), mintForeColor_Id}});
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QStringLiteral("色の変更を保存できませんでした。"));
        return;
    }
    // The chosen pair becomes the saved state, which later changes are compared with.
    mintBackColor_IdStk = mintBackColor_Id;
    mintForeColor_IdStk = mintForeColor_Id;
    btnColorSave->hide();
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00186"), mtInformation, mbOK, QString(),
             QStringLiteral("色の変更"));
}

void TfPrBarLocal::pShowHistory() {
    lbxPrintLog->clear();
    lbxPrintLog->addItems(pGetHistBarCnse());
}

// Puts the number after the clicked run into both number fields, to carry on where that print
// ended. Nothing changes when the run already reached the largest number.
void TfPrBarLocal::lbxPrintLogClick(int row) {
    if (row < 0 || row >= lbxPrintLog->count()) return;
    const QString next = cfHistNextStart(lbxPrintLog->item(row)->text(), mintAccnSize);
    if (next.isEmpty() || next > mstrMaxAccn) return;
    edtAccnRenSt->setText(next);
    edtAccnBara->setText(next);
}

// Collects the screen's state as values, so the run works from its own copies of the lists. Box
// positions become start column and row counted from 1, while the quarter margins stay as
// positions 0 to 3.
TBookLabelJob TfPrBarLocal::fLabelJob() const {
    TBookLabelJob j;
    j.accns = msltAccn;
    j.ranges = maryAccnRange;
    j.paper = cmbPaperType->currentIndex();
    j.image = fSelectedImage();
    j.leftMargin = int(countOf(edtLeftMargin));
    j.topMargin = int(countOf(edtTopMargin));
    j.leftQuarter = cmbLeftMargin->currentIndex();
    j.topQuarter = cmbTopMargin->currentIndex();
    j.startCol = cmbPrStartCol->currentIndex() + 1;
    j.startRow = cmbPrStartRow->currentIndex() + 1;
    j.libName = mstrLibname;
    j.backColorId = mintBackColor_Id;
    j.foreColorId = mintForeColor_Id;
    j.backColor = mintBackColor;
    j.foreColor = mintForeColor;
    j.accnSize = mintAccnSize;
    j.digitKind = mintL_digit_kind;
    j.digitHifun = mintL_digit_hifun;
    j.bookBarcode = mintBook_barcode;
    return j;
}

void TfPrBarLocal::btnPrintClick() {
    TBookLabelJob job = fLabelJob();
    mLastRun = TBookLabelResult{};
    if (job.ranges.isEmpty()) {
        mLastRun = fRunBookLabels(this, job);  // refuses with I/00088
        return;
    }
    // Image 4 is the one that prints a date. An empty date field is accepted and prints none,
    // while an invalid date stops the print and returns the focus to the field.
    if (job.image == 4) {
        const QString date = cfDateFieldText(edtOutDate);
        if (!date.trimmed().isEmpty()) {
            QDate d;
            if (!cfDate_Chk(date) || !cfTryStrToDate(date, d)) {
                cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
                edtOutDate->setFocus();
                mLastRun.msgKind = QStringLiteral("I");
                mLastRun.msgCode = QStringLiteral("00013");
                return;
            }
            try {
                QString era;
                int y = 0, m = 0, day = 0;
                // The date is printed in the Japanese calendar, so it is first split into era
                // name, year, month and day.
                cpConvWareki(1, d, era, y, m, day);
                job.outDate = QStringLiteral("%1 %2 年 %3 月 %4 日").arg(era).arg(y).arg(m).arg(day);
            } catch (const std::exception& e) {
                cpSetSysErrLog(this, e);  // a day before every era prints no date
            }
        }
    }
    mLastRun = fRunBookLabels(this, job, fPrintTarget());
    // A refused, cancelled or failed run leaves no history entry.
    if (mLastRun.status != TBookLabelResult::Printed) return;
    // The labels are already out at this point, so an error while saving the history is reported
    // and logged but leaves the print result as it is.
    try {
        pSetHistBarCnse(maryAccnRange);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QStringLiteral("印刷記録を保存できませんでした。"));
    }
    pShowHistory();
}

}  // namespace bokla
