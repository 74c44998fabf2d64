/*
 * Runs the window that reads a loan file into tmp_rental_import, shows the rows and imports them
 * into rental. A picked file goes through cfReadLoanFileToWork, which stores its rows under
 * mClientKey; TLoanGridModel reads them back page by page, and btnTorikomiAllClick hands the same
 * key to cfImportRows. The window itself holds just the seq runs, some cached pages and pintError,
 * the number of rows in error. After the work rows change, pRefreshGrid must run before
 * pShowCounts, because the counts and the enabled buttons come from the model's row count.
 */
#include "tools/data/BoklaLoanIntake/Main.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "tools/data/BoklaLoanIntake/LoanIntake.h"

namespace bokla::loanintake {

// Returns an empty string when the dialog is cancelled, which btFilePathClick takes as "leave
// everything as it is".
std::function<QString(QWidget*)> TfLoanIntake::gPickFile = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("取り込む貸出データを選んで下さい。"), QString(),
                                        QStringLiteral("テキスト ファイル(*.txt *.tsv)"));
};

namespace {
// The order is shared: fetch() fills the cells in this order, data() right-aligns column 1, and a
// click on column 0 deletes the row. Move a column here and those places must follow.
const QStringList kColumns = {QStringLiteral("削除"),     QStringLiteral("貸出ID"),   QStringLiteral("利用者ID"),
                              QStringLiteral("利用者名"), QStringLiteral("蔵書番号"), QStringLiteral("書名"),
                              QStringLiteral("貸出日"),   QStringLiteral("返却期限"), QStringLiteral("返却日")};

// Extra roles through which the click handler gets a row's seq and error state from the model,
// without reading the shown text.
constexpr int kSeqRole = Qt::UserRole;
constexpr int kErrorRole = Qt::UserRole + 1;
QString countText(int n) { return QLocale::c().toString(n) + QStringLiteral("件"); }

// Shows the count on the first, the last and every 1000th item, then lets the cancel button work.
TProgress progress(const QString& label, int total) {
    // With total 0 the "last item" test never matches, since counting starts at 1; the count then
    // changes at 1, 1000, 2000 and so on.
    return [label, total](int done) {
        if (fWaitMes && (done == 1 || done == total || done % 1000 == 0)) fWaitMes->pSetCount(done, 0, label);
        // Often enough for the cancel button; each round of events costs more than a line.
        if (done % 64 == 1) QCoreApplication::processEvents();
        // True tells the caller to stop, which happens once LoopFlg has gone false. Without a wait
        // window the answer is false, so the work runs to its end.
        return fWaitMes && !fWaitMes->LoopFlg;
    };
}
}  // namespace

// This workstation's work rows in seq order. Only their numbers are held; the shown values are read a page at a
// time, so a file of hundreds of thousands of lines costs a few pages.
class TLoanGridModel : public QAbstractTableModel {
public:
    explicit TLoanGridModel(QObject* parent) : QAbstractTableModel(parent) {}

    // Must be called after each change to the work rows. It drops every cached page, because pages
    // are keyed by grid row and a deleted row shifts those below it.
    void reload(const QString& clientKey) {
        beginResetModel();
        mClientKey = clientKey;
        mPages.clear();
        mRuns.clear();
        mRows = 0;
        // The numbers as runs without a gap: one run after a read, one more for each row deleted.
        db::Query q(*pconMain);
        // Within a gapless stretch seq minus its row number is constant, so grouping by it gives
        // one line per stretch. Seqs 1,2,3,5,6 give differences 0,0,0,1,1 and so the runs (first
        // 1, n 3) and (first 5, n 2). The order by first lets the loop number the grid rows in seq
        // order.
        q.setSql(QStringLiteral(
            "select min(seq) as first, count(*) as n from (select seq, seq - row_number() over (order by seq) as run"
            " from tmp_rental_import where client_key = :ck) s group by run order by 1"));
        q.bind(QStringLiteral("ck"), clientKey);
        q.open();
        for (; !q.eof(); q.next()) {
            // The run starts at the grid row reached so far, so mRows is raised only afterwards.
            // The example above gives {0,1} and {3,5}, with mRows 5.
            mRuns.push_back({mRows, q.i32(QStringLiteral("first"))});
            mRows += q.i32(QStringLiteral("n"));
        }
        q.close();
        endResetModel();
    }

    // A valid parent means a child of a cell; a flat table has none, so the answer is 0.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : mRows; }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(kColumns.size());
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns.size())
            return kColumns.at(section);
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Keeps row() and seqOf() within the rows counted by the last reload; with no rows there
        // is no run to look up.
        if (!index.isValid() || index.row() >= mRows) return {};
        // The reference points into the page cache and holds only until the next call of row(),
        // which may clear the cache.
        const Row& r = row(index.row());
        switch (role) {
        case Qt::DisplayRole:
            // value() gives an empty string when the row has no cells, as for a placeholder row
            // added by fetch().
            return r.cells.value(index.column());
        case kSeqRole:
            return r.seq;
        case kErrorRole:
            return r.error;
        case Qt::BackgroundRole:
            // Rows in error are red whatever their position; the others alternate between two
            // colours by grid row.
            return QBrush(r.error ? QColor(255, 0, 0)
                                  : (index.row() % 2 == 0 ? QColor(254, 213, 163) : QColor(255, 255, 210)));
        case Qt::TextAlignmentRole:
            return index.column() == 1 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        default:
            return {};
        }
    }

private:
    // At most 16 pages of 200 rows, so 3200 rows, are held at a time.
    static constexpr int kPage = 200;
    static constexpr int kPagesKept = 16;
    // A default Row stands for one that could not be found any more: no cells, no error, seq 0.
    struct Row {
        int seq = 0;
        bool error = false;
        QStringList cells;
    };

    // Serves a row from its page, reading the page on first use. Row 450 is entry 50 of page 2.
    const Row& row(int at) const {
        const int page = at / kPage;
        auto it = mPages.find(page);
        if (it == mPages.end()) {
            // The whole cache goes when a seventeenth page is needed. That is simpler than
            // tracking which page is oldest, and visible pages are just read again.
            if (mPages.size() >= kPagesKept) mPages.clear();
            it = mPages.insert(page, fetch(page));
        }
        return it->at(at - page * kPage);
    }

    QVector<Row> fetch(int page) const {
        const int first = page * kPage;
        // The last page may be short: with 450 rows, page 2 runs from row 400 to row 449.
        const int last = std::min(mRows, first + kPage) - 1;
        db::Query q(*pconMain);
        // The loan number is shown only as a number: a longer text is never one.
        q.setSql(QStringLiteral(
            "select t.seq, t.status, case when length(t.in_id) <= 64 then t.in_id end as in_id, t.in_userid, t.in_accn,"
            " t.in_rentaldatetime, t.in_termdate, t.in_returndatetime, u.user_name, left(b.title1, 250) as title1"
            " from tmp_rental_import t"
            " left join m_user u on u.lib_id = :lib and u.id = t.in_userid"
            " left join book_local l on l.lib_id = :lib and l.accn = t.in_accn"
            " left join book b on b.book_id = l.book_id"
            " where t.client_key = :ck and t.seq between :first and :last order by t.seq"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("ck"), mClientKey);
        // The range is given in seq values, not grid rows. Gaps from deleted rows inside it do no
        // harm, as those numbers simply return nothing.
        q.bind(QStringLiteral("first"), seqOf(first));
        q.bind(QStringLiteral("last"), seqOf(last));
        q.open();
        QVector<Row> rows;
        for (; !q.eof(); q.next()) {
            const QString id = q.str(QStringLiteral("in_id"));
            bool num = false;
            // A number that is negative, not numeric or too large for an int shows as blank, and
            // leading zeros disappear: "0012" shows 12. The stored text is not touched.
            const int n = id.toInt(&num);
            rows.push_back({q.i32(QStringLiteral("seq")),
                            q.i32(QStringLiteral("status")) == 1,
                            {QStringLiteral("削除"), num && n >= 0 ? QString::number(n) : QString(),
                             q.str(QStringLiteral("in_userid")), q.str(QStringLiteral("user_name")),
                             q.str(QStringLiteral("in_accn")), q.str(QStringLiteral("title1")),
                             cfShownDateTime(q.str(QStringLiteral("in_rentaldatetime"))),
                             cfShownDate(q.str(QStringLiteral("in_termdate"))),
                             cfShownDateTime(q.str(QStringLiteral("in_returndatetime")))}});
        }
        q.close();
        // A row deleted meanwhile by a second copy of the program on this workstation shows empty.
        rows.resize(last - first + 1);
        return rows;
    }

    struct Run {
        int row;  // the grid row of its first number
        int seq;  // its first number
    };
    // Turns a grid row into its seq by finding the last run that starts at or before it. With runs
    // {0,1} and {3,5}, row 4 falls in the second and gives 5 + (4 - 3) = 6. It needs at least one
    // run and a row of 0 or more; the first run starts at row 0, so prev() is then valid.
    int seqOf(int row) const {
        const auto it =
            std::upper_bound(mRuns.cbegin(), mRuns.cend(), row, [](int r, const Run& run) { return r < run.row; });
        return std::prev(it)->seq + (row - std::prev(it)->row);
    }

    QString mClientKey;
    QVector<Run> mRuns;
    int mRows = 0;
    // Mutable because data() is const yet fills the cache.
    mutable QHash<int, QVector<Row>> mPages;
};

// Builds the widgets and connects the signals; FormCreate sets the starting choices and loads the
// grid.
TfLoanIntake::TfLoanIntake(QWidget* parent) : TfBaseForm(parent) {
    setWindowTitle(QStringLiteral("Bokla V7 貸出データ取込 "));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(1000, 700);
    auto* top = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Bokla V7 貸出データ取込"), this);
    QFont f = heading->font();
    f.setPointSize(16);
    heading->setFont(f);
    top->addWidget(heading);

    auto* enc = new QHBoxLayout;
    rbtSjis = new QRadioButton(QStringLiteral("SJIS読込（通常はこちらを選択）"), this);
    rbtUTF8 = new QRadioButton(QStringLiteral("UTF-8読込（リストが文字化けするときはこちらを選択）"), this);
    enc->addWidget(rbtSjis);
    enc->addWidget(rbtUTF8);
    top->addLayout(enc);
    // Radio buttons exclude each other within one parent. The group box is a parent of its own, so
    // choosing a check digit option leaves the encoding choice alone.
    auto* grp = new QGroupBox(QStringLiteral("チェックデジット"), this);
    auto* gl = new QHBoxLayout(grp);
    rbtChkNone = new QRadioButton(QStringLiteral("なし"), grp);
    rbtChkYes = new QRadioButton(QStringLiteral("あり"), grp);
    gl->addWidget(rbtChkNone);
    gl->addWidget(rbtChkYes);
    top->addWidget(grp);

    auto* file = new QHBoxLayout;
    file->addWidget(new QLabel(QStringLiteral("読込ファイル名"), this));
    edtFilePath = new QLineEdit(this);
    edtFilePath->setReadOnly(true);
    file->addWidget(edtFilePath, 1);
    btFilePath = new QPushButton(QStringLiteral("参照読込"), this);
    file->addWidget(btFilePath);
    btnClear = new QPushButton(QStringLiteral("クリア"), this);
    file->addWidget(btnClear);
    top->addLayout(file);

    dgRentalImport = new QTableView(this);
    gridModel = new TLoanGridModel(this);
    dgRentalImport->setModel(gridModel);
    dgRentalImport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgRentalImport->verticalHeader()->hide();
    top->addWidget(dgRentalImport, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("読込件数"), this));
    lblImportCnt = new QLabel(this);
    bottom->addWidget(lblImportCnt);
    bottom->addWidget(new QLabel(QStringLiteral("エラー件数"), this));
    lblImportErrorCnt = new QLabel(this);
    bottom->addWidget(lblImportErrorCnt);
    bottom->addStretch(1);
    chkRentalDel = new QCheckBox(QStringLiteral("貸出データを全削除して取り込み"), this);
    bottom->addWidget(chkRentalDel);
    btnTorikomiAll = new QPushButton(QStringLiteral("取　込"), this);
    bottom->addWidget(btnTorikomiAll);
    // The exit picture is the way out: the window has no title-bar buttons.
    btnBack = cfPictureButton(this, "BackImg", QStringLiteral("i7_shuuryou.gif"));
    btnBack->setFixedSize(150, 60);
    bottom->addWidget(btnBack);
    top->addLayout(bottom);

    connect(btFilePath, &QPushButton::clicked, this, &TfLoanIntake::btFilePathClick);
    connect(btnClear, &QPushButton::clicked, this, &TfLoanIntake::btnClearClick);
    connect(btnTorikomiAll, &QPushButton::clicked, this, &TfLoanIntake::btnTorikomiAllClick);
    connect(btnBack, &QPushButton::clicked, this, &QDialog::close);
    connect(dgRentalImport, &QTableView::clicked, this,
            [this](const QModelIndex& at) { dgRentalImportCellClick(at.row(), at.column()); });
}

// The order matters: the key names this workstation's rows, the table must exist before rows are
// cleared from it, and the clearing comes before the grid loads, so rows left from an earlier run
// do not show.
void TfLoanIntake::FormCreate() {
    TfBaseForm::FormCreate();
    mClientKey = cfGetClientKey();
    cpEnsureWorkTable();
    cpClearWorkRows(mClientKey);
    rbtSjis->setChecked(true);
    rbtChkNone->setChecked(true);
    edtFilePath->clear();
    pintError = 0;
    pRefreshGrid();
    pShowCounts();
}

void TfLoanIntake::pRefreshGrid() { gridModel->reload(mClientKey); }

int TfLoanIntake::gridRows() const { return gridModel->rowCount(); }

// The file, encoding and check digit inputs work only while there are no rows, since both options
// were already applied when the rows were read. To change them the operator clears the list first.
void TfLoanIntake::pShowCounts() {
    const int r = gridRows();
    for (QWidget* w : std::initializer_list<QWidget*>{rbtSjis, rbtUTF8, edtFilePath, btFilePath, rbtChkNone, rbtChkYes})
        w->setEnabled(r == 0);
    chkRentalDel->setEnabled(r > 0);
    // Needs at least one row not in error: 5 rows with 5 errors keep the button off, with 4 errors
    // it is on.
    btnTorikomiAll->setEnabled(r >= 1 && r != pintError);
    lblImportCnt->setText(countText(r));
    lblImportErrorCnt->setText(countText(pintError));
}

void TfLoanIntake::btFilePathClick() {
    const QString path = gPickFile(this);
    if (path.isEmpty()) return;
    // The former rows go first, so the list stays empty if the new file is refused.
    cpClearWorkRows(mClientKey);
    edtFilePath->setText(path);
    pReadRentalFile(path);
    pRefreshGrid();
    pShowCounts();
}

// Fills the work rows and sets pintError, but leaves the refresh of grid and counts to the caller.
void TfLoanIntake::pReadRentalFile(const QString& path) {
    QString why, code, p1;
    pintError = 0;
    if (fWaitMes) fWaitMes->pStart(this, QStringLiteral("ファイル取込中"), true);
    TReadOutcome out;
    // The number of lines is known only at the end: the count shows on the first and every 1000th.
    const bool read =
        cfReadLoanFileToWork(path, rbtUTF8->isChecked(), rbtChkYes->isChecked(), mClientKey, out, why, code, p1,
                             progress(QStringLiteral("読み込み中"), 0), progress(QStringLiteral("取り込み中"), 0));
    // Closed before any message box is shown, on the refused path too.
    if (fWaitMes) fWaitMes->pEnd();
    if (!read) {
        // The English reason goes to the log, while the operator sees the message chosen by code,
        // with p1 filled in.
        cpSetSysErrLog2(this, QStringLiteral("loan file refused: ") + why);
        cfMsgBox(this, QStringLiteral("I"), code, mtInformation, mbOK, QStringLiteral("OK"), p1);
        return;
    }
    // Set for a stopped read as well, because the rows stored before the stop remain and are
    // counted.
    pintError = out.errors;
    if (out.stopped)
        cfMsgBox2(this, QStringLiteral("処理が中断されました。"), QString(), QString(), mtInformation, mbOK, QString());
}

void TfLoanIntake::btnClearClick() {
    if (gridRows() == 0) return;
    if (cfMsgBox2(this, QStringLiteral("クリアします。よろしいですか？"), QString(), QString(), mtInformation,
                  mbOKCancel, QStringLiteral("Cancel")) != mrOk)
        return;
    cpClearWorkRows(mClientKey);
    pintError = 0;
    pRefreshGrid();
    pShowCounts();
}

void TfLoanIntake::dgRentalImportCellClick(int row, int column) {
    if (column != 0 || gridRows() == 0) return;
    // Marks the row in question while the operator is asked.
    dgRentalImport->setCurrentIndex(gridModel->index(row, 1));
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    const QModelIndex item = gridModel->index(row, 0);
    // Read before the delete and the refresh, while the index still refers to this row. Deleting a
    // row in error lowers the count, so the import button is judged on the rows that remain.
    if (item.data(kErrorRole).toBool()) --pintError;
    db::Query q(*pconMain);
    // The remaining seqs are not renumbered, so the gap splits a run at the next reload. The
    // client key is needed in the condition because the table is shared between workstations.
    q.setSql(QStringLiteral("delete from tmp_rental_import where client_key = :ck and seq = :seq"));
    q.bind(QStringLiteral("ck"), mClientKey);
    q.bind(QStringLiteral("seq"), item.data(kSeqRole).toInt());
    q.exec();
    pRefreshGrid();
    pShowCounts();
}

void TfLoanIntake::btnTorikomiAllClick() {
    // Removing every loan of the library cannot be undone: asked first.
    if (chkRentalDel->isChecked() &&
        cfMsgBox2(this, QStringLiteral("貸出データを全削除して取り込みます。よろしいですか？"), QString(), QString(),
                  mtConfirmation, mbYesNo, QStringLiteral("No")) != mrYes)
        return;
    if (fWaitMes) fWaitMes->pStart(this, QStringLiteral("貸出履歴登録中"), false);
    TImportResult res;
    try {
        // Takes no progress callback, so the import cannot be stopped halfway.
        res = cfImportRows(mClientKey, chkRentalDel->isChecked());
    } catch (const std::exception& e) {
        if (fWaitMes) fWaitMes->pEnd();
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), cfErrorMessage(e));
        // The grid is read again after a failure too, so that it shows what the table really
        // holds.
        pRefreshGrid();
        pShowCounts();
        return;
    }
    if (fWaitMes) fWaitMes->pEnd();
    pRefreshGrid();
    pShowCounts();
    // The reject path is named only when there are errors, as it is empty otherwise.
    if (res.errors == 0)
        cfMsgBox2(this, QStringLiteral("貸出データ取込が完了しました。"), QString(), QString(), mtInformation, mbOK,
                  QString());
    else
        cfMsgBox2(this,
                  QStringLiteral("貸出データ取込が完了しました。\r\nエラー件数=") + QString::number(res.errors) +
                      QStringLiteral("件 エラーとなったデータは") + res.rejectPath + QStringLiteral("に保存しました。"),
                  QString(), QString(), mtInformation, mbOK, QString());
}

}  // namespace bokla::loanintake
