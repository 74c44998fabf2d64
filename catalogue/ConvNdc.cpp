/*
 * Converts MARC class numbers by three stored rules and lets the operator edit these rules. The
 * digit count comes from row 1 of the library in m_lib_class, the "E" and "K" switches from
 * m_library. cfConvNdc and cfConvNdcEC read the rules on each call and pass them to cfConvNdcWith,
 * which needs no database, so a loop can read the rules once and call it directly. The dialog
 * loads the rules when shown, offers its save button after a change and stores through
 * cpSaveNdcRule.
 */
#include "catalogue/ConvNdc.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/DialogButtons.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

void cpGetNdcRule(int& len, int& ehon, int& kClass) {
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select len from m_lib_class where lib_id = :lib and id = 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    len = q->eof() ? 0 : q->i32(QStringLiteral("len"));
    db::Table& lib = cfGetM_Library(true);
    ehon = lib.value(QStringLiteral("sorvi_ehon_class")).toInt();
    kClass = lib.value(QStringLiteral("k_class")).toInt();
}

TNdcRule cfGetNdcRule() {
    TNdcRule r;
    cpGetNdcRule(r.len, r.ehon, r.kClass);
    return r;
}

// The letters are handled before the cut, so the digits are counted on the converted number: with
// len 3 and kClass 1 "K913.6" becomes "913.6" and then "913"; with len 2 and ehon 1 "E" becomes
// "913" and then "91". Only a lone "E" matches; "E12" just goes through the cut.
QString cfConvNdcWith(const QString& text, const TNdcRule& rule, bool tc) {
    QString s = text.trimmed();
    const QString upper = s.toUpper();
    if (upper == QLatin1String("E") || (tc && upper == QLatin1String("C"))) {
        if (rule.ehon == 1) s = QStringLiteral("913");
    } else if (upper.startsWith(QLatin1Char('K')) && rule.kClass == 1) {
        s = s.mid(1);
    }
    if (rule.len != 0) s = s.left(rule.len);
    return s;
}

QString cfConvNdc(const QString& text) { return cfConvNdcWith(text, cfGetNdcRule(), false); }
QString cfConvNdcEC(const QString& text) { return cfConvNdcWith(text, cfGetNdcRule(), true); }

void cpSaveNdcRule(const TNdcRule& rule) {
    // One transaction for both tables, so the digits and the letter switches are not saved apart.
    db::Transaction t(*pconMain);
    QueryPtr q = cfMkUpdQuery();
    q->setSql(QStringLiteral("update m_lib_class set len = :len where lib_id = :lib and id = 1"));
    q->bind(QStringLiteral("len"), rule.len);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->exec();
    q->setSql(QStringLiteral("update m_library set sorvi_ehon_class = :ehon, k_class = :k where id = :lib"));
    q->bind(QStringLiteral("ehon"), rule.ehon);
    q->bind(QStringLiteral("k"), rule.kClass);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->exec();
    t.commit();
    // Requeried after the commit, so the cached library row takes up the new switches.
    cfGetM_Library(true);
}

TfConvNdc::TfConvNdc(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fConvNdc"));
    setWindowTitle(QStringLiteral("ＮＤＣ変換指定"));
    // A dialog of its own border; the base form would otherwise restyle it on first activation.
    setWindowFlag(Qt::FramelessWindowHint, true);
    // The parent argument installs it on the dialog; buildLists and cpDialogButtonRow fetch it
    // with layout(), so it has to exist before them.
    auto* layout = new QVBoxLayout(this);
    Q_UNUSED(layout);
    buildLists();
    buildButtons();
}

void TfConvNdc::buildLists() {
    auto* grid = new QGridLayout;
    auto addList = [&](int row, const QString& caption, const QString& name, const QStringList& items) {
        auto* box = cfPlaced<QComboBox>(this, name);
        box->addItems(items);
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(box, row, 1);
        connect(box, &QComboBox::currentIndexChanged, this, [this] { changed(); });
        return box;
    };
    // The item order carries the value: indexes 0 to 2 mean 1 to 3 digits and index 3 means all.
    // FormShow and btUpdClick convert by it.
    cboNdcLen =
        addList(0, QStringLiteral("引当ＮＤＣ桁数"), QStringLiteral("cboNdcLen"),
                {QStringLiteral("１桁"), QStringLiteral("２桁"), QStringLiteral("３桁"), QStringLiteral("全桁")});
    cboEhon_class = addList(1, QStringLiteral("Ｅ(絵本)の変換規則"), QStringLiteral("cboEhon_class"),
                            {QStringLiteral("そのまま"), QStringLiteral("913に変更")});
    cboK_Class = addList(2, QStringLiteral("Ｋ(子供向)の変換規則"), QStringLiteral("cboK_Class"),
                         {QStringLiteral("そのまま"), QStringLiteral("Kを除く")});
    static_cast<QVBoxLayout*>(layout())->addLayout(grid);
}

void TfConvNdc::buildButtons() {
    cpDialogButtonRow(
        this, QStringLiteral("設定"), [this] { btUpdClick(); }, true, btUpd, btClose);
}

void TfConvNdc::FormShow() {
    TfBaseForm::FormShow();
    // Setting the indexes fires changed(), which would show the save button without an edit.
    mLoading = true;
    const TNdcRule r = cfGetNdcRule();
    // A stored 2 selects index 1; 0 or a value outside 1 to 3 selects index 3, all digits.
    cboNdcLen->setCurrentIndex(r.len >= 1 && r.len <= 3 ? r.len - 1 : 3);
    cboEhon_class->setCurrentIndex(r.ehon == 1 ? 1 : 0);
    cboK_Class->setCurrentIndex(r.kClass == 1 ? 1 : 0);
    mLoading = false;
    btUpd->hide();
}

void TfConvNdc::changed() {
    if (!mLoading) btUpd->show();
}

void TfConvNdc::btUpdClick() {
    TNdcRule r;
    r.len = cboNdcLen->currentIndex() == 3 ? 0 : cboNdcLen->currentIndex() + 1;
    r.ehon = cboEhon_class->currentIndex();
    r.kClass = cboK_Class->currentIndex();
    try {
        cpSaveNdcRule(r);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        // The dialog stays open with its choices, so saving can be tried again.
        return;
    }
    btUpd->hide();
    accept();
}

}  // namespace bokla
