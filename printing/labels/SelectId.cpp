/*
 * Shows the codes 1 to 100 as a grid and lets the user click one that is still unused. The caller
 * sets pintSetTbl before the form is shown; the first activation reads the used codes of that
 * table and colours the grid. A click on a free code puts it into pintGetId and closes the form,
 * and cancelling leaves 0 there.
 */
#include "printing/labels/SelectId.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// A number label that answers a click.
class TIdLabel : public QLabel {
public:
    TIdLabel(int id, TfSelectId* picker, QWidget* parent)
        : QLabel(QString::number(id), parent), mId(id), mPicker(picker) {
        // Padded to three digits, so code 7 is named lblId007.
        setObjectName(QStringLiteral("lblId%1").arg(id, 3, 10, QLatin1Char('0')));
        setAlignment(Qt::AlignCenter);
        setAutoFillBackground(true);
        setFrameShape(QFrame::Box);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) mPicker->lblIdClick(mId);
    }

private:
    int mId;
    TfSelectId* mPicker;
};

}  // namespace

std::array<bool, 100> cfFreeIds(int table) {
    std::array<bool, 100> free{};
    free.fill(true);
    // Any value but 2 or 3 falls to m_bk_label. The name comes from this fixed list, since a table
    // name cannot be bound as a parameter.
    const char* name = table == 2 ? "m_commend" : table == 3 ? "m_askmarc" : "m_bk_label";
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select id from %1 where lib_id = :lib and id between 1 and 100 order by id")
                  .arg(QString::fromLatin1(name)));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next()) {
        const int id = q->i32(QStringLiteral("id"));
        if (id >= 1 && id <= 100) free[id - 1] = false;
    }
    return free;
}

TfSelectId::TfSelectId(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSelectId"));
    setWindowTitle(QStringLiteral("背ラベルパターンコード設定"));
    resize(440, 420);
    auto* head = new QLabel(QStringLiteral("割り当てたい番号を選んでください。"), this);
    head->setGeometry(16, 8, 400, 26);
    for (int i = 0; i < 100; ++i) {
        lblId[i] = new TIdLabel(i + 1, this, this);
        // Ten codes to a row: code 37 has i = 36, column 6 and row 3, and so sits at x 256, y 136.
        lblId[i]->setGeometry(16 + (i % 10) * 40, 40 + (i / 10) * 32, 38, 30);
    }
    auto* cancel = new QPushButton(QStringLiteral("中止"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    cancel->setAutoDefault(false);
    cancel->setGeometry(320, 370, 100, 36);
    connect(cancel, &QPushButton::clicked, this, [this] {
        pintGetId = 0;
        close();
    });
}

void TfSelectId::FormActivate() {
    TfBaseForm::FormActivate();
    if (!mFirst) return;
    // The table is read once; later activations keep the grid as it is.
    mFirst = false;
    if (pintSetTbl == 2) setWindowTitle(QStringLiteral("貸出表彰メッセージコード設定"));
    if (pintSetTbl == 3) setWindowTitle(QStringLiteral("請求記号パターンコード設定"));
    // Read here and not in the constructor, because pintSetTbl is set on the finished object.
    // Until then mFree is all false and lblIdClick ignores clicks.
    mFree = cfFreeIds(pintSetTbl);
    for (int i = 0; i < 100; ++i) {
        QPalette p = lblId[i]->palette();
        p.setColor(QPalette::Window, mFree[i] ? QColor(Qt::white) : QColor(211, 211, 211));
        lblId[i]->setPalette(p);
    }
}

void TfSelectId::lblIdClick(int id) {
    // The range test comes first, as it guards the array index. Used codes do nothing and the form
    // stays open.
    if (id < 1 || id > 100 || !mFree[id - 1]) return;
    pintGetId = id;
    close();
}

}  // namespace bokla
