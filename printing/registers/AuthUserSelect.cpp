/*
 * Shows the user groups as a check list and hands back the ticked ones as two comma-joined texts,
 * ids and names. The list is filled in the constructor, so ppSetKindUserId can tick entries before
 * the dialog is run. An empty id text means every group in both directions, which lets a caller
 * pass back what it got. The results are written on OK alone.
 */
#include "printing/registers/AuthUserSelect.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Func.h"
#include "foundation/MsgBox.h"

namespace bokla {

TfAuthUserSelect::TfAuthUserSelect(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fAuthUserSelect"));
    setWindowTitle(QStringLiteral("利用者選択"));
    auto* lay = new QVBoxLayout(this);
    clstKindUser = new QListWidget(this);
    clstKindUser->setObjectName(QStringLiteral("clstKindUser"));
    lay->addWidget(clstKindUser);
    cpSetCheckListKind(clstKindUser, QStringLiteral("m_kind_user1"), false, QString(), QString());
    auto* row = new QHBoxLayout;
    auto button = [&](const char* name, const QString& caption, auto onClick) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, onClick);
        row->addWidget(b);
    };
    button("btnCheckAll", QStringLiteral("全てチェックする"), [this] { pSetAll(true); });
    button("btnUncheckAll", QStringLiteral("全てチェックを外す"), [this] { pSetAll(false); });
    button("btnOK", QStringLiteral("OK"), [this] { btnOkClick(); });
    button("btnClose", QStringLiteral("閉じる"), [this] { reject(); });
    lay->addLayout(row);
    resize(360, 420);
}

void TfAuthUserSelect::pSetAll(bool on) {
    for (int i = 0; i < clstKindUser->count(); ++i) clstKindUser->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TfAuthUserSelect::ppSetKindUserId(const QString& ids) {
    const QStringList wanted = ids.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int i = 0; i < clstKindUser->count(); ++i) {
        // With the text "1,3" the items with ids 1 and 3 are ticked and the rest cleared; ids that
        // are not in the list are passed over.
        const bool on = wanted.isEmpty() || wanted.contains(cfGetCheckListId(clstKindUser, i));
        clstKindUser->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

void TfAuthUserSelect::btnOkClick() {
    QStringList ids, names;
    for (int i = 0; i < clstKindUser->count(); ++i) {
        if (clstKindUser->item(i)->checkState() != Qt::Checked) continue;
        ids << cfGetCheckListId(clstKindUser, i);
        names << cfGetCheckListName(clstKindUser, i).trimmed();
    }
    // Nothing ticked cannot be returned, as an empty id text would read as every group; the dialog
    // stays open instead.
    if (ids.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00023"), mtInformation, mbOK, QString(), QStringLiteral("利用者"));
        return;
    }
    // With 3 groups, 3 ticks give "" and "全て", while 2 ticks give their ids, such as "1,3".
    const bool all = ids.size() == clstKindUser->count();
    mIds = all ? QString() : ids.join(QLatin1Char(','));
    mNames = all ? QStringLiteral("全て") : names.join(QLatin1Char(','));
    accept();
}

}  // namespace bokla
