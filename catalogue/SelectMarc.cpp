/*
 * Searches the MARC web service by title and lists the answer for the operator to choose from. The
 * base class holds the title field, the grid, the count label and the choice, and the subclass
 * adds the search and arranges the remaining widgets. A search empties tmp_search_marc2, loads the
 * reply, writes its records to the table and shows them from there. A double click returns the
 * record number in pSvno, which also serves to find the same row again at the next showing.
 */
#include "catalogue/SelectMarc.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "catalogue/CandidateList.h"
#include "catalogue/SelectIsbn2.h"
#include "catalogue/SorvikFunc2010.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Table.h"
#include "marcsearch/SorvikCall.h"

namespace bokla {

namespace {
const QString kList = QStringLiteral("tmp_search_marc2");
}  // namespace

TfMarcTitleSearch::TfMarcTitleSearch(QWidget* owner, const QString& name) : TfBaseForm(owner) {
    setObjectName(name);
    setWindowTitle(QStringLiteral("MARC検索"));
    setProperty("dialogStyle", true);
    resize(820, 560);
    lay = new QVBoxLayout(this);
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setWordWrap(true);
    lay->addWidget(lblMsg);
    lay->addWidget(new QLabel(QStringLiteral("書名（漢字型　ヨミ　両方可）"), this));
    edtTitle = new QLineEdit(this);
    edtTitle->setObjectName(QStringLiteral("edtTitle"));
    lay->addWidget(edtTitle);
    // The widgets from here on are created but not placed; the subclass constructor adds them to
    // lay in its own arrangement.
    btClear = new QPushButton(QStringLiteral("クリア"), this);
    btClear->setObjectName(QStringLiteral("btClear"));
    btCancel = new QPushButton(QStringLiteral("戻る"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    lblCnt = new QLabel(this);
    lblCnt->setObjectName(QStringLiteral("lblCnt"));
    DBGrid2 = cfMkCandidateGrid(this, QStringLiteral("DBGrid2"));
    connect(btClear, &QPushButton::clicked, this, [this] { edtTitle->clear(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(DBGrid2, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { DBGrid1DblClick(r); });
}

void TfMarcTitleSearch::FormCreate() {
    TfBaseForm::FormCreate();
    lblCnt->clear();
    // The table is emptied at creation and not in FormShow(), so the list is still there when the
    // same dialog is shown again.
    cpDeleteTmp(kList);
}

void TfMarcTitleSearch::FormShow() {
    // The old number is kept aside because pSvno must be empty if the operator now leaves without
    // a choice, yet it is needed to find the previous row.
    const QString aside = pSvno;
    pSvno.clear();
    pShowList(aside);
}

void TfMarcTitleSearch::FormClose() {
    TfBaseForm::FormClose();
    // Dropping the rows loses nothing, since FormShow() reads them from the table again.
    mRows = {};
}

void TfMarcTitleSearch::pShowList(const QString& current) {
    mRows = cfReadCandidates(kList);
    cpFillCandidateGrid(DBGrid2, mRows,
                        {cfFieldColumn(QStringLiteral("書名"), QStringLiteral("title1")),
                         cfFieldColumn(QStringLiteral("副書名"), QStringLiteral("serise")),
                         cfFieldColumn(QStringLiteral("著者名"), QStringLiteral("writerlist")),
                         cfFieldColumn(QStringLiteral("出版社"), QStringLiteral("publica")),
                         cfFieldColumn(QStringLiteral("出版年"), QStringLiteral("pubyear")),
                         cfFieldColumn(QStringLiteral("金額"), QStringLiteral("price"))});
    if (current.isEmpty()) return;
    // The row is looked up by its number, not by a remembered position; if the number is no longer
    // listed, no row is selected here.
    for (int r = 0; r < mRows.rowCount(); ++r)
        if (mRows.value(r, QStringLiteral("jpno")).toString() == current) {
            DBGrid2->setCurrentCell(r, 0);
            break;
        }
}

void TfMarcTitleSearch::pRunSearch(const std::function<void(const QString&)>& search) {
    const QString title = edtTitle->text().trimmed();
    edtTitle->setText(title);
    // The lambda refers to the locals title and search, so it has to run before this method
    // returns.
    cpRunCandidateSearch(this, lblCnt, title.isEmpty(), edtTitle, [&] { search(title); });
}

void TfMarcTitleSearch::pShowCount(int hits, int listed) { lblCnt->setText(cfCandidateCountText(hits, listed)); }

void TfMarcTitleSearch::DBGrid1DblClick(int row) {
    if (row < 0 || row >= mRows.rowCount()) return;
    // The number is set before accept(), so it is in place when the caller continues.
    pSvno = mRows.value(row, QStringLiteral("jpno")).toString();
    accept();
}

TfSelectMarc::TfSelectMarc(QWidget* owner) : TfMarcTitleSearch(owner, QStringLiteral("fSelectMarc")) {
    auto* buttons = new QHBoxLayout;
    btSearch = new QPushButton(QStringLiteral("検索"), this);
    btSearch->setObjectName(QStringLiteral("btSearch"));
    for (QPushButton* b : {btSearch, btClear, btCancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    lay->addLayout(buttons);
    lay->addWidget(lblCnt);
    lay->addWidget(DBGrid2, 1);
    connect(btSearch, &QPushButton::clicked, this, [this] { btSearchClick(); });
}

void TfSelectMarc::FormCreate() {
    TfMarcTitleSearch::FormCreate();
    const bool service = cfGetM_Library(true).i32(QStringLiteral("marc_select")) == 1;
    lblMsg->setText(cfGetMsg(QStringLiteral("I"), service ? QStringLiteral("00041") : QStringLiteral("00044"),
                             QString::number(kCandidateMax)));
}

void TfSelectMarc::btSearchClick() {
    pRunSearch([this](const QString& title) { fSearchMarcByIsbnSvno(title); });
}

bool TfSelectMarc::fSearchMarcByIsbnSvno(const QString& intitle) {
    // Both the table and the grid are emptied before the request, so none of the failure exits
    // below leaves old rows that could still be chosen.
    cpDeleteTmp(kList);
    pShowList();
    const QString path = cfSorvikSearchEx2(intitle);
    TMarcReply reply;
    QString text;
    // This stays false when cfLoadMarcReply() throws, which sends an unreadable reply down the
    // same path as one that was refused.
    bool read = false;
    try {
        read = cfLoadMarcReply(this, path, reply, text);
    } catch (const TMarcReplyError& e) {
        // Not a document at all: the same as a document of another kind.
        cpSetSysErrLog(this, e);
    }
    // Without a path the method leaves the count label alone; the two later exits write their own
    // text to it.
    if (path.isEmpty()) return false;
    if (!read) {
        lblCnt->setText(QStringLiteral("検索に失敗しました"));
        return false;
    }
    if (reply.kind == TMarcReply::NoHit) {
        lblCnt->setText(cfGetMsg(QStringLiteral("I"), QStringLiteral("00044"), QStringLiteral("0")));
        return false;
    }
    QList<TCandidateRow> rows;
    for (const TMarcReplyRecord& r : reply.records) {
        // Further records are dropped here; the count shown below can still tell the operator that
        // there were more.
        if (rows.size() >= kCandidateMax) break;
        rows << cfCandidateFromReply(r);
    }
    cpWriteCandidates(kList, rows);
    pShowList();
    // A service count of 300 or less is the list's own, whatever the rows say.
    const int listed = int(rows.size());
    // With a limit of 300, a hitCount of 450 and 300 rows show as 450 and 300, while a hitCount of
    // 5 with only 4 records shows as 4 and 4.
    pShowCount(reply.hitCount <= kCandidateMax ? listed : reply.hitCount, listed);
    DBGrid2->setFocus();
    return true;
}

}  // namespace bokla
