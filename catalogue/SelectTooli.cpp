/*
 * Runs a paged TOOLi-S search and lets the operator pick one record for download. The base form
 * keeps the hits as rows of a work table under this workstation's client key and fills the grid by
 * reading that table, so a fetched page is first written and then read back. Three counters tie
 * the steps together: the next sort number, the items received and the total found. Clearing the
 * list resets them, so a search has to clear first and set its total afterwards. The derived form
 * supplies the criteria and fetches the pages.
 */
#include "catalogue/SelectTooli.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "catalogue/SelectTooli_Detail.h"
#include "foundation/Func2.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/TextConv.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Query.h"
#include "foundation/db/QueryModel.h"
#include "foundation/db/RowSet.h"

namespace bokla {

namespace {

// Characters, not UTF-16 units.
int characters(const QString& s) { return int(s.toUcs4().size()); }

}  // namespace

TTooliListForm::TTooliListForm(QWidget* owner, const QString& table) : TfBaseForm(owner), mTable(table) {
    setProperty("dialogStyle", true);
    resize(900, 600);
}

QString TTooliListForm::count(int n) { return fCommaStr(QString::number(n)); }

// The derived constructor calls this after adding its own widgets to the layout, so the list lands
// below them. The count label, the next-page button and the model do not exist until it has run.
void TTooliListForm::buildList(QVBoxLayout* lay) {
    auto* bar = new QHBoxLayout;
    lay->addLayout(bar);
    lblCnt = cfPlaced<QLabel>(this, "lblCnt");
    bar->addWidget(lblCnt, 1);
    btnNext50 = cfPlacedButton(this, "btnNext50", QStringLiteral("次の50件"));
    btnNext50->hide();
    bar->addWidget(btnNext50);
    connect(btnNext50, &QPushButton::clicked, this, [this] { btnNext50Click(); });

    DBGrid2 = new QTableView(this);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid2->setItemDelegate(new TGridStripeDelegate(DBGrid2));
    DBGrid2->verticalHeader()->hide();
    mModel = new db::QueryModel(DBGrid2);
    // Captions go by position and have to follow the column order of the select in refreshList:
    // jpno, status and dl_status come first, without captions.
    mModel->setHeaders({QString(), QString(), QString(), QStringLiteral("タイトル"), QStringLiteral("著者"),
                        QStringLiteral("出版者"), QStringLiteral("出版年"), QStringLiteral("価格")});
    DBGrid2->setModel(mModel);
    lay->addWidget(DBGrid2, 1);
    connect(DBGrid2, &QTableView::doubleClicked, this, [this] { DBGrid1DblClick(); });

    btCancel = cfPlacedButton(this, "btCancel", QStringLiteral("戻る"));
    lay->addWidget(btCancel, 0, Qt::AlignRight);
    connect(btCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Sets the total back to 0 as well, so a search may store its hit count only after this call. The
// next-page button keeps its state; a search hides it separately.
void TTooliListForm::clearList() {
    cpDeleteTmp(mTable);
    pintSeq = 1;
    pintGetResult = 0;
    pintResultMax = 0;
    refreshList();
}

// The rows of a page are inserted within one work unit and committed after the last. pintSeq runs
// on from page to page: after a first page of 50 rows the second starts at sortno 51, which keeps
// the list in order of arrival.
int TTooliListForm::writeItems(const TTOOLiRetIchiran2& page) {
    TWorkUnit unit(*pconMain);
    QueryPtr q = cfMkUpdQuery();
    q->setSql(
        QStringLiteral("insert into ") + mTable +
        QStringLiteral(" (client_key, jpno, sortno, title1, serise, writerlist, publica, pubyear, price, status)"
                       " values (:ck, :jpno, :sortno, :title1, '', :writer, :publica, :pubyear, :price, :status)"));
    // The record numbers alone decide how many rows are written. The other lists are read with
    // value(i), which gives an empty string past the end, so a shorter list leaves blanks instead
    // of reading out of range.
    const int n = int(page.sltMarcList.size());
    for (int i = 0; i < n; ++i) {
        q->bind(QStringLiteral("ck"), cfGetClientKey());
        q->bind(QStringLiteral("jpno"), page.sltMarcList.at(i));
        q->bind(QStringLiteral("sortno"), pintSeq++);
        q->bind(QStringLiteral("title1"),
                cfCopy_S(page.sltTitleList.value(i), 1, 255) + QStringLiteral("　") + page.sltVolList.value(i));
        q->bind(QStringLiteral("writer"), page.sltAuthList.value(i));
        q->bind(QStringLiteral("publica"), page.sltPublicaList.value(i));
        q->bind(QStringLiteral("pubyear"), page.sltPubYearList.value(i));
        q->bind(QStringLiteral("price"), page.sltPriceList.value(i));
        q->bind(QStringLiteral("status"), page.sltBibStatList.value(i));
        q->exec();
    }
    unit.commit();
    return n;
}

// Reads the rows of all pages received so far, not just the newest. An empty jpno, or one that is
// not in the list, puts the cursor on the first row; with no rows at all nothing is selected.
void TTooliListForm::refreshList(const QString& jpno) {
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral(
                  "select jpno, status, case when status = '0' then '×' else '' end as dl_status,"
                  " left(title1, 255) as title1, left(writerlist, 255) as writerlist, left(publica, 255) as publica,"
                  " pubyear, price from ") +
              mTable + QStringLiteral(" where client_key = :ck order by sortno"));
    q->bind(QStringLiteral("ck"), cfGetClientKey());
    q->open();
    mModel->setRowSet(q->rowSet());
    // The record number and the status are hidden but stay in the row set, where currentJpno and
    // the double click look them up by name.
    DBGrid2->setColumnHidden(0, true);
    DBGrid2->setColumnHidden(1, true);
    const db::RowSet& rows = mModel->rowSet();
    int at = rows.rowCount() > 0 ? 0 : -1;
    if (!jpno.isEmpty())
        for (int r = 0; r < rows.rowCount(); ++r)
            if (rows.value(r, QStringLiteral("jpno")).toString() == jpno) {
                at = r;
                break;
            }
    if (at >= 0) {
        // Column 2 is the first one that is not hidden.
        DBGrid2->setCurrentIndex(mModel->index(at, 2));
        DBGrid2->selectRow(at);
    }
}

// Gives an empty string when no row is current, which refreshList takes as a request for the first
// row.
QString TTooliListForm::currentJpno() const {
    const int r = DBGrid2->currentIndex().row();
    if (r < 0 || r >= mModel->rowSet().rowCount()) return QString();
    return mModel->rowSet().value(r, QStringLiteral("jpno")).toString();
}

// Works from the total less the items received. With 120 found and 50 received, 70 remain and the
// caption offers 50; after the next page 20 remain and it offers 20. Nothing remaining hides the
// button.
void TTooliListForm::showNextButton() {
    const int remaining = pintResultMax - pintGetResult;
    if (remaining <= 0) {
        btnNext50->hide();
        return;
    }
    btnNext50->setText(remaining < 50 ? QStringLiteral("次の") + QString::number(remaining) + QStringLiteral("件")
                                      : QStringLiteral("次の50件"));
    btnNext50->show();
}

// When the first page already holds every hit, only the counter is set and the button stays
// hidden, as the search left it.
void TTooliListForm::afterFirstPage(int written) {
    if (written < pintResultMax) {
        // Has to be stored before showNextButton, which subtracts it from the total.
        pintGetResult = written;
        showNextButton();
        cfMsgBox2(this,
                  QStringLiteral("検索結果が") + QString::number(pintResultMax) +
                      QStringLiteral("件あります。最初の50件を表示します。"),
                  QString(), QString(), mtInformation, mbOK, QStringLiteral("OK"));
    }
    pintGetResult = written;
}

// The next page starts one past the items received, so 50 received asks for position 51. The
// current record number is taken before the list is read again; without it the cursor would jump
// back to the first row.
void TTooliListForm::btnNext50Click() {
    const QString kept = currentJpno();
    const TTOOLiRetIchiran2 page = fetchPage(pintGetResult + 1);
    pintGetResult += page.intResultCnt;
    writeItems(page);
    refreshList(kept);
    showNextButton();
    afterNextPage();
    DBGrid2->setFocus();
}

void TTooliListForm::DBGrid1DblClick() {
    const int r = DBGrid2->currentIndex().row();
    if (r < 0 || r >= mModel->rowSet().rowCount()) return;
    // Status 0 is the row marked × in the list; it opens no detail.
    if (mModel->rowSet().value(r, QStringLiteral("status")).toString() == QLatin1String("0")) return;
    const QString jpno = currentJpno();
    TTOOLiRetSyosai detail;
    {
        // The inner block ends the busy cursor before a message box or the detail dialog appears.
        TBusyCursor busy;
        detail = cfTOOLiSearchSyosai(jpno, settings());
    }
    if (detail.strStatusCode == kTOOLiBusy) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00191"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    TfSelectTooli_Detail form(this);
    cpSetTooliDetail(form, detail, detailWithSubject());
    form.exec();
    // Only a chosen download closes the list. After going back from the detail the operator is
    // still here and can open another row. The flag and the number are set before accept, so
    // DownLoadExec and GetMarcNo can answer once the dialog has closed.
    if (form.DownLoadExec()) {
        pblnDownload = true;
        pstrMarcNo = jpno;
        accept();
    }
}

// The MARC database title search fills tmp_search_marc2 for this workstation too, which is why
// FormCreate clears the list before this dialog uses it.
TfSelectTooli::TfSelectTooli(QWidget* owner) : TTooliListForm(owner, QStringLiteral("tmp_search_marc2")) {
    setObjectName(QStringLiteral("fSelectTooli"));
    setWindowTitle(QStringLiteral("MARC検索"));
    auto* lay = new QVBoxLayout(this);
    buildCriteria(lay);
    buildList(lay);
}

void TfSelectTooli::buildCriteria(QVBoxLayout* lay) {
    auto* grid = new QGridLayout;
    lay->addLayout(grid);
    auto edit = [this](const char* name, int maxLength = 0) {
        auto* e = cfPlaced<QLineEdit>(this, name);
        if (maxLength > 0) e->setMaxLength(maxLength);
        return e;
    };
    edtTitle = edit("edtTitle");
    edtAuth = edit("edtAuth");
    edtPublica = edit("edtPublica");
    edtStPubyear = edit("edtStPubyear", 8);
    edtEdPubyear = edit("edtEdPubyear", 8);
    grid->addWidget(new QLabel(QStringLiteral("タイトル"), this), 0, 0);
    grid->addWidget(edtTitle, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("著者"), this), 1, 0);
    grid->addWidget(edtAuth, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("出版者"), this), 2, 0);
    grid->addWidget(edtPublica, 2, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("出版年"), this), 3, 0);
    grid->addWidget(edtStPubyear, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("～"), this), 3, 2);
    grid->addWidget(edtEdPubyear, 3, 3);
    btSearch = cfPlaced<QPushButton>(this, "btSearch", QStringLiteral("検索"));
    btClear = cfPlaced<QPushButton>(this, "btClear", QStringLiteral("クリア"));
    // Qt makes push buttons in a dialog auto-default, and Enter in a criteria field could then
    // press one of these two.
    for (QPushButton* b : {btSearch, btClear}) b->setAutoDefault(false);
    grid->addWidget(btSearch, 0, 4);
    grid->addWidget(btClear, 1, 4);
    connect(btSearch, &QPushButton::clicked, this, [this] { btSearchClick(); });
    connect(btClear, &QPushButton::clicked, this, [this] { btClearClick(); });
}

void TfSelectTooli::FormCreate() {
    TfBaseForm::FormCreate();
    lblCnt->clear();
    clearList();
}

// Does not search; it shows the rows the work table already holds. The number chosen last time
// only places the cursor and is cleared, so GetMarcNo stays empty until a new choice is made.
void TfSelectTooli::FormShow() {
    const QString chosen = pstrMarcNo;
    pstrMarcNo.clear();
    refreshList(chosen);
    pblnDownload = false;
}

// Uses the criteria stored by the last search, not the edit fields, so the next page still belongs
// to the same result when the operator has typed something else meanwhile. The empty first
// argument is where the ISBN dialog passes its ISBN.
TTOOLiRetIchiran2 TfSelectTooli::fetchPage(int start) {
    TBusyCursor busy;
    return cfTOOLiSearchIchiran2(QString(), 0, pstrTitle, pstrAuth, pstrPublica, pstrStPubYear, pstrEdPubYear, start,
                                 settings());
}

void TfSelectTooli::afterNextPage() {
    lblCnt->setText(QStringLiteral("件数：") + count(pintGetResult) + QLatin1Char('/') + count(pintResultMax));
}

// A search takes two calls: the first gives the status and the hit count, and only a count from 1
// to 39999 leads to the second, which brings the first items.
void TfSelectTooli::btSearchClick() {
    QLineEdit* const fields[] = {edtTitle, edtAuth, edtPublica, edtStPubyear, edtEdPubyear};
    bool any = false;
    for (QLineEdit* e : fields) any = any || !e->text().isEmpty();
    if (!any) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00043"), mtInformation, mbOK, QStringLiteral("OK"));
        edtTitle->setFocus();
        return;
    }
    for (QLineEdit* e : fields) {
        if (e->text().isEmpty()) continue;
        QString t = e->text();
        // Full-width blanks do not count towards the two characters, so one character followed by
        // such a blank is refused. They are removed from a copy; the criteria sent keep them. A
        // character made of two UTF-16 units counts as one.
        t.remove(QStringLiteral("　"));
        if (characters(t) < 2) {
            cfMsgBox2(this, QStringLiteral("検索キーは２文字以上入力してください。"), QString(), QString(),
                      mtInformation, mbOK, QStringLiteral("OK"));
            e->setFocus();
            return;
        }
    }
    pstrTitle = edtTitle->text();
    pstrAuth = edtAuth->text();
    pstrPublica = edtPublica->text();
    pstrStPubYear = edtStPubyear->text();
    pstrEdPubYear = edtEdPubyear->text();
    lblCnt->setText(QStringLiteral("検索中です"));
    // Draws the text at once instead of waiting for the event loop, which gets its turn only
    // later.
    lblCnt->repaint();
    TBusyCursor busy;

    // Comes before the calls so that a busy service, a failure or too many hits leaves an empty
    // list rather than the previous search's rows.
    clearList();
    btnNext50->hide();
    const TTOOLiRetIchiran found = cfTOOLiSearchIchiran(QString(), 0, pstrTitle, pstrAuth, pstrPublica, pstrStPubYear,
                                                        pstrEdPubYear, 1, settings());
    if (found.strStatusCode == kTOOLiBusy) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00191"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    // The paths below replace this text; it stands in the label while afterFirstPage shows its
    // box.
    lblCnt->setText(cfGetMsg(QStringLiteral("I"), QStringLiteral("00044"), QString::number(found.intHitsCnt)));
    if (!cfTOOLiCompleted(found.strStatusCode)) {
        lblCnt->setText(cfTOOLiFailureText(found.strStatusCode, false));
        return;
    }
    if (found.intHitsCnt == 0) {
        lblCnt->setText(cfGetMsg(QStringLiteral("I"), QStringLiteral("00044"), QStringLiteral("0")));
        return;
    }
    if (found.intHitsCnt >= 40000) {
        lblCnt->setText(QStringLiteral("該当資料が多すぎます　条件の絞込みを行ってください"));
        return;
    }
    // afterFirstPage compares the rows written with this total, so it has to be set by then.
    pintResultMax = found.intHitsCnt;
    const TTOOLiRetIchiran2 page = cfTOOLiSearchIchiran2(QString(), 0, pstrTitle, pstrAuth, pstrPublica, pstrStPubYear,
                                                         pstrEdPubYear, 1, settings());
    const int written = writeItems(page);
    refreshList();
    afterFirstPage(written);
    lblCnt->setText(QStringLiteral("件数：") + count(written) + QLatin1Char('/') + count(pintResultMax));
    DBGrid2->setFocus();
}

// Empties the fields only. The list and the stored criteria remain, so the next-page button goes
// on with the last search.
void TfSelectTooli::btClearClick() {
    for (QLineEdit* e : {edtTitle, edtAuth, edtPublica, edtStPubyear, edtEdPubyear}) e->clear();
}

}  // namespace bokla
