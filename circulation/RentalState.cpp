/*
 * Looks up where one copy is and shows the result as a single grid row or a pop-up. A scan passes
 * the checks in edtBnoKeyDown, then showCopy normalises the number, asks cfGetRentalState and acts
 * on the kind returned. mData holds the row last found and pShowGrid draws it, while shown() lets
 * the speech screen add its words. A reset runs the same RenStatImgClick that FormCreate uses for
 * the first set-up.
 */
#include "circulation/RentalState.h"

#include "circulation/RentalStateVo.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "circulation/RenCommon.h"
#include "circulation/RentalMsgBox.h"
#include "foundation/Barcode.h"
#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "shell/Navigation.h"

namespace bokla {

// The lookups run in a fixed order and the first hit wins: lent to another school, on loan here,
// set aside, then free. A copy found in the first query is therefore never reported as an ordinary
// loan. Only the first two kinds fill data; groupId and the readings are filled for a loan alone.
TRentalStateResult cfGetRentalState(const QString& accn, int privLevel) {
    TRentalStateResult r;
    TRentalStateData& d = r.data;
    // Lent to another school: the school, and the loan date of the latest lending that lists the copy.
    auto ill = cfMkQuery(false);
    // The left join keeps a copy whose book row is missing; it then comes back without a title.
    // The subquery gives null when no lending lists the copy, and the placeholder text below
    // stands in for the date.
    ill->setSql(
        QStringLiteral("select l.accn, b.title1, l.ill_lib_name, l.ill_term_date,"
                       "       (select rental_date from ill_lend"
                       "         where id = (select max(id) from ill_lend_book where accn = :accn)) as rental_date"
                       "  from book_local l left join book b on l.book_id = b.book_id"
                       " where l.lib_id = :lib and l.accn = :accn and (l.ill_flg = 1 or l.ill_flg = 3)"));
    ill->bind(QStringLiteral("lib"), pstrLibCode);
    ill->bind(QStringLiteral("accn"), accn);
    ill->open();
    if (!ill->eof()) {
        r.kind = TRentalStateKind::IllLent;
        d.accn = ill->str(QStringLiteral("accn"));
        d.title1 = ill->str(QStringLiteral("title1"));
        d.user_name = ill->str(QStringLiteral("ill_lib_name"));
        d.rentaldate = ill->isNull(QStringLiteral("rental_date"))
                           ? QStringLiteral("(貸出保留中)")
                           : cfDateText(ill->value(QStringLiteral("rental_date")));
        d.termdate = cfDateText(ill->value(QStringLiteral("ill_term_date")));
        d.extendcnt = QStringLiteral("0");
        return r;
    }

    auto loan = cfMkQuery(false);
    // The shared from clause has to supply the aliases a, c, d, e and f as well as the two
    // parameters bound below. Should several loans match, only the one with the lowest id is read.
    loan->setSql(
        QStringLiteral("select a.accn, a.rental_date, a.term_date, a.extend_cnt, c.title1, c.title1_yomi, d.user_name,"
                       "       d.user_name_yomi, d.kind_user1_id,"
                       "       d.attend_no, e.grade_name, f.class_name") +
        cfOpenLoanFrom() + QStringLiteral(" order by a.id"));
    loan->bind(QStringLiteral("lib"), pstrLibCode);
    loan->bind(QStringLiteral("accn"), accn);
    loan->open();
    if (!loan->eof()) {
        r.kind = TRentalStateKind::OnLoan;
        QString grade = loan->str(QStringLiteral("grade_name")).trimmed();
        const QString cls = loan->str(QStringLiteral("class_name")).trimmed();
        // Empty parts drop out together with their suffix. With grade "3年", class "2" and number
        // "15", level 0 gives "3年2組", a line break and "15番"; other levels stop after the break,
        // and without a class the result is "3年15番".
        if (!cls.isEmpty()) grade += cls + QStringLiteral("組\r\n");
        const QString no = loan->str(QStringLiteral("attend_no")).trimmed();
        if (privLevel == 0 && !no.isEmpty()) grade += no + QStringLiteral("番");
        d.accn = loan->str(QStringLiteral("accn"));
        d.title1 = loan->str(QStringLiteral("title1"));
        d.user_name = loan->str(QStringLiteral("user_name"));
        d.grade_name = grade;
        d.rentaldate = cfDateText(loan->value(QStringLiteral("rental_date")));
        d.termdate = cfDateText(loan->value(QStringLiteral("term_date")));
        d.extendcnt = loan->str(QStringLiteral("extend_cnt"));
        r.groupId = loan->str(QStringLiteral("kind_user1_id"));
        r.titleYomi = loan->str(QStringLiteral("title1_yomi"));
        r.userNameYomi = loan->str(QStringLiteral("user_name_yomi"));
        return r;
    }

    // Neither lending query found the copy, so only the hold shelf is left to ask; data stays
    // empty for both outcomes.
    r.kind = cfIsSetAside(accn) ? TRentalStateKind::SetAside : TRentalStateKind::Free;
    return r;
}

TfRentalState::TfRentalState(QWidget* owner)
    : TfCounterForm(
          owner, ncState, QStringLiteral("本の貸出状況"),
          {QStringLiteral("i8_honnokashidashijoukyou_V6A_bg.png"),
           QStringLiteral("i8_honnokashidashijoukyou_V6B_bg.png"), QStringLiteral("i8_honnokashidashijoukyouA_bg.png"),
           QStringLiteral("i8_honnokashidashijoukyouB_bg.png"), QStringLiteral("i8_honnokashidashijoukyouC_bg.png"),
           QStringLiteral("i8_honnokashidashijoukyouD_bg.png")},
          "", "") {
    setObjectName(QStringLiteral("fRentalState"));
    KaniImgV6->setObjectName(QStringLiteral("Image1"));
    buildPanels();
    DrawGrid1 = makeGrid(QRect(24, 252, 976, 412));
    // The grid never keeps the focus.
    connect(DrawGrid1, &QTableWidget::cellPressed, this, [this] { edtBno->setFocus(); });
}

TfRentalState::~TfRentalState() = default;

void TfRentalState::buildPanels() {
    // The black panel shows through as a frame two pixels wide: the white part ends at 2 + 640 =
    // 642, the grey one starts at 644 and ends at 974 of 976.
    QWidget* panel7 = cfFilledPanel(this, "Panel7", Qt::black, QRect(24, 52, 976, 132));
    cfFilledPanel(panel7, "Panel8", Qt::white, QRect(2, 2, 640, 128));
    cfFilledPanel(panel7, "Panel9", QColor(220, 220, 220), QRect(644, 2, 330, 128));
    QWidget* panel10 = cfFilledPanel(this, "Panel10", QColor(255, 209, 164), QRect(24, 194, 976, 50));
    cfPlacedLabel(panel10, "Label3", QStringLiteral("本のバーコードを読み取らせてください。"), QRect(12, 12, 440, 26));
    edtBno = scanField(panel10, "edtBno", QRect(460, 8, 280, 34), "00001");
}

void TfRentalState::FormCreate() {
    TfCounterForm::FormCreate();
    RenStatImgClick();
}

// The data row is hidden by the grid set-up; what it held stays.
void TfRentalState::RenStatImgClick() {
    lblSpKikan->clear();
    mSettings = cfReadRentalSettings(true);
    pInitGrid();
    showDesign(mSettings.renret_dsp_no, mSettings.ichiji_mode != 0);
    // No borrower is known yet, so the limits are read with an empty group; showCopy reads them
    // again with the borrower's group once a loan is found.
    cpGetUseLimit(QString(), mUseLimitRec);
    pShowSpKikan();
}

// Leaves only the heading in row 0, so a copy shown before disappears until pShowGrid adds row 1
// again.
void TfRentalState::pInitGrid() {
    DrawGrid1->clear();
    DrawGrid1->setColumnCount(9);
    DrawGrid1->setRowCount(1);
    const bool narrow = mintPrivLevel == 4 || mintPrivLevel == 5;
    // At levels 4 and 5 the extension count has width 0 and is hidden, and the title takes its 78
    // pixels: 307 + 78 = 385. The total width stays the same.
    const int widths[9] = {116, kBookIconWidth, narrow ? 385 : 307, 110, 110, 100, 100, narrow ? 0 : 78, 1};
    for (int c = 0; c < 9; ++c) {
        DrawGrid1->setColumnWidth(c, widths[c]);
        DrawGrid1->setColumnHidden(c, widths[c] == 0);
    }
    setHeading(DrawGrid1, {QStringLiteral("蔵書番号"),
                           {},
                           QStringLiteral("書名"),
                           QStringLiteral("利用者名"),
                           QStringLiteral("年組番"),
                           QStringLiteral("貸出日"),
                           QStringLiteral("返却予定日"),
                           QStringLiteral("延長回数")});
}

void TfRentalState::pShowGrid() {
    // Row 1 has to exist before its height can be set, since pInitGrid leaves the heading alone.
    DrawGrid1->setRowCount(2);
    DrawGrid1->setRowHeight(1, 43);
    const QColor body = cfWinColor(0xC0FFFF);
    if (mData.accn.isEmpty()) {
        for (int c = 0; c < 9; ++c) setCell(DrawGrid1, 1, c, QString(), Qt::AlignLeft, body);
        return;
    }
    const QString sp = QStringLiteral(" ");
    setCell(DrawGrid1, 1, 0, sp + mData.accn, Qt::AlignLeft, body);
    setCell(DrawGrid1, 1, 1, QString(), Qt::AlignLeft, body, QColor(), cfCounterPicture(TCounterPicture::Book));
    setCell(DrawGrid1, 1, 2, sp + mData.title1, Qt::AlignLeft, body);
    // Name and grade from the top, wrapped: the grade's line break starts the number's line.
    setCell(DrawGrid1, 1, 3, mSettings.priv_chk != 0 ? sp + mData.user_name : QString(), Qt::AlignLeft | Qt::AlignTop,
            body);
    setCell(DrawGrid1, 1, 4, sp + mData.grade_name, Qt::AlignLeft | Qt::AlignTop, body);
    setCell(DrawGrid1, 1, 5, sp + mData.rentaldate, Qt::AlignRight, body);
    setCell(DrawGrid1, 1, 6, sp + mData.termdate, Qt::AlignRight, body);
    setCell(DrawGrid1, 1, 7, sp + mData.extendcnt, Qt::AlignRight, body);
    setCell(DrawGrid1, 1, 8, QString(), Qt::AlignLeft, body);
}

void TfRentalState::edtBnoKeyDown() {
    takePending(edtBno);
    // A true result here, or a false one from copyScanned, ends the scan with no lookup and
    // without scanClosed.
    if (takeModeCode(edtBno, ncRental)) return;
    const QString code = edtBno->text().trimmed();
    if (!copyScanned(edtBno, code)) return;
    showCopy(code);
    scanClosed(edtBno);
}

void TfRentalState::showCopy(const QString& code) {
    const QString accn = cfMkAccn(code, 0, true);
    // The field shows the normalised number, the same one the lookup uses, in place of what was
    // scanned.
    edtBno->setText(accn);
    lblSpKikan->clear();
    // The settings are read again for each copy, so pShowGrid decides on showing the name by the
    // current priv_chk.
    mSettings = cfReadRentalSettings();
    const TRentalStateResult r = cfGetRentalState(accn, mintPrivLevel);
    switch (r.kind) {
    case TRentalStateKind::IllLent:
        // This kind carries no borrower group, so no limits are read and the caption cleared above
        // stays empty.
        mData = r.data;
        pShowGrid();
        break;
    case TRentalStateKind::OnLoan:
        mData = r.data;
        pShowGrid();
        cpGetUseLimit(r.groupId, mUseLimitRec);
        pShowSpKikan();
        break;
    case TRentalStateKind::SetAside:
        // The two pop-up kinds bring no row: mData and the grid are left as they were.
        counterPop(rmNotice, QStringLiteral("00139"), -1);
        break;
    case TRentalStateKind::Free:
        counterPop(rmNotice, QStringLiteral("00072"), -1);
        break;
    }
    // Called for every kind, after the row or pop-up, so an override has to pick the kinds it
    // wants to speak about.
    shown(r);
}

void registerRentalStateScreen() {
    // One screen number gets two factories, the plain screen and its speech twin.
    cpRegisterScreen(ncState, cfScreenOf<TfRentalState>(), cfScreenOf<TfRentalStateVo>());
}

}  // namespace bokla
