/*
 * Builds and reads the condition fields that two screens share. A derived screen calls the build
 * methods with its own coordinates, creates the seven slot buttons and labels itself, and then
 * calls pShowSlots, which needs them to exist. When the user acts, fCondDatesOk comes first and
 * pReadCopyCond then fills a TCopyCond. The detailed conditions live in maryOtherCond, which
 * changes through fEditOtherCond and pClearCopyCond and is shown again after both.
 */
#include "holdings/CopyCondForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"

namespace bokla {

TfCopyCondForm::TfCopyCondForm(QWidget* owner) : TfBaseForm(owner) {
    for (auto& s : maryOtherCond) s = cfClearedOtherCond(false);
}

void TfCopyCondForm::pBuildAccnAndDates(QWidget* box, int dateY,
                                        const std::function<QString(int, const char*)>& calendarName) {
    cfPlacedLabel(box, nullptr, QStringLiteral("蔵書番号"), QRect(8, 20, 70, 22));
    edtAccnFrom = cfPlaced<QLineEdit>(box, "edtAccnFrom", QRect(80, 20, 120, 24));
    edtAccnFrom->setMaxLength(20);
    cfPlacedLabel(box, nullptr, QStringLiteral("～"), QRect(204, 20, 16, 22));
    edtAccnTo = cfPlaced<QLineEdit>(box, "edtAccnTo", QRect(222, 20, 120, 24));
    edtAccnTo->setMaxLength(20);
    struct DateRow {
        const char* caption;
        QLineEdit** from;
        const char* fromName;
        QLineEdit** to;
        const char* toName;
    };
    // The rows hold the addresses of the member pointers, so that the loop below can store the new
    // fields in them.
    const DateRow dates[] = {{"受入日", &edtRecedateFrom, "edtRecedateFrom", &edtRecedateTo, "edtRecedateTo"},
                             {"登録日", &edtInstimeFrom, "edtInstimeFrom", &edtInstimeTo, "edtInstimeTo"},
                             {"更新日", &edtUpdtimeFrom, "edtUpdtimeFrom", &edtUpdtimeTo, "edtUpdtimeTo"}};
    int y = dateY, n = 1;
    // y and n are taken by reference: y moves on with the rows, and n counts the fields from left
    // to right, so the second row gets calendar numbers 3 and 4.
    const auto field = [&](QLineEdit** at, const char* name, int x) {
        *at = cfDateField(box, name);
        (*at)->setGeometry(x, y, 100, 24);
        // The temporary Latin-1 text lives until the end of this statement, long enough for the
        // call.
        cfCalendarButton(box, calendarName(n++, name).toLatin1().constData(), *at, QRect(x + 102, y, 24, 24));
    };
    for (const DateRow& d : dates) {
        cfPlacedLabel(box, nullptr, QString::fromUtf8(d.caption), QRect(8, y, 70, 22));
        field(d.from, d.fromName, 80);
        cfPlacedLabel(box, nullptr, QStringLiteral("～"), QRect(210, y, 16, 22));
        field(d.to, d.toName, 228);
        y += 28;
    }
}

void TfCopyCondForm::pBuildTitleField(QWidget* box, int labelX, int editX, int y, int editW) {
    cfPlacedLabel(box, nullptr, QStringLiteral("書名・副書名"), QRect(labelX, y, 90, 22));
    edtSkTitle = cfPlaced<QLineEdit>(box, "edtSkTitle", QRect(editX, y, editW, 24));
    edtSkTitle->setMaxLength(20);
    cboSkTitle = cfPlaced<QComboBox>(box, "cboSkTitle", QRect(editX + editW + 4, y, 100, 24));
    // The order matters: pReadCopyCond takes index 1 as "contains" and anything else as "begins
    // with".
    cboSkTitle->addItems({QStringLiteral("前方一致"), QStringLiteral("部分一致")});
}

void TfCopyCondForm::pBuildClassAndRen(QWidget* box, int labelX, int labelW, int fieldX, int y, int comboW) {
    cfPlacedLabel(box, nullptr, QStringLiteral("ＮＤＣ"), QRect(labelX, y, labelW, 22));
    edtClassMark = cfPlaced<QLineEdit>(box, "edtClassMark", QRect(fieldX, y, 100, 24));
    edtClassMark->setMaxLength(8);
    cfPlacedLabel(box, nullptr, QStringLiteral("禁帯"), QRect(labelX, y + 28, labelW, 22));
    // Left empty here; the derived screen fills the list and reads it.
    cboRenId = cfPlaced<QComboBox>(box, "cboRenId", QRect(fieldX, y + 28, comboW, 24));
}

bool TfCopyCondForm::fCondDatesOk() {
    // The order of the list decides which of several bad fields gets the focus.
    QLineEdit* bad =
        cfFirstBadDate({edtRecedateFrom, edtRecedateTo, edtInstimeFrom, edtInstimeTo, edtUpdtimeFrom, edtUpdtimeTo});
    if (!bad) return true;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QStringLiteral("OK"));
    bad->setFocus();
    return false;
}

// renItem, renId, unknown and lost keep the values they had in c, so the caller sets them itself.
void TfCopyCondForm::pReadCopyCond(TCopyCond& c) const {
    c.accnFrom = edtAccnFrom->text().trimmed();
    c.accnTo = edtAccnTo->text().trimmed();
    c.title = edtSkTitle->text().trimmed();
    c.titleMode = cboSkTitle->currentIndex() == 1 ? 2 : 1;
    c.receFrom = cfDateFieldText(edtRecedateFrom);
    c.receTo = cfDateFieldText(edtRecedateTo);
    c.insFrom = cfDateFieldText(edtInstimeFrom);
    c.insTo = cfDateFieldText(edtInstimeTo);
    c.updFrom = cfDateFieldText(edtUpdtimeFrom);
    c.updTo = cfDateFieldText(edtUpdtimeTo);
    c.classMark = edtClassMark->text().trimmed();
    c.conds = maryOtherCond;
}

// The restriction list and the state switches are not touched; the screen resets those.
void TfCopyCondForm::pClearCopyCond() {
    for (QLineEdit* e : {edtAccnFrom, edtAccnTo, edtSkTitle, edtClassMark, edtRecedateFrom, edtRecedateTo,
                         edtInstimeFrom, edtInstimeTo, edtUpdtimeFrom, edtUpdtimeTo})
        e->clear();
    cboSkTitle->setCurrentIndex(0);
    for (auto& s : maryOtherCond) s = cfClearedOtherCond(false);
    pShowSlots();
}

TOtherCondIO TfCopyCondForm::fEditOtherCond(int n, const QString& title) {
    TfOtherCond dlg(this);
    dlg.ppSetOtherCondInfo(maryOtherCond[n]);
    if (!title.isEmpty()) dlg.setWindowTitle(title);
    dlg.exec();
    // The record is read however the dialog was ended; its mode tells cpApplyOtherCond whether
    // something changes. The caller gets the same record back.
    const TOtherCondIO r = dlg.pfGetOtherCondInfo();
    cpApplyOtherCond(maryOtherCond, n, r);
    pShowSlots();
    return r;
}

void TfCopyCondForm::pShowSlots() {
    // A slot counts as used when its rdoGroupName is filled. With slots 0 and 1 used, last is 1:
    // two conditions and three buttons are visible. With none used, last stays -1 and the first
    // button alone remains; with seven used there is no further button to offer.
    int last = -1;
    for (int i = 0; i < 7; ++i)
        if (!maryOtherCond[i].rdoGroupName.isEmpty()) last = i;
    for (int i = 0; i < 7; ++i) {
        lblCondition[i]->setText(i <= last ? maryOtherCond[i].dispCondition : QString());
        (pnlCondition[i] ? pnlCondition[i] : lblCondition[i])->setVisible(i <= last);
        btConditionAdd[i]->setVisible(i <= last + 1);
    }
}

}  // namespace bokla
