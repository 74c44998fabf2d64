/*
 * Lets the user pick one sheet of an open workbook. cfChooseExcelSheet() hands the book to the
 * dialog, showEvent() lists its sheets, and the button stores the chosen name, which is then
 * turned back into a position. That name is the only result passed on; empty means no choice.
 */
#include "users/ExcelSheetSelect.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "users/FuncExcel.h"

namespace bokla {

TfExcelSheetSelect::TfExcelSheetSelect(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fExcelSheetSelect"));
    setWindowTitle(QStringLiteral("エクセルシート選択"));
    auto* lay = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("　Excelシート選択　"), this);
    auto* bl = new QVBoxLayout(box);
    auto* hint = new QLineEdit(QStringLiteral("読込対象シートを選択してください。"), box);
    hint->setReadOnly(true);
    bl->addWidget(hint);
    lstExSheetSelect = new QListWidget(box);
    lstExSheetSelect->setObjectName(QStringLiteral("lstExSheetSelect"));
    bl->addWidget(lstExSheetSelect);
    lay->addWidget(box);
    btExec = new QPushButton(QStringLiteral("実行"), this);
    btExec->setObjectName(QStringLiteral("btExec"));
    btExec->setEnabled(false);
    auto* btCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    lay->addWidget(btExec);
    lay->addWidget(btCancel);
    // The name is stored only here, so cancelling or closing the window leaves it empty.
    connect(btExec, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* it = lstExSheetSelect->currentItem()) pstrSelectSheetName = it->text();
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfExcelSheetSelect::FormCreate() {
    TfBaseForm::FormCreate();
    pstrSelectSheetName.clear();
}

// The list is filled here because the book is set after construction. Clearing first keeps a
// second show from doubling the names.
void TfExcelSheetSelect::showEvent(QShowEvent* e) {
    TfBaseForm::showEvent(e);
    lstExSheetSelect->clear();
    if (pvarExBook) lstExSheetSelect->addItems(pvarExBook->sheetNames());
    if (lstExSheetSelect->count() > 0) lstExSheetSelect->setCurrentRow(0);
    btExec->setEnabled(lstExSheetSelect->count() > 0);
}

// The dialog only borrows book for the modal exec(). With sheets "A", "B" and "C", choosing "B"
// gives index 1 and returns 2.
int cfChooseExcelSheet(QWidget* owner, TExcelBook& book) {
    TfExcelSheetSelect dlg(owner);
    dlg.pvarExBook = &book;
    dlg.exec();
    if (dlg.pstrSelectSheetName.isEmpty()) return 0;
    return book.sheetNames().indexOf(dlg.pstrSelectSheetName) + 1;
}

}  // namespace bokla
