/*
 * Asks for the inventory file, by typing or browsing, and hands its path to Exec_Tenken, which
 * does the import. The dialog checks only that a path is given and names an existing file; the
 * content is left to the import.
 */
#include "holdings/TenFileIn.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/MsgBox.h"
#include "holdings/BookCheck_Cond.h"

namespace bokla {

TfTenFileIn::TfTenFileIn(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fTenFileIn"));
    setWindowTitle(QStringLiteral("点検ファイル取込"));
    setFixedSize(520, 120);
    edtFileName = new QLineEdit(this);
    edtFileName->setObjectName(QStringLiteral("edtFileName"));
    edtFileName->setAttribute(Qt::WA_InputMethodEnabled, false);
    edtFileName->setGeometry(10, 20, 420, 28);
    auto* browse = new QPushButton(QStringLiteral("参照"), this);
    browse->setObjectName(QStringLiteral("btTenSet"));
    browse->setGeometry(440, 20, 70, 28);
    auto* run = new QPushButton(QStringLiteral("実行"), this);
    run->setObjectName(QStringLiteral("SpeedButton1"));
    run->setGeometry(330, 70, 85, 34);
    auto* close = new QPushButton(QStringLiteral("戻る"), this);
    close->setObjectName(QStringLiteral("btClose"));
    close->setGeometry(425, 70, 85, 34);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("点検ファイル取込"), edtFileName->text(),
                                                          QStringLiteral("テキスト(*.txt);;すべて(*.*)"));
        // A cancelled file dialog returns an empty path; the name entered before is then kept.
        if (!path.isEmpty()) edtFileName->setText(path);
    });
    connect(run, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Spaces around the path are cut, so a field of blanks counts as empty. Both refusals leave the
// dialog open for another try. isFile also turns down a folder, which a plain existence test would
// let through.
void TfTenFileIn::SpeedButton1Click() {
    const QString path = edtFileName->text().trimmed();
    if (path.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00032"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    if (!QFileInfo(path).isFile()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00033"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    Exec_Tenken(this, path);
    // Reached once Exec_Tenken returns; its outcome does not change how the dialog closes.
    accept();
}

}  // namespace bokla
