/*
 * Lets the operator tick user groups of the current library and hands the choice back as two
 * comma-separated strings, ids and names. The constructor fills the list with nothing ticked; a
 * caller may then preset ticks with ppSetKindUserId, run the dialog and read the two getters. An
 * empty id string stands for all groups on the way in and on the way out, so the name string is
 * what tells that choice from a cancelled dialog.
 */
#include "admin/AuthUserSelect.h"

#include <QListWidget>
#include <QPushButton>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Query.h"

namespace bokla {

TfAuthUserSelect::TfAuthUserSelect(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fAuthUserSelect"));
    setWindowTitle(QStringLiteral("利用者選択"));
    setModal(true);
    resize(420, 460);
    clstKindUser = cfPlaced<QListWidget>(this, "clstKindUser", QRect(12, 12, 396, 360));
    auto button = [this](const char* name, const QString& caption, const QString& hint, int x, auto click) {
        auto* b = cfPlacedButton(this, name, caption, QRect(x, 384, 90, 36));
        b->setToolTip(hint);
        connect(b, &QPushButton::clicked, this, click);
    };
    button("btAllCheck", QStringLiteral("全選択"), QStringLiteral("全てチェックする"), 12, [this] { checkAll(true); });
    button("btAllUncheck", QStringLiteral("全解除"), QStringLiteral("全てチェックを外す"), 108,
           [this] { checkAll(false); });
    button("btOK", QStringLiteral("OK"), QString(), 222, [this] { btOKClick(); });
    button("btClose", QStringLiteral("閉じる"), QString(), 318, [this] { btCloseClick(); });
    // A click anywhere on an item toggles it; a click on the box itself is the list's own.
    connect(clstKindUser, &QListWidget::itemPressed, this, [this](QListWidgetItem*) { mCheckColumnChecked = false; });
    // A change of check state raises the flag even when it comes from the fill below, checkAll or
    // ppSetKindUserId, which is why a press has to clear it first; otherwise the next click on an
    // item's text would pass for one on its box.
    connect(clstKindUser, &QListWidget::itemChanged, this, [this](QListWidgetItem*) { mCheckColumnChecked = true; });
    connect(clstKindUser, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const bool byBox = mCheckColumnChecked;
        mCheckColumnChecked = false;
        if (!byBox) item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        // The setCheckState above fires itemChanged and raises the flag again, so it is cleared a
        // second time.
        mCheckColumnChecked = false;
    });

    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select id, kind_name from m_kind_user1 where lib_id = :lib"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next()) {
        // The check-list format the foundation reads back: name to 300 characters, " :", id.
        const QString name = q->str(QStringLiteral("kind_name")).left(kMasterNameWidth);
        auto* item = new QListWidgetItem(name.leftJustified(kMasterNameWidth, QLatin1Char(' ')) + QStringLiteral(" :") +
                                             q->str(QStringLiteral("id")),
                                         clstKindUser);
        item->setData(Qt::UserRole, q->str(QStringLiteral("id")));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    cpSetOpaLog(this, windowTitle() + QStringLiteral("を表示しました。"));
}

TfAuthUserSelect::~TfAuthUserSelect() {
    if (!mClosedLogged) cpSetOpaLog(this, windowTitle() + QStringLiteral("を終了しました。"));
}

void TfAuthUserSelect::ppSetKindUserId(const QString& ids) {
    const QStringList wanted = ids.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int i = 0; i < clstKindUser->count(); ++i) {
        // An empty string ticks every group; "2,4" ticks those two and unticks the others, so
        // earlier ticks do not survive the call.
        const bool on = ids.isEmpty() || wanted.contains(cfGetCheckListId(clstKindUser, i));
        clstKindUser->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

void TfAuthUserSelect::checkAll(bool on) {
    for (int i = 0; i < clstKindUser->count(); ++i)
        clstKindUser->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TfAuthUserSelect::btOKClick() {
    QStringList ids, names;
    for (int i = 0; i < clstKindUser->count(); ++i) {
        if (clstKindUser->item(i)->checkState() != Qt::Checked) continue;
        ids << cfGetCheckListId(clstKindUser, i);
        // The name part is padded to kMasterNameWidth, so its trailing blanks have to go before
        // the names are joined.
        QString name = cfGetCheckListName(clstKindUser, i);
        while (name.endsWith(QLatin1Char(' '))) name.chop(1);
        names << name;
    }
    if (ids.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00023"), mtInformation, mbOK, QString(),
                 QStringLiteral("利用者"));
        return;
    }
    // The empty case has already returned, so a library without groups cannot get here with 0
    // equal to 0. Of 5 groups, ticks on 2 and 4 give "2,4", while five ticks give no ids.
    if (ids.size() == clstKindUser->count()) {
        mstrKindUserId.clear();
        mstrKindUserName = QStringLiteral("全て");
    } else {
        mstrKindUserId = ids.join(QLatin1Char(','));
        mstrKindUserName = names.join(QLatin1Char(','));
    }
    accept();
}

void TfAuthUserSelect::btCloseClick() {
    mstrKindUserId.clear();
    mstrKindUserName.clear();
    reject();
}

// accept and reject both end here, so either way of closing is logged; the flag keeps the
// destructor from logging it twice.
void TfAuthUserSelect::done(int r) {
    if (!mClosedLogged) {
        mClosedLogged = true;
        cpSetOpaLog(this, windowTitle() + QStringLiteral("を終了しました。"));
    }
    QDialog::done(r);
}

}  // namespace bokla
