/*
 * Builds the dialog in which the operator settles which of several MARC records with one ISBN is
 * meant. On first activation the base class asks its subclass for candidates(), writes them to
 * tmp_search_marc, reads them back into mRows and fills the grid from that copy, so a grid row and
 * an mRows row share one index. A double click turns that index into pSvno. The subclass here
 * takes its candidates from a service reply, which the caller has to put in pReply before the
 * dialog is shown.
 */
#include "catalogue/SelectIsbn2.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/Logs.h"
#include "foundation/NumDate.h"
#include "foundation/FuncBook.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"

namespace bokla {

TCandidateRow cfCandidateFromReply(const TMarcReplyRecord& record) {
    TCandidateRow row;
    row.jpno = record.value(QStringLiteral("m23_code"));
    row.title1 = record.value(QStringLiteral("m23_bname"));
    row.serise = record.value(QStringLiteral("m23_nname"));
    row.publica = record.value(QStringLiteral("m23_pname"));
    row.pubyear = record.value(QStringLiteral("m23_pdate"));
    row.price = record.value(QStringLiteral("m23_price"));
    for (const TMarcReplyWriter& w : record.writers) {
        if (w.name.isEmpty()) continue;
        int role = 0;
        try {
            role = cfMarcRoleCode(w.roleCode);
        } catch (const TMarcReplyError& e) {
            // A list row is shown all the same; the role is then unknown.
            cpSetSysErrLog(nullptr, e);
        }
        // After a throw, role still holds 0, because the assignment never took place. The break
        // below ends the loop at the first named writer, so names "", "A", "B" give only A.
        row.writerlist = w.name + QStringLiteral("【") + cfGetWriterDivName(role) + QStringLiteral("】");
        break;
    }
    return row;
}

TfSelectIsbnMarc::TfSelectIsbnMarc(QWidget* owner, const QString& name, const QString& seriesCaption,
                                   const QString& seriesField)
    : TfCandidateForm(owner, name, QStringLiteral("MARC同一ISBN")), mSeriesCaption(seriesCaption),
      mSeriesField(seriesField) {
    // The series caption and field are only stored by the initialisers, because the grid's columns
    // are not built until pFirstActivate().
    auto* lay = new QVBoxLayout(this);
    auto* msg = new QLabel(cfGetMsg(QStringLiteral("I"), QStringLiteral("00135")), this);
    msg->setObjectName(QStringLiteral("lblMsg"));
    msg->setWordWrap(true);
    lay->addWidget(msg);
    auto* form = new QFormLayout;
    edtIsbn10 = new QLineEdit(this);
    edtIsbn10->setObjectName(QStringLiteral("edtIsbn10"));
    edtIsbn13 = new QLineEdit(this);
    edtIsbn13->setObjectName(QStringLiteral("edtIsbn13"));
    for (QLineEdit* e : {edtIsbn10, edtIsbn13}) e->setReadOnly(true);
    form->addRow(QStringLiteral("ISBN10桁"), edtIsbn10);
    form->addRow(QStringLiteral("ISBN13桁"), edtIsbn13);
    lay->addLayout(form);
    lblCnt = new QLabel(this);
    lblCnt->setObjectName(QStringLiteral("lblCnt"));
    lay->addWidget(lblCnt);
    lay->addWidget(nav);
    lay->addWidget(grid, 1);
    auto* back = new QPushButton(QStringLiteral("戻る"), this);
    back->setObjectName(QStringLiteral("btClose"));
    back->setAutoDefault(false);
    lay->addWidget(back, 0, Qt::AlignRight);
    connect(back, &QPushButton::clicked, this, [this] {
        // Leaving with Escape does not pass through here; pSvno is empty then too, since
        // pFirstActivate() clears it and choose() sets it only just before accept().
        pSvno.clear();
        reject();
    });
    connect(grid, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { choose(r); });
}

void TfSelectIsbnMarc::pFirstActivate() {
    pSvno.clear();
    edtIsbn10->setText(pIsbn10);
    edtIsbn13->setText(cfISBN10To13(pIsbn10));
    cpWriteCandidates(QStringLiteral("tmp_search_marc"), candidates());
    mRows = cfReadCandidates(QStringLiteral("tmp_search_marc"));
    cpFillCandidateGrid(grid, mRows,
                        {cfFieldColumn(QStringLiteral("書名"), QStringLiteral("title1")),
                         cfFieldColumn(mSeriesCaption, mSeriesField),
                         cfFieldColumn(QStringLiteral("著者名"), QStringLiteral("writerlist")),
                         cfFieldColumn(QStringLiteral("出版社"), QStringLiteral("publica")),
                         cfFieldColumn(QStringLiteral("出版年"), QStringLiteral("pubyear")),
                         cfFieldColumn(QStringLiteral("金額"), QStringLiteral("price"))});
    lblCnt->setText(QStringLiteral("同一ISBNの本は") + cfFormatCount(mRows.rowCount()) + QStringLiteral("つあります"));
    grid->setFocus();
}

void TfSelectIsbnMarc::choose(int row) {
    // The grid row is used directly as an index into mRows, so the grid must keep the order in
    // which it was filled.
    if (row < 0 || row >= mRows.rowCount()) return;
    pSvno = mRows.value(row, QStringLiteral("jpno")).toString();
    accept();
}

// The second column reads serise because that is the field cfCandidateFromReply() fills; it never
// sets sub_title.
TfSelectIsbn2::TfSelectIsbn2(QWidget* owner)
    : TfSelectIsbnMarc(owner, QStringLiteral("fSelectIsbn2"), QStringLiteral("副書名"), QStringLiteral("serise")) {}

QList<TCandidateRow> TfSelectIsbn2::candidates() {
    QList<TCandidateRow> rows;
    for (const TMarcReplyRecord& r : pReply.records) rows << cfCandidateFromReply(r);
    return rows;
}

}  // namespace bokla
