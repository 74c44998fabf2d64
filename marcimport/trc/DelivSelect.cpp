/*
 * Gives the operator two dialogs that leave their result in members for the caller to read after
 * closing. The first stores the delivery reply in tmp_marcdeliv under the workstation's client
 * key, lists it in a grid and returns the sequence number of the chosen row. The reply must be set
 * before the first show, because the rows are filled then. The second takes a start number, pads
 * it with zeros and returns it with the blank-only choice; its length must be set before a number
 * is entered.
 */
#include "marcimport/trc/DelivSelect.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>

#include "foundation/Func2.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"

namespace bokla::trc {

// Turns each "/" into "\" so that one search finds the last separator: "a/b\c.mrc" gives "c.mrc".
// Without a separator lastIndexOf is -1, so mid(0) returns the whole text.
QString cfDelivFileName(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p.mid(p.lastIndexOf(QLatin1Char('\\')) + 1);
}

TfDelivSelect::TfDelivSelect(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fDelivSelect"));
    setWindowTitle(QStringLiteral("MARCデリバリファイル選択"));
    resize(560, 420);
    DBGrid1 =
        cfStripedGrid(this, "DBGrid1", {QStringLiteral("ファイル名"), QStringLiteral("登録日"), QStringLiteral("件数")},
                      QRect(12, 12, 536, 300));
    DBGrid1->setColumnWidth(0, 260);
    DBGrid1->setColumnWidth(1, 120);
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { btDelivDownLoadClick(); });
    new TGridNavigator(DBGrid1, this, "MoveNavi");
    // The navigator is not kept in a member, so it is found by the object name passed to it above;
    // the two names must stay the same.
    findChild<QWidget*>(QStringLiteral("MoveNavi"))->setGeometry(12, 322, 200, 36);
    btDelivDownLoad = cfPlacedButton(this, "btDelivDownLoad", QStringLiteral("ダウンロード"), QRect(300, 366, 120, 40));
    btClose = cfPlacedButton(this, "btClose", QStringLiteral("閉じる"), QRect(428, 366, 120, 40));
    connect(btDelivDownLoad, &QPushButton::clicked, this, [this] { btDelivDownLoadClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { btCloseClick(); });
    // Rows of an earlier picker on this workstation go first.
    QueryPtr q = cfMkUpdQuery();
    // fillRows numbers from 1 again under the same key, so rows left here would be listed among
    // the new ones.
    q->setSql(QStringLiteral("delete from tmp_marcdeliv where client_key = :ck"));
    q->bind(QStringLiteral("ck"), cfGetClientKey());
    q->exec();
}

void TfDelivSelect::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A second show must not insert the same rows again; a filled mSeqs marks that the list is
    // there.
    if (mSeqs.isEmpty()) fillRows();
}

void TfDelivSelect::fillRows() {
    const TTOOLiRetDeliv& r = ptrdRetTOOLi;
    const QString ck = cfGetClientKey();
    QueryPtr ins = cfMkUpdQuery();
    ins->setSql(
        QStringLiteral("insert into tmp_marcdeliv (client_key, seq, marc_division, deliv_date, entry_cnt, marc_path,"
                       " marc_filename) values (:ck, :seq, :div, :date, :cnt, :path, :name)"));
    // The path list sets the number of rows; value(i) gives an empty text where another list is
    // shorter.
    for (qsizetype i = 0; i < r.sltMarcPathList.size(); ++i) {
        ins->bind(QStringLiteral("ck"), ck);
        ins->bind(QStringLiteral("seq"), int(i) + 1);
        ins->bind(QStringLiteral("div"), r.sltMarcDivList.value(i));
        ins->bind(QStringLiteral("date"), r.sltDelivDateList.value(i));
        bool ok = false;
        // " 12 " is stored as 12, while an empty text, "abc" or "0" becomes null.
        const int n = r.sltEntryCntList.value(i).trimmed().toInt(&ok);
        if (ok && n > 0)
            ins->bind(QStringLiteral("cnt"), n);
        else
            ins->bindNull(QStringLiteral("cnt"), QMetaType::Int);
        ins->bind(QStringLiteral("path"), r.sltMarcPathList.at(i));
        ins->bind(QStringLiteral("name"), cfDelivFileName(r.sltMarcPathList.at(i)));
        ins->exec();
    }
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral(
        "select seq, marc_filename, deliv_date, entry_cnt from tmp_marcdeliv where client_key = :ck order by seq"));
    q->bind(QStringLiteral("ck"), ck);
    q->open();
    DBGrid1->setRowCount(q->recordCount());
    for (int row = 0; !q->eof(); q->next(), ++row) {
        mSeqs << q->i32(QStringLiteral("seq"));
        DBGrid1->setItem(row, 0, new QTableWidgetItem(q->str(QStringLiteral("marc_filename"))));
        DBGrid1->setItem(row, 1, new QTableWidgetItem(q->str(QStringLiteral("deliv_date"))));
        auto* cnt = new QTableWidgetItem(q->str(QStringLiteral("entry_cnt")));
        cnt->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        DBGrid1->setItem(row, 2, cnt);
    }
    if (!mSeqs.isEmpty()) DBGrid1->setCurrentCell(0, 0);
}

void TfDelivSelect::btDelivDownLoadClick() {
    const int row = DBGrid1->currentRow();
    if (mSeqs.isEmpty() || row < 0) return;
    if (cfMsgBox2(this, QStringLiteral("デリバリファイルをダウンロードします。\r\nよろしいですか？"),
                  QStringLiteral("I"), QString(), mtConfirmation, mbYesNo, QStringLiteral("mbNo")) != mrYes)
        return;
    // mSeqs runs parallel to the grid rows: row 2 holds seq 3, the third entry of the reply's
    // lists.
    pintDownSeq = mSeqs.value(row);
    accept();
}

// Leaves 0, while a dialog dismissed in another way keeps the initial -1; a chosen file has a seq
// of 1 or more.
void TfDelivSelect::btCloseClick() {
    pintDownSeq = 0;
    reject();
}

TfAccnReNum::TfAccnReNum(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fAccnReNum"));
    setWindowTitle(QStringLiteral("蔵書番号付番"));
    resize(440, 170);
    cfPlacedLabel(this, nullptr, QStringLiteral("蔵書番号"), QRect(16, 20, 80, 28));
    edtStartAccn = cfPlaced<QLineEdit>(this, "edtStartAccn", QRect(100, 20, 220, 28));
    edtStartAccn->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtStartAccn));
    // An empty field stays empty, so the button can still tell that nothing was entered.
    connect(edtStartAccn, &QLineEdit::editingFinished, this, [this] {
        if (!edtStartAccn->text().isEmpty()) edtStartAccn->setText(padded(edtStartAccn->text()));
    });
    cfPlacedLabel(this, nullptr, QStringLiteral("～"), QRect(326, 20, 30, 28));
    chkAccnSpaceOnly = cfPlaced<QCheckBox>(this, "chkAccnSpaceOnly", QStringLiteral("蔵書番号が空白のデータのみ"),
                                           QRect(16, 62, 400, 26));
    btAccnReNumExec = cfPlacedButton(this, "btAccnReNumExec", QStringLiteral("自動付番"), QRect(180, 112, 120, 40));
    btClose = cfPlacedButton(this, "btClose", QStringLiteral("閉じる"), QRect(308, 112, 120, 40));
    connect(btAccnReNumExec, &QPushButton::clicked, this, [this] { btAccnReNumExecClick(); });
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfAccnReNum::gSetAccnLength(int n) {
    pintAccnLength = n;
    if (n > 0) edtStartAccn->setMaxLength(n);
}

// With length 8, "123" becomes "00000000123", whose last 8 characters are "00000123"; a longer
// text loses its leading digits.
QString TfAccnReNum::padded(const QString& text) const {
    return (QString(pintAccnLength, QLatin1Char('0')) + text).right(pintAccnLength);
}

void TfAccnReNum::btAccnReNumExecClick() {
    if (edtStartAccn->text().isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00023"), mtInformation, mbOK, QString(),
                 QStringLiteral("蔵書番号"));
        edtStartAccn->setFocus();
        return;
    }
    // Pads here too, as this method can be called before the field has ended its edit; a padded
    // number stays the same.
    edtStartAccn->setText(padded(edtStartAccn->text()));
    // Set on this path alone, so gExec stays false after the close button.
    pblnExec = true;
    pstrStAccn = edtStartAccn->text();
    pblnSpaceOnly = chkAccnSpaceOnly->isChecked();
    accept();
}

}  // namespace bokla::trc
