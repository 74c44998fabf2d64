/*
 * Edits the author lines of a work record, which live in tmp_book_writer under the client key and
 * a slot number, and searches known authors. TfBook_writer loads the rows into one panel each,
 * marks a line dirty when it is changed, and on saving writes the dirty lines and loads everything
 * again. Deleting a stored line takes effect in the table at once, so cancelling does not bring it
 * back. TPairPicker is the shared search dialog: a derived form supplies the search, and the
 * chosen pair of name and reading goes back to the author line that asked for it.
 */
#include "catalogue/Book_writer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include "catalogue/WorkRecord.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/Func2.h"
#include "foundation/ImeReading.h"
#include "foundation/MsgBox.h"
#include "foundation/SearchKey.h"
#include "foundation/TextConv.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Query.h"

namespace bokla {

// One above the highest number in the slot, or 1 for an empty slot. With 1, 2 and 5 stored the
// result is 6, so gaps stay open; once 5 is deleted, the next number is 3. The client key is not
// in the list passed here: cfWorkQuery has to supply :ck.
int cfNextWriterSeq(int slot) {
    QueryPtr q = cfWorkQuery(
        QStringLiteral(
            "select coalesce(max(seq), 0) + 1 from tmp_book_writer where client_key = :ck and book_id = :slot"),
        {{QStringLiteral("slot"), slot}});
    q->open();
    return q->value(0).toInt();
}

// Inserts the row when its seq is negative, otherwise updates the row with that seq, and returns
// the number used. The caller must keep that number, or a second save of the same line would
// insert it again. Reading the next number and inserting with it happen inside one work unit.
int cpPostWriterRow(int slot, const TWriterRow& row) {
    TWorkUnit unit(*pconMain);
    const QString name = cfDelCtrlChar(row.name, 0), namey = cfDelCtrlChar(row.namey, 0);
    QVariantMap v = {{QStringLiteral("slot"), slot},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("namey"), namey},
                     // Keys from the stored (one-line) texts, so the search finds what is shown.
                     {QStringLiteral("nkey"), cfDelCtrlChar(cfMkStr(name), 0)},
                     {QStringLiteral("ykey"), cfDelCtrlChar(cfMkStr(namey), 0)},
                     {QStringLiteral("dname"), cfDelCtrlChar(row.divName, 0)},
                     {QStringLiteral("did"),
                      row.divId.isNull() ? QVariant(QMetaType::fromType<int>()) : QVariant(row.divId.toInt())}};
    int seq = row.seq;
    if (seq < 0) {
        seq = cfNextWriterSeq(slot);
        v.insert(QStringLiteral("seq"), seq);
        cfWorkQuery(
            QStringLiteral(
                "insert into tmp_book_writer (client_key, book_id, seq, writer_name, writer_namey, writer_name_key,"
                " writer_namey_key, writerdiv_id, writerdiv_name, valid_flg)"
                " values (:ck, :slot, :seq, :name, :namey, :nkey, :ykey, :did, :dname, 1)"),
            v)
            ->exec();
    } else {
        v.insert(QStringLiteral("seq"), seq);
        cfWorkQuery(
            QStringLiteral(
                "update tmp_book_writer set writer_name = :name, writer_namey = :namey, writer_name_key = :nkey,"
                " writer_namey_key = :ykey, writerdiv_id = coalesce(:did, writerdiv_id), writerdiv_name = :dname,"
                " updtime = now() where client_key = :ck and book_id = :slot and seq = :seq"),
            v)
            ->exec();
    }
    unit.commit();
    return seq;
}

void cpDeleteWriterRow(int slot, int seq) {
    cfWorkQuery(QStringLiteral("delete from tmp_book_writer where client_key = :ck and book_id = :slot and seq = :seq"),
                {{QStringLiteral("slot"), slot}, {QStringLiteral("seq"), seq}})
        ->exec();
}

// The order by seq decides the order of the lines on screen and of the names in cpWriterListOf, so
// the lowest seq is the first author.
QList<TWriterRow> cfWriterRows(int slot) {
    QueryPtr q = cfWorkQuery(
        QStringLiteral("select seq, writer_name, writer_namey, writerdiv_id, writerdiv_name from tmp_book_writer"
                       " where client_key = :ck and book_id = :slot order by seq"),
        {{QStringLiteral("slot"), slot}});
    q->open();
    QList<TWriterRow> out;
    for (; !q->eof(); q->next())
        out << TWriterRow{q->i32(QStringLiteral("seq")), q->str(QStringLiteral("writer_name")),
                          q->str(QStringLiteral("writer_namey")), q->value(QStringLiteral("writerdiv_id")),
                          q->str(QStringLiteral("writerdiv_name"))};
    return out;
}

// Builds the two comma-separated summaries of a slot. A row 山田 with division 著 followed by 鈴木
// without one gives "山田【著】,鈴木". An empty reading still takes its place between the commas, so both
// lists keep the same number of entries. A slot without rows gives two empty texts.
void cpWriterListOf(int slot, QString& writerlist, QString& writerlistYomi) {
    QStringList names, readings;
    for (const TWriterRow& r : cfWriterRows(slot)) {
        names << (r.divName.isEmpty() ? r.name : r.name + QStringLiteral("【") + r.divName + QStringLiteral("】"));
        readings << r.namey;
    }
    writerlist = names.join(QLatin1Char(','));
    writerlistYomi = readings.join(QLatin1Char(','));
}

// If a library has the same division name twice, the lowest id wins, which keeps the result
// stable. The caller tests the result for null before using it.
QVariant cfWriterDivId(const QString& name) {
    return cfGetSqlValue(
        QString(),
        QStringLiteral("select id from m_writerdiv where lib_id = :lib and kind_name = :n order by id limit 1"),
        {{QStringLiteral("lib"), pstrLibCode}, {QStringLiteral("n"), name}});
}

// Searches the library's author master by the text as typed, and the authors of stored books by
// their normalised keys. The second half has no library condition. Since union drops equal pairs,
// an author found in both places appears once, but the same name with two readings stays as two
// entries.
QList<QPair<QString, QString>> cfFindWriters(const QString& key) {
    const QString k = key.trimmed();
    QueryPtr q =
        cfWorkQuery(QStringLiteral("select writer_name, writer_namey from m_writername where lib_id = :lib"
                                   " and (writer_name like :k or writer_namey like :k)"
                                   " union select writer_name, writer_namey from book_writer"
                                   " where writer_name_key like :n or writer_namey_key like :n"
                                   " order by writer_namey, writer_name"),
                    {{QStringLiteral("k"), cfLikePattern(k, 2)}, {QStringLiteral("n"), cfLikePattern(cfMkStr(k), 2)}});
    q->open();
    QList<QPair<QString, QString>> out;
    for (; !q->eof(); q->next())
        out << qMakePair(q->str(QStringLiteral("writer_name")), q->str(QStringLiteral("writer_namey")));
    return out;
}

// Reads the setting that the cbAuth_d check box stores. Any text other than "1" counts as off.
bool cfRemakeWriterMarc() {
    return cfIni_WR(QStringLiteral("Login"), QStringLiteral("remake_writermarc"), QStringLiteral("1"), 1) ==
           QLatin1String("1");
}

// ---- lookups ----

TPairPicker::TPairPicker(QWidget* owner, const char* name, const QString& caption, const QStringList& heads)
    : TfBaseForm(owner) {
    setObjectName(QLatin1String(name));
    setWindowTitle(caption);
    setProperty("dialogStyle", true);
    resize(520, 420);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("検索文字列"), this));
    edtKey = new QLineEdit(this);
    edtKey->setObjectName(QStringLiteral("edtKey"));
    top->addWidget(edtKey);
    auto* search = new QPushButton(QStringLiteral("検索"), this);
    search->setObjectName(QStringLiteral("btSearch"));
    // Enter is handled in FormKeyDown according to the focus, so no button may take it as the
    // dialog's default.
    search->setAutoDefault(false);
    top->addWidget(search);
    lay->addLayout(top);
    grdList = new QTableWidget(0, 2, this);
    grdList->setObjectName(QStringLiteral("grdList"));
    grdList->setHorizontalHeaderLabels(heads);
    grdList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdList->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdList->horizontalHeader()->setStretchLastSection(true);
    lay->addWidget(grdList);
    auto* bottom = new QHBoxLayout;
    lblRecordCount = new QLabel(this);
    lblRecordCount->setObjectName(QStringLiteral("lblRecordCount"));
    bottom->addWidget(lblRecordCount);
    bottom->addStretch();
    auto* back = new QPushButton(QStringLiteral("戻る"), this);
    back->setObjectName(QStringLiteral("btClose"));
    back->setAutoDefault(false);
    bottom->addWidget(back);
    lay->addLayout(bottom);
    connect(search, &QPushButton::clicked, this, [this] { btSearchClick(); });
    connect(back, &QPushButton::clicked, this, [this] { reject(); });
    connect(grdList, &QTableWidget::cellClicked, this, [this](int r, int) { pick(r); });
}

// Clears the last choice before the user can act, so leaving with 戻る yields empty texts. picked()
// runs here as well as after a choice, so that a derived form which copies the texts also copies
// the empty state.
void TPairPicker::FormShow() {
    pickedText.clear();
    pickedReading.clear();
    picked();
    if (mSearchEmpty) btSearchClick();
}

// Enter in the key field searches, and Enter in the list takes the current row. As a successful
// search moves the focus to the first row, pressing Enter twice searches and takes the first hit.
// Setting key to 0 marks the key as used.
void TPairPicker::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QWidget* w = cfKeyReceiver();
        if (w == edtKey) {
            key = 0;
            btSearchClick();
            return;
        }
        if (w == grdList || (w && grdList->isAncestorOf(w))) {
            key = 0;
            pick(grdList->currentRow());
            return;
        }
    }
    TfBaseForm::FormKeyDown(key, shift);
}

// The range check also covers Enter in a list without a current row, where the row is -1. The
// texts come from the item data, because the visible text may be cut.
void TPairPicker::pick(int row) {
    if (row < 0 || row >= grdList->rowCount()) return;
    pickedText = grdList->item(row, 0)->data(Qt::UserRole).toString();
    pickedReading = grdList->item(row, 1)->data(Qt::UserRole).toString();
    picked();
    accept();
}

void TPairPicker::btSearchClick() {
    // Unless the form allows empty searches, a blank key does nothing and the list shown before
    // stays.
    if (!mSearchEmpty && edtKey->text().trimmed().isEmpty()) return;
    const auto rows = find(edtKey->text());
    grdList->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QString cells[] = {rows[r].first, rows[r].second};
        for (int c = 0; c < 2; ++c) {
            // The cell shows at most 255 characters while UserRole holds the whole text: a name of
            // 300 characters is shown cut but is returned in full.
            auto* item = new QTableWidgetItem(cells[c].left(255));
            item->setData(Qt::UserRole, cells[c]);
            grdList->setItem(r, c, item);
        }
    }
    // The English locale groups digits with commas, so 1234 is shown as "1,234". An empty result
    // has already cleared the list and shows 0 here before the message appears.
    lblRecordCount->setText(QLocale(QLocale::English).toString(rows.size()));
    if (rows.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00101"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    grdList->setFocus();
    // selectRow also makes the row current, which is what Enter in the list relies on.
    grdList->selectRow(0);
}

TfBook_Writer_Search::TfBook_Writer_Search(QWidget* owner)
    : TPairPicker(owner, "fBook_Writer_Search", QStringLiteral("著者選択入力"),
                  {QStringLiteral("著者名"), QStringLiteral("著者名ヨミ")}) {}

// ---- author list ----

TfBook_writer::TfBook_writer(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBook_writer"));
    setWindowTitle(QStringLiteral("著者名"));
    setProperty("dialogStyle", true);
    resize(760, 460);
    auto* lay = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    mLines = new QVBoxLayout(inner);
    // The stretch stays the last entry of the layout and pushes the lines to the top; pAddLine
    // inserts in front of it.
    mLines->addStretch();
    scroll->setWidget(inner);
    lay->addWidget(scroll);
    auto* bar = new QHBoxLayout;
    lblRecordCount = new QLabel(this);
    lblRecordCount->setObjectName(QStringLiteral("lblRecordCount"));
    bar->addWidget(lblRecordCount);
    cbAuth_d = new QCheckBox(QStringLiteral("先頭の著者名のヨミから著者記号を作る"), this);
    cbAuth_d->setObjectName(QStringLiteral("cbAuth_d"));
    bar->addWidget(cbAuth_d);
    bar->addStretch();
    btAppend = new QPushButton(QStringLiteral("追 加[F6]"), this);
    btAppend->setObjectName(QStringLiteral("btAppend"));
    btPost = new QPushButton(QStringLiteral("保 存[F8]"), this);
    btPost->setObjectName(QStringLiteral("btPost"));
    btCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btClose = new QPushButton(QStringLiteral("戻る"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    for (QPushButton* b : {btAppend, btPost, btCancel, btClose}) {
        b->setAutoDefault(false);
        bar->addWidget(b);
    }
    lay->addLayout(bar);
    connect(btAppend, &QPushButton::clicked, this, [this] { btAppendClick(); });
    connect(btPost, &QPushButton::clicked, this, [this] { btPostClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { reject(); });
    // This setting is written at the click and does not belong to the save and cancel cycle of the
    // author lines.
    connect(cbAuth_d, &QCheckBox::clicked, this, [this](bool on) {
        if (!mblnActive) return;
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("remake_writermarc"),
                 on ? QStringLiteral("1") : QStringLiteral("0"), 2);
        cfMsgBox(this, QStringLiteral("I"), on ? QStringLiteral("00051") : QStringLiteral("00052"), mtInformation, mbOK,
                 QStringLiteral("OK"));
    });
    pSetEditing(false);
}

// The work is done at the first showing and skipped later through mblnActive. The division names
// must be read before pReload, because pAddLine fills each combo box from them.
void TfBook_writer::FormShow() {
    if (mblnActive) return;
    mDivNames.clear();
    QueryPtr q = cfWorkQuery(QStringLiteral("select kind_name from m_writerdiv where lib_id = :lib"));
    q->open();
    for (; !q->eof(); q->next()) mDivNames << q->str(QStringLiteral("kind_name"));
    pReload();
    cbAuth_d->setChecked(cfRemakeWriterMarc());
    if (!mRows.isEmpty()) mRows.first().name->setFocus();
    mblnActive = true;
}

void TfBook_writer::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // The function keys follow the enabled state of their buttons. F6 during an edit therefore
    // adds no line and goes on to the base form.
    if (key == Qt::Key_F6 && btAppend->isEnabled()) {
        key = 0;
        btAppendClick();
        return;
    }
    if (key == Qt::Key_F8 && btPost->isEnabled()) {
        key = 0;
        btPostClick();
        return;
    }
    // Names stay on one line.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        key = 0;
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

// Replaces all panels with the stored rows, so unsaved text and unsaved new lines are dropped.
// Deleting a panel also deletes its child widgets and takes it out of the layout. mLoading keeps
// the change handler quiet meanwhile.
void TfBook_writer::pReload() {
    mLoading = true;
    for (Line& l : mRows) delete l.panel;
    mRows.clear();
    for (const TWriterRow& r : cfWriterRows(slot())) pAddLine(r);
    lblRecordCount->setText(QLocale(QLocale::English).toString(mRows.size()));
    mLoading = false;
    pSetEditing(false);
}

void TfBook_writer::pAddLine(const TWriterRow& row) {
    Line l;
    l.row = row;
    l.panel = new QWidget(this);
    l.panel->setObjectName(QStringLiteral("pnlWriter%1").arg(mRows.size()));
    auto* h = new QHBoxLayout(l.panel);
    h->setContentsMargins(0, 0, 0, 0);
    l.name = new QLineEdit(row.name, l.panel);
    l.name->setObjectName(QStringLiteral("deWriter_name"));
    l.namey = new QLineEdit(row.namey, l.panel);
    l.namey->setObjectName(QStringLiteral("deWriter_name_yomi"));
    auto* ref = new QPushButton(QStringLiteral("参照"), l.panel);
    ref->setObjectName(QStringLiteral("pnlRef"));
    l.div = new QComboBox(l.panel);
    l.div->setObjectName(QStringLiteral("dcbWriterdiv_name"));
    l.div->addItem(QString());
    l.div->addItems(mDivNames);
    // A stored division name missing from the master gives -1 from findText, and the blank first
    // entry is shown. The name stays in row.divName and is saved unchanged unless the user picks
    // another entry.
    l.div->setCurrentIndex(qMax(0, l.div->findText(row.divName)));
    auto* del = new QPushButton(QStringLiteral("削除"), l.panel);
    del->setObjectName(QStringLiteral("pnlDel"));
    for (QPushButton* b : {ref, del}) b->setAutoDefault(false);
    h->addWidget(new QLabel(QStringLiteral("著者名"), l.panel));
    h->addWidget(l.name, 3);
    h->addWidget(new QLabel(QStringLiteral("ヨミ"), l.panel));
    h->addWidget(l.namey, 3);
    h->addWidget(ref);
    h->addWidget(l.div, 1);
    h->addWidget(del);
    mLines->insertWidget(mLines->count() - 1, l.panel);
    QWidget* panel = l.panel;
    auto indexOf = [this, panel] {
        for (int i = 0; i < mRows.size(); ++i)
            if (mRows[i].panel == panel) return i;
        return -1;
    };
    auto changed = [this, indexOf] {
        if (mLoading) return;
        const int i = indexOf();
        if (i < 0) return;
        mRows[i].dirty = true;
        pSetEditing(true);
    };
    TImeReading::install(l.name);
    // textEdited fires for typing, not for setText, so names filled in by the program do not come
    // through here. What cfGetImeReadStr returns is added at the end of the reading, wherever in
    // the name the typing took place. Emptying the name clears the reading too.
    connect(l.name, &QLineEdit::textEdited, this, [this, indexOf, changed] {
        changed();
        const int i = indexOf();
        if (i < 0) return;
        const QString got = cfGetImeReadStr(mRows[i].name);
        if (mRows[i].name->text().isEmpty())
            mRows[i].namey->clear();
        else if (!got.isEmpty())
            mRows[i].namey->setText(mRows[i].namey->text() + got);
    });
    connect(l.namey, &QLineEdit::textEdited, this, changed);
    connect(l.div, &QComboBox::activated, this, [this, indexOf, changed](int) {
        changed();
        const int i = indexOf();
        if (i < 0) return;
        // The division goes into the row data right away, unlike name and reading, which
        // btPostClick takes from the edit fields.
        mRows[i].row.divName = mRows[i].div->currentText();
        const QVariant id = cfWriterDivId(mRows[i].row.divName);
        if (!id.isNull()) mRows[i].row.divId = id;  // a name without a row keeps the old id
    });
    connect(ref, &QPushButton::clicked, this, [this, indexOf] { pnlRefClick(indexOf()); });
    connect(del, &QPushButton::clicked, this, [this, indexOf] { btDeleteClick(indexOf()); });
    mRows << l;
}

// Adding is locked while changes are pending, and saving and cancelling are locked while there are
// none. One new line can thus be added per save, unless the author search has to append its own.
void TfBook_writer::pSetEditing(bool editing) {
    mEditing = editing;
    btAppend->setEnabled(!editing);
    btClose->setEnabled(true);
    btPost->setEnabled(editing);
    btCancel->setEnabled(editing);
}

void TfBook_writer::btAppendClick() {
    mLoading = true;
    TWriterRow r;
    pAddLine(r);
    mLoading = false;
    // A new line counts as changed from the start, so 保存 writes it even when nothing was typed.
    mRows.last().dirty = true;
    pSetEditing(true);
    mRows.last().name->setFocus();
}

// Saves line by line, each in its own work unit. Storing the returned seq and clearing dirty
// straight after the write means that, if a later line fails, saving again does not insert the
// earlier ones twice.
void TfBook_writer::btPostClick() {
    for (Line& l : mRows) {
        if (!l.dirty) continue;
        l.row.name = l.name->text();
        l.row.namey = l.namey->text();
        l.row.seq = cpPostWriterRow(slot(), l.row);
        l.dirty = false;
        cpSetOpaLog(this,
                    windowTitle() + cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"),
                                             QString::number(pBook_id) + QLatin1Char(':') + QString::number(l.row.seq),
                                             QStringLiteral("追加・修正")));
    }
    pReload();
}

void TfBook_writer::btCancelClick() {
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00003"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    pReload();
}

void TfBook_writer::btDeleteClick(int row) {
    if (row < 0 || row >= mRows.size()) return;
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    // A line that was never saved has a negative seq and no table row, so it is just taken off the
    // screen.
    if (mRows[row].row.seq >= 0) cpDeleteWriterRow(slot(), mRows[row].row.seq);
    delete mRows[row].panel;
    mRows.removeAt(row);
    // During an edit the reload is left out, since it would discard the unsaved text of the other
    // lines.
    if (!mEditing) pReload();
    lblRecordCount->setText(QLocale(QLocale::English).toString(mRows.size()));
}

// Replaces name and reading of the line with the chosen pair. Leaving the search without a choice
// gives two empty texts and changes nothing. A row outside the list, such as -1 from indexOf, gets
// a new line at the end instead.
void TfBook_writer::pnlRefClick(int row) {
    TfBook_Writer_Search search(this);
    search.exec();
    if ((search.pWriter_name + search.pWriter_namey).isEmpty()) return;
    if (row < 0 || row >= mRows.size()) {
        btAppendClick();
        row = int(mRows.size()) - 1;
    }
    mRows[row].name->setText(search.pWriter_name);
    mRows[row].namey->setText(search.pWriter_namey);
    // setText does not trigger the textEdited handlers, so the line has to be marked as changed
    // here; otherwise btPostClick would skip it.
    mRows[row].dirty = true;
    pSetEditing(true);
}

}  // namespace bokla
