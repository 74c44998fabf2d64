/*
 * Takes a publication year either as a checked date, Western or era, or as free text, and hands
 * the chosen text back in poutYear. The caller sets pinYear before the dialog is shown; FormShow
 * splits it with cfSplitPubyear to choose the starting mode and fill the fields, and btUpdClick
 * joins the parts again with cfPubyearStandard. These two functions mirror each other, so a change
 * to the stored form has to be made in both.
 */
#include "catalogue/Book_Pubyear.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/DialogButtons.h"
#include "foundation/Barcode.h"
#include "foundation/MsgBox.h"
#include "foundation/NumDate.h"
#include "foundation/ScreenKit.h"

namespace bokla {

namespace {

// cfChkWareki refuses a year that is no whole number by throwing; here that is "not valid".
bool eraDate(const QString& era, const QString& year, const QString& month, const QString& day) {
    try {
        return cfChkWareki(era, year, month, day);
    } catch (const std::invalid_argument&) {
        return false;
    }
}

// A field of digits only, right-aligned.
QLineEdit* numberField(QLineEdit* e, int maxLength) {
    e->setMaxLength(maxLength);
    e->setAlignment(Qt::AlignRight);
    e->setAttribute(Qt::WA_InputMethodEnabled, false);
    return e;
}

}  // namespace

// Tries a Western date first, then a two-character era name followed by year/month/day: 平成12/4/1
// is split into 平成, 12, 4 and 1. The size tests come before eraDate, since parts[1] and parts[2]
// exist only when the split gave enough parts. Text that fits neither form, such as "c1998", comes
// back with standard false and is treated as free text.
TPubyearParts cfSplitPubyear(const QString& text) {
    TPubyearParts p;
    if (cfDate_Chk(text)) {
        const QStringList parts = text.trimmed().split(QLatin1Char('/'));
        p.standard = true;
        p.era = kPubyearWestern;
        p.year = parts.value(0);
        p.month = parts.value(1);
        p.day = parts.value(2);
        return p;
    }
    const QStringList parts = text.mid(2).split(QLatin1Char('/'));
    if (text.size() > 2 && parts.size() == 3 && eraDate(text.left(2), parts[0], parts[1], parts[2])) {
        p.standard = true;
        p.era = text.left(2);
        p.year = parts[0];
        p.month = parts[1];
        p.day = parts[2];
    }
    return p;
}

// Checks the parts and joins them as typed, without padding; an era name goes in front with no
// separator, so 平成, 12, 4 and 1 give 平成12/4/1. value is left untouched when false is returned.
bool cfPubyearStandard(const QString& era, const QString& year, const QString& month, const QString& day,
                       QString& value) {
    const QString date = year + QLatin1Char('/') + month + QLatin1Char('/') + day;
    if (era == kPubyearWestern) {
        if (!cfDate_Chk(date)) return false;
        value = date;
        return true;
    }
    if (!eraDate(era, year, month, day)) return false;
    value = era + date;
    return true;
}

TfBook_Pubyear::TfBook_Pubyear(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBook_Pubyear"));
    setWindowTitle(QStringLiteral("出版年入力"));
    setProperty("dialogStyle", true);
    auto* layout = new QVBoxLayout(this);
    auto* notice =
        new QLabel(QStringLiteral("出版年の入力は原則西暦で行います。任意形式で入力可能ですが「検索」「印刷」"
                                  "などの処理で対象に選ばれないことがあります。"),
                   this);
    notice->setWordWrap(true);
    layout->addWidget(notice);
    buildStandard();
    buildButtons();
}

void TfBook_Pubyear::buildStandard() {
    auto* grid = new QGridLayout;
    cbNormal = cfPlaced<QCheckBox>(this, "cbNormal", QStringLiteral("標準形式"));
    cbNormal->setChecked(true);
    grid->addWidget(cbNormal, 0, 0, 1, 7);
    cboNengou = cfPlaced<QComboBox>(this, "cboNengou");
    edtYear = numberField(cfPlaced<QLineEdit>(this, "edtYear"), 4);
    edtMonth = numberField(cfPlaced<QLineEdit>(this, "edtMonth"), 2);
    edtDay = numberField(cfPlaced<QLineEdit>(this, "edtDay"), 2);
    grid->addWidget(cboNengou, 1, 0);
    grid->addWidget(edtYear, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("年"), this), 1, 2);
    grid->addWidget(edtMonth, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("月"), this), 1, 4);
    grid->addWidget(edtDay, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("日"), this), 1, 6);
    cbFree = cfPlaced<QCheckBox>(this, "cbFree", QStringLiteral("任意形式（出版年検索などに未対応）"));
    grid->addWidget(cbFree, 2, 0, 1, 7);
    edtFree = cfPlaced<QLineEdit>(this, "edtFree");
    edtFree->setMaxLength(50);
    edtFree->setAttribute(Qt::WA_InputMethodEnabled, false);
    grid->addWidget(edtFree, 3, 0, 1, 7);
    // The cast holds because the constructor sets a QVBoxLayout before calling this method.
    static_cast<QVBoxLayout*>(layout())->addLayout(grid);
    // The two boxes exclude each other: ticking or clearing one sets the other opposite.
    connect(cbNormal, &QCheckBox::clicked, this, [this](bool on) { cbNormalClick(on); });
    connect(cbFree, &QCheckBox::clicked, this, [this](bool on) { cbFreeClick(on); });
}

void TfBook_Pubyear::buildButtons() {
    cpDialogButtonRow(
        this, QStringLiteral("登録"), [this] { btUpdClick(); }, false, btUpd, btClose);
}

void TfBook_Pubyear::FormShow() {
    TfBaseForm::FormShow();
    if (!pblnInitialize) return;
    pblnInitialize = false;
    QStringList eras;
    cpGetNengouList(eras);
    cboNengou->clear();
    cboNengou->addItem(kPubyearWestern);
    cboNengou->addItems(eras);
    const TPubyearParts p = cfSplitPubyear(pinYear);
    if (p.standard) {
        cboNengou->setCurrentIndex(cboNengou->findText(p.era));
        edtYear->setText(p.year);
        edtMonth->setText(p.month);
        edtDay->setText(p.day);
    }
    pSetMode(p.standard);
    // The free field gets the incoming text in both modes. poutYear starts as that text too, so it
    // holds the old year until btUpdClick sets another.
    edtFree->setText(pinYear);
    poutYear = pinYear;
    (p.standard ? edtYear : edtFree)->setFocus();
}

// setChecked sends no clicked signal, so setting the boxes here does not run their click handlers
// again.
void TfBook_Pubyear::pSetMode(bool standard) {
    cbNormal->setChecked(standard);
    cbFree->setChecked(!standard);
    for (QWidget* w : {static_cast<QWidget*>(cboNengou), static_cast<QWidget*>(edtYear),
                       static_cast<QWidget*>(edtMonth), static_cast<QWidget*>(edtDay)})
        w->setEnabled(standard);
    edtFree->setEnabled(!standard);
}

// Free text is taken as typed, with no check. In standard mode the parts are trimmed first, so
// spaces count as empty; three empty parts close the dialog with the incoming text in poutYear. A
// refused date shows the message and keeps the dialog open, again with poutYear as it came in.
void TfBook_Pubyear::btUpdClick() {
    poutYear = pinYear;
    if (cbFree->isChecked()) {
        poutYear = edtFree->text();
        accept();
        return;
    }
    for (QLineEdit* e : {edtYear, edtMonth, edtDay}) e->setText(e->text().trimmed());
    if (edtYear->text().isEmpty() && edtMonth->text().isEmpty() && edtDay->text().isEmpty()) {
        accept();
        return;
    }
    QString value;
    if (!cfPubyearStandard(cboNengou->currentText(), edtYear->text(), edtMonth->text(), edtDay->text(), value)) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QStringLiteral("OK"));
        edtYear->setFocus();
        return;
    }
    poutYear = value;
    accept();
}

}  // namespace bokla
