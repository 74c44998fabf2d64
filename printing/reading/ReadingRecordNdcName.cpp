/*
 * Lets the user rename the twelve classes in a two-column grid and hands the result back through
 * public fields. The caller fills pstrClass before FormCreate copies it into the grid; saving
 * copies the grid into pstrRetClass, sets pblnExec and closes. The other button closes with
 * pblnExec still false, so a caller tests that flag before it uses the names.
 */
#include "printing/reading/ReadingRecordNdcName.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "foundation/ScreenKit.h"

namespace bokla {

namespace {

// Names are cut at the width of the template's columns while typed.
class TNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        // The cast gives null when the base class makes another kind of editor or none, and the
        // limit is then skipped.
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->setMaxLength(12);
        return w;
    }
};

const char* const kKeys[12] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "E", "その他"};

}  // namespace

TfSetNdcName::TfSetNdcName(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSetNdcName"));
    setWindowTitle(QStringLiteral("分類設定"));
    setFixedSize(340, 420);
    (new QLabel(QStringLiteral("分類の名称を変更します。"), this))->setGeometry(12, 8, 300, 22);
    dbgNdcName = new QTableWidget(12, 2, this);
    dbgNdcName->setObjectName(QStringLiteral("dbgNdcName"));
    dbgNdcName->setHorizontalHeaderLabels({QStringLiteral("分類"), QStringLiteral("名称")});
    dbgNdcName->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    dbgNdcName->verticalHeader()->hide();
    dbgNdcName->setColumnWidth(0, 62);
    dbgNdcName->setColumnWidth(1, 216);
    // A view does not take ownership of its delegate, so the table is made its parent and deletes
    // it.
    dbgNdcName->setItemDelegateForColumn(1, new TNameDelegate(dbgNdcName));
    dbgNdcName->setGeometry(12, 34, 300, 320);
    // Rows are neither added nor removed: every class row keeps a name.
    auto* save = cfPlacedButton(this, "btnNdcNameSave", QStringLiteral("保存"), QRect(112, 366, 96, 36));
    connect(save, &QPushButton::clicked, this, [this] { btnNdcNameSaveClick(); });
    auto* back = cfPlacedButton(this, "btnClose", QStringLiteral("戻る"), QRect(216, 366, 96, 36));
    connect(back, &QPushButton::clicked, this, [this] { close(); });
}

void TfSetNdcName::FormCreate() {
    TfBaseForm::FormCreate();
    for (int r = 0; r < 12; ++r) {
        auto* key = new QTableWidgetItem(QString::fromUtf8(kKeys[r]));
        // Without the editable flag the class column cannot be typed into.
        key->setFlags(Qt::ItemIsEnabled);
        key->setBackground(QColor(0xE0, 0xE0, 0xE0));
        key->setForeground(Qt::black);
        dbgNdcName->setItem(r, 0, key);
        // Cut to the editor's limit here too, so a longer incoming name comes back with 12
        // characters when saved.
        dbgNdcName->setItem(r, 1, new QTableWidgetItem(pstrClass[size_t(r)].left(12)));
    }
    dbgNdcName->setCurrentCell(0, 1);
}

void TfSetNdcName::btnNdcNameSaveClick() {
    // A name being typed counts as typed.
    if (QWidget* editor = dbgNdcName->focusWidget(); editor && editor != dbgNdcName) dbgNdcName->setFocus();
    // Moving the focus makes the delegate commit its open editor, so that has to come before the
    // items are read.
    for (int r = 0; r < 12; ++r) pstrRetClass[size_t(r)] = dbgNdcName->item(r, 1)->text();
    pblnExec = true;
    close();
}

}  // namespace bokla
