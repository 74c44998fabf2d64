/*
 * Sets one column of the current library's and client's tmp_book_textin rows to a single value
 * chosen in a dialog. The radio id 0 to 3 ties the steps together: it indexes the captions, the
 * master tables and the SET clauses, so these arrays must keep the same order. Choosing an item
 * swaps the input panel and resets it; executing reads that panel, asks for confirmation and runs
 * the update in its own transaction. mintSyoriMode becomes 1 after a successful change and 0 when
 * the back button closes the dialog.
 */
#include "holdings/BookTextInReplUp.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {
const char16_t* const kItems[] = {u"受入日付", u"受入先名", u"財源名", u"禁帯出"};
}

void cpReplaceTextInColumn(int item, const QString& value) {
    // The item picks a fixed SET text and the value is bound, so item 1 runs "set recept = :v,
    // recept_flg = 0". The date, recept and estimate columns have their flag zeroed in the same
    // statement; ren_id is set alone.
    static const char* const sets[] = {"rece_date = :v, rece_date_flg = 0", "recept = :v, recept_flg = 0",
                                       "estimate = :v, estimate_flg = 0", "ren_id = :v"};
    // Guards the array index: checkedId() gives -1 when no radio is checked, and then nothing is
    // written.
    if (item < 0 || item > 3) return;
    db::Transaction t(*pconMain);
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("update tmp_book_textin set ") + QLatin1String(sets[item]) +
             QStringLiteral(" where lib_id = :lib and client_key = :ck"));
    q.bind(QStringLiteral("v"), value);
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("ck"), cfGetClientKey());
    q.exec();
    t.commit();
}

TfBookTextInReplUp::TfBookTextInReplUp(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBookTextInReplUp"));
    setWindowTitle(QStringLiteral("蔵書テキスト取込一括変更"));
}

void TfBookTextInReplUp::FormCreate() {
    TfBaseForm::FormCreate();
    auto* lay = new QVBoxLayout(this);
    auto* box = cfPlaced<QGroupBox>(this, "RadioGroup1", QStringLiteral("項目の選択"));
    auto* boxLay = new QVBoxLayout(box);
    RadioGroup1 = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto* r = cfPlacedRadio(box, QStringLiteral("RadioGroup1_%1").arg(i), QString::fromUtf16(kItems[i]));
        // The button id is the item index that idClicked and checkedId() hand back later.
        RadioGroup1->addButton(r, i);
        boxLay->addWidget(r);
    }
    lay->addWidget(box);
    auto* itemRow = new QHBoxLayout;
    itemRow->addWidget(new QLabel(QStringLiteral("変更対象項目"), this));
    edtItemName = cfPlaced<QLineEdit>(this, "edtItemName");
    edtItemName->setReadOnly(true);
    edtItemName->setStyleSheet(QStringLiteral("background: rgb(192,192,192);"));
    itemRow->addWidget(edtItemName);
    lay->addLayout(itemRow);

    // Both panels stand at the same place; one is shown at a time.
    pnlInput = cfPlaced<QWidget>(this, "pnlInput");
    auto* inLay = new QHBoxLayout(pnlInput);
    inLay->addWidget(new QLabel(QStringLiteral("変更値"), pnlInput));
    edtDate = cfDateField(pnlInput, "edtDate");
    inLay->addWidget(edtDate);
    inLay->addWidget(cfCalendarButton(pnlInput, "btnCalendar", edtDate));
    pnlSelect = cfPlaced<QWidget>(this, "pnlSelect");
    auto* selLay = new QHBoxLayout(pnlSelect);
    selLay->addWidget(new QLabel(QStringLiteral("変更値"), pnlSelect));
    cboSelect = cfPlaced<QComboBox>(pnlSelect, "cboSelect");
    selLay->addWidget(cboSelect);
    pnlInput->hide();
    pnlSelect->hide();
    lay->addWidget(pnlInput);
    lay->addWidget(pnlSelect);

    auto* buttons = new QHBoxLayout;
    btnExec = cfPlacedButton(this, "btnExec", QStringLiteral("変更実行"));
    btnCancel = cfPlacedButton(this, "btnCancel", QStringLiteral("戻る"));
    buttons->addWidget(btnExec);
    buttons->addWidget(btnCancel);
    lay->addLayout(buttons);

    connect(RadioGroup1, &QButtonGroup::idClicked, this, [this](int id) { RadioGroup1Click(id); });
    connect(btnExec, &QPushButton::clicked, this, [this] { btnExecClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        mintSyoriMode = 0;
        reject();
    });
}

void TfBookTextInReplUp::FormShow() {
    // setChecked() does not emit idClicked, so the handler is called by hand to fill the caption
    // and show the date panel.
    RadioGroup1->button(0)->setChecked(true);
    RadioGroup1Click(0);
}

void TfBookTextInReplUp::RadioGroup1Click(int index) {
    edtItemName->setText(QString::fromUtf16(kItems[index]));
    if (index == 0) {
        pnlSelect->hide();
        pnlInput->show();
        edtDate->clear();
        return;
    }
    pnlInput->hide();
    pnlSelect->show();
    // The empty first entry keeps the indexes aligned; item 0 has returned above and never reads
    // it.
    static const char* const tables[] = {"", "m_recept", "m_estimate", "m_kind_ren"};
    cpSetComboKind(cboSelect, QLatin1String(tables[index]), false, QString(), QString(), QString());
    if (cboSelect->count() > 0) cboSelect->setCurrentIndex(0);
}

void TfBookTextInReplUp::btnExecClick() {
    const int item = RadioGroup1->checkedId();
    QString value;
    if (item == 0) {
        value = cfDateFieldText(edtDate);
        if (value.isEmpty()) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QStringLiteral("OK"),
                     QString::fromUtf16(kItems[0]));
            return;
        }
        // The column takes the date without separators: 2024/04/01 is written as 20240401.
        value.remove(QLatin1Char('/'));
    } else if (cboSelect->currentIndex() >= 0) {
        // Item 3 writes the master's id, since its column is ren_id; items 1 and 2 write the name
        // as text.
        value = (item == 3 ? cfGetMasterComboId(cboSelect) : cfGetMasterComboName(cboSelect)).trimmed();
    }
    // No is the preselected answer, and any reply but Yes leaves the dialog open with the rows
    // untouched.
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00172"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    try {
        cpReplaceTextInColumn(item, value);
        // Logged after the update has returned, so an update that throws leaves no log entry.
        cpSetOpaLog(this, windowTitle() +
                              cfGetMsg(QStringLiteral("I"), QStringLiteral("00015"), QString::fromUtf16(kItems[item])));
    } catch (const std::exception& e) {
        // A failed change is reported and the dialog stays open, the rows as they were.
        cpScreenError(this, e);
        return;
    }
    mintSyoriMode = 1;
    accept();
}

}  // namespace bokla
