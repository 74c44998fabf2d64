/*
 * Lets the user choose which places and shelves the stock inventory covers, and keeps the choice
 * as rows of tenken_ob for the current library. No row stands for every place, one row with a null
 * shelf for a whole place, and otherwise each row names one ticked shelf. The text 'NULL' marks a
 * blank place or shelf and is distinct from an SQL null. The constructor drops outdated rows
 * before it turns the rest into a combo selection and ticks, and btSetClick turns those back into
 * rows through cpTenChkWrite.
 */
#include "holdings/TenChk.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

void cpTenChkRemoveStale() {
    QueryPtr q = cfMkQuery(false);
    db::Transaction tx(q->connection());
    // Three cases go: a named place missing from m_possess, a shelf missing under its named place,
    // and a shelf missing among those without a place when the place is the text 'NULL'. Only
    // existence is tested, not valid_flg, so a place that is merely switched off keeps its row.
    q->setSql(QStringLiteral(
        "delete from tenken_ob t where t.lib_id = :lib and t.possess_id is not null and ("
        " (upper(t.possess_id) <> 'NULL' and not exists(select 1 from m_possess p where p.lib_id = t.lib_id and p.id = t.possess_id))"
        " or (upper(t.possess_id) <> 'NULL' and t.putplace_id is not null and upper(t.putplace_id) <> 'NULL' and not exists("
        "  select 1 from m_putplace s where s.lib_id = t.lib_id and s.possess_id = t.possess_id and s.id = t.putplace_id))"
        " or (upper(t.possess_id) = 'NULL' and t.putplace_id is not null and upper(t.putplace_id) <> 'NULL' and not exists("
        "  select 1 from m_putplace s where s.lib_id = t.lib_id and coalesce(s.possess_id, '') = '' and s.id = t.putplace_id)))"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->exec();
    tx.commit();
}

// The old rows are deleted before the new ones are inserted, so ids can start at 1 again. Place
// "3" with shelves "NULL" and "5" gives the rows (1, 3, NULL) and (2, 3, 5), where NULL is the
// text.
void cpTenChkWrite(const QString& place, const QStringList& shelves, bool allTicked) {
    QueryPtr q = cfMkQuery(false);
    db::Transaction tx(q->connection());
    q->setSql(QStringLiteral("delete from tenken_ob where lib_id = :lib"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->exec();
    // An empty place inserts nothing: a library without rows has every place in its scope.
    if (!place.isEmpty()) {
        q->setSql(
            QStringLiteral("insert into tenken_ob (lib_id, id, possess_id, putplace_id) values (:lib, :id, :p, :s)"));
        if (shelves.isEmpty() || allTicked) {
            q->bind(QStringLiteral("lib"), pstrLibCode);
            q->bind(QStringLiteral("id"), 1);
            q->bind(QStringLiteral("p"), place);
            // The SQL null says "whole place"; the blank shelf would be the text 'NULL'. The
            // constructor relies on this difference when it reads the row back.
            q->bindNull(QStringLiteral("s"));
            q->exec();
        } else {
            for (int i = 0; i < shelves.size(); ++i) {
                q->bind(QStringLiteral("lib"), pstrLibCode);
                q->bind(QStringLiteral("id"), i + 1);
                q->bind(QStringLiteral("p"), place);
                q->bind(QStringLiteral("s"), shelves[i]);
                q->exec();
            }
        }
    }
    tx.commit();
}

TfTenChk::TfTenChk(QWidget* parent) : TTenkenLoggedDialog(parent) {
    setObjectName(QStringLiteral("fTenChk"));
    setWindowTitle(QStringLiteral("点検場所の設定"));
    resize(520, 460);
    auto* g1 = new QGroupBox(QStringLiteral("\u3000場所\u3000"), this);
    g1->setGeometry(10, 60, 500, 60);
    cboPossess = new QComboBox(g1);
    cboPossess->setObjectName(QStringLiteral("cboPossess"));
    cboPossess->setGeometry(10, 22, 480, 28);
    auto* g2 = new QGroupBox(QStringLiteral("\u3000排架場所\u3000"), this);
    g2->setGeometry(10, 130, 500, 270);
    // Ticks are the items' own check states, so a click needs no guard (clsPutplaceClick,
    // clsPutplaceClickCheck, mCheckClick).
    clsPutplace = new QListWidget(g2);
    clsPutplace->setObjectName(QStringLiteral("clsPutplace"));
    clsPutplace->setGeometry(10, 22, 400, 240);
    auto* on = new QPushButton(QStringLiteral("全選択"), g2);
    on->setObjectName(QStringLiteral("btnOnPutPlace"));
    on->setGeometry(420, 22, 70, 28);
    auto* off = new QPushButton(QStringLiteral("全解除"), g2);
    off->setObjectName(QStringLiteral("btnOffPutPlace"));
    off->setGeometry(420, 56, 70, 28);
    auto* info1 = new QLabel(
        QStringLiteral("点検対象を選択し、排架場所の左にある[<b style='color:blue'>□</b>]にレ点を入れ、"), this);
    info1->setObjectName(QStringLiteral("redInfo1"));
    info1->setGeometry(10, 8, 500, 22);
    auto* info2 = new QLabel(QStringLiteral("[<b style='color:blue'>OK</b>]ボタンを押してください。"), this);
    info2->setObjectName(QStringLiteral("redInfo2"));
    info2->setGeometry(10, 30, 500, 22);
    auto* set = new QPushButton(QStringLiteral("OK"), this);
    set->setObjectName(QStringLiteral("btSet"));
    set->setGeometry(300, 410, 100, 36);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    cancel->setGeometry(410, 410, 100, 36);

    // Must run before the scope is read below, so that the dialog does not start from a place or
    // shelf that no longer exists.
    cpTenChkRemoveStale();
    cboPossess->addItem(QStringLiteral("全て"), QString());
    cboPossess->addItem(QStringLiteral("空白"), QStringLiteral("NULL"));
    QueryPtr q = cfMkQuery(false);
    q->setSql(QStringLiteral("select id, kind_name from m_possess where lib_id = :lib and valid_flg = 1 order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next()) cboPossess->addItem(q->str(QStringLiteral("kind_name")), q->str(QStringLiteral("id")));

    q->setSql(QStringLiteral("select possess_id, putplace_id from tenken_ob where lib_id = :lib order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    QStringList ticked;
    bool whole = false;
    if (!q->eof()) {
        QString first = q->str(QStringLiteral("possess_id"));
        // findData compares text case-sensitively, so a stored "null" in any case is brought to
        // the spelling of the combo's data.
        if (first.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) first = QStringLiteral("NULL");
        const int at = cboPossess->findData(first);
        // A stored place that is not offered, for example one whose valid_flg is no longer 1,
        // falls back to the first entry, every place.
        cboPossess->setCurrentIndex(at < 0 ? 0 : at);
        whole = q->recordCount() == 1 && q->str(QStringLiteral("putplace_id")).isEmpty();
        // The cursor still stands on the first row, so that row is collected too. Rows of another
        // place than the first are ignored, as the dialog shows one place at a time.
        for (; !q->eof(); q->next())
            if (q->str(QStringLiteral("possess_id")).compare(first, Qt::CaseInsensitive) == 0)
                ticked << q->str(QStringLiteral("putplace_id"))
                              .toUpper()
                              .replace(QLatin1String("NULL"), QLatin1String("NULL"));
    }
    fillPutplace(whole);
    for (int i = 0; !whole && i < clsPutplace->count(); ++i) {
        const QString id = clsPutplace->item(i)->data(Qt::UserRole).toString();
        bool hit = false;
        for (const QString& t : ticked) hit = hit || t.compare(id, Qt::CaseInsensitive) == 0;
        clsPutplace->item(i)->setCheckState(hit ? Qt::Checked : Qt::Unchecked);
    }
    // Connected only after the saved ticks are shown. From here on a change of place refills the
    // list with all shelves ticked.
    connect(cboPossess, &QComboBox::currentIndexChanged, this, [this] { cboPossessChange(); });
    connect(on, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < clsPutplace->count(); ++i) clsPutplace->item(i)->setCheckState(Qt::Checked);
    });
    connect(off, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < clsPutplace->count(); ++i) clsPutplace->item(i)->setCheckState(Qt::Unchecked);
    });
    connect(set, &QPushButton::clicked, this, [this, set] {
        // Disabled before the work starts, so a second click cannot write the scope again.
        set->setEnabled(false);
        btSetClick();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    pLogOpened();
}

QString TfTenChk::placeId() const { return cboPossess->currentData().toString(); }

// Rebuilds the shelf list for the chosen place. For every place the list stays empty; otherwise
// the blank shelf comes first, then the valid shelves by id, each carrying its id as user data for
// btSetClick.
void TfTenChk::fillPutplace(bool tickAll) {
    clsPutplace->clear();
    const QString place = placeId();
    if (place.isEmpty()) return;
    auto add = [this, tickAll](const QString& name, const QString& id) {
        auto* item = new QListWidgetItem(name, clsPutplace);
        item->setData(Qt::UserRole, id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(tickAll ? Qt::Checked : Qt::Unchecked);
    };
    add(QStringLiteral("空 白"), QStringLiteral("NULL"));
    QueryPtr q = cfMkQuery(false);
    q->setSql(
        QStringLiteral("select id, kind_name from m_putplace where lib_id = :lib and possess_id = :p and valid_flg = 1"
                       " order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("p"), place == QLatin1String("NULL") ? QString() : place);
    q->open();
    for (; !q->eof(); q->next()) add(q->str(QStringLiteral("kind_name")), q->str(QStringLiteral("id")));
}

void TfTenChk::btSetClick() {
    QStringList shelves;
    for (int i = 0; i < clsPutplace->count(); ++i)
        if (clsPutplace->item(i)->checkState() == Qt::Checked)
            shelves << clsPutplace->item(i)->data(Qt::UserRole).toString();
    // With no shelf ticked, cpTenChkWrite stores the whole place, just as with all ticked. For
    // every place the list is empty, so 0 == 0 also counts as all ticked, but the empty place
    // decides first.
    cpTenChkWrite(placeId(), shelves, shelves.size() == clsPutplace->count());
    TenChk_flg = 1;
    accept();
}

}  // namespace bokla
