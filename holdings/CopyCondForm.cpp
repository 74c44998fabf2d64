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

QLabel* TfCopyCondForm::fCondLabel(QWidget* parent, const QString& text, int x, int y, int w) {
    return cfPlacedLabel(parent, nullptr, text, QRect(x, y, w, 22));
}

QLineEdit* TfCopyCondForm::fCondEdit(QWidget* parent, const char* name, int maxLen, int x, int y, int w) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (maxLen > 0) e->setMaxLength(maxLen);
    e->setGeometry(x, y, w, 24);
    return e;
}

void TfCopyCondForm::pBuildAccnAndDates(QWidget* box, int dateY,
                                        const std::function<QString(int, const char*)>& calendarName) {
    fCondLabel(box, QStringLiteral("蔵書番号"), 8, 20, 70);
    edtAccnFrom = fCondEdit(box, "edtAccnFrom", 20, 80, 20, 120);
    fCondLabel(box, QStringLiteral("～"), 204, 20, 16);
    edtAccnTo = fCondEdit(box, "edtAccnTo", 20, 222, 20, 120);
    struct DateRow {
        const char* caption;
        QLineEdit** from;
        const char* fromName;
        QLineEdit** to;
        const char* toName;
    };
    const DateRow dates[] = {{"受入日", &edtRecedateFrom, "edtRecedateFrom", &edtRecedateTo, "edtRecedateTo"},
                             {"登録日", &edtInstimeFrom, "edtInstimeFrom", &edtInstimeTo, "edtInstimeTo"},
                             {"更新日", &edtUpdtimeFrom, "edtUpdtimeFrom", &edtUpdtimeTo, "edtUpdtimeTo"}};
    int y = dateY, n = 1;
    const auto field = [&](QLineEdit** at, const char* name, int x) {
        *at = cfDateField(box, name);
        (*at)->setGeometry(x, y, 100, 24);
        cfCalendarButton(box, *at, calendarName(n++, name).toLatin1().constData())->setGeometry(x + 102, y, 24, 24);
    };
    for (const DateRow& d : dates) {
        fCondLabel(box, QString::fromUtf8(d.caption), 8, y, 70);
        field(d.from, d.fromName, 80);
        fCondLabel(box, QStringLiteral("～"), 210, y, 16);
        field(d.to, d.toName, 228);
        y += 28;
    }
}

void TfCopyCondForm::pBuildTitleField(QWidget* box, int labelX, int editX, int y, int editW) {
    fCondLabel(box, QStringLiteral("書名・副書名"), labelX, y, 90);
    edtSkTitle = fCondEdit(box, "edtSkTitle", 20, editX, y, editW);
    cboSkTitle = new QComboBox(box);
    cboSkTitle->setObjectName(QStringLiteral("cboSkTitle"));
    cboSkTitle->addItems({QStringLiteral("前方一致"), QStringLiteral("部分一致")});
    cboSkTitle->setGeometry(editX + editW + 4, y, 100, 24);
}

void TfCopyCondForm::pBuildClassAndRen(QWidget* box, int labelX, int labelW, int fieldX, int y, int comboW) {
    fCondLabel(box, QStringLiteral("ＮＤＣ"), labelX, y, labelW);
    edtClassMark = fCondEdit(box, "edtClassMark", 8, fieldX, y, 100);
    fCondLabel(box, QStringLiteral("禁帯"), labelX, y + 28, labelW);
    cboRenId = new QComboBox(box);
    cboRenId->setObjectName(QStringLiteral("cboRenId"));
    cboRenId->setGeometry(fieldX, y + 28, comboW, 24);
}

bool TfCopyCondForm::fCondDatesOk() {
    QLineEdit* bad =
        cfFirstBadDate({edtRecedateFrom, edtRecedateTo, edtInstimeFrom, edtInstimeTo, edtUpdtimeFrom, edtUpdtimeTo});
    if (!bad) return true;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QStringLiteral("OK"));
    bad->setFocus();
    return false;
}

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
    const TOtherCondIO r = dlg.pfGetOtherCondInfo();
    cpApplyOtherCond(maryOtherCond, n, r);
    pShowSlots();
    return r;
}

void TfCopyCondForm::pShowSlots() {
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
